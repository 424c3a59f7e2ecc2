// Where a new particle starts: at the joint, in its shape, strung along the emitter's motion, on the
// emission strip and on the scene collision, with the scene scripted.
#include "engine/core/math/vector_math.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/effect/generator/particle_generator.h"
#include "engine/effect/generator/tests/inert_generator.h"
#include "engine/effect/particle/effect_joint_slot.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/resource/effect_strip.h"
#include "engine/effect/unit/effect_unit.h"
#include "tests/fixtures/effect/effect_file_builders.h"
#include "tests/fixtures/effect/scripted_scene_services.h"

#include <gtest/gtest.h>

#include <cmath>

#include <array>
#include <cstring>
#include <vector>

namespace {

using namespace effect_fixtures;

using PlacementTestGenerator = generator_test::InertGenerator;

using PlacementBlock = generator_test::TestBlock;

void placementExpectNear(const Vector4& v, f32 x, f32 y, f32 z, f32 eps = 1e-4f) {
    EXPECT_NEAR(v.x, x, eps);
    EXPECT_NEAR(v.y, y, eps);
    EXPECT_NEAR(v.z, z, eps);
    EXPECT_EQ(v.w, 0.0f);
}

Vector4 placementDirection(const u8* vb) {
    Vector4 v;
    std::memcpy(&v, vb, sizeof v);
    return v;
}

constexpr u16 kPlacementTemplate = 0x0204;

// A scripted hit at `at` with normal `normal`.
ScriptedHit placementHit(const Vector3& at, const Vector3& normal) {
    ScriptedHit hit;
    hit.result = 1;
    hit.hitPos = at;
    hit.hitNormal = normal;
    return hit;
}

class PlacementTest : public ::testing::Test {
protected:
    PlacementTest() : mScope(scene) {
        gen.mCommonBlock = common.view();
        gen.mpElementInfo = &info;
        gen.mpOwner = &effect;
        gen.mpJointSlot = &slot;
        gen.mFrameFlagsTemplate = kPlacementTemplate;
        slot.mPrimaryMatrix = identityMatrix();
        slot.mSecondaryMatrix = identityMatrix();
        slot.mScale = {1.0f, 1.0f, 1.0f, 0.0f};
        joint({1.0f, 2.0f, 3.0f, 0.0f});
        particle.mHalfBits = ParticleRecord::kHalfBitsAllocated;
        particle.mPos[0] = particle.mPos[1] = {-9.0f, -9.0f, -9.0f, -9.0f};
        particle.mFrameFlags = 0x7777;
        std::memset(vb, 0xEE, sizeof vb);
    }
    void joint(const Vector4& translation) {
        slot.mPrimaryMatrix.m[3][0] = translation.x;
        slot.mPrimaryMatrix.m[3][1] = translation.y;
        slot.mPrimaryMatrix.m[3][2] = translation.z;
        slot.mPreviousPosition = translation;
    }
    // A quarter turn about z (x goes to y) at the joint's translation, scaled per axis.
    void turnedJoint(const Vector4& scale) {
        slot.mPrimaryMatrix.m[0][0] = 0.0f;
        slot.mPrimaryMatrix.m[0][1] = 1.0f;
        slot.mPrimaryMatrix.m[1][0] = -1.0f;
        slot.mPrimaryMatrix.m[1][1] = 0.0f;
        slot.mScale = scale;
    }
    void collisionSettings(u32 flags, f32 halfLength, f32 keep) {
        common.u8At(122, flags);
        common.f32At(164, halfLength);
        common.f32At(168, keep);
    }
    bool place() { return gen.placeParticle(particle, vb, spawn); }
    void expectUntouched() {
        for (const Vector4& half : particle.mPos) {
            EXPECT_EQ(half.x, -9.0f);
            EXPECT_EQ(half.w, -9.0f);
        }
        EXPECT_EQ(particle.mFrameFlags, 0x7777);
        EXPECT_EQ(vb[0], 0xEE);
    }

