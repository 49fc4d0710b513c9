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

}  // namespace

std::uint32_t LoadProtectedSettingsFile(const std::string& path, std::size_t maxSize,
                                        const std::function<std::uint32_t(const std::string&)>& apply) {
  std::string content;
  const auto read = platform::ReadProtectedFile(path, maxSize, content);
  if (read.outcome == platform::ProtectedFileRead::kMissing) return 0;
  std::uint32_t code = ReadCode(read);
  if (code == 0) code = apply(content);
  platform::WipeText(content);
  return code;
}

}  // namespace conf
