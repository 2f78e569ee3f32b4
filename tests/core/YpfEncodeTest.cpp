// The sprite writer: encoded pixels read back through the loader's own
// walk give the pixels encoded, laid out as the test writer lays out the
// same pixels; the loader notes where each writable field lies; the
// patcher changes those fields and nothing else.

#include "formats/YpfEncode.h"
#include "formats/asypf.h"

#include "LoadedSprite.h"
#include "SpriteWriter.h"
#include "Writers.h"

#include <gtest/gtest.h>

using namespace kelvandor;
using namespace kelvandor::writers;
using kelvandor::testing::LoadedSprite;

namespace {

YpfImagePixels PixelsOf(const SpritePicture& p, bool shadow)
{
    return {p.Width, p.Height, p.Alpha, shadow ? std::vector<uint16_t>{} : p.Colour};
}

// Table, runs and values are joined in this order because SpriteOf works out its offsets from it:
// the table lies at 0, and the values follow the table and the runs.
Bytes Joined(const YpfEncodedImage& e)
{
    Bytes block = e.Table;
    block.insert(block.end(), e.Runs.begin(), e.Runs.end());
    block.insert(block.end(), e.Values.begin(), e.Values.end());
    return block;
}

// A sprite of one image whose pixel bytes are Encoded alone.
TAsYpf SpriteOf(const YpfEncodedImage& Encoded, int32_t w, int32_t h, bool palette, int32_t flags)
{
    YpfImageDef d{.EndY = static_cast<int16_t>(h), .EndX = static_cast<int16_t>(w), .Flags = flags};
    // RleTotal counts the row table and the runs together, so it is also the place of the first
    // pixel value. A table of 12 bytes and runs of 8 put the values at byte 20; a raw image has
    // neither, and its values begin at 0.
    d.RleTotal = static_cast<int32_t>(Encoded.Table.size() + Encoded.Runs.size());
    d.OffsetToOffsetsPart = 0;
    d.OffsetToImageData = d.RleTotal;
    d.SizeOfImageData = static_cast<int32_t>(Encoded.Values.size());
    YpfFile f;
    f.PaletteFlags = palette ? 1 : 0;
    for (int i = 0; i < 256; ++i)
        f.Palette[static_cast<size_t>(i)] = static_cast<uint16_t>(i * 257);
    f.Definitions = {{.ImageDefs = {d}}};
    f.ImageBlock = Joined(Encoded);
    return LoadedSprite(f);
}

// What the loader's walk finds: each pixel's alpha (0 where no stretch
// reaches) and the colour value it takes, read from the pixel data.
struct Walked {
    std::vector<uint8_t> Alpha;
    std::vector<uint16_t> Values;
    std::vector<int> Visits; // how often each pixel was reached
};

Walked Walk(const TAsYpf& ypf, const YpfEncodedImage& e, int32_t w, int32_t h, bool palette)
{
    Walked out{std::vector<uint8_t>(static_cast<size_t>(w) * h), std::vector<uint16_t>(static_cast<size_t>(w) * h),
               std::vector<int>(static_cast<size_t>(w) * h)};
    ypf.VisitPixels(0, 0, [&](const TAsYpfSpan& s) {
        for (int32_t k = 0; k < s.Count; ++k) {
            const size_t at = static_cast<size_t>(s.Y) * static_cast<size_t>(w) + static_cast<size_t>(s.X + k);
            out.Alpha[at] = s.Alpha;
            ++out.Visits[at];
            // s.Value counts pixels, not bytes. With a palette, pixel 3 is byte 3; in direct
            // colour it is bytes 6 and 7, low byte first. A shadow has no values to index, hence
            // the test for an empty array.
            const auto n = static_cast<size_t>(s.Value + k);
            if (!e.Values.empty())
                out.Values[at] = palette ? e.Values[n] : static_cast<uint16_t>(e.Values[2 * n] | (e.Values[2 * n + 1] << 8));
        }
    });
    return out;
}

struct EncodeCase {
    const char* desc;
    int32_t width;
    int32_t height;
    bool palette;
    bool shadow;
    uint32_t seed;
};

void PrintTo(const EncodeCase& c, std::ostream* os) { *os << c.desc; }

// Each case's picture, and its encoding; a wide one is of one alpha
// throughout, so that its runs reach the longest a header can count.
class YpfEncodeRunLength : public ::testing::TestWithParam<EncodeCase> {
protected:
    void SetUp() override
    {
        const EncodeCase& c = GetParam();
        picture = RandomRuns(c.width, c.height, c.palette, c.seed);
        // A row of 4200 pixels with one alpha needs three runs or more, as two of 2047 reach 4094.
        // The alpha has to change before encoding, since both parameterised tests compare the
        // encoding with this same picture.
        if (c.width > 2047)
            std::fill(picture.Alpha.begin(), picture.Alpha.end(), uint8_t{24});
        encoded = EncodeRunLength(PixelsOf(picture, c.shadow), c.palette);
    }

