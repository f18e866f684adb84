// The rewrite of an INI file by renames, and its mark; see ini_rewrite.h.
#include "ini_rewrite.h"

#include <cstdlib>

#include "ascii_text.h"
#include "dos.h"
#include "ini_text.h"
#include "lock_definition.h"
#include "profile_keys.h"

// The piece in which a rewrite copies the bytes past what Windows reads.
#define COPY_PIECE 4096

// The INI file's path in the Windows directory, the names of a rewrite beside
// it (NAME.$$$ while the new text is written, NAME.$$W once it is whole,
// NAME.$$O for the old file while the new one takes its name), and the key of
// its mark (the INI file's name in capitals).
typedef struct tagREWRITEPATHS {
    char Ini[PATH_SIZE];
    char Work[PATH_SIZE];
    char Whole[PATH_SIZE];
    char Old[PATH_SIZE];
    char MarkKey[16];
} REWRITEPATHS;

static BOOL RewritePaths(LPCSTR file, REWRITEPATHS* paths) {
    char windowsDir[PATH_SIZE];
    char base[9];
    std::size_t length = 0;
    while (file[length] != '\0' && file[length] != '.' && length < 8) {
        base[length] = UpperCaseChar(file[length]);
        ++length;
    }
    base[length] = '\0';
    char work[16];
    char whole[16];
    char old[16];
    wsprintf(work, "%s.$$$", base);
    wsprintf(whole, "%s.$$W", base);
    wsprintf(old, "%s.$$O", base);
    wsprintf(paths->MarkKey, "%s.INI", base);
    return GetWindowsDir(windowsDir) && JoinPath(paths->Ini, windowsDir, file) &&
           JoinPath(paths->Work, windowsDir, work) && JoinPath(paths->Whole, windowsDir, whole) &&
           JoinPath(paths->Old, windowsDir, old);
}

static BOOL FileExists(LPCSTR path) {
    OFSTRUCT openInfo;
    return OpenFile(path, &openInfo, OF_EXIST) != HFILE_ERROR;
}

// The size of a file, or -1 when it is not there.
static LONG FileSize(LPCSTR path) {
    HFILE file = _lopen(path, READ);
    if (file == HFILE_ERROR) return -1;
    LONG size = _llseek(file, 0, 2);
    _lclose(file);
    return size;
}

// ------------------------------------------------------------- the mark --

static BOOL WriteMark(const REWRITEPATHS* paths, DWORD size) {
    char value[16];
    wsprintf(value, "%lu", static_cast<unsigned long>(size));
    return WritePrivateProfileString(REWRITES_SECTION, paths->MarkKey, value, REWRITES_FILE);
}

// The size the mark says, or -1 when there is no mark.
static LONG MarkedSize(const REWRITEPATHS* paths) {
    char value[16];
    if (!ProfileKeyExists(REWRITES_SECTION, paths->MarkKey, REWRITES_FILE)) return -1;
    GetPrivateProfileString(REWRITES_SECTION, paths->MarkKey, "", value, sizeof(value),
                            REWRITES_FILE);
    char* end = NULL;
    unsigned long size = std::strtoul(value, &end, 10);
    // A mark that says no size is still a mark: no $$W matches it.
    if (end == value || *end != '\0' || size > 0x7FFFFFFFUL) return 0x7FFFFFFFL;
    return static_cast<LONG>(size);
}

// The last mark goes with its section in one write, so that no cut leaves
// an empty section behind.
static void DeleteMark(const REWRITEPATHS* paths) {
    PROFILETEXT marks;
    BOOL onlyThis = FALSE;
    if (ReadProfileText(REWRITES_SECTION, NULL, "", REWRITES_FILE, &marks)) {
        LPSTR first = NextKey(&marks, NULL);
        onlyThis = first != NULL && SameTextIgnoringCase(first, paths->MarkKey) &&
                   NextKey(&marks, first) == NULL;
    }
    ReleaseProfileText(&marks);
    WritePrivateProfileString(REWRITES_SECTION, onlyThis ? NULL : paths->MarkKey, NULL,
                              REWRITES_FILE);
}

// ------------------------------------------------------------ the steps --

// Copies the bytes of an open file from `from` to its end onto another.
static BOOL CopyRest(HFILE source, LONG from, HFILE target) {
    char piece[COPY_PIECE];
    if (_llseek(source, from, 0) != from) return FALSE;
    for (;;) {
        LONG got = _hread(source, piece, COPY_PIECE);
        if (got < 0) return FALSE;
        if (got == 0) return TRUE;
        if (_hwrite(target, piece, got) != got) return FALSE;
    }
}

