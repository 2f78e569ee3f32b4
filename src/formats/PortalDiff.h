#pragma once
// What changed between two versions of the portal table: rows matched by
// their place in the table, added, removed, or changed field by field.

#include "formats/SpriteDiff.h"
#include "formats/astbl.h"

#include <string>
#include <vector>

namespace kelvandor {

struct TPortalRowDiff {
    int32_t Row = 0;
    TChange Change = TChange::Changed; // Added, Removed or Changed
    TAsPortal Old{}, New{};            // the side a row is missing from stays 0
    std::vector<std::string> Fields;   // Changed: "MapID", "X", "Y" that differ
};

[[nodiscard]] std::vector<TPortalRowDiff> ComparePortals(const TAsTbl& Old, const TAsTbl& New);

// Lines saying what changed, a row each: "row 2: X 64 to 70",
// "row 5 added: 17,300,12", "row 6 removed: 1,30,200".
[[nodiscard]] std::vector<std::string> DescribePortalDiff(const std::vector<TPortalRowDiff>& Rows);

// A row as the text window shows it: "MapID,X,Y".
[[nodiscard]] std::string PortalRowText(const TAsPortal& Portal);

} // namespace kelvandor
