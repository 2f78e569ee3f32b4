#pragma once
// The export's files and its JSON sidecar, sprite.json: which files an
// export writes and under what names, what the sidecar says of a sprite,
// and reading an edited sidecar back as the changes an import may make.

#include "archive/Errors.h"
#include "archive/Streams.h"
#include "formats/ExportNames.h"
#include "formats/asypf.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kelvandor {

inline constexpr const char* SidecarFileName = "sprite.json";
// A sheet export (TExportOptions::Sheet): one atlas of every picture and
// its data in Aseprite's layout, in place of a file per image and
// animation.
inline constexpr const char* SheetImageFileName = "sheet.png";
inline constexpr const char* SheetDataFileName = "sheet.json";

// The file written for each image and animation, by definition; an empty
// name, or an entry left out, where none was written.
struct TExportedFiles {
    std::vector<std::vector<std::string>> Images;
    std::vector<std::vector<std::string>> Animations;
};

// The files an export of Ypf writes, when none fails: a picture for every
// image with area that a picture may hold, an animation for every one with
// frames, in Format. The import reads the pictures named here and nothing
// else.
[[nodiscard]] TExportedFiles ExportedFiles(const TAsYpf& Ypf, AnimationFormat Format = AnimationFormat::Webp);

// What an export was made from: the sprite file's size and the SHA-256 of
// its bytes. An import onto another file is told apart by it before any
// field is compared, since every field would differ for reasons the user
// never edited.
struct TSpriteOrigin {
    uint64_t Size = 0;
    std::string Sha256; // 64 lowercase hexadecimal digits

    friend bool operator==(const TSpriteOrigin&, const TSpriteOrigin&) = default;
};
[[nodiscard]] TSpriteOrigin SpriteOriginOf(std::span<const uint8_t> Bytes);
// The same of the bytes from the stream's position to its end, read a
// piece at a time, so a sprite of gigabytes is not held for it; the
// position is left where it was.
[[nodiscard]] TSpriteOrigin SpriteOriginOf(TStream& Stream);

// The sidecar's record of it: "ExportedFrom": {"Size": ..., "SHA256": "..."}.
inline constexpr const char* SidecarOriginKey = "ExportedFrom";

// An import onto another sprite than the one its export was made from.
class EExportedFromAnotherSprite : public Exception {
public:
    EExportedFromAnotherSprite(const TSpriteOrigin& Recorded, const TSpriteOrigin& Given);
};

// The sidecar's record of a sheet export, naming its two files:
// "Sheet": {"Image": "sheet.png", "Data": "sheet.json"}. Its images and
// animations then name no file of their own.
inline constexpr const char* SidecarSheetKey = "Sheet";

// The sidecar: the record of Origin when one is given, the record of the
// sheet when Sheet, then per definition, every image with its bounds, size,
// base offset, kind and file, and every animation with its canvas, frames
// (image index, time) and file. Field names follow the format's.
[[nodiscard]] std::string SidecarJson(const TAsYpf& Ypf, const TExportedFiles& Files,
                                      const TSpriteOrigin* Origin = nullptr, bool Sheet = false);

// What an edited sidecar asks for, field by field as the sprite stores it;
// the fields not edited hold the sprite's own values.
struct SidecarEdits {
    std::vector<std::vector<int64_t>> BaseX, BaseY;              // [definition][image]
    std::vector<std::vector<std::vector<int64_t>>> Index, Time; // [definition][animation][frame]
    bool Sheet = false; // the pictures are in the sheet the sidecar names
};

// Reads the sidecar Text against the one an export of Ypf writes (a sheet
// export's, when Text records a sheet): only an
// image's BaseX and BaseY and a frame's Time and ImageDefIndex may differ,
// within their ranges, and an animation's file may be either format's or
// none. A sidecar that records its origin is first checked
// against Origin, the sprite's own (when given): another throws
// EExportedFromAnotherSprite; a record that is not one adds a problem. Every
// other difference, and text that is no JSON, adds a line to Problems
// naming the field; the edits are meaningful only while it stays empty.
[[nodiscard]] SidecarEdits ReadSidecar(const TAsYpf& Ypf, const std::vector<uint8_t>& Text, std::vector<std::string>& Problems,
                                       const TSpriteOrigin* Origin = nullptr);

} // namespace kelvandor
