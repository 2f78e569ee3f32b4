// kelvandor-cli pack and replace, end to end: round trips through extract,
// the layout the test writer lays out, and refusals that write nothing.

#include "CliTest.h"
#include "TestSupport.h"
#include "Writers.h"

#include <gtest/gtest.h>

#include <map>

#include <sys/stat.h>

#include <algorithm>
#include <optional>

using namespace kelvandor::writers;
using kelvandor::testing::FilesUnder;
using kelvandor::testing::RunProcess;
namespace fs = std::filesystem;

namespace {

using kelvandor::testing::Cli;

// Since C++20 a u8 literal is made of char8_t and does not convert to std::string. The code units
// are copied one by one, so the bytes stay the same.
std::string Utf8(std::u8string_view text)
{
    return std::string(text.begin(), text.end());
}

// Fifteen syllables at two bytes each in EUC-KR make 30 bytes. One ASCII letter more gives 31, the
// longest name the tests see accepted; a sixteenth syllable gives 32, which is refused.
std::u16string Hangul15()
{
    return u"가나다라마바사아자차카타파하각";
}

// The names in a folder, links not followed.
std::vector<std::string> Entries(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // A directory iterator returns names in no set order, so they are sorted before they can be
    // compared with a list. The listing does not descend into folders, but it does show them, as
    // well as pipes and links.
    std::sort(names.begin(), names.end());
    return names;
}

size_t Lines(const std::string& text)
{
    // Counts newlines, so a last line without one would not be counted. The refusal tests rely on
    // each line being ended.
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Shared by the tests for pack and replace. The folder to pack is always Dir/in, so outputs placed
// elsewhere under Dir do not become part of the input.
class CliPack : public kelvandor::testing::CliTest {
protected:
    // Files under Dir/in, each a (relative path, bytes) pair; returns the folder.
    std::string Folder(const std::vector<std::pair<std::string, Bytes>>& files)
    {
        const fs::path root = Dir / "in";
        fs::create_directories(root);
        for (const auto& [relative, bytes] : files) {
            // Only a slash in the relative name makes a subfolder. A backslash is an ordinary
            // character in a file name here, so "a\b" is one file and "a/b" is a file in a folder,
            // and the refusal cases need both.
            fs::create_directories((root / relative).parent_path());
            WriteFile(root / relative, bytes);
        }
        return root.string();
    }
    // Returns the path of the file it wrote, so the call can stand directly in a list of
    // arguments.
    std::string Text(const std::string& text, const char* name) { return Write(Ascii(text), name); }
};

// --- Round trips --------------------------------------------------------------

struct RoundTripCase {
    const char* desc;
    // The names are the bytes as stored, already encoded. Whatever set Encode was given must match
    // the encoding field, as "windows-949" does with "cp949", or extract and list would decode
    // them wrongly.
    std::vector<DatMember> members;
    const char* encoding;
};
void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.desc; }

class CliPackRoundTrip : public CliPack, public ::testing::WithParamInterface<RoundTripCase> {};

// extract A, then pack with the order list prints: the same bytes as A.
TEST_P(CliPackRoundTrip, ExtractThenPackInListOrderGivesTheSameBytes)
{
    const RoundTripCase& c = GetParam();
    const Bytes original = DatFromMembers(c.members);
    const auto a = Write(original, "A.dat");
    const auto folder = (Dir / "D").string();
    // The same --encoding goes to every command in the chain, because names pass from bytes to
    // text and back again at each step.
    auto r = RunProcess({Cli, "extract", a, "-o", folder, "--encoding", c.encoding});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    r = RunProcess({Cli, "list", a, "--encoding", c.encoding});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    // The output of list is used unaltered as the order file. The folder itself keeps no record of
    // the archive's order: in the unsorted case pack alone would put A.ypf first, where the
    // archive starts with z.ypf.
    const auto order = Text(r.Out, "order.txt");
    const auto b = (Dir / "B.dat").string();
    r = RunProcess({Cli, "pack", folder, "--order", order, "-o", b, "--encoding", c.encoding});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    // Equality of the whole file covers the index as well as the contents, so pack has to lay out
    // members just as the test writer does.
    EXPECT_EQ(ReadFile(b), original);
    // replace with nothing to change writes the same archive again.
    const auto copy = (Dir / "copy.dat").string();
    r = RunProcess({Cli, "replace", b, "-o", copy, "--encoding", c.encoding});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(ReadFile(copy), original);
}

// The 31-byte case pairs 31 ASCII letters with 15 × 2 + 1 bytes of Hangul, since the limit counts
// stored bytes and not characters. Printed raw, the name ending in a newline, 0, tab and 0 would
// read as two lines of list output, so it comes back whole only if list quotes it and pack undoes
// the quoting.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliPackRoundTrip,
    ::testing::Values(
        RoundTripCase{"Hangul names in folders",
                      {{Encode(u"캐릭터.ypf"), {1, 2, 3}},
                       {Encode(u"effect\\불꽃.ypf"), {4, 5}},
                       {Ascii("Portals.tbl"), {6}}},
                      "euc-kr"},
        RoundTripCase{"empty members first, between and last",
                      {{Ascii("empty-first"), {}}, {Ascii("a"), {7}}, {Ascii("sub\\empty"), {}}, {Ascii("z"), {}}},
                      "euc-kr"},
        RoundTripCase{"no members", {}, "euc-kr"},
        RoundTripCase{"an order that is not sorted, folders split apart",
                      {{Ascii("z.ypf"), {1}},
                       {Ascii("m\\b.tbl"), {2}},
                       {Ascii("A.ypf"), {3}},
                       {Ascii("m\\a.tbl"), {4}},
                       {Ascii("a\\b\\c\\deep.ypf"), {5}}},
                      "euc-kr"},
        RoundTripCase{"31-byte names", {{Bytes(31, 'n'), {1}}, {Encode(Hangul15() + u"x"), {2}}}, "euc-kr"},
        RoundTripCase{"CP949's extra Hangul", {{Encode(u"똠방각하.ypf", "windows-949"), {8, 9}}}, "cp949"},
        RoundTripCase{"Shift-JIS", {{Encode(u"日本\\地図.tbl", "Shift_JIS"), {1}}}, "shift-jis"},
        // list quotes these; the order file reads them back.
        RoundTripCase{"names with controls, quotes and the quoted form's start",
                      {{Ascii("z\x1B[2Jb.bin"), {1}},
                       {Ascii("line\nbreak"), {2}},
                       {Ascii("tab\tin a name"), {3}},
                       {Ascii("ends in cr\r"), {4}},
                       {Ascii("$'odd'"), {5}},
                       {Ascii("it's\\x\x7F"), {6}},
                       {Ascii("a\\fake\n0\t0"), {7}}},
                      "euc-kr"},
        RoundTripCase{"a C1 control in UTF-8", {{Encode(u"c\u009B1.bin", "UTF-8"), {1}}, {Ascii("b"), {2}}}, "utf-8"}));

