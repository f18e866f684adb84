// Moving keys aside and back with every line of them.
#include "moved_keys.h"

#include <cstring>

#include "key_lines.h"
#include "lockdown.h"
#include "profile_keys.h"

// The name a later line is kept under: the parked key, a blank and the
// line's number, 2 for the second line.  FALSE when it would not fit.
static BOOL LaterLineKey(LPSTR buffer, LPCSTR parkedKey, WORD number) {
    if (std::strlen(parkedKey) > PATH_SIZE - 8) return FALSE;
    wsprintf(buffer, "%s %u", parkedKey, static_cast<unsigned>(number));
    return TRUE;
}

// Deletes the later lines kept for a parked key from line `from` on.
static BOOL ForgetLaterLines(LPCSTR file, LPCSTR parkedKey, WORD from) {
    char entry[PATH_SIZE];
    for (WORD number = from; number != 0 && LaterLineKey(entry, parkedKey, number); ++number) {
        if (!ProfileKeyExists(LATER_LINES_SECTION, entry, file)) return TRUE;
        if (!DeleteEveryLine(LATER_LINES_SECTION, entry, file)) return FALSE;
    }
    return FALSE;
}

BOOL ParkKey(LPCSTR file, LPCSTR section, LPCSTR key, LPCSTR parkedKey, BOOL skipEmpty) {
    PROFILETEXT first;
    KEYLINES later;
    char entry[PATH_SIZE];
    BOOL parked = FALSE;
    InitKeyLines(&later);
    if (!ReadProfileText(section, key, "", file, &first)) {
        ReleaseProfileText(&first);
        return FALSE;
    }
    if (skipEmpty && first.Text[0] == '\0') {
        ReleaseProfileText(&first);
        return TRUE;
    }
    if (ReadLaterLines(file, section, key, &later)) {
        // The later lines are kept before anything leaves the section, so that
        // a power cut at any point loses none of them.  A key still parked
        // (its return stopped before its later lines stood again) keeps the
        // lines kept for it, and these come after them; lines kept for a key
        // that is not parked are a leftover, and these take their place.
        WORD number = 2;
        BOOL kept = TRUE;
        if (ProfileKeyExists(PARKING_SECTION, parkedKey, file)) {
            while (LaterLineKey(entry, parkedKey, number) &&
                   ProfileKeyExists(LATER_LINES_SECTION, entry, file) && number < 0xFFFF) {
                ++number;
            }
        } else {
            kept = ForgetLaterLines(file, parkedKey, 2);
        }
        for (LPCSTR value = NextKeyLine(&later, NULL); kept && value != NULL;
             value = NextKeyLine(&later, value), ++number) {
            kept = LaterLineKey(entry, parkedKey, number) &&
                   WritePrivateProfileString(LATER_LINES_SECTION, entry, value, file);
        }
        // The key leaves the section only once it is safely parked.
        parked = kept && WritePrivateProfileString(PARKING_SECTION, parkedKey, first.Text, file) &&
                 DeleteEveryLine(section, key, file);
    }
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
    if (!ReadProfileText(PARKING_SECTION, parkedKey, "", file, &first)) {
        ReleaseProfileText(&first);
        return FALSE;
    }
    if (skipEmpty && first.Text[0] == '\0') {
        ReleaseProfileText(&first);
        return TRUE;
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
                   ForgetLaterLines(file, parkedKey, 2);
    }
    ReleaseKeyLines(&later);
    ReleaseProfileText(&first);
    return returned;
}

void ClearOrphanLaterLines(LPCSTR file) {
    PROFILETEXT list;
    char parkedKey[PATH_SIZE];
    if (!ReadProfileText(LATER_LINES_SECTION, NULL, "", file, &list)) {
        ReleaseProfileText(&list);
        return;
    }
    for (LPSTR entry = NextKey(&list, NULL); entry != NULL; entry = NextKey(&list, entry)) {
        // The parked key is the entry without its last blank and number.
        LPCSTR blank = std::strrchr(entry, ' ');
        std::size_t length = blank != NULL ? static_cast<std::size_t>(blank - entry) : 0;
        if (length == 0 || length >= PATH_SIZE) continue;
        std::memcpy(parkedKey, entry, length);
        parkedKey[length] = '\0';
        if (!ProfileKeyExists(PARKING_SECTION, parkedKey, file)) {
            DeleteEveryLine(LATER_LINES_SECTION, entry, file);
        }
    }
    ReleaseProfileText(&list);
    DeleteSectionIfEmpty(LATER_LINES_SECTION, file);
}
