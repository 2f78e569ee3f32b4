// The one file writer: names checked against the chosen folder, no symbolic
// link followed on the way or at the name, missing folders made only when
// asked, and a failure that leaves neither a half file nor a lost old one.

#include "archive/Errors.h"
#include "archive/FileWriter.h"
#include "archive/Streams.h"

#include "TestSupport.h"
#include "ThrownMessage.h"
#include "Writers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <tuple>

using namespace kelvandor;
using namespace kelvandor::writers;
using kelvandor::testing::FilesUnder;
using kelvandor::testing::TempDir;
using kelvandor::testing::ThrownMessage;
namespace fs = std::filesystem;

namespace {

// What lies in the chosen folder before the write, made by Plant.
enum class Plant { Nothing, OldFile, LinkAtName, LinkedFolderOnTheWay, FolderAtName };

struct WriteCase {
    const char* desc;
    Plant plant;
    const char* relative;
    TSubfolders subfolders;
    bool fillFails;
    // The outcome: the bytes at relative afterwards (nullptr: no file
    // there), and the reason a refusal's message carries.
    const char* expectedBytes;
    const char* refusal;
};
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.desc; }

class FileWriterCases : public ::testing::TestWithParam<WriteCase> {
protected:
    TempDir Dir;
};

Bytes AsBytes(const char* text)
{
    return Bytes(text, text + std::strlen(text));
}

TEST_P(FileWriterCases, WritesWholeFilesInsideTheFolderOrNothing)
{
    const WriteCase& c = GetParam();
    const fs::path root = Dir / "out";
    fs::create_directories(root);
    WriteFile(Dir / "victim", AsBytes("victim"));
    fs::create_directories(Dir / "elsewhere");
    switch (c.plant) {
    case Plant::Nothing:
        break;
    case Plant::OldFile:
        fs::create_directories((root / c.relative).parent_path());
        WriteFile(root / c.relative, AsBytes("old"));
        break;
    case Plant::LinkAtName:
        fs::create_symlink(Dir / "victim", root / c.relative);
        break;
    case Plant::LinkedFolderOnTheWay:
        fs::create_directory_symlink(Dir / "elsewhere", root / "sub");
        break;
    case Plant::FolderAtName:
        fs::create_directories(root / c.relative);
        break;
    }

    const TOutputFolder folder(root);
    const auto write = [&] {
        folder.WriteFile(c.relative, c.subfolders, [&](TStream& s) {
            s.WriteBuffer("new", 3);
            if (c.fillFails)
                throw EReadError();
        });
    };
    if (c.refusal == nullptr && !c.fillFails) {
        write();
    } else if (c.fillFails) {
        EXPECT_THROW(write(), EReadError);
    } else {
        const std::optional<std::string> message = ThrownMessage<EFCreateError>(write);
        ASSERT_TRUE(message) << "not refused";
        EXPECT_NE(message->find((root / c.relative).string()), std::string::npos) << *message;
        EXPECT_NE(message->find(c.refusal), std::string::npos) << *message;
    }

    if (c.expectedBytes != nullptr)
        EXPECT_EQ(ReadFile(root / c.relative), AsBytes(c.expectedBytes));
    else
        EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(root / c.relative)));
    // Nothing reached through a link, and no temporary file left behind.
    EXPECT_EQ(ReadFile(Dir / "victim"), AsBytes("victim"));
    EXPECT_TRUE(fs::is_empty(Dir / "elsewhere"));
    for (const auto& entry : fs::recursive_directory_iterator(root))
        EXPECT_EQ(entry.path().filename().string().find(".~kelvandor-"), std::string::npos) << entry.path();
}

constexpr const char* LinkRefusal = "シンボリックリンクはたどりません";

INSTANTIATE_TEST_SUITE_P(
    Cases, FileWriterCases,
    ::testing::Values(
        WriteCase{"a new file", Plant::Nothing, "a.bin", TSubfolders::MustExist, false, "new", nullptr},
        WriteCase{"an old file is replaced", Plant::OldFile, "a.bin", TSubfolders::MustExist, false, "new", nullptr},
        WriteCase{"a failing fill keeps the old file", Plant::OldFile, "a.bin", TSubfolders::MustExist, true, "old", nullptr},
        WriteCase{"a failing fill leaves no file", Plant::Nothing, "a.bin", TSubfolders::MustExist, true, nullptr, nullptr},
        WriteCase{"a missing folder is made when asked", Plant::Nothing, "sub/deeper/a.bin", TSubfolders::Create, false, "new", nullptr},
        WriteCase{"a missing folder is an error otherwise", Plant::Nothing, "sub/a.bin", TSubfolders::MustExist, false, nullptr, "No such file"},
        WriteCase{"a link at the name", Plant::LinkAtName, "a.bin", TSubfolders::MustExist, false, nullptr, LinkRefusal},
        WriteCase{"a link to a folder on the way", Plant::LinkedFolderOnTheWay, "sub/a.bin", TSubfolders::MustExist, false, nullptr, LinkRefusal},
        WriteCase{"a link on the way, folders made", Plant::LinkedFolderOnTheWay, "sub/x/a.bin", TSubfolders::Create, false, nullptr, LinkRefusal},
        WriteCase{"a folder at the name", Plant::FolderAtName, "a.bin", TSubfolders::MustExist, false, nullptr, "directory"}));

