/*
 * Compares two inputs, each a list of containers with members, and reports what was added,
 * removed, changed or moved between them. CompareInputs refuses inputs of unlike kinds, pairs the
 * containers by looseness and path, matches member names within each pair, and then compares sizes
 * and bytes, or SHA-256 where a side is only a record. Bytes come through a TSide, which opens one
 * windowed reader per container on first use. Sides and readers keep references to the inputs, so
 * these must outlive the comparison. The functions at the end read single members for callers and
 * turn results into text.
 */
#include "Comparison.h"
#include "NameMatching.h"

#include "archive/Errors.h"
#include "archive/Strings.h"
#include "archive/Translation.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace kelvandor {

// --- Containers --------------------------------------------------------------

int32_t TComparisonContainer::Count() const
{
    // Recorded is tested before Loose here and in NameOf and SizeOf, so a container with both
    // flags set is answered from its recorded members. With neither flag and no archive the
    // container counts as empty.
    if (Recorded)
        return static_cast<int32_t>(Members.size());
    if (Loose)
        return static_cast<int32_t>(FileNames.size());
    return Archive != nullptr ? Archive->Count() : 0;
}

// The view points into the container's or the archive's own storage, so it must not be kept longer
// than they live. For recorded and loose containers an Index out of range throws from at().
std::u16string_view TComparisonContainer::NameOf(int32_t Index) const
{
    if (Recorded)
        return Members.at(static_cast<size_t>(Index)).Name;
    if (Loose)
        return FileNames.at(static_cast<size_t>(Index));
    return Archive->NameView(Index);
}

int64_t TComparisonContainer::SizeOf(int32_t Index) const
{
    if (Recorded)
        return Members.at(static_cast<size_t>(Index)).Size;
    if (Loose)
        return FileSizes.at(static_cast<size_t>(Index));
    return Archive->SizeOf(Index);
}

TMemberKind TComparisonContainer::KindOf(int32_t Index) const
{
    const std::u16string_view name = NameOf(Index);
    if (!Loose)
        return MemberKind(name);
    // A loose name can carry folders, and the kind is judged by the last part alone: "sub/a.ypf"
    // is asked about as "a.ypf". A member name inside an archive is taken whole, slashes and all.
    const size_t slash = name.find_last_of(u'/');
    return MemberKind(slash == std::u16string_view::npos ? name : name.substr(slash + 1));
}

// The input only points to Dat, which must stay alive as long as the input is used. The
// container's own Path is left unset, so two inputs made here pair up in a comparison even when
// their archive files have different names.
TComparisonInput ArchiveInput(const TAsDat& Dat)
{
    TComparisonInput input;
    input.Path = Dat.FileName();
    TComparisonContainer container;
    container.Archive = &Dat;
    input.Containers.push_back(std::move(container));
    return input;
}

namespace {

// --- Reading members -----------------------------------------------------------

// The bytes of one container's members, read through a window so that
// members taken in the order they lie cost one read per window, not one
// per member.
class TMemberReader {
public:
    explicit TMemberReader(const TComparisonContainer& Container) : FContainer(Container)
    {
        // The reader opens a file of its own, so its position is independent of other readers of
        // the same archive. Loose members are opened one by one when read, and a recorded
        // container has no bytes to read, so for both FFile stays null.
        if (!Container.Recorded && !Container.Loose && Container.Archive != nullptr)
            FFile = std::make_unique<TFileStream>(Container.Archive->OpenArchiveFile());
    }

    // Hands Visit the member's bytes in pieces, in order; false when they
    // end before the member's size does.
    template <class Visit>
    bool Read(int32_t Index, Visit visit)
    {
        // Must not be called for a recorded container, which has neither an archive nor files. A
        // member of size 0 succeeds without a call to visit.
        if (FContainer.Loose)
            return ReadLoose(Index, visit);
        const int64_t offset = FContainer.Archive->OffsetOf(Index), size = FContainer.Archive->SizeOf(Index);
        for (int64_t done = 0; done < size;) {
            const std::span<const uint8_t> piece = Fetch(offset + done, size - done);
            if (piece.empty())
                return false;
            visit(piece);
            done += static_cast<int64_t>(piece.size());
        }
        return true;
    }

