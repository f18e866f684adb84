// The INI document on its own: how lines read, what edits do to the text, and
// the 64 KB read limit across writes.
#include "platform/kernel/profile/ini_document.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using platform::profile::EditResult;
using platform::profile::IniDocument;
using platform::profile::kReadLimit;
using namespace std::string_literals;

// Copies the value out as an optional, so that one comparison tells a key that is not there
// (std::nullopt) from a key with an empty value (""). The null pointer is tested before it is read
// through.
std::optional<std::string> Read(const IniDocument& doc, std::string_view section,
                                std::string_view key) {
    const std::string* value = doc.value(section, key);
    return value == nullptr ? std::nullopt : std::optional<std::string>(*value);
}

// Splits the list form the document hands out, names one after another, each closed by its own
// NUL: "one\0Two\0" gives "one" and "Two", and an empty list gives none. The last name needs its
// NUL too, because the step to the next name is one past the NUL found.
std::vector<std::string> Names(const std::string& list) {
    std::vector<std::string> names;
    for (std::size_t at = 0; at < list.size(); at = list.find('\0', at) + 1) {
        names.push_back(list.substr(at, list.find('\0', at) - at));
    }
    return names;
}

// Everything a program can ask of two documents reads alike: the sections,
// their keys, each key's value and the text a number is read from.
void ExpectSameReading(const IniDocument& doc, const IniDocument& fresh, const std::string& what) {
    // The two lists are compared as they stand, so order, spelling and the NULs all count, not
    // just the set of names.
    std::string sections, freshSections;
    doc.listSections(sections);
    fresh.listSections(freshSections);
    EXPECT_EQ(sections, freshSections) << what;
    // The walk goes by the names of the fresh document. A section or key that only the other one
    // has is caught by the comparison of the lists, not by the walk.
    for (const std::string& section : Names(freshSections)) {
        std::string keys, freshKeys;
        EXPECT_EQ(doc.listKeys(section, keys), fresh.listKeys(section, freshKeys));
        EXPECT_EQ(keys, freshKeys) << what << ": [" << section << "]";
        for (const std::string& key : Names(freshKeys)) {
            EXPECT_EQ(Read(doc, section, key), Read(fresh, section, key))
                << what << ": " << section << "/" << key;
            // The text of a number is asked for on its own, apart from the value, so an index that
            // keeps the two in different places is checked for both. Each listed key must have
            // one, even where its value is empty.
            std::string_view number, freshNumber;
            EXPECT_TRUE(doc.numberText(section, key, number));
            EXPECT_TRUE(fresh.numberText(section, key, freshNumber));
            EXPECT_EQ(number, freshNumber) << what << ": " << section << "/" << key;
        }
    }
}

// One text and one question to it. An expected std::nullopt means the key is not found, while ""
// means it is found and empty; the cases for "k" and "k=" differ in just that.
struct ReadCase {
    const char* what;
    std::string text;
    const char* section;
    const char* key;
    std::optional<std::string> expected;
};

// GoogleTest finds this by argument lookup and names the case by it in its output, instead of
// dumping the bytes of the struct.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.what; }

class DocumentRead : public testing::TestWithParam<ReadCase> {};

TEST_P(DocumentRead, ReadsAsWindowsDoes) {
    const ReadCase& c = GetParam();
    EXPECT_EQ(Read(IniDocument::parse(c.text), c.section, c.key), c.expected) << c.what;
}

// The texts with a NUL inside carry the s suffix: built from a plain literal, the string would
// stop at the first NUL and the case would test a shorter file. Where quotes are removed, just the
// outer pair goes, so ''s'' reads as 's'. In "[s]\r\r\nk=v" the first CR ends the header and the
// CR LF after it makes an empty line, which leaves the section open for k.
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
    // Of these lines, name3 has no =, ;name5 is a comment and NAME1 repeats name1 in other case,
    // so three names are left, and the repeated one keeps the spelling of its first line. name2 is
    // listed although its value is empty.
    IniDocument doc = IniDocument::parse(
        "[s]\r\nname1=val1\r\nname2=\r\nname3\r\n;name5=x\r\nNAME1=again\r\nname4=val4\r\n[t]\r\nz="
        "1\r\n");
    std::string names;
    ASSERT_TRUE(doc.listKeys("S", names));
    EXPECT_EQ(names, "name1\0name2\0name4\0"s);
    ASSERT_TRUE(doc.listKeys("t", names));
    EXPECT_EQ(names, "z\0"s);
    // For a missing section the call returns false and also empties the list, which still held "z"
    // from the call before. A caller that ignores the result therefore sees no old names.
    EXPECT_FALSE(doc.listKeys("missing", names));
    EXPECT_EQ(names, "");
}

