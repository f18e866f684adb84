// The in-memory INI document: parsing into verbatim lines, the section and key
// index, the edits that the profile writes make, and the text written back.
#include "platform/kernel/profile/ini_document.h"

#include <algorithm>

namespace platform::profile {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Names compare without regard to case; INI names are ASCII in practice, and
// folding only A-Z keeps other bytes as they are.
std::string fold(std::string_view s) {
    std::string out(trim(s));
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool hasLineBreak(std::string_view s) {
    return s.find('\r') != std::string_view::npos || s.find('\n') != std::string_view::npos;
}

}  // namespace

IniDocument::Line IniDocument::classify(std::string text, std::string end) {
    Line line;
    line.text = std::move(text);
    line.end = std::move(end);
    // A NUL byte ends what a line says; the bytes after it are kept but not read.
    std::string_view view(line.text);
    view = view.substr(0, view.find('\0'));
    view = trim(view);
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
                value = value.substr(1, value.size() - 2);
            }
            line.value = std::string(value);
        }
    }
    return line;
}

IniDocument IniDocument::parse(std::string_view text) {
    IniDocument doc;
    std::string_view body = text.substr(0, std::min(text.size(), kReadLimit));
    doc.tail_ = std::string(text.substr(body.size()));
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < body.size()) {
        char c = body[i];
        if (c == '\r' || c == '\n') {
            std::size_t endLength =
                (c == '\r' && i + 1 < body.size() && body[i + 1] == '\n') ? 2 : 1;
            doc.lines_.push_back(classify(std::string(body.substr(start, i - start)),
                                          std::string(body.substr(i, endLength))));
            i += endLength;
            start = i;
        } else {
            ++i;
        }
    }
    if (start < body.size()) {
        doc.lines_.push_back(classify(std::string(body.substr(start)), std::string()));
    }
    doc.reindex();
    return doc;
}

void IniDocument::reindex() {
    sections_.clear();
    sectionIndex_.clear();
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const Line& line = lines_[i];
        if (line.kind == Kind::Section) {
            if (!sections_.empty()) sections_.back().end = i;
            Section section;
            section.name = line.name;
            section.header = i;
            section.lastKey = i;
            sectionIndex_.emplace(fold(line.name), sections_.size());  // the first one wins
            sections_.push_back(std::move(section));
        } else if (line.kind == Kind::Key && !sections_.empty()) {
            // Keys before the first section header belong to no section.
            Section& section = sections_.back();
            if (section.keys.emplace(fold(line.name), i).second) section.keyOrder.push_back(i);
            section.lastKey = i;
        }
    }
    if (!sections_.empty()) sections_.back().end = lines_.size();
}

const IniDocument::Section* IniDocument::findSection(std::string_view section) const {
    auto it = sectionIndex_.find(fold(section));
    return it == sectionIndex_.end() ? nullptr : &sections_[it->second];
}

bool IniDocument::hasSection(std::string_view section) const {
    return findSection(section) != nullptr;
}

const std::string* IniDocument::value(std::string_view section, std::string_view key) const {
    const Section* s = findSection(section);
    if (s == nullptr) return nullptr;
    auto it = s->keys.find(fold(key));
    return it == s->keys.end() ? nullptr : &lines_[it->second].value;
}

bool IniDocument::listKeys(std::string_view section, std::string& names) const {
    names.clear();
    const Section* s = findSection(section);
    if (s == nullptr) return false;
    for (std::size_t line : s->keyOrder) {
        names += lines_[line].name;
        names += '\0';
    }
    return true;
}

void IniDocument::listSections(std::string& names) const {
    names.clear();
    for (std::size_t i = 0; i < sections_.size(); ++i) {
        // A name that appears twice is listed once, where it first appears.
        if (sectionIndex_.at(fold(sections_[i].name)) != i) continue;
        names += sections_[i].name;
        names += '\0';
    }
}

bool IniDocument::touchesTail(std::size_t line) const {
    if (tail_.empty() || line + 1 != lines_.size()) return false;
    const std::string& end = lines_[line].end;
    return end.empty() || (end == "\r" && tail_.front() == '\n');
}

