// The steps of a whole start seen from inside it: what holds while the
// password dialog is up (looked at by a task that runs in the dialog's modal
// loop), what reaches the bubble help's window when it is told to close, and
// what is left once LibMain has returned.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/module.h"
#include "platform/ctl3d/ctl3d_registry.h"
#include "platform/gdi/fonts.h"
#include "platform/kernel/memory.h"
#include "platform/machine/machine.h"
#include "platform/user/cursor.h"
#include "start_machine.h"
#include "tests/support/fixed_clock.h"

namespace systemtest {
namespace {

// What a start left when LibMain returned, before the programs it started ran.
struct Ending {
    std::optional<int> result;
    std::optional<int> dialog;
    bool poweredOff = false;
    bool windowsEnded = false;
    int fontsLeft = -1;
    int ctl3dLeft = -1;
    bool ctl3dActive = true;
    long blocksLeft = -1;  // global blocks beyond those before LibMain
    HCURSOR cursor = 0;
    std::vector<HCURSOR> cursors;
    std::vector<std::string> launched;
    std::string debugOutput;
    int criticalErrorPrompts = 0;
};

// What a task saw in the password dialog's modal loop.
struct InDialog {
    bool ran = false;
    HWND dialog = 0;
    HFONT labelFont = 0;
    HFONT dialogFont = 0;
    std::optional<LOGFONT> dialogFontMadeFrom;
    int fonts = 0;
    bool ctl3dActive = false;
    HCURSOR cursor = 0;
    std::string debugOutput;
    UINT errorMode = 99;
    int criticalErrorPrompts = 0;
    std::vector<std::string> launched;
};

class StartStepsTest : public StartTest {
  protected:
    // A start as host::RunStart makes it, but looked at before the session
    // goes.  inDialog runs once, in the first turn the modal loop gives to
    // other tasks, with the dialog's window.
    Ending Run(const std::string& keys, std::function<void(HWND)> inDialog = {},
               std::function<void(platform::Session&)> beforeLoad = {}) {
        Ending ending;
        platform::Session session(m.rootString());
        session.setClock(testsupport::FixedClock());
        platform::UseKeysFrontend(platform::ParseKeys(keys));
        if (beforeLoad) beforeLoad(session);
        HINSTANCE instance = platform::LoadModule("DESKWARD", DeskwardResources);
        instance_ = instance;
        if (inDialog) {
            session.queueTask([inDialog] { inDialog(GetParent(GetFocus())); });
        }
        InitLibraryData();
        std::size_t blocksBefore = platform::LiveGlobalBlocks();
        try {
            ending.result = LibMain(instance, 0, 0, const_cast<LPSTR>(""));
        } catch (const platform::WindowsEnded&) {
            ending.windowsEnded = true;
        } catch (const platform::PoweredOff&) {
            ending.poweredOff = true;
        }
        ending.dialog = platform::LastDialogResult();
        ending.fontsLeft = platform::LiveFontCount();
        ending.ctl3dLeft = platform::Ctl3dRegisteredCount();
        ending.ctl3dActive = platform::Ctl3dActive(instance);
        ending.blocksLeft =
            static_cast<long>(platform::LiveGlobalBlocks()) - static_cast<long>(blocksBefore);
        ending.cursor = platform::CurrentCursor();
        ending.cursors = platform::CursorHistory();
        for (const auto& launch : session.launches) ending.launched.push_back(launch.commandLine);
        ending.debugOutput = session.debugOutput;
        ending.criticalErrorPrompts = session.criticalErrorPrompts;
        return ending;
    }
    // A task for Run that records what the dialog's state is.
    std::function<void(HWND)> Look(InDialog& seen) {
        return [this, &seen](HWND dialog) {
            platform::Session& s = platform::Session::current();
            seen.ran = true;
            seen.dialog = dialog;
            seen.labelFont =
                (HFONT)SendDlgItemMessage(dialog, IDC_PASSWORD_LABEL, WM_GETFONT, 0, 0);
            seen.dialogFont = DialogFont;
            if (const LOGFONT* made = platform::FontDescription(DialogFont)) {
                seen.dialogFontMadeFrom = *made;
            }
            seen.fonts = platform::LiveFontCount();
            seen.ctl3dActive = platform::Ctl3dActive(instance_);
            seen.cursor = platform::CurrentCursor();
            seen.debugOutput = s.debugOutput;
            seen.errorMode = s.errorMode;
            seen.criticalErrorPrompts = s.criticalErrorPrompts;
            for (const auto& launch : s.launches) seen.launched.push_back(launch.commandLine);
        };
    }
    static std::string Trace(const std::vector<std::string>& texts) {
        std::string all;
        for (const auto& text : texts) all += "ORV->OrvaneWardPassword : " + text + "\n\r";
        return all;
    }
    bool Locked() {
        return m.read("C:\\WINDOWS\\PROGMAN.INI").find("NoRun=1") != std::string::npos;
    }
    static std::size_t Count(const std::vector<HCURSOR>& cursors, LPCSTR idc) {
        std::size_t n = 0;
        for (HCURSOR c : cursors) n += c == platform::StandardCursor(idc);
        return n;
    }

