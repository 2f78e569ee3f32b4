// The DAT archive reader, all of TAsDat: loading the index, a member's bytes,
// its names under a chosen encoding, and finding members by name.

#include "asdat.h"

#include "Encodings.h"
#include "Errors.h"
#include "NameQuoting.h"
#include "Sink.h"
#include "Translation.h"
#include "StrmHelper.h"
#include "platform/Memory.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace kelvandor {

namespace {

constexpr int64_t IndexEntrySize = sizeof(TAsDatIndexEntry);
// The index is read through a buffer of 16384 entries (576 KiB), so a large
// index never sits in memory twice.
constexpr int64_t BytesPerRead = 16384 * IndexEntrySize;
// Room a name's units are decoded into at first: a 32-byte field gives at
// most 32 units in every supported code page; anything longer gets room of
// its own.
constexpr int32_t NameRoom = sizeof(TAsDatIndexEntry::FileName);
// Name starts are kept in 40 bits.
constexpr uint64_t NameStartLimit = uint64_t{1} << 40;
// The index's entries, as a read error's place names them.
constexpr const char* IndexRecords = TrLater("インデックス");

} // namespace

// --- TAsDatItem -----------------------------------------------------------

TAsDatItem TAsDatItem::Create(TAsDat* AOwner, std::u16string AFileName, uint32_t AOffset, uint32_t ASize)
{
    return TAsDatItem{AOwner, std::move(AFileName), AOffset, ASize};
}

void TAsDatItem::SaveToStream(TStream& Stream) const
{
    TFileStream source(FOwner->OpenArchiveFile());
    source.SetOrigin(FOwner->FileName().string());
    SaveToStream(Stream, source);
}

void TAsDatItem::SaveToStream(TStream& Stream, TStream& Archive) const
{
    if (Size == 0)
        return;
    const int64_t fileSize = Archive.Size();
    if (int64_t{Offset} + Size > fileSize) {
        // What the file holds of it is copied all the same.
        if (Offset < fileSize) {
            Archive.SetPosition(Offset);
            Stream.CopyFrom(Archive, fileSize - Offset);
        }
        throw MemberPastEnd(FOwner->FileName(), FileName, Offset, Size, fileSize);
    }
    Archive.SetPosition(Offset);
    Stream.CopyFrom(Archive, Size);
}

void TAsDatItem::NameOrigin(TStream& Stream) const
{
    Stream.SetOrigin(FOwner->FileName().string(), ToUtf8(FileName));
}

EReadError MemberPastEnd(const std::filesystem::path& Archive, std::u16string_view Name, uint32_t Offset, uint32_t Size,
                         int64_t FileSize)
{
    return EReadError(FileCause(Archive.string(),
                                TrFormat("メンバー {} はファイルの終わりを越えています (オフセット {} + サイズ {} > {})",
                                         NameInMessage(Name), GroupedNumber(Offset), GroupedNumber(Size),
                                         GroupedNumber(static_cast<uint64_t>(std::max<int64_t>(FileSize, 0))))));
}

void TAsDatItem::SaveToSink(const TSink& Sink) const
{
    Sink.Write([this](TStream& target) { SaveToStream(target); });
}

int64_t TAsDatItem::ReadRange(int64_t AStart, void* ABuffer, int64_t ACount) const
{
    if (AStart < 0 || ACount < 0)
        throw EArgumentOutOfRange();
    const int64_t count = std::min(ACount, int64_t{Size} - AStart);
    if (count <= 0)
        return 0;
    TFileStream source(FOwner->OpenArchiveFile());
    source.SetPosition(int64_t{Offset} + AStart);
    return source.Read(ABuffer, count);
}

// --- TAsDat ---------------------------------------------------------------

void TAsDat::LoadFromFile(const std::filesystem::path& AFileName)
{
    FFileName = AFileName;
    // Members of a previous archive must never be read from the new file.
    FItems = {};
    FNames = {};
    TFileStream stream(AFileName, TFileStream::Mode::OpenReadDenyWrite);
    ReadIndex(stream);
}

