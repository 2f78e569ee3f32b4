// Drawing YPF images: run headers, blending, raw and run-length pixels,
// clipping, and reads that stay inside the image block whatever it says.

#include "archive/Errors.h"
#include "formats/Rgb565Bitmap.h"
#include "formats/asypf.h"

#include "LoadedSprite.h"
#include "SpriteWriter.h"
#include "ThrownMessage.h"
#include "Writers.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <tuple>

using namespace kelvandor;
using kelvandor::testing::LoadedSprite;
using kelvandor::testing::ThrownMessage;
using namespace kelvandor::writers;

namespace {

// Background for the fixed-surface tests. As a packed value it is far above the highest palette
// entry the tests use, 0x1000 + 7 * 255 = 5881, so a pixel that was never drawn cannot be mistaken
// for an opaque palette pixel.
constexpr uint16_t Bg = Rgb565(20, 40, 10);

// Palette entry i of the test palette: distinct, and never Bg.
constexpr uint16_t Pal(int i)
{
    // Steps of 7 keep the 256 entries distinct, and the largest result still fits 16 bits, so the
    // cast loses nothing.
    return static_cast<uint16_t>(0x1000 + 7 * i);
}

// Wraps one image record and its block in a file with a single definition. The random tests pass
// an empty record and put their own list in Definitions[0].ImageDefs afterwards.
YpfFile OneImage(const YpfImageDef& def, Bytes block, bool palette)
{
    YpfFile f;
    // Without the flag the file has no palette, and pixel data is then read as two-byte direct
    // colours instead of one-byte indices.
    if (palette) {
        f.PaletteFlags = 1;
        for (int i = 0; i < 256; ++i)
            f.Palette[static_cast<size_t>(i)] = Pal(i);
    }
    f.Definitions = {{.ImageDefs = {def}}};
    f.ImageBlock = std::move(block);
    return f;
}


Rgb565Bitmap Filled(int32_t w, int32_t h, uint16_t value = Bg)
{
    Rgb565Bitmap s(w, h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            s.SetPixel(x, y, value);
    return s;
}

// One pixel that a drawing is expected to alter, in surface coordinates and with its final packed
// colour.
struct Change {
    int32_t x, y;
    uint16_t value;
};

// The surface must hold Bg everywhere except at the changes.
void ExpectSurface(const Rgb565Bitmap& s, const std::vector<Change>& changes)
{
    // The expected picture is built on a fresh background, so a pixel drawn where no change is
    // listed fails just as a missing one does. If a position is listed twice, the later entry
    // wins.
    Rgb565Bitmap expected = Filled(s.Width(), s.Height());
    for (const Change& c : changes)
        expected.SetPixel(c.x, c.y, c.value);
    // EXPECT rather than ASSERT lets one run report each differing pixel, which shows the shape of
    // a wrong drawing.
    for (int32_t y = 0; y < s.Height(); ++y)
        for (int32_t x = 0; x < s.Width(); ++x)
            EXPECT_EQ(s.Pixel(x, y), expected.Pixel(x, y)) << "at (" << x << ", " << y << ")";
}

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Row table entries are signed 32-bit values, so negative ones can be written here to point
// backwards from the run data.
Bytes Le32s(std::initializer_list<int32_t> values)
{
    ByteWriter w;
    for (int32_t v : values)
        w.I32(v);
    return w.Take();
}

// A run-length image laid out as table | runs | pixels in one block.
struct RleParts {
    int16_t StartX = 0, StartY = 0, EndX = 0, EndY = 0;
    std::vector<int32_t> Table{};
    Bytes Runs{};
    // An empty Bytes differs from none: it still sets Flags 4, with a data size of 0.
    std::optional<Bytes> Pixels{}; // none: no pixel data (Flags 0)
};
// Turns the parts into a record and its block. Nothing is checked, so a test can hand over tables,
// runs and pixels that contradict each other.
std::pair<YpfImageDef, Bytes> Rle(const RleParts& p)
{
    ByteWriter table;
    for (int32_t e : p.Table)
        table.I32(e);
    YpfImageDef d{.StartY = p.StartY, .StartX = p.StartX, .EndY = p.EndY, .EndX = p.EndX, .Flags = p.Pixels ? 4 : 0};
    // Covers the table and the runs together. The loaded SizeOfRLEPart is this total less 4 bytes
    // per row: two rows and 6 run bytes give 14 here and 6 after loading.
    d.RleTotal = static_cast<int32_t>(table.Length() + p.Runs.size());
    d.OffsetToOffsetsPart = 0;
    Bytes block = Cat({table.Data(), p.Runs});
    if (p.Pixels) {
        // Must be taken before the pixels are appended, while the block's size is still the
        // position where they will start.
        d.OffsetToImageData = static_cast<int32_t>(block.size());
        d.SizeOfImageData = static_cast<int32_t>(p.Pixels->size());
        block = Cat({block, *p.Pixels});
    }
    return {d, block};
}

// --- BlendRgb565 ------------------------------------------------------------

struct Rgb {
    int r, g, b;
};
// Channels are in their packed ranges, 0..31 for red and blue and 0..63 for green, not 0..255.
uint16_t Pack(Rgb c)
{
    return Rgb565(static_cast<uint8_t>(c.r), static_cast<uint8_t>(c.g), static_cast<uint8_t>(c.b));
}

struct BlendCase {
    const char* desc;
    Rgb source, destination;
    // The first byte of a run header, not a bare alpha: the alpha is its upper five bits, so 0x80
    // means 16.
    uint8_t h;
    Rgb result;
};
// GoogleTest finds this overload by argument-dependent lookup and shows the description in place
// of a dump of the struct's bytes.
void PrintTo(const BlendCase& c, std::ostream* os) { *os << c.desc; }

class YpfBlend : public ::testing::TestWithParam<BlendCase> {};

TEST_P(YpfBlend, GivesTheWorkedResult)
{
    const BlendCase& c = GetParam();
    EXPECT_EQ(BlendRgb565(Pack(c.source), Pack(c.destination), c.h), Pack(c.result));
}

// Each channel is a * source / 31 plus (31 - a) * destination / 31, with both quotients truncated.
// For the darkening case 0x78 gives alpha 15: red 10 becomes 150 / 31 + 160 / 31 = 4 + 5 = 9, and
// green 20 becomes 9 + 10 = 19. 0x7F has the same upper five bits and so the same result.
INSTANTIATE_TEST_SUITE_P(
    Worked, YpfBlend,
    ::testing::Values(BlendCase{"white over black at 31", {31, 63, 31}, {0, 0, 0}, 0xF8, {31, 63, 31}},
                      BlendCase{"white over black at 1", {31, 63, 31}, {0, 0, 0}, 0x08, {1, 2, 1}},
                      BlendCase{"black over white at 1", {0, 0, 0}, {31, 63, 31}, 0x08, {30, 60, 30}},
                      BlendCase{"red over blue at 16", {31, 0, 0}, {0, 0, 31}, 0x80, {16, 0, 15}},
                      BlendCase{"green over magenta at 16", {0, 63, 0}, {31, 0, 31}, 0x80, {15, 32, 15}},
                      BlendCase{"a colour over itself darkens", {10, 20, 20}, {10, 20, 20}, 0x78, {9, 19, 19}},
                      BlendCase{"the low three bits of H are ignored", {10, 20, 20}, {10, 20, 20}, 0x7F, {9, 19, 19}}));

TEST(YpfBlendRule, Alpha31IsTheSourceAndAlpha0TheDestinationForEveryColour)
{
    // The counter is 32 bits wide because a 16-bit one would wrap from 0xFFFF to 0 and the loop
    // would not end.
    for (uint32_t s = 0; s <= 0xFFFF; ++s)
        for (uint16_t d : {uint16_t{0}, uint16_t{0xFFFF}, uint16_t{0x5A5A}}) {
            // 0xF8 and 0xFF both carry alpha 31, and 0x07 carries alpha 0. The two ends of the
            // scale must be exact, without the rounding loss seen between them.
            ASSERT_EQ(BlendRgb565(static_cast<uint16_t>(s), d, 0xF8), s);
            ASSERT_EQ(BlendRgb565(static_cast<uint16_t>(s), d, 0xFF), s);
            ASSERT_EQ(BlendRgb565(static_cast<uint16_t>(s), d, 0x07), d);
        }
}

// Every alpha against every value of every channel, by the rule written
// out with plain division.
TEST(YpfBlendRule, EqualsTheTruncatedWeightedSumsForEveryAlphaAndChannelValue)
{
    for (int a = 0; a < 32; ++a)
        for (int s = 0; s < 64; ++s)
            for (int d = 0; d < 64; ++d) {
                // The two terms are truncated separately, and joining them into one division would
                // change results. With a = 15 and both values 20 this gives 9 + 10 = 19, while a
                // single division gives 20.
                const auto ch = [&](int sv, int dv) { return (a * sv) / 31 + ((31 - a) * dv) / 31; };
                // Green runs through its 64 x 64 value pairs while red and blue run through their
                // 32 x 32 pairs. Some channels count down so that neighbouring channels hold
                // different values and a carry between them would show.
                const Rgb source{s / 2, s, 31 - s / 2}, dest{d / 2, 63 - d, d / 2};
                const Rgb want{ch(source.r, dest.r), ch(source.g, dest.g), ch(source.b, dest.b)};
                // The shift puts the alpha in the upper five bits and leaves the lower three,
                // which belong to the run length, at zero.
                ASSERT_EQ(BlendRgb565(Pack(source), Pack(dest), static_cast<uint8_t>(a << 3)), Pack(want))
                    << "a " << a << " s " << s << " d " << d;
            }
}

// --- Run headers ------------------------------------------------------------

struct HeaderCase {
    // The two header bytes as stored. The upper five bits of h are the alpha; its lower three bits
    // and l form an 11-bit length, so the longest run is 2047.
    uint8_t h, l;
    int alpha, length;
};
void PrintTo(const HeaderCase& c, std::ostream* os)
{
    *os << "H " << int{c.h} << " L " << int{c.l};
}

class YpfRunHeader : public ::testing::TestWithParam<HeaderCase> {};

// The run under test, then one opaque pixel: which colour value that pixel
// gets shows how many the run used up.
TEST_P(YpfRunHeader, DrawsItsLengthAtItsAlpha)
{
    const HeaderCase& c = GetParam();
    // Enough indices for the longest run and the pixel after it. Index i holds i modulo 256, so a
    // pixel's colour tells which value was taken, up to multiples of 256.
    Bytes pixels(4096);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>(i);
    // The image is 4000 wide so that even a run of 2047 does not reach the width, which would end
    // the row before the second header was read. With one table entry of 0 the row is as long as
    // both headers, 4 bytes.
    const auto [def, block] = Rle({.EndX = 4000, .EndY = 1, .Table = {0}, .Runs = {c.h, c.l, 0xF8, 0x01}, .Pixels = pixels});
    const TAsYpf ypf = LoadedSprite(OneImage(def, block, true));
    // Wide enough for the longest run, the opaque pixel after it and one untouched pixel, so
    // nothing under test is clipped.
    Rgb565Bitmap s = Filled(2100, 1);
    ypf.Draw(s, 0, 0, 0, 0);
    for (int x = 0; x < c.length; ++x) {
        // The expected value uses the whole byte c.h, because BlendRgb565 takes the alpha out of
        // it itself.
        const uint16_t want = c.alpha == 0 ? Bg : BlendRgb565(Pal(x % 256), Bg, c.h);
        ASSERT_EQ(s.Pixel(x, 0), want) << x;
    }
    // A transparent run moves the column on but takes no colour values, so the opaque pixel after
    // it gets value 0.
    const int used = c.alpha == 0 ? 0 : c.length;
    EXPECT_EQ(s.Pixel(c.length, 0), Pal(used % 256));
    // The second header has length 1, so the pixel after it shows that drawing stopped with the
    // row's data.
    EXPECT_EQ(s.Pixel(c.length + 1, 0), Bg);
}

// For 0x0B 0x00 the alpha is 0x0B >> 3 = 1 and the length is 3 * 256 + 0 = 768. The opaque pixel
// then lands at x = 768 and takes value 768, whose index is 768 % 256 = 0. The last case has
// length 0: the opaque pixel is drawn at x = 0 with the first value.
INSTANTIATE_TEST_SUITE_P(Worked, YpfRunHeader,
                         ::testing::Values(HeaderCase{0xF8, 0x03, 31, 3}, HeaderCase{0x00, 0x10, 0, 16},
                                           HeaderCase{0x07, 0xFF, 0, 2047}, HeaderCase{0x80, 0x01, 16, 1},
                                           HeaderCase{0x0B, 0x00, 1, 768}, HeaderCase{0xFF, 0xFF, 31, 2047},
                                           HeaderCase{0xF8, 0x00, 31, 0}));

// --- The worked image -------------------------------------------------------

// StartX -2, StartY -2, EndX 2, EndY 0, a palette, Flags 4; row 0 is
// 00 01 F8 03, row 1 is 80 04; seven palette indices d0..d6.
const Bytes D = {50, 51, 52, 53, 54, 55, 56};
YpfFile WorkedImage()
{
    // Row 0 takes bytes 0 to 3 of the runs, and row 1 takes the rest, 6 - 4 = 2 bytes. The visible
    // runs need 3 + 4 = 7 colour values, exactly the size of D.
    const auto [def, block] = Rle({.StartX = -2, .StartY = -2, .EndX = 2, .EndY = 0, .Table = {0, 4},
                                   .Runs = {0x00, 0x01, 0xF8, 0x03, 0x80, 0x04}, .Pixels = D});
    return OneImage(def, block, true);
}

TEST(YpfDraw, TheWorkedImageAtBase10_10)
{
    const TAsYpf ypf = LoadedSprite(WorkedImage());
    // 14 bytes of table and runs less two 4-byte table entries.
    ASSERT_EQ(ypf.Definitions(0).ImageDefs[0].SizeOfRLEPart, 6);
    Rgb565Bitmap s = Filled(16, 16);
    ypf.Draw(s, 10, 10, 0, 0);
    // The image's left edge falls at 10 - 2 = 8 and its top at 8. Pixel (8, 8) is missing from the
    // list because the first run of row 0 is one transparent pixel.
    ExpectSurface(s, {{9, 8, Pal(D[0])},
                      {10, 8, Pal(D[1])},
                      {11, 8, Pal(D[2])},
                      {8, 9, BlendRgb565(Pal(D[3]), Bg, 0x80)},
                      {9, 9, BlendRgb565(Pal(D[4]), Bg, 0x80)},
                      {10, 9, BlendRgb565(Pal(D[5]), Bg, 0x80)},
                      {11, 9, BlendRgb565(Pal(D[6]), Bg, 0x80)}});
}

TEST(YpfDraw, TheWorkedImageAtBase0_10UsesUpColoursLeftOfTheSurface)
{
    const TAsYpf ypf = LoadedSprite(WorkedImage());
    Rgb565Bitmap s = Filled(16, 16);
    ypf.Draw(s, 0, 10, 0, 0);
    // The image now starts at x = -2. In row 0 the transparent pixel and D[0] are off the surface;
    // in row 1 D[3] and D[4] are. The visible pixels keep the colours they would have unclipped,
    // so clipping has to skip values rather than restart at the edge.
    ExpectSurface(s, {{0, 8, Pal(D[1])},
                      {1, 8, Pal(D[2])},
                      {0, 9, BlendRgb565(Pal(D[5]), Bg, 0x80)},
                      {1, 9, BlendRgb565(Pal(D[6]), Bg, 0x80)}});
}

TEST(YpfDraw, DrawingTwiceBlendsOverTheFirstPicture)
{
    const TAsYpf ypf = LoadedSprite(WorkedImage());
    Rgb565Bitmap s = Filled(16, 16);
    ypf.Draw(s, 10, 10, 0, 0);
    ypf.Draw(s, 10, 10, 0, 0);
    // The second drawing must blend against this value, not against Bg. Opaque pixels do not
    // depend on what lies below and stay the same.
    const uint16_t once = BlendRgb565(Pal(D[3]), Bg, 0x80);
    EXPECT_EQ(s.Pixel(8, 9), BlendRgb565(Pal(D[3]), once, 0x80));
    EXPECT_EQ(s.Pixel(9, 8), Pal(D[0]));
}

TEST(YpfDraw, TheLastRowIsAsLongAsTheRunDataAllows)
{
    // Row 0 holds three headers, row 1 two opaque runs of 2: entries 0 and
    // 6, SizeOfRLEPart 10.
    const auto [def, block] = Rle({.EndX = 4, .EndY = 2, .Table = {0, 6},
                                   .Runs = {0xF8, 0x01, 0x00, 0x02, 0xF8, 0x01, 0xF8, 0x02, 0xF8, 0x02},
                                   .Pixels = Words({1, 2, 3, 4, 5, 6})});
    const TAsYpf ypf = LoadedSprite(OneImage(def, block, false));
    // The last row has no following table entry, so its length comes from here: 10 - 6 = 4 bytes,
    // or two headers.
    ASSERT_EQ(ypf.Definitions(0).ImageDefs[0].SizeOfRLEPart, 10);
    Rgb565Bitmap s = Filled(4, 2);
    ypf.Draw(s, 0, 0, 0, 0);
    // Pixels 1 and 2 of row 0 are the transparent run, so value 2 lands at x = 3 and row 1 goes on
    // with value 3.
    ExpectSurface(s, {{0, 0, 1}, {3, 0, 2}, {0, 1, 3}, {1, 1, 4}, {2, 1, 5}, {3, 1, 6}});
}

// --- Behaviour, case by case -------------------------------------------------

struct DrawCase {
    const char* desc;
    YpfFile file;
    int32_t ax, ay;
    // The complete list of altered pixels; an empty list demands an untouched surface.
    std::vector<Change> changes;
    // Most cases draw image 0 of definition 0, so only those about bad indices set these.
    int32_t index = 0, imageIndex = 0;
};
void PrintTo(const DrawCase& c, std::ostream* os) { *os << c.desc; }

class YpfDrawCase : public ::testing::TestWithParam<DrawCase> {};

TEST_P(YpfDrawCase, ChangesExactlyThesePixels)
{
    const DrawCase& c = GetParam();
    const TAsYpf ypf = LoadedSprite(c.file);
    // The cases' clipping is worked out for this 6 x 4 surface, whose last pixel is (5, 3). A
    // change of size would invalidate their lists.
    Rgb565Bitmap s = Filled(6, 4);
    ypf.Draw(s, c.ax, c.ay, c.index, c.imageIndex);
    ExpectSurface(s, c.changes);
}

YpfFile RleFile(const RleParts& p, bool palette)
{
    const auto [def, block] = Rle(p);
    return OneImage(def, block, palette);
}

// Flag 8 marks raw pixels and flag 4 says that pixel data is present. The default 12 sets both,
// and a case that passes 8 has raw format without data.
YpfFile RawFile(int16_t startX, int16_t startY, int16_t endX, int16_t endY, Bytes pixels, bool palette, int32_t flags = 12)
{
    // The size is read here, before the pixels are moved into the file; after the move it could no
    // longer be relied on.
    YpfImageDef d{.StartY = startY, .StartX = startX, .EndY = endY, .EndX = endX, .Flags = flags, .OffsetToImageData = 0,
                  .SizeOfImageData = static_cast<int32_t>(pixels.size())};
    return OneImage(d, std::move(pixels), palette);
}

// Black at alpha 16 over Bg, which leaves 15/31 of each channel: 20, 40, 10 become 9, 19, 4.
const uint16_t Dark16 = BlendRgb565(0, Bg, 0x80);

// In the odd-length case row 0 is 3 bytes long but reads headers at 0 and 2; row 1 starts at 3 and
// reads 01 00, a transparent run of 256. In the case with table 2, 2, 0 the lengths are 0, 0 - 2 =
// -2 and 4 - 0 = 4, so only row 2 is drawn, and its run of 2 starting at column 1 goes one pixel
// past the width.
INSTANTIATE_TEST_SUITE_P(
    Cases, YpfDrawCase,
    ::testing::Values(
        DrawCase{"palette index 0 is an ordinary colour", RleFile({.EndX = 2, .EndY = 1, .Table = {0}, .Runs = {0xF8, 0x02}, .Pixels = Bytes{0, 0}}, true),
                 0, 0, {{0, 0, Pal(0)}, {1, 0, Pal(0)}}},
        DrawCase{"colour 0 is an ordinary colour", RleFile({.EndX = 1, .EndY = 1, .Table = {0}, .Runs = {0xF8, 0x01}, .Pixels = Words({0})}, false),
                 0, 0, {{0, 0, 0}}},
        DrawCase{"transparent runs own no colour values",
                 RleFile({.EndX = 4, .EndY = 1, .Table = {0}, .Runs = {0x00, 0x02, 0xF8, 0x01}, .Pixels = Bytes{7, 8}}, true), 0, 0,
                 {{2, 0, Pal(7)}}},
        DrawCase{"the colour position carries over into the next row",
                 RleFile({.EndX = 2, .EndY = 2, .Table = {0, 2}, .Runs = {0xF8, 0x01, 0xF8, 0x01}, .Pixels = Bytes{5, 6}}, true), 0, 0,
                 {{0, 0, Pal(5)}, {0, 1, Pal(6)}}},
        DrawCase{"without pixel data every visible run darkens by its alpha",
                 RleFile({.EndX = 4, .EndY = 1, .Table = {0}, .Runs = {0x80, 0x02, 0x00, 0x01, 0xF8, 0x01}}, false), 0, 0,
                 {{0, 0, Dark16}, {1, 0, Dark16}, {3, 0, 0}}},
        DrawCase{"a raw image without pixel data draws nothing", RawFile(0, 0, 2, 2, Words({1, 2, 3, 4}), false, 8), 0, 0, {}},
        DrawCase{"a run of length 0 uses a header and draws nothing",
                 RleFile({.EndX = 2, .EndY = 1, .Table = {0}, .Runs = {0xF8, 0x00, 0xF8, 0x01}, .Pixels = Bytes{9}}, true), 0, 0,
                 {{0, 0, Pal(9)}}},
        DrawCase{"a run past the width is drawn whole and ends the row",
                 RleFile({.EndX = 2, .EndY = 1, .Table = {0}, .Runs = {0xF8, 0x03, 0xF8, 0x01}, .Pixels = Bytes{1, 2, 3, 4}}, true), 0, 0,
                 {{0, 0, Pal(1)}, {1, 0, Pal(2)}, {2, 0, Pal(3)}}},
        DrawCase{"a row ends when its length is used up, even short of the width",
                 RleFile({.EndX = 5, .EndY = 2, .Table = {0, 2}, .Runs = {0xF8, 0x01, 0xF8, 0x01}, .Pixels = Bytes{1, 2}}, true), 0, 0,
                 {{0, 0, Pal(1)}, {0, 1, Pal(2)}}},
        DrawCase{"a row of odd length reads its last header whole",
                 RleFile({.EndX = 4, .EndY = 2, .Table = {0, 3}, .Runs = {0xF8, 0x01, 0xF8, 0x01, 0x00}, .Pixels = Bytes{1, 2}}, true), 0, 0,
                 {{0, 0, Pal(1)}, {1, 0, Pal(2)}}},
        DrawCase{"rows of length 0 or less stay untouched",
                 RleFile({.EndX = 2, .EndY = 3, .Table = {2, 2, 0}, .Runs = {0xF8, 0x01, 0xF8, 0x02}, .Pixels = Bytes{1, 2, 3}}, true), 0, 0,
                 {{0, 2, Pal(1)}, {1, 2, Pal(2)}, {2, 2, Pal(3)}}},
        DrawCase{"pixels right of the surface use up their colour values",
                 RleFile({.EndX = 8, .EndY = 2, .Table = {0, 2}, .Runs = {0xF8, 0x08, 0xF8, 0x01}, .Pixels = Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9}}, true),
                 0, 0, {{0, 0, Pal(1)}, {1, 0, Pal(2)}, {2, 0, Pal(3)}, {3, 0, Pal(4)}, {4, 0, Pal(5)}, {5, 0, Pal(6)}, {0, 1, Pal(9)}}},
        DrawCase{"rows above the surface use up their colour values",
                 RleFile({.EndX = 3, .EndY = 2, .Table = {0, 4}, .Runs = {0x00, 0x01, 0xF8, 0x02, 0xF8, 0x01}, .Pixels = Bytes{1, 2, 3}}, true),
                 0, -1, {{0, 0, Pal(3)}}},
        DrawCase{"direct colours below alpha 31 are blended",
                 RleFile({.EndX = 1, .EndY = 1, .Table = {0}, .Runs = {0x40, 0x01}, .Pixels = Words({0xF800})}, false), 5, 3,
                 {{5, 3, BlendRgb565(0xF800, Bg, 0x40)}}},
        DrawCase{"raw pixels are opaque and taken by position when clipped",
                 RawFile(-1, 0, 2, 2, Words({0, 1, 2, 3, 4, 5}), false), 0, 2,
                 {{0, 2, 1}, {1, 2, 2}, {0, 3, 4}, {1, 3, 5}}},
        DrawCase{"raw palette pixels, index 0 included", RawFile(0, 0, 2, 1, Bytes{0, 255}, true), 4, 3,
                 {{4, 3, Pal(0)}, {5, 3, Pal(255)}}},
        DrawCase{"raw with width 0 draws nothing", RawFile(0, 0, 0, 2, Words({1, 2}), false), 0, 0, {}},
        DrawCase{"raw with a negative row count draws nothing", RawFile(0, 2, 2, 0, Words({1, 2, 3, 4}), false), 0, 0, {}},
        DrawCase{"run-length with width 0 draws nothing",
                 RleFile({.EndX = 0, .EndY = 1, .Table = {0}, .Runs = {0xF8, 0x01}, .Pixels = Bytes{1}}, true), 0, 0, {}},
        DrawCase{"run-length with no rows draws nothing",
                 RleFile({.EndX = 2, .EndY = 0, .Table = {}, .Runs = {0xF8, 0x01}, .Pixels = Bytes{1}}, true), 0, 0, {}},
        DrawCase{"a definition index past the end draws nothing", RawFile(0, 0, 1, 1, Words({1}), false), 0, 0, {}, 1, 0},
        DrawCase{"a negative definition index draws nothing", RawFile(0, 0, 1, 1, Words({1}), false), 0, 0, {}, -1, 0},
        DrawCase{"an image index past the end draws nothing", RawFile(0, 0, 1, 1, Words({1}), false), 0, 0, {}, 0, 1},
        DrawCase{"a base point far away draws nothing", RawFile(0, 0, 1, 1, Words({1}), false), INT32_MAX, INT32_MIN, {}}));

TEST(YpfDraw, ANegativeRowCountIsARangeErrorBeforeAnythingIsDrawn)
{
    // EndY - StartY is -1. The file still loads, and the error comes from Draw. A raw image with a
    // negative count draws nothing instead, as the cases above show.
    const auto [def, block] = Rle({.StartY = 1, .EndX = 2, .EndY = 0, .Table = {0}, .Runs = {0xF8, 0x02}, .Pixels = Bytes{1, 2}});
    const TAsYpf ypf = LoadedSprite(OneImage(def, block, true));
    Rgb565Bitmap s = Filled(4, 4);
    EXPECT_EQ(ThrownMessage<ERangeError>([&] { ypf.Draw(s, 0, 0, 0, 0); }), "範囲チェックエラー");
    ExpectSurface(s, {});
}

// --- Never outside the image block ----------------------------------------------

// The drawing rules pixel by pixel with no clipping arithmetic: every byte is
// fetched through At, which refuses positions outside the block. A pixel
// whose colour value is not wholly inside is left alone; a row ends at its
// first header that is not; the image ends at the first row whose own or
// next table entry is not.
class Model {
public:
    Model(const Bytes& block, const TAsYpfHeader& header) : FBlock(block), FHeader(header) {}

