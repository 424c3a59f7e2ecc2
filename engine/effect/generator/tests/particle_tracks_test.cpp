#include "engine/effect/generator/particle_generator.h"
#include "engine/effect/generator/tests/inert_generator.h"
#include "engine/effect/particle/effect_random_table.h"
#include "engine/effect/particle/tests/track_bytes.h"
#include "engine/effect/resource/effect_anim.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/render/effect/frame_anim_cursor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using effect_test::TrackBytes;
using effect_test::trackFlags;
using TracksGen = cParticleGenerator;

using TracksTestGenerator = generator_test::InertGenerator;

// The first table index after `from` whose float lies in [lo, hi).
u32 tracksFloatIndex(f32 lo, f32 hi, u32 from = 0) {
    for (u32 i = from + 1; i < EffectRandomTable::kSize; ++i)
        if (EffectRandomTable::floatAt(i) >= lo && EffectRandomTable::floatAt(i) < hi)
            return i;
    ADD_FAILURE() << "no random float in [" << lo << ", " << hi << ")";
    return 0;
}

constexpr u32 kTracksEvaluateOnce = kKeyTrackEvaluateAtBirth;

// A generator over a particle block the test fills, one 16-byte-aligned particle record with room
// for a kind's fields behind it, and an effect animation whose body the test may give.
class ParticleTracksTest : public ::testing::Test {
protected:
    static constexpr u32 kBlockBytes = 512;
    static constexpr u32 kTrackAt = 256; // tracks are put from here on
    static constexpr u32 kScrollOffset = sizeof(ParticleRecord);

    ParticleTracksTest() : mBlock(kBlockBytes, 0) {
        std::memset(mRecordBytes, 0, sizeof mRecordBytes);
        p = reinterpret_cast<ParticleRecord*>(mRecordBytes);
        p->mHalfBits = ParticleRecord::kHalfBitsAllocated;
        gen.mpElementInfo = &mInfo;
        view();
    }
    ~ParticleTracksTest() override {
        // The body is the test's, not the resource's.
        mAnim.mpBody = nullptr;
        mAnim.mBodySize = 0;
    }

    void view() { gen.mParticleBlock = EffectDataView(mBlock.data(), static_cast<u32>(mBlock.size())); }
    template <class T> void put(u32 at, T v) { std::memcpy(mBlock.data() + at, &v, sizeof v); }
    // Puts the track at kTrackAt (or `at`) and its offset, a u16 (or u32 when `wide`), at `field`.
    void putTrack(u32 field, TrackBytes& track, u32 at = kTrackAt, bool wide = false) {
        const std::vector<u8>& bytes = track.bytes();
        std::memcpy(mBlock.data() + at, bytes.data(), bytes.size());
        if (wide)
            put<u32>(field, at);
        else
            put<u16>(field, static_cast<u16>(at));
    }
    void bindAnim(std::vector<u8>& body) {
        mAnim.mpBody = body.data();
        mAnim.mBodySize = static_cast<u32>(body.size());
        mInfo.mpEffectAnim = &mAnim;
    }
    TracksGen::TexScroll& scroll() {
        return *reinterpret_cast<TracksGen::TexScroll*>(mRecordBytes + kScrollOffset);
    }
    EffectDataView scrollParams() { return gen.mParticleBlock.from(160); }

    TracksTestGenerator gen;
    std::vector<u8> mBlock;
    alignas(16) u8 mRecordBytes[256];
    ParticleRecord* p;
    EffectElementInfo mInfo;
    rEffectAnim mAnim;
};

TEST_F(ParticleTracksTest, FirstScalarTrackClampsTo0Through127AndKeepsItsRandom) {
    const struct {
        f32 key;
        u32 header;
        f32 scalar;
        u32 fixed;
        bool animated;
    } cases[] = {
        {200.0f, 0, 127.0f, 32512, true},
        {-5.0f, 0, 0.0f, 0, true},
        {64.5f, kTracksEvaluateOnce, 64.5f, 16512, false},
    };
    for (const auto& c : cases) {
        TrackBytes track(c.header);
        track.floatKey(0, c.key);
        putTrack(56, track);
        p->mParticleState = 0;
        gen.mCounterB = 40;
        gen.initScalarTrackA(p);
        EXPECT_EQ(gen.mCounterB, 41u) << c.key;
        EXPECT_FLOAT_EQ(p->mScalarA, c.scalar) << c.key;
        EXPECT_EQ(p->mScalarA8[0], c.fixed) << c.key;
        EXPECT_EQ(p->mScalarA8[1], c.fixed) << c.key;
        EXPECT_EQ(p->mScalarARandom, EffectRandomTable::floatAt(41)) << c.key;
        EXPECT_EQ((p->mParticleState & TracksGen::kStateScalarAAnimated) != 0, c.animated) << c.key;
    }
}

