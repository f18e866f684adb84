// The session's cache of parsed INI files and its writes through the machine.
#include "platform/kernel/profile/profile_cache.h"

#include <limits>

namespace platform::profile {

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

ProfileCache::Load ProfileCache::load(Machine& machine, const std::string& fullPath,
                                      IniDocument*& doc) {
    doc = nullptr;
    FileStamp stamp = machine.stamp(fullPath);
    if (!stamp.exists) {
        files_.erase(fullPath);
        return Load::Missing;
    }
    auto it = files_.find(fullPath);
    if (it != files_.end() && !it->second.reread && it->second.stamp == stamp) {
        doc = &it->second.doc;
        return Load::Found;
    }
    std::string content;
    if (!machine.readWholeFile(fullPath, content, std::numeric_limits<std::uint64_t>::max())) {
        files_.erase(fullPath);
        return Load::Unreadable;
    }
    // A file that changed while it was read gets a stamp that cannot match, so
    // the next call reads it again.
    FileStamp after = machine.stamp(fullPath);
    if (it != files_.end() && it->second.text == content) {
        // Flushed or rewritten, and the same text as before: the parse still holds.
        it->second.reread = false;
        it->second.stamp = (after == stamp) ? stamp : FileStamp{};
        doc = &it->second.doc;
        return Load::Found;
    }
    ++machine.counters().iniParses;
    Cached& cached = files_[fullPath];
    cached.doc = IniDocument::parse(content);
    cached.text = std::move(content);
    cached.reread = false;
    cached.stamp = (after == stamp) ? stamp : FileStamp{};
    doc = &cached.doc;
    return Load::Found;
}

void ProfileCache::forget(const std::string& fullPath) {
    auto it = files_.find(fullPath);
    if (it != files_.end()) it->second.reread = true;
}

void ProfileCache::forgetAll() {
    for (auto& [path, cached] : files_) cached.reread = true;
}

bool ProfileCache::store(Machine& machine, const std::string& fullPath, IniDocument& doc) {
    std::string text = doc.serialise();
    if (!machine.replaceFile(fullPath, text)) {
        // The replace is atomic, so the file is as it was; the edited copy no
        // longer matches it.
        files_.erase(fullPath);
        return false;
    }
    if (!doc.parsedWhole()) {
        // Part of the file lies past what Windows reads: what it reads now is
        // found by reading the new text the way a fresh start would.
        ++machine.counters().iniParses;
        doc = IniDocument::parse(text);
    }
    FileStamp stamp = machine.stamp(fullPath);
    auto it = files_.find(fullPath);
    if (it != files_.end() && &it->second.doc == &doc) {
        it->second.stamp = stamp;
        it->second.text = std::move(text);
        it->second.reread = false;
    } else {
        files_[fullPath] = Cached{stamp, std::move(doc), std::move(text), false};
    }
    return true;
}

}  // namespace platform::profile
