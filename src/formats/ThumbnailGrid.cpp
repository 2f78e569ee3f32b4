/*
 * Stateless arithmetic for a grid of equal cells: one function sizes a cell, the other turns a key
 * into a cell index. The current cell and the column count come in with every call.
 */
#include "ThumbnailGrid.h"

#include "formats/Thumbnail.h"

#include <algorithm>

namespace kelvandor {

TThumbnailCell ThumbnailCell(int32_t Side, int32_t LineHeight)
{
    Side = ClampedThumbnailSide(Side);
    TThumbnailCell cell;
    cell.Width = std::max(Side, ThumbnailMinPictureRoom) + 2 * ThumbnailPadding;
    cell.Height = ThumbnailPadding + Side + ThumbnailPadding / 2 + std::max(LineHeight, 0) + ThumbnailPadding;
    // Centres the picture in a cell widened for its name: a clamped side of 48 gives width 76 and
    // PictureX 14.
    cell.PictureX = (cell.Width - Side) / 2;
    return cell;
}

int32_t GridMove(TGridKey Key, int32_t Current, int32_t Count, int32_t Columns, int32_t PageRows)
{
    if (Count <= 0)
        return -1;
    if (Current < 0 || Current >= Count)
        return 0;
    // 64 bits keep the page product and the sums below from overflowing; at least one column keeps
    // the divisions valid.
    const int64_t from = Current, last = Count - 1, columns = std::max(Columns, 1);
    const int64_t page = int64_t{std::max(PageRows, 1)} * columns;
    int64_t to = from;
    switch (Key) {
    case TGridKey::Left:
        to = std::max<int64_t>(from - 1, 0);
        break;
    case TGridKey::Right:
        to = std::min(from + 1, last);
        break;
    case TGridKey::Up:
        to = from >= columns ? from - columns : from;
        break;
    case TGridKey::Down:
        if (from + columns <= last)
            to = from + columns;
        else if (from / columns < last / columns)
            to = last; // into the short last row, whose cells end left of this one
        break;
    case TGridKey::PageUp:
        to = from - page >= 0 ? from - page : from % columns;
        break;
    case TGridKey::PageDown:
        // With 10 cells in 4 columns, a long page from cell 3 aims at 8 + 3 = 11 and stops at 9.
        to = from + page <= last ? from + page : std::min(last / columns * columns + from % columns, last);
        break;
    case TGridKey::Home:
        to = 0;
        break;
    case TGridKey::End:
        to = last;
        break;
    }
    return static_cast<int32_t>(to);
}

} // namespace kelvandor
