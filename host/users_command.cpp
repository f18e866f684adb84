// deskward users: list, add, change and remove the accounts of the user file.
#include <cstring>
#include <iomanip>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "dos.h"
#include "host/command_error.h"
#include "host/commands.h"
#include "host/lock_state.h"
#include "host/machine_access.h"
#include "host/password_input.h"
#include "host/password_rules.h"
#include "host/program_groups.h"
#include "host/text_layout.h"
#include "host/user_file.h"
#include "host/visible_text.h"
#include "platform/machine/machine.h"

namespace host {

namespace {

// Carries out the deskward users commands on the accounts in the machine's user file. Each command
// holds a session open while it loads the file, works on copies of the records and runs its
// checks; these throw before SaveUserFile, so a refused command leaves the user file as it was. A
// new password goes from NewPassword to SetPassword, which scrambles it into the record. The list
// from ProgramGroups links group titles to the indexes of GroupHidden. Names and option words are
// compared through Lower, which folds ASCII letters only.
std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// The empty test comes first because front and back below need at least one character. The length
// limit leaves room for a NUL in the record, which the commands rely on when they copy the name
// into a zeroed field.
void CheckName(const std::string& name) {
    if (name.empty()) throw UsageError("the account name is empty");
    if (name.size() > NAME_SIZE - 1) {
        throw UsageError("the account name has more than 30 characters");
    }
    for (unsigned char c : name) {
        if (c < 0x20 || c >= 0x7F) {
            throw UsageError("the account name may hold only printable ASCII characters");
        }
    }
    if (name.front() == ' ' || name.back() == ' ') {
        throw UsageError("the account name may not begin or end with a space");
    }
}

// The user file of the machine, made as the first start would make it when
// it is not there yet.
UserFile LoadOrMakeUserFile(bool& made) {
    std::optional<UserFile> file = LoadUserFileOfMachine();
    // Set before the defaults are made, so that the caller can report it. Nothing is on disk at
    // this point; the new file is written only when the caller saves it.
    made = !file;
    if (file) return *file;
    return MakeDefaultUserFile();
}

// Names are tried in all slots before the text is read as a number, so an account called "5" in
// slot 9 is found ahead of whatever sits in slot 5.
int FindAccount(const UserFile& file, const std::string& account) {
    for (int slot = 0; slot < USER_SLOTS; ++slot) {
        if (!SlotIsFree(file.records[slot]) &&
            Lower(RecordName(file.records[slot])) == Lower(account)) {
            return slot;
        }
    }
    // At most two digits keep std::stoi within 0 to 99, so it cannot overflow, and "07" means slot
    // 7. The bound below still has to turn 99 away, since the last slot is 98.
    if (!account.empty() && account.size() <= 2 &&
        account.find_first_not_of("0123456789") == std::string::npos) {
        int slot = std::stoi(account);
        if (slot < USER_SLOTS && !SlotIsFree(file.records[slot])) return slot;
    }
    throw UsageError("there is no account '" + Visible(account) + "' (name or slot number)");
}

// Refuses a name that another account holds already, without regard to case;
// the account in slot `except` (when changed) does not count.
void CheckNameFree(const UserFile& file, const std::string& name, int except = -1) {
    for (int slot = 0; slot < USER_SLOTS; ++slot) {
        // Leaving out the account's own slot lets a rename change nothing but the case, such as
        // "anna" to "Anna".
        if (slot != except && !SlotIsFree(file.records[slot]) &&
            Lower(RecordName(file.records[slot])) == Lower(name)) {
            throw UsageError("there is an account called '" +
                             Visible(RecordName(file.records[slot])) + "' already (slot " +
                             std::to_string(slot) + ")");
        }
    }
}

// An unrestricted account that anybody can enter with an empty field would
// make the lock pointless.
void CheckNotOpenToAll(const USERRECORD& record, bool force) {
    // The first byte of the field alone decides whether a password is set, as in the listings.
    // Accounts of other levels may go without a password even when force is not given.
    if (!force && record.Level == LEVEL_UNRESTRICTED && record.Password[0] == '\0') {
        throw UsageError(
            "an account of level 0 without a password lets anybody in with the whole "
            "desktop; give it a password, or --force to do it all the same");
    }
}

// Callers pass the file as it would be after their change, so the answer concerns the result. An
// account of level 0 counts here whether or not it has a password.
bool UnrestrictedAccountLeft(const UserFile& file) {
    for (const USERRECORD& record : file.records) {
        if (!SlotIsFree(record) && record.Level == LEVEL_UNRESTRICTED) return true;
    }
    return false;
}

// The list replaces the earlier restrictions instead of adding to them: "dos" alone lifts the
// other three. "none" and empty words add nothing, so "none" together with "dos" still restricts
// DOS.
void ApplyRestrictions(USERRECORD& record, const std::vector<std::string>& tools) {
    WORD control = 0, winSetup = 0, winFile = 0, dos = 0;
    for (const std::string& raw : tools) {
        std::string tool = Lower(raw);
        if (tool == "control")
            control = 1;
        else if (tool == "winsetup")
            winSetup = 1;
        else if (tool == "winfile")
            winFile = 1;
        else if (tool == "dos")
            dos = 1;
        else if (tool == "all")
            control = winSetup = winFile = dos = 1;
        else if (tool == "none" || tool.empty()) {
        } else {
            throw UsageError("unknown restriction '" + raw +
                             "': give control, winsetup, winfile, dos, all or none");
        }
    }
    // The record is touched only after every word has been recognised, so an unknown one leaves it
    // unchanged.
    record.RestrictControl = control;
    record.RestrictWinSetup = winSetup;
    record.RestrictWinFile = winFile;
    record.RestrictDos = dos;
}

// As with the restrictions, the list given becomes the whole set: the array starts at zero, and
// "none" alone shows every group again.
void ApplyHiddenGroups(USERRECORD& record, const std::vector<std::string>& wanted,
                       const std::vector<ProgramGroup>& groups) {
    BYTE hidden[GROUP_SLOTS] = {};
    for (const std::string& raw : wanted) {
        std::string token = Lower(raw);
        if (token.empty() || token == "none") continue;
        // One or two digits are taken as a group number without looking for such a group, so a
        // number that no present group has can be marked as well. A group whose title is itself
        // such a number is therefore not looked up by that title.
        if (token.size() <= 2 && token.find_first_not_of("0123456789") == std::string::npos) {
            hidden[std::stoi(token)] = 1;
            continue;
        }
        const ProgramGroup* match = nullptr;
        for (const ProgramGroup& group : groups) {
            bool named = (group.title && Lower(*group.title) == token) || Lower(group.key) == token;
            if (!named) continue;
            // Entries that share a number are the same target for GroupHidden and raise no
            // conflict. Two groups titled "Games" with numbers 3 and 5 do, because the title
            // cannot say which one is meant.
            if (match && match->number != group.number) {
                throw UsageError("more than one group is called '" + raw + "'; give its number");
            }
            match = &group;
        }
        if (!match) {
            std::string known;
            for (const ProgramGroup& group : groups) {
                // The hint lists only groups that the user could really give: those with a title
                // and a number that can be hidden.
                if (group.number < 0 || !group.title) continue;
                known += (known.empty() ? "" : ", ") + *group.title + " (" +
                         std::to_string(group.number) + ")";
            }
            throw UsageError("there is no group '" + raw + "' on this machine" +
                             (known.empty() ? std::string() : "; its groups: " + known));
        }
        // This has to come before the assignment below, where a negative number would index in
        // front of the array.
        if (match->number < 0) {
            throw UsageError("the group '" + raw +
                             "' has no number from 0 to 99 that the lock can hide");
        }
        hidden[match->number] = 1;
    }
    std::memcpy(record.GroupHidden, hidden, sizeof(hidden));
}

// The new password of an account, checked, or nothing when it stays.
std::optional<std::string> NewPassword(PasswordSource source, const std::string& name,
                                       bool& capitalised) {
    std::string text;
    // The result has three meanings: nothing keeps the old password, an empty string removes it,
    // and other text replaces it. Callers must therefore test the optional itself and not whether
    // the text is empty. The first two cases return without setting capitalised, so callers start
    // it at false.
    switch (source) {
        case PasswordSource::Keep:
            return std::nullopt;
        case PasswordSource::None:
            return std::string();
        case PasswordSource::Terminal:
            text = ReadPasswordFromTerminal("Password for " + name + ": ", "--password-stdin");
            break;
        case PasswordSource::Stdin:
            text = ReadPasswordFromStdin();
            break;
    }
    PasswordCheck check = CheckPassword(text, false);
    // Wiped before the result is examined, so that the refusal below does not leave the entered
    // text behind in this buffer.
    Wipe(text);
    if (!check.ok) {
        // The hint about --no-password hangs on the exact wording of the problem text; if
        // CheckPassword words it differently, the hint silently disappears.
        throw UsageError("the password is refused: " + check.problem +
                         (check.problem == "the password is empty"
                              ? " (use --no-password for an account without one)"
                              : ""));
    }
    capitalised = check.capitalised;
    return check.password;
}

// Another account with the same password would take every login of this one
// (the lowest slot wins) or lose its own.
void CheckPasswordUnique(const UserFile& file, int slot, const std::string& password) {
    for (int other = 0; other < USER_SLOTS; ++other) {
        const USERRECORD& record = file.records[other];
        // The account's own slot is left out, so giving it the password it already has is
        // accepted. Free slots hold no account to clash with.
        if (other == slot || SlotIsFree(record)) continue;
        char plain[PASSWORD_SIZE];
        // Unscrambling works in place, so it gets a copy and the record stays scrambled. The NUL
        // forced into the last byte bounds the text even when the stored field is completely
        // filled.
        std::memcpy(plain, record.Password, PASSWORD_SIZE);
        plain[PASSWORD_SIZE - 1] = '\0';
        UnscramblePassword(plain);
        bool same = password == plain;
        // The comparison result is kept in a variable so that the plain text can be wiped before
        // the throw below.
        WipeText(plain, PASSWORD_SIZE);
        if (same) {
            throw UsageError(
                "the account in slot " + std::to_string(other) + " (" +
                Visible(RecordName(record)) +
                ") has this password already; at the login the lower slot would always win");
        }
    }
}

// Puts a new password (when there is one) into the record and checks the
// account that results; the plain text is wiped either way.
void SetPassword(const UserFile& file, int slot, USERRECORD& record,
                 std::optional<std::string> password, bool force) {
    // Without a new password the record keeps its field, but the account is still checked below.
    // The new field has to be in place first, because CheckNotOpenToAll looks at the record and
    // not at the plain text.
    if (password) {
        std::array<char, PASSWORD_SIZE> field = ScrambledField(*password);
        std::memcpy(record.Password, field.data(), PASSWORD_SIZE);
    }
    try {
        // Runs even when the password stays, since an option may just have moved an account
        // without a password to level 0.
        CheckNotOpenToAll(record, force);
        if (password) CheckPasswordUnique(file, slot, *password);
    } catch (...) {
        if (password) Wipe(*password);
        throw;
    }
    if (password) Wipe(*password);
}

constexpr int kOwnerSlot = 0;  // the account that the owner setting makes

// GetPrivateProfileString returns the number of characters copied. Only zero or not matters here,
// so a small buffer that cuts the value short is enough, and an entry with an empty value counts
// as absent.
bool OwnerSettingPresent() {
    char value[8];
    return GetPrivateProfileString(SETTINGS_SECTION, OWNER_PASSWORD_KEY, "", value, sizeof value,
                                   SETTINGS_FILE) > 0;
}

// The owner setting takes the owner's new password, so that the old one does
// not linger in orvward.ini; without a password the setting goes, since an
// empty owner password is none the library would use.
void ReplaceOwnerSetting(const std::optional<std::string>& password) {
    // An empty string stands for removal from here on: it becomes NULL in the write below, which
    // makes WritePrivateProfileString delete the key.
    std::string hex = password && !password->empty() ? ScrambledHex(*password) : "";
    // The library keeps its settings file read-only, hidden and system: the
    // protection is lifted for the write and put back after it.
    auto& machine = platform::Session::current().machine();
    std::string path = WindowsPath(SETTINGS_FILE);
    // Read before anything is changed, because these are the attributes to be put back at the end.
    // Without a value both attribute steps are skipped.
    std::optional<unsigned> attributes = FileAttributes(path);
    // Limits what is passed to setAttributes to these four bits; others that a DOS entry can
    // carry, such as the directory bit, are masked out. A file that is read-only, hidden and
    // system (7) becomes 6 for the write and 7 again afterwards.
    const unsigned changeable = _A_RDONLY | _A_HIDDEN | _A_SYSTEM | _A_ARCH;
    if (attributes && (*attributes & _A_RDONLY))
        machine.setAttributes(path, *attributes & changeable & ~_A_RDONLY);
    BOOL written = WritePrivateProfileString(SETTINGS_SECTION, OWNER_PASSWORD_KEY,
                                             hex.empty() ? NULL : hex.c_str(), SETTINGS_FILE);
    // Three NULLs make Windows flush its cached copy of the settings file. This belongs before the
    // attributes return, while the file can still be written.
    WritePrivateProfileString(NULL, NULL, NULL, SETTINGS_FILE);
    if (attributes) machine.setAttributes(path, *attributes & changeable);
    // Thrown only now, so that the file has its attributes back after a failed write too.
    if (!written) throw Failure("cannot write the owner password setting to orvward.ini");
}

// An option that was not given leaves its field alone, while one given as false clears it. This
// lets the same function serve a fresh record and a change to an existing one.
void ApplyOptions(USERRECORD& record, const AccountOptions& options,
                  const std::vector<ProgramGroup>& groups) {
    if (options.level) record.Level = static_cast<WORD>(*options.level);
    if (options.restrict) ApplyRestrictions(record, *options.restrict);
    if (options.hideStartup) record.HideStartupGroup = *options.hideStartup ? 1 : 0;
    if (options.suppressLoad) record.SuppressLoad = *options.suppressLoad ? 1 : 0;
    if (options.suppressRun) record.SuppressRun = *options.suppressRun ? 1 : 0;
    if (options.hideGroups) ApplyHiddenGroups(record, *options.hideGroups, groups);
}

// The level comes before the single flags: at level 0 or full restriction the stored flags are not
// consulted, although they stay in the record. Otherwise the flags that are set are joined, for
// example "control,dos".
std::string RestrictionText(const USERRECORD& r) {
    if (r.Level == LEVEL_UNRESTRICTED) return "-";
    if (r.Level == LEVEL_FULL) return "all";
    std::string text;
    auto add = [&](bool on, const char* word) {
        if (on) text += (text.empty() ? "" : ",") + std::string(word);
    };
    // Only the value 1 counts for this field, while any value but zero counts for the other three.
    // The JSON listing makes the same distinction, so the two have to be kept in step.
    add(r.RestrictControl == 1, "control");
    add(r.RestrictWinSetup != 0, "winsetup");
    add(r.RestrictWinFile != 0, "winfile");
    add(r.RestrictDos != 0, "dos");
    return text.empty() ? "none" : text;
}

// The "-" for no flags is also a marker: UsersListCommand compares with it to leave the part out
// of its line.
std::string FlagText(const USERRECORD& r) {
    std::string text;
    auto add = [&](bool on, const char* word) {
        if (on) text += (text.empty() ? "" : ",") + std::string(word);
    };
    add(r.HideStartupGroup != 0, "hide-startup");
    add(r.SuppressLoad != 0, "suppress-load");
    add(r.SuppressRun != 0, "suppress-run");
    return text.empty() ? "-" : text;
}

// The position in GroupHidden is the group's number, so the names come out in the order of the
// numbers and not in that of the groups list.
std::vector<std::string> HiddenGroupNames(const USERRECORD& r,
                                          const std::vector<ProgramGroup>& groups) {
    std::vector<std::string> names;
    for (int n = 0; n < GROUP_SLOTS; ++n) {
        if (r.GroupHidden[n] != 0) names.push_back(GroupNumberLabel(groups, n));
    }
    return names;
}

// Puts the account on one logical line and leaves the breaking to FitColumns. The password appears
// only as set or none.
void Describe(const USERRECORD& record, int slot, const std::vector<ProgramGroup>& groups) {
    std::string text = "  slot " + std::to_string(slot) + ": " + Visible(RecordName(record)) +
                       ", level " + std::to_string(record.Level) + " (" + LevelWords(record.Level) +
                       "), tools " + RestrictionText(record) + ", flags " + FlagText(record) +
                       ", password " + (record.Password[0] ? "set" : "none");
    std::vector<std::string> hidden = HiddenGroupNames(record, groups);
    if (!hidden.empty()) {
        text += ", hidden groups ";
        for (std::size_t i = 0; i < hidden.size(); ++i)
            text += (i ? ", " : "") + Visible(hidden[i]);
    }
    std::cout << FitColumns(text + "\n");
}

void NoteStartupHidden(const USERRECORD& record, const std::vector<ProgramGroup>& groups) {
    for (const ProgramGroup& group : groups) {
        // The number is tested before it serves as an index, since a group without a usable number
        // has a negative one. Hiding a group and stopping its programs are separate fields, so the
        // note appears only when the first is set without the second.
        if (group.startup && group.number >= 0 && record.GroupHidden[group.number] &&
            !record.HideStartupGroup) {
            std::cout << "Note: the Startup group is hidden, but its programs still start for this "
                         "account (--hide-startup stops them).\n";
            return;
        }
    }
}

// What add and change print once the user file is saved: that the file was
// made first, the account as it stands now, and what it does that may
// surprise.
void ReportAccount(const char* done, bool madeFile, const USERRECORD& record, int slot,
                   const std::vector<ProgramGroup>& groups, bool capitalised) {
    if (madeFile)
        std::cout
            << "Made the user file as the first start would, with its two default accounts.\n";
    std::cout << done << " the account:\n";
    Describe(record, slot, groups);
    NoteStartupHidden(record, groups);
    if (capitalised) {
        std::cout
            << "The password's letters were turned into capitals, as the login field types them.\n";
    }
}

}  // namespace

int UsersListCommand(const std::string& directory, bool json) {
    auto held = OpenMachine(directory, Access::Look);
    std::optional<UserFile> file = LoadUserFileOfMachine();
    std::vector<ProgramGroup> groups = ProgramGroups();
    if (json) {
        nlohmann::json j;
        j["exists"] = file.has_value();
        nlohmann::json accounts = nlohmann::json::array();
        if (file) {
            for (int slot = 0; slot < USER_SLOTS; ++slot) {
                const USERRECORD& r = file->records[slot];
                if (SlotIsFree(r)) continue;
                nlohmann::json hiddenNumbers = nlohmann::json::array();
                for (int n = 0; n < GROUP_SLOTS; ++n) {
                    if (r.GroupHidden[n]) hiddenNumbers.push_back(n);
                }
                accounts.push_back({{"slot", slot},
                                    {"name", RecordName(r)},
                                    {"level", r.Level},
                                    {"levelWords", LevelWords(r.Level)},
                                    {"restrictControl", r.RestrictControl == 1},
                                    {"restrictWinSetup", r.RestrictWinSetup != 0},
                                    {"restrictWinFile", r.RestrictWinFile != 0},
                                    {"restrictDos", r.RestrictDos != 0},
                                    {"hideStartupGroup", r.HideStartupGroup != 0},
                                    {"suppressLoad", r.SuppressLoad != 0},
                                    {"suppressRun", r.SuppressRun != 0},
                                    {"hiddenGroups", hiddenNumbers},
                                    {"hiddenGroupNames", HiddenGroupNames(r, groups)},
                                    {"passwordSet", r.Password[0] != '\0'}});
            }
        }
        j["accounts"] = accounts;
        std::cout << j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
        return kExitOk;
    }
    if (!file) {
        if (OwnerSettingPresent()) {
            std::cout << "No user file yet: the next start makes it with the accounts \"Computer "
                         "Owner\"\n"
                         "(the owner password of this installation) and \"Casual User\".\n";
        } else {
            std::cout
                << "No user file, and no owner password setting from which a start could make "
                   "one:\n"
                   "until there is one, every start logs in \"Casual User\" only. Set the owner's\n"
                   "password with\n\n    deskward users "
                << directory
                << " owner-password\n\n"
                   "and the next start (or any users command) makes the user file.\n";
        }
        return kExitOk;
    }
    // One line an account, within 80 columns; what it is restricted from on
    // the line below.
    std::ostringstream out;
    out << std::left << std::setw(6) << "Slot" << std::setw(32) << "Name" << std::setw(7) << "Level"
        << "Password\n";
    for (int slot = 0; slot < USER_SLOTS; ++slot) {
        const USERRECORD& r = file->records[slot];
        if (SlotIsFree(r)) continue;
        out << std::left << std::setw(6) << slot << std::setw(32) << Visible(RecordName(r))
            << std::setw(7) << r.Level << (r.Password[0] ? "set" : "none") << "\n";
        std::string about = LevelWords(r.Level);
        if (r.Level != LEVEL_UNRESTRICTED) about += "; tools: " + RestrictionText(r);
        std::string flags = FlagText(r);
        if (flags != "-") about += "; " + flags;
        std::vector<std::string> hidden = HiddenGroupNames(r, groups);
        if (!hidden.empty()) {
            std::string names;
            for (const std::string& name : hidden)
                names += (names.empty() ? "" : ", ") + Visible(name);
            about += "; hides " + names;
        }
        out << "      " << about << "\n";
    }
    std::cout << FitColumns(out.str());
    return kExitOk;
}

int UsersAddCommand(const std::string& directory, const std::string& name, AccountOptions options) {
    CheckName(name);
    auto held = OpenMachine(directory, Access::Change);
    bool made = false;
    UserFile file = LoadOrMakeUserFile(made);
    CheckNameFree(file, name);
    int slot = 0;
    while (slot < USER_SLOTS && !SlotIsFree(file.records[slot])) ++slot;
    if (slot == USER_SLOTS) throw Failure("all 99 slots hold an account; remove one first");

    USERRECORD record;
    std::memset(&record, 0, sizeof(record));
    std::memcpy(record.Name, name.data(), name.size());
    record.Level = LEVEL_FULL;
    if (options.level) record.Level = static_cast<WORD>(*options.level);
    // A fully restricted account carries every tool restriction, as the
    // library's own "Casual User" does, so that a later change to level 2
    // keeps them until they are lifted one by one.
    if (record.Level == LEVEL_FULL && !options.restrict) {
        record.RestrictControl = record.RestrictWinSetup = record.RestrictWinFile =
            record.RestrictDos = 1;
    }
    std::vector<ProgramGroup> groups = ProgramGroups();
    ApplyOptions(record, options, groups);

    bool capitalised = false;
    SetPassword(file, slot, record, NewPassword(options.password, name, capitalised),
                options.force);
    file.records[slot] = record;
    SaveUserFile(file);
    held.finish();
    ReportAccount("Added", made, record, slot, groups, capitalised);
    return kExitOk;
}

int UsersChangeCommand(const std::string& directory, const std::string& account,
                       AccountOptions options) {
    auto held = OpenMachine(directory, Access::Change);
    bool made = false;
    UserFile file = LoadOrMakeUserFile(made);
    int slot = FindAccount(file, account);
    USERRECORD record = file.records[slot];
    if (options.name) {
        CheckName(*options.name);
        CheckNameFree(file, *options.name, slot);
        std::memset(record.Name, 0, sizeof(record.Name));
        std::memcpy(record.Name, options.name->data(), options.name->size());
    }
    std::vector<ProgramGroup> groups = ProgramGroups();
    ApplyOptions(record, options, groups);

    UserFile changed = file;
    changed.records[slot] = record;
    if (!options.force && !UnrestrictedAccountLeft(changed)) {
        throw UsageError(
            "no account of level 0 would be left, and nobody could end Windows or get the "
            "whole desktop; give --force to do it all the same");
    }
    bool capitalised = false;
    std::optional<std::string> password =
        NewPassword(options.password, RecordName(record), capitalised);
    bool ownerChanged = slot == kOwnerSlot && password.has_value() && OwnerSettingPresent();
    std::optional<std::string> ownerCopy = ownerChanged ? password : std::nullopt;
    SetPassword(file, slot, record, password, options.force);
    changed.records[slot] = record;
    SaveUserFile(changed);
    if (ownerChanged) {
        ReplaceOwnerSetting(ownerCopy);
        Wipe(*ownerCopy);
    }
    held.finish();
    if (ownerChanged) {
        std::cout << "The owner password setting in orvward.ini now holds the new password too.\n";
    }
    ReportAccount("Changed", made, record, slot, groups, capitalised);
    return kExitOk;
}

int UsersRemoveCommand(const std::string& directory, const std::string& account, bool force) {
    auto held = OpenMachine(directory, Access::Change);
    std::optional<UserFile> file = LoadUserFileOfMachine();
    if (!file) throw UsageError("this machine has no user file yet, so no account to remove");
    int slot = FindAccount(*file, account);
    std::string name = RecordName(file->records[slot]);
    UserFile changed = *file;
    std::memset(&changed.records[slot], 0, sizeof(USERRECORD));
    if (!force && !UnrestrictedAccountLeft(changed)) {
        throw UsageError(
            "'" + name +
            "' is the last account of level 0; without it nobody could end "
            "Windows or get the whole desktop; give --force to remove it all the same");
    }
    SaveUserFile(changed);
    held.finish();
    std::cout << "Removed the account " << Visible(name) << " (slot " << slot << " is free now).\n";
    return kExitOk;
}

int UsersOwnerPasswordCommand(const std::string& directory, PasswordSource source) {
    auto held = OpenMachine(directory, Access::Change);
    std::optional<UserFile> file = LoadUserFileOfMachine();
    bool capitalised = false;
    std::optional<std::string> password = NewPassword(source, "Computer Owner", capitalised);
    std::optional<std::string> ownerName;  // reported once the change is on the machine
    if (file && !SlotIsFree(file->records[kOwnerSlot])) {
        UserFile changed = *file;
        USERRECORD record = changed.records[kOwnerSlot];
        std::optional<std::string> copy = password;
        SetPassword(*file, kOwnerSlot, record, copy, false);
        changed.records[kOwnerSlot] = record;
        SaveUserFile(changed);
        ownerName = RecordName(record);
    }
    ReplaceOwnerSetting(password);
    Wipe(*password);
    held.finish();
    if (ownerName) {
        std::cout << "Changed the password of " << Visible(*ownerName) << " (slot 0).\n";
    }
    std::cout << "The owner password setting in orvward.ini holds the new password.\n";
    if (!file) std::cout << "The next start makes the user file with it.\n";
    if (capitalised) {
        std::cout
            << "The password's letters were turned into capitals, as the login field types them.\n";
    }
    return kExitOk;
}

}  // namespace host
