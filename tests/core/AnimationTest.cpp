// How an animation plays, without a window: the frame shown, how long it
// stays, what follows, where a frame of time 0 stops it, which animation a
// number names and which frame is on screen.

#include "formats/Animation.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

using namespace kelvandor;

namespace {

// Checks the playback functions as plain arithmetic on frame lists, frame numbers and times,
// mostly through tables of cases that each feed one parameterized test. Animations are built here
// from their times alone. The step tests go forward from a current frame to the next, while the
// later tables start from the frame due next and work back to the one on screen, then to the one
// before it.
TAsYpfAnimationDef Frames(std::vector<uint32_t> times)
{
    TAsYpfAnimationDef a;
    // Image numbers start at 10 so that they differ from frame numbers: frame 1 has image 11, and
    // a step that returned the image would fail.
    for (size_t i = 0; i < times.size(); ++i)
        a.Frames.push_back({.ImageDefIndex = static_cast<uint16_t>(10 + i), .Time = times[i]});
    return a;
}

struct StepCase {
    const char* desc;
    std::vector<uint32_t> times;
    int32_t current;
    // Both are positions in the list of times; next is where play would go on, even from a frame
    // that stops it.
    int32_t frame, next;
    uint32_t time;
};
void PrintTo(const StepCase& c, std::ostream* os) { *os << c.desc; }

class AnimationSteps : public ::testing::TestWithParam<StepCase> {};

TEST_P(AnimationSteps, ShowTheFrameForItsTimeThenTheNext)
{
    const StepCase& c = GetParam();
    const auto step = AnimationStep(Frames(c.times), c.current);
    // Must hold before the step is read, since an animation without frames gives none.
    ASSERT_TRUE(step.has_value());
    EXPECT_EQ(step->Frame, c.frame);
    EXPECT_EQ(step->Time, c.time);
    EXPECT_EQ(step->Next, c.next);
    // A time of 0 is the sole reason to stop; the last frame of a list does not stop but wraps.
    EXPECT_EQ(step->Stops(), c.time == 0);
}

// A current frame outside the list restarts at 0 and is not counted round: -1 of three frames
// shows frame 0, not frame 2. The time 4000000000 is above what a signed 32-bit number holds, so
// it has to stay unsigned all the way.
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
    // The frame of time 0 is itself shown, so it counts: 100 and 0 make two, and the frames after
    // it are not reached.
    EXPECT_EQ(PlayedFrameCount(Frames({100, 0, 70, 0})), 2u);
    EXPECT_EQ(PlayedFrameCount(Frames({0, 50})), 1u);
    EXPECT_EQ(PlayedFrameCount(Frames({5})), 1u);
}

TEST(Animation, FrameTimesLongerThanAFormatHoldsAreCutIntoPieces)
{
    // Time 0 still gives one piece, so the frame is not lost.
    EXPECT_EQ(FrameTimePieces(0, 65535), (std::vector<uint32_t>{0}));
    // A time that fits exactly gets no extra piece of 0 behind it.
    EXPECT_EQ(FrameTimePieces(65535, 65535), (std::vector<uint32_t>{65535}));
    EXPECT_EQ(FrameTimePieces(65536, 65535), (std::vector<uint32_t>{65535, 1}));
    // The largest 32-bit time: 4294967295 less 2147483648 leaves 2147483647. Rounding up by adding
    // to the time first would overflow 32 bits here.
    EXPECT_EQ(FrameTimePieces(4294967295u, 1u << 31), (std::vector<uint32_t>{1u << 31, (1u << 31) - 1}));
}

TEST(Animation, ListedAnimationsAreThoseWithFramesByNumber)
{
    TAsYpfDefinition definition;
    definition.AnimationDefs = {Frames({10}), Frames({}), Frames({5, 0}), Frames({})};
    // The numbers are positions in the full list, so leaving out the empty animation 1 does not
    // turn 2 into 1.
    EXPECT_EQ(ListedAnimations(definition), (std::vector<int32_t>{0, 2}));
    EXPECT_TRUE(ListedAnimations(TAsYpfDefinition{}).empty());
}

struct FindCase {
    const char* desc;
    int animations;
    int32_t number;
    int found; // index into AnimationDefs, -1: none
};
void PrintTo(const FindCase& c, std::ostream* os) { *os << c.desc; }

