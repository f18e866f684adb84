// GetWindowsDirectory and GetSystemDirectory, with Windows' size rules: the
// length without the NUL when the directory fits, otherwise the size the
// buffer would need, with nothing written.
#include <cstring>
#include <string>

#include "platform/core/session.h"
#include "platform/machine/machine.h"
#include "windows.h"

namespace {

UINT CopyDirectory(const std::string& directory, LPSTR buffer, UINT size) {
    const std::size_t length = directory.size();
    if (buffer == nullptr || size <= length) return static_cast<UINT>(length + 1);
    std::memcpy(buffer, directory.c_str(), length + 1);
    return static_cast<UINT>(length);
}

}  // namespace

UINT WINAPI GetWindowsDirectory(LPSTR buffer, UINT size) {
    return CopyDirectory(platform::Session::current().machine().settings().windowsDirectory, buffer,
                         size);
}

UINT WINAPI GetSystemDirectory(LPSTR buffer, UINT size) {
    return CopyDirectory(platform::Session::current().machine().settings().systemDirectory, buffer,
                         size);
}
