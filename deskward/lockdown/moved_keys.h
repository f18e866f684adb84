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
//
// The steps of ParkKey, and what a power cut after each leaves for the next
// unlock (which returns every parked key, then clears kept lines of no
// parked key):
//   1. the later lines kept (a leftover of an earlier park cut short goes
//      first): kept lines of no parked key, the key whole in its section;
//      the unlock clears them.
//   2. the first line parked: the key parked and still in force; the unlock
//      writes it back over itself, its later lines in place of the ones that
//      stand, and deletes the parked copies.
//   3. the kept lines read back, with room: no change on disk.  Where they do
//      not, the undo deletes the parked first line, then the kept lines: a
//      cut in between leaves kept lines of no parked key, which the unlock
//      clears.
//   4. the key deleted from its section: parked.  The unlock brings it back.
// The fallback for load= and run= writes the parked value, then empties the
// first line: a cut between the two leaves the value in both places, and the
// unlock writes it back over itself.
//
// The steps of ReturnParkedKey: the first line written back into the section,
// then the later lines after it (a rewrite of the file, ini_rewrite.h), then
// the parked first line deleted, then the kept lines.  A cut before the first
// deletion leaves the key both returned and parked: the next unlock returns
// it again, the same lines in the same place; a cut after it leaves kept
// lines of no parked key, which ClearOrphanLaterLines deletes.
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
