#include "AnimationFrames.h"

namespace kelvandor::ui {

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
    return static_cast<int32_t>(((static_cast<int64_t>(frame) - 1) % count + count) % count);
}

} // namespace kelvandor::ui
