#pragma once
// The sentences with which brindle-headless refuses to start, in the user's language.
#include <filesystem>
#include <string>

namespace brindle::headless {

std::string MissingRightsText();
std::string ChangeableProgramText(const std::filesystem::path& path);

}  // namespace brindle::headless
