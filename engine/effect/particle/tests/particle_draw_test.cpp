// What decides whether an element draws in a view, and the pieces of its draw packet: culling by
// distance, sphere and box, the classification against the camera viewports, the draw
// parameters, the material and the sort depth.
#include "engine/app/unit/camera_hooks.h"
#include "engine/app/unit/camera_unit.h"
#include "engine/core/math/vector_math.h"
#include "engine/effect/particle/draw_material.h"
#include "engine/effect/particle/effect_joint_slot.h"
#include "engine/effect/particle/particle_manager.h"
#include "engine/effect/particle/tests/particle_test_support.h"
#include "engine/effect/particle/tests/track_bytes.h"
#include "engine/effect/tests/test_viewports.h"
#include "engine/render/prim/prim_list.h"
#include "engine/render/tests/draw_test_source.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

namespace {

using namespace particle_test;

// Near and far distances that perspective() turns into its depth terms. kFar is also passed to
// setViewProjection, so the matrix and the view's far value have to change together.
constexpr f32 kNear = 1.0f;
constexpr f32 kFar = 100000.0f;
// Byte offsets, counted from the start of the particle block, where single tests place their own
// data. The seven parameter words written below run from 128 to 156, clear of the track at 176.
constexpr u32 kDrawParamsAt = 128; // in the particle block
constexpr u32 kDrawTrackAt = 176;
constexpr u32 kMaterialAt = 256;

// Maps view depth to 0..1 for a camera looking down -z: w becomes -z, a point at -kNear gets depth
// 0 and one at -kFar gets depth 1. The two ones on the diagonal bound the frustum at |x| = |y| =
// -z. Entries not set here keep what Matrix44's default constructor gives them.
Matrix44 perspective() {
    Matrix44 p;
    p.m[0][0] = 1.0f;
    p.m[1][1] = 1.0f;
    p.m[2][2] = kFar / (kNear - kFar);
    p.m[2][3] = -1.0f;
    p.m[3][2] = kNear * kFar / (kNear - kFar);
    return p;
}

// A view at the origin looking down -z, drawing view 0.
class DrawTest : public testing::Test {
protected:
    DrawTest() {
        cDraw& d = *context.draw;
        // Bit 0 has to match the view mask that build() writes into the element, otherwise
        // isVisible() fails before any culling is tried.
        d.mViewMask = 1;
        const Matrix44 v = identityMatrix();
        const Matrix44 p = perspective();
        const s32 viewport[4] = {0, 0, 64, 48};
        d.setViewProjection(&v, &p, viewport, kFar);
    }
    // Loads a one-element list, lets `fill` patch its blocks, then initialises and starts the
    // manager on it. `fill` runs after the default view mask is written, so it may overwrite it.
    // With withParticle false the element has no particle block at all. A failing ASSERT_TRUE in
    // here leaves this helper, not the test that called it.
    void build(const std::function<void(EflBuilder&, const ElementBlocks&)>& fill, bool withParticle = true) {
        list = loadList(elementList(
            [&](EflBuilder& b, const ElementBlocks& blocks) {
                if (withParticle)
                    b.u8At(blocks.particle, ParticleBlock::kViewMask, 1);
                if (fill)
                    fill(b, blocks);
            },
            withParticle));
        // The owner has to point to the new list before init(), which is given just the owner and
        // two indices to find the element by.
        owner.mpEffectList = list.get();
        ASSERT_TRUE(manager.init(&owner, 0, 0));
        manager.start();
    }
    // Moves the owner, not the manager. Negative z is in front of the camera, positive z behind
    // it.
    void at(f32 z) { owner.mPos = {0.0f, 0.0f, z, 0.0f}; }
    // Writes the culling settings straight into the manager, so it has to follow build(). Just the
    // four mode bits of the seed word are replaced; a mode above 15 would spill into the bits
    // beside them. The distance is given squared, and the box is a cube reaching `half` to both
    // sides of the element.
    void cullWith(u32 mode, f32 radius = 0.0f, f32 distanceSq = 0.0f, f32 half = 0.0f) {
        manager.mSeedWord = (manager.mSeedWord & ~(0xFu << ParticleSeedWord::kCullModeShift)) |
                            (mode << ParticleSeedWord::kCullModeShift);
        manager.mCullRadius = radius;
        manager.mCullDistanceSq = distanceSq;
        manager.mBoxMin = {-half, -half, -half, 0.0f};
        manager.mBoxMax = {half, half, half, 0.0f};
    }
    cDraw* view() { return context.draw.get(); }

