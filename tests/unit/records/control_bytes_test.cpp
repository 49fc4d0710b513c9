// Control bytes in records: written out as "\xNN" in the one text that is filtered,
// forwarded, compared and remembered.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/reply_lines.h"
#include "tests/support/record_replies.h"

namespace {

using Texts = std::vector<std::string>;

vorn::ReadLogParse ParseWith(const std::string& reply, const std::string& lastRecord, Texts& seen) {
  vorn::ReadLogParseSettings settings;
  settings.expectedTitle = recordstest::kHeader;
  settings.lastRecord = lastRecord;
  settings.promptLength = recordstest::PromptLength;
  settings.accept = [&seen](const std::string& text) {
    seen.push_back(text);
    return text.find("drop") == std::string::npos;
  };
  return vorn::ParseReadLogReply(reply, settings);
}

// The filters see the whole record, past a NUL, in the text that is forwarded and
// remembered; a record without control bytes is the same text as before.
TEST(RecordsControlBytes, ParseFiltersForwardsAndRemembersOneText) {
  const std::string reply = recordstest::kHeader + "\r\n" + std::string("4,E,A,S,D,nul\0drop\r\n", 20) +
                            "3,E,A,S,D,lone\rcr\x1b[0m\r\n" + "2,I,A,S,D,plain\ttext\r\n" + "1,W,A,S,D,old\r\n" +
                            recordstest::kPrompt;
  Texts seen;
  const auto parse = ParseWith(reply, "W,A,S,D,old", seen);
  const Texts texts = {"E,A,S,D,nul\\x00drop", "E,A,S,D,lone\\x0dcr\\x1b[0m", "I,A,S,D,plain\ttext"};
  EXPECT_EQ(seen, texts);
  EXPECT_EQ(parse.considered, texts);
  EXPECT_EQ(parse.accepted, (std::vector<std::size_t>{1, 2}));
  EXPECT_EQ(parse.newest, texts[0]);
  EXPECT_TRUE(parse.reachedLastRecord);
}

// The next cycle stops at the remembered text, and so does a record remembered with
// its control bytes raw (before they were written out).
TEST(RecordsControlBytes, RememberedRecordStopsTheNextCycle) {
  const std::string reply =
      recordstest::kHeader + "\r\n2,E,A,S,D,new\r\n" + std::string("1,E,A,S,D,a\0b\x1b\r\n", 16) + recordstest::kPrompt;
  for (const std::string& remembered : {std::string("E,A,S,D,a\\x00b\\x1b"), std::string("E,A,S,D,a\0b\x1b", 12)}) {
    Texts seen;
    const auto parse = ParseWith(reply, remembered, seen);
    EXPECT_TRUE(parse.reachedLastRecord) << remembered;
    EXPECT_EQ(parse.considered, (Texts{"E,A,S,D,new"}));
  }
}

}  // namespace
