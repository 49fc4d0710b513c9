#pragma once
// The exec run of a command: open a "session" channel, send the exec request, read
// standard output, close, read the exit status and signal, free the channel. The
// prompt probe uses it directly; the controller commands derive from it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "ssh/command.h"

namespace ssh {

// The most standard output one command may return. A controller's whole event log is
// a few megabytes; the limit leaves ample room for that and keeps a reply that never
// ends from taking the service's memory.
inline constexpr std::size_t kMaxCommandOutput = std::size_t{64} * 1024 * 1024;

class CClientExec : public CCommand {
 public:
  explicit CClientExec(const std::string& commandText);
  CClientExec(const std::string& commandText, const std::vector<std::string>& whiteFilterTexts,
              const std::vector<std::string>& blackFilterTexts, const std::map<std::string, std::string>& options)
      : CCommand(commandText, whiteFilterTexts, blackFilterTexts, options) {}
  CClientExec(const std::string& commandText, FilterLists filters, const std::map<std::string, std::string>& options)
      : CCommand(commandText, std::move(filters), options) {}
  ~CClientExec() override;

  int Execute(Socket socket, LIBSSH2_SESSION* session, std::int32_t maxWaits,
              const std::chrono::seconds* wait) override;

  // The most output a run keeps. A reply that goes past it is a failed run: the read
  // stops there, `output` holds the first `outputLimit` bytes, `outputComplete` is
  // false and `errorFlag` and `outputTooLong` are set.
  std::size_t outputLimit = kMaxCommandOutput;
  bool outputTooLong = false;  // the last run's reply went past outputLimit
  // Called each time a piece of the reply arrives: a long reply that keeps coming is
  // progress, however long it takes in all. Empty: nothing is called.
  std::function<void()> onProgress;

 protected:
  // Waits until `socket` is ready in the directions the session is blocked on, or
  // `seconds` have passed.
  static void WaitSocket(Socket socket, LIBSSH2_SESSION* session, std::chrono::seconds wait);
};

}  // namespace ssh
