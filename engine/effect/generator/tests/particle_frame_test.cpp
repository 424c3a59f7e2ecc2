// One frame of a generator: the burst and its spawn parameters, a full pool and a failed placement,
// the starting fade, the vertex and life passes, the finishing post-update, the end of a stopped
// generator, the single-particle step, the extra block's calls and the smoothed strip; then the
// point-sprite kind played through an effect without a frame allocating.
#include "engine/core/math/vector_math.h"
#include "engine/core/memory/allocator.h"
#include "engine/core/tests/recording_allocator.h"
#include "engine/effect/generator/particle_generator.h"
#include "engine/effect/generator/particle_vertex_block.h"
#include "engine/effect/particle/billboard_axes.h"
#include "engine/effect/particle/effect_joint_slot.h"
#include "engine/effect/particle/particle_life.h"
#include "engine/effect/particle/tests/particle_test_support.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/unit/effect_unit.h"
#include "tests/fixtures/effect/point_sprite_generator.h"
#include "tests/fixtures/effect/scripted_scene_services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace particle_test;

// The three shifts place the life mode, vertex type and routine in mKindBits, four bits apart.
// layout(3, 1, 9, 1) gives 0x911000: routine 9 at bit 20, vertex type 1 at bit 16, life mode 1 at
// bit 12. A life mode or vertex type above 15 would spill into the next field.
constexpr u32 kFrameTestLifeShift = 12;
constexpr u32 kFrameTestVertexTypeShift = 16;
constexpr u32 kFrameTestRoutineShift = 20;
// ORed into mCommonFlags by emitting(), so the tests can expect bursts of exactly the count they
// write.
constexpr u32 kFrameTestIgnoreQuality = 1u << 2; // common flags
// Shares no bit with the 0x980 that finishing adds, so the two can be told apart in a particle's
// mFrameFlags: together they read 0x0B84.
constexpr u16 kFrameTestTemplate = 0x0204;

// An owner whose custom routine keeps or drops particles as told.
class FrameTestOwner : public uEffect {
public:
    // The finishing argument picks the counter, which lets a test tell calls from the step passes
    // from calls of the post-update. The counters run on across the cases of one test.
    bool checkParticle(cParticleManager*, void*, void*, bool finishing) override {
        ++(finishing ? finishChecks : stepChecks);
        return keep;
    }
    // False asks for the particle to be dropped; PostUpdateFinishesEveryLiveParticleAndFreesNone
    // uses it to show that the finishing call frees nothing.
    bool keep = true;
    u32 stepChecks = 0;
    u32 finishChecks = 0;
};

// The base with the hooks of the path and strip kinds logged, the spawn parameters each new
// particle arrives with, and, as a kind would, the live particles counted after the passes.
class FrameTestGenerator : public cParticleGenerator {
public:
    void updateTransform() override { ++transforms; }
    void shiftOrigin(const Vector3&) override {}
    void animate() override {}
    void draw(cDraw*, u32, void*) override {}
    // The parameters are copied before the base call because the base rewrites mWeight with the
    // starting fade: arrived holds what the burst handed over, weights what the kind gets back. A
    // failed placement is logged too, so arrived.size() counts tries and not particles.
    bool initParticle(ParticleRecord& p, ParticleSpawnParams& params) override {
        arrived.push_back(params);
        const bool placed = cParticleGenerator::initParticle(p, params);
        weights.push_back(params.mWeight);
        return placed;
    }
    // The base zeroes mLiveCount and runs the passes first, so the walk counts just the particles
    // that survived them. update() decides from this count whether a stopped generator has ended.
    bool updateParticles() override {
        const bool any = cParticleGenerator::updateParticles();
        if (countsLive)
            for (ParticleRecord* p = mpActiveHead; p != nullptr; p = p->mpNext)
                ++mLiveCount;
        return any;
    }
    // Each hook appends its word with a trailing space, so a test compares the order and number of
    // calls with one string.
    void updateStripLengths(bool first) override { log += first ? "lengths(first) " : "lengths "; }
    void initVertexChain() override { log += "chain(init) "; }
    void updateVertexChain() override { log += "chain "; }
    // Claims the full count without writing any point; the tests look only at the count and the
    // output address.
    u32 gatherTrailPoints(ParticleRecord&, void* out, u32 count) override {
        log += "gather(" + std::to_string(count) + ") ";
        plainOut = out;
        return count;
    }
    // Copies the whole trail whatever count was asked for, so a test's trail must not exceed the
    // scratch room. The longest here has 5 points, which is also the room for kCount = 5.
    u32 gatherTrailPointsB(ParticleRecord&, void* out, u32) override {
        scratch = static_cast<Vector4*>(out);
        std::memcpy(out, trail.data(), trail.size() * sizeof(Vector4));
        return static_cast<u32>(trail.size());
    }
    // Copies the control points, since the input may be storage that does not outlive the call,
    // and writes no curve. The result is the n points plus k in each of the n - 1 gaps: 4 points
    // with k = 2 give 10.
    u32 subdivideStripCurve(void* out, const void* in, u32 n, u32 k) override {
        curveOut = out;
        curveIn = std::vector<Vector4>(static_cast<const Vector4*>(in), static_cast<const Vector4*>(in) + n);
        curveK = k;
        return n + k * (n - 1);
    }

    u32 transforms = 0;
    // False plays a kind that counts none of its particles, so mLiveCount stays at the base's zero
    // even with a particle in the list.
    bool countsLive = true;
    std::vector<ParticleSpawnParams> arrived;
    std::vector<f32> weights;
    std::string log;
    void* plainOut = nullptr;
    std::vector<Vector4> trail;
    Vector4* scratch = nullptr;
    void* curveOut = nullptr;
    std::vector<Vector4> curveIn;
    u32 curveK = 0;
};

// A zeroed data block written field by field at raw byte offsets. Views refer to these bytes: the
// fixture takes its views in the constructor and the tests write afterwards, so the block has to
// stay where it is while a view is in use. The offsets are not checked; a u16 must start at 254 or
// below and an f32 at 252 or below.
struct alignas(16) FrameTestBlock {
    std::array<u8, 256> bytes{};
    void u8At(u32 at, u32 v) { bytes[at] = static_cast<u8>(v); }
    void u16At(u32 at, u32 v) {
        const u16 x = static_cast<u16>(v);
        // Copied bytewise so that the offset need not suit the type's alignment.
        std::memcpy(&bytes[at], &x, sizeof(x));
    }
    void f32At(u32 at, f32 v) { std::memcpy(&bytes[at], &v, sizeof(v)); }
    EffectDataView view() const { return EffectDataView(bytes.data(), static_cast<u32>(bytes.size())); }
};

