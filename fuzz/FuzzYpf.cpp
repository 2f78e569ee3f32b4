// A sprite file loaded from the input, then every image definition of every
// definition drawn onto a small surface, also at base points far off it,
// and exported as the command line's export does: every picture and the
// sidecar, small pictures and animations encoded.

#include "archive/Errors.h"
#include "formats/Compose.h"
#include "formats/Export.h"
#include "formats/asypf.h"

#include <climits>

using namespace kelvandor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TAsYpf ypf;
    TMemoryStream stream(std::vector<uint8_t>(data, data + size));
    try {
        ypf.LoadFromStream(stream);
    } catch (const Exception&) {
        // A partly loaded object must still be sound to draw from.
    }
    static constexpr TBasePoint Bases[] = {
        {24, 36}, {0, 0}, {-40000, 10}, {10, -40000}, {40000, 40000}, {INT_MIN, INT_MIN}, {INT_MAX, INT_MAX}, {-3, 47}};
    Rgb565Bitmap surface(48, 48);
    for (int32_t d = 0; d < ypf.Count(); ++d) {
        const auto images = static_cast<int32_t>(ypf.GetDefinition(d).ImageDefs.size());
        // One past the end stands for a frame index that the file got wrong.
        for (int32_t i = 0; i <= images && i < 256; ++i)
            for (const TBasePoint& base : Bases) {
                try {
                    ypf.Draw(surface, base.X, base.Y, d, i);
                } catch (const Exception&) {
                }
            }
    }
    try {
        ypf.Draw(surface, 0, 0, ypf.Count(), 0);
        ypf.Draw(surface, 0, 0, -1, -1);
    } catch (const Exception&) {
    }

    // Encoding is slow next to drawing: only pictures a fuzzer's inputs
    // make small are encoded, enough to reach every branch of the export.
    constexpr int64_t EncodedPixels = 64 * 64;
    TExportedFiles files;
    for (int32_t d = 0; d < ypf.Count() && d < 16; ++d) {
        const TAsYpfDefinition& definition = ypf.GetDefinition(d);
        auto& images = files.Images.emplace_back();
        for (size_t i = 0; i < definition.ImageDefs.size() && i < 64; ++i) {
            // A picture is as large as its image claims: only small claims
            // are made into pictures at all.
            const TAsYpfImageDef& image = definition.ImageDefs[i];
            const int64_t area = (int64_t{image.EndX} - image.StartX) * (int64_t{image.EndY} - image.StartY);
            if (area > EncodedPixels) {
                images.emplace_back();
                continue;
            }
            try {
                const TRgbaPicture picture = ImagePicture(ypf, d, static_cast<int32_t>(i));
                if (!picture.Empty())
                    (void)EncodePng(picture);
                images.push_back(ImageFileName(d, static_cast<int32_t>(i)));
            } catch (const Exception&) {
                images.emplace_back();
            }
        }
        auto& animations = files.Animations.emplace_back();
        for (size_t a = 0; a < definition.AnimationDefs.size() && a < 4; ++a) {
            try {
                const TAnimationCanvas canvas = AnimationCanvas(ypf, d, static_cast<int32_t>(a));
                if (!definition.AnimationDefs[a].Frames.empty() && int64_t{canvas.Width} * canvas.Height <= EncodedPixels)
                    (void)EncodeAnimationWebp(ypf, d, static_cast<int32_t>(a));
                animations.push_back(AnimationFileName(d, static_cast<int32_t>(a)));
            } catch (const Exception&) {
                animations.emplace_back();
            }
        }
    }
    (void)SidecarJson(ypf, files);
    return 0;
}
