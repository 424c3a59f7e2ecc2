/*
 * Checks how sVibration plays patterns from an rVibration resource and what reaches the motors and
 * the viewports. The vib helpers build the bytes of a resource file and load it; a test then
 * places requests by entry number, priority and mask, and calls frame to advance the clock and run
 * sVibration::move. A move updates the running requests and merges them into one output per pad
 * and per viewport, which sPad::move and sCamera::move read later, so the vibration system has to
 * move first. A request first plays at the move after it is placed, at pattern time 0. The last
 * tests cover the file format alone, without any of the systems.
 */
#include "engine/app/input/vibration.h"

#include "engine/app/input/pad.h"
#include "engine/app/input/vibration_resource.h"
#include "engine/app/shell/main_system.h"
#include "engine/app/tests/camera_test_support.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/render/execution/render_system.h"
#include "engine/view/camera_system.h"
#include "port/input/scripted_input.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace {

// One list entry of a test file: the kinds and the patterns it points at (none: offset 0).
struct VibEntrySpec {
    // Lets {} stand for an entry with kind 0 on both sides, which a request cannot start.
    VibEntrySpec() = default;
    // This constructor is not explicit and has defaults for all but the first argument, so the
    // tests can write entries as brace lists: {2} is a pad kind without a pattern, and {0, {}, 1,
    // shake} is a camera shake alone.
    VibEntrySpec(u32 padKindIn, std::optional<PadVibrationPattern> padIn = {}, u32 cameraKindIn = 0,
                 std::optional<CameraVibrationPattern> cameraIn = {})
        : padKind(padKindIn), pad(padIn), cameraKind(cameraKindIn), camera(cameraIn) {}

    u32 padKind = 0;
    std::optional<PadVibrationPattern> pad;
    u32 cameraKind = 0;
    std::optional<CameraVibrationPattern> camera;
};

PadVibrationPattern vibRamps(f32 leftStart, f32 leftEnd, u32 leftTime, f32 rightStart = 0.0f,
                             f32 rightEnd = 0.0f, u32 rightTime = 0) {
    // Zeroing the whole pattern also clears its flags and distances, so it is not weakened unless
    // vibWeakened adds that.
    PadVibrationPattern p{};
    p.mLeftStart = leftStart;
    p.mLeftEnd = leftEnd;
    p.mLeftTime = leftTime;
    p.mRightStart = rightStart;
    p.mRightEnd = rightEnd;
    p.mRightTime = rightTime;
    return p;
}

// A level held for `time`.
PadVibrationPattern vibSteady(f32 left, f32 right, u32 time) {
    return vibRamps(left, left, time, right, right, time);
}

CameraVibrationPattern vibShake(Vector3 amplitude, u32 period, u32 duration, u32 fadeOut,
                                f32 targetShare = 0.0f) {
    // Period, duration and fade-out are in pattern time, which equals milliseconds while the
    // file's base rate matches the main system's. The target share is the part of the eye's offset
    // that the target gets too.
    CameraVibrationPattern p{};
    p.mAmplitudeX = amplitude.x;
    p.mAmplitudeY = amplitude.y;
    p.mAmplitudeZ = amplitude.z;
    p.mTargetShare = targetShare;
    p.mPeriod = period;
    p.mDuration = duration;
    p.mFadeOut = fadeOut;
    return p;
}

// Works for both kinds of pattern, since each has flags, a near and a far distance. It changes its
// own copy, so the pattern passed in stays as it was.
template <class Pattern> Pattern vibWeakened(Pattern p, f32 nearDistance, f32 farDistance) {
    p.mFlags |= kVibrationWeakenWithDistance;
    p.mNear = nearDistance;
    p.mFar = farDistance;
    return p;
}

// Overwrites bytes in place and does not grow the vector, so the caller must have made room for at
// + size first.
void vibPut(std::vector<u8>& bytes, size_t at, const void* value, size_t size) {
    std::memcpy(bytes.data() + at, value, size);
}

// The data block: the list, then every pattern in entry order.
std::vector<u8> vibDataBlock(const std::vector<VibEntrySpec>& entries) {
    // Each list entry takes 16 bytes and each pattern 44. A word holds the kind in its low 8 bits
    // and the pattern's offset from the block's start above them. One entry with both patterns
    // puts the pad pattern at 16 and the camera pattern at 60, in a block of 104 bytes.
    std::vector<u8> data(entries.size() * 16);
    for (size_t i = 0; i < entries.size(); ++i) {
        const VibEntrySpec& e = entries[i];
        u32 words[4] = {e.padKind, e.cameraKind, 0, 0};
        if (e.pad) {
            // The offset is read before the block grows, so it is where the new pattern will
            // begin.
            words[0] |= static_cast<u32>(data.size()) << 8;
            data.resize(data.size() + 44);
            vibPut(data, data.size() - 44, &*e.pad, 44);
        }
        if (e.camera) {
            words[1] |= static_cast<u32>(data.size()) << 8;
            data.resize(data.size() + 44);
            vibPut(data, data.size() - 44, &*e.camera, 44);
        }
        // The entry is written last, once both offsets are known. Until then its 16 bytes are
        // zero.
        vibPut(data, i * 16, words, sizeof words);
    }
    return data;
}