    // The member's bytes from its byte Done on, as many as come at once
    // (at least one unless its bytes end there); valid until the next read.
    std::span<const uint8_t> Piece(int32_t Index, int64_t Done)
    {
        // Past the member's end the answer is empty without touching the file. SameBytes relies on
        // an empty piece to mean that no more bytes can be had.
        const int64_t size = FContainer.SizeOf(Index);
        if (Done >= size)
            return {};
        if (!FContainer.Loose)
            return Fetch(FContainer.Archive->OffsetOf(Index) + Done, size - Done);
        // The buffer is first made as large as the piece may get, then cut to what was really
        // read, so a file that has become shorter than its listed size gives a short or empty
        // piece.
        FPiece.resize(static_cast<size_t>(std::min<int64_t>(size - Done, Window)));
        FPiece.resize(static_cast<size_t>(ReadRange(Index, Done, FPiece.data(), static_cast<int64_t>(FPiece.size()))));
        return FPiece;
    }

    // Copies up to Count bytes of the member from its byte Start on into
    // Out; fewer when the file ends first.
    int64_t ReadRange(int32_t Index, int64_t Start, uint8_t* Out, int64_t Count)
    {
        // Keeps the read inside the member: with a size of 100 and Start 90, a Count of 50 becomes
        // 10. A Start at or past the end leaves nothing and returns 0.
        Count = std::min(Count, FContainer.SizeOf(Index) - Start);
        if (Count <= 0)
            return 0;
        if (FContainer.Loose) {
            // Each call opens the file anew and seeks to Start, so no handle is held between
            // pieces of a loose member.
            TFileStream file(LoosePath(Index), TFileStream::Mode::OpenReadDenyWrite);
            file.SetPosition(Start);
            int64_t got = 0;
            while (got < Count) {
                const int64_t n = file.Read(Out + got, Count - got);
                if (n <= 0)
                    break;
                got += n;
            }
            return got;
        }
        const int64_t offset = FContainer.Archive->OffsetOf(Index) + Start;
        int64_t got = 0;
        while (got < Count) {
            const std::span<const uint8_t> piece = Fetch(offset + got, Count - got);
            if (piece.empty())
                break;
            std::memcpy(Out + got, piece.data(), piece.size());
            got += static_cast<int64_t>(piece.size());
        }
        return got;
    }

private:
    // 4 MiB, the largest piece handed out at once and the most that is read ahead.
    static constexpr int64_t Window = 4 << 20;

    [[nodiscard]] std::filesystem::path LoosePath(int32_t Index) const
    {
        return FContainer.Folder / std::filesystem::path(FContainer.NameOf(Index));
    }
    // At least the rest of a window that follows the last read; a read
    // elsewhere takes what it needs (at least a page), so members out of
    // order are not each charged a whole window.
    static constexpr int64_t ScatteredRead = 64 << 10;

    // Returns bytes at the archive position Offset, refilling the window when Offset lies outside
    // it. The span can be shorter than Wanted, so callers loop, and it is empty only when the file
    // gives nothing at Offset. A refill overwrites FBuffer, which ends the life of spans returned
    // earlier. Needs FFile, so it serves archives only.
    std::span<const uint8_t> Fetch(int64_t Offset, int64_t Wanted)
    {
        if (Offset < FStart || Offset >= FStart + static_cast<int64_t>(FFill)) {
            // With 64 KiB read from position 0, FEnd is 65536: a request at 65536 goes on in
            // sequence and reads 4 MiB. A request elsewhere for 100 bytes reads 64 KiB, and one
            // for 10 MiB reads 4 MiB.
            const int64_t length = Offset == FEnd ? Window : std::clamp(Wanted, ScatteredRead, Window);
            FBuffer.resize(static_cast<size_t>(length));
            FFile->SetPosition(Offset);
            int64_t got = 0;
            // One read may return fewer bytes than asked for, so reading goes on until the window
            // is full or the file ends.
            while (got < length) {
                const int64_t n = FFile->Read(FBuffer.data() + got, length - got);
                if (n <= 0)
                    break;
                got += n;
            }
            // Set even when nothing was read: FFill is then 0, the window covers no position, and
            // the next request tries the file again.
            FStart = Offset;
            FFill = static_cast<size_t>(got);
            FEnd = Offset + got;
        }
        const auto at = static_cast<size_t>(Offset - FStart);
        // Limited by what the window still holds after the offset: 65536 bytes filled and an
        // offset 65000 into them give at most 536, and the caller's next request refills.
        return {FBuffer.data() + at, std::min(FFill - at, static_cast<size_t>(std::min<int64_t>(Wanted, Window)))};
    }

