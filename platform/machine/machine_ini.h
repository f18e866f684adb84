// machine.ini: the platform's description of a machine (drives, the Windows
// directories, the display, and how DOS attributes are stored).
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "platform/machine/machine.h"

namespace platform {

struct MachineConfig {
    MachineSettings settings;
    // Drive letter -> folder relative to the machine directory; "" is a drive
    // with no disk in it.  C=C unless machine.ini says otherwise.
    std::map<char, std::string> drives{{'C', "C"}};
    bool attributeStore = false;  // [Platform] AttributeStore=file
};

// Reads machine.ini of a machine directory (a missing file gives the defaults).
// Throws std::runtime_error with a one-line message for a value it cannot use.
MachineConfig ReadMachineIni(const std::filesystem::path& machineDirectory);

}  // namespace platform
