/*
 * Checks how a controller's reply is taken apart, from the small steps up to whole replies. The
 * steps are splitting at line feeds, matching the prompt at the start of a line, cutting the index
 * field and comparing the severity. ParseReadLogReply is then run on complete replies: it checks
 * the title line, walks the records from the newest down and stops at the one remembered from the
 * last cycle. ResumeRecord picks the text to remember when a cycle has to be taken up again
 * partway.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "records/prompt_pattern.h"
#include "records/reply_lines.h"
#include "tests/support/record_replies.h"

namespace {

using Texts = std::vector<std::string>;
using namespace std::string_literals;

TEST(RecordsSeverityOption, EntriesInOrderUntrimmed) {
  // The comma decides how a value is read: "E##W" has none and is kept whole with its "##", while
  // "E##,W" is split into fields and its first entry becomes "E,". A missing and an empty value
  // both give no entries, but a trailing comma adds an empty one.
  struct Case {
    std::optional<std::string> value;
    Texts expected;
  } cases[] = {
      {std::nullopt, {}},     {"", {}},
      {"E", {"E"}},           {"E,W", {"E", "W"}},
      {"E, W", {"E", " W"}},  {"E,W,", {"E", "W", ""}},
      {",", {"", ""}},        {"E##W", {"E##W"}},      // no comma: the value itself
      {"E##,W", {"E,", "W"}}, {"E,W\nI", {"E", "W"}},  // one line only
      {"E\nW,I", {"E"}},
  };
  for (const auto& c : cases) EXPECT_EQ(vorn::ParseSeverityOption(c.value), c.expected) << c.value.value_or("<none>");
}

TEST(RecordsSeverityOption, WholeFieldComparedWithoutCase) {
  // The record's first field, up to a comma or carriage return, must equal one entry in full,
  // blanks included. With no entries nothing is accepted.
  struct Case {
    Texts severities;
    const char* recordText;
    bool accepted;
  } cases[] = {
      {{"E"}, "e,Active,Source,Date,rest", true},
      {{"W", "E"}, "E,Active", true},
      {{"E"}, "Error,Active", false},
      {{" E"}, "E,Active", false},
      {{"E"}, " E,Active", false},
      {{}, "E,Active", false},
      {{"E"}, "E", true},            // no comma: the whole text
      {{""}, ",Active", true},       // empty entry, empty field
      {{"E,"}, "E##,Active", true},  // "##" stands for a comma
      {{"E"}, "E\rX,Active", true},
      {{"\xc3\xa9"}, "\xc3\x89,x", false},  // ASCII case folding only
  };
  for (const auto& c : cases) EXPECT_EQ(vorn::SeverityAccepted(c.severities, c.recordText), c.accepted) << c.recordText;
}

TEST(RecordsReplyLines, IndexFieldAndLineEnd) {
  EXPECT_EQ(vorn::CutIndexField("12,E,a,b"), "E,a,b");
  EXPECT_EQ(vorn::CutIndexField("no comma"), "no comma");
  EXPECT_EQ(vorn::CutIndexField("5,"), "");
  // At most one carriage return is removed, and only at the very end.
  EXPECT_EQ(vorn::DropLineEnd("a\r"), "a");
  EXPECT_EQ(vorn::DropLineEnd("a\r\r"), "a\r");
  EXPECT_EQ(vorn::DropLineEnd("a\rb"), "a\rb");
}

TEST(RecordsReplyLines, LinesSplitAtLineFeeds) {
  // A line feed closes a line and opens no further one at the end of the text: "a\n" is one line,
  // "a\n\n" two. Carriage returns stay in the line and are left to the later steps.
  struct Case {
    std::string text;
    Texts lines;
  } cases[] = {
      {"", {}},           {"a", {"a"}},
      {"a\n", {"a"}},     {"a\n\n", {"a", ""}},
      {"\n", {""}},       {"a\r\nb\r\nsystem> ", {"a\r", "b\r", "system> "}},
      {"a\rb", {"a\rb"}},
  };
  for (const auto& c : cases) {
    vorn::LineCursor cursor(c.text);
    Texts lines;
    for (std::string_view line; cursor.Next(line);) lines.emplace_back(line);
    EXPECT_EQ(lines, c.lines) << c.text;
  }
}

TEST(RecordsPromptPattern, MatchAtLineStart) {
  // A length of 0 means no match, so an empty prompt never counts as found.
  struct Case {
    const char* prompt;
    const char* line;
    std::size_t length;
  } cases[] = {
      {"system> ", "system> Index", 8},
      {"system> ", "xsystem> ", 0},
      {"system> ", "system>", 0},
      {"", "anything", 0},
      // The prompt is literal text: pattern characters stand for themselves.
      {"sys.em> ", "sysXem> rest", 0},
      {"sys.em> ", "sys.em> rest", 8},
      {"s+> ", "sss> x", 0},
      {"s+> ", "s+> x", 4},
      {"a|ab", "abc", 0},
      {"a|ab", "a|abc", 4},
      {"[a-z]*> ", "host> x", 0},
      {"x.*", "x12345", 0},
      {"p$ ", "p$ x", 3},
      {"(", "(x", 1},
      {"a{2,1}", "a{2,1}", 6},
  };
  for (const auto& c : cases) {
    const vorn::PromptPattern pattern(c.prompt);
    EXPECT_EQ(pattern.MatchLength(c.line), c.length) << c.prompt << " / " << c.line;
  }
}

// A controller's reply must not decide what the match does: a prompt of deeply nested
// groups once crashed the pattern compiler, and a catastrophic one took seconds of
// CPU per line. Taken as text, both match only themselves.
TEST(RecordsPromptPattern, HostilePromptsAreText) {
  const std::string nested = std::string(100000, '(') + std::string(100000, ')');
  const vorn::PromptPattern deep(nested);
  EXPECT_EQ(deep.MatchLength(nested + "Index"), nested.size());
  EXPECT_EQ(deep.MatchLength("Index"), 0u);

  const vorn::PromptPattern backtracking("(x+x+)+y");
  EXPECT_EQ(backtracking.MatchLength(std::string(40, 'x')), 0u);
  // Read as a pattern, this prompt would match forty x and a "y"; as literal text it must not.
  EXPECT_EQ(backtracking.MatchLength(std::string(40, 'x') + "y"), 0u);
  EXPECT_EQ(backtracking.MatchLength("(x+x+)+y rest"), 8u);
}

TEST(RecordsReplyLines, GenericLineFilter) {
  // 8 is the length of "system> " with its blank, the part the filter cuts off.
  const auto prompt = [](std::string_view line) -> std::size_t { return line.starts_with("system> ") ? 8 : 0; };
  const auto keepAll = [](const std::string&) { return true; };
  // A line ending in CR ends in LF in the result; a line without one gets none. A
  // bare CR line becomes a line feed and is kept; the prompt alone is skipped.
  EXPECT_EQ(vorn::FilterReplyLines("one\r\ntwo\r\n\r\nsystem> three\r\nsystem> \n\n", prompt, keepAll),
            "one\ntwo\n\nthree\n");
  EXPECT_EQ(vorn::FilterReplyLines("no end", prompt, keepAll), "no end");
  EXPECT_EQ(vorn::FilterReplyLines("a\rb\r\n", prompt, keepAll), "a\rb\n");
  std::vector<std::string> seen;
  // The callback gets each line with its ending already settled: "x\r" arrives as "x\n", and "y",
  // which had no carriage return, arrives bare.
  vorn::FilterReplyLines("x\r\ny\n", prompt, [&](const std::string& line) {
    seen.push_back(line);
    return false;
  });
  EXPECT_EQ(seen, (Texts{"x\n", "y"}));
}

// Runs the parser with a filter that refuses every text starting with "D", so a table can tell
// considered records from accepted ones. Empty lines are counted only when a counter is passed.
vorn::ReadLogParse Parse(std::string_view reply, std::string_view lastRecord, bool noTitleCheck = false,
                         std::string_view title = vorn::kDefaultTitle, int* emptyLines = nullptr) {
  vorn::ReadLogParseSettings settings;
  settings.noTitleCheck = noTitleCheck;
  settings.expectedTitle = title;
  settings.lastRecord = lastRecord;
  settings.promptLength = recordstest::PromptLength;
  settings.accept = [](const std::string& text) { return !text.starts_with("D"); };
  settings.onEmptyLine = [emptyLines] {
    if (emptyLines) ++*emptyLines;
  };
  return vorn::ParseReadLogReply(reply, settings);
}

const std::string kHeader = std::string(vorn::kDefaultTitle) + "\r\n";

TEST(RecordsReadLogParse, StopsAtLastRecordAndNotesNewest) {
  const std::string reply = kHeader + "3,E,c\r\n2,D,b\r\n1,I,a\r\nsystem> ";
  // The accepted numbers are positions in the considered list: with nothing remembered, "D,b" at
  // position 1 is refused and {0, 2} remain. The remembered record itself is not considered, so
  // with "E,c" on top nothing is new and newest stays empty. A remembered text that is not in the
  // reply lets the whole reply through.
  struct Case {
    const char* lastRecord;
    Texts considered;
    std::vector<std::size_t> accepted;
    const char* newest;
  } cases[] = {
      {"", {"E,c", "D,b", "I,a"}, {0, 2}, "E,c"},
      {"I,a", {"E,c", "D,b"}, {0}, "E,c"},
      {"D,b", {"E,c"}, {0}, "E,c"},
      {"E,c", {}, {}, ""},
      {"gone", {"E,c", "D,b", "I,a"}, {0, 2}, "E,c"},
  };
  for (const auto& c : cases) {
    int empty = 0;
    const auto parse = Parse(reply, c.lastRecord, false, vorn::kDefaultTitle, &empty);
    EXPECT_FALSE(parse.titleMismatch);
    EXPECT_EQ(parse.considered, c.considered) << c.lastRecord;
    EXPECT_EQ(parse.accepted, c.accepted) << c.lastRecord;
    EXPECT_EQ(parse.newest, c.newest) << c.lastRecord;
    // The one empty line is the bare prompt at the end, which is reached only when no remembered
    // record stops the walk first.
    EXPECT_EQ(empty, std::string_view(c.lastRecord) == "E,c" || std::string_view(c.lastRecord) == "D,b" ||
                             std::string_view(c.lastRecord) == "I,a"
                         ? 0
                         : 1);
  }
}

TEST(RecordsReadLogParse, ResultHoldsAcceptedLinesAsRead) {
  // Both prompts are cut for the comparison only, since the result keeps the prompt and index of
  // an accepted line. The last line came without a line feed and gets one.
  const auto parse = Parse("system> " + kHeader + "system> 3,E,c\r\n2,D,b\r\n1,I,a", "");
  EXPECT_EQ(parse.result, "system> 3,E,c\r\n1,I,a\n");
}

TEST(RecordsReadLogParse, TitleCheck) {
  // The first line that is not empty is compared, after its prompt is cut, with case and trailing
  // blanks counting. An echoed command therefore fails the check even though the right header
  // follows it. The reported line has its control bytes written out and invalid bytes replaced, so
  // 1b shows as "\x1b" and ff as U+FFFD.
  struct Case {
    std::string reply;
    bool noTitleCheck;
    std::string title;
    bool mismatch;
    std::string compared;
  } cases[] = {
      {"\r\n" + kHeader + "1,E,a\r\n", false, std::string(vorn::kDefaultTitle), false, ""},
      {"index,Severity\r\n1,E,a\r\n", false, "Index,Severity", true, "index,Severity"},
      {"Index,Severity \r\n1,E,a\r\n", false, "Index,Severity", true, "Index,Severity "},
      {"system> readlog -a\r\n" + kHeader, false, std::string(vorn::kDefaultTitle), true, "readlog -a"},
      {"Index\r\r\n1,E,a\r\n", false, "Index", false, ""},  // one more CR removed in step 4
      {"Index\r\n1,E,a\r\n", false, "", true, "Index"},
      {"Ind\x1b[1mex\0\xff\r\n"s, false, "Index", true, "Ind\\x1b[1mex\\x00\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    const auto parse = Parse(c.reply, "", c.noTitleCheck, c.title);
    EXPECT_EQ(parse.titleMismatch, c.mismatch) << c.reply;
    EXPECT_EQ(parse.mismatchedLine, c.compared) << c.reply;
    // A reply with the wrong title must yield no records at all, not even those below the title.
    if (c.mismatch) {
      EXPECT_TRUE(parse.considered.empty());
      EXPECT_TRUE(parse.result.empty());
    }
  }
  // Without the check the header is the newest record.
  const auto parse = Parse(kHeader + "1,E,a\r\n", "", true, "");
  // The header is treated like any record here, so its first column is cut off as an index field.
  EXPECT_EQ(parse.newest, "Severity,Service State,Source,Date,Sequence #,Event ID,Message,AuxLog");
  EXPECT_EQ(parse.considered.size(), 2u);
}

TEST(RecordsReadLogParse, DuplicatesAreBothConsidered) {
  // The two records differ only in their index, which is cut before texts are compared, so they
  // look the same and must still both count.
  const auto parse = Parse(kHeader + "3,E,x\r\n2,E,x\r\n1,E,y\r\n", "E,y");
  EXPECT_EQ(parse.considered, (Texts{"E,x", "E,x"}));
  EXPECT_EQ(parse.accepted.size(), 2u);
}

TEST(RecordsResumeRecord, NearestOlderRecordThatStopsThere) {
  // The list runs from newest to oldest, and the number is the position to take up again. For
  // position 0 the answer is "W,b": the next cycle stops there and so considers "E,c" once more.
  // Below the oldest record only the previously remembered text is left.
  const Texts considered = {"E,c", "W,b", "I,a"};
  EXPECT_EQ(vorn::ResumeRecord(considered, 0, "old"), "W,b");
  EXPECT_EQ(vorn::ResumeRecord(considered, 1, "old"), "I,a");
  EXPECT_EQ(vorn::ResumeRecord(considered, 2, "old"), "old");
  EXPECT_EQ(vorn::ResumeRecord(considered, 2, ""), "");
  // A text that also stands above would stop the next cycle too early: skip it.
  const Texts duplicated = {"Y", "X", "Y", "Z"};
  // Position 2 holds "Y", which also stands at 0; stopping there would lose "X", so the search
  // goes on to "Z".
  EXPECT_EQ(vorn::ResumeRecord(duplicated, 1, "old"), "Z");
  EXPECT_EQ(vorn::ResumeRecord({"Y", "X", "Y"}, 1, "old"), "old");
}

}  // namespace