// --- pack ---------------------------------------------------------------------

TEST_F(CliPack, WithoutAnOrderFilesAreSortedByNameWithLettersFolded)
{
    const auto folder = Folder({{"B.ypf", {1}},
                                {"a.ypf", {2}},
                                {"_x", {3}},
                                {Utf8(u8"가.ypf"), {4}},
                                {"sub/z", {5}},
                                {"sub/Empty", {}}});
    const auto out = (Dir / "out.dat").string();
    // With neither --order nor --encoding given, this shows both defaults: sorted names and
    // EUC-KR. Unfolded, B (0x42) would come before _ (0x5F) and a (0x61); folded to b (0x62) it
    // comes after both. The slash in a path turns into the backslash of a member name.
    const auto r = RunProcess({Cli, "pack", folder, "-o", out});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    // '_' sorts before the letters once they are folded to lower case.
    EXPECT_EQ(ReadFile(out), DatFromMembers({{Ascii("_x"), {3}},
                                             {Ascii("a.ypf"), {2}},
                                             {Ascii("B.ypf"), {1}},
                                             {Ascii("sub\\Empty"), {}},
                                             {Ascii("sub\\z"), {5}},
                                             {Encode(u"가.ypf"), {4}}}));
}

TEST_F(CliPack, ListedNamesComeFirstThenTheRestSorted)
{
    const auto folder = Folder({{"a", {1}}, {"b", {2}}, {"c", {3}}, {"d", {4}}, {"sub/x", {5}}});
    // list output with its columns, CR LF, empty lines, a name listed twice
    // and a slash for the folder.
    const auto order = Text("c\t112\t1\r\n\nsub/x\na\t0\t0\nc\n", "order.txt");
    const auto out = (Dir / "out.dat").string();
    // Read line by line, the order file gives c, nothing for the empty line, sub\x, a, and then a
    // second c that is ignored. The files it leaves out, b and d, follow in sorted order. Whatever
    // stands after the first tab plays no part: a is listed with 0 and 0 and still goes in with
    // its byte.
    const auto r = RunProcess({Cli, "pack", folder, "--order", order, "-o", out});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(ReadFile(out), DatFromMembers({{Ascii("c"), {3}},
                                             {Ascii("sub\\x"), {5}},
                                             {Ascii("a"), {1}},
                                             {Ascii("b"), {2}},
                                             {Ascii("d"), {4}}}));
}

TEST_F(CliPack, AnEmptyFolderGivesAnArchiveWithNoMembers)
{
    fs::create_directories(Dir / "empty" / "only-folders");
    const auto out = (Dir / "out.dat").string();
    const auto r = RunProcess({Cli, "pack", (Dir / "empty").string(), "-o", out});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    // Folders have no entries of their own, so a tree of folders alone is a success with zero
    // members, not a refusal.
    EXPECT_EQ(ReadFile(out), DatFromMembers({}));
}

