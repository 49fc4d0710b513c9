#pragma once
// A settings manager that keeps every text it reports, for tests that check them;
// the texts still go the manager's own way too.
#include <string>
#include <vector>

namespace testsupport {

template <typename Manager>
class RecordingManager : public Manager {
 public:
  std::vector<std::string> reported;

 protected:
  void ReportError(const std::string& text) override {
    reported.push_back(text);
    Manager::ReportError(text);
  }
};

}  // namespace testsupport
