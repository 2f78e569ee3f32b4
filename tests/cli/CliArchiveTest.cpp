// kelvandor-cli list and extract, end to end.

#include "archive/Strings.h"
#include "archive/asdat.h"

#include "CliTest.h"
#include "SpriteWriter.h"
#include "TestSupport.h"
#include "Writers.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kelvandor::writers;
using kelvandor::testing::FilesUnder;
using kelvandor::testing::RunProcess;

namespace {

using kelvandor::testing::Cli;

using CliArchive = kelvandor::testing::CliTest;

// Sizes are not stored in the archive: each is the next entry's offset minus its own, so the last
// entry here serves only as an end mark and gets no row. Offsets above 0x7FFFFFFF must not print
// as negative numbers.
TEST_F(CliArchive, ListPrintsNameOffsetAndSizeAsUnsignedDecimals)
{
    // The first size is 0x80000010 - 0x80000000 = 16. The second runs backwards, 0x80000000 -
    // 0x80000010, which wraps modulo 2^32 to 4294967280. The command still lists both and exits
    // with 0, since listing does not read the members' data.
    const auto archive = Archive(DatFromEntries({{0x80000000u, {0xB0, 0xA1, '.', 'y', 'p', 'f'}}, {0x80000010u, Ascii("b")}, {0x80000000u, {}}}));
    const auto r = RunProcess({Cli, "list", archive});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Out, "\xEA\xB0\x80.ypf\t2147483648\t16\nb\t2147483664\t4294967280\n");
}

