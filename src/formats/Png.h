#pragma once
// Pictures as 8-bit RGBA, and PNG files read into them and written from
// them (and from a drawing surface). Exports write their pictures here and
// imports read them back here, so both agree on what a PNG holds.

#include "archive/Errors.h"
#include "formats/Rgb565Bitmap.h"

#include <cstdint>
#include <vector>

namespace kelvandor {

// A picture too large to hold or to encode.
class EPictureTooLarge : public Exception {
public:
    EPictureTooLarge() : Exception("画像が大きすぎます") {}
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

// A PNG file's pixels as 8-bit RGBA with straight alpha, whatever the
// file's colour type and depth; the base point is left at (0, 0). Throws
// Exception ("PNG: ...") for bytes that are no PNG, EPictureTooLarge past
// MaxPicturePixels before the pixels are allocated.
[[nodiscard]] TRgbaPicture DecodePng(const std::vector<uint8_t>& Bytes);

// A PNG file's bytes: 8-bit RGBA. An empty picture throws EArgumentOutOfRange.
[[nodiscard]] std::vector<uint8_t> EncodePng(const TRgbaPicture& Picture);
// A drawing surface as an opaque 8-bit RGB PNG, each channel widened to 8
// bits. An empty surface throws EArgumentOutOfRange.
[[nodiscard]] std::vector<uint8_t> EncodePng(const Rgb565Bitmap& Surface);

} // namespace kelvandor
