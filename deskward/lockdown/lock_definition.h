// What the lock of an account is, in one place: the files and sections it
// changes and the names of what it leaves there, the keys it writes, the size
// that tells a blocker module from a Windows module, and the rules that say
// which pieces an account's record asks for.  The lock and the unlock passes
// use it, and so may any program that has to tell what a lock left on disk;
// it holds names and pure rules only, and reads and writes nothing.
#pragma once

#include "deskward.h"

// ------------------------------------------------------------ the files --

// The INI files, by bare name: the profile functions keep them in the Windows
// directory.
#define PROGMAN_FILE "PROGMAN.INI"
#define WIN_INI_FILE "win.ini"
// WIN.INI in the Windows directory; its backup while locked, and the name the
// backup is written under until it is whole.
#define WIN_INI_NAME "WIN.INI"
#define BACKUP_FILE "WIN.LCK"
#define NEW_BACKUP_FILE "WINLCK.$$$"
// A backup that holds no key in [windows] is no WIN.INI: it never replaces
// WIN.INI, and is kept under this name for the owner to look at.
#define BAD_BACKUP_FILE "WINLCK.BAD"
// In the program directory: the former attributes of every file the lock's
// protection list changed, and the name the record is written under until it
// is whole.
#define RECORD_FILE "ORVWARD.ATR"
#define NEW_RECORD_FILE "ORVWARD.AT$"

// orvward.ini [OrvaneWard] Printer: non-zero switches the WIN.INI backup on.
#define SAFEGUARD_KEY "Printer"

// --------------------------------------------------------- the sections --

#define GROUPS_SECTION "Groups"
#define WINDOWS_SECTION "windows"
#define RESTRICTIONS_SECTION "Restrictions"
// The section of the same INI file where the lock parks what it moves aside:
// hidden groups in PROGMAN.INI, load= and run= in WIN.INI.
#define PARKING_SECTION "OrvaneWard"
// The lines after the first of a moved key, in the same file as its parked
// first line, under "KEY 2", "KEY 3" ... (see LaterLineKey).
#define LATER_LINES_SECTION "OrvaneWard Lines"
// PROGMAN.INI: what each of Program Manager's [Restrictions] keys held before
// the lock changed it: RECORD_STOOD followed by its value, or RECORD_ABSENT
// for a key that did not stand.
#define RESTRICTIONS_RECORD_SECTION "OrvaneWard Restrictions"
#define RECORD_STOOD '+'
#define RECORD_ABSENT "-"
// The key of that section that is no restriction's, and what it holds: every
// lock on this machine records what it changes, or the keys of the earlier
// version's lock (which recorded nothing) are being taken away.
#define RECORD_MARKER_KEY "Recorded"
#define MARKER_EVERY_LOCK_RECORDS "1"
#define MARKER_TAKING_UNRECORDED "0"

// ORVANE.INI: the rewrites of an INI file by renames that the lock or the
// unlock began and has not finished, one key per INI file (its bare name in
// capitals) whose value says which new text is the system's own (see
// ini_rewrite.h).
#define REWRITES_FILE FAMILY_FILE
#define REWRITES_SECTION "OrvaneWard Rewrites"

// ------------------------------------------------------------- the keys --

// One [Restrictions] key of PROGMAN.INI as the lock leaves it: written with
// LockValue, or deleted where LockValue is NULL.
typedef struct tagRESTRICTIONKEY {
    LPCSTR Key;
    LPCSTR LockValue;
} RESTRICTIONKEY;

// Program Manager's own keys, set at every lock whatever the level.  An
// administrator may set them by hand too: the lock records what they held and
// the unlock gives it back.
#define PROGRAM_MANAGER_KEY_COUNT 4
extern const RESTRICTIONKEY ProgramManagerKeys[PROGRAM_MANAGER_KEY_COUNT];

// The product's tool keys, written as TOOL_KEY_VALUE for the tools an account
// may not open.  They are the product's own: nothing else sets them and the
// system never reads them, so the unlock deletes every one of them, whoever
// wrote it.
#define TOOL_CONTROL 0
#define TOOL_WINSETUP 1
#define TOOL_WINFILE 2
#define TOOL_DOS 3
#define TOOL_KEY_COUNT 4
#define TOOL_KEY_VALUE "1"
extern const LPCSTR ToolKeys[TOOL_KEY_COUNT];

// TRUE for the name of a tool key, without regard to case.
BOOL IsToolKey(LPCSTR key);

// ------------------------------------------------ DOS-application modules --

// A module file larger than this is the genuine Windows one; the blocker
// modules are never larger, so a swapped module is never swapped again.
#define BLOCKER_MODULE_LIMIT 4096L

// One Windows module, the product's blocker that takes its place while
// locked, and the name the Windows module is set aside under.
typedef struct tagMODULEPAIR {
    LPCSTR Module;
    LPCSTR Blocker;
    LPCSTR SetAside;
} MODULEPAIR;

// The first pair (winoldap) and the second (winoa386).
extern const MODULEPAIR ModulePairs[2];

// ---------------------------------------------- what an account asks for --

// An account with a lock of its own: any level but 0.
BOOL AccountIsLocked(const USERRECORD* record);
// The tool key `tool` (TOOL_CONTROL ...): every tool at level 1; at level 2
// the flags say, Control for a RestrictControl of exactly 1 (accounts that the
// product's other programs wrote are read that way, so a 2 keeps the Control
// Panel open as it always has), the others for any value but 0.
BOOL AccountAsksForTool(const USERRECORD* record, int tool);
// DOS applications blocked: level 1, or level 2 with RestrictDos.
BOOL AccountBlocksDos(const USERRECORD* record);
// The protection list applied: levels 1 and 2.
BOOL AccountAppliesProtectionList(const USERRECORD* record);
// load= and run= of WIN.INI [windows] moved aside, at any level.
BOOL AccountMovesLoad(const USERRECORD* record);
BOOL AccountMovesRun(const USERRECORD* record);

// The group number of a [Groups] key: the decimal number from its sixth
// character on, after "Group", as a 16-bit number (blanks and tabs skipped,
// an optional sign, digits up to the first non-digit; none gives 0).  -1 for
// a key too short to carry one.
int GroupNumber(LPCSTR key);
// A [Groups] value that names the Startup group's file (the test is
// case-sensitive, as Program Manager writes the name in capitals).
BOOL IsStartupGroupFile(LPCSTR groupFile);

// What the lock does with one program group.
#define GROUP_SHOWN 0
#define GROUP_HIDDEN 1
// Hidden by its GroupHidden byte alone while it is the Startup group: its
// programs are started by the lock instead of Program Manager.
#define GROUP_HIDDEN_STARTED_BY_LOCK 2
// A number outside 0 to 99 has no byte in GroupHidden: such a group stays,
// unless it is the Startup group and HideStartupGroup is set.
int GroupHiding(const USERRECORD* record, int number, BOOL startup);

// ---------------------------------------------------- the parked lines --

// The name a later line of a parked key is kept under: the parked key, a
// blank and the line's number, 2 for the second line, in a PATH_SIZE buffer.
// FALSE when it would not fit.
BOOL LaterLineKey(LPSTR buffer, LPCSTR parkedKey, WORD number);
// The parked key that a kept line's name belongs to, in a PATH_SIZE buffer:
// the name without its last blank and what follows.  FALSE for a name that
// belongs to none.
BOOL ParkedKeyOfLaterLine(LPCSTR entry, LPSTR parkedKey);
