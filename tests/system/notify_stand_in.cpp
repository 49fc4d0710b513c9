// A Type=notify service for the service-control tests: it reports ready after a
// pause, or exits with 1 before it is ready, and on SIGTERM takes its time to stop.
//
//   notify_stand_in <ready after ms> <exit during start after ms, -1 never> <stop delay ms>
#include <signal.h>
#include <systemd/sd-daemon.h>

#include <chrono>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const std::chrono::milliseconds readyAfter(std::atoll(argv[1]));
  const long long exitAfter = std::atoll(argv[2]);
  const std::chrono::milliseconds stopDelay(std::atoll(argv[3]));

  // SIGTERM stays pending until the stand-in asks for it.
  sigset_t terminate;
  sigemptyset(&terminate);
  sigaddset(&terminate, SIGTERM);
  sigprocmask(SIG_BLOCK, &terminate, nullptr);

  if (exitAfter >= 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(exitAfter));
    return 1;
  }
  std::this_thread::sleep_for(readyAfter);
  sd_notify(0, "READY=1");
  int signal = 0;
  sigwait(&terminate, &signal);
  std::this_thread::sleep_for(stopDelay);
  return 0;
}
