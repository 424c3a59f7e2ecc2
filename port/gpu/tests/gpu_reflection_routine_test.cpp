// The reflections' routines drawn through the device over a full-target quad whose vertices hand
// the pixel routine two chosen registers, each chosen pixel compared with what the test works out
// in double precision from the standard conventions: the cube face and texel the eye's reflected
// direction falls on, the paraboloid map and texel of a direction, the mirror target's texel where
// the mirrored camera sees the point a mirror pixel shows, a light shaft's integral of its fall-off
// along the eye's ray through its volume, the glossy blur's lobe over the cube's faces; and the
// primitive lists' vertex in a paraboloid map's view, each point's pixel and depth against the
// paraboloid mapping of its direction and the depth mapping of its distance.

#include "port/gpu/gpu_device.h"
#include "port/gpu/gpu_shader.h"
#include "port/gpu/tests/gpu_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace port::gpu::reflection_test {
namespace {

using testing::channel;
using testing::floats;
using testing::Held;
using testing::sampler;
using testing::windowedParameters;

using D3 = std::array<f64, 3>;
using D4 = std::array<f64, 4>;
using M4 = std::array<std::array<f64, 4>, 4>;

constexpr u32 kHandOnVertexId = 0x7E57A0C1;
constexpr u32 kDeclFloat4 = 3, kDeclUnused = 17;
constexpr u32 kFilterPoint = 1, kAddressClamp = 3;

bool handOnVertex(ShaderRoutineContext& c) {
    for (u32 i = 0; i < 3 && i < c.inputCount && i < c.outputCount; ++i)
        std::memcpy(c.outputs[i], c.inputs[i], sizeof c.outputs[i]);
    return true;
}

D3 sub(const D3& a, const D3& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
f64 dot(const D3& a, const D3& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
D3 unit(const D3& a) {
    const f64 l = std::sqrt(dot(a, a));
    return {a[0] / l, a[1] / l, a[2] / l};
}
D3 cross(const D3& a, const D3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
D4 throughMatrix(const D3& p, const M4& m) {
    D4 out;
    for (u32 j = 0; j < 4; ++j)
        out[j] = p[0] * m[0][j] + p[1] * m[1][j] + p[2] * m[2][j] + m[3][j];
    return out;
}
M4 multiply(const M4& a, const M4& b) {
    M4 out{};
    for (u32 i = 0; i < 4; ++i)
        for (u32 j = 0; j < 4; ++j)
            for (u32 k = 0; k < 4; ++k)
                out[i][j] += a[i][k] * b[k][j];
    return out;
}

// The standard cube-map convention: the major axis picks the face (+X, -X, +Y, -Y, +Z, -Z), and the
// face's s and t run as the table of that convention gives them.
struct CubeTexel {
    u32 face;
    f64 s, t; // 0-1 across the face
};
CubeTexel cubeTexelOf(const D3& d) {
    const f64 ax = std::fabs(d[0]), ay = std::fabs(d[1]), az = std::fabs(d[2]);
    if (ax >= ay && ax >= az)
        return d[0] > 0 ? CubeTexel{0, (-d[2] / ax + 1) / 2, (-d[1] / ax + 1) / 2}
                        : CubeTexel{1, (d[2] / ax + 1) / 2, (-d[1] / ax + 1) / 2};
    if (ay >= az)
        return d[1] > 0 ? CubeTexel{2, (d[0] / ay + 1) / 2, (d[2] / ay + 1) / 2}
                        : CubeTexel{3, (d[0] / ay + 1) / 2, (-d[2] / ay + 1) / 2};
    return d[2] > 0 ? CubeTexel{4, (d[0] / az + 1) / 2, (-d[1] / az + 1) / 2}
                    : CubeTexel{5, (-d[0] / az + 1) / 2, (-d[1] / az + 1) / 2};
}

class ReflectionRoutineTest : public ::testing::Test {
protected:
    static constexpr u32 kSize = 8;

    void SetUp() override {
        registerShaderRoutine(kHandOnVertexId, "test hand-on vertex", kVertexStage, handOnVertex);
        *mAdapter.out() = createAdapter();
        PresentParameters p = windowedParameters(kSize, kSize);
        ASSERT_EQ(mAdapter->createDevice(0, 1, 1, 0x46, &p, mDevice.out()), kOk);
        ASSERT_EQ(mDevice->getBackBuffer(0, 0, mBack.out()), kOk);
        ASSERT_EQ(mDevice->createVertexBuffer(1024, 0, 0, Pool::Managed, mBuffer.out()), kOk);
        ASSERT_EQ(mDevice->setRenderState(RenderState::CullMode, 1), kOk);
        const VertexElement elements[] = {{0, 0, kDeclFloat4, 0, 0, 0},
                                          {0, 16, kDeclFloat4, 0, 5, 0},
                                          {0, 32, kDeclFloat4, 0, 5, 1},
                                          {kVertexElementEndStream, 0, kDeclUnused, 0, 0, 0}};
        ASSERT_EQ(mDevice->createVertexDeclaration(elements, mDeclaration.out()), kOk);
        ASSERT_EQ(mDevice->setVertexDeclaration(mDeclaration.get()), kOk);
        ASSERT_EQ(mDevice->setStreamSource(0, mBuffer.get(), 0, 48), kOk);
        ShaderBlobDesc vertex;
        vertex.stage = kVertexStage;
        vertex.routineId = kHandOnVertexId;
        vertex.outputs = {{0, 0}, {5, 0}, {5, 1}};
        const std::vector<u32> code = writeShaderBlob(vertex);
        ASSERT_EQ(mDevice->createVertexShader(code.data(), static_cast<u32>(code.size()), mVertex.out()),
                  kOk);
        ASSERT_EQ(mDevice->setVertexShader(mVertex.get()), kOk);
        ASSERT_EQ(mDevice->beginScene(), kOk);
        clearTarget();
    }
    void TearDown() override {
        if (mDevice)
            mDevice->endScene();
        mVertex.reset();
        mPixel.reset();
        for (Held<Texture>& t : mSources)
            t.reset();
        for (Held<CubeTexture>& t : mCubes)
            t.reset();
        mBack.reset();
        mBuffer.reset();
        mDeclaration.reset();
        mDevice.reset();
        unregisterShaderRoutine(kHandOnVertexId);
    }
    void clearTarget() {
        ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, 0xFF000000u, 1.0f, 0), kOk);
    }

    // The pixel routine `routine` with its table's constants; the output stored as computed, one
    // plain decode word a sampler.
    void usePixel(const char* routine, const std::vector<ShaderConstant>& constants, u32 samplers) {
        ShaderBlobDesc pixel;
        pixel.stage = kPixelStage;
        pixel.routineId = utilityRoutineId(routine);
        ASSERT_NE(pixel.routineId, 0u) << routine;
        pixel.constants = constants;
        pixel.outputs = {{kUsageColor, 0}};
        pixel.variantWords.assign(1 + samplers, 0);
        const std::vector<u32> code = writeShaderBlob(pixel);
        ASSERT_EQ(mDevice->createPixelShader(code.data(), static_cast<u32>(code.size()), mPixel.out()), kOk);
        ASSERT_EQ(mDevice->setPixelShader(mPixel.get()), kOk);
    }
    void constants(const std::vector<f32>& values) {
        ASSERT_EQ(mDevice->setPixelShaderConstantF(0, values.data(), static_cast<u32>(values.size() / 4)),
                  kOk);
    }
    void pointSampled(u32 slot) {
        for (SamplerState st : {SamplerState::AddressU, SamplerState::AddressV})
            ASSERT_EQ(mDevice->setSamplerState(slot, st, kAddressClamp), kOk);
        for (SamplerState st : {SamplerState::MinFilter, SamplerState::MagFilter})
            ASSERT_EQ(mDevice->setSamplerState(slot, st, kFilterPoint), kOk);
    }
    // A float map of `side` x `side` texels, `rgb(x, y)` each, point sampled.
    template <class Rgb> void useMap(u32 slot, u32 side, Rgb rgb) {
        Held<Texture>& held = mSources[slot];
        ASSERT_EQ(mDevice->createTexture(side, side, 1, 0, Format::A32B32G32R32F, Pool::Managed, held.out()),
                  kOk);
        testing::fillTexels(*held.get(), side, side, [&](u32 x, u32 y) {
            const D3 c = rgb(x, y);
            return std::array<f32, 4>{static_cast<f32>(c[0]), static_cast<f32>(c[1]), static_cast<f32>(c[2]),
                                      1.0f};
        });
        ASSERT_EQ(mDevice->setTexture(slot, held.get()), kOk);
        pointSampled(slot);
    }
    // A float cube of `side` texels a face, `rgb(face, x, y)` each, point sampled.
    template <class Rgb> void useCube(u32 slot, u32 side, Rgb rgb) {
        Held<CubeTexture>& held = mCubes[slot];
        ASSERT_EQ(mDevice->createCubeTexture(side, 1, 0, Format::A32B32G32R32F, Pool::Managed, held.out()),
                  kOk);
        for (u32 face = 0; face < kCubeFaces; ++face) {
            LockedRect locked;
            ASSERT_EQ(held->lockRect(face, 0, &locked, nullptr, 0), kOk);
            for (u32 y = 0; y < side; ++y)
                for (u32 x = 0; x < side; ++x) {
                    const D3 c = rgb(face, x, y);
                    const f32 texel[4] = {static_cast<f32>(c[0]), static_cast<f32>(c[1]),
                                          static_cast<f32>(c[2]), 1.0f};
                    std::memcpy(static_cast<u8*>(locked.bits) + y * locked.pitch + x * sizeof texel, texel,
                                sizeof texel);
                }
            ASSERT_EQ(held->unlockRect(face, 0), kOk);
        }
        ASSERT_EQ(mDevice->setTexture(slot, held.get()), kOk);
        pointSampled(slot);
    }
    // The quad over the whole target, handing the same two registers to every pixel.
    void drawQuad(const D4& first, const D4& second) {
        const f32 corners[4][2] = {{-1, 1}, {-1, -1}, {1, 1}, {1, -1}};
        f32 quad[4][12] = {};
        for (u32 v = 0; v < 4; ++v) {
            f32 row[12] = {corners[v][0], corners[v][1], 0.5f, 1.0f};
            for (u32 k = 0; k < 4; ++k) {
                row[4 + k] = static_cast<f32>(first[k]);
                row[8 + k] = static_cast<f32>(second[k]);
            }
            std::memcpy(quad[v], row, sizeof row);
        }
        void* at = nullptr;
        ASSERT_EQ(mBuffer->lock(0, 0, &at, 0), kOk);
        std::memcpy(at, quad, sizeof quad);
        ASSERT_EQ(mBuffer->unlock(), kOk);
        ASSERT_EQ(mDevice->drawPrimitive(PrimitiveType::TriangleStrip, 0, 2), kOk);
    }
    void expectPixel(u32 x, u32 y, const D3& expected) {
        SCOPED_TRACE(::testing::Message() << "pixel " << x << "," << y);
        const u32 p = mBack->pixel(x, y);
        const u32 shifts[3] = {16, 8, 0};
        for (u32 c = 0; c < 3; ++c)
            EXPECT_NEAR(static_cast<f64>(channel(p, shifts[c])),
                        std::round(std::clamp(expected[c], 0.0, 1.0) * 255.0), 3.0)
                << "channel " << c;
    }
    void expectEveryPixel(const D3& expected) {
        for (const u32 p : {0u, 3u, 7u})
            expectPixel(p, 7 - p, expected);
    }

    Held<Adapter> mAdapter;
    Held<Device> mDevice;
    Held<Surface> mBack;
    Held<VertexBuffer> mBuffer;
    Held<VertexShader> mVertex;
    Held<PixelShader> mPixel;
    Held<VertexDeclaration> mDeclaration;
    Held<Texture> mSources[2];
    Held<CubeTexture> mCubes[2];
};

// A texel's colour that names its place: the face in red, the column and row in green and blue.
constexpr u32 kCubeSide = 4;
D3 cubeTexelColour(u32 face, u32 x, u32 y) {
    return {(face + 0.5) / 6.0, (x + 0.5) / kCubeSide, (y + 0.5) / kCubeSide};
}

// ---- a shiny surface reads the cube by the reflected direction

struct ShinyCase {
    const char* name;
    D3 eye, point, normal;
};

TEST_F(ReflectionRoutineTest, AShinySurfaceShowsTheCubeTexelItsReflectedDirectionFallsOn) {
    const ShinyCase cases[] = {
        {"a floor seen from above reflects the sky (+Y)", {0, 10, 20}, {0.3, 0, 0.2}, {0, 1, 0}},
        {"a wall facing +X seen at a slant reflects +X", {30, 4, -5}, {0, 0, 0}, {1, 0, 0}},
        {"seen head on, back toward the eye (+Z)", {0.4, -0.7, 50}, {0, 0, 0}, {0, 0, 1}},
        {"a normal tilted up turns the ray from the eye up (+Y)", {0.3, 0, 10}, {0, 0, 0}, {0, 0.6, 0.8}},
        {"a normal of any length", {-20, -3, 6}, {1, 0, 0}, {-3, 0.5, 0}},
    };
    useCube(0, kCubeSide, cubeTexelColour);
    usePixel("cubereflect", {floats("gEyePosition", 0), sampler("s__Cube", 0)}, 1);
    for (const ShinyCase& t : cases) {
        SCOPED_TRACE(t.name);
        constants({static_cast<f32>(t.eye[0]), static_cast<f32>(t.eye[1]), static_cast<f32>(t.eye[2]), 1.0f});
        drawQuad({t.point[0], t.point[1], t.point[2], 1.0}, {t.normal[0], t.normal[1], t.normal[2], 0.0});
        const D3 v = unit(sub(t.point, t.eye)), n = unit(t.normal);
        const f64 twice = 2.0 * dot(n, v);
        const CubeTexel at = cubeTexelOf({v[0] - twice * n[0], v[1] - twice * n[1], v[2] - twice * n[2]});
        const u32 x = static_cast<u32>(at.s * kCubeSide), y = static_cast<u32>(at.t * kCubeSide);
        ASSERT_GT(std::fabs(at.s * kCubeSide - std::round(at.s * kCubeSide)), 0.01) << "on a texel's edge";
        ASSERT_GT(std::fabs(at.t * kCubeSide - std::round(at.t * kCubeSide)), 0.01) << "on a texel's edge";
        expectEveryPixel(cubeTexelColour(at.face, std::min(x, kCubeSide - 1), std::min(y, kCubeSide - 1)));
    }
}

// ---- the paraboloid maps read into the cube

TEST_F(ReflectionRoutineTest, ADirectionReadsTheParaboloidMapAndTexelOfItsHemisphere) {
    constexpr u32 kSide = 16;
    // The upper map's texels are bright in red, the lower map's in blue.
    useMap(0, kSide, [](u32 x, u32 y) { return D3{0.9, (x + 0.5) / kSide, (y + 0.5) / kSide}; });
    useMap(1, kSide, [](u32 x, u32 y) { return D3{(x + 0.5) / kSide, (y + 0.5) / kSide, 0.9}; });
    usePixel(
        "paraboloidcube",
        {floats("gView", 0, 4), floats("gSourceLevel", 4), sampler("s__Upper", 0), sampler("s__Lower", 1)},
        2);
    // The two renders' views look along +Y and -Y with +Z up, left-handed: x = up x z, y = z x x.
    struct View {
        D3 x, y, z;
    };
    const auto lookAlong = [](const D3& z) {
        const D3 up = {0, 0, 1};
        const D3 x = unit(cross(up, z));
        return View{x, cross(z, x), z};
    };
    const View upper = lookAlong({0, 1, 0}), lower = lookAlong({0, -1, 0});
    // The unit hands on the upper view's columns: its axes.
    std::vector<f32> r(20, 0.0f);
    for (u32 k = 0; k < 3; ++k) {
        r[k] = static_cast<f32>(upper.x[k]);
        r[4 + k] = static_cast<f32>(upper.y[k]);
        r[8 + k] = static_cast<f32>(upper.z[k]);
    }
    r[15] = 1.0f;
    constants(r);
    const D3 directions[] = {
        {0.2, 0.9, 0.1}, {-0.5, 0.3, 0.4}, {0.7, -0.2, -0.3}, {-0.1, -0.8, 0.45}, {0.6, 0.05, -0.7}};
    for (const D3& raw : directions) {
        SCOPED_TRACE(::testing::Message() << "direction " << raw[0] << ", " << raw[1] << ", " << raw[2]);
        const D3 d = unit(raw);
        drawQuad({raw[0], raw[1], raw[2], 0.0}, {0, 0, 0, 0});
        // The hemisphere's map holds the direction at (x, y) / (1 + z) of its own view.
        const bool up = d[1] >= 0.0;
        const View& view = up ? upper : lower;
        const f64 z = dot(d, view.z);
        const f64 px = dot(d, view.x) / (1.0 + z), py = dot(d, view.y) / (1.0 + z);
        const f64 s = (0.5 + 0.5 * px) * kSide, t = (0.5 - 0.5 * py) * kSide;
        ASSERT_GT(std::fabs(s - std::round(s)), 0.01);
        ASSERT_GT(std::fabs(t - std::round(t)), 0.01);
        const u32 x = static_cast<u32>(s), y = static_cast<u32>(t);
        expectEveryPixel(up ? D3{0.9, (x + 0.5) / kSide, (y + 0.5) / kSide}
                            : D3{(x + 0.5) / kSide, (y + 0.5) / kSide, 0.9});
    }
}

// ---- the mirror's surface

TEST_F(ReflectionRoutineTest, AMirrorPixelShowsTheTexelWhereTheMirroredCameraSeesThePointBehindIt) {
    constexpr u32 kSide = 16;
    useMap(0, kSide, [](u32 x, u32 y) { return D3{(x + 0.5) / kSide, (y + 0.5) / kSide, 0.25}; });
    usePixel("mirrorsurface", {floats("gMirrorViewProjection", 0, 4), sampler("s__Mirror", 0)}, 1);
    // A mirror in the plane z = 0 facing +z; the camera at (2, 3, 40) looks at the origin.
    const D3 eye = {2, 3, 40}, at = {0, 0, 0}, upAxis = {0, 1, 0};
    const D3 z = unit(sub(eye, at)), x = unit(cross(upAxis, z)), y = cross(z, x);
    const M4 view = {{{x[0], y[0], z[0], 0},
                      {x[1], y[1], z[1], 0},
                      {x[2], y[2], z[2], 0},
                      {-dot(x, eye), -dot(y, eye), -dot(z, eye), 1}}};
    const f64 n = 5, f = 200, ys = 1.0 / std::tan(0.5), xs = ys;
    const M4 projection = {
        {{xs, 0, 0, 0}, {0, ys, 0, 0}, {0, 0, f / (n - f), -1}, {0, 0, n * f / (n - f), 0}}};
    const M4 reflection = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, 1}}};
    const M4 mirrored = multiply(multiply(reflection, view), projection);
    std::vector<f32> r;
    for (const auto& row : mirrored)
        for (f64 v : row)
            r.push_back(static_cast<f32>(v));
    constants(r);
    // Grid points in front of the mirror; the camera sees each one's image at its place mirrored
    // behind the plane, through the mirror where the line from the eye to that place crosses it.
    const D3 points[] = {{1, 0.5, 5}, {-4, 2, 12}, {3, -3, 2}, {-1.5, -2.5, 20}};
    for (const D3& g : points) {
        SCOPED_TRACE(::testing::Message() << "grid point " << g[0] << ", " << g[1] << ", " << g[2]);
        const D3 image = {g[0], g[1], -g[2]};
        const f64 s = eye[2] / (eye[2] - image[2]);
        const D3 onMirror = {eye[0] + s * (image[0] - eye[0]), eye[1] + s * (image[1] - eye[1]), 0.0};
        drawQuad({onMirror[0], onMirror[1], onMirror[2], 1.0}, {0, 0, 0, 0});
        // The mirrored camera sees the grid point itself there.
        const D4 clip = throughMatrix(g, mirrored);
        const f64 u = (0.5 + 0.5 * clip[0] / clip[3]) * kSide, v = (0.5 - 0.5 * clip[1] / clip[3]) * kSide;
        ASSERT_TRUE(u > 0 && u < kSide && v > 0 && v < kSide) << u << ", " << v;
        ASSERT_GT(std::fabs(u - std::round(u)), 0.01);
        ASSERT_GT(std::fabs(v - std::round(v)), 0.01);
        expectEveryPixel({(std::floor(u) + 0.5) / kSide, (std::floor(v) + 0.5) / kSide, 0.25});
    }
}

