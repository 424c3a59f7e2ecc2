// The reflective shadow map's routines through the device: the map a lit surface writes, and the
// screen passes (reduction, gather, blur, upsampling) drawn over float targets from textures
// filled here, each pixel against the same sums computed here in double precision from the
// texels' own values.

#include "port/gpu/gpu_shader_internal.h"
#include "port/gpu/tests/gpu_lit_floor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace port::gpu {
namespace indirect_routine_test {

using testing::channel;
using testing::floats;
using testing::Held;
using testing::sampler;
using testing::windowedParameters;

using V3 = std::array<f64, 3>;
using Mat4 = std::array<std::array<f64, 4>, 4>;
using Texel = std::array<f32, 4>;

f64 dot(const V3& a, const V3& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
V3 unit(const V3& v) {
    const f64 l = std::sqrt(dot(v, v));
    return {v[0] / l, v[1] / l, v[2] / l};
}
f64 byteValue(u32 byte) {
    return static_cast<f64>(byte) / 255.0;
}

// ---- the map

// A floor at clip depth 0.3 through the lit vertex, normal `n`, into the back buffer and a second
// target; the light from `toLight` in "gCasterLight" floats 5-7, the albedo "gBaseColor".
class ReflectiveMapDraw : public testing::LitFloorDraw {
protected:
    static constexpr f32 kDepth = 0.3f;
    void SetUp() override {
        openFloor({floats("gViewProjection", 0, 4), floats("gWorldRows", 27, 3)}, kDepth);
        ASSERT_EQ(mDevice->createTexture(kSize, kSize, 1, Usage::kRenderTarget, Format::A8R8G8B8,
                                         Pool::Default, mSecond.out()),
                  kOk);
        ASSERT_EQ(mSecond->getSurfaceLevel(0, mSecondSurface.out()), kOk);
        ASSERT_EQ(mDevice->setRenderTarget(1, mSecondSurface.get()), kOk);
        ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, 0, 1.0f, 0), kOk);
        ShaderBlobDesc pixel;
        pixel.stage = kPixelStage;
        pixel.routineId = utilityRoutineId("reflectivemap");
        ASSERT_NE(pixel.routineId, 0u);
        pixel.constants = {floats("gBaseColor", 0, 2), floats("gCasterLight", 2, 2)};
        pixel.outputs = {{kUsageColor, 0}, {kUsageColor, 1}};
        pixel.variantWords = {0, 0};
        const std::vector<u32> code = writeShaderBlob(pixel);
        ASSERT_EQ(mDevice->createPixelShader(code.data(), static_cast<u32>(code.size()), mPixel.out()), kOk);
        ASSERT_EQ(mDevice->setPixelShader(mPixel.get()), kOk);
    }
    void TearDown() override {
        if (mDevice)
            mDevice->setRenderTarget(1, nullptr);
        LitFloorDraw::TearDown();
    }
    u32 secondPixel(u32 x, u32 y) {
        Held<Texture> copy;
        Held<Surface> level;
        EXPECT_EQ(mDevice->createTexture(kSize, kSize, 1, 0, Format::A8R8G8B8, Pool::SystemMem, copy.out()),
                  kOk);
        EXPECT_EQ(copy->getSurfaceLevel(0, level.out()), kOk);
        EXPECT_EQ(mDevice->getRenderTargetData(mSecondSurface.get(), level.get()), kOk);
        LockedRect locked;
        EXPECT_EQ(copy->lockRect(0, &locked, nullptr, Lock::kReadOnly), kOk);
        u32 texel = 0;
        std::memcpy(&texel, static_cast<const u8*>(locked.bits) + y * locked.pitch + x * 4, 4);
        copy->unlockRect(0);
        return texel;
    }
    Held<Texture> mSecond;
    Held<Surface> mSecondSurface;
};

