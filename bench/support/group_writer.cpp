// Writes Windows 3.x group files: the group header with its item offsets, one
// item record per item, then the texts.  Items carry no icon data, which
// Program Manager would draw as the default icon.
#include "bench/support/group_writer.h"

#include <cstdint>
#include <stdexcept>

namespace bench {

namespace {

constexpr std::size_t kHeaderSize = 34;   // up to the item offsets
constexpr std::size_t kItemSize = 24;     // one item record

void PutWord(std::string& bytes, std::size_t at, std::size_t value) {
    if (value > 0xFFFF) throw std::length_error("a group file must stay below 64 KB");
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}

std::size_t AddText(std::string& bytes, const std::string& text) {
    std::size_t at = bytes.size();
    bytes += text;
    bytes.push_back('\0');
    return at;
}

}  // namespace

std::string GroupFileBytes(const std::string& title, const std::vector<GroupItem>& items) {
    std::size_t itemsAt = kHeaderSize + 2 * items.size();
    std::string bytes(itemsAt + kItemSize * items.size(), '\0');
    bytes.replace(0, 4, "PMCC");
    PutWord(bytes, 8, 1);                  // shown normally
    PutWord(bytes, 10, 10);                // normal rectangle
    PutWord(bytes, 12, 10);
    PutWord(bytes, 14, 400);
    PutWord(bytes, 16, 300);
    PutWord(bytes, 24, 96);                // logical pixels per inch
    PutWord(bytes, 26, 96);
    bytes[28] = 4;                         // bits per pixel
    bytes[29] = 1;                         // planes
    PutWord(bytes, 32, items.size());
    PutWord(bytes, 22, AddText(bytes, title));
    for (std::size_t i = 0; i < items.size(); ++i) {
        std::size_t item = itemsAt + kItemSize * i;
        PutWord(bytes, kHeaderSize + 2 * i, item);
        PutWord(bytes, item + 0, 10 + 70 * (i % 6));  // position in the group window
        PutWord(bytes, item + 2, 10 + 60 * (i / 6));
        PutWord(bytes, item + 18, AddText(bytes, items[i].title));
        PutWord(bytes, item + 20, AddText(bytes, items[i].commandLine));
        PutWord(bytes, item + 22, AddText(bytes, ""));
    }
    if (bytes.size() % 2 != 0) bytes.push_back('\0');
    PutWord(bytes, 6, bytes.size());
    // The checksum makes the 16-bit words of the file sum to 0.
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        sum = static_cast<std::uint16_t>(sum + (static_cast<unsigned char>(bytes[i]) |
                                                (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    }
    PutWord(bytes, 4, static_cast<std::uint16_t>(0x10000 - sum));
    return bytes;
}

}  // namespace bench
