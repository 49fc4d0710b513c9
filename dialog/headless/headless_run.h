#pragma once
// One request of brindle-headless from its text to its exit code: "show" reports
// server.yml, "apply" runs the dialog's OK sequence on the fields given, "trial" the
// default-controller trial and then the OK sequence on the address that answered.
// The environment is the installed one in the program and a test's own in tests.
#include <string>

#include "dialog/core/brindle_environment.h"
#include "dialog/headless/answer.h"

namespace brindle::headless {

// Wipes `input`. Returns the exit code, which the final line also holds.
int RunRequest(std::string& input, const BrindleEnvironment& environment, AnswerWriter& answer);

}  // namespace brindle::headless
