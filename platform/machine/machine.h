// The model of the disk that Windows runs on: a machine directory on the host,
// seen through DOS's eyes.  Every host file-system change of the platform passes
// through this class, which counts it and can inject a fault into it.
//
// DOS paths: a drive letter picks the drive's folder; each component matches a
// host name case-insensitively; what DOS creates gets an upper-case 8.3 name; a
// host name that is not a valid 8.3 name is invisible.  Paths without a drive
// or without a leading backslash resolve against the current directory.
//
// A drive folder is a DOS disk and nothing else: below it a symbolic link is
// never followed and, like a FIFO, socket or device, does not exist to DOS;
// a file with another host name is never changed in place; every read is
// bounded by its caller's limit; nothing reaches a host file outside the
// machine directory.
//
// DOS attributes live in the extended attribute user.DOSATTRIB ("0x7"), or in a
// store of the machine's own where the host file system refuses extended
// attributes.  The attributes are enforced here, whatever the host user may do.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "windows.h"

namespace platform {

// Settings from machine.ini, with their defaults.
struct MachineSettings {
    std::string windowsDirectory = "C:\\WINDOWS";
    std::string systemDirectory = "C:\\WINDOWS\\SYSTEM";
    std::string currentDirectory = "C:\\";
    int debug = 0;
    int screenWidth = 640;
    int screenHeight = 480;
    int refuseExit = 0;
};

// Counters of host file-system work, for benchmarks and the power-cut harness.
struct FsCounters {
    std::uint64_t opens = 0;
    std::uint64_t reads = 0;
    std::uint64_t bytesRead = 0;
    std::uint64_t writes = 0;
    std::uint64_t bytesWritten = 0;
    std::uint64_t renames = 0;
    std::uint64_t deletes = 0;
    std::uint64_t attributeChanges = 0;
    std::uint64_t creates = 0;         // files and directories created or truncated
    std::uint64_t changes = 0;         // every change of any kind: what fault injection counts
    std::uint64_t iniParses = 0;       // counted by the profile functions
    std::uint64_t directoryScans = 0;  // host directory listings read (path lookups)
    std::uint64_t stats = 0;           // host metadata queries (stat, attributes)
    std::uint64_t directoryOpens = 0;  // host directories opened to resolve a path
    std::uint64_t syncs = 0;           // flushes to the disk itself (fsync, fdatasync)
    // Reads the machine was asked for: each readFile, each readWholeFile and
    // the old tail that a replacement keeps.  What a read fault counts.
    std::uint64_t readCalls = 0;
    // Every call into the host's kernel that the machine made (host_calls.h),
    // and of those the reads of the watch on its directories.
    std::uint64_t hostCalls = 0;
    std::uint64_t watchReads = 0;
};

// A fault to inject at the Nth change (1-based) counted from when it was set.
//   FailOne     change N fails; the ones before and after it go through.
//   FailFromOn  a failing disk: change N and every later change fail, deletes,
//               renames and attribute changes included.
//   DiskFull    the disk is full from change N on: of change N and the later
//               ones, those that need space fail (a new file or directory, a
//               write that makes a file longer, a size change that extends a
//               file, a rename into another directory, and the new copy that
//               replaceFile writes, so a replacement fails and leaves the old
//               file as it was).  Deleting, renaming within a directory,
//               changing attributes, truncating and writing inside a file's
//               length go through.
//   PowerCut    the power goes off before change N: PoweredOff is thrown there
//               and at every later change.
// A failing change makes no change at all and reports `dosError`.
//
// Reads can fail too, apart from the changes: `reads` fails the Nth read
// (1-based, counted in FsCounters::readCalls from when the plan was set) and,
// with `fromOn`, every later one.  A failing read reads nothing and reports
// its `dosError` (0 gives 0x1E, read fault); a replacement whose kept tail
// cannot be read fails and leaves the old file as it was.
struct ReadFault {
    std::uint64_t atRead = 0;  // 0: no read fails
    bool fromOn = false;
    unsigned dosError = 0;
};
struct FaultPlan {
    enum class Kind { None, FailOne, FailFromOn, DiskFull, PowerCut };
    FaultPlan(Kind kind = Kind::None, std::uint64_t atChange = 0, unsigned dosError = 0)
        : kind(kind), atChange(atChange), dosError(dosError) {}
    Kind kind = Kind::None;
    std::uint64_t atChange = 0;
    // The error of a failing change; 0 gives the kind's own: 0x27 (disk full)
    // for DiskFull, 0x1F (general failure) for the others.
    unsigned dosError = 0;
    ReadFault reads;
};

// A file as DOS sees it.
struct DosEntry {
    std::string name;         // 8.3 name in upper case ("WIN.INI")
    unsigned attributes = 0;  // DOS attribute bits, the directory bit included
    std::uint32_t size = 0;
    std::uint16_t dosTime = 0;
    std::uint16_t dosDate = 0;
};

// The stamp by which a cached copy of a file is revalidated.
struct FileStamp {
    bool exists = false;
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::uint64_t inode = 0;
    // The machine's own last change to this file (0: none in this session), so
    // that two changes within one tick of the host's clock still differ.
    std::uint64_t lastChange = 0;
    bool operator==(const FileStamp&) const = default;
};

// Result of a DOS-level operation: error 0 is success.
struct DosStatus {
    unsigned error = 0;
    explicit operator bool() const { return error == 0; }
};

// How a machine is opened: to run Windows on it, or only to look at it.  A
// machine opened to look changes nothing on the host: no leftovers are swept,
// no journal is compacted, and every change is refused as on a write-protected
// disk (error 0x13).
enum class OpenMode { Run, LookOnly };

class Machine {
  public:
    // Opens a machine directory; throws std::runtime_error with a clear message.
    static std::unique_ptr<Machine> open(const std::string& directory,
                                         OpenMode mode = OpenMode::Run);
    virtual ~Machine() = default;