// Target 0 holds albedo x max(0, N . L) and the depth's high byte, target 1 the normal as
// n x 0.5 + 0.5 and the depth's low byte; a surface turned from the light has no flux but keeps its
// normal and depth.
TEST_F(ReflectiveMapDraw, TheMapHoldsFluxNormalAndSixteenBitsOfDepth) {
    const struct {
        const char* name;
        V3 normal, toLight;
        Texel albedo;
    } cases[] = {
        {"facing the light", {0, 0, 1}, {0, 0, 1}, {0.8f, 0.6f, 0.4f, 1.0f}},
        {"lit at a slant", {0, 0.6, 0.8}, {0.48, 0.0, 0.64}, {1.0f, 0.5f, 0.25f, 1.0f}},
        {"turned away", {0, 0, 1}, {0.3, 0.4, -0.866}, {1.0f, 1.0f, 1.0f, 1.0f}},
    };
    const u32 code = static_cast<u32>(std::lround(static_cast<f64>(kDepth) * 65535.0));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, 0, 1.0f, 0), kOk);
        const f32 registers[4][4] = {{c.albedo[0], c.albedo[1], c.albedo[2], c.albedo[3]},
                                     {0, 0, 0, 0},
                                     {0, 0, 0, 0},
                                     {0, static_cast<f32>(c.toLight[0]), static_cast<f32>(c.toLight[1]),
                                      static_cast<f32>(c.toLight[2])}};
        ASSERT_EQ(mDevice->setPixelShaderConstantF(0, registers[0], 4), kOk);
        drawFloor(c.normal);
        const V3 n = unit(c.normal);
        const f64 lit = std::max(0.0, dot(n, unit(c.toLight)));
        for (const auto& [x, y] : {std::pair<u32, u32>{3, 4}, {12, 9}}) {
            const u32 first = mBack->pixel(x, y), second = secondPixel(x, y);
            for (u32 k = 0; k < 3; ++k) {
                const u32 shift = 16 - 8 * k;
                EXPECT_NEAR(channel(first, shift), std::round(c.albedo[k] * lit * 255.0), 1.0)
                    << "flux " << k;
                EXPECT_NEAR(channel(second, shift), std::round((n[k] * 0.5 + 0.5) * 255.0), 1.0)
                    << "normal " << k;
            }
            EXPECT_EQ(channel(first, 24), code >> 8);
            EXPECT_EQ(channel(second, 24), code & 0xFFu);
        }
    }
}

// ---- the screen passes

// The camera: at kEye looking along kForward (turned aside and down), 90 degrees both ways, near 1,
// far 100. A pixel (i, j) of a W x H target has its centre at clip (2i / W - 1, 1 - 2j / H); at view
// depth w it shows the world point kEye + w (x right + y up + forward).
constexpr V3 kEye{0.3, 2.0, 6.3};
constexpr f64 kNear = 1.0, kFar = 100.0;
constexpr f64 kA = kFar / (kNear - kFar), kB = kNear * kFar / (kNear - kFar);

struct Basis {
    V3 right, up, forward;
};
Basis cameraBasis() {
    const V3 f = unit({-0.3, -0.2, -1.0});
    const V3 r = unit({-f[2], 0.0, f[0]}); // forward x (0, 1, 0)
    const V3 u{r[1] * f[2] - r[2] * f[1], r[2] * f[0] - r[0] * f[2], r[0] * f[1] - r[1] * f[0]};
    return {r, u, f};
}

Mat4 viewProjection() {
    // View: the camera's axes as columns (looking down -z), the eye moved to the origin;
    // projection: x, y as they are, z A + B, w -z.
    const auto [r, u, f] = cameraBasis();
    const V3 b{-f[0], -f[1], -f[2]};
    const Mat4 view{{{r[0], u[0], b[0], 0},
                     {r[1], u[1], b[1], 0},
                     {r[2], u[2], b[2], 0},
                     {-dot(r, kEye), -dot(u, kEye), -dot(b, kEye), 1}}};
    const Mat4 projection{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, kA, -1}, {0, 0, kB, 0}}};
    Mat4 m{};
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c)
            for (u32 k = 0; k < 4; ++k)
                m[r][c] += view[r][k] * projection[k][c];
    return m;
}
V3 pixelPoint(u32 i, u32 j, u32 width, u32 height, f64 w) {
    const f64 x = 2.0 * i / width - 1.0, y = 1.0 - 2.0 * j / height;
    const auto [r, u, f] = cameraBasis();
    V3 p;
    for (u32 k = 0; k < 3; ++k)
        p[k] = kEye[k] + w * (x * r[k] + y * u[k] + f[k]);
    return p;
}
// The depth the camera stores at view depth w, and back.
f64 depthOf(f64 w) {
    return (-w * kA + kB) / w;
}
// The depth a texel gives back: the float as stored, or the depth copy's 24 bits.
f64 storedDepth(f32 d, bool copy) {
    return copy ? std::lround(static_cast<f64>(d) * 16777215.0) / 16777215.0 : static_cast<f64>(d);
}
constexpr u32 kDecodeDepthCopy = 10;

// The light from straight above: T takes world (x, y, z) to map coordinates ((x + 8) / 16,
// (z + 8) / 16) and depth (10 - y) / 20.
constexpr u32 kMap = 16;
const Mat4 kToTexture{{{1.0 / 16, 0, 0, 0}, {0, 0, -1.0 / 20, 0}, {0, 1.0 / 16, 0, 0}, {0.5, 0.5, 0.5, 1}}};
V3 mapPoint(f64 s, f64 t, f64 depth) {
    return {s * 16 - 8, 10 - depth * 20, t * 16 - 8};
}

