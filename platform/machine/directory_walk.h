// The entries of a host directory, read from its descriptor.
#pragma once

#include <functional>

namespace platform {

// Reads the entries of a directory from its start (its position moves; calls
// that name entries do not use it), "." and ".." left out: `each` gets the
// name and the type the directory entry gives (DT_UNKNOWN where the file
// system does not say).  Returns false when the directory cannot be read.
bool ForEachEntry(int directory,
                  const std::function<void(const char* name, unsigned char type)>& each);

}  // namespace platform
