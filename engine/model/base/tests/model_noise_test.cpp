#include "engine/model/base/base_model.h"

#include <gtest/gtest.h>

#include <random>

namespace {

Vector3 noisePoint(f32 x, f32 y, f32 z) {
    return {x, y, z, 0.0f};
}

// Values worked step by step in f32 outside the engine.
TEST(ModelNoiseTest, HashAndFractalNoiseGiveTheirWorkedValues) {
    const struct {
        Vector3 p;
        f32 hash;
    } hashes[] = {
        {noisePoint(0, 0, 0), 0.17181462f},
        {noisePoint(1.5f, 2.25f, -3.75f), 0.39759946f},
        {noisePoint(-7.125f, 0.5f, 12.0f), 0.90579849f},
    };
    for (const auto& c : hashes)
        EXPECT_FLOAT_EQ(uBaseModel::hashNoise(&c.p), c.hash) << c.p.x << ", " << c.p.y << ", " << c.p.z;
    // Four octaves as the wave values take them: the first period's first pair, and a point of
    // its own.
    const Vector3 wave = noisePoint(1, 7, 1), other = noisePoint(150, 225, -375);
    EXPECT_FLOAT_EQ(uBaseModel::fractalNoise(&wave, 4, 2.0f, 0.5f), 0.76301360f);
    EXPECT_FLOAT_EQ(uBaseModel::fractalNoise(&other, 4, 2.0f, 0.5f), 0.67180467f);
    EXPECT_EQ(uBaseModel::fractalNoise(&other, 0, 2.0f, 0.5f), 0.0f);
    // One octave is the hash of the point a hundred times nearer the origin.
    const Vector3 scaled = noisePoint(1.5f, 2.25f, -3.75f);
    EXPECT_FLOAT_EQ(uBaseModel::fractalNoise(&other, 1, 2.0f, 0.5f), uBaseModel::hashNoise(&scaled));
}

TEST(ModelNoiseTest, TheHashLiesInTheUnitInterval) {
    std::mt19937 rng(19);
    std::uniform_real_distribution<f32> u(-1000.0f, 1000.0f);
    for (int i = 0; i < 10000; ++i) {
        const Vector3 p = noisePoint(u(rng), u(rng), u(rng));
        const f32 h = uBaseModel::hashNoise(&p);
        ASSERT_GE(h, 0.0f) << p.x << ", " << p.y << ", " << p.z;
        ASSERT_LT(h, 1.0f) << p.x << ", " << p.y << ", " << p.z;
    }
}

} // namespace
