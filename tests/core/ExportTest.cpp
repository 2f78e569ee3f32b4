// Exports: every exported pixel against what Draw puts on the checkerboard
// and against the runs that made it, the PNG and the animated WebP and GIF
// read back through their libraries, and the sidecar against the file's
// records.

#include "archive/Errors.h"
#include "formats/Compose.h"
#include "formats/Export.h"
#include "formats/asypf.h"

#include "PictureReaders.h"
#include "SpriteWriter.h"
#include "TestSupport.h"
#include "ThrownMessage.h"
#include "Writers.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <gif_lib.h>
#include <png.h>

#include <array>
#include <set>
#include <random>
#include <tuple>

using namespace kelvandor;
using namespace kelvandor::writers;
using kelvandor::testing::ReadGifAnimation;
using kelvandor::testing::ReadPngRgba;
using kelvandor::testing::ReadWebpAnimation;
using kelvandor::testing::TempDir;
using kelvandor::testing::ThrownMessage;
using Rgba = std::array<uint8_t, 4>;

namespace {

// Palette entry i: spread over all three channels.
constexpr uint16_t Pal(int i)
{
    return static_cast<uint16_t>(i * 257);
}

TAsYpf Loaded(const YpfFile& f)
{
    TAsYpf ypf;
    TMemoryStream stream(YpfBytes(f));
    ypf.LoadFromStream(stream);
    return ypf;
}

YpfFile WithPalette(YpfFile f)
{
    f.PaletteFlags = 1;
    for (int i = 0; i < 256; ++i)
        f.Palette[static_cast<size_t>(i)] = Pal(i);
    return f;
}

Rgba Widened(uint16_t c, uint8_t a5)
{
    return {Widen5(c >> 11), Widen6((c >> 5) & 0x3F), Widen5(c & 0x1F), Widen5(a5)};
}

Rgba PixelOf(const TRgbaPicture& p, int32_t x, int32_t y)
{
    const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(p.Width) + static_cast<size_t>(x)) * 4;
    return {p.Pixels[at], p.Pixels[at + 1], p.Pixels[at + 2], p.Pixels[at + 3]};
}

// RandomRuns, with row 1 ending in three pixels no run covers, since the
// writer leaves a transparent tail out.
SpritePicture RunsPicture(int32_t w, int32_t h, bool palette, uint32_t seed)
{
    SpritePicture p = RandomRuns(w, h, palette, seed);
    for (int32_t x = w - 3; x < w; ++x)
        p.Alpha[p.At(x, 1)] = 0;
    return p;
}

// Every pixel of the export against Draw: composed over the checkerboard
// with the base point where the picture puts it, a transparent pixel
// leaves the board, an opaque one is its colour, and any other is the
// blend of its colour at its alpha.
void ExpectAgreesWithDraw(const TAsYpf& ypf, int32_t d, int32_t i)
{
    const TRgbaPicture p = ImagePicture(ypf, d, i);
    ASSERT_FALSE(p.Empty());
    const Rgb565Bitmap drawn = ComposePicture(ypf, p.Width, p.Height, {p.BaseX, p.BaseY}, d, i);
    Rgb565Bitmap board(p.Width, p.Height);
    DrawCheckerboard(board);
    for (int32_t y = 0; y < p.Height; ++y)
        for (int32_t x = 0; x < p.Width; ++x) {
            const Rgba px = PixelOf(p, x, y);
            const auto a5 = static_cast<uint8_t>(px[3] >> 3);
            const auto colour = static_cast<uint16_t>(((px[0] >> 3) << 11) | ((px[1] >> 2) << 5) | (px[2] >> 3));
            ASSERT_EQ(px, px[3] == 0 ? Rgba{} : Widened(colour, a5)) << "not widened 5/6-bit values at (" << x << ", " << y << ")";
            const uint16_t expected = px[3] == 0 ? board.Pixel(x, y) : BlendRgb565Alpha(colour, board.Pixel(x, y), a5);
            ASSERT_EQ(drawn.Pixel(x, y), expected) << "at (" << x << ", " << y << "), alpha " << int{px[3]};
        }
}

// --- One image ----------------------------------------------------------------

enum class Kind { RunLength, NoPixelData, Raw };

struct ImageCase {
    const char* desc;
    Kind kind;
    bool palette;
    int16_t startX, startY;
    int32_t width, height;
};

void PrintTo(const ImageCase& c, std::ostream* os) { *os << c.desc; }

class ExportImage : public ::testing::TestWithParam<ImageCase> {
protected:
    void SetUp() override
    {
        const ImageCase& c = GetParam();
        Picture = RunsPicture(c.width, c.height, c.palette, 7);
        ImageBlockBuilder block(c.palette);
        const YpfImageDef def = c.kind == Kind::Raw ? block.Raw(c.startX, c.startY, Picture)
                                                    : block.RunLength(c.startX, c.startY, Picture, c.kind == Kind::RunLength);
        YpfFile f;
        f.Definitions = {{.ImageDefs = {def}}};
        f.ImageBlock = block.Take();
        Ypf = Loaded(c.palette ? WithPalette(f) : f);
    }