    template <class Visit>
    bool ReadLoose(int32_t Index, Visit visit)
    {
        TFileStream file(LoosePath(Index), TFileStream::Mode::OpenReadDenyWrite);
        const int64_t size = FContainer.SizeOf(Index);
        // The buffer is as large as the member up to one window, and at least one byte, so small
        // files do not cost 4 MiB each.
        FBuffer.resize(static_cast<size_t>(std::min<int64_t>(std::max<int64_t>(size, 1), Window)));
        for (int64_t done = 0; done < size;) {
            const int64_t n = file.Read(FBuffer.data(), std::min<int64_t>(size - done, Window));
            if (n <= 0)
                return false;
            visit(std::span<const uint8_t>(FBuffer.data(), static_cast<size_t>(n)));
            done += n;
        }
        return true;
    }

    const TComparisonContainer& FContainer;
    std::unique_ptr<TFileStream> FFile;
    std::vector<uint8_t> FBuffer;
    std::vector<uint8_t> FPiece; // a loose file's piece
    // FStart and FFill describe the part of the archive that FBuffer holds; FEnd is where the last
    // read stopped. At -1 FEnd matches no real offset, so the first read counts as scattered.
    int64_t FStart = -1;
    size_t FFill = 0;
    int64_t FEnd = -1;
};

const char* PastTheEnd()
{
    return Tr("its bytes end past the end of the archive");
}

} // namespace

// One side of the comparison at a time: a reader per container, opened when
// first needed.
class TSide {
public:
    // One empty slot per container; Reader fills a slot on first use and keeps it, so the file
    // handle and the window carry over from one member to the next.
    explicit TSide(const TComparisonInput& Input) : FInput(Input), FReaders(Input.Containers.size()) {}

    [[nodiscard]] const TComparisonContainer& Container(int32_t c) const { return FInput.Containers[static_cast<size_t>(c)]; }
    TMemberReader& Reader(int32_t c)
    {
        std::unique_ptr<TMemberReader>& reader = FReaders[static_cast<size_t>(c)];
        if (!reader)
            reader = std::make_unique<TMemberReader>(Container(c));
        return *reader;
    }

    // The member's bytes, whole; Problem says when they end early.
    std::vector<uint8_t> Bytes(int32_t c, int32_t i, std::string& Problem)
    {
        // Bytes read before an early end are still returned, so callers have to look at Problem
        // before they use the result.
        std::vector<uint8_t> bytes;
        // A damaged size may claim gigabytes the file does not hold.
        bytes.reserve(static_cast<size_t>(std::min<int64_t>(Container(c).SizeOf(i), int64_t{64} << 20)));
        if (!Reader(c).Read(i, [&bytes](std::span<const uint8_t> piece) { bytes.insert(bytes.end(), piece.begin(), piece.end()); }))
            Problem = PastTheEnd();
        return bytes;
    }

    // The member's SHA-256: recorded, or taken from its bytes.
    std::string Hash(int32_t c, int32_t i, const TDigestMaker& Digest, std::string& Problem)
    {
        // A recorded hash is returned as it stands. Without a digest maker the result is empty and
        // nothing is read, so an empty hash means "not known". When the bytes end early, the hash
        // covers only those that were there and Problem is set.
        const TComparisonContainer& container = Container(c);
        if (container.Recorded)
            return container.Members[static_cast<size_t>(i)].Sha256;
        if (!Digest)
            return {};
        const std::unique_ptr<TDigest> digest = Digest();
        if (!Reader(c).Read(i, [&digest](std::span<const uint8_t> piece) { digest->Update(piece.data(), piece.size()); }))
            Problem = PastTheEnd();
        return digest->Hex();
    }

private:
    const TComparisonInput& FInput;
    std::vector<std::unique_ptr<TMemberReader>> FReaders;
};

