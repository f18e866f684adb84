// Where the built-in default machine is: at the same place relative to the
// program's own directory wherever the program is (share/deskward/default_machine
// beside its bin/ directory), installed or in the build tree.
#pragma once

#include <filesystem>
#include <optional>

namespace host {

// The default machine's directory, when it is there.
std::optional<std::filesystem::path> DefaultMachineDirectory();

// Where it is looked for (for the message when it is not there).
std::optional<std::filesystem::path> DefaultMachineExpectedAt();

}  // namespace host
