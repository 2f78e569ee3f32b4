#pragma once
// What a member is, by its name: the one rule the preview, the exports and
// the command line's choice of member all follow.

#include <string_view>

namespace kelvandor {

enum class TMemberKind {
    Sprite,      // a name whose extension is ".ypf"
    PortalTable, // the whole name "Portals.tbl"
    Other,       // anything else: listed and saved, never previewed
};

// Letters A to Z are folded; every other character must match. A portal
// table inside a folder ("maps\Portals.tbl") is not the portal table.
[[nodiscard]] TMemberKind MemberKind(std::u16string_view name);

// The name of the one portal table an archive holds.
inline constexpr std::u16string_view PortalTableName = u"Portals.tbl";

// True for a file name whose extension is ".dat", A to Z folded.
[[nodiscard]] bool IsArchiveName(std::u16string_view name);

} // namespace kelvandor
