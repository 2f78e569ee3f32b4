#pragma once
// The sprites the drawing benchmarks draw, made by the tests' sprite
// writer: the native benchmark (SpriteBench.cpp) loads them in memory, and
// kelvandor_bench_sprites writes the 1024 x 1024 ones to files for the
// page's drawing benchmark (bench/web/core-draw.cjs), so both time the same
// bytes.

#include "SpriteWriter.h"

#include <cstdint>
#include <vector>

namespace kelvandor::bench {

// Run-length, direct colour, every row the same run headers of runLength
// pixels whose alphas cycle through alphas; colour values for the first
// colourRows rows (the rows a window at the top can reach). The image's
// base point is at its top centre.
[[nodiscard]] writers::YpfFile RunLengthImage(int32_t width, int32_t rows, int32_t colourRows,
                                              const std::vector<uint8_t>& alphas, int32_t runLength);

// Raw, palette; the block holds the first colourRows rows.
[[nodiscard]] writers::YpfFile RawImage(int32_t width, int32_t rows, int32_t colourRows);

// An opaque 1024 x 1024 run-length frame, one run a row.
[[nodiscard]] writers::YpfFile RunLengthOpaque1024();
// A 1024 x 1024 frame of runs of 16 pixels cycling through transparent,
// faint, half, strong and opaque.
[[nodiscard]] writers::YpfFile RunLengthMixedAlpha1024();

} // namespace kelvandor::bench
