// Where the built-in default machine is: beside an installed program
// (share/deskward/default_machine), or in the source tree it was built from.
#pragma once

#include <filesystem>
#include <optional>

namespace host {

std::optional<std::filesystem::path> DefaultMachineDirectory();

}  // namespace host
