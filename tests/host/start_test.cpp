// deskward start driven by keys: the exit codes, the report in text and JSON,
// and that no password ever reaches it.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "tests/host/cli_runner.h"

using hosttest::Deskward;
using hosttest::InitedMachine;

namespace {

// Scripted keys drive the start command on simulated machines, and the tests check the exit code,
// the report and the files left behind. The JSON helper runs one start, checks its exit code and
// that the owner's password is absent, and returns the parsed report; tests that need text output,
// standard error or another key source run the command directly. In these tests 0 means a login, 2
// unusable keys, 3 Windows ended by the owner, 4 a restart and 5 keys that ran out with nobody
// logged in. A machine keeps its state between starts, so a later start in a test meets what the
// earlier one left.
nlohmann::json StartJson(const InitedMachine& m, const std::string& keys, int expectedExit) {
    hosttest::RunResult r = Deskward({"start", m.dir(), "--keys", keys, "--json"});
    EXPECT_EQ(r.exitCode, expectedExit) << r.out << r.err;
    EXPECT_EQ(r.out.find(m.ownerPassword()), std::string::npos)
        << "the password reached the report";
    return nlohmann::json::parse(r.out);
}

}  // namespace

TEST(Start, ExitCodesFollowHowTheStartEnded) {
    InitedMachine m("OWNER1");
    struct Case {
        std::string keys;
        int exitCode;
        const char* windows;
    };
    // All cases run in this order on one machine, so the owner's start follows a restricted login
    // and has to cope with the lock it left.
    const Case cases[] = {
        {"~", 0, "running"},        // Casual User has no password: Enter logs in
        {"OWNER1%x", 3, "exited"},  // the owner may end Windows
        {"", 5, "running"},         // nobody typed anything: switched off at the prompt
        {"WRONG~", 5, "running"},   // a wrong password enables nothing
    };
    for (const Case& c : cases) {
        nlohmann::json j = StartJson(m, c.keys, c.exitCode);
        EXPECT_EQ(j["windows"], c.windows) << c.keys;
        // The report repeats the exit code of the process, and the two must agree.
        EXPECT_EQ(j["exitCode"], c.exitCode) << c.keys;
    }
}

TEST(Start, JsonReportOfACasualLogin) {
    InitedMachine m;
    nlohmann::json j = StartJson(m, "~", 0);
    EXPECT_EQ(j["result"], 1);
    // JSON keeps the raw dialog number; the text report puts it in words and must not print
    // "(125)".
    EXPECT_EQ(j["dialog"], 125);
    EXPECT_EQ(j["currentUser"], 1);
    EXPECT_EQ(j["currentUserName"], "Casual User");
    EXPECT_EQ(j["shellStarted"], true);
    EXPECT_EQ(j["poweredOff"], false);
    EXPECT_EQ(j["criticalErrorPrompts"], 0);
    EXPECT_TRUE(j["debugOutput"].is_string());
    ASSERT_TRUE(j["launched"].is_array());
    // An assertion that stops the test, because front() and back() on an empty array are
    // undefined. Only the first and last programs are pinned, so others may stand between them.
    ASSERT_FALSE(j["launched"].empty());
    EXPECT_EQ(j["launched"].front()["commandLine"], "C:\\WINDOWS\\ORVANE\\WARD\\BALLOON.EXE /R");
    EXPECT_EQ(j["launched"].back()["commandLine"], "C:\\WINDOWS\\ORVANE\\WARD\\ORVHOST.EXE");
    EXPECT_EQ(j["launched"].back()["showCommand"], 1);
}

TEST(Start, JsonReportOfExitWindowsAndOfKeysRunningOut) {
    InitedMachine m("OWNER1");
    nlohmann::json exit = StartJson(m, "OWNER1%x", 3);
    // Leaving Windows still identifies the owner, slot 0, but gives no result and starts no shell.
    EXPECT_EQ(exit["dialog"], 147);
    EXPECT_EQ(exit["currentUser"], 0);
    EXPECT_EQ(exit["currentUserName"], "Computer Owner");
    EXPECT_TRUE(exit["result"].is_null());
    EXPECT_EQ(exit["shellStarted"], false);

    // The password is cut short and no Enter follows, so the dialog never ends: its number stays
    // null and the machine counts as switched off.
    nlohmann::json off = StartJson(m, "OWN", 5);
    EXPECT_TRUE(off["result"].is_null());
    EXPECT_TRUE(off["dialog"].is_null());
    EXPECT_EQ(off["poweredOff"], true);
    EXPECT_TRUE(off["powerOffReason"].is_string());
}

