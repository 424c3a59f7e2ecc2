// The ropes: a particle's own rope (motion kind 3) from its length track and its root, the
// root-following and damped lengths, the generator's rope its path particles are placed on, an
// origin shift of a kind-3 particle's root, the strands of mode 2, and the release of a path
// particle into free flight.
#include "engine/effect/draw/chain_solvers.h"
#include "engine/effect/generator/particle_generator.h"
#include "engine/effect/generator/particle_vertex_block.h"
#include "engine/effect/generator/tests/inert_generator.h"
#include "engine/effect/particle/effect_joint_slot.h"
#include "engine/effect/particle/tests/track_bytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace {

using generator_test::InertGenerator;

// The vertex type sits in mKindBits from bit 16 up; ChainsPlaceTest sets type 4 so that the
// generator takes the rope in its extra block as its own.
constexpr u32 kChainsVertexType4 = 4u << 16;
// The bit placeOnChain returns once a particle's distance reaches the rope's world length: on a
// rope of length 3, distances 3 and 7 give it and 2 does not.
constexpr u32 kChainsEndReached = 0x400;

// Rope parameter block fields.
constexpr u32 kChainsFlags = 0;
constexpr u32 kChainsLength = 8;
// Added to the length on each update and then multiplied by the step damping, so the first frame
// sees the full step.
constexpr u32 kChainsLengthStep = 16;
constexpr u32 kChainsForce = 32;
constexpr u32 kChainsDamping = 40;
// The limit of a root-following length, counted in base lengths: base 2 and factor 3 stop the
// growth at 6.
constexpr u32 kChainsFollowFactor = 120;
// How far a root-following length falls per frame while the root rests. It counts in base lengths
// too: base 2 and decay 1.5 take off 3.
constexpr u32 kChainsFollowDecay = 124;
constexpr u32 kChainsStepDamping = 128;
// A 16-bit offset to the track's bytes; 0 means there is no track.
constexpr u32 kChainsLengthTrack = 132;
constexpr u16 kChainsFollowRoot = 1u << 6;

// A byte block larger than the test block, for a parameter block with its tracks behind it.
struct alignas(16) ChainsBlock {
    // Zeroed, so a field that a test does not write reads as no flag, no angle or no track. Do not
    // resize it once a view is taken: SetUp hands out the views first and tests fill in fields
    // afterwards.
    std::vector<u8> bytes = std::vector<u8>(512, 0);
    // The writers do no bounds check, so the offset plus the size written must stay within the 512
    // bytes.
    void f32At(u32 at, f32 v) { std::memcpy(&bytes[at], &v, 4); }
    void u16At(u32 at, u16 v) { std::memcpy(&bytes[at], &v, 2); }
    void u32At(u32 at, u32 v) { std::memcpy(&bytes[at], &v, 4); }
    void put(u32 at, const std::vector<u8>& data) { std::memcpy(&bytes[at], data.data(), data.size()); }
    EffectDataView view() const { return EffectDataView(bytes.data(), static_cast<u32>(bytes.size())); }
};

// A rope record with its arrays behind it.
struct ChainsRope {
    // Must stay declared above chain: members are initialised in declaration order, and the record
    // is constructed inside this storage.
    std::vector<Vector4> store;
    // Refers into store, so a copy of this struct would still point at the first one's record;
    // build each rope in place.
    NodeChain& chain;
    // The division rounds down, so the storage is large enough because bytesFor is taken to give a
    // multiple of 16. The point count is kept in one byte, which limits n to 255.
    ChainsRope(u32 n, u32 mode, u32 strands = 1)
        : store(NodeChain::bytesFor(n, strands) / sizeof(Vector4)), chain(*new (store.data()) NodeChain()) {
        chain.mPointCount = static_cast<u8>(n);
        chain.mFlags = mode << NodeChain::kModeShift;
        // In the strands mode this field carries the strand count, which strandCount() then
        // reports; a single rope leaves it as constructed.
        if (strands > 1)
            chain.mRampCount = static_cast<u8>(strands);
    }
};

// Rows are the axes and row 3 is the translation, which is why tests move the joint by writing
// m[3][0] or m[3][1].
Matrix44 chainsIdentity() {
    Matrix44 m{};
    m.m[0][0] = m.m[1][1] = m.m[2][2] = m.m[3][3] = 1.0f;
    return m;
}

// Leaves w unchecked; tests that care about it compare it themselves. An eps of 0 demands exact
// values, used where the inputs are small whole numbers or must come through unchanged.
void chainsExpectVec(const Vector4& v, f32 x, f32 y, f32 z, f32 eps = 1e-5f) {
    EXPECT_NEAR(v.x, x, eps);
    EXPECT_NEAR(v.y, y, eps);
    EXPECT_NEAR(v.z, z, eps);
}

