// The ambient shadow's routines over a floor seen in perspective: the projector's box drawn from
// its block as the unit writes it, and each floor pixel's shadow computed here in double precision
// from the projector's own parameters.

#include "port/gpu/gpu_routine_support.h"
#include "port/gpu/gpu_shader_internal.h"
#include "port/gpu/tests/gpu_light_blocks.h"
#include "port/gpu/tests/gpu_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace port::gpu {
namespace ambient_shadow_routine_test {

using testing::channel;
using testing::floats;
using testing::Held;
using testing::sampler;
using testing::windowedParameters;
using testing::light_blocks::dot;
using testing::light_blocks::sub;
using testing::light_blocks::unit;

using Vec3 = std::array<f64, 3>;
using Vec4 = std::array<f64, 4>;
using Mat4 = std::array<std::array<f64, 4>, 4>;

// The window, the depth texture and the pixel loops share this size, so pixel (x, y) pairs with
// depth texel (x, y), and one texel is 1/32 of the texture.
constexpr u32 kSize = 32;
constexpr f64 kPi = 3.14159265358979323846;
// The projector's block takes ten registers, 0 to 9, so the depth texture's texel size goes in the
// next free one. A longer block would have to move it.
constexpr u32 kBlockRegister = 0, kTexelRegister = 10;
constexpr u32 kShapeSize = 4;

Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
// Points are row vectors here (see transform), so multiply(a, b) applies a first and then b. The
// product is summed in place, so m has to start at zero.
Mat4 multiply(const Mat4& a, const Mat4& b) {
    Mat4 m{};
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c)
            for (u32 k = 0; k < 4; ++k)
                m[r][c] += a[r][k] * b[k][c];
    return m;
}
Vec4 transform(const Vec4& p, const Mat4& m) {
    Vec4 q{};
    for (u32 c = 0; c < 4; ++c)
        for (u32 k = 0; k < 4; ++k)
            q[c] += p[k] * m[k][c];
    return q;
}
// Gauss-Jordan elimination: the steps that turn m into the identity turn the identity into the
// inverse. It works on its own copy of m and expects an invertible matrix, since a singular one
// would divide by zero at the pivot.
Mat4 inverse(Mat4 m) {
    Mat4 inv{};
    for (u32 i = 0; i < 4; ++i)
        inv[i][i] = 1;
    for (u32 c = 0; c < 4; ++c) {
        // The row with the largest entry in this column becomes the pivot row, which avoids a zero
        // on the diagonal and keeps rounding error small.
        u32 p = c;
        for (u32 r = c + 1; r < 4; ++r)
            if (std::fabs(m[r][c]) > std::fabs(m[p][c]))
                p = r;
        std::swap(m[p], m[c]);
        std::swap(inv[p], inv[c]);
        // The pivot is copied first because the loop overwrites m[c][c] at k == c; dividing by the
        // live entry would leave the later columns unscaled.
        const f64 d = m[c][c];
        for (u32 k = 0; k < 4; ++k) {
            m[c][k] /= d;
            inv[c][k] /= d;
        }
        for (u32 r = 0; r < 4; ++r)
            if (r != c) {
                // Copied for the same reason as the pivot: the loop clears m[r][c] on its way
                // along the row.
                const f64 f = m[r][c];
                for (u32 k = 0; k < 4; ++k) {
                    m[r][k] -= f * m[c][k];
                    inv[r][k] -= f * inv[c][k];
                }
            }
    }
    return inv;
}
// A right-handed view: z points from the target back to the eye, so what lies ahead has negative
// view z. The up vector must not be parallel to the line of sight, or the cross product has no
// length to normalise.
Mat4 lookAt(const Vec3& eye, const Vec3& target, const Vec3& up) {
    const Vec3 z = unit(sub(eye, target));
    const Vec3 x = unit(cross(up, z));
    const Vec3 y = cross(z, x);
    return {{{x[0], y[0], z[0], 0},
             {x[1], y[1], z[1], 0},
             {x[2], y[2], z[2], 0},
             {-dot(x, eye), -dot(y, eye), -dot(z, eye), 1}}};
}
// Dividing by 360 rather than 180 halves the angle: 60 degrees gives 1 / tan(30 degrees), about
// 1.73. View z of -n maps to depth 0 and -f to depth 1, and w becomes the distance ahead, negative
// for points behind the eye.
Mat4 perspective(f64 fovDegrees, f64 n, f64 f) {
    const f64 ys = 1.0 / std::tan(fovDegrees * kPi / 360.0);
    return {{{ys, 0, 0, 0}, {0, ys, 0, 0}, {0, 0, f / (n - f), -1}, {0, 0, n * f / (n - f), 0}}};
}
// The size is the full width of the box, so half of it maps to 1. Depth runs linearly from 0 at
// distance n to 1 at distance f, and w stays 1.
Mat4 ortho(f64 size, f64 n, f64 f) {
    return {{{2 / size, 0, 0, 0}, {0, 2 / size, 0, 0}, {0, 0, 1 / (n - f), 0}, {0, 0, n / (n - f), 1}}};
}

