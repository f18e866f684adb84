// Commands on one machine at once, run as a user would run them: each holds the
// machine alone while it changes it, so that nothing reported done is lost and
// nothing a command or `status` reports is a state half-way through another;
// a busy machine is waited for or refused, naming its holder, and a holder
// that died never blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tests/host/background_process.h"
#include "tests/host/cli_runner.h"
#include "tests/host/tmux_session.h"

using hosttest::BackgroundProcess;
using hosttest::Deskward;
using hosttest::InitedMachine;
using namespace std::chrono_literals;

namespace {

std::vector<std::string> DeskwardArgs(std::vector<std::string> args) {
    args.insert(args.begin(), DESKWARD_BINARY);
    return args;
}

// One command's hold, from the record each command keeps for the tests.
struct Hold {
    std::string access;
    long long from = -1, to = -1;
};

std::map<long, Hold> ReadHolds(const std::filesystem::path& log) {
    std::map<long, Hold> holds;
    std::istringstream in(hosttest::ReadHostFile(log));
    long pid = 0;
    std::string access, event;
    long long at = 0;
    while (in >> pid >> access >> event >> at) {
        Hold& hold = holds[pid];
        hold.access = access;
        (event == "held" ? hold.from : hold.to) = at;
    }
    return holds;
}

struct Command {
    std::vector<std::string> args;
    std::string input;
    std::vector<int> exitCodes;  // those it may end with
    std::unique_ptr<BackgroundProcess> process;
    int code = -1;
};

std::string Words(const std::vector<std::string>& args) {
    std::string text;
    for (const std::string& a : args) text += " " + a;
    return text;
}

}  // namespace

TEST(OneAtATime, ManyCommandsAtOnceLoseNothingAndNeverOverlap) {
    InitedMachine m;
    ASSERT_EQ(Deskward({"start", m.dir(), "--keys", "OWNER1~"}).exitCode, 0);
    const std::string winIni = m.read(hosttest::kWinIni);
    const std::string progman = m.read(hosttest::kProgman);
    testsupport::MachineDir scratch;
    const std::filesystem::path log = scratch.root() / "holds";

    std::vector<Command> commands;
    auto add = [&](std::vector<std::string> args, std::vector<int> codes, std::string input = "") {
        args.insert(args.begin() + 2, {"--wait", "300"});
        commands.push_back(Command{args, input, codes, nullptr, -1});
    };
    for (int i = 0; i < 3; ++i) add({"start", m.dir(), "--keys", "~", "--json"}, {0});
    add({"start", m.dir()}, {5});  // no keys: off at the prompt, after the unlock pass
    const int accounts = 6;
    for (int i = 1; i <= accounts; ++i) {
        std::string n = std::to_string(i);
        add({"users", m.dir(), "add", "U" + n, "--level", "2", "--restrict", "winsetup,winfile",
             "--password-stdin"},
            {0}, "PW" + n + "\n");
        add({"protect", m.dir(), "add", "C:\\DOS", "FILE" + n + ".EXE"}, {0});
    }
    add({"users", m.dir(), "owner-password", "--password-stdin"}, {0}, "NEWOWN\n");
    for (int i = 0; i < 2; ++i) add({"status", m.dir(), "--check"}, {0, 3});
    add({"status", m.dir(), "--json"}, {0});
    add({"users", m.dir(), "--json"}, {0});
    add({"protect", m.dir(), "--json"}, {0});

    for (Command& c : commands) {
        c.process = std::make_unique<BackgroundProcess>(
            DeskwardArgs(c.args),
            std::vector<std::string>{"DESKWARD_TEST_HOLD_LOG=" + log.string()});
        c.process->writeInput(c.input);
        c.process->closeInput();
    }
    for (Command& c : commands) {
        ASSERT_TRUE(c.process->waitFor(120s, c.code)) << Words(c.args);
        EXPECT_NE(std::find(c.exitCodes.begin(), c.exitCodes.end(), c.code), c.exitCodes.end())
            << Words(c.args) << " ended with " << c.code << ": " << c.process->err();
    }

    // Every report is true: each restricted start locked the machine whole, and
    // `status` saw it locked or unlocked, never half of one.
    for (Command& c : commands) {
        if (c.args[0] == "start" && c.code == 0) {
            nlohmann::json report = nlohmann::json::parse(c.process->out());
            EXPECT_EQ(report["currentUser"], 1);
            EXPECT_EQ(report["lock"]["state"], "locked") << report["lock"].dump();
            EXPECT_TRUE(report["lock"]["notApplied"].empty()) << report["lock"].dump();
        }
        if (c.args[0] == "status" && c.args.back() == "--json") {
            nlohmann::json status = nlohmann::json::parse(c.process->out());
            EXPECT_NE(status["state"], "partly locked") << status["pieces"].dump();
        }
    }
    for (const char* file : {hosttest::kWinIni, "C/WINDOWS/WIN.LCK"}) {
        if (std::filesystem::exists(m.host(file))) {
            EXPECT_FALSE(m.read(file).empty()) << file;
        }
    }

    // Nothing reported done is lost.
    nlohmann::json users = nlohmann::json::parse(Deskward({"users", m.dir(), "--json"}).out);
    std::vector<std::string> names;
    for (const auto& a : users["accounts"]) names.push_back(a["name"]);
    nlohmann::json list = nlohmann::json::parse(Deskward({"protect", m.dir(), "--json"}).out);
    std::vector<std::string> lines;
    for (const auto& l : list["lines"]) lines.push_back(l["text"]);
    for (int i = 1; i <= accounts; ++i) {
        std::string n = std::to_string(i);
        EXPECT_NE(std::find(names.begin(), names.end(), "U" + n), names.end()) << "U" << n;
        EXPECT_NE(std::find(lines.begin(), lines.end(), "C:\\DOS,FILE" + n + ".EXE,READONLY"),
                  lines.end())
            << "FILE" << n;
    }

    // The new owner password is the one that logs in, and the owner's start
    // takes the whole lock back.
    EXPECT_EQ(Deskward({"start", m.dir(), "--keys-file", "-"}, "OWNER1~").exitCode, 5);
    hosttest::RunResult owner =
        Deskward({"start", m.dir(), "--keys-file", "-", "--json"}, "NEWOWN~");
    ASSERT_EQ(owner.exitCode, 0) << owner.err;
    EXPECT_EQ(nlohmann::json::parse(owner.out)["currentUser"], 0);
    EXPECT_EQ(Deskward({"status", m.dir(), "--check"}).out, "unlocked\n");
    EXPECT_EQ(m.read(hosttest::kWinIni), winIni);
    EXPECT_EQ(hosttest::IniKeys(m.read(hosttest::kProgman), "Restrictions"),
              hosttest::IniKeys(progman, "Restrictions"));
    EXPECT_FALSE(std::filesystem::exists(m.host("C/WINDOWS/WIN.LCK")));

    // No command ever ran beside one that changes the machine.
    std::map<long, Hold> holds = ReadHolds(log);
    EXPECT_EQ(holds.size(), commands.size());
    for (const auto& [pid, hold] : holds) {
        ASSERT_GE(hold.from, 0) << pid;
        ASSERT_GE(hold.to, hold.from) << pid;
        for (const auto& [other, second] : holds) {
            if (other == pid || (hold.access == "look" && second.access == "look")) continue;
            EXPECT_TRUE(hold.to < second.from || second.to < hold.from)
                << "process " << pid << " (" << hold.access << ") and " << other << " ("
                << second.access << ") held the machine at once";
        }
    }
}

