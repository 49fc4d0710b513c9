/*
 * Reads the YAML scenario, keeps it up to date while the server runs and works out the reply to a
 * command. ParseScenario checks the text strictly and throws on the first fault, with the place of
 * the fault in the message. ScenarioStore wraps it with file access: LoadInitial lets a fault
 * through to its caller, while Current reports it and stays with the scenario it had. Scenarios
 * are handed out as shared pointers to const data, so one request can go on with its own while
 * another thread brings in a newer file. BuildReply works on such a scenario alone and touches
 * neither files nor shared state.
 */
#include "tools/ctrlsim/scenario.h"

#include <sys/stat.h>
#include <yaml-cpp/yaml.h>

#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <stdexcept>

namespace ctrlsim {
namespace {

constexpr const char* kCrLf = "\r\n";

// Each level of parsing extends `where`, and Load puts the path in front, so a message reads like:
// sim.yaml: commands["info"].exit_status: must be a number in range.
[[noreturn]] void Fail(const std::string& where, const std::string& what) {
  throw std::runtime_error(where + ": " + what);
}

// Refusing unknown keys turns a misspelt option into an error instead of a fault that silently
// does not happen. A new key must be added to the caller's list as well as read there.
void CheckKeys(const YAML::Node& map, const std::set<std::string>& known, const std::string& where) {
  if (!map.IsMap()) Fail(where, "must be a mapping");
  for (const auto& entry : map) {
    const auto key = entry.first.as<std::string>();
    if (!known.count(key)) Fail(where, "unknown key \"" + key + "\"");
  }
}

std::string Text(const YAML::Node& node, const std::string& where) {
  // A key with nothing after it is a null node and not a scalar, so "user:" alone is refused. A
  // number passes and keeps its written form: password: 0123 gives the text "0123".
  if (!node.IsScalar()) Fail(where, "must be a text");
  return node.as<std::string>();
}

template <typename T>
T Number(const YAML::Node& node, const std::string& where) {
  // Translates yaml-cpp's conversion error into one that names the scenario key.
  try {
    return node.as<T>();
  } catch (const YAML::Exception&) {
    Fail(where, "must be a number in range");
  }
}

bool Flag(const YAML::Node& node, const std::string& where) {
  try {
    return node.as<bool>();
  } catch (const YAML::Exception&) {
    Fail(where, "must be true or false");
  }
}

std::vector<std::string> TextList(const YAML::Node& node, const std::string& where) {
  if (!node.IsSequence()) Fail(where, "must be a list of texts");
  std::vector<std::string> result;
  for (std::size_t i = 0; i < node.size(); ++i) result.push_back(Text(node[i], where + "[" + std::to_string(i) + "]"));
  return result;
}

CommandBehaviour ParseCommand(const YAML::Node& node, const std::string& where) {
  CommandBehaviour behaviour;
  // A command listed with nothing after it is valid: it counts as configured and keeps the default
  // behaviour.
  if (node.IsNull()) return behaviour;
  CheckKeys(node,
            {"output", "lines", "exit_status", "exit_signal", "chunk_size", "chunk_delay_ms", "drop_after_bytes",
             "never_close", "generate_lines", "generate_length"},
            where);
  // Both keys replace the whole reply, so giving both would leave one of them without effect.
  if (node["output"] && node["lines"]) Fail(where, "give either output or lines, not both");
  if (node["output"]) behaviour.output = Text(node["output"], where + ".output");
  if (node["lines"]) behaviour.lines = TextList(node["lines"], where + ".lines");
  if (node["exit_status"]) behaviour.exitStatus = Number<int>(node["exit_status"], where + ".exit_status");
  if (node["exit_signal"]) {
    behaviour.exitSignal = Text(node["exit_signal"], where + ".exit_signal");
    if (behaviour.exitSignal.empty()) Fail(where + ".exit_signal", "must not be empty");
  }
  if (node["chunk_size"]) behaviour.chunkSize = Number<std::size_t>(node["chunk_size"], where + ".chunk_size");
  if (node["chunk_delay_ms"])
    behaviour.chunkDelayMs = Number<unsigned>(node["chunk_delay_ms"], where + ".chunk_delay_ms");
  if (node["drop_after_bytes"])
    behaviour.dropAfterBytes = Number<std::size_t>(node["drop_after_bytes"], where + ".drop_after_bytes");
  if (node["never_close"]) behaviour.neverClose = Flag(node["never_close"], where + ".never_close");
  if (node["generate_lines"])
    behaviour.generateLines = Number<std::size_t>(node["generate_lines"], where + ".generate_lines");
  if (node["generate_length"])
    behaviour.generateLength = Number<std::size_t>(node["generate_length"], where + ".generate_length");
  return behaviour;
}

// The outer list holds the rounds and each inner list the prompts of one round, with the order of
// the file kept. An error names both positions: keyboard_interactive[0][1] is the second prompt of
// the first round.
std::vector<std::vector<LoginPrompt>> ParseRounds(const YAML::Node& node, const std::string& where) {
  if (!node.IsSequence()) Fail(where, "must be a list of rounds, each a list of prompts");
  std::vector<std::vector<LoginPrompt>> rounds;
  for (std::size_t r = 0; r < node.size(); ++r) {
    const std::string round = where + "[" + std::to_string(r) + "]";
    if (!node[r].IsSequence()) Fail(round, "must be a list of prompts");
    std::vector<LoginPrompt> prompts;
    for (std::size_t i = 0; i < node[r].size(); ++i) {
      const std::string at = round + "[" + std::to_string(i) + "]";
      CheckKeys(node[r][i], {"text", "echo"}, at);
      LoginPrompt prompt;
      if (node[r][i]["text"]) prompt.text = Text(node[r][i]["text"], at + ".text");
      if (node[r][i]["echo"]) prompt.echo = Flag(node[r][i]["echo"], at + ".echo");
      prompts.push_back(prompt);
    }
    rounds.push_back(prompts);
  }
  return rounds;
}

// A line of exactly `length` bytes (unless the prefix alone is longer): the prefix, then
// a repeating alphabet so that long lines are easy to check.
std::string Padded(std::string prefix, std::size_t length) {
  static const std::string kAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (std::size_t i = 0; prefix.size() < length; ++i) prefix += kAlphabet[i % kAlphabet.size()];
  return prefix;
}

}  // namespace

// Builds a complete Scenario or throws, so a half-read one does not reach the caller. An empty
// text loads as a null node and fails the mapping check.
Scenario ParseScenario(const std::string& yamlText) {
  YAML::Node root;
  try {
    root = YAML::Load(yamlText);
  } catch (const YAML::Exception& error) {
    throw std::runtime_error(std::string("not valid YAML: ") + error.what());
  }
  CheckKeys(root,
            {"user", "password", "prompt", "header", "records", "connection_fault", "commands", "keyboard_interactive"},
            "scenario");
  Scenario scenario;
  if (!root["user"]) Fail("scenario", "the key \"user\" is required");
  if (!root["password"]) Fail("scenario", "the key \"password\" is required");
  scenario.user = Text(root["user"], "user");
  scenario.password = Text(root["password"], "password");
  if (root["prompt"]) scenario.prompt = Text(root["prompt"], "prompt");
  if (root["header"]) scenario.header = Text(root["header"], "header");
  // Null is accepted here, so a "records:" key whose entries have all been removed means an empty
  // log.
  if (root["records"] && !root["records"].IsNull()) scenario.records = TextList(root["records"], "records");
  if (root["connection_fault"]) {
    const auto fault = Text(root["connection_fault"], "connection_fault");
    if (fault == "none") {
      scenario.connectionFault = ConnectionFault::kNone;
    } else if (fault == "silent") {
      scenario.connectionFault = ConnectionFault::kSilent;
    } else if (fault == "drop-handshake") {
      scenario.connectionFault = ConnectionFault::kDropHandshake;
    } else {
      Fail("connection_fault", "must be none, silent or drop-handshake");
    }
  }
  if (const auto rounds = root["keyboard_interactive"]; rounds && !rounds.IsNull())
    scenario.keyboardInteractive = ParseRounds(rounds, "keyboard_interactive");
  if (const auto commands = root["commands"]; commands && !commands.IsNull()) {
    if (!commands.IsMap()) Fail("commands", "must be a mapping from command text to behaviour");
    for (const auto& entry : commands) {
      const auto name = entry.first.as<std::string>();
      scenario.commands[name] = ParseCommand(entry.second, "commands[\"" + name + "\"]");
    }
  }
  return scenario;
}

// Picks the base text in a fixed order: configured output, configured lines, the built-in replies,
// then the error for a command that is not configured. The command must match a configured key
// exactly, including case and spaces.
Reply BuildReply(const Scenario& scenario, const std::string& command) {
  Reply reply;
  const auto configured = scenario.commands.find(command);
  if (configured != scenario.commands.end()) reply.behaviour = configured->second;
  // Refers to the copy inside the reply, not to the scenario, so setting the exit status further
  // down leaves the shared scenario unchanged.
  const auto& behaviour = reply.behaviour;
  const bool readLog = command == kReadLogCommand;

  if (behaviour.output) {
    // Sent as written: no prompt or line break is added, so the scenario has to include them.
    reply.output = *behaviour.output;
  } else if (behaviour.lines) {
    for (const auto& line : *behaviour.lines) reply.output += line + kCrLf;
    reply.output += scenario.prompt;
  } else if (command == kExitCommand) {
    reply.output = scenario.prompt;
  } else if (readLog) {
    std::ostringstream text;
    text << scenario.header << kCrLf;
    std::size_t index = 0;
    // Numbering starts at 1 for the newest record: the first entry "E,Active" goes out as
    // "1,E,Active".
    for (const auto& record : scenario.records) text << ++index << ',' << record << kCrLf;
    // Generated records are older than the listed ones; their sequence numbers count
    // down so that every record text differs.
    for (std::size_t i = 0; i < behaviour.generateLines; ++i) {
      ++index;
      // With two listed records and generate_lines 3, the generated ones get the indexes 3, 4 and
      // 5 and the sequence numbers 3, 2 and 1. One byte of generate_length is kept for the closing
      // comma: 100 pads to 99. Zero is handled apart because subtracting 1 from an unsigned 0
      // would wrap to a huge length.
      const auto sequence = behaviour.generateLines - i;
      // The Message field is padded; the AuxLog field after it stays empty.
      text << Padded(std::to_string(index) + ",I,Active,Simulator,01/01/2024 00:00:00," + std::to_string(sequence) +
                         ",0x00000000,Generated event " + std::to_string(sequence) + " ",
                     behaviour.generateLength > 0 ? behaviour.generateLength - 1 : 0)
           << ',' << kCrLf;
    }
    text << scenario.prompt;
    reply.output = text.str();
    // Returns here because the generated records are already in the text, before the prompt; the
    // loop at the end would add them a second time as plain lines.
    return reply;
  } else if (configured == scenario.commands.end()) {
    // Only for commands missing from the scenario. One that is listed without output or lines
    // skips this and sends just its generated lines.
    reply.errorOutput = "Command not recognized: " + command + kCrLf;
    reply.behaviour.exitStatus = 127;
  }
  // Appended after whatever was chosen above, so with configured lines these come after the
  // prompt.
  for (std::size_t i = 0; i < behaviour.generateLines; ++i)
    reply.output += Padded("line " + std::to_string(i + 1) + " ", behaviour.generateLength) + kCrLf;
  return reply;
}

ScenarioStore::ScenarioStore(std::string path) : path_(std::move(path)) {}

// Identifies one version of the file. A rename over the old file usually changes the inode even if
// size and time are equal; an edit in place shows in the size or the time. The time is in
// nanoseconds: 5 s and 7 ns give 5000000007.
ScenarioStore::Stamp ScenarioStore::StampOf(const struct stat& info) {
  return {info.st_dev, info.st_ino, info.st_size,
          static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec};
}

std::shared_ptr<const Scenario> ScenarioStore::Load(Stamp& stamp) {
  struct stat info {};
  if (stat(path_.c_str(), &info) != 0) throw std::runtime_error("cannot read the scenario file " + path_);
  // Taken before the file is read: if it changes in between, the stored stamp is the older one and
  // the next Current loads again. It is also set when parsing fails, which Current relies on.
  stamp = StampOf(info);
  std::ifstream file(path_, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read the scenario file " + path_);
  std::ostringstream text;
  text << file.rdbuf();
  try {
    return std::make_shared<const Scenario>(ParseScenario(text.str()));
  } catch (const std::exception& error) {
    throw std::runtime_error(path_ + ": " + error.what());
  }
}

void ScenarioStore::LoadInitial() {
  std::lock_guard lock(mutex_);
  current_ = Load(stamp_);
}

// The lock is held through the reload, so of several requests that meet a changed file one loads
// it and the others wait for the result. If the file cannot be found, the scenario in force stays
// without a message.
std::shared_ptr<const Scenario> ScenarioStore::Current() {
  std::lock_guard lock(mutex_);
  struct stat info {};
  if (stat(path_.c_str(), &info) == 0) {
    const Stamp now = StampOf(info);
    if (!(now == stamp_)) {
      Stamp loaded;
      try {
        // Load throws before the assignment happens, so a failed load leaves current_ as it was.
        current_ = Load(loaded);
      } catch (const std::exception& error) {
        std::cerr << "ctrlsim: keeping the previous scenario: " << error.what() << std::endl;
      }
      // Remember the failed version too, so that it is reported once and not on every request.
      stamp_ = loaded.size >= 0 ? loaded : now;
    }
  }
  return current_;
}

}  // namespace ctrlsim
