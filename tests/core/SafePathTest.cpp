/*
 * Checks both directions between the names stored in an archive and paths on disk, and the texts
 * built around them. MemberRelativePath turns a member name into a relative path or gives a
 * TNameProblem saying why there is none; MemberNameOfPath goes the other way, and its results are
 * fed back through the first. The same TNameProblem values then go to RefusedMemberText, and
 * NameListText sets a list of lines under a heading. The last test covers the zip name derived
 * from an archive's name.
 */
#include "archive/SafePath.h"
#include "archive/ZipName.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace kelvandor;

namespace {

struct NameCase {
    const char* desc;
    std::u16string name;
    const char* expected; // nullptr: refused
    TNameProblem problem;
};
// GoogleTest finds this by argument-dependent lookup, so a failing case prints its description
// instead of the raw bytes of the struct.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.desc; }

class MemberNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(MemberNames, StayInsideTheFolderOrAreRefused)
{
    const NameCase& c = GetParam();
    TNameProblem problem = TNameProblem::None;
    const auto path = MemberRelativePath(c.name, &problem);
    EXPECT_EQ(problem, c.problem);
    if (c.expected == nullptr) {
        EXPECT_FALSE(path.has_value());
    } else {
        ASSERT_TRUE(path.has_value());
        // generic_string puts forward slashes between the steps on every platform, so one expected
        // text serves them all.
        EXPECT_EQ(path->generic_string(), c.expected);
        EXPECT_TRUE(path->is_relative());
    }
}

// Steps are split at both kinds of slash and judged whole: a\\.\b gives a, an empty step, a dot
// and b, which leaves a/b, while a..b is one ordinary step. A parent step is refused even where
// the path would end inside the folder, as a\.. does. A colon in second place after a letter reads
// as a drive, so C:x escapes, while :x is a colon problem.
INSTANTIATE_TEST_SUITE_P(
    Cases, MemberNames,
    ::testing::Values(
        NameCase{"plain", u"a.ypf", "a.ypf", TNameProblem::None},
        NameCase{"backslash is a folder", u"chr\\body.ypf", "chr/body.ypf", TNameProblem::None},
        NameCase{"slash is a folder", u"chr/body.ypf", "chr/body.ypf", TNameProblem::None},
        NameCase{"empty steps and dots dropped", u"a\\\\.\\b", "a/b", TNameProblem::None},
        NameCase{"Hangul", u"\uAC00.ypf", "\xEA\xB0\x80.ypf", TNameProblem::None},
        NameCase{"replacement character", u"\uFFFD.ypf", "\xEF\xBF\xBD.ypf", TNameProblem::None},
        NameCase{"dots inside a name are fine", u"a..b", "a..b", TNameProblem::None},
        NameCase{"empty", u"", nullptr, TNameProblem::Empty},
        NameCase{"only a dot", u".", nullptr, TNameProblem::Empty},
        NameCase{"parent steps", u"..\\..\\x", nullptr, TNameProblem::Escapes},
        NameCase{"parent step with slash", u"../x", nullptr, TNameProblem::Escapes},
        NameCase{"parent step in the middle", u"a/../../x", nullptr, TNameProblem::Escapes},
        NameCase{"trailing parent step", u"a\\..", nullptr, TNameProblem::Escapes},
        NameCase{"absolute", u"/etc/x", nullptr, TNameProblem::Escapes},
        NameCase{"rooted backslash", u"\\x", nullptr, TNameProblem::Escapes},
        NameCase{"server share", u"\\\\server\\x", nullptr, TNameProblem::Escapes},
        NameCase{"drive relative", u"C:x", nullptr, TNameProblem::Escapes},
        NameCase{"drive absolute", u"C:\\x", nullptr, TNameProblem::Escapes},
        // A colon past a drive's place names a stream on Windows: the name
        // stays inside, but would not be the file it says.
        NameCase{"a time in the name", u"time 12:30.txt", nullptr, TNameProblem::Colon},
        NameCase{"a colon and a space", u"note: 1.txt", nullptr, TNameProblem::Colon},
        NameCase{"a stream of a file in a folder", u"a\\b.txt:hidden", nullptr, TNameProblem::Colon},
        NameCase{"a leading colon", u":x", nullptr, TNameProblem::Colon}));

} // namespace

