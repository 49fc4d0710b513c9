// No record is lost when the event log cannot take it: forwarding stops at the
// first record that did not reach the journal, and the remembered record is set so
// that the next cycle forwards that record and every newer one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "records/forwarding.h"
#include "records/reply_lines.h"
#include "records/vorn_command.h"
#include "tests/support/cannot_run.h"
#include "tests/support/journal.h"
#include "tests/support/process.h"
#include "tests/support/record_replies.h"

namespace {

using recordstest::kHeader;

// Severity letters of the record texts 1 to 4.
constexpr const char* kSeverityOf[] = {"", "I", "I", "E", "W"};

// Record text `id` (without an Index field), as the journal and the persistent data hold it.
std::string Body(int id, const std::string& marker) {
  return std::string(kSeverityOf[id]) + ",Active,Src,D" + std::to_string(id) + ",msg " + std::to_string(id) + " " +
         marker;
}

// The controller's reply holding the record texts `ids`, newest first; the Index
// field counts up from the oldest line.
std::string Reply(const std::vector<int>& ids, const std::string& marker) {
  std::string reply = kHeader + "\r\n";
  for (std::size_t i = 0; i < ids.size(); ++i)
    reply += std::to_string(ids.size() - i) + "," + Body(ids[i], marker) + "\r\n";
  return reply + "system> ";
}
const std::vector<int> kFourTexts = {4, 3, 2, 1};

std::vector<std::string> Messages(const std::string& cursor, const std::string& marker) {
  std::vector<std::string> messages;
  for (const auto& event : recordstest::EventsWithMarker(cursor, marker)) messages.push_back(event.message);
  return messages;
}
std::string Message(int id, const std::string& marker) {
  return "VornDate : D" + std::to_string(id) + "\n" + Body(id, marker);
}
std::vector<std::string> MessagesOf(const std::vector<int>& ids, const std::string& marker) {
  std::vector<std::string> messages;
  for (int id : ids) messages.push_back(Message(id, marker));
  return messages;
}

// "name value" lines of the helper program's output.
std::map<std::string, std::string> Report(const std::string& out) {
  std::map<std::string, std::string> values;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    const auto blank = line.find(' ');
    if (blank != std::string::npos) values[line.substr(0, blank)] = line.substr(blank + 1);
  }
  return values;
}

class RefusedReport : public testsupport::JournalTest {};

TEST_F(RefusedReport, UnreachableJournal) {
  if (geteuid() != 0) TW_CANNOT_RUN() << "needs root for a mount namespace";
  if (testsupport::RunProgram({"/usr/bin/unshare", "--mount", "/bin/true"}).exitCode != 0)
    TW_CANNOT_RUN() << "mount namespaces are not permitted here";
  const std::string marker = testsupport::UniqueMarker("refused-unreachable");
  const std::string cursor = testsupport::JournalCursor();
  // The first cycle runs where the journal's folder is covered by an empty tmpfs.
  const auto inside =
      testsupport::RunProgram({"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                               "mount -t tmpfs none /run/systemd/journal && exec \"$0\" \"$1\" \"$2\"",
                               UNREACHABLE_JOURNAL_CYCLE, Body(1, marker), Reply(kFourTexts, marker)});
  ASSERT_EQ(inside.exitCode, 0) << inside.out << inside.err;
  const auto report = Report(inside.out);
  EXPECT_EQ(report.count("journal-open") ? report.at("journal-open") : "<missing>", "0") << inside.out;
  // Nothing reached the journal: the next cycle starts from the same record.
  EXPECT_EQ(report.count("lastrecord") ? report.at("lastrecord") : "<missing>", Body(1, marker)) << inside.out;
  EXPECT_EQ(report.count("write-failure-logged") ? report.at("write-failure-logged") : "<missing>", "1") << inside.out;
  EXPECT_EQ(Messages(cursor, marker), std::vector<std::string>{});

  // The next cycle, with the journal back, forwards the same records.
  vorn::CReadLogCommand command("readlog -a", {}, {}, {{"severity", "E,W,I"}}, "system> ");
  command.SetPersistentData({{"lastrecord", Body(1, marker)}});
  command.ProcessOutput(Reply(kFourTexts, marker));
  EXPECT_EQ(Messages(cursor, marker), MessagesOf({2, 3, 4}, marker));
  EXPECT_EQ(command.lastRecord, Body(4, marker));
}

TEST_F(RefusedReport, ReportFailingInTheMiddleOfABatch) {
  struct Case {
    const char* name;
    std::vector<int> texts;  // the reply's record texts, newest first
    std::string severities;
    int failingReport;             // 1-based, counted oldest first
    int oldLastRecord;             // 0 for none, else the record text it names
    std::vector<int> firstCycle;   // records in the journal after the first cycle
    int resumeAt;                  // record text that becomes lastRecord (0: the old one)
    std::vector<int> secondCycle;  // records in the journal after the next cycle
  } cases[] = {
      {"second of three fails", kFourTexts, "E,W,I", 2, 1, {2}, 2, {2, 3, 4}},
      {"first fails: the old lastRecord stays", kFourTexts, "E,W,I", 1, 1, {}, 0, {2, 3, 4}},
      {"first fails without an old lastRecord", kFourTexts, "E,W,I", 1, 0, {}, 0, {1, 2, 3, 4}},
      {"newest fails, a dropped record below it", kFourTexts, "W,I", 2, 1, {2}, 3, {2, 4}},
      // The newer of two equal texts fails: a resume point at the older one would be
      // found as the newer one next time, and the failed record would never come.
      {"the failed record's text twice", {4, 3, 3, 1}, "E,W,I", 2, 1, {3}, 0, {3, 3, 3, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string marker = testsupport::UniqueMarker("refused-batch");
    const std::string cursor = testsupport::JournalCursor();
    const std::string oldLast = c.oldLastRecord ? Body(c.oldLastRecord, marker) : "";
    const auto severities = vorn::ParseSeverityOption(c.severities);

    vorn::ReadLogParseSettings settings;
    settings.expectedTitle = kHeader;
    settings.lastRecord = oldLast;
    settings.promptLength = recordstest::PromptLength;
    settings.accept = [&](const std::string& text) { return vorn::SeverityAccepted(severities, text); };
    const auto parse = vorn::ParseReadLogReply(Reply(c.texts, marker), settings);

    const vorn::EventLogReporter journal;
    int reports = 0;
    const auto outcome =
        vorn::ForwardRecords(parse, oldLast, [&](platform::EventType type, std::uint32_t id, const std::string& text) {
          return ++reports != c.failingReport && journal(type, id, text);
        });
    EXPECT_FALSE(outcome.complete);
    EXPECT_EQ(Messages(cursor, marker), MessagesOf(c.firstCycle, marker));
    EXPECT_EQ(outcome.lastRecord, c.resumeAt ? Body(c.resumeAt, marker) : oldLast);

    // The next cycle forwards the rest.
    vorn::CReadLogCommand next("readlog -a", {}, {}, {{"severity", c.severities}}, "system> ");
    next.SetPersistentData({{"lastrecord", outcome.lastRecord}});
    next.ProcessOutput(Reply(c.texts, marker));
    EXPECT_EQ(Messages(cursor, marker), MessagesOf(c.secondCycle, marker));
    EXPECT_EQ(next.lastRecord, Body(4, marker));
  }
}

}  // namespace
