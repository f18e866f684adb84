// KERNEL's handle-based file functions.  They share the machine's handles
// with the C runtime's low-level functions, and never translate line ends.
#include <cstdint>

#include "crt.h"
#include "platform/core/session.h"
#include "platform/machine/machine.h"
#include "windows.h"

namespace {

platform::Machine& M() { return platform::Session::current().machine(); }

LONG Read(HFILE file, void* buffer, std::uint32_t bytes) {
    if (buffer == nullptr && bytes > 0) return HFILE_ERROR;
    std::uint32_t done = 0;
    if (!M().readFile(file, buffer, bytes, done)) return HFILE_ERROR;
    return static_cast<LONG>(done);
}

LONG Write(HFILE file, const void* buffer, std::uint32_t bytes) {
    if (bytes == 0) {
        // A write of no bytes cuts the file at the current position.
        std::int64_t position = 0;
        if (!M().seekFile(file, 0, 1, position)) return HFILE_ERROR;
        if (!M().setFileSize(file, static_cast<std::uint32_t>(position))) return HFILE_ERROR;
        return 0;
    }
    if (buffer == nullptr) return HFILE_ERROR;
    std::uint32_t done = 0;
    if (!M().writeFile(file, buffer, bytes, done) || done != bytes) return HFILE_ERROR;
    return static_cast<LONG>(done);
}

}  // namespace

HFILE WINAPI _lopen(LPCSTR pathName, int readWrite) {
    if (pathName == nullptr) return HFILE_ERROR;
    int access = readWrite & 3;  // the sharing bits ask nothing of a machine with one task
    int flags = access == WRITE        ? crt::_O_WRONLY
                : access == READ_WRITE ? crt::_O_RDWR
                                       : crt::_O_RDONLY;
    int handle = -1;
    if (!M().openFile(pathName, flags, 0, handle)) return HFILE_ERROR;
    return handle;
}

HFILE WINAPI _lcreat(LPCSTR pathName, int attribute) {
    if (pathName == nullptr) return HFILE_ERROR;
    int handle = -1;
    unsigned attributes = static_cast<unsigned>(attribute) & 0x07;  // read-only, hidden, system
    if (!M().openFile(pathName, crt::_O_RDWR | crt::_O_CREAT | crt::_O_TRUNC, attributes, handle)) {
        return HFILE_ERROR;
    }
    return handle;
}

HFILE WINAPI _lclose(HFILE hFile) {
    // Through the runtime, which forgets the handle's mode with it.
    return crt::_close(hFile) == 0 ? 0 : HFILE_ERROR;
}

LONG WINAPI _llseek(HFILE hFile, LONG offset, int origin) {
    std::int64_t position = 0;
    if (!M().seekFile(hFile, offset, origin, position)) return HFILE_ERROR;
    return static_cast<LONG>(position);
}

LONG WINAPI _hread(HFILE hFile, void FAR* buffer, LONG bytes) {
    if (bytes < 0) return HFILE_ERROR;
    return Read(hFile, buffer, static_cast<std::uint32_t>(bytes));
}

LONG WINAPI _hwrite(HFILE hFile, const void FAR* buffer, LONG bytes) {
    if (bytes < 0) return HFILE_ERROR;
    return Write(hFile, buffer, static_cast<std::uint32_t>(bytes));
}

UINT WINAPI _lread(HFILE hFile, void FAR* buffer, UINT bytes) {
    return static_cast<UINT>(Read(hFile, buffer, bytes));
}

UINT WINAPI _lwrite(HFILE hFile, const void FAR* buffer, UINT bytes) {
    return static_cast<UINT>(Write(hFile, buffer, bytes));
}
