// diff, snapshot and apply through the program: the line format, its exit
// statuses (0 equal, 1 different, 2 trouble), folders, snapshots, the
// exports of what changed, mod packages, and the inputs it refuses.

#include "CliTest.h"
#include "SpriteWriter.h"
#include "TestSupport.h"
#include "Writers.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <sys/stat.h>

using namespace kelvandor::writers;
using kelvandor::testing::Cli;
using kelvandor::testing::FilesUnder;
using kelvandor::testing::ProcessResult;
using kelvandor::testing::RunProcess;
namespace fs = std::filesystem;

namespace {

// Run turns this into 60000 ms for RunProcess. A program that blocks, for example on opening a
// FIFO nobody writes to, is then reported through TimedOut instead of holding up the whole suite.
constexpr std::chrono::seconds Limit{60};

// A sprite of one 4x2 image whose first pixel is Colour.
Bytes Sprite(uint16_t Colour)
{
    ImageBlockBuilder block(false);
    SpritePicture p(4, 2);
    // Alpha 31 is opaque, so the colour set next is a difference that shows.
    std::fill(p.Alpha.begin(), p.Alpha.end(), 31);
    // The other seven pixels stay as SpritePicture made them. Two sprites built with different
    // colours therefore differ in exactly one pixel, which is the "1 pixel" the diff test expects.
    p.Colour[0] = Colour;
    YpfFile f;
    f.Definitions = {{.ImageDefs = {block.RunLength(-2, -2, p)}, .Animations = {{.Frames = {{.ImageDefIndex = 0, .Time = 100}}}}}};
    // Taken after RunLength has put the image in: the definition made above describes data that
    // lies in this block.
    f.ImageBlock = block.Take();
    return YpfBytes(f);
}

// The two archives differ once in each way the program tells apart: a member added, one removed,
// one moved, a table with another value and a sprite with another pixel. The member with a newline
// in its name is the same in both and must not be listed. Changing a member here changes the
// expected output of several tests below.
class CliDiff : public kelvandor::testing::CliTest {
protected:
    void SetUp() override
    {
        Old = Write(DatFromMembers({{Ascii("s.ypf"), Sprite(1)},
                                    {Ascii("gone.bin"), {1, 2}},
                                    {Ascii("a\nb.bin"), {7}},
                                    {Ascii("old.bin"), {5, 5, 5}},
                                    {Ascii("Portals.tbl"), PortalTable({{1, 2, 3}})}}),
                    "old.dat");
        // new.bin has the bytes of old.bin, which is gone here, so the pair counts as a move.
        // added.bin holds a byte string no removed member had, so it stays an addition.
        New = Write(DatFromMembers({{Ascii("s.ypf"), Sprite(2)},
                                    {Ascii("a\nb.bin"), {7}},
                                    {Ascii("new.bin"), {5, 5, 5}},
                                    {Ascii("added.bin"), {9}},
                                    {Ascii("Portals.tbl"), PortalTable({{1, 2, 4}})}}),
                    "new.dat");
    }

    // Puts the program's path in front of the arguments and waits at most Limit. The exit status
    // is left to the caller, since 1 and 2 are expected results here as much as 0.
    static ProcessResult Run(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv = {Cli};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunProcess(argv, std::chrono::milliseconds(Limit));
    }

    // Paths of the two archives inside the test's own folder Dir, set anew by SetUp for each test.
    std::string Old, New;
};

} // namespace

TEST_F(CliDiff, OneLinePerDifferenceAndExitOneWhenTheyDiffer)
{
    const ProcessResult r = Run({"diff", Old, New});
    EXPECT_EQ(r.ExitCode, 1) << r.Err;
    // The lines are in name order with case ignored: Portals.tbl comes between old.bin and s.ypf,
    // where a sort by bytes would put it first. Indented lines give details of the entry above
    // them. The table row went from 1, 2, 3 to 1, 2, 4, so only its last value is named.
    EXPECT_EQ(r.Out, "A\tadded.bin\n"
                     "D\tgone.bin\n"
                     "R\told.bin\tnew.bin\n"
                     "M\tPortals.tbl\n"
                     "  row 0: Y 3 to 4\n"
                     "M\ts.ypf\n"
                     "  def 0: image 0 changed (1 pixel)\n");
    // The summary goes to stderr, which leaves stdout to the entries alone. The move is counted
    // once, and neither new.bin nor old.bin adds to the added or removed counts.
    EXPECT_EQ(r.Err, "1 added, 1 removed, 2 changed, 1 moved\n");

    // --name-only drops the indented details and -q the summary; the entries and the exit status
    // must stay as they were.
    const ProcessResult names = Run({"diff", Old, New, "--name-only", "-q"});
    EXPECT_EQ(names.ExitCode, 1);
    EXPECT_EQ(names.Out, "A\tadded.bin\nD\tgone.bin\nR\told.bin\tnew.bin\nM\tPortals.tbl\nM\ts.ypf\n");
    EXPECT_EQ(names.Err, "");
}

