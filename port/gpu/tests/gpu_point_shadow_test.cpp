// A point shadow's receive pass and casters on the software device: the receiver finds the face of
// the 3 x 2 atlas by the major axis of its direction from the light, reads the face image inside its
// margin, and compares its distance from the light over the range; a caster writes that distance.
// The expected values are worked out here from the faces' cameras (look-at along each axis, a
// quarter-turn field of view), not from the routine's own helpers.

#include "port/gpu/gpu_routine_support.h"
#include "port/gpu/gpu_shadow_sampling.h"
#include "port/gpu/tests/gpu_draw_support.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <vector>

namespace port::gpu {
namespace {

using testing::channel;
using testing::floats;
using testing::Held;
using testing::windowedParameters;

constexpr u32 kTarget = 8;
constexpr u32 kFace = 24, kMargin = 8, kImage = kFace - 2 * kMargin;
constexpr u32 kAtlasWidth = 3 * kFace, kAtlasHeight = 2 * kFace;
constexpr u32 kReceiver = 4;
constexpr f64 kRange = 16.0, kBias = 0.25, kAttenuation = 0.75, kReceiveBias = 0.002;
constexpr u32 kPointWord = kShadowFilterWordMark | 0x400;

struct V3 {
    f64 x, y, z;
};
f64 dot(V3 a, V3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
V3 cross(V3 a, V3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Each face's camera: its look direction and up.
constexpr std::array<std::array<V3, 2>, 6> kFaces = {{{{{1, 0, 0}, {0, 1, 0}}},
                                                      {{{-1, 0, 0}, {0, 1, 0}}},
                                                      {{{0, 1, 0}, {0, 0, -1}}},
                                                      {{{0, -1, 0}, {0, 0, 1}}},
                                                      {{{0, 0, 1}, {0, 1, 0}}},
                                                      {{{0, 0, -1}, {0, 1, 0}}}}};

// Where direction `v` lands through face `face`'s camera (left-handed look-at, a quarter-turn field
// of view, aspect 1): the atlas texel coordinate (continuous), and whether it is in front.
bool throughFace(u32 face, V3 v, f64& ax, f64& ay) {
    const V3 forward = kFaces[face][0];
    const V3 right = cross(kFaces[face][1], forward);
    const V3 up = cross(forward, right);
    const f64 z = dot(v, forward);
    if (!(z > 0.0))
        return false;
    const f64 nx = dot(v, right) / z, ny = dot(v, up) / z;
    ax = (face % 3) * kFace + kMargin + (nx + 1.0) * 0.5 * kImage;
    ay = (face / 3) * kFace + kMargin + (1.0 - ny) * 0.5 * kImage;
    return true;
}

// The face whose camera sees `v` inside its image.
u32 faceOf(V3 v) {
    for (u32 face = 0; face < 6; ++face) {
        f64 ax, ay;
        if (!throughFace(face, v, ax, ay))
            continue;
        const f64 x0 = (face % 3) * kFace + kMargin, y0 = (face / 3) * kFace + kMargin;
        if (ax >= x0 && ax <= x0 + kImage && ay >= y0 && ay <= y0 + kImage)
            return face;
    }
    return 6;
}

// The direction a texel centre of a face's tile stands for, the margin read as the image continued.
V3 texelDirection(u32 face, u32 tx, u32 ty) {
    const f64 nx = ((tx - (face % 3) * kFace - kMargin + 0.5) / kImage) * 2.0 - 1.0;
    const f64 ny = 1.0 - ((ty - (face / 3) * kFace - kMargin + 0.5) / kImage) * 2.0;
    const V3 forward = kFaces[face][0];
    const V3 right = cross(kFaces[face][1], forward);
    const V3 up = cross(forward, right);
    return {forward.x + nx * right.x + ny * up.x, forward.y + nx * right.y + ny * up.y,
            forward.z + nx * right.z + ny * up.z};
}

class PointShadowDraw : public ::testing::Test {
protected:
    void SetUp() override {
        *mAdapter.out() = createAdapter();
        PresentParameters p = windowedParameters(kTarget, kTarget);
        ASSERT_EQ(mAdapter->createDevice(0, 1, 1, 0x46, &p, mDevice.out()), kOk);
        ASSERT_EQ(mDevice->getBackBuffer(0, 0, mBack.out()), kOk);
        ASSERT_EQ(mDevice->createVertexBuffer(4096, 0, 0, Pool::Managed, mBuffer.out()), kOk);
        ASSERT_EQ(mDevice->setRenderState(RenderState::CullMode, 1), kOk);
        const VertexElement elements[] = {{0, 0, 2, 0, 0, 0}, {kVertexElementEndStream, 0, 17, 0, 0, 0}};
        ASSERT_EQ(mDevice->createVertexDeclaration(elements, mDeclaration.out()), kOk);
        ASSERT_EQ(mDevice->setVertexDeclaration(mDeclaration.get()), kOk);
        ASSERT_EQ(mDevice->setStreamSource(0, mBuffer.get(), 0, 12), kOk);
        ASSERT_EQ(mDevice->beginScene(), kOk);
    }
    void TearDown() override {
        if (mDevice)
            mDevice->endScene();
    }
    void useVertex(const char* routine) {
        ShaderBlobDesc vertex;
        vertex.stage = kVertexStage;
        vertex.routineId = utilityRoutineId(routine);
        vertex.constants = {floats("gViewProjection", 0, 4), floats("gWorldRows", 27, 3)};
        const std::vector<u32> code = writeShaderBlob(vertex);
        ASSERT_EQ(mDevice->createVertexShader(code.data(), static_cast<u32>(code.size()), mVertex.out()),
                  kOk);
        ASSERT_EQ(mDevice->setVertexShader(mVertex.get()), kOk);
    }
    void usePixel(const std::vector<u32>& words, bool casterLight = false) {
        ShaderBlobDesc pixel;
        pixel.stage = kPixelStage;
        pixel.routineId = utilityRoutineId("modelcolor");
        pixel.constants = {floats("gBaseColor", 0, 2), floats("gShadowReceiver", kReceiver, 23)};
        if (casterLight)
            pixel.constants.push_back(floats("gCasterLight", 40, 2));
        pixel.outputs = {{kUsageColor, 0}};
        pixel.variantWords = {0};
        pixel.variantWords.insert(pixel.variantWords.end(), words.begin(), words.end());
        const std::vector<u32> code = writeShaderBlob(pixel);
        ASSERT_EQ(mDevice->createPixelShader(code.data(), static_cast<u32>(code.size()), mPixel.out()), kOk);
        ASSERT_EQ(mDevice->setPixelShader(mPixel.get()), kOk);
        const f32 colour[4] = {0.0f, 1.0f, 0.0f, 1.0f};
        ASSERT_EQ(mDevice->setPixelShaderConstantF(0, colour, 1), kOk);
    }
    // The atlas at sampler 0, each texel from `texel` (x, y): a depth, or with `second` the two
    // moments (d from `texel`, d^2 + variance from `second`).
    void useAtlas(const std::function<f32(u32, u32)>& texel,
                  const std::function<f32(u32, u32)>& second = nullptr) {
        const u32 channels = second ? 2 : 1;
        ASSERT_EQ(mDevice->createTexture(kAtlasWidth, kAtlasHeight, 1, 0,
                                         second ? Format::G32R32F : Format::R32F, Pool::Managed,
                                         mAtlas.out()),
                  kOk);
        LockedRect locked;
        ASSERT_EQ(mAtlas->lockRect(0, &locked, nullptr, 0), kOk);
        for (u32 y = 0; y < kAtlasHeight; ++y)
            for (u32 x = 0; x < kAtlasWidth; ++x) {
                const f32 values[2] = {texel(x, y), second ? second(x, y) : 0.0f};
                std::memcpy(static_cast<u8*>(locked.bits) + y * locked.pitch + x * channels * sizeof(f32),
                            values, channels * sizeof(f32));
            }
        ASSERT_EQ(mAtlas->unlockRect(0), kOk);
        ASSERT_EQ(mDevice->setTexture(0, mAtlas.get()), kOk);
    }
    // The receiver block of a point shadow at `light` as the unit writes it; a variance map's
    // epsilon and p-max power.
    void bindReceiver(V3 light, f32 epsilon = 0.0f, f32 power = 0.0f) {
        f32 w[92] = {};
        w[0] = static_cast<f32>(light.x);
        w[1] = static_cast<f32>(light.y);
        w[2] = static_cast<f32>(light.z);
        w[3] = static_cast<f32>(1.0 / kRange);
        w[4] = static_cast<f32>(kBias);
        w[64] = static_cast<f32>(kMargin) / kAtlasWidth;
        w[65] = static_cast<f32>(kMargin) / kAtlasHeight;
        w[66] = static_cast<f32>(kImage) / kAtlasWidth;
        w[67] = static_cast<f32>(kImage) / kAtlasHeight;
        w[68] = kAtlasWidth;
        w[69] = kAtlasHeight;
        w[70] = 1.0f / kAtlasWidth;
        w[71] = 1.0f / kAtlasHeight;
        w[85] = 1024.0f;
        w[87] = epsilon;
        w[88] = power;
        w[90] = static_cast<f32>(kAttenuation);
        ASSERT_EQ(mDevice->setPixelShaderConstantF(kReceiver, w, 23), kOk);
    }
    // The whole target covered at world z `z`: pixel (x, y) is world (x, y, z).
    void drawSquare(f32 z) {
        const f32 world[12] = {8, 0, 0, 0, 0, 8, 0, 0, 0, 0, 1, z};
        const f32 toClip[16] = {0.25f, 0, 0, 0, 0, -0.25f, 0, 0, 0, 0, 0.1f, 0, -1, 1, 0, 1};
        ASSERT_EQ(mDevice->setVertexShaderConstantF(0, toClip, 4), kOk);
        ASSERT_EQ(mDevice->setVertexShaderConstantF(27, world, 3), kOk);
        const f32 square[12] = {0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0};
        void* at = nullptr;
        ASSERT_EQ(mBuffer->lock(0, 0, &at, 0), kOk);
        std::memcpy(at, square, sizeof square);
        ASSERT_EQ(mBuffer->unlock(), kOk);
        ASSERT_EQ(mDevice->drawPrimitive(PrimitiveType::TriangleStrip, 0, 2), kOk);
    }

    Held<Adapter> mAdapter;
    Held<Device> mDevice;
    Held<Surface> mBack;
    Held<VertexBuffer> mBuffer;
    Held<VertexShader> mVertex;
    Held<PixelShader> mPixel;
    Held<VertexDeclaration> mDeclaration;
    Held<Texture> mAtlas;
};

// Casters fill two opposite wedges of the space around the light (between two planes through it), at distance
// 1 (in range units 1 / 16); the atlas holds them on every face and, as the margin fill leaves it, in every
// margin. A receiver pixel draws the attenuation times the share of its kernel's taps (within its face's
// tile) that hold a nearer caster: on every face seen, pixels behind the casters are shadowed and pixels
// beside them lit, and a kernel straddling a face's edge takes its taps from the margin, giving the edge's
// pixels shares between the two.
TEST_F(PointShadowDraw, AReceiverIsShadowedBehindTheCastersOnEveryFaceAndLitBesideThem) {
    constexpr f64 kCaster = 1.0 / kRange;
    const V3 n = {1.0, 0.35, 0.2}, m = {0.3, -1.0, 0.45};
    const auto casterAt = [&](u32 tx, u32 ty) {
        const V3 v = texelDirection((ty / kFace) * 3 + tx / kFace, tx, ty);
        return (dot(v, n) < 0.0) != (dot(v, m) < 0.0);
    };
    const struct {
        const char* name;
        V3 light;
        u32 edge;
        std::set<u32> faces; // seen by the square's pixels
    } cases[] = {
        {"light behind the square, one tap", {3.3, 3.6, -1.5}, 1, {0, 1, 2, 3, 4}},
        {"light behind the square, 3 x 3", {3.3, 3.6, -1.5}, 3, {0, 1, 2, 3, 4}},
        {"light in front of the square, one tap", {3.6, 4.3, 2.5}, 1, {0, 1, 2, 3, 5}},
        {"light in front of the square, 5 x 5", {3.6, 4.3, 2.5}, 5, {0, 1, 2, 3, 5}},
        {"light in the square's plane, 2 x 2", {3.4, 3.7, 0.0}, 2, {0, 1, 2, 3}},
    };
    useVertex("modelvertex");
    useAtlas([&](u32 x, u32 y) { return casterAt(x, y) ? static_cast<f32>(kCaster) : 1.0f; });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, 0xFF000000u, 1.0f, 0), kOk);
        usePixel({kPointWord | c.edge});
        bindReceiver(c.light);
        drawSquare(0.0f);
        std::set<u32> faces, shadowedFaces, litFaces;
        u32 penumbraAcrossEdge = 0, whole = 0;
        for (u32 y = 0; y < kTarget; ++y)
            for (u32 x = 0; x < kTarget; ++x) {
                SCOPED_TRACE(::testing::Message() << x << "," << y);
                const V3 v = {x - c.light.x, y - c.light.y, 0.0 - c.light.z};
                const u32 face = faceOf(v);
                ASSERT_LT(face, 6u);
                faces.insert(face);
                f64 ax, ay;
                ASSERT_TRUE(throughFace(face, v, ax, ay));
                const f64 d = (std::sqrt(dot(v, v)) - kBias) / kRange;
                const f64 tileX = (face % 3) * kFace, tileY = (face / 3) * kFace;
                const f64 half = (c.edge - 1) / 2.0;
                u32 shadowed = 0;
                bool inMargin = false;
                for (u32 j = 0; j < c.edge; ++j)
                    for (u32 i = 0; i < c.edge; ++i) {
                        const f64 tx = ax + (i - half), ty = ay + (j - half);
                        if (tx < tileX || ty < tileY || tx > tileX + kFace || ty > tileY + kFace)
                            continue;
                        const u32 ix = static_cast<u32>(tx), iy = static_cast<u32>(ty);
                        const bool margin = ix < tileX + kMargin || iy < tileY + kMargin ||
                                            ix >= tileX + kMargin + kImage || iy >= tileY + kMargin + kImage;
                        inMargin |= margin;
                        shadowed += casterAt(ix, iy) && d > kCaster + kReceiveBias ? 1 : 0;
                    }
                const f64 share = static_cast<f64>(shadowed) / (c.edge * c.edge);
                const u32 p = mBack->pixel(x, y);
                if (shadowed == 0) {
                    EXPECT_EQ(p, 0xFF000000u) << "lit: nothing written";
                    litFaces.insert(face);
                    continue;
                }
                shadowedFaces.insert(face);
                whole += share == 1.0 ? 1 : 0;
                penumbraAcrossEdge += share < 1.0 && inMargin ? 1 : 0;
                for (u32 shift : {0u, 8u, 16u})
                    EXPECT_NEAR(static_cast<f64>(channel(p, shift)), 255.0 * kAttenuation * share, 3.0)
                        << shift;
            }
        EXPECT_EQ(faces, c.faces);
        EXPECT_GT(whole, 0u) << "some pixels wholly behind the casters";
        if (c.edge == 1) {
            EXPECT_EQ(shadowedFaces, c.faces) << "every face seen has a pixel behind the casters";
            EXPECT_EQ(litFaces, c.faces) << "and one beside them";
        }
        if (c.edge > 1) {
            EXPECT_GT(penumbraAcrossEdge, 0u) << "a kernel across a face's edge reads the margin";
        }
    }
}

// A variance atlas (the moments of the casters' distance, with a spread where they stand): a pixel
// beyond the mean draws the attenuation times 1 - Chebyshev's bound var / (var + (d - mean)^2), var
// held up to the epsilon and the bound raised to the p-max power; one nearer than the mean is lit.
TEST_F(PointShadowDraw, AVarianceAtlasShadowsByChebyshevsBoundOnTheFaceOfTheDirection) {
    constexpr f64 kMean = 1.0 / kRange, kSpread = 0.0004;
    const V3 n = {1.0, 0.35, 0.2}, m = {0.3, -1.0, 0.45};
    const auto casterAt = [&](u32 tx, u32 ty) {
        const V3 v = texelDirection((ty / kFace) * 3 + tx / kFace, tx, ty);
        return (dot(v, n) < 0.0) != (dot(v, m) < 0.0);
    };
    const struct {
        const char* name;
        f64 epsilon, power;
    } cases[] = {
        {"the stored spread, power 1", 0.0001, 1.0},
        {"the epsilon above the spread", 0.002, 1.0},
        {"power 2 narrows the light through", 0.0001, 2.0},
    };
    useVertex("modelvertex");
    useAtlas([&](u32 x, u32 y) { return casterAt(x, y) ? static_cast<f32>(kMean) : 1.0f; },
             [&](u32 x, u32 y) { return casterAt(x, y) ? static_cast<f32>(kMean * kMean + kSpread) : 1.0f; });
    const V3 light = {3.3, 3.6, -1.5};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, 0xFF000000u, 1.0f, 0), kOk);
        usePixel({kPointWord | 0x100});
        bindReceiver(light, static_cast<f32>(c.epsilon), static_cast<f32>(c.power));
        drawSquare(0.0f);
        u32 shadowed = 0, lit = 0;
        for (u32 y = 0; y < kTarget; ++y)
            for (u32 x = 0; x < kTarget; ++x) {
                SCOPED_TRACE(::testing::Message() << x << "," << y);
                const V3 v = {x - light.x, y - light.y, 0.0 - light.z};
                f64 ax, ay;
                ASSERT_TRUE(throughFace(faceOf(v), v, ax, ay));
                const f64 d = (std::sqrt(dot(v, v)) - kBias) / kRange;
                const u32 p = mBack->pixel(x, y);
                if (!casterAt(static_cast<u32>(ax), static_cast<u32>(ay)) || d <= kMean) {
                    EXPECT_EQ(p, 0xFF000000u) << "lit: nothing written";
                    ++lit;
                    continue;
                }
                const f64 variance = std::max(kSpread, c.epsilon);
                const f64 bound = std::pow(variance / (variance + (d - kMean) * (d - kMean)), c.power);
                for (u32 shift : {0u, 8u, 16u})
                    EXPECT_NEAR(static_cast<f64>(channel(p, shift)), 255.0 * kAttenuation * (1.0 - bound),
                                3.0)
                        << shift;
                ++shadowed;
            }
        EXPECT_GT(shadowed, 0u);
        EXPECT_GT(lit, 0u);
    }
}

