// The library's resources: the dialog template "PASSWORD" and the icon
// "ProgramIcon", found in the resource table as the dialog manager finds them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "deskward.h"
#include "platform/gdi/icon_image.h"

namespace {

const RESOURCEENTRY* Find(LPCSTR type, const char* name) {
    for (const RESOURCEENTRY* entry = DeskwardResources; entry->type != NULL; ++entry) {
        if (entry->type == type && std::string(entry->name) == name) return entry;
    }
    return nullptr;
}

std::uint32_t Dword(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24);
}

TEST(Resources, ProgramIconIsOne32By32ImageIn16Colours) {
    const RESOURCEENTRY* icon = Find(RT_GROUP_ICON, "ProgramIcon");
    ASSERT_NE(icon, nullptr);
    ASSERT_EQ(icon->size, 766u);
    const auto* bytes = static_cast<const unsigned char*>(icon->data);
    EXPECT_EQ(bytes[2] | (bytes[3] << 8), 1);  // an icon file
    EXPECT_EQ(bytes[4] | (bytes[5] << 8), 1);  // with one image
    EXPECT_EQ(bytes[6], 32);
    EXPECT_EQ(bytes[7], 32);
    EXPECT_EQ(bytes[8], 16);
    EXPECT_EQ(Dword(bytes + 14), 744u);  // 40 header + 64 palette + 512 XOR + 128 AND
    EXPECT_EQ(Dword(bytes + 18), 22u);
    EXPECT_EQ(Dword(bytes + 22), 40u);
    EXPECT_EQ(bytes[22 + 14], 4);  // bits per pixel

    auto image = platform::DecodeIcon(bytes, icon->size);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, 32);
    EXPECT_EQ(image->height, 32);
    int opaque = 0;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) opaque += image->at(x, y) != -1;
    }
    EXPECT_GT(opaque, 300);  // a picture, with a transparent surround
    EXPECT_EQ(image->at(0, 0), -1);
}

TEST(Resources, PasswordTemplateHoldsTheSixControlsInOrder) {
    const RESOURCEENTRY* entry = Find(RT_DIALOG, "PASSWORD");
    ASSERT_NE(entry, nullptr);
    const auto* dialog = static_cast<const DIALOGTEMPLATE*>(entry->data);
    EXPECT_EQ(dialog->style, 0x80C000C0u);
    EXPECT_EQ(dialog->cx, 160);
    EXPECT_EQ(dialog->cy, 70);
    EXPECT_STREQ(dialog->caption, "OrvaneWard");
    ASSERT_EQ(dialog->itemCount, 6);
    const int ids[] = {-1, -1, IDC_PASSWORD_LABEL, IDC_PASSWORD, IDC_CONTINUE, IDC_EXITWINDOWS};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(dialog->items[i].id, ids[i]) << i;
    EXPECT_STREQ(dialog->items[1].text, "ProgramIcon");
    EXPECT_EQ(dialog->items[3].style & ES_AUTOHSCROLL, 0u);
}

TEST(Resources, PasswordTemplateFieldByField) {
    const RESOURCEENTRY* entry = Find(RT_DIALOG, "PASSWORD");
    ASSERT_NE(entry, nullptr);
    const auto* dialog = static_cast<const DIALOGTEMPLATE*>(entry->data);
    // WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_SETFONT: no system menu.
    EXPECT_EQ(dialog->style, 0x80C000C0u);
    EXPECT_EQ(dialog->style & WS_SYSMENU, 0u);
    EXPECT_EQ(dialog->x, 61);
    EXPECT_EQ(dialog->y, 38);
    EXPECT_EQ(dialog->cx, 160);
    EXPECT_EQ(dialog->cy, 70);
    ASSERT_NE(dialog->menuName, nullptr);
    EXPECT_STREQ(dialog->menuName, "");
    ASSERT_NE(dialog->className, nullptr);
    EXPECT_STREQ(dialog->className, "");
    EXPECT_STREQ(dialog->caption, "OrvaneWard");
    EXPECT_EQ(dialog->pointSize, 8);
    EXPECT_STREQ(dialog->faceName, "MS Sans Serif");

    struct Control {
        int id;
        const char* className;
        const char* text;
        int x, y, cx, cy;
        DWORD style;
    };
    const Control controls[] = {
        {-1, "static", "", 5, 5, 150, 35, 0x50000004},
        {-1, "static", "ProgramIcon", 10, 10, 18, 20, 0x50000003},
        {IDC_PASSWORD_LABEL, "static", "Password", 32, 18, 32, 9, 0x50000002},
        {IDC_PASSWORD, "edit", "", 67, 15, 80, 12, 0x50810028},
        {IDC_CONTINUE, "button", "&Continue", 13, 46, 63, 15, 0x50010001},
        {IDC_EXITWINDOWS, "button", "E&xit Windows", 88, 46, 63, 15, 0x50010000},
    };
    ASSERT_EQ(dialog->itemCount, 6);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const DIALOGITEMTEMPLATE& item = dialog->items[i];
        const Control& want = controls[i];
        EXPECT_EQ(item.id, want.id);
        ASSERT_NE(item.className, nullptr);
        EXPECT_STREQ(item.className, want.className);
        EXPECT_STREQ(item.text != nullptr ? item.text : "", want.text);
        EXPECT_EQ(item.x, want.x);
        EXPECT_EQ(item.y, want.y);
        EXPECT_EQ(item.cx, want.cx);
        EXPECT_EQ(item.cy, want.cy);
        EXPECT_EQ(item.style, want.style);
    }
}

}  // namespace
