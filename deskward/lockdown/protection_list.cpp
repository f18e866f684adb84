// The protection list ORVWARD.PRT: directories and files that are made
// read-only, hidden or both while a restricted user works, and lifted again at
// the next start.  The list is read whole into one block and cut into lines in
// place.
//
// A line reads "directory,name,attribute words".  The name may be a DOS
// wildcard; an empty name means every normal file of the directory (and, for a
// real directory rather than a drive, the directory itself).
#include <cstring>

#include "ascii_text.h"
#include "attribute_record.h"
#include "dos.h"
#include "lockdown.h"
#include "profile_keys.h"
#include "whole_file.h"

// Positions in the list are 16-bit offsets in its block, so no more than this
// is ever read of it.  A longer list counts with its first 65,535 bytes, as
// Windows reads only the start of an oversized INI file: the same lines are
// applied at the lock and lifted at the next start, and the line that the cut
// falls into has no CR inside the data, so it is never taken half.
#define LIST_LIMIT 0xFFFFL

WORD ReadListLine(LPSTR line, WORD capacity, const char FAR** position, const char FAR* data,
                  DWORD size) {
    const char FAR* end = data + size;
    const char FAR* start = *position;
    if (capacity == 0 || start < data || start > end || end - start < 2) return 0;

    const char FAR* scan = start;
    while (scan < end && *scan != '\r') {
        if (*scan == '\0') return 0;
        ++scan;
    }
    if (scan == end) return 0;      // a last line without CR is not taken
    if (scan + 1 == end) return 0;  // nor one whose CR is the last byte

    std::size_t length = static_cast<std::size_t>(scan - start);
    if (length < capacity) {
        std::memcpy(line, start, length);
        line[length] = '\0';
    } else {
        // Too long for the line buffer: the line is passed over whole, as an
        // empty line, rather than cut (a cut line could name another file).
        line[0] = '\0';
    }
    // Past the CR and the byte after it, taken to be the LF.
    *position = scan + 2;
    return 1;
}

// The attribute value that the words of the third field ask for.  The order of
// the tests matters: "HIDE,READONLY" finds "READONLY" first.
static WORD ListAttributeValue(LPCSTR words) {
    WORD value = 0;
    BOOL readOnly = FALSE;
    BOOL hidden = FALSE;
    if (std::strstr(words, "READONLY,HIDE") != NULL) {
        readOnly = TRUE;
        hidden = TRUE;
    } else if (std::strstr(words, "READONLY") != NULL) {
        readOnly = TRUE;
    } else if (std::strstr(words, "HIDE") != NULL) {
        hidden = TRUE;
    }
    if (readOnly) value |= _A_RDONLY;
    if (hidden) value |= _A_HIDDEN;
    return value;
}

// Splits a line at its first two commas.  The fields are as long as the line
// at most, so each fits a buffer of PATH_SIZE.
static void SplitListLine(LPCSTR line, LPSTR dirField, LPSTR nameField, LPSTR wordsField) {
    LPCSTR firstComma = std::strchr(line, ',');
    if (firstComma == NULL || firstComma == line) return;  // all three stay empty

    std::size_t dirLength = static_cast<std::size_t>(firstComma - line);
    std::memcpy(dirField, line, dirLength);
    dirField[dirLength] = '\0';

    LPCSTR nameStart = firstComma + 1;
    LPCSTR secondComma = std::strchr(nameStart, ',');
    if (secondComma == NULL) return;  // no name and no words

    std::size_t nameLength = static_cast<std::size_t>(secondComma - nameStart);
    std::memcpy(nameField, nameStart, nameLength);
    nameField[nameLength] = '\0';
    std::strcpy(wordsField, secondComma + 1);
}

// What a walk of the list does at each path a line reaches: note its
// attributes in the record, give it the line's attributes, or (a machine the
// earlier version locked, which kept no record) lift them to 0.
typedef struct tagLISTWALK {
    WORD Protect;        // 1 applying or recording, 0 lifting
    ATTRRECORD* Record;  // not NULL: record only, change nothing
    BOOL Safeguard;
} LISTWALK;

static void TouchListed(const LISTWALK* walk, LPCSTR path, unsigned attributes,
                        WORD newAttributes) {
    if (walk->Record != NULL) {
        RecordAttributes(walk->Record, path, attributes);
    } else if (!SetAttributesOf(path, newAttributes) && walk->Protect) {
        // A file the lock could not protect leaves the lock not whole.
        NoteNotApplied("Not applied: protection list attributes not set: ", path);
    }
}

