// The record of the attributes the protection list changed, and giving them
// back (see attribute_record.h for its form and what a cut can leave).
#include "attribute_record.h"

#include <cstdlib>
#include <cstring>

#include "dos.h"
#include "lockdown.h"

// A line: up to three digits, the comma, a path of 259 characters, the line end.
#define RECORD_LINE_SIZE (PATH_SIZE + 8)
// The attributes a file can be given back: read-only, hidden, system, archive.
#define SETTABLE_ATTRIBUTES (_A_RDONLY | _A_HIDDEN | _A_SYSTEM | _A_ARCH)

static BOOL RecordPaths(LPSTR recordPath, LPSTR newRecordPath) {
    return ProgramPath(recordPath, RECORD_FILE) && ProgramPath(newRecordPath, NEW_RECORD_FILE);
}

static BOOL FileThere(LPCSTR path) {
    unsigned attributes = 0;
    return _dos_getfileattr(path, &attributes) == 0;
}

static void DeleteRecordFile(LPCSTR path) {
    OFSTRUCT openInfo;
    if (!FileThere(path)) return;
    SetProtectAttributes(path, 0);
    OpenFile(path, &openInfo, OF_DELETE);
}

BOOL BeginAttributeRecord(ATTRRECORD* record) {
    char recordPath[PATH_SIZE];
    char newRecordPath[PATH_SIZE];
    record->Output = NULL;
    record->Failed = FALSE;
    if (!RecordPaths(recordPath, newRecordPath)) return FALSE;
    DeleteRecordFile(newRecordPath);
    record->Output = crt::fopen(newRecordPath, "w");
    return record->Output != NULL;
}

void RecordAttributes(ATTRRECORD* record, LPCSTR path, unsigned attributes) {
    if (record->Output == NULL) return;
    if (crt::fprintf(record->Output, "%u,%s\n", attributes & SETTABLE_ATTRIBUTES, path) < 0) {
        record->Failed = TRUE;
    }
}

// Copies the whole lines of an earlier record behind the new ones.
static void KeepEarlierLines(ATTRRECORD* record, LPCSTR recordPath) {
    crt::FILE* earlier = crt::fopen(recordPath, "r");
    if (earlier == NULL) {
        if (FileThere(recordPath)) record->Failed = TRUE;
        return;
    }
    char line[RECORD_LINE_SIZE];
    while (!record->Failed && crt::fgets(line, RECORD_LINE_SIZE, earlier) != NULL) {
        if (crt::fputs(line, record->Output) == EOF) record->Failed = TRUE;
    }
    if (crt::ferror(earlier)) record->Failed = TRUE;
    crt::fclose(earlier);
}

BOOL EndAttributeRecord(ATTRRECORD* record) {
    char recordPath[PATH_SIZE];
    char newRecordPath[PATH_SIZE];
    if (record->Output == NULL || !RecordPaths(recordPath, newRecordPath)) return FALSE;
    KeepEarlierLines(record, recordPath);
    if (crt::fclose(record->Output) != 0) record->Failed = TRUE;
    record->Output = NULL;
    if (record->Failed) {
        DeleteRecordFile(newRecordPath);
        return FALSE;
    }
    // The new record holds the earlier one's lines: the earlier goes, and a
    // cut before the rename leaves the new one for the lift to finish.
    DeleteRecordFile(recordPath);
    if (_dos_rename(newRecordPath, recordPath) != 0) return FALSE;
    SetProtectAttributes(recordPath, PROTECT_FILE);
    return TRUE;
}

// One line back: the former attributes, with an archive bit that a change
// while locked set kept set.  FALSE when the file is there and refused.
static BOOL GiveBackLine(LPSTR line) {
    std::size_t length = std::strlen(line);
    // A line the cut of a first record left without its end is no line.
    if (length == 0 || line[length - 1] != '\n') return TRUE;
    line[length - 1] = '\0';
    char* path = NULL;
    unsigned long former = std::strtoul(line, &path, 10);
    if (path == line || *path != ',' || former > SETTABLE_ATTRIBUTES) return TRUE;
    ++path;
    unsigned now = 0;
    if (_dos_getfileattr(path, &now) != 0) return TRUE;  // gone since: nothing to give back
    unsigned wanted = static_cast<unsigned>(former) | (now & _A_ARCH);
    if ((now & SETTABLE_ATTRIBUTES) == wanted) return TRUE;
    if (SetAttributesOf(path, static_cast<WORD>(wanted))) return TRUE;
    DebugTraceNamed("Not unlocked: attributes not given back: ", path);
    return FALSE;
}

BOOL GiveBackAttributes(void) {
    char recordPath[PATH_SIZE];
    char newRecordPath[PATH_SIZE];
    if (!RecordPaths(recordPath, newRecordPath)) return FALSE;
    if (FileThere(recordPath)) {
        DeleteRecordFile(newRecordPath);
    } else if (!FileThere(newRecordPath) || _dos_rename(newRecordPath, recordPath) != 0) {
        return FALSE;
    }

    crt::FILE* input = crt::fopen(recordPath, "r");
    if (input == NULL) {
        DebugTraceNamed("Not unlocked: attribute record not read: ", recordPath);
        return TRUE;
    }
    BOOL allBack = TRUE;
    char line[RECORD_LINE_SIZE];
    while (crt::fgets(line, RECORD_LINE_SIZE, input) != NULL) {
        if (!GiveBackLine(line)) allBack = FALSE;
    }
    if (crt::ferror(input)) allBack = FALSE;
    crt::fclose(input);

    // Emptied only once everything is back: what stays is tried again by
    // the next lift.
    if (allBack) {
        SetProtectAttributes(recordPath, 0);
        crt::FILE* emptied = crt::fopen(recordPath, "w");
        if (emptied != NULL) crt::fclose(emptied);
        SetProtectAttributes(recordPath, PROTECT_FILE);
    }
    return TRUE;
}

void MakeEmptyAttributeRecord(void) {
    char recordPath[PATH_SIZE];
    char newRecordPath[PATH_SIZE];
    if (!RecordPaths(recordPath, newRecordPath) || FileThere(recordPath)) return;
    crt::FILE* empty = crt::fopen(recordPath, "w");
    if (empty == NULL) return;
    crt::fclose(empty);
    SetProtectAttributes(recordPath, PROTECT_FILE);
}
