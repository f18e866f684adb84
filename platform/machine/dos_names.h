// DOS file names: which names are valid 8.3 names, their upper-case form, and
// the matching of search patterns, done on the fixed 8+3 fields as DOS does.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// A character DOS allows in a file name (any byte from 128 up counts, as a
// code-page letter).
bool IsDosNameChar(unsigned char c);

// The upper-case 8.3 form of a name when it is a valid DOS name: 1 to 8
// characters, optionally a dot and 1 to 3 more.  Returns false otherwise
// (also for "." and "..", which are not names of files).
bool ToDosName(std::string_view name, std::string& upper);

// A search pattern expanded to its 11 fields ("FIL*NAM.*" -> "FIL????????").
// '*' fills the rest of its field with '?' and what follows it in that field is
// ignored.  Returns false for a pattern that is not a valid 8.3 pattern.
bool ExpandPattern(std::string_view pattern, char fields[11]);

// Whether a name ("WIN.INI", or "." / "..") matches the expanded fields: each
// '?' matches any character or the blank that pads a field.
bool MatchesPattern(std::string_view dosName, const char fields[11]);

// Whether a text holds '?' or '*'.
bool HasWildcards(std::string_view text);

}  // namespace platform
