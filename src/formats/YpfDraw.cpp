// Drawing a loaded sprite's images (TAsYpf::Draw) and visiting the pixels
// a drawing would change (TAsYpf::VisitPixels): one walk over the raw and
// the run-length layouts serves both, clamped to the image block.
#include "asypf.h"

#include "archive/Errors.h"
#include "archive/StrmHelper.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace kelvandor {

namespace {

// Where an image's colour values lie in the image block. Value n starts at
// byte Base + n x (1 with a palette, 2 without); only values First to
// Limit - 1 lie wholly inside the block, and no other is ever read.
struct TColours {
    const uint8_t* Block = nullptr;
    int64_t Base = 0;
    int64_t First = 0;
    int64_t Limit = 0;
    const uint16_t* Palette = nullptr; // null: values are RGB565 words
    bool Present = false;              // false: every source colour is 0

    [[nodiscard]] uint16_t Value(int64_t n) const
    {
        return Palette ? Palette[Block[Base + n]] : LoadLE16(Block + Base + 2 * n);
    }
};

TColours ColoursOf(const TAsYpfImageDef& D, const std::vector<uint8_t>& Block, const TAsYpfHeader& Header)
{
    TColours c;
    c.Present = D.HasPixelData();
    if (!c.Present)
        return c;
    c.Block = Block.data();
    c.Base = D.OffsetToImageData;
    c.Palette = Header.HasPalette ? Header.Palette.data() : nullptr;
    const int64_t k = c.Palette ? 1 : 2;
    const int64_t size = static_cast<int64_t>(Block.size());
    c.First = c.Base >= 0 ? 0 : (-c.Base + k - 1) / k;
    c.Limit = size > c.Base ? (size - c.Base) / k : 0;
    return c;
}

// Writes Count colour values from value n on, unblended; all lie inside.
void Put(uint16_t* Dest, const TColours& Colours, int64_t n, int64_t Count)
{
    if (Colours.Palette) {
        const uint8_t* at = Colours.Block + Colours.Base + n;
        for (int64_t i = 0; i < Count; ++i)
            Dest[i] = Colours.Palette[at[i]];
    } else if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(Dest, Colours.Block + Colours.Base + 2 * n, static_cast<size_t>(Count) * 2);
    } else {
        const uint8_t* at = Colours.Block + Colours.Base + 2 * n;
        for (int64_t i = 0; i < Count; ++i)
            Dest[i] = LoadLE16(at + 2 * i);
    }
}

constexpr int64_t Lanes = 8;

// Eight pixels at once; the two arrays never overlap, so this runs on
// vector lanes.
inline void Blend8(uint16_t* __restrict Dest, const uint16_t* __restrict Source, uint16_t a)
{
    for (int64_t i = 0; i < Lanes; ++i)
        Dest[i] = BlendRgb565Alpha(Source[i], Dest[i], a);
}

// Count pixels of one run with header byte H, colour values from n on.
// Below alpha 31 the sources are gathered into a local buffer and blended
// eight at a time; a last group of fewer than eight goes through a padded
// copy of its pixels.
void Paint(uint16_t* Dest, const TColours& Colours, int64_t n, int64_t Count, uint8_t H)
{
    if (Colours.Present && H >= 0xF8) {
        // At alpha 31 the blend returns the source exactly.
        Put(Dest, Colours, n, Count);
        return;
    }
    constexpr int64_t Chunk = 64;
    const auto a = static_cast<uint16_t>(H >> 3);
    uint16_t source[Chunk] = {}; // stays 0 without pixel data: the run darkens
    for (int64_t done = 0; done < Count; done += Chunk) {
        const int64_t k = std::min(Chunk, Count - done);
        if (Colours.Present)
            Put(source, Colours, n + done, k);
        uint16_t* d = Dest + done;
        const int64_t whole = k - k % Lanes;
        for (int64_t g = 0; g < whole; g += Lanes)
            Blend8(d + g, source + g, a);
        if (whole < k) {
            uint16_t tail[Lanes] = {};
            std::memcpy(tail, d + whole, static_cast<size_t>(k - whole) * 2);
            Blend8(tail, source + whole, a);
            std::memcpy(d + whole, tail, static_cast<size_t>(k - whole) * 2);
        }
    }
}

