// The machine of the whole-start scenarios: a Windows 3.1 disk with the
// product installed, program groups with their group files, the DOS
// modules and blockers, a protection list over real files, and the accounts.
// Starts run through host::RunStart with typed keys; the checks read the disk
// afterwards, through a session of their own.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "host/start.h"
#include "platform/machine/machine.h"
#include "tests/support/machine_fixture.h"

namespace scenariotest {

inline constexpr const char* kOwnerPassword = "OWNERPW";  // typed: the field makes capitals
inline constexpr const char* kPupilPassword = "PUPIL";    // Level 2, groups 3 and 4 hidden
inline constexpr const char* kGuestPassword = "GUEST";    // Level 1, every group hidden

struct MachineShape {
    bool safeguard = false;
    bool writeUserFile = true;  // false: the first start makes it from OwnerPassword
    std::string winIni;         // empty: the standard WIN.INI below
    std::string progmanIni;     // empty: the standard PROGMAN.INI below
};

extern const char* const kWinIni;
extern const char* const kProgmanIni;
// The files that the protection list reaches, and the attribute it gives each.
extern const std::map<std::string, unsigned> kListed;

void LayMachine(testsupport::MachineDir& m, const MachineShape& shape = {});

// One start with these keys (SendKeys notation).
host::StartOutcome Start(const testsupport::MachineDir& m, const std::string& keys);
// The same start with a fault planned on its machine.
host::StartOutcome StartWithFault(const testsupport::MachineDir& m, const std::string& keys,
                                  const platform::FaultPlan& plan);

// The machine read back after a start.
struct DiskState {
    std::map<std::string, std::string> groups;        // [Groups], keys in capitals
    std::map<std::string, std::string> parkedGroups;  // PROGMAN.INI [OrvaneWard]
    std::map<std::string, std::string> restrictions;  // PROGMAN.INI [Restrictions]
    std::map<std::string, std::string> windows;       // WIN.INI [windows]
    std::map<std::string, std::string> parkedWin;     // WIN.INI [OrvaneWard]
    std::map<std::string, std::string> modules;       // system-directory module -> whose content
    std::map<std::string, unsigned> listed;           // attributes of the listed files
};
DiskState ReadDisk(testsupport::MachineDir& m);

// The module names and whose content stands under each.
std::map<std::string, std::string> UnlockedModules();
std::map<std::string, std::string> LockedModules();

}  // namespace scenariotest
