// The machine as the platform runs it: a machine directory on the host seen
// through DOS's eyes.  Machine::open makes one of these.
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
#include "platform/machine/machine.h"
#include "platform/machine/machine_ini.h"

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
                          std::uint64_t keepTailFrom = kNoTail) override;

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
    void setDriveNotReady(char drive, bool notReady) override;
    bool usesAttributeStore() const override { return attributes_.usesFile(); }

    // The prefix of the temporary files of replaceFile: not an 8.3 name, so DOS
    // never sees them; one left by a power cut is removed when the machine opens.
    static constexpr const char* kReplaceTempPrefix = ".deskward-new-";

  private:
    struct Drive {
        std::filesystem::path folder;
        bool noDisk = false;    // an empty folder in machine.ini
        bool notReady = false;  // made not ready by a test
    };
    // A DOS path resolved onto the host.
    struct Resolved {
        DosPath dos;
        std::filesystem::path host;
        std::filesystem::path hostParent;
        bool exists = false;
        bool isDirectory = false;
        struct stat st {};  // zero when resolved with Status::KindOnly from a listing
        // The directory's listing, checked just now, for a wild-card last
        // component; good until the machine's next change.
        const DirectoryCache::Listing* listing = nullptr;
        // The last component is no name of the directory's listing, checked just now.
        bool unlisted = false;
    };
    struct OpenHandle {
        int fd = -1;
        std::filesystem::path host;
        std::string dosPath;
        bool canRead = false;
        bool canWrite = false;
        bool append = false;
        bool archiveSet = false;  // the archive bit is known to be set already
    };

    // How much of the target's host status a caller needs: all of it (its
    // stat in out.st), or only whether it exists and is a directory, which a
    // trusted directory listing can tell without asking the host again.
    enum class Status { Full, KindOnly };
    unsigned resolve(const std::string& text, bool allowWildcards, bool mustExist, Resolved& out,
                     Status status = Status::Full);
    unsigned attributesOf(const Resolved& entry);
    unsigned attributesOf(const std::string& host, bool isDirectory);
    void markArchive(OpenHandle& open);
    OpenHandle* findHandle(int handle);
    void removeLeftoverTemporaries();

    std::filesystem::path directory_;
    MachineConfig config_;
    DosPath current_;
    std::map<char, Drive> drives_;
    ChangeGate gate_;
    AttributeStore attributes_;
    DirectoryCache directories_;
    // Directories already walked to ("C:\SHARED\DATA" -> its host path).  A
    // path below one is resolved from there: the walk down to it is not
    // repeated, and only the listing of the last directory is checked.  A
    // walked directory that is gone from its host path is walked to afresh.
    // (Not seen this way: a second host name for an upper directory, made
    // from outside while the session runs, that DOS would take instead.)
    std::unordered_map<std::string, std::filesystem::path> walked_;
    std::map<int, OpenHandle> handles_;
    std::uint64_t tempSerial_ = 0;
};

// A host errno as the DOS error that DOS would report for it.
unsigned DosErrorFromErrno(int error);

}  // namespace platform
