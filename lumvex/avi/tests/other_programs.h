#pragma once

// Files made by other programs, for tests of what users bring: Debian's
// mencoder (a test dependency, installed by scripts/install-deps).

#include <string>
#include <vector>

namespace other_programs {

// Runs mencoder with the arguments, quietly. Throws std::runtime_error with
// its output when it fails, and says so when it is not installed.
void mencoder(const std::vector<std::string>& arguments);

} // namespace other_programs
