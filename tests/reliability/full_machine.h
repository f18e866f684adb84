// A machine with every feature of the lock in use: the owner, a restricted
// account that hides groups (the Startup group among them), suppresses load and
// run and blocks DOS, a protection list over real files and the WIN.INI
// safeguard.  The reliability tests copy it afresh for every fault they try.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "deskward.h"
#include "tests/support/machine_fixture.h"

namespace reliability {

// The passwords typed at the dialog (upper case: the field makes capitals).
inline constexpr const char* kOwnerPassword = "OWNERPW";
inline constexpr const char* kPupilPassword = "PUPIL";  // Level 2, Startup hidden by its byte
inline constexpr const char* kGuestPassword = "GUEST";  // Level 1, HideStartupGroup
inline constexpr int kOwnerSlot = 0;
inline constexpr int kPupilSlot = 2;
inline constexpr int kGuestSlot = 3;

// An account as the test writes it; the password is given in plain text.
struct Account {
    std::string name;
    std::string password;
    WORD level = 0;
    WORD restrictControl = 0, restrictWinSetup = 0, restrictWinFile = 0, restrictDos = 0;
    WORD hideStartupGroup = 0, suppressLoad = 0, suppressRun = 0;
    std::vector<int> hiddenGroups;
};

// The user file, byte for byte: the 124-byte header and 99 records, the
// passwords scrambled as the library keeps them.
std::string UserFileBytes(const std::vector<Account>& accounts);

// A Program Manager group file (Windows 3.x .GRP) holding items with these
// command lines.
std::string GroupFileBytes(const std::string& title, const std::vector<std::string>& commands);

// The genuine DOS-application modules (more than 4096 bytes) and the blocker
// modules (at most 4096), each with content of its own so that a swap shows.
std::string GenuineModule(const std::string& name);
std::string BlockerModule(const std::string& name);

// The original texts of the machine's INI files.
extern const char* const kWinIni;
extern const char* const kProgmanIni;

enum class UserFileKind {
    Written,     // ORVWARD.CFG laid out by the test
    FirstStart,  // no user file: the first start makes it from OwnerPassword
};

// Lays the machine into a fresh test machine directory.
// With `safeguard` false the WIN.INI safeguard is off (orvward.ini Printer=0).
void LayFullMachine(testsupport::MachineDir& machine, UserFileKind users = UserFileKind::Written,
                    bool safeguard = true);

// Product files and protected files, as DOS paths, for the checks.
extern const std::vector<std::string> kProtectedByList;  // files the list reaches

}  // namespace reliability
