// -password and -user end to end: the built command in a program folder of its own,
// with real settings files, the real cipher and the real diagnostic log.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>

#include "config/password_cipher.h"
#include "tests/integration/conntest/command_test_support.h"
#include "tests/support/files.h"
#include "tests/support/process.h"

namespace fs = std::filesystem;
using commandtest::RunCommand;
using testsupport::ProgramFolder;

namespace {

const std::string kOldPassword = "0ld-Secret#41";
const std::string kNewPassword = "n3w Secret!\"42";

// The cipher with the built-in settings, as the program uses them (no secret.yml).
std::string Encrypt(const std::string& plain) {
  PasswordCipher cipher("/nonexistent/secret.yml");
  std::string text;
  EXPECT_TRUE(cipher.EncryptToText(plain, text));
  return text;
}

std::string Decrypt(const std::string& text) {
  PasswordCipher cipher("/nonexistent/secret.yml");
  std::string plain;
  EXPECT_TRUE(cipher.DecryptFromText(text, plain)) << text;
  return plain;
}

class CredentialReset : public ::testing::Test {
 protected:
  void SetUp() override {
    folder.WriteLogConf();
    // Comments, key order and spelling that a rewrite does not keep.
    original = "# controller\nintervalSec: 0x5A\nuser: admin\nserver: ctl.example.test\nport: 2222\npassword: " +
               Encrypt(kOldPassword) + "\n";
    folder.WriteConf("server.yml", original);
  }

  std::string ServerFile() const { return testsupport::ReadFile(folder.Conf("server.yml")); }

