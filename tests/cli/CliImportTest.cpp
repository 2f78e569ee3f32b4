// kelvandor-cli import end to end: the demo's sprites back from their
// exports byte for byte, by member name and index; an edited picture put
// back; refusals that write nothing; and the original never written over,
// whatever path names it.

#include "archive/Streams.h"
#include "archive/Strings.h"
#include "archive/asdat.h"
#include "formats/Export.h"
#include "formats/asypf.h"

#include "CliTest.h"
#include "LoadedSprite.h"
#include "PictureReaders.h"
#include "SpriteWriter.h"
#include "TestSupport.h"
#include "Writers.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <functional>

using namespace kelvandor;
using kelvandor::testing::LoadedSprite;
using namespace kelvandor::writers;
using kelvandor::testing::ReadPngRgba;
using kelvandor::testing::RunProcess;

namespace {

using kelvandor::testing::Cli;
// The build supplies this path, and the tests use the archive as a fixed reference. They depend on
// its layout: four members, with the palette sprite (the slime) at index 0, the coin at 1, the
// flame at 2 and a member that is no sprite at 3. Reordering or adding members breaks the
// hard-coded indexes and counts below.
const std::string Demo = KELVANDOR_DEMO;

// Reads the member through the archive library in this process rather than through the command
// line tool, so the expected bytes do not come from the program under test. The archive is loaded
// anew on each call.
Bytes MemberBytes(const std::string& archive, int32_t index)
{
    TAsDat dat;
    dat.LoadFromFile(archive);
    TMemoryStream out;
    dat[index].SaveToStream(out);
    return out.Bytes();
}


// A direct-colour sprite of one run-length image and one raw image.
Bytes SmallSprite()
{
    ImageBlockBuilder block(false);
    SpritePicture runs(6, 3), plain(2, 2);
    for (size_t at = 0; at < runs.Alpha.size(); ++at) {
        // Of the 18 pixels, the six at multiples of 3 are transparent. The others get 31 - at,
        // from 30 at pixel 1 down to 14 at pixel 17, so none of them reaches 0 by accident and
        // partial alpha values are covered too.
        runs.Alpha[at] = static_cast<uint8_t>(at % 3 == 0 ? 0 : 31 - at);
        // The largest value is 17 * 2039 = 34663, so the cast to 16 bits loses nothing and each
        // pixel has a colour of its own.
        runs.Colour[at] = static_cast<uint16_t>(at * 2039);
    }
    YpfFile f;
    // A braced list is evaluated left to right, so the run-length image is added first and becomes
    // image 0, and the raw one becomes image 1. The tests rely on this when they edit
    // def0_img0.png or def0_img1.png.
    f.Definitions = {{.ImageDefs = {block.RunLength(-3, -3, runs), block.Raw(0, 0, plain)}, .Animations = {{.Frames = {{0, 80}, {1, 90}}}}}};
    // Taken only after both images have been added to the builder, since the definitions above
    // describe data that lives in this block.
    f.ImageBlock = block.Take();
    return YpfBytes(f);
}

// Fixture for the import tests. Each test runs the real executable as a separate process, inside
// the test's own Dir, and judges it by exit code, output streams and the files left on disk.
class CliImport : public kelvandor::testing::CliTest {
protected:
    // Exports source (with extra arguments) into a fresh folder; returns it.
    std::string Export(const std::vector<std::string>& source)
    {
        // The counter is raised before use, so the first folder of a test is export1.
        // RefusalsWriteNothing lists that name literally.
        const std::string out = (Dir / ("export" + std::to_string(++FExports))).string();
        std::vector<std::string> argv{Cli, "export"};
        argv.insert(argv.end(), source.begin(), source.end());
        argv.insert(argv.end(), {"-o", out});
        const auto r = RunProcess(argv);
        // Not an ASSERT, because a fatal assertion can only be used in a function returning void.
        // After a failed export the folder name is still returned and the caller goes on, so the
        // first failure reported is the one to look at.
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        return out;
    }

private:
    // GoogleTest builds a new fixture object for each test, so the numbering starts again at
    // export1 every time.
    int FExports = 0;
};

TEST_F(CliImport, TheDemoSpritesComeBackByteForByteByMemberNameAndIndexAndFromGifs)
{
    TAsDat dat;
    dat.LoadFromFile(Demo);
    int sprites = 0;
    for (int32_t m = 0; m < dat.Count(); ++m) {
        const std::string name = ToUtf8(dat.NameOf(m));
        if (!name.ends_with(".ypf"))
            continue;
        // Counted so that the check after the loop fails if the name filter ever matches nothing;
        // otherwise the test would pass without comparing a single sprite.
        ++sprites;
        SCOPED_TRACE(name);
        const std::vector<std::string> byName{Demo, "--member", name}, byIndex{Demo, "--index", std::to_string(m)};
        // An export of GIFs names them in its sidecar; the import reads
        // no animation either way.
        const struct {
            std::vector<std::string> source;
            bool gif;
        } runs[] = {{byName, false}, {byIndex, false}, {byName, true}};
        for (const auto& [source, gif] : runs) {
            // A copy, because --gif belongs to the export alone. The import below is given the
            // plain source arguments.
            std::vector<std::string> exported = source;
            if (gif)
                exported.push_back("--gif");
            const std::string folder = Export(exported);
            EXPECT_EQ(std::filesystem::exists(std::filesystem::path(folder) / "def0_anim0.gif"), gif);
            // The same output name serves every run, so from the second run on the import also has
            // to replace a file that already exists. That is allowed because it is not the
            // original.
            const auto out = Dir / "new.ypf";
            std::vector<std::string> argv{Cli, "import", folder, "--onto"};
            argv.insert(argv.end(), source.begin(), source.end());
            argv.insert(argv.end(), {"-o", out.string()});
            const auto r = RunProcess(argv);
            ASSERT_EQ(r.ExitCode, 0) << r.Err;
            // The two streams have separate jobs: the path written goes to stderr, and what
            // happened to the pictures goes to stdout. Both are compared whole, so an extra
            // warning would fail here.
            EXPECT_EQ(r.Err, "wrote " + out.string() + "\n");
            EXPECT_EQ(r.Out, "nothing changed: " + out.string() + " holds the original's bytes\n");
            EXPECT_EQ(ReadFile(out), MemberBytes(Demo, m));
        }
    }
    EXPECT_EQ(sprites, 3);
}

// A folder of sheet.png, sheet.json and sprite.json (and a palette
// sprite's palette files) goes back as well, into
// the sprite file and into a new archive through --onto --member.
TEST_F(CliImport, TheDemoSpritesComeBackFromSheetsByteForByte)
{
    TAsDat dat;
    dat.LoadFromFile(Demo);
    for (int32_t m = 0; m < dat.Count(); ++m) {
        const std::string name = ToUtf8(dat.NameOf(m));
        if (!name.ends_with(".ypf"))
            continue;
        SCOPED_TRACE(name);
        const std::string folder = Export({Demo, "--member", name, "--sheet"});
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            files.push_back(entry.path().filename().string());
        // A directory iterator gives entries in no specified order, so the names are sorted before
        // they are compared with a fixed list.
        std::sort(files.begin(), files.end());
        // The slime has a palette, which goes beside the sheet.
        std::vector<std::string> want{"sheet.json", "sheet.png", "sprite.json"};
        // The palette names go in at the front because "palette" sorts before "sheet", which keeps
        // the expected list in the same order as the sorted one.
        if (name == "\xEC\x8A\xAC\xEB\x9D\xBC\xEC\x9E\x84.ypf")
            want.insert(want.begin(), {"palette.gpl", "palette.pal"});
        // Comparing the whole list also shows that a sheet export leaves no separate picture for
        // each image in the folder.
        EXPECT_EQ(files, want);

        const auto sprite = Dir / "new.ypf";
        auto r = RunProcess({Cli, "import", folder, "--onto", Demo, "--member", name, "-o", sprite.string()});
        ASSERT_EQ(r.ExitCode, 0) << r.Err;
        EXPECT_EQ(ReadFile(sprite), MemberBytes(Demo, m));
        const auto archive = Dir / "new.dat";
        // The arguments are the same as before except for the output name. The .dat ending is what
        // asks for a whole archive with the member put back, where .ypf gives the sprite alone.
        r = RunProcess({Cli, "import", folder, "--onto", Demo, "--member", name, "-o", archive.string()});
        ASSERT_EQ(r.ExitCode, 0) << r.Err;
        // Stronger than comparing members: the rebuilt archive has to match the demo in its entire
        // layout, not just in the contents it holds.
        EXPECT_EQ(ReadFile(archive), ReadFile(Demo));
    }
}

TEST_F(CliImport, AnEditedPictureIsPutBackAndSaidSo)
{
    const std::string original = Write(SmallSprite(), "s.ypf");
    const std::string folder = Export({original});
    const auto png = std::filesystem::path(folder) / "def0_img0.png";
    auto picture = ReadPngRgba(ReadFile(png));
    ASSERT_TRUE(picture.Ok);
    // The picture is 6 wide with four bytes a pixel, so (x, y) starts at (y * 6 + x) * 4, which is
    // 16 for (4, 0). That pixel had alpha 31 - 4 = 27, so both its colour and its alpha change.
    picture.Pixels[4 * 4 + 0] = 0xFF; // (4, 0) opaque red
    picture.Pixels[4 * 4 + 1] = 0;
    picture.Pixels[4 * 4 + 2] = 0;
    picture.Pixels[4 * 4 + 3] = 0xFF;
    WriteFile(png, EncodePng(TRgbaPicture{6, 3, 0, 0, picture.Pixels}));
    const auto out = Dir / "new.ypf";
    const auto r = RunProcess({Cli, "import", folder, "--onto", original, "-o", out.string()});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    // rfind with position 0 can only match at the very start, so this is a "starts with" test. The
    // rest of the line is left open.
    EXPECT_EQ(r.Out.rfind("def0_img0.png: encoded anew, ", 0), 0u) << r.Out;
    const TRgbaPicture now = ImagePicture(LoadedSprite(ReadFile(out)), 0, 0);
    // Comparing all the pixels shows two things at once: the red survives being stored in the
    // sprite, and the 17 untouched pixels come back as they were.
    EXPECT_EQ(now.Pixels, picture.Pixels);
    EXPECT_EQ(ReadFile(original), SmallSprite());
}

// Each refusal exits with 1, says why on stderr, and writes nothing: no
// new file, and one already there stays as it was.
TEST_F(CliImport, RefusalsWriteNothing)
{
    const std::string original = Write(SmallSprite(), "s.ypf");
    const std::string folder = Export({original});
    const auto png = std::filesystem::path(folder) / "def0_img1.png";
    auto picture = ReadPngRgba(ReadFile(png));
    // Byte 3 is the alpha of pixel (0, 0), the position the message below has to name.
    picture.Pixels[3] = 0; // a raw image made transparent
    WriteFile(png, EncodePng(TRgbaPicture{2, 2, 0, 0, picture.Pixels}));
    const auto fresh = Dir / "fresh.ypf";
    auto r = RunProcess({Cli, "import", folder, "--onto", original, "-o", fresh.string()});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(r.Err, "def0_img1.png: a raw image is opaque, but the pixel at (0, 0) has alpha 0\n");
    EXPECT_FALSE(std::filesystem::exists(fresh));
    // The second attempt aims at a file that exists. Its contents are not a sprite, so any write,
    // even a partial one, would show.
    const std::string existing = Write(Ascii("keep me"), "existing.ypf");
    r = RunProcess({Cli, "import", folder, "--onto", original, "-o", existing});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(ReadFile(existing), Ascii("keep me"));
    // The full listing catches what the checks on single paths cannot, such as a half-written file
    // under another name. It also fixes what a default export holds: a WebP animation, one PNG for
    // each image and the sidecar.
    EXPECT_EQ(kelvandor::testing::FilesUnder(Dir.Path()),
              (std::vector<std::string>{"existing.ypf", "export1/def0_anim0.webp", "export1/def0_img0.png", "export1/def0_img1.png",
                                        "export1/sprite.json", "s.ypf"}))
        << "a temporary file was left behind";
}

TEST_F(CliImport, AnOriginalThatDoesNotLoadGivesItsOwnMessage)
{
    Bytes bad = SmallSprite();
    // The first byte holds the version, so 16 here is the number that the expected message quotes.
    bad[0] = 16;
    const std::string original = Write(bad, "bad.ypf");
    // Exported from an intact copy, so that the folder is good and the refusal can only come from
    // the file named by --onto.
    const std::string folder = Export({Write(SmallSprite(), "good.ypf")});
    const auto out = Dir / "new.ypf";
    const auto r = RunProcess({Cli, "import", folder, "--onto", original, "-o", out.string()});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(r.Err, "unsupported file\n  the file is version 16; a sprite file is version 17\n");
    EXPECT_FALSE(std::filesystem::exists(out));
}

// -o naming the original, however it is spelt, is refused before anything
// is read, and the original stays as it was.
TEST_F(CliImport, NeverWritesOverTheOriginal)
{
    const std::string original = Write(SmallSprite(), "s.ypf");
    const std::string folder = Export({original});
    // The folder has to exist, because on POSIX systems a path such as sub/../s.ypf resolves only
    // if sub is there.
    std::filesystem::create_directory(Dir / "sub");
    // A hard link is a second name for the same file. No clean-up of the path text would reveal
    // that, so the tool has to compare the files themselves.
    std::filesystem::create_hard_link(original, Dir / "hard.ypf");
    const std::string archive = Archive(DatFromMembers({{Ascii("s.ypf"), SmallSprite()}}));
    const std::string archiveFolder = Export({archive, "--member", "s.ypf"});
    struct Case {
        const char* desc;
        std::vector<std::string> onto;
        std::string out;
    };
    const Case cases[] = {
        {"the same path", {original}, original},
        {"another spelling", {original}, (Dir / "sub" / ".." / "s.ypf").string()},
        {"a hard link", {original}, (Dir / "hard.ypf").string()},
        {"the archive holding the member", {archive, "--member", "s.ypf"}, archive},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.desc);
        // One --onto argument means a sprite file on its own; more mean an archive with a member.
        // Each case gets the folder exported from its own source.
        std::vector<std::string> argv{Cli, "import", c.onto.size() == 1 ? folder : archiveFolder, "--onto"};
        argv.insert(argv.end(), c.onto.begin(), c.onto.end());
        argv.insert(argv.end(), {"-o", c.out});
        const auto r = RunProcess(argv);
        EXPECT_EQ(r.ExitCode, 1);
        // The message repeats the path just as it was given to -o, so for the second case it still
        // contains the ".." part.
        EXPECT_EQ(r.Err, c.out + " is the file imported onto: write the new sprite elsewhere\n");
    }
    // Checked once after all the cases, as damage done by any of them would still show here.
    EXPECT_EQ(ReadFile(original), SmallSprite());
    EXPECT_EQ(ReadFile(archive), DatFromMembers({{Ascii("s.ypf"), SmallSprite()}}));
}

