// deskward init: a new machine made from the built-in default machine, with
// the owner password of this installation stored only scrambled.
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>

#include "deskward.h"
#include "dos.h"
#include "host/command_error.h"
#include "host/commands.h"
#include "host/default_machine_location.h"
#include "host/disk/new_image.h"
#include "host/disk/work_folder.h"
#include "host/machine_access.h"
#include "host/machine_lock.h"
#include "host/password_input.h"
#include "host/password_rules.h"
#include "host/text_layout.h"
#include "platform/machine/machine.h"

namespace fs = std::filesystem;

namespace host {

namespace {

// A directory that init may fill: missing, or empty.  Returns whether it exists.
bool CheckTarget(const std::string& directory) {
    std::error_code ec;
    if (!fs::exists(directory, ec)) return false;
    if (!fs::is_directory(directory, ec)) {
        throw UsageError("'" + directory + "' exists and is not a directory");
    }
    if (!fs::is_empty(directory, ec)) {
        throw UsageError("'" + directory +
                         "' is not empty; init makes a machine only in a new or empty directory");
    }
    return true;
}

std::string OwnerPasswordFrom(InitOptions& options, bool& capitalised) {
    std::string text;
    switch (options.source) {
        case OwnerPasswordSource::Random:
            return RandomPassword();
        case OwnerPasswordSource::Option:
            text = options.ownerPassword;
            Wipe(options.ownerPassword);
            break;
        case OwnerPasswordSource::Stdin:
            text = ReadPasswordFromStdin();
            break;
    }
    PasswordCheck check = CheckPassword(text, false);
    Wipe(text);
    if (!check.ok) throw UsageError("the owner password is refused: " + check.problem);
    capitalised = check.capitalised;
    return check.password;
}

// The DOS path of a file below a drive folder of the machine ("C/WINDOWS/WIN.INI"
// -> "C:\WINDOWS\WIN.INI"); empty for files outside the drive folders.
std::string DosPathOf(const fs::path& relative) {
    auto part = relative.begin();
    if (part == relative.end()) return "";
    std::string drive = part->string();
    if (drive.size() != 1 || !std::isalpha(static_cast<unsigned char>(drive[0]))) return "";
    std::string dos = std::string(1, static_cast<char>(std::toupper(drive[0]))) + ":";
    for (++part; part != relative.end(); ++part) dos += "\\" + part->string();
    return dos;
}

void CopyDefaultMachine(const fs::path& from, const fs::path& to) {
    // The machine holds scrambled passwords, and the scramble is a file format,
    // not a cipher: only its owner may read it, from the first moment on.
    fs::permissions(to, fs::perms::owner_all, fs::perm_options::replace);
    fs::copy(from, to, fs::copy_options::recursive);
    // An installed default machine may be read-only on the host; the new
    // machine's files belong to its user, and to nobody else.
    const fs::perms others = fs::perms::group_all | fs::perms::others_all;
    for (const auto& entry : fs::recursive_directory_iterator(to)) {
        fs::permissions(entry.path(), fs::perms::owner_read | fs::perms::owner_write,
                        fs::perm_options::add);
        fs::permissions(entry.path(), others, fs::perm_options::remove);
    }
}

// A word as the shell takes it: quoted unless it is plain.
std::string ShellWord(const std::string& word) {
    if (!word.empty() &&
        word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                               "0123456789_-./+,:@%") == std::string::npos) {
        return word;
    }
    std::string quoted = "'";
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// How the user runs this program: by its name when the shell finds this very
// program by it, else by its path.
std::string ThisProgram() {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return "deskward";
    if (const char* path = std::getenv("PATH")) {
        std::string dirs = path;
        std::size_t at = 0;
        while (at <= dirs.size()) {
            std::size_t end = dirs.find(':', at);
            if (end == std::string::npos) end = dirs.size();
            fs::path candidate = fs::path(dirs.substr(at, end - at)) / "deskward";
            if (fs::equivalent(candidate, self, ec)) return "deskward";
            at = end + 1;
        }
    }
    fs::path relative = fs::relative(self, fs::current_path(ec), ec);
    if (!ec && !relative.empty() && relative.native().rfind("..", 0) != 0) {
        // A bare name would be looked up on the PATH, which does not have it.
        if (!relative.has_parent_path()) return "./" + relative.string();
        return relative.string();
    }
    return self.string();
}

// The machine's directory as a word of the start command: a relative one that
// starts with a dash would read as an option.
std::string DirectoryWord(const std::string& directory) {
    if (!directory.empty() && directory.front() == '-') return ShellWord("./" + directory);
    return ShellWord(directory);
}

// The attributes DOS gives files that were copied onto a disk: archive.  The
// product's files get their protection from the library at the first start.
void SetInstallationAttributes(const fs::path& root) {
    auto& machine = platform::Session::current().machine();
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        std::string dos = DosPathOf(fs::relative(entry.path(), root));
        if (dos.empty()) continue;
        platform::DosStatus status = machine.setAttributes(dos, _A_ARCH);
        if (!status) throw Failure("cannot set the attributes of " + dos);
    }
}

void StoreOwnerPassword(const std::string& password) {
    std::string hex = ScrambledHex(password);
    if (!WritePrivateProfileString(SETTINGS_SECTION, OWNER_PASSWORD_KEY, hex.c_str(),
                                   SETTINGS_FILE)) {
        throw Failure("cannot write the owner password setting to orvward.ini");
    }
    WritePrivateProfileString(NULL, NULL, NULL, SETTINGS_FILE);
}

// The default machine laid out in a directory, its owner password stored.
// `held`: the directory's hold, where the caller took it already.
void MakeMachine(const fs::path& source, const std::string& directory, const std::string& password,
                 const MachineLock* held) {
    fs::create_directories(directory);
    CopyDefaultMachine(source, directory);
    if (held != nullptr) {
        auto session = OpenHeldMachine(directory, Access::Change, *held);
        SetInstallationAttributes(directory);
        StoreOwnerPassword(password);
    } else {
        auto session = OpenMachine(directory, Access::Change);
        SetInstallationAttributes(directory);
        StoreOwnerPassword(password);
        session.finish();
    }
}

// An image is made whole in a work folder and only then takes its name, so a
// failure leaves nothing to take back.
void MakeImageMachine(const fs::path& source, const InitOptions& options,
                      const std::string& password) {
    const std::uint64_t size = options.imageSize.empty() ? disk::kDefaultImageSize
                                                         : disk::ParseImageSize(options.imageSize);
    disk::WorkFolder work("'" + options.image + "'");
    const std::string directory = work.path() + "/machine";
    MakeMachine(source, directory, password, nullptr);
    disk::MakeImage(directory + "/C", options.image, size, work);
}

}  // namespace

