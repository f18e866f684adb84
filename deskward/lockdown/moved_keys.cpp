// Moving keys aside and back with every line of them.
#include "moved_keys.h"

#include <cstring>

#include "kept_lines_room.h"
#include "key_lines.h"
#include "lockdown.h"
#include "profile_keys.h"

// Deletes the later lines kept for a parked key from line `from` on.
static BOOL ForgetLaterLines(LPCSTR file, LPCSTR parkedKey, WORD from) {
    char entry[PATH_SIZE];
    for (WORD number = from; number != 0 && LaterLineKey(entry, parkedKey, number); ++number) {
        if (!ProfileKeyExists(LATER_LINES_SECTION, entry, file)) return TRUE;
        if (!DeleteEveryLine(LATER_LINES_SECTION, entry, file)) return FALSE;
    }
    return FALSE;
}

// Deletes `count` kept lines of a parked key, lines `from` on.  In a file that
// reaches the 64 KB that Windows reads, a write in front of a kept line can
// have moved it past them, where no profile function sees it; each deletion
// brings text back from there, so the lines are looked for again, pass after
// pass, until a pass finds none of them.
static BOOL ForgetKeptLines(LPCSTR file, LPCSTR parkedKey, WORD from, WORD count) {
    char entry[PATH_SIZE];
    for (WORD pass = 0; pass <= count; ++pass) {
        BOOL deleted = FALSE;
        for (WORD i = 0; i < count; ++i) {
            if (!LaterLineKey(entry, parkedKey, static_cast<WORD>(from + i))) return FALSE;
            if (!ProfileKeyExists(LATER_LINES_SECTION, entry, file)) continue;
            if (!DeleteEveryLine(LATER_LINES_SECTION, entry, file)) return FALSE;
            deleted = TRUE;
        }
        if (!deleted) return TRUE;
    }
    return TRUE;
}

// Every kept line of the key, lines `from` on, reads back as it was kept.
static BOOL KeptLinesReadBack(LPCSTR file, LPCSTR parkedKey, WORD from, const KEYLINES* lines) {
    char entry[PATH_SIZE];
    WORD number = from;
    BOOL same = TRUE;
    for (LPCSTR value = NextKeyLine(lines, NULL); same && value != NULL;
         value = NextKeyLine(lines, value), ++number) {
        if (!LaterLineKey(entry, parkedKey, number) ||
            !ProfileKeyExists(LATER_LINES_SECTION, entry, file)) {
            return FALSE;
        }
        PROFILETEXT kept;
        same = ReadProfileText(LATER_LINES_SECTION, entry, "", file, &kept) &&
               std::strcmp(kept.Text, value) == 0;
        ReleaseProfileText(&kept);
    }
    return same;
}

// What a move finds in the key's first line.
#define FIRST_UNREAD 0  // it could not be read whole: nothing moves
#define FIRST_EMPTY 1   // empty, and empty values stay: nothing to move
#define FIRST_TO_MOVE 2

static int ReadFirstLine(LPCSTR section, LPCSTR key, LPCSTR file, BOOL skipEmpty,
                         PROFILETEXT* first) {
    if (!ReadProfileText(section, key, "", file, first)) return FIRST_UNREAD;
    return skipEmpty && first->Text[0] == '\0' ? FIRST_EMPTY : FIRST_TO_MOVE;
}

// Parks the first line's value alone and leaves that line in place with an
// empty value: every line of the key stays where it stands, byte for byte,
// and behind a first line that says nothing no later one is read.  For a key
// whose empty value does nothing (load=, run=), where its lines cannot all be
// moved without losing one.  Only for a key not parked yet and with no later
// line kept for it, so that the unlock writes the value back into that first
// line and touches no other.  The parked copy is written first: a power cut
// between the two writes leaves the value in both places, and the unlock
// writes it back over itself.
static BOOL ParkFirstValueOnly(LPCSTR file, LPCSTR section, LPCSTR key, LPCSTR parkedKey,
                               LPCSTR value) {
    char entry[PATH_SIZE];
    if (ProfileKeyExists(PARKING_SECTION, parkedKey, file) || !LaterLineKey(entry, parkedKey, 2) ||
        ProfileKeyExists(LATER_LINES_SECTION, entry, file)) {
        return FALSE;
    }
    return WritePrivateProfileString(PARKING_SECTION, parkedKey, value, file) &&
           WritePrivateProfileString(section, key, "", file);
}

