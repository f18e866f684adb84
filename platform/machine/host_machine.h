// The machine as the platform runs it: a machine directory on the host seen
// through DOS's eyes.  Machine::open makes one of these.
//
// A drive folder is a DOS disk and nothing else.  Every host call starts from
// a descriptor of the drive's folder, taken when the machine opens, and goes
// down from it one directory descriptor at a time (no_follow.h): a symbolic
// link is never followed, and to DOS it does not exist; nor do FIFOs, sockets
// and devices, which are never opened for I/O.  A regular file with another
// host name is never changed in place (see giveOwnFile).  Its parts, one file
// each: path_resolution.cpp, attributes.cpp, directory_search.cpp,
// whole_files.cpp, file_handles.cpp, entry_changes.cpp, leftover_sweep.cpp.
#pragma once

#include <sys/stat.h>

#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include "platform/machine/attribute_store.h"
#include "platform/machine/change_gate.h"
#include "platform/machine/directory_cache.h"
#include "platform/machine/dos_path.h"
#include "platform/machine/durability.h"
#include "platform/machine/host_calls.h"
#include "platform/machine/machine.h"
#include "platform/machine/machine_ini.h"
#include "platform/machine/no_follow.h"

namespace platform {

class HostMachine final : public Machine {
  public:
    HostMachine(const std::filesystem::path& directory, const MachineConfig& config,
                OpenMode mode = OpenMode::Run);
    ~HostMachine() override;

    const MachineSettings& settings() const override { return config_.settings; }
    const std::filesystem::path& directory() const override { return directory_; }

    DosStatus fullPath(const std::string& dosPath, std::string& full) const override;
    DosStatus hostPath(const std::string& dosPath, std::filesystem::path& host,
                       bool mustExist) override;

    DosStatus getAttributes(const std::string& dosPath, unsigned& attributes) override;
    DosStatus setAttributes(const std::string& dosPath, unsigned attributes) override;
    DosStatus find(const std::string& dosPattern, unsigned mask,
                   std::vector<DosEntry>& entries) override;

    FileStamp stamp(const std::string& dosPath) override;
    DosStatus readWholeFile(const std::string& dosPath, std::string& content,
                            std::uint64_t limit) override;
    DosStatus replaceFile(const std::string& dosPath, const std::string& content,
                          std::uint64_t keepTailFrom = kNoTail,
                          FileStamp* written = nullptr) override;

    DosStatus openFile(const std::string& dosPath, int flags, unsigned createAttributes,
                       int& handle) override;
    DosStatus readFile(int handle, void* buffer, std::uint32_t count, std::uint32_t& done) override;
    DosStatus writeFile(int handle, const void* buffer, std::uint32_t count,
                        std::uint32_t& done) override;
    DosStatus seekFile(int handle, std::int64_t offset, int origin,
                       std::int64_t& position) override;
    DosStatus closeFile(int handle) override;
    DosStatus setFileSize(int handle, std::uint32_t size) override;
    std::string handlePath(int handle) const override;

    DosStatus removeFile(const std::string& dosPath) override;
    DosStatus renameFile(const std::string& oldPath, const std::string& newPath) override;
    DosStatus makeDirectory(const std::string& dosPath) override;

    FsCounters& counters() override { return gate_.counters(); }
    void setFault(const FaultPlan& plan) override { gate_.setFault(plan); }
    void limitRoom(std::uint64_t freeBytes, std::uint32_t clusterBytes) override {
        gate_.limitRoom(freeBytes, clusterBytes);
    }
    void setDriveNotReady(char drive, bool notReady) override;
    bool usesAttributeStore() const override { return attributes_.usesFile(); }

    // The prefix of the machine's temporary files (a replacement being
    // written, a file being given a name of its own): not an 8.3 name, so DOS
    // never sees them.  Each is this prefix, 16 random hexadecimal digits, a
    // dash and the name of the file it stands in for; one left by a power cut
    // is removed when the machine opens.
    static constexpr const char* kReplaceTempPrefix = ".deskward-new-";

