#include "engine/core/math/random.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(XorShiftRandom, SeedsAndSteps) {
    XorShiftRandom seeded(4357);
    // The steps worked by hand from the seed's 100 rounds.
    EXPECT_EQ(seeded.next(), 0xBC0F4C1Cu);
    EXPECT_EQ(seeded.next(), 0xB8B3E92Fu);
    EXPECT_EQ(seeded.next(), 0xE676C24Au);

    XorShiftRandom byDefault;
    XorShiftRandom again(1);
    again.seed(4357);
    for (int i = 0; i < 16; ++i) {
        const u32 a = byDefault.next();
        EXPECT_EQ(again.next(), a) << i;
    }

    const XorShiftRandom zero(0);
    const XorShiftRandom one(1);
    EXPECT_FALSE(zero.x == one.x && zero.y == one.y && zero.z == one.z && zero.w == one.w);
}

TEST(XorShiftRandom, TheGlobalGeneratorStartsSeededWith4357) {
    // Read from a copy, so the shared generator is left as it was.
    XorShiftRandom copy = gRandom;
    const XorShiftRandom fresh;
    EXPECT_TRUE(copy.x == fresh.x && copy.y == fresh.y && copy.z == fresh.z && copy.w == fresh.w);
    EXPECT_EQ(copy.next(), 0xBC0F4C1Cu);
}

TEST(XorShiftRandom, UnitVectorsLieOnTheSphereAndCoverIt) {
    XorShiftRandom random(77);
    f64 sum[3] = {};
    const int draws = 20000;
    for (int i = 0; i < draws; ++i) {
        const Vector3 v = random.randomUnitVector();
        ASSERT_NEAR(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z), 1.0f, 1e-5f) << i;
        ASSERT_EQ(v.w, 0.0f);
        sum[0] += v.x;
        sum[1] += v.y;
        sum[2] += v.z;
    }
    // Uniform on the sphere: each component averages 0 (standard error about 0.004 here).
    for (f64 s : sum)
        EXPECT_NEAR(s / draws, 0.0, 0.03);
}

} // namespace
