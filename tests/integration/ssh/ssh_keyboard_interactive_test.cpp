// Keyboard-interactive logins against the controller simulator when it offers no
// password method: the one prompt that does not echo gets the password; an echoing
// prompt, several prompts at once or a second round end the login as refused, and
// the password is never typed into a prompt that shows it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ssh/client.h"
#include "tests/support/files.h"
#include "tests/support/log_capture.h"
#include "tests/support/simulator.h"

namespace {

constexpr const char* kUser = "tw-operator";
constexpr const char* kPassword = "Kbd-pass-1";

using Rounds = std::vector<std::vector<std::pair<std::string, bool>>>;

// The simulator's verbose line about the answers it was given, once it is there
// (the simulator may still be reading the client's last packet).
std::string AnswersLine(const testsupport::Simulator& simulator) {
  for (int i = 0; i < 100; ++i) {
    const std::string text = simulator.ErrorOutput();
    const auto at = text.find("keyboard-interactive: ");
    if (at != std::string::npos) return text.substr(at, text.find('\n', at) - at);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return {};
}

TEST(SshKeyboardInteractiveLogin, AnswersOnlyTheOneHiddenPrompt) {
  const std::string refused = "Authentication failed (keyboard-interactive): ";
  struct Case {
    const char* name;
    Rounds rounds;
    const char* password;
    int result;
    std::string message;
    std::string answers;  // the simulator's count; empty: not looked at
  } cases[] = {
      {"one hidden prompt", {{{"Password: ", false}}}, kPassword, 0, "", "1 answers, 1 of them the password"},
      {"wrong password",
       {{{"Password: ", false}}},
       "not-it",
       LIBSSH2_ERROR_AUTHENTICATION_FAILED,
       "Authentication failed (keyboard-interactive)",
       "1 answers, 0 of them the password"},
      {"echoing prompt",
       {{{"Password: ", true}}},
       kPassword,
       LIBSSH2_ERROR_AUTHENTICATION_FAILED,
       refused + "the server's prompt shows what is typed; the password is never typed into it.",
       "1 answers, 0 of them the password"},
      {"two prompts",
       {{{"Password: ", false}, {"Token: ", false}}},
       kPassword,
       LIBSSH2_ERROR_AUTHENTICATION_FAILED,
       refused + "the server asked 2 questions at once; only a password can be answered.",
       "2 answers, 0 of them the password"},
      {"second round",
       {{{"Password: ", false}}, {{"Password again: ", false}}},
       kPassword,
       LIBSSH2_ERROR_AUTHENTICATION_FAILED,
       refused + "the server asked again after the password was given; it was not sent again.",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::SimScenario scenario;
    scenario.user = kUser;
    scenario.password = kPassword;
    scenario.keyboardInteractive = c.rounds;
    testsupport::Simulator simulator(scenario, {"--verbose"});
    testsupport::TempFolder folder;
    testsupport::LogCapture log;
    int result;
    std::string message;
    {
      ssh::CClient client(3000, std::chrono::milliseconds(10));
      client.SetKnownHostsFile(folder.File("known_hosts"));
      ASSERT_EQ(client.Connect("127.0.0.1", simulator.Port()), 0);
      result = client.Login(kUser, c.password);
      message = client.GetLastErrorMessage();
      EXPECT_EQ(client.GetLoginFailure(), result == 0 ? ssh::LoginFailure::kNone : ssh::LoginFailure::kAuthentication);
    }
    EXPECT_EQ(result, c.result);
    if (c.result != 0) {
      EXPECT_EQ(message, c.message);
    }
    if (!c.answers.empty()) {
      EXPECT_EQ(AnswersLine(simulator), "keyboard-interactive: " + c.answers);
    }
    const std::string text = log.Text();
    EXPECT_NE(text.find("login method: keyboard-interactive (the server offers keyboard-interactive)"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("libssh2_userauth_password call start."), std::string::npos);
    EXPECT_EQ(text.find(kPassword), std::string::npos) << "the password reached the log";
  }
}

}  // namespace
