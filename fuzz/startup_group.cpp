// Fuzz target: a fuzzed STARTUP.GRP run by RunStartupGroup.  The group file
// is trusted by its format, so every count and offset in it may be wrong: no
// offset may be followed outside the file, and every command that is started
// fits the 259-character command buffer and is in capitals.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "deskward.h"
#include "fuzz/fuzz_machine.h"
#include "platform/core/session.h"

namespace {

void Lay(testsupport::MachineDir& m) {
    m.write("C:\\WINDOWS\\ORVWARD.INI", "[OrvaneWard]\r\nMSOFFICE=0\r\n");
    m.write("C:\\WINDOWS\\PROGMAN.INI", "[Settings]\r\nWindow=60 28 565 388 1\r\n");
    m.write("C:\\WINDOWS\\CLOCK.EXE", "MZ");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    testsupport::MachineDir& machine = fuzzsupport::Machine(Lay);
    machine.write("C:\\WINDOWS\\STARTUP.GRP",
                  std::string_view(reinterpret_cast<const char*>(data), size));
    platform::Session session(machine.rootString());
    InitLibraryData();
    if (!AllocUserTable()) return 0;
    for (int slot = 0; slot < USER_SLOTS; ++slot)
        std::memset(UserTable[slot], 0, sizeof(USERRECORD));
    std::strcpy(UserTable[0]->Name, "Pupil");
    // The restricted path (MSOFFICE.EXE held back) for odd sizes, the owner's for even.
    UserTable[0]->Level = size % 2 ? LEVEL_FLAGS : LEVEL_UNRESTRICTED;
    CurrentUser = 0;
    RunStartupGroup();
    FreeUserTable();
    for (const platform::Launch& launch : session.launches) {
        if (launch.commandLine.size() >= PATH_SIZE) std::abort();
        for (char c : launch.commandLine) {
            if (c >= 'a' && c <= 'z') std::abort();
        }
    }
    return 0;
}
