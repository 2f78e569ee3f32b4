// kelvandor-cli --encoding on list, extract and the member commands, end to
// end.

#include "CliTest.h"
#include "TestSupport.h"
#include "Writers.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kelvandor::writers;
using kelvandor::testing::FilesUnder;
using kelvandor::testing::RunProcess;

namespace {

using kelvandor::testing::Cli;

// 똠 (8C 63) and 햏 (C1 64) are CP949's alone; 가 (B0 A1) both have.
Bytes Cp949Archive()
{
    // The data sizes 1, 2 and 1 give the offsets expected below: the first member's data starts at
    // 148, the next at 148 + 1 = 149 and the last at 149 + 2 = 151.
    return DatFromMembers({{Encode(u"똠.ypf", "windows-949"), {1}},
                           {Encode(u"가\\햏.tbl", "windows-949"), {2, 2}},
                           {Ascii("plain"), {3}}});
}

using CliEncoding = kelvandor::testing::CliTest;

// One run of list on Cp949Archive: the options to add, and the exact text expected on each stream.
struct ListCase {
    const char* desc;
    std::vector<std::string> options;
    std::string out;
    std::string err; // empty: nothing on stderr
};
// GoogleTest finds this by argument type and uses it to show the parameter; without it a failing
// case would be printed as raw bytes.
void PrintTo(const ListCase& c, std::ostream* os) { *os << c.desc; }

// Joins the fixture, which gives the temporary folder and Archive, with the parameter interface
// that TEST_P needs.
class CliEncodingList : public CliEncoding, public ::testing::WithParamInterface<ListCase> {};

TEST_P(CliEncodingList, KeepsTheLineFormatAndCountsUncleanNamesOnStderr)
{
    const ListCase& c = GetParam();
    std::vector<std::string> argv{Cli, "list", Archive(Cp949Archive())};
    // The options follow the archive's path, so this also covers options given after the file.
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    const auto r = RunProcess(argv);
    // Names that do not decode are no failure: the listing is complete and the status stays 0,
    // with only a note on stderr.
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Out, c.out);
    EXPECT_EQ(r.Err, c.err);
}

// Under EUC-KR the byte 8C starts no character. It becomes U+008C, whose UTF-8 bytes C2 8C are
// shown in octal as \302\214, and the 63 after it stays the letter c. Likewise C1 64 becomes
// U+001A, shown as \032, and d. Inside the quotes the name's own backslash is doubled. Under CP949
// the names hold no control characters, so they are printed bare with a single backslash.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliEncodingList,
    ::testing::Values(
        ListCase{"EUC-KR by default",
                 {},
                 // U+008C and U+001A are controls: those names are quoted.
                 "$'\\302\\214c.ypf'\t148\t1\n$'\xEA\xB0\x80\\\\\\032d.tbl'\t149\t2\nplain\t151\t1\n",
                 "2 of 3 names did not decode cleanly as euc-kr; another --encoding may suit them (--json shows their "
                 "bytes)\n"},
        ListCase{"EUC-KR named",
                 {"--encoding", "euc-kr"},
                 // U+008C and U+001A are controls: those names are quoted.
                 "$'\\302\\214c.ypf'\t148\t1\n$'\xEA\xB0\x80\\\\\\032d.tbl'\t149\t2\nplain\t151\t1\n",
                 "2 of 3 names did not decode cleanly as euc-kr; another --encoding may suit them (--json shows their "
                 "bytes)\n"},
        ListCase{"CP949", {"--encoding", "cp949"}, "똠.ypf\t148\t1\n가\\햏.tbl\t149\t2\nplain\t151\t1\n", ""},
        ListCase{"CP949 in capitals", {"--encoding=CP949"}, "똠.ypf\t148\t1\n가\\햏.tbl\t149\t2\nplain\t151\t1\n", ""}));

