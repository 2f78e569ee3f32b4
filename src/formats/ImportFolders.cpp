#include "ImportFolders.h"

#include "archive/EditDistance.h"
#include "archive/NameQuoting.h"
#include "archive/Strings.h"
#include "archive/Translation.h"
#include "formats/MemberKind.h"
#include "formats/Sidecar.h"
#include "platform/Paths.h"

#include <algorithm>
#include <map>
#include <set>

namespace kelvandor {

namespace fs = std::filesystem;

namespace {

std::u16string_view LastPart(std::u16string_view Name)
{
    const size_t slash = Name.find_last_of(u"/\\");
    return slash == std::u16string_view::npos ? Name : Name.substr(slash + 1);
}

// The sprite members a folder named Name most likely meant: those
// ClosestMembers finds, or failing them those whose last part is nearest
// to the folder's, a third of its letters off at most.
std::vector<int32_t> ClosestSprites(const TAsDat& Dat, const std::vector<TSpriteFolder>& Folders, std::u16string_view Name)
{
    std::vector<int32_t> closest;
    for (const int32_t m : ClosestMembers(Dat, Name))
        if (MemberKind(Dat.NameView(m)) == TMemberKind::Sprite)
            closest.push_back(m);
    if (!closest.empty())
        return closest;
    const std::u16string last = FoldedAscii(LastPart(Name));
    size_t best = std::max<size_t>(1, last.size() / 3) + 1;
    for (const TSpriteFolder& folder : Folders) {
        const size_t distance = EditDistance<char16_t>(last, FoldedAscii(LastPart(Dat.NameView(folder.Index))));
        if (distance < best) {
            best = distance;
            closest.clear();
        }
        if (distance == best && closest.size() < ClosestMembersShown)
            closest.push_back(folder.Index);
    }
    return closest;
}

// The members' names as a message lists them: "a", "a" or "b", "a", "b" or "c".
std::string Listed(const TAsDat& Dat, const std::vector<int32_t>& Members, bool All)
{
    std::string listed = NameInMessage(Dat.NameView(Members.front()));
    for (size_t k = 1; k + 1 < Members.size(); ++k)
        listed = TrFormat("{}, {}", listed, NameInMessage(Dat.NameView(Members[k])));
    if (Members.size() > 1)
        listed = All ? TrFormat("{} and {}", listed, NameInMessage(Dat.NameView(Members.back())))
                     : TrFormat("{} or {}", listed, NameInMessage(Dat.NameView(Members.back())));
    return listed;
}

std::string FolderInMessage(const fs::path& Relative)
{
    return NameInMessage(Relative.generic_u16string());
}

} // namespace

std::vector<std::string> StraySpriteFolders(const TAsDat& Dat, const std::vector<TSpriteFolder>& Folders, const fs::path& Root)
{
    std::set<fs::path> own, leading;
    for (const TSpriteFolder& folder : Folders) {
        if (folder.Relative.empty())
            continue;
        own.insert(folder.Relative);
        for (fs::path up = folder.Relative.parent_path(); !up.empty(); up = up.parent_path())
            leading.insert(up);
    }
    std::vector<std::string> lines;
    std::error_code error;
    // Links are not walked through (a loop cannot hold the walk), but a
    // link to a folder is a folder where it stands.
    fs::recursive_directory_iterator walk(Root, fs::directory_options::skip_permission_denied, error);
    for (const fs::recursive_directory_iterator end; !error && walk != end; walk.increment(error)) {
        std::error_code ignored;
        if (!walk->is_directory(ignored))
            continue;
        const fs::path relative = walk->path().lexically_relative(Root);
        if (leading.contains(relative))
            continue;
        if (own.contains(relative)) {
            walk.disable_recursion_pending();
            continue;
        }
        const bool sprite = MemberKind(walk->path().filename().u16string()) == TMemberKind::Sprite;
        if (!sprite && !fs::is_regular_file(walk->path() / SidecarFileName, ignored))
            continue; // a folder of the user's own: looked into, and otherwise left alone
        walk.disable_recursion_pending();
        std::string line = TrFormat("folder {} is no member's export folder: its edits would be lost", FolderInMessage(relative));
        if (const std::vector<int32_t> closest = ClosestSprites(Dat, Folders, relative.generic_u16string()); !closest.empty())
            line += "; " + TrFormat("did you mean {}?", Listed(Dat, closest, false));
        lines.push_back(std::move(line));
    }
    // Folders that are one folder on disk, in the order their first member
    // comes in the archive.
    std::map<std::pair<uint64_t, uint64_t>, std::vector<const TSpriteFolder*>> byIdentity;
    std::vector<std::pair<uint64_t, uint64_t>> order;
    for (const TSpriteFolder& folder : Folders) {
        std::error_code ignored;
        if (folder.Relative.empty() || !fs::is_directory(Root / folder.Relative, ignored))
            continue;
        if (const std::optional<os::FileIdentity> id = os::IdentityOf(Root / folder.Relative)) {
            auto& sharing = byIdentity[{id->Device, id->Inode}];
            if (sharing.size() == 1)
                order.emplace_back(id->Device, id->Inode);
            sharing.push_back(&folder);
        }
    }
    for (const auto& key : order) {
        std::vector<int32_t> members;
        for (const TSpriteFolder* folder : byIdentity[key])
            members.push_back(folder->Index);
        lines.push_back(TrFormat("folder {} is the export folder of {} at once: which member its edits are for is unknown",
                                 FolderInMessage(byIdentity[key].front()->Relative), Listed(Dat, members, true)));
    }
    return lines;
}

} // namespace kelvandor