std::vector<u8> vibFileBytes(const std::vector<u8>& data, u16 listNum, u16 fps = 60, u32 magic = 0x00424956,
                             u32 version = 0x20110824) {
    // The header is 16 bytes: magic at 0, version at 4, data size at 8, then two 16-bit values,
    // the base rate at 12 and the entry count at 14. The count is passed separately from the data
    // so that a test can claim more entries than there are.
    std::vector<u8> file(16 + data.size());
    const u32 size = static_cast<u32>(data.size());
    vibPut(file, 0, &magic, 4);
    vibPut(file, 4, &version, 4);
    vibPut(file, 8, &size, 4);
    vibPut(file, 12, &fps, 2);
    vibPut(file, 14, &listNum, 2);
    // An empty vector may hand out a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (!data.empty())
        vibPut(file, 16, data.data(), data.size());
    return file;
}

bool vibLoad(rVibration& resource, std::vector<u8> file) {
    // The stream reads from the by-value copy of the file, which lives until load has returned.
    DvMemoryStream stream(file.data(), static_cast<u32>(file.size()), DvMemoryStream::kModeReadable);
    return resource.load(&stream);
}

std::unique_ptr<rVibration> vibResource(const std::vector<VibEntrySpec>& entries, u16 fps = 60) {
    auto resource = std::make_unique<rVibration>();
    const bool loaded =
        vibLoad(*resource, vibFileBytes(vibDataBlock(entries), static_cast<u16>(entries.size()), fps));
    // A failed load marks the test as failed but does not stop it; the caller still gets the
    // resource, then without data.
    EXPECT_TRUE(loaded);
    return resource;
}

// A request's mask has pads in the low 16 bits and viewports in the high 16, one bit each, so 0x4
// << 16 means viewport 2.
constexpr u32 kVibPad0 = 0x1;
constexpr u32 kVibPads = 0x3;
constexpr u32 kVibViewport0 = 0x1u << 16;
constexpr u64 kVibStart = 5000; // ms; 0 would read as "no move yet"

// The real main system (its clock set by the test), the render and camera systems, and the
// vibration system under test.
class VibrationSystemTest : public testing::Test {
protected:
    VibrationSystemTest() {
        // Clock and screen size are set before the camera and vibration systems are built; that is
        // why those two are optionals filled here and not plain members.
        main.mTimer = kVibStart;
        render.mScreenSize = {1280, 768};
        cameras.emplace();
        vibration.emplace();
    }
    ~VibrationSystemTest() override {
        // The systems go in the reverse of the order they were built in.
        vibration.reset();
        cameras.reset();
    }

    // One frame `ms` after the previous one.
    void frame(u32 ms) {
        main.mTimer += ms;
        vibration->move();
    }
    const sVibration::PadVibrationOutput& pad(u32 i) const { return vibration->getPadOutput(i); }
    const sVibration::CameraVibrationOutput& view(u32 i) const { return vibration->getCameraOutput(i); }

    sMain main;
    sRender render;
    std::optional<sCamera> cameras;
    std::optional<sVibration> vibration;
};

TEST_F(VibrationSystemTest, GlobalPointerLivesWithTheSystemAndDefaultsHold) {
    EXPECT_EQ(sVibration::spInstance, &*vibration);
    EXPECT_EQ(vibration->mVibPad, 1u);
    EXPECT_EQ(vibration->mVibCamera, 1u);
    EXPECT_EQ(vibration->mVibUnitParentNo, -1);
    EXPECT_FLOAT_EQ(vibration->mVibFinishTime, 1.0f);
    EXPECT_EQ(vibration->getTime(), kVibStart);
    vibration.reset();
    EXPECT_EQ(sVibration::spInstance, nullptr);
}

TEST_F(VibrationSystemTest, RequestsThatCannotStartGiveMinusOneAndUseNoId) {
    auto resource = vibResource({{1, vibSteady(1, 1, 100)}, {}});
    EXPECT_EQ(vibration->request(0, 0, kVibPad0), -1); // no resource at all
    EXPECT_EQ(vibration->request(2, 0, kVibPad0, resource.get()), -1);
    EXPECT_EQ(vibration->request(1, 0, kVibPad0, resource.get()), -1); // neither kind
    // The failed requests above used no id, so the first good one gets 0. Eight requests fill all
    // slots and the ninth fails, again leaving the id counter alone at 8.
    for (s32 id = 0; id < 8; ++id)
        EXPECT_EQ(vibration->request(0, 0, kVibPad0, resource.get()), id);
    EXPECT_EQ(vibration->request(0, 0, kVibPad0, resource.get()), -1); // every slot runs
    EXPECT_EQ(vibration->mVibrationId, 8u);

    // The default resource serves a request naming none.
    vibration->stopAll();
    // The default resource is a local of this test, so it is taken back at the end before it is
    // destroyed.
    vibration->setVibration(resource.get());
    EXPECT_EQ(vibration->request(0, 0, kVibPad0), 8);
    vibration->setVibration(nullptr);
}

