// What the lockdown passes share, so that the lock and the unlock agree on
// every name: the INI files and sections they change, the attribute value of a
// protected file, the DOS-application modules and their blockers, and the
// WIN.INI safeguard's switch and files.
#pragma once

#include "deskward.h"

// The INI files, by bare name: the profile functions keep them in the Windows
// directory.
#define PROGMAN_FILE "PROGMAN.INI"
#define WIN_INI_FILE "win.ini"
// The section of the same INI file where the lock parks what it moves aside:
// hidden groups in PROGMAN.INI, load= and run= in WIN.INI.
#define PARKING_SECTION "OrvaneWard"
#define GROUPS_SECTION "Groups"
#define WINDOWS_SECTION "windows"
#define RESTRICTIONS_SECTION "Restrictions"
// The lock's own sections of the same files: the lines after the first of a
// moved key ("KEY 2", "KEY 3" ...), and what each [Restrictions] key held
// before the lock changed it ("+value", or "-" for a key that did not stand).
#define LATER_LINES_SECTION "OrvaneWard Lines"
#define RESTRICTIONS_RECORD_SECTION "OrvaneWard Restrictions"
// The key of that section that is no restriction's: "1" on a machine where
// every lock records what it changes (see restriction_keys.cpp).
#define RECORD_MARKER_KEY "Recorded"

// A piece of the lock that could not be applied: traced ("Not applied: ..."
// and its name), and the lock pass then reports itself not whole.
void NoteNotApplied(LPCSTR text, LPCSTR name);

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

// TRUE when a file of that name is in the system or Windows directory (OF_EXIST).
BOOL SystemFileExists(LPCSTR fileName);
BOOL FileExistsInWindowsDir(LPCSTR fileName);
// TRUE when the system directory's file of that name is the genuine Windows
// module: seen by the find with attribute mask 0 (neither hidden nor system),
// larger than a blocker, and there for OpenFile as well.
BOOL IsGenuineModule(LPCSTR fileName);

// ------------------------------------------------------ WIN.INI safeguard --

// orvward.ini [OrvaneWard] Printer: non-zero switches the safeguard on.
#define SAFEGUARD_KEY "Printer"
// WIN.INI in the Windows directory; the backup, and the name it is written
// under until it is whole.
#define WIN_INI_NAME "WIN.INI"
#define BACKUP_FILE "WIN.LCK"
#define NEW_BACKUP_FILE "WINLCK.$$$"
// A backup that holds no key in [windows] is no WIN.INI: it never replaces
// WIN.INI, and is kept under this name for the owner to look at.
#define BAD_BACKUP_FILE "WINLCK.BAD"

// Whether the safeguard is on.
BOOL SafeguardOn(void);
// The WIN.INI path (the Windows directory and "\WIN.INI") in a PATH_SIZE
// buffer; FALSE, with an empty buffer, when it cannot be had.
BOOL GetWinIniPath(LPSTR pathBuffer);
// Makes WIN.LCK from WIN.INI: written under its other name, renamed once it
// is whole, then protected.  FALSE when no whole backup could be made.
BOOL MakeWinIniBackup(LPCSTR winIniPath);
// Deletes what a backup cut short left under the other name.
void ClearBackupLeftover(void);
// TRUE when WIN.LCK holds at least one key in [windows], as a WIN.INI does.
BOOL BackupIsWinIni(void);
// Renames a WIN.LCK that is no WIN.INI to its own name (replacing an earlier
// one), with a trace; FALSE when the rename failed.
BOOL SetBadBackupAside(void);

// SetProtectAttributes for a caller that must know: TRUE when DOS took the
// change (the lock's attributes, which must stand or be reported).
BOOL SetAttributesOf(LPCSTR path, WORD attributes);

// A file's attributes lifted for a change the owner's read-only (or hidden, or
// system) attribute would refuse, and put back after it.  LiftAttributes
// returns what the file had (NO_ATTRIBUTES when it has none or is missing).
#define NO_ATTRIBUTES 0xFFFF
WORD LiftAttributes(LPCSTR path);
void PutBackAttributes(LPCSTR path, WORD attributes);

// ------------------------------------------------------- [Restrictions] --

// Sets (value) or deletes (NULL) a key of PROGMAN.INI [Restrictions] for the
// lock, once the state it had before the lock is recorded.  FALSE when the
// record or the change could not be written.
BOOL SetRestriction(LPCSTR key, LPCSTR value);
// Gives every key the lock changed its former state back, and leaves every
// other key alone; a machine locked by the earlier version (which recorded
// nothing, and left no marker) loses the lock's keys.
void ReturnRestrictions(void);
