// An INI file held in memory as the profile functions see it: every line kept
// verbatim (with its own line end) so that a rewrite changes only the lines an
// edit touches, grouped by section with an index of keys, so that a lookup does
// not walk the whole file and an edit re-indexes only the section it touches.
//
// Reading follows Windows 3.x: only the first 64 KB of a file count (the part
// the document holds), CR LF, a lone LF and a lone CR all end a line, a last
// line without a line end counts.  What lies past 64 KB is never held: the
// document knows only that the file goes on, and a write keeps those bytes as
// they are on disk, after the edited first part.  What Windows reads after the
// write is the first 64 KB of the new text, and settle() makes the document
// that: a text grown past the limit loses its end to the part not read, a
// shorter one takes in the bytes that now fall inside the limit.
//
// The line that the limit cuts is never split or joined by an edit: where an
// edit rewrites it, deletes it or puts a line after it, the part that Windows
// reads becomes a whole line and the rest of it, past the limit, a comment of
// its own (a ';' goes before it), so those bytes stay as they were and can
// never be read as a key.  A new line goes where it is read whole, or the edit
// is refused: a write that reports success has made its change readable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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
    IniDocument();

    // Parses what was read of a file from its start.  Only the first kReadLimit
    // bytes count; more bytes than that say that the file goes on past them
    // (so a read of kReadLimit + 1 bytes tells all the document needs).
    static IniDocument parse(std::string_view text);

    // ---- Lookups.  Section and key names match without regard to case, after
    // their surrounding blanks are removed; of two sections or two keys with the
    // same name, the first one counts.
    bool hasSection(std::string_view section) const;
    // The value of a key as read (blanks trimmed, one pair of quotes removed),
    // or nullptr when the section or the key is missing.
    const std::string* value(std::string_view section, std::string_view key) const;
    // The text of a key's line right after its '=', as it stands (up to a NUL):
    // what a number is read from.  False when the section or key is missing.
    bool numberText(std::string_view section, std::string_view key, std::string_view& text) const;
    // The key names of a section, each followed by a NUL, in file order; false
    // when the section is missing.
    bool listKeys(std::string_view section, std::string& names) const;
    // The section names, each followed by a NUL, in file order.
    void listSections(std::string& names) const;

    // ---- Edits.  They keep every other line as it was, line end included.
    // Sets a key: an existing key's line is rewritten in place with the key's
    // spelling from the file; a new key goes after the last key line of its
    // section; a new section goes at the end of the file.  New lines end in CR
    // LF.  Where that place is not read whole (past the limit), a new key goes
    // as late in its section as it is, a new section before the latest section
    // header where it is; where there is no such place, the edit is refused.
    EditResult setValue(std::string_view section, std::string_view key, std::string_view value);
    // Deletes the first line of the key.
    EditResult deleteKey(std::string_view section, std::string_view key);
    // Deletes the section's header and every line up to the next section
    // header.  A section that goes on past the limit is refused: its lines
    // there would fall to the section before it.
    EditResult deleteSection(std::string_view section);

    // ---- The text.
    // What the document holds, as it is to be written: the whole file, or,
    // when the file goes on, the part that comes before the kept bytes.
    const std::string& serialise() const { return text_; }
    std::size_t size() const { return text_.size(); }
    // Whether the file goes on past what the document holds, and from which
    // offset of the file on disk those bytes are kept.
    bool continues() const { return continues_; }
    std::uint64_t tailFrom() const { return tailFrom_; }
    // True when a file read as `text` (its first bytes, as for parse) holds
    // what this document holds: a parse of it would give this document.
    bool sameText(std::string_view text) const;

    // After serialise() was written with the bytes from tailFrom() kept behind
    // it: the document becomes what Windows reads of the new file.  `readAt`
    // reads the new file (offset, at most count bytes); it is called only when
    // the new text is shorter than the limit and the file went on.  False when
    // that read failed: the document is then not to be trusted.  `readMore` is
    // set when bytes were read and parsed.
    using ReadAt = std::function<bool(std::uint64_t offset, std::size_t count, std::string& bytes)>;
    bool settle(const ReadAt& readAt, bool& readMore);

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
        std::size_t size() const { return text.size() + end.size(); }
    };
    // A section: its header line and the lines up to the next header.  The
    // first section of a document holds the lines before the first header (it
    // has no header and no name, and its keys belong to no section).
    struct Section {
        bool hasHeader = false;
        std::string name;
        std::vector<Line> lines;            // lines[0] is the header, when there is one
        std::size_t bytes = 0;              // the size of all its lines
        std::size_t lastKey = 0;            // its last key line, or 0 when it has none
        std::vector<std::size_t> keyOrder;  // first line of each distinct key
        std::unordered_map<std::string, std::size_t> keys;  // folded name -> line
    };

    static Line classify(std::string text, std::string end);
    void addLine(Line line);
    void addText(std::string_view text);
    void indexSection(Section& section);
    void indexSectionNames();
    // Finds a section by name: its index, or npos.
    std::size_t findSection(std::string_view section) const;
    const Line* findKey(std::string_view section, std::string_view key) const;
    std::size_t offsetOf(std::size_t section, std::size_t line) const;
    Line* lastLine();
    // True when line `line` of section `section` is the one the limit cuts.
    bool isCut(std::size_t section, std::size_t line) const;
    // Ends the cut line where the limit falls and makes its rest a comment.
    void closeCutLine();
    void cutAtLimit();

    std::string text_;  // what the lines hold, one after another
    std::vector<Section> sections_;
    std::unordered_map<std::string, std::size_t> sectionIndex_;  // folded name -> first
    bool continues_ = false;
    std::uint64_t tailFrom_ = 0;
};

}  // namespace platform::profile
