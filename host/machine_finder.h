// Telling a folder that is no machine from one that is: a folder with
// neither machine.ini nor a drive folder C is no machine, and may be a lab's
// folder of machines, which the refusal then names.
#pragma once

#include <string>
#include <vector>

namespace host {

// The machines one level below a folder, by name, sorted: folders with a
// machine.ini or a C\WINDOWS, and disk images (.img, .ima, .vhd).
std::vector<std::string> MachinesInside(const std::string& folder);

// Why a folder is no machine, for the one-line refusal, or nothing when it
// has a machine.ini or a drive folder C (the platform then judges it).
std::string WhyNoMachine(const std::string& folder);

}  // namespace host