TEST(DocumentList, EmptySectionListsNothing) {
    IniDocument doc = IniDocument::parse("[s]\r\n; only a comment\r\n\r\n[t]\r\n");
    // The junk shows that the list is replaced and not appended to. A section without keys still
    // answers true, and that is how it is told from a missing one.
    std::string names = "junk";
    ASSERT_TRUE(doc.listKeys("s", names));
    EXPECT_EQ(names, "");
}

TEST(DocumentList, SectionsAreListedOnce) {
    // The key line before the first header adds no unnamed section, and [ONE] is the same section
    // as [one], so it is not listed again.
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

// The two null pointers choose the call: no key deletes the section, a key without a value deletes
// the key, and both together set the value. An empty value is not null: it writes "beta=".
struct EditCase {
    const char* what;
    const char* section;
    const char* key;    // null: delete the section
    const char* value;  // null: delete the key
    EditResult result;
    std::string after;
};

void PrintTo(const EditCase& c, std::ostream* os) { *os << c.what; }

class DocumentEdit : public testing::TestWithParam<EditCase> {};

TEST_P(DocumentEdit, ChangesOnlyWhatItMust) {
    const EditCase& c = GetParam();
    IniDocument doc = IniDocument::parse(kFile);
    EditResult result;
    // The key has to be tested first, since a case that deletes a section has a null value as well
    // and would otherwise reach deleteKey with a null key.
    if (c.key == nullptr) {
        result = doc.deleteSection(c.section);
    } else if (c.value == nullptr) {
        result = doc.deleteKey(c.section, c.key);
    } else {
        result = doc.setValue(c.section, c.key, c.value);
    }
    // The result and the whole text are checked apart: for Unchanged and Refused the text expected
    // is kFile itself, so an edit that reports a refusal after touching something still fails.
    EXPECT_EQ(result, c.result) << c.what;
    EXPECT_EQ(doc.serialise(), c.after) << c.what;
    // The index agrees with the text: a fresh parse reads the same.
    ExpectSameReading(doc, IniDocument::parse(doc.serialise()), c.what);
}

// An updated line is written anew as key=value: "  Alpha  = 1 ;x" becomes "Alpha=9", losing its
// blanks and the ;x, which was part of the value, but keeping the file's spelling and its line
// end. A new key follows the last key line and not the last line of the section, so it comes
// before "other line". Deleting [one] takes everything up to [two], the comment above that header
// included. The refused names and values are those that would read back as something else, such as
// a second line or a comment.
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

// A last line without a line end gets one before anything is added, or the new line would run on
// from it. An empty line is put before a new section only if there is text before it that does not
// end in one already: "[t]\r\na=1" gets both, "[t]\r\n\r\n" neither, and an empty file starts
// right with the header.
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
        // The blanks around the key are dropped before it is written, as they are when a line is
        // read, so " k " is stored and found as "k".
        EXPECT_EQ(doc.setValue(c.section, " k ", "v"), EditResult::Changed);
        EXPECT_EQ(doc.serialise(), c.after) << c.before;
        EXPECT_EQ(Read(doc, c.section, "k"), "v");
    }
}

