#pragma once
// A sprite as the loader reads it from bytes our writers laid out.

#include "SpriteWriter.h"
#include "Writers.h"

#include "formats/asypf.h"

namespace kelvandor::testing {

// Loads the bytes whole; the loader's errors pass through.
[[nodiscard]] TAsYpf LoadedSprite(const writers::Bytes& bytes);
[[nodiscard]] TAsYpf LoadedSprite(const writers::YpfFile& file);

} // namespace kelvandor::testing