    // Members are destroyed from the last to the first: the manager goes before the list and the
    // owner it was initialised with, and those go before the effect system and the draw context.
    TestDrawSource source;
    TestDrawContext context;
    EffectSystemScope effect;
    uEffect owner;
    std::unique_ptr<rEffectList> list;
    TestManager manager;
};

TEST_F(DrawTest, CullingByGroupDistanceModeDistanceSphereAndBox) {
    build(nullptr);
    namespace M = ParticleCullMode;
    // Distances compare as squares: 50 gives 2500, within 10000, while 150 gives 22500, beyond it.
    // In the rows with half 200 the element is 100 behind the eye, but its box spans z from -100
    // to 300 and so reaches into the view. That box saves the element when its bit is set and does
    // nothing when just the sphere's bit is. In the last row the sphere alone would pass, so the
    // distance must have decided.
    const struct {
        const char* what;
        u32 group, boundary, mode;
        f32 z, radius, distanceSq, half;
        bool culled;
    } cases[] = {
        {"group 8 never culls by distance", 8, 0, 0, -30000.0f, 0, 0, 0, false},
        {"group 0 culls past 20000", 0, 0, 0, -30000.0f, 0, 0, 0, true},
        {"group 0 within its distance", 0, 0, 0, -100.0f, 0, 0, 0, false},
        {"distance only, within", 8, 0, M::kDistance, -50.0f, 0, 10000.0f, 0, false},
        {"distance only, beyond", 8, 0, M::kDistance, -150.0f, 0, 10000.0f, 0, true},
        {"sphere in the frustum", 8, 0, M::kSphere, -100.0f, 10.0f, 0, 0, false},
        {"sphere behind the eye", 8, 0, M::kSphere, 100.0f, 10.0f, 0, 0, true},
        {"box in the frustum", 8, 0, M::kBox, -100.0f, 0, 0, 5.0f, false},
        {"box behind the eye", 8, 0, M::kBox, 100.0f, 0, 0, 5.0f, true},
        // Across every plane: wholly inside none, drawn.
        {"sphere holding the frustum", 8, 0, M::kSphere, -100.0f, 1.0e6f, 0, 0, false},
        {"box holding the frustum", 8, 0, M::kBox, -100.0f, 0, 0, 1.0e6f, false},
        {"the box unused without its bit", 8, 0, M::kSphere, 100.0f, 1.0f, 0, 200.0f, true},
        {"either of sphere and box", 8, 0, M::kSphere | M::kBox, 100.0f, 10.0f, 0, 200.0f, false},
        {"boundary type 2 skips the volumes", 8, 2, M::kSphere, 100.0f, 10.0f, 0, 0, false},
        {"the distance bit before the volumes", 8, 0, M::kDistance | M::kSphere, -150.0f, 10.0f, 10000.0f, 0,
         true},
    };
    // The manager is built once, so a row has to set group, boundary type, place and culling again
    // or it would inherit them from the row before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        owner.setCullingGroup(c.group);
        owner.setBoundaryType(c.boundary);
        at(c.z);
        cullWith(c.mode, c.radius, c.distanceSq, c.half);
        EXPECT_EQ(manager.isCulled(view()), c.culled);
        // The view mask and the visible flag stay set throughout, which leaves culling as the one
        // thing that can make isVisible() false.
        EXPECT_EQ(manager.isVisible(view()), !c.culled);
    }
}

TEST_F(DrawTest, AnElementIsVisibleOnlyInTheViewsOfItsMaskWhileFlaggedVisible) {
    build(nullptr);
    at(-100.0f);
    EXPECT_TRUE(manager.isVisible(view()));
    view()->mViewMask = 2;
    EXPECT_FALSE(manager.isVisible(view()));
    // Restores the matching mask first, so that the next failure can come from the cleared flag
    // alone.
    view()->mViewMask = 1;
    manager.mState &= ~ParticleState::kVisible;
    EXPECT_FALSE(manager.isVisible(view()));

    // Without a particle block the element's view mask is 0. It shares no bit with any view mask,
    // not even 0x3FF, so the element is drawn nowhere.
    TestManager noBlock;
    build(nullptr, false);
    ASSERT_TRUE(noBlock.init(&owner, 0, 0));
    noBlock.start();
    EXPECT_EQ(noBlock.mViewMask, 0u);
    for (u16 views : {1, 0xFF, 0x3FF}) {
        view()->mViewMask = views;
        EXPECT_FALSE(noBlock.isVisible(view())) << views;
    }
}

