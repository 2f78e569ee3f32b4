/*
 * Serialises sprite descriptions field by field and encodes pictures into the image block they
 * point into. The Put functions nest as the records do, with a 16-bit count before each list.
 * ImageBlockBuilder appends pixel data and returns image definitions holding offsets within its
 * block; YpfBytes then joins header, definitions and block. Sizes, offsets and flags are written
 * as given, so a description that contradicts itself comes out as it stands.
 */
#include "SpriteWriter.h"

#include <random>
#include <stdexcept>

namespace kelvandor::writers {

void PutImageDef(ByteWriter& w, const YpfImageDef& d)
{
    w.I16(d.StartY).I16(d.StartX).I16(d.EndY).I16(d.EndX).I32(d.Flags);
    // Bit 3 works in reverse, leaving fields out when set. Flags 0 writes only this pair, 4 writes
    // this pair and the next, and 12 only the next.
    if ((d.Flags & 8) == 0)
        w.I32(d.RleTotal).I32(d.OffsetToOffsetsPart);
    if ((d.Flags & 4) != 0)
        w.I32(d.OffsetToImageData).I32(d.SizeOfImageData);
    if ((d.Flags & 1) != 0)
        w.U8(static_cast<uint8_t>(d.Unknown1_1)).I16(d.Unknown1_2).I16(d.Unknown1_3).I32(d.OffsetToUnknown1_4).I32(d.SizeOfUnknown1_4);
    w.SizeOffset(d.Size, d.Offset);
}

void PutAnimation(ByteWriter& w, const YpfAnimation& a, std::vector<int64_t>* frames)
{
    w.SizeOffset(a.Size, a.Offset);
    for (uint8_t b : a.Unknown1)
        w.U8(b);
    w.U16(static_cast<uint16_t>(a.Frames.size()));
    for (const YpfFrame& f : a.Frames) {
        // Taken before the record is written, so it points at the frame's first byte.
        if (frames != nullptr)
            frames->push_back(static_cast<int64_t>(w.Length()));
        w.U16(f.ImageDefIndex).U32(f.Time).SizeOffset(f.Size, f.Offset);
    }
}

void PutSection3Item(ByteWriter& w, const YpfSection3Item& i)
{
    w.U8(i.Unknown1).U8(i.ScaleX).U8(i.ScaleY).U16(i.ImageDefIndex);
    if (i.Unknown1 != 0)
        w.I32(i.Unknown5);
    w.SizeOffset(i.Size, i.Offset);
}

void PutSection3(ByteWriter& w, const YpfSection3& s)
{
    w.SizeOffset(s.Size, s.Offset).U16(static_cast<uint16_t>(s.Items.size()));
    for (const YpfSection3Item& i : s.Items)
        PutSection3Item(w, i);
}

void PutBasePoint(ByteWriter& w, const YpfBasePoint& b)
{
    w.U16(b.Index).U16(b.X).U16(b.Y).SizeOffset(b.Size, b.Offset);
}

void PutDefinition(ByteWriter& w, const YpfDefinition& d, YpfPlaces* places)
{
    w.SizeOffset(d.Size, d.Offset);
    // The count has 16 bits, so it matches the list only up to 65535 entries.
    w.U16(static_cast<uint16_t>(d.ImageDefs.size()));
    // The pointer stays good through the loop because places->ImageDefs grows only once per
    // definition. A definition without images still gets an empty entry, which keeps indices in
    // step.
    std::vector<int64_t>* images = places != nullptr ? &places->ImageDefs.emplace_back() : nullptr;
    for (const YpfImageDef& i : d.ImageDefs) {
        if (images != nullptr)
            images->push_back(static_cast<int64_t>(w.Length()));
        PutImageDef(w, i);
    }
    w.U16(static_cast<uint16_t>(d.Animations.size()));
    std::vector<std::vector<int64_t>>* animations = places != nullptr ? &places->Frames.emplace_back() : nullptr;
    for (const YpfAnimation& a : d.Animations)
        PutAnimation(w, a, animations != nullptr ? &animations->emplace_back() : nullptr);
    w.U16(static_cast<uint16_t>(d.Section3.size()));
    for (const YpfSection3& s : d.Section3)
        PutSection3(w, s);
    w.U16(static_cast<uint16_t>(d.BasePoints.size()));
    for (const YpfBasePoint& b : d.BasePoints)
        PutBasePoint(w, b);
}

Bytes YpfBytes(const YpfFile& file, YpfPlaces* places)
{
    // Written apart first, because the image block's offset precedes the definitions in the file
    // and depends on their length.
    ByteWriter defs;
    for (const YpfDefinition& d : file.Definitions)
        PutDefinition(defs, d, places);

    ByteWriter w;
    w.U16(file.Version).U16(file.Width).U16(file.Height).U32(file.Field_000C).U32(file.PaletteFlags);
    if ((file.PaletteFlags & 1) != 0)
        for (uint16_t entry : file.Palette)
            w.U16(entry);
    // The 4 and 2 are the image offset and the definition count, still to be written. Without a
    // palette, 14 header bytes give 20; the palette's 512 bytes make it 532.
    const size_t defsAt = w.Length() + 4 + 2;
    const size_t blockAt = defsAt + defs.Length();
    // Every entry is shifted, so places should come in empty: positions kept from an earlier call
    // would be moved a second time.
    if (places != nullptr) {
        // From positions in the definitions to positions in the file.
        for (auto& images : places->ImageDefs)
            for (int64_t& at : images)
                at += static_cast<int64_t>(defsAt);
        for (auto& animations : places->Frames)
            for (auto& frames : animations)
                for (int64_t& at : frames)
                    at += static_cast<int64_t>(defsAt);
    }
    w.I32(file.OffsetToImageData.value_or(static_cast<int32_t>(blockAt)));
    w.U16(static_cast<uint16_t>(file.Definitions.size())).Raw(defs.Data());
    // With the definitions ending at 120 and an offset of 150, 30 zeros go in between.
    if (file.OffsetToImageData && *file.OffsetToImageData > static_cast<int64_t>(blockAt))
        w.Zeros(static_cast<size_t>(*file.OffsetToImageData) - blockAt);
    w.Raw(file.ImageBlock);
    return w.Take();
}

Bytes RunHeader(uint8_t alpha, uint16_t length)
{
    // Alpha has five bits and the length eleven; a larger value would spill into the other field
    // or be cut.
    if (alpha > 31 || length > 2047)
        throw std::invalid_argument("run header out of range");
    // Alpha 31 with length 300 gives 248 | 1 = 0xF9, then 300 - 256 = 0x2C.
    return {static_cast<uint8_t>((alpha << 3) | (length >> 8)), static_cast<uint8_t>(length & 0xFF)};
}

// Every pixel starts with alpha 0 and colour 0.
SpritePicture::SpritePicture(int32_t width, int32_t height)
    : Width(width), Height(height), Alpha(static_cast<size_t>(width) * height), Colour(static_cast<size_t>(width) * height)
{
}

int32_t ImageBlockBuilder::Append(const Bytes& bytes)
{
    const auto at = static_cast<int32_t>(FBlock.Length());
    FBlock.Raw(bytes);
    return at;
}

// With a palette only the low byte is kept, so the value must be an index below 256.
void ImageBlockBuilder::PutColour(ByteWriter& w, uint16_t value) const
{
    if (FPalette)
        w.U8(static_cast<uint8_t>(value));
    else
        w.U16(value);
}

YpfImageDef ImageBlockBuilder::RunLength(int16_t startX, int16_t startY, const SpritePicture& p, bool withColours)
{
    ByteWriter table, runs, colours;
    for (int32_t y = 0; y < p.Height; ++y) {
        // Each entry is where the row starts within the run data, not counting the table. If row 0
        // takes two runs, row 1's entry is 4.
        table.I32(static_cast<int32_t>(runs.Length()));
        // Cuts the transparent tail. A wholly transparent row ends at 0 and writes no runs, so its
        // entry equals the one of the row after it.
        int32_t end = p.Width;
        while (end > 0 && p.Alpha[p.At(end - 1, y)] == 0)
            --end;
        for (int32_t x = 0; x < end;) {
            const uint8_t alpha = p.Alpha[p.At(x, y)];
            int32_t n = 1;
            // The length field holds no more than 2047, so 5000 equal pixels become runs of 2047,
            // 2047 and 906.
            while (x + n < end && n < 2047 && p.Alpha[p.At(x + n, y)] == alpha)
                ++n;
            runs.Raw(RunHeader(alpha, static_cast<uint16_t>(n)));
            if (alpha != 0)
                for (int32_t k = 0; k < n; ++k)
                    PutColour(colours, p.Colour[p.At(x + k, y)]);
            x += n;
        }
    }
    YpfImageDef d;
    d.StartX = startX;
    d.StartY = startY;
    // The end is exclusive: start -5 and width 10 give end 5.
    d.EndX = static_cast<int16_t>(startX + p.Width);
    d.EndY = static_cast<int16_t>(startY + p.Height);
    // One total covers table and runs, so the runs must be appended straight after the table, with
    // nothing in between. Two rows holding three runs give 8 + 6 = 14.
    d.RleTotal = static_cast<int32_t>(table.Length() + runs.Length());
    d.OffsetToOffsetsPart = Append(table.Data());
    Append(runs.Data());
    // Otherwise Flags stays 0 and the collected colours are dropped.
    if (withColours) {
        d.Flags = 4;
        d.SizeOfImageData = static_cast<int32_t>(colours.Length());
        d.OffsetToImageData = Append(colours.Data());
    }
    return d;
}

YpfImageDef ImageBlockBuilder::Raw(int16_t startX, int16_t startY, const SpritePicture& p)
{
    ByteWriter colours;
    for (uint16_t value : p.Colour)
        PutColour(colours, value);
    YpfImageDef d;
    d.StartX = startX;
    d.StartY = startY;
    d.EndX = static_cast<int16_t>(startX + p.Width);
    d.EndY = static_cast<int16_t>(startY + p.Height);
    // Bits 3 and 2: PutImageDef leaves out the run fields and writes the image data's offset and
    // size.
    d.Flags = 12;
    d.SizeOfImageData = static_cast<int32_t>(colours.Length());
    d.OffsetToImageData = Append(colours.Data());
    return d;
}

Bytes Words(std::initializer_list<uint16_t> values)
{
    ByteWriter w;
    for (uint16_t v : values)
        w.U16(v);
    return w.Take();
}

SpritePicture RandomRuns(int32_t width, int32_t height, bool palette, uint32_t seed)
{
    // The standard fixes this generator's sequence, and plain remainders avoid the distributions,
    // whose results differ between libraries.
    std::mt19937 rng(seed);
    // 31 is listed twice, so full alpha is drawn two times in ten.
    constexpr uint8_t Alphas[] = {0, 1, 2, 7, 15, 16, 24, 30, 31, 31};
    SpritePicture p(width, height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width;) {
            const uint8_t alpha = Alphas[rng() % std::size(Alphas)];
            // The row's edge cuts a run short. Neighbouring runs may draw the same alpha, and
            // RunLength then codes them as one, so coded runs can be longer than five.
            for (int32_t k = static_cast<int32_t>(rng() % 5) + 1; k > 0 && x < width; --k, ++x) {
                p.Alpha[p.At(x, y)] = alpha;
                p.Colour[p.At(x, y)] = static_cast<uint16_t>(palette ? rng() % 256 : rng() % 65536);
            }
        }
    return p;
}

} // namespace kelvandor::writers
