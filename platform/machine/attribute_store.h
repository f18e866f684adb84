// Where DOS attributes live on the host: the extended attribute user.DOSATTRIB
// ("0x" and lower-case hex, as Samba and Wine keep it), or, where the host file
// system refuses extended attributes, a store file of the machine's own.
//
// Only the bits DOS lets a program set are kept (read-only, hidden, system,
// archive); the directory bit comes from what the host entry is.
//
// The store file is a journal: each change appends one line "path<TAB>0x7",
// the last line of a path wins, and 0 drops it.  So a change costs one short
// append however many files the store holds; the journal is compacted when
// the machine opens and it has grown well past its live entries.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "platform/machine/machine.h"

namespace platform {

class AttributeStore {
  public:
    // forceFile: keep attributes in the store file even where xattrs work.
    // lookOnly: the store is read but never written (no compaction either).
    AttributeStore(const std::filesystem::path& machineDirectory, bool forceFile,
                   FsCounters& counters, bool lookOnly = false);

    bool usesFile() const { return useFile_; }

    // The stored bits of a host entry (0 when none are stored), by its host
    // path as a plain string: a search reads them for every entry it finds.
    unsigned get(const std::string& host);
    // Stores bits; returns 0 or the host errno of the failure.
    int set(const std::filesystem::path& host, unsigned bits);
    // Keeps the store in step with renames and deletions (a no-op for xattrs,
    // which travel with the host entry).
    void moved(const std::filesystem::path& from, const std::filesystem::path& to);
    void removed(const std::filesystem::path& host);

    static constexpr const char* kStoreFileName = ".dosattrib.store";

  private:
    void switchToFile(const char* why);
    void load();
    int append(const std::string& lines);
    int compact();
    static std::string line(const std::string& key, unsigned bits);
    std::string key(const std::filesystem::path& host) const;

    std::filesystem::path machineDirectory_;
    FsCounters& counters_;
    bool useFile_ = false;
    bool lookOnly_ = false;
    std::map<std::string, unsigned> entries_;  // relative host path -> bits
};

}  // namespace platform