namespace {

// True when two members' bytes are the same, read side by side straight
// from the two readers' windows, so a large member never sits in memory
// whole and nothing is copied.
bool SameBytes(TSide& Old, int32_t oc, int32_t oi, TSide& New, int32_t nc, int32_t ni, std::string& OldProblem,
               std::string& NewProblem)
{
    // Members of different size differ without a byte being read.
    const int64_t size = Old.Container(oc).SizeOf(oi);
    if (New.Container(nc).SizeOf(ni) != size)
        return false;
    // The readers belong to different sides and so have separate buffers; fetching the new side's
    // piece cannot overwrite the old side's.
    TMemberReader &a = Old.Reader(oc), &b = New.Reader(nc);
    for (int64_t done = 0; done < size;) {
        const std::span<const uint8_t> x = a.Piece(oi, done);
        const std::span<const uint8_t> y = b.Piece(ni, done);
        if (x.empty())
            OldProblem = PastTheEnd();
        if (y.empty())
            NewProblem = PastTheEnd();
        if (x.empty() || y.empty())
            return x.empty() && y.empty(); // both end early, at the same place
        // The pieces may differ in length, so only the common part is compared and both sides go
        // on from there. With 4 MiB on one side and 64 KiB on the other, done grows by 64 KiB, and
        // the longer side serves its rest from the window it already holds.
        const size_t n = std::min(x.size(), y.size());
        if (std::memcmp(x.data(), y.data(), n) != 0)
            return false;
        done += static_cast<int64_t>(n);
    }
    return true;
}


// --- The comparison ----------------------------------------------------------------

class TComparer {
public:
    TComparer(const TComparisonInput& Old, const TComparisonInput& New, const TCompareOptions& Options)
        : FOldInput(Old), FNewInput(New), FOld(Old), FNew(New), FOptions(Options)
    {
    }

    // Can be called once per object, since the result is moved out at the end. Containers found on
    // both sides are compared in the old input's order, then those only the new input has.
    TComparison Run()
    {
        CheckKinds();
        // Looseness is part of the key, so loose files and an archive with the same path are never
        // paired.
        std::map<std::pair<bool, std::u16string>, int32_t> newContainers;
        for (size_t c = 0; c < FNewInput.Containers.size(); ++c)
            newContainers[{FNewInput.Containers[c].Loose, FNewInput.Containers[c].Path}] = static_cast<int32_t>(c);
        std::vector<bool> matched(FNewInput.Containers.size());
        for (size_t c = 0; c < FOldInput.Containers.size(); ++c) {
            const TComparisonContainer& old = FOldInput.Containers[c];
            const auto at = newContainers.find({old.Loose, old.Path});
            if (at == newContainers.end()) {
                Pair(static_cast<int32_t>(c), -1);
                continue;
            }
            matched[static_cast<size_t>(at->second)] = true;
            Pair(static_cast<int32_t>(c), at->second);
        }
        for (size_t c = 0; c < matched.size(); ++c)
            if (!matched[c])
                Pair(-1, static_cast<int32_t>(c));
        // Gives the report an order that does not depend on how the members were read: by archive
        // path, archive members before loose ones, then by folded name. Names that are equal when
        // folded are set apart by their exact spelling, and members of the same name by
        // occurrence.
        std::stable_sort(FOut.Members.begin(), FOut.Members.end(), [](const TMemberDiff& a, const TMemberDiff& b) {
            if (a.Archive != b.Archive)
                return a.Archive < b.Archive;
            if (a.Loose != b.Loose)
                return b.Loose;
            if (const int c = CompareFolded(a.Name, b.Name); c != 0)
                return c < 0;
            if (a.Name != b.Name)
                return a.Name < b.Name;
            return a.Occurrence < b.Occurrence;
        });
        return std::move(FOut);
    }

private:
    // Runs before anything is read. A snapshot counts as a folder or an archive by what it was
    // taken of, so a folder and a snapshot of a folder may meet.
    void CheckKinds() const
    {
        const auto folders = [](const TComparisonInput& i) {
            return i.Kind == TInputKind::Folder || (i.Kind == TInputKind::Snapshot && i.OfFolder);
        };
        if (folders(FOldInput) != folders(FNewInput))
            throw EComparisonRefused(Tr("an archive compares with an archive or a snapshot of one, a folder with a folder or "
                                        "a snapshot of one"));
        // A snapshot holds hashes instead of bytes, so without a digest there would be nothing to
        // compare the other side's bytes with.
        if ((FOldInput.Kind == TInputKind::Snapshot || FNewInput.Kind == TInputKind::Snapshot) && !FOptions.Digest)
            throw EComparisonRefused(Tr("a snapshot is compared by SHA-256, which this build cannot take"));
    }

