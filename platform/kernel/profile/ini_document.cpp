// The in-memory INI document: parsing into verbatim lines grouped by section,
// the key index, the edits that the profile writes make, and the text written
// back, with the 64 KB that Windows reads kept exact across writes.
#include "platform/kernel/profile/ini_document.h"

#include <algorithm>

namespace platform::profile {

namespace {

// Holds the start of an INI file, up to kReadLimit bytes, in two forms that must agree: text_ as
// one string, and sections of classified lines whose texts and ends add up to the same bytes.
// Lookups go through maps of folded names. Edits change both forms and refresh the indexes,
// because positions in text_ are summed from line and section sizes. When continues_ is set, the
// file has more than is held here, and tailFrom_ says where that tail begins. After edits, settle
// fits the document to the limit again, cutting or reading as needed.
constexpr std::size_t npos = static_cast<std::size_t>(-1);
constexpr const char* kCrLf = "\r\n";

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Names compare without regard to case; INI names are ASCII in practice, and
// folding only A-Z keeps other bytes as they are.
std::string fold(std::string_view s) {
    // Names are trimmed as well as folded, so " Windows " and "windows" find the same entry.
    std::string out(trim(s));
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool hasLineBreak(std::string_view s) {
    return s.find('\r') != std::string_view::npos || s.find('\n') != std::string_view::npos;
}

// What a line says: its text up to a NUL byte (the bytes after it are kept
// but not read).
std::string_view readable(std::string_view text) { return text.substr(0, text.find('\0')); }

}  // namespace

// Starts with one section without a header, at index 0, for lines that come before the first
// header. It is not removed later, so sections_.back() is valid and loops over named sections
// start at 1.
IniDocument::IniDocument() : sections_(1) {}

// Judges a line by its readable part but stores text and end whole, so that it can be written back
// byte for byte. The order of the tests matters: "; a=b" is a comment and "[a]=b" a section
// header, while "[a=b", having no closing bracket, is a key named "[a".
IniDocument::Line IniDocument::classify(std::string text, std::string end) {
    Line line;
    line.text = std::move(text);
    line.end = std::move(end);
    std::string_view view = trim(readable(line.text));
    if (view.empty()) {
        line.kind = Kind::Blank;
    } else if (view.front() == ';') {
        line.kind = Kind::Comment;
    } else if (view.front() == '[' && view.find(']') != std::string_view::npos) {
        line.kind = Kind::Section;
        line.name = std::string(trim(view.substr(1, view.find(']') - 1)));
    } else if (auto eq = view.find('='); eq != std::string_view::npos) {
        std::string_view key = trim(view.substr(0, eq));
        if (!key.empty()) {
            line.kind = Kind::Key;
            line.name = std::string(key);
            std::string_view value = trim(view.substr(eq + 1));
            // One pair of matching quotes around the whole value is not part of it.
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                value.back() == value.front()) {
                // A value of a single quote character is its own first and last; the length test
                // above leaves it alone and keeps this subtraction from wrapping.
                value = value.substr(1, value.size() - 2);
            }
            line.value = std::string(value);
        }
    } else {
        line.kind = Kind::Other;
    }
    return line;
}

void IniDocument::addLine(Line line) {
    if (line.kind == Kind::Section) {
        Section section;
        section.hasHeader = true;
        section.name = line.name;
        section.lines.push_back(std::move(line));
        sections_.push_back(std::move(section));
    } else {
        sections_.back().lines.push_back(std::move(line));
    }
}

void IniDocument::addText(std::string_view text) {
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            // CR LF counts as one end, and a lone CR or LF as an end too. The end is stored as
            // found, so a file with mixed ends keeps them.
            std::size_t endLength =
                (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
            addLine(classify(std::string(text.substr(start, i - start)),
                             std::string(text.substr(i, endLength))));
            i += endLength;
            start = i;
        } else {
            ++i;
        }
    }
    // Text after the last break becomes a line with an empty end, which isCut and the edits look
    // for. Text that finishes with a break adds no further line.
    if (start < text.size()) addLine(classify(std::string(text.substr(start)), std::string()));
}

