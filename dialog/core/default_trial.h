#pragma once
// The default-controller trial of the first configuration: the default addresses one
// after the other with the factory login, through the same connection test as OK,
// until one answers. Both front ends run it: the dialog on a thread of its own, the
// headless program in line.
#include <cstddef>
#include <optional>
#include <string>

#include "dialog/core/brindle_environment.h"

namespace brindle {

class ITrialObserver {
 public:
  virtual ~ITrialObserver() = default;
  // Before the address at `index` is tried; false stops the trial.
  virtual bool Trying(std::size_t index) = 0;
  // The address at `index` answered or not.
  virtual void Tried(std::size_t index, bool answered) = 0;
};

// The index in environment.settings.defaultControllers of the first address that
// answered; nothing when none did or the observer stopped the trial. The password is
// the factory password (the caller's copy, which it wipes).
std::optional<std::size_t> TryDefaultControllers(const BrindleEnvironment& environment, const std::string& user,
                                                 const std::string& password, ITrialObserver& observer);

}  // namespace brindle
