// Writes and reads Program Manager group files (.GRP) of Windows 3.x.
#include "host/group_file.h"

#include <cstring>
#include <stdexcept>

namespace host {

namespace {

// Turns a GroupFile into the bytes of a group file and back, with every offset held in 16 bits.
// Writing lays down a zeroed header and item table, appends each item's record, texts and icon and
// patches their offsets in, then adds optional tags and finally the checksum. Reading goes the
// other way: it checks identifier, size and checksum first, then follows the offsets through a
// bounds-checked Reader, and last applies the tags to the items already read. The writer reports a
// group that is too large by an exception, the reader reports bad data through an empty result and
// an optional message.
constexpr std::size_t kHeaderSize = 34;  // up to the item-offset table
constexpr std::size_t kItemSize = 24;
constexpr std::size_t kIconHeaderSize = 12;  // hot spot, size, bytes per row, planes, bits
constexpr int kIconSide = 32;
constexpr std::size_t kAndPlaneSize = kIconSide * kIconSide / 8;  // 1 bit per pixel
constexpr std::size_t kXorPlaneSize = kIconSide * kIconSide / 2;  // 4 bits per pixel
constexpr std::uint16_t kTagFirst = 0x8000;
constexpr std::uint16_t kTagDirectory = 0x8001;
constexpr std::uint16_t kTagHotKey = 0x8002;
constexpr std::uint16_t kTagMinimized = 0x8003;
constexpr std::uint16_t kTagLast = 0xFFFF;
// A tag starts with three words: id, item index and size. The size counts these 6 bytes too, so a
// hot-key tag with 2 bytes of data has size 8.
constexpr std::size_t kTagHeaderSize = 6;

// Overwrites two bytes that must already exist, low byte first: 0x1234 is stored as 34 12. Nothing
// is checked here, so callers size the string beforehand.
void PutWord(std::string& bytes, std::size_t at, std::uint16_t value) {
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>(value >> 8);
}

void AppendWord(std::string& bytes, std::uint16_t value) {
    bytes.push_back(static_cast<char>(value & 0xFF));
    bytes.push_back(static_cast<char>(value >> 8));
}

// Narrows a size to the 16 bits of the format and throws instead of wrapping: 65535 passes, 65536
// does not. Item counts and tag sizes go through it as well as offsets.
std::uint16_t Offset(std::size_t at) {
    if (at > 0xFFFF) throw std::length_error("the group does not fit in a group file (64 KB)");
    return static_cast<std::uint16_t>(at);
}

// Returns where the text begins, not where it ends, so that the caller can store that offset. The
// closing NUL is what Reader::text looks for later.
std::size_t AppendText(std::string& bytes, const std::string& text) {
    std::size_t at = bytes.size();
    bytes.append(text);
    bytes.push_back('\0');
    return at;
}

// Cuts the command at its first blank, so "WRITE.EXE A.WRI" gives "WRITE.EXE". A command without a
// blank is returned whole.
std::string ProgramOf(const std::string& command) {
    std::size_t blank = command.find(' ');
    return blank == std::string::npos ? command : command.substr(0, blank);
}

// The data is copied as it is; a text must bring its own NUL. The end tag is not written through
// this function because its size word is 0, not 6.
void AppendTag(std::string& bytes, std::uint16_t id, std::uint16_t item, std::string_view data) {
    AppendWord(bytes, id);
    AppendWord(bytes, item);
    AppendWord(bytes, Offset(kTagHeaderSize + data.size()));
    bytes.append(data);
}

// A reader that refuses every offset outside the data.
class Reader {
  public:
    // The limit may be smaller than the data: ReadGroupFile uses one reader for the whole file and
    // one that ends with the group data. It must not exceed the size of the bytes, because the
    // checks compare with the limit alone.
    Reader(std::string_view bytes, std::size_t limit) : bytes_(bytes), limit_(limit) {}

    bool word(std::size_t at, std::uint16_t& value) const {
        // Comparing before subtracting matters: the values are unsigned, and limit_ - at would
        // wrap to a huge number for an offset past the limit. On failure the caller's value stays
        // as it was.
        if (at > limit_ || limit_ - at < 2) return false;
        value = static_cast<std::uint16_t>(static_cast<unsigned char>(bytes_[at]) |
                                           (static_cast<unsigned char>(bytes_[at + 1]) << 8));
        return true;
    }
    // The NUL must come before the limit, so a text that runs out of the permitted range is
    // refused, not cut off.
    bool text(std::size_t at, std::string& value) const {
        if (at >= limit_) return false;
        const void* nul = std::memchr(bytes_.data() + at, '\0', limit_ - at);
        if (nul == nullptr) return false;
        value.assign(bytes_.data() + at, static_cast<const char*>(nul));
        return true;
    }
    // An empty span exactly at the limit is accepted. The subtraction form avoids the overflow
    // that at + size could have.
    bool span(std::size_t at, std::size_t size) const {
        return at <= limit_ && limit_ - at >= size;
    }