// The indirect block's registers: T, its inverse, the map's size, the light's colour and half the
// extent, the step, the bias and intensity, the blur's and upsampling's factors.
struct Settings {
    f32 halfExtent = 4.0f, step = 1.0f, bias = 20.0f, intensity = 100.0f;
    V3 colour{1.0, 0.5, 0.25};
    f32 blurDepth = 0.4f, blurNormal = 2.0f, upDepth = 1.0f, upNormal = 4.0f;
};
std::array<f32, 52> indirectBlock(const Settings& s) {
    std::array<f32, 52> b{};
    // Row-vector inverse of T by its form: x = 16 s - 8, y = 10 - 20 depth, z = 16 t - 8.
    const Mat4 inverse{{{16, 0, 0, 0}, {0, 0, 16, 0}, {0, -20, 0, 0}, {-8, 10, -8, 1}}};
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c) {
            b[r * 4 + c] = static_cast<f32>(kToTexture[r][c]);
            b[16 + r * 4 + c] = static_cast<f32>(inverse[r][c]);
        }
    b[32] = b[33] = kMap;
    b[34] = b[35] = 1.0f / kMap;
    for (u32 k = 0; k < 3; ++k)
        b[36 + k] = static_cast<f32>(s.colour[k]);
    b[39] = s.halfExtent;
    b[40] = s.step;
    b[41] = 6000.0f;
    b[42] = s.bias;
    b[43] = s.intensity;
    b[44] = s.blurDepth;
    b[45] = s.blurNormal;
    b[46] = s.upDepth;
    b[47] = s.upNormal;
    b[48] = 2.0f;
    return b;
}

// Registers of the screen passes' tables.
constexpr u32 kViewRegister = 0, kBlockRegister = 4, kTexelRegister = 17, kSecondTexelRegister = 18,
              kTargetRegister = 19;

