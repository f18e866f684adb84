// File attributes (DOS function 43h) and rename (56h).
#include "dos.h"
#include "platform/core/session.h"
#include "platform/machine/machine.h"

// Passes attribute and rename requests to the session's machine and returns its DOS error code as
// the result, after turning null arguments away with DOSERR_INVALID_FUNCTION.
unsigned _dos_getfileattr(const char* path, unsigned* attributes) {
    if (path == nullptr || attributes == nullptr) return DOSERR_INVALID_FUNCTION;
    unsigned value = 0;
    auto status = platform::Session::current().machine().getAttributes(path, value);
    // The caller's variable is written only on success, so after an error it still holds its
    // earlier value.
    if (status) *attributes = value;
    return status.error;
}

unsigned _dos_setfileattr(const char* path, unsigned attributes) {
    if (path == nullptr) return DOSERR_INVALID_FUNCTION;
    return platform::Session::current().machine().setAttributes(path, attributes).error;
}

unsigned _dos_rename(const char* oldName, const char* newName) {
    if (oldName == nullptr || newName == nullptr) return DOSERR_INVALID_FUNCTION;
    return platform::Session::current().machine().renameFile(oldName, newName).error;
}
