// Opening a machine directory: its machine.ini read and its drive folders
// checked before anything on the host is touched.
#include <stdexcept>

#include "platform/machine/drive_folder.h"
#include "platform/machine/host_machine.h"
#include "platform/machine/machine_ini.h"

namespace platform {

std::unique_ptr<Machine> Machine::open(const std::string& directory, OpenMode mode) {
    std::error_code ec;
    std::filesystem::path path(directory);
    if (directory.empty() || !std::filesystem::is_directory(path, ec)) {
        throw std::runtime_error("machine directory not found: " + directory);
    }
    MachineConfig config = ReadMachineIni(path);
    for (const auto& [letter, folder] : config.drives) CheckDriveFolder(path, letter, folder);
    return std::make_unique<HostMachine>(path, config, mode);
}

}  // namespace platform