TEST_F(CliImport, NearestIsWhatLetsAColourOutsideThePaletteIn)
{
    const std::string folder = Export({Demo, "--index", "0"});
    const auto png = std::filesystem::path(folder) / "def0_img0.png";
    auto picture = ReadPngRgba(ReadFile(png));
    ASSERT_TRUE(picture.Ok);
    for (size_t at = 0; at < picture.Pixels.size(); at += 4)
        if (picture.Pixels[at + 3] == 0xFF) {
            picture.Pixels[at] = 0xFF; // pure red: the slimes' palette has none
            picture.Pixels[at + 1] = picture.Pixels[at + 2] = 0;
            // Stopping after one pixel matters: the message expected at the end counts exactly 1
            // moved pixel.
            break;
        }
    WriteFile(png, EncodePng(TRgbaPicture{static_cast<int32_t>(picture.Width), static_cast<int32_t>(picture.Height), 0, 0, picture.Pixels}));
    const auto out = Dir / "new.ypf";
    auto r = RunProcess({Cli, "import", folder, "--onto", Demo, "--index", "0", "-o", out.string()});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_NE(r.Err.find("is not in the palette (--nearest maps such colours to the nearest one)"), std::string::npos) << r.Err;
    EXPECT_FALSE(std::filesystem::exists(out));
    // The same command with only --nearest added, so the flag alone accounts for the different
    // result.
    r = RunProcess({Cli, "import", folder, "--onto", Demo, "--index", "0", "-o", out.string(), "--nearest"});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_NE(r.Out.find("def0_img0.png: 1 pixel moved to the nearest palette colour\n"), std::string::npos) << r.Out;
}

