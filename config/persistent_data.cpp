#include "config/persistent_data.h"

#include <algorithm>
#include <cerrno>
#include <new>

#include "config/yaml_read.h"
#include "log/logger.h"
#include "platform/files.h"
#include "platform/text.h"

namespace conf::Command {
namespace {

constexpr const char* kBinaryTag = "tag:yaml.org,2002:binary";

// YAML holds Unicode text only: the emitter writes U+FFFD for each byte that is not
// UTF-8, so a record text the controller sent in another encoding would come back
// changed and no longer match its record (the next cycle would forward it again).
// Such a text, and one with a control byte other than the tab (a CR or NUL written
// into a plain scalar does not read back as it was), is stored as !!binary (Base64 of
// its bytes) instead.
void EmitText(YAML::Emitter& out, const std::string& text) {
  const bool plain = std::none_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && c != '\t') || byte == 0x7f;
  });
  if (plain && platform::IsValidUtf8(text))
    out << text;
  else
    out << YAML::Binary(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

// A text as EmitText wrote it.
std::string ReadStoredText(const YAML::Node& node) {
  if (!node.IsScalar() || node.Tag() != kBinaryTag) return ReadText(node);
  const YAML::Binary bytes = node.as<YAML::Binary>();
  if (bytes.size() == 0 && !node.Scalar().empty()) throw YAML::TypedBadConversion<YAML::Binary>(node.Mark());
  // An empty Binary's data() indexes an empty vector.
  if (bytes.size() == 0) return {};
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace

bool CCPersistentDataManager::Load(const std::string& path, PersistentDataMap& map) {
  errorMessage.clear();
  if (FileExists(path)) return CManagerTemplate<PersistentDataMap>::Load(path, map);
  logger::LogWarn(errorMessage);
  return true;
}

bool CCPersistentDataManager::Decode(const YAML::Node& document, PersistentDataMap& map) {
  map.clear();
  for (const auto& entry : document) {
    CPersistentData data;
    const YAML::Node options = entry.second["options"];
    if (!options.IsMap()) throw YAML::TypedBadConversion<std::map<std::string, std::string>>(options.Mark());
    for (const auto& pair : options) data.options[ReadStoredText(pair.first)] = ReadStoredText(pair.second);
    map.emplace(ReadStoredText(entry.first), std::move(data));
  }
  return true;
}

void CCPersistentDataManager::ReportError(const std::string& text) { logger::LogError(text); }

bool MergePersistentData(const std::string& command, const std::map<std::string, std::string>& values,
                         PersistentDataMap& map) {
  map[command].options = values;
  return true;
}

namespace {

// False when the emitter refused something; its text is then incomplete.
bool Emit(const PersistentDataMap& map, std::string& text) {
  YAML::Emitter out;
  out << YAML::BeginMap;
  for (const auto& [command, data] : map) {
    out << YAML::Key;
    EmitText(out, command);
    out << YAML::Value << YAML::BeginMap;
    out << YAML::Key << "options" << YAML::Value << YAML::BeginMap;
    for (const auto& [key, value] : data.options) {
      out << YAML::Key;
      EmitText(out, key);
      out << YAML::Value;
      EmitText(out, value);
    }
    out << YAML::EndMap << YAML::EndMap;
  }
  out << YAML::EndMap;
  text = out.c_str();
  return out.good();
}

}  // namespace

std::string EmitPersistentData(const PersistentDataMap& map) {
  std::string text;
  Emit(map, text);
  return text;
}

int SavePersistentData(const std::string& path, const PersistentDataMap& map, std::string* emitted) {
  std::string text;
  try {
    // Never replace a good file with a truncated text.
    if (!Emit(map, text)) return EINVAL;
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  }
  if (emitted) *emitted = text;
  // The service's own state: read and written by root alone.
  return static_cast<int>(platform::ReplaceFile(path, text, 0600));
}

}  // namespace conf::Command
