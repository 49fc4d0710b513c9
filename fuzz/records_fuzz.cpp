// libFuzzer target for the controller-reply handling: the field reader, the
// severity option, the readlog parse loop with the prompt pattern and filters, the
// generic line filter, and forwarding with reports that fail part-way.
//
// Input: one mode byte, then the reply. Mode bits: 0 no title check; 1 the first
// line is the expected title (else the default header); 2 the last line is the
// remembered record; 3-4 which prompt; 5-7 which report fails (0: none).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/control_bytes.h"
#include "records/csv_line_reader.h"
#include "records/forwarding.h"
#include "records/prompt_pattern.h"
#include "records/reply_lines.h"
#include "records/vorn_command.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

const vorn::PromptPattern& Prompt(int which) {
  static const vorn::PromptPattern prompts[] = {vorn::PromptPattern("system> "), vorn::PromptPattern(""),
                                                vorn::PromptPattern("sys.em> "), vorn::PromptPattern("[a-z]*(> |# )")};
  return prompts[which & 3];
}

// The white and black lists as a configured command holds them.
vorn::CCommand& FilterCommand() {
  static vorn::CCommand command("readlog -a", {"Fan|Power", "(x+x+)+y", "^E,.*$"}, {"ignore\\d+"}, {});
  return command;
}

std::string_view FirstLine(std::string_view text) { return text.substr(0, text.find('\n')); }
std::string_view LastLine(std::string_view text) {
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  const std::size_t at = text.rfind('\n');
  return at == std::string_view::npos ? text : text.substr(at + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const unsigned mode = data[0];
  const std::string_view reply(reinterpret_cast<const char*>(data) + 1, size - 1);

  // The field reader over the whole input.
  {
    vorn::CsvLineReader reader(reply);
    while (reader.ReadLine()) {
      while (!reader.LineUsedUp()) reader.NextField();
      Check(reader.NextField().empty());
    }
  }

  // The severity option from the first line.
  const auto severities = vorn::ParseSeverityOption(std::string(FirstLine(reply)));

  // The parse loop.
  const std::string title(mode & 2 ? FirstLine(reply) : vorn::kDefaultTitle);
  std::string lastRecord(mode & 4 ? vorn::CutIndexField(LastLine(reply)) : std::string_view());
  if (!lastRecord.empty() && lastRecord.back() == '\r') lastRecord.pop_back();
  const vorn::PromptPattern& prompt = Prompt(static_cast<int>(mode >> 3));
  const auto promptLength = [&prompt](std::string_view line) { return prompt.MatchLength(line); };
  const auto passes = [](const std::string& text) { return FilterCommand().PassesFilters(text); };

  vorn::ReadLogParseSettings settings;
  settings.noTitleCheck = mode & 1;
  settings.expectedTitle = title;
  settings.lastRecord = lastRecord;
  settings.promptLength = promptLength;
  settings.accept = [&](const std::string& text) { return vorn::SeverityAccepted(severities, text) || passes(text); };
  const vorn::ReadLogParse parse = vorn::ParseReadLogReply(reply, settings);

  Check(parse.considered.empty() || parse.newest == parse.considered.front() || parse.considered.front().empty());
  for (std::size_t i = 0; i < parse.accepted.size(); ++i) {
    Check(parse.accepted[i] < parse.considered.size());
    Check(i == 0 || parse.accepted[i] > parse.accepted[i - 1]);
  }
  // Every record text is printable apart from tabs, and the remembered record is
  // compared as the same kind of text.
  for (const auto& text : parse.considered) {
    Check(lastRecord.empty() || text != platform::WithControlBytesEscaped(lastRecord));
    for (const char c : text) Check(!platform::IsEscapedControlByte(static_cast<unsigned char>(c)));
  }
  if (parse.titleMismatch) Check(parse.considered.empty() && parse.result.empty());

  // Forwarding with a report that fails part-way.
  const unsigned failing = mode >> 5;
  unsigned reports = 0;
  const auto outcome = vorn::ForwardRecords(
      parse, lastRecord, [&](platform::EventType, std::uint32_t, const std::string&) { return ++reports != failing; });
  if (outcome.complete) {
    Check(outcome.lastRecord == (parse.newest.empty() ? lastRecord : parse.newest));
  } else {
    bool known = outcome.lastRecord == lastRecord;
    for (const auto& text : parse.considered) known = known || outcome.lastRecord == text;
    Check(known);
  }
  for (const auto& text : parse.considered) (void)vorn::RecordEventText(text);

  // The generic line filter.
  (void)vorn::FilterReplyLines(reply, promptLength, passes);
  return 0;
}