// ---- the light shaft's volume

constexpr u32 kShaftEye = 0, kShaftBlock = 1, kShaftRows = 16;

// A box volume x, z in -50 .. 50, y in 0 .. 100, its projector at the top's centre.
struct ShaftCase {
    const char* name;
    D3 eye, point; // the point on the face drawn
    f64 decayStart, far;
    bool outward; // the face planes' normals point out of the box
    bool drawn;   // the ray leaves the box there
};

TEST_F(ReflectionRoutineTest, AShaftPixelIsItsColourTimesTheFallOffAlongTheRayThroughTheVolume) {
    const D3 position = {0, 100, 0};
    const f64 diagonal = 150.0;
    const f64 colour[4] = {1.0, 0.8, 0.5, 0.9};
    const ShaftCase cases[] = {
        {"straight down through the box, fading from 30 below the top",
         {0, 200, 0},
         {0, 0, 0},
         30,
         100,
         false,
         true},
        {"the same with the planes facing out", {0, 200, 0}, {0, 0, 0}, 30, 100, true, true},
        {"a slanted ray out through the floor", {-60, 180, 40}, {30, 0, -20}, 30, 100, false, true},
        {"a slanted ray out through a side", {-120, 60, 0}, {50, 20, 10}, 20, 140, false, true},
        {"no fading when the decay starts past the far distance",
         {10, 170, -10},
         {-5, 0, 8},
         250,
         100,
         false,
         true},
        {"an eye inside the volume", {5, 60, 5}, {-10, 0, 20}, 30, 100, true, true},
        {"where the ray enters, nothing", {0, 200, 0}, {0, 100, 0}, 30, 100, false, false},
    };
    usePixel("lightshaft",
             {floats("gEyePosition", kShaftEye), floats("gLightShaft", kShaftBlock, kShaftRows)}, 1);
    // The box where it is and far from the origin, where the point's own terms outweigh a plane's.
    for (const D3& offset : {D3{0, 0, 0}, D3{3000, 0, -2000}})
        for (const ShaftCase& t : cases) {
            SCOPED_TRACE(::testing::Message()
                         << t.name << ", the box moved by " << offset[0] << ", " << offset[2]);
            clearTarget();
            const f64 a = t.decayStart < t.far ? 1.0 / (t.decayStart - t.far) : 0.0;
            const f64 b = t.decayStart < t.far ? -a * t.far : 1.0;
            // Inward normals with their distances: -x, +x, floor, top, -z, +z.
            const f64 planes[6][4] = {{1, 0, 0, 50},   {-1, 0, 0, 50}, {0, 1, 0, 0},
                                      {0, -1, 0, 100}, {0, 0, 1, 50},  {0, 0, -1, 50}};
            std::vector<f32> r(4 * (kShaftBlock + kShaftRows), 0.0f);
            for (u32 k = 0; k < 3; ++k)
                r[4 * kShaftEye + k] = static_cast<f32>(t.eye[k] + offset[k]);
            f32* block = &r[4 * kShaftBlock];
            for (u32 k = 0; k < 3; ++k)
                block[16 + k] = static_cast<f32>(position[k] + offset[k]);
            block[24] = static_cast<f32>(a);
            block[25] = static_cast<f32>(b);
            block[26] = static_cast<f32>(diagonal);
            for (u32 k = 0; k < 4; ++k)
                block[28 + k] = static_cast<f32>(colour[k]);
            for (u32 i = 0; i < 6; ++i) {
                const f64 moved[4] = {planes[i][0], planes[i][1], planes[i][2],
                                      planes[i][3] - dot({planes[i][0], planes[i][1], planes[i][2]}, offset)};
                for (u32 k = 0; k < 4; ++k)
                    block[32 + 4 * i + k] = static_cast<f32>(t.outward ? -moved[k] : moved[k]);
            }
            constants(r);
            drawQuad({t.point[0] + offset[0], t.point[1] + offset[1], t.point[2] + offset[2], 1.0},
                     {0, 0, 0, 0});
            if (!t.drawn) {
                expectEveryPixel({0, 0, 0});
                continue;
            }
            // The ray's piece inside the box, by its slabs; then the fall-off summed finely along it (the
            // same wherever the box stands).
            const D3 dir = unit(sub(t.point, t.eye));
            const f64 low[3] = {-50, 0, -50}, high[3] = {50, 100, 50};
            f64 enter = 0.0, leave = 1e9;
            for (u32 k = 0; k < 3; ++k) {
                const f64 t0 = (low[k] - t.eye[k]) / dir[k], t1 = (high[k] - t.eye[k]) / dir[k];
                if (dir[k] == 0.0)
                    continue;
                enter = std::max(enter, std::min(t0, t1));
                leave = std::min(leave, std::max(t0, t1));
            }
            ASSERT_NEAR(leave, std::sqrt(dot(sub(t.point, t.eye), sub(t.point, t.eye))), 1e-6)
                << "not the exit";
            constexpr u32 kFine = 100000;
            f64 sum = 0.0;
            for (u32 s = 0; s < kFine; ++s) {
                const f64 along = enter + (s + 0.5) * (leave - enter) / kFine;
                const D3 p = {t.eye[0] + dir[0] * along, t.eye[1] + dir[1] * along,
                              t.eye[2] + dir[2] * along};
                const D3 away = sub(p, position);
                sum += std::clamp(std::sqrt(dot(away, away)) * a + b, 0.0, 1.0);
            }
            const f64 amount = sum * (leave - enter) / kFine / diagonal * colour[3];
            expectEveryPixel({colour[0] * amount, colour[1] * amount, colour[2] * amount});
        }
}

