// The host program's way onto a machine: a session of the platform opened on
// the machine directory, and whole-file reads and safe rewrites of the
// product's files through the platform, so that DOS attributes and paths are
// seen exactly as the library sees them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/session.h"

namespace host {

// Opens a session on a machine directory.  A missing or unreadable machine is a
// CommandError with exit code 2 and a message that names the directory.
std::unique_ptr<platform::Session> OpenMachine(const std::string& machineDirectory);

// The product's program directory as the library resolves it (orvward.ini
// "path", or the Windows directory with \ORVANE\WARD).  Needs a session.
std::string ProgramDirectory();
// A file of the program directory ("ORVWARD.CFG").
std::string ProgramFile(const std::string& name);

// DOS attributes of a path, or nothing when it does not exist.
std::optional<unsigned> FileAttributes(const std::string& dosPath);

// The whole content of a file, or nothing when it does not exist.  Other
// errors are a CommandError (exit 1).
// At most `limit` bytes from the file's start: the host program reads no more of
// a machine's file than the product itself would.
constexpr std::uint64_t kReadLimit = 1u << 20;
std::optional<std::string> ReadFileBytes(const std::string& dosPath,
                                         std::uint64_t limit = kReadLimit);

// Replaces a file's content atomically and keeps its DOS attributes: a
// read-only attribute is lifted just for the replacement and put back after,
// also when the replacement fails.  A new file gets the archive attribute, as
// DOS gives every file it writes.  Failure is a CommandError (exit 1) and
// leaves the old content in place.
void ReplaceFileBytes(const std::string& dosPath, const std::string& content);

}  // namespace host
