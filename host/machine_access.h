// The host program's way onto a machine: a session of the platform opened on
// the machine directory, and whole-file reads and safe rewrites of the
// product's files through the platform, so that DOS attributes and paths are
// seen exactly as the library sees them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "host/machine_lock.h"
#include "platform/core/session.h"

namespace host {

// How long the commands of this run wait for a machine that another command
// holds (the --wait and --no-wait options).
void SetMachineWait(const LockWait& wait);
const LockWait& MachineWait();

// A machine open for one command: held from before its first read until the
// command is done with it.  The session closes before the hold ends.
struct OpenedMachine {
    MachineLock lock;
    std::unique_ptr<platform::Session> session;
};

// Holds a machine directory for the command (see MachineLock, waiting as
// MachineWait() says) and opens a session on it.  A directory is a machine
// when its machine.ini (if it has one) can be read and its Windows directory
// exists on its drive.  A missing, unreadable or foreign directory, or one
// still busy, is a CommandError with exit code 2 and one line that names the
// directory.
OpenedMachine OpenMachine(const std::string& machineDirectory, Access access);
// Opens a session on a machine directory that the caller holds already.
std::unique_ptr<platform::Session> OpenHeldMachine(const std::string& machineDirectory,
                                                   Access access, const MachineLock& held);

// The product's program directory as the library resolves it (orvward.ini
// "path", or the Windows directory with \ORVANE\WARD).  Needs a session.
std::string ProgramDirectory();
// A file of the program directory ("ORVWARD.CFG").
std::string ProgramFile(const std::string& name);

// DOS attributes of a path, or nothing when it does not exist.
std::optional<unsigned> FileAttributes(const std::string& dosPath);

// The content of a file from its start, at most `limit` bytes of it, or
// nothing when it does not exist.  Other errors are a CommandError (exit 1).
// Each caller gives the limit that the product itself reads the file with, so
// the host program never reads more of a machine's file than Windows would.
constexpr std::uint64_t kListFileLimit = 0xFFFF;   // the protection list, parsed whole below 64 KB
constexpr std::uint64_t kGroupFileLimit = 0xFFFF;  // a .GRP file: 16-bit offsets throughout
std::optional<std::string> ReadFileBytes(const std::string& dosPath, std::uint64_t limit);

// Replaces a file's content atomically and keeps its DOS attributes: a
// read-only attribute is lifted just for the replacement and put back after,
// also when the replacement fails.  A new file gets the archive attribute, as
// DOS gives every file it writes.  Failure is a CommandError (exit 1) and
// leaves the old content in place.
// With `keepTailFrom`, the old file's bytes from that offset on follow the new
// content as they are on disk (for what lies past the part the product reads).
void ReplaceFileBytes(const std::string& dosPath, const std::string& content,
                      std::uint64_t keepTailFrom = ~std::uint64_t{0});

}  // namespace host
