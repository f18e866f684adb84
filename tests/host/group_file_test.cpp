// The group-file writer and reader: the published layout (so that the
// Startup group runner and Program Manager find what they look for), a
// checksum that makes the words sum to zero, and a reader that refuses files
// whose offsets point anywhere.
#include "host/group_file.h"

#include <gtest/gtest.h>

#include <string>

namespace hosttest {
namespace {

host::GroupItem Item(const std::string& name, const std::string& command) {
    host::GroupItem item;
    item.name = name;
    item.command = command;
    return item;
}

unsigned Word(const std::string& bytes, std::size_t at) {
    return static_cast<unsigned char>(bytes[at]) | (static_cast<unsigned char>(bytes[at + 1]) << 8);
}
std::string TextAt(const std::string& bytes, std::size_t at) {
    return std::string(bytes.c_str() + at);
}

host::GroupFile Sample() {
    host::GroupFile group;
    group.name = "Accessories";
    host::GroupItem write;
    write.name = "Write";
    write.command = "WRITE.EXE";
    host::GroupItem notes;
    notes.name = "Notes";
    notes.command = "NOTEPAD.EXE C:\\NOTES.TXT";
    notes.workingDirectory = "C:\\NOTES";
    notes.hotKey = 0x0341;
    notes.minimized = true;
    host::GroupItem gone;
    gone.emptySlot = true;
    group.items = {write, notes, gone};
    return group;
}

TEST(GroupFile, WritesThePublishedLayout) {
    const std::string bytes = host::WriteGroupFile(Sample());
    EXPECT_EQ(bytes.substr(0, 4), "PMCC");
    const std::size_t groupSize = Word(bytes, 6);
    ASSERT_LE(groupSize, bytes.size());
    // The whole file sums to 0, tag data included, as real group files do.
    EXPECT_EQ(host::GroupWordSum(bytes), 0u);
    EXPECT_NE(host::GroupWordSum(std::string_view(bytes).substr(0, groupSize)), 0u);
    // Bits per pixel and planes are a byte each, then a reserved word of 0.
    EXPECT_EQ(static_cast<unsigned char>(bytes[28]), 4u);
    EXPECT_EQ(static_cast<unsigned char>(bytes[29]), 1u);
    EXPECT_EQ(Word(bytes, 30), 0u);
    EXPECT_EQ(TextAt(bytes, Word(bytes, 22)), "Accessories");
    ASSERT_EQ(Word(bytes, 32), 3u);
    const std::size_t first = Word(bytes, 34), second = Word(bytes, 36);
    EXPECT_EQ(Word(bytes, 38), 0u) << "a deleted item leaves its slot 0";
    EXPECT_EQ(TextAt(bytes, Word(bytes, first + 18)), "Write");
    EXPECT_EQ(TextAt(bytes, Word(bytes, first + 20)), "WRITE.EXE");
    EXPECT_EQ(TextAt(bytes, Word(bytes, second + 20)), "NOTEPAD.EXE C:\\NOTES.TXT");
    EXPECT_EQ(TextAt(bytes, Word(bytes, second + 22)), "NOTEPAD.EXE");
    // The icon planes lie inside the group data with their sizes.
    EXPECT_LE(Word(bytes, first + 16) + Word(bytes, first + 10), groupSize);
    // Tags follow the group data, beginning with the PMCC tag and ending with FFFFh.
    EXPECT_EQ(Word(bytes, groupSize), 0x8000u);
    EXPECT_EQ(bytes.substr(groupSize + 6, 4), "PMCC");
    EXPECT_EQ(Word(bytes, bytes.size() - 6), 0xFFFFu);
}

// Real installations' files carry tags and sum to 0 over the whole file; a
// file whose sum leaves the tags out is not one Windows accepts.
TEST(GroupFile, TheChecksumCoversTheTagData) {
    std::string bytes = host::WriteGroupFile(Sample());
    ASSERT_TRUE(host::ReadGroupFile(bytes).has_value());
    const std::size_t groupSize = Word(bytes, 6);
    std::string dataOnly = bytes;
    dataOnly[4] = dataOnly[5] = 0;
    unsigned sum = host::GroupWordSum(std::string_view(dataOnly).substr(0, groupSize));
    unsigned fix = (0x10000u - sum) & 0xFFFFu;
    dataOnly[4] = static_cast<char>(fix & 0xFF);
    dataOnly[5] = static_cast<char>(fix >> 8);
    std::string error;
    EXPECT_FALSE(host::ReadGroupFile(dataOnly, &error).has_value());
    EXPECT_NE(error.find("checksum"), std::string::npos) << error;
}

TEST(GroupFile, ReadsBackWhatItWrote) {
    const std::string bytes = host::WriteGroupFile(Sample());
    std::string error;
    auto group = host::ReadGroupFile(bytes, &error);
    ASSERT_TRUE(group) << error;
    EXPECT_EQ(group->name, "Accessories");
    ASSERT_EQ(group->items.size(), 3u);
    EXPECT_EQ(group->items[0].command, "WRITE.EXE");
    EXPECT_EQ(group->items[1].workingDirectory, "C:\\NOTES");
    EXPECT_EQ(group->items[1].hotKey, 0x0341u);
    EXPECT_TRUE(group->items[1].minimized);
    EXPECT_TRUE(group->items[2].emptySlot);
    EXPECT_EQ(host::GroupTitle(bytes), "Accessories");
}

TEST(GroupFile, AGroupWithoutTagsIsTheGroupDataAlone) {
    host::GroupFile group;
    group.name = "Games";
    group.items.push_back(Item("Solitaire", "SOL.EXE"));
    const std::string bytes = host::WriteGroupFile(group);
    EXPECT_EQ(Word(bytes, 6), bytes.size());
    EXPECT_EQ(host::GroupWordSum(bytes), 0u);
}

TEST(GroupFile, RefusesFilesThatAreNotSound) {
    const std::string sound = host::WriteGroupFile(Sample());
    auto broken = [&](std::size_t at, unsigned value) {
        std::string b = sound;
        b[at] = static_cast<char>(value & 0xFF);
        b[at + 1] = static_cast<char>(value >> 8);
        return b;
    };
    const std::size_t first = Word(sound, 34);
    struct Case {
        const char* label;
        std::string bytes;
    };
    const Case cases[] = {
        {"empty", ""},
        {"short", sound.substr(0, 20)},
        {"no identifier", "XMCC" + sound.substr(4)},
        {"bad checksum", broken(4, Word(sound, 4) + 1)},
        {"group size past the end", broken(6, 0xFFFF)},
        {"count past the table", broken(32, 0x7FFF)},
        {"item outside", broken(34, 0xFFF0)},
        {"command outside", broken(first + 20, 0xFFF0)},
        {"tags cut", sound.substr(0, sound.size() - 3)},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(host::ReadGroupFile(c.bytes, &error)) << c.label;
        EXPECT_FALSE(error.empty()) << c.label;
    }
}

TEST(GroupFile, AGroupBeyondSixtyFourKilobytesIsRefusedByTheWriter) {
    host::GroupFile group;
    group.name = "Big";
    for (int i = 0; i < 200; ++i) group.items.push_back(Item("Item", std::string(200, 'c')));
    EXPECT_THROW(host::WriteGroupFile(group), std::length_error);
}

}  // namespace
}  // namespace hosttest
