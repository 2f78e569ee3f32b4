#include "Import.h"

#include "archive/Streams.h"
#include "archive/Translation.h"
#include "formats/Palette.h"
#include "formats/SpriteSheet.h"
#include "formats/YpfEncode.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <iterator>
#include <map>
#include <optional>

namespace kelvandor {

namespace {

std::string Joined(const std::vector<std::string>& Lines)
{
    std::string text;
    for (const std::string& line : Lines)
        text += (text.empty() ? "" : "\n") + line;
    return text;
}

} // namespace

EImportRefused::EImportRefused(const std::vector<std::string>& Problems) : Exception(Joined(Problems)) {}

TExportFiles FolderFiles(const std::filesystem::path& Folder)
{
    // Said of the folder itself, not of the first file looked for in it.
    std::error_code error;
    if (!std::filesystem::is_directory(Folder, error)) {
        if (std::filesystem::exists(Folder, error))
            throw Exception(TrFormat("\"{}\" is not a folder", Folder.string()));
        throw Exception(TrFormat("the folder \"{}\" does not exist", Folder.string()));
    }
    return [Folder](const std::string& Name) {
        TFileStream file(Folder / Name, TFileStream::Mode::OpenReadDenyWrite);
        std::vector<uint8_t> bytes(static_cast<size_t>(file.Size()));
        file.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        return bytes;
    };
}

namespace {

// A picture at the sprite's precision: 5-bit alpha, and an RGB565 colour
// that counts only where the alpha is above 0.
struct TQuantized {
    int32_t Width = 0;
    int32_t Height = 0;
    std::vector<uint8_t> Alpha;
    std::vector<uint16_t> Colour;

    [[nodiscard]] size_t Size() const { return Alpha.size(); }
    friend bool operator==(const TQuantized& a, const TQuantized& b)
    {
        if (a.Width != b.Width || a.Height != b.Height || a.Alpha != b.Alpha)
            return false;
        for (size_t p = 0; p < a.Size(); ++p)
            if (a.Alpha[p] != 0 && a.Colour[p] != b.Colour[p])
                return false;
        return true;
    }
};

TQuantized Quantize(const TRgbaPicture& Picture)
{
    TQuantized q;
    q.Width = Picture.Width;
    q.Height = Picture.Height;
    const size_t n = Picture.Pixels.size() / 4;
    q.Alpha.resize(n);
    q.Colour.resize(n);
    for (size_t p = 0; p < n; ++p) {
        const uint8_t* px = Picture.Pixels.data() + 4 * p;
        q.Alpha[p] = Narrow5(px[3]);
        q.Colour[p] = QuantizeRgb565(px[0], px[1], px[2]);
    }
    return q;
}

std::string Hex(const uint8_t* Rgb)
{
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", Rgb[0], Rgb[1], Rgb[2]);
    return text;
}

std::string At(size_t p, int32_t Width)
{
    return "(" + std::to_string(p % static_cast<size_t>(Width)) + ", " + std::to_string(p / static_cast<size_t>(Width)) + ")";
}

// The most bytes of RGBA a picture of another size than its image's may
// decode to: a megabyte, and beyond that in proportion to its file. A
// deflated stream of zeros shrinks a thousandfold, so a small file may
// otherwise claim a picture of hundreds of megabytes.
[[nodiscard]] int64_t MaxDecodedPicture(int64_t FileSize)
{
    return (int64_t{1} << 20) + 128 * FileSize;
}

// How many pixels of a colour the palette lacks a refusal names.
constexpr size_t MissingColoursShown = 5;

std::string Bounds(int64_t StartX, int64_t StartY, int64_t EndX, int64_t EndY)
{
    return "(" + std::to_string(StartX) + ", " + std::to_string(StartY) + ")-(" + std::to_string(EndX) + ", " +
           std::to_string(EndY) + ")";
}

// The steps of an import: the sidecar's edits are read and checked first,
// then each frame and each image is patched in turn, collecting every
// problem, and last the new file is read back to prove it draws as meant.
class TImporter {
public:
    TImporter(const std::vector<uint8_t>& Original, const TExportFiles& Files, const TImportOptions& Options)
        : FOriginal(Original), FFiles(Files), FOptions(Options)
    {
        TMemoryStream stream(Original);
        FYpf.LoadFromStream(stream);
        FOut.Bytes = Original;
        FPictures = ExportedFiles(FYpf).Images;
        FPalette = FYpf.Header().Palette;
    }

