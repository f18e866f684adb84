// KERNEL's profile functions: private INI files and WIN.INI, read and written
// with the buffer rules of Windows 3.1 over the session's cache of parsed files.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/core/session.h"
#include "platform/kernel/profile/profile_cache.h"
#include "windows.h"

namespace {

using platform::Session;
using platform::profile::EditResult;
using platform::profile::IniDocument;
using platform::profile::ProfileCache;

constexpr const char* kWinIni = "WIN.INI";

// A text into a caller's buffer: cut to size - 1 characters and a NUL.
int CopyText(const std::string& text, LPSTR buffer, int size) {
    std::size_t n = std::min(text.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

// The default of a read: its trailing blanks are not part of it.
int CopyDefault(LPCSTR defaultValue, LPSTR buffer, int size) {
    std::string text = defaultValue == nullptr ? std::string() : std::string(defaultValue);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
    int length = CopyText(text, buffer, size);
    // A caller that asked for a list walks it to a double NUL; give it one
    // whenever there is room.
    if (length + 1 < size) buffer[length + 1] = '\0';
    return length;
}

// A list of names, each ending in a NUL, into a caller's buffer with one more
// NUL after the last.  A list that does not fit is cut so that it still ends
// in two NULs, and the result is then the size minus 2.
int CopyList(const std::string& names, LPSTR buffer, int size) {
    std::size_t room = static_cast<std::size_t>(size);
    if (names.size() + 1 <= room) {
        std::memcpy(buffer, names.data(), names.size());
        buffer[names.size()] = '\0';
        if (names.empty() && room >= 2) buffer[1] = '\0';
        return static_cast<int>(names.size());
    }
    if (room < 2) {
        buffer[0] = '\0';
        return 0;
    }
    std::memcpy(buffer, names.data(), room - 2);
    buffer[room - 2] = '\0';
    buffer[room - 1] = '\0';
    return size - 2;
}

// The cached document of a profile file, or null when it is missing or unreadable.
const IniDocument* Document(LPCSTR fileName) {
    Session& session = Session::current();
    std::string fullPath;
    IniDocument* doc = nullptr;
    if (platform::profile::ResolveProfilePath(session.machine(), fileName, fullPath)) {
        session.state<ProfileCache>().load(session.machine(), fullPath, doc);
    }
    return doc;
}

}  // namespace

int WINAPI GetPrivateProfileString(LPCSTR appName, LPCSTR keyName, LPCSTR defaultValue,
                                   LPSTR returnedString, int size, LPCSTR fileName) {
    if (returnedString == nullptr || size <= 0) return 0;
    const IniDocument* doc = Document(fileName);
    std::string names;
    if (appName == nullptr) {
        // No section named: the names of the sections, as a list.
        if (doc != nullptr) doc->listSections(names);
        return CopyList(names, returnedString, size);
    }
    if (keyName == nullptr) {
        if (doc != nullptr && doc->listKeys(appName, names)) {
            return CopyList(names, returnedString, size);
        }
        return CopyDefault(defaultValue, returnedString, size);
    }
    const std::string* value = doc == nullptr ? nullptr : doc->value(appName, keyName);
    if (value == nullptr) return CopyDefault(defaultValue, returnedString, size);
    return CopyText(*value, returnedString, size);
}

UINT WINAPI GetPrivateProfileInt(LPCSTR appName, LPCSTR keyName, int defaultValue,
                                 LPCSTR fileName) {
    // Windows 3.1 returns a 16-bit value: a negative default comes back as its
    // 16-bit pattern, and a number too big for 16 bits keeps its low 16 bits.
    UINT fallback = static_cast<UINT>(defaultValue);
    if (appName == nullptr || keyName == nullptr) return fallback;
    const IniDocument* doc = Document(fileName);
    std::string_view text;
    if (doc == nullptr || !doc->numberText(appName, keyName, text)) return fallback;
    // The decimal digits right after the '='; none gives 0.  Windows 3.1 reads
    // them from the line as it stands, so a blank after the '=' gives 0 (a bug
    // of that version, mended in Windows 95), and so, likely, does a quote.
    UINT result = 0;
    for (std::size_t i = 0; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        result = static_cast<UINT>(result * 10u + static_cast<unsigned>(text[i] - '0'));
    }
    return result;
}

BOOL WINAPI WritePrivateProfileString(LPCSTR appName, LPCSTR keyName, LPCSTR string,
                                      LPCSTR fileName) {
    Session& session = Session::current();
    platform::Machine& machine = session.machine();
    ProfileCache& cache = session.state<ProfileCache>();
    std::string fullPath;
    if (appName == nullptr && keyName == nullptr && string == nullptr) {
        // The flush.  Every write already went to disk, so flushing only means
        // that the next call reads the file afresh.
        if (fileName == nullptr) {
            cache.flushAll();
        } else if (platform::profile::ResolveProfilePath(machine, fileName, fullPath)) {
            cache.flush(fullPath);
        }
        return TRUE;
    }
    if (appName == nullptr) return FALSE;
    if (!platform::profile::ResolveProfilePath(machine, fileName, fullPath)) return FALSE;

    IniDocument* cached = nullptr;
    if (cache.load(machine, fullPath, cached) == ProfileCache::Load::Unreadable) {
        // Writing what could not be read would lose the rest of the file.
        return FALSE;
    }
    // The edit is made on the document as this session sees it (a refused edit
    // changes nothing, and a failed write makes the cache drop it), as Windows
    // edits its copy in memory; a missing file starts from an empty one.
    IniDocument fresh;
    IniDocument& doc = cached != nullptr ? *cached : fresh;
    EditResult result;
    if (keyName == nullptr) {
        result = doc.deleteSection(appName);
    } else if (string == nullptr) {
        result = doc.deleteKey(appName, keyName);
    } else {
        result = doc.setValue(appName, keyName, string);
    }
    switch (result) {
        case EditResult::Unchanged:
            return TRUE;
        case EditResult::Refused:
            return FALSE;
        case EditResult::Changed:
            break;
    }
    return cache.store(machine, fullPath, doc) ? TRUE : FALSE;
}

int WINAPI GetProfileString(LPCSTR appName, LPCSTR keyName, LPCSTR defaultValue,
                            LPSTR returnedString, int size) {
    return GetPrivateProfileString(appName, keyName, defaultValue, returnedString, size, kWinIni);
}

UINT WINAPI GetProfileInt(LPCSTR appName, LPCSTR keyName, int defaultValue) {
    return GetPrivateProfileInt(appName, keyName, defaultValue, kWinIni);
}

BOOL WINAPI WriteProfileString(LPCSTR appName, LPCSTR keyName, LPCSTR string) {
    return WritePrivateProfileString(appName, keyName, string, kWinIni);
}
