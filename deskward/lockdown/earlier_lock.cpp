// Taking over a machine locked by the earlier version of the lock; see
// earlier_lock.h.
#include "earlier_lock.h"

#include <cstring>

#include "lock_definition.h"
#include "profile_keys.h"
#include "restriction_keys.h"

int RecordsMarker(void) {
    char value[4];
    if (!ProfileKeyExists(RESTRICTIONS_RECORD_SECTION, RECORD_MARKER_KEY, PROGMAN_FILE)) {
        return RECORDS_MARKER_MISSING;
    }
    GetPrivateProfileString(RESTRICTIONS_RECORD_SECTION, RECORD_MARKER_KEY, "", value,
                            sizeof(value), PROGMAN_FILE);
    return std::strcmp(value, MARKER_TAKING_UNRECORDED) == 0 ? RECORDS_MARKER_HOLDS_0
                                                             : RECORDS_MARKER_HOLDS_1;
}

static BOOL WriteMarker(LPCSTR value) {
    return WritePrivateProfileString(RESTRICTIONS_RECORD_SECTION, RECORD_MARKER_KEY, value,
                                     PROGMAN_FILE);
}

BOOL MarkEveryLockRecords(void) {
    return RecordsMarker() != RECORDS_MARKER_MISSING || WriteMarker(MARKER_EVERY_LOCK_RECORDS);
}

// The key holds the value a lock gives it (a key the lock deletes has none).
static BOOL HoldsLockValue(const RESTRICTIONKEY* key) {
    char read[8];
    if (key->LockValue == NULL || !ProfileKeyExists(RESTRICTIONS_SECTION, key->Key, PROGMAN_FILE)) {
        return FALSE;
    }
    GetPrivateProfileString(RESTRICTIONS_SECTION, key->Key, "", read, sizeof(read), PROGMAN_FILE);
    return std::strcmp(read, key->LockValue) == 0;
}

// A machine locked by the earlier version: nothing recorded, and just what
// every lock of it left, NoSaveSettings=1, EditLevel=4, NoRun=1 and no
// NoClose, whatever the account.
static BOOL LockedWithoutRecord(void) {
    for (LPCSTR key : ToolKeys) {
        if (HasRestrictionRecord(key)) return FALSE;
    }
    for (const RESTRICTIONKEY& key : ProgramManagerKeys) {
        if (HasRestrictionRecord(key.Key)) return FALSE;
        BOOL asLocked = key.LockValue != NULL
                            ? HoldsLockValue(&key)
                            : !ProfileKeyExists(RESTRICTIONS_SECTION, key.Key, PROGMAN_FILE);
        if (!asLocked) return FALSE;
    }
    return TRUE;
}

int PrepareRecordedUnlock(void) {
    int marker = RecordsMarker();
    if (marker != RECORDS_MARKER_MISSING) return marker;
    if (LockedWithoutRecord()) {
        // Noted before the first key goes.  Should the note fail, the keys
        // still go, as the earlier version's unlock took them.
        WriteMarker(MARKER_TAKING_UNRECORDED);
        return RECORDS_MARKER_HOLDS_0;
    }
    return WriteMarker(MARKER_EVERY_LOCK_RECORDS) ? RECORDS_MARKER_HOLDS_1 : RECORDS_MARKER_MISSING;
}

void TakeEarlierVersionsLock(void) {
    BOOL taken = TRUE;
    for (const RESTRICTIONKEY& key : ProgramManagerKeys) {
        if (HasRestrictionRecord(key.Key) || !HoldsLockValue(&key)) continue;
        if (!WritePrivateProfileString(RESTRICTIONS_SECTION, key.Key, NULL, PROGMAN_FILE)) {
            DebugTraceNamed("Not unlocked: [Restrictions] key still set: ", key.Key);
            taken = FALSE;
        }
    }
    if (taken) WriteMarker(MARKER_EVERY_LOCK_RECORDS);
}