TEST_F(CliArchive, ListJsonIsUtf8WithIndexNameOffsetAndSize)
{
    // Two members need three entries of 36 bytes (offset and 32-byte name) after the 4-byte count,
    // the third being the end mark. Data therefore starts at 4 + 3 * 36 = 112, and the second
    // member at 112 + 16 = 128.
    const auto archive = Archive(DatFromMembers({{Ascii("a.ypf"), Bytes(16)}, {Encode(u"\uAC00\\\"q\".tbl"), Bytes(12)}}));
    const auto r = RunProcess({Cli, "list", archive, "--json"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    const auto json = nlohmann::json::parse(r.Out);
    ASSERT_EQ(json.size(), 2u);
    EXPECT_EQ(json[0], (nlohmann::json{{"index", 0}, {"name", "a.ypf"}, {"offset", 112}, {"size", 16}}));
    EXPECT_EQ(json[1]["name"], "\xEA\xB0\x80\\\"q\".tbl");
    EXPECT_EQ(json[1]["offset"], 128);

    // A count of zero is a valid archive, and its list is an empty JSON array rather than no
    // output, so a script can parse it as usual.
    const auto empty = Archive(ByteWriter().I32(0).Take());
    EXPECT_EQ(nlohmann::json::parse(RunProcess({Cli, "list", empty, "--json"}).Out), nlohmann::json::array());
}

// list --json writes its rows itself; they must be the bytes nlohmann::json
// writes for the same rows, escapes and all.
TEST_F(CliArchive, ListJsonIsByteForByteWhatTheJsonLibraryWrites)
{
    std::vector<DatMember> members;
    Bytes controls;
    for (uint8_t b = 1; b < 0x20; ++b)
        controls.push_back(b);
    members.push_back({controls, {1}});
    members.push_back({Ascii("q\"uo\\te\x7F/"), {2, 3}});
    members.push_back({Encode(u"\uAC00\uB098.ypf"), {}});
    members.push_back({{0xB0, 0xA1, 0x80, 0x9F, 'x'}, {4}}); // does not decode cleanly
    // An empty name in the middle of the list is still a member with a row of its own.
    members.push_back({{}, {}});
    const auto archive = Archive(DatFromMembers(members));
    kelvandor::TAsDat dat;
    dat.LoadFromFile(archive);
    // The layout around the rows is built by hand: "[" first, a line break before the first row, a
    // comma and a line break before each later one, and "\n]\n" at the end. Only the rows
    // themselves come from the library.
    std::string expected = "[";
    for (int32_t i = 0; i < dat.Count(); ++i) {
        nlohmann::json row = {{"index", i}, {"name", kelvandor::ToUtf8(dat[i].FileName)}, {"offset", dat[i].Offset},
                              {"size", dat[i].Size}};
        // A name that does not decode cleanly loses information in "name", so its row also carries
        // the stored bytes as lower-case hex, high digit first: member 3 gives "b0a1809f78". Clean
        // rows have neither key.
        if (!dat.NameIsClean(i)) {
            std::string hex;
            for (uint8_t b : dat.RawNameOf(i)) {
                hex += "0123456789abcdef"[b >> 4];
                hex += "0123456789abcdef"[b & 15];
            }
            row["clean"] = false;
            row["raw"] = hex;
        }
        // The library keeps an object's keys in alphabetical order, so the command has to write
        // clean, index, name, offset, raw, size in that order whatever order they are set in here.
        // The replace handler keeps dump from throwing on invalid UTF-8.
        expected += (i == 0 ? "\n" : ",\n") + row.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    expected += "\n]\n";
    // Guards the test itself: if member 3 decoded cleanly, the rows with "clean" and "raw" would
    // no longer be compared at all.
    ASSERT_FALSE(dat.NameIsClean(3));
    const auto r = RunProcess({Cli, "list", archive, "--json"});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Out, expected);
}

// A crafted name must not act on the terminal or fake a row: names with
// controls are quoted as the shell quotes them, every other name is as it is.
TEST_F(CliArchive, ListQuotesNamesWithControlsAndMessagesQuoteThemTheSameWay)
{
    // The name $'x holds no control but is quoted too, because printed as it is it would look like
    // the start of a quoted name. A backslash alone is no reason to quote, so chr\plain.ypf stays
    // plain. The first and last names are equal, for the extract below.
    const auto archive = Archive(DatFromMembers({{Ascii("a\x1B[2Jb.bin"), {1}},
                                                 {Ascii("chr\\plain.ypf"), {2, 3}},
                                                 {Ascii("fake\nrow"), {}},
                                                 {Ascii("$'x"), {4}},
                                                 {Ascii("a\x1B[2Jb.bin"), {5}}}));
    auto r = RunProcess({Cli, "list", archive});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    // Five members and the end mark put the data at 4 + 6 * 36 = 220. The empty member shares
    // offset 223 with the one after it.
    EXPECT_EQ(r.Out, "$'a\\033[2Jb.bin'\t220\t1\n"
                     "chr\\plain.ypf\t221\t2\n"
                     "$'fake\\nrow'\t223\t0\n"
                     "$'$\\'x'\t223\t1\n"
                     "$'a\\033[2Jb.bin'\t224\t1\n");
    EXPECT_EQ(r.Out.find('\x1B'), std::string::npos);

    // JSON has its own escapes and stays as it was.
    r = RunProcess({Cli, "list", archive, "--json"});
    EXPECT_NE(r.Out.find("\"name\":\"a\\u001b[2Jb.bin\""), std::string::npos) << r.Out;

    const auto out = Dir / "out";
    // The first name matches members 0 and 4, so the later one's byte, 5, ends up in the file. The
    // second name matches nothing, which makes the exit status 1 without keeping the first from
    // being written.
    r = RunProcess({Cli, "extract", archive, "-o", out.string(), "a\x1B[2Jb.bin", "gone\x1B]0;title\x07"});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_NE(r.Err.find("member 4 $'a\\033[2Jb.bin' replaces an earlier member"), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find("no member named $'gone\\033]0;title\\a'"), std::string::npos) << r.Err;
    EXPECT_EQ(r.Err.find('\x1B'), std::string::npos) << r.Err;
    EXPECT_EQ(ReadFile(out / "a\x1B[2Jb.bin"), Bytes{5});
}

// Both '\\' and '/' in a member name separate folders, and the folders are made as needed. A
// member of no bytes still becomes a file.
TEST_F(CliArchive, ExtractWritesEveryMemberUnchangedWithSubfolders)
{
    const Bytes a{1, 2, 3}, b{4, 5}, c{};
    const auto archive = Archive(DatFromMembers({{Ascii("a.ypf"), a}, {Ascii("chr\\body.ypf"), b}, {Encode(u"\uAC00/empty"), c}}));
    const auto out = Dir / "out";
    const auto r = RunProcess({Cli, "extract", archive, "-o", out.string()});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(FilesUnder(out), (std::vector<std::string>{"a.ypf", "chr/body.ypf", "\xEA\xB0\x80/empty"}));
    EXPECT_EQ(ReadFile(out / "a.ypf"), a);
    EXPECT_EQ(ReadFile(out / "chr" / "body.ypf"), b);
}

// The names are given as "c", "a" but the files are compared in sorted order, so the order of
// extraction is not tested here.
TEST_F(CliArchive, ExtractNamedMembersOnly)
{
    const auto archive = Archive(DatFromMembers({{Ascii("a"), {1}}, {Ascii("b"), {2}}, {Ascii("c"), {3}}}));
    const auto out = Dir / "out";
    auto r = RunProcess({Cli, "extract", archive, "-o", out.string(), "c", "a"});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(FilesUnder(out), (std::vector<std::string>{"a", "c"}));

    r = RunProcess({Cli, "extract", archive, "-o", out.string(), "nope"});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_NE(r.Err.find("nope"), std::string::npos);
}

// A refused name costs only its own member: the others are still extracted, and the exit status of
// 1 tells that something was left out.
TEST_F(CliArchive, HostileNamesNeverLeaveTheFolder)
{
    const auto archive = Archive(DatFromMembers({{Ascii("..\\..\\x"), {1}},
                                                  {Ascii("/etc/x"), {2}},
                                                  {Ascii("C:x"), {3}},
                                                  {Ascii("a/../../x"), {4}},
                                                  {Ascii("\\\\server\\x"), {5}},
                                                  {Ascii(""), {6}},
                                                  {Ascii("good"), {7}}}));
    // Two levels deep so that a stray file would show in the listings below: from here ..\..\x
    // would land in Dir itself, and a/../../x in Dir / "deep".
    const auto out = Dir / "deep" / "out";
    const auto r = RunProcess({Cli, "extract", archive, "-o", out.string()});
    EXPECT_EQ(r.ExitCode, 1);
    // Only the good member is written, and nothing appears beside the folder.
    EXPECT_EQ(FilesUnder(Dir / "deep"), (std::vector<std::string>{"out/good"}));
    EXPECT_EQ(FilesUnder(Dir.Path()), (std::vector<std::string>{"data.dat", "deep/out/good"}));
    for (const char* shown : {"..\\..\\x", "/etc/x", "C:x", "a/../../x", "\\\\server\\x"})
        EXPECT_NE(r.Err.find(shown), std::string::npos) << shown;
    // An empty name has nothing to quote in the message, so the reason is looked for instead.
    EXPECT_NE(r.Err.find("the name is empty"), std::string::npos);
}

TEST_F(CliArchive, OddNamesStayInsideAndTwinsAreReported)
{
    // A name of 32 bytes fills its field and leaves no room for a closing zero, so reading must
    // stop at the field's end.
    const Bytes full32(32, 'n');
    const auto archive = Archive(DatFromMembers({{full32, {1}},
                                                  {{0xFF, 0xB0, '.', 'y', 'p', 'f'}, {2}},
                                                  {Ascii("twin"), {3}},
                                                  {Ascii("twin"), {4}}}));
    const auto out = Dir / "out";
    const auto r = RunProcess({Cli, "extract", archive, "-o", out.string()});
    // Twins are only a warning: the later member wins and the exit status stays 0, unlike for a
    // refused name.
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    // Malformed bytes decode to ICU's substitution character, a legal name.
    EXPECT_EQ(FilesUnder(out), (std::vector<std::string>{"\x1A\x1A.ypf", std::string(32, 'n'), "twin"}));
    EXPECT_EQ(ReadFile(out / "twin"), Bytes{4});
    EXPECT_NE(r.Err.find("replaces an earlier member"), std::string::npos);
    // The three extracted files and the archive, so nothing was written elsewhere in the test's
    // folder.
    EXPECT_EQ(FilesUnder(Dir.Path()).size(), 4u);
}

TEST_F(CliArchive, SymbolicLinksInTheFolderAreNotFollowedOutside)
{
    // link\x would write a file through the folder link, link\sub\y would first make a folder
    // through it, and victim.ypf would overwrite the linked file's contents. The last member shows
    // that extraction goes on after these three fail.
    const auto archive = Archive(DatFromMembers({{Ascii("link\\x"), {1}}, {Ascii("link\\sub\\y"), {2}},
                                                  {Ascii("victim.ypf"), {3}}, {Ascii("fine"), {4}}}));
    const auto out = Dir / "out";
    std::filesystem::create_directories(out);
    std::filesystem::create_directories(Dir / "elsewhere");
    std::filesystem::create_directory_symlink(Dir / "elsewhere", out / "link");
    WriteFile(Dir / "victim", {9, 9});
    std::filesystem::create_symlink(Dir / "victim", out / "victim.ypf");
    const auto r = RunProcess({Cli, "extract", archive, "-o", out.string()});
    EXPECT_EQ(r.ExitCode, 1);
    // Nothing written or made through either link, not even a folder.
    EXPECT_TRUE(std::filesystem::is_empty(Dir / "elsewhere"));
    EXPECT_EQ(ReadFile(Dir / "victim"), (Bytes{9, 9}));
    // The link has to survive as a link, neither followed nor replaced by a regular file.
    EXPECT_TRUE(std::filesystem::is_symlink(out / "victim.ypf"));
    EXPECT_EQ(ReadFile(out / "fine"), Bytes{4});
}

TEST_F(CliArchive, AMemberPastTheEndFailsAndTheOthersAreExtracted)
{
    // The entries and three data bytes end the file at 115. "ok" takes 112 to 113, while "broken"
    // claims 1000 - 114 = 886 bytes with only one present. No partial file may remain for it.
    const auto archive = Archive(DatFromEntries({{112, Ascii("ok")}, {114, Ascii("broken")}, {1000, {}}}, {7, 8, 9}));
    const auto out = Dir / "out";
    const auto r = RunProcess({Cli, "extract", archive, "-o", out.string()});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_NE(r.Err.find("broken: stream read error"), std::string::npos) << r.Err;
    EXPECT_EQ(FilesUnder(out), (std::vector<std::string>{"ok"}));
    EXPECT_EQ(ReadFile(out / "ok"), (Bytes{7, 8}));
}

// Every command that takes a member name answers a name no member has
// with the members it most likely meant, and writes nothing.
TEST_F(CliArchive, AWrongMemberNameIsAnsweredWithTheClosestMembersByEveryCommand)
{
    const std::string archive = Archive(DatFromMembers(
        {{Encode(u"effect\\불꽃.ypf"), {1}}, {Encode(u"chr\\불꽃.ypf"), {2}}, {Ascii("Portals.tbl"), {3}}}));
    const std::string out = (Dir / "out").string();
    const std::string flame = kelvandor::ToUtf8(u"불꽃.ypf");
    // Both members whose file-name part equals the given name are offered with their folders; the
    // unrelated Portals.tbl is not.
    const std::string answer =
        kelvandor::ToUtf8(u"no member named \"불꽃.ypf\"; did you mean \"effect\\불꽃.ypf\" or \"chr\\불꽃.ypf\"?\n");
    // The folder given to import does not exist, yet the exact comparison of the error output
    // below expects only the answer about the name, so the member must be looked up before the
    // folder is read. Import is run twice, once writing a sprite and once an archive.
    const std::vector<std::vector<std::string>> commands = {
        {"extract", archive, "-o", out, flame},
        {"info", archive, "--member", flame},
        {"render", archive, "--member", flame, "--def", "0", "--image", "0", "-o", out + ".png"},
        {"portals", archive, "--member", flame},
        {"export", archive, "--member", flame, "-o", out},
        {"import", (Dir / "dir").string(), "--onto", archive, "--member", flame, "-o", out + ".ypf"},
        {"import", (Dir / "dir").string(), "--onto", archive, "--member", flame, "-o", out + ".dat"},
    };
    for (const auto& command : commands) {
        // The last argument is part of the trace because it tells the two import runs apart.
        SCOPED_TRACE(command.front() + " " + command.back());
        std::vector<std::string> argv{Cli};
        argv.insert(argv.end(), command.begin(), command.end());
        const auto r = RunProcess(argv);
        EXPECT_EQ(r.ExitCode, 1);
        EXPECT_EQ(r.Err, answer);
        EXPECT_EQ(FilesUnder(Dir.Path()), std::vector<std::string>{"data.dat"});
    }
}

TEST_F(CliArchive, FailuresAndBadUsageHaveTheirExitStatus)
{
    auto r = RunProcess({Cli, "list", (Dir / "missing.dat").string()});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(r.Err, "cannot open file \"" + (Dir / "missing.dat").string() + "\": No such file or directory\n");

    // Two bytes cannot hold the 4-byte entry count, so the message gives both the need and the
    // byte at which the file ends.
    const std::string cut = Archive({1, 0});
    r = RunProcess({Cli, "list", cut});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(r.Err, "stream read error\n  file: \"" + cut + "\"\n  the entry count needs 4 bytes, but the file ends at byte 2\n");

    EXPECT_EQ(RunProcess({Cli}).ExitCode, 2);
    EXPECT_EQ(RunProcess({Cli, "list"}).ExitCode, 2);
    // x.dat does not exist either, but the missing -o is found before the file is opened: status 2
    // for wrong usage, not 1 for a failed operation.
    EXPECT_EQ(RunProcess({Cli, "extract", "x.dat"}).ExitCode, 2);
    EXPECT_EQ(RunProcess({Cli, "frobnicate"}).ExitCode, 2);
    EXPECT_EQ(RunProcess({Cli, "--help"}).ExitCode, 0);
}

// Message must contain DIR, as the test replaces its first occurrence and std::string::replace
// throws when find returns npos. It is compared as a prefix, so it can stop before the system's
// own error text.
struct RelativePathCase {
    const char* Desc;
    std::vector<std::string> Args; // after the program, run in the test's folder
    std::string Message;           // with DIR standing for that folder in full
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as the
// struct. Without it, a failing case would be shown as raw bytes.
void PrintTo(const RelativePathCase& c, std::ostream* os)
{
    *os << c.Desc;
}

class CliRelativePaths : public CliArchive, public ::testing::WithParamInterface<RelativePathCase> {};

TEST_P(CliRelativePaths, MessagesNameTheFileInFull)
{
    YpfFile sprite;
    // One definition with one default image, so that --def 0 --image 0 exists and the render case
    // can fail only when it creates its output.
    sprite.Definitions = {{.ImageDefs = {{}}}};
    WriteFile(Dir / "s.ypf", YpfBytes(sprite));
    std::vector<std::string> argv{Cli};
    argv.insert(argv.end(), GetParam().Args.begin(), GetParam().Args.end());
    const auto r = RunProcess(argv, Dir.Path());
    EXPECT_EQ(r.ExitCode, 1) << r.Err;
    std::string expected = GetParam().Message;
    // The program's current directory is reported with symbolic links resolved, so the test's
    // folder must be resolved too, or the paths would differ where the temporary folder lies
    // behind a link. Only the folder is resolved, which leaves a case's own "no/.." as written.
    expected.replace(expected.find("DIR"), 3, std::filesystem::canonical(Dir.Path()).string());
    EXPECT_EQ(r.Err.substr(0, expected.size()), expected) << r.Err;
}

// A "." step never changes which file is meant, so it can go. A ".." step after a symbolic link
// leads to the parent of the link's target, so removing "no/.." from the text could name a
// different file.
INSTANTIATE_TEST_SUITE_P(
    Cli, CliRelativePaths,
    ::testing::Values(
        RelativePathCase{"list of a missing archive", {"list", "missing.dat"}, "cannot open file \"DIR/missing.dat\": "},
        RelativePathCase{"a dot step is dropped", {"list", "./missing.dat"}, "cannot open file \"DIR/missing.dat\": "},
        RelativePathCase{"a dot-dot step is kept", {"list", "no/../missing.dat"}, "cannot open file \"DIR/no/../missing.dat\": "},
        RelativePathCase{"extract of a missing archive", {"extract", "missing.dat", "-o", "out"},
                         "cannot open file \"DIR/missing.dat\": "},
        RelativePathCase{"info of a missing sprite", {"info", "gone.ypf"}, "cannot open file \"DIR/gone.ypf\": "},
        RelativePathCase{"render into a missing folder",
                         {"render", "s.ypf", "--def", "0", "--image", "0", "-o", "no/x.png"},
                         "cannot create file \"DIR/no/x.png\": "}));

} // namespace