    HINSTANCE instance_ = 0;
};

const std::string kBalloon = std::string(kProgramDir) + "\\BALLOON.EXE /R";
const std::string kShell = std::string(kProgramDir) + "\\ORVHOST.EXE";

TEST_F(StartStepsTest, EverythingTheStartMadeIsReleasedBeforeTheShell) {
    struct EndCase {
        const char* what;
        std::string keys;
        bool refuseExit;
        int passes;  // unlock and lock passes, each with its hourglass
    };
    const std::vector<EndCase> cases = {
        {"the owner: two unlock passes", std::string(kOwner) + "~", false, 2},
        {"the casual user: and a lock pass", "~", false, 3},
        {"Exit Windows refused", std::string(kOwner) + "%x", true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m.writeMachineIni(c.refuseExit ? "[Windows]\r\nRefuseExit=1\r\n" : "");
        Ending ending = Run(c.keys);
        ASSERT_EQ(ending.result, 1);
        EXPECT_EQ(ending.fontsLeft, 0);  // the dialog font was deleted
        EXPECT_EQ(ending.ctl3dLeft, 0);
        EXPECT_FALSE(ending.ctl3dActive);
        EXPECT_EQ(ending.blocksLeft, 0);  // the 99 account blocks went back
        // An hourglass for each pass, the arrow after each, and the arrow once
        // more when everything is done.
        EXPECT_EQ(ending.cursor, platform::StandardCursor(IDC_ARROW));
        EXPECT_EQ(Count(ending.cursors, IDC_WAIT), static_cast<std::size_t>(c.passes));
        EXPECT_EQ(Count(ending.cursors, IDC_ARROW), static_cast<std::size_t>(c.passes + 1));
        ASSERT_GE(ending.cursors.size(), 2u);
        EXPECT_EQ(ending.cursors.front(), platform::StandardCursor(IDC_WAIT));
        EXPECT_EQ(ending.launched, (std::vector<std::string>{kBalloon, kShell}));
    }
}

TEST_F(StartStepsTest, TheDialogHasItsFontAndLookWhileTheLastLockIsStillInPlace) {
    m.writeMachineIni("[Windows]\r\nDebug=1\r\n");
    ASSERT_EQ(Run("~").result, 1);  // the casual user: the desktop is locked
    ASSERT_TRUE(Locked());

    InDialog seen;
    bool lockedInDialog = false;
    auto look = Look(seen);
    Ending ending = Run(std::string(kOwner) + "~", [&](HWND dialog) {
        look(dialog);
        lockedInDialog = Locked();
    });
    ASSERT_TRUE(seen.ran);
    EXPECT_EQ(ending.result, 1);
    EXPECT_EQ(ending.dialog, IDC_CONTINUE);

    // The font is made before the dialog, from the icon-title font, and the
    // label of the password field carries it.
    EXPECT_NE(seen.dialogFont, 0);
    EXPECT_EQ(seen.labelFont, seen.dialogFont);
    LOGFONT iconTitle{};
    ASSERT_TRUE(SystemParametersInfo(SPI_GETICONTITLELOGFONT, sizeof(LOGFONT), &iconTitle, 0));
    ASSERT_TRUE(seen.dialogFontMadeFrom.has_value());
    EXPECT_EQ(std::memcmp(&*seen.dialogFontMadeFrom, &iconTitle, sizeof(LOGFONT)), 0);
    EXPECT_EQ(seen.fonts, 2);  // the dialog's own template font beside it
    EXPECT_TRUE(seen.ctl3dActive);

    // Only the first unlock pass has run: the restrictions of the last lock
    // stay until the dialog is over, the bubble help is already started.
    EXPECT_EQ(seen.debugOutput, Trace({"Unlocking...."}));
    EXPECT_TRUE(lockedInDialog);
    EXPECT_EQ(seen.launched, std::vector<std::string>{kBalloon});
    EXPECT_EQ(seen.cursor, platform::StandardCursor(IDC_ARROW));
    EXPECT_EQ(seen.errorMode, 0u);

    EXPECT_EQ(ending.debugOutput, Trace({"Unlocking....", "Unlocking...."}));
    EXPECT_FALSE(Locked());
}

TEST_F(StartStepsTest, TheDebugTraceFollowsTheSteps) {
    m.writeMachineIni("[Windows]\r\nDebug=1\r\nRefuseExit=1\r\n");
    struct TraceCase {
        const char* what;
        std::string keys;
        std::vector<std::string> texts;
    };
    const std::vector<TraceCase> cases = {
        {"a restricted account", "~", {"Unlocking....", "Unlocking....", "Locking"}},
        {"the owner", std::string(kOwner) + "~", {"Unlocking....", "Unlocking...."}},
        {"Exit Windows", std::string(kOwner) + "%x", {"Unlocking....", "Unlocking....", "Close"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Run(c.keys).debugOutput, Trace(c.texts));
    }
}

// A bubble-help window of the test's own: its launch from the product is made
// to fail (no BALLOON.EXE), so the start still expects a bubble help, and this
// window, made while the dialog is up, is the one told to close.
struct AtClose {
    int commands = 0;
    bool dialogUp = false;
    bool familyFile = false;
    bool log = false;
    bool locked = false;
    std::string debugOutput;
};
AtClose* g_atClose = nullptr;
HWND g_dialog = 0;
testsupport::MachineDir* g_machine = nullptr;

LRESULT CALLBACK RecordingBubbleHelp(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_COMMAND && wParam == 999 && g_atClose != nullptr) {
        AtClose& at = *g_atClose;
        ++at.commands;
        at.dialogUp = IsWindow(g_dialog) && IsWindowVisible(g_dialog);
        at.familyFile = g_machine->exists(kFamilyFile);
        at.log = g_machine->exists(kLogPath);
        at.locked =
            g_machine->read("C:\\WINDOWS\\PROGMAN.INI").find("NoRun=1") != std::string::npos;
        at.debugOutput = platform::Session::current().debugOutput;
        return 0;
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

TEST_F(StartStepsTest, TheBubbleHelpIsToldToCloseAtItsPlaceInTheSteps) {
    m.writeMachineIni("[Windows]\r\nDebug=1\r\nRefuseExit=1\r\n");
    struct CloseCase {
        const char* what;
        std::string keys;
        bool dialogUp;  // closed by Continue, inside the dialog
        std::vector<std::string> tracedBefore;
    };
    const std::vector<CloseCase> cases = {
        // Continue closes it first of all: no UserNo, no log line yet.
        {"Continue", std::string(kOwner) + "~", true, {"Unlocking...."}},
        // After Exit Windows the start-up sequence closes it, once the last
        // lock is taken back and before Windows is left.
        {"Exit Windows", std::string(kOwner) + "%x", false, {"Unlocking....", "Unlocking...."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(Run("~").result, 1);  // lock the desktop for the casual user first
        m.remove("C:\\WINDOWS\\ORVANE\\WARD\\BALLOON.EXE");
        m.remove(kFamilyFile);
        m.remove(kLogPath);
        AtClose at;
        g_atClose = &at;
        g_machine = &m;
        Ending ending = Run(c.keys, [](HWND dialog) {
            g_dialog = dialog;
            WNDCLASS wc{};
            wc.lpfnWndProc = RecordingBubbleHelp;
            wc.lpszClassName = "~ORVBubbleHelp";
            RegisterClass(&wc);
            CreateWindow("~ORVBubbleHelp", "Help", WS_POPUP, 0, 0, 10, 10, 0, 0, 0, nullptr);
        });
        g_atClose = nullptr;
        EXPECT_EQ(ending.result, 1);
        EXPECT_EQ(at.commands, 1);
        EXPECT_EQ(at.dialogUp, c.dialogUp);
        EXPECT_FALSE(at.familyFile);
        EXPECT_FALSE(at.log);
        EXPECT_EQ(at.locked, c.dialogUp);
        EXPECT_EQ(at.debugOutput, Trace(c.tracedBefore));
        m.write("C:\\WINDOWS\\ORVANE\\WARD\\BALLOON.EXE", "MZ bubble help");
    }
}

TEST_F(StartStepsTest, CommandsOfDisabledButtonsFromAnotherProgramDoNothing) {
    struct ForgedCase {
        const char* what;
        std::vector<USERRECORD> accounts;  // empty: the default user file
        std::vector<WPARAM> forged;
        std::string keys;
        int dialog;
        int currentUser;
    };
    const std::vector<ForgedCase> cases = {
        {"no account matches the empty field: both disabled",
         {MakeAccount("Computer Owner", kOwner, 0), MakeAccount("Pupil", "PUPIL", 2)},
         {IDC_CONTINUE, IDC_EXITWINDOWS},
         "PUPIL~",
         IDC_CONTINUE,
         1},
        {"the casual user matches: Exit Windows disabled",
         {},
         {IDC_EXITWINDOWS},
         "~",
         IDC_CONTINUE,
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m.remove(kUserFilePath);
        m.remove(kFamilyFile);
        m.remove(kLogPath);
        if (!c.accounts.empty()) m.write(kUserFilePath, UserFileWith(c.accounts));
        bool stillUp = false;
        bool recorded = true;
        Ending ending = Run(c.keys, [&](HWND dialog) {
            for (WPARAM id : c.forged) SendMessage(dialog, WM_COMMAND, id, 0);
            stillUp = IsWindowVisible(dialog) != 0;
            recorded = m.exists(kFamilyFile) || m.exists(kLogPath);
        });
        EXPECT_TRUE(stillUp);
        EXPECT_FALSE(recorded);
        EXPECT_FALSE(ending.windowsEnded);
        EXPECT_EQ(ending.dialog, c.dialog);
        EXPECT_EQ(CurrentUser, c.currentUser);
        EXPECT_NE(ReadOr(kFamilyFile).find("UserNo=" + std::to_string(c.currentUser)),
                  std::string::npos);
    }
}

TEST_F(StartStepsTest, ADialogEndedByAnythingButItsButtonsIsNoLogin) {
    // Only the owner, and no account without a password: CurrentUser stays at
    // slot 0, an unrestricted account, which must not be what the lock uses.
    for (int endedWith : {0, 1, IDCANCEL, 999, -1}) {
        SCOPED_TRACE(endedWith);
        Layout(m);
        m.write(kUserFilePath, UserFileWith({MakeAccount("Computer Owner", kOwner, 0)}));
        Ending ending = Run("", [endedWith](HWND dialog) { EndDialog(dialog, endedWith); });
        EXPECT_EQ(ending.result, 1);
        EXPECT_EQ(ending.dialog, endedWith);
        EXPECT_EQ(CurrentUser, NO_USER);
        EXPECT_FALSE(m.exists(kFamilyFile));
        EXPECT_FALSE(m.exists(kLogPath));
        std::string progman = m.read("C:\\WINDOWS\\PROGMAN.INI");
        for (const char* key : {"NoRun=1", "Control=1", "WinSetup=1", "WinFile=1", "DOS=1"}) {
            EXPECT_NE(progman.find(key), std::string::npos) << key;
        }
        EXPECT_EQ(m.read("C:\\WINDOWS\\WIN.INI").find("[windows]\r\nload="), std::string::npos);
        ASSERT_FALSE(ending.launched.empty());
        EXPECT_EQ(ending.launched.back(), kShell);
    }
}

TEST_F(StartStepsTest, ADamagedWinIniIsPutBackBeforeTheDialogOrLeftAsItWas) {
    const std::string intact = "[windows]\r\nload=\r\nrun=\r\nBeep=yes\r\n";
    struct DamageCase {
        const char* what;
        std::string winIni;
        bool safeguard, backup;
        bool restored;
    };
    const std::vector<DamageCase> cases = {
        {"restart refused: restored all the same", "[desktop]\r\nWallpaper=(None)\r\n", true, true,
         true},
        {"no backup", "[desktop]\r\nWallpaper=(None)\r\n", true, false, false},
        {"safeguard off", "[windows]\r\n;load=X\r\n", false, true, false},
        {"empty", "", true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m.remove("C:\\WINDOWS\\WIN.LCK");
        m.write("C:\\WINDOWS\\WIN.INI", c.winIni);
        if (c.backup) m.write("C:\\WINDOWS\\WIN.LCK", intact);
        WriteSettings(c.safeguard ? "Printer=1\r\n" : "");
        m.writeMachineIni("[Windows]\r\nRefuseExit=1\r\n");
        std::string inDialog = "<not seen>";
        Ending ending = Run(std::string(kOwner) + "~",
                            [&](HWND) { inDialog = ReadOr("C:\\WINDOWS\\WIN.INI"); });
        EXPECT_EQ(ending.result, 1);
        EXPECT_EQ(ending.dialog, IDC_CONTINUE);
        EXPECT_FALSE(ending.windowsEnded);
        const std::string expected = c.restored ? intact : c.winIni;
        EXPECT_EQ(inDialog, expected);
        // The owner gets no lock pass: WIN.INI stays as the dialog saw it.
        EXPECT_EQ(m.read("C:\\WINDOWS\\WIN.INI"), expected);
        EXPECT_EQ(m.exists("C:\\WINDOWS\\WIN.LCK"), c.backup && !c.restored);
    }
}

TEST_F(StartStepsTest, CriticalErrorsOfProtectingTheProgramFilesNeverAskTheUser) {
    // The program directory is on a drive without a disk.  The user file is
    // looked for there without the pop-ups switched off, so it may ask; the
    // protection of the product's files must not.
    m.writeMachineIni("[Drives]\r\nC=C\r\nD=\r\n");
    WriteSettings("path=D:\\ORVANE\r\nBubbleHelp=0\r\n");
    int loadPrompts = 0;
    {
        platform::Session session(m.rootString());
        InitLibraryData();
        ASSERT_EQ(AllocUserTable(), 1);
        LoadUserFile();
        loadPrompts = session.criticalErrorPrompts;
        FreeUserTable();
    }
    ASSERT_GE(loadPrompts, 1);

    InDialog seen;
    Ending ending = Run("", Look(seen));
    ASSERT_TRUE(seen.ran);
    EXPECT_TRUE(ending.poweredOff);  // no account could be read: nobody gets past the prompt
    EXPECT_EQ(seen.criticalErrorPrompts, loadPrompts);
    EXPECT_EQ(seen.errorMode, 0u);
}

TEST_F(StartStepsTest, ThePowerGoingOffAnywhereNeverFindsTheProgramsStartedEarly) {
    // The machine is switched off at each change of a start in turn.  Wherever
    // it stops, the bubble help was launched only once the product's files
    // were protected, and the shell only once every change was made.
    const char* protectedFiles[] = {"C:\\WINDOWS\\ORVANE\\WARD\\ORVWARD.CFG",
                                    "C:\\WINDOWS\\ORVANE\\WARD\\BALLOON.EXE",
                                    "C:\\WINDOWS\\ORVANE\\WARD\\ORVHOST.EXE", kSettingsPath};
    bool completed = false;
    bool bubbleLaunchedBeforeTheEnd = false;
    int bubbleWhileProtected = 0;
    for (std::uint64_t cut = 1; cut <= 2000 && !completed; ++cut) {
        testsupport::MachineDir machine;
        Layout(machine);
        host::StartOutcome outcome = StartOn(machine, "~", [cut](platform::Session& s) {
            platform::FaultPlan plan;
            plan.kind = platform::FaultPlan::Kind::PowerCut;
            plan.atChange = cut;
            s.machine().setFault(plan);
        });
        completed = !outcome.poweredOff;
        std::vector<std::string> lines;
        for (const auto& launch : outcome.launched) lines.push_back(launch.commandLine);
        bool bubble = !lines.empty() && lines.front() == kBalloon;
        if (!completed) {
            EXPECT_EQ(std::find(lines.begin(), lines.end(), kShell), lines.end())
                << "cut at change " << cut;
            if (bubble) bubbleLaunchedBeforeTheEnd = true;
        }
        // Continue lifts the data files' protection for the log: up to it,
        // what the bubble help found stays protected.
        if (bubble && !machine.exists(kFamilyFile)) {
            ++bubbleWhileProtected;
            for (const char* file : protectedFiles)
                EXPECT_EQ(machine.attributes(file) & 7u, 7u) << file << ", cut at change " << cut;
            EXPECT_EQ(machine.attributes(kProgramDir) & 6u, 6u) << "cut at change " << cut;
        }
    }
    EXPECT_TRUE(completed);
    EXPECT_TRUE(bubbleLaunchedBeforeTheEnd);
    EXPECT_GE(bubbleWhileProtected, 1);
}

}  // namespace
}  // namespace systemtest