using effect_test::TestViewports;

// An element counts as seen when one bit is set in used, inside and the effect's draw view
// together: 0x5 & 0x4 & 0x3FF leaves bit 2, whereas 0x5 & 0x4 & 0x3 leaves nothing. When unseen,
// type 1 returns 1 and clears kRunning, types 2 and 3 return their own number and leave it set,
// and type 5 returns 0.
TEST_F(DrawTest, ClassifyingAgainstTheViewportsPausesStopsOrFreesByBoundaryType) {
    build(nullptr);
    TestViewports viewports;
    owner.mEffectFlags = 0; // no time reset pending
    // A culling mode is needed here: with none, classifyViews() takes the effect's view result and
    // the viewports would not matter.
    cullWith(ParticleCullMode::kSphere, 1.0f);
    const struct {
        const char* what;
        u32 boundary, used, inside, viewportMask, state;
        u32 result;
        bool running;
    } cases[] = {
        {"seen in viewport 2", 1, 0x5, 0x4, 0x3FF, 0, 0, true},
        {"seen nowhere pauses", 1, 0x5, 0x0, 0x3FF, 0, 1, false},
        {"seen only where the effect is not shown", 1, 0x5, 0x4, 0x3, 0, 1, false},
        {"inside an unused viewport does not count", 1, 0x1, 0x4, 0x3FF, 0, 1, false},
        {"a stopping element is not paused", 1, 0x1, 0x0, 0x3FF, ParticleState::kStopping, 0, true},
        {"type 2 stops", 2, 0x1, 0x0, 0x3FF, 0, 2, true},
        {"type 3 stops and frees", 3, 0x1, 0x0, 0x3FF, 0, 3, true},
        {"type 3 seen", 3, 0x1, 0x1, 0x3FF, 0, 0, true},
        {"other types", 5, 0x1, 0x0, 0x3FF, 0, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        owner.setBoundaryType(c.boundary);
        owner.setDrawView(c.viewportMask);
        viewports.used = c.used;
        viewports.inside = c.inside;
        // Sets the state afresh because a row that pauses clears kRunning, which the next row
        // would otherwise start without.
        manager.mState = ParticleState::kInitial | c.state;
        EXPECT_EQ(manager.classifyViews(), c.result);
        EXPECT_EQ((manager.mState & ParticleState::kRunning) != 0, c.running);
    }
}

// Covers the cases where classifyViews() answers from the owner's view result: 1 pauses the
// element and returns 1, while 0 and the unclassified value return 4 and leave it running. A
// pending time reset forces this route even though a sphere is set. An element held until stopped
// is paused here although it is stopping, unlike the stopping element in the test above.
TEST_F(DrawTest, WithoutItsOwnCullingTheElementFollowsTheEffectsViewResult) {
    build(nullptr);
    TestViewports viewports;
    owner.setBoundaryType(1);
    const struct {
        const char* what;
        u32 mode, modeFlags, viewResult, kindBits;
        u32 result;
        bool running;
    } cases[] = {
        {"no culling mode, out of view", 0, 0, 1, 0, 1, false},
        {"no culling mode, in view", 0, 0, 0, 0, 4, true},
        {"a time reset pending", ParticleCullMode::kSphere, uEffect::kModeFirstFrame, 1, 0, 1, false},
        {"held until stopped while stopping", 0, 0, 1, ParticleKindBits::kHoldUntilStopped, 1, false},
        {"not classified", 0, 0, uEffect::kViewResultUnclassified, 0, 4, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        cullWith(c.mode, 1.0f);
        owner.mEffectFlags = c.modeFlags;
        owner.setViewResult(c.viewResult);
        // The hold bit is cleared before it is set, so it does not carry over from the row before.
        // The row that has it also starts in the stopping state.
        manager.mKindBits = (manager.mKindBits & ~ParticleKindBits::kHoldUntilStopped) | c.kindBits;
        manager.mState = ParticleState::kInitial | (c.kindBits != 0 ? ParticleState::kStopping : 0);
        EXPECT_EQ(manager.classifyViews(), c.result);
        EXPECT_EQ((manager.mState & ParticleState::kRunning) != 0, c.running);
    }
}

// isOutsideViewport() looks at one viewport by index, with the element's own distance and volumes.
// Unlike isCulled(), it ignores the culling group's distance and does not let boundary type 2 skip
// the volumes.
TEST_F(DrawTest, OutsideAViewportByItsCameraDistanceOrItsFrustum) {
    build(nullptr);
    TestViewports viewports;
    viewports.used = 0x1;
    viewports.inside = 0x1;
    viewports.eye = {0.0f, 0.0f, 0.0f, 0.0f};
    at(-150.0f);
    // The limit is 100, squared. From an eye at the origin the element is 150 away and outside;
    // from an eye at z = -100 it is 50 away, and the inside bit decides.
    cullWith(ParticleCullMode::kDistance | ParticleCullMode::kSphere, 1.0f, 10000.0f);
    EXPECT_TRUE(manager.isOutsideViewport(0)) << "farther from the camera than the element's distance";
    viewports.eye = {0.0f, 0.0f, -100.0f, 0.0f};
    EXPECT_FALSE(manager.isOutsideViewport(0));
    viewports.inside = 0;
    EXPECT_TRUE(manager.isOutsideViewport(0));
    owner.setBoundaryType(2);
    EXPECT_TRUE(manager.isOutsideViewport(0)) << "boundary type 2 passes views, not viewports";
    owner.setCullingGroup(0);
    owner.setBoundaryType(0);
    at(-30000.0f);
    viewports.inside = 1;
    cullWith(ParticleCullMode::kSphere, 1.0f);
    EXPECT_FALSE(manager.isOutsideViewport(0)) << "the culling group's distance is the views' test";
    // Distance is the one test switched on, and 30000 is far past the limit of 100. A false result
    // for viewport 3 therefore shows that the comparison was not made.
    cullWith(ParticleCullMode::kDistance, 0.0f, 10000.0f);
    EXPECT_FALSE(manager.isOutsideViewport(3)) << "no camera, no distance test";
    // The box goes to the viewport's test by its two corners about the element.
    at(-150.0f);
    // The corners are world positions: -150 less 5 is -155, and -150 plus 5 is -145. The new mode
    // also drops the distance bit, so just the box is tested.
    cullWith(ParticleCullMode::kBox, 0.0f, 0.0f, 5.0f);
    EXPECT_FALSE(manager.isOutsideViewport(0));
    EXPECT_EQ(viewports.boxMin.x, -5.0f);
    EXPECT_EQ(viewports.boxMin.z, -155.0f);
    EXPECT_EQ(viewports.boxMax.y, 5.0f);
    EXPECT_EQ(viewports.boxMax.z, -145.0f);
}

// ---- the draw packet ----

TEST_F(DrawTest, SortDepthFixedByTheFlagsOrFromThePositionLessTheBias) {
    // 1234 differs from what the other rows expect, so it shows up just where kBlockDepth selects
    // it.
    build([](EflBuilder& b, const ElementBlocks& blocks) {
        b.u16At(blocks.particle, ParticleBlock::kFixedSortDepth, 1234);
    });
    cPrim batch;
    // The bias is divided by 4096 and taken from the view depth: 10 << 12 is 10, and 100 - 10 is
    // 90. In front of the camera the result is held to 0..0x7FFE, one below the fixed far depth
    // 0x7FFF. The kBlockDepth row has a bias worth 256 that must leave 1234 alone. Behind the
    // camera the depth stays negative, -100, unless kBehindCamera turns it into 0.
    const struct {
        const char* what;
        u32 drawFlags, batchType;
        f32 z;
        s32 bias, depth;
    } cases[] = {
        {"fixed far depth whatever the place", ParticleDrawFlags::kFixedFarDepth, 16, 5000.0f, 0, 0x7FFF},
        {"line batches", 0, 14, -100.0f, 0, 0x7FFE},
        {"the particle block's depth", ParticleDrawFlags::kBlockDepth, 16, -100.0f, 1 << 20, 1234},
        {"the view depth", 0, 16, -100.0f, 0, 100},
        {"less the bias in 1/4096", 0, 16, -100.0f, 10 << 12, 90},
        {"a huge bias clamps at 0", 0, 16, -100.0f, INT_MAX, 0},
        {"a negative bias clamps at 0x7FFE", 0, 16, -100.0f, INT_MIN, 0x7FFE},
        {"behind the sort plane", 0, 18, 100.0f, 0, -100},
        {"behind, kept drawing", ParticleDrawFlags::kBehindCamera, 18, 100.0f, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        manager.mDrawFlags = c.drawFlags;
        // With no light value and no draw parameters in the block there is nothing to attach,
        // which is why mAttached is expected to stay 0.
        manager.mLightValue = 0;
        batch.mBatchType = c.batchType;
        batch.begin(view());
        at(c.z);
        owner.mDrawDepthBias = c.bias;
        ParticleBatchExtras extras;
        EXPECT_EQ(attachDrawExtras(manager, view(), batch, extras), c.depth);
        EXPECT_EQ(extras.mAttached, 0u);
    }
}

TEST_F(DrawTest, TheSortPointMovesAgainstTheCamerasThirdRowByThePullDistance) {
    build([](EflBuilder& b, const ElementBlocks& blocks) {
        // A pull of 30 moves the sort point from z = -100 to -130, so the depth rises from 100 to
        // 130.
        b.f32At(blocks.particle, ParticleBlock::kSortPullDistance, 30.0f);
        b.u32At(blocks.particle, ParticleBlock::kModeWord, 1u << 17);
    });
    cPrim batch;
    batch.mBatchType = 16;
    batch.begin(view());
    at(-100.0f);
    ParticleBatchExtras extras;
    // The camera's third row is +z (it looks down -z): the point moves 30 along -z.
    EXPECT_EQ(attachDrawExtras(manager, view(), batch, extras), 130);
    // Without the pull the slot's position sorts, or the owner's under the flag.
    EffectJointSlot slot;
    // The slot lies at 50 and the owner at 100, so the depth alone tells which of the two
    // positions was used.
    slot.mPrimaryMatrix = identityMatrix();
    slot.mPrimaryMatrix.m[3][2] = -50.0f;
    manager.mpJointSlot = &slot;
    manager.mKindBits &= ~ParticleKindBits::kSortPull;
    EXPECT_EQ(attachDrawExtras(manager, view(), batch, extras), 50);
    manager.mDrawFlags = ParticleDrawFlags::kSortAtOwner;
    EXPECT_EQ(attachDrawExtras(manager, view(), batch, extras), 100);
    // The slot is local to this test while the manager belongs to the fixture and outlives it, so
    // the pointer has to be cleared before the slot goes.
    manager.mpJointSlot = nullptr;
}

TEST_F(DrawTest, TheDrawParametersAndTheLightPositionGoToCommandMemory) {
    build([](EflBuilder& b, const ElementBlocks& blocks) {
        b.u16At(blocks.particle, ParticleBlock::kDrawParams, kDrawParamsAt);
        // Word i holds 0x100 + i, so a copied value names the word it came from. The expected
        // order is words 2, 3, 1, 4, 5, 6; word 0 is not passed on.
        for (u32 i = 0; i < 7; ++i)
            b.u32At(blocks.particle, kDrawParamsAt + 4 * i, 0x100 + i);
        b.u32At(blocks.particle, ParticleBlock::kLightValue, 0xC0FFEE);
    });
    cPrim batch;
    batch.mBatchType = 16;
    batch.begin(view());
    at(-10.0f);
    ParticleBatchExtras extras;
    attachDrawExtras(manager, view(), batch, extras);
    ASSERT_NE(extras.mpDrawParams, nullptr);
    const u32 expected[6] = {0x102, 0x103, 0x101, 0x104, 0x105, 0x106};
    for (u32 i = 0; i < 6; ++i)
        EXPECT_EQ(extras.mpDrawParams[i], expected[i]) << i;
    ASSERT_NE(extras.mpPosition, nullptr);
    EXPECT_EQ(extras.mpPosition[2], -10.0f);
    u32 light = 0;
    // The fourth float of the position carries the light value's bits, not a number converted to
    // float, so it is compared as raw memory.
    std::memcpy(&light, &extras.mpPosition[3], 4);
    EXPECT_EQ(light, 0xC0FFEEu);
    EXPECT_EQ(extras.mAttached, 1u);

    // Without command memory the blocks are skipped and the depth still comes.
    source.capCommandMemory(0);
    // Capping the source prevents new command memory, and clearing the two pointers drops what the
    // view still holds. Both are needed for the allocation to fail.
    view()->mpCmd = view()->mpCmdEnd = nullptr;
    ParticleBatchExtras none;
    EXPECT_EQ(attachDrawExtras(manager, view(), batch, none), 10);
    EXPECT_EQ(none.mpDrawParams, nullptr);
    EXPECT_EQ(none.mAttached, 0u);
}

TEST_F(DrawTest, DrawParamBoundsComeFromTheTrackAtRandomsZeroAndOne) {
    const struct {
        f32 base, range;
        f32 lower, upper;
    } cases[] = {{0.2f, 0.5f, 0.2f, 0.7f},
                 {0.8f, -0.5f, 0.8f, 0.8f},
                 {0.5f, 1.0f, 0.5f, 1.0f},
                 {-0.5f, 0.2f, 0.0f, 0.0f},
                 {1.5f, 0.0f, 1.0f, 1.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.base << " + " << c.range);
        effect_test::TrackBytes track(effect_test::trackFlags(0));
        track.floatKey(0, c.base, c.range);
        build([&](EflBuilder& b, const ElementBlocks& blocks) {
            b.u16At(blocks.particle, ParticleBlock::kDrawParams, kDrawParamsAt);
            // The track's place is stored as an offset from the particle block, not from the
            // parameter block that holds it.
            b.u32At(blocks.particle, kDrawParamsAt + DrawParamBlock::kTrack, kDrawTrackAt);
            b.bytes(blocks.particle, kDrawTrackAt, track.bytes());
        });
        // The bounds are written into the parameter block itself, so they can be read back from
        // there just after this call.
        manager.updateDrawParams();
        const EffectDataView params = manager.drawParamBlock();
        EXPECT_FLOAT_EQ(params.f32At(DrawParamBlock::kLower), c.lower);
        EXPECT_FLOAT_EQ(params.f32At(DrawParamBlock::kUpper), c.upper);
    }
}

TEST_F(DrawTest, AnOcclusionMaterialIsNotDrawnWhileOcclusionParticlesAreOff) {
    build([](EflBuilder& b, const ElementBlocks& blocks) {
        b.u16At(blocks.particle, kParticleBlockDrawMaterialOffset, kMaterialAt);
        // The material starts with its flag word; the float 16 bytes further on comes out as
        // mNearZeroDistance.
        b.u32At(blocks.particle, kMaterialAt, kDrawMaterialOcclusionPoint | kDrawMaterialDistanceFade);
        b.f32At(blocks.particle, kMaterialAt + 16, 3.0f);
    });
    DrawMaterial out;
    EXPECT_TRUE(copyDrawMaterial(manager, out, nullptr));
    EXPECT_EQ(out.mNearZeroDistance, 3.0f);
    effect->mOcclusionParticleDraw = false;
    EXPECT_FALSE(copyDrawMaterial(manager, out, nullptr));
    // A material passed as third argument takes the place of the element's own, for the occlusion
    // check as well as for the copy.
    DrawMaterial plain;
    plain.mMinAlpha = 0.5f;
    EXPECT_TRUE(copyDrawMaterial(manager, out, &plain)) << "the given material asks for no occlusion point";
    EXPECT_EQ(out.mMinAlpha, 0.5f);

    build(nullptr); // no material named
    // Filled with ones beforehand, so that zero flags prove the output was written and not just
    // left alone. Occlusion drawing is still off here, and an element that names no material draws
    // all the same.
    out.mFlags = 0xFFFFFFFF;
    EXPECT_TRUE(copyDrawMaterial(manager, out, nullptr));
    EXPECT_EQ(out.mFlags, 0u);
}

} // namespace
