// Where a drive's folder may be: a folder inside the machine directory.  The
// machine changes files under every drive folder on its own (the sweep for
// leftover replacements at open, and every DOS change), so a folder that is
// absolute, climbs out with "..", or is a link leading elsewhere would let a
// machine.ini point that work at host files that are not the machine's.
#pragma once

#include <filesystem>
#include <string>

namespace platform {

// Throws std::runtime_error with a one-line message when `folder`, the value
// of drive `letter` in [Drives], is not relative or does not stay below the
// machine directory once "." and ".." are folded.  When the folder exists,
// its real path (links resolved) must lie below the machine directory's real
// path too.  An empty value (a drive with no disk) is always accepted; a
// folder that does not exist is left for the caller to report.
void CheckDriveFolder(const std::filesystem::path& machineDirectory, char letter,
                      const std::string& folder);

// Opens a drive's folder for the machine to work from, and checks the folder
// that was really opened (not the path once more), so that nothing swapped in
// after CheckDriveFolder can put the drive outside the machine directory.
// Returns the descriptor; throws std::runtime_error like CheckDriveFolder, and
// with "does not exist" for a folder that is not there.
int OpenDriveFolder(const std::filesystem::path& machineDirectory, char letter,
                    const std::string& folder);

}  // namespace platform