TEST_F(CliPack, LinksAndSpecialFilesAreLeftOutAndSaidSo)
{
    const auto folder = Folder({{"real", {1}}});
    WriteFile(Dir / "outside", {9});
    fs::create_symlink(Dir / "outside", Dir / "in" / "link");
    // The link leads to the folder above "in". Followed, it would take in files from outside and
    // come back to itself over and over.
    fs::create_directory_symlink(Dir.Path(), Dir / "in" / "loop");
    // Opening a pipe to read it waits until somebody writes, so pack has to tell by the file's
    // type, before opening it, or this test would hang.
    ASSERT_EQ(::mkfifo((Dir / "in" / "fifo").c_str(), 0600), 0);
    const auto out = (Dir / "out.dat").string();
    const auto r = RunProcess({Cli, "pack", folder, "-o", out});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(ReadFile(out), DatFromMembers({{Ascii("real"), {1}}}));
    // Leaving these out is reported by name but is no failure: the exit code above is 0 and the
    // archive holds the one real file.
    for (const char* name : {"\"link\"", "\"loop\"", "\"fifo\""})
        EXPECT_NE(r.Err.find(name), std::string::npos) << name << " in " << r.Err;
}

struct RefusalCase {
    const char* desc;
    std::vector<std::pair<std::string, Bytes>> files;
    const char* order; // the order file's text, or nullptr for none
    size_t lines;      // refusals, one line each
    std::vector<std::string> named; // what those lines name
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.desc; }

class CliPackRefusal : public CliPack, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(CliPackRefusal, EachNameOnItsLineAndNothingWritten)
{
    const RefusalCase& c = GetParam();
    const auto folder = Folder(c.files);
    std::vector<std::string> args{Cli, "pack", folder};
    if (c.order != nullptr)
        args.insert(args.end(), {"--order", Text(c.order, "order.txt")});
    // The output gets a folder of its own, so that a listing of it shows nothing but what pack put
    // there.
    fs::create_directory(Dir / "out");
    const auto out = Dir / "out" / "existing.dat";
    // An earlier file at the output path must survive a refusal, so pack may not open or truncate
    // it before all names have been checked.
    const Bytes old = Ascii("an older archive");
    WriteFile(out, old);
    // These two have to go last: further down, args.back() is overwritten to point the same
    // command at a path where no file exists.
    args.insert(args.end(), {"-o", out.string()});

    auto r = RunProcess(args);
    EXPECT_EQ(r.ExitCode, 1);
    // One line for each refusal, plus the closing line that says nothing was written.
    EXPECT_EQ(Lines(r.Err), c.lines + 1) << r.Err;
    for (const std::string& name : c.named)
        EXPECT_NE(r.Err.find(name), std::string::npos) << name << " in " << r.Err;
    EXPECT_EQ(ReadFile(out), old);
    // The listing also catches a temporary file left behind, which comparing the old file's bytes
    // would miss.
    EXPECT_EQ(FilesUnder(Dir / "out"), std::vector<std::string>{"existing.dat"});

    // Nor is anything made where no file was.
    args.back() = (Dir / "out" / "new.dat").string();
    r = RunProcess(args);
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(FilesUnder(Dir / "out"), std::vector<std::string>{"existing.dat"});
}

// The limit is 31 bytes in the archive's encoding, so 16 syllables at 2 bytes each are refused at
// 32. Two files whose names clash share one line. In the last row that makes four: a name EUC-KR
// cannot hold, the pair X and x, a name of 40 bytes, and a listed name with no file. Rows whose
// files differ only in case need a file system that keeps them apart.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliPackRefusal,
    ::testing::Values(
        RefusalCase{"똠 is not in EUC-KR", {{"ok", {1}}, {Utf8(u8"sub/똠.ypf"), {2}}}, nullptr, 1,
                    {Utf8(u8"\"sub\\똠.ypf\"")}},
        RefusalCase{"a name of 32 bytes", {{std::string(32, 'n'), {1}}}, nullptr, 1, {std::string(32, 'n')}},
        RefusalCase{"16 Hangul syllables are 32 bytes",
                    {{Utf8(u8"가나다라마바사아자차카타파하각힝"), {1}}},
                    nullptr,
                    1,
                    {Utf8(u8"가나다라마바사아자차카타파하각힝")}},
        RefusalCase{"folder and file names equal when A to Z are folded",
                    {{"Chr/A.ypf", {1}}, {"chr/a.ypf", {2}}},
                    nullptr,
                    1,
                    {"\"Chr\\A.ypf\"", "\"chr\\a.ypf\""}},
        RefusalCase{"a listed name with no file", {{"a", {1}}}, "a\nmissing.ypf\t0\t0\n", 1,
                    {"\"missing.ypf\""}},
        // Its bytes are not echoed: the byte that is not UTF-8 shows as U+FFFD.
        RefusalCase{"a file name that is not UTF-8", {{"bad\xFF", {1}}}, nullptr, 1,
                    {Utf8(u8"\"bad\uFFFD\": the file name is not valid UTF-8")}},
        RefusalCase{"names extraction would refuse, though each is one file here",
                    {{"..\\..\\evil.txt", {1}}, {"\\abs", {2}}, {"C:x.txt", {3}}, {"ok", {4}}},
                    nullptr,
                    3,
                    {"\"..\\..\\evil.txt\": extract would refuse this name", "\"\\abs\": extract would refuse this name",
                     "\"C:x.txt\": extract would refuse this name"}},
        RefusalCase{"a backslash in a file's name makes it another file's twin",
                    {{"a\\b", {1}}, {"a/b", {2}}},
                    nullptr,
                    1,
                    {"\"a\\b\": the files \"a/b\" and \"a\\b\" become this same member name"}},
        RefusalCase{"a name with a control is quoted in its refusal",
                    {{"x\x1B[2J", {1}}, {"X\x1B[2J", {2}}},
                    nullptr,
                    1,
                    {"$'X\\033[2J'", "$'x\\033[2J'"}},
        RefusalCase{"several at once",
                    {{Utf8(u8"똠"), {1}}, {"X", {2}}, {"x", {3}}, {std::string(40, 'l'), {4}}},
                    "gone\n",
                    4,
                    {Utf8(u8"\"똠\""), "\"x\"", std::string(40, 'l'), "\"gone\""}}));

