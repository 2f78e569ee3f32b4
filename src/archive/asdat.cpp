#include "asdat.h"

#include "Errors.h"
#include "FileWriter.h"
#include "StrmHelper.h"

#include <cstring>
#include <memory>

namespace kelvandor {

namespace {
constexpr int64_t IndexEntrySize = sizeof(TAsDatIndexEntry);
}

// --- TAsDatItem -----------------------------------------------------------

TAsDatItem TAsDatItem::Create(TAsDat* AOwner, std::u16string AFileName, uint32_t AOffset, uint32_t ASize)
{
    return TAsDatItem{AOwner, std::move(AFileName), AOffset, ASize};
}

void TAsDatItem::SaveToStream(TStream& Stream) const
{
    // One open both finds out whether the archive is still there and opens
    // it: a separate look-up first would cost every saved member a call.
    const os::Handle handle = os::OpenRegularReadDenyWrite(FOwner->FileName());
    if (handle == os::InvalidHandle)
        throw EDatNotFound();
    TFileStream source(handle);
    source.SetPosition(Offset);
    if (Size != 0)
        Stream.CopyFrom(source, Size);
}

void TAsDatItem::SaveToFile(const std::filesystem::path& AFileName) const
{
    WriteNamedFile(AFileName, [this](TStream& target) { SaveToStream(target); });
}

// --- TAsDat ---------------------------------------------------------------

void TAsDat::LoadFromFile(const std::filesystem::path& AFileName)
{
    FFileName = AFileName;
    // Members of a previous archive must never be read from the new file.
    std::vector<TAsDatItem>().swap(FItems);
    TFileStream stream(AFileName, TFileStream::Mode::OpenReadDenyWrite);
    ReadIndex(stream);
}

void TAsDat::ReadIndex(TStream& Stream)
{
    std::vector<TAsDatItem>().swap(FItems);
    const int32_t n = ReadInt32(Stream);
    if (n < 0)
        throw ERangeError();
    // A damaged count fails here, before anything is allocated for it.
    const int64_t indexBytes = IndexEntrySize * n;
    if (indexBytes > Stream.Size() - Stream.Position())
        throw EReadError();
    std::unique_ptr<TAsDatIndexEntry[]> entries;
    std::vector<TAsDatItem> items;
    try {
        entries.reset(new TAsDatIndexEntry[static_cast<size_t>(n)]);
        if (n >= 2)
            items.reserve(static_cast<size_t>(n - 1));
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    }
    Stream.ReadBuffer(entries.get(), indexBytes);
    if (n < 2)
        return;
    const TEncoding* encoding = FEncoding != nullptr ? FEncoding : GetEucKrEncoding();
    for (int32_t i = 0; i + 1 < n; ++i) {
        const TAsDatIndexEntry& entry = entries[static_cast<size_t>(i)];
        // A name with no zero byte takes all 32 bytes of its field.
        const void* zero = std::memchr(entry.FileName, 0, sizeof entry.FileName);
        const auto length = static_cast<int32_t>(zero != nullptr ? static_cast<const uint8_t*>(zero) - entry.FileName
                                                                 : sizeof entry.FileName);
        const uint32_t offset = LoadLE32(entry.Offset);
        // Sizes wrap modulo 2^32: offsets need not ascend.
        const uint32_t size = LoadLE32(entries[static_cast<size_t>(i) + 1].Offset) - offset;
        items.push_back(TAsDatItem::Create(this, DecodeBytes(encoding, entry.FileName, length), offset, size));
    }
    FItems = std::move(items);
}

void TAsDat::CheckIndex(int32_t Index) const
{
    if (Index < 0 || Index >= Count())
        throw EArgumentOutOfRange();
}

TAsDatItem TAsDat::GetItem(int32_t Index) const
{
    CheckIndex(Index);
    return FItems[static_cast<size_t>(Index)];
}

const std::u16string& TAsDat::NameOf(int32_t Index) const
{
    CheckIndex(Index);
    return FItems[static_cast<size_t>(Index)].FileName;
}

// --- TAsFile --------------------------------------------------------------

void TAsFile::LoadFromFile(const std::filesystem::path& FileName)
{
    FFileName = FileName.u16string();
    TBufferedFileStream stream(FileName);
    LoadFromStream(stream);
}

void TAsFile::LoadFromDat(const TAsDat& ADat, int32_t AIndex)
{
    TMemoryStream stream;
    const TAsDatItem item = ADat.Items(AIndex);
    FFileName = item.FileName;
    item.SaveToStream(stream);
    stream.SetPosition(0);
    LoadFromStream(stream);
}

} // namespace kelvandor
