// Finding the built-in default machine.
#include "host/default_machine_location.h"

#include <unistd.h>

#include <array>

namespace host {

namespace {

std::optional<std::filesystem::path> ProgramDirectoryOfThisBinary() {
    std::array<char, 4096> buffer{};
    ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (length <= 0) return std::nullopt;
    return std::filesystem::path(std::string(buffer.data(), static_cast<std::size_t>(length)))
        .parent_path();
}

bool IsMachine(const std::filesystem::path& dir) {
    std::error_code ec;
    return std::filesystem::is_directory(dir / "C" / "WINDOWS", ec);
}

}  // namespace

std::optional<std::filesystem::path> DefaultMachineDirectory() {
    // An installed program uses the machine installed with it.
    if (auto bin = ProgramDirectoryOfThisBinary()) {
        std::filesystem::path installed = *bin / ".." / "share" / "deskward" / "default_machine";
        if (IsMachine(installed)) return std::filesystem::weakly_canonical(installed);
    }
#ifdef DESKWARD_DEFAULT_MACHINE_DIR
    std::filesystem::path built = DESKWARD_DEFAULT_MACHINE_DIR;
    if (IsMachine(built)) return built;
#endif
    return std::nullopt;
}

}  // namespace host