// With the scene's depth, the ray's march stops at the surface the depth holds at the pixel, and the
// face the ray enters by draws (from inside, the one it leaves by). The view looks straight down
// from y = 200 over x, z in -100 .. 100, a depth z standing at y = 200 - 400 z.
struct ShaftDepthCase {
    const char* name;
    D3 eye, point;
    f64 surfaceY; // where the depth map's surface stands; 200 - 400 for the far plane
    f64 from, to; // the heights the march covers; from == to for nothing drawn
};
TEST_F(ReflectionRoutineTest, AShaftStopsItsMarchAtTheScenesSurfaceInsideTheVolume) {
    const ShaftDepthCase cases[] = {
        {"a surface inside the box cuts the march short", {0, 200, 0}, {0, 100, 0}, 40, 100, 40},
        {"a surface below the box leaves the whole march", {0, 200, 0}, {0, 100, 0}, -50, 100, 0},
        {"a far-plane depth leaves the whole march", {0, 200, 0}, {0, 100, 0}, -200, 100, 0},
        {"a surface above the box hides it", {0, 200, 0}, {0, 100, 0}, 150, 0, 0},
        {"where the ray leaves, nothing: the entering face drew", {0, 200, 0}, {0, 0, 0}, 40, 0, 0},
        {"from inside, the face it leaves by, cut short", {0, 80, 0}, {0, 0, 0}, 30, 80, 30},
    };
    const f64 a = 1.0 / (30.0 - 100.0), b = -a * 100.0, diagonal = 150.0;
    usePixel("lightshaft",
             {floats("gEyePosition", kShaftEye), floats("gLightShaft", kShaftBlock, kShaftRows),
              floats("gViewProjection", kShaftBlock + kShaftRows, 4),
              floats("gInverseViewProjection", kShaftBlock + kShaftRows + 4, 4),
              sampler("s__FilterDepthTexture", 1)},
             2);
    for (const ShaftDepthCase& t : cases) {
        SCOPED_TRACE(t.name);
        clearTarget();
        const f64 z = (200.0 - t.surfaceY) / 400.0;
        useMap(1, 4, [&](u32, u32) { return D3{z, z, z}; });
        std::vector<f32> r(4 * (kShaftBlock + kShaftRows + 8), 0.0f);
        for (u32 k = 0; k < 3; ++k)
            r[4 * kShaftEye + k] = static_cast<f32>(t.eye[k]);
        f32* block = &r[4 * kShaftBlock];
        block[17] = 100.0f;
        block[24] = static_cast<f32>(a);
        block[25] = static_cast<f32>(b);
        block[26] = static_cast<f32>(diagonal);
        block[28] = block[29] = block[30] = block[31] = 1.0f;
        const f32 planes[6][4] = {{1, 0, 0, 50},   {-1, 0, 0, 50}, {0, 1, 0, 0},
                                  {0, -1, 0, 100}, {0, 0, 1, 50},  {0, 0, -1, 50}};
        std::memcpy(block + 32, planes, sizeof planes);
        // x / 100, z / 100, (200 - y) / 400; and back.
        const f32 view[4][4] = {
            {0.01f, 0, 0, 0}, {0, 0, -1.0f / 400.0f, 0}, {0, 0.01f, 0, 0}, {0, 0, 0.5f, 1}};
        const f32 inverse[4][4] = {{100, 0, 0, 0}, {0, 0, 100, 0}, {0, -400, 0, 0}, {0, 200, 0, 1}};
        std::memcpy(&r[4 * (kShaftBlock + kShaftRows)], view, sizeof view);
        std::memcpy(&r[4 * (kShaftBlock + kShaftRows + 4)], inverse, sizeof inverse);
        constants(r);
        drawQuad({t.point[0], t.point[1], t.point[2], 1.0}, {0, 0, 0, 0});
        // The fall-off summed finely down the vertical piece, from the top's projector at y = 100.
        constexpr u32 kFine = 100000;
        f64 sum = 0.0;
        for (u32 s = 0; s < kFine; ++s) {
            const f64 y = t.from + (s + 0.5) * (t.to - t.from) / kFine;
            sum += std::clamp((100.0 - y) * a + b, 0.0, 1.0);
        }
        const f64 amount = sum * (t.from - t.to) / kFine / diagonal;
        expectEveryPixel({amount, amount, amount});
    }
}

