#pragma once
// What Tidewatch has already forwarded, per command: a map from command text to a
// small key/value map ("lastrecord" for readlog), kept by the worker and stored in
// command.yml in the persistent-data folder.
#include <yaml-cpp/yaml.h>

#include <map>
#include <string>

#include "config/manager_template.h"

namespace conf::Command {

class CPersistentData {
 public:
  std::map<std::string, std::string> options;

  bool operator==(const CPersistentData&) const = default;
};

// Command text (as written in the command settings) to its remembered state.
using PersistentDataMap = std::map<std::string, CPersistentData>;

class CCPersistentDataManager : public CManagerTemplate<PersistentDataMap> {
 public:
  using CManagerTemplate<PersistentDataMap>::Load;

  // A missing file is not an error: it is logged as a warning, the map is left as
  // it was and the result is true. Otherwise the usual load cycle.
  bool Load(const std::string& path, PersistentDataMap& map) override;

 protected:
  // Of two entries with the same command text the first is kept.
  bool Decode(const YAML::Node& document, PersistentDataMap& map) override;
  bool ValidateNode(const YAML::Node&) override { return true; }
  bool Validate(const PersistentDataMap&) override { return true; }
  void ReportError(const std::string& text) override;
};

// Stores a command's new state under its text, replacing the whole earlier entry.
bool MergePersistentData(const std::string& command, const std::map<std::string, std::string>& values,
                         PersistentDataMap& map);

// The file's text: one YAML mapping, entries and their keys in byte-wise order,
// "{}" for an empty map, no final line break.
std::string EmitPersistentData(const PersistentDataMap& map);

// Replaces the file atomically with EmitPersistentData's text. Returns 0, or the
// errno of the step that failed (the old file is then left intact).
// `emitted`, when given, receives the text that was written (for the diagnostic log).
int SavePersistentData(const std::string& path, const PersistentDataMap& map, std::string* emitted = nullptr);

}  // namespace conf::Command