// Wires a generator by hand to its owner, element info and data blocks, without building an
// effect. The usual order in a test is layout(), then emitting() or particleAt(), then the call
// under test. layout() may be called again within a test, but it leaves counters, mGenFlags and
// mCommonFlags as they were, so loops reset those themselves.
class FrameTest : public testing::Test {
protected:
    // Members are built in the order they are declared, so scene has to stand before mSceneScope,
    // which is constructed from it.
    FrameTest() : mSceneScope(scene) {
        gen.mpOwner = &owner;
        gen.mpElementInfo = &info;
        gen.mCommonBlock = common.view();
        gen.mThirdBlock = third.view();
        gen.mFrameFlagsTemplate = kFrameTestTemplate;
    }
    // A pool of `capacity` bare records for the vertex type, update routine and life mode.
    void layout(u32 capacity, u32 vertexType, u32 routine, u32 lifeMode) {
        // Assigned and not ORed: a kind bit that a test adds must be set after layout(), and the
        // next layout() removes it.
        gen.mKindBits = (lifeMode << kFrameTestLifeShift) | (vertexType << kFrameTestVertexTypeShift) |
                        (routine << kFrameTestRoutineShift);
        gen.mCapacity = static_cast<u16>(capacity);
        // The layout depends on the kind bits and the capacity, so both are set before it, and it
        // yields the mBufferSize used below. A failed ASSERT leaves only this helper; the test
        // body goes on.
        ASSERT_TRUE(gen.setRecordLayout(sizeof(ParticleRecord), 0));
        // The division rounds down, hence the extra element: 100 bytes give 6 + 1 vectors, 112
        // bytes. Assigning may move the storage, so setBuffer() has to follow, and records from an
        // earlier layout() must not be used any more.
        pool.assign(gen.mBufferSize / sizeof(Vector4) + 1, Vector4{});
        gen.setBuffer(pool.data());
    }
    // Bursts of `n` every frame, for as long as a test runs.
    void emitting(u32 n) {
        // Offset 72 of the common block holds the particles per burst. The view already taken by
        // the fixture sees the write.
        common.u16At(72, n);
        gen.mCommonFlags |= kFrameTestIgnoreQuality;
        gen.mEmitState = 3;
        // Far more than the number of updates any test here makes, so the countdown does not run
        // out and change the emission.
        gen.mCountdown = 1000;
        gen.mState = ParticleState::kInitial;
    }
    u32 activeCount() const {
        u32 n = 0;
        for (const ParticleRecord* p = gen.mpActiveHead; p != nullptr; p = p->mpNext)
            ++n;
        return n;
    }
    u32 freeCount() const {
        u32 n = 0;
        for (const ParticleRecord* p = gen.mpFreeHead; p != nullptr; p = p->mpNext)
            ++n;
        return n;
    }
    // A particle taken by hand at `at`, its block in `state` moving by `velocity`.
    ParticleRecord* particleAt(const Vector4& at, u8 state,
                               const Vector4& velocity = {1.0f, 2.0f, 3.0f, 0.0f}) {
        // Null once the pool has no free record. Records join the active list at its tail, so the
        // order of the calls is the order from the head.
        ParticleRecord* p = gen.allocParticle(0);
        if (p == nullptr)
            return nullptr;
        // Both halves get the position, so it reads the same whichever half is current, and a
        // change after a step can only come from that step.
        p->mPos[0] = p->mPos[1] = at;
        u8* vb = gen.vertexBlockOf(*p);
        // With a vertex type that has no block, the particle is returned with its position alone;
        // state and velocity are ignored.
        if (vb == nullptr)
            return p;
        std::memset(vb, 0, gen.mVertexBlockSize);
        reinterpret_cast<VertexBlockHeader*>(vb)->setState(state);
        // The motion fields are written only where the block has room for them; a smaller block
        // gets just its state.
        if (gen.mVertexBlockSize >= sizeof(VertexMotionBlock)) {
            auto* block = reinterpret_cast<VertexMotionBlock*>(vb);
            block->mVelocity = velocity;
            block->mAcceleration = 0.5f; // the damping of routine 10
        }
        return p;
    }

    EffectSystemScope effect;
    effect_fixtures::ScriptedSceneServices scene;
    effect_fixtures::ScopedSceneServices mSceneScope;
    FrameTestOwner owner;
    EffectElementInfo info;
    FrameTestBlock common;
    FrameTestBlock third;
    FrameTestGenerator gen;
    std::vector<Vector4> pool;
};

