// Where DOS attributes live on the host: the extended attribute user.DOSATTRIB
// ("0x" and lower-case hex, as Samba and Wine keep it), or, where the host file
// system refuses extended attributes, a store file of the machine's own.  A
// machine that has a store file keeps using it once extended attributes work
// (moved to another file system, or remounted): they hold none of its
// attributes.
//
// Only the bits DOS lets a program set are kept (read-only, hidden, system,
// archive); the directory bit comes from what the host entry is.  Entries are
// reached through descriptors (see no_follow.h), never by a path, and named in
// the store by their key: the host path relative to the machine directory
// ("C/WINDOWS/WIN.INI").
//
// The store file is a journal: each change appends one line "key<TAB>0x7",
// the last line of a key wins, and 0 drops it.  So a change costs one short
// append however many files the store holds; the journal is compacted when
// the machine opens and it has grown well past its live entries.  The journal
// is only ever a regular file of its own: it is opened without following a
// link, made new exclusively, read up to kStoreLimit bytes, and where its name
// holds anything else (a link, a FIFO, a file with another host name) the
// next change writes a journal of its own in its place.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/machine/durability.h"
#include "platform/machine/machine.h"

namespace platform {

class AttributeStore {
  public:
    // machine: a descriptor of the machine directory (the store lives in it);
    // directory: its host path, for messages.  forceFile: keep attributes in
    // the store file even where xattrs work.  lookOnly: the store is read but
    // never written (no compaction either).
    AttributeStore(int machine, const std::filesystem::path& directory, bool forceFile,
                   FsCounters& counters, bool lookOnly, Durability& durability);

    bool usesFile() const { return useFile_; }

    // The stored bits of an entry of a directory (0 when none are stored).
    unsigned get(int directory, const std::string& name, const std::string& key);
    // The same of an entry or file already open (pathOnly: an O_PATH descriptor).
    unsigned get(int fd, bool pathOnly, const std::string& key);
    // Stores bits for an entry or file already open; returns 0 or the host
    // errno of the failure.
    int set(int fd, bool pathOnly, const std::string& key, unsigned bits);
    // Keeps the store in step with renames and deletions (a no-op for xattrs,
    // which travel with the host entry).
    void moved(const std::string& from, const std::string& to);
    void removed(const std::string& key);

    static constexpr const char* kStoreFileName = ".dosattrib.store";
    // The compaction's temporary files: this prefix and a name no one can predict.
    static constexpr const char* kCompactionPrefix = ".dosattrib.store.new-";
    // The most of the journal that is read: about half a million entries.
    static constexpr std::uint64_t kStoreLimit = 32u << 20;

  private:
    using Changes = std::vector<std::pair<std::string, unsigned>>;
    void switchToFile(const char* why);
    void load();
    int commit(const Changes& changes);
    int append(const std::string& lines);
    int compact(const std::map<std::string, unsigned>& entries);
    static std::string line(const std::string& key, unsigned bits);

    int machine_;
    std::filesystem::path directory_;
    FsCounters& counters_;
    Durability& durability_;
    bool useFile_ = false;
    bool lookOnly_ = false;
    bool rewrite_ = false;  // the journal's name holds something that is no journal of ours
    std::map<std::string, unsigned> entries_;  // key -> bits
};

}  // namespace platform
