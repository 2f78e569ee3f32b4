/*
 * Moves pixels row by row from a view of one picture into another, either copied or mixed by
 * alpha. The callers guarantee that the target holds the whole area, since nothing is clipped
 * here.
 */
#include "RgbaView.h"

#include <algorithm>

namespace kelvandor {

void CopyInto(TRgbaPicture& Target, int32_t X, int32_t Y, const TRgbaView& View)
{
    const size_t rowBytes = static_cast<size_t>(View.Width()) * 4;
    for (int32_t y = 0; y < View.Height(); ++y)
        std::copy_n(View.Row(y), rowBytes, PixelAt(Target, X, Y + y));
}

TRgbaPicture Cut(const TRgbaView& View)
{
    TRgbaPicture picture;
    picture.Width = View.Width();
    picture.Height = View.Height();
    picture.Pixels.resize(static_cast<size_t>(View.Width()) * static_cast<size_t>(View.Height()) * 4);
    CopyInto(picture, 0, 0, View);
    return picture;
}

void BlendOnto(TRgbaPicture& Target, int32_t X, int32_t Y, const TRgbaView& View)
{
    for (int32_t y = 0; y < View.Height(); ++y) {
        const uint8_t* in = View.Row(y);
        uint8_t* out = PixelAt(Target, X, Y + y);
        // The view's fourth byte weighs its three colours: 200 over 100 at alpha 128 gives (25600
        // + 12700 + 127) / 255 = 150.
        for (int32_t x = 0; x < View.Width(); ++x, in += 4, out += 4)
            for (int k = 0; k < 3; ++k)
                out[k] = BlendChannel(in[k], out[k], in[3]);
    }
}

} // namespace kelvandor
