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
#include "ssh/run_bounds.h"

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
  // The run's time on the clock and its way out, and its sign of life at every turn
  // of its loops (each wait of at most `wait`, each piece of the reply).
  RunBounds bounds;
  // The last run reached bounds.deadline: a failed run (`errorFlag`), whatever had
  // arrived is kept as a reply cut short (`outputComplete` false).
  bool timedOut = false;
  // The last run was given up because bounds.abandon said so: nothing of it is kept
  // (`output` empty) and the channel is freed without waiting for its close.
  bool abandoned = false;

 protected:
  // Waits until `socket` is ready in the directions the session is blocked on, or
  // `wait` has passed, or the deadline of `bounds` has come.
  static void WaitSocket(Socket socket, LIBSSH2_SESSION* session, std::chrono::seconds wait,
                         const RunBounds& bounds = {});
};

}  // namespace ssh
