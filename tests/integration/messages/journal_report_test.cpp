/*
 * Reports events through ReportErrorEvent and ReportInfoEvent, then reads them back from the
 * journal and compares the stored fields with what was passed in. Each test takes a unique marker
 * and the current journal cursor before it reports, and afterwards asks only for entries past that
 * cursor whose first insert holds the marker. Older entries and other writers therefore do not
 * disturb the counts.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "messages/message_table.h"
#include "messages/messages.h"
#include "tests/support/journal.h"

namespace {

class JournalReport : public testsupport::JournalTest {};

using testsupport::JournalField;

}  // namespace

TEST_F(JournalReport, EventsCarryTextPriorityAndIds) {
  struct Case {
    std::uint32_t id;
    bool error;
    const char* shownId;
    const char* priority;
    const char* type;
  } cases[] = {
      {resources::kMsgRecordError, true, "300", "3", "error"},
      {resources::kMsgRecordWarning, false, "200", "6", "information"},
      {resources::kMsgServiceStarted, false, "3000", "6", "information"},
  };
  for (const auto& c : cases) {
    const std::string marker = testsupport::UniqueMarker("journal-report");
    const std::string cursor = testsupport::JournalCursor();
    // The line break goes in as CR LF, but the insert field and the message are expected with a
    // bare LF. The query below would find nothing if the carriage return were kept.
    const std::string text = "VornDate : 2026/12/15\r\n" + marker;
    ASSERT_TRUE(c.error ? ReportErrorEvent(c.id, {text}) : ReportInfoEvent(c.id, text));
    const auto entries = testsupport::ReadJournalAfter(cursor, {"TIDEWATCH_INSERT_A=VornDate : 2026/12/15\n" + marker});
    ASSERT_EQ(entries.size(), 1u) << marker;
    const auto& entry = entries[0];
    // The two record messages consist of the insert alone; the service message puts its own
    // wording after it.
    const std::string expected = c.id == resources::kMsgServiceStarted
                                     ? "VornDate : 2026/12/15\n" + marker + " Service Started."
                                     : "VornDate : 2026/12/15\n" + marker;
    EXPECT_EQ(JournalField(entry, "MESSAGE"), expected);
    EXPECT_EQ(JournalField(entry, "PRIORITY"), c.priority);
    EXPECT_EQ(JournalField(entry, "SYSLOG_IDENTIFIER"), "Tidewatch");
    EXPECT_EQ(JournalField(entry, "TIDEWATCH_EVENT_ID"), c.shownId);
    EXPECT_EQ(JournalField(entry, "TIDEWATCH_EVENT_TYPE"), c.type);
    EXPECT_EQ(JournalField(entry, "MESSAGE_ID"), platform::JournalMessageId(c.id));
  }
}

TEST_F(JournalReport, ThreeInsertsEachInAFieldOfItsOwn) {
  const std::string marker = testsupport::UniqueMarker("login");
  const std::string cursor = testsupport::JournalCursor();
  // The marker is found again as insert A and the reason as insert C, so the letters follow the
  // order of this list.
  ASSERT_TRUE(ReportErrorEvent(resources::kMsgLoginError, {marker, "admin", "Authentication failed"}));
  const auto entries = testsupport::ReadJournalAfter(cursor, {"TIDEWATCH_INSERT_A=" + marker});
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(JournalField(entries[0], "MESSAGE"),
            "To " + marker + " failed to log in as the admin user.\nAuthentication failed");
  EXPECT_EQ(JournalField(entries[0], "TIDEWATCH_INSERT_C"), "Authentication failed");
  EXPECT_EQ(JournalField(entries[0], "TIDEWATCH_EVENT_ID_FULL"), "0xc0000834");
}

// Under a Japanese locale the service's events reach the journal in Japanese.
TEST_F(JournalReport, JapaneseLocaleGivesJapaneseEvents) {
  const char* before = std::getenv("LC_ALL");
  // Copied at once, because setenv may invalidate the pointer that getenv returned. From here on
  // the pointer only tells an unset variable from one that was set, possibly to nothing.
  const std::string saved = before ? before : "";
  ::setenv("LC_ALL", "ja_JP.UTF-8", 1);
  const std::string marker = testsupport::UniqueMarker("japanese");
  const std::string cursor = testsupport::JournalCursor();
  const bool reported = ReportErrorEvent(resources::kMsgConnectError, {marker, "Connection refused"}) &&
                        ReportInfoEvent(resources::kMsgServiceStopped, marker);
  // Restored before the first assertion: a failing ASSERT leaves the function at once, and the
  // Japanese locale would stay set for the tests that follow.
  if (before)
    ::setenv("LC_ALL", saved.c_str(), 1);
  else
    ::unsetenv("LC_ALL");
  ASSERT_TRUE(reported);
  const auto entries = testsupport::ReadJournalAfter(cursor, {"TIDEWATCH_INSERT_A=" + marker}, 2);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(JournalField(entries[0], "MESSAGE"),
            marker +
                "\xE3\x81\xA8\xE3\x81\xAE\xE6\x8E\xA5\xE7\xB6\x9A\xE3\x81\xAB\xE5\xA4\xB1\xE6\x95\x97\xE3\x81\x97"
                "\xE3\x81\xBE\xE3\x81\x97\xE3\x81\x9F\xE3\x80\x82\nConnection refused");
  EXPECT_EQ(JournalField(entries[1], "MESSAGE"),
            marker +
                " \xE3\x82\xB5\xE3\x83\xBC\xE3\x83\x93\xE3\x82\xB9\xE3\x82\x92\xE5\x81\x9C\xE6\xAD\xA2\xE3\x81\x97"
                "\xE3\x81\xBE\xE3\x81\x97\xE3\x81\x9F\xE3\x80\x82");
}
