// Bait: host files outside any machine directory that an attempt on a
// machine aims at, and a record of everything the host keeps of them, so that
// a test can show that nothing the machine did reached them.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace testsupport {

// What the host keeps of one entry: its kind, permissions, link count, size,
// the three timestamps, its content (files) or names (directories) and every
// extended attribute.
struct EntryRecord {
    std::string kind;  // "file", "directory", "link", "other"
    mode_t mode = 0;
    std::uint64_t links = 0;
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0, changedNs = 0, accessedNs = 0;
    std::string content;  // a file's bytes, a link's target
    std::map<std::string, std::string> attributes;
    bool operator==(const EntryRecord&) const = default;
};
using TreeRecord = std::map<std::string, EntryRecord>;  // relative path -> record

// A record of a tree: every entry below `root` (and root itself as ""),
// links recorded as links, never followed.
TreeRecord RecordTree(const std::filesystem::path& root);
// The differences between two records, one line each ("" when there are none).
std::string Differences(const TreeRecord& before, const TreeRecord& after);

class Bait {
  public:
    // A fresh folder beside the machines of the tests (on the same file
    // system, so that a hard link can reach it), outside all of them.
    Bait();
    ~Bait();
    Bait(const Bait&) = delete;
    Bait& operator=(const Bait&) = delete;

    const std::filesystem::path& root() const { return root_; }
    // A bait file with its content and mode, and an extended attribute of its
    // own (user.bait) beside whatever DOS attribute it is given (0: none).
    std::filesystem::path file(const std::string& name, std::string_view content,
                               mode_t mode = 0600, unsigned dosAttributes = 0);
    std::filesystem::path directory(const std::string& name);

    // Records the bait as it stands, and what has changed since then.  A bait
    // file named in `shared` has a host name inside a machine too (a hard
    // link): when the machine's name stops being one of its names, its link
    // count and change time move, and only those are not compared.
    void record();
    std::string changes(const std::set<std::string>& shared = {}) const;

  private:
    std::filesystem::path root_;
    TreeRecord recorded_;
};

}  // namespace testsupport
