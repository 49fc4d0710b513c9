// Interoperability with a server we did not write: OpenSSH's sshd on loopback, run
// in a private mount namespace with its own passwd and shadow files holding a
// throwaway user whose every command goes through a ForceCommand script. Needs
// root and sshd; skipped otherwise.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "ssh/client.h"
#include "ssh/client_exec.h"
#include "tests/support/cannot_run.h"
#include "tests/support/files.h"
#include "tests/support/loopback.h"
#include "tests/support/process.h"

extern char** environ;

namespace {

constexpr const char* kUser = "twinterop";
constexpr const char* kPassword = "Interop-pw1";

class SshInterop : public testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) TW_CANNOT_RUN() << "needs root for a private passwd file";
    if (access("/usr/sbin/sshd", X_OK) != 0) TW_CANNOT_RUN() << "no sshd";
    const std::string dir = folder_.Path();
    chmod(dir.c_str(), 0755);
    ASSERT_EQ(testsupport::RunProgram({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "",
                                       "-f", folder_.File("host_key")})
                  .exitCode,
              0);
    const auto hash = testsupport::RunProgram({"/usr/bin/openssl", "passwd", "-6", "-stdin"},
                                              std::string(kPassword) + "\n");
    ASSERT_EQ(hash.exitCode, 0);
    std::string passwordHash = hash.out.substr(0, hash.out.find('\n'));
    testsupport::WriteFile(folder_.File("passwd"), testsupport::ReadFile("/etc/passwd") + kUser +
                                                   ":x:64123:64123::" + dir + ":/bin/sh\n");
    testsupport::WriteFile(folder_.File("shadow"), testsupport::ReadFile("/etc/shadow") + kUser + ":" +
                                                   passwordHash + ":19000:0:99999:7:::\n");
    chmod(folder_.File("shadow").c_str(), 0600);
    testsupport::WriteFile(folder_.File("force.sh"),
                       "#!/bin/sh\n"
                       "case \"$SSH_ORIGINAL_COMMAND\" in\n"
                       "  exit) printf 'system> ' ;;\n"
                       "  status) printf 'bad\\r\\n'; exit 5 ;;\n"
                       "  *) printf 'ran: %s\\r\\n' \"$SSH_ORIGINAL_COMMAND\"; printf 'system> ' ;;\n"
                       "esac\n");
    chmod(folder_.File("force.sh").c_str(), 0755);
    port_ = testsupport::FreePort();
    testsupport::WriteFile(folder_.File("sshd_config"),
                       "ListenAddress 127.0.0.1\nPort " + std::to_string(port_) +
                           "\nHostKey " + folder_.File("host_key") +
                           "\nUsePAM no\nPasswordAuthentication yes\n"
                           "KbdInteractiveAuthentication no\nPubkeyAuthentication no\n"
                           "PermitRootLogin no\nAllowUsers " + kUser + "\nForceCommand " +
                           folder_.File("force.sh") + "\nStrictModes no\nPidFile none\n");
    testsupport::WriteFile(folder_.File("run.sh"),
                       "mount -t tmpfs tmpfs /run && mkdir -p /run/sshd && chmod 755 /run/sshd\n"
                       "mount --bind \"$1/passwd\" /etc/passwd\n"
                       "mount --bind \"$1/shadow\" /etc/shadow\n"
                       "exec /usr/sbin/sshd -D -e -f \"$1/sshd_config\"\n");
    std::vector<std::string> arguments = {"/usr/bin/unshare", "--mount", "--propagation", "private",
                                          "/bin/sh", folder_.File("run.sh"), dir};
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, folder_.File("sshd.log").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_EQ(posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    const bool listening = testsupport::WaitUntilListening(port_, [this] {
      int status = 0;
      return waitpid(pid_, &status, WNOHANG) != pid_;
    });
    if (!listening) {
      pid_ = -1;
      TW_CANNOT_RUN() << "sshd did not start: " << testsupport::ReadFile(folder_.File("sshd.log"));
    }
  }

  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      testsupport::WaitOrKill(pid_, std::chrono::seconds(30));
    }
  }

  testsupport::TempFolder folder_;
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
};

TEST_F(SshInterop, CycleAgainstOpenSshServer) {
  ssh::CClient client(3000, std::chrono::milliseconds(10));
  client.SetKnownHostsFile(folder_.File("known_hosts"));
  ASSERT_EQ(client.Connect("127.0.0.1", port_), 0);
  ASSERT_EQ(client.Login(kUser, kPassword), 0) << client.GetLastErrorMessage();
  // The recorded key is sshd's own.
  const std::string hostKey = testsupport::ReadFile(folder_.File("host_key.pub"));
  const std::string keyFields = hostKey.substr(0, hostKey.find(' ', hostKey.find(' ') + 1));
  EXPECT_EQ(testsupport::ReadFile(folder_.File("known_hosts")),
            "[127.0.0.1]:" + std::to_string(port_) + " " + keyFields + "\n");

  const std::chrono::seconds wait{1};
  ssh::CClientExec probe("exit");
  EXPECT_EQ(probe.Execute(client.socket, client.session, 300, &wait), 0);
  EXPECT_EQ(probe.GetOutput(), "system> ");
  EXPECT_EQ(probe.exitStatus, 0);
  ssh::CClientExec command("readlog -a");
  EXPECT_EQ(command.Execute(client.socket, client.session, 300, &wait), 0);
  EXPECT_EQ(command.GetOutput(), "ran: readlog -a\r\nsystem> ");
  ssh::CClientExec failing("status");
  EXPECT_EQ(failing.Execute(client.socket, client.session, 300, &wait), 0);
  EXPECT_EQ(failing.GetOutput(), "bad\r\n");
  EXPECT_EQ(failing.exitStatus, 5);
  client.Close();

  ssh::CClient wrong(3000, std::chrono::milliseconds(10));
  wrong.SetKnownHostsFile(folder_.File("known_hosts"));
  ASSERT_EQ(wrong.Connect("127.0.0.1", port_), 0);
  EXPECT_EQ(wrong.Login(kUser, "not-it"), LIBSSH2_ERROR_AUTHENTICATION_FAILED);
  EXPECT_EQ(wrong.GetLastErrorMessage(), "Authentication failed (username/password)");
}

}  // namespace
