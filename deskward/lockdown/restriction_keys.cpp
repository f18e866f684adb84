// Program Manager's [Restrictions] keys while the desktop is locked, and what
// they were before.  An administrator may have set some of them by hand for
// everybody (NoClose=1, EditLevel=1, or NoSaveSettings=1, EditLevel=4 and
// NoRun=1 just as a lock sets them).  While locked the lock's values stand; at
// the unlock each key the lock changed gets back what it had, and a key that
// no lock changed is left alone, whatever its value.
//
// Before the lock changes a key it records the key's former state in
// PROGMAN.INI [OrvaneWard Restrictions]: "+value" for a key that stood with
// that value, "-" for one that did not.  [OrvaneWard] itself cannot hold them:
// the unlock moves every key of that section to [Groups].  A key already
// recorded (a second lock without an unlock between) keeps its record.  The
// record of a key is written before the key changes and deleted only after the
// key got its former state back, so a power cut between any two steps leaves
// either the key as it was or a record that the next unlock uses.
//
// The earlier version of the lock recorded nothing, and its unlock deleted
// the keys whatever they held.  The section's marker, Recorded=1, tells a
// machine on which every lock records what it changes: it is written before
// the first record and by the first full unlock, before that unlock gives any
// key back, and is never deleted (so the section stays once its records are
// gone).  Only on a machine without it can unrecorded lock values be the
// earlier version's lock; the unlock takes them away then, noting
// Recorded=0 before the first key goes, so that a power cut on the way
// leaves the note for the next unlock to finish.
#include <cstring>

#include "lockdown.h"
#include "profile_keys.h"

// The keys a lock changes, in the order the unlock gives them back.
static LPCSTR const RestrictionKeys[] = {"NoSaveSettings", "EditLevel", "NoRun",   "NoClose",
                                         "Control",        "WinSetup",  "WinFile", "DOS"};

// Writes `mark` followed by `value` as the record of `key`.
static BOOL WriteRecord(LPCSTR key, char mark, LPCSTR value) {
    std::size_t length = std::strlen(value);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, length + 2);
    LPSTR record = block != 0 ? static_cast<LPSTR>(GlobalLock(block)) : NULL;
    if (record == NULL) {
        if (block != 0) GlobalFree(block);
        return FALSE;
    }
    record[0] = mark;
    std::memcpy(record + 1, value, length + 1);
    BOOL written =
        WritePrivateProfileString(RESTRICTIONS_RECORD_SECTION, key, record, PROGMAN_FILE);
    std::memset(record, 0, length + 2);
    GlobalUnlock(block);
    GlobalFree(block);
    return written;
}

static BOOL HasRecord(LPCSTR key) {
    return ProfileKeyExists(RESTRICTIONS_RECORD_SECTION, key, PROGMAN_FILE);
}

// What the marker of the record section says.
#define MARKER_NONE 0    // missing: this version of the lock has not run here
#define MARKER_TAKING 1  // "0": an unrecorded lock's keys are being taken away
#define MARKER_SET 2     // every lock here records what it changes

static int MarkerState(void) {
    char value[4];
    if (!ProfileKeyExists(RESTRICTIONS_RECORD_SECTION, RECORD_MARKER_KEY, PROGMAN_FILE)) {
        return MARKER_NONE;
    }
    GetPrivateProfileString(RESTRICTIONS_RECORD_SECTION, RECORD_MARKER_KEY, "", value,
                            sizeof(value), PROGMAN_FILE);
    return std::strcmp(value, MARKER_TAKING_UNRECORDED) == 0 ? MARKER_TAKING : MARKER_SET;
}

static BOOL WriteMarker(LPCSTR value) {
    return WritePrivateProfileString(RESTRICTIONS_RECORD_SECTION, RECORD_MARKER_KEY, value,
                                     PROGMAN_FILE);
}

// Records the key's state before the lock's first change of it.  The marker
// goes first; the unlock wrote it already unless that write failed, and the
// record alone keeps the key safe until the unlock can write it.
static BOOL RecordFormerState(LPCSTR key) {
    if (HasRecord(key)) return TRUE;
    if (MarkerState() == MARKER_NONE) WriteMarker(MARKER_EVERY_LOCK_RECORDS);
    if (!ProfileKeyExists(RESTRICTIONS_SECTION, key, PROGMAN_FILE)) {
        return WritePrivateProfileString(RESTRICTIONS_RECORD_SECTION, key, RECORD_ABSENT,
                                         PROGMAN_FILE);
    }
    PROFILETEXT former;
    BOOL recorded = ReadProfileText(RESTRICTIONS_SECTION, key, "", PROGMAN_FILE, &former) &&
                    WriteRecord(key, RECORD_STOOD, former.Text);
    ReleaseProfileText(&former);
    return recorded;
}

