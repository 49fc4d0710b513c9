// The filter operations of the command classes: white and black lists of ECMAScript
// patterns searched anywhere in a text cut at its first NUL.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "ssh/client_exec.h"

namespace {

using Texts = std::vector<std::string>;

struct FilterCase {
  const char* name;
  Texts white;
  Texts black;
  std::string text;
  bool passesWhite;
  bool matchesBlack;
};

// GoogleTest finds this overload by argument lookup and prints the case's name in place of a dump
// of the struct's bytes.
void PrintTo(const FilterCase& c, std::ostream* out) { *out << c.name; }

class SshFilterTable : public testing::TestWithParam<FilterCase> {};

// Each verdict is asked for twice, once with the text as an argument and once through the
// command's output member, and both ways must agree.
TEST_P(SshFilterTable, WhiteAndBlackLists) {
  const FilterCase& c = GetParam();
  ssh::CClientExec command("readlog -a", c.white, c.black, {});
  EXPECT_EQ(command.PassesWhiteFilters(c.text), c.passesWhite);
  EXPECT_EQ(command.MatchesBlackFilter(c.text), c.matchesBlack);
  command.output = c.text;
  EXPECT_EQ(command.OutputPassesWhiteFilters(), c.passesWhite);
  EXPECT_EQ(command.OutputMatchesBlackFilter(), c.matchesBlack);
}

// One hit anywhere in a list is enough, as "supply" shows after "^X" has missed. An empty white
// list passes every text, while an empty black list matches none. TextCutAtNul gives the length 12
// explicitly (5 + 1 + 6 bytes), since a string built from the bare literal would already end at
// the NUL and the case would test nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, SshFilterTable,
    testing::Values(FilterCase{"EmptyLists", {}, {}, "E,Warning,anything", true, false},
                    FilterCase{"FoundAnywhere", {"Fan"}, {"Power"}, "1,E,Fan 3 failed", true, false},
                    FilterCase{"NotFound", {"Fan"}, {"Power"}, "1,E,Power supply lost", false, true},
                    FilterCase{"SecondPatternHits", {"^X", "supply"}, {"^X", "lost$"}, "Power supply lost", true, true},
                    FilterCase{"CaseSensitive", {"fan"}, {"FAN"}, "Fan 3", false, false},
                    FilterCase{"AnchorsOnWholeText", {"^1,E"}, {"failed$"}, "1,E,Fan failed", true, true},
                    FilterCase{"DotDoesNotCrossLineBreak", {"Fan.failed"}, {}, "Fan\nfailed", false, false},
                    FilterCase{"TextCutAtNul", {"hidden"}, {"hidden"}, std::string("shown\0hidden", 12), false, false},
                    FilterCase{"EcmaClasses", {"\\d{3}"}, {"\\bSEL\\b"}, "id 123 SEL entry", true, true},
                    FilterCase{"EmptyPatternFoundEverywhere", {""}, {""}, "x", true, true}),
    [](const testing::TestParamInfo<FilterCase>& info) { return std::string(info.param.name); });

TEST(SshFilter, InvalidPatternFailsConstruction) {
  EXPECT_THROW(ssh::CClientExec("x", {"("}, {}, {}), std::invalid_argument);
  // The valid "ok" stands before the reversed range, so checking just the first pattern of a list
  // would not be enough.
  EXPECT_THROW(ssh::CClientExec("x", {}, {"ok", "[z-a]"}, {}), std::invalid_argument);
}

TEST(SshFilter, ConstructorKeepsTextAndOptions) {
  ssh::CClientExec command("readlog -a", {"a"}, {"b", "c"}, {{"severity", "E,W"}});
  EXPECT_EQ(command.GetCommand(), "readlog -a");
  EXPECT_EQ(command.whiteFilters->Size(), 1u);
  EXPECT_EQ(command.blackFilters->Size(), 2u);
  EXPECT_EQ(command.optionMap.at("severity"), "E,W");
  // Construction opens no channel; the pointer starts out null.
  EXPECT_EQ(command.channel, nullptr);
  EXPECT_EQ(command.errorFlag, 0);
  EXPECT_TRUE(command.GetOutput().empty());
  EXPECT_TRUE(command.GetErrorText().empty());
  ssh::CClientExec plain("exit");
  EXPECT_TRUE(plain.whiteFilters->Empty());
  EXPECT_TRUE(plain.optionMap.empty());
}

// Lists compiled once serve the commands of every cycle: the same set, the same
// verdicts as lists compiled by each command.
TEST(SshFilter, CompiledListsAreShared) {
  conf::CPatternSetCache cache;
  const Texts white = {"Fan \\d+ failed", "^E,"};
  const Texts black = {"ignore"};
  for (int cycle = 0; cycle < 3; ++cycle) {
    ssh::CClientExec shared("readlog -a", {cache.Get(white), cache.Get(black)}, {});
    ssh::CClientExec own("readlog -a", white, black, {});
    // Compares addresses, not contents: an equal list must yield the very same compiled object in
    // every cycle.
    EXPECT_EQ(shared.whiteFilters.get(), cache.Get(white).get());
    // In order, the texts hit the first white pattern, the second, a white and the black one, then
    // nothing, because "Fan failed" lacks the digits, and last comes the empty text.
    for (const std::string text : {"W,Fan 3 failed", "E,anything", "E,ignore", "W,Fan failed", ""}) {
      EXPECT_EQ(shared.PassesWhiteFilters(text), own.PassesWhiteFilters(text)) << text;
      EXPECT_EQ(shared.MatchesBlackFilter(text), own.MatchesBlackFilter(text)) << text;
    }
  }
  // Two distinct lists over three cycles leave two entries. The count is taken before the invalid
  // pattern below reaches the cache.
  EXPECT_EQ(cache.Size(), 2u);
  // The macro covers the whole expression, so a throw from Get counts as much as one from the
  // constructor.
  EXPECT_THROW(ssh::CClientExec("x", {cache.Get({"("}), nullptr}, {}), std::invalid_argument);
}

// The output operations go through the virtual table: an override of the text
// operations changes them too.
class Inverted : public ssh::CClientExec {
 public:
  Inverted() : ssh::CClientExec("x") {}
  bool PassesWhiteFilters(const std::string& text) override { return text == "only this"; }
  bool MatchesBlackFilter(const std::string& text) override { return text == "only this"; }
};

// The command has no filters, so the inherited operations would pass every text and match none.
// The false white verdict on "something else" and the true black verdict on "only this" can
// therefore come from nowhere but the overrides.
TEST(SshFilter, OutputOperationsUseOverrides) {
  Inverted command;
  command.output = "only this";
  EXPECT_TRUE(command.OutputPassesWhiteFilters());
  EXPECT_TRUE(command.OutputMatchesBlackFilter());
  command.output = "something else";
  EXPECT_FALSE(command.OutputPassesWhiteFilters());
  EXPECT_FALSE(command.OutputMatchesBlackFilter());
}

TEST(SshFilter, ReleaseChannelWithoutChannelIsHarmless) {
  ssh::CClientExec command("exit");
  command.ReleaseChannel();
  // The second call shows that releasing may be repeated.
  command.ReleaseChannel();
  EXPECT_EQ(command.channel, nullptr);
}

}  // namespace
