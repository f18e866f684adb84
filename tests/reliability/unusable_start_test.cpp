// Starts that cannot go the usual way: a password dialog that cannot be
// created, and a WIN.INI found damaged.  Neither may hand over an unrestricted
// desktop nobody logged into, or throw the machine into a restart at every start.
#include <gtest/gtest.h>

#include <iostream>

#include "platform/frontends/frontend.h"
#include "platform/kernel/memory.h"
#include "platform/user/dialog.h"
#include "tests/reliability/fault_harness.h"
#include "tests/reliability/full_machine.h"
#include "tests/reliability/machine_check.h"
#include "tests/reliability/start_driver.h"

namespace reliability {
namespace {

std::string Read(const testsupport::MachineDir& m, const std::string& dos) {
    std::string text;
    ReadMachineFile(m.root(), dos, text);
    return text;
}

struct NoDialog {
    const char* what;
    host::Frontend frontend;
    bool failNextDialog;
};

// Nobody logged in, so the lock runs with the strictest restrictions: every
// group hidden, load and run moved aside, every tool key, DOS blocked.  The
// owner's next start gives the machine back whole.  Keys waiting to be typed
// (the owner's password among them) change nothing: there is no dialog to take them.
void PrintTo(const NoDialog& c, std::ostream* out) { *out << c.what; }

class UnusableDialog : public ::testing::TestWithParam<NoDialog> {};

TEST_P(UnusableDialog, LocksWithTheStrictestRecordAndTheOwnerGetsItBack) {
    testsupport::MachineDir original;
    LayFullMachine(original);
    testsupport::MachineDir work;
    CopyMachine(original.root(), work.root());

    const NoDialog& c = GetParam();
    host::StartOutcome outcome =
        RunStartWithKeys(work.root(), platform::ParseKeys(std::string(kOwnerPassword) + "~"), {},
                         c.frontend,
                         [&] {
                             if (c.failNextDialog) platform::FailNextDialog();
                         })
            .outcome;
    EXPECT_FALSE(outcome.poweredOff);
    EXPECT_NE(outcome.dialog, IDC_CONTINUE);
    EXPECT_NE(outcome.dialog, IDC_EXITWINDOWS);
    EXPECT_NE(outcome.windows, host::WindowsState::Exited);

    IniText progman = ParseIni(Read(work, "C:\\WINDOWS\\PROGMAN.INI"));
    for (const char* key :
         {"NoSaveSettings", "EditLevel", "NoRun", "Control", "WinSetup", "WinFile", "DOS"}) {
        EXPECT_TRUE(progman.has("Restrictions", key)) << key;
    }
    auto groups = progman.sections.find("groups");
    EXPECT_TRUE(groups == progman.sections.end() || groups->second.empty())
        << "groups still shown: " << groups->second.size();
    IniText win = ParseIni(Read(work, "C:\\WINDOWS\\WIN.INI"));
    EXPECT_FALSE(win.has("windows", "load"));
    EXPECT_FALSE(win.has("windows", "run"));
    EXPECT_EQ(Read(work, "C:\\WINDOWS\\SYSTEM\\WINOLDAP.MOD"), BlockerModule("orvgate1.dll"));
    EXPECT_EQ(Read(work, "C:\\WINDOWS\\SYSTEM\\WINOA386.MOD"), BlockerModule("orvgate2.dll"));
    EXPECT_NE(testsupport::ReadDosAttributes(FindHostFile(work.root(), "C:\\DATA\\LETTER.DOC")) & 3,
              0u);

    std::vector<std::string> problems;
    OwnerStart(work.root(), problems);
    auto rest = RecoveryProblems(original.root(), work.root());
    problems.insert(problems.end(), rest.begin(), rest.end());
    EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
}

INSTANTIATE_TEST_SUITE_P(Ways, UnusableDialog,
                         ::testing::Values(NoDialog{"NoFrontend", host::Frontend::None, false},
                                           NoDialog{"DialogCreationFails", host::Frontend::Keys,
                                                    true}),
                         [](const auto& info) { return std::string(info.param.what); });

// Every global allocation of a start in turn fails.  The user table is the
// one allocation whose failure fails the load: at any of its 99 blocks LibMain
// returns 0 before a file is touched.  A failure after it leaves that step
// undone and the start goes on.  Either way the owner's next start gives
// everything back.
class AllocationFailure : public ::testing::TestWithParam<StartKind> {};

// The kinds whose start locks the machine.
bool EndsLocked(StartKind kind) {
    return kind == StartKind::Lock || kind == StartKind::Relock ||
           kind == StartKind::LockWithoutSafeguard || kind == StartKind::LockWithAttributeStore;
}

TEST_P(AllocationFailure, TheTableFailsTheLoadUntouchedLaterOnesLeaveNothingLost) {
    KindMachines m = MakeKindMachines(GetParam());
    std::size_t allocations;
    {
        testsupport::MachineDir probe;
        CopyMachine(m.start->root(), probe.root());
        FaultedStart sound = RunStartWith(probe.root(), m.keys);
        allocations = sound.allocations;
        // Every block the start freed was cleared first: the records held
        // scrambled passwords, the other blocks the text of the machine's files.
        EXPECT_EQ(sound.freedNotWiped, 0u);
    }
    ASSERT_GT(allocations, static_cast<std::size_t>(USER_SLOTS));
    std::size_t tried = 0, whole = 0;
    for (std::uint64_t nth : ChangesToTry(allocations)) {
        ++tried;
        SCOPED_TRACE("allocation " + std::to_string(nth) + " of " + std::to_string(allocations));
        testsupport::MachineDir work;
        CopyMachine(m.start->root(), work.root());
        FaultedStart faulted =
            RunStartWithKeys(work.root(), platform::ParseKeys(m.keys), {}, host::Frontend::Keys,
                             [&] { platform::FailGlobalAllocation(static_cast<unsigned>(nth)); });
        const host::StartOutcome& outcome = faulted.outcome;
        EXPECT_EQ(faulted.freedNotWiped, 0u);
        // A lock the missing block left not whole gives the restricted
        // account no desktop: the owner's dialog comes, and the keys run out.
        bool refused =
            outcome.poweredOff && outcome.debugOutput.find("Lock not whole") != std::string::npos;
        EXPECT_TRUE(!outcome.poweredOff || (refused && LocksAtTheStart(GetParam())))
            << outcome.powerOffReason;
        EXPECT_FALSE(HandedOverNotWhole(outcome)) << outcome.debugOutput;
        // A restriction is applied, or the start says it could not be: with
        // a block missing, a lock start either leaves its whole lock in force
        // or names what it left undone.
        if (nth > USER_SLOTS && EndsLocked(GetParam())) {
            std::string state = DescribeLockState(m.original->root(), work.root());
            bool whole = state.find("winoldap.mod=blocker") != std::string::npos &&
                         state.find("winoa386.mod=blocker") != std::string::npos &&
                         state.find("win.ini:parked-load") != std::string::npos &&
                         state.find("parked-group4") != std::string::npos &&
                         (DosAttributesOf(work.root(), "C:\\DATA\\LETTER.DOC") & 3) == 3;
            EXPECT_TRUE(whole || outcome.debugOutput.find("Not applied: ") != std::string::npos)
                << state << "\n"
                << outcome.debugOutput;
        }
        if (nth <= USER_SLOTS) {
            EXPECT_EQ(outcome.result, 0);
            EXPECT_FALSE(outcome.dialog.has_value());
            EXPECT_TRUE(outcome.launched.empty());
            EXPECT_TRUE(Differences(m.start->root(), work.root()).empty())
                << ::testing::PrintToString(Differences(m.start->root(), work.root()));
        } else if (!refused) {
            EXPECT_EQ(outcome.result, 1);
            EXPECT_EQ(outcome.dialog, IDC_CONTINUE);
        }
        std::vector<std::string> problems;
        OwnerStart(work.root(), problems);
        auto rest = RecoveryProblems(m.original->root(), work.root());
        problems.insert(problems.end(), rest.begin(), rest.end());
        EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
        whole += problems.empty() ? 1 : 0;
    }
    std::cout << "[allocation failure, " << KindName(GetParam()) << "] " << allocations
              << " allocations, " << tried << " points tried, " << whole << " came back whole\n";
}

INSTANTIATE_TEST_SUITE_P(Kinds, AllocationFailure, ::testing::ValuesIn(kAllKinds),
                         [](const auto& info) { return std::string(KindTestName(info.param)); });

struct DamagedWinIni {
    const char* what;
    const char* winIni;  // nullptr: no WIN.INI at all
    bool safeguard;      // orvward.ini Printer
    bool backup;         // a whole WIN.LCK (attributes 7) beside it
    unsigned winIniAttributes;
    bool restartsOnce;  // WIN.INI comes back from WIN.LCK and Windows restarts once
};

const DamagedWinIni kDamaged[] = {
    {"no [windows] section, safeguard on, no backup", "[Desktop]\r\nPattern=(None)\r\n", true,
     false, 0, false},
    {"empty [windows] section, safeguard off, backup present", "[windows]\r\n\r\n[Desktop]\r\n",
     false, true, 0, false},
    {"no WIN.INI at all, safeguard on, no backup", nullptr, true, false, 0, false},
    // The owner's read-only attribute is lifted for the copy and put back.
    {"empty WIN.INI that is read-only, safeguard on, backup present", "", true, true, 1, true},
    {"empty WIN.INI, safeguard on, backup present", "", true, true, 0, true},
};

TEST(DamagedWinIni, RestartsOnlyWhenItWasRestoredAndNeverAtEveryStart) {
    for (const DamagedWinIni& c : kDamaged) {
        SCOPED_TRACE(c.what);
        testsupport::MachineDir m;
        LayFullMachine(m);
        m.write("C:\\WINDOWS\\ORVWARD.INI",
                std::string("[OrvaneWard]\r\nPrinter=") + (c.safeguard ? "1" : "0") + "\r\n");
        if (c.backup) m.write("C:\\WINDOWS\\WIN.LCK", kWinIni, 7);
        if (c.winIni == nullptr) {
            m.remove("C:\\WINDOWS\\WIN.INI");
        } else {
            m.write("C:\\WINDOWS\\WIN.INI", c.winIni, c.winIniAttributes);
        }

        std::vector<host::WindowsState> ends;
        std::vector<bool> loggedIn;
        for (int start = 0; start < 3; ++start) {
            host::StartOutcome outcome =
                RunStartWith(m.root(), std::string(kOwnerPassword) + "~").outcome;
            ends.push_back(outcome.windows);
            loggedIn.push_back(outcome.dialog == IDC_CONTINUE && outcome.result == 1);
        }
        if (c.restartsOnce) {
            EXPECT_EQ(ends[0], host::WindowsState::Restart);
            EXPECT_TRUE(MissingLines(kWinIni, Read(m, "C:\\WINDOWS\\WIN.INI")).empty());
            EXPECT_FALSE(m.exists("C:\\WINDOWS\\WIN.LCK"));
            EXPECT_EQ(m.attributes("C:\\WINDOWS\\WIN.INI") & 1u, c.winIniAttributes & 1u);
        } else {
            EXPECT_TRUE(loggedIn[0])
                << "nothing was restored, yet the first start did not let the owner in";
            if (c.backup) {
                EXPECT_FALSE(FindHostFile(m.root(), "C:\\WINDOWS\\WIN.LCK").empty())
                    << "the backup was used up without WIN.INI coming back from it";
            }
        }
        EXPECT_TRUE(loggedIn[1] && loggedIn[2]) << "Windows keeps restarting";
    }
}

}  // namespace
}  // namespace reliability
