#pragma once
// The scenario the simulator plays: credentials, prompt, event log and the behaviour of
// each command, read from a YAML file.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ctrlsim {

inline constexpr const char* kDefaultPrompt = "system> ";
inline constexpr const char* kDefaultHeader =
    "Index,Severity,Service State,Source,Date,Sequence #,Event ID,Message,AuxLog";
inline constexpr const char* kReadLogCommand = "readlog -a";
inline constexpr const char* kExitCommand = "exit";

// What happens to a TCP connection once it has been accepted.
enum class ConnectionFault {
  kNone,           // a normal SSH server
  kSilent,         // accept TCP and never send a byte
  kDropHandshake,  // send the version line, read the client's, then close the socket
};

// How one command answers. Every field has a neutral default.
struct CommandBehaviour {
  std::optional<std::string> output;              // bytes sent as they are (replaces the built-in reply)
  std::optional<std::vector<std::string>> lines;  // each line + CR LF, then the prompt
  int exitStatus = 0;
  std::string exitSignal;                     // when set, exit-signal is sent instead of exit-status
  std::size_t chunkSize = 0;                  // 0: the output goes in pieces of up to 32768 bytes
  unsigned chunkDelayMs = 0;                  // pause after each piece
  std::optional<std::size_t> dropAfterBytes;  // cut the connection after this many bytes
  bool neverClose = false;                    // no EOF, no exit status, no close after the output
  std::size_t generateLines = 0;              // generated lines (or records, for readlog -a)
  std::size_t generateLength = 0;             // length of each generated line, without CR LF
};

// One question of a keyboard-interactive round.
struct LoginPrompt {
  std::string text;
  bool echo = false;  // the client may show what is typed
};

struct Scenario {
  std::string user;
  std::string password;
  std::string prompt = kDefaultPrompt;
  std::string header = kDefaultHeader;
  std::vector<std::string> records;  // newest first, without the Index field
  ConnectionFault connectionFault = ConnectionFault::kNone;
  std::map<std::string, CommandBehaviour> commands;
  // When set, the only login method is keyboard-interactive with these rounds of
  // questions; the login succeeds when the one answer given is the password.
  std::vector<std::vector<LoginPrompt>> keyboardInteractive;
};

// Parses the YAML text; throws std::runtime_error naming the offending key.
Scenario ParseScenario(const std::string& yamlText);

// The reply of the simulated controller to one exec request.
struct Reply {
  std::string output;
  std::string errorOutput;  // written to the extended (stderr) stream
  CommandBehaviour behaviour;
};
Reply BuildReply(const Scenario& scenario, const std::string& command);

// The scenario file, re-read whenever its inode, size or modification time changes.
class ScenarioStore {
 public:
  explicit ScenarioStore(std::string path);
  // Loads the file the first time; throws std::runtime_error when it cannot.
  void LoadInitial();
  // The current scenario, reloading a changed file first. A file that no longer parses
  // leaves the previous scenario in force (and is reported on standard error).
  std::shared_ptr<const Scenario> Current();

 private:
  struct Stamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    long long mtimeNs = 0;
    bool operator==(const Stamp&) const = default;
  };
  static Stamp StampOf(const struct stat& info);
  std::shared_ptr<const Scenario> Load(Stamp& stamp);

  std::string path_;
  std::mutex mutex_;
  Stamp stamp_;
  std::shared_ptr<const Scenario> current_;
};

}  // namespace ctrlsim