// The camera: right-handed, at (0, 8, 8) looking at the origin, 60 degrees high, near 1, far 100.
const Vec3 kEye{0, 8, 8};
Mat4 cameraViewProjection() {
    return multiply(lookAt(kEye, {0, 0, 0}, {0, 1, 0}), perspective(60, 1, 100));
}

// Where the ray through the centre of pixel (px, py) meets the floor y = 0, and its depth.
bool floorPoint(const Mat4& vp, u32 px, u32 py, Vec3& point, f64& depth) {
    // Pixel centres lie on whole window coordinates, as in Direct3D 9, so no half pixel is added:
    // pixel 0 maps to -1 and pixel 16 to 0. The y axis is flipped because rows count downwards.
    const f64 nx = px / (kSize / 2.0) - 1.0, ny = 1.0 - py / (kSize / 2.0);
    // Any depth inside the view would do here, as the unprojected point only gives the ray its
    // direction from the eye.
    const Vec4 q = transform({nx, ny, 0.5, 1}, inverse(vp));
    const Vec3 ray = sub(Vec3{q[0] / q[3], q[1] / q[3], q[2] / q[3]}, kEye);
    // A ray that is level or climbs never meets the floor. In this case point and depth are left
    // unwritten, so the caller needs values of its own.
    if (!(ray[1] < 0))
        return false;
    // The number of ray lengths it takes to drop from the eye's height to y = 0. Pixel (16, 16)
    // looks straight at the origin, so its point is (0, 0, 0), at a depth of about 0.921.
    const f64 t = -kEye[1] / ray[1];
    point = {kEye[0] + ray[0] * t, 0.0, kEye[2] + ray[2] * t};
    const Vec4 clip = transform({point[0], point[1], point[2], 1}, vp);
    depth = clip[2] / clip[3];
    return depth < 1.0;
}

// An ambient shadow's projector as the unit builds it, its decay factors and spread factor.
struct Shadow {
    // Chooses the projection, and with it which fields count: dir and fov for a perspective
    // projector, size for one that looks straight down.
    bool perspective;
    Vec3 pos, dir; // dir: the perspective's
    f64 size, fov, start, end, startDecay, endDecay, spread, intensity;
    u32 shape; // the program's shape word
    // The projector's world to clip matrix, with start and end as its near and far distances. The
    // straight-down view takes z as its up vector because y would be parallel to the line of
    // sight. A perspective dir must not be vertical for the same reason.
    Mat4 projection() const {
        // The function is called by its full name below because the member of the same name hides
        // it inside the struct.
        if (perspective)
            return multiply(lookAt(pos, {pos[0] + dir[0], pos[1] + dir[1], pos[2] + dir[2]}, {0, 1, 0}),
                            ::port::gpu::ambient_shadow_routine_test::perspective(fov, start, end));
        return multiply(lookAt(pos, {pos[0], pos[1] - 1, pos[2]}, {0, 0, 1}), ortho(size, start, end));
    }
    // The slope of the ramp over box depth z. With start 1, end 9 and a start decay of 4 it is 2,
    // so the ramp is complete at z = 0.5, which is 4 units past the start for a straight-down
    // projector.
    f64 f1() const { return (end - start) / startDecay; }
    f64 f2() const { return (end - start) / endDecay; }
    // A spread of 0.8 gives 2.5, which brings the edge ramp to full strength a fifth of the way
    // into the box. Zero is handled apart to avoid the division.
    f64 s() const { return spread > 0 ? 2 / spread : 1; }
};

