/*
 * Steps through an animation's frames and works out frame counts, time pieces and frame numbers.
 * PlayedFrameCount walks by feeding each step's Next back into AnimationStep, so counting follows
 * the same rule as playing. Nothing here keeps state; callers hold the current frame.
 */
#include "Animation.h"

namespace kelvandor {

std::optional<TAnimationStep> AnimationStep(const TAsYpfAnimationDef& Animation, int32_t Current)
{
    const auto frames = static_cast<int64_t>(Animation.Frames.size());
    if (frames == 0)
        return std::nullopt;
    // With 3 frames, Current 2 gives Next 0, and Current 3 restarts at frame 0 with Next 1.
    const int32_t frame = Current < 0 || Current > frames - 1 ? 0 : Current;
    return TAnimationStep{frame, Animation.Frames[static_cast<size_t>(frame)].Time,
                          static_cast<int32_t>((frame + 1) % frames)};
}

size_t PlayedFrameCount(const TAsYpfAnimationDef& Animation)
{
    size_t shown = 0;
    for (auto step = AnimationStep(Animation, 0); step; step = AnimationStep(Animation, step->Next)) {
        ++shown;
        // Next is 0 after the last frame; without that test an animation that never stops would be
        // counted forever.
        if (step->Stops() || step->Next == 0)
            break;
    }
    return shown;
}

std::vector<uint32_t> FrameTimePieces(uint32_t Time, uint32_t MaxTime)
{
    std::vector<uint32_t> pieces;
    // Time 250 with MaxTime 100 gives 100, 100, 50; Time 200 gives 100, 100, with no empty piece
    // after it.
    for (; Time > MaxTime; Time -= MaxTime)
        pieces.push_back(MaxTime);
    pieces.push_back(Time);
    return pieces;
}

std::vector<int32_t> ListedAnimations(const TAsYpfDefinition& definition)
{
    std::vector<int32_t> numbers;
    for (size_t i = 0; i < definition.AnimationDefs.size(); ++i)
        if (!definition.AnimationDefs[i].Frames.empty())
            numbers.push_back(static_cast<int32_t>(i));
    return numbers;
}

const TAsYpfAnimationDef* FindAnimation(const TAsYpfDefinition& definition, int32_t number)
{
    if (number < 0 || static_cast<size_t>(number) >= definition.AnimationDefs.size())
        return nullptr;
    return &definition.AnimationDefs[static_cast<size_t>(number)];
}

int32_t FrameBefore(int32_t frame, int32_t frameCount)
{
    // In 64 bits, so the step back from the lowest frame number cannot
    // overflow.
    const int64_t count = frameCount;
    // A negative remainder stays negative in C++, hence the added count: frame 0 of 4 gives -1,
    // then 3.
    return static_cast<int32_t>(((static_cast<int64_t>(frame) - 1) % count + count) % count);
}

} // namespace kelvandor
