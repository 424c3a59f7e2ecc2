#include "engine/core/reflection/property_list.h"
#include "engine/model/motion/tests/motion_test_support.h"

#include <gtest/gtest.h>

#include <bit>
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MotionModel m(twoJoints(), {bitPerFrameMotion(31, c.loopFrame)});
        ASSERT_TRUE(m.loaded);
        uModel& unit = m.unit();
        unit.setMotionLayer(0, 0x000, 0.0f, 0.0f, c.speed, c.attr);
        unit.bindPendingMotions();
        Motion& layer = unit.mMotion[0];
        ASSERT_EQ(layer.mFrameMax, 30.0f);
        layer.mNextFrame = c.from;
        layer.mState = c.state;
        layer.mSequence[0] = 0xABCDu;
        unit.advanceMotionLayers();
        EXPECT_FLOAT_EQ(layer.mNextFrame, c.next);
        EXPECT_EQ(layer.mState, c.wantState);
        EXPECT_NEAR(layer.mOverFrame, c.over, 1e-5f);
        EXPECT_EQ(layer.mSequence[0], c.bits);
        EXPECT_EQ(layer.mFrame, c.from);
    }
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
    const Motion& layer = unit.mMotion[0];
    const struct {
        s32 from, to;
        u32 bits;
    } cases[] = {{0, 9, 1}, {5, 15, 3}, {10, 19, 2}, {20, 30, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(layer.getSequenceBits(2, c.from, c.to), c.bits) << c.from << "-" << c.to;
        EXPECT_EQ(layer.getSequenceBitsBetween(2, static_cast<f32>(c.from), static_cast<f32>(c.to)), c.bits);
    }
    EXPECT_EQ(layer.getSequenceBits(0, 0, 19), 0u); // a page without spans
    EXPECT_EQ(layer.getSequenceBits(4, 0, 19), 0u); // past the four pages
}

TEST(MotionLayersTest, ABankChangeRebindsItsLayersFromTheNewList) {
    LmtMotion motion = plainMotion(20, -1);
    std::array<std::vector<LmtSpan>, 4> pages;
    pages[0] = {{4, 20}};
    motion.sequence = pages;
    MotionModel m(twoJoints(), {motion});
    MotionModel other(twoJoints(), {plainMotion(5, -1)});
    ASSERT_TRUE(m.loaded && other.loaded);
    uModel& unit = m.unit();
    unit.setMotionLayer(0, 0x000, 0.0f, 0.0f, 1.0f, 0);
    unit.setMotionLayer(1, 0x100, 0.0f, 0.0f, 1.0f, 0); // bank 1, empty
    unit.updateMotion();
    ASSERT_EQ(unit.mMotion[0].getSequenceBits(0, 0, 3), 4u);
    unit.setMotionList(&other.list, 0);
    EXPECT_EQ(unit.mMotion[0].mState, Motion::kStateBindPending);
    EXPECT_NE(unit.mMotion[1].mState, Motion::kStateBindPending);
    // Until the rebind the layer reads nothing of the list it no longer holds.
    EXPECT_EQ(unit.mMotion[0].getSequenceBits(0, 0, 3), 0u);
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
    unit.setMotionList(nullptr, 2);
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
}

} // namespace
