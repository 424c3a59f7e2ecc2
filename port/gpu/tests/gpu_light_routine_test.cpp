// The light volumes' routines drawing into a light-accumulation target: a floor seen by a camera
// in perspective, its depth and normal in the targets the passes read, and each light's share at
// chosen pixels computed here in double precision from the light's own parameters.

#include "port/gpu/gpu_routine_support.h"
#include "port/gpu/gpu_shader_internal.h"
#include "port/gpu/tests/gpu_draw_support.h"
#include "port/gpu/tests/gpu_light_blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

namespace port::gpu {
namespace light_routine_test {

using testing::channel;
using testing::floats;
using testing::Held;
using testing::sampler;
using testing::windowedParameters;
using namespace testing::light_blocks;

using Vec3 = D3;
using Mat4 = std::array<std::array<f64, 4>, 4>;

constexpr u32 kSize = 16;
constexpr f64 kPi = 3.14159265358979323846;
// Register layout of the blobs, as the package orders the blocks: CBView first.
constexpr u32 kViewRegister = 0, kWorldRegister = 27, kLightRegister = 30, kFadeRegister = 42,
              kTexelRegister = 43;

Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
Mat4 multiply(const Mat4& a, const Mat4& b) {
    Mat4 m{};
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c)
            for (u32 k = 0; k < 4; ++k)
                m[r][c] += a[r][k] * b[k][c];
    return m;
}
std::array<f64, 4> transform(const std::array<f64, 4>& p, const Mat4& m) {
    std::array<f64, 4> q{};
    for (u32 c = 0; c < 4; ++c)
        for (u32 k = 0; k < 4; ++k)
            q[c] += p[k] * m[k][c];
    return q;
}

// A right-handed camera at (0, 8, 8) looking at (0, 5, 0), the sky in its top rows, 60 degrees high, near 1,
// far 100, as row-vector matrices.
Mat4 viewProjection() {
    const Vec3 eye{0, 8, 8}, up{0, 1, 0};
    const Vec3 z = unit(sub(eye, Vec3{0, 5, 0}));
    const Vec3 x = unit(cross(up, z));
    const Vec3 y = cross(z, x);
    const Mat4 view{{{x[0], y[0], z[0], 0},
                     {x[1], y[1], z[1], 0},
                     {x[2], y[2], z[2], 0},
                     {-dot(x, eye), -dot(y, eye), -dot(z, eye), 1}}};
    const f64 ys = 1.0 / std::tan(kPi / 6.0), zn = 1.0, zf = 100.0;
    const Mat4 projection{
        {{ys, 0, 0, 0}, {0, ys, 0, 0}, {0, 0, zf / (zn - zf), -1}, {0, 0, zn * zf / (zn - zf), 0}}};
    return multiply(view, projection);
}

// Where the ray through the centre of pixel (px, py) (whole window coordinates) meets the floor
// y = 0; false when it does not between the camera's near and far planes.
bool floorPoint(const Mat4& vp, u32 px, u32 py, Vec3& point, f64& depth) {
    const f64 nx = px / (kSize / 2.0) - 1.0, ny = 1.0 - py / (kSize / 2.0);
    // Solve p . vp = clip for two depths by the ray's parametric form: the eye and a point on it.
    const Vec3 eye{0, 8, 8};
    // Unproject by solving the 3x3 system of the clip point at depth 0.5 (w free).
    Mat4 m = vp;
    // The inverse by Gauss-Jordan.
    Mat4 inv{};
    for (u32 i = 0; i < 4; ++i)
        inv[i][i] = 1;
    for (u32 c = 0; c < 4; ++c) {
        u32 p = c;
        for (u32 r = c + 1; r < 4; ++r)
            if (std::fabs(m[r][c]) > std::fabs(m[p][c]))
                p = r;
        std::swap(m[p], m[c]);
        std::swap(inv[p], inv[c]);
        const f64 d = m[c][c];
        for (u32 k = 0; k < 4; ++k) {
            m[c][k] /= d;
            inv[c][k] /= d;
        }
        for (u32 r = 0; r < 4; ++r)
            if (r != c) {
                const f64 f = m[r][c];
                for (u32 k = 0; k < 4; ++k) {
                    m[r][k] -= f * m[c][k];
                    inv[r][k] -= f * inv[c][k];
                }
            }
    }
    const std::array<f64, 4> q = transform({nx, ny, 0.5, 1}, inv);
    const Vec3 on{q[0] / q[3], q[1] / q[3], q[2] / q[3]};
    const Vec3 ray = sub(on, eye);
    if (!(ray[1] < 0))
        return false;
    const f64 t = -eye[1] / ray[1];
    point = {eye[0] + ray[0] * t, 0.0, eye[2] + ray[2] * t};
    const std::array<f64, 4> clip = transform({point[0], point[1], point[2], 1}, vp);
    depth = clip[2] / clip[3];
    // Past the far plane the camera sees no floor.
    return depth < 1.0;
}

// The normal target's texel for (0, 1, 0) and the normal it decodes to.
constexpr u32 kUpTexel = 0xFF80FF80u;
Vec3 decodedUp() {
    const f64 half = 128.0 / 255.0 * 2.0 - 1.0;
    return unit(Vec3{half, 1.0, half});
}

class LightVolumeDraw : public ::testing::Test {
protected:
    void SetUp() override {
        *mAdapter.out() = createAdapter();
        PresentParameters p = windowedParameters(kSize, kSize);
        p.enableAutoDepthStencil = true;
        ASSERT_EQ(mAdapter->createDevice(0, 1, 1, 0x46, &p, mDevice.out()), kOk);
        ASSERT_EQ(mDevice->getBackBuffer(0, 0, mBack.out()), kOk);
        ASSERT_EQ(mDevice->createVertexBuffer(4096, 0, 0, Pool::Managed, mBuffer.out()), kOk);
        // The volumes' position-only layout.
        const VertexElement elements[] = {{0, 0, 2, 0, 0, 0}, {kVertexElementEndStream, 0, 17, 0, 0, 0}};
        ASSERT_EQ(mDevice->createVertexDeclaration(elements, mDeclaration.out()), kOk);
        ASSERT_EQ(mDevice->setVertexDeclaration(mDeclaration.get()), kOk);
        ASSERT_EQ(mDevice->setStreamSource(0, mBuffer.get(), 0, 12), kOk);
        // The accumulation's additive blend; no depth test.
        ASSERT_EQ(mDevice->setRenderState(RenderState::ZEnable, 0), kOk);
        ASSERT_EQ(mDevice->setRenderState(RenderState::AlphaBlendEnable, 1), kOk);
        ASSERT_EQ(mDevice->setRenderState(RenderState::SrcBlend, 2), kOk);
        ASSERT_EQ(mDevice->setRenderState(RenderState::DestBlend, 2), kOk);
        mViewProjection = viewProjection();
        makeSurface();
        ASSERT_EQ(mDevice->beginScene(), kOk);
        ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget | ClearFlag::kStencil, 0xFF000000u, 1.0f, 0),
                  kOk);
    }
    void TearDown() override {
        if (mDevice) {
            mDevice->endScene();
            for (u32 sampler = 0; sampler < 3; ++sampler)
                mDevice->setTexture(sampler, nullptr);
        }
    }

    // The floor's depth at each pixel (1 where the sky is) and its normal, straight up.
    void makeSurface() {
        ASSERT_EQ(mDevice->createTexture(kSize, kSize, 1, 0, Format::R32F, Pool::Managed, mDepth.out()), kOk);
        ASSERT_EQ(mDevice->createTexture(kSize, kSize, 1, 0, Format::A8R8G8B8, Pool::Managed, mNormal.out()),
                  kOk);
        LockedRect depth, normal;
        ASSERT_EQ(mDepth->lockRect(0, &depth, nullptr, 0), kOk);
        ASSERT_EQ(mNormal->lockRect(0, &normal, nullptr, 0), kOk);
        for (u32 y = 0; y < kSize; ++y)
            for (u32 x = 0; x < kSize; ++x) {
                Vec3 point;
                f64 d = 1.0;
                if (!floorPoint(mViewProjection, x, y, point, d))
                    d = 1.0;
                const f32 stored = static_cast<f32>(d);
                std::memcpy(static_cast<u8*>(depth.bits) + y * depth.pitch + x * 4, &stored, 4);
                std::memcpy(static_cast<u8*>(normal.bits) + y * normal.pitch + x * 4, &kUpTexel, 4);
            }
        ASSERT_EQ(mDepth->unlockRect(0), kOk);
        ASSERT_EQ(mNormal->unlockRect(0), kOk);
        ASSERT_EQ(mDevice->setTexture(0, mDepth.get()), kOk);
        ASSERT_EQ(mDevice->setTexture(1, mNormal.get()), kOk);
    }

    // The floor's depth as the scene's depth copy keeps it: 24 bits in the colour bytes of an
    // A8R8G8B8 texture, read under decode mode 10.
    void useDepthCopy() {
        ASSERT_EQ(mDevice->createTexture(kSize, kSize, 1, 0, Format::A8R8G8B8, Pool::Managed, mDepth.out()),
                  kOk);
        LockedRect depth;
        ASSERT_EQ(mDepth->lockRect(0, &depth, nullptr, 0), kOk);
        for (u32 y = 0; y < kSize; ++y)
            for (u32 x = 0; x < kSize; ++x) {
                Vec3 point;
                f64 d = 1.0;
                if (!floorPoint(mViewProjection, x, y, point, d))
                    d = 1.0;
                const u32 code = static_cast<u32>(std::lround(d * 16777215.0));
                const u32 texel = 0xFF000000u | code;
                std::memcpy(static_cast<u8*>(depth.bits) + y * depth.pitch + x * 4, &texel, 4);
            }
        ASSERT_EQ(mDepth->unlockRect(0), kOk);
        ASSERT_EQ(mDevice->setTexture(0, mDepth.get()), kOk);
        mDepthWord = 10;
    }

    void useShaders(const char* vertexRoutine, const char* pixelRoutine) {
        ShaderBlobDesc vertex;
        vertex.stage = kVertexStage;
        vertex.routineId = utilityRoutineId(vertexRoutine);
        vertex.constants = {floats("gViewProjection", kViewRegister, 4),
                            floats("gWorldRows", kWorldRegister, 3)};
        std::vector<u32> code = writeShaderBlob(vertex);
        ASSERT_EQ(mDevice->createVertexShader(code.data(), static_cast<u32>(code.size()), mVertex.out()),
                  kOk);
        ASSERT_FALSE(mVertex->isNullRoutine());
        ASSERT_EQ(mDevice->setVertexShader(mVertex.get()), kOk);
        ShaderBlobDesc pixel;
        pixel.stage = kPixelStage;
        pixel.routineId = utilityRoutineId(pixelRoutine);
        pixel.constants = {floats("gViewProjection", kViewRegister, 4),
                           floats("gLight0", kLightRegister, 12),
                           floats("gLightVolumeFade", kFadeRegister, 1),
                           floats("__FilterDepthTexture_02189__invsize", kTexelRegister, 1),
                           sampler("s__FilterDepthTexture", 0),
                           sampler("s__LightTarget0", 1),
                           sampler("s__LightMaskTexture", 2)};
        pixel.outputs = {{kUsageColor, 0}};
        pixel.variantWords = {0, mDepthWord, 0, 0};
        code = writeShaderBlob(pixel);
        ASSERT_EQ(mDevice->createPixelShader(code.data(), static_cast<u32>(code.size()), mPixel.out()), kOk);
        ASSERT_FALSE(mPixel->isNullRoutine());
        ASSERT_EQ(mDevice->setPixelShader(mPixel.get()), kOk);
        f32 rows[4][4];
        for (u32 r = 0; r < 4; ++r)
            for (u32 c = 0; c < 4; ++c)
                rows[r][c] = static_cast<f32>(mViewProjection[r][c]);
        ASSERT_EQ(mDevice->setVertexShaderConstantF(kViewRegister, rows[0], 4), kOk);
        ASSERT_EQ(mDevice->setPixelShaderConstantF(kViewRegister, rows[0], 4), kOk);
        const f32 texel[4] = {1.0f / kSize, 1.0f / kSize, 0, 0};
        ASSERT_EQ(mDevice->setPixelShaderConstantF(kTexelRegister, texel, 1), kOk);
    }
    void setLight(const Light& light, f32 fade) {
        ASSERT_EQ(mDevice->setPixelShaderConstantF(kLightRegister, light.block.data(), 12), kOk);
        const f32 block[4] = {fade, 0, 0, 0};
        ASSERT_EQ(mDevice->setPixelShaderConstantF(kFadeRegister, block, 1), kOk);
    }
    void drawVertices(const std::vector<f32>& xyz) {
        void* at = nullptr;
        ASSERT_EQ(mBuffer->lock(0, 0, &at, 0), kOk);
        std::memcpy(at, xyz.data(), xyz.size() * sizeof(f32));
        ASSERT_EQ(mBuffer->unlock(), kOk);
        ASSERT_EQ(mDevice->drawPrimitive(PrimitiveType::TriangleList, 0, static_cast<u32>(xyz.size() / 9)),
                  kOk);
    }
    // The light-volume unit cube, placed by world rows of scale `s` about `centre`; only the faces
    // turned towards the camera are drawn.
    void drawCube(const Vec3& centre, f64 s) {
        const f32 world[12] = {static_cast<f32>(s),
                               0,
                               0,
                               static_cast<f32>(centre[0]),
                               0,
                               static_cast<f32>(s),
                               0,
                               static_cast<f32>(centre[1]),
                               0,
                               0,
                               static_cast<f32>(s),
                               static_cast<f32>(centre[2])};
        ASSERT_EQ(mDevice->setVertexShaderConstantF(kWorldRegister, world, 3), kOk);
        static const f32 corners[8][3] = {{-1, 1, -1}, {1, 1, -1}, {1, -1, -1}, {-1, -1, -1},
                                          {-1, 1, 1},  {1, 1, 1},  {1, -1, 1},  {-1, -1, 1}};
        static const u16 indices[36] = {0, 1, 2, 0, 2, 3, 1, 5, 6, 1, 6, 2, 5, 4, 7, 5, 7, 6,
                                        4, 0, 3, 4, 3, 7, 4, 5, 1, 4, 1, 0, 3, 2, 6, 3, 6, 7};
        std::vector<f32> xyz;
        for (u16 i : indices)
            xyz.insert(xyz.end(), corners[i], corners[i] + 3);
        drawVertices(xyz);
    }
    // The full-screen quad of the volumes, as two triangles of clip points.
    void drawScreen() { drawVertices({-1, 1, 0, 1, 1, 0, -1, -1, 0, 1, 1, 0, 1, -1, 0, -1, -1, 0}); }

    Mat4 mViewProjection{};
    Held<Adapter> mAdapter;
    Held<Device> mDevice;
    Held<Surface> mBack;
    Held<VertexBuffer> mBuffer;
    Held<VertexShader> mVertex;
    Held<PixelShader> mPixel;
    Held<VertexDeclaration> mDeclaration;
    Held<Texture> mDepth, mNormal;
    u32 mDepthWord = 0; // the depth sampler's decode word
};

