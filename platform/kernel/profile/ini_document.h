// An INI file held in memory as the profile functions see it: every line kept
// verbatim (with its own line end) so that a rewrite changes only the lines an
// edit touches, plus an index of sections and keys so that a lookup does not
// walk the whole file.
//
// Reading follows Windows 3.1: only the first 64 KB of a file count, CR LF, a
// lone LF and a lone CR all end a line, a last line without a line end counts.
// Whatever lies past 64 KB is kept byte for byte and written back unchanged
// after the (possibly edited) first part.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform::profile {

// Windows 3.x reads no more than this of an INI file.
inline constexpr std::size_t kReadLimit = 64 * 1024;

// What an edit did to the document.
enum class EditResult {
    Changed,    // the document changed and must be written
    Unchanged,  // nothing to do (deleting what is not there): no write
    Refused,    // the edit cannot be made safely: nothing changed
};

class IniDocument {
  public:
    IniDocument() = default;

    // Parses the text of a file (its first kReadLimit bytes; the rest is kept).
    static IniDocument parse(std::string_view text);

    // ---- Lookups.  Section and key names match without regard to case, after
    // their surrounding blanks are removed; of two sections or two keys with the
    // same name, the first one counts.
    bool hasSection(std::string_view section) const;
    // The value of a key as read (blanks trimmed, one pair of quotes removed),
    // or nullptr when the section or the key is missing.
    const std::string* value(std::string_view section, std::string_view key) const;
    // The key names of a section, each followed by a NUL, in file order; false
    // when the section is missing.
    bool listKeys(std::string_view section, std::string& names) const;
    // The section names, each followed by a NUL, in file order.
    void listSections(std::string& names) const;

    // ---- Edits.  They keep every other line as it was, line end included.
    // Sets a key: an existing key's line is rewritten in place with the key's
    // spelling from the file; a new key goes after the last key line of its
    // section; a new section goes at the end of the file.  New lines end in CR LF.
    EditResult setValue(std::string_view section, std::string_view key, std::string_view value);
    EditResult deleteKey(std::string_view section, std::string_view key);
    // Deletes the section's header and every line up to the next section header.
    EditResult deleteSection(std::string_view section);

    // The whole file as it is to be written.
    std::string serialise() const;
    // True when the document holds exactly what a fresh parse of serialise()
    // would give (false when part of the file lies past the read limit).
    bool parsedWhole() const;

    // Names that a write can put into a file without changing what other lines
    // mean: no line breaks, no ']' in a section name, no '=' in a key name, and
    // a key that cannot be taken for a comment or a section header.
    static bool validSectionName(std::string_view section);
    static bool validKeyName(std::string_view key);
    static bool validValue(std::string_view value);

  private:
    enum class Kind { Other, Blank, Comment, Section, Key };
    struct Line {
        std::string text;  // the line as it stands in the file, without its line end
        std::string end;   // "\r\n", "\n", "\r" or "" (the last line of a file)
        Kind kind = Kind::Other;
        std::string name;   // section or key name as spelled in the file
        std::string value;  // for a key: its value as read
    };
    struct Section {
        std::string name;
        std::size_t header = 0;             // line of the "[name]" header
        std::size_t end = 0;                // one past its last line
        std::size_t lastKey = 0;            // its last key line, or header when it has none
        std::vector<std::size_t> keyOrder;  // first line of each distinct key
        std::unordered_map<std::string, std::size_t> keys;  // folded name -> line
    };

    static Line classify(std::string text, std::string end);
    void reindex();
    const Section* findSection(std::string_view section) const;
    // True when line i continues past the read limit, so that rewriting it,
    // removing it or putting a line after it would change the kept part.
    bool touchesTail(std::size_t line) const;
    void insertLine(std::size_t at, std::string text);

    std::vector<Line> lines_;
    std::string tail_;  // the bytes past the read limit, kept as they are
    std::vector<Section> sections_;
    std::unordered_map<std::string, std::size_t> sectionIndex_;  // folded name -> first
};

}  // namespace platform::profile
