#pragma once
// A comparison as one JSON document: keys sorted and members in the
// comparison's stable order, so two runs give the same bytes and a text diff
// of two reports reads well. The README documents its schema.

#include "formats/Comparison.h"

#include <string>

namespace kelvandor {

// The format the document names itself by, and its version.
inline constexpr const char* ComparisonFormat = "kelvandor-diff";
inline constexpr int ComparisonVersion = 1;

// The document, indented by two spaces, ending in a line break. Folder
// comparisons give each member its "archive".
[[nodiscard]] std::string ComparisonJson(const TComparison& Comparison, bool Folders);

// The word the JSON and the report use for a member's kind: "sprite",
// "portals" or "other".
[[nodiscard]] const char* MemberKindKey(TMemberKind Kind);

} // namespace kelvandor
