#include "ComparisonJson.h"

#include "archive/Strings.h"

#include <nlohmann/json.hpp>

namespace kelvandor {

using Json = nlohmann::json;

namespace {

Json Side(int64_t Size, const std::string& Sha256)
{
    if (Size < 0)
        return nullptr;
    return {{"size", Size}, {"sha256", Sha256.empty() ? Json(nullptr) : Json(Sha256)}};
}

Json PortalJson(const TAsPortal& p)
{
    return Json::array({p.MapID, p.X, p.Y});
}

Json SpriteJson(const TSpriteDiff& Diff)
{
    Json definitions = Json::array();
    for (const TDefinitionDiff& d : Diff.Definitions) {
        Json def = {{"index", d.Index}, {"change", ChangeKey(d.Change)}};
        if (d.Change == TChange::Changed) {
            Json images = Json::array(), animations = Json::array();
            for (const TImageDiff& i : d.Images) {
                Json image = {{"index", i.Index}, {"change", ChangeKey(i.Change)}};
                if (i.Change == TChange::Changed) {
                    image["pixels"] = i.ChangedPixels ? Json(*i.ChangedPixels) : i.Pixels ? Json(nullptr) : Json(0);
                    image["rect"] = i.Rect ? Json::array({i.Rect->X, i.Rect->Y, i.Rect->Width, i.Rect->Height}) : Json(nullptr);
                    if (i.Bounds)
                        image["bounds"] = {{"old", i.OldBounds}, {"new", i.NewBounds}};
                }
                images.push_back(image);
            }
            for (const TAnimationDiff& a : d.Animations) {
                Json animation = {{"index", a.Index}, {"change", ChangeKey(a.Change)}};
                if (a.Change == TChange::Changed) {
                    Json what = Json::array();
                    for (const auto& [flag, key] : {std::pair{a.FramesAdded, "frames added"}, std::pair{a.FramesRemoved, "frames removed"},
                                                    std::pair{a.Times, "times"}, std::pair{a.Images, "images"}, std::pair{a.Fields, "fields"}})
                        if (flag)
                            what.push_back(key);
                    animation["frames"] = what;
                    animation["known"] = a.Known;
                }
                animations.push_back(animation);
            }
            def["images"] = images;
            def["animations"] = animations;
        }
        definitions.push_back(def);
    }
    Json palette = Json::array();
    for (const TPaletteEntryDiff& p : Diff.Palette)
        palette.push_back({{"index", p.Index}, {"old", p.Old}, {"new", p.New}});
    return {{"definitions", definitions}, {"palette", palette}, {"header", Diff.Header}};
}

} // namespace

const char* MemberKindKey(TMemberKind Kind)
{
    switch (Kind) {
    case TMemberKind::Sprite: return "sprite";
    case TMemberKind::PortalTable: return "portals";
    case TMemberKind::Other: break;
    }
    return "other";
}

std::string ComparisonJson(const TComparison& Comparison, bool Folders)
{
    Json members = Json::array();
    for (const TMemberDiff& m : Comparison.Members) {
        Json member = {{"change", ChangeKey(m.Change)}, {"name", ToUtf8(m.Name)}, {"kind", MemberKindKey(m.Kind)},
                       {"old", Side(m.OldSize, m.OldSha256)}, {"new", Side(m.NewSize, m.NewSha256)}};
        if (Folders)
            member["archive"] = m.Loose ? Json(nullptr) : Json(ToUtf8(m.Archive));
        if (m.Change == TChange::Moved)
            member["from"] = ToUtf8(m.From);
        if (m.Occurrence > 0)
            member["occurrence"] = m.Occurrence;
        if (!m.OldProblem.empty() || !m.NewProblem.empty())
            member["problems"] = {{"old", m.OldProblem.empty() ? Json(nullptr) : Json(m.OldProblem)},
                                  {"new", m.NewProblem.empty() ? Json(nullptr) : Json(m.NewProblem)}};
        if (m.Sprite)
            member["sprite"] = SpriteJson(*m.Sprite);
        if (m.Portals) {
            Json rows = Json::array();
            for (const TPortalRowDiff& r : *m.Portals)
                rows.push_back({{"row", r.Row},
                                {"change", ChangeKey(r.Change)},
                                {"old", r.Change == TChange::Added ? Json(nullptr) : PortalJson(r.Old)},
                                {"new", r.Change == TChange::Removed ? Json(nullptr) : PortalJson(r.New)},
                                {"fields", r.Fields}});
            member["portals"] = rows;
        }
        members.push_back(std::move(member));
    }
    const Json root = {{"format", ComparisonFormat},
                       {"version", ComparisonVersion},
                       {"summary",
                        {{"added", Comparison.Added},
                         {"removed", Comparison.Removed},
                         {"changed", Comparison.Changed},
                         {"moved", Comparison.Moved},
                         {"unchanged", Comparison.Unchanged}}},
                       {"members", members}};
    // A name that is no valid UTF-8 (it cannot be: names are decoded) would
    // still come out as replacement characters rather than stop the report.
    return root.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

} // namespace kelvandor
