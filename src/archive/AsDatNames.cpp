// TAsDat's member names under a chosen encoding: decoding again, and the
// stored bytes behind a name.

#include "asdat.h"

#include "Errors.h"

#include <cstring>

namespace kelvandor {

void TAsDat::Redecode(TEncoding* AEncoding)
{
    SetEncoding(AEncoding);
    if (FFileName.empty())
        return;
    const std::filesystem::path path = FFileName; // LoadFromFile replaces it
    LoadFromFile(path);
}

std::vector<uint8_t> TAsDat::RawNameOf(int32_t Index) const
{
    CheckIndex(Index);
    return std::move(RawNames(Index, 1).front());
}

std::vector<std::vector<uint8_t>> TAsDat::RawNames(int32_t First, int32_t ACount) const
{
    if (First < 0 || ACount < 0 || int64_t{First} + ACount > Count())
        throw EArgumentOutOfRange();
    std::vector<std::vector<uint8_t>> names;
    if (ACount == 0)
        return names;
    TFileStream stream(OpenArchiveFile());
    constexpr int64_t entrySize = sizeof(TAsDatIndexEntry);
    // ACount is bounded by the index already in memory.
    std::vector<TAsDatIndexEntry> entries(static_cast<size_t>(ACount));
    stream.SetPosition(int64_t{4} + entrySize * First);
    stream.ReadBuffer(entries.data(), entrySize * ACount);
    names.reserve(entries.size());
    for (const TAsDatIndexEntry& entry : entries) {
        const std::span<const uint8_t> name = StoredName(entry);
        names.emplace_back(name.begin(), name.end());
    }
    return names;
}

} // namespace kelvandor