  private:
    std::string_view bytes_;
    std::size_t limit_;
};

// Lets a caller report and return in one statement; a null error pointer just drops the message.
std::optional<GroupFile> Fail(std::string* error, const std::string& reason) {
    if (error != nullptr) *error = reason;
    return std::nullopt;
}

}  // namespace

// Adds the bytes as little-endian words modulo 65536, with an odd last byte taken as a low byte:
// 01 02 03 gives 0x0201 + 0x0003 = 0x0204. Wrapping of the 32-bit sum does no harm, since only the
// low 16 bits are kept.
std::uint16_t GroupWordSum(std::string_view bytes) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        std::uint32_t low = static_cast<unsigned char>(bytes[i]);
        std::uint32_t high = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0;
        sum += low | (high << 8);
    }
    return static_cast<std::uint16_t>(sum & 0xFFFF);
}

std::string WriteGroupFile(const GroupFile& group) {
    const std::size_t slots = group.items.size();
    // Header and item table are reserved at once and filled with zeros. The zeros count later: an
    // empty slot keeps its 0 entry, and the checksum field must be 0 while the sum is taken.
    std::string bytes(kHeaderSize + 2 * slots, '\0');
    std::memcpy(bytes.data(), "PMCC", 4);
    PutWord(bytes, 8, group.showCommand);
    // Negative coordinates keep their bit pattern in the cast: -1 is stored as 0xFFFF, and the
    // reader's cast to int16_t makes it -1 again.
    PutWord(bytes, 10, static_cast<std::uint16_t>(group.left));
    PutWord(bytes, 12, static_cast<std::uint16_t>(group.top));
    PutWord(bytes, 14, static_cast<std::uint16_t>(group.right));
    PutWord(bytes, 16, static_cast<std::uint16_t>(group.bottom));
    PutWord(bytes, 18, static_cast<std::uint16_t>(group.minX));
    PutWord(bytes, 20, static_cast<std::uint16_t>(group.minY));
    PutWord(bytes, 24, 96);  // logical pixels per inch of a VGA display
    PutWord(bytes, 26, 96);
    bytes[28] = 4;          // bits per pixel: 16 colours
    bytes[29] = 1;          // planes
    PutWord(bytes, 30, 0);  // reserved
    PutWord(bytes, 32, Offset(slots));
    PutWord(bytes, 22, Offset(AppendText(bytes, group.name)));

    for (std::size_t slot = 0; slot < slots; ++slot) {
        const GroupItem& item = group.items[slot];
        // Skipping the record but not the table entry keeps the numbering of the later items, on
        // which the tags depend.
        if (item.emptySlot) continue;  // the slot keeps 0
        // The record is addressed by its offset, not by a pointer, because the appends that follow
        // can move the string's storage.
        std::size_t record = bytes.size();
        bytes.append(kItemSize, '\0');
        PutWord(bytes, kHeaderSize + 2 * slot, Offset(record));
        PutWord(bytes, record + 0, static_cast<std::uint16_t>(item.x));
        PutWord(bytes, record + 2, static_cast<std::uint16_t>(item.y));
        PutWord(bytes, record + 4, item.iconIndex);
        PutWord(bytes, record + 18, Offset(AppendText(bytes, item.name)));
        PutWord(bytes, record + 20, Offset(AppendText(bytes, item.command)));
        std::string iconPath = item.iconPath.empty() ? ProgramOf(item.command) : item.iconPath;
        PutWord(bytes, record + 22, Offset(AppendText(bytes, iconPath)));

        // The icon: its header, the AND plane (all opaque) and a 16-colour XOR
        // plane, a square in a colour of its own for every slot.
        if (bytes.size() % 2 != 0) bytes.push_back('\0');
        // Icon data begins at an even offset, after a padding byte if the texts ended on an odd
        // one.
        std::size_t header = bytes.size();
        AppendWord(bytes, 0);  // hot spot
        AppendWord(bytes, 0);
        AppendWord(bytes, kIconSide);
        AppendWord(bytes, kIconSide);
        AppendWord(bytes, kIconSide / 8);  // bytes per row of the AND plane
        bytes.push_back(1);                // planes
        bytes.push_back(4);                // bits per pixel
        std::size_t andPlane = bytes.size();
        bytes.append(kAndPlaneSize, '\0');
        std::size_t xorPlane = bytes.size();
        // Colours run from 1 to 15 and then repeat: slot 0 gets 1, slot 14 gets 15, slot 15 gets 1
        // again. Colour 0 is left to the border.
        unsigned char colour = static_cast<unsigned char>(1 + slot % 15);
        for (int row = 0; row < kIconSide; ++row) {
            for (int column = 0; column < kIconSide / 2; ++column) {
                // A column here is a byte holding two pixels, so 2 columns are as wide as 4 rows
                // are high and the border is 4 pixels on every side. The loops write 32 * 16 = 512
                // bytes, which is kXorPlaneSize.
                bool edge =
                    row < 4 || row >= kIconSide - 4 || column < 2 || column >= kIconSide / 2 - 2;
                unsigned char pair = edge ? 0x00 : static_cast<unsigned char>(colour << 4 | colour);
                bytes.push_back(static_cast<char>(pair));
            }
        }
        PutWord(bytes, record + 6, static_cast<std::uint16_t>(kIconHeaderSize));
        PutWord(bytes, record + 8, static_cast<std::uint16_t>(kAndPlaneSize));
        PutWord(bytes, record + 10, static_cast<std::uint16_t>(kXorPlaneSize));
        PutWord(bytes, record + 12, Offset(header));
        PutWord(bytes, record + 14, Offset(andPlane));
        PutWord(bytes, record + 16, Offset(xorPlane));
    }
    if (bytes.size() % 2 != 0) bytes.push_back('\0');
    // The size is recorded before any tag is appended, because the reader takes it as the place
    // where the tags start.
    PutWord(bytes, 6, Offset(bytes.size()));

    // The tags of Windows 3.1, only when an item needs one: a file without them
    // is a group of Windows 3.0, which Windows 3.1 reads as well.
    bool tags = false;
    for (const GroupItem& item : group.items) {
        if (!item.emptySlot &&
            (!item.workingDirectory.empty() || item.hotKey != 0 || item.minimized)) {
            tags = true;
        }
    }
    if (tags) {
        // This tag has to come first: ReadGroupFile refuses a tag list that opens with another
        // data tag.
        AppendTag(bytes, kTagFirst, 0xFFFF, "PMCC");
        for (std::size_t slot = 0; slot < slots; ++slot) {
            const GroupItem& item = group.items[slot];
            if (item.emptySlot) continue;
            std::uint16_t index = Offset(slot);
            if (!item.workingDirectory.empty()) {
                // The length is one more than the text's so that the NUL goes along: a directory
                // of 7 characters makes 8 bytes of data and a tag of size 14.
                AppendTag(bytes, kTagDirectory, index,
                          std::string_view(item.workingDirectory.c_str(),
                                           item.workingDirectory.size() + 1));
            }
            if (item.hotKey != 0) {
                std::string key;
                AppendWord(key, item.hotKey);
                AppendTag(bytes, kTagHotKey, index, key);
            }
            if (item.minimized) AppendTag(bytes, kTagMinimized, index, "");
        }
        AppendWord(bytes, kTagLast);
        AppendWord(bytes, 0xFFFF);
        AppendWord(bytes, 0);
    }
    // Called only for its exception: the tags may have pushed the file beyond 65535 bytes after
    // the group size was checked.
    Offset(bytes.size());
    // The checksum makes the whole file, tag data included, sum to 0, as the
    // files of real installations do.
    PutWord(bytes, 4, static_cast<std::uint16_t>(0x10000 - GroupWordSum(bytes)));
    return bytes;
}