    virtual const MachineSettings& settings() const = 0;
    virtual const std::filesystem::path& directory() const = 0;

    // ---- Paths.
    // The full DOS form of a path ("C:\WINDOWS\WIN.INI"), upper case, resolved
    // against the current directory, "." and ".." folded.  Error 3 when malformed.
    virtual DosStatus fullPath(const std::string& dosPath, std::string& full) const = 0;
    // The host path of an existing entry, or of the entry that would be created.
    // Errors: 2 file not found (last component), 3 path not found, 0x0F invalid
    // drive, 0x15 drive not ready (a critical error: see criticalError()).
    virtual DosStatus hostPath(const std::string& dosPath, std::filesystem::path& host,
                               bool mustExist) = 0;

    // ---- Attributes and directory entries.
    virtual DosStatus getAttributes(const std::string& dosPath, unsigned& attributes) = 0;
    virtual DosStatus setAttributes(const std::string& dosPath, unsigned attributes) = 0;
    // The entries of a directory matching a DOS pattern (8.3 fields, ? and *) whose
    // hidden, system and directory bits are all in the mask; "." and ".." outside the root.
    virtual DosStatus find(const std::string& dosPattern, unsigned mask,
                           std::vector<DosEntry>& entries) = 0;

    // ---- Whole-file helpers for the profile functions.
    virtual FileStamp stamp(const std::string& dosPath) = 0;
    // Reads a file from its start, at most `limit` bytes of it: what Windows or
    // DOS would read, never what the host file claims to hold.  The stamp tells
    // the whole size.
    virtual DosStatus readWholeFile(const std::string& dosPath, std::string& content,
                                    std::uint64_t limit) = 0;
    // Replaces a file's content atomically (a new file in the same directory, then a
    // rename over the old one), keeping its DOS attributes; a read-only file is
    // refused with error 5.  Creates the file when it is missing.  With
    // `keepTailFrom`, the old file's bytes from that offset to its end follow the
    // new content as they are on disk (copied, never held in memory whole).
    // With `written`, the stamp of the file as it was written (taken of the
    // new file itself, so a file put there from outside since is not taken
    // for it); left as it was when the replacement fails.
    static constexpr std::uint64_t kNoTail = ~std::uint64_t{0};
    virtual DosStatus replaceFile(const std::string& dosPath, const std::string& content,
                                  std::uint64_t keepTailFrom = kNoTail,
                                  FileStamp* written = nullptr) = 0;

    // ---- Files opened by handle (the C runtime and _lopen share these).
    // flags: the crt::_O_* bits (access, create, truncate, exclusive, append);
    // createAttributes: the DOS attributes of a newly created file.
    virtual DosStatus openFile(const std::string& dosPath, int flags, unsigned createAttributes,
                               int& handle) = 0;
    virtual DosStatus readFile(int handle, void* buffer, std::uint32_t count,
                               std::uint32_t& done) = 0;
    virtual DosStatus writeFile(int handle, const void* buffer, std::uint32_t count,
                                std::uint32_t& done) = 0;
    virtual DosStatus seekFile(int handle, std::int64_t offset, int origin,
                               std::int64_t& position) = 0;
    virtual DosStatus closeFile(int handle) = 0;
    // Cuts or extends an open file to a size (DOS: a write of 0 bytes at that
    // position); a change like a write.
    virtual DosStatus setFileSize(int handle, std::uint32_t size) = 0;
    // The full DOS path that a handle was opened with ("" for no such handle).
    virtual std::string handlePath(int handle) const = 0;

    // ---- Other changes.
    virtual DosStatus removeFile(const std::string& dosPath) = 0;
    virtual DosStatus renameFile(const std::string& oldPath, const std::string& newPath) = 0;
    virtual DosStatus makeDirectory(const std::string& dosPath) = 0;

    // ---- Counters and faults.
    virtual FsCounters& counters() = 0;
    virtual void setFault(const FaultPlan& plan) = 0;
    // A drive made not ready (no disk in it), as a test would eject a floppy.
    virtual void setDriveNotReady(char drive, bool notReady) = 0;
    // The room of the disk the machine's files came from (a disk image's FAT
    // volume): its free bytes and cluster size.  From then on the machine
    // fills up as that disk would, and a change that does not fit fails
    // with the full disk's error (0x27), whatever room the host has.
    virtual void limitRoom(std::uint64_t freeBytes, std::uint32_t clusterBytes) = 0;
    // Whether DOS attributes are kept in the machine's own store rather than in
    // extended attributes (forced by DESKWARD_ATTRIBUTE_STORE=file or by
    // [Platform] AttributeStore=file in machine.ini).
    virtual bool usesAttributeStore() const = 0;
};

// Called by the machine when a DOS critical error happens: while the error mode
// is 0 it counts as one prompt that would have asked the user.  Either way the
// call that met it fails.
void criticalError();

}  // namespace platform
