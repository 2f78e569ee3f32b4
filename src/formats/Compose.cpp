/*
 * Fills a surface with the tiled backdrop and then draws one sprite image on it; the order
 * matters, since the tiles cover the whole surface and would hide an image drawn earlier.
 */
#include "Compose.h"

namespace kelvandor {

void DrawCheckerboard(Rgb565Bitmap& Bitmap)
{
    for (int32_t y = 0; y < Bitmap.Height(); y += CheckerboardTile)
        for (int32_t x = 0; x < Bitmap.Width(); x += CheckerboardTile)
            Bitmap.FillRect(x, y, x + CheckerboardTile, y + CheckerboardTile, CheckerboardColor(x, y));
}

// For a height of 431 the product is 1293, and the integer division drops the rest to give 323.
TBasePoint DefaultBasePoint(int32_t Width, int32_t Height)
{
    // The product is formed before the division, in 64 bits so it cannot wrap.
    return {Width / 2, static_cast<int32_t>(int64_t{Height} * 3 / 4)};
}

Rgb565Bitmap ComposePicture(const TAsYpf& Ypf, int32_t Width, int32_t Height, TBasePoint Base, int32_t AIndex,
                            int32_t AImageDefIndex)
{
    Rgb565Bitmap bitmap(Width, Height);
    DrawCheckerboard(bitmap);
    Ypf.Draw(bitmap, Base.X, Base.Y, AIndex, AImageDefIndex);
    return bitmap;
}

} // namespace kelvandor
