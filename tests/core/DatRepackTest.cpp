// Planning a pack: the order file as list writes it, and the names a pack
// refuses because extraction would.

#include "archive/DatRepack.h"
#include "archive/Encodings.h"
#include "archive/FileWriter.h"
#include "archive/Strings.h"

#include "TestSupport.h"
#include "ThrownMessage.h"
#include "Writers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

using namespace kelvandor;
using namespace kelvandor::writers;
using kelvandor::testing::TempDir;
using kelvandor::testing::ThrownMessage;

namespace {

namespace fs = std::filesystem;

// Checks the step before an archive is written: which names an order file gives, which names are
// refused, and which members a pack or replacement plan ends up with. The tests build small
// folders and archives in a temporary directory, make a plan from them and compare its refusals,
// counts and summary line. A refusal empties the plan: its member list must then be empty, so
// nothing half accepted can reach the writer. The last test carries its plans on through WriteDat
// and compares the resulting files byte for byte.
struct OrderCase {
    const char* desc;
    std::string text;
    std::vector<std::u16string> names; // when it reads
    const char* refusal;               // part of the message when it does not, else nullptr
};
// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the same
// namespace as OrderCase. Without it a failing case would be printed as raw bytes, or not by its
// description.
void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.desc; }

class OrderFile : public ::testing::TestWithParam<OrderCase> {};

TEST_P(OrderFile, GivesTheNamesListWroteOrRefusesTheLine)
{
    const OrderCase& c = GetParam();
    TempDir dir;
    WriteFile(dir / "order.txt", Ascii(c.text));
    std::vector<std::u16string> names;
    // The names are assigned inside the lambda, so after a throw they keep their empty start value
    // and only the message is left to check. A reading that succeeds leaves the optional empty.
    const std::optional<std::string> refusal = ThrownMessage([&] { names = ReadOrderFile(dir / "order.txt"); });
    if (c.refusal == nullptr) {
        EXPECT_EQ(refusal, std::nullopt);
        EXPECT_EQ(names, c.names);
    } else {
        // This has to be an ASSERT, since the next line dereferences the optional.
        ASSERT_TRUE(refusal.has_value());
        EXPECT_NE(refusal->find(c.refusal), std::string::npos) << *refusal;
    }
}

// Each copy gets its own line feed, so the result is count * (line length + 1) bytes; the buffer
// test relies on that sum.
std::string Lines(size_t count, const std::string& line)
{
    std::string text;
    for (size_t i = 0; i < count; ++i)
        text += line + "\n";
    return text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OrderFile,
    ::testing::Values(
        OrderCase{"list's columns cut at the TAB, CR LF, empty lines skipped", "a\t0\t1\r\n\r\n\nb\n", {u"a", u"b"}, nullptr},
        OrderCase{"a byte order mark at the start only", "\xEF\xBB\xBF" "a\n\xEF\xBB\xBF" "b", {u"a", u"\uFEFFb"}, nullptr},
        OrderCase{"slashes are folders as backslashes are", "d/e\\f\n", {u"d\\e\\f"}, nullptr},
        OrderCase{"the quoted form read back", "$'a\\033[2Jb.bin'\t0\t1\n$'x\\ny'\n$'$\\'q'\n", {u"a\x1B[2Jb.bin", u"x\ny", u"$'q"}, nullptr},
        OrderCase{"a line of 4096 bytes", std::string(4096, 'n') + "\n", {std::u16string(4096, u'n')}, nullptr},
        OrderCase{"a line of 4097 bytes", "a\n" + std::string(4097, 'n'), {}, "line 2: longer than 4096 bytes"},
        OrderCase{"a long line with no end", std::string(1 << 20, 'n'), {}, "line 1: longer than 4096 bytes"},
        OrderCase{"quoting never closed", "a\n\n$'abc\n", {}, "line 3: not a name as list writes it"},
        OrderCase{"text after the quoting", "$'a'b\n", {}, "line 1: not a name as list writes it"}));

TEST(OrderFileAcrossTheBuffer, KeepsEveryLineWhole)
{
    // 32767 lines "a" fill 65534 bytes; "bcd" crosses the 64 KiB read.
    TempDir dir;
    // Each "a" line takes 2 bytes, so 32767 of them end at 65534. The "b" and "c" are then the
    // last two bytes of the first 65536 and "d" the first byte after them. Changing the count or
    // the length of the filler line moves the name off that boundary, and the test no longer
    // covers it.
    WriteFile(dir / "order.txt", Ascii(Lines(32767, "a") + "bcd\n"));
    const std::vector<std::u16string> names = ReadOrderFile(dir / "order.txt");
    ASSERT_EQ(names.size(), 32768u);
    EXPECT_EQ(names.back(), u"bcd");
    EXPECT_EQ(names[32766], u"a");
}

