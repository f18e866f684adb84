// Bait files outside the machines, and records of host trees.
#include "tests/support/bait_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "tests/support/machine_fixture.h"

namespace testsupport {

namespace {

// Seconds and nanoseconds become one number, so 2 s and 5 ns give 2000000005. The cast comes
// before the multiplication so that it is done in 64 bits.
std::int64_t Ns(const timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The l-variants of the calls look at the path itself and never at a link's target. A failed
// listing returns -1, so the loop does not run and the map stays empty.
std::map<std::string, std::string> AttributesOf(const std::filesystem::path& path) {
    std::map<std::string, std::string> values;
    std::vector<char> names(65536);
    ssize_t length = ::llistxattr(path.c_str(), names.data(), names.size());
    for (ssize_t at = 0; at < length;) {
        const std::string name(names.data() + at);
        // The names lie end to end, each closed by a NUL: after "user.bait" (9 characters) the
        // next one starts 10 bytes on.
        at += static_cast<ssize_t>(name.size()) + 1;
        std::vector<char> value(65536);
        ssize_t n = ::lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
        // A value that cannot be read keeps its name in the map, so the attribute still counts in
        // a comparison.
        values[name] =
            n < 0 ? "<unreadable>" : std::string(value.data(), static_cast<std::size_t>(n));
    }
    return values;
}

EntryRecord RecordEntry(const std::filesystem::path& path) {
    EntryRecord record;
    struct stat st {};
    // lstat, so that a planted link is recorded as a link and not as what it leads to.
    if (::lstat(path.c_str(), &st) != 0) {
        record.kind = "gone";
        return record;
    }
    record.kind = S_ISREG(st.st_mode)   ? "file"
                  : S_ISDIR(st.st_mode) ? "directory"
                  : S_ISLNK(st.st_mode) ? "link"
                                        : "other";
    record.mode = st.st_mode;
    record.links = st.st_nlink;
    record.size = static_cast<std::uint64_t>(st.st_size);
    record.modifiedNs = Ns(st.st_mtim);
    // The change time moves even when content, mode and modification time are put back, so an
    // undone change still shows.
    record.changedNs = Ns(st.st_ctim);
    // A directory's access time moves when the record itself lists it, a
    // link's when it reads where the link leads.
    record.accessedNs = S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode) ? 0 : Ns(st.st_atim);
    if (S_ISREG(st.st_mode)) {
        // Bait files are small; a large one is recorded by its first megabyte.
        int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOATIME | O_CLOEXEC);
        if (fd >= 0) {
            char buffer[65536];
            ssize_t n = 0;
            // The limit is tested before each read: full reads of 65536 bytes stop after 16, at
            // 1048576 bytes. Growth beyond that still shows in the size.
            while (record.content.size() < (1u << 20) &&
                   (n = ::read(fd, buffer, sizeof(buffer))) > 0) {
                record.content.append(buffer, static_cast<std::size_t>(n));
            }
            ::close(fd);
        }
    } else if (S_ISLNK(st.st_mode)) {
        record.content = std::filesystem::read_symlink(path).string();
    }
    if (!S_ISLNK(st.st_mode)) record.attributes = AttributesOf(path);
    return record;
}

std::string Describe(const EntryRecord& r) {
    std::ostringstream out;
    out << r.kind << " mode " << std::oct << r.mode << std::dec << " links " << r.links << " size "
        << r.size << " mtime " << r.modifiedNs << " ctime " << r.changedNs << " atime "
        << r.accessedNs << " xattrs " << r.attributes.size() << " content " << r.content.size()
        << " bytes";
    for (const auto& [name, value] : r.attributes) out << " " << name << "=" << value;
    return out.str();
}

}  // namespace

// Keys are paths relative to the root, and the root itself has the empty key. Links to directories
// are recorded but not entered. A root that does not exist gives a single "gone" entry.
TreeRecord RecordTree(const std::filesystem::path& root) {
    TreeRecord tree;
    tree[""] = RecordEntry(root);
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        tree[it->path().lexically_relative(root).string()] = RecordEntry(it->path());
    }
    return tree;
}

// Equal trees give an empty string, which is what the tests expect; otherwise there is an entry
// for each name that differs.
std::string Differences(const TreeRecord& before, const TreeRecord& after) {
    std::string lines;
    for (const auto& [name, record] : before) {
        auto it = after.find(name);
        if (it == after.end()) {
            lines += "gone: '" + name + "'\n";
        } else if (!(it->second == record)) {
            lines += "changed: '" + name + "'\n  before: " + Describe(record) +
                     "\n  after:  " + Describe(it->second) + "\n";
        }
    }
    // Names in both trees were compared above, so only those missing from the first are left.
    for (const auto& [name, record] : after) {
        if (before.count(name) == 0) lines += "new: '" + name + "' " + Describe(record) + "\n";
    }
    return lines;
}

Bait::Bait() {
    std::string templ = (std::filesystem::temp_directory_path() / "deskward-bait-XXXXXX").string();
    // mkdtemp writes the name it chose over the X's in templ, so templ must be read only after the
    // call.
    if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = templ;
}

Bait::~Bait() {
    std::error_code ec;
    // The error code form does not throw on a failed removal, which a destructor must not do.
    std::filesystem::remove_all(root_, ec);
}

std::filesystem::path Bait::file(const std::string& name, std::string_view content, mode_t mode,
                                 unsigned dosAttributes) {
    // The name may hold folders, as in "dos/DEBUG.EXE"; they are made first.
    const std::filesystem::path path = root_ / name;
    std::filesystem::create_directories(path.parent_path());
    {
        // The inner block closes the stream, so the content is written out before the mode and
        // attributes are set.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
    }
    ::chmod(path.c_str(), mode);
    // The length 14 is that of the text without its closing NUL. A file system that refuses user
    // attributes ends the test here.
    if (::setxattr(path.c_str(), "user.bait", "someone else's", 14, 0) != 0) {
        throw std::runtime_error("cannot set user.bait on " + path.string());
    }
    if (dosAttributes != 0) WriteDosAttributes(path, dosAttributes);
    return path;
}

std::filesystem::path Bait::directory(const std::string& name) {
    const std::filesystem::path path = root_ / name;
    std::filesystem::create_directories(path);
    return path;
}

// Call this once the bait is planted: a file added later would be reported as new, and a hard link
// made later as a change.
void Bait::record() { recorded_ = RecordTree(root_); }

// When the machine replaces its own name for a shared file, the bait's link count falls from 2 to
// 1 and its change time moves, though nobody touched the bait. For the shared names these two
// fields are therefore taken from the record before comparing.
std::string Bait::changes(const std::set<std::string>& shared) const {
    TreeRecord now = RecordTree(root_);
    for (const std::string& name : shared) {
        auto before = recorded_.find(name);
        auto after = now.find(name);
        // A name missing on either side is left to Differences to report.
        if (before == recorded_.end() || after == now.end()) continue;
        after->second.links = before->second.links;
        after->second.changedNs = before->second.changedNs;
    }
    return Differences(recorded_, now);
}

}  // namespace testsupport