// The generator gets an unturned, unscaled joint and frame, so a rope's expected points can be
// read straight from its parameters. Both parameter blocks and the pool belong to the fixture, and
// cases within one test share them, so each loop must rewrite the fields it varies.
class ChainsTest : public testing::Test {
protected:
    void SetUp() override {
        slot.mPrimaryMatrix = chainsIdentity();
        slot.mScale = {1.0f, 1.0f, 1.0f, 0.0f};
        gen.mpJointSlot = &slot;
        gen.mScaledAxisX = {1.0f, 0.0f, 0.0f, 0.0f};
        gen.mScaledAxisY = {0.0f, 1.0f, 0.0f, 0.0f};
        gen.mScaledAxisZ = {0.0f, 0.0f, 1.0f, 0.0f};
        gen.mParticleBlock = particleBlock.view();
        gen.mDrawBlock = drawBlock.view();
        // The rope hangs along -Y: first direction axis code 3 (-Y), no angles.
        particleBlock.u32At(4, 3);
        // This is the damping of ropes read from the particle block. The generator's own rope
        // reads its parameters from the draw block and needs its damping set there.
        particleBlock.f32At(kChainsDamping, 1.0f);
    }
    // A pool of one kind-3 particle of `n` chain points whose record carries the motion word.
    ParticleRecord* kindThreeParticle(u32 n) {
        // The capacity and the record layout have to be set before mBufferSize is read to size the
        // pool. The particle comes back without a position or a laid out rope: the caller writes
        // both position halves and then calls initMotionChain.
        gen.mCapacity = 1;
        // The motion area holds two halves of n points at 16 bytes each, then the rope record with
        // its arrays. For n = 4 the points take 128 bytes.
        const u32 area = 2 * 16 * n + NodeChain::bytesFor(n);
        EXPECT_TRUE(gen.setRecordLayout(sizeof(ParticleRecord) + 32, area));
        // The extra element makes up for the division rounding down.
        pool.assign(gen.mBufferSize / sizeof(Vector4) + 1, Vector4{});
        gen.setBuffer(pool.data());
        ParticleRecord* p = gen.allocParticle(0);
        // Kind 3 in the low bits, the point count from bit 8: n = 4 gives 0x403.
        const u32 word = 3u | (n << 8);
        std::memcpy(reinterpret_cast<u8*>(p) + kMotionWordAt, &word, 4);
        return p;
    }
    // Skips the record and both halves of points, 32 bytes for each point. n must be the count
    // given to kindThreeParticle, or the reference lands inside the points or past the rope's
    // start.
    NodeChain& ropeOf(ParticleRecord& p, u32 n) {
        return *reinterpret_cast<NodeChain*>(reinterpret_cast<u8*>(&p) + gen.mRecordSize + 32 * n);
    }
    // Both halves lie one after the other, so point i of half h is at n * h + i.
    const Vector4* chainPointsOf(ParticleRecord& p) {
        return reinterpret_cast<const Vector4*>(reinterpret_cast<u8*>(&p) + gen.mRecordSize);
    }

    InertGenerator gen;
    EffectJointSlot slot;
    ChainsBlock particleBlock;
    ChainsBlock drawBlock;
    std::vector<Vector4> pool;
};

TEST_F(ChainsTest, ALengthTrackBelowZeroCollapsesTheRopeOntoItsRoot) {
    effect_test::TrackBytes track(effect_test::trackFlags(1));
    track.floatKey(0, -1.0f).floatKey(100, -1.0f);
    particleBlock.put(256, track.bytes());
    // The track lies at 256, behind the last parameter field used here, so its bytes do not
    // overwrite parameters.
    particleBlock.u16At(kChainsLengthTrack, 256);
    // A force is set so that the points would be pulled off the root if the length of 0 did not
    // hold them there.
    particleBlock.f32At(kChainsForce, 0.5f);
    constexpr u32 n = 4;
    ParticleRecord* p = kindThreeParticle(n);
    p->mPos[0] = p->mPos[1] = {5.0f, 6.0f, 7.0f, 0.0f};
    gen.initMotionChain(*p, particleBlock.view());
    NodeChain& rope = ropeOf(*p, n);
    EXPECT_EQ(rope.mLength, 0.0f);
    chainsExpectVec(rope.mRoot, 5.0f, 6.0f, 7.0f, 0.0f);
    // The first pass checks what initMotionChain laid out, the later ones what the update before
    // them left. Both halves are checked, since a collapsed rope must not keep old points in the
    // half it is not using.
    for (u32 step = 0; step < 3; ++step) {
        for (u32 h = 0; h < 2; ++h)
            for (u32 i = 0; i < n; ++i) {
                const Vector4& q = chainPointsOf(*p)[n * h + i];
                ASSERT_NEAR(q.x, 0.0f, 1e-6f);
                ASSERT_NEAR(q.y, 0.0f, 1e-6f);
                ASSERT_NEAR(q.z, 0.0f, 1e-6f);
            }
        p->flipBuffers(0);
        // Moves the particle in the half that is current after the flip, so the root really
        // travels one unit before the update. The points are relative to the root and must stay at
        // 0 all the same.
        p->mPos[p->currentHalf()].x += 1.0f;
        gen.updateMotionChain(*p, particleBlock.view());
        EXPECT_EQ(rope.mLength, 0.0f) << "the live track keeps the length at 0";
    }
}