    ScriptedSceneServices scene;
    ScopedSceneServices mScope;
    uEffect effect;
    EffectJointSlot slot;
    PlacementBlock common;
    rEffectStrip strip;
    EffectElementInfo info;
    PlacementTestGenerator gen;
    alignas(16) ParticleRecord particle{};
    alignas(16) u8 vb[64];
    ParticleSpawnParams spawn{};
};

TEST_F(PlacementTest, WithNothingToApplyTheParticleStartsAtTheJoint) {
    ASSERT_TRUE(place());
    placementExpectNear(particle.mPos[0], 1, 2, 3);
    placementExpectNear(particle.mPos[1], 1, 2, 3);
    placementExpectNear(placementDirection(vb), 0, 0, 0);
    EXPECT_EQ(particle.mFrameFlags, kPlacementTemplate);
    placementExpectNear(spawn.mPosition, 0, 0, 0);
    EXPECT_TRUE(scene.segmentQueries.empty());
    // Asked directly without an emission strip, the surface pick gives nothing.
    Vector4 point{9, 9, 9, 9}, direction{9, 9, 9, 9};
    EXPECT_FALSE(gen.placeOnEmissionSurface(spawn, point, direction, 0));
    placementExpectNear(point, 0, 0, 0, 0.0f);
    placementExpectNear(direction, 0, 0, 0, 0.0f);
}

TEST_F(PlacementTest, ShapePointsAreScaledAndTurnedByTheJoint) {
    // Shape 1, spread 2: tag 2 is the far end, x = P0 = 1.5 locally.
    gen.mShapeKind = 1;
    gen.mSpreadCount = 2;
    common.f32At(96, 1.5f);
    particle.mTag = 2;
    turnedJoint({2.0f, 1.0f, 1.0f, 0.0f});
    ASSERT_TRUE(place());
    // (1.5 x 2) along the turned x axis, which is +y.
    placementExpectNear(particle.mPos[0], 1, 2 + 3.0f, 3);
    placementExpectNear(spawn.mPosition, 1.5f, 0, 0);
    EXPECT_EQ(particle.mFrameFlags, kPlacementTemplate);

    // With the volume from the track (state bit 10) the block's sizes are not read: no track, no size.
    gen.mState |= 1u << 10;
    ASSERT_TRUE(place());
    placementExpectNear(particle.mPos[0], 1, 2, 3);
}

TEST_F(PlacementTest, ABurstIsStrungBackAlongTheEmittersMotion) {
    gen.mDrawBits = 1; // toward the previous position
    slot.mScale = {2.0f, 2.0f, 2.0f, 0.0f};
    struct Case {
        Vector4 previous;
        f32 fraction;
        Vector4 expected;
    };
    const Case cases[] = {
        // Not moved: every particle of the burst at the joint.
        {{1, 2, 3, 0}, 0.0f, {1, 2, 3}},
        {{1, 2, 3, 0}, 0.75f, {1, 2, 3}},
        // Moved by (-4, 0, 2) since the last frame: i/n of the way back.
        {{-3, 2, 5, 0}, 0.0f, {1, 2, 3}},
        {{-3, 2, 5, 0}, 0.5f, {-1, 2, 4}},
    };
    for (const Case& c : cases) {
        slot.mPreviousPosition = c.previous;
        spawn.mBurstFraction = c.fraction;
        ASSERT_TRUE(place());
        SCOPED_TRACE(testing::Message() << "fraction " << c.fraction);
        placementExpectNear(particle.mPos[0], c.expected.x, c.expected.y, c.expected.z);
    }
    // Other modes string it toward the aim matrix's translation.
    gen.mDrawBits = 2;
    slot.mSecondaryMatrix.m[3][0] = 5.0f;
    slot.mSecondaryMatrix.m[3][1] = 2.0f;
    slot.mSecondaryMatrix.m[3][2] = 3.0f;
    spawn.mBurstFraction = 0.25f;
    ASSERT_TRUE(place());
    placementExpectNear(particle.mPos[0], 2, 2, 3);
}

TEST_F(PlacementTest, ShapeDirectionsAreFlaggedAndKeptInTheJointsSpace) {
    gen.mShapeKind = 1;
    gen.mSpreadCount = 1;
    common.f32At(96, 2.0f);
    particle.mTag = 1; // x = +P0
    const struct {
        u8 mode;
        Vector4 direction;
    } cases[] = {{1, {1, 0, 0}}, {2, {-1, 0, 0}}, {7, {0, 0, 1}}};
    for (const auto& c : cases) {
        gen.mShapeDirMode = c.mode;
        ASSERT_TRUE(place());
        placementExpectNear(placementDirection(vb), c.direction.x, c.direction.y, c.direction.z);
        EXPECT_EQ(particle.mFrameFlags, kPlacementTemplate | 0x80) << int(c.mode);
    }
}

TEST_F(PlacementTest, AProbeOfNoLengthNeverHitsSoNoParticleIsMade) {
    collisionSettings(0x10 | 0x20, 0.0f, 0.5f);
    scene.segmentResults.push_back(placementHit({0, 0, 0, 0}, {0, 1, 0, 0}));
    EXPECT_FALSE(place());
    expectUntouched();
    EXPECT_TRUE(scene.segmentQueries.empty());
}

TEST_F(PlacementTest, AProbeThatHitsNothingMakesNoParticle) {
    collisionSettings(0x10, 4.0f, 0.5f);
    EXPECT_FALSE(place());
    expectUntouched();
    ASSERT_EQ(scene.segmentQueries.size(), 1u);
}

TEST_F(PlacementTest, PlacedAlongTheNormalTheParticleSitsAtTheKeepDistanceAndPointsAlongIt) {
    // The probe runs along the joint's Y axis through the joint: (1, 2 -+ 4, 3).
    collisionSettings(0x10 | 0x20, 4.0f, 0.5f);
    const Vector3 normal{0.0f, 0.6f, 0.8f, 0.0f};
    scene.segmentResults.push_back(placementHit({1.0f, 0.0f, 3.0f, 0.0f}, normal));
    ASSERT_TRUE(place());
    ASSERT_EQ(scene.segmentQueries.size(), 1u);
    const SegmentQuery& q = scene.segmentQueries[0];
    EXPECT_TRUE(q.hadHitRecord);
    placementExpectNear({q.start.x, q.start.y, q.start.z, 0}, 1, -2, 3);
    placementExpectNear({q.end.x, q.end.y, q.end.z, 0}, 1, 6, 3);
    placementExpectNear(particle.mPos[0], 1.0f, 0.3f, 3.4f);
    placementExpectNear(particle.mPos[1], 1.0f, 0.3f, 3.4f);
    placementExpectNear(placementDirection(vb), 0.0f, 0.6f, 0.8f);
    EXPECT_EQ(particle.mFrameFlags, kPlacementTemplate | 0x80);
    // The spawn position is the point in the joint's space.
    placementExpectNear(spawn.mPosition, 0.0f, 0.3f - 2.0f, 0.4f);
}

TEST_F(PlacementTest, OnATurnedScaledJointTheNormalComesBackIntoItsSpace) {
    turnedJoint({2.0f, 1.0f, 1.0f, 0.0f});
    collisionSettings(0x10 | 0x20, 3.0f, 1.0f);
    // The joint's Y axis is world -x: the probe runs from (4, 2, 3) to (-2, 2, 3).
    scene.segmentResults.push_back(placementHit({0.0f, 2.0f, 3.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 0.0f}));
    ASSERT_TRUE(place());
    placementExpectNear({scene.segmentQueries[0].start.x, 0, 0, 0}, 4, 0, 0);
    placementExpectNear(particle.mPos[0], 1.0f, 2.0f, 3.0f);
    // World +x is the joint's -y; times the axis scales (2, 1, 1).
    placementExpectNear(placementDirection(vb), 0.0f, -1.0f, 0.0f);
    // World (1, 2, 3) is the joint's origin.
    placementExpectNear(spawn.mPosition, 0, 0, 0);
}

TEST_F(PlacementTest, WithoutTheNormalBitTheParticleBacksOffAlongTheProbe) {
    collisionSettings(0x10, 4.0f, 0.5f);
    scene.segmentResults.push_back(placementHit({1.0f, 0.0f, 3.0f, 0.0f}, {0.0f, 0.6f, 0.8f, 0.0f}));
    ASSERT_TRUE(place());
    placementExpectNear(particle.mPos[0], 1.0f, -0.5f, 3.0f);
    // No direction was given, so none is produced.
    placementExpectNear(placementDirection(vb), 0, 0, 0);
    EXPECT_EQ(particle.mFrameFlags, kPlacementTemplate);
}

TEST_F(PlacementTest, AGivenDirectionSteersTheProbeWhenTheNormalIsTaken) {
    gen.mShapeKind = 1;
    gen.mSpreadCount = 1;
    gen.mShapeDirMode = 3;                  // the owner's direction
    effect.mDir = {1.0f, 0.0f, 0.0f, 0.0f}; // probe along x
    common.f32At(96, 0.0f);                 // the shape point stays at the joint
    collisionSettings(0x10 | 0x20, 2.0f, 0.25f);
    scene.segmentResults.push_back(placementHit({3.0f, 2.0f, 3.0f, 0.0f}, {-1.0f, 0.0f, 0.0f, 0.0f}));
    ASSERT_TRUE(place());
    const SegmentQuery& q = scene.segmentQueries.at(0);
    placementExpectNear({q.start.x, q.start.y, q.start.z, 0}, -1, 2, 3);
    placementExpectNear({q.end.x, q.end.y, q.end.z, 0}, 3, 2, 3);
    placementExpectNear(particle.mPos[0], 2.75f, 2.0f, 3.0f);
    placementExpectNear(placementDirection(vb), -1, 0, 0);
}

EfsPart placementLine() {
    EfsPart part;
    part.vertices = {efsVertex(0, 0, 0, 0, 0, 1), efsVertex(4, 0, 0, 0, 0, 1), efsVertex(4, 4, 0, 0, 0, 1)};
    part.triangles = {{0, 1, 2}};
    return part;
}

TEST_F(PlacementTest, StripPointsInTheStripsSpaceAreCarriedByTheJoint) {
    std::vector<u8> bytes = EfsBuilder().part(placementLine()).build().bytes;
    DvMemoryStream stream(bytes.data(), static_cast<u32>(bytes.size()), DvMemoryStream::kModeReadable);
    ASSERT_TRUE(strip.load(&stream));
    info.mpStrip = &strip;
    turnedJoint({2.0f, 2.0f, 2.0f, 0.0f});
    // Straight segments, sequential, spread 5 over the open part: tag 1 is half way along the first.
    common.u8At(124, 1);
    common.u8At(125, cParticleGenerator::kStripPickSequential);
    common.u16At(160, 5);
    particle.mTag = 1;
    ASSERT_TRUE(place());
    EXPECT_EQ(spawn.mSegment, 0u);
    EXPECT_FLOAT_EQ(spawn.mFraction, 0.5f);
    // Strip point (2, 0, 0), scaled by 2 and turned onto +y.
    placementExpectNear(particle.mPos[0], 1, 2 + 4.0f, 3);
    placementExpectNear(placementDirection(vb), 0, 0, 1); // the surface direction, unturned
    EXPECT_EQ(particle.mFrameFlags, kPlacementTemplate | 0x80);

    // Keeping the shape's direction instead (common +125 bit 2) without a shape direction: none.
    common.u8At(125, cParticleGenerator::kStripPickSequential | 0x04);
    ASSERT_TRUE(place());
    EXPECT_EQ(particle.mFrameFlags, kPlacementTemplate);
    // With one, the shape's direction at the strip point (2, 0, 0): outward along x.
    gen.mShapeDirMode = 1;
    ASSERT_TRUE(place());
    EXPECT_EQ(particle.mFrameFlags, kPlacementTemplate | 0x80);
    const Vector4 outward = placementDirection(vb);
    EXPECT_NEAR(std::sqrt(outward.x * outward.x + outward.y * outward.y + outward.z * outward.z), 1.0f,
                1e-5f);
    gen.mShapeDirMode = 0;

    // A triangle point and a vertex point.
    common.u8At(125, cParticleGenerator::kStripPickHalfFraction);
    common.u8At(124, 4);
    ASSERT_TRUE(place());
    placementExpectNear(particle.mPos[0], 1 - 2 * 4.0f / 3.0f, 2 + 2 * 8.0f / 3.0f, 3, 1e-3f);
    common.u8At(125, cParticleGenerator::kStripPickSequential);
    common.u8At(124, 0);
    particle.mTag = 2;
    ASSERT_TRUE(place());
    placementExpectNear(particle.mPos[0], 1 - 8.0f, 2 + 8.0f, 3);

    // A mode past 4 picks nothing: the emitter's origin.
    common.u8At(124, 5);
    ASSERT_TRUE(place());
    placementExpectNear(particle.mPos[0], 1, 2, 3);
    EXPECT_TRUE(scene.segmentQueries.empty());
}

} // namespace
