// The PNG writer: libpng over a temporary file that is renamed into place.
#include "platform/frontends/png_file.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "platform/gdi/vga_palette.h"

namespace platform {

namespace {

// libpng reports its errors through longjmp, so the function that calls it
// holds nothing that needs a destructor after the setjmp.
bool EncodePng(FILE* file, int width, int height, const std::uint8_t* packed, std::size_t stride,
               char* error, std::size_t errorSize) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) {
        std::snprintf(error, errorSize, "libpng cannot be started");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    // setjmp returns 0 when first called; a libpng error in any call below jumps back here with a
    // nonzero value, so both failures share one cleanup.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        std::snprintf(error, errorSize, "libpng could not write the image");
        return false;
    }
    png_init_io(png, file);
    // Depth 4 means two pixels to a byte, the left one in the high half, which is how write()
    // packs its rows.
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 4,
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_color palette[kVgaColours];
    for (int i = 0; i < kVgaColours; ++i) {
        // The cast keeps the low eight bits after the shift: 0x008080 gives red 0x00, green 0x80
        // and blue 0x80.
        palette[i].red = static_cast<png_byte>(kVgaPalette[i] >> 16);
        palette[i].green = static_cast<png_byte>(kVgaPalette[i] >> 8);
        palette[i].blue = static_cast<png_byte>(kVgaPalette[i]);
    }
    png_set_PLTE(png, info, palette, kVgaColours);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        png_write_row(png, packed + static_cast<std::size_t>(y) * stride);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

PngFile::PngFile(std::string path) : path_(std::move(path)) {
    std::filesystem::path target(path_);
    // A path such as "shots/" ends in a separator and has an empty filename.
    if (target.filename().empty()) throw std::runtime_error("'" + path_ + "' names no file");
    // The temporary stays in the target's directory, because rename() cannot cross file systems:
    // "shots/a.png" gives "shots/.a.png.XXXXXX".
    temporary_ = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    if (target.parent_path().empty()) temporary_ = "." + target.filename().string() + ".XXXXXX";
    // mkstemp overwrites the X's in place, so it needs a writable, null-terminated copy.
    std::vector<char> name(temporary_.begin(), temporary_.end());
    name.push_back('\0');
    fd_ = mkstemp(name.data());
    if (fd_ < 0) {
        throw std::runtime_error("the screenshot '" + path_ +
                                 "' cannot be written: " + std::strerror(errno));
    }
    temporary_ = name.data();
    // A new file gets the permissions that the user's mask leaves, as any other would.
    mode_t mask = umask(0);
    // umask can be read only by setting it, so the old mask goes straight back.
    umask(mask);
    // mkstemp creates the file for its owner alone; a mask of 022 turns that into 0644.
    fchmod(fd_, 0666 & ~mask);
}

PngFile::~PngFile() {
    // A descriptor still held here means that write() never took it over, so the temporary is
    // dropped.
    if (fd_ >= 0) {
        close(fd_);
        unlink(temporary_.c_str());
    }
}

void PngFile::write(const ScreenSurface& screen) {
    if (fd_ < 0) throw std::runtime_error("the screenshot '" + path_ + "' was written already");
    // Rounded up for odd widths: 5 pixels take 3 bytes, and the last half byte stays 0.
    std::size_t stride = static_cast<std::size_t>(screen.width() + 1) / 2;
    std::vector<std::uint8_t> packed(stride * static_cast<std::size_t>(screen.height()), 0);
    for (int y = 0; y < screen.height(); ++y) {
        for (int x = 0; x < screen.width(); ++x) {
            std::uint8_t& byte =
                packed[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x / 2)];
            // Neighbouring pixels 3 and 10 become 0x3A; an index must stay within 0 to 15 or it
            // would spill into the other half.
            byte = static_cast<std::uint8_t>(byte |
                                             (x % 2 == 0 ? screen.at(x, y) << 4 : screen.at(x, y)));
        }
    }
    int fd = fd_;
    // From here the destructor does nothing, so each failure below must go through fail(), which
    // removes the temporary and throws.
    fd_ = -1;
    auto fail = [this](const std::string& why) {
        unlink(temporary_.c_str());
        throw std::runtime_error("the screenshot '" + path_ + "' cannot be written: " + why);
    };
    FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
        // The reason is saved first because close() may change errno.
        std::string why = std::strerror(errno);
        close(fd);
        fail(why);
    }
    char error[128] = "";
    bool encoded = EncodePng(file, screen.width(), screen.height(), packed.data(), stride, error,
                             sizeof error);
    // The file is the screenshot only once every byte of it has reached the disk.
    std::string why = encoded ? "" : error;
    // fflush must precede fsync, which sees only what has left the stdio buffer.
    if (encoded && (std::fflush(file) != 0 || fsync(fileno(file)) != 0)) why = std::strerror(errno);
    // The stream is closed even after a failure, to release the descriptor, but the first error is
    // the one reported.
    if (std::fclose(file) != 0 && why.empty()) why = std::strerror(errno);
    if (!why.empty()) fail(why);
    if (std::rename(temporary_.c_str(), path_.c_str()) != 0) fail(std::strerror(errno));
}

}  // namespace platform
