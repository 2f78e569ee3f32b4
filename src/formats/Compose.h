#pragma once
// How a sprite picture is composed: a fresh surface, the grey and white
// checkerboard, then one image drawn at the base point. The viewer and the
// command line's render share it, so both show the same pixels.

#include "formats/Rgb565Bitmap.h"
#include "formats/asypf.h"

#include <cstdint>

namespace kelvandor {

// The picture area at the viewer's design size.
inline constexpr int32_t DefaultPictureWidth = 448;
inline constexpr int32_t DefaultPictureHeight = 431;

// The two tile colours (0xRRGGBB); the top-left tile takes the first.
inline constexpr uint32_t CheckerboardColors[2] = {0xBFBFBF, 0xFFFFFF};
inline constexpr int32_t CheckerboardTile = 8;

struct TBasePoint {
    int32_t X = 0;
    int32_t Y = 0;
    friend bool operator==(const TBasePoint&, const TBasePoint&) = default;
};

// The checkerboard's colour (0xRRGGBB) at pixel (X, Y) of a surface: 8x8
// tiles from the top-left, the first colour there.
[[nodiscard]] constexpr uint32_t CheckerboardColor(int64_t X, int64_t Y)
{
    return CheckerboardColors[(X / CheckerboardTile + Y / CheckerboardTile) % 2];
}

// 8x8 tiles over the whole surface, cut at its right and bottom edges.
void DrawCheckerboard(Rgb565Bitmap& Bitmap);

// The base point that follows the picture area's size: the horizontal
// centre, three quarters of the way down; (224, 323) at 448x431.
[[nodiscard]] TBasePoint DefaultBasePoint(int32_t Width, int32_t Height);

// A Width x Height surface with the checkerboard and image definition
// AImageDefIndex of definition AIndex drawn at the base point.
[[nodiscard]] Rgb565Bitmap ComposePicture(const TAsYpf& Ypf, int32_t Width, int32_t Height, TBasePoint Base,
                                          int32_t AIndex, int32_t AImageDefIndex);

} // namespace kelvandor
