// Copies of machine directories, DOS attributes included.
#include "bench/support/machine_copy.h"

#include <stdlib.h>
#include <sys/xattr.h>

#include <cctype>
#include <stdexcept>
#include <system_error>

namespace bench {

namespace fs = std::filesystem;

namespace {

// Must equal the name used in floor.cpp, which reads the attributes of the machines copied here.
constexpr const char* kAttributeName = "user.DOSATTRIB";

// Moves the value as raw bytes without parsing it. If the source has none, the target is left as
// it is.
void CopyAttribute(const fs::path& from, const fs::path& to) {
    char value[64];
    ssize_t length = getxattr(from.c_str(), kAttributeName, value, sizeof value);
    if (length <= 0) return;
    if (setxattr(to.c_str(), kAttributeName, value, static_cast<size_t>(length), 0) != 0) {
        throw std::runtime_error("cannot set the DOS attributes of " + to.string());
    }
}

bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
    // Equal lengths let one index serve both strings in the loop below.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Calls itself for each subdirectory, and each call also copies the attribute of its own
// directory. Existing files are overwritten, while files found only in the target stay. The target
// must not lie inside the source, or the walk could meet its own copies.
void CopyMachine(const fs::path& from, const fs::path& to) {
    fs::create_directories(to);
    CopyAttribute(from, to);
    for (const fs::directory_entry& entry : fs::directory_iterator(from)) {
        fs::path target = to / entry.path().filename();
        if (entry.is_directory()) {
            CopyMachine(entry.path(), target);
        } else {
            fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing);
            CopyAttribute(entry.path(), target);
        }
    }
}

ScratchDir::ScratchDir(const std::string& prefix) {
    std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    // mkdtemp replaces the six X characters in place, so it needs the string's own writable
    // buffer, and `pattern` holds the real name afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary directory in " +
                                 fs::temp_directory_path().string());
    }
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    fs::remove_all(path_, ignored);
}

// Resolves one component at a time and returns the path in the host's spelling, or an empty path
// as soon as a component has no match. An empty `relative` gives `root` itself.
fs::path FindHostPath(const fs::path& root, const std::string& relative) {
    fs::path current = root;
    for (const fs::path& component : fs::path(relative)) {
        std::string wanted = component.string();
        // Skips the parts that a leading or trailing slash produces, so "/C/" is looked up like
        // "C".
        if (wanted.empty() || wanted == "/") continue;
        fs::path found;
        std::error_code ec;
        // With the error code, a directory that is missing or can't be opened yields no entries,
        // and the result is "not found" instead of an exception.
        for (const fs::directory_entry& entry : fs::directory_iterator(current, ec)) {
            if (SameNameIgnoringCase(entry.path().filename().string(), wanted)) {
                found = entry.path();
                break;
            }
        }
        if (found.empty()) return {};
        current = found;
    }
    return current;
}

}  // namespace bench
