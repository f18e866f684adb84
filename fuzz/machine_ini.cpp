// Fuzz target: opening a machine directory with a fuzzed machine.ini
// (platform::Machine::open).  The machine either opens or is refused with a
// message (among them every [Drives] folder that is absolute or leads out of
// the machine directory); an opened machine answers for its paths, and no DOS
// path, ".." folded or not, reaches outside the machine directory.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

#include "fuzz/fuzz_machine.h"
#include "platform/machine/machine.h"

namespace {

bool Inside(const std::filesystem::path& host, const std::filesystem::path& root) {
    std::string h = host.lexically_normal().string(), r = root.lexically_normal().string();
    return h.compare(0, r.size(), r) == 0;
}

// Whether the real path of a drive's root folder (links resolved) lies
// strictly below the machine directory's.
bool DriveInside(const std::filesystem::path& host, const std::filesystem::path& root) {
    std::error_code ec;
    std::filesystem::path real = std::filesystem::canonical(host, ec);
    if (ec) return true;  // gone or unreadable: nothing of anybody else's is reached
    std::string h = real.string(), r = std::filesystem::canonical(root, ec).string() + "/";
    return h.compare(0, r.size(), r) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    testsupport::MachineDir& machine = fuzzsupport::Machine([](testsupport::MachineDir& m) {
        m.mkdir("A:\\");
        m.mkdir("D:\\TOOLS");
        m.write("C:\\WINDOWS\\WIN.INI", "[windows]\r\nload=\r\n");
    });
    std::string text(reinterpret_cast<const char*>(data), size);
    machine.writeMachineIni(text);
    std::unique_ptr<platform::Machine> opened;
    try {
        opened = platform::Machine::open(machine.rootString());
    } catch (const std::runtime_error&) {
        return 0;
    }
    const platform::MachineSettings& settings = opened->settings();
    for (const std::string& dos :
         {settings.windowsDirectory + "\\WIN.INI", settings.systemDirectory,
          settings.currentDirectory, std::string("C:\\..\\..\\..\\ETC"),
          std::string("..\\..\\X.TXT"), std::string("A:FILE")}) {
        std::string full;
        opened->fullPath(dos, full);
        std::filesystem::path host;
        if (opened->hostPath(dos, host, false) && !Inside(host, machine.root())) std::abort();
    }
    // Drive folders that lead out of the machine are refused at open, so every
    // drive of an opened machine is a folder inside it.
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        std::filesystem::path host;
        if (opened->hostPath(std::string(1, letter) + ":\\", host, false) &&
            !DriveInside(host, machine.root())) {
            std::abort();
        }
    }
    return 0;
}
