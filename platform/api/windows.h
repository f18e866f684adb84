// The Windows 3.1 programming interface as this project's stand-in offers it:
// the types, constants and functions of KERNEL, USER and GDI that a Windows 3.1
// program of ours calls.  Written for this project from what its programs need;
// the values are the documented ones, the implementation is ours (platform/).
//
// Win16 widths are kept where a caller can see them: WORD, UINT, WPARAM and the
// handles are 16 bits, LONG, DWORD and LPARAM 32 bits.  Far pointers are plain
// pointers on the host.
#pragma once

#include <cstdarg>
#include <cstdint>

#define FAR
#define NEAR
#define PASCAL
#define WINAPI
#define CALLBACK
#define _export

typedef int BOOL;
typedef std::uint8_t BYTE;
typedef std::uint16_t WORD;
typedef std::uint32_t DWORD;
typedef std::uint16_t UINT;
typedef std::int32_t LONG;
typedef WORD WPARAM;
typedef LONG LPARAM;
typedef LONG LRESULT;
typedef WORD ATOM;
typedef char FAR* LPSTR;
typedef const char FAR* LPCSTR;
typedef void FAR* LPVOID;
typedef const void FAR* LPCVOID;

// Handles are 16-bit values; 0 is the null handle.
typedef WORD HANDLE;
typedef HANDLE HWND;
typedef HANDLE HINSTANCE;
typedef HANDLE HMODULE;
typedef HANDLE HGLOBAL;
typedef HANDLE HGDIOBJ;
typedef HANDLE HFONT;
typedef HANDLE HBRUSH;
typedef HANDLE HCURSOR;
typedef HANDLE HICON;
typedef HANDLE HMENU;
typedef int HFILE;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#ifndef NULL
#define NULL nullptr
#endif

#define LOWORD(l) ((WORD)((DWORD)(l)&0xFFFF))
#define HIWORD(l) ((WORD)(((DWORD)(l) >> 16) & 0xFFFF))
#define LOBYTE(w) ((BYTE)((w)&0xFF))
#define HIBYTE(w) ((BYTE)(((WORD)(w) >> 8) & 0xFF))
#define MAKELONG(low, high) ((LONG)(((WORD)(low)) | (((DWORD)((WORD)(high))) << 16)))
#define MAKELPARAM(low, high) ((LPARAM)MAKELONG(low, high))
#define MAKEINTRESOURCE(i) ((LPCSTR)(std::uintptr_t)((WORD)(i)))
// A resource name given by number rather than by text.
#define IS_INTRESOURCE(p) (((std::uintptr_t)(p) >> 16) == 0)

// ---------------------------------------------------------------- KERNEL --

// Global memory.
#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_ZEROINIT 0x0040
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)

HGLOBAL WINAPI GlobalAlloc(UINT flags, DWORD bytes);
void FAR* WINAPI GlobalLock(HGLOBAL hMem);
BOOL WINAPI GlobalUnlock(HGLOBAL hMem);
HGLOBAL WINAPI GlobalFree(HGLOBAL hMem);  // 0 on success, the handle on failure
// The selector of a far pointer into a global block (0 for any other pointer).
UINT WINAPI SelectorOf(LPCVOID pointer);
#define SELECTOROF(lp) SelectorOf(lp)
// The handle of the block whose selector is given, in the low word; 0 when none.
DWORD WINAPI GlobalHandle(UINT selector);

// Files.
#define OF_READ 0x0000
#define OF_WRITE 0x0001
#define OF_READWRITE 0x0002
#define OF_SHARE_COMPAT 0x0000
#define OF_PARSE 0x0100
#define OF_DELETE 0x0200
#define OF_CREATE 0x1000
#define OF_EXIST 0x4000
#define OF_REOPEN 0x8000
#define OFS_MAXPATHNAME 128

typedef struct tagOFSTRUCT {
    BYTE cBytes;      // length of the structure
    BYTE fFixedDisk;  // non-zero for a fixed disk
    UINT nErrCode;    // DOS error code when the call failed
    BYTE reserved[4];
    char szPathName[OFS_MAXPATHNAME];  // the fully qualified path
} OFSTRUCT, FAR* LPOFSTRUCT;

#define HFILE_ERROR ((HFILE)-1)
#define READ 0
#define WRITE 1
#define READ_WRITE 2

HFILE WINAPI OpenFile(LPCSTR fileName, LPOFSTRUCT reOpenBuff, UINT style);
HFILE WINAPI _lopen(LPCSTR pathName, int readWrite);
HFILE WINAPI _lcreat(LPCSTR pathName, int attribute);
HFILE WINAPI _lclose(HFILE hFile);
LONG WINAPI _llseek(HFILE hFile, LONG offset, int origin);  // origin 0 start, 1 current, 2 end
LONG WINAPI _hread(HFILE hFile, void FAR* buffer, LONG bytes);
LONG WINAPI _hwrite(HFILE hFile, const void FAR* buffer, LONG bytes);
UINT WINAPI _lread(HFILE hFile, void FAR* buffer, UINT bytes);
UINT WINAPI _lwrite(HFILE hFile, const void FAR* buffer, UINT bytes);

