#pragma once
// Two versions of the game compared member by member: archives, the
// archives and loose files of two folders, or either against a snapshot.
// The comparison decides everything a front end shows (which members were
// added, removed, changed or moved, what changed inside a sprite or the
// portal table, how each is said); the command line, the viewer and the
// page only lay it out. It reads through the archive reader alone, so it
// builds for the page as it does for the desktop.

#include "archive/asdat.h"
#include "formats/MemberKind.h"
#include "formats/PortalDiff.h"
#include "formats/SpriteDiff.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kelvandor {

// What a snapshot recorded of a member.
struct TRecordedMember {
    std::u16string Name;
    int64_t Size = 0;
    std::string Sha256;                  // 64 lowercase hexadecimal digits
    std::optional<TSpriteSummary> Sprite; // for a sprite that could be read
};

// One archive, or the loose files of a folder, on one side of a comparison:
// the members are read from an archive, from files, or from a snapshot's
// record.
struct TComparisonContainer {
    // Its path inside the folder compared, folders separated by '/'; empty
    // for an archive compared alone and for a folder's loose files.
    std::u16string Path;
    // The loose sprite and portal-table files of a folder, each a member
    // named by its path inside the folder ('/' between folders).
    bool Loose = false;

    const TAsDat* Archive = nullptr; // members read from this archive ...
    std::shared_ptr<TAsDat> Owned;   // ... which this holds when the input opened it
    std::filesystem::path Folder;    // loose files: the folder their names lie in
    std::vector<std::u16string> FileNames;
    std::vector<int64_t> FileSizes;
    bool Recorded = false; // members known from a snapshot only
    std::vector<TRecordedMember> Members;

    [[nodiscard]] int32_t Count() const;
    [[nodiscard]] std::u16string_view NameOf(int32_t Index) const;
    [[nodiscard]] int64_t SizeOf(int32_t Index) const;
    // What a member is: by its name in an archive, by the last part of its
    // path for a loose file.
    [[nodiscard]] TMemberKind KindOf(int32_t Index) const;
};

enum class TInputKind { Archive, Folder, Snapshot };

// One side of a comparison.
struct TComparisonInput {
    TInputKind Kind = TInputKind::Archive;
    // A snapshot: whether it recorded a folder (compared with folders) or
    // an archive (compared with archives).
    bool OfFolder = false;
    std::filesystem::path Path;
    std::vector<TComparisonContainer> Containers;
};

// An archive already open (the viewer's, the page's) as one side; it must
// outlive the input.
[[nodiscard]] TComparisonInput ArchiveInput(const TAsDat& Dat);

// Hashes bytes fed in pieces.
class TDigest {
public:
    virtual ~TDigest() = default;
    virtual void Update(const uint8_t* Data, size_t Size) = 0;
    // The digest as lowercase hexadecimal digits.
    [[nodiscard]] virtual std::string Hex() = 0;
};
using TDigestMaker = std::function<std::unique_ptr<TDigest>()>;

struct TCompareOptions {
    // SHA-256 of the members that differ (both sides), and of every member
    // compared with a snapshot; without it no hash is given and a snapshot
    // cannot be compared.
    TDigestMaker Digest;
    // What changed inside changed sprites and portal tables.
    bool Detail = true;
};

// One member that differs, or was moved.
struct TMemberDiff {
    TChange Change = TChange::Changed;
    // The container's path in a folder comparison (empty for loose files
    // and for archives compared alone), and whether it is the loose files.
    std::u16string Archive;
    bool Loose = false;
    std::u16string Name; // the new name; the old one for a removed member
    std::u16string From; // a move's old name
    TMemberKind Kind = TMemberKind::Other;
    // Where each side is: the container in its input and the member in it;
    // -1 for the side a member is missing from.
    int32_t OldContainer = -1, OldIndex = -1;
    int32_t NewContainer = -1, NewIndex = -1;
    // Set when the name is held more than once on either side: which of
    // them this is, from 1, matched in order of occurrence.
    int32_t Occurrence = 0;
    int64_t OldSize = -1, NewSize = -1;
    std::string OldSha256, NewSha256; // empty without a digest
    // Why a side was compared as bytes only: a member whose bytes end past
    // its archive's end, a sprite or table that cannot be read.
    std::string OldProblem, NewProblem;
    std::optional<TSpriteDiff> Sprite;
    std::optional<std::vector<TPortalRowDiff>> Portals;
};

struct TComparison {
    // In a stable order: by archive, then by name (A to Z folded), then by
    // occurrence.
    std::vector<TMemberDiff> Members;
    int64_t Added = 0, Removed = 0, Changed = 0, Moved = 0, Unchanged = 0;

    [[nodiscard]] bool Equal() const { return Members.empty(); }
};

// A comparison that cannot be made: inputs of kinds that do not compare,
// a snapshot without a digest.
class EComparisonRefused : public Exception {
public:
    using Exception::Exception;
};

// Compares Old with New. Members are matched by name with letters A to Z
// folded; a name held several times is matched in order of occurrence. A
// removed and an added member with the same bytes are a move where they
// pair up one to one. Throws the archive reader's errors for an archive
// that can no longer be read; a damaged member is compared as bytes and
// its problem noted.
[[nodiscard]] TComparison CompareInputs(const TComparisonInput& Old, const TComparisonInput& New,
                                        const TCompareOptions& Options = {});

// The bytes of members of one input, each archive opened once and read
// through a window, so members taken in their order cost few reads.
class TInputReader {
public:
    explicit TInputReader(const TComparisonInput& Input);
    ~TInputReader();
    TInputReader(const TInputReader&) = delete;
    TInputReader& operator=(const TInputReader&) = delete;

    // Member Index of container Container, whole. Throws EArgumentOutOfRange
    // for a member that is not there or a snapshot's, EReadError when its
    // bytes end early.
    [[nodiscard]] std::vector<uint8_t> Bytes(int32_t Container, int32_t Index);
    // The same in pieces, in order, without holding the member whole.
    void Visit(int32_t Container, int32_t Index, const std::function<void(std::span<const uint8_t>)>& Piece);

private:
    void Check(int32_t Container, int32_t Index) const;
    const TComparisonInput& FInput;
    std::unique_ptr<class TSide> FSide;
};

// One member's bytes, through a reader of its own.
[[nodiscard]] std::vector<uint8_t> ReadMemberBytes(const TComparisonInput& Input, int32_t Container, int32_t Index);

// The name a list shows: the archive's path and the member's name
// ("data/a.dat/effect\불꽃.ypf"), or the name alone; a move's old name with
// Old.
[[nodiscard]] std::u16string ShownName(const TMemberDiff& Member, bool Old = false);

// The lines under a member saying what changed in it: the sprite's or the
// portal table's, which occurrence of its name it is, a side compared as
// bytes and why.
[[nodiscard]] std::vector<std::string> DescribeMember(const TMemberDiff& Member);

// "12 added, 3 removed, 40 changed, 2 moved".
[[nodiscard]] std::string ComparisonSummary(const TComparison& Comparison);

// The letter of a change in a list: A, D, M, R.
[[nodiscard]] char ChangeLetter(TChange Change);

} // namespace kelvandor