    // What the runs say: colour and alpha where a run of alpha above 0
    // lies, black under an image without pixel data, transparent elsewhere.
    [[nodiscard]] Rgba Intended(int32_t x, int32_t y) const
    {
        const ImageCase& c = GetParam();
        const uint16_t value = Picture.Colour[Picture.At(x, y)];
        const uint16_t colour = c.palette ? Pal(value) : value;
        switch (c.kind) {
        case Kind::Raw:
            return Widened(colour, 31);
        case Kind::NoPixelData:
            return Picture.Alpha[Picture.At(x, y)] == 0 ? Rgba{} : Widened(0, Picture.Alpha[Picture.At(x, y)]);
        case Kind::RunLength:
            break;
        }
        return Picture.Alpha[Picture.At(x, y)] == 0 ? Rgba{} : Widened(colour, Picture.Alpha[Picture.At(x, y)]);
    }

    SpritePicture Picture;
    TAsYpf Ypf;
};

TEST_P(ExportImage, IsCroppedToItsBoundsWithTheBaseAtMinusStart)
{
    const ImageCase& c = GetParam();
    const TRgbaPicture p = ImagePicture(Ypf, 0, 0);
    EXPECT_EQ(p.Width, c.width);
    EXPECT_EQ(p.Height, c.height);
    EXPECT_EQ(p.BaseX, -c.startX);
    EXPECT_EQ(p.BaseY, -c.startY);
    EXPECT_EQ(p.Pixels.size(), static_cast<size_t>(c.width * c.height * 4));
}

TEST_P(ExportImage, GivesEachPixelTheColourAndAlphaOfItsRun)
{
    const TRgbaPicture p = ImagePicture(Ypf, 0, 0);
    for (int32_t y = 0; y < p.Height; ++y)
        for (int32_t x = 0; x < p.Width; ++x)
            ASSERT_EQ(PixelOf(p, x, y), Intended(x, y)) << "at (" << x << ", " << y << ")";
}

TEST_P(ExportImage, AgreesWithDrawOnEveryPixel)
{
    ExpectAgreesWithDraw(Ypf, 0, 0);
}

TEST_P(ExportImage, ReadsBackFromItsPngUnchanged)
{
    const TRgbaPicture p = ImagePicture(Ypf, 0, 0);
    const auto png = ReadPngRgba(EncodePng(p));
    ASSERT_TRUE(png.Ok);
    EXPECT_EQ(png.Format, static_cast<uint32_t>(PNG_FORMAT_RGBA));
    EXPECT_EQ(png.Width, static_cast<uint32_t>(p.Width));
    EXPECT_EQ(png.Height, static_cast<uint32_t>(p.Height));
    EXPECT_EQ(png.Pixels, p.Pixels);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ExportImage,
    ::testing::Values(ImageCase{"run-length, direct colours", Kind::RunLength, false, -6, -9, 13, 10},
                      ImageCase{"run-length, palette", Kind::RunLength, true, 2, 3, 11, 7},
                      ImageCase{"run-length without pixel data", Kind::NoPixelData, false, -4, -4, 9, 6},
                      ImageCase{"raw, direct colours", Kind::Raw, false, -3, -12, 7, 12},
                      ImageCase{"raw, palette", Kind::Raw, true, 0, 0, 8, 5},
                      ImageCase{"a run-length row past 2047 pixels", Kind::RunLength, false, -1100, -2, 2300, 3}));

TEST(ExportImageRuns, ATransparentRunAndPixelsNoRunCoversHaveAlpha0)
{
    // Row 0: opaque, a transparent run, half; row 1: one opaque pixel, then
    // nothing covers the other four.
    ByteWriter block;
    block.I32(0).I32(6); // row table
    block.Raw(RunHeader(31, 1)).Raw(RunHeader(0, 2)).Raw(RunHeader(16, 2)).Raw(RunHeader(31, 1));
    const int32_t colours = static_cast<int32_t>(block.Length());
    block.U16(0xF800).U16(0x07E0).U16(0x001F).U16(0xFFFF);
    YpfFile f;
    f.Definitions = {{.ImageDefs = {{.StartY = 0, .StartX = 0, .EndY = 2, .EndX = 5, .Flags = 4, .RleTotal = colours,
                                     .OffsetToOffsetsPart = 0, .OffsetToImageData = colours, .SizeOfImageData = 8}}}};
    f.ImageBlock = block.Take();
    const TAsYpf ypf = Loaded(f);
    const TRgbaPicture p = ImagePicture(ypf, 0, 0);
    const std::vector<Rgba> expected = {
        {255, 0, 0, 255}, {}, {}, {0, 255, 0, 132}, {0, 0, 255, 132}, // alpha 16 widens to 132
        {255, 255, 255, 255}, {}, {}, {}, {}};
    for (int32_t i = 0; i < 10; ++i)
        EXPECT_EQ(PixelOf(p, i % 5, i / 5), expected[static_cast<size_t>(i)]) << "pixel " << i;
    ExpectAgreesWithDraw(ypf, 0, 0);
}