TEST_F(ChainsTest, TheRootFollowingLengthGrowsWithTheRootUpToItsLimit) {
    // Bit 6 fits in the low byte of the 16-bit flags, so writing one byte is enough here.
    particleBlock.bytes[kChainsFlags] = kChainsFollowRoot;
    particleBlock.f32At(kChainsLength, 2.0f);
    particleBlock.f32At(kChainsFollowFactor, 3.0f);
    particleBlock.f32At(kChainsFollowDecay, 0.0f);
    ChainsRope r(3, NodeChain::kModeParticle);
    // The arguments after the parameters are the root, the spawn direction and the frame flags;
    // here the rope starts at the origin.
    gen.initChain(r.chain, particleBlock.view(), {}, {}, 0);
    EXPECT_EQ(r.chain.mFlags & NodeChain::kFollowRoot, NodeChain::kFollowRoot);
    // The root moves 2 units a frame, and that distance is added to the length: 2 + 2 = 4, then 4
    // + 2 = 6, which is the limit of 3 base lengths and is held from there on.
    const f32 expected[] = {4.0f, 6.0f, 6.0f, 6.0f};
    for (u32 frame = 0; frame < 4; ++frame) {
        gen.updateChain(r.chain, particleBlock.view(), {2.0f * static_cast<f32>(frame + 1), 0.0f, 0.0f, 0.0f},
                        {}, 0);
        EXPECT_FLOAT_EQ(r.chain.mLength, expected[frame]) << "frame " << frame;
    }
    // A root that stands still lets the length fall back by the decay, never below the base.
    particleBlock.f32At(kChainsFollowDecay, 1.5f);
    // The root was at 8 in the last frame, so it has not moved. The length drops by 1.5 base
    // lengths, 6 - 3 = 3; the next drop would reach 0 and is held at the base of 2.
    gen.updateChain(r.chain, particleBlock.view(), {8.0f, 0.0f, 0.0f, 0.0f}, {}, 0);
    EXPECT_FLOAT_EQ(r.chain.mLength, 3.0f);
    gen.updateChain(r.chain, particleBlock.view(), {8.0f, 0.0f, 0.0f, 0.0f}, {}, 0);
    EXPECT_FLOAT_EQ(r.chain.mLength, 2.0f);
}

TEST_F(ChainsTest, ADampedLengthStepHalvesEachFrameAndTheLengthStaysAtOrAboveZero) {
    struct Case {
        f32 step;
        f32 lengths[4];
    } cases[] = {{0.8f, {1.8f, 2.2f, 2.4f, 2.5f}}, {-0.8f, {0.2f, 0.0f, 0.0f, 0.0f}}};
    // With step 0.8 the length goes 1 + 0.8 = 1.8, + 0.4 = 2.2, + 0.2 = 2.4, + 0.1 = 2.5. With
    // -0.8 it goes to 0.2, and the next step of -0.4 would make it -0.2, so it is held at 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        particleBlock.f32At(kChainsLength, 1.0f);
        particleBlock.f32At(kChainsLengthStep, c.step);
        particleBlock.f32At(kChainsStepDamping, 0.5f);
        ChainsRope r(3, NodeChain::kModeParticle);
        gen.initChain(r.chain, particleBlock.view(), {}, {}, 0);
        f32 step = c.step;
        for (f32 want : c.lengths) {
            gen.updateChain(r.chain, particleBlock.view(), {}, {}, 0);
            step *= 0.5f;
            EXPECT_NEAR(r.chain.mLength, want, 1e-6f);
            // The step keeps halving even while the length is held at 0.
            EXPECT_FLOAT_EQ(r.chain.mLengthStep, step);
        }
    }
}

TEST_F(ChainsTest, ARopeHangsFromItsRootAndStepsRelativeToIt) {
    particleBlock.f32At(kChainsLength, 3.0f);
    particleBlock.f32At(kChainsForce, 0.1f);
    ChainsRope r(4, NodeChain::kModeParticle);
    // The root is away from the origin on purpose: points that wrongly included it would start at
    // (1, 1, 1) and fail the check below. Four points over a length of 3 make segments of length
    // 1.
    gen.initChain(r.chain, particleBlock.view(), {1.0f, 1.0f, 1.0f, 0.0f}, {}, 0);
    EXPECT_FLOAT_EQ(r.chain.mWorldLength, 3.0f);
    for (u32 i = 0; i < 4; ++i)
        chainsExpectVec(r.chain.positions(0)[i], 0.0f, -static_cast<f32>(i), 0.0f);
    // The root jumps: point 0 stays the origin, the others trail behind it at the segment length.
    gen.updateChain(r.chain, particleBlock.view(), {3.0f, 1.0f, 1.0f, 0.0f}, {}, 0);
    chainsExpectVec(r.chain.mRoot, 3.0f, 1.0f, 1.0f);
    chainsExpectVec(r.chain.positions(0)[0], 0.0f, 0.0f, 0.0f);
    // Starts at 1 because each pass measures the segment back to the point before it. The root
    // jumped 2 units along +X, so the trailing points have a negative x relative to it.
    for (u32 i = 1; i < 4; ++i) {
        const Vector4& a = r.chain.positions(0)[i - 1];
        const Vector4& b = r.chain.positions(0)[i];
        EXPECT_NEAR(std::hypot(b.x - a.x, b.y - a.y, b.z - a.z), 1.0, 1e-4) << i;
        EXPECT_LT(b.x, 0.0f) << "point " << i << " is left behind";
    }
}

