#pragma once
// Byte-level writers for the game's files, used by the tests, the fuzz seeds
// and the demo generator, so every fixture reads like the layout it checks.

#include <array>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace kelvandor::writers {

using Bytes = std::vector<uint8_t>;

// Appends little-endian values.
class ByteWriter {
public:
    ByteWriter& U8(uint8_t v);
    ByteWriter& U16(uint16_t v);
    ByteWriter& I16(int16_t v) { return U16(static_cast<uint16_t>(v)); }
    ByteWriter& U32(uint32_t v);
    ByteWriter& I32(int32_t v) { return U32(static_cast<uint32_t>(v)); }
    ByteWriter& Raw(const Bytes& b);
    ByteWriter& Raw(std::initializer_list<uint8_t> b);
    ByteWriter& Zeros(size_t n);
    // A Size/Offset pair: Offset is written only when Size > 0.
    ByteWriter& SizeOffset(int32_t size, int32_t offset = 0);

    [[nodiscard]] size_t Length() const { return FBytes.size(); }
    [[nodiscard]] const Bytes& Data() const { return FBytes; }
    [[nodiscard]] Bytes Take() { return std::move(FBytes); }

private:
    Bytes FBytes;
};

// Text in a code page, through ICU ("EUC-KR" unless told otherwise).
[[nodiscard]] Bytes Encode(std::u16string_view text, const char* codePage = "EUC-KR");
[[nodiscard]] Bytes Ascii(std::string_view text);

// --- DAT archives ---------------------------------------------------------

// One raw index entry: an offset and up to 32 name bytes (zero-padded).
struct DatEntry {
    uint32_t Offset;
    Bytes Name;
};
// An archive from raw index entries (the end marker included) and whatever
// bytes follow the index.
[[nodiscard]] Bytes DatFromEntries(const std::vector<DatEntry>& entries, const Bytes& tail = {});

struct DatMember {
    Bytes Name; // code-page bytes, at most 32
    Bytes Data;
};
// A well-formed archive: the index, an end marker, then the members' bytes
// back to back.
[[nodiscard]] Bytes DatFromMembers(const std::vector<DatMember>& members);

// --- Portal tables ----------------------------------------------------------

// Version 1, the record count, then (MapID, X, Y) per record.
[[nodiscard]] Bytes PortalTable(const std::vector<std::array<uint16_t, 3>>& records);

void WriteFile(const std::filesystem::path& path, const Bytes& bytes);
[[nodiscard]] Bytes ReadFile(const std::filesystem::path& path);

} // namespace kelvandor::writers
