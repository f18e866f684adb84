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

const DIALOGITEMTEMPLATE* Item(const DIALOGTEMPLATE* dialog, int id) {
    for (int i = 0; i < dialog->itemCount; ++i) {
        if (dialog->items[i].id == id) return &dialog->items[i];
    }
    return nullptr;
}

// What the dialog promises: no way out but its own buttons, a password field
// that shows no text, types capitals and takes no more than it shows, and
// Continue as the button Enter presses.
TEST(Resources, PasswordTemplateHasNoWayOutAndAMaskedCapitalsField) {
    const RESOURCEENTRY* entry = Find(RT_DIALOG, "PASSWORD");
    ASSERT_NE(entry, nullptr);
    const auto* dialog = static_cast<const DIALOGTEMPLATE*>(entry->data);
    // A caption but no system menu: neither Close nor Alt+F4 from a menu.
    EXPECT_NE(dialog->style & WS_CAPTION, 0u);
    EXPECT_EQ(dialog->style & WS_SYSMENU, 0u);
    EXPECT_NE(dialog->style & DS_MODALFRAME, 0u);
    EXPECT_EQ(dialog->style & DS_SYSMODAL, 0u);
    EXPECT_STREQ(dialog->caption, "OrvaneWard");

    const DIALOGITEMTEMPLATE* field = Item(dialog, IDC_PASSWORD);
    ASSERT_NE(field, nullptr);
    EXPECT_STREQ(field->className, "edit");
    EXPECT_NE(field->style & ES_PASSWORD, 0u);
    EXPECT_NE(field->style & ES_UPPERCASE, 0u);
    EXPECT_EQ(field->style & ES_AUTOHSCROLL, 0u) << "the field takes no more than it shows";
    EXPECT_NE(field->style & WS_TABSTOP, 0u);

    const DIALOGITEMTEMPLATE* label = Item(dialog, IDC_PASSWORD_LABEL);
    ASSERT_NE(label, nullptr);
    EXPECT_STREQ(label->text, "Password");

    const DIALOGITEMTEMPLATE* continueButton = Item(dialog, IDC_CONTINUE);
    const DIALOGITEMTEMPLATE* exitButton = Item(dialog, IDC_EXITWINDOWS);
    ASSERT_NE(continueButton, nullptr);
    ASSERT_NE(exitButton, nullptr);
    EXPECT_EQ(continueButton->style & 0x0F, static_cast<DWORD>(BS_DEFPUSHBUTTON));
    EXPECT_EQ(exitButton->style & 0x0F, static_cast<DWORD>(BS_PUSHBUTTON));
    EXPECT_STREQ(continueButton->text, "&Continue");
    EXPECT_STREQ(exitButton->text, "E&xit Windows");

    // The icon the dialog names is one the library has, and every control
    // lies inside the dialog.
    bool icon = false;
    for (int i = 0; i < dialog->itemCount; ++i) {
        const DIALOGITEMTEMPLATE& item = dialog->items[i];
        if (item.text != nullptr && std::string(item.text) == "ProgramIcon") icon = true;
        EXPECT_GE(item.x, 0) << i;
        EXPECT_GE(item.y, 0) << i;
        EXPECT_LE(item.x + item.cx, dialog->cx) << i;
        EXPECT_LE(item.y + item.cy, dialog->cy) << i;
    }
    EXPECT_TRUE(icon);
    EXPECT_NE(Find(RT_GROUP_ICON, "ProgramIcon"), nullptr);
}

}  // namespace
