// libFuzzer target for server.yml (and the connection test's ssh.yml): the whole
// load cycle of the settings manager, with and without a required password.
// A loaded record must hold only values that pass the checks; a refused file must
// leave the caller's record as it was and say why.
#include <cstddef>
#include <cstdint>
#include <string>

#include "config/server_settings.h"
#include "fuzz/check.h"
#include "fuzz/input_file.h"

using fuzzing::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = fuzzing::WriteInputFile(data, size);
  for (const bool requirePassword : {true, false}) {
    conf::Server::CManager manager;
    manager.requirePassword = requirePassword;
    conf::Server::CConf record;
    record.server = "untouched";
    if (manager.Load(path, record)) {
      Check(conf::Server::CManager::IsValidHost(record.server));
      Check(record.port >= 0 && record.port <= 65535);
      Check(record.intervalSec >= 5 && record.intervalSec <= 31536000);
      Check(!requirePassword || !record.password.empty());
    } else {
      Check(record.server == "untouched");
      Check(!manager.GetErrorMessage().empty());
    }
  }
  return 0;
}
