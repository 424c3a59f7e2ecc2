#include "engine/core/math/curve_types.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

TEST(EaseCurve, RunsFromZeroToOneThroughItsControlValues) {
    const EaseCurve curves[] = {{0.0f, 0.0f}, {1.0f, 1.0f}, {0.2f, 0.4f}, {-2.0f, 3.5f}};
    for (const EaseCurve& c : curves) {
        EXPECT_NEAR(c.evaluate(0.0f), 0.0f, 1e-6f) << c.p1 << " " << c.p2;
        EXPECT_NEAR(c.evaluate(1.0f), 1.0f, 1e-5f) << c.p1 << " " << c.p2;
    }
    const EaseCurve even{1.0f / 3.0f, 2.0f / 3.0f};
    for (f32 t : {0.1f, 0.25f, 0.5f, 0.9f})
        EXPECT_NEAR(even.evaluate(t), t, 1e-6f) << t;
    // Bernstein form at 1/2: 3/8 p1 + 3/8 p2 + 1/8.
    EXPECT_NEAR((EaseCurve{0.2f, 0.4f}.evaluate(0.5f)), 0.35f, 1e-6f);
}

// Keys (0, 0.5, 1) with values (0, 1, 0); the unused keys are zero.
HermiteCurve peak() {
    HermiteCurve c;
    c.pos[1] = 0.5f;
    c.pos[2] = 1.0f;
    c.val[1] = 1.0f;
    return c;
}

TEST(HermiteCurveEvaluate, PassesThroughItsKeysAndStaysInZeroToOne) {
    const HermiteCurve c = peak();
    EXPECT_EQ(c.evaluate(-0.5f), 0.0f);
    EXPECT_EQ(c.evaluate(0.0f), 0.0f);
    EXPECT_NEAR(c.evaluate(0.5f), 1.0f, 1e-6f);
    EXPECT_EQ(c.evaluate(1.0f), 0.0f);
    EXPECT_EQ(c.evaluate(1.5f), 0.0f);
    for (int i = -10; i <= 110; ++i) {
        const f32 t = static_cast<f32>(i) / 100.0f;
        const f32 v = c.evaluate(t);
        EXPECT_GE(v, 0.0f) << t;
        EXPECT_LE(v, 1.0f) << t;
    }
}

TEST(HermiteCurveEvaluate, TheLastSegmentReadsNoKeyPastTheEighth) {
    // Exactly the record on the heap, so a read past it is caught.
    auto c = std::make_unique<HermiteCurve>();
    const f32 values[8] = {0.0f, 0.1f, 0.1f, 0.1f, 0.1f, 0.2f, 0.4f, 0.8f};
    for (u32 i = 0; i < 8; ++i) {
        c->pos[i] = 0.1f * static_cast<f32>(i);
        c->val[i] = values[i];
    }
    // Segment (6, 7) at its middle: no next key, so the end tangent is c - a = 0.4; the start tangent
    // leans on key 5 (equal spans): (0.8 - 0.2) / 2 = 0.3. 0.4 + 0.15 + 0.2/4 - 0.1/8 = 0.5875.
    EXPECT_NEAR(c->evaluate(0.65f), 0.5875f, 1e-5f);
}

TEST(HermiteCurveEvaluate, SegmentsOfNoLengthGiveNoNaN) {
    // A zero record (the default value) and keys all at 0: the fallback segment (0, 1) has no length.
    EXPECT_EQ(HermiteCurve{}.evaluate(0.5f), 0.0f);
    HermiteCurve flat;
    flat.val[0] = 0.3f;
    flat.val[1] = 0.9f;
    EXPECT_EQ(flat.evaluate(0.5f), 0.3f);
    EXPECT_EQ(flat.evaluate(1.5f), 0.3f);

    // Keys (0, 0.5, 0.5, 1), values (0, 0.5, 0.7, 1): the neighbour of each outer segment has no
    // length, so both tangents are the segment's own rise and the segments are straight.
    HermiteCurve step;
    const f32 pos[4] = {0.0f, 0.5f, 0.5f, 1.0f};
    const f32 val[4] = {0.0f, 0.5f, 0.7f, 1.0f};
    for (u32 i = 0; i < 4; ++i) {
        step.pos[i] = pos[i];
        step.val[i] = val[i];
    }
    EXPECT_NEAR(step.evaluate(0.25f), 0.25f, 1e-6f);
    EXPECT_NEAR(step.evaluate(0.75f), 0.85f, 1e-6f);
}

} // namespace
