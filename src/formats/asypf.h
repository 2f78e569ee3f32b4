#pragma once
// The sprite file format (.ypf): TAsYpf loads a file and draws its images.
// YPF sprite files: a header with an optional 256-colour palette, definitions
// that group image frames, timed animations, third-section entries and base
// points, and one image block that holds every pixel. TAsYpf loads a file and
// draws any of its images on an Rgb565Bitmap.

#include "archive/asdat.h"
#include "formats/Rgb565.h"
#include "formats/Rgb565Bitmap.h"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace kelvandor {

// Every record ends or begins with a Size/Offset pair: the file holds Offset
// only when Size is above 0, and Offset is -1 otherwise.

// The bit of the header's palette field that says a palette follows; the
// other bits are not interpreted.
inline constexpr uint32_t YpfHeaderHasPalette = 1;
// Where the palette's 256 RGB565 words begin, from the first byte of the
// file, when the header says one follows.
inline constexpr int64_t YpfPaletteOffset = 14;

struct TAsYpfHeader {
    uint16_t Width = 0;     // stored, never used
    uint16_t Height = 0;    // stored, never used
    int32_t Field_000C = 0; // stored, never interpreted
    bool HasPalette = false;
    std::array<uint16_t, 256> Palette{}; // RGB565, read only while HasPalette
    int32_t OffsetToImageData = 0;       // from the first byte of the file

    friend bool operator==(const TAsYpfHeader&, const TAsYpfHeader&) = default;
};

// The bits of TAsYpfImageDef::Flags that the format gives a meaning.
inline constexpr int32_t YpfImageHasUnknown1 = 1;  // the Unknown1_* fields are in the file
inline constexpr int32_t YpfImageHasPixelData = 4; // colour values, and their place in the record
inline constexpr int32_t YpfImageIsRaw = 8;        // stored plain; clear: run-length, with a row table

// One image. Rows are EndY - StartY, columns EndX - StartX; the coordinates
// are relative to the base point that Draw is given. Offsets count from the
// first byte of the image block and are not checked when loading.
struct TAsYpfImageDef {
    int32_t StartY = 0;
    int32_t StartX = 0;
    int32_t EndY = 0;
    int32_t EndX = 0;
    int32_t Flags = 0; // YpfImage* bits

    [[nodiscard]] bool IsRaw() const { return (Flags & YpfImageIsRaw) != 0; }
    [[nodiscard]] bool HasPixelData() const { return (Flags & YpfImageHasPixelData) != 0; }
    int32_t SizeOfRLEPart = 0;
    int32_t OffsetToOffsetsPart = 0;
    int32_t OffsetToRLEPart = 0;
    int32_t OffsetToImageData = 0;
    int32_t SizeOfImageData = 0;
    int32_t Unknown1_1 = 0;
    int32_t Unknown1_2 = 0;
    int32_t Unknown1_3 = 0;
    int32_t OffsetToUnknown1_4 = 0;
    int32_t SizeOfUnknown1_4 = 0;
    int32_t Size = 0;
    int32_t Offset = 0;

    friend bool operator==(const TAsYpfImageDef&, const TAsYpfImageDef&) = default;
};

struct TAsYpfAnimationFrameDef {
    uint16_t ImageDefIndex = 0; // into the same definition's ImageDefs
    uint32_t Time = 0;          // milliseconds on screen
    int32_t Size = 0;
    int32_t Offset = 0;

    friend bool operator==(const TAsYpfAnimationFrameDef&, const TAsYpfAnimationFrameDef&) = default;
};

struct TAsYpfAnimationDef {
    int32_t Size = 0;
    int32_t Offset = 0;
    std::array<uint8_t, 12> Unknown1{};
    std::vector<TAsYpfAnimationFrameDef> Frames{}; // in playing order

    friend bool operator==(const TAsYpfAnimationDef&, const TAsYpfAnimationDef&) = default;
};

struct TAsYpfSection3ItemDef {
    bool Unknown1 = false; // tells whether Unknown5 is in the file
    uint8_t ScaleX = 0;
    uint8_t ScaleY = 0;
    uint16_t ImageDefIndex = 0;
    int32_t Unknown5 = 0;
    int32_t Size = 0;
    int32_t Offset = 0;

