// A sprite file loaded from the input, then every image definition of every
// definition drawn onto a small surface, also at base points far off it,
// and, when it loads whole, exported as the command line's export does: every picture and the
// sidecar, small pictures and animations encoded (animations as WebP and GIF). A sprite that loads and
// whose pictures are all small is then imported onto itself from that
// export, which must give its bytes back unchanged; anything else aborts.

#include "archive/Errors.h"
#include "formats/Compose.h"
#include "formats/Export.h"
#include "formats/Import.h"
#include "formats/asypf.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>

using namespace kelvandor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TAsYpf ypf;
    const std::vector<uint8_t> original(data, data + size);
    TMemoryStream stream(original);
    bool loaded = true;
    try {
        ypf.LoadFromStream(stream);
    } catch (const Exception&) {
        // A partly loaded object must still be sound to draw from.
        loaded = false;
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

    // A file that half loads may hold thousands of records that nothing
    // shows: exporting it would take the fuzzer seconds a run.
    if (!loaded)
        return 0;

    // Encoding is slow next to drawing: only small sprites are exported,
    // and only pictures a fuzzer's inputs make small are encoded, enough to
    // reach every branch of the export and the import.
    constexpr int64_t EncodedPixels = 64 * 64;
    constexpr size_t EncodedFrames = 8;
    size_t records = 0;
    for (int32_t d = 0; d < ypf.Count(); ++d) {
        records += ypf.GetDefinition(d).ImageDefs.size();
        for (const TAsYpfAnimationDef& animation : ypf.GetDefinition(d).AnimationDefs)
            records += animation.Frames.size();
    }
    if (ypf.Count() > 16 || records > 1024)
        return 0;
    TExportedFiles files;
    std::map<std::string, std::vector<uint8_t>> written; // what an export folder would hold
    bool whole = ypf.Count() <= 16; // every picture encoded
    for (int32_t d = 0; d < ypf.Count() && d < 16; ++d) {
        const TAsYpfDefinition& definition = ypf.GetDefinition(d);
        auto& images = files.Images.emplace_back();
        whole = whole && definition.ImageDefs.size() <= 64;
        for (size_t i = 0; i < definition.ImageDefs.size() && i < 64; ++i) {
            // A picture is as large as its image claims: only small claims
            // are made into pictures at all.
            const TAsYpfImageDef& image = definition.ImageDefs[i];
            const int64_t area = (int64_t{image.EndX} - image.StartX) * (int64_t{image.EndY} - image.StartY);
            if (area > EncodedPixels) {
                images.emplace_back();
                whole = false;
                continue;
            }
            const std::string name = ImageFileName(d, static_cast<int32_t>(i));
            try {
                const TRgbaPicture picture = ImagePicture(ypf, d, static_cast<int32_t>(i));
                if (picture.Empty()) {
                    images.emplace_back();
                    continue;
                }
                if (int64_t{picture.Width} * picture.Height <= EncodedPixels)
                    written[name] = EncodePng(picture);
                else
                    whole = false;
                images.push_back(name);
            } catch (const Exception&) {
                images.emplace_back();
            }
        }
        auto& animations = files.Animations.emplace_back();
        for (size_t a = 0; a < definition.AnimationDefs.size() && a < 4; ++a) {
            try {
                const TAnimationCanvas canvas = AnimationCanvas(ypf, d, static_cast<int32_t>(a));
                if (!definition.AnimationDefs[a].Frames.empty() && int64_t{canvas.Width} * canvas.Height <= EncodedPixels &&
                    PlayedFrameCount(definition.AnimationDefs[a]) <= EncodedFrames) {
                    (void)EncodeAnimationWebp(ypf, d, static_cast<int32_t>(a));
                    // A time of any size takes GIF frames that change nothing.
                    (void)EncodeAnimationGif(ypf, d, static_cast<int32_t>(a), {.Matte = RgbColour{0x80, 0x40, 0x20}});
                }
                // As export: an animation without frames has no file.
                animations.push_back(definition.AnimationDefs[a].Frames.empty() ? std::string()
                                                                                : AnimationFileName(d, static_cast<int32_t>(a)));
            } catch (const Exception&) {
                animations.emplace_back();
            }
        }
    }
    const std::string sidecar = SidecarJson(ypf, files);
    if (!whole)
        return 0;

    written[SidecarFileName] = std::vector<uint8_t>(sidecar.begin(), sidecar.end());
    const auto read = [&written](const std::string& name) {
        const auto found = written.find(name);
        if (found == written.end())
            throw EExportFileMissing(name + ": not written");
        return found->second;
    };
    try {
        if (ImportSprite(original, read).Bytes != original) {
            std::fprintf(stderr, "importing its own export changed the sprite\n");
            std::abort();
        }
    } catch (const Exception& e) {
        std::fprintf(stderr, "importing its own export was refused: %s\n", e.what());
        std::abort();
    }
    return 0;
}