    TImportResult Run()
    {
        const SidecarEdits edits = Sidecar();
        if (FYpf.Header().HasPalette)
            Palette();
        if (edits.Sheet)
            Sheet();
        for (int32_t d = 0; d < FYpf.Count(); ++d) {
            const TAsYpfDefinition& definition = FYpf.Definitions(d);
            for (size_t a = 0; a < definition.AnimationDefs.size(); ++a)
                for (size_t f = 0; f < definition.AnimationDefs[a].Frames.size(); ++f)
                    Frame(d, a, f, edits);
            for (size_t i = 0; i < definition.ImageDefs.size(); ++i)
                Image(d, static_cast<int32_t>(i), edits.BaseX[static_cast<size_t>(d)][i], edits.BaseY[static_cast<size_t>(d)][i]);
        }
        if (!FProblems.empty())
            throw EImportRefused(FProblems);
        Verify();
        return std::move(FOut);
    }

private:
    // The sidecar's edits; a refusal ends the import here.
    SidecarEdits Sidecar()
    {
        std::vector<uint8_t> text;
        try {
            text = FFiles(SidecarFileName);
        } catch (const std::exception& e) {
            throw EImportRefused({std::string(SidecarFileName) + ": " + e.what()});
        }
        const TSpriteOrigin origin = SpriteOriginOf(FOriginal);
        SidecarEdits edits = ReadSidecar(FYpf, text, FProblems, &origin);
        if (!FProblems.empty())
            throw EImportRefused(FProblems);
        return edits;
    }

    // An edited palette file: the palette swap of a whole sprite. The
    // export writes the palette twice, in two formats; one of them edited
    // gives the new palette, both edited must agree. A file not there is
    // taken as unedited (exports of old had none).
    void Palette()
    {
        const TRgb565Palette& own = FYpf.Header().Palette;
        std::optional<TRgb565Palette> edited;
        std::string from;
        for (const char* file : {GimpPaletteFileName, JascPaletteFileName}) {
            std::vector<uint8_t> bytes;
            try {
                bytes = FFiles(file);
            } catch (const std::exception&) {
                continue;
            }
            TRgb565Palette palette;
            try {
                palette = ReadPaletteFile(file, bytes);
            } catch (const std::exception& e) {
                FProblems.push_back(e.what());
                continue;
            }
            if (palette == own)
                continue;
            if (edited && *edited != palette) {
                FProblems.push_back(TrFormat("{} and {} are both edited, and differently: edit one of them, or make them "
                                             "agree",
                                             from, file));
                continue;
            }
            if (!edited) {
                edited = palette;
                from = file;
            }
        }
        if (!edited || !FProblems.empty())
            return;
        YpfPatcher patcher(FYpf, FOut.Bytes);
        std::string changed;
        int64_t count = 0;
        for (size_t k = 0; k < own.size(); ++k)
            if ((*edited)[k] != own[k]) {
                patcher.SetPaletteEntry(k, (*edited)[k]);
                if (count++ < static_cast<int64_t>(MissingColoursShown))
                    changed += (changed.empty() ? "" : ", ") + std::to_string(k);
            }
        if (count > static_cast<int64_t>(MissingColoursShown))
            changed = TrFormat("{}, ...", changed);
        FOut.Notes.push_back(TrPluralFormat("{}: {} palette entry changed ({})", "{}: {} palette entries changed ({})", count,
                                            from, count, changed));
        FPalette = *edited;
        // What the images no picture changes draw from now on.
        FReference.emplace();
        TMemoryStream stream(FOut.Bytes);
        FReference->LoadFromStream(stream);
    }