TEST_F(CliDiff, EqualIsExitZeroTheSameFileIncluded)
{
    const ProcessResult same = Run({"diff", Old, Old});
    EXPECT_EQ(same.ExitCode, 0) << same.Err;
    EXPECT_EQ(same.Out, "");
    EXPECT_EQ(same.Err, "0 added, 0 removed, 0 changed, 0 moved\n");
    // The same bytes under another path: being equal must follow from the contents, not from both
    // arguments naming one file.
    const std::string copy = Write(ReadFile(Old), "copy.dat");
    EXPECT_EQ(Run({"diff", Old, copy, "-q"}).ExitCode, 0);
}

TEST_F(CliDiff, TroubleIsExitTwoNamingThePath)
{
    // Opening a FIFO for reading waits until somebody opens it for writing, which nobody does
    // here. The program has to notice the file's kind before it reads.
    const fs::path fifo = Dir / "fifo.dat";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directories(Dir / "empty");
    fs::create_directories(Dir / "loop" / "inner");
    // The target is relative to the link's own folder, so loop/inner/back leads to loop again and
    // a walk that followed it would never end.
    fs::create_symlink("..", Dir / "loop" / "inner" / "back");
    const std::string damaged = Write({9, 0, 0, 0, 1}, "damaged.dat");
    fs::create_directories(Dir / "folder");
    // The folder holds a good archive, so its case fails because an archive is set against a
    // folder and not because the folder has nothing to compare.
    WriteFile(Dir / "folder" / "a.dat", ReadFile(Old));
    struct Case {
        const char* Desc;
        std::vector<std::string> Args;
        // Text that stderr must contain: the path at fault, or a piece of the message where the
        // wording matters more.
        std::string Names;
    };
    // The empty folder is given on both sides on purpose. Nothing differs, yet the status must be
    // 2 and not 0, or a mistyped folder would pass for an equal one.
    const std::vector<Case> cases = {
        {"a FIFO", {"diff", Old, fifo.string()}, fifo.string()},
        {"a folder with no archive", {"diff", (Dir / "empty").string(), (Dir / "empty").string()}, (Dir / "empty").string()},
        {"a symbolic link loop", {"diff", (Dir / "loop").string(), (Dir / "empty").string()}, "a symbolic link loop"},
        {"a damaged archive", {"diff", damaged, New}, damaged},
        {"an archive against a folder", {"diff", Old, (Dir / "folder").string()}, "an archive compares with an archive"},
        {"no such file", {"diff", Old, (Dir / "missing.dat").string()}, "missing.dat"},
    };
    for (const Case& c : cases) {
        const ProcessResult r = Run(c.Args);
        EXPECT_EQ(r.ExitCode, 2) << c.Desc << ": " << r.Err;
        // Checked apart from the status, so that a run stopped by the time limit is told from one
        // that refused its input.
        EXPECT_FALSE(r.TimedOut) << c.Desc;
        EXPECT_NE(r.Err.find(c.Names), std::string::npos) << c.Desc << ": " << r.Err;
    }
}

TEST_F(CliDiff, NamesWithControlCharactersAreQuoted)
{
    const std::string changed = Write(DatFromMembers({{Ascii("a\nb.bin"), {8}}}), "c.dat");
    const std::string before = Write(DatFromMembers({{Ascii("a\nb.bin"), {7}}}), "b.dat");
    const ProcessResult r = Run({"diff", before, changed, "-q"});
    // The output holds a backslash and an n, not a line break. A raw newline would split the entry
    // in two and break the rule of one line per difference.
    EXPECT_EQ(r.Out, "M\t$'a\\nb.bin'\n");
    const ProcessResult json = Run({"diff", before, changed, "--json"});
    // Searched in the raw text rather than parsed, because the escape itself is what is checked.
    // JSON uses its own escaping here, without the $'...' quoting of the text output.
    EXPECT_NE(json.Out.find("\"name\": \"a\\nb.bin\""), std::string::npos) << json.Out;
}

TEST_F(CliDiff, FoldersMatchArchivesByPathAndLooseFilesAsFiles)
{
    for (const char* side : {"v1", "v2"}) {
        fs::create_directories(Dir / side / "data");
        // One operand is made a std::string so that the comparison is of characters; two char
        // pointers would be compared by address.
        WriteFile(Dir / side / "data" / "a.dat", ReadFile(side == std::string("v1") ? Old : New));
        WriteFile(Dir / side / "x.ypf", Sprite(side == std::string("v1") ? 1 : 3));
    }
    // Only the new side has this archive, so its member is listed as added, with the archive's
    // path in front as if it were a folder.
    WriteFile(Dir / "v2" / "b.dat", DatFromMembers({{Ascii("b.bin"), {1}}}));
    const ProcessResult r = Run({"diff", (Dir / "v1").string(), (Dir / "v2").string(), "--name-only", "-q"});
    EXPECT_EQ(r.ExitCode, 1) << r.Err;
    // Loose files come first, then the members of each archive under its path. x.ypf is compared
    // as a file of its own, and the move is found inside data/a.dat.
    EXPECT_EQ(r.Out, "M\tx.ypf\n"
                     "A\tb.dat/b.bin\n"
                     "A\tdata/a.dat/added.bin\n"
                     "D\tdata/a.dat/gone.bin\n"
                     "R\tdata/a.dat/old.bin\tdata/a.dat/new.bin\n"
                     "M\tdata/a.dat/Portals.tbl\n"
                     "M\tdata/a.dat/s.ypf\n");
    // The same folders through a snapshot of the old one.
    const std::string snapshot = (Dir / "v1.json").string();
    ASSERT_EQ(Run({"snapshot", (Dir / "v1").string(), "-o", snapshot}).ExitCode, 0);
    // The snapshot takes the place of the old folder. It must carry enough to find the move from
    // old.bin to new.bin, since the R line is expected again.
    const ProcessResult fromSnapshot = Run({"diff", snapshot, (Dir / "v2").string(), "--name-only", "-q"});
    EXPECT_EQ(fromSnapshot.ExitCode, 1) << fromSnapshot.Err;
    EXPECT_EQ(fromSnapshot.Out, r.Out);
}

