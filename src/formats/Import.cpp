#include "Import.h"

#include "archive/NameQuoting.h"
#include "archive/Streams.h"
#include "archive/Translation.h"
#include "formats/ExportNames.h"
#include "formats/ImportPixels.h"
#include "formats/InputFiles.h"
#include "formats/Palette.h"
#include "formats/RgbaView.h"
#include "formats/SpriteSheet.h"
#include "formats/YpfEncode.h"
#include "platform/SystemError.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <map>
#include <optional>

namespace kelvandor {

namespace {

std::string Joined(const std::vector<TImportProblem>& Problems)
{
    std::string text;
    for (const TImportProblem& problem : Problems)
        text += (text.empty() ? "" : "\n") + problem.Text;
    return text;
}

} // namespace

EImportRefused::EImportRefused(std::vector<TImportProblem> Problems)
    : Exception(Joined(Problems)), FProblems(std::move(Problems))
{
}

void CheckExportFolder(const std::filesystem::path& Folder)
{
    std::error_code error;
    if (!std::filesystem::is_directory(Folder, error)) {
        if (std::filesystem::exists(Folder, error))
            throw Exception(TrFormat("{} is not a folder", TextInMessage(Folder.string())));
        throw Exception(TrFormat("the folder {} does not exist", TextInMessage(Folder.string())));
    }
}

TExportFiles FolderFiles(const std::filesystem::path& Folder)
{
    // Said of the folder itself, not of the first file looked for in it.
    CheckExportFolder(Folder);
    return [Folder](const std::string& Name) {
        const std::filesystem::path path = Folder / Name;
        std::error_code error;
        if (std::filesystem::symlink_status(path, error).type() == std::filesystem::file_type::not_found) {
            const EFOpenError missing(path.string(), os::SystemError{ENOENT}.Text(), ENOENT);
            throw EExportFileMissing(missing.what(), missing.Cause());
        }
        return ReadInputFile(path, ExportFileKind(Name));
    };
}

namespace {

// The most bytes of RGBA a picture of another size than its image's may
// decode to: a megabyte, and beyond that in proportion to its file. A
// deflated stream of zeros shrinks a thousandfold, so a small file may
// otherwise claim a picture of hundreds of megabytes.
[[nodiscard]] int64_t MaxDecodedPicture(int64_t FileSize)
{
    return (int64_t{1} << 20) + 128 * FileSize;
}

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
            throw EImportRefused({{TImportProblemKind::Other, std::string(SidecarFileName) + ": " + e.what()}});
        }
        const TSpriteOrigin origin = SpriteOriginOf(FOriginal);
        std::vector<std::string> problems;
        SidecarEdits edits = ReadSidecar(FYpf, text, problems, &origin);
        for (std::string& problem : problems)
            Refuse(std::move(problem));
        if (!FProblems.empty())
            throw EImportRefused(FProblems);
        return edits;
    }

    // An edited palette file: the palette swap of a whole sprite. The
    // export writes the palette twice, in two formats; one of them edited
    // gives the new palette, both edited must agree. A file not there is
    // taken as unedited (exports of old had none); one there that cannot be
    // read is refused.
    void Palette()
    {
        const TRgb565Palette& own = FYpf.Header().Palette;
        std::optional<TRgb565Palette> edited;
        std::string from;
        for (const char* file : {GimpPaletteFileName, JascPaletteFileName}) {
            std::vector<uint8_t> bytes;
            try {
                bytes = FFiles(file);
            } catch (const EExportFileMissing&) {
                continue;
            } catch (const std::exception& e) {
                // Something that is there but cannot be read (a folder, a
                // FIFO, a link to a device) is no edit to pass over.
                Refuse(std::string(file) + ": " + e.what());
                continue;
            }
            TRgb565Palette palette;
            try {
                palette = ReadPaletteFile(file, bytes);
            } catch (const std::exception& e) {
                Refuse(e.what());
                continue;
            }
            if (palette == own)
                continue;
            if (edited && *edited != palette) {
                Refuse(TrFormat("{} and {} are both edited, and differently: edit one of them, or make them agree", from,
                                file));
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
                if (count++ < static_cast<int64_t>(ListedInALine))
                    changed += (changed.empty() ? "" : ", ") + std::to_string(k);
            }
        if (count > static_cast<int64_t>(ListedInALine))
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
                Refuse(std::string(name) + ": " + e.what());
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
                Refuse(TrFormat("{}: {} x {} pixels from a {}-byte file: an atlas larger than export's ({} x {}) may "
                                "decode to {} bytes at most, not {}",
                                name, width, height, atlas.size(), own.Width, own.Height, allowed, decoded));
            else {
                std::vector<std::string> problems;
                FSheetRects = ReadSheetRects(data, wanted, width, height, problems);
                for (std::string& problem : problems)
                    Refuse(std::move(problem));
            }
            if (FProblems.empty())
                FAtlas = png.Pixels();
        } catch (const std::exception& e) {
            Refuse(name + ": " + e.what());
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
            return std::string(SheetImageFileName) + " (" + ImageStem(d, i) + ")";
        return FPictures[static_cast<size_t>(d)][static_cast<size_t>(i)];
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

    // Where an image's picture comes from: its own PNG, or its rectangle of
    // the sheet's atlas (already decoded); or nowhere, for an image the
    // export gave no picture. Width and Rows are the picture's size there.
    struct TPictureSource {
        std::string Name; // what messages call it
        std::vector<uint8_t> Bytes;
        std::optional<PngReader> Png; // on Bytes
        const TSheetRect* Cut = nullptr;
        int64_t Width = 0, Rows = 0;
        [[nodiscard]] bool HasPicture() const { return Png || Cut; }
    };
    // The bounds an image is given: its picture's size at its base point.
    struct TBounds {
        int64_t StartX = 0, StartY = 0, EndX = 0, EndY = 0;
    };
    // A decoded picture, and its indices and palette when it is an indexed
    // PNG.
    struct TDecoded {
        TRgbaPicture Pixels;
        TIndexedPicture Indexed;
    };

    // One image: its picture found, its bounds worked out, its pixels
    // encoded anew when they changed, and the file patched. Each step notes
    // its problems and ends the image there.
    void Image(int32_t d, int32_t i, int64_t BaseX, int64_t BaseY)
    {
        TPictureSource source;
        if (!FindPicture(d, i, source))
            return;
        const std::optional<TBounds> bounds = NewBounds(source, BaseX, BaseY);
        if (!bounds)
            return;
        std::optional<YpfEncodedImage> encoded;
        if (source.HasPicture()) {
            const std::optional<TDecoded> decoded = Decode(d, i, source);
            if (!decoded || !Reencode(d, i, source.Name, *decoded, encoded))
                return;
            WarnOfNewSize(d, i, source, *bounds);
        }
        Patch(d, i, source.Name, *bounds, encoded);
    }

    // Where image i of definition d takes its picture from; false, with the
    // problem noted, when its PNG cannot be read.
    bool FindPicture(int32_t d, int32_t i, TPictureSource& Source)
    {
        const TAsYpfImageDef& D = FYpf.Definitions(d).ImageDefs[static_cast<size_t>(i)];
        const std::string& file = FPictures[static_cast<size_t>(d)][static_cast<size_t>(i)];
        Source.Width = int64_t{D.EndX} - D.StartX;
        Source.Rows = int64_t{D.EndY} - D.StartY;
        if (file.empty()) {
            Source.Name = std::string(SidecarFileName) + ": Definitions[" + std::to_string(d) + "].ImageDefs[" + std::to_string(i) + "]";
            return true;
        }
        Source.Name = PictureName(d, i);
        if (FFromSheet) {
            Source.Cut = &FSheetRects.at({d, i});
            Source.Width = Source.Cut->Width;
            Source.Rows = Source.Cut->Height;
            return true;
        }
        try {
            Source.Bytes = FFiles(Source.Name);
            Source.Png.emplace(Source.Bytes);
        } catch (const std::exception& e) {
            Refuse(Source.Name + ": " + e.what());
            return false;
        }
        Source.Width = Source.Png->Width();
        Source.Rows = Source.Png->Height();
        return true;
    }

    // The bounds follow from the base point and the size, and are checked
    // before any pixel is decoded. A base point far outside 32 bits is
    // refused before the sums could overflow.
    std::optional<TBounds> NewBounds(const TPictureSource& Source, int64_t BaseX, int64_t BaseY)
    {
        const auto fits = [](int64_t v) { return v >= INT16_MIN && v <= INT16_MAX; };
        const auto fits32 = [](int64_t v) { return v > INT32_MIN && v <= INT32_MAX; };
        if (!fits32(BaseX) || !fits32(BaseY)) {
            Refuse(TrFormat("{}: the base point {},{} leaves the 16-bit range", Source.Name, BaseX, BaseY));
            return std::nullopt;
        }
        const TBounds b{-BaseX, -BaseY, -BaseX + Source.Width, -BaseY + Source.Rows};
        if (!fits(b.StartX) || !fits(b.StartY) || !fits(b.EndX) || !fits(b.EndY)) {
            Refuse(TrFormat("{}: the bounds {}..{} by {}..{} leave the 16-bit range", Source.Name, b.StartX, b.EndX, b.StartY,
                            b.EndY));
            return std::nullopt;
        }
        return b;
    }

    // The picture's pixels. A picture of the image's own size takes what
    // the image itself claims; one of another size may not decode to far
    // more than its file holds.
    std::optional<TDecoded> Decode(int32_t d, int32_t i, TPictureSource& Source)
    {
        const TAsYpfImageDef& D = FYpf.Definitions(d).ImageDefs[static_cast<size_t>(i)];
        const int64_t ownWidth = int64_t{D.EndX} - D.StartX, ownRows = int64_t{D.EndY} - D.StartY;
        const int64_t decoded = Source.Width * Source.Rows * 4, allowed = MaxDecodedPicture(static_cast<int64_t>(Source.Bytes.size()));
        if (Source.Png && (Source.Width != ownWidth || Source.Rows != ownRows) && decoded > allowed) {
            Refuse(TrFormat("{}: {} x {} pixels from a {}-byte file: a picture not of the image's own size ({} x {}) may "
                            "decode to {} bytes at most, not {}",
                            Source.Name, Source.Width, Source.Rows, Source.Bytes.size(), ownWidth, ownRows, allowed, decoded));
            return std::nullopt;
        }
        TDecoded out; // a sheet's atlas is never indexed
        try {
            out.Pixels = Source.Cut ? Cut(TRgbaView(FAtlas, *Source.Cut)) : Source.Png->Pixels(out.Indexed);
        } catch (const std::exception& e) {
            Refuse(Source.Name + ": " + e.what());
            return std::nullopt;
        }
        return out;
    }

    // The picture at the sprite's precision against the image's own: the
    // same changes nothing (Encoded stays empty); another is encoded anew.
    // Warns of a picture that seems to have lost its alpha. False, with the
    // problem noted, when the image cannot take the picture.
    bool Reencode(int32_t d, int32_t i, const std::string& Name, const TDecoded& Picture,
                  std::optional<YpfEncodedImage>& Encoded)
    {
        const TAsYpfImageDef& D = FYpf.Definitions(d).ImageDefs[static_cast<size_t>(i)];
        const TQuantized want = Quantize(Picture.Pixels);
        const TQuantized own = Quantize(ImagePicture(FYpf, d, i));
        // An indexed picture on the sprite's palette says which entry each
        // pixel is: taken as it is, duplicate colours apart.
        std::vector<int16_t> wantIndex;
        if (D.HasPixelData() && FEncoder.OnSpritePalette(Picture.Indexed))
            wantIndex = TImageEncoder::ShownIndices(Picture.Indexed);
        const auto transparent = [](const TQuantized& q) { return std::count(q.Alpha.begin(), q.Alpha.end(), uint8_t{0}); };
        if (const int64_t before = transparent(own), now = transparent(want); LostItsAlpha(before, now))
            FOut.Warnings.push_back(now == 0 ? TrFormat("{} has no transparent pixel, the original had {}: did the editor "
                                                        "drop the alpha channel?",
                                                        Name, before)
                                             : TrFormat("{} has {} transparent pixels, the original had {}: did the "
                                                        "editor drop the alpha channel?",
                                                        Name, now, before));
        const bool same = wantIndex.empty() ? want == own : want.Alpha == own.Alpha && wantIndex == FEncoder.OwnIndices(d, i, own);
        if (same)
            return true;
        TQuantized drawn;
        Encoded = FEncoder.Encode(d, i, Name, Picture.Pixels, want, own, wantIndex, drawn);
        if (!Encoded)
            return false;
        FChanged.emplace(std::make_pair(d, i), std::move(drawn));
        return true;
    }

    // A picture of another size is written, and said.
    void WarnOfNewSize(int32_t d, int32_t i, const TPictureSource& Source, const TBounds& New)
    {
        const TAsYpfImageDef& D = FYpf.Definitions(d).ImageDefs[static_cast<size_t>(i)];
        const int64_t ownWidth = int64_t{D.EndX} - D.StartX, ownRows = int64_t{D.EndY} - D.StartY;
        const int64_t width = Source.Width, rows = Source.Rows;
        if (width == ownWidth && rows == ownRows)
            return;
        FOut.Warnings.push_back(TrFormat("{} is {}×{}, the image was {}×{}; its bounds {} from {} to {}", Source.Name, width,
                                         rows, ownWidth, ownRows,
                                         width * rows > ownWidth * ownRows   ? Tr("grow")
                                         : width * rows < ownWidth * ownRows ? Tr("shrink")
                                                                             : Tr("change"),
                                         Bounds(D.StartX, D.StartY, D.EndX, D.EndY),
                                         Bounds(New.StartX, New.StartY, New.EndX, New.EndY)));
    }

    // The image's record given its new bounds, and its new pixels appended
    // to the image block.
    void Patch(int32_t d, int32_t i, const std::string& Name, const TBounds& New,
               const std::optional<YpfEncodedImage>& Encoded)
    {
        const TAsYpfImageDef& D = FYpf.Definitions(d).ImageDefs[static_cast<size_t>(i)];
        YpfPatcher patcher(FYpf, FOut.Bytes);
        if (New.StartX != D.StartX || New.StartY != D.StartY || New.EndX != D.EndX || New.EndY != D.EndY) {
            patcher.SetBounds(d, i, static_cast<int16_t>(New.StartX), static_cast<int16_t>(New.StartY),
                              static_cast<int16_t>(New.EndX), static_cast<int16_t>(New.EndY));
            FOut.Notes.push_back(TrFormat("{}: bounds {} to {}", Name, Bounds(D.StartX, D.StartY, D.EndX, D.EndY),
                                          Bounds(New.StartX, New.StartY, New.EndX, New.EndY)));
        }
        // A raw image without pixel data has nothing to append.
        if (Encoded && !(D.IsRaw() && !D.HasPixelData())) {
            if (patcher.Append(d, i, *Encoded))
                FOut.Notes.push_back(TrFormat("{}: encoded anew, {} bytes appended", Name, Encoded->Size()));
            else
                Refuse(TrFormat("{}: the image block would pass the 2 GiB its offsets can reach", Name));
        }
    }

    // Reads the new file back: each changed image must draw what was
    // imported and every other image what it drew before. Only an image
    // block that overlaps the records can make a written field change
    // pixels; such an import is refused, with what drawing the image now
    // says where it fails.
    void Verify()
    {
        TAsYpf result;
        TMemoryStream stream(FOut.Bytes);
        result.LoadFromStream(stream);
        for (int32_t d = 0; d < FYpf.Count(); ++d)
            for (size_t i = 0; i < FYpf.Definitions(d).ImageDefs.size(); ++i) {
                const auto index = static_cast<int32_t>(i);
                if (FPictures[static_cast<size_t>(d)][i].empty())
                    continue;
                TQuantized now;
                try {
                    now = Quantize(ImagePicture(result, d, index));
                } catch (const Exception& e) {
                    Refuse(TrFormat("{}: the new file does not draw this image: {}", PictureName(d, index), e.what()));
                    continue;
                }
                const auto changed = FChanged.find({d, index});
                const TAsYpf& before = FReference ? *FReference : FYpf;
                if (!(now == (changed != FChanged.end() ? changed->second : Quantize(ImagePicture(before, d, index)))))
                    Refuse(TrFormat("{}: the image block overlaps the records, and the fields written would change what "
                                    "this image draws",
                                    PictureName(d, index)));
            }
        if (!FProblems.empty())
            throw EImportRefused(FProblems);
    }

    void Refuse(std::string Text) { FProblems.push_back({TImportProblemKind::Other, std::move(Text)}); }

    const std::vector<uint8_t>& FOriginal;
    const TExportFiles& FFiles;
    const TImportOptions& FOptions;
    TAsYpf FYpf;
    std::vector<std::vector<std::string>> FPictures; // the picture each image has in an export; empty: none
    TImportResult FOut;
    std::vector<TImportProblem> FProblems;
    TRgb565Palette FPalette;                // the palette the new file has
    std::optional<TAsYpf> FReference;       // the original with that palette, when it changed
    TImageEncoder FEncoder{FYpf, FPalette, FOptions.Nearest, FProblems, FOut.Notes};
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
