// Moving keys aside and back with every line of them.
#include "moved_keys.h"

#include <cstring>

#include "kept_lines_room.h"
#include "key_lines.h"
#include "lockdown.h"
#include "profile_keys.h"

// Deletes the run of kept lines of a parked key that starts at line `from`:
// each line up to the first number that is not kept.  TRUE when the run is
// gone.
static BOOL DeleteKeptRun(LPCSTR file, LPCSTR parkedKey, WORD from) {
    char entry[PATH_SIZE];
    for (WORD number = from; number != 0 && LaterLineKey(entry, parkedKey, number); ++number) {
        if (!ProfileKeyExists(LATER_LINES_SECTION, entry, file)) return TRUE;
        if (!DeleteEveryLine(LATER_LINES_SECTION, entry, file)) return FALSE;
    }
    return FALSE;
}

// Deletes exactly the `count` kept lines of a parked key numbered `from` on,
// wherever they are now.  In a file that
// reaches the 64 KB that Windows reads, a write in front of a kept line can
// have moved it past them, where no profile function sees it; each deletion
// brings text back from there, so the lines are looked for again, pass after
// pass, until a pass finds none of them.
static BOOL DeleteKeptLines(LPCSTR file, LPCSTR parkedKey, WORD from, WORD count) {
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

// One park of a key with its later lines, step by step (moved_keys.h).
typedef struct tagKEYMOVE {
    LPCSTR File;
    LPCSTR Section;
    LPCSTR Key;
    LPCSTR ParkedKey;
    PROFILETEXT First;  // the first line's value
    KEYLINES Later;     // the values of the later lines
    BOOL WasParked;     // parked before (a return stopped short): its kept lines stay
    WORD FirstKept;     // the number the first of Later is kept under
} KEYMOVE;

// What moving the whole key came to.
#define MOVE_DONE 0
#define MOVE_FAILED 1     // a write failed: the key stands as it stood
#define MOVE_NOT_WHOLE 2  // its lines cannot all move without losing one

// Step 1: the later lines are kept before anything leaves the section, so
// that a power cut at any point loses none of them.  A key still parked (its
// return stopped before its later lines stood again) keeps the lines kept for
// it, and these come after them; lines kept for a key that is not parked are
// the leftover of a park cut short, and must be gone before these take their
// place, or the unlock would give them back as this key's own.
static BOOL KeepLaterLines(KEYMOVE* move) {
    char entry[PATH_SIZE];
    WORD number = 2;
    if (move->WasParked) {
        while (LaterLineKey(entry, move->ParkedKey, number) &&
               ProfileKeyExists(LATER_LINES_SECTION, entry, move->File) && number < 0xFFFF) {
            ++number;
        }
    } else if (!DeleteKeptRun(move->File, move->ParkedKey, 2)) {
        return FALSE;
    }
    move->FirstKept = number;
    for (LPCSTR value = NextKeyLine(&move->Later, NULL); value != NULL;
         value = NextKeyLine(&move->Later, value), ++number) {
        if (!LaterLineKey(entry, move->ParkedKey, number) ||
            !WritePrivateProfileString(LATER_LINES_SECTION, entry, value, move->File)) {
            return FALSE;
        }
    }
    return TRUE;
}

// Step 2: the first line parked under the parked key's name.
static BOOL WriteParkedFirstLine(const KEYMOVE* move) {
    return WritePrivateProfileString(PARKING_SECTION, move->ParkedKey, move->First.Text,
                                     move->File);
}

// Step 3: the unlock will see every kept line again.  Near the 64 KB that
// Windows reads, a write in front of the kept lines can push some past it,
// now or when the unlock puts the parked keys back; no profile function
// would see them there, and they would never come back.
static BOOL KeptLinesStayReadable(const KEYMOVE* move) {
    return KeptLinesReadBack(move->File, move->ParkedKey, move->FirstKept, &move->Later) &&
           KeptLinesHaveRoom(move->File);
}

// Step 4: every line of the key leaves the section.
static BOOL DeleteFromSection(const KEYMOVE* move) {
    return DeleteEveryLine(move->Section, move->Key, move->File);
}

// Takes back what steps 1 to 3 wrote, so the key stands where it stood, whole:
// the parked first line first, so that a power cut on the way leaves kept
// lines of no parked key, which the unlock clears; then every byte this move
// added, empty headers too, so that the text it pushed past the limit comes
// back.  A key parked before keeps what was kept for it: the unlock gives
// those lines back in place of the ones that stand.
static void UndoPark(const KEYMOVE* move) {
    if (move->WasParked) return;
    DeleteEveryLine(PARKING_SECTION, move->ParkedKey, move->File);
    DeleteSectionIfEmpty(PARKING_SECTION, move->File);
    DeleteKeptLines(move->File, move->ParkedKey, move->FirstKept, move->Later.Count);
    DeleteSectionIfEmpty(LATER_LINES_SECTION, move->File);
}

// Steps 1 to 4, each taken only once the one before it stands.
static int MoveWholeKey(KEYMOVE* move) {
    move->WasParked = ProfileKeyExists(PARKING_SECTION, move->ParkedKey, move->File);
    move->FirstKept = 2;
    if (!KeepLaterLines(move) || !WriteParkedFirstLine(move)) {
        UndoPark(move);
        return MOVE_FAILED;
    }
    if (!KeptLinesStayReadable(move)) {
        UndoPark(move);
        return MOVE_NOT_WHOLE;
    }
    // A deletion that failed leaves the key parked and perhaps in force too;
    // the unlock writes it back over itself.
    return DeleteFromSection(move) ? MOVE_DONE : MOVE_FAILED;
}

BOOL ParkKey(LPCSTR file, LPCSTR section, LPCSTR key, LPCSTR parkedKey, BOOL skipEmpty) {
    KEYMOVE move = {file, section, key, parkedKey, {}, {}, FALSE, 2};
    InitKeyLines(&move.Later);
    int found = ReadFirstLine(section, key, file, skipEmpty, &move.First);
    if (found != FIRST_TO_MOVE) {
        ReleaseProfileText(&move.First);
        return found == FIRST_EMPTY;
    }
    // A later line that Windows reads only in part cannot move whole, and
    // neither can lines of a file that could not be read.
    int moved =
        ReadLaterLines(file, section, key, &move.Later) ? MoveWholeKey(&move) : MOVE_NOT_WHOLE;
    BOOL parked = moved == MOVE_DONE;
    if (moved == MOVE_NOT_WHOLE && skipEmpty) {
        // The fallback: every line stays, only the first one's value moves.
        parked = ParkFirstValueOnly(file, section, key, parkedKey, move.First.Text);
    }
    ReleaseKeyLines(&move.Later);
    ReleaseProfileText(&move.First);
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
                   DeleteKeptLines(file, parkedKey, 2, later.Count);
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
    // reads (see DeleteKeptLines): they are looked for again.  No file holds
    // more of them than 64 KB of lines.
    for (long pass = 0; pass < PROFILE_TEXT_LIMIT && ClearOrphansOnce(file); ++pass) {
    }
    DeleteSectionIfEmpty(LATER_LINES_SECTION, file);
}