// Particle i of a burst of n gets the fraction i / n, so the third of four gets 2 / 4 = 0.5 and 1
// is never reached. These quarters are exact in binary, which allows EXPECT_EQ. The other
// parameters must arrive at their defaults for each particle, with nothing carried over from the
// one before.
TEST_F(FrameTest, ABurstHandsEachParticleItsFractionAndFreshSpawnParameters) {
    struct Case {
        u32 n;
        std::vector<f32> fractions;
    };
    const Case cases[] = {{1, {0.0f}}, {4, {0.0f, 0.25f, 0.5f, 0.75f}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        gen.arrived.clear();
        layout(8, 9, 9, 0);
        emitting(c.n);
        EXPECT_TRUE(gen.update());
        ASSERT_EQ(gen.arrived.size(), c.fractions.size());
        for (size_t i = 0; i < c.fractions.size(); ++i) {
            const ParticleSpawnParams& s = gen.arrived[i];
            EXPECT_EQ(s.mBurstFraction, c.fractions[i]) << i;
            EXPECT_EQ(s.mWeight, 1.0f);
            EXPECT_EQ(s.mpRandomSource, nullptr);
            EXPECT_EQ(s.mPickWord, 0u);
            EXPECT_EQ(s.mSegment, 0u);
            EXPECT_EQ(s.mVertexCount, 0u);
            EXPECT_EQ(s.mFraction, 0.0f);
            EXPECT_EQ(s.mSecondFraction, 0.0f);
        }
        EXPECT_EQ(activeCount(), c.n);
        EXPECT_EQ(gen.mEmittedCount, c.n);
        EXPECT_EQ(gen.mEmitFrameCount, 1u);
        EXPECT_EQ(gen.transforms, 1u);
        // layout() does not reset the counters, and the next case expects to start from zero.
        gen.transforms = 0;
        gen.mEmittedCount = gen.mEmitFrameCount = 0;
    }
}

// Three of the ten requested fit, so the emitted count goes from 40 to 43 and the frame count from
// 7 to 8. Neither a block nor a life ends these particles, so the pool is still full for the
// second update.
TEST_F(FrameTest, APoolTooSmallForTheBurstMakesWhatFitsAndStillCountsTheFrame) {
    layout(3, 9, 9, 0);
    emitting(10);
    gen.mEmittedCount = 40;
    gen.mEmitFrameCount = 7;
    EXPECT_TRUE(gen.update());
    EXPECT_EQ(activeCount(), 3u);
    EXPECT_EQ(gen.arrived.size(), 3u) << "no particle is started without a record";
    EXPECT_EQ(gen.mEmittedCount, 43u);
    EXPECT_EQ(gen.mEmitFrameCount, 8u);
    // Tags are the emitted count at birth: 40, 41, 42 from the head on, which also shows that new
    // particles are appended.
    u32 serial = 40;
    for (const ParticleRecord* p = gen.mpActiveHead; p != nullptr; p = p->mpNext)
        EXPECT_EQ(p->mTag, serial++) << "tagged by serial";

    // A full pool: every allocation of the burst fails, the frame still counts.
    EXPECT_TRUE(gen.update());
    EXPECT_EQ(activeCount(), 3u);
    EXPECT_EQ(gen.mEmittedCount, 43u);
    EXPECT_EQ(gen.mEmitFrameCount, 9u);
}

TEST_F(FrameTest, ABurstOfUnplaceableParticlesTriesNoMoreThanThePoolHolds) {
    // Placed on the scene collision with a probe of no length: never a surface.
    common.u8At(122, 0x10);
    common.f32At(164, 0.0f);
    // A failed particle gives its record back at once, so the pool never runs dry and cannot end
    // the burst by itself. The tries are therefore limited to the smaller of burst and capacity:
    // 60000 into 4 makes 4 tries, 3 into 4 makes 3.
    const struct {
        u32 capacity;
        u32 burst;
        size_t tries;
    } cases[] = {{4, 60000, 4}, {4, 3, 3}, {1, 2, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.burst);
        gen.arrived.clear();
        gen.mEmitFrameCount = 0;
        layout(c.capacity, 9, 9, 0);
        emitting(c.burst);
        EXPECT_TRUE(gen.update());
        EXPECT_EQ(gen.arrived.size(), c.tries);
        EXPECT_EQ(freeCount(), c.capacity);
        EXPECT_EQ(gen.mEmittedCount, 0u);
        EXPECT_EQ(gen.mEmitFrameCount, 1u);
    }
}

TEST_F(FrameTest, TheEmissionFrameTagsTheBurstWhenTheElementAsks) {
    layout(4, 9, 9, 0);
    emitting(3);
    // This bit makes the tag the number of the emission frame instead of the serial. All three
    // share 7, the count before this frame raises it to 8; serial tags would be 40, 41 and 42.
    gen.mSpawnFlags |= 1u << 1;
    gen.mEmittedCount = 40;
    gen.mEmitFrameCount = 7;
    gen.update();
    ASSERT_EQ(activeCount(), 3u);
    for (const ParticleRecord* p = gen.mpActiveHead; p != nullptr; p = p->mpNext)
        EXPECT_EQ(p->mTag, 7u);
}

// The burst is smaller than the pool here, so both particles are tried. Each takes a record, fails
// and returns it: four records are free again and mEmittedCount stays 0, while the emission frame
// still counts.
TEST_F(FrameTest, AParticleThatCannotBePlacedGoesBackToThePoolUncounted) {
    layout(4, 9, 9, 0);
    emitting(2);
    // Placed on the scene collision with a probe of no length: never a surface.
    common.u8At(122, 0x10);
    common.f32At(164, 0.0f);
    EXPECT_TRUE(gen.update());
    EXPECT_EQ(gen.arrived.size(), 2u);
    EXPECT_EQ(activeCount(), 0u);
    EXPECT_EQ(freeCount(), 4u);
    EXPECT_EQ(gen.mEmittedCount, 0u);
    EXPECT_EQ(gen.mEmitFrameCount, 1u);
}

// The order of the cases matters: the plain mode 1 case stores plainModeOne, which the squared
// case after it and the mode 2 case compare against. Squaring leaves modes 0 and 9 at 1, since
// they start fully visible.
TEST_F(FrameTest, TheStartingFadeIsTheLifeRecordsValueSquaredUnderBitThirty) {
    struct Case {
        u32 lifeMode;
        bool squared;
    };
    // Fading in over 3 frames: the record starts between 0 and 1.
    third.u16At(LifeBlock::kFadeIn, 3);
    third.u16At(LifeBlock::kHold, 5);
    const Case cases[] = {{0, false}, {0, true},  {9, true},  {1, false}, {1, true},
                          {2, false}, {5, false}, {6, false}, {7, false}, {8, false}};
    f32 plainModeOne = 0.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.lifeMode << (c.squared ? " squared" : ""));
        layout(2, 9, 9, c.lifeMode);
        // Set after layout(), which overwrites mKindBits, and before the particle is initialised,
        // which is when the bit takes effect.
        if (c.squared)
            gen.mKindBits |= ParticleKindBits::kSquaredFade;
        gen.mCounterA = 0;
        ParticleRecord* p = gen.allocParticle(0);
        ASSERT_NE(p, nullptr);
        ParticleSpawnParams params{};
        params.mWeight = 1.0f;
        ASSERT_TRUE(gen.initParticle(*p, params));
        const f32 weight = params.mWeight;
        f32 stored;
        // Each life record tested here begins with its f32 value, so one copy of the first four
        // bytes serves whatever the record's type is.
        std::memcpy(&stored, gen.lifeRecordOf(*p), sizeof(stored));
        EXPECT_EQ(stored, weight) << "the record starts at the value handed to the kind";
        if (c.lifeMode >= 5 && c.lifeMode <= 8) {
            EXPECT_EQ(weight, 0.0f) << "a delayed or curved life starts unseen";
            continue;
        }
        if (c.lifeMode == 2) {
            EXPECT_EQ(weight, plainModeOne) << "modes 1 and 2 fade in alike";
            continue;
        }
        if (c.lifeMode != 1) {
            EXPECT_EQ(weight, 1.0f);
            continue;
        }
        if (!c.squared) {
            plainModeOne = weight;
            EXPECT_GT(weight, 0.0f);
            EXPECT_LT(weight, 1.0f);
        } else {
            EXPECT_FLOAT_EQ(weight, plainModeOne * plainModeOne);
        }
    }
}

