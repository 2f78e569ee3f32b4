#include "InputFiles.h"

#include "archive/Streams.h"
#include "archive/Translation.h"
#include "formats/ComparisonInputs.h"
#include "formats/ModPackage.h"
#include "formats/Palette.h"
#include "formats/Sidecar.h"

#include <algorithm>
#include <array>

namespace kelvandor {

namespace {

// What export writes stays far below these: a sidecar or sheet of a
// hundred thousand images takes some 20 MB, a palette of 256 named colours
// a few kilobytes, and a picture decodes to MaxPicturePixels at most.
constexpr int64_t MaxJsonInputBytes = int64_t{64} << 20;
constexpr int64_t MaxPaletteBytes = int64_t{1} << 20;
constexpr int64_t MaxPictureBytes = int64_t{1} << 30;

std::string TooLargeText(const std::string& Path, TInputFileKind Kind, int64_t Size)
{
    const int64_t limit = MaxInputBytes(Kind);
    switch (Kind) {
    case TInputFileKind::Sidecar:
        return TrFormat("{}: {} bytes, more than a sprite's sidecar may hold ({})", Path, Size, limit);
    case TInputFileKind::SheetData:
        return TrFormat("{}: {} bytes, more than a sheet's data may hold ({})", Path, Size, limit);
    case TInputFileKind::Palette:
        return TrFormat("{}: {} bytes, more than a palette file may hold ({})", Path, Size, limit);
    case TInputFileKind::Picture:
        return TrFormat("{}: {} bytes up to its end, more than a picture may hold ({})", Path, Size, limit);
    case TInputFileKind::Snapshot:
        return TrFormat("{}: {} bytes, more than a snapshot may hold ({})", Path, Size, limit);
    case TInputFileKind::ModPackage:
        return TrFormat("{}: {} bytes, more than a mod package may hold ({})", Path, Size, limit);
    }
    throw EArgumentOutOfRange();
}

// Bytes of a file read in order, as far as they are asked for, a block at
// a time so that walking many small chunks costs few reads.
class TPrefixReader {
public:
    TPrefixReader(TStream& File, int64_t Size) : FFile(File), FSize(Size) {}

    // Makes the first Count bytes (at most the file's) available; false
    // when the file holds fewer.
    bool Have(int64_t Count)
    {
        if (Count <= static_cast<int64_t>(FBytes.size()))
            return true;
        const int64_t want = std::min(FSize, std::max(Count, static_cast<int64_t>(FBytes.size()) + ReadAhead));
        const size_t had = FBytes.size();
        FBytes.resize(static_cast<size_t>(want));
        FFile.ReadBuffer(FBytes.data() + had, want - static_cast<int64_t>(had));
        return Count <= want;
    }
    [[nodiscard]] uint32_t BigEndian32(int64_t At) const
    {
        const auto* p = FBytes.data() + At;
        return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
    }
    [[nodiscard]] const uint8_t* At(int64_t Offset) const { return FBytes.data() + Offset; }
    // The first Count bytes read, the rest let go.
    std::vector<uint8_t> Take(int64_t Count)
    {
        Have(Count);
        FBytes.resize(static_cast<size_t>(std::min<int64_t>(Count, static_cast<int64_t>(FBytes.size()))));
        FBytes.shrink_to_fit();
        return std::move(FBytes);
    }

private:
    static constexpr int64_t ReadAhead = int64_t{1} << 20;
    TStream& FFile;
    int64_t FSize;
    std::vector<uint8_t> FBytes;
};

constexpr std::array<uint8_t, 8> PngSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// How many bytes of a PNG of Size bytes the decoder is given: through the
// end of its IEND chunk, or all of them when no IEND comes first. Chunk
// lengths are weighed against Limit before anything past them is read.
int64_t PngLength(TPrefixReader& Bytes, int64_t Size, int64_t Limit, const std::filesystem::path& Path)
{
    const auto tooLarge = [&](int64_t End) { return EInputTooLarge(Path, TInputFileKind::Picture, End); };
    if (!Bytes.Have(8) || !std::equal(PngSignature.begin(), PngSignature.end(), Bytes.At(0)))
        return Size;
    int64_t at = 8;
    while (Bytes.Have(at + 8)) {
        const int64_t end = at + 12 + Bytes.BigEndian32(at);
        if (std::min(end, Size) > Limit)
            throw tooLarge(end);
        if (std::equal(Bytes.At(at + 4), Bytes.At(at + 8), "IEND"))
            return std::min(end, Size);
        at = end;
    }
    return Size;
}

} // namespace

int64_t MaxInputBytes(TInputFileKind Kind)
{
    switch (Kind) {
    case TInputFileKind::Sidecar:
    case TInputFileKind::SheetData:
        return MaxJsonInputBytes;
    case TInputFileKind::Palette:
        return MaxPaletteBytes;
    case TInputFileKind::Picture:
        return MaxPictureBytes;
    case TInputFileKind::Snapshot:
        return MaxSnapshotBytes;
    case TInputFileKind::ModPackage:
        return MaxModBytes;
    }
    throw EArgumentOutOfRange();
}

EInputTooLarge::EInputTooLarge(const std::filesystem::path& Path, TInputFileKind Kind, int64_t Size)
    : Exception(TooLargeText(Path.string(), Kind, Size), {0, {}, Path.string()})
{
}

std::vector<uint8_t> ReadInputFile(const std::filesystem::path& Path, TInputFileKind Kind)
{
    TFileStream file(Path, TFileStream::Mode::OpenReadDenyWrite);
    const int64_t size = file.Size();
    const int64_t limit = MaxInputBytes(Kind);
    if (Kind == TInputFileKind::Picture) {
        TPrefixReader bytes(file, size);
        const int64_t length = PngLength(bytes, size, limit, Path);
        if (length > limit)
            throw EInputTooLarge(Path, Kind, length);
        return bytes.Take(length);
    }
    if (size > limit)
        throw EInputTooLarge(Path, Kind, size);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    file.ReadBuffer(bytes.data(), size);
    return bytes;
}

TInputFileKind ExportFileKind(const std::string& Name)
{
    if (Name == SidecarFileName)
        return TInputFileKind::Sidecar;
    if (Name == SheetDataFileName)
        return TInputFileKind::SheetData;
    if (Name == GimpPaletteFileName || Name == JascPaletteFileName)
        return TInputFileKind::Palette;
    if (Name.ends_with(".png"))
        return TInputFileKind::Picture;
    throw EArgumentOutOfRange();
}

} // namespace kelvandor