TEST(OrderFileKind, OnlyARegularFileIsRead)
{
    // Reading /dev/zero would never reach an end, so the kind of file has to be checked before its
    // contents are read. /dev/null would otherwise pass as an empty order, and "/" is a directory.
    for (const char* path : {"/dev/zero", "/dev/null", "/"})
        EXPECT_EQ(ThrownMessage([&] { (void)ReadOrderFile(path); }), "\"" + std::string(path) + "\" is not a regular file");
    TempDir dir;
    // With value_or a call that throws nothing gives an empty string, in which the search fails,
    // so the test fails cleanly instead of reading an empty optional.
    EXPECT_NE(ThrownMessage([&] { (void)ReadOrderFile(dir / "missing.txt"); }).value_or("").find("No such file"),
              std::string::npos);
}

// One rule both ways: what extraction refuses is never packed, and two
// files that would be one member are named as such.
TEST(PackPlan, RefusesNamesExtractionWouldRefuseAndFilesThatBecomeOneName)
{
    TempDir dir;
    // This needs a file system where a backslash is an ordinary character in a file name. Each
    // name is then one file directly in the folder, and "a\b" can exist beside the file b in the
    // folder a made below.
    for (const char* name : {"..\\..\\evil.txt", "\\abs", "C:x.txt", "ok", "a\\b"})
        WriteFile(dir / name, {1});
    fs::create_directories(dir / "a");
    WriteFile(dir / "a" / "b", {2});
    const RepackPlan plan = PlanPack(ReadFolderToPack(dir.Path(), std::nullopt), {}, *GetEucKrEncoding());
    const std::string outside = ": extract would refuse this name: フォルダーの外を指す名前です";
    std::vector<std::string> refusals = RefusalTexts(plan.Refusals);
    // Sorting makes the comparison independent of the order in which the folder is read. By byte
    // value the character after the opening quote sorts as ".", "C", "\", "a", which is the order
    // of the expected list.
    std::sort(refusals.begin(), refusals.end());
    EXPECT_EQ(refusals, (std::vector<std::string>{
                            "\"..\\..\\evil.txt\"" + outside + " (absolute, a drive or a \"..\" step)",
                            "\"C:x.txt\"" + outside + " (absolute, a drive or a \"..\" step)",
                            "\"\\abs\"" + outside + " (absolute, a drive or a \"..\" step)",
                            "\"a\\b\": the files \"a/b\" and \"a\\b\" become this same member name",
                        }));
    // The file "ok" has nothing wrong with it, yet it is not planned either: one refusal stops the
    // whole pack.
    EXPECT_TRUE(plan.Members.empty());
}

// What a replace plan does, as counted for its summary line, and what it
// refuses: --set only replaces, --add only adds, and a slash in a name
// given matches a backslash in a member's.
struct ReplacePlanCase {
    const char* desc;
    std::vector<std::u16string> sets, adds, removals;
    size_t replaced, added, removed; // when it is planned
    // Compared as whole messages and in order, unlike the fragment an OrderCase looks for.
    std::vector<std::string> refusals;
    std::string summary;
};
void PrintTo(const ReplacePlanCase& c, std::ostream* os) { *os << c.desc; }

class ReplacePlan : public ::testing::TestWithParam<ReplacePlanCase> {};

TEST_P(ReplacePlan, CountsWhatItDoesOrRefusesNamingTheClosestMembers)
{
    const ReplacePlanCase& c = GetParam();
    TempDir dir;
    // The two members named "twin" are deliberate: a name need not be unique in an archive, and
    // the counts are of members, not of names given.
    WriteFile(dir / "a.dat", DatFromMembers({{Ascii("effect\\fire.ypf"), {1}},
                                             {Ascii("a.ypf"), {2}},
                                             {Ascii("twin"), {3}},
                                             {Ascii("twin"), {4}}}));
    WriteFile(dir / "new.bin", {7, 7});
    TAsDat dat;
    dat.LoadFromFile(dir / "a.dat");
    const auto given = [&](const std::vector<std::u16string>& names) {
        std::vector<MemberReplacement> r;
        for (const std::u16string& name : names)
            r.push_back({name, dir / "new.bin"});
        return r;
    };
    const RepackPlan plan = PlanReplace(dat, given(c.sets), given(c.adds), c.removals);
    EXPECT_EQ(RefusalTexts(plan.Refusals), c.refusals);
    EXPECT_EQ(plan.Replaced, c.replaced);
    EXPECT_EQ(plan.Added, c.added);
    EXPECT_EQ(plan.Removed, c.removed);
    // The 4 is the number of members in the archive built above, so both must change together. One
    // added and one removed gives 4 + 1 - 1 = 4; replacing leaves the count alone.
    if (c.refusals.empty())
        EXPECT_EQ(plan.Members.size(), 4 + c.added - c.removed);
    else
        EXPECT_TRUE(plan.Members.empty());
    EXPECT_EQ(WrittenSummary("/o/out.dat", plan, false), c.summary);
}

