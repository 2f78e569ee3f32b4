#pragma once
// Mod packages: what a modder changed against one version of an archive, as
// a zip (mod.json and the members' new bytes, read and written by libzip),
// and that change applied to another version wherever the update left the
// same things alone. A sprite that both changed is merged image by image,
// animation by animation and palette entry by palette entry through the
// sprite writer, when the two changed different ones.

#include "archive/DatRepack.h"
#include "archive/asdat.h"
#include "formats/Comparison.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kelvandor {

inline constexpr const char* ModFormat = "kelvandor-mod";
inline constexpr int ModVersion = 1;
// The file inside the package that describes it.
inline constexpr const char* ModJsonName = "mod.json";
// The largest package read, and the largest mod.json in it.
inline constexpr int64_t MaxModBytes = int64_t{4} << 30;
inline constexpr int64_t MaxModJsonBytes = int64_t{64} << 20;
// A package entry that inflates more than this many times its stored size
// (past a megabyte) is taken for a zip bomb.
inline constexpr int64_t MaxInflation = 200;

// One member a mod touches.
struct TModMember {
    std::u16string Name;
    TChange Change = TChange::Changed; // Added, Removed or Changed
    // The member the mod was made against (Changed, Removed).
    int64_t BaseSize = -1;
    std::string BaseSha256;
    std::optional<TSpriteSummary> BaseSprite; // a changed sprite's, for merges
    // The mod's bytes (Added, Changed) and their SHA-256.
    std::vector<uint8_t> Bytes;
    std::string Sha256;
};

struct TModPackage {
    std::vector<TModMember> Members;
};

// The package of what Modded changed against Original (two archives): the
// members added or changed with their new bytes, the names removed, and
// for each the SHA-256 of the member it was made against. A moved member is
// its old name removed and its new one added.
[[nodiscard]] TModPackage MakeModPackage(const TComparison& Comparison, const TComparisonInput& Original,
                                         const TComparisonInput& Modded);

// The package as a zip's bytes: mod.json (keys sorted) and members/N.bin.
[[nodiscard]] std::vector<uint8_t> ModPackageZip(const TModPackage& Package);

// The package a zip holds. Refused before anything is read into memory, with
// Exception naming the package: an entry named with "..", an absolute or a
// drive name, an entry that would inflate past the limits (a zip bomb), a
// mod.json that is no package of this format or of a later version.
[[nodiscard]] TModPackage ReadModPackage(const std::vector<uint8_t>& Zip, const std::string& Where);

// What to do with a member both the mod and the update changed.
enum class TConflictChoice {
    Refuse,    // nothing is written
    SkipThem,  // those members stay as the archive has them
    ModWins,   // those members take the mod's version
};

// The mod applied to an archive: the plan to write and what was decided.
struct TModApplication {
    RepackPlan Plan;                    // empty unless it may be written
    std::vector<std::string> Applied;   // a line per member changed, added or removed
    std::vector<std::string> Merged;    // a line per sprite merged
    std::vector<std::string> Conflicts; // a line per member both changed
    std::vector<std::string> Skipped;   // already as the mod has it, or left by --skip-conflicts
    // True when the plan may be written: no conflict, or a choice taken for
    // them, and no refusal in the plan.
    bool Writable = false;
};

// Applies Package to Dat where the archive still holds what the mod was made
// against. A member the update changed too is a conflict, unless it is a
// sprite whose images, animations or palette entries the two changed apart:
// then the mod's are put onto the updated sprite and the merge reported.
[[nodiscard]] TModApplication ApplyModPackage(const TModPackage& Package, const TAsDat& Dat, TConflictChoice Choice);

// A sprite the mod changed from Base, merged onto Updated (which an update
// changed from Base too): the bytes, or nothing with the reason in Conflict.
[[nodiscard]] std::optional<std::vector<uint8_t>> MergeSprites(const TSpriteSummary& Base, const std::vector<uint8_t>& Mod,
                                                               const std::vector<uint8_t>& Updated, std::string& Conflict,
                                                               std::string& Merged);

} // namespace kelvandor