// ---- the cube's glossy levels and the blend of two cubes

TEST_F(ReflectionRoutineTest, TheGlossyBlurWeighsNineTapsAlongItsAxisByThePhongLobe) {
    // One texel a face: each tap reads its face's colour.
    const auto faceColour = [](u32 face, u32, u32) {
        return D3{face / 5.0, 1.0 - face / 5.0, (face % 2) * 0.8};
    };
    useCube(0, 1, faceColour);
    usePixel("cubeblur", {floats("gEnvCube", 0, 2), sampler("s__Cube", 0)}, 1);
    struct BlurCase {
        const char* name;
        D3 direction, axis;
        f64 spread, power;
    };
    const BlurCase cases[] = {
        {"near the edge of +X and +Z, across it", {1, 0.1, 0.93}, {0, 0, 1}, 0.06, 16},
        {"a wide lobe across three faces", {0.8, 0.75, 0.2}, {-1, 1, 0}, 0.3, 2},
        {"a sharp lobe stays on its face", {0.2, -1, 0.1}, {1, 0, 0}, 0.0056, 4096},
        {"a high power keeps the far taps out of a wide spread", {0.95, 0.1, 1}, {0, 0, 1}, 0.15, 200},
        {"along the direction itself nothing spreads", {0.7, 0.1, -0.7}, {0.7, 0.1, -0.7}, 0.2, 8},
    };
    for (const BlurCase& t : cases) {
        SCOPED_TRACE(t.name);
        constants({static_cast<f32>(t.axis[0]), static_cast<f32>(t.axis[1]), static_cast<f32>(t.axis[2]),
                   static_cast<f32>(t.spread), static_cast<f32>(t.power), 0.0f, 0.0f, 0.0f});
        drawQuad({t.direction[0], t.direction[1], t.direction[2], 0}, {0, 0, 0, 0});
        const D3 d = unit(t.direction);
        D3 u = sub(t.axis, {d[0] * dot(t.axis, d), d[1] * dot(t.axis, d), d[2] * dot(t.axis, d)});
        const bool spreads = std::sqrt(dot(u, u)) > 1e-3;
        if (spreads)
            u = unit(u);
        D3 want = {0, 0, 0};
        f64 total = 0.0;
        for (s32 j = spreads ? -4 : 0; j <= (spreads ? 4 : 0); ++j) {
            const D3 tap =
                unit({d[0] + j * t.spread * u[0], d[1] + j * t.spread * u[1], d[2] + j * t.spread * u[2]});
            const f64 w = std::pow(std::max(dot(tap, d), 0.0), t.power);
            const D3 c = faceColour(cubeTexelOf(tap).face, 0, 0);
            for (u32 k = 0; k < 3; ++k)
                want[k] += w * c[k];
            total += w;
        }
        for (f64& v : want)
            v /= total;
        expectEveryPixel(want);
    }
}

