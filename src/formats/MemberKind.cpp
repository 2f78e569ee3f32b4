/*
 * Sorts names by their extension, or by the whole name for the portal table, with only A to Z
 * folded; no bytes are read.
 */
#include "MemberKind.h"

#include "archive/Strings.h"

namespace kelvandor {

TMemberKind MemberKind(std::u16string_view name)
{
    if (SameTextAscii(ExtractFileExt(name), u".ypf"))
        return TMemberKind::Sprite;
    if (SameTextAscii(name, PortalTableName))
        return TMemberKind::PortalTable;
    return TMemberKind::Other;
}

bool IsArchiveName(std::u16string_view name)
{
    return SameTextAscii(ExtractFileExt(name), u".dat");
}

} // namespace kelvandor