TEST_F(ParticleTracksTest, FirstScalarWithoutTrackOrWithTracksOffIsBasePlusRandomRange) {
    TrackBytes track(0);
    track.floatKey(0, 100.0f);
    gen.mFirstScalarBase = -2.0f;
    gen.mFirstScalarRange = 4.0f;
    for (const bool tracksOff : {false, true}) {
        put<u16>(56, 0);
        if (tracksOff) {
            putTrack(56, track); // present, but the Lite kinds switch tracks off
            gen.mSpawnFlags = TracksGen::kSpawnTracksOff;
        }
        p->mParticleState = 0;
        gen.mCounterB = 7;
        gen.initScalarTrackA(p);
        const f32 v = EffectRandomTable::floatAt(8) * 4.0f - 2.0f;
        EXPECT_FLOAT_EQ(p->mScalarA, v);
        EXPECT_EQ(p->mScalarA8[0], static_cast<u32>(static_cast<s32>(v * 256.0f)));
        EXPECT_EQ(p->mParticleState, 0u);
    }
}

TEST_F(ParticleTracksTest, FirstScalarUpdateFollowsAnAnimatedTrackIntoTheCurrentHalf) {
    TrackBytes track(trackFlags(0));
    track.floatKey(0, 10.0f).floatKey(10, 300.0f);
    putTrack(56, track);
    gen.initScalarTrackA(p);
    ASSERT_FLOAT_EQ(p->mScalarA, 10.0f);
    p->mAge = 1;
    p->mHalfBits ^= ParticleRecord::kHalfCurrent | ParticleRecord::kHalfPrevious;
    gen.updateScalarTrackA(p);
    EXPECT_FLOAT_EQ(p->mScalarA, 39.0f);
    EXPECT_EQ(p->mScalarA8[1], 39u * 256);
    EXPECT_EQ(p->mScalarA8[0], 10u * 256);
    p->mAge = 9; // 271 is past the clamp
    gen.updateScalarTrackA(p);
    EXPECT_FLOAT_EQ(p->mScalarA, 127.0f);
    // Without the animated bit only the fixed-point copy follows.
    p->mParticleState = 0;
    p->mScalarA = 2.5f;
    gen.updateScalarTrackA(p);
    EXPECT_EQ(p->mScalarA8[1], 640u);
}

TEST_F(ParticleTracksTest, SecondScalarStopsAtItsMinimumAndItsStepStillDecays) {
    put<f32>(28, 0.5f); // damping
    const struct {
        f32 previous;
        f32 step;
        f32 stored;
        bool above;
    } cases[] = {
        {0.6f, -0.2f, 0.5f, false},
        {1.0f, 0.25f, 1.25f, true},
        {0.7f, -0.2f, 0.5f, true}, // exactly at the minimum is not below it
    };
    for (const auto& c : cases) {
        p->mParticleState = TracksGen::kStateScalarBIntegrates;
        p->mScalarB[0] = 99.0f; // the current half
        p->mScalarB[1] = c.previous;
        p->mScalarBStep = c.step;
        EXPECT_EQ(gen.updateScalarTrackB(p, 0.5f), c.above) << c.previous;
        EXPECT_FLOAT_EQ(p->mScalarB[0], c.stored) << c.previous;
        EXPECT_FLOAT_EQ(p->mScalarB[1], c.previous) << c.previous;
        EXPECT_FLOAT_EQ(p->mScalarBStep, c.step * 0.5f) << c.previous;
    }
    // Neither bit: nothing moves.
    p->mParticleState = 0;
    p->mScalarB[0] = 3.0f;
    EXPECT_TRUE(gen.updateScalarTrackB(p, 5.0f));
    EXPECT_FLOAT_EQ(p->mScalarB[0], 3.0f);
}

