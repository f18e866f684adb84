// Pieces of a Windows machine that the lock and unlock cases lay out: the
// DOS-application modules and the product's blockers, each with content of
// its own so that a swap shows, and INI texts as Windows writes them.
#pragma once

#include <string>

#include "tests/support/machine_fixture.h"

namespace lockdowntest {

// A module of exactly `size` bytes whose content starts with its name.
inline std::string ModuleBytes(const std::string& name, std::size_t size) {
    std::string bytes = "MZ " + name + " ";
    while (bytes.size() < size) bytes += static_cast<char>('a' + bytes.size() % 26);
    bytes.resize(size);
    return bytes;
}
inline std::string Genuine(const std::string& name) { return ModuleBytes(name, 5120); }
inline std::string Blocker(const std::string& name) { return ModuleBytes(name, 2048); }

inline std::string SystemFile(const std::string& name) { return "C:\\WINDOWS\\SYSTEM\\" + name; }

// The two Windows modules in place and both blockers beside them.
inline void LayUnlockedModules(testsupport::MachineDir& m) {
    m.write(SystemFile("WINOLDAP.MOD"), Genuine("winoldap"));
    m.write(SystemFile("WINOA386.MOD"), Genuine("winoa386"));
    m.write(SystemFile("ORVGATE1.DLL"), Blocker("orvgate1"));
    m.write(SystemFile("ORVGATE2.DLL"), Blocker("orvgate2"));
}

// The modules as a lock leaves them: Windows's set aside, the blockers in place.
inline void LayLockedModules(testsupport::MachineDir& m) {
    m.write(SystemFile("WINOLDAP.LCK"), Genuine("winoldap"));
    m.write(SystemFile("WINOA386.LCK"), Genuine("winoa386"));
    m.write(SystemFile("WINOLDAP.MOD"), Blocker("orvgate1"));
    m.write(SystemFile("WINOA386.MOD"), Blocker("orvgate2"));
}

// Which module stands under a name: "winoldap", "orvgate1" ..., or "" when none.
inline std::string ModuleUnder(const testsupport::MachineDir& m, const std::string& name) {
    if (!m.exists(SystemFile(name))) return "";
    std::string bytes = m.read(SystemFile(name));
    std::size_t end = bytes.find(' ', 3);
    return bytes.substr(3, end - 3);
}

}  // namespace lockdowntest
