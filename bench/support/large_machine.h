// The large machine of the benchmarks: a shared Windows 3.1 machine filled to
// the limits that a real installation reaches, laid out on the host.
//
// At scale 1: 40 program groups (Windows 3.1's limit) of 50 items each, the
// Startup group among them; a WIN.INI of about 60 KB; a protection list just
// under 64 KB over a tree of 10,000 files; 99 accounts.  Other scales grow or
// shrink every size with the scale, except where a limit of the system caps it
// (99 accounts, a protection list below 64 KB, 75 items in a group file that
// must stay below 64 KB).
#pragma once

#include <filesystem>
#include <string>

namespace bench {

struct LargeMachineShape {
    int groups = 40;         // program groups, the Startup group the last of them
    int itemsPerGroup = 50;  // items in every group, the Startup group too
    int winIniBytes = 60 * 1024;
    int listBytes = 64000;      // the protection list, always below 64 KB
    int treeDirectories = 100;  // directories of the protected tree
    int filesPerDirectory = 100;
    int accounts = 99;  // filled slots of the user file

    static LargeMachineShape ForScale(double scale);
    int treeFiles() const { return treeDirectories * filesPerDirectory; }
};

// The account that the benchmarks log in with: the last filled slot, fully
// restricted, every group hidden (the Startup group through its GroupHidden
// byte, so that the system starts the Startup items itself), load and run
// moved aside.
struct LoginAccount {
    int slot = 0;
    std::string password;  // what is typed; the field turns letters into capitals
};

// The owner password written into orvward.ini, as `deskward init` would.
inline constexpr const char* kOwnerPassword = "OWNER";

// Lays the machine out in `directory` (which must be empty or missing).
// Returns the account to log in with.
LoginAccount MakeLargeMachine(const std::filesystem::path& directory,
                              const LargeMachineShape& shape);

// The built-in default machine with an owner password, as `deskward init`
// makes it.  Returns the account to log in with: "Casual User" (slot 1, empty
// password, restricted), which the default user file holds.
LoginAccount MakeDefaultMachine(const std::filesystem::path& directory);

}  // namespace bench