    SpritePicture picture;
    YpfEncodedImage encoded;
};

TEST_P(YpfEncodeRunLength, WalksBackToThePixelsEncoded)
{
    const EncodeCase& c = GetParam();
    const TAsYpf ypf = SpriteOf(encoded, c.width, c.height, c.palette, c.shadow ? 0 : 4);
    const Walked walked = Walk(ypf, encoded, c.width, c.height, c.palette);
    for (size_t at = 0; at < picture.Alpha.size(); ++at) {
        ASSERT_EQ(walked.Alpha[at], picture.Alpha[at]) << "pixel " << at;
        // Counting visits catches what the alpha alone would hide: two overlapping runs of equal
        // alpha leave the right value behind but reach a pixel twice.
        ASSERT_EQ(walked.Visits[at], picture.Alpha[at] != 0 ? 1 : 0) << "pixel " << at;
        if (!c.shadow && picture.Alpha[at] != 0) {
            ASSERT_EQ(walked.Values[at], picture.Colour[at]) << "pixel " << at;
        }
    }
}

TEST_P(YpfEncodeRunLength, LaysOutTheBytesAsTheTestWriterDoes)
{
    const EncodeCase& c = GetParam();
    ImageBlockBuilder builder(c.palette);
    const YpfImageDef d = builder.RunLength(0, 0, picture, !c.shadow);
    EXPECT_EQ(Joined(encoded), builder.Data());
    // The joined bytes do not show where the runs end and the values begin; comparing the total
    // pins that border.
    EXPECT_EQ(static_cast<int32_t>(encoded.Table.size() + encoded.Runs.size()), d.RleTotal);
}

INSTANTIATE_TEST_SUITE_P(Cases, YpfEncodeRunLength,
                         ::testing::Values(EncodeCase{"direct colour", 13, 7, false, false, 1},
                                           EncodeCase{"palette", 9, 11, true, false, 2},
                                           EncodeCase{"shadow", 10, 5, false, true, 3},
                                           EncodeCase{"one pixel", 1, 1, false, false, 4},
                                           EncodeCase{"no rows", 4, 0, true, false, 5},
                                           EncodeCase{"runs past 2047 pixels split", 4200, 2, false, false, 6}));

TEST(YpfEncodeRunLength, TransparentRowsAndTailsHaveNoRuns)
{
    SpritePicture picture(5, 3);
    // Row 0 is fully transparent, row 1 ends in three transparent pixels, and row 2 starts with
    // one. Of these gaps just the last needs a run of its own, as visible pixels follow it.
    picture.Alpha = {0, 0, 0, 0, 0, 31, 31, 0, 0, 0, 0, 9, 9, 9, 31};
    picture.Colour = {1, 2, 3, 4, 5, 0x1234, 0x5678, 8, 9, 10, 11, 0xABCD, 0xABCE, 0xABCF, 0xFFFF};
    const YpfEncodedImage e = EncodeRunLength(PixelsOf(picture, false), false);
    // One four-byte entry per row gives the byte in Runs where the row starts: 0 for the empty row
    // 0, 0 again for row 1, and 2 for row 2, past row 1's single two-byte run.
    EXPECT_EQ(e.Table, Bytes({0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0}));
    // A run is two bytes here: the alpha in the upper five bits of the first, and a count small
    // enough to fit the second. Row 1 gives alpha 31 for 2 pixels; row 2 gives 0 for 1, 9 for 3
    // and 31 for 1.
    EXPECT_EQ(e.Runs, Bytes({31 << 3, 2, 0, 1, 9 << 3, 3, 31 << 3, 1}));
    // Colours stand in reading order, low byte first, and those of transparent pixels are dropped,
    // so nine of the fifteen are missing.
    EXPECT_EQ(e.Values, Bytes({0x34, 0x12, 0x78, 0x56, 0xCD, 0xAB, 0xCE, 0xAB, 0xCF, 0xAB, 0xFF, 0xFF}));
}

TEST(YpfEncodeRaw, WalksBackToEveryPixelsValue)
{
    for (const bool palette : {false, true}) {
        const SpritePicture picture = RandomRuns(7, 5, palette, 11);
        const YpfEncodedImage encoded = EncodeRaw(PixelsOf(picture, false), palette);
        EXPECT_TRUE(encoded.Table.empty());
        EXPECT_TRUE(encoded.Runs.empty());
        const TAsYpf ypf = SpriteOf(encoded, 7, 5, palette, YpfImageIsRaw | YpfImageHasPixelData);
        const Walked walked = Walk(ypf, encoded, 7, 5, palette);
        // The whole vector is compared, including the pixels whose alpha is 0 in the picture: a
        // raw image stores a value for every pixel, here 7 * 5 = 35, and each is visited once.
        EXPECT_EQ(walked.Values, picture.Colour) << (palette ? "palette" : "direct colour");
        EXPECT_EQ(walked.Visits, std::vector<int>(35, 1));
    }
}

// --- Where the fields lie, and the patcher ---------------------------------------

// Definition 0: a run-length image with the Unknown1 fields and a
// Size/Offset pair, a raw one, a shadow, a raw one without pixel data;
// definition 1: an animation of three frames, the second with Size/Offset.
YpfFile FieldSprite()
{
    // Each builder call adds its bytes to the same block and returns a definition with matching
    // offsets. Braced lists are evaluated left to right, so the images enter the block in the
    // order they are listed.
    ImageBlockBuilder block(false);
    YpfImageDef extra = block.RunLength(-2, -3, RandomRuns(6, 4, false, 1));
    extra.Flags |= YpfImageHasUnknown1;
    extra.OffsetToUnknown1_4 = 99;
    extra.Size = 2;
    extra.Offset = 7;
    YpfFile f;
    f.Definitions = {{.ImageDefs = {extra, block.Raw(1, 1, RandomRuns(3, 2, false, 2)), block.RunLength(0, 0, RandomRuns(4, 4, false, 3), false),
                                    {.StartY = -1, .StartX = -1, .EndY = 2, .EndX = 3, .Flags = YpfImageIsRaw}}},
                     {.Animations = {{.Frames = {{0, 100}, {3, 0x01020304, 1, 2}, {1, 7}}}}}};
    f.ImageBlock = block.Data();
    return f;
}

TEST(YpfLayout, EachFieldPlaceHoldsTheValueLoaded)
{
    const Bytes bytes = YpfBytes(FieldSprite());
    const TAsYpf ypf = LoadedSprite(bytes);
    const auto i16 = [&](int64_t at) { return static_cast<int16_t>(bytes[static_cast<size_t>(at)] | (bytes[static_cast<size_t>(at) + 1] << 8)); };
    const auto i32 = [&](int64_t at) {
        const auto p = static_cast<size_t>(at);
        return static_cast<int32_t>(bytes[p] | (bytes[p + 1] << 8) | (bytes[p + 2] << 16) | (uint32_t{bytes[p + 3]} << 24));
    };
    const TAsYpfLayout& layout = ypf.Layout();
    ASSERT_EQ(layout.ImageFields.size(), 2u);
    ASSERT_EQ(layout.ImageFields[0].size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        const TAsYpfImageDef& d = ypf.Definitions(0).ImageDefs[i];
        const YpfImageFieldPlaces& at = layout.ImageFields[0][i];
        SCOPED_TRACE("image " + std::to_string(i));
        EXPECT_EQ(at.Bounds, layout.ImageDefs[0][i]);
        EXPECT_EQ(i16(at.Bounds), d.StartY);
        EXPECT_EQ(i16(at.Bounds + 2), d.StartX);
        EXPECT_EQ(i16(at.Bounds + 4), d.EndY);
        EXPECT_EQ(i16(at.Bounds + 6), d.EndX);
        if (d.IsRaw()) {
            EXPECT_EQ(at.RleTotal, -1);
            EXPECT_EQ(at.OffsetToOffsetsPart, -1);
        } else {
            // The loaded definition keeps the size without the row table, so four bytes per row
            // are added back to get the stored total: image 0 has 4 rows, hence 16 bytes more.
            EXPECT_EQ(i32(at.RleTotal), d.SizeOfRLEPart + 4 * (d.EndY - d.StartY));
            EXPECT_EQ(i32(at.OffsetToOffsetsPart), d.OffsetToOffsetsPart);
        }
        if (d.HasPixelData()) {
            EXPECT_EQ(i32(at.OffsetToImageData), d.OffsetToImageData);
            EXPECT_EQ(i32(at.SizeOfImageData), d.SizeOfImageData);
        } else {
            EXPECT_EQ(at.OffsetToImageData, -1);
            EXPECT_EQ(at.SizeOfImageData, -1);
        }
    }
    ASSERT_EQ(layout.FrameFields[1][0].size(), 3u);
    for (size_t f = 0; f < 3; ++f) {
        const TAsYpfAnimationFrameDef& frame = ypf.Definitions(1).AnimationDefs[0].Frames[f];
        const YpfFrameFieldPlaces& at = layout.FrameFields[1][0][f];
        EXPECT_EQ(at.ImageDefIndex, layout.Frames[1][0][f]);
        EXPECT_EQ(static_cast<uint16_t>(i16(at.ImageDefIndex)), frame.ImageDefIndex) << "frame " << f;
        EXPECT_EQ(static_cast<uint32_t>(i32(at.Time)), frame.Time) << "frame " << f;
    }
}

// Each write changes the fields it names, as the test writer lays them
// out, and not one other byte.
TEST(YpfPatcher, ChangesOnlyTheFieldsItNames)
{
    YpfFile f = FieldSprite();
    const Bytes original = YpfBytes(f);
    const TAsYpf ypf = LoadedSprite(original);
    Bytes bytes = original;
    YpfPatcher patcher(ypf, bytes);
    patcher.SetFrameImage(1, 0, 1, 2);
    patcher.SetFrameTime(1, 0, 2, 4000000000u);
    // The arguments run StartX, StartY, EndX, EndY, whereas a record stores Y before X. The new
    // bounds are still 3 wide and 2 high, like the raw image appended below.
    patcher.SetBounds(0, 1, -30, 4, -27, 6);
    const SpritePicture added = RandomRuns(5, 3, false, 9);
    ASSERT_TRUE(patcher.Append(0, 0, EncodeRunLength(PixelsOf(added, false), false)));
    ASSERT_TRUE(patcher.Append(0, 2, EncodeRunLength(PixelsOf(added, true), false)));
    ASSERT_TRUE(patcher.Append(0, 1, EncodeRaw(PixelsOf(RandomRuns(3, 2, false, 10), false), false)));

    ImageBlockBuilder block(false);
    // The expected block starts with the old bytes, so that the images added next get offsets
    // behind them, as the appended ones do in the patched file.
    block.Append(f.ImageBlock);
    f.Definitions[1].Animations[0].Frames[1].ImageDefIndex = 2;
    f.Definitions[1].Animations[0].Frames[2].Time = 4000000000u;
    YpfImageDef& raw = f.Definitions[0].ImageDefs[1];
    raw.StartX = -30;
    raw.StartY = 4;
    raw.EndX = -27;
    raw.EndY = 6;
    // Copies the four fields that locate pixels. Flags and bounds are not copied, since an
    // appended image keeps those of the definition it is appended to.
    const auto repoint = [&](YpfImageDef& d, const YpfImageDef& e) {
        d.RleTotal = e.RleTotal;
        d.OffsetToOffsetsPart = e.OffsetToOffsetsPart;
        d.OffsetToImageData = e.OffsetToImageData;
        d.SizeOfImageData = e.SizeOfImageData;
    };
    // Only the pixel places change; the bounds of image 0 stay as they were.
    repoint(f.Definitions[0].ImageDefs[0], block.RunLength(0, 0, added));
    // The builder must take the images in the order the patcher did, 0, 2, 1, or the block bytes
    // and the offsets would differ.
    repoint(f.Definitions[0].ImageDefs[2], block.RunLength(0, 0, added, false));
    // Relies on RandomRuns giving the same picture for the same seed, as the patcher's raw image
    // was made with seed 10 too.
    repoint(raw, block.Raw(0, 0, RandomRuns(3, 2, false, 10)));
    f.ImageBlock = block.Data();
    EXPECT_EQ(bytes, YpfBytes(f));
}

} // namespace
