/*
 * Holds a surface as one row-major run of 16-bit words, with FWidth and FHeight giving it shape.
 * Pixels are addressed through ScanLine, so the two sizes and the vector have to change together.
 */
#include "Rgb565Bitmap.h"

#include "archive/Errors.h"

#include <algorithm>
#include <new>
#include <utility>

namespace kelvandor {

Rgb565Bitmap::Rgb565Bitmap(int32_t Width, int32_t Height)
{
    if (Width < 0 || Height < 0)
        throw ERangeError();
    // Both factors are below 2^31, so the product fits in 64 bits.
    const uint64_t count = static_cast<uint64_t>(Width) * static_cast<uint64_t>(Height);
    try {
        if (count > FPixels.max_size())
            throw std::bad_alloc();
        FPixels.assign(static_cast<size_t>(count), 0);
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    } catch (const std::length_error&) {
        throw EOutOfMemory();
    }
    FWidth = Width;
    FHeight = Height;
}

std::vector<uint16_t> Rgb565Bitmap::TakePixels()
{
    // The sizes go to 0 along with the words, so a later FillRect clips to nothing instead of
    // writing into an empty vector.
    FWidth = 0;
    FHeight = 0;
    return std::exchange(FPixels, {});
}

void Rgb565Bitmap::FillRect(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom, uint32_t Color)
{
    const int32_t x0 = std::max(Left, 0);
    const int32_t y0 = std::max(Top, 0);
    const int32_t x1 = std::min(Right, FWidth);
    const int32_t y1 = std::min(Bottom, FHeight);
    // An empty, reversed or wholly outside rectangle ends here: on a width of 10, Left 12 and
    // Right 20 give x0 12 and x1 10.
    if (x0 >= x1 || y0 >= y1)
        return;
    const uint16_t value = ToRgb565(Color);
    for (int32_t y = y0; y < y1; ++y) {
        uint16_t* row = ScanLine(y);
        std::fill(row + x0, row + x1, value);
    }
}

} // namespace kelvandor
