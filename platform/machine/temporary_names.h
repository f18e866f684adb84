// Names of the machine's temporary files: made from the kernel's random pool,
// so that no one can put anything in a temporary's place before it is made.
#pragma once

#include <string>

namespace platform {

// A file name that no one can predict: the prefix, 16 random hexadecimal
// digits, then the suffix.
std::string UnpredictableName(const std::string& prefix, const std::string& suffix);
// Whether a name is one that UnpredictableName made with this prefix (any suffix).
bool IsUnpredictableName(const std::string& name, const std::string& prefix);

}  // namespace platform
