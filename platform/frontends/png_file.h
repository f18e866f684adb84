// Writing the screen surface as a PNG file (libpng): an image of 4-bit
// palette indices with the 16 VGA colours as its palette, so that every pixel
// of the file is exactly the colour on the screen.
#pragma once

#include <string>

#include "platform/gdi/screen_surface.h"

namespace platform {

// Writes the PNG to path as ordinary tools write their output.  A regular
// file (or a new one) is replaced only once the whole image is written: a
// temporary file beside it is made first and then renamed, and a symbolic
// link is followed to the file it names, so the link stays.  A FIFO or a
// character device takes the picture as a stream (a device is never
// replaced), and so does an open descriptor named as /dev/stdout, /dev/fd/N
// or /proc/self/fd/N.  Anything else (a directory, a block device, a
// socket) cannot take a picture and is refused.
// Throws std::runtime_error naming the file when it cannot be written.
class PngFile {
  public:
    // Opens the destination (or makes the temporary file) at once, so that
    // a path that cannot be written is known before anything else is done.
    explicit PngFile(std::string path);
    ~PngFile();
    PngFile(const PngFile&) = delete;
    PngFile& operator=(const PngFile&) = delete;

    void write(const ScreenSurface& screen);
    const std::string& path() const { return path_; }

  private:
    void openReplacement(const std::string& target);
    void openStream(const std::string& target);

    std::string path_;       // as the user gave it
    std::string target_;     // the file a replacement is renamed to
    std::string temporary_;  // empty when the picture goes out as a stream
    int fd_ = -1;
};

}  // namespace platform