struct OrderFileCase {
    const char* desc;
    std::string order; // a path, or a file's text when it does not begin with a slash
    std::string message;
};
void PrintTo(const OrderFileCase& c, std::ostream* os) { *os << c.desc; }

class CliPackOrderFile : public CliPack, public ::testing::WithParamInterface<OrderFileCase> {};

TEST_P(CliPackOrderFile, IsARegularFileOfNamesAsListWritesThem)
{
    const OrderFileCase& c = GetParam();
    const auto folder = Folder({{"a", {1}}});
    // The leading slash is what tells a path from a text, so the text in a row must not begin with
    // one.
    const std::string order = c.order.starts_with('/') ? c.order : Text(c.order, "order.txt");
    const auto out = Dir / "out.dat";
    const auto r = RunProcess({Cli, "pack", folder, "--order", order, "-o", out.string()});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_NE(r.Err.find(c.message), std::string::npos) << r.Err;
    // No file was there beforehand, so this shows that a bad order file stops pack before the
    // output is created.
    EXPECT_FALSE(fs::exists(out));
}

// The device cases need the type checked before any reading: /dev/zero has no end, and /dev/null
// would otherwise pass for an empty order. 4097 bytes is one past the limit. Lines are numbered
// from 1, and the good first line in two of the cases shows that the number belongs to the line at
// fault.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliPackOrderFile,
    ::testing::Values(
        OrderFileCase{"a device that never ends", "/dev/zero", "\"/dev/zero\" is not a regular file"},
        OrderFileCase{"a device that is empty", "/dev/null", "\"/dev/null\" is not a regular file"},
        OrderFileCase{"a folder", "/", "\"/\" is not a regular file"},
        OrderFileCase{"a line longer than any name needs", "a\n" + std::string(4097, 'n') + "\n",
                      "line 2: longer than 4096 bytes"},
        OrderFileCase{"a quoted name never closed", "a\n$'abc\tx\n", "line 2: not a name as list writes it"},
        OrderFileCase{"a quoted name with text after it", "$'a'b\n", "line 1: not a name as list writes it"}));

TEST_F(CliPack, TheOutputAmongTheFilesToPackIsRefused)
{
    const auto folder = Folder({{"a", {1}}, {"sub/out.dat", {2}}});
    const Bytes before = ReadFile(Dir / "in" / "sub" / "out.dat");
    // By its own path and through a link elsewhere.
    fs::create_symlink(Dir / "in" / "sub" / "out.dat", Dir / "link.dat");
    // The link itself lies outside the folder, so comparing path texts would not find it; the
    // output has to be followed to the file it leads to. Writing there would overwrite one of the
    // inputs.
    for (const fs::path& out : {Dir / "in" / "sub" / "out.dat", Dir / "link.dat"}) {
        const auto r = RunProcess({Cli, "pack", folder, "-o", out.string()});
        EXPECT_EQ(r.ExitCode, 1) << out;
        EXPECT_NE(r.Err.find("\"sub\\out.dat\""), std::string::npos) << r.Err;
        EXPECT_NE(r.Err.find("\"sub\\out.dat\": the file -o names is inside the folder\n"), std::string::npos) << r.Err;
        EXPECT_EQ(ReadFile(Dir / "in" / "sub" / "out.dat"), before);
    }
    // Checks that no temporary file stays behind in the folder, where the next pack would pick it
    // up as a member.
    EXPECT_EQ(FilesUnder(Dir / "in"), (std::vector<std::string>{"a", "sub/out.dat"}));
}

// --- replace ------------------------------------------------------------------

const std::vector<DatMember> Base = {
    {Ascii("a.ypf"), {1, 2, 3}}, {Encode(u"가.tbl"), {4}}, {Ascii("chr\\b.ypf"), {}}, {Ascii("z"), {9, 9}}};

struct ReplaceCase {
    const char* desc;
    // Arguments; FILE, EMPTY and EQUALS at the end of one stand for files of
    // bytes {7, 7}, of none, and {7, 7} again under a name holding '='.
    std::vector<std::string> edits;
    // Every member of the result in order, not only the edited ones, so a member moved or lost by
    // accident shows as well.
    std::vector<DatMember> expected;
};
void PrintTo(const ReplaceCase& c, std::ostream* os) { *os << c.desc; }