void IniDocument::insertLine(std::size_t at, std::string text) {
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at),
                  classify(std::move(text), "\r\n"));
}

EditResult IniDocument::setValue(std::string_view section, std::string_view key,
                                 std::string_view value) {
    section = trim(section);
    key = trim(key);
    if (!validSectionName(section) || !validKeyName(key) || !validValue(value)) {
        return EditResult::Refused;
    }
    if (const Section* s = findSection(section)) {
        if (auto it = s->keys.find(fold(key)); it != s->keys.end()) {
            std::size_t i = it->second;
            if (touchesTail(i)) return EditResult::Refused;
            // The key keeps the spelling the file gives it and its line end; the
            // index stays valid, since no line moved and no name changed.
            Line& line = lines_[i];
            line = classify(line.name + "=" + std::string(value), std::move(line.end));
            return EditResult::Changed;
        }
        std::size_t at = s->lastKey + 1;
        if (touchesTail(s->lastKey)) {
            // The section's last key runs on past the read limit; the new key
            // goes before it, so that the line stays whole and in its section.
            if (s->lastKey == s->header) return EditResult::Refused;
            at = s->lastKey;
        } else if (lines_[at - 1].end.empty()) {
            lines_[at - 1].end = "\r\n";
        }
        insertLine(at, std::string(key) + "=" + std::string(value));
        reindex();
        return EditResult::Changed;
    }
    if (!lines_.empty()) {
        std::size_t last = lines_.size() - 1;
        if (touchesTail(last)) return EditResult::Refused;
        if (lines_[last].end.empty()) lines_[last].end = "\r\n";
        // A blank line keeps the new section apart from the one before it.
        if (lines_[last].kind != Kind::Blank) insertLine(lines_.size(), std::string());
    }
    std::string header;
    header.reserve(section.size() + 2);
    header.append(1, '[').append(section).append(1, ']');
    insertLine(lines_.size(), std::move(header));
    insertLine(lines_.size(), std::string(key) + "=" + std::string(value));
    reindex();
    return EditResult::Changed;
}

EditResult IniDocument::deleteKey(std::string_view section, std::string_view key) {
    const Section* s = findSection(section);
    if (s == nullptr) return EditResult::Unchanged;
    auto it = s->keys.find(fold(key));
    if (it == s->keys.end()) return EditResult::Unchanged;
    std::size_t i = it->second;
    if (touchesTail(i)) return EditResult::Refused;
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
    reindex();
    return EditResult::Changed;
}

EditResult IniDocument::deleteSection(std::string_view section) {
    const Section* s = findSection(section);
    if (s == nullptr) return EditResult::Unchanged;
    if (touchesTail(s->end - 1)) return EditResult::Refused;
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(s->header),
                 lines_.begin() + static_cast<std::ptrdiff_t>(s->end));
    reindex();
    return EditResult::Changed;
}

std::string IniDocument::serialise() const {
    std::string out;
    std::size_t size = tail_.size();
    for (const Line& line : lines_) size += line.text.size() + line.end.size();
    out.reserve(size);
    for (const Line& line : lines_) {
        out += line.text;
        out += line.end;
    }
    out += tail_;
    return out;
}

bool IniDocument::parsedWhole() const {
    if (!tail_.empty()) return false;
    std::size_t size = 0;
    for (const Line& line : lines_) size += line.text.size() + line.end.size();
    return size <= kReadLimit;
}

bool IniDocument::validSectionName(std::string_view section) {
    section = trim(section);
    return !section.empty() && !hasLineBreak(section) &&
           section.find(']') == std::string_view::npos;
}

bool IniDocument::validKeyName(std::string_view key) {
    key = trim(key);
    return !key.empty() && !hasLineBreak(key) && key.find('=') == std::string_view::npos &&
           key.front() != ';' && key.front() != '[';
}

bool IniDocument::validValue(std::string_view value) { return !hasLineBreak(value); }

}  // namespace platform::profile
