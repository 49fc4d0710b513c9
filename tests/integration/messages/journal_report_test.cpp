#include <gtest/gtest.h>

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
    const std::string text = "VornDate : 2026/12/15\r\n" + marker;
    ASSERT_TRUE(c.error ? ReportErrorEvent(c.id, {text}) : ReportInfoEvent(c.id, text));
    const auto entries = testsupport::ReadJournalAfter(cursor, {"TIDEWATCH_INSERT_A=VornDate : 2026/12/15\n" + marker});
    ASSERT_EQ(entries.size(), 1u) << marker;
    const auto& entry = entries[0];
    const std::string expected = c.id == resources::kMsgServiceStarted ? "VornDate : 2026/12/15\n" + marker + " Service Started."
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
  ASSERT_TRUE(ReportErrorEvent(resources::kMsgLoginError, {marker, "admin", "Authentication failed"}));
  const auto entries = testsupport::ReadJournalAfter(cursor, {"TIDEWATCH_INSERT_A=" + marker});
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(JournalField(entries[0], "MESSAGE"), "To " + marker + " failed to log in as the admin user.\nAuthentication failed");
  EXPECT_EQ(JournalField(entries[0], "TIDEWATCH_INSERT_C"), "Authentication failed");
  EXPECT_EQ(JournalField(entries[0], "TIDEWATCH_EVENT_ID_FULL"), "0xc0000834");
}
