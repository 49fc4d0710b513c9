#include "config/persistent_data.h"

#include <cerrno>
#include <new>

#include "config/yaml_read.h"
#include "log/logger.h"
#include "platform/files.h"

namespace conf::Command {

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
    for (const auto& pair : options) data.options[ReadText(pair.first)] = ReadText(pair.second);
    map.emplace(ReadText(entry.first), std::move(data));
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
    out << YAML::Key << command << YAML::Value << YAML::BeginMap;
    out << YAML::Key << "options" << YAML::Value << YAML::BeginMap;
    for (const auto& [key, value] : data.options) out << YAML::Key << key << YAML::Value << value;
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
  return static_cast<int>(platform::ReplaceFile(path, text));
}

}  // namespace conf::Command