    // Compares the members of container oc of the old side with those of
    // nc of the new; -1 for a container one side lacks.
    void Pair(int32_t oc, int32_t nc)
    {
        // An empty container stands in for the missing side, so the matching below needs no case
        // of its own for it.
        static const TComparisonContainer none;
        const TComparisonContainer& old = oc >= 0 ? FOld.Container(oc) : none;
        const TComparisonContainer& now = nc >= 0 ? FNew.Container(nc) : none;
        TMatch match = MatchNames(old, now);
        // Both readers go through their archives in order where they can:
        // the pairs in the old archive's order (or the new one's when the
        // old is a record), by offset when the index does not ascend.
        if (!old.Recorded && !old.Loose && old.Archive != nullptr)
            InArchiveOrder(match.Pairs, *old.Archive, &TPair::Old);
        else if (!now.Recorded && !now.Loose && now.Archive != nullptr)
            InArchiveOrder(match.Pairs, *now.Archive, &TPair::New);
        // Members of earlier containers already lie in FOut.Members; from here on only those of
        // this pair are looked at.
        const size_t first = FOut.Members.size();
        for (const TPair& p : match.Pairs)
            ComparePair(oc, nc, p);
        // Pointers are collected only once all pairs are compared, because adding to FOut.Members
        // can move its elements. For the same reason Occurrences has to run before the removed and
        // added members are appended below.
        std::vector<TMemberDiff*> placed;
        for (size_t k = first; k < FOut.Members.size(); ++k)
            if (FOut.Members[k].Occurrence == OccurrenceUnknown)
                placed.push_back(&FOut.Members[k]);
        Occurrences(match, now, placed);
        std::vector<TMemberDiff> removed, added;
        for (const auto& [index, occurrence] : match.Removed)
            removed.push_back(OneSide(oc, index, occurrence, true));
        for (const auto& [index, occurrence] : match.Added)
            added.push_back(OneSide(nc, index, occurrence, false));
        // Moves are sought only among the leftovers of this pair of containers, so a member that
        // went from one archive to another stays removed in one and added in the other.
        FindMoves(removed, added);
        // A move is marked in both lists, but only the added entry is kept, as it carries the old
        // name and position too. One member renamed without a change thus counts as 1 moved, 0
        // added and 0 removed.
        for (std::vector<TMemberDiff>* list : {&removed, &added})
            for (TMemberDiff& m : *list)
                if (m.Change != TChange::Moved || list == &added) {
                    ++(m.Change == TChange::Added ? FOut.Added : m.Change == TChange::Removed ? FOut.Removed : FOut.Moved);
                    FOut.Members.push_back(std::move(m));
                }
    }

    TMemberDiff Base(int32_t oc, int32_t nc) const
    {
        TMemberDiff m;
        // The new side gives the path when there is one; at least one of the two indexes must be a
        // real container.
        const TComparisonContainer& c = nc >= 0 ? FNew.Container(nc) : FOld.Container(oc);
        m.Archive = c.Path;
        m.Loose = c.Loose;
        m.OldContainer = oc;
        m.NewContainer = nc;
        return m;
    }

