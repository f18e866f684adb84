// Host-side checks of a machine after a fault: what was lost, what is still locked.
#include "tests/reliability/machine_check.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/machine/machine.h"
#include "tests/reliability/full_machine.h"
#include "tests/support/machine_fixture.h"

namespace reliability {

namespace {

// Compares a machine directory with the untouched original and returns what is wrong as lines of
// text, an empty list meaning nothing was found. Files are found by DOS path without regard to
// case, and INI files are parsed rather than compared byte by byte. DamageAfterFault looks right
// after the fault and accepts a copy kept under another name; RecoveryProblems looks after the
// owner's start and wants everything back in its place. DescribeLockState passes no judgement and
// only names the traces it sees. Names and INI lines are lowered before they are matched.
std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Strips blanks and tabs only, since SplitLines has already taken the line ends. A line of nothing
// but blanks becomes empty.
std::string Trim(const std::string& text) {
    std::size_t b = text.find_first_not_of(" \t");
    if (b == std::string::npos) return "";
    std::size_t e = text.find_last_not_of(" \t");
    return text.substr(b, e - b + 1);
}

// Takes CR, LF or the pair as one line end, so text damaged in the middle of a pair still splits
// sensibly. Blank lines are kept as empty strings.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(line);
            line.clear();
            // Without this skip each CR LF pair would give an extra empty line.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            line += c;
        }
    }
    // A last line with no line end still counts; a text that ends in one gives no empty line after
    // it.
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// Binary mode keeps CR LF as it is on every host, which the byte comparisons need. A file that
// cannot be opened reads as empty text, the same as an empty file.
std::string ReadHost(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Relative path of every regular file, lower case, to its host path.
std::map<std::string, fs::path> FilesOf(const fs::path& machine) {
    std::map<std::string, fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(machine)) {
        if (!entry.is_regular_file()) continue;
        // generic_string gives forward slashes on any host, so fixed names such as
        // "c/windows/win.ini" can be compared directly.
        files[Lower(fs::relative(entry.path(), machine).generic_string())] = entry.path();
    }
    return files;
}

// Relies on the first folder of the machine being a one-letter drive. The upper case is for the
// reports; FindHostFile ignores case when the path is looked up again.
std::string DosPathOf(const std::string& relative) {
    // "c/windows/win.ini" -> "C:\WINDOWS\WIN.INI"
    std::string dos;
    std::size_t slash = relative.find('/');
    if (slash == std::string::npos) return relative;  // machine.ini: not on a drive
    dos += static_cast<char>(std::toupper(static_cast<unsigned char>(relative[0])));
    dos += ':';
    for (char c : relative.substr(slash)) {
        dos += c == '/' ? '\\' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return dos;
}

// Expects a lower-case path as FilesOf makes it. The length test also keeps the subtraction from
// going below zero.
bool IsIni(const std::string& relative) {
    return relative.size() > 4 && relative.substr(relative.size() - 4) == ".ini" &&
           relative != "machine.ini";
}

const char* const kRestrictionKeys[] = {"NoSaveSettings", "EditLevel", "NoRun",   "NoClose",
                                        "Control",        "WinSetup",  "WinFile", "DOS"};

// The three names in the system directory under which a genuine module may lie during a swap: its
// own, the blocker's, and the one it is set aside under.
struct ModulePair {
    const char* module;
    const char* blocker;
    const char* setAside;
};
const ModulePair kPairs[] = {{"WINOLDAP.MOD", "ORVGATE1.DLL", "WINOLDAP.LCK"},
                             {"WINOA386.MOD", "ORVGATE2.DLL", "WINOA386.LCK"}};

// RecoveryProblems wants none of these left, while DescribeLockState prints the size of those it
// finds. The .$$W and .$$O names are also read by ReadIniAsNextStartFinds.
const char* const kFilesBeingMade[] = {
    "C:\\WINDOWS\\WINLCK.$$$",  "C:\\WINDOWS\\ORVANE\\WARD\\ORVWARD.$$$",
    "C:\\WINDOWS\\PROGMAN.$$$", "C:\\WINDOWS\\PROGMAN.$$W",
    "C:\\WINDOWS\\PROGMAN.$$O", "C:\\WINDOWS\\WIN.$$$",
    "C:\\WINDOWS\\WIN.$$W",     "C:\\WINDOWS\\WIN.$$O"};

// An INI file as the next start finds it once it has finished a rewrite that
// a power cut stopped: the new text written whole takes the file's name, or
// the old file that stepped aside comes back.
bool ReadIniAsNextStartFinds(const fs::path& machine, const std::string& dos, std::string& text) {
    // Cuts at the last dot, so C:\WINDOWS\WIN.INI leads to WIN.$$W and WIN.$$O beside it.
    std::string base = dos.substr(0, dos.rfind('.'));
    // The order decides which text counts: .$$W wins even when the INI file is still there, and
    // .$$O is used only when both others are missing.
    if (ReadMachineFile(machine, base + ".$$W", text)) return true;
    if (ReadMachineFile(machine, dos, text)) return true;
    return ReadMachineFile(machine, base + ".$$O", text);
}

// Up to 50 characters pass unchanged; a longer text is cut to 47 and three dots, again 50.
std::string Shorten(const std::string& text) {
    return text.size() > 50 ? text.substr(0, 47) + "..." : text;
}

}  // namespace

