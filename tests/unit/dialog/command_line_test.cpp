// The InitializeData switch of brindle's command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialog/core/command_line.h"

TEST(CommandLine, InitializeDataSwitch) {
  // A match is one hyphen or slash and the exact name in any letter case. A second hyphen, a value
  // or a trailing blank spoils it; position and repetition do not matter.
  const struct {
    std::vector<std::string> parameters;
    bool initializeData;
  } kCases[] = {
      {{}, false},
      {{"-InitializeData"}, true},
      {{"/InitializeData"}, true},
      {{"-initializedata"}, true},
      {{"/INITIALIZEDATA"}, true},
      {{"-iNiTiAlIzEdAtA"}, true},
      {{"InitializeData"}, false},
      {{"--InitializeData"}, false},
      {{"-InitializeData=1"}, false},
      {{"-InitializeData "}, false},
      {{"-Initialize"}, false},
      {{"-"}, false},
      {{""}, false},
      {{"other", "/InitializeData", "more"}, true},
      {{"-InitializeData", "-InitializeData"}, true},
      {{"-x", "file.yml"}, false},
  };
  for (const auto& entry : kCases) {
    std::string shown;
    // The brackets make an empty parameter or a trailing blank visible in the failure message.
    for (const auto& parameter : entry.parameters) shown += "[" + parameter + "]";
    EXPECT_EQ(brindle::HasInitializeDataSwitch(entry.parameters), entry.initializeData) << shown;
  }
}
