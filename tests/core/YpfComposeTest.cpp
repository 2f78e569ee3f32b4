// The RGB565 surface and how a sprite picture is composed on it: the
// checkerboard, the default base point and the drawn image on top.

#include "archive/Errors.h"
#include "formats/Compose.h"

#include "SpriteWriter.h"

#include <gtest/gtest.h>

using namespace kelvandor;
using namespace kelvandor::writers;

namespace {

constexpr uint16_t Grey = 0xBDF7; // 0xBFBFBF with the top 5, 6 and 5 bits kept
constexpr uint16_t White = 0xFFFF;

TEST(Rgb565Bitmap, ConvertsColoursByKeepingTheTopBits)
{
    EXPECT_EQ(Rgb565Bitmap::ToRgb565(0xBFBFBF), Grey);
    EXPECT_EQ(Rgb565Bitmap::ToRgb565(0xFFFFFF), White);
    EXPECT_EQ(Rgb565Bitmap::ToRgb565(0xFF0000), 0xF800);
    EXPECT_EQ(Rgb565Bitmap::ToRgb565(0x00FF00), 0x07E0);
    EXPECT_EQ(Rgb565Bitmap::ToRgb565(0x0000FF), 0x001F);
    EXPECT_EQ(Rgb565Bitmap::ToRgb565(0x070307), 0x0000);
    EXPECT_EQ(Rgb565Bitmap::ToRgb565(0x080408), 0x0821);
}

TEST(Rgb565Bitmap, StartsBlackAndFillsRectanglesCutToItsEdges)
{
    Rgb565Bitmap s(5, 3);
    EXPECT_EQ(s.Width(), 5);
    EXPECT_EQ(s.Height(), 3);
    EXPECT_EQ(s.BytesPerLine(), 10);
    EXPECT_EQ(s.Pixels(), std::vector<uint16_t>(15, 0));
    s.FillRect(3, -2, 9, 2, 0xFF0000);
    s.FillRect(-4, 2, 1, 7, 0x0000FF);
    s.FillRect(2, 0, 2, 3, 0xFFFFFF); // empty: right edge is exclusive
    EXPECT_EQ(s.Pixels(), (std::vector<uint16_t>{0, 0, 0, 0xF800, 0xF800, //
                                                 0, 0, 0, 0xF800, 0xF800, //
                                                 0x001F, 0, 0, 0, 0}));
    s.SetPixel(4, 2, 0x1234);
    EXPECT_EQ(s.Pixel(4, 2), 0x1234);
    EXPECT_EQ(s.ScanLine(2)[4], 0x1234);
    const std::vector<uint16_t> taken = s.TakePixels();
    EXPECT_EQ(taken.size(), 15u);
    EXPECT_EQ(taken[14], 0x1234);
    EXPECT_EQ(s.Width(), 0);
    EXPECT_EQ(s.Height(), 0);
}

TEST(Rgb565Bitmap, ANegativeSizeIsARangeError)
{
    EXPECT_THROW(Rgb565Bitmap(-1, 4), ERangeError);
    EXPECT_THROW(Rgb565Bitmap(4, -1), ERangeError);
    EXPECT_NO_THROW(Rgb565Bitmap(0, 0));
}

TEST(Checkerboard, TilesOf8AlternateFromGreyAtTheTopLeftAndAreCutAtTheEdges)
{
    Rgb565Bitmap s(20, 11);
    DrawCheckerboard(s);
    for (int32_t y = 0; y < s.Height(); ++y)
        for (int32_t x = 0; x < s.Width(); ++x)
            ASSERT_EQ(s.Pixel(x, y), ((x / 8 + y / 8) % 2 == 0) ? Grey : White) << x << "," << y;
    // The corners named: the first tile, its neighbours, the cut tile at the far corner.
    EXPECT_EQ(s.Pixel(7, 7), Grey);
    EXPECT_EQ(s.Pixel(8, 0), White);
    EXPECT_EQ(s.Pixel(0, 8), White);
    EXPECT_EQ(s.Pixel(19, 10), White);
}

struct BaseCase {
    int32_t w, h;
    TBasePoint base;
};
void PrintTo(const BaseCase& c, std::ostream* os) { *os << c.w << "x" << c.h; }

class DefaultBase : public ::testing::TestWithParam<BaseCase> {};

TEST_P(DefaultBase, IsTheCentreAndThreeQuartersDown)
{
    EXPECT_EQ(DefaultBasePoint(GetParam().w, GetParam().h), GetParam().base);
}

INSTANTIATE_TEST_SUITE_P(Sizes, DefaultBase,
                         ::testing::Values(BaseCase{448, 431, {224, 323}}, BaseCase{1, 1, {0, 0}}, BaseCase{5, 7, {2, 5}},
                                           BaseCase{0, 0, {0, 0}},
                                           // The product comes before the division and does not wrap.
                                           BaseCase{2, 1000000000, {1, 750000000}}));

TEST(ComposePicture, DrawsTheImageAtTheBaseOverTheCheckerboard)
{
    // A 2x1 raw direct-colour image just left of and above the base point.
    YpfFile f;
    f.Definitions = {{.ImageDefs = {{.StartY = -1, .StartX = -2, .EndY = 0, .EndX = 0, .Flags = 12, .OffsetToImageData = 0,
                                     .SizeOfImageData = 4}}}};
    f.ImageBlock = {0x11, 0x11, 0x22, 0x22};
    TAsYpf ypf;
    TMemoryStream stream(YpfBytes(f));
    ypf.LoadFromStream(stream);

    const TBasePoint base = DefaultBasePoint(DefaultPictureWidth, DefaultPictureHeight);
    const Rgb565Bitmap s = ComposePicture(ypf, DefaultPictureWidth, DefaultPictureHeight, base, 0, 0);
    ASSERT_EQ(s.Width(), 448);
    ASSERT_EQ(s.Height(), 431);
    Rgb565Bitmap expected(448, 431);
    DrawCheckerboard(expected);
    expected.SetPixel(222, 322, 0x1111);
    expected.SetPixel(223, 322, 0x2222);
    EXPECT_EQ(s.Pixels(), expected.Pixels());

    // An index outside the file: the checkerboard alone.
    Rgb565Bitmap board(10, 10);
    DrawCheckerboard(board);
    EXPECT_EQ(ComposePicture(ypf, 10, 10, {5, 5}, 3, 0).Pixels(), board.Pixels());
}

} // namespace
