// The soft body's simulation passes drawn through the device over float targets of 32 x 2
// particles, each pass's sources uploaded and its targets read back, against the same steps
// computed here in double precision: one integration (gravity, damping, the wind) and one
// iteration of eight constraint groups; bodies dropped onto a plane, a sphere, a box and a capsule
// never ending inside them beyond the collision margin; a damped body with neither gravity nor wind
// losing energy every step; and the same passes twice giving the same bits.

#include "port/gpu/gpu_device.h"
#include "port/gpu/gpu_routine_support.h"
#include "port/gpu/gpu_shader.h"
#include "port/gpu/tests/gpu_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

namespace port::gpu::soft_body_test {
namespace {

using testing::floats;
using testing::Held;
using testing::sampler;
using testing::windowedParameters;

using D3 = std::array<f64, 3>;
using Texels = std::vector<std::array<f32, 4>>;

constexpr u32 kHandOnVertexId = 0x7E57A0B1;
// Element types used in the vertex declaration below: the first for its two four-float elements,
// the second for the entry that ends the list.
constexpr u32 kDeclFloat4 = 3, kDeclUnused = 17;
constexpr u32 kColumns = 32, kRows = 2, kParticles = kColumns * kRows;
// A list holds as many texels as there are particles, so the size of a source can't tell one from
// the other. That is why pass() needs its `lists` bits.
constexpr u32 kListTexels = 64;
// An image source has 1024 texels, a count no other source has, so pass() recognises it by size
// alone.
constexpr u32 kImageSide = 32, kImageTexels = kImageSide * kImageSide;
// Seconds per step. The physics register takes its square, 1/3600, so the two must change
// together; the drop also writes its starting speed out over 60.
constexpr f64 kStep = 1.0 / 60.0;
// kRadius is what the drop uploads as the collision radius. kMargin is how much deeper than
// touching a particle may end before that test fails.
constexpr f64 kRadius = 3.0, kMargin = 1.0;

// The registers of the table every pass is given.
constexpr u32 kSizeReg = 0, kPhysicsReg = 2, kWindReg = 5, kPointWindReg = 12, kMatricesReg = 28,
              kIterationReg = 40, kCollisionReg = 41, kCamerasReg = 46, kDisplayReg = 54, kWorldReg = 55,
              kRegisters = 58;

// The position from input 0, input 1 handed on as the pixel's first register.
bool handOnVertex(ShaderRoutineContext& c) {
    // Registers are paired by index, not by usage, so the vertex declaration and the blob's
    // outputs must list position and texture coordinate in the same order. The loop also stops at
    // the smaller of the two counts, so a routine call with fewer registers is not overrun.
    for (u32 i = 0; i < 2 && i < c.inputCount && i < c.outputCount; ++i)
        std::memcpy(c.outputs[i], c.inputs[i], sizeof c.outputs[i]);
    return true;
}

// Row by row, as the texels lie in the textures: column 1 of row 1 is 32 + 1 = 33. The constraint
// data and the held particles of the grid use the same numbering.
u32 particle(u32 column, u32 row) {
    return row * kColumns + column;
}

// Holds a device with an open scene, a full-target quad and a host copy of the pixel constants. A
// test fills registers, then chains pass() calls, feeding the texels read back from one into the
// next. Registers keep their values between passes of a test, and GoogleTest builds a fresh
// fixture per test, so nothing carries over from one test to another.
class SoftBodyRoutineTest : public ::testing::Test {
protected:
    // A failed ASSERT leaves this early and GoogleTest then skips the test body, but TearDown
    // still runs, so it has to cope with a half-built fixture.
    void SetUp() override {
        registerShaderRoutine(kHandOnVertexId, "test soft body hand-on vertex", kVertexStage, handOnVertex);
        *mAdapter.out() = createAdapter();
        PresentParameters p = windowedParameters(kColumns, kRows);
        ASSERT_EQ(mAdapter->createDevice(0, 1, 1, 0x46, &p, mDevice.out()), kOk);
        ASSERT_EQ(mDevice->createVertexBuffer(1024, 0, 0, Pool::Managed, mBuffer.out()), kOk);
        ASSERT_EQ(mDevice->setRenderState(RenderState::CullMode, 1), kOk);
        // Position at byte 0 and texture coordinate at byte 16 make a 32-byte vertex, which has to
        // agree with the stream's stride and with the eight floats per corner of the quad.
        const VertexElement elements[] = {{0, 0, kDeclFloat4, 0, 0, 0},
                                          {0, 16, kDeclFloat4, 0, 5, 0},
                                          {kVertexElementEndStream, 0, kDeclUnused, 0, 0, 0}};
        ASSERT_EQ(mDevice->createVertexDeclaration(elements, mDeclaration.out()), kOk);
        ASSERT_EQ(mDevice->setVertexDeclaration(mDeclaration.get()), kOk);
        ASSERT_EQ(mDevice->setStreamSource(0, mBuffer.get(), 0, 32), kOk);
        ShaderBlobDesc vertex;
        vertex.stage = kVertexStage;
        vertex.routineId = kHandOnVertexId;
        // The same usages, 0 and 5, in the same order as the declaration's elements, since the
        // routine copies by index.
        vertex.outputs = {{0, 0}, {5, 0}};
        const std::vector<u32> code = writeShaderBlob(vertex);
        ASSERT_EQ(mDevice->createVertexShader(code.data(), static_cast<u32>(code.size()), mVertex.out()),
                  kOk);
        ASSERT_EQ(mDevice->setVertexShader(mVertex.get()), kOk);
        // The quad: at each corner its clip position and the texture coordinate there.
        const f32 corners[4][2] = {{-1, 1}, {-1, -1}, {1, 1}, {1, -1}};
        // The corners are in triangle strip order: top left, bottom left, top right, bottom right.
        f32 quad[4][8] = {};
        for (u32 v = 0; v < 4; ++v) {
            const f32 x = corners[v][0], y = corners[v][1];
            // Clip y points up and texture v down, hence the opposite signs: (-1, 1) gets the
            // coordinate (0, 0) and (1, -1) gets (1, 1). Texel row 0 thus lands in target row 0,
            // and particle indices stay the same from pass to pass.
            const f32 row[8] = {x, y, 0.5f, 1.0f, x * 0.5f + 0.5f, 0.5f - y * 0.5f, 0.0f, 0.0f};
            std::memcpy(quad[v], row, sizeof row);
        }
        void* at = nullptr;
        ASSERT_EQ(mBuffer->lock(0, 0, &at, 0), kOk);
        std::memcpy(at, quad, sizeof quad);
        ASSERT_EQ(mBuffer->unlock(), kOk);
        // Zeroed, so whatever a test does not set, such as the point winds, reaches the routines
        // as 0.
        mRegisters.assign(4 * kRegisters, 0.0f);
        // The particle textures' size. No test writes these two registers again, so they hold for
        // all passes.
        setRegister(kSizeReg, {0.25f, 32.0f, static_cast<f32>(kRows), 32.0f});
        setRegister(kSizeReg + 1, {static_cast<f32>(kRows), 0.0f, 0.0f, 0.0f});
        ASSERT_EQ(mDevice->beginScene(), kOk);
    }
    void TearDown() override {
        // Without a device no scene was begun, which is the case when SetUp stopped at
        // createDevice.
        if (mDevice)
            mDevice->endScene();
        mVertex.reset();
        mDeclaration.reset();
        mBuffer.reset();
        mDevice.reset();
        // Comes after the vertex shader naming this id has been released, and lets the next test's
        // SetUp register the id again.
        unregisterShaderRoutine(kHandOnVertexId);
    }

