// The sprite viewer's entry points for the page, through embind: a sprite
// opened from a member of the archive or from a file of its own, its lists,
// its pictures composed as the command line's render composes them, its
// images and animation frames as the export lays them out, and the zoom and
// status line as the desktop's viewer has them. Nothing thrown by the core
// crosses into JavaScript: each call hands back { error: message } instead.

#include "AnswerOrError.h"
#include "WebArchive.h"
#include "WebPicture.h"

#include "archive/Streams.h"
#include "formats/Animation.h"
#include "formats/Compose.h"
#include "formats/ExportNames.h"
#include "formats/Picture.h"
#include "formats/SpriteViewer.h"
#include "formats/asypf.h"

#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvandor::web {

namespace {

using emscripten::val;

val Bytes(const std::vector<uint8_t>& bytes)
{
    return TypedArrayOf("Uint8Array", bytes);
}

} // namespace

// One sprite at a time, replaced only by one that loaded whole: a damaged
// file leaves the previous one shown.
class WebSprite {
public:
    // Member index of the archive: { count } of its definitions once it
    // loaded, else { error }.
    val OpenMember(const WebArchive& archive, int32_t index)
    {
        return Load([&](TAsYpf& ypf) { ypf.LoadFromDat(archive.Dat(), index); });
    }

    // The file the worker registered under key; its messages name it as
    // the user does, by name.
    val OpenFile(const std::string& key, const std::string& name)
    {
        return Load([&](TAsYpf& ypf) {
            TBufferedFileStream stream(key);
            stream.SetOrigin(name);
            ypf.LoadFromStream(stream);
        });
    }

    [[nodiscard]] int32_t Count() const { return FYpf->Count(); }

    // Definition d's lists: { images: count, animations: [numbers listed] }.
    val Definition(int32_t d) const
    {
        return AnswerOrError([&] {
            const TAsYpfDefinition& definition = FYpf->GetDefinition(d);
            val out = val::object();
            out.set("images", static_cast<int32_t>(definition.ImageDefs.size()));
            val numbers = val::array();
            for (const int32_t number : ListedAnimations(definition))
                numbers.call<void>("push", number);
            out.set("animations", numbers);
            return out;
        });
    }

    // The step of animation `number` of definition d at frame `current`:
    // { frame, image, time, next, stops, count }, or { none: true } when the
    // definition has no such animation or it has no frames.
    val Step(int32_t d, int32_t number, int32_t current) const
    {
        return AnswerOrError([&] {
            val out = val::object();
            const TAsYpfAnimationDef* animation = FindAnimation(FYpf->GetDefinition(d), number);
            const std::optional<TAnimationStep> step =
                animation ? AnimationStep(*animation, current) : std::optional<TAnimationStep>();
            if (!step) {
                out.set("none", true);
                return out;
            }
            out.set("frame", step->Frame);
            out.set("image", static_cast<int32_t>(animation->Frames[static_cast<size_t>(step->Frame)].ImageDefIndex));
            out.set("time", static_cast<double>(step->Time));
            out.set("next", step->Next);
            out.set("stops", step->Stops());
            out.set("count", static_cast<int32_t>(animation->Frames.size()));
            return out;
        });
    }

    // The frame to draw next so that stepping back shows the frame before
    // the one on screen, when `next` is the one that would be drawn next.
    [[nodiscard]] static int32_t StepBack(int32_t next, int32_t count)
    {
        return count > 0 ? FrameBefore(FrameOnScreen(next, count), count) : 0;
    }

    // The picture the viewer shows: a width x height surface, the
    // checkerboard, image i of definition d at the base point (as render
    // composes it), as RGBA for the canvas and as the surface's RGB565
    // words for the pixel readout; damaged: part of the image lies outside
    // the file.
    val Compose(int32_t d, int32_t i, int32_t width, int32_t height, int32_t baseX, int32_t baseY) const
    {
        return AnswerOrError([&] {
            const Rgb565Bitmap surface = ComposePicture(*FYpf, width, height, {baseX, baseY}, d, i);
            return ComposedPicture(surface, SurfacePicture(surface), FYpf->ImageDataOutsideBlock(d, i));
        });
    }

