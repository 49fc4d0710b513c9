/*
 * Starts a real Dropbear or sshd as root for one test, with a throwaway account that exists only
 * in the server's mount namespace. The constructor does all the work in order: account files,
 * controller script, reply and host key first, then an address and port, then the server's
 * arguments, which need all of these. The temporary folder joins the parts: the server writes its
 * log there, the forced command reads its reply and records commands there, and the accessors read
 * those files back. A failed step leaves a reason in `why_` and no process id.
 */
#include "tests/support/ssh_servers.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <sstream>
#include <string_view>
#include <vector>

#include "tests/support/loopback.h"
#include "tests/support/process.h"

extern char** environ;

namespace testsupport {
namespace {

// Mounts the account files over the system's and starts the server; the mounts
// end with the namespace, that is with the server.
constexpr const char* kPrivateMounts =
    "set -e\n"
    "mount -t tmpfs tmpfs /run && mkdir -p /run/sshd && chmod 755 /run/sshd\n"
    "mount --bind \"$1/passwd\" /etc/passwd\n"
    "mount --bind \"$1/shadow\" /etc/shadow\n"
    "shift\n"
    "exec \"$@\"\n";

// The script finds its files through its own path, `$0`, so it needs no settings. It reads `reply`
// at each call, which is why SetReply works while the server is running.
constexpr const char* kController =
    "#!/bin/sh\n"
    "dir=$(dirname \"$0\")\n"
    "printf '%s\\n' \"$SSH_ORIGINAL_COMMAND\" >>\"$dir/commands\"\n"
    "case \"$SSH_ORIGINAL_COMMAND\" in\n"
    "  exit) printf 'system> ' ;;\n"
    "  'readlog -a') cat \"$dir/reply\" ;;\n"
    "  *) printf 'unknown command\\r\\nsystem> ' ;;\n"
    "esac\n";

}  // namespace

SshServer::SshServer(const SshServerSpec& spec) {
  const bool dropbear = spec.kind == SshServerKind::kDropbear;
  const char* program = dropbear ? "/usr/sbin/dropbear" : "/usr/sbin/sshd";
  if (geteuid() != 0) {
    why_ = "needs root for a private passwd file";
    return;
  }
  if (access(program, X_OK) != 0) {
    why_ = std::string("no ") + program;
    return;
  }
  // The forced command runs as the throwaway account, not as root, and must reach its script and
  // files in this folder.
  folder_.OpenToAll();
  WriteAccountFiles(spec.passwordExpired);
  WriteControllerScript();
  // `reply` must exist before the first "readlog -a", or `cat` would fail; until a test sets
  // another reply, the answer is a bare prompt.
  SetReply("system> ");
  if (!MakeHostKey(spec)) return;
  std::random_device random;
  // Both last parts fall in 1 to 254, so neither is 0 or 255: a draw of 253 gives 254, a draw of
  // 254 gives 1.
  address_ = "127.77." + std::to_string(1 + random() % 254) + "." + std::to_string(1 + random() % 254);
  port_ = FreePort(address_);
  Spawn(ServerArguments(spec));
}

// `pid_` is set only for a server that was seen listening; a failed start has already been cleaned
// up in Spawn, so nothing is left to stop here.
SshServer::~SshServer() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    WaitOrKill(pid_, std::chrono::seconds(30));
  }
}

std::string SshServer::Log() const { return why_ + ReadFile(folder_.File("server.log")); }

void SshServer::SetReply(const std::string& reply) const { WriteFile(folder_.File("reply"), reply); }

std::string SshServer::Commands() const { return ReadFile(folder_.File("commands")); }

std::ostream& operator<<(std::ostream& out, const Negotiation& negotiation) {
  return out << "kex " << negotiation.kex << ", host key " << negotiation.hostKey << ", cipher " << negotiation.cipher
             << " / " << negotiation.cipherBack << ", MAC " << negotiation.mac << " / " << negotiation.macBack;
}

