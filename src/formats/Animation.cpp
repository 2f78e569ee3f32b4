#include "Animation.h"

namespace kelvandor {

std::optional<TAnimationStep> AnimationStep(const TAsYpfAnimationDef& Animation, int32_t Current)
{
    const auto frames = static_cast<int64_t>(Animation.Frames.size());
    if (frames == 0)
        return std::nullopt;
    const int32_t frame = Current < 0 || Current > frames - 1 ? 0 : Current;
    return TAnimationStep{frame, Animation.Frames[static_cast<size_t>(frame)].Time,
                          static_cast<int32_t>((frame + 1) % frames)};
}

size_t PlayedFrameCount(const TAsYpfAnimationDef& Animation)
{
    size_t shown = 0;
    for (auto step = AnimationStep(Animation, 0); step; step = AnimationStep(Animation, step->Next)) {
        ++shown;
        if (step->Stops() || step->Next == 0)
            break;
    }
    return shown;
}

} // namespace kelvandor