std::optional<GroupFile> ReadGroupFile(std::string_view bytes, std::string* error) {
    // The length test comes first and also covers the header reads below, whose results are
    // therefore not checked.
    if (bytes.size() < kHeaderSize || bytes.substr(0, 4) != "PMCC") {
        return Fail(error, "not a group file (no PMCC identifier)");
    }
    Reader whole(bytes, bytes.size());
    std::uint16_t groupSize = 0;
    whole.word(6, groupSize);
    // A group size of at least the header keeps the fixed fields inside the narrower reader, and
    // one no larger than the file makes that reader's limit valid.
    if (groupSize < kHeaderSize || groupSize > bytes.size()) {
        return Fail(error, "the size of the group data lies outside the file");
    }
    if (GroupWordSum(bytes) != 0) return Fail(error, "the checksum over the file is wrong");

    Reader data(bytes, groupSize);
    GroupFile group;
    std::uint16_t value = 0;
    data.word(8, group.showCommand);
    data.word(10, value), group.left = static_cast<std::int16_t>(value);
    data.word(12, value), group.top = static_cast<std::int16_t>(value);
    data.word(14, value), group.right = static_cast<std::int16_t>(value);
    data.word(16, value), group.bottom = static_cast<std::int16_t>(value);
    data.word(18, value), group.minX = static_cast<std::int16_t>(value);
    data.word(20, value), group.minY = static_cast<std::int16_t>(value);
    std::uint16_t nameOffset = 0, slots = 0;
    data.word(22, nameOffset);
    data.word(32, slots);
    if (!data.text(nameOffset, group.name))
        return Fail(error, "the group name lies outside the group data");
    // The whole table is checked once, so the lookups in the loop cannot fail. An item count of
    // 65535 needs 131070 bytes and is refused here, as group data ends by 65535.
    if (!data.span(kHeaderSize, 2u * slots))
        return Fail(error, "the item table lies outside the group data");

    for (std::size_t slot = 0; slot < slots; ++slot) {
        GroupItem item;
        std::uint16_t record = 0;
        data.word(kHeaderSize + 2 * slot, record);
        // Offset 0 is the file header and can never be a record, so it marks an empty slot. The
        // slot is still added, to keep table positions and item indexes equal.
        if (record == 0) {
            item.emptySlot = true;
            group.items.push_back(item);
            continue;
        }
        std::string where = "item " + std::to_string(slot + 1);
        if (!data.span(record, kItemSize))
            return Fail(error, where + " lies outside the group data");
        std::uint16_t w[12] = {};
        for (int i = 0; i < 12; ++i) data.word(record + 2 * i, w[i]);
        item.x = static_cast<std::int16_t>(w[0]);
        item.y = static_cast<std::int16_t>(w[1]);
        item.iconIndex = w[2];
        // Words 3 to 5 hold the sizes of icon header, AND plane and XOR plane, words 6 to 8 their
        // offsets. Only their bounds are checked; the pixels are not kept, so writing the group
        // again draws new squares.
        if (!data.span(w[6], w[3]) || !data.span(w[7], w[4]) || !data.span(w[8], w[5])) {
            return Fail(error, where + ": its icon lies outside the group data");
        }
        if (!data.text(w[9], item.name) || !data.text(w[10], item.command) ||
            !data.text(w[11], item.iconPath)) {
            return Fail(error, where + ": a text lies outside the group data");
        }
        group.items.push_back(item);
    }

    // Tags, when the file goes on after the group data.
    std::size_t at = groupSize;
    if (at < bytes.size()) {
        bool first = true;
        for (;;) {
            std::uint16_t id = 0, index = 0, size = 0;
            if (!whole.word(at, id) || !whole.word(at + 2, index) || !whole.word(at + 4, size)) {
                return Fail(error, "a tag runs past the end of the file");
            }
            // The end tag is recognised before the size check because the writer gives it size 0,
            // which that check would refuse.
            if (id == kTagLast) break;
            // The minimum size also guarantees progress: each pass moves on by at least 6 bytes,
            // so the loop ends. Tags with other ids pass the check and are skipped by their size.
            if (size < kTagHeaderSize || !whole.span(at, size))
                return Fail(error, "a tag has a bad size");
            std::string_view tagData = bytes.substr(at + kTagHeaderSize, size - kTagHeaderSize);
            if (first && (id != kTagFirst || tagData.substr(0, 4) != "PMCC")) {
                return Fail(error, "the tags do not begin with the PMCC tag");
            }
            first = false;
            if (id == kTagDirectory || id == kTagHotKey || id == kTagMinimized) {
                // Both tests are needed: an index can lie past the table or point to a slot that
                // holds no item.
                if (index >= group.items.size() || group.items[index].emptySlot) {
                    return Fail(error, "a tag names an item that is not there");
                }
                GroupItem& item = group.items[index];
                if (id == kTagDirectory) {
                    // The length is bounded by the tag, so a directory without a NUL ends with the
                    // tag's data.
                    item.workingDirectory.assign(tagData.data(),
                                                 strnlen(tagData.data(), tagData.size()));
                } else if (id == kTagHotKey) {
                    if (tagData.size() < 2) return Fail(error, "a hot-key tag is too short");
                    item.hotKey =
                        static_cast<std::uint16_t>(static_cast<unsigned char>(tagData[0]) |
                                                   (static_cast<unsigned char>(tagData[1]) << 8));
                } else {
                    item.minimized = true;
                }
            }
            at += size;
        }
    }
    return group;
}

// Reads and checks the complete file just for its name, so damage anywhere that ReadGroupFile
// detects gives no title, and the reason is not passed on.
std::optional<std::string> GroupTitle(std::string_view bytes) {
    std::optional<GroupFile> group = ReadGroupFile(bytes);
    if (!group) return std::nullopt;
    return group->name;
}

}  // namespace host
