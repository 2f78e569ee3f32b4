// Animated WebP through libwebp's animation encoder (libwebpmux), lossless
// and exact, so every pixel and the colour under every transparent one
// arrive as drawn.
#include "Webp.h"

#include "archive/Translation.h"
#include "formats/Animation.h"
#include "formats/Picture.h"

#include <webp/encode.h>
#include <webp/mux.h>

#include <memory>

namespace kelvandor {

namespace {

// Frees a WebP object however the encoding ends.
struct TWebPPicture : WebPPicture {
    TWebPPicture()
    {
        if (!WebPPictureInit(this))
            throw Exception(Tr("WebP: the library does not match its headers"));
    }
    ~TWebPPicture() { WebPPictureFree(this); }
    TWebPPicture(const TWebPPicture&) = delete;
    TWebPPicture& operator=(const TWebPPicture&) = delete;
};

struct TWebPData : WebPData {
    TWebPData() { WebPDataInit(this); }
    ~TWebPData() { WebPDataClear(this); }
    TWebPData(const TWebPData&) = delete;
    TWebPData& operator=(const TWebPData&) = delete;
};

struct TAnimEncoderDelete {
    void operator()(WebPAnimEncoder* Encoder) const { WebPAnimEncoderDelete(Encoder); }
};

// A frame's duration travels in 24 bits; the encoder refuses a step between
// two timestamps beyond it.
constexpr uint32_t MaxFrameStep = (1u << 24) - 1;

} // namespace

std::vector<uint8_t> EncodeAnimationWebp(const TAsYpf& Ypf, int32_t AIndex, int32_t AAnimationIndex)
{
    const TAsYpfAnimationDef& animation = CheckedAnimation(Ypf, AIndex, AAnimationIndex);
    if (animation.Frames.empty())
        throw EArgumentOutOfRange();
    const TAnimationCanvas canvas = AnimationCanvas(Ypf, AIndex, AAnimationIndex);
    return EncodeFramesWebp(canvas.Width, canvas.Height, PlayedFrameCount(animation) == animation.Frames.size(),
                            [&](const auto& show) { VisitAnimationFrames(Ypf, AIndex, AAnimationIndex, canvas, show); });
}

std::vector<uint8_t> EncodeFramesWebp(int32_t Width, int32_t Height, bool Loop, const TFrameSource& Frames)
{
    if (Width > WEBP_MAX_DIMENSION || Height > WEBP_MAX_DIMENSION)
        throw EPictureTooLarge();

    WebPAnimEncoderOptions options;
    if (!WebPAnimEncoderOptionsInit(&options))
        throw Exception(Tr("WebP: the library does not match its headers"));
    options.anim_params.loop_count = Loop ? 0 : 1;
    options.anim_params.bgcolor = 0; // transparent, like the canvas between frames
    const std::unique_ptr<WebPAnimEncoder, TAnimEncoderDelete> encoder(WebPAnimEncoderNew(Width, Height, &options));
    if (!encoder)
        throw EOutOfMemory();
    WebPConfig config;
    if (!WebPConfigInit(&config))
        throw Exception(Tr("WebP: the library does not match its headers"));
    config.lossless = 1;
    config.exact = 1; // keep colours under transparent pixels as they are
    const auto fail = [&encoder] { throw Exception(std::string("WebP: ") + WebPAnimEncoderGetError(encoder.get())); };

    uint32_t timestamp = 0; // wraps like the encoder's: only steps matter
    Frames([&](const std::vector<uint8_t>& pixels, uint32_t time) {
        TWebPPicture picture;
        picture.use_argb = 1;
        picture.width = Width;
        picture.height = Height;
        if (!WebPPictureImportRGBA(&picture, pixels.data(), Width * 4))
            throw EOutOfMemory();
        if (!WebPAnimEncoderAdd(encoder.get(), &picture, static_cast<int>(timestamp), &config))
            fail();
        // The same pixels again lengthen the frame the encoder holds.
        uint32_t remaining = time;
        for (; remaining > MaxFrameStep; remaining -= MaxFrameStep) {
            timestamp += MaxFrameStep;
            if (!WebPAnimEncoderAdd(encoder.get(), &picture, static_cast<int>(timestamp), &config))
                fail();
        }
        timestamp += remaining;
    });
    if (!WebPAnimEncoderAdd(encoder.get(), nullptr, static_cast<int>(timestamp), nullptr))
        fail();
    TWebPData data;
    if (!WebPAnimEncoderAssemble(encoder.get(), &data))
        fail();
    return {data.bytes, data.bytes + data.size};
}

} // namespace kelvandor
