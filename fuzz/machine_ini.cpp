// Fuzz target: opening a machine directory with a fuzzed machine.ini
// (platform::Machine::open) in a tree that holds what a DOS disk never does:
// symbolic links inside the machine and leading out of it, FIFOs, and a hard
// link to a file outside.  The machine either opens or is refused with a
// message (among them every [Drives] folder that is absolute or leads out of
// the machine directory); an opened machine answers for its paths, every
// drive of it is a folder inside the machine directory, no DOS path reaches
// outside, and whatever the machine reads and changes on its drives (a
// search, reads, attribute changes, a replacement, a deletion), nothing
// outside the machine directory changes.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz/fuzz_machine.h"
#include "platform/machine/machine.h"
#include "tests/support/bait_files.h"

namespace {

namespace fs = std::filesystem;

bool Inside(const fs::path& host, const fs::path& root) {
    std::string h = host.lexically_normal().string(), r = root.lexically_normal().string();
    return h.compare(0, r.size(), r) == 0;
}

// Whether the real path of a drive's root folder (links resolved) lies
// strictly below the machine directory's.
bool DriveInside(const fs::path& host, const fs::path& root) {
    std::error_code ec;
    fs::path real = fs::canonical(host, ec);
    if (ec) return true;  // gone or unreadable: nothing of anybody else's is reached
    std::string h = real.string(), r = fs::canonical(root, ec).string() + "/";
    return h.compare(0, r.size(), r) == 0;
}

// The bait outside the machine, made once per process beside it.
testsupport::Bait& TheBait() {
    static testsupport::Bait bait;
    static bool laid = [] {
        bait.file("outside.ini", "[windows]\r\nload=BAIT.EXE\r\n", 0600);
        bait.file("hard.ini", "[hard]\r\nkey=value\r\n", 0644);
        bait.file("journal", "C/WINDOWS/WIN.INI\t0x7\n", 0600);
        bait.file("outdir/X.TXT", "someone else's", 0644);
        bait.file("outdir/.deskward-new-0123456789abcdef-X.TXT", "not the machine's", 0644);
        return true;
    }();
    (void)laid;
    return bait;
}

void Replace(const fs::path& at, const auto& make) {
    std::error_code ec;
    fs::remove(at, ec);
    make(at);
}

// The entries no DOS disk holds, laid again before every input (the machine
// replaces them when DOS writes over their names).
void LayStrangeEntries(testsupport::MachineDir& m) {
    testsupport::Bait& bait = TheBait();
    std::error_code ec;
    auto link = [&](const fs::path& target, const fs::path& at) {
        Replace(at, [&](const fs::path& p) { fs::create_symlink(target, p, ec); });
    };
    link(bait.root() / "outside.ini", m.host("C:\\WINDOWS\\LINK.INI"));
    link(bait.root() / "outdir", m.host("C:\\OUT"));
    link("../..", m.host("D:\\TOOLS\\UP"));
    link(".", m.host("C:\\WINDOWS\\SELF"));
    link("WIN.INI", m.host("C:\\WINDOWS\\INSIDE.INI"));
    link(bait.root() / "outdir", m.root() / "linkdrive");
    link("C", m.root() / "alias");
    link("/dev/zero", m.host("C:\\WINDOWS\\ZERO.INI"));
    link(bait.root() / "journal", m.root() / ".dosattrib.store");
    Replace(m.host("C:\\WINDOWS\\PIPE.INI"), [](const fs::path& p) { ::mkfifo(p.c_str(), 0644); });
    Replace(m.root() / "fifo", [](const fs::path& p) { ::mkfifo(p.c_str(), 0644); });
    Replace(m.host("C:\\WINDOWS\\HARD.INI"),
            [&](const fs::path& p) { fs::create_hard_link(bait.root() / "hard.ini", p, ec); });
    bait.record();
}

// Everything an opened machine is asked of its drive: a search, reads of
// what it finds, its attributes set to what they are, a replacement beside
// them and its deletion.
void Exercise(platform::Machine& machine, const std::string& drive) {
    std::vector<platform::DosEntry> entries;
    for (const std::string& dir :
         {drive + "\\", drive + "\\WINDOWS\\", drive + "\\OUT\\", drive + "\\TOOLS\\UP\\"}) {
        if (!machine.find(dir + "*.*", 0x16, entries)) continue;
        for (const platform::DosEntry& entry : entries) {
            if (entry.name == "." || entry.name == "..") continue;
            const std::string path = dir + entry.name;
            unsigned attributes = 0;
            if (!machine.getAttributes(path, attributes)) continue;
            std::string content;
            machine.readWholeFile(path, content, 65536);
            machine.setAttributes(path, attributes);
        }
    }
    for (const char* name : {"\\LINK.INI", "\\WINDOWS\\LINK.INI", "\\WINDOWS\\PIPE.INI",
                             "\\WINDOWS\\ZERO.INI", "\\OUT\\X.TXT", "\\FUZZ.INI"}) {
        std::string content;
        machine.readWholeFile(drive + name, content, 65536);
    }
    if (machine.replaceFile(drive + "\\FUZZ.INI", "[fuzz]\r\n"))
        machine.removeFile(drive + "\\FUZZ.INI");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    testsupport::MachineDir& machine = fuzzsupport::Machine([](testsupport::MachineDir& m) {
        m.mkdir("A:\\");
        m.mkdir("D:\\TOOLS");
        m.write("C:\\WINDOWS\\WIN.INI", "[windows]\r\nload=\r\n");
    });
    LayStrangeEntries(machine);
    std::string text(reinterpret_cast<const char*>(data), size);
    machine.writeMachineIni(text);
    std::unique_ptr<platform::Machine> opened;
    try {
        opened = platform::Machine::open(machine.rootString());
    } catch (const std::runtime_error&) {
        if (!TheBait().changes({"hard.ini"}).empty()) std::abort();
        return 0;
    }
    const platform::MachineSettings& settings = opened->settings();
    for (const std::string& dos :
         {settings.windowsDirectory + "\\WIN.INI", settings.systemDirectory,
          settings.currentDirectory, std::string("C:\\..\\..\\..\\ETC"),
          std::string("..\\..\\X.TXT"), std::string("A:FILE"), std::string("C:\\OUT\\X.TXT"),
          std::string("D:\\TOOLS\\UP\\C\\WINDOWS\\WIN.INI")}) {
        std::string full;
        opened->fullPath(dos, full);
        fs::path host;
        if (opened->hostPath(dos, host, false) && !Inside(host, machine.root())) std::abort();
    }
    // Drive folders that lead out of the machine are refused at open, so every
    // drive of an opened machine is a folder inside it.
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        const std::string drive(1, letter);
        fs::path host;
        if (opened->hostPath(drive + ":\\", host, false)) {
            if (!DriveInside(host, machine.root())) std::abort();
            Exercise(*opened, drive + ":");
        }
    }
    opened.reset();
    // Nothing outside changed; the hard-linked bait only lost the machine's
    // name of it, when DOS gave that name a file of its own.
    if (!TheBait().changes({"hard.ini"}).empty()) std::abort();
    return 0;
}
