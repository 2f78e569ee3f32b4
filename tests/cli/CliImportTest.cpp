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

#include <filesystem>

using namespace kelvandor;
using kelvandor::testing::LoadedSprite;
using namespace kelvandor::writers;
using kelvandor::testing::ReadPngRgba;
using kelvandor::testing::RunProcess;

namespace {

using kelvandor::testing::Cli;
const std::string Demo = KELVANDOR_DEMO;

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
        runs.Alpha[at] = static_cast<uint8_t>(at % 3 == 0 ? 0 : 31 - at);
        runs.Colour[at] = static_cast<uint16_t>(at * 2039);
    }
    YpfFile f;
    f.Definitions = {{.ImageDefs = {block.RunLength(-3, -3, runs), block.Raw(0, 0, plain)}, .Animations = {{.Frames = {{0, 80}, {1, 90}}}}}};
    f.ImageBlock = block.Take();
    return YpfBytes(f);
}

class CliImport : public kelvandor::testing::CliTest {
protected:
    // Exports source (with extra arguments) into a fresh folder; returns it.
    std::string Export(const std::vector<std::string>& source)
    {
        const std::string out = (Dir / ("export" + std::to_string(++FExports))).string();
        std::vector<std::string> argv{Cli, "export"};
        argv.insert(argv.end(), source.begin(), source.end());
        argv.insert(argv.end(), {"-o", out});
        const auto r = RunProcess(argv);
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        return out;
    }

private:
    int FExports = 0;
};

TEST_F(CliImport, TheDemoSpritesComeBackByteForByteByMemberNameAndIndex)
{
    TAsDat dat;
    dat.LoadFromFile(Demo);
    int sprites = 0;
    for (int32_t m = 0; m < dat.Count(); ++m) {
        const std::string name = ToUtf8(dat.NameOf(m));
        if (!name.ends_with(".ypf"))
            continue;
        ++sprites;
        SCOPED_TRACE(name);
        const std::vector<std::string> byName{Demo, "--member", name}, byIndex{Demo, "--index", std::to_string(m)};
        for (const auto& source : {byName, byIndex}) {
            const std::string folder = Export(source);
            const auto out = Dir / "new.ypf";
            std::vector<std::string> argv{Cli, "import", folder, "--onto"};
            argv.insert(argv.end(), source.begin(), source.end());
            argv.insert(argv.end(), {"-o", out.string()});
            const auto r = RunProcess(argv);
            ASSERT_EQ(r.ExitCode, 0) << r.Err;
            EXPECT_EQ(r.Err, "");
            EXPECT_EQ(r.Out, "nothing changed: " + out.string() + " holds the original's bytes\n");
            EXPECT_EQ(ReadFile(out), MemberBytes(Demo, m));
        }
    }
    EXPECT_EQ(sprites, 3);
}

TEST_F(CliImport, AnEditedPictureIsPutBackAndSaidSo)
{
    const std::string original = Write(SmallSprite(), "s.ypf");
    const std::string folder = Export({original});
    const auto png = std::filesystem::path(folder) / "def0_img0.png";
    auto picture = ReadPngRgba(ReadFile(png));
    ASSERT_TRUE(picture.Ok);
    picture.Pixels[4 * 4 + 0] = 0xFF; // (4, 0) opaque red
    picture.Pixels[4 * 4 + 1] = 0;
    picture.Pixels[4 * 4 + 2] = 0;
    picture.Pixels[4 * 4 + 3] = 0xFF;
    WriteFile(png, EncodePng(TRgbaPicture{6, 3, 0, 0, picture.Pixels}));
    const auto out = Dir / "new.ypf";
    const auto r = RunProcess({Cli, "import", folder, "--onto", original, "-o", out.string()});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Out.rfind("def0_img0.png: encoded anew, ", 0), 0u) << r.Out;
    const TRgbaPicture now = ImagePicture(LoadedSprite(ReadFile(out)), 0, 0);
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
    picture.Pixels[3] = 0; // a raw image made transparent
    WriteFile(png, EncodePng(TRgbaPicture{2, 2, 0, 0, picture.Pixels}));
    const auto fresh = Dir / "fresh.ypf";
    auto r = RunProcess({Cli, "import", folder, "--onto", original, "-o", fresh.string()});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(r.Err, "def0_img1.png: a raw image is opaque, but the pixel at (0, 0) has alpha 0\n");
    EXPECT_FALSE(std::filesystem::exists(fresh));
    const std::string existing = Write(Ascii("keep me"), "existing.ypf");
    r = RunProcess({Cli, "import", folder, "--onto", original, "-o", existing});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(ReadFile(existing), Ascii("keep me"));
    EXPECT_EQ(kelvandor::testing::FilesUnder(Dir.Path()),
              (std::vector<std::string>{"existing.ypf", "export1/def0_anim0.webp", "export1/def0_img0.png", "export1/def0_img1.png",
                                        "export1/sprite.json", "s.ypf"}))
        << "a temporary file was left behind";
}

TEST_F(CliImport, AnOriginalThatDoesNotLoadGivesItsOwnMessage)
{
    Bytes bad = SmallSprite();
    bad[0] = 16;
    const std::string original = Write(bad, "bad.ypf");
    const std::string folder = Export({Write(SmallSprite(), "good.ypf")});
    const auto out = Dir / "new.ypf";
    const auto r = RunProcess({Cli, "import", folder, "--onto", original, "-o", out.string()});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(r.Err, "unsupported file\n");
    EXPECT_FALSE(std::filesystem::exists(out));
}

// -o naming the original, however it is spelt, is refused before anything
// is read, and the original stays as it was.
TEST_F(CliImport, NeverWritesOverTheOriginal)
{
    const std::string original = Write(SmallSprite(), "s.ypf");
    const std::string folder = Export({original});
    std::filesystem::create_directory(Dir / "sub");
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
        std::vector<std::string> argv{Cli, "import", c.onto.size() == 1 ? folder : archiveFolder, "--onto"};
        argv.insert(argv.end(), c.onto.begin(), c.onto.end());
        argv.insert(argv.end(), {"-o", c.out});
        const auto r = RunProcess(argv);
        EXPECT_EQ(r.ExitCode, 1);
        EXPECT_EQ(r.Err, c.out + " is the file imported onto: write the new sprite elsewhere\n");
    }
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
            break;
        }
    WriteFile(png, EncodePng(TRgbaPicture{static_cast<int32_t>(picture.Width), static_cast<int32_t>(picture.Height), 0, 0, picture.Pixels}));
    const auto out = Dir / "new.ypf";
    auto r = RunProcess({Cli, "import", folder, "--onto", Demo, "--index", "0", "-o", out.string()});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_NE(r.Err.find("is not in the palette (--nearest maps such colours to the nearest one)"), std::string::npos) << r.Err;
    EXPECT_FALSE(std::filesystem::exists(out));
    r = RunProcess({Cli, "import", folder, "--onto", Demo, "--index", "0", "-o", out.string(), "--nearest"});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_NE(r.Out.find("def0_img0.png: 1 pixel moved to the nearest palette colour\n"), std::string::npos) << r.Out;
}

TEST_F(CliImport, BadUsageExitsWith2)
{
    const std::string original = Write(SmallSprite(), "s.ypf");
    const std::string out = (Dir / "new.ypf").string();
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

} // namespace
