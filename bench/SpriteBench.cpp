// Drawing speed, each case beside a baseline in the same run:
//   an opaque 1024x1024 run-length frame vs a memcpy of its pixel bytes;
//   a 1024x1024 frame of mixed alpha (same baseline, for scale);
//   a 30000x30000 image of which a 448x431 window meets the surface vs a
//   448x431 image, raw and run-length;
//   an animation of 64 frames of 256x256 exported as GIF vs as WebP.

#include "formats/Export.h"
#include "formats/asypf.h"

#include "SpriteFixtures.h"
#include "SpriteWriter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>

using namespace kelvandor;
using namespace kelvandor::writers;
using namespace kelvandor::bench;

namespace {

TAsYpf Load(const YpfFile& f)
{
    TAsYpf ypf;
    TMemoryStream stream(YpfBytes(f));
    ypf.LoadFromStream(stream);
    return ypf;
}

void Draw(benchmark::State& state, const TAsYpf& ypf, int32_t w, int32_t h)
{
    Rgb565Bitmap surface(w, h);
    for (auto _ : state) {
        ypf.Draw(surface, w / 2, 0, 0, 0);
        benchmark::DoNotOptimize(surface.ScanLine(0));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t{w} * h * 2);
}

// --- 1024 x 1024 -----------------------------------------------------------------

void BM_Memcpy1024x1024_Baseline(benchmark::State& state)
{
    std::vector<uint16_t> from(1024 * 1024, 0x1234), to(1024 * 1024);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size() * 2);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 1024 * 1024 * 2);
}
BENCHMARK(BM_Memcpy1024x1024_Baseline);

void BM_RunLengthOpaque1024x1024(benchmark::State& state)
{
    const TAsYpf ypf = Load(RunLengthOpaque1024());
    Draw(state, ypf, 1024, 1024);
}
BENCHMARK(BM_RunLengthOpaque1024x1024);

void BM_RunLengthMixedAlpha1024x1024(benchmark::State& state)
{
    const TAsYpf ypf = Load(RunLengthMixedAlpha1024());
    Draw(state, ypf, 1024, 1024);
}
BENCHMARK(BM_RunLengthMixedAlpha1024x1024);

// --- A 448 x 431 window of a 30000 x 30000 image ---------------------------------
// The window lies at the top of the image, centred: only its rows need
// colour data, since a raw image takes its colours by position and a
// run-length image ends at the first row below the surface.

void BM_Raw448x431_Baseline(benchmark::State& state)
{
    const TAsYpf ypf = Load(RawImage(448, 431, 431));
    Draw(state, ypf, 448, 431);
}
BENCHMARK(BM_Raw448x431_Baseline);

void BM_Raw30000x30000Window(benchmark::State& state)
{
    const TAsYpf ypf = Load(RawImage(30000, 30000, 431));
    Draw(state, ypf, 448, 431);
}
BENCHMARK(BM_Raw30000x30000Window);

void BM_RunLength448x431_Baseline(benchmark::State& state)
{
    const TAsYpf ypf = Load(RunLengthImage(448, 431, 431, {31}, 2047));
    Draw(state, ypf, 448, 431);
}
BENCHMARK(BM_RunLength448x431_Baseline);

void BM_RunLength30000x30000Window(benchmark::State& state)
{
    const TAsYpf ypf = Load(RunLengthImage(30000, 30000, 431, {31}, 2047));
    Draw(state, ypf, 448, 431);
}
BENCHMARK(BM_RunLength30000x30000Window);

// 64 run-length frames of 256 x 256: a disc with a soft edge on a
// transparent ground, its colours a gradient that moves from frame to
// frame with a little noise, thousands of colours a frame, so every GIF
// frame is reduced to 255.
YpfFile SixtyFourFrames()
{
    ImageBlockBuilder block(false);
    YpfDefinition definition;
    uint32_t noise = 1;
    for (int32_t f = 0; f < 64; ++f) {
        SpritePicture p(256, 256);
        for (int32_t y = 0; y < 256; ++y)
            for (int32_t x = 0; x < 256; ++x) {
                const int32_t dx = x - 128, dy = y - 128, r2 = dx * dx + dy * dy;
                noise = noise * 1664525u + 1013904223u;
                p.Alpha[p.At(x, y)] = r2 < 110 * 110 ? 31 : r2 < 126 * 126 ? static_cast<uint8_t>(std::min(30, (126 * 126 - r2) / 128)) : 0;
                const int32_t red = ((x + 4 * f) / 8) & 31, green = ((y + 2 * f) / 4) & 63, blue = ((x + y) / 16 + (noise >> 30)) & 31;
                p.Colour[p.At(x, y)] = static_cast<uint16_t>(red << 11 | green << 5 | blue);
            }
        definition.ImageDefs.push_back(block.RunLength(-128, -256, p));
    }
    definition.Animations.resize(1);
    for (uint16_t f = 0; f < 64; ++f)
        definition.Animations[0].Frames.push_back({f, 40});
    YpfFile file;
    file.Definitions = {definition};
    file.ImageBlock = block.Take();
    return file;
}

const TAsYpf& Animated()
{
    static const TAsYpf ypf = Load(SixtyFourFrames());
    return ypf;
}

void BM_Animation64x256x256Webp_Baseline(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(EncodeAnimationWebp(Animated(), 0, 0));
}
BENCHMARK(BM_Animation64x256x256Webp_Baseline)->Unit(benchmark::kMillisecond);

void BM_Animation64x256x256Gif(benchmark::State& state)
{
    size_t quantised = 0;
    for (auto _ : state)
        quantised = EncodeAnimationGif(Animated(), 0, 0).QuantisedFrames;
    state.counters["quantised"] = static_cast<double>(quantised);
}
BENCHMARK(BM_Animation64x256x256Gif)->Unit(benchmark::kMillisecond);

} // namespace