// Several edits to one document without a parse between them: each must leave the index right for
// the next and for the reads at the end.
TEST(DocumentWrite, ValueReadBackAfterEdits) {
    IniDocument doc = IniDocument::parse(kFile);
    // The quotes are stored in the file as given and come off when the value is read, so what is
    // read back differs from what was set.
    ASSERT_EQ(doc.setValue("two", "GAMMA", "\"quoted\""), EditResult::Changed);
    ASSERT_EQ(doc.setValue("one", "delta", "4"), EditResult::Changed);
    // beta is the line that delta was just placed after. Deleting it must leave delta where it is
    // and findable, and the list below then goes from Alpha straight to delta.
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
    // Different characters at both ends make a value that is cut or shifted show up, which a run
    // of equal ones could hide.
    value[0] = 'a';
    value[9999] = 'z';
    IniDocument doc = IniDocument::parse("[s]\r\nlong=" + value + "\r\nafter=1\r\n");
    EXPECT_EQ(Read(doc, "s", "long"), value);
    EXPECT_EQ(Read(doc, "s", "after"), "1");
    std::string key(10000, 'k');
    // Both the key and the value are 10000 characters long here. With the line parsed before, the
    // text comes to some 30,000 bytes, still well under the read limit, so no refusal for size
    // comes into play.
    ASSERT_EQ(doc.setValue("s", key, value), EditResult::Changed);
    EXPECT_EQ(Read(doc, "s", key), value);
}

TEST(DocumentLimits, NulBytesAreKeptOnWrite) {
    std::string text = "[s]\r\n; note\0with a NUL\r\nk=v\0junk\r\nj=w\r\n"s;
    IniDocument doc = IniDocument::parse(text);
    // The edit is to a line without a NUL. The bytes behind the NULs in the other lines are not
    // part of what reads, but they belong to the file and must come out again as they went in.
    ASSERT_EQ(doc.setValue("s", "j", "changed"), EditResult::Changed);
    EXPECT_EQ(doc.serialise(), "[s]\r\n; note\0with a NUL\r\nk=v\0junk\r\nj=changed\r\n"s);
}

// ---- Files that reach past the 64 KB that Windows reads.

// What the profile functions read of a file: the limit and one byte more.
std::string_view Head(const std::string& text) {
    // The one byte more is how the document learns that the file goes on: a text of exactly
    // kReadLimit bytes is whole, one byte longer is not. The result is a view, so the text has to
    // stay alive and unchanged while it is used.
    return std::string_view(text).substr(0, std::min(text.size(), kReadLimit + 1));
}

// A file on disk and the document that holds what Windows reads of it.  A
// write puts the document's text before the bytes kept from past the limit,
// as the cache does, and the document then settles on the new file.
struct DiskFile {
    // Declared before doc because members are initialised in that order and doc is parsed from
    // this string, not from the constructor's argument, which has been moved from by then.
    std::string text;
    IniDocument doc;
    explicit DiskFile(std::string t) : text(std::move(t)), doc(IniDocument::parse(Head(text))) {}

    // True when bytes of the new file had to be read.
    bool write() {
        // The new text is put together in a string of its own, since the bytes past the limit are
        // still to be taken from the old one.
        std::string next = doc.serialise();
        // tailFrom() is an offset in the old file, and that file may have become shorter since it
        // was read. substr throws for a start past the end, hence the min; the tail is then empty.
        if (doc.continues())
            next += text.substr(std::min<std::size_t>(doc.tailFrom(), text.size()));
        // The new text must be in place before settle is called, as the reader passed to it reads
        // from this member.
        text = std::move(next);
        bool readMore = false;
        bool settled = doc.settle(
            [this](std::uint64_t offset, std::size_t count, std::string& bytes) {
                // Reads as from a file: fewer bytes than asked for near the end, and none from the
                // end on. It always reports success, so settling has no failed read to deal with
                // and has to succeed.
                bytes = text.substr(std::min<std::size_t>(offset, text.size()), count);
                return true;
            },
            readMore);
        EXPECT_TRUE(settled);
        return readMore;
    }
    // The document reads exactly as a fresh read of the file would.
    void expectFresh(const std::string& what) const {
        // The document must know the same bytes, know whether the file goes on past them, and
        // answer the same questions. The first two could hold with a stale index, which the third
        // finds.
        EXPECT_TRUE(doc.sameText(Head(text))) << what;
        EXPECT_EQ(doc.continues(), text.size() > kReadLimit) << what;
        ExpectSameReading(doc, IniDocument::parse(Head(text)), what);
    }
};

