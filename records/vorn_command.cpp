/*
 * Runs commands at the controller and turns their raw output into the lines the caller sees.
 * Execute first lets ssh::CClientExec do the run, and only one that returned 0 and was not
 * abandoned is processed. The generic command filters lines; the readlog command parses records,
 * forwards the accepted ones and moves lastRecord on. To resume across cycles, lastRecord goes in
 * through SetPersistentData before Execute and comes out through GetPersistentData after it.
 */
#include "records/vorn_command.h"

#include <fmt/format.h>

#include <optional>
#include <utility>

#include "log/logger.h"
#include "messages/message_table.h"
#include "messages/messages.h"
#include "messages/report_and_log.h"
#include "messages/string_ids.h"
#include "platform/text.h"
#include "records/forwarding.h"
#include "records/prompt_pattern.h"
#include "records/reply_lines.h"

namespace vorn {
namespace {

// String table: "Title did not match(%1!s!)".

std::optional<std::string> FindOption(const TextMap& options, const char* key) {
  const auto it = options.find(key);
  if (it == options.end()) return std::nullopt;
  return it->second;
}

}  // namespace

// --- vorn::CCommand ---------------------------------------------------------

CCommand::CCommand(const std::string& commandText, const std::vector<std::string>& whiteFilterTexts,
                   const std::vector<std::string>& blackFilterTexts, const TextMap& options)
    : ssh::CClientExec(commandText, whiteFilterTexts, blackFilterTexts, options) {}

CCommand::CCommand(const std::string& commandText, ssh::FilterLists filters, const TextMap& options)
    : ssh::CClientExec(commandText, std::move(filters), options) {}

CCommand::~CCommand() = default;

int CCommand::Execute(ssh::Socket socket, LIBSSH2_SESSION* session, std::int32_t maxWaits,
                      const std::chrono::seconds* wait) {
  const int result = ssh::CClientExec::Execute(socket, session, maxWaits, wait);
  if (result != 0 || abandoned) return result;
  output = ProcessOutput(output);
  return 0;
}

// A generic command carries nothing from one cycle to the next.
void CCommand::SetPersistentData(const TextMap&) {}

TextMap CCommand::GetPersistentData() { return {}; }

std::string CCommand::ProcessOutput(const std::string& rawOutput) {
  // Built anew for each output, so a prompt changed between runs takes effect.
  const PromptPattern promptPattern(prompt);
  return FilterReplyLines(
      rawOutput, [&promptPattern](std::string_view line) { return promptPattern.MatchLength(line); },
      [this](const std::string& line) { return PassesFilters(line); });
}

bool CCommand::PassesFilters(const std::string& text) { return PassesWhiteFilters(text) && !MatchesBlackFilter(text); }

// --- vorn::CReadLogCommand --------------------------------------------------

CReadLogCommand::CReadLogCommand(const std::string& commandText, const std::vector<std::string>& whiteFilterTexts,
                                 const std::vector<std::string>& blackFilterTexts, const TextMap& options,
                                 const std::string& promptText)
    : CReadLogCommand(commandText, ssh::CompileFilterLists(whiteFilterTexts, blackFilterTexts), options, promptText) {}

CReadLogCommand::CReadLogCommand(const std::string& commandText, ssh::FilterLists filters, const TextMap& options,
                                 const std::string& promptText)
    : CCommand(commandText, std::move(filters), options) {
  // The base constructor takes no prompt, so it is set here, before a run needs it.
  prompt = promptText;
  const auto noCheck = FindOption(optionMap, "IsNoCheckTitle");
  // Letter case does not matter; a value other than "true", or no option, leaves the check on.
  noTitleCheck = noCheck && platform::EqualsIgnoreCase(*noCheck, "true");
  if (!noTitleCheck) expectedTitle = FindOption(optionMap, "title").value_or(std::string(kDefaultTitle));
  // Without this option the list is empty and no record is accepted, yet lastRecord can still move
  // on to the newest one.
  severities = ParseSeverityOption(FindOption(optionMap, "severity"));
}

CReadLogCommand::~CReadLogCommand() = default;

void CReadLogCommand::SetPersistentData(const TextMap& data) {
  const auto it = data.find(kLastRecordKey);
  // A map without the key leaves the present lastRecord.
  if (it != data.end()) lastRecord = it->second;
}

TextMap CReadLogCommand::GetPersistentData() { return {{kLastRecordKey, lastRecord}}; }

bool CReadLogCommand::AcceptsRecord(const std::string& recordText) {
  // Severity comes first, so the white and black lists are not run over records it rejects.
  return SeverityAccepted(severities, recordText) && PassesFilters(recordText);
}

int CReadLogCommand::Execute(ssh::Socket socket, LIBSSH2_SESSION* session, std::int32_t maxWaits,
                             const std::chrono::seconds* wait) {
  // The run itself without CCommand's generic line filter: a readlog reply goes through
  // the record parser instead.
  // NOLINTNEXTLINE(bugprone-parent-virtual-call)
  const int result = ssh::CClientExec::Execute(socket, session, maxWaits, wait);
  // An abandoned run forwards nothing and keeps lastRecord: the next run reads the
  // same records again, so none is lost or repeated.
  if (result != 0 || abandoned) return result;
  output = outputComplete ? ProcessOutput(output) : ProcessCutOutput(output);
  return 0;
}

std::string CReadLogCommand::ProcessOutput(const std::string& rawOutput) {
  // Reset before the parse, so a title mismatch does not leave the last run's figures.
  forwardedCount = 0;
  forwardingRefused = false;
  ReadLogParse parse = Parse(rawOutput);
  // lastRecord stays, so the next run starts from the same point.
  if (parse.titleMismatch) return {};
  // The empty reporter makes ForwardRecords open the event log itself.
  const ForwardOutcome outcome = ForwardRecords(parse, lastRecord, {}, onForwarded);
  lastRecord = outcome.lastRecord;
  forwardedCount = outcome.forwarded;
  forwardingRefused = !outcome.complete;
  // A member of a local is not moved by a plain return, hence std::move.
  return std::move(parse.result);
}

std::string CReadLogCommand::ProcessCutOutput(const std::string& rawOutput) {
  forwardedCount = 0;
  forwardingRefused = false;
  ReadLogParse parse = Parse(CompleteLines(rawOutput));
  // reachedLastRecord is also false when lastRecord is empty, so a cut reply forwards nothing
  // while no record is remembered.
  if (parse.titleMismatch || !parse.reachedLastRecord) return {};
  const ForwardOutcome outcome = ForwardRecords(parse, lastRecord, {}, onForwarded);
  lastRecord = outcome.lastRecord;
  forwardedCount = outcome.forwarded;
  forwardingRefused = !outcome.complete;
  return std::move(parse.result);
}

ReadLogParse CReadLogCommand::Parse(std::string_view rawOutput) {
  const PromptPattern promptPattern(prompt);
  ReadLogParseSettings settings;
  settings.noTitleCheck = noTitleCheck;
  // The settings hold views of members and a reference to promptPattern, so they must not outlive
  // this call.
  settings.expectedTitle = expectedTitle;
  settings.lastRecord = lastRecord;
  settings.promptLength = [&promptPattern](std::string_view line) { return promptPattern.MatchLength(line); };
  settings.accept = [this](const std::string& recordText) { return AcceptsRecord(recordText); };
  settings.onEmptyLine = [this] { logger::LogWarn(fmt::format("command:{} - empty result", commandText)); };

  ReadLogParse parse = ParseReadLogReply(rawOutput, settings);
  // Reported once here, so both callers only have to return.
  if (parse.titleMismatch) {
    const std::string reason = LoadResourceMessageA(resources::kStrTitleMismatch, parse.mismatchedLine);
    ReportAndLogError(resources::kMsgCommandError, {commandText, reason});
  }
  return parse;
}

}  // namespace vorn