    // Describes a member that only one side has. The old flag chooses which half of the record is
    // filled; the other half keeps its defaults until FindMoves copies the old half over.
    TMemberDiff OneSide(int32_t c, int32_t index, int32_t occurrence, bool old)
    {
        TMemberDiff m = Base(old ? c : -1, old ? -1 : c);
        TSide& side = old ? FOld : FNew;
        const TComparisonContainer& container = side.Container(c);
        m.Change = old ? TChange::Removed : TChange::Added;
        m.Name = container.NameOf(index);
        m.Kind = container.KindOf(index);
        m.Occurrence = occurrence;
        (old ? m.OldIndex : m.NewIndex) = index;
        (old ? m.OldSize : m.NewSize) = container.SizeOf(index);
        (old ? m.OldSha256 : m.NewSha256) = side.Hash(c, index, FOptions.Digest, old ? m.OldProblem : m.NewProblem);
        return m;
    }

    // Counts an equal pair and drops it; only a differing pair gets an entry. The name and kind
    // come from the new side, whose spelling can differ from the old one's.
    void ComparePair(int32_t oc, int32_t nc, const TPair& p)
    {
        const TComparisonContainer &old = FOld.Container(oc), &now = FNew.Container(nc);
        TMemberDiff m = Base(oc, nc);
        m.Name = now.NameOf(p.New);
        m.Kind = now.KindOf(p.New);
        m.OldIndex = p.Old;
        m.NewIndex = p.New;
        m.Occurrence = p.Occurrence;
        m.OldSize = old.SizeOf(p.Old);
        m.NewSize = now.SizeOf(p.New);
        bool same = false;
        // One recorded side is enough to force hashes, as that side has no bytes. Otherwise the
        // bytes are compared directly, which can stop at the first difference, and only when the
        // sizes agree.
        if (old.Recorded || now.Recorded) {
            m.OldSha256 = FOld.Hash(oc, p.Old, FOptions.Digest, m.OldProblem);
            m.NewSha256 = FNew.Hash(nc, p.New, FOptions.Digest, m.NewProblem);
            same = m.OldSize == m.NewSize && m.OldSha256 == m.NewSha256;
        } else if (m.OldSize == m.NewSize) {
            same = SameBytes(FOld, oc, p.Old, FNew, nc, p.New, m.OldProblem, m.NewProblem);
        }
        if (same) {
            ++FOut.Unchanged;
            return;
        }
        // Hashes for the report are taken only now, so pairs compared by bytes and found equal
        // never cost one. The problems are cleared because SameBytes may have stopped before it
        // reached a member's end; Hash reads each member through and notes them afresh.
        if (m.OldSha256.empty() && FOptions.Digest) {
            m.OldProblem.clear();
            m.NewProblem.clear();
            m.OldSha256 = FOld.Hash(oc, p.Old, FOptions.Digest, m.OldProblem);
            m.NewSha256 = FNew.Hash(nc, p.New, FOptions.Digest, m.NewProblem);
        }
        if (FOptions.Detail)
            Detail(m);
        ++FOut.Changed;
        FOut.Members.push_back(std::move(m));
    }

