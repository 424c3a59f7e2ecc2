#include "engine/app/tests/resource_test_support.h"
#include "engine/core/reflection/property_list.h"
#include "engine/model/motion/tests/motion_test_support.h"

#include <gtest/gtest.h>

#include <bit>
#include <utility>
#include <vector>

namespace {

using namespace motion_test;
using Motion = uModel::Motion;

JointTableBuilder twoJoints() {
    JointTableBuilder b;
    b.joint(0, 255).joint(1, 0, 0.0f, 1.0f, 0.0f);
    return b;
}

LmtMotion plainMotion(u32 frames, s32 loopFrame) {
    LmtMotion m;
    m.frames = frames;
    m.loopFrame = loopFrame;
    m.tracks.push_back(constantRotation(0, {0.0f, 0.0f, 0.0f, 1.0f}));
    return m;
}

LmtKeyFrameTrack keyFrameTrack(u8 valueType, std::vector<LmtKeyFrameKey> keys) {
    LmtKeyFrameTrack t;
    t.valueType = valueType;
    t.keys = std::move(keys);
    return t;
}

u32 f32Bits(f32 v) {
    return std::bit_cast<u32>(v);
}

TEST(MotionLayersTest, OnlyALayerOverAnotherMotionStartsAFade) {
    MotionModel m(twoJoints(), {plainMotion(11, -1)});
    ASSERT_TRUE(m.loaded);
    uModel& unit = m.unit();
    unit.setMotionLayer(0, 0x000, 10.0f, 0.0f, 1.0f, 0);
    unit.setMotionLayer(1, 0x000, 10.0f, 0.0f, 1.0f, 0);
    EXPECT_EQ(unit.mMotion[0].mInterCount, 0.0f);
    EXPECT_EQ(unit.mMotion[0].mInterWeight, 0.0f);
    EXPECT_EQ(unit.mMotion[0].mState, Motion::kStateBindPending);
    EXPECT_EQ(unit.mMotion[1].mInterCount, 10.0f);
    EXPECT_EQ(unit.mMotion[1].mInterWeight, 1.0f);
    EXPECT_EQ(unit.mMotion[1].mState, 0x102);
    // Layer 0 again, now over its own motion: a fade.
    unit.setMotionLayer(0, 0x000, 10.0f, 0.0f, 1.0f, 0);
    EXPECT_EQ(unit.mMotion[0].mState, 0x102);
    EXPECT_EQ(unit.mMotion[0].mInterWeight, 1.0f);
    // A motion the bank does not have plays nothing.
    unit.setMotionLayer(2, 0x005, 0.0f, 3.0f, 1.0f, 0);
    EXPECT_EQ(unit.mMotion[2].mMotionNo, Motion::kNoMotion);
    EXPECT_EQ(unit.mMotion[2].mFrameMax, 0.0f);
    EXPECT_EQ(unit.mMotion[2].mSequence[0], 0u);
    EXPECT_EQ(unit.mMotion[2].mKeyFrameTrackNum, 0u);
}

// Span i of page 0 holds bit i for one frame, so a window a..b reads as the bits a..b.
LmtMotion bitPerFrameMotion(u32 frames, s32 loopFrame) {
    LmtMotion m = plainMotion(frames, loopFrame);
    std::array<std::vector<LmtSpan>, 4> pages;
    for (u32 f = 0; f < frames && f < 32; ++f)
        pages[0].push_back({1u << f, 1});
    m.sequence = pages;
    return m;
}

u32 bitsOf(s32 a, s32 b) {
    u32 bits = 0;
    for (s32 f = a; f <= b; ++f)
        bits |= 1u << f;
    return bits;
}

TEST(MotionLayersTest, TheAdvanceLoopsEndsAndReportsTheFramesPassed) {
    struct Case {
        const char* name;
        s32 loopFrame;
        f32 speed;
        u32 attr;
        f32 from;
        u16 state;
        f32 next;
        u16 wantState;
        f32 over;
        u32 bits;
        f32 frame = 0.0f; // the frame played last
        u16 prevState = 0;
        f32 lastStep = 1.0f;
        u32 frames = 31;
    };
    const Case cases[] = {
        {"wraps from the last frame", 10, 1.0f, 0, 30.0f, 0x1, 11.0f, 0x4, 1.0f, bitsOf(10, 11)},
        {"wraps past the last frame", 10, 1.0f, 0, 29.5f, 0x1, 10.5f, 0x4, 0.5f,
         bitsOf(29, 29) | bitsOf(10, 10)},
        {"plays on", 10, 1.0f, 0, 4.0f, 0x0, 5.0f, 0x0, 0.0f, bitsOf(5, 5)},
        {"snaps a hair below a frame", 10, 0.9996f, 0, 4.0f, 0x0, 5.0f, 0x0, 0.0f, bitsOf(5, 5)},
        {"holds at the end", -1, 1.0f, 0, 29.5f, 0x1, 30.0f, 0x4, 0.5f, bitsOf(29, 29)},
        {"stops at frame 0 backward", -1, -1.0f, 0, 0.5f, 0x0, 0.0f, 0x5, 0.0f, bitsOf(0, 0)},
        {"snaps backward", -1, -1.0f, 0, 6.0003f, 0x0, 5.0f, 0x0, 0.0f, bitsOf(4, 6)},
        {"paused", 10, 1.0f, Motion::kAttrPaused, 7.0f, 0x0, 7.0f, 0x0, 0.0f, 0xABCDu},
        {"speed 0 settles on the frame", 10, 0.0f, 0, 4.9998f, 0x0, 5.0f, 0x0, 0.0f, bitsOf(5, 5)},
        {"speed 0 on the last frame takes the loop frame", 10, 0.0f, 0, 30.0f, 0x0, 10.0f, 0x4, 0.0f,
         bitsOf(10, 10)},
        {"a part of a frame stays on it", 10, 0.5f, 0, 5.25f, 0x0, 5.75f, 0x0, 0.0f, bitsOf(5, 5)},
        // The step after this one reaches the end: the bits up to the end are read now.
        {"one step before the end", 10, 5.0f, 0, 20.0f, 0x0, 25.0f, 0x1, 0.0f, bitsOf(21, 29)},
        {"one step before the end, no end window", 10, 5.0f, Motion::kAttrNoEndWindow, 20.0f, 0x0, 25.0f, 0x1,
         0.0f, bitsOf(21, 25)},
        {"wraps again landing on the end", 10, 21.0f, 0, 29.0f, 0x0, 10.0f, 0x4, 0.0f,
         bitsOf(29, 29) | bitsOf(10, 10)},
        {"wraps a long step", 10, 15.0f, 0, 20.0f, 0x0, 15.0f, 0x4, 0.0f, bitsOf(21, 29) | bitsOf(10, 15)},
        {"loops from frame 0", 0, 1.0f, 0, 30.0f, 0x1, 1.0f, 0x4, 1.0f, bitsOf(0, 1)},
        {"a loop of no length holds at the end", 30, 1.0f, 0, 30.0f, 0x1, 30.0f, 0x4, 1.0f, bitsOf(29, 29)},
        {"a two-frame loop", 0, 1.0f, 0, 1.0f, 0x0, 0.0f, 0x5, 0.0f, bitsOf(0, 0), 0.0f, 0, 1.0f, 2},
        // The over: past the end by the frame that ended, counted once; none for a step that lands on it.
        {"over from the frame that ended", -1, 1.0f, 0, 30.0f, 0x4, 30.0f, 0x4, 1.5f, bitsOf(29, 29), 29.5f,
         0x0},
        {"over counted once", -1, 1.0f, 0, 30.0f, 0x4, 30.0f, 0x4, 0.0f, bitsOf(29, 29), 29.5f, 0x1},
        {"a step landing on the end", 10, 1.0f, 0, 29.0f, 0x1, 10.0f, 0x4, 0.0f,
         bitsOf(29, 29) | bitsOf(10, 10), 0.0f, 0, 3.0f},
        // Backward the motion ends below frame 0, which is still played.
        {"backward, one frame before 0", -1, -1.0f, 0, 2.0f, 0x0, 1.0f, 0x0, 0.0f, bitsOf(0, 2)},
        {"backward onto 0", -1, -1.0f, 0, 1.0f, 0x0, 0.0f, 0x1, 0.0f, bitsOf(0, 1)},
        {"backward onto 0, looping", 10, -1.0f, 0, 1.0f, 0x0, 0.0f, 0x1, 0.0f, bitsOf(0, 1)},
        // A looping motion of one frame has no frame to loop over, either way: it never ends.
        {"a one-frame loop backward", 0, -1.0f, 0, 0.0f, 0x0, -1.0f, 0x1, 0.0f, bitsOf(0, 0), 0.0f, 0, 1.0f,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MotionModel m(twoJoints(), {bitPerFrameMotion(c.frames, c.loopFrame)});
        ASSERT_TRUE(m.loaded);
        uModel& unit = m.unit();
        unit.setMotionLayer(0, 0x000, 0.0f, 0.0f, c.speed, c.attr);
        unit.bindPendingMotions();
        Motion& layer = unit.mMotion[0];
        ASSERT_EQ(layer.mFrameMax, static_cast<f32>(c.frames - 1));
        layer.mNextFrame = c.from;
        layer.mFrame = c.frame;
        layer.mState = c.state;
        layer.mPrevState = c.prevState;
        layer.mLastStep = c.lastStep;
        layer.mSequence[0] = 0xABCDu;
        unit.advanceMotionLayers();
        EXPECT_FLOAT_EQ(layer.mNextFrame, c.next);
        EXPECT_EQ(layer.mState, c.wantState);
        EXPECT_NEAR(layer.mOverFrame, c.over, 1e-5f);
        EXPECT_EQ(layer.mSequence[0], c.bits);
        EXPECT_EQ(layer.mFrame, c.from);
    }
}

// The start frame goes on from the over of the motion before when asked, stays inside the motion,
// and the sequence bits of the frames from the asked start to the frame started at are read.
TEST(MotionLayersTest, TheStartFrameAndTheBitsPassedOnTheWay) {
    struct Case {
        const char* name;
        f32 start;
        u32 attr;
        f32 frame;
        u32 bits;
    };
    const Case cases[] = {
        {"at the start frame", 3.0f, 0, 3.0f, bitsOf(3, 3)},
        {"on from the over", 3.0f, Motion::kAttrStartFromOver, 5.0f, bitsOf(3, 5)},
        {"past the last frame", 40.0f, 0, 30.0f, bitsOf(30, 30)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MotionModel m(twoJoints(), {bitPerFrameMotion(31, 10)});
        ASSERT_TRUE(m.loaded);
        uModel& unit = m.unit();
        Motion& layer = unit.mMotion[0];
        layer.mOverFrame = 2.0f;
        unit.setMotionLayer(0, 0x000, 0.0f, c.start, 1.0f, c.attr);
        EXPECT_EQ(layer.mFrame, c.frame);
        EXPECT_EQ(layer.mNextFrame, c.frame);
        EXPECT_EQ(layer.mStartFrame, c.start);
        EXPECT_EQ(layer.mSequence[0], c.bits);
    }
}

TEST(MotionLayersTest, TheCrossFadeCountsDownAndEnds) {
    struct Case {
        const char* name;
        u16 state;
        f32 count, weight;
        f32 wantCount, wantWeight;
        bool fading;
    };
    const Case cases[] = {
        // The default curve is t cubed.
        {"counts down", Motion::kStateFading, 10.0f, 1.0f, 9.0f, 0.729f, true},
        {"counts down from no weight", Motion::kStateFading, 5.0f, 0.0f, 4.0f, 0.064f, true},
        {"ends", Motion::kStateFading, 0.5f, 0.5f, 0.0f, 0.0f, false},
        {"ends a weight with no count left", Motion::kStateFading, 0.0f, 0.5f, 0.0f, 0.0f, false},
        {"held without the fading bit", 0, 5.0f, 0.5f, 5.0f, 0.5f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MotionModel m(twoJoints(), {plainMotion(31, 10)});
        ASSERT_TRUE(m.loaded);
        uModel& unit = m.unit();
        unit.setMotionLayer(1, 0x000, 10.0f, 0.0f, 1.0f, 0);
        unit.bindPendingMotions();
        Motion& layer = unit.mMotion[1];
        layer.mState = c.state;
        layer.mInterFrame = 10.0f;
        layer.mInterCount = c.count;
        layer.mInterWeight = c.weight;
        unit.advanceMotionLayers();
        EXPECT_FLOAT_EQ(layer.mInterCount, c.wantCount);
        EXPECT_NEAR(layer.mInterWeight, c.wantWeight, 1e-6f);
        EXPECT_EQ((layer.mState & Motion::kStateFading) != 0, c.fading);
        EXPECT_EQ(layer.mNextFrame, 1.0f);
    }
}

TEST(MotionLayersTest, OnlyTheActiveLayersAdvance) {
    MotionModel m(twoJoints(), {plainMotion(31, 10)});
    ASSERT_TRUE(m.loaded);
    uModel& unit = m.unit();
    unit.setBlendNum(2);
    for (u32 l = 0; l < 3; ++l)
        unit.setMotionLayer(l, 0x000, 0.0f, 4.0f, 1.0f, 0);
    unit.bindPendingMotions();
    const u16 idle = unit.mMotion[2].mState;
    unit.advanceMotionLayers();
    EXPECT_EQ(unit.mMotion[1].mNextFrame, 5.0f);
    EXPECT_EQ(unit.mMotion[2].mNextFrame, 4.0f);
    EXPECT_EQ(unit.mMotion[2].mState, idle);
}

// A loop that starts on the last frame has no length: played backward past 0 the frame cannot be
// carried back into the loop and holds at 0 (no endless wrap); before it gets there it plays on.
TEST(MotionLayersTest, ALoopOfNoLengthHoldsAtZeroBackward) {
    const struct { f32 from, next; } cases[] = {{0.5f, 0.0f}, {3.0f, 2.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        MotionModel m(twoJoints(), {bitPerFrameMotion(31, 30)});
        ASSERT_TRUE(m.loaded);
        uModel& unit = m.unit();
        unit.setMotionLayer(0, 0x000, 0.0f, 0.0f, -1.0f, 0);
        unit.bindPendingMotions();
        Motion& layer = unit.mMotion[0];
        layer.mNextFrame = c.from;
        unit.advanceMotionLayers();
        EXPECT_FLOAT_EQ(layer.mNextFrame, c.next);
    }
}

TEST(MotionLayersTest, SequenceBitsOfTheSpansAFrameWindowTouches) {
    LmtMotion motion = plainMotion(20, -1);
    std::array<std::vector<LmtSpan>, 4> pages;
    pages[2] = {{1, 10}, {2, 10}};
    motion.sequence = pages;
    MotionModel m(twoJoints(), {motion});
    ASSERT_TRUE(m.loaded);
    uModel& unit = m.unit();
    unit.setMotionLayer(0, 0x000, 0.0f, 0.0f, 1.0f, 0);
    Motion& layer = unit.mMotion[0];
    const struct {
        s32 from, to;
        u32 bits;
    } cases[] = {{0, 9, 1}, {5, 15, 3}, {10, 19, 2}, {20, 30, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(layer.getSequenceBits(2, c.from, c.to), c.bits) << c.from << "-" << c.to;
        EXPECT_EQ(layer.getSequenceBitsBetween(2, static_cast<f32>(c.from), static_cast<f32>(c.to)), c.bits);
    }
    EXPECT_EQ(layer.getSequenceBits(0, 0, 19), 0u); // a page without spans
    // Past the four pages, whatever the layer holds.
    layer.mSequence[0] = layer.mSequence[1] = 0x10u;
    EXPECT_EQ(layer.getSequenceBits(4, 0, 19), 0u);
    EXPECT_EQ(layer.getSequenceBitsBetween(4, 0.0f, 19.0f), 0u);
    // A layer without pages.
    EXPECT_EQ(unit.mMotion[1].getSequenceBits(0, 0, 19), 0u);
    EXPECT_EQ(unit.mMotion[1].getSequenceBitsBetween(0, 0.0f, 19.0f), 0u);
}

TEST(MotionLayersTest, ABankChangeRebindsItsLayersFromTheNewList) {
    LmtMotion motion = plainMotion(20, -1);
    std::array<std::vector<LmtSpan>, 4> pages;
    pages[0] = {{4, 20}};
    motion.sequence = pages;
    motion.keyFrameTracks = {keyFrameTrack(0, {{1, 0, 9u}})};
    MotionModel m(twoJoints(), {motion});
    MotionModel other(twoJoints(), {plainMotion(5, -1)});
    ASSERT_TRUE(m.loaded && other.loaded);
    uModel& unit = m.unit();
    unit.setMotionLayer(0, 0x000, 0.0f, 0.0f, 1.0f, 0);
    unit.setMotionLayer(1, 0x100, 0.0f, 0.0f, 1.0f, 0); // bank 1, empty
    unit.updateMotion();
    const Motion& layer = unit.mMotion[0];
    ASSERT_EQ(layer.getSequenceBits(0, 0, 3), 4u);
    ASSERT_EQ(layer.getKeyFrame(0), 9u);
    ASSERT_NE(layer.mpJointTracks[0].mRot.mpTrack, nullptr);
    unit.setMotionList(&other.list, 0);
    EXPECT_EQ(layer.mState, Motion::kStateBindPending);
    EXPECT_NE(unit.mMotion[1].mState, Motion::kStateBindPending);
    // Until the rebind the layer reads nothing of the list it no longer holds.
    EXPECT_EQ(layer.getSequenceBits(0, 0, 3), 0u);
    EXPECT_FALSE(layer.hasKeyFrame(0));
    EXPECT_EQ(layer.getKeyFrame(0), 0u);
    for (u32 j = 0; j < unit.mJointNum; ++j)
        EXPECT_EQ(layer.mpJointTracks[j].mRot.mpTrack, nullptr) << j;
    unit.updateMotion();
    EXPECT_EQ(unit.mMotion[0].mFrameMax, 4.0f);
    unit.setMotionList(nullptr, 0);
}

// Bits 8-11 of a motion number choose the bank, bits 0-7 the motion in its list.
TEST(MotionLayersTest, AMotionNumberNamesItsBankAndItsMotion) {
    MotionModel m(twoJoints(), {plainMotion(20, -1)});
    MotionModel other(twoJoints(), {plainMotion(5, -1), plainMotion(9, -1)});
    ASSERT_TRUE(m.loaded && other.loaded);
    uModel& unit = m.unit();
    unit.setMotionList(&other.list, 2);
    unit.setMotionLayer(0, 0x201, 0.0f, 0.0f, 1.0f, 0);
    unit.setMotionLayer(1, 0x000, 0.0f, 0.0f, 1.0f, 0);
    unit.updateMotion();
    EXPECT_EQ(unit.mMotion[0].mFrameMax, 8.0f); // bank 2, its second motion
    EXPECT_EQ(unit.mMotion[1].mFrameMax, 19.0f);
    // A new list in bank 2 rebinds the layer playing from it, and only that one.
    MotionModel third(twoJoints(), {plainMotion(5, -1), plainMotion(4, -1)});
    ASSERT_TRUE(third.loaded);
    unit.setMotionList(&third.list, 2);
    EXPECT_EQ(unit.mMotion[0].mState, Motion::kStateBindPending);
    EXPECT_EQ(unit.mMotion[1].mState & Motion::kStateBindPending, 0);
    unit.updateMotion();
    EXPECT_EQ(unit.mMotion[0].mFrameMax, 3.0f);
    unit.setMotionList(nullptr, 2);
}

// A bank or a layer past the last is no change at all.
TEST(MotionLayersTest, ABankOrALayerPastTheEndIsIgnored) {
    MotionModel m(twoJoints(), {plainMotion(20, -1)});
    MotionModel other(twoJoints(), {plainMotion(5, -1)});
    ASSERT_TRUE(m.loaded && other.loaded);
    uModel& unit = m.unit();
    unit.setMotionList(&other.list, uModel::kMotionBanks);
    EXPECT_EQ(unit.getKeyFrameNum(), 4u);
    unit.setMotionLayer(uModel::kMotionLayers, 0x000, 5.0f, 0.0f, 1.0f, 0);
    EXPECT_EQ(unit.getMotionList(0), &m.list);
    EXPECT_EQ(unit.mMotionBlurDist, 2000.0f);
    EXPECT_EQ(unit.getKeyFrameNum(), 4u);
    for (u32 l = 0; l < uModel::kMotionLayers; ++l)
        EXPECT_EQ(unit.mMotion[l].mMotionNo, Motion::kNoMotion) << l;
}

// A resource manager of the test's own counts the lists' references (without one nothing does).
class MotionListReferenceTest : public ResourceFolderTest {};

// Each list starts with its own reference and one from the unit its fixture binds it to.
TEST_F(MotionListReferenceTest, ABankHoldsOneReferenceOnItsListAndDropsItForTheNext) {
    MotionModel m(twoJoints(), {plainMotion(20, -1)});
    MotionModel other(twoJoints(), {plainMotion(5, -1)});
    ASSERT_TRUE(m.loaded && other.loaded);
    ASSERT_EQ(m.list.mRefCount, 2);
    ASSERT_EQ(other.list.mRefCount, 2);
    uModel& unit = m.unit();
    unit.setMotionList(&other.list, 0);
    EXPECT_EQ(other.list.mRefCount, 3);
    EXPECT_EQ(m.list.mRefCount, 1);
    // The list a bank already holds takes no second reference.
    unit.setMotionList(&other.list, 0);
    EXPECT_EQ(other.list.mRefCount, 3);
    // A second bank holds a reference of its own.
    unit.setMotionList(&m.list, 1);
    EXPECT_EQ(m.list.mRefCount, 2);
    unit.setMotionList(nullptr, 0);
    EXPECT_EQ(other.list.mRefCount, 2);
    EXPECT_EQ(unit.getMotionList(0), nullptr);
    unit.setMotionList(nullptr, 1);
    EXPECT_EQ(m.list.mRefCount, 1);
}

TEST(MotionLayersTest, KeyFrameTracksInterpolateByTheirKeys) {
    struct Case {
        const char* name;
        u8 valueType;
        u8 interpolation;
        f32 frame;
        u32 want;
    };
    const Case cases[] = {
        {"linear float", 1, 1, 5.0f, std::bit_cast<u32>(50.0f)},
        {"linear integer truncates", 0, 1, 3.33f, 33u},
        {"step", 1, 0, 9.0f, std::bit_cast<u32>(0.0f)},
        {"past the last key", 1, 1, 12.0f, std::bit_cast<u32>(100.0f)},
        {"unknown value type", 7, 1, 5.0f, 0u},
        // With flat tangents the Hermite curve rises slower than the line at first.
        {"cubic float", 1, 2, 2.5f, std::bit_cast<u32>(15.625f)},
        {"cubic integer truncates", 0, 2, 2.5f, 15u},
        {"unknown interpolation, float", 1, 5, 5.0f, 0u},
        {"unknown interpolation, integer", 0, 5, 5.0f, 0u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LmtMotion motion = plainMotion(13, -1);
        LmtKeyFrameTrack track;
        track.valueType = c.valueType;
        track.id = 0x1234;
        const u32 v0 = c.valueType == 0 ? 0u : std::bit_cast<u32>(0.0f);
        const u32 v1 = c.valueType == 0 ? 100u : std::bit_cast<u32>(100.0f);
        track.keys = {{c.interpolation, 0, v0}, {1, 10, v1}};
        motion.keyFrameTracks = {track};
        MotionModel m(twoJoints(), {motion});
        ASSERT_TRUE(m.loaded);
        m.unit().setMotionLayer(0, 0x000, 0.0f, c.frame, 1.0f, 0);
        const Motion& layer = m.unit().mMotion[0];
        ASSERT_EQ(layer.mKeyFrameTrackNum, 1u);
        EXPECT_TRUE(layer.hasKeyFrame(0));
        EXPECT_EQ(layer.getKeyFrame(0), c.want);
        EXPECT_EQ(layer.getKeyFrameId(0), 0x1234u);
        EXPECT_EQ(layer.getKeyFrame(1), 0u);
    }
}

TEST(MotionLayersTest, IntegerKeyFramesStayInRangeForAnyKeysAFileGives) {
    constexpr u32 kMax = 0x7FFFFFFFu, kMin = 0x80000000u;
    struct Case {
        const char* name;
        LmtKeyFrameKey first, second;
        f32 frame;
        u32 want;
    };
    const Case cases[] = {
        // Two keys on one frame: the later one holds from it.
        {"two keys on one frame", {1, 4, 10u}, {1, 4, 20u}, 4.0f, 20u},
        {"linear from the lowest to the highest", {1, 0, kMin}, {1, 10, kMax}, 5.0f, 0u},
        {"cubic with a huge tangent", {2, 0, 0u, 1e38f, 0.0f}, {1, 10, 0u}, 5.0f, kMax},
        {"cubic with a huge negative tangent", {2, 0, 0u, -1e38f, 0.0f}, {1, 10, 0u}, 5.0f, kMin},
        // inf - inf: no offset at all.
        {"cubic with an infinite tangent", {2, 0, 7u, INFINITY, 0.0f}, {1, 10, 7u}, 5.0f, 7u},
        {"cubic past the highest", {2, 0, kMax - 10, 1000.0f, 0.0f}, {1, 10, kMax - 10}, 5.0f, kMax},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LmtMotion motion = plainMotion(13, -1);
        motion.keyFrameTracks = {keyFrameTrack(0, {c.first, c.second, {1, 12, 0u}})};
        MotionModel m(twoJoints(), {motion});
        ASSERT_TRUE(m.loaded);
        m.unit().setMotionLayer(0, 0x000, 0.0f, c.frame, 1.0f, 0);
        EXPECT_EQ(m.unit().mMotion[0].getKeyFrame(0), c.want);
    }
}

TEST(MotionLayersTest, SpanLengthsNearTheEndsOfTheRangeAddUpWithoutWrapping) {
    LmtMotion motion = plainMotion(20, -1);
    std::array<std::vector<LmtSpan>, 4> pages;
    // In 32 bits the second end would wrap to a large positive one and take span 2's bits; every
    // end lies before frame 0.
    pages[0] = {{1, -10}, {2, -2147483647 - 1}, {4, 5}};
    motion.sequence = pages;
    MotionModel m(twoJoints(), {motion});
    ASSERT_TRUE(m.loaded);
    uModel& unit = m.unit();
    unit.setMotionLayer(0, 0x000, 0.0f, 0.0f, 1.0f, 0);
    const Motion& layer = unit.mMotion[0];
    EXPECT_EQ(layer.getSequenceBits(0, 0, 19), 0u);
    EXPECT_EQ(layer.getSequenceBitsBetween(0, 0.0f, 19.0f), 0u);
}

TEST(MotionLayersTest, AKeyFrameTrackOfOneKeyHoldsItAndOneOfNoneReadsZero) {
    LmtMotion motion = plainMotion(13, -1);
    motion.keyFrameTracks = {keyFrameTrack(0, {{1, 5, 42u}}), keyFrameTrack(1, {{1, 5, f32Bits(2.5f)}}),
                             keyFrameTrack(7, {{1, 5, 42u}}), keyFrameTrack(0, {})};
    MotionModel m(twoJoints(), {motion});
    ASSERT_TRUE(m.loaded);
    uModel& unit = m.unit();
    const Motion& layer = unit.mMotion[0];
    for (f32 frame : {0.0f, 9.0f}) {
        SCOPED_TRACE(frame);
        unit.setMotionLayer(0, 0x000, 0.0f, frame, 1.0f, 0);
        ASSERT_EQ(layer.mKeyFrameTrackNum, 4u);
        EXPECT_EQ(layer.getKeyFrame(0), 42u);
        EXPECT_EQ(layer.getKeyFrame(1), f32Bits(2.5f));
        EXPECT_EQ(layer.getKeyFrame(2), 0u); // a value type it does not know
        EXPECT_TRUE(layer.hasKeyFrame(2));
        EXPECT_FALSE(layer.hasKeyFrame(3));
        EXPECT_EQ(layer.getKeyFrame(3), 0u);
        // Past the tracks there is nothing.
        EXPECT_FALSE(layer.hasKeyFrame(4));
        EXPECT_EQ(layer.getKeyFrame(4), 0u);
        EXPECT_EQ(layer.getKeyFrameId(4), 0u);
    }
    // A layer without tracks has none of them.
    const Motion& idle = unit.mMotion[1];
    EXPECT_FALSE(idle.hasKeyFrame(0));
    EXPECT_EQ(idle.getKeyFrame(0), 0u);
    EXPECT_EQ(idle.getKeyFrameId(0), 0u);
}

// The cursor remembers the key it was at; a frame that goes back from there (a loop, a backward
// play) is searched again from the first key.
TEST(MotionLayersTest, TheKeyFrameCursorFollowsTheFrameBothWays) {
    LmtMotion motion = plainMotion(31, -1);
    motion.keyFrameTracks = {
        keyFrameTrack(1, {{1, 0, f32Bits(0.0f)}, {1, 10, f32Bits(100.0f)}, {1, 20, f32Bits(40.0f)}}),
        keyFrameTrack(1, {{1, 4, f32Bits(10.0f)}, {1, 8, f32Bits(20.0f)}, {1, 12, f32Bits(0.0f)}})};
    MotionModel m(twoJoints(), {motion});
    ASSERT_TRUE(m.loaded);
    m.unit().setMotionLayer(0, 0x000, 0.0f, 0.0f, 1.0f, 0);
    Motion& layer = m.unit().mMotion[0];
    const struct {
        f32 frame, first, second;
    } steps[] = {
        {0.0f, 0.0f, 10.0f},  // before the second track's first key
        {15.0f, 70.0f, 0.0f}, // past its last key
        {5.0f, 50.0f, 12.5f}, // back between the first two keys
        {25.0f, 40.0f, 0.0f}, // both past the last key
        {26.0f, 40.0f, 0.0f}, // and staying there
        {5.0f, 50.0f, 12.5f}, // back from the last key
        {12.0f, 88.0f, 0.0f}, // on again
        {2.0f, 20.0f, 10.0f}, // back before the second track's first key
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.frame);
        layer.updateKeyFrames(s.frame);
        EXPECT_FLOAT_EQ(std::bit_cast<f32>(layer.getKeyFrame(0)), s.first);
        EXPECT_FLOAT_EQ(std::bit_cast<f32>(layer.getKeyFrame(1)), s.second);
    }
}

// A motion bound in place (not started) keeps the cursors of the one before, which may point past
// its keys or hold values of tracks it lacks.
TEST(MotionLayersTest, AMotionBoundInPlaceReadsOnlyItsOwnKeys) {
    LmtMotion before = plainMotion(31, -1);
    before.keyFrameTracks = {keyFrameTrack(0, {{1, 0, 0u}, {1, 10, 100u}, {1, 20, 40u}}),
                             keyFrameTrack(0, {{1, 0, 7u}})};
    LmtMotion after = plainMotion(31, -1);
    after.keyFrameTracks = {keyFrameTrack(0, {{1, 0, 5u}, {1, 10, 15u}})};
    MotionModel m(twoJoints(), {before, after});
    ASSERT_TRUE(m.loaded);
    uModel& unit = m.unit();
    unit.setMotionLayer(0, 0x000, 0.0f, 25.0f, 1.0f, 0);
    Motion& layer = unit.mMotion[0];
    ASSERT_EQ(layer.getKeyFrame(0), 40u);
    ASSERT_EQ(layer.getKeyFrame(1), 7u);
    layer.setMotionNo(0x001);
    unit.bindPendingMotions();
    ASSERT_EQ(layer.mKeyFrameTrackNum, 1u);
    unit.advanceMotionLayers();
    EXPECT_EQ(layer.getKeyFrame(0), 15u);
    EXPECT_EQ(layer.getKeyFrame(1), 0u);
    EXPECT_EQ(layer.getPrevKeyFrame(0), 40u);
    DvPropertyList list;
    layer.registerProperties(&list);
    DvProperty* prev = list.findByName("PrevKeyFrame");
    ASSERT_NE(prev, nullptr);
    EXPECT_EQ(prev->getU32(), 40u);
    prev->mIndex = 1; // past the tracks
    EXPECT_EQ(prev->getU32(), 0u);
}

// Starting a motion keeps the values the layer had as its previous ones and starts from none; the
// other layers' values stay.
TEST(MotionLayersTest, StartingAMotionKeepsTheLastKeyFrameValuesAsPrevious) {
    LmtMotion first = plainMotion(13, -1);
    first.keyFrameTracks = {keyFrameTrack(0, {{1, 0, 10u}, {1, 10, 20u}}), keyFrameTrack(0, {{1, 0, 1u}}),
                            keyFrameTrack(0, {{1, 0, 2u}}), keyFrameTrack(0, {{1, 0, 3u}})};
    LmtMotion second = plainMotion(13, -1);
    second.keyFrameTracks = {keyFrameTrack(0, {{1, 0, 100u}, {1, 10, 200u}})};
    MotionModel m(twoJoints(), {first, second, plainMotion(13, -1)});
    ASSERT_TRUE(m.loaded);
    uModel& unit = m.unit();
    ASSERT_EQ(unit.getKeyFrameNum(), 4u); // the first motion fills every track
    unit.setMotionLayer(1, 0x000, 0.0f, 5.0f, 1.0f, 0);
    unit.setMotionLayer(0, 0x000, 0.0f, 5.0f, 1.0f, 0);
    const Motion& layer = unit.mMotion[0];
    ASSERT_EQ(layer.getKeyFrame(0), 15u);
    unit.setMotionLayer(0, 0x001, 0.0f, 0.0f, 1.0f, 0);
    EXPECT_EQ(layer.getKeyFrame(0), 100u);
    EXPECT_EQ(layer.getPrevKeyFrame(0), 15u);
    // A motion without tracks leaves no value behind.
    unit.setMotionLayer(0, 0x002, 0.0f, 0.0f, 1.0f, 0);
    EXPECT_EQ(layer.mKeyFrameTrackNum, 0u);
    unit.setMotionLayer(0, 0x001, 0.0f, 0.0f, 1.0f, 0);
    EXPECT_EQ(layer.getPrevKeyFrame(0), 0u);
    // Nor does a motion the bank lacks, on the last layer.
    const u32 last = unit.mBlendNum - 1;
    unit.setMotionLayer(last, 0x0FF, 0.0f, 0.0f, 1.0f, 0);
    EXPECT_EQ(unit.mMotion[last].mMotionNo, Motion::kNoMotion);
    unit.setMotionLayer(last, 0x001, 0.0f, 0.0f, 1.0f, 0);
    EXPECT_EQ(unit.mMotion[last].getPrevKeyFrame(0), 0u);
    EXPECT_EQ(unit.mMotion[1].getKeyFrame(0), 15u);
    // Each frame the values become the previous ones.
    unit.bindPendingMotions();
    unit.advanceMotionLayers();
    EXPECT_EQ(unit.mMotion[last].getPrevKeyFrame(0), 100u);
    EXPECT_EQ(unit.mMotion[last].getKeyFrame(0), 110u);
}

TEST(MotionLayersTest, TheLayerPropertiesStartAMotionAndShowTheKeyFrames) {
    LmtMotion motion = plainMotion(13, -1);
    LmtKeyFrameTrack track;
    track.valueType = 0;
    track.id = 0xAB1234; // the list shows the low 16 bits
    track.keys = {{1, 0, 10u}, {1, 10, 20u}};
    motion.keyFrameTracks = {track};
    MotionModel m(twoJoints(), {motion});
    ASSERT_TRUE(m.loaded);
    uModel& unit = m.unit();
    unit.setMotionLayer(0, 0x000, 0.0f, 5.0f, 1.0f, 0);
    Motion& layer = unit.mMotion[0];
    DvPropertyList list;
    layer.registerProperties(&list);
    auto entry = [&](const char* name) {
        DvProperty* p = list.findByName(name);
        EXPECT_NE(p, nullptr) << name;
        return p;
    };
    DvProperty* value = entry("KeyFrame");
    DvProperty* id = entry("KeyFrameWork");
    ASSERT_TRUE(value != nullptr && id != nullptr);
    EXPECT_EQ(value->getCount(), 1u);
    EXPECT_EQ(value->getU32(), 15u);
    EXPECT_EQ(id->getU16(), 0x1234);
    layer.mSequence[0] = 0x11u;
    layer.mSequence[1] = 0x22u;
    layer.mPrevSequence[0] = 0x33u;
    layer.mPrevSequence[1] = 0x44u;
    DvProperty* sequence = entry("mSequence");
    DvProperty* prevSequence = entry("mPrevSequence");
    ASSERT_TRUE(sequence != nullptr && prevSequence != nullptr);
    EXPECT_EQ(sequence->getU32(), 0x11u);
    EXPECT_EQ(prevSequence->getU32(), 0x33u);

    layer.mInterFrame = 6.0f;
    DvProperty* motionNo = entry("mMotionNo");
    ASSERT_NE(motionNo, nullptr);
    motionNo->setU32(0x001);
    EXPECT_EQ(layer.mMotionNo, 0x001);
    EXPECT_EQ(layer.mState & (Motion::kStateBindPending | Motion::kStateFading),
              Motion::kStateBindPending | Motion::kStateFading);
    EXPECT_EQ(layer.mInterCount, 6.0f);
    DvProperty* frame = entry("mFrame");
    ASSERT_NE(frame, nullptr);
    frame->setF32(3.5f);
    EXPECT_EQ(layer.mFrame, 3.5f);
    EXPECT_EQ(layer.mNextFrame, 3.5f);
}

TEST(MotionLayersTest, BlendNumStopsAtTheEightLayers) {
    MotionModel m(twoJoints(), {plainMotion(11, -1)});
    uModel& unit = m.unit();
    unit.setBlendNum(12);
    EXPECT_EQ(unit.mBlendNum, 8u);
    for (u32 i = 0; i < uModel::kMotionLayers; ++i) {
        EXPECT_NE(unit.mMotion[i].mpJointTracks, nullptr) << i;
        EXPECT_NE(unit.mMotion[i].mpKeyFrameCursor, nullptr) << i;
        EXPECT_NE(unit.mMotion[i].mState & Motion::kStateBindPending, 0) << i;
    }
    unit.setBlendNum(2);
    EXPECT_EQ(unit.mMotion[2].mpJointTracks, nullptr);
    DvPropertyList list;
    unit.registerProperties(&list);
    DvProperty* blendNum = list.findByName("mBlendNum");
    ASSERT_NE(blendNum, nullptr);
    blendNum->setU32(16);
    EXPECT_EQ(unit.mBlendNum, 8u);
    EXPECT_EQ(blendNum->getU32(), 8u);
    EXPECT_NE(unit.mMotion[7].mpJointTracks, nullptr);

    // A model of one joint has its layers too.
    JointTableBuilder one;
    one.joint(0, 255);
    MotionModel single(one, {plainMotion(11, -1)});
    single.unit().setBlendNum(6);
    EXPECT_EQ(single.unit().mBlendNum, 6u);
    EXPECT_NE(single.unit().mMotion[5].mpJointTracks, nullptr);
}

} // namespace