// A `users add` that reads its password from a pipe the test keeps open holds
// the machine for as long as the test likes, as a person typing would.
struct BusyMachine : InitedMachine {
    BackgroundProcess holder{DeskwardArgs({"users", dir(), "add", "Waiter", "--password-stdin"})};
    BusyMachine() {
        // Once it holds the machine, a look is refused.
        for (int i = 0; i < 500; ++i) {
            if (Deskward({"status", dir(), "--check", "--no-wait"}).exitCode == 2) return;
            std::this_thread::sleep_for(10ms);
        }
        ADD_FAILURE() << "the users command never held the machine: " << holder.err();
    }
    std::string holderText() const {
        return "`" + std::string(DESKWARD_BINARY) + " users " + dir() +
               " add Waiter --password-stdin` (process " + std::to_string(holder.pid()) + ")";
    }
};

TEST(OneAtATime, ABusyMachineIsRefusedOrWaitedForNamingItsHolder) {
    BusyMachine m;
    const std::string listBefore = m.read(hosttest::kProtectionList);

    hosttest::RunResult refused = Deskward({"status", m.dir(), "--no-wait"});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "deskward: the machine '" + m.dir() + "' is busy: held by " +
                               m.holderText() + "; --wait SECONDS waits for it\n");

    hosttest::RunResult gaveUp =
        Deskward({"protect", m.dir(), "add", "C:\\DOS", "SYS.COM", "--wait", "1"});
    EXPECT_EQ(gaveUp.exitCode, 2);
    EXPECT_EQ(gaveUp.err, "deskward: waiting for the machine '" + m.dir() + "': held by " +
                              m.holderText() + "; up to 1 s (--no-wait refuses at once)\n" +
                              "deskward: the machine '" + m.dir() +
                              "' is still busy after 1 s: held by " + m.holderText() +
                              "; --wait SECONDS waits longer\n");
    EXPECT_EQ(m.read(hosttest::kProtectionList), listBefore);

    // A command that waits goes on once the holder is done.
    BackgroundProcess waiting(DeskwardArgs({"users", m.dir(), "--wait", "60"}));
    ASSERT_TRUE(waiting.waitForErr("deskward: waiting for the machine", 10s)) << waiting.err();
    m.holder.writeInput("WAITER\n");
    EXPECT_EQ(m.holder.wait(), 0) << m.holder.err();
    int code = -1;
    ASSERT_TRUE(waiting.waitFor(30s, code));
    EXPECT_EQ(code, 0) << waiting.err();
    EXPECT_NE(waiting.out().find("Waiter"), std::string::npos) << waiting.out();
    std::string said = waiting.err();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
}