TEST_F(VibrationSystemTest, IdsWrapAfterTheLargestPositiveValue) {
    auto resource = vibResource({{1, vibSteady(1, 1, 100)}});
    // Ids stay in the non-negative range by going from 0x7FFFFFFF to 0, which keeps -1 free to
    // mean failure.
    vibration->mVibrationId = 0x7FFFFFFF;
    EXPECT_EQ(vibration->request(0, 0, kVibPad0, resource.get()), 0x7FFFFFFF);
    EXPECT_EQ(vibration->request(0, 0, kVibPad0, resource.get()), 0);
    EXPECT_EQ(vibration->request(0, 0, kVibPad0, resource.get()), 1);
}

TEST_F(VibrationSystemTest, OnlyTheTopPriorityReachesThePadsUntilItEnds) {
    auto resource = vibResource({{1, vibSteady(0.3f, 0.3f, 100000)}, {1, vibSteady(0.8f, 0.8f, 100)}});
    frame(0);
    // The higher number wins: priority 3 hides priority 1, but the hidden request goes on running,
    // which is why the count stays at 2 until the stronger one ends.
    ASSERT_GE(vibration->request(0, 1, kVibPad0, resource.get()), 0);
    ASSERT_GE(vibration->request(1, 3, kVibPad0, resource.get()), 0);
    // The priority-3 ramps play times 0, 16 .. 96, end at 112 (still shown), and the request ends
    // in the move after that.
    for (int move = 1; move <= 8; ++move) {
        frame(16);
        EXPECT_FLOAT_EQ(pad(0).mLeft, 0.8f) << move;
        EXPECT_EQ(vibration->getPadVibrationNum(), 2u) << move;
    }
    frame(16);
    EXPECT_TRUE(pad(0).mActive);
    EXPECT_FLOAT_EQ(pad(0).mLeft, 0.3f);
    EXPECT_FLOAT_EQ(pad(0).mRight, 0.3f);
    EXPECT_EQ(vibration->getPadVibrationNum(), 1u);
    EXPECT_FALSE(pad(1).mActive);
}

TEST_F(VibrationSystemTest, EqualPrioritiesTakeTheLargerLevelAndAddTheirShakes) {
    auto resource = vibResource({
        {1, vibSteady(0.3f, 0.7f, 100000), 1, vibShake({1, 0, 0, 0}, 400, 100000, 0, 0.5f)},
        {1, vibSteady(0.6f, 0.2f, 100000), 1, vibShake({0, 2, 0, 0}, 400, 100000, 0, 0.5f)},
    });
    frame(0);
    ASSERT_GE(vibration->request(0, 2, kVibPads | kVibViewport0, resource.get()), 0);
    ASSERT_GE(vibration->request(1, 2, kVibPad0 | kVibViewport0, resource.get()), 0);
    frame(100); // time 0: no shake yet
    frame(100); // time 100: a quarter period, sin = 1
    // Each motor takes its own maximum, so the left level comes from the second request (0.6 over
    // 0.3) and the right from the first (0.7 over 0.2). Shakes are added instead: one gives x, the
    // other y, and the target gets half of each.
    EXPECT_FLOAT_EQ(pad(0).mLeft, 0.6f);
    EXPECT_FLOAT_EQ(pad(0).mRight, 0.7f);
    EXPECT_FLOAT_EQ(pad(1).mLeft, 0.3f); // only the first reaches pad 1
    EXPECT_FLOAT_EQ(pad(1).mRight, 0.7f);
    ASSERT_TRUE(view(0).mActive);
    EXPECT_NEAR(view(0).mPositionOffset.x, 1.0f, 1e-6);
    EXPECT_NEAR(view(0).mPositionOffset.y, 2.0f, 1e-6);
    EXPECT_NEAR(view(0).mTargetOffset.x, 0.5f, 1e-6);
    EXPECT_NEAR(view(0).mTargetOffset.y, 1.0f, 1e-6);
    EXPECT_FALSE(view(1).mActive);
}

