#include "engine/core/math/spherical_harmonics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

void expectShCoefficients(const f32* actual, const std::vector<f32>& expected, const char* what) {
    for (u32 k = 0; k < kShCoefficients; ++k)
        EXPECT_NEAR(actual[k], expected[k], 1e-5f) << what << " " << k;
}

TEST(SphericalHarmonics, DirectionalLightScalesTheBasisByEachChannel) {
    f32 r[9], g[9], b[9];
    // Straight up z, colour (1, 0.5, 0): Y0 0.282095, Y2 0.488603, Y6 0.315392 x 2; x 2.956793.
    shProjectDirectional({0.0f, 0.0f, 1.0f, 0.0f}, {1.0f, 0.5f, 0.0f, 0.0f}, r, g, b);
    expectShCoefficients(r, {0.8340965, 0, 1.4446979, 0, 0, 0, 1.8650977, 0, 0}, "red");
    expectShCoefficients(g, {0.4170483, 0, 0.7223490, 0, 0, 0, 0.9325489, 0, 0}, "green");
    expectShCoefficients(b, {0, 0, 0, 0, 0, 0, 0, 0, 0}, "blue");

    // (0.6, 0.8, 0): Y1 -0.3908824, Y3 -0.2931618, Y4 0.5257223, Y6 -0.315392, Y8 -0.1529567.
    shProjectDirectional({0.6f, 0.8f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f, 0.0f}, r, g, b);
    expectShCoefficients(r, {0.8340965, -1.1557583, 0, -0.8668188, 1.5544520, 0, -0.9325489, 0, -0.4522614},
                         "white");
    expectShCoefficients(b, {0.8340965, -1.1557583, 0, -0.8668188, 1.5544520, 0, -0.9325489, 0, -0.4522614},
                         "white b");
}

TEST(SphericalHarmonics, GradientHasOnlyTheConstantAndLinearTerms) {
    f32 r[9], g[9], b[9];
    for (f32* c : {r, g, b})
        std::fill(c, c + 9, 99.0f);
    // Along y from A = (1, 0, 0.5) to B = (0, 1, 0.5): constant (A + B) / 2 x 5.317363, linear
    // (A - B) / 2 x -y x 3.0699798.
    shProjectGradient({0.0f, 1.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.5f, 0.0f}, {0.0f, 1.0f, 0.5f, 0.0f}, r, g, b);
    expectShCoefficients(r, {2.6586815, -1.5349899, 0, 0, 0, 0, 0, 0, 0}, "red");
    expectShCoefficients(g, {2.6586815, 1.5349899, 0, 0, 0, 0, 0, 0, 0}, "green");
    expectShCoefficients(b, {2.6586815, 0, 0, 0, 0, 0, 0, 0, 0}, "blue");

    // Along x and z the signs follow -x and +z.
    shProjectGradient({0.6f, 0.0f, 0.8f, 0.0f}, {1.0f, 1.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, r, g, b);
    expectShCoefficients(r, {2.6586815, 0, 1.2279919, -0.9209939, 0, 0, 0, 0, 0}, "x and z");
}

} // namespace