    // Image i of definition d as the export's PNG holds it: its own size,
    // straight alpha; name is the export's file name.
    val Image(int32_t d, int32_t i) const
    {
        return AnswerOrError([&] {
            const TRgbaPicture picture = ImagePicture(*FYpf, d, i);
            val out = val::object();
            out.set("width", picture.Width);
            out.set("height", picture.Height);
            out.set("baseX", picture.BaseX);
            out.set("baseY", picture.BaseY);
            out.set("rgba", Bytes(picture.Pixels));
            out.set("name", ImageFileName(d, i));
            return out;
        });
    }

    // Animation `number` of definition d as the export lays its frames out:
    // { width, height, baseX, baseY, frames: [RGBA], times: [ms], loops,
    // name }, a frame longer than maxTime repeated in pieces of at most
    // maxTime (a file format's limit). loops is false when a frame of time 0
    // stops the animation, so it plays once and holds its last frame.
    val Animation(int32_t d, int32_t number, double maxTime) const
    {
        return AnswerOrError([&] {
            const TAsYpfAnimationDef& animation = CheckedAnimation(*FYpf, d, number);
            const TAnimationCanvas canvas = AnimationCanvas(*FYpf, d, number);
            val frames = val::array();
            val times = val::array();
            const auto limit = static_cast<uint32_t>(std::clamp(maxTime, 1.0, 4294967295.0));
            VisitAnimationFrames(*FYpf, d, number, canvas, [&](const std::vector<uint8_t>& pixels, uint32_t time) {
                const val picture = Bytes(pixels);
                for (const uint32_t piece : FrameTimePieces(time, limit)) {
                    frames.call<void>("push", picture);
                    times.call<void>("push", static_cast<double>(piece));
                }
            });
            val out = val::object();
            out.set("width", canvas.Width);
            out.set("height", canvas.Height);
            out.set("baseX", canvas.BaseX);
            out.set("baseY", canvas.BaseY);
            out.set("frames", frames);
            out.set("times", times);
            out.set("loops", PlayedFrameCount(animation) == animation.Frames.size());
            out.set("name", AnimatedPngFileName(d, number));
            return out;
        });
    }

    // The zoom `steps` steps from `zoom`, within the viewers' range.
    [[nodiscard]] static int32_t ZoomBy(int32_t zoom, int32_t steps) { return ZoomedBy(zoom, steps); }

    // The status line at `zoom`; damaged: part of the shown image lies
    // outside the file; pointer: null, or the pixel under the pointer as
    // { x, y, rgb565 } on the picture composed with the base point given.
    [[nodiscard]] static std::string StatusText(int32_t zoom, bool damaged, int32_t baseX, int32_t baseY,
                                                const val& pointer)
    {
        std::optional<TPointedPixel> pixel;
        if (!pointer.isNull() && !pointer.isUndefined())
            pixel = TPointedPixel{pointer["x"].as<int32_t>(), pointer["y"].as<int32_t>(), pointer["rgb565"].as<uint16_t>()};
        return SpriteStatusText(zoom, damaged, {baseX, baseY}, pixel);
    }

    // The picture area's default base point: { x, y }.
    static val DefaultBase(int32_t width, int32_t height)
    {
        const TBasePoint base = DefaultBasePoint(width, height);
        val out = val::object();
        out.set("x", base.X);
        out.set("y", base.Y);
        return out;
    }

private:
    template <typename Loader>
    val Load(Loader&& load)
    {
        return AnswerOrError([&] {
            auto loaded = std::make_unique<TAsYpf>();
            load(*loaded);
            FYpf = std::move(loaded);
            val out = val::object();
            out.set("count", FYpf->Count());
            return out;
        });
    }

    std::unique_ptr<TAsYpf> FYpf = std::make_unique<TAsYpf>();
};

EMSCRIPTEN_BINDINGS(kelvandor_sprite)
{
    emscripten::class_<WebSprite>("Sprite")
        .constructor<>()
        .function("openMember", &WebSprite::OpenMember)
        .function("openFile", &WebSprite::OpenFile)
        .function("count", &WebSprite::Count)
        .function("definition", &WebSprite::Definition)
        .function("step", &WebSprite::Step)
        .function("compose", &WebSprite::Compose)
        .function("image", &WebSprite::Image)
        .function("animation", &WebSprite::Animation)
        .class_function("stepBack", &WebSprite::StepBack)
        .class_function("defaultBase", &WebSprite::DefaultBase)
        .class_function("zoomBy", &WebSprite::ZoomBy)
        .class_function("statusText", &WebSprite::StatusText);
}

} // namespace kelvandor::web
