// The dialog template "PASSWORD", field for field as the resource script
// declares it:
//
//   PASSWORD DIALOG 61, 38, 160, 70
//   STYLE WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_SETFONT
//   CAPTION "OrvaneWard"
//   FONT 8, "MS Sans Serif"
//   BEGIN
//     CONTROL "", -1, "static", SS_BLACKRECT | WS_CHILD | WS_VISIBLE, 5, 5, 150, 35
//     CONTROL "ProgramIcon", -1, "static", SS_ICON | WS_CHILD | WS_VISIBLE, 10, 10, 18, 20
//     CONTROL "Password", 101, "static", SS_RIGHT | WS_CHILD | WS_VISIBLE, 32, 18, 32, 9
//     CONTROL "", 107, "edit", ES_UPPERCASE | ES_PASSWORD | WS_BORDER | WS_TABSTOP
//                              | WS_CHILD | WS_VISIBLE, 67, 15, 80, 12
//     CONTROL "&Continue", 125, "button", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_CHILD
//                              | WS_VISIBLE, 13, 46, 63, 15
//     CONTROL "E&xit Windows", 147, "button", BS_PUSHBUTTON | WS_TABSTOP | WS_CHILD
//                              | WS_VISIBLE, 88, 46, 63, 15
//   END
#include "deskward.h"

static const DIALOGITEMTEMPLATE PasswordItems[] = {
    {5, 5, 150, 35, -1, 0x50000004L, "static", ""},
    {10, 10, 18, 20, -1, 0x50000003L, "static", "ProgramIcon"},
    {32, 18, 32, 9, IDC_PASSWORD_LABEL, 0x50000002L, "static", "Password"},
    {67, 15, 80, 12, IDC_PASSWORD, 0x50810028L, "edit", ""},
    {13, 46, 63, 15, IDC_CONTINUE, 0x50010001L, "button", "&Continue"},
    {88, 46, 63, 15, IDC_EXITWINDOWS, 0x50010000L, "button", "E&xit Windows"},
};

static_assert(0x50000004L == (WS_CHILD | WS_VISIBLE | SS_BLACKRECT));
static_assert(0x50000003L == (WS_CHILD | WS_VISIBLE | SS_ICON));
static_assert(0x50000002L == (WS_CHILD | WS_VISIBLE | SS_RIGHT));
static_assert(0x50810028L ==
              (WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_PASSWORD | ES_UPPERCASE));
static_assert(0x50010001L == (WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON));
static_assert(0x50010000L == (WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON));
static_assert(0x80C000C0L == (WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_SETFONT));

extern const DIALOGTEMPLATE PasswordDialog = {
    0x80C000C0L,
    61,
    38,
    160,
    70,
    "",
    "",
    "OrvaneWard",
    8,
    "MS Sans Serif",
    sizeof(PasswordItems) / sizeof(PasswordItems[0]),
    PasswordItems,
};