    // The sheet a sheet export wrote: the atlas decoded once, and the
    // rectangle of every image that has a picture. A refusal ends the
    // import here.
    void Sheet()
    {
        std::vector<uint8_t> data, atlas;
        for (const auto& [name, bytes] : {std::pair{SheetDataFileName, &data}, std::pair{SheetImageFileName, &atlas}})
            try {
                *bytes = FFiles(name);
            } catch (const std::exception& e) {
                FProblems.push_back(std::string(name) + ": " + e.what());
            }
        if (!FProblems.empty())
            throw EImportRefused(FProblems);
        std::vector<std::vector<bool>> wanted;
        std::vector<std::pair<int32_t, int32_t>> sizes;
        for (int32_t d = 0; d < FYpf.Count(); ++d) {
            auto& images = wanted.emplace_back();
            for (size_t i = 0; i < FPictures[static_cast<size_t>(d)].size(); ++i) {
                images.push_back(!FPictures[static_cast<size_t>(d)][i].empty());
                if (images.back()) {
                    const TAsYpfImageDef& D = FYpf.Definitions(d).ImageDefs[i];
                    sizes.emplace_back(D.EndX - D.StartX, D.EndY - D.StartY);
                }
            }
        }
        const std::string name = SheetImageFileName;
        try {
            PngReader png(atlas);
            // An atlas no larger than the one export lays out takes what the
            // images claim; a larger one may not decode to far more than its
            // file holds.
            const TSheetPacking own = PackSheet(sizes);
            const int64_t width = png.Width(), height = png.Height(), decoded = width * height * 4,
                          allowed = MaxDecodedPicture(static_cast<int64_t>(atlas.size()));
            if ((width > own.Width || height > own.Height) && decoded > allowed)
                FProblems.push_back(TrFormat("{}: {} x {} pixels from a {}-byte file: an atlas larger than export's ({} x "
                                             "{}) may decode to {} bytes at most, not {}",
                                             name, width, height, atlas.size(), own.Width, own.Height, allowed, decoded));
            else
                FSheetRects = ReadSheetRects(data, wanted, width, height, FProblems);
            if (FProblems.empty())
                FAtlas = png.Pixels();
        } catch (const std::exception& e) {
            FProblems.push_back(name + ": " + e.what());
        }
        if (!FProblems.empty())
            throw EImportRefused(FProblems);
        FFromSheet = true;
    }

    // What messages call the picture of an image: its file, or its frame in
    // the sheet.
    [[nodiscard]] std::string PictureName(int32_t d, int32_t i) const
    {
        if (FFromSheet)
            return std::string(SheetImageFileName) + " (" + SheetImageTag(d, i) + ")";
        return FPictures[static_cast<size_t>(d)][static_cast<size_t>(i)];
    }

    // The sheet's rectangle of an image, cut from the atlas.
    [[nodiscard]] TRgbaPicture Cut(const TSheetRect& Rect) const
    {
        TRgbaPicture picture;
        picture.Width = Rect.Width;
        picture.Height = Rect.Height;
        picture.Pixels.resize(static_cast<size_t>(Rect.Width) * static_cast<size_t>(Rect.Height) * 4);
        for (int32_t y = 0; y < Rect.Height; ++y)
            std::copy_n(FAtlas.Pixels.data() + ((static_cast<size_t>(Rect.Y) + static_cast<size_t>(y)) * static_cast<size_t>(FAtlas.Width) +
                                               static_cast<size_t>(Rect.X)) * 4,
                        static_cast<size_t>(Rect.Width) * 4, picture.Pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(Rect.Width) * 4);
        return picture;
    }

    void Frame(int32_t d, size_t a, size_t f, const SidecarEdits& Edits)
    {
        const TAsYpfAnimationFrameDef& frame = FYpf.Definitions(d).AnimationDefs[a].Frames[f];
        const auto dd = static_cast<size_t>(d);
        const std::string path =
            std::string(SidecarFileName) + ": Definitions[" + std::to_string(d) + "].AnimationDefs[" + std::to_string(a) + "].Frames[" + std::to_string(f) + "].";
        const auto index = static_cast<uint16_t>(Edits.Index[dd][a][f]);
        const auto time = static_cast<uint32_t>(Edits.Time[dd][a][f]);
        YpfPatcher patcher(FYpf, FOut.Bytes);
        if (index != frame.ImageDefIndex) {
            patcher.SetFrameImage(d, a, f, index);
            FOut.Notes.push_back(TrFormat("{}ImageDefIndex: {} to {}", path, frame.ImageDefIndex, index));
        }
        if (time != frame.Time) {
            patcher.SetFrameTime(d, a, f, time);
            FOut.Notes.push_back(TrFormat("{}Time: {} to {}", path, frame.Time, time));
        }
    }

