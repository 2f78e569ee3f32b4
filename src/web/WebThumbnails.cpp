// The grid of thumbnails' entry points for the page, through embind: the
// cells of shown rows with their kinds and the pictures drawn so far, the
// next picture the page's view wants drawn, the tips, the cell's size and
// where a key moves the focus. The drawing, the store that keeps what was
// drawn and drops work for cells scrolled away, and every rule of a cell
// are the core's, as on the desktop; the worker draws for a few
// milliseconds a call, so a scroll's new cells are asked for between two
// calls.

#include "WebArchive.h"

#include "archive/NameQuoting.h"
#include "formats/Picture.h"
#include "formats/Thumbnail.h"
#include "formats/ThumbnailGrid.h"
#include "formats/ThumbnailStore.h"

#include <emscripten/bind.h>
#include <emscripten/emscripten.h>
#include <emscripten/val.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace kelvandor::web {

namespace {

using emscripten::val;

const char* KindName(TThumbnailKind kind)
{
    switch (kind) {
    case TThumbnailKind::Picture:
        return "picture";
    case TThumbnailKind::NoPicture:
        return "noPicture";
    case TThumbnailKind::Broken:
        return "broken";
    case TThumbnailKind::PortalTable:
        return "portals";
    case TThumbnailKind::Other:
        break;
    }
    return "other";
}

} // namespace

class WebThumbnails {
public:
    // Another archive, or other names, or another side: nothing drawn is
    // kept.
    void Reset(int32_t side)
    {
        FSide = ClampedThumbnailSide(side);
        FStore.Clear();
    }
    [[nodiscard]] int32_t Side() const { return FSide; }

    // The cells of the shown rows asked for (an array of rows): { row,
    // member, kind, ... } each, a sprite's picture when it has been drawn
    // ("pending" until then). The sprites of rows wantFirst to wantEnd-1
    // (those on screen) and then aheadFirst to aheadEnd-1 (those the scroll
    // comes to next) are what the next calls draw; work for others is
    // dropped.
    val Cells(const WebArchive& archive, const val& rows, int32_t wantFirst, int32_t wantEnd, int32_t aheadFirst,
              int32_t aheadEnd)
    {
        std::vector<int32_t> wanted;
        const auto want = [&](int32_t first, int32_t end) {
            for (int32_t row = std::max(first, 0); row < std::min(end, archive.ShownCount()); ++row) {
                const int32_t member = archive.MemberAt(row);
                if (member >= 0 && ThumbnailKindOf(archive.Dat().NameView(member)) == TThumbnailKind::Picture)
                    wanted.push_back(member);
            }
        };
        want(wantFirst, wantEnd);
        want(aheadFirst, aheadEnd);
        FStore.Want(wanted);

        val cells = val::array();
        for (const int32_t row : emscripten::vecFromJSArray<int32_t>(rows)) {
            const int32_t member = archive.MemberAt(row);
            if (member >= 0 && member < archive.Count())
                cells.call<void>("push", Cell(archive, row, member, FStore.Find(member).get()));
        }
        return cells;
    }

    // What the next call of Next reads of the members it draws (at most
    // count of them): the first piece of each, where a sprite's records
    // and the image it is shown by mostly lie, as [offset, size] pairs,
    // flat, so the worker can read them ahead in one go.
    val Upcoming(const WebArchive& archive, int32_t count) const
    {
        val ranges = val::array();
        for (const int32_t member : FStore.Upcoming(static_cast<size_t>(std::max(count, 0)))) {
            if (member >= archive.Count())
                continue;
            ranges.call<void>("push", static_cast<double>(archive.Dat().OffsetOf(member)));
            ranges.call<void>("push", static_cast<double>(std::min<int64_t>(archive.Dat().SizeOf(member), ThumbnailPieceBytes)));
        }
        return ranges;
    }

