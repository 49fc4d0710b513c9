// No record is lost when the event log cannot take it: forwarding stops at the
// first record that did not reach the journal, and the remembered record is set so
// that the next cycle forwards that record and every newer one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "messages/messages.h"
#include "records/forwarding.h"
#include "records/reply_lines.h"
#include "records/vorn_command.h"
#include "tests/support/journal.h"
#include "tests/support/log_capture.h"
#include "tests/support/process.h"
#include "tests/support/record_replies.h"

namespace {

using recordstest::kHeader;
using recordstest::Text;

const char* kMarkerVariable = "TW_RECORDS_MEND_MARKER";

std::string Record(int index, const char* severity, const std::string& marker) {
  return std::to_string(index) + "," + severity + ",Active,Src,D" + std::to_string(index) + ",msg " +
         std::to_string(index) + " " + marker;
}

// Records 4 (newest) to 1; the controller's reply.
std::string Reply(const std::string& marker) {
  return kHeader + "\r\n" + Record(4, "W", marker) + "\r\n" + Record(3, "E", marker) + "\r\n" +
         Record(2, "I", marker) + "\r\n" + Record(1, "I", marker) + "\r\nsystem> ";
}

std::vector<std::string> Messages(const std::string& marker) {
  std::vector<std::string> messages;
  for (const auto& event : recordstest::EventsWithMarker(marker)) messages.push_back(event.message);
  return messages;
}
std::string Message(int index, const char* severity, const std::string& marker) {
  return "VornDate : D" + std::to_string(index) + "\n" + Text(Record(index, severity, marker));
}

class RefusedReport : public testsupport::JournalTest {};

// Runs only inside the namespace that RefusedReport.UnreachableJournal sets up: the
// journal's folder is covered by an empty tmpfs there.
TEST(RefusedReportInNamespace, FirstCycle) {
  const char* marker = std::getenv(kMarkerVariable);
  if (!marker) GTEST_SKIP() << "run by RefusedReport.UnreachableJournal";
  ASSERT_FALSE(platform::EventSource(kEventSourceName).IsOpen());
  testsupport::LogCapture log;
  vorn::CReadLogCommand command("readlog -a", {}, {}, {{"severity", "E,W,I"}}, "system> ");
  command.SetPersistentData({{"lastrecord", Text(Record(1, "I", marker))}});
  command.ProcessOutput(Reply(marker));
  // Nothing reached the journal: the next cycle starts from the same record.
  EXPECT_EQ(command.GetPersistentData().at("lastrecord"), Text(Record(1, "I", marker)));
  EXPECT_NE(log.Text().find("[error] Event log write failed"), std::string::npos);
}

TEST_F(RefusedReport, UnreachableJournal) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a mount namespace";
  if (testsupport::RunProgram({"/usr/bin/unshare", "--mount", "/bin/true"}).exitCode != 0)
    GTEST_SKIP() << "mount namespaces are not permitted here";
  const std::string marker = testsupport::UniqueMarker("refused-unreachable");
  const std::string self = std::filesystem::read_symlink("/proc/self/exe");
  const auto inside = testsupport::RunProgram(
      {"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
       "mount -t tmpfs none /run/systemd/journal && exec \"$0\" --gtest_filter=RefusedReportInNamespace.FirstCycle",
       self},
      {}, {{kMarkerVariable, marker}});
  ASSERT_EQ(inside.exitCode, 0) << inside.out << inside.err;
  ASSERT_NE(inside.out.find("[  PASSED  ] 1 test"), std::string::npos) << inside.out;
  EXPECT_TRUE(Messages(marker).empty());

  // The next cycle, with the journal back, forwards the same records.
  vorn::CReadLogCommand command("readlog -a", {}, {}, {{"severity", "E,W,I"}}, "system> ");
  command.SetPersistentData({{"lastrecord", Text(Record(1, "I", marker))}});
  command.ProcessOutput(Reply(marker));
  EXPECT_EQ(Messages(marker), (std::vector<std::string>{Message(2, "I", marker), Message(3, "E", marker),
                                                        Message(4, "W", marker)}));
  EXPECT_EQ(command.lastRecord, Text(Record(4, "W", marker)));
}

TEST_F(RefusedReport, ReportFailingInTheMiddleOfABatch) {
  struct Case {
    const char* name;
    std::string severities;
    int failingReport;  // 1-based, counted oldest first
    std::string oldLastRecordSuffix;  // "" for none, else the record index it names
    std::vector<int> firstCycle;      // records in the journal after the first cycle
    int resumeAt;                     // record whose text becomes lastRecord (0: the old one)
  } cases[] = {
      {"second of three fails", "E,W,I", 2, "1", {2}, 2},
      {"first fails: the old lastRecord stays", "E,W,I", 1, "1", {}, 0},
      {"first fails without an old lastRecord", "E,W,I", 1, "", {}, 0},
      {"newest fails, a dropped record below it", "W,I", 2, "1", {2}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string marker = testsupport::UniqueMarker("refused-batch");
    const std::string oldLast = c.oldLastRecordSuffix.empty() ? "" : Text(Record(1, "I", marker));
    const auto severities = vorn::ParseSeverityOption(c.severities);

    vorn::ReadLogParseSettings settings;
    settings.expectedTitle = kHeader;
    settings.lastRecord = oldLast;
    settings.promptLength = recordstest::PromptLength;
    settings.accept = [&](const std::string& text) { return vorn::SeverityAccepted(severities, text); };
    const auto parse = vorn::ParseReadLogReply(Reply(marker), settings);

    const vorn::EventLogReporter journal;
    int reports = 0;
    const auto outcome = vorn::ForwardRecords(
        parse, oldLast, [&](platform::EventType type, std::uint32_t id, const std::string& text) {
          return ++reports != c.failingReport && journal(type, id, text);
        });
    EXPECT_FALSE(outcome.complete);
    const char* severityOf[] = {"", "I", "I", "E", "W"};
    std::vector<std::string> expected;
    for (int index : c.firstCycle) expected.push_back(Message(index, severityOf[index], marker));
    EXPECT_EQ(Messages(marker), expected);
    EXPECT_EQ(outcome.lastRecord, c.resumeAt ? Text(Record(c.resumeAt, severityOf[c.resumeAt], marker)) : oldLast);

    // The next cycle forwards the rest; every accepted record is in the journal once.
    vorn::CReadLogCommand next("readlog -a", {}, {}, {{"severity", c.severities}}, "system> ");
    next.SetPersistentData({{"lastrecord", outcome.lastRecord}});
    next.ProcessOutput(Reply(marker));
    expected.clear();
    for (int index = 1; index <= 4; ++index) {
      if (vorn::SeverityAccepted(severities, severityOf[index]) && (oldLast.empty() || index > 1))
        expected.push_back(Message(index, severityOf[index], marker));
    }
    EXPECT_EQ(Messages(marker), expected);
    EXPECT_EQ(next.lastRecord, Text(Record(4, "W", marker)));
  }
}

}  // namespace
