/*
 * Turns the command line into an Options value, or ends the process when there is nothing to run.
 * ParseArguments walks the arguments once from left to right, and each option's value comes from
 * the text after "=" or from the following argument. A bad command line goes to UsageError, which
 * exits with 2, while --help prints the usage text and exits with 0, so a caller that gets a value
 * back can go on starting. Files and the listen address are taken as plain text here; opening and
 * checking them is left to the code that uses them.
 */
#include "tools/ctrlsim/options.h"

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

namespace ctrlsim {
namespace {

// Printed as it stands by --help. The text describes behaviour that is coded elsewhere, so a new
// scenario key, default or exit code has to be changed here by hand as well; the keys themselves
// are checked in ParseScenario and ParseCommand. It is a raw string: backslashes such as those in
// "OK\r\nsystem> " are shown literally, and a closing parenthesis directly followed by a double
// quote would end it early.
constexpr const char* kUsage = R"(Usage: ctrlsim --scenario FILE [options]

Plays the management controller: an SSH-2 server on the loopback interface that
accepts one user with a password and answers exec requests the way the
controller's command line does. Each exec request runs one command on its own
channel; a session may open any number of channels, one after the other.
Several connections are served at once.

Options:
  --scenario FILE     the scenario (YAML, below); required. The file is read
                      again whenever it changes (checked at every new connection,
                      login and exec request), so a test can add records while the
                      simulator runs. Replace it atomically (write a new file and
                      rename it over the old one). A changed file that does not
                      parse leaves the previous scenario in force.
  --listen ADDRESS    numeric loopback address to listen on: 127.0.0.0/8 or ::1
                      (default 127.0.0.1). Any other address is refused.
  --port N            TCP port (default 0: the system picks a free port).
  --host-key FILE     private host key (OpenSSH or PEM format, no passphrase).
                      Use an Ed25519 or ECDSA key: libssh2 1.10 clients cannot
                      use an RSA-only server. Without this option a new Ed25519
                      key is generated in memory at every start.
  --ready-file FILE   once listening, write the port number and a line feed to
                      FILE (atomically, by renaming a temporary file); removed
                      again at a clean stop.
  --verbose           log connections, logins and commands on standard error
                      (passwords are never logged).
  --help              show this text and exit.

Once listening, the one line "listening on ADDRESS:PORT" is printed on standard
output (IPv6 addresses in brackets, e.g. "listening on [::1]:2222"); nothing
else is ever written there. SIGTERM or SIGINT stops the simulator: open
connections are cut, the ready file is removed and the exit code is 0.
Exit code 2: bad command line; 1: cannot start (scenario, host key, socket).

Replies:
  "exit"        the prompt alone (no line break), exit status 0.
  "readlog -a"  the header line, then one line per record, newest first, each
                as INDEX,RECORD where INDEX counts from 1 for the newest, then
                the prompt. Every line ends in CR LF; the prompt has no line
                break. Exit status 0.
  other         the configured reply (commands, below); a command that is not
                configured writes "Command not recognized: COMMAND" and CR LF
                to its standard error stream and exits with status 127.
Each reply is followed by EOF, the exit status (or exit signal) and the close
of the channel, unless a fault says otherwise.

Scenario file (YAML; every key except user and password is optional; unknown
keys are errors):
  user: USERID                  # the one accepted user name
  password: "sim-secret"        # its password (password authentication only)
  prompt: "system> "            # default "system> " (eight bytes)
  header: "Index,Severity,..."  # default: the controller's readlog header
                                # "Index,Severity,Service State,Source,Date,
                                # Sequence #,Event ID,Message,AuxLog"
  records:                      # newest first, each without its Index field
    - "E,Active,SYSTEM,01/02/2024 10:00:00,12,0x0001,Fan 2 failed,"
    - "I,Active,SYSTEM,01/01/2024 09:00:00,11,0x0002,Power on,"
  connection_fault: none        # none | silent | drop-handshake (below)
  keyboard_interactive:         # optional: the only login method is then
    - - text: "Password: "      # keyboard-interactive, asking these rounds of
        echo: false             # prompts; the login succeeds when the one answer
                                # given is the password
  commands:                     # behaviour per exact command text
    "syshealth":
      output: "OK\r\nsystem> " # bytes sent exactly as written
    "info":
      lines: ["a", "b"]         # each line + CR LF, then the prompt
    "readlog -a":               # faults may be put on the built-in replies too
      chunk_size: 16
      chunk_delay_ms: 50

Command keys (for any command, including "exit" and "readlog -a"):
  output: TEXT            replaces the reply with exactly these bytes
  lines: [TEXT, ...]      replaces the reply with these lines (CR LF each) and
                          the prompt. A command listed with neither output nor
                          lines writes only its generated lines, if any
                          ("exit" and "readlog -a" keep their built-in
                          replies).
  exit_status: N          exit status to report (default 0)
  exit_signal: NAME       end with exit-signal NAME (e.g. KILL, no "SIG" prefix)
                          instead of an exit status
  chunk_size: N           send the output in pieces of N bytes, at most 32768
                          (default 0: pieces of 32768 bytes)
  chunk_delay_ms: N       pause N milliseconds after each piece but the last
  drop_after_bytes: N     send the first N bytes of the output, wait 200 ms (so
                          that the client can read them), then cut the TCP
                          connection (no EOF, no exit status, no close, no SSH
                          disconnect). N at or above the output length cuts
                          the connection after the whole output.
  never_close: true       send the output, then nothing: no EOF, no exit status,
                          no close; the channel stays open until the client
                          leaves.
  generate_lines: N       add N generated lines. For the built-in "readlog -a"
                          reply they are N records older than the listed ones,
                          placed before the prompt, each
                            INDEX,I,Active,Simulator,01/01/2024 00:00:00,SEQ,
                            0x00000000,Generated event SEQ PADDING,
                          (one line; SEQ counts down to 1 for the oldest).
                          Otherwise they are appended to the output, each
                            line N PADDING
                          with N counting from 1. Every line ends in CR LF.
  generate_length: N      length in bytes of each generated line without its
                          CR LF (default 0); PADDING repeats a-z0-9 to reach
                          it. A line is never shorter than its fixed part.

Connection faults (connection_fault; applies to connections accepted while it
is in force):
  silent           accept the TCP connection and never send a byte; whatever
                   the client sends is read and dropped.
  drop-handshake   send the SSH version line, read the client's version line,
                   then close the connection before the key exchange.
)";

}  // namespace

