#pragma once
// The exec run of a command: open a "session" channel, send the exec request, read
// standard output, close, read the exit status and signal, free the channel. The
// prompt probe uses it directly; the controller commands derive from it.
#include <cstdint>
#include <string>

#include "ssh/command.h"

namespace ssh {

class CClientExec : public CCommand {
 public:
  explicit CClientExec(const std::string& commandText);
  CClientExec(const std::string& commandText, const std::vector<std::string>& whiteFilterTexts,
              const std::vector<std::string>& blackFilterTexts,
              const std::map<std::string, std::string>& options)
      : CCommand(commandText, whiteFilterTexts, blackFilterTexts, options) {}
  ~CClientExec() override;

  int Execute(Socket socket, LIBSSH2_SESSION* session, std::int32_t maxWaits,
              const std::chrono::seconds* wait) override;

 protected:
  // Waits until `socket` is ready in the directions the session is blocked on, or
  // `seconds` have passed.
  static void WaitSocket(Socket socket, LIBSSH2_SESSION* session, std::chrono::seconds wait);
};

}  // namespace ssh
