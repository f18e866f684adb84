// The INI document on its own: how lines read, what edits do to the text, and
// the 64 KB read limit.
#include "platform/kernel/profile/ini_document.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using platform::profile::EditResult;
using platform::profile::IniDocument;
using platform::profile::kReadLimit;
using namespace std::string_literals;

std::optional<std::string> Read(const IniDocument& doc, std::string_view section,
                                std::string_view key) {
    const std::string* value = doc.value(section, key);
    return value == nullptr ? std::nullopt : std::optional<std::string>(*value);
}

struct ReadCase {
    const char* what;
    std::string text;
    const char* section;
    const char* key;
    std::optional<std::string> expected;
};

class DocumentRead : public testing::TestWithParam<ReadCase> {};

TEST_P(DocumentRead, ReadsAsWindowsDoes) {
    const ReadCase& c = GetParam();
    EXPECT_EQ(Read(IniDocument::parse(c.text), c.section, c.key), c.expected) << c.what;
}

const ReadCase kReadCases[] = {
    {"blanks around key and value", "[s]\r\n  keyname  =  string  \r\n", "s", "keyname", "string"},
    {"tabs count as blanks", "[s]\r\n\tk\t=\tv\t\r\n", "s", "k", "v"},
    {"double quotes removed", "[s]\r\nk=\"string\"\r\n", "s", "k", "string"},
    {"one pair of single quotes removed", "[s]\r\nk=''s''\r\n", "s", "k", "'s'"},
    {"unmatched quote stays", "[s]\r\nk=\"abc\r\n", "s", "k", "\"abc"},
    {"mixed quotes stay", "[s]\r\nk=\"abc'\r\n", "s", "k", "\"abc'"},
    {"a lone quote stays", "[s]\r\nk=\"\r\n", "s", "k", "\""},
    {"nothing after the value is a comment", "[s]\r\nk=v ;x\r\n", "s", "k", "v ;x"},
    {"comment line is no key", "[s]\r\n;k=v\r\n", "s", ";k", std::nullopt},
    {"indented comment is no key", "[s]\r\n  ;k=v\r\n", "s", "k", std::nullopt},
    {"line without = is no key", "[s]\r\nk\r\n", "s", "k", std::nullopt},
    {"empty value is a key", "[s]\r\nk=\r\n", "s", "k", ""},
    {"empty key name is no key", "[s]\r\n=v\r\n", "s", "", std::nullopt},
    {"value keeps later =", "[s]\r\nk=a=b\r\n", "s", "k", "a=b"},
    {"section case", "[SeCtIoN]\r\nk=v\r\n", "section", "k", "v"},
    {"key case", "[s]\r\nKeY=v\r\n", "S", "kEy", "v"},
    {"section name blanks", "[  s  ]\r\nk=v\r\n", " s ", "k", "v"},
    {"text after ] ignored", "[s] ; about s\r\nk=v\r\n", "s", "k", "v"},
    {"[ without ] is no section", "[s\r\nk=v\r\n", "s", "k", std::nullopt},
    {"first of two keys", "[s]\r\nk=first\r\nk=second\r\n", "s", "k", "first"},
    {"first of two sections", "[s]\r\nk=1\r\n[t]\r\n[S]\r\nk=2\r\nj=3\r\n", "s", "k", "1"},
    {"second section of same name unseen", "[s]\r\nk=1\r\n[S]\r\nj=3\r\n", "s", "j", std::nullopt},
    {"key before any section belongs to none", "k=v\r\n[s]\r\n", "s", "k", std::nullopt},
    {"missing section", "[s]\r\nk=v\r\n", "t", "k", std::nullopt},
    {"lone LF ends a line", "[s]\nk=v\nj=w\n", "s", "j", "w"},
    {"lone CR ends a line", "[s]\rk=v\rj=w\r", "s", "j", "w"},
    {"mixed line ends", "[s]\r\nk=v\rj=w\nl=x\r\n", "s", "l", "x"},
    {"last line without line end", "[s]\r\nk=v", "s", "k", "v"},
    {"CR CR LF is two line ends", "[s]\r\r\nk=v\r\n", "s", "k", "v"},
    {"NUL ends the line's text", "[s]\r\nk=v\0junk\r\nj=w\r\n"s, "s", "k", "v"},
    {"line after a NUL reads", "[s]\r\nk=v\0junk\r\nj=w\r\n"s, "s", "j", "w"},
    {"NUL before = makes no key", "[s]\r\nk\0=v\r\n"s, "s", "k", std::nullopt},
    {"empty file", "", "s", "k", std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Table, DocumentRead, testing::ValuesIn(kReadCases));

TEST(DocumentList, KeysAreListedOnceInFileOrder) {
    IniDocument doc = IniDocument::parse(
        "[s]\r\nname1=val1\r\nname2=\r\nname3\r\n;name5=x\r\nNAME1=again\r\nname4=val4\r\n[t]\r\nz="
        "1\r\n");
    std::string names;
    ASSERT_TRUE(doc.listKeys("S", names));
    EXPECT_EQ(names, "name1\0name2\0name4\0"s);
    ASSERT_TRUE(doc.listKeys("t", names));
    EXPECT_EQ(names, "z\0"s);
    EXPECT_FALSE(doc.listKeys("missing", names));
    EXPECT_EQ(names, "");
}

TEST(DocumentList, EmptySectionListsNothing) {
    IniDocument doc = IniDocument::parse("[s]\r\n; only a comment\r\n\r\n[t]\r\n");
    std::string names = "junk";
    ASSERT_TRUE(doc.listKeys("s", names));
    EXPECT_EQ(names, "");
}

TEST(DocumentList, SectionsAreListedOnce) {
    IniDocument doc = IniDocument::parse("k=v\r\n[one]\r\n[Two]\r\n[ONE]\r\n[three]\r\n");
    std::string names;
    doc.listSections(names);
    EXPECT_EQ(names, "one\0Two\0three\0"s);
}

// ---- Edits: each case starts from the same file and shows the whole text after.

const std::string kFile =
    "; settings of the test\r\n"
    "[one]\r\n"
    "  Alpha  = 1 ;x\r\n"
    "beta=2\n"
    "other line\r\n"
    "\r\n"
    "; about two\r"
    "[two]\r\n"
    "gamma=3\r\n"
    "gamma=dup\r\n"
    "[empty]\r\n";

struct EditCase {
    const char* what;
    const char* section;
    const char* key;    // null: delete the section
    const char* value;  // null: delete the key
    EditResult result;
    std::string after;
};

class DocumentEdit : public testing::TestWithParam<EditCase> {};

TEST_P(DocumentEdit, ChangesOnlyWhatItMust) {
    const EditCase& c = GetParam();
    IniDocument doc = IniDocument::parse(kFile);
    EditResult result;
    if (c.key == nullptr) {
        result = doc.deleteSection(c.section);
    } else if (c.value == nullptr) {
        result = doc.deleteKey(c.section, c.key);
    } else {
        result = doc.setValue(c.section, c.key, c.value);
    }
    EXPECT_EQ(result, c.result) << c.what;
    EXPECT_EQ(doc.serialise(), c.after) << c.what;
    // The index agrees with the text: a fresh parse reads the same.
    IniDocument fresh = IniDocument::parse(doc.serialise());
    for (const char* key : {"alpha", "beta", "gamma", "new", "k"}) {
        for (const char* section : {"one", "two", "empty", "new"}) {
            EXPECT_EQ(Read(doc, section, key), Read(fresh, section, key))
                << c.what << ": " << section << "/" << key;
        }
    }
}

const EditCase kEditCases[] = {
    {"update keeps place, line end and the file's spelling", "ONE", "ALPHA", "9",
     EditResult::Changed,
     "; settings of the test\r\n[one]\r\nAlpha=9\r\nbeta=2\nother line\r\n\r\n; about two\r"
     "[two]\r\ngamma=3\r\ngamma=dup\r\n[empty]\r\n"},
    {"update keeps a lone LF", "one", "beta", "", EditResult::Changed,
     "; settings of the test\r\n[one]\r\n  Alpha  = 1 ;x\r\nbeta=\nother line\r\n\r\n; about two\r"
     "[two]\r\ngamma=3\r\ngamma=dup\r\n[empty]\r\n"},
    {"update changes the first of two keys", "two", "gamma", "x", EditResult::Changed,
     "; settings of the test\r\n[one]\r\n  Alpha  = 1 ;x\r\nbeta=2\nother line\r\n\r\n; about two\r"
     "[two]\r\ngamma=x\r\ngamma=dup\r\n[empty]\r\n"},
    {"new key after the last key line", "one", "new", "v", EditResult::Changed,
     "; settings of the test\r\n[one]\r\n  Alpha  = 1 ;x\r\nbeta=2\nnew=v\r\nother line\r\n\r\n"
     "; about two\r[two]\r\ngamma=3\r\ngamma=dup\r\n[empty]\r\n"},
    {"new key in a section without keys", "empty", "k", "v", EditResult::Changed,
     "; settings of the test\r\n[one]\r\n  Alpha  = 1 ;x\r\nbeta=2\nother line\r\n\r\n; about two\r"
     "[two]\r\ngamma=3\r\ngamma=dup\r\n[empty]\r\nk=v\r\n"},
    {"new section at the end, apart from the last", "new", "k", "v v", EditResult::Changed,
     "; settings of the test\r\n[one]\r\n  Alpha  = 1 ;x\r\nbeta=2\nother line\r\n\r\n; about two\r"
     "[two]\r\ngamma=3\r\ngamma=dup\r\n[empty]\r\n\r\n[new]\r\nk=v v\r\n"},
    {"delete key", "one", "alpha", nullptr, EditResult::Changed,
     "; settings of the test\r\n[one]\r\nbeta=2\nother line\r\n\r\n; about two\r"
     "[two]\r\ngamma=3\r\ngamma=dup\r\n[empty]\r\n"},
    {"delete the first of two keys", "two", "gamma", nullptr, EditResult::Changed,
     "; settings of the test\r\n[one]\r\n  Alpha  = 1 ;x\r\nbeta=2\nother line\r\n\r\n; about two\r"
     "[two]\r\ngamma=dup\r\n[empty]\r\n"},
    {"delete missing key", "one", "nothere", nullptr, EditResult::Unchanged, kFile},
    {"delete key of missing section", "nothere", "alpha", nullptr, EditResult::Unchanged, kFile},
    {"a comment is not a key to delete", "two", "; about two", nullptr, EditResult::Unchanged,
     kFile},
    {"delete section up to the next header", "one", nullptr, nullptr, EditResult::Changed,
     "; settings of the test\r\n[two]\r\ngamma=3\r\ngamma=dup\r\n[empty]\r\n"},
    {"delete last section", "EMPTY", nullptr, nullptr, EditResult::Changed,
     "; settings of the test\r\n[one]\r\n  Alpha  = 1 ;x\r\nbeta=2\nother line\r\n\r\n; about two\r"
     "[two]\r\ngamma=3\r\ngamma=dup\r\n"},
    {"delete missing section", "nothere", nullptr, nullptr, EditResult::Unchanged, kFile},
    {"value with a line break refused", "one", "alpha", "1\r\n[evil]", EditResult::Refused, kFile},
    {"value with a lone LF refused", "one", "alpha", "1\nx=2", EditResult::Refused, kFile},
    {"key with = refused", "one", "alpha=2", "x", EditResult::Refused, kFile},
    {"key that reads as a comment refused", "one", ";k", "x", EditResult::Refused, kFile},
    {"key that reads as a header refused", "one", "[k", "x", EditResult::Refused, kFile},
    {"blank key refused", "one", "  ", "x", EditResult::Refused, kFile},
    {"section with ] refused", "a]b", "k", "x", EditResult::Refused, kFile},
    {"section with a line break refused", "a\r\nb", "k", "x", EditResult::Refused, kFile},
};

INSTANTIATE_TEST_SUITE_P(Table, DocumentEdit, testing::ValuesIn(kEditCases));

TEST(DocumentWrite, NewLinesEndInCrLfAndAFinalLineGetsItsEnd) {
    struct {
        std::string before;
        const char* section;
        std::string after;
    } cases[] = {
        {"", "s", "[s]\r\nk=v\r\n"},
        {"[s]\r\na=1", "s", "[s]\r\na=1\r\nk=v\r\n"},
        {"[t]\r\na=1", "s", "[t]\r\na=1\r\n\r\n[s]\r\nk=v\r\n"},
        {"[t]\r\n\r\n", "s", "[t]\r\n\r\n[s]\r\nk=v\r\n"},
        {"[s]", "s", "[s]\r\nk=v\r\n"},
    };
    for (const auto& c : cases) {
        IniDocument doc = IniDocument::parse(c.before);
        EXPECT_EQ(doc.setValue(c.section, " k ", "v"), EditResult::Changed);
        EXPECT_EQ(doc.serialise(), c.after) << c.before;
        EXPECT_EQ(Read(doc, c.section, "k"), "v");
    }
}

TEST(DocumentWrite, ValueReadBackAfterEdits) {
    IniDocument doc = IniDocument::parse(kFile);
    ASSERT_EQ(doc.setValue("two", "GAMMA", "\"quoted\""), EditResult::Changed);
    ASSERT_EQ(doc.setValue("one", "delta", "4"), EditResult::Changed);
    ASSERT_EQ(doc.deleteKey("one", "beta"), EditResult::Changed);
    EXPECT_EQ(Read(doc, "two", "gamma"), "quoted");
    EXPECT_EQ(Read(doc, "one", "delta"), "4");
    EXPECT_EQ(Read(doc, "one", "beta"), std::nullopt);
    EXPECT_EQ(Read(doc, "one", "alpha"), "1 ;x");
    std::string names;
    ASSERT_TRUE(doc.listKeys("one", names));
    EXPECT_EQ(names, "Alpha\0delta\0"s);
}

TEST(DocumentLimits, LongLineWorks) {
    std::string value(10000, 'x');
    value[0] = 'a';
    value[9999] = 'z';
    IniDocument doc = IniDocument::parse("[s]\r\nlong=" + value + "\r\nafter=1\r\n");
    EXPECT_EQ(Read(doc, "s", "long"), value);
    EXPECT_EQ(Read(doc, "s", "after"), "1");
    std::string key(10000, 'k');
    ASSERT_EQ(doc.setValue("s", key, value), EditResult::Changed);
    EXPECT_EQ(Read(doc, "s", key), value);
}

TEST(DocumentLimits, NulBytesAreKeptOnWrite) {
    std::string text = "[s]\r\n; note\0with a NUL\r\nk=v\0junk\r\nj=w\r\n"s;
    IniDocument doc = IniDocument::parse(text);
    ASSERT_EQ(doc.setValue("s", "j", "changed"), EditResult::Changed);
    EXPECT_EQ(doc.serialise(), "[s]\r\n; note\0with a NUL\r\nk=v\0junk\r\nj=changed\r\n"s);
}

// Section [s] with the key "first" and filler keys, exactly size bytes long.
std::string BigFile(std::size_t size) {
    std::string text = "[s]\r\nfirst=1\r\n";
    for (int i = 0; text.size() + 100 < size; ++i) {
        text += "filler" + std::to_string(i) + "=abcdefghijklmnopqrstuvwxyz\r\n";
    }
    std::string pad = "pad=";
    while (text.size() + pad.size() + 2 < size) pad += 'p';
    return text + pad + "\r\n";
}

TEST(DocumentLimits, OnlyTheFirst64KBAreRead) {
    std::string text = BigFile(kReadLimit - 100);
    text += "[late]\r\n";
    while (text.size() <= kReadLimit) text += "pad=0123456789\r\n";
    text += "late=1\r\n";
    IniDocument doc = IniDocument::parse(text);
    EXPECT_EQ(Read(doc, "s", "first"), "1");
    EXPECT_EQ(Read(doc, "late", "late"), std::nullopt);
    EXPECT_FALSE(doc.parsedWhole());
    EXPECT_EQ(doc.serialise(), text);
}

TEST(DocumentLimits, WritesKeepThePartPast64KBByteForByte) {
    std::string text = BigFile(kReadLimit + 2000);
    std::string tail = text.substr(kReadLimit);
    IniDocument doc = IniDocument::parse(text);
    ASSERT_EQ(doc.setValue("s", "first", "changed"), EditResult::Changed);
    ASSERT_EQ(doc.setValue("s", "added", "1"), EditResult::Changed);
    ASSERT_EQ(doc.deleteKey("s", "filler3"), EditResult::Changed);
    std::string out = doc.serialise();
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
    IniDocument again = IniDocument::parse(out);
    EXPECT_EQ(Read(again, "s", "first"), "changed");
    EXPECT_EQ(Read(again, "s", "filler3"), std::nullopt);
}

TEST(DocumentLimits, AnEditThatWouldSplitTheCutLineIsRefused) {
    // The read limit falls inside the line "cut=...": what is read of it is a
    // key, but rewriting it, deleting it or putting a line after it would
    // change the line that continues past the limit.
    std::string text = BigFile(kReadLimit - 50);
    text += "cut=" + std::string(100, 'c') + "\r\n";
    ASSERT_GT(text.size(), kReadLimit);
    IniDocument doc = IniDocument::parse(text);
    const std::string* cut = doc.value("s", "cut");
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(*cut, std::string(46, 'c'));
    EXPECT_EQ(doc.setValue("s", "cut", "x"), EditResult::Refused);
    EXPECT_EQ(doc.deleteKey("s", "cut"), EditResult::Refused);
    EXPECT_EQ(doc.setValue("newsection", "k", "x"), EditResult::Refused);
    EXPECT_EQ(doc.deleteSection("s"), EditResult::Refused);
    EXPECT_EQ(doc.serialise(), text);
    // Lines that lie wholly inside the limit can still change, and a new key of
    // the section goes before the cut line, which stays whole.
    EXPECT_EQ(doc.setValue("s", "first", "2"), EditResult::Changed);
    EXPECT_EQ(doc.setValue("s", "newkey", "x"), EditResult::Changed);
    std::string out = doc.serialise();
    EXPECT_EQ(out.substr(out.size() - 116), "newkey=x\r\ncut=" + std::string(100, 'c') + "\r\n");
}

TEST(DocumentLimits, ACrLfSplitByTheLimitIsNotPulledApart) {
    std::string text = BigFile(kReadLimit - 60);
    std::string last = "k=" + std::string(57, 'v');
    text += last + "\r\nmore=1\r\n";  // the limit falls between CR and LF
    ASSERT_EQ(text[kReadLimit - 1], '\r');
    IniDocument doc = IniDocument::parse(text);
    EXPECT_EQ(doc.setValue("s", "k", "x"), EditResult::Refused);
    EXPECT_EQ(doc.setValue("new", "k", "x"), EditResult::Refused);
    EXPECT_EQ(doc.serialise(), text);
}

}  // namespace