    // Positions are 64-bit throughout, so base points and offsets near the ends of the 32-bit
    // range can be added without overflow.
    void Draw(Rgb565Bitmap& s, int64_t ax, int64_t ay, const TAsYpfImageDef& d) const
    {
        // Raw format without pixel data leaves before the row count is looked at, so it can never
        // raise the range error.
        const bool raw = (d.Flags & 8) != 0;
        if (raw && (d.Flags & 4) == 0)
            return;
        const int64_t width = int64_t{d.EndX} - d.StartX;
        const int64_t rows = int64_t{d.EndY} - d.StartY;
        // Without h the value replaces the pixel. With h it is blended with what the surface holds
        // at that moment, so pixels must be put in drawing order.
        auto put = [&](int64_t x, int64_t y, uint16_t v, std::optional<uint8_t> h) {
            if (x >= 0 && y >= 0 && x < s.Width() && y < s.Height()) {
                // Narrowing is harmless only after the bounds test, which has already limited both
                // values to the surface.
                const auto px = static_cast<int32_t>(x), py = static_cast<int32_t>(y);
                s.SetPixel(px, py, h ? BlendRgb565(v, s.Pixel(px, py), *h) : v);
            }
        };
        // A raw colour is found by its position in the image, row times width plus column, so
        // clipping needs no running count. Negative or zero dimensions simply give loops that
        // never run.
        if (raw) {
            for (int64_t r = 0; r < rows; ++r)
                for (int64_t c = 0; c < width; ++c)
                    if (const auto v = Colour(d, r * width + c))
                        put(ax + d.StartX + c, ay + d.StartY + r, *v, std::nullopt);
            return;
        }
        // Tested before the width, so an image with both a negative row count and no width throws
        // instead of returning quietly.
        if (rows < 0)
            throw ERangeError();
        if (width <= 0)
            return;
        // Declared outside the row loop because the colour position carries over from row to row;
        // the rows have no colour offsets of their own.
        int64_t n = 0;
        for (int64_t r = 0; r < rows; ++r) {
            // A row's length is the distance to the next row's entry, and the last row measures to
            // SizeOfRLEPart. That is why a row whose own entry is whole can still end the image
            // when the following entry is cut.
            const auto e = Le32(int64_t{d.OffsetToOffsetsPart} + 4 * r);
            const auto next = r + 1 < rows ? Le32(int64_t{d.OffsetToOffsetsPart} + 4 * (r + 1)) : std::optional<int64_t>(d.SizeOfRLEPart);
            if (!e || !next)
                return;
            // May be zero or negative when entries do not rise. The row is then left empty, and
            // the loop goes on to the next one.
            const int64_t length = *next - *e;
            int64_t pos = int64_t{d.OffsetToRLEPart} + *e;
            // Column c and used bytes u are only tested before a header is read. A run past the
            // width is therefore still drawn whole, and an odd length such as 3 reads a second
            // full header when u is 2.
            for (int64_t c = 0, u = 0; c < width && u < length; u += 2, pos += 2) {
                const auto h = At(pos), l = At(pos + 1);
                // Ends just this row, unlike the return for a missing table entry, which ends the
                // image.
                if (!h || !l)
                    break;
                const int64_t run = (*h & 7) * 256 + *l;
                for (int64_t k = 0; k < run; ++k)
                    if ((*h >> 3) != 0) {
                        if (const auto v = Colour(d, n))
                            put(ax + d.StartX + c + k, ay + d.StartY + r, *v, *h);
                        // Counts each visible pixel, even when its value was outside the block or
                        // its position outside the surface. Otherwise later pixels would take the
                        // wrong colours.
                        ++n;
                    }
                c += run;
            }
        }
    }

private:
    // The one place where the model reads the block, so this test alone keeps it inside.
    std::optional<uint8_t> At(int64_t pos) const
    {
        if (pos < 0 || pos >= static_cast<int64_t>(FBlock.size()))
            return std::nullopt;
        return FBlock[static_cast<size_t>(pos)];
    }
    // All four bytes must be present; an entry cut in the middle counts as missing.
    std::optional<int64_t> Le32(int64_t pos) const
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const auto b = At(pos + i);
            if (!b)
                return std::nullopt;
            v |= uint32_t{*b} << (8 * i);
        }
        // Going through a signed 32-bit value keeps the sign: the bytes EE FF FF FF give -18, not
        // a large positive offset.
        return static_cast<int32_t>(v);
    }
    std::optional<uint16_t> Colour(const TAsYpfImageDef& d, int64_t n) const
    {
        // Without pixel data each visible pixel has colour 0, so a run darkens the surface
        // according to its alpha.
        if ((d.Flags & 4) == 0)
            return 0;
        if (FHeader.HasPalette) {
            const auto b = At(int64_t{d.OffsetToImageData} + n);
            return b ? std::optional<uint16_t>(FHeader.Palette[*b]) : std::nullopt;
        }
        // A direct colour needs both bytes, low byte first. With just one of them left the pixel
        // is skipped, not drawn from half a value.
        const auto lo = At(int64_t{d.OffsetToImageData} + 2 * n), hi = At(int64_t{d.OffsetToImageData} + 2 * n + 1);
        return lo && hi ? std::optional<uint16_t>(static_cast<uint16_t>(*lo | (*hi << 8))) : std::nullopt;
    }

    // References, not copies: the block and the header must outlive the model. The caller below
    // builds it as a temporary for a single drawing.
    const Bytes& FBlock;
    const TAsYpfHeader& FHeader;
};

