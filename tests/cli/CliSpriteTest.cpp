// kelvandor-cli info and render end to end, and the demo archive: made by
// its generator, byte for byte, and holding what it promises.

#include "formats/Compose.h"
#include "formats/asypf.h"

#include "SpriteWriter.h"
#include "PictureReaders.h"
#include "CliTest.h"
#include "TestSupport.h"
#include "Writers.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <png.h>

#include <algorithm>
#include <set>

using namespace kelvandor;
using namespace kelvandor::writers;
using kelvandor::testing::FilesUnder;
using kelvandor::testing::RunProcess;
using kelvandor::testing::TempDir;
using Json = nlohmann::ordered_json;

namespace {

using kelvandor::testing::Cli;

// RGB565 words of the checkerboard that a render draws behind the sprite.
constexpr uint16_t Grey = 0xBDF7, White = 0xFFFF;

// Expected background at a pixel: squares of 8 by 8, grey at the top left. For example (8, 0)
// gives 1 + 0, odd, so white, and (447, 430) gives 55 + 53 = 108, even, so grey.
uint16_t Board(int x, int y)
{
    return (x / 8 + y / 8) % 2 == 0 ? Grey : White;
}

// One definition with every kind of record and every optional field.
YpfFile FullSprite(bool palette)
{
    // Nearly every field gets its own value, so that two fields swapped in writing or reading show
    // up in the JSON. The info tests spell these values out, so a change here must be made there
    // too.
    YpfFile f;
    f.Width = 40;
    f.Height = 30;
    f.Field_000C = -5;
    if (palette) {
        f.PaletteFlags = 1;
        // Entry 255 becomes 765, which needs more than one byte and so checks that entries are
        // read as whole words.
        for (int i = 0; i < 256; ++i)
            f.Palette[static_cast<size_t>(i)] = static_cast<uint16_t>(i * 3);
    }
    // Several values sit at the edges of their types: a time of 4000000000 does not fit a signed
    // 32-bit number, and the base point's Index 0xFFFF is reported as -1 while its X stays 65535.
    // The second frame names image 3 although there is only one image; info must report that as it
    // stands. Size and Offset are left unset in some records to show their defaults, 0 and -1.
    f.Definitions = {{.Size = 9,
                      .Offset = 10,
                      .ImageDefs = {{.StartY = -1, .StartX = -2, .EndY = 3, .EndX = 4, .Flags = 5, .RleTotal = 30,
                                     .OffsetToOffsetsPart = 6, .OffsetToImageData = 7, .SizeOfImageData = 8, .Unknown1_1 = -9,
                                     .Unknown1_2 = 10, .Unknown1_3 = -11, .OffsetToUnknown1_4 = 12, .SizeOfUnknown1_4 = 13,
                                     .Size = 14, .Offset = 15}},
                      .Animations = {{.Size = 1, .Offset = 2, .Unknown1 = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 255},
                                      .Frames = {{.ImageDefIndex = 0, .Time = 120}, {.ImageDefIndex = 3, .Time = 4000000000u, .Size = 5, .Offset = 6}}}},
                      .Section3 = {{.Items = {{.Unknown1 = 1, .ScaleX = 2, .ScaleY = 3, .ImageDefIndex = 4, .Unknown5 = -6}}}},
                      .BasePoints = {{.Index = 0xFFFF, .X = 65535, .Y = 7}}}};
    // Five bytes are too few for the offsets given above, which is why the image is expected to be
    // marked as lying outside the file.
    f.ImageBlock = {1, 2, 3, 4, 5};
    return f;
}

// A 2x1 raw direct-colour image whose left pixel sits on the base point.
YpfFile TwoPixels()
{
    // The smallest sprite that can be drawn, used by the render tests. StartX and StartY are left
    // at 0, so EndX 2 and EndY 1 give the 2x1 size, and the 4 bytes of data are its two words. In
    // Flags 12, bit 8 means raw pixels and bit 4 means no shadow, so nothing but these two pixels
    // changes the board.
    YpfFile f;
    f.Definitions = {{.ImageDefs = {{.EndY = 1, .EndX = 2, .Flags = 12, .OffsetToImageData = 0, .SizeOfImageData = 4}}}};
    f.ImageBlock = Words({0x1234, 0xF800});
    return f;
}