TEST_F(ChainsTest, TheFirstDirectionIsTheSpawnDirectionOnlyWhenBothAskForItElseItsAxisTurned) {
    // The first two are bits of the rope's parameter flags, while 0x80 is a bit of the particle's
    // frame flags. The spawn direction needs its bit in both words.
    constexpr u16 kByAxisScale = 1u << 0;
    constexpr u16 kFromSpawn = 1u << 2;
    constexpr u32 kFrameDirection = 0x80;
    constexpr f32 kQuarter = 1.57079633f;
    const Vector4 x{1.0f, 0.0f, 0.0f, 0.0f}, z{0.0f, 0.0f, 1.0f, 0.0f}, down{0.0f, -1.0f, 0.0f, 0.0f};
    struct Case {
        const char* what;
        u16 flags;
        u32 frameFlags;
        f32 angleZ;
        bool turnedFrame; // the generator's world rows a quarter about Z: x to y, y to -x
        Vector4 spawn;
        Vector4 step; // from one point to the next
    } cases[] = {
        {"spawn direction asked and given", kFromSpawn, kFrameDirection, 0.0f, false, x, x},
        {"asked, the frame gives none", kFromSpawn, 0, 0.0f, false, x, down},
        {"given, not asked", 0, kFrameDirection, 0.0f, false, x, down},
        {"the axis turned by its Z angle", 0, 0, kQuarter, false, z, x}, // -Y a quarter about Z
        {"the spawn direction wins over the angles", kFromSpawn, kFrameDirection, kQuarter, false, z, z},
        {"the axis through the generator's frame", 0, 0, 0.0f, true, z, x},
        {"the axis by the joint's scales only", kByAxisScale, 0, 0.0f, true, z, down},
    };
    // A quarter about Z takes (x, y) to (-y, x), so -Y becomes +X, whether the turn comes from the
    // angle or from the generator's rows. With the axis scale bit the rows are left out, and the
    // joint's unit scales keep the rope along -Y.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The generator is shared by the cases, so its rows are set in each one, turned or not; a
        // turned frame would otherwise carry over.
        gen.mScaledAxisX = c.turnedFrame ? Vector4{0.0f, 1.0f, 0.0f, 0.0f} : x;
        gen.mScaledAxisY = c.turnedFrame ? Vector4{-1.0f, 0.0f, 0.0f, 0.0f} : Vector4{0.0f, 1.0f, 0.0f, 0.0f};
        particleBlock.u16At(kChainsFlags, c.flags);
        particleBlock.f32At(kChainsLength, 3.0f);
        particleBlock.f32At(kChainsForce, 0.1f);
        particleBlock.f32At(56 + 16, c.angleZ); // the first angles' Z range, no spread
        ChainsRope r(4, NodeChain::kModeParticle);
        gen.initChain(r.chain, particleBlock.view(), {}, c.spawn, c.frameFlags);
        for (u32 i = 0; i < 4; ++i) {
            const f32 k = static_cast<f32>(i);
            chainsExpectVec(r.chain.positions(0)[i], c.step.x * k, c.step.y * k, c.step.z * k);
        }
    }
}