namespace {

// Packing names a file by its path: backslashes between the steps, so the
// name extracts to the same path again.
TEST(MemberNamesOfPaths, StepsJoinedWithBackslashesOrRefusedWhenNotUtf8)
{
    const struct {
        const char* desc;
        const char* path;
        // nullopt where the bytes are not valid UTF-8: 0xFF never occurs in it, and ED A0 80 would
        // decode to the surrogate U+D800, which UTF-8 does not allow.
        std::optional<std::u16string> name;
    } cases[] = {
        {"a plain file", "a.ypf", u"a.ypf"},
        {"folders", "chr/sub/body.ypf", u"chr\\sub\\body.ypf"},
        {"Hangul", "\xEC\x9D\xB4\xED\x8E\x99\xED\x8A\xB8/\xEB\xB6\x88.ypf", u"이펙트\\불.ypf"},
        {"a byte that is not UTF-8", "chr/bad\xFF.ypf", std::nullopt},
        {"an encoded surrogate", "\xED\xA0\x80", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.desc);
        const std::optional<std::u16string> name = MemberNameOfPath(c.path);
        EXPECT_EQ(name, c.name);
        if (name) {
            EXPECT_EQ(MemberRelativePath(*name), std::filesystem::path(c.path));
        }
    }
}

} // namespace

namespace {

// What a save into a folder says of the members it did not write: the
// desktop window and the page show this same text.
TEST(RefusedMembers, AreNamedWithTheirReasonUnderTheHeading)
{
    // The number in the first argument is absent from this text; it stands in for the name when
    // that is empty, as 5 does below.
    EXPECT_EQ(RefusedMemberText(3, u"..\\..\\x", TNameProblem::Escapes), "..\\..\\x (フォルダーの外を指す名前です)");
    EXPECT_EQ(RefusedMemberText(7, u"\uAC00\\..\\..\\x", TNameProblem::Escapes),
              "\xEA\xB0\x80\\..\\..\\x (フォルダーの外を指す名前です)");
    EXPECT_EQ(RefusedMemberText(5, u"", TNameProblem::Empty), "5 番目のファイル (名前が空です)");
    EXPECT_EQ(RefusedMemberText(2, u"time 12:30.txt", TNameProblem::Colon),
              "time 12:30.txt (Windows ではドライブかストリームを指すコロンを含む名前です)");

    EXPECT_EQ(NameListText(SaveRefusedHeading, {"a", "b"}, 2), "次のファイルは保存しませんでした。\n\na\nb");
    // With 20 names shown, the list holds 23 and the total passed is 27, so the closing line
    // counts 27 - 20 = 7. The total may be larger than the list.
    std::vector<std::string> many;
    for (size_t i = 0; i < MaxNamesShown + 3; ++i)
        many.push_back(std::to_string(i));
    const std::string text = NameListText("H", many, many.size() + 4);
    EXPECT_EQ(text.substr(0, 8), "H\n\n0\n1\n2");
    EXPECT_NE(text.find("\n19\nほか 7 件"), std::string::npos) << text;
    EXPECT_EQ(text.find("\n20"), std::string::npos) << text;
}

} // namespace

// Only the ending counts: a.dat.bak does not end in .dat, so .zip is added behind it. The rest of
// the name keeps its case.
TEST(ZipName, TakesThePlaceOfTheDatEndingInAnyCase)
{
    for (const auto& [archive, zip] : std::vector<std::pair<std::string, std::string>>{
             {"demo.dat", "demo.zip"},
             {"DEMO.DAT", "DEMO.zip"},
             {"보물.Dat", "보물.zip"},
             {"a.dat.bak", "a.dat.bak.zip"},
             {"archive", "archive.zip"},
             {".dat", ".zip"},
         })
        EXPECT_EQ(ZipNameFor(archive), zip) << archive;
}
