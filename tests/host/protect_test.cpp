// deskward protect: the protection list edited line by line, lines the library
// would refuse or misread kept out, the file's bytes and attributes respected.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/host/cli_runner.h"

using hosttest::Deskward;
using hosttest::InitedMachine;

namespace {

// The tests run the protect command on simulated machines through one helper, which puts the
// command word and the machine's directory before the test's own arguments. They then compare the
// exit code, the messages and the exact bytes of the protection list. Some tests run start first,
// because its login decides which attributes the files carry and whether a removal must warn of a
// lock. Refusal tests also compare the machine before and after, so a command that complains but
// still writes fails.
hosttest::RunResult Protect(const InitedMachine& m, std::vector<std::string> args) {
    args.insert(args.begin(), {"protect", m.dir()});
    return Deskward(args);
}

const std::string kDefaultList = "C:\\DOS,*.EXE,READONLY\r\nC:\\DOS,FORMAT.COM,HIDE\r\n";

}  // namespace

TEST(Protect, ListsTheLinesWithWhatTheyDo) {
    InitedMachine m;
    hosttest::RunResult r = Protect(m, {});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("1  C:\\DOS,*.EXE,READONLY"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("C:\\DOS\\FORMAT.COM -> HIDE"), std::string::npos) << r.out;
    // In JSON the value is the DOS attribute mask: READONLY is 1 and HIDE is 2.
    nlohmann::json j = nlohmann::json::parse(Protect(m, {"list", "--json"}).out);
    ASSERT_EQ(j["lines"].size(), 2u);
    EXPECT_EQ(j["lines"][0]["value"], 1);
    EXPECT_EQ(j["lines"][1]["value"], 2);
}

TEST(Protect, AddAndRemoveKeepCrLfLinesAndTheFilesAttributes) {
    InitedMachine m("OWNER1");
    ASSERT_EQ(Deskward({"start", m.dir(), "--keys", "OWNER1~"}).exitCode, 0);
    // Read-only 1, hidden 2 and system 4 make 7. Asserted before the edits, so that the later
    // checks for 7 show that add and remove kept the attributes.
    ASSERT_EQ(m.attributes(hosttest::kProtectionList), 7u);

    // Lower case and flags in the other order on purpose: the stored line is upper case with
    // READONLY first.
    hosttest::RunResult add = Protect(m, {"add", "c:\\windows", "sol.exe", "hide,readonly"});
    ASSERT_EQ(add.exitCode, 0) << add.err;
    EXPECT_EQ(m.read(hosttest::kProtectionList),
              kDefaultList + "C:\\WINDOWS,SOL.EXE,READONLY,HIDE\r\n");
    EXPECT_EQ(m.attributes(hosttest::kProtectionList), 7u);
    ASSERT_EQ(Protect(m, {"add", "C:\\", "*.BAT"}).exitCode,
              0);  // READONLY by default; the root as C:
    ASSERT_EQ(Protect(m, {"add", "C:\\APPS\\LEDGER", ""}).exitCode,
              0);  // the directory and its files
    EXPECT_EQ(m.read(hosttest::kProtectionList),
              kDefaultList +
                  "C:\\WINDOWS,SOL.EXE,READONLY,HIDE\r\nC:,*.BAT,READONLY\r\nC:\\APPS\\LEDGER,,"
                  "READONLY\r\n");

    hosttest::RunResult remove = Protect(m, {"remove", "1"});
    ASSERT_EQ(remove.exitCode, 0) << remove.err;
    EXPECT_EQ(remove.out.find("locked now"), std::string::npos) << remove.out;
    EXPECT_EQ(
        m.read(hosttest::kProtectionList),
        "C:\\DOS,FORMAT.COM,HIDE\r\nC:\\WINDOWS,SOL.EXE,READONLY,HIDE\r\nC:,*.BAT,READONLY\r\n"
        "C:\\APPS\\LEDGER,,READONLY\r\n");
    EXPECT_EQ(m.attributes(hosttest::kProtectionList), 7u);

    // The library applies what was added: a restricted login hides and locks Solitaire.
    ASSERT_EQ(Deskward({"start", m.dir(), "--keys", "~"}).exitCode, 0);
    // The masks test just the read-only and hidden bits, so any other attribute on the file does
    // not matter.
    EXPECT_EQ(m.attributes("C/WINDOWS/SOL.EXE") & 3u, 3u);
    EXPECT_EQ(m.attributes("C/APPS/LEDGER/LEDGER.EXE") & 1u, 1u);
}

TEST(Protect, AddCreatesAMissingList) {
    InitedMachine m;
    std::filesystem::remove(m.host(hosttest::kProtectionList));
    EXPECT_NE(Protect(m, {}).out.find("No protection list"), std::string::npos);
    ASSERT_EQ(Protect(m, {"add", "C:\\DOS", "EDIT.COM", "READONLY"}).exitCode, 0);
    EXPECT_EQ(m.read(hosttest::kProtectionList), "C:\\DOS,EDIT.COM,READONLY\r\n");
}

