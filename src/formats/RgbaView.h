#pragma once
// Rectangles of 8-bit RGBA pictures and what is done with them: copied into
// another picture, cut out as a picture of their own, blended onto another
// by their alpha. Every place that packs, cuts, shrinks or blends pictures
// (the sprite sheet, the import of one, the contact sheet, the GIF's matte)
// addresses pixels and blends them here.

#include "formats/Picture.h"

#include <cstddef>
#include <cstdint>

namespace kelvandor {

struct TPictureRect {
    int32_t X = 0;
    int32_t Y = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    friend bool operator==(const TPictureRect&, const TPictureRect&) = default;
};

// The four bytes of the pixel in column X of row Y, which the picture holds.
[[nodiscard]] inline uint8_t* PixelAt(TRgbaPicture& Picture, int32_t X, int32_t Y)
{
    return Picture.Pixels.data() + (static_cast<size_t>(Y) * static_cast<size_t>(Picture.Width) + static_cast<size_t>(X)) * 4;
}
[[nodiscard]] inline const uint8_t* PixelAt(const TRgbaPicture& Picture, int32_t X, int32_t Y)
{
    return Picture.Pixels.data() + (static_cast<size_t>(Y) * static_cast<size_t>(Picture.Width) + static_cast<size_t>(X)) * 4;
}

// A rectangle of a picture, its rows addressed from the rectangle's own
// top-left corner. The picture holds the rectangle and outlives the view.
class TRgbaView {
public:
    explicit TRgbaView(const TRgbaPicture& Picture) : FPicture(Picture), FRect{0, 0, Picture.Width, Picture.Height} {}
    TRgbaView(const TRgbaPicture& Picture, const TPictureRect& Rect) : FPicture(Picture), FRect(Rect) {}

    [[nodiscard]] int32_t Width() const { return FRect.Width; }
    [[nodiscard]] int32_t Height() const { return FRect.Height; }
    // Row Y of the rectangle: Width() pixels of four bytes.
    [[nodiscard]] const uint8_t* Row(int32_t Y) const { return PixelAt(FPicture, FRect.X, FRect.Y + Y); }

private:
    const TRgbaPicture& FPicture;
    TPictureRect FRect;
};

// One channel of a pixel of alpha Alpha laid over Under, rounded to the
// nearest: (Over * Alpha + Under * (255 - Alpha) + 127) / 255.
[[nodiscard]] constexpr uint8_t BlendChannel(uint32_t Over, uint32_t Under, uint32_t Alpha)
{
    return static_cast<uint8_t>((Over * Alpha + Under * (255 - Alpha) + 127) / 255);
}

// Copies the view's pixels into Target with their top-left corner at (X, Y);
// Target holds them there.
void CopyInto(TRgbaPicture& Target, int32_t X, int32_t Y, const TRgbaView& View);
// The view's pixels as a picture of their own.
[[nodiscard]] TRgbaPicture Cut(const TRgbaView& View);
// Blends the view's pixels by their alpha onto the colours of Target at
// (X, Y), which holds them there; Target's alpha stays as it is.
void BlendOnto(TRgbaPicture& Target, int32_t X, int32_t Y, const TRgbaView& View);

} // namespace kelvandor
