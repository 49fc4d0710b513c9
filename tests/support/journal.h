#pragma once
// The real journal for tests: starts systemd-journald when none runs, and reads
// entries back with journalctl.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <vector>

namespace testsupport {

// Makes sure a journald listens on the standard socket (starts one as root when
// none does). Returns false when none could be had.
bool EnsureJournald();

// How long a read waits for entries that are expected: a loaded machine (two test
// runs, a build) can hold an entry back for seconds.
inline constexpr std::chrono::milliseconds kJournalWait{30000};

// Entries matching every "FIELD=value" match, as journalctl -o json prints them.
// Waits up to `timeoutMs` for at least `atLeast` entries to appear.
std::vector<nlohmann::json> ReadJournal(const std::vector<std::string>& matches, std::size_t atLeast = 1,
                                        int timeoutMs = static_cast<int>(kJournalWait.count()));

// The journal's end now: a read after this cursor sees only entries written later,
// so a test reads back only what it caused. Empty while the journal is empty.
std::string JournalCursor();

// As ReadJournal, limited to the entries written after `cursor` (from JournalCursor).
std::vector<nlohmann::json> ReadJournalAfter(const std::string& cursor, const std::vector<std::string>& matches,
                                             std::size_t atLeast = 1, std::chrono::milliseconds timeout = kJournalWait);

// A field of an entry as text: journalctl gives binary fields as arrays of bytes;
// "<missing>" when the entry has no such field.
std::string JournalField(const nlohmann::json& entry, const char* name);

// A fixture for tests that write to the journal: English texts (LC_ALL=C.UTF-8),
// and the test is skipped when no journald can be had.
class JournalTest : public ::testing::Test {
 protected:
  void SetUp() override;
};

// A marker unique to this test run, to tell its entries from earlier ones.
std::string UniqueMarker(const std::string& prefix);

}  // namespace testsupport
