// The system's own reader of INI text against the platform's profile
// functions: the same texts through both, the same answers.  The system reads
// the text itself only where the profile functions cannot tell (the later
// lines of a key), so its rules must be the platform's: 64 KB, CR / LF /
// CR LF line ends, blanks, quotes, case, and the first of two sections.
#include "lockdown/ini_text.h"

#include <string>
#include <vector>

#include "lockdown_fixture.h"

namespace lockdowntest {
namespace {

struct ReaderCase {
    const char* name;
    std::string text;
    std::vector<std::pair<std::string, std::string>> lookups;  // section, key
};
void PrintTo(const ReaderCase& c, std::ostream* out) { *out << c.name; }

class ReaderAgreesWithTheProfileFunctions : public LockdownTest,
                                            public testing::WithParamInterface<ReaderCase> {
  protected:
    // The first value of the key as the system's reader finds it in the
    // file, or kMissing.
    std::string SystemReads(const std::string& section, const std::string& key) {
        WHOLEFILE whole;
        DWORD readable = 0;
        if (ReadIniText("PROGMAN.INI", &whole, &readable) != INI_TEXT_READ) return kMissing;
        const char* data = reinterpret_cast<const char*>(whole.Data);
        KEYSCAN scan;
        KEYLINE found;
        StartKeyScan(&scan, data, readable, section.c_str(), key.c_str());
        std::string value = kMissing;
        if (NextLineOfKey(&scan, &found)) {
            value.assign(data + found.ValueFrom, found.ValueTo - found.ValueFrom);
        }
        ReleaseWholeFile(&whole);
        return value;
    }
};

TEST_P(ReaderAgreesWithTheProfileFunctions, OnEveryLookup) {
    const ReaderCase& c = GetParam();
    m.write(kProgmanPath, c.text);
    Boot();
    for (const auto& [section, key] : c.lookups) {
        EXPECT_EQ(SystemReads(section, key), Profile("PROGMAN.INI", section, key))
            << "[" << section << "] " << key;
    }
}

// A text of `size` bytes: comments, then `tail` at its very end.
std::string EndingWith(const std::string& tail, std::size_t size) {
    std::string text = "[S]\r\nA=first\r\n";
    const std::string comment = ";" + std::string(97, 'c') + "\r\n";
    while (text.size() + comment.size() + tail.size() < size) text += comment;
    text += ";" + std::string(size - text.size() - tail.size() - 3, 'd') + "\r\n";
    return text + tail;
}

const std::vector<std::pair<std::string, std::string>> kSKeys = {
    {"S", "A"}, {"S", "K"}, {"S", "L"}, {"s", "k"}, {"T", "K"}, {"S", "M"}};

INSTANTIATE_TEST_SUITE_P(
    Texts, ReaderAgreesWithTheProfileFunctions,
    testing::Values(
        ReaderCase{"CrLf", "[S]\r\nK=v\r\nL=w\r\n", kSKeys},
        ReaderCase{"LfAlone", "[S]\nK=v\nL=w\n[T]\nK=t\n", kSKeys},
        ReaderCase{"CrAlone", "[S]\rK=v\rL=w\r[T]\rK=t\r", kSKeys},
        ReaderCase{"MixedEndsAndNoneAtTheEnd", "[S]\r\nK=v\nL=w\r[T]\r\nK=t", kSKeys},
        ReaderCase{"Blanks", "  [ S ]  \r\n  K  =  v  w  \r\n\tL\t=\t\r\n", kSKeys},
        ReaderCase{"Quotes",
                   "[S]\r\nK=\"quoted value\"\r\nL='single'\r\nM=\"unmatched\r\nA=\"\"\r\n",
                   kSKeys},
        ReaderCase{"QuotesInside", "[S]\r\nK=a \"b\" c\r\nL=\"a\" and \"b\"\r\n", kSKeys},
        ReaderCase{"CaseOfNames", "[s]\r\nk=lower\r\n[T]\r\nK=upper\r\n", kSKeys},
        ReaderCase{"TheFirstOfTwoSections", "[S]\r\nK=1\r\n[T]\r\nK=t\r\n[S]\r\nL=2\r\nK=3\r\n",
                   kSKeys},
        ReaderCase{"ANulEndsALine", std::string("[S]\r\nK=ab\0cd\r\nL=w\r\n", 19), kSKeys},
        ReaderCase{"CommentsAndLinesWithoutEquals",
                   "[S]\r\n;K=comment\r\nK\r\nL=w\r\n =blank name\r\nK=v\r\n", kSKeys},
        ReaderCase{"HeadersOfOddShape", "[S\r\nK=unclosed\r\n[S] trailing\r\nK=v\r\n[]\r\nL=w\r\n",
                   kSKeys},
        ReaderCase{"AKeyPast64KB", EndingWith("K=past\r\n", 70000), kSKeys},
        ReaderCase{"AValueCutBy64KB", EndingWith("K=" + std::string(40, 'v') + "\r\n", 65556),
                   kSKeys},
        ReaderCase{"TextEndingAt65535", EndingWith("K=end\r\n", 65535), kSKeys},
        ReaderCase{"TextEndingAt65536", EndingWith("K=end\r\n", 65536), kSKeys},
        ReaderCase{"TextEndingAt65537", EndingWith("K=end\r\n", 65537), kSKeys},
        ReaderCase{"CrAtTheLastByteLfPastIt", EndingWith("K=end\r\nL=next\r\n", 65536 + 7),
                   kSKeys}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lockdowntest