TEST(Protect, AddCompletesALastLineWithoutItsLineEnd) {
    InitedMachine m;
    // Appending straight after this text would join two entries into "READONLYC:\DOS,*.COM,HIDE".
    m.write(hosttest::kProtectionList, "C:\\DOS,*.EXE,READONLY");
    hosttest::RunResult r = Protect(m, {"add", "C:\\DOS", "*.COM", "HIDE"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("had no CR LF"), std::string::npos) << r.out;
    EXPECT_EQ(m.read(hosttest::kProtectionList),
              "C:\\DOS,*.EXE,READONLY\r\nC:\\DOS,*.COM,HIDE\r\n");
}

TEST(Protect, RefusesLinesTheLibraryWouldRefuseOrMisread) {
    InitedMachine m;
    // Each part is a valid eight-letter name, so the length alone is at fault. Nine characters a
    // turn stop at 252; without the last backslash and with "C:\" that is 254. "\*.EXE" makes it
    // 260, one more than the 259 in the message.
    const std::string longDir = "C:\\" + [] {
        std::string d;
        while (d.size() < 250) d += "ABCDEFGH\\";
        return d.substr(0, d.size() - 1);
    }();
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const Case cases[] = {
        {{"add", "C:\\DOS", "A,B.EXE"}, "comma"},
        {{"add", "C:\\D,OS", "*.EXE"}, "comma"},
        {{"add", "", "*.EXE"}, "directory is empty"},
        {{"add", "DOS", "*.EXE"}, "full DOS path"},
        {{"add", "C:\\DOS\\", "*.EXE"}, "backslash"},
        {{"add", "C:\\DOS", "SUB\\*.EXE"}, "without a directory part"},
        {{"add", "C:\\DOS", "TOOLONGNAME.EXE"}, "not a DOS file name"},
        {{"add", "C:\\LONG DIR", "*.EXE"}, "not a DOS directory name"},
        {{"add", "C:\\DOS", "*.EXE", "READ-ONLY"}, "READ-ONLY"},
        {{"add", "C:\\DOS", "*.EXE", "SYSTEM"}, "SYSTEM"},
        {{"add", longDir, "*.EXE"}, "259"},
        {{"add", "C:\\DOS", "*.EXE", "READONLY"}, "already"},
        {{"remove", "3"}, "no line 3"},
        {{"remove", "0"}, "N"},
        {{"add", "C:\\DOS"}, "NAME is missing"},
    };
    for (const Case& c : cases) {
        // Taken anew for each case, so a stray write is reported against the command that made it.
        auto before = hosttest::TakeSnapshot(m.dir());
        hosttest::RunResult r = Protect(m, c.args);
        EXPECT_EQ(r.exitCode, 2) << c.says << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(hosttest::TakeSnapshot(m.dir()), before) << c.says;
    }
}

TEST(Protect, RefusesAListThatWouldReach64KB) {
    InitedMachine m;
    std::string big;
    while (big.size() < 65535 - 30) big += "C:\\DOS,EDIT.COM,READONLY\r\n";
    // Cuts the text to exactly 65505 bytes; the CR LF makes 65507. The line to be added takes 39
    // bytes with its line end, so the result would be 65546, past 65535.
    big.resize(65535 - 30);
    big += "\r\n";
    m.write(hosttest::kProtectionList, big);
    hosttest::RunResult r = Protect(m, {"add", "C:\\WINDOWS\\SYSTEM", "*.DLL", "READONLY,HIDE"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("64 KB"), std::string::npos) << r.err;
    EXPECT_EQ(m.read(hosttest::kProtectionList), big);
}

TEST(Protect, RemovingALineWhileUnlockedSaysNothingOfALock) {
    // The administrator's own NoRun=1 is no lock.
    InitedMachine m;
    ASSERT_EQ(Deskward({"start", m.dir(), "--keys", "OWNER1~"}).exitCode, 0);
    // Written after the owner's start, so no lock has recorded these keys and the command must not
    // take them for one.
    m.write(hosttest::kProgman,
            hosttest::WithAdministratorsRestrictions(m.read(hosttest::kProgman)));
    hosttest::RunResult r = Protect(m, {"remove", "2"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.find("locked now"), std::string::npos) << r.out;
}

TEST(Protect, RemovingALineWhileLockedSaysTheNextStartGivesItsFilesBack) {
    InitedMachine m;
    const unsigned own = m.attributes("C/DOS/FORMAT.COM");
    ASSERT_EQ(Deskward({"start", m.dir(), "--keys", "~"}).exitCode, 0);
    hosttest::RunResult r = Protect(m, {"remove", "2"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("locked now; the next start gives the files this line"), std::string::npos)
        << r.out;
    EXPECT_EQ(m.attributes("C/DOS/FORMAT.COM") & 2u, 2u) << "the lock's attributes stand";
    // The lock recorded what it changed: the lift gives it back, list or no list.
    ASSERT_EQ(Deskward({"start", m.dir(), "--keys", "OWNER1~"}).exitCode, 0);
    EXPECT_EQ(m.attributes("C/DOS/FORMAT.COM"), own);
}

// A line added while the machine is locked was never applied: removing it
// leaves nothing behind, and the command does not say otherwise.
TEST(Protect, RemovingALineAddedAfterTheLockSaysItWasNotApplied) {
    InitedMachine m;
    ASSERT_EQ(Deskward({"start", m.dir(), "--keys", "~"}).exitCode, 0);
    ASSERT_EQ(Protect(m, {"add", "C:\\WINDOWS", "SOL.EXE", "HIDE"}).exitCode, 0);
    hosttest::RunResult r = Protect(m, {"remove", "3"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.find("keep their attributes"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("not applied"), std::string::npos) << r.out;
}