// Takes clip space to map coordinates: x from -1..1 to 0..1, y likewise but flipped, depth
// unchanged. The offsets sit in the row that w multiplies, so the matrix can be applied before the
// divide by w.
const Mat4 kBias{{{0.5, 0, 0, 0}, {0, -0.5, 0, 0}, {0, 0, 1, 0}, {0.5, 0.5, 0, 1}}};
// The shape map: a red level of its own in each of its 4 x 4 cells.
u32 shapeTexel(u32 s, u32 t) {
    // The levels run from 20 to 245 in steps of 15, well above the test's tolerance of 3, so a
    // wrong cell or swapped axes show up: cell (1, 2) holds 110 and cell (2, 1) holds 155. Green
    // and blue stay 0.
    return 0xFF000000u | (20 + 15 * (s * 4 + t)) << 16;
}
f64 saturate(f64 v) {
    return std::clamp(v, 0.0, 1.0);
}

// The floor itself is never drawn: it exists as the depth texture SetUp fills, from which the
// pixel program has to recover each point. A test calls useShape, clears, calls draw and then
// compares the back buffer with expectedShadow, which works from the Shadow's parameters and not
// from the uploaded block.
class AmbientShadowDraw : public ::testing::Test {
protected:
    void SetUp() override {
        *mAdapter.out() = createAdapter();
        PresentParameters p = windowedParameters(kSize, kSize);
        p.enableAutoDepthStencil = true;
        ASSERT_EQ(mAdapter->createDevice(0, 1, 1, 0x46, &p, mDevice.out()), kOk);
        ASSERT_EQ(mDevice->getBackBuffer(0, 0, mBack.out()), kOk);
        ASSERT_EQ(mDevice->createVertexBuffer(4096, 0, 0, Pool::Managed, mBuffer.out()), kOk);
        // The box's corners: x, y, z (w 1).
        const VertexElement elements[] = {{0, 0, 2, 0, 0, 0}, {kVertexElementEndStream, 0, 17, 0, 0, 0}};
        ASSERT_EQ(mDevice->createVertexDeclaration(elements, mDeclaration.out()), kOk);
        ASSERT_EQ(mDevice->setVertexDeclaration(mDeclaration.get()), kOk);
        ASSERT_EQ(mDevice->setStreamSource(0, mBuffer.get(), 0, 12), kOk);
        // Both faces of the box: the shadow's value is the same from either.
        ASSERT_EQ(mDevice->setRenderState(RenderState::ZEnable, 0), kOk);
        // The box's near and far faces overlap on screen, so a pixel can be written twice. No
        // blending is turned on here, so the second write replaces the first instead of adding to
        // it.
        ASSERT_EQ(mDevice->setRenderState(RenderState::CullMode, 1), kOk);
        // Has to come before the depth texture is filled, because the fill casts its rays through
        // this matrix.
        mViewProjection = cameraViewProjection();
        ASSERT_EQ(mDevice->createTexture(kSize, kSize, 1, 0, Format::R32F, Pool::Managed, mDepth.out()), kOk);
        testing::fillTexels(*mDepth.get(), kSize, kSize, [&](u32 x, u32 y) {
            Vec3 point;
            f64 d = 1.0;
            // floorPoint may have stored a depth of 1 or more before it returned false, so the far
            // value is set again.
            if (!floorPoint(mViewProjection, x, y, point, d))
                d = 1.0;
            return static_cast<f32>(d);
        });
        ASSERT_EQ(mDevice->createTexture(kShapeSize, kShapeSize, 1, 0, Format::A8R8G8B8, Pool::Managed,
                                         mShape.out()),
                  kOk);
        testing::fillTexels(*mShape.get(), kShapeSize, kShapeSize, shapeTexel);
        ASSERT_EQ(mDevice->setTexture(0, mDepth.get()), kOk);
        ASSERT_EQ(mDevice->setTexture(1, mShape.get()), kOk);
        ShaderBlobDesc vertex;
        vertex.stage = kVertexStage;
        vertex.routineId = utilityRoutineId("ambientshadowbox");
        vertex.constants = {floats("gAmbientShadow", kBlockRegister, 10)};
        vertex.outputs = {{0, 0}, {5, 0}, {5, 1}};
        std::vector<u32> code = writeShaderBlob(vertex);
        ASSERT_EQ(mDevice->createVertexShader(code.data(), static_cast<u32>(code.size()), mVertex.out()),
                  kOk);
        // A shader can be created with kOk and still have no routine behind it, so this is checked
        // separately.
        ASSERT_FALSE(mVertex->isNullRoutine());
        ASSERT_EQ(mDevice->setVertexShader(mVertex.get()), kOk);
        // The scene stays open for the whole test and TearDown ends it, so all of a test's clears
        // and draws fall inside it.
        ASSERT_EQ(mDevice->beginScene(), kOk);
    }
    void TearDown() override {
        // GoogleTest runs TearDown even after a fatal failure in SetUp, when there may be no
        // device yet.
        if (mDevice) {
            mDevice->endScene();
            mDevice->setTexture(0, nullptr);
            mDevice->setTexture(1, nullptr);
        }
    }
    // The shadow program with shape word `shape` (none for 0).
    void useShape(u32 shape) {
        ShaderBlobDesc pixel;
        pixel.stage = kPixelStage;
        pixel.routineId = utilityRoutineId("ambientshadow");
        pixel.constants = {floats("gAmbientShadow", kBlockRegister, 10),
                           floats("__FilterDepthTexture_02189__invsize", kTexelRegister, 1),
                           sampler("s__FilterDepthTexture", 0), sampler("s__AmbientShadowMap", 1)};
        pixel.outputs = {{kUsageColor, 0}};
        pixel.variantWords = {0, 0, 0};
        // A shape of 0 adds no word at all, which is how the test builds a program without a shape
        // word. Any other shape is appended with the mark that tags it.
        if (shape != 0)
            pixel.variantWords.push_back(kAmbientShadowShapeMark | shape);
        const std::vector<u32> code = writeShaderBlob(pixel);
        ASSERT_EQ(mDevice->createPixelShader(code.data(), static_cast<u32>(code.size()), mPixel.out()), kOk);
        ASSERT_FALSE(mPixel->isNullRoutine());
        ASSERT_EQ(mDevice->setPixelShader(mPixel.get()), kOk);
    }
    // The unit's block for `shadow` over the whole window, and the box drawn: its strip's 18
    // corners one after another.
    void draw(const Shadow& shadow) {
        const Mat4 p = shadow.projection();
        // Takes a corner of the projector's clip box back to the world and on into the camera's
        // clip space, so the unit box is drawn as the projector's volume.
        const Mat4 box = multiply(inverse(p), mViewProjection);
        // The window coordinate over the viewport (0-1) back to clip space, as the screen block's
        // words (1, -1, 0.5, -0.5) give it.
        const Mat4 pixelToClip{{{2, 0, 0, 0}, {0, -2, 0, 0}, {0, 0, 1, 0}, {-1, 1, 0, 1}}};
        // Read from left to right: window position and depth to clip space, to the world, to the
        // projector's clip space, to map coordinates. The steps are chained in homogeneous form,
        // so a single divide by w at the end is enough.
        const Mat4 rows = multiply(multiply(multiply(pixelToClip, inverse(mViewProjection)), p), kBias);
        f32 block[10][4] = {};
        for (u32 r = 0; r < 4; ++r)
            for (u32 k = 0; k < 4; ++k) {
                // Registers 0 to 3 hold the box's matrix and registers 4 to 7 the matrix from
                // window to map.
                block[r][k] = static_cast<f32>(box[r][k]);
                block[4 + r][k] = static_cast<f32>(rows[r][k]);
            }
        const f64 range = shadow.end - shadow.start;
        const f32 factors[8] = {0,
                                static_cast<f32>(1 / range),
                                static_cast<f32>(shadow.f1()),
                                static_cast<f32>(shadow.f2()),
                                static_cast<f32>(shadow.s()),
                                static_cast<f32>(shadow.intensity),
                                0,
                                0};
        // The eight floats run on from row 8 into row 9: register 8 gets 0, 1/range, f1 and f2,
        // register 9 gets s, the intensity and two zeros. With start 1, end 5 and both decays 1,
        // register 8 is 0, 0.25, 4, 4.
        std::memcpy(block[8], factors, sizeof factors);
        // Both stages declare the same block at the same register, so both need it before the
        // draw.
        ASSERT_EQ(mDevice->setVertexShaderConstantF(kBlockRegister, block[0], 10), kOk);
        ASSERT_EQ(mDevice->setPixelShaderConstantF(kBlockRegister, block[0], 10), kOk);
        const f32 texel[4] = {1.0f / kSize, 1.0f / kSize, 0, 0};
        ASSERT_EQ(mDevice->setPixelShaderConstantF(kTexelRegister, texel, 1), kOk);
        static constexpr f32 kCorners[8][3] = {{-1, 1, 0}, {1, 1, 0}, {-1, -1, 0}, {1, -1, 0},
                                               {-1, 1, 1}, {1, 1, 1}, {-1, -1, 1}, {1, -1, 1}};
        // The strip covers the far, bottom and near faces, then the repeated 1 and 6 make four
        // triangles without area that carry it over to the left, top and right faces. That is 12
        // visible triangles and 4 empty ones, the 16 that the draw call asks for.
        static constexpr u16 kStrip[18] = {4, 5, 6, 7, 2, 3, 0, 1, 1, 6, 6, 2, 4, 0, 5, 1, 7, 3};
        void* at = nullptr;
        ASSERT_EQ(mBuffer->lock(0, 0, &at, 0), kOk);
        auto* out = static_cast<f32*>(at);
        // The indices are expanded into plain vertices, as the draw uses no index buffer: 18
        // corners of 12 bytes take 216 of the buffer's 4096.
        for (const u16 i : kStrip)
            for (u32 k = 0; k < 3; ++k)
                *out++ = kCorners[i][k];
        ASSERT_EQ(mBuffer->unlock(), kOk);
        ASSERT_EQ(mDevice->drawPrimitive(PrimitiveType::TriangleStrip, 0, 16), kOk);
    }
    // The shadow at floor point `point` as the test computes it; false for a point so near an edge
    // of the box or of a shape cell that either side could be taken.
    static bool expectedShadow(const Shadow& shadow, const Vec3& point, f64& value) {
        const Vec4 q = transform({point[0], point[1], point[2], 1}, multiply(shadow.projection(), kBias));
        // Set first, so that the early returns with true mean a point that is known to be
        // unshadowed.
        value = 0;
        // A point behind a perspective projector has negative w, and dividing by it would mirror
        // the point into the box. For the straight-down projector w is 1.
        if (!(q[3] > 0))
            return true;
        const f64 s = q[0] / q[3], t = q[1] / q[3], z = q[2] / q[3];
        // The margin is 0.03 of whatever is measured: of the box's width for s and t, of one cell
        // for the shape map. Depth needs no margin, because the decay ramps reach zero at both of
        // its ends and the shadow has no jump there.
        const auto near = [](f64 v, f64 edge) { return std::fabs(v - edge) < 0.03; };
        if (near(s, 0) || near(s, 1) || near(t, 0) || near(t, 1))
            return false;
        if (!(s > 0 && s < 1 && t > 0 && t < 1 && z >= 0 && z <= 1))
            return true;
        f64 shape = 1;
        if (shadow.shape == kAmbientShadowShapeSpread) {
            // Rises from 0 at either side of the box towards its middle. At v = 0.1 with a factor
            // of 2.5 it gives (1 - 0.8) * 2.5 = 0.5.
            const auto edge = [&](f64 v) { return saturate((1 - std::fabs(2 * v - 1)) * shadow.s()); };
            shape = edge(s) * edge(t);
        } else if (shadow.shape == kAmbientShadowShapeTexture) {
            const f64 fs = s * kShapeSize, ft = t * kShapeSize;
            if (near(fs, std::round(fs)) || near(ft, std::round(ft)))
                return false;
            // Truncating picks the cell that holds the point, with no filtering between cells. The
            // red level is the shape's strength.
            shape = channel(shapeTexel(static_cast<u32>(fs), static_cast<u32>(ft)), 16) / 255.0;
        }
        // The two ramps multiply. For a projector at height 4 with start 2, end 6 and decays 4 and
        // 8, the floor has z = 0.5, so the ramps give 0.5 and 0.25, together 0.125.
        const f64 decay = saturate(z * shadow.f1()) * saturate((1 - z) * shadow.f2());
        // The clamp comes after the intensity, which may exceed 1: 0.125 at an intensity of 2
        // gives 0.25, stored as 64.
        value = saturate(shape * decay * shadow.intensity);
        return true;
    }