TEST(FileWriter, NamesThatLeadOutsideAreRefusedBeforeAnythingIsWritten)
{
    TempDir dir;
    fs::create_directories(dir / "out");
    const TOutputFolder folder(dir / "out");
    for (const char* relative : {"../x", "a/../../x", "/tmp/kelvandor-absolute", ""}) {
        EXPECT_THROW(folder.WriteFile(relative, TSubfolders::Create, Bytes{1}), EUnsafeName) << relative;
    }
    EXPECT_EQ(FilesUnder(dir.Path()), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists("/tmp/kelvandor-absolute"));

    for (const auto& [name, problem, text] :
         {std::tuple{u"", TNameProblem::Empty, "名前が空です"}, std::tuple{u"..\\x", TNameProblem::Escapes, "フォルダーの外を指す名前です"}}) {
        try {
            (void)CheckedMemberPath(name);
            FAIL();
        } catch (const EUnsafeName& e) {
            EXPECT_EQ(e.Problem(), problem);
            EXPECT_STREQ(e.what(), text);
        }
    }
    EXPECT_EQ(CheckedMemberPath(u"chr\\body.ypf"), fs::path("chr") / "body.ypf");
}

TEST(FileWriter, TheChosenFolderStaysTheOneWrittenIntoWhenItsPathIsMoved)
{
    TempDir dir;
    fs::create_directories(dir / "out");
    const TOutputFolder folder(dir / "out");
    fs::rename(dir / "out", dir / "moved");
    fs::create_directory_symlink(dir / "elsewhere", dir / "out");
    folder.WriteFile("a.bin", TSubfolders::MustExist, Bytes{1, 2});
    EXPECT_EQ(ReadFile(dir / "moved" / "a.bin"), (Bytes{1, 2}));
    EXPECT_FALSE(fs::exists(dir / "elsewhere"));
}

TEST(FileWriter, SubfoldersAreWalkedWithoutFollowingLinks)
{
    TempDir dir;
    fs::create_directories(dir / "out");
    fs::create_directories(dir / "elsewhere");
    fs::create_directory_symlink(dir / "elsewhere", dir / "out" / "link");
    const TOutputFolder folder(dir / "out");
    EXPECT_THROW((void)folder.Subfolder("link", TSubfolders::Create), EFCreateError);
    EXPECT_THROW((void)folder.Subfolder(fs::path("link") / "x", TSubfolders::Create), EFCreateError);
    const TOutputFolder made = folder.Subfolder(fs::path("a") / "b.ypf", TSubfolders::Create);
    made.WriteFile("sprite.json", TSubfolders::MustExist, Bytes{'{', '}'});
    EXPECT_EQ(made.Path(), dir / "out" / "a" / "b.ypf");
    EXPECT_EQ(ReadFile(dir / "out" / "a" / "b.ypf" / "sprite.json"), (Bytes{'{', '}'}));
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
}

TEST(FileWriter, ANamedFileIsReplacedWholeOrKeptAndErrorsNameItsWholePath)
{
    TempDir dir;
    const fs::path target = dir / "picture.png";
    WriteFile(target, {1});
    WriteNamedFile(target, Bytes{2, 3});
    EXPECT_EQ(ReadFile(target), (Bytes{2, 3}));
    EXPECT_THROW(WriteNamedFile(target, [](TStream& s) {
                     s.WriteBuffer("x", 1);
                     throw EWriteError();
                 }),
                 EWriteError);
    EXPECT_EQ(ReadFile(target), (Bytes{2, 3}));
    EXPECT_EQ(FilesUnder(dir.Path()), std::vector<std::string>{"picture.png"});

    const fs::path missing = dir / "no" / "x.png";
    const std::optional<std::string> missingFolder = ThrownMessage<EFCreateError>([&] { WriteNamedFile(missing, Bytes{1}); });
    ASSERT_TRUE(missingFolder) << "not refused";
    EXPECT_NE(missingFolder->find("\"" + missing.string() + "\""), std::string::npos) << *missingFolder;

    // A relative name is shown made whole.
    const fs::path here = fs::current_path();
    fs::current_path(dir.Path());
    const std::optional<std::string> relative =
        ThrownMessage<EFCreateError>([] { WriteNamedFile(fs::path("no") / "y.png", Bytes{1}); });
    EXPECT_TRUE(relative) << "not refused";
    EXPECT_NE(relative.value_or("").find((dir / "no" / "y.png").string()), std::string::npos) << relative.value_or("");
    fs::current_path(here);
}

} // namespace
