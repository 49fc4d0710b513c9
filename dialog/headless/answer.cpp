/*
 * Writes the program's answer as JSON, one object per line. Step reports progress, Final gives the
 * outcome, and Settings gives the address and user; all three build an ordered object and pass it
 * to WriteLine.
 */
#include "dialog/headless/answer.h"

#include <nlohmann/json.hpp>

namespace brindle::headless {
namespace {

using Json = nlohmann::ordered_json;

// Indent -1 keeps the object on one line, and line breaks inside a text are escaped, so a reader
// can split at newlines. The flush hands over each line at once.
void WriteLine(std::ostream& out, const Json& line) {
  // A text that is not UTF-8 (a file name from the system) becomes U+FFFD instead of
  // ending the answer; texts stay readable UTF-8 rather than \u escapes.
  out << line.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n' << std::flush;
}

}  // namespace

void AnswerWriter::Step(SequenceStep step, std::string_view status, const std::optional<std::string>& message,
                        const std::optional<std::string>& address) {
  Json line;
  line["step"] = StepName(step);
  line["status"] = status;
  // An absent address or message leaves its key out instead of writing null.
  if (address) line["address"] = *address;
  if (message) line["message"] = *message;
  WriteLine(out_, line);
}

int AnswerWriter::Final(int exitCode, SequenceStep failedStep, const std::string& message,
                        const std::optional<ConnectionTestOutcome>& cause) {
  Json line;
  if (exitCode == kExitSuccess) {
    line["result"] = "success";
  } else if (exitCode == kExitUnchanged) {
    line["result"] = "unchanged";
  } else {
    // Covers every other exit code; only here does failedStep matter.
    line["result"] = "failed";
    line["failed_step"] = StepName(failedStep);
  }
  line["message"] = message;
  line["exit_code"] = exitCode;
  if (cause) line["connection_test"] = Json{{"status", cause->status}, {"message", cause->message}};
  WriteLine(out_, line);
  return exitCode;
}

void AnswerWriter::Settings(const std::string& address, const std::string& user, bool configured) {
  Json line;
  line["address"] = address;
  line["user"] = user;
  line["configured"] = configured;
  WriteLine(out_, line);
}

}  // namespace brindle::headless
