#pragma once
// Reading exports back through the libraries that wrote them: a PNG as
// 8-bit RGBA, an animated WebP as the canvas after each frame.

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

} // namespace kelvandor::testing
