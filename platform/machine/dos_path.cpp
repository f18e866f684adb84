// Parsing DOS paths into drive and 8.3 components.
#include "platform/machine/dos_path.h"

#include "platform/machine/dos_names.h"

namespace platform {

namespace {
constexpr unsigned kPathNotFound = 3;
bool IsSeparator(char c) { return c == '\\' || c == '/'; }
}  // namespace

std::string DosPath::full() const {
    std::string text;
    text += drive;
    text += ":\\";
    for (std::size_t i = 0; i < components.size(); ++i) {
        if (i > 0) text += '\\';
        text += components[i];
    }
    return text;
}

DosPath DosPath::parent() const {
    DosPath up = *this;
    if (!up.components.empty()) up.components.pop_back();
    return up;
}

unsigned ParseDosPath(std::string_view text, const DosPath& currentDirectory, bool allowWildcards,
                      DosPath& out) {
    if (text.empty()) return kPathNotFound;
    DosPath result;
    result.components.reserve(8);  // most paths are shallow: one allocation
    std::size_t at = 0;
    if (text.size() >= 2 && text[1] == ':') {
        char letter = text[0];
        if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
        if (letter < 'A' || letter > 'Z') return kPathNotFound;
        result.drive = letter;
        at = 2;
    } else {
        result.drive = currentDirectory.drive;
    }
    if (at < text.size() && IsSeparator(text[at])) {
        ++at;  // from the root of the drive
    } else if (result.drive == currentDirectory.drive) {
        result.components = currentDirectory.components;
    }
    // Walk the components; an empty one is only allowed as a trailing separator.
    while (at < text.size()) {
        std::size_t end = at;
        while (end < text.size() && !IsSeparator(text[end])) ++end;
        std::string_view part = text.substr(at, end - at);
        if (part.empty()) return kPathNotFound;
        if (part == ".") {
            // stays where it is
        } else if (part == "..") {
            if (result.components.empty()) return kPathNotFound;
            result.components.pop_back();
        } else {
            std::string upper;
            if (ToDosName(part, upper)) {
                result.components.push_back(upper);
            } else if (allowWildcards && end >= text.size() && HasWildcards(part)) {
                char fields[11];
                if (!ExpandPattern(part, fields)) return kPathNotFound;
                upper.clear();
                for (char c : part) upper += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
                result.components.push_back(upper);
            } else {
                return kPathNotFound;
            }
        }
        at = end < text.size() ? end + 1 : end;
        // Bail out early on absurd input instead of building a huge vector.
        if (result.components.size() > kMaxDosPath / 2) return kPathNotFound;
    }
    // The length of the full form ("C:\\" and the components between
    // separators), counted rather than built.
    std::size_t fullLength = 3;
    for (const std::string& part : result.components) fullLength += part.size() + 1;
    if (!result.components.empty()) --fullLength;
    if (fullLength > kMaxDosPath) return kPathNotFound;
    out = std::move(result);
    return 0;
}

}  // namespace platform
