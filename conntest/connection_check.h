#pragma once
// The one-shot connection test: `tidewatch -testconnection <config_file>` loads a
// settings file in the layout of server.yml, connects and logs in to the controller
// once, prints the outcome as one line of JSON on standard output and returns the
// status code, which becomes the exit code.
#include <chrono>
#include <cstdint>
#include <string>

// Outcomes; the numbers are the exit codes of the command.
enum ConnectionTestStatus : std::int32_t {
  kTestSuccess = 0,
  kTestConnectionFailed = 1,
  kTestAuthFailed = 2,
  kTestTimeout = 3,  // part of the status vocabulary; the test itself never gives it
  kTestConfigError = 4,
  kTestGeneralError = 5,
};

struct ConnectionTestResult {
  std::int32_t statusCode = kTestGeneralError;
  std::string messageText;
  std::chrono::milliseconds latency{0};
};

// The JSON name of a status code; any unknown code is "general_error".
const char* StatusName(std::int32_t statusCode);

// The result as one compact JSON object with the keys "latency_ms", "message" and
// "status" in this order. Always valid UTF-8: every byte of the message that is not
// part of a well-formed UTF-8 sequence becomes U+FFFD.
std::string BuildResultJson(const ConnectionTestResult& result);

// Runs the test on the settings file named by argv[2] (argv[1] is the switch).
// Returns the status code.
int TestConnection(int argc, char** argv);
