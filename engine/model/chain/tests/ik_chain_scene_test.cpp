// The ik-chain scene end to end: a leg bent by the general IK whose ground check holds the foot on
// a slope, a strand hanging from the hip that meets the slope and a capsule on the thigh, and three
// decals on the slope, 1,000 frames through a unit manager. The foot stands on the slope on every
// stance frame, the strand never passes into the slope or the capsule, every matrix stays finite,
// and the decals draw as one batch.

#include "engine/app/shell/main_system.h"
#include "engine/app/tests/app_test_support.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/core/math/vector_ops.h"
#include "engine/effect/draw/tests/particle_batch_fakes.h"
#include "tests/fixtures/model/ik_chain_fixture.h"
#include "tests/fixtures/model/ik_leg_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace ik_chain_scene_test {

using namespace model_fixtures;

constexpr u32 kIkChainTestFrames = 1000;
constexpr f32 kIkChainTestTouch = 1e-3f;

TEST(IkChainSceneTest, AThousandFramesKeepTheFootOnTheSlopeAndTheStrandOutOfSlopeAndCapsule) {
    ScopedForceLock unforced(false);
    sMain main;
    main.move();
    main.mDeltaTime = 1.0f;
    IkChainWorld world;
    ASSERT_TRUE(world.ready());
    // A camera 300 in front of the slope at the hip's height, looking down -z at it.
    batch_test::RecordingBatch recorder;
    batch_test::FixedView view(batch_test::viewFromHeight(0.5f * kIkChainScale, 3.0f * kIkChainScale),
                               batch_test::perspective(0.1f * kIkChainScale, 100.0f * kIkChainScale));
    u32 stance = 0, slopeTouched = 0, capsuleTouched = 0;
    f32 deepest = 0.0f;
    {
        sUnit manager(3, 16);
        IkChainUnits u{new uModel(), new uCnsIK(), new uChain(), new uAdhesion()};
        ASSERT_TRUE(manager.add(0, u.ik));
        ASSERT_TRUE(manager.add(1, u.leg));
        ASSERT_TRUE(manager.add(2, u.chain));
        ASSERT_TRUE(manager.add(2, u.decals));
        ASSERT_TRUE(world.pose(u));
        // Each decal's pieces cover its square on the slope, lifted off it.
        f32 area[kIkChainDecals] = {};
        for (const AdhesionPiece* piece = u.decals->pieceList(); piece != nullptr; piece = piece->mpNext) {
            const s32 d =
                static_cast<s32>(kIkChainDecals) - 1 - static_cast<s32>(piece->mpItem - u.decals->item(0));
            ASSERT_GE(d, 0);
            ASSERT_LT(d, static_cast<s32>(kIkChainDecals));
            const Vector3 c = ikChainDecalCentre(static_cast<u32>(d));
            Vector3 v[3];
            for (u32 k = 0; k < 3; ++k) {
                v[k] = Vector3{piece->mVertex[k].x, piece->mVertex[k].y, piece->mVertex[k].z, 0.0f};
                EXPECT_NEAR(dot(v[k], legSlopeNormal()), kIkChainDecalLift, 1e-3f);
                EXPECT_LE(length(sub(v[k], c)), kIkChainDecalHalf * std::sqrt(2.0f) + 1e-3f);
            }
            area[d] += 0.5f * length(cross(sub(v[1], v[0]), sub(v[2], v[0])));
        }
        for (u32 d = 0; d < kIkChainDecals; ++d)
            EXPECT_NEAR(area[d], 4.0f * kIkChainDecalHalf * kIkChainDecalHalf, 1e-2f) << "decal " << d;
        for (u32 f = 0; f < kIkChainTestFrames; ++f) {
            SCOPED_TRACE("frame " + std::to_string(f));
            IkChainWorld::beginFrame(u, f);
            manager.move();
            manager.lateMove();
            const IkChainFigures fig = measureIkChain(u, f);
            EXPECT_EQ(fig.nanCount, 0u);
            EXPECT_GE(fig.footDistance, -kIkChainTestTouch) << "the foot sank into the slope";
            const Vector3 target = ikChainTargetAt(f);
            if (fig.stance) {
                ++stance;
                EXPECT_LE(std::fabs(fig.footDistance), kIkChainTestTouch)
                    << "the ground check let the foot go";
                EXPECT_NEAR(fig.foot.x, target.x, kIkChainTestTouch * kIkChainScale);
                EXPECT_NEAR(fig.foot.z, target.z, kIkChainTestTouch * kIkChainScale);
            } else {
                EXPECT_NEAR(fig.foot.y, target.y, kIkChainTestTouch * kIkChainScale)
                    << "a target above the slope is reached";
            }
            EXPECT_LE(fig.penetration, kIkChainTestTouch) << fig.slopeDepth << " " << fig.capsuleDepth;
            deepest = std::fmax(deepest, fig.penetration);
            slopeTouched += fig.slopeContacts != 0 ? 1u : 0u;
            capsuleTouched += fig.capsuleContacts != 0 ? 1u : 0u;

            recorder.clear();
            const u32 batchesBefore = recorder.batchesBegun;
            u.decals->draw(view.draw());
            EXPECT_EQ(recorder.batchesBegun - batchesBefore, 1u);
            ASSERT_GE(recorder.commandCount(), kIkChainDecals);
            for (u32 i = 0; i < recorder.commandCount(); ++i) {
                EXPECT_EQ(recorder.command(i).mFlags, recorder.command(0).mFlags) << "one state for all";
                EXPECT_EQ(recorder.command(i).mSortKey >> 27, uAdhesion::kBatchType);
            }
        }
    }
    // Both halves of the step are walked, and the strand leans on both the slope and the thigh.
    EXPECT_GT(stance, kIkChainTestFrames / 2);
    EXPECT_LT(stance, kIkChainTestFrames);
    EXPECT_GT(slopeTouched, 0u);
    EXPECT_GT(capsuleTouched, 0u);
}

} // namespace ik_chain_scene_test
