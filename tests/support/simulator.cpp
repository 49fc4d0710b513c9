/*
 * Runs the controller simulator as a child process and steers it through a scenario file. The
 * constructor writes the scenario, spawns the binary and reads the address and port from its first
 * output line. SetScenario and AddRecord change the scenario kept in memory and write the whole of
 * it again, so the file always comes from scenario_. Stop ends the process and remembers the exit
 * code, which lets the destructor call it again without harm.
 */
#include "tests/support/simulator.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/support/process.h"

extern char** environ;

namespace testsupport {
namespace {

// A YAML double-quoted scalar holding exactly `text`.
std::string Quote(const std::string& text) {
  std::string result = "\"";
  for (const char c : text) {
    // The comparison below needs the unsigned value: where char is signed, a UTF-8 byte such as
    // 0xC3 would be negative, count as less than 0x20 and be escaped instead of copied.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        result += "\\\"";
        break;
      case '\\':
        result += "\\\\";
        break;
      case '\r':
        result += "\\r";
        break;
      case '\n':
        result += "\\n";
        break;
      case '\t':
        result += "\\t";
        break;
      default:
        // Other control characters are written as two hex digits: the escape character, 27,
        // becomes \x1b. That is four characters and a null, which fits the buffer.
        if (byte < 0x20 || byte == 0x7f) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
          result += escaped;
        } else {
          result += c;
        }
    }
  }
  return result + "\"";
}

}  // namespace

std::string SimScenario::ToYaml() const {
  std::ostringstream yaml;
  yaml << "user: " << Quote(user) << "\n";
  yaml << "password: " << Quote(password) << "\n";
  yaml << "prompt: " << Quote(prompt) << "\n";
  // A missing header leaves the key out altogether, which the reader can tell from a header that
  // is set but empty.
  if (header) yaml << "header: " << Quote(*header) << "\n";
  yaml << "connection_fault: " << Quote(connectionFault) << "\n";
  // A key with nothing after it would be null in YAML, so an empty list is written out as []. The
  // rounds and the commands below follow the same rule, with {} for the empty map.
  yaml << "records:" << (records.empty() ? " []" : "") << "\n";
  for (const auto& record : records) yaml << "  - " << Quote(record) << "\n";
  if (!keyboardInteractive.empty()) {
    yaml << "keyboard_interactive:\n";
    for (const auto& round : keyboardInteractive) {
      yaml << "  -" << (round.empty() ? " []" : "") << "\n";
      for (const auto& [text, echo] : round)
        yaml << "    - {text: " << Quote(text) << ", echo: " << (echo ? "true" : "false") << "}\n";
    }
  }
  yaml << "commands:" << (commands.empty() ? " {}" : "") << "\n";
  for (const auto& [name, command] : commands) {
    yaml << "  " << Quote(name) << ":\n";
    if (command.output) yaml << "    output: " << Quote(*command.output) << "\n";
    if (command.lines) {
      yaml << "    lines: [";
      // The lines go into one bracketed list, as in ["a", "b"]; an empty list comes out as []
      // without special handling.
      for (std::size_t i = 0; i < command.lines->size(); ++i) yaml << (i ? ", " : "") << Quote((*command.lines)[i]);
      yaml << "]\n";
    }
    yaml << "    exit_status: " << command.exitStatus << "\n";
    if (!command.exitSignal.empty()) yaml << "    exit_signal: " << Quote(command.exitSignal) << "\n";
    yaml << "    chunk_size: " << command.chunkSize << "\n";
    yaml << "    chunk_delay_ms: " << command.chunkDelayMs << "\n";
    if (command.dropAfterBytes) yaml << "    drop_after_bytes: " << *command.dropAfterBytes << "\n";
    yaml << "    never_close: " << (command.neverClose ? "true" : "false") << "\n";
    yaml << "    generate_lines: " << command.generateLines << "\n";
    yaml << "    generate_length: " << command.generateLength << "\n";
  }
  return yaml.str();
}

