// Where KERNEL looks for a file named without a directory: the current
// directory, the Windows directory, then the system directory.
#pragma once

#include <string>

namespace platform {

// Whether a name carries a drive or a directory of its own.
bool HasDirectory(const std::string& name);

// The path of the first existing file of that bare name in the search order,
// or the name itself when none has it or it names a directory of its own.
std::string SearchForFile(const std::string& name);

}  // namespace platform
