// WinExec: starts a program.  The program file is the command line up to the
// first blank (".EXE" when it has no extension), found in the current, Windows
// and system directories when it names no directory.  Every call is recorded
// in the session's launches; a program with a stand-in runs as a task of its
// own at the loading task's next yield.
#include <string>

#include "dos.h"
#include "platform/core/session.h"
#include "platform/kernel/file_search.h"
#include "platform/machine/machine.h"
#include "platform/programs/programs.h"
#include "windows.h"

namespace {

constexpr UINT kStarted = 33;

// Finds the program file; returns 0 or WinExec's error (2 file, 3 path not found).
UINT Locate(const std::string& program, std::string& full) {
    platform::Machine& machine = platform::Session::current().machine();
    std::string path = platform::SearchForFile(program);
    unsigned attrs = 0;
    auto status = machine.getAttributes(path, attrs);
    if (status.error == DOSERR_PATH_NOT_FOUND) return 3;
    if (!status || (attrs & _A_SUBDIR) != 0) return 2;
    if (!machine.fullPath(path, full)) return 2;
    return 0;
}

}  // namespace

UINT WINAPI WinExec(LPCSTR cmdLine, UINT cmdShow) {
    platform::Session& session = platform::Session::current();
    const std::string commandLine = cmdLine != nullptr ? cmdLine : "";
    std::string program = commandLine.substr(0, commandLine.find_first_of(" \t"));
    std::size_t nameStart = program.find_last_of(":\\/");
    nameStart = nameStart == std::string::npos ? 0 : nameStart + 1;
    if (!program.empty() && program.find('.', nameStart) == std::string::npos) program += ".EXE";

    UINT result = 2;
    std::string full;
    if (!program.empty()) result = Locate(program, full);
    platform::ProgramMain main;
    if (result == 0) {
        result = kStarted;
        main = platform::FindProgram(full.substr(full.find_last_of('\\') + 1));
    }
    session.launches.push_back({commandLine, cmdShow, result});
    if (main) {
        session.queueTask([main, commandLine, cmdShow]() { main(commandLine, cmdShow); });
    }
    return result;
}
