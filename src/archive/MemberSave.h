#pragma once
// Which of the chosen members a save into a folder writes, and where: the
// viewer's saves, the page's and the command line's extract follow this one
// plan. A member goes to the path its name gives under the folder
// (backslash and slash between folders); a name that is empty or would lead
// outside the folder is refused, and the members around it are still
// written. Two members of one path are both written into a folder, the
// later replacing the earlier; a zip holds only the later.

#include "SafePath.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <span>
#include <string>
#include <vector>

namespace kelvandor {

class TAsDat;

// One member of a save.
struct TMemberSave {
    int32_t Member = -1;
    std::filesystem::path Path;                // relative to the folder; empty when refused
    TNameProblem Problem = TNameProblem::None; // why the name is refused
    bool Replaces = false;                     // an earlier member of the save goes to the same path
    bool Replaced = false;                     // a later member of the save goes to the same path
    [[nodiscard]] bool Refused() const { return Problem != TNameProblem::None; }
};

struct TMemberSavePlan {
    std::vector<TMemberSave> Members; // in the order given, refused ones included
    size_t Refused = 0;               // how many of them are refused
};

// The plan for Members (indices of Dat's members, in the order they are to
// be written).
[[nodiscard]] TMemberSavePlan PlanMemberSave(const TAsDat& Dat, std::span<const int32_t> Members);

// What the windows (the desktop's and the page's) say about the refused
// members among the plan's first End: SaveRefusedHeading, the first
// MaxNamesShown of them (RefusedMemberText) and how many more there are;
// "" when none of them is refused. A save that stops early names only the
// members it reached.
[[nodiscard]] std::string SaveRefusedWarning(const TAsDat& Dat, const TMemberSavePlan& Plan,
                                             size_t End = std::numeric_limits<size_t>::max());

// What the page says of the members a later one of the same path replaces,
// among the plan's first End: a zip cannot hold two entries of one name,
// so it keeps only the last, as a folder does. SaveReplacedHeading, the
// first MaxNamesShown of them and how many more there are; "" when none is
// replaced.
inline constexpr const char* SaveReplacedHeading =
    "次のファイルは、同じ名前の後のファイルで置き換えたため保存しませんでした。";
[[nodiscard]] std::string SaveReplacedWarning(const TAsDat& Dat, const TMemberSavePlan& Plan,
                                              size_t End = std::numeric_limits<size_t>::max());

} // namespace kelvandor
