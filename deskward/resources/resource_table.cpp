// The library's resource table.
#include "deskward.h"

extern const DIALOGTEMPLATE PasswordDialog;
extern const unsigned char ProgramIconData[];
extern const unsigned ProgramIconSize;

// New entries go above the all-NULL row that closes the table; the dialog's size excludes its
// items, held in a separate array.
const RESOURCEENTRY DeskwardResources[] = {
    {RT_DIALOG, "PASSWORD", &PasswordDialog, sizeof(DIALOGTEMPLATE)},
    {RT_GROUP_ICON, "ProgramIcon", ProgramIconData, ProgramIconSize},
    {NULL, NULL, NULL, 0},
};
