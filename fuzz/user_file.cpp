// Fuzz target: a fuzzed ORVWARD.CFG loaded by LoadUserFile, then the login:
// the password dialog runs on the table with a few typed passwords (Enter
// logs in whoever matches, which writes the login log from the record's
// Name).  Records of any content, and files of any length, must be read and
// used without running past a record.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "deskward.h"
#include "fuzz/fuzz_machine.h"
#include "platform/core/module.h"
#include "platform/core/session.h"
#include "platform/frontends/frontend.h"

namespace {

void Lay(testsupport::MachineDir& m) {
    m.write("C:\\WINDOWS\\ORVWARD.INI", "[OrvaneWard]\r\nBubbleHelp=0\r\n");
    m.write("C:\\WINDOWS\\ORVANE\\WARD\\ORVWARD.CFG", "");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    testsupport::MachineDir& machine = fuzzsupport::Machine(Lay);
    const std::string cfg = "C:\\WINDOWS\\ORVANE\\WARD\\ORVWARD.CFG";
    machine.setAttributes(cfg, 0);
    machine.write(cfg, std::string_view(reinterpret_cast<const char*>(data), size));
    machine.remove("C:\\WINDOWS\\ORVANE\\WARD\\ORVWARD.LOG");

    // The typed text: the empty password, then one of up to 10 characters taken
    // from the file's first record, as a user who knows it would type it.
    std::string typed;
    for (std::size_t i = 31; i < 41 && i < size && data[i] >= 0x20 && data[i] < 0x7F; ++i) {
        typed.push_back(static_cast<char>(data[i]));
    }
    for (const std::string& keys : {std::string("~"), typed + "~"}) {
        platform::Session session(machine.rootString());
        HINSTANCE instance = platform::LoadModule("DESKWARD", DeskwardResources);
        InitLibraryData();
        std::vector<platform::KeyEvent> presses;
        for (char c : keys) {
            presses.push_back(c == '~' ? platform::KeyEvent{platform::KeyEvent::Kind::Enter, 0}
                                       : platform::KeyEvent{platform::KeyEvent::Kind::Char, c});
        }
        platform::UseKeysFrontend(presses);
        if (!AllocUserTable()) return 0;
        LoadUserFile();
        try {
            DialogBox(instance, "PASSWORD", 0, PASSWORDPROC);
        } catch (const platform::PoweredOff&) {
            // No account matched: the dialog was still waiting when the keys ran out.
        }
        if (CurrentUser < 0 || CurrentUser >= USER_SLOTS) std::abort();
        FreeUserTable();
    }
    return 0;
}
