#pragma once
// Commands given at the controller's prompt. vorn::CCommand removes the prompt from
// a command's output and keeps the lines that pass its white and black lists;
// vorn::CReadLogCommand ("readlog -a") parses the controller's event log, selects
// records and forwards them to the event log.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "records/reply_lines.h"
#include "ssh/client_exec.h"

namespace vorn {

using TextMap = std::map<std::string, std::string>;

class CCommand : public ssh::CClientExec {
 public:
  CCommand(const std::string& commandText, const std::vector<std::string>& whiteFilterTexts,
           const std::vector<std::string>& blackFilterTexts, const TextMap& options);
  // With lists compiled before, shared with the commands of other cycles.
  CCommand(const std::string& commandText, ssh::FilterLists filters, const TextMap& options);
  ~CCommand() override;

  // The exec run; when it returns 0 and was not abandoned, `output` is replaced by
  // ProcessOutput(output).
  int Execute(ssh::Socket socket, LIBSSH2_SESSION* session, std::int32_t maxWaits,
              const std::chrono::seconds* wait) override;

  // Virtual operations added to those of ssh::CCommand.
  virtual void SetPersistentData(const TextMap& data);
  virtual TextMap GetPersistentData();
  // The generic line filter; the prompt is removed as literal text at line starts.
  virtual std::string ProcessOutput(const std::string& rawOutput);

  // True when `text` passes the white list and matches no pattern of the black list.
  bool PassesFilters(const std::string& text);
  // Records the last run forwarded to the event log (only readlog forwards).
  virtual std::size_t ForwardedCount() const { return 0; }
  // True when the last run's records did not all reach the event log: it refused
  // one, and that record and every newer one wait for the next cycle.
  virtual bool ForwardingRefused() const { return false; }

  std::string prompt;
  // Called after each record that reached the event log (only readlog forwards):
  // forwarding that moves is progress. Empty: nothing is called.
  std::function<void()> onForwarded;
};

class CReadLogCommand : public CCommand {
 public:
  CReadLogCommand(const std::string& commandText, const std::vector<std::string>& whiteFilterTexts,
                  const std::vector<std::string>& blackFilterTexts, const TextMap& options, const std::string& prompt);
  CReadLogCommand(const std::string& commandText, ssh::FilterLists filters, const TextMap& options,
                  const std::string& prompt);
  ~CReadLogCommand() override;

  // The exec run. A complete output goes through ProcessOutput; an output that ended
  // before its end of file through ProcessCutOutput; an abandoned run through neither.
  int Execute(ssh::Socket socket, LIBSSH2_SESSION* session, std::int32_t maxWaits,
              const std::chrono::seconds* wait) override;

  std::size_t ForwardedCount() const override { return forwardedCount; }
  bool ForwardingRefused() const override { return forwardingRefused; }

  // Takes "lastrecord" when the map holds it.
  void SetPersistentData(const TextMap& data) override;
  // {"lastrecord": lastRecord}, also when it is empty.
  TextMap GetPersistentData() override;
  // The parse loop: title check, stop at lastRecord, selection, forwarding, and the
  // new lastRecord. Returns the accepted lines as read, each plus a line feed.
  std::string ProcessOutput(const std::string& rawOutput) override;

  // A reply that was cut short. Only its whole lines count. When they reach the line
  // of lastRecord, every newer record was read and is forwarded as usual; otherwise
  // records between the cut and lastRecord were never read, so nothing is forwarded
  // and lastRecord stays, for the next cycle to read them all again.
  std::string ProcessCutOutput(const std::string& rawOutput);

  // The record test: severity list, white list, black list.
  bool AcceptsRecord(const std::string& recordText);

  // The parse loop over `rawOutput`; a title mismatch is reported here.
  ReadLogParse Parse(std::string_view rawOutput);

  bool noTitleCheck = false;
  std::string expectedTitle;
  std::string lastRecord;
  std::size_t forwardedCount = 0;  // records the last run forwarded
  bool forwardingRefused = false;  // the event log refused a record of the last run
  std::vector<std::string> severities;
};

// The persistent-data key of the readlog command.
inline constexpr const char* kLastRecordKey = "lastrecord";

}  // namespace vorn