// What a light adds at a floor point, from its parameters: colour x attenuation x max(0, N . L).
struct Expected {
    enum Kind { Point, Infinite } kind;
    Vec3 position, colour;
    f64 start, end;
    f64 fade;
    Light block() const {
        return kind == Point ? point(position, colour, start, end) : infinite(position, colour);
    }
    Vec3 light(const Vec3& p) const {
        Vec3 l;
        const f64 k = block().share(p, l) * std::max(0.0, dot(decodedUp(), l)) * fade;
        return {colour[0] * k, colour[1] * k, colour[2] * k};
    }
};

void expectPixel(u32 pixel, const Vec3& light) {
    for (u32 c = 0; c < 3; ++c) {
        const f64 code = std::round(std::clamp(light[c], 0.0, 1.0) * 255.0);
        EXPECT_NEAR(static_cast<f64>(channel(pixel, 16 - 8 * c)), code, 3.0) << "channel " << c;
    }
}

// Every pixel of `back` against light `e` at its floor point through `viewProjection`, the sky
// black; how many pixels the light reaches and how many it leaves dark.
struct FloorCounts {
    u32 lit = 0, dark = 0;
};
FloorCounts expectFloorLitBy(Surface& back, const Mat4& viewProjection, u32 size, const Expected& e) {
    FloorCounts counts;
    for (u32 y = 0; y < size; ++y)
        for (u32 x = 0; x < size; ++x) {
            SCOPED_TRACE(::testing::Message() << x << "," << y);
            Vec3 p;
            f64 depth;
            const u32 pixel = back.pixel(x, y);
            if (!floorPoint(viewProjection, x, y, p, depth)) {
                EXPECT_EQ(pixel & 0xFFFFFFu, 0u) << "the sky";
                continue;
            }
            const Vec3 light = e.light(p);
            expectPixel(pixel, light);
            counts.lit += light[0] + light[1] + light[2] > 0.02 ? 1 : 0;
            counts.dark += light[0] + light[1] + light[2] == 0.0 ? 1 : 0;
        }
    return counts;
}

