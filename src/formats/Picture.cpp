/*
 * Turns drawing surfaces, sprite images and animation frames into 8-bit RGBA buffers. An image's
 * corners give its picture size and base point, then the sprite's pixel visitor fills in the runs
 * and leaves the zeroed rest transparent. For an animation, AnimationCanvas joins the corners of
 * the played images, and VisitAnimationFrames copies each decoded image onto a canvas of that size
 * with the base points aligned. That copy does no clipping, so it needs the canvas computed for
 * the same animation.
 */
#include "Picture.h"

#include "formats/Animation.h"
#include "formats/Rgb565.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>

namespace kelvandor {

namespace {

// The bounds an image claims, in 64 bits: int16 corners cannot wrap there.
struct TBounds {
    int64_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    // Right and Bottom are exclusive. Inverted corners count as empty too, so a negative size
    // never reaches the allocation.
    [[nodiscard]] bool Empty() const { return Right <= Left || Bottom <= Top; }
};

TBounds BoundsOf(const TAsYpfImageDef& D)
{
    return {D.StartX, D.StartY, D.EndX, D.EndY};
}

// Zeroed RGBA pixels for a Width x Height picture, refused before anything
// is allocated when the size is beyond what a picture may hold.
std::vector<uint8_t> TransparentPixels(int64_t Width, int64_t Height)
{
    // Two 32-bit sides cannot overflow this 64-bit product, and past the check the buffer takes at
    // most 2^26 x 4 bytes, 256 MiB.
    if (Width * Height > MaxPicturePixels)
        throw EPictureTooLarge();
    return std::vector<uint8_t>(static_cast<size_t>(Width * Height * 4), 0);
}

} // namespace

TRgbaPicture SurfacePicture(const Rgb565Bitmap& Surface)
{
    TRgbaPicture picture;
    picture.Width = Surface.Width();
    picture.Height = Surface.Height();
    picture.Pixels.resize(Surface.Pixels().size() * 4);
    uint8_t* out = picture.Pixels.data();
    for (const uint16_t p : Surface.Pixels()) {
        *out++ = Widen5(p >> 11);
        *out++ = Widen6((p >> 5) & 0x3F);
        *out++ = Widen5(p & 0x1F);
        *out++ = 255;
    }
    return picture;
}

const TAsYpfAnimationDef& CheckedAnimation(const TAsYpf& Ypf, int32_t AIndex, int32_t AAnimationIndex)
{
    const std::vector<TAsYpfAnimationDef>& animations = Ypf.GetDefinition(AIndex).AnimationDefs;
    if (AAnimationIndex < 0 || static_cast<size_t>(AAnimationIndex) >= animations.size())
        throw EArgumentOutOfRange();
    return animations[static_cast<size_t>(AAnimationIndex)];
}

TRgbaPicture ImagePicture(const TAsYpf& Ypf, int32_t AIndex, int32_t AImageDefIndex)
{
    const std::vector<TAsYpfImageDef>& defs = Ypf.GetDefinition(AIndex).ImageDefs;
    if (AImageDefIndex < 0 || static_cast<size_t>(AImageDefIndex) >= defs.size())
        throw EArgumentOutOfRange();
    const TAsYpfImageDef& D = defs[static_cast<size_t>(AImageDefIndex)];
    const TBounds bounds = BoundsOf(D);
    TRgbaPicture picture;
    // The corners are relative to the base point, so StartX = -10 puts it 10 columns right of the
    // picture's left edge.
    picture.BaseX = -D.StartX;
    picture.BaseY = -D.StartY;
    if (!bounds.Empty()) {
        picture.Pixels = TransparentPixels(bounds.Right - bounds.Left, bounds.Bottom - bounds.Top);
        picture.Width = static_cast<int32_t>(bounds.Right - bounds.Left);
        picture.Height = static_cast<int32_t>(bounds.Bottom - bounds.Top);
    }
    // With no area there is nothing to visit, but Draw's errors still apply.
    Ypf.VisitPixels(AIndex, AImageDefIndex, [&picture](const TAsYpfSpan& s) {
        // Runs count from the image's own top-left pixel, so no corner is subtracted: in a picture
        // 20 wide, a run at X 3, Y 2 starts at byte (2 x 20 + 3) x 4 = 172.
        uint8_t* out = picture.Pixels.data() + (static_cast<size_t>(s.Y) * static_cast<size_t>(picture.Width) + static_cast<size_t>(s.X)) * 4;
        // One 5-bit alpha covers the whole run: 16 becomes 132 and 31 becomes 255.
        const uint8_t alpha = Widen5(s.Alpha);
        for (int32_t i = 0; i < s.Count; ++i, out += 4) {
            const uint16_t c = s.Colours[i];
            out[0] = Widen5(c >> 11);
            out[1] = Widen6((c >> 5) & 0x3F);
            out[2] = Widen5(c & 0x1F);
            out[3] = alpha;
        }
    });
    return picture;
}

TAnimationCanvas AnimationCanvas(const TAsYpf& Ypf, int32_t AIndex, int32_t AAnimationIndex)
{
    const TAsYpfAnimationDef& animation = CheckedAnimation(Ypf, AIndex, AAnimationIndex);
    const std::vector<TAsYpfImageDef>& defs = Ypf.GetDefinition(AIndex).ImageDefs;
    // Unset until an image with an area turns up. Starting from zero bounds would stretch the
    // canvas to the base point: a lone image from 5 to 15 would get 15 columns instead of 10.
    std::optional<TBounds> all;
    const size_t played = PlayedFrameCount(animation);
    for (size_t f = 0; f < played; ++f) {
        const uint16_t index = animation.Frames[f].ImageDefIndex;
        // The index is tested first, as BoundsOf would otherwise read past the array.
        if (index >= defs.size() || BoundsOf(defs[index]).Empty())
            continue;
        const TBounds b = BoundsOf(defs[index]);
        // Images spanning -10 to 5 and -4 to 12 join to -10 to 12: Width 22, BaseX 10.
        all = all ? TBounds{std::min(all->Left, b.Left), std::min(all->Top, b.Top), std::max(all->Right, b.Right),
                            std::max(all->Bottom, b.Bottom)}
                  : b;
    }
    if (!all)
        return {};
    // Corners are int16, so every extent fits in 32 bits.
    return {static_cast<int32_t>(all->Right - all->Left), static_cast<int32_t>(all->Bottom - all->Top),
            static_cast<int32_t>(-all->Left), static_cast<int32_t>(-all->Top)};
}

void VisitAnimationFrames(const TAsYpf& Ypf, int32_t AIndex, int32_t AAnimationIndex, const TAnimationCanvas& Canvas,
                          const std::function<void(const std::vector<uint8_t>& Pixels, uint32_t Time)>& Show)
{
    const TAsYpfAnimationDef& animation = CheckedAnimation(Ypf, AIndex, AAnimationIndex);
    if (animation.Frames.empty())
        throw EArgumentOutOfRange();
    const std::vector<TAsYpfImageDef>& defs = Ypf.GetDefinition(AIndex).ImageDefs;
    // One buffer serves all frames, so Show must copy what it wants to keep after returning.
    std::vector<uint8_t> pixels = TransparentPixels(Canvas.Width, Canvas.Height);
    const size_t played = PlayedFrameCount(animation);
    std::map<uint16_t, TRgbaPicture> images; // each image decoded once
    for (size_t f = 0; f < played; ++f) {
        const TAsYpfAnimationFrameDef& frame = animation.Frames[f];
        // Without this, a smaller image would leave the previous frame's pixels around it.
        std::fill(pixels.begin(), pixels.end(), uint8_t{0});
        // A frame with an index outside the array still reaches Show, blank, so its time is not
        // lost.
        if (frame.ImageDefIndex < defs.size()) {
            auto at = images.find(frame.ImageDefIndex);
            if (at == images.end())
                at = images.emplace(frame.ImageDefIndex, ImagePicture(Ypf, AIndex, frame.ImageDefIndex)).first;
            const TRgbaPicture& image = at->second;
            // With Canvas.BaseX 10 and image.BaseX 4 the image starts at column 6. The difference
            // is not negative for an image with an area, since the canvas encloses it; for one
            // without, the cast may wrap, but there are no rows to copy.
            const size_t left = static_cast<size_t>(Canvas.BaseX - image.BaseX);
            const size_t top = static_cast<size_t>(Canvas.BaseY - image.BaseY);
            for (int32_t y = 0; y < image.Height; ++y)
                std::memcpy(pixels.data() + ((top + static_cast<size_t>(y)) * static_cast<size_t>(Canvas.Width) + left) * 4,
                            image.Pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(image.Width) * 4,
                            static_cast<size_t>(image.Width) * 4);
        }
        Show(pixels, frame.Time);
    }
}

} // namespace kelvandor
