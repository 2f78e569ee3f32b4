/*
 * Builds binary fixtures in memory and moves them to and from disk. ByteWriter appends to one
 * buffer and returns itself, so calls chain in the order of the layout; Take then moves the buffer
 * out. DatFromMembers computes the offsets and leaves the index layout to DatFromEntries, which
 * writes the entries it gets unchecked, so tests can also build malformed archives.
 */
#include "Writers.h"

#include <unicode/ucnv.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace kelvandor::writers {

ByteWriter& ByteWriter::U8(uint8_t v)
{
    FBytes.push_back(v);
    return *this;
}

ByteWriter& ByteWriter::U16(uint16_t v)
{
    // The low byte goes first: 0x1234 becomes 34 12.
    FBytes.push_back(static_cast<uint8_t>(v));
    FBytes.push_back(static_cast<uint8_t>(v >> 8));
    return *this;
}

ByteWriter& ByteWriter::U32(uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        FBytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
}

ByteWriter& ByteWriter::Raw(const Bytes& b)
{
    FBytes.insert(FBytes.end(), b.begin(), b.end());
    return *this;
}

ByteWriter& ByteWriter::Raw(std::initializer_list<uint8_t> b)
{
    FBytes.insert(FBytes.end(), b.begin(), b.end());
    return *this;
}

ByteWriter& ByteWriter::Zeros(size_t n)
{
    FBytes.insert(FBytes.end(), n, 0);
    return *this;
}

ByteWriter& ByteWriter::SizeOffset(int32_t size, int32_t offset)
{
    // A size of zero or less takes 4 bytes, a positive one 8, so what follows shifts with it.
    I32(size);
    if (size > 0)
        I32(offset);
    return *this;
}

Bytes Encode(std::u16string_view text, const char* codePage)
{
    UErrorCode err = U_ZERO_ERROR;
    UConverter* conv = ucnv_open(codePage, &err);
    if (U_FAILURE(err))
        throw std::runtime_error("no converter");
    // Four bytes for each UTF-16 unit and four to spare; a result that still did not fit would be
    // an ICU failure and throw below.
    std::string out(text.size() * 4 + 4, '\0');
    err = U_ZERO_ERROR;
    const int32_t n = ucnv_fromUChars(conv, out.data(), static_cast<int32_t>(out.size()),
                                      reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()), &err);
    // Closed before the check, so the throw does not leak the converter.
    ucnv_close(conv);
    if (U_FAILURE(err))
        throw std::runtime_error("cannot encode");
    return Bytes(out.begin(), out.begin() + n);
}

Bytes Ascii(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

Bytes DatFromEntries(const std::vector<DatEntry>& entries, const Bytes& tail)
{
    ByteWriter w;
    w.I32(static_cast<int32_t>(entries.size()));
    for (const DatEntry& e : entries) {
        w.U32(e.Offset);
        Bytes name = e.Name;
        // Pads a short name with zeros and cuts a long one, which keeps each entry at 4 + 32 = 36
        // bytes.
        name.resize(32, 0);
        w.Raw(name);
    }
    w.Raw(tail);
    return w.Take();
}

Bytes DatFromMembers(const std::vector<DatMember>& members)
{
    std::vector<DatEntry> entries;
    Bytes tail;
    // The data starts after the 4-byte count and 36 bytes per entry, the end marker included: for
    // two members at 4 + 36 * 3 = 112.
    uint32_t offset = static_cast<uint32_t>(4 + 36 * (members.size() + 1));
    for (const DatMember& m : members) {
        if (m.Name.size() > 32)
            throw std::invalid_argument("member name longer than 32 bytes");
        entries.push_back({offset, m.Name});
        tail.insert(tail.end(), m.Data.begin(), m.Data.end());
        offset += static_cast<uint32_t>(m.Data.size());
    }
    // The marker has an empty name and the offset just past the last byte, so the last member too
    // ends where the next entry points.
    entries.push_back({offset, {}});
    return DatFromEntries(entries, tail);
}

Bytes PortalTable(const std::vector<std::array<uint16_t, 3>>& records)
{
    ByteWriter w;
    // A 2-byte version and a 4-byte count, then 6 bytes a record: one record makes 12 bytes.
    w.U16(1).I32(static_cast<int32_t>(records.size()));
    for (const auto& r : records)
        w.U16(r[0]).U16(r[1]).U16(r[2]);
    return w.Take();
}

void WriteFile(const std::filesystem::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream failed as well, so it is reported here.
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

Bytes ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    // Stream buffer iterators skip no whitespace, so the bytes arrive unchanged; an empty file
    // gives an empty vector.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace kelvandor::writers
