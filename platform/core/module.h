// Loaded modules and their resources.  The host program "loads" a library by
// registering its name and resource table; the instance handle it gets back is
// what the library's LibMain receives and what DialogBox and LoadCursor take.
#pragma once

#include <string>

#include "resource.h"

namespace platform {

HINSTANCE LoadModule(const std::string& moduleName, const RESOURCEENTRY* resources);
// The resource of that type and name (name matched without regard to case,
// or by number), or nullptr.
const RESOURCEENTRY* FindResource(HINSTANCE instance, LPCSTR type, LPCSTR name);
// The module name of an instance ("" when unknown).
std::string ModuleName(HINSTANCE instance);

}  // namespace platform