class FindAnimations : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindAnimations, NameAnAnimationByItsNumber)
{
    const FindCase& c = GetParam();
    TAsYpfDefinition definition;
    // Sized before an address is taken, because resizing later could move the elements. These
    // animations have no frames and must be found all the same, unlike in the list of animations
    // above.
    definition.AnimationDefs.resize(static_cast<size_t>(c.animations));
    const TAsYpfAnimationDef* expected = c.found < 0 ? nullptr : &definition.AnimationDefs[static_cast<size_t>(c.found)];
    // Compares addresses, so the result has to be the element inside the definition and not an
    // equal copy.
    EXPECT_EQ(FindAnimation(definition, c.number), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, FindAnimations,
                         ::testing::Values(FindCase{"first", 3, 0, 0}, FindCase{"last", 3, 2, 2},
                                           FindCase{"one past the last", 3, 3, -1}, FindCase{"negative", 3, -1, -1},
                                           FindCase{"lowest number", 3, INT_MIN, -1},
                                           FindCase{"highest number", 3, INT_MAX, -1},
                                           FindCase{"a definition without animations", 0, 0, -1}));

struct OnScreenCase {
    const char* desc;
    // The frame due next, the number of frames, and the frame expected on screen.
    int32_t next, frames, onScreen;
};
void PrintTo(const OnScreenCase& c, std::ostream* os) { *os << c.desc; }

class FramesOnScreen : public ::testing::TestWithParam<OnScreenCase> {};

TEST_P(FramesOnScreen, IsTheOneBeforeTheNext)
{
    const OnScreenCase& c = GetParam();
    EXPECT_EQ(FrameOnScreen(c.next, c.frames), c.onScreen);
}

// The result is next - 1 counted round into 0 to frames - 1: next 5 of 3 gives 4, so frame 1, and
// next -1 gives -2, so frame 1 as well. For INT_MIN, subtracting first would overflow; reduced
// first, it leaves -2, or 1 counted round, and the frame before that is 0.
INSTANTIATE_TEST_SUITE_P(Cases, FramesOnScreen,
                         ::testing::Values(OnScreenCase{"after frame 0", 1, 3, 0},
                                           OnScreenCase{"after the middle frame", 2, 3, 1},
                                           OnScreenCase{"next is frame 0: the last is shown", 0, 3, 2},
                                           OnScreenCase{"one frame", 0, 1, 0},
                                           OnScreenCase{"next beyond the end counts round", 5, 3, 1},
                                           OnScreenCase{"next at the end", 3, 3, 2},
                                           OnScreenCase{"negative next counts back", -1, 3, 1},
                                           OnScreenCase{"lowest next does not overflow", INT_MIN, 3, 0},
                                           OnScreenCase{"highest next", INT_MAX, 2, 0}));

// Stepping back draws the frame before the one on screen: it becomes the
// frame drawn next.
struct StepBackCase {
    const char* desc;
    int32_t next, frames, drawnNext;
};
void PrintTo(const StepBackCase& c, std::ostream* os) { *os << c.desc; }

class StepsBack : public ::testing::TestWithParam<StepBackCase> {};

TEST_P(StepsBack, DrawTheFrameBeforeTheOneOnScreen)
{
    const StepBackCase& c = GetParam();
    // Goes back twice, from the frame due next to the one on screen and then to the one before it:
    // with next 1 of 3, frame 0 is on screen and frame 2 is drawn.
    EXPECT_EQ(FrameBefore(FrameOnScreen(c.next, c.frames), c.frames), c.drawnNext);
}

// With two frames, the frame before and the frame after are the same: next 1 means frame 0 is on
// screen, and stepping back draws frame 1.
INSTANTIATE_TEST_SUITE_P(Cases, StepsBack,
                         ::testing::Values(StepBackCase{"from frame 1 to frame 0", 2, 3, 0},
                                           StepBackCase{"from frame 0 to the last", 1, 3, 2},
                                           StepBackCase{"from the last to the one before", 0, 3, 1},
                                           StepBackCase{"one frame stays", 0, 1, 0},
                                           StepBackCase{"two frames alternate", 1, 2, 1}));

} // namespace
