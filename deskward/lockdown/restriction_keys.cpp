// The lock's [Restrictions] keys, the record of what Program Manager's keys
// held before, and their give-back; see restriction_keys.h.
#include "restriction_keys.h"

#include <cstring>

#include "earlier_lock.h"
#include "lock_definition.h"
#include "profile_keys.h"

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

BOOL HasRestrictionRecord(LPCSTR key) {
    return ProfileKeyExists(RESTRICTIONS_RECORD_SECTION, key, PROGMAN_FILE);
}

// Step 2: records the key's state before the lock's first change of it.  The
// marker goes first (step 1); the unlock wrote it already unless that write
// failed, and the record alone keeps the key safe until the unlock can.
static BOOL RecordFormerState(LPCSTR key) {
    if (HasRestrictionRecord(key)) return TRUE;
    MarkEveryLockRecords();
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
    // A tool key is the product's own: it has nothing of anyone's to keep.
    if (!IsToolKey(key) && !RecordFormerState(key)) return FALSE;
    // Step 3.  A key deleted goes with every line of it: a second line would
    // stand in its place.
    if (value == NULL) return DeleteEveryLine(RESTRICTIONS_SECTION, key, PROGMAN_FILE);
    return WritePrivateProfileString(RESTRICTIONS_SECTION, key, value, PROGMAN_FILE);
}

// Steps 4 and 5: gives one key back what its record says; the record goes
// once it has.
static BOOL ReturnRestriction(LPCSTR key) {
    PROFILETEXT record;
    BOOL returned = FALSE;
    if (ReadProfileText(RESTRICTIONS_RECORD_SECTION, key, "", PROGMAN_FILE, &record)) {
        if (record.Text[0] == RECORD_STOOD) {
            returned =
                WritePrivateProfileString(RESTRICTIONS_SECTION, key, record.Text + 1, PROGMAN_FILE);
        } else {
            // RECORD_ABSENT (and a record that says nothing clear): the key
            // did not stand.
            returned = DeleteEveryLine(RESTRICTIONS_SECTION, key, PROGMAN_FILE);
        }
    }
    ReleaseProfileText(&record);
    return returned &&
           WritePrivateProfileString(RESTRICTIONS_RECORD_SECTION, key, NULL, PROGMAN_FILE);
}

// Every tool key goes, every line of it.  An earlier build recorded them as
// it records Program Manager's keys; such a record says nothing any more and
// goes after its key.
static void DeleteToolKeys(void) {
    for (LPCSTR key : ToolKeys) {
        if (!DeleteEveryLine(RESTRICTIONS_SECTION, key, PROGMAN_FILE)) {
            DebugTraceNamed("Not unlocked: [Restrictions] key still set: ", key);
        } else if (HasRestrictionRecord(key)) {
            WritePrivateProfileString(RESTRICTIONS_RECORD_SECTION, key, NULL, PROGMAN_FILE);
        }
    }
}

void ReturnRestrictions(void) {
    int marker = PrepareRecordedUnlock();
    for (const RESTRICTIONKEY& key : ProgramManagerKeys) {
        if (!HasRestrictionRecord(key.Key)) continue;
        // Without the marker a record must not go (earlier_lock.h): the key
        // stays recorded for the next unlock.
        if (marker == RECORDS_MARKER_MISSING || !ReturnRestriction(key.Key)) {
            DebugTraceNamed("Not unlocked: [Restrictions] key not given back: ", key.Key);
        }
    }
    if (marker == RECORDS_MARKER_HOLDS_0) TakeEarlierVersionsLock();
    DeleteToolKeys();
}