void TAsDat::TakeIndexFrom(TAsDat& Other) noexcept
{
    FFileName = std::move(Other.FFileName);
    FItems = std::move(Other.FItems);
    FNames = std::move(Other.FNames);
    Other.FFileName.clear();
}

os::Handle TAsDat::OpenArchiveFile() const
{
    // A separate look-up first would cost every saved member a call.
    const os::Handle handle = os::OpenRegularReadDenyWrite(FFileName);
    if (handle == os::InvalidHandle)
        throw EDatNotFound();
    return handle;
}

void TAsDat::ReadIndex(TStream& Stream)
{
    TAsDatIndexFeed feed(*this, FFileName, Stream.Size());
    std::vector<uint8_t> buffer;
    while (const int64_t wanted = feed.Wanted()) {
        const auto count = static_cast<size_t>(std::min(wanted, BytesPerRead));
        if (buffer.size() < count)
            buffer.resize(count);
        // A file that ends early is the feed's to say where.
        const auto got = static_cast<size_t>(Stream.Read(buffer.data(), static_cast<int64_t>(count)));
        feed.Take({buffer.data(), got});
        if (got < count)
            break;
    }
    feed.Finish();
}

// --- TAsDatIndexFeed -----------------------------------------------------

TAsDatIndexFeed::TAsDatIndexFeed(TAsDat& Dat, std::filesystem::path AFileName, int64_t FileSize)
    : FDat(Dat), FFileSize(FileSize)
{
    // Members of a previous archive must never be read from the new file.
    Forget();
    FDat.FFileName = std::move(AFileName);
}

TAsDatIndexFeed::~TAsDatIndexFeed()
{
    // Half an index is never left for a whole one.
    if (!FFinished)
        Forget();
}

void TAsDatIndexFeed::Forget() noexcept
{
    FDat.FItems = {};
    FDat.FNames = {};
}

int32_t TAsDatIndexFeed::Members() const
{
    return FCount >= 2 ? FCount - 1 : 0;
}

int32_t TAsDatIndexFeed::Complete() const
{
    // A member's size comes with the next entry.
    const int32_t taken = FDat.Count();
    return FDone < FCount ? std::max(taken - 1, 0) : taken;
}

int64_t TAsDatIndexFeed::Wanted() const
{
    if (FCount < 0)
        return static_cast<int64_t>(sizeof FCountBytes - FCarried);
    return IndexEntrySize * (FCount - FDone) - static_cast<int64_t>(FCarried);
}

void TAsDatIndexFeed::Take(std::span<const uint8_t> Bytes)
{
    try {
        while (!Bytes.empty() && Wanted() > 0) {
            if (FCount < 0) {
                const size_t part = std::min(Bytes.size(), sizeof FCountBytes - FCarried);
                std::memcpy(FCountBytes + FCarried, Bytes.data(), part);
                Bytes = Bytes.subspan(part);
                FCarried += part;
                if (FCarried == sizeof FCountBytes) {
                    FCarried = 0;
                    Start(static_cast<int32_t>(LoadLE32(FCountBytes)));
                }
            } else if (FCarried > 0 || Bytes.size() < sizeof FCarry) {
                // An entry split between two pieces is put together first.
                const size_t part = std::min(Bytes.size(), sizeof FCarry - FCarried);
                std::memcpy(reinterpret_cast<uint8_t*>(&FCarry) + FCarried, Bytes.data(), part);
                Bytes = Bytes.subspan(part);
                FCarried += part;
                if (FCarried == sizeof FCarry) {
                    FCarried = 0;
                    Add(FCarry);
                }
            } else {
                const size_t whole = std::min(Bytes.size() / sizeof FCarry, static_cast<size_t>(FCount - FDone));
                const auto* entries = reinterpret_cast<const TAsDatIndexEntry*>(Bytes.data());
                for (size_t k = 0; k < whole; ++k)
                    Add(entries[k]);
                Bytes = Bytes.subspan(whole * sizeof FCarry);
            }
        }
    } catch (const std::bad_alloc&) {
        Forget();
        throw EOutOfMemory();
    } catch (...) {
        Forget();
        throw;
    }
}

