#include "MemberSave.h"

#include "asdat.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

namespace kelvandor {

TMemberSavePlan PlanMemberSave(const TAsDat& Dat, std::span<const int32_t> Members)
{
    TMemberSavePlan plan;
    plan.Members.reserve(Members.size());
    for (const int32_t member : Members) {
        TMemberSave& save = plan.Members.emplace_back();
        save.Member = member;
        if (auto relative = MemberRelativePath(Dat.NameView(member), &save.Problem))
            save.Path = *std::move(relative);
        else
            ++plan.Refused;
    }
    // Paths come out in one form (no empty or "." steps), so the same path
    // is the same text. The views point into the plan, which no longer grows.
    std::unordered_set<std::string_view> taken;
    taken.reserve(plan.Members.size());
    for (TMemberSave& save : plan.Members)
        if (!save.Refused())
            save.Replaces = !taken.insert(save.Path.native()).second;
    return plan;
}

std::string SaveRefusedWarning(const TAsDat& Dat, const TMemberSavePlan& Plan, size_t End)
{
    std::vector<std::string> lines;
    size_t refused = 0;
    const size_t end = std::min(End, Plan.Members.size());
    for (size_t i = 0; i < end; ++i) {
        const TMemberSave& save = Plan.Members[i];
        if (save.Refused() && ++refused <= MaxNamesShown)
            lines.push_back(RefusedMemberText(save.Member, Dat.NameView(save.Member), save.Problem));
    }
    return refused > 0 ? NameListText(SaveRefusedHeading, lines, refused) : std::string();
}

} // namespace kelvandor