    // What changed inside a sprite or the portal table; a side that cannot
    // be read as one is compared as bytes, its problem noted.
    void Detail(TMemberDiff& m)
    {
        if (m.Kind == TMemberKind::Other)
            return;
        const TComparisonContainer &old = FOld.Container(m.OldContainer), &now = FNew.Container(m.NewContainer);
        const auto load = [&m](TAsFile& file, TSide& side, int32_t c, int32_t i, std::string& problem) {
            // A side already known to end early is not read again, and its first problem is kept.
            // Each later failure is stored as that side's problem, which DescribeMember shows, and
            // does not stop the comparison.
            if (!problem.empty())
                return false;
            std::string ended;
            TMemoryStream stream(side.Bytes(c, i, ended));
            if (!ended.empty()) {
                problem = ended;
                return false;
            }
            try {
                file.LoadFromStream(stream);
                return true;
            } catch (const Exception& e) {
                problem = m.Kind == TMemberKind::Sprite ? TrFormat("cannot be read as a sprite: {}", e.what())
                                                        : TrFormat("cannot be read as a portal table: {}", e.what());
                return false;
            }
        };
        if (m.Kind == TMemberKind::PortalTable) {
            // Portal tables are compared only when both can be read, and a recorded side has no
            // table to load.
            if (old.Recorded || now.Recorded)
                return;
            TAsTbl a, b;
            const bool oldRead = load(a, FOld, m.OldContainer, m.OldIndex, m.OldProblem);
            const bool newRead = load(b, FNew, m.NewContainer, m.NewIndex, m.NewProblem);
            if (oldRead && newRead)
                m.Portals = ComparePortals(a, b);
            return;
        }
        // A side's summary: recorded, or taken from the sprite read.
        std::optional<TSpriteSummary> oldSummary, newSummary;
        TAsYpf a, b;
        bool oldRead = false, newRead = false;
        if (old.Recorded)
            oldSummary = old.Members[static_cast<size_t>(m.OldIndex)].Sprite;
        else
            oldRead = load(a, FOld, m.OldContainer, m.OldIndex, m.OldProblem);
        if (now.Recorded)
            newSummary = now.Members[static_cast<size_t>(m.NewIndex)].Sprite;
        else
            newRead = load(b, FNew, m.NewContainer, m.NewIndex, m.NewProblem);
        // Two readable sprites are compared in full. When a side is recorded, the comparison falls
        // back to summaries.
        if (oldRead && newRead) {
            m.Sprite = CompareSprites(a, b);
            return;
        }
        // A sprite that was read is summarized only if the other side has a summary to set against
        // it. With the old side recorded and the new one read, the second test fills newSummary;
        // with both recorded, neither test applies. If either summary is still lacking, m.Sprite
        // stays unset.
        if (oldRead && newSummary)
            oldSummary = SummarizeSprite(a);
        if (newRead && oldSummary)
            newSummary = SummarizeSprite(b);
        if (oldSummary && newSummary)
            m.Sprite = CompareSprites(*oldSummary, *newSummary);
    }

    // Removed and added members with the same bytes become moves where they
    // pair up one to one: by size and SHA-256, or without a digest by size
    // and then bytes.
    void FindMoves(std::vector<TMemberDiff>& Removed, std::vector<TMemberDiff>& Added)
    {
        if (Removed.empty() || Added.empty())
            return;
        using TKey = std::pair<int64_t, std::string>;
        // Each group holds the positions of the removed members first and of the added ones
        // second. Without a digest the hash part of the key is the same for all, so the size alone
        // makes the group.
        std::map<TKey, std::pair<std::vector<size_t>, std::vector<size_t>>> groups;
        const bool hashed = static_cast<bool>(FOptions.Digest);
        for (size_t k = 0; k < Removed.size(); ++k)
            if (Removed[k].OldProblem.empty())
                groups[{Removed[k].OldSize, hashed ? Removed[k].OldSha256 : std::string()}].first.push_back(k);
        for (size_t k = 0; k < Added.size(); ++k)
            if (Added[k].NewProblem.empty())
                groups[{Added[k].NewSize, hashed ? Added[k].NewSha256 : std::string()}].second.push_back(k);
        for (const auto& [key, sides] : groups) {
            // Copies make the pairing ambiguous: two removed members and one added with the same
            // key stay two removals and one addition. Without a digest this also holds for
            // different members that merely share a size.
            if (sides.first.size() != 1 || sides.second.size() != 1)
                continue;
            TMemberDiff& gone = Removed[sides.first.front()];
            TMemberDiff& come = Added[sides.second.front()];
            std::string oldProblem, newProblem;
            // Equal size is all that is known without a digest, so the bytes have to confirm the
            // move.
            if (!hashed && !SameBytes(FOld, gone.OldContainer, gone.OldIndex, FNew, come.NewContainer, come.NewIndex, oldProblem,
                                      newProblem))
                continue;
            gone.Change = TChange::Moved;
            come.Change = TChange::Moved;
            come.From = gone.Name;
            come.OldContainer = gone.OldContainer;
            come.OldIndex = gone.OldIndex;
            come.OldSize = gone.OldSize;
            come.OldSha256 = gone.OldSha256;
            // A move's occurrence is the new name's.
        }
    }

    const TComparisonInput& FOldInput;
    const TComparisonInput& FNewInput;
    TSide FOld, FNew;
    const TCompareOptions& FOptions;
    TComparison FOut;
};

} // namespace

