/*
 * Loads a root-only YAML settings file and lets the caller's callback take its values. The
 * protected read comes first, its outcome is turned into an error code, and only content that was
 * read in full reaches the parser. The raw text is wiped once the code is known, whether the
 * document was accepted or refused.
 */
#include "config/protected_settings_file.h"

#include "platform/protected_file.h"
#include "platform/secure_wipe.h"
#include "platform/win32_error.h"

namespace conf {
namespace {

std::uint32_t ReadCode(const platform::ProtectedFileResult& result) {
  switch (result.outcome) {
    case platform::ProtectedFileRead::kRead:
      return 0;
    case platform::ProtectedFileRead::kUnprotected:
      return platform::kErrorPasswordSettingsUnprotected;
    case platform::ProtectedFileRead::kNotRegularFile:
    case platform::ProtectedFileRead::kTooLarge:
      return platform::kErrorPasswordSettingsInvalid;
    case platform::ProtectedFileRead::kMissing:
    case platform::ProtectedFileRead::kSystemError:
      break;
  }
  return static_cast<std::uint32_t>(result.error);
}

// Conversion errors thrown inside `apply` are caught here too, so a callback may use as<>() freely
// and still yield the invalid code.
std::uint32_t ApplyContent(const std::string& content, const std::function<bool(const YAML::Node& map)>& apply) {
  try {
    const YAML::Node document = YAML::Load(content);
    // A file holding only comments also parses to null and counts as empty.
    if (document.IsNull()) return 0;
    if (!document.IsMap() || !apply(document)) return platform::kErrorPasswordSettingsInvalid;
    return 0;
  } catch (const YAML::Exception&) {
    return platform::kErrorPasswordSettingsInvalid;
  }
}

}  // namespace

std::uint32_t LoadProtectedSettingsFile(const std::string& path, std::size_t maxSize,
                                        const std::function<bool(const YAML::Node& map)>& apply) {
  std::string content;
  const auto read = platform::ReadProtectedFile(path, maxSize, content);
  // Tested before ReadCode, which would return the read's error for a missing file.
  if (read.outcome == platform::ProtectedFileRead::kMissing) return 0;
  std::uint32_t code = ReadCode(read);
  if (code == 0) code = ApplyContent(content, apply);
  platform::WipeText(content);
  return code;
}

}  // namespace conf
