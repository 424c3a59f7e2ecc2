// The receivers' shadow terms where no draw is needed: the point atlas's face and place, the
// cascade a depth falls in, Chebyshev's bound and the form the option words make.

#include "port/gpu/gpu_shadow_sampling.h"

#include <gtest/gtest.h>

#include <cmath>

namespace port::gpu::shadow {
namespace {

struct D3 {
    double x, y, z;
};
D3 cross(D3 a, D3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double dot(D3 a, D3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Each face's camera as the point shadow renders it (left-handed look-at along the face's axis with
// its up, a 90-degree field): a direction must land on the face whose camera sees it, where it sees
// it.
TEST(ShadowSampling, ADirectionFallsOnTheFaceWhoseCameraSeesIt) {
    struct Case {
        D3 forward, up;
    };
    const Case faces[6] = {{{1, 0, 0}, {0, 1, 0}},  {{-1, 0, 0}, {0, 1, 0}}, {{0, 1, 0}, {0, 0, -1}},
                           {{0, -1, 0}, {0, 0, 1}}, {{0, 0, 1}, {0, 1, 0}},  {{0, 0, -1}, {0, 1, 0}}};
    const double offsets[][2] = {{0.0, 0.0}, {0.3, -0.6}, {-0.9, 0.2}, {0.5, 0.95}};
    for (u32 i = 0; i < 6; ++i) {
        const D3 f = faces[i].forward;
        const D3 right = cross(faces[i].up, f);
        const D3 up = cross(f, right);
        for (const auto& o : offsets) {
            // A direction the face's camera sees at (o[0], o[1]), twice as far as the face.
            const D3 v = {2 * (f.x + o[0] * right.x + o[1] * up.x), 2 * (f.y + o[0] * right.y + o[1] * up.y),
                          2 * (f.z + o[0] * right.z + o[1] * up.z)};
            const f32 dir[3] = {static_cast<f32>(v.x), static_cast<f32>(v.y), static_cast<f32>(v.z)};
            Face face;
            ASSERT_TRUE(pointFace(dir, face));
            EXPECT_EQ(face.index, i) << "offset " << o[0] << ", " << o[1];
            EXPECT_NEAR(face.x, dot(v, right) / dot(v, f), 1e-6) << "face " << i;
            EXPECT_NEAR(face.y, dot(v, up) / dot(v, f), 1e-6) << "face " << i;
        }
    }
    Face none;
    const f32 zero[3] = {0, 0, 0};
    EXPECT_FALSE(pointFace(zero, none));
}

// A 512-texel atlas: the image of face 4 (column 1, row 1) starts 8 texels into its tile.
TEST(ShadowSampling, AFaceIsReadInsideItsTilesMargin) {
    f32 block[92] = {};
    const f32 s = 512.0f;
    block[kWordAtlas] = 8.0f / (3 * s);
    block[kWordAtlas + 1] = 8.0f / (2 * s);
    block[kWordAtlas + 2] = (s - 16) / (3 * s);
    block[kWordAtlas + 3] = (s - 16) / (2 * s);
    f32 at[2];
    Area area;
    atlasCoordinate(block, {4, -1.0f, 1.0f}, at, area);
    EXPECT_NEAR(at[0] * 3 * s, s + 8, 1e-3);
    EXPECT_NEAR(at[1] * 2 * s, s + 8, 1e-3);
    atlasCoordinate(block, {2, 1.0f, -1.0f}, at, area);
    EXPECT_NEAR(at[0] * 3 * s, 3 * s - 8, 1e-3);
    EXPECT_NEAR(at[1] * 2 * s, s - 8, 1e-3);
    EXPECT_NEAR(area.u0 * 3 * s, 2 * s, 1e-3);
    EXPECT_NEAR(area.v1 * 2 * s, s, 1e-3);
}

TEST(ShadowSampling, ADepthFallsInTheFirstCascadeReachingItAndBlendsNearItsEnd) {
    const f32 splits[3] = {100.0f, 300.0f, 1000.0f};
    struct Case {
        f32 depth;
        u32 cascade;
        f32 blend;
    };
    const Case cases[] = {
        {5.0f, 0, 0.0f},    {89.0f, 0, 0.0f},  {95.0f, 0, 0.5f},  {100.0f, 0, 1.0f},
        {101.0f, 1, 0.0f},  {290.0f, 1, 0.5f}, {930.0f, 2, 0.0f}, // the last blends into nothing
        {1000.5f, 3, 0.0f},
    };
    for (const Case& c : cases) {
        f32 blend = -1.0f;
        EXPECT_EQ(cascadeAt(splits, c.depth, blend), c.cascade) << c.depth;
        EXPECT_NEAR(blend, c.blend, 1e-5) << c.depth;
    }
    // A map without cascades repeats its far end: nothing to blend into.
    const f32 single[3] = {500.0f, 500.0f, 500.0f};
    f32 blend = -1.0f;
    EXPECT_EQ(cascadeAt(single, 499.0f, blend), 0u);
    EXPECT_EQ(blend, 0.0f);
}

TEST(ShadowSampling, ChebyshevBoundsTheLitShareBeyondTheMean) {
    struct Case {
        f32 mean, meanSquare, d, epsilon, power;
        double lit;
    };
    const Case cases[] = {
        {0.5f, 0.25f, 0.4f, 1e-4f, 1.0f, 1.0},                  // nearer than the casters: lit
        {0.5f, 0.26f, 0.6f, 1e-4f, 1.0f, 0.01 / (0.01 + 0.01)}, // var 0.01, gap 0.1
        {0.5f, 0.26f, 0.6f, 1e-4f, 4.0f, std::pow(0.5, 4.0)},   // the p-max power narrows it
        {0.5f, 0.25f, 0.6f, 1e-3f, 1.0f, 1e-3 / (1e-3 + 0.01)}, // no spread: the epsilon holds it
        {0.5f, 0.2f, 0.6f, 1e-4f, 1.0f, 1e-4 / (1e-4 + 0.01)},  // a negative spread as well
    };
    for (const Case& c : cases)
        EXPECT_NEAR(chebyshevLit(c.mean, c.meanSquare, c.d, c.epsilon, c.power), c.lit, 1e-5)
            << c.mean << " " << c.meanSquare << " " << c.d;
}

TEST(ShadowSampling, TheOptionWordsMakeOneForm) {
    Form form;
    addFormWord(form, 0x12345678u); // not a receive word
    addFormWord(form, kShadowFilterWordMark | 3);
    EXPECT_EQ(form.edge, 3u);
    EXPECT_FALSE(form.variance || form.distance || form.point || form.cascades || form.blend);
    addFormWord(form, kShadowFilterWordMark | kFormPoint);
    addFormWord(form, kShadowFilterWordMark | kFormBlend | 9);
    EXPECT_EQ(form.edge, kShadowFilterMaxEdge);
    EXPECT_TRUE(form.point && form.distance && form.cascades && form.blend);
    EXPECT_FALSE(form.variance);
}

} // namespace
} // namespace port::gpu::shadow
