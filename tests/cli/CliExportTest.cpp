// kelvandor-cli export end to end: the files it writes for a sprite, their
// pixels against render's, the animation read back, archive members by name
// and index, and --all-sprites keeping every file inside its folder.

#include "formats/asypf.h"
#include "platform/Paths.h"

#include "PictureReaders.h"
#include "SpriteWriter.h"
#include "CliTest.h"
#include "TestSupport.h"
#include "Writers.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <random>

using namespace kelvandor;
using namespace kelvandor::writers;
using kelvandor::testing::FilesUnder;
using kelvandor::testing::ReadGifAnimation;
using kelvandor::testing::ReadPngRgba;
using kelvandor::testing::ReadWebpAnimation;
using kelvandor::testing::RunProcess;
using Json = nlohmann::json;

namespace {

using kelvandor::testing::Cli;

// Runs of one to four pixels at assorted alphas, transparent ones among
// them, with a last column no run covers.
SpritePicture Runs(int32_t w, int32_t h, uint32_t seed)
{
    // std::mt19937 gives the same numbers for a seed on every platform, so each picture is the
    // same in each run and a failure can be repeated.
    std::mt19937 rng(seed);
    // 31, opaque, is listed twice so that it is drawn twice as often as each of the others. The
    // rest cover transparent, nearly transparent, about half and nearly opaque.
    constexpr uint8_t Alphas[] = {0, 3, 16, 29, 31, 31};
    SpritePicture p(w, h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w;) {
            // One alpha for the whole run, chosen before its length.
            const uint8_t alpha = x == w - 1 ? 0 : Alphas[rng() % std::size(Alphas)];
            // This loop is the one that moves x, which is why the loop over the row has no step of
            // its own. A run is cut off at the end of the row: one of length 4 begun at x = 10 in
            // a row of 12 covers just 10 and 11.
            for (int32_t k = static_cast<int32_t>(rng() % 4) + 1; k > 0 && x < w; --k, ++x) {
                // Checked again for each pixel, because a run begun further left can reach the
                // last column, which has to stay transparent.
                p.Alpha[p.At(x, y)] = x == w - 1 ? 0 : alpha;
                // Transparent pixels get a random colour too, so code that let the colour of an
                // invisible pixel through would be noticed.
                p.Colour[p.At(x, y)] = static_cast<uint16_t>(rng());
            }
        }
    return p;
}

// The pictures a sprite was made from, by definition and image, with
// whether they were stored raw (opaque).
struct Source {
    SpritePicture Picture;
    // For a raw image the alphas in Picture are not stored, so the tests expect 31 everywhere
    // instead of reading them.
    bool Raw = false;
};

// Definition 0: run-length, raw, without pixel data, and one without area;
// an animation of two frames and one of none. Definition 1: one image.
struct Sprite {
    // The tests turn this into bytes with YpfBytes, some after adding an image of their own to a
    // definition.
    YpfFile File;
    // Has the same indexes as the definitions and images in File, but leaves out definition 0's
    // fourth image, the one without area. A loop over Pictures therefore visits only images that
    // give a PNG.
    std::vector<std::vector<Source>> Pictures;
};

// Returns the same sprite at each call, since the seeds are fixed, so a test may call it twice and
// get equal bytes. File names, canvas sizes and times expected further down all rest on the
// numbers here.
Sprite MakeSprite()
{
    Sprite s;
    ImageBlockBuilder block(false);
    // Filled before the definitions are built, because the builder calls below read their pictures
    // from here.
    s.Pictures = {{{Runs(12, 9, 1)}, {Runs(5, 7, 2), true}, {Runs(8, 4, 3)}}, {{Runs(10, 3, 4)}}};
    // The two numbers before each picture are its left and top edge. The 12x9 image at (-6, -8) so
    // ends at (6, 1), and the 5x7 one at (-2, -7) ends at (3, 0). The last image starts and ends
    // at X 3, so it has no width and gets no picture.
    YpfDefinition d0{.ImageDefs = {block.RunLength(-6, -8, s.Pictures[0][0].Picture), block.Raw(-2, -7, s.Pictures[0][1].Picture),
                                   block.RunLength(-4, -2, s.Pictures[0][2].Picture, false),
                                   {.StartY = 0, .StartX = 3, .EndY = 5, .EndX = 3, .Flags = 12}},
                     .Animations = {{.Frames = {{0, 100}, {1, 200}}}, {}}};
    YpfDefinition d1{.ImageDefs = {block.RunLength(1, 2, s.Pictures[1][0].Picture)}};
    s.File.Definitions = {d0, d1};
    // Taken only after both definitions are built, so that the block holds the data of every image
    // they describe.
    s.File.ImageBlock = block.Take();
    return s;
}

// The two colours of the board render draws on, in RGB565. Grey is 23 of 31 in red and blue and 47
// of 63 in green.
constexpr uint16_t Grey = 0xBDF7, White = 0xFFFF;

// Squares of 8 pixels, counted from the top left of the surface: (0, 0) is grey, (8, 0) is white
// because 1 + 0 is odd, and (8, 8) is grey again.
uint16_t Board(int32_t x, int32_t y)
{
    return (x / 8 + y / 8) % 2 == 0 ? Grey : White;
}

// The same blend as the drawing code, written out here: each channel
// (a x s) div 31 + ((31 - a) x d) div 31.
uint16_t Blend(uint16_t s, uint16_t d, uint32_t a)
{
    // The two products are divided apart, and each division drops its remainder. Channel value 23
    // over 23 at alpha 16 gives 368 / 31 = 11 and 345 / 31 = 11, so 22, where a single division of
    // the sum would give 23. Joining them would make the comparison with render fail by one here
    // and there.
    const auto ch = [&](int shift, uint32_t mask) {
        return ((a * ((s >> shift) & mask)) / 31 + ((31 - a) * ((d >> shift) & mask)) / 31) << shift;
    };
    // Red and blue have five bits and green six, but all three are weighted by the same alpha out
    // of 31.
    return static_cast<uint16_t>(ch(11, 0x1F) | ch(5, 0x3F) | ch(0, 0x1F));
}

using CliExport = kelvandor::testing::CliTest;

TEST_F(CliExport, WritesAPngPerImageWithAreaAWebpPerAnimationWithFramesAndTheSidecar)
{
    const auto out = Dir / "out";
    const auto r = RunProcess({Cli, "export", Write(YpfBytes(MakeSprite().File), "s.ypf"), "-o", out.string()});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Err, "");
    // Definition 0 has four images and two animations, yet there is no def0_img3 and no
    // def0_anim1: one has no area, the other no frames.
    EXPECT_EQ(FilesUnder(out), (std::vector<std::string>{"def0_anim0.webp", "def0_img0.png", "def0_img1.png", "def0_img2.png",
                                                         "def1_img0.png", "sprite.json"}));
    const Json sidecar = Json::parse(ReadFile(out / "sprite.json"));
    // What gives no file keeps its entry, with File set to null, so positions in the sidecar still
    // match the indexes in the sprite.
    EXPECT_EQ(sidecar["Definitions"][0]["ImageDefs"][3]["File"], nullptr);
    EXPECT_EQ(sidecar["Definitions"][0]["AnimationDefs"][0]["File"], "def0_anim0.webp");
    EXPECT_EQ(sidecar["Definitions"][0]["AnimationDefs"][1]["File"], nullptr);
    EXPECT_EQ(sidecar["Definitions"][1]["ImageDefs"][0]["File"], "def1_img0.png");
}