TEST_F(CliDiff, ExportChangedWritesTheNewMembersAndTheRemovedNames)
{
    const fs::path out = Dir / "changed";
    ProcessResult r = Run({"diff", Old, New, "-q", "--export-changed", out.string()});
    EXPECT_EQ(r.ExitCode, 1) << r.Err;
    // The moved member leaves no trace here: new.bin is not exported, as its bytes are not new,
    // and old.bin is not in removed.txt.
    EXPECT_EQ(FilesUnder(out), (std::vector<std::string>{"Portals.tbl", "added.bin", "removed.txt", "s.ypf"}));
    EXPECT_EQ(ReadFile(out / "added.bin"), Bytes{9});
    // The changed member is written whole, as it is in the new archive.
    EXPECT_EQ(ReadFile(out / "s.ypf"), Sprite(2));
    const Bytes removed = ReadFile(out / "removed.txt");
    EXPECT_EQ(std::string(removed.begin(), removed.end()), "gone.bin\n");
    // Again into the same folder: refused, unless --overwrite.
    r = Run({"diff", Old, New, "-q", "--export-changed", out.string()});
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_NE(r.Err.find("already holds files"), std::string::npos) << r.Err;
    // Status 1 is the usual answer for archives that differ, so here it means that the export went
    // through; the refusal above gave 2.
    EXPECT_EQ(Run({"diff", Old, New, "-q", "--export-changed", out.string(), "--overwrite"}).ExitCode, 1);
}

TEST_F(CliDiff, HtmlReportIsWrittenBesideItsPictures)
{
    const fs::path out = Dir / "report";
    const ProcessResult r = Run({"diff", Old, New, "-q", "--html", out.string()});
    EXPECT_EQ(r.ExitCode, 1) << r.Err;
    const std::vector<std::string> files = FilesUnder(out);
    EXPECT_EQ(files.front(), "index.html");
    // The sprite gives three pictures; the changed portal table gives none.
    EXPECT_EQ(files.size(), 4u) << "index.html and one changed image's old, new and difference";
}

TEST_F(CliDiff, ModPackageMadeAndAppliedAllOrNothing)
{
    const std::string mod = (Dir / "mod.zip").string();
    // Making the package does not change the meaning of the status: it is still 1 because the
    // archives differ.
    ProcessResult r = Run({"diff", Old, New, "-q", "--mod", mod});
    EXPECT_EQ(r.ExitCode, 1) << r.Err;
    // Onto the original itself it gives the modded archive's members.
    const std::string out = (Dir / "out.dat").string();
    r = Run({"apply", mod, Old, "-o", out, "--quiet"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    // Compared through diff, so the members have to agree, whatever the layout of the two archive
    // files.
    EXPECT_EQ(Run({"diff", out, New, "-q", "--name-only"}).Out, "");
    // An update that changed the portal table too: a conflict, nothing written.
    const std::string update = Write(DatFromMembers({{Ascii("s.ypf"), Sprite(1)},
                                                     {Ascii("gone.bin"), {1, 2}},
                                                     {Ascii("a\nb.bin"), {7}},
                                                     {Ascii("old.bin"), {5, 5, 5}},
                                                     {Ascii("Portals.tbl"), PortalTable({{9, 9, 9}})}}),
                                     "v2.dat");
    const std::string refused = (Dir / "refused.dat").string();
    r = Run({"apply", mod, update, "-o", refused});
    // For apply, 1 stands for the conflict. The mod turns the row 1, 2, 3 into 1, 2, 4 while the
    // update has 9, 9, 9 there, so neither side can win unasked.
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_NE(r.Err.find("conflict: \"Portals.tbl\": the mod and the update both changed it"), std::string::npos) << r.Err;
    EXPECT_FALSE(fs::exists(refused));
    // The same output path can be used again because the refused run left no file there.
    r = Run({"apply", mod, update, "-o", refused, "--skip-conflicts", "--quiet"});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    // Skipping keeps the update's table, 9, 9, 9 against 1, 2, 4 in New. That it is the only
    // difference shows that the mod's other changes, the removal and the move among them, were
    // applied.
    EXPECT_EQ(Run({"diff", refused, New, "--name-only", "-q"}).Out, "M\tPortals.tbl\n");
}