// The second direction bends the rope by its weight. Each way of giving it (the spawn direction,
// the joint's scales only, its own angles, its live track at its own time, turned by the arc from
// the first's axis to the first direction) must bend the rope exactly as the plain axis it stands
// for does.
TEST_F(ChainsTest, TheSecondDirectionBendsTheRopeAsThePlainAxisItStandsFor) {
    constexpr u16 kFirstByAxisScale = 1u << 0, kSecondByAxisScale = 1u << 1, kSecondFromSpawn = 1u << 3;
    constexpr u16 kTurnSecond = 1u << 5;
    constexpr u32 kFrameDirection = 0x80;
    // The two axis codes are neighbouring bytes, the first direction's at 4 and the second's at 5.
    // Each angle block holds base and range pairs, so Z's base is 16 bytes in.
    constexpr u32 kCodes = 4, kWeight = 24, kFirstAngleZ = 56 + 16, kSecondAngleZ = 80 + 16,
                  kSecondTrack = 140;
    constexpr u32 kPlusX = 0, kPlusY = 2, kMinusY = 3, kPlusZ = 4;
    constexpr f32 kQuarter = 1.57079633f;
    // Z is the fifth value of a key. The angle is 0 at time 0 and a quarter from key 5 to key 20,
    // so a time of 10 gives the quarter and a time of 0 gives no turn.
    effect_test::TrackBytes track(0);
    track.vec3Key(0, {0, 0, 0, 0, 0, 0})
        .vec3Key(5, {0, 0, 0, 0, kQuarter, 0})
        .vec3Key(20, {0, 0, 0, 0, kQuarter, 0});
    particleBlock.put(400, track.bytes());
    // The defaults describe the plain bent rope: first axis -Y, second +X, weight 0.5. A case
    // names just what differs from that.
    struct Rope {
        u16 flags = 0;
        u32 secondAxis = kPlusX;
        f32 firstAngleZ = 0.0f, secondAngleZ = 0.0f;
        bool turnedFrame = false, liveTrack = false;
        f32 weight = 0.5f;
        Vector4 spawn{};
        u32 frameFlags = 0;
    };
    // Writes all the fields a Rope can vary, so the order in which ropes are laid out has no
    // influence on their points.
    auto layout = [&](const Rope& c) {
        gen.mScaledAxisX = c.turnedFrame ? Vector4{0.0f, 1.0f, 0.0f, 0.0f} : Vector4{1.0f, 0.0f, 0.0f, 0.0f};
        gen.mScaledAxisY = c.turnedFrame ? Vector4{-1.0f, 0.0f, 0.0f, 0.0f} : Vector4{0.0f, 1.0f, 0.0f, 0.0f};
        gen.mCounterB = 0;
        particleBlock.u16At(kChainsFlags, c.flags);
        // The first axis stays -Y and the second goes one byte up: +Z gives 3 | (4 << 8) = 0x403.
        particleBlock.u32At(kCodes, kMinusY | (c.secondAxis << 8));
        particleBlock.f32At(kWeight, c.weight);
        particleBlock.f32At(kChainsLength, 3.0f);
        particleBlock.f32At(kChainsForce, 0.1f);
        particleBlock.f32At(kFirstAngleZ, c.firstAngleZ);
        particleBlock.f32At(kSecondAngleZ, c.secondAngleZ);
        particleBlock.u32At(kSecondTrack, c.liveTrack ? 400u : 0u);
        ChainsRope r(4, NodeChain::kModeParticle);
        if (c.liveTrack) {
            // The flag and the time must be in the record before initChain, which reads them to
            // pick the second direction. If it used another of the times, the angle would be 0 and
            // the rope would come out as the +X one.
            r.chain.mFlags |= NodeChain::kSecondTrack;
            r.chain.mTrackTimes[2] = 10; // the other times stay at the track's first key
        }
        gen.initChain(r.chain, particleBlock.view(), {}, c.spawn, c.frameFlags);
        // Copies the points out, because the rope's storage ends with this call.
        return std::vector<Vector4>(r.chain.positions(0), r.chain.positions(0) + 4);
    };
    auto expectSame = [](const std::vector<Vector4>& a, const std::vector<Vector4>& b) {
        for (u32 i = 0; i < a.size(); ++i)
            chainsExpectVec(a[i], b[i].x, b[i].y, b[i].z, 1e-5f);
    };
    const std::vector<Vector4> straight = layout(Rope{.weight = 0.0f});
    const std::vector<Vector4> bentX = layout(Rope{.secondAxis = kPlusX});
    const std::vector<Vector4> bentY = layout(Rope{.secondAxis = kPlusY});
    const std::vector<Vector4> bentZ = layout(Rope{.secondAxis = kPlusZ});
    // These two checks guard the comparisons below: if the weight had no effect, or +X and +Y bent
    // alike, equal ropes would prove nothing.
    ASSERT_GT(std::fabs(bentX[3].x - straight[3].x), 0.1f) << "the weighted second direction bends the rope";
    ASSERT_GT(std::fabs(bentY[3].y - bentX[3].y), 0.1f);
    const Vector4 z{0.0f, 0.0f, 1.0f, 0.0f};
    // Holds a reference to one of the ropes above, which live until the end of the test.
    struct Case {
        const char* what;
        Rope rope;
        const std::vector<Vector4>& as;
    } cases[] = {
        {"from the spawn direction",
         {.flags = kSecondFromSpawn, .spawn = z, .frameFlags = kFrameDirection},
         bentZ},
        {"from spawn asked, the frame gives none", {.flags = kSecondFromSpawn, .spawn = z}, bentX},
        {"the frame gives one, not asked", {.spawn = z, .frameFlags = kFrameDirection}, bentX},
        {"by the joint's scales only",
         {.flags = kFirstByAxisScale | kSecondByAxisScale, .turnedFrame = true},
         bentX},
        {"through the turned frame", {.flags = kFirstByAxisScale, .turnedFrame = true}, bentY},
        {"turned by its own Z angle", {.secondAngleZ = kQuarter}, bentY},
        {"by its live track at its own time", {.liveTrack = true}, bentY},
    };
    // With the first axis taken by scales only, the turned frame acts on the second alone and
    // takes +X to +Y. With both taken by scales only, neither is turned and the rope matches the
    // plain +X one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expectSame(layout(c.rope), c.as);
    }
    // Turned: the first's axis (-Y) goes to the first direction (+X, a quarter about Z), so a
    // second along -Y comes out along +X.
    const std::vector<Vector4> firstAlongX = layout(Rope{.secondAxis = kPlusX, .firstAngleZ = kQuarter});
    expectSame(layout(Rope{.flags = kTurnSecond, .secondAxis = kMinusY, .firstAngleZ = kQuarter}),
               firstAlongX);
    // The counter check: without the turn flag the second direction stays along -Y and pulls the
    // end point down, so the match above comes from the flag.
    EXPECT_GT(std::fabs(layout(Rope{.secondAxis = kMinusY, .firstAngleZ = kQuarter})[3].y - firstAlongX[3].y),
              0.1f);
}