// Applies (protect 1) or lifts (protect 0) one line of the list, or records
// what applying it would change.
static void ApplyListLine(LPCSTR line, const LISTWALK* walk) {
    WORD protect = walk->Protect;
    BOOL safeguard = walk->Safeguard;
    char dirField[PATH_SIZE];
    char nameField[PATH_SIZE];
    char wordsField[PATH_SIZE];
    char pattern[PATH_SIZE];
    char foundPath[PATH_SIZE];

    dirField[0] = '\0';
    nameField[0] = '\0';
    wordsField[0] = '\0';
    pattern[0] = '\0';
    SplitListLine(line, dirField, nameField, wordsField);
    WORD value = ListAttributeValue(wordsField);
    WORD newAttributes = protect ? value : 0;

    // A line without a directory names nothing: it would otherwise reach the
    // root of whichever drive happens to be current.
    if (dirField[0] == '\0') return;

    if (nameField[0] != '\0') {
        if (!JoinPath(pattern, dirField, nameField)) return;
    } else if (std::strlen(dirField) <= 2) {
        // A drive such as C:: its files, never its root directory itself.
        if (!JoinPath(pattern, dirField, "*.*")) return;
    } else {
        unsigned dirAttributes = 0;
        if (_dos_getfileattr(dirField, &dirAttributes) != 0) return;
        TouchListed(walk, dirField, dirAttributes, newAttributes);
        if (!JoinPath(pattern, dirField, "*.*")) return;
    }

    // Applying finds the normal files; lifting looks with the line's own
    // value, so that files the list hid are found again.
    struct find_t found;
    if (_dos_findfirst(pattern, protect ? 0 : value, &found) != 0) return;
    do {
        // A joined name that would not fit is passed over.
        if (!JoinPath(foundPath, dirField, found.name)) continue;
        UpperCaseText(foundPath);
        // With the WIN.INI safeguard on, WIN.INI keeps its attributes: the
        // safeguard must be able to copy it back.
        if (safeguard && SameTextIgnoringCase(foundPath, WindowsPath(WIN_INI_NAME))) continue;
        TouchListed(walk, foundPath, static_cast<unsigned char>(found.attrib), newAttributes);
    } while (_dos_findnext(&found) == 0);
}

// Every line of the list, in file order, walked as `walk` says.
static void WalkList(const WHOLEFILE* list, const LISTWALK* walk) {
    char line[PATH_SIZE];
    const char FAR* data = reinterpret_cast<const char FAR*>(list->Data);
    const char FAR* position = data;
    while (ReadListLine(line, PATH_SIZE, &position, data, list->Size)) {
        if (line[0] == '\0') continue;
        ApplyListLine(line, walk);
    }
}

// Only the earlier version's lock leaves the list applied without a record;
// its lock always set Program Manager's NoRun, which the full unlock of the
// same start takes away afterwards.
static BOOL EarlierLockStands(void) {
    return ProfileKeyExists(RESTRICTIONS_SECTION, "NoRun", PROGMAN_FILE);
}

void ApplyProtectionList(WORD protect) {
    char listPath[PATH_SIZE];

    LISTWALK walk = {protect, NULL, SafeguardOn()};

    // Lifting gives back what the record holds, and touches nothing the
    // lock did not change: a line added while locked was never applied.
    if (!protect) {
        if (GiveBackAttributes()) return;
        if (!EarlierLockStands()) {
            MakeEmptyAttributeRecord();
            return;
        }
    }

    if (!ProgramPath(listPath, "ORVWARD.PRT")) return;
    // A list of 64 KB or more is read up to its 16-bit limit only.
    WHOLEFILE list;
    if (!ReadWholeFile(listPath, LIST_LIMIT, &list)) {
        // A missing or empty list asks for nothing; one that is there and
        // cannot be read (no memory for it) leaves its files as they are.
        struct find_t found;
        if (_dos_findfirst(listPath, _A_RDONLY | _A_HIDDEN | _A_SYSTEM, &found) == 0 &&
            found.size > 0) {
            if (protect) {
                NoteNotApplied("Not applied: protection list not read: ", listPath);
            } else {
                DebugTraceNamed("Not unlocked: protection list not read: ", listPath);
            }
        }
        return;
    }

    if (protect) {
        // Every attribute the lock changes is recorded before the first
        // change: one that could not be given back is never changed.
        ATTRRECORD record;
        LISTWALK recording = {protect, &record, walk.Safeguard};
        BOOL recorded = BeginAttributeRecord(&record);
        if (recorded) WalkList(&list, &recording);
        if (!recorded || !EndAttributeRecord(&record)) {
            NoteNotApplied("Not applied: protection list, former attributes not recorded: ",
                           listPath);
            ReleaseWholeFile(&list);
            return;
        }
    }
    WalkList(&list, &walk);
    if (!protect) MakeEmptyAttributeRecord();

    ReleaseWholeFile(&list);
}
