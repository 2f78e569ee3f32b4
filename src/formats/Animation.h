#pragma once
// How an animation plays: each frame stays for its own Time in
// milliseconds, then the next follows, and after the last comes the first
// again. A frame of Time 0 arms no timer, so the animation stops on it.
// The viewer plays by this rule and the export writes what it plays.

#include "formats/asypf.h"

#include <cstddef>
#include <cstdint>
#include <optional>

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

} // namespace kelvandor
