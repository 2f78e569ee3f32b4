// What the sprite viewers show beside the picture, the desktop's and the
// page's alike: the zoom's range and steps, and the status line.

#include "formats/SpriteViewer.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>

using namespace kelvandor;

namespace {

TEST(SpriteViewerZoom, StepsByWholePixelsFromOneToEightTimes)
{
    struct Case {
        const char* Desc;
        int32_t Zoom;
        int32_t Steps;
        int32_t Expected;
    };
    // Zoom and steps are added, then clamped: 2 + 3 = 5, while 3 + 40 = 43 stops at 8. With
    // INT_MAX steps the sum 7 + 2147483647 no longer fits 32 bits, so a plain int32_t addition
    // would not do.
    const Case cases[] = {
        {"one step in", 1, 1, 2},
        {"one step out", 4, -1, 3},
        {"a wheel turned three notches", 2, 3, 5},
        {"no further in than 8x", MaxZoom, 1, MaxZoom},
        {"no further out than 1x", MinZoom, -1, MinZoom},
        {"many notches stop at the end", 3, 40, MaxZoom},
        {"steps that would overflow", 7, INT_MAX, MaxZoom},
        {"steps that would underflow", 2, INT_MIN, MinZoom},
        {"no step: as it was", 6, 0, 6},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZoomedBy(c.Zoom, c.Steps), c.Expected) << c.Desc;
    // The table above uses the names, so their values are pinned here.
    EXPECT_EQ(MinZoom, 1);
    EXPECT_EQ(MaxZoom, 8);
    EXPECT_EQ(ClampedZoom(0), MinZoom);
    EXPECT_EQ(ClampedZoom(20), MaxZoom);
    // The low 32 bits of 2^40 are all zero: cut to an int32_t it would be 0 and give MinZoom
    // instead.
    EXPECT_EQ(ClampedZoom(int64_t{1} << 40), MaxZoom);
    EXPECT_EQ(ClampedZoom(5), 5);
}

TEST(SpriteViewerStatus, SaysTheZoomTheDamageAndThePixelUnderThePointer)
{
    const std::string damaged = "画像のデータの一部がファイルの外にあります";
    struct Case {
        const char* Desc;
        int32_t Zoom;
        bool Damaged;
        TBasePoint Base;
        std::optional<TPointedPixel> Pointer;
        std::string Expected;
    };
    // The offset is pointer minus base point: 227 - 224 = 3 and 318 - 323 = -5. Channels widen by
    // repeating their top bits: 0xBDF7 holds red 23 and green 47, so red becomes 23 * 8 + 23 / 4 =
    // 189 and green 47 * 4 + 47 / 16 = 190, in whole numbers. In the last row 2147483647 +
    // 2147483648 = 4294967295 needs 64 bits.
    const Case cases[] = {
        {"the zoom alone", 1, false, {224, 323}, std::nullopt, "1x"},
        {"a damaged image", 3, true, {224, 323}, std::nullopt, "3x  " + damaged},
        {"red right of and above the base point", 4, false, {224, 323}, TPointedPixel{227, 318, 0xF800},
         "4x  (3, -5)  RGB565 0xf800  RGBA 255, 0, 0, 255"},
        {"green at the base point, the image damaged", 2, true, {10, 20}, TPointedPixel{10, 20, 0x07E0},
         "2x  " + damaged + "  (0, 0)  RGB565 0x07e0  RGBA 0, 255, 0, 255"},
        {"blue left of and below it", 1, false, {100, 100}, TPointedPixel{0, 150, 0x001F},
         "1x  (-100, 50)  RGB565 0x001f  RGBA 0, 0, 255, 255"},
        {"the checkerboard's grey, channels widened", 1, false, {0, 0}, TPointedPixel{5, 5, 0xBDF7},
         "1x  (5, 5)  RGB565 0xbdf7  RGBA 189, 190, 189, 255"},
        {"black, a base point far outside", 8, false, {-2147483647 - 1, 2147483647}, TPointedPixel{2147483647, -5, 0},
         "8x  (4294967295, -2147483652)  RGB565 0x0000  RGBA 0, 0, 0, 255"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SpriteStatusText(c.Zoom, c.Damaged, c.Base, c.Pointer), c.Expected) << c.Desc;
}

} // namespace
