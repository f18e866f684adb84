// Which instances have the three-dimensional look: registered with
// Ctl3dRegister and subclassed with Ctl3dAutoSubclass, until Ctl3dUnregister.
// The frontends ask it when they draw a dialog of that instance.
#pragma once

#include "windows.h"

namespace platform {

bool Ctl3dActive(HINSTANCE instance);
// Instances registered and not unregistered (autosubclassed or not).
int Ctl3dRegisteredCount();

}  // namespace platform