// Every pixel of the target against the light's share at its floor point: the point light's pool
// under its volume (full inside its start, falling to none at its end, nothing past it), the
// infinite light's N . L over the whole floor; the sky (depth 1) gets nothing.
TEST_F(LightVolumeDraw, EachFloorPixelGetsTheLightsColourTimesAttenuationTimesNDotL) {
    const Vec3 pointAt{0.5, 1.5, -0.5};
    const struct {
        const char* name;
        Expected expected;
        bool mesh; // the volume's cube, or the full-screen quad
    } cases[] = {
        {"point light through its volume", {Expected::Point, pointAt, {1.0, 0.8, 0.4}, 1.0, 4.0, 1.0}, true},
        {"faded point light", {Expected::Point, pointAt, {1.0, 0.8, 0.4}, 1.0, 4.0, 0.5}, true},
        {"white point light, short range", {Expected::Point, {-1, 0.5, 1}, {1, 1, 1}, 0.25, 2.0, 1.0}, true},
        {"red point light", {Expected::Point, {-1, 0.5, 1}, {1, 0, 0}, 0.25, 2.0, 1.0}, true},
        {"infinite light over the screen",
         {Expected::Infinite, {1, 2, 0.5}, {0.6, 0.9, 0.3}, 0, 0, 1.0},
         false},
        {"infinite light from below", {Expected::Infinite, {0, -1, 0}, {1, 1, 1}, 0, 0, 1.0}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, 0xFF000000u, 1.0f, 0), kOk);
        const Expected& e = c.expected;
        const Light block = e.block();
        setLight(block, static_cast<f32>(e.fade));
        Expected unfaded = e;
        if (!c.mesh)
            unfaded.fade = 1.0;
        if (c.mesh) {
            useShaders("modelvertex", "lightaccumulation");
            ASSERT_EQ(mDevice->setRenderState(RenderState::CullMode, 3), kOk);
            drawCube(e.position, e.end * 1.0823922);
        } else {
            useShaders("lightscreenvertex", "lightscreenaccumulation");
            ASSERT_EQ(mDevice->setRenderState(RenderState::CullMode, 1), kOk);
            drawScreen();
        }
        const auto [lit, dark] = expectFloorLitBy(*mBack.get(), mViewProjection, kSize, unfaded);
        if (e.position[1] > 0) {
            EXPECT_GT(lit, 4u) << "the light reaches the floor";
        }
        if (c.mesh) {
            EXPECT_GT(dark, 4u) << "floor out of the light's reach";
        }
    }
}

