// The three-dimensional controls library: registration of an instance and the
// automatic subclassing of its dialogs.
#include "ctl3d.h"

#include <map>

#include "platform/core/session.h"
#include "platform/ctl3d/ctl3d_registry.h"

namespace platform {

namespace {

struct Ctl3dState {
    std::map<HINSTANCE, bool> registered;  // instance -> autosubclassed
};

Ctl3dState& State() { return Session::current().state<Ctl3dState>(); }

}  // namespace

bool Ctl3dActive(HINSTANCE instance) {
    auto& registered = State().registered;
    auto it = registered.find(instance);
    return it != registered.end() && it->second;
}

int Ctl3dRegisteredCount() { return static_cast<int>(State().registered.size()); }

}  // namespace platform

BOOL WINAPI Ctl3dRegister(HINSTANCE instance) {
    if (instance == 0) return FALSE;
    platform::State().registered.emplace(instance, false);
    return TRUE;
}

BOOL WINAPI Ctl3dAutoSubclass(HINSTANCE instance) {
    auto& registered = platform::State().registered;
    auto it = registered.find(instance);
    if (it == registered.end()) return FALSE;  // an instance must register first
    it->second = true;
    return TRUE;
}

BOOL WINAPI Ctl3dUnregister(HINSTANCE instance) {
    return platform::State().registered.erase(instance) ? TRUE : FALSE;
}
