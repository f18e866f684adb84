// The Program Manager groups of a machine as an account's GroupHidden bytes
// see them: every key of PROGMAN.INI [Groups], and every key the lock has
// parked in [OrvaneWard], with its group number, its group file and the
// group's title read from that file.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace host {

struct ProgramGroup {
    std::string key;                   // as PROGMAN.INI spells it ("Group3", parked "GROUP3")
    int number = -1;                   // the GroupHidden byte it uses; -1: none (outside 0 to 99)
    std::string path;                  // the group file
    std::optional<std::string> title;  // from the group file, when it is a sound one
    bool parked = false;               // hidden by the lock now: in [OrvaneWard]
    bool startup = false;              // its file is the Startup group's ("STARTUP.GRP")
};

// The group number of a [Groups] key, as the lock reads it: the decimal number
// from the sixth character on; -1 when it lies outside 0 to 99 or the key is
// too short to carry one.
int GroupNumberOfKey(const std::string& key);

// Every group of the machine (needs a session): [Groups] first, in file order,
// then the parked ones.
std::vector<ProgramGroup> ProgramGroups();

// A group's name for a person: its title, or its key and file.
std::string GroupLabel(const ProgramGroup& group);

// The name of group number n, for a report; "group n" when it is unknown.
std::string GroupNumberLabel(const std::vector<ProgramGroup>& groups, int number);

// The keys of a section of a private INI file in the Windows directory, in order.
std::vector<std::string> ProfileKeys(const char* section, const char* file);
std::string ProfileValue(const char* section, const std::string& key, const char* file);

}  // namespace host
