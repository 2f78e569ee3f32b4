#pragma once
// The names an export gives its files: the command line's export, the
// viewer's saves and the page's downloads all name a picture or an
// animation the same way.

#include <cstdint>
#include <string>

namespace kelvandor {

// What an export writes its animations as.
enum class AnimationFormat { Webp, Gif };

// The names an export gives its files.
[[nodiscard]] std::string ImageFileName(int32_t AIndex, int32_t AImageDefIndex); // def<D>_img<I>.png
// def<D>_anim<A>.webp, or .gif
[[nodiscard]] std::string AnimationFileName(int32_t AIndex, int32_t AAnimationIndex,
                                            AnimationFormat Format = AnimationFormat::Webp);
// def<D>_anim<A>.png: an animation as animated PNG, which the page writes.
[[nodiscard]] std::string AnimatedPngFileName(int32_t AIndex, int32_t AAnimationIndex);

} // namespace kelvandor