UINT WINAPI GetWindowsDirectory(LPSTR buffer, UINT size);
UINT WINAPI GetSystemDirectory(LPSTR buffer, UINT size);

// Profiles (INI files).  A bare file name lives in the Windows directory.
int WINAPI GetProfileString(LPCSTR appName, LPCSTR keyName, LPCSTR defaultValue,
                            LPSTR returnedString, int size);
UINT WINAPI GetProfileInt(LPCSTR appName, LPCSTR keyName, int defaultValue);
BOOL WINAPI WriteProfileString(LPCSTR appName, LPCSTR keyName, LPCSTR string);
int WINAPI GetPrivateProfileString(LPCSTR appName, LPCSTR keyName, LPCSTR defaultValue,
                                   LPSTR returnedString, int size, LPCSTR fileName);
UINT WINAPI GetPrivateProfileInt(LPCSTR appName, LPCSTR keyName, int defaultValue, LPCSTR fileName);
BOOL WINAPI WritePrivateProfileString(LPCSTR appName, LPCSTR keyName, LPCSTR string,
                                      LPCSTR fileName);

// Programs, errors, debugging.
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7

// Above 31 on success; 2 when the program file is missing, 0 when out of memory.
UINT WINAPI WinExec(LPCSTR cmdLine, UINT cmdShow);

#define SEM_FAILCRITICALERRORS 0x0001
#define SEM_NOOPENFILEERRORBOX 0x8000
UINT WINAPI SetErrorMode(UINT mode);

void WINAPI OutputDebugString(LPCSTR outputString);

// ------------------------------------------------------------------ USER --

typedef struct tagRECT {
    std::int16_t left;
    std::int16_t top;
    std::int16_t right;
    std::int16_t bottom;
} RECT, FAR* LPRECT;

typedef struct tagPOINT {
    std::int16_t x;
    std::int16_t y;
} POINT;

typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef BOOL(CALLBACK* DLGPROC)(HWND, UINT, WPARAM, LPARAM);

typedef struct tagWNDCLASS {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
} WNDCLASS;

// Messages.
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_SHOWWINDOW 0x0018
#define WM_SETFONT 0x0030
#define WM_GETFONT 0x0031
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSCHAR 0x0106
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_USER 0x0400

#define SC_CLOSE 0xF060

// Notifications in the high word of a WM_COMMAND's lParam.
#define BN_CLICKED 0
#define EN_SETFOCUS 0x0100
#define EN_KILLFOCUS 0x0200
#define EN_CHANGE 0x0300
#define EN_UPDATE 0x0400
#define EN_MAXTEXT 0x0501

// Edit-control messages.
#define EM_LIMITTEXT (WM_USER + 21)

// Dialog and control identifiers.
#define IDOK 1
#define IDCANCEL 2

// Window styles.
#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_MINIMIZE 0x20000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_SYSMENU 0x00080000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
#define WS_OVERLAPPEDWINDOW 0x00CF0000L

// Dialog styles.
#define DS_SYSMODAL 0x0002L
#define DS_SETFONT 0x0040L
#define DS_MODALFRAME 0x0080L

// Control styles.
#define ES_LEFT 0x0000L
#define ES_UPPERCASE 0x0008L
#define ES_PASSWORD 0x0020L
#define ES_AUTOHSCROLL 0x0080L
#define SS_LEFT 0x0000L
#define SS_CENTER 0x0001L
#define SS_RIGHT 0x0002L
#define SS_ICON 0x0003L
#define SS_BLACKRECT 0x0004L
#define BS_PUSHBUTTON 0x0000L
#define BS_DEFPUSHBUTTON 0x0001L

#define CW_USEDEFAULT ((int)0x8000)

// System metrics.
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CYCAPTION 4
#define SM_CXBORDER 5
#define SM_CYBORDER 6
#define SM_CXFULLSCREEN 16
#define SM_CYFULLSCREEN 17
#define SM_DEBUG 22

// System parameters.
#define SPI_GETICONTITLELOGFONT 31

// Cursors.
#define IDC_ARROW MAKEINTRESOURCE(32512)
#define IDC_IBEAM MAKEINTRESOURCE(32513)
#define IDC_WAIT MAKEINTRESOURCE(32514)

// ExitWindows return codes.
#define EW_RESTARTWINDOWS 0x42
#define EW_REBOOTSYSTEM 0x43