// Step 2: the text, then the old file's bytes from `restFrom` on, as NAME.$$$.
static BOOL WriteWorkFile(LPCSTR path, const char FAR* data, DWORD size, const WHOLEFILE* old,
                          LONG restFrom, LONG oldSize) {
    HFILE file = _lcreat(path, 0);
    if (file == HFILE_ERROR) return FALSE;
    BOOL written = _hwrite(file, data, static_cast<LONG>(size)) == static_cast<LONG>(size);
    if (written && restFrom < oldSize) written = CopyRest(old->File, restFrom, file);
    if (_lclose(file) == HFILE_ERROR) written = FALSE;
    return written;
}

// The profile functions read the file afresh from now on.
static void ForgetCachedCopy(LPCSTR file) {
    WritePrivateProfileString(NULL, NULL, NULL, file);
    WriteProfileString(NULL, NULL, NULL);
}

// Steps 4 to 6: the whole new text in the INI file's place.  The INI file is
// never half written; a cut between the two renames leaves it missing, with
// the new text whole beside it.
static BOOL SwapInWholeText(const REWRITEPATHS* paths) {
    if (FileExists(paths->Ini)) {
        if (!DeleteOwnFile(paths->Old) || _dos_rename(paths->Ini, paths->Old) != 0) return FALSE;
    }
    if (_dos_rename(paths->Whole, paths->Ini) != 0) {
        // The old file goes back, if it stepped aside.
        if (!FileExists(paths->Ini)) _dos_rename(paths->Old, paths->Ini);
        return FALSE;
    }
    DeleteOwnFile(paths->Old);
    return TRUE;
}

BOOL RewriteIniText(LPCSTR file, const char FAR* text, DWORD size, WHOLEFILE* old, DWORD restFrom) {
    REWRITEPATHS paths;
    LONG oldSize = _llseek(old->File, 0, 2);
    LONG rest = static_cast<LONG>(restFrom) < oldSize ? oldSize - static_cast<LONG>(restFrom) : 0;
    // What stands under the work names is no rewrite's any more (a mark would
    // have finished it at the unlock): it gives way.
    BOOL written = oldSize >= 0 && RewritePaths(file, &paths) && DeleteOwnFile(paths.Work) &&
                   DeleteOwnFile(paths.Whole) && WriteMark(&paths, size + rest) &&
                   WriteWorkFile(paths.Work, text, size, old, restFrom, oldSize) &&
                   _dos_rename(paths.Work, paths.Whole) == 0;
    ReleaseWholeFile(old);
    if (!written) {
        // Nothing of this rewrite stays: the file is as it was.
        if (RewritePaths(file, &paths) && DeleteOwnFile(paths.Work)) DeleteMark(&paths);
        return FALSE;
    }
    // The new file gets the INI file's attributes.
    unsigned attributes = 0;
    if (_dos_getfileattr(paths.Ini, &attributes) == 0) {
        attributes &= _A_RDONLY | _A_HIDDEN | _A_SYSTEM | _A_ARCH;
        if (attributes != 0) SetProtectAttributes(paths.Whole, static_cast<WORD>(attributes));
    }
    BOOL swapped = SwapInWholeText(&paths);
    ForgetCachedCopy(file);
    // A swap that failed and put the old file back leaves nothing of this
    // rewrite; one that could not even do that leaves the mark, and the next
    // unlock finishes it.
    if (!swapped && FileExists(paths.Ini)) DeleteOwnFile(paths.Whole);
    if (FileExists(paths.Ini) && !FileExists(paths.Whole) && !FileExists(paths.Old)) {
        DeleteMark(&paths);
    }
    return swapped;
}

void FinishIniRewrite(LPCSTR file) {
    REWRITEPATHS paths;
    if (!RewritePaths(file, &paths)) return;
    LONG marked = MarkedSize(&paths);
    if (marked < 0) return;
    DeleteOwnFile(paths.Work);
    if (FileExists(paths.Whole) && FileSize(paths.Whole) == marked) {
        SwapInWholeText(&paths);
    } else if (!FileExists(paths.Ini) && FileExists(paths.Old)) {
        // Stepped aside, and nothing of this rewrite to take its place: it
        // comes back.
        _dos_rename(paths.Old, paths.Ini);
    } else {
        DeleteOwnFile(paths.Old);
    }
    ForgetCachedCopy(file);
    if (FileExists(paths.Ini) && !FileExists(paths.Old) &&
        !(FileExists(paths.Whole) && FileSize(paths.Whole) == marked)) {
        DeleteMark(&paths);
    }
}
