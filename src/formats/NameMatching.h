#pragma once

// Members of two containers matched by name, as the comparison pairs them:
// letters A to Z folded, a name held several times in order of occurrence.

#include "Comparison.h"

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvandor {

class TAsDat;

// Names in the order of their letters, A to Z folded: -1, 0 or 1.
int CompareFolded(std::u16string_view a, std::u16string_view b);

// Occurrence of a pair matched at its own place: known only once it is
// asked for (see Occurrences).
constexpr int32_t OccurrenceUnknown = -1;

struct TPair {
    int32_t Old, New, Occurrence;
};

struct TMatch {
    std::vector<TPair> Pairs;
    std::vector<std::pair<int32_t, int32_t>> Removed, Added; // index, occurrence
    std::vector<uint64_t> OldHashes, NewHashes;              // of each member's folded name
};

// Members matched by folded name, a name held several times in order of
// occurrence. An update mostly keeps the index's order, so members whose
// names stand at the same place on both sides are paired there, in one pass;
// that is the order of occurrence for every name whose members all stand so.
// The names of every other member are sorted and matched.
TMatch MatchNames(const TComparisonContainer& Old, const TComparisonContainer& New);

// The occurrence of each member in Members whose pair was matched at its
// own place: which member of its name it is on the new side, from 1, when
// either side holds the name more than once; 0 otherwise. One pass over
// each side's hashes, for the names asked about only.
void Occurrences(const TMatch& Match, const TComparisonContainer& New, std::vector<TMemberDiff*>& Members);

// Pairs in the order their Side members lie in dat: by index, placed
// straight into their slots, then by offset only where the offsets do not
// ascend already.
void InArchiveOrder(std::vector<TPair>& Pairs, const TAsDat& Dat, int32_t TPair::*Side);

} // namespace kelvandor
