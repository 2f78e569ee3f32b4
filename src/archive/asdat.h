#pragma once
// The DAT archive: an entry count, 36-byte index entries naming each member
// and its offset, and the members' bytes. Archives are only ever read.

#include "Encodings.h"
#include "LargeArray.h"
#include "Streams.h"
#include "Strings.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvandor {

class TAsDat;
class TSink;

#pragma pack(push, 1)
struct TAsDatIndexEntry {
    uint8_t Offset[4];    // little-endian unsigned 32-bit
    uint8_t FileName[32]; // code-page bytes, ended by the first zero byte
};
#pragma pack(pop)
static_assert(sizeof(TAsDatIndexEntry) == 36);

// An entry's name as stored: the bytes before its first zero byte, all 32
// when there is none.
[[nodiscard]] inline std::span<const uint8_t> StoredName(const TAsDatIndexEntry& Entry)
{
    const void* zero = std::memchr(Entry.FileName, 0, sizeof Entry.FileName);
    const size_t length = zero != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - Entry.FileName)
                                          : sizeof Entry.FileName;
    return {Entry.FileName, length};
}

// One member as a plain value. It refers to its archive without owning it,
// so it is valid only while that archive lives and has not been reloaded.
struct TAsDatItem {
    TAsDat* FOwner = nullptr;
    std::u16string FileName;
    uint32_t Offset = 0;
    uint32_t Size = 0;

    [[nodiscard]] static TAsDatItem Create(TAsDat* AOwner, std::u16string AFileName, uint32_t AOffset, uint32_t ASize);

    // Copies the member's bytes to the stream's current position. The
    // archive file is opened anew for every call.
    void SaveToStream(TStream& Stream) const;
    // The same from Archive, this member's archive already open: a run
    // that saves many members opens it once.
    void SaveToStream(TStream& Stream, TStream& Archive) const;
    // Writes the member's bytes into a file created anew: the desktop's,
    // through the one file writer (defined with it, in asdatFile.cpp).
    void SaveToFile(const std::filesystem::path& AFileName) const;
    // Names the member, of this archive file, as the origin of Stream's
    // bytes (TStream::SetOrigin), for the details of the errors in them.
    void NameOrigin(TStream& Stream) const;
    // Makes the sink's file of the member's bytes: the one way a member is
    // saved, whatever the sink is.
    void SaveToSink(const TSink& Sink) const;
    // Reads up to ACount bytes of the member from its byte AStart on into
    // ABuffer, never past the member's end, and returns how many were read:
    // fewer when the archive file ends first. The archive is opened for this
    // read only, as SaveToStream opens it; it throws EDatNotFound when the
    // archive has gone.
    [[nodiscard]] int64_t ReadRange(int64_t AStart, void* ABuffer, int64_t ACount) const;
};

class TAsDat {
public:
    TAsDat() = default;
    TAsDat(const TAsDat&) = delete;
    TAsDat& operator=(const TAsDat&) = delete;

    // Reads the archive's index, replacing name and members. After a failure
    // the archive holds no members.
    void LoadFromFile(const std::filesystem::path& AFileName);

    [[nodiscard]] const std::filesystem::path& FileName() const { return FFileName; }
    // The archive file opened for one read. One open both finds out whether
    // it is still there and opens it; EDatNotFound when it has gone or is no
    // longer a regular file.
    [[nodiscard]] os::Handle OpenArchiveFile() const;
    [[nodiscard]] int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    // A copy of member Index; throws EArgumentOutOfRange outside 0..Count-1.
    [[nodiscard]] TAsDatItem Items(int32_t Index) const { return GetItem(Index); }
    [[nodiscard]] TAsDatItem operator[](int32_t Index) const { return GetItem(Index); }
    // Member Index's name, a copy.
    [[nodiscard]] std::u16string NameOf(int32_t Index) const { return std::u16string(NameView(Index)); }
    // The same without copying, for lists that show, filter or sort many
    // rows: valid until the archive is reloaded or freed.
    [[nodiscard]] std::u16string_view NameView(int32_t Index) const;
    [[nodiscard]] uint32_t OffsetOf(int32_t Index) const { return Member(Index).Offset; }
    [[nodiscard]] uint32_t SizeOf(int32_t Index) const { return Member(Index).Size; }

