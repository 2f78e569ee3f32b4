// How an animation plays, without a window: the frame shown, how long it
// stays, what follows, and where a frame of time 0 stops it.

#include "formats/Animation.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kelvandor;

namespace {

TAsYpfAnimationDef Frames(std::vector<uint32_t> times)
{
    TAsYpfAnimationDef a;
    for (size_t i = 0; i < times.size(); ++i)
        a.Frames.push_back({.ImageDefIndex = static_cast<uint16_t>(10 + i), .Time = times[i]});
    return a;
}

struct StepCase {
    const char* desc;
    std::vector<uint32_t> times;
    int32_t current;
    int32_t frame, next;
    uint32_t time;
};
void PrintTo(const StepCase& c, std::ostream* os) { *os << c.desc; }

class AnimationSteps : public ::testing::TestWithParam<StepCase> {};

TEST_P(AnimationSteps, ShowTheFrameForItsTimeThenTheNext)
{
    const StepCase& c = GetParam();
    const auto step = AnimationStep(Frames(c.times), c.current);
    ASSERT_TRUE(step.has_value());
    EXPECT_EQ(step->Frame, c.frame);
    EXPECT_EQ(step->Time, c.time);
    EXPECT_EQ(step->Next, c.next);
    EXPECT_EQ(step->Stops(), c.time == 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AnimationSteps,
    ::testing::Values(StepCase{"the first frame", {100, 50, 70}, 0, 0, 1, 100},
                      StepCase{"a middle frame", {100, 50, 70}, 1, 1, 2, 50},
                      StepCase{"the last frame wraps to the first", {100, 50, 70}, 2, 2, 0, 70},
                      StepCase{"past the end starts again", {100, 50, 70}, 3, 0, 1, 100},
                      StepCase{"before the start starts again", {100, 50, 70}, -1, 0, 1, 100},
                      StepCase{"a frame of time 0 stops", {100, 0, 70}, 1, 1, 2, 0},
                      StepCase{"one frame follows itself", {9}, 0, 0, 0, 9},
                      StepCase{"the longest time is kept", {4000000000u}, 0, 0, 0, 4000000000u}));

TEST(Animation, WithoutFramesThereIsNoStep)
{
    EXPECT_FALSE(AnimationStep(TAsYpfAnimationDef{}, 0).has_value());
    EXPECT_EQ(PlayedFrameCount(TAsYpfAnimationDef{}), 0u);
}

TEST(Animation, PlayedFramesEndWithTheFirstFrameOfTimeZero)
{
    EXPECT_EQ(PlayedFrameCount(Frames({100, 50, 70})), 3u);
    EXPECT_EQ(PlayedFrameCount(Frames({100, 0, 70, 0})), 2u);
    EXPECT_EQ(PlayedFrameCount(Frames({0, 50})), 1u);
    EXPECT_EQ(PlayedFrameCount(Frames({5})), 1u);
}

} // namespace
