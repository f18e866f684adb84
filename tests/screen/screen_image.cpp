// Reading pictures back and finding things in them.
#include "tests/screen/screen_image.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>

namespace screentest {

// Gives the screen tests their pixel checks and the shell helpers that run the program. A picture
// goes from file to packed 0xRRGGBB values, which the search functions then scan through half-open
// boxes, right and bottom excluded. Boxes must lie inside the picture, because pixel lookup checks
// no bounds; a failed read gives a 0 x 0 image, so callers check the width before they look
// further.
Image ReadPng(const std::string& path) {
    Image image;
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) {
        ADD_FAILURE() << path << " is no PNG: " << png.message;
        return image;
    }
    png.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> bytes(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, bytes.data(), 0, nullptr)) {
        ADD_FAILURE() << path << " cannot be read: " << png.message;
        return image;
    }
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    image.rgb.resize(static_cast<std::size_t>(image.width * image.height));
    // Row stride 0 above packs the rows without padding, so pixel i starts at byte i * 3.
    for (std::size_t i = 0; i < image.rgb.size(); ++i) {
        image.rgb[i] = (static_cast<std::uint32_t>(bytes[i * 3]) << 16) | (bytes[i * 3 + 1] << 8) |
                       bytes[i * 3 + 2];
    }
    return image;
}

std::set<std::uint32_t> ColoursIn(const Image& image, const Box& box) {
    std::set<std::uint32_t> colours;
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x) colours.insert(image.at(x, y));
    return colours;
}

Box Extent(const Image& image, const Box& box, std::uint32_t colour) {
    // Starts inside out, so the first match sets all four edges: in {0, 0, 10, 10} a lone pixel at
    // (3, 4) gives {3, 4, 4, 5}. Without a match it stays inverted and counts as empty.
    Box extent{box.right, box.bottom, box.left, box.top};
    for (int y = box.top; y < box.bottom; ++y) {
        for (int x = box.left; x < box.right; ++x) {
            if (image.at(x, y) != colour) continue;
            extent = {std::min(extent.left, x), std::min(extent.top, y),
                      std::max(extent.right, x + 1), std::max(extent.bottom, y + 1)};
        }
    }
    return extent.empty() ? Box{} : extent;
}

int ColumnRuns(const Image& image, const Box& box, std::uint32_t colour) {
    int runs = 0;
    bool inRun = false;
    for (int x = box.left; x < box.right; ++x) {
        bool has = false;
        for (int y = box.top; y < box.bottom && !has; ++y) has = image.at(x, y) == colour;
        // Only a change from a clear column to a marked one counts: marked columns 1, 2 and 5 make
        // two runs.
        if (has && !inRun) ++runs;
        inRun = has;
    }
    return runs;
}

Box ButtonFace(const Box& button) { return button.inset(4, 4); }

bool HasThickBorder(const Image& image, const Box& button) {
    int middle = (button.top + button.bottom) / 2;
    return image.at(button.left + 1, middle) == kBlack &&
           image.at(button.right - 2, middle) == kBlack &&
           image.at((button.left + button.right) / 2, button.top + 1) == kBlack;
}

std::string Quote(const std::string& word) {
    std::string quoted = "'";
    // A single quote cannot be escaped inside single quotes, so it closes them, adds an escaped
    // quote and reopens them: it's becomes 'it'\''s'.
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

int Shell(const std::string& command) {
    int status = std::system(command.c_str());
    // -1 stands for a command that did not exit normally, which no real exit status (0 to 255) can
    // equal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string InitMachine(const std::string& directory) {
    int code = Shell(Quote(DESKWARD_BINARY) + " init " + Quote(directory) +
                     " --owner-password OWNER1 > /dev/null");
    EXPECT_EQ(code, 0) << "deskward init";
    return directory;
}

}  // namespace screentest
