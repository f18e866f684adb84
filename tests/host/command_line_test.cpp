// The conventions of the command line, through the built program: what every
// command does with a folder that is no machine, its help, its errors and
// their pointers to the right help, --version, and output that cannot be
// written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "tests/host/cli_runner.h"

using hosttest::Deskward;
using hosttest::InitedMachine;
using hosttest::RunResult;

namespace {

// Every command with its arguments, DIR standing for the machine.
const std::vector<std::vector<std::string>> kCommands = {
    {"start", "DIR", "--keys", "~"},
    {"status", "DIR"},
    {"status", "DIR", "--check"},
    {"users", "DIR"},
    {"users", "DIR", "add", "Pupil", "--no-password"},
    {"users", "DIR", "change", "1", "--level", "2"},
    {"users", "DIR", "remove", "1"},
    {"users", "DIR", "owner-password", "--password-stdin"},
    {"protect", "DIR"},
    {"protect", "DIR", "add", "C:\\DOS", "*.COM"},
    {"protect", "DIR", "remove", "1"},
};

// Takes the arguments by value, so the shared table kCommands stays as it is and serves for each
// folder in turn. A word is replaced when it equals DIR as a whole: {"status", "DIR", "--check"}
// with /tmp/m becomes status /tmp/m --check.
std::vector<std::string> With(std::vector<std::string> args, const std::string& dir) {
    for (std::string& a : args) {
        if (a == "DIR") a = dir;
    }
    return args;
}

// Counts newline characters, not rows of text: "a\nb\n" gives 2, "a" gives 0. An expected count of
// 1 therefore also demands that the message ends its line.
std::size_t Lines(const std::string& text) {
    std::size_t lines = 0;
    for (char c : text) lines += c == '\n';
    return lines;
}

TEST(CommandLine, AFolderThatIsNoMachineIsRefusedByEveryCommand) {
    testsupport::MachineDir temp;
    // This folder has a C directory but neither a WINDOWS directory in it nor a machine.ini.
    std::filesystem::create_directories(temp.root() / "fake" / "C");
    std::ofstream(temp.root() / "file") << "x";
    std::filesystem::create_directories(temp.root() / "broken" / "C" / "WINDOWS");
    // Here C/WINDOWS does exist, so it is the drive line, naming a folder that is not there, that
    // makes the machine fail to open. The unnamed stream is closed at the end of the statement, so
    // the text is on disk before the program runs.
    std::ofstream(temp.root() / "broken" / "machine.ini") << "[Drives]\nC=NOSUCHFOLDER\n";
    struct Folder {
        const char* name;
        std::string dir;
        const char* says;
    };
    const Folder folders[] = {
        {"missing", (temp.root() / "none").string(), "no such directory"},
        {"a file", (temp.root() / "file").string(), "not a directory"},
        {"no Windows directory", (temp.root() / "fake").string(), "is not a machine"},
        {"a machine.ini that names no folder", (temp.root() / "broken").string(),
         "cannot open the machine"},
    };
    for (const Folder& folder : folders) {
        // The snapshot covers the whole temporary root, so something created beside the folder is
        // noticed as well. It is compared after the last command, so a difference tells which
        // folder was touched, but not by which command.
        auto before = hosttest::TakeSnapshot(temp.root());
        for (const auto& command : kCommands) {
            // The same input goes to each command, so that the one with --password-stdin has a
            // line to read and its refusal comes from the folder, not from a missing password.
            RunResult r = Deskward(With(command, folder.dir), "NEWOWNER\n");
            EXPECT_EQ(r.exitCode, 2) << folder.name << ": " << command[0] << " " << r.err;
            EXPECT_EQ(Lines(r.err), 1u) << folder.name << ": " << r.err;
            EXPECT_NE(r.err.find(folder.says), std::string::npos) << folder.name << ": " << r.err;
            EXPECT_TRUE(r.out.empty()) << folder.name << ": " << r.out;
        }
        EXPECT_EQ(hosttest::TakeSnapshot(temp.root()), before) << folder.name;
    }
    // init makes machines; a target it cannot fill is its refusal.
    for (const std::string& target :
         {(temp.root() / "file").string(), (temp.root() / "fake").string(),
          (temp.root() / "broken").string()}) {
        // The missing folder is left out of this list, because init creates its target when it
        // does not exist.
        RunResult r = Deskward({"init", target});
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_EQ(Lines(r.err), 1u) << r.err;
    }
}

// A machine that this user may not read, or that lies in a folder this user
// may not enter, is neither missing nor "no machine": the command could not
// do its work (exit code 1) and says why, by one command and in a lab listing.
TEST(CommandLine, AMachineThisUserMayNotReadIsSaidSo) {
    testsupport::MachineDir temp;
    namespace fs = std::filesystem;
    const fs::path closed = temp.root() / "closed";   // a machine, mode 000
    const fs::path behind = temp.root() / "private";  // a folder, mode 000, a machine in it
    for (const fs::path& machine : {closed, behind / "pc"}) {
        fs::create_directories(machine / "C" / "WINDOWS");
    }
    fs::permissions(temp.root(), fs::perms::owner_all | fs::perms::others_exec,
                    fs::perm_options::replace);
    fs::permissions(closed, fs::perms::none, fs::perm_options::replace);
    fs::permissions(behind, fs::perms::none, fs::perm_options::replace);
    // Root reads everything: as root the program runs as another user.
    auto run = [](const std::vector<std::string>& args) {
        return geteuid() == 0 ? hosttest::DeskwardAsNobody(args) : Deskward(args);
    };
    for (const std::string& dir : {closed.string(), (behind / "pc").string()}) {
        for (const std::vector<std::string>& args :
             std::vector<std::vector<std::string>>{{"status", dir}, {"users", dir, "list"}}) {
            RunResult r = run(args);
            EXPECT_EQ(r.exitCode, 1) << dir << ": " << r.err;
            EXPECT_EQ(Lines(r.err), 1u) << r.err;
            EXPECT_NE(r.err.find("Permission denied"), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find("not a machine"), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find("no such directory"), std::string::npos) << r.err;
        }
    }
    RunResult lab = run({"status", "--check", closed.string(), (behind / "pc").string()});
    EXPECT_EQ(lab.exitCode, 1) << lab.err;
    EXPECT_EQ(lab.out, closed.string() + ": failed\n" + (behind / "pc").string() + ": failed\n")
        << lab.out;
    fs::permissions(closed, fs::perms::owner_all, fs::perm_options::replace);
    fs::permissions(behind, fs::perms::owner_all, fs::perm_options::replace);
}

TEST(CommandLine, HelpShowsTheRealSyntaxWithin80Columns) {
    const std::vector<std::vector<std::string>> helps = {
        {"--help"},
        {"init", "--help"},
        {"start", "--help"},
        {"status", "--help"},
        {"users", "--help"},
        {"users", "DIR", "add", "--help"},
        {"users", "DIR", "change", "--help"},
        {"users", "DIR", "owner-password", "--help"},
        {"protect", "--help"},
        {"protect", "DIR", "add", "--help"},
    };
    for (const auto& args : helps) {
        // DIR is passed as it stands here, with no machine behind it: help has to be answered
        // before the folder is looked at.
        RunResult r = Deskward(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);) {
            EXPECT_LE(line.size(), 80u) << args[0] << ": " << line;
        }
        // The search heeds case and blanks: a lower-case "excludes" is allowed, and so is "Value"
        // at the end of a line.
        for (const char* artefact :
             {"{false}", "INT:INT", "TEXT", "Excludes", "0.000000", "Value "}) {
            EXPECT_EQ(r.out.find(artefact), std::string::npos) << artefact << " in\n" << r.out;
        }
    }
    // The usage line must put DIR between the command and its subcommand, in the order in which
    // the words are typed.
    EXPECT_NE(
        Deskward({"users", "DIR", "add", "--help"}).out.find("Usage: deskward users DIR add NAME"),
        std::string::npos);
    // Exit codes are listed in the help of the command they belong to.
    EXPECT_EQ(Deskward({"--help"}).out.find("Exit codes"), std::string::npos);
    EXPECT_NE(Deskward({"start", "--help"}).out.find("130"), std::string::npos);
    EXPECT_NE(Deskward({"status", "--help"}).out.find("3 locked"), std::string::npos);
    EXPECT_NE(Deskward({"start", "--help"}).out.find("process list"), std::string::npos);
}

