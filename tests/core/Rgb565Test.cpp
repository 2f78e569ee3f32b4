// RGB565 arithmetic: narrowing undoes widening and rounds to nearest, the
// blend's two ways of dividing by 31 are exact, and the palette lookup finds
// first entries and nearest colours.

#include "formats/Rgb565.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace kelvandor;

namespace {

// Every product a channel can form, divided both ways (the desktop's and
// the browser's) and compared with plain division.
TEST(Rgb565Blend, BothDivisionsBy31AreExactForEveryChannelProduct)
{
    for (uint16_t x = 0; x <= 31 * 63; ++x) {
        ASSERT_EQ(Div31Wide(x), x / 31) << x;
        ASSERT_EQ(Div31Narrow(x), x / 31) << x;
    }
}

TEST(Rgb565Rounding, WidenedValuesComeBackAndEight8BitValuesRoundToNearest)
{
    for (uint32_t v = 0; v < 32; ++v)
        EXPECT_EQ(Narrow5(Widen5(v)), v) << v;
    for (uint32_t v = 0; v < 64; ++v)
        EXPECT_EQ(Narrow6(Widen6(v)), v) << v;
    for (int32_t v = 0; v < 256; ++v) {
        // Within half a step of the exact v x 31 / 255 (and 63).
        EXPECT_LE(2 * std::abs(Narrow5(static_cast<uint32_t>(v)) * 255 - v * 31), 255) << v;
        EXPECT_LE(2 * std::abs(Narrow6(static_cast<uint32_t>(v)) * 255 - v * 63), 255) << v;
    }
}

TEST(Rgb565Rounding, QuantizingRoundsEachChannelToNearest)
{
    struct Case {
        uint8_t r, g, b;
        uint16_t want;
    };
    for (const Case& c : {Case{0, 0, 0, 0x0000}, Case{255, 255, 255, 0xFFFF}, Case{255, 0, 0, 0xF800}, Case{0, 255, 0, 0x07E0},
                          Case{0, 0, 255, 0x001F}, Case{4, 2, 4, 0x0000}, Case{5, 3, 5, 0x0821}, Case{132, 130, 132, 0x8410}})
        EXPECT_EQ(QuantizeRgb565(c.r, c.g, c.b), c.want) << int{c.r} << "," << int{c.g} << "," << int{c.b};
}

TEST(Rgb565Palette, FindsTheFirstEntryOfAColourAndTheNearestOfAnother)
{
    std::array<uint16_t, 256> palette{};
    palette.fill(0xFFFF);
    palette[3] = 0xF800; // red
    palette[7] = 0x001F; // blue
    palette[9] = 0xF800; // red again
    palette[0] = 0x0000;
    const PaletteLookup lookup(palette);
    EXPECT_EQ(lookup.Find(0xF800), 3);
    EXPECT_EQ(lookup.Find(0x001F), 7);
    EXPECT_EQ(lookup.Find(0xFFFF), 1);
    EXPECT_EQ(lookup.Find(0x07E0), -1);
    const uint8_t darkRed[] = {150, 10, 10}, nearBlue[] = {20, 20, 200}, grey[] = {200, 200, 200}, black[] = {30, 30, 30};
    EXPECT_EQ(lookup.Nearest(darkRed), 3);
    EXPECT_EQ(lookup.Nearest(nearBlue), 7);
    EXPECT_EQ(lookup.Nearest(grey), 1);
    EXPECT_EQ(lookup.Nearest(black), 0);
    EXPECT_EQ(lookup.Nearest(darkRed), 3); // asked again
}

} // namespace