    Mat4 mViewProjection{};
    // Members are destroyed in reverse order, so the adapter and the device, declared first,
    // outlast the handles to what was made from them.
    Held<Adapter> mAdapter;
    Held<Device> mDevice;
    Held<Surface> mBack;
    Held<VertexBuffer> mBuffer;
    Held<VertexDeclaration> mDeclaration;
    Held<Texture> mDepth, mShape;
    Held<VertexShader> mVertex;
    Held<PixelShader> mPixel;
};

// Every floor pixel inside the box takes shape x decay x intensity in each channel; every pixel
// outside it, and the sky, keeps the cleared black.
TEST_F(AmbientShadowDraw, EachFloorPixelTakesTheShadowItsPointLiesIn) {
    using S = Shadow;
    // The shape inside shadow steers the expected value, while word is what the program is given.
    // They differ in the case without a shape word, which must come out as the hard shape.
    const struct {
        const char* name;
        Shadow shadow;
        u32 word; // of the program; 0 none
    } cases[] = {
        // The floor 3 below the projector, halfway between start and end: both ramps done.
        {"ground, hard, full", S{false, {0.5, 3, -0.5}, {}, 6, 0, 1, 5, 1, 1, 0, 1, kAmbientShadowShapeHard},
         kAmbientShadowShapeHard},
        {"a program without a shape word draws the hard shape",
         S{false, {0.5, 3, -0.5}, {}, 6, 0, 1, 5, 1, 1, 0, 0.75, kAmbientShadowShapeHard}, 0},
        // The floor still inside the start decay, and inside the end decay.
        {"ground, rising from the start",
         S{false, {0, 2, 0}, {}, 7, 0, 1, 9, 4, 1, 0, 1, kAmbientShadowShapeHard}, kAmbientShadowShapeHard},
        {"ground, falling to the end",
         S{false, {0, 6, 0}, {}, 7, 0, 1, 7, 1, 4, 0, 0.8, kAmbientShadowShapeHard}, kAmbientShadowShapeHard},
        {"ground, both decays", S{false, {0, 4, 1}, {}, 8, 0, 2, 6, 4, 8, 0, 2, kAmbientShadowShapeHard},
         kAmbientShadowShapeHard},
        {"ground, spread", S{false, {0, 3, 0}, {}, 6, 0, 1, 5, 1, 1, 0.8, 1, kAmbientShadowShapeSpread},
         kAmbientShadowShapeSpread},
        {"ground, shaped by the map",
         S{false, {0, 3, 0}, {}, 6, 0, 1, 5, 1, 1, 0, 1, kAmbientShadowShapeTexture},
         kAmbientShadowShapeTexture},
        {"perspective, aslant",
         S{true, {1, 4, 0}, {-0.4, -1, 0.3}, 0, 50, 1, 8, 2, 3, 0, 1, kAmbientShadowShapeHard},
         kAmbientShadowShapeHard},
        {"perspective, spread",
         S{true, {0, 5, 1}, {0, -1, -0.2}, 0, 40, 1, 9, 1, 2, 0.5, 0.9, kAmbientShadowShapeSpread},
         kAmbientShadowShapeSpread},
        // The floor lies behind the projector: nothing is darkened, mirrored or not.
        {"perspective, facing away",
         S{true, {0, 1, 0}, {0, 1, 0.1}, 0, 90, 0.5, 20, 1, 1, 0, 1, kAmbientShadowShapeHard},
         kAmbientShadowShapeHard},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        useShape(c.word);
        // Cleared for each case, since pixels outside the box are not written and would still show
        // the previous case's shadow.
        ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, 0x00000000u, 1.0f, 0), kOk);
        draw(c.shadow);
        u32 shadowed = 0;
        for (u32 y = 0; y < kSize; ++y)
            for (u32 x = 0; x < kSize; ++x) {
                SCOPED_TRACE(::testing::Message() << x << "," << y);
                Vec3 point;
                f64 depth, value = 0;
                // Skips floor points too close to an edge to call. When the ray misses the floor,
                // expectedShadow is not run and value keeps its 0, so the pixel must be black.
                if (floorPoint(mViewProjection, x, y, point, depth) &&
                    !expectedShadow(c.shadow, point, value))
                    continue;
                const u32 pixel = mBack->pixel(x, y);
                const f64 code = std::round(value * 255.0);
                for (const u32 shift : {16u, 8u, 0u})
                    ASSERT_NEAR(static_cast<f64>(channel(pixel, shift)), code, 3.0) << "shift " << shift;
                shadowed += value > 0.05 ? 1 : 0;
            }
        // Without this a case whose box missed the floor would pass by comparing black with black.
        // The projector that faces away is left out because black is its right answer.
        if (std::string_view(c.name) != "perspective, facing away") {
            EXPECT_GT(shadowed, 6u) << "the shadow falls on part of the floor";
        }
    }
}

