/*
 * Picks two sizes out of the status text that the kernel provides for a process.
 */
#include "tests/support/resident_memory.h"

#include <fstream>
#include <sstream>
#include <string>

namespace testsupport {

std::optional<ResidentMemory> ReadResidentMemory(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  ResidentMemory memory;
  bool peakSeen = false, currentSeen = false;
  for (std::string line; std::getline(status, line);) {
    std::istringstream fields(line);
    std::string name;
    std::size_t kib = 0;
    // "VmRSS:   5120 kB" gives "VmRSS:", colon included, and 5120.
    fields >> name >> kib;
    if (name == "VmHWM:") memory.peakKiB = kib, peakSeen = true;
    if (name == "VmRSS:") memory.currentKiB = kib, currentSeen = true;
  }
  // A file that could not be opened yields no lines and ends here too.
  if (!peakSeen || !currentSeen) return std::nullopt;
  return memory;
}

}  // namespace testsupport