TEST_F(ChainsTest, TheStrandsOfModeTwoStartAsOneAndStepEachOnItsOwn) {
    particleBlock.f32At(kChainsLength, 2.0f);
    particleBlock.f32At(kChainsForce, 0.1f);
    ChainsRope r(3, NodeChain::kModeStrands, 2);
    // The root passed in is far from the origin to show that this mode ignores it.
    gen.initChain(r.chain, particleBlock.view(), {9.0f, 9.0f, 9.0f, 0.0f}, {}, 0);
    EXPECT_EQ(r.chain.strandCount(), 2u);
    chainsExpectVec(r.chain.mRoot, 0.0f, 0.0f, 0.0f, 0.0f); // strands keep no root
    for (u32 i = 0; i < 3; ++i)
        chainsExpectVec(r.chain.positions(0, 1)[i], 0.0f, -static_cast<f32>(i), 0.0f);
    // Pushes just the last point of strand 1. Strand 0 has no sideways velocity, so an x other
    // than 0 there would mean that the strands share state.
    r.chain.velocities(1)[2] = {0.5f, 0.0f, 0.0f, 0.0f};
    gen.updateChain(r.chain, particleBlock.view(), {}, {}, 0);
    EXPECT_NEAR(r.chain.positions(0, 0)[2].x, 0.0f, 1e-6f);
    EXPECT_GT(r.chain.positions(0, 1)[2].x, 0.1f) << "strand 1 moved by its own velocity";
    chainsExpectVec(r.chain.positions(0, 1)[0], 0.0f, 0.0f, 0.0f);
}

TEST_F(ChainsTest, AnOriginShiftMovesTheRootOfAKindThreeParticle) {
    particleBlock.f32At(kChainsLength, 2.0f);
    constexpr u32 n = 3;
    ParticleRecord* p = kindThreeParticle(n);
    p->mPos[0] = p->mPos[1] = {1.0f, 2.0f, 3.0f, 0.0f};
    gen.initMotionChain(*p, particleBlock.view());
    // Has to move the particle and its rope's root by the same amount. If one of them were missed,
    // the next update would take the difference as a jump of the root and drag the points along.
    gen.shiftParticlesByMotion({10.0f, 20.0f, 30.0f, 0.0f});
    chainsExpectVec(ropeOf(*p, n).mRoot, 11.0f, 22.0f, 33.0f, 0.0f);
    // The shifted root and the shifted particle agree: the next step sees no movement.
    gen.updateMotionChain(*p, particleBlock.view());
    chainsExpectVec(ropeOf(*p, n).positions(0)[1], 0.0f, -1.0f, 0.0f, 1e-4f);
}

// The generator's rope (vertex type 4) in an extra block of the test's own.
class ChainsPlaceTest : public ChainsTest {
protected:
    void SetUp() override {
        ChainsTest::SetUp();
        gen.mKindBits = kChainsVertexType4;
        // A head of 32 bytes, then room for a rope of up to 8 points; a test that wants more must
        // enlarge this.
        extra.assign((32 + NodeChain::bytesFor(8)) / sizeof(Vector4), Vector4{});
        gen.mpVertexExtra = reinterpret_cast<u8*>(extra.data());
        // The generator finds its rope right behind the 32-byte head, so the record is built at
        // that offset.
        rope = new (gen.mpVertexExtra + 32) NodeChain();
        rope->mFlags = NodeChain::kModeGenerator << NodeChain::kModeShift;
        std::memset(block, 0, sizeof block);
    }
    // Fills half 0, which is the current one while bit 8 of mGenFlags is clear. The world length
    // is not worked out from the points, so the caller must pass the sum of their segments.
    void points(std::initializer_list<Vector4> list, f32 worldLength) {
        rope->mPointCount = static_cast<u8>(list.size());
        u32 i = 0;
        for (const Vector4& v : list)
            rope->positions(0)[i++] = v;
        rope->mWorldLength = worldLength;
    }
    void distance(f32 d) { std::memcpy(block + 72, &d, 4); }

    std::vector<Vector4> extra;
    NodeChain* rope = nullptr;
    // The path particle's data as placeOnChain reads it: flags at 68, distance along the rope at
    // 72, offset at 80 and angles at 96. The constructor leaves it unset and SetUp zeroes it.
    alignas(16) u8 block[112];
};

