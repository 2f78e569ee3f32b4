#pragma once
// Sprite import: what an export wrote, edited or not, put back into the
// sprite it came from. The original file's bytes are patched, never written
// anew, so the fields nothing interprets keep their values: an unchanged
// picture changes nothing, a changed one is encoded at the end of the image
// block and its record pointed there, and the sidecar's editable fields
// change only their own bytes.

#include "archive/Errors.h"
#include "formats/Export.h"
#include "formats/Png.h"
#include "formats/Rgb565.h"
#include "formats/Sidecar.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kelvandor {

// What an import's problem is about, where a front end may have more to
// say about it.
enum class TImportProblemKind {
    Other,
    ColourNotInPalette, // a palette sprite's picture has colours its palette lacks (see TImportOptions::Nearest)
};

struct TImportProblem {
    TImportProblemKind Kind = TImportProblemKind::Other;
    std::string Text; // one line, as users read it
};

// An import that cannot be done as asked: every problem found, its message
// their lines.
class EImportRefused : public Exception {
public:
    explicit EImportRefused(std::vector<TImportProblem> Problems);
    [[nodiscard]] const std::vector<TImportProblem>& Problems() const { return FProblems; }

private:
    std::vector<TImportProblem> FProblems;
};

// The bytes of a file of an export, by its name there ("sprite.json",
// "def0_img1.png"); throws EExportFileMissing when the export has no such
// file, and another exception when it has one that cannot be read.
using TExportFiles = std::function<std::vector<uint8_t>(const std::string& Name)>;
// No file of that name at all: what an export of old, or one the user
// trimmed, may lack. Anything else at the name (a folder, a FIFO, a link to
// a device or to nothing) is a file that cannot be read.
class EExportFileMissing : public Exception {
public:
    using Exception::Exception;
};
// Throws Exception when Folder is no folder, or is not there.
void CheckExportFolder(const std::filesystem::path& Folder);
// The files of an export folder on disk (CheckExportFolder first), each read with its kind's limit
// (see InputFiles.h).
[[nodiscard]] TExportFiles FolderFiles(const std::filesystem::path& Folder);

struct TImportOptions {
    // Colours a palette lacks go to its nearest colour instead of being refused.
    bool Nearest = false;
};

struct TImportResult {
    std::vector<uint8_t> Bytes;     // the new sprite file
    std::vector<std::string> Notes; // what changed, a line each
    // What was written but may not be what was meant, a line each: a
    // picture that lost most of its transparent pixels, one of another size.
    std::vector<std::string> Warnings;
};

// A picture with far fewer transparent pixels than its image had was most
// likely saved by an editor that dropped the alpha channel: fewer than one
// in AlphaDropRatio of them, where the image had at least AlphaDropMinimum.
inline constexpr int64_t AlphaDropMinimum = 16;
inline constexpr int64_t AlphaDropRatio = 8;
[[nodiscard]] constexpr bool LostItsAlpha(int64_t TransparentBefore, int64_t TransparentNow)
{
    return TransparentBefore >= AlphaDropMinimum && TransparentNow * AlphaDropRatio < TransparentBefore;
}

// The sprite file Original with the export Files put back:
// - a picture whose pixels, rounded to 5/6/5 bits and 5-bit alpha, are the
//   image's own changes nothing; another is encoded anew (raw, run-length
//   or alpha only, as the image was) and appended to the image block;
// - a picture of another size, or a BaseX or BaseY edited in sprite.json,
//   moves the image's bounds;
// - a frame's Time and ImageDefIndex edited in sprite.json are written in
//   place; any other difference from what the export wrote is refused.
// A palette sprite keeps a pixel's palette index where its colour did not
// change; other colours take the first palette entry that matches, or with
// Options.Nearest the nearest. When sprite.json names a sheet, each image's
// picture is cut from the sheet's atlas at the rectangle its frame tag
// gives (ReadSheetRects) and taken as its own PNG would be; a rectangle
// outside the atlas, a missing frame, or an atlas far larger than its file
// holds is refused. Original's load errors pass through; every refusal
// found is reported at once in EImportRefused.
[[nodiscard]] TImportResult ImportSprite(const std::vector<uint8_t>& Original, const TExportFiles& Files,
                                         const TImportOptions& Options = {});

} // namespace kelvandor
