// Looks at a machine directory from the host side after a fault: copies a
// machine for the next attempt, reads its INI files, and lists what a start
// that the owner logged into has not given back whole and unlocked.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace reliability {

namespace fs = std::filesystem;

// Copies a machine directory, DOS attributes (user.DOSATTRIB) included.
void CopyMachine(const fs::path& from, const fs::path& to);

// An INI file as Windows reads it: sections and keys without regard to case,
// the first of two equal keys counting.
struct IniText {
    std::map<std::string, std::map<std::string, std::string>> sections;  // lower-case names
    std::vector<std::string> lines;  // non-empty lines, trimmed, lower case
    bool has(const std::string& section, const std::string& key) const;
    std::string value(const std::string& section, const std::string& key) const;
};
IniText ParseIni(const std::string& text);

// The host file of a DOS path in a machine directory, found without regard to
// case (the platform creates upper-case names; the test may have written others).
// Empty when there is no such file.
fs::path FindHostFile(const fs::path& machine, const std::string& dosPath);
bool ReadMachineFile(const fs::path& machine, const std::string& dosPath, std::string& content);

// Every original INI line that the file no longer holds anywhere, as often as
// it is missing (a key parked in another section counts as held).  With
// countKept, a later line kept in [OrvaneWard Lines] as "KEY n=value" counts
// as held too.  Missing file: every line.
std::vector<std::string> MissingLines(const std::string& originalText, const std::string& nowText,
                                      bool countKept = false);

// Every file that differs between two machines in content or DOS attributes,
// or is only in one of them (machine.ini aside).
std::vector<std::string> Differences(const fs::path& a, const fs::path& b);

// The DOS attributes of a file as the platform sees them (xattr or store);
// -1 when there is no such file.
int DosAttributesOf(const fs::path& machine, const std::string& dosPath);

// What the machine at `after` has lost or still has locked, measured against
// the machine at `original` (empty: whole and unlocked).
std::vector<std::string> RecoveryProblems(const fs::path& original, const fs::path& after);

// Right after a start that met a fault: what can no longer be brought back by
// the next start (an INI file emptied or cut short, WIN.INI lost with no whole
// WIN.LCK to restore it from).  Lines the lock parked elsewhere in the same
// file count as kept.
std::vector<std::string> DamageAfterFault(const fs::path& original, const fs::path& after);

// A short description of the lock's traces left in a machine, for the report
// of a point that did not recover (module names in place, WIN.LCK, parked keys).
std::string DescribeLockState(const fs::path& original, const fs::path& machine);

}  // namespace reliability
