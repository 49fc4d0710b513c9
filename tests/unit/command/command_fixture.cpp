#include "command_fixture.h"

#include "config/logger.h"

void CommandFixture::SetUp() {
  FolderTest::SetUp();
  StartLog();
}

void CommandFixture::StartLog() const { logger::StartLogger((dir / "diag").string(), 8192, 64 << 20, 1, 0); }

void CommandFixture::TearDown() {
  logger::ShutdownLogger();
  FolderTest::TearDown();
}

std::string CommandFixture::LogText() const {
  // A flush of the asynchronous logger is only queued; shutting it down waits for
  // the writer. The new logger appends to the same file.
  logger::ShutdownLogger();
  const std::string text = testsupport::ReadFile(dir / "diag.txt");
  StartLog();
  return text;
}

bool CommandFixture::Logged(const std::string& level, const std::string& text) const {
  return LogText().find("[" + level + "] " + text) != std::string::npos;
}
