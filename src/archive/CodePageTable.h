#pragma once
// Name decoding without ICU at run time, for builds that carry no ICU (the
// browser's): each code page's decoding as lookup tables, written at build
// time by tools/make_codepage_tables from ICU's own converter, so a name
// reads the same wherever the core runs. UTF-8 needs no table (Utf8.h).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvandor {

// The code pages offered are stateless and at most two bytes a character:
// every character starts afresh, so one byte of lookahead decides how many
// bytes the next one takes.
struct CodePageTable {
    const char* IcuName;
    // A byte that is not a lead byte, or any byte at the end of the input.
    const char16_t* Single;  // [256]
    // 0 for a byte that decodes alone; otherwise 1 + its row in Pairs.
    const uint8_t* LeadRow;  // [256]
    // Rows of 256 by the following byte: the character the two bytes make,
    // or, where they make none, what the lead byte alone decodes to.
    const char16_t* Pairs;
    // Rows of 32 bytes, a bit by the following byte: set where the two
    // bytes are one character.
    const uint8_t* Joined;
    // Encoding: (UTF-16 unit << 16 | bytes), sorted; bytes below 0x100 are
    // one byte, others a lead byte and a trail byte.
    const uint32_t* Encoded;
    size_t EncodedCount;
};

// The table for a converter name as NameEncodings gives it; nullptr when
// the build holds none.
[[nodiscard]] const CodePageTable* FindCodePageTable(std::string_view icuName);

// Decodes count bytes into out as ICU's converter decodes them and returns
// the units written. A byte makes at most one unit: out needs room for count.
size_t DecodeWithTable(const CodePageTable& table, const uint8_t* bytes, size_t count, char16_t* out);
// The code-page bytes of text, or nothing when a unit has none.
[[nodiscard]] std::optional<std::vector<uint8_t>> EncodeWithTable(const CodePageTable& table,
                                                                  std::u16string_view text);

} // namespace kelvandor