bool IniText::has(const std::string& section, const std::string& key) const {
    auto s = sections.find(Lower(section));
    return s != sections.end() && s->second.count(Lower(key)) != 0;
}

// Gives empty text both for a missing key and for a key with no value, so a caller that must tell
// them apart asks has() first.
std::string IniText::value(const std::string& section, const std::string& key) const {
    auto s = sections.find(Lower(section));
    if (s == sections.end()) return "";
    auto k = s->second.find(Lower(key));
    return k == s->second.end() ? "" : k->second;
}

// Keeps two views of the text. The sections hold the value that counts for each key, with its case
// kept; the lines hold every non-blank line in lower case, so that MissingLines can also account
// for headers, comments and repeated keys.
IniText ParseIni(const std::string& text) {
    IniText ini;
    // Points into the map of sections. Map entries do not move when others are added, so it stays
    // good until the next header. Null means keys are to be skipped.
    std::map<std::string, std::string>* section = nullptr;
    std::set<std::string> seenSections;
    for (const std::string& raw : SplitLines(text)) {
        std::string line = Trim(raw);
        if (line.empty()) continue;
        // Must come before the tests below, which drop comments and headers from the sections but
        // not from this list.
        ini.lines.push_back(Lower(line));
        if (line[0] == ';') continue;
        if (line[0] == '[') {
            std::size_t close = line.find(']');
            // For "[boot]" the bracket closes at 5, so 4 characters are taken. A header with no
            // closing bracket, as a cut file may have, gives the rest of the line.
            std::string name = Lower(
                Trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1)));
            // Of two sections with the same name the first is used.
            section = seenSections.insert(name).second ? &ini.sections[name] : nullptr;
            continue;
        }
        std::size_t eq = line.find('=');
        // Skips lines without "=", keys ahead of the first header, and keys of a repeated section.
        if (eq == std::string::npos || section == nullptr) continue;
        std::string key = Lower(Trim(line.substr(0, eq)));
        // emplace leaves an existing key alone, so the first of several wins. Of the two load=
        // lines in kWinIni the one with NWPOPUP.EXE is kept, and SECOND.EXE appears only in the
        // lines.
        section->emplace(key, Trim(line.substr(eq + 1)));
    }
    return ini;
}

// Adds to what the target already holds and deletes nothing there, so an exact copy needs a fresh
// target.
void CopyMachine(const fs::path& from, const fs::path& to) {
    fs::create_directories(to);
    for (const auto& entry : fs::recursive_directory_iterator(from)) {
        fs::path target = to / fs::relative(entry.path(), from);
        if (entry.is_directory()) {
            fs::create_directories(target);
        } else if (entry.is_regular_file()) {
            fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing);
        } else {
            continue;
        }
        // The DOS attributes are carried over in a step of their own, after the content is in
        // place. Zero is not written, so a target that already had attributes would keep them.
        unsigned attributes = testsupport::ReadDosAttributes(entry.path());
        if (attributes != 0) testsupport::WriteDosAttributes(target, attributes);
    }
}

