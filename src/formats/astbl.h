#pragma once
// The portal table ("Portals.tbl"): a version, a count and that many
// (map, x, y) records of unsigned 16-bit fields.

#include "archive/asdat.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kelvandor {

struct TAsPortal {
    uint16_t MapID = 0;
    uint16_t X = 0;
    uint16_t Y = 0;
};

class TAsTbl : public TAsFile {
public:
    // Replaces the records with the table at the stream's position. On any
    // failure the records held stay as they were.
    void LoadFromStream(TStream& Stream) override;

    [[nodiscard]] int32_t Count() const { return static_cast<int32_t>(FPortals.size()); }
    // A copy of record Index, 0 to Count - 1 (not tested).
    [[nodiscard]] TAsPortal Portals(int32_t Index) const { return GetPortal(Index); }
    [[nodiscard]] TAsPortal GetPortal(int32_t Index) const { return FPortals[static_cast<size_t>(Index)]; }

private:
    std::vector<TAsPortal> FPortals;
};

// One "%d,%d,%d\r\n" line per record from MapID, X and Y, as unsigned values.
[[nodiscard]] std::u16string PortalText(const TAsTbl& Table);

} // namespace kelvandor
