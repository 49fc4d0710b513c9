/*
 * Feeds literal texts to the line reader, which works in two steps: ReadLine moves to the next
 * line, then NextField hands out its fields one at a time. Asking for more fields than a line has
 * gives empty strings and does not run on into the next line.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/csv_line_reader.h"

namespace {

// An empty vector means that no line could be read; a field past the end shows up as "" instead.
std::vector<std::string> FieldsOfFirstLine(const std::string& text, int count) {
  vorn::CsvLineReader reader(text);
  std::vector<std::string> fields;
  if (!reader.ReadLine()) return fields;
  for (int i = 0; i < count; ++i) fields.push_back(reader.NextField());
  return fields;
}

using Fields = std::vector<std::string>;

TEST(RecordsCsvLineReader, SplitsFieldsOfOneLine) {
  // "##" stands for a comma and is taken from the left, so "###" gives ",#". Quotes have no
  // meaning, and a carriage return ends a field just as a comma does.
  struct Case {
    const char* text;
    int calls;
    Fields expected;
  } cases[] = {
      {"E,W", 3, {"E", "W", ""}},
      {"a,b,", 4, {"a", "b", "", ""}},
      {",", 3, {"", "", ""}},
      {"E##W,I", 2, {"E,W", "I"}},
      {"###", 2, {",#", ""}},
      {"####,x", 2, {",,", "x"}},
      {"\"a,b\",c", 3, {"\"a", "b\"", "c"}},
      {"a\rb,c", 3, {"a", "b", "c"}},
      {"a,b\nc,d", 3, {"a", "b", ""}},
      {"only", 2, {"only", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(FieldsOfFirstLine(c.text, c.calls), c.expected) << c.text;
}

TEST(RecordsCsvLineReader, NulBytesStayInsideAField) {
  const std::string text("n\0l,x", 5);
  EXPECT_EQ(FieldsOfFirstLine(text, 2), (Fields{std::string("n\0l", 3), "x"}));
}

TEST(RecordsCsvLineReader, ReadLineStopsAtEmptyLineOrEnd) {
  vorn::CsvLineReader reader("a,b\nc\n\nd");
  ASSERT_TRUE(reader.ReadLine());
  EXPECT_EQ(reader.NextField(), "a");
  // Moves on although "b" was never taken: the unread rest of a line is dropped.
  ASSERT_TRUE(reader.ReadLine());
  EXPECT_EQ(reader.NextField(), "c");
  EXPECT_TRUE(reader.LineUsedUp());
  EXPECT_FALSE(reader.ReadLine());  // the empty line
  EXPECT_EQ(reader.NextField(), "");
  // The empty line was consumed by the failed call, so reading can go on behind it.
  ASSERT_TRUE(reader.ReadLine());
  EXPECT_EQ(reader.NextField(), "d");
  EXPECT_FALSE(reader.ReadLine());

  vorn::CsvLineReader empty("");
  EXPECT_FALSE(empty.ReadLine());
  EXPECT_EQ(empty.NextField(), "");
}

TEST(RecordsCsvLineReader, LongLineIsReadWhole) {
  const std::string big(1 << 20, 'x');
  const std::string text = "E," + big + "\r\n";
  vorn::CsvLineReader reader(text);
  ASSERT_TRUE(reader.ReadLine());
  EXPECT_EQ(reader.NextField(), "E");
  EXPECT_EQ(reader.NextField(), big);
  EXPECT_FALSE(reader.LineUsedUp());  // the carriage return ended the field
  EXPECT_EQ(reader.NextField(), "");
  EXPECT_TRUE(reader.LineUsedUp());
}

}  // namespace
