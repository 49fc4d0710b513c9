#include <gtest/gtest.h>

#include "tests/support/process.h"

namespace {

const std::string kUsage =
    "Parameters:\n"
    " -install to install the Service/\n"
    " -uninstall to uninstall the Service/\n"
    " -password to host password set/\n"
    " -user to host login user set/\n"
    " -testconnection <config_file> to test SSH connection/\n";

const std::map<std::string, std::string> kConsole = {
    {"NOTIFY_SOCKET", testsupport::kUnset}, {"INVOCATION_ID", testsupport::kUnset}, {"LC_ALL", "C.UTF-8"}};

testsupport::ProcessResult RunTidewatch(std::vector<std::string> args, std::map<std::string, std::string> env = kConsole) {
  args.insert(args.begin(), TIDEWATCH_BINARY);
  return testsupport::RunProgram(args, {}, env);
}

}  // namespace

TEST(EntryPoint, WithoutSwitchPrintsUsageAndTheDispatcherFailure) {
  const std::string expected =
      kUsage + "Service failed to run w/err The service process could not connect to the service controller.(0x00000427)\n";
  for (const auto& args : std::vector<std::vector<std::string>>{{}, {"install"}, {"x", "-install"}}) {
    const auto result = RunTidewatch(args);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, expected);
  }
}

TEST(EntryPoint, IgnoredSwitchesPrintNothing) {
  for (const char* arg : {"-", "/", "--install", "-installx", "-nothing", "/help", "-install2"}) {
    const auto result = RunTidewatch({arg});
    EXPECT_EQ(result.exitCode, 0) << arg;
    EXPECT_EQ(result.out, "") << arg;
    EXPECT_EQ(result.err, "") << arg;
  }
}

TEST(EntryPoint, MissingLocaleFallsBackInsteadOfCrashing) {
  auto env = kConsole;
  env["LC_ALL"] = "xx_NOWHERE.UTF-8";
  const auto result = RunTidewatch({}, env);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out.substr(0, kUsage.size()), kUsage);
}

TEST(EntryPoint, JapaneseLocaleGivesTheJapaneseSystemText) {
  auto env = kConsole;
  env["LC_ALL"] = "ja_JP.UTF-8";
  const auto result = RunTidewatch({}, env);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_NE(result.out.find("Service failed to run w/err \xE3\x82\xB5\xE3\x83\xBC\xE3\x83\x93\xE3\x82\xB9"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("(0x00000427)\n"), std::string::npos);
}
