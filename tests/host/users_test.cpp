// deskward users: accounts added, changed and removed in the user file, byte
// for byte, and what the next start does with them.
#include <gtest/gtest.h>

#include <cstring>
#include <nlohmann/json.hpp>

#include "deskward.h"
#include "tests/host/cli_runner.h"

using hosttest::Deskward;
using hosttest::InitedMachine;

namespace {

// Reads a slot straight from the bytes on disk, past the command line's own view of it: slot 2
// starts two records after the header. When the file is too short to hold the slot, the record
// comes back all zero, which reads as an empty name and password.
USERRECORD RecordAt(const InitedMachine& m, int slot) {
    std::string bytes = m.read(hosttest::kUserFile);
    USERRECORD record;
    std::memset(&record, 0, sizeof(record));
    std::size_t offset =
        USER_FILE_HEADER_SIZE + static_cast<std::size_t>(slot) * sizeof(USERRECORD);
    if (bytes.size() >= offset + sizeof(record))
        std::memcpy(&record, bytes.data() + offset, sizeof(record));
    return record;
}

// Builds the expected password field with the library's own scrambling. The field starts zeroed
// and at most PASSWORD_SIZE - 1 characters are copied, so the text is terminated before it is
// scrambled. The result ends at the first zero byte, as does the std::string the tests make from a
// record's Password, so both sides of a comparison are cut the same way.
std::string ScrambledOf(const std::string& plain) {
    char field[PASSWORD_SIZE] = {};
    std::strncpy(field, plain.c_str(), PASSWORD_SIZE - 1);
    ScramblePassword(field);
    return field;
}

hosttest::RunResult Users(const InitedMachine& m, std::vector<std::string> args,
                          const std::string& input = "") {
    // The arguments are a copy, so the caller's list, such as a row of the refusal table, stays as
    // it was.
    args.insert(args.begin(), {"users", m.dir()});
    return Deskward(args, input);
}

// A machine after its first start: the library made the user file and protected it.
struct StartedMachine : InitedMachine {
    StartedMachine() : InitedMachine("OWNER1") {
        // EXPECT and not ASSERT, because a fatal assertion returns from the function and gtest
        // does not allow that in a constructor. A failed start is therefore reported, but the test
        // body still runs.
        EXPECT_EQ(Deskward({"start", dir(), "--keys", "OWNER1~"}).exitCode, 0);
    }
};

}  // namespace

TEST(Users, ListShowsTheDefaultAccountsAndNoPassword) {
    StartedMachine m;
    hosttest::RunResult r = Users(m, {});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("Computer Owner"), std::string::npos);
    EXPECT_NE(r.out.find("Casual User"), std::string::npos);
    EXPECT_EQ(r.out.find("OWNER1"), std::string::npos);

    // The bare command above and "list" here ask for the same listing, once as text and once as
    // JSON.
    nlohmann::json j = nlohmann::json::parse(Users(m, {"list", "--json"}).out);
    ASSERT_EQ(j["accounts"].size(), 2u);
    EXPECT_EQ(j["accounts"][0]["name"], "Computer Owner");
    EXPECT_EQ(j["accounts"][0]["passwordSet"], true);
    EXPECT_EQ(j["accounts"][1]["level"], 1);
    EXPECT_EQ(j["accounts"][1]["passwordSet"], false);
    // Searching the whole dump finds the password under whatever key it might turn up.
    EXPECT_EQ(j.dump().find("OWNER1"), std::string::npos);
}