  private:
    struct Drive {
        std::filesystem::path folder;  // its host path, for messages
        std::string key;               // its folder relative to the machine directory ("C")
        Fd root;                       // the folder itself, opened when the machine opened
        bool noDisk = false;           // an empty folder in machine.ini
        bool notReady = false;         // made not ready by a test
    };
    // A DOS path resolved onto the host: the directory of its last component,
    // opened without following a link, and that component's host entry.
    struct Resolved {
        DosPath dos;
        const Drive* drive = nullptr;
        int dir = -1;          // the directory's descriptor...
        Fd heldDir;            // ...held here unless it is the drive's root
        std::string dirKey;    // the directory's key ("C/WINDOWS")
        std::string relative;  // its host path below the drive's folder ("WINDOWS")
        std::string name;      // the entry's host name, or the name DOS would give it
        std::string key;       // the entry's key ("C/WINDOWS/WIN.INI"; the root: its drive's)
        bool exists = false;
        bool isDirectory = false;
        struct stat st {};  // zero when resolved with Status::KindOnly from a listing
        // The directory's listing, checked just now, for a wild-card last
        // component; good until the machine's next change.
        DirectoryCache::Listing* listing = nullptr;
        // What the watched directory keeps of the entry (its status and
        // attributes, where known); good until the machine's next change.
        DirectoryCache::Name* kept = nullptr;
        // The last component is no name of the directory's listing, checked just now.
        bool unlisted = false;
    };
    struct OpenHandle {
        Fd fd;
        std::string key;
        std::string dosPath;
        bool canRead = false;
        bool canWrite = false;
        bool append = false;
        bool archiveSet = false;  // the archive bit is known to be set already
    };

    // The start of each DOS call: the host calls it makes are counted, and
    // the watch on the machine's directories is read first, so that what the
    // host user changed before the call is seen by it.
    class Call {
      public:
        explicit Call(HostMachine& machine);

      private:
        HostCallScope scope_;
    };

    // How much of the target's host status a caller needs: all of it (its
    // stat in out.st), or only whether it exists and is a directory, which a
    // trusted directory listing can tell without asking the host again.
    enum class Status { Full, KindOnly };
    unsigned resolve(const std::string& text, bool allowWildcards, bool mustExist, Resolved& out,
                     Status status = Status::Full);
    unsigned walk(const Drive& drive, const std::vector<std::string>& parts, Resolved& out,
                  std::string& relative);
    // The directory of the last component through watched directories kept
    // open.  False when watching stopped on the way; else error is the DOS
    // error of a path that does not lead to a directory, or 0.
    bool walkWatched(const Drive& drive, const std::vector<std::string>& parts, Resolved& out,
                     unsigned& error);

    unsigned attributesOf(const Resolved& entry);
    // The DOS attributes of an entry of a directory, from what the watched
    // directory keeps of it (`kept`, or nullptr) or asked of the host, and
    // then kept there while its status is kept.
    unsigned attributesOf(int dir, const std::string& dirKey, const std::string& name,
                          bool isDirectory, DirectoryCache::Name* kept);
    void markArchive(OpenHandle& open);
    // Whether nothing changed an entry whose status a watched directory keeps
    // since it was kept, where the watch alone cannot tell.
    bool unchangedSinceKept(const Resolved& entry);
    // Gives a regular file that has another host name a file of its own under
    // this name (see attributes.cpp), with these DOS attributes; `own` is the
    // new file, open for reading and writing.  Returns 0 or the errno.
    int giveOwnFile(const Resolved& entry, const struct stat& st, unsigned attributes,
                    bool withContent, Fd& own);
    // Removes what holds a name without being there to DOS (a link, FIFO,
    // socket or device), so that DOS can put a file or directory there.
    // Returns 0, or EEXIST when the name holds a file or directory after all.
    int clearInvisible(int dir, const std::string& name);
    OpenHandle* findHandle(int handle);
    void removeLeftoverTemporaries();

    std::filesystem::path directory_;
    MachineConfig config_;
    Fd machineDir_;
    DosPath current_;
    std::map<char, Drive> drives_;
    ChangeGate gate_;
    Durability durability_;
    AttributeStore attributes_;
    DirectoryCache directories_;
    // Directories already walked to ("C:\SHARED\DATA" -> their host path below
    // the drive's folder, "shared/Data").  Watched, the directory is kept
    // open, and the map is emptied whenever the watch reports a directory or
    // a name of DOS's come or gone.  Otherwise a path below one is opened from
    // the drive's folder in one step that follows no link: the walk down to
    // it, with a listing of every directory above it, is not repeated; a
    // walked directory that is gone from its host path is walked to afresh.
    // (Not seen that way: a second host name for an upper directory, made from
    // outside while the session runs, that DOS would take instead.)
    std::unordered_map<std::string, std::string> walked_;
    std::map<int, OpenHandle> handles_;
    // The host's file-mode mask, as it was when the machine opened: a
    // replacement made with the old file's mode needs no change of mode
    // after it unless the mask takes bits away.
    static constexpr mode_t kUnknownUmask = ~mode_t{0};
    mode_t umask_ = kUnknownUmask;
};

// A host errno as the DOS error that DOS would report for it.
unsigned DosErrorFromErrno(int error);

}  // namespace platform