// Walks down from the machine's root one name at a time, because the host's file system may care
// about case while DOS does not. Returns an empty path as soon as a name is not found.
fs::path FindHostFile(const fs::path& machine, const std::string& dosPath) {
    fs::path at = machine;
    std::string rest = dosPath;
    std::vector<std::string> parts;
    // The drive letter becomes a folder name: "C:\DATA" is looked up as "C", then "DATA".
    if (rest.size() >= 2 && rest[1] == ':') {
        parts.push_back(std::string(1, rest[0]));
        rest = rest.substr(2);
    }
    std::string part;
    // The added backslash closes the last name, which would otherwise stay in part. Empty names
    // are dropped, so the backslash after the colon does no harm.
    for (char c : rest + "\\") {
        if (c == '\\') {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    for (const std::string& wanted : parts) {
        bool found = false;
        std::error_code ec;
        // With the error code, a path that is not a folder gives no entries instead of throwing,
        // and the name counts as not found.
        for (const auto& entry : fs::directory_iterator(at, ec)) {
            if (Lower(entry.path().filename().string()) == Lower(wanted)) {
                at = entry.path();
                found = true;
                break;
            }
        }
        if (!found) return {};
    }
    return at;
}

// Leaves content untouched when it returns false. A folder counts as no file, while an empty file
// is found and gives empty text.
bool ReadMachineFile(const fs::path& machine, const std::string& dosPath, std::string& content) {
    fs::path host = FindHostFile(machine, dosPath);
    if (host.empty() || !fs::is_regular_file(host)) return false;
    content = ReadHost(host);
    return true;
}

// Returns the original lines that have no partner in the new text, whatever their order or
// section. A load= line moved under [OrvaneWard] therefore still counts as present. Added lines
// are not reported.
std::vector<std::string> MissingLines(const std::string& originalText, const std::string& nowText,
                                      bool countKept) {
    // A multiset, so that a line standing twice in the original must stand twice now.
    std::multiset<std::string> now;
    for (auto& line : ParseIni(nowText).lines) now.insert(line);
    if (countKept) {
        // While locked, a later line of a moved key is kept as "KEY n=value"
        // in [OrvaneWard Lines], and a [Restrictions] key the lock changed as
        // "KEY=+value" in [OrvaneWard Restrictions]: each stands for
        // "KEY=value".
        std::string section;
        for (const std::string& raw : SplitLines(nowText)) {
            std::string line = Lower(Trim(raw));
            if (!line.empty() && line[0] == '[') {
                section = line;
                continue;
            }
            std::size_t eq = line.find('=');
            if (eq == std::string::npos) continue;
            if (section == "[orvaneward lines]") {
                // Finds the blank before the number: "load 2=c:\windows\second.exe" is entered as
                // "load=c:\windows\second.exe".
                std::size_t blank = line.rfind(' ', eq);
                if (blank != std::string::npos) now.insert(line.substr(0, blank) + line.substr(eq));
            } else if (section == "[orvaneward restrictions]" && line.compare(eq, 2, "=+") == 0) {
                // Takes the plus sign out: "editlevel=+1" is entered as "editlevel=1".
                now.insert(line.substr(0, eq + 1) + line.substr(eq + 2));
            }
        }
    }
    std::vector<std::string> missing;
    for (auto& line : ParseIni(originalText).lines) {
        auto it = now.find(line);
        if (it == now.end()) {
            missing.push_back(line);
        } else {
            // Removes just the one matched line; erasing by value would use up all its equals at
            // once.
            now.erase(it);
        }
    }
    return missing;
}

// Asks the machine rather than the host file, so attributes kept in the machine's store are seen
// too. -1 stands for attributes that could not be read, apart from 0 for none set.
int DosAttributesOf(const fs::path& machine, const std::string& dosPath) {
    unsigned attributes = 0;
    if (!platform::Machine::open(machine.string())->getAttributes(dosPath, attributes)) return -1;
    return static_cast<int>(attributes);
}

// Stricter than RecoveryProblems: it covers each file, machine.ini and logs included, and files
// that are new. A file gives one entry at most, so differing content hides a difference in
// attributes.
std::vector<std::string> Differences(const fs::path& a, const fs::path& b) {
    std::vector<std::string> differences;
    auto inA = FilesOf(a), inB = FilesOf(b);
    for (const auto& [relative, host] : inA) {
        auto it = inB.find(relative);
        if (it == inB.end()) {
            differences.push_back("only before: " + relative);
        } else if (ReadHost(host) != ReadHost(it->second)) {
            differences.push_back("content: " + relative);
        } else if (testsupport::ReadDosAttributes(host) !=
                   testsupport::ReadDosAttributes(it->second)) {
            differences.push_back("attributes: " + relative);
        }
    }
    for (const auto& [relative, host] : inB) {
        if (inA.count(relative) == 0) differences.push_back("only after: " + relative);
    }
    return differences;
}

// Walks the original's files, so an extra file is reported only if it is one of the names looked
// for further down. INI files may be laid out differently as long as keys, values and lines are
// all there; other files must match byte for byte, except the log.
std::vector<std::string> RecoveryProblems(const fs::path& original, const fs::path& after) {
    std::vector<std::string> problems;
    auto before = FilesOf(original);
    auto now = FilesOf(after);
    for (const auto& [relative, host] : before) {
        // machine.ini and the attribute store are the platform's, not the disk's.
        if (relative.find('/') == std::string::npos) continue;
        std::string dos = DosPathOf(relative);
        auto it = now.find(relative);
        if (it == now.end()) {
            problems.push_back("missing " + dos);
            continue;
        }
        std::string was = ReadHost(host), is = ReadHost(it->second);
        if (IsIni(relative)) {
            // The value test sees a change of case that the lower-case line test below would miss.
            // A changed value is usually reported twice, once by its key and once as a lost line.
            IniText a = ParseIni(was), b = ParseIni(is);
            for (const auto& [section, keys] : a.sections) {
                for (const auto& [key, value] : keys) {
                    if (!b.has(section, key)) {
                        problems.push_back(dos + " lost [" + section + "] " + key);
                    } else if (b.value(section, key) != value) {
                        problems.push_back(dos + " [" + section + "] " + key + " is '" +
                                           Shorten(b.value(section, key)) + "', was '" +
                                           Shorten(value) + "'");
                    }
                }
            }
            // Every line, later lines of a key among them: Windows reads only
            // the first, but the file holds them all.
            for (const auto& line : MissingLines(was, is)) {
                problems.push_back(dos + " lost line " + Shorten(line));
            }
        } else if (relative.size() < 12 ||
                   relative.substr(relative.size() - 12) != "/orvward.log") {
            // The log is exempt from the content comparison, but one that the original had and
            // that is now gone was already reported as missing.
            if (was != is) {
                problems.push_back(dos + " changed (" + std::to_string(is.size()) + " bytes, was " +
                                   std::to_string(was.size()) + ")");
            }
        }
    }
    // If the original has no PROGMAN.INI its text stays empty, and any watched key found now is
    // put down to the lock.
    std::string progman, originalProgman;
    ReadMachineFile(original, "C:\\WINDOWS\\PROGMAN.INI", originalProgman);
    if (ReadMachineFile(after, "C:\\WINDOWS\\PROGMAN.INI", progman)) {
        // A key the machine had before is compared with the INI files above;
        // one it did not have is the lock's.
        IniText ini = ParseIni(progman), before = ParseIni(originalProgman);
        for (const char* key : kRestrictionKeys) {
            if (ini.has("Restrictions", key) && !before.has("Restrictions", key)) {
                problems.push_back(std::string("PROGMAN.INI [Restrictions] ") + key + " still set");
            }
        }
        // The owner's start leaves no record of a restriction key, and the
        // marker that every lock of the machine records what it changes, for
        // good: without it the administrator's keys could be taken for the
        // lock of the earlier version, which recorded nothing.
        auto records = ini.sections.find("orvaneward restrictions");
        if (records != ini.sections.end()) {
            for (const auto& [key, value] : records->second) {
                if (key != "recorded") problems.push_back("PROGMAN.INI record of " + key + " left");
            }
        }
        if (ini.value("OrvaneWard Restrictions", "Recorded") != "1")
            problems.push_back("PROGMAN.INI record marker Recorded=1 missing");
    }
    // A whole module under its own name is not enough: the set-aside copy must be gone as well.
    for (const auto& pair : kPairs) {
        if (!FindHostFile(after, std::string("C:\\WINDOWS\\SYSTEM\\") + pair.setAside).empty()) {
            problems.push_back(std::string(pair.setAside) + " left in the system directory");
        }
    }
    if (!FindHostFile(after, "C:\\WINDOWS\\WIN.LCK").empty())
        problems.push_back("WIN.LCK left behind");
    // What a start cut short leaves under the names files are made under
    // until they are whole.
    for (const char* made : kFilesBeingMade) {
        if (!FindHostFile(after, made).empty())
            problems.push_back(std::string(made) + " left behind");
    }
    // The list covers files; the folder is added because the C:\GAMES entry of the list file names
    // no pattern.
    std::vector<std::string> listed = kProtectedByList;
    listed.push_back("C:\\GAMES");
    // The attributes as DOS sees them, wherever the machine keeps them.
    std::unique_ptr<platform::Machine> machine = platform::Machine::open(after.string());
    for (const std::string& dos : listed) {
        unsigned attributes = 0;
        if (!machine->getAttributes(dos, attributes)) continue;  // reported as missing above
        // Bits 1 and 2 are read-only and hidden. The archive bit does not count, so 32 passes and
        // 33 is reported.
        if ((attributes & 3) != 0) {
            problems.push_back(dos + " still protected (attributes " + std::to_string(attributes) +
                               ")");
        }
    }
    return problems;
}

// A machine that is still locked or half-way is no damage here. What counts is whether the
// original content survives somewhere the next start can take it from.
std::vector<std::string> DamageAfterFault(const fs::path& original, const fs::path& after) {
    std::vector<std::string> damage;
    std::string lck;
    bool lckWhole = false;
    std::string originalWin = ReadHost(FindHostFile(original, "C:\\WINDOWS\\WIN.INI"));
    // Whole means that no line of the original WIN.INI is missing. Kept-line records are not
    // counted, as the copy must hold the plain lines themselves.
    if (ReadMachineFile(after, "C:\\WINDOWS\\WIN.LCK", lck))
        lckWhole = MissingLines(originalWin, lck, false).empty();
    for (const auto& [relative, host] : FilesOf(original)) {
        std::string dos = DosPathOf(relative);
        if (IsIni(relative)) {
            std::string now;
            bool present = ReadIniAsNextStartFinds(after, dos, now);
            // An INI file found under none of its three names is compared as empty text, so all
            // its lines are missing. Lines the lock keeps in its own sections count as present.
            auto missing = MissingLines(ReadHost(host), present ? now : "", true);
            bool winIni = relative == "c/windows/win.ini";
            // A whole WIN.LCK makes up for losses in WIN.INI, but for no other INI file.
            if (!missing.empty() && !(winIni && lckWhole)) {
                damage.push_back(dos +
                                 (present ? " lost " + std::to_string(missing.size()) +
                                                " lines, first: " + Shorten(missing[0])
                                          : " gone") +
                                 (winIni ? " (no whole WIN.LCK)" : ""));
            }
        } else if (relative == "c/windows/orvane/ward/orvward.cfg") {
            // There is no second place to look for the accounts, so the user file must be
            // unchanged even right after the fault. On a machine without one at the start this
            // branch is not reached.
            std::string now;
            if (!ReadMachineFile(after, dos, now) || now != ReadHost(host))
                damage.push_back(dos + " changed");
        }
    }
    for (const auto& pair : kPairs) {
        // Lower case because LayFullMachine made the content from the lower-case name.
        std::string genuine = GenuineModule(Lower(pair.module));
        bool kept = false;
        // The content decides, not the name: the genuine module may lie under any of the three in
        // the middle of a swap.
        for (const char* name : {pair.module, pair.setAside, pair.blocker}) {
            std::string content;
            if (ReadMachineFile(after, std::string("C:\\WINDOWS\\SYSTEM\\") + name, content) &&
                content == genuine) {
                kept = true;
            }
        }
        if (!kept) damage.push_back(std::string("genuine ") + pair.module + " gone");
    }
    return damage;
}

// Builds one line of words set apart by blanks, in a fixed order, so the states of two machines
// can be compared as text. The module entries appear on an unlocked machine too; most of the
// others appear only when something differs.
std::string DescribeLockState(const fs::path& original, const fs::path& machine) {
    std::ostringstream out;
    for (const auto& pair : kPairs) {
        for (const char* name : {pair.module, pair.setAside, pair.blocker}) {
            std::string content;
            if (!ReadMachineFile(machine, std::string("C:\\WINDOWS\\SYSTEM\\") + name, content))
                continue;
            // "other" covers anything that matches neither content exactly, such as a module cut
            // short while being copied.
            std::string what = content == GenuineModule(Lower(pair.module))    ? "genuine"
                               : content == BlockerModule(Lower(pair.blocker)) ? "blocker"
                                                                               : "other";
            out << Lower(name) << "=" << what << " ";
        }
    }
    std::string text;
    // The expected size is 124 + 99 * 158 = 15766 bytes, so a user file is mentioned only when its
    // length is wrong. Changed content of the right length does not show here.
    if (ReadMachineFile(machine, "C:\\WINDOWS\\ORVANE\\WARD\\ORVWARD.CFG", text) &&
        text.size() != 124 + 99 * 158) {
        out << "ORVWARD.CFG(" << text.size() << " bytes) ";
    }
    for (const char* made : kFilesBeingMade) {
        if (ReadMachineFile(machine, made, text)) {
            out << std::string(made).substr(std::string(made).rfind('\\') + 1) << "(" << text.size()
                << " bytes) ";
        }
    }
    std::string originalWin = ReadHost(FindHostFile(original, "C:\\WINDOWS\\WIN.INI"));
    if (ReadMachineFile(machine, "C:\\WINDOWS\\WIN.LCK", text)) {
        // WIN.LCK is named whenever it exists, whole or not, while WIN.INI below is named only
        // when it is short of lines or gone.
        auto missing = MissingLines(originalWin, text);
        out << "WIN.LCK"
            << (missing.empty() ? "(whole) "
                                : "(" + std::to_string(missing.size()) + " lines short) ");
    }
    if (ReadMachineFile(machine, "C:\\WINDOWS\\WIN.INI", text)) {
        auto missing = MissingLines(originalWin, text);
        if (!missing.empty()) out << "WIN.INI(" << missing.size() << " lines short) ";
        IniText ini = ParseIni(text);
        for (const char* key : {"load", "run"}) {
            if (ini.has("OrvaneWard", key)) out << "win.ini:parked-" << key << " ";
        }
    } else {
        out << "WIN.INI(gone) ";
    }
    if (ReadMachineFile(machine, "C:\\WINDOWS\\PROGMAN.INI", text)) {
        IniText ini = ParseIni(text);
        // Looked up in the map directly, without has(), so the name must be given in the lower
        // case ParseIni stores.
        auto parked = ini.sections.find("orvaneward");
        if (parked != ini.sections.end()) {
            for (const auto& [key, value] : parked->second) out << "parked-" << key << " ";
        }
        // The keys that differ from what the machine had before the lock.
        std::string before;
        ReadMachineFile(original, "C:\\WINDOWS\\PROGMAN.INI", before);
        IniText was = ParseIni(before);
        int restrictions = 0;
        for (const char* key : kRestrictionKeys) {
            // Presence is compared as well as the value, because a missing key and an empty one
            // both read as "". If EditLevel went from 1 to 4 and NoRun was added, the count would
            // be 2.
            restrictions += ini.has("Restrictions", key) != was.has("Restrictions", key) ||
                                    ini.value("Restrictions", key) != was.value("Restrictions", key)
                                ? 1
                                : 0;
        }
        // Left out at zero, so a machine whose watched keys are as before shows no such word.
        if (restrictions) out << "restrictions=" << restrictions << " ";
    }
    return out.str();
}

}  // namespace reliability