int InitCommand(InitOptions& options) {
    const bool toImage = !options.image.empty();
    if (toImage) {
        std::error_code ec;
        if (fs::symlink_status(options.image, ec).type() != fs::file_type::not_found) {
            throw UsageError("'" + options.image +
                             "' exists; init makes an image only under a new name");
        }
        if (!options.imageSize.empty()) disk::ParseImageSize(options.imageSize);
        options.directory = options.image;
    }
    bool existed = toImage ? false : CheckTarget(options.directory);
    bool capitalised = false;
    std::string password = OwnerPasswordFrom(options, capitalised);
    std::optional<fs::path> source = DefaultMachineDirectory();
    if (!source) {
        Wipe(password);
        std::optional<fs::path> expected = DefaultMachineExpectedAt();
        throw Failure("the built-in default machine is not installed" +
                      (expected ? " (it belongs in " + expected->string() + ")" : std::string()));
    }

    if (toImage) {
        try {
            MakeImageMachine(*source, options, password);
        } catch (const std::exception& e) {
            Wipe(password);
            throw Failure(std::string("cannot make the machine: ") + e.what());
        }
    }

    // The directory is held from before it is found empty until the machine is
    // whole in it, so that two inits into one directory never both fill it and
    // no other command sees half a machine.  A directory that is not there yet
    // is made first, to have something to hold.
    std::optional<MachineLock> lock;
    try {
        if (!toImage && !existed) fs::create_directories(options.directory);
        if (!toImage) {
            lock.emplace(MachineLock::Hold(options.directory, Access::Change, MachineWait()));
        }
        // Another init may have filled it while this one waited.
        if (!toImage && !fs::is_empty(options.directory)) {
            throw UsageError("'" + options.directory +
                             "' is not empty; init makes a machine only in a new or empty "
                             "directory");
        }
    } catch (const CommandError&) {
        Wipe(password);
        throw;
    } catch (const std::exception& e) {
        Wipe(password);
        throw Failure("cannot make the machine's directory: " + std::string(e.what()));
    }

    try {
        if (!toImage) MakeMachine(*source, options.directory, password, &*lock);
    } catch (const std::exception& e) {
        // Nothing was there before: take back what was made.
        std::error_code ec;
        if (existed) {
            for (const auto& entry : fs::directory_iterator(options.directory, ec)) {
                fs::remove_all(entry.path(), ec);
            }
        } else {
            fs::remove_all(options.directory, ec);
        }
        Wipe(password);
        throw Failure(std::string("cannot make the machine: ") + e.what());
    }

    std::cout << FillProse("Made a new machine in " + options.directory +
                           " from the default machine.\n");
    if (options.source == OwnerPasswordSource::Random) {
        std::cout << FillProse(
                         "The owner password, shown only this once and stored only scrambled (log "
                         "in as Computer Owner with it):\n")
                  << "\n    " << password << "\n\n";
    } else if (capitalised) {
        std::cout << FillProse(
            "The owner password's letters were turned into capitals, as the login "
            "field types them.\n");
    }
    std::cout << FillProse(std::string(toImage ? "The image" : "Its directory") +
                           " is readable by you alone: it holds scrambled passwords.\n")
              << "Start it with:\n\n";
    // The command stays on one line, however long, so that it can be copied.
    std::cout << "    " << ShellWord(ThisProgram()) << " start " << DirectoryWord(options.directory)
              << "\n";
    Wipe(password);
    return kExitOk;
}

}  // namespace host