    void Image(int32_t d, int32_t i, int64_t BaseX, int64_t BaseY)
    {
        const TAsYpfImageDef& D = FYpf.Definitions(d).ImageDefs[static_cast<size_t>(i)];
        const std::string& file = FPictures[static_cast<size_t>(d)][static_cast<size_t>(i)];
        const std::string name = !file.empty() ? PictureName(d, i)
                                               : std::string(SidecarFileName) + ": Definitions[" + std::to_string(d) + "].ImageDefs[" + std::to_string(i) + "]";
        const int64_t ownWidth = int64_t{D.EndX} - D.StartX, ownRows = int64_t{D.EndY} - D.StartY;
        int64_t width = ownWidth, rows = ownRows;
        std::vector<uint8_t> bytes;
        std::optional<PngReader> png;
        // The sheet's rectangle for this image; the atlas is already decoded.
        const TSheetRect* cut = nullptr;
        if (!file.empty() && FFromSheet) {
            cut = &FSheetRects.at({d, i});
            width = cut->Width;
            rows = cut->Height;
        } else if (!file.empty()) {
            try {
                bytes = FFiles(name);
                png.emplace(bytes);
            } catch (const std::exception& e) {
                FProblems.push_back(name + ": " + e.what());
                return;
            }
            width = png->Width();
            rows = png->Height();
        }

        // The bounds follow from the base point and the size, and are
        // checked before any pixel is decoded. A base point far outside 32
        // bits is refused before the sums could overflow.
        const auto fits = [](int64_t v) { return v >= INT16_MIN && v <= INT16_MAX; };
        const auto fits32 = [](int64_t v) { return v > INT32_MIN && v <= INT32_MAX; };
        if (!fits32(BaseX) || !fits32(BaseY)) {
            FProblems.push_back(TrFormat("{}: the base point {},{} leaves the 16-bit range", name, BaseX, BaseY));
            return;
        }
        const int64_t startX = -BaseX, startY = -BaseY, endX = startX + width, endY = startY + rows;
        if (!fits(startX) || !fits(startY) || !fits(endX) || !fits(endY)) {
            FProblems.push_back(TrFormat("{}: the bounds {}..{} by {}..{} leave the 16-bit range", name, startX, endX,
                                         startY, endY));
            return;
        }

        std::optional<YpfEncodedImage> encoded;
        const bool picture = png || cut;
        if (picture) {
            // A picture of the image's own size takes what the image
            // itself claims; one of another size may not decode to far more
            // than its file holds.
            const int64_t decoded = width * rows * 4, allowed = MaxDecodedPicture(static_cast<int64_t>(bytes.size()));
            if (png && (width != ownWidth || rows != ownRows) && decoded > allowed) {
                FProblems.push_back(TrFormat("{}: {} x {} pixels from a {}-byte file: a picture not of the image's own "
                                             "size ({} x {}) may decode to {} bytes at most, not {}",
                                             name, width, rows, bytes.size(), ownWidth, ownRows, allowed, decoded));
                return;
            }
            TRgbaPicture pixels;
            TIndexedPicture indexed; // a sheet's atlas is never indexed
            try {
                pixels = cut ? Cut(*cut) : png->Pixels(indexed);
            } catch (const std::exception& e) {
                FProblems.push_back(name + ": " + e.what());
                return;
            }
            const TQuantized want = Quantize(pixels);
            const TQuantized own = Quantize(ImagePicture(FYpf, d, i));
            // An indexed picture on the sprite's palette says which entry
            // each pixel is: taken as it is, duplicate colours apart.
            std::vector<int16_t> wantIndex;
            if (D.HasPixelData() && OnSpritePalette(indexed))
                wantIndex = ShownIndices(indexed);
            const auto transparent = [](const TQuantized& q) { return std::count(q.Alpha.begin(), q.Alpha.end(), uint8_t{0}); };
            if (const int64_t before = transparent(own), now = transparent(want); LostItsAlpha(before, now))
                FOut.Warnings.push_back(now == 0 ? TrFormat("{} has no transparent pixel, the original had {}: did the editor "
                                                            "drop the alpha channel?",
                                                            name, before)
                                                 : TrFormat("{} has {} transparent pixels, the original had {}: did the "
                                                            "editor drop the alpha channel?",
                                                            name, now, before));
            const bool same = wantIndex.empty() ? want == own : want.Alpha == own.Alpha && wantIndex == OwnIndices(d, i, own);
            if (!same) {
                TQuantized drawn;
                encoded = Encode(d, i, name, pixels, want, own, wantIndex, drawn);
                if (!encoded)
                    return;
                FChanged.emplace(std::make_pair(d, i), std::move(drawn));
            }
        }

        if (picture && (width != ownWidth || rows != ownRows))
            FOut.Warnings.push_back(TrFormat("{} is {}×{}, the image was {}×{}; its bounds {} from {} to {}", name, width, rows,
                                             ownWidth, ownRows,
                                             width * rows > ownWidth * ownRows ? Tr("grow") : width * rows < ownWidth * ownRows ? Tr("shrink") : Tr("change"),
                                             Bounds(D.StartX, D.StartY, D.EndX, D.EndY), Bounds(startX, startY, endX, endY)));
        YpfPatcher patcher(FYpf, FOut.Bytes);
        if (startX != D.StartX || startY != D.StartY || endX != D.EndX || endY != D.EndY) {
            patcher.SetBounds(d, i, static_cast<int16_t>(startX), static_cast<int16_t>(startY), static_cast<int16_t>(endX),
                              static_cast<int16_t>(endY));
            FOut.Notes.push_back(TrFormat("{}: bounds {} to {}", name, Bounds(D.StartX, D.StartY, D.EndX, D.EndY),
                                          Bounds(startX, startY, endX, endY)));
        }
        // A raw image without pixel data has nothing to append.
        if (encoded && !(D.IsRaw() && !D.HasPixelData())) {
            if (patcher.Append(d, i, *encoded))
                FOut.Notes.push_back(TrFormat("{}: encoded anew, {} bytes appended", name, encoded->Size()));
            else
                FProblems.push_back(TrFormat("{}: the image block would pass the 2 GiB its offsets can reach", name));
        }
    }