class IndirectPasses : public ::testing::Test {
protected:
    void SetUp() override {
        *mAdapter.out() = createAdapter();
        PresentParameters p = windowedParameters(16, 16);
        ASSERT_EQ(mAdapter->createDevice(0, 1, 1, 0x46, &p, mDevice.out()), kOk);
        ASSERT_EQ(mDevice->createVertexBuffer(1024, 0, 0, Pool::Managed, mBuffer.out()), kOk);
        const VertexElement elements[] = {{0, 0, 2, 0, 0, 0}, {kVertexElementEndStream, 0, 17, 0, 0, 0}};
        ASSERT_EQ(mDevice->createVertexDeclaration(elements, mDeclaration.out()), kOk);
        ASSERT_EQ(mDevice->setVertexDeclaration(mDeclaration.get()), kOk);
        ASSERT_EQ(mDevice->setStreamSource(0, mBuffer.get(), 0, 12), kOk);
        ASSERT_EQ(mDevice->setRenderState(RenderState::ZEnable, 0), kOk);
        ASSERT_EQ(mDevice->setRenderState(RenderState::CullMode, 1), kOk);
        ShaderBlobDesc vertex;
        vertex.stage = kVertexStage;
        vertex.routineId = utilityRoutineId("lightscreenvertex");
        vertex.outputs.push_back({0, 0});
        for (u32 i = 1; i < kModelVertexOutputs; ++i)
            vertex.outputs.push_back({5, i - 1});
        const std::vector<u32> code = writeShaderBlob(vertex);
        ASSERT_EQ(mDevice->createVertexShader(code.data(), static_cast<u32>(code.size()), mVertex.out()),
                  kOk);
        ASSERT_EQ(mDevice->setVertexShader(mVertex.get()), kOk);
        f32 rows[4][4];
        const Mat4 vp = viewProjection();
        for (u32 r = 0; r < 4; ++r)
            for (u32 c = 0; c < 4; ++c)
                rows[r][c] = static_cast<f32>(vp[r][c]);
        ASSERT_EQ(mDevice->setPixelShaderConstantF(kViewRegister, rows[0], 4), kOk);
        ASSERT_EQ(mDevice->beginScene(), kOk);
    }
    void TearDown() override {
        if (!mDevice)
            return;
        mDevice->endScene();
        for (u32 s = 0; s < 4; ++s)
            mDevice->setTexture(s, nullptr);
    }
    void useBlock(const Settings& s) {
        const std::array<f32, 52> b = indirectBlock(s);
        ASSERT_EQ(mDevice->setPixelShaderConstantF(kBlockRegister, b.data(), 13), kOk);
    }
    // A float target of width x height, cleared to 0; its texel in "gTargetSize".
    void useTarget(u32 width, u32 height) {
        mWidth = width;
        mHeight = height;
        ASSERT_EQ(mDevice->createTexture(width, height, 1, Usage::kRenderTarget, Format::A32B32G32R32F,
                                         Pool::Default, mTarget.out()),
                  kOk);
        ASSERT_EQ(mTarget->getSurfaceLevel(0, mTargetSurface.out()), kOk);
        ASSERT_EQ(mDevice->setRenderTarget(0, mTargetSurface.get()), kOk);
        ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, 0, 1.0f, 0), kOk);
        const f32 size[4] = {static_cast<f32>(width), static_cast<f32>(height), 1.0f / width, 1.0f / height};
        ASSERT_EQ(mDevice->setPixelShaderConstantF(kTargetRegister, size, 1), kOk);
    }
    // A texture of `texels` (row by row) at `sampler`, four floats or one 0xAARRGGBB word a texel.
    void useFloats(u32 s, u32 width, u32 height, const std::vector<Texel>& texels) {
        ASSERT_EQ(mDevice->createTexture(width, height, 1, 0, Format::A32B32G32R32F, Pool::Managed,
                                         mSources[s].out()),
                  kOk);
        testing::fillTexels(*mSources[s].get(), width, height,
                            [&](u32 x, u32 y) { return texels[size_t{y} * width + x]; });
        ASSERT_EQ(mDevice->setTexture(s, mSources[s].get()), kOk);
    }
    void useWords(u32 s, u32 width, u32 height, const std::vector<u32>& texels) {
        ASSERT_EQ(
            mDevice->createTexture(width, height, 1, 0, Format::A8R8G8B8, Pool::Managed, mSources[s].out()),
            kOk);
        testing::fillTexels(*mSources[s].get(), width, height,
                            [&](u32 x, u32 y) { return texels[size_t{y} * width + x]; });
        ASSERT_EQ(mDevice->setTexture(s, mSources[s].get()), kOk);
    }
    void useDepths(u32 s, u32 width, u32 height, const std::vector<f32>& depths) {
        ASSERT_EQ(mDevice->createTexture(width, height, 1, 0, Format::R32F, Pool::Managed, mSources[s].out()),
                  kOk);
        testing::fillTexels(*mSources[s].get(), width, height,
                            [&](u32 x, u32 y) { return depths[size_t{y} * width + x]; });
        ASSERT_EQ(mDevice->setTexture(s, mSources[s].get()), kOk);
    }
    // The depths as the scene's depth copy keeps them: 24 bits in the colour bytes, read under
    // decode mode 10.
    void useDepthCopy(u32 s, u32 width, u32 height, const std::vector<f32>& depths) {
        std::vector<u32> words;
        for (f32 d : depths)
            words.push_back(0xFF000000u | static_cast<u32>(std::lround(static_cast<f64>(d) * 16777215.0)));
        useWords(s, width, height, words);
    }
    void usePixel(const char* routine, std::vector<ShaderConstant> constants, std::vector<u32> words) {
        ShaderBlobDesc pixel;
        pixel.stage = kPixelStage;
        pixel.routineId = utilityRoutineId(routine);
        ASSERT_NE(pixel.routineId, 0u) << routine;
        pixel.constants = std::move(constants);
        pixel.outputs = {{kUsageColor, 0}};
        pixel.variantWords = std::move(words);
        const std::vector<u32> code = writeShaderBlob(pixel);
        ASSERT_EQ(mDevice->createPixelShader(code.data(), static_cast<u32>(code.size()), mPixel.out()), kOk);
        ASSERT_EQ(mDevice->setPixelShader(mPixel.get()), kOk);
    }
    void texelSize(u32 reg, u32 width, u32 height) {
        const f32 v[4] = {1.0f / width, 1.0f / height, 0, 0};
        ASSERT_EQ(mDevice->setPixelShaderConstantF(reg, v, 1), kOk);
    }
    void drawScreen() {
        const f32 quad[12] = {-1, 1, 0, -1, -1, 0, 1, 1, 0, 1, -1, 0};
        void* at = nullptr;
        ASSERT_EQ(mBuffer->lock(0, 0, &at, 0), kOk);
        std::memcpy(at, quad, sizeof quad);
        ASSERT_EQ(mBuffer->unlock(), kOk);
        ASSERT_EQ(mDevice->drawPrimitive(PrimitiveType::TriangleStrip, 0, 2), kOk);
    }
    std::vector<Texel> readBack() {
        std::vector<Texel> out;
        Held<Texture> copy;
        Held<Surface> level;
        EXPECT_EQ(
            mDevice->createTexture(mWidth, mHeight, 1, 0, Format::A32B32G32R32F, Pool::SystemMem, copy.out()),
            kOk);
        EXPECT_EQ(copy->getSurfaceLevel(0, level.out()), kOk);
        EXPECT_EQ(mDevice->getRenderTargetData(mTargetSurface.get(), level.get()), kOk);
        LockedRect locked;
        EXPECT_EQ(copy->lockRect(0, &locked, nullptr, Lock::kReadOnly), kOk);
        for (u32 y = 0; y < mHeight; ++y)
            for (u32 x = 0; x < mWidth; ++x) {
                Texel t;
                std::memcpy(t.data(), static_cast<const u8*>(locked.bits) + y * locked.pitch + x * 16, 16);
                out.push_back(t);
            }
        copy->unlockRect(0);
        return out;
    }

    u32 mWidth = 0, mHeight = 0;
    Held<Adapter> mAdapter;
    Held<Device> mDevice;
    Held<VertexBuffer> mBuffer;
    Held<VertexDeclaration> mDeclaration;
    Held<VertexShader> mVertex;
    Held<PixelShader> mPixel;
    Held<Texture> mTarget;
    Held<Surface> mTargetSurface;
    Held<Texture> mSources[4];
};