// The text that every command prints by default fits 80 columns, also with
// the longest names a machine can hold: an account name of 30 characters and a
// protection line near its length limit.
TEST(CommandLine, DefaultTextOutputFitsIn80Columns) {
    testsupport::MachineDir temp;
    std::string dir = (temp.root() / "machine").string();
    RunResult init = Deskward({"init", dir});
    const std::string longName(30, 'W');
    // The path comes to 47 characters: 3 for the drive and its backslash, 5 names of 8, and 4
    // backslashes between them. Eight is the most a DOS name holds before its extension.
    const std::string longDirectory = "C:\\" + std::string(8, 'D') + "\\" + std::string(8, 'E') +
                                      "\\" + std::string(8, 'F') + "\\" + std::string(8, 'G') +
                                      "\\" + std::string(8, 'H');
    // Asserted rather than expected, since the start below types this account's password and the
    // users listing is meant to show its long name.
    ASSERT_EQ(Deskward({"users", dir, "add", longName, "--level", "2", "--restrict", "all",
                        "--hide-groups", "Games,Accessories,Main", "--suppress-load",
                        "--suppress-run", "--password-stdin"},
                       "LONGPW\n")
                  .exitCode,
              0);
    ASSERT_EQ(Deskward({"protect", dir, "add", longDirectory, "*.EXE", "READONLY,HIDE"}).exitCode,
              0);
    // The elements of a braced list are evaluated from left to right, so these runs happen in the
    // order written. The removal has to come last, so that the protect listing before it still
    // shows the long line added above.
    const std::vector<std::pair<std::string, RunResult>> outputs = {
        {"init", init},
        {"start", Deskward({"start", dir, "--keys-file", "-"}, "LONGPW~")},
        {"status", Deskward({"status", dir})},
        {"users", Deskward({"users", dir})},
        {"protect", Deskward({"protect", dir})},
        {"protect remove", Deskward({"protect", dir, "remove", "3"})},
    };
    for (const auto& [name, r] : outputs) {
        EXPECT_EQ(r.exitCode, 0) << name << ": " << r.err;
        // Without this check an empty output would pass the width test below without having been
        // measured.
        EXPECT_FALSE(r.out.empty()) << name;
        // Standard error is joined on, so that warnings and notes are held to the same width.
        std::istringstream lines(r.out + r.err);
        for (std::string line; std::getline(lines, line);) {
            // init's start command stays whole, so that it can be copied as it is.
            if (name == "init" && line.rfind("    ", 0) == 0 &&
                line.find(" start ") != std::string::npos)
                continue;
            // The size counts bytes, so a character of several bytes would count more than once.
            EXPECT_LE(line.size(), 80u) << name << ": " << line;
        }
    }
}

