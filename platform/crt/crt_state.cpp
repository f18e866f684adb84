// The runtime's per-session state and errno.
#include "platform/crt/crt_state.h"

#include "dos.h"
#include "platform/core/session.h"

namespace crt {

// Ties the runtime to the current session: the other functions here reach their data through
// State(). Stream() decides whether a caller's FILE pointer may be used, and FailWith() sends a
// machine error through ErrnoFromDosError() into errno. errno_value() also answers while no
// session is active.
CrtState& State() { return platform::Session::current().state<CrtState>(); }

// The pointer serves only as a map key and is not dereferenced, so one that fclose has already
// erased can still be passed in.
FILE* Stream(FILE* stream) {
    if (stream == nullptr) return nullptr;
    auto& streams = State().streams;
    auto it = streams.find(stream);
    return it == streams.end() ? nullptr : it->second.get();
}

int ErrnoFromDosError(unsigned dosError) {
    switch (dosError) {
        case DOSERR_FILE_NOT_FOUND:
        case DOSERR_PATH_NOT_FOUND:
        case DOSERR_INVALID_DRIVE:
        case DOSERR_NO_MORE_FILES:
            return kENOENT;
        case DOSERR_TOO_MANY_OPEN_FILES:
            return kEMFILE;
        case DOSERR_INVALID_HANDLE:
            return kEBADF;
        case DOSERR_INSUFFICIENT_MEMORY:
            return kENOMEM;
        case DOSERR_NOT_SAME_DEVICE:
            return kEXDEV;
        case DOSERR_DISK_FULL:
            return kENOSPC;
        case DOSERR_FILE_EXISTS:
            return kEEXIST;
        case DOSERR_INVALID_FUNCTION:
            return kEINVAL;
        default:
            return kEACCES;  // access denied, write protect, not ready, failures
    }
}

int FailWith(unsigned dosError) {
    State().errnoValue = ErrnoFromDosError(dosError);
    return -1;
}

// Callers get a reference they may assign to, so outside a session it needs a static to refer to.
int& errno_value() {
    if (!platform::Session::active()) {
        static int outsideSession = 0;
        return outsideSession;
    }
    return State().errnoValue;
}

}  // namespace crt
