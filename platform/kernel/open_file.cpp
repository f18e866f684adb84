// OpenFile: opens, creates, deletes, or tests for a file, and reports the
// file's full path in the OFSTRUCT.
#include <cstring>
#include <string>

#include "crt.h"
#include "dos.h"
#include "platform/core/session.h"
#include "platform/kernel/file_search.h"
#include "platform/machine/machine.h"
#include "windows.h"

namespace {

// Resolves the name to a full path, records it in the OFSTRUCT, and then parses, deletes or opens,
// tested in that order. A failure after the path is recorded leaves it there beside the error code
// that Fail stores.
HFILE Fail(LPOFSTRUCT of, unsigned error) {
    of->nErrCode = static_cast<UINT>(error);
    return HFILE_ERROR;
}

}  // namespace

HFILE WINAPI OpenFile(LPCSTR fileName, LPOFSTRUCT of, UINT style) {
    if (of == nullptr) return HFILE_ERROR;
    platform::Machine& machine = platform::Session::current().machine();
    std::string name;
    if (style & OF_REOPEN) {
        // The length is bounded in case the caller's field has no NUL. The name is copied out here
        // because the field is cleared further down.
        name.assign(of->szPathName, strnlen(of->szPathName, sizeof(of->szPathName)));
    } else {
        if (fileName == nullptr) return Fail(of, DOSERR_FILE_NOT_FOUND);
        name = fileName;
    }
    of->cBytes = static_cast<BYTE>(sizeof(OFSTRUCT));
    of->nErrCode = 0;
    // A file to be created is not searched for; otherwise creating one could truncate a file of
    // the same name in the Windows directory.
    if ((style & (OF_CREATE | OF_PARSE)) == 0) name = platform::SearchForFile(name);
    std::string full;
    if (auto status = machine.fullPath(name, full); !status) return Fail(of, status.error);
    // The full form is at most 127 characters, so it always fits the 128 bytes.
    std::memset(of->szPathName, 0, sizeof(of->szPathName));
    std::memcpy(of->szPathName, full.c_str(), std::min(full.size(), sizeof(of->szPathName) - 1));
    of->fFixedDisk = full[0] >= 'C' ? 1 : 0;
    if (style & OF_PARSE) return 0;

    if (style & OF_DELETE) {
        auto status = machine.removeFile(full);
        return status ? 1 : Fail(of, status.error);
    }
    int access = style & 3;
    int flags = access == OF_WRITE       ? crt::_O_WRONLY
                : access == OF_READWRITE ? crt::_O_RDWR
                                         : crt::_O_RDONLY;
    if (style & OF_CREATE) {
        // Read access is widened to read and write for a file being created, since it starts out
        // empty.
        flags = (access == OF_READ ? crt::_O_RDWR : flags) | crt::_O_CREAT | crt::_O_TRUNC;
    }
    int handle = -1;
    if (auto status = machine.openFile(full, flags, 0, handle); !status)
        return Fail(of, status.error);
    if (style & OF_EXIST) {
        // The number returned below then only signals success; it no longer stands for an open
        // file.
        machine.closeFile(handle);  // only the test was asked for
    }
    return handle;
}
