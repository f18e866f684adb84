// A Windows 3.1 machine twice over, for the tests that compare a disk with a
// machine directory: the disk (a partitioned image, a floppy, a fixed VHD)
// and a machine directory with the same files, so one command run on both
// must leave the two alike.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/disk/disk_readback.h"

namespace disktest {

enum class DiskKind { Partitioned, Floppy, FixedVhd, TwoPartitions };
std::string KindName(DiskKind kind);

struct MachineDisk {
    Volume volume;
    std::filesystem::path reference;  // the machine directory beside it
    std::string vhdFooter;            // the footer of a fixed VHD as made ("" for others)
    std::filesystem::path outside;    // what the image holds outside drive C, as made
};

// Makes both in `work`. The disk also holds a file under a long name (VFAT),
// the one thing on it that is not in the reference.
MachineDisk MakeMachineDisk(const TempDir& work, DiskKind kind);
inline const char* kLongName = "Notes of the lab.txt";
inline const char* kLongNameKey = "NOTES OF THE LAB.TXT";  // as a Tree spells it

// Every byte of the image outside the FAT volume of drive C: the partition
// table, the gaps, other partitions, a VHD footer.
std::string Outside(const Volume& volume);

// One command of deskward, with MACHINE standing for the disk or directory.
struct Command {
    const char* what;
    std::vector<std::string> args;
    std::string input;
    int exitCode;
};
std::vector<std::string> On(const Command& command, const std::string& machine);

// The command lines of the admin commands and the starts the tests run.
Command LockStart();      // Casual User logs in: the full lock
Command OwnerStart();     // the owner logs in: the lock taken back
Command OwnerExit();      // the owner ends Windows at the dialog
Command KeysRunOut();     // switched off at the prompt: the lock taken back first
Command AddAccount();     // users add
Command ChangeAccount();  // users change
Command RemoveAccount();  // users remove (of the account AddAccount made)
Command ProtectFile();    // protect add
Command UnprotectLine();  // protect remove of the list's first line

// A machine whose history (commands run on a machine directory made by
// `deskward init` in work/reference) is copied by mtools onto a new image at
// work/name, with the long-name file beside it: a disk that owes nothing to
// deskward's disk code.
Volume ImageWithHistory(const TempDir& work, const std::vector<Command>& history,
                        const std::string& name);

// Judges a disk after a command was cut short: "" when it is byte for byte
// the old image, or holds exactly the files, bytes and attributes of the new
// tree, with a clean FAT either way; else what is wrong. *wasOld says which.
// With `oldTree`, a disk holding exactly the old files also counts as old
// (a command that settled it may have written them again, with new times).
std::string OldOrNew(const Volume& disk, const std::filesystem::path& oldImage, const Tree& newTree,
                     bool* wasOld, const Tree* oldTree = nullptr);

// Text with every occurrence of `from` replaced by `to`.
std::string Replaced(std::string text, const std::string& from, const std::string& to);

}  // namespace disktest