Simulator::Simulator(SimScenario scenario, std::vector<std::string> extraArguments, std::string binary)
    : scenario_(std::move(scenario)), scenarioPath_(folder_.File("scenario.yml")) {
  // The file must be complete before the spawn, because the simulator gets its path as an
  // argument.
  WriteScenarioText(scenario_.ToYaml());

  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  // Error output goes to a file rather than a pipe, so nobody has to read it while the simulator
  // runs.
  posix_spawn_file_actions_addopen(&actions, 2, folder_.File("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Port 0 leaves the choice of a free port to the system; the real number is read from the first
  // output line.
  std::vector<std::string> arguments = {binary, "--scenario", scenarioPath_, "--port", "0"};
  arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
  std::vector<char*> pointers;
  for (auto& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  const int spawned = posix_spawn(&pid_, binary.c_str(), &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  stdoutFd_ = out[0];
  if (spawned != 0) {
    pid_ = -1;
    close(stdoutFd_);
    // The destructor does not run when the constructor throws, so the descriptors are closed here
    // by hand.
    if (previousScenarioFd_ >= 0) close(previousScenarioFd_);
    throw std::runtime_error("cannot start " + binary + ": " + std::strerror(spawned));
  }

  // The first line on standard output is "listening on ADDRESS:PORT". The deadline only
  // guards against a simulator that hangs; it normally answers within milliseconds.
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The line may arrive in pieces, so reading goes on until the line break. Each poll lasts at
  // most 100 ms, which brings the deadline check round again.
  while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd entry{stdoutFd_, POLLIN, 0};
    if (poll(&entry, 1, 100) <= 0) continue;
    char buffer[256];
    const ssize_t n = read(stdoutFd_, buffer, sizeof buffer);
    if (n <= 0) break;
    line.append(buffer, static_cast<std::size_t>(n));
  }
  const std::string prefix = "listening on ";
  // The last colon is the one before the port, since an IPv6 address has colons itself. For
  // "listening on [::1]:4022" the prefix takes 13 characters and the colon is at index 18, which
  // leaves "[::1]"; the brackets are then cut off to give "::1".
  const auto colon = line.rfind(':');
  if (line.rfind(prefix, 0) != 0 || colon == std::string::npos) {
    // Stopping first provides the exit code, and the process has ended by the time its error
    // output is read for the message.
    const int code = Stop();
    if (previousScenarioFd_ >= 0) close(previousScenarioFd_);
    throw std::runtime_error("the simulator did not start (exit code " + std::to_string(code) + ", output \"" + line +
                             "\", error output \"" + ErrorOutput() + "\")");
  }
  address_ = line.substr(prefix.size(), colon - prefix.size());
  if (address_.size() > 1 && address_.front() == '[') address_ = address_.substr(1, address_.size() - 2);
  port_ = std::stoi(line.substr(colon + 1));
}

Simulator::~Simulator() {
  Stop();
  if (previousScenarioFd_ >= 0) close(previousScenarioFd_);
}

void Simulator::SetScenario(SimScenario scenario) {
  scenario_ = std::move(scenario);
  WriteScenarioText(scenario_.ToYaml());
}

void Simulator::AddRecord(const std::string& record) {
  // The new record goes to the front of the list, ahead of the older ones.
  scenario_.records.insert(scenario_.records.begin(), record);
  WriteScenarioText(scenario_.ToYaml());
}

void Simulator::WriteScenarioText(const std::string& text) {
  // The simulator notices a new file by its inode, size and time. The replaced file is
  // held open until the next write so that its inode cannot come back for the new file.
  const int replaced = open(scenarioPath_.c_str(), O_RDONLY | O_CLOEXEC);
  // The text is written beside the scenario and then renamed over it. The rename swaps the file in
  // one step, so the simulator reads either the old scenario or the new one, never half of one.
  const std::string temporary = scenarioPath_ + ".new";
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file << text;
    if (!file.flush()) throw std::runtime_error("cannot write " + temporary);
  }
  if (std::rename(temporary.c_str(), scenarioPath_.c_str()) != 0)
    throw std::runtime_error("cannot replace " + scenarioPath_);
  // Only the file replaced last is kept open; the one before it is released now that the new file
  // is in place. On the first write there was nothing to open, and the stored value is -1.
  if (previousScenarioFd_ >= 0) close(previousScenarioFd_);
  previousScenarioFd_ = replaced;
}

int Simulator::Stop() {
  // Later calls return the stored code and signal nothing, as the pid may belong to another
  // process once the child has been reaped.
  if (exitCode_) return *exitCode_;
  int status = 0;
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    status = WaitOrKill(pid_, std::chrono::seconds(30));
    pid_ = -1;
  }
  if (stdoutFd_ >= 0) close(stdoutFd_), stdoutFd_ = -1;
  // A simulator that ended by a signal, including the SIGKILL after 30 seconds, gives -1.
  exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return *exitCode_;
}

}  // namespace testsupport