TEST(Users, ALevel2AccountWithHiddenGroupsIsLockedExactlySo) {
    StartedMachine m;
    // Checked before the add as well, so that the same value afterwards shows the protection was
    // kept and not first set by the add.
    ASSERT_EQ(m.attributes(hosttest::kUserFile), 7u);
    hosttest::RunResult add =
        Users(m,
              {"add", "Pupil", "--level", "2", "--restrict", "control,dos", "--hide-groups",
               "Games,accessories", "--suppress-run", "--password-stdin"},
              "pupil9\n");
    ASSERT_EQ(add.exitCode, 0) << add.err;
    // The password was given as "pupil9" but is stored in capitals, as the scrambled comparison
    // below shows, so the capitals are what a leak would print.
    EXPECT_EQ(add.out.find("PUPIL9"), std::string::npos);

    // Byte for byte: the format's size, the record in the first free slot, the file's protection
    // kept.
    EXPECT_EQ(m.read(hosttest::kUserFile).size(), static_cast<std::size_t>(USER_FILE_SIZE));
    EXPECT_EQ(m.attributes(hosttest::kUserFile), 7u);
    // The default accounts hold slots 0 and 1, which makes 2 the first free one.
    USERRECORD pupil = RecordAt(m, 2);
    EXPECT_STREQ(pupil.Name, "Pupil");
    EXPECT_EQ(std::string(pupil.Password), ScrambledOf("PUPIL9"));
    EXPECT_EQ(pupil.Level, 2);
    EXPECT_EQ(pupil.RestrictControl, 1);
    EXPECT_EQ(pupil.RestrictWinSetup, 0);
    EXPECT_EQ(pupil.RestrictWinFile, 0);
    EXPECT_EQ(pupil.RestrictDos, 1);
    EXPECT_EQ(pupil.SuppressRun, 1);
    EXPECT_EQ(pupil.SuppressLoad, 0);
    // The two names were given in mixed case and must set flags 2 and 3. Every other slot is
    // compared too, so a group hidden by mistake fails the test with its number.
    for (int n = 0; n < GROUP_SLOTS; ++n)
        EXPECT_EQ(pupil.GroupHidden[n] != 0, n == 2 || n == 3) << n;

    hosttest::RunResult start = Deskward({"start", m.dir(), "--keys", "PUPIL9~", "--json"});
    ASSERT_EQ(start.exitCode, 0) << start.err;
    EXPECT_EQ(nlohmann::json::parse(start.out)["currentUserName"], "Pupil");
    std::string progman = m.read(hosttest::kProgman);
    // A hidden group's key is found in the program's own section and is gone from Groups, while
    // Group1, which was not hidden, keeps its entry.
    EXPECT_EQ(hosttest::IniKeys(progman, "OrvaneWard"),
              (std::vector<std::string>{"GROUP2", "GROUP3"}));
    EXPECT_EQ(hosttest::IniValue(progman, "Groups", "Group2"), "<missing>");
    EXPECT_EQ(hosttest::IniValue(progman, "Groups", "Group1"), "C:\\WINDOWS\\MAIN.GRP");
    EXPECT_EQ(hosttest::IniValue(progman, "Restrictions", "Control"), "1");
    EXPECT_EQ(hosttest::IniValue(progman, "Restrictions", "DOS"), "1");
    EXPECT_EQ(hosttest::IniValue(progman, "Restrictions", "WinSetup"), "<missing>");
    EXPECT_EQ(hosttest::IniValue(progman, "Restrictions", "WinFile"), "<missing>");
    std::string winIni = m.read(hosttest::kWinIni);
    // Only --suppress-run was given, so run disappears and load must survive the same login.
    EXPECT_EQ(hosttest::IniValue(winIni, "windows", "run"), "<missing>");
    EXPECT_EQ(hosttest::IniValue(winIni, "windows", "load"), "C:\\WINDOWS\\PRINTMAN.EXE");

    nlohmann::json list = nlohmann::json::parse(Users(m, {"--json"}).out);
    // The names come back as Accessories, Games, although the option listed Games first and wrote
    // accessories in lower case.
    EXPECT_EQ(list["accounts"][2]["hiddenGroupNames"],
              (std::vector<std::string>{"Accessories", "Games"}));
}