// A full G-buffer texel of normal n (n x 0.5 + 0.5 in 8 bits) and what it decodes to.
u32 normalWord(const V3& n) {
    u32 word = 0xFF000000u;
    for (u32 k = 0; k < 3; ++k)
        word |= static_cast<u32>(std::lround((n[k] * 0.5 + 0.5) * 255.0)) << (16 - 8 * k);
    return word;
}
V3 decodedNormal(u32 word) {
    V3 n;
    for (u32 k = 0; k < 3; ++k)
        n[k] = byteValue(channel(word, 16 - 8 * k)) * 2.0 - 1.0;
    return unit(n);
}

// The reduction: each reduced texel takes the full texel at its centre (full texel 2i + 1 of an
// 8 x 8 screen over 4 x 4), its normal decoded and the view depth its depth stands for; the sky
// (depth 1) leaves the texel empty.
TEST_F(IndirectPasses, TheReductionKeepsEachBlocksNormalAndViewDepth) {
    constexpr u32 kFull = 8, kReduced = 4;
    std::vector<u32> normals(kFull * kFull);
    std::vector<f32> depths(kFull * kFull);
    std::vector<f64> views(kFull * kFull);
    for (u32 y = 0; y < kFull; ++y)
        for (u32 x = 0; x < kFull; ++x) {
            const size_t i = size_t{y} * kFull + x;
            normals[i] = normalWord(unit({static_cast<f64>(x) - 3.5, 4.0, static_cast<f64>(y) - 3.5}));
            views[i] = 2.0 + 3.0 * x + 0.5 * y;
            depths[i] = x == 7 && y == 3 ? 1.0f : static_cast<f32>(depthOf(views[i]));
        }
    for (const bool copy : {false, true}) {
        SCOPED_TRACE(copy ? "the depth copy" : "a float depth");
        useTarget(kReduced, kReduced);
        useWords(0, kFull, kFull, normals);
        if (copy)
            useDepthCopy(1, kFull, kFull, depths);
        else
            useDepths(1, kFull, kFull, depths);
        usePixel("indirectreduce",
                 {floats("gViewProjection", kViewRegister, 4), floats("gTargetSize", kTargetRegister, 1),
                  sampler("s__LightTarget0", 0), sampler("s__FilterDepthTexture", 1)},
                 {0, 0, copy ? kDecodeDepthCopy : 0});
        drawScreen();
        const std::vector<Texel> got = readBack();
        for (u32 j = 0; j < kReduced; ++j)
            for (u32 i = 0; i < kReduced; ++i) {
                SCOPED_TRACE(::testing::Message() << "reduced " << i << "," << j);
                const size_t full = size_t{2 * j + 1} * kFull + (2 * i + 1);
                const Texel& t = got[size_t{j} * kReduced + i];
                if (depths[full] == 1.0f) {
                    EXPECT_EQ(t[3], 0.0f) << "nothing behind the sky";
                    continue;
                }
                // The view depth the stored depth gives back, not the one it came from.
                const f64 w = kB / (storedDepth(depths[full], copy) + kA);
                EXPECT_NEAR(t[3], w, 1e-4 * w);
                const V3 n = decodedNormal(normals[full]);
                for (u32 k = 0; k < 3; ++k)
                    EXPECT_NEAR(t[k], n[k], 1e-5);
            }
    }
}

// One tap pattern of the gather: whether offset (i, j) of reach K is in it.
bool inPattern(u32 pattern, s32 i, s32 j, s32 reach) {
    switch (pattern) {
    case 1:
        return (i + j) % 2 == 0;
    case 2:
        return std::abs(i) + std::abs(j) <= reach;
    case 3:
        return i == 0 || j == 0;
    default:
        return true;
    }
}

// The map of the gather tests: a floor (y 0, facing up) whose half x < 0 is lit; flux (0.8, 0.6,
// 0.4), depth 0.5 (the floor's) in 16 bits.
struct FloorMap {
    std::vector<u32> flux, normal;
    FloorMap() : flux(kMap * kMap), normal(kMap * kMap) {
        const u32 code = static_cast<u32>(std::lround(0.5 * 65535.0));
        for (u32 t = 0; t < kMap; ++t)
            for (u32 s = 0; s < kMap; ++s) {
                const size_t i = size_t{t} * kMap + s;
                const u32 lit = s < kMap / 2 ? 0x00CC9966u : 0x00000000u;
                flux[i] = (code >> 8) << 24 | lit;
                normal[i] = (code & 0xFFu) << 24 | (normalWord({0, 1, 0}) & 0xFFFFFFu);
            }
    }
};