TEST_F(ParticleTracksTest, SecondScalarInitDrawsValueAndStepInOrderAndFlagsOnlyAMovingStep) {
    put<f32>(40, 1.0f); // base, range
    put<f32>(44, 2.0f);
    put<f32>(48, 0.0f); // step base, range
    put<f32>(52, 0.0f);
    gen.mCounterB = 100;
    EXPECT_FLOAT_EQ(gen.initScalarTrackB(p, 0.0f), EffectRandomTable::floatAt(101) * 2.0f + 1.0f);
    EXPECT_EQ(gen.mCounterB, 102u); // the step's draw is made though its range is 0
    EXPECT_EQ(p->mParticleState, 0u);
    EXPECT_EQ(p->mScalarB[0], p->mScalarB[1]);

    put<f32>(48, 0.5f);
    gen.mCounterB = 100;
    EXPECT_FLOAT_EQ(gen.initScalarTrackB(p, 10.0f), 10.0f); // raised to the minimum
    EXPECT_FLOAT_EQ(p->mScalarBStep, 0.5f);
    EXPECT_EQ(p->mParticleState, TracksGen::kStateScalarBIntegrates);

    // An animated track keeps its random in the step slot; a static one draws a step.
    for (const u32 header : {0u, kTracksEvaluateOnce}) {
        TrackBytes track(header);
        track.floatKey(0, 4.0f);
        putTrack(58, track);
        p->mParticleState = 0;
        gen.mCounterB = 200;
        EXPECT_FLOAT_EQ(gen.initScalarTrackB(p, 0.0f), 4.0f);
        if (header == 0) {
            EXPECT_EQ(p->mParticleState, TracksGen::kStateScalarBAnimated);
            EXPECT_EQ(p->mScalarBStep, EffectRandomTable::floatAt(201));
            EXPECT_EQ(gen.mCounterB, 201u);
        } else {
            EXPECT_EQ(p->mParticleState, TracksGen::kStateScalarBIntegrates);
            EXPECT_FLOAT_EQ(p->mScalarBStep, 0.5f);
            EXPECT_EQ(gen.mCounterB, 202u);
        }
    }
    // The animated track is re-read each frame, never below the minimum.
    TrackBytes falling(0);
    falling.floatKey(0, 4.0f).floatKey(4, 0.0f);
    putTrack(58, falling);
    p->mParticleState = TracksGen::kStateScalarBAnimated;
    p->mAge = 3;
    EXPECT_TRUE(gen.updateScalarTrackB(p, 2.0f));
    EXPECT_FLOAT_EQ(p->mScalarB[p->currentHalf()], 2.0f);
}

TEST_F(ParticleTracksTest, VectorStepResetsIntegratesWithDampingOrFollowsTheMirroredTrack) {
    std::vector<u8> pool(2 * 64, 0);
    const f32 vertexDamping = 0.25f;
    std::memcpy(pool.data() + 64 + 28, &vertexDamping, 4); // record 1's vertex block
    gen.mpBuffer = pool.data();
    gen.mBufferSize = static_cast<u32>(pool.size());
    gen.mVertexOffset = 0;
    gen.mVertexBlockSize = 64;
    p->mIndex = 1;

    const Vector4 start{1.0f, 2.0f, 3.0f, 0.0f};
    Vector4 value{9.0f, 9.0f, 9.0f, 0.0f};
    Vector3 velocity{2.0f, -4.0f, 8.0f, 0.0f};
    p->mParticleState = TracksGen::kStateVectorIntegrates;
    EXPECT_EQ(gen.stepVectorTrack(p, &value, &start, &velocity, 0, 0.5f), &value);
    EXPECT_FLOAT_EQ(value.x, 3.0f);
    EXPECT_FLOAT_EQ(value.y, -2.0f);
    EXPECT_FLOAT_EQ(value.z, 11.0f);
    EXPECT_FLOAT_EQ(velocity.x, 1.0f);
    EXPECT_FLOAT_EQ(velocity.z, 4.0f);

    p->mFrameFlags = TracksGen::kFrameDampByVertexBlock;
    gen.stepVectorTrack(p, &value, &start, &velocity, 0, 0.5f);
    EXPECT_FLOAT_EQ(velocity.x, 0.125f);

    // The reset flag drops both modes and puts the start back.
    p->mFrameFlags = TracksGen::kFrameResetVector;
    p->mParticleState = TracksGen::kStateVectorIntegrates | TracksGen::kStateVectorFromTrack | 1u;
    gen.stepVectorTrack(p, &value, &start, &velocity, 0, 0.5f);
    EXPECT_EQ(p->mParticleState, 1u);
    EXPECT_FLOAT_EQ(value.x, 1.0f);
    EXPECT_FLOAT_EQ(value.y, 2.0f);

    TrackBytes track(0);
    track.vec3Key(0, {1.0f, 10.0f, 2.0f, 20.0f, 3.0f, 30.0f});
    putTrack(0, track, kTrackAt);
    p->mFrameFlags = 0;
    const f32 rx = 0.5f, ry = 0.25f, rz = 0.0f;
    for (const bool mirrored : {false, true}) {
        gen.mRecordInitFlags = mirrored ? TracksGen::kStateMirrored : 0;
        p->mParticleState = TracksGen::kStateVectorFromTrack;
        Vector3 randoms{rx, ry, rz, 0.0f};
        gen.stepVectorTrack(p, &value, &start, &randoms, kTrackAt, 0.5f);
        const f32 sign = mirrored ? -1.0f : 1.0f;
        EXPECT_FLOAT_EQ(value.x, 1.0f + 10.0f * rx);
        EXPECT_FLOAT_EQ(value.y, sign * (2.0f + 20.0f * ry));
        EXPECT_FLOAT_EQ(value.z, sign * 3.0f);
        EXPECT_FLOAT_EQ(randoms.x, rx); // the randoms are kept, not damped
    }
}