// The sidecar records the sprite file the export was made from: its size
// and the SHA-256 of its bytes.
TEST_F(CliExport, TheSidecarRecordsTheSpritesSizeAndHash)
{
    const Bytes sprite = YpfBytes(MakeSprite().File);
    const auto out = Dir / "out";
    ASSERT_EQ(RunProcess({Cli, "export", Write(sprite, "s.ypf"), "-o", out.string()}).ExitCode, 0);
    const Json sidecar = Json::parse(ReadFile(out / "sprite.json"));
    // sha256sum prints 64 hex digits and then the file's name. An independent program is asked, so
    // the hash is not checked against the code that made it.
    const std::string sha = RunProcess({"/usr/bin/sha256sum", (Dir / "s.ypf").string()}).Out.substr(0, 64);
    // Stops here if the tool printed nothing useful, rather than comparing the sidecar with an
    // empty string.
    ASSERT_EQ(sha.size(), 64u);
    // The whole object is compared, so a further field, such as the path of the source, would fail
    // the test.
    EXPECT_EQ(sidecar["ExportedFrom"], (Json{{"Size", sprite.size()}, {"SHA256", sha}}));
}

// An export into a folder that holds other bytes under its names (edits of
// an earlier export) names them and writes nothing, unless --overwrite;
// files with the very bytes it would write are left as they are.
TEST_F(CliExport, RefusesToReplaceEditedFilesUnlessOverwrite)
{
    const std::string sprite = Write(YpfBytes(MakeSprite().File), "s.ypf");
    const auto out = Dir / "out";
    ASSERT_EQ(RunProcess({Cli, "export", sprite, "-o", out.string()}).ExitCode, 0);
    const std::vector<std::string> files = FilesUnder(out);
    // The inode tells whether a file was replaced by a newly made one, which its bytes cannot show
    // when they are equal. Anything but a regular file gives 0, so IdentityOf is asked only about
    // a file that is there.
    const auto inode = [&](const char* name) { return std::filesystem::status(out / name).type() == std::filesystem::file_type::regular
                                                          ? kelvandor::os::IdentityOf(out / name)->Inode
                                                          : 0; };
    const uint64_t sidecarInode = inode("sprite.json");

    // No --overwrite is needed for a second run: files that already hold the right bytes are no
    // reason to refuse.
    auto r = RunProcess({Cli, "export", sprite, "-o", out.string()});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(inode("sprite.json"), sidecarInode) << "an identical file was written again";

    const Bytes edited = Ascii("edited");
    // Two files are edited so that the message has to list both, not stop at the first.
    WriteFile(out / "def0_img2.png", edited);
    WriteFile(out / "def1_img0.png", edited);
    const Bytes sidecar = ReadFile(out / "sprite.json");
    r = RunProcess({Cli, "export", sprite, "-o", out.string()});
    EXPECT_EQ(r.ExitCode, 1);
    // The full text is compared, so the order of the names counts as well.
    EXPECT_EQ(r.Err, out.string() + " holds files that differ from what export writes: def0_img2.png, def1_img0.png; "
                                    "nothing written (--overwrite replaces them)\n");
    EXPECT_EQ(ReadFile(out / "def0_img2.png"), edited);
    EXPECT_EQ(ReadFile(out / "def1_img0.png"), edited);
    // Together with the two checks above: the edits are kept, and no file was added or taken away
    // by the refused run.
    EXPECT_EQ(FilesUnder(out), files);

    r = RunProcess({Cli, "export", sprite, "-o", out.string(), "--overwrite"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_NE(ReadFile(out / "def0_img2.png"), edited);
    EXPECT_NE(ReadFile(out / "def1_img0.png"), edited);
    // The sidecar was not edited, so --overwrite must leave it alone too. Its inode is compared
    // next, as equal bytes alone would also result from writing it again.
    EXPECT_EQ(ReadFile(out / "sprite.json"), sidecar);
    EXPECT_EQ(inode("sprite.json"), sidecarInode);
}

// Each PNG against render's RGB565 picture of the same image at the base
// offset the sidecar gives, on a surface of the image's size: where the
// PNG is transparent render shows the board, where it is opaque render
// shows its colour, and in between the blend; its alpha is the run's.
TEST_F(CliExport, PngPixelsAreRendersWithTheRunAlphas)
{
    const Sprite sprite = MakeSprite();
    const auto source = Write(YpfBytes(sprite.File), "s.ypf");
    const auto out = Dir / "out";
    ASSERT_EQ(RunProcess({Cli, "export", source, "-o", out.string()}).ExitCode, 0);
    const Json sidecar = Json::parse(ReadFile(out / "sprite.json"));
    // Goes by Pictures rather than by the sidecar, which passes over the image without area; that
    // one has no PNG to read.
    for (size_t d = 0; d < sprite.Pictures.size(); ++d)
        for (size_t i = 0; i < sprite.Pictures[d].size(); ++i) {
            SCOPED_TRACE("definition " + std::to_string(d) + ", image " + std::to_string(i));
            const Json& entry = sidecar["Definitions"][d]["ImageDefs"][i];
            const Source& made = sprite.Pictures[d][i];
            // The sizes are asserted first because the loops below index the made picture, the PNG
            // and render's output by the same x and y.
            const int32_t w = entry["Width"], h = entry["Height"];
            ASSERT_EQ(w, made.Picture.Width);
            ASSERT_EQ(h, made.Picture.Height);
            const auto rendered = (Dir / "r.rgb565").string();
            // The sidecar's base moves the image's top left corner to (0, 0), and the surface is
            // just as large as the image. Render's pixel (x, y) is then the PNG's pixel (x, y).
            const auto r = RunProcess({Cli, "render", source, "--def", std::to_string(d), "--image", std::to_string(i), "--base",
                                       std::to_string(entry["BaseX"].get<int>()) + "," + std::to_string(entry["BaseY"].get<int>()), "--size",
                                       std::to_string(w) + "x" + std::to_string(h), "-o", rendered});
            ASSERT_EQ(r.ExitCode, 0) << r.Err;
            const Bytes words = ReadFile(rendered);
            const auto png = ReadPngRgba(ReadFile(out / entry["File"].get<std::string>()));
            ASSERT_TRUE(png.Ok);
            ASSERT_EQ(png.Width, static_cast<uint32_t>(w));
            ASSERT_EQ(png.Height, static_cast<uint32_t>(h));
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x) {
                    // The index of the pixel, row by row. It is used times 4 for the PNG's RGBA
                    // and times 2 for render's 16-bit words.
                    const size_t at = static_cast<size_t>(y * w + x);
                    const uint8_t* px = png.Pixels.data() + at * 4;
                    // Render's file stores each word with its low byte first.
                    const auto drawn = static_cast<uint16_t>(words[2 * at] | (words[2 * at + 1] << 8));
                    const uint8_t a5 = made.Raw ? 31 : made.Picture.Alpha[made.Picture.At(x, y)];
                    // Five bits are widened to eight by repeating the top ones at the bottom: 3
                    // gives 24, 16 gives 128 + 4 = 132, and 31 gives 248 + 7 = 255, so opaque
                    // stays fully opaque.
                    ASSERT_EQ(px[3], (a5 << 3) | (a5 >> 2)) << "alpha at (" << x << ", " << y << ")";
                    // Keeping the top 5, 6 and 5 bits gives back the RGB565 colour from which the
                    // PNG's eight-bit channels were widened.
                    const auto colour = static_cast<uint16_t>(((px[0] >> 3) << 11) | ((px[1] >> 2) << 5) | (px[2] >> 3));
                    // Alpha 0 and 31 are kept apart from the blend, because its two divisions
                    // would only be exact there by chance of the formula; between them the
                    // rounding has to match render's.
                    const uint16_t expected = a5 == 0 ? Board(x, y) : a5 == 31 ? colour : Blend(colour, Board(x, y), a5);
                    ASSERT_EQ(drawn, expected) << "at (" << x << ", " << y << ")";
                }
        }
}

TEST_F(CliExport, TheAnimationDecodesToItsFramesAndTimes)
{
    const auto out = Dir / "out";
    ASSERT_EQ(RunProcess({Cli, "export", Write(YpfBytes(MakeSprite().File), "s.ypf"), "-o", out.string()}).ExitCode, 0);
    const auto webp = ReadWebpAnimation(ReadFile(out / "def0_anim0.webp"));
    ASSERT_TRUE(webp.Ok);
    // Image 0 spans (-6,-8)-(6,1), image 1 (-2,-7)-(3,0).
    EXPECT_EQ(webp.Width, 12);
    // The canvas is the smallest box around both frames: from -6 to 6 across, which is 12, and
    // from -8 to 1 down, which is 9.
    EXPECT_EQ(webp.Height, 9);
    EXPECT_EQ(webp.Frames.size(), 2u);
    // The times are the ends of the frames counted from the start: 100, then 100 + 200 = 300.
    EXPECT_EQ(webp.EndTimes, (std::vector<int>{100, 300}));
    // In WebP a loop count of 0 means that the animation repeats without end.
    EXPECT_EQ(webp.LoopCount, 0u);
    const Json animation = Json::parse(ReadFile(out / "sprite.json"))["Definitions"][0]["AnimationDefs"][0];
    EXPECT_EQ(animation["Width"], 12);
    EXPECT_EQ(animation["Height"], 9);
    // The base is where the sprite's origin lies on the canvas. With the left edge at -6 and the
    // top at -8 that is (6, 8).
    EXPECT_EQ(animation["BaseX"], 6);
    EXPECT_EQ(animation["BaseY"], 8);
}

// --- --gif ----------------------------------------------------------------------------

// What ImageMagick makes of frame N of a GIF: its RGBA, transparent pixels
// black.
Bytes MagickFrame(const std::filesystem::path& gif, size_t frame)
{
    // The number in brackets picks one frame, and "rgba:-" writes its bare pixels to stdout, four
    // bytes each and with no header.
    const auto r = RunProcess({"/usr/bin/convert", gif.string() + "[" + std::to_string(frame) + "]", "-depth", "8", "rgba:-"});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    Bytes rgba(r.Out.begin(), r.Out.end());
    // The colour behind a transparent pixel means nothing, and programs differ in what they put
    // there. Setting it to black makes it equal to the zeroes of an untouched pixel in
    // GifCanvasFromPng.
    for (size_t i = 0; i + 3 < rgba.size(); i += 4)
        if (rgba[i + 3] == 0)
            rgba[i] = rgba[i + 1] = rgba[i + 2] = 0;
    return rgba;
}

// The canvas of an animation frame as a GIF shows it, made from the
// exported PNG placed as the sidecar says: alpha cut at half, or blended
// over a matte when given.
Bytes GifCanvasFromPng(const Json& animation, const Json& image, const std::filesystem::path& folder,
                       const std::optional<std::array<int, 3>>& matte)
{
    const int32_t w = animation["Width"], h = animation["Height"];
    // Starts out transparent black, which is what remains wherever the image does not reach or its
    // pixels are left out.
    Bytes canvas(static_cast<size_t>(w * h * 4), 0);
    const auto png = ReadPngRgba(ReadFile(folder / image["File"].get<std::string>()));
    // EXPECT and not ASSERT, because an ASSERT returns without a value and so works only in a
    // function returning void.
    EXPECT_TRUE(png.Ok);
    // The distance from the canvas's left edge to the image's. For image 1, which starts at (-2,
    // -7), that is 6 - 2 = 4, and 8 - 7 = 1 from the top.
    const int32_t left = animation["BaseX"].get<int32_t>() - image["BaseX"].get<int32_t>();
    const int32_t top = animation["BaseY"].get<int32_t>() - image["BaseY"].get<int32_t>();
    for (uint32_t y = 0; y < png.Height; ++y)
        for (uint32_t x = 0; x < png.Width; ++x) {
            const uint8_t* p = png.Pixels.data() + (y * png.Width + x) * 4;
            uint8_t* out = canvas.data() + ((static_cast<size_t>(top) + y) * static_cast<size_t>(w) + static_cast<size_t>(left) + x) * 4;
            // Without a matte the cut is at 128: run alpha 16, widened to 132, is kept and alpha
            // 3, widened to 24, is dropped. With a matte only a pixel of alpha 0 stays
            // transparent.
            if (p[3] == 0 || (!matte && p[3] < 128))
                continue;
            // With a matte each channel is the rounded mean weighted by alpha. A 255 at alpha 132
            // over 0x20 gives (33660 + 3936) / 255 = 147.4, so 147. Without one the colour is
            // taken as it is.
            for (size_t k = 0; k < 3; ++k)
                out[k] = matte ? static_cast<uint8_t>(std::lround((p[k] * p[3] + (*matte)[k] * (255 - p[3])) / 255.0)) : p[k];
            // GIF has no partial transparency, so a pixel that is drawn at all is drawn opaque.
            out[3] = 255;
        }
    return canvas;
}

TEST_F(CliExport, GifWritesEachAnimationAsAGifThatImageMagickReadsAsTheWebpsFrames)
{
    const auto out = Dir / "out";
    const auto source = Write(YpfBytes(MakeSprite().File), "s.ypf");
    // Both rounds write into one folder, hence --overwrite: the GIF of the second differs from
    // that of the first, which export would otherwise refuse to replace.
    for (const bool matte : {false, true}) {
        SCOPED_TRACE(matte ? "--matte #204060" : "cut at half");
        std::vector<std::string> argv{Cli, "export", source, "-o", out.string(), "--gif", "--overwrite"};
        if (matte)
            argv.insert(argv.end(), {"--matte", "#204060"});
        const auto r = RunProcess(argv);
        ASSERT_EQ(r.ExitCode, 0) << r.Err;
        EXPECT_EQ(r.Err, "");
        // The GIF takes the place of the WebP file, and the sidecar's File has to follow; the PNGs
        // are written either way.
        EXPECT_EQ(FilesUnder(out), (std::vector<std::string>{"def0_anim0.gif", "def0_img0.png", "def0_img1.png", "def0_img2.png",
                                                             "def1_img0.png", "sprite.json"}));
        const Json sidecar = Json::parse(ReadFile(out / "sprite.json"));
        const Json& animation = sidecar["Definitions"][0]["AnimationDefs"][0];
        EXPECT_EQ(animation["File"], "def0_anim0.gif");

        const auto gif = out / "def0_anim0.gif";
        const auto identify = RunProcess({"/usr/bin/identify", "-format", "%T %wx%h ", gif.string()});
        ASSERT_EQ(identify.ExitCode, 0) << identify.Err;
        // %T is the frame's time in hundredths of a second. Both frames are reported at the full
        // canvas size, although image 1 is only 5x7.
        EXPECT_EQ(identify.Out, "10 12x9 20 12x9 "); // 100 and 200 ms
        for (size_t f = 0; f < 2; ++f) {
            // Goes from the frame to its image by ImageDefIndex, as frames need not use the images
            // in order.
            const Json& image = sidecar["Definitions"][0]["ImageDefs"][animation["Frames"][f]["ImageDefIndex"].get<size_t>()];
            EXPECT_EQ(MagickFrame(gif, f), GifCanvasFromPng(animation, image, out,
                                                             matte ? std::optional<std::array<int, 3>>({0x20, 0x40, 0x60})
                                                                   : std::nullopt))
                << "frame " << f;
        }
    }
}

// A sprite whose animation shows 4096 colours in its first frame and few
// in its second, then the same frame again.
Bytes ManyColoursSprite()
{
    SpritePicture many(64, 64);
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 64; ++x) {
            many.Alpha[many.At(x, y)] = 31;
            // Gives each pixel a colour of its own: x / 2 fills the five red bits and y the six
            // green ones, while the lowest bit of x goes into blue. Both coordinates can be read
            // back from the colour, so there are 64 x 64 = 4096 of them, far beyond the 255 a
            // frame may keep here.
            many.Colour[many.At(x, y)] = static_cast<uint16_t>((x / 2) << 11 | y << 5 | (x % 2) << 4 | (y % 16));
        }
    ImageBlockBuilder block(false);
    YpfFile f;
    // Animation 0 shows only the small picture, with at most 16 colours, so it needs no reducing.
    // Animation 1 shows the large one, the small one and the large one again, so two of its three
    // frames do.
    f.Definitions = {{.ImageDefs = {block.Raw(0, 0, many), block.Raw(0, 0, Runs(4, 4, 9))},
                      .Animations = {{.Frames = {{1, 10}}}, {.Frames = {{0, 10}, {1, 10}, {0, 10}}}}}};
    f.ImageBlock = block.Take();
    return YpfBytes(f);
}