    // Takes over the index and file name that Other's last load left (no
    // members after a failed one), as if this archive had loaded that file;
    // Other is left empty. Other must have read its names in this archive's
    // encoding. Members taken from either before are stale.
    void TakeIndexFrom(TAsDat& Other) noexcept;

    // The converter used for member names (EUC-KR unless changed).
    void SetEncoding(TEncoding* AEncoding) { FEncoding = AEncoding; }
    [[nodiscard]] TEncoding* Encoding() const { return FEncoding != nullptr ? FEncoding : GetEucKrEncoding(); }
    // Sets the encoding and reads the index again from FileName(), so every
    // name follows it at once; members taken before are stale. After a
    // failure the archive holds no members, as after a failed LoadFromFile.
    // With no archive loaded yet it only sets the encoding.
    void Redecode(TEncoding* AEncoding);

    // False when member Index's name did not decode cleanly: it holds a
    // substitution character (see DecodedCleanly in Encodings.h).
    [[nodiscard]] bool NameIsClean(int32_t Index) const { return Member(Index).Clean; }
    // The name field of member Index as stored: the bytes before its first
    // zero byte, at most 32. The raw names are not kept in memory (a large
    // index would double its cost); each call reads them from the file, so
    // it throws EDatNotFound once the archive has gone and EReadError when
    // the file has become too short.
    [[nodiscard]] std::vector<uint8_t> RawNameOf(int32_t Index) const;
    // The same for members First to First+ACount-1, with one read.
    [[nodiscard]] std::vector<std::vector<uint8_t>> RawNames(int32_t First, int32_t ACount) const;

private:
    friend class TAsDatIndexFeed;

    // One member as the index gives it, 16 bytes with no heap of its own;
    // its name is a span of FNames.
    struct TMember {
        uint32_t Offset;
        uint32_t Size;
        uint32_t NameStart;      // low 32 bits of the name's first unit in FNames
        uint16_t NameLength;     // in UTF-16 units
        uint8_t NameStartHigh;   // bits 32 to 39 of it
        bool Clean;              // DecodedCleanly, judged once at load
    };
    static_assert(sizeof(TMember) == 16);

    void ReadIndex(TStream& Stream);
    [[nodiscard]] TAsDatItem GetItem(int32_t Index) const;
    void CheckIndex(int32_t Index) const;
    [[nodiscard]] const TMember& Member(int32_t Index) const
    {
        CheckIndex(Index);
        return FItems[static_cast<size_t>(Index)];
    }

    TLargeArray<TMember> FItems;
    // Every decoded name back to back: one block for the whole index.
    TLargeArray<char16_t> FNames;
    std::filesystem::path FFileName;
    TEncoding* FEncoding = nullptr;
};

// An archive's index handed over in pieces of any size, from the file's
// first byte on, as a browser reads a file: the one reading of an index,
// which LoadFromFile feeds from its stream. Taking the index ends in the
// members and names LoadFromFile gives and throws what it throws.
class TAsDatIndexFeed {
public:
    // Starts loading the index of AFileName, FileSize bytes long, into Dat.
    // While the feed lives, Dat holds the members taken so far (the last
    // one's size is known only once the next entry is in: see Complete).
    // Unless Finish succeeds, it holds none once the feed is gone.
    TAsDatIndexFeed(TAsDat& Dat, std::filesystem::path AFileName, int64_t FileSize);
    ~TAsDatIndexFeed();
    TAsDatIndexFeed(const TAsDatIndexFeed&) = delete;
    TAsDatIndexFeed& operator=(const TAsDatIndexFeed&) = delete;

