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

namespace disk {
class DiskMachine;
}

// How long the commands of this run wait for a machine that another command
// holds (the --wait and --no-wait options).
void SetMachineWait(const LockWait& wait);
const LockWait& MachineWait();

// A machine open for one command: held from before its first read until the
// command is done with it, and a session on it: on a machine directory
// itself, or, for a disk image or block device, on a private working machine
// made of its files.  The session closes before the hold ends.
class OpenedMachine {
  public:
    OpenedMachine(MachineLock lock, std::unique_ptr<disk::DiskMachine> disk,
                  std::unique_ptr<platform::Session> session);
    OpenedMachine(OpenedMachine&&) noexcept;
    OpenedMachine& operator=(OpenedMachine&&) noexcept;
    ~OpenedMachine();

    platform::Session& operator*() const { return *session_; }
    platform::Session* operator->() const { return session_.get(); }

    // Ends the session of a command whose work is done: on a disk, what it
    // changed goes onto the disk as one step.  A command that changes calls
    // it before it reports success; failure is a CommandError (exit 1) and
    // the disk is then as it was.  The hold lasts until this is destroyed.
    void finish();

  private:
    MachineLock lock_;
    std::unique_ptr<disk::DiskMachine> disk_;
    std::unique_ptr<platform::Session> session_;
};

// Holds a machine directory, disk image or block device for the command (see
// MachineLock, waiting as MachineWait() says) and opens a session on it.  A
// directory is a machine when its machine.ini (if it has one) can be read and
// its Windows directory exists on its drive.  A missing, unreadable or foreign
// directory or disk, or one still busy, is a CommandError with exit code 2
// and one line that names it (a disk by its own name, never by the work
// folder).
OpenedMachine OpenMachine(const std::string& machineDirectory, Access access);
// Opens a session on a machine directory that the caller holds already.
std::unique_ptr<platform::Session> OpenHeldMachine(const std::string& machineDirectory,
                                                   Access access, const MachineLock& held);

// The partition that is drive C on a disk, by its number (as fdisk numbers
// them); 0, the default, is the first FAT partition in DOS's order.
void SetDiskPartition(int number);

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