// The stencil-marking pass adds nothing to the target but lets the device mark what it covers;
// the accumulation drawn over the whole screen against the mark lights the marked pixels alone.
// The scene's depth copy read through its decode lights the floor as a float depth does: the point
// light's pool through its volume and the infinite light over the screen.
TEST_F(LightVolumeDraw, TheDepthCopysTwentyFourBitsPlaceTheSurfaceAsAFloatDepthDoes) {
    useDepthCopy();
    const struct {
        Expected expected;
        bool mesh;
    } cases[] = {
        {{Expected::Point, {0.5, 1.5, -0.5}, {1.0, 0.8, 0.4}, 1.0, 4.0, 1.0}, true},
        {{Expected::Infinite, {1, 2, 0.5}, {0.6, 0.9, 0.3}, 0, 0, 1.0}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mesh ? "point" : "infinite");
        ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, 0xFF000000u, 1.0f, 0), kOk);
        const Expected& e = c.expected;
        setLight(e.block(), 1.0f);
        if (c.mesh) {
            useShaders("modelvertex", "lightaccumulation");
            ASSERT_EQ(mDevice->setRenderState(RenderState::CullMode, 3), kOk);
            drawCube(e.position, e.end * 1.0823922);
        } else {
            useShaders("lightscreenvertex", "lightscreenaccumulation");
            ASSERT_EQ(mDevice->setRenderState(RenderState::CullMode, 1), kOk);
            drawScreen();
        }
        const u32 lit = expectFloorLitBy(*mBack.get(), mViewProjection, kSize, e).lit;
        EXPECT_GT(lit, 4u);
    }
}

TEST_F(LightVolumeDraw, TheStencilMarkLimitsTheLightToWhatTheVolumeCovered) {
    const Expected light{Expected::Infinite, {0, 1, 0}, {0.5, 0.5, 0.5}, 0, 0, 1.0};
    setLight(infinite(light.position, light.colour), 1.0f);
    ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, 0xFF204060u, 1.0f, 0), kOk);
    ASSERT_EQ(mDevice->setRenderState(RenderState::CullMode, 1), kOk);
    ASSERT_EQ(mDevice->setRenderState(RenderState::StencilEnable, 1), kOk);
    // Mark: always pass, replace with 1; the left half of the screen.
    useShaders("lightscreenvertex", "lightstencil");
    ASSERT_EQ(mDevice->setRenderState(RenderState::StencilFunc, 8), kOk);
    ASSERT_EQ(mDevice->setRenderState(RenderState::StencilPass, 3), kOk);
    ASSERT_EQ(mDevice->setRenderState(RenderState::StencilRef, 1), kOk);
    drawVertices({-1, 1, 0, 0, 1, 0, -1, -1, 0, 0, 1, 0, 0, -1, 0, -1, -1, 0});
    // Light where the mark is 1, keeping it.
    useShaders("lightscreenvertex", "lightscreenaccumulation");
    ASSERT_EQ(mDevice->setRenderState(RenderState::StencilFunc, 3), kOk);
    ASSERT_EQ(mDevice->setRenderState(RenderState::StencilPass, 1), kOk);
    drawScreen();
    ASSERT_EQ(mDevice->setRenderState(RenderState::StencilEnable, 0), kOk);
    for (u32 y = 0; y < kSize; ++y)
        for (u32 x = 0; x < kSize; ++x) {
            SCOPED_TRACE(::testing::Message() << x << "," << y);
            Vec3 p;
            f64 depth;
            const u32 pixel = mBack->pixel(x, y);
            Vec3 added{0, 0, 0};
            if (x < kSize / 2 && floorPoint(mViewProjection, x, y, p, depth))
                added = light.light(p);
            const Vec3 clear{0x20 / 255.0, 0x40 / 255.0, 0x60 / 255.0};
            expectPixel(pixel, {clear[0] + added[0], clear[1] + added[1], clear[2] + added[2]});
        }
}

// A draw without the light, the depth texture or the view-projection adds black: a partial set-up
// draws, and draws no light.
TEST_F(LightVolumeDraw, WithoutTheLightOrTheSurfaceNothingIsAdded) {
    const struct {
        const char* name;
        bool light, depth, viewProjection;
    } cases[] = {
        {"no light", false, true, true},
        {"no depth texture", true, false, true},
        {"no view-projection", true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, 0xFF204060u, 1.0f, 0), kOk);
        useShaders("lightscreenvertex", "lightscreenaccumulation");
        ASSERT_EQ(mDevice->setRenderState(RenderState::CullMode, 1), kOk);
        setLight(c.light ? infinite({0, 1, 0}, {1, 1, 1}) : Light{}, 1.0f);
        ASSERT_EQ(mDevice->setTexture(0, c.depth ? mDepth.get() : nullptr), kOk);
        if (!c.viewProjection) {
            const f32 zero[16] = {};
            ASSERT_EQ(mDevice->setPixelShaderConstantF(kViewRegister, zero, 4), kOk);
        }
        drawScreen();
        for (u32 y = 0; y < kSize; ++y)
            for (u32 x = 0; x < kSize; ++x)
                ASSERT_EQ(mBack->pixel(x, y) & 0xFFFFFFu, 0x204060u) << x << "," << y;
        ASSERT_EQ(mDevice->setTexture(0, mDepth.get()), kOk);
    }
}

