// The screen surface and its clipped drawing primitives.
#include "platform/gdi/screen_surface.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/core/session.h"
#include "platform/machine/machine.h"

namespace platform {

// Keeps the screen as one byte per pixel and applies the clip box inside set, invert and fill; the
// two line draws are fills one pixel thick. The constructor, setClip and resetClip keep the clip
// box within the surface, so a pixel that passes the clip is also a valid index into the array.
// Screen() hands out the session's surface.
Box Box::intersect(const Box& other) const {
    return {std::max(left, other.left), std::max(top, other.top), std::min(right, other.right),
            std::min(bottom, other.bottom)};
}

ScreenSurface::ScreenSurface(int width, int height) : width_(width), height_(height) {
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) {
        throw std::runtime_error("a screen of " + std::to_string(width) + " x " +
                                 std::to_string(height) + " pixels cannot be shown (1 to " +
                                 std::to_string(kMaxSide) + " pixels a side)");
    }
    pixels_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    clip_ = bounds();
}

void ScreenSurface::set(int x, int y, std::uint8_t colour) {
    if (clip_.contains(x, y)) pixels_[Index(x, y)] = colour & 0x0F;
}

void ScreenSurface::invert(int x, int y) {
    // Flips only the low four bits, so inverting the same pixel twice restores it: 7 becomes 8,
    // then 7 again.
    if (clip_.contains(x, y)) pixels_[Index(x, y)] ^= 0x0F;
}

void ScreenSurface::fill(const Box& box, std::uint8_t colour) {
    Box b = box.intersect(clip_);
    // Boxes that do not meet intersect to a reversed one: 0..10 against 20..30 gives left 20 and
    // right 10. It must not reach the index arithmetic below.
    if (b.empty()) return;
    for (int y = b.top; y < b.bottom; ++y) {
        std::fill_n(pixels_.begin() + static_cast<std::ptrdiff_t>(Index(b.left, y)), b.width(),
                    static_cast<std::uint8_t>(colour & 0x0F));
    }
}

void ScreenSurface::horizontal(int x0, int x1, int y, std::uint8_t colour) {
    fill({x0, y, x1, y + 1}, colour);
}

void ScreenSurface::vertical(int x, int y0, int y1, std::uint8_t colour) {
    fill({x, y0, x + 1, y1}, colour);
}

namespace {

struct ScreenState {
    std::unique_ptr<ScreenSurface> surface;
};

}  // namespace

ScreenSurface& Screen() {
    auto& state = Session::current().state<ScreenState>();
    if (!state.surface) {
        // The settings are read only here, so the surface keeps this size for as long as the
        // session holds it.
        const MachineSettings& settings = Session::current().machine().settings();
        state.surface =
            std::make_unique<ScreenSurface>(settings.screenWidth, settings.screenHeight);
    }
    return *state.surface;
}

}  // namespace platform
