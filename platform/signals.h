#pragma once
// Process-wide signal dispositions that programs of this project set up once at
// start, before any thread is started.
#include <signal.h>

#include <filesystem>

namespace platform {

// Ignores SIGPIPE for the whole process: a write to a connection the peer has
// closed then fails with EPIPE, which the writer reports, instead of ending the
// process without a word. 0, or the errno of the failure.
int IgnoreBrokenPipe();

// Sets SIGCHLD to its default: a disposition of "ignore" inherited from the starting
// process would make the kernel reap every child unasked, so that no wait could
// learn how a child ended. 0, or the errno of the failure.
int DefaultChildSignal();

// When SIGTERM, SIGHUP or SIGINT arrives, the folder and the files directly in it are
// removed before the signal ends the process as it would have (a signal the process
// ignores stays ignored). One folder per process: a later call names another one.
// Also while a hold (below) lives: the signal then waits for its end.
// 0, or the errno of the failure.
int RemoveFolderWhenSignalled(const std::filesystem::path& folder);

// While an object of this class lives, SIGTERM, SIGHUP and SIGINT do not end the
// process: blocked in the thread that holds them, so that none interrupts its system
// calls (a call to the service manager would fail with EINTR), and noted by the
// handler in whichever other thread one lands on; the work goes on. When the last
// hold ends, the first signal that came acts as it would have (the folder above
// removed, then its default action ends the process). For work that must not be cut
// in half, such as stopping a service and starting it again. A signal the process
// ignores stays ignored. Holds may nest and may live in several threads; each ends in
// the thread that made it.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld();
  ~EndingSignalsHeld();
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
  sigset_t previousMask_;
};

}  // namespace platform
