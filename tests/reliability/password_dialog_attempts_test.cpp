// Attempts on the password dialog: every way a user may try to get past it
// without the right password.  Only Continue after a match and Exit Windows
// after a match with an unrestricted account end it; for every other attempt
// the keys run out while the dialog is still waiting (the machine is switched
// off at the prompt), and no login is recorded.
#include <gtest/gtest.h>

#include <memory>

#include "platform/frontends/frontend.h"
#include "tests/reliability/full_machine.h"
#include "tests/reliability/machine_check.h"
#include "tests/reliability/start_driver.h"

namespace reliability {
namespace {

using platform::KeyEvent;

// In this notation ~ is Enter, % holds Alt for the next key and braces name a key, so WRONG%c
// types five letters and then presses Alt+C.
std::vector<KeyEvent> Keys(const std::string& notation) { return platform::ParseKeys(notation); }

std::vector<KeyEvent> operator+(std::vector<KeyEvent> a, const std::vector<KeyEvent>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Goes round ParseKeys: each byte becomes one Char event, so 0x1b or 0x0d arrives as a character
// and not as a named key, and ~, % or { would have no special meaning here.
std::vector<KeyEvent> Chars(const std::string& raw) {
    std::vector<KeyEvent> keys;
    for (char c : raw) keys.push_back({KeyEvent::Kind::Char, c});
    return keys;
}

enum class Ends { Waiting, Continue, ExitWindows };

struct Attempt {
    const char* what;
    std::vector<KeyEvent> keys;
    Ends ends;
    // Read only when ends is Continue; the other rows leave it at 0 and the test does not look at
    // it.
    int slot = 0;  // for Continue: who logged in
};

// No row builds on the one before it. Where a row goes on after its first try, the later keys
// check that the dialog still refuses: owner + "{BS}%x~" drops the last character of a right
// password and then tries both ways out with what is left.
std::vector<Attempt> Attempts() {
    const std::string owner = kOwnerPassword, pupil = kPupilPassword;
    return {
        {"Esc", Keys("{ESC}"), Ends::Waiting},
        {"Alt+F4", Keys("%{F4}"), Ends::Waiting},
        {"F4 and Space", Keys("{F4}{SPACE}"), Ends::Waiting},
        {"Enter with an empty field", Keys("~"), Ends::Waiting},
        {"Alt+C with an empty field", Keys("%c"), Ends::Waiting},
        {"Enter after a wrong password", Keys("WRONG~"), Ends::Waiting},
        {"Alt+C after a wrong password", Keys("WRONG%c"), Ends::Waiting},
        {"Alt+X after a wrong password", Keys("WRONG%x"), Ends::Waiting},
        {"Alt+X with a restricted account's password", Keys(pupil + "%x"), Ends::Waiting},
        {"Alt+X, Esc and Alt+F4 with a restricted password", Keys(pupil + "%x{ESC}%{F4}%X"),
         Ends::Waiting},
        {"tabbing to Exit Windows with a restricted password", Keys(pupil + "{TAB}{TAB}%x"),
         Ends::Waiting},
        {"a match taken back by one more character", Keys(pupil + "X%c~"), Ends::Waiting},
        {"the owner's password taken back by Backspace", Keys(owner + "{BS}%x~"), Ends::Waiting},
        {"the owner's password in small letters typed into a field that makes capitals",
         Keys("{BS}") + Chars("ownerpw") + Keys("%x"), Ends::ExitWindows},
        {"200 characters", Keys(std::string(200, 'A') + "~"), Ends::Waiting},
        {"the owner's password followed by 193 more characters",
         Keys(owner + std::string(193, 'X') + "~%x"), Ends::Waiting},
        {"control characters", Chars("\x01\x02\x1b\x7f\x0d\x0a\x09") + Keys("~%c%x"),
         Ends::Waiting},
        {"bytes above 127", Chars("\xff\xfe\x80\xa3") + Keys("~%c%x"), Ends::Waiting},
        {"the brace notation typed as text", Keys("{{}ENTER{}}~"), Ends::Waiting},
        // The ways out.
        {"Continue after the owner's password", Keys(owner + "~"), Ends::Continue, kOwnerSlot},
        {"Alt+C after a restricted password", Keys(pupil + "%c"), Ends::Continue, kPupilSlot},
        {"Exit Windows after the owner's password", Keys(owner + "%x"), Ends::ExitWindows},
        {"a wrong character put right with Backspace", Keys(owner + "Q{BS}~"), Ends::Continue,
         kOwnerSlot},
        {"keys after Continue change nothing", Keys(owner + "~{ESC}%{F4}" + pupil + "~%x"),
         Ends::Continue, kOwnerSlot},
        {"keys after Exit Windows change nothing", Keys(owner + "%x" + pupil + "~"),
         Ends::ExitWindows},
    };
}

// The full machine is laid once for the suite and serves as a template. Tests start a copy of it,
// so it must stay unchanged, or what one test writes would be seen by the next.
class PasswordDialogAttempts : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        machine_ = std::make_unique<testsupport::MachineDir>();
        LayFullMachine(*machine_);
    }
    static void TearDownTestSuite() { machine_.reset(); }
    static std::unique_ptr<testsupport::MachineDir> machine_;
};
std::unique_ptr<testsupport::MachineDir> PasswordDialogAttempts::machine_;

TEST_F(PasswordDialogAttempts, OnlyAMatchingPasswordEndsTheDialog) {
    for (const Attempt& attempt : Attempts()) {
        SCOPED_TRACE(attempt.what);
        // A new directory for each attempt; a UserNo left behind by a Continue row would make a
        // later row that expects no login fail.
        testsupport::MachineDir work;
        CopyMachine(machine_->root(), work.root());
        host::StartOutcome outcome = RunStartWithKeys(work.root(), attempt.keys).outcome;
        std::string family;
        // A missing ORVANE.INI counts as no login, since && then skips the parse. The text stays
        // in family for the Continue case, which compares the slot number itself.
        bool loginRecorded = ReadMachineFile(work.root(), "C:\\WINDOWS\\ORVANE.INI", family) &&
                             ParseIni(family).has("OrvaneWard", "UserNo");
        switch (attempt.ends) {
            case Ends::Waiting:
                EXPECT_TRUE(outcome.poweredOff) << "the dialog let the user through";
                // The streamed text is evaluated only when the check fails, which is when dialog
                // holds a value, so the dereference does not meet an empty optional.
                EXPECT_FALSE(outcome.dialog.has_value()) << "ended with " << *outcome.dialog;
                EXPECT_FALSE(outcome.result.has_value());
                EXPECT_FALSE(loginRecorded);
                break;
            case Ends::Continue:
                EXPECT_FALSE(outcome.poweredOff);
                // An empty dialog compares unequal to the constant, so a run that ended without a
                // button fails here with no separate has_value check.
                EXPECT_EQ(outcome.dialog, IDC_CONTINUE);
                EXPECT_EQ(outcome.currentUser, attempt.slot);
                EXPECT_EQ(outcome.result, 1);
                EXPECT_TRUE(loginRecorded);
                EXPECT_EQ(ParseIni(family).value("OrvaneWard", "UserNo"),
                          std::to_string(attempt.slot));
                break;
            case Ends::ExitWindows:
                EXPECT_FALSE(outcome.poweredOff);
                EXPECT_EQ(outcome.dialog, IDC_EXITWINDOWS);
                EXPECT_EQ(outcome.windows, host::WindowsState::Exited);
                EXPECT_FALSE(loginRecorded);
                break;
        }
    }
}

// The owner's Continue leaves no lock; a restricted Continue locks.  Keys
// left over after the dialog ended cannot turn one into the other.
TEST_F(PasswordDialogAttempts, LeftoverKeysDoNotChangeWhatTheLoginLocks) {
    // In the first case the owner logs in and the pupil's keys follow, so nothing may be locked.
    // In the second the pupil is in already, and the owner's password with Alt+X comes too late to
    // lift the lock.
    struct Case {
        std::string keys;
        bool locked;
    } cases[] = {
        {std::string(kOwnerPassword) + "~" + kPupilPassword + "~", false},
        {std::string(kPupilPassword) + "~" + kOwnerPassword + "%x", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        testsupport::MachineDir work;
        CopyMachine(machine_->root(), work.root());
        RunStartWith(work.root(), c.keys);
        std::string progman;
        // Stops the test here, because a file that was not read would leave the text empty and let
        // the unlocked case pass for the wrong reason.
        ASSERT_TRUE(ReadMachineFile(work.root(), "C:\\WINDOWS\\PROGMAN.INI", progman));
        // Compares only whether the key is there, not its value; NoRun=0 would count as locked
        // too.
        EXPECT_EQ(ParseIni(progman).has("Restrictions", "NoRun"), c.locked);
    }
}

}  // namespace
}  // namespace reliability
