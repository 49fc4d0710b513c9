#pragma once
// Running -testconnection and checking the form of its one line of output.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "config/password_cipher.h"
#include "conntest/connection_check.h"
#include "tests/integration/conntest/command_test_support.h"

namespace commandtest {

// NOLINTNEXTLINE(bugprone-exception-escape): its implicit move is the JSON library's noexcept one
struct TestOutput {
  int exitCode = -1;
  std::string line;
  nlohmann::ordered_json json;
};

// Runs the test command; the output must be exactly one line holding one JSON object
// of valid UTF-8 with the keys latency_ms, message and status in this order.
inline TestOutput RunTestCommand(const testsupport::ProgramFolder& folder, const std::vector<std::string>& args) {
  std::vector<std::string> full{"-testconnection"};
  full.insert(full.end(), args.begin(), args.end());
  const auto result = RunCommand(folder, full);
  TestOutput output;
  output.exitCode = result.exitCode;
  output.line = result.out;
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(!result.out.empty() && result.out.find('\n') == result.out.size() - 1) << result.out;
  try {
    output.json = nlohmann::ordered_json::parse(result.out);  // rejects malformed UTF-8
  } catch (const std::exception& e) {
    ADD_FAILURE() << "not one valid JSON line: " << e.what() << ": " << result.out;
    return output;
  }
  std::vector<std::string> keys;
  for (const auto& item : output.json.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"latency_ms", "message", "status"})) << result.out;
  EXPECT_TRUE(output.json["latency_ms"].is_number_integer()) << result.out;
  EXPECT_EQ(output.json["status"].get<std::string>(), std::string(StatusName(output.exitCode))) << result.out;
  return output;
}

// ssh.yml as the dialog writes it: the protected password and an intervalSec of 60.
inline std::string TestFile(int port, const std::string& user, const std::string& plainPassword,
                            const std::string& server = "127.0.0.1") {
  PasswordCipher cipher("/nonexistent/secret.yml");
  std::string stored;
  EXPECT_TRUE(cipher.EncryptToText(plainPassword, stored));
  return "server: " + server + "\nport: " + std::to_string(port) + "\nuser: " + user + "\npassword: " + stored +
         "\nintervalSec: 60\n";
}

}  // namespace commandtest