TEST_F(CliImport, BadUsageExitsWith2)
{
    const std::string original = Write(SmallSprite(), "s.ypf");
    const std::string out = (Dir / "new.ypf").string();
    // In turn: no --onto, no folder, no -o, and both --member and --index, which exclude each
    // other. Exit code 2 sets these apart from refusals of the content, which exit with 1.
    for (const auto& argv : std::vector<std::vector<std::string>>{
             {Cli, "import", "dir", "-o", out},
             {Cli, "import", "--onto", original, "-o", out},
             {Cli, "import", "dir", "--onto", original},
             {Cli, "import", "dir", "--onto", original, "-o", out, "--member", "a", "--index", "0"},
         }) {
        const auto r = RunProcess(argv);
        EXPECT_EQ(r.ExitCode, 2) << r.Err;
    }
    EXPECT_FALSE(std::filesystem::exists(out));
}

// --- what an export was made from ------------------------------------------

// The sidecar records the sprite it came from: onto another file the import
// is refused with one line before any field is compared; a sidecar without
// the record is compared field by field as before.
TEST_F(CliImport, AnExportOfAnotherSpriteIsRefusedWithOneLine)
{
    const std::string slime = Export({Demo, "--index", "0"});
    const std::string flame = Export({Demo, "--index", "2"});
    // An import's output differs from the original it was made from.
    const auto png = std::filesystem::path(flame) / "def0_img0.png";
    auto picture = ReadPngRgba(ReadFile(png));
    ASSERT_TRUE(picture.Ok);
    // Flipping the top bit changes the red value by 128 whatever it was, which is large enough to
    // remain visible in a coarser colour format. Full alpha in the next line makes sure the pixel
    // is a visible one.
    picture.Pixels[0] ^= 0x80;
    picture.Pixels[3] = 0xFF;
    // Kept so that the folder can be restored once the edited sprite is written. The refusal
    // tested later then rests on the recorded origin and not on a changed picture.
    const Bytes before = ReadFile(png);
    WriteFile(png, EncodePng(TRgbaPicture{static_cast<int32_t>(picture.Width), static_cast<int32_t>(picture.Height), 0, 0, picture.Pixels}));
    const auto edited = (Dir / "edited.ypf").string();
    ASSERT_EQ(RunProcess({Cli, "import", flame, "--onto", Demo, "--index", "2", "-o", edited}).ExitCode, 0);
    WriteFile(png, before);
    // The same folder without the record.
    const std::string bare = Export({Demo, "--index", "0"});
    auto sidecar = nlohmann::json::parse(ReadFile(std::filesystem::path(bare) / "sprite.json"));
    // Erasing a key that is absent does nothing and raises no error, so without this check a
    // renamed field would turn the "without the record" case into a copy of the first one.
    ASSERT_TRUE(sidecar.contains("ExportedFrom"));
    sidecar.erase("ExportedFrom");
    const std::string text = sidecar.dump(2);
    WriteFile(std::filesystem::path(bare) / "sprite.json", Bytes(text.begin(), text.end()));

    struct Case {
        const char* desc;
        std::string folder;
        std::vector<std::string> onto;
        std::string err; // exactly, or a part of it when partly is set
        bool partly = false;
    };
    const std::string other = " was exported from another sprite; export this one again, or name the file it came from with --onto\n";
    const Case cases[] = {
        {"the slime's folder onto the flame", slime, {Demo, "--index", "2"}, slime + other},
        {"the flame's folder onto its own import's output", flame, {edited}, flame + other},
        {"without the record, field by field", bare, {Demo, "--index", "2"}, "sprite.json: Definitions", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.desc);
        const auto out = Dir / "new.ypf";
        std::vector<std::string> argv{Cli, "import", c.folder, "--onto"};
        argv.insert(argv.end(), c.onto.begin(), c.onto.end());
        argv.insert(argv.end(), {"-o", out.string()});
        const auto r = RunProcess(argv);
        EXPECT_EQ(r.ExitCode, 1);
        // The message from the field comparison is matched only by its beginning, so the test does
        // not depend on which field under Definitions is found to differ first.
        if (c.partly)
            EXPECT_EQ(r.Err.rfind(c.err, 0), 0u) << r.Err;
        else
            EXPECT_EQ(r.Err, c.err);
        EXPECT_FALSE(std::filesystem::exists(out));
    }
    // Without the record, its own sprite still takes it back unchanged.
    const auto out = Dir / "same.ypf";
    // Shows that the refusal of this folder above came from the differing fields and not from the
    // absent record. It also shows that a sidecar written out again by another JSON writer is
    // accepted.
    const auto r = RunProcess({Cli, "import", bare, "--onto", Demo, "--index", "0", "-o", out.string()});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(ReadFile(out), MemberBytes(Demo, 0));
}

