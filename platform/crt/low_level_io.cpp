// The low-level file functions over the machine's handles, which _lopen and
// the other KERNEL file functions share.  Without _O_BINARY a handle is in
// text mode, as the runtime's default _fmode makes it: CR LF reads as LF, a
// Ctrl-Z ends the file, and LF is written as CR LF.
#include <string>

#include "dos.h"
#include "platform/core/session.h"
#include "platform/crt/crt_state.h"
#include "platform/machine/machine.h"

namespace crt {

namespace {

constexpr char kCtrlZ = 0x1A;
platform::Machine& M() { return platform::Session::current().machine(); }

bool IsText(int handle) {
    auto& handles = State().handles;
    auto it = handles.find(handle);
    return it != handles.end() && it->second.text;
}

}  // namespace

int _open(const char* path, int oflag, int pmode) {
    if (path == nullptr) return FailWith(DOSERR_PATH_NOT_FOUND);
    const int passed = oflag & (3 | _O_APPEND | _O_CREAT | _O_TRUNC | _O_EXCL);
    // Only a file this call creates without write permission needs to be told
    // apart from one that was there already.
    bool created = false;
    if ((oflag & _O_CREAT) != 0 && (pmode & _S_IWRITE) == 0) {
        unsigned attrs = 0;
        auto probe = M().getAttributes(path, attrs);
        if (probe.error == DOSERR_NOT_READY) return FailWith(probe.error);  // asked once, not twice
        created = probe.error == DOSERR_FILE_NOT_FOUND;
    }
    int handle = -1;
    auto status = M().openFile(path, passed, 0, handle);
    if (!status) return FailWith(status.error);
    LowLevelHandle mode;
    mode.text = (oflag & _O_BINARY) == 0;
    // Without write permission a new file is still written through this
    // handle; it becomes read-only when the handle is closed.
    mode.readOnlyOnClose = created && (pmode & _S_IWRITE) == 0;
    State().handles[handle] = mode;
    return handle;
}

int _read(int handle, void* buffer, unsigned count) {
    if (buffer == nullptr) return FailWith(DOSERR_INVALID_FUNCTION);
    char* out = static_cast<char*>(buffer);
    std::uint32_t done = 0;
    auto status = M().readFile(handle, out, count, done);
    if (!status) return FailWith(status.error);
    if (!IsText(handle) || done == 0) return static_cast<int>(done);
    std::uint32_t kept = 0;
    std::int64_t position = 0;
    for (std::uint32_t i = 0; i < done; ++i) {
        char c = out[i];
        if (c == kCtrlZ) {
            // The file ends here: later reads stop here too.
            M().seekFile(handle, -static_cast<std::int64_t>(done - i), 1, position);
            return static_cast<int>(kept);
        }
        if (c == '\r') {
            if (i + 1 < done) {
                if (out[i + 1] == '\n') continue;  // the LF is kept, the CR dropped
            } else {
                char next = 0;
                std::uint32_t got = 0;
                if (M().readFile(handle, &next, 1, got) && got == 1) {
                    if (next == '\n') {
                        out[kept++] = '\n';
                        return static_cast<int>(kept);
                    }
                    M().seekFile(handle, -1, 1, position);
                }
            }
        }
        out[kept++] = c;
    }
    return static_cast<int>(kept);
}

int _write(int handle, const void* buffer, unsigned count) {
    if (buffer == nullptr) return FailWith(DOSERR_INVALID_FUNCTION);
    if (count == 0) return 0;
    const char* in = static_cast<const char*>(buffer);
    std::uint32_t done = 0;
    if (!IsText(handle)) {
        auto status = M().writeFile(handle, in, count, done);
        if (!status) return FailWith(status.error);
        if (done < count) return FailWith(DOSERR_DISK_FULL);
        return static_cast<int>(done);
    }
    std::string raw;
    raw.reserve(count + count / 8);
    for (unsigned i = 0; i < count; ++i) {
        if (in[i] == '\n') raw += '\r';
        raw += in[i];
    }
    auto status = M().writeFile(handle, raw.data(), static_cast<std::uint32_t>(raw.size()), done);
    if (!status) return FailWith(status.error);
    if (done < raw.size()) return FailWith(DOSERR_DISK_FULL);
    return static_cast<int>(count);
}

long _lseek(int handle, long offset, int origin) {
    std::int64_t position = 0;
    auto status = M().seekFile(handle, offset, origin, position);
    if (!status) {
        FailWith(status.error);
        return -1L;
    }
    return static_cast<long>(position);
}

int _close(int handle) {
    std::string path = M().handlePath(handle);
    auto status = M().closeFile(handle);
    auto& handles = State().handles;
    auto it = handles.find(handle);
    bool makeReadOnly = it != handles.end() && it->second.readOnlyOnClose;
    if (it != handles.end()) handles.erase(it);
    if (!status) return FailWith(status.error);
    if (makeReadOnly) {
        unsigned attrs = 0;
        if (M().getAttributes(path, attrs)) {
            M().setAttributes(path, (attrs & ~unsigned(_A_SUBDIR)) | _A_RDONLY);
        }
    }
    return 0;
}

int remove(const char* path) {
    if (path == nullptr) return FailWith(DOSERR_PATH_NOT_FOUND);
    auto status = M().removeFile(path);
    return status ? 0 : FailWith(status.error);
}

int rename(const char* oldName, const char* newName) {
    if (oldName == nullptr || newName == nullptr) return FailWith(DOSERR_PATH_NOT_FOUND);
    auto status = M().renameFile(oldName, newName);
    return status ? 0 : FailWith(status.error);
}

}  // namespace crt