class CliReplace : public CliPack, public ::testing::WithParamInterface<ReplaceCase> {};

TEST_P(CliReplace, EditsInTheArchivesOrderWithNewNamesAtTheEnd)
{
    const ReplaceCase& c = GetParam();
    const Bytes original = DatFromMembers(Base);
    const auto archive = Archive(original);
    const auto file = Write({7, 7}, "new.bin");
    const auto empty = Write({}, "empty.bin");
    // The path holds a second equals sign. "k=EQUALS" becomes k=.../a=b.bin, which has to be split
    // at the first one to give the name k.
    const auto equals = Write({7, 7}, "a=b.bin");
    const auto out = (Dir / "out.dat").string();
    std::vector<std::string> args{Cli, "replace", archive, "-o", out};
    for (std::string edit : c.edits) {
        // A token counts only at the very end of an argument. In "a.ypf=FILE" it is found at 6,
        // and 10 - 4 = 6, so the path goes in; options and plain names pass through unchanged.
        for (const auto& [token, path] :
             {std::pair{std::string("FILE"), file}, {std::string("EMPTY"), empty}, {std::string("EQUALS"), equals}})
            if (const size_t at = edit.find(token); at != std::string::npos && at == edit.size() - token.size())
                edit.replace(at, token.size(), path);
        args.push_back(edit);
    }
    const auto r = RunProcess(args);
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(ReadFile(out), DatFromMembers(c.expected));
    // The source archive is only read; the edits go to the output file.
    EXPECT_EQ(ReadFile(archive), original);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliReplace,
    ::testing::Values(
        ReplaceCase{"new bytes for a member keep its place",
                    {"--set", "a.ypf=FILE"},
                    {{Ascii("a.ypf"), {7, 7}}, Base[1], Base[2], Base[3]}},
        ReplaceCase{"a Hangul name matched as decoded, an empty member filled",
                    {"--set", Utf8(u8"가.tbl=EMPTY"), "--set", "chr\\b.ypf=FILE"},
                    {Base[0], {Encode(u"가.tbl"), {}}, {Ascii("chr\\b.ypf"), {7, 7}}, Base[3]}},
        ReplaceCase{"--add puts a name the archive lacks at the end, in the order given",
                    {"--add", "new2=FILE", "--add", Utf8(u8"effect\\새.ypf=EMPTY")},
                    {Base[0], Base[1], Base[2], Base[3], {Ascii("new2"), {7, 7}}, {Encode(u"effect\\새.ypf"), {}}}},
        ReplaceCase{"removed members are left out", {"--remove", "a.ypf", "--remove", "z"}, {Base[1], Base[2]}},
        ReplaceCase{"everything together",
                    {"--remove", "chr\\b.ypf", "--set", "z=EMPTY", "--add", "n=FILE", "--remove", "a.ypf"},
                    {Base[1], {Ascii("z"), {}}, {Ascii("n"), {7, 7}}}},
        ReplaceCase{"the equals sign first found ends the name",
                    {"--add", "k=EQUALS"},
                    {Base[0], Base[1], Base[2], Base[3], {Ascii("k"), {7, 7}}}},
        ReplaceCase{"a slash in --set and --remove matches the backslash",
                    {"--set", "chr/b.ypf=FILE", "--remove", "a.ypf"},
                    {Base[1], {Ascii("chr\\b.ypf"), {7, 7}}, Base[3]}},
        ReplaceCase{"a slash in --remove", {"--remove", "chr/b.ypf"}, {Base[0], Base[1], Base[3]}}));

TEST_F(CliPack, ReplaceKeepsStoredNamesAndTheLayoutMadeRegular)
{
    // A name no code page decodes cleanly, bytes after a name's zero, a gap
    // between members and a member stored after the one that follows it.
    const Bytes tail{0, 0, 0, 0, 1, 2, 3, 4, 5, 6};
    // The count takes 4 bytes and each of the four entries 36, so the data starts at byte 148. The
    // fourth entry has no name and only marks where c ends. A member runs up to the next entry's
    // offset: the first takes tail bytes 4 to 6, which are 1, 2, 3; b takes 7 and 8; c takes byte
    // 9.
    const uint32_t index = 4 + 36 * 4;
    const auto archive = Archive(DatFromEntries(
        {{index + 4, {0xFF, 'A'}}, {index + 7, {'b', 0, 'j', 'u', 'n', 'k'}}, {index + 9, Ascii("c")}, {index + 10, {}}},
        tail));
    const auto out = (Dir / "out.dat").string();
    const auto file = Write({8}, "c.bin");
    const auto r = RunProcess({Cli, "replace", archive, "-o", out, "--set", "c=" + file});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    // The four zero bytes before the first member and the text after b's terminating zero are
    // gone, while the name starting with 0xFF comes through byte for byte: names of kept members
    // are copied, not decoded and encoded again.
    EXPECT_EQ(ReadFile(out), DatFromMembers({{{0xFF, 'A'}, {1, 2, 3}}, {Ascii("b"), {4, 5}}, {Ascii("c"), {8}}}));
}

