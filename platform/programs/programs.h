// The product's programs outside the library, as the stand-in runs them, and
// the registry through which WinExec finds the program for a program file.
#pragma once

#include <functional>
#include <string>

#include "windows.h"

namespace platform {

// A program's main routine: runs as a task of its own at the next yield of the
// loading task, with the command line it was started with.
using ProgramMain = std::function<void(const std::string& commandLine, UINT showCommand)>;

// The stand-in for a program file, by its 8.3 file name in upper case
// ("BALLOON.EXE"); an empty function for a program that has no stand-in (it is
// recorded as started and does nothing more).
ProgramMain FindProgram(const std::string& fileName);

// Whether the shell program ORVHOST.EXE took over the desktop in this session.
bool ShellStarted();

}  // namespace platform
