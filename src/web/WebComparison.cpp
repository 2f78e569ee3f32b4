// The comparison's entry points for the page, through embind: the old
// version of the open archive, read beside it, compared with it by the
// core (TComparedList, as the desktop's viewer compares them), its rows as
// the list shows them, and a changed sprite's two versions side by side:
// the same choice on both sides (SameChoice), the animations in step
// (TAnimationsInStep) and the changed pixels (ChangedPixels). Nothing
// thrown by the core crosses into JavaScript: each call hands back
// { error: message } instead.

#include "AnswerOrError.h"
#include "WebArchive.h"
#include "WebPicture.h"

#include "archive/MemberList.h"
#include "archive/NameQuoting.h"
#include "formats/Animation.h"
#include "formats/ComparisonView.h"
#include "formats/Compose.h"
#include "formats/MemberKind.h"
#include "formats/Picture.h"
#include "formats/SpriteDiff.h"
#include "formats/asypf.h"

#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvandor::web {

namespace {

using emscripten::val;

// Shown rows [first, end) pairs, flat, clipped to the rows shown.
template <typename Visit>
void VisitShownRows(const TComparedList& list, const val& rowRanges, Visit&& visit)
{
    const std::vector<int32_t> ranges = emscripten::vecFromJSArray<int32_t>(rowRanges);
    for (size_t i = 0; i + 1 < ranges.size(); i += 2) {
        const int32_t end = std::min(ranges[i + 1], list.ShownCount());
        for (int32_t shown = std::max(ranges[i], 0); shown < end; ++shown)
            visit(list.RowAt(shown));
    }
}

} // namespace

// The old archive and the open one, compared. Both WebArchives outlive it:
// the worker drops the comparison before either.
class WebComparison {
public:
    // Compares Old with New, the list filtered as New's is: { shown, added,
    // removed, changed, moved, summary }, or { error }.
    val Run(const WebArchive& Old, const WebArchive& New)
    {
        return AnswerOrError([&] {
            FList = std::make_unique<TComparedList>(Old.Dat(), New.Dat());
            FList->SetFilter(New.List().Filter());
            const TComparison& comparison = FList->Comparison();
            val out = val::object();
            out.set("shown", FList->ShownCount());
            out.set("added", static_cast<double>(comparison.Added));
            out.set("removed", static_cast<double>(comparison.Removed));
            out.set("changed", static_cast<double>(comparison.Changed));
            out.set("moved", static_cast<double>(comparison.Moved));
            out.set("summary", ComparisonSummary(comparison));
            return out;
        });
    }

    [[nodiscard]] const TComparedList& List() const { return *FList; }

    // The filter, as WebArchive::SetFilter takes it; the count of rows shown.
    int32_t SetFilter(const val& units)
    {
        const std::vector<uint16_t> given = emscripten::vecFromJSArray<uint16_t>(units);
        FList->SetFilter(std::u16string(given.begin(), given.end()));
        return FList->ShownCount();
    }

    int32_t SetChangesOnly(bool on)
    {
        FList->SetChangesOnly(on);
        return FList->ShownCount();
    }

    // A click on a column's header, 変更 included: the next sort, as
    // { column, ascending }.
    val ClickHeader(int32_t column)
    {
        const TMemberList::TSort sort = FList->SortOrder().AfterClickOn(column);
        FList->Sort(sort.Column, sort.Ascending);
        val answer = val::object();
        answer.set("column", sort.Column);
        answer.set("ascending", sort.Ascending);
        return answer;
    }

    [[nodiscard]] int32_t ShownCount() const { return FList->ShownCount(); }