TEST_F(VibrationSystemTest, RampStartsAtPatternTimeZeroAndFollowsTheFrames) {
    auto resource = vibResource({{1, vibRamps(1.0f, 0.0f, 500, 0.2f, 0.6f, 100)}});
    frame(16);
    ASSERT_EQ(vibration->request(0, 0, kVibPad0, resource.get()), 0);
    frame(16);
    EXPECT_FLOAT_EQ(pad(0).mLeft, 1.0f);
    EXPECT_FLOAT_EQ(pad(0).mRight, 0.2f);
    frame(16);
    // 16 ms into a 500 ms ramp from 1 to 0 leaves 1 - 16 / 500 = 0.968. The right ramp is 16 / 100
    // of the way from 0.2 to 0.6, at 0.264. The two sides run on their own times.
    EXPECT_NEAR(pad(0).mLeft, 0.968f, 1e-6);
    EXPECT_NEAR(pad(0).mRight, 0.2f * 0.84f + 0.6f * 0.16f, 1e-6);

    // A base rate of half the main system's makes pattern time run at half speed.
    auto slow = vibResource({{1, vibRamps(1.0f, 0.0f, 500)}}, 30);
    vibration->stopAll();
    ASSERT_GE(vibration->request(0, 0, kVibPad0, slow.get()), 0);
    // At 30 against the main system's 60, a 16 ms frame is 8 in pattern time, hence the 8 / 500
    // below.
    frame(16);
    frame(16);
    EXPECT_NEAR(pad(0).mLeft, 1.0f - 8.0f / 500.0f, 1e-6);
}

TEST_F(VibrationSystemTest, ShakeFollowsTheSineAndFadesOutBeforeItsEnd) {
    auto resource = vibResource({{0, {}, 1, vibShake({2, -4, 8, 0}, 100, 1000, 200)}});
    frame(0);
    ASSERT_GE(vibration->request(0, 0, kVibViewport0, resource.get()), 0);
    // A move shows the pattern time reached before its own step is added, so the 900 ms of this
    // frame appear in the next one, and the 25 ms of that one in the frame after.
    frame(900); // time 0
    frame(25);  // time 900: sin(18 pi) x 0.5
    const sVibration::VibrationRequest& slot = vibration->getRequest(0);
    EXPECT_NEAR(slot.mShake.x, 0.0f, 1e-6);
    EXPECT_NEAR(slot.mShake.z, 0.0f, 1e-6);
    frame(100); // time 925: sin(18.5 pi) x 0.375
    // The fade factor is the time left over the fade length: (1000 - 925) / 200 = 0.375. The sine
    // is 1 here, so the amplitudes 2, -4 and 8 become 0.75, -1.5 and 3.
    EXPECT_NEAR(slot.mShake.x, 0.75f, 1e-5);
    EXPECT_NEAR(slot.mShake.y, -1.5f, 1e-5);
    EXPECT_NEAR(slot.mShake.z, 3.0f, 1e-5);
    EXPECT_NEAR(view(0).mPositionOffset.z, 3.0f, 1e-5);
    EXPECT_NEAR(view(0).mTargetOffset.z, 0.0f, 1e-6); // no target share

    frame(16); // time 1025: past the duration, the shake ends
    EXPECT_EQ(slot.mShake.x, 0.0f);
    frame(16);
    EXPECT_EQ(vibration->getCameraVibrationNum(), 0u);
    EXPECT_FALSE(view(0).mActive);
}

TEST_F(VibrationSystemTest, ShakeWithoutAPeriodStaysStillForItsDuration) {
    auto resource = vibResource({{0, {}, 1, vibShake({5, 5, 5, 0}, 0, 100, 0)}});
    frame(0);
    ASSERT_GE(vibration->request(0, 0, kVibViewport0, resource.get()), 0);
    // A period of 0 cannot be divided by, so such a shake has no offset, yet the request stays
    // active for its 100 ms. The five moves show the times 0, 30, 60, 90 and 120, and the request
    // still counts in the one that passes the end.
    for (int move = 0; move < 5; ++move) {
        frame(30);
        ASSERT_TRUE(view(0).mActive) << move;
        EXPECT_EQ(view(0).mPositionOffset.x, 0.0f) << move;
        EXPECT_EQ(view(0).mPositionOffset.y, 0.0f) << move;
    }
    frame(30);
    frame(30);
    EXPECT_EQ(vibration->getCameraVibrationNum(), 0u);
}

TEST_F(VibrationSystemTest, FinishAllFadesLinearlyThenEndsTheRequest) {
    auto resource = vibResource({{1, vibSteady(1.0f, 1.0f, 100000)}, {2}});
    frame(0);
    ASSERT_GE(vibration->request(0, 0, kVibPad0, resource.get()), 0);
    ASSERT_GE(vibration->request(1, 0, kVibPad0, resource.get()), 0); // kind 2: runs without a level
    frame(100);
    EXPECT_FLOAT_EQ(pad(0).mLeft, 1.0f);

    // One millisecond is not taken as a fade. Of the two calls that follow, the first sets 500 ms
    // and the second changes nothing, because a request that is already finishing keeps its
    // length.
    vibration->finishAll(0.001f); // too short: nothing
    EXPECT_FALSE(vibration->getRequest(0).isFinishing());
    vibration->finishAll(0.5f);
    vibration->finishAll(2.0f); // a fade under way is kept
    EXPECT_EQ(vibration->getRequest(0).mFinishLength, 500);
    // Unlike pattern time, the fade counts the step of its own move, so the first 100 ms of 500
    // already lower the level to 0.8. The fifth step reaches 0 and ends the request.
    const f32 expected[] = {0.8f, 0.6f, 0.4f, 0.2f};
    for (f32 level : expected) {
        frame(100);
        EXPECT_NEAR(pad(0).mLeft, level, 1e-6);
    }
    frame(100);
    EXPECT_FALSE(pad(0).mActive);
    EXPECT_EQ(vibration->getPadVibrationNum(), 0u); // the kind-2 request faded out too
}