TEST_F(ParticleTracksTest, VectorUpdateWritesTheCurrentHalfFromThePrevious) {
    Vector4 pair[2] = {{0.0f, 0.0f, 0.0f, 0.0f}, {5.0f, 6.0f, 7.0f, 0.0f}};
    Vector3 velocity{1.0f, 1.0f, 1.0f, 0.0f};
    p->mParticleState = TracksGen::kStateVectorIntegrates;
    gen.updateVectorTrack(p, pair, &velocity, 0, 1.0f);
    EXPECT_FLOAT_EQ(pair[0].x, 6.0f); // current half 0 of a new record
    EXPECT_FLOAT_EQ(pair[1].x, 5.0f);
    p->mFrameFlags = TracksGen::kFrameResetVector;
    pair[0] = {};
    gen.updateVectorTrack(p, pair, &velocity, 0, 1.0f);
    EXPECT_FLOAT_EQ(pair[0].z, 7.0f);
    EXPECT_EQ(p->mParticleState, 0u);
}

TEST_F(ParticleTracksTest, RandomVectorDrawsRangesOrKeepsAnAnimatedTracksRandoms) {
    // value ranges at +100, velocity ranges at +124: (base, range) per component.
    const f32 ranges[12] = {1, 2, 3, 4, 5, 6, -1, 0.5f, -2, 0.25f, -3, 0};
    std::memcpy(mBlock.data() + 100, ranges, sizeof ranges);
    const EffectDataView valueRanges = gen.mParticleBlock.from(100);
    const EffectDataView velocityRanges = gen.mParticleBlock.from(124);
    const auto f = [](u32 i) { return EffectRandomTable::floatAt(i); };

    Vector4 value{};
    Vector3 velocity{};
    gen.mCounterB = 10;
    gen.initRandomVector(p, &value, &velocity, valueRanges, velocityRanges, 0);
    EXPECT_FLOAT_EQ(value.x, f(11) * 2 + 1);
    EXPECT_FLOAT_EQ(value.y, f(12) * 4 + 3);
    EXPECT_FLOAT_EQ(value.z, f(13) * 6 + 5);
    EXPECT_FLOAT_EQ(velocity.x, f(14) * 0.5f - 1);
    EXPECT_FLOAT_EQ(velocity.y, f(15) * 0.25f - 2);
    EXPECT_FLOAT_EQ(velocity.z, -3.0f);
    EXPECT_EQ(gen.mCounterB, 16u);

    for (const u32 header : {0u, kTracksEvaluateOnce}) {
        TrackBytes track(header);
        track.vec3Key(0, {0.0f, 1.0f, 0.0f, 10.0f, 0.0f, 100.0f});
        putTrack(0, track, kTrackAt);
        p->mParticleState = 0;
        gen.mCounterB = 10;
        gen.initRandomVector(p, &value, &velocity, valueRanges, velocityRanges, kTrackAt);
        // The first draw goes to z, the last to x.
        EXPECT_FLOAT_EQ(value.x, f(13));
        EXPECT_FLOAT_EQ(value.y, f(12) * 10);
        EXPECT_FLOAT_EQ(value.z, f(11) * 100);
        if (header == 0) {
            EXPECT_EQ(p->mParticleState, TracksGen::kStateVectorRandomKept);
            EXPECT_EQ(velocity.x, f(13));
            EXPECT_EQ(velocity.z, f(11));
        } else {
            EXPECT_EQ(p->mParticleState, 0u);
            EXPECT_FLOAT_EQ(velocity.x, f(14) * 0.5f - 1);
            EXPECT_FLOAT_EQ(velocity.y, f(15) * 0.25f - 2);
        }
        EXPECT_EQ(value.w, 0.0f);
        EXPECT_EQ(velocity.w, 0.0f);
    }
}

TEST(ParticleTracksAdvance, WrapsOnceClampsOrReportsTheEndByTheCursorsFlags) {
    using C = FrameAnimCursor;
    const struct {
        u16 flags;
        f32 frame;
        f32 position;
        bool result;
    } cases[] = {
        {C::kPlaying | C::kLoop, 9.5f, 1.5f, true},
        {C::kPlaying | C::kLoop, -0.5f, 7.5f, true},
        {C::kPlaying | C::kLoop, 3.0f, 3.0f, true},
        {C::kLoop, 20.0f, 12.0f, true}, // one wrap only; the cell lookup bounds the rest
        {C::kReportEnd, 8.0f, 7.99999f, false},
        {C::kReportEnd, -1.0f, 0.0f, false},
        {C::kReportEnd, 7.5f, 7.5f, true},
        {0, 9.0f, 7.99999f, true},
        {0, -2.0f, 0.0f, true},
        {C::kReportEnd, std::numeric_limits<f32>::quiet_NaN(), 0.0f, false},
    };
    for (const auto& c : cases) {
        C cursor;
        cursor.mFlags = c.flags;
        cursor.mFrameCount = 8;
        cursor.mLastFrame = 7;
        cursor.mStep = 1.0f;
        EXPECT_EQ(cursor.advance(c.frame), c.result) << c.flags << " " << c.frame;
        EXPECT_FLOAT_EQ(cursor.mPosition, c.position) << c.flags << " " << c.frame;
        EXPECT_EQ(cursor.mStep, 1.0f);
    }
}

