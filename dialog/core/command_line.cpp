/*
 * Looks through the parameters for one switch: a single leading dash or slash is skipped and the
 * rest compared whole, so "--InitializeData" is no match.
 */
#include "dialog/core/command_line.h"

#include <algorithm>

#include "platform/text.h"

namespace brindle {
namespace {

bool IsInitializeData(const std::string& parameter) {
  if (parameter.empty() || (parameter[0] != '-' && parameter[0] != '/')) return false;
  return platform::EqualsIgnoreCase(std::string_view(parameter).substr(1), "InitializeData");
}

}  // namespace

bool HasInitializeDataSwitch(const std::vector<std::string>& parameters) {
  return std::any_of(parameters.begin(), parameters.end(), IsInitializeData);
}

}  // namespace brindle
