#include "tests/support/journal.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include <chrono>
#include <sstream>
#include <thread>

#include "tests/support/process.h"

namespace testsupport {
namespace {

constexpr char kJournalSocket[] = "/run/systemd/journal/socket";

// A journald that was killed leaves its socket file behind, so the file alone
// proves nothing: only a connect that succeeds shows that a journald listens.
bool JournaldListens() {
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, kJournalSocket, sizeof kJournalSocket);
  const bool listens = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return listens;
}

}  // namespace

bool EnsureJournald() {
  if (JournaldListens()) return true;
  if (geteuid() != 0) return false;
  // Detached: the journald outlives the test so that later tests share it.
  RunProgram({"/bin/sh", "-c", "setsid /lib/systemd/systemd-journald </dev/null >/dev/null 2>&1 &"});
  for (int i = 0; i < 100 && !JournaldListens(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return JournaldListens();
}

std::vector<nlohmann::json> ReadJournal(const std::vector<std::string>& matches, std::size_t atLeast, int timeoutMs) {
  std::vector<std::string> argv = {"/usr/bin/journalctl", "--no-pager", "-o", "json", "--all"};
  argv.insert(argv.end(), matches.begin(), matches.end());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::vector<nlohmann::json> entries;
  for (;;) {
    entries.clear();
    std::istringstream lines(RunProgram(argv).out);
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty() && line[0] == '{') entries.push_back(nlohmann::json::parse(line, nullptr, false));
    }
    if (entries.size() >= atLeast || std::chrono::steady_clock::now() > deadline) return entries;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

std::string JournalField(const nlohmann::json& entry, const char* name) {
  if (!entry.contains(name)) return "<missing>";
  const auto& value = entry[name];
  if (value.is_string()) return value.get<std::string>();
  std::string bytes;
  if (value.is_array())
    for (const auto& byte : value) bytes.push_back(static_cast<char>(byte.get<int>()));
  return bytes;
}

void JournalTest::SetUp() {
  setenv("LC_ALL", "C.UTF-8", 1);
  if (!EnsureJournald()) GTEST_SKIP() << "no journald and not root";
}

std::string UniqueMarker(const std::string& prefix) {
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  return prefix + "-" + std::to_string(getpid()) + "-" + std::to_string(now);
}

}  // namespace testsupport