// A file cut anywhere inside its image block: the export still shows
// exactly what Draw shows, and never reads outside the block.
TEST(ExportImageRuns, AgreesWithDrawForEveryCutOfTheImageBlock)
{
    for (const bool raw : {false, true}) {
        ImageBlockBuilder block(false);
        const SpritePicture picture = RunsPicture(9, 6, false, 11);
        const YpfImageDef def = raw ? block.Raw(-4, -5, picture) : block.RunLength(-4, -5, picture);
        const Bytes whole = block.Take();
        for (size_t cut = 0; cut <= whole.size(); ++cut) {
            SCOPED_TRACE((raw ? "raw, cut at " : "run-length, cut at ") + std::to_string(cut));
            YpfFile f;
            f.Definitions = {{.ImageDefs = {def}}};
            f.ImageBlock.assign(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
            ExpectAgreesWithDraw(Loaded(f), 0, 0);
        }
    }
}

TEST(ExportImageRuns, ColourValuesOutsideTheBlockLeavePixelsTransparentAsDrawLeavesThem)
{
    for (const int32_t offset : {-3, -1, 5, 1000000, INT32_MIN, INT32_MAX}) {
        SCOPED_TRACE(offset);
        ImageBlockBuilder block(false);
        YpfImageDef def = block.RunLength(-2, -2, RunsPicture(6, 4, false, 3));
        def.OffsetToImageData = offset;
        YpfFile f;
        f.Definitions = {{.ImageDefs = {def}}};
        f.ImageBlock = block.Take();
        ExpectAgreesWithDraw(Loaded(f), 0, 0);
    }
}

struct FailureCase {
    const char* desc;
    YpfImageDef def;
    int32_t d, i;
    std::string message;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.desc; }

class ExportImageFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ExportImageFailure, ThrowsItsMessage)
{
    const FailureCase& c = GetParam();
    YpfFile f;
    f.Definitions = {{.ImageDefs = {c.def}}};
    f.ImageBlock = Bytes(64, 0xF8);
    const TAsYpf ypf = Loaded(f);
    EXPECT_EQ(ThrownMessage([&] { (void)ImagePicture(ypf, c.d, c.i); }), c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExportImageFailure,
    ::testing::Values(
        FailureCase{"a negative row count, as Draw", {.StartY = 3, .EndY = 1, .EndX = 4, .Flags = 4}, 0, 0, "範囲チェックエラー"},
        FailureCase{"no such definition", {.EndY = 1, .EndX = 1, .Flags = 12}, 1, 0, "引数が範囲外です"},
        FailureCase{"no such image", {.EndY = 1, .EndX = 1, .Flags = 12}, 0, 1, "引数が範囲外です"},
        FailureCase{"a negative image index", {.EndY = 1, .EndX = 1, .Flags = 12}, 0, -1, "引数が範囲外です"},
        // Refused before anything that size is allocated: it would take 16 GiB.
        FailureCase{"65535 x 65535 claimed", {.StartY = -32768, .StartX = -32768, .EndY = 32767, .EndX = 32767, .Flags = 12},
                    0, 0, "画像が大きすぎます"}));

TEST(ExportImageRuns, AnImageWithoutAreaIsAnEmptyPictureThatNoPngHolds)
{
    YpfFile f;
    f.Definitions = {{.ImageDefs = {{.StartY = 2, .StartX = 5, .EndY = 9, .EndX = 5, .Flags = 12}}}};
    const TRgbaPicture p = ImagePicture(Loaded(f), 0, 0);
    EXPECT_TRUE(p.Empty());
    EXPECT_TRUE(p.Pixels.empty());
    EXPECT_EQ(p.BaseX, -5);
    EXPECT_EQ(p.BaseY, -2);
    EXPECT_THROW((void)EncodePng(p), EArgumentOutOfRange);
}

// --- Animations -----------------------------------------------------------------

// Three images of different bounds and kinds: raw (-2,-3)-(3,1), run-length
// (-5,-1)-(1,2), and run-length without pixel data (0,0)-(4,4).
YpfFile ThreeImages(std::vector<YpfFrame> frames)
{
    ImageBlockBuilder block(false);
    YpfFile f;
    f.Definitions = {{.ImageDefs = {block.Raw(-2, -3, RunsPicture(5, 4, false, 1)), block.RunLength(-5, -1, RunsPicture(6, 3, false, 2)),
                                    block.RunLength(0, 0, RunsPicture(4, 4, false, 3), false)},
                      .Animations = {{.Frames = std::move(frames)}}}};
    f.ImageBlock = block.Take();
    return f;
}

// The canvas the animation should show for a frame of image `image` (or of
// nothing for -1): the image's picture placed with its base on the canvas's.
std::vector<uint8_t> CanvasWith(const TAsYpf& ypf, const TAnimationCanvas& canvas, int32_t image)
{
    std::vector<uint8_t> out(static_cast<size_t>(canvas.Width * canvas.Height * 4), 0);
    if (image < 0)
        return out;
    const TRgbaPicture p = ImagePicture(ypf, 0, image);
    for (int32_t y = 0; y < p.Height; ++y)
        for (int32_t x = 0; x < p.Width; ++x) {
            const Rgba px = PixelOf(p, x, y);
            const size_t at = (static_cast<size_t>(y + canvas.BaseY - p.BaseY) * static_cast<size_t>(canvas.Width) +
                               static_cast<size_t>(x + canvas.BaseX - p.BaseX)) * 4;
            std::copy(px.begin(), px.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
        }
    return out;
}

// Colours under transparent pixels carry no meaning: compared as black.
std::vector<uint8_t> Visible(std::vector<uint8_t> rgba)
{
    for (size_t i = 0; i < rgba.size(); i += 4)
        if (rgba[i + 3] == 0)
            rgba[i] = rgba[i + 1] = rgba[i + 2] = 0;
    return rgba;
}

struct AnimationCase {
    const char* desc;
    std::vector<YpfFrame> frames;
    TAnimationCanvas canvas;
    uint32_t loopCount;
    std::vector<int32_t> shownImages; // per decoded frame; -1: nothing
    std::vector<int> endTimes;
};

void PrintTo(const AnimationCase& c, std::ostream* os) { *os << c.desc; }

class ExportAnimation : public ::testing::TestWithParam<AnimationCase> {};

TEST_P(ExportAnimation, DecodesBackToItsFramesAndTimes)
{
    const AnimationCase& c = GetParam();
    const TAsYpf ypf = Loaded(ThreeImages(c.frames));
    const TAnimationCanvas canvas = AnimationCanvas(ypf, 0, 0);
    EXPECT_EQ(std::tie(canvas.Width, canvas.Height, canvas.BaseX, canvas.BaseY),
              std::tie(c.canvas.Width, c.canvas.Height, c.canvas.BaseX, c.canvas.BaseY));

    const auto webp = ReadWebpAnimation(EncodeAnimationWebp(ypf, 0, 0));
    ASSERT_TRUE(webp.Ok);
    EXPECT_EQ(webp.Width, c.canvas.Width);
    EXPECT_EQ(webp.Height, c.canvas.Height);
    EXPECT_EQ(webp.LoopCount, c.loopCount);
    EXPECT_EQ(webp.EndTimes, c.endTimes);
    ASSERT_EQ(webp.Frames.size(), c.shownImages.size());
    for (size_t f = 0; f < webp.Frames.size(); ++f)
        EXPECT_EQ(Visible(webp.Frames[f]), CanvasWith(ypf, canvas, c.shownImages[f])) << "frame " << f;
}

// The union of all three images' bounds is (-5,-3)-(4,4).
INSTANTIATE_TEST_SUITE_P(
    Cases, ExportAnimation,
    ::testing::Values(
        AnimationCase{"every image, one repeated later, looping",
                      {{0, 100}, {1, 250}, {2, 40}, {0, 70}}, {9, 7, 5, 3}, 0, {0, 1, 2, 0}, {100, 350, 390, 460}},
        AnimationCase{"a frame of time 0 stops it: played once, later frames left out and take no room",
                      {{0, 100}, {1, 0}, {2, 50}}, {8, 5, 5, 3}, 1, {0, 1}, {100, 100}},
        AnimationCase{"the same image twice in a row is one frame of both times",
                      {{1, 100}, {1, 50}, {0, 30}}, {8, 5, 5, 3}, 0, {1, 0}, {150, 180}},
        AnimationCase{"an image index outside the definition shows nothing and takes no room",
                      {{2, 10}, {9, 20}, {2, 30}}, {4, 4, 0, 0}, 0, {2, -1, 2}, {10, 30, 60}},
        // One picture throughout is stored as a still image, which has no
        // time and is shown once.
        AnimationCase{"no image at all: a still 1 x 1 canvas at the base point", {{7, 10}, {8, 20}}, {1, 1, 0, 0}, 1, {-1},
                      {0}},
        // The format's 24-bit duration needs an added frame that changes nothing.
        AnimationCase{"a frame longer than 16777215 ms keeps its time exactly",
                      {{0, 20000000}, {1, 10}}, {8, 5, 5, 3}, 0, {0, 0, 1}, {16777215, 20000000, 20000010}}));

TEST(ExportAnimationFailure, RefusesWhatItCannotEncode)
{
    ImageBlockBuilder block(false);
    SpritePicture dot(1, 1);
    dot.Alpha[0] = 31;
    YpfFile f;
    // Two one-pixel images 40000 pixels apart: a canvas wider than WebP allows.
    f.Definitions = {{.ImageDefs = {block.Raw(-20000, 0, dot), block.Raw(19999, 0, dot)},
                      .Animations = {{.Frames = {{0, 10}, {1, 10}}}, {}}}};
    f.ImageBlock = block.Take();
    const TAsYpf ypf = Loaded(f);
    EXPECT_EQ(AnimationCanvas(ypf, 0, 0).Width, 40000);
    EXPECT_THROW((void)EncodeAnimationWebp(ypf, 0, 0), EPictureTooLarge);
    EXPECT_THROW((void)EncodeAnimationWebp(ypf, 0, 1), EArgumentOutOfRange); // no frames
    EXPECT_THROW((void)EncodeAnimationWebp(ypf, 0, 2), EArgumentOutOfRange);
    EXPECT_THROW((void)EncodeAnimationWebp(ypf, 1, 0), EArgumentOutOfRange);
}

// --- Animated GIF ---------------------------------------------------------------

// What a GIF can show of a canvas: alpha 128 and above opaque, the rest
// transparent (and black, as Visible compares it).
std::vector<uint8_t> CutAtHalf(std::vector<uint8_t> rgba)
{
    for (size_t i = 0; i < rgba.size(); i += 4)
        rgba[i + 3] = rgba[i + 3] >= 128 ? 255 : 0;
    return Visible(std::move(rgba));
}

struct GifCase {
    const char* desc;
    std::vector<YpfFrame> frames;
    bool loops;
    std::vector<int32_t> shownImages; // per GIF frame, as the canvas shows it; -1: nothing
    std::vector<int> delays;          // hundredths of a second
};

void PrintTo(const GifCase& c, std::ostream* os) { *os << c.desc; }

class ExportGif : public ::testing::TestWithParam<GifCase> {};

TEST_P(ExportGif, ShowsTheWebpExportsFramesAndTimesOnTheSameCanvas)
{
    const GifCase& c = GetParam();
    const TAsYpf ypf = Loaded(ThreeImages(c.frames));
    const TAnimationCanvas canvas = AnimationCanvas(ypf, 0, 0);
    const GifAnimation encoded = EncodeAnimationGif(ypf, 0, 0);
    EXPECT_EQ(encoded.QuantisedFrames, 0u);
    const auto gif = ReadGifAnimation(encoded.Bytes);
    ASSERT_TRUE(gif.Ok);
    EXPECT_EQ(gif.Width, canvas.Width);
    EXPECT_EQ(gif.Height, canvas.Height);
    EXPECT_EQ(gif.Loops, c.loops);
    if (c.loops) {
        EXPECT_EQ(gif.LoopCount, 0); // forever
    }
    std::vector<int> delays;
    for (const auto& frame : gif.Frames)
        delays.push_back(frame.Delay);
    EXPECT_EQ(delays, c.delays);
    // Players stretch a delay of 0 or 1 hundredth: each such frame counted.
    EXPECT_EQ(encoded.ShortFrames,
              static_cast<size_t>(std::count_if(c.delays.begin(), c.delays.end(), [](int d) { return d < 2; })));
    ASSERT_EQ(gif.Frames.size(), c.shownImages.size());
    for (size_t f = 0; f < gif.Frames.size(); ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        EXPECT_EQ(gif.Frames[f].Canvas, CutAtHalf(CanvasWith(ypf, canvas, c.shownImages[f])));
        EXPECT_EQ(gif.Frames[f].TransparentIndex, 0);
    }
    // A frame that is shown draws the whole canvas and clears it after, so
    // nothing shows through its transparent pixels; only the frames that
    // continue a long time are smaller, and change nothing.
    for (size_t f = 0; f < gif.Frames.size(); ++f) {
        const auto& frame = gif.Frames[f];
        const bool whole = frame.Width == canvas.Width && frame.Height == canvas.Height;
        const bool continues = f + 1 < gif.Frames.size() && gif.Frames[f + 1].Delay != 0 && frame.Delay == 65535;
        EXPECT_TRUE(whole || continues) << "frame " << f;
        EXPECT_EQ(frame.Disposal, continues ? DISPOSE_DO_NOT : DISPOSE_BACKGROUND) << "frame " << f;
    }
}

// The union of all three images' bounds is (-5,-3)-(4,4).
INSTANTIATE_TEST_SUITE_P(
    Cases, ExportGif,
    ::testing::Values(
        GifCase{"every image, one repeated later, looping forever", {{0, 100}, {1, 250}, {2, 40}, {0, 70}}, true, {0, 1, 2, 0},
                {10, 25, 4, 7}},
        GifCase{"a frame of time 0 stops it: no loop, later frames left out",
                {{0, 100}, {1, 0}, {2, 50}}, false, {0, 1}, {10, 0}},
        GifCase{"the same image twice in a row stays two frames", {{1, 100}, {1, 50}, {0, 30}}, true, {1, 1, 0}, {10, 5, 3}},
        GifCase{"an image index outside the definition shows nothing", {{2, 10}, {9, 20}, {2, 30}}, true, {2, -1, 2},
                {1, 2, 3}},
        GifCase{"15 ms frames carry their half hundredths: 1, 2, 1, 2", {{0, 15}, {1, 15}, {2, 15}, {0, 15}}, true,
                {0, 1, 2, 0}, {1, 2, 1, 2}},
        GifCase{"times rounded on the running total: 26, 26, 26 ms end at 3, 5, 8", {{0, 26}, {1, 26}, {2, 26}}, true,
                {0, 1, 2}, {3, 2, 3}},
        // 1400000 ms is 140000 hundredths: 65535 + 65535 + 8930.
        GifCase{"a time beyond 16 bits of hundredths goes on in frames that change nothing",
                {{0, 1400000}, {1, 10}}, true, {0, 0, 0, 1}, {65535, 65535, 8930, 1}}));

// Partial alpha over a matte: each channel c x a + m x (255 - a), over 255;
// alpha 0 stays transparent.
TEST(ExportGifMatte, BlendsPartialAlphaOverTheMatteAndKeepsAlpha0Transparent)
{
    const TAsYpf ypf = Loaded(ThreeImages({{0, 100}, {1, 100}, {2, 100}}));
    const TAnimationCanvas canvas = AnimationCanvas(ypf, 0, 0);
    const RgbColour matte{0x20, 0x90, 0xF0};
    const auto gif = ReadGifAnimation(EncodeAnimationGif(ypf, 0, 0, {.Matte = matte}).Bytes);
    ASSERT_TRUE(gif.Ok);
    ASSERT_EQ(gif.Frames.size(), 3u);
    int partial = 0;
    for (int32_t image = 0; image < 3; ++image) {
        const std::vector<uint8_t> want = CanvasWith(ypf, canvas, image);
        const std::vector<uint8_t>& got = gif.Frames[static_cast<size_t>(image)].Canvas;
        for (size_t i = 0; i < want.size(); i += 4) {
            SCOPED_TRACE("image " + std::to_string(image) + ", pixel " + std::to_string(i / 4));
            const double a = want[i + 3] / 255.0;
            ASSERT_EQ(got[i + 3], want[i + 3] == 0 ? 0 : 255);
            if (want[i + 3] == 0)
                continue;
            partial += want[i + 3] < 255 ? 1 : 0;
            const uint8_t m[] = {matte.R, matte.G, matte.B};
            for (size_t k = 0; k < 3; ++k)
                ASSERT_NEAR(got[i + k], want[i + k] * a + m[k] * (1 - a), 0.5 + 1e-9) << "channel " << k;
        }
    }
    EXPECT_GT(partial, 0) << "the fixture has no pixel of partial alpha";
}

// 64 x 64 pixels of a smooth gradient, thousands of colours, every seventh
// diagonal transparent.
SpritePicture Gradient()
{
    SpritePicture p(64, 64);
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 64; ++x) {
            p.Colour[p.At(x, y)] = static_cast<uint16_t>((x / 2) << 11 | y << 5 | (x + y) / 4);
            p.Alpha[p.At(x, y)] = (x + y) % 7 == 0 ? 0 : 31;
        }
    return p;
}

// Frame 0 holds too many colours and is reduced; frame 1 holds few and is
// kept exactly. 255 boxes over this gradient are some 16 pixels a side,
// which span up to 64 levels of a channel: a reduced pixel lies within 64
// of its colour in every channel, and within 10 on average (giflib gives
// 49 and 7.4). Each pixel given the next entry of the table instead would
// be off by 246 at worst and 53 on average.
TEST(ExportGifQuantising, ReducesAFrameOfMoreThan255ColoursAndCountsIt)
{
    ImageBlockBuilder block(false);
    YpfFile f;
    f.Definitions = {{.ImageDefs = {block.RunLength(-32, -32, Gradient()), block.Raw(-2, -3, RunsPicture(5, 4, false, 1))},
                      .Animations = {{.Frames = {{0, 50}, {1, 50}}}}}};
    f.ImageBlock = block.Take();
    const TAsYpf ypf = Loaded(f);
    const TAnimationCanvas canvas = AnimationCanvas(ypf, 0, 0);
    const GifAnimation encoded = EncodeAnimationGif(ypf, 0, 0);
    EXPECT_EQ(encoded.QuantisedFrames, 1u);
    const auto gif = ReadGifAnimation(encoded.Bytes);
    ASSERT_TRUE(gif.Ok);
    ASSERT_EQ(gif.Frames.size(), 2u);

    const std::vector<uint8_t> want = CanvasWith(ypf, canvas, 0);
    const std::vector<uint8_t>& got = gif.Frames[0].Canvas;
    ASSERT_EQ(got.size(), want.size());
    std::set<std::array<uint8_t, 3>> before, after;
    int worst = 0;
    double total = 0;
    size_t opaque = 0;
    for (size_t i = 0; i < want.size(); i += 4) {
        ASSERT_EQ(got[i + 3], want[i + 3]) << "pixel " << i / 4;
        if (want[i + 3] == 0)
            continue;
        ++opaque;
        before.insert({want[i], want[i + 1], want[i + 2]});
        after.insert({got[i], got[i + 1], got[i + 2]});
        for (size_t k = 0; k < 3; ++k) {
            const int error = std::abs(got[i + k] - want[i + k]);
            worst = std::max(worst, error);
            total += error;
        }
    }
    EXPECT_GT(before.size(), 255u) << "the fixture needs no reduction";
    EXPECT_LE(after.size(), 255u);
    EXPECT_LE(gif.Frames[0].TableSize, 256);
    EXPECT_LE(worst, 64);
    EXPECT_LE(total / static_cast<double>(3 * opaque), 10.0);
    EXPECT_EQ(gif.Frames[1].Canvas, CutAtHalf(CanvasWith(ypf, canvas, 1)));
}

TEST(ExportGifFailure, RefusesWhatItCannotEncode)
{
    ImageBlockBuilder block(false);
    SpritePicture dot(1, 1);
    dot.Alpha[0] = 31;
    YpfFile f;
    f.Definitions = {{.ImageDefs = {block.Raw(0, 0, dot)}, .Animations = {{.Frames = {{0, 10}}}, {}}}};
    f.ImageBlock = block.Take();
    const TAsYpf ypf = Loaded(f);
    EXPECT_THROW((void)EncodeAnimationGif(ypf, 0, 1), EArgumentOutOfRange); // no frames
    EXPECT_THROW((void)EncodeAnimationGif(ypf, 0, 2), EArgumentOutOfRange);
    EXPECT_THROW((void)EncodeAnimationGif(ypf, 0, -1), EArgumentOutOfRange);
    EXPECT_THROW((void)EncodeAnimationGif(ypf, 1, 0), EArgumentOutOfRange);
}

TEST(RgbColour, ReadsHashAndSixHexadecimalDigitsOnly)
{
    const struct {
        const char* text;
        std::optional<RgbColour> colour;
    } cases[] = {
        {"#FFFFFF", RgbColour{255, 255, 255}}, {"#000000", RgbColour{0, 0, 0}}, {"#a0B1c2", RgbColour{0xA0, 0xB1, 0xC2}},
        {"FFFFFF", std::nullopt},  {"#FFF", std::nullopt}, {"#FFFFFF0", std::nullopt}, {"#GG0000", std::nullopt},
        {"# FFFFF", std::nullopt}, {"", std::nullopt},     {"#-12345", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseRgbColour(c.text), c.colour) << '"' << c.text << '"';
}

// An export of GIFs names them in its sidecar, which an import reads as an
// export's; each reduction is told once the file is written.
TEST(ExportGifSprite, WritesGifsNamedInTheSidecarAndTellsOfReductions)
{
    ImageBlockBuilder block(false);
    YpfFile f;
    f.Definitions = {{.ImageDefs = {block.RunLength(-32, -32, Gradient()), block.Raw(-2, -3, RunsPicture(5, 4, false, 1))},
                      .Animations = {{.Frames = {{1, 50}}}, {.Frames = {{0, 50}, {1, 10}, {0, 20}}}, {}}}};
    f.ImageBlock = block.Take();
    const TAsYpf ypf = Loaded(f);
    TempDir dir;
    std::vector<std::tuple<int32_t, int32_t, size_t>> told;
    TExportOptions options;
    options.Animations = AnimationFormat::Gif;
    options.Quantised = [&](int32_t d, int32_t a, size_t frames) {
        EXPECT_TRUE(std::filesystem::exists(dir / AnimationFileName(d, a, AnimationFormat::Gif))) << "told before written";
        told.emplace_back(d, a, frames);
    };
    // Animation 1's 10 ms frame gets 1 hundredth (50, 60, 80 ms end at 5, 6, 8).
    std::vector<std::tuple<int32_t, int32_t, size_t>> short_;
    options.ShortFrames = [&](int32_t d, int32_t a, size_t frames) {
        EXPECT_TRUE(std::filesystem::exists(dir / AnimationFileName(d, a, AnimationFormat::Gif))) << "told before written";
        short_.emplace_back(d, a, frames);
    };
    std::vector<std::string> problems;
    ASSERT_TRUE(ExportSprite(ypf, TOutputFolder(dir.Path(), false),
                             [&](const std::string& what, const std::string& message) { problems.push_back(what + ": " + message); },
                             nullptr, false, options));
    EXPECT_EQ(problems, std::vector<std::string>{});
    EXPECT_EQ(told, (std::vector<std::tuple<int32_t, int32_t, size_t>>{{0, 1, 2}}));
    EXPECT_EQ(short_, (std::vector<std::tuple<int32_t, int32_t, size_t>>{{0, 1, 1}}));
    EXPECT_EQ(ReadFile(dir / "def0_anim1.gif"), EncodeAnimationGif(ypf, 0, 1).Bytes);
    EXPECT_TRUE(std::filesystem::exists(dir / "def0_anim0.gif"));
    EXPECT_FALSE(std::filesystem::exists(dir / "def0_anim0.webp"));
    const auto json = nlohmann::json::parse(ReadFile(dir / SidecarFileName));
    EXPECT_EQ(json["Definitions"][0]["AnimationDefs"][1]["File"], "def0_anim1.gif");
    EXPECT_TRUE(json["Definitions"][0]["AnimationDefs"][2]["File"].is_null());

    std::vector<std::string> sidecarProblems;
    (void)ReadSidecar(ypf, ReadFile(dir / SidecarFileName), sidecarProblems);
    EXPECT_EQ(sidecarProblems, std::vector<std::string>{});
    // A file named where the export wrote none is still a difference.
    auto edited = json;
    edited["Definitions"][0]["AnimationDefs"][2]["File"] = "def0_anim2.gif";
    const std::string text = edited.dump();
    (void)ReadSidecar(ypf, std::vector<uint8_t>(text.begin(), text.end()), sidecarProblems);
    EXPECT_EQ(sidecarProblems.size(), 1u);

    // Written again into the same folder, nothing differs and nothing is
    // rewritten, yet the reduction is still in the files and still told.
    told.clear();
    short_.clear();
    ASSERT_TRUE(ExportSprite(ypf, TOutputFolder(dir.Path(), false), [](const std::string&, const std::string&) {}, nullptr,
                             false, options));
    EXPECT_EQ(told.size(), 1u);
    EXPECT_EQ(short_.size(), 1u);

    // The WebP export keeps every time: nothing to tell.
    TempDir webp;
    options.Animations = AnimationFormat::Webp;
    short_.clear();
    ASSERT_TRUE(ExportSprite(ypf, TOutputFolder(webp.Path(), false), [](const std::string&, const std::string&) {}, nullptr,
                             false, options));
    EXPECT_TRUE(short_.empty());
}

// --- Sidecar and saving ----------------------------------------------------------

TEST(ExportSidecar, RecordsBoundsBaseOffsetsFilesAndFrames)
{
    YpfFile f = ThreeImages({{0, 100}, {2, 0}, {1, 5}});
    f.Definitions.push_back({.Animations = {{}}});
    const TAsYpf ypf = Loaded(f);
    TExportedFiles files;
    files.Images = {{"a.png", "", "c.png"}};
    files.Animations = {{"x.webp"}};
    const auto json = nlohmann::json::parse(SidecarJson(ypf, files));

    ASSERT_EQ(json["Definitions"].size(), 2u);
    const auto& images = json["Definitions"][0]["ImageDefs"];
    ASSERT_EQ(images.size(), 3u);
    const char* expectedFiles[] = {"a.png", nullptr, "c.png"};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const TAsYpfImageDef& d = ypf.Definitions(0).ImageDefs[i];
        const auto& m = images[i];
        EXPECT_EQ(m["Index"], i);
        EXPECT_EQ(m["StartX"], d.StartX);
        EXPECT_EQ(m["StartY"], d.StartY);
        EXPECT_EQ(m["EndX"], d.EndX);
        EXPECT_EQ(m["EndY"], d.EndY);
        const TRgbaPicture p = ImagePicture(ypf, 0, static_cast<int32_t>(i));
        EXPECT_EQ(m["Width"], p.Width);
        EXPECT_EQ(m["Height"], p.Height);
        EXPECT_EQ(m["BaseX"], p.BaseX);
        EXPECT_EQ(m["BaseY"], p.BaseY);
        EXPECT_EQ(m["Raw"], i == 0);
        EXPECT_EQ(m["HasPixelData"], i != 2);
        EXPECT_EQ(m["File"], expectedFiles[i] ? nlohmann::json(expectedFiles[i]) : nlohmann::json(nullptr));
    }
    const auto& animation = json["Definitions"][0]["AnimationDefs"][0];
    const TAnimationCanvas canvas = AnimationCanvas(ypf, 0, 0);
    EXPECT_EQ(animation["Frames"], nlohmann::json::parse(R"([{"ImageDefIndex": 0, "Time": 100}, {"ImageDefIndex": 2, "Time": 0},
                                                              {"ImageDefIndex": 1, "Time": 5}])"));
    EXPECT_EQ(animation["PlayedFrames"], 2);
    EXPECT_EQ(animation["Width"], canvas.Width);
    EXPECT_EQ(animation["Height"], canvas.Height);
    EXPECT_EQ(animation["BaseX"], canvas.BaseX);
    EXPECT_EQ(animation["BaseY"], canvas.BaseY);
    EXPECT_EQ(animation["File"], "x.webp");
    // An animation without frames has no canvas and no file.
    const auto& empty = json["Definitions"][1]["AnimationDefs"][0];
    EXPECT_FALSE(empty.contains("Width"));
    EXPECT_TRUE(empty["File"].is_null());
}

TEST(ExportSave, WritesTheEncodedBytesUnderTheConventionalNames)
{
    const TAsYpf ypf = Loaded(ThreeImages({{0, 100}, {1, 50}}));
    TempDir dir;
    const auto png = dir / ImageFileName(0, 1);
    const auto webp = dir / AnimationFileName(0, 0);
    SaveImagePng(ypf, 0, 1, png);
    const auto gif = dir / AnimationFileName(0, 0, AnimationFormat::Gif);
    SaveAnimationWebp(ypf, 0, 0, webp);
    SaveAnimationGif(ypf, 0, 0, gif, {.Matte = RgbColour{1, 2, 3}});
    EXPECT_EQ(png.filename(), "def0_img1.png");
    EXPECT_EQ(webp.filename(), "def0_anim0.webp");
    EXPECT_EQ(gif.filename(), "def0_anim0.gif");
    EXPECT_EQ(ReadFile(png), EncodePng(ImagePicture(ypf, 0, 1)));
    EXPECT_EQ(ReadFile(webp), EncodeAnimationWebp(ypf, 0, 0));
    EXPECT_EQ(ReadFile(gif), EncodeAnimationGif(ypf, 0, 0, {.Matte = RgbColour{1, 2, 3}}).Bytes);
}

// Where an export of every sprite puts each one, the rule its import
// finds them by: a folder named after the member; a later twin NAME~INDEX;
// a name extraction refuses, or a folder taken twice, has none.
TEST(SpriteFolders, NameEachSpriteMembersFolderOnceOrSayWhyNot)
{
    TempDir dir;
    WriteFile(dir / "a.dat", DatFromMembers({{Ascii("a.ypf"), {1}},        // 0
                                             {Ascii("Portals.tbl"), {2}},  // 1: not a sprite
                                             {Ascii("a~3.ypf"), {3}},      // 2: the name member 3 would get
                                             {Ascii("a.ypf"), {4}},        // 3: a twin whose folder is taken
                                             {Ascii("..\\up.ypf"), {5}},  // 4: leads outside
                                             {Ascii("fx\\b.ypf"), {6}},   // 5
                                             {Ascii("fx\\b.ypf"), {7}}})); // 6: a twin
    TAsDat dat;
    dat.LoadFromFile(dir / "a.dat");
    const std::vector<TSpriteFolder> folders = SpriteFolders(dat);
    struct Expected {
        int32_t index;
        const char* relative;
        bool renamed;
        bool problem;
    };
    const Expected expected[] = {{0, "a.ypf", false, false}, {2, "a~3.ypf", false, false}, {3, "", false, true},
                                 {4, "", false, true},       {5, "fx/b.ypf", false, false}, {6, "fx/b~6.ypf", true, false}};
    ASSERT_EQ(folders.size(), std::size(expected));
    for (size_t k = 0; k < folders.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(folders[k].Index, expected[k].index);
        EXPECT_EQ(folders[k].Relative, std::filesystem::path(expected[k].relative));
        EXPECT_EQ(folders[k].Renamed, expected[k].renamed);
        EXPECT_EQ(!folders[k].Problem.empty(), expected[k].problem) << folders[k].Problem;
    }
}

} // namespace
