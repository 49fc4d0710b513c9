// brindle-headless: the configuration dialog's sequence without a display. Reads one
// JSON request on standard input and answers with one JSON line per step and a final
// line; the exit code says how it ended (see answer.h and the manual page).
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>

#include "dialog/core/brindle_environment.h"
#include "dialog/core/root_check.h"
#include "dialog/core/trial_folder.h"
#include "dialog/headless/answer.h"
#include "dialog/headless/headless_run.h"
#include "dialog/headless/refusal.h"
#include "dialog/headless/request.h"
#include "log/logger.h"
#include "platform/private_folders.h"
#include "platform/signals.h"

namespace {

constexpr const char* kUsage =
    "usage: brindle-headless < request.json\n"
    "\n"
    "Reads one JSON request on standard input (at most 64 KiB) and answers with one\n"
    "JSON line per step on standard output:\n"
    "  {\"action\":\"show\"}\n"
    "  {\"action\":\"apply\",\"address\":\"A.B.C.D[:port]\",\"user\":\"..\",\"password\":\"..\",\n"
    "   \"confirm\":\"..\",\"restart\":true}\n"
    "  {\"action\":\"trial\",\"restart\":true}\n"
    "Exit codes: 0 success, 1 bad request, 2 a field check failed, 3 connection test\n"
    "failed, 4 unchanged, 5 service or saving failed, 6 refused. Runs as root.\n"
    "See brindle-headless(8).\n";

int Refuse(brindle::headless::AnswerWriter& answer, const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  return answer.Final(brindle::headless::kExitRefused, brindle::SequenceStep::Request, text);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace brindle::headless;
  // The connection test judges by how its child ended, which only a wait can tell.
  platform::DefaultChildSignal();
  // A reader that goes away (a console page closed, `| head`) must not end the
  // sequence between stopping the service and starting it: the writes fail instead.
  platform::IgnoreBrokenPipe();
  // The shared settings code logs through the process-wide logger; standard output is
  // the answer's alone.
  logger::ShutdownLogger();
  AnswerWriter answer(std::cout);
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    std::fputs(kUsage, stdout);
    return kExitSuccess;
  }
  if (argc > 1) {
    std::fputs(kUsage, stderr);
    const std::string text = "brindle-headless takes no arguments: the request comes on standard input";
    answer.Step(brindle::SequenceStep::Request, "failed", text);
    return answer.Final(kExitBadRequest, brindle::SequenceStep::Request, text);
  }
  if (!brindle::HasNeededRights()) return Refuse(answer, MissingRightsText());
  if (platform::RunsAsRoot()) {
    // Whatever the caller's environment chose must not reach root.
    brindle::RestrictRootEnvironment();
    if (const auto changeable = brindle::ProgramPathOthersMayChange(); !changeable.empty())
      return Refuse(answer, ChangeableProgramText(changeable));
  }
  // A run that was killed left its test folder (with the encrypted password).
  brindle::TrialFolder::RemoveStale();
  try {
    std::string input = ReadInput(std::cin);
    return RunRequest(input, brindle::InstalledEnvironment(false), answer);
  } catch (const std::exception& exception) {
    std::fprintf(stderr, "brindle-headless: %s\n", exception.what());
  } catch (...) {
    std::fprintf(stderr, "brindle-headless: unexpected error\n");
  }
  return answer.Final(kExitService, brindle::SequenceStep::Request, "brindle-headless ended by an unexpected error");
}
