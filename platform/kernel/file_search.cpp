// Searching the current, Windows and system directories for a bare file name.
#include "platform/kernel/file_search.h"

#include "dos.h"
#include "platform/core/session.h"
#include "platform/machine/machine.h"

namespace platform {

// Finds a bare file name by asking the machine for the attributes of one candidate path per
// directory, passing over subdirectories of that name. Names that HasDirectory recognises skip the
// search. They and names found nowhere come back unchanged, so a result does not prove that the
// file exists.
bool HasDirectory(const std::string& name) {
    return name.find_first_of(":\\/") != std::string::npos;
}

std::string SearchForFile(const std::string& name) {
    if (name.empty() || HasDirectory(name)) return name;
    Machine& machine = Session::current().machine();
    const MachineSettings& s = machine.settings();
    for (const std::string* directory :
         {&s.currentDirectory, &s.windowsDirectory, &s.systemDirectory}) {
        std::string candidate = *directory;
        if (candidate.empty() || candidate.back() != '\\') candidate += '\\';
        candidate += name;
        unsigned attrs = 0;
        if (machine.getAttributes(candidate, attrs) && (attrs & _A_SUBDIR) == 0) return candidate;
    }
    return name;
}

}  // namespace platform