    // Changes the host copy alone; the device sees it when the next pass uploads the whole table.
    // There is no range check, so r must stay below kRegisters.
    void setRegister(u32 r, std::array<f32, 4> v) { std::copy(v.begin(), v.end(), &mRegisters[4 * r]); }

    // One pass of `routine` over the sources (sampler i from sources[i]: 32 x 2 particle texels, or
    // 64 x 1 list texels where bit i of `lists` is set), into `outputs` float targets, read back.
    std::vector<Texels> pass(const char* routine, const std::vector<const Texels*>& sources, u32 outputs = 1,
                             u32 lists = 0) {
        ShaderBlobDesc pixel;
        pixel.stage = kPixelStage;
        // An unknown name is expected to give 0, which the next line reports with the name.
        pixel.routineId = utilityRoutineId(routine);
        EXPECT_NE(pixel.routineId, 0u) << routine;
        // The full table is declared whatever the routine, so one register layout and one upload
        // serve all of them.
        pixel.constants = {
            floats("gSoftBodyTextureSize", kSizeReg, 2),    floats("gSoftBodyPhysics", kPhysicsReg, 3),
            floats("gSoftBodyWind", kWindReg, 7),           floats("gSoftBodyPointWind", kPointWindReg, 16),
            floats("gSoftBodyMatrices", kMatricesReg, 12),  floats("gSoftBodyIteration", kIterationReg, 1),
            floats("gSoftBodyCollision", kCollisionReg, 5), floats("gSoftBodyCameras", kCamerasReg, 8),
            floats("gSoftBodyDisplay", kDisplayReg, 1)};
        // The world rows take the last three registers, 55 to 57. They are declared just while
        // mWorldRows is set, and must be written before the upload further down.
        if (mWorldRows) {
            pixel.constants.push_back(floats("gWorldRows", kWorldReg, 3));
            for (u32 r = 0; r < 3; ++r)
                setRegister(kWorldReg + r, (*mWorldRows)[r]);
        }
        // A sampler is declared for empty slots too, so source index and sampler number stay
        // equal. mSamplerNames has eight entries, which limits a pass to eight sources.
        for (u32 s = 0; s < sources.size(); ++s)
            pixel.constants.push_back(sampler(mSamplerNames[s], s));
        for (u32 o = 0; o < outputs; ++o)
            pixel.outputs.push_back({kUsageColor, o});
        pixel.variantWords.assign(outputs + sources.size(), 0);
        const std::vector<u32> code = writeShaderBlob(pixel);
        Held<PixelShader> shader;
        EXPECT_EQ(mDevice->createPixelShader(code.data(), static_cast<u32>(code.size()), shader.out()), kOk);
        EXPECT_EQ(mDevice->setPixelShader(shader.get()), kOk);
        EXPECT_EQ(mDevice->setPixelShaderConstantF(0, mRegisters.data(), kRegisters), kOk);

        std::vector<Held<Texture>> textures(sources.size());
        for (u32 s = 0; s < sources.size(); ++s) {
            // Unbinding matters here: otherwise the slot would still hold the texture a former
            // pass bound, such as the obstacle list of the previous drop.
            if (sources[s] == nullptr) {
                mDevice->setTexture(s, nullptr);
                continue;
            }
            const Texels& t = *sources[s];
            // For example, 64 texels become 64 x 1 with the slot's bit set and 32 x 2 without it,
            // while 1024 texels become 32 x 32 whatever the bit says.
            const u32 width = t.size() == kImageTexels ? kImageSide
                              : (lists >> s) & 1u      ? kListTexels
                                                       : kColumns;
            const u32 height = static_cast<u32>(t.size()) / width;
            EXPECT_EQ(mDevice->createTexture(width, height, 1, 0, Format::A32B32G32R32F, Pool::Managed,
                                             textures[s].out()),
                      kOk);
            LockedRect locked;
            EXPECT_EQ(textures[s]->lockRect(0, &locked, nullptr, 0), kOk);
            // Copied row by row because the locked pitch may be larger than the 16 bytes a texel
            // times the width.
            for (u32 y = 0; y < height; ++y)
                std::memcpy(static_cast<u8*>(locked.bits) + y * locked.pitch, &t[size_t{y} * width],
                            width * 16);
            EXPECT_EQ(textures[s]->unlockRect(0), kOk);
            EXPECT_EQ(mDevice->setTexture(s, textures[s].get()), kOk);
            for (SamplerState st : {SamplerState::AddressU, SamplerState::AddressV})
                EXPECT_EQ(mDevice->setSamplerState(s, st, 3), kOk);
        }
        std::vector<Held<Texture>> targets(outputs);
        std::vector<Held<Surface>> surfaces(outputs);
        for (u32 o = 0; o < outputs; ++o) {
            // The targets have the size of the particle grid whatever the sources' sizes, so a
            // pass over a list or an image still yields one texel per particle.
            EXPECT_EQ(mDevice->createTexture(kColumns, kRows, 1, Usage::kRenderTarget, Format::A32B32G32R32F,
                                             Pool::Default, targets[o].out()),
                      kOk);
            EXPECT_EQ(targets[o]->getSurfaceLevel(0, surfaces[o].out()), kOk);
            EXPECT_EQ(mDevice->setRenderTarget(o, surfaces[o].get()), kOk);
        }
        Viewport viewport;
        // One pixel per particle: the quad fills this viewport exactly.
        viewport.width = kColumns, viewport.height = kRows;
        EXPECT_EQ(mDevice->setViewport(viewport), kOk);
        EXPECT_EQ(mDevice->drawPrimitive(PrimitiveType::TriangleStrip, 0, 2), kOk);
        std::vector<Texels> out(outputs);
        for (u32 o = 0; o < outputs; ++o) {
            // A default-pool target is not locked directly. Its content goes to a system-memory
            // texture of equal size and format, and that one is locked for reading.
            Held<Texture> copy;
            Held<Surface> level;
            EXPECT_EQ(mDevice->createTexture(kColumns, kRows, 1, 0, Format::A32B32G32R32F, Pool::SystemMem,
                                             copy.out()),
                      kOk);
            EXPECT_EQ(copy->getSurfaceLevel(0, level.out()), kOk);
            EXPECT_EQ(mDevice->getRenderTargetData(surfaces[o].get(), level.get()), kOk);
            LockedRect locked;
            EXPECT_EQ(copy->lockRect(0, &locked, nullptr, Lock::kReadOnly), kOk);
            out[o].resize(kParticles);
            for (u32 y = 0; y < kRows; ++y)
                std::memcpy(&out[o][size_t{y} * kColumns],
                            static_cast<const u8*>(locked.bits) + y * locked.pitch, kColumns * 16);
            copy->unlockRect(0);
        }
        // Takes the extra targets off again, so that a following pass with one output does not
        // draw with this pass's second target still bound. Target 0 stays, as the next pass
        // replaces it.
        for (u32 o = 1; o < outputs; ++o)
            mDevice->setRenderTarget(o, nullptr);
        return out;
    }

