#pragma once
// A temporary folder, English texts, and a real diagnostic log at trace level whose
// text the tests read back.
#include <optional>
#include <string>

#include "tests/support/files.h"
#include "tests/support/folder_test.h"
#include "tests/support/log_capture.h"

class CommandFixture : public testsupport::FolderTest {
 protected:
  CommandFixture() : FolderTest("tw-command") {}

  void SetUp() override;
  void TearDown() override;

  // Everything logged so far.
  std::string LogText();
  // Whether the log holds `text` at the level ("error", "warning", "info").
  bool Logged(const std::string& level, const std::string& text);

 private:
  std::optional<testsupport::LogCapture> log_;
};