// The dead particle stands between the other two, so freeing it during the walk has to link the
// frozen one to the moving one. Routines 9 and 10 run here on the block types 1 and 2.
TEST_F(FrameTest, FrozenBlocksStayPutAndDeadOnesAreFreedByTheBlockRoutines) {
    struct Case {
        u32 vertexType;
        u32 routine;
    };
    const Case cases[] = {{1, 1}, {2, 2}, {7, 7}, {1, 9}, {2, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.routine);
        layout(3, c.vertexType, c.routine, 0);
        gen.mState = ParticleState::kInitial;
        ParticleRecord* frozen = particleAt({1.0f, 2.0f, 3.0f, 0.0f}, VertexBlockHeader::kFrozen);
        ParticleRecord* dead = particleAt({4.0f, 5.0f, 6.0f, 0.0f}, VertexBlockHeader::kDead);
        ParticleRecord* moving = particleAt({7.0f, 8.0f, 9.0f, 0.0f}, VertexBlockHeader::kPassing);
        ASSERT_NE(moving, nullptr);
        EXPECT_TRUE(gen.updateParticles());
        ASSERT_EQ(activeCount(), 2u);
        EXPECT_EQ(gen.mpActiveHead, frozen);
        EXPECT_EQ(frozen->mpNext, moving);
        // A freed record stays in the pool's memory, so its live bit can still be read.
        EXPECT_FALSE(dead->mHalfBits & ParticleRecord::kHalfLive);
        const Vector4& at = frozen->mPos[frozen->currentHalf()];
        EXPECT_EQ(at.x, 1.0f);
        EXPECT_EQ(at.y, 2.0f);
        EXPECT_EQ(at.z, 3.0f);
        EXPECT_EQ(frozen->mAge, 1u) << "flipped all the same";
        EXPECT_EQ(frozen->mFrameFlags, kFrameTestTemplate);
        EXPECT_EQ(moving->mAge, 1u);
    }
    // Routine 7's owner was asked about the moving particle only.
    EXPECT_EQ(owner.stepChecks, 1u);
}

TEST_F(FrameTest, RoutinesNineAndTenMoveEachLiveParticleByItsStep) {
    for (u32 routine : {9u, 10u}) {
        SCOPED_TRACE(routine);
        // Routine 9 works on vertex type 1 and routine 10 on type 2.
        layout(2, routine - 8, routine, 0);
        gen.mState = ParticleState::kInitial;
        ParticleRecord* p = particleAt({1.0f, 1.0f, 1.0f, 0.0f}, VertexBlockHeader::kPassing);
        ASSERT_TRUE(gen.updateParticles());
        const Vector4& at = p->mPos[p->currentHalf()];
        // The position moves by the whole velocity (1, 2, 3), from (1, 1, 1) to (2, 3, 4). That
        // holds for routine 10 as well, so its damping of 0.5 must not shorten the step being
        // taken.
        EXPECT_EQ(at.x, 2.0f);
        EXPECT_EQ(at.y, 3.0f);
        EXPECT_EQ(at.z, 4.0f);
        const Vector4& before = p->mPos[p->previousHalf()];
        EXPECT_EQ(before.x, 1.0f);
    }
}

// Both lives are already fading out, one with a single frame left and the other with 8. One update
// ends the first and only shortens the second. The survivor's age of 1 shows that the vertex pass
// ran once and the life pass added no second flip.
TEST_F(FrameTest, TheLifePassFreesEndedLivesAfterTheVertexPass) {
    layout(3, 1, 9, 1);
    gen.mState = ParticleState::kInitial;
    ParticleRecord* ending = particleAt({}, VertexBlockHeader::kPassing);
    ParticleRecord* living = particleAt({}, VertexBlockHeader::kPassing);
    ASSERT_NE(living, nullptr);
    auto lifeOf = [&](ParticleRecord* p) { return reinterpret_cast<LifeFade*>(gen.lifeRecordOf(*p)); };
    *lifeOf(ending) = LifeFade{1.0f, 0, 0, 1, 1, 0, LifePhase::kFadeOut, 0};
    *lifeOf(living) = LifeFade{1.0f, 0, 0, 8, 8, 0, LifePhase::kFadeOut, 0};
    EXPECT_TRUE(gen.updateParticles());
    EXPECT_EQ(activeCount(), 1u);
    EXPECT_EQ(gen.mpActiveHead, living);
    EXPECT_EQ(living->mAge, 1u);

    // The last one ends: nothing is left.
    lifeOf(living)->mCounter = 1;
    // The result tells whether any particle is left, so freeing the last one turns it false in the
    // same call.
    EXPECT_FALSE(gen.updateParticles());
    EXPECT_EQ(gen.mpActiveHead, nullptr);
}

// The life passes only step the lives: the particles are not flipped or aged again.
TEST_F(FrameTest, TheLifePassesNeitherFlipNorAge) {
    using Pass = void (cParticleGenerator::*)();
    // Each pass is called alone through a member pointer, without the vertex pass that flips and
    // ages the particles, so a change of age or halves could only come from the life pass.
    const struct {
        u32 mode;
        Pass pass;
    } cases[] = {{1, &cParticleGenerator::passLifeFade},
                 {3, &cParticleGenerator::passLifeTrack},
                 {5, &cParticleGenerator::passLifeDelayed},
                 {7, &cParticleGenerator::passLifeCurve}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        layout(1, 9, 9, c.mode);
        gen.mState = ParticleState::kInitial;
        ParticleRecord* p = particleAt({}, VertexBlockHeader::kPassing);
        const u8 halves = p->mHalfBits;
        (gen.*c.pass)();
        EXPECT_EQ(p->mAge, 0u);
        // The live bit is left out of the comparison, so a life that ends within the pass does not
        // disturb the check.
        EXPECT_EQ(p->mHalfBits & (ParticleRecord::kHalfCurrent | ParticleRecord::kHalfPrevious),
                  halves & (ParticleRecord::kHalfCurrent | ParticleRecord::kHalfPrevious));
    }
}

TEST_F(FrameTest, PassesStepNothingWhileTimeStandsStill) {
    layout(2, 1, 9, 0);
    gen.mState = ParticleState::kInitial & ~ParticleState::kRunning;
    // Dead on purpose: had a pass run, it would have freed this particle, so finding it still at
    // the head shows that none did.
    ParticleRecord* p = particleAt({}, VertexBlockHeader::kDead);
    gen.mLiveCount = 5;
    // The qualified call bypasses the override, whose own walk would count the particle and turn
    // the expected 0 into 1.
    EXPECT_FALSE(gen.cParticleGenerator::updateParticles());
    EXPECT_EQ(gen.mLiveCount, 0u) << "the base zeroes the count for the kinds";
    EXPECT_EQ(gen.mpActiveHead, p);
    EXPECT_EQ(p->mAge, 0u);
}