TEST_F(ParticleTracksTest, PatternSetupWithoutAnimationGivesOnlyTheFlags) {
    put<u16>(80, 0x0C10 | 0x0040); // all three random requests and a plain bit
    gen.mCounterB = 0;
    TracksGen::PatternSetup out{};
    gen.initPatternAnim(p, out);
    u32 flags = 0x0C50;
    const u32 gains[] = {0x0200, 0x0004, 0x0100};
    for (u32 i = 0; i < 3; ++i)
        if (EffectRandomTable::integerAt(i + 1) & 1u)
            flags |= gains[i];
    EXPECT_EQ(out.mFlags, flags);
    EXPECT_EQ(out.mPattern, 0u);
    EXPECT_EQ(out.mStartFrame, 0.0f);
    EXPECT_EQ(out.mSpeed, 0.0f);
    EXPECT_EQ(gen.mCounterB, 3u);

    // A mirrored joint flips 0x100 after the draws.
    put<u16>(80, 0);
    gen.mRecordInitFlags = TracksGen::kStateMirrored;
    gen.initPatternAnim(p, out);
    EXPECT_EQ(out.mFlags, 0x0100u);
}

TEST_F(ParticleTracksTest, PatternSetupTakesFrameOrSpeedFromTheTrack) {
    std::vector<u8> body(64, 0);
    bindAnim(body);
    put<u8>(82, 2);  // pattern base
    put<u8>(83, 3);  // range
    put<u16>(84, 4); // start frame base
    put<u16>(86, 0);
    put<f32>(88, 0.75f); // speed
    put<f32>(92, 5.0f);  // largest frame from the track
    TrackBytes track(0);
    track.floatKey(0, 9.0f);
    putTrack(68, track);
    const auto pattern = [](u32 i) { return 2 + EffectRandomTable::integerAt(i) % 4; };

    gen.mCounterB = 20;
    TracksGen::PatternSetup out{};
    gen.initPatternAnim(p, out);
    EXPECT_EQ(out.mFlags, 0x8001u);
    EXPECT_FLOAT_EQ(out.mStartFrame, 5.0f); // 9 clamped
    EXPECT_FLOAT_EQ(out.mSpeed, 0.75f);
    EXPECT_EQ(out.mTrackRandom, EffectRandomTable::floatAt(21));
    EXPECT_EQ(out.mPattern, pattern(22));
    EXPECT_EQ(p->mParticleState, TracksGen::kStatePatternAnimated);

    put<u32>(64, 1u << 8); // the track gives the speed
    p->mParticleState = 0;
    gen.mCounterB = 20;
    gen.initPatternAnim(p, out);
    EXPECT_EQ(out.mFlags, 0x0001u);
    EXPECT_FLOAT_EQ(out.mStartFrame, 4.0f);
    EXPECT_FLOAT_EQ(out.mSpeed, 9.0f);
    EXPECT_EQ(out.mPattern, pattern(23));

    // Tracks off: start frame and speed from the block, no random kept.
    gen.mSpawnFlags = TracksGen::kSpawnTracksOff;
    p->mParticleState = 0;
    gen.mCounterB = 20;
    gen.initPatternAnim(p, out);
    EXPECT_EQ(out.mFlags, 0u);
    EXPECT_FLOAT_EQ(out.mStartFrame, 4.0f);
    EXPECT_FLOAT_EQ(out.mSpeed, 0.75f);
    EXPECT_EQ(out.mTrackRandom, 0.0f);
    EXPECT_EQ(out.mPattern, pattern(22));
    EXPECT_EQ(p->mParticleState, 0u);
}