TEST(OneAtATime, ALookWhileAStartWaitsAtItsPasswordDialogNamesTheStart) {
    if (!hosttest::Tmux::Available()) GTEST_SKIP() << "tmux is not installed";
    InitedMachine m;
    testsupport::MachineDir temp;
    const std::string exitFile = (temp.root() / "start.exit").string();
    hosttest::Tmux tmux(hosttest::Tmux::Quote(DESKWARD_BINARY) + " start " +
                        hosttest::Tmux::Quote(m.dir()) + " --terminal; echo $? > " +
                        hosttest::Tmux::Quote(exitFile) + "; sleep 60");
    tmux.WaitFor("Exit Windows");
    hosttest::RunResult look = Deskward({"status", m.dir(), "--wait", "1"});
    EXPECT_EQ(look.exitCode, 2);
    EXPECT_NE(look.err.find("still busy after 1 s: held by `" + std::string(DESKWARD_BINARY) +
                            " start " + m.dir() + " --terminal` (process "),
              std::string::npos)
        << look.err;
    tmux.SendKeys("Enter");
    EXPECT_EQ(hosttest::WaitForExit(exitFile), 0);
    EXPECT_EQ(Deskward({"status", m.dir(), "--check", "--no-wait"}).exitCode, 3);
}

TEST(OneAtATime, AHolderKilledNeverBlocksAndLeavesNothingHalfDone) {
    BusyMachine m;
    const std::string usersBefore = m.read(hosttest::kUserFile);
    m.holder.kill();
    hosttest::RunResult status = Deskward({"status", m.dir(), "--check", "--no-wait"});
    EXPECT_EQ(status.exitCode, 0) << status.err;
    EXPECT_EQ(m.read(hosttest::kUserFile), usersBefore);
    hosttest::RunResult again =
        Deskward({"users", m.dir(), "add", "Waiter", "--password-stdin", "--no-wait"}, "WAITER\n");
    EXPECT_EQ(again.exitCode, 0) << again.err;
}

TEST(OneAtATime, TwoInitsIntoOneEmptyDirectoryMakeOneWholeMachine) {
    testsupport::MachineDir scratch;
    const std::string dir = (scratch.root() / "shared").string();
    std::filesystem::create_directory(dir);
    std::vector<std::unique_ptr<BackgroundProcess>> inits;
    const std::vector<std::string> passwords = {"FIRST1", "SECOND2", "THIRD3"};
    for (std::size_t i = 0; i < passwords.size(); ++i) {
        inits.push_back(std::make_unique<BackgroundProcess>(
            DeskwardArgs({"init", dir, "--owner-password-stdin", "--wait", "60"})));
    }
    // Each has found the directory empty and waits for its password: given
    // them all at once, they go on together.
    std::this_thread::sleep_for(300ms);
    for (std::size_t i = 0; i < passwords.size(); ++i) {
        inits[i]->writeInput(passwords[i] + "\n");
        inits[i]->closeInput();
    }
    std::string made;
    for (std::size_t i = 0; i < inits.size(); ++i) {
        int code = inits[i]->wait();
        if (code == 0) {
            EXPECT_EQ(made, "") << "two inits both made the machine";
            made = passwords[i];
        } else {
            EXPECT_EQ(code, 2);
            EXPECT_NE(inits[i]->err().find("is not empty"), std::string::npos) << inits[i]->err();
        }
    }
    ASSERT_NE(made, "");
    EXPECT_EQ(Deskward({"status", dir, "--check"}).out, "unlocked\n");
    hosttest::RunResult owner = Deskward({"start", dir, "--keys-file", "-", "--json"}, made + "~");
    ASSERT_EQ(owner.exitCode, 0) << owner.err;
    EXPECT_EQ(nlohmann::json::parse(owner.out)["currentUser"], 0);
}

TEST(OneAtATime, TheWaitOptionsAreCheckedOnEveryCommand) {
    InitedMachine m;
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    const std::vector<Case> cases = {
        {{"status", m.dir(), "--wait", "soon"}, "--wait is a whole number of seconds"},
        {{"users", m.dir(), "list", "--wait", "-1"}, "--wait"},
        {{"protect", m.dir(), "--wait", "86401"}, "from 0 to 86400"},
        {{"start", m.dir(), "--wait", "5", "--no-wait"}, "excludes"},
    };
    for (const Case& c : cases) {
        hosttest::RunResult r = Deskward(c.args);
        EXPECT_EQ(r.exitCode, 2) << Words(c.args);
        EXPECT_NE(r.err.find(c.error), std::string::npos) << Words(c.args) << ": " << r.err;
    }
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"users", m.dir(), "--no-wait"},
          {"users", m.dir(), "add", "Pupil", "--password-stdin", "--wait", "0"},
          {"protect", m.dir(), "add", "C:\\DOS", "SYS.COM", "--no-wait"},
          {"status", m.dir(), "--check", "--wait", "2"}}) {
        hosttest::RunResult r = Deskward(args, "PUPIL\n");
        EXPECT_EQ(r.exitCode, 0) << Words(args) << ": " << r.err;
    }
}
