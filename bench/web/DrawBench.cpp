// The drawing benchmark's side in WebAssembly (bench/web/core-draw.cjs): a
// sprite's image drawn by Draw alone, many times over onto one surface, as
// kelvandor_sprite_bench times it natively. Built beside the page, from the
// same core, but never part of it.

#include "formats/Rgb565Bitmap.h"
#include "formats/asypf.h"

#include <emscripten/bind.h>

#include <exception>
#include <string>

namespace kelvandor::bench {

class DrawBench {
public:
    // The file registered under name (as the page's worker registers it);
    // "" when it loaded, else the core's message.
    std::string OpenFile(const std::string& name)
    {
        try {
            FYpf.LoadFromFile(name);
            return {};
        } catch (const std::exception& e) {
            return e.what();
        }
    }

    // Draws image i of definition d `times` times onto one width x height
    // surface at the base point. Returns the surface's first pixel, or -1
    // when a draw failed.
    [[nodiscard]] int32_t DrawRepeatedly(int32_t d, int32_t i, int32_t width, int32_t height, int32_t baseX, int32_t baseY,
                                         int32_t times) const
    {
        try {
            Rgb565Bitmap surface(width, height);
            for (int32_t k = 0; k < times; ++k)
                FYpf.Draw(surface, baseX, baseY, d, i);
            return surface.Width() > 0 && surface.Height() > 0 ? surface.Pixel(0, 0) : 0;
        } catch (const std::exception&) {
            return -1;
        }
    }

private:
    TAsYpf FYpf;
};

EMSCRIPTEN_BINDINGS(kelvandor_draw_bench)
{
    emscripten::class_<DrawBench>("DrawBench")
        .constructor<>()
        .function("openFile", &DrawBench::OpenFile)
        .function("drawRepeatedly", &DrawBench::DrawRepeatedly);
}

} // namespace kelvandor::bench