TEST_F(CliPack, ReplaceCopiesNothingForAnEmptyMemberWhereverItPoints)
{
    // An empty member whose offset lies far past the file reads as empty.
    const auto archive = Archive(DatFromEntries({{0x7FFFFFF0u, Ascii("e")}, {0x7FFFFFF0u, {}}}));
    const auto out = (Dir / "out.dat").string();
    const auto r = RunProcess({Cli, "replace", archive, "-o", out, "--add", "n=" + Write({1}, "n.bin")});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    // A member's size is the next entry's offset less its own, here 0x7FFFFFF0 - 0x7FFFFFF0 = 0,
    // so there is nothing to read. In the new file the member gets an ordinary offset.
    EXPECT_EQ(ReadFile(out), DatFromMembers({{Ascii("e"), {}}, {Ascii("n"), {1}}}));
}

struct ReplaceRefusalCase {
    const char* desc;
    std::vector<std::string> edits; // FILE: a file of one byte; FIFO: a named pipe
    size_t lines;                   // refusals, one line each
    std::vector<std::string> named; // what those lines name
};
void PrintTo(const ReplaceRefusalCase& c, std::ostream* os) { *os << c.desc; }

class CliReplaceRefusal : public CliPack, public ::testing::WithParamInterface<ReplaceRefusalCase> {};

TEST_P(CliReplaceRefusal, EachOnItsLineAndNothingWritten)
{
    const ReplaceRefusalCase& c = GetParam();
    const auto archive = Archive(DatFromMembers(Base));
    const auto file = Write({1}, "one.bin");
    const auto out = Dir / "out.dat";
    const Bytes old = Ascii("older");
    WriteFile(out, old);
    std::vector<std::string> args{Cli, "replace", archive, "-o", out.string()};
    const auto fifo = Dir / "fifo";
    // The pipe is made for every row, used or not, so that the folder listing at the end is the
    // same for all of them.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (std::string edit : c.edits) {
        // Only the four letters after the equals sign are replaced, so a bare "=FILE" becomes "="
        // and the path, which is how an empty name is asked for.
        if (edit.ends_with("=FILE"))
            edit.replace(edit.size() - 4, 4, file);
        if (edit.ends_with("=FIFO"))
            edit.replace(edit.size() - 4, 4, fifo.string());
        args.push_back(edit);
    }
    const auto r = RunProcess(args);
    EXPECT_EQ(r.ExitCode, 1);
    // The extra line is the closing count of refusals. All edits are checked before replace gives
    // up, so three bad ones give three lines and not just the first.
    EXPECT_EQ(Lines(r.Err), c.lines + 1) << r.Err;
    for (const std::string& name : c.named)
        EXPECT_NE(r.Err.find(name), std::string::npos) << name << " in " << r.Err;
    EXPECT_EQ(ReadFile(out), old);
    EXPECT_EQ(ReadFile(archive), DatFromMembers(Base));
    // Lists the whole scratch folder: the archive, the two inputs and the old output, with no
    // temporary file beside them.
    EXPECT_EQ(Entries(Dir.Path()), (std::vector<std::string>{"data.dat", "fifo", "one.bin", "out.dat"}));
}