// What the gather gives at point p of normal n: every in-map texel of the pattern's taps adds
// flux x max(0, n . (q - p)) x max(0, n_q . (p - q)) / max(|q - p|^4, bias), the sum times the
// light's colour and the intensity over the taps counted.
V3 expectedGather(const FloorMap& map, const Settings& s, u32 pattern, const V3& p, const V3& n) {
    const f64 u = (p[0] + 8) / 16, v = (p[2] + 8) / 16;
    const s32 reach = static_cast<s32>(std::floor(s.halfExtent / s.step));
    V3 sum{0, 0, 0};
    u32 count = 0;
    for (s32 j = -reach; j <= reach; ++j)
        for (s32 i = -reach; i <= reach; ++i) {
            if (!inPattern(pattern, i, j, reach))
                continue;
            const f64 fx = std::floor(u * kMap + i * s.step), fy = std::floor(v * kMap + j * s.step);
            if (fx < 0 || fy < 0 || fx >= kMap || fy >= kMap)
                continue;
            ++count;
            const size_t at = static_cast<size_t>(fy) * kMap + static_cast<size_t>(fx);
            const u32 f = map.flux[at], nw = map.normal[at];
            const f64 depth = static_cast<f64>(channel(f, 24) << 8 | channel(nw, 24)) / 65535.0;
            const V3 q = mapPoint((fx + 0.5) / kMap, (fy + 0.5) / kMap, depth);
            const V3 nq = decodedNormal(nw);
            const V3 d{q[0] - p[0], q[1] - p[1], q[2] - p[2]};
            const f64 d2 = dot(d, d);
            const f64 k =
                std::max(0.0, dot(n, d)) * std::max(0.0, -dot(nq, d)) / std::max(d2 * d2, f64{s.bias});
            for (u32 c = 0; c < 3; ++c)
                sum[c] += byteValue(channel(f, 16 - 8 * c)) * k;
        }
    const f64 scale = count > 0 ? s.intensity / count : 0.0;
    return {sum[0] * s.colour[0] * scale, sum[1] * s.colour[1] * scale, sum[2] * s.colour[2] * scale};
}

