#pragma once
// Turning a member name into a path inside an extraction folder. Backslash
// and slash are folder separators; nothing a name says may lead outside.

#include <filesystem>
#include <optional>
#include <string>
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

// The other way: the member name of a file at relative inside a folder
// being packed, its steps joined with backslashes as the archives separate
// folders. Nothing when a step is not valid UTF-8, which no name could say.
[[nodiscard]] std::optional<std::u16string> MemberNameOfPath(const std::filesystem::path& relative);

} // namespace kelvandor
