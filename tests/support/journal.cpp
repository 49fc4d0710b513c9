#include "tests/support/journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include <chrono>
#include <sstream>
#include <string_view>
#include <thread>

#include "tests/support/cannot_run.h"
#include "tests/support/process.h"

namespace testsupport {
namespace {

constexpr char kJournalSocket[] = "/run/systemd/journal/socket";
// Held while a test looks for a journald and starts one, so that tests starting
// side by side on a machine without one start a single journald between them.
constexpr char kStartLock[] = "/run/tidewatch-test-journald.lock";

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

// A second journald would take the socket over from the first while both go on
// appending to the same journal files, each at its own idea of their end: entries
// written then are lost to readers. Hence the lock around looking and starting.
bool EnsureJournald() {
  if (JournaldListens()) return true;
  if (geteuid() != 0) return false;
  const int lock = open(kStartLock, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0 || flock(lock, LOCK_EX) != 0) {
    if (lock >= 0) close(lock);
    return false;
  }
  if (!JournaldListens()) {
    // Detached: the journald outlives the test so that later tests share it.
    RunProgram({"/bin/sh", "-c", "setsid /lib/systemd/systemd-journald </dev/null >/dev/null 2>&1 &"});
    for (int i = 0; i < 200 && !JournaldListens(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  close(lock);
  return JournaldListens();
}

namespace {

// Whether the entry has every "FIELD=value" of `matches`.
bool Matches(const nlohmann::json& entry, const std::vector<std::string>& matches) {
  for (const auto& match : matches) {
    const auto equals = match.find('=');
    if (JournalField(entry, match.substr(0, equals).c_str()) != match.substr(equals + 1)) return false;
  }
  return true;
}

// Runs journalctl with `argv` until at least `atLeast` entries that pass `matches` are
// printed or the time is up.
std::vector<nlohmann::json> ReadEntries(const std::vector<std::string>& argv, const std::vector<std::string>& matches,
                                        std::size_t atLeast, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::vector<nlohmann::json> entries;
  for (;;) {
    entries.clear();
    std::istringstream lines(RunProgram(argv).out);
    for (std::string line; std::getline(lines, line);) {
      if (line.empty() || line[0] != '{') continue;
      auto entry = nlohmann::json::parse(line, nullptr, false);
      if (Matches(entry, matches)) entries.push_back(std::move(entry));
    }
    if (entries.size() >= atLeast || std::chrono::steady_clock::now() > deadline) return entries;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace

std::vector<nlohmann::json> ReadJournal(const std::vector<std::string>& matches, std::size_t atLeast, int timeoutMs) {
  std::vector<std::string> argv = {"/usr/bin/journalctl", "--no-pager", "-o", "json", "--all"};
  argv.insert(argv.end(), matches.begin(), matches.end());
  return ReadEntries(argv, {}, atLeast, std::chrono::milliseconds(timeoutMs));
}

std::string JournalCursor() {
  const std::string out = RunProgram({"/usr/bin/journalctl", "--no-pager", "-n", "0", "--show-cursor"}).out;
  constexpr std::string_view kPrefix = "-- cursor: ";
  const auto start = out.find(kPrefix);
  if (start == std::string::npos) return {};
  const auto end = out.find('\n', start);
  return out.substr(start + kPrefix.size(),
                    end == std::string::npos ? std::string::npos : end - start - kPrefix.size());
}

// journalctl 252 prints nothing for --after-cursor together with field matches when
// the cursor's own entry does not match them, so the matches are applied here.
std::vector<nlohmann::json> ReadJournalAfter(const std::string& cursor, const std::vector<std::string>& matches,
                                             std::size_t atLeast, std::chrono::milliseconds timeout) {
  std::vector<std::string> argv = {"/usr/bin/journalctl", "--no-pager", "-o", "json", "--all"};
  if (!cursor.empty()) argv.push_back("--after-cursor=" + cursor);
  return ReadEntries(argv, matches, atLeast, timeout);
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
  if (!EnsureJournald()) TW_CANNOT_RUN() << "no journald and not root";
}

std::string UniqueMarker(const std::string& prefix) {
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  return prefix + "-" + std::to_string(getpid()) + "-" + std::to_string(now);
}

}  // namespace testsupport