TEST_F(VibrationSystemTest, FinishLengthIsHeldAtItsLargestValue) {
    auto resource = vibResource({{1, vibSteady(1.0f, 1.0f, 1000000)}});
    frame(0);
    ASSERT_GE(vibration->request(0, 0, kVibPad0, resource.get()), 0);
    vibration->finishAll(70.0f);
    // 70 seconds are 70000 ms, more than the 16-bit length holds, so it stops at 65535. After
    // 65000 ms there are 535 left.
    EXPECT_EQ(vibration->getRequest(0).mFinishLength, 65535);
    frame(65000);
    EXPECT_TRUE(pad(0).mActive);
    EXPECT_NEAR(pad(0).mLeft, 535.0f / 65535.0f, 1e-6);
    // 65000 + 1000 = 66000 would wrap to 464 in 16 bits and bring the level back up, so the count
    // is held at its top and the fade ends.
    frame(1000); // the elapsed count does not wrap round past its top
    EXPECT_FALSE(pad(0).mActive);
}

TEST_F(VibrationSystemTest, StopEndsOneRequestAndNegativeIdsNothing) {
    auto resource = vibResource({{1, vibSteady(1.0f, 1.0f, 100000)}});
    const s32 first = vibration->request(0, 0, kVibPad0, resource.get());
    const s32 second = vibration->request(0, 0, kVibPad0, resource.get());
    // -1 is what a failed request returns, so passing such a result on to stop must leave the
    // running ones alone.
    vibration->stop(-1);
    EXPECT_EQ(vibration->getPadVibrationNum(), 2u);
    vibration->stop(second);
    EXPECT_EQ(vibration->getPadVibrationNum(), 1u);
    EXPECT_EQ(vibration->getRequest(0).mId, first);
    EXPECT_NE(vibration->getRequest(0).mRunning, 0);
}

TEST_F(VibrationSystemTest, PadViewportNumberWrapsWithinTheEightViewports) {
    struct Case {
        u32 current, value, stored;
    };
    // Stepping past an end wraps only from that end: 7 to 8 gives 0, and 0 to -1 gives 7. Other
    // values out of range are held at the nearest end, so 8 written over 0 gives 7, and -1 written
    // over 5 gives 0.
    const Case cases[] = {{7, 8, 0},           {0, 0xFFFFFFFFu, 7}, {0, 8, 7},
                          {5, 0xFFFFFFFFu, 0}, {2, 6, 6},           {6, 0, 0}};
    DvPropertyList list;
    vibration->registerProperties(&list);
    DvProperty* property = list.findByName("mPadViewportNo");
    ASSERT_NE(property, nullptr);
    EXPECT_EQ(property->getCount(), 2u);
    for (const Case& c : cases) {
        vibration->mPadViewportNo[1] = c.current;
        property->mIndex = 1;
        property->setU32(c.value);
        EXPECT_EQ(vibration->mPadViewportNo[1], c.stored) << c.current << " " << c.value;
        EXPECT_EQ(vibration->mPadViewportNo[0], 0u);
    }
}

TEST_F(VibrationSystemTest, DistanceToTheViewportCameraWeakensTheRequest) {
    struct Case {
        f32 distance, weight;
    };
    // Between near and far the weight falls linearly as (300 - distance) / 200: 150 gives 0.75 and
    // 250 gives 0.25. Up to 100 it stays 1, and from 300 on it is 0.
    const Case cases[] = {{50, 1.0f}, {100, 1.0f}, {150, 0.75f}, {250, 0.25f}, {300, 0.0f}, {400, 0.0f}};
    auto resource = vibResource({{1, vibWeakened(vibSteady(1.0f, 0.5f, 100000), 100, 300), 1,
                                  vibWeakened(vibShake({0, 4, 0, 0}, 400, 100000, 0), 100, 300)}});
    FixedCamera listener;
    listener.mEyePosition = {10, 20, 30, 0};
    cameras->getViewport(2).mpCamera = &listener;
    // Pad 0 listens through viewport 2, so the pad level and that viewport's shake are weakened by
    // the same camera.
    vibration->mPadViewportNo[0] = 2;
    frame(0);
    for (const Case& c : cases) {
        vibration->stopAll();
        // The shares 0.6 and 0.8 form a right triangle with 1, so the point lies exactly
        // c.distance from the listener's eye.
        const Vector3 at{10 + c.distance * 0.6f, 20 + c.distance * 0.8f, 30, 0};
        ASSERT_GE(vibration->requestAtPosition(0, 0, at, kVibPad0 | (0x4u << 16), resource.get()), 0);
        frame(100);
        frame(100); // a quarter period: the shake is at its amplitude
        EXPECT_NEAR(pad(0).mLeft, c.weight, 1e-5) << c.distance;
        EXPECT_NEAR(pad(0).mRight, 0.5f * c.weight, 1e-5) << c.distance;
        EXPECT_NEAR(view(2).mPositionOffset.y, 4.0f * c.weight, 1e-5) << c.distance;
    }
    // A viewport without a camera listens at the origin.
    cameras->getViewport(2).mpCamera = nullptr;
    vibration->stopAll();
    ASSERT_GE(vibration->requestAtPosition(0, 0, {0, 150, 0, 0}, kVibPad0, resource.get()), 0);
    frame(100);
    EXPECT_NEAR(pad(0).mLeft, 0.75f, 1e-5);
}