// --- warnings that still write ----------------------------------------------

// One run-length image of 8 x 8 pixels, every other one transparent: 32,
// enough for the alpha check.
Bytes RoomySprite()
{
    ImageBlockBuilder block(false);
    SpritePicture runs(8, 8);
    for (size_t at = 0; at < runs.Alpha.size(); ++at) {
        runs.Alpha[at] = static_cast<uint8_t>(at % 2 == 0 ? 0 : 31);
        // The largest value is 63 * 1031 = 64953, which still fits in 16 bits.
        runs.Colour[at] = static_cast<uint16_t>(at * 1031);
    }
    YpfFile f;
    // With its corner at (-4, -6) and a size of 8 x 8, the image spans (-4, -6)-(4, 2), the bounds
    // quoted by the size warning in the cases below.
    f.Definitions = {{.ImageDefs = {block.RunLength(-4, -6, runs)}, .Animations = {{.Frames = {{0, 80}}}}}};
    f.ImageBlock = block.Take();
    return YpfBytes(f);
}

// One edit of the exported picture and the warning it should cause, given without its line break.
struct WarningCase {
    const char* desc;
    std::function<TRgbaPicture(TRgbaPicture)> edit;
    std::string warning; // empty: none
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// WarningCase. It makes a failing case show its description instead of raw bytes.
void PrintTo(const WarningCase& c, std::ostream* os) { *os << c.desc; }

// Deriving from CliImport gives the parameterised test the same Dir and Export helper as the plain
// ones.
class CliImportWarning : public CliImport, public ::testing::WithParamInterface<WarningCase> {};

TEST_P(CliImportWarning, IsSaidOnStderrAndTheSpriteStillWritten)
{
    const WarningCase& c = GetParam();
    const std::string original = Write(RoomySprite(), "s.ypf");
    const std::string folder = Export({original});
    const auto png = std::filesystem::path(folder) / "def0_img0.png";
    const auto read = ReadPngRgba(ReadFile(png));
    ASSERT_TRUE(read.Ok);
    const TRgbaPicture edited = c.edit(TRgbaPicture{static_cast<int32_t>(read.Width), static_cast<int32_t>(read.Height), 0, 0, read.Pixels});
    WriteFile(png, EncodePng(edited));
    const auto out = Dir / "new.ypf";
    // --quiet drops the "wrote ..." line, so stderr holds the warning and nothing else, and the
    // case without a warning can expect it to be empty.
    const auto r = RunProcess({Cli, "import", folder, "--onto", original, "-o", out.string(), "--quiet"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Err, c.warning.empty() ? "" : c.warning + "\n");
    // Guards against an import that warns and then keeps the old image: in the resized case the
    // width read back has to be 10.
    EXPECT_EQ(ImagePicture(LoadedSprite(ReadFile(out)), 0, 0).Width, edited.Width);
}

// Every transparent pixel after the first left made opaque, as an editor
// that drops the alpha channel does.
TRgbaPicture Opaque(TRgbaPicture p, size_t left)
{
    for (size_t at = 0; at < p.Pixels.size() / 4; ++at)
        if (p.Pixels[at * 4 + 3] == 0) {
            // Counts down over the transparent pixels only. With left = 3, the first three of the
            // 32 stay transparent and the other 29 become opaque.
            if (left > 0)
                --left;
            else
                p.Pixels[at * 4 + 3] = 0xFF;
        }
    return p;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliImportWarning,
    ::testing::Values(
        WarningCase{"the alpha channel dropped", [](TRgbaPicture p) { return Opaque(std::move(p), 0); },
                    "def0_img0.png has no transparent pixel, the original had 32: did the editor drop the alpha channel?"},
        // 32 transparent before; 3 left is below one in eight, 4 is not.
        WarningCase{"three transparent pixels left", [](TRgbaPicture p) { return Opaque(std::move(p), 3); },
                    "def0_img0.png has 3 transparent pixels, the original had 32: did the editor drop the alpha channel?"},
        WarningCase{"four transparent pixels left", [](TRgbaPicture p) { return Opaque(std::move(p), 4); }, ""},
        WarningCase{"a picture of another size",
                    [](TRgbaPicture p) {
                        // Starts fully transparent, so the two added columns raise the transparent
                        // count from 32 to 48 and the alpha warning stays out of this case.
                        TRgbaPicture wider{10, 8, 0, 0, std::vector<uint8_t>(10 * 8 * 4, 0)};
                        // Copied row by row because the row lengths differ: 32 bytes in the source
                        // and 40 in the target. Row 1, for example, moves from byte 32 to byte 40.
                        for (int32_t y = 0; y < 8; ++y)
                            std::copy_n(p.Pixels.begin() + y * 8 * 4, 8 * 4, wider.Pixels.begin() + y * 10 * 4);
                        return wider;
                    },
                    "def0_img0.png is 10\u00d78, the image was 8\u00d78; its bounds grow from (-4, -6)-(4, 2) to (-4, -6)-(6, 2)"}));

// --- straight into an archive ---------------------------------------------

// Puts a red pixel at the first opaque pixel of the picture.
void Redden(const std::filesystem::path& png)
{
    auto picture = ReadPngRgba(ReadFile(png));
    ASSERT_TRUE(picture.Ok);
    // Choosing a pixel that is already opaque means only the colour changes and the alpha stays as
    // exported.
    for (size_t at = 0; at < picture.Pixels.size(); at += 4)
        if (picture.Pixels[at + 3] == 0xFF) {
            picture.Pixels[at] = 0xF8;
            picture.Pixels[at + 1] = picture.Pixels[at + 2] = 0;
            break;
        }
    WriteFile(png, EncodePng(TRgbaPicture{static_cast<int32_t>(picture.Width), static_cast<int32_t>(picture.Height), 0, 0, picture.Pixels}));
}

std::vector<Bytes> Members(const std::string& archive)
{
    TAsDat dat;
    dat.LoadFromFile(archive);
    std::vector<Bytes> members;
    for (int32_t i = 0; i < dat.Count(); ++i)
        members.push_back(MemberBytes(archive, i));
    // The position in the result is the member's index, which lets callers compare two archives
    // member by member or as a whole.
    return members;
}

// import --member -o NEW.dat is import then replace in one go: the member
// gets what import writes, every other member its own bytes.
TEST_F(CliImport, IntoAMemberWritesTheNewArchiveInOneStep)
{
    // The backslash is part of the member's name in the archive. In an export of all sprites the
    // same member lies in a folder named effect.
    const std::string flame = kelvandor::ToUtf8(u"effect\\불꽃.ypf");
    const std::string folder = Export({Demo, "--member", flame});
    Redden(std::filesystem::path(folder) / "def0_img0.png");
    const auto sprite = (Dir / "new.ypf").string();
    // Importing into a single sprite file first gives the reference for the archive: member 2 has
    // to equal this file exactly.
    ASSERT_EQ(RunProcess({Cli, "import", folder, "--onto", Demo, "--member", flame, "-o", sprite}).ExitCode, 0);
    const auto archive = (Dir / "new.dat").string();
    const auto r = RunProcess({Cli, "import", folder, "--onto", Demo, "--member", flame, "-o", archive});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Err, "wrote " + archive + ": 4 members, 1 replaced, 0 added, 0 removed\n");
    EXPECT_EQ(r.Out.rfind("def0_img0.png: encoded anew, ", 0), 0u) << r.Out;
    const std::vector<Bytes> before = Members(Demo), after = Members(archive);
    ASSERT_EQ(after.size(), 4u);
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[1], before[1]);
    EXPECT_EQ(after[2], ReadFile(sprite));
    // Without this, the comparison with the single sprite would also pass if the edit had changed
    // nothing.
    EXPECT_NE(after[2], before[2]);
    EXPECT_EQ(after[3], before[3]);

