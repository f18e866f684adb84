// Directory search: which entries each attribute mask finds, the 8.3 wildcard
// rules, and the record that find-next continues from.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dos.h"
#include "platform/core/session.h"
#include "tests/support/machine_fixture.h"

namespace {

using platform::Session;

// A directory with one entry of each kind, and names for the wildcard rules.
class FindFiles : public ::testing::Test {
  protected:
    // The tree is built anew for each test, so a test may change it freely. The session is not
    // opened here: each test opens its own once the files stand.
    void SetUp() override {
        dir.write("C:\\DIR\\NORMAL.TXT", "12345");
        dir.write("C:\\DIR\\READONLY.TXT", "r", _A_RDONLY);
        dir.write("C:\\DIR\\ARCHIVE.TXT", "a", _A_ARCH);
        dir.write("C:\\DIR\\HIDDEN.TXT", "h", _A_HIDDEN);
        dir.write("C:\\DIR\\SYSTEM.TXT", "s", _A_SYSTEM);
        dir.write("C:\\DIR\\HIDSYS.TXT", "hs", _A_HIDDEN | _A_SYSTEM);
        dir.mkdir("C:\\DIR\\SUBDIR");
        dir.mkdir("C:\\DIR\\HIDDIR", _A_HIDDEN);
        // Stems of four and six letters show how many question marks a name needs. FILENAME.DAT
        // and FIL.D below do the same for a full and a short field.
        dir.write("C:\\DIR\\HELP", "");
        dir.write("C:\\DIR\\HELPER.EXE", "");
        dir.write("C:\\DIR\\FILENAME.DAT", "");
        dir.write("C:\\DIR\\FIL.D", "");
        dir.write("C:\\DIR\\AXB.TXT", "");
        dir.write("C:\\DIR\\NOEXT", "");
        // This name does not fit the 8.3 form, and no expected list in these tests contains it,
        // not even those for *.*.
        dir.write("C:\\DIR\\long name.txt", "");
    }
    // Runs one search to its end and returns the names sorted, so callers need not know the
    // directory order. If given, error receives the result of find-first alone, not the code that
    // ended the loop.
    std::vector<std::string> find(const std::string& pattern, unsigned mask,
                                  unsigned* error = nullptr) {
        std::vector<std::string> names;
        find_t info;
        unsigned result = _dos_findfirst(pattern.c_str(), mask, &info);
        if (error != nullptr) *error = result;
        // The record is both the result and the place to continue from. Each name must be copied
        // out before find-next overwrites it.
        while (result == 0) {
            names.emplace_back(info.name);
            result = _dos_findnext(&info);
        }
        // Without an error pointer, a search that ends with any code but "no more files" fails the
        // test. With one, the caller judges the code.
        EXPECT_TRUE(result == DOSERR_NO_MORE_FILES || error != nullptr) << pattern << " " << result;
        std::sort(names.begin(), names.end());
        return names;
    }
    testsupport::MachineDir dir;
};

using Names = std::vector<std::string>;

TEST_F(FindFiles, MaskSelectsHiddenSystemAndDirectories) {
    Session session(dir.rootString());
    // The mask widens the search and does not filter it: plain, read-only and archive files are
    // found whatever it says. An entry needs each of its hidden and system bits in the mask, so
    // HIDSYS.TXT is missing under _A_HIDDEN alone and appears when both are given.
    struct Case {
        unsigned mask;
        Names names;
    } cases[] = {
        {0, {"ARCHIVE.TXT", "AXB.TXT", "NORMAL.TXT", "READONLY.TXT"}},
        {_A_RDONLY | _A_ARCH, {"ARCHIVE.TXT", "AXB.TXT", "NORMAL.TXT", "READONLY.TXT"}},  // ignored
        {_A_HIDDEN, {"ARCHIVE.TXT", "AXB.TXT", "HIDDEN.TXT", "NORMAL.TXT", "READONLY.TXT"}},
        {_A_SYSTEM, {"ARCHIVE.TXT", "AXB.TXT", "NORMAL.TXT", "READONLY.TXT", "SYSTEM.TXT"}},
        {_A_HIDDEN | _A_SYSTEM,
         {"ARCHIVE.TXT", "AXB.TXT", "HIDDEN.TXT", "HIDSYS.TXT", "NORMAL.TXT", "READONLY.TXT",
          "SYSTEM.TXT"}},
    };
    for (const auto& c : cases) EXPECT_EQ(find("C:\\DIR\\*.TXT", c.mask), c.names) << c.mask;
    // Directories: with mask 16, not hidden ones; "." and ".." outside the root only.
    EXPECT_EQ(find("C:\\DIR\\*.*", _A_SUBDIR),
              (Names{".", "..", "ARCHIVE.TXT", "AXB.TXT", "FIL.D", "FILENAME.DAT", "HELP",
                     "HELPER.EXE", "NOEXT", "NORMAL.TXT", "READONLY.TXT", "SUBDIR"}));
    // A pattern ending in a dot asks for a blank extension. That drops HELPER.EXE but keeps
    // directories and the dot entries, and the hidden bit now lets HIDDIR in.
    EXPECT_EQ(find("C:\\DIR\\*.", _A_SUBDIR | _A_HIDDEN),
              (Names{".", "..", "HELP", "HIDDIR", "NOEXT", "SUBDIR"}));
    EXPECT_EQ(find("C:\\*.*", _A_SUBDIR), (Names{"DIR", "WINDOWS"}));
    // Both root entries listed above are directories, which mask 0 leaves out, so the result is
    // empty.
    EXPECT_EQ(find("C:\\*.*", 0), Names{});
}

TEST_F(FindFiles, WildcardsWorkOnTheEightAndThreeFields) {
    Session session(dir.rootString());
    struct Case {
        const char* pattern;
        Names names;
    } cases[] = {
        {"HE???", {"HELP"}},    // ? matches a trailing blank
        {"HE???.*", {"HELP"}},  // HELPER has a sixth character
        {"HE????.*", {"HELP", "HELPER.EXE"}},
        {"HELP", {"HELP"}},
        {"help*", {"HELP"}},                       // no extension field: only names without one
        {"FIL*NAM.*", {"FIL.D", "FILENAME.DAT"}},  // is FIL?????.???
        {"A*B.TXT", {"ARCHIVE.TXT", "AXB.TXT"}},   // is A*.TXT
        {"*X.*",
         {"ARCHIVE.TXT", "AXB.TXT", "FIL.D", "FILENAME.DAT", "HELP", "HELPER.EXE", "NOEXT",
          "NORMAL.TXT", "READONLY.TXT"}},  // is *.*
        {"*.", {"HELP", "NOEXT"}},
        {"????????.D??", {"FIL.D", "FILENAME.DAT"}},
        {"????????.D", {"FIL.D"}},
        {"*.?", {"FIL.D", "HELP", "NOEXT"}},
        {"NORMAL.TXT", {"NORMAL.TXT"}},
        {"normal.txt", {"NORMAL.TXT"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(find(std::string("C:\\DIR\\") + c.pattern, 0), c.names) << c.pattern;
    }
}

TEST_F(FindFiles, ANameWithoutWildcardsFindsJustThatEntryWhenTheMaskLetsItThrough) {
    Session session(dir.rootString());
    const unsigned all = _A_HIDDEN | _A_SYSTEM | _A_SUBDIR;
    // The list under the full mask is the reference. Each of its names is then looked up exactly
    // under every mask, and must be found just when the wildcard search with that mask shows it.
    Names everything = find("C:\\DIR\\*.*", all);
    // The braces turn the attribute constants into unsigned, because all elements of the list must
    // have one type for the loop to deduce it.
    for (unsigned mask : {0u, unsigned{_A_HIDDEN}, unsigned{_A_SYSTEM}, unsigned{_A_SUBDIR}, all}) {
        Names visible = find("C:\\DIR\\*.*", mask);
        for (const std::string& name : everything) {
            if (name == "." || name == "..") continue;
            bool seen = std::find(visible.begin(), visible.end(), name) != visible.end();
            unsigned error = 0;
            // For HIDSYS.TXT with _A_HIDDEN alone, seen is false, so the lookup must give no name
            // and "no more files". Under all it must give that one name and 0. Passing &error also
            // switches off the check of the final code inside find.
            EXPECT_EQ(find("C:\\DIR\\" + name, mask, &error), seen ? Names{name} : Names{})
                << name << " " << mask;
            EXPECT_EQ(error, seen ? 0u : unsigned{DOSERR_NO_MORE_FILES}) << name << " " << mask;
        }
    }
    // The same entry however the name is written.
    EXPECT_EQ(find("C:\\DIR\\noext", 0), Names{"NOEXT"});
    EXPECT_EQ(find("C:\\DIR\\Fil.d", 0), Names{"FIL.D"});
    unsigned error = 0;
    EXPECT_EQ(find("C:\\DIR\\MISSING.TXT", all, &error), Names{});
    EXPECT_NE(error, 0u);
}

TEST_F(FindFiles, RecordCarriesNameSizeAndAttributes) {
    Session session(dir.rootString());
    find_t info;
    // The search ignores case, but the record holds the name in upper case.
    ASSERT_EQ(_dos_findfirst("c:\\dir\\normal.txt", 0, &info), 0u);
    EXPECT_STREQ(info.name, "NORMAL.TXT");
    EXPECT_EQ(info.size, 5);
    EXPECT_EQ(info.attrib, 0);
    // The top seven bits of a DOS date count years from 1980, so shifting by 9 leaves that count.
    // A file written in 2024 gives 44, and the test asks for at least 20.
    EXPECT_GE(info.wr_date >> 9, 2000 - 1980);  // written recently
    EXPECT_EQ(_dos_findnext(&info), unsigned(DOSERR_NO_MORE_FILES));
    ASSERT_EQ(_dos_findfirst("C:\\DIR\\HIDSYS.TXT", _A_HIDDEN | _A_SYSTEM, &info), 0u);
    EXPECT_EQ(info.attrib, _A_HIDDEN | _A_SYSTEM);
    ASSERT_EQ(_dos_findfirst("C:\\DIR\\SUBDIR", _A_SUBDIR, &info), 0u);
    EXPECT_EQ(info.attrib, _A_SUBDIR);
    EXPECT_EQ(info.size, 0);
}

TEST_F(FindFiles, SizeIsThe32BitOne) {
    // 0x90000000 is 2415919104 bytes, more than a signed 32-bit number can hold. Read as signed it
    // becomes -1879048192.
    std::filesystem::resize_file(dir.host("C:\\DIR\\NORMAL.TXT"), 0x90000000ull);  // sparse
    Session session(dir.rootString());
    find_t info;
    ASSERT_EQ(_dos_findfirst("C:\\DIR\\NORMAL.TXT", 0, &info), 0u);
    // Compared as a signed 32-bit number, as the system compares it.
    EXPECT_EQ(info.size, static_cast<std::int32_t>(0x90000000u));
    // Being negative, the size of this huge file passes a signed test for less than 4096.
    EXPECT_LT(info.size, 4096);
}

TEST_F(FindFiles, Errors) {
    Session session(dir.rootString());
    find_t info;
    // A directory that exists but holds no match gives "no more files". "Path not found" is for a
    // missing directory, and for a name part too long for its eight places, as the last line here
    // shows.
    EXPECT_EQ(_dos_findfirst("C:\\DIR\\NONE.TXT", 0, &info), unsigned(DOSERR_NO_MORE_FILES));
    // No search has filled info yet, so the failed find-first itself must leave it in a state that
    // find-next can take.
    EXPECT_EQ(_dos_findnext(&info), unsigned(DOSERR_NO_MORE_FILES));
    EXPECT_EQ(_dos_findfirst("C:\\DIR\\HIDDEN.TXT", 0, &info), unsigned(DOSERR_NO_MORE_FILES));
    EXPECT_EQ(_dos_findfirst("C:\\NODIR\\*.*", 0, &info), unsigned(DOSERR_PATH_NOT_FOUND));
    EXPECT_EQ(_dos_findfirst("C:\\DIR\\TOOLONGNAME.*", 0, &info), unsigned(DOSERR_PATH_NOT_FOUND));
}

TEST_F(FindFiles, SearchesRunSideBySide) {
    Session session(dir.rootString());
    // Each search keeps its place in its own record. Running b to its end must not disturb a, and
    // running a to its end must not move the copy.
    find_t a, b;
    ASSERT_EQ(_dos_findfirst("C:\\DIR\\*.TXT", 0, &a), 0u);
    ASSERT_EQ(_dos_findfirst("C:\\DIR\\HE*.*", 0, &b), 0u);
    find_t copy = a;  // a copied record continues where the original stood
    Names fromA{a.name}, fromCopy{copy.name}, fromB{b.name};
    while (_dos_findnext(&b) == 0) fromB.emplace_back(b.name);
    while (_dos_findnext(&a) == 0) fromA.emplace_back(a.name);
    while (_dos_findnext(&copy) == 0) fromCopy.emplace_back(copy.name);
    EXPECT_EQ(fromA.size(), 4u);
    EXPECT_EQ(fromCopy, fromA);
    // These names are compared in the order found, without sorting.
    EXPECT_EQ(fromB, (Names{"HELP", "HELPER.EXE"}));
    // A record that no search filled must end at once instead of yielding a name.
    find_t garbage{};
    EXPECT_EQ(_dos_findnext(&garbage), unsigned(DOSERR_NO_MORE_FILES));
}

TEST(DosServices, AttributesAndRename) {
    testsupport::MachineDir dir;
    dir.write("C:\\WINDOWS\\SYSTEM\\WINOLDAP.MOD", "m");
    dir.mkdir("C:\\WINDOWS\\ORVANE");
    Session session(dir.rootString());
    // The odd start value shows that a successful call really writes the attributes.
    unsigned attrs = 0xFFFF;
    // The directory bit is not passed in, yet it is reported afterwards: setting attributes does
    // not turn a directory into something else.
    ASSERT_EQ(_dos_setfileattr("C:\\WINDOWS\\ORVANE", _A_HIDDEN | _A_SYSTEM), 0u);
    ASSERT_EQ(_dos_getfileattr("C:\\WINDOWS\\ORVANE", &attrs), 0u);
    EXPECT_EQ(attrs, unsigned(_A_SUBDIR | _A_HIDDEN | _A_SYSTEM));
    EXPECT_EQ(_dos_getfileattr("C:\\WINDOWS\\NONE", &attrs), unsigned(DOSERR_FILE_NOT_FOUND));
    EXPECT_EQ(attrs, unsigned(_A_SUBDIR | _A_HIDDEN | _A_SYSTEM));  // untouched on failure
    EXPECT_EQ(_dos_rename("C:\\WINDOWS\\SYSTEM\\WINOLDAP.MOD", "C:\\WINDOWS\\SYSTEM\\WINOLDAP.LCK"),
              0u);
    EXPECT_TRUE(dir.exists("C:\\WINDOWS\\SYSTEM\\WINOLDAP.LCK"));
    // The old name is gone after the first rename, so a second one from it finds nothing.
    EXPECT_EQ(_dos_rename("C:\\WINDOWS\\SYSTEM\\WINOLDAP.MOD", "C:\\WINDOWS\\SYSTEM\\X.LCK"),
              unsigned(DOSERR_FILE_NOT_FOUND));
}

TEST(DosServices, DateAndTimeFromTheSessionClock) {
    testsupport::MachineDir dir;
    Session session(dir.rootString());
    std::tm t{};
    t.tm_year = 96;
    t.tm_mon = 1;
    t.tm_mday = 3;  // Saturday, 3 February 1996
    t.tm_hour = 23;
    t.tm_min = 59;
    t.tm_sec = 30;
    session.setClock(t);
    dosdate_t date{};
    dostime_t time{};
    _dos_getdate(&date);
    _dos_gettime(&time);
    EXPECT_EQ(date.year, 1996u);
    EXPECT_EQ(date.month, 2);
    EXPECT_EQ(date.day, 3);
    // tm_wday was left at 0, which would mean Sunday. The expected 6 for Saturday therefore has to
    // be worked out from the date.
    EXPECT_EQ(date.dayofweek, 6);
    EXPECT_EQ(time.hour, 23);
    EXPECT_EQ(time.minute, 59);
    EXPECT_EQ(time.second, 30);
}

}  // namespace
