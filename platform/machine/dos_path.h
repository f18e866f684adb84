// DOS paths in their parsed form: a drive letter and the upper-case 8.3
// components below the drive's root, with "." and ".." folded and relative
// paths resolved against the current directory.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The longest full path DOS accepts ("C:\" and what follows), without its NUL.
constexpr std::size_t kMaxDosPath = 127;

struct DosPath {
    char drive = 'C';
    std::vector<std::string> components;  // upper case; empty for the root
    bool isRoot() const { return components.empty(); }
    std::string full() const;  // "C:\WINDOWS\WIN.INI"
    DosPath parent() const;
};

// Parses a DOS path against a current directory given in full form ("C:\" or
// "C:\WINDOWS").  A last component may hold wildcards when allowWildcards is
// set.  Returns 0 or error 3 (path not found) for a malformed path, a
// component that is not an 8.3 name, ".." above the root, or a full form longer
// than kMaxDosPath characters.
unsigned ParseDosPath(std::string_view text, const DosPath& currentDirectory, bool allowWildcards,
                      DosPath& out);

}  // namespace platform