TEST_F(VibrationSystemTest, RequestOnADeadUnitFailsButUsesItsId) {
    auto resource = vibResource({{1, vibSteady(1.0f, 1.0f, 1000)}});
    FakeCoordUnit unit;
    unit.setBeFlag(cUnit::kBeKill);
    vibration->mVibrationId = 5;
    EXPECT_EQ(vibration->requestOnUnit(0, 0, &unit, 0, kVibPad0, resource.get()), -1);
    EXPECT_EQ(vibration->requestOnUnit(0, 0, nullptr, 0, kVibPad0, resource.get()), -1);
    // The two refused requests took ids 5 and 6. That differs from requests refused for their
    // resource or entry, which leave the counter as it is.
    EXPECT_EQ(vibration->mVibrationId, 7u);
    EXPECT_EQ(vibration->getPadVibrationNum(), 0u);
    unit.setBeFlag(cUnit::kBeAlive);
    EXPECT_EQ(vibration->requestOnUnit(0, 0, &unit, 0, kVibPad0, resource.get()), 7);
}

TEST_F(VibrationSystemTest, WhilePausedRequestsStandStillButFollowTheirUnit) {
    auto resource = vibResource({{1, vibWeakened(vibRamps(1.0f, 0.0f, 1000), 0, 200)}});
    FixedCamera listener;
    listener.mEyePosition = {0, 0, 0, 0};
    cameras->getViewport(0).mpCamera = &listener;
    FakeCoordUnit unit;
    unit.mJoints[1] = translationMatrix(0, 50, 0);
    frame(0);
    ASSERT_GE(vibration->requestOnUnit(0, 0, &unit, 1, kVibPad0, resource.get()), 0);
    // The weight is already there before any move: the joint is 50 away and the range is 0 to 200,
    // so (200 - 50) / 200 = 0.75.
    EXPECT_FLOAT_EQ(vibration->getRequest(0).mPadWeight[0], 0.75f); // placed at once
    frame(100);
    frame(100);
    EXPECT_NEAR(pad(0).mLeft, 0.9f * 0.75f, 1e-6);

    main.mPause = true;
    // Moving the joint to a distance of 150 changes the weight to 0.25, while the ramp must stay
    // at 0.9 although 2000 ms go by.
    unit.mJoints[1] = translationMatrix(0, 0, 150);
    for (int move = 0; move < 20; ++move)
        frame(100); // twice the ramp's time
    EXPECT_EQ(vibration->getRequest(0).mElapsed, 200u);
    EXPECT_NEAR(pad(0).mLeft, 0.9f * 0.25f, 1e-6);
    EXPECT_EQ(vibration->getPadVibrationNum(), 1u);

    // Going on, a unit that dies leaves the request where it last was.
    main.mPause = false;
    unit.setBeFlag(cUnit::kBeKill);
    frame(100);
    // At the origin the weight would be 1. The level keeps its 0.25 because the dead unit is no
    // longer followed, while the ramp moves on to time 300 and 0.7.
    unit.mJoints[1] = translationMatrix(0, 0, 0);
    frame(100);
    EXPECT_EQ(vibration->getRequest(0).sourceMode(), sVibration::kSourcePosition);
    EXPECT_NEAR(pad(0).mLeft, 0.7f * 0.25f, 1e-6);
}

