// Fuzz target: a fuzzed ORVWARD.PRT applied and lifted on a small machine
// (ApplyProtectionList(1), then ApplyProtectionList(0)).  Lines may be of any
// length and name any path; nothing may be written past a buffer, and the
// machine's files keep their directory bit and their content.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "deskward.h"
#include "fuzz/fuzz_machine.h"
#include "platform/core/session.h"

namespace {

const char* const kFiles[] = {
    "C:\\DATA\\LETTER.DOC", "C:\\DATA\\BUDGET.DOC",     "C:\\DATA\\NOTES.TXT",
    "C:\\GAMES\\CHESS.EXE", "C:\\WINDOWS\\WIN.INI",     "C:\\WINDOWS\\CONTROL.INI",
    "C:\\README.TXT",       "C:\\WINDOWS\\ORVWARD.INI",
};
const char* const kDirectories[] = {"C:\\DATA", "C:\\GAMES", "C:\\WINDOWS\\ORVANE\\WARD"};

void Lay(testsupport::MachineDir& m) {
    for (const char* file : kFiles) m.write(file, std::string("content of ") + file);
    m.write("C:\\WINDOWS\\ORVWARD.INI", "[OrvaneWard]\r\nPrinter=1\r\n");
    for (const char* dir : kDirectories) m.mkdir(dir);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    testsupport::MachineDir& machine = fuzzsupport::Machine(Lay);
    // Every input starts from the same attributes.
    for (const char* file : kFiles) machine.setAttributes(file, 0);
    for (const char* dir : kDirectories) machine.setAttributes(dir, 0);
    machine.write("C:\\WINDOWS\\ORVANE\\WARD\\ORVWARD.PRT",
                  std::string_view(reinterpret_cast<const char*>(data), size));
    {
        platform::Session session(machine.rootString());
        ApplyProtectionList(1);
        ApplyProtectionList(0);
    }
    for (const char* file : kFiles) {
        if (machine.read(file) != std::string("content of ") + file &&
            std::string(file) != "C:\\WINDOWS\\ORVWARD.INI") {
            std::abort();
        }
        if (machine.attributes(file) & ~0x27u) std::abort();
    }
    return 0;
}
