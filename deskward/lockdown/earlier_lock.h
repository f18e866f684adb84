// The one-time take-over of a machine locked by the earlier version of the
// lock, which recorded nothing, and whose unlock deleted every [Restrictions]
// key of a lock whatever it held.  The marker of [OrvaneWard Restrictions]
// tells such a machine from one where every lock records what it changes:
//   missing  this version has not run here (or could not write it yet);
//   "1"      every lock here records what it changes: a key without a
//            record is the administrator's, whatever its value;
//   "0"      the earlier version's lock is being taken away.
// "1" is written before the first record and by the first full unlock
// before that unlock gives any key back, and is never deleted.  Only on a
// machine without a marker can unrecorded lock values be the earlier
// version's lock: the unlock then writes "0", deletes every unrecorded key
// that holds a lock's value, and writes "1".  A cut after "0" leaves it for
// the next unlock to finish; a cut before it leaves the machine as it was.
#pragma once

#include "deskward.h"

// What the marker holds.
#define RECORDS_MARKER_MISSING 0
#define RECORDS_MARKER_HOLDS_0 1  // the earlier version's lock is being taken away
#define RECORDS_MARKER_HOLDS_1 2  // every lock here records what it changes

int RecordsMarker(void);
// Writes "1" where the marker is missing; FALSE when it is still missing.
BOOL MarkEveryLockRecords(void);

// At the unlock, before any record is given back: the marker as it stands
// once the unlock may give records back, or RECORDS_MARKER_MISSING when it
// must not (the marker could not be written: once the records were gone,
// keys that hold a lock's values would read as the earlier version's lock).
int PrepareRecordedUnlock(void);
// After the records are given back, where PrepareRecordedUnlock said "0":
// the earlier version's keys go, and the marker says "1" once they have.
void TakeEarlierVersionsLock(void);