TEST_F(ParticleTracksTest, PatternUpdateStepsAdvancesByTrackOrStops) {
    TrackBytes track(0);
    track.floatKey(0, 0.0f).floatKey(10, 10.0f);
    putTrack(68, track);
    put<f32>(92, 100.0f);
    FrameAnimCursor anim;
    anim.mFlags = FrameAnimCursor::kPlaying | FrameAnimCursor::kReportEnd;
    anim.mFrameCount = 8;
    anim.mLastFrame = 7;
    anim.mStep = 0.5f;

    // Without the track bit the cursor steps.
    EXPECT_TRUE(gen.updatePatternAnim(p, &anim, 0.0f));
    EXPECT_FLOAT_EQ(anim.mPosition, 0.5f);
    // The track gives the frame: 3 at age 3, then past the end at age 9.
    p->mParticleState = TracksGen::kStatePatternAnimated;
    p->mAge = 3;
    EXPECT_TRUE(gen.updatePatternAnim(p, &anim, 0.0f));
    EXPECT_FLOAT_EQ(anim.mPosition, 3.0f);
    p->mAge = 9;
    EXPECT_FALSE(gen.updatePatternAnim(p, &anim, 0.0f));
    EXPECT_FLOAT_EQ(anim.mPosition, 7.99999f);
    // The track gives the speed.
    put<u32>(64, 1u << 8);
    anim.mPosition = 0.0f;
    p->mAge = 2;
    EXPECT_TRUE(gen.updatePatternAnim(p, &anim, 0.0f));
    EXPECT_FLOAT_EQ(anim.mStep, 2.0f);
    EXPECT_FLOAT_EQ(anim.mPosition, 2.0f);
    // The stop flag ends both the track and the playing.
    p->mFrameFlags = TracksGen::kFrameStopPattern;
    EXPECT_TRUE(gen.updatePatternAnim(p, &anim, 0.0f));
    EXPECT_EQ(p->mParticleState & TracksGen::kStatePatternAnimated, 0u);
    EXPECT_EQ(anim.mFlags & FrameAnimCursor::kPlaying, 0u);
    EXPECT_FLOAT_EQ(anim.mPosition, 2.0f);
}

// An animation body: `counts.size()` patterns, pattern i's frames after the table, each frame record
// tagged with 100 x pattern + frame in its first u16.
std::vector<u8> tracksAnimBody(const std::vector<u16>& counts) {
    const u32 table = static_cast<u32>(counts.size()) * 32;
    u32 frames = 0;
    for (const u16 c : counts)
        frames += c;
    std::vector<u8> body(table + frames * 24, 0);
    u32 at = table;
    for (size_t i = 0; i < counts.size(); ++i) {
        std::memcpy(body.data() + i * 32, &at, 4);
        std::memcpy(body.data() + i * 32 + 4, &counts[i], 2);
        for (u16 f = 0; f < counts[i]; ++f) {
            const u16 tag = static_cast<u16>(100 * i + f);
            std::memcpy(body.data() + at + f * 24, &tag, 2);
        }
        at += counts[i] * 24;
    }
    return body;
}

TEST_F(ParticleTracksTest, PatternCellsOutsideTheAnimationDrawCellZero) {
    std::vector<u8> body = tracksAnimBody({3, 8});
    const EffectDataView v(body.data(), static_cast<u32>(body.size()));
    const f32 nan = std::numeric_limits<f32>::quiet_NaN();
    const struct {
        u32 pattern;
        f32 frame;
        s32 tag; // -1: no cell
    } cases[] = {
        {1, 2.7f, 102},     {0, 2.0f, 2},
        {1, 7.99999f, 107}, {1, 8.0f, 100}, // past the pattern's frame count
        {1, 12.0f, 100},                    // a wrapped track frame still past it
        {1, -0.5f, 100},                    // below 0
        {1, nan, 100},      {11, 1.0f, 1},  // an entry past the body: pattern 0
        {0xFFFF, 0.0f, 0},
    };
    for (const auto& c : cases) {
        const EffectDataView cell = TracksGen::patternCell(v, c.pattern, c.frame);
        ASSERT_FALSE(cell.empty()) << c.pattern << " " << c.frame;
        EXPECT_EQ(cell.size(), 24u);
        EXPECT_EQ(cell.u16At(0), c.tag) << c.pattern << " " << c.frame;
    }
    // A frame table that runs past the body: its cells past the end read as cell 0.
    std::vector<u8> cut = tracksAnimBody({3, 8});
    cut.resize(cut.size() - 24 * 4);
    const EffectDataView c(cut.data(), static_cast<u32>(cut.size()));
    EXPECT_EQ(TracksGen::patternCell(c, 1, 3.0f).u16At(0), 103);
    EXPECT_EQ(TracksGen::patternCell(c, 1, 5.0f).u16At(0), 100);
    // No table at all.
    EXPECT_TRUE(TracksGen::patternCell(EffectDataView(cut.data(), 20), 0, 0.0f).empty());
    EXPECT_TRUE(TracksGen::patternCell(EffectDataView(), 0, 0.0f).empty());

    // End to end: a wrapping cursor whose track frame is past its pattern draws cell 0.
    EXPECT_TRUE(gen.patternCell(FrameAnimCursor{}).empty()); // nothing bound
    bindAnim(body);
    const FramePatternTable table = gen.patternTable();
    EXPECT_EQ(table.bytes, body.data());
    EXPECT_EQ(table.size, body.size());
    TrackBytes track(0);
    track.floatKey(0, 30.0f);
    putTrack(68, track);
    put<f32>(92, 40.0f);
    FrameAnimCursor anim;
    anim.start(&table, 1, 0.0f, FrameAnimCursor::kPlaying | FrameAnimCursor::kLoop, 1.0f);
    ASSERT_EQ(anim.mFrameCount, 8);
    p->mParticleState = TracksGen::kStatePatternAnimated;
    EXPECT_TRUE(gen.updatePatternAnim(p, &anim, 0.0f));
    EXPECT_FLOAT_EQ(anim.mPosition, 22.0f);
    EXPECT_EQ(gen.patternCell(anim).u16At(0), 100);
    anim.mPosition = 6.5f;
    EXPECT_EQ(gen.patternCell(anim).u16At(0), 106);
}

