// Started by RefusedReport.UnreachableJournal inside a mount namespace whose journal
// folder is covered by an empty tmpfs: runs one readlog cycle over the reply that the
// test passes and prints what the parent checks, one "name value" line each:
//   journal-open 0|1
//   lastrecord <the remembered record after the cycle>
//   write-failure-logged 0|1
// A program of its own rather than a test case, so that it is never run (and never
// reported as skipped) outside that namespace.
#include <iostream>
#include <string>

#include "messages/messages.h"
#include "records/vorn_command.h"
#include "tests/support/log_capture.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: unreachable_journal_cycle <last record> <reply>\n";
    return 2;
  }
  testsupport::LogCapture log;
  std::cout << "journal-open " << platform::EventSource(kEventSourceName).IsOpen() << "\n";
  vorn::CReadLogCommand command("readlog -a", {}, {}, {{"severity", "E,W,I"}}, "system> ");
  command.SetPersistentData({{"lastrecord", argv[1]}});
  command.ProcessOutput(argv[2]);
  std::cout << "lastrecord " << command.GetPersistentData().at("lastrecord") << "\n";
  std::cout << "write-failure-logged " << (log.Text().find("[error] Event log write failed") != std::string::npos)
            << "\n";
  return 0;
}
