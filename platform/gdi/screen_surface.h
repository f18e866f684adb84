// The screen of the machine's display as GDI owns it: ScreenWidth x
// ScreenHeight pixels, each one of the 16 VGA colours (vga_palette.h).  What
// USER's windows look like is painted into it (screen_painter.h); frontends
// show it in a window or write it to a file.  Every draw is clipped to the
// surface and to the clip box that the painter sets.
#pragma once

#include <cstdint>
#include <vector>

namespace platform {

// A box of pixels: left and top inside, right and bottom just outside.
struct Box {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool empty() const { return right <= left || bottom <= top; }
    bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    Box inset(int dx, int dy) const { return {left + dx, top + dy, right - dx, bottom - dy}; }
    Box intersect(const Box& other) const;
    bool operator==(const Box&) const = default;
};

class ScreenSurface {
  public:
    // The largest display the stand-in draws.
    static constexpr int kMaxSide = 4096;

    // Throws std::runtime_error for a size that is not 1 to kMaxSide pixels a side.
    ScreenSurface(int width, int height);

    int width() const { return width_; }
    int height() const { return height_; }
    Box bounds() const { return {0, 0, width_, height_}; }
    std::uint8_t at(int x, int y) const { return pixels_[Index(x, y)]; }
    // Row-major from the top, one VGA colour index a pixel.
    const std::vector<std::uint8_t>& pixels() const { return pixels_; }

    void setClip(const Box& clip) { clip_ = clip.intersect(bounds()); }
    void resetClip() { clip_ = bounds(); }
    const Box& clip() const { return clip_; }

    void set(int x, int y, std::uint8_t colour);
    // The complementary colour (index ^ 15), as an inverting draw shows it.
    void invert(int x, int y);
    void fill(const Box& box, std::uint8_t colour);
    void horizontal(int x0, int x1, int y, std::uint8_t colour);  // x0 .. x1 - 1
    void vertical(int x, int y0, int y1, std::uint8_t colour);    // y0 .. y1 - 1

  private:
    std::size_t Index(int x, int y) const { return static_cast<std::size_t>(y) * width_ + x; }
    int width_;
    int height_;
    std::vector<std::uint8_t> pixels_;
    Box clip_;
};

// The screen of the current session, made on first use at the machine's
// display size (throws std::runtime_error when that cannot be drawn).
ScreenSurface& Screen();

}  // namespace platform