    // Shown rows first to first+count-1, one a line: the row, 1 when its
    // name decoded cleanly (0 when not), its change's key (ChangeKey), then
    // its member's line as `list` writes it, from the archive it lies in,
    // and the 変更 column's text; tab-separated.
    [[nodiscard]] std::string ShownRows(int32_t first, int32_t count) const
    {
        std::string out;
        if (first < 0 || count <= 0)
            return out;
        const int32_t end = first + std::min(count, FList->ShownCount() - first);
        for (int32_t shown = first; shown < end; ++shown) {
            const int32_t row = FList->RowAt(shown);
            const TComparedRow r = FList->Row(row);
            const TAsDat& dat = r.Removed() ? FList->Old() : FList->New();
            const int32_t member = r.Removed() ? r.OldIndex : r.NewIndex;
            AppendDecimal(static_cast<uint64_t>(row), out);
            out += dat.NameIsClean(member) ? "\t1\t" : "\t0\t";
            out += ChangeKey(r.Change);
            out += '\t';
            AppendMemberLine(dat, member, out);
            out.pop_back(); // its line break: the change's column follows
            out += '\t';
            out += FList->ChangeText(row);
            out += '\n';
        }
        return out;
    }

    [[nodiscard]] int32_t RowAt(int32_t shown) const { return FList->RowAt(shown); }
    [[nodiscard]] int32_t ShownPlaceOf(int32_t row) const { return FList->ShownPlaceOf(row); }

    // Where a row's member lies: { change, old, new } (member indexes, -1
    // on the side it is missing from), and sprites: true when the member is
    // a sprite that changed or went, whose versions show side by side.
    [[nodiscard]] val Where(int32_t row) const
    {
        val out = val::object();
        if (row < 0 || row >= FList->RowCount())
            return out;
        const TComparedRow r = FList->Row(row);
        out.set("change", std::string(ChangeKey(r.Change)));
        out.set("old", r.OldIndex);
        out.set("new", r.NewIndex);
        out.set("sprites", FList->OpeningOf(row) == TComparedList::TOpening::SideBySide);
        return out;
    }

    // The new archive's members of the shown rows in [first, end) pairs
    // (flat), in order, as an Int32Array: what a save of the selection
    // writes. A removed member is not in the archive open, and is left out.
    [[nodiscard]] val MembersOfRows(const val& rowRanges) const
    {
        std::vector<int32_t> members;
        VisitShownRows(*FList, rowRanges, [&](int32_t row) {
            const TComparedRow r = FList->Row(row);
            if (r.NewIndex >= 0)
                members.push_back(r.NewIndex);
        });
        return TypedArrayOf("Int32Array", members);
    }

    // The status line for the shown rows selected, [first, end) pairs, flat.
    [[nodiscard]] std::string Status(const val& rowRanges) const
    {
        std::vector<int32_t> rows;
        VisitShownRows(*FList, rowRanges, [&](int32_t row) { rows.push_back(row); });
        return FList->StatusText(FList->SizeOfRows(rows));
    }

private:
    std::unique_ptr<TComparedList> FList;
};

// A changed sprite's two versions, side by side. The lists show what
// either version has (ComparedDefinitionCount and its kin); each side shows
// the same choice as far as it holds it (SameChoice).
class WebSpritePair {
public:
    // Loads row's two versions (a side the member is missing from is an
    // empty sprite): { count, name }, or { error }.
    val Open(const WebComparison& comparison, int32_t row)
    {
        return AnswerOrError([&] {
            const TComparedList& list = comparison.List();
            const TComparedRow r = list.Row(row);
            auto load = [](const TAsDat& dat, int32_t member) {
                auto ypf = std::make_unique<TAsYpf>();
                if (member >= 0)
                    ypf->LoadFromDat(dat, member);
                return ypf;
            };
            std::unique_ptr<TAsYpf> old = load(list.Old(), r.OldIndex);
            std::unique_ptr<TAsYpf> now = load(list.New(), r.NewIndex);
            FOld = std::move(old);
            FNew = std::move(now);
            FInStep.reset();
            val out = val::object();
            out.set("count", ComparedDefinitionCount(*FOld, *FNew));
            out.set("name", QuotedName(list.NameOf(row)));
            return out;
        });
    }

    // Definition d's lists: { images, animations }.
    [[nodiscard]] val Definition(int32_t d) const
    {
        return AnswerOrError([&] {
            val out = val::object();
            out.set("images", ComparedImageCount(*FOld, *FNew, d));
            val numbers = val::array();
            for (const int32_t number : ComparedAnimations(*FOld, *FNew, d))
                numbers.call<void>("push", number);
            out.set("animations", numbers);
            return out;
        });
    }

