// A test dialog shown through the terminal frontend, for trying the frontend
// by hand and for the end-to-end test in a real terminal.  It looks like the
// password prompt: a black panel with the icon, a masked field and two
// buttons, with the bubble help beside it.
//
//   dialog_demo [--flat] [--exit-windows | --throw]
//
// OK is enabled once the field holds text.  OK ends the dialog with 1, Cancel
// (or Esc, or Alt+F4) with 2; the result and the length of the typed text,
// never the text, are printed after the terminal is restored.  --exit-windows
// makes OK end Windows and --throw makes it fail, to show that the terminal is
// restored on those ways out too.  --flat leaves out the 3-D look.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "ctl3d.h"
#include "platform/core/module.h"
#include "platform/core/session.h"
#include "platform/frontends/frontend.h"
#include "platform/programs/product_programs.h"
#include "windows.h"

extern const unsigned char ProgramIconData[];
extern const unsigned ProgramIconSize;

namespace {

enum { IDC_FIELD = 107, IDC_OK = IDOK, IDC_CANCEL = IDCANCEL };

const DIALOGITEMTEMPLATE kItems[] = {
    {5, 5, 150, 35, -1, WS_CHILD | WS_VISIBLE | SS_BLACKRECT, "static", ""},
    {10, 10, 18, 20, -1, WS_CHILD | WS_VISIBLE | SS_ICON, "static", "DemoIcon"},
    {32, 18, 32, 9, 101, WS_CHILD | WS_VISIBLE | SS_RIGHT, "static", "&Password"},
    {67, 15, 80, 12, IDC_FIELD,
     WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_PASSWORD | ES_UPPERCASE, "edit", ""},
    {13, 46, 63, 15, IDC_OK, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, "button",
     "&OK"},
    {88, 46, 63, 15, IDC_CANCEL, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, "button",
     "&Cancel"},
};
const DIALOGTEMPLATE kTemplate = {WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_SETFONT,
                                  61,
                                  38,
                                  160,
                                  70,
                                  "",
                                  "",
                                  "Dialog Demo",
                                  8,
                                  "MS Sans Serif",
                                  6,
                                  kItems};

RESOURCEENTRY g_resources[] = {
    {RT_DIALOG, "DEMO", &kTemplate, sizeof kTemplate},
    {RT_GROUP_ICON, "DemoIcon", nullptr, 0},
    {nullptr, nullptr, nullptr, 0},
};

enum class OkAction { End, ExitWindows, Throw } g_okAction = OkAction::End;
int g_typedLength = 0;

BOOL CALLBACK DemoProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_INITDIALOG:
            EnableWindow(GetDlgItem(dialog, IDC_OK), FALSE);
            SetFocus(GetDlgItem(dialog, IDC_FIELD));
            return FALSE;
        case WM_COMMAND:
            if (wParam == IDC_FIELD && HIWORD(lParam) == EN_CHANGE) {
                char text[64];
                g_typedLength = GetDlgItemText(dialog, IDC_FIELD, text, sizeof text);
                EnableWindow(GetDlgItem(dialog, IDC_OK), g_typedLength > 0);
            } else if (wParam == IDC_OK) {
                if (g_okAction == OkAction::ExitWindows) ExitWindows(0, 0);
                if (g_okAction == OkAction::Throw)
                    throw std::runtime_error("the demo failed on purpose");
                EndDialog(dialog, 1);
            } else if (wParam == IDC_CANCEL) {
                EndDialog(dialog, 2);
            } else if (wParam == platform::kBubbleHelpClose) {
                return FALSE;
            }
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

int main(int argc, char** argv) {
    bool flat = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--flat") == 0)
            flat = true;
        else if (std::strcmp(argv[i], "--exit-windows") == 0)
            g_okAction = OkAction::ExitWindows;
        else if (std::strcmp(argv[i], "--throw") == 0)
            g_okAction = OkAction::Throw;
        else {
            std::fprintf(stderr, "usage: dialog_demo [--flat] [--exit-windows | --throw]\n");
            return 2;
        }
    }
    g_resources[1].data = ProgramIconData;
    g_resources[1].size = ProgramIconSize;

    // A machine of its own: an empty drive C in a temporary directory.
    std::string dir = (std::filesystem::temp_directory_path() / "dialog-demo-XXXXXX").string();
    if (mkdtemp(dir.data()) == nullptr) {
        std::perror("dialog_demo: temporary machine");
        return 2;
    }
    std::filesystem::create_directories(std::filesystem::path(dir) / "C" / "WINDOWS" / "SYSTEM");
    struct Cleanup {
        std::string dir;
        ~Cleanup() {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        }
    } cleanup{dir};

    int code = 0;
    try {
        platform::Session session(dir);
        platform::UseTerminalFrontend();
        HINSTANCE instance = platform::LoadModule("DEMO", g_resources);
        if (!flat) {
            Ctl3dRegister(instance);
            Ctl3dAutoSubclass(instance);
        }
        session.queueTask([] { platform::BubbleHelpMain("BALLOON.EXE /R", SW_SHOWNORMAL); });
        int result = DialogBox(instance, "DEMO", 0, DemoProc);
        std::printf("dialog ended with %d, %d characters typed\n", result, g_typedLength);
        code = result == -1 ? 1 : 0;
    } catch (const platform::WindowsEnded&) {
        std::printf("Windows ended\n");
        code = 3;
    } catch (const std::exception& error) {
        std::printf("dialog_demo: %s\n", error.what());
        code = 1;
    }
    std::fflush(stdout);
    return code;
}