TEST(Users, ChangeAndRemove) {
    StartedMachine m;
    // No --level and no --restrict are given, so the record read next shows the defaults: level 1
    // with restrictions on.
    ASSERT_EQ(Users(m, {"add", "Guest", "--password-stdin"}, "GUEST\n").exitCode, 0);
    USERRECORD guest = RecordAt(m, 2);
    EXPECT_EQ(guest.Level, 1);
    EXPECT_EQ(guest.RestrictDos, 1);  // fully restricted, as "Casual User" is

    // The account is found as "guest" although it was added as "Guest"; further down it is
    // addressed by its slot number, 2. Here --hide-groups takes a group number instead of a name.
    hosttest::RunResult change =
        Users(m,
              {"change", "guest", "--name", "Visitor", "--level", "2", "--restrict", "none",
               "--hide-startup", "--hide-groups", "4", "--password-stdin"},
              "VISIT\n");
    ASSERT_EQ(change.exitCode, 0) << change.err;
    USERRECORD visitor = RecordAt(m, 2);
    EXPECT_STREQ(visitor.Name, "Visitor");
    EXPECT_EQ(std::string(visitor.Password), ScrambledOf("VISIT"));
    EXPECT_EQ(visitor.Level, 2);
    EXPECT_EQ(visitor.RestrictDos, 0);
    EXPECT_EQ(visitor.HideStartupGroup, 1);
    EXPECT_EQ(visitor.GroupHidden[4], 1);
    // Only the options given change.
    ASSERT_EQ(Users(m, {"change", "2", "--no-hide-startup"}).exitCode, 0);
    EXPECT_EQ(RecordAt(m, 2).HideStartupGroup, 0);
    EXPECT_EQ(std::string(RecordAt(m, 2).Password), ScrambledOf("VISIT"));
    // Its own name spelt otherwise is no clash.
    ASSERT_EQ(Users(m, {"change", "Visitor", "--name", "VISITOR"}).exitCode, 0);
    EXPECT_STREQ(RecordAt(m, 2).Name, "VISITOR");

    // This login has to work first: it shows the password was good, so the refusal after the
    // removal can only come from the removal.
    ASSERT_EQ(Deskward({"start", m.dir(), "--keys", "VISIT~"}).exitCode, 0);
    ASSERT_EQ(Users(m, {"remove", "Visitor"}).exitCode, 0);
    // An empty name marks the slot as holding no account.
    EXPECT_EQ(RecordAt(m, 2).Name[0], '\0');
    // A removed account cannot log in: Continue stays disabled and the keys run out.
    EXPECT_EQ(Deskward({"start", m.dir(), "--keys", "VISIT~"}).exitCode, 5);
}

// Each row gives the arguments, the standard input and a piece of the expected message. All rows
// share one machine, which works because a refusal leaves it untouched; a row that wrongly
// succeeded could change what later rows meet.
TEST(Users, RefusalsChangeNothingOnDisk) {
    StartedMachine m;
    struct Case {
        std::vector<std::string> args;
        std::string input;
        const char* says;
    };
    // Logging in takes a password and no name, so two accounts may not share one: "owner1" clashes
    // with OWNER1 in slot 0, and --no-password with the Casual User's empty password in slot 1.
    // ELEVENCHARS is eleven characters, one over the limit. The control character's string is
    // split before the C, since C is a hex digit and would otherwise be read as part of the \x
    // escape.
    const Case cases[] = {
        {{"add", "Long", "--password-stdin"}, "ELEVENCHARS\n", "more than 10"},
        {{"add", "Ctl", "--password-stdin"}, std::string("AB\x02") + "C\n", "control character"},
        {{"add", "Empty", "--password-stdin"}, "\n", "--no-password"},
        {{"add", "Twin", "--password-stdin"}, "owner1\n", "slot 0"},
        {{"add", "Open", "--no-password"}, "", "slot 1"},
        {{"add", "Boss", "--level", "0", "--no-password"}, "", "level 0 without a password"},
        {{"add", "Casual user", "--password-stdin"}, "X\n", "already"},
        {{"change", "Casual User", "--name", "computer OWNER"}, "", "already (slot 0)"},
        {{"add", "Pupil"}, "", "not a terminal"},
        {{"add", std::string(31, 'N'), "--password-stdin"}, "X\n", "30 characters"},
        {{"add", "Pupil", "--level", "5", "--password-stdin"}, "X\n", "--level"},
        {{"add", "Pupil", "--restrict", "printer", "--password-stdin"}, "X\n", "printer"},
        {{"add", "Pupil", "--hide-groups", "Office", "--password-stdin"},
         "X\n",
         "no group 'Office'"},
        {{"add", "Pupil", "--password-stdin", "--no-password"}, "", "excludes"},
        {{"change", "Nobody", "--level", "1"}, "", "no account 'Nobody'"},
        {{"change", "Computer Owner", "--level", "1"}, "", "level 0"},
        {{"remove", "Computer Owner"}, "", "last account of level 0"},
        {{"remove"}, "", "ACCOUNT"},
    };
    for (const Case& c : cases) {
        // Taken anew for each row, so one row that changes the disk does not make the following
        // rows fail this comparison as well.
        auto before = hosttest::TakeSnapshot(m.dir());
        hosttest::RunResult r = Users(m, c.args, c.input);
        EXPECT_EQ(r.exitCode, 2) << c.says << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // One newline means the refusal is a single line, with no usage text after it.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(hosttest::TakeSnapshot(m.dir()), before) << c.says;
    }
}

