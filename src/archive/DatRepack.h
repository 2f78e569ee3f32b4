#pragma once
// Planning a new archive before a byte of it is written: from a folder of
// files (pack), or from an archive with members given new bytes, added or
// left out (replace). A plan gathers every refusal, so one run reports all
// of them; an archive is written only from a plan without any. A refusal
// says what is wrong; its kind lets a front end add how its user puts it
// right.

#include "DatWriter.h"
#include "Encodings.h"
#include "platform/Paths.h"
#include "asdat.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kelvandor {

// What a refusal is about, where a front end may have more to say.
enum class TRefusalKind {
    Other,
    OutputInFolder, // the archive being written is one of the files packed
    NamedTwice,     // a name given more than once as replaced, added or removed
    NoSuchMember,   // a name to be given new bytes that no member has or comes close to: new, most likely
    AlreadyAMember, // a name to be added that a member has
};

struct TRefusal {
    TRefusalKind Kind = TRefusalKind::Other;
    std::string Text;    // one line, as users read it
    std::string Subject; // the name it is about, as messages quote it (NameInMessage); empty for Other
};

// A file found under the folder being packed.
struct PackFile {
    std::u16string Name;   // its path inside the folder, folders separated by backslashes
    std::u16string Folded; // the name with A to Z folded, for sorting
    std::filesystem::path Path;
    std::filesystem::path Relative; // its path inside the folder, as the file system has it
    uint32_t Size = 0;
};

// What a folder offers for packing.
struct FolderToPack {
    std::vector<PackFile> Files;    // in the order the folder was walked
    std::vector<TRefusal> Refusals; // files that keep the archive from being written
    std::vector<std::string> Notes; // files left out, said but not refused
};

// Every regular file under root. Folders are walked without following
// symbolic links; links and special files are left out with a note. A file
// that is the archive about to be written (output) is refused
// (OutputInFolder): packing it would nest its older self in it. Throws
// Exception when root is not a folder.
[[nodiscard]] FolderToPack ReadFolderToPack(const std::filesystem::path& root,
                                            const std::optional<os::FileIdentity>& output);

// The member names an order file lists, in its order: one a line, as list
// writes them (a name in $'...' quoting is read back from it), anything from
// a TAB on ignored, so the output of list serves as it is. Lines may end in
// CR LF; empty lines are skipped; slashes count as backslashes. Throws
// Exception when the file is not a regular file, when a line is longer than
// any name needs, and when its quoting is broken.
[[nodiscard]] std::vector<std::u16string> ReadOrderFile(const std::filesystem::path& path);

// A new archive's members, ready for WriteDat, or the refusals that keep it
// from being written.
struct RepackPlan {
    std::vector<TDatWriterMember> Members; // in archive order
    std::vector<TRefusal> Refusals;
    // The open files members copy their bytes from: held from the checks to
    // the copy, so what was checked is what is written.
    std::vector<std::unique_ptr<TStream>> Sources;
    // What the new archive does to the old one's members: how many are
    // given new bytes, added and left out. A pack adds every member; a
    // refused plan counts nothing.
    size_t Replaced = 0;
    size_t Added = 0;
    size_t Removed = 0;
};

// The lines of refusals, in their order.
[[nodiscard]] std::vector<std::string> RefusalTexts(const std::vector<TRefusal>& refusals);

// The archive a folder packs into: the files order lists first, in its
// order (a name listed again keeps its first place), then the others sorted
// by name with A to Z folded. Refused: a listed name with no file, a name
// the code page cannot store, a name extract would refuse (see
// MemberRelativePath), two files whose names become the same member name,
// and names equal once A to Z are folded (the game cannot tell them apart).
// The folder's own refusals come first.
[[nodiscard]] RepackPlan PlanPack(FolderToPack folder, std::span<const std::u16string> order,
                                  const TEncoding& encoding);

// A member given the bytes of a file.
struct MemberReplacement {
    std::u16string Name;
    std::filesystem::path File;
};

// A copy of dat's archive with members given new bytes (replacements),
// added at the end in the order given (additions) or left out (removals).
// A name given matches a member's with a slash taken as a backslash, and
// every member of that name (twins among them) shares its fate. Members keep
// their order and their stored names; added names must store in the
// archive's encoding, be names extract accepts, and differ from every
// member's once folded. Refused: a name replaced or removed that no member
// has (naming the closest members; NoSuchMember when none is close), a name
// added that one has (AlreadyAMember), a name given twice (NamedTwice), a
// file that is not a regular file. Throws EReadError when a kept member
// lies past the file's end.
[[nodiscard]] RepackPlan PlanReplace(const TAsDat& dat, std::span<const MemberReplacement> replacements,
                                     std::span<const MemberReplacement> additions,
                                     std::span<const std::u16string> removals);

// A copy of dat's archive in which the members at the indices of bytes
// take those bytes, the others copied as they are: what an import into
// members of an archive writes. Throws EReadError when a kept member lies
// past the file's end.
[[nodiscard]] RepackPlan PlanNewMemberBytes(const TAsDat& dat, std::map<int32_t, std::vector<uint8_t>> bytes);

// A copy of dat's archive with members given bytes held in memory: those at
// the indices of replaced take their bytes, those at the indices of removed
// are left out, and added (names and bytes) come at the end, in order. Added
// names are refused as PlanReplace refuses them (a name the archive has,
// folded; one the code page cannot store; one extract would refuse).
// Throws EReadError when a kept member lies past the file's end.
[[nodiscard]] RepackPlan PlanMemberBytes(const TAsDat& dat, std::map<int32_t, std::vector<uint8_t>> replaced,
                                         const std::vector<int32_t>& removed,
                                         std::vector<std::pair<std::u16string, std::vector<uint8_t>>> added);

// The line that says what a plan wrote into output: "wrote OUT.dat: 4
// members, 1 replaced, 0 added, 0 removed"; a pack's says the count alone.
[[nodiscard]] std::string WrittenSummary(const std::filesystem::path& output, const RepackPlan& plan, bool pack);

} // namespace kelvandor
