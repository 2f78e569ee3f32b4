#include "Export.h"

#include "archive/FileWriter.h"
#include "archive/SafePath.h"
#include "archive/Translation.h"
#include "formats/MemberKind.h"
#include "formats/Palette.h"
#include "formats/SpriteSheet.h"
#include "formats/Webp.h"

#include <algorithm>
#include <optional>
#include <set>

namespace kelvandor {

namespace {

// What one export writes: each file made and handed to the export's
// writer, a file that cannot be made or written reported and left out.
class TExportSaver {
public:
    TExportSaver(const TExportWriter& Write, const TExportProblem& Problem) : FWrite(Write), FProblem(Problem) {}

    // Writes the file Name of the bytes Encode makes; what for says what it
    // was for. Its name once written; empty when there was nothing to write
    // or it failed.
    std::string Save(const std::string& What, const std::string& Name, const std::function<std::vector<uint8_t>()>& Encode)
    {
        try {
            const std::vector<uint8_t> bytes = Encode();
            if (bytes.empty())
                return {};
            FWrite(Name, bytes);
            return Name;
        } catch (const std::exception& e) {
            Failed(What, e.what());
            return {};
        }
    }

    void Failed(const std::string& What, const std::string& Message)
    {
        FProblem(What, Message);
        FOk = false;
    }

    // A palette sprite's palette, in the two files editors read.
    void SavePalette(const TAsYpf& Ypf)
    {
        if (!Ypf.Header().HasPalette)
            return;
        const auto text = [](const std::string& Text) { return std::vector<uint8_t>(Text.begin(), Text.end()); };
        Save(Tr("palette"), GimpPaletteFileName, [&] { return text(GimpPalette(Ypf.Header().Palette)); });
        Save(Tr("palette"), JascPaletteFileName, [&] { return text(JascPalette(Ypf.Header().Palette)); });
    }

    void SaveSidecar(const std::string& Json)
    {
        Save(Tr("sidecar"), SidecarFileName, [&] { return std::vector<uint8_t>(Json.begin(), Json.end()); });
    }