void TAsDatIndexFeed::Start(int32_t Count)
{
    // A damaged count fails here, before anything is allocated for it.
    CheckCount(Count, IndexEntrySize, sizeof FCountBytes, FFileSize, IndexRecords, Origin());
    FCount = Count;
    const auto members = static_cast<size_t>(Members());
    // Where memory has a fixed end (the browser's page), an index that
    // cannot fit is refused before anything is allocated, with what it
    // needs.
    const uint64_t needed = uint64_t{members} * (sizeof(TAsDat::TMember) + NameRoom * sizeof(char16_t));
    if (const size_t room = os::LargeMemoryRoom(); needed > room) {
        TErrorCause cause = Origin();
        constexpr uint64_t MiB = uint64_t{1} << 20;
        cause.Place = TrFormat("{} 個のメンバーの一覧には {} MB のメモリが必要ですが、使えるのは {} MB です",
                               GroupedNumber(uint64_t{members}), GroupedNumber((needed + MiB - 1) / MiB),
                               GroupedNumber(room / MiB));
        throw EOutOfMemory(std::move(cause));
    }
    FDat.FItems = TLargeArray<TAsDat::TMember>(members);
    // Room for the longest names; pages that no name reaches are never
    // touched.
    FDat.FNames = TLargeArray<char16_t>(members * NameRoom);
    FEncoding = members > 0 ? FDat.Encoding() : nullptr;
}

void TAsDatIndexFeed::Add(const TAsDatIndexEntry& Entry)
{
    TLargeArray<TAsDat::TMember>& items = FDat.FItems;
    TLargeArray<char16_t>& names = FDat.FNames;
    const uint32_t offset = LoadLE32(Entry.Offset);
    // Sizes wrap modulo 2^32: offsets need not ascend.
    if (!items.empty())
        items.back().Size = offset - items.back().Offset;
    // The last entry only ends the last member; its name is never read.
    if (++FDone == FCount)
        return;
    const std::span<const uint8_t> stored = StoredName(Entry);
    const auto length = static_cast<int32_t>(stored.size());
    const size_t start = names.size();
    int32_t units = FEncoding->DecodeInto(stored.data(), length, names.Room(NameRoom), NameRoom);
    if (units > NameRoom)
        units = FEncoding->DecodeInto(stored.data(), length, names.Room(static_cast<size_t>(units)), units);
    if (units > UINT16_MAX || uint64_t{start} + static_cast<uint64_t>(units) >= NameStartLimit)
        throw EOutOfMemory();
    const std::u16string_view name(names.data() + start, static_cast<size_t>(units));
    items.push_back(TAsDat::TMember{offset, 0, static_cast<uint32_t>(start), static_cast<uint16_t>(units),
                                    static_cast<uint8_t>(uint64_t{start} >> 32), DecodedCleanly(name)});
    names.Take(static_cast<size_t>(units));
}

void TAsDatIndexFeed::Finish()
{
    if (Wanted() > 0) {
        TErrorCause cause = Origin();
        if (FCount < 0) {
            cause.Place = FCarried == 0 ? Tr("ファイルが空です")
                                        : TrFormat("エントリー数には 4 バイトが必要ですが、ファイルはバイト {} で終わっています", FCarried);
            throw EReadError(cause);
        }
        // The file ended before the bytes its size promised.
        const int64_t end = static_cast<int64_t>(sizeof FCountBytes) + IndexEntrySize * FDone + static_cast<int64_t>(FCarried);
        CheckCount(FCount, IndexEntrySize, sizeof FCountBytes, end, IndexRecords, cause);
        throw EReadError(cause);
    }
    FFinished = true;
}

TErrorCause TAsDatIndexFeed::Origin() const
{
    return FileCause(FDat.FFileName.string());
}

