// The password dialog in a real terminal: `deskward start` run inside tmux,
// looked at and typed into as a person would.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "tests/host/cli_runner.h"
#include "tests/host/tmux_session.h"

namespace {

using hosttest::Tmux;
using hosttest::WaitForExit;

// Runs `deskward start` on the machine in tmux; the exit code lands in a file.
// `environment` and `redirect` go before and after the command.
std::string StartCommand(const hosttest::InitedMachine& m, const std::string& exitFile,
                         const std::string& environment = "", const std::string& redirect = "") {
    // --terminal: a window would be the default where the tests run on a desktop.
    return environment + Tmux::Quote(DESKWARD_BINARY) + " start " + Tmux::Quote(m.dir()) +
           " --terminal" + redirect + "; echo $? > " + Tmux::Quote(exitFile) + "; sleep 60";
}

// The line of the screen that holds a text.
std::string LineWith(const std::string& screen, const std::string& text) {
    std::istringstream lines(screen);
    for (std::string line; std::getline(lines, line);) {
        if (line.find(text) != std::string::npos) return line;
    }
    return "";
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
        for (const char* text :
             {"OrvaneWard", "Password", "Continue", "Exit Windows", "Type your password"}) {
            EXPECT_NE(screen.find(text), std::string::npos) << text << " is not on the screen:\n"
                                                            << screen;
        }
        tmux.SendKeys("OWNER1");
        screen = tmux.WaitFor("******");
        EXPECT_EQ(screen.find("*******"), std::string::npos) << "one mask per character:\n"
                                                             << screen;
        EXPECT_EQ(screen.find("OWNER1"), std::string::npos) << "the password is on the screen:\n"
                                                            << screen;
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

TEST(Terminal, TheDialogIsDrawnOnTheTerminalWhileTheReportGoesToAFile) {
    if (!Tmux::Available()) GTEST_SKIP() << "tmux is not installed";
    hosttest::InitedMachine m;
    testsupport::MachineDir temp;
    std::string exitFile = (temp.root() / "exit").string();
    std::string report = (temp.root() / "report.json").string();
    Tmux tmux(StartCommand(m, exitFile, "", " --json > " + Tmux::Quote(report)));
    tmux.WaitFor("Exit Windows");
    tmux.SendKeys("Enter");
    EXPECT_EQ(WaitForExit(exitFile), 0);
    std::ifstream in(report);
    std::ostringstream text;
    text << in.rdbuf();
    nlohmann::json j = nlohmann::json::parse(text.str(), nullptr, false);
    ASSERT_FALSE(j.is_discarded()) << "the report holds more than JSON:\n" << text.str();
    EXPECT_EQ(j["currentUserName"], "Casual User");
}

// The thick border and Enter go to the focused push button, and back to
// Continue when the focus returns to the field; the hint line says what Enter
// does now.
TEST(Terminal, TheDefaultButtonFollowsTheFocus) {
    if (!Tmux::Available()) GTEST_SKIP() << "tmux is not installed";
    hosttest::InitedMachine m("OWNER1");
    testsupport::MachineDir temp;
    std::string exitFile = (temp.root() / "exit").string();
    Tmux tmux(StartCommand(m, exitFile));
    tmux.WaitFor("Exit Windows");
    tmux.SendKeys("O W N E R 1 Tab Tab");
    std::string screen = tmux.WaitFor("Enter: Exit Windows");
    std::string border = LineWith(screen, "+==");
    EXPECT_LT(border.find("+--"), border.find("+==")) << "Exit Windows has the thick border:\n"
                                                      << screen;
    tmux.SendKeys("Tab");
    screen = tmux.WaitFor("Enter: Continue");
    border = LineWith(screen, "+==");
    EXPECT_GT(border.find("+--"), border.find("+==")) << "Continue has it again:\n" << screen;
    tmux.SendKeys("Tab Tab Enter");
    EXPECT_EQ(WaitForExit(exitFile), 3);
}

// Without colours every state still shows: the disabled button's dotted
// frame, the focus brackets and the hint that says no button can be pressed.
TEST(Terminal, WithoutColoursTheStatesStillShow) {
    if (!Tmux::Available()) GTEST_SKIP() << "tmux is not installed";
    hosttest::InitedMachine m("OWNER1");
    testsupport::MachineDir temp;
    std::string exitFile = (temp.root() / "exit").string();
    // An account file in which nobody has an empty password: no button is
    // enabled while the field is empty.
    ASSERT_EQ(hosttest::Deskward({"users", m.dir(), "change", "Casual User", "--password-stdin"},
                                 "CASUAL\n")
                  .exitCode,
              0);
    Tmux tmux(StartCommand(m, exitFile, "NO_COLOR=1 "));
    std::string screen = tmux.WaitFor("Exit Windows");
    EXPECT_NE(LineWith(screen, "Exit Windows").find(":"), std::string::npos) << screen;
    EXPECT_NE(screen.find("No button can be pressed yet"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Tab: next field"), std::string::npos) << "Tab has nowhere to go:\n"
                                                                 << screen;
    tmux.SendKeys("C-c");
    EXPECT_EQ(WaitForExit(exitFile), 130);
}

struct UnfitTerminal {
    const char* name;
    const char* environment;
    int columns, rows;
    const char* says;
};

TEST(Terminal, ATerminalThatCannotShowTheDialogIsOneLineAndExit2) {
    if (!Tmux::Available()) GTEST_SKIP() << "tmux is not installed";
    const UnfitTerminal cases[] = {
        {"dumb", "TERM=dumb ", 80, 24, "TERM=dumb"},
        {"too small", "", 20, 6, "too small for the dialog, which needs at least 42x15"},
        // Room for a drawing whose field has no frame and whose label is cut:
        // no usable dialog.
        {"too small to use", "", 40, 10, "needs at least 42x15"},
        {"one row short", "", 80, 14, "needs at least 42x15"},
    };
    for (const UnfitTerminal& c : cases) {
        hosttest::InitedMachine m;
        testsupport::MachineDir temp;
        std::string exitFile = (temp.root() / "exit").string();
        std::string errors = (temp.root() / "err").string();
        auto before = hosttest::TakeSnapshot(m.dir());
        Tmux tmux(StartCommand(m, exitFile, c.environment, " 2> " + Tmux::Quote(errors)), c.columns,
                  c.rows);
        EXPECT_EQ(WaitForExit(exitFile), 2) << c.name;
        std::ifstream in(errors);
        std::string first, second;
        std::getline(in, first);
        EXPECT_FALSE(std::getline(in, second)) << c.name << ": one line, not " << second;
        EXPECT_NE(first.find(c.says), std::string::npos) << c.name << ": " << first;
        EXPECT_EQ(hosttest::TakeSnapshot(m.dir()), before) << c.name << ": the start did not begin";
    }
}
