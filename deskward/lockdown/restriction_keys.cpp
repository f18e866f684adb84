// Program Manager's [Restrictions] keys while the desktop is locked, and what
// they were before.  An administrator may have set some of them by hand for
// everybody (NoClose=1, EditLevel=1).  While locked the lock's values stand;
// at the unlock each key the lock changed gets back what it had, and a key
// that no lock changed is left alone.
//
// Before the lock changes a key it records the key's former state in
// PROGMAN.INI [OrvaneWard Restrictions]: "+value" for a key that stood with
// that value, "-" for one that did not.  [OrvaneWard] itself cannot hold them:
// the unlock moves every key of that section to [Groups].  A key already
// recorded (a second lock without an unlock between) keeps its record.  The
// record of a key is written before the key changes and deleted only after the
// key got its former state back, so a power cut between any two steps leaves
// either the key as it was or a record that the next unlock uses.
#include <cstring>

#include "lockdown.h"
#include "profile_keys.h"

#define RECORD_SECTION "OrvaneWard Restrictions"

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
    BOOL written = WritePrivateProfileString(RECORD_SECTION, key, record, PROGMAN_FILE);
    std::memset(record, 0, length + 2);
    GlobalUnlock(block);
    GlobalFree(block);
    return written;
}

// Records the key's state before the lock's first change of it.
static BOOL RecordFormerState(LPCSTR key) {
    if (ProfileKeyExists(RECORD_SECTION, key, PROGMAN_FILE)) return TRUE;
    if (!ProfileKeyExists(RESTRICTIONS_SECTION, key, PROGMAN_FILE)) {
        return WritePrivateProfileString(RECORD_SECTION, key, "-", PROGMAN_FILE);
    }
    PROFILETEXT former;
    BOOL recorded = ReadProfileText(RESTRICTIONS_SECTION, key, "", PROGMAN_FILE, &former) &&
                    WriteRecord(key, '+', former.Text);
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

// A machine locked by the earlier version of the lock, which recorded
// nothing: every lock of it left NoSaveSettings=1, EditLevel=4, NoRun=1 and no
// NoClose, whatever the account.
static BOOL LockedWithoutRecord(void) {
    return RestrictionIs("NoSaveSettings", "1") && RestrictionIs("EditLevel", "4") &&
           RestrictionIs("NoRun", "1") &&
           !ProfileKeyExists(RESTRICTIONS_SECTION, "NoClose", PROGMAN_FILE);
}

// Gives one key back what its record says; the record goes once it has.
static BOOL ReturnRestriction(LPCSTR key) {
    PROFILETEXT record;
    BOOL returned = FALSE;
    if (ReadProfileText(RECORD_SECTION, key, "", PROGMAN_FILE, &record)) {
        if (record.Text[0] == '+') {
            returned =
                WritePrivateProfileString(RESTRICTIONS_SECTION, key, record.Text + 1, PROGMAN_FILE);
        } else {
            // "-" (and a record that says nothing clear): the key did not stand.
            returned = DeleteEveryLine(RESTRICTIONS_SECTION, key, PROGMAN_FILE);
        }
    }
    ReleaseProfileText(&record);
    return returned && WritePrivateProfileString(RECORD_SECTION, key, NULL, PROGMAN_FILE);
}

void ReturnRestrictions(void) {
    BOOL recorded = FALSE;
    for (LPCSTR key : RestrictionKeys) {
        if (ProfileKeyExists(RECORD_SECTION, key, PROGMAN_FILE)) recorded = TRUE;
    }
    if (!recorded) {
        // An empty record left by an unlock that a power cut stopped goes.
        DeleteSectionIfEmpty(RECORD_SECTION, PROGMAN_FILE);
        // The earlier version's lock: its keys go, as its unlock took them.
        // The tool keys are the product's own and only ever written as 1.
        if (!LockedWithoutRecord()) return;
        for (LPCSTR key : RestrictionKeys) {
            BOOL lockValue = std::strcmp(key, "EditLevel") == 0 ? RestrictionIs(key, "4")
                                                                : RestrictionIs(key, "1");
            if (lockValue &&
                !WritePrivateProfileString(RESTRICTIONS_SECTION, key, NULL, PROGMAN_FILE)) {
                DebugTraceNamed("Not unlocked: [Restrictions] key still set: ", key);
            }
        }
        return;
    }
    for (LPCSTR key : RestrictionKeys) {
        if (!ProfileKeyExists(RECORD_SECTION, key, PROGMAN_FILE)) continue;
        if (!ReturnRestriction(key)) {
            DebugTraceNamed("Not unlocked: [Restrictions] key not given back: ", key);
        }
    }
    DeleteSectionIfEmpty(RECORD_SECTION, PROGMAN_FILE);
}
