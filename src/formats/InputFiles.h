#pragma once
// Files a user hands the system to read whole (an export's pictures,
// sidecar, sheet and palettes, a snapshot, a mod package): each kind has
// the most bytes it may hold, and the size is weighed against it once the
// file is open and before anything is read, so a huge or sparse file is
// refused at once, in bounded memory.

#include "archive/Errors.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kelvandor {

enum class TInputFileKind {
    Sidecar,    // sprite.json
    SheetData,  // sheet.json
    Palette,    // palette.gpl, palette.pal
    Picture,    // a PNG: read up to the end of its IEND chunk, whatever follows
    Snapshot,   // a comparison's snapshot
    ModPackage, // a mod package (a zip)
};

// The most bytes a file of Kind may hold (for a picture: up to its IEND).
[[nodiscard]] int64_t MaxInputBytes(TInputFileKind Kind);

// A file larger than its kind allows: the message names the file, its
// size and the limit.
class EInputTooLarge : public Exception {
public:
    EInputTooLarge(const std::filesystem::path& Path, TInputFileKind Kind, int64_t Size);
};

// The bytes of the file at Path, opened as every input is (a folder, a
// FIFO or a device is refused, not waited on) and weighed before it is read:
// EInputTooLarge past MaxInputBytes(Kind), EFOpenError when it cannot be
// opened. A picture is read only up to the end of its IEND chunk; one cut
// short before it, or no PNG at all, is read whole, within the limit, for
// the decoder to say what is wrong.
[[nodiscard]] std::vector<uint8_t> ReadInputFile(const std::filesystem::path& Path, TInputFileKind Kind);

// The kind of the file an export names Name: a picture for "*.png", the
// sidecar, the sheet's data or a palette by their names. Any other name is
// no file an export writes: EArgumentOutOfRange.
[[nodiscard]] TInputFileKind ExportFileKind(const std::string& Name);

} // namespace kelvandor