// Messages quote the name as it was given, slash included, while a suggested member appears with
// its stored backslash. A suggestion may differ in case and folder: "FIRE.ypf" leads to
// "effect\fire.ypf". When one name is both set and removed under two spellings, the message quotes
// the removal's. Refused cases expect zero in every count, even where part of the request could be
// met.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplacePlan,
    ::testing::Values(
        ReplacePlanCase{"a slash matches the backslash", {u"effect/fire.ypf"}, {}, {}, 1, 0, 0, {},
                        "wrote /o/out.dat: 4 members, 1 replaced, 0 added, 0 removed"},
        ReplacePlanCase{"twins share their name's fate", {u"twin"}, {}, {}, 2, 0, 0, {},
                        "wrote /o/out.dat: 4 members, 2 replaced, 0 added, 0 removed"},
        ReplacePlanCase{"add, remove by a slashed name", {}, {u"new\\b.ypf"}, {u"effect/fire.ypf"}, 0, 1, 1, {},
                        "wrote /o/out.dat: 4 members, 0 replaced, 1 added, 1 removed"},
        ReplacePlanCase{"--set of a mistyped name names the closest member",
                        {u"FIRE.ypf"}, {}, {}, 0, 0, 0,
                        {"no member named \"FIRE.ypf\"; did you mean \"effect\\fire.ypf\"?"},
                        "wrote /o/out.dat: 0 members, 0 replaced, 0 added, 0 removed"},
        ReplacePlanCase{"--set of a name with nothing close points to --add",
                        {u"other"}, {}, {}, 0, 0, 0,
                        {"no member named \"other\""},
                        "wrote /o/out.dat: 0 members, 0 replaced, 0 added, 0 removed"},
        ReplacePlanCase{"--add of a name the archive has, slashed",
                        {}, {u"effect/fire.ypf"}, {}, 0, 0, 0,
                        {"\"effect/fire.ypf\": the archive has a member of this name already"},
                        "wrote /o/out.dat: 0 members, 0 replaced, 0 added, 0 removed"},
        ReplacePlanCase{"--add of a name equal once folded",
                        {}, {u"A.YPF"}, {}, 0, 0, 0,
                        {"\"A.YPF\": the same name as \"a.ypf\" when letters A to Z are folded"},
                        "wrote /o/out.dat: 0 members, 0 replaced, 0 added, 0 removed"},
        ReplacePlanCase{"--remove of a missing name names the closest",
                        {}, {}, {u"x/a.ypf"}, 0, 0, 0,
                        {"\"x/a.ypf\": no member of that name to remove; did you mean \"a.ypf\"?"},
                        "wrote /o/out.dat: 0 members, 0 replaced, 0 added, 0 removed"},
        ReplacePlanCase{"one name by both spellings",
                        {u"effect\\fire.ypf"}, {}, {u"effect/fire.ypf"}, 0, 0, 0,
                        {"\"effect/fire.ypf\": named more than once to replace, add or remove"},
                        "wrote /o/out.dat: 0 members, 0 replaced, 0 added, 0 removed"}));

// The refusals a front end has more to say about (how its user gets past
// them) carry their kind and the name they are about; the others are text
// alone.
TEST(ReplacePlan, RefusalsAFrontEndSaysMoreAboutCarryTheirKindAndName)
{
    TempDir dir;
    WriteFile(dir / "a.dat", DatFromMembers({{Ascii("effect\\fire.ypf"), {1}}, {Ascii("a.ypf"), {2}}}));
    WriteFile(dir / "new.bin", {7});
    TAsDat dat;
    dat.LoadFromFile(dir / "a.dat");
    struct Case {
        const char* desc;
        std::vector<MemberReplacement> sets, adds;
        std::vector<std::u16string> removals;
        TRefusalKind kind;
        std::string subject;
    };
    const fs::path file = dir / "new.bin";
    // The kind depends on more than the operation: a replacement with no match is NoSuchMember
    // only when there is no close member to suggest, otherwise it is Other. Other goes with an
    // empty subject, while the remaining kinds carry the name already in quotes.
    const Case cases[] = {
        {"a replacement nothing comes close to", {{u"other", file}}, {}, {}, TRefusalKind::NoSuchMember, "\"other\""},
        {"a replacement close to a member", {{u"A.YPF", file}}, {}, {}, TRefusalKind::Other, ""},
        {"an addition a member has", {}, {{u"effect/fire.ypf", file}}, {}, TRefusalKind::AlreadyAMember, "\"effect/fire.ypf\""},
        {"a name given twice", {{u"a.ypf", file}}, {}, {u"a.ypf"}, TRefusalKind::NamedTwice, "\"a.ypf\""},
        {"a removal no member has", {}, {}, {u"b.ypf"}, TRefusalKind::Other, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.desc);
        const RepackPlan plan = PlanReplace(dat, c.sets, c.adds, c.removals);
        // Stops the test before the index below could reach into an empty list.
        ASSERT_EQ(plan.Refusals.size(), 1u);
        EXPECT_EQ(plan.Refusals[0].Kind, c.kind);
        EXPECT_EQ(plan.Refusals[0].Subject, c.subject);
    }
}