// Key lines of [s] ("fN=xxx"), 64 bytes each but for the last, exactly `size`
// bytes in all (0, or 5 and more).
std::string KeyFiller(std::size_t size) {
    std::string out;
    for (int i = 0; size > 0; ++i) {
        std::size_t line = std::min<std::size_t>(size, 64);
        // A rest of 1 to 7 bytes could be too short for a line of its own, as "f1000=" with its CR
        // LF takes 8. This line then gives up 8 bytes: for a size of 70, the lines are 56 and 14
        // bytes long instead of 64 and 6.
        if (size - line > 0 && size - line < 8) line -= 8;
        std::string key = "f" + std::to_string(i) + "=";
        // The x's fill what the key, the = and the two bytes of the line end leave over, so the
        // line length holds however many digits the number has.
        out += key + std::string(line - key.size() - 2, 'x') + "\r\n";
        size -= line;
    }
    return out;
}

// `head`, then filler keys, then `across`, so that the limit falls at byte
// `at` of `across`: Windows reads its first `at` bytes.
std::string LimitAt(const std::string& head, const std::string& across, std::size_t at) {
    // The sizes are unsigned: head and `at` together must not exceed the limit, and what they
    // leave must be a size that KeyFiller can make. The filler keys belong to the last section of
    // `head`.
    std::string text = head + KeyFiller(kReadLimit - head.size() - at) + across;
    // Checks the sum itself, so that a wrong filler length fails here and not as a puzzling result
    // in the test that uses the text.
    EXPECT_EQ(text.substr(kReadLimit - at, across.size()), across);
    return text;
}

