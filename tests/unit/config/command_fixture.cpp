/*
 * Holds one log capture for the span of each test, opened after the folder's set-up and closed
 * before its teardown, and searches its text.
 */
#include "tests/unit/config/command_fixture.h"

void CommandFixture::SetUp() {
  FolderTest::SetUp();
  log_.emplace(testsupport::LogCapture::Settings{8192, 64 << 20, 1, 0});
}

void CommandFixture::TearDown() {
  log_.reset();
  FolderTest::TearDown();
}

std::string CommandFixture::LogText() { return log_->TextSoFar(); }

bool CommandFixture::Logged(const std::string& level, const std::string& text) {
  return LogText().find("[" + level + "] " + text) != std::string::npos;
}