TEST_F(ReflectionRoutineTest, TheBlendMovesFromTheOlderCubeTowardTheNewerByItsFactor) {
    useCube(0, kCubeSide, cubeTexelColour);
    useCube(1, kCubeSide, [](u32 face, u32 x, u32 y) {
        return D3{1.0 - (face + 0.5) / 6.0, (y + 0.5) / kCubeSide, 0.1 * x};
    });
    usePixel("cubeblend", {floats("gEnvCube", 0, 2), sampler("s__Older", 0), sampler("s__Newer", 1)}, 2);
    const D3 direction = {-0.3, 0.4, 0.85};
    const CubeTexel at = cubeTexelOf(unit(direction));
    const u32 x = static_cast<u32>(at.s * kCubeSide), y = static_cast<u32>(at.t * kCubeSide);
    for (const f64 t : {0.0, 0.25, 0.75}) {
        SCOPED_TRACE(::testing::Message() << "t " << t);
        constants({0, 0, 0, 0, 0, 0, static_cast<f32>(t), 0});
        drawQuad({direction[0], direction[1], direction[2], 0}, {0, 0, 0, 0});
        const D3 older = cubeTexelColour(at.face, x, y);
        const D3 newer = {1.0 - (at.face + 0.5) / 6.0, (y + 0.5) / kCubeSide, 0.1 * x};
        expectEveryPixel({older[0] + (newer[0] - older[0]) * t, older[1] + (newer[1] - older[1]) * t,
                          older[2] + (newer[2] - older[2]) * t});
    }
}

