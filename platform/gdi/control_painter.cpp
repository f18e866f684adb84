// The controls as Windows 3.1 draws them, with the 3-D look where the
// three-dimensional controls library subclasses the dialog:
//
// - static text (SS_LEFT, SS_CENTER, SS_RIGHT) word-wrapped in its box on the
//   dialog's face, with the mnemonic underlined unless SS_NOPREFIX;
// - SS_ICON: the icon resource at the control's top left, through its AND
//   mask, so that what lies beneath shows where the mask is set;
// - SS_BLACKRECT: a box in the window-frame colour;
// - the single-line edit: a white field with one mask character a character
//   for ES_PASSWORD and the caret after the text while it has the focus;
//   sunken in the 3-D look (a shadow line outside the control, its border
//   dark on the top and left and light on the bottom and right);
// - push buttons: a black border with its corner pixels left out, the thick
//   border of the default button, a raised bevel, the centred label in grey
//   while disabled, and the dotted focus rectangle around the label.
#include "platform/gdi/control_painter.h"

#include <map>
#include <optional>

#include "platform/core/module.h"
#include "platform/core/session.h"
#include "platform/gdi/drawing.h"
#include "platform/gdi/fonts.h"
#include "platform/gdi/icon_image.h"
#include "platform/gdi/vga_palette.h"
#include "platform/user/dialog.h"

