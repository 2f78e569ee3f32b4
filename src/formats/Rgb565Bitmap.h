#pragma once
// A 16-bit drawing surface: RGB565 words (red in bits 15-11, green in 10-5,
// blue in 4-0), row 0 at the top, rows packed without padding. Sprites are
// drawn on it; the viewer hands its pixels to the screen without copying.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelvandor {

class Rgb565Bitmap {
public:
    // An empty 0x0 surface.
    Rgb565Bitmap() = default;
    // A surface of Width x Height pixels, all 0 (black). A negative size
    // throws ERangeError; one that cannot be allocated, EOutOfMemory.
    Rgb565Bitmap(int32_t Width, int32_t Height);

    [[nodiscard]] int32_t Width() const { return FWidth; }
    [[nodiscard]] int32_t Height() const { return FHeight; }
    [[nodiscard]] int64_t BytesPerLine() const { return static_cast<int64_t>(FWidth) * 2; }

    // The pixel in column x of row y; both must lie inside the surface.
    [[nodiscard]] uint16_t Pixel(int32_t x, int32_t y) const { return FPixels[Index(x, y)]; }
    void SetPixel(int32_t x, int32_t y, uint16_t value) { FPixels[Index(x, y)] = value; }

    // Row y, Width() words long.
    [[nodiscard]] uint16_t* ScanLine(int32_t y) { return FPixels.data() + Index(0, y); }
    [[nodiscard]] const uint16_t* ScanLine(int32_t y) const { return FPixels.data() + Index(0, y); }
    [[nodiscard]] const std::vector<uint16_t>& Pixels() const { return FPixels; }

    // Hands the pixel words over (row-major, Width() per row) and leaves an
    // empty 0x0 surface: the viewer wraps them in a 16-bit image as they are.
    [[nodiscard]] std::vector<uint16_t> TakePixels();

    // Fills the rectangle from (Left, Top) to (Right, Bottom), right and
    // bottom exclusive, cut to the surface. Color is 0xRRGGBB.
    void FillRect(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom, uint32_t Color);

    // 0xRRGGBB to RGB565, keeping the top 5, 6 and 5 bits of the channels.
    [[nodiscard]] static constexpr uint16_t ToRgb565(uint32_t Color)
    {
        return static_cast<uint16_t>(((Color >> 8) & 0xF800) | ((Color >> 5) & 0x07E0) | ((Color >> 3) & 0x001F));
    }

private:
    [[nodiscard]] size_t Index(int32_t x, int32_t y) const
    {
        return static_cast<size_t>(y) * static_cast<size_t>(FWidth) + static_cast<size_t>(x);
    }

    int32_t FWidth = 0;
    int32_t FHeight = 0;
    std::vector<uint16_t> FPixels;
};

} // namespace kelvandor
