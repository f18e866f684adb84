// Telling what a command changed, and writing just that into the FAT volume.
#include "host/disk/write_back.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "host/command_error.h"
#include "host/disk/tool_run.h"
#include "platform/machine/dos_names.h"

namespace host::disk {

namespace {

std::string ParentOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool Below(const std::string& path, const std::string& directory) {
    return path.size() > directory.size() && path.compare(0, directory.size(), directory) == 0 &&
           path[directory.size()] == '/';
}

// The mtools name of an entry: its 8.3 name in capitals, so that mtools never
// makes a long-name entry for it.
std::string VolumePath(const std::string& path) {
    std::string out = "::/";
    std::string part;
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            std::string upper;
            if (!platform::ToDosName(part, upper)) {
                throw Failure("the work folder holds " + path + ", which is no DOS name");
            }
            out += (out.size() > 3 ? "/" : "") + upper;
            part.clear();
        } else {
            part += path[i];
        }
    }
    return out;
}

bool SameContent(const EntryState& a, const EntryState& b) {
    return a.inode == b.inode && a.size == b.size && a.modifiedNs == b.modifiedNs;
}

// The mattrib calls that give the changed entries their attributes, as
// value -> names, wildcards first.  mattrib pays per name about what it pays
// for a whole directory's wildcard (which matches every entry but "." and
// ".."), so a directory where most changed entries take one value gets it as
// "DIR/*", and every entry of it with another value, changed or not, is then
// named with its own.  The root keeps its entries named: its wildcard could
// reach the volume label.
using AttributeCalls = std::vector<std::map<unsigned, std::vector<std::string>>>;
AttributeCalls AttributeTargets(const std::vector<std::string>& changed, const Snapshot& after) {
    std::map<std::string, std::vector<std::string>> changedIn;
    for (const std::string& path : changed) changedIn[ParentOf(path)].push_back(path);
    std::map<std::string, std::vector<std::string>> entriesIn;
    for (const auto& entry : after) {
        if (changedIn.count(ParentOf(entry.first)) != 0) {
            entriesIn[ParentOf(entry.first)].push_back(entry.first);
        }
    }
    AttributeCalls calls(2);
    for (const auto& [parent, paths] : changedIn) {
        std::map<unsigned, std::size_t> byValue;
        for (const std::string& path : paths) ++byValue[after.at(path).attributes];
        const auto most = std::max_element(byValue.begin(), byValue.end(),
                                           [](auto& a, auto& b) { return a.second < b.second; });
        std::vector<std::string> others;
        bool named = true;
        for (const std::string& path : entriesIn[parent]) {
            std::string upper;
            named = named && platform::ToDosName(NameOf(path), upper);
            if (after.at(path).attributes != most->first) others.push_back(path);
        }
        const bool wildcard = !parent.empty() && named && others.size() + 1 < paths.size() &&
                              parent.find_first_of("*?[]\\") == std::string::npos;
        if (wildcard) calls[0][most->first].push_back(VolumePath(parent) + "/*");
        for (const std::string& path : wildcard ? others : paths) {
            calls[1][after.at(path).attributes].push_back(VolumePath(path));
        }
    }
    return calls;
}

std::string DiskFullOr(const CommandError& e, const std::string& diskName) {
    const std::string what = e.what();
    if (what.find("Disk full") != std::string::npos ||
        what.find("disk full") != std::string::npos) {
        return "'" + diskName + "' is full: the changes of this command do not fit on it";
    }
    return what;
}

// Renames in the FAT what the command renamed, in two steps: here whatever
// the moves land on goes, and each moved file takes a passing name in the
// directory it goes to (out of a directory that is to be deleted, and clear
// of files that swap names); FinishMoves then gives each its new name, once
// the deleted directories are gone from where a file may go.  Returns the
// passing names.
std::vector<std::string> StartMoves(const Difference& d, const Snapshot& after,
                                    const std::string& volume, const std::string& scratch,
                                    const std::string& failing) {
    std::vector<std::string> passing;
    if (d.moves.empty()) return passing;
    if (!d.replacedByMoves.empty()) {
        std::vector<std::string> replaced;
        for (const std::string& p : d.replacedByMoves) replaced.push_back(VolumePath(p));
        RunBatched({"mdel", "-i", volume}, replaced, {}, scratch, failing);
    }
    int number = 0;
    for (const auto& [from, to] : d.moves) {
        std::string name;
        do {
            char buffer[24];
            std::snprintf(buffer, sizeof buffer, "DWMV%04d.$$$", number++ % 10000);
            name = ParentOf(to).empty() ? buffer : ParentOf(to) + "/" + buffer;
        } while (after.count(name) != 0);
        RunToolOrFail({"mmove", "-i", volume, VolumePath(from), VolumePath(name)}, scratch,
                      failing);
        passing.push_back(name);
    }
    return passing;
}

void FinishMoves(const Difference& d, const std::vector<std::string>& passing,
                 const std::string& volume, const std::string& scratch,
                 const std::string& failing) {
    for (std::size_t i = 0; i < passing.size(); ++i) {
        RunToolOrFail(
            {"mmove", "-i", volume, VolumePath(passing[i]), VolumePath(d.moves[i].second)}, scratch,
            failing);
    }
}

}  // namespace

