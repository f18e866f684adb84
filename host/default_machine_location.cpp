// Finding the built-in default machine.
#include "host/default_machine_location.h"

#include <unistd.h>

#include <array>

#ifndef DESKWARD_DEFAULT_MACHINE_FROM_BIN
#define DESKWARD_DEFAULT_MACHINE_FROM_BIN "../share/deskward/default_machine"
#endif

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

std::optional<std::filesystem::path> DefaultMachineExpectedAt() {
    auto bin = ProgramDirectoryOfThisBinary();
    if (!bin) return std::nullopt;
    return (*bin / DESKWARD_DEFAULT_MACHINE_FROM_BIN).lexically_normal();
}

std::optional<std::filesystem::path> DefaultMachineDirectory() {
    // The program's own directory tells where: an installed program uses the
    // machine installed with it, and one in the build tree the link beside it.
    std::optional<std::filesystem::path> at = DefaultMachineExpectedAt();
    if (!at || !IsMachine(*at)) return std::nullopt;
    std::error_code ec;
    std::filesystem::path resolved = std::filesystem::canonical(*at, ec);
    return ec ? *at : resolved;
}

}  // namespace host
