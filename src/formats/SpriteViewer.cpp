/*
 * Keeps the viewers' zoom in range and formats the status line from the zoom, the damage flag and
 * the pointed pixel.
 */
#include "SpriteViewer.h"

#include "formats/Rgb565.h"

#include <algorithm>

#include <fmt/format.h>

namespace kelvandor {

int32_t ClampedZoom(int64_t zoom)
{
    return static_cast<int32_t>(std::clamp<int64_t>(zoom, MinZoom, MaxZoom));
}

int32_t ZoomedBy(int32_t zoom, int32_t steps)
{
    // The sum is made in 64 bits, so a huge step count cannot wrap before the clamp; zoom 7 and 5
    // steps give 12, kept to 8.
    return ClampedZoom(int64_t{zoom} + steps);
}

std::string SpriteStatusText(int32_t zoom, bool damaged, TBasePoint base, const std::optional<TPointedPixel>& pointer)
{
    std::string text = fmt::format("{}x", zoom);
    if (damaged)
        text += "  画像のデータの一部がファイルの外にあります";
    if (pointer) {
        const uint16_t p = pointer->Rgb565;
        // The picture is composed over the checkerboard: every pixel is opaque.
        text += fmt::format("  ({}, {})  RGB565 0x{:04x}  RGBA {}, {}, {}, 255", int64_t{pointer->X} - base.X,
                            int64_t{pointer->Y} - base.Y, p, int{Widen5(p >> 11)}, int{Widen6((p >> 5) & 0x3F)},
                            int{Widen5(p & 0x1F)});
    }
    return text;
}

} // namespace kelvandor
