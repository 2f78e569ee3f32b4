#pragma once
// Sprite exports that keep what the screen loses: an image as a PNG with
// straight alpha, cropped to its own bounds; an animation as a lossless
// animated WebP (or GIF) with its frame times; and a JSON sidecar that says where
// every picture's base point lies. The viewer's save commands and the
// command line's export both go through here.

#include "archive/Errors.h"
#include "archive/FileWriter.h"
#include "formats/Animation.h"
#include "formats/Gif.h"
#include "formats/Picture.h"
#include "formats/Png.h"
#include "formats/Rgb565.h"
#include "formats/Sidecar.h"
#include "formats/Webp.h"
#include "formats/asypf.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kelvandor {

// Where an export's files go: Write stores the file Name with Bytes, or
// throws.
using TExportWriter = std::function<void(const std::string& Name, const std::vector<uint8_t>& Bytes)>;
// A file an export could not make or write: what it was for ("definition
// 0, image 2", "sidecar") and the error's message.
using TExportProblem = std::function<void(const std::string& What, const std::string& Message)>;

// How an export writes what it writes and lays its files out.
struct TExportOptions {
    // Animations as animated WebP (lossless), or as animated GIF with Gif.
    AnimationFormat Animations = AnimationFormat::Webp;
    TGifOptions Gif;
    // Told, once the file is written, of each GIF whose frames of more than
    // 255 colours were reduced: the definition, the animation and how many
    // frames.
    std::function<void(int32_t AIndex, int32_t AAnimationIndex, size_t Frames)> Quantised;
    // Told the same way of each GIF with frames too short to play at their
    // time (GifAnimation::ShortFrames); the WebP export keeps their times.
    std::function<void(int32_t AIndex, int32_t AAnimationIndex, size_t Frames)> ShortFrames;
    // One sheet (SheetImageFileName, SheetDataFileName: see SpriteSheet.h)
    // holding every picture, with the animations as its frame tags, instead
    // of a file per image and animation.
    bool Sheet = false;
};

// Exports Ypf: a picture for every image and an animation for every
// animation that ExportedFiles names (or with Options.Sheet the sheet of
// those pictures), and the sidecar naming the files written and, when
// Origin is given, the file Ypf was loaded from. A file that cannot be made
// or written is reported through Problem and left out, the rest still
// written; so is a damaged image that cannot be drawn, with or without a
// picture of its own. False when anything was reported.
bool ExportSprite(const TAsYpf& Ypf, const TExportWriter& Write, const TExportProblem& Problem,
                  const TSpriteOrigin* Origin = nullptr, const TExportOptions& Options = {});
// An export into a folder whose files differ from what it would write:
// most likely edits of an earlier export, which are not thrown away unasked.
class EExportWouldReplace : public Exception {
public:
    EExportWouldReplace(const std::filesystem::path& Folder, std::vector<std::string> Names);
    // The files that differ, by their names in the folder.
    [[nodiscard]] const std::vector<std::string>& Names() const { return FNames; }

private:
    std::vector<std::string> FNames;
};
// The same into a folder that exists, each file under its own name. Every
// file is made first; a file already there with the same bytes is left as
// it is, and one with other bytes is replaced only with Overwrite: without
// it, EExportWouldReplace names them all and nothing is written. A name
// that holds what no file is written over (a link, a folder) is reported
// through Problem, every such name, and then nothing is written either.
bool ExportSprite(const TAsYpf& Ypf, const TOutputFolder& Folder, const TExportProblem& Problem,
                  const TSpriteOrigin* Origin = nullptr, bool Overwrite = false, const TExportOptions& Options = {});

// Where an export of every sprite of an archive puts each one, and where an
// import of such an export finds it again: a folder named after the
// member, extension kept, so that no folder shares a name with a file an
// export writes. A later member whose folder an earlier one took gets
// NAME~INDEX instead.
struct TSpriteFolder {
    int32_t Index = 0;             // the member
    std::filesystem::path Relative; // its folder inside the export; empty when Problem says why there is none
    std::string Problem;            // a name extract refuses, or a folder taken by other members
    bool Renamed = false;           // NAME~INDEX: it shares its name with an earlier member
};
// The folders of the sprite members of dat, in archive order.
[[nodiscard]] std::vector<TSpriteFolder> SpriteFolders(const TAsDat& Dat);

// The viewer's saves: the shown image as PNG, the selected animation as
// animated WebP or GIF. The errors are those of the functions above.
void SaveImagePng(const TAsYpf& Ypf, int32_t AIndex, int32_t AImageDefIndex, const std::filesystem::path& Path);
void SaveAnimationWebp(const TAsYpf& Ypf, int32_t AIndex, int32_t AAnimationIndex, const std::filesystem::path& Path);
void SaveAnimationGif(const TAsYpf& Ypf, int32_t AIndex, int32_t AAnimationIndex, const std::filesystem::path& Path,
                      const TGifOptions& Options = {});

} // namespace kelvandor
