// libFuzzer target for command.yml: the load cycle of the command settings, with
// the regular-expression check of every filter. A loaded list must hold only
// entries within the limits; a refused file must leave the caller's list as it was.
#include <cstddef>
#include <cstdint>
#include <string>

#include "config/command_settings.h"
#include "fuzz/check.h"
#include "fuzz/input_file.h"
#include "platform/text.h"

using fuzzing::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = fuzzing::WriteInputFile(data, size);
  conf::Command::CManager manager;
  conf::Command::CConf sentinel;
  sentinel.command = "untouched";
  conf::Command::CommandList list{sentinel};
  if (manager.Load(path, list)) {
    for (const auto& entry : list) {
      const std::size_t length = platform::Utf16Length(entry.command);
      Check(length >= 1 && length <= conf::Command::kMaxTextLength);
      Check(entry.white_filters.size() <= conf::Command::kMaxFilters);
      Check(entry.black_filters.size() <= conf::Command::kMaxFilters);
    }
  } else {
    Check(list.size() == 1 && list.front().command == "untouched");
  }
  return 0;
}
