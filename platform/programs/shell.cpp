// ORVHOST.EXE, the product's shell: when it runs it has taken over the desktop.
#include "platform/core/session.h"
#include "platform/programs/product_programs.h"
#include "platform/programs/programs.h"

namespace platform {

namespace {

struct ShellState {
    bool started = false;
    std::string commandLine;
};

ShellState& State() { return Session::current().state<ShellState>(); }

}  // namespace

void ShellMain(const std::string& commandLine, UINT /*showCommand*/) {
    State().started = true;
    State().commandLine = commandLine;
}

bool ShellStarted() { return Session::active() && State().started; }

std::string ShellCommandLine() { return Session::active() ? State().commandLine : std::string(); }

}  // namespace platform