// --set and --remove want the name's exact case, with only slash and backslash treated alike:
// CHR/B.YPF is not found, and chr\b.ypf is merely suggested. --add compares with A to Z folded, so
// A.YPF clashes with a.ypf. In the row of several, "Z" is refused for that reason although Base
// has a z.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliReplaceRefusal,
    ::testing::Values(
        ReplaceRefusalCase{"removing a name that is not there", {"--remove", "nope"}, 1, {"\"nope\""}},
        ReplaceRefusalCase{"adding a name equal to a member's when A to Z are folded",
                           {"--add", "A.YPF=FILE"},
                           1,
                           {"\"A.YPF\"", "\"a.ypf\""}},
        ReplaceRefusalCase{"adding two names equal when folded", {"--add", "n=FILE", "--add", "N=FILE"}, 1, {"\"N\""}},
        ReplaceRefusalCase{"adding a name EUC-KR lacks", {"--add", Utf8(u8"똠=FILE")}, 1, {Utf8(u8"\"똠\"")}},
        ReplaceRefusalCase{"adding a name of 32 bytes", {"--add", std::string(32, 'n') + "=FILE"}, 1,
                           {std::string(32, 'n')}},
        ReplaceRefusalCase{"adding an empty name", {"--add", "=FILE"}, 1, {"\"\""}},
        ReplaceRefusalCase{"adding names extraction would refuse",
                           {"--add", "..\\x=FILE", "--add", "/abs=FILE", "--add", "C:y=FILE"},
                           3,
                           {"\"..\\x\": extract would refuse", "\"/abs\": extract would refuse", "\"C:y\": extract would refuse"}},
        ReplaceRefusalCase{"a file that is not there", {"--set", "a.ypf=/nonexistent/x"}, 1,
                           {"\"a.ypf\"", "/nonexistent/x"}},
        ReplaceRefusalCase{"a folder", {"--set", "a.ypf=/"}, 1, {"\"a.ypf\"", "not a regular file"}},
        ReplaceRefusalCase{"a pipe, whose size is not known before it is read", {"--set", "a.ypf=FIFO"}, 1,
                           {"\"a.ypf\"", "not a regular file"}},
        ReplaceRefusalCase{"a name given twice",
                           {"--set", "a.ypf=FILE", "--remove", "a.ypf"},
                           1,
                           {"\"a.ypf\"", "\"a.ypf\": named more than once in --set, --add and --remove"}},
        ReplaceRefusalCase{"several at once",
                           {"--remove", "nope", "--add", Utf8(u8"똠=FILE"), "--set", "Z=FILE"},
                           3,
                           {"\"nope\"", Utf8(u8"\"똠\""), "\"Z\""}},
        ReplaceRefusalCase{"--set of a name the archive lacks names the closest member",
                           {"--set", "CHR/B.YPF=FILE"},
                           1,
                           {"no member named \"CHR/B.YPF\"; did you mean \"chr\\b.ypf\"?"}},
        ReplaceRefusalCase{"--set of a name nothing comes close to points to --add",
                           {"--set", "new=FILE"},
                           1,
                           {"no member named \"new\" (--add NAME=FILE adds a member)"}},
        ReplaceRefusalCase{"--add of a member's name, slashed",
                           {"--add", "chr/b.ypf=FILE"},
                           1,
                           {"\"chr/b.ypf\": the archive has a member of this name already (--set NAME=FILE replaces it)"}},
        ReplaceRefusalCase{"--remove of a name the archive lacks names the closest member",
                           {"--remove", "x\\z"},
                           1,
                           {"\"x\\z\": no member of that name to remove; did you mean \"z\"?"}}));

// On success pack and replace say on stderr what they wrote, one line,
// and --quiet keeps it back; stdout stays empty either way.
struct SummaryCase {
    const char* desc;
    std::vector<std::string> args; // ARCHIVE, FOLDER, OUT and FILE stand for the scratch files
    std::string line;              // with OUT for the output's path
};
void PrintTo(const SummaryCase& c, std::ostream* os) { *os << c.desc; }

class CliSummary : public CliPack, public ::testing::WithParamInterface<SummaryCase> {};

TEST_P(CliSummary, OneLineOnStderrUnlessQuiet)
{
    const SummaryCase& c = GetParam();
    // Built once for both passes, so the quiet run writes over the output of the first. An
    // existing output file is therefore replaced without complaint when the command succeeds.
    const std::map<std::string, std::string> files = {{"ARCHIVE", Archive(DatFromMembers(Base))},
                                                      {"FOLDER", Folder({{"a", {1}}, {"b", {2}}})},
                                                      {"OUT", (Dir / "out.dat").string()},
                                                      {"FILE", Write({7}, "new.bin")}};
    for (const bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "quiet" : "not quiet");
        std::vector<std::string> argv{Cli};
        for (std::string arg : c.args) {
            // Unlike in CliReplace, a token is replaced wherever it stands in the argument, so
            // "chr/b.ypf=FILE" keeps its name part and gets the path after the equals sign.
            for (const auto& [token, path] : files)
                if (const size_t at = arg.find(token); at != std::string::npos)
                    arg.replace(at, token.size(), path);
            argv.push_back(arg);
        }
        if (quiet)
            argv.push_back("--quiet");
        const auto r = RunProcess(argv);
        ASSERT_EQ(r.ExitCode, 0) << r.Err;
        std::string line = c.line;
        // Each row's line has to contain OUT: without it, find would return npos and replace would
        // throw.
        line.replace(line.find("OUT"), 3, files.at("OUT"));
        EXPECT_EQ(r.Err, quiet ? "" : line + "\n");
        EXPECT_EQ(r.Out, "");
    }
}

// The first number counts the members of the new archive, not the edits: Base's 4, plus 1 added,
// less 2 removed, gives 3. A replaced member does not change it.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliSummary,
    ::testing::Values(
        SummaryCase{"pack", {"pack", "FOLDER", "-o", "OUT"}, "wrote OUT: 2 members"},
        SummaryCase{"replace one member", {"replace", "ARCHIVE", "-o", "OUT", "--set", "z=FILE"},
                    "wrote OUT: 4 members, 1 replaced, 0 added, 0 removed"},
        SummaryCase{"replace, add and remove",
                    {"replace", "ARCHIVE", "-o", "OUT", "--set", "chr/b.ypf=FILE", "--add", "n=FILE", "--remove", "a.ypf",
                     "--remove", "z"},
                    "wrote OUT: 3 members, 1 replaced, 1 added, 2 removed"},
        SummaryCase{"a copy", {"replace", "ARCHIVE", "-o", "OUT"}, "wrote OUT: 4 members, 0 replaced, 0 added, 0 removed"}));

