#include "Export.h"

#include "archive/FileWriter.h"
#include "archive/SafePath.h"
#include "archive/Translation.h"
#include "formats/MemberKind.h"
#include "formats/Palette.h"
#include "formats/SpriteSheet.h"

#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <memory>
#include <set>

namespace kelvandor {

namespace {

// Frees a WebP object however the encoding ends.
struct TWebPPicture : WebPPicture {
    TWebPPicture()
    {
        if (!WebPPictureInit(this))
            throw Exception(Tr("WebP: the library does not match its headers"));
    }
    ~TWebPPicture() { WebPPictureFree(this); }
    TWebPPicture(const TWebPPicture&) = delete;
    TWebPPicture& operator=(const TWebPPicture&) = delete;
};

struct TWebPData : WebPData {
    TWebPData() { WebPDataInit(this); }
    ~TWebPData() { WebPDataClear(this); }
    TWebPData(const TWebPData&) = delete;
    TWebPData& operator=(const TWebPData&) = delete;
};

struct TAnimEncoderDelete {
    void operator()(WebPAnimEncoder* Encoder) const { WebPAnimEncoderDelete(Encoder); }
};

// A frame's duration travels in 24 bits; the encoder refuses a step between
// two timestamps beyond it.
constexpr uint32_t MaxFrameStep = (1u << 24) - 1;

} // namespace

std::vector<uint8_t> EncodeAnimationWebp(const TAsYpf& Ypf, int32_t AIndex, int32_t AAnimationIndex)
{
    const TAsYpfAnimationDef& animation = CheckedAnimation(Ypf, AIndex, AAnimationIndex);
    if (animation.Frames.empty())
        throw EArgumentOutOfRange();
    const TAnimationCanvas canvas = AnimationCanvas(Ypf, AIndex, AAnimationIndex);
    return EncodeFramesWebp(canvas.Width, canvas.Height, PlayedFrameCount(animation) == animation.Frames.size(),
                            [&](const auto& show) { VisitAnimationFrames(Ypf, AIndex, AAnimationIndex, canvas, show); });
}

std::vector<uint8_t> EncodeFramesWebp(int32_t Width, int32_t Height, bool Loop, const TFrameSource& Frames)
{
    if (Width > WEBP_MAX_DIMENSION || Height > WEBP_MAX_DIMENSION)
        throw EPictureTooLarge();

    WebPAnimEncoderOptions options;
    if (!WebPAnimEncoderOptionsInit(&options))
        throw Exception(Tr("WebP: the library does not match its headers"));
    options.anim_params.loop_count = Loop ? 0 : 1;
    options.anim_params.bgcolor = 0; // transparent, like the canvas between frames
    const std::unique_ptr<WebPAnimEncoder, TAnimEncoderDelete> encoder(WebPAnimEncoderNew(Width, Height, &options));
    if (!encoder)
        throw EOutOfMemory();
    WebPConfig config;
    if (!WebPConfigInit(&config))
        throw Exception(Tr("WebP: the library does not match its headers"));
    config.lossless = 1;
    config.exact = 1; // keep colours under transparent pixels as they are
    const auto fail = [&encoder] { throw Exception(std::string("WebP: ") + WebPAnimEncoderGetError(encoder.get())); };

    uint32_t timestamp = 0; // wraps like the encoder's: only steps matter
    Frames([&](const std::vector<uint8_t>& pixels, uint32_t time) {
        TWebPPicture picture;
        picture.use_argb = 1;
        picture.width = Width;
        picture.height = Height;
        if (!WebPPictureImportRGBA(&picture, pixels.data(), Width * 4))
            throw EOutOfMemory();
        if (!WebPAnimEncoderAdd(encoder.get(), &picture, static_cast<int>(timestamp), &config))
            fail();
        // The same pixels again lengthen the frame the encoder holds.
        uint32_t remaining = time;
        for (; remaining > MaxFrameStep; remaining -= MaxFrameStep) {
            timestamp += MaxFrameStep;
            if (!WebPAnimEncoderAdd(encoder.get(), &picture, static_cast<int>(timestamp), &config))
                fail();
        }
        timestamp += remaining;
    });
    if (!WebPAnimEncoderAdd(encoder.get(), nullptr, static_cast<int>(timestamp), nullptr))
        fail();
    TWebPData data;
    if (!WebPAnimEncoderAssemble(encoder.get(), &data))
        fail();
    return {data.bytes, data.bytes + data.size};
}

bool ExportSprite(const TAsYpf& Ypf, const TExportWriter& Write, const TExportProblem& Problem, const TSpriteOrigin* Origin,
                  const TExportOptions& Options)
{
    bool ok = true;
    // The file's name when written; empty when there was nothing to write
    // or it failed.
    const auto save = [&](const std::string& what, const std::string& name, const std::function<std::vector<uint8_t>()>& encode) {
        try {
            const std::vector<uint8_t> bytes = encode();
            if (bytes.empty())
                return std::string();
            Write(name, bytes);
            return name;
        } catch (const std::exception& e) {
            Problem(what, e.what());
            ok = false;
            return std::string();
        }
    };

    // A palette sprite's palette, in the two files editors read.
    const auto savePalette = [&] {
        if (!Ypf.Header().HasPalette)
            return;
        const auto text = [](const std::string& Text) { return std::vector<uint8_t>(Text.begin(), Text.end()); };
        save(Tr("palette"), GimpPaletteFileName, [&] { return text(GimpPalette(Ypf.Header().Palette)); });
        save(Tr("palette"), JascPaletteFileName, [&] { return text(JascPalette(Ypf.Header().Palette)); });
    };
    const TExportedFiles planned = ExportedFiles(Ypf, Options.Animations);
    if (Options.Sheet) {
        TSheetPictures pictures;
        for (int32_t d = 0; d < Ypf.Count(); ++d) {
            const auto dd = static_cast<size_t>(d);
            auto& images = pictures.emplace_back();
            for (size_t i = 0; i < planned.Images[dd].size(); ++i) {
                std::optional<TRgbaPicture>& picture = images.emplace_back();
                // Drawn even without a picture of its own, as below.
                try {
                    TRgbaPicture drawn = ImagePicture(Ypf, d, static_cast<int32_t>(i));
                    if (!planned.Images[dd][i].empty())
                        picture = std::move(drawn);
                } catch (const std::exception& e) {
                    Problem(TrFormat("definition {}, image {}", d, i), e.what());
                    ok = false;
                }
            }
        }
        // The data only beside its atlas: without it, it names a missing file.
        std::string data;
        const std::string atlas = save(Tr("sheet"), SheetImageFileName, [&] {
            TSpriteSheet sheet = MakeSpriteSheet(Ypf, pictures);
            std::vector<uint8_t> png = EncodePng(sheet.Atlas);
            data = std::move(sheet.Json);
            return png;
        });
        if (!atlas.empty())
            save(Tr("sheet"), SheetDataFileName, [&] { return std::vector<uint8_t>(data.begin(), data.end()); });
        savePalette();
        const std::string sidecar = SidecarJson(Ypf, {}, Origin, true);
        save(Tr("sidecar"), SidecarFileName, [&] { return std::vector<uint8_t>(sidecar.begin(), sidecar.end()); });
        return ok;
    }
    TExportedFiles written;
    for (int32_t d = 0; d < Ypf.Count(); ++d) {
        const TAsYpfDefinition& definition = Ypf.Definitions(d);
        const auto dd = static_cast<size_t>(d);
        std::vector<std::string>& images = written.Images.emplace_back();
        for (size_t i = 0; i < definition.ImageDefs.size(); ++i) {
            const auto index = static_cast<int32_t>(i);
            const std::string& name = planned.Images[dd][i];
            images.push_back(save(TrFormat("definition {}, image {}", d, i), name, [&] {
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
            const std::string& name = planned.Animations[dd][a];
            const auto index = static_cast<int32_t>(a);
            size_t quantised = 0;
            animations.push_back(name.empty() ? std::string()
                                              : save(TrFormat("definition {}, animation {}", d, a), name, [&] {
                                                    if (Options.Animations == AnimationFormat::Webp)
                                                        return EncodeAnimationWebp(Ypf, d, index);
                                                    GifAnimation gif = EncodeAnimationGif(Ypf, d, index, Options.Gif);
                                                    quantised = gif.QuantisedFrames;
                                                    return std::move(gif.Bytes);
                                                }));
            if (!animations.back().empty() && quantised > 0 && Options.Quantised)
                Options.Quantised(d, index, quantised);
        }
    }
    savePalette();
    const std::string sidecar = SidecarJson(Ypf, written, Origin);
    save(Tr("sidecar"), SidecarFileName, [&] { return std::vector<uint8_t>(sidecar.begin(), sidecar.end()); });
    return ok;
}

EExportWouldReplace::EExportWouldReplace(const std::filesystem::path& Folder, const std::vector<std::string>& Names)
    : Exception([&] {
          std::string listed;
          for (const std::string& name : Names)
              listed += (listed.empty() ? "" : ", ") + name;
          return TrPluralFormat("{} holds a file that differs from what export writes: {}; nothing written (--overwrite "
                                "replaces it)",
                                "{} holds files that differ from what export writes: {}; nothing written (--overwrite "
                                "replaces them)",
                                Names.size(), Folder.string(), listed);
      }())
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
    };
    std::vector<Reduction> reductions;
    TExportOptions inMemory = Options;
    inMemory.Quantised = [&](int32_t d, int32_t a, size_t frames) {
        reductions.push_back({files.back().first, d, a, frames});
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
    if (Options.Quantised)
        for (const Reduction& r : reductions)
            if (std::any_of(files.begin(), files.end(), [&r](const auto& file) { return file.first == r.Name; }))
                Options.Quantised(r.Index, r.Animation, r.Frames);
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
