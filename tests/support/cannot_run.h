#pragma once
// A test whose preconditions are missing (not root, a tool or a namespace refused):
// skipped on a developer's machine, but a failure in CI (CI=true in the environment),
// where the test command must prove everything it claims instead of reporting green.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace testsupport {

inline bool InContinuousIntegration() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string_view(ci) == "true";
}

}  // namespace testsupport

// Ends the test: a skip, or a fatal failure under CI=true. Stream the reason into it
// as into GTEST_SKIP().
#define TW_CANNOT_RUN()                                                                                     \
  return GTEST_MESSAGE_(::testsupport::InContinuousIntegration()                                            \
                            ? "Cannot run, and under CI=true a skip would hide a failure"                   \
                            : "Skipped",                                                                    \
                        ::testsupport::InContinuousIntegration() ? ::testing::TestPartResult::kFatalFailure \
                                                                 : ::testing::TestPartResult::kSkip)
