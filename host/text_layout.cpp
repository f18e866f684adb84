// Lines kept within the terminal's 80 columns.
#include "host/text_layout.h"

namespace host {

namespace {

// Breaks text to a given width in two ways. FitColumns keeps the text's own lines and passes each
// to FitLine, which continues a long one under an indent four deeper, at most half the width.
// FillProse flows words instead, but leaves empty and indented lines to FitLine. FitLine adds no
// final line end, so its callers do.
void FitLine(std::string line, std::size_t columns, std::string& out) {
    std::size_t lead = line.find_first_not_of(' ');
    if (lead == std::string::npos) lead = 0;
    std::string indent(std::min<std::size_t>(lead + 4, columns / 2), ' ');
    bool first = true;
    while (line.size() > columns) {
        // A blank within the indent is no place to cut: a continued line would come back unchanged
        // and the loop would never end.
        std::size_t from = first ? lead + 1 : indent.size() + 1;
        // The search includes index columns itself, so a word ending exactly at the width stays
        // whole.
        std::size_t cut = line.rfind(' ', columns);
        if (cut == std::string::npos || cut < from) cut = columns;
        std::string head = line.substr(0, cut);
        while (!head.empty() && head.back() == ' ') head.pop_back();
        out += head + "\n";
        std::size_t rest = line.find_first_not_of(' ', cut);
        line = indent + (rest == std::string::npos ? "" : line.substr(rest));
        first = false;
    }
    out += line;
}

}  // namespace

std::string FitColumns(const std::string& text, std::size_t columns) {
    std::string out;
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            // Text ending in a line end gets no extra empty line.
            if (at < text.size()) FitLine(text.substr(at), columns, out);
            break;
        }
        FitLine(text.substr(at, end - at), columns, out);
        out += "\n";
        at = end + 1;
    }
    return out;
}

std::string FillProse(const std::string& text, std::size_t columns) {
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        bool ended = end != std::string::npos;
        std::string line = text.substr(at, ended ? end - at : std::string::npos);
        at = ended ? end + 1 : text.size();
        if (line.empty() || line.front() == ' ') {
            FitLine(line, columns, out);
        } else {
            std::size_t column = 0;
            std::size_t from = 0;
            while (from < line.size()) {
                std::size_t blank = line.find(' ', from);
                std::string word = line.substr(
                    from, blank == std::string::npos ? std::string::npos : blank - from);
                from = blank == std::string::npos ? line.size() : blank + 1;
                // Skipping empty words turns a run of blanks into one.
                if (word.empty()) continue;
                // At width 80, column 74 still takes a word of 5 (74 + 1 + 5 = 80), but not one of
                // 6.
                if (column > 0 && column + 1 + word.size() > columns) {
                    out += "\n";
                    column = 0;
                }
                if (column > 0) {
                    out += " ";
                    ++column;
                }
                // A word longer than the line is broken where the line ends.
                while (word.size() > columns - column) {
                    out += word.substr(0, columns - column) + "\n";
                    word = word.substr(columns - column);
                    column = 0;
                }
                out += word;
                column += word.size();
            }
        }
        if (ended) out += "\n";
    }
    return out;
}

}  // namespace host
