/*
 * Feeds raw controller replies to CReadLogCommand and checks the outcomes of a run: the returned
 * text, the record remembered as lastRecord, the events in the journal and the lines in the
 * diagnostic log. Replies list records newest first, and the command reads down to the remembered
 * record, so a second run over the same reply must forward nothing. Journal checks rely on a
 * unique marker placed in the records and on a cursor taken before the command runs. The last
 * tests cover the constructor's options, the handing over of persistent data, and the prompt and
 * line filter handling that the plain CCommand does.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <yaml-cpp/yaml.h>

#include "config/persistent_data.h"
#include "records/vorn_command.h"
#include "tests/support/journal.h"
#include "tests/support/log_capture.h"
#include "tests/support/record_replies.h"

namespace {

using recordstest::JournalEvent;
using recordstest::kHeader;
using recordstest::kPrompt;
using recordstest::Text;
using Texts = std::vector<std::string>;

// Every "{M}" in `text` replaced by the case's marker.
std::string WithMarker(std::string text, const std::string& marker) {
  // The search resumes behind the inserted marker, so inserted text is not scanned again and the
  // loop ends whatever the marker contains.
  for (std::size_t at = text.find("{M}"); at != std::string::npos; at = text.find("{M}", at + marker.size()))
    text.replace(at, 3, marker);
  return text;
}

class RecordsReadLog : public testsupport::JournalTest {};

// One reply and what must come of it. Most texts may hold {M}, which the test replaces by its
// marker just before use, because the table is built before any marker exists.
struct ReadLogCase {
  const char* name;
  std::map<std::string, std::string> options;
  Texts white;
  Texts black;
  std::string lastRecord;            // handed over before the run
  std::string reply;                 // raw bytes as the controller sends them
  std::vector<JournalEvent> events;  // expected, in journal order
  // What ProcessOutput returns: the selected lines as they arrived, index and prompt included, in
  // the order of the reply and not in journal order.
  std::string result;
  // Kept without the leading index and in the cleaned form that is forwarded, so it can be
  // compared with the records of the next reply.
  std::string newLastRecord;
};

// Records used by several cases, newest first.
const std::string kR4 = "4,W,Active,Fan,2026/12/15 10:00:04,0004,0x0104,Fan slow {M},";
// The one shared record with text after its last comma; the others end in an empty last field.
const std::string kR3 = "3,E,Active,Power,2026/12/15 10:00:03,0003,0x0103,Power lost {M},aux";
const std::string kR2 = "2,I,Active,System,2026/12/15 10:00:02,0002,0x0102,Booted {M},";
const std::string kR1 = "1,I,Active,System,2026/12/15 10:00:01,0001,0x0101,Started {M},";
const std::string kFour = kHeader + "\r\n" + kR4 + "\r\n" + kR3 + "\r\n" + kR2 + "\r\n" + kR1 + "\r\n" + kPrompt;

// Builds the expected message: the date on a line of its own, then the record text. The date must
// be repeated by the caller and equal the record's fifth field, counting the index; records with
// fewer fields get an empty date.
JournalEvent Event(const char* id, const char* priority, const std::string& date, const std::string& line) {
  return {id, priority, "VornDate : " + date + "\n" + Text(line)};
}

const std::map<std::string, std::string> kAll = {{"severity", "E,W,I"}};
const std::string kBad = "\xEF\xBF\xBD";  // U+FFFD

// In the first case record 1 is remembered, so the reply 4, 3, 2, 1 is read down to 2. The journal
// receives 2, 3, 4, the result keeps 4, 3, 2, and record 4 is remembered next. When the remembered
// record no longer appears, all four count as new.
std::vector<ReadLogCase> Cases() {
  const JournalEvent e2 = Event("100", "6", "2026/12/15 10:00:02", kR2);
  const JournalEvent e3 = Event("300", "3", "2026/12/15 10:00:03", kR3);
  const JournalEvent e4 = Event("200", "4", "2026/12/15 10:00:04", kR4);
  const JournalEvent e1 = Event("100", "6", "2026/12/15 10:00:01", kR1);
  // The newest record is remembered even when severity or the filters let nothing through, while a
  // wrong title leaves the old one in place. With the title check off, the header itself counts as
  // a record and becomes the remembered text. Severities match in either case, whereas filter
  // patterns respect case. The trailing blank case expects no events because a message quoting
  // that title would carry no marker to be found by.
  return {
      {"new records above the remembered one, oldest first",
       kAll,
       {},
       {},
       Text(kR1),
       kFour,
       {e2, e3, e4},
       kR4 + "\r\n" + kR3 + "\r\n" + kR2 + "\r\n",
       Text(kR4)},
      {"remembered record first", kAll, {}, {}, Text(kR4), kFour, {}, "", Text(kR4)},
      {"remembered record gone: all considered",
       kAll,
       {},
       {},
       "I,Active,gone {M}",
       kFour,
       {e1, e2, e3, e4},
       kR4 + "\r\n" + kR3 + "\r\n" + kR2 + "\r\n" + kR1 + "\r\n",
       Text(kR4)},
      {"title mismatch by case",
       kAll,
       {},
       {},
       "kept {M}",
       "index,Severity,Service State,Source,Date,Sequence #,Event ID,Message,AuxLog {M}\r\n" + kR4 + "\r\n" + kPrompt,
       {{"2200", "3",
         "Failed to execute the readlog -a command .\nTitle did not match(index,Severity,Service State,Source,Date,"
         "Sequence #,Event ID,Message,AuxLog {M})"}},
       "",
       "kept {M}"},
      {"title mismatch by a trailing blank",
       kAll,
       {},
       {},
       "kept {M}",
       kHeader + " \r\n" + kR4 + "\r\n",
       {},
       "",
       "kept {M}"},
      {"IsNoCheckTitle with the header present",
       {{"IsNoCheckTitle", "TRUE"}, {"severity", "E"}},
       {},
       {},
       "",
       kFour,
       {e3},
       kR3 + "\r\n",
       Text(kHeader)},
      {"no severity option: nothing forwarded, lastRecord advances", {}, {}, {}, Text(kR1), kFour, {}, "", Text(kR4)},
      {"empty severity option", {{"severity", ""}}, {}, {}, "", kFour, {}, "", Text(kR4)},
      {"two severities separated by a comma",
       {{"severity", "e,W"}},
       {},
       {},
       "",
       kFour,
       {e3, e4},
       kR4 + "\r\n" + kR3 + "\r\n",
       Text(kR4)},
      {"one severity", {{"severity", "i"}}, {}, {}, "", kFour, {e1, e2}, kR2 + "\r\n" + kR1 + "\r\n", Text(kR4)},
      {"a record that matches both lists is dropped",
       kAll,
       {"Power|Fan"},
       {"slow"},
       "",
       kFour,
       {e3},
       kR3 + "\r\n",
       Text(kR4)},
      {"white pattern in lower case does not match a capital", kAll, {"power"}, {}, "", kFour, {}, "", Text(kR4)},
      {"empty white pattern lets everything pass",
       kAll,
       {""},
       {},
       Text(kR2),
       kFour,
       {e3, e4},
       kR4 + "\r\n" + kR3 + "\r\n",
       Text(kR4)},
      {"records with fewer than five fields",
       {{"severity", "E,I {M}"}},
       {},
       {},
       "",
       kHeader + "\r\n2,E,Active,Src {M}\r\n1,I {M}\r\n" + kPrompt,
       {{"100", "6", "VornDate : \nI {M}"}, {"300", "3", "VornDate : \nE,Active,Src {M}"}},
       "2,E,Active,Src {M}\r\n1,I {M}\r\n",
       "E,Active,Src {M}"},
      {"prompt before the header and the records",
       kAll,
       {},
       {},
       Text(kR3),
       kPrompt + kHeader + "\r\n" + kPrompt + kR4 + "\r\n" + kR3 + "\r\n" + kPrompt,
       {e4},
       kPrompt + kR4 + "\r\n",
       Text(kR4)},
      {"same record twice: both forwarded",
       kAll,
       {},
       {},
       Text(kR1),
       kHeader + "\r\n" + kR3 + "\r\n" + kR3 + "\r\n" + kR1 + "\r\n",
       {e3, e3},
       kR3 + "\r\n" + kR3 + "\r\n",
       Text(kR3)},
      {"only the header and the prompt", kAll, {}, {}, "kept {M}", kHeader + "\r\n" + kPrompt, {}, "", "kept {M}"},
      {"missing final line break",
       kAll,
       {},
       {},
       "",
       kHeader + "\r\n" + kR4 + "\r\n" + kR3,
       {e3, e4},
       kR4 + "\r\n" + kR3 + "\n",
       Text(kR4)},
      {"lines ending in LF only", kAll, {}, {}, "", kHeader + "\n" + kR4 + "\n", {e4}, kR4 + "\n", Text(kR4)},
      {"a carriage return inside a record: written out where it is forwarded and remembered",
       kAll,
       {},
       {},
       "",
       kHeader + "\r\n5,E,Active,Src,2026/12/15 10:00:05,0005,0x1,half\rline {M},\r\n",
       {{"300", "3", "VornDate : 2026/12/15 10:00:05\nE,Active,Src,2026/12/15 10:00:05,0005,0x1,half\\x0dline {M},"}},
       "5,E,Active,Src,2026/12/15 10:00:05,0005,0x1,half\rline {M},\r\n",
       "E,Active,Src,2026/12/15 10:00:05,0005,0x1,half\\x0dline {M},"},
      // Each byte outside a valid sequence becomes U+FFFD in what is forwarded and
      // remembered alike.
      {"bytes that are not UTF-8",
       kAll,
       {},
       {},
       "",
       kHeader + "\r\n6,W,A,S,D\xff\xfe,x\xc3 {M}\r\n",
       {{"200", "4", "VornDate : D" + kBad + kBad + "\nW,A,S,D" + kBad + kBad + ",x" + kBad + " {M}"}},
       "6,W,A,S,D\xff\xfe,x\xc3 {M}\r\n",
       "W,A,S,D" + kBad + kBad + ",x" + kBad + " {M}"},
      {"the remembered record of a text that was not UTF-8",
       kAll,
       {},
       {},
       "I,Caf" + kBad + " fan: failed,{M}",
       kHeader + "\r\n2,E,A,S,D2,new {M}\r\n1,I,Caf\xE9 fan: failed,{M}\r\n",
       {{"300", "3", "VornDate : D2\nE,A,S,D2,new {M}"}},
       "2,E,A,S,D2,new {M}\r\n",
       "E,A,S,D2,new {M}"},
      {"an accepted severity of another letter reaches only the diagnostic log",
       {{"severity", "X,E"}},
       {},
       {},
       "",
       kHeader + "\r\n2,X,A,S,D2,other {M}\r\n1,E,A,S,D1,error {M}\r\n",
       {{"300", "3", "VornDate : D1\nE,A,S,D1,error {M}"}},
       "2,X,A,S,D2,other {M}\r\n1,E,A,S,D1,error {M}\r\n",
       "X,A,S,D2,other {M}"},
  };
}

TEST_F(RecordsReadLog, RepliesGiveEventsResultAndLastRecord) {
  for (const auto& c : Cases()) {
    SCOPED_TRACE(c.name);
    const std::string marker = testsupport::UniqueMarker("readlog");
    const std::string cursor = testsupport::JournalCursor();
    std::map<std::string, std::string> options;
    // Options need the marker too: in a record with only two fields, such as "1,I {M}", the
    // severity field is the whole rest of the line, so the option must list that same text to
    // select it.
    for (const auto& [key, value] : c.options) options[key] = WithMarker(value, marker);
    vorn::CReadLogCommand command("readlog -a", c.white, c.black, options, kPrompt);
    std::map<std::string, std::string> persisted;
    // An empty lastRecord stands for a first run, in which the command is handed no such key at
    // all.
    if (!c.lastRecord.empty()) persisted["lastrecord"] = WithMarker(c.lastRecord, marker);
    command.SetPersistentData(persisted);

    const std::string result = command.ProcessOutput(WithMarker(c.reply, marker));

    EXPECT_EQ(result, WithMarker(c.result, marker));
    // The whole map is compared, so a further key would fail the test as well.
    EXPECT_EQ(command.GetPersistentData(),
              (std::map<std::string, std::string>{{"lastrecord", WithMarker(c.newLastRecord, marker)}}));
    const auto events = recordstest::EventsWithMarker(cursor, marker);
    // ASSERT and not EXPECT, because the loop below indexes both lists by the same position.
    ASSERT_EQ(events.size(), c.events.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
      EXPECT_EQ(events[i].shownId, c.events[i].shownId) << i;
      EXPECT_EQ(events[i].priority, c.events[i].priority) << i;
      EXPECT_EQ(events[i].message, WithMarker(c.events[i].message, marker)) << i;
    }
  }
}

// A reply that ended before its end of file: only whole lines count, and records
// are forwarded only when those lines reach the remembered record.
TEST_F(RecordsReadLog, CutReplies) {
  const JournalEvent e3 = Event("300", "3", "2026/12/15 10:00:03", kR3);
  const JournalEvent e4 = Event("200", "4", "2026/12/15 10:00:04", kR4);
  // Ends on a complete line but stops short of record 1. With record 1 remembered, the command
  // cannot know whether more new records were lost, so nothing may be forwarded. Remembering
  // record 4 at this point would make the next reply stop there and skip the unread ones.
  const std::string upToR2 = kHeader + "\r\n" + kR4 + "\r\n" + kR3 + "\r\n" + kR2 + "\r\n";
  // With record 2 remembered, the same reply is enough: 3 and 4 are forwarded and 4 is remembered.
  // The partial line for record 1 after it does not matter. With nothing remembered there is no
  // record to reach, so a cut reply changes nothing. A line lacking just its last character and
  // line break is still not a whole line.
  struct Case {
    const char* name;
    std::string lastRecord;
    std::string reply;
    std::vector<JournalEvent> events;
    std::string newLastRecord;
  } cases[] = {
      {"cut in the middle of a record above the remembered one", Text(kR1), upToR2 + kR1.substr(0, 10), {}, Text(kR1)},
      {"cut right after a line break above the remembered one", Text(kR1), upToR2, {}, Text(kR1)},
      {"cut inside the remembered record's line", Text(kR1), upToR2 + kR1.substr(0, kR1.size() - 1), {}, Text(kR1)},
      {"cut after the remembered record: every newer record was read",
       Text(kR2),
       upToR2 + kR1.substr(0, 5),
       {e3, e4},
       Text(kR4)},
      {"cut with nothing remembered", "", upToR2 + kR1.substr(0, 5), {}, ""},
      {"cut inside the header", Text(kR1), kHeader.substr(0, 20), {}, Text(kR1)},
      {"nothing arrived", Text(kR1), "", {}, Text(kR1)},
      {"the remembered record first", Text(kR4), kHeader + "\r\n" + kR4 + "\r\n" + kR3.substr(0, 3), {}, Text(kR4)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string marker = testsupport::UniqueMarker("cut");
    const std::string cursor = testsupport::JournalCursor();
    vorn::CReadLogCommand command("readlog -a", {}, {}, kAll, kPrompt);
    if (!c.lastRecord.empty()) command.SetPersistentData({{"lastrecord", WithMarker(c.lastRecord, marker)}});
    command.ProcessCutOutput(WithMarker(c.reply, marker));
    // A run that forwards nothing must also leave the remembered record as it was, so that the
    // next complete reply can still deliver the missed records.
    EXPECT_EQ(command.lastRecord, WithMarker(c.newLastRecord, marker));
    const auto events = recordstest::EventsWithMarker(cursor, marker);
    ASSERT_EQ(events.size(), c.events.size());
    for (std::size_t i = 0; i < events.size(); ++i)
      EXPECT_EQ(events[i].message, WithMarker(c.events[i].message, marker)) << i;
  }
}

// A record that is not UTF-8 is remembered as the text that was forwarded: saved and
// read back it still stops the next reply at that record, and the journal holds a
// string, not an array of bytes.
TEST_F(RecordsReadLog, TextThatIsNotUtf8ReadsBackEqualAfterSaving) {
  const std::string marker = testsupport::UniqueMarker("not-utf8");
  const std::string cursor = testsupport::JournalCursor();
  // Both records hold a broken sequence: a lone E9 byte in the first, and a C3 followed by an
  // ordinary parenthesis in the second.
  const std::string reply =
      kHeader + "\r\n2,I,Caf\xE9 fan: failed," + marker + "\r\n1,W,\xC3(,x," + marker + "\r\n" + kPrompt;
  vorn::CReadLogCommand first("readlog -a", {}, {}, kAll, kPrompt);
  first.ProcessOutput(reply);

  conf::Command::PersistentDataMap saved;
  conf::Command::MergePersistentData("readlog -a", first.GetPersistentData(), saved);
  // Passes the remembered text through the real YAML writer and parser, since a character changed
  // on the way would make the comparison in the next run fail.
  const YAML::Node node = YAML::Load(conf::Command::EmitPersistentData(saved));
  const std::string readBack = node["readlog -a"]["options"]["lastrecord"].as<std::string>();
  EXPECT_EQ(readBack, first.lastRecord);

  // A fresh command stands for the next start of the program, with nothing but the saved text to
  // go by.
  vorn::CReadLogCommand next("readlog -a", {}, {}, kAll, kPrompt);
  next.SetPersistentData({{"lastrecord", readBack}});
  next.ProcessOutput(reply);
  // Still the two events of the first run: the first record of the reply equals the remembered
  // one, so reading stops before anything is forwarded.
  EXPECT_EQ(recordstest::EventsWithMarker(cursor, marker).size(), 2u) << "records forwarded again";

  // This query has no cursor, so entries of earlier runs may come back too; the marker sorts them
  // out below.
  const auto entries = testsupport::ReadJournal({"SYSLOG_IDENTIFIER=Tidewatch", "TIDEWATCH_EVENT_ID=100"}, 0, 0);
  std::size_t strings = 0;
  for (const auto& entry : entries) {
    // Checked first, because a const JSON object must not be indexed with a key it lacks.
    if (!entry.contains("MESSAGE")) continue;
    // The journal's JSON output gives a field that is not valid text as an array of byte values,
    // which is the form this test rules out for its own records.
    if (!entry["MESSAGE"].is_string()) {
      EXPECT_EQ(testsupport::JournalField(entry, "MESSAGE").find(marker), std::string::npos) << "stored as bytes";
      continue;
    }
    if (entry["MESSAGE"].get<std::string>().find(marker) != std::string::npos) ++strings;
  }
  EXPECT_EQ(strings, 1u);
}

// A record with control bytes reaches the journal as a string with each of them
// written out, the filters see that whole text (past a NUL), and the text remembered
// stops the next cycle there.
TEST_F(RecordsReadLog, ControlBytesAreWrittenOutInOneText) {
  const std::string marker = testsupport::UniqueMarker("control-bytes");
  const std::string cursor = testsupport::JournalCursor();
  // The explicit length of 23 keeps the text behind the NUL: 14 characters up to "nul", the NUL
  // itself, and 8 for the rest. Without it the string would end at the NUL and the word the filter
  // looks for would be missing.
  const std::string reply = kHeader + "\r\n" + std::string("3,E,A,S,D3,nul\0dropped ", 23) + marker + "\r\n" +
                            "2,W,A,S,D2,lone\rcr \x1b[1m" + marker + "\r\n" + "1,I,A,S,D1,tab\tdel\x7f " + marker +
                            "\r\n" + kPrompt;
  // The black pattern occurs only behind the NUL of record 3, so that record is dropped only if
  // the search goes past it.
  vorn::CReadLogCommand first("readlog -a", {}, {"dropped"}, kAll, kPrompt);
  first.ProcessOutput(reply);
  // The dropped record is still the newest one, so it is remembered, with its NUL written out as
  // four visible characters.
  EXPECT_EQ(first.lastRecord, "E,A,S,D3,nul\\x00dropped " + marker);
  // A tab stays as it is, while DEL, ESC and a carriage return inside a line are written as \x and
  // two hex digits. The oldest record comes first.
  const std::vector<std::string> expected = {"VornDate : D1\nI,A,S,D1,tab\tdel\\x7f " + marker,
                                             "VornDate : D2\nW,A,S,D2,lone\\x0dcr \\x1b[1m" + marker};
  const auto events = recordstest::EventsWithMarker(cursor, marker);
  ASSERT_EQ(events.size(), expected.size());
  for (std::size_t i = 0; i < events.size(); ++i) EXPECT_EQ(events[i].message, expected[i]) << i;
  for (const auto& entry : testsupport::ReadJournalAfter(cursor, {"SYSLOG_IDENTIFIER=Tidewatch"}, 0)) {
    if (testsupport::JournalField(entry, "MESSAGE").find(marker) == std::string::npos) continue;
    EXPECT_TRUE(entry["MESSAGE"].is_string()) << "stored as bytes: " << entry["MESSAGE"].dump();
  }

  vorn::CReadLogCommand next("readlog -a", {}, {"dropped"}, kAll, kPrompt);
  next.SetPersistentData(first.GetPersistentData());
  next.ProcessOutput(reply);
  // The remembered text has its control bytes written out and the reply has them raw, so the count
  // stays the same only if both are compared in the written-out form.
  EXPECT_EQ(recordstest::EventsWithMarker(cursor, marker).size(), expected.size()) << "records forwarded again";
}

// Three commands write to one captured log: one that forwards, one whose title does not match, and
// one whose severity option selects nothing. The capture has to exist before the first of them
// runs.
TEST_F(RecordsReadLog, DiagnosticLines) {
  const std::string marker = testsupport::UniqueMarker("diag");
  testsupport::LogCapture log;
  vorn::CReadLogCommand command("readlog -a", {}, {}, {{"severity", "E,X"}}, kPrompt);
  command.ProcessOutput(kHeader + "\r\n\r\n2,X,A,S,D2,other " + marker + "\r\n1,E,A,S,D1,error " + marker + "\r\n" +
                        kPrompt);
  vorn::CReadLogCommand mismatch("readlog -a", {}, {}, {}, kPrompt);
  mismatch.ProcessOutput("Index " + marker + "\r\n");
  vorn::CReadLogCommand nothing("readlog -a", {}, {}, {{"severity", "W"}}, kPrompt);
  nothing.ProcessOutput(kHeader + "\r\n1,E,A,S,D1,error " + marker + "\r\n");
  const std::string text = log.Text();

  // Two empty lines (a bare CR line and the final prompt) each give one warning.
  std::size_t warnings = 0;
  // Moves on by one character after each hit, which is enough to count every occurrence once.
  for (std::size_t at = text.find("command:readlog -a - empty result"); at != std::string::npos;
       at = text.find("command:readlog -a - empty result", at + 1))
    ++warnings;
  EXPECT_EQ(warnings, 2u) << text;
  // Start and end lines once: only the first command forwarded anything.
  EXPECT_EQ(text.find("--- Event Log Write Start ---"), text.rfind("--- Event Log Write Start ---"));
  EXPECT_NE(text.find("--- Event Log Write End ---"), std::string::npos);
  // A record of the accepted but unmapped severity X is logged as a warning, and a record of
  // severity E as an error.
  EXPECT_NE(text.find("[warning] VornDate : D2\nX,A,S,D2,other " + marker), std::string::npos) << text;
  EXPECT_NE(text.find("[error] VornDate : D1\nE,A,S,D1,error " + marker), std::string::npos) << text;
  EXPECT_NE(text.find("[error] Failed to execute the readlog -a command .\nTitle did not match(Index " + marker + ")"),
            std::string::npos)
      << text;
}

// A search that fails counts in the record's favour on both lists: the white pattern is taken as
// passed and the black one as not matching. Losing a record because of a costly pattern would be
// worse than forwarding one too many.
TEST_F(RecordsReadLog, FilterSearchErrorForwardsTheRecord) {
  const std::string marker = testsupport::UniqueMarker("regex-error");
  const std::string cursor = testsupport::JournalCursor();
  testsupport::LogCapture log;
  // Catastrophic backtracking: the engine gives up on this record.
  vorn::CReadLogCommand command("readlog -a", {"(x+x+)+y"}, {"(x+x+)+z"}, {{"severity", "E"}}, kPrompt);
  // The run of 64 x is followed by a blank, so neither pattern can match at its end and the engine
  // tries the many ways to split the run between the nested repeats.
  const std::string record = "E,A,S,D," + std::string(64, 'x') + " " + marker;
  EXPECT_EQ(command.ProcessOutput(kHeader + "\r\n1," + record + "\r\n"), "1," + record + "\r\n");
  const auto events = recordstest::EventsWithMarker(cursor, marker);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].message, "VornDate : D\n" + record);
  const std::string text = log.Text();
  EXPECT_NE(text.find("filter search error. pattern=(x+x+)+y"), std::string::npos) << text;
  // The second message shows that the black list is still consulted after the white search has
  // failed.
  EXPECT_NE(text.find("filter search error. pattern=(x+x+)+z"), std::string::npos) << text;
}

TEST_F(RecordsReadLog, BadInputNeitherCrashesNorHangs) {
  const std::string marker = testsupport::UniqueMarker("bad-input");
  const std::string cursor = testsupport::JournalCursor();
  // A 1 MB line, NUL bytes, and thousands of records of which one in a hundred is selected.
  const std::string big = "E,A,S,Dbig,x" + std::string(1 << 20, 'y') + " " + marker;
  // The length of 15 includes the NUL and the two characters behind it.
  const std::string nul = std::string("E,A,S,Dnul,a\0b ", 15) + marker;
  std::string reply = kHeader + "\r\n";
  std::string expected;
  for (const std::string& line : {"1000000," + big + "\r\n", "999999," + nul + "\r\n"}) {
    reply += line;
    expected += line;
  }
  constexpr int kRecords = 3000;
  // Counts down so that the reply stays newest first, below the two special records numbered
  // 1000000 and 999999.
  for (int i = kRecords; i > 0; --i) {
    const std::string line = std::to_string(i) + "," + (i % 100 == 0 ? "E" : "I") + ",A,S,D" + std::to_string(i) +
                             ",many " + marker + "\r\n";
    reply += line;
    // Every hundredth record has severity E, which makes 30 of the 3000. The expected result is
    // gathered in reply order.
    if (i % 100 == 0) expected += line;
  }
  reply += kPrompt;

  // Each alternative admits one kind of record: the first needs the very end of the long line, the
  // second the numbered records, and the third the one with the NUL.
  vorn::CReadLogCommand command("readlog -a", {"y \\S+$|many|nul"}, {}, {{"severity", "E"}}, kPrompt);
  EXPECT_EQ(command.ProcessOutput(reply), expected);
  EXPECT_EQ(command.lastRecord, big);
  const auto events = recordstest::EventsWithMarker(cursor, marker);
  // Two special records and 3000 / 100 = 30 numbered ones give 32 events. Oldest first, positions
  // 0 to 29 hold D100 to D3000, position 30 the NUL record and position 31 the long line.
  ASSERT_EQ(events.size(), 2u + kRecords / 100);
  EXPECT_EQ(events[0].message, "VornDate : D100\nE,A,S,D100,many " + marker);
  EXPECT_EQ(events[kRecords / 100 - 1].message, "VornDate : D3000\nE,A,S,D3000,many " + marker);
  // Only the date line is compared, which is exactly 16 characters long with its line break.
  EXPECT_EQ(events[kRecords / 100].message.substr(0, 16), "VornDate : Dnul\n");
  EXPECT_EQ(events.back().message, "VornDate : Dbig\n" + big);
}

// The title check is switched off by the word true in any case, but not by "yes" or by a leading
// blank. The expected title is then empty even if a title was given, and an explicit empty title
// also replaces the default header. The severity list is split at commas without trimming, so "E,
// W," gives "E", " W" and an empty entry.
TEST_F(RecordsReadLog, OptionsReadByTheConstructor) {
  struct Case {
    std::map<std::string, std::string> options;
    bool noTitleCheck;
    std::string expectedTitle;
    Texts severities;
  } cases[] = {
      {{}, false, kHeader, {}},
      {{{"IsNoCheckTitle", "tRuE"}, {"title", "T"}}, true, "", {}},
      {{{"IsNoCheckTitle", "yes"}, {"title", ""}}, false, "", {}},
      {{{"IsNoCheckTitle", " true"}}, false, kHeader, {}},
      {{{"severity", "E, W,"}}, false, kHeader, {"E", " W", ""}},
  };
  for (const auto& c : cases) {
    const vorn::CReadLogCommand command("readlog -a", {}, {}, c.options, kPrompt);
    EXPECT_EQ(command.noTitleCheck, c.noTitleCheck);
    EXPECT_EQ(command.expectedTitle, c.expectedTitle);
    EXPECT_EQ(command.severities, c.severities);
    EXPECT_EQ(command.prompt, kPrompt);
  }
}

// The lastrecord key is returned even while its value is empty. Data without that key leaves the
// value alone, and foreign keys are not handed back.
TEST_F(RecordsReadLog, PersistentDataHandOver) {
  vorn::CReadLogCommand command("readlog -a", {}, {}, {}, kPrompt);
  EXPECT_EQ(command.GetPersistentData(), (std::map<std::string, std::string>{{"lastrecord", ""}}));
  command.SetPersistentData({{"other", "x"}});
  EXPECT_EQ(command.lastRecord, "");
  command.SetPersistentData({{"lastrecord", "E,a"}, {"other", "x"}});
  EXPECT_EQ(command.GetPersistentData(), (std::map<std::string, std::string>{{"lastrecord", "E,a"}}));

  // The base command keeps no persistent data, so what it is given does not come back.
  vorn::CCommand plain("show", {}, {}, {});
  plain.SetPersistentData({{"lastrecord", "E,a"}});
  EXPECT_TRUE(plain.GetPersistentData().empty());
}

TEST_F(RecordsReadLog, PromptIsRemovedAsLiteralText) {
  // Pattern characters in the prompt neither throw nor match anything but themselves.
  vorn::CReadLogCommand command("readlog -a", {}, {}, {{"IsNoCheckTitle", "true"}}, "sys(> ");
  // As a regular expression this prompt would be invalid because of its open parenthesis. The
  // first line loses the prompt and then everything up to its first comma, which leaves "a" to be
  // remembered.
  EXPECT_NO_THROW(command.ProcessOutput("sys(> I,a\r\nsysX> I,b\r\n"));
  EXPECT_EQ(command.lastRecord, "a");
  vorn::CCommand plain("show", {}, {}, {});
  plain.prompt = "[a-z]> ";
  // Read as a pattern, the prompt would also strip "b> " from the second line. The plain command
  // returns its lines with LF in place of CR LF, unlike the log command, which keeps them as
  // received.
  EXPECT_EQ(plain.ProcessOutput("[a-z]> x\r\nb> y\r\n"), "x\nb> y\n");
}

// The prompt is removed before the patterns are applied, so ^b finds the b that followed a prompt.
// A line that matches both lists is dropped: with white a and c and black c, only a remains. Empty
// lines keep their line feed, while a final prompt without a line break adds nothing.
TEST(RecordsCommand, LineFilterOfOtherCommands) {
  struct Case {
    Texts white;
    Texts black;
    std::string reply;
    std::string result;
  } cases[] = {
      // $ does not match before the line feed that replaced a carriage return.
      {{"ok$"}, {}, "a ok\r\nb ok\r\nsystem> c ok", "c ok"},
      {{"ok\n"}, {}, "a ok\r\nb no\r\nsystem> ", "a ok\n"},
      {{}, {"^b"}, "system> a\r\nsystem> b\r\nc\r\n", "a\nc\n"},
      {{"a", "c"}, {"c"}, "a\r\nb\r\nc\r\n", "a\n"},
      {{}, {}, "system> \r\n\r\nsystem> ", "\n\n"},
  };
  for (const auto& c : cases) {
    vorn::CCommand command("show", c.white, c.black, {});
    command.prompt = kPrompt;
    EXPECT_EQ(command.ProcessOutput(c.reply), c.result) << c.reply;
  }
}

}  // namespace
