#pragma once
// The sprite writer: pixels encoded as the sprite file stores them (raw,
// run-length, or runs alone for a shadow), and a patcher that changes a
// loaded file's records in place, at the places the loader noted, so every
// byte nothing interprets stays as it was.

#include "formats/asypf.h"

#include <cstdint>
#include <vector>

namespace kelvandor {

// An image's pixels at the sprite's precision, top row first.
struct YpfImagePixels {
    int32_t Width = 0;
    int32_t Height = 0;
    std::vector<uint8_t> Alpha;   // 0 to 31, a pixel each
    std::vector<uint16_t> Values; // a pixel each: a palette index or an RGB565 word; empty for a shadow
};

// One image's pixel bytes, in the order they are appended to the image block.
struct YpfEncodedImage {
    std::vector<uint8_t> Table;  // run-length: where each row's runs begin, from the table's start
    std::vector<uint8_t> Runs;   // run-length: the run headers
    std::vector<uint8_t> Values; // the colour values

    [[nodiscard]] int64_t Size() const { return static_cast<int64_t>(Table.size() + Runs.size() + Values.size()); }
};

// Every pixel's colour value in order, one byte each with a palette, two
// (little-endian RGB565) without; alpha plays no part.
[[nodiscard]] YpfEncodedImage EncodeRaw(const YpfImagePixels& Pixels, bool Palette);

// Rows of runs of equal alpha, at most 2047 pixels each, and a colour value
// for every pixel of alpha above 0 (none for a shadow, whose Values are
// empty). A row's transparent tail is left out, since a row ends where its
// runs do. Drawing these bytes visits exactly the pixels of alpha above 0.
[[nodiscard]] YpfEncodedImage EncodeRunLength(const YpfImagePixels& Pixels, bool Palette);

// Changes a loaded sprite file's bytes: each write lands on a field the
// loader noted, and nothing else moves.
class YpfPatcher {
public:
    // Ypf must have been loaded from Bytes; both must outlive the patcher.
    YpfPatcher(const TAsYpf& Ypf, std::vector<uint8_t>& Bytes) : FYpf(Ypf), FBytes(Bytes) {}

    void SetFrameImage(int32_t AIndex, size_t AAnimationIndex, size_t AFrameIndex, uint16_t ImageDefIndex);
    void SetFrameTime(int32_t AIndex, size_t AAnimationIndex, size_t AFrameIndex, uint32_t Time);
    void SetBounds(int32_t AIndex, int32_t AImageDefIndex, int16_t StartX, int16_t StartY, int16_t EndX, int16_t EndY);
    // Entry Index of the palette, which the sprite must have.
    void SetPaletteEntry(size_t Index, uint16_t Colour);

    // Appends Encoded at the end of the image block and points the image's
    // record at it: the row table and the runs where the record has them,
    // the colour values where it has pixel data. False, with nothing
    // changed, when the block would pass the 2 GiB its offsets can reach.
    [[nodiscard]] bool Append(int32_t AIndex, int32_t AImageDefIndex, const YpfEncodedImage& Encoded);

private:
    const TAsYpf& FYpf;
    std::vector<uint8_t>& FBytes;
};

} // namespace kelvandor