TEST_F(CliExport, GifTellsHowManyFramesWereReducedInTheRunsLanguage)
{
    const auto source = Write(ManyColoursSprite(), "s.ypf");
    // Each case is a language set through the environment and the whole of stderr expected for it.
    // LC_ALL and LC_MESSAGES outrank LANG, so the Japanese case lists them along with it. The
    // English texts also cover singular and plural, with one frame in animation 0 and three in
    // animation 1.
    const struct {
        const char* desc;
        std::vector<std::string> environment;
        std::string expected;
    } cases[] = {
        // Its 10 ms frames get 1 hundredth each, which players stretch.
        {"English", {},
         "definition 0, animation 0: 1 frame is shorter than 20 ms in GIF, which browsers commonly show for 100 ms; "
         "the WebP export (without --gif) keeps its time\n"
         "definition 0, animation 1: 2 frames had more than 255 colours and were reduced to 255\n"
         "definition 0, animation 1: 3 frames are shorter than 20 ms in GIF, which browsers commonly show for 100 ms; "
         "the WebP export (without --gif) keeps their times\n"},
        {"Japanese",
         {"LC_ALL", "LC_MESSAGES", "LANG=ja_JP.UTF-8"},
         "定義 0、アニメーション 0: 1 コマが GIF では 20 ms より短く、多くのブラウザーでは 100 ms で表示されます。"
         "WebP での書き出し (--gif なし) なら時間どおりです\n"
         "定義 0、アニメーション 1: 255 色を超える 2 コマを 255 色に減らしました\n"
         "定義 0、アニメーション 1: 3 コマが GIF では 20 ms より短く、多くのブラウザーでは 100 ms で表示されます。"
         "WebP での書き出し (--gif なし) なら時間どおりです\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.desc);
        const auto out = Dir / c.desc;
        const auto r = RunProcess({Cli, "export", source, "-o", out.string(), "--gif"}, c.environment);
        // Reduced colours and short times are notes and no failure, so the status stays 0 although
        // stderr has text.
        ASSERT_EQ(r.ExitCode, 0) << r.Err;
        EXPECT_EQ(r.Err, c.expected);
        const auto gif = ReadGifAnimation(ReadFile(out / "def0_anim1.gif"));
        ASSERT_TRUE(gif.Ok);
        // The third frame equals the first but must still be there, not dropped as a repeat.
        EXPECT_EQ(gif.Frames.size(), 3u);
    }
    // The same under --all-sprites, each line after the member's name.
    const auto archive = Write(DatFromMembers({{Ascii("m.ypf"), ManyColoursSprite()}}), "a.dat");
    // The archive has a single sprite, so the lines are those of the English case with "m.ypf: "
    // in front.
    const auto r = RunProcess({Cli, "export", archive, "--all-sprites", "-o", (Dir / "all").string(), "--gif"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Err,
              "m.ypf: definition 0, animation 0: 1 frame is shorter than 20 ms in GIF, which browsers commonly show for "
              "100 ms; the WebP export (without --gif) keeps its time\n"
              "m.ypf: definition 0, animation 1: 2 frames had more than 255 colours and were reduced to 255\n"
              "m.ypf: definition 0, animation 1: 3 frames are shorter than 20 ms in GIF, which browsers commonly show for "
              "100 ms; the WebP export (without --gif) keeps their times\n");
    EXPECT_TRUE(std::filesystem::exists(Dir / "all" / "m.ypf" / "def0_anim1.gif"));
    // WebP keeps the times and the colours: nothing to say.
    const auto webp = RunProcess({Cli, "export", source, "-o", (Dir / "webp").string()});
    ASSERT_EQ(webp.ExitCode, 0) << webp.Err;
    EXPECT_EQ(webp.Err, "");
}

TEST_F(CliExport, RefusesAMatteThatIsNoColourOrWithoutGif)
{
    const auto source = Write(YpfBytes(MakeSprite().File), "s.ypf");
    const auto out = Dir / "out";
    // A colour name, the short form, a missing # and a digit that is not hex. Each must be turned
    // down, not read as some near colour.
    for (const char* matte : {"white", "#FFF", "FFFFFF", "#12345G"}) {
        const auto r = RunProcess({Cli, "export", source, "-o", out.string(), "--gif", "--matte", matte});
        EXPECT_EQ(r.ExitCode, 2) << matte;
        EXPECT_NE(r.Err.find("\"" + std::string(matte) + "\" is not a colour: give it as #RRGGBB, for example #FFFFFF"),
                  std::string::npos)
            << r.Err;
    }
    // The colour is good here, but a matte has a meaning only for GIF, so giving it without --gif
    // is a usage error as well.
    EXPECT_EQ(RunProcess({Cli, "export", source, "-o", out.string(), "--matte", "#FFFFFF"}).ExitCode, 2);
    // Checked once at the end, which covers every run above: none of them may have made the
    // folder.
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(CliExport, AnArchiveMemberByNameOrIndexGivesTheFilesOfTheSpriteFile)
{
    const Bytes sprite = YpfBytes(MakeSprite().File);
    // The sprite comes second, so --index 1 has to pick it out; a program that just took the first
    // member would fail on x.bin.
    const auto archive = Write(DatFromMembers({{Ascii("x.bin"), {1}}, {Encode(u"chr\\\uC2AC\uB77C\uC784.ypf"), sprite}}), "a.dat");
    const auto fromFile = Dir / "f", byName = Dir / "n", byIndex = Dir / "i";
    ASSERT_EQ(RunProcess({Cli, "export", Write(sprite, "s.ypf"), "-o", fromFile.string()}).ExitCode, 0);
    const auto r1 = RunProcess({Cli, "export", archive, "--member", "chr\\슬라임.ypf", "-o", byName.string()});
    ASSERT_EQ(r1.ExitCode, 0) << r1.Err;
    const auto r2 = RunProcess({Cli, "export", archive, "--index", "1", "-o", byIndex.string()});
    ASSERT_EQ(r2.ExitCode, 0) << r2.Err;
    const auto files = FilesUnder(fromFile);
    // The lists must agree before the loop, which takes its names from the first folder and reads
    // them in the other two.
    ASSERT_EQ(FilesUnder(byName), files);
    ASSERT_EQ(FilesUnder(byIndex), files);
    for (const std::string& f : files) {
        // This includes sprite.json: the sidecar may not say whether the sprite came from a file
        // or from an archive.
        EXPECT_EQ(ReadFile(byName / f), ReadFile(fromFile / f)) << f;
        EXPECT_EQ(ReadFile(byIndex / f), ReadFile(fromFile / f)) << f;
    }
}

TEST_F(CliExport, AnImageThatCannotBeMadeIsReportedAndTheRestWritten)
{
    Sprite s = MakeSprite();
    // A run-length image with a negative row count: Draw's range error.
    s.File.Definitions[1].ImageDefs.push_back({.StartY = 4, .EndY = 1, .EndX = 3, .Flags = 4});
    const auto out = Dir / "out";
    const auto r = RunProcess({Cli, "export", Write(YpfBytes(s.File), "s.ypf"), "-o", out.string()});
    // One image that fails makes the status 1, but the export goes on with the rest.
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(r.Err, "definition 1, image 1: range check error\n");
    // The same six files as for the sprite without the added image. The failed one leaves no file,
    // only an entry with File set to null, as checked next.
    EXPECT_EQ(FilesUnder(out).size(), 6u);
    EXPECT_EQ(Json::parse(ReadFile(out / "sprite.json"))["Definitions"][1]["ImageDefs"][1]["File"], nullptr);
}

TEST_F(CliExport, RefusesBadUsage)
{
    const auto sprite = Write(YpfBytes(MakeSprite().File), "s.ypf");
    const auto archive = Write(DatFromMembers({{Ascii("s.ypf"), YpfBytes(MakeSprite().File)}}), "a.dat");
    const auto out = (Dir / "out").string();
    // Status 2 is for arguments that are wrong whatever the file holds. An archive with only -o
    // gives 1, since those same arguments are right for a sprite file.
    const struct {
        std::vector<std::string> args;
        int exit;
    } cases[] = {
        {{sprite}, 2},                                                  // no -o
        {{archive, "--all-sprites", "--member", "s.ypf", "-o", out}, 2}, // one member or all, not both
        {{archive, "--all-sprites", "--index", "0", "-o", out}, 2},
        {{archive, "-o", out}, 1}, // an archive needs a member or --all-sprites
        {{archive, "--all-sprites"}, 2}, // neither a folder nor a contact sheet
        {{archive, "--contact-sheet", out}, 2}, // a contact sheet is of all sprites
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {Cli, "export"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        // argv[2] is the input's path; with the number of arguments it helps to tell which case
        // failed.
        EXPECT_EQ(RunProcess(argv).ExitCode, c.exit) << argv[2] << " " << argv.size();
    }
    EXPECT_FALSE(std::filesystem::exists(out));
}

// --- --all-sprites -------------------------------------------------------------------

TEST_F(CliExport, AllSpritesWritesEachSpriteMemberIntoItsOwnFolderAndNothingOutside)
{
    const Bytes sprite = YpfBytes(MakeSprite().File);
    // The folder exists beforehand, so the member whose name climbs out with ".." would have a
    // place to land if the name were followed.
    std::filesystem::create_directories(Dir / "outside");
    // The order matters, because the messages name members by index. Two members are fine sprites
    // whose names lead to an absolute path, one climbs out of the folder, and two have a sprite's
    // name without being one. notes.txt is passed over with no message.
    const auto archive = Write(DatFromMembers({
                                   {Ascii("a.ypf"), sprite},
                                   {Encode(u"effect\\\uBD88\uAF43.YPF"), sprite}, // the extension's case folded
                                   {Ascii("notes.txt"), {1, 2, 3}},
                                   {Ascii("broken.ypf"), {0x10, 0x00, 0, 0}},
                                   {Ascii("..\\outside\\evil.ypf"), sprite},
                                   {Ascii("C:\\evil.ypf"), sprite},
                                   {Ascii("/tmp/evil.ypf"), sprite},
                                   {Ascii("a.ypf"), sprite}, // the same name again
                                   {Ascii("x\x1B[2J.ypf"), {0x10, 0x00, 0, 0}}, // a control in a message
                               }),
                               "a.dat");
    const auto out = Dir / "out";
    const auto r = RunProcess({Cli, "export", archive, "--all-sprites", "-o", out.string()});
    // Some members were skipped, so the status is 1, though the good ones are written, as the list
    // below shows.
    EXPECT_EQ(r.ExitCode, 1);
    for (const char* expected : {"skipped member 3 \"broken.ypf\": unsupported file\n",
                                 "skipped member 4 \"..\\outside\\evil.ypf\": the name leads outside the folder\n",
                                 "skipped member 5 \"C:\\evil.ypf\": the name leads outside the folder\n",
                                 "skipped member 6 \"/tmp/evil.ypf\": the name leads outside the folder\n",
                                 "member 7 \"a.ypf\" shares its name with an earlier member: written to ",
                                 "skipped member 8 $'x\\033[2J.ypf': unsupported file\n"})
        EXPECT_NE(r.Err.find(expected), std::string::npos) << expected << "\n" << r.Err;
    // The name with the escape character is printed as \033 inside $'...'. Raw, it could clear the
    // screen of the terminal that shows the message.
    EXPECT_EQ(r.Err.find('\x1B'), std::string::npos) << r.Err;

    std::vector<std::string> expected = {"a.dat"};
    // The second a.ypf is member 7 and gets that number before its extension, a~7.ypf, so it does
    // not write over the first. The backslash in the Korean name becomes a folder.
    for (const char* folder : {"out/a.ypf/", "out/effect/\xEB\xB6\x88\xEA\xBD\x83.YPF/", "out/a~7.ypf/"})
        for (const char* file : {"def0_anim0.webp", "def0_img0.png", "def0_img1.png", "def0_img2.png", "def1_img0.png", "sprite.json"})
            expected.push_back(std::string(folder) + file);
    std::sort(expected.begin(), expected.end());
    // Lists everything in Dir and not just the output folder, so a file written to "outside" or
    // anywhere else nearby would be found.
    EXPECT_EQ(FilesUnder(Dir.Path()), expected);
    EXPECT_FALSE(std::filesystem::exists("/tmp/evil.ypf"));
}

// With --sheet each folder holds the sheet, its data and the sidecar, and
// the same export again leaves them as they are.
TEST_F(CliExport, AllSpritesWithSheetWritesASheetPerSprite)
{
    const Bytes sprite = YpfBytes(MakeSprite().File);
    const auto archive = Write(DatFromMembers({{Ascii("a.ypf"), sprite}, {Ascii("sub\\b.ypf"), sprite}}), "a.dat");
    const auto out = Dir / "out";
    // The second round meets its own files. That it ends with 0 and no message shows that a sheet
    // comes out with the same bytes each time; otherwise export would refuse to replace it.
    for (int run = 0; run < 2; ++run) {
        const auto r = RunProcess({Cli, "export", archive, "--all-sprites", "--sheet", "-o", out.string()});
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        EXPECT_EQ(r.Err, "");
    }
    std::vector<std::string> expected = {"a.dat"};
    for (const char* folder : {"out/a.ypf/", "out/sub/b.ypf/"})
        for (const char* file : {"sheet.json", "sheet.png", "sprite.json"})
            expected.push_back(std::string(folder) + file);
    EXPECT_EQ(FilesUnder(Dir.Path()), expected);
    // Both members hold the same sprite, so their sheets may not depend on the member's name or
    // folder.
    EXPECT_EQ(ReadFile(out / "a.ypf" / "sheet.png"), ReadFile(out / "sub" / "b.ypf" / "sheet.png"));
}

TEST_F(CliExport, AllSpritesFollowsNoLinkOutOfItsFolder)
{
    const auto out = Dir / "out";
    std::filesystem::create_directories(out);
    std::filesystem::create_directories(Dir / "elsewhere");
    // The link lies inside the output folder and points out of it. The member link\s.ypf has a
    // harmless name by its text, so the refusal has to come from the file system side.
    std::filesystem::create_directory_symlink(Dir / "elsewhere", out / "link");
    const Bytes sprite = YpfBytes(MakeSprite().File);
    const auto archive = Write(DatFromMembers({{Ascii("link\\s.ypf"), sprite}, {Ascii("t.ypf"), sprite}}), "a.dat");
    const auto r = RunProcess({Cli, "export", archive, "--all-sprites", "-o", out.string()});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_NE(r.Err.find("skipped member 0 \"link\\s.ypf\": cannot create file \""), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find("symbolic links are not followed"), std::string::npos) << r.Err;
    EXPECT_TRUE(std::filesystem::is_empty(Dir / "elsewhere"));
    // The refused member does not stop the next one from being exported.
    EXPECT_TRUE(std::filesystem::exists(out / "t.ypf" / "sprite.json"));
}

// A link planted where an export writes a file is refused, not written
// through: its target keeps its bytes and none of the sprite's other files is
// written.
struct PlantedLink {
    const char* desc;
    bool allSprites;
    // The relative path where the export would put this file. For the archive cases its first part
    // is the folder named after the member.
    const char* at; // under the output folder
};
// Shows the description of a failing case instead of its pointers.
void PrintTo(const PlantedLink& c, std::ostream* os) { *os << c.desc; }

// A fixture of its own, since TEST_P needs the parameter interface that CliExport lacks.
class CliExportLinks : public kelvandor::testing::CliTest, public ::testing::WithParamInterface<PlantedLink> {};

TEST_P(CliExportLinks, ALinkWhereAFileGoesIsRefusedAndItsTargetUntouched)
{
    const PlantedLink& c = GetParam();
    const Bytes sprite = YpfBytes(MakeSprite().File);
    const auto out = Dir / "out";
    const auto link = out / c.at;
    // The link's folder must exist before the link can be made. For an archive that is the
    // member's own folder, so the export finds it already there.
    std::filesystem::create_directories(link.parent_path());
    WriteFile(Dir / "elsewhere.txt", {7, 7});
    std::filesystem::create_symlink(Dir / "elsewhere.txt", link);
    const auto source = Dir / (c.allSprites ? "a.dat" : "s.ypf");
    // The single member is called body.ypf to match the folder in the case's path; with another
    // name the export would never come upon the link.
    WriteFile(source, c.allSprites ? DatFromMembers({{Ascii("body.ypf"), sprite}}) : sprite);
    std::vector<std::string> argv{Cli, "export", source.string(), "-o", out.string()};
    if (c.allSprites)
        argv.push_back("--all-sprites");
    const auto r = RunProcess(argv);
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_NE(r.Err.find("symbolic links are not followed"), std::string::npos) << r.Err;
    EXPECT_EQ(ReadFile(Dir / "elsewhere.txt"), (Bytes{7, 7}));
    // The link has to survive as well: replacing it by a regular file would leave the target
    // untouched but still not be a refusal.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    // Every name is weighed before any file is written: the sprite's other
    // files are not written either, so no export is left half done.
    const auto folder = link.parent_path();
    for (const char* file : {"def0_img0.png", "def0_anim0.webp", "sprite.json"}) {
        // The name the link itself has is left out, because exists follows the link and finds
        // elsewhere.txt.
        if (folder / file != link) {
            EXPECT_FALSE(std::filesystem::exists(folder / file)) << file;
        }
    }
}

// Covers a link in place of the sidecar, a picture and an animation, for a sprite file and partly
// for an archive member, so that no kind of file is written without the check.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliExportLinks,
    ::testing::Values(PlantedLink{"the sidecar", false, "sprite.json"},
                      PlantedLink{"a picture", false, "def0_img0.png"},
                      PlantedLink{"an animation", false, "def0_anim0.webp"},
                      PlantedLink{"a sprite member's sidecar", true, "body.ypf/sprite.json"},
                      PlantedLink{"a sprite member's picture", true, "body.ypf/def0_img0.png"}));

TEST_F(CliExport, AllSpritesNamesFoldersInTheChosenEncoding)
{
    const auto archive = Write(DatFromMembers({{Encode(u"\u65E5\u672C.ypf", "Shift_JIS"), YpfBytes(MakeSprite().File)}}), "a.dat");
    const auto out = Dir / "out";
    const auto r = RunProcess({Cli, "export", archive, "--all-sprites", "--encoding", "shift-jis", "-o", out.string()});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    // The stored name is Shift_JIS, but the folder is named in UTF-8.
    EXPECT_TRUE(std::filesystem::exists(out / "\xE6\x97\xA5\xE6\x9C\xAC.ypf" / "sprite.json")); // 日本.ypf
}

TEST_F(CliExport, AllSpritesOfAnArchiveWithoutSpritesWritesNothingAndSucceeds)
{
    const auto archive = Write(DatFromMembers({{Ascii("notes.txt"), {1}}}), "a.dat");
    const auto out = Dir / "out";
    const auto r = RunProcess({Cli, "export", archive, "--all-sprites", "-o", out.string()});
    // Finding no sprite is not an error, unlike a sprite that cannot be read, which gives 1.
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_TRUE(FilesUnder(out).empty());
}

} // namespace

// --- --contact-sheet -------------------------------------------------------------

TEST_F(CliExport, AContactSheetIsOnePictureAndItsMapAndNamesTheSpritesThatShowNothing)
{
    const Bytes sprite = YpfBytes(MakeSprite().File);
    const auto archive = Write(DatFromMembers({{Ascii("a.ypf"), sprite},
                                               {Ascii("notes.txt"), {1, 2, 3}},
                                               {Encode(u"\uBD88\uAF43.ypf"), sprite},
                                               {Ascii("broken.ypf"), {0x10, 0x00, 0, 0}}}),
                               "a.dat");
    // The map's name is made from this one by changing the extension, so all.json is expected
    // beside it.
    const auto sheet = Dir / "sheets" / "all.png";
    std::filesystem::create_directories(sheet.parent_path());
    const auto r = RunProcess({Cli, "export", archive, "--all-sprites", "--contact-sheet", sheet.string()});
    // The broken sprite still sets the status to 1, even though the sheet is written.
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(r.Err, "member 3 \"broken.ypf\": unsupported file\n");
    const Json map = Json::parse(ReadFile(Dir / "sheets" / "all.json"));
    EXPECT_EQ(map["image"], "all.png");
    // Three cells for four members: notes.txt is no sprite and gets none, while the broken sprite
    // keeps one that states its problem.
    ASSERT_EQ(map["cells"].size(), 3u);
    // Cells are numbered by sprite and not by member, so cell 1 is member 2. The name is given in
    // UTF-8.
    EXPECT_EQ(map["cells"][1]["member"], "\xEB\xB6\x88\xEA\xBD\x83.ypf");
    EXPECT_EQ(map["cells"][2]["problem"], "unsupported file");
    const auto picture = ReadPngRgba(ReadFile(sheet));
    // The size in the map has to be that of the picture, or the places of the cells would not fit
    // it.
    EXPECT_EQ(picture.Width, map["size"]["w"]);
    EXPECT_EQ(picture.Height, map["size"]["h"]);
    // Only the two files: no export folder without -o.
    EXPECT_EQ(FilesUnder(Dir.Path()), (std::vector<std::string>{"a.dat", "sheets/all.json", "sheets/all.png"}));
}
