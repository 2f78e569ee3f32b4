#pragma once
// Pictures as 8-bit RGBA, and PNG files read into them and written from
// them (and from a drawing surface). Exports write their pictures here and
// imports read them back here, so both agree on what a PNG holds.

#include "archive/Errors.h"
#include "formats/Picture.h"
#include "formats/Rgb565Bitmap.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace kelvandor {

// A picture as palette indices, one byte a pixel, row by row: what an
// indexed PNG holds. Palette entries are RGBA, alpha from the file's tRNS
// (255 past its end).
struct TIndexedPicture {
    int32_t Width = 0;
    int32_t Height = 0;
    std::vector<std::array<uint8_t, 4>> Palette;
    std::vector<uint8_t> Indices;
};

// A PNG file read in two steps: the header first, so that the picture's
// size can be weighed before anything is decoded, then the pixels. The
// samples are taken as stored, 16-bit ones scaled to 8 bits; no gamma is
// applied, whatever the file says of it. Whatever follows the last row is
// not read, so a file cut after its pixels still gives them all.
class PngReader {
public:
    // Reads the header from Bytes, which must outlive the reader. Throws
    // Exception ("PNG: ...") for bytes that are no PNG.
    explicit PngReader(const std::vector<uint8_t>& Bytes);
    ~PngReader();
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;

    [[nodiscard]] uint32_t Width() const { return FWidth; }
    [[nodiscard]] uint32_t Height() const { return FHeight; }

    // The pixels as 8-bit RGBA with straight alpha, whatever the file's
    // colour type and depth; the base point is left at (0, 0). Once only.
    // Throws EPictureTooLarge past MaxPicturePixels before the pixels are
    // allocated, and Exception ("PNG: ...") for damaged data and for a
    // palette index past the palette, which has no colour.
    [[nodiscard]] TRgbaPicture Pixels();
    // The same, and for a palette PNG its indices and palette as they are
    // stored in Indexed, which is left empty for any other PNG.
    [[nodiscard]] TRgbaPicture Pixels(TIndexedPicture& Indexed);

    struct LibpngState; // what libpng's callbacks reach

private:
    std::unique_ptr<LibpngState> FState;
    uint32_t FWidth = 0;
    uint32_t FHeight = 0;
};

// A PNG file's pixels: PngReader's two steps at once.
[[nodiscard]] TRgbaPicture DecodePng(const std::vector<uint8_t>& Bytes);

// A PNG file's bytes: 8-bit RGBA. An empty picture throws EArgumentOutOfRange.
[[nodiscard]] std::vector<uint8_t> EncodePng(const TRgbaPicture& Picture);
// An indexed PNG: PLTE holds Picture.Palette in its order (1 to 256
// entries), tRNS its alphas up to the last one below 255, and every pixel
// its index, which must lie inside the palette (EArgumentOutOfRange
// otherwise, and for an empty picture).
[[nodiscard]] std::vector<uint8_t> EncodePng(const TIndexedPicture& Picture);
// A drawing surface as an opaque 8-bit RGB PNG, each channel widened to 8
// bits. An empty surface throws EArgumentOutOfRange.
[[nodiscard]] std::vector<uint8_t> EncodePng(const Rgb565Bitmap& Surface);

} // namespace kelvandor
