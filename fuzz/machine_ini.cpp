// Fuzz target: opening a machine directory with a fuzzed machine.ini
// (platform::Machine::open).  The machine either opens or is refused with a
// message; an opened machine answers for its paths, and no DOS path, ".."
// folded or not, reaches outside the machine directory.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

#include "fuzz/fuzz_machine.h"
#include "platform/machine/machine.h"

namespace {

// A [Drives] value that is absolute or climbs out with ".." would make the
// machine's start-up sweep for leftover temporaries walk (and clean) host
// folders outside the machine directory, so such inputs are not run here.
bool NamesFolderOutside(const std::string& text) {
    if (text.find("..") != std::string::npos) return true;
    for (std::size_t eq = text.find('='); eq != std::string::npos; eq = text.find('=', eq + 1)) {
        std::size_t at = eq + 1;
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
        if (at < text.size() && (text[at] == '/' || text[at] == '\\')) return true;
    }
    return false;
}

bool Inside(const std::filesystem::path& host, const std::filesystem::path& root) {
    std::string h = host.lexically_normal().string(), r = root.lexically_normal().string();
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
    if (NamesFolderOutside(text)) return 0;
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
    return 0;
}