// A wall facing -x above the map's floor, every reduced pixel at view depth 4: those beside the lit
// half gather its flux, those past it see the floor's dark half or nothing. Each pixel against the
// sum over its taps, for every pattern, a step that is not whole and a bias that reaches no tap.
TEST_F(IndirectPasses, TheGatherSumsTheMapsFluxOverItsTapsAsTheBounceFormulaGives) {
    constexpr u32 kReduced = 4;
    constexpr f64 kW = 4.0;
    const V3 wall{-1, 0, 0};
    const FloorMap map;
    const struct {
        const char* name;
        u32 pattern;
        Settings settings;
    } cases[] = {
        {"square", 0, {}},
        {"checkerboard", 1, {}},
        {"diamond", 2, {}},
        {"cross", 3, {}},
        {"step of one and a half texels", 0, {.halfExtent = 5.0f, .step = 1.5f}},
        {"no bias", 0, {.bias = 1e-6f, .intensity = 40.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        useTarget(kReduced, kReduced);
        std::vector<Texel> surface(kReduced * kReduced,
                                   Texel{static_cast<f32>(wall[0]), 0.0f, 0.0f, static_cast<f32>(kW)});
        // One pixel without a surface.
        surface[1 * kReduced + 3] = Texel{0, 0, 0, 0};
        useFloats(0, kReduced, kReduced, surface);
        useWords(1, kMap, kMap, map.flux);
        useWords(2, kMap, kMap, map.normal);
        useBlock(c.settings);
        texelSize(kTexelRegister, kReduced, kReduced);
        usePixel("indirectgather",
                 {floats("gViewProjection", kViewRegister, 4), floats("gIndirectLight", kBlockRegister, 13),
                  floats("__LightTarget0__invsize", kTexelRegister, 1), sampler("s__LightTarget0", 0),
                  sampler("s__ReflectiveMap0", 1), sampler("s__ReflectiveMap1", 2)},
                 {0, 0, 0, 0, c.pattern});
        drawScreen();
        const std::vector<Texel> got = readBack();
        u32 lit = 0;
        for (u32 j = 0; j < kReduced; ++j)
            for (u32 i = 0; i < kReduced; ++i) {
                SCOPED_TRACE(::testing::Message() << "pixel " << i << "," << j);
                const Texel& t = got[size_t{j} * kReduced + i];
                if (j == 1 && i == 3) {
                    EXPECT_EQ(t, (Texel{0, 0, 0, 0}));
                    continue;
                }
                const V3 e = expectedGather(map, c.settings, c.pattern,
                                            pixelPoint(i, j, kReduced, kReduced, kW), wall);
                // A float sum of at most 121 terms of one sign: its rounding stays well inside 1e-4 of
                // the value; the points themselves come back from the depth within a few float steps.
                for (u32 k = 0; k < 3; ++k)
                    EXPECT_NEAR(t[k], e[k], 1e-4 * e[k] + 1e-6) << "channel " << k;
                lit += e[0] > 0.01 ? 1 : 0;
            }
        EXPECT_GE(lit, 4u) << "the wall beside the lit floor picks up its bounce";
    }
}

// The likeness of a tap to the centre: max(0, n . n_k)^normal factor / (1 + depth factor |w - w_k|),
// nothing for a tap without a surface.
f64 likeness(const Texel& a, const Texel& b, f64 depthFactor, f64 normalFactor) {
    if (!(b[3] > 0.0f))
        return 0.0;
    const f64 facing = std::max(0.0, static_cast<f64>(a[0]) * b[0] + static_cast<f64>(a[1]) * b[1] +
                                         static_cast<f64>(a[2]) * b[2]);
    return std::pow(facing, normalFactor) / (1.0 + depthFactor * std::fabs(static_cast<f64>(a[3]) - b[3]));
}

// A reduced row of surfaces whose depths and normals change, and bounces that differ: each blurred
// pixel is its taps' bounce weighted by their likeness, across for a row and down for a column, at
// each of the three widths.
TEST_F(IndirectPasses, TheBlurWeighsEachTapByItsLikenessToTheCentre) {
    constexpr u32 kLength = 8;
    std::vector<Texel> surface, bounce;
    for (u32 i = 0; i < kLength; ++i) {
        const V3 n = unit({0.1 * i, 1.0, i >= 5 ? 1.5 : 0.0});
        surface.push_back({static_cast<f32>(n[0]), static_cast<f32>(n[1]), static_cast<f32>(n[2]),
                           i == 2 ? 0.0f : static_cast<f32>(3.0 + 0.7 * i)});
        bounce.push_back({0.1f * i, 1.0f - 0.1f * i, i % 2 == 0 ? 0.5f : 0.0f, 1.0f});
    }
    const Settings settings;
    for (u32 axis = 0; axis < 2; ++axis)
        for (u32 taps = 1; taps <= 3; ++taps) {
            SCOPED_TRACE(::testing::Message() << (axis == 0 ? "across" : "down") << " " << taps << " taps");
            const u32 width = axis == 0 ? kLength : 1, height = axis == 0 ? 1 : kLength;
            useTarget(width, height);
            useFloats(0, width, height, surface);
            useFloats(1, width, height, bounce);
            useBlock(settings);
            texelSize(kTexelRegister, width, height);
            const char* names[2][3] = {{"indirectblurx1", "indirectblurx2", "indirectblurx3"},
                                       {"indirectblury1", "indirectblury2", "indirectblury3"}};
            usePixel(names[axis][taps - 1],
                     {floats("gIndirectLight", kBlockRegister, 13),
                      floats("__IndirectLightInput__invsize", kTexelRegister, 1),
                      sampler("s__LightTarget0", 0), sampler("s__IndirectLightInput", 1)},
                     {0, 0, 0});
            drawScreen();
            const std::vector<Texel> got = readBack();
            for (u32 i = 0; i < kLength; ++i) {
                SCOPED_TRACE(::testing::Message() << "pixel " << i);
                if (surface[i][3] == 0.0f) {
                    EXPECT_EQ(got[i], (Texel{0, 0, 0, 0}));
                    continue;
                }
                V3 sum{0, 0, 0};
                f64 total = 0;
                for (s32 k = -static_cast<s32>(taps); k <= static_cast<s32>(taps); ++k) {
                    const s32 at = static_cast<s32>(i) + k;
                    if (at < 0 || at >= static_cast<s32>(kLength))
                        continue;
                    const f64 weight =
                        likeness(surface[i], surface[at], settings.blurDepth, settings.blurNormal);
                    for (u32 c = 0; c < 3; ++c)
                        sum[c] += weight * bounce[at][c];
                    total += weight;
                }
                for (u32 c = 0; c < 3; ++c)
                    EXPECT_NEAR(got[i][c], sum[c] / total, 1e-5) << "channel " << c;
            }
        }
}

// The upsampling of a 4 x 4 reduced bounce to an 8 x 8 screen: a full pixel takes the four reduced
// texels around its centre by bilinear share times likeness (its own normal from the 8-bit
// G-buffer, its view depth from the depth), or the likest one alone; the sky gets nothing.
TEST_F(IndirectPasses, TheUpsamplingWeighsTheFourReducedTexelsByShareAndLikeness) {
    constexpr u32 kFull = 8, kReduced = 4;
    std::vector<u32> normals(kFull * kFull);
    std::vector<f32> depths(kFull * kFull);
    for (u32 y = 0; y < kFull; ++y)
        for (u32 x = 0; x < kFull; ++x) {
            const size_t i = size_t{y} * kFull + x;
            normals[i] = normalWord(unit({x < 4 ? 0.0 : 1.0, 1.0, 0.0}));
            depths[i] = x == 0 && y == 7 ? 1.0f : static_cast<f32>(depthOf(4.0 + 0.53 * x + 0.27 * y));
        }
    std::vector<Texel> surface, bounce;
    for (u32 j = 0; j < kReduced; ++j)
        for (u32 i = 0; i < kReduced; ++i) {
            const V3 n = unit({i < 2 ? 0.0 : 1.0, 1.0, 0.0});
            surface.push_back({static_cast<f32>(n[0]), static_cast<f32>(n[1]), static_cast<f32>(n[2]),
                               i == 3 && j == 0 ? 0.0f : static_cast<f32>(4.25 + 1.07 * i + 0.61 * j)});
            bounce.push_back({0.2f + 0.1f * i, 0.5f + 0.1f * j, 0.3f, 1.0f});
        }
    const Settings settings;
    for (const auto& [likest, copy] : {std::pair{false, false}, {true, false}, {false, true}}) {
        SCOPED_TRACE(likest ? "the likest texel" : "weighted");
        SCOPED_TRACE(copy ? "the depth copy" : "a float depth");
        useTarget(kFull, kFull);
        useWords(0, kFull, kFull, normals);
        if (copy)
            useDepthCopy(1, kFull, kFull, depths);
        else
            useDepths(1, kFull, kFull, depths);
        useFloats(2, kReduced, kReduced, surface);
        useFloats(3, kReduced, kReduced, bounce);
        useBlock(settings);
        texelSize(kTexelRegister, kFull, kFull);
        texelSize(kSecondTexelRegister, kReduced, kReduced);
        usePixel(likest ? "indirectupsamplelikest" : "indirectupsample",
                 {floats("gViewProjection", kViewRegister, 4), floats("gIndirectLight", kBlockRegister, 13),
                  floats("__FilterDepthTexture__invsize", kTexelRegister, 1),
                  floats("__DeferredTarget1__invsize", kSecondTexelRegister, 1),
                  sampler("s__LightTarget0", 0), sampler("s__FilterDepthTexture", 1),
                  sampler("s__DeferredTarget1", 2), sampler("s__IndirectLightInput", 3)},
                 {0, 0, copy ? kDecodeDepthCopy : 0, 0, 0});
        drawScreen();
        const std::vector<Texel> got = readBack();
        for (u32 y = 0; y < kFull; ++y)
            for (u32 x = 0; x < kFull; ++x) {
                SCOPED_TRACE(::testing::Message() << "pixel " << x << "," << y);
                const size_t full = size_t{y} * kFull + x;
                const Texel& t = got[full];
                if (depths[full] == 1.0f) {
                    EXPECT_EQ(t, (Texel{0, 0, 0, 0}));
                    continue;
                }
                // (The depths are uneven so that no two texels tie for the likest.)
                const V3 n = decodedNormal(normals[full]);
                const Texel own{static_cast<f32>(n[0]), static_cast<f32>(n[1]), static_cast<f32>(n[2]),
                                static_cast<f32>(kB / (storedDepth(depths[full], copy) + kA))};
                // Full pixel x's centre lies at reduced coordinate (x + 0.5) / 2 - 0.5.
                const f64 fx = (x + 0.5) / 2.0 - 0.5, fy = (y + 0.5) / 2.0 - 0.5;
                const f64 x0 = std::floor(fx), y0 = std::floor(fy);
                V3 sum{0, 0, 0};
                f64 total = 0, best = 0;
                for (u32 k = 0; k < 4; ++k) {
                    const u32 rx = static_cast<u32>(std::clamp(x0 + (k & 1), 0.0, kReduced - 1.0));
                    const u32 ry = static_cast<u32>(std::clamp(y0 + (k >> 1), 0.0, kReduced - 1.0));
                    const size_t r = size_t{ry} * kReduced + rx;
                    const f64 like = likeness(own, surface[r], settings.upDepth, settings.upNormal);
                    const f64 share =
                        ((k & 1) ? fx - x0 : 1 - (fx - x0)) * ((k >> 1) ? fy - y0 : 1 - (fy - y0));
                    if (likest) {
                        if (like > best) {
                            best = like;
                            sum = {bounce[r][0], bounce[r][1], bounce[r][2]};
                            total = 1;
                        }
                        continue;
                    }
                    for (u32 c = 0; c < 3; ++c)
                        sum[c] += share * like * bounce[r][c];
                    total += share * like;
                }
                for (u32 c = 0; c < 3; ++c)
                    EXPECT_NEAR(t[c], total > 0 ? sum[c] / total : 0.0, 1e-4) << "channel " << c;
                EXPECT_EQ(t[3], 0.0f) << "the accumulation's alpha is left alone";
            }
    }
}

} // namespace indirect_routine_test
} // namespace port::gpu