// A key exchange line opens a new entry and the lines after it fill in that entry, so the result
// follows the order of the log.
std::vector<Negotiation> SshServer::Negotiations() const {
  // "debug1: kex: algorithm: X", "debug1: kex: host key algorithm: X", then one line
  // per direction: "debug1: kex: client->server cipher: C MAC: M compression: none";
  // lines from the unprivileged process end in " [preauth]".
  constexpr std::string_view kKex = "kex: algorithm: ";
  constexpr std::string_view kHostKey = "kex: host key algorithm: ";
  constexpr std::string_view kClientToServer = "kex: client->server cipher: ";
  constexpr std::string_view kServerToClient = "kex: server->client cipher: ";
  // Takes the word after the label: "kex: algorithm: X [preauth]" gives "X". On a line that ends
  // with the word, `find` returns npos, and `substr` cuts the oversized length at the end of the
  // line.
  const auto field = [](const std::string& line, std::string_view label) {
    const auto start = line.find(label) + label.size();
    return line.substr(start, line.find(' ', start) - start);
  };
  const auto mac = [](const std::string& line) {
    const auto start = line.find(" MAC: ") + 6;
    return line.substr(start, line.find(' ', start) - start);
  };
  std::vector<Negotiation> negotiations;
  std::istringstream log(ReadFile(folder_.File("server.log")));
  for (std::string line; std::getline(log, line);) {
    if (line.find(kKex) != std::string::npos) {
      negotiations.push_back({field(line, kKex)});
    } else if (negotiations.empty()) {
      // Without an entry there is nothing to fill in, and `back()` on an empty vector is
      // undefined.
      continue;
    } else if (line.find(kHostKey) != std::string::npos) {
      negotiations.back().hostKey = field(line, kHostKey);
    } else if (line.find(kClientToServer) != std::string::npos) {
      negotiations.back().cipher = field(line, kClientToServer);
      negotiations.back().mac = mac(line);
    } else if (line.find(kServerToClient) != std::string::npos) {
      negotiations.back().cipherBack = field(line, kServerToClient);
      negotiations.back().macBack = mac(line);
    }
  }
  return negotiations;
}

void SshServer::WriteAccountFiles(bool passwordExpired) {
  // The password goes in on standard input, so it does not show in the process list; only the
  // first output line, without its newline, is the hash.
  const auto hash = RunProgram({"/usr/bin/openssl", "passwd", "-6", "-stdin"}, password_ + "\n");
  const std::string passwordHash = hash.out.substr(0, hash.out.find('\n'));
  // The account is appended to the system's own entries, so that root and the other system users
  // still resolve inside the namespace.
  WriteFile(folder_.File("passwd"),
            ReadFile("/etc/passwd") + user_ + ":x:64124:64124::" + folder_.Path() + ":/bin/sh\n");
  // A last change on day 0 means the password must be changed at the next login.
  const std::string lastChange = passwordExpired ? "0" : "19000";
  // The fields after the hash are last change, minimum age, maximum age and warning days. With
  // 19000 the password stays valid until day 118999.
  WriteFile(folder_.File("shadow"),
            ReadFile("/etc/shadow") + user_ + ":" + passwordHash + ":" + lastChange + ":0:99999:7:::\n");
  // The copy also holds the password hashes of the system's real accounts.
  chmod(folder_.File("shadow").c_str(), 0600);
}

void SshServer::WriteControllerScript() {
  WriteFile(folder_.File("controller.sh"), kController);
  chmod(folder_.File("controller.sh").c_str(), 0755);
  // The forced command runs as the account and appends to this file.
  WriteFile(folder_.File("commands"), "");
  chmod(folder_.File("commands").c_str(), 0666);
}

