/*
 * Compares two portal tables and puts the differences into words. ComparePortals keeps only the
 * rows that differ, in table order, and DescribePortalDiff turns each into one line. Rows are
 * paired by position alone, so a row inserted in the middle shows up as changes to the rows after
 * it and an addition at the end.
 */
#include "PortalDiff.h"

#include "archive/Translation.h"

#include <algorithm>

namespace kelvandor {

std::vector<TPortalRowDiff> ComparePortals(const TAsTbl& Old, const TAsTbl& New)
{
    std::vector<TPortalRowDiff> rows;
    for (int32_t r = 0; r < std::max(Old.Count(), New.Count()); ++r) {
        TPortalRowDiff row;
        row.Row = r;
        if (r < Old.Count())
            row.Old = Old.Portals(r);
        if (r < New.Count())
            row.New = New.Portals(r);
        // The loop ends at the longer table's count, so a row past the end of Old must exist in
        // New.
        if (r >= Old.Count()) {
            row.Change = TChange::Added;
        } else if (r >= New.Count()) {
            row.Change = TChange::Removed;
        } else {
            if (row.Old.MapID != row.New.MapID)
                row.Fields.emplace_back("MapID");
            if (row.Old.X != row.New.X)
                row.Fields.emplace_back("X");
            if (row.Old.Y != row.New.Y)
                row.Fields.emplace_back("Y");
            // Equal rows are dropped here; the others keep the default Change, Changed.
            if (row.Fields.empty())
                continue;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string PortalRowText(const TAsPortal& Portal)
{
    return std::to_string(Portal.MapID) + "," + std::to_string(Portal.X) + "," + std::to_string(Portal.Y);
}

std::vector<std::string> DescribePortalDiff(const std::vector<TPortalRowDiff>& Rows)
{
    std::vector<std::string> lines;
    for (const TPortalRowDiff& row : Rows) {
        if (row.Change == TChange::Added) {
            lines.push_back(TrFormat("row {} added: {}", row.Row, PortalRowText(row.New)));
            continue;
        }
        if (row.Change == TChange::Removed) {
            lines.push_back(TrFormat("row {} removed: {}", row.Row, PortalRowText(row.Old)));
            continue;
        }
        std::string fields;
        for (const std::string& field : row.Fields) {
            // The names must match those ComparePortals stores, as any name but MapID and X reads
            // Y.
            const auto value = [&field](const TAsPortal& p) { return field == "MapID" ? p.MapID : field == "X" ? p.X : p.Y; };
            fields += (fields.empty() ? "" : ", ") + TrFormat("{} {} to {}", field, value(row.Old), value(row.New));
        }
        lines.push_back(TrFormat("row {}: {}", row.Row, fields));
    }
    return lines;
}

} // namespace kelvandor