TEST_F(FrameTest, FinishingLeavesFrozenAndDeadBlocksAlone) {
    struct Case {
        u8 state;
        bool finished;
    };
    const Case cases[] = {{VertexBlockHeader::kFrozen, false},
                          {VertexBlockHeader::kDead, false},
                          {VertexBlockHeader::kColliding, true},
                          {VertexBlockHeader::kPassing, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.state));
        layout(1, 1, 1, 0);
        ParticleRecord* p = particleAt({}, c.state);
        // A pattern unlike any expected result, so flags that were ORed instead of replaced would
        // show: a finished particle must read exactly 0x0B84, the others exactly 0x0204.
        p->mFrameFlags = 0x7777;
        auto* block = reinterpret_cast<VertexMotionBlock*>(gen.vertexBlockOf(*p));
        // The pending post-step gives finishing something to clear. For a frozen or dead block it
        // must survive, which the bytewise comparison with the copy taken next proves.
        block->mMotionFlags = VertexMotion::kPostStepPending;
        std::vector<u8> before(gen.vertexBlockOf(*p), gen.vertexBlockOf(*p) + gen.mVertexBlockSize);
        const u32 age = p->mAge;
        EXPECT_TRUE(gen.finishParticle(*p));
        EXPECT_EQ(p->mAge, age) << "no flip";
        if (c.finished) {
            EXPECT_EQ(p->mFrameFlags, kFrameTestTemplate | 0x980);
            EXPECT_EQ(block->mMotionFlags, 0u);
        } else {
            EXPECT_EQ(p->mFrameFlags, kFrameTestTemplate);
            EXPECT_EQ(std::memcmp(before.data(), block, before.size()), 0);
        }
    }
}

TEST_F(FrameTest, PostUpdateFinishesEveryLiveParticleAndFreesNone) {
    layout(3, 7, 7, 0);
    // The owner now rejects every particle it is asked about, yet all three stay in the list: the
    // answer to the finishing call frees nothing.
    owner.keep = false;
    particleAt({}, VertexBlockHeader::kPassing);
    particleAt({}, VertexBlockHeader::kColliding);
    particleAt({}, VertexBlockHeader::kFrozen);
    gen.mState = ParticleState::kInitial;
    gen.postUpdate();
    EXPECT_EQ(gen.transforms, 1u);
    EXPECT_EQ(owner.finishChecks, 2u) << "the frozen one is not asked";
    EXPECT_EQ(activeCount(), 3u);

    // Without the run bit the post-update asks about no particle, so the count stays at 2.
    gen.mState &= ~ParticleState::kRunning;
    gen.postUpdate();
    EXPECT_EQ(owner.finishChecks, 2u);
}

TEST_F(FrameTest, AStoppedGeneratorEndsInTheFirstFrameThatCountsNoParticle) {
    // One particle a frame for two frames, each holding two frames and fading out over two.
    third.u16At(LifeBlock::kHold, 2);
    third.u16At(LifeBlock::kFadeOut, 2);
    owner.setLifeFrameVolume(2);
    layout(4, 9, 9, 1);
    emitting(1);
    gen.update();
    gen.update();
    // A stop of this kind keeps the run bit, so the two particles already born go on through their
    // hold and fade. Were it cleared, time would stand still and the generator could never end.
    gen.stop(true);
    ASSERT_EQ(gen.mState & (ParticleState::kStopping | ParticleState::kRunning),
              ParticleState::kStopping | ParticleState::kRunning);
    u32 framesWithParticles = 0;
    bool ended = false;
    // The limit of 20 frames makes a generator that never ends fail the test instead of hanging
    // it; two held and two fading frames need far fewer.
    for (u32 frame = 0; frame < 20 && !ended; ++frame) {
        const bool going = gen.update();
        if (gen.mLiveCount != 0) {
            EXPECT_TRUE(going) << "frame " << frame;
            ++framesWithParticles;
        } else {
            EXPECT_FALSE(going) << "frame " << frame;
            ended = true;
        }
    }
    ASSERT_TRUE(ended);
    EXPECT_GE(framesWithParticles, 2u) << "still fading after the stop";
    // The end clears the three lowest state bits but keeps kStopping, so an ended generator can
    // still be recognised as stopped.
    EXPECT_EQ(gen.mState & 0x7u, 0u);
    EXPECT_EQ(gen.mState & ParticleState::kStopping, ParticleState::kStopping);
}

TEST_F(FrameTest, TheEndNeedsTheStopTheRunBitAndAFrameWithoutParticles) {
    struct Case {
        u32 state;
        bool countsLive;
        bool going;
    };
    const Case cases[] = {
        {ParticleState::kStopping | ParticleState::kRunning, true, true},   // one still counted
        {ParticleState::kStopping | ParticleState::kRunning, false, false}, // the kind counts none
        {ParticleState::kStopping, false, true},                            // time stands still
        {ParticleState::kRunning, false, true},                             // not stopped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.state << " counted " << c.countsLive);
        layout(2, 9, 9, 0);
        // The particle is in the list in all four cases. The second case ends all the same, which
        // shows that the end follows mLiveCount and not the list.
        particleAt({}, VertexBlockHeader::kPassing);
        gen.mEmitState = 5; // finishing: nothing is emitted
        // Bits 29 and 30 are set in every case, so their clearing is checked also for a generator
        // that goes on or whose time stands still.
        gen.mState = c.state | ParticleState::kEnabled | (1u << 29) | (1u << 30);
        gen.countsLive = c.countsLive;
        EXPECT_EQ(gen.update(), c.going);
        EXPECT_EQ(gen.mState & ((1u << 29) | (1u << 30)), 0u) << "the one-frame requests are cleared";
        EXPECT_EQ((gen.mState & ParticleState::kEnabled) != 0, c.going);
    }
}

TEST_F(FrameTest, OneParticleStepsByItsRoutineOutsideThePasses) {
    struct Case {
        u32 routine;
        u8 state;
        bool alive;
        f32 x; // the current x after the step
    };
    // The flip comes whatever the state, so even the dead particle's age becomes 1. Only the
    // passing and colliding ones move, by the velocity's x of 1, from 1 to 2. A false result only
    // reports the death; the record stays in the active list.
    const Case cases[] = {
        {9, VertexBlockHeader::kDead, false, 1.0f},
        {9, VertexBlockHeader::kFrozen, true, 1.0f},
        {9, VertexBlockHeader::kPassing, true, 2.0f},
        {10, VertexBlockHeader::kColliding, true, 2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.routine << " state " << int(c.state));
        layout(1, c.routine - 8, c.routine, 0);
        ParticleRecord* p = particleAt({1.0f, 1.0f, 1.0f, 0.0f}, c.state);
        EXPECT_EQ(gen.stepParticle(*p, gen.vertexBlockOf(*p)), c.alive);
        EXPECT_EQ(p->mAge, 1u);
        EXPECT_EQ(p->mPos[p->currentHalf()].x, c.x);
        EXPECT_EQ(activeCount(), 1u) << "the caller frees it";
    }
}