    // The new pixel bytes of a changed picture, with Drawn set to what they
    // draw; nothing, with the problem noted, when the image cannot take it.
    std::optional<YpfEncodedImage> Encode(int32_t d, int32_t i, const std::string& Name, const TRgbaPicture& Picture,
                                          const TQuantized& Want, const TQuantized& Own, const std::vector<int16_t>& WantIndex,
                                          TQuantized& Drawn)
    {
        const TAsYpfImageDef& D = FYpf.Definitions(d).ImageDefs[static_cast<size_t>(i)];
        const bool raw = D.IsRaw(), colours = D.HasPixelData();
        const size_t n = Want.Size();
        const auto first = [&](auto&& bad) {
            for (size_t p = 0; p < n; ++p)
                if (bad(p))
                    return std::optional<size_t>(p);
            return std::optional<size_t>();
        };
        Drawn = Want;
        if (raw && !colours) {
            // Draws nothing, whatever its size: only its bounds can change.
            if (const auto p = first([&](size_t q) { return Want.Alpha[q] != 0; })) {
                FProblems.push_back(TrFormat("{}: this raw image has no pixel data and draws nothing, so its picture must "
                                             "stay transparent; the pixel at {} is not",
                                             Name, At(*p, Want.Width)));
                return std::nullopt;
            }
            return YpfEncodedImage{};
        }
        if (raw) {
            if (const auto p = first([&](size_t q) { return Want.Alpha[q] != 31; })) {
                FProblems.push_back(TrFormat("{}: a raw image is opaque, but the pixel at {} has alpha {}", Name,
                                             At(*p, Want.Width), Picture.Pixels[4 * *p + 3]));
                return std::nullopt;
            }
        }
        if (!colours) {
            if (const auto p = first([&](size_t q) { return Want.Alpha[q] != 0 && Want.Colour[q] != 0; })) {
                FProblems.push_back(TrFormat("{}: this image is a shadow, drawn black under its alpha, but the pixel at {} is {}",
                                             Name, At(*p, Want.Width), Hex(Picture.Pixels.data() + 4 * *p)));
                return std::nullopt;
            }
        }

        YpfImagePixels pixels{Want.Width, Want.Height, Want.Alpha, {}};
        if (colours && FYpf.Header().HasPalette) {
            if (!WantIndex.empty())
                std::transform(WantIndex.begin(), WantIndex.end(), std::back_inserter(pixels.Values),
                               [](int16_t k) { return static_cast<uint16_t>(std::max<int16_t>(k, 0)); });
            else if (!PaletteIndices(d, i, Name, Picture, Want, Own, pixels.Values))
                return std::nullopt;
            for (size_t p = 0; p < n; ++p)
                if (raw || Want.Alpha[p] != 0)
                    Drawn.Colour[p] = FPalette[pixels.Values[p]];
        } else if (colours) {
            pixels.Values = Want.Colour;
        }
        if (raw)
            return EncodeRaw(pixels, FYpf.Header().HasPalette);
        if (!colours)
            std::fill(Drawn.Colour.begin(), Drawn.Colour.end(), uint16_t{0});
        return EncodeRunLength(pixels, FYpf.Header().HasPalette);
    }