void IniDocument::indexSection(Section& section) {
    section.keys.clear();
    section.keyOrder.clear();
    section.lastKey = 0;
    section.bytes = 0;
    for (std::size_t i = 0; i < section.lines.size(); ++i) {
        const Line& line = section.lines[i];
        section.bytes += line.size();
        // Keys before the first section header belong to no section.
        if (!section.hasHeader || line.kind != Kind::Key) continue;
        // The first of repeated keys wins for lookups and listing, but lastKey still moves on to
        // the repeat, so that a new key goes below it. Without keys lastKey stays 0, the header's
        // line.
        if (section.keys.emplace(fold(line.name), i).second) section.keyOrder.push_back(i);
        section.lastKey = i;
    }
}

void IniDocument::indexSectionNames() {
    sectionIndex_.clear();
    for (std::size_t s = 1; s < sections_.size(); ++s) {
        sectionIndex_.emplace(fold(sections_[s].name), s);  // the first one wins
    }
}

IniDocument IniDocument::parse(std::string_view text) {
    IniDocument doc;
    doc.continues_ = text.size() > kReadLimit;
    doc.tailFrom_ = doc.continues_ ? kReadLimit : 0;
    doc.text_ = std::string(text.substr(0, std::min(text.size(), kReadLimit)));
    doc.addText(doc.text_);
    for (Section& section : doc.sections_) doc.indexSection(section);
    doc.indexSectionNames();
    return doc;
}

std::size_t IniDocument::findSection(std::string_view section) const {
    auto it = sectionIndex_.find(fold(section));
    return it == sectionIndex_.end() ? npos : it->second;
}

// The pointer leads into the section's line vector, so it must not be kept across an edit.
const IniDocument::Line* IniDocument::findKey(std::string_view section,
                                              std::string_view key) const {
    std::size_t s = findSection(section);
    if (s == npos) return nullptr;
    auto it = sections_[s].keys.find(fold(key));
    return it == sections_[s].keys.end() ? nullptr : &sections_[s].lines[it->second];
}

bool IniDocument::hasSection(std::string_view section) const {
    return findSection(section) != npos;
}

const std::string* IniDocument::value(std::string_view section, std::string_view key) const {
    const Line* line = findKey(section, key);
    return line == nullptr ? nullptr : &line->value;
}

// Gives the raw text after the '=', with blanks and quotes that value() strips: for Size="12" it
// is "12" with its quotes. The view points into the document and lasts only until the line
// changes.
bool IniDocument::numberText(std::string_view section, std::string_view key,
                             std::string_view& text) const {
    const Line* line = findKey(section, key);
    if (line == nullptr) return false;
    std::string_view view = readable(line->text);
    text = view.substr(view.find('=') + 1);
    return true;
}

// Writes each name followed by a NUL, in the file's order and spelling. An unknown section returns
// false; one without keys returns true with an empty list.
bool IniDocument::listKeys(std::string_view section, std::string& names) const {
    names.clear();
    std::size_t s = findSection(section);
    if (s == npos) return false;
    for (std::size_t line : sections_[s].keyOrder) {
        names += sections_[s].lines[line].name;
        names += '\0';
    }
    return true;
}

void IniDocument::listSections(std::string& names) const {
    names.clear();
    for (std::size_t s = 1; s < sections_.size(); ++s) {
        // A name that appears twice is listed once, where it first appears.
        if (sectionIndex_.at(fold(sections_[s].name)) != s) continue;
        names += sections_[s].name;
        names += '\0';
    }
}

// Relies on the stored section sizes, so a section must be indexed after its lines change and
// before this is used. A line of 0 gives the start of the section.
std::size_t IniDocument::offsetOf(std::size_t section, std::size_t line) const {
    std::size_t offset = 0;
    for (std::size_t s = 0; s < section; ++s) offset += sections_[s].bytes;
    for (std::size_t i = 0; i < line; ++i) offset += sections_[section].lines[i].size();
    return offset;
}

IniDocument::Line* IniDocument::lastLine() {
    // Only the first section can be empty; a later one holds its header.
    Section& last = sections_.back();
    return last.lines.empty() ? nullptr : &last.lines.back();
}

// True for the last line held when the file goes on and no line end was read: the rest of that
// line, or at least its end, lies past the limit.
bool IniDocument::isCut(std::size_t section, std::size_t line) const {
    return continues_ && section + 1 == sections_.size() &&
           line + 1 == sections_[section].lines.size() &&
           sections_[section].lines[line].end.empty();
}

