#pragma once
// The sprites the drawing benchmarks draw, made by the tests' sprite
// writer: the native benchmark (SpriteBench.cpp) loads them in memory, and
// kelvandor_bench_sprites writes the 1024 x 1024 ones to files for the
// page's drawing benchmark (bench/web/core-draw.cjs), so both time the same
// bytes.

#include "SpriteWriter.h"

#include <cstdint>
#include <filesystem>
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

// A character's sprite: two definitions of three 48 x 48 run-length
// images at mixed alphas, each with an animation of three frames; the
// seed picks the pixels.
[[nodiscard]] writers::Bytes CharacterSprite(uint32_t seed);

// The demo-like archive the contact sheet and the thumbnails are timed on:
// sprites character sprites named chr00\_00000.ypf, chr01\_00001.ypf and
// on, in 50 folders.
inline constexpr int32_t CharacterSprites = 2'000;
void WriteCharacterArchive(const std::filesystem::path& path, int32_t sprites = CharacterSprites);

} // namespace kelvandor::bench
