// Control bytes in records: written out as "\xNN" in the one text that is filtered,
// forwarded, compared and remembered; every other text stays byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text.h"
#include "records/control_bytes.h"
#include "records/reply_lines.h"
#include "tests/support/record_replies.h"

namespace {

using Texts = std::vector<std::string>;

TEST(RecordsControlBytes, EachByteAloneAndBetweenLetters) {
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    const bool escaped = (b < 0x20 && b != '\t') || b == 0x7f;
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02x", b);
    const std::string expected = escaped ? std::string(hex) : std::string(1, c);
    EXPECT_EQ(vorn::IsEscapedControlByte(static_cast<unsigned char>(b)), escaped) << b;
    EXPECT_EQ(vorn::WithControlBytesEscaped(std::string(1, c)), expected) << b;
    EXPECT_EQ(vorn::WithControlBytesEscaped(std::string{'a', c, 'b'}), "a" + expected + "b") << b;
  }
}

TEST(RecordsControlBytes, WholeTexts) {
  struct Case {
    std::string text;
    std::string expected;
  } cases[] = {
      {"", ""},
      {"E,Active,System,2026/12/15,Fan 3 failed,", "E,Active,System,2026/12/15,Fan 3 failed,"},
      {std::string("a\0b\0", 4), "a\\x00b\\x00"},
      {"one\rtwo", "one\\x0dtwo"},
      {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
      {"tab\there", "tab\there"},
      {"caf\xc3\xa9 \\x00", "caf\xc3\xa9 \\x00"},  // a backslash stays as it is
      {"\x7f\x1f\x01", "\\x7f\\x1f\\x01"},
  };
  for (const auto& c : cases) EXPECT_EQ(vorn::WithControlBytesEscaped(c.text), c.expected) << c.expected;
}

// A record's one text is the record made valid UTF-8 with its control bytes written
// out, however it is found: every byte value at every place of texts from 1 to 20
// bytes (so at each place of a group of eight bytes and in the bytes after the last
// group), among printable ASCII, and whole UTF-8 texts, valid or not.
TEST(RecordsControlBytes, RecordTextIsValidUtf8WithControlBytesWrittenOut) {
  const auto expected = [](const std::string& bytes) {
    return vorn::WithControlBytesEscaped(platform::ToValidUtf8(bytes));
  };
  for (std::size_t length = 1; length <= 20; ++length) {
    for (std::size_t place = 0; place < length; ++place) {
      for (int b = 0; b < 256; ++b) {
        std::string bytes(length, 'a');
        bytes[place] = static_cast<char>(b);
        ASSERT_EQ(vorn::RecordText(bytes), expected(bytes)) << "length " << length << ", byte " << b << " at " << place;
      }
    }
  }
  const std::string texts[] = {
      "",
      "E,Active,System,2026/12/15 10:00:00,00001,0x0001,Event message number 1 with some text,",
      "I,Active,\xe6\x9c\xac,caf\xc3\xa9 r\xc3\xa9sum\xc3\xa9 \xf0\x9f\x98\x80 \x7f,",
      "W,\xe3\x80\x80,\xff\xfe broken \xc3 \xed\xa0\x80 surrogate,",
      std::string("a longer record with a NUL\0 in its third group of eight", 55),
  };
  for (const auto& bytes : texts) EXPECT_EQ(vorn::RecordText(bytes), expected(bytes)) << bytes;
}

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
