#pragma once
// The sides of a comparison as the desktop finds them: an archive, a folder
// of archives and loose files, or a snapshot; and snapshots written and read.
// A snapshot records each member's name, size and SHA-256, and for a sprite
// each image's and animation's hash, so a later version can be compared
// without the old files.

#include "archive/Encodings.h"
#include "formats/Comparison.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kelvandor {

// The format a snapshot names itself by, and the version this program writes
// and reads (a later one is refused).
inline constexpr const char* SnapshotFormat = "kelvandor-snapshot";
inline constexpr int SnapshotVersion = 1;
// The largest snapshot read: a million members take about 150 MB.
inline constexpr int64_t MaxSnapshotBytes = int64_t{1} << 30;
// The longest string a snapshot's fields may hold, in bytes.
inline constexpr size_t MaxSnapshotString = 4096;

// Opens Path as a side: a folder (every .dat under it by its path inside,
// and the loose .ypf and .tbl files), a file named *.json as a snapshot,
// any other file as an archive whose names decode with Encoding. Folders
// are walked through symbolic links; a link that leads back into a folder
// on the way is refused. Throws Exception naming the path: a FIFO or device,
// a folder holding nothing to compare, a damaged archive (with the reader's
// message), a file that is not a snapshot or one of a later version.
[[nodiscard]] TComparisonInput OpenComparisonInput(const std::filesystem::path& Path, TEncoding* Encoding);

// A snapshot's text, read with the limits of user-edited JSON; Path names
// it in messages.
[[nodiscard]] TComparisonInput ReadSnapshot(const std::vector<uint8_t>& Text, const std::filesystem::path& Path);

// Writes the snapshot of Input, a piece at a time, to Write: every member's
// name, size and SHA-256 (and for a sprite its summary), in the order the
// archives hold them; keys sorted, so two snapshots of the same files are
// the same bytes. Input must not itself be a snapshot.
void WriteSnapshot(const TComparisonInput& Input, const std::function<void(const std::string&)>& Write);

// A sprite's summary as snapshots and mod packages hold it, and back; the
// reading throws Exception saying what is wrong.
[[nodiscard]] nlohmann::json SpriteSummaryJson(const TSpriteSummary& Summary);
// The same as text, appended to Out, keys in sorted order.
void AppendSpriteSummary(std::string& Out, const TSpriteSummary& Summary);
[[nodiscard]] TSpriteSummary SpriteSummaryFromJson(const nlohmann::json& Value);

// Parses user-given JSON with the limits of user-edited JSON: at most
// MaxJsonDepth deep, no string longer than MaxSnapshotString bytes. Throws
// Exception naming What.
[[nodiscard]] nlohmann::json ParseCheckedJson(const std::vector<uint8_t>& Text, const std::string& What);

} // namespace kelvandor