    // Image i of definition d on both sides, each composed as the sprite
    // viewer composes it: { old, new, changed }, each side { width, height,
    // rgba, rgb565, damaged, image } (image -1 where that side lacks it:
    // the checkerboard alone); with marks, the changed pixels in their
    // colour over both pictures and changed their count, else -1.
    [[nodiscard]] val Compose(int32_t d, int32_t i, int32_t width, int32_t height, int32_t baseX, int32_t baseY,
                              bool marks) const
    {
        return AnswerOrError([&] {
            const TSpriteChoice choice{d, i, -1};
            const TShownImages images{SameChoice(*FOld, choice).ImageDef, SameChoice(*FNew, choice).ImageDef};
            return Pictures(d, images, width, height, {baseX, baseY}, marks);
        });
    }

    // Animation `number` of definition d on both sides, in step from time
    // 0: { length, loops } (ms).
    val Animate(int32_t d, int32_t number)
    {
        return AnswerOrError([&] {
            const TSpriteChoice choice{d, -1, number};
            FDefinition = d;
            FInStep = std::make_unique<TAnimationsInStep>(AnimationOf(*FOld, choice), AnimationOf(*FNew, choice));
            val out = val::object();
            out.set("length", static_cast<double>(FInStep->Length()));
            out.set("loops", FInStep->Loops());
            return out;
        });
    }

    // The frames both sides show at time (ms) of the animation chosen last,
    // composed: Compose's answer, with { frames: { old, new }, stays, next }
    // (the frame numbers, -1 for none; how long until either changes, 0
    // when they stand still from then on; the moment after). null before
    // Animate.
    [[nodiscard]] val Frame(double time, int32_t width, int32_t height, int32_t baseX, int32_t baseY, bool marks) const
    {
        return AnswerOrError([&] {
            if (!FInStep)
                return val::null();
            const auto at = static_cast<uint64_t>(std::max(time, 0.0));
            const TAnimationsInStep::TFrames frames = FInStep->At(at);
            val out = Pictures(FDefinition, FInStep->ImagesAt(at), width, height, {baseX, baseY}, marks);
            val shown = val::object();
            shown.set("old", frames.Old);
            shown.set("new", frames.New);
            out.set("frames", shown);
            out.set("stays", static_cast<double>(FInStep->StaysFor(at)));
            out.set("next", static_cast<double>(FInStep->Stepped(at, 1)));
            return out;
        });
    }

    // The moment steps moments from the one time lies in, round the loop.
    [[nodiscard]] double Stepped(double time, int32_t steps) const
    {
        return FInStep ? static_cast<double>(FInStep->Stepped(static_cast<uint64_t>(std::max(time, 0.0)), steps)) : 0;
    }

    // The status line of the two versions: viewerLine (the sprite viewer's
    // statusText), frames ({ old, new }, or null when no animation plays),
    // changed (the count of changed pixels marked, or null when they are
    // not marked).
    [[nodiscard]] static std::string StatusText(const std::string& viewerLine, const val& frames, const val& changed)
    {
        std::optional<TAnimationsInStep::TFrames> shown;
        if (!frames.isNull() && !frames.isUndefined())
            shown = TAnimationsInStep::TFrames{frames["old"].as<int32_t>(), frames["new"].as<int32_t>()};
        std::optional<int64_t> count;
        if (!changed.isNull() && !changed.isUndefined())
            count = static_cast<int64_t>(changed.as<double>());
        return ComparedSpriteStatusText(viewerLine, shown, count);
    }

private:
    static const TAsYpfAnimationDef* AnimationOf(const TAsYpf& ypf, const TSpriteChoice& choice)
    {
        const TSpriteChoice same = SameChoice(ypf, choice);
        return same.Animation < 0 ? nullptr : FindAnimation(ypf.GetDefinition(same.Definition), same.Animation);
    }

