// Loaded modules and their resource tables.
#include "platform/core/module.h"

#include <strings.h>

#include <vector>

#include "platform/core/session.h"

namespace platform {

namespace {

// Keeps the session's modules in a list and turns an instance handle back into a list index, the
// step that resource and name lookups share. Modules are only appended, so a handle stays valid
// until its session ends. Resource tables are held by pointer and must outlive their lookups.
struct Module {
    std::string name;
    const RESOURCEENTRY* resources;
};

struct ModuleState {
    std::vector<Module> modules;
};

constexpr HINSTANCE kFirstInstance = 0x1000;

bool SameName(LPCSTR a, LPCSTR b) {
    // A numbered name is no readable address, so it must not reach strcasecmp.
    if (IS_INTRESOURCE(a) || IS_INTRESOURCE(b)) return a == b;
    return strcasecmp(a, b) == 0;
}

}  // namespace

HINSTANCE LoadModule(const std::string& moduleName, const RESOURCEENTRY* resources) {
    auto& state = Session::current().state<ModuleState>();
    state.modules.push_back({moduleName, resources});
    // Handles step by 8: the third module gets 0x1000 + 2 * 8 = 0x1010.
    return static_cast<HINSTANCE>(kFirstInstance + (state.modules.size() - 1) * 8);
}

static const Module* Find(HINSTANCE instance) {
    auto& state = Session::current().state<ModuleState>();
    if (instance < kFirstInstance || (instance - kFirstInstance) % 8 != 0) return nullptr;
    std::size_t index = (instance - kFirstInstance) / 8;
    // The pointer holds only until the next LoadModule, which may reallocate the vector.
    return index < state.modules.size() ? &state.modules[index] : nullptr;
}

const RESOURCEENTRY* FindResource(HINSTANCE instance, LPCSTR type, LPCSTR name) {
    const Module* module = Find(instance);
    if (module == nullptr || module->resources == nullptr || name == nullptr) return nullptr;
    for (const RESOURCEENTRY* entry = module->resources; entry->type != nullptr; ++entry) {
        // Types compare by pointer value, which suits numbered ones.
        if (entry->type == type && SameName(entry->name, name)) return entry;
    }
    return nullptr;
}

std::string ModuleName(HINSTANCE instance) {
    const Module* module = Find(instance);
    return module ? module->name : std::string();
}

}  // namespace platform
