/*
 * Joins a stem built from the indices to an extension for the format.
 */
#include "ExportNames.h"

namespace kelvandor {

std::string ImageStem(int32_t AIndex, int32_t AImageDefIndex)
{
    // Indices are not zero-padded, so as text def0_img10 sorts before def0_img2.
    return "def" + std::to_string(AIndex) + "_img" + std::to_string(AImageDefIndex);
}

std::string AnimationStem(int32_t AIndex, int32_t AAnimationIndex)
{
    return "def" + std::to_string(AIndex) + "_anim" + std::to_string(AAnimationIndex);
}

std::string ImageFileName(int32_t AIndex, int32_t AImageDefIndex)
{
    return ImageStem(AIndex, AImageDefIndex) + ".png";
}

std::string AnimationFileName(int32_t AIndex, int32_t AAnimationIndex, AnimationFormat Format)
{
    // Any value but Gif gets .webp.
    return AnimationStem(AIndex, AAnimationIndex) + (Format == AnimationFormat::Gif ? ".gif" : ".webp");
}

std::string AnimatedPngFileName(int32_t AIndex, int32_t AAnimationIndex)
{
    // The stem's _anim keeps def0_anim1.png apart from the image def0_img1.png.
    return AnimationStem(AIndex, AAnimationIndex) + ".png";
}

} // namespace kelvandor
