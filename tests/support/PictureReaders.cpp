#include "PictureReaders.h"

#include <png.h>
#include <webp/demux.h>

#include <memory>

namespace kelvandor::testing {

PngRgba ReadPngRgba(const std::vector<uint8_t>& file)
{
    PngRgba out;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size()))
        return out;
    out.Width = image.width;
    out.Height = image.height;
    out.Format = image.format;
    image.format = PNG_FORMAT_RGBA;
    out.Pixels.resize(PNG_IMAGE_SIZE(image));
    out.Ok = png_image_finish_read(&image, nullptr, out.Pixels.data(), 0, nullptr) != 0;
    return out;
}

WebpAnimation ReadWebpAnimation(const std::vector<uint8_t>& file)
{
    WebpAnimation out;
    const WebPData data{file.data(), file.size()};
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options))
        return out;
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    const std::unique_ptr<WebPAnimDecoder, void (*)(WebPAnimDecoder*)> decoder(WebPAnimDecoderNew(&data, &options),
                                                                              WebPAnimDecoderDelete);
    WebPAnimInfo info;
    if (!decoder || !WebPAnimDecoderGetInfo(decoder.get(), &info))
        return out;
    out.Width = static_cast<int32_t>(info.canvas_width);
    out.Height = static_cast<int32_t>(info.canvas_height);
    out.LoopCount = info.loop_count;
    const size_t size = static_cast<size_t>(out.Width) * static_cast<size_t>(out.Height) * 4;
    while (WebPAnimDecoderHasMoreFrames(decoder.get())) {
        uint8_t* canvas = nullptr;
        int end = 0;
        if (!WebPAnimDecoderGetNext(decoder.get(), &canvas, &end))
            return out;
        out.Frames.emplace_back(canvas, canvas + size);
        out.EndTimes.push_back(end);
    }
    out.Ok = true;
    return out;
}

} // namespace kelvandor::testing
