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

// What stands at the path decides how the picture is written, as for any
// ordinary tool's output: a link is followed and stays a link, a FIFO and a
// character device take the picture as a stream and stay what they are, a
// descriptor named by /dev/stdout takes it where it stands, and what cannot
// take a picture is refused before the start begins.
TEST(ScreenshotCommand, WritesThroughWhatStandsAtThePath) {
    testsupport::MachineDir temp;
    std::string machine = InitMachine((temp.root() / "machine").string());
    const std::string start = "env -u DISPLAY " + Quote(DESKWARD_BINARY) + " start " +
                              Quote(machine) + " --keys OWNER1 --screenshot ";
    const fs::path out = temp.root() / "out";
    auto isPng = [](const std::string& bytes) {
        return bytes.find("\x89PNG\r\n") != std::string::npos;
    };

    // A symbolic link to a file, and one to a file not yet made.
    fs::path picture = temp.root() / "picture.png";
    fs::path link = temp.root() / "link.png";
    std::ofstream(picture) << "old";
    fs::create_symlink(picture, link);
    EXPECT_EQ(Shell(start + Quote(link.string()) + " > " + Quote(out.string()) + " 2>&1"), 5)
        << Slurp(out);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(isPng(Slurp(picture)));
    fs::path dangling = temp.root() / "dangling.png";
    fs::create_symlink("made.png", dangling);
    EXPECT_EQ(Shell(start + Quote(dangling.string()) + " > " + Quote(out.string()) + " 2>&1"), 5);
    EXPECT_TRUE(fs::is_symlink(dangling));
    EXPECT_TRUE(isPng(Slurp(temp.root() / "made.png")));

    // A FIFO, read on the other side.
    fs::path fifo = temp.root() / "fifo";
    ASSERT_EQ(Shell("mkfifo " + Quote(fifo.string())), 0);
    fs::path fromFifo = temp.root() / "from-fifo";
    EXPECT_EQ(Shell("timeout 20 cat " + Quote(fifo.string()) + " > " + Quote(fromFifo.string()) +
                    " & " + start + Quote(fifo.string()) + " > " + Quote(out.string()) +
                    " 2>&1; s=$?; wait; exit $s"),
              5)
        << Slurp(out);
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(isPng(Slurp(fromFifo)));

    // Standard output, sent to a file by the shell: the picture lands in it.
    fs::path stdoutFile = temp.root() / "stdout";
    EXPECT_EQ(Shell(start + "/dev/stdout > " + Quote(stdoutFile.string()) + " 2>/dev/null"), 5);
    EXPECT_TRUE(fs::is_regular_file(stdoutFile));
    EXPECT_TRUE(isPng(Slurp(stdoutFile)));

    // A character device of our own (a second null device) stays a device.
    fs::path device = temp.root() / "null";
    if (Shell("mknod " + Quote(device.string()) + " c 1 3 2>/dev/null") == 0) {
        EXPECT_EQ(Shell(start + Quote(device.string()) + " > " + Quote(out.string()) + " 2>&1"), 5)
            << Slurp(out);
        EXPECT_TRUE(fs::is_character_file(device)) << "the device was replaced";
    }

    // A directory cannot take a picture.
    fs::path folder = temp.root() / "folder";
    fs::create_directory(folder);
    EXPECT_EQ(Shell(start + Quote(folder.string()) + " > " + Quote(out.string()) + " 2>&1"), 2);
    EXPECT_NE(Slurp(out).find("cannot be written: it is a directory"), std::string::npos)
        << Slurp(out);
    EXPECT_TRUE(fs::is_directory(folder));
}

}  // namespace