BOOL SetRestriction(LPCSTR key, LPCSTR value) {
    if (!RecordFormerState(key)) return FALSE;
    // A key deleted goes with every line of it: a second line would stand
    // in its place.
    if (value == NULL) return DeleteEveryLine(RESTRICTIONS_SECTION, key, PROGMAN_FILE);
    return WritePrivateProfileString(RESTRICTIONS_SECTION, key, value, PROGMAN_FILE);
}

// The key's value is `value`, as read.
static BOOL RestrictionIs(LPCSTR key, LPCSTR value) {
    char read[8];
    if (!ProfileKeyExists(RESTRICTIONS_SECTION, key, PROGMAN_FILE)) return FALSE;
    GetPrivateProfileString(RESTRICTIONS_SECTION, key, "", read, sizeof(read), PROGMAN_FILE);
    return std::strcmp(read, value) == 0;
}

// The key holds the value a lock gives it: EditLevel 4, the others 1.
static BOOL HoldsLockValue(LPCSTR key) {
    return RestrictionIs(key, std::strcmp(key, "EditLevel") == 0 ? "4" : "1");
}

// A machine locked by the earlier version of the lock, which recorded
// nothing: every lock of it left NoSaveSettings=1, EditLevel=4, NoRun=1 and no
// NoClose, whatever the account.
static BOOL LockedWithoutRecord(void) {
    for (LPCSTR key : RestrictionKeys) {
        if (HasRecord(key)) return FALSE;
    }
    return HoldsLockValue("NoSaveSettings") && HoldsLockValue("EditLevel") &&
           HoldsLockValue("NoRun") &&
           !ProfileKeyExists(RESTRICTIONS_SECTION, "NoClose", PROGMAN_FILE);
}

// Gives one key back what its record says; the record goes once it has.
static BOOL ReturnRestriction(LPCSTR key) {
    PROFILETEXT record;
    BOOL returned = FALSE;
    if (ReadProfileText(RESTRICTIONS_RECORD_SECTION, key, "", PROGMAN_FILE, &record)) {
        if (record.Text[0] == RECORD_STOOD) {
            returned =
                WritePrivateProfileString(RESTRICTIONS_SECTION, key, record.Text + 1, PROGMAN_FILE);
        } else {
            // "-" (and a record that says nothing clear): the key did not stand.
            returned = DeleteEveryLine(RESTRICTIONS_SECTION, key, PROGMAN_FILE);
        }
    }
    ReleaseProfileText(&record);
    return returned &&
           WritePrivateProfileString(RESTRICTIONS_RECORD_SECTION, key, NULL, PROGMAN_FILE);
}

// The keys of the earlier version's lock go, as its unlock took them: every
// key without a record that holds a lock's value.  The tool keys are the
// product's own and only ever written as 1.  Once all of them are gone the
// marker says that every lock records.
static void TakeUnrecordedLock(void) {
    BOOL taken = TRUE;
    for (LPCSTR key : RestrictionKeys) {
        if (HasRecord(key) || !HoldsLockValue(key)) continue;
        if (!WritePrivateProfileString(RESTRICTIONS_SECTION, key, NULL, PROGMAN_FILE)) {
            DebugTraceNamed("Not unlocked: [Restrictions] key still set: ", key);
            taken = FALSE;
        }
    }
    if (taken) WriteMarker(MARKER_EVERY_LOCK_RECORDS);
}

void ReturnRestrictions(void) {
    int marker = MarkerState();
    if (marker == MARKER_NONE && LockedWithoutRecord()) {
        // Noted before the first key goes.  Should the note fail, the keys
        // still go, as the earlier version's unlock took them.
        WriteMarker(MARKER_TAKING_UNRECORDED);
        marker = MARKER_TAKING;
    } else if (marker == MARKER_NONE && !WriteMarker(MARKER_EVERY_LOCK_RECORDS)) {
        // Without the marker a record must not go: once the records were
        // gone, keys that hold a lock's values would read as the earlier
        // version's lock.  They stay recorded for the next unlock.
        for (LPCSTR key : RestrictionKeys) {
            if (HasRecord(key)) {
                DebugTraceNamed("Not unlocked: [Restrictions] key not given back: ", key);
            }
        }
        return;
    }
    for (LPCSTR key : RestrictionKeys) {
        if (!HasRecord(key)) continue;
        if (!ReturnRestriction(key)) {
            DebugTraceNamed("Not unlocked: [Restrictions] key not given back: ", key);
        }
    }
    if (marker == MARKER_TAKING) TakeUnrecordedLock();
}