TEST_F(CliPack, ReplaceRefusesTheInputAsOutputWhateverThePath)
{
    const Bytes original = DatFromMembers(Base);
    const auto archive = Archive(original);
    fs::create_directory(Dir / "sub");
    // A hard link has a path of its own and nothing to resolve, so only the identity of the file
    // shows that it is the input. Comparing cleaned-up paths would cover the other cases but not
    // this one.
    fs::create_hard_link(archive, Dir / "hard.dat");
    fs::create_symlink(archive, Dir / "sub" / "link.dat");
    const auto file = Write({1}, "one.bin");
    for (const fs::path& out : {fs::path(archive), Dir / "sub" / ".." / "data.dat", Dir / "hard.dat",
                                Dir / "sub" / "link.dat"}) {
        const auto r = RunProcess({Cli, "replace", archive, "-o", out.string(), "--set", "a.ypf=" + file});
        EXPECT_EQ(r.ExitCode, 1) << out;
        EXPECT_NE(r.Err.find("input"), std::string::npos) << r.Err;
        // Checked after each path, since writing through any one of them would change this same
        // file.
        EXPECT_EQ(ReadFile(archive), original);
    }
    // The input's own name and both links are still in place, and nothing was added next to them.
    EXPECT_EQ(Entries(Dir.Path()), (std::vector<std::string>{"data.dat", "hard.dat", "one.bin", "sub"}));
    EXPECT_EQ(Entries(Dir / "sub"), std::vector<std::string>{"link.dat"});
}

TEST_F(CliPack, ReplaceWritesNothingForAnArchiveThatFailsToLoadOrHasAMemberPastItsEnd)
{
    const auto out = Dir / "out.dat";
    const Bytes old = Ascii("older");
    WriteFile(out, old);
    // Count 5 with one entry's worth of index: the load fails.
    const auto truncated = Write(ByteWriter().I32(5).Zeros(36).Take(), "truncated.dat");
    auto r = RunProcess({Cli, "replace", truncated, "-o", out.string()});
    EXPECT_EQ(r.ExitCode, 1);
    // The load stops before any member is looked at, so the message names no member, unlike the
    // case further down.
    EXPECT_NE(r.Err.find("stream read error"), std::string::npos) << r.Err;
    EXPECT_EQ(ReadFile(out), old);

    // "far" ends 100 bytes past the file.
    const uint32_t index = 4 + 36 * 3;
    // The index fills 4 + 36 × 3 = 112 bytes and the data 3, so the file is 115 bytes long. "ok"
    // runs from 112 to 114; "far" runs from 114 to 214, and only its first byte is there.
    const auto past = Write(DatFromEntries({{index, Ascii("ok")}, {index + 2, Ascii("far")}, {index + 102, {}}}, {1, 2, 3}),
                            "past.dat");
    r = RunProcess({Cli, "replace", past, "-o", out.string()});
    EXPECT_EQ(r.ExitCode, 1);
    // The archive itself loads, as its index is complete. The failure comes when the member's
    // bytes are needed, and its name leads the message.
    EXPECT_NE(r.Err.find("far: stream read error"), std::string::npos) << r.Err;
    EXPECT_EQ(ReadFile(out), old);
    EXPECT_EQ(FilesUnder(Dir.Path()), (std::vector<std::string>{"out.dat", "past.dat", "truncated.dat"}));

    // Once that member is removed or given new bytes, nothing is read past the end.
    r = RunProcess({Cli, "replace", past, "-o", out.string(), "--remove", "far"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(ReadFile(out), DatFromMembers({{Ascii("ok"), {1, 2}}}));
    // truncated.dat serves here as plain content. A replacement's bytes are not examined, so a
    // broken archive is as good as any other file.
    r = RunProcess({Cli, "replace", past, "-o", out.string(), "--set", "far=" + truncated});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(ReadFile(out), DatFromMembers({{Ascii("ok"), {1, 2}}, {Ascii("far"), ReadFile(truncated)}}));
}

TEST_F(CliPack, BadUsageIsExitStatus2)
{
    const auto folder = Folder({{"a", {1}}});
    const auto archive = Archive(DatFromMembers(Base));
    const auto out = (Dir / "out.dat").string();
    // The folder and the archive are real, so the usage is the only thing wrong: an output or
    // folder not given, an unknown encoding, a --set without its equals sign, and a --set without
    // a value. Exit status 2 sets these apart from the refusals above, which give 1.
    const std::vector<std::vector<std::string>> cases = {
        {Cli, "pack", folder},
        {Cli, "pack", "-o", out},
        {Cli, "pack", folder, "-o", out, "--encoding", "latin-1"},
        {Cli, "replace", archive},
        {Cli, "replace", archive, "-o", out, "--set", "no-equals-sign"},
        {Cli, "replace", archive, "-o", out, "--set"},
    };
    for (const auto& args : cases) {
        const auto r = RunProcess(args);
        EXPECT_EQ(r.ExitCode, 2) << args.back() << ": " << r.Err;
    }
    // One check after the loop is enough, because no case may create the file.
    EXPECT_FALSE(fs::exists(out));
}

} // namespace