// A raw image takes its colours by position, so only the rows and columns
// that meet a W x H window are visited: Visit(y, x, n, count) for each
// row's stretch, in window coordinates, colour values n on.
template <class Visit>
void WalkRaw(const TAsYpfImageDef& D, int64_t X0, int64_t Y0, int64_t W, int64_t H, const TColours& Colours, Visit&& visit)
{
    const int64_t width = int64_t{D.EndX} - D.StartX;
    const int64_t rows = int64_t{D.EndY} - D.StartY;
    if (width <= 0 || rows <= 0)
        return;
    const int64_t cBegin = std::max<int64_t>(0, -X0);
    const int64_t cEnd = std::min<int64_t>(width, W - X0);
    const int64_t rBegin = std::max<int64_t>(0, -Y0);
    const int64_t rEnd = std::min<int64_t>(rows, H - Y0);
    if (cBegin >= cEnd)
        return;
    for (int64_t r = rBegin; r < rEnd; ++r) {
        const int64_t n0 = r * width;
        if (n0 + cBegin >= Colours.Limit)
            return; // this row and all below lie past the end of the block
        const int64_t a = std::max(cBegin, Colours.First - n0);
        const int64_t b = std::min(cEnd, Colours.Limit - n0);
        if (a < b)
            visit(Y0 + r, X0 + a, n0 + a, b - a);
    }
}

// Rows above a W x H window and runs beside it only move the
// colour position on; rows below it end the image. Row(y) is asked once
// for each row that meets the window and gives the function that takes,
// as (x, n, count, H), each stretch of a run with header byte H that meets
// the window and has its colour values in the block, in window coordinates.
template <class Row>
void WalkRunLength(const TAsYpfImageDef& D, int64_t X0, int64_t Y0, int64_t W, int64_t H, const TColours& Colours,
                   const std::vector<uint8_t>& Block, Row&& row)
{
    const int64_t rows = int64_t{D.EndY} - D.StartY;
    if (rows < 0)
        throw ERangeError(); // the table of row lengths cannot take a negative size
    const int64_t width = int64_t{D.EndX} - D.StartX;
    if (rows == 0 || width <= 0)
        return;
    const int64_t size = static_cast<int64_t>(Block.size());
    const int64_t table = D.OffsetToOffsetsPart;
    const int64_t readable = table < 0 || table > size ? 0 : std::min(rows, (size - table) / 4);
    // A row's length needs the next row's entry, so a cut table ends the
    // image one row before its last readable entry.
    const int64_t drawn = readable == rows ? rows : std::max<int64_t>(0, readable - 1);
    const auto entry = [&](int64_t r) { return int64_t{static_cast<int32_t>(LoadLE32(Block.data() + table + 4 * r))}; };

    int64_t n = 0; // colour position, carried from row to row
    for (int64_t r = 0; r < drawn; ++r) {
        const int64_t y = Y0 + r;
        if (y >= H)
            return;
        if (Colours.Present && n >= Colours.Limit)
            return; // no colour value is left in the block
        const int64_t e = entry(r);
        const int64_t length = (r + 1 < rows ? entry(r + 1) : int64_t{D.SizeOfRLEPart}) - e;
        const int64_t start = int64_t{D.OffsetToRLEPart} + e;
        if (length <= 0 || start < 0 || start >= size)
            continue;
        // A row of odd length still reads its last header whole; a row
        // that runs past the block ends with the block's last whole header.
        const int64_t headers = std::min((length + 1) / 2, (size - start) / 2);
        const uint8_t* h = Block.data() + start;
        const uint8_t* const end = h + 2 * headers;
        int64_t c = 0;
        const auto run = [](const uint8_t* at) { return (int64_t{at[0] & 7} << 8) | at[1]; };
        if (y >= 0) {
            // Runs wholly left of the surface only move the colour position on.
            for (; h < end && c < width && X0 + c + run(h) <= 0; h += 2) {
                n += h[0] >= 8 ? run(h) : 0;
                c += run(h);
            }
            auto visit = row(y);
            for (; h < end && c < width && X0 + c < W; h += 2) {
                const uint8_t head = h[0];
                const int64_t count = run(h);
                if (head >= 8) { // alpha 0 is transparent and owns no colour values
                    const int64_t xs = X0 + c;
                    int64_t a = std::max<int64_t>(0, -xs);
                    int64_t b = std::min<int64_t>(count, W - xs);
                    if (Colours.Present) {
                        a = std::max(a, Colours.First - n);
                        b = std::min(b, Colours.Limit - n);
                    }
                    if (a < b)
                        visit(xs + a, n + a, b - a, head);
                    n += count;
                }
                c += count;
            }
        }
        // The rest lies right of the surface, or the whole row above it.
        for (; h < end && c < width; h += 2) {
            n += h[0] >= 8 ? run(h) : 0;
            c += run(h);
        }
    }
}

