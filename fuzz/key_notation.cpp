// Fuzz target: the key notation of --keys and --keys-file (platform::ParseKeys).
// Any text either parses into key presses or is refused with the position of
// the bad input inside the text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/frontends/frontend.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    try {
        std::vector<platform::KeyEvent> keys = platform::ParseKeys(text);
        // Every key press comes from at least one character of the text.
        if (keys.size() > text.size()) std::abort();
        for (const auto& key : keys) {
            bool typed = key.kind == platform::KeyEvent::Kind::Char ||
                         key.kind == platform::KeyEvent::Kind::AltChar;
            if (!typed && key.ch != 0) std::abort();
        }
    } catch (const platform::KeyNotationError& error) {
        if (error.position > text.size()) std::abort();
    }
    return 0;
}
