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

namespace {

// A symbolic link's target, relative to the link's own directory when it is
// not absolute.
std::string LinkTarget(const std::string& link) {
    std::vector<char> buffer(4096);
    ssize_t length = readlink(link.c_str(), buffer.data(), buffer.size() - 1);
    if (length < 0) return "";
    std::string target(buffer.data(), static_cast<std::size_t>(length));
    if (!target.empty() && target[0] != '/') {
        target = (std::filesystem::path(link).parent_path() / target).string();
    }
    return target;
}

// The descriptor that /dev/stdout, /dev/fd/N or /proc/self/fd/N (or this
// process's own /proc/PID/fd/N) names, or -1.
int NamedDescriptor(const std::string& path) {
    std::string number;
    const std::string self = "/proc/" + std::to_string(getpid()) + "/fd/";
    for (const std::string& prefix :
         {std::string("/dev/fd/"), std::string("/proc/self/fd/"), self}) {
        if (path.rfind(prefix, 0) == 0) number = path.substr(prefix.size());
    }
    if (number.empty() || number.size() > 9 ||
        number.find_first_not_of("0123456789") != std::string::npos) {
        return -1;
    }
    return std::stoi(number);
}

}  // namespace

PngFile::PngFile(std::string path) : path_(std::move(path)) {
    auto refuse = [this](const std::string& why) {
        throw std::runtime_error("the screenshot '" + path_ + "' cannot be written: " + why);
    };
    if (std::filesystem::path(path_).filename().empty()) {
        throw std::runtime_error("'" + path_ + "' names no file");
    }
    // Symbolic links are followed one by one, as the kernel would, so that a
    // link to a file yet to be made still leads to that file.
    std::string target = path_;
    for (int hops = 0;; ++hops) {
        if (hops > 40) refuse(std::strerror(ELOOP));
        int descriptor = NamedDescriptor(target);
        if (descriptor >= 0) {
            // An open descriptor takes the picture where it stands.
            fd_ = dup(descriptor);
            if (fd_ < 0) refuse(std::strerror(errno));
            struct stat info {};
            if (fstat(fd_, &info) != 0 || S_ISDIR(info.st_mode)) refuse("it is no file");
            return;
        }
        struct stat info {};
        if (lstat(target.c_str(), &info) != 0) {
            if (errno != ENOENT) refuse(std::strerror(errno));
            openReplacement(target);  // a new file
            return;
        }
        if (S_ISLNK(info.st_mode)) {
            target = LinkTarget(target);
            if (target.empty()) refuse(std::strerror(errno));
            continue;
        }
        if (S_ISREG(info.st_mode)) {
            openReplacement(target);
        } else if (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode)) {
            openStream(target);
        } else {
            refuse(S_ISDIR(info.st_mode) ? "it is a directory" : "it cannot take a picture");
        }
        return;
    }
}

void PngFile::openReplacement(const std::string& target) {
    std::filesystem::path place(target);
    target_ = target;
    temporary_ = (place.parent_path() / ("." + place.filename().string() + ".XXXXXX")).string();
    if (place.parent_path().empty()) temporary_ = "." + place.filename().string() + ".XXXXXX";
    std::vector<char> name(temporary_.begin(), temporary_.end());
    name.push_back('\0');
    fd_ = mkstemp(name.data());
    if (fd_ < 0) {
        temporary_.clear();
        throw std::runtime_error("the screenshot '" + path_ +
                                 "' cannot be written: " + std::strerror(errno));
    }
    temporary_ = name.data();
    // A new file gets the permissions that the user's mask leaves, as any other would.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd_, 0666 & ~mask);
}

void PngFile::openStream(const std::string& target) {
    // Opened as it stands: never created, emptied or replaced.
    fd_ = open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) {
        throw std::runtime_error("the screenshot '" + path_ +
                                 "' cannot be written: " + std::strerror(errno));
    }
}

PngFile::~PngFile() {
    if (fd_ >= 0) {
        close(fd_);
        if (!temporary_.empty()) unlink(temporary_.c_str());
    }
}

void PngFile::write(const ScreenSurface& screen) {
    if (fd_ < 0) throw std::runtime_error("the screenshot '" + path_ + "' was written already");
    std::size_t stride = static_cast<std::size_t>(screen.width() + 1) / 2;
    std::vector<std::uint8_t> packed(stride * static_cast<std::size_t>(screen.height()), 0);
    for (int y = 0; y < screen.height(); ++y) {
        for (int x = 0; x < screen.width(); ++x) {
            std::uint8_t& byte =
                packed[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x / 2)];
            byte = static_cast<std::uint8_t>(byte |
                                             (x % 2 == 0 ? screen.at(x, y) << 4 : screen.at(x, y)));
        }
    }
    int fd = fd_;
    fd_ = -1;
    auto fail = [this](const std::string& why) {
        if (!temporary_.empty()) unlink(temporary_.c_str());
        throw std::runtime_error("the screenshot '" + path_ + "' cannot be written: " + why);
    };
    FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
        std::string why = std::strerror(errno);
        close(fd);
        fail(why);
    }
    char error[128] = "";
    bool encoded = EncodePng(file, screen.width(), screen.height(), packed.data(), stride, error,
                             sizeof error);
    // A replacement is the screenshot only once every byte of it has reached
    // the disk; a stream has no disk to wait for.
    std::string why = encoded ? "" : error;
    if (encoded && std::fflush(file) != 0) why = std::strerror(errno);
    if (why.empty() && !temporary_.empty() && fsync(fileno(file)) != 0) why = std::strerror(errno);
    if (std::fclose(file) != 0 && why.empty()) why = std::strerror(errno);
    if (!why.empty()) fail(why);
    if (!temporary_.empty() && std::rename(temporary_.c_str(), target_.c_str()) != 0) {
        fail(std::strerror(errno));
    }
}

}  // namespace platform