// Ends the cut line and starts a comment line after it. What is left of the old line beyond the
// limit then follows the ';' and is read as a comment, not as part of a new value or as a key. The
// three bytes added are CR, LF and ';'.
void IniDocument::closeCutLine() {
    Section& last = sections_.back();
    last.lines.back().end = kCrLf;
    last.lines.push_back(classify(";", std::string()));
    last.bytes += 3;
    text_ += "\r\n;";
}

// Replaces the value of a known key, adds a key to a known section, or adds a section with the
// key. Refused means that a name or value is invalid or that the new key line would not lie wholly
// within the limit; the document is then unchanged.
EditResult IniDocument::setValue(std::string_view section, std::string_view key,
                                 std::string_view value) {
    section = trim(section);
    key = trim(key);
    if (!validSectionName(section) || !validKeyName(key) || !validValue(value)) {
        return EditResult::Refused;
    }
    std::string text;
    std::size_t s = findSection(section);
    if (s != npos) {
        Section& target = sections_[s];
        if (auto it = target.keys.find(fold(key)); it != target.keys.end()) {
            std::size_t i = it->second;
            // The key keeps the spelling the file gives it and its line end.
            text.reserve(target.lines[i].name.size() + 1 + value.size());
            text.append(target.lines[i].name).append(1, '=').append(value);
            const std::size_t at = offsetOf(s, i);
            if (at + text.size() > kReadLimit) return EditResult::Refused;
            if (isCut(s, i)) closeCutLine();
            // Taken only now, because closeCutLine appends a line and may move the others in
            // memory.
            Line& line = target.lines[i];
            text_.replace(at, line.text.size(), text);
            target.bytes -= line.size();
            line = classify(std::move(text), std::move(line.end));
            target.bytes += line.size();
            // The index stays valid: no line moved and no name changed.
            return EditResult::Changed;
        }
        text.append(key).append(1, '=').append(value);
        // After the section's last key; where that is not read whole, as
        // late in the section as it is.
        const bool lastSection = s + 1 == sections_.size();
        const std::size_t base = offsetOf(s, 0);
        // Entry i is where line i starts in text_, and the last entry is the section's end. With
        // lines of 5 and 5 bytes from offset 10 the entries are 10, 15 and 20.
        std::vector<std::size_t> offsets(target.lines.size() + 1, base);
        for (std::size_t i = 0; i < target.lines.size(); ++i) {
            offsets[i + 1] = offsets[i] + target.lines[i].size();
        }
        // The new line goes in before line number at. The search starts below the last key and
        // moves up until the text fits, stopping at 1 so that nothing lands above the header.
        for (std::size_t at = target.lastKey + 1; at >= 1; --at) {
            const bool atEnd = lastSection && at == target.lines.size();
            if (atEnd && continues_) continue;  // the end lies past the limit
            const bool endMissing = atEnd && target.lines.back().end.empty();
            if (offsets[at] + (endMissing ? 2 : 0) + text.size() > kReadLimit) continue;
            if (endMissing) {
                target.lines.back().end = kCrLf;
                text_ += kCrLf;
            }
            text_.insert(offsets[at] + (endMissing ? 2 : 0), text + kCrLf);
            // This moves text away, so the insertion into text_ has to come first.
            target.lines.insert(target.lines.begin() + static_cast<std::ptrdiff_t>(at),
                                classify(std::move(text), kCrLf));
            indexSection(target);
            return EditResult::Changed;
        }
        return EditResult::Refused;
    }

    std::string header;
    header.reserve(section.size() + 2);
    header.append(1, '[').append(section).append(1, ']');
    text.append(key).append(1, '=').append(value);
    if (!continues_) {
        // At the end of the file, apart from the section before it.
        Line* last = lastLine();
        const bool endMissing = last != nullptr && last->end.empty();
        const bool blank = last != nullptr && last->kind != Kind::Blank;
        // Where the key line would start. For "[a]", CR LF, "k=1" without an end, and a new
        // section b, that is 8 + 2 + 2 + 3 + 2 = 17.
        const std::size_t at = size() + (endMissing ? 2 : 0) + (blank ? 2 : 0) + header.size() + 2;
        if (at + text.size() <= kReadLimit) {
            // Done before the blank line is pushed, which may move the line that last points to.
            if (endMissing) last->end = kCrLf;
            if (blank) sections_.back().lines.push_back(classify(std::string(), kCrLf));
            if (endMissing) text_ += kCrLf;
            if (blank) text_ += kCrLf;
            text_.append(header).append(kCrLf).append(text).append(kCrLf);
            // The old last section may have gained a line end and a blank line, so its size is
            // refreshed while it is still at the back.
            indexSection(sections_.back());
            addLine(classify(std::move(header), kCrLf));
            addLine(classify(std::move(text), kCrLf));
            indexSection(sections_.back());
            indexSectionNames();
            return EditResult::Changed;
        }
    }
    // The end is not read whole: before the latest section header where the
    // new section is, so that every line stays in the section it was in.
    for (std::size_t t = sections_.size() - 1; t >= 1; --t) {
        const std::size_t at = offsetOf(t, 0);
        if (at + header.size() + 2 + text.size() > kReadLimit) continue;
        // No line end needs mending here: a header follows this point, so the line before it has
        // its own. The extra CR LF leaves a blank line ahead of that header.
        text_.insert(at, header + kCrLf + text + kCrLf + kCrLf);
        Section added;
        added.hasHeader = true;
        added.lines.push_back(classify(std::move(header), kCrLf));
        added.name = added.lines.front().name;
        added.lines.push_back(classify(std::move(text), kCrLf));
        added.lines.push_back(classify(std::string(), kCrLf));
        indexSection(added);
        sections_.insert(sections_.begin() + static_cast<std::ptrdiff_t>(t), std::move(added));
        indexSectionNames();
        return EditResult::Changed;
    }
    return EditResult::Refused;
}

