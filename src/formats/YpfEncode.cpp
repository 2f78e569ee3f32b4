// The sprite writer: the encoders are the counterparts of the walks in
// YpfDraw.cpp, the patcher of the places the loader in asypf.cpp notes.
#include "YpfEncode.h"

#include "archive/Errors.h"
#include "archive/StrmHelper.h"

#include <climits>

namespace kelvandor {

namespace {

// Writes Value as the file stores it. With a palette just the low byte is kept, so an index must
// be below 256; without one the low byte goes first, so 0x1234 becomes 34 12.
void PutValue(std::vector<uint8_t>& Out, uint16_t Value, bool Palette)
{
    if (Palette) {
        Out.push_back(static_cast<uint8_t>(Value));
    } else {
        Out.push_back(static_cast<uint8_t>(Value));
        Out.push_back(static_cast<uint8_t>(Value >> 8));
    }
}

// The longest run a header's eleven bits can count.
constexpr size_t MaxRun = 2047;

} // namespace

YpfEncodedImage EncodeRaw(const YpfImagePixels& Pixels, bool Palette)
{
    YpfEncodedImage e;
    for (const uint16_t value : Pixels.Values)
        PutValue(e.Values, value, Palette);
    return e;
}

YpfEncodedImage EncodeRunLength(const YpfImagePixels& Pixels, bool Palette)
{
    YpfEncodedImage e;
    // A shadow has no Values at all. The flag keeps the inner loop from indexing the empty vector,
    // and the image then consists of table and runs alone.
    const bool colours = !Pixels.Values.empty();
    const auto width = static_cast<size_t>(Pixels.Width);
    for (size_t y = 0; y < static_cast<size_t>(Pixels.Height); ++y) {
        e.Table.resize(e.Table.size() + 4);
        StoreLE32(e.Table.data() + e.Table.size() - 4, static_cast<uint32_t>(e.Runs.size()));
        const uint8_t* alpha = Pixels.Alpha.data() + y * width;
        // Trims the transparent tail: alphas 0 0 31 31 0 give an end of 4. A wholly transparent
        // row ends at 0 and writes no runs, yet it still has its table entry, because the table
        // holds one for each row.
        size_t end = width;
        while (end > 0 && alpha[end - 1] == 0)
            --end;
        for (size_t x = 0; x < end;) {
            size_t run = 1;
            // Stopping at MaxRun splits a longer stretch: 5000 equal pixels become runs of 2047,
            // 2047 and 906.
            while (x + run < end && run < MaxRun && alpha[x + run] == alpha[x])
                ++run;
            // The header's first byte holds alpha in its upper five bits and the top three bits of
            // the run in the rest; the second byte holds the run's low eight. Alpha 31 over 300
            // pixels gives 249 and 44. An alpha above 31 would lose bits in the cast.
            e.Runs.push_back(static_cast<uint8_t>((alpha[x] << 3) | (run >> 8)));
            e.Runs.push_back(static_cast<uint8_t>(run & 0xFF));
            if (alpha[x] != 0 && colours)
                for (size_t k = 0; k < run; ++k)
                    PutValue(e.Values, Pixels.Values[y * width + x + k], Palette);
            x += run;
        }
    }
    return e;
}

void YpfPatcher::SetFrameImage(int32_t AIndex, size_t AAnimationIndex, size_t AFrameIndex, uint16_t ImageDefIndex)
{
    // The checked at() calls throw std::out_of_range for a bad index, and a negative AIndex fails
    // too, since the cast makes it huge. The new image index itself is stored without being
    // compared with the definition's images.
    const YpfFrameFieldPlaces& at = FYpf.Layout().FrameFields.at(static_cast<size_t>(AIndex)).at(AAnimationIndex).at(AFrameIndex);
    StoreLE16(FBytes.data() + at.ImageDefIndex, ImageDefIndex);
}

void YpfPatcher::SetFrameTime(int32_t AIndex, size_t AAnimationIndex, size_t AFrameIndex, uint32_t Time)
{
    const YpfFrameFieldPlaces& at = FYpf.Layout().FrameFields.at(static_cast<size_t>(AIndex)).at(AAnimationIndex).at(AFrameIndex);
    StoreLE32(FBytes.data() + at.Time, Time);
}

void YpfPatcher::SetPaletteEntry(size_t Index, uint16_t Colour)
{
    if (!FYpf.Header().HasPalette || Index >= FYpf.Header().Palette.size())
        throw EArgumentOutOfRange();
    // Entry 3 lands at byte 14 + 6 = 20. As with the other setters, FBytes alone changes; FYpf
    // keeps the old value until it is loaded again.
    StoreLE16(FBytes.data() + YpfPaletteOffset + 2 * Index, Colour);
}

// For a run-length image the loader derives the row table's length from EndY - StartY, so a change
// in the number of rows must go with an Append whose table has that many rows.
void YpfPatcher::SetBounds(int32_t AIndex, int32_t AImageDefIndex, int16_t StartX, int16_t StartY, int16_t EndX, int16_t EndY)
{
    const YpfImageFieldPlaces& at = FYpf.Layout().ImageFields.at(static_cast<size_t>(AIndex)).at(static_cast<size_t>(AImageDefIndex));
    // The record stores the corners row first.
    uint8_t* bounds = FBytes.data() + at.Bounds;
    StoreLE16(bounds + 0, static_cast<uint16_t>(StartY));
    StoreLE16(bounds + 2, static_cast<uint16_t>(StartX));
    StoreLE16(bounds + 4, static_cast<uint16_t>(EndY));
    StoreLE16(bounds + 6, static_cast<uint16_t>(EndX));
}

bool YpfPatcher::Append(int32_t AIndex, int32_t AImageDefIndex, const YpfEncodedImage& Encoded)
{
    const YpfImageFieldPlaces& at = FYpf.Layout().ImageFields.at(static_cast<size_t>(AIndex)).at(static_cast<size_t>(AImageDefIndex));
    // The image block runs to the end of the file, so its present length is the offset at which
    // new bytes land: 1000 bytes with the block at 600 give 400. Appending again works because the
    // length is taken afresh and the records in front never move.
    const int64_t block = static_cast<int64_t>(FBytes.size()) - FYpf.Header().OffsetToImageData;
    if (block + Encoded.Size() > INT32_MAX)
        return false;
    // The table must come directly before the runs, because the loader finds the runs by adding
    // the table's length to the table's offset.
    FBytes.insert(FBytes.end(), Encoded.Table.begin(), Encoded.Table.end());
    FBytes.insert(FBytes.end(), Encoded.Runs.begin(), Encoded.Runs.end());
    FBytes.insert(FBytes.end(), Encoded.Values.begin(), Encoded.Values.end());
    const auto runLength = static_cast<uint32_t>(Encoded.Table.size() + Encoded.Runs.size());
    // A place of -1 means the record has no such field, and writing there would hit a byte before
    // the buffer. RleTotal counts table and runs together, as the loader expects when it subtracts
    // the table.
    if (at.RleTotal >= 0) {
        StoreLE32(FBytes.data() + at.RleTotal, runLength);
        StoreLE32(FBytes.data() + at.OffsetToOffsetsPart, static_cast<uint32_t>(block));
    }
    if (at.OffsetToImageData >= 0) {
        StoreLE32(FBytes.data() + at.OffsetToImageData, static_cast<uint32_t>(block + runLength));
        StoreLE32(FBytes.data() + at.SizeOfImageData, static_cast<uint32_t>(Encoded.Values.size()));
    }
    return true;
}

} // namespace kelvandor
