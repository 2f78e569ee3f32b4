#pragma once
// Which animation the sprite viewer plays and which of its frames is on
// screen, worked out without a window. The viewer keeps the number of the
// animation chosen and the frame it draws next, as its animation timer
// needs them; the frame on screen is the one before that.

#include "formats/asypf.h"

#include <cstdint>

namespace kelvandor::ui {

// Animation `number` of a definition; nullptr when it has none of that
// number.
[[nodiscard]] const TAsYpfAnimationDef* FindAnimation(const TAsYpfDefinition& definition, int32_t number);

// The frame before `frame` in an animation of `frameCount` frames (at least
// one), the last one before frame 0; a frame beyond the end counts on round
// the animation.
[[nodiscard]] int32_t FrameBefore(int32_t frame, int32_t frameCount);

// The frame on screen when `nextFrame` is the one drawn next.
[[nodiscard]] inline int32_t FrameOnScreen(int32_t nextFrame, int32_t frameCount)
{
    return FrameBefore(nextFrame, frameCount);
}

} // namespace kelvandor::ui