TEST_F(ChainsPlaceTest, PathParticlesArePlacedAlongTheRopeAndFlaggedAtItsEnd) {
    points({{0, 0, 0, 0}, {0, -1, 0, 0}, {0, -1, 0, 0}, {0, -3, 0, 0}}, 3.0f);
    // A joint at (10, 0, 0) turned a quarter about Y, its X axis scaled by 2.
    slot.mPrimaryMatrix = chainsIdentity();
    // Local X now points along -Z. The offset (1, 0, 0) is scaled to 2 and turned to (0, 0, -2),
    // which gives x = 10 and z = -2 in all the cases; the rope's points lie on Y and are not moved
    // by this turn.
    slot.mPrimaryMatrix.m[0][0] = 0.0f;
    slot.mPrimaryMatrix.m[0][2] = -1.0f;
    slot.mPrimaryMatrix.m[2][0] = 1.0f;
    slot.mPrimaryMatrix.m[2][2] = 0.0f;
    slot.mPrimaryMatrix.m[3][0] = 10.0f;
    slot.mScale = {2.0f, 1.0f, 1.0f, 0.0f};
    const f32 offset[3] = {1.0f, 0.0f, 0.0f};
    std::memcpy(block + 80, offset, sizeof offset);
    struct Case {
        f32 distance;
        Vector4 want;
        u32 result;
    } cases[] = {
        {0.0f, {10.0f, 0.0f, -2.0f, 0.0f}, 0},
        {0.5f, {10.0f, -0.5f, -2.0f, 0.0f}, 0},
        {2.0f, {10.0f, -2.0f, -2.0f, 0.0f}, 0}, // the segment of length 0 is passed over
        {-1.0f, {10.0f, 1.0f, -2.0f, 0.0f}, 0}, // along the first segment, backwards
        {3.0f, {10.0f, -3.0f, -2.0f, 0.0f}, kChainsEndReached},
        {7.0f, {10.0f, -3.0f, -2.0f, 0.0f}, kChainsEndReached},
    };
    // At distance 2 the first segment uses up 1 and the empty one nothing, so 1 of the last
    // segment's 2 units remains: halfway from -1 to -3 is -2. Beyond the end the particle stays on
    // the last point.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        distance(c.distance);
        // Starts at 9 so that a component left unwritten, w included, shows up.
        Vector4 out{9, 9, 9, 9};
        EXPECT_EQ(gen.placeOnChain(block, out, 0, 0), c.result);
        chainsExpectVec(out, c.want.x, c.want.y, c.want.z);
        EXPECT_EQ(out.w, 0.0f);
    }
}

TEST_F(ChainsPlaceTest, ARotatingPathParticleIsTurnedByItsAnglesThenOffset) {
    points({{0, 0, 0, 0}, {0, -1, 0, 0}, {0, -2, 0, 0}, {0, -3, 0, 0}}, 3.0f);
    // The rope runs along the generator's axis (-Y): no turn onto the rope's direction.
    rope->mDirection = {0.0f, -1.0f, 0.0f, 0.0f};
    // Bits 4 and up carry the axis code, here 3 for -Y, to agree with the rope's direction set
    // above.
    gen.mGenFlags = 3u << 4;
    const u16 rotate = 0x2;
    std::memcpy(block + 68, &rotate, sizeof rotate);
    const f32 offset[3] = {0.0f, 0.0f, 1.5f};
    std::memcpy(block + 80, offset, sizeof offset);
    struct Case {
        f32 angles[3];
        f32 distance;
        Vector4 want;
    } cases[] = {
        {{0.0f, 0.0f, 0.0f}, 2.0f, {0.0f, -2.0f, 1.5f, 0.0f}},
        {{0.0f, 0.0f, 1.57079633f}, 2.0f, {2.0f, 0.0f, 1.5f, 0.0f}}, // a quarter about Z
        {{1.57079633f, 0.0f, 0.0f}, 1.0f, {0.0f, 0.0f, 0.5f, 0.0f}}, // a quarter about X: -Y to -Z
    };
    // At distance 2 the point (0, -2, 0) turns about Z to (2, 0, 0), and the offset then adds 1.5
    // to z. In the third case (0, -1, 0) turns to (0, 0, -1) and ends at z = 0.5; an offset turned
    // along with it would have left the Z axis.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        std::memcpy(block + 96, c.angles, sizeof c.angles);
        distance(c.distance);
        Vector4 out{9, 9, 9, 9};
        EXPECT_EQ(gen.placeOnChain(block, out, 0, 0), 0u);
        chainsExpectVec(out, c.want.x, c.want.y, c.want.z);
        EXPECT_EQ(out.w, 0.0f);
    }
}

TEST_F(ChainsPlaceTest, ARopeOfOnePointPlacesEveryParticleOnIt) {
    points({{0, 2, 0, 0}}, 0.0f);
    slot.mPrimaryMatrix.m[3][1] = 1.0f;
    // There is no segment to walk along, so before, on or past the point the result is the same:
    // the point's y of 2 plus the joint's 1.
    for (f32 d : {-1.0f, 0.0f, 0.5f, 4.0f}) {
        distance(d);
        Vector4 out{};
        gen.placeOnChain(block, out, 0, 0);
        chainsExpectVec(out, 0.0f, 3.0f, 0.0f);
    }
    // Without an extra block there is no rope to place on: the call returns 0 and leaves the
    // output as it was.
    gen.mpVertexExtra = nullptr;
    Vector4 untouched{7, 7, 7, 7};
    EXPECT_EQ(gen.placeOnChain(block, untouched, 0, 0), 0u);
    EXPECT_EQ(untouched.x, 7.0f);
}