TEST_F(CliEncoding, ListJsonMarksUncleanNamesWithTheirBytes)
{
    const auto archive = Archive(Cp949Archive());
    auto r = RunProcess({Cli, "list", archive, "--json"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    auto json = nlohmann::json::parse(r.Out);
    ASSERT_EQ(json.size(), 3u);
    // The name is written as two literals because a hex escape takes every hex digit that follows:
    // "\x8Cc" would be read as one number. The raw field is the stored name in hex, 8c 63 and then
    // ".ypf".
    EXPECT_EQ(json[0], (nlohmann::json{{"index", 0}, {"name", "\xC2\x8C" "c.ypf"}, {"offset", 148}, {"size", 1},
                                       {"clean", false}, {"raw", "8c632e797066"}}));
    EXPECT_EQ(json[1]["clean"], false);
    // Both characters and the backslash (5c) between them are there, so the whole name is given
    // and not just the bytes that failed.
    EXPECT_EQ(json[1]["raw"], "b0a15cc1642e74626c");
    // A clean row keeps exactly the fields it always had.
    EXPECT_EQ(json[2], (nlohmann::json{{"index", 2}, {"name", "plain"}, {"offset", 151}, {"size", 1}}));
    // The count still goes to stderr with --json, which keeps stdout a document that parses.
    EXPECT_NE(r.Err.find("2 of 3 names"), std::string::npos);

    r = RunProcess({Cli, "list", archive, "--json", "--encoding", "cp949"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    json = nlohmann::json::parse(r.Out);
    EXPECT_EQ(json[0], (nlohmann::json{{"index", 0}, {"name", "똠.ypf"}, {"offset", 148}, {"size", 1}}));
    EXPECT_EQ(json[1]["name"], "가\\햏.tbl");
    // The fields are left out for a clean name instead of being set to true or empty, so a reader
    // has to test whether they are there.
    EXPECT_FALSE(json[1].contains("clean"));
    EXPECT_FALSE(json[1].contains("raw"));
    EXPECT_EQ(r.Err, "");
}

TEST_F(CliEncoding, ListJsonReadsRawNamesBeyondTheFirstBlock)
{
    // Unclean names in two blocks of the raw-name reader, clean ones between.
    std::vector<DatMember> members;
    // Member 1 is named FF 31, since '0' + 1 is 31 in hex, and member 4097 is named FF 37, since
    // 4097 % 10 is 7. The different second bytes tell the two apart, so a reader that returned the
    // first block's name for the second would be caught.
    for (int i = 0; i < 4100; ++i)
        members.push_back({i == 1 || i == 4097 ? Bytes{0xFF, static_cast<uint8_t>('0' + i % 10)} : Ascii("m"), {}});
    const auto r = RunProcess({Cli, "list", Archive(DatFromMembers(members)), "--json"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    const auto json = nlohmann::json::parse(r.Out);
    ASSERT_EQ(json.size(), 4100u);
    EXPECT_EQ(json[1]["raw"], "ff31");
    EXPECT_EQ(json[4097]["raw"], "ff37");
    // The member just before the second unclean one: a raw name given to the wrong row by one
    // would show up here.
    EXPECT_FALSE(json[4096].contains("raw"));
    EXPECT_NE(r.Err.find("2 of 4100 names"), std::string::npos);
}

TEST_F(CliEncoding, ExtractWritesAndMatchesNamesInTheChosenEncoding)
{
    const auto archive = Archive(Cp949Archive());
    const auto out = Dir / "out";
    auto r = RunProcess({Cli, "extract", archive, "-o", out.string(), "--encoding", "cp949"});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    // The backslash in a member's name parts folders, so the second member lands in a folder of
    // its own. The list is in byte order of the UTF-8 names.
    EXPECT_EQ(FilesUnder(out), (std::vector<std::string>{"plain", "가/햏.tbl", "똠.ypf"}));
    EXPECT_EQ(ReadFile(out / "가" / "햏.tbl"), (Bytes{2, 2}));

    const auto named = Dir / "named";
    // The name on the command line is UTF-8 while the archive stores CP949, so the match has to be
    // made on the decoded name.
    r = RunProcess({Cli, "extract", archive, "-o", named.string(), "--encoding", "cp949", "똠.ypf"});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(FilesUnder(named), (std::vector<std::string>{"똠.ypf"}));

    // Under EUC-KR the name is another one.
    r = RunProcess({Cli, "extract", archive, "-o", named.string(), "똠.ypf"});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_NE(r.Err.find("no member named"), std::string::npos);
}

TEST_F(CliEncoding, MemberCommandsMatchTheDecodedName)
{
    // A table with one row; its three 16-bit values are the ones that come out as 10,20,30 below.
    const Bytes table = ByteWriter().U16(1).I32(1).U16(10).U16(20).U16(30).Take();
    const auto archive = Archive(DatFromMembers({{Encode(u"日本.tbl", "Shift_JIS"), table}}));
    auto r = RunProcess({Cli, "portals", archive, "--member", "日本.tbl", "--encoding", "shift-jis"});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    // The table is printed with CR LF line ends, unlike the tab-separated listing, which ends its
    // lines with LF.
    EXPECT_EQ(r.Out, "10,20,30\r\n");

    // Read as EUC-KR the stored Shift_JIS bytes give another name. The message repeats the name as
    // it was asked for, not as it was decoded.
    r = RunProcess({Cli, "portals", archive, "--member", "日本.tbl"});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_NE(r.Err.find("no member named \"日本.tbl\""), std::string::npos);
}

struct UsageCase {
    const char* desc;
    std::vector<std::string> args;
};
// Shows a failing case by its description, as for ListCase.
void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.desc; }

class CliEncodingUsage : public CliEncoding, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(CliEncodingUsage, AnUnknownNameIsAUsageErrorListingTheValidOnes)
{
    std::vector<std::string> argv{Cli};
    // Whole arguments are compared, so only one that is exactly ARCHIVE or OUT is replaced.
    for (const std::string& a : GetParam().args)
        argv.push_back(a == "ARCHIVE" ? Archive(Cp949Archive()) : a == "OUT" ? (Dir / "out").string() : a);
    const auto r = RunProcess(argv);
    EXPECT_EQ(r.ExitCode, 2);
    // Nothing may reach stdout, so a script never takes part of a listing for a result.
    EXPECT_EQ(r.Out, "");
    EXPECT_NE(r.Err.find("unknown encoding \"latin1\": use one of euc-kr, cp949, shift-jis, gbk, utf-8"),
              std::string::npos)
        << r.Err;
    // The option must be refused before output is made. This has force for the commands given OUT;
    // for the others the path is never named.
    EXPECT_FALSE(std::filesystem::exists(Dir / "out"));
}

// Both spellings of the option are used, before and after the archive. The members asked for are
// no usable table or sprite, as "plain" is one byte long and so is member 0. Getting the encoding
// message therefore shows that the option is checked before a member is read.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliEncodingUsage,
    ::testing::Values(UsageCase{"list", {"list", "ARCHIVE", "--encoding", "latin1"}},
                      UsageCase{"list --json", {"list", "--json", "--encoding=latin1", "ARCHIVE"}},
                      UsageCase{"extract", {"extract", "ARCHIVE", "-o", "OUT", "--encoding", "latin1"}},
                      UsageCase{"portals", {"portals", "ARCHIVE", "--member", "plain", "--encoding", "latin1"}},
                      UsageCase{"info", {"info", "ARCHIVE", "--index", "0", "--encoding", "latin1"}},
                      UsageCase{"render", {"render", "ARCHIVE", "--index", "0", "--def", "0", "--image", "0", "-o",
                                           "OUT", "--encoding", "latin1"}}));

} // namespace
