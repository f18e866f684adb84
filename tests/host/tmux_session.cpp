// The tests' own tmux server and its window.
#include "tests/host/tmux_session.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace hosttest {

// The process id and the counter together make the socket name, so sessions in one process or in
// parallel test processes each reach their own server, and the destructor's kill-server ends no
// other.
Tmux::Tmux(const std::string& command, int columns, int rows) {
    static int counter = 0;
    socket_ = "deskward-test-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
    Run("new-session -d -x " + std::to_string(columns) + " -y " + std::to_string(rows) + " " +
        Quote(command));
}

Tmux::~Tmux() { Run("kill-server"); }

bool Tmux::Available() { return std::system("tmux -V > /dev/null 2>&1") == 0; }

// The words go to the shell unquoted, so "O W N E R 1" arrives as six separate keys.
void Tmux::SendKeys(const std::string& keys) { Run("send-keys " + keys); }

std::string Tmux::Screen() {
    std::string file = "/tmp/" + socket_ + ".screen";
    Run("capture-pane -p > " + Quote(file));
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    std::remove(file.c_str());
    return text.str();
}

std::string Tmux::WaitFor(const std::string& text) {
    std::string screen;
    // A hundred tries 50 ms apart give the text about five seconds, plus the time the captures
    // take.
    for (int i = 0; i < 100; ++i) {
        screen = Screen();
        if (screen.find(text) != std::string::npos) return screen;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "the screen never showed '" << text << "':\n" << screen;
    return screen;
}

std::string Tmux::Quote(const std::string& word) {
    std::string quoted = "'";
    // A quote closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

void Tmux::Run(const std::string& arguments) {
    // An empty configuration keeps the user's own tmux settings out of the tests.
    std::string command = "tmux -L " + socket_ + " -f /dev/null " + arguments + " 2>/dev/null";
    [[maybe_unused]] int status = std::system(command.c_str());
}

int WaitForExit(const std::string& exitFile) {
    for (int i = 0; i < 200; ++i) {
        std::ifstream in(exitFile);
        int code = -1;
        // The extraction fails on a missing file and on one the shell has created but not yet
        // filled, so both mean another try.
        if (in >> code) return code;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "the command in tmux did not end";
    return -1;
}

}  // namespace hosttest
