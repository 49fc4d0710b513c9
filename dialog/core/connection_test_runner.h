#pragma once
// Proves connection settings by letting tidewatch itself log in: the values go into
// a temporary ssh.yml (the server.yml layout, password encrypted) in the private
// test folder, "tidewatch -testconnection <ssh.yml>" runs as a child, and the test
// succeeds exactly when the child completed with exit code 0. The file is removed
// after every test.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "dialog/core/process_executor.h"

namespace brindle {

inline constexpr std::chrono::milliseconds kConnectionTestTimeout{30000};
inline constexpr std::int32_t kDefaultSshPort = 22;

struct TestAddress {
  std::string address;
  std::int32_t port = kDefaultSshPort;
};

// Splits at the first colon: the text before it is the address, the leading decimal
// number after it (leading blanks and a sign allowed) the port; no colon, no number
// or a port outside 1 to 65535 gives 22.
TestAddress SplitTestAddress(const std::string& text);

// Writes the settings with interval 60 through the server-settings manager.
bool WriteTestSettings(const std::string& address, std::int32_t port, const std::string& user,
                       const std::string& encryptedPassword, const std::filesystem::path& file);

// bin/tidewatch beside the running program.
std::filesystem::path ServiceProgramPath();

struct ConnectionTest {
  std::string addressText;  // "address" or "address:port"
  std::string user;
  std::filesystem::path program = ServiceProgramPath();
  std::chrono::milliseconds timeout = kConnectionTestTimeout;
};

// How the test ended, as tidewatch -testconnection itself put it: its status name
// ("success", "auth_failed", "connection_failed", ...) and message ("Authentication
// failed for user: x", "Connection failed to 127.0.0.1:2203"). A child that gave no
// such answer (not started, killed at the time-out, crashed) gets a status and a
// message that say so, so a failed test always names its cause.
struct ConnectionTestOutcome {
  bool passed = false;
  std::string status;
  std::string message;
};

// Never throws; every failure on the way is a failed test. The plain password is
// encrypted straight from the caller's text; no copy of it is made.
ConnectionTestOutcome RunConnectionTest(std::unique_ptr<process::IProcessExecutor> executor, const ConnectionTest& test,
                                        const std::string& password);

}  // namespace brindle
