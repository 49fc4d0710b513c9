#pragma once
// A program folder for tests: <root>/bin/tidewatch (a copy of the built program),
// <root>/conf/ with the settings files, <root>/PersistentData/ and <root>/log/.
// The program finds conf/ and PersistentData/ beside its own folder.
#include <filesystem>
#include <string>

#include "tests/support/files.h"

namespace testsupport {

class ProgramFolder {
 public:
  // Copies `program` into bin/ of a new temporary folder whose name may hold blanks.
  explicit ProgramFolder(const std::string& program, const std::string& namePrefix = "tw-program");
  // The same in a new folder below `parent`.
  ProgramFolder(const std::string& program, const std::string& namePrefix, const std::filesystem::path& parent);
  ~ProgramFolder();
  ProgramFolder(const ProgramFolder&) = delete;
  ProgramFolder& operator=(const ProgramFolder&) = delete;

  const std::filesystem::path& Root() const { return root_; }
  std::string Program() const { return (root_ / "bin" / programName_).string(); }
  std::filesystem::path Conf(const std::string& name) const { return root_ / "conf" / name; }
  // Where the service writes its metrics file (metrics.yml names it); not made.
  std::filesystem::path MetricsFolder() const { return root_ / "metrics"; }
  std::filesystem::path PersistentFile() const { return root_ / "PersistentData" / "command.yml"; }
  std::filesystem::path LogFile(const std::string& suffix = "") const {
    return root_ / "log" / ("monitor" + suffix + ".txt");
  }

  void WriteConf(const std::string& name, const std::string& text) const;
  // log.yml at trace level, writing log/monitor.txt.
  void WriteLogConf() const;
  // server.yml for 127.0.0.1 with a plain password (encrypted on load), intervalSec 5.
  void WriteServerConf(int port, const std::string& user, const std::string& password) const;
  // command.yml with the one command "readlog -a", forwarding every severity.
  void WriteReadLogCommand() const;

 private:
  TempFolder folder_;
  std::filesystem::path root_;
  std::string programName_;
};

}  // namespace testsupport
