// libFuzzer target for the persistent data (the last record forwarded per command).
// Whatever loads must come back unchanged after a save and a second load: a
// remembered record that changed on its way through the file would make the next
// cycle forward records twice or skip some.
#include <cstddef>
#include <cstdint>
#include <string>

#include "config/persistent_data.h"
#include "fuzz/check.h"
#include "fuzz/input_file.h"

using fuzzing::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = fuzzing::WriteInputFile(data, size);
  conf::Command::CCPersistentDataManager manager;
  conf::Command::PersistentDataMap loaded{{"untouched", {}}};
  const conf::Command::PersistentDataMap before = loaded;
  if (!manager.Load(path, loaded)) {
    Check(loaded == before);
    return 0;
  }
  const std::string saved = fuzzing::ScratchFolder() + "/saved.yml";
  // A map the emitter refuses is not written at all, which leaves the old file intact.
  if (conf::Command::SavePersistentData(saved, loaded) != 0) return 0;
  conf::Command::CCPersistentDataManager again;
  conf::Command::PersistentDataMap reloaded;
  Check(again.Load(saved, reloaded));
  Check(reloaded == loaded);
  return 0;
}
