// deskward init: a new machine from the default machine, the owner password
// stored only scrambled, and refusals that leave the directory as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "deskward.h"
#include "tests/host/cli_runner.h"

namespace fs = std::filesystem;
using hosttest::Deskward;
using hosttest::InitedMachine;

namespace {

// Gives the text expected in the settings file for a password. The expected value comes from
// ScramblePassword itself, so the tests show that its result is what gets stored, not that the
// scrambling has a particular form.
std::string HexOfScrambled(const std::string& plain) {
    // Zero-filled, and the copy below stops one byte short of the end. The field is thus
    // terminated even for a password that fills it, which strncpy alone would not ensure.
    char field[PASSWORD_SIZE] = {};
    std::strncpy(field, plain.c_str(), PASSWORD_SIZE - 1);
    ScramblePassword(field);
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (std::size_t i = 0; field[i] != '\0'; ++i) {
        // Plain char may be signed, and a byte above 7Fh would then give a negative index into the
        // digits. As unsigned, C3h splits into 12 and 3 and is written "C3".
        unsigned char b = static_cast<unsigned char>(field[i]);
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

// Looks at the bytes of the files, not at their names, and heeds case. The text must not be empty,
// because an empty text is found in the first entry.
bool AnyFileHolds(const fs::path& root, const std::string& text) {
    for (const auto& [path, entry] : hosttest::TakeSnapshot(root)) {
        if (entry.bytes.find(text) != std::string::npos) return true;
    }
    return false;
}

}  // namespace

TEST(Init, MakesTheDefaultMachineWithTheOwnerPasswordOnlyScrambled) {
    InitedMachine m("SECRET7");
    const fs::path root = m.dir();
    // The installation as Windows and the product lay it out.
    for (const char* file :
         {"C/WINDOWS/WIN.INI", "C/WINDOWS/PROGMAN.INI", "C/WINDOWS/MAIN.GRP",
          "C/WINDOWS/STARTUP.GRP", "C/WINDOWS/ORVWARD.INI", "C/WINDOWS/ORVANE/WARD/ORVHOST.EXE",
          "C/WINDOWS/ORVANE/WARD/BALLOON.EXE", "C/WINDOWS/ORVANE/WARD/ORVWARD.PRT",
          "C/WINDOWS/SYSTEM/DESKWARD.BIN"}) {
        EXPECT_TRUE(fs::is_regular_file(root / file)) << file;
    }
    // file_size throws when the file is missing, so these lines check that the four files exist as
    // well as their sizes.
    EXPECT_GT(fs::file_size(root / "C/WINDOWS/SYSTEM/WINOLDAP.MOD"), 4096u);
    EXPECT_GT(fs::file_size(root / "C/WINDOWS/SYSTEM/WINOA386.MOD"), 4096u);
    EXPECT_LE(fs::file_size(root / "C/WINDOWS/SYSTEM/ORVGATE1.DLL"), 4096u);
    EXPECT_LE(fs::file_size(root / "C/WINDOWS/SYSTEM/ORVGATE2.DLL"), 4096u);
    // No user file yet: the library makes it at the first start.
    EXPECT_FALSE(fs::exists(root / hosttest::kUserFile));

    std::string settings = m.read(hosttest::kSettings);
    EXPECT_EQ(hosttest::IniValue(settings, "OrvaneWard", "OwnerPassword"),
              HexOfScrambled("SECRET7"));
    EXPECT_EQ(hosttest::IniValue(settings, "OrvaneWard", "BubbleHelp"), "1");
    EXPECT_EQ(hosttest::IniValue(settings, "OrvaneWard", "Printer"), "1");
    // The whole tree is searched, so a plain copy in a file other than the settings would be found
    // too.
    EXPECT_FALSE(AnyFileHolds(root, "SECRET7"));

    // Plain files as copied onto a disk: archive only; the first start protects the product.
    EXPECT_EQ(m.attributes("C/WINDOWS/WIN.INI"), 0x20u);
    // The value is compared as a whole, so an added read-only (1), hidden (2) or system (4) bit
    // would fail it.
    EXPECT_EQ(m.attributes("C/WINDOWS/ORVANE/WARD/ORVHOST.EXE"), 0x20u);
}

TEST(Init, ARandomOwnerPasswordIsShownOnceAndLogsIn) {
    testsupport::MachineDir temp;
    std::string dir = (temp.root() / "m").string();
    // No password option is given, which is what makes init choose one and print it.
    hosttest::RunResult r = Deskward({"init", dir});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The password stands alone on its line, indented.
    std::string password;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        // The first indented line is kept and later ones are passed over, since init also prints
        // its start command indented. A deeper indent would leave blanks in the password, and the
        // check of its characters below would fail.
        if (password.empty() && line.rfind("    ", 0) == 0) password = line.substr(4);
    }
    // This must stop the test: with an empty password the search of the files below would match at
    // once and mean nothing.
    ASSERT_GE(password.size(), 1u);
    ASSERT_LE(password.size(), 10u);
    for (char c : password)
        EXPECT_TRUE(std::isupper(static_cast<unsigned char>(c)) ||
                    std::isdigit(static_cast<unsigned char>(c)));
    EXPECT_FALSE(AnyFileHolds(dir, password));

    // The password is typed exactly as printed. The code expected is 3, not 0, so a start that
    // merely ends well does not count as a login.
    hosttest::RunResult start = Deskward({"start", dir, "--keys", password + "%x"});
    EXPECT_EQ(start.exitCode, 3) << start.out << start.err;
}

TEST(Init, LettersOfTheOwnerPasswordBecomeCapitals) {
    InitedMachine m("abc12");
    EXPECT_EQ(hosttest::IniValue(m.read(hosttest::kSettings), "OrvaneWard", "OwnerPassword"),
              HexOfScrambled("ABC12"));
    // Typing the password in small letters leads to the same exit code as the correct password in
    // the test above, so capitals are made of the typed keys as well as of the stored password.
    EXPECT_EQ(Deskward({"start", m.dir(), "--keys", "abc12%x"}).exitCode, 3);
}

TEST(Init, RefusesADirectoryThatIsNotEmpty) {
    testsupport::MachineDir temp;
    // A single file is enough to make the directory count as not empty.
    temp.write("C:\\NOTE.TXT", "mine");
    auto before = hosttest::TakeSnapshot(temp.root());
    hosttest::RunResult r = Deskward({"init", temp.rootString(), "--owner-password", "OWNER"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("not empty"), std::string::npos) << r.err;
    EXPECT_EQ(hosttest::TakeSnapshot(temp.root()), before);
}

TEST(Init, AcceptsAnEmptyDirectory) {
    testsupport::MachineDir temp;
    // The directory exists before init runs: it is content that leads to a refusal, not existence.
    fs::create_directory(temp.root() / "empty");
    hosttest::RunResult r =
        Deskward({"init", (temp.root() / "empty").string(), "--owner-password", "OWNER"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(fs::exists(temp.root() / "empty" / "C" / "WINDOWS" / "WIN.INI"));
}

TEST(Init, RefusesPasswordsThatCouldNeverBeTyped) {
    struct Case {
        std::string password;
        const char* why;
    };
    // ELEVENCHARS has 11 characters, one more than allowed. Two literals are split because a hex
    // escape takes in all hex digits that follow: "\x01CD" and "\xFFABC" would each be read as one
    // oversized character.
    const Case cases[] = {
        {"", "empty"},
        {"ELEVENCHARS", "10 characters"},
        {std::string("AB\x01"
                     "CD"),
         "control character"},
        {"P\xC3\xA4SS", "ASCII"},
        {std::string("\xFF") + "ABC", "ASCII"},
    };
    for (const Case& c : cases) {
        testsupport::MachineDir temp;
        std::string dir = (temp.root() / "m").string();
        // The password goes through standard input, one line long, so the empty one is simply an
        // empty line.
        hosttest::RunResult r =
            Deskward({"init", dir, "--owner-password-stdin"}, c.password + "\n");
        EXPECT_EQ(r.exitCode, 2) << c.why;
        EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
        // A refused password must leave no directory behind, not even an empty one.
        EXPECT_FALSE(fs::exists(dir)) << c.why;
    }
}

TEST(Init, BadUsageIsOneClearLine) {
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    // All of these fail on their arguments, so /tmp/x is just a name and is not expected to be
    // created.
    const Case cases[] = {
        {{"init"}, "DIR"},
        {{"init", "/tmp/x", "--owner-password", "A", "--owner-password-stdin"}, "excludes"},
        {{"init", "/tmp/x", "--bogus"}, "--bogus"},
        {{"frobnicate"}, "frobnicate"},
    };
    for (const Case& c : cases) {
        hosttest::RunResult r = Deskward(c.args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

TEST(Init, EveryCommandHasHelp) {
    for (const char* command : {"init", "start", "status", "users", "protect"}) {
        hosttest::RunResult r = Deskward({command, "--help"});
        EXPECT_EQ(r.exitCode, 0) << command;
        EXPECT_NE(r.out.find("DIR"), std::string::npos) << command << ": " << r.out;
    }
    hosttest::RunResult r = Deskward({"--help"});
    EXPECT_EQ(r.exitCode, 0);
    for (const char* command : {"init", "start", "status", "users", "protect"}) {
        EXPECT_NE(r.out.find(command), std::string::npos) << command;
    }
}

// The machine is the owner's alone, and init prints a start command that runs
// as printed, in the folder where init ran: for a directory with a blank in its
// name or one that starts with a dash, and for a program run from its own
// folder, which the PATH does not name.
TEST(Init, TheMachineIsPrivateAndTheStartCommandRunsAsPrinted) {
    testsupport::MachineDir temp;
    // The program's path is split in two so that the last case can go to its folder and call it as
    // ./name.
    const std::string programFolder = std::filesystem::path(DESKWARD_BINARY).parent_path().string();
    const std::string program = std::filesystem::path(DESKWARD_BINARY).filename().string();
    struct Case {
        const char* name;
        std::string folder;     // where init and the printed command run
        std::string init;       // how init is called there
        std::string directory;  // the machine, as init is given it
    };
    const Case cases[] = {
        {"a blank in the name", temp.rootString(), hosttest::Quote(DESKWARD_BINARY), "my machine"},
        {"a leading dash", temp.rootString(), hosttest::Quote(DESKWARD_BINARY), "-m"},
        {"the program's own folder", programFolder, "./" + program, (temp.root() / "own").string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = (temp.root() / "out").string();
        // PATH is set for the one command after it and names just the system folders, so a printed
        // command that relied on finding the program by its bare name would fail.
        std::string cd = "cd " + hosttest::Quote(c.folder) + " && PATH=/usr/bin:/bin ";
        // The two dashes end the options, so that -m is taken as a directory. The password comes
        // from a here-string, which bash has but a plain sh may not; that is why bash is called
        // explicitly below.
        std::string init = cd + c.init + " init --owner-password-stdin -- " +
                           hosttest::Quote(c.directory) + " <<< OWNER1 > " + hosttest::Quote(out) +
                           " 2>&1";
        int status = std::system(("bash -c " + hosttest::Quote(init)).c_str());
        std::string printed = hosttest::ReadHostFile(out);
        ASSERT_EQ(WEXITSTATUS(status), 0) << printed;
        // When the right-hand path is absolute, as in the last case, this operator drops the left
        // one, so the result is right for both kinds of directory.
        std::filesystem::path made = std::filesystem::path(c.folder) / c.directory;
        auto perms = std::filesystem::status(made).permissions();
        // The owner's own bits are masked out: 0700 leaves nothing and passes, while 0750 leaves
        // 050 and fails.
        EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
                  std::filesystem::perms::none);
        // The start command is taken from the last indented line. The 5 skips the newline and the
        // four blanks in front of it.
        std::string line = printed.substr(printed.rfind("\n    ") + 5);
        line = line.substr(0, line.find('\n'));
        // The printed line runs behind the same cd and PATH as init did. The quotes around the
        // tilde keep bash from replacing it with the home directory.
        status = std::system(
            ("bash -c " + hosttest::Quote(cd + line + " --keys '~' > /dev/null 2>&1")).c_str());
        EXPECT_EQ(WEXITSTATUS(status), 0) << line;
    }
}

// A place where no directory can be made is one line in plain words.
TEST(Init, AFolderThatCannotBeMadeIsSaidPlainly) {
    testsupport::MachineDir temp;
    std::filesystem::path file = temp.root() / "a-file";
    { std::ofstream(file) << "x"; }
    hosttest::RunResult r = Deskward({"init", (file / "m").string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err.find("filesystem error"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("cannot make the machine's directory '" + (file / "m").string() + "': "),
              std::string::npos)
        << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}
