// Program Manager group files (.GRP) of Windows 3.x: a writer that makes files
// Program Manager accepts, and a reader that checks a file before it trusts
// any offset in it.
//
// The layout, all integers 16-bit little-endian:
//   group header   0 "PMCC", 4 checksum, 6 size of the group data (cbGroup),
//                  8 show command, 10 normal rectangle (4 words), 18 minimised
//                  position (2 words), 22 offset of the group name, 24 and 26
//                  logical pixels per inch, 28 bits per pixel (a byte),
//                  29 planes (a byte), 30 a reserved word of 0, 32 number of item slots, 34 one
//                  item offset per slot (0: an empty slot).
//   item record    0 icon position (2 words), 4 icon index, 6 size of the icon
//                  resource, 8 size of the AND plane, 10 size of the XOR plane,
//                  12 offset of the icon header, 14 of the AND plane, 16 of the
//                  XOR plane, 18 of the item name, 20 of the command line,
//                  22 of the icon path.  24 bytes.
//   tag data       from cbGroup on, optional: records of an id, an item number
//                  and a size (6 bytes with the data), first id 8000h holding
//                  "PMCC", then 8001h working directory, 8002h hot key, 8003h
//                  run minimised, last id FFFFh.
// The checksum makes the 16-bit sum of every word of the whole file zero, the
// tag data included.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

struct GroupItem {
    std::string name;
    std::string command;
    std::string iconPath;          // the file the icon came from; the command's program when empty
    std::string workingDirectory;  // a tag 8001h when not empty
    std::uint16_t hotKey = 0;      // a tag 8002h when not 0
    bool minimized = false;        // a tag 8003h
    std::int16_t x = 0, y = 0;     // icon position in the group window
    std::uint16_t iconIndex = 0;
    bool emptySlot = false;  // a deleted item: its slot holds 0 and nothing else is written
};

struct GroupFile {
    std::string name;
    std::uint16_t showCommand = 1;  // SW_SHOWNORMAL
    std::int16_t left = 20, top = 20, right = 420, bottom = 300;
    std::int16_t minX = -1, minY = -1;
    std::vector<GroupItem> items;  // one slot each, in slot order
};

// The bytes of a group file.  Throws std::length_error when the group does not
// fit the format's 16-bit offsets (64 KB).
std::string WriteGroupFile(const GroupFile& group);

// The 16-bit word sum of bytes (an odd last byte counts as a low byte).
std::uint16_t GroupWordSum(std::string_view bytes);

// Reads a group file, checking the identifier, the checksum and every offset.
// Returns nothing, with a reason in *error, for a file that is not a sound
// group file.
std::optional<GroupFile> ReadGroupFile(std::string_view bytes, std::string* error = nullptr);

// The group's title only, as Program Manager shows it; nothing when the file
// is not a sound group file.
std::optional<std::string> GroupTitle(std::string_view bytes);

}  // namespace host
