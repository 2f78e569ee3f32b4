#pragma once
// Turning a member name into a path inside an extraction folder. Backslash
// and slash are folder separators; nothing a name says may lead outside.

#include "asdat.h"

#include <filesystem>
#include <optional>
#include <string_view>

namespace kelvandor {

enum class TNameProblem {
    None,
    Empty,   // nothing to name a file with
    Escapes, // absolute, names a drive, or holds a ".." step
};

// The relative path a member is written to, or nothing when the name is
// refused; `problem` (optional) tells why.
[[nodiscard]] std::optional<std::filesystem::path> MemberRelativePath(std::u16string_view name,
                                                                      TNameProblem* problem = nullptr);

// True when target stays inside root (a canonical path) once symbolic links
// already on disk are followed: a link inside the folder must not lead a
// write outside it.
[[nodiscard]] bool StaysInside(const std::filesystem::path& root, const std::filesystem::path& target);

// Writes a member to root / relative (relative from MemberRelativePath)
// without following a symbolic link out of root: the folder on the way must
// resolve inside root, and a link where the file goes is refused. Creates
// no folders. Throws the member's own failures, or EFCreateError.
void SaveMemberInside(const TAsDatItem& item, const std::filesystem::path& root, const std::filesystem::path& relative);

} // namespace kelvandor