// ---- the face quads

TEST_F(ReflectionRoutineTest, AFaceQuadHandsEachPixelTheDirectionOfItsTexelsCentre) {
    // The face quads as the environment maps write them (x, y in clip space, the corner's cube
    // direction), drawn by the face vertex over a target of a face's size, the blend reading the
    // older cube alone: every pixel is its own texel of that face.
    // One element a register, or the five floats packed as the engine declares them: (x, y, dx, dy)
    // and (dz).
    constexpr u32 kDeclFloat1 = 0, kDeclFloat2 = 1, kDeclFloat3 = 2;
    const VertexElement apart[] = {{0, 0, kDeclFloat2, 0, 0, 0},
                                   {0, 8, kDeclFloat3, 0, 5, 0},
                                   {kVertexElementEndStream, 0, kDeclUnused, 0, 0, 0}};
    const VertexElement packed[] = {{0, 0, kDeclFloat4, 0, 0, 0},
                                    {0, 16, kDeclFloat1, 0, 5, 0},
                                    {kVertexElementEndStream, 0, kDeclUnused, 0, 0, 0}};
    Held<VertexDeclaration> layouts[2];
    ASSERT_EQ(mDevice->createVertexDeclaration(apart, layouts[0].out()), kOk);
    ASSERT_EQ(mDevice->createVertexDeclaration(packed, layouts[1].out()), kOk);
    ASSERT_EQ(mDevice->setStreamSource(0, mBuffer.get(), 0, 20), kOk);
    ShaderBlobDesc vertex;
    vertex.stage = kVertexStage;
    vertex.routineId = kCubeFaceVertexRoutineId;
    vertex.constants = {floats("gTargetSize", 0)};
    vertex.outputs = {{0, 0}, {5, 0}, {5, 1}};
    const std::vector<u32> code = writeShaderBlob(vertex);
    ASSERT_EQ(mDevice->createVertexShader(code.data(), static_cast<u32>(code.size()), mVertex.out()), kOk);
    ASSERT_EQ(mDevice->setVertexShader(mVertex.get()), kOk);
    const f32 size[4] = {kSize, kSize, 1.0f / kSize, 1.0f / kSize};
    ASSERT_EQ(mDevice->setVertexShaderConstantF(0, size, 1), kOk);
    useCube(0, kSize, [](u32 face, u32 x, u32 y) {
        return D3{(face + 0.5) / 6.0, (x + 0.5) / kSize, (y + 0.5) / kSize};
    });
    usePixel("cubeblend", {floats("gEnvCube", 0, 2), sampler("s__Older", 0), sampler("s__Newer", 1)}, 2);
    constants({0, 0, 0, 0, 0, 0, 0, 0});
    // The standard orientation of the faces: the direction at each corner (-1, 1), (1, 1), (-1, -1),
    // (1, -1) of clip space.
    const f32 corners[6][4][3] = {{{1, 1, 1}, {1, 1, -1}, {1, -1, 1}, {1, -1, -1}},
                                  {{-1, 1, -1}, {-1, 1, 1}, {-1, -1, -1}, {-1, -1, 1}},
                                  {{-1, 1, -1}, {1, 1, -1}, {-1, 1, 1}, {1, 1, 1}},
                                  {{-1, -1, 1}, {1, -1, 1}, {-1, -1, -1}, {1, -1, -1}},
                                  {{-1, 1, 1}, {1, 1, 1}, {-1, -1, 1}, {1, -1, 1}},
                                  {{1, 1, -1}, {-1, 1, -1}, {1, -1, -1}, {-1, -1, -1}}};
    const f32 clip[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
    for (u32 layout = 0; layout < 2; ++layout)
        for (u32 face = 0; face < kCubeFaces; ++face) {
            SCOPED_TRACE(::testing::Message() << (layout == 0 ? "apart" : "packed") << ", face " << face);
            ASSERT_EQ(mDevice->setVertexDeclaration(layouts[layout].get()), kOk);
            clearTarget();
            f32 quad[4][5];
            for (u32 v = 0; v < 4; ++v) {
                quad[v][0] = clip[v][0];
                quad[v][1] = clip[v][1];
                std::copy(corners[face][v], corners[face][v] + 3, quad[v] + 2);
            }
            void* at = nullptr;
            ASSERT_EQ(mBuffer->lock(0, 0, &at, 0), kOk);
            std::memcpy(at, quad, sizeof quad);
            ASSERT_EQ(mBuffer->unlock(), kOk);
            ASSERT_EQ(mDevice->drawPrimitive(PrimitiveType::TriangleStrip, 0, 2), kOk);
            for (u32 y = 0; y < kSize; ++y)
                for (u32 x = 0; x < kSize; ++x)
                    expectPixel(x, y, {(face + 0.5) / 6.0, (x + 0.5) / kSize, (y + 0.5) / kSize});
        }
}

// ---- the primitive lists' vertex in a paraboloid map's view

// Points drawn one at a time through the paraboloid batch vertex into a target with depth.
class ParaboloidVertexTest : public ::testing::Test {
protected:
    static constexpr u32 kSide = 32;

    void SetUp() override {
        constexpr u32 kDeclFloat2 = 1, kDeclFloat3 = 2;
        *mAdapter.out() = createAdapter();
        PresentParameters parameters = windowedParameters(kSide, kSide);
        ASSERT_EQ(mAdapter->createDevice(0, 1, 1, 0x46, &parameters, mDevice.out()), kOk);
        ASSERT_EQ(mDevice->getBackBuffer(0, 0, mBack.out()), kOk);
        ASSERT_EQ(mDevice->createDepthStencilSurface(kSide, kSide, Format::D24S8, mDepth.out()), kOk);
        ASSERT_EQ(mDevice->setDepthStencilSurface(mDepth.get()), kOk);
        ASSERT_EQ(mDevice->setRenderState(RenderState::ZEnable, 1), kOk);
        ASSERT_EQ(mDevice->setRenderState(RenderState::ZWriteEnable, 1), kOk);
        // The primitive lists' vertex: position, colour, texture coordinate.
        const VertexElement elements[] = {{0, 0, kDeclFloat3, 0, 0, 0},
                                          {0, 12, kDeclFloat4, 0, 10, 0},
                                          {0, 28, kDeclFloat2, 0, 5, 0},
                                          {kVertexElementEndStream, 0, kDeclUnused, 0, 0, 0}};
        ASSERT_EQ(mDevice->createVertexDeclaration(elements, mDeclaration.out()), kOk);
        ASSERT_EQ(mDevice->setVertexDeclaration(mDeclaration.get()), kOk);
        ASSERT_EQ(mDevice->createVertexBuffer(256, 0, 0, Pool::Managed, mBuffer.out()), kOk);
        ASSERT_EQ(mDevice->setStreamSource(0, mBuffer.get(), 0, 36), kOk);
        ShaderBlobDesc p;
        p.stage = kPixelStage;
        p.routineId = utilityRoutineId("batchcolor");
        p.outputs = {{kUsageColor, 0}};
        p.variantWords = {0};
        const std::vector<u32> code = writeShaderBlob(p);
        ASSERT_EQ(mDevice->createPixelShader(code.data(), static_cast<u32>(code.size()), mPixel.out()), kOk);
        ASSERT_EQ(mDevice->setPixelShader(mPixel.get()), kOk);
        ASSERT_EQ(mDevice->beginScene(), kOk);
    }
    void TearDown() override {
        if (mDevice)
            mDevice->endScene();
    }
    // The vertex routine with the table's constants, set from register 0 on.
    void useVertex(const std::vector<ShaderConstant>& table, const std::vector<f32>& values) {
        ShaderBlobDesc v;
        v.stage = kVertexStage;
        v.routineId = utilityRoutineId("paraboloidbatchvertex");
        ASSERT_EQ(v.routineId, kParaboloidBatchVertexRoutineId);
        v.constants = table;
        v.outputs = {{0, 0}, {5, 0}, {5, 1}};
        const std::vector<u32> code = writeShaderBlob(v);
        ASSERT_EQ(mDevice->createVertexShader(code.data(), static_cast<u32>(code.size()), mVertex.out()),
                  kOk);
        ASSERT_EQ(mDevice->setVertexShader(mVertex.get()), kOk);
        ASSERT_EQ(mDevice->setVertexShaderConstantF(0, values.data(), static_cast<u32>(values.size() / 4)),
                  kOk);
    }
    // The pixels a white point at `point` lit on a cleared target.
    std::vector<std::pair<u32, u32>> drawPoint(const D3& point) {
        std::vector<std::pair<u32, u32>> lit;
        EXPECT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget | ClearFlag::kZBuffer, 0xFF000000u, 1.0f, 0),
                  kOk);
        const f32 data[9] = {static_cast<f32>(point[0]),
                             static_cast<f32>(point[1]),
                             static_cast<f32>(point[2]),
                             1.0f,
                             1.0f,
                             1.0f,
                             1.0f,
                             0.0f,
                             0.0f};
        void* at = nullptr;
        EXPECT_EQ(mBuffer->lock(0, 0, &at, 0), kOk);
        std::memcpy(at, data, sizeof data);
        EXPECT_EQ(mBuffer->unlock(), kOk);
        EXPECT_EQ(mDevice->drawPrimitive(PrimitiveType::PointList, 0, 1), kOk);
        for (u32 py = 0; py < kSide; ++py)
            for (u32 px = 0; px < kSide; ++px)
                if ((mBack->pixel(px, py) & 0xFFFFFFu) != 0)
                    lit.push_back({px, py});
        return lit;
    }
    // The view point `q`'s pixel at (x, y) / (1 + z) of its direction (pixel centres at whole window
    // places) and its depth a + b / |q|.
    void expectDrawnAt(const std::vector<std::pair<u32, u32>>& lit, const D3& q, f64 a, f64 b) {
        const f64 length = std::sqrt(dot(q, q));
        const f64 u = q[0] / length / (1.0 + q[2] / length), w = q[1] / length / (1.0 + q[2] / length);
        const f64 wx = (u + 1.0) * 0.5 * kSide, wy = (1.0 - w) * 0.5 * kSide;
        ASSERT_GT(std::fabs(wx - std::floor(wx) - 0.5), 0.02) << "between two pixels";
        ASSERT_GT(std::fabs(wy - std::floor(wy) - 0.5), 0.02) << "between two pixels";
        ASSERT_EQ(lit.size(), 1u);
        EXPECT_EQ(lit[0].first, static_cast<u32>(std::lround(wx)));
        EXPECT_EQ(lit[0].second, static_cast<u32>(std::lround(wy)));
        const f64 stored =
            static_cast<f64>(mDepth->pixel(lit[0].first, lit[0].second) & 0xFFFFFFu) / 16777215.0;
        EXPECT_NEAR(stored, a + b / length, 1e-6) << "distance " << length;
    }

    Held<Adapter> mAdapter;
    Held<Device> mDevice;
    Held<Surface> mBack, mDepth;
    Held<VertexBuffer> mBuffer;
    Held<VertexDeclaration> mDeclaration;
    Held<VertexShader> mVertex;
    Held<PixelShader> mPixel;
};

