// The plan of a save of members into a folder, which the viewer's saves, the
// page's and extract all follow: where each member goes, which names are
// refused and why, which member replaces an earlier one, and the windows'
// warning about the refused.

#include "archive/MemberSave.h"
#include "archive/ZipName.h"
#include "archive/asdat.h"

#include "TestSupport.h"
#include "Writers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kelvandor;
using namespace kelvandor::writers;
using kelvandor::testing::TempDir;

namespace {

class MemberSave : public ::testing::Test {
protected:
    void Load(const std::vector<std::string>& names)
    {
        std::vector<DatMember> members;
        for (const std::string& name : names)
            members.push_back({Ascii(name), {1}});
        WriteFile(Dir / "a.dat", DatFromMembers(members));
        Dat.LoadFromFile(Dir / "a.dat");
    }
    TempDir Dir;
    TAsDat Dat;
};

TEST_F(MemberSave, WritesEachMemberAtItsPathAndRefusesNamesThatLeadOutside)
{
    Load({"a.ypf", "..\\..\\evil", "chr\\body.ypf", "/abs", "", "chr/body.ypf", "C:x", "b.tbl", "a.ypf"});
    // Not in archive order: a selection sorted by the list.
    const std::vector<int32_t> members = {8, 0, 1, 2, 3, 4, 5, 6, 7};
    const TMemberSavePlan plan = PlanMemberSave(Dat, members);
    struct Expected {
        int32_t Member;
        const char* Path;
        TNameProblem Problem;
        bool Replaces;
        bool Replaced;
    };
    const Expected expected[] = {
        {8, "a.ypf", TNameProblem::None, false, true},
        {0, "a.ypf", TNameProblem::None, true, false},
        {1, "", TNameProblem::Escapes, false, false},
        {2, "chr/body.ypf", TNameProblem::None, false, true},
        {3, "", TNameProblem::Escapes, false, false},
        {4, "", TNameProblem::Empty, false, false},
        // Backslash and slash are the same folder step.
        {5, "chr/body.ypf", TNameProblem::None, true, false},
        {6, "", TNameProblem::Escapes, false, false},
        {7, "b.tbl", TNameProblem::None, false, false},
    };
    ASSERT_EQ(plan.Members.size(), std::size(expected));
    for (size_t i = 0; i < plan.Members.size(); ++i) {
        const TMemberSave& save = plan.Members[i];
        EXPECT_EQ(save.Member, expected[i].Member) << i;
        EXPECT_EQ(save.Path.generic_string(), expected[i].Path) << i;
        EXPECT_EQ(save.Problem, expected[i].Problem) << i;
        EXPECT_EQ(save.Refused(), expected[i].Problem != TNameProblem::None) << i;
        EXPECT_EQ(save.Replaces, expected[i].Replaces) << i;
        EXPECT_EQ(save.Replaced, expected[i].Replaced) << i;
        EXPECT_TRUE(save.Path.is_relative()) << i;
    }
    EXPECT_EQ(plan.Refused, 4u);

    const TMemberSavePlan none = PlanMemberSave(Dat, {});
    EXPECT_TRUE(none.Members.empty());
    EXPECT_EQ(none.Refused, 0u);
}

TEST_F(MemberSave, TheWarningNamesTheRefusedMembersTheSaveReached)
{
    Load({"a.ypf", "..\\..\\evil", "/abs", "", "b.ypf"});
    const std::vector<int32_t> members = {0, 1, 2, 3, 4};
    const TMemberSavePlan plan = PlanMemberSave(Dat, members);
    EXPECT_EQ(SaveRefusedWarning(Dat, plan), "次のファイルは保存しませんでした。\n\n"
                                             "..\\..\\evil (フォルダーの外を指す名前です)\n"
                                             "/abs (フォルダーの外を指す名前です)\n"
                                             "3 番目のファイル (名前が空です)");
    // A save that stopped before the third member names the first two.
    EXPECT_EQ(SaveRefusedWarning(Dat, plan, 2), "次のファイルは保存しませんでした。\n\n"
                                                "..\\..\\evil (フォルダーの外を指す名前です)");
    EXPECT_EQ(SaveRefusedWarning(Dat, plan, 1), "");
    const std::vector<int32_t> fine = {0, 4};
    EXPECT_EQ(SaveRefusedWarning(Dat, PlanMemberSave(Dat, fine)), "");
}

// Three members of one path: each but the last is replaced, and each but
// the first replaces; a zip keeps the last alone.
TEST_F(MemberSave, OnlyTheLastOfOnePathIsKeptAndTheOthersAreNamed)
{
    Load({"d\\x.txt", "a.txt", "d/x.txt", "a.txt", "a.txt"});
    const std::vector<int32_t> members = {0, 1, 2, 3, 4};
    const TMemberSavePlan plan = PlanMemberSave(Dat, members);
    const bool replaces[] = {false, false, true, true, true};
    const bool replaced[] = {true, true, false, true, false};
    for (size_t i = 0; i < plan.Members.size(); ++i) {
        EXPECT_EQ(plan.Members[i].Replaces, replaces[i]) << i;
        EXPECT_EQ(plan.Members[i].Replaced, replaced[i]) << i;
    }
    EXPECT_EQ(SaveReplacedWarning(Dat, plan), std::string(SaveReplacedHeading) + "\n\nd\\x.txt\na.txt\na.txt");
    // A save that stopped after the second member names the first two.
    EXPECT_EQ(SaveReplacedWarning(Dat, plan, 2), std::string(SaveReplacedHeading) + "\n\nd\\x.txt\na.txt");
    const std::vector<int32_t> distinct = {0, 1};
    EXPECT_EQ(SaveReplacedWarning(Dat, PlanMemberSave(Dat, distinct)), "");
}

// A zip of some members is named by what it holds, so two saves of
// different selections do not both come out as "a.zip".
TEST_F(MemberSave, TheZipIsNamedByWhatItHolds)
{
    Load({"top.bin", "chr\\sub\\a.ypf", "chr\\sub\\b.ypf", "chr\\c.ypf", "..\\out", "chr/sub/a.ypf"});
    const struct {
        const char* desc;
        std::vector<int32_t> members;
        const char* zip;
    } cases[] = {
        {"every member", {0, 1, 2, 3, 4, 5}, "a.zip"},
        {"one file, by its name", {1}, "a - a.ypf.zip"},
        {"one file and a refused name", {4, 3}, "a - c.ypf.zip"},
        {"one file replaced by a later one of its path", {1, 5}, "a - a.ypf.zip"},
        {"files in one folder", {1, 2}, "a - chr - sub.zip"},
        {"files under one folder", {3, 2, 1}, "a - chr.zip"},
        {"files with nothing in common", {0, 3}, "a - 2 個のファイル.zip"},
        {"nothing but refused names", {4}, "a.zip"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZipNameFor("a.dat", PlanMemberSave(Dat, c.members), 6), c.zip) << c.desc;
}

TEST_F(MemberSave, TheWarningCountsTheRefusedItDoesNotList)
{
    std::vector<std::string> names;
    std::vector<int32_t> members;
    for (int i = 0; i < static_cast<int>(MaxNamesShown) + 5; ++i) {
        names.push_back("..\\x" + std::to_string(i));
        members.push_back(i);
    }
    Load(names);
    const TMemberSavePlan plan = PlanMemberSave(Dat, members);
    EXPECT_EQ(plan.Refused, MaxNamesShown + 5);
    const std::string warning = SaveRefusedWarning(Dat, plan);
    const std::string last = "..\\x" + std::to_string(MaxNamesShown - 1) + " (フォルダーの外を指す名前です)\nほか 5 件";
    ASSERT_GE(warning.size(), last.size());
    EXPECT_EQ(warning.substr(warning.size() - last.size()), last) << warning;
    EXPECT_EQ(warning.find("..\\x" + std::to_string(MaxNamesShown) + " "), std::string::npos) << warning;
}

} // namespace
