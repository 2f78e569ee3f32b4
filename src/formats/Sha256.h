#pragma once
// SHA-256 through nettle: of bytes at once, or fed in pieces as a digest of
// the comparison.

#include "formats/Comparison.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace kelvandor {

// 64 lowercase hexadecimal digits.
[[nodiscard]] std::string Sha256Hex(std::span<const uint8_t> Bytes);

// A fresh SHA-256 digest for the comparison.
[[nodiscard]] std::unique_ptr<TDigest> MakeSha256();

} // namespace kelvandor