    // A new archive needs an archive member to import into.
    const auto again = RunProcess({Cli, "import", folder, "--onto", sprite, "-o", (Dir / "other.dat").string()});
    EXPECT_EQ(again.ExitCode, 1);
    EXPECT_FALSE(std::filesystem::exists(Dir / "other.dat"));
}

// import --all-sprites reads what export --all-sprites wrote: every sprite
// whose files changed, one line each, the rest byte for byte; any refusal
// leaves nothing written.
TEST_F(CliImport, AllSpritesImportsEveryChangedSpriteOrNothing)
{
    const auto folder = Dir / "all";
    ASSERT_EQ(RunProcess({Cli, "export", Demo, "--all-sprites", "-o", folder.string()}).ExitCode, 0);
    const auto archive = (Dir / "new.dat").string();

    // First with nothing edited: no sprite counts as replaced and stdout stays empty, yet the
    // archive is still written.
    auto r = RunProcess({Cli, "import", folder.string(), "--onto", Demo, "--all-sprites", "-o", archive});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Out, "");
    EXPECT_EQ(r.Err, "wrote " + archive + ": 4 members, 0 replaced, 0 added, 0 removed\n");
    EXPECT_EQ(Members(archive), Members(Demo));

    const auto flameFolder = folder / "effect" / kelvandor::ToUtf8(u"불꽃.ypf");
    const auto coinFolder = folder / kelvandor::ToUtf8(u"동전.ypf");
    Redden(flameFolder / "def0_img0.png");
    Redden(coinFolder / "def0_img0.png");
    // Writes over the archive from the first import, which is allowed because it is not the one
    // named by --onto.
    r = RunProcess({Cli, "import", folder.string(), "--onto", Demo, "--all-sprites", "-o", archive});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Err, "wrote " + archive + ": 4 members, 2 replaced, 0 added, 0 removed\n");
    EXPECT_EQ(std::count(r.Out.begin(), r.Out.end(), '\n'), 2) << r.Out;
    // The coin, at index 1, is reported ahead of the flame, at index 2, although the flame was
    // edited first: the lines follow the order of the archive. Each line starts with the member's
    // name in quotes, as one run covers several sprites.
    EXPECT_EQ(r.Out.rfind(kelvandor::ToUtf8(u"\"동전.ypf\": def0_img0.png: encoded anew, "), 0), 0u) << r.Out;
    const std::vector<Bytes> before = Members(Demo), after = Members(archive);
    ASSERT_EQ(after.size(), 4u);
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[3], before[3]);
    // Each edited one as its own import writes it.
    for (const auto& [index, sub] : {std::pair{1, coinFolder}, {2, flameFolder}}) {
        const auto single = (Dir / "single.ypf").string();
        ASSERT_EQ(RunProcess({Cli, "import", sub.string(), "--onto", Demo, "--index", std::to_string(index), "-o", single}).ExitCode, 0);
        EXPECT_EQ(after[static_cast<size_t>(index)], ReadFile(single)) << index;
    }

    // One sprite refused: nothing at all written.
    const Bytes written = ReadFile(archive);
    auto sidecar = nlohmann::json::parse(ReadFile(flameFolder / "sprite.json"));
    // Only the flame's sidecar is altered. The coin's folder still holds a valid edit, which makes
    // this a test that one refusal also holds back the sprites that would have gone in.
    sidecar["Definitions"][0]["ImageDefs"][0]["StartX"] = 1234;
    const std::string text = sidecar.dump(2);
    WriteFile(flameFolder / "sprite.json", Bytes(text.begin(), text.end()));
    r = RunProcess({Cli, "import", folder.string(), "--onto", Demo, "--all-sprites", "-o", archive});
    EXPECT_EQ(r.ExitCode, 1);
    // The coin's "encoded anew" line is held back as well, so the output does not report a change
    // that was never written.
    EXPECT_EQ(r.Out, "");
    EXPECT_NE(r.Err.find(kelvandor::ToUtf8(u"\"effect\\불꽃.ypf\": sprite.json: Definitions[0].ImageDefs[0].StartX")), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find("nothing written: 1 refusal\n"), std::string::npos) << r.Err;
    EXPECT_EQ(ReadFile(archive), written);
}

} // namespace
