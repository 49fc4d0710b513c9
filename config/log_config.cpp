/*
 * Reads the logger's settings from YAML, checks them, and then either starts the logger or just
 * fills a record. Both routes run ValidateNode, Decode and ResolveLogSettings in this order;
 * Validate goes on to StartLogger, while LoadLogConfig stops with the resolved level index in the
 * caller's record. ResolveLogSettings reports through its result, and its callers copy the error
 * text into the manager's errorMessage.
 */
#include "config/log_config.h"

#include <fmt/format.h>

#include <filesystem>
#include <sstream>
#include <system_error>

#include "config/config_paths.h"
#include "log/logger.h"
#include "messages/messages.h"
#include "messages/string_ids.h"
#include "platform/text.h"
#include "platform/win32_error.h"

namespace logger {
namespace {

namespace fs = std::filesystem;

// The order decides which key the error names when several are missing or null.
constexpr const char* kKeys[] = {"queueSiz", "file", "siz", "num", "level"};
// Compared with the resolved path in UTF-16 units, not with the bytes of the text in the file.
constexpr std::size_t kMaxPathUnits = 250;
constexpr std::uint64_t kMaxFileCount = 99;
constexpr std::uint64_t kMinQueue = 2;
constexpr std::uint64_t kMaxQueue = 32768;

std::string Invalid(const char* key) { return LoadResourceMessageA(resources::kStrSettingInvalid, key); }

LogSettings Refuse(std::string text) {
  LogSettings settings;
  settings.error = std::move(text);
  return settings;
}

}  // namespace

std::string CConf::ToString() const {
  return fmt::format("file: {}\nnum: {}\nqueueSiz: {}\nsiz: {}\nlevel: {}", file, num, queueSiz, siz, level);
}

std::uint64_t ReadUnsigned64(const YAML::Node& node) {
  if (node.Type() == YAML::NodeType::Scalar) {
    // The library's own integer reading, without its refusal of a leading minus:
    // the stream reads "-1" as the largest value, as strtoull does.
    std::stringstream stream(node.Scalar());
    // With no base flag set the stream takes the base from the text: "0x10" reads as 16 and "010"
    // as 8.
    stream.unsetf(std::ios::dec);
    unsigned long long value = 0;
    // noskipws refuses a blank before the number, ws takes those after it, and the eof test
    // refuses any other remainder, such as the "k" of "10k".
    if ((stream >> std::noskipws >> value) && (stream >> std::ws).eof()) return value;
  }
  throw YAML::TypedBadConversion<std::uint64_t>(node.Mark());
}

int LevelIndexOf(const std::string& name) {
  for (int i = 0; i < static_cast<int>(std::size(kLevelNames)); ++i) {
    if (platform::EqualsIgnoreCase(name, kLevelNames[i])) return i;
  }
  return -1;
}

LogSettings ResolveLogSettings(const CConf& record) {
  const int index = LevelIndexOf(record.level);
  if (index < 0) return Refuse("Invalid log level: " + record.level);

  const std::string fullPath = conf::ResolvePath(record.file);
  if (fullPath.empty()) return Refuse(Invalid("file"));
  // NUL is the one character a file name cannot hold here.
  if (fullPath.find('\0') != std::string::npos)
    return Refuse(fmt::format("{}\n{}", Invalid("file"), SystemErrorTextA(platform::kErrorInvalidName)));
  if (platform::Utf16Length(fullPath) > kMaxPathUnits) return Refuse(Invalid("file"));
  if (record.num > kMaxFileCount) return Refuse(Invalid("num"));
  const std::uint64_t queue = record.queueSiz;
  // A power of two has a single bit set, so n & (n - 1) is 0: 4096 & 4095 gives 0, but 6 & 5 gives
  // 4. Zero would pass that test and is stopped by the lower bound.
  if (queue < kMinQueue || queue > kMaxQueue || (queue & (queue - 1)) != 0) return Refuse(Invalid("queueSiz"));
  if (record.siz == 0) return Refuse(Invalid("siz"));

  const fs::path folder = fs::path(fullPath).parent_path();
  std::error_code error;
  // A path without a parent needs no folder. The lookup's own error is cleared, so that only a
  // failure to create the folder refuses the settings.
  if (!folder.empty() && !fs::is_directory(folder, error)) {
    error.clear();
    fs::create_directories(folder, error);
    if (error)
      return Refuse(
          fmt::format("{}\n{}", Invalid("file"), SystemErrorTextA(static_cast<std::uint32_t>(error.value()))));
  }

  LogSettings settings;
  settings.ok = true;
  settings.fullPath = fullPath;
  settings.levelIndex = index;
  return settings;
}

bool CManager::ValidateNode(const YAML::Node& document) { return RequireKeysAndValues(document, kKeys); }

// Runs after ValidateNode, so the five keys exist and are not null. A value that does not convert
// leaves as a YAML exception, which Load and LoadLogConfig turn into their error text.
bool CManager::Decode(const YAML::Node& document, CConf& record) {
  record.queueSiz = ReadUnsigned64(document["queueSiz"]);
  record.file = document["file"].as<std::string>();
  record.siz = ReadUnsigned64(document["siz"]);
  record.num = ReadUnsigned64(document["num"]);
  record.level = document["level"].as<std::string>();
  return true;
}

bool CManager::Validate(const CConf& record) {
  const LogSettings settings = ResolveLogSettings(record);
  if (!settings.ok) {
    // Load returns false on this path without calling ReportError; the text waits in errorMessage
    // for the caller.
    errorMessage = settings.error;
    return false;
  }
  // A failure to open the log file leaves here as the library's exception.
  StartLogger(settings.fullPath, record.queueSiz, record.siz, record.num, settings.levelIndex);
  // Set after StartLogger has returned, so when it throws both fields keep their former values.
  logFullPath = settings.fullPath;
  levelIndex = settings.levelIndex;
  LogInfo(record.ToString());
  LogInfo(fmt::format("logFullPath: {}", settings.fullPath));
  return true;
}

bool LoadLogConfig(CManager& manager, const std::string& path, CConf& record) {
  manager.errorMessage.clear();
  try {
    // Unlike Load, this makes no existence check first: a missing file throws YAML::BadFile and
    // ends in the "YAML exception" text.
    const YAML::Node document = YAML::LoadFile(path);
    CConf fresh;
    if (!manager.ValidateNode(document)) {
      // Replaces the text about the failing key that ValidateNode has just set.
      manager.errorMessage = "YAML validation failed";
      return false;
    }
    if (!manager.Decode(document, fresh)) {
      manager.errorMessage = "Failed to parse YAML to config";
      return false;
    }
    // This creates a missing log folder even though the logger is not started here.
    const LogSettings settings = ResolveLogSettings(fresh);
    if (!settings.ok) {
      manager.errorMessage = settings.error;
      return false;
    }
    fresh.levelIndex = settings.levelIndex;
    // Assigned after the last check, so a failure leaves the caller's record as it was.
    record = fresh;
    return true;
  } catch (const YAML::Exception& e) {
    manager.errorMessage = std::string("YAML exception: ") + e.what();
  } catch (...) {
    manager.errorMessage = "Unknown exception during config loading";
  }
  return false;
}

}  // namespace logger
