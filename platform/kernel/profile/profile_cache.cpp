// The session's cache of parsed INI files, its trust rules, and its writes
// through the machine.
#include "platform/kernel/profile/profile_cache.h"

#include "crt.h"

namespace platform::profile {

namespace {

// Bytes of a file from an offset, through a handle as DOS reads them.
bool ReadAt(Machine& machine, const std::string& fullPath, std::uint64_t offset, std::size_t count,
            std::string& bytes) {
    bytes.clear();
    int handle = -1;
    if (!machine.openFile(fullPath, crt::_O_RDONLY | crt::_O_BINARY, 0, handle)) return false;
    std::int64_t position = 0;
    bool ok =
        static_cast<bool>(machine.seekFile(handle, static_cast<std::int64_t>(offset), 0, position));
    if (ok) {
        bytes.resize(count);
        std::uint32_t done = 0;
        ok = static_cast<bool>(
            machine.readFile(handle, bytes.data(), static_cast<std::uint32_t>(count), done));
        bytes.resize(ok ? done : 0);
    }
    machine.closeFile(handle);
    return ok;
}

}  // namespace

bool ResolveProfilePath(Machine& machine, const char* fileName, std::string& fullPath) {
    if (fileName == nullptr || *fileName == '\0') return false;
    std::string name(fileName);
    std::string dosPath;
    if (name.find_first_of(":\\/") == std::string::npos) {
        dosPath = machine.settings().windowsDirectory;
        if (dosPath.empty() || dosPath.back() != '\\') dosPath += '\\';
        dosPath += name;
    } else {
        dosPath = name;
    }
    return static_cast<bool>(machine.fullPath(dosPath, fullPath));
}

bool ProfileCache::isWinIni(Machine& machine, const std::string& fullPath) {
    // Named by any route (GetProfileString, or a private function given
    // "win.ini" or its full path), WIN.INI is the one file Windows keeps.
    if (winIni_.empty() && !ResolveProfilePath(machine, "WIN.INI", winIni_)) winIni_.clear();
    return !winIni_.empty() && fullPath == winIni_;
}

bool ProfileCache::trusted(Machine& machine, const std::string& fullPath, const Cached& cached) {
    return !cached.flushed && (isWinIni(machine, fullPath) || fullPath == trustedPrivate_);
}

void ProfileCache::use(Machine& machine, const std::string& fullPath) {
    if (!isWinIni(machine, fullPath)) trustedPrivate_ = fullPath;
}

ProfileCache::Load ProfileCache::load(Machine& machine, const std::string& fullPath,
                                      IniDocument*& doc) {
    doc = nullptr;
    auto it = files_.find(fullPath);
    if (it != files_.end() && trusted(machine, fullPath, it->second)) {
        if (!it->second.exists) return Load::Missing;
        doc = &it->second.doc;
        return Load::Found;
    }
    use(machine, fullPath);
    FileStamp stamp = machine.stamp(fullPath);
    if (!stamp.exists) {
        Cached& missing = files_[fullPath];
        missing = Cached{};
        return Load::Missing;
    }
    if (it != files_.end() && it->second.exists && !it->second.flushed &&
        it->second.stamp == stamp) {
        doc = &it->second.doc;
        return Load::Found;
    }
    // Never more than Windows reads: the limit, and one byte that tells
    // whether the file goes on.
    std::string content;
    if (!machine.readWholeFile(fullPath, content, kReadLimit + 1)) {
        files_.erase(fullPath);
        return Load::Unreadable;
    }
    // A file that changed while it was read gets a stamp that cannot match, so
    // the next look at it reads it again.
    FileStamp after = machine.stamp(fullPath);
    Cached& cached = files_[fullPath];
    if (!cached.exists || !cached.doc.sameText(content)) {
        ++machine.counters().iniParses;
        cached.doc = IniDocument::parse(content);
    }
    cached.exists = true;
    cached.flushed = false;
    cached.stamp = (after == stamp) ? stamp : FileStamp{};
    doc = &cached.doc;
    return Load::Found;
}

void ProfileCache::flush(const std::string& fullPath) {
    auto it = files_.find(fullPath);
    if (it != files_.end()) it->second.flushed = true;
}

void ProfileCache::flushAll() {
    for (auto& [path, cached] : files_) cached.flushed = true;
}

bool ProfileCache::store(Machine& machine, const std::string& fullPath, IniDocument& doc) {
    const std::string& text = doc.serialise();
    const std::uint64_t keepTail = doc.continues() ? doc.tailFrom() : Machine::kNoTail;
    // WIN.INI is never compared with the disk (a flush reads it whole); a
    // private file is, once it is no longer the trusted one: its stamp is
    // that of the file just written.
    const bool winIni = isWinIni(machine, fullPath);
    FileStamp stamp;
    if (!machine.replaceFile(fullPath, text, keepTail, winIni ? nullptr : &stamp)) {
        // The replace is atomic, so the file is as it was; the edited copy no
        // longer matches it.
        files_.erase(fullPath);
        return false;
    }
    // What was written is the new document; only bytes that a shorter text
    // brings inside the limit are read, from the new file.
    bool readMore = false;
    const bool settled = doc.settle(
        [&](std::uint64_t offset, std::size_t count, std::string& bytes) {
            return ReadAt(machine, fullPath, offset, count, bytes);
        },
        readMore);
    if (readMore) ++machine.counters().iniParses;
    use(machine, fullPath);
    if (!settled) {
        files_.erase(fullPath);
        return true;
    }
    auto it = files_.find(fullPath);
    if (it != files_.end() && &it->second.doc == &doc) {
        it->second.exists = true;
        it->second.flushed = false;
        it->second.stamp = stamp;
    } else {
        Cached& cached = files_[fullPath];
        cached.exists = true;
        cached.flushed = false;
        cached.stamp = stamp;
        cached.doc = std::move(doc);
    }
    return true;
}

}  // namespace platform::profile
