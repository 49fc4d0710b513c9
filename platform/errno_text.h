#pragma once
// The operating system's own texts for its error numbers, for the messages that
// report an operating-system failure.
#include <string>

namespace platform {

// The C library's text for an errno value, in the process's language. Safe to call
// from any thread (strerror may share one buffer between threads; this does not).
std::string ErrnoText(int code);

}  // namespace platform
