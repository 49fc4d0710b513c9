#pragma once
// A private folder per test and a manager that records what it reports.
#include <filesystem>

#include "config/server_settings.h"
#include "tests/support/files.h"
#include "tests/support/folder_test.h"
#include "tests/support/recording_manager.h"

namespace servertest {

namespace fs = std::filesystem;

using RecordingManager = testsupport::RecordingManager<conf::Server::CManager>;

class Folder : public testsupport::FolderTest {
 protected:
  Folder() : FolderTest("tw-server") {}
};

}  // namespace servertest
