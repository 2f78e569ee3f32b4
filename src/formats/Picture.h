#pragma once
// Pictures as 8-bit RGBA, and a sprite's images and animation frames drawn
// into them: what every export encodes (PNG, WebP, GIF on the desktop; PNG
// and animated PNG in the page), so all of them hold the same pixels.

#include "archive/Errors.h"
#include "formats/Rgb565Bitmap.h"
#include "formats/asypf.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace kelvandor {

// A picture too large to hold or to encode.
class EPictureTooLarge : public Exception {
public:
    EPictureTooLarge() : Exception(Tr("画像が大きすぎます")) {}
};

// Pictures hold at most this many pixels (8192 x 8192), whatever sizes
// a file claims.
inline constexpr int64_t MaxPicturePixels = int64_t{1} << 26;

// 8-bit RGBA, straight alpha, Width x 4 bytes a row, top row first. The
// base point lies BaseX columns right of and BaseY rows below the top-left
// pixel's corner, and may lie outside the picture.
struct TRgbaPicture {
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t BaseX = 0;
    int32_t BaseY = 0;
    std::vector<uint8_t> Pixels;

    [[nodiscard]] bool Empty() const { return Width <= 0 || Height <= 0; }
};

// A drawing surface as an opaque picture: each RGB565 word widened to
// 8 bits a channel, alpha 255, as a PNG of the surface holds it.
[[nodiscard]] TRgbaPicture SurfacePicture(const Rgb565Bitmap& Surface);

// Animation AAnimationIndex of definition AIndex; an index outside its
// array throws EArgumentOutOfRange.
[[nodiscard]] const TAsYpfAnimationDef& CheckedAnimation(const TAsYpf& Ypf, int32_t AIndex, int32_t AAnimationIndex);

// Image definition AImageDefIndex of definition AIndex at its own size
// (EndX - StartX by EndY - StartY, base point at (-StartX, -StartY)): each
// pixel Draw would blend gets the colour it blends and alpha (a5 << 3) |
// (a5 >> 2); raw pixels are opaque; an image without pixel data is black
// under its runs' alphas, since that is how it darkens; every other pixel
// is transparent black. An image with no area gives an empty picture.
// Indices outside their arrays throw EArgumentOutOfRange; otherwise the
// errors are Draw's, and EPictureTooLarge past MaxPicturePixels.
[[nodiscard]] TRgbaPicture ImagePicture(const TAsYpf& Ypf, int32_t AIndex, int32_t AImageDefIndex);

// Where an animation's frames go: a canvas just large enough for the images
// of all played frames, each placed with its base point on the canvas's.
// Frames whose image index lies outside the definition show nothing and
// take no room; a canvas nothing reaches is 1 x 1 at the base point.
struct TAnimationCanvas {
    int32_t Width = 1;
    int32_t Height = 1;
    int32_t BaseX = 0;
    int32_t BaseY = 0;
};
[[nodiscard]] TAnimationCanvas AnimationCanvas(const TAsYpf& Ypf, int32_t AIndex, int32_t AAnimationIndex);

// The played frames of an animation on Canvas (its AnimationCanvas), in
// order: Show gets each frame's canvas as RGBA, Canvas.Width x 4 bytes a
// row, transparent black where its image is not, and the frame's Time. The
// animation encoders all lay their frames out here. Indices outside their
// arrays and an animation without frames throw EArgumentOutOfRange.
void VisitAnimationFrames(const TAsYpf& Ypf, int32_t AIndex, int32_t AAnimationIndex, const TAnimationCanvas& Canvas,
                          const std::function<void(const std::vector<uint8_t>& Pixels, uint32_t Time)>& Show);

} // namespace kelvandor