BOOL ParkKey(LPCSTR file, LPCSTR section, LPCSTR key, LPCSTR parkedKey, BOOL skipEmpty) {
    PROFILETEXT first;
    KEYLINES later;
    char entry[PATH_SIZE];
    BOOL parked = FALSE;
    InitKeyLines(&later);
    int found = ReadFirstLine(section, key, file, skipEmpty, &first);
    if (found != FIRST_TO_MOVE) {
        ReleaseProfileText(&first);
        return found == FIRST_EMPTY;
    }
    // Lines that cannot all move without losing one: a later line that
    // Windows reads only in part, or kept lines that would not stay inside
    // what it reads.
    BOOL refused = !ReadLaterLines(file, section, key, &later);
    if (!refused) {
        // The later lines are kept before anything leaves the section, so that
        // a power cut at any point loses none of them.  A key still parked
        // (its return stopped before its later lines stood again) keeps the
        // lines kept for it, and these come after them; lines kept for a key
        // that is not parked are a leftover, and these take their place.
        WORD number = 2;
        BOOL kept = TRUE;
        const BOOL wasParked = ProfileKeyExists(PARKING_SECTION, parkedKey, file);
        if (wasParked) {
            while (LaterLineKey(entry, parkedKey, number) &&
                   ProfileKeyExists(LATER_LINES_SECTION, entry, file) && number < 0xFFFF) {
                ++number;
            }
        } else {
            kept = ForgetLaterLines(file, parkedKey, 2);
        }
        const WORD firstKept = number;
        for (LPCSTR value = NextKeyLine(&later, NULL); kept && value != NULL;
             value = NextKeyLine(&later, value), ++number) {
            kept = LaterLineKey(entry, parkedKey, number) &&
                   WritePrivateProfileString(LATER_LINES_SECTION, entry, value, file);
        }
        // The key leaves the section only once it is safely parked, and only
        // when the unlock will see every kept line again.  Near the 64 KB that
        // Windows reads, a write in front of the kept lines can push some past
        // it, now or when the unlock puts the parked keys back; no profile
        // function would see them there, and they would never come back.
        // Then the key stays where it stands, whole, and what this move wrote
        // goes: the parked first line first, so that a power cut on the way
        // leaves kept lines of no parked key, which the unlock clears.
        parked = kept && WritePrivateProfileString(PARKING_SECTION, parkedKey, first.Text, file);
        if (parked &&
            (!KeptLinesReadBack(file, parkedKey, firstKept, &later) || !KeptLinesHaveRoom(file))) {
            parked = FALSE;
            refused = TRUE;
            if (!wasParked) DeleteEveryLine(PARKING_SECTION, parkedKey, file);
        }
        // A key parked before keeps what was kept for it: the unlock gives
        // those lines back in place of the ones that stand.  Every byte this
        // move added goes, empty headers too, so that the text it pushed past
        // the limit comes back.
        if (!parked && !wasParked) {
            DeleteSectionIfEmpty(PARKING_SECTION, file);
            ForgetKeptLines(file, parkedKey, firstKept, later.Count);
            DeleteSectionIfEmpty(LATER_LINES_SECTION, file);
        }
        parked = parked && DeleteEveryLine(section, key, file);
    }
    if (refused && skipEmpty)
        parked = ParkFirstValueOnly(file, section, key, parkedKey, first.Text);
    ReleaseKeyLines(&later);
    ReleaseProfileText(&first);
    return parked;
}

BOOL ReturnParkedKey(LPCSTR file, LPCSTR section, LPCSTR parkedKey, BOOL skipEmpty) {
    PROFILETEXT first;
    PROFILETEXT value;
    KEYLINES later;
    char entry[PATH_SIZE];
    InitKeyLines(&later);
    int found = ReadFirstLine(PARKING_SECTION, parkedKey, file, skipEmpty, &first);
    if (found != FIRST_TO_MOVE) {
        ReleaseProfileText(&first);
        return found == FIRST_EMPTY;
    }
    BOOL collected = TRUE;
    for (WORD number = 2; collected && LaterLineKey(entry, parkedKey, number) &&
                          ProfileKeyExists(LATER_LINES_SECTION, entry, file);
         ++number) {
        collected = ReadProfileText(LATER_LINES_SECTION, entry, "", file, &value) &&
                    AddKeyLine(&later, value.Text);
        ReleaseProfileText(&value);
    }
    BOOL returned = FALSE;
    if (collected && WritePrivateProfileString(section, parkedKey, first.Text, file)) {
        // The later lines follow the first, in place of any that stand there
        // (a lock cut short left copies of them).  With none kept, whatever
        // stands there stays as it is.
        returned = later.Count == 0 || WriteLaterLines(file, section, parkedKey, &later);
    }
    // The parked copies go only once every line stands again: the first line
    // first, so that what is left of a cut between the two is a set of later
    // lines without a parked key, which ClearOrphanLaterLines deletes.
    if (returned) {
        returned = DeleteEveryLine(PARKING_SECTION, parkedKey, file) &&
                   ForgetKeptLines(file, parkedKey, 2, later.Count);
    }
    ReleaseKeyLines(&later);
    ReleaseProfileText(&first);
    return returned;
}

// One pass over the kept lines: deletes those whose key is not parked.  TRUE
// when it deleted one.
static BOOL ClearOrphansOnce(LPCSTR file) {
    PROFILETEXT list;
    char parkedKey[PATH_SIZE];
    BOOL deleted = FALSE;
    if (!ReadProfileText(LATER_LINES_SECTION, NULL, "", file, &list)) {
        ReleaseProfileText(&list);
        return FALSE;
    }
    for (LPSTR entry = NextKey(&list, NULL); entry != NULL; entry = NextKey(&list, entry)) {
        if (!ParkedKeyOfLaterLine(entry, parkedKey)) continue;
        if (!ProfileKeyExists(PARKING_SECTION, parkedKey, file) &&
            DeleteEveryLine(LATER_LINES_SECTION, entry, file)) {
            deleted = TRUE;
        }
    }
    ReleaseProfileText(&list);
    return deleted;
}

void ClearOrphanLaterLines(LPCSTR file) {
    // A deletion can bring kept lines back from past the 64 KB that Windows
    // reads (see ForgetKeptLines): they are looked for again.  No file holds
    // more of them than 64 KB of lines.
    for (long pass = 0; pass < PROFILE_TEXT_LIMIT && ClearOrphansOnce(file); ++pass) {
    }
    DeleteSectionIfEmpty(LATER_LINES_SECTION, file);
}
