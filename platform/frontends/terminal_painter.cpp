// Drawing a modal dialog on the terminal as a person knows a Windows 3.1
// dialog: the caption bar, the frame (grey and raised with the 3-D look,
// white and flat without it), black rectangles, the icon in colour, static
// texts, the edit field with its mask characters and caret, and push buttons
// in their enabled, disabled, default and focused states with underlined
// mnemonics.  Other visible top-level windows (the bubble help) stand beside.
//
// One terminal column stands for 4 dialog units (an average character) and
// one row for 6, which keeps a 160 x 70 dialog within 80 x 24 with room for
// the bubble help; a smaller terminal gets a coarser scale.  Frames are drawn
// with plain characters, which every terminal shows whatever its character
// set.
#include <curses.h>
#include <langinfo.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <map>
#include <string>

#include "platform/core/module.h"
#include "platform/core/session.h"
#include "platform/ctl3d/ctl3d_registry.h"
#include "platform/frontends/terminal_frontend.h"
#include "platform/gdi/icon_image.h"
#include "platform/user/dialog.h"
#include "platform/user/window_table.h"

namespace platform {

namespace {

// The 16 colours of the VGA palette, in the order of the terminal's colours.
enum Colour {
    kBlack = 0,
    kMaroon,
    kGreen,
    kOlive,
    kNavy,
    kPurple,
    kTeal,
    kSilver,
    kGrey,
    kRed,
    kLime,
    kYellow,
    kBlue,
    kFuchsia,
    kAqua,
    kWhite,
};
constexpr std::int32_t kPalette[16] = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
    0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};

int NearestColour(std::int32_t rgb) {
    int best = 0;
    long bestDistance = -1;
    for (int i = 0; i < 16; ++i) {
        long dr = ((rgb >> 16) & 0xFF) - ((kPalette[i] >> 16) & 0xFF);
        long dg = ((rgb >> 8) & 0xFF) - ((kPalette[i] >> 8) & 0xFF);
        long db = (rgb & 0xFF) - (kPalette[i] & 0xFF);
        long distance = dr * dr + dg * dg + db * db;
        if (bestDistance < 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

// Colours are in use once the frontend started them (not with NO_COLOR, nor
// on a terminal without colours).
bool ColoursInUse() { return has_colors() && COLOR_PAIRS > 0; }

// Colour pairs are made as they are needed.
attr_t ColourAttr(int fg, int bg) {
    static std::map<int, int> pairs;
    if (!ColoursInUse()) return (bg == kBlack || bg == kNavy) ? A_REVERSE : A_NORMAL;
    attr_t extra = A_NORMAL;
    if (COLORS < 16) {
        if (fg >= 8) extra = A_BOLD;
        fg &= 7;
        bg &= 7;
    }
    int key = fg * 16 + bg;
    auto it = pairs.find(key);
    if (it == pairs.end()) {
        int pair = static_cast<int>(pairs.size()) + 1;
        if (pair >= COLOR_PAIRS) return extra;
        init_pair(static_cast<short>(pair), static_cast<short>(fg), static_cast<short>(bg));
        it = pairs.emplace(key, pair).first;
    }
    return COLOR_PAIR(it->second) | extra;
}

struct Scale {
    int unitsPerColumn;
    int unitsPerRow;
};
constexpr Scale kScales[] = {{4, 6}, {4, 8}, {6, 12}};

struct CellRect {
    int top, left, rows, cols;
};

CellRect ItemCells(const DIALOGITEMTEMPLATE& item, const Scale& s, int originRow, int originCol) {
    int left = item.x / s.unitsPerColumn;
    int top = item.y / s.unitsPerRow;
    int right = (item.x + item.cx + s.unitsPerColumn / 2) / s.unitsPerColumn;
    int bottom = (item.y + item.cy + s.unitsPerRow / 2) / s.unitsPerRow;
    return {originRow + top, originCol + left, std::max(1, bottom - top),
            std::max(1, right - left)};
}

void Fill(const CellRect& r, attr_t attr) {
    attrset(attr);
    for (int y = 0; y < r.rows; ++y) mvhline(r.top + y, r.left, ' ', r.cols);
    attrset(A_NORMAL);
}

// A frame of plain characters: '-' and '|' for a thin one, '=' along the top
// and bottom for the thick border of a default button, '.' for a disabled
// control, so that each shows without colours or bold type.
void Frame(const CellRect& r, attr_t attr, char horizontal = '-', char vertical = '|') {
    if (r.rows < 2 || r.cols < 2) return;
    attrset(attr);
    mvaddch(r.top, r.left, '+');
    mvhline(r.top, r.left + 1, static_cast<chtype>(horizontal), r.cols - 2);
    mvaddch(r.top, r.left + r.cols - 1, '+');
    mvvline(r.top + 1, r.left, static_cast<chtype>(vertical), r.rows - 2);
    mvvline(r.top + 1, r.left + r.cols - 1, static_cast<chtype>(vertical), r.rows - 2);
    mvaddch(r.top + r.rows - 1, r.left, '+');
    mvhline(r.top + r.rows - 1, r.left + 1, static_cast<chtype>(horizontal), r.cols - 2);
    mvaddch(r.top + r.rows - 1, r.left + r.cols - 1, '+');
    attrset(A_NORMAL);
}

// A control's text without its ampersands, and where its mnemonic stands.
std::string Label(const std::string& text, int& mnemonicAt) {
    std::string label;
    mnemonicAt = -1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size()) {
            ++i;
            if (text[i] != '&' && mnemonicAt < 0) mnemonicAt = static_cast<int>(label.size());
        }
        label.push_back(text[i]);
    }
    return label;
}

// Writes a label at a row, clipped to its cells, the mnemonic underlined.
void Text(int row, int col, int width, const std::string& text, attr_t attr, bool mnemonics) {
    int mnemonicAt = -1;
    std::string label = mnemonics ? Label(text, mnemonicAt) : text;
    if (static_cast<int>(label.size()) > width)
        label.resize(static_cast<std::size_t>(std::max(0, width)));
    for (std::size_t i = 0; i < label.size(); ++i) {
        attr_t a = attr | (static_cast<int>(i) == mnemonicAt ? A_UNDERLINE : A_NORMAL);
        mvaddch(row, col + static_cast<int>(i),
                static_cast<chtype>(static_cast<unsigned char>(label[i])) | a);
    }
}

int LabelLength(const std::string& text) {
    int at;
    return static_cast<int>(Label(text, at).size());
}

struct IconPlacement {
    const IconImage* image = nullptr;
    CellRect cells{};
    int background = kBlack;
};

// Each cell shows two icon pixels, one above the other, with the upper half
// block; without UTF-8 a cell shows one, as a coloured space.
bool CanDrawHalfBlocks() {
    const char* codeset = nl_langinfo(CODESET);
    return codeset != nullptr && std::string(codeset) == "UTF-8";
}

int SampleIcon(const IconImage& icon, int x0, int x1, int y0, int y1, int background) {
    int counts[17] = {};
    for (int y = y0; y < std::max(y1, y0 + 1) && y < icon.height; ++y) {
        for (int x = x0; x < std::max(x1, x0 + 1) && x < icon.width; ++x) {
            std::int32_t p = icon.at(x, y);
            ++counts[p < 0 ? 16 : NearestColour(p)];
        }
    }
    int best = 16;
    for (int i = 0; i < 16; ++i) {
        if (counts[i] > counts[best]) best = i;
    }
    return best == 16 ? background : best;
}

void DrawIconCells(const IconPlacement& placement) {
    const IconImage& icon = *placement.image;
    const CellRect& r = placement.cells;
    for (int row = 0; row < r.rows; ++row) {
        for (int col = 0; col < r.cols; ++col) {
            int x0 = col * icon.width / r.cols, x1 = (col + 1) * icon.width / r.cols;
            int y0 = row * icon.height / r.rows, y1 = (row + 1) * icon.height / r.rows;
            int colour = SampleIcon(icon, x0, x1, y0, y1, placement.background);
            mvaddch(r.top + row, r.left + col, ' ' | ColourAttr(kBlack, colour));
        }
    }
}

// The half blocks go straight to the terminal after ncurses has drawn the
// screen; the cells below them are the background spaces that ncurses keeps,
// so it has no reason to draw over them.  Cursor and colours are saved and
// restored around them.
void EmitHalfBlockIcon(const IconPlacement& placement, int tty) {
    const IconImage& icon = *placement.image;
    const CellRect& r = placement.cells;
    std::string out = "\0337";
    char buffer[64];
    for (int row = 0; row < r.rows; ++row) {
        std::snprintf(buffer, sizeof buffer, "\033[%d;%dH", r.top + row + 1, r.left + 1);
        out += buffer;
        for (int col = 0; col < r.cols; ++col) {
            int x0 = col * icon.width / r.cols, x1 = (col + 1) * icon.width / r.cols;
            int halfRows = r.rows * 2;
            int upper = SampleIcon(icon, x0, x1, (row * 2) * icon.height / halfRows,
                                   (row * 2 + 1) * icon.height / halfRows, placement.background);
            int lower = SampleIcon(icon, x0, x1, (row * 2 + 1) * icon.height / halfRows,
                                   (row * 2 + 2) * icon.height / halfRows, placement.background);
            std::snprintf(buffer, sizeof buffer, "\033[%d;%dm\xE2\x96\x80",
                          upper < 8 ? 30 + upper : 90 + upper - 8,
                          lower < 8 ? 40 + lower : 100 + lower - 8);
            out += buffer;
        }
    }
    out += "\033[0m\0338";
    std::size_t done = 0;
    while (done < out.size()) {
        ssize_t n = write(tty, out.data() + done, out.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
}

struct Icons {
    std::map<const void*, std::optional<IconImage>> decoded;
    const IconImage* find(HINSTANCE instance, LPCSTR name) {
        const RESOURCEENTRY* resource = FindResource(instance, RT_GROUP_ICON, name);
        if (resource == nullptr) return nullptr;
        auto it = decoded.find(resource->data);
        if (it == decoded.end()) {
            it = decoded
                     .emplace(resource->data,
                              DecodeIcon(static_cast<const unsigned char*>(resource->data),
                                         resource->size))
                     .first;
        }
        return it->second ? &*it->second : nullptr;
    }
};

// Word-wrapped lines of a text, at most width columns each.
std::vector<std::string> Wrap(const std::string& text, int width) {
    std::vector<std::string> lines;
    std::string line, word;
    auto flushWord = [&] {
        while (static_cast<int>(word.size()) > width) {
            if (!line.empty()) lines.push_back(line), line.clear();
            lines.push_back(word.substr(0, static_cast<std::size_t>(width)));
            word.erase(0, static_cast<std::size_t>(width));
        }
        if (word.empty()) return;
        if (line.empty())
            line = word;
        else if (static_cast<int>(line.size() + 1 + word.size()) <= width)
            line += " " + word;
        else
            lines.push_back(line), line = word;
        word.clear();
    };
    for (char c : text) {
        if (c == ' ')
            flushWord();
        else
            word.push_back(c);
    }
    flushWord();
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// A plain top-level window: caption bar, frame and its static texts.
void DrawOtherWindow(const Window& window, int top, int left, int width, int maxRows) {
    std::vector<std::string> lines;
    for (HWND child : window.children) {
        Window* c = LookupWindow(child);
        if (c == nullptr || !c->visible) continue;
        for (auto& line : Wrap(VisibleText(*c), width - 4)) lines.push_back(line);
    }
    int rows = std::min(maxRows, static_cast<int>(lines.size()) + 3);
    if (rows < 3) return;
    attr_t face = ColourAttr(kBlack, kYellow);
    Fill({top, left, rows, width}, face);
    Frame({top, left, rows, width}, face);
    attr_t caption = ColourAttr(kWhite, kNavy) | A_BOLD;
    Fill({top, left, 1, width}, caption);
    int titleLength = std::min(static_cast<int>(window.text.size()), width - 2);
    Text(top, left + (width - titleLength) / 2, width - 2, window.text, caption, false);
    for (int i = 0; i + 3 <= rows && i < static_cast<int>(lines.size()); ++i) {
        Text(top + 1 + i, left + 2, width - 4, lines[static_cast<std::size_t>(i)], face, false);
    }
}

// The length of a control's text as drawn: the & of a mnemonic takes no cell.
int DrawnLength(LPCSTR text) {
    int length = 0;
    for (const char* c = text; c != nullptr && *c != '\0'; ++c) {
        if (*c == '&' && c[1] != '\0' && c[1] != '&') continue;
        ++length;
    }
    return length;
}

// A scale at which each control can still be used: a text shown whole, a
// framed field and every push button with their frames (three rows each),
// and a button's label inside its frame.  Below that a field loses its frame
// and a label its end, and the dialog can no longer be read.
bool Usable(const DIALOGTEMPLATE& tmpl, const Scale& s) {
    for (WORD i = 0; i < tmpl.itemCount; ++i) {
        const DIALOGITEMTEMPLATE& item = tmpl.items[i];
        CellRect r = ItemCells(item, s, 0, 0);
        bool button =
            strcasecmp(item.className, "button") == 0 && (item.style & 0x0FL) <= BS_DEFPUSHBUTTON;
        bool field = strcasecmp(item.className, "edit") == 0 && (item.style & WS_BORDER);
        bool text = strcasecmp(item.className, "static") == 0 && (item.style & 0x0FL) <= SS_RIGHT;
        if ((button || field) && r.rows < 3) return false;
        if (button && r.cols < DrawnLength(item.text) + 2) return false;
        if (text && r.cols < DrawnLength(item.text)) return false;
    }
    return true;
}

// The terminal cells a dialog needs at the finest scale that fits, or nothing.
const Scale* ScaleFor(const DIALOGTEMPLATE& tmpl, int screenRows, int screenCols, int& width,
                      int& height) {
    for (const Scale& s : kScales) {
        if (!Usable(tmpl, s)) continue;
        width = (tmpl.cx + s.unitsPerColumn - 1) / s.unitsPerColumn + 2;
        height = (tmpl.cy + s.unitsPerRow - 1) / s.unitsPerRow + 2;
        if (width <= screenCols && height <= screenRows - 1) return &s;
    }
    return nullptr;
}

// The hint line says only what the keys do now: Tab when there is another
// stop to go to, Enter when it presses a button, Alt+letter when a button
// takes its mnemonic.
std::string HintLine(const Window& dialog) {
    int stops = 0;
    bool mnemonic = false;
    for (HWND child : dialog.children) {
        Window* c = LookupWindow(child);
        if (c == nullptr || !c->visible || !c->enabled) continue;
        if (c->style & WS_TABSTOP) ++stops;
        if (IsPushButton(*c) && MnemonicOf(c->text) != 0) mnemonic = true;
    }
    std::string hint;
    if (stops > 1) hint += "Tab: next field  ";
    Window* button = LookupWindow(DefaultPushButton(dialog.hwnd));
    if (button && button->enabled) {
        int at;
        hint += "Enter: " + Label(button->text, at) + "  ";
    }
    if (mnemonic) hint += "Alt+letter: button  ";
    if (hint.empty()) hint = "No button can be pressed yet  ";
    hint += "Ctrl+C: leave";
    return hint;
}

}  // namespace

bool DialogFits(const DIALOGTEMPLATE& tmpl, int rows, int columns) {
    int width = 0, height = 0;
    return ScaleFor(tmpl, rows, columns, width, height) != nullptr;
}

bool DialogNeeds(const DIALOGTEMPLATE& tmpl, int& neededRows, int& neededColumns) {
    int width = 0, height = 0;
    // The largest usable scale draws the smallest dialog: the coarsest scale
    // comes last in the table.
    for (auto it = std::rbegin(kScales); it != std::rend(kScales); ++it) {
        if (!Usable(tmpl, *it)) continue;
        width = (tmpl.cx + it->unitsPerColumn - 1) / it->unitsPerColumn + 2;
        height = (tmpl.cy + it->unitsPerRow - 1) / it->unitsPerRow + 2;
        neededRows = height + 1;  // and the hint line
        neededColumns = width;
        return true;
    }
    return false;
}

void PaintScreen(HWND hDlg, int tty) {
    static Icons icons;
    Window* dialog = LookupWindow(hDlg);
    if (dialog == nullptr || dialog->dialogTemplate == nullptr) return;
    const DIALOGTEMPLATE& tmpl = *dialog->dialogTemplate;
    int screenRows, screenCols;
    getmaxyx(stdscr, screenRows, screenCols);
    erase();
    curs_set(0);

    int width = 0, height = 0;
    const Scale* scale = ScaleFor(tmpl, screenRows, screenCols, width, height);
    if (scale == nullptr) {
        mvaddstr(0, 0, "Make the terminal larger to see the dialog.");
        refresh();
        return;
    }

    // The other visible top-level windows go to the right when there is room,
    // else below.
    std::vector<const Window*> others;
    for (HWND hwnd : TopLevelWindows()) {
        Window* w = LookupWindow(hwnd);
        if (w && hwnd != hDlg && IsWindowVisible(hwnd)) others.push_back(w);
    }
    int otherWidth = std::clamp(screenCols - width - 2, 0, 30);
    bool beside = !others.empty() && otherWidth >= 20;
    int left = (screenCols - width - (beside ? otherWidth + 2 : 0)) / 2;
    int top = std::max(0, (screenRows - 1 - height) / 2);

    bool threeD = Ctl3dActive(dialog->instance);
    int faceColour = threeD ? kSilver : kWhite;
    attr_t face = ColourAttr(kBlack, faceColour);
    CellRect box{top, left, height, width};
    Fill(box, face);
    Frame(box, face | ((tmpl.style & DS_MODALFRAME) ? A_BOLD : A_NORMAL));
    if ((tmpl.style & WS_CAPTION) == WS_CAPTION) {
        attr_t caption = ColourAttr(kWhite, kNavy) | A_BOLD;
        Fill({top, left, 1, width}, caption);
        int length = std::min(static_cast<int>(dialog->text.size()), width - 2);
        Text(top, left + (width - length) / 2, width - 2, dialog->text, caption, false);
        if (tmpl.style & WS_SYSMENU) Text(top, left, 3, "[-]", caption, false);
    }

    int originRow = top + 1, originCol = left + 1;
    IconPlacement icon;
    std::vector<CellRect> blackRects;
    int caretRow = -1, caretCol = -1;
    HWND focus = GetFocus();
    HWND defaultButton = DefaultPushButton(hDlg);
    for (HWND child : dialog->children) {
        Window* c = LookupWindow(child);
        if (c == nullptr || !c->visible || c->templateIndex < 0 ||
            c->templateIndex >= tmpl.itemCount)
            continue;
        CellRect r = ItemCells(tmpl.items[c->templateIndex], *scale, originRow, originCol);
        r.cols = std::min(r.cols, left + width - 1 - r.left);
        r.rows = std::min(r.rows, top + height - 1 - r.top);
        if (r.cols <= 0 || r.rows <= 0) continue;
        DWORD kind = c->style & 0x0FL;
        if (IsClass(*c, "static")) {
            if (kind == SS_BLACKRECT) {
                Fill(r, ColourAttr(kBlack, kBlack));
                blackRects.push_back(r);
            } else if (kind == SS_ICON) {
                if (const IconImage* image = icons.find(c->instance, c->text.c_str())) {
                    // An icon is 32 x 32 pixels, whatever the size of its control.
                    int pixelsPerColumn = scale->unitsPerColumn * dialog->cxChar / 4;
                    int pixelsPerRow = scale->unitsPerRow * dialog->cyChar / 8;
                    icon.image = image;
                    icon.cells = {
                        r.top, r.left,
                        std::max(1, (32 + pixelsPerRow / 2) / std::max(1, pixelsPerRow)),
                        std::max(1, (32 + pixelsPerColumn / 2) / std::max(1, pixelsPerColumn))};
                    icon.cells.cols = std::min(icon.cells.cols, left + width - 1 - r.left);
                    icon.cells.rows = std::min(icon.cells.rows, top + height - 1 - r.top);
                }
            } else {
                attr_t a = ColourAttr(c->enabled ? kBlack : kGrey, faceColour);
                int length = std::min(LabelLength(c->text), r.cols);
                int col = kind == SS_RIGHT    ? r.left + r.cols - length
                          : kind == SS_CENTER ? r.left + (r.cols - length) / 2
                                              : r.left;
                Text(r.top, col, r.cols, c->text, a, true);
            }
        } else if (IsClass(*c, "edit")) {
            attr_t field = ColourAttr(c->enabled ? kBlack : kGrey, kWhite);
            int row = r.top + r.rows / 2;
            if (r.rows >= 3 && (c->style & WS_BORDER)) {
                Fill(r, field);
                Frame(r, threeD ? ColourAttr(kGrey, kWhite) : field);
                Text(row, r.left + 1, r.cols - 2, VisibleText(*c), field, false);
                caretCol = r.left + 1 + std::min(static_cast<int>(c->text.size()), r.cols - 3);
            } else {
                Fill({row, r.left, 1, r.cols}, field);
                Text(row, r.left, r.cols, VisibleText(*c), field, false);
                caretCol = r.left + std::min(static_cast<int>(c->text.size()), r.cols - 1);
            }
            if (child == focus) caretRow = row;
        } else if (IsPushButton(*c)) {
            bool isDefault = child == defaultButton;
            attr_t buttonFace = ColourAttr(c->enabled ? kBlack : kGrey, kSilver);
            if (!c->enabled) buttonFace |= A_DIM;
            int row = r.top + r.rows / 2;
            // The default button has the thick border, the others a thin one;
            // a disabled button a dotted one.
            char horizontal = isDefault ? '=' : c->enabled ? '-' : '.';
            char vertical = c->enabled ? '|' : ':';
            if (r.rows >= 3) {
                Fill(r, buttonFace);
                Frame(r, ColourAttr(kBlack, kSilver) | (isDefault ? A_BOLD : A_NORMAL), horizontal,
                      vertical);
            } else {
                Fill({row, r.left, 1, r.cols}, buttonFace);
                Text(row, r.left, 1, isDefault ? "<" : c->enabled ? "[" : ":", buttonFace, false);
                Text(row, r.left + r.cols - 1, 1,
                     isDefault    ? ">"
                     : c->enabled ? "]"
                                  : ":",
                     buttonFace, false);
            }
            // The focused button shows its focus rectangle around the label; a
            // disabled one has no mnemonic to offer.
            int mnemonicAt;
            std::string text = c->enabled ? c->text : Label(c->text, mnemonicAt);
            std::string label = child == focus ? "[" + text + "]" : text;
            int length = std::min(c->enabled ? LabelLength(label) : static_cast<int>(label.size()),
                                  r.cols - 2);
            Text(row, r.left + (r.cols - length) / 2, r.cols - 2, label,
                 buttonFace | (isDefault ? A_BOLD : A_NORMAL), c->enabled);
        }
    }
    if (icon.image) {
        icon.background = faceColour;
        for (const CellRect& b : blackRects) {
            if (icon.cells.top >= b.top && icon.cells.top < b.top + b.rows &&
                icon.cells.left >= b.left && icon.cells.left < b.left + b.cols) {
                icon.background = kBlack;
            }
        }
        if (CanDrawHalfBlocks() && ColoursInUse()) {
            Fill(icon.cells, ColourAttr(kBlack, icon.background));
        } else {
            DrawIconCells(icon);
        }
    }

    if (!others.empty()) {
        int otherTop = beside ? top : top + height;
        int otherLeft = beside ? left + width + 2 : left;
        int otherRows = beside ? screenRows - 1 - top : screenRows - 1 - otherTop;
        for (const Window* other : others) {
            if (otherRows < 3) break;
            DrawOtherWindow(*other, otherTop, otherLeft, beside ? otherWidth : width, otherRows);
            otherTop += 5;
            otherRows -= 5;
        }
    }
    attrset(A_DIM);
    mvaddnstr(screenRows - 1, 0, HintLine(*dialog).c_str(), screenCols);
    attrset(A_NORMAL);
    if (caretRow >= 0) {
        move(caretRow, caretCol);
        curs_set(1);
    }
    refresh();
    if (icon.image && CanDrawHalfBlocks() && ColoursInUse()) EmitHalfBlockIcon(icon, tty);
}

}  // namespace platform