void TAsDat::CheckIndex(int32_t Index) const
{
    if (Index < 0 || Index >= Count())
        throw EArgumentOutOfRange(FileCause(
            FFileName.string(), TrPluralFormat("メンバー {1} はありません。アーカイブのメンバーは {0} 個です",
                                     "メンバー {1} はありません。アーカイブのメンバーは {0} 個です",
                                     static_cast<unsigned long>(Count()), GroupedNumber(static_cast<uint64_t>(Count())), Index)));
}

std::u16string_view TAsDat::NameView(int32_t Index) const
{
    const TMember& m = Member(Index);
    // In 64 bits: where size_t has 32 (WebAssembly), the high bits are 0.
    const auto start = static_cast<size_t>(m.NameStart | (uint64_t{m.NameStartHigh} << 32));
    return {FNames.data() + start, m.NameLength};
}

TAsDatItem TAsDat::GetItem(int32_t Index) const
{
    const TMember& m = Member(Index);
    // The record's owner is a plain pointer; nothing writes through it.
    return TAsDatItem::Create(const_cast<TAsDat*>(this), std::u16string(NameView(Index)), m.Offset, m.Size);
}

// Member names under a chosen encoding: decoding again, and the stored
// bytes behind a name.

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
    stream.SetOrigin(FFileName.string());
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

// --- Looking members up ----------------------------------------------------

int32_t FindMember(const TAsDat& dat, const std::function<bool(std::u16string_view)>& test, int32_t from)
{
    for (int32_t i = std::max(from, 0); i < dat.Count(); ++i)
        if (test(dat.NameView(i)))
            return i;
    return -1;
}

int32_t FindMemberNamed(const TAsDat& dat, std::u16string_view name, int32_t from)
{
    return FindMember(dat, [name](std::u16string_view candidate) { return candidate == name; }, from);
}

bool SameMemberName(std::u16string_view a, std::u16string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) {
               return x == y || ((x == u'/' || x == u'\\') && (y == u'/' || y == u'\\'));
           });
}

std::u16string MemberNameKey(std::u16string_view name)
{
    std::u16string key(name);
    std::replace(key.begin(), key.end(), u'/', u'\\');
    return key;
}

namespace {

std::u16string_view LastPart(std::u16string_view name)
{
    const size_t slash = name.find_last_of(u"/\\");
    return slash == std::u16string_view::npos ? name : name.substr(slash + 1);
}

} // namespace

std::vector<int32_t> ClosestMembers(const TAsDat& dat, std::u16string_view name, size_t limit)
{
    const std::u16string whole = FoldedAscii(MemberNameKey(name));
    const std::u16string last = FoldedAscii(LastPart(name));
    std::vector<int32_t> same, alike;
    for (int32_t i = 0; i < dat.Count(); ++i) {
        const std::u16string_view candidate = dat.NameView(i);
        if (!SameTextAscii(LastPart(candidate), last))
            continue;
        if (FoldedAscii(MemberNameKey(candidate)) == whole)
            same.push_back(i);
        else if (alike.size() < limit)
            alike.push_back(i);
    }
    same.insert(same.end(), alike.begin(), alike.end());
    if (same.size() > limit)
        same.resize(limit);
    return same;
}

std::string DidYouMean(const TAsDat& dat, std::u16string_view name)
{
    const std::vector<int32_t> closest = ClosestMembers(dat, name);
    if (closest.empty())
        return {};
    std::vector<std::string> names;
    for (const int32_t i : closest)
        names.push_back(NameInMessage(dat.NameView(i)));
    std::string listed = names.front();
    for (size_t k = 1; k + 1 < names.size(); ++k)
        listed = TrFormat("{}, {}", listed, names[k]);
    if (names.size() > 1)
        listed = TrFormat("{} or {}", listed, names.back());
    return TrFormat("did you mean {}?", listed);
}

std::string NoMemberNamed(const TAsDat& dat, std::u16string_view name)
{
    const std::string question = DidYouMean(dat, name);
    return question.empty() ? TrFormat("no member named {}", NameInMessage(name))
                            : TrFormat("no member named {}; {}", NameInMessage(name), question);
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
    item.NameOrigin(stream);
    stream.SetPosition(0);
    LoadFromStream(stream);
}

} // namespace kelvandor
