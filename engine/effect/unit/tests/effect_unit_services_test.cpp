/*
 * Checks what a uEffect does for the particle managers that call it: collision casts, external
 * force, pass-through hooks, sounds, work size and view fades. The tests call an effect directly,
 * without a unit manager or a frame, and read what reached the scripted scene. That scene hands
 * out queued hits and records the queries and sound calls it gets, so an answer has to be pushed
 * before the call it is meant for. A cast that finds no answer left in the queue comes back as a
 * miss. The sound tests first bind a manager to the shared slot, element info and request.
 */
#include "engine/collision/collision_param.h"
#include "engine/collision/hit_records.h"
#include "engine/core/math/vector_math.h"
#include "engine/effect/particle/effect_joint_slot.h"
#include "engine/effect/particle/tests/particle_test_support.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/unit/effect_unit.h"
#include "engine/sound/tables/sound_request.h"
#include "tests/fixtures/effect/scripted_scene_services.h"

#include <gtest/gtest.h>

namespace {

using effect_fixtures::ScopedSceneServices;
using effect_fixtures::ScriptedHit;
using effect_fixtures::ScriptedSceneServices;
using effect_fixtures::SoundCall;
using particle_test::EffectSystemScope;
using particle_test::TestManager;

// Compares x, y and z and leaves w out, so a test that depends on w checks it in a line of its
// own.
void expectPoint(const Vector3& v, f32 x, f32 y, f32 z) {
    EXPECT_FLOAT_EQ(v.x, x);
    EXPECT_FLOAT_EQ(v.y, y);
    EXPECT_FLOAT_EQ(v.z, z);
}

void expectPoint(const Vector4& v, f32 x, f32 y, f32 z) {
    EXPECT_FLOAT_EQ(v.x, x);
    EXPECT_FLOAT_EQ(v.y, y);
    EXPECT_FLOAT_EQ(v.z, z);
}

// The effect under test is a plain member and belongs to no unit manager, so nothing moves or ends
// it between calls.
class EffectServicesTest : public ::testing::Test {
protected:
    // The members are built before this body runs, so the effect system already exists when its
    // parameters are changed.
    EffectServicesTest() {
        // A parameter set no default would give, so a query shows whose copy it got.
        mEffect->mCollision.mTypeMask = 0x1234;
        mEffect->mCollision.mGroupMask = 0x56;
        mEffect->mCollision.mIterationLimit = 3;
        // The limit reserveWorkSize measures against: 256 still fits, 257 does not.
        mEffect->mTempBuffSize = 256;
    }

    // A manager of `unit` at chain position `chain` on joint slot `slotIndex` (placed at (5, 6, 7)),
    // whose element plays request `index` of mRequest with the sound flags `soundFlags` (bit 0
    // fixed position, bit 1 always stop).
    void bindSound(TestManager& manager, uEffect& unit, u16 chain, u16 slotIndex, u16 index, u16 soundFlags) {
        // The whole matrix is reset before the translation row is written, so a second bind starts
        // from the same pose.
        mSlot.mPrimaryMatrix = identityMatrix();
        mSlot.mPrimaryMatrix.m[3][0] = 5.0f;
        mSlot.mPrimaryMatrix.m[3][1] = 6.0f;
        mSlot.mPrimaryMatrix.m[3][2] = 7.0f;
        // Bound managers share mSlot, mInfo and mRequest; what tells them apart is the owner and
        // the values stored in the manager itself. A test that wants no request has to clear it
        // after this call, since binding sets it again.
        mInfo.mpSoundRequest = &mRequest;
        manager.mpOwner = &unit;
        // Chain position and slot index are separate numbers; passing different ones, such as 3
        // and 1, shows which of them a sound call used.
        manager.mChainPosition = chain;
        manager.mJointSlotIndex = slotIndex;
        manager.mpJointSlot = &mSlot;
        manager.mpElementInfo = &mInfo;
        manager.mSoundParam0 = index;
        manager.mSoundParam1 = soundFlags;
    }

