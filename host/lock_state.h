// The lock of a machine as it really stands: every piece of what the lock
// pass of a restricted account sets, each seen on disk as in force or not, set
// against what the account that holds the lock asks for; and the desktop that
// a user gets now.  `status` shows it, and the report of a start uses it to
// name what could not be applied.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "deskward.h"
#include "host/login_log.h"

namespace host {

enum class LockState { Unlocked, Locked, PartlyLocked };

// "unlocked", "locked", "partly locked".
const char* LockStateName(LockState state);

// The account that the last login recorded (ORVANE.INI UserNo), as the user
// file holds it now.
struct LockHolder {
    std::optional<int> slot;
    std::optional<std::string> name;  // nothing: the slot holds no account
    int level = 0;
    USERRECORD record{};
    // No user file could be read: the account is the one a start holds in
    // memory then, as a new user file would hold it.
    bool inMemory = false;
};

// One thing the lock changes.
struct LockPiece {
    std::string id;    // stable for scripts: "programManager", "tool:Control", "group:GROUP3", ...
    std::string what;  // for a person: "Program Manager restricted"
    bool asked = false;  // the holder's account asks for it
    bool inForce = false;
    std::string detail;  // what stands on disk when it is not as asked, or what is left over
    // Not in force, but something of it stands (one blocker of two, one key of
    // three): a piece of a lock is left.
    bool partial = false;
    // A protection list line lifted by the first pass of a start that ended
    // before anybody logged in; the next restricted login applies it again.
    bool liftedForPrompt = false;
};

struct ProtectedFile {
    std::string path;
    unsigned attributes = 0;
};

struct ProtectionSummary {
    std::string line;  // the list's line
    unsigned value = 0;
    std::vector<ProtectedFile> keeping;  // files that carry the line's attributes now
    std::size_t matching = 0;            // files the line names
};

struct ShownGroup {
    std::string title;  // the group's title, or its key and file
    std::string key;    // as PROGMAN.INI spells it now (a parked one in capitals)
    std::string path;
    int number = -1;  // its group number, shown or parked alike; -1: none
};

// What a user gets at the desktop now, whoever logs in next without a start.
struct Desktop {
    std::vector<ShownGroup> groupsShown;   // in the order of [Settings] Order=
    std::vector<ShownGroup> groupsHidden;  // parked by a lock
    std::vector<std::pair<std::string, std::string>> restrictions;  // PROGMAN.INI [Restrictions]
    bool dosApplicationsStart = true;
    std::string dosDetail;
    std::optional<std::string> load, run;  // in force in [windows]
    std::vector<ProtectionSummary> protection;
};

struct LockAnalysis {
    LockState state = LockState::Unlocked;
    LockHolder holder;
    std::optional<LoginEntry> since;  // the holder's login in the log
    std::vector<LockPiece> pieces;    // asked or found in force
    Desktop desktop;
    // Every protection line of the lock is lifted, and all else of it stands:
    // what a start that ended at the password prompt leaves.
    bool protectionLifted = false;
    // The log's last login, when it names another account than UserNo does:
    // the records disagree, and the lock is judged against both.
    std::optional<LoginEntry> otherLastLogin;
    // Against that account: the pieces it asks for that are not in force.
    std::vector<std::string> otherMissing;
};

// Looks at the machine of the current session.  The holder is the slot given,
// or, without one, the slot of the last login (UserNo).
LockAnalysis AnalyseLock(std::optional<int> holderSlot = std::nullopt);
// The same against an account given whole (the one a start held in memory).
LockAnalysis AnalyseLockOf(const LockHolder& holder);
// The holder as the user file holds the slot, or as a start holds it in
// memory when no user file can be read.
LockHolder HolderOf(int slot);

// Pieces in force or partly standing that the holder's account does not ask for.
std::vector<const LockPiece*> LeftOverPieces(const LockAnalysis& analysis);

// The pieces that the holder's account asks for and that are not in force.
std::vector<const LockPiece*> MissingPieces(const LockAnalysis& analysis);

// Words for a level: "unrestricted", "fully restricted", "restricted by its flags".
std::string LevelWords(int level);

}  // namespace host
