// Moving a key out of its section while the desktop is locked, and back: a
// hidden group's key out of PROGMAN.INI [Groups], load= and run= out of
// WIN.INI [windows].  Every line of the key goes, and every line comes back.
//
// The first line is parked in [OrvaneWard] of the same file under the parked
// key's name, as it always was, so that what the product's other programs
// read there stays as it is.  Lines after the first (which Windows never
// reads, but which the file holds) are kept in [OrvaneWard Lines] of the same
// file, as "KEY 2", "KEY 3" ... and come back right after the first line.
// Where load= or run= cannot move whole, its lines stay and only the first
// one's value is parked (see ParkKey).
#pragma once

#include "deskward.h"

// Moves every line of `key` out of `section` of `file`: the later lines are
// kept first, then the first line is parked as `parkedKey`, then every line
// is deleted from the section.  skipEmpty is for a key whose empty value does
// nothing (load=, run=): an empty first value moves nothing, and where the
// lines cannot all be moved without losing one (a later line runs past the
// 64 KB that Windows reads, or the kept lines would not stay inside it), they
// all stay where they are and only the first line's value is parked, the line
// left with an empty value.  TRUE when no line of the key is in force in the
// section any more, or (skipEmpty) there was nothing to move.
BOOL ParkKey(LPCSTR file, LPCSTR section, LPCSTR key, LPCSTR parkedKey, BOOL skipEmpty);

// Brings a parked key back into `section`: its first line, then its later
// lines right after it (replacing any later line that stands there).  The
// parked copies go only once the lines stand again.  With skipEmpty an empty
// parked value stays where it is.  FALSE when something stays parked.
BOOL ReturnParkedKey(LPCSTR file, LPCSTR section, LPCSTR parkedKey, BOOL skipEmpty);

// Deletes the later lines kept for a key that is no longer parked: a power
// cut between the two deletions of a return, or a park that stopped before
// its first line went, leaves them.
void ClearOrphanLaterLines(LPCSTR file);