    friend bool operator==(const TAsYpfSection3ItemDef&, const TAsYpfSection3ItemDef&) = default;
};

struct TAsYpfSection3Def {
    int32_t Size = 0;
    int32_t Offset = 0;
    std::vector<TAsYpfSection3ItemDef> Items{};

    friend bool operator==(const TAsYpfSection3Def&, const TAsYpfSection3Def&) = default;
};

struct TAsYpfBasePointDef {
    int16_t Index = 0; // the stored 16 bits taken as signed
    int64_t X = 0;     // 0 to 65535
    int64_t Y = 0;     // 0 to 65535
    int32_t Size = 0;
    int32_t Offset = 0;

    friend bool operator==(const TAsYpfBasePointDef&, const TAsYpfBasePointDef&) = default;
};

struct TAsYpfDefinition {
    int32_t Size = 0;
    int32_t Offset = 0;
    std::vector<TAsYpfImageDef> ImageDefs{};
    std::vector<TAsYpfAnimationDef> AnimationDefs{};
    std::vector<TAsYpfSection3Def> Section3Defs{};
    std::vector<TAsYpfBasePointDef> BasePointDefs{};

    friend bool operator==(const TAsYpfDefinition&, const TAsYpfDefinition&) = default;
};

// A stretch of one image row as Draw lays it down: Count pixels from column
// X of row Y, both counted from the image's top-left, blended at Alpha (1 to
// 31; 31 replaces what lies below) with the RGB565 colours Colours[0] to
// Colours[Count - 1], which are all 0 for an image without pixel data.
struct TAsYpfSpan {
    int32_t X = 0;
    int32_t Y = 0;
    int32_t Count = 0;
    uint8_t Alpha = 0;
    const uint16_t* Colours = nullptr; // valid during the call only
    // Which colour value of the image's pixel data Colours[0] is: value n
    // lies at byte n with a palette, at byte 2n without; the stretch's
    // values follow it. Meaningless without pixel data.
    int64_t Value = 0;
    // With a palette, the stretch's Count palette indices, which Colours
    // holds the colours of; null without a palette or pixel data. Valid
    // during the call only.
    const uint8_t* Indices = nullptr;
};

// Where the fields of an image record that a writer may change lie; -1
// for a field the record does not hold.
struct YpfImageFieldPlaces {
    int64_t Bounds = -1;              // StartY, StartX, EndY, EndX: four 16-bit fields in a row
    int64_t RleTotal = -1;            // run-length only: the row table and the runs, in bytes
    int64_t OffsetToOffsetsPart = -1; // run-length only
    int64_t OffsetToImageData = -1;   // with pixel data only
    int64_t SizeOfImageData = -1;     // with pixel data only

    friend bool operator==(const YpfImageFieldPlaces&, const YpfImageFieldPlaces&) = default;
};

// Where the fields of a frame record lie.
struct YpfFrameFieldPlaces {
    int64_t ImageDefIndex = -1;
    int64_t Time = -1;

    friend bool operator==(const YpfFrameFieldPlaces&, const YpfFrameFieldPlaces&) = default;
};

// Where the records of a loaded file lie, in bytes from the first byte of
// the file, so a writer can change a field without writing anything else
// anew. Indexed as the definitions' arrays are.
struct TAsYpfLayout {
    std::vector<std::vector<int64_t>> ImageDefs;           // [definition][image]: where each record begins
    std::vector<std::vector<std::vector<int64_t>>> Frames; // [definition][animation][frame]: likewise
    std::vector<std::vector<YpfImageFieldPlaces>> ImageFields;           // [definition][image]
    std::vector<std::vector<std::vector<YpfFrameFieldPlaces>>> FrameFields; // [definition][animation][frame]
};

