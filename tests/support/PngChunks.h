#pragma once
// A byte-level PNG writer, chunk by chunk, for the pictures our encoder
// never writes: other depths and colour types, palette indices past the
// palette, files cut short, sizes out of proportion to their bytes.

#include "Writers.h"

#include <cstdint>
#include <vector>

namespace kelvandor::writers {

// PNG colour types.
enum class PngColour : uint8_t { Grey = 0, Rgb = 2, Palette = 3, GreyAlpha = 4, Rgba = 6 };

[[nodiscard]] Bytes PngSignature();
// One chunk: length, type, data and the CRC of type and data.
[[nodiscard]] Bytes PngChunk(const char* type, const Bytes& data);
[[nodiscard]] Bytes PngHeader(uint32_t width, uint32_t height, uint8_t bitDepth, PngColour colour);
// An IDAT chunk of the rows as stored, each row given without its filter
// byte (filter 0 is put before each).
[[nodiscard]] Bytes PngImageData(const std::vector<Bytes>& rows);
// An IDAT chunk of height rows of rowBytes zero bytes, compressed as they
// come, so no more than one row is ever held.
[[nodiscard]] Bytes PngZeroImageData(uint32_t height, size_t rowBytes);
[[nodiscard]] Bytes PngEnd();

// Signature and chunks, in order.
[[nodiscard]] Bytes PngFile(const std::vector<Bytes>& chunks);

} // namespace kelvandor::writers
