// The machine on a disk and in a directory, and the commands run on them.
#include "tests/disk/machine_disk.h"

#include <gtest/gtest.h>

namespace disktest {

std::string KindName(DiskKind kind) {
    switch (kind) {
        case DiskKind::Partitioned:
            return "Partitioned";
        case DiskKind::Floppy:
            return "Floppy";
        case DiskKind::FixedVhd:
            return "FixedVhd";
        case DiskKind::TwoPartitions:
            return "TwoPartitions";
    }
    return "?";
}

MachineDisk MakeMachineDisk(const TempDir& work, DiskKind kind) {
    MachineDisk disk;
    disk.reference = work / "reference";
    ToolResult init =
        Deskward({"init", disk.reference.string(), "--owner-password-stdin"}, "OWNER1\n");
    if (init.exitCode != 0) ADD_FAILURE() << "deskward init failed: " << init.err;
    switch (kind) {
        case DiskKind::Partitioned:
            disk.volume = MakePartitionedImage(work / "win31.img", 16);
            break;
        case DiskKind::Floppy:
            disk.volume = MakeBareImage(work / "win31.ima");
            break;
        case DiskKind::FixedVhd:
            disk.volume = MakePartitionedImage(work / "win31.vhd", 16);
            break;
        case DiskKind::TwoPartitions:
            disk.volume = MakeTwoPartitionImage(work / "win31.img", 24, 8);
            break;
    }
    CopyDriveInto(disk.volume, disk.reference / "C");
    PutLongName(disk.volume, kLongName, "Left here by a newer system.\r\n");
    if (kind == DiskKind::FixedVhd) {
        AppendFixedVhdFooter(disk.volume.image);
        disk.vhdFooter = ReadBytes(disk.volume.image).substr(16 * 1024 * 1024);
    }
    disk.outside = work / "outside";
    WriteBytes(disk.outside, Outside(disk.volume));
    return disk;
}

std::string Outside(const Volume& volume) {
    std::string bytes = ReadBytes(volume.image);
    if (bytes.size() < volume.offset + volume.bytes) return bytes;
    return bytes.substr(0, volume.offset) + bytes.substr(volume.offset + volume.bytes);
}

std::vector<std::string> On(const Command& command, const std::string& machine) {
    std::vector<std::string> args;
    for (const std::string& a : command.args) args.push_back(a == "MACHINE" ? machine : a);
    return args;
}

Command LockStart() { return {"a lock start", {"start", "MACHINE", "--keys-file", "-"}, "~", 0}; }
Command OwnerStart() {
    return {"the owner's start", {"start", "MACHINE", "--keys-file", "-"}, "OWNER1~", 0};
}
Command OwnerExit() {
    return {"the owner's Exit Windows", {"start", "MACHINE", "--keys-file", "-"}, "OWNER1%x", 3};
}
Command KeysRunOut() {
    return {
        "a start switched off at the prompt", {"start", "MACHINE", "--keys-file", "-"}, "OWNER", 5};
}
Command AddAccount() {
    return {"users add",
            {"users", "MACHINE", "add", "Pupil", "--level", "1", "--hide-groups", "Games",
             "--password-stdin"},
            "PUPIL1\n",
            0};
}
Command ChangeAccount() {
    return {"users change",
            {"users", "MACHINE", "change", "Casual User", "--level", "2", "--restrict", "dos"},
            "",
            0};
}
Command RemoveAccount() { return {"users remove", {"users", "MACHINE", "remove", "Pupil"}, "", 0}; }
Command ProtectFile() {
    return {"protect add",
            {"protect", "MACHINE", "add", "C:\\APPS\\LEDGER", "ACCOUNTS.LDG", "READONLY,HIDE"},
            "",
            0};
}
Command UnprotectLine() { return {"protect remove", {"protect", "MACHINE", "remove", "1"}, "", 0}; }

Volume ImageWithHistory(const TempDir& work, const std::vector<Command>& history,
                        const std::string& name) {
    const std::string dir = (work / "reference").string();
    ToolResult init = Deskward({"init", dir, "--owner-password-stdin"}, "OWNER1\n");
    if (init.exitCode != 0) ADD_FAILURE() << "deskward init failed: " << init.err;
    for (const Command& step : history) {
        ToolResult r = Deskward(On(step, dir), step.input);
        if (r.exitCode != step.exitCode) ADD_FAILURE() << step.what << " failed: " << r.err;
    }
    Volume volume = MakePartitionedImage(work / name, 16);
    CopyDriveInto(volume, work / "reference/C");
    PutLongName(volume, kLongName, "Left here by a newer system.\r\n");
    return volume;
}

std::string OldOrNew(const Volume& disk, const std::filesystem::path& oldImage, const Tree& newTree,
                     bool* wasOld, const Tree* oldTree) {
    std::string problems = FsckProblems(disk);
    *wasOld = SameBytes(disk.image, oldImage);
    if (!*wasOld && oldTree) *wasOld = Differences(*oldTree, ReadVolumeTree(disk)).empty();
    if (!*wasOld) {
        // The times of what the command wrote are the moment it wrote them, so
        // the new disk is judged by its files, bytes and attributes.
        std::string differences = Differences(newTree, ReadVolumeTree(disk));
        if (!differences.empty())
            problems += "the disk is neither the old one nor the new one:\n" + differences;
    }
    return problems;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    if (from.empty()) return text;
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

}  // namespace disktest