TEST_F(FrameTest, BothSwirlRoutinesStartFromTheCentreButOnlyEightCollidesInItsSwirlStep) {
    struct Case {
        u32 routine;
        bool singleStep;  // stepParticle instead of the pass
        u8 skipCountdown; // after the step: the collision step counts it down
    };
    const Case cases[] = {{8, false, 4}, {11, false, 5}, {8, true, 4}, {11, true, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.routine << (c.singleStep ? " single" : " pass"));
        layout(1, 8, c.routine, 0);
        gen.mState = ParticleState::kInitial;
        // The particle lies far from the centre (10, 0, 0) to show which of the two the step
        // starts from: the centre plus the velocity gives (11, 2, 3), while starting from the
        // particle would give (101, 102, 103).
        ParticleRecord* p = particleAt({100.0f, 100.0f, 100.0f, 0.0f}, VertexBlockHeader::kColliding);
        auto* block = reinterpret_cast<SwirlVertexBlock*>(gen.vertexBlockOf(*p));
        block->mCentre = {10.0f, 0.0f, 0.0f, 0.0f};
        // A running skip countdown reveals the collision step without any scene geometry: routine
        // 8 lowers it to 4, routine 11 leaves it at 5.
        block->mMotion.mHeader.mSkipCountdown = 5;
        if (c.singleStep)
            EXPECT_TRUE(gen.stepParticle(*p, block));
        else
            EXPECT_TRUE(gen.updateParticles());
        // The damped step moved the centre by the velocity, not the last swirl point.
        EXPECT_FLOAT_EQ(block->mCentre.x, 11.0f);
        EXPECT_FLOAT_EQ(block->mCentre.y, 2.0f);
        EXPECT_FLOAT_EQ(block->mCentre.z, 3.0f);
        EXPECT_EQ(block->mMotion.mHeader.mSkipCountdown, c.skipCountdown);
    }
}

// The ballistic and damped routines run their collision step in the pass and the single step
// alike: its skip countdown counts down.
TEST_F(FrameTest, TheBallisticAndDampedRoutinesCollideInThePassAndTheSingleStep) {
    for (const u32 routine : {1u, 2u}) {
        for (const bool singleStep : {false, true}) {
            SCOPED_TRACE(testing::Message() << routine << (singleStep ? " single" : " pass"));
            layout(1, routine, routine, 0);
            gen.mState = ParticleState::kInitial;
            ParticleRecord* p = particleAt({0.0f, 0.0f, 0.0f, 0.0f}, VertexBlockHeader::kColliding);
            auto* header = reinterpret_cast<VertexBlockHeader*>(gen.vertexBlockOf(*p));
            header->mSkipCountdown = 5;
            if (singleStep)
                EXPECT_TRUE(gen.stepParticle(*p, header));
            else
                EXPECT_TRUE(gen.updateParticles());
            EXPECT_EQ(header->mSkipCountdown, 4);
        }
    }
}

// Bit 14 of mGenFlags records that the extra block was started: the first update finds it clear,
// makes the starting call and sets it, and later calls only step. Outside the frame, type 3 logs a
// step for both arguments but type 4 for just one of the two. Type 1 logs nothing, though its bit
// is set as well.
TEST_F(FrameTest, TheExtraBlockStartsOnTheFirstFrameAndIsSteppedAfterwards) {
    struct Case {
        u32 vertexType;
        const char* frames;     // two update steps
        const char* outside;    // then updateVertexExtra(false), (true)
        const char* postUpdate; // then a post-update
    };
    const Case cases[] = {
        {3, "lengths(first) lengths ", "lengths lengths ", "lengths "},
        {4, "chain(init) chain ", "chain ", ""},
        {1, "", "", ""},
    };
    alignas(16) u8 extra[64] = {};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vertexType);
        layout(1, c.vertexType, c.vertexType, 0);
        gen.mEmitState = 5;
        gen.mpVertexExtra = extra;
        // layout() leaves this bit alone, so without clearing it the second case would begin as
        // already started.
        gen.mGenFlags &= ~(1u << 14);
        gen.log.clear();
        gen.update();
        gen.update();
        EXPECT_EQ(gen.log, c.frames);
        EXPECT_NE(gen.mGenFlags & (1u << 14), 0u);
        gen.log.clear();
        gen.updateVertexExtra(false);
        gen.updateVertexExtra(true);
        EXPECT_EQ(gen.log, c.outside);
        gen.log.clear();
        gen.postUpdate();
        EXPECT_EQ(gen.log, c.postUpdate);
    }
    // The generator is a member of the fixture and outlives the test body, so its pointer to the
    // local array must not remain.
    gen.mpVertexExtra = nullptr;
}

TEST_F(FrameTest, OutsideTheFrameAndInThePostUpdateTheFirstCallStartsTheExtraBlock) {
    alignas(16) u8 extra[64] = {};
    for (u32 vertexType : {3u, 4u}) {
        SCOPED_TRACE(vertexType);
        layout(1, vertexType, vertexType, 0);
        gen.mpVertexExtra = extra;
        gen.mGenFlags &= ~(1u << 14);
        gen.log.clear();
        gen.updateVertexExtra(false);
        // Cleared a second time so that the post-update is a first call too. Each of the two calls
        // then starts the block itself, and the starting word appears twice.
        gen.mGenFlags &= ~(1u << 14);
        gen.postUpdate();
        EXPECT_EQ(gen.log, vertexType == 3 ? "lengths(first) lengths(first) " : "chain(init) chain(init) ");
    }
    gen.mpVertexExtra = nullptr;
}