namespace platform {

namespace {

constexpr DWORD kStaticKind = 0x0FL;
constexpr DWORD kNoPrefix = 0x80L;  // SS_NOPREFIX

std::uint8_t Sys(int index) { return VgaColourOf(GetSysColor(index)); }

const BitmapFont& FontFor(const Window& control) {
    const BitmapFont* font = FontBitmap(control.font);
    if (font == nullptr) font = FontBitmap(0);
    if (font == nullptr) throw std::runtime_error("no font to draw the screen with");
    return *font;
}

// The icons of the session's modules, decoded once each.
struct IconCache {
    std::map<const void*, std::optional<IconImage>> decoded;
};

const IconImage* FindIcon(HINSTANCE instance, const std::string& name) {
    const RESOURCEENTRY* resource = FindResource(instance, RT_GROUP_ICON, name.c_str());
    if (resource == nullptr || resource->data == nullptr) return nullptr;
    auto& decoded = Session::current().state<IconCache>().decoded;
    auto it = decoded.find(resource->data);
    if (it == decoded.end()) {
        it = decoded
                 .emplace(
                     resource->data,
                     DecodeIcon(static_cast<const unsigned char*>(resource->data), resource->size))
                 .first;
    }
    return it->second ? &*it->second : nullptr;
}

void PaintStatic(const ControlPaint& paint, const Window& control, const Box& box) {
    ScreenSurface& screen = paint.screen;
    DWORD kind = control.style & kStaticKind;
    if (kind == SS_BLACKRECT) {
        screen.fill(box, Sys(COLOR_WINDOWFRAME));
        return;
    }
    if (kind == SS_ICON) {
        if (const IconImage* icon = FindIcon(control.instance, control.text)) {
            DrawIconImage(screen, *icon, box.left, box.top);
        }
        return;
    }
    if (kind > SS_RIGHT) return;  // the other rectangles and frames are not used here
    screen.fill(box, paint.threeD ? Sys(COLOR_BTNFACE) : Sys(COLOR_WINDOW));
    const BitmapFont& font = FontFor(control);
    bool prefix = (control.style & kNoPrefix) == 0;
    std::uint8_t colour = control.enabled ? Sys(COLOR_WINDOWTEXT) : Sys(COLOR_GRAYTEXT);
    int top = box.top;
    for (const std::string& line : WrapText(font, control.text, box.width(), prefix)) {
        int width = LineWidth(font, line, prefix);
        int x = kind == SS_RIGHT    ? box.right - width
                : kind == SS_CENTER ? box.left + (box.width() - width) / 2
                                    : box.left;
        DrawLine(screen, font, x, top, line, colour, prefix);
        top += font.height();
        if (top >= box.bottom) break;
    }
}

void PaintEdit(const ControlPaint& paint, const Window& control, const Box& box) {
    ScreenSurface& screen = paint.screen;
    Box field = box;
    if (control.style & WS_BORDER) {
        if (paint.threeD) {
            EdgeRing(screen, box.inset(-1, -1), Sys(COLOR_BTNSHADOW), Sys(COLOR_BTNHIGHLIGHT));
            EdgeRing(screen, box, Sys(COLOR_WINDOWFRAME), Sys(COLOR_BTNFACE));
        } else {
            FrameRing(screen, box, Sys(COLOR_WINDOWFRAME));
        }
        field = box.inset(1, 1);
    }
    screen.fill(field, Sys(COLOR_WINDOW));
    const BitmapFont& font = FontFor(control);
    // One pixel of margin on either side, the line in the middle of the field.
    int x = field.left + 1;
    int top = field.top + std::max(0, (field.height() - font.height()) / 2);
    Box saved = screen.clip();
    screen.setClip(saved.intersect(field));
    std::string shown = VisibleText(control);
    std::uint8_t colour = control.enabled ? Sys(COLOR_WINDOWTEXT) : Sys(COLOR_GRAYTEXT);
    int width = DrawLine(screen, font, x, top, shown, colour, false);
    if (control.hwnd == paint.focus) {
        // The caret, one pixel wide and as high as the font, inverts what it covers.
        for (int y = top; y < top + font.height(); ++y) screen.invert(x + width, y);
    }
    screen.setClip(saved);
}

void PaintPushButton(const ControlPaint& paint, const Window& control, const Box& box) {
    ScreenSurface& screen = paint.screen;
    if (box.width() < 4 || box.height() < 4) return;
    std::uint8_t frame = Sys(COLOR_WINDOWFRAME);
    screen.fill(box.inset(1, 1), Sys(COLOR_BTNFACE));
    // The border's corner pixels are left out, which rounds the button.
    screen.horizontal(box.left + 1, box.right - 1, box.top, frame);
    screen.horizontal(box.left + 1, box.right - 1, box.bottom - 1, frame);
    screen.vertical(box.left, box.top + 1, box.bottom - 1, frame);
    screen.vertical(box.right - 1, box.top + 1, box.bottom - 1, frame);
    Box inner = box.inset(1, 1);
    if (ShowsDefaultBorder(control)) {
        FrameRing(screen, inner, frame);
        inner = inner.inset(1, 1);
    }
    // The bevel: one line of highlight on the top and left, two of shadow on
    // the bottom and right.
    std::uint8_t light = Sys(COLOR_BTNHIGHLIGHT), shadow = Sys(COLOR_BTNSHADOW);
    screen.horizontal(inner.left, inner.right - 1, inner.top, light);
    screen.vertical(inner.left, inner.top, inner.bottom - 1, light);
    for (int i = 0; i < 2; ++i) {
        screen.horizontal(inner.left + i, inner.right, inner.bottom - 1 - i, shadow);
        screen.vertical(inner.right - 1 - i, inner.top + i, inner.bottom, shadow);
    }
    Box face{inner.left + 1, inner.top + 1, inner.right - 2, inner.bottom - 2};

    const BitmapFont& font = FontFor(control);
    int width = LineWidth(font, control.text, true);
    int x = face.left + (face.width() - width) / 2;
    int top = face.top + (face.height() - font.height()) / 2;
    Box saved = screen.clip();
    screen.setClip(saved.intersect(face));
    std::uint8_t colour = control.enabled ? Sys(COLOR_BTNTEXT) : Sys(COLOR_GRAYTEXT);
    DrawLine(screen, font, x, top, control.text, colour, true);
    if (control.hwnd == paint.focus) {
        // Around the label, one pixel clear of it on either side.
        FocusRing(screen, Box{x - 2, top, x + width + 2, top + font.height()}.intersect(face));
    }
    screen.setClip(saved);
}

}  // namespace

bool ShowsDefaultBorder(const Window& button) {
    return IsPushButton(button) && DefaultPushButton(button.parent) == button.hwnd;
}

void PaintControl(const ControlPaint& paint, const Window& control) {
    Box box{paint.originX + control.rect.left, paint.originY + control.rect.top,
            paint.originX + control.rect.right, paint.originY + control.rect.bottom};
    if (IsClass(control, "static"))
        PaintStatic(paint, control, box);
    else if (IsClass(control, "edit"))
        PaintEdit(paint, control, box);
    else if (IsPushButton(control))
        PaintPushButton(paint, control, box);
}

}  // namespace platform
