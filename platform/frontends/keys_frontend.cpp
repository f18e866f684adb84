// Scripted keys for the modal loop.
#include "platform/frontends/keys_frontend.h"

#include "platform/core/session.h"

namespace platform {

KeyEvent KeysFrontend::waitForKey(HWND /*dialog*/) {
    if (next_ >= keys_.size()) throw PoweredOff{"keys ran out at the password prompt"};
    return keys_[next_++];
}

}  // namespace platform
