// The password dialog in a real terminal: `deskward start` run inside tmux,
// looked at and typed into as a person would.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/host/cli_runner.h"

namespace {

// One tmux server of the test's own (its own socket), with one 80x24 window.
class Tmux {
public:
    explicit Tmux(const std::string& command) {
        static int counter = 0;
        socket_ = "deskward-test-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
        Run("new-session -d -x 80 -y 24 " + Quote(command));
    }
    ~Tmux() { Run("kill-server"); }
    Tmux(const Tmux&) = delete;
    Tmux& operator=(const Tmux&) = delete;

    static bool Available() { return std::system("tmux -V > /dev/null 2>&1") == 0; }

    void SendKeys(const std::string& keys) { Run("send-keys " + keys); }
    std::string Screen() {
        std::string file = "/tmp/" + socket_ + ".screen";
        Run("capture-pane -p > " + Quote(file));
        std::ifstream in(file);
        std::ostringstream text;
        text << in.rdbuf();
        std::remove(file.c_str());
        return text.str();
    }
    // Waits until the screen shows a text; the screen as it was last seen.
    std::string WaitFor(const std::string& text) {
        std::string screen;
        for (int i = 0; i < 100; ++i) {
            screen = Screen();
            if (screen.find(text) != std::string::npos) return screen;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ADD_FAILURE() << "the screen never showed '" << text << "':\n" << screen;
        return screen;
    }

    static std::string Quote(const std::string& word) {
        std::string quoted = "'";
        for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return quoted + "'";
    }

private:
    void Run(const std::string& arguments) {
        std::string command = "tmux -L " + socket_ + " -f /dev/null " + arguments + " 2>/dev/null";
        [[maybe_unused]] int status = std::system(command.c_str());
    }
    std::string socket_;
};

// Runs `deskward start` on the machine in tmux; the exit code lands in a file.
std::string StartCommand(const hosttest::InitedMachine& m, const std::string& exitFile) {
    return Tmux::Quote(DESKWARD_BINARY) + " start " + Tmux::Quote(m.dir()) + " --terminal; echo $? > " +
           Tmux::Quote(exitFile) + "; sleep 60";
}

int WaitForExit(const std::string& exitFile) {
    for (int i = 0; i < 200; ++i) {
        std::ifstream in(exitFile);
        int code = -1;
        if (in >> code) return code;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "deskward start did not end";
    return -1;
}

}  // namespace

TEST(Terminal, TheOwnerEndsWindowsAndTheCasualUserLogsIn) {
    if (!Tmux::Available()) GTEST_SKIP() << "tmux is not installed";
    hosttest::InitedMachine m("OWNER1");
    testsupport::MachineDir temp;

    {
        std::string exitFile = (temp.root() / "first.exit").string();
        Tmux tmux(StartCommand(m, exitFile));
        std::string screen = tmux.WaitFor("Exit Windows");
        for (const char* text : {"OrvaneWard", "Password", "Continue", "Exit Windows", "Type your password"}) {
            EXPECT_NE(screen.find(text), std::string::npos) << text << " is not on the screen:\n" << screen;
        }
        tmux.SendKeys("OWNER1");
        screen = tmux.WaitFor("******");
        EXPECT_EQ(screen.find("*******"), std::string::npos) << "one mask per character:\n" << screen;
        EXPECT_EQ(screen.find("OWNER1"), std::string::npos) << "the password is on the screen:\n" << screen;
        tmux.SendKeys("M-x");
        EXPECT_EQ(WaitForExit(exitFile), 3);
        screen = tmux.WaitFor("Exit code:");
        EXPECT_NE(screen.find("Windows ended"), std::string::npos) << screen;
        EXPECT_EQ(screen.find("OWNER1"), std::string::npos) << screen;
    }
    {
        std::string exitFile = (temp.root() / "second.exit").string();
        Tmux tmux(StartCommand(m, exitFile));
        tmux.WaitFor("Exit Windows");
        tmux.SendKeys("Enter");
        EXPECT_EQ(WaitForExit(exitFile), 0);
        std::string screen = tmux.WaitFor("Exit code:");
        EXPECT_NE(screen.find("Casual User"), std::string::npos) << screen;
    }
}

TEST(Terminal, NoDialogIsDrawnIntoARedirectedReport) {
    if (!Tmux::Available()) GTEST_SKIP() << "tmux is not installed";
    hosttest::InitedMachine m;
    testsupport::MachineDir temp;
    std::string exitFile = (temp.root() / "exit").string();
    std::string report = (temp.root() / "report.json").string();
    Tmux tmux(Tmux::Quote(DESKWARD_BINARY) + " start " + Tmux::Quote(m.dir()) + " --terminal --json > " +
              Tmux::Quote(report) + "; echo $? > " + Tmux::Quote(exitFile) + "; sleep 60");
    EXPECT_EQ(WaitForExit(exitFile), 2);
    std::string screen = tmux.WaitFor("--keys");
    EXPECT_NE(screen.find("standard output is not a terminal"), std::string::npos) << screen;
}
