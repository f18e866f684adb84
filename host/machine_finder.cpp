// Telling a folder that is no machine from one that is, before the platform
// tries to bring a machine up on it.
#include "host/machine_finder.h"

#include <strings.h>

#include <algorithm>
#include <filesystem>

namespace host {

namespace {

namespace fs = std::filesystem;

// An entry of a folder by name, whatever its case, as DOS names match.
bool HasEntry(const fs::path& folder, const std::string& name, bool wantDirectory) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (strcasecmp(it->path().filename().c_str(), name.c_str()) != 0) continue;
        std::error_code typeError;
        bool directory = it->is_directory(typeError);
        if (directory == wantDirectory) return true;
    }
    return false;
}

fs::path EntryOf(const fs::path& folder, const std::string& name) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (strcasecmp(it->path().filename().c_str(), name.c_str()) == 0) return it->path();
    }
    return folder / name;
}

bool LooksLikeDiskImage(const fs::path& file) {
    std::string extension = file.extension().string();
    for (const char* known : {".img", ".ima", ".vhd"}) {
        if (strcasecmp(extension.c_str(), known) == 0) return true;
    }
    return false;
}

bool LooksLikeMachineFolder(const fs::path& folder) {
    if (HasEntry(folder, "machine.ini", false)) return true;
    return HasEntry(folder, "C", true) && HasEntry(EntryOf(folder, "C"), "WINDOWS", true);
}

}  // namespace

std::vector<std::string> MachinesInside(const std::string& folder) {
    std::vector<std::string> found;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        bool machine = it->is_directory(typeError)
                           ? LooksLikeMachineFolder(it->path())
                           : it->is_regular_file(typeError) && LooksLikeDiskImage(it->path());
        if (machine) found.push_back(it->path().filename().string());
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::string WhyNoMachine(const std::string& folder) {
    if (HasEntry(folder, "machine.ini", false) || HasEntry(folder, "C", true)) return "";
    std::string reason = "it has neither a machine.ini nor a drive folder C";
    std::vector<std::string> machines = MachinesInside(folder);
    if (machines.empty()) return reason;
    constexpr std::size_t kNamed = 5;
    reason += "; it holds " + std::to_string(machines.size()) +
              (machines.size() == 1 ? " machine: " : " machines: ");
    for (std::size_t i = 0; i < machines.size() && i < kNamed; ++i) {
        reason += (i == 0 ? "" : ", ") + machines[i];
    }
    if (machines.size() > kNamed)
        reason += " and " + std::to_string(machines.size() - kNamed) + " more";
    std::string base = folder;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    reason += " (look at them all with 'deskward status " + base + "/*')";
    return reason;
}

}  // namespace host
