// Writes the Program Manager group files of the built-in default machine
// (MAIN.GRP, ACCESSOR.GRP, GAMES.GRP, STARTUP.GRP, APPLICAT.GRP) into the
// directory given, normally host/default_machine/C/WINDOWS.  Run by hand when
// the groups change; the files it makes are kept in the repository.
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "host/group_file.h"

namespace {

// Builds five program groups from fixed tables and writes each as a binary file into the directory
// named on the command line. main hands each table to MakeGroup, which turns the rows into the
// items of a host::GroupFile, and then passes the groups to Write, which serializes them through
// host::WriteGroupFile. The order of the rows matters, because a row's index decides where its
// icon sits. The writes are chained, so the first failure ends the run with exit code 1 and leaves
// the files already written in place.
struct Entry {
    const char* name;
    const char* command;
    const char* workingDirectory;
};

// The window rectangle is derived from its top left corner with a fixed size of 420 by 220, so the
// group at 10, 10 gets right 430 and bottom 230. The rectangle does not grow with the number of
// entries.
host::GroupFile MakeGroup(const char* title, std::int16_t left, std::int16_t top,
                          const std::vector<Entry>& entries, std::uint16_t showCommand = 1) {
    host::GroupFile group;
    group.name = title;
    group.showCommand = showCommand;
    group.left = left;
    group.top = top;
    group.right = static_cast<std::int16_t>(left + 420);
    group.bottom = static_cast<std::int16_t>(top + 220);
    int slot = 0;
    for (const Entry& entry : entries) {
        host::GroupItem item;
        item.name = entry.name;
        item.command = entry.command;
        item.workingDirectory = entry.workingDirectory;
        // Program Manager's icon grid: 75 pixels apart, five to a row.
        item.x = static_cast<std::int16_t>(36 + 75 * (slot % 5));
        // Integer division gives the row and the remainder gives the column: slot 7 lands in
        // column 2 of row 1, at x 186 and y 98.
        item.y = static_cast<std::int16_t>(28 + 70 * (slot / 5));
        group.items.push_back(item);
        ++slot;
    }
    return group;
}

bool Write(const std::string& directory, const char* fileName, const host::GroupFile& group) {
    std::string path = directory + "/" + fileName;
    // Binary mode keeps the bytes free of newline translation, and truncation keeps the tail of a
    // longer, older file from surviving behind the new content.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::string bytes = host::WriteGroupFile(group);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open puts the stream in the failed state too, and the write then does nothing, so
    // this test also catches a missing directory.
    if (!out) {
        std::cerr << "make_default_groups: cannot write " << path << "\n";
        return false;
    }
    std::cout << path << ": \"" << group.name << "\", " << group.items.size() << " items, "
              << bytes.size() << " bytes\n";
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // A wrong argument count ends with 2, which a caller can tell from the 1 of a failed write.
    if (argc != 2) {
        std::cerr << "usage: make_default_groups WINDOWS-DIRECTORY\n";
        return 2;
    }
    const std::string dir = argv[1];
    // Seven entries, so Windows Setup (slot 5) begins the second row at x 36, y 98. The Read Me
    // command carries its argument after a blank.
    const host::GroupFile main = MakeGroup(
        "Main", 10, 10,
        {
            {"File Manager", "C:\\WINDOWS\\WINFILE.EXE", ""},
            {"Control Panel", "C:\\WINDOWS\\CONTROL.EXE", ""},
            {"Print Manager", "C:\\WINDOWS\\PRINTMAN.EXE", ""},
            {"Clipboard Viewer", "C:\\WINDOWS\\CLIPBRD.EXE", ""},
            {"MS-DOS Prompt", "C:\\WINDOWS\\DOSPRMPT.PIF", ""},
            {"Windows Setup", "C:\\WINDOWS\\SETUP.EXE", ""},
            {"Read Me", "C:\\WINDOWS\\NOTEPAD.EXE C:\\WINDOWS\\README.TXT", "C:\\WINDOWS"},
        });
    // Ten entries fill exactly two rows; an eleventh would open a third one at y 168.
    const host::GroupFile accessories =
        MakeGroup("Accessories", 30, 40,
                  {
                      {"Write", "C:\\WINDOWS\\WRITE.EXE", ""},
                      {"Paintbrush", "C:\\WINDOWS\\PBRUSH.EXE", ""},
                      {"Terminal", "C:\\WINDOWS\\TERMINAL.EXE", ""},
                      {"Notepad", "C:\\WINDOWS\\NOTEPAD.EXE", ""},
                      {"Recorder", "C:\\WINDOWS\\RECORDER.EXE", ""},
                      {"Cardfile", "C:\\WINDOWS\\CARDFILE.EXE", ""},
                      {"Calendar", "C:\\WINDOWS\\CALENDAR.EXE", ""},
                      {"Calculator", "C:\\WINDOWS\\CALC.EXE", ""},
                      {"Clock", "C:\\WINDOWS\\CLOCK.EXE", ""},
                      {"Character Map", "C:\\WINDOWS\\CHARMAP.EXE", ""},
                  },
                  2);
    const host::GroupFile games = MakeGroup("Games", 50, 70,
                                            {
                                                {"Solitaire", "C:\\WINDOWS\\SOL.EXE", ""},
                                                {"Minesweeper", "C:\\WINDOWS\\WINMINE.EXE", ""},
                                            },
                                            2);
    const host::GroupFile startup = MakeGroup("StartUp", 70, 100,
                                              {
                                                  {"Clock", "C:\\WINDOWS\\CLOCK.EXE", ""},
                                                  {"Notepad", "C:\\WINDOWS\\NOTEPAD.EXE", ""},
                                              },
                                              2);
    // Each item here starts in the directory that holds its own program.
    const host::GroupFile applications =
        MakeGroup("Applications", 90, 130,
                  {
                      {"Ledger", "C:\\APPS\\LEDGER\\LEDGER.EXE", "C:\\APPS\\LEDGER"},
                      {"Typist", "C:\\APPS\\TYPIST\\TYPIST.EXE", "C:\\APPS\\TYPIST"},
                      {"MS-DOS Editor", "C:\\DOS\\EDIT.COM", "C:\\DOS"},
                  },
                  2);
    bool ok = Write(dir, "MAIN.GRP", main) && Write(dir, "ACCESSOR.GRP", accessories) &&
              Write(dir, "GAMES.GRP", games) && Write(dir, "STARTUP.GRP", startup) &&
              Write(dir, "APPLICAT.GRP", applications);
    return ok ? 0 : 1;
}
