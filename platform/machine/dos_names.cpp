// DOS 8.3 names and the matching of search patterns on the 8+3 fields.
#include "platform/machine/dos_names.h"

#include <cstring>

namespace platform {

namespace {

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Fills the 11 fields of a name as DOS keeps it in a directory entry.
void NameFields(std::string_view name, char fields[11]) {
    std::memset(fields, ' ', 11);
    if (name == "." || name == "..") {
        std::memcpy(fields, name.data(), name.size());
        return;
    }
    std::size_t dot = name.find('.');
    std::string_view base = name.substr(0, dot);
    std::string_view ext =
        dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
    for (std::size_t i = 0; i < base.size() && i < 8; ++i) fields[i] = Upper(base[i]);
    for (std::size_t i = 0; i < ext.size() && i < 3; ++i) fields[8 + i] = Upper(ext[i]);
}

// Expands one field of a pattern into width characters; false when too long.
bool ExpandField(std::string_view part, char* out, std::size_t width) {
    std::size_t used = 0;
    for (char c : part) {
        if (c == '*') {
            while (used < width) out[used++] = '?';
            return true;  // the rest of the field is ignored
        }
        if (used == width) return false;
        if (c != '?' && !IsDosNameChar(static_cast<unsigned char>(c))) return false;
        out[used++] = Upper(c);
    }
    while (used < width) out[used++] = ' ';
    return true;
}

}  // namespace

namespace {

// The characters of names, as a table: every path component and every host
// name listed is checked character by character.
struct NameCharTable {
    bool allowed[256] = {};
    constexpr NameCharTable() {
        for (int c = 0; c < 256; ++c) allowed[c] = c >= 128 || c > ' ';
        for (const char* p = "\"*+,./:;<=>?[\\]|"; *p != '\0'; ++p) {
            allowed[static_cast<unsigned char>(*p)] = false;
        }
    }
};
constexpr NameCharTable kNameChars;

}  // namespace

bool IsDosNameChar(unsigned char c) { return kNameChars.allowed[c]; }

bool ToDosName(std::string_view name, std::string& upper) {
    std::size_t dot = name.find('.');
    std::string_view base = name.substr(0, dot);
    std::string_view ext;
    if (dot != std::string_view::npos) {
        ext = name.substr(dot + 1);
        if (ext.empty() || ext.size() > 3) return false;
    }
    if (base.empty() || base.size() > 8) return false;
    for (char c : base) {
        if (!IsDosNameChar(static_cast<unsigned char>(c))) return false;
    }
    for (char c : ext) {
        if (!IsDosNameChar(static_cast<unsigned char>(c))) return false;
    }
    // A valid name is its own upper-case form but for the case of its letters.
    upper.assign(name.data(), name.size());
    for (char& c : upper) c = Upper(c);
    return true;
}

bool ExpandPattern(std::string_view pattern, char fields[11]) {
    if (pattern.empty()) return false;
    std::size_t dot = pattern.find('.');
    std::string_view base = pattern.substr(0, dot);
    std::string_view ext =
        dot == std::string_view::npos ? std::string_view() : pattern.substr(dot + 1);
    if (ext.find('.') != std::string_view::npos) return false;
    if (base.empty()) return false;
    return ExpandField(base, fields, 8) && ExpandField(ext, fields + 8, 3);
}

bool MatchesPattern(std::string_view dosName, const char fields[11]) {
    char name[11];
    NameFields(dosName, name);
    for (int i = 0; i < 11; ++i) {
        if (fields[i] != '?' && fields[i] != name[i]) return false;
    }
    return true;
}

bool HasWildcards(std::string_view text) {
    return text.find_first_of("?*") != std::string_view::npos;
}

}  // namespace platform
