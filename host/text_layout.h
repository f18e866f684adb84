// The layout of the host program's text output: every line within 80
// columns, a long line broken at a blank and carried on with an indent.
#pragma once

#include <string>

namespace host {

constexpr std::size_t kColumns = 80;

// Breaks every line of `text` that is longer than kColumns: at the last blank
// that leaves some text on the line, or hard where there is none; the rest of
// the line goes on below, indented like the line's text and four more.
std::string FitColumns(const std::string& text, std::size_t columns = kColumns);

// Prose within kColumns: a line that starts in the first column is a
// paragraph, filled and carried on in the first column (as help2man and man
// pages read a paragraph); indented lines (lists, tables) go through FitColumns.
std::string FillProse(const std::string& text, std::size_t columns = kColumns);

}  // namespace host