// A light casting into a shadow group is scaled, where the volume binds the scene's light mask, by
// (1 - w0 s0)(1 - w1 s1) at the pixel: s0 = max(r, b) and s1 = max(g, a) of the mask there, w0 and
// w1 the light block's floats 3 and 7 held to 0..1. The floor's right half, where the mask is clear,
// gets the whole light, as every pixel does without a mask.
TEST_F(LightVolumeDraw, TheAccumulationIsScaledByWhatTheLightMaskLeavesOfTheLight) {
    using Texel = std::array<f32, 4>;
    const struct {
        const char* name;
        Texel mask;
        f32 w0, w1;
        bool bound;
        f64 left; // what the mask leaves of the light on the left half
    } cases[] = {
        {"group 0 in blue", {0.2f, 0, 0.6f, 0}, 1, 0, true, 0.4},
        {"group 1 in green and alpha, half weight", {0, 0.8f, 0, 0.4f}, 0, 0.5f, true, 0.6},
        {"both groups", {1, 0.5f, 0, 0}, 0.5f, 1, true, 0.25},
        {"no group weight", {1, 1, 1, 1}, 0, 0, true, 1.0},
        {"no mask bound", {1, 1, 1, 1}, 1, 1, false, 1.0},
    };
    Held<Texture> mask;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, 0xFF000000u, 1.0f, 0), kOk);
        useShaders("lightscreenvertex", "lightscreenaccumulation");
        ASSERT_EQ(mDevice->setRenderState(RenderState::CullMode, 1), kOk);
        Expected e{Expected::Infinite, {1, 2, 0.5}, {0.9, 0.8, 0.6}, 0, 0, 1.0};
        Light block = e.block();
        block.block[3] = c.w0;
        block.block[7] = c.w1;
        setLight(block, 1.0f);
        if (c.bound) {
            ASSERT_EQ(
                mDevice->createTexture(kSize, kSize, 1, 0, Format::A32B32G32R32F, Pool::Managed, mask.out()),
                kOk);
            testing::fillTexels(*mask.get(), kSize, kSize, [&](u32 x, u32) {
                return x < kSize / 2 ? c.mask : Texel{0, 0, 0, 0};
            });
        }
        ASSERT_EQ(mDevice->setTexture(2, c.bound ? mask.get() : nullptr), kOk);
        drawScreen();
        u32 checked = 0;
        for (u32 y = 0; y < kSize; ++y)
            for (u32 x = 0; x < kSize; ++x) {
                SCOPED_TRACE(::testing::Message() << x << "," << y);
                Vec3 p;
                f64 depth;
                if (!floorPoint(mViewProjection, x, y, p, depth))
                    continue;
                Vec3 light = e.light(p);
                const f64 left = x < kSize / 2 ? c.left : 1.0;
                for (f64& v : light)
                    v *= left;
                expectPixel(mBack->pixel(x, y), light);
                ++checked;
            }
        EXPECT_GT(checked, kSize) << "the floor fills much of the view";
    }
}

// The depth the passes read is the scene's depth target itself: a floor drawn into a depth
// texture, then read by the infinite light, lights the pixels it covers and no other.
TEST_F(LightVolumeDraw, TheSurfaceIsWhereTheDepthTargetWasDrawn) {
    Held<Texture> depth;
    ASSERT_EQ(mDevice->createTexture(kSize, kSize, 1, Usage::kDepthStencil, Format::D24S8, Pool::Default,
                                     depth.out()),
              kOk);
    Held<Surface> level;
    ASSERT_EQ(depth->getSurfaceLevel(0, level.out()), kOk);
    ASSERT_EQ(mDevice->setDepthStencilSurface(level.get()), kOk);
    ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget | ClearFlag::kZBuffer, 0xFF000000u, 1.0f, 0),
              kOk);
    // The left half at depth 0.5, its colour unwritten.
    ASSERT_EQ(mDevice->setRenderState(RenderState::ZEnable, 1), kOk);
    ASSERT_EQ(mDevice->setRenderState(RenderState::ZWriteEnable, 1), kOk);
    ASSERT_EQ(mDevice->setRenderState(RenderState::ColorWriteEnable, 0), kOk);
    ASSERT_EQ(mDevice->setRenderState(RenderState::CullMode, 1), kOk);
    useShaders("lightscreenvertex", "lightstencil");
    drawVertices({-1, 1, 0.5f, 0, 1, 0.5f, -1, -1, 0.5f, 0, 1, 0.5f, 0, -1, 0.5f, -1, -1, 0.5f});
    ASSERT_EQ(mDevice->setRenderState(RenderState::ColorWriteEnable, 0xF), kOk);
    ASSERT_EQ(mDevice->setRenderState(RenderState::ZEnable, 0), kOk);
    ASSERT_EQ(mDevice->setDepthStencilSurface(nullptr), kOk);
    useShaders("lightscreenvertex", "lightscreenaccumulation");
    setLight(infinite({0, 1, 0}, {1, 1, 1}), 1.0f);
    ASSERT_EQ(mDevice->setTexture(0, depth.get()), kOk);
    drawScreen();
    ASSERT_EQ(mDevice->setTexture(0, mDepth.get()), kOk);
    const f64 up = decodedUp()[1];
    for (u32 y = 0; y < kSize; ++y)
        for (u32 x = 0; x < kSize; ++x) {
            SCOPED_TRACE(::testing::Message() << x << "," << y);
            expectPixel(mBack->pixel(x, y), x < kSize / 2 ? Vec3{up, up, up} : Vec3{0, 0, 0});
        }
}

// ---- the texture projector

