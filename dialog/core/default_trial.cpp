/*
 * Tests the default addresses in list order and returns at the first that passes. The observer is
 * asked before each test and told after it, so its refusal takes effect between tests.
 */
#include "dialog/core/default_trial.h"

namespace brindle {

std::optional<std::size_t> TryDefaultControllers(const BrindleEnvironment& environment, const std::string& user,
                                                 const std::string& password, ITrialObserver& observer) {
  const auto& addresses = environment.settings.defaultControllers;
  for (std::size_t index = 0; index < addresses.size(); ++index) {
    if (!observer.Trying(index)) return std::nullopt;
    ConnectionTest test;
    test.addressText = addresses[index];
    test.user = user;
    test.program = environment.serviceProgram;
    test.timeout = environment.connectionTestTimeout;
    // A new executor for each address, because RunConnectionTest takes ownership of the one it
    // gets.
    const bool answered = RunConnectionTest(environment.newExecutor(), test, password).passed;
    observer.Tried(index, answered);
    if (answered) return index;
  }
  return std::nullopt;
}

}  // namespace brindle