class TAsYpf : public TAsFile {
public:
    // Reads one YPF file from the stream's current position to its end and
    // replaces the content. A wrong version ("未対応のファイルです") leaves
    // the object as it was; other failures leave it partly loaded but sound:
    // Count and every array agree, and the image block is the previous one.
    void LoadFromStream(TStream& Stream) override;
    // Loads as LoadFromStream does, with the same failures, but reads none
    // of the image block: the block has its length and holds zeros until
    // ReadImageBytes reads an image's bytes into it. A thumbnail needs one
    // image of a file, and a file may hold hundreds.
    void LoadRecordsFromStream(TStream& Stream);
    // Reads into the image block, from the stream the records came from,
    // every byte that drawing image AImageDefIndex of definition AIndex
    // takes (its row table, its runs, its colour values, each cut to the
    // block): Draw and VisitPixels of that image then give exactly what
    // they give after LoadFromStream, damaged records included. Indices
    // outside their arrays read nothing.
    void ReadImageBytes(TStream& Stream, int32_t AIndex, int32_t AImageDefIndex);

    [[nodiscard]] const TAsYpfHeader& Header() const { return FHeader; }
    [[nodiscard]] int32_t Count() const { return static_cast<int32_t>(FDefinitions.size()); }
    // Definition Index in file order; throws EArgumentOutOfRange outside
    // 0..Count-1. The reference is valid until the next load.
    [[nodiscard]] const TAsYpfDefinition& Definitions(int32_t Index) const { return GetDefinition(Index); }
    [[nodiscard]] const TAsYpfDefinition& GetDefinition(int32_t Index) const;
    // The records' places of the last load; empty while the last load failed.
    [[nodiscard]] const TAsYpfLayout& Layout() const { return FLayout; }
    // Length of the image block in bytes; the block itself is read by Draw only.
    [[nodiscard]] int64_t ImageBlockSize() const { return static_cast<int64_t>(FImageBlock.size()); }

    // Draws image definition AImageDefIndex of definition AIndex with the
    // base point at (AX, AY), over what the surface holds. Indices outside
    // their arrays draw nothing. Reads stay inside the image block whatever
    // the file says: a pixel whose colour value lies outside it is left
    // untouched, a row ends at the end of the block, and the image ends at
    // the first row whose place in the row table cannot be read. A
    // run-length image with a negative row count throws ERangeError.
    void Draw(Rgb565Bitmap& ABitmap, int32_t AX, int32_t AY, int32_t AIndex, int32_t AImageDefIndex) const;

    // The pixels Draw would change, were the image drawn on a surface of
    // exactly its own size with its top-left in the surface's: the same
    // reading, the same rules, the same errors, so a pixel Draw leaves as
    // it was is in no stretch. Stretches come row by row, left to right; a
    // long run may come as several.
    void VisitPixels(int32_t AIndex, int32_t AImageDefIndex, const std::function<void(const TAsYpfSpan&)>& Visit) const;

    // True when part of what the image is drawn from lies outside the image
    // block: its row table, its runs or its colour values, as its record
    // places them (a file cut short, or an offset gone wrong). Draw then
    // shows less of it than the record describes. False for indices outside
    // their arrays and for an image with nothing to draw.
    [[nodiscard]] bool ImageDataOutsideBlock(int32_t AIndex, int32_t AImageDefIndex) const;

private:
    // The image definition to draw or visit; null when an index lies outside
    // its array or the image has nothing to draw.
    [[nodiscard]] const TAsYpfImageDef* FindImageDef(int32_t AIndex, int32_t AImageDefIndex) const;

    // Reads definition Index, noting in Layout where its image definitions
    // and frames and their fields lie, as distances from Start.
    void ReadDefinition(size_t Index, TStream& Stream, int64_t Start, TAsYpfLayout& Layout);
    // Reads the header and the definitions, and checks where the image
    // block lies: its length, with the stream at its first byte.
    [[nodiscard]] int64_t LoadRecords(TStream& Stream, TAsYpfLayout& Layout);
    // Reads Count bytes of the image block from byte At on, from the stream
    // the records came from; what lies outside the block is not read.
    void ReadBlockBytes(TStream& Stream, int64_t At, int64_t Count);

    TAsYpfHeader FHeader;
    std::vector<TAsYpfDefinition> FDefinitions{};
    std::vector<uint8_t> FImageBlock;
    int64_t FImageBlockStart = 0; // where the block began in the stream of the last load
    TAsYpfLayout FLayout;
};

} // namespace kelvandor
