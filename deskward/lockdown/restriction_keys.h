// PROGMAN.INI [Restrictions] while the desktop is locked, and after.
//
// Program Manager's own keys (NoSaveSettings, EditLevel, NoRun, NoClose) may
// have been set by an administrator for everybody, some of them to just what
// a lock sets.  While locked the lock's values stand; at the unlock each key
// the lock changed gets back what it had, and a key no lock changed is left
// alone.  Before the lock changes such a key it records the key's former
// state in [OrvaneWard Restrictions] ("+value", or "-" for a key that did not
// stand; [OrvaneWard] cannot hold it, the unlock moves every key of that
// section to [Groups]).  A key recorded already (a second lock without an
// unlock between) keeps its record.
//
// The product's tool keys (Control, WinSetup, WinFile, DOS) are its own:
// nothing else has a say in them and the system never reads them.  The lock
// writes those the account asks for, without a record, and the unlock deletes
// every one of them, whoever set it: a tool key set by hand does not outlast
// the next start.
//
// The steps for one of Program Manager's keys, and what a power cut after
// each leaves for the next unlock:
//   lock    1. the marker Recorded=1, where it is missing (earlier_lock.h);
//           2. the record of the key's state;
//           3. the key set to the lock's value, or deleted.
//   unlock  4. the key as its record says;
//           5. the record deleted.
//   after 1      no record: the unlock leaves the key alone.
//   after 2      the record of the key as it still stands: the unlock writes
//                that state (no change) and deletes the record.
//   after 3      the lock whole: the unlock gives the key back.
//   after 4      the key as before and its record: the next unlock writes
//                the same state again, then deletes the record.
// A tool key is one write at the lock and one deletion at the unlock; a cut
// anywhere leaves it standing or gone, and the next unlock deletes it.
#pragma once

#include "deskward.h"

// Sets (value) or deletes (NULL) a key of PROGMAN.INI [Restrictions] for the
// lock; one of Program Manager's keys only once the state it had before the
// lock is recorded.  FALSE when the record or the change could not be
// written.
BOOL SetRestriction(LPCSTR key, LPCSTR value);
// Gives each of Program Manager's keys that the lock changed its former
// state back, leaves every other one alone, and deletes the tool keys; a
// machine locked by the earlier version (which recorded nothing) loses that
// lock's keys (earlier_lock.h).
void ReturnRestrictions(void);
// TRUE when the key's former state is recorded.
BOOL HasRestrictionRecord(LPCSTR key);