    // Both sides composed, and with marks the pixels that differ between
    // the two images shown.
    [[nodiscard]] val Pictures(int32_t d, TShownImages images, int32_t width, int32_t height, TBasePoint base,
                               bool marks) const
    {
        std::optional<TChangedPixels> changed;
        if (marks && (images.Old >= 0 || images.New >= 0))
            changed = ChangedPixels(*FOld, images.Old, *FNew, images.New, d);
        val out = val::object();
        out.set("old", Picture(*FOld, d, images.Old, width, height, base, changed));
        out.set("new", Picture(*FNew, d, images.New, width, height, base, changed));
        out.set("changed", changed ? static_cast<double>(changed->Count) : -1.0);
        return out;
    }

    static val Picture(const TAsYpf& ypf, int32_t d, int32_t image, int32_t width, int32_t height, TBasePoint base,
                       const std::optional<TChangedPixels>& changed)
    {
        const bool drawn = image >= 0;
        const Rgb565Bitmap surface = [&] {
            if (drawn)
                return ComposePicture(ypf, width, height, base, d, image);
            Rgb565Bitmap empty(width, height);
            DrawCheckerboard(empty);
            return empty;
        }();
        TRgbaPicture picture = SurfacePicture(surface);
        if (changed)
            MarkChanged(picture, base, *changed);
        val out = ComposedPicture(surface, picture, drawn && ypf.ImageDataOutsideBlock(d, image));
        out.set("image", image);
        return out;
    }

    // The changed pixels in the mark's colour, where they fall on the picture.
    static void MarkChanged(TRgbaPicture& picture, TBasePoint base, const TChangedPixels& changed)
    {
        const uint8_t mark[4] = {static_cast<uint8_t>(ChangedPixelColour >> 16), static_cast<uint8_t>(ChangedPixelColour >> 8),
                                 static_cast<uint8_t>(ChangedPixelColour), 255};
        for (int32_t y = 0; y < changed.Height; ++y) {
            const int64_t py = int64_t{base.Y} + changed.Top + y;
            if (py < 0 || py >= picture.Height)
                continue;
            for (int32_t x = 0; x < changed.Width; ++x) {
                const int64_t px = int64_t{base.X} + changed.Left + x;
                if (px < 0 || px >= picture.Width || changed.Mask[static_cast<size_t>(y) * changed.Width + x] == 0)
                    continue;
                std::copy(mark, mark + 4, picture.Pixels.begin() + (py * picture.Width + px) * 4);
            }
        }
    }

    // Both versions; an empty sprite on the side the member is missing from.
    std::unique_ptr<TAsYpf> FOld = std::make_unique<TAsYpf>(), FNew = std::make_unique<TAsYpf>();
    int32_t FDefinition = -1;
    std::unique_ptr<TAnimationsInStep> FInStep;
};

EMSCRIPTEN_BINDINGS(kelvandor_comparison)
{
    emscripten::class_<WebComparison>("Comparison")
        .constructor<>()
        .function("run", &WebComparison::Run)
        .function("setFilter", &WebComparison::SetFilter)
        .function("setChangesOnly", &WebComparison::SetChangesOnly)
        .function("clickHeader", &WebComparison::ClickHeader)
        .function("shownCount", &WebComparison::ShownCount)
        .function("shownRows", &WebComparison::ShownRows)
        .function("rowAt", &WebComparison::RowAt)
        .function("shownPlaceOf", &WebComparison::ShownPlaceOf)
        .function("where", &WebComparison::Where)
        .function("membersOfRows", &WebComparison::MembersOfRows)
        .function("status", &WebComparison::Status);
    emscripten::class_<WebSpritePair>("SpritePair")
        .constructor<>()
        .function("open", &WebSpritePair::Open)
        .function("definition", &WebSpritePair::Definition)
        .function("compose", &WebSpritePair::Compose)
        .function("animate", &WebSpritePair::Animate)
        .function("frame", &WebSpritePair::Frame)
        .function("stepped", &WebSpritePair::Stepped)
        .class_function("statusText", &WebSpritePair::StatusText);
}

} // namespace kelvandor::web