    // How many more of the file's bytes the index needs: 0 once it is
    // complete (or a damaged count has been thrown).
    [[nodiscard]] int64_t Wanted() const;
    // Takes the file's next bytes; those past the index are left. What it
    // throws leaves Dat with no members.
    void Take(std::span<const uint8_t> Bytes);
    // The archive's whole index is in; EReadError when the file ended
    // before the index did.
    void Finish();

    // The members the index's count gives (0 until the count is in), and
    // how many of them Dat holds whole so far.
    [[nodiscard]] int32_t Members() const;
    [[nodiscard]] int32_t Complete() const;

private:
    void Start(int32_t Count);
    void Add(const TAsDatIndexEntry& Entry);
    void Forget() noexcept;
    // Whose index it is, for the details of its errors.
    [[nodiscard]] TErrorCause Origin() const;

    TAsDat& FDat;
    int64_t FFileSize;
    const TEncoding* FEncoding = nullptr;
    uint8_t FCountBytes[4] = {};
    int32_t FCount = -1; // -1 until the count's four bytes are in
    int32_t FDone = 0;   // entries taken
    TAsDatIndexEntry FCarry = {};
    size_t FCarried = 0; // bytes of an entry split between two pieces
    bool FFinished = false;
};

// The first member at or after index from whose name passes test; -1 when
// none does. The one way members are looked up: by an exact name, by the
// kind a name says (see MemberKind), or by any other test of the name.
[[nodiscard]] int32_t FindMember(const TAsDat& dat, const std::function<bool(std::u16string_view)>& test,
                                 int32_t from = 0);
// The first member at or after from named exactly name, every character
// matching (command lines name members exactly); -1 when none is.
[[nodiscard]] int32_t FindMemberNamed(const TAsDat& dat, std::u16string_view name, int32_t from = 0);

// Two member names that name the same member when given on a command line:
// equal once every slash is taken as the backslash archives separate
// folders with.
[[nodiscard]] bool SameMemberName(std::u16string_view a, std::u16string_view b);
// The name as that comparison sees it: every slash made a backslash.
[[nodiscard]] std::u16string MemberNameKey(std::u16string_view name);

// The most members a suggestion names.
inline constexpr size_t ClosestMembersShown = 5;
// The members a mistyped name most likely meant: those whose last part
// (after the last slash or backslash) is the same with A to Z folded. Those
// whose whole name is the same once slashes are backslashes and A to Z
// folded come first, then the others in archive order; at most limit.
[[nodiscard]] std::vector<int32_t> ClosestMembers(const TAsDat& dat, std::u16string_view name,
                                                  size_t limit = ClosestMembersShown);
// The message for a name no member has: 'no member named "x"', and the
// closest members as a question when there are any ('; did you mean
// "a\x" or "b\x"?').
[[nodiscard]] std::string NoMemberNamed(const TAsDat& dat, std::u16string_view name);
// The same question alone, empty when no member comes close.
[[nodiscard]] std::string DidYouMean(const TAsDat& dat, std::u16string_view name);

// The read error of a member whose bytes run past the end of its archive's
// file, FileSize bytes long: which member, and its offset and size.
[[nodiscard]] EReadError MemberPastEnd(const std::filesystem::path& Archive, std::u16string_view Name, uint32_t Offset,
                                       uint32_t Size, int64_t FileSize);

// The abstract base of every member format.
class TAsFile {
public:
    virtual ~TAsFile() = default;

    // Parses the format from the stream's current position, replacing what
    // the object held.
    virtual void LoadFromStream(TStream& Stream) = 0;
    void LoadFromFile(const std::filesystem::path& FileName);
    // Loads member AIndex of an open archive, held whole in memory.
    void LoadFromDat(const TAsDat& ADat, int32_t AIndex);

    [[nodiscard]] const std::u16string& FileName() const { return FFileName; }

protected:
    std::u16string FFileName;
};

} // namespace kelvandor