    Held<Adapter> mAdapter;
    Held<Device> mDevice;
    Held<VertexBuffer> mBuffer;
    Held<VertexShader> mVertex;
    Held<VertexDeclaration> mDeclaration;
    std::vector<f32> mRegisters;
    // The object's world rows the next passes are given, when set.
    std::optional<std::array<std::array<f32, 4>, 3>> mWorldRows;
    const char* mSamplerNames[8] = {"s__0", "s__1", "s__2", "s__3", "s__4", "s__5", "s__6", "s__7"};
};

// ---- one integration and one constraint iteration against their double-precision step

// A 32 x 2 grid 5 apart along x, 6 along y, at height 100, nudged and moving; particles 0 and 33
// held (inverse mass 0).
struct GridState {
    // In previous and current the fourth value is the inverse mass. An integration texel is
    // damping, drag toward the wind, gravity scale and sound request.
    Texels previous, current, rest, integration;
    // A texel is the partner's index plus one (0 for none), the link's length, its stiffness, and
    // the pull toward the rest position.
    std::array<Texels, 8> groups;
};

// Built from sines of the index, so it is irregular yet the same in each run. Group 6 is left all
// zero, which checks that a group without links or pull changes no free particle.
GridState gridState() {
    GridState g;
    g.previous.resize(kParticles), g.current.resize(kParticles), g.rest.resize(kParticles);
    g.integration.resize(kParticles);
    for (auto& group : g.groups)
        group.assign(kParticles, {0.0f, 0.0f, 0.0f, 0.0f});
    for (u32 i = 0; i < kParticles; ++i) {
        const u32 column = i % kColumns, row = i / kColumns;
        const f32 x = 5.0f * column + 0.3f * std::sin(1.7f * i), y = 100.0f + 6.0f * row + 0.2f * std::cos(i),
                  z = 0.4f * std::sin(0.9f * i);
        // The held test has to come first, as both 0 and 33 are multiples of three and would
        // otherwise get 0.5.
        const f32 w = i == 0 || i == 33 ? 0.0f : (i % 3 == 0 ? 0.5f : 1.0f);
        g.current[i] = {x, y, z, w};
        // A velocity in units a second. Speed is not stored anywhere: it is the gap between
        // current and previous, so previous is set back by a sixtieth of it.
        const f32 v[3] = {40.0f * std::sin(0.3f * i), -25.0f + 10.0f * std::cos(0.7f * i), 15.0f};
        g.previous[i] = {x - v[0] / 60.0f, y - v[1] / 60.0f, z - v[2] / 60.0f, w};
        g.rest[i] = {5.0f * column, 100.0f + 6.0f * row, 0.0f, 1.0f};
        // Damping runs from 0.010 to 0.016 and each fifth particle feels half the gravity, so a
        // pass that mixed up texels or channels would show. With 64 particles the request is
        // simply the index.
        g.integration[i] = {0.01f + 0.001f * (i % 7), 0.5f, i % 5 == 0 ? 0.5f : 1.0f,
                            static_cast<f32>(i % 64)};
    }
    // Writes both ends, because a pass moves just the particle whose texel it is drawing. link(0,
    // 0, 1, 5, 1) gives texel 0 {2, 5, 1, 0} and texel 1 {1, 5, 1, 0}. A particle has room for one
    // partner per group; a second link in the same group would overwrite the first.
    const auto link = [&](u32 group, u32 a, u32 b, f32 distance, f32 stiffness) {
        g.groups[group][a] = {static_cast<f32>(b + 1), distance, stiffness, 0.0f};
        g.groups[group][b] = {static_cast<f32>(a + 1), distance, stiffness, 0.0f};
    };
    // Neighbours alternate between two groups so that no particle is linked twice in one: group 0
    // has 0-1, 2-3 and so on, group 1 has 1-2, 3-4 and so on, leaving columns 0 and 31 without a
    // partner there.
    for (u32 row = 0; row < kRows; ++row)
        for (u32 c = 0; c + 1 < kColumns; ++c)
            link(c % 2, particle(c, row), particle(c + 1, row), 5.0f, c % 2 == 0 ? 1.0f : 0.7f);
    for (u32 c = 0; c < kColumns; ++c)
        link(2, particle(c, 0), particle(c, 1), 6.0f, 1.0f);
    // The diagonal of a 5 x 6 cell is about 7.81. Stepping by two keeps the pairs of this group
    // apart; the opposite diagonals go to group 7.
    for (u32 c = 0; c + 1 < kColumns; c += 2)
        link(3, particle(c, 0), particle(c + 1, 1), 7.8f, 0.5f);
    // Columns 0-2, 1-3, 4-6, 5-7 and so on: taking the first two of each four gives every particle
    // exactly one partner.
    for (u32 row = 0; row < kRows; ++row)
        for (u32 c = 0; c + 2 < kColumns; ++c)
            if (c % 4 < 2)
                link(4, particle(c, row), particle(c + 2, row), 10.0f, 0.3f);
    for (u32 i = 0; i < kParticles; ++i)
        g.groups[5][i][3] = 0.1f; // a pull toward the rest position alone
    for (u32 c = 1; c < kColumns; c += 2)
        link(7, particle(c, 0), particle(c - 1, 1), 7.8f, 0.9f);
    return g;
}

// The reference's copy of the wind. The first test writes the same numbers into the wind registers
// by hand, so a change here needs the same change there.
struct Wind {
    D3 direction{0.6, 0.0, 0.8};
    f64 power = 30.0;
    D3 rayDirection{0.0, 0.0, 1.0}, rayStart{0.0, 103.0, -100.0};
    f64 rayRadius = 50.0, rayPower = 20.0, rayAttenuation = 0.01;
};

// A uniform wind plus a beam that fades linearly to its rim and with distance from its start. At
// (0, 103, 0) the uniform part is (18, 0, 24); the beam is 100 along and 0 off its axis, adding 20
// / (1 + 0.01 * 100) = 10 to z, so the result is (18, 0, 34). rayDirection must have unit length
// for `along` to be a distance.
D3 windAt(const Wind& w, const D3& p) {
    D3 out = {w.direction[0] * w.power, w.direction[1] * w.power, w.direction[2] * w.power};
    const D3 q = {p[0] - w.rayStart[0], p[1] - w.rayStart[1], p[2] - w.rayStart[2]};
    const f64 along = q[0] * w.rayDirection[0] + q[1] * w.rayDirection[1] + q[2] * w.rayDirection[2];
    // Points behind the beam's start get the uniform wind alone.
    if (along > 0.0) {
        const D3 across = {q[0] - w.rayDirection[0] * along, q[1] - w.rayDirection[1] * along,
                           q[2] - w.rayDirection[2] * along};
        const f64 off = std::sqrt(across[0] * across[0] + across[1] * across[1] + across[2] * across[2]);
        if (off < w.rayRadius) {
            const f64 s = w.rayPower * (1.0 - off / w.rayRadius) / (1.0 + w.rayAttenuation * along);
            for (u32 k = 0; k < 3; ++k)
                out[k] += w.rayDirection[k] * s;
        }
    }
    return out;
}

// The tolerance is relative above 1 and absolute below: 155 may be off by 0.0155, 0.3 by 0.0001.
// Without the floor of 1, values near zero would demand more than single precision gives.
void expectClose(f64 got, f64 want, const char* what, u32 i, u32 k) {
    EXPECT_LE(std::fabs(got - want), 1e-4 * std::max(1.0, std::fabs(want)))
        << what << " particle " << i << "." << k;
}

TEST_F(SoftBodyRoutineTest, OneStepMatchesTheIntegrationAndConstraintsComputedInDoublePrecision) {
    const GridState g = gridState();
    const Wind wind;
    const f64 gravity[3] = {0.0, -980.0, 0.0};
    // The step squared, with the gravity in the next register.
    setRegister(kPhysicsReg, {1.0f / 3600.0f, 0.0f, 0.0f, 0.0f});
    setRegister(kPhysicsReg + 1, {0.0f, -980.0f, 0.0f, 0.0f});
    setRegister(kWindReg, {0.6f, 0.0f, 0.8f, 0.0f});
    setRegister(kWindReg + 1, {0.0f, 30.0f, 1.0f, 0.0f}); // the detailed switch on
    setRegister(kWindReg + 2, {0.0f, 0.0f, 1.0f, 50.0f});
    setRegister(kWindReg + 3, {0.0f, 103.0f, -100.0f, 20.0f});
    setRegister(kWindReg + 6, {0.01f, 0.0f, 0.0f, 0.0f});
    setRegister(kIterationReg, {0.9f, 0.0f, 1.0f, 0.0f});

    const std::vector<Texels> integrated =
        pass("softbodyintegrate", {&g.previous, &g.current, &g.integration}, 2);
    std::vector<D3> want(kParticles);
    // Starts from the rounded float that was uploaded, not from an exact 1/3600, so the comparison
    // measures the pass's arithmetic and not the rounding of its input.
    const f64 dt2 = static_cast<f64>(1.0f / 3600.0f), dt = std::sqrt(dt2);
    for (u32 i = 0; i < kParticles; ++i) {
        const auto& x = g.current[i];
        const auto& before = g.previous[i];
        const auto& data = g.integration[i];
        // An inverse mass of 0 means held: integration leaves such a particle at its current
        // position.
        if (x[3] == 0.0f) {
            want[i] = {x[0], x[1], x[2]};
        } else {
            const D3 w = windAt(wind, {x[0], x[1], x[2]});
            for (u32 k = 0; k < 3; ++k) {
                // Position-based integration: the last move, less its damping, is repeated and the
                // acceleration times the squared step is added. Drag pulls the velocity toward the
                // wind. With full gravity and no wind or motion, y changes by -980 / 3600, about
                // -0.27.
                const f64 v = (static_cast<f64>(x[k]) - before[k]) / dt;
                const f64 a = gravity[k] * data[2] + static_cast<f64>(data[1]) * (w[k] - v);
                want[i][k] = x[k] + (static_cast<f64>(x[k]) - before[k]) * (1.0 - data[0]) + a * dt2;
            }
        }
        for (u32 k = 0; k < 3; ++k)
            expectClose(integrated[0][i][k], want[i][k], "integrated", i, k);
        EXPECT_EQ(integrated[0][i][3], x[3]) << "the inverse mass of " << i;
        // The second target: the speed of the move and the sound request.
        const f64 moved = std::sqrt(std::pow(want[i][0] - x[0], 2) + std::pow(want[i][1] - x[1], 2) +
                                    std::pow(want[i][2] - x[2], 2));
        // This is the speed of the move just made, after gravity and wind, not the one the
        // particle came in with.
        expectClose(integrated[1][i][0], moved / dt, "speed", i, 0);
        EXPECT_EQ(integrated[1][i][1], data[3]) << "the request of " << i;
    }

    // One iteration: the eight groups in order, each pass reading the one before.
    Texels state = integrated[0];
    // Starts from the double-precision result and not from the texels read back, so the pass's
    // errors add up over the eight groups and must still fit the tolerance.
    std::vector<std::array<f64, 4>> ref(kParticles);
    for (u32 i = 0; i < kParticles; ++i)
        ref[i] = {want[i][0], want[i][1], want[i][2], g.current[i][3]};
    for (u32 group = 0; group < 8; ++group) {
        SCOPED_TRACE("group " + std::to_string(group));
        state = pass("softbodyconstraint", {&g.groups[group], &state, &g.rest})[0];
        // All reads come from ref and all writes go to next, so both ends of a link see the
        // positions from before the group, as pixels of one pass do. Updating ref in place would
        // let the second end react to the first one's move.
        std::vector<std::array<f64, 4>> next = ref;
        for (u32 i = 0; i < kParticles; ++i) {
            const auto& d = g.groups[group][i];
            const auto& r = g.rest[i];
            // A held particle is put on its rest position, even where integration left it
            // elsewhere: particle 0 goes from y = 100.2 to 100. Its partner in this group still
            // reads the old position.
            if (ref[i][3] == 0.0) {
                next[i] = {r[0], r[1], r[2], 0.0};
                continue;
            }
            if (d[0] > 0.0f) {
                const auto& o = ref[static_cast<u32>(d[0]) - 1];
                const D3 e = {o[0] - ref[i][0], o[1] - ref[i][1], o[2] - ref[i][2]};
                const f64 length = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
                // The part of the link vector this end moves: relative excess, times its share by
                // inverse mass, times the clamped stiffness. At length 6 for 5, with equal masses
                // and stiffness 1, it is 1/6 * 1/2 * 0.9 = 0.075, so each end moves 0.45. Against
                // a held partner the mass share is 1. The sum of inverse masses is not zero, as
                // held particles were dealt with above.
                const f64 share = (length - d[1]) / length * (ref[i][3] / (ref[i][3] + o[3])) *
                                  std::clamp(static_cast<f64>(d[2]) * static_cast<f64>(0.9f), 0.0, 1.0);
                for (u32 k = 0; k < 3; ++k)
                    next[i][k] += e[k] * share;
            }
            // Works on the position after the link's move, so the order counts. In group 5, where
            // there are no links, it closes a tenth of the gap to the rest position.
            for (u32 k = 0; k < 3; ++k)
                next[i][k] += (r[k] - next[i][k]) * static_cast<f64>(d[3]);
        }
        ref = next;
        for (u32 i = 0; i < kParticles; ++i)
            for (u32 k = 0; k < 3; ++k)
                expectClose(state[i][k], ref[i][k], "constrained", i, k);
    }
}

// ---- bodies dropped onto obstacles

struct ObstacleCase {
    const char* name;
    u32 slot;         // the collide routine's sampler
    u32 countElement; // of the collision block
    Texels list;
    std::function<f64(const D3&)> distance; // signed, to the obstacle's surface
    bool holdsAll = false;                  // every particle lands on it
};

// packUnitVector's code of a unit vector, as the gathering packs a box's axis.
f32 packedAxis(f32 x, f32 y, f32 z) {
    // Bits 0 to 7 hold x, 8 to 15 y and 16 to 22 z. That is 23 bits, which a float holds exactly.
    // (1, 0, 0) gives 255, 127 and 63, so 127 * 256 + 255 + 63 * 65536 = 4161535. Because of the
    // floor, a zero component lands slightly below the middle of its range.
    const f32 px = std::floor((x + 1.0f) * 0.5f * 255.0f), py = std::floor((y + 1.0f) * 0.5f * 255.0f),
              pz = std::floor((z + 1.0f) * 0.5f * 127.0f);
    return py * 256.0f + px + pz * 65536.0f;
}

// Each case pairs the texels the routine reads with a distance function written independently of
// it. The two must describe the same shape, or the drop would measure against the wrong surface.
std::vector<ObstacleCase> obstacleCases() {
    std::vector<ObstacleCase> cases;
    Texels plane(kListTexels, {0, 0, 0, 0});
    // Three corners per triangle, so six texels, and the count given to the routine is 2. The
    // square reaches 200 each way, well past the particles, so the height alone serves as the
    // distance.
    plane[0] = {-200, 0, -200, 0}, plane[1] = {200, 0, -200, 0}, plane[2] = {-200, 0, 200, 0};
    plane[3] = {200, 0, -200, 0}, plane[4] = {200, 0, 200, 0}, plane[5] = {-200, 0, 200, 0};
    cases.push_back(
        {"two triangles of the plane y = 0", 4, 3, plane, [](const D3& p) { return p[1]; }, true});
    Texels sphere(kListTexels, {0, 0, 0, 0});
    // Centre and radius. It reaches from x = 50 to 110, while the rows run from 0 to 155, so many
    // particles fall past it and holdsAll stays false.
    sphere[0] = {80, 20, 0, 30};
    cases.push_back({"a sphere", 3, 1, sphere, [](const D3& p) {
                         return std::sqrt(std::pow(p[0] - 80, 2) + std::pow(p[1] - 20, 2) + p[2] * p[2]) - 30;
                     }});
    // The box from (-10, -40, -50) to (170, 0, 50): slabs of (axis, -(axis . centre), half extent).
    Texels box(kListTexels, {0, 0, 0, 0});
    // The centre is (80, -20, 0), hence offsets of -80, 20 and 0 with half extents of 90, 20 and
    // 50.
    box[0] = {packedAxis(1, 0, 0), -80, 90, 0}, box[1] = {packedAxis(0, 1, 0), 20, 20, 0};
    box[2] = {packedAxis(0, 0, 1), 0, 50, 0};
    cases.push_back(
        {"a box", 5, 5, box,
         [](const D3& p) {
             // Per axis, the distance beyond the face, negative within. Outside, the positive
             // parts combine to the distance; inside, the largest one is the nearest face. (80,
             // -1, 0) gives -90, -1 and -50, so -1; (80, 3, 0) gives 3.
             const f64 d[3] = {std::fabs(p[0] - 80) - 90, std::fabs(p[1] + 20) - 20, std::fabs(p[2]) - 50};
             const f64 outside =
                 std::sqrt(std::pow(std::max(d[0], 0.0), 2) + std::pow(std::max(d[1], 0.0), 2) +
                           std::pow(std::max(d[2], 0.0), 2));
             return outside + std::min(std::max({d[0], d[1], d[2]}), 0.0);
         },
         true});
    // A capsule along x from (0, 10, 0), 160 long, radius 10.
    Texels capsule(kListTexels, {0, 0, 0, 0});
    // The first texel is the start and the length, the second the unit direction and the radius,
    // matching the clamp to 0..160 in the distance.
    capsule[0] = {0, 10, 0, 160}, capsule[1] = {1, 0, 0, 10};
    cases.push_back({"a capsule", 6, 9, capsule, [](const D3& p) {
                         const f64 t = std::clamp(p[0], 0.0, 160.0);
                         return std::sqrt(std::pow(p[0] - t, 2) + std::pow(p[1] - 10, 2) + p[2] * p[2]) - 10;
                     }});
    // The screen image of a floor at y = 0 seen from above through camera B: covered texels holding
    // the depth 0.5 of that floor.
    cases.push_back({"the screen image of the floor y = 0", 7, 11,
                     Texels(kImageTexels, {1.0f, 0.5f, 0.0f, 0.0f}), [](const D3& p) { return p[1]; }, true});
    return cases;
}

TEST_F(SoftBodyRoutineTest, DroppedParticlesNeverEndInsideWhatTheyHitBeyondTheMargin) {
    setRegister(kPhysicsReg, {1.0f / 3600.0f, 0.0f, 0.0f, 0.0f});
    setRegister(kPhysicsReg + 1, {0.0f, -980.0f, 0.0f, 0.0f});
    for (const ObstacleCase& c : obstacleCases()) {
        SCOPED_TRACE(c.name);
        // The five collision registers laid flat: element n is component n % 4 of register n / 4,
        // so element 5 is y of the second. Starting from zeros for each case clears the count of
        // the obstacle before it.
        std::vector<f32> collision(20, 0.0f);
        collision[c.countElement] = 1.0f + (c.slot == 4 ? 1.0f : 0.0f); // the plane is two triangles
        collision[18] = static_cast<f32>(kRadius);
        for (u32 r = 0; r < 5; ++r)
            setRegister(kCollisionReg + r,
                        {collision[4 * r], collision[4 * r + 1], collision[4 * r + 2], collision[4 * r + 3]});
        // Camera B looking down from y = 200 over 400 units of depth: clip x = x / 200, y = z / 200,
        // depth (200 - y) / 400.
        setRegister(kCamerasReg + 4, {1.0f / 200.0f, 0.0f, 0.0f, 0.0f});
        // The four rows are multiplied by x, y, z and 1 and added. Height 0 gives the depth 0.5
        // stored in the screen image, height 200 gives 0, and w stays 1, so there is no
        // perspective.
        setRegister(kCamerasReg + 5, {0.0f, 0.0f, -1.0f / 400.0f, 0.0f});
        setRegister(kCamerasReg + 6, {0.0f, 1.0f / 200.0f, 0.0f, 0.0f});
        setRegister(kCamerasReg + 7, {0.0f, 0.0f, 0.5f, 1.0f});
        // Two rows over x from 0 to 155, 25 and 40 above the ground, falling at 200 units a second;
        // their rest positions above everything (the triangles' front).
        Texels previous(kParticles), current(kParticles), rest(kParticles), data(kParticles);
        for (u32 i = 0; i < kParticles; ++i) {
            // The rows start at y = 55 and 70. The highest obstacle, the sphere, ends at 50, so
            // even with the radius of 3 nothing touches at the start.
            const f32 x = 5.0f * (i % kColumns), y = 25.0f + 15.0f * (i / kColumns) + 30.0f, z = 3.0f;
            current[i] = {x, y, z, 1.0f};
            // Set higher by a step's fall, about 3.33, which is what makes the particle move down
            // at 200 units a second.
            previous[i] = {x, y + 200.0f / 60.0f, z, 1.0f};
            rest[i] = {x, 200.0f, z, 1.0f};
            data[i] = {0.01f, 0.0f, 1.0f, 0.0f};
        }
        // Slots of the other obstacles stay null and their counts zero, so a case meets its own
        // obstacle alone.
        std::vector<const Texels*> lists(8, nullptr);
        lists[0] = &current, lists[1] = &rest;
        lists[c.slot] = &c.list;
        f64 worst = 1e9;
        // One and a half seconds. The upper row needs about 0.22 s to fall to y = 3, which leaves
        // the rest of the time for settling.
        for (u32 step = 0; step < 90; ++step) {
            const Texels next = pass("softbodyintegrate", {&previous, &current, &data})[0];
            lists[0] = &next;
            const Texels collided = pass("softbodycollide", lists, 1, 1u << c.slot)[0];
            // previous takes the position from before the integration and current the one after
            // the collision. A push therefore changes the velocity of the next step as well, since
            // velocity is their difference.
            previous = current;
            current = collided;
            // `next` ends with this turn of the loop, so the slot goes back to a vector that
            // outlives it.
            lists[0] = &current;
            for (u32 i = 0; i < kParticles; ++i)
                worst = std::min(worst, c.distance({current[i][0], current[i][1], current[i][2]}) - kRadius);
        }
        // worst is the lowest value over all steps and particles: 0 means just touching, -1 the
        // full margin.
        EXPECT_GE(worst, -kMargin);
        // Guards against a drop in which no particle comes near the obstacle, which the check
        // above would let through.
        EXPECT_LE(worst, 0.5) << "nothing reached it";
        // Where it holds them all they come to rest on it, nearly still.
        if (!c.holdsAll)
            continue;
        f64 fastest = 0.0;
        for (u32 i = 0; i < kParticles; ++i)
            fastest = std::max(fastest, std::fabs(static_cast<f64>(current[i][1]) - previous[i][1]) / kStep);
        // Vertical speed alone, taken from the last step; the particles started at 200.
        EXPECT_LT(fastest, 20.0);
    }
}

TEST_F(SoftBodyRoutineTest, AParticleInsideABoxLeavesByItsNearestFaceAndIsMarkedAsPushed) {
    // The box from (-10, -40, -50) to (170, 0, 50), as in the drop, and a collision radius of 3.
    Texels box(kListTexels, {0, 0, 0, 0});
    box[0] = {packedAxis(1, 0, 0), -80, 90, 0}, box[1] = {packedAxis(0, 1, 0), 20, 20, 0};
    box[2] = {packedAxis(0, 0, 1), 0, 50, 0};
    setRegister(kCollisionReg + 1, {0.0f, 1.0f, 0.0f, 0.0f}); // element 5: one box
    // Element 18, the collision radius, as in the drop.
    setRegister(kCollisionReg + 4, {0.0f, 0.0f, 3.0f, 0.0f});
    // A pushed particle ends one radius beyond the nearest face, with its other coordinates
    // unchanged: (169, -20, 0) is 1 from the face at x = 170 and goes to 173. (80, 10, 0) is 10
    // above the top, more than the radius, and stays.
    struct Case {
        f32 at[3];
        f32 out[3];
    };
    const Case cases[] = {
        {{80, -1, 0}, {80, 3, 0}},        // under the top
        {{80, -20, 49}, {80, -20, 53}},   // by the +z face
        {{80, -20, -48}, {80, -20, -53}}, // by the -z face
        {{169, -20, 0}, {173, -20, 0}},   // by the +x face
        {{-9, -20, 0}, {-13, -20, 0}},    // by the -x face
        {{80, -39, 0}, {80, -43, 0}},     // over the bottom
        {{80, 10, 0}, {80, 10, 0}},       // outside: left alone
    };
    // Particles without a case wait at y = 300, far from the box.
    Texels current(kParticles, {0, 300, 0, 1}), rest(kParticles, {0, 300, 0, 1});
    for (u32 i = 0; i < std::size(cases); ++i)
        current[i] = {cases[i].at[0], cases[i].at[1], cases[i].at[2], 1.0f};
    std::vector<const Texels*> sources(8, nullptr);
    sources[0] = &current, sources[1] = &rest, sources[5] = &box;
    const Texels out = pass("softbodycollide", sources, 1, 1u << 5)[0];
    for (u32 i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        // The tolerance leaves room for the packed axes, whose zero components are not stored
        // exactly.
        for (u32 k = 0; k < 3; ++k)
            EXPECT_NEAR(out[i][k], cases[i].out[k], 0.05) << "axis " << k;
        const bool moved = cases[i].out[0] != cases[i].at[0] || cases[i].out[1] != cases[i].at[1] ||
                           cases[i].out[2] != cases[i].at[2];
        EXPECT_EQ(out[i][3], moved ? -1.0f : 1.0f) << "the inverse mass, negated when pushed";
    }
}

// ---- the rest state, the display state and the copies

TEST_F(SoftBodyRoutineTest, TheRestStateDisplayStateAndCopyAreWhatTheirSourcesGive) {
    const GridState g = gridState();
    // The world rows: a turn of 90 degrees about y and a move of (10, 20, 30); the inverse base a
    // move of (-10, -20, -30), so a rest position comes out turned alone.
    setRegister(kMatricesReg + 0, {1, 0, 0, -10});
    setRegister(kMatricesReg + 1, {0, 1, 0, -20});
    setRegister(kMatricesReg + 2, {0, 0, 1, -30});
    Texels none(kParticles, {0, 0, 0, 0});
    Texels direction(kParticles, {0, 0, 1, 0.25f});
    // The world rows apply first and the inverse base second. Rest position (5, 100, 0) becomes
    // (10, 120, 25) and then (0, 100, -5). The other order would give (-20, 100, 35), so the
    // checks below also fix the order.
    mWorldRows = {{{0, 0, 1, 10}, {0, 1, 0, 20}, {-1, 0, 0, 30}}};
    const std::vector<Texels> skin = pass("softbodyskin", {&none, &g.rest, &direction, &none}, 2);
    for (u32 i = 0; i < kParticles; ++i) {
        const auto& r = g.rest[i];
        EXPECT_NEAR(skin[0][i][0], r[2], 1e-4) << i;
        EXPECT_NEAR(skin[0][i][1], r[1], 1e-4) << i;
        EXPECT_NEAR(skin[0][i][2], -r[0], 1e-4) << i;
        EXPECT_EQ(skin[0][i][3], 1.0f);
        // The rest direction turned, not moved, with its fourth value as it was.
        EXPECT_NEAR(skin[1][i][0], 1.0f, 1e-6);
        EXPECT_NEAR(skin[1][i][2], 0.0f, 1e-6);
        EXPECT_EQ(skin[1][i][3], 0.25f);
    }
    // Later passes then no longer declare the world rows.
    mWorldRows.reset();

    // Initialisation: the rest state with the initial data's inverse mass.
    Texels initial(kParticles);
    for (u32 i = 0; i < kParticles; ++i)
        initial[i] = {i % 2 == 0 ? 1.0f : 0.0f, 0, 0, 0};
    const Texels init = pass("softbodyinit", {&g.rest, &initial})[0];
    for (u32 i = 0; i < kParticles; ++i)
        EXPECT_EQ(init[i], (std::array<f32, 4>{g.rest[i][0], g.rest[i][1], g.rest[i][2], initial[i][0]}))
            << i;

    // The display state: moved on by the fraction of the step's move, at most the bound.
    struct DisplayCase {
        f32 fraction, bound;
    };
    // The first case never meets its bound, as no half move exceeds 0.5, so it tests the fraction.
    // In the second every particle is cut to 0.2, because the z speed of 15 alone makes a move of
    // 0.25.
    for (const DisplayCase& d : {DisplayCase{0.5f, 100.0f}, DisplayCase{1.0f, 0.2f}}) {
        SCOPED_TRACE("fraction " + std::to_string(d.fraction));
        setRegister(kDisplayReg, {d.fraction, d.bound, 0, 0});
        const Texels shown = pass("softbodydisplay", {&g.current, &g.previous, &g.rest})[0];
        for (u32 i = 0; i < kParticles; ++i) {
            D3 move;
            for (u32 k = 0; k < 3; ++k)
                move[k] = (static_cast<f64>(g.current[i][k]) - g.previous[i][k]) * d.fraction;
            const f64 length = std::sqrt(move[0] * move[0] + move[1] * move[1] + move[2] * move[2]);
            const f64 scale = length > d.bound ? d.bound / length : 1.0;
            for (u32 k = 0; k < 3; ++k)
                EXPECT_NEAR(shown[i][k], g.current[i][k] + move[k] * scale, 1e-4) << i << "." << k;
            EXPECT_EQ(shown[i][3], g.current[i][3]);
        }
    }

    // The copy: its source's texels as they are.
    const Texels copied = pass("softbodycopy", {&g.previous})[0];
    // Compared as bits, since a copy has no arithmetic to excuse a difference.
    EXPECT_EQ(std::memcmp(copied.data(), g.previous.data(), copied.size() * sizeof copied[0]), 0);
}

// ---- energy and repeatability

f64 kineticEnergy(const Texels& now, const Texels& before) {
    // Counts each particle with mass 1, so the figure is the true energy just where all inverse
    // masses are 1, as the test below arranges.
    f64 e = 0.0;
    for (u32 i = 0; i < kParticles; ++i)
        for (u32 k = 0; k < 3; ++k)
            e += 0.5 * std::pow((static_cast<f64>(now[i][k]) - before[i][k]) / kStep, 2);
    return e;
}

// Nothing may feed the body here: the gravity and wind registers stay zero, drag is 0, and what
// remains is damping and the links.
TEST_F(SoftBodyRoutineTest, ADampedBodyWithoutGravityOrWindLosesEnergyEveryStep) {
    GridState g = gridState();
    // Frees the held particles too; they would otherwise be moved to their rest positions, a
    // motion not caused by the body itself.
    for (auto& t : g.current)
        t[3] = 1.0f;
    for (auto& d : g.integration)
        d = {0.05f, 0.0f, 1.0f, 0.0f};
    // Removes group 5's pull toward the rest shape, which acts like an outside force and could
    // speed particles up.
    for (auto& t : g.groups[5])
        t[3] = 0.0f;
    setRegister(kPhysicsReg, {1.0f / 3600.0f, 0.0f, 0.0f, 0.0f});
    setRegister(kIterationReg, {1.0f, 0.0f, 1.0f, 0.0f});
    Texels previous = g.previous, current = g.current;
    f64 energy = kineticEnergy(current, previous);
    for (u32 step = 0; step < 12; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        Texels state = pass("softbodyintegrate", {&previous, &current, &g.integration})[0];
        for (u32 group = 0; group < 8; ++group)
            state = pass("softbodyconstraint", {&g.groups[group], &state, &g.rest})[0];
        // The order matters: previous must take the old current before the new state replaces it,
        // or the energy would come out as zero.
        previous = current;
        current = state;
        const f64 now = kineticEnergy(current, previous);
        EXPECT_LT(now, energy);
        energy = now;
    }
}

TEST_F(SoftBodyRoutineTest, TheSamePassesTwiceGiveTheSameBits) {
    const GridState g = gridState();
    setRegister(kPhysicsReg, {1.0f / 3600.0f, 0.0f, 0.0f, 0.0f});
    setRegister(kPhysicsReg + 1, {0.0f, -980.0f, 0.0f, 0.0f});
    setRegister(kWindReg, {0.6f, 0.0f, 0.8f, 0.0f});
    setRegister(kWindReg + 1, {0.0f, 30.0f, 1.0f, 0.0f});
    setRegister(kIterationReg, {1.0f, 0.0f, 1.0f, 0.0f});
    // Starts from the unchanged grid each time and creates its own textures and targets, so the
    // two runs share their inputs and registers but no intermediate result.
    const auto run = [&] {
        Texels state = pass("softbodyintegrate", {&g.previous, &g.current, &g.integration})[0];
        for (u32 group = 0; group < 8; ++group)
            state = pass("softbodyconstraint", {&g.groups[group], &state, &g.rest})[0];
        return state;
    };
    const Texels first = run(), second = run();
    EXPECT_EQ(std::memcmp(first.data(), second.data(), first.size() * sizeof first[0]), 0);
    // Without this, passes that merely handed their input on would count as repeatable.
    EXPECT_NE(std::memcmp(first.data(), g.current.data(), first.size() * sizeof first[0]), 0);
}

} // namespace
} // namespace port::gpu::soft_body_test
