// A module's resources as the resource compiler leaves them for the stand-in:
// a table of typed, named entries.  A dialog template is given field for field
// as Windows 3.1 stores it (style, position and size in dialog units, menu,
// class, caption, font, then the controls in template order); an icon is the
// bytes of its .ico file.
#pragma once

#include "windows.h"

#define RT_ICON MAKEINTRESOURCE(3)
#define RT_DIALOG MAKEINTRESOURCE(5)
#define RT_GROUP_ICON MAKEINTRESOURCE(14)

typedef struct tagDIALOGITEMTEMPLATE {
    std::int16_t x;
    std::int16_t y;
    std::int16_t cx;
    std::int16_t cy;
    std::int16_t id;
    DWORD style;
    LPCSTR className;  // "button", "edit", "static", "listbox", "scrollbar", "combobox"
    LPCSTR text;       // the control's text, or a resource name for an SS_ICON static
} DIALOGITEMTEMPLATE;

typedef struct tagDIALOGTEMPLATE {
    DWORD style;
    std::int16_t x;
    std::int16_t y;
    std::int16_t cx;
    std::int16_t cy;
    LPCSTR menuName;   // "" for none
    LPCSTR className;  // "" for the standard dialog class
    LPCSTR caption;
    WORD pointSize;   // with DS_SETFONT
    LPCSTR faceName;  // with DS_SETFONT
    WORD itemCount;
    const DIALOGITEMTEMPLATE* items;
} DIALOGTEMPLATE;

typedef struct tagRESOURCEENTRY {
    LPCSTR type;  // RT_DIALOG (data: a DIALOGTEMPLATE) or RT_GROUP_ICON (data: .ico bytes)
    LPCSTR name;  // matched without regard to case
    const void* data;
    DWORD size;
} RESOURCEENTRY;

// A module's resource table ends with an entry whose type is null.