TEST_F(FrameTest, TheAttachedDirectionTurnsWithTheJointIntoAlternateHalves) {
    layout(1, 9, 9, 0);
    gen.mEmitState = 5;
    EffectJointSlot slot;
    slot.mPrimaryMatrix = identityMatrix();
    // A turn that mixes every axis (x to (0, 0.6, 0.8), y to -x, z to (0, -0.8, 0.6)), moved away:
    // the translation is not applied.
    const f32 turned[3][3] = {{0.0f, 0.6f, 0.8f}, {-1.0f, 0.0f, 0.0f}, {0.0f, -0.8f, 0.6f}};
    for (u32 r = 0; r < 3; ++r)
        for (u32 k = 0; k < 3; ++k)
            slot.mPrimaryMatrix.m[r][k] = turned[r][k];
    // If the translation were applied, the x values would come out as 50 and 47 instead of 0 and
    // -3.
    slot.mPrimaryMatrix.m[3][0] = 50.0f;
    gen.mpJointSlot = &slot;
    ParticleDirection direction{};
    direction.mLocal = {1.0f, 0.0f, 2.0f, 9.0f};
    direction.mWorld[0] = direction.mWorld[1] = {-7.0f, -7.0f, -7.0f, -7.0f};
    gen.mpDirection = &direction;
    // Bits 8 and 9 mark the current and the previous half and trade places at each update, so the
    // first writes mWorld[1] and the second mWorld[0]. The half not written keeps the direction of
    // the frame before.
    gen.mGenFlags = 1u << 9; // the current half is 0: the first step makes it 1

    gen.update();
    EXPECT_EQ(gen.mGenFlags & (3u << 8), 1u << 8);
    // The rows are the images of the axes: 1 * (0, 0.6, 0.8) + 2 * (0, -0.8, 0.6) = (0, -1, 2).
    // The local w of 9 is not carried over; the result has w 0.
    EXPECT_FLOAT_EQ(direction.mWorld[1].x, 0.0f);
    EXPECT_FLOAT_EQ(direction.mWorld[1].y, -1.0f);
    EXPECT_FLOAT_EQ(direction.mWorld[1].z, 2.0f);
    EXPECT_EQ(direction.mWorld[1].w, 0.0f);
    EXPECT_EQ(direction.mWorld[0].x, -7.0f) << "the previous half is kept";

    direction.mLocal = {0.0f, 3.0f, 0.0f, 0.0f};
    gen.update();
    // Three times the second row, (-1, 0, 0), gives (-3, 0, 0).
    EXPECT_FLOAT_EQ(direction.mWorld[0].x, -3.0f);
    EXPECT_FLOAT_EQ(direction.mWorld[0].y, 0.0f);
    EXPECT_FLOAT_EQ(direction.mWorld[0].z, 0.0f);
    EXPECT_FLOAT_EQ(direction.mWorld[1].y, -1.0f);
    gen.mpDirection = nullptr;
    gen.mpJointSlot = nullptr;
}

// The point lies at offset + index * stride and must end within the 256 bytes. Index 3 at stride
// 48 starts at 64 + 144 = 208 and ends exactly at 256, so it counts; index 4 would start at 256.
// With stride 0 every index shares the point at 64.
TEST_F(FrameTest, AParticlesDirectionPointLiesByItsIndexAndNotPastTheBuffer) {
    Vector4 buffer[16]{}; // 256 bytes
    gen.mExtraPointOffset = 64;
    struct Case {
        u32 stride;
        u16 index;
        s32 at; // bytes into the buffer; -1 for none
    } const cases[] = {
        {48, 0, 64}, {48, 2, 160}, {48, 3, 208}, // index 3 at 48 bytes ends on the buffer's end
        {48, 4, -1}, {64, 2, 192}, {64, 3, -1},  {0, 9, 64},
    };
    for (const Case& c : cases) {
        gen.mpBuffer = buffer;
        gen.mBufferSize = sizeof(buffer);
        gen.mExtraPointSize = c.stride;
        // The lookup takes nothing but the index from the record, so one outside the pool will do.
        ParticleRecord p{};
        p.mIndex = c.index;
        const ParticleDirection* point = gen.extraPointOf(p);
        if (c.at < 0) {
            EXPECT_EQ(point, nullptr) << c.stride << " " << c.index;
        } else {
            EXPECT_EQ(reinterpret_cast<const u8*>(point), reinterpret_cast<const u8*>(buffer) + c.at)
                << c.stride << " " << c.index;
        }
        gen.mpBuffer = nullptr;
        EXPECT_EQ(gen.extraPointOf(p), nullptr) << "no pool buffer";
    }
    // Brought back in line with the null buffer before the fixture is torn down.
    gen.mBufferSize = 0;
}

// Three requested points are too few for smoothing: they go straight to the output, with no
// scratch points and no subdivision, and the gathered count is returned.
TEST_F(FrameTest, ASmoothStripUsesThePlainGatherBelowFourPoints) {
    ParticleRecord p{};
    alignas(16) std::array<u8, 64 * 8> out{};
    EXPECT_EQ(gen.buildSmoothStrip(p, out.data(), 3, 2), 3u);
    EXPECT_EQ(gen.log, "gather(3) ");
    EXPECT_EQ(gen.plainOut, out.data());
    EXPECT_EQ(gen.curveOut, nullptr);
}

TEST_F(FrameTest, ASmoothStripMakesFourControlPointsFromTwoOrThreeGathered) {
    struct Case {
        std::vector<Vector4> trail;
        std::vector<Vector4> curve; // what the subdivision is given
        u32 points;
    };
    // The w of 5 shows which points were made anew: control points built from two or three
    // gathered ones have w 0, while five gathered points pass through untouched with w 5.
    const Vector4 a{0.0f, 0.0f, 0.0f, 5.0f};
    const Vector4 b{3.0f, 6.0f, -3.0f, 5.0f};
    const Vector4 c{6.0f, 0.0f, 0.0f, 5.0f};
    // Two points are split into thirds of the line, so (3, 6, -3) yields (1, 2, -1) and (2, 4,
    // -2). Three are taken as a quadratic Bezier curve and raised to the cubic with the same
    // shape: the inner points are 2/3 of (3, 6, -3) and (6, 0, 0) + 2/3 * (-3, 6, -3) = (4, 4,
    // -2). One point makes no strip.
    const Case cases[] = {
        {{a}, {}, 0},
        {{a, b}, {{0, 0, 0, 0}, {1, 2, -1, 0}, {2, 4, -2, 0}, {3, 6, -3, 0}}, 4 + 2 * 3},
        // P0, P0 + 2/3 (P1 - P0), P2 + 2/3 (P1 - P2), P2.
        {{a, b, c}, {{0, 0, 0, 0}, {2, 4, -2, 0}, {4, 4, -2, 0}, {6, 0, 0, 0}}, 4 + 2 * 3},
        {{a, b, c, a, b}, {a, b, c, a, b}, 5 + 2 * 4},
    };
    constexpr u32 kCount = 5;
    constexpr u32 kSubdivisions = 2;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.trail.size());
        gen.trail = k.trail;
        gen.curveOut = nullptr;
        gen.curveIn.clear();
        ParticleRecord p{};
        // Room for 5 + 2 * 4 = 13 strip points of four vectors each, 52 in all, followed by 5
        // scratch vectors. The gathered points therefore start at index 52, behind anything the
        // strip can fill.
        std::vector<Vector4> out((kCount + kSubdivisions * (kCount - 1)) * 4 + kCount);
        EXPECT_EQ(gen.buildSmoothStrip(p, out.data(), kCount, kSubdivisions), k.points);
        EXPECT_EQ(gen.scratch, out.data() + (kCount + kSubdivisions * (kCount - 1)) * 4)
            << "the scratch points follow the output's room";
        if (k.curve.empty()) {
            EXPECT_EQ(gen.curveOut, nullptr);
            continue;
        }
        EXPECT_EQ(gen.curveOut, out.data());
        EXPECT_EQ(gen.curveK, kSubdivisions);
        ASSERT_EQ(gen.curveIn.size(), k.curve.size());
        for (size_t i = 0; i < k.curve.size(); ++i) {
            EXPECT_NEAR(gen.curveIn[i].x, k.curve[i].x, 1e-5f) << i;
            EXPECT_NEAR(gen.curveIn[i].y, k.curve[i].y, 1e-5f) << i;
            EXPECT_NEAR(gen.curveIn[i].z, k.curve[i].z, 1e-5f) << i;
            EXPECT_EQ(gen.curveIn[i].w, k.curve[i].w) << i;
        }
    }
}

