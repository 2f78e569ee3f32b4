#pragma once
// Reading exports back through the libraries that wrote them: a PNG as
// 8-bit RGBA, an animated WebP or GIF as the canvas after each frame.

#include <cstdint>
#include <vector>

namespace kelvandor::testing {

struct PngRgba {
    bool Ok = false;
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint32_t Format = 0; // as the file stores it (PNG_FORMAT_*)
    std::vector<uint8_t> Pixels; // RGBA, straight alpha
};
[[nodiscard]] PngRgba ReadPngRgba(const std::vector<uint8_t>& file);

struct WebpAnimation {
    bool Ok = false;
    int32_t Width = 0;
    int32_t Height = 0;
    uint32_t LoopCount = 0;
    std::vector<std::vector<uint8_t>> Frames; // the whole canvas, RGBA
    std::vector<int> EndTimes;                // ms from the start to each frame's end
};
[[nodiscard]] WebpAnimation ReadWebpAnimation(const std::vector<uint8_t>& file);

// A GIF as giflib's DGifSlurp reads it, each frame drawn on the canvas as a
// browser draws it: transparent index left out, then the frame's disposal.
struct GifFrame {
    std::vector<uint8_t> Canvas; // the whole canvas once it is drawn, RGBA
    int Delay = 0;               // hundredths of a second
    int Disposal = 0;
    int Left = 0, Top = 0, Width = 0, Height = 0;
    int TableSize = 0;           // entries of its colour table
    int TransparentIndex = -1;
};
struct GifAnimation {
    bool Ok = false;
    int32_t Width = 0;
    int32_t Height = 0;
    bool Loops = false;          // a NETSCAPE2.0 extension is there
    int LoopCount = -1;          // its count, when there (0: forever)
    std::vector<GifFrame> Frames;
};
[[nodiscard]] GifAnimation ReadGifAnimation(const std::vector<uint8_t>& file);

} // namespace kelvandor::testing
