// Interoperability with a server we did not write: OpenSSH's sshd on loopback, run
// in a private mount namespace with its own passwd and shadow files holding a
// throwaway user whose every command goes through a ForceCommand script. Needs
// root and sshd; skipped otherwise.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <libssh2.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ssh/client.h"
#include "ssh/client_exec.h"
#include "tests/support/cannot_run.h"
#include "tests/support/files.h"
#include "tests/support/log_capture.h"
#include "tests/support/loopback.h"
#include "tests/support/process.h"

// Runs the client against a live sshd and checks the recorded host key, the results of commands, a
// refused password and the algorithms the client offers. SetUp prepares the key, account files and
// command script in a temporary folder; a test then calls StartSshd itself, because the sshd
// settings differ by case, and connects to port_. TearDown stops the process in pid_. The
// algorithm test gets the client's offer from sshd's debug log, parsed by the helpers between the
// two tests, and restarts the server for each case.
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
    // The forced command runs as uid 64123, not as root, so that user must be able to enter this
    // folder, which is also its home.
    chmod(dir.c_str(), 0755);
    // ssh-keygen also writes host_key.pub, which the cycle test compares with the client's record.
    ASSERT_EQ(testsupport::RunProgram(
                  {"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", folder_.File("host_key")})
                  .exitCode,
              0);
    const auto hash =
        testsupport::RunProgram({"/usr/bin/openssl", "passwd", "-6", "-stdin"}, std::string(kPassword) + "\n");
    ASSERT_EQ(hash.exitCode, 0);
    // The hash ends at the newline openssl prints; left in, it would break the shadow entry into
    // two lines.
    std::string passwordHash = hash.out.substr(0, hash.out.find('\n'));
    // The bind mount hides the whole system file, so the copy keeps the existing accounts and adds
    // one. The system file has to end in a newline, or the new entry would run on from its last
    // line.
    testsupport::WriteFile(folder_.File("passwd"),
                           testsupport::ReadFile("/etc/passwd") + kUser + ":x:64123:64123::" + dir + ":/bin/sh\n");
    // Last changed on day 19000 and valid for 99999 days, the password has not expired, so sshd
    // asks for no new one.
    testsupport::WriteFile(folder_.File("shadow"),
                           testsupport::ReadFile("/etc/shadow") + kUser + ":" + passwordHash + ":19000:0:99999:7:::\n");
    // The copy also holds the password hashes of the system's own accounts.
    chmod(folder_.File("shadow").c_str(), 0600);
    // sshd passes the command the client asked for in SSH_ORIGINAL_COMMAND. For example, "readlog
    // -a" prints "ran: readlog -a", CR LF and the prompt, while "status" prints no prompt and
    // exits with 5.
    testsupport::WriteFile(folder_.File("force.sh"),
                           "#!/bin/sh\n"
                           "case \"$SSH_ORIGINAL_COMMAND\" in\n"
                           "  exit) printf 'system> ' ;;\n"
                           "  status) printf 'bad\\r\\n'; exit 5 ;;\n"
                           "  *) printf 'ran: %s\\r\\n' \"$SSH_ORIGINAL_COMMAND\"; printf 'system> ' ;;\n"
                           "esac\n");
    chmod(folder_.File("force.sh").c_str(), 0755);
  }

  // Starts sshd with the common settings and `extraConfig` (lines of sshd_config);
  // call through ASSERT_NO_FATAL_FAILURE.
  void StartSshd(const std::string& extraConfig = "") {
    const std::string dir = folder_.Path();
    port_ = testsupport::FreePort();
    // extraConfig goes first because sshd keeps the first value it reads for a keyword, so a
    // test's lines win over the common ones. It must end in a newline, since ListenAddress follows
    // directly. With UsePAM off, sshd checks the password against the mounted shadow file itself.
    testsupport::WriteFile(folder_.File("sshd_config"), extraConfig + "ListenAddress 127.0.0.1\nPort " +
                                                            std::to_string(port_) + "\nHostKey " +
                                                            folder_.File("host_key") +
                                                            "\nUsePAM no\nPasswordAuthentication yes\n"
                                                            "KbdInteractiveAuthentication no\nPubkeyAuthentication no\n"
                                                            "PermitRootLogin no\nAllowUsers " +
                                                            kUser + "\nForceCommand " + folder_.File("force.sh") +
                                                            "\nStrictModes no\nPidFile none\n");
    // The tmpfs gives sshd an empty /run/sshd without touching the host's. The exec matters:
    // unshare and the shell are each replaced in place, so the spawned pid ends up being sshd and
    // SIGTERM reaches it. -D keeps it in the foreground and -e sends its log to stderr.
    testsupport::WriteFile(folder_.File("run.sh"),
                           "mount -t tmpfs tmpfs /run && mkdir -p /run/sshd && chmod 755 /run/sshd\n"
                           "mount --bind \"$1/passwd\" /etc/passwd\n"
                           "mount --bind \"$1/shadow\" /etc/shadow\n"
                           "exec /usr/sbin/sshd -D -e -f \"$1/sshd_config\"\n");
    // Private propagation keeps the mounts made by run.sh from showing up in the host's namespace.
    // The last argument is the script's $1.
    std::vector<std::string> arguments = {"/usr/bin/unshare",     "--mount", "--propagation", "private", "/bin/sh",
                                          folder_.File("run.sh"), dir};
    std::vector<char*> argv;
    // argv points into the strings of arguments, so that vector must stay unchanged until the
    // spawn.
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Truncating the log at each start means a later search finds only the current server's lines.
    posix_spawn_file_actions_addopen(&actions, 2, folder_.File("sshd.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_EQ(posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // waitpid with WNOHANG returns 0 while the child runs and its pid once it has exited, so the
    // callback is true as long as waiting still makes sense. An exited child is reaped here.
    const bool listening = testsupport::WaitUntilListening(port_, [this] {
      int status = 0;
      return waitpid(pid_, &status, WNOHANG) != pid_;
    });
    if (!listening) {
      // The pid of a reaped child may be reused, so TearDown must not signal it.
      pid_ = -1;
      TW_CANNOT_RUN() << "sshd did not start: " << testsupport::ReadFile(folder_.File("sshd.log"));
    }
  }

  void TearDown() override {
    // kill with -1 would signal every process root can reach, so the initial value must not get
    // past this check.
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
  ASSERT_NO_FATAL_FAILURE(StartSshd());
  ssh::CClient client(3000, std::chrono::milliseconds(10));
  client.SetKnownHostsFile(folder_.File("known_hosts"));
  ASSERT_EQ(client.Connect("127.0.0.1", port_), 0);
  ASSERT_EQ(client.Login(kUser, kPassword), 0) << client.GetLastErrorMessage();
  // The recorded key is sshd's own.
  const std::string hostKey = testsupport::ReadFile(folder_.File("host_key.pub"));
  // The .pub line reads "type key comment"; cutting at the second space leaves "ssh-ed25519" and
  // the key, the part a known-hosts line holds.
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
  // Execute returns 0 because the command could be run; the remote failure shows only in
  // exitStatus.
  EXPECT_EQ(failing.Execute(client.socket, client.session, 300, &wait), 0);
  EXPECT_EQ(failing.GetOutput(), "bad\r\n");
  EXPECT_EQ(failing.exitStatus, 5);
  client.Close();

  ssh::CClient wrong(3000, std::chrono::milliseconds(10));
  // The host key is on record by now, so only the password can cause the refusal below.
  wrong.SetKnownHostsFile(folder_.File("known_hosts"));
  ASSERT_EQ(wrong.Connect("127.0.0.1", port_), 0);
  EXPECT_EQ(wrong.Login(kUser, "not-it"), LIBSSH2_ERROR_AUTHENTICATION_FAILED);
  EXPECT_EQ(wrong.GetLastErrorMessage(), "Authentication failed (username/password)");
}

}  // namespace

namespace {

// The algorithm lists of the client's KEXINIT as sshd's debug log shows them
// ("debug2: KEX algorithms: ..." after "peer client KEXINIT proposal").
std::map<std::string, std::string> ClientProposal(const std::string& sshdLog) {
  std::map<std::string, std::string> lists;
  const auto start = sshdLog.find("peer client KEXINIT proposal");
  if (start == std::string::npos) return lists;
  std::istringstream lines(sshdLog.substr(start));
  std::string line;
  // Drops the rest of the heading line; the lists start on the next one.
  std::getline(lines, line);
  // A KEXINIT carries ten name lists: key exchange, host key, and a pair for each of cipher, MAC,
  // compression and language.
  for (int i = 0; i < 10 && std::getline(lines, line); ++i) {
    const auto label = line.find("debug2: ");
    // The search starts after the 8 characters of "debug2: ", whose own colon would match
    // otherwise. "debug2: ciphers ctos: aes128-ctr [preauth]" becomes the key "ciphers ctos" with
    // the value "aes128-ctr".
    const auto colon = line.find(": ", label + 8);
    if (label == std::string::npos || colon == std::string::npos) break;
    std::string list = line.substr(colon + 2);
    if (const auto tag = list.find(" ["); tag != std::string::npos) list.erase(tag);  // " [preauth]"
    lists[line.substr(label + 8, colon - label - 8)] = list;
  }
  return lists;
}

// An empty list gives an empty vector, so front() may be called only on the result of a non-empty
// list.
std::vector<std::string> Split(const std::string& list) {
  std::vector<std::string> names;
  std::istringstream in(list);
  for (std::string name; std::getline(in, name, ',');) names.push_back(name);
  return names;
}

// The first key exchange method of a KEX list; libssh2 1.11.1 puts its extension
// markers (ext-info-c, kex-strict-c-...) before the methods.
std::string FirstKexMethod(const std::string& list) {
  for (const auto& name : Split(list)) {
    // rfind with position 0 matches only at the start of the name, so it is a prefix test.
    if (name.rfind("ext-info-", 0) != 0 && name.rfind("kex-strict-", 0) != 0) return name;
  }
  return {};
}

// Whether the libssh2 the client is built against knows an algorithm at all (it may
// be built without some: DSA is off by default from 1.11 on).
bool LibraryKnows(const std::string& name) {
  // A session without a connection is enough to ask what the library was built with.
  LIBSSH2_SESSION* session = libssh2_session_init();
  bool known = false;
  for (const int method :
       {LIBSSH2_METHOD_KEX, LIBSSH2_METHOD_HOSTKEY, LIBSSH2_METHOD_CRYPT_CS, LIBSSH2_METHOD_MAC_CS}) {
    const char** algorithms = nullptr;
    const int count = libssh2_session_supported_algs(session, method, &algorithms);
    for (int i = 0; i < count; ++i) known |= name == algorithms[i];
    // The array was allocated through the session, so it has to be freed before the session is.
    if (algorithms != nullptr) libssh2_free(session, static_cast<void*>(algorithms));
  }
  libssh2_session_free(session);
  return known;
}

}  // namespace

// The client offers only algorithms without known weaknesses, unless a root-only
// settings file allows the legacy set for an old controller.
TEST_F(SshInterop, OffersModernAlgorithmsAndLegacyOnlyWhenAllowed) {
  // With one algorithm allowed per kind, the login succeeds only if the client offers each of
  // them. DEBUG2 is the level at which sshd logs the client's lists.
  const std::string modernOnly =
      "KexAlgorithms curve25519-sha256\nHostKeyAlgorithms ssh-ed25519\nCiphers aes256-ctr\nMACs hmac-sha2-256\n"
      "LogLevel DEBUG2\n";
  const std::string legacyOnly =
      "KexAlgorithms diffie-hellman-group14-sha1\nCiphers aes128-cbc\nMACs hmac-sha1\nLogLevel DEBUG2\n";
  const std::string settings = folder_.File("ssh_algorithms.yml");
  struct Case {
    const char* name;
    const std::string& sshdConfig;
    const char* settingsText;  // nullptr: no settings file
    bool loggedIn;
  } cases[] = {
      {"modern server", modernOnly, nullptr, true},
      {"legacy server", legacyOnly, nullptr, false},
      {"legacy server, legacy allowed", legacyOnly, "legacy: true\n", true},
  };
  // The order of the cases matters: the settings file stays once written, so a case without one
  // must come before the case that writes it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.settingsText != nullptr) {
      testsupport::WriteFile(settings, c.settingsText);
      chmod(settings.c_str(), 0600);
    }
    ASSERT_NO_FATAL_FAILURE(StartSshd(c.sshdConfig));
    testsupport::LogCapture log;
    {
      ssh::CClient client(3000, std::chrono::milliseconds(10));
      client.SetKnownHostsFile(folder_.File("known_hosts"));
      client.SetAlgorithmSettingsFile(settings);
      // Connect succeeds even where no algorithm is shared; the refusal comes out of Login.
      ASSERT_EQ(client.Connect("127.0.0.1", port_), 0);
      const int login = client.Login(kUser, kPassword);
      EXPECT_EQ(login == 0, c.loggedIn) << client.GetLastErrorMessage();
    }
    // sshd's connection process may still be writing its log: wait for the proposal.
    std::map<std::string, std::string> proposal;
    // Tries for about 5 seconds (50 times 100 ms); a proposal with fewer than ten lists is still
    // being written and is parsed again from the start.
    for (int i = 0; i < 50 && proposal.size() < 10; ++i) {
      proposal = ClientProposal(testsupport::ReadFile(folder_.File("sshd.log")));
      if (proposal.size() < 10) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    TearDown();
    // The test framework calls TearDown once more after the test, and it must not signal a process
    // that is already gone.
    pid_ = -1;

    ASSERT_FALSE(proposal.empty()) << testsupport::ReadFile(folder_.File("sshd.log"));
    const std::vector<std::string> weak = {"diffie-hellman-group1-sha1",
                                           "diffie-hellman-group14-sha1",
                                           "diffie-hellman-group-exchange-sha1",
                                           "ssh-dss",
                                           "ssh-rsa",
                                           "arcfour",
                                           "arcfour128",
                                           "blowfish-cbc",
                                           "cast128-cbc",
                                           "3des-cbc",
                                           "aes128-cbc",
                                           "hmac-md5",
                                           "hmac-sha1",
                                           "hmac-ripemd160"};
    std::vector<std::string> offered;
    for (const auto& [kind, list] : proposal)
      for (const auto& name : Split(list)) offered.push_back(name);
    for (const auto& name : weak) {
      const bool found = std::find(offered.begin(), offered.end(), name) != offered.end();
      // A weak name must be offered exactly when legacy is allowed and the library has it:
      // "ssh-dss" is expected to be missing from a build without DSA even in the last case.
      EXPECT_EQ(found, c.settingsText != nullptr && LibraryKnows(name)) << name;
    }
    // SSH settles on the first client entry the server also supports, so the modern names must
    // stay in front even when the legacy ones are added.
    EXPECT_EQ(FirstKexMethod(proposal.at("KEX algorithms")), "curve25519-sha256");
    EXPECT_EQ(Split(proposal.at("ciphers ctos")).front(), "aes128-ctr");
    EXPECT_EQ(Split(proposal.at("MACs ctos")).front(), "hmac-sha2-256");
    EXPECT_EQ(Split(proposal.at("host key algorithms")).front(), "ssh-ed25519");
    bool warned = false;
    for (const auto& line : log.Lines()) warned |= line.rfind("warning legacy SSH algorithms", 0) == 0;
    EXPECT_EQ(warned, c.settingsText != nullptr);
  }
}