// The archive being written, found among the files to pack, is refused by
// its kind, for a front end to say how it named that archive.
TEST(PackPlan, TheOutputAmongTheFilesIsRefusedByItsKind)
{
    TempDir dir;
    WriteFile(dir / "a", {1});
    WriteFile(dir / "out.dat", {2});
    // The output is passed by its file identity, and the refusal already comes from reading the
    // folder, before any plan is made. The other file is still listed.
    const FolderToPack folder = ReadFolderToPack(dir.Path(), os::IdentityOf(dir / "out.dat"));
    ASSERT_EQ(folder.Refusals.size(), 1u);
    EXPECT_EQ(folder.Refusals[0].Kind, TRefusalKind::OutputInFolder);
    EXPECT_EQ(folder.Refusals[0].Subject, "\"out.dat\"");
    EXPECT_EQ(folder.Refusals[0].Text, "\"out.dat\": the archive being written is inside the folder");
    ASSERT_EQ(folder.Files.size(), 1u);
    EXPECT_EQ(folder.Files[0].Name, u"a");
}

TEST(PackPlan, CountsEveryMemberAsAddedAndItsSummarySaysTheCount)
{
    TempDir dir;
    WriteFile(dir / "a", {1});
    const RepackPlan one = PlanPack(ReadFolderToPack(dir.Path(), std::nullopt), {}, *GetEucKrEncoding());
    EXPECT_EQ(one.Added, 1u);
    EXPECT_EQ(WrittenSummary("/o/out.dat", one, true), "wrote /o/out.dat: 1 member");
    WriteFile(dir / "b", {2});
    // The folder is read again because the first plan was made before "b" existed.
    const RepackPlan two = PlanPack(ReadFolderToPack(dir.Path(), std::nullopt), {}, *GetEucKrEncoding());
    EXPECT_EQ(WrittenSummary("/o/out.dat", two, true), "wrote /o/out.dat: 2 members");
}

// New bytes held in memory for some members; the others copied from the
// archive as they are, in its order and under their stored names.
TEST(NewMemberBytesPlan, GivesTheChosenMembersTheirBytesAndCopiesTheRest)
{
    TempDir dir;
    // The empty member "c" shows that a member of zero bytes can be given contents, and that it
    // survives a plain copy.
    const std::vector<DatMember> members = {{Ascii("a"), {1, 2}}, {Ascii("b"), {3}}, {Ascii("c"), {}}};
    WriteFile(dir / "a.dat", DatFromMembers(members));
    TAsDat dat;
    dat.LoadFromFile(dir / "a.dat");
    // The numbers are member indexes, not names: 1 is "b", growing from one byte to three, and 2
    // is "c", going from empty to one byte. "a" has no entry and is copied.
    const RepackPlan plan = PlanNewMemberBytes(dat, {{1, {9, 9, 9}}, {2, {8}}});
    ASSERT_TRUE(plan.Refusals.empty());
    EXPECT_EQ(plan.Replaced, 2u);
    WriteDat(TFileSink(dir / "out.dat"), plan.Members);
    // Comparing whole files also covers the order, the stored names and everything else the
    // archive format records, which must fit the new sizes.
    EXPECT_EQ(ReadFile(dir / "out.dat"), DatFromMembers({members[0], {Ascii("b"), {9, 9, 9}}, {Ascii("c"), {8}}}));
    // With no new bytes the plan still lists every member, so writing it must reproduce the
    // original archive exactly.
    const RepackPlan none = PlanNewMemberBytes(dat, {});
    EXPECT_EQ(none.Replaced, 0u);
    WriteDat(TFileSink(dir / "same.dat"), none.Members);
    EXPECT_EQ(ReadFile(dir / "same.dat"), DatFromMembers(members));
}

} // namespace