// Removes only the first of repeated keys, the one lookups see. With k=1 and k=2 in a section, k
// reads as 2 afterwards.
EditResult IniDocument::deleteKey(std::string_view section, std::string_view key) {
    std::size_t s = findSection(section);
    if (s == npos) return EditResult::Unchanged;
    Section& target = sections_[s];
    auto it = target.keys.find(fold(key));
    if (it == target.keys.end()) return EditResult::Unchanged;
    std::size_t i = it->second;
    // Without this, the rest of the cut line past the limit would join whatever precedes the
    // deleted key.
    if (isCut(s, i)) closeCutLine();
    text_.erase(offsetOf(s, i), target.lines[i].size());
    target.lines.erase(target.lines.begin() + static_cast<std::ptrdiff_t>(i));
    indexSection(target);
    return EditResult::Changed;
}

EditResult IniDocument::deleteSection(std::string_view section) {
    std::size_t s = findSection(section);
    if (s == npos) return EditResult::Unchanged;
    // Part of this section lies past the limit, and those lines would fall to the section before
    // it.
    if (continues_ && s + 1 == sections_.size()) return EditResult::Refused;
    text_.erase(offsetOf(s, 0), sections_[s].bytes);
    sections_.erase(sections_.begin() + static_cast<std::ptrdiff_t>(s));
    indexSectionNames();
    return EditResult::Changed;
}

// Compares only the bytes within the limit and whether more follow, so a change further on goes
// unnoticed.
bool IniDocument::sameText(std::string_view text) const {
    if ((text.size() > kReadLimit) != continues_) return false;
    return text.substr(0, std::min(text.size(), kReadLimit)) == text_;
}

