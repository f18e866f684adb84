// The password dialog of every start: the typed text is matched against every
// account, the buttons follow the account that matched, and Continue records
// the login.  There is no way out of it without a password.
#include <cstring>

#include "deskward.h"

// Any program can send the dialog a command, so the two buttons' commands are
// taken only while the button is enabled, that is while the text typed matches
// an account allowed to use it.  A disabled button issues no command itself.
static BOOL ButtonEnabled(HWND hDlg, int id) { return IsWindowEnabled(GetDlgItem(hDlg, id)); }

extern "C" BOOL CALLBACK PASSWORDPROC(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG: {
            RECT frame;
            GetWindowRect(hDlg, &frame);
            int width = frame.right - frame.left;
            int height = frame.bottom - frame.top;
            int left = (GetSystemMetrics(SM_CXFULLSCREEN) - width) / 2;
            int top =
                (GetSystemMetrics(SM_CYFULLSCREEN) - height) / 2 + GetSystemMetrics(SM_CYCAPTION);
            MoveWindow(hDlg, left, top, width, height, FALSE);

            EnableWindow(GetDlgItem(hDlg, IDC_CONTINUE), FALSE);
            EnableWindow(GetDlgItem(hDlg, IDC_EXITWINDOWS), FALSE);
            SendDlgItemMessage(hDlg, IDC_PASSWORD_LABEL, WM_SETFONT, (WPARAM)DialogFont,
                               MAKELPARAM(FALSE, 0));
            SetFocus(GetDlgItem(hDlg, IDC_PASSWORD));
            // An account without a password matches the empty field already.
            CheckPassword(hDlg);
            return 0;  // the focus is set
        }
        case WM_COMMAND:
            switch (wParam) {
                case IDC_PASSWORD:
                    if (HIWORD(lParam) == EN_CHANGE) CheckPassword(hDlg);
                    break;
                case IDC_CONTINUE: {
                    if (!ButtonEnabled(hDlg, IDC_CONTINUE)) break;
                    StopBubbleHelp();
                    // The login's record and the passes after it may use the
                    // lock's room on a full disk: who holds the lock must be
                    // on record as much as the lock itself.
                    SpendLockReserve();
                    char userNo[8];
                    wsprintf(userNo, "%d", (int)CurrentUser);
                    WritePrivateProfileString(SETTINGS_SECTION, "UserNo", userNo, FAMILY_FILE);
                    SetErrorMode(SEM_FAILCRITICALERRORS);
                    WriteLoginLog(LOG_LOGIN);
                    SetErrorMode(0);
                    EndDialog(hDlg, IDC_CONTINUE);
                    break;
                }
                case IDC_EXITWINDOWS:
                    if (!ButtonEnabled(hDlg, IDC_EXITWINDOWS)) break;
                    EndDialog(hDlg, IDC_EXITWINDOWS);
                    break;
                default:
                    // Escape's cancel command among them: the dialog has no
                    // way out without a password.
                    break;
            }
            return 0;
        default:
            return 0;
    }
}

void CheckPassword(HWND hDlg) {
    // Ten characters count; of a longer text only the first ten.
    char typed[PASSWORD_SIZE];
    std::memset(typed, 0, sizeof(typed));
    GetDlgItemText(hDlg, IDC_PASSWORD, typed, PASSWORD_SIZE);
    typed[PASSWORD_SIZE - 1] = '\0';

    EnableWindow(GetDlgItem(hDlg, IDC_CONTINUE), FALSE);
    EnableWindow(GetDlgItem(hDlg, IDC_EXITWINDOWS), FALSE);

    for (int slot = 0; slot < USER_SLOTS; ++slot) {
        LPUSERRECORD account = UserTable[slot];
        if (account == NULL || account->Name[0] == '\0') continue;
        // A restricted account's password opens nothing while the lock
        // cannot be made whole.
        if (OwnerOnly && account->Level != LEVEL_UNRESTRICTED) continue;
        UnscramblePassword(account->Password);
        // Bounded by the field: a record from the file need not hold its NUL.
        BOOL equal = std::strncmp(account->Password, typed, PASSWORD_SIZE) == 0;
        ScramblePassword(account->Password);
        if (equal) {
            CurrentUser = (short)slot;
            EnableWindow(GetDlgItem(hDlg, IDC_CONTINUE), TRUE);
            if (account->Level == LEVEL_UNRESTRICTED) {
                EnableWindow(GetDlgItem(hDlg, IDC_EXITWINDOWS), TRUE);
            }
            break;
        }
    }
    WipeText(typed, sizeof(typed));
}
