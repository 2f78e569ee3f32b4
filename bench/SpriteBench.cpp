// Drawing speed, each case beside a baseline in the same run:
//   an opaque 1024x1024 run-length frame vs a memcpy of its pixel bytes;
//   a 1024x1024 frame of mixed alpha (same baseline, for scale);
//   a 30000x30000 image of which a 448x431 window meets the surface vs a
//   448x431 image, raw and run-length.

#include "formats/asypf.h"

#include "SpriteWriter.h"

#include <benchmark/benchmark.h>

#include <cstring>

using namespace kelvandor;
using namespace kelvandor::writers;

namespace {

TAsYpf Load(const YpfFile& f)
{
    TAsYpf ypf;
    TMemoryStream stream(YpfBytes(f));
    ypf.LoadFromStream(stream);
    return ypf;
}

// Run-length, direct colour, every row the same run headers; colour values
// for the first colourRows rows (the rows a window at the top can reach).
YpfFile RunLengthImage(int32_t width, int32_t rows, int32_t colourRows, const std::vector<uint8_t>& alphas, int32_t runLength)
{
    ByteWriter row;
    int32_t visible = 0;
    for (int32_t c = 0, k = 0; c < width; ++k) {
        const int32_t n = std::min(runLength, width - c);
        const uint8_t alpha = alphas[static_cast<size_t>(k) % alphas.size()];
        row.Raw(RunHeader(alpha, static_cast<uint16_t>(n)));
        visible += alpha != 0 ? n : 0;
        c += n;
    }
    ByteWriter table;
    for (int32_t r = 0; r < rows; ++r)
        table.I32(static_cast<int32_t>(r * row.Length()));
    Bytes block = table.Take();
    for (int32_t r = 0; r < rows; ++r)
        block.insert(block.end(), row.Data().begin(), row.Data().end());
    const auto coloursAt = block.size();
    block.resize(coloursAt + static_cast<size_t>(visible) * 2 * static_cast<size_t>(colourRows));
    for (size_t i = coloursAt; i < block.size(); ++i)
        block[i] = static_cast<uint8_t>(i * 131);
    YpfImageDef d{.StartY = 0, .StartX = static_cast<int16_t>(-width / 2), .EndY = static_cast<int16_t>(rows),
                  .EndX = static_cast<int16_t>(width - width / 2), .Flags = 4,
                  .RleTotal = static_cast<int32_t>(coloursAt), .OffsetToOffsetsPart = 0,
                  .OffsetToImageData = static_cast<int32_t>(coloursAt), .SizeOfImageData = static_cast<int32_t>(block.size() - coloursAt)};
    YpfFile f;
    f.Definitions = {{.ImageDefs = {d}}};
    f.ImageBlock = std::move(block);
    return f;
}

// Raw, palette; the block holds the first colourRows rows.
YpfFile RawImage(int32_t width, int32_t rows, int32_t colourRows)
{
    Bytes block(static_cast<size_t>(width) * static_cast<size_t>(colourRows));
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<uint8_t>(i * 131);
    YpfImageDef d{.StartY = 0, .StartX = static_cast<int16_t>(-width / 2), .EndY = static_cast<int16_t>(rows),
                  .EndX = static_cast<int16_t>(width - width / 2), .Flags = 12, .OffsetToImageData = 0,
                  .SizeOfImageData = static_cast<int32_t>(block.size())};
    YpfFile f;
    f.PaletteFlags = 1;
    for (int i = 0; i < 256; ++i)
        f.Palette[static_cast<size_t>(i)] = static_cast<uint16_t>(i * 257);
    f.Definitions = {{.ImageDefs = {d}}};
    f.ImageBlock = std::move(block);
    return f;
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
    const TAsYpf ypf = Load(RunLengthImage(1024, 1024, 1024, {31}, 1024));
    Draw(state, ypf, 1024, 1024);
}
BENCHMARK(BM_RunLengthOpaque1024x1024);

void BM_RunLengthMixedAlpha1024x1024(benchmark::State& state)
{
    // Runs of 16 pixels cycling through transparent, faint, half, strong and opaque.
    const TAsYpf ypf = Load(RunLengthImage(1024, 1024, 1024, {0, 6, 16, 24, 31}, 16));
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

} // namespace
