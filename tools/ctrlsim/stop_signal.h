#pragma once
// The simulator's stop, as something a connection's thread can wait on: a pause in a
// reply ends at once when the simulator stops, without polling a flag.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace ctrlsim {

class StopSignal {
 public:
  void Request() {
    {
      std::lock_guard lock(mutex_);
      requested_ = true;
    }
    changed_.notify_all();
  }

  bool Requested() const {
    std::lock_guard lock(mutex_);
    return requested_;
  }

  // Waits `duration` or until the stop is requested; true when it was.
  bool WaitFor(std::chrono::steady_clock::duration duration) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, duration, [this] { return requested_; });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool requested_ = false;
};

}  // namespace ctrlsim
