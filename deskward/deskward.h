// DESKWARD: the desktop lock's shared declarations.  Every routine of the
// library, its global state and the layout of an account record.
//
// The library does all its work in LibMain, once per start of Windows.  Its
// state lives in a handful of globals; everything that lasts from one start to
// the next is on disk.
#pragma once

#include <cstddef>

#include "windows.h"

// ------------------------------------------------------------ accounts --

#define USER_SLOTS 99
#define NAME_SIZE 31      // 30 characters and the NUL
#define PASSWORD_SIZE 11  // 10 characters and the NUL
#define GROUP_SLOTS 100   // Program Manager group numbers 0 to 99

#define LEVEL_UNRESTRICTED 0
#define LEVEL_FULL 1
#define LEVEL_FLAGS 2

// One account: 158 bytes, the same in memory and in the user file.
typedef struct tagUSERRECORD {
    char Name[NAME_SIZE];
    char Password[PASSWORD_SIZE];  // scrambled
    WORD Level;
    WORD RestrictControl;
    WORD RestrictWinSetup;
    WORD RestrictWinFile;
    WORD RestrictDos;
    WORD HideStartupGroup;
    WORD SuppressLoad;
    WORD SuppressRun;
    BYTE GroupHidden[GROUP_SLOTS];
} USERRECORD, FAR* LPUSERRECORD;

static_assert(sizeof(USERRECORD) == 158, "an account record is 158 bytes");
static_assert(offsetof(USERRECORD, Password) == 31);
static_assert(offsetof(USERRECORD, Level) == 42);
static_assert(offsetof(USERRECORD, RestrictControl) == 44);
static_assert(offsetof(USERRECORD, RestrictWinSetup) == 46);
static_assert(offsetof(USERRECORD, RestrictWinFile) == 48);
static_assert(offsetof(USERRECORD, RestrictDos) == 50);
static_assert(offsetof(USERRECORD, HideStartupGroup) == 52);
static_assert(offsetof(USERRECORD, SuppressLoad) == 54);
static_assert(offsetof(USERRECORD, SuppressRun) == 56);
static_assert(offsetof(USERRECORD, GroupHidden) == 58);

#define USER_FILE_HEADER_SIZE 124
#define USER_FILE_SIZE (USER_FILE_HEADER_SIZE + USER_SLOTS * 158)  // 15,766 bytes

// ------------------------------------------------------- global state --

extern LPUSERRECORD UserTable[USER_SLOTS];  // each slot a locked global block
extern short CurrentUser;                   // slot of the account that logged in
extern HFONT DialogFont;                    // icon-title font for the password label
extern WORD BubbleHelpStarted;              // this library launched the bubble help
// Non-zero while the password dialog takes only unrestricted accounts: a
// restricted login's lock could not be made whole (see GiveDesktopToOwnerOnly).
extern WORD OwnerOnly;

// CurrentUser when nobody logged in: the password dialog could not be shown.
// The start then locks the desktop with NoLoginRecord (see CurrentRecord).
#define NO_USER (-1)

// The account whose restrictions apply: UserTable[CurrentUser], or, when nobody
// logged in, a record of the strictest restrictions (every group hidden, load
// and run moved aside, all tool keys, DOS blocked).
LPUSERRECORD CurrentRecord(void);

// Puts the library's data back as it is when Windows loads the library: all
// slots null, CurrentUser 0, DialogFont null, BubbleHelpStarted 0, OwnerOnly 0.  The host
// calls it before each LibMain, as a fresh load would.
void InitLibraryData(void);

// ----------------------------------------------------------- start-up --

#define PATH_SIZE 260  // every path: 259 characters and the NUL
#define DIR_LIMIT 259  // the size given for the Windows and system directories

extern "C" int WINAPI LibMain(HINSTANCE hInstance, WORD wDataSeg, WORD cbHeapSize, LPSTR lpCmdLine);
extern "C" int WINAPI WEP(int exitType);

WORD AllocUserTable(void);
void FreeUserTable(void);
void DebugTrace(LPCSTR traceText);
// DebugTrace of a text followed by a name: what could not be done, and to
// which key, file or module ("Not applied: program group still shown: GROUP4").
void DebugTraceNamed(LPCSTR text, LPCSTR name);

// Settings and paths.
#define SETTINGS_FILE "orvward.ini"
#define FAMILY_FILE "ORVANE.INI"
#define SETTINGS_SECTION "OrvaneWard"

