// What the lockdown passes share besides the names and rules of the lock
// itself (lock_definition.h): the tests of the DOS-application modules, the
// WIN.INI safeguard's steps, the attributes lifted for a change, and the
// [Restrictions] keys.
#pragma once

#include "deskward.h"
#include "lock_definition.h"
#include "restriction_keys.h"

// A piece of the lock that could not be applied: traced ("Not applied: ..."
// and its name), and the lock pass then reports itself not whole.
void NoteNotApplied(LPCSTR text, LPCSTR name);

// ------------------------------------------------ DOS-application modules --

// TRUE when a file of that name is in the system or Windows directory (OF_EXIST).
BOOL SystemFileExists(LPCSTR fileName);
BOOL FileExistsInWindowsDir(LPCSTR fileName);
// TRUE when the system directory's file of that name is the genuine Windows
// module: seen by the find with attribute mask 0 (neither hidden nor system),
// larger than a blocker, and there for OpenFile as well.
BOOL IsGenuineModule(LPCSTR fileName);

// ------------------------------------------------------ WIN.INI safeguard --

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
