// The sprite file format (.ypf): loading, and noting where each record's
// fields lie. Drawing is in YpfDraw.cpp.
#include "asypf.h"

#include "archive/Errors.h"
#include "archive/StrmHelper.h"
#include "archive/Translation.h"

#include <algorithm>
#include <new>
#include <stdexcept>

namespace kelvandor {

namespace {

constexpr uint16_t SupportedVersion = 17;

// Every array gets its full length before its first entry is read, so a
// failed load leaves counts and arrays in agreement. A count is at most
// 65535, and each entry must be read before the next count is, so what a
// short file can make us allocate stays within a few megabytes.
template <class T>
void Allocate(std::vector<T>& items, size_t count)
{
    try {
        // assign replaces what an earlier load left, so entries that a failed read never reaches
        // hold defaults and not old data.
        items.assign(count, T{});
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    } catch (const std::length_error&) {
        throw EOutOfMemory();
    }
}

// Takes eight bytes from the stream when Size is positive and four otherwise, a negative Size
// included. Records therefore vary in length, and the place of a later field can't be computed
// from an index; it has to be noted while reading.
void ReadSizeOffset(TStream& Stream, int32_t& Size, int32_t& Offset)
{
    Size = ReadInt32(Stream);
    if (Size > 0)
        Offset = ReadInt32(Stream);
    else
        Offset = -1;
}

// Reads one image record, noting in Places where its writable fields lie
// as distances from Start.
void ReadImageDef(TAsYpfImageDef& D, TStream& Stream, int64_t Start, YpfImageFieldPlaces& Places)
{
    // Distances from Start, not stream positions, so they index the file's own bytes even when the
    // file begins in the middle of a stream.
    Places.Bounds = Stream.Position() - Start;
    D.StartY = ReadInt16(Stream);
    D.StartX = ReadInt16(Stream);
    D.EndY = ReadInt16(Stream);
    D.EndX = ReadInt16(Stream);
    D.Flags = ReadInt32(Stream);
    // A raw record goes straight on to the next field. Its run-length places keep their -1, which
    // tells YpfPatcher::Append to leave them alone.
    if (!D.IsRaw()) {
        Places.RleTotal = Stream.Position() - Start;
        const uint32_t total = ReadUInt32(Stream);
        Places.OffsetToOffsetsPart = Stream.Position() - Start;
        D.OffsetToOffsetsPart = ReadInt32(Stream);
        // 32-bit arithmetic that wraps; a negative row count enters as it is.
        const uint32_t table = 4u * static_cast<uint32_t>(D.EndY - D.StartY);
        // The stored total covers the row table and the runs, with four table bytes a row. StartY
        // -10 and EndY 20 make 30 rows and a table of 120 bytes; a total of 500 leaves 380 for the
        // runs, and a table at offset 1000 puts them at 1120.
        D.SizeOfRLEPart = static_cast<int32_t>(total - table);
        D.OffsetToRLEPart = static_cast<int32_t>(static_cast<uint32_t>(D.OffsetToOffsetsPart) + table);
    }
    if (D.HasPixelData()) {
        Places.OffsetToImageData = Stream.Position() - Start;
        D.OffsetToImageData = ReadInt32(Stream);
        Places.SizeOfImageData = Stream.Position() - Start;
        D.SizeOfImageData = ReadInt32(Stream);
    } else {
        D.OffsetToImageData = -1;
        D.SizeOfImageData = -1;
    }
    // These 13 bytes are present only with the flag. They have to be consumed even though nothing
    // here interprets them, or the Size that follows would be read from the wrong place.
    if ((D.Flags & YpfImageHasUnknown1) != 0) {
        D.Unknown1_1 = ReadInt8(Stream);
        D.Unknown1_2 = ReadInt16(Stream);
        D.Unknown1_3 = ReadInt16(Stream);
        D.OffsetToUnknown1_4 = ReadInt32(Stream);
        D.SizeOfUnknown1_4 = ReadInt32(Stream);
    } else {
        D.OffsetToUnknown1_4 = -1;
        D.SizeOfUnknown1_4 = 0;
    }
    ReadSizeOffset(Stream, D.Size, D.Offset);
}

void ReadAnimationDef(TAsYpfAnimationDef& A, TStream& Stream, int64_t Start, std::vector<int64_t>& Positions,
                      std::vector<YpfFrameFieldPlaces>& Fields)
{
    ReadSizeOffset(Stream, A.Size, A.Offset);
    for (uint8_t& b : A.Unknown1)
        b = ReadUInt8(Stream);
    Allocate(A.Frames, ReadUInt16(Stream));
    Allocate(Positions, A.Frames.size());
    Allocate(Fields, A.Frames.size());
    for (size_t f = 0; f < A.Frames.size(); ++f) {
        TAsYpfAnimationFrameDef& F = A.Frames[f];
        // A frame record opens with its image index, so the record's place and that field's place
        // are the same number.
        Positions[f] = Stream.Position() - Start;
        Fields[f].ImageDefIndex = Positions[f];
        F.ImageDefIndex = ReadUInt16(Stream);
        Fields[f].Time = Stream.Position() - Start;
        F.Time = ReadUInt32(Stream);
        ReadSizeOffset(Stream, F.Size, F.Offset);
    }
}

void ReadSection3Def(TAsYpfSection3Def& S, TStream& Stream)
{
    ReadSizeOffset(Stream, S.Size, S.Offset);
    Allocate(S.Items, ReadUInt16(Stream));
    for (TAsYpfSection3ItemDef& I : S.Items) {
        // Any nonzero byte counts as true and means that four more bytes stand before the Size, so
        // the fixed part of an item is five bytes long or nine.
        I.Unknown1 = ReadUInt8(Stream) != 0;
        I.ScaleX = ReadUInt8(Stream);
        I.ScaleY = ReadUInt8(Stream);
        I.ImageDefIndex = ReadUInt16(Stream);
        if (I.Unknown1)
            I.Unknown5 = ReadInt32(Stream);
        ReadSizeOffset(Stream, I.Size, I.Offset);
    }
}

void ReadBasePointDef(TAsYpfBasePointDef& B, TStream& Stream)
{
    // A stored 65535 becomes -1 here, while X and Y keep their unsigned range.
    B.Index = static_cast<int16_t>(ReadUInt16(Stream));
    B.X = ReadUInt16(Stream);
    B.Y = ReadUInt16(Stream);
    ReadSizeOffset(Stream, B.Size, B.Offset);
}

} // namespace

// Reads the header, then the definitions, then seeks to the image block, and returns the bytes
// from there to the end of the stream. Both loaders rely on the stream being left at the block's
// first byte. Layout belongs to the caller, which moves it into FLayout after its own last step
// that can fail.
int64_t TAsYpf::LoadRecords(TStream& Stream, TAsYpfLayout& Layout)
{
    const int64_t start = Stream.Position();
    const TReading header(Stream, {TrLater("ヘッダー")});
    const uint16_t version = ReadUInt16(Stream);
    if (version != SupportedVersion)
        throw EUnsupportedFile(Stream.CauseAt(
            TrFormat("バージョン {} のファイルです。スプライト ファイルはバージョン {} です", version, SupportedVersion)));
    // The places are kept only once the whole file has been read.
    FLayout = {};
    FHeader.Width = ReadUInt16(Stream);
    FHeader.Height = ReadUInt16(Stream);
    FHeader.Field_000C = static_cast<int32_t>(ReadUInt32(Stream));
    // Only the lowest bit decides: 3 means a palette, 2 means none.
    FHeader.HasPalette = (ReadUInt32(Stream) & YpfHeaderHasPalette) != 0;
    if (FHeader.HasPalette) {
        const TReading palette(Stream, {TrLater("パレット")});
        // 256 words of two bytes. The fields before them take 2 + 2 + 2 + 4 + 4 = 14 bytes, which
        // is YpfPaletteOffset. A file without a palette leaves the previous entries in the array,
        // so HasPalette must be tested before they are used.
        uint8_t bytes[512];
        Stream.ReadBuffer(bytes, sizeof bytes);
        for (size_t i = 0; i < FHeader.Palette.size(); ++i)
            FHeader.Palette[i] = LoadLE16(bytes + 2 * i);
    }
    FHeader.OffsetToImageData = static_cast<int32_t>(ReadUInt32(Stream));
    // The layout's outer arrays get the same length as FDefinitions before the loop, since
    // ReadDefinition indexes them all with one number.
    Allocate(FDefinitions, ReadUInt16(Stream));
    Allocate(Layout.ImageDefs, FDefinitions.size());
    Allocate(Layout.Frames, FDefinitions.size());
    Allocate(Layout.ImageFields, FDefinitions.size());
    Allocate(Layout.FrameFields, FDefinitions.size());
    for (size_t d = 0; d < FDefinitions.size(); ++d)
        ReadDefinition(d, Stream, start, Layout);

    const TReading reading(Stream, {TrLater("画像ブロック")});
    // The sum is formed in 64 bits, so it can't overflow. A stored offset of 0x80000000 or more
    // has become negative in the header and usually ends up in the test below.
    const int64_t blockStart = start + FHeader.OffsetToImageData;
    if (blockStart < 0)
        throw EReadError(Stream.CauseAt(TrFormat("画像ブロックのオフセット {} はデータの始まりより前を指しています",
                                                 FHeader.OffsetToImageData)));
    // The block's place comes from the header alone, not from where the last definition ended. A
    // block that begins exactly at the end of the stream has length 0 and is accepted.
    Stream.SetPosition(blockStart);
    const int64_t length = Stream.Size() - Stream.Position();
    if (length < 0)
        throw ERangeError(Stream.CauseAt(TrFormat("画像ブロックはバイト {} から始まりますが、データはバイト {} で終わっています",
                                                  GroupedNumber(static_cast<uint64_t>(blockStart)),
                                                  GroupedNumber(static_cast<uint64_t>(Stream.Size())))));
    // Tested before the callers narrow the length to size_t, which may be smaller than 64 bits and
    // would cut it.
    if (static_cast<uint64_t>(length) > std::vector<uint8_t>{}.max_size())
        throw EOutOfMemory();
    return length;
}

void TAsYpf::LoadFromStream(TStream& Stream)
{
    TAsYpfLayout layout;
    const int64_t length = LoadRecords(Stream, layout);
    const TReading reading(Stream, {TrLater("画像ブロック")});
    const int64_t blockStart = Stream.Position();
    // The bytes go into a local vector first, so a failed allocation or read leaves FImageBlock
    // and its start as they were.
    std::vector<uint8_t> block;
    Allocate(block, static_cast<size_t>(length));
    Stream.ReadBuffer(block.data(), length);
    FImageBlock = std::move(block);
    FImageBlockStart = blockStart;
    FLayout = std::move(layout);
}

void TAsYpf::LoadRecordsFromStream(TStream& Stream)
{
    TAsYpfLayout layout;
    const int64_t length = LoadRecords(Stream, layout);
    std::vector<uint8_t> block;
    // Allocate fills the block with zeros. Its full length matters already, because ReadBlockBytes
    // cuts its ranges to it and copies into it in place.
    Allocate(block, static_cast<size_t>(length));
    FImageBlock = std::move(block);
    FImageBlockStart = Stream.Position();
    FLayout = std::move(layout);
}

// Cuts the range to the block before reading. With a block of 1000 bytes, At 900 and Count 300
// read the last 100 bytes, At -50 and Count 80 read bytes 0 to 29, and At 1200 reads nothing.
void TAsYpf::ReadBlockBytes(TStream& Stream, int64_t At, int64_t Count)
{
    if (Count <= 0)
        return;
    const int64_t first = std::max<int64_t>(At, 0);
    // Comparing At with the size less Count avoids forming At + Count when it could overflow, as
    // offsets from a damaged record are not checked earlier.
    const int64_t end = At > ImageBlockSize() - Count ? ImageBlockSize() : At + Count;
    if (first >= end)
        return;
    const TReading reading(Stream, {TrLater("画像ブロック")});
    // FImageBlockStart is a position in the stream of the last load, so another stream would
    // deliver unrelated bytes. The stream is left after the bytes read.
    Stream.SetPosition(FImageBlockStart + first);
    Stream.ReadBuffer(FImageBlock.data() + first, end - first);
}

// Reads the four lists in file order: images, animations, third section, base points. Each has its
// own 16-bit count right before its entries, so none can be skipped or reordered. Places are noted
// for images and frames, the records YpfPatcher changes.
void TAsYpf::ReadDefinition(size_t Index, TStream& Stream, int64_t Start, TAsYpfLayout& Layout)
{
    TAsYpfDefinition& Definition = FDefinitions[Index];
    // These references stay valid because LoadRecords has already given the outer arrays their
    // final length; resizing them during the loop would leave the references dangling.
    std::vector<int64_t>& imageDefs = Layout.ImageDefs[Index];
    std::vector<YpfImageFieldPlaces>& imageFields = Layout.ImageFields[Index];
    const auto d = static_cast<int64_t>(Index);
    const TReading definition(Stream, {TrLater("定義 {}"), d});
    ReadSizeOffset(Stream, Definition.Size, Definition.Offset);
    Allocate(Definition.ImageDefs, ReadUInt16(Stream));
    Allocate(imageDefs, Definition.ImageDefs.size());
    Allocate(imageFields, Definition.ImageDefs.size());
    for (size_t i = 0; i < Definition.ImageDefs.size(); ++i) {
        const TReading image(Stream, {TrLater("定義 {} の画像 {}"), d, static_cast<int64_t>(i)});
        imageDefs[i] = Stream.Position() - Start;
        ReadImageDef(Definition.ImageDefs[i], Stream, Start, imageFields[i]);
    }
    Allocate(Definition.AnimationDefs, ReadUInt16(Stream));
    // Just the level per animation is sized here; ReadAnimationDef sizes the level per frame once
    // it has read the frame count.
    Allocate(Layout.Frames[Index], Definition.AnimationDefs.size());
    Allocate(Layout.FrameFields[Index], Definition.AnimationDefs.size());
    for (size_t a = 0; a < Definition.AnimationDefs.size(); ++a) {
        const TReading animation(Stream, {TrLater("定義 {} のアニメーション {}"), d, static_cast<int64_t>(a)});
        ReadAnimationDef(Definition.AnimationDefs[a], Stream, Start, Layout.Frames[Index][a], Layout.FrameFields[Index][a]);
    }
    Allocate(Definition.Section3Defs, ReadUInt16(Stream));
    for (size_t k = 0; k < Definition.Section3Defs.size(); ++k) {
        const TReading section(Stream, {TrLater("定義 {} のセクション 3 の記録 {}"), d, static_cast<int64_t>(k)});
        ReadSection3Def(Definition.Section3Defs[k], Stream);
    }
    Allocate(Definition.BasePointDefs, ReadUInt16(Stream));
    for (size_t k = 0; k < Definition.BasePointDefs.size(); ++k) {
        const TReading point(Stream, {TrLater("定義 {} の基準点 {}"), d, static_cast<int64_t>(k)});
        ReadBasePointDef(Definition.BasePointDefs[k], Stream);
    }
}

const TAsYpfDefinition& TAsYpf::GetDefinition(int32_t Index) const
{
    // The vector's own indexing makes no check, and a negative Index would turn into a huge one in
    // the cast, so both ends are tested first.
    if (Index < 0 || Index >= Count())
        throw EArgumentOutOfRange();
    return FDefinitions[static_cast<size_t>(Index)];
}

} // namespace kelvandor