TEST(CommandLine, ErrorsNameTheMistakeAndTheHelpToRead) {
    InitedMachine m;
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> says;
    };
    const Case cases[] = {
        {{"statsu", m.dir()},
         {"unknown command 'statsu'", "did you mean 'status'", "deskward --help"}},
        {{"users", m.dir(), "ad", "X"},
         {"unknown command 'ad'", "did you mean 'add'", "deskward users --help"}},
        {{"users", m.dir(), "add", "X", "--levl", "2"},
         {"unknown option '--levl'", "--level", "deskward users add --help"}},
        {{"users", m.dir(), "add", "X", "--level", "7"}, {"--level is 0", "not '7'"}},
        {{"users", m.dir(), "add"}, {"NAME is missing", "deskward users DIR add NAME"}},
        {{"protect", m.dir(), "remove", "0"}, {"not '0'"}},
        {{"start"}, {"DIR is missing", "deskward start --help"}},
        {{"start", m.dir(), "--keys", "~", "--keys-file", "x"}, {"--keys", "--keys-file"}},
        {{"--verbose"}, {"unknown option '--verbose'", "deskward --help"}},
        {{"-v", "status", m.dir()}, {"unknown option '-v'", "did you mean '--version'"}},
        {{"protect", m.dir(), "rm", "1"}, {"unknown command 'rm'", "did you mean 'remove'"}},
        {{"users", m.dir(), "ls"}, {"unknown command 'ls'", "did you mean 'list'"}},
        {{"help", "users", "ad"}, {"no command 'ad'", "did you mean 'add'"}},
        {{"start", m.dir(), "--keys", "~", "--screenshot", "x.jpg"}, {"PNG", ".png", "'x.jpg'"}},
    };
    for (const Case& c : cases) {
        RunResult r = Deskward(c.args);
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_EQ(Lines(r.err), 1u) << r.err;
        for (const std::string& text : c.says)
            EXPECT_NE(r.err.find(text), std::string::npos) << text << " in " << r.err;
        EXPECT_EQ(r.err.find("1797"), std::string::npos) << r.err;
    }
}

