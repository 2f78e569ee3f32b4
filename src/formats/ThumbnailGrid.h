#pragma once
// The grid of thumbnails as the viewer and the page lay it out: cells of
// one size, as many across as fit, holding the members in the order the
// list shows its rows; and the cell a key moves the focus to.

#include <cstdint>

namespace kelvandor {

// Room around a cell's picture, and between the picture and its name.
inline constexpr int32_t ThumbnailPadding = 6;
// A cell is never narrower than this picture, so short names show whole.
inline constexpr int32_t ThumbnailMinPictureRoom = 64;

// A cell: the picture's square (Side, at PictureX across and Padding down),
// then a line of text for the name (LineHeight: the front end's font).
struct TThumbnailCell {
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t PictureX = 0;
};
[[nodiscard]] TThumbnailCell ThumbnailCell(int32_t Side, int32_t LineHeight);

enum class TGridKey : int32_t { Left, Right, Up, Down, PageUp, PageDown, Home, End };

// The cell Key moves the focus to from cell Current of Count cells laid
// Columns across, PageRows rows of them in view: left and right by one
// cell, stopping at either end; up and down by a row, down from above the
// gap of a short last row to the last cell; a page up or down by PageRows
// rows, to the same column in the first or last row at the ends; Home and
// End to the first and last cell. Without a current cell (-1), the first.
// -1 when there are no cells.
[[nodiscard]] int32_t GridMove(TGridKey Key, int32_t Current, int32_t Count, int32_t Columns, int32_t PageRows);

} // namespace kelvandor
