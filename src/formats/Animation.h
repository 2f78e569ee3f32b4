#pragma once
// How an animation plays: each frame stays for its own Time in
// milliseconds, then the next follows, and after the last comes the first
// again. A frame of Time 0 arms no timer, so the animation stops on it.
// The viewer plays by this rule and the export writes what it plays.
// The viewers keep the number of the animation chosen and the frame they
// draw next, as their timers need them; the frame on screen is the one
// before that.

#include "formats/asypf.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace kelvandor {

struct TAnimationStep {
    int32_t Frame = 0;   // the frame to show now
    uint32_t Time = 0;   // how long it stays; 0: the animation stops on it
    int32_t Next = 0;    // the frame that follows it
    [[nodiscard]] bool Stops() const { return Time == 0; }
};

// The step at frame Current: a Current outside the frames starts again at
// frame 0. Nothing for an animation without frames.
[[nodiscard]] std::optional<TAnimationStep> AnimationStep(const TAsYpfAnimationDef& Animation, int32_t Current);

// The frames an animation shows before it stops, in order from frame 0: up
// to and with the first frame of Time 0, or all of them when none stops it.
[[nodiscard]] size_t PlayedFrameCount(const TAsYpfAnimationDef& Animation);

// A frame's Time cut into pieces of at most MaxTime (at least 1) for a
// format whose frame times are shorter than ours: the frame is repeated,
// unchanged, for each piece. A Time of 0 stays one piece of 0.
[[nodiscard]] std::vector<uint32_t> FrameTimePieces(uint32_t Time, uint32_t MaxTime);

// The animations a viewer lists, by number: those with frames, so the
// numbers can have gaps.
[[nodiscard]] std::vector<int32_t> ListedAnimations(const TAsYpfDefinition& definition);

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

} // namespace kelvandor