// The colour values one run-length row lays down: its headers, Bytes of
// them from H, walked as the drawing walks them, up to Width pixels.
int64_t RowValues(const uint8_t* H, int64_t Bytes, int64_t Width)
{
    int64_t values = 0;
    for (int64_t c = 0, k = 0; k < Bytes && c < Width; k += 2) {
        const int64_t count = (int64_t{H[k] & 7} << 8) | H[k + 1];
        if (H[k] >= 8)
            values += count;
        c += count;
    }
    return values;
}

} // namespace

const TAsYpfImageDef* TAsYpf::FindImageDef(int32_t AIndex, int32_t AImageDefIndex) const
{
    // Indices can come from file data (an animation frame's ImageDefIndex).
    if (AIndex < 0 || AIndex >= Count())
        return nullptr;
    const std::vector<TAsYpfImageDef>& defs = FDefinitions[static_cast<size_t>(AIndex)].ImageDefs;
    if (AImageDefIndex < 0 || static_cast<size_t>(AImageDefIndex) >= defs.size())
        return nullptr;
    const TAsYpfImageDef& D = defs[static_cast<size_t>(AImageDefIndex)];
    // A raw image without pixel data has nothing to draw.
    if (D.IsRaw() && !D.HasPixelData())
        return nullptr;
    return &D;
}

bool TAsYpf::ImageDataOutsideBlock(int32_t AIndex, int32_t AImageDefIndex) const
{
    const TAsYpfImageDef* found = FindImageDef(AIndex, AImageDefIndex);
    if (found == nullptr)
        return false;
    const TAsYpfImageDef& D = *found;
    const int64_t rows = int64_t{D.EndY} - D.StartY;
    const int64_t width = int64_t{D.EndX} - D.StartX;
    if (rows <= 0 || width <= 0)
        return false;
    const int64_t size = ImageBlockSize();
    const auto outside = [size](int64_t at, int64_t bytes) { return bytes > 0 && (at < 0 || at > size - bytes); };
    // The colour values the drawing takes: one a pixel for a raw image; for
    // a run-length one, one a pixel of every run it lays down, row by row as
    // the drawing walks them.
    int64_t values = rows * width;
    if (!D.IsRaw()) {
        const int64_t table = D.OffsetToOffsetsPart;
        if (outside(table, 4 * rows))
            return true;
        const auto entry = [&](int64_t r) { return int64_t{static_cast<int32_t>(LoadLE32(FImageBlock.data() + table + 4 * r))}; };
        values = 0;
        for (int64_t r = 0; r < rows; ++r) {
            const int64_t e = entry(r);
            const int64_t length = (r + 1 < rows ? entry(r + 1) : int64_t{D.SizeOfRLEPart}) - e;
            if (length <= 0)
                continue;
            const int64_t start = int64_t{D.OffsetToRLEPart} + e;
            // A row of odd length reads its last header whole.
            const int64_t bytes = 2 * ((length + 1) / 2);
            if (outside(start, bytes))
                return true;
            values += RowValues(FImageBlock.data() + start, bytes, width);
        }
    }
    return D.HasPixelData() && outside(D.OffsetToImageData, values * (FHeader.HasPalette ? 1 : 2));
}

void TAsYpf::ReadImageBytes(TStream& Stream, int32_t AIndex, int32_t AImageDefIndex)
{
    const TAsYpfImageDef* found = FindImageDef(AIndex, AImageDefIndex);
    if (found == nullptr)
        return;
    const TAsYpfImageDef& D = *found;
    const int64_t rows = int64_t{D.EndY} - D.StartY;
    const int64_t width = int64_t{D.EndX} - D.StartX;
    if (rows <= 0 || width <= 0)
        return;
    const int64_t size = ImageBlockSize();
    const int64_t valueBytes = FHeader.HasPalette ? 1 : 2;
    // What the drawing reads, or more: never less. A raw image takes one
    // colour value a pixel.
    int64_t values = rows * width;
    if (!D.IsRaw()) {
        // The row table as far as the drawing reads it, then the runs of
        // every row it walks, from the first row's to the last's (one read,
        // as they mostly lie together), then as many colour values as those
        // runs lay down.
        const int64_t table = D.OffsetToOffsetsPart;
        const int64_t readable = table < 0 || table > size ? 0 : std::min(rows, (size - table) / 4);
        const int64_t drawn = readable == rows ? rows : std::max<int64_t>(0, readable - 1);
        ReadBlockBytes(Stream, table, 4 * readable);
        const auto entry = [&](int64_t r) { return int64_t{static_cast<int32_t>(LoadLE32(FImageBlock.data() + table + 4 * r))}; };
        const auto rowBytes = [&](int64_t r, int64_t& start, int64_t& bytes) {
            const int64_t e = entry(r);
            const int64_t length = (r + 1 < rows ? entry(r + 1) : int64_t{D.SizeOfRLEPart}) - e;
            start = int64_t{D.OffsetToRLEPart} + e;
            if (length <= 0 || start < 0 || start >= size)
                return false;
            bytes = 2 * std::min((length + 1) / 2, (size - start) / 2);
            return bytes > 0;
        };
        int64_t first = size;
        int64_t last = 0;
        for (int64_t r = 0, start = 0, bytes = 0; r < drawn; ++r)
            if (rowBytes(r, start, bytes)) {
                first = std::min(first, start);
                last = std::max(last, start + bytes);
            }
        if (first < last)
            ReadBlockBytes(Stream, first, last - first);
        values = 0;
        for (int64_t r = 0, start = 0, bytes = 0; r < drawn; ++r) {
            if (!rowBytes(r, start, bytes))
                continue;
            values += RowValues(FImageBlock.data() + start, bytes, width);
        }
    }
    if (D.HasPixelData())
        ReadBlockBytes(Stream, D.OffsetToImageData, std::min(values, size) * valueBytes);
}

