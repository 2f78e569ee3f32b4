/*
 * Pairs the members of two containers by name and orders the resulting pairs by where they lie in
 * an archive. MatchNames hashes each folded name once, keeps the pairs that stand at the same
 * index, and sorts and merges the rest; the hashes go back to the caller in its result.
 * Occurrences works from those hashes, so it needs the result of matching the same containers its
 * members come from. InArchiveOrder stands apart and needs only pairs and the archive's offsets.
 */
#include "NameMatching.h"

#include "archive/asdat.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace kelvandor {

// Compares UTF-16 units, and where one name is the start of the other the shorter sorts first:
// "Ab" against "abc" agrees for two units, then 2 < 3 gives -1. The folding must stay the same as
// in FoldedHash, or names equal here would get different hashes and not be matched.
int CompareFolded(std::u16string_view a, std::u16string_view b)
{
    const auto fold = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; };
    const size_t n = std::min(a.size(), b.size());
    for (size_t k = 0; k < n; ++k)
        if (fold(a[k]) != fold(b[k]))
            return fold(a[k]) < fold(b[k]) ? -1 : 1;
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

namespace {

// A 64-bit hash of a name with A to Z folded, so names are matched by
// sorting numbers; equal hashes are told apart by the names themselves.
uint64_t FoldedHash(std::u16string_view Name, std::u16string& Scratch)
{
    // Scratch is overwritten on each call; passing the same string again reuses its storage over a
    // whole container.
    Scratch.assign(Name);
    for (char16_t& c : Scratch)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    return XXH3_64bits(Scratch.data(), Scratch.size() * sizeof(char16_t));
}

struct TKeyed {
    uint64_t Hash;
    int32_t Index;
};

// The members at Indices sorted by folded name (by hash first: equal hashes
// are told apart by the names themselves), then by index.
std::vector<TKeyed> SortedNames(const TComparisonContainer& Container, const std::vector<uint64_t>& Hashes,
                                const std::vector<int32_t>& Indices)
{
    std::vector<TKeyed> keys;
    keys.reserve(Indices.size());
    for (const int32_t i : Indices)
        keys.push_back({Hashes[static_cast<size_t>(i)], i});
    // The index as last key puts members of one name in order of occurrence, which the merge in
    // MatchNames counts on, without needing a stable sort.
    std::sort(keys.begin(), keys.end(), [&Container](const TKeyed& a, const TKeyed& b) {
        if (a.Hash != b.Hash)
            return a.Hash < b.Hash;
        if (const int c = CompareFolded(Container.NameOf(a.Index), Container.NameOf(b.Index)); c != 0)
            return c < 0;
        return a.Index < b.Index;
    });
    return keys;
}

std::vector<uint64_t> NameHashes(const TComparisonContainer& Container)
{
    std::vector<uint64_t> hashes(static_cast<size_t>(Container.Count()));
    std::u16string scratch;
    for (int32_t i = 0; i < Container.Count(); ++i)
        hashes[static_cast<size_t>(i)] = FoldedHash(Container.NameOf(i), scratch);
    return hashes;
}

} // namespace

TMatch MatchNames(const TComparisonContainer& Old, const TComparisonContainer& New)
{
    TMatch match;
    match.OldHashes = NameHashes(Old);
    match.NewHashes = NameHashes(New);
    const std::vector<uint64_t> &ho = match.OldHashes, &hn = match.NewHashes;
    const size_t both = std::min(ho.size(), hn.size());
    std::vector<bool> placed(both);
    std::unordered_set<uint64_t> unsettled; // names some member of which is elsewhere
    for (size_t i = 0; i < both; ++i) {
        // The hash test settles most differing names cheaply; the names themselves are compared
        // only to rule out a collision.
        placed[i] = ho[i] == hn[i] &&
                    CompareFolded(Old.NameOf(static_cast<int32_t>(i)), New.NameOf(static_cast<int32_t>(i))) == 0;
        // Both names lose their claim to in-place pairing. Take old x, a and new a, a: index 1
        // agrees, but index 0 unsettles a, so the old a pairs with the first new a and the second
        // is added as occurrence 2. A collision here only sends more members through the sort.
        if (!placed[i]) {
            unsettled.insert(ho[i]);
            unsettled.insert(hn[i]);
        }
    }
    for (size_t i = both; i < ho.size(); ++i)
        unsettled.insert(ho[i]);
    for (size_t i = both; i < hn.size(); ++i)
        unsettled.insert(hn[i]);
    std::vector<int32_t> restOld, restNew;
    match.Pairs.reserve(both);
    // This has to be a second pass, because a mismatch further on can unsettle a name that was
    // already placed.
    for (size_t i = 0; i < both; ++i)
        if (placed[i] && (unsettled.empty() || unsettled.count(ho[i]) == 0))
            match.Pairs.push_back({static_cast<int32_t>(i), static_cast<int32_t>(i), OccurrenceUnknown});
        else
            placed[i] = false;
    for (size_t i = 0; i < ho.size(); ++i)
        if (i >= both || !placed[i])
            restOld.push_back(static_cast<int32_t>(i));
    for (size_t i = 0; i < hn.size(); ++i)
        if (i >= both || !placed[i])
            restNew.push_back(static_cast<int32_t>(i));
    if (restOld.empty() && restNew.empty())
        return match;

    const std::vector<TKeyed> o = SortedNames(Old, ho, restOld), n = SortedNames(New, hn, restNew);
    // -1: a's key sorts first; 0: the same name; 1: b's first.
    const auto order = [&](const TKeyed& a, const TKeyed& b) {
        // Must rank names exactly as SortedNames does, or the merge below would step past matching
        // names.
        if (a.Hash != b.Hash)
            return a.Hash < b.Hash ? -1 : 1;
        return CompareFolded(Old.NameOf(a.Index), New.NameOf(b.Index));
    };
    const auto sameName = [](const TComparisonContainer& c, const TKeyed& a, const TKeyed& b) {
        return a.Hash == b.Hash && CompareFolded(c.NameOf(a.Index), c.NameOf(b.Index)) == 0;
    };
    size_t i = 0, j = 0;
    while (i < o.size() || j < n.size()) {
        // A side that has run out counts as sorting last, so what remains of the other is taken as
        // removed or added.
        const int c = i == o.size() ? 1 : j == n.size() ? -1 : order(o[i], n[j]);
        size_t i2 = i, j2 = j;
        if (c <= 0)
            for (i2 = i + 1; i2 < o.size() && sameName(Old, o[i], o[i2]); ++i2) {
            }
        if (c >= 0)
            for (j2 = j + 1; j2 < n.size() && sameName(New, n[j], n[j2]); ++j2) {
            }
        // One member more on either side is enough to number the name's members from 1; a name
        // held at most once on both sides gets 0.
        const bool twins = std::max(i2 - i, j2 - j) > 1;
        const size_t paired = std::min(i2 - i, j2 - j);
        // The k-th members of both runs pair up, and the surplus of the longer run becomes Removed
        // or Added. When the name is on one side only, paired is 0 and the whole run goes there.
        for (size_t k = 0; k < std::max(i2 - i, j2 - j); ++k) {
            const auto occurrence = twins ? static_cast<int32_t>(k + 1) : 0;
            if (k < paired)
                match.Pairs.push_back({o[i + k].Index, n[j + k].Index, occurrence});
            else if (i + k < i2)
                match.Removed.emplace_back(o[i + k].Index, occurrence);
            else
                match.Added.emplace_back(n[j + k].Index, occurrence);
        }
        i = i2;
        j = j2;
    }
    return match;
}