// Both tools write the private key to `hostKey_`, which ServerArguments later hands to the server.
// Only ecdsa is given a size, under a different option in each tool.
bool SshServer::MakeHostKey(const SshServerSpec& spec) {
  hostKey_ = folder_.File("host_key");
  ProcessResult made;
  if (spec.kind == SshServerKind::kDropbear) {
    std::vector<std::string> args = {"/usr/bin/dropbearkey", "-t", spec.hostKeyType, "-f", hostKey_};
    if (spec.hostKeyType == "ecdsa") args.insert(args.end(), {"-s", "256"});
    made = RunProgram(args);
  } else {
    std::vector<std::string> args = {"/usr/bin/ssh-keygen", "-q", "-t", spec.hostKeyType, "-N", "", "-f", hostKey_};
    if (spec.hostKeyType == "ecdsa") args.insert(args.end(), {"-b", "256"});
    made = RunProgram(args);
  }
  if (made.exitCode != 0) why_ = "host key not made: " + made.out + made.err;
  return made.exitCode == 0;
}

// Both servers are told to stay in the foreground and log to standard error: a server that forked
// away would leave `pid_` naming a finished process. For sshd this also writes the configuration
// file.
std::vector<std::string> SshServer::ServerArguments(const SshServerSpec& spec) {
  const std::string controller = folder_.File("controller.sh");
  if (spec.kind == SshServerKind::kDropbear) {
    return {"/usr/sbin/dropbear",
            "-F",
            "-E",
            "-w",
            "-j",
            "-k",
            "-P",
            folder_.File("dropbear.pid"),
            "-p",
            address_ + ":" + std::to_string(port_),
            "-r",
            hostKey_,
            "-c",
            controller};
  }
  // For the public-key-only kind both flags are false, which turns off both password methods.
  const bool keyboardInteractive = spec.kind == SshServerKind::kOpenSshKeyboardInteractive;
  const bool password = spec.kind == SshServerKind::kOpenSsh;
  // `sshdConfig` must end in a newline, or "LogLevel" would run into its last line. Negotiations
  // needs the DEBUG level.
  WriteFile(folder_.File("sshd_config"),
            spec.sshdConfig + "LogLevel DEBUG\nListenAddress " + address_ + "\nPort " + std::to_string(port_) +
                "\nHostKey " + hostKey_ +
                (keyboardInteractive ? "\nUsePAM yes\nKbdInteractiveAuthentication yes\n"
                                     : "\nUsePAM no\nKbdInteractiveAuthentication no\n") +
                (password ? "PasswordAuthentication yes\n" : "PasswordAuthentication no\n") +
                (spec.kind == SshServerKind::kOpenSshPublicKeyOnly ? "PubkeyAuthentication yes\n"
                                                                   : "PubkeyAuthentication no\n") +
                "PermitRootLogin no\nAllowUsers " + user_ + "\nForceCommand " + controller +
                "\nStrictModes no\nPidFile none\n");
  return {"/usr/sbin/sshd", "-D", "-e", "-f", folder_.File("sshd_config")};
}

// unshare, the shell and the server replace one another by exec, so the spawned process id becomes
// the server's own. The folder path is the script's `$1`; `shift` drops it, leaving the server's
// command line.
void SshServer::Spawn(const std::vector<std::string>& server) {
  WriteFile(folder_.File("mounts.sh"), kPrivateMounts);
  std::vector<std::string> arguments = {"/usr/bin/unshare",        "--mount",     "--propagation", "private", "/bin/sh",
                                        folder_.File("mounts.sh"), folder_.Path()};
  arguments.insert(arguments.end(), server.begin(), server.end());
  std::vector<char*> argv = NullTerminated(arguments);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, folder_.File("server.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    why_ = "unshare could not be started";
    return;
  }
  bool ended = false;
  const bool listening = WaitUntilListening(
      port_,
      [pid, &ended] {
        int status = 0;
        // A successful waitpid reaps the child, so the result is kept: its id may then be reused
        // and must not be signalled or waited for again.
        ended = waitpid(pid, &status, WNOHANG) == pid;
        return !ended;
      },
      address_);
  if (listening) {
    pid_ = pid;
  } else {
    if (!ended) WaitOrKill(pid, std::chrono::seconds(0));
    // The text ends in a colon because Log() puts the server's own error output right after it.
    why_ = "the server did not start: ";
  }
}

}  // namespace testsupport