    // Draws the most wanted sprites not drawn yet, at most count of them,
    // one after another until budget milliseconds have passed (at least
    // one): their cells, none when nothing is left to draw. A call stays
    // short, so the page's next wishes (a scroll's new cells) come soon.
    val Next(const WebArchive& archive, double budget, int32_t count)
    {
        val cells = val::array();
        const double start = emscripten_get_now();
        for (int32_t drawn = 0; drawn < count && (drawn == 0 || emscripten_get_now() - start < budget); ++drawn) {
            const TThumbnailJob job = FStore.Take();
            if (job.Member < 0 || job.Member >= archive.Count())
                break;
            std::shared_ptr<const TThumbnail> thumbnail;
            try {
                thumbnail = std::make_shared<const TThumbnail>(
                    MemberThumbnail(ThumbnailMemberOf(archive.Dat(), job.Member), FSide));
            } catch (const std::exception&) {
                // Out of memory: the cell keeps its placeholder.
            }
            FStore.Put(job, thumbnail);
            cells.call<void>("push", Cell(archive, archive.RowOf(job.Member), job.Member, thumbnail.get()));
        }
        return cells;
    }

    // The tip of a member's cell: the name as the list shows it, its size,
    // and what its thumbnail tells.
    std::string Tip(const WebArchive& archive, int32_t member) const
    {
        if (member < 0 || member >= archive.Count())
            return {};
        const std::shared_ptr<const TThumbnail> drawn = FStore.Peek(member);
        return ThumbnailTip(QuotedName(archive.Dat().NameView(member)), archive.Dat().SizeOf(member), drawn.get());
    }

    // What the store holds, for the page's tests: { kept, bytes, budget }.
    val Held() const
    {
        val out = val::object();
        out.set("kept", static_cast<double>(FStore.Kept()));
        out.set("bytes", static_cast<double>(FStore.Bytes()));
        out.set("budget", static_cast<double>(FStore.Budget()));
        return out;
    }

    // A cell's size at side with a line of text lineHeight high:
    // { width, height, pictureX, padding }.
    static val CellSize(int32_t side, int32_t lineHeight)
    {
        const TThumbnailCell cell = ThumbnailCell(side, lineHeight);
        val out = val::object();
        out.set("width", cell.Width);
        out.set("height", cell.Height);
        out.set("pictureX", cell.PictureX);
        out.set("padding", ThumbnailPadding);
        return out;
    }

    // The cell a key moves the focus to (see GridMove): key is 0 to 7 for
    // left, right, up, down, page up, page down, home and end.
    static int32_t Move(int32_t key, int32_t current, int32_t count, int32_t columns, int32_t pageRows)
    {
        if (key < 0 || key > static_cast<int32_t>(TGridKey::End))
            return current;
        return GridMove(static_cast<TGridKey>(key), current, count, columns, pageRows);
    }

    static val Sides()
    {
        val out = val::object();
        out.set("min", ThumbnailMinSide);
        out.set("max", ThumbnailMaxSide);
        out.set("initial", ThumbnailDefaultSide);
        return out;
    }

private:
    val Cell(const WebArchive& archive, int32_t row, int32_t member, const TThumbnail* drawn) const
    {
        val cell = val::object();
        cell.set("row", row);
        cell.set("member", member);
        const TThumbnailKind kind = drawn != nullptr ? drawn->Kind : ThumbnailKindOf(archive.Dat().NameView(member));
        cell.set("kind", drawn == nullptr && kind == TThumbnailKind::Picture ? "pending" : KindName(kind));
        if (drawn != nullptr && kind == TThumbnailKind::Picture) {
            const TSpritePicture& p = drawn->Sprite;
            const std::vector<uint8_t> rgba = SurfacePicture(p.Picture).Pixels;
            cell.set("width", p.Picture.Width());
            cell.set("height", p.Picture.Height());
            cell.set("x", p.X);
            cell.set("y", p.Y);
            cell.set("rgba", val::global("Uint8ClampedArray").new_(emscripten::typed_memory_view(rgba.size(), rgba.data())));
        }
        return cell;
    }

    TThumbnailStore FStore;
    int32_t FSide = ThumbnailDefaultSide;
};

EMSCRIPTEN_BINDINGS(kelvandor_thumbnails)
{
    emscripten::class_<WebThumbnails>("Thumbnails")
        .constructor<>()
        .function("reset", &WebThumbnails::Reset)
        .function("side", &WebThumbnails::Side)
        .function("cells", &WebThumbnails::Cells)
        .function("upcoming", &WebThumbnails::Upcoming)
        .function("next", &WebThumbnails::Next)
        .function("tip", &WebThumbnails::Tip)
        .function("held", &WebThumbnails::Held)
        .class_function("cellSize", &WebThumbnails::CellSize)
        .class_function("move", &WebThumbnails::Move)
        .class_function("sides", &WebThumbnails::Sides);
}

} // namespace kelvandor::web
