#pragma once
// The hex view's rows: a member shown 16 bytes a row as its offset, the
// bytes and their text. The desktop's hex window and the page draw these
// same rows.

#include "asdat.h"

#include <cstdint>
#include <span>
#include <string>

namespace kelvandor {

inline constexpr int HexBytesPerRow = 16;

// Rows a member of size bytes takes; the last may be short.
[[nodiscard]] constexpr int64_t HexRowCount(uint32_t size)
{
    return (int64_t{size} + HexBytesPerRow - 1) / HexBytesPerRow;
}

// One row: the member offset of its first byte in 8 upper-case hex digits,
// two spaces, each byte as two digits and a space (one more space after the
// eighth), a space, then each byte as its character, '.' for any byte
// outside printable ASCII. Cells past the bytes given (at most
// HexBytesPerRow) are blank, so every row has the same width.
[[nodiscard]] std::string HexRowText(uint64_t offset, std::span<const uint8_t> bytes);

// Rows first to first+count-1 of a member (clipped to its rows), one a
// line ending in '\n', read from the archive in one read of just those
// bytes. Bytes the archive file no longer holds are blank cells. Throws
// the archive's errors (EDatNotFound when it has gone).
[[nodiscard]] std::string HexRows(const TAsDatItem& item, int64_t first, int64_t count);

} // namespace kelvandor