// Without the scene's depth, or without the box's block, no pixel has a surface to darken.
TEST_F(AmbientShadowDraw, WithoutTheDepthOrTheBlockNothingIsDarkened) {
    // The floor lies at z = 0.5 with both ramps complete, so with all inputs present the points
    // inside the box would be fully dark. Black pixels therefore come from the missing input.
    const Shadow shadow{false, {0, 3, 0}, {}, 8, 0, 1, 5, 1, 1, 0, 1, kAmbientShadowShapeHard};
    // The flag says which input is there: false leaves the depth texture unbound under a complete
    // program, true binds it under a program whose table lacks the block.
    for (const bool depth : {false, true}) {
        SCOPED_TRACE(depth ? "a table without the block" : "no depth texture");
        if (depth) {
            ShaderBlobDesc pixel;
            pixel.stage = kPixelStage;
            pixel.routineId = utilityRoutineId("ambientshadow");
            pixel.constants = {sampler("s__FilterDepthTexture", 0)};
            pixel.outputs = {{kUsageColor, 0}};
            pixel.variantWords = {0, 0};
            const std::vector<u32> code = writeShaderBlob(pixel);
            ASSERT_EQ(mDevice->createPixelShader(code.data(), static_cast<u32>(code.size()), mPixel.out()),
                      kOk);
            ASSERT_EQ(mDevice->setPixelShader(mPixel.get()), kOk);
        } else {
            useShape(kAmbientShadowShapeHard);
        }
        ASSERT_EQ(mDevice->setTexture(0, depth ? mDepth.get() : nullptr), kOk);
        ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, 0, 1.0f, 0), kOk);
        // The vertex program still has its block in both rounds, so the box covers pixels and the
        // pixel program does run.
        draw(shadow);
        // The whole pixel is compared with the clear value, without the tolerance of the other
        // test.
        for (u32 y = 0; y < kSize; ++y)
            for (u32 x = 0; x < kSize; ++x)
                ASSERT_EQ(mBack->pixel(x, y), 0u) << x << "," << y;
    }
}

} // namespace ambient_shadow_routine_test
} // namespace port::gpu