// A projector's world-to-texture rows as the projector unit makes them: its view, its orthographic
// (mode 0) or perspective (mode 1) projection and the clip-to-texture bias.
struct Projector {
    Vec3 eye, direction, up;
    bool perspective;
    f64 width, height, fov, nearZ, farZ; // fov in degrees, the aspect 1
    Mat4 toTexture() const {
        const Vec3 z = unit(Vec3{-direction[0], -direction[1], -direction[2]});
        const Vec3 x = unit(cross(up, z));
        const Vec3 y = cross(z, x);
        const Mat4 view{{{x[0], y[0], z[0], 0},
                         {x[1], y[1], z[1], 0},
                         {x[2], y[2], z[2], 0},
                         {-dot(x, eye), -dot(y, eye), -dot(z, eye), 1}}};
        const f64 range = nearZ - farZ;
        Mat4 projection{};
        if (perspective) {
            const f64 ys = 1.0 / std::tan(fov * kPi / 360.0);
            projection = {
                {{ys, 0, 0, 0}, {0, ys, 0, 0}, {0, 0, farZ / range, -1}, {0, 0, nearZ * farZ / range, 0}}};
        } else {
            projection = {{{2 / width, 0, 0, 0},
                           {0, 2 / height, 0, 0},
                           {0, 0, 1 / range, 0},
                           {0, 0, nearZ / range, 1}}};
        }
        const Mat4 bias{{{0.5, 0, 0, 0}, {0, -0.5, 0, 0}, {0, 0, 1, 0}, {0.5, 0.5, 0, 1}}};
        return multiply(multiply(view, projection), bias);
    }
};

constexpr u32 kProjectedSize = 4;
constexpr u32 kProjectorRegister = 44; // CBProjector: tint, rows, UV, fade
// A texel of its own colour for each of the projected texture's 4 x 4 cells, alpha 1.
u32 projectedTexel(u32 s, u32 t) {
    return 0xFF000000u | (40 + 60 * s) << 16 | (40 + 60 * t) << 8 | (s * 4 + t) * 12;
}

class ProjectorDraw : public LightVolumeDraw {
protected:
    void SetUp() override {
        LightVolumeDraw::SetUp();
        ASSERT_EQ(mDevice->createTexture(kProjectedSize, kProjectedSize, 1, 0, Format::A8R8G8B8,
                                         Pool::Managed, mProjected.out()),
                  kOk);
        testing::fillTexels(*mProjected.get(), kProjectedSize, kProjectedSize,
                            [](u32 s, u32 t) { return projectedTexel(s, t); });
        // The projector's program: the picture at sampler 0, the scene's depth at sampler 1; blended
        // by its alpha over the picture.
        ASSERT_EQ(mDevice->setTexture(0, mProjected.get()), kOk);
        ASSERT_EQ(mDevice->setTexture(1, mDepth.get()), kOk);
        ASSERT_EQ(mDevice->setRenderState(RenderState::SrcBlend, 5), kOk);
        ASSERT_EQ(mDevice->setRenderState(RenderState::DestBlend, 6), kOk);
        ASSERT_EQ(mDevice->setRenderState(RenderState::CullMode, 1), kOk);
        ShaderBlobDesc vertex;
        vertex.stage = kVertexStage;
        vertex.routineId = utilityRoutineId("projectorboxvertex");
        vertex.constants = {floats("gTargetSize", 0, 1)};
        std::vector<u32> code = writeShaderBlob(vertex);
        ASSERT_EQ(mDevice->createVertexShader(code.data(), static_cast<u32>(code.size()), mVertex.out()),
                  kOk);
        ASSERT_EQ(mDevice->setVertexShader(mVertex.get()), kOk);
        const f32 target[4] = {kSize, kSize, 1.0f / kSize, 1.0f / kSize};
        ASSERT_EQ(mDevice->setVertexShaderConstantF(0, target, 1), kOk);
        ShaderBlobDesc pixel;
        pixel.stage = kPixelStage;
        pixel.routineId = utilityRoutineId("projector");
        pixel.constants = {floats("gViewProjection", kViewRegister, 4),
                           floats("__FilterDepthTexture_02189__invsize", kTexelRegister, 1),
                           floats("gProjectorColor", kProjectorRegister, 1),
                           floats("gProjectorToTexture", kProjectorRegister + 1, 4),
                           floats("gProjectorUV", kProjectorRegister + 5, 1),
                           floats("gProjectorFade", kProjectorRegister + 6, 1),
                           sampler("s__FilterTexture0", 0),
                           sampler("s__FilterDepthTexture", 1)};
        pixel.outputs = {{kUsageColor, 0}};
        pixel.variantWords = {0};
        code = writeShaderBlob(pixel);
        ASSERT_EQ(mDevice->createPixelShader(code.data(), static_cast<u32>(code.size()), mPixel.out()), kOk);
        ASSERT_FALSE(mPixel->isNullRoutine());
        ASSERT_EQ(mDevice->setPixelShader(mPixel.get()), kOk);
        f32 rows[4][4];
        for (u32 r = 0; r < 4; ++r)
            for (u32 c = 0; c < 4; ++c)
                rows[r][c] = static_cast<f32>(mViewProjection[r][c]);
        ASSERT_EQ(mDevice->setPixelShaderConstantF(kViewRegister, rows[0], 4), kOk);
        const f32 texel[4] = {1.0f / kSize, 1.0f / kSize, 0, 0};
        ASSERT_EQ(mDevice->setPixelShaderConstantF(kTexelRegister, texel, 1), kOk);
    }
    void TearDown() override {
        if (mDevice)
            mDevice->setTexture(0, nullptr);
        LightVolumeDraw::TearDown();
    }
    Held<Texture> mProjected;
};

