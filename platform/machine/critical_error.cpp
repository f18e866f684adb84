// DOS critical errors (INT 24h): with the error mode at 0 Windows would have
// asked the user to retry or cancel; the stand-in counts that prompt and fails
// the call, as a cancelled prompt would.
#include "platform/core/session.h"
#include "platform/machine/machine.h"

namespace platform {

void criticalError() {
    if (!Session::active()) return;
    Session& session = Session::current();
    if (session.errorMode == 0) ++session.criticalErrorPrompts;
}

}  // namespace platform
