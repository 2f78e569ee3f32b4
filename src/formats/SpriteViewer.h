#pragma once
// What the sprite viewers (the desktop's window and the page's) show beside
// the picture: how far the picture may be magnified and by what steps, and
// the status line under it. Both front ends ask here, so a zoom or a status
// line reads the same in either.

#include "formats/Compose.h"

#include <cstdint>
#include <optional>
#include <string>

namespace kelvandor {

// The picture is magnified by whole pixels, from its own size up to 8 times.
inline constexpr int32_t MinZoom = 1;
inline constexpr int32_t MaxZoom = 8;

// A zoom asked for, kept within MinZoom to MaxZoom.
[[nodiscard]] int32_t ClampedZoom(int64_t zoom);
// The zoom `steps` steps (one a wheel notch or a zoom key; negative ones
// zoom out) from `zoom`: each step is one whole pixel, at the ends nothing.
[[nodiscard]] int32_t ZoomedBy(int32_t zoom, int32_t steps);

// The pixel under the pointer on the picture shown: its place in the
// picture's pixels (at 1x), and the picture's RGB565 word there.
struct TPointedPixel {
    int32_t X = 0;
    int32_t Y = 0;
    uint16_t Rgb565 = 0;
};

// The status line: the zoom ("4x"); a note when part of the shown image's
// data lies outside the file; and, with the pointer over the picture, that
// pixel's place from the base point and its colour as the RGB565 word and as
// 8-bit RGBA ("4x  (3, -5)  RGB565 0xf800  RGBA 255, 0, 0, 255").
[[nodiscard]] std::string SpriteStatusText(int32_t zoom, bool damaged, TBasePoint base,
                                           const std::optional<TPointedPixel>& pointer);

} // namespace kelvandor