// Each floor pixel inside the projector shows the texel its rows map it to, tinted, by the
// projector's fade over its depth: rising to the fade-in end, falling from the fade-out start;
// outside it the picture stays.
TEST_F(ProjectorDraw, EachTexelLandsWhereTheProjectorsRowsPutIt) {
    const struct {
        const char* name;
        Projector projector;
        f64 tint[4];
        f64 fadeIn, fadeOut; // of the projector's depth, 0-1
        f64 offset[2] = {0, 0}, wrap = 1;
    } cases[] = {
        {"straight down, orthographic",
         {{0, 10, 0}, {0, -1, 0}, {0, 0, -1}, false, 6, 4, 0, 2, 18},
         {1, 1, 1, 1},
         0,
         1},
        {"tinted, half alpha",
         {{0, 10, 0}, {0, -1, 0}, {0, 0, -1}, false, 6, 4, 0, 2, 18},
         {1, 0.5, 0.25, 0.5},
         0,
         1},
        {"fading in at the floor",
         {{0, 10, 0}, {0, -1, 0}, {0, 0, -1}, false, 6, 4, 0, 8, 28},
         {1, 1, 1, 1},
         0.3,
         1},
        {"fading out at the floor",
         {{0, 10, 0}, {0, -1, 0}, {0, 0, -1}, false, 6, 4, 0, 2, 12},
         {1, 1, 1, 1},
         0,
         0.6},
        {"perspective, aslant",
         {{3, 6, 2}, {-0.5, -1, -0.3}, {0, 1, 0}, true, 0, 0, 40, 1, 30},
         {1, 1, 1, 1},
         0,
         1},
        {"moved and repeated",
         {{0, 10, 0}, {0, -1, 0}, {0, 0, -1}, false, 6, 4, 0, 2, 18},
         {1, 1, 1, 1},
         0,
         1,
         {0.25, 0.5},
         2},
        // Its frustum holds the sky's far points too: the sky (depth 1) has no surface to take it.
        {"from the eye, wide",
         {{0, 8, 8}, {0, -1, -1}, {0, 1, 0}, true, 0, 0, 120, 0.5, 400},
         {1, 1, 1, 1},
         0,
         1},
        // The floor lies behind it: nothing of it is projected, mirrored or not.
        {"facing away", {{0, 1, 0}, {0, 1, 0}, {0, 0, -1}, true, 0, 0, 120, 0.5, 50}, {1, 1, 1, 1}, 0, 1},
    };
    const u32 clear = 0xFF204060u;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, clear, 1.0f, 0), kOk);
        const Mat4 t = c.projector.toTexture();
        f32 block[7][4] = {};
        for (u32 k = 0; k < 4; ++k)
            block[0][k] = static_cast<f32>(c.tint[k]);
        for (u32 r = 0; r < 4; ++r)
            for (u32 k = 0; k < 4; ++k)
                block[1 + r][k] = static_cast<f32>(t[r][k]);
        const f32 uv[4] = {static_cast<f32>(c.offset[0]), static_cast<f32>(c.offset[1]),
                           static_cast<f32>(c.wrap), 0.9f};
        std::copy(uv, uv + 4, block[5]);
        const f32 fade[4] = {0, 1, static_cast<f32>(c.fadeIn), static_cast<f32>(c.fadeOut)};
        std::copy(fade, fade + 4, block[6]);
        ASSERT_EQ(mDevice->setPixelShaderConstantF(kProjectorRegister, block[0], 7), kOk);
        drawVertices({-1, 1, 0, 1, 1, 0, -1, -1, 0, 1, 1, 0, 1, -1, 0, -1, -1, 0});
        u32 inside = 0;
        for (u32 y = 0; y < kSize; ++y)
            for (u32 x = 0; x < kSize; ++x) {
                SCOPED_TRACE(::testing::Message() << x << "," << y);
                const u32 pixel = mBack->pixel(x, y);
                Vec3 p;
                f64 depth;
                Vec3 expected{0x20 / 255.0, 0x40 / 255.0, 0x60 / 255.0};
                if (floorPoint(mViewProjection, x, y, p, depth)) {
                    const std::array<f64, 4> q = transform({p[0], p[1], p[2], 1}, t);
                    const f64 s = q[0] / q[3], u = q[1] / q[3], z = q[2] / q[3];
                    // A point on a cell's edge could take either texel; the texture repeats.
                    const f64 fs = (s * c.wrap + c.offset[0]) * kProjectedSize,
                              fu = (u * c.wrap + c.offset[1]) * kProjectedSize;
                    if (std::fabs(fs - std::round(fs)) < 0.02 || std::fabs(fu - std::round(fu)) < 0.02)
                        continue;
                    if (q[3] > 0 && s >= 0 && s <= 1 && u >= 0 && u <= 1 && z >= 0 && z <= 1) {
                        const f64 rise = c.fadeIn > 0 ? std::min(1.0, z / c.fadeIn) : 1.0;
                        const f64 fall = c.fadeOut < 1 ? std::min(1.0, (1 - z) / (1 - c.fadeOut)) : 1.0;
                        const f64 a = c.tint[3] * rise * fall;
                        const u32 texel = projectedTexel(static_cast<u32>(std::floor(fs)) % kProjectedSize,
                                                         static_cast<u32>(std::floor(fu)) % kProjectedSize);
                        for (u32 k = 0; k < 3; ++k) {
                            const f64 colour = channel(texel, 16 - 8 * k) / 255.0 * c.tint[k];
                            expected[k] = colour * a + expected[k] * (1 - a);
                        }
                        inside += a > 0.1 ? 1 : 0;
                    }
                }
                expectPixel(pixel, expected);
            }
        if (std::string_view(c.name) != "facing away") {
            EXPECT_GT(inside, 8u) << "the projector covers part of the floor";
        }
    }
}

// Without the scene's depth, or without the projector's block, no pixel has a surface to take the
// texture: the picture stays as it was.
TEST_F(ProjectorDraw, WithoutTheDepthOrTheProjectorThePictureStays) {
    const Mat4 t = Projector{{0, 8, 8}, {0, -1, -1}, {0, 1, 0}, true, 0, 0, 120, 0.5, 400}.toTexture();
    f32 block[7][4] = {{1, 1, 1, 1}};
    for (u32 r = 0; r < 4; ++r)
        for (u32 k = 0; k < 4; ++k)
            block[1 + r][k] = static_cast<f32>(t[r][k]);
    const f32 uv[4] = {0, 0, 1, 0.9f}, fade[4] = {0, 1, 0, 1};
    std::copy(uv, uv + 4, block[5]);
    std::copy(fade, fade + 4, block[6]);
    ASSERT_EQ(mDevice->setPixelShaderConstantF(kProjectorRegister, block[0], 7), kOk);
    for (const bool depth : {false, true}) {
        SCOPED_TRACE(depth ? "a table without the projector's block" : "no depth texture");
        if (depth) {
            ShaderBlobDesc pixel;
            pixel.stage = kPixelStage;
            pixel.routineId = utilityRoutineId("projector");
            pixel.constants = {floats("gViewProjection", kViewRegister, 4), sampler("s__FilterTexture0", 0),
                               sampler("s__FilterDepthTexture", 1)};
            pixel.outputs = {{kUsageColor, 0}};
            pixel.variantWords = {0};
            const std::vector<u32> code = writeShaderBlob(pixel);
            ASSERT_EQ(mDevice->createPixelShader(code.data(), static_cast<u32>(code.size()), mPixel.out()),
                      kOk);
            ASSERT_EQ(mDevice->setPixelShader(mPixel.get()), kOk);
        }
        ASSERT_EQ(mDevice->setTexture(1, depth ? mDepth.get() : nullptr), kOk);
        ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, 0xFF204060u, 1.0f, 0), kOk);
        drawVertices({-1, 1, 0, 1, 1, 0, -1, -1, 0, 1, 1, 0, 1, -1, 0, -1, -1, 0});
        for (u32 y = 0; y < kSize; ++y)
            for (u32 x = 0; x < kSize; ++x)
                ASSERT_EQ(mBack->pixel(x, y) & 0xFFFFFFu, 0x204060u) << x << "," << y;
    }
}