void IniDocument::cutAtLimit() {
    text_.resize(kReadLimit);
    std::size_t at = 0;
    for (std::size_t s = 0; s < sections_.size(); ++s) {
        Section& section = sections_[s];
        // A section that ends exactly at the limit is kept whole. The next one then keeps no bytes
        // and is dropped below, header and all.
        if (at + section.bytes <= kReadLimit) {
            at += section.bytes;
            continue;
        }
        std::size_t i = 0;
        while (at + section.lines[i].size() <= kReadLimit) at += section.lines[i++].size();
        const std::size_t keep = kReadLimit - at;
        std::size_t firstGone = i;
        if (keep > 0) {
            Line& line = section.lines[i];
            std::string text = std::move(line.text);
            std::string end = std::move(line.end);
            // With a text of 10 bytes and CR LF, a keep of 10 or less shortens the text and drops
            // the end, while 11 keeps the text and a lone CR.
            if (keep <= text.size()) {
                text.resize(keep);
                end.clear();
            } else {
                end.resize(keep - text.size());  // the limit falls inside a CR LF
            }
            // Classified again because a cut can change what a line is: "[abc]" cut to "[ab" is no
            // longer a header.
            line = classify(std::move(text), std::move(end));
            firstGone = i + 1;
        }
        section.lines.erase(section.lines.begin() + static_cast<std::ptrdiff_t>(firstGone),
                            section.lines.end());
        sections_.erase(sections_.begin() + static_cast<std::ptrdiff_t>(s) + 1, sections_.end());
        if (section.hasHeader &&
            (section.lines.empty() || section.lines[0].kind != Kind::Section)) {
            // The header itself was cut and no longer reads as one: what is left
            // of it belongs to the section before.
            std::vector<Line> rest = std::move(section.lines);
            // The lines were moved out first, since this destroys the section that held them.
            sections_.pop_back();
            for (Line& line : rest) sections_.back().lines.push_back(std::move(line));
        }
        indexSection(sections_.back());
        indexSectionNames();
        return;
    }
}

// Restores the limit after edits have changed the length. Text that is too long is cut; text that
// is too short while the file goes on is filled up through readAt. If that read fails, the result
// is false and the document is untouched. readMore reports whether lines were added from the file.
bool IniDocument::settle(const ReadAt& readAt, bool& readMore) {
    readMore = false;
    const std::size_t total = size();
    if (total > kReadLimit) {
        cutAtLimit();
        continues_ = true;
        tailFrom_ = kReadLimit;
        return true;
    }
    if (!continues_) {
        tailFrom_ = 0;
        return true;
    }
    // The file went on past the text.  Whatever of it now falls inside the
    // limit is read as Windows will read it, and one byte more tells whether
    // the file still goes on (the kept bytes are what is on disk now).
    const std::size_t want = kReadLimit - total;
    std::string bytes;
    // If the text is 10 bytes short, 11 are asked for. Getting all 11 means that the file goes on,
    // and the extra byte is dropped again.
    if (!readAt(total, want + 1, bytes)) return false;
    continues_ = bytes.size() > want;
    if (continues_) bytes.resize(want);
    tailFrom_ = continues_ ? kReadLimit : 0;
    if (bytes.empty()) return true;
    readMore = true;
    text_ += bytes;
    std::string_view more(bytes);
    std::string joined;
    std::size_t firstTouched = sections_.size() - 1;
    if (Line* last = lastLine()) {
        if (last->end.empty()) {
            // The last line was cut by the limit: it goes on in these bytes.
            Section& section = sections_.back();
            // The cut text is joined to its remainder and classified as one line, so "Ke" followed
            // by "y=1" becomes a single key.
            joined = std::move(last->text);
            section.lines.pop_back();
            // The cut line was the header itself. Its section is dropped, and addText opens it
            // again if the joined line still reads as a header.
            if (section.hasHeader && section.lines.empty()) {
                sections_.pop_back();
                firstTouched = sections_.size() - 1;
            }
        } else if (last->end == "\r" && more.front() == '\n') {
            // The limit had split a CR LF. Completing the end here keeps the LF from being read as
            // an extra blank line.
            last->end = kCrLf;
            more.remove_prefix(1);
        }
    }
    joined.append(more);
    addText(joined);
    for (std::size_t s = firstTouched; s < sections_.size(); ++s) indexSection(sections_[s]);
    indexSectionNames();
    return true;
}

// A ']' inside the name would end it early when read back: "[a]b]" is section a.
bool IniDocument::validSectionName(std::string_view section) {
    section = trim(section);
    return !section.empty() && !hasLineBreak(section) &&
           section.find(']') == std::string_view::npos;
}

// Refuses names that classify would read differently: an '=' would split the name, a leading ';'
// makes a comment, and a leading '[' can make a header.
bool IniDocument::validKeyName(std::string_view key) {
    key = trim(key);
    return !key.empty() && !hasLineBreak(key) && key.find('=') == std::string_view::npos &&
           key.front() != ';' && key.front() != '[';
}

bool IniDocument::validValue(std::string_view value) { return !hasLineBreak(value); }

}  // namespace platform::profile