void Occurrences(const TMatch& Match, const TComparisonContainer& New, std::vector<TMemberDiff*>& Members)
{
    if (Members.empty())
        return;
    struct TCount {
        int32_t Old = 0, New = 0;
    };
    std::unordered_map<uint64_t, TCount> counts;
    // A bit per hash's low bits rules most members out before the table is
    // asked.
    std::vector<bool> sieve(size_t{1} << 20);
    // The mask works as a remainder only while the sieve's size is a power of two. A set bit may
    // belong to another hash, so the table still decides; a clear bit is certain.
    const auto Sieved = [&sieve](uint64_t h) { return static_cast<bool>(sieve[h & (sieve.size() - 1)]); };
    for (const TMemberDiff* m : Members) {
        const uint64_t h = Match.NewHashes[static_cast<size_t>(m->NewIndex)];
        // Creates the entry with zero counts, so the later lookups find asked names and skip the
        // others.
        counts[h];
        sieve[h & (sieve.size() - 1)] = true;
    }
    for (const uint64_t h : Match.OldHashes)
        if (const auto at = Sieved(h) ? counts.find(h) : counts.end(); at != counts.end())
            ++at->second.Old;
    // Ranks on the new side, in index order.
    std::unordered_map<int32_t, int32_t> rank;
    std::unordered_set<int32_t> asked;
    for (const TMemberDiff* m : Members)
        asked.insert(m->NewIndex);
    for (size_t i = 0; i < Match.NewHashes.size(); ++i)
        if (const auto at = Sieved(Match.NewHashes[i]) ? counts.find(Match.NewHashes[i]) : counts.end(); at != counts.end()) {
            // The running count is the member's rank: a name at new indices 3 and 7 gives 1 and 2.
            ++at->second.New;
            if (asked.count(static_cast<int32_t>(i)) != 0)
                rank[static_cast<int32_t>(i)] = at->second.New;
        }
    (void)New;
    // Needs both counts complete, since a first member can't tell whether a second follows.
    for (TMemberDiff* m : Members) {
        const TCount& c = counts[Match.NewHashes[static_cast<size_t>(m->NewIndex)]];
        m->Occurrence = std::max(c.Old, c.New) > 1 ? rank[m->NewIndex] : 0;
    }
}

// Side selects the Old or New index to sort by. Those indices must lie within Dat and be distinct,
// because each slot holds a single pair.
void InArchiveOrder(std::vector<TPair>& Pairs, const TAsDat& Dat, int32_t TPair::*Side)
{
    const auto byOffset = [&Dat, Side](const TPair& a, const TPair& b) { return Dat.OffsetOf(a.*Side) < Dat.OffsetOf(b.*Side); };
    if (std::is_sorted(Pairs.begin(), Pairs.end(), byOffset))
        return;
    std::vector<int32_t> slot(static_cast<size_t>(Dat.Count()), -1);
    for (size_t k = 0; k < Pairs.size(); ++k)
        slot[static_cast<size_t>(Pairs[k].*Side)] = static_cast<int32_t>(k);
    std::vector<TPair> ordered;
    ordered.reserve(Pairs.size());
    for (const int32_t k : slot)
        if (k >= 0)
            ordered.push_back(Pairs[static_cast<size_t>(k)]);
    // Stable, so members at equal offsets stay in index order.
    if (!std::is_sorted(ordered.begin(), ordered.end(), byOffset))
        std::stable_sort(ordered.begin(), ordered.end(), byOffset);
    Pairs = std::move(ordered);
}

} // namespace kelvandor