    // A palette index for every pixel that shows (every pixel of a raw
    // image): an unchanged colour keeps its index, so duplicate entries
    // stay apart; another takes the first entry of its colour, or with
    // Nearest the nearest. False, with the problem noted, for a colour the
    // palette lacks.
    bool PaletteIndices(int32_t d, int32_t i, const std::string& Name, const TRgbaPicture& Picture, const TQuantized& Want,
                        const TQuantized& Own, std::vector<uint16_t>& Indices)
    {
        const TAsYpfImageDef& D = FYpf.Definitions(d).ImageDefs[static_cast<size_t>(i)];
        const size_t n = Want.Size();
        const std::vector<int16_t> ownIndex = Own.Width == Want.Width && Own.Height == Want.Height ? OwnIndices(d, i, Own)
                                                                                                   : std::vector<int16_t>{};
        if (!FLookup)
            FLookup.emplace(FPalette);
        Indices.assign(n, 0);
        int64_t moved = 0;
        std::vector<size_t> missing; // the first few pixels whose colour the palette lacks
        int64_t missingCount = 0;
        for (size_t p = 0; p < n; ++p) {
            if (!D.IsRaw() && Want.Alpha[p] == 0)
                continue;
            int index = !ownIndex.empty() && ownIndex[p] >= 0 && Own.Alpha[p] != 0 && Own.Colour[p] == Want.Colour[p]
                            ? ownIndex[p]
                            : FLookup->Find(Want.Colour[p]);
            if (index < 0) {
                if (!FOptions.Nearest) {
                    if (missing.size() < MissingColoursShown)
                        missing.push_back(p);
                    ++missingCount;
                    continue;
                }
                index = FLookup->Nearest(Picture.Pixels.data() + 4 * p);
                ++moved;
            }
            Indices[p] = static_cast<uint16_t>(index);
        }
        if (missingCount == 1) {
            FProblems.push_back(TrFormat("{}: the colour {} of the pixel at {} is not in the palette (--nearest maps "
                                         "such colours to the nearest one)",
                                         Name, Hex(Picture.Pixels.data() + 4 * missing[0]), At(missing[0], Want.Width)));
            return false;
        }
        if (missingCount > 1) {
            std::string listed;
            for (const size_t p : missing)
                listed += (listed.empty() ? "" : ", ") + TrFormat("{} at {}", Hex(Picture.Pixels.data() + 4 * p), At(p, Want.Width));
            if (missingCount > static_cast<int64_t>(missing.size()))
                listed = TrFormat("{}, ...", listed);
            FProblems.push_back(TrFormat("{}: {} pixels have colours not in the palette ({}) (--nearest maps such colours "
                                         "to the nearest one)",
                                         Name, missingCount, listed));
            return false;
        }
        if (moved > 0)
            FOut.Notes.push_back(TrPluralFormat("{}: {} pixel moved to the nearest palette colour",
                                                "{}: {} pixels moved to the nearest palette colour", moved, Name, moved));
        return true;
    }

