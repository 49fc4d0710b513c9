#pragma once
// Plays the service manager for tests: creates a notify socket, starts a program
// with NOTIFY_SOCKET set, records every notify message, and sends SIGTERM.
#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "tests/support/files.h"

namespace testsupport {

class ServiceManager {
 public:
  ServiceManager();
  ~ServiceManager();
  ServiceManager(const ServiceManager&) = delete;
  ServiceManager& operator=(const ServiceManager&) = delete;

  // Starts the program (no arguments) with NOTIFY_SOCKET and the extra environment.
  void Start(const std::string& program, const std::map<std::string, std::string>& environment = {});

  // Waits until a notify message containing `text` arrives; false on time-out or
  // when the process ended first.
  bool WaitForMessage(const std::string& text, std::chrono::milliseconds timeout);
  // Sends SIGTERM and waits up to a minute for the exit; returns the exit code (-1 on
  // a signal or time-out, after which the process is killed).
  int Stop();
  // Waits for the process to end by itself; the exit code, or -1.
  int WaitForExit(std::chrono::milliseconds timeout);
  // Kills the process at once (SIGKILL) and reaps it.
  void Kill();

  const std::vector<std::string>& Messages();
  // The process id of the program last started, also after it ended: its journal
  // entries carry it as _PID.
  pid_t StartedPid() const { return startedPid_; }
  // Whatever the process wrote to standard output and error.
  std::string Output() const;

 private:
  void Drain(int timeoutMs);
  int Reap(bool wait, std::chrono::milliseconds timeout);

  TempFolder folder_{"tw-notify"};  // the notify socket and the output file
  std::string socketPath_;
  std::string outputPath_;
  int socket_ = -1;
  pid_t pid_ = -1;
  pid_t startedPid_ = -1;
  std::vector<std::string> messages_;
};

}  // namespace testsupport