// The object is deleted through its DvObject base, and the memory must still return to the
// allocator of the class that made it. The allocation's address equals the object's, so the freed
// address can be compared with it directly.
TEST(FrameTestDelete, DeletingAGeneratorGivesItsMemoryBackToItsClassAllocator) {
    DvDTI* record = effect_fixtures::registerPointSpriteKind("cFrameTestDeletedSprite");
    ASSERT_NE(record, nullptr);
    ScopedRecordedClassMemory memory(*record, kMemEffect);
    DvObject* object = record->newInstance();
    ASSERT_NE(object, nullptr);
    ASSERT_EQ(memory.memory.calls.size(), 1u);
    EXPECT_EQ(memory.memory.calls[0].result, object);
    delete object;
    ASSERT_EQ(memory.memory.frees.size(), 1u);
    EXPECT_EQ(memory.memory.frees[0], memory.memory.calls[0].result);
    EXPECT_TRUE(memory.memory.live.empty());
}

// Every allocator-table entry recorded for the scope: whatever a frame allocates shows up.
class FrameTestAllMemory {
public:
    // Every entry points at the one recorder, so a single call list covers all 64. The recorder is
    // declared before the entries and therefore outlives them.
    FrameTestAllMemory() {
        for (u32 i = 0; i < 64; ++i)
            mEntries.push_back(std::make_unique<ScopedAllocatorEntry>(i, &memory));
    }
    ~FrameTestAllMemory() {
        // Put back in the reverse order.
        while (!mEntries.empty())
            mEntries.pop_back();
    }
    RecordingAllocator memory;

private:
    std::vector<std::unique_ptr<ScopedAllocatorEntry>> mEntries;
};

TEST(FrameTestEffect, APointSpriteEffectPlaysFramesWithoutAllocating) {
    constexpr u32 kPointKind = effect_fixtures::kPointSpriteKind;
    effect_fixtures::PointSpriteKindScope sprites(kPointKind);
    ASSERT_NE(sprites.record(), nullptr);
    EffectSystemScope effect;
    effect_fixtures::ScriptedSceneServices scene;
    effect_fixtures::ScopedSceneServices sceneScope(scene);
    RecordingEffect owner;
    // One element on a joint at the effect itself: 2 particles a frame into a pool of 5, each
    // holding 2 frames and fading out over 2 (life mode 1).
    EflBuilder builder(1, 1);
    const u32 joint = builder.addBlock(128);
    builder.u32At(joint, JointBlock::kPrimaryJointNo, 0xFFFFFFFFu)
        .f32At(joint, JointBlock::kPrimaryRotation + 12, 1.0f);
    builder.joint(0, joint);
    const u32 common = builder.addCommonBlock();
    // Offset 12 holds the pool's capacity of 5 and offset 72 the burst of 2.
    builder.u32At(common, 0, 1).u32At(common, 4, 1).u16At(common, 12, 5).u16At(common, 72, 2);
    const u32 life = builder.addBlock(64);
    builder.u16At(life, LifeBlock::kHold, 2).u16At(life, LifeBlock::kFadeOut, 2);
    builder.element(0, {{common, 0}, {0, kPointKind}, {life, 0x10}, {}});
    std::unique_ptr<rEffectList> list = loadList(builder.build());
    owner.mpEffectList = list.get();
    effect->allocScratch(256); // the build's joint table
    owner.setParticleVolume(2);
    owner.setLifeFrameVolume(2);
    ASSERT_TRUE(owner.buildGenerators()) << std::hex << owner.mEffectFlags;
    auto* sprite = dynamic_cast<effect_fixtures::PointSpriteGenerator*>(owner.mpManagerTop);
    ASSERT_NE(sprite, nullptr);

    u32 mostAlive = 0;
    {
        // The recorder is installed only after the generators are built, so their own allocations
        // do not count. Its block closes before destroyGenerators(), so their memory goes back
        // through the allocators it came from.
        FrameTestAllMemory memory;
        for (u32 frame = 0; frame < 60; ++frame) {
            owner.updateManagers();
            owner.postUpdateManagers();
            u32 alive = 0;
            for (ParticleRecord* p = sprite->mpActiveHead; p != nullptr; p = p->mpNext)
                ++alive;
            mostAlive = std::max(mostAlive, alive);
        }
        EXPECT_TRUE(memory.memory.calls.empty()) << memory.memory.calls.size() << " allocations";
    }
    // Two births a frame with lives of about four frames ask for more than five records, so the
    // pool has to fill.
    EXPECT_EQ(mostAlive, 5u) << "the pool fills";
    EXPECT_GT(sprite->mEmittedCount, 5u) << "records are used again once their life ends";
    // Frames that found the pool full count as well, so the number equals the frames played.
    EXPECT_EQ(sprite->mEmitFrameCount, 60u);
    // Called while the list and the effect system still exist. The list is declared after the
    // owner and so is destroyed before it.
    owner.destroyGenerators();
}

} // namespace