// Fills dirBuffer (PATH_SIZE bytes) with the program directory.  Returns FALSE,
// with an empty buffer, when the Windows directory with "\ORVANE\WARD" would
// not fit; callers then leave their file alone.
BOOL GetProgramDir(LPSTR dirBuffer);
// Joins dir, a backslash and name ("%s\%s") into a PATH_SIZE buffer.  Returns
// FALSE, with an empty buffer, when the result would not fit in 259 characters
// or dir is empty (which would name a file in the root of the drive).
BOOL JoinPath(LPSTR pathBuffer, LPCSTR dir, LPCSTR name);
// The Windows or system directory as the platform reports it (asked for with
// the size 259) in a PATH_SIZE buffer; FALSE, with an empty buffer, when the
// call failed or the directory did not fit.
BOOL GetWindowsDir(LPSTR dirBuffer);
BOOL GetSystemDir(LPSTR dirBuffer);
// ProgramDir joined with a file name (which may carry arguments, "BALLOON.EXE /R").
BOOL ProgramPath(LPSTR pathBuffer, LPCSTR name);
// The system or Windows directory with a bare file name, in the operation's own
// shared buffer; an empty text when the path would not fit.
LPSTR SystemPath(LPCSTR fileName);
LPSTR WindowsPath(LPCSTR fileName);
short RenameInSystemDir(LPCSTR oldName, LPCSTR newName);

// After a lock that could not be made whole: the password dialog again, for
// unrestricted accounts only, and for the owner who logs in there the lock
// taken back.  TRUE when an owner logged in (Exit Windows refused, or
// Continue); FALSE when no dialog could be shown and Windows could not be
// restarted either.
BOOL GiveDesktopToOwnerOnly(HINSTANCE hInstance);

// Companion programs.
void StartBubbleHelp(void);
void StopBubbleHelp(void);
void StartShell(void);

// -------------------------------------------------------------- users --

WORD LoadUserFile(void);
void ScramblePassword(LPSTR text);
void UnscramblePassword(LPSTR text);

// The installation setting that holds the initial owner password, scrambled,
// as hexadecimal digits: orvward.ini [OrvaneWard] OwnerPassword.
#define OWNER_PASSWORD_KEY "OwnerPassword"
// Reads that setting into a PASSWORD_SIZE buffer (scrambled, NUL-terminated).
// FALSE, with the buffer cleared, when it is missing or malformed: not 1 to 10
// bytes of hexadecimal pairs, a zero byte, or a scramble whose plain text
// would be shorter than itself (so that nobody enters with less).
BOOL ReadInitialOwnerPassword(LPSTR scrambled);
// Clears a buffer that held a password, in a way the compiler keeps.
void WipeText(LPSTR text, WORD size);

#define IDC_PASSWORD_LABEL 101
#define IDC_PASSWORD 107
#define IDC_CONTINUE 125
#define IDC_EXITWINDOWS 147

extern "C" BOOL CALLBACK PASSWORDPROC(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam);
void CheckPassword(HWND hDlg);

#define LOG_LOGIN 0
#define LOG_STAMP 1
void WriteLoginLog(WORD kind);

// ----------------------------------------------------------- lockdown --

#define DIR_WINDOWS 1
#define DIR_SYSTEM 2
#define DIR_PROGRAM 3

typedef struct tagFILEROW {
    LPCSTR Name;
    WORD DirKind;
} FILEROW;

extern const FILEROW ProgramFileTable[];
extern const FILEROW DataFileTable[];

// Read-only, hidden and system: every file of the product, the user file
// while it is being made, and the WIN.INI backup.
#define PROTECT_FILE 7

void SetProtectAttributes(LPCSTR path, WORD attributes);
// Deletes a file of the product's own (a backup, a copy written under another
// name), whatever attributes it carries: a read-only one cannot be deleted
// otherwise.  TRUE when no file of that name is left.
BOOL DeleteOwnFile(LPCSTR path);
void ProtectProgramFiles(void);
void SetDataFilesProtection(WORD lift);

WORD ReadListLine(LPSTR line, WORD capacity, const char FAR** position, const char FAR* data,
                  DWORD size);
void ApplyProtectionList(WORD protect);

// TRUE when every piece of the lock the account asks for was applied; a
// piece that was not is traced "Not applied: ..." (NoteNotApplied).
BOOL LockDesktop(void);

// The room the lock keeps for itself on the disk: files of the program
// directory that nothing else may take, spent at the login (its record in the
// login log) and before the passes that rewrite the INI files, and made again
// once they are done, where there is room.  A full disk then still has room
// for the lock.
void SpendLockReserve(void);
void MakeLockReserve(void);
void UnlockDesktop(WORD mode);
void DeleteBatchFiles(void);

// Returns TRUE when the whole source reached the destination.
BOOL CopyTextFile(LPCSTR source, LPCSTR destination);
// Returns TRUE when WIN.INI was put back from WIN.LCK (which is then deleted);
// WIN.LCK stays unless the copy succeeded.
BOOL RestoreWinIni(void);

void RunStartupGroup(void);

// The module's resources: the dialog template "PASSWORD" and the icon "ProgramIcon".
#include "resource.h"
extern const RESOURCEENTRY DeskwardResources[];