    [[nodiscard]] bool Ok() const { return FOk; }

private:
    const TExportWriter& FWrite;
    const TExportProblem& FProblem;
    bool FOk = true;
};

// The sheet of the pictures Planned names: its atlas, and its data beside
// it. Every image is drawn, with a picture of its own or not: drawing is
// what finds a damaged image.
void ExportSheet(const TAsYpf& Ypf, const TExportedFiles& Planned, TExportSaver& Saver)
{
    TSheetPictures pictures;
    for (int32_t d = 0; d < Ypf.Count(); ++d) {
        const auto dd = static_cast<size_t>(d);
        auto& images = pictures.emplace_back();
        for (size_t i = 0; i < Planned.Images[dd].size(); ++i) {
            std::optional<TRgbaPicture>& picture = images.emplace_back();
            try {
                TRgbaPicture drawn = ImagePicture(Ypf, d, static_cast<int32_t>(i));
                if (!Planned.Images[dd][i].empty())
                    picture = std::move(drawn);
            } catch (const std::exception& e) {
                Saver.Failed(TrFormat("definition {}, image {}", d, i), e.what());
            }
        }
    }
    // The data only beside its atlas: without it, it names a missing file.
    std::string data;
    const std::string atlas = Saver.Save(Tr("sheet"), SheetImageFileName, [&] {
        TSpriteSheet sheet = MakeSpriteSheet(Ypf, pictures);
        std::vector<uint8_t> png = EncodePng(sheet.Atlas);
        data = std::move(sheet.Json);
        return png;
    });
    if (!atlas.empty())
        Saver.Save(Tr("sheet"), SheetDataFileName, [&] { return std::vector<uint8_t>(data.begin(), data.end()); });
}

// A file for every image and animation Planned names; the names of those
// written.
TExportedFiles ExportFiles(const TAsYpf& Ypf, const TExportedFiles& Planned, const TExportOptions& Options,
                           TExportSaver& Saver)
{
    TExportedFiles written;
    for (int32_t d = 0; d < Ypf.Count(); ++d) {
        const TAsYpfDefinition& definition = Ypf.Definitions(d);
        const auto dd = static_cast<size_t>(d);
        std::vector<std::string>& images = written.Images.emplace_back();
        for (size_t i = 0; i < definition.ImageDefs.size(); ++i) {
            const auto index = static_cast<int32_t>(i);
            const std::string& name = Planned.Images[dd][i];
            images.push_back(Saver.Save(TrFormat("definition {}, image {}", d, i), name, [&] {
                // Drawn even without a file of its own: drawing is what
                // finds a damaged image, and a picture too large to hold.
                const TRgbaPicture picture = ImagePicture(Ypf, d, index);
                if (name.empty())
                    return std::vector<uint8_t>{};
                if (const std::optional<TIndexedPicture> indexed = IndexedImagePicture(Ypf, d, index, picture))
                    return EncodePng(*indexed);
                return EncodePng(picture);
            }));
        }
        std::vector<std::string>& animations = written.Animations.emplace_back();
        for (size_t a = 0; a < definition.AnimationDefs.size(); ++a) {
            const std::string& name = Planned.Animations[dd][a];
            const auto index = static_cast<int32_t>(a);
            size_t quantised = 0, short_ = 0;
            animations.push_back(name.empty() ? std::string()
                                              : Saver.Save(TrFormat("definition {}, animation {}", d, a), name, [&] {
                                                    if (Options.Animations == AnimationFormat::Webp)
                                                        return EncodeAnimationWebp(Ypf, d, index);
                                                    GifAnimation gif = EncodeAnimationGif(Ypf, d, index, Options.Gif);
                                                    quantised = gif.QuantisedFrames;
                                                    short_ = gif.ShortFrames;
                                                    return std::move(gif.Bytes);
                                                }));
            if (!animations.back().empty() && quantised > 0 && Options.Quantised)
                Options.Quantised(d, index, quantised);
            if (!animations.back().empty() && short_ > 0 && Options.ShortFrames)
                Options.ShortFrames(d, index, short_);
        }
    }
    return written;
}

} // namespace

bool ExportSprite(const TAsYpf& Ypf, const TExportWriter& Write, const TExportProblem& Problem, const TSpriteOrigin* Origin,
                  const TExportOptions& Options)
{
    TExportSaver saver(Write, Problem);
    const TExportedFiles planned = ExportedFiles(Ypf, Options.Animations);
    if (Options.Sheet) {
        ExportSheet(Ypf, planned, saver);
        saver.SavePalette(Ypf);
        saver.SaveSidecar(SidecarJson(Ypf, {}, Origin, true));
    } else {
        const TExportedFiles written = ExportFiles(Ypf, planned, Options, saver);
        saver.SavePalette(Ypf);
        saver.SaveSidecar(SidecarJson(Ypf, written, Origin));
    }
    return saver.Ok();
}

EExportWouldReplace::EExportWouldReplace(const std::filesystem::path& Folder, std::vector<std::string> Names)
    : Exception([&] {
          std::string listed;
          for (const std::string& name : Names)
              listed += (listed.empty() ? "" : ", ") + name;
          return TrPluralFormat("{} holds a file that differs from what export writes: {}; nothing written",
                                "{} holds files that differ from what export writes: {}; nothing written", Names.size(),
                                Folder.string(), listed);
      }()),
      FNames(std::move(Names))
{
}

bool ExportSprite(const TAsYpf& Ypf, const TOutputFolder& Folder, const TExportProblem& Problem, const TSpriteOrigin* Origin,
                  bool Overwrite, const TExportOptions& Options)
{
    // Made in memory first: what is on disk is weighed before anything is
    // written.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    // Which file each reduction was made for: told once that file is in
    // the folder.
    struct Reduction {
        std::string Name;
        int32_t Index, Animation;
        size_t Frames;
        bool Short; // frames too short to play at their time, not colours reduced
    };
    std::vector<Reduction> reductions;
    TExportOptions inMemory = Options;
    inMemory.Quantised = [&](int32_t d, int32_t a, size_t frames) {
        reductions.push_back({files.back().first, d, a, frames, false});
    };
    inMemory.ShortFrames = [&](int32_t d, int32_t a, size_t frames) {
        reductions.push_back({files.back().first, d, a, frames, true});
    };
    bool ok = ExportSprite(
        Ypf, [&files](const std::string& Name, const std::vector<uint8_t>& Bytes) { files.emplace_back(Name, Bytes); }, Problem,
        Origin, inMemory);
    std::vector<std::string> differing;
    std::vector<bool> same(files.size(), false);
    for (size_t k = 0; k < files.size(); ++k) {
        const TOutputFolder::TExisting existing = Folder.Compare(files[k].first, files[k].second);
        same[k] = existing == TOutputFolder::TExisting::Same;
        if (existing == TOutputFolder::TExisting::Different)
            differing.push_back(files[k].first);
    }
    if (!differing.empty() && !Overwrite)
        throw EExportWouldReplace(Folder.Path(), differing);
    // A name no file can be written at (a link, a folder) is found before
    // anything is written: an export half over the old one is neither.
    bool blocked = false;
    for (size_t k = 0; k < files.size(); ++k) {
        if (same[k])
            continue;
        try {
            Folder.CheckReplaceable(files[k].first);
        } catch (const std::exception& e) {
            Problem(files[k].first, e.what());
            blocked = true;
        }
    }
    if (blocked)
        return false;
    for (size_t k = 0; k < files.size(); ++k) {
        if (same[k])
            continue;
        try {
            Folder.WriteFile(files[k].first, TSubfolders::MustExist, files[k].second);
        } catch (const std::exception& e) {
            Problem(files[k].first, e.what());
            ok = false;
            files[k].first.clear(); // not there: no reduction of it to tell
        }
    }
    for (const Reduction& r : reductions) {
        const auto& tell = r.Short ? Options.ShortFrames : Options.Quantised;
        if (tell && std::any_of(files.begin(), files.end(), [&r](const auto& file) { return file.first == r.Name; }))
            tell(r.Index, r.Animation, r.Frames);
    }
    return ok;
}

std::vector<TSpriteFolder> SpriteFolders(const TAsDat& Dat)
{
    std::vector<TSpriteFolder> folders;
    std::set<std::filesystem::path> used;
    for (int32_t m = 0; m < Dat.Count(); ++m) {
        if (MemberKind(Dat.NameView(m)) != TMemberKind::Sprite)
            continue;
        TSpriteFolder& folder = folders.emplace_back();
        folder.Index = m;
        std::filesystem::path relative;
        try {
            relative = CheckedMemberPath(Dat.NameView(m));
        } catch (const EUnsafeName& e) {
            folder.Problem = e.what();
            continue;
        }
        if (!used.insert(relative).second) {
            relative.replace_filename(relative.stem().string() + "~" + std::to_string(m) + relative.extension().string());
            if (!used.insert(relative).second) {
                folder.Problem = Tr("its folder is taken by another member");
                continue;
            }
            folder.Renamed = true;
        }
        folder.Relative = std::move(relative);
    }
    return folders;
}

void SaveImagePng(const TAsYpf& Ypf, int32_t AIndex, int32_t AImageDefIndex, const std::filesystem::path& Path)
{
    WriteNamedFile(Path, EncodePng(ImagePicture(Ypf, AIndex, AImageDefIndex)));
}

void SaveAnimationWebp(const TAsYpf& Ypf, int32_t AIndex, int32_t AAnimationIndex, const std::filesystem::path& Path)
{
    WriteNamedFile(Path, EncodeAnimationWebp(Ypf, AIndex, AAnimationIndex));
}

void SaveAnimationGif(const TAsYpf& Ypf, int32_t AIndex, int32_t AAnimationIndex, const std::filesystem::path& Path,
                      const TGifOptions& Options)
{
    WriteNamedFile(Path, EncodeAnimationGif(Ypf, AIndex, AAnimationIndex, Options).Bytes);
}

} // namespace kelvandor
