/*
 * Turns a stretch of a member's rows into text: HexRows clips the request, fills one buffer, and
 * hands HexRowText each row's slice of it.
 */
#include "HexRows.h"

#include <algorithm>
#include <vector>

namespace kelvandor {

namespace {

constexpr char Digits[] = "0123456789ABCDEF";

} // namespace

std::string HexRowText(uint64_t offset, std::span<const uint8_t> bytes)
{
    std::string text;
    // Exactly one row: 10 for the offset and its spaces, 48 for the cells, 2 single spaces, 16
    // characters, 76 in all.
    text.reserve(10 + HexBytesPerRow * 3 + 2 + HexBytesPerRow);
    // Only the low 32 bits are shown, top digit first.
    for (int shift = 28; shift >= 0; shift -= 4)
        text += Digits[(offset >> shift) & 0xF];
    text += "  ";
    std::string chars;
    for (size_t i = 0; i < HexBytesPerRow; ++i) {
        if (i < bytes.size()) {
            const uint8_t b = bytes[i];
            text += Digits[b >> 4];
            text += Digits[b & 0xF];
            text += ' ';
            chars += b >= 0x20 && b < 0x7F ? static_cast<char>(b) : '.';
        } else {
            text += "   ";
            chars += ' ';
        }
        if (i == 7)
            text += ' ';
    }
    return text + ' ' + chars;
}

std::string HexRows(const TAsDatItem& item, int64_t first, int64_t count)
{
    const int64_t rows = HexRowCount(item.Size);
    first = std::max<int64_t>(first, 0);
    const int64_t end = std::min(rows, first + std::max<int64_t>(count, 0));
    std::string out;
    if (end <= first)
        return out;
    const int64_t start = first * HexBytesPerRow;
    // The last row may be short: for size 20 and first 1, end is 2, start 16 and wanted min(20,
    // 32) - 16 = 4.
    const int64_t wanted = std::min<int64_t>(item.Size, end * HexBytesPerRow) - start;
    std::vector<uint8_t> bytes(static_cast<size_t>(wanted));
    const int64_t got = item.ReadRange(start, bytes.data(), wanted);
    for (int64_t row = first; row < end; ++row) {
        const int64_t at = (row - first) * HexBytesPerRow;
        // After a short read, rows past got clamp to length 0 and come out blank: got 20 gives
        // lengths 16, 4, 0.
        const int64_t length = std::clamp<int64_t>(got - at, 0, HexBytesPerRow);
        out += HexRowText(static_cast<uint64_t>(row * HexBytesPerRow),
                          std::span<const uint8_t>(bytes.data() + at, static_cast<size_t>(length)));
        out += '\n';
    }
    return out;
}

} // namespace kelvandor
