// The product's two companion programs: the bubble help, which runs while the
// password dialog is up, and the shell, started as the last act of a start.
// Both live in the program directory.
#include "deskward.h"

static const char BubbleHelpClass[] = "~ORVBubbleHelp";
#define BUBBLEHELP_CLOSE 999

void StartBubbleHelp(void) {
    // A bubble help that is already running is somebody else's: leave it be.
    if (FindWindow(BubbleHelpClass, NULL) != 0) return;
    if (GetPrivateProfileInt(SETTINGS_SECTION, "BubbleHelp", 1, SETTINGS_FILE) == 0) return;

    char commandLine[PATH_SIZE];
    if (!ProgramPath(commandLine, "BALLOON.EXE /R")) return;
    // Set before the launch: StopBubbleHelp must look for the window even when
    // the launch failed or the window is not up yet.
    BubbleHelpStarted = 1;
    WinExec(commandLine, SW_SHOWNORMAL);
}

void StopBubbleHelp(void) {
    if (BubbleHelpStarted == 0) return;
    HWND bubbleHelp = FindWindow(BubbleHelpClass, NULL);
    if (bubbleHelp != 0) SendMessage(bubbleHelp, WM_COMMAND, BUBBLEHELP_CLOSE, 0);
    BubbleHelpStarted = 0;
}

void StartShell(void) {
    char commandLine[PATH_SIZE];
    if (!ProgramPath(commandLine, "ORVHOST.EXE")) return;
    WinExec(commandLine, SW_SHOWNORMAL);
}