// Each point lands on the pixel of its view direction's (x, y) / (1 + z) with the depth
// a + b / distance; one the view's planes leave out (behind the near distance, beyond the far one,
// in the other hemisphere, outside any of the six) draws nothing.
TEST_F(ParaboloidVertexTest, APointLandsOnItsDirectionsPlaceAtItsDistancesDepthOrIsDropped) {
    const D3 centre = {3, -2, 5};
    const f64 n = 2, f = 400;
    struct Case {
        const char* name;
        bool up;         // the view along +y, else -y
        D3 offset;       // from the centre
        bool sixthPlane; // a slanted sixth plane keeps 0.6 x + 0.8 z >= 3 of the offset (else all)
        bool drawn;
    };
    const Case cases[] = {
        {"upper, ahead and to the side", true, {10, 30, 4}, false, true},
        {"upper, near its rim", true, {-40, 9, -25}, false, true},
        {"upper, far off", true, {75, 210, 90}, false, true},
        {"lower, below and behind", false, {5, -60, 18}, false, true},
        {"lower, close by", false, {-3, -8, -2.2}, false, true},
        {"upper, inside the sixth plane", true, {10, 30, 4}, true, true},
        {"upper, behind the near distance", true, {30, 1.5, 10}, false, false},
        {"upper, the lower hemisphere's point", true, {5, -60, 18}, false, false},
        {"lower, beyond the far distance", false, {10, -401, 3}, false, false},
        {"upper, outside the sixth plane", true, {-5, 30, 4}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The view along d with +z up, left-handed, as rows (row vector); its planes and depth terms.
        const D3 d = {0, c.up ? 1.0 : -1.0, 0}, z = d;
        const D3 x = unit(cross({0, 0, 1}, z)), y = cross(z, x);
        const D3 nearPoint = {centre[0] + n * d[0], centre[1] + n * d[1], centre[2] + n * d[2]};
        const D3 farPoint = {centre[0] + f * d[0], centre[1] + f * d[1], centre[2] + f * d[2]};
        const f64 a = f / (f - n), b = -f * n / (f - n);
        const std::array<f64, 4> rows[11] = {
            {x[0], y[0], z[0], 0},
            {x[1], y[1], z[1], 0},
            {x[2], y[2], z[2], 0},
            {-dot(x, centre), -dot(y, centre), -dot(z, centre), 1},
            {a, b, 0, 0},
            {d[0], d[1], d[2], -dot(d, nearPoint)},
            {-d[0], -d[1], -d[2], dot(d, farPoint)},
            {0, 0, 0, 1},
            {0, 0, 0, 1},
            {0, 0, 0, 1},
            c.sixthPlane ? std::array<f64, 4>{0.6, 0, 0.8, -(0.6 * centre[0] + 0.8 * centre[2] + 3)}
                         : std::array<f64, 4>{0, 0, 0, 1}};
        std::vector<f32> values;
        for (const auto& row : rows)
            for (f64 v : row)
                values.push_back(static_cast<f32>(v));
        useVertex({floats("gView", 0, 4), floats("gParaboloidDepth", 4), floats("gFrustumPlanes", 5, 6)},
                  values);
        const auto lit =
            drawPoint({centre[0] + c.offset[0], centre[1] + c.offset[1], centre[2] + c.offset[2]});
        if (c.drawn)
            expectDrawnAt(lit, {dot(c.offset, x), dot(c.offset, y), dot(c.offset, z)}, a, b);
        else
            EXPECT_TRUE(lit.empty());
    }
}

// A draw whose table has neither the view nor the planes looks from the origin along +z and keeps
// every point but the origin and those straight behind it.
TEST_F(ParaboloidVertexTest, WithoutItsViewAndPlanesTheProjectionLooksAlongZFromTheOrigin) {
    const f64 a = 1.02, b = -1.0; // depths inside 0-1 for these distances
    useVertex({floats("gParaboloidDepth", 0)}, {static_cast<f32>(a), static_cast<f32>(b), 0.0f, 0.0f});
    for (const D3& p : {D3{3, 4, 12}, D3{-7, 2, 1.5}, D3{0.4, -9, 0.3}}) {
        SCOPED_TRACE(::testing::Message() << "point " << p[0] << ", " << p[1] << ", " << p[2]);
        expectDrawnAt(drawPoint(p), p, a, b);
    }
    for (const D3& p : {D3{0, 0, 0}, D3{0, 0, -5}}) {
        SCOPED_TRACE(::testing::Message() << "point " << p[0] << ", " << p[1] << ", " << p[2]);
        EXPECT_TRUE(drawPoint(p).empty());
    }
}

} // namespace
} // namespace port::gpu::reflection_test
