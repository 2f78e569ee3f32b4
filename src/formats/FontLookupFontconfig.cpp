// Fonts found through fontconfig, as the desktop's other programs find them.

#include "FontLookup.h"

#include <fontconfig/fontconfig.h>

#include <memory>

namespace kelvandor {

// Asks fontconfig for the best match to a family and language, and accepts it only if its first
// family name equals Family byte for byte. Language only steers the choice and is not checked
// afterwards. Any failure gives nullopt.
std::optional<TFontFile> FindFont(const std::string& Family, const std::string& Language)
{
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (config == nullptr)
        return std::nullopt;
    // Declared before the patterns, so it is destroyed after them, on every return path.
    const std::unique_ptr<FcConfig, decltype(&FcConfigDestroy)> owned(config, FcConfigDestroy);
    const std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> pattern(FcPatternCreate(), FcPatternDestroy);
    if (!pattern)
        return std::nullopt;
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(Family.c_str()));
    FcPatternAddString(pattern.get(), FC_LANG, reinterpret_cast<const FcChar8*>(Language.c_str()));
    // Both substitutions must precede FcFontMatch: the configuration's rules first, then defaults
    // for whatever is still unset.
    FcConfigSubstitute(config, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    const std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> match(FcFontMatch(config, pattern.get(), &result),
                                                                        FcPatternDestroy);
    // Both strings will point into match, which keeps ownership, so they are not freed here and
    // last only as long as it does.
    FcChar8* family = nullptr;
    FcChar8* file = nullptr;
    int index = 0;
    // A match is always found, another family standing in: only the one
    // asked for will do.
    if (!match || FcPatternGetString(match.get(), FC_FAMILY, 0, &family) != FcResultMatch ||
        Family != reinterpret_cast<const char*>(family) || FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch)
        return std::nullopt;
    // The result is not checked: without an index in the pattern, index stays 0, the file's first
    // face.
    FcPatternGetInteger(match.get(), FC_INDEX, 0, &index);
    return TFontFile{reinterpret_cast<const char*>(file), index};
}

} // namespace kelvandor