TEST(CommandLine, VersionIsOneLine) {
    RunResult r = Deskward({"--version"});
    EXPECT_EQ(r.exitCode, 0);
    // With a start position of 0, rfind can match at the very beginning and nowhere else, so this
    // tests the prefix without searching the rest.
    EXPECT_EQ(r.out.rfind("deskward ", 0), 0u) << r.out;
    EXPECT_EQ(Lines(r.out), 1u);
}

TEST(CommandLine, OutputThatCannotBeWrittenIsAFailure) {
    // On Linux this device can be opened for writing, but writes to it fail as if the disk were
    // full. Where it does not exist the test is skipped.
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    InitedMachine m;
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"status", m.dir()},
                                               {"status", m.dir(), "--json"},
                                               {"users", m.dir()},
                                               {"protect", m.dir()},
                                               {"--help"}}) {
        // The command line is put together here because the redirection to the device is the
        // shell's work. Single quotes keep each argument one word, which holds for arguments that
        // contain no single quote.
        std::string command = std::string(DESKWARD_BINARY);
        for (const std::string& a : args) command += " '" + a + "'";
        int status = std::system((command + " > /dev/full 2>/dev/null").c_str());
        // Short output may sit in a buffer until the program ends, so the failure may first show
        // when that buffer is flushed. The exit code has to reflect that late error too.
        EXPECT_NE(WEXITSTATUS(status), 0) << command;
    }
}

}  // namespace

// With nothing at all the usage is shown, naming the commands.
TEST(CommandLine, NothingGivenShowsTheUsage) {
    RunResult r = Deskward({});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("a command is missing"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("init, start, status, users, protect"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Usage: deskward COMMAND"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(" A is missing"), std::string::npos) << r.err;
}

// The help of an inner command, asked for three ways, is that command's.
TEST(CommandLine, TheHelpOfAnInnerCommandIsItsOwn) {
    InitedMachine m;
    RunResult direct = Deskward({"users", m.dir(), "add", "--help"});
    ASSERT_EQ(direct.exitCode, 0);
    EXPECT_NE(direct.out.find("Usage: deskward users DIR add NAME"), std::string::npos)
        << direct.out;
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"users", "add", "--help"}, {"help", "users", "add"}}) {
        RunResult r = Deskward(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, direct.out) << args[0] << " " << args[1];
    }
    EXPECT_EQ(Deskward({"help"}).out, Deskward({"--help"}).out);
    EXPECT_EQ(Deskward({"help", "protect", "remove"}).out,
              Deskward({"protect", m.dir(), "remove", "--help"}).out);
}