  // The rewritten file: exactly the five keys in their order. Returns the document.
  YAML::Node ExpectFiveKeys() const {
    const YAML::Node document = YAML::LoadFile(folder.Conf("server.yml").string());
    std::vector<std::string> keys;
    for (const auto& item : document) keys.push_back(item.first.as<std::string>());
    EXPECT_EQ(keys, (std::vector<std::string>{"server", "port", "user", "password", "intervalSec"}));
    struct stat info {};
    EXPECT_EQ(::stat(folder.Conf("server.yml").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    return document;
  }

  // What the command left in every output and log, for the password check.
  std::string Everything(const testsupport::ProcessResult& result) const {
    std::string all = result.out + result.err;
    for (const auto& [name, text] : commandtest::ReadLogFolder(folder)) all += text;
    return all;
  }

  ProgramFolder folder{TIDEWATCH_BINARY, "tw-reset"};
  std::string original;
};

// Starts `tidewatch -password -` in a session of its own with the terminal `slave`
// as its standard input and `out` and `err` as its output and error (the terminal
// itself where they are `slave` too). The child does not keep `master`. 0 or the
// posix_spawn error; `pid` receives the child.
int SpawnPasswordCommand(const std::string& program, int master, int slave, int out, int err, pid_t& pid) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, slave, 0);
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  posix_spawn_file_actions_adddup2(&actions, err, 2);
  posix_spawn_file_actions_addclose(&actions, master);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  auto env = testsupport::ChildEnvironment(testsupport::kEnglish);
  auto envp = testsupport::NullTerminated(env);
  std::string path = program, sw = "-password", dash = "-";
  char* argv[] = {path.data(), sw.data(), dash.data(), nullptr};
  const int spawned = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return spawned;
}

// Waits up to about 30 s for the command to turn echo off on the terminal; `settings`
// receives the terminal's last settings.
void WaitForEchoOff(int master, termios& settings) {
  for (int i = 0; i < 30000; ++i) {
    ASSERT_EQ(tcgetattr(master, &settings), 0);
    if (!(settings.c_lflag & ECHO)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace

TEST_F(CredentialReset, PasswordIsStoredEncryptedAndTheOtherValuesStay) {
  const auto result = RunCommand(folder, {"-password", kNewPassword});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, "password reset start.\npassword reset OK.\n");
  EXPECT_EQ(result.err, "");

  const YAML::Node document = ExpectFiveKeys();
  EXPECT_EQ(document["server"].as<std::string>(), "ctl.example.test");
  EXPECT_EQ(document["port"].as<int>(), 2222);
  EXPECT_EQ(document["user"].as<std::string>(), "admin");
  EXPECT_EQ(document["intervalSec"].as<int>(), 90);
  const std::string stored = document["password"].as<std::string>();
  EXPECT_EQ(Decrypt(stored), kNewPassword);

  // The command's lines go to its own log file, the service's log is not written,
  // and no form of the password shows anywhere.
  const std::string log = testsupport::ReadFile(folder.LogFile("_change_password"));
  EXPECT_NE(log.find("[info] password reset start."), std::string::npos) << log;
  EXPECT_NE(log.find("[info] password reset OK."), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(folder.LogFile()));
  const std::string all = Everything(result);
  for (const std::string& secret : {kNewPassword, kOldPassword, stored, Encrypt(kOldPassword)}) {
    EXPECT_EQ(all.find(secret), std::string::npos) << secret;
  }
}

TEST_F(CredentialReset, PasswordFromStandardInput) {
  struct Case {
    std::string input;
    int exitCode;
    std::optional<std::string> stored;  // the password the file then holds
    std::string lastLine;
  };
  const std::vector<Case> cases = {
      {kNewPassword + "\n", 0, kNewPassword, "password reset OK."},
      {"from a file\r\n", 0, "from a file", "password reset OK."},
      {"no line break", 0, "no line break", "password reset OK."},
      {"first\nsecond\n", 0, "first", "password reset OK."},
      {"-\n", 0, "-", "password reset OK."},
      {"\n", 4, std::nullopt, "It has failed to encrypt the password.(Password is empty after encryption)"},
      {"", 6, std::nullopt, "A password is not specified."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    folder.WriteConf("server.yml", original);
    const auto result = RunCommand(folder, {"-password", "-"}, c.input);
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(result.out, "password reset start.\n" + c.lastLine + "\n");
    EXPECT_EQ(result.err.find("password:"), std::string::npos) << "a prompt without a terminal: " << result.err;
    if (c.stored) {
      EXPECT_EQ(Decrypt(ExpectFiveKeys()["password"].as<std::string>()), *c.stored);
      if (c.stored->size() > 1) {
        EXPECT_EQ(Everything(result).find(*c.stored), std::string::npos);
      }
    } else {
      EXPECT_EQ(ServerFile(), original);
    }
  }
}

TEST_F(CredentialReset, FailuresKeepTheFileAndReturnTheirCodes) {
  const std::string path = folder.Conf("server.yml").string();
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::optional<std::string> file;  // server.yml before the run; none: no file
    bool readOnlyConf;
    int exitCode;
    std::string out;
  };
  const std::string passwordStart = "password reset start.\n";
  const std::string userStart = "user reset start.\n";
  const std::string notLoaded = path + " config file read error.\n" + path + " File Not Exist.\n";
  const std::string user32(32, 'u');
  const std::vector<Case> cases = {
      {"password not given", {"-password"}, original, false, 6, passwordStart + "A password is not specified.\n"},
      {"empty password",
       {"-password", ""},
       original,
       false,
       4,
       passwordStart + "It has failed to encrypt the password.(Password is empty after encryption)\n"},
      {"password, no server.yml", {"-password", kNewPassword}, std::nullopt, false, 2, passwordStart + notLoaded},
      {"password, broken server.yml", {"-password", kNewPassword}, "server: [x\n", false, 2, ""},
      {"password, folder not writable",
       {"-password", kNewPassword},
       original,
       true,
       5,
       passwordStart + "password reset NG." + path + " open file failed.\n"},
      {"user not given", {"-user"}, original, false, 6, userStart + "A user is not specified.\n"},
      {"user of 33 characters",
       {"-user", user32 + "u"},
       original,
       false,
       5,
       userStart + "user reset NG.user Setting value is invalid.\n"},
      {"empty user", {"-user", ""}, original, false, 5, userStart + "user reset NG.user Setting value is invalid.\n"},
      {"user, no server.yml", {"-user", "operator"}, std::nullopt, false, 2, userStart + notLoaded},
      {"user, folder not writable",
       {"-user", "operator"},
       original,
       true,
       5,
       userStart + "user reset NG." + path + " open file failed.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(path);
    if (c.file) folder.WriteConf("server.yml", *c.file);
    testsupport::ProcessResult result;
    if (c.readOnlyConf) {
      // The conf folder read-only in a mount namespace of the command's own: even
      // root cannot write there.
      std::vector<std::string> args{"/usr/bin/unshare",
                                    "--mount",
                                    "--propagation",
                                    "private",
                                    "/bin/sh",
                                    "-c",
                                    "mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\" && exec \"$@\"",
                                    (folder.Root() / "conf").string(),
                                    folder.Program()};
      args.insert(args.end(), c.args.begin(), c.args.end());
      result = testsupport::RunProgram(args, {}, testsupport::kEnglish);
    } else {
      result = RunCommand(folder, c.args);
    }
    EXPECT_EQ(result.exitCode, c.exitCode);
    if (!c.out.empty()) {
      EXPECT_EQ(result.out, c.out);
    } else {
      EXPECT_EQ(result.out.rfind(passwordStart + path + " config file read error.\nYAML::Exception (", 0), 0u)
          << result.out;
    }
    if (c.file) {
      EXPECT_EQ(ServerFile(), *c.file);
    } else {
      EXPECT_FALSE(fs::exists(path));
    }
    // No temporary file is left behind: the folder's metrics.yml and log.yml, and
    // server.yml when there is one.
    EXPECT_EQ(testsupport::EntryCount(folder.Root() / "conf"), c.file ? 3u : 2u);
  }
  // Failures are logged at error level in the commands' own files.
  EXPECT_NE(testsupport::ReadFile(folder.LogFile("_change_password")).find("[error] A password is not specified."),
            std::string::npos);
  EXPECT_NE(testsupport::ReadFile(folder.LogFile("_change_user")).find("[error] user reset NG.user Setting"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(folder.LogFile()));
}

// A refused conf/secret.yml (readable by others here) fails the password reset with
// the reason, and server.yml stays as it was.
TEST_F(CredentialReset, RefusedPasswordSettingsFailThePasswordReset) {
  folder.WriteConf("secret.yml", "passphrase: site secret\n");
  fs::permissions(folder.Conf("secret.yml"), fs::perms(0644));
  const std::string before = ServerFile();
  const auto result = RunCommand(folder, {"-password", kNewPassword});
  EXPECT_EQ(result.exitCode, 3);
  EXPECT_EQ(result.out,
            "password reset start.\nIt has failed to encrypt the password.(The password settings file is not owned by "
            "root or can be read or written by group or others.)\n");
  EXPECT_EQ(ServerFile(), before);
}

TEST_F(CredentialReset, UserIsReplacedAndTheOtherValuesStay) {
  for (const std::string& user :
       {std::string("operator"), std::string(32, 'u'), std::string("\xE7\xAE\xA1\xE7\x90\x86")}) {
    SCOPED_TRACE(user);
    folder.WriteConf("server.yml", original);
    const auto result = RunCommand(folder, {"-user", user});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "user reset start.\nuser reset OK.\n");
    const YAML::Node document = ExpectFiveKeys();
    EXPECT_EQ(document["user"].as<std::string>(), user);
    EXPECT_EQ(document["server"].as<std::string>(), "ctl.example.test");
    EXPECT_EQ(document["port"].as<int>(), 2222);
    EXPECT_EQ(document["intervalSec"].as<int>(), 90);
    EXPECT_EQ(Decrypt(document["password"].as<std::string>()), kOldPassword);
  }
  const std::string log = testsupport::ReadFile(folder.LogFile("_change_user"));
  EXPECT_NE(log.find("[info] user reset OK."), std::string::npos) << log;
  EXPECT_EQ(log.find(kOldPassword), std::string::npos);
  EXPECT_FALSE(fs::exists(folder.LogFile()));
}

TEST_F(CredentialReset, PasswordplainIsReplacedByTheEncryptedPassword) {
  const std::string plainFile =
      "server: 127.0.0.1\nport: 22\nuser: admin\npasswordplain: " + kOldPassword + "\nintervalSec: 60\n";
  struct Case {
    std::vector<std::string> args;
    std::string user;
    std::string password;
  };
  for (const auto& c : std::vector<Case>{{{"-user", "operator"}, "operator", kOldPassword},
                                         {{"-password", kNewPassword}, "admin", kNewPassword}}) {
    SCOPED_TRACE(c.args[0]);
    folder.WriteConf("server.yml", plainFile);
    const auto result = RunCommand(folder, c.args);
    EXPECT_EQ(result.exitCode, 0) << result.out;
    const YAML::Node document = ExpectFiveKeys();  // no passwordplain among them
    EXPECT_EQ(document["user"].as<std::string>(), c.user);
    EXPECT_EQ(Decrypt(document["password"].as<std::string>()), c.password);
    EXPECT_EQ(ServerFile().find(kOldPassword), std::string::npos);
    EXPECT_EQ(Everything(result).find(kOldPassword), std::string::npos);
  }
}

TEST_F(CredentialReset, FileWithoutPasswordCanBeGivenOne) {
  folder.WriteConf("server.yml", "server: 127.0.0.1\nport: 22\nuser: admin\nintervalSec: 60\n");
  const auto result = RunCommand(folder, {"-password", kNewPassword});
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_EQ(Decrypt(ExpectFiveKeys()["password"].as<std::string>()), kNewPassword);
}

TEST_F(CredentialReset, JapaneseTexts) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string out;
  };
  const std::vector<Case> cases = {
      {{"-password", kNewPassword}, 0, "パスワードの再設定を開始します。\nパスワードの再設定が正常に終了しました。\n"},
      {{"-user"}, 6, "ユーザーの再設定を開始します。\nユーザーが指定されていません。\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const auto result = RunCommand(folder, c.args, {}, testsupport::kJapanese);
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(result.out, c.out);
  }
}

TEST_F(CredentialReset, PasswordTypedAtATerminalIsNotEchoed) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  pid_t pid = -1;
  const int spawned = SpawnPasswordCommand(folder.Program(), master, slave, slave, slave, pid);
  ::close(slave);
  ASSERT_EQ(spawned, 0);

  // Type the password only once the command has turned echo off (the terminal
  // discards what was typed before).
  termios settings{};
  ASSERT_NO_FATAL_FAILURE(WaitForEchoOff(master, settings));
  ASSERT_FALSE(settings.c_lflag & ECHO);
  const std::string typed = "typed at the terminal\n";
  ASSERT_EQ(::write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));

  std::string screen;
  char buffer[4096];
  for (;;) {
    const ssize_t count = ::read(master, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;  // EIO once the command has closed the terminal
    screen.append(buffer, static_cast<std::size_t>(count));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // Echo is back on for whatever uses the terminal next.
  ASSERT_EQ(tcgetattr(master, &settings), 0);
  EXPECT_TRUE(settings.c_lflag & ECHO);
  ::close(master);

  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << screen;
  EXPECT_NE(screen.find("password reset OK."), std::string::npos) << screen;
  EXPECT_EQ(screen.find("typed at"), std::string::npos) << screen;
  EXPECT_EQ(Decrypt(ExpectFiveKeys()["password"].as<std::string>()), "typed at the terminal");
}

namespace {

// Reads what is there within `timeout`, until `wanted` has come.
std::string ReadUntil(int fd, const std::string& wanted, std::chrono::milliseconds timeout) {
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (text.find(wanted) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, 100) <= 0) continue;
    char buffer[256];
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count <= 0) break;
    text.append(buffer, static_cast<std::size_t>(count));
  }
  return text;
}

}  // namespace

