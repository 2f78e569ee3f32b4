#pragma once
// What a member name may be, both ways between archive and folder: the path
// a name is extracted to, and the name a packed file is given. Backslash and
// slash are folder separators; nothing a name says may lead outside.

#include "Errors.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvandor {

// Why a name is refused: as a path to write to, or as a new member's name.
enum class TNameProblem {
    None,
    Empty,         // nothing to name a file or member with
    Escapes,       // absolute, names a drive, or holds a ".." step
    Colon,         // a colon past a drive's place: a stream, or a drive, on Windows
    NotInCodePage, // the code page cannot hold it exactly
    TooLong,       // more than DatNameMaxBytes bytes in the code page
};

// A member name that cannot name a file inside the chosen folder.
class EUnsafeName : public Exception {
public:
    explicit EUnsafeName(TNameProblem problem);
    [[nodiscard]] TNameProblem Problem() const { return FProblem; }

private:
    TNameProblem FProblem;
};

// Why a name was refused, as a path or as a new member's name, as users
// read it: one text for each problem, in the run's language.
[[nodiscard]] const char* NameProblemText(TNameProblem problem);

// The relative path a member is written to, or nothing when the name is
// refused; `problem` (optional) tells why.
[[nodiscard]] std::optional<std::filesystem::path> MemberRelativePath(std::u16string_view name,
                                                                      TNameProblem* problem = nullptr);
// The same, throwing EUnsafeName for an empty name or one that would lead
// outside.
[[nodiscard]] std::filesystem::path CheckedMemberPath(std::u16string_view name);

// What the windows (the desktop's and the page's) say about members a save
// into a folder did not write. Window texts are shown as written, never
// translated.
//
// The heading of that warning.
inline constexpr const char* SaveRefusedHeading = "次のファイルは保存しませんでした。";
// One refused member: its name and why, or its index when it has no name
// to show.
[[nodiscard]] std::string RefusedMemberText(int32_t index, std::u16string_view name, TNameProblem problem);
// The most names a warning lists before it only counts the rest.
inline constexpr size_t MaxNamesShown = 20;
// A warning that lists names under a heading: a blank line, the first
// MaxNamesShown of lines, then how many of total are left unlisted.
[[nodiscard]] std::string NameListText(std::string_view heading, const std::vector<std::string>& lines, size_t total);

// The other way: the member name of a file at relative inside a folder
// being packed, its steps joined with backslashes as the archives separate
// folders. Nothing when a step is not valid UTF-8, which no name could say.
[[nodiscard]] std::optional<std::u16string> MemberNameOfPath(const std::filesystem::path& relative);

} // namespace kelvandor
