// `deskward start --screenshot` as a user runs it: the picture of the prompt
// when the keys have been typed, and a file that cannot be written refused
// before the start begins.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/screen/screen_image.h"
#include "tests/support/machine_fixture.h"

namespace {

using namespace screentest;
namespace d = screentest::dialog;
namespace fs = std::filesystem;

// Runs the built program through the shell and judges it by its exit status, its report and the
// files it leaves. Each test makes a fresh machine in its own temporary directory and sends both
// output streams to one file there, which is read back for checks and failure messages. A report
// that cannot be opened reads as empty text.
std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(ScreenshotCommand, ThePromptAsTheKeysLeftIt) {
    testsupport::MachineDir temp;
    std::string machine = InitMachine((temp.root() / "machine").string());
    fs::path png = temp.root() / "dialog.png";
    fs::path out = temp.root() / "out";
    // DISPLAY is removed so that the result does not depend on an X server. The shell passes {TAB}
    // on unchanged, since braces without a comma or range are not expanded.
    EXPECT_EQ(Shell("env -u DISPLAY " + Quote(DESKWARD_BINARY) + " start " + Quote(machine) +
                    " --keys OWNER1{TAB} --screenshot " + Quote(png.string()) + " > " +
                    Quote(out.string()) + " 2>&1"),
              5)
        << Slurp(out);
    Image shot = ReadPng(png.string());
    ASSERT_EQ(shot.width, 640);
    // The inset keeps the field's black border line out of the count; a caret would add a seventh
    // run.
    EXPECT_EQ(ColumnRuns(shot, d::kEdit.inset(2, 2), kBlack), 6)
        << "six masks, and no caret: Continue has the focus";
    EXPECT_TRUE(HasThickBorder(shot, d::kContinue));
    // Nothing but the picture is left beside it.
    int files = 0;
    // The listing does not descend, and the machine is a directory, so only the picture and the
    // report count.
    for (const auto& entry : fs::directory_iterator(temp.root())) files += entry.is_regular_file();
    EXPECT_EQ(files, 2) << "the picture and the report, no temporary file";
}

TEST(ScreenshotCommand, AFileThatCannotBeWrittenStopsTheStartBeforeItBegins) {
    testsupport::MachineDir temp;
    std::string machine = InitMachine((temp.root() / "machine").string());
    // The parent folder is never created, so the file cannot be opened for writing.
    fs::path png = temp.root() / "no-such-folder" / "dialog.png";
    fs::path out = temp.root() / "out";
    EXPECT_EQ(Shell("env -u DISPLAY " + Quote(DESKWARD_BINARY) + " start " + Quote(machine) +
                    " --keys OWNER1 --screenshot " + Quote(png.string()) + " > " +
                    Quote(out.string()) + " 2>&1"),
              2);
    std::string text = Slurp(out);
    EXPECT_NE(text.find("the screenshot '" + png.string() + "' cannot be written"),
              std::string::npos)
        << text;
    EXPECT_FALSE(fs::exists(fs::path(machine) / "C/WINDOWS/ORVANE/WARD/ORVWARD.CFG"))
        << "the start never began";
}

}  // namespace
