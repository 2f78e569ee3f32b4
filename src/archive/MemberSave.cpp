#include "MemberSave.h"

#include "Strings.h"
#include "asdat.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_map>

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
    std::unordered_map<std::string_view, TMemberSave*> last;
    last.reserve(plan.Members.size());
    for (TMemberSave& save : plan.Members) {
        if (save.Refused())
            continue;
        auto [at, first] = last.try_emplace(save.Path.native(), &save);
        if (!first) {
            save.Replaces = true;
            at->second->Replaced = true;
            at->second = &save;
        }
    }
    return plan;
}

namespace {

// Heading and a line for each of the plan's first End members that Names
// (the first MaxNamesShown of them), and how many more there are; "" when
// it names none.
template <typename NameOf>
std::string WarningNaming(const TMemberSavePlan& Plan, size_t End, std::string_view Heading, NameOf Names)
{
    std::vector<std::string> lines;
    size_t named = 0;
    const size_t end = std::min(End, Plan.Members.size());
    for (size_t i = 0; i < end; ++i) {
        std::optional<std::string> line = Names(Plan.Members[i]);
        if (line && ++named <= MaxNamesShown)
            lines.push_back(*std::move(line));
    }
    return named > 0 ? NameListText(Heading, lines, named) : std::string();
}

} // namespace

std::string SaveRefusedWarning(const TAsDat& Dat, const TMemberSavePlan& Plan, size_t End)
{
    return WarningNaming(Plan, End, SaveRefusedHeading, [&](const TMemberSave& save) -> std::optional<std::string> {
        if (!save.Refused())
            return std::nullopt;
        return RefusedMemberText(save.Member, Dat.NameView(save.Member), save.Problem);
    });
}

std::string SaveReplacedWarning(const TAsDat& Dat, const TMemberSavePlan& Plan, size_t End)
{
    return WarningNaming(Plan, End, SaveReplacedHeading, [&](const TMemberSave& save) -> std::optional<std::string> {
        if (!save.Replaced)
            return std::nullopt;
        return ToUtf8(Dat.NameView(save.Member));
    });
}

} // namespace kelvandor
