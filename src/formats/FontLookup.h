#pragma once
// Finding an installed font to draw text with, for the contact sheet's
// member names. FontLookupFontconfig.cpp asks the desktop's font
// configuration; another system supplies a file of its own.

#include <filesystem>
#include <optional>
#include <string>

namespace kelvandor {

// A font file, with the index of the face inside a collection.
struct TFontFile {
    std::filesystem::path Path;
    int Index = 0;
};

// The installed face of Family that covers Language (a BCP 47 tag such as
// "ko"). Nothing when no font of that family is installed.
[[nodiscard]] std::optional<TFontFile> FindFont(const std::string& Family, const std::string& Language);

} // namespace kelvandor
