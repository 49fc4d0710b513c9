#pragma once
// command.yml in the configuration folder: the commands run at the controller's
// prompt in every cycle, each with its white and black filter lists and options.
#include <yaml-cpp/yaml.h>

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "config/base_conf.h"
#include "config/manager_template.h"

namespace conf::Command {

// Upper limits checked when the file is loaded.
inline constexpr std::size_t kMaxFilters = 256;
inline constexpr std::size_t kMaxTextLength = 4096;  // UTF-16 code units
// The one command whose severity option is checked here.
inline constexpr const char* kReadLogCommand = "readlog -a";

class CConf : public CBaseConf {
 public:
  std::string command;
  // Kept as read (UTF-8): they are matched against the controller's bytes.
  std::vector<std::string> white_filters;
  std::vector<std::string> black_filters;
  std::map<std::string, std::string> options;

  std::string ToString() const override;
};

using CommandList = std::vector<CConf>;

class CManager : public CManagerTemplate<CommandList> {
 public:
  using CManagerTemplate<CommandList>::Load;

  // The steps of Decode, public so that each can be checked on its own.
  void DecodeEntry(const YAML::Node& item, CConf& record);
  bool ValidateEntry(const CConf& record);
  bool ValidateFilters(const std::string& key, const std::vector<std::string>& filters);

 protected:
  bool Decode(const YAML::Node& document, CommandList& list) override;
  bool ValidateNode(const YAML::Node&) override { return true; }
  bool Validate(const CommandList&) override { return true; }
  void ReportError(const std::string& text) override;
};

}  // namespace conf::Command
