// The main routines of the product's programs that the stand-in runs, and
// what a test can learn of them.
#pragma once

#include <string>

#include "windows.h"

namespace platform {

// BALLOON.EXE: shows the bubble-help window (class "~ORVBubbleHelp") beside
// the password dialog until it is told to close (WM_COMMAND 999).  Its switch
// "/R" is accepted and has no effect: the product starts it only that way.
void BubbleHelpMain(const std::string& commandLine, UINT showCommand);
inline constexpr char kBubbleHelpClass[] = "~ORVBubbleHelp";
inline constexpr char kBubbleHelpTitle[] = "OrvaneWard Help";
inline constexpr char kBubbleHelpHint[] = "Type your password, then press Continue.";
inline constexpr WPARAM kBubbleHelpClose = 999;

// ORVHOST.EXE: the product's shell; it takes over the desktop.
void ShellMain(const std::string& commandLine, UINT showCommand);
// The command line the shell was started with ("" when it has not run).
std::string ShellCommandLine();

}  // namespace platform
