#include "tests/support/program_folder.h"

namespace fs = std::filesystem;

namespace testsupport {

ProgramFolder::ProgramFolder(const std::string& program, const std::string& namePrefix)
    : ProgramFolder(program, namePrefix, fs::temp_directory_path()) {}

ProgramFolder::ProgramFolder(const std::string& program, const std::string& namePrefix, const fs::path& parent)
    : folder_(namePrefix, parent), root_(folder_.Path()) {
  folder_.OpenToAll();
  programName_ = fs::path(program).filename().string();
  fs::create_directories(root_ / "bin");
  fs::create_directories(root_ / "conf");
  fs::copy_file(program, root_ / "bin" / programName_);
  // The metrics go to a folder of this program folder, and only once a test makes
  // it: never to the textfile folder of a node_exporter on this machine.
  WriteConf("metrics.yml", "folder: " + MetricsFolder().string() + "\n");
}

ProgramFolder::~ProgramFolder() = default;

void ProgramFolder::WriteConf(const std::string& name, const std::string& text) const { WriteFile(Conf(name), text); }

void ProgramFolder::WriteLogConf() const {
  WriteConf("log.yml", "file: ../log/monitor\nnum: 3\nqueueSiz: 1024\nsiz: 10485760\nlevel: trace\n");
}

void ProgramFolder::WriteServerConf(int port, const std::string& user, const std::string& password) const {
  WriteConf("server.yml", "server: 127.0.0.1\nport: " + std::to_string(port) + "\nuser: " + user +
                              "\npasswordplain: " + password + "\nintervalSec: 5\n");
}

void ProgramFolder::WriteReadLogCommand() const {
  WriteConf("command.yml", "- command: readlog -a\n  options:\n    severity: \"E,W,I\"\n");
}

}  // namespace testsupport