Difference Compare(const Snapshot& before, const Snapshot& after) {
    Difference d;
    // Where each file of before went: a file keeps its inode through renames.
    std::map<ino_t, std::string> byInode;
    for (const auto& [path, old] : before) {
        if (!old.directory) byInode[old.inode] = path;
    }
    std::set<std::string> movedFrom;
    for (const auto& [path, state] : after) {
        if (state.directory) continue;
        auto same = before.find(path);
        if (same != before.end() && !same->second.directory && SameContent(same->second, state)) {
            continue;
        }
        auto origin = byInode.find(state.inode);
        if (origin == byInode.end() || origin->second == path || movedFrom.count(origin->second)) {
            continue;
        }
        const EntryState& old = before.at(origin->second);
        auto still = after.find(origin->second);
        const bool left = still == after.end() || still->second.inode != old.inode;
        if (!left || !SameContent(old, state)) continue;
        d.moves.emplace_back(origin->second, path);
        movedFrom.insert(origin->second);
    }
    std::set<std::string> movedTo;
    for (const auto& [from, to] : d.moves) movedTo.insert(to);
    for (const auto& [from, to] : d.moves) {
        auto there = before.find(to);
        if (there != before.end() && !there->second.directory && !movedFrom.count(to)) {
            d.replacedByMoves.push_back(to);
        }
    }

    for (const auto& [path, old] : before) {
        auto now = after.find(path);
        const bool gone = now == after.end() || now->second.directory != old.directory;
        if (!gone) continue;
        if (old.directory) {
            if (d.deletedDirectories.empty() || !Below(path, d.deletedDirectories.back())) {
                d.deletedDirectories.push_back(path);
            }
        } else if (!movedFrom.count(path)) {
            d.deletedFiles.push_back(path);
        }
    }
    // A file below a deleted directory goes with it.
    std::erase_if(d.deletedFiles, [&](const std::string& file) {
        for (const std::string& dir : d.deletedDirectories) {
            if (Below(file, dir)) return true;
        }
        return false;
    });
    for (const auto& [path, state] : after) {
        auto old = before.find(path);
        const bool fresh = old == before.end() || old->second.directory != state.directory;
        if (state.directory) {
            if (fresh) d.newDirectories.push_back(path);
            if (fresh ? state.attributes != 0 : state.attributes != old->second.attributes) {
                d.attributeChanges.push_back(path);
            }
            continue;
        }
        if (movedTo.count(path)) {
            // A moved file keeps its attributes in the FAT as they were.
            const std::string& to = path;
            const auto& from = std::find_if(d.moves.begin(), d.moves.end(), [&to](const auto& m) {
                                   return m.second == to;
                               })->first;
            if (state.attributes != before.at(from).attributes) d.attributeChanges.push_back(path);
        } else if (fresh || !SameContent(old->second, state)) {
            d.writtenFiles.push_back(path);
            // A file mtools writes gets the archive bit alone; any other
            // attributes are set after it.
            if (state.attributes != 0x20) d.attributeChanges.push_back(path);
        } else if (state.attributes != old->second.attributes) {
            d.attributeChanges.push_back(path);
        }
    }
    return d;
}

void WriteBack(const Difference& difference, const Snapshot& after, const std::string& driveFolder,
               const std::string& volume, const std::string& scratch, const std::string& diskName) {
    const std::string failing = "cannot write the changes into '" + diskName + "'";
    auto names = [](const std::vector<std::string>& paths) {
        std::vector<std::string> out;
        for (const std::string& p : paths) out.push_back(VolumePath(p));
        return out;
    };
    // In this order: a new directory may stand where a deleted file stood,
    // a moved file may come out of a deleted directory or go into a new one,
    // and a written file may stand where a deleted directory stood.
    try {
        if (!difference.deletedFiles.empty()) {
            RunBatched({"mdel", "-i", volume}, names(difference.deletedFiles), {}, scratch,
                       failing);
        }
        if (!difference.newDirectories.empty()) {
            RunBatched({"mmd", "-i", volume}, names(difference.newDirectories), {}, scratch,
                       failing);
        }
        const std::vector<std::string> passing =
            StartMoves(difference, after, volume, scratch, failing);
        if (!difference.deletedDirectories.empty()) {
            RunBatched({"mdeltree", "-i", volume}, names(difference.deletedDirectories), {},
                       scratch, failing);
        }
        FinishMoves(difference, passing, volume, scratch, failing);
        // Files: one call per target directory, each host file under its
        // own name; a name that is not in capitals goes on its own with the
        // name DOS gives it.
        std::map<std::string, std::vector<std::string>> byDirectory;
        for (const std::string& path : difference.writtenFiles) {
            std::string upper;
            const std::string name = NameOf(path);
            if (platform::ToDosName(name, upper) && upper == name) {
                byDirectory[ParentOf(path)].push_back(driveFolder + "/" + path);
            } else {
                RunToolOrFail({"mcopy", "-m", "-o", "-n", "-Q", "-i", volume,
                               driveFolder + "/" + path, VolumePath(path)},
                              scratch, failing);
            }
        }
        for (const auto& [directory, files] : byDirectory) {
            const std::string target = directory.empty() ? "::/" : VolumePath(directory) + "/";
            RunBatched({"mcopy", "-m", "-o", "-n", "-Q", "-i", volume}, files, {target}, scratch,
                       failing);
        }
        // Attributes: one call per value, each bit set or cleared.
        for (const auto& byValue : AttributeTargets(difference.attributeChanges, after)) {
            for (const auto& [bits, targets] : byValue) {
                RunBatched({"mattrib", "-i", volume, (bits & 0x01) ? "+r" : "-r",
                            (bits & 0x02) ? "+h" : "-h", (bits & 0x04) ? "+s" : "-s",
                            (bits & 0x20) ? "+a" : "-a"},
                           targets, {}, scratch, failing);
            }
        }
    } catch (const CommandError& e) {
        throw Failure(DiskFullOr(e, diskName) + "; '" + diskName + "' is unchanged");
    }
}

}  // namespace host::disk