// A varied background makes a blend with the wrong destination pixel visible, which a flat one
// could hide. A width or height of 0 gives an empty surface.
Rgb565Bitmap Noise(std::mt19937& rng, int32_t w, int32_t h)
{
    Rgb565Bitmap s(w, h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            s.SetPixel(x, y, static_cast<uint16_t>(rng()));
    return s;
}

// Draws every image of the file at the base point with Draw and with the
// model, on the same surface, and compares every pixel.
void ExpectDrawMatchesModel(const YpfFile& file, const Rgb565Bitmap& start, int32_t ax, int32_t ay)
{
    const TAsYpf ypf = LoadedSprite(file);
    for (size_t i = 0; i < file.Definitions[0].ImageDefs.size(); ++i) {
        SCOPED_TRACE("image " + std::to_string(i));
        // Taken from the loaded sprite, so the model works with the same derived OffsetToRLEPart
        // and SizeOfRLEPart as Draw. This comparison checks the drawing, not how those fields were
        // computed.
        const TAsYpfImageDef& d = ypf.Definitions(0).ImageDefs[i];
        // Both copies start afresh for each image, so a difference in one cannot carry over into
        // the next.
        Rgb565Bitmap drawn = start;
        Rgb565Bitmap modelled = start;
        const bool drawThrew =
            ThrownMessage<ERangeError>([&] { ypf.Draw(drawn, ax, ay, 0, static_cast<int32_t>(i)); }).has_value();
        const bool modelThrew =
            ThrownMessage<ERangeError>([&] { Model(file.ImageBlock, ypf.Header()).Draw(modelled, ax, ay, d); })
                .has_value();
        // Both must throw or neither. The surfaces are compared after a throw as well, so pixels
        // drawn before an error would be noticed.
        ASSERT_EQ(drawThrew, modelThrew);
        ASSERT_EQ(drawn.Pixels(), modelled.Pixels());
    }
}

SpritePicture RandomPicture(std::mt19937& rng)
{
    // Between 1 and 40 wide and 1 and 30 high, so a picture is never empty.
    SpritePicture p(1 + static_cast<int32_t>(rng() % 40), 1 + static_cast<int32_t>(rng() % 30));
    for (size_t i = 0; i < p.Alpha.size();) {
        // Stretches of one alpha, so runs form.
        const uint8_t alpha = rng() % 3 == 0 ? 0 : rng() % 2 == 0 ? 31 : static_cast<uint8_t>(rng() % 32);
        // At least one pixel is filled each time, which keeps the outer loop moving. A stretch is
        // at most 12 long and may continue into the next row of the picture.
        for (size_t n = 1 + rng() % 12; n > 0 && i < p.Alpha.size(); --n, ++i) {
            p.Alpha[i] = alpha;
            p.Colour[i] = static_cast<uint16_t>(rng());
        }
    }
    return p;
}

// Picks an extreme positive, extreme negative or slightly negative offset, or, in two of five
// cases, one from 0 up to 39 past the end. The extremes are there to expose 32-bit overflow when
// row or pixel positions are added.
int32_t RandomOffset(std::mt19937& rng, int32_t blockSize)
{
    switch (rng() % 5) {
    case 0: return INT32_MAX - static_cast<int32_t>(rng() % 8);
    case 1: return INT32_MIN + static_cast<int32_t>(rng() % 8);
    case 2: return -static_cast<int32_t>(rng() % 40);
    // The extra 40 also keeps the divisor above zero when the block is empty.
    default: return static_cast<int32_t>(rng() % static_cast<uint32_t>(blockSize + 40));
    }
}

// Valid images, then the same with the block cut, bytes changed, offsets
// and counts replaced, and blocks of pure noise.
TEST(YpfDrawNeverOutside, RandomAndCorruptedImagesDrawAsTheModel)
{
    // A fixed seed, so that an iteration number reported by a failure can be reached again.
    std::mt19937 rng(20240611);
    for (int iteration = 0; iteration < 2500; ++iteration) {
        SCOPED_TRACE("iteration " + std::to_string(iteration));
        const bool palette = rng() % 2 == 0;
        ImageBlockBuilder builder(palette);
        const SpritePicture picture = RandomPicture(rng);
        // The remainder is made signed before 20 is taken off; the result lies between -20 and 20.
        const auto sx = static_cast<int16_t>(static_cast<int>(rng() % 41) - 20);
        const auto sy = static_cast<int16_t>(static_cast<int>(rng() % 41) - 20);
        // A braced list is evaluated left to right, so the images enter the block in this order.
        // The block may only be taken once the last one has been added.
        std::vector<YpfImageDef> defs = {builder.RunLength(sx, sy, picture), builder.RunLength(sx, sy, picture, false),
                                         builder.Raw(sx, sy, picture)};
        Bytes block = builder.Take();
        // Mode 0 matches no branch and leaves the images valid.
        const int mode = static_cast<int>(rng() % 6);
        if (mode == 1) {
            // The extra 1 lets the new size be anything from 0 to the full size.
            block.resize(rng() % (block.size() + 1));
        } else if (mode == 2) {
            // Changes one to six bytes. The test for an empty block comes before the index is
            // computed, which would otherwise divide by zero.
            for (int k = 1 + static_cast<int>(rng() % 6); k > 0 && !block.empty(); --k)
                block[rng() % block.size()] = static_cast<uint8_t>(rng());
        } else if (mode == 3) {
            // Each record gets one bad field, and the others stay valid, so the rest of the
            // drawing still has real data to work on.
            for (YpfImageDef& d : defs) {
                const auto size = static_cast<int32_t>(block.size());
                switch (rng() % 5) {
                case 0: d.OffsetToOffsetsPart = RandomOffset(rng, size); break;
                case 1: d.OffsetToImageData = RandomOffset(rng, size); break;
                case 2: d.RleTotal = RandomOffset(rng, size); break;
                // Gives -5 to 54 rows, so the range error for run-length images is reached too.
                case 3: d.EndY = static_cast<int16_t>(d.StartY + static_cast<int>(rng() % 60) - 5); break;
                default: d.EndX = static_cast<int16_t>(d.StartX + static_cast<int>(rng() % 90) - 5); break;
                }
            }
        } else if (mode == 5) {
            // Row starts and lengths off by a byte or two, odd ones included.
            const auto table = static_cast<size_t>(defs[0].OffsetToOffsetsPart);
            for (int k = 1 + static_cast<int>(rng() % 3); k > 0; --k) {
                // Picks the lowest byte of a random row's table entry in the first image. Changing
                // it by -2 to 2 wraps within the byte: 0 less 2 becomes 254, a jump forward and
                // not a small step back.
                const size_t at = table + 4 * (rng() % static_cast<uint32_t>(picture.Height));
                block[at] = static_cast<uint8_t>(block[at] + static_cast<int>(rng() % 5) - 2);
            }
        } else if (mode == 4) {
            block.resize(rng() % 300);
            for (uint8_t& b : block)
                b = static_cast<uint8_t>(rng());
            // Offsets run from -10 to 309 while the block holds at most 299 bytes, so tables and
            // pixels can begin before it, inside it or beyond it.
            for (YpfImageDef& d : defs) {
                d.OffsetToOffsetsPart = static_cast<int32_t>(rng() % 320) - 10;
                d.OffsetToImageData = static_cast<int32_t>(rng() % 320) - 10;
                d.RleTotal = static_cast<int32_t>(rng() % 400);
            }
        }
        YpfFile file = OneImage({}, block, palette);
        // Replaces the regular test palette, so wrong indices show up as unrelated colours.
        for (int i = 0; i < 256; ++i)
            file.Palette[static_cast<size_t>(i)] = static_cast<uint16_t>(rng());
        file.Definitions[0].ImageDefs = defs;
        // Sizes start at 0, so surfaces without any pixels are drawn on as well.
        const Rgb565Bitmap start = Noise(rng, static_cast<int32_t>(rng() % 48), static_cast<int32_t>(rng() % 40));
        ExpectDrawMatchesModel(file, start, static_cast<int32_t>(rng() % 160) - 70, static_cast<int32_t>(rng() % 160) - 70);
        // A failed ASSERT only leaves the helper it stands in, so the loop must ask for it and
        // stop; otherwise thousands of further failures could follow.
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

// A file cut anywhere inside its image block still loads; every image then
// draws what the model draws from the bytes that remain.
TEST(YpfDrawNeverOutside, EveryCutOfTheImageBlockDrawsAsTheModel)
{
    std::mt19937 rng(7);
    for (const bool palette : {true, false}) {
        ImageBlockBuilder builder(palette);
        SpritePicture p(9, 7);
        for (int32_t y = 0; y < p.Height; ++y)
            for (int32_t x = 0; x < p.Width; ++x) {
                // Neighbours in a row differ by 7 modulo 32, so no two share an alpha and a row
                // cannot become one long run. Both ends of the scale occur: (0, 0) has alpha 0 and
                // (3, 2) has 21 + 10 = 31.
                p.Alpha[p.At(x, y)] = static_cast<uint8_t>((x * 7 + y * 5) % 32);
                p.Colour[p.At(x, y)] = static_cast<uint16_t>(rng());
            }
        YpfFile file = OneImage({}, {}, palette);
        file.Definitions[0].ImageDefs = {builder.RunLength(-4, -6, p), builder.Raw(-4, -6, p), builder.RunLength(-4, -6, p, false)};
        const Bytes block = builder.Take();
        const Rgb565Bitmap start = Noise(rng, 12, 10);
        // Includes the full size, so the uncut block is compared as well.
        for (size_t cut = 0; cut <= block.size(); ++cut) {
            SCOPED_TRACE(std::string(palette ? "palette" : "direct") + " cut " + std::to_string(cut));
            // Only the block shrinks; the records keep describing the full data, which is what
            // makes them point past the end.
            file.ImageBlock.assign(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(cut));
            // The base point puts the 9 x 7 image at columns 1 to 9 and rows 1 to 7 of the 12 x 10
            // surface. Nothing is clipped, so a lost value cannot hide off the surface.
            ExpectDrawMatchesModel(file, start, 5, 7);
            if (::testing::Test::HasFatalFailure())
                return;
        }
    }
}

// An image is marked damaged exactly when the drawing cannot take all it
// is drawn from: never for the whole block, always when nothing is left,
// and a cut that changes a single pixel is always marked.
TEST(YpfDrawNeverOutside, ACutThatLosesWhatAnImageIsDrawnFromMarksItDamaged)
{
    std::mt19937 rng(11);
    for (const bool palette : {true, false}) {
        ImageBlockBuilder builder(palette);
        SpritePicture p(9, 7);
        for (int32_t y = 0; y < p.Height; ++y)
            for (int32_t x = 0; x < p.Width; ++x) {
                p.Alpha[p.At(x, y)] = static_cast<uint8_t>((x * 7 + y * 5) % 32);
                p.Colour[p.At(x, y)] = static_cast<uint16_t>(rng());
            }
        YpfFile file = OneImage({}, {}, palette);
        file.Definitions[0].ImageDefs = {builder.RunLength(-4, -6, p), builder.Raw(-4, -6, p), builder.RunLength(-4, -6, p, false)};
        const Bytes block = builder.Take();
        const Rgb565Bitmap start = Noise(rng, 12, 10);
        file.ImageBlock = block;
        // Loaded before the cuts begin, as the reference each cut version is compared with.
        const TAsYpf whole = LoadedSprite(file);
        size_t marked = 0;
        for (size_t cut = 0; cut <= block.size(); ++cut) {
            file.ImageBlock.assign(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(cut));
            const TAsYpf ypf = LoadedSprite(file);
            for (int32_t i = 0; i < 3; ++i) {
                SCOPED_TRACE(std::string(palette ? "palette" : "direct") + " cut " + std::to_string(cut) + " image " +
                             std::to_string(i));
                const bool damaged = ypf.ImageDataOutsideBlock(0, i);
                if (cut == block.size()) {
                    EXPECT_FALSE(damaged);
                }
                // Holds for the run-length image built with the extra false argument too, since
                // its row table is gone along with everything else.
                if (cut == 0) {
                    EXPECT_TRUE(damaged);
                }
                Rgb565Bitmap fromCut = start;
                Rgb565Bitmap fromWhole = start;
                ypf.Draw(fromCut, 5, 7, 0, i);
                whole.Draw(fromWhole, 5, 7, 0, i);
                // Checked in one direction only. An image may be damaged and still look the same,
                // for instance when a lost colour equals the one already on the surface.
                if (fromCut.Pixels() != fromWhole.Pixels()) {
                    EXPECT_TRUE(damaged);
                }
                marked += damaged ? 1 : 0;
            }
        }
        // Each image's data ends somewhere before the block does, so some
        // cuts leave one image whole and another damaged.
        EXPECT_GT(marked, 0u);
        // Three images are tested at each of size + 1 cut positions, so this is the total number
        // of checks.
        EXPECT_LT(marked, 3 * (block.size() + 1));
    }
}

TEST(YpfDrawNeverOutside, ImagesWhoseRecordsPointOutsideTheBlockAreMarkedDamaged)
{
    // One opaque run of 4 pixels needs 8 bytes of direct colours. The first file has 6, the second
    // all 8, so the pair brackets the exact limit.
    const auto [fewValues, fewValuesBlock] =
        Rle({.EndX = 4, .EndY = 1, .Table = {0}, .Runs = {0xF8, 0x04}, .Pixels = Words({1, 2, 3})});
    const auto [enough, enoughBlock] =
        Rle({.EndX = 4, .EndY = 1, .Table = {0}, .Runs = {0xF8, 0x04}, .Pixels = Words({1, 2, 3, 4})});
    const YpfImageDef before{.EndY = 1, .EndX = 3, .Flags = 12, .OffsetToImageData = -2, .SizeOfImageData = 6};
    const Bytes runs = {0xF8, 0x01, 0xF8, 0x01, 0xF8, 0x01};
    // Runs laid before the row table, reached by negative entries: inside.
    const YpfImageDef backwards{.EndY = 3, .EndX = 1, .Flags = 0, .RleTotal = 0, .OffsetToOffsetsPart = 6};
    struct Case {
        const char* desc;
        YpfFile file;
        bool damaged;
    };
    // In the last file the table starts at 6 and its third entry needs bytes 14 to 17, but the
    // block is 16 bytes long. Half an entry counts as none, so the image is damaged although its
    // runs are complete.
    const Case cases[] = {
        {"run-length with one colour value short", OneImage(fewValues, fewValuesBlock, false), true},
        {"run-length with every colour value", OneImage(enough, enoughBlock, false), false},
        {"raw whose values begin before the block", OneImage(before, Words({7, 8}), false), true},
        {"runs before the row table", OneImage(backwards, Cat({runs, Le32s({-18, -16, -14})}), false), false},
        {"a row table cut short", OneImage(backwards, Cat({runs, Le32s({-18, -16}), {0x00, 0x00}}), false), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.desc);
        const TAsYpf ypf = LoadedSprite(c.file);
        EXPECT_EQ(ypf.ImageDataOutsideBlock(0, 0), c.damaged);
        // Indices outside their arrays are no image, not a damaged one.
        EXPECT_FALSE(ypf.ImageDataOutsideBlock(0, 1));
        EXPECT_FALSE(ypf.ImageDataOutsideBlock(1, 0));
    }
}

TEST(YpfDrawNeverOutside, ABlockCutInsideARowEndsTheRowThere)
{
    // Row 0 claims 6 bytes of headers, but the block ends after the first.
    YpfImageDef d{.EndY = 1, .EndX = 8, .Flags = 0, .RleTotal = 10, .OffsetToOffsetsPart = 0};
    // The row claims 10 - 4 = 6 bytes, but only bytes 4 to 6 of the block exist. The header at 4
    // is whole; the one at 6 has its first byte and no second, so it must not be drawn with a
    // guessed length.
    const TAsYpf ypf = LoadedSprite(OneImage(d, Cat({Le32s({0}), {0x80, 0x02, 0xF8}}), false));
    Rgb565Bitmap s = Filled(8, 1);
    ypf.Draw(s, 0, 0, 0, 0);
    ExpectSurface(s, {{0, 0, Dark16}, {1, 0, Dark16}});
}

TEST(YpfDrawNeverOutside, ColourValuesPastTheEndLeaveTheirPixelsAlone)
{
    // Four opaque pixels, but only three colour words remain.
    const auto [def, block] = Rle({.EndX = 4, .EndY = 1, .Table = {0}, .Runs = {0xF8, 0x04}, .Pixels = Words({1, 2, 3})});
    const TAsYpf ypf = LoadedSprite(OneImage(def, block, false));
    Rgb565Bitmap s = Filled(4, 1);
    ypf.Draw(s, 0, 0, 0, 0);
    // The colours start at 6, after table and runs, so the fourth would need bytes 12 and 13 of a
    // 12-byte block. Pixel 3 keeps the background.
    ExpectSurface(s, {{0, 0, 1}, {1, 0, 2}, {2, 0, 3}});
}

TEST(YpfDrawNeverOutside, AColourOffsetBeforeTheBlockSkipsTheValuesOutsideIt)
{
    // Raw 3x1 direct colour whose pixel data would begin 2 bytes before the
    // block: value 0 is outside, values 1 and 2 are the block's two words.
    YpfImageDef d{.EndY = 1, .EndX = 3, .Flags = 12, .OffsetToImageData = -2, .SizeOfImageData = 6};
    const TAsYpf ypf = LoadedSprite(OneImage(d, Words({7, 8}), false));
    Rgb565Bitmap s = Filled(3, 1);
    ypf.Draw(s, 0, 0, 0, 0);
    // Pixel 0 is skipped but still counts as value 0. Value 1 is then at -2 + 2 = 0, the block's
    // first word, and it lands at x = 1.
    ExpectSurface(s, {{1, 0, 7}, {2, 0, 8}});
}

TEST(YpfDrawNeverOutside, ACutRowTableEndsTheImageAtTheFirstRowWithoutALength)
{
    // Three rows without pixel data. The run data (three opaque 1-pixel
    // runs) come first; the row table follows at 6 and its entries point
    // back to them from OffsetToRLEPart = 6 + 12 = 18.
    const Bytes runs = {0xF8, 0x01, 0xF8, 0x01, 0xF8, 0x01};
    // RleTotal of 0 makes SizeOfRLEPart -12, which fits entries that are negative themselves.
    // Entry -18 leads to 18 - 18 = 0, the first run.
    const YpfImageDef d{.EndY = 3, .EndX = 1, .Flags = 0, .RleTotal = 0, .OffsetToOffsetsPart = 6};

    // Whole table: row 2's length is SizeOfRLEPart (0 - 12) - (-14) = 2.
    const TAsYpf whole = LoadedSprite(OneImage(d, Cat({runs, Le32s({-18, -16, -14})}), false));
    Rgb565Bitmap s = Filled(1, 3);
    whole.Draw(s, 0, 0, 0, 0);
    // Alpha 31 with colour 0 replaces the background by plain black, so a drawn row is easy to
    // tell from a skipped one.
    ExpectSurface(s, {{0, 0, 0}, {0, 1, 0}, {0, 2, 0}});

    // Entry 2 cut off: row 1 has no length, so the image ends after row 0.
    const TAsYpf cut = LoadedSprite(OneImage(d, Cat({runs, Le32s({-18, -16}), {0x00, 0x00}}), false));
    Rgb565Bitmap s2 = Filled(1, 3);
    cut.Draw(s2, 0, 0, 0, 0);
    ExpectSurface(s2, {{0, 0, 0}});
}

TEST(YpfDrawNeverOutside, AnAnimationFrameIndexFromTheFileIsCheckedBeforeUse)
{
    YpfFile f = RawFile(0, 0, 1, 1, Words({1}), false);
    // The file has a single image, so index 65535 lies far past the end. Loading keeps the frame
    // as it is.
    f.Definitions[0].Animations = {{.Frames = {{.ImageDefIndex = 0xFFFF, .Time = 10}}}};
    const TAsYpf ypf = LoadedSprite(f);
    Rgb565Bitmap s = Filled(2, 2);
    // The index goes to Draw unchecked, as code playing an animation might pass it, and Draw
    // itself has to turn it down.
    ypf.Draw(s, 0, 0, 0, ypf.Definitions(0).AnimationDefs[0].Frames[0].ImageDefIndex);
    ExpectSurface(s, {});
}

} // namespace