// Under the caster output's distance word, with the caster light block bound, a caster writes its
// distance from the light over the range, as (d, d^2, 0, 1); without the block, or without the
// word, the clip depth.
TEST_F(PointShadowDraw, ACasterWritesItsDistanceFromTheLightOverTheRange) {
    const f32 light[8] = {1.0f, 2.0f, -3.0f, 1.0f / 20.0f, 0, 0, 0, 0};
    const struct {
        const char* name;
        std::vector<u32> words;
        bool block;
        bool distance;
    } cases[] = {
        {"the distance word and the block", {shadow::kCasterWordMark | shadow::kCasterDistance}, true, true},
        {"the block without the word", {}, true, false},
        {"the word without the block", {shadow::kCasterWordMark | shadow::kCasterDistance}, false, false},
    };
    useVertex("modelcastervertex");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, 0xFFFFFFFFu, 1.0f, 0), kOk);
        usePixel(c.words, c.block);
        if (c.block) {
            ASSERT_EQ(mDevice->setPixelShaderConstantF(40, light, 2), kOk);
        }
        drawSquare(2.0f);
        for (u32 y = 0; y < kTarget; y += 3)
            for (u32 x = 0; x < kTarget; x += 3) {
                SCOPED_TRACE(::testing::Message() << x << "," << y);
                const V3 v = {x - 1.0, y - 2.0, 2.0 + 3.0};
                const f64 d = c.distance ? std::sqrt(dot(v, v)) / 20.0 : 0.2; // clip z 0.1 x 2
                const u32 p = mBack->pixel(x, y);
                EXPECT_NEAR(static_cast<f64>(channel(p, 16)), 255.0 * d, 1.0);
                EXPECT_NEAR(static_cast<f64>(channel(p, 8)), 255.0 * d * d, 1.0);
                EXPECT_EQ(channel(p, 0), 0u);
            }
    }
}

} // namespace
} // namespace port::gpu