bool EndsWith(const std::string& text, const std::string& end) {
    // The length is compared first, because the unsigned difference would wrap around for a text
    // shorter than the end looked for.
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(DocumentLimits, OnlyTheFirst64KBAreRead) {
    // With 0 bytes of it inside, [late] begins exactly at the limit. Its "[" is the extra byte
    // that Head passes on, and it must show up neither as a section nor in the serialised text.
    std::string text = LimitAt("[s]\r\nfirst=1\r\n", "[late]\r\nlate=1\r\n", 0);
    IniDocument doc = IniDocument::parse(Head(text));
    EXPECT_EQ(Read(doc, "s", "first"), "1");
    EXPECT_EQ(Read(doc, "late", "late"), std::nullopt);
    EXPECT_FALSE(doc.hasSection("late"));
    EXPECT_TRUE(doc.continues());
    EXPECT_EQ(doc.tailFrom(), kReadLimit);
    EXPECT_EQ(doc.serialise(), text.substr(0, kReadLimit));
    // The same text is the same document; one byte more or less is not.
    EXPECT_TRUE(doc.sameText(Head(text)));
    // These are the same bytes as the document holds, but without the extra one they stand for a
    // file that ends at the limit, and that is another file.
    EXPECT_FALSE(doc.sameText(text.substr(0, kReadLimit)));
    // The length stays the same and a single byte changes, the = of "first=1", so the difference
    // can be found only by comparing the bytes.
    std::string changed(Head(text));
    changed[10] = 'X';
    EXPECT_FALSE(doc.sameText(changed));
}

// The line that the limit cuts: "cut=" and 46 of its 100 c's are read.
const std::string kCutHead = "[s]\r\nfirst=1\r\n";
const std::string kCutAcross = "cut=" + std::string(100, 'c') + "\r\n[late]\r\nk=1\r\n";
// Of the line, 54 c's and its line end stay on disk past the limit. The fragments in kCutCases
// count on that number.
constexpr std::size_t kCutAt = 50;

// The whole text after a write would be too long to spell out, so a case names one key to read
// back and one piece of text to find.
struct CutCase {
    const char* what;
    const char* section;
    const char* key;    // null: delete the section
    const char* value;  // null: delete the key
    EditResult result;
    const char* readSection;
    const char* readKey;
    std::optional<std::string> read;  // what the key reads after the write
    std::string fragment;             // found in the text after the write
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.what; }

class DocumentCutLine : public testing::TestWithParam<CutCase> {};

TEST_P(DocumentCutLine, IsNeverSplitOrJoined) {
    const CutCase& c = GetParam();
    DiskFile file(LimitAt(kCutHead, kCutAcross, kCutAt));
    const std::string before = file.text;
    // Everything from the limit on, beginning in the middle of the cut line: 54 c's, then [late]
    // and its key.
    const std::string kept = before.substr(kReadLimit);
    ASSERT_EQ(Read(file.doc, "s", "cut"), std::string(46, 'c'));
    EditResult result = c.key == nullptr     ? file.doc.deleteSection(c.section)
                        : c.value == nullptr ? file.doc.deleteKey(c.section, c.key)
                                             : file.doc.setValue(c.section, c.key, c.value);
    EXPECT_EQ(result, c.result);
    // Only a change is written. After a refusal the document must still match the file as it was,
    // which the checks below then show without a write.
    if (result == EditResult::Changed) file.write();
    if (result == EditResult::Refused) {
        // A refusal must come before any part of the edit is made: the serialised text is still
        // the part read, byte for byte.
        EXPECT_EQ(file.doc.serialise(), before.substr(0, kReadLimit));
    }
    // Every byte past the old limit is still there, at the end.
    EXPECT_TRUE(EndsWith(file.text, kept));
    EXPECT_NE(file.text.find(c.fragment), std::string::npos) << c.what;
    EXPECT_EQ(Read(file.doc, c.readSection, c.readKey), c.read) << c.what;
    file.expectFresh(c.what);
}

// The table keeps just the pointer from c_str(), so this string is a constant of the file, defined
// before the table that uses it.
const std::string kTooLongThere(60, 'v');

// The cut line starts 50 bytes before the limit. "cut=x" fits there, while "cut=" with 60 v's
// takes 64 bytes and would be cut again, so it is refused. What is left of the old line gets a ;
// in front, so that it reads neither as part of the new line nor as a key of its own. A new key
// goes before the cut line and not after it as usual, and a new section before [s], because the
// usual places lie past the limit. [s] runs on to the limit, and deleting it is refused.
const CutCase kCutCases[] = {
    {"rewritten, its rest becomes a comment", "s", "cut", "x", EditResult::Changed, "s", "cut", "x",
     "cut=x\r\n;" + std::string(54, 'c') + "\r\n[late]"},
    {"deleted, its rest becomes a comment", "s", "cut", nullptr, EditResult::Changed, "s", "cut",
     std::nullopt, "x\r\n;" + std::string(54, 'c') + "\r\n[late]"},
    {"a new key of its section goes before it", "s", "new", "v", EditResult::Changed, "s", "new",
     "v", "new=v\r\ncut=" + std::string(100, 'c') + "\r\n"},
    {"a new section goes before the latest header where it is read whole", "t", "k", "v",
     EditResult::Changed, "t", "k", "v", "[t]\r\nk=v\r\n\r\n[s]\r\nfirst=1\r\n"},
    {"a value that would reach past the limit is refused", "s", "cut", kTooLongThere.c_str(),
     EditResult::Refused, "s", "cut", std::string(46, 'c'), kCutAcross},
    {"its section cannot be deleted", "s", nullptr, nullptr, EditResult::Refused, "s", "first", "1",
     kCutAcross},
    {"a line before it changes as usual", "s", "first", "2", EditResult::Changed, "s", "first", "2",
     "[s]\r\nfirst=2\r\n"},
};

INSTANTIATE_TEST_SUITE_P(Table, DocumentCutLine, testing::ValuesIn(kCutCases));

TEST(DocumentLimits, AGrowingTextLosesItsEndAndAShorterOneTakesInWhatFollows) {
    // The view ends right after "[late]\r\nk=1\r\n"; "[after]" lies past it.
    DiskFile file(LimitAt(kCutHead, "[late]\r\nk=1\r\n[after]\r\nz=1\r\n", 13));
    // The 13 bytes inside are "[late]\r\n" (8) and "k=1\r\n" (5), so this begins with the header
    // of [after].
    const std::string kept = file.text.substr(kReadLimit);
    ASSERT_EQ(Read(file.doc, "late", "k"), "1");
    ASSERT_FALSE(file.doc.hasSection("after"));

    // Three bytes more: "k=1" is cut to "k=".
    ASSERT_EQ(file.doc.setValue("s", "first", "1234"), EditResult::Changed);
    // The document's own text is longer than the limit now, so it can settle by dropping its end
    // and needs no bytes from the file.
    EXPECT_FALSE(file.write());
    EXPECT_EQ(Read(file.doc, "late", "k"), "");
    file.expectFresh("three bytes more");
    // Nine more: the header itself is cut and no longer reads as one.
    ASSERT_EQ(file.doc.setValue("s", "first", "1234567890ab"), EditResult::Changed);
    // The value has grown from 1 to 12 characters since the start, 11 bytes in all. Of the 13
    // bytes that were inside, just "[l" is left, which is no header without its ].
    EXPECT_FALSE(file.write());
    EXPECT_FALSE(file.doc.hasSection("late"));
    file.expectFresh("the header cut");
    // A key of 64 bytes gone: what followed comes inside the limit again.
    ASSERT_EQ(file.doc.deleteKey("s", "f0"), EditResult::Changed);
    // The text is now 53 bytes shorter than at the start, and the 14 bytes of [after] fit in as
    // well. The document does not hold them, nor what it dropped in the two writes before, so it
    // must read them from the file.
    EXPECT_TRUE(file.write());
    EXPECT_EQ(Read(file.doc, "late", "k"), "1");
    EXPECT_EQ(Read(file.doc, "after", "z"), "1");
    file.expectFresh("a key gone");
    // Cut off and taken in again, the end has neither lost nor gained a byte.
    EXPECT_TRUE(EndsWith(file.text, kept));
}

TEST(DocumentLimits, AFileThatGrowsPastTheLimitKeepsItsEndAndGetsItBack) {
    // The last key starts 20 bytes before the limit and takes 8, so the whole file is read with 12
    // bytes to spare.
    std::string text = kCutHead + KeyFiller(kReadLimit - 20 - kCutHead.size()) + "last=1\r\n";
    DiskFile file(text);
    ASSERT_FALSE(file.doc.continues());
    // Rewriting the last key longer would put it past the limit: refused.
    EXPECT_EQ(file.doc.setValue("s", "last", std::string(30, 'v')), EditResult::Refused);
    // The value grows by 99 bytes, which moves the last key past the limit. That is allowed: only
    // the line being written has to be read whole, and the lines pushed out stay in the file.
    ASSERT_EQ(file.doc.setValue("s", "first", std::string(100, 'v')), EditResult::Changed);
    file.write();
    EXPECT_TRUE(file.doc.continues());
    EXPECT_EQ(Read(file.doc, "s", "last"), std::nullopt);
    EXPECT_TRUE(EndsWith(file.text, "last=1\r\n"));
    file.expectFresh("grown");
    ASSERT_EQ(file.doc.setValue("s", "first", "1"), EditResult::Changed);
    EXPECT_TRUE(file.write());
    // The growth is undone to the byte, which holds only if the key pushed out was neither lost
    // nor written twice.
    EXPECT_EQ(file.text, text);
    EXPECT_FALSE(file.doc.continues());
    EXPECT_EQ(Read(file.doc, "s", "last"), "1");
    file.expectFresh("back");
}

TEST(DocumentLimits, TheBytesKeptAreThoseOnDiskAtTheWrite) {
    // The part past the limit went away behind the document's back; a write of
    // the same size finds that the file no longer goes on.
    DiskFile file(LimitAt(kCutHead, "[late]\r\nk=1\r\n", 0));
    ASSERT_TRUE(file.doc.continues());
    // Shortens the file alone. The document still says that it goes on and has to find out at the
    // write.
    file.text.resize(kReadLimit);
    ASSERT_EQ(file.doc.setValue("s", "first", "2"), EditResult::Changed);
    EXPECT_FALSE(file.write());
    EXPECT_FALSE(file.doc.continues());
    file.expectFresh("nothing past the limit any more");
    // Bytes that appear there instead are what the next shorter text reads.
    file.text += "[new]\r\nn=1\r\n";
    // Parsed anew because the bytes were added to the file without the document, which had just
    // settled on a file that ends at the limit.
    file.doc = IniDocument::parse(Head(file.text));
    ASSERT_EQ(file.doc.deleteKey("s", "first"), EditResult::Changed);
    // The deleted line "first=2" took 9 bytes with its line end, so 9 bytes come in from past the
    // limit: "[new]\r\n" and "n=". The value of n is still outside, and n reads as empty.
    EXPECT_TRUE(file.write());
    file.expectFresh("a shorter text");
}

TEST(DocumentLimits, ACrLfSplitByTheLimitStaysALineEnd) {
    // The limit falls between the CR and the LF of "k=vvv".
    const std::string across = "k=" + std::string(57, 'v') + "\r\nmore=1\r\n";
    // The three edits treat the CR differently: one replaces its line, one removes it, and one
    // leaves the line alone and pushes it past the limit.
    struct {
        const char* what;
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        {"rewritten", "s", "k", "x"},
        {"deleted", "s", "k", nullptr},
        {"a new section", "t", "k", "x"},
    };
    for (const auto& c : cases) {
        // "k=" and 57 v's are 59 bytes, so byte 60 of the line is its CR, the last one inside. The
        // LF is the first byte kept from the file.
        DiskFile file(LimitAt(kCutHead, across, 60));
        ASSERT_EQ(file.text[kReadLimit - 1], '\r');
        EditResult result = c.value == nullptr ? file.doc.deleteKey(c.section, c.key)
                                               : file.doc.setValue(c.section, c.key, c.value);
        ASSERT_EQ(result, EditResult::Changed) << c.what;
        file.write();
        // The LF must still stand right before "more=1": a comment mark set between them, or a
        // line joined to it, would lose a key that was never edited.
        EXPECT_TRUE(EndsWith(file.text, "\nmore=1\r\n")) << c.what;
        if (c.value != nullptr) {
            EXPECT_EQ(Read(file.doc, c.section, c.key), c.value) << c.what;
        }
        file.expectFresh(c.what);
    }
}

TEST(DocumentLimits, AKeyWithNoPlaceInsideTheLimitIsRefused) {
    // [s] begins right before the limit: neither after its header nor
    // anywhere else in it would a new key be read whole.
    DiskFile file(LimitAt("[a]\r\nk=1\r\n", "[s]\r\nv=1\r\n", 7));
    ASSERT_TRUE(file.doc.hasSection("s"));
    const std::string before = file.doc.serialise();
    // Before the cut line, as a new key would go, 2 bytes are left up to the limit, and "newkey=1"
    // takes 8.
    EXPECT_EQ(file.doc.setValue("s", "newkey", "1"), EditResult::Refused);
    EXPECT_EQ(file.doc.serialise(), before);
    // A new section still finds room before [a], and a key of [a] in [a].
    EXPECT_EQ(file.doc.setValue("b", "k", "1"), EditResult::Changed);
    EXPECT_EQ(file.doc.setValue("a", "j", "1"), EditResult::Changed);
    // One write for both edits: the second was made on a document already changed but not yet
    // settled, and its place had to be found in that text.
    file.write();
    EXPECT_EQ(Read(file.doc, "b", "k"), "1");
    EXPECT_EQ(Read(file.doc, "a", "j"), "1");
    file.expectFresh("room found");
    // A value longer than the limit can never be read whole.
    DiskFile small("[a]\r\nk=1\r\n");
    // The value alone is as long as the limit, so with its header and key in front it cannot fit
    // anywhere. Rewriting a key and adding one are both tried, as each finds its place in its own
    // way.
    EXPECT_EQ(small.doc.setValue("a", "k", std::string(kReadLimit, 'v')), EditResult::Refused);
    EXPECT_EQ(small.doc.setValue("a", "j", std::string(kReadLimit, 'v')), EditResult::Refused);
    EXPECT_EQ(small.doc.serialise(), "[a]\r\nk=1\r\n");
}

}  // namespace