TEST_F(ParticleTracksTest, TextureScrollWrapsOnlyWhenBothHalvesPassTwo) {
    const struct {
        f32 previous;
        f32 step;
        f32 current;
        f32 previousAfter;
    } cases[] = {
        {2.1f, 0.2f, 0.3f, 0.1f},     {1.9f, 0.4f, 2.3f, 1.9f},     {-2.1f, -0.2f, -0.3f, -0.1f},
        {-1.9f, -0.4f, -2.3f, -1.9f}, {-2.0f, -0.5f, -2.5f, -2.0f}, // exactly -2 is not past it
    };
    for (const auto& c : cases) {
        TracksGen::TexScroll& s = scroll();
        s = {};
        s.mUv[1][0] = c.previous; // a new record: previous half 1
        s.mStep[0] = c.step;
        s.mDamping = 0.5f;
        s.mUntouched = 42.0f;
        p->mParticleState = TracksGen::kStateScrollUIntegrates;
        gen.updateTexScroll(p, scrollParams(), kScrollOffset);
        EXPECT_NEAR(s.mUv[0][0], c.current, 1e-6f) << c.previous;
        EXPECT_NEAR(s.mUv[1][0], c.previousAfter, 1e-6f) << c.previous;
        EXPECT_FLOAT_EQ(s.mStep[0], c.step * 0.5f);
        EXPECT_EQ(s.mUv[0][1], 0.0f); // v has no bit
        EXPECT_EQ(s.mUntouched, 42.0f);
    }
}

TEST_F(ParticleTracksTest, TextureScrollFromTracksSetsOrAddsAndReportsAStepTrack) {
    const u32 base = 160;
    put<f32>(base + 0, 0.5f); // u start base, range
    put<f32>(base + 4, 2.0f);
    put<f32>(base + 8, 0.25f); // v start
    put<f32>(base + 16, 0.1f); // u step base
    put<f32>(base + 24, 0.0f); // v step base 0: no integration
    put<f32>(base + 32, 0.9f); // damping
    p->mParticleState = 0;
    gen.mCounterB = 20;
    EXPECT_FALSE(gen.initTexScroll(p, scrollParams(), kScrollOffset));
    TracksGen::TexScroll& s = scroll();
    const f32 u = EffectRandomTable::floatAt(21) * 2.0f + 0.5f;
    EXPECT_FLOAT_EQ(s.mUv[0][0], u);
    EXPECT_FLOAT_EQ(s.mUv[1][0], u);
    put<f32>(base + 4, 0.0f);
    EXPECT_FLOAT_EQ(s.mUv[1][1], 0.25f);
    EXPECT_FLOAT_EQ(s.mStep[0], 0.1f);
    EXPECT_FLOAT_EQ(s.mDamping, 0.9f);
    EXPECT_EQ(p->mParticleState, TracksGen::kStateScrollUIntegrates);

    // An animated stepping u track, additive; a static v track giving v itself.
    TrackBytes uTrack(trackFlags(static_cast<u32>(KeyInterpolation::Step)));
    uTrack.floatKey(0, 0.5f).floatKey(2, 1.75f);
    TrackBytes vTrack(kTracksEvaluateOnce);
    vTrack.floatKey(0, 0.75f);
    putTrack(base + 48, uTrack, 300, true);
    putTrack(base + 52, vTrack, 400, true);
    // u's flag word is its own: its high byte does not make v additive.
    put<u32>(base + 56, 0x01000000u);
    p->mParticleState = 0;
    gen.mCounterB = 50;
    EXPECT_TRUE(gen.initTexScroll(p, scrollParams(), kScrollOffset));
    EXPECT_EQ(p->mParticleState, TracksGen::kStateScrollUAnimated);
    EXPECT_EQ(s.mStep[0], EffectRandomTable::floatAt(51));
    EXPECT_FLOAT_EQ(s.mUv[0][0], 0.5f); // the start draw, the track adds
    EXPECT_FLOAT_EQ(s.mUv[0][1], 0.75f);
    EXPECT_FLOAT_EQ(s.mStep[1], 0.0f); // v's step draw over base 0, range 0

    p->mHalfBits ^= ParticleRecord::kHalfCurrent | ParticleRecord::kHalfPrevious;
    p->mAge = 2;
    gen.updateTexScroll(p, scrollParams(), kScrollOffset);
    EXPECT_FLOAT_EQ(s.mUv[1][0], 2.25f); // 0.5 + 1.75; the other half 0.5 keeps it unwrapped
    EXPECT_FLOAT_EQ(s.mUv[0][0], 0.5f);
    p->mHalfBits ^= ParticleRecord::kHalfCurrent | ParticleRecord::kHalfPrevious;
    gen.updateTexScroll(p, scrollParams(), kScrollOffset);
    EXPECT_FLOAT_EQ(s.mUv[0][0], 2.0f); // 2.25 + 1.75 and 2.25 both past 2: both less 2
    EXPECT_FLOAT_EQ(s.mUv[1][0], 0.25f);
    // Not additive: the track value stands as it is, unwrapped.
    put<u32>(base + 56, 0);
    p->mAge = 9;
    s.mUv[1][0] = 5.0f;
    gen.updateTexScroll(p, scrollParams(), kScrollOffset);
    EXPECT_FLOAT_EQ(s.mUv[0][0], 1.75f);
    EXPECT_FLOAT_EQ(s.mUv[1][0], 5.0f);
}