// File writes its bytes into the test's directory and returns the path; Out only forms a path
// there and creates nothing, so a test can check whether the program made the file.
class CliSprite : public kelvandor::testing::CliTest {
protected:
    // A second call with the same name replaces the first file. Tests that need two inputs at once
    // must name them.
    std::string File(const Bytes& bytes, const char* name = "s.ypf") { return Write(bytes, name); }
    std::string Out(const char* name) { return (Dir / name).string(); }
};

// --- info ---------------------------------------------------------------------

TEST_F(CliSprite, InfoJsonGivesEveryRecordInTheFormatsNamesAndOrder)
{
    // SizeOfRLEPart and OffsetToRLEPart are not stored as such but worked out. The image has 4
    // rows, from -1 to 3, whose offsets take 16 bytes, so the run-length part starts at 6 + 16 =
    // 22 and holds 30 - 16 = 14 bytes.
    const auto r = RunProcess({Cli, "info", File(YpfBytes(FullSprite(true))), "--json"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    Json json = Json::parse(r.Out);
    ASSERT_EQ(json["Header"]["Palette"].size(), 256u);
    EXPECT_EQ(json["Header"]["Palette"][255], 765);
    // The palette is checked by its size and last entry, then taken out so that the expected text
    // need not list 256 numbers.
    json["Header"].erase("Palette");
    // Its image's row table lies past the 5-byte block: drawn in part.
    const Json expected = Json::parse(R"({
      "Header": {"Width": 40, "Height": 30, "Field_000C": -5, "HasPalette": true, "OffsetToImageData": 672},
      "ImageBlockSize": 5,
      "Definitions": [{
        "Size": 9, "Offset": 10,
        "ImageDefs": [{"StartY": -1, "StartX": -2, "EndY": 3, "EndX": 4, "Flags": 5, "SizeOfRLEPart": 14,
                       "OffsetToOffsetsPart": 6, "OffsetToRLEPart": 22, "OffsetToImageData": 7, "SizeOfImageData": 8,
                       "Unknown1_1": -9, "Unknown1_2": 10, "Unknown1_3": -11, "OffsetToUnknown1_4": 12,
                       "SizeOfUnknown1_4": 13, "Size": 14, "Offset": 15, "DataOutsideFile": true}],
        "AnimationDefs": [{"Size": 1, "Offset": 2, "Unknown1": [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 255],
                           "Frames": [{"ImageDefIndex": 0, "Time": 120, "Size": 0, "Offset": -1},
                                      {"ImageDefIndex": 3, "Time": 4000000000, "Size": 5, "Offset": 6}]}],
        "Section3Defs": [{"Size": 0, "Offset": -1,
                          "Items": [{"Unknown1": true, "ScaleX": 2, "ScaleY": 3, "ImageDefIndex": 4, "Unknown5": -6,
                                     "Size": 0, "Offset": -1}]}],
        "BasePointDefs": [{"Index": -1, "X": 65535, "Y": 7, "Size": 0, "Offset": -1}]
      }]
    })");
    EXPECT_EQ(json.dump(), expected.dump()); // the same keys in the same order
}

TEST_F(CliSprite, InfoJsonHasNoPaletteWithoutOne)
{
    const auto r = RunProcess({Cli, "info", File(YpfBytes(FullSprite(false))), "--json"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    const Json json = Json::parse(r.Out);
    EXPECT_FALSE(json["Header"].contains("Palette"));
    EXPECT_EQ(json["Header"]["HasPalette"], false);
    // The palette version above gives 672, which is 512 more: 256 entries of 2 bytes.
    EXPECT_EQ(json["Header"]["OffsetToImageData"], 160); // 20 of header, 140 of definition
}

TEST_F(CliSprite, InfoWithoutJsonSummarises)
{
    const auto r = RunProcess({Cli, "info", File(YpfBytes(FullSprite(true)))});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_NE(r.Out.find("Definitions: 1\n"), std::string::npos) << r.Out;
    // Size is end minus start, 4 - (-2) = 6 wide and 3 - (-1) = 4 high, and the position is given
    // as X, Y although the record stores Y first.
    EXPECT_NE(r.Out.find("Image 0: 6x4 at (-2, -1), run-length, pixel data at 7 (8 colour values)"), std::string::npos) << r.Out;
    // The time must be printed as unsigned; as a signed 32-bit number it would come out negative.
    EXPECT_NE(r.Out.find("Animation 0: 2 frames: image 0 for 120 ms, image 3 for 4000000000 ms"), std::string::npos) << r.Out;
}

TEST_F(CliSprite, InfoMarksTheImagesAFileCutShortDrawsOnlyInPart)
{
    // Two colour words; the cut file holds one and a half.
    const Bytes whole = YpfBytes(TwoPixels());
    // Dropping one byte leaves the header and definitions complete, so info must still succeed and
    // only mark the image, unlike a file cut inside its definitions, which fails.
    const Bytes cut(whole.begin(), whole.end() - 1);
    const auto marked = [](const std::string& out) { return out.find("DAMAGED: part of its data lies outside the file") != std::string::npos; };
    // Counts the marked images over all definitions. The key may be absent on a sound image, so
    // contains comes first: reading a missing key from a const Json is undefined.
    const auto markedInJson = [](const std::string& out) {
        int n = 0;
        const Json json = Json::parse(out);
        for (const Json& d : json["Definitions"])
            for (const Json& image : d["ImageDefs"])
                n += image.contains("DataOutsideFile") && image["DataOutsideFile"] == true ? 1 : 0;
        return n;
    };
    // The whole file is run as well as the cut one, so that a mark set on every image would fail
    // the test. Separate names keep both files in place.
    const auto wholeText = RunProcess({Cli, "info", File(whole, "whole.ypf")});
    const auto wholeJson = RunProcess({Cli, "info", File(whole, "whole.ypf"), "--json"});
    const auto cutText = RunProcess({Cli, "info", File(cut, "cut.ypf")});
    const auto cutJson = RunProcess({Cli, "info", File(cut, "cut.ypf"), "--json"});
    for (const auto* r : {&wholeText, &wholeJson, &cutText, &cutJson})
        ASSERT_EQ(r->ExitCode, 0) << r->Err;
    EXPECT_FALSE(marked(wholeText.Out)) << wholeText.Out;
    EXPECT_EQ(markedInJson(wholeJson.Out), 0);
    EXPECT_TRUE(marked(cutText.Out)) << cutText.Out;
    EXPECT_EQ(markedInJson(cutJson.Out), 1) << cutJson.Out;
}

TEST_F(CliSprite, InfoReadsAnArchiveMemberByExactNameOrIndex)
{
    const Bytes sprite = YpfBytes(FullSprite(false));
    // The name is encoded into the archive's own bytes, while the command line gives it as UTF-8,
    // so a match proves the conversion between them.
    const auto archive = File(DatFromMembers({{Ascii("x.bin"), {1}}, {Encode(u"chr\\\uC2AC\uB77C\uC784.ypf"), sprite}}), "a.dat");
    const auto byName = RunProcess({Cli, "info", archive, "--member", "chr\\슬라임.ypf", "--json"});
    ASSERT_EQ(byName.ExitCode, 0) << byName.Err;
    EXPECT_EQ(Json::parse(byName.Out)["Header"]["Width"], 40);
    // Indexes start at 0, so 1 is the sprite, the second member. Equal output shows that the way
    // of choosing a member leaves no trace in the JSON.
    const auto byIndex = RunProcess({Cli, "info", archive, "--index", "1", "--json"});
    EXPECT_EQ(byIndex.Out, byName.Out);

    // Only the case of the Latin letters differs, and that is enough to miss: --member is matched
    // exactly.
    const auto folded = RunProcess({Cli, "info", archive, "--member", "CHR\\슬라임.ypf"});
    EXPECT_EQ(folded.ExitCode, 1);
    EXPECT_NE(folded.Err.find("no member named \"CHR\\슬라임.ypf\""), std::string::npos) << folded.Err;
    // An archive with no member chosen is an error whose message must point to the option.
    const auto noMember = RunProcess({Cli, "info", archive});
    EXPECT_EQ(noMember.ExitCode, 1);
    EXPECT_NE(noMember.Err.find("--member"), std::string::npos) << noMember.Err;
    // Giving both selectors is a mistake in the command line, hence 2, even though each would be
    // valid alone.
    EXPECT_EQ(RunProcess({Cli, "info", archive, "--member", "x.bin", "--index", "1"}).ExitCode, 2);
    // With two members, 2 is the first index past the end.
    const auto past = RunProcess({Cli, "info", archive, "--index", "2"});
    EXPECT_EQ(past.ExitCode, 1);
    EXPECT_EQ(past.Err, "argument out of range\n  file: \"" + archive + "\"\n  there is no member 2: the archive has 2 members\n");
}

TEST_F(CliSprite, DamagedFilesFailWithTheirMessages)
{
    Bytes cut = YpfBytes(FullSprite(false));
    // Byte 40 falls inside the first definition, which starts after the 20-byte header. The 4-byte
    // field at byte 38 would need to reach byte 42, so the read must stop there and say so.
    cut.resize(40);
    // FILE stands for the path, which is known only once the file is written. The first case holds
    // just a version word, 0x10 or 16 in little-endian order.
    const struct {
        Bytes file;
        std::string message;
    } cases[] = {{{0x10, 0x00, 0, 0}, "unsupported file\n  file: \"FILE\"\n  the file is version 16; a sprite file is version 17\n"},
                 {cut, "stream read error\n  file: \"FILE\"\n  definition 0, image 0: 4 bytes are needed from byte 38, but the "
                       "data ends at byte 40\n"}};
    for (const auto& c : cases) {
        const std::string file = File(c.file);
        const auto r = RunProcess({Cli, "info", file});
        EXPECT_EQ(r.ExitCode, 1);
        std::string message = c.message;
        message.replace(message.find("FILE"), 4, file);
        EXPECT_EQ(r.Err, message);
        // Nothing may reach standard output before the failure is found, so a reader of the output
        // never gets half a summary.
        EXPECT_EQ(r.Out, "");
    }
}

// --- render -----------------------------------------------------------------------

TEST_F(CliSprite, RenderRgb565IsTheComposedSurfaceAsLittleEndianWords)
{
    // 17 by 9 is not a multiple of the 8-pixel squares, so a wrong row length or a board drawn
    // only in whole squares would show.
    const auto out = Out("a.rgb565");
    const auto r = RunProcess({Cli, "render", File(YpfBytes(TwoPixels())), "--def", "0", "--image", "0", "--base", "3,2",
                               "--size", "17x9", "-o", out});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    // The file has no header: rows run from the top, two bytes a pixel, low byte first. The base
    // 3,2 puts the two sprite pixels at (3, 2) and (4, 2), and every other pixel is board.
    ByteWriter expected;
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 17; ++x)
            expected.U16(y == 2 && x == 3 ? 0x1234 : y == 2 && x == 4 ? 0xF800 : Board(x, y));
    EXPECT_EQ(ReadFile(out), expected.Data());
}

TEST_F(CliSprite, RenderDefaultsTo448x431WithTheBaseAtTheCentreThreeQuartersDown)
{
    // The capitals are deliberate: the output's extension is accepted in either case.
    const auto out = Out("a.RGB565");
    const auto r = RunProcess({Cli, "render", File(YpfBytes(TwoPixels())), "--def", "0", "--image", "0", "-o", out});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    const Bytes bytes = ReadFile(out);
    ASSERT_EQ(bytes.size(), 448u * 431u * 2u);
    // Puts a pixel's word together from its two bytes, low byte first, with rows of 448 pixels.
    const auto word = [&](int x, int y) { return bytes[2 * (y * 448 + x)] | (bytes[2 * (y * 448 + x) + 1] << 8); };
    // The default base is 448 / 2 = 224 across and 431 * 3 / 4 = 323.25, cut to 323, down.
    EXPECT_EQ(word(224, 323), 0x1234);
    EXPECT_EQ(word(225, 323), 0xF800);
    // The neighbour to the left must still be board, which catches a sprite drawn one pixel too
    // far left.
    EXPECT_EQ(word(223, 323), Board(223, 323));
    EXPECT_EQ(word(447, 430), Board(447, 430));
}

TEST_F(CliSprite, RenderPngIs8BitRgbWidenedByBitReplication)
{
    YpfFile f = TwoPixels();
    // Widened to 4 pixels, so the data size must grow with it to 4 * 2 = 8 bytes.
    f.Definitions[0].ImageDefs[0].EndX = 4;
    f.Definitions[0].ImageDefs[0].SizeOfImageData = 8;
    f.ImageBlock = Words({0x1234, 0xF800, 0x0841, 0x0000});
    const auto out = Out("a.png");
    // Base 0,1 puts the sprite in row 1 and leaves row 0 as pure board, so both can be sampled.
    const auto r = RunProcess({Cli, "render", File(YpfBytes(f)), "--def", "0", "--image", "0", "--base", "0,1", "--size", "10x9", "-o", out});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    const auto png = kelvandor::testing::ReadPngRgba(ReadFile(out));
    ASSERT_TRUE(png.Ok);
    ASSERT_EQ(png.Width, 10u);
    ASSERT_EQ(png.Height, 9u);
    EXPECT_EQ(png.Format, static_cast<png_uint_32>(PNG_FORMAT_RGB)); // 8 bits, colour, no alpha
    // The reader hands back four bytes a pixel whatever the file holds, so the step is 4 and the
    // alpha byte is left out.
    const auto px = [&](int x, int y) {
        const size_t at = static_cast<size_t>(4 * (y * 10 + x));
        return std::vector<int>{png.Pixels[at], png.Pixels[at + 1], png.Pixels[at + 2]};
    };
    // Each channel's top bits are repeated below it. Red 23 has 5 bits: 23 * 8 = 184, plus 23 / 4
    // = 5, gives 189. Green 47 has 6 bits: 47 * 4 = 188, plus 47 / 16 = 2, gives 190. Plain
    // shifting would give 184 and 188, and white would not reach 255.
    EXPECT_EQ(px(0, 0), (std::vector<int>{189, 190, 189})); // grey 0xBDF7: 23, 47, 23
    EXPECT_EQ(px(8, 0), (std::vector<int>{255, 255, 255}));
    EXPECT_EQ(px(0, 1), (std::vector<int>{16, 69, 165}));   // 0x1234: 2, 17, 20
    EXPECT_EQ(px(1, 1), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(px(2, 1), (std::vector<int>{8, 8, 8}));       // 0x0841: 1, 2, 1
    EXPECT_EQ(px(3, 1), (std::vector<int>{0, 0, 0}));
}

TEST_F(CliSprite, RenderFromAnArchiveMemberMatchesTheFile)
{
    const Bytes sprite = YpfBytes(TwoPixels());
    const auto archive = File(DatFromMembers({{Ascii("a.ypf"), sprite}}), "a.dat");
    const auto fromFile = Out("f.rgb565"), fromMember = Out("m.rgb565");
    // Both runs must succeed before the outputs are compared, or the comparison would say nothing
    // about the drawing.
    ASSERT_EQ(RunProcess({Cli, "render", File(sprite), "--def", "0", "--image", "0", "--size", "20x20", "-o", fromFile}).ExitCode, 0);
    const auto r = RunProcess({Cli, "render", archive, "--member", "a.ypf", "--def", "0", "--image", "0", "--size", "20x20", "-o", fromMember});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(ReadFile(fromMember), ReadFile(fromFile));
}

TEST_F(CliSprite, RenderRefusesWhatItCannotDraw)
{
    const auto sprite = File(YpfBytes(TwoPixels()));
    const auto out = Out("x.png");
    // Exit code 1 marks a sound command that asks for something the sprite lacks, and 2 a command
    // line that is wrong in itself. The -1 case also shows that a negative number is taken as the
    // option's value and not as another option.
    const struct {
        std::vector<std::string> args;
        int exit;
        std::string err;
    } cases[] = {
        {{"--def", "1", "--image", "0", "-o", out}, 1, "no definition 1: the file has 1\n"},
        {{"--def", "0", "--image", "1", "-o", out}, 1, "no image 1 in definition 0: it has 1\n"},
        {{"--def", "0", "--image", "-1", "-o", out}, 1, "no image -1 in definition 0: it has 1\n"},
        {{"--def", "0", "--image", "0", "--size", "0x5", "-o", out}, 2, "--size must be WxH, each from 1 to 16384\n"},
        {{"--def", "0", "--image", "0", "--size", "5by5", "-o", out}, 2, "--size must be WxH, each from 1 to 16384\n"},
        {{"--def", "0", "--image", "0", "--base", "3", "-o", out}, 2, "--base must be X,Y\n"},
        {{"--def", "0", "--image", "0", "-o", Out("x.bmp")}, 2, "the output must end in .png or .rgb565\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {Cli, "render", sprite};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto r = RunProcess(argv);
        EXPECT_EQ(r.ExitCode, c.exit) << c.err;
        // The whole of standard error is compared, so an extra line fails as well as a wrong one.
        EXPECT_EQ(r.Err, c.err);
    }
    // Checked once after the loop: none of the refused renders naming this path may have created
    // it.
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(CliSprite, RenderOfANegativeRowCountIsTheRangeErrorAndWritesNothing)
{
    YpfFile f;
    // EndY 1 less StartY 2 gives -1 rows, while the width is a valid 2, so the row count alone
    // causes the error.
    f.Definitions = {{.ImageDefs = {{.StartY = 2, .EndY = 1, .EndX = 2, .Flags = 0}}}};
    const auto out = Out("n.rgb565");
    const auto r = RunProcess({Cli, "render", File(YpfBytes(f)), "--def", "0", "--image", "0", "-o", out});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(r.Err, "range check error\n");
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(CliSprite, RenderReplacesItsOutputWholeAndNeverThroughALink)
{
    const auto sprite = File(YpfBytes(TwoPixels()));
    const auto out = Out("old.png");
    // The old content is not a PNG, so a readable picture later proves that the file was replaced.
    WriteFile(out, {1, 2, 3});
    // A failed render keeps the old file as it was.
    auto r = RunProcess({Cli, "render", sprite, "--def", "0", "--image", "5", "-o", out});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(ReadFile(out), (Bytes{1, 2, 3}));
    r = RunProcess({Cli, "render", sprite, "--def", "0", "--image", "0", "--size", "4x4", "-o", out});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(kelvandor::testing::ReadPngRgba(ReadFile(out)).Width, 4);

    WriteFile(Dir / "elsewhere.txt", {7});
    // The link has a valid .png name and the render itself is sound, so only the link can be the
    // reason for refusal.
    std::filesystem::create_symlink(Dir / "elsewhere.txt", Dir / "link.png");
    r = RunProcess({Cli, "render", sprite, "--def", "0", "--image", "0", "-o", Out("link.png")});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_NE(r.Err.find("symbolic links are not followed"), std::string::npos) << r.Err;
    // Both ends are checked: the target must keep its content, and the link must not be swapped
    // for a regular file.
    EXPECT_EQ(ReadFile(Dir / "elsewhere.txt"), Bytes{7});
    EXPECT_TRUE(std::filesystem::is_symlink(Dir / "link.png"));
    // Nothing left under a temporary name.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Dir.Path()))
        names.push_back(entry.path().filename().string());
    // A directory is listed in no fixed order, so the names are sorted before the comparison.
    // s.ypf is the input under File's default name.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"elsewhere.txt", "link.png", "old.png", "s.ypf"}));
}

// --- The demo archive -------------------------------------------------------------

TEST(DemoArchive, IsExactlyWhatItsGeneratorWrites)
{
    TempDir dir;
    const auto made = dir / "demo.dat";
    // The generator is given one path and also writes demo-v2.dat into the same directory, where
    // it is read further down.
    const auto r = RunProcess({KELVANDOR_MAKE_DEMO, made.string()});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    const Bytes fresh = ReadFile(made);
    const Bytes committed = ReadFile(KELVANDOR_DEMO);
    // Without this, two empty results would compare as equal and pass.
    ASSERT_FALSE(committed.empty());
    // Comparing inside EXPECT_TRUE keeps a failure from printing both archives byte by byte; the
    // sizes and the remedy are printed instead.
    EXPECT_TRUE(fresh == committed) << "examples/demo.dat is stale: regenerate it with make_demo (" << fresh.size()
                                    << " bytes made, " << committed.size() << " committed)";
    // The update beside it, which the comparison's examples use.
    const Bytes update = ReadFile(dir / "demo-v2.dat");
    const Bytes committedUpdate = ReadFile(std::filesystem::path(KELVANDOR_DEMO).parent_path() / "demo-v2.dat");
    ASSERT_FALSE(committedUpdate.empty());
    EXPECT_TRUE(update == committedUpdate) << "examples/demo-v2.dat is stale: regenerate it with make_demo";
}

TEST(FuzzSeeds, AreExactlyWhatTheirGeneratorWrites)
{
    TempDir dir;
    const auto r = RunProcess({KELVANDOR_FUZZ_SEEDS, dir.Path().string()});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    const std::filesystem::path committed = KELVANDOR_FUZZ_CORPUS;
    const std::vector<std::string> names = FilesUnder(dir.Path());
    ASSERT_FALSE(names.empty());
    // Comparing the lists of names catches a seed that is missing and one that is left over; the
    // loop below compares only the contents of the names just generated.
    EXPECT_EQ(FilesUnder(committed), names) << "fuzz/corpus is stale: regenerate it with kelvandor_fuzz_seeds";
    for (const std::string& name : names)
        EXPECT_TRUE(ReadFile(dir / name) == ReadFile(committed / name))
            << "fuzz/corpus/" << name << " is stale: regenerate it with kelvandor_fuzz_seeds";
}

TEST(DemoArchive, HoldsWhatItPromises)
{
    // This test loads the committed archive through the library itself and not through the
    // program.
    TAsDat dat;
    dat.LoadFromFile(KELVANDOR_DEMO);
    std::set<std::u16string> names;
    // Each flag is set by any sprite that has the feature, so the archive as a whole must cover
    // them all, not each sprite.
    bool palette = false, direct = false, raw = false, runLength = false, shadow = false, timedAnimation = false;
    for (int32_t m = 0; m < dat.Count(); ++m) {
        const std::u16string name = dat.NameOf(m);
        names.insert(name);
        if (ExtractFileExt(name) != u".ypf")
            continue;
        TAsYpf ypf;
        ypf.LoadFromDat(dat, m);
        (ypf.Header().HasPalette ? palette : direct) = true;
        for (int32_t d = 0; d < ypf.Count(); ++d) {
            const TAsYpfDefinition& def = ypf.Definitions(d);
            for (size_t i = 0; i < def.ImageDefs.size(); ++i) {
                const TAsYpfImageDef& image = def.ImageDefs[i];
                ((image.Flags & 8) ? raw : runLength) = true;
                // A clear bit 4 means the image is drawn with a shadow.
                shadow = shadow || (image.Flags & 4) == 0;
                // Every image shows something over the checkerboard.
                Rgb565Bitmap board(96, 96);
                DrawCheckerboard(board);
                // The base {48, 72} is halfway across and three quarters down, as in the default
                // render. One pixel differing from the bare board is enough; an image lying wholly
                // outside the 96x96 area would fail.
                const Rgb565Bitmap picture = ComposePicture(ypf, 96, 96, {48, 72}, d, static_cast<int32_t>(i));
                EXPECT_NE(picture.Pixels(), board.Pixels()) << ToUtf8(name) << " " << d << "/" << i;
            }
            for (const TAsYpfAnimationDef& a : def.AnimationDefs) {
                std::set<uint32_t> times;
                for (const TAsYpfAnimationFrameDef& f : a.Frames) {
                    // Every frame must name an image of its own definition, which the reader does
                    // not enforce, as the info tests show.
                    EXPECT_LT(f.ImageDefIndex, def.ImageDefs.size());
                    times.insert(f.Time);
                }
                // At least three frames with three different times must occur within one
                // animation; times spread over several animations do not count.
                timedAnimation = timedAnimation || (a.Frames.size() >= 3 && times.size() >= 3);
            }
        }
    }
    EXPECT_TRUE(palette && direct && raw && runLength && shadow && timedAnimation);
    EXPECT_TRUE(names.count(u"Portals.tbl"));
    EXPECT_TRUE(names.count(u"\uC2AC\uB77C\uC784.ypf")); // 슬라임
    EXPECT_TRUE(names.count(u"effect\\\uBD88\uAF43.ypf")); // a subfolder: effect\불꽃
}

} // namespace