TEST(Start, TextReportNamesTheAccountAndNeverThePassword) {
    InitedMachine m("OWNER1");
    hosttest::RunResult r = Deskward({"start", m.dir(), "--keys", "OWNER1~"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("Logged in:        slot 0, \"Computer Owner\""), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("ORVHOST.EXE"), std::string::npos);
    EXPECT_NE(r.out.find("took over the desktop"), std::string::npos);
    // The search is case-sensitive, so the account name "Computer Owner" does not trip it.
    // Standard error is searched as well, since a message could leak the password too.
    EXPECT_EQ(r.out.find("OWNER1"), std::string::npos);
    EXPECT_EQ(r.err.find("OWNER1"), std::string::npos);
}

TEST(Start, DebugOutputAppearsOnTheDebuggingVersion) {
    InitedMachine m;
    std::string ini = m.read("machine.ini");
    // The 7 is the length of "Debug=0". If machine.ini lacked that text, find would return npos
    // and replace would throw, so the test cannot go on with the setting unchanged.
    ini.replace(ini.find("Debug=0"), 7, "Debug=1");
    m.write("machine.ini", ini);
    nlohmann::json j = StartJson(m, "~", 0);
    EXPECT_NE(j["debugOutput"].get<std::string>().find("ORV->OrvaneWardPassword : Locking"),
              std::string::npos)
        << j["debugOutput"];
    hosttest::RunResult text = Deskward({"start", m.dir(), "--keys", "~"});
    EXPECT_NE(text.out.find("Debug output:"), std::string::npos) << text.out;
}

TEST(Start, KeysFromAFile) {
    InitedMachine m("OWNER1");
    testsupport::MachineDir temp;
    std::string file = (temp.root() / "keys.txt").string();
    {
        // The inner block closes the stream, so the keys are on disk before the command reads the
        // file.
        std::ofstream f(file);
        f << "OWNER1%x\n";  // the line end an editor leaves is not a key
    }
    EXPECT_EQ(Deskward({"start", m.dir(), "--keys-file", file}).exitCode, 3);
    hosttest::RunResult missing = Deskward({"start", m.dir(), "--keys-file", file + ".none"});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_NE(missing.err.find("keys file"), std::string::npos) << missing.err;
}

TEST(Start, BadKeyNotationNamesThePositionAndStartsNothing) {
    InitedMachine m;
    auto before = hosttest::TakeSnapshot(m.dir());
    for (const std::string& keys :
         {std::string("AB{FOO}"), std::string("AB{ENTER"), std::string("AB%")}) {
        hosttest::RunResult r = Deskward({"start", m.dir(), "--keys", keys});
        EXPECT_EQ(r.exitCode, 2) << keys;
        EXPECT_NE(r.err.find("position 2"), std::string::npos) << keys << ": " << r.err;
        EXPECT_EQ(r.err.find("position"), r.err.rfind("position")) << "named once: " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
    EXPECT_EQ(hosttest::TakeSnapshot(m.dir()), before);
}

TEST(Start, ADamagedWinIniIsRestoredAndWindowsRestarts) {
    InitedMachine m;
    // A restricted login leaves WIN.LCK, the safeguard's copy of WIN.INI.
    ASSERT_EQ(Deskward({"start", m.dir(), "--keys", "~"}).exitCode, 0);
    // Kept after the login and before the damage, to compare the restored load= value with.
    std::string good = m.read(hosttest::kWinIni);
    // Makes sure the host lets the test overwrite WIN.INI, whatever permissions the login left on
    // it.
    std::filesystem::permissions(m.host(hosttest::kWinIni), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    // The damaged file still has its [windows] section but no load= line, so a load= value found
    // afterwards must come from the restore.
    m.write(hosttest::kWinIni, "[windows]\r\n\r\n[Desktop]\r\nWallpaper=(None)\r\n");
    // The restart comes before any dialog, so the Enter in the keys is never asked for.
    nlohmann::json j = StartJson(m, "~", 4);
    EXPECT_EQ(j["windows"], "restart");
    EXPECT_TRUE(j["dialog"].is_null());
    EXPECT_EQ(hosttest::IniValue(m.read(hosttest::kWinIni), "windows", "load"),
              hosttest::IniValue(good, "windows", "load"));
}

// Nobody logged in: the report names nobody, in text and JSON alike, and says
// what the start left of the lock (here none: the machine never was locked).
TEST(Start, ARunOutPromptNamesNobody) {
    InitedMachine m("OWNER1");
    hosttest::RunResult r = Deskward({"start", m.dir(), "--keys", "WRONG", "--json"});
    EXPECT_EQ(r.exitCode, 5);
    nlohmann::json j = nlohmann::json::parse(r.out);
    EXPECT_TRUE(j["currentUser"].is_null());
    EXPECT_TRUE(j["currentUserName"].is_null());
    EXPECT_EQ(j["lock"]["afterLogin"], false);
    EXPECT_EQ(j["lock"]["state"], "unlocked");
    EXPECT_NE(Deskward({"start", m.dir(), "--keys", "WRONG"}).out.find("Logged in:        nobody"),
              std::string::npos);
}

// A restriction that the machine cannot carry (no blocker modules to put in
// place) is named by the report; the rest of the lock stands, and the
// restricted account gets no desktop: the password dialog comes back for the
// owner, and the keys run out there.
TEST(Start, TheReportNamesWhatCouldNotBeApplied) {
    InitedMachine m("OWNER1");
    std::filesystem::remove(m.host("C/WINDOWS/SYSTEM/ORVGATE1.DLL"));
    std::filesystem::remove(m.host("C/WINDOWS/SYSTEM/ORVGATE2.DLL"));
    hosttest::RunResult r = Deskward({"start", m.dir(), "--keys", "~", "--json"});
    EXPECT_EQ(r.exitCode, 5);
    nlohmann::json j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["shellStarted"], false);
    EXPECT_TRUE(j["result"].is_null());
    EXPECT_EQ(j["lock"]["state"], "partly locked");
    ASSERT_EQ(j["lock"]["notApplied"].size(), 1u) << j["lock"];
    EXPECT_EQ(j["lock"]["notApplied"][0]["id"], "dosBlocked");
    hosttest::RunResult text = Deskward({"start", m.dir(), "--keys", "~"});
    EXPECT_NE(text.out.find("NOT whole"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("DOS applications blocked"), std::string::npos) << text.out;
}

// Words, not raw numbers; the StartUp group's programs are listed as left to
// Program Manager when the start itself did not launch them.
TEST(Start, TheReportSpeaksWordsAndListsWhatProgramManagerStarts) {
    InitedMachine m("OWNER1");
    hosttest::RunResult r = Deskward({"start", m.dir(), "--keys", "~"});
    EXPECT_NE(r.out.find("ended with Continue"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("(125)"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("show command"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Left to Program Manager"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("C:\\WINDOWS\\CLOCK.EXE"), std::string::npos) << r.out;
}

TEST(Start, KeysFromStandardInputAndUnreadableKeysFiles) {
    InitedMachine m("OWNER1");
    hosttest::RunResult r =
        Deskward({"start", m.dir(), "--keys-file", "-", "--json"}, "OWNER1%x\n");
    EXPECT_EQ(r.exitCode, 3) << r.err;
    EXPECT_EQ(nlohmann::json::parse(r.out)["currentUserName"], "Computer Owner");
    testsupport::MachineDir temp;
    // The first path exists but is a directory, the second does not exist; both must end with the
    // keys file message and leave the machine alone.
    for (const std::string& file : {temp.root().string(), (temp.root() / "none").string()}) {
        auto before = hosttest::TakeSnapshot(m.dir());
        hosttest::RunResult bad = Deskward({"start", m.dir(), "--keys-file", file});
        EXPECT_EQ(bad.exitCode, 2) << file << ": " << bad.err;
        EXPECT_NE(bad.err.find("keys file"), std::string::npos) << bad.err;
        EXPECT_EQ(hosttest::TakeSnapshot(m.dir()), before);
    }
}

TEST(Start, OpensTheMachineOnce) {
    InitedMachine m;
    // Written before the watch begins, so the test's own open of the file is not counted.
    m.write("machine.ini", "[Windows]\nDebug=0\n");
    // Every open of machine.ini, as the host reports it.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch < 0) GTEST_SKIP() << "the host cannot watch";
    // A watch on the directory reports opens of the files directly in it, with their names, but
    // not of files in its subdirectories.
    ASSERT_GE(::inotify_add_watch(watch, m.dir().c_str(), IN_OPEN), 0);
    StartJson(m, "~", 0);
    int opens = 0;
    // The events are read in place through a cast pointer, so the buffer needs their alignment.
    alignas(inotify_event) char buffer[8192];
    for (ssize_t n; (n = ::read(watch, buffer, sizeof(buffer))) > 0;) {
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // An event for the directory itself has length 0 and carries no name to compare.
            if (event->len > 0 && std::strcmp(event->name, "machine.ini") == 0) ++opens;
            // Events vary in size: each is the fixed header plus len bytes, which include the
            // padding after the name.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    ::close(watch);
    EXPECT_EQ(opens, 1);
}

// A second load= line that the 64 KB Windows reads cuts in two cannot be
// moved whole: the lock leaves every line where it is and empties the first,
// so nothing of load= is in force, and the report and status say locked.
TEST(Start, ALoadLineCutByTheLimitIsStillOutOfForce) {
    InitedMachine m("OWNER1");
    // Slot 1 is Casual User, whose login with "~" below must now put load= out of force.
    ASSERT_EQ(Deskward({"users", m.dir(), "change", "1", "--suppress-load"}).exitCode, 0);
    // The second load= line starts at 65526, ten bytes before the limit, so only "load=C:\TO"
    // falls inside the first 64 KB.
    const std::size_t at = 64 * 1024 - 10;
    std::string winIni = "[windows]\r\nload=C:\\EVIL.EXE\r\n";
    while (winIni.size() + 52 <= at) winIni += ";" + std::string(49, 'p') + "\r\n";
    // The last filler line ends exactly at the chosen offset; the 3 stands for its semicolon and
    // CR LF. Here 29 bytes remain after the 52-byte lines, giving 26 letters. Other starting text
    // must leave at least 3 bytes, or the unsigned subtraction wraps round.
    winIni += ";" + std::string(at - winIni.size() - 3, 'q') + "\r\n";
    winIni += "load=C:\\TOOLS\\LATER.EXE\r\nBeep=yes\r\n";
    m.write(hosttest::kWinIni, winIni);

    hosttest::RunResult r = Deskward({"start", m.dir(), "--keys", "~", "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    nlohmann::json j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["lock"]["state"], "locked") << j["lock"];
    EXPECT_TRUE(j["lock"]["notApplied"].empty()) << j["lock"];
    EXPECT_EQ(Deskward({"status", m.dir(), "--check"}).exitCode, 3);
    // Everything from the cut line to the end of the file must still be there byte for byte.
    EXPECT_NE(m.read(hosttest::kWinIni).find(winIni.substr(at)), std::string::npos);

    ASSERT_EQ(Deskward({"start", m.dir(), "--keys", "OWNER1~"}).exitCode, 0);
    EXPECT_EQ(Deskward({"status", m.dir(), "--check"}).exitCode, 0);
    const std::string after = m.read(hosttest::kWinIni);
    EXPECT_EQ(hosttest::IniValue(after, "windows", "load"), "C:\\EVIL.EXE");
    // After the owner's login the text from the first load= line to the end is back unchanged.
    // What stands before that line is not compared.
    EXPECT_NE(after.find(winIni.substr(winIni.find("load=C:\\EVIL.EXE"))), std::string::npos);
}

// Keys for a start are a few KB: a keys file past 64 KB, or a stream that
// never ends, is refused with one line, before it fills the memory.
TEST(Start, AKeysFileIsBoundedAt64Kilobytes) {
    InitedMachine m("OWNER1");
    testsupport::MachineDir temp;
    const std::string limit = (temp.root() / "limit").string();
    const std::string over = (temp.root() / "over").string();
    // Exactly 64 KB of keys is still taken.
    {
        std::ofstream(limit, std::ios::binary) << std::string(64 * 1024 - 6, 'x') << "{ESC}~";
        std::ofstream(over, std::ios::binary) << std::string(64 * 1024 + 1, 'x');
    }
    EXPECT_EQ(std::filesystem::file_size(limit), 64u * 1024u);
    hosttest::RunResult atLimit = Deskward({"start", m.dir(), "--keys-file", limit});
    EXPECT_NE(atLimit.exitCode, 2) << atLimit.err;
    for (const std::string& file : {over, std::string("/dev/zero")}) {
        hosttest::RunResult r = Deskward({"start", m.dir(), "--keys-file", file});
        EXPECT_EQ(r.exitCode, 2) << file;
        EXPECT_NE(r.err.find("holds more than 64 KB"), std::string::npos) << r.err;
    }
    hosttest::RunResult piped =
        Deskward({"start", m.dir(), "--keys-file", "-"}, std::string(70 * 1024, 'x'));
    EXPECT_EQ(piped.exitCode, 2);
    EXPECT_NE(piped.err.find("the keys on standard input holds more than 64 KB"), std::string::npos)
        << piped.err;
}
