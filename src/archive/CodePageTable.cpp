/*
 * Converts names between code-page bytes and UTF-16 by table lookup alone, decoding with one byte
 * of lookahead and encoding by binary search.
 */
#include "CodePageTable.h"

#include <algorithm>

namespace kelvandor {

size_t DecodeWithTable(const CodePageTable& table, const uint8_t* bytes, size_t count, char16_t* out)
{
    size_t n = 0;
    for (size_t i = 0; i < count;) {
        const uint8_t lead = bytes[i];
        const unsigned row = table.LeadRow[lead];
        // A lead byte at the very end decodes alone, which keeps bytes[i + 1] in range.
        if (row == 0 || i + 1 == count) {
            out[n++] = table.Single[lead];
            ++i;
            continue;
        }
        const uint8_t trail = bytes[i + 1];
        // Rows count from 1: row 2 with trail 0x40 reads entry 256 + 64 = 320.
        const size_t at = (row - 1) * 256 + trail;
        out[n++] = table.Pairs[at];
        const bool joined = (table.Joined[(row - 1) * 32 + trail / 8] >> (trail % 8)) & 1;
        // An unjoined trail byte is not consumed; it starts the next character.
        i += joined ? 2 : 1;
    }
    return n;
}

std::optional<std::vector<uint8_t>> EncodeWithTable(const CodePageTable& table, std::u16string_view text)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(text.size() * 2);
    const uint32_t* end = table.Encoded + table.EncodedCount;
    for (const char16_t unit : text) {
        // With its low half zero, the key sorts no later than the unit's own entries.
        const uint32_t key = static_cast<uint32_t>(unit) << 16;
        const uint32_t* found = std::lower_bound(table.Encoded, end, key);
        if (found == end || (*found >> 16) != unit)
            return std::nullopt;
        const uint32_t value = *found & 0xFFFF;
        if (value >= 0x100)
            bytes.push_back(static_cast<uint8_t>(value >> 8));
        bytes.push_back(static_cast<uint8_t>(value));
    }
    return bytes;
}

} // namespace kelvandor
