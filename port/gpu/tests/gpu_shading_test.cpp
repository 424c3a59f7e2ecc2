// The shared shading terms where a draw does not reach them: the light kind told from a block as
// each kind fills it, the hemisphere blend and the tangent frame's edge cases.

#include "port/gpu/gpu_shading.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <random>
#include <vector>

namespace port::gpu::shading {
namespace {

using Block = std::array<f32, 48>;

void identity(Block& b) {
    for (u32 k = 0; k < 4; ++k)
        b[32 + 5 * k] = 1.0f;
}

TEST(ShadingTerms, ALightsKindIsReadFromTheTermsItsKindWrites) {
    Block infinite{}; // direction and colour only
    infinite[6] = 1.0f;
    infinite[8] = 1.0f;
    Block approximate = infinite; // the infinite light's approximate block: a far point
    approximate[2] = 1e9f;
    approximate[6] = 0.0f;
    approximate[14] = -8.0f;
    approximate[15] = 1.0f;
    approximate[16] = 1.0f;
    Block pointTurned{}; // start, 1 / range, (-8, 1) and its projection's rotation
    pointTurned[12] = 100.0f;
    pointTurned[13] = 1.0f / 2900.0f;
    pointTurned[14] = -8.0f;
    pointTurned[15] = 1.0f;
    pointTurned[32] = pointTurned[37] = 0.0f;
    pointTurned[33] = 1.0f;
    pointTurned[36] = -1.0f;
    pointTurned[42] = pointTurned[47] = 1.0f;
    Block spotPlain{}; // cone terms, identity matrix
    spotPlain[12] = 100.0f;
    spotPlain[13] = 1.0f / 2900.0f;
    spotPlain[14] = 0.966f;
    spotPlain[15] = 30.0f;
    spotPlain[16] = 1.0f;
    identity(spotPlain);
    Block spotProjected = spotPlain; // a perspective projection: its last column is not (0, 0, 0, 1)
    spotProjected[35] = spotProjected[39] = 0.3f;
    spotProjected[43] = -0.9f;
    spotProjected[47] = 5.0f;
    Block spotProjectedAtOne = spotProjected; // the projection's last entry alone is not the tell
    spotProjectedAtOne[47] = 1.0f;
    Block spotStraightDown = spotPlain; // pointing down: the column reads (0, 0, -1, z)
    spotStraightDown[43] = -1.0f;
    spotStraightDown[47] = 6.0f;
    Block capsule{}; // two ends, range terms, no cone, no matrix
    capsule[4] = 10.0f;
    capsule[12] = 100.0f;
    capsule[13] = 1.0f / 2900.0f;
    Block capsuleFromItsEnds = capsule; // fading from the segment itself
    capsuleFromItsEnds[12] = 0.0f;
    Block cuboid{}; // wrap, border, ramps and an orthographic matrix
    cuboid[12] = 1.0f;
    cuboid[13] = 0.8f;
    cuboid[14] = 0.02f;
    cuboid[15] = 0.66f;
    Block cuboidTurned{}; // the same turned about two axes: its rows mix the axes
    cuboid[32] = 0.001f;
    cuboid[37] = -0.001f;
    cuboid[42] = -0.0003f;
    cuboid[44] = cuboid[45] = 0.5f;
    cuboid[47] = 1.0f;
    cuboidTurned = cuboid;
    cuboidTurned[36] = 0.0005f;
    cuboidTurned[40] = 0.0002f;
    cuboidTurned[41] = -0.0004f;
    Block cuboidTilted = cuboid; // its depth axis takes some of y
    cuboidTilted[34] = 0.0002f;
    cuboidTilted[38] = 0.0003f;
    const struct {
        const char* name;
        const Block& block;
        LightKind kind;
    } cases[] = {
        {"infinite", infinite, LightKind::Infinite},
        {"an unused slot", Block{}, LightKind::Infinite},
        {"the approximate block", approximate, LightKind::Positional},
        {"point with a turned projection", pointTurned, LightKind::Positional},
        {"spot", spotPlain, LightKind::Positional},
        {"spot with a projection", spotProjected, LightKind::Positional},
        {"spot with a projection ending in 1", spotProjectedAtOne, LightKind::Positional},
        {"spot with a projection straight down", spotStraightDown, LightKind::Positional},
        {"capsule", capsule, LightKind::Capsule},
        {"capsule fading from its ends", capsuleFromItsEnds, LightKind::Capsule},
        {"cuboid", cuboid, LightKind::Cuboid},
        {"cuboid, turned", cuboidTurned, LightKind::Cuboid},
        {"cuboid, tilted", cuboidTilted, LightKind::Cuboid},
    };
    for (const auto& c : cases)
        EXPECT_EQ(static_cast<int>(lightKindOf(c.block.data())), static_cast<int>(c.kind)) << c.name;
}

// The far point of the approximate block lights along its direction at full strength.
TEST(ShadingTerms, TheApproximateBlockOfAnInfiniteLightLightsAsTheLight) {
    Block b{};
    const f32 dir[3] = {0.6f, 0.0f, 0.8f};
    for (u32 k = 0; k < 3; ++k)
        b[k] = dir[k] * 1e9f;
    b[14] = -8.0f;
    b[15] = 1.0f;
    b[16] = 1.0f;
    const f32 p[3] = {10, 20, 0};
    const LightTerm t = lightTerm(b.data(), lightKindOf(b.data()), p);
    EXPECT_FLOAT_EQ(t.attenuation, 1.0f);
    for (u32 k = 0; k < 3; ++k)
        EXPECT_NEAR(t.toLight[k], dir[k], 1e-6f) << k;
}

// The terms worked out once a light (its unit direction, whether its cone matters, the reach past
// which it gives nothing) leave every point's term as the block's formulas give it: at the range's
// end and a hair either side, for lights whose fall-off starts behind them, whose edge is hard, of
// no end, or with a cone.
TEST(ShadingTerms, ALightsSteadyTermsLeaveEveryPointsTermAsItsBlockGivesIt) {
    const auto positional = [](f32 start, f32 inverseRange, f32 falloff, f32 cosOuter = -8.0f,
                               f32 inverseSpan = 1.0f) {
        Block b{};
        b[0] = 1.0f;
        b[1] = 2.0f;
        b[2] = 3.0f;
        b[4] = 0.0f; // the axis: straight down, the way the points lie
        b[5] = -2.0f;
        b[6] = 0.0f;
        b[8] = 1.0f;
        b[12] = start;
        b[13] = inverseRange;
        b[14] = cosOuter;
        b[15] = inverseSpan;
        b[16] = falloff;
        identity(b);
        return b;
    };
    const struct {
        const char* name;
        Block block;
        f32 end;    // where the range term reaches 0 (for a light that lights nothing, a scale)
        bool reach; // whether a reach is worked out
        bool lit;   // whether points near the end are lit
    } cases[] = {
        {"point", positional(2.0f, 1.0f / 8.0f, 1.0f), 10.0f, true, true},
        {"point with an axis and an exponent", positional(2.0f, 1.0f / 8.0f, 3.0f), 10.0f, true, true},
        {"spot", positional(1.0f, 1.0f / 4.0f, 2.0f, 0.5f, 4.0f), 5.0f, true, true},
        {"fading from behind the light", positional(-5.0f, 1.0f / 10.0f, 1.0f), 5.0f, true, true},
        {"hard-edged", positional(100.0f, 100.0f, 1.0f), 100.01f, false, true},
        {"hard-edged spot", positional(100.0f, 100.0f, 2.0f, 0.5f, 4.0f), 100.01f, false, true},
        {"of no end", positional(3.0f, 0.0f, 1.0f), 50.0f, false, true},
        {"ending behind the light", positional(-20.0f, 1.0f / 10.0f, 1.0f), 1.0f, false, false},
    };
    const f32 along[] = {0.0f,    0.5f,      0.999f,   0.9999f, 0.99999f, 1.0f, 1.00001f,
                         1.0001f, 1.000999f, 1.00101f, 1.002f,  1.01f,    2.0f, 10.0f};
    for (const auto& c : cases) {
        const f32* b = c.block.data();
        const LightKind kind = lightKindOf(b);
        ASSERT_EQ(static_cast<int>(kind), static_cast<int>(LightKind::Positional)) << c.name;
        f32 steady[kLightSteady];
        lightSteady(b, kind, steady);
        EXPECT_EQ(steady[4] > 0.0f, c.reach) << c.name;
        bool lit = false;
        for (const f32 t : along) {
            const f32 p[3] = {b[0], b[1] - c.end * t, b[2]};
            // The block's formulas: the range term, then the cone's about the unit axis.
            f32 toLight[3] = {b[0] - p[0], b[1] - p[1], b[2] - p[2]};
            const f32 d = normalise3(toLight);
            f32 axis[3] = {b[4], b[5], b[6]};
            normalise3(axis);
            const f32 expected =
                rangeFalloff(d, b[12], b[13]) * coneFalloff(-dot3(toLight, axis), b[14], b[15], b[16]);
            const LightTerm term = lightTerm(b, kind, p, steady);
            EXPECT_EQ(std::bit_cast<u32>(term.attenuation), std::bit_cast<u32>(expected))
                << c.name << " at " << t << " of the end: " << term.attenuation << " for " << expected;
            if (expected > 0.0f) {
                for (u32 k = 0; k < 3; ++k)
                    EXPECT_EQ(term.toLight[k], toLight[k]) << c.name << " at " << t << " axis " << k;
            }
            lit = lit || (t > 0.999f && expected > 0.0f);
        }
        EXPECT_EQ(lit, c.lit) << c.name << ": whether points near the end are lit";
    }
}

TEST(ShadingTerms, TheHemisphereBlendsSkyAndGroundByTheNormalsUpComponent) {
    const f32 up[3] = {0, 1, 0}, sky[3] = {0.2f, 0.4f, 1.0f}, ground[3] = {0.4f, 0.2f, 0.0f};
    const struct {
        f32 n[3];
        f32 t; // the sky's share
    } cases[] = {{{0, 1, 0}, 1.0f}, {{0, -1, 0}, 0.0f}, {{1, 0, 0}, 0.5f}, {{0, 0.6f, 0.8f}, 0.8f}};
    for (const auto& c : cases) {
        f32 out[3];
        hemisphere(c.n, up, sky, ground, out);
        for (u32 k = 0; k < 3; ++k)
            EXPECT_NEAR(out[k], ground[k] + (sky[k] - ground[k]) * c.t, 1e-6f) << c.t << " " << k;
    }
}

// Each of the 27 packed coefficients on its own weighs its own basis term at the normal: the
// constant and linear terms (x, y, z, 1) per channel, then the quadratic ones (xy, yz, zz, zx), then
// x^2 - y^2 for r, g and b.
TEST(ShadingTerms, EachHarmonicCoefficientWeighsItsOwnBasisTerm) {
    const f32 n[3] = {0.64f, 0.48f, 0.6f};
    const double x = n[0], y = n[1], z = n[2];
    const double linear[4] = {x, y, z, 1.0}, quadratic[4] = {x * y, y * z, z * z, z * x};
    for (u32 slot = 0; slot < 27; ++slot) {
        f32 packed[28] = {};
        packed[27] = 1.0f;
        packed[slot] = 1.0f;
        double expected[3] = {0, 0, 0};
        if (slot < 12)
            expected[slot / 4] = linear[slot % 4];
        else if (slot < 24)
            expected[(slot - 12) / 4] = quadratic[slot % 4];
        else
            expected[slot - 24] = x * x - y * y;
        f32 out[3], byTerm[3], columns[kHarmonicColumns][4];
        harmonicsIrradiance(packed, n, out);
        harmonicColumns(packed, columns);
        harmonicsIrradianceOf(columns, n, byTerm);
        for (u32 c = 0; c < 3; ++c) {
            EXPECT_NEAR(out[c], expected[c], 1e-6) << "coefficient " << slot << ", channel " << c;
            EXPECT_EQ(std::bit_cast<u32>(byTerm[c]), std::bit_cast<u32>(out[c]))
                << "by term: coefficient " << slot << ", channel " << c;
        }
    }
}

// Laid out by term, a full block of harmonics lights every normal to the bit as packed: each channel
// sums its terms in the same order, negative sums clamped alike.
TEST(ShadingTerms, HarmonicsByTermLightEveryNormalAsPacked) {
    f32 packed[28];
    for (u32 k = 0; k < 28; ++k)
        packed[k] = std::sin(static_cast<f32>(k) * 1.7f + 0.3f) * (k % 3 == 0 ? 3.0f : 0.7f);
    f32 columns[kHarmonicColumns][4];
    harmonicColumns(packed, columns);
    u32 dark = 0;
    for (u32 i = 0; i < 64; ++i) {
        f32 n[3] = {std::cos(static_cast<f32>(i) * 0.37f), std::sin(static_cast<f32>(i) * 0.91f),
                    std::cos(static_cast<f32>(i) * 1.13f + 0.5f)};
        normalise3(n);
        f32 expected[3], out[3];
        harmonicsIrradiance(packed, n, expected);
        harmonicsIrradianceOf(columns, n, out);
        for (u32 c = 0; c < 3; ++c) {
            EXPECT_EQ(std::bit_cast<u32>(out[c]), std::bit_cast<u32>(expected[c]))
                << "normal " << i << " channel " << c;
            dark += expected[c] == 0.0f ? 1 : 0;
        }
    }
    EXPECT_GT(dark, 0u) << "no sum was clamped";
    EXPECT_LT(dark, 64u * 3u) << "every sum was clamped";
}

// A flat texel gives the normal back; the bitangent's sign flips the texel's y; a tangent along
// the normal leaves the normal as it is.
TEST(ShadingTerms, TheTangentFrameTurnsTheMapsTexel) {
    const f32 n[3] = {0, 0, 1};
    const f32 leanY[3] = {0.5f, 1.0f, 0.5f}; // (0, 1, 0) in tangent space
    const struct {
        const char* name;
        f32 t[4];
        f32 texel[3];
        f32 expected[3];
    } cases[] = {
        {"flat", {1, 0, 0, 1}, {0.5f, 0.5f, 1.0f}, {0, 0, 1}},
        {"along the bitangent", {1, 0, 0, 1}, {leanY[0], leanY[1], leanY[2]}, {0, 1, 0}},
        {"a mirrored bitangent", {1, 0, 0, -1}, {leanY[0], leanY[1], leanY[2]}, {0, -1, 0}},
        {"a tangent off the plane is made perpendicular", {1, 0, 5, 1}, {1.0f, 0.5f, 0.5f}, {1, 0, 0}},
        {"no usable tangent", {0, 0, 2, 1}, {1.0f, 0.5f, 0.5f}, {0, 0, 1}},
    };
    for (const auto& c : cases) {
        f32 out[3];
        tangentSpaceNormal(n, c.t, c.texel, out);
        for (u32 k = 0; k < 3; ++k)
            EXPECT_NEAR(out[k], c.expected[k], 1e-6f) << c.name << " " << k;
    }
}

// Four vectors made unit at once against one at a time, to the bit, with whether each was divided:
// the short, the empty, the infinite and no number in each lane.
// Four depths' 24-bit codes at once, and eight (with AVX2), give each depth's bytes as encodeDepth24
// gives them alone: at and around the ties the floats reach, at the ends, out of range and not a
// number, each kind in every lane.
TEST(ShadingTerms, FourAndEightDepthCodesAtOnceAsEachAlone) {
    std::vector<f32> depths = {0.0f,          -0.0f,    1.0f, -1.0f, 2.0f,
                               std::nanf(""), 1e-30f,   0.5f, 1e-8f, std::nextafter(1.0f, 0.0f),
                               INFINITY,      -INFINITY};
    for (u32 k = 0; k < 16777215; k += 1021) {
        const f32 tie = static_cast<f32>((k + 0.5) / 16777215.0);
        depths.insert(depths.end(), {tie, std::nextafter(tie, 0.0f), std::nextafter(tie, 1.0f)});
    }
    std::mt19937 random(7);
    for (u32 i = 0; i < 40000; ++i)
        depths.push_back(std::uniform_real_distribution<f32>(-0.1f, 1.1f)(random));
    // The special depths again after a shift of one, so that each lies in another lane of eight.
    depths.insert(depths.end(), {0.25f, 0.0f, -0.0f, 1.0f, -1.0f, 2.0f, std::nanf(""), 1e-30f, 0.5f, 1e-8f,
                                 std::nextafter(1.0f, 0.0f), INFINITY, -INFINITY});
    while (depths.size() % 8 != 0)
        depths.push_back(0.25f);
    const auto expectAlone = [&](size_t at, const f32(*lanes)[8], u32 lane, u32 width) {
        f32 alone[4] = {};
        encodeDepth24(depths[at], alone);
        for (u32 c = 0; c < 3; ++c)
            ASSERT_EQ(std::bit_cast<u32>(lanes[c][lane]), std::bit_cast<u32>(alone[c]))
                << width << " lanes: depth " << depths[at] << ", lane " << lane << ", channel " << c;
    };
    for (size_t first = 0; first < depths.size(); first += 4) {
        __m128 code[3];
        depth24Lanes(_mm_loadu_ps(&depths[first]), code);
        f32 lanes[3][8];
        for (u32 c = 0; c < 3; ++c)
            _mm_storeu_ps(lanes[c], code[c]);
        for (u32 lane = 0; lane < 4; ++lane)
            expectAlone(first + lane, lanes, lane, 4);
    }
#if defined(__AVX2__)
    for (size_t first = 0; first < depths.size(); first += 8) {
        __m256 code[3];
        depth24LanesEight(_mm256_loadu_ps(&depths[first]), code);
        f32 lanes[3][8];
        for (u32 c = 0; c < 3; ++c)
            _mm256_storeu_ps(lanes[c], code[c]);
        for (u32 lane = 0; lane < 8; ++lane)
            expectAlone(first + lane, lanes, lane, 8);
    }
#endif
}

TEST(ShadingTerms, FourVectorsMadeUnitAtOnceAsEachAlone) {
    const f32 nan = std::nanf(""), inf = INFINITY;
    std::vector<std::array<f32, 3>> vectors = {{0, 0, 0},         {1e-8f, 0, 0},   {-0.0f, 0, 0},
                                               {nan, 1, 0},       {inf, 0, 0},     {1.1920929e-7f, 0, 0},
                                               {3e-8f, 4e-8f, 0}, {0.3f, -0.4f, 2}};
    std::mt19937 random(11);
    std::uniform_real_distribution<f32> unit(-2.0f, 2.0f);
    for (u32 i = 0; i < 100; ++i)
        vectors.push_back({unit(random), unit(random), unit(random)});
    for (size_t first = 0; first < vectors.size(); ++first) {
        f32 v[3][4], divided[4];
        for (u32 lane = 0; lane < 4; ++lane)
            for (u32 k = 0; k < 3; ++k)
                v[k][lane] = vectors[(first + lane) % vectors.size()][k];
        normalise3Lanes(v, divided);
        for (u32 lane = 0; lane < 4; ++lane) {
            const size_t at = (first + lane) % vectors.size();
            f32 expected[3] = {vectors[at][0], vectors[at][1], vectors[at][2]};
            const bool divides = normalise3(expected) >= kNormaliseEpsilon;
            EXPECT_EQ(divided[lane], divides ? 1.0f : 0.0f) << "vector " << at << " in lane " << lane;
            for (u32 k = 0; k < 3; ++k)
                EXPECT_EQ(std::bit_cast<u32>(v[k][lane]), std::bit_cast<u32>(expected[k]))
                    << "vector " << at << " in lane " << lane << ", component " << k;
        }
    }
}

// Four pixels at once against one at a time, to the bit: seeded frames and texels, among them
// the edge cases the one-pixel form branches on, each in every lane.
TEST(ShadingTerms, FourTangentFramesAtOnceTurnEachTexelAsOneAlone) {
    struct Pixel {
        f32 n[3], t[4], texel[3];
    };
    const f32 nan = std::nanf("");
    std::vector<Pixel> pixels = {
        {{0, 0, 1}, {0, 0, 2, 1}, {1.0f, 0.5f, 0.5f}},       // a tangent along the normal
        {{0, 0, 1}, {0, 0, 0, 1}, {0.2f, 0.9f, 0.4f}},       // no tangent at all
        {{0, 0, 1}, {1, 0, 0, -1}, {0.5f, 1.0f, 0.5f}},      // a mirrored bitangent
        {{0, 0.6f, 0.8f}, {1, 0, 0, 1}, {0.5f, 0.5f, 0.5f}}, // a texel of no length
        {{0, 0, 1}, {nan, 0, 0, 1}, {0.2f, 0.9f, 0.4f}},     // a tangent of no number
        {{0, 0, 1}, {1e-8f, 0, 0, 1}, {0.2f, 0.9f, 0.4f}},   // a tangent just too short
        {{0, 0, 1}, {1, 0, 0, -0.0f}, {0.2f, 0.9f, 0.4f}},   // w of -0: not below 0
    };
    std::mt19937 random(7);
    std::uniform_real_distribution<f32> unit(-1.0f, 1.0f), code(0.0f, 1.0f);
    for (u32 i = 0; i < 200; ++i) {
        Pixel p;
        for (u32 k = 0; k < 3; ++k) {
            p.n[k] = unit(random);
            p.t[k] = unit(random);
            p.texel[k] = code(random);
        }
        p.t[3] = unit(random);
        normalise3(p.n);
        pixels.push_back(p);
    }
    const size_t edges = 7;
    for (size_t first = 0; first < pixels.size(); ++first) {
        // Lanes: this pixel, then the next three (an edge case in every lane over the first few).
        f32 n[3][4], t[4][4], texel[3][4], out[3][4];
        size_t at[4];
        for (u32 lane = 0; lane < 4; ++lane) {
            at[lane] = (first + lane) % pixels.size();
            const Pixel& p = pixels[at[lane]];
            for (u32 k = 0; k < 3; ++k) {
                n[k][lane] = p.n[k];
                texel[k][lane] = p.texel[k];
            }
            for (u32 k = 0; k < 4; ++k)
                t[k][lane] = p.t[k];
        }
        const __m128 normal[3] = {_mm_loadu_ps(n[0]), _mm_loadu_ps(n[1]), _mm_loadu_ps(n[2])};
        const __m128 tangent[4] = {_mm_loadu_ps(t[0]), _mm_loadu_ps(t[1]), _mm_loadu_ps(t[2]),
                                   _mm_loadu_ps(t[3])};
        const __m128 m[3] = {_mm_loadu_ps(texel[0]), _mm_loadu_ps(texel[1]), _mm_loadu_ps(texel[2])};
        __m128 o[3];
        tangentSpaceNormalLanes(normal, tangent, m, o);
        for (u32 k = 0; k < 3; ++k)
            _mm_storeu_ps(out[k], o[k]);
        for (u32 lane = 0; lane < 4; ++lane) {
            const Pixel& p = pixels[at[lane]];
            f32 expected[3];
            tangentSpaceNormal(p.n, p.t, p.texel, expected);
            for (u32 k = 0; k < 3; ++k)
                EXPECT_EQ(std::bit_cast<u32>(out[k][lane]), std::bit_cast<u32>(expected[k]))
                    << "pixel " << at[lane] << (at[lane] < edges ? " (an edge case)" : "") << " in lane "
                    << lane << ", component " << k;
        }
    }
}

} // namespace
} // namespace port::gpu::shading