// Ctrl-C or a stop request while the command waits for the password: the terminal
// gets its echo back and the command ends by that signal. The prompt goes to
// standard error only.
TEST_F(CredentialReset, SignalWhileWaitingForThePasswordRestoresTheTerminal) {
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(signal));
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    int out[2], err[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
    pid_t pid = -1;
    const int spawned = SpawnPasswordCommand(folder.Program(), master, slave, out[1], err[1], pid);
    ::close(slave);
    ::close(out[1]);
    ::close(err[1]);
    ASSERT_EQ(spawned, 0);

    termios settings{};
    ASSERT_NO_FATAL_FAILURE(WaitForEchoOff(master, settings));
    EXPECT_FALSE(settings.c_lflag & ECHO);
    const std::string prompt = ReadUntil(err[0], "New password: ", std::chrono::seconds(30));
    EXPECT_EQ(prompt, "New password: ");
    // Half a password typed, then the signal.
    ASSERT_EQ(::write(master, "half", 4), 4);
    ASSERT_EQ(::kill(pid, signal), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    ASSERT_EQ(tcgetattr(master, &settings), 0);
    EXPECT_TRUE(settings.c_lflag & ECHO) << "echo left off";
    EXPECT_EQ(ReadUntil(out[0], "\x01", std::chrono::milliseconds(500)), "password reset start.\n");
    EXPECT_EQ(ServerFile(), original);
    for (const int fd : {master, out[0], err[0]}) ::close(fd);
  }
}
