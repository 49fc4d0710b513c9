#pragma once
// brindle's window icon, drawn at start so that the program needs no image files.
#include <QIcon>

namespace brindle {

QIcon WindowIcon();

}  // namespace brindle
