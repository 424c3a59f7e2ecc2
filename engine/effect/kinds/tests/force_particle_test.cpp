// The force particle's areas: the bytes each wind type keeps, the point wind's place by weight, and
// the line wind's history: head and tail with one point, the tail trailing n - 1 steps behind its
// particle, and an origin shift carried by the history.
#include "engine/effect/kinds/force_particle.h"

#include <gtest/gtest.h>

#include <vector>

namespace force_particle_test {

// Whatever a freed particle left in the pool.
constexpr Vector4 kStaleEntry{1234.5f, -987.25f, 55.0f, 3.0f};

// A particle walking a path with its line history, stepped as the generator steps it: the buffers
// flipped, the new position set, then the history. The area starts stale, as a reused record's does.
struct WalkingLine {
    explicit WalkingLine(u32 n, const Vector4& spawn) : area(3u * n, kStaleEntry), history(area.data(), n) {
        particle = {};
        particle.mHalfBits = ParticleRecord::kHalfBitsAllocated;
        particle.mPos[0] = particle.mPos[1] = spawn;
        history.init(spawn);
    }
    void stepTo(const Vector4& position) {
        particle.flipBuffers(0);
        particle.mPos[particle.currentHalf()] = position;
        history.step(particle.currentHalf(), position);
    }
    void shift(const Vector3& d) {
        for (Vector4& p : particle.mPos) {
            p.x += d.x;
            p.y += d.y;
            p.z += d.z;
        }
        history.shift(d);
    }
    Vector4 head(f32 t) const {
        return history.head(particle.previousHalf(), particle.currentHalf(),
                            particle.mPos[particle.previousHalf()], particle.mPos[particle.currentHalf()], t);
    }
    Vector4 tail(f32 t) const {
        return history.tail(particle.previousHalf(), particle.currentHalf(),
                            particle.mPos[particle.previousHalf()], particle.mPos[particle.currentHalf()], t);
    }

    std::vector<Vector4> area;
    ParticleRecord particle;
    ForceLineHistory history;
};

Vector4 pathPoint(u32 step) {
    return {static_cast<f32>(step), 0.5f * static_cast<f32>(step * step), -2.0f, 0.0f};
}

void expectPoint(const Vector4& got, const Vector4& want, const char* what, u32 step) {
    EXPECT_FLOAT_EQ(got.x, want.x) << what << " at step " << step;
    EXPECT_FLOAT_EQ(got.y, want.y) << what << " at step " << step;
    EXPECT_FLOAT_EQ(got.z, want.z) << what << " at step " << step;
    EXPECT_EQ(got.w, 0.0f) << what << " at step " << step;
}

TEST(ForceParticle, ExtraBytesByWindTypeWithACountOfZeroTakenAsOne) {
    struct Case {
        u8 type;
        u8 count;
        u32 bytes;
    };
    const Case cases[] = {
        {0, 9, 0}, {1, 9, 80}, {2, 1, 48}, {2, 0, 48}, {2, 7, 336}, {2, 255, 12240}, {3, 4, 0}, {255, 4, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(forceExtraBytes(c.type, c.count), c.bytes) << int(c.type) << " " << int(c.count);
    EXPECT_EQ(forceLinePointCount(0), 1u);
    EXPECT_EQ(forceLinePointCount(1), 1u);
    EXPECT_EQ(forceLinePointCount(200), 200u);
}

TEST(ForceParticle, PointWindAtWeightZeroIsThePreviousPositionAtOneTheCurrent) {
    ParticleRecord p{};
    p.mHalfBits = ParticleRecord::kHalfBitsAllocated;
    p.mPos[0] = {1.0f, 2.0f, 3.0f, 7.0f};
    p.flipBuffers(0); // previous (1, 2, 3), current starts there
    p.mPos[p.currentHalf()] = {5.0f, -2.0f, 9.0f, 7.0f};
    expectPoint(forcePointAt(p, 0.0f), {1.0f, 2.0f, 3.0f, 0.0f}, "weight 0", 0);
    expectPoint(forcePointAt(p, 1.0f), {5.0f, -2.0f, 9.0f, 0.0f}, "weight 1", 0);
    expectPoint(forcePointAt(p, 0.25f), {2.0f, 1.0f, 4.5f, 0.0f}, "weight 1/4", 0);
}

TEST(ForceParticle, LineOfOnePointHasHeadOnTailEveryFrame) {
    WalkingLine line(1, pathPoint(0));
    for (u32 step = 1; step <= 6; ++step) {
        line.stepTo(pathPoint(step));
        for (f32 t : {0.0f, 0.5f, 1.0f}) {
            expectPoint(line.head(t), line.tail(t), "tail", step);
        }
        expectPoint(line.head(1.0f), pathPoint(step), "head", step);
    }
}

TEST(ForceParticle, LineTailStaysAtTheSpawnThenTrailsNMinusOneSteps) {
    for (u32 n : {2u, 4u, 7u}) {
        const Vector4 spawn = pathPoint(0);
        WalkingLine line(n, spawn);
        for (f32 t : {0.0f, 0.5f, 1.0f}) {
            expectPoint(line.head(t), spawn, "head at birth", 0);
            expectPoint(line.tail(t), spawn, "tail at birth", 0);
        }
        for (u32 step = 1; step <= 3 * n; ++step) {
            line.stepTo(pathPoint(step));
            const Vector4 wantTail = step < n ? spawn : pathPoint(step - (n - 1));
            expectPoint(line.tail(1.0f), wantTail, "tail", step);
            expectPoint(line.head(1.0f), pathPoint(step), "head", step);
            // Halfway between the frames the tail is halfway between its two places.
            const Vector4 before = step <= n - 1 ? spawn : pathPoint(step - n);
            const Vector4 mid{(before.x + wantTail.x) * 0.5f, (before.y + wantTail.y) * 0.5f,
                              (before.z + wantTail.z) * 0.5f, 0.0f};
            expectPoint(line.tail(0.5f), mid, "tail at 1/2", step);
        }
    }
}

TEST(ForceParticle, OriginShiftMovesTheHistoryWithTheParticle) {
    constexpr u32 kN = 5;
    constexpr u32 kShiftAfter = 3; // inside the first n - 1 steps, while the tail is at the spawn
    const Vector3 d{100.0f, -40.0f, 8.0f, 0.0f};
    WalkingLine plain(kN, pathPoint(0));
    WalkingLine shifted(kN, pathPoint(0));
    auto moved = [&](const Vector4& v) { return Vector4{v.x + d.x, v.y + d.y, v.z + d.z, 0.0f}; };
    for (u32 step = 1; step <= 3 * kN; ++step) {
        plain.stepTo(pathPoint(step));
        shifted.stepTo(step > kShiftAfter ? moved(pathPoint(step)) : pathPoint(step));
        if (step == kShiftAfter)
            shifted.shift(d);
        if (step < kShiftAfter)
            continue;
        for (f32 t : {0.0f, 0.5f, 1.0f}) {
            expectPoint(shifted.head(t), moved(plain.head(t)), "head", step);
            expectPoint(shifted.tail(t), moved(plain.tail(t)), "tail", step);
        }
    }
}

} // namespace force_particle_test
