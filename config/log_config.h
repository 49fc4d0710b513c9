#pragma once
// log.yml: where the diagnostic log goes, how large its files grow, how many old
// files are kept, the depth of the asynchronous queue and the level.
#include <yaml-cpp/yaml.h>

#include <cstdint>
#include <string>

#include "config/base_conf.h"
#include "config/manager_template.h"

namespace logger {

// Level names in index order: 0 "trace" .. 6 "off".
inline constexpr const char* kLevelNames[] = {"trace", "debug", "info", "warning", "error", "critical", "off"};
inline constexpr int kDefaultLevelIndex = 2;

// The index of a level name, in any case; -1 for a name that is none.
int LevelIndexOf(const std::string& name);

class CConf : public conf::CBaseConf {
 public:
  std::uint64_t queueSiz = 0;
  std::string file;  // log file path without extension, relative to the program folder or absolute
  std::uint64_t siz = 0;
  std::uint64_t num = 0;
  std::string level;
  int levelIndex = kDefaultLevelIndex;  // set by LoadLogConfig

  std::string ToString() const override;
};

struct LogSettings {
  bool ok = false;
  std::string fullPath;  // without extension
  int levelIndex = kDefaultLevelIndex;
  std::string error;
};

// Checks the record's values in a fixed order (level, file, name syntax, length,
// num, queueSiz, siz, log folder) and creates the log folder when it is missing.
// The first failing check decides the error text.
LogSettings ResolveLogSettings(const CConf& record);

class CManager;
// Reads log.yml for a one-shot command: the record is filled and its levelIndex set;
// the logger is not touched and nothing is reported.
bool LoadLogConfig(CManager& manager, const std::string& path, CConf& record);

// log.yml's manager; a successful Load starts the logger.
class CManager : public conf::CManagerTemplate<CConf> {
 public:
  std::string logFullPath;
  int levelIndex = kDefaultLevelIndex;

 protected:
  bool Decode(const YAML::Node& document, CConf& record) override;
  bool ValidateNode(const YAML::Node& document) override;
  bool Validate(const CConf& record) override;

 private:
  friend bool LoadLogConfig(CManager& manager, const std::string& path, CConf& record);
};

// Reads an unsigned 64-bit value as the library reads integers (base from the text,
// blanks allowed after the number), except that a negative number wraps around
// (-1 is the largest value). Throws the library's conversion exception otherwise.
std::uint64_t ReadUnsigned64(const YAML::Node& node);

}  // namespace logger