    // The palette index each pixel of the image is drawn from; -1 where
    // none is.
    std::vector<int16_t> OwnIndices(int32_t d, int32_t i, const TQuantized& Own) const
    {
        std::vector<int16_t> index(Own.Size(), -1);
        FYpf.VisitPixels(d, i, [&](const TAsYpfSpan& s) {
            if (s.Indices == nullptr)
                return;
            for (int32_t k = 0; k < s.Count; ++k)
                index[static_cast<size_t>(s.Y) * static_cast<size_t>(Own.Width) + static_cast<size_t>(s.X + k)] = s.Indices[k];
        });
        return index;
    }

    // Whether an indexed picture's palette is the sprite's, as the export
    // wrote it or as the import's palette file makes it: each entry it
    // holds the sprite's entry of that index, whatever its transparency.
    [[nodiscard]] bool OnSpritePalette(const TIndexedPicture& Picture) const
    {
        if (Picture.Palette.empty() || Picture.Palette.size() > 256)
            return false;
        const auto matches = [&Picture](const TRgb565Palette& Palette) {
            const auto widened = WidenedPalette(Palette);
            for (size_t k = 0; k < Picture.Palette.size(); ++k)
                if (!std::equal(widened[k].begin(), widened[k].end(), Picture.Palette[k].begin()))
                    return false;
            return true;
        };
        return matches(FYpf.Header().Palette) || matches(FPalette);
    }

    // An indexed picture's indices where its pixels show; -1 where its
    // entry is transparent.
    static std::vector<int16_t> ShownIndices(const TIndexedPicture& Picture)
    {
        std::vector<int16_t> shown(Picture.Indices.size());
        for (size_t p = 0; p < shown.size(); ++p)
            shown[p] = Narrow5(Picture.Palette[Picture.Indices[p]][3]) == 0 ? int16_t{-1} : int16_t{Picture.Indices[p]};
        return shown;
    }

    // Reads the new file back: each changed image must draw what was
    // imported and every other image what it drew before. Only an image
    // block that overlaps the records can make a written field change
    // pixels; such an import is refused.
    void Verify()
    {
        TAsYpf result;
        TMemoryStream stream(FOut.Bytes);
        result.LoadFromStream(stream);
        std::vector<std::string> problems;
        for (int32_t d = 0; d < FYpf.Count(); ++d)
            for (size_t i = 0; i < FYpf.Definitions(d).ImageDefs.size(); ++i) {
                const auto index = static_cast<int32_t>(i);
                if (FPictures[static_cast<size_t>(d)][i].empty())
                    continue;
                const auto changed = FChanged.find({d, index});
                std::optional<TQuantized> now;
                try {
                    now = Quantize(ImagePicture(result, d, index));
                } catch (const Exception&) {
                }
                const TAsYpf& before = FReference ? *FReference : FYpf;
                if (!now || !(*now == (changed != FChanged.end() ? changed->second : Quantize(ImagePicture(before, d, index)))))
                    problems.push_back(TrFormat("{}: the image block overlaps the records, and the fields written would "
                                                "change what this image draws",
                                                PictureName(d, index)));
            }
        if (!problems.empty())
            throw EImportRefused(problems);
    }

    const std::vector<uint8_t>& FOriginal;
    const TExportFiles& FFiles;
    const TImportOptions& FOptions;
    TAsYpf FYpf;
    std::vector<std::vector<std::string>> FPictures; // the picture each image has in an export; empty: none
    TImportResult FOut;
    std::vector<std::string> FProblems;
    TRgb565Palette FPalette;                // the palette the new file has
    std::optional<TAsYpf> FReference;       // the original with that palette, when it changed
    std::optional<PaletteLookup> FLookup;   // on FPalette
    std::map<std::pair<int32_t, int32_t>, TQuantized> FChanged; // what each changed image is to draw
    bool FFromSheet = false; // the pictures are cut from FAtlas at FSheetRects
    TRgbaPicture FAtlas;
    TSheetRects FSheetRects;
};

} // namespace

TImportResult ImportSprite(const std::vector<uint8_t>& Original, const TExportFiles& Files, const TImportOptions& Options)
{
    return TImporter(Original, Files, Options).Run();
}

} // namespace kelvandor