TEST_F(VibrationSystemTest, RequestEventUsesTheRequestParameters) {
    auto resource = vibResource({{1, vibSteady(1.0f, 1.0f, 1000)}});
    DvPropertyList list;
    vibration->registerProperties(&list);
    DvProperty* event = list.findByName("Request");
    ASSERT_NE(event, nullptr);
    event->fireEvent(); // no default resource: nothing
    EXPECT_EQ(vibration->mVibrationId, 0u);

    vibration->setVibration(resource.get());
    FakeCoordUnit unit;
    // Type 2 places the request on the unit in mpVibUnit, as the slot's source unit shows. The
    // mask and priority come from the fields set next to it.
    vibration->mVibReqType = 2;
    vibration->mpVibUnit = &unit;
    vibration->mVibPad = 2;
    vibration->mVibPriority = 4;
    event->fireEvent();
    const sVibration::VibrationRequest& slot = vibration->getRequest(0);
    EXPECT_EQ(slot.mpSourceUnit, &unit);
    EXPECT_EQ(slot.mPadMask, 2);
    EXPECT_EQ(slot.mPriority, 4u);
    vibration->mVibReqType = 9; // no such kind
    event->fireEvent();
    // The unknown type started nothing and used no id: the counter is still at 1 from the one good
    // event.
    EXPECT_EQ(vibration->mVibrationId, 1u);
    list.findByName("Stop")->fireEvent();
    EXPECT_EQ(vibration->getPadVibrationNum(), 0u);
    vibration->setVibration(nullptr);
}

// ---- the pad and camera systems ----

TEST_F(VibrationSystemTest, PadOutputsRaiseTheMotorSpeeds) {
    // The motor speed is the level x 65535 cut to a whole number: 0.5 gives 32767 and 0.25 gives
    // 16383. Levels outside 0 to 1 are held at the ends, so 1.5 gives 65535 and -1 gives 0.
    struct Case {
        f32 left, right;
        u16 leftMotor, rightMotor;
    };
    // Levels above full keep the motor at full.
    const Case cases[] = {{0.5f, 0.25f, 32767, 16383}, {1.5f, 0.0f, 65535, 0}, {-1.0f, 1.0f, 0, 65535}};
    port::ScriptedInputSystem input;
    port::ScopedInputSystem installed{&input};
    input.pads[0].connected = true;
    input.pads[0].capabilities.subType = 1;
    sPad pads;
    // The first move of a new sPad only takes the time, so it is made before the cases begin.
    pads.move();
    for (const Case& c : cases) {
        auto resource = vibResource({{1, vibSteady(c.left, c.right, 100000)}});
        vibration->stopAll();
        ASSERT_GE(vibration->request(0, 0, kVibPad0, resource.get()), 0);
        // The outputs are worked out here and read by pads.move afterwards; in the other order the
        // pads would send the levels of the frame before.
        frame(16);
        pads.move();
        EXPECT_EQ(input.pads[0].leftMotor, c.leftMotor) << c.left;
        EXPECT_EQ(input.pads[0].rightMotor, c.rightMotor) << c.right;
        vibration->stopAll();
    }
    // Without the pad enable the pad keeps its own (silent) motors.
    auto resource = vibResource({{1, vibSteady(1.0f, 1.0f, 100000)}});
    ASSERT_GE(vibration->request(0, 0, kVibPad0, resource.get()), 0);
    vibration->mPadVibrationEnable = false;
    frame(16);
    pads.move();
    EXPECT_EQ(input.pads[0].leftMotor, 0);
    EXPECT_EQ(input.pads[0].rightMotor, 0);
    vibration->stopAll();
}

TEST_F(VibrationSystemTest, ShakenViewportShowsTheViewFromTheMovedEyeAndTarget) {
    // Looking from +x at the origin: the camera's x axis is -z, its y axis +y.
    auto resource = vibResource({{0, {}, 1, vibShake({2, 3, 0, 0}, 400, 100000, 0, 0.5f)}});
    FixedCamera camera;
    camera.mView = makeLookAtRH({10, 0, 0, 0}, {0, 0, 0, 0}, {0, 1, 0, 0});
    camera.mEyePosition = {10, 0, 0, 0};
    camera.mEyeTargetPosition = {0, 0, 0, 0};
    cameras->getViewport(1).mpCamera = &camera;
    cameras->getViewport(0).mpCamera = &camera;
    frame(0);
    ASSERT_GE(vibration->request(0, 0, 0x2u << 16, resource.get()), 0);
    frame(100);
    frame(100);
    cameras->move();
    // The shake works along the camera's axes. An offset of 2 along its x axis becomes -2 in world
    // z, and 3 along y stays 3, so the eye moves to (10, 3, -2) and the target by half of that.
    const Matrix44 expected = makeLookAtRH({10, 3, -2, 0}, {0, 1.5f, -1, 0}, {0, 1, 0, 0});
    const Matrix44& shaken = cameras->getViewport(1).mViewMatrix;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(shaken.m[r][c], expected.m[r][c], 1e-5) << r << c;
    // Viewport 0 shares the camera but is not in the mask, so its view must be the camera's own,
    // byte for byte.
    EXPECT_EQ(std::memcmp(&cameras->getViewport(0).mViewMatrix, &camera.mView, sizeof(Matrix44)), 0);

    vibration->mCameraVibrationEnable = false;
    cameras->move();
    EXPECT_EQ(std::memcmp(&cameras->getViewport(1).mViewMatrix, &camera.mView, sizeof(Matrix44)), 0);
}

