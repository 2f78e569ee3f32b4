/*
 * Decodes PNG, WebP and GIF bytes held in memory into plain structs. Each result starts with Ok
 * false and gets true only after its whole picture or animation has been read, so an early return
 * hands back whatever was filled in by then. For PNG and WebP the library delivers finished
 * pixels; for GIF the canvas is composed here from palette indices, frame rectangles and disposal
 * modes.
 */
#include "PictureReaders.h"

#include <png.h>
#include <webp/demux.h>
#include <gif_lib.h>

#include <algorithm>
#include <cstring>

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
    // Kept before the next assignment replaces it with the layout asked of the decoder; after that
    // the file's own format is gone.
    out.Format = image.format;
    image.format = PNG_FORMAT_RGBA;
    out.Pixels.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means tightly packed rows, which is what PNG_IMAGE_SIZE allowed for.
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
    // The decoder reads from file's memory in place, so file has to outlive it; the deleter frees
    // it on every return below.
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
        // The canvas belongs to the decoder and is reused for the next frame, so its pixels are
        // copied out now.
        out.Frames.emplace_back(canvas, canvas + size);
        out.EndTimes.push_back(end);
    }
    out.Ok = true;
    return out;
}

namespace {

struct GifSource {
    const std::vector<uint8_t>* Bytes;
    size_t At = 0;
};

// Serves giflib from memory. A short count tells it the data has ended: with 10 bytes left and 16
// asked for, it copies 10, and the next call gives 0. At never passes the size, so the subtraction
// can't wrap.
int ReadGifBytes(GifFileType* gif, GifByteType* out, int count)
{
    auto* source = static_cast<GifSource*>(gif->UserData);
    const size_t n = std::min(static_cast<size_t>(count), source->Bytes->size() - source->At);
    std::memcpy(out, source->Bytes->data() + source->At, n);
    source->At += n;
    return static_cast<int>(n);
}

} // namespace

GifAnimation ReadGifAnimation(const std::vector<uint8_t>& file)
{
    GifAnimation out;
    GifSource source{&file};
    int error = 0;
    const std::unique_ptr<GifFileType, void (*)(GifFileType*)> gif(DGifOpen(&source, ReadGifBytes, &error),
                                                                   [](GifFileType* g) { DGifCloseFile(g, nullptr); });
    if (!gif || DGifSlurp(gif.get()) != GIF_OK)
        return out;
    out.Width = gif->SWidth;
    out.Height = gif->SHeight;
    // DGifSlurp files the extensions before an image with the image, and
    // those after the last with the file.
    const auto findLoop = [&out](const ExtensionBlock* blocks, int count) {
        // The identifier and the count sit in neighbouring blocks, so blocks are looked at in
        // pairs and the last one only ever serves as the second half.
        for (int e = 0; e + 1 < count; ++e) {
            const ExtensionBlock& b = blocks[e];
            const ExtensionBlock& data = blocks[e + 1];
            if (b.Function == APPLICATION_EXT_FUNC_CODE && b.ByteCount == 11 && std::memcmp(b.Bytes, "NETSCAPE2.0", 11) == 0 &&
                data.Function == CONTINUE_EXT_FUNC_CODE && data.ByteCount == 3 && data.Bytes[0] == 1) {
                out.Loops = true;
                // Low byte first: bytes 5 and 1 give 5 + 256 = 261.
                out.LoopCount = data.Bytes[1] | data.Bytes[2] << 8;
            }
        }
    };
    // Both places are searched, and a later match overwrites an earlier one.
    findLoop(gif->ExtensionBlocks, gif->ExtensionBlockCount);
    for (int i = 0; i < gif->ImageCount; ++i)
        findLoop(gif->SavedImages[i].ExtensionBlocks, gif->SavedImages[i].ExtensionBlockCount);
    // Starts out fully transparent; the file's background colour plays no part.
    std::vector<uint8_t> canvas(static_cast<size_t>(out.Width) * static_cast<size_t>(out.Height) * 4, 0);
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        GraphicsControlBlock control{};
        control.TransparentColor = NO_TRANSPARENT_COLOR;
        // giflib also reports an error for an image that has no graphics control extension, so
        // such a file ends here with Ok false.
        if (DGifSavedExtensionToGCB(gif.get(), i, &control) != GIF_OK)
            return out;
        // A frame's own colour table takes precedence over the one shared by the file.
        const ColorMapObject* map = image.ImageDesc.ColorMap != nullptr ? image.ImageDesc.ColorMap : gif->SColorMap;
        if (map == nullptr)
            return out;
        GifFrame& frame = out.Frames.emplace_back();
        frame.Delay = control.DelayTime;
        frame.Disposal = control.DisposalMode;
        frame.TransparentIndex = control.TransparentColor;
        frame.TableSize = map->ColorCount;
        const GifImageDesc& d = image.ImageDesc;
        frame.Left = d.Left, frame.Top = d.Top, frame.Width = d.Width, frame.Height = d.Height;
        // Must come before drawing, since a frame reaching past the screen would be written
        // outside canvas.
        if (d.Left + d.Width > out.Width || d.Top + d.Height > out.Height)
            return out;
        // The state to return to if this frame asks for DISPOSE_PREVIOUS.
        const std::vector<uint8_t> before = canvas;
        for (int y = 0; y < d.Height; ++y)
            for (int x = 0; x < d.Width; ++x) {
                const int index = image.RasterBits[y * d.Width + x];
                // Without transparency the index is -1, which no pixel matches. Testing this
                // before the table size lets a transparent index lie past the table's end.
                if (index == control.TransparentColor)
                    continue;
                if (index >= map->ColorCount)
                    return out;
                uint8_t* p = canvas.data() + (static_cast<size_t>(d.Top + y) * static_cast<size_t>(out.Width) + static_cast<size_t>(d.Left + x)) * 4;
                const GifColorType& c = map->Colors[index];
                p[0] = c.Red, p[1] = c.Green, p[2] = c.Blue, p[3] = 255;
            }
        // Copied before the disposal, which only shapes what the next frame is drawn on.
        frame.Canvas = canvas;
        if (control.DisposalMode == DISPOSE_BACKGROUND || control.DisposalMode == DISPOSE_PREVIOUS)
            for (int y = d.Top; y < d.Top + d.Height; ++y) {
                // Only the frame's rectangle can have changed, so only its rows are reset. On a
                // canvas 10 wide, row 2 with Left 3 starts at (2 * 10 + 3) * 4 = 92.
                const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(out.Width) + static_cast<size_t>(d.Left)) * 4;
                const size_t length = static_cast<size_t>(d.Width) * 4;
                if (control.DisposalMode == DISPOSE_BACKGROUND)
                    std::memset(canvas.data() + at, 0, length);
                else
                    std::memcpy(canvas.data() + at, before.data() + at, length);
            }
    }
    out.Ok = true;
    return out;
}

} // namespace kelvandor::testing
