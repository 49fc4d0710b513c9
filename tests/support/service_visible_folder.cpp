#include "tests/support/service_visible_folder.h"

#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <vector>

#include "tests/support/process.h"

namespace testsupport {

std::unique_ptr<ProgramFolder> ServiceVisibleProgramFolder(const std::string& program) {
  try {
    return std::make_unique<ProgramFolder>(program, "tw-installed", kServiceVisibleParent);
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("an installed program needs a folder that the service's sandbox does not "
                                         "hide, and none could be made below ") +
                             kServiceVisibleParent + ": " + e.what());
  }
}

int RunFromServiceVisibleCopy(const std::string& self, int argc, char** argv) {
  std::unique_ptr<ProgramFolder> folder;
  try {
    folder = ServiceVisibleProgramFolder(self);
  } catch (const std::exception& e) {
    std::cerr << self
              << " lies where the installed service could not see it, so a copy must run the tests: " << e.what()
              << '\n';
    return 1;
  }
  // The copy runs with the settings the original has beside the build folder: none.
  // Its tests only install and remove the unit, so no cycle writes metrics anywhere.
  std::error_code ignored;
  std::filesystem::remove(folder->Conf("metrics.yml"), ignored);
  std::vector<std::string> args{folder->Program()};
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  const auto result = RunProgram(args);
  std::cout << result.out << std::flush;
  std::cerr << result.err << std::flush;
  return result.exitCode == -1 ? 1 : result.exitCode;
}

}  // namespace testsupport