// ---- the resource ----

TEST(VibrationResource, SavesTheFileItLoaded) {
    // One entry has both patterns and the other has none, so the file is 16 + 2 x 16 + 2 x 44 =
    // 136 bytes. Saving must give back exactly these.
    const std::vector<u8> file = vibFileBytes(
        vibDataBlock({{1, vibRamps(0.5f, 0.1f, 300), 1, vibShake({1, 2, 3, 0}, 50, 500, 100)}, {2}}), 2, 30);
    rVibration resource;
    ASSERT_TRUE(vibLoad(resource, file));
    EXPECT_FLOAT_EQ(resource.mBaseFps, 30.0f);
    EXPECT_EQ(resource.mListNum, 2u);
    EXPECT_STREQ(resource.getExt(), "vib");
    PadVibrationPattern pad;
    ASSERT_TRUE(resource.getPadPattern(0, pad));
    EXPECT_EQ(pad.mLeftTime, 300u);
    CameraVibrationPattern camera;
    EXPECT_FALSE(resource.getCameraPattern(1, camera)); // the kind-2 entry points at nothing

    DvMemoryStream out(64, DvMemoryStream::kModeWritable | DvMemoryStream::kModeOwnsBuffer, nullptr);
    ASSERT_TRUE(resource.save(&out));
    ASSERT_EQ(out.tell(), file.size());
    EXPECT_EQ(std::vector<u8>(out.getBuffer(), out.getBuffer() + out.tell()), file);

    DvPropertyList list;
    resource.registerProperties(&list);
    DvProperty* size = list.findByName("mResourceSize");
    ASSERT_NE(size, nullptr);
    // The reported size is the data block plus the object itself; the 16 header bytes are not
    // counted.
    EXPECT_EQ(size->getU32(), file.size() - 16 + sizeof(rVibration));

    resource.unload();
    EXPECT_EQ(resource.getDataSize(), 0u);
    EXPECT_EQ(resource.mListNum, 0u);
    EXPECT_EQ(resource.mAttr, 0x16u);
    // With its data gone the resource has nothing to write, so save reports failure.
    EXPECT_FALSE(resource.save(&out));
}

TEST(VibrationResource, RefusesDamagedFiles) {
    const std::vector<u8> good =
        vibDataBlock({{1, vibRamps(1, 0, 10), 1, vibShake({1, 1, 1, 0}, 10, 10, 0)}});
    // Replaces one word inside the data block and builds a matching header, so the changed word is
    // all that is wrong with the file.
    auto withWord = [&](size_t at, u32 word) {
        std::vector<u8> data = good;
        vibPut(data, at, &word, 4);
        return vibFileBytes(data, 1);
    };
    // Changes just the data size in the header, leaving the bytes behind it as they are.
    auto withSize = [&](u32 size) {
        std::vector<u8> file = vibFileBytes(good, 1);
        vibPut(file, 8, &size, 4);
        return file;
    };
    const std::vector<u8> whole = vibFileBytes(good, 1);
    struct Case {
        const char* what;
        std::vector<u8> file;
    };
    // The good block is 104 bytes. Seven entries would need 112, and a pattern at 104 - 43 = 61
    // would end at 105. The size 0xFFFFFFF8 plus the 16 header bytes comes to 8 in 32 bits, so a
    // check on that sum would let it through.
    const Case cases[] = {
        {"empty", {}},
        {"short header", std::vector<u8>(whole.begin(), whole.begin() + 15)},
        {"magic", vibFileBytes(good, 1, 60, 0x00424957)},
        {"version", vibFileBytes(good, 1, 60, 0x00424956, 0x20110825)},
        {"data past the end", withSize(static_cast<u32>(good.size() + 1))},
        {"data size wrapping in 32 bits", withSize(0xFFFFFFF8u)},
        {"list past the data", vibFileBytes(good, 7)},
        {"pad pattern past the data", withWord(0, 1u | (static_cast<u32>(good.size() - 43) << 8))},
        {"camera pattern past the data", withWord(4, 1u | (0xFFFFFFu << 8))},
        {"pattern of an unknown kind past the data", withWord(4, 7u | (static_cast<u32>(good.size()) << 8))},
    };
    for (const Case& c : cases) {
        rVibration resource;
        EXPECT_FALSE(vibLoad(resource, c.file)) << c.what;
        // A refused file must leave no data behind, not even the part that was read before the
        // fault was found.
        EXPECT_EQ(resource.getDataSize(), 0u) << c.what;
    }
    rVibration resource;
    // The opposite edge: a pattern at 60 ends at 104, the exact end of the block, and has to be
    // accepted.
    EXPECT_TRUE(vibLoad(resource, withWord(0, 1u | (static_cast<u32>(good.size() - 44) << 8)))); // just fits
}

} // namespace
