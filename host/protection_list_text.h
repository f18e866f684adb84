// The protection list ORVWARD.PRT as text: CR LF lines "directory,name,attributes",
// read the way the library reads them, and the checks that keep a new line to
// what the library can apply as it was meant.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace host {

// Limits the library's buffers set.
constexpr std::size_t kListLineLimit = 259;    // characters of a line, and of every joined path
constexpr std::size_t kListSizeLimit = 65535;  // the whole list stays below 64 KB
constexpr std::size_t kLongestDosName = 12;    // "NAMEXXXX.EXT"

// One line as the library reads it.
struct ProtectionLine {
    std::string text;        // without its CR LF
    bool terminated = true;  // ended by CR LF (the library ignores a last line without)
    std::string directory;   // the fields, split at the first two commas
    std::string name;
    std::string attributeField;
    unsigned value = 0;  // 1 read-only, 2 hidden, 3 both, 0 none
    // Why the library passes the line over or misreads it; empty when it applies it.
    std::string problem;
};

// Splits the bytes of a list into CR LF lines and reads each.
std::vector<ProtectionLine> ParseProtectionList(const std::string& bytes);
// The attribute value the library finds in an attribute field.
unsigned AttributeValue(const std::string& field);
// "READONLY,HIDE", "READONLY", "HIDE" or "none" for a value.
std::string AttributeWords(unsigned value);

// A new line from what a person gave, or the reason it is refused.  The
// directory and name come back in capitals, the attributes in the one order
// the library reads.
struct NewLineCheck {
    bool ok = false;
    std::string line;
    std::string problem;
};
NewLineCheck MakeProtectionLine(const std::string& directory, const std::string& name,
                                const std::optional<std::string>& attributes);

// The list's bytes with one line added at the end or one line (1-based) taken out.
std::string AppendLine(const std::string& bytes, const std::string& line);
std::string RemoveLine(const std::string& bytes, std::size_t lineNumber);

}  // namespace host
