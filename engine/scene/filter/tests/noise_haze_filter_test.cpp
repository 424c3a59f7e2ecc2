// The noise, haze, fish-eye and settings-only filters: the shared noise drift and its wrap, the
// haze and fish-eye redraws with their constants, and the units that record nothing.

#include "engine/core/math/vector_math.h"
#include "engine/core/reflection/property_list.h"
#include "engine/scene/blur/light_scattering_filter.h"
#include "engine/scene/filter/color_fog_filter.h"
#include "engine/scene/filter/fish_eye_filter.h"
#include "engine/scene/filter/haze_filter.h"
#include "engine/scene/filter/volume_noise_filter.h"
#include "engine/scene/scene_classes.h"
#include "engine/scene/tests/blur_family_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace {

// An offset that passes an end is set to exactly the opposite end and the excess is dropped.
// 0.9995 + 0.001 passes 1 and gives -1.0, where a modulo would give -0.9995. The ends themselves
// are still inside the range.
TEST(NoiseDrift, TheOffsetWrapsToTheOtherEndWithoutAModulo) {
    const Vector3 still{};
    struct Case {
        f32 start, step; // along z, one move with dt 1
        f32 expected;
    };
    const Case cases[] = {
        {0.5f, 0.001f, 0.501f},   {1.0f, 0.0f, 1.0f}, // exactly 1 is kept
        {-1.0f, 0.0f, -1.0f},                         // and exactly -1
        {0.9995f, 0.001f, -1.0f}, {-0.9995f, -0.001f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        Vector3 offset{0.0f, 0.0f, c.start, 0.0f};
        Vector3 previous{};
        // The sign goes into the direction and the size into the speed, so a negative step is a
        // backward direction at a positive speed.
        const Vector4 direction{0.0f, 0.0f, c.step < 0.0f ? -1.0f : 1.0f, 0.0f};
        // previous and still are both zero, so nothing but direction and speed can move the
        // offset.
        driftNoiseOffset(offset, direction, std::fabs(c.step), 0.0f, 1.0f, previous, still);
        EXPECT_FLOAT_EQ(offset.z, c.expected);
    }
}

TEST(NoiseDrift, TheDefaultDriftGrowsByItsSpeedAFrameAndJumpsFromAboveOne) {
    uVolumeNoiseFilter filter;
    EXPECT_EQ(filter.mPriority, 8u);
    EXPECT_EQ(filter.mMoveScale, 0.0f);
    EXPECT_EQ(filter.mBlendStateType, 2u);
    f32 last = filter.mUVWOffset.z;
    u32 jumps = 0;
    // A full trip from -1 to 1 takes about 2000 frames at 0.001 a frame, so 1200 frames have room
    // for one jump at most.
    for (u32 frame = 0; frame < 1200; ++frame) {
        filter.move();
        const f32 z = filter.mUVWOffset.z;
        // The default drift only raises z, so a fall can only be the wrap.
        if (z < last) {
            ++jumps;
            // One step of 0.001 plus a little room for rounding: the value before the jump must
            // have been within a single step of 1.
            EXPECT_GT(last, 1.0f - 0.0011f) << "just below 1 before the jump";
            EXPECT_EQ(z, -1.0f);
        } else {
            // The tolerance takes up the float rounding that comes with adding 0.001 to values of
            // different size.
            EXPECT_NEAR(z - last, 0.001f, 1e-5f);
        }
        ASSERT_LE(z, 1.0f);
        last = z;
    }
    EXPECT_EQ(jumps, 1u);
}

TEST(NoiseDrift, ACameraJumpOf1280UnitsMovesTheOffsetOneUnitThenWraps) {
    uNoiseFogFilter fog;
    EXPECT_EQ(fog.mMoveScale, 1.0f);
    EXPECT_EQ(fog.mDepthEnd, 30000.0f);
    // With no speed of its own the fog moves by the camera alone, so the results below come from
    // the eye difference.
    fog.mSpeed = 0.0f;
    fog.mUVWOffset = Vector3{0.25f, -0.5f, 0.0f, 0.0f};
    // At a move scale of 1, 1280 units are worth one unit of offset. x goes from 0.25 to 1.25 and
    // y from -0.5 to -1.5, and both then wrap to the opposite end.
    fog.mLastEye = Vector3{1280.0f, -1280.0f, 0.0f, 0.0f};
    fog.move();
    EXPECT_EQ(fog.mUVWOffset.x, -1.0f) << "1.25 wraps";
    EXPECT_EQ(fog.mUVWOffset.y, 1.0f) << "-1.5 wraps";
    // move() takes the last eye over as the previous one. Without that step the same camera jump
    // would be added again on the next move.
    EXPECT_EQ(fog.mPreviousEye.x, 1280.0f);
    // No further camera movement: nothing more.
    fog.move();
    EXPECT_EQ(fog.mUVWOffset.x, -1.0f);
}

class NoiseHazeDraw : public BlurFamilyTest {
protected:
    NoiseHazeDraw() {
        registerSceneClasses();
        // Each test starts with a bound scene. The tests for a missing scene or depth clear the
        // pointer themselves.
        bindScene();
    }
};

TEST_F(NoiseHazeDraw, TheVolumeNoiseDrawsOneQuadWithItsSettingsAndRemembersTheEye) {
    Matrix44 view = identityMatrix();
    view.m[3][0] = -10.0f; // the eye at x = 10
    const Matrix44 projection = identityMatrix();
    const s32 viewport[4] = {0, 0, kWidth, kHeight};
    // The recorder works out the eye from this view matrix, so it has to be set before the filter
    // draws.
    d().setViewProjection(&view, &projection, viewport, 1000.0f);
    uVolumeNoiseFilter filter;
    filter.mBlendStateType = 1;
    filter.mColor = Vector4{0.25f, 0.5f, 0.75f, 0.8f};
    filter.mUVWOffset = Vector3{0.1f, -0.2f, 0.3f, 0.0f};
    filter.mTexScale = 2.0f;
    filter.mBias = -0.125f;
    filter.mDepthCenter = 0.75f;
    filter.mEaseCurve = EaseCurve{0.5f, 0.25f};
    filter.draw(&d());
    const std::vector<u32> draws = drawKeys();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(valueAt(draws[0], 1195), stateOf(VolumeNoiseParam::kProgram));
    EXPECT_EQ(valueAt(draws[0], 790), reinterpret_cast<uintptr_t>(mScene.getPassResult(21)));
    EXPECT_EQ(valueAt(draws[0], 792), reinterpret_cast<uintptr_t>(&mDepth));
    EXPECT_EQ(blendOf(draws[0]), stateOf(370)) << "blend choice 1 of the blur's table";
    // The ease curve 3 p1 t + (3 p2 - 6 p1) t^2 + (3 p1 - 3 p2 + 1) t^3 by its coefficients.
    const f32 expected[16] = {0.25f,   0.5f,  0.75f, 0.8f, 0.1f, -0.2f,  0.3f,  2.0f,
                              -0.125f, 0.75f, 0.0f,  0.0f, 1.5f, -2.25f, 1.75f, 0.0f};
    // With p1 = 0.5 and p2 = 0.25 the curve gives 3 p1 = 1.5, 3 p2 - 6 p1 = 0.75 - 3 = -2.25 and 3
    // p1 - 3 p2 + 1 = 1.75, which are floats 12 to 14.
    const f32* block = blockAt(draws[0], VolumeNoiseParam::kBlock);
    for (u32 i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(block[i], expected[i]) << i;
    // The eye is noted while drawing and used by a later move(), so the camera part of the drift
    // follows the last drawn view.
    EXPECT_NEAR(filter.mLastEye.x, d().getEyePosition()->x, 1e-5f);
    EXPECT_EQ(filter.mLastEye.w, 0.0f);
}

TEST_F(NoiseHazeDraw, SettingsUnitsRecordNothingWhateverTheirSettings) {
    std::unique_ptr<uFilter> units[] = {std::make_unique<uNoiseFogFilter>(),
                                        std::make_unique<uColorFogFilter>(),
                                        std::make_unique<uLightScatteringFilter>()};
    const char* setting[] = {"mDepthStart", "mDensity", "mBlendFactor"};
    for (u32 i = 0; i < 3; ++i) {
        SCOPED_TRACE(setting[i]);
        DvPropertyList list;
        // The list's entries refer to the unit's own fields, so setting a value through the list
        // changes the unit that is then moved and drawn.
        units[i]->registerProperties(&list);
        DvProperty* entry = list.findByName(setting[i]);
        ASSERT_NE(entry, nullptr);
        entry->setF32(3.0f);
        // Taken before move() as well as draw(), so a key recorded by either one would show.
        const u32 before = keyCount();
        units[i]->move();
        units[i]->draw(&d());
        EXPECT_EQ(keyCount(), before);
    }
}

TEST_F(NoiseHazeDraw, TheHazeRedrawsThePassCopyWithItsConstants) {
    uHazeFilter filter;
    EXPECT_EQ(filter.mPriority, 4128u);
    // -0.0f compares equal to 0.0f, so an ordinary comparison could not tell the sign. signbit
    // reads it directly.
    EXPECT_TRUE(std::signbit(filter.mDirection.x) && std::signbit(filter.mDirection.z)) << "negative zeros";
    filter.mUVWOffset = Vector3{0.1f, 0.2f, 0.3f, 0.0f};
    struct Case {
        bool invert, depth;
        f32 depthStart, depthEnd;
        u32 program;
        f32 inverseDepth;
    };
    // The inverse depth is 1 / (end - start): 30000 - 1000 gives 1/29000. The range 500 to 500 is
    // empty and must give 0, not a division by zero. The two flags choose the program: 2045 with
    // neither, 2046 with the inversion, 2047 with the depth as well.
    const Case cases[] = {{false, false, 1000.0f, 30000.0f, 2045, 1.0f / 29000.0f},
                          {true, false, 500.0f, 500.0f, 2046, 0.0f},
                          {true, true, 1000.0f, 3000.0f, 2047, 1.0f / 2000.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        filter.mInvSrc = c.invert;
        filter.mSrcZ = c.depth;
        filter.mDepthStart = c.depthStart;
        filter.mDepthEnd = c.depthEnd;
        // All cases draw into the same recorder, so each one checks that the count grew by one and
        // then looks at the newest key.
        const u32 before = static_cast<u32>(drawKeys().size());
        filter.draw(&d());
        const std::vector<u32> draws = drawKeys();
        ASSERT_EQ(draws.size(), before + 1);
        const u32 key = draws.back();
        EXPECT_EQ(passOf(key), 21u);
        EXPECT_EQ(valueAt(key, 1195), stateOf(c.program));
        EXPECT_EQ(valueAt(key, 790), reinterpret_cast<uintptr_t>(mScene.getPassResult(21)));
        // The depth binding is checked only for the case that turns mSrcZ on.
        if (c.depth) {
            EXPECT_EQ(valueAt(key, 792), reinterpret_cast<uintptr_t>(&mDepth));
        }
        const f32* block = blockAt(key, 679);
        EXPECT_EQ(block[0], c.depthStart);
        EXPECT_FLOAT_EQ(block[1], c.inverseDepth);
        EXPECT_EQ(block[2], 100.0f);
        EXPECT_FLOAT_EQ(block[3], -0.01f);
        EXPECT_FLOAT_EQ(block[4], 0.1f);
        EXPECT_FLOAT_EQ(block[6], 0.3f);
        EXPECT_EQ(block[7], 1.0f);
        EXPECT_FLOAT_EQ(block[8], 0.05f);
        // The tenth float still has the value it held before the draw, which would be lost if the
        // filter wrote a longer block.
        EXPECT_EQ(block[9], 100.0f + 679) << "only nine floats written";
    }
}

TEST_F(NoiseHazeDraw, TheHazeOffsetWrapsToExactlyMinusOne) {
    uHazeFilter filter;
    filter.mDirection = Vector4{1.0f, 0.0f, 0.0f, 0.0f};
    filter.mSpeed = 0.01f;
    // 0.999 + 0.01 is 1.009. Taking off the full span of 2 would give -0.991 and carry the excess
    // over; the filter drops it.
    filter.mUVWOffset.x = 0.999f;
    filter.move();
    EXPECT_EQ(filter.mUVWOffset.x, -1.0f) << "not -0.991";
}

TEST_F(NoiseHazeDraw, WithoutASceneDepthTheHazeDrawsNothingAndKeepsItsCamera) {
    Matrix44 view = identityMatrix();
    view.m[3][1] = -5.0f;
    const Matrix44 projection = identityMatrix();
    const s32 viewport[4] = {0, 0, kWidth, kHeight};
    d().setViewProjection(&view, &projection, viewport, 1000.0f);
    uHazeFilter filter;
    // The rest of the setup is complete, so the missing depth alone must stop the draw. It has to
    // stop before the camera is stored, or mCamera.y would already be 5.
    mScene.mpDepthStencil = nullptr;
    const u32 before = keyCount();
    filter.draw(&d());
    EXPECT_EQ(keyCount(), before);
    EXPECT_EQ(filter.mCamera.y, 0.0f);
    mScene.mpDepthStencil = &mDepth;
    filter.draw(&d());
    EXPECT_FLOAT_EQ(filter.mCamera.y, d().getInverseViewMatrix()->m[3][1]);
    // A view translation of -5 without rotation puts the eye at +5, the value found in the last
    // row of the inverse view.
    EXPECT_FLOAT_EQ(filter.mCamera.y, 5.0f);
}

TEST_F(NoiseHazeDraw, TheFishEyeRedrawsThePictureEvenAtCurvatureZero) {
    uFishEyeFilter filter;
    EXPECT_EQ(filter.mPriority, 4160u);
    // Zero curvature is not a reason to skip the draw: one quad is still recorded, with the zero
    // passed on in its constants.
    filter.mCurvature = 0.0f;
    filter.draw(&d());
    const std::vector<u32> draws = drawKeys();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(valueAt(draws[0], 1195), stateOf(1989));
    EXPECT_EQ(valueAt(draws[0], 790), reinterpret_cast<uintptr_t>(mScene.getPassResult(21)));
    EXPECT_EQ(valueAt(draws[0], 792), reinterpret_cast<uintptr_t>(&mDepth));
    EXPECT_EQ(blendOf(draws[0]), stateOf(367));
    EXPECT_EQ(blockAt(draws[0], 670)[0], 0.0f);
    // Without a scene the filter has no picture to read and must record nothing.
    d().mpScene = nullptr;
    const u32 before = keyCount();
    filter.draw(&d());
    EXPECT_EQ(keyCount(), before);
}

TEST(LightScatteringSettings, FieldsAndDefaultsAgreeWithTheGroupedList) {
    uLightScatteringFilter filter;
    EXPECT_EQ(filter.mPriority, 23000u);
    EXPECT_EQ(filter.mPass, 5u);
    EXPECT_EQ(filter.mScreenLayer, 0u);
    DvPropertyList list;
    filter.registerProperties(&list);
    // The names are looked up by exact spelling, so they must match the registered properties
    // letter for letter. The fourth number of each value is not compared.
    const struct {
        const char* name;
        Vector4 value;
    } vectors[] = {{"mRaylieghScattering", {100, 100, 100, 0}},
                   {"mMeiScattering", {100, 100, 100, 0}},
                   {"mSunColor", {1, 1, 1, 0}},
                   {"mSunDir", {1, 0, 0, 0}}};
    for (const auto& v : vectors) {
        DvProperty* entry = list.findByName(v.name);
        ASSERT_NE(entry, nullptr) << v.name;
        const Vector3 got = entry->getVector3();
        EXPECT_EQ(got.x, v.value.x) << v.name;
        EXPECT_EQ(got.y, v.value.y) << v.name;
        EXPECT_EQ(got.z, v.value.z) << v.name;
    }
    ASSERT_NE(list.findByName("mMeiDirective"), nullptr);
    EXPECT_EQ(list.findByName("mMeiDirective")->getF32(), 0.0f);
    ASSERT_NE(list.findByName("mBlendFactor"), nullptr);
    EXPECT_EQ(list.findByName("mBlendFactor")->getF32(), 0.5f);
    // The six in the grouped order, the sun's two under their own caption.
    std::string order;
    for (u32 i = 0; i < list.count(); ++i) {
        const DvProperty* entry = list.getAt(i);
        // An entry may have no name, and building a std::string from a null pointer is undefined,
        // so an empty string takes its place.
        const std::string name = entry->mName != nullptr ? entry->mName : "";
        // rfind with position 0 tests whether the name starts with the prefix. Other properties
        // are passed over, so adding one elsewhere in the list does not break the order check.
        // Captions are entries of the list too.
        if (name == "Scattering" || name == "Sun" || name.rfind("mMei", 0) == 0 ||
            name.rfind("mRay", 0) == 0 || name.rfind("mSun", 0) == 0 || name == "mBlendFactor")
            order += name + " ";
    }
    EXPECT_EQ(order, "Scattering mRaylieghScattering mMeiScattering mBlendFactor mMeiDirective Sun mSunColor "
                     "mSunDir ");
}

TEST(ImageFilterClasses, MadeByTheirTypeRecordsUnderTheFilterBase) {
    // This test has no fixture and registers the classes itself. The fixtures do so for each of
    // their tests, so the call has to bear being repeated in one run.
    registerSceneClasses();
    DvDTI* base = DvDTI::findByName("uFilter", &DvDTI::rootRecord);
    ASSERT_NE(base, nullptr);
    for (const char* name : {"uTVNoiseFilter", "uCrossFadeFilter", "uVolumeNoiseFilter", "uNoiseFogFilter",
                             "uHazeFilter", "uFishEyeFilter", "uColorFogFilter"}) {
        DvDTI* record = DvDTI::findByName(name, base);
        ASSERT_NE(record, nullptr) << name;
        // The lookup could also succeed for a deeper descendant; this requires uFilter to be the
        // direct parent.
        EXPECT_EQ(record->parent(), base) << name;
        DvObject* object = record->newInstance();
        ASSERT_NE(object, nullptr) << name;
        EXPECT_EQ(object->getDTI(), record) << name;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(object) % 16, 0u) << name;
        // The caller owns the new object and deletes it through the base pointer.
        delete object;
    }
}

} // namespace