TEST(Users, AddBeforeTheFirstStartMakesTheUserFileAsTheLibraryWould) {
    // A plain InitedMachine has not been started, so there is no user file yet and the add has to
    // create it, default accounts included.
    InitedMachine m("OWNER1");
    ASSERT_EQ(Users(m, {"add", "Pupil", "--password-stdin"}, "PUPIL\n").exitCode, 0);
    EXPECT_EQ(m.read(hosttest::kUserFile).size(), static_cast<std::size_t>(USER_FILE_SIZE));
    EXPECT_EQ(m.read(hosttest::kUserFile).substr(0, 16), "OrvaneWard V2.0\n");
    EXPECT_STREQ(RecordAt(m, 0).Name, "Computer Owner");
    // The owner's password can only come from the setting made when the machine was set up, as the
    // add was given just the pupil's.
    EXPECT_EQ(std::string(RecordAt(m, 0).Password), ScrambledOf("OWNER1"));
    EXPECT_STREQ(RecordAt(m, 1).Name, "Casual User");
    EXPECT_STREQ(RecordAt(m, 2).Name, "Pupil");
    // The library takes the file as it finds it.
    EXPECT_EQ(Deskward({"start", m.dir(), "--keys", "OWNER1%x"}).exitCode, 3);
    EXPECT_EQ(Deskward({"start", m.dir(), "--keys", "PUPIL~"}).exitCode, 0);
}

// The owner's new password replaces the owner setting, so the old one does
// not linger in orvward.ini.
TEST(Users, TheOwnersNewPasswordReplacesTheOwnerSetting) {
    InitedMachine m("OWNER1");
    // The empty password logs the Casual User in, which is enough to have the user file made
    // before the owner's account is changed.
    ASSERT_EQ(Deskward({"start", m.dir(), "--keys", "~"}).exitCode, 0);
    std::string before =
        hosttest::IniValue(m.read(hosttest::kSettings), "OrvaneWard", "OwnerPassword");
    ASSERT_EQ(Deskward({"users", m.dir(), "change", "0", "--password-stdin"}, "NEWOWN\n").exitCode,
              0);
    std::string after =
        hosttest::IniValue(m.read(hosttest::kSettings), "OrvaneWard", "OwnerPassword");
    EXPECT_NE(after, before);
    // A deleted setting would also differ from the old value, so the check above is not enough
    // alone.
    EXPECT_NE(after, "<missing>");
    // A fresh user file made from the setting takes the new password.
    std::filesystem::remove(m.host(hosttest::kUserFile));
    EXPECT_EQ(Deskward({"start", m.dir(), "--keys", "NEWOWN%x"}).exitCode, 3);
}

// With neither a user file nor an owner setting, the list says what to do,
// and doing it works.
TEST(Users, NoUserFileAndNoOwnerSettingSaysWhatToDo) {
    InitedMachine m("OWNER1");
    std::string settings = m.read(hosttest::kSettings);
    std::size_t at = settings.find("OwnerPassword=");
    ASSERT_NE(at, std::string::npos);
    // Everything from the key onwards is cut off, and as no start has run there is no user file
    // either.
    m.write(hosttest::kSettings, settings.substr(0, at));
    hosttest::RunResult r = Deskward({"users", m.dir()});
    // Having no accounts to show is not an error: the advice goes to standard output with exit
    // code 0.
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("owner-password"), std::string::npos) << r.out;
    ASSERT_EQ(
        Deskward({"users", m.dir(), "owner-password", "--password-stdin"}, "BOSS1\n").exitCode, 0);
    // This first start makes the user file from the setting just written, so BOSS1 is accepted as
    // the owner's password.
    EXPECT_EQ(Deskward({"start", m.dir(), "--keys", "BOSS1%x"}).exitCode, 3);
}

TEST(Users, JsonFlagsAreBooleans) {
    InitedMachine m("OWNER1");
    ASSERT_EQ(Deskward({"start", m.dir(), "--keys", "~"}).exitCode, 0);
    nlohmann::json j = nlohmann::json::parse(Deskward({"users", m.dir(), "--json"}).out);
    for (const auto& account : j["accounts"]) {
        for (const char* flag :
             {"restrictControl", "restrictWinSetup", "restrictWinFile", "restrictDos",
              "hideStartupGroup", "suppressLoad", "suppressRun", "passwordSet"}) {
            // The record keeps these flags as numbers, so a value copied through as 0 or 1 would
            // fail here.
            EXPECT_TRUE(account[flag].is_boolean()) << flag;
        }
    }
}