TEST_F(ParticleTracksTest, ColourPicksChooseOrBlendThePairByMode) {
    const u32 half = tracksFloatIndex(0.5f, 0.50390625f);
    gen.mColorA0 = 0x10203010;
    gen.mColorA1 = 0x00402000;
    gen.mColorMode = 1;
    gen.mCounterB = half - 1;
    u32 out = 0;
    gen.pickColorA(out);
    // a + ((b - a) x 128 >> 8) per byte: 0x10 to 0x00 gives 0x08, 0x30 to 0x20 0x28.
    EXPECT_EQ(out, 0x08302808u);
    EXPECT_EQ(gen.mCounterB, half);

    // Bit 4: one draw per byte, the first for the top byte.
    gen.mColorA0 = 0x00000000;
    gen.mColorA1 = 0xFFFFFFFF;
    gen.mColorMode = 0x11;
    gen.mCounterB = 0;
    gen.pickColorA(out);
    const auto w = [](u32 i) { return static_cast<u32>(EffectRandomTable::floatAt(i) * 256.0f); };
    EXPECT_EQ(out,
              (w(1) * 255 >> 8) << 24 | (w(2) * 255 >> 8) << 16 | (w(3) * 255 >> 8) << 8 | (w(4) * 255 >> 8));
    EXPECT_EQ(gen.mCounterB, 4u);

    // Mode 0 picks the first colour without a draw; bit 5 picks the second on an even draw.
    gen.mColorB0 = 0xAAAAAAAA;
    gen.mColorB1 = 0x55555555;
    gen.mColorMode = 0;
    gen.mCounterB = 0;
    gen.pickColorB(out);
    EXPECT_EQ(out, 0xAAAAAAAAu);
    EXPECT_EQ(gen.mCounterB, 0u);
    gen.mColorMode = 0x20;
    for (u32 i = 0; i < 16; ++i) {
        gen.mCounterB = i;
        gen.pickColorB(out);
        EXPECT_EQ(out, (EffectRandomTable::integerAt(i + 1) & 1u) ? 0xAAAAAAAAu : 0x55555555u) << i;
    }
}

TEST_F(ParticleTracksTest, TextureIndexStaysWithinBasePlusCount) {
    gen.mTexIndexBase = 3;
    gen.mTexIndexCount = 4;
    bool seen[4] = {};
    for (u32 i = 0; i < 64; ++i) {
        gen.mCounterB = i;
        gen.randomizeTextureIndex(p);
        EXPECT_EQ(p->mTexIndex, 3 + EffectRandomTable::integerAt(i + 1) % 4);
        ASSERT_GE(p->mTexIndex, 3);
        ASSERT_LE(p->mTexIndex, 6);
        seen[p->mTexIndex - 3] = true;
    }
    EXPECT_TRUE(seen[0] && seen[1] && seen[2] && seen[3]);
    gen.mTexIndexCount = 0;
    gen.mCounterB = 5;
    gen.randomizeTextureIndex(p);
    EXPECT_EQ(p->mTexIndex, 3);
    EXPECT_EQ(gen.mCounterB, 5u);
}

} // namespace
