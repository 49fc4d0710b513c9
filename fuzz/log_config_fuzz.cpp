// libFuzzer target for log.yml: the load cycle of the diagnostic log's settings
// (document check, decode, value check).
//
// The real value check creates the log folder wherever the file names it, and the
// service's Load then starts the process-wide logger. Here the folder is moved into
// this process's scratch folder (the path as resolved, below it) and the logger is
// never started, so that no input can create folders elsewhere on the machine.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "config/config_paths.h"
#include "config/log_config.h"
#include "fuzz/check.h"
#include "fuzz/input_file.h"

using fuzzing::Check;

namespace {

std::string LogFolderRoot() { return fuzzing::ScratchFolder() + "/logs"; }

// The resolved path of the log file, moved below the scratch folder. An empty
// result (an absolute path that is too long) stays empty, so it is refused as before.
std::string Confined(const std::string& file) {
  std::string resolved = conf::ResolvePath(file);
  if (resolved.empty()) return resolved;
  return LogFolderRoot() + std::filesystem::path(resolved).lexically_normal().string();
}

class ConfinedLogManager : public logger::CManager {
 protected:
  bool Validate(const logger::CConf& record) override {
    logger::CConf confined = record;
    confined.file = Confined(record.file);
    const logger::LogSettings settings = logger::ResolveLogSettings(confined);
    if (!settings.ok) errorMessage = settings.error;
    return settings.ok;
  }
  void ReportError(const std::string&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = fuzzing::WriteInputFile(data, size);
  ConfinedLogManager manager;
  logger::CConf record;
  record.file = "untouched";
  if (manager.Load(path, record)) {
    Check(record.siz != 0 && record.num <= 99);
    Check(record.queueSiz >= 2 && record.queueSiz <= 32768 && (record.queueSiz & (record.queueSiz - 1)) == 0);
  } else {
    Check(record.file == "untouched");
    Check(!manager.GetErrorMessage().empty());
  }
  std::error_code ignored;
  std::filesystem::remove_all(LogFolderRoot(), ignored);
  return 0;
}