ATOM WINAPI RegisterClass(const WNDCLASS FAR* wndClass);
HWND WINAPI CreateWindow(LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                         int height, HWND parent, HMENU menu, HINSTANCE instance, void FAR* param);
BOOL WINAPI DestroyWindow(HWND hwnd);
LRESULT WINAPI DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL WINAPI IsWindow(HWND hwnd);
BOOL WINAPI IsWindowVisible(HWND hwnd);
BOOL WINAPI ShowWindow(HWND hwnd, int cmdShow);
// Top-level windows only; the class matches without regard to case, a null title matches any.
HWND WINAPI FindWindow(LPCSTR className, LPCSTR windowName);
LRESULT WINAPI SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL WINAPI PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

int WINAPI DialogBox(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC dialogFunc);
BOOL WINAPI EndDialog(HWND dialog, int result);
LONG WINAPI DefDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);
HWND WINAPI GetDlgItem(HWND dialog, int id);
int WINAPI GetDlgCtrlID(HWND hwnd);
HWND WINAPI GetParent(HWND hwnd);
BOOL WINAPI EnableWindow(HWND hwnd, BOOL enable);
BOOL WINAPI IsWindowEnabled(HWND hwnd);
HWND WINAPI SetFocus(HWND hwnd);
HWND WINAPI GetFocus(void);
int WINAPI GetWindowText(HWND hwnd, LPSTR buffer, int size);
BOOL WINAPI SetWindowText(HWND hwnd, LPCSTR text);
int WINAPI GetDlgItemText(HWND dialog, int id, LPSTR buffer, int size);
BOOL WINAPI SetDlgItemText(HWND dialog, int id, LPCSTR text);
LRESULT WINAPI SendDlgItemMessage(HWND dialog, int id, UINT msg, WPARAM wParam, LPARAM lParam);
void WINAPI GetWindowRect(HWND hwnd, LPRECT rect);
BOOL WINAPI MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);

int WINAPI GetSystemMetrics(int index);
BOOL WINAPI SystemParametersInfo(UINT action, UINT param, void FAR* pvParam, UINT winIni);

HCURSOR WINAPI LoadCursor(HINSTANCE instance, LPCSTR cursorName);
HCURSOR WINAPI SetCursor(HCURSOR cursor);

// Ends Windows; the low word of returnCode may ask for a restart instead
// (EW_RESTARTWINDOWS).  When every application agrees it does not return; it
// returns 0 when an application refuses.
BOOL WINAPI ExitWindows(DWORD returnCode, UINT reserved);

// Formats like the C library's sprintf for %d %i %u %x %X %s %c %ld %lu %lx and
// the flags - 0 and widths; at most 1024 characters are written, as in Windows.
int wsprintf(LPSTR output, LPCSTR format, ...);
int WINAPI wvsprintf(LPSTR output, LPCSTR format, std::va_list args);

// ------------------------------------------------------------------- GDI --

#define LF_FACESIZE 32

typedef struct tagLOGFONT {
    std::int16_t lfHeight;
    std::int16_t lfWidth;
    std::int16_t lfEscapement;
    std::int16_t lfOrientation;
    std::int16_t lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    char lfFaceName[LF_FACESIZE];
} LOGFONT, FAR* LPLOGFONT;
static_assert(sizeof(LOGFONT) == 50, "LOGFONT is 50 bytes in Windows 3.1");

HFONT WINAPI CreateFontIndirect(const LOGFONT FAR* logFont);
BOOL WINAPI DeleteObject(HGDIOBJ object);

// ----------------------------------------------------------- Colours --

typedef DWORD COLORREF;
#define RGB(r, g, b) \
    ((COLORREF)(((BYTE)(r)) | ((WORD)((BYTE)(g)) << 8) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(rgb) ((BYTE)(rgb))
#define GetGValue(rgb) ((BYTE)(((WORD)(rgb)) >> 8))
#define GetBValue(rgb) ((BYTE)((rgb) >> 16))

// The system colours, as WIN.INI's [colors] section names them.
#define COLOR_SCROLLBAR 0
#define COLOR_BACKGROUND 1
#define COLOR_ACTIVECAPTION 2
#define COLOR_INACTIVECAPTION 3
#define COLOR_MENU 4
#define COLOR_WINDOW 5
#define COLOR_WINDOWFRAME 6
#define COLOR_MENUTEXT 7
#define COLOR_WINDOWTEXT 8
#define COLOR_CAPTIONTEXT 9
#define COLOR_ACTIVEBORDER 10
#define COLOR_INACTIVEBORDER 11
#define COLOR_APPWORKSPACE 12
#define COLOR_HIGHLIGHT 13
#define COLOR_HIGHLIGHTTEXT 14
#define COLOR_BTNFACE 15
#define COLOR_BTNSHADOW 16
#define COLOR_GRAYTEXT 17
#define COLOR_BTNTEXT 18
#define COLOR_INACTIVECAPTIONTEXT 19
#define COLOR_BTNHIGHLIGHT 20

// The colour of a display element, read from WIN.INI when Windows starts.
COLORREF WINAPI GetSysColor(int index);
