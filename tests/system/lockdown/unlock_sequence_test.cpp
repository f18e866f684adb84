// The unlock passes: the short first pass that lifts only the list, the full
// pass for any other mode, and every place where it is not the lock's inverse.
#include <map>
#include <string>
#include <vector>

#include "lockdown_fixture.h"
#include "machine_layout.h"

namespace lockdowntest {
namespace {

const char* const kBatchFiles[] = {"C:\\WINDOWS\\WIN.BAT", "C:\\WINDOWS\\WINSTART.BAT",
                                   "C:\\WIN.BAT", "C:\\WINSTART.BAT"};

class UnlockTest : public LockdownTest {
  protected:
    // Everything a lock leaves on disk, and the batch files beside it.
    void LayLockedMachine() {
        m.write(kProgmanPath,
                "[Groups]\r\nGroup1=C:\\WINDOWS\\MAIN.GRP\r\n\r\n[OrvaneWard]\r\nGROUP3=c:"
                "\\windows\\Games.grp\r\n"
                "\r\n[Restrictions]\r\nNoSaveSettings=1\r\nEditLevel=4\r\nNoRun=1\r\nControl="
                "1\r\nWinSetup=1\r\n"
                "WinFile=1\r\nDOS=1\r\n");
        m.write(kWinIniPath,
                "[windows]\r\nbeep=yes\r\n[OrvaneWard]\r\nload=nag.exe\r\nrun=clock.exe\r\n");
        LayLockedModules(m);
        for (const char* batch : kBatchFiles) m.write(batch, "@echo off\r\n");
        m.write("C:\\DATA\\A.TXT", "a", 0x03);
        m.write(kListPath, "C:\\DATA,A.TXT,READONLY,HIDE\r\n\r\n");
    }
    std::map<std::string, std::string> Texts() {
        std::map<std::string, std::string> texts;
        for (const char* path : {kProgmanPath, kWinIniPath}) texts[path] = m.read(path);
        for (const char* name : {"WINOLDAP.MOD", "WINOLDAP.LCK", "WINOA386.MOD", "WINOA386.LCK",
                                 "ORVGATE1.DLL", "ORVGATE2.DLL"}) {
            texts[name] = ModuleUnder(m, name);
        }
        for (const char* batch : kBatchFiles) texts[batch] = m.exists(batch) ? "present" : "";
        return texts;
    }
};

TEST_F(UnlockTest, ModeOneLiftsTheListAndTouchesNothingElse) {
    LayLockedMachine();
    m.writeMachineIni("[Windows]\r\nDebug=1\r\n");
    std::map<std::string, std::string> before = Texts();
    Boot();

    UnlockDesktop(1);

    EXPECT_EQ(Attributes("C:\\DATA\\A.TXT"), 0u);
    EXPECT_EQ(Texts(), before);
    EXPECT_EQ(session->debugOutput, "ORV->OrvaneWardPassword : Unlocking....\n\r");
    EXPECT_EQ(session->errorMode, 0u);
}

class FullPassTest : public UnlockTest, public testing::WithParamInterface<WORD> {};

TEST_P(FullPassTest, UndoesEverythingButTheList) {
    LayLockedMachine();
    Boot();

    UnlockDesktop(GetParam());

    EXPECT_EQ(Attributes("C:\\DATA\\A.TXT"), 3u) << "the list is the first pass's";
    EXPECT_EQ(Keys("PROGMAN.INI", "Groups"), (std::vector<std::string>{"Group1", "GROUP3"}));
    EXPECT_EQ(Profile("PROGMAN.INI", "Groups", "GROUP3"), "c:\\windows\\Games.grp");
    EXPECT_TRUE(Keys("PROGMAN.INI", "OrvaneWard").empty());
    EXPECT_TRUE(Keys("PROGMAN.INI", "Restrictions").empty());
    EXPECT_EQ(Profile("win.ini", "windows", "load"), "nag.exe");
    EXPECT_EQ(Profile("win.ini", "windows", "run"), "clock.exe");
    EXPECT_TRUE(Keys("win.ini", "OrvaneWard").empty());
    EXPECT_EQ(ModuleUnder(m, "WINOLDAP.MOD"), "winoldap");
    EXPECT_EQ(ModuleUnder(m, "WINOA386.MOD"), "winoa386");
    EXPECT_EQ(ModuleUnder(m, "ORVGATE1.DLL"), "orvgate1");
    EXPECT_EQ(ModuleUnder(m, "ORVGATE2.DLL"), "orvgate2");
    EXPECT_EQ(ModuleUnder(m, "WINOLDAP.LCK"), "");
    EXPECT_EQ(ModuleUnder(m, "WINOA386.LCK"), "");
    for (const char* batch : kBatchFiles) EXPECT_FALSE(m.exists(batch)) << batch;
}

INSTANTIATE_TEST_SUITE_P(Modes, FullPassTest,
                         testing::Values(WORD{2}, WORD{3}, WORD{0}, WORD{0xFFFF}));

TEST_F(UnlockTest, AMachineNeverLockedLosesOnlyTheBatchFiles) {
    // Restriction keys an administrator set by hand are no lock's: they stay.
    const std::string progman =
        "[Settings]\r\nWindow=60 28 565 388 "
        "1\r\n\r\n[Groups]\r\nGroup1=C:\\WINDOWS\\MAIN.GRP\r\nOrder= 1\r\n"
        "\r\n[Restrictions]\r\nNoClose=1\r\nEditLevel=2\r\n";
    const std::string winIni = "[windows]\r\nload=nag.exe\r\nrun=\r\n";
    m.write(kProgmanPath, progman);
    m.write(kWinIniPath, winIni);
    LayUnlockedModules(m);
    for (const char* batch : kBatchFiles) m.write(batch, "@echo off\r\n");
    Boot();

    UnlockDesktop(2);

    // The one line the unlock adds, once: the marker that every lock from now
    // on records what it changes.
    EXPECT_EQ(m.read(kProgmanPath), progman + "\r\n[OrvaneWard Restrictions]\r\nRecorded=1\r\n");
    EXPECT_EQ(m.read(kWinIniPath), winIni);
    EXPECT_EQ(ModuleUnder(m, "WINOLDAP.MOD"), "winoldap");
    EXPECT_EQ(ModuleUnder(m, "ORVGATE1.DLL"), "orvgate1");
    for (const char* batch : kBatchFiles) EXPECT_FALSE(m.exists(batch)) << batch;
}

TEST_F(UnlockTest, EveryParkedKeyGoesBackSpelledAsParked) {
    m.write(kProgmanPath,
            "[Groups]\r\nGroup1=C:\\WINDOWS\\MAIN.GRP\r\n[OrvaneWard]\r\nGROUP3=C:\\WINDOWS\\GAMES."
            "GRP\r\n"
            "EMPTY=\r\nmystery=C:\\X.GRP\r\n");
    Boot();
    UnlockDesktop(2);
    EXPECT_EQ(Keys("PROGMAN.INI", "Groups"),
              (std::vector<std::string>{"Group1", "GROUP3", "EMPTY", "mystery"}));
    EXPECT_EQ(Profile("PROGMAN.INI", "Groups", "EMPTY"), "");
    EXPECT_EQ(Profile("PROGMAN.INI", "Groups", "mystery"), "C:\\X.GRP");
    EXPECT_TRUE(Keys("PROGMAN.INI", "OrvaneWard").empty());
}

TEST_F(UnlockTest, AParkedKeyThatStillStandsInGroupsOverwritesIt) {
    m.write(kProgmanPath,
            "[Groups]\r\nGroup3=C:\\NEW.GRP\r\n[OrvaneWard]\r\nGROUP3=C:\\OLD.GRP\r\n");
    Boot();
    UnlockDesktop(2);
    EXPECT_EQ(Keys("PROGMAN.INI", "Groups"), std::vector<std::string>{"Group3"});
    EXPECT_EQ(Profile("PROGMAN.INI", "Groups", "Group3"), "C:\\OLD.GRP");
}

TEST_F(UnlockTest, AGroupStaysParkedWhenItCouldNotBeWrittenBack) {
    m.write(kProgmanPath,
            "[Groups]\r\nGroup1=C:\\WINDOWS\\MAIN.GRP\r\n[OrvaneWard]\r\nGROUP3=C:\\GAMES.GRP\r\n");
    Boot();
    // No batch files, no modules: the first change of the pass is the write into [Groups].
    PlanFault(platform::FaultPlan::Kind::FailOne, 1, 0x27);
    UnlockDesktop(2);
    EXPECT_EQ(Profile("PROGMAN.INI", "OrvaneWard", "GROUP3"), "C:\\GAMES.GRP");
    EXPECT_EQ(Profile("PROGMAN.INI", "Groups", "GROUP3"), kMissing);
}

TEST_F(UnlockTest, LoadAndRunComeBackOnlyWhenParkedAndNotEmpty) {
    struct Case {
        const char* winIni;
        const char* windowsLoad;
        const char* parkedLoad;
    };
    const std::vector<Case> cases = {
        {"[windows]\r\n[OrvaneWard]\r\nload=nag.exe\r\n", "nag.exe", kMissing},
        // A value written to [windows] after the lock is overwritten by the parked one.
        {"[windows]\r\nload=later.exe\r\n[OrvaneWard]\r\nload=nag.exe\r\n", "nag.exe", kMissing},
        // An empty parked value: nothing moves and the empty key stays.
        {"[windows]\r\nload=mine.exe\r\n[OrvaneWard]\r\nload=\r\n", "mine.exe", ""},
        {"[windows]\r\nload=mine.exe\r\n", "mine.exe", kMissing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.winIni);
        testsupport::MachineDir fresh;
        fresh.write(kWinIniPath, c.winIni);
        platform::Session caseSession(fresh.rootString());
        UnlockDesktop(2);
        EXPECT_EQ(Profile("win.ini", "windows", "load"), c.windowsLoad);
        EXPECT_EQ(Profile("win.ini", "OrvaneWard", "load"), c.parkedLoad);
    }
}

// How many lines of a section carry the key, read from the file itself (the
// profile functions see only the first).
int LinesOf(const std::string& text, const std::string& section, const std::string& key) {
    int lines = 0;
    bool inSection = false;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find("\r\n", at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 2;
        if (!line.empty() && line[0] == '[') {
            inSection = line == "[" + section + "]";
        } else if (inSection && line.rfind(key + "=", 0) == 0) {
            ++lines;
        }
    }
    return lines;
}

TEST_F(UnlockTest, AParkedLoadIsNeverLostAndNeverInForceTwiceWhicheverChangeFails) {
    // Every change of the move in turn fails, or is cut off by the power: the
    // write into [windows] and the deletion of the parked copy.  Whichever it
    // is, the value stands in [windows] at most once and stays parked while it
    // is not there; the next unlock finishes the move.
    const std::string winIni = "[windows]\r\nbeep=yes\r\n[OrvaneWard]\r\nload=nag.exe\r\n";
    std::uint64_t changes = 0;
    {
        testsupport::MachineDir dry;
        dry.write(kWinIniPath, winIni);
        platform::Session drySession(dry.rootString());
        UnlockDesktop(2);
        changes = drySession.machine().counters().changes;
    }
    bool failedBeforeTheWrite = false, failedAfterIt = false;
    for (auto kind : {platform::FaultPlan::Kind::FailOne, platform::FaultPlan::Kind::PowerCut}) {
        for (std::uint64_t failing = 1; failing <= changes; ++failing) {
            SCOPED_TRACE(std::to_string(failing) +
                         (kind == platform::FaultPlan::Kind::PowerCut ? " cut" : " fails"));
            testsupport::MachineDir fresh;
            fresh.write(kWinIniPath, winIni);
            {
                platform::Session caseSession(fresh.rootString());
                platform::FaultPlan plan;
                plan.kind = kind;
                plan.atChange = failing;
                plan.dosError = 0x1F;
                caseSession.machine().setFault(plan);
                try {
                    UnlockDesktop(2);
                } catch (const platform::PoweredOff&) {
                }
            }
            std::string text = fresh.read(kWinIniPath);
            int inForce = LinesOf(text, "windows", "load");
            int parked = LinesOf(text, "OrvaneWard", "load");
            EXPECT_LE(inForce, 1) << text;
            EXPECT_LE(parked, 1) << text;
            EXPECT_GE(inForce + parked, 1) << "lost: " << text;
            if (parked == 1) (inForce == 1 ? failedAfterIt : failedBeforeTheWrite) = true;

            platform::Session next(fresh.rootString());
            UnlockDesktop(2);
            EXPECT_EQ(Profile("win.ini", "windows", "load"), "nag.exe");
            EXPECT_EQ(LinesOf(fresh.read(kWinIniPath), "windows", "load"), 1);
            EXPECT_TRUE(Keys("win.ini", "OrvaneWard").empty());
        }
    }
    EXPECT_TRUE(failedBeforeTheWrite && failedAfterIt)
        << "the faults did not fall on both changes of the move";
}

TEST_F(UnlockTest, SafeguardOnBringsBackWinIniAsItWasBeforeTheLock) {
    Settings("Printer=1\r\n");
    m.write(kWinIniPath,
            "[windows]\r\nbeep=yes\r\nwallpaper=pupil.bmp\r\n[OrvaneWard]\r\nload=nag.exe\r\n");
    m.write(kWinLckPath, "[windows]\r\nload=nag.exe\r\nrun=clock.exe\r\n", 0x07);
    Boot();
    UnlockDesktop(2);
    EXPECT_FALSE(m.exists(kWinLckPath));
    EXPECT_EQ(m.read(kWinIniPath), "[windows]\r\nload=nag.exe\r\nrun=clock.exe\r\n");
}

struct PairCase {
    const char* label;
    std::map<std::string, std::string> before;  // name -> module ("" none), size by kind
    std::size_t lckSize;
    unsigned lckAttributes;
    std::map<std::string, std::string> after;
};

void PrintTo(const PairCase& c, std::ostream* out) { *out << c.label; }

class ModuleReturnTest : public UnlockTest, public testing::WithParamInterface<PairCase> {};

TEST_P(ModuleReturnTest, BringsTheWindowsModuleBackOnlyWhenItIsGenuine) {
    const PairCase& c = GetParam();
    for (const auto& [name, module] : c.before) {
        if (module.empty()) continue;
        bool genuine = module == "winoldap" || module == "winoa386";
        std::size_t size = genuine ? c.lckSize : 2048;
        unsigned attributes = name.find(".LCK") != std::string::npos ? c.lckAttributes : 0;
        m.write(SystemFile(name), ModuleBytes(module, size), attributes);
    }
    Boot();
    UnlockDesktop(2);
    for (const auto& [name, module] : c.after) EXPECT_EQ(ModuleUnder(m, name), module) << name;
}

const std::map<std::string, std::string> kLocked = {
    {"WINOLDAP.MOD", "orvgate1"}, {"WINOLDAP.LCK", "winoldap"}, {"ORVGATE1.DLL", ""},
    {"WINOA386.MOD", "orvgate2"}, {"WINOA386.LCK", "winoa386"}, {"ORVGATE2.DLL", ""}};
const std::map<std::string, std::string> kUnlocked = {
    {"WINOLDAP.MOD", "winoldap"}, {"WINOLDAP.LCK", ""}, {"ORVGATE1.DLL", "orvgate1"},
    {"WINOA386.MOD", "winoa386"}, {"WINOA386.LCK", ""}, {"ORVGATE2.DLL", "orvgate2"}};

std::map<std::string, std::string> With(std::map<std::string, std::string> base,
                                        const std::map<std::string, std::string>& changes) {
    for (const auto& [name, module] : changes) base[name] = module;
    return base;
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, ModuleReturnTest,
    testing::Values(
        PairCase{"Locked", kLocked, 5120, 0, kUnlocked},
        PairCase{"Lck4097", kLocked, 4097, 0, kUnlocked},
        PairCase{"Lck4096", kLocked, 4096, 0, kLocked},
        PairCase{"HiddenLckNotFound", kLocked, 5120, 2, kLocked},
        PairCase{"SystemLckNotFound", kLocked, 5120, 4, kLocked},
        // Read-only is no obstacle: the find with mask 0 sees it, and it is renamed.
        PairCase{"ReadOnlyLckIsFound", kLocked, 5120, 1, kUnlocked},
        // Either pair whether or not its module name is taken: the Windows
        // module returns (a power cut between the two renames leaves it so).
        PairCase{"WinoldapModMissing", With(kLocked, {{"WINOLDAP.MOD", ""}}), 5120, 0,
                 With(kUnlocked, {{"ORVGATE1.DLL", ""}})},
        PairCase{"Winoa386ModMissing", With(kLocked, {{"WINOA386.MOD", ""}}), 5120, 0,
                 With(kUnlocked, {{"ORVGATE2.DLL", ""}})},
        // Half swapped by the lock: the blocker still has its own name.
        PairCase{"WinoldapSetAsideBlockerNotYetIn",
                 With(kLocked, {{"WINOLDAP.MOD", ""}, {"ORVGATE1.DLL", "orvgate1"}}), 5120, 0,
                 kUnlocked},
        // The blocker's own name is taken: both renames fail, the blocker stays in place.
        PairCase{"BlockerNameTaken", With(kLocked, {{"ORVGATE2.DLL", "orvgate2"}}), 5120, 0,
                 With(kUnlocked, {{"WINOA386.MOD", "orvgate2"}, {"WINOA386.LCK", "winoa386"}})},
        PairCase{"NeverLocked", kUnlocked, 5120, 0, kUnlocked}));

TEST_F(UnlockTest, TheBatchFilesGoFirstThoseOfTheWindowsDirectoryBeforeThoseOfC) {
    // The deletions are the first changes of the full pass, in this order: the
    // one that fails stays, every other one is gone, and the rest of the pass
    // still runs.
    for (std::uint64_t failing = 1; failing <= 4; ++failing) {
        SCOPED_TRACE(failing);
        testsupport::MachineDir fresh;
        for (const char* batch : kBatchFiles) fresh.write(batch, "@echo off\r\n");
        LayLockedModules(fresh);
        platform::Session caseSession(fresh.rootString());
        platform::FaultPlan plan;
        plan.kind = platform::FaultPlan::Kind::FailOne;
        plan.atChange = failing;
        caseSession.machine().setFault(plan);
        UnlockDesktop(2);
        for (std::uint64_t at = 1; at <= 4; ++at) {
            EXPECT_EQ(fresh.exists(kBatchFiles[at - 1]), at == failing) << kBatchFiles[at - 1];
        }
        EXPECT_EQ(ModuleUnder(fresh, "WINOLDAP.MOD"), "winoldap");
        EXPECT_EQ(ModuleUnder(fresh, "WINOA386.MOD"), "winoa386");
    }
}

TEST_F(UnlockTest, WinIniIsRestoredBeforeTheParkedLinesComeBack) {
    // The backup holds a load= parked by an earlier lock, the WIN.INI of now
    // another one.  The parked lines are taken from the restored WIN.INI: so the
    // backup's load= stands in [windows], and nothing stays parked.
    Settings("Printer=1\r\n");
    m.write(kWinIniPath,
            "[windows]\r\nbeep=yes\r\n[OrvaneWard]\r\nload=now.exe\r\nrun=now.exe\r\n");
    m.write(kWinLckPath, "[windows]\r\nbeep=no\r\n[OrvaneWard]\r\nload=backup.exe\r\n", 0x07);
    Boot();
    UnlockDesktop(2);
    EXPECT_FALSE(m.exists(kWinLckPath));
    EXPECT_EQ(Profile("win.ini", "windows", "beep"), "no");
    EXPECT_EQ(Profile("win.ini", "windows", "load"), "backup.exe");
    EXPECT_EQ(Profile("win.ini", "windows", "run"), kMissing);
    EXPECT_TRUE(Keys("win.ini", "OrvaneWard").empty());
}

TEST_F(UnlockTest, WhatCannotBeUndoneIsTracedByName) {
    // PROGMAN.INI that no write reaches keeps its parked group and the lock's
    // restriction; a set-aside module whose blocker cannot get its own name
    // back (that name is taken) stays set aside; a WIN.LCK that cannot be
    // copied back stays.  Each is named on the debugging version of Windows.
    m.writeMachineIni("[Windows]\r\nDebug=1\r\n");
    Settings("Printer=1\r\n");
    m.write(kProgmanPath,
            "[Groups]\r\n[OrvaneWard]\r\nGROUP3=C:\\GAMES.GRP\r\n[OrvaneWard Restrictions]\r\n"
            "NoRun=-\r\n[Restrictions]\r\nNoRun=1\r\n",
            0x01);
    m.write(SystemFile("WINOA386.LCK"), Genuine("winoa386"));
    m.write(SystemFile("WINOA386.MOD"), Blocker("orvgate2"));
    m.write(SystemFile("ORVGATE2.DLL"), Blocker("orvgate2"));
    m.write(kWinIniPath, "[windows]\r\nbeep=yes\r\n");
    m.write(kWinLckPath, "[windows]\r\nbeep=no\r\n" + std::string(200, 'x') + "\r\n", 0x07);
    Boot();
    // Every write that needs room fails: the copy back of WIN.LCK among them.
    PlanFault(platform::FaultPlan::Kind::DiskFull, 1);
    UnlockDesktop(2);
    for (const char* text : {"Not unlocked: program group still parked: GROUP3",
                             "Not unlocked: [Restrictions] key not given back: NoRun",
                             "Not unlocked: DOS module still set aside: winoa386.lck",
                             "Not unlocked: WIN.INI not restored, kept: WIN.LCK"}) {
        EXPECT_NE(
            session->debugOutput.find(std::string("ORV->OrvaneWardPassword : ") + text + "\n\r"),
            std::string::npos)
            << text << "\n"
            << session->debugOutput;
    }
    EXPECT_TRUE(m.exists(kWinLckPath));
    EXPECT_EQ(ModuleUnder(m, "WINOA386.LCK"), "winoa386");
}

TEST_F(UnlockTest, BatchFilesThatCannotBeDeletedStay) {
    for (const char* batch : kBatchFiles) m.write(batch, "@echo off\r\n");
    m.setAttributes("C:\\WINDOWS\\WINSTART.BAT", 0x01);
    Boot();
    DeleteBatchFiles();
    EXPECT_FALSE(m.exists("C:\\WINDOWS\\WIN.BAT"));
    EXPECT_TRUE(m.exists("C:\\WINDOWS\\WINSTART.BAT"));
    EXPECT_FALSE(m.exists("C:\\WIN.BAT"));
    EXPECT_FALSE(m.exists("C:\\WINSTART.BAT"));
}

}  // namespace
}  // namespace lockdowntest