void TAsYpf::Draw(Rgb565Bitmap& ABitmap, int32_t AX, int32_t AY, int32_t AIndex, int32_t AImageDefIndex) const
{
    const TAsYpfImageDef* found = FindImageDef(AIndex, AImageDefIndex);
    if (found == nullptr)
        return;
    const TAsYpfImageDef& D = *found;
    const TColours colours = ColoursOf(D, FImageBlock, FHeader);
    // 64-bit, so no base point and offset can wrap around onto the surface.
    const int64_t x0 = int64_t{AX} + D.StartX;
    const int64_t y0 = int64_t{AY} + D.StartY;
    if (D.IsRaw())
        WalkRaw(D, x0, y0, ABitmap.Width(), ABitmap.Height(), colours, [&](int64_t y, int64_t x, int64_t n, int64_t count) {
            Put(ABitmap.ScanLine(static_cast<int32_t>(y)) + x, colours, n, count);
        });
    else
        WalkRunLength(D, x0, y0, ABitmap.Width(), ABitmap.Height(), colours, FImageBlock, [&](int64_t y) {
            return [&colours, line = ABitmap.ScanLine(static_cast<int32_t>(y))](int64_t x, int64_t n, int64_t count, uint8_t head) {
                Paint(line + x, colours, n, count, head);
            };
        });
}

void TAsYpf::VisitPixels(int32_t AIndex, int32_t AImageDefIndex, const std::function<void(const TAsYpfSpan&)>& Visit) const
{
    const TAsYpfImageDef* found = FindImageDef(AIndex, AImageDefIndex);
    if (found == nullptr)
        return;
    const TAsYpfImageDef& D = *found;
    const TColours colours = ColoursOf(D, FImageBlock, FHeader);
    // The window is the image itself, so every stretch Draw would reach on
    // a large enough surface is visited, in the image's own coordinates.
    const int64_t width = int64_t{D.EndX} - D.StartX;
    const int64_t rows = int64_t{D.EndY} - D.StartY;
    constexpr int64_t Chunk = 256;
    uint16_t source[Chunk] = {}; // stays 0 without pixel data
    const auto visit = [&](int64_t y, int64_t x, int64_t n, int64_t count, uint8_t alpha) {
        for (int64_t done = 0; done < count; done += Chunk) {
            const int64_t k = std::min(Chunk, count - done);
            if (colours.Present)
                Put(source, colours, n + done, k);
            const uint8_t* indices =
                colours.Present && colours.Palette ? colours.Block + colours.Base + n + done : nullptr;
            Visit({static_cast<int32_t>(x + done), static_cast<int32_t>(y), static_cast<int32_t>(k), alpha, source, n + done,
                   indices});
        }
    };
    if (D.IsRaw())
        WalkRaw(D, 0, 0, width, rows, colours,
                [&](int64_t y, int64_t x, int64_t n, int64_t count) { visit(y, x, n, count, 31); });
    else
        WalkRunLength(D, 0, 0, width, rows, colours, FImageBlock, [&](int64_t y) {
            return [&visit, y](int64_t x, int64_t n, int64_t count, uint8_t head) {
                visit(y, x, n, count, static_cast<uint8_t>(head >> 3));
            };
        });
}

} // namespace kelvandor
