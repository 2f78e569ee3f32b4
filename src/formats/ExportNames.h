#pragma once
// The names an export gives its files: the command line's export, the
// viewer's saves, the page's downloads and a sprite sheet's frame tags all
// name a picture or an animation the same way.

#include <cstdint>
#include <string>

namespace kelvandor {

// What an export writes its animations as.
enum class AnimationFormat { Webp, Gif };

// What every name of an image's or an animation's begins with, and the
// whole of its frame tag in a sprite sheet.
[[nodiscard]] std::string ImageStem(int32_t AIndex, int32_t AImageDefIndex);         // def<D>_img<I>
[[nodiscard]] std::string AnimationStem(int32_t AIndex, int32_t AAnimationIndex);    // def<D>_anim<A>

// The names an export gives its files.
[[nodiscard]] std::string ImageFileName(int32_t AIndex, int32_t AImageDefIndex); // def<D>_img<I>.png
// def<D>_anim<A>.webp, or .gif
[[nodiscard]] std::string AnimationFileName(int32_t AIndex, int32_t AAnimationIndex,
                                            AnimationFormat Format = AnimationFormat::Webp);
// def<D>_anim<A>.png: an animation as animated PNG, which the page writes.
[[nodiscard]] std::string AnimatedPngFileName(int32_t AIndex, int32_t AAnimationIndex);

} // namespace kelvandor
