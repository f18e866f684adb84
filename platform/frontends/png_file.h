// Writing the screen surface as a PNG file (libpng): an image of 4-bit
// palette indices with the 16 VGA colours as its palette, so that every pixel
// of the file is exactly the colour on the screen.
#pragma once

#include <string>

#include "platform/gdi/screen_surface.h"

namespace platform {

// Writes the PNG to the file at path, replacing it only once the whole image
// is written: a temporary file beside it is made first and then renamed.
// Throws std::runtime_error naming the file when it cannot be written.
class PngFile {
  public:
    // Makes the temporary file at once, so that a path that cannot be
    // written is known before anything else is done.
    explicit PngFile(std::string path);
    ~PngFile();
    PngFile(const PngFile&) = delete;
    PngFile& operator=(const PngFile&) = delete;

    void write(const ScreenSurface& screen);
    const std::string& path() const { return path_; }

  private:
    std::string path_;
    std::string temporary_;
    int fd_ = -1;
};

}  // namespace platform
