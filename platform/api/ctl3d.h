// The three-dimensional controls library (CTL3DV2) as the stand-in offers it.
#pragma once

#include "windows.h"

BOOL WINAPI Ctl3dRegister(HINSTANCE instance);
BOOL WINAPI Ctl3dAutoSubclass(HINSTANCE instance);
BOOL WINAPI Ctl3dUnregister(HINSTANCE instance);