// A projection shadow's program reads one channel of the tinted texel, times the fade, into every
// channel; its blend keeps the larger of that and the light mask in the channels its write mask
// names, the others as they were.
TEST_F(ProjectorDraw, AShadowsProgramKeepsItsChannelsShareInTheChannelsItsMaskNames) {
    const Projector projector{{0, 10, 0}, {0, -1, 0}, {0, 0, -1}, false, 6, 4, 0, 2, 18};
    const Mat4 t = projector.toTexture();
    const f64 tint[4] = {0.9, 0.5, 0.75, 0.6};
    f32 block[7][4] = {};
    for (u32 k = 0; k < 4; ++k)
        block[0][k] = static_cast<f32>(tint[k]);
    for (u32 r = 0; r < 4; ++r)
        for (u32 k = 0; k < 4; ++k)
            block[1 + r][k] = static_cast<f32>(t[r][k]);
    const f32 uv[4] = {0, 0, 1, 0.9f}, fade[4] = {0, 1, 0, 0.5f};
    std::copy(uv, uv + 4, block[5]);
    std::copy(fade, fade + 4, block[6]);
    ASSERT_EQ(mDevice->setPixelShaderConstantF(kProjectorRegister, block[0], 7), kOk);
    ASSERT_EQ(mDevice->setRenderState(RenderState::SrcBlend, 2), kOk);
    ASSERT_EQ(mDevice->setRenderState(RenderState::DestBlend, 2), kOk);
    ASSERT_EQ(mDevice->setRenderState(RenderState::BlendOp, 5), kOk);
    const u32 clear = 0x40302010u;
    const struct {
        u32 channel; // 0 red .. 3 alpha
        u32 mask;    // of the blend state: 5 the first group's channels, 10 the second's
    } cases[] = {{0, 5}, {1, 10}, {2, 5}, {3, 10}, {3, 15}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "channel " << c.channel << ", mask " << c.mask);
        ShaderBlobDesc pixel;
        pixel.stage = kPixelStage;
        pixel.routineId = utilityRoutineId("projector");
        pixel.constants = {floats("gViewProjection", kViewRegister, 4),
                           floats("__FilterDepthTexture_02189__invsize", kTexelRegister, 1),
                           floats("gProjectorColor", kProjectorRegister, 1),
                           floats("gProjectorToTexture", kProjectorRegister + 1, 4),
                           floats("gProjectorUV", kProjectorRegister + 5, 1),
                           floats("gProjectorFade", kProjectorRegister + 6, 1),
                           sampler("s__FilterTexture0", 0),
                           sampler("s__FilterDepthTexture", 1)};
        pixel.outputs = {{kUsageColor, 0}};
        pixel.variantWords = {0, 0, 0, kProjectionChannelWordMark | c.channel};
        const std::vector<u32> code = writeShaderBlob(pixel);
        ASSERT_EQ(mDevice->createPixelShader(code.data(), static_cast<u32>(code.size()), mPixel.out()), kOk);
        ASSERT_EQ(mDevice->setPixelShader(mPixel.get()), kOk);
        ASSERT_EQ(mDevice->setRenderState(RenderState::ColorWriteEnable, c.mask), kOk);
        ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, clear, 1.0f, 0), kOk);
        drawVertices({-1, 1, 0, 1, 1, 0, -1, -1, 0, 1, 1, 0, 1, -1, 0, -1, -1, 0});
        u32 shadowed = 0;
        for (u32 y = 0; y < kSize; ++y)
            for (u32 x = 0; x < kSize; ++x) {
                SCOPED_TRACE(::testing::Message() << x << "," << y);
                Vec3 p;
                f64 depth, share = 0;
                if (floorPoint(mViewProjection, x, y, p, depth)) {
                    const std::array<f64, 4> q = transform({p[0], p[1], p[2], 1}, t);
                    const f64 s = q[0] / q[3], u = q[1] / q[3], z = q[2] / q[3];
                    const f64 fs = s * kProjectedSize, fu = u * kProjectedSize;
                    if (std::fabs(fs - std::round(fs)) < 0.02 || std::fabs(fu - std::round(fu)) < 0.02)
                        continue;
                    if (s >= 0 && s <= 1 && u >= 0 && u <= 1 && z >= 0 && z <= 1) {
                        const u32 texel = projectedTexel(static_cast<u32>(fs), static_cast<u32>(fu));
                        const u32 shift = c.channel == 3 ? 24 : 16 - 8 * c.channel;
                        const f64 fall = std::min(1.0, (1 - z) / 0.5);
                        share = channel(texel, shift) / 255.0 * tint[c.channel] * fall;
                    }
                }
                const u32 pixel = mBack->pixel(x, y);
                // Red, green, blue, alpha: bits 0-3 of the write mask.
                for (u32 k = 0; k < 4; ++k) {
                    const u32 shift = k == 3 ? 24 : 16 - 8 * k;
                    const f64 before = channel(clear, shift);
                    const f64 expected =
                        ((c.mask >> k) & 1) != 0 ? std::max(before, std::round(share * 255.0)) : before;
                    EXPECT_NEAR(static_cast<f64>(channel(pixel, shift)), expected, 3.0) << "channel " << k;
                }
                shadowed += share * 255.0 > channel(clear, 16) + 8 ? 1 : 0;
            }
        EXPECT_GT(shadowed, 4u) << "the shadow is darker than the mask somewhere";
    }
}

} // namespace light_routine_test
} // namespace port::gpu
