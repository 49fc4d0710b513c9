#pragma once
// brindle's command line: the one switch "InitializeData" (first configuration
// after installation), given as "-InitializeData" or "/InitializeData" in any mix
// of case. Every other parameter is ignored.
#include <string>
#include <vector>

namespace brindle {

// The parameters after the program name.
bool HasInitializeDataSwitch(const std::vector<std::string>& parameters);

}  // namespace brindle
