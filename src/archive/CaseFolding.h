#pragma once
// Unicode simple case folding, as ICU's u_foldCase gives it with the default
// options: the table is written at build time from ICU itself
// (tools/make_codepage_tables --case-folding), so the desktop and the page,
// which has no ICU, fold every character alike.

#include <cstdint>

namespace kelvandor {

namespace casefolding {
// For each block of 256 code points, its row in Deltas.
extern const uint8_t BlockOf[0x110000 / 256];
// Rows of 256: what each code point's folding adds to it.
extern const int32_t Deltas[];
} // namespace casefolding

// The simple case folding of c; c itself when it folds to nothing else or
// is no code point.
[[nodiscard]] inline char32_t FoldCase(char32_t c)
{
    // ASCII, most of every name, without the table.
    if (c < 0x80)
        return c - U'A' < 26 ? c + 32 : c;
    if (c >= 0x110000)
        return c;
    return static_cast<char32_t>(static_cast<int32_t>(c) +
                                 casefolding::Deltas[casefolding::BlockOf[c >> 8] * 256u + (c & 0xFF)]);
}

} // namespace kelvandor