TEST_F(ChainsPlaceTest, AnOriginShiftMovesTheGeneratorRopesRoot) {
    points({{0, 0, 0, 0}, {0, -1, 0, 0}}, 1.0f);
    rope->mRoot = {1.0f, 2.0f, 3.0f, 0.0f};
    // The qualified name is needed: InertGenerator overrides shiftOrigin with an empty body, and a
    // plain call would do nothing.
    gen.cParticleGenerator::shiftOrigin({10.0f, 20.0f, 30.0f, 0.0f});
    chainsExpectVec(rope->mRoot, 11.0f, 22.0f, 33.0f, 0.0f);
    chainsExpectVec(rope->positions(0)[1], 0.0f, -1.0f, 0.0f, 0.0f); // relative points stay
}

// The length (+132) and weight (+134) tracks of the rope's parameters are the first and the last
// of the four the generator rope follows: either given alone flags the rope to follow it alone.
TEST_F(ChainsPlaceTest, TheGeneratorRopeFollowsTheFirstOrTheLastTrackGivenAlone) {
    const struct {
        const char* name;
        u32 field;
        u32 flag;
    } cases[] = {{"no track", 0, 0},
                 {"length track", 132, NodeChain::kLengthTrack},
                 {"weight track", 134, NodeChain::kWeightTrack}};
    // Masks out the mode and other flags, and covers all four tracks, so a flag set for a track
    // that was not given fails the comparison too.
    const u32 trackFlags =
        NodeChain::kLengthTrack | NodeChain::kFirstTrack | NodeChain::kSecondTrack | NodeChain::kWeightTrack;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rope is shared by the cases, so track flags from the case before are cleared here.
        rope->mFlags = NodeChain::kModeGenerator << NodeChain::kModeShift;
        drawBlock.bytes[120] = 4; // points
        drawBlock.f32At(128 + kChainsLength, 3.0f);
        effect_test::TrackBytes track(0);
        track.floatKey(0, 3.0f).floatKey(10, 3.0f);
        drawBlock.put(400, track.bytes());
        // Both offsets are cleared first, so that a case has at most one track.
        drawBlock.u16At(128 + 132, 0);
        drawBlock.u16At(128 + 134, 0);
        if (c.field != 0)
            drawBlock.u16At(128 + c.field, 400);
        gen.mDrawBlock = drawBlock.view();
        gen.initVertexChain();
        EXPECT_EQ(rope->mFlags & trackFlags, c.flag);
    }
}

TEST_F(ChainsPlaceTest, TheGeneratorRopeIsRootedAtTheJointAndFollowsIt) {
    drawBlock.bytes[120] = 4; // points
    drawBlock.f32At(128 + kChainsLength, 3.0f);
    drawBlock.f32At(128 + kChainsForce, 0.2f);
    drawBlock.f32At(128 + kChainsDamping, 0.5f);
    drawBlock.u32At(128 + 4, 3); // -Y
    const f32 scaleFactor = 1.0f;
    // The last float of the head in front of the rope record. The extra block starts out zeroed,
    // so the scale factor has to be set before initVertexChain.
    std::memcpy(gen.mpVertexExtra + 28, &scaleFactor, 4);
    slot.mPrimaryMatrix.m[3][0] = 4.0f;
    gen.initVertexChain();
    EXPECT_EQ(rope->nodeCount(), 4u);
    EXPECT_EQ(rope->mode(), NodeChain::kModeGenerator);
    chainsExpectVec(rope->mRoot, 4.0f, 0.0f, 0.0f);
    // Both halves must be laid out at the start, since the first step flips to the other one and
    // the rope may not jump there.
    for (u32 h = 0; h < 2; ++h)
        chainsExpectVec(rope->positions(h)[3], 0.0f, -3.0f, 0.0f);
    // Each frame step flips the rope's halves, as the generator's update does.
    auto frameStep = [this] {
        // Bit 8 selects the current half. It has to change before updateVertexChain, so that the
        // update works on the new half.
        gen.mGenFlags ^= (1u << 8) | (1u << 9);
        gen.updateVertexChain();
    };
    for (u32 frame = 1; frame <= 3; ++frame) {
        slot.mPrimaryMatrix.m[3][0] = 4.0f + static_cast<f32>(frame);
        frameStep();
        chainsExpectVec(rope->mRoot, slot.mPrimaryMatrix.m[3][0], 0.0f, 0.0f);
    }
    // Once the joint stops the damped rope settles back under it.
    for (u32 frame = 0; frame < 200; ++frame)
        frameStep();
    // After 203 steps the current half is 1, so it is read from the flags rather than assumed to
    // be 0. The tolerance is wider here because the rope approaches its rest position gradually.
    const u32 half = (gen.mGenFlags >> 8) & 1u;
    chainsExpectVec(rope->positions(half)[3], 0.0f, -3.0f, 0.0f, 1e-3f);
}

} // namespace