TComparison CompareInputs(const TComparisonInput& Old, const TComparisonInput& New, const TCompareOptions& Options)
{
    return TComparer(Old, New, Options).Run();
}

TInputReader::TInputReader(const TComparisonInput& Input) : FInput(Input), FSide(std::make_unique<TSide>(Input)) {}

// Defined here, where TSide is complete, because destroying FSide has to delete one.
TInputReader::~TInputReader() = default;

void TInputReader::Check(int32_t Container, int32_t Index) const
{
    if (Container < 0 || static_cast<size_t>(Container) >= FInput.Containers.size())
        throw EArgumentOutOfRange();
    const TComparisonContainer& c = FInput.Containers[static_cast<size_t>(Container)];
    // Recorded members are refused along with bad indexes, because the readers would look for an
    // archive or a file that a record does not have.
    if (c.Recorded || Index < 0 || Index >= c.Count())
        throw EArgumentOutOfRange();
}

std::vector<uint8_t> TInputReader::Bytes(int32_t Container, int32_t Index)
{
    Check(Container, Index);
    std::string problem;
    std::vector<uint8_t> bytes = FSide->Bytes(Container, Index, problem);
    // Bytes that end early are not handed out: the caller gets the whole member or an exception.
    if (!problem.empty())
        throw EReadError();
    return bytes;
}

// Passes the member on piece by piece, so a large one never has to be in memory whole. Pieces may
// already have been delivered when the error is thrown, so a caller must be ready to discard them.
void TInputReader::Visit(int32_t Container, int32_t Index, const std::function<void(std::span<const uint8_t>)>& Piece)
{
    Check(Container, Index);
    if (!FSide->Reader(Container).Read(Index, Piece))
        throw EReadError();
}

std::vector<uint8_t> ReadMemberBytes(const TComparisonInput& Input, int32_t Container, int32_t Index)
{
    // Sets up a new reader for this one call. For many members, one TInputReader kept by the
    // caller reuses the open archive and its window.
    return TInputReader(Input).Bytes(Container, Index);
}

std::u16string ShownName(const TMemberDiff& Member, bool Old)
{
    // Old matters only for a move, the one change with two names. A member "a.ypf" of the archive
    // "x.dat" is shown as "x.dat/a.ypf"; with an empty archive path the name stands alone.
    const std::u16string& name = Old && Member.Change == TChange::Moved ? Member.From : Member.Name;
    return Member.Archive.empty() ? name : Member.Archive + u"/" + name;
}

std::vector<std::string> DescribeMember(const TMemberDiff& Member)
{
    // May return no lines at all, for example for a changed member without problems or details.
    // Problems come before the sprite and portal details.
    std::vector<std::string> lines;
    if (Member.Occurrence > 0)
        lines.push_back(TrFormat("member {} of this name, matched in order of occurrence", Member.Occurrence));
    if (!Member.OldProblem.empty())
        lines.push_back(TrFormat("old: {}; compared as bytes", Member.OldProblem));
    if (!Member.NewProblem.empty())
        lines.push_back(TrFormat("new: {}; compared as bytes", Member.NewProblem));
    if (Member.Sprite)
        for (std::string& line : DescribeSpriteDiff(*Member.Sprite))
            lines.push_back(std::move(line));
    if (Member.Portals)
        for (std::string& line : DescribePortalDiff(*Member.Portals))
            lines.push_back(std::move(line));
    return lines;
}

std::string ComparisonSummary(const TComparison& Comparison)
{
    return TrFormat("{} added, {} removed, {} changed, {} moved", Comparison.Added, Comparison.Removed, Comparison.Changed,
                    Comparison.Moved);
}

char ChangeLetter(TChange Change)
{
    // With no default case, a compiler can warn when a new kind of change is not handled here.
    // Unchanged shares the letter M with Changed.
    switch (Change) {
    case TChange::Added: return 'A';
    case TChange::Removed: return 'D';
    case TChange::Moved: return 'R';
    case TChange::Changed:
    case TChange::Unchanged: break;
    }
    return 'M';
}

} // namespace kelvandor