// Also called by Listen in main.cpp for an address that is not loopback. Callers rely on it not
// returning and have no error path after it. std::exit does not unwind the stack, so destructors
// of the callers' local objects do not run.
[[noreturn]] void UsageError(const std::string& text) {
  std::cerr << "ctrlsim: " << text << "\nTry ctrlsim --help." << std::endl;
  std::exit(2);  // NOLINT(concurrency-mt-unsafe): argument parsing, before any thread
}

// Options that are not given keep the defaults of the Options struct. An option given twice keeps
// the last value: "--port 1 --port 2" yields 2.
Options ParseArguments(int argc, char** argv) {
  Options options;
  // Starts at 1 because argv[0] is the program's name. The index also moves inside take, when a
  // value is a separate argument.
  for (int i = 1; i < argc; ++i) {
    std::string name = argv[i];
    // Stays unset when the argument has no "=", which is different from an empty value:
    // "--host-key=" sets an empty text and does not use up the next argument.
    std::optional<std::string> value;
    // Splits at the first "=", so a value may contain more of them: "--scenario=a=b.yaml" becomes
    // the name "--scenario" and the value "a=b.yaml". Arguments that do not start with "--" are
    // left whole.
    if (const auto equals = name.find('='); name.rfind("--", 0) == 0 && equals != std::string::npos) {
      value = name.substr(equals + 1);
      name.resize(equals);
    }
    // Call it at most once per option, since it advances i past the value it takes. It does not
    // look at what that value is: in "--scenario --verbose" the text "--verbose" becomes the
    // scenario path.
    auto take = [&]() -> std::string {
      if (value) return *value;
      // Covers an option that comes last without its value; without the check the next step would
      // read the null pointer that ends argv.
      if (i + 1 >= argc) UsageError(name + " needs a value");
      return argv[++i];
    };
    // Acts as soon as it is reached, before the check for --scenario, so --help works alone. An
    // error in an earlier argument is still reported first.
    if (name == "--help" || name == "-h") {
      std::cout << kUsage;
      std::exit(0);  // NOLINT(concurrency-mt-unsafe): argument parsing, before any thread
    } else if (name == "--scenario") {
      options.scenario = take();
    } else if (name == "--listen") {
      options.listen = take();
    } else if (name == "--port") {
      const auto text = take();
      char* end = nullptr;
      // strtol reports overflow only through errno and does not clear it on success, so an old
      // value would otherwise look like a failure.
      errno = 0;
      const long port = std::strtol(text.c_str(), &end, 10);
      // An empty text needs its own test: strtol then returns 0 with end at the terminator, which
      // would pass as port 0. "80x" is refused because end stops at the x, and 65536 by the range.
      // The comparison is made on the long, before it is narrowed to int.
      if (text.empty() || *end != '\0' || errno != 0 || port < 0 || port > 65535)
        UsageError("--port must be a number from 0 to 65535");
      options.port = static_cast<int>(port);
    } else if (name == "--host-key") {
      options.hostKey = take();
    } else if (name == "--ready-file") {
      options.readyFile = take();
    } else if (name == "--verbose" && !value) {
      // A flag takes no value, so "--verbose=1" falls through to the unknown argument error
      // instead of being silently accepted.
      options.verbose = true;
    } else {
      // Reports argv[i], not name, so that the user sees the argument as typed, including anything
      // after "=". No branch has called take at this point, so i still refers to it.
      UsageError("unknown argument " + std::string(argv[i]));
    }
  }
  // Checked after the loop because options may come in any order. An explicit empty value, as in
  // "--scenario=", is refused here too.
  if (options.scenario.empty()) UsageError("--scenario is required");
  return options;
}

}  // namespace ctrlsim