    // The order of these members matters. The scene must exist before the scope that installs it,
    // and destruction runs in reverse, so the scope goes before the scene and mUnit goes before
    // the effect system.
    EffectSystemScope mEffect;
    ScriptedSceneServices mScene;
    ScopedSceneServices mScope{mScene};
    uEffect mUnit;
    EffectJointSlot mSlot;
    EffectElementInfo mInfo;
    rSoundRequest mRequest;
};

TEST_F(EffectServicesTest, ASegmentTooShortToCastAsksNothing) {
    // The ends give lengths of 0 and about 0.0001; the second squares to about 1e-8, below the
    // 2^-23 (about 1.19e-7) a cast needs.
    for (const Vector4 end : {Vector4{1, 2, 3, 0}, Vector4{1, 2, 3.0001f, 0}}) {
        const Vector4 segment[2] = {{1, 2, 3, 0}, end};
        ScriptedHit answer;
        answer.result = 1;
        // A hit is waiting in the queue, so a cast that was made after all would return non-zero
        // as well as leave a query.
        mScene.segmentResults.push_back(answer);
        sCollision::TriangleInfo hit;
        EXPECT_EQ(mUnit.collideSegment(&hit, 0, segment, EffectDataView()), 0u);
        // The unused hit is dropped, or it would stay queued for the next round.
        mScene.segmentResults.clear();
    }
    EXPECT_TRUE(mScene.segmentQueries.empty());
}

TEST_F(EffectServicesTest, ASegmentHitFillsTheRecordFromACopyOfTheEffectSystemsParameters) {
    ScriptedHit answer;
    answer.result = 1;
    answer.hitPos = {0, 5, 0, 0};
    answer.hitNormal = {0, 1, 0, 0};
    mScene.segmentResults.push_back(answer);
    const Vector4 segment[2] = {{0, 10, 0, 1}, {0, -10, 0, 1}};
    sCollision::TriangleInfo hit;
    EXPECT_NE(mUnit.collideSegment(&hit, 0, segment, EffectDataView()), 0u);
    expectPoint(hit.mHitPos, 0, 5, 0);
    expectPoint(hit.mHitNormal, 0, 1, 0);

    ASSERT_EQ(mScene.segmentQueries.size(), 1u);
    const auto& query = mScene.segmentQueries[0];
    expectPoint(query.start, 0, 10, 0);
    expectPoint(query.end, 0, -10, 0);
    EXPECT_TRUE(query.hadHitRecord);
    ASSERT_TRUE(query.param.given);
    EXPECT_EQ(query.param.typeMask, 0x1234u);
    EXPECT_EQ(query.param.groupMask, 0x56u);
    EXPECT_EQ(query.param.iterationLimit, 3);
    EXPECT_NE(query.param.address, &mEffect->mCollision) << "queries work on a copy";

    // A miss returns 0 and leaves the record alone.
    sCollision::TriangleInfo untouched;
    // The one queued hit was used by the first cast, so this cast misses. It still reaches the
    // scene, hence two queries.
    EXPECT_EQ(mUnit.collideSegment(&untouched, 0, segment, EffectDataView()), 0u);
    expectPoint(untouched.mHitPos, 0, 0, 0);
    EXPECT_EQ(mScene.segmentQueries.size(), 2u);
}

// Any axis alone makes a segment long enough to cast; under 2^-23 squared it is too short.
TEST_F(EffectServicesTest, ASegmentAlongAnyOneAxisIsCastAndAVeryShortOneIsNot) {
    // The short cases use 0.0003, whose square is 9e-8 and so just under 2^-23; the negative z
    // shows that the sign plays no part.
    const struct {
        Vector4 end;
        bool cast;
    } cases[] = {{{1, 0, 0, 1}, true},
                 {{0, 1, 0, 1}, true},
                 {{0, 0, 1, 1}, true},
                 {{0.0003f, 0, 0, 1}, false},
                 {{0, 0, -0.0003f, 1}, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.end.x << "," << c.end.y << "," << c.end.z);
        mScene.segmentQueries.clear();
        const Vector4 segment[2] = {{0, 0, 0, 1}, c.end};
        sCollision::TriangleInfo hit;
        // No hit is queued and the result is ignored: whether the scene was asked is read from the
        // number of queries, which is why that list is emptied for each case.
        mUnit.collideSegment(&hit, 0, segment, EffectDataView());
        EXPECT_EQ(mScene.segmentQueries.size(), c.cast ? 1u : 0u);
    }
}

TEST_F(EffectServicesTest, ASphereHitReplacesTheEndPointAndAMissKeepsIt) {
    ScriptedHit answer;
    answer.result = 1;
    // Contact point and swept end differ in y (0 against 0.6), so the check on position tells
    // which of them was written back.
    answer.hitPos = {0, 0, 0, 0};
    answer.sweptEnd = {0, 0.6f, 0, 0};
    mScene.sweepResults.push_back(answer);

    // Goes in as the end of the sweep and, on a hit, comes out as the point where the sphere was
    // stopped.
    Vector4 position{0, -4, 0, 0};
    const Vector4 previous{0, 4, 0, 0};
    sCollision::TriangleInfo hit;
    EXPECT_NE(mUnit.collideSphere(&hit, 0, position, previous, 0.5f, EffectDataView()), 0u);
    expectPoint(position, 0, 0.6f, 0);

    ASSERT_EQ(mScene.sweepQueries.size(), 1u);
    const auto& query = mScene.sweepQueries[0];
    expectPoint(query.start, 0, 4, 0);
    expectPoint(query.end, 0, -4, 0);
    // The sphere handed to the scene has its radius but sits at the origin; the path is carried by
    // start and end alone.
    EXPECT_FLOAT_EQ(query.sphere.r, 0.5f);
    EXPECT_FLOAT_EQ(query.sphere.pos.x, 0.0f);
    EXPECT_FLOAT_EQ(query.sphere.pos.y, 0.0f);
    EXPECT_FLOAT_EQ(query.sphere.pos.z, 0.0f);
    EXPECT_EQ(query.param.typeMask, 0x1234u);

    Vector4 missed{1, -4, 2, 0};
    EXPECT_EQ(mUnit.collideSphere(&hit, 0, missed, previous, 0.5f, EffectDataView()), 0u);
    expectPoint(missed, 1, -4, 2);
}

TEST_F(EffectServicesTest, OnlyForceChannelOneMovesThePosition) {
    // For channel 1 the result is position + 0.5 * offset: 10 + 0.5, 20 - 1 and 30 + 1.5. The
    // offset's w of 9 would add 4.5 if it were scaled too, which the check on w below rules out.
    const Vector3 offset{1, -2, 3, 9};
    struct Case {
        u8 channel;
        Vector3 expected;
    } cases[] = {
        {0, {10, 20, 30, 0}}, {1, {10.5f, 19, 31.5f, 0}}, {2, {10, 20, 30, 0}}, {255, {10, 20, 30, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channel);
        Vector3 position{10, 20, 30, 0};
        // The return is 0 for channel 1 as well, so it does not tell whether the position moved.
        EXPECT_EQ(mUnit.applyExternalForce(c.channel, 0.5f, offset, position), 0u);
        expectPoint(position, c.expected.x, c.expected.y, c.expected.z);
        EXPECT_EQ(position.w, 0.0f);
    }
}

TEST_F(EffectServicesTest, TheDefaultHooksPassThrough) {
    Vector4 out4;
    // The hook returns a reference to the caller's output, so addresses are compared here and not
    // just values.
    EXPECT_EQ(&mUnit.modifyParticleVector4(out4, nullptr, nullptr, {1, 2, 3, 4}), &out4);
    EXPECT_EQ(out4.w, 4.0f);
    Vector3 out3;
    // The input's w of 4 does not reach the Vector3, whose w comes out as 0.
    mUnit.modifyParticlePosition(out3, nullptr, nullptr, {1, 2, 3, 4});
    expectPoint(out3, 1, 2, 3);
    EXPECT_EQ(out3.w, 0.0f);
    EXPECT_EQ(mUnit.modifyParticleScalar(nullptr, nullptr, 2.5f), 2.5f);
    // The last argument is false and the default still answers true.
    EXPECT_TRUE(mUnit.checkParticle(nullptr, nullptr, nullptr, false));
    EXPECT_FALSE(mUnit.updateCustomParticle(nullptr, nullptr)) << "the default frees custom particles";

    mUnit.mMaterialFlag = 0x30;
    EXPECT_EQ(mUnit.getMaterialFlag(nullptr), 0x30u);
    EXPECT_EQ(mUnit.getMaterialFlag2(nullptr), 0x30u);

    mUnit.setDrawView(0x3A5);
    EXPECT_EQ(mUnit.getFilterViewMask(), 0x3A5u);
    EXPECT_EQ(mUnit.getLightViewMask(), 0x3A5u);
}

TEST_F(EffectServicesTest, AFollowingSoundNamesTheManagersChainPositionNotItsSlot) {
    TestManager manager;
    // Flags 0 mean neither a fixed position nor an always-stop, so the sound is requested at a
    // joint of the effect.
    bindSound(manager, mUnit, 3, 1, 12, 0);
    mUnit.startSound(&manager);
    ASSERT_EQ(mScene.soundCalls.size(), 1u);
    const SoundCall& call = mScene.soundCalls[0];
    EXPECT_EQ(call.kind, SoundCall::RequestAtJoint);
    EXPECT_EQ(call.request, &mRequest);
    EXPECT_EQ(call.index, 12);
    EXPECT_EQ(call.unit, &mUnit);
    EXPECT_EQ(call.joint, 3) << "getJointMatrix resolves the number as a chain position";
    EXPECT_EQ(call.owner, mUnit.soundOwner(manager));
}

TEST_F(EffectServicesTest, AFixedSoundPlaysAtTheSlotWhereItStarted) {
    TestManager manager;
    // Flag bit 0 picks the call that takes a position; (5, 6, 7) is the translation row bindSound
    // gave the slot.
    bindSound(manager, mUnit, 3, 1, 7, 1);
    mUnit.startSound(&manager);
    ASSERT_EQ(mScene.soundCalls.size(), 1u);
    const SoundCall& call = mScene.soundCalls[0];
    EXPECT_EQ(call.kind, SoundCall::Request);
    EXPECT_EQ(call.index, 7);
    expectPoint(call.position, 5, 6, 7);
}

TEST_F(EffectServicesTest, AnElementWithoutASoundRequestAsksNothing) {
    TestManager manager;
    bindSound(manager, mUnit, 0, 0, 1, 0);
    mInfo.mpSoundRequest = nullptr;
    mUnit.startSound(&manager);
    // The stop returns before it asks whether the request loops, as the count of loop questions
    // shows.
    mUnit.stopSound(&manager);
    EXPECT_TRUE(mScene.soundCalls.empty());
    EXPECT_EQ(mScene.loopQuestions, 0u);
}

TEST_F(EffectServicesTest, SoundOwnersTellManagersApartAndStayFixed) {
    uEffect other;
    TestManager a, b, c;
    // a and b share the effect and differ in chain position; a and c have equal chain positions
    // under different effects.
    bindSound(a, mUnit, 0, 0, 1, 0);
    bindSound(b, mUnit, 1, 0, 1, 0);
    bindSound(c, other, 0, 0, 1, 0);
    EXPECT_NE(mUnit.soundOwner(a), mUnit.soundOwner(b));
    EXPECT_NE(mUnit.soundOwner(a), other.soundOwner(c));
    for (const TestManager* m : {&a, &b})
        EXPECT_NE(mUnit.soundOwner(*m), -1) << "-1 would match every owner's voices";

    // The stop reaches the voices the start made.
    mScene.loopingRequests[1] = true;
    // Request 1 is scripted as looping. A one-shot with these flags would be left to play out, and
    // the stop would make no call to compare.
    mUnit.startSound(&b);
    mUnit.stopSound(&b);
    ASSERT_EQ(mScene.soundCalls.size(), 2u);
    EXPECT_EQ(mScene.soundCalls[1].owner, mScene.soundCalls[0].owner);
}

// SeStopMode gives Stop whatever the sound is; without it a loop or an always-stop sound gives
// Release, and what remains gets no call. In the last row kind is not looked at.
TEST_F(EffectServicesTest, TheStopByModeAndKindOfSound) {
    struct Case {
        const char* name;
        bool seStopMode;
        bool alwaysStop;
        bool looping;
        bool stopped;
        SoundCall::Kind kind;
    } cases[] = {
        {"SeStopMode stops a one-shot at once", true, false, false, true, SoundCall::Stop},
        {"SeStopMode stops a loop at once", true, false, true, true, SoundCall::Stop},
        {"a loop is released", false, false, true, true, SoundCall::Release},
        {"an always-stop one-shot is released", false, true, false, true, SoundCall::Release},
        {"a one-shot plays out", false, false, false, false, SoundCall::Stop},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mScene.soundCalls.clear();
        mScene.loopingRequests.clear();
        mScene.loopingRequests[4] = c.looping;
        // mUnit lives through the whole table, so the flag is written for each case, off as well
        // as on.
        mUnit.setFlag(uBaseEffect::kModeSeStop, c.seStopMode);
        TestManager manager;
        bindSound(manager, mUnit, 2, 0, 4, c.alwaysStop ? 2 : 0);
        mUnit.stopSound(&manager);
        if (!c.stopped) {
            EXPECT_TRUE(mScene.soundCalls.empty());
            continue;
        }
        ASSERT_EQ(mScene.soundCalls.size(), 1u);
        EXPECT_EQ(mScene.soundCalls[0].kind, c.kind);
        EXPECT_EQ(mScene.soundCalls[0].index, 4);
        EXPECT_EQ(mScene.soundCalls[0].request, &mRequest);
    }
}

TEST_F(EffectServicesTest, AWorkSizeOverTheScratchStrideFlagsTheEffect) {
    // The effect keeps the largest size asked for, and the answer judges that size and not the
    // argument: after 257, even 16 is refused.
    EXPECT_TRUE(mUnit.reserveWorkSize(128));
    EXPECT_TRUE(mUnit.reserveWorkSize(256));
    EXPECT_TRUE(mUnit.reserveWorkSize(64)) << "a smaller request keeps the larger size";
    EXPECT_EQ(mUnit.mWorkSize, 256u);
    EXPECT_FALSE(mUnit.hasFlag(uBaseEffect::kErrorWorkSize));

    EXPECT_FALSE(mUnit.reserveWorkSize(257));
    EXPECT_TRUE(mUnit.hasFlag(uBaseEffect::kErrorWorkSize));
    // A size over the limit is recorded all the same.
    EXPECT_EQ(mUnit.mWorkSize, 257u);
    EXPECT_FALSE(mUnit.reserveWorkSize(16)) << "the size already taken is still too large";
}

TEST_F(EffectServicesTest, ViewsPastTheEighthTakeTheFirstViewsFade) {
    // Views 0 to 7 get 0.1 to 0.8, so a returned fade names the view it came from.
    for (u32 i = 0; i < uBaseEffect::kViewports; ++i)
        mUnit.mTransparency[i] = 0.1f * static_cast<f32>(i + 1);
    EXPECT_FLOAT_EQ(mUnit.getViewFade(7), 0.8f);
    EXPECT_FLOAT_EQ(mUnit.getViewFade(8), 0.1f);
    // 255 mod 8 is 7, so an index that wrapped would give 0.8 here; 0.1 shows the fall back to
    // view 0.
    EXPECT_FLOAT_EQ(mUnit.getViewFade(255), 0.1f);
    EXPECT_FLOAT_EQ(mUnit.getViewFade(0xFFFFFFFFu), 0.1f);
}

} // namespace
