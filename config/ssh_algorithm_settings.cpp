/*
 * Decides whether legacy SSH algorithms may be offered, based on a small root-only YAML file. Each
 * path that does not read a clear "legacy: true" leaves them off, and a file that is refused also
 * yields a text saying why. Errors are returned in that text, not as codes, so a caller can go on
 * with the modern set.
 */
#include "config/ssh_algorithm_settings.h"

#include <yaml-cpp/yaml.h>

#include "config/config_paths.h"
#include "platform/protected_file.h"

namespace conf {
namespace {

// The file holds one line; anything much larger is not this file.
constexpr std::size_t kMaxFileSize = 4096;

SshAlgorithmSettings Refused(const std::string& path, const std::string& why) {
  return {false, path + " is not honoured (" + why + "); only the modern SSH algorithms are offered"};
}

}  // namespace

std::string SshAlgorithmSettingsFile() { return ConfigPaths::Instance().ConfFolder() + kSshAlgorithmSettingsFileName; }

SshAlgorithmSettings LoadSshAlgorithmSettings(const std::string& path) {
  std::string content;
  const auto read = platform::ReadProtectedFile(path, kMaxFileSize, content);
  switch (read.outcome) {
    case platform::ProtectedFileRead::kRead:
      break;
    case platform::ProtectedFileRead::kMissing:
      // No file is the normal case: legacy off and no problem to report.
      return {};
    case platform::ProtectedFileRead::kUnprotected:
      return Refused(path, "it must be owned by root with no access for group or others");
    case platform::ProtectedFileRead::kNotRegularFile:
      return Refused(path, "not a regular file");
    case platform::ProtectedFileRead::kTooLarge:
      return Refused(path, "too large");
    case platform::ProtectedFileRead::kSystemError:
      return Refused(path, "cannot be read, error " + std::to_string(read.error));
  }
  try {
    const YAML::Node document = YAML::Load(content);
    if (document.IsNull()) return {};
    // The size test refuses extra keys, so a misspelt or additional setting is reported and not
    // ignored.
    if (!document.IsMap() || document.size() != 1 || !document["legacy"] || !document["legacy"].IsScalar())
      return Refused(path, "expected the one key \"legacy: true\" or \"legacy: false\"");
    // A scalar that is no boolean, such as "maybe", throws here and is refused below with the
    // library's message.
    return {document["legacy"].as<bool>(), {}};
  } catch (const YAML::Exception& e) {
    return Refused(path, e.what());
  }
}

}  // namespace conf
