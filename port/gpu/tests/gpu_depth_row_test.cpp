// Tested draws and samplers that need a level of detail through the row path, against the plain
// per-pixel path, bit for bit: the models' colour routine over overlapping triangles, lines and
// points in shuffled orders under every depth function, over mip-mapped textures minified and
// magnified under biases, casters whose pixels the routine refuses where their clip w is not
// positive, and triangles of a few pixels; stencil-tested and stencil-writing draws (every function and op,
// two-sided over both windings, with and without a depth test) and alpha-tested ones (every function, the
// reference among the pixels' alphas), of the colour routine and the light volumes' stencil routine; among
// them draws the row path leaves to the pixel path (a second target); runs over depths and stencils
// that change from pixel to pixel, each group of pixels tested at once passing in its own mix.

#include "port/gpu/gpu_device.h"
#include "port/gpu/gpu_internal.h"
#include "port/gpu/gpu_raster_internal.h"
#include "port/gpu/gpu_routine_support.h"
#include "port/gpu/gpu_shader.h"
#include "port/gpu/gpu_shading.h"
#include "port/gpu/tests/gpu_draw_support.h"
#include "port/gpu/tests/gpu_light_blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

namespace port::gpu {
namespace {

using testing::Held;
using testing::kPassVertexId;
using testing::passVertex;
using testing::windowedParameters;

constexpr u32 kWidth = 96, kHeight = 80;
// The colour routine's inputs after the position: world point, clip position, caster mark, normal,
// texture coordinate; its base map is sampler 2.
constexpr u32 kAttributes = 5, kClipRegister = 1, kMarkRegister = 2, kNormalRegister = 3, kUvRegister = 4;
constexpr u32 kBaseMap = 2;
constexpr u32 kVertexFloats = 4 * (1 + kAttributes);
constexpr u32 kMostVertices = 64;

// The pass-through vertex routine, registered for the test's devices and removed after.
class PassVertexRegistered {
public:
    PassVertexRegistered() {
        registerShaderRoutine(kPassVertexId, "test pass vertex", kVertexStage, passVertex);
    }
    ~PassVertexRegistered() { unregisterShaderRoutine(kPassVertexId); }
    PassVertexRegistered(const PassVertexRegistered&) = delete;
    PassVertexRegistered& operator=(const PassVertexRegistered&) = delete;
};

struct DepthRig {
    Held<Adapter> adapter;
    Held<Device> device;
    // Target 0: an 8-bit target, a half-float one or a float one (which the row path writes as
    // any other format), over one depth surface.
    Held<Surface> bytes, halves, floats, depth;
    // Target 1, now and then.
    Held<Surface> second;
    Held<VertexDeclaration> layout;
    Held<VertexBuffer> buffer;
    Held<VertexShader> vertex;
    // fewer[k]: the pass-through vertex handing on the first k + 1 attributes alone.
    Held<VertexShader> fewer[kAttributes];
    // Chains of levels (a square one, a wide one of 16-bit texels, one of a format the row
    // samplers read through the general sampler), and one level whose filters differ.
    Held<Texture> chain, wide, general, single;
    // A cube's chains, which no 2D level sampler reads.
    Held<CubeTexture> cube;
    Held<Query> query;

    void make(bool plain) {
        AdapterConfig config;
        config.plainRasteriser = plain;
        config.rasterThreads = plain ? 0 : 3;
        *adapter.out() = createAdapter(config);
        PresentParameters p = windowedParameters(kWidth, kHeight);
        ASSERT_EQ(adapter->createDevice(0, 1, 1, 0x46, &p, device.out()), kOk);
        // Lockable, so that their bytes are compared as they are.
        ASSERT_EQ(device->createRenderTarget(kWidth, kHeight, Format::A8R8G8B8, 0, 0, true, bytes.out()),
                  kOk);
        ASSERT_EQ(
            device->createRenderTarget(kWidth, kHeight, Format::A16B16G16R16F, 0, 0, true, halves.out()),
            kOk);
        ASSERT_EQ(
            device->createRenderTarget(kWidth, kHeight, Format::A32B32G32R32F, 0, 0, true, floats.out()),
            kOk);
        ASSERT_EQ(device->createRenderTarget(kWidth, kHeight, Format::A8R8G8B8, 0, 0, true, second.out()),
                  kOk);
        ASSERT_EQ(device->createDepthStencilSurface(kWidth, kHeight, Format::D24S8, depth.out()), kOk);
        std::vector<VertexElement> elements = {{0, 0, 3, 0, 0, 0}};
        for (u32 a = 0; a < kAttributes; ++a)
            elements.push_back({0, static_cast<u16>(16 * (a + 1)), 3, 0, 5, static_cast<u8>(a)});
        elements.push_back({kVertexElementEndStream, 0, 17, 0, 0, 0});
        ASSERT_EQ(device->createVertexDeclaration(elements.data(), layout.out()), kOk);
        ASSERT_EQ(
            device->createVertexBuffer(kMostVertices * kVertexFloats * 4, 0, 0, Pool::Managed, buffer.out()),
            kOk);
        ShaderBlobDesc desc;
        desc.stage = kVertexStage;
        desc.routineId = kPassVertexId;
        desc.outputs = {{0, 0}};
        for (u32 a = 0; a < kAttributes; ++a)
            desc.outputs.push_back({5, a});
        const std::vector<u32> code = writeShaderBlob(desc);
        ASSERT_EQ(device->createVertexShader(code.data(), static_cast<u32>(code.size()), vertex.out()), kOk);
        for (u32 k = 0; k < kAttributes; ++k) {
            ShaderBlobDesc fewerDesc = desc;
            fewerDesc.outputs.resize(k + 2);
            const std::vector<u32> fewerCode = writeShaderBlob(fewerDesc);
            ASSERT_EQ(device->createVertexShader(fewerCode.data(), static_cast<u32>(fewerCode.size()),
                                                 fewer[k].out()),
                      kOk);
        }
        ASSERT_EQ(device->createTexture(32, 32, 0, 0, Format::A8R8G8B8, Pool::Managed, chain.out()), kOk);
        ASSERT_EQ(device->createTexture(32, 8, 0, 0, Format::R5G6B5, Pool::Managed, wide.out()), kOk);
        ASSERT_EQ(device->createTexture(16, 16, 0, 0, Format::L8, Pool::Managed, general.out()), kOk);
        for (const Texture* t : {chain.get(), wide.get(), general.get()})
            ASSERT_GT(t->levelCount(), 1u);
        ASSERT_EQ(device->createCubeTexture(16, 0, 0, Format::A8R8G8B8, Pool::Managed, cube.out()), kOk);
        ASSERT_GT(cube->levelCount(), 1u);
        ASSERT_EQ(device->createTexture(16, 16, 1, 0, Format::A8R8G8B8, Pool::Managed, single.out()), kOk);
        ASSERT_EQ(device->createQuery(QueryType::Occlusion, query.out()), kOk);
    }
    // The targets' bytes and the depth surface's words (depth and stencil).
    std::vector<u8> pictures() const {
        std::vector<u8> out;
        for (Surface* s : {bytes.get(), halves.get(), floats.get(), second.get()}) {
            void* bits = nullptr;
            u32 pitch = 0;
            EXPECT_EQ(s->lockRect(&bits, &pitch, 0), kOk);
            if (bits == nullptr)
                return {};
            const u8* from = static_cast<const u8*>(bits);
            out.insert(out.end(), from, from + static_cast<size_t>(pitch) * kHeight);
            s->unlockRect();
        }
        for (u32 y = 0; y < kHeight; ++y)
            for (u32 x = 0; x < kWidth; ++x) {
                const u32 word = depth->pixel(x, y);
                out.insert(out.end(), reinterpret_cast<const u8*>(&word),
                           reinterpret_cast<const u8*>(&word) + 4);
            }
        return out;
    }
};

// Random texels in every level of a texture `width` x `height` texels at its top, of `bytes`
// bytes a texel.
void fillTexture(Texture& texture, u32 width, u32 height, u32 bytes, std::mt19937& random) {
    for (u32 level = 0; level < texture.levelCount(); ++level) {
        LockedRect locked;
        ASSERT_EQ(texture.lockRect(level, &locked, nullptr, 0), kOk);
        const u32 w = std::max(width >> level, 1u), h = std::max(height >> level, 1u);
        for (u32 y = 0; y < h; ++y)
            for (u32 x = 0; x < w * bytes; ++x)
                static_cast<u8*>(locked.bits)[y * locked.pitch + x] = static_cast<u8>(random());
        ASSERT_EQ(texture.unlockRect(level), kOk);
    }
}

// How a scene's draws are chosen.
struct DepthPlay {
    bool casters = false; // now and then caster draws, whose pixels of clip w <= 0 are refused
    // Most draws stencil-tested (every function, op and mask, two-sided now and then) or
    // alpha-tested (every function), some of them through the light volumes' stencil routine.
    bool tests = false;
    // Now and then draws of the grass's depth copy, which takes each pixel's depth as the routine
    // gives it (tested after the routine) and writes it as colours.
    bool routineDepth = false;
    // Now and then the models' colour routine drawing the scene's depth copy (encode mode 10): the
    // depth as 24 bits, the colour's alpha.
    bool modelDepth = false;
    // Triangles a few pixels across: rows of one to nine pixels.
    bool small = false;
    // Depth biases that take some pixels' depths past 0 and 1, where the depth codes clamp.
    bool biased = false;
    // Each draw's vertices hand on one to all of the attributes: the pixels have that many inputs.
    bool fewerInputs = false;
    // Every draw stencil-tested without an alpha test, its pixels that fail keeping their stencil:
    // runs whose pixels the routine shades in part, the others left out before it.
    bool keeps = false;
};

// A seeded scene: draws of the colour routine with random depth states (test on, its function,
// writes), blends and masks, base-map filters, mip filters, biases and top levels, over
// perspective triangles (their coordinates spread for minifying or narrow for magnifying), lines
// and points, each draw's primitives in a shuffled order.
void playDepthScene(u32 seed, DepthRig& rig, std::vector<u32>& samples, DepthPlay play) {
    std::mt19937 random(seed);
    auto uniform = [&](f32 low, f32 high) { return std::uniform_real_distribution<f32>(low, high)(random); };
    auto pick = [&](u32 n) { return static_cast<u32>(random() % n); };
    Device& d = *rig.device.get();
    fillTexture(*rig.chain.get(), 32, 32, 4, random);
    fillTexture(*rig.wide.get(), 32, 8, 2, random);
    fillTexture(*rig.general.get(), 16, 16, 1, random);
    fillTexture(*rig.single.get(), 16, 16, 4, random);
    for (u32 face = 0; face < 6; ++face)
        for (u32 level = 0; level < rig.cube->levelCount(); ++level) {
            LockedRect locked;
            ASSERT_EQ(rig.cube->lockRect(face, level, &locked, nullptr, 0), kOk);
            const u32 side = std::max(16u >> level, 1u);
            for (u32 y = 0; y < side; ++y)
                for (u32 x = 0; x < side * 4; ++x)
                    static_cast<u8*>(locked.bits)[y * locked.pitch + x] = static_cast<u8>(random());
            ASSERT_EQ(rig.cube->unlockRect(face, level), kOk);
        }
    ASSERT_EQ(d.beginScene(), kOk);
    ASSERT_EQ(d.setDepthStencilSurface(rig.depth.get()), kOk);
    // A few stencil values, so that the reference meets them and the ops move between them.
    for (Surface* target : {rig.bytes.get(), rig.halves.get(), rig.floats.get(), rig.second.get()}) {
        ASSERT_EQ(d.setRenderTarget(0, target), kOk);
        d.clear(0, nullptr, ClearFlag::kTarget | ClearFlag::kZBuffer | ClearFlag::kStencil,
                static_cast<u32>(random()), uniform(0.3f, 1), play.tests ? pick(4) : pick(256));
    }
    d.setViewport({0, 0, kWidth, kHeight, 0.0f, 1.0f});
    d.setVertexDeclaration(rig.layout.get());
    d.setVertexShader(rig.vertex.get());
    d.setStreamSource(0, rig.buffer.get(), 0, kVertexFloats * 4);
    d.setRenderState(RenderState::CullMode, 1);
    const u32 draws = 5 + pick(6);
    PrimitiveType lastType = PrimitiveType::TriangleList;
    u32 lastPrimitives = 0;
    for (u32 n = 0; n < draws; ++n) {
        // The pixel routine: output 0's encode (plain or sRGB), the base map's decode.
        ShaderBlobDesc desc;
        desc.stage = kPixelStage;
        const bool depthCopy = play.routineDepth && pick(2) == 0;
        desc.routineId = utilityRoutineId(depthCopy                    ? "grassdepth"
                                          : play.tests && pick(4) == 0 ? "lightstencil"
                                                                       : "modelcolor");
        ASSERT_NE(desc.routineId, 0u);
        desc.constants = {{"gBaseColor", ShaderRegisterSet::Float4, 0, 1, ShaderDataType::Float},
                          {"gTexCoordScaleOffset", ShaderRegisterSet::Float4, 1, 1, ShaderDataType::Float}};
        desc.outputs = {{kUsageColor, 0}};
        if (depthCopy)
            desc.outputs.push_back({kUsageDepth, 0});
        const u32 encode = pick(2) ? 5u : 0u;
        const bool modelDepth = !depthCopy && play.modelDepth && pick(2) == 0;
        desc.variantWords = {modelDepth ? kEncodeDepth24 : encode, 0u, 0u,
                             pick(3) == 0 ? kDecodeSrgbRead : 0u};
        const std::vector<u32> code = writeShaderBlob(desc);
        Held<PixelShader> pixel;
        ASSERT_EQ(d.createPixelShader(code.data(), static_cast<u32>(code.size()), pixel.out()), kOk);
        d.setPixelShader(pixel.get());
        // Mostly no transform: the coordinate is then an input register, whose neighbours give the
        // level of detail.
        const f32 constants[2][4] = {
            {uniform(0.2f, 1.2f), uniform(0.2f, 1.2f), uniform(0.2f, 1.2f), uniform(0.2f, 1.0f)},
            {pick(4) == 0 ? uniform(0.5f, 2.0f) : 0.0f, pick(4) == 0 ? uniform(0.5f, 2.0f) : 0.0f, 0.0f,
             0.0f}};
        d.setPixelShaderConstantF(0, &constants[0][0], 2);
        if (play.fewerInputs)
            d.setVertexShader(rig.fewer[pick(kAttributes)].get());

        Surface* const targets[] = {rig.bytes.get(), rig.bytes.get(), rig.halves.get(), rig.floats.get()};
        d.setRenderTarget(0, play.tests     ? targets[pick(4)]
                             : pick(3) == 0 ? rig.halves.get()
                                            : rig.bytes.get());
        d.setRenderState(RenderState::ZEnable, pick(6) != 0 ? 1 : 0);
        d.setRenderState(RenderState::ZFunc, 1 + pick(8));
        d.setRenderState(RenderState::ZWriteEnable, pick(3) != 0 ? 1 : 0);
        if (play.biased) {
            const f32 biases[] = {0.0f, -0.3f, 0.3f, -2.0f, 2.0f, uniform(-0.5f, 0.5f)};
            d.setRenderState(RenderState::DepthBias, std::bit_cast<u32>(biases[pick(std::size(biases))]));
            d.setRenderState(RenderState::SlopeScaleDepthBias,
                             std::bit_cast<u32>(pick(3) == 0 ? uniform(-4.0f, 4.0f) : 0.0f));
        }
        d.setRenderState(RenderState::AlphaBlendEnable, pick(3) == 0 ? 1 : 0);
        const bool over = pick(2) == 0;
        // Under `tests` half the other blends take factors alike at every pixel (zero, one, the
        // blend factor or its inverse), added: the lights' sums.
        const bool constant = !over && play.tests && pick(2) == 0;
        const u32 constantFactors[] = {1, 2, 2, 14, 15};
        const auto factor = [&] { return constant ? constantFactors[pick(5)] : 1 + pick(15); };
        d.setRenderState(RenderState::SrcBlend, over ? 5 : factor());
        d.setRenderState(RenderState::DestBlend, over ? 6 : factor());
        d.setRenderState(RenderState::BlendOp, over || constant ? 1 : 1 + pick(5));
        d.setRenderState(RenderState::BlendFactor, static_cast<u32>(random()));
        d.setRenderState(RenderState::ColorWriteEnable, pick(5) == 0 ? pick(16) : 0xF);
        // Now and then a stencil and an alpha test; under `tests` mostly. The reference, the
        // stencil's masks and values among a few, so that tests pass and fail and the ops show.
        d.setRenderState(RenderState::StencilEnable, pick(play.tests ? 4 : 8) < (play.tests ? 3 : 1) ? 1 : 0);
        d.setRenderState(RenderState::TwoSidedStencilMode, play.tests ? pick(2) : 0);
        for (const RenderState state :
             {RenderState::StencilFunc, RenderState::CcwStencilFunc, RenderState::StencilFail,
              RenderState::StencilZFail, RenderState::StencilPass, RenderState::CcwStencilFail,
              RenderState::CcwStencilZFail, RenderState::CcwStencilPass})
            d.setRenderState(state, 1 + pick(8));
        if (play.keeps) {
            d.setRenderState(RenderState::StencilEnable, 1);
            for (const RenderState state : {RenderState::StencilFail, RenderState::StencilZFail,
                                            RenderState::CcwStencilFail, RenderState::CcwStencilZFail})
                d.setRenderState(state, 1);
        }
        d.setRenderState(RenderState::StencilRef, play.tests ? pick(4) : pick(256));
        const u32 masks[] = {0xFF, 0xFF, 0x01, 0xFE, 0x00};
        d.setRenderState(RenderState::StencilMask, play.tests ? masks[pick(std::size(masks))] : 0xFF);
        d.setRenderState(RenderState::StencilWriteMask, play.tests ? masks[pick(std::size(masks))] : 0xFF);
        d.setRenderState(RenderState::AlphaTestEnable, pick(play.tests ? 2 : 8) == 0 && !play.keeps ? 1 : 0);
        d.setRenderState(RenderState::AlphaFunc, 1 + pick(8));
        // Alphas are the base colour's times the map's: a reference of 0 or 255 meets the ends.
        const u32 references[] = {0, 255, pick(256), pick(256)};
        d.setRenderState(RenderState::AlphaRef, references[pick(std::size(references))]);
        // Now and then what keeps a draw to the pixel path: a second target.
        const bool second = pick(8) == 0;
        d.setRenderTarget(1, second ? rig.second.get() : nullptr);
        d.setRenderState(RenderState::ColorWriteEnable1, 0xF);

        BaseTexture* const maps[] = {rig.chain.get(),   rig.chain.get(),  rig.wide.get(),
                                     rig.general.get(), rig.single.get(), rig.cube.get()};
        d.setTexture(kBaseMap, maps[pick(std::size(maps))]);
        d.setSamplerState(kBaseMap, SamplerState::MagFilter, 1 + pick(2));
        d.setSamplerState(kBaseMap, SamplerState::MinFilter, 1 + pick(2));
        d.setSamplerState(kBaseMap, SamplerState::MipFilter, pick(3));
        const f32 biases[] = {0.0f, 0.0f, -1.5f, 0.75f, 2.25f, uniform(-3.0f, 3.0f)};
        d.setSamplerState(kBaseMap, SamplerState::MipMapLodBias,
                          std::bit_cast<u32>(biases[pick(std::size(biases))]));
        d.setSamplerState(kBaseMap, SamplerState::MaxMipLevel, pick(4) == 0 ? 1 + pick(3) : 0);
        d.setSamplerState(kBaseMap, SamplerState::AddressU, 1 + pick(5));
        d.setSamplerState(kBaseMap, SamplerState::AddressV, 1 + pick(5));
        d.setSamplerState(kBaseMap, SamplerState::SrgbTexture, pick(4) == 0 ? 1 : 0);
        d.setSamplerState(kBaseMap, SamplerState::BorderColor, static_cast<u32>(random()));

        // Texture coordinates over a span of 0.3 texture (magnified) up to 12 (minified, many
        // levels down).
        const f32 spans[] = {0.3f, 1.0f, 3.0f, 12.0f};
        const f32 spread = spans[pick(std::size(spans))];
        const bool caster = play.casters && pick(3) == 0;
        const u32 shape = pick(8);
        // Now and then the draw before's primitives again: their depths meet the stored ones
        // exactly, where the depth tests' equal cases part from the others.
        const bool again = n > 0 && pick(4) == 0;
        const PrimitiveType type = again        ? lastType
                                   : shape == 6 ? PrimitiveType::LineList
                                   : shape == 7 ? PrimitiveType::PointList
                                                : PrimitiveType::TriangleList;
        const u32 corners = type == PrimitiveType::LineList ? 2 : type == PrimitiveType::PointList ? 1 : 3;
        const u32 primitives = again                              ? lastPrimitives
                               : type == PrimitiveType::PointList ? 24
                               : type == PrimitiveType::LineList  ? 16
                                                                  : 1 + pick(8);
        lastType = type;
        lastPrimitives = primitives;
        // Each primitive's vertices, then the primitives in a shuffled order.
        std::vector<std::vector<f32>> shapes(again ? 0 : primitives);
        for (std::vector<f32>& s : shapes) {
            const f32 cx = uniform(-0.8f, 0.8f), cy = uniform(-0.8f, 0.8f),
                      reach = play.small ? uniform(1.0f, 5.0f) * 2.0f / kWidth : uniform(0.3f, 1.6f);
            const f32 u0 = uniform(-2.0f, 2.0f), v0 = uniform(-2.0f, 2.0f);
            for (u32 k = 0; k < corners; ++k) {
                const f32 x = cx + uniform(-reach, reach), y = cy + uniform(-reach, reach);
                const f32 z = uniform(-0.05f, 1.05f), w = uniform(0.4f, 3.0f);
                const f32 position[4] = {x * w, y * w, z * w, w};
                // The clip register's w crosses 0 on a caster: its pixels past the crossing are
                // refused. A depth copy's pixels past it are copied, those of w 0 not.
                const f32 clipW = caster || modelDepth ? uniform(-1.0f, 1.0f) : w;
                const f32 registers[kAttributes][4] = {
                    {x, y, z, 1.0f},
                    {x * w, y * w, z * w, clipW},
                    {caster ? 1.0f : 0.0f, 0.0f, 0.0f, 0.0f},
                    {0.0f, 0.0f, 0.0f, 0.0f},
                    {u0 + uniform(0.0f, spread), v0 + uniform(0.0f, spread), 0.0f, 0.0f}};
                static_assert(kClipRegister == 1 && kMarkRegister == 2 && kUvRegister == 4);
                s.insert(s.end(), position, position + 4);
                for (const auto& r : registers)
                    s.insert(s.end(), r, r + 4);
            }
        }
        if (!again) {
            std::vector<u32> order(primitives);
            std::iota(order.begin(), order.end(), 0u);
            std::shuffle(order.begin(), order.end(), random);
            std::vector<f32> data;
            for (const u32 k : order)
                data.insert(data.end(), shapes[k].begin(), shapes[k].end());
            ASSERT_LE(data.size(), kMostVertices * kVertexFloats);
            void* at = nullptr;
            ASSERT_EQ(rig.buffer->lock(0, 0, &at, 0), kOk);
            std::memcpy(at, data.data(), data.size() * 4);
            ASSERT_EQ(rig.buffer->unlock(), kOk);
        }
        rig.query->issue(kIssueBegin);
        ASSERT_EQ(d.drawPrimitive(type, 0, primitives), kOk);
        rig.query->issue(kIssueEnd);
        u32 count = 0;
        rig.query->getData(&count, 4, 0);
        samples.push_back(count);
    }
    ASSERT_EQ(d.endScene(), kOk);
}

void playBoth(u32 seeds, DepthPlay play) {
    const PassVertexRegistered registered;
    DepthRig plain, fast;
    plain.make(true);
    fast.make(false);
    for (u32 seed = 1; seed <= seeds; ++seed) {
        std::vector<u32> plainSamples, fastSamples;
        playDepthScene(seed, plain, plainSamples, play);
        playDepthScene(seed, fast, fastSamples, play);
        ASSERT_EQ(plainSamples, fastSamples) << "seed " << seed;
        const std::vector<u8> plainPictures = plain.pictures(), fastPictures = fast.pictures();
        ASSERT_FALSE(plainPictures.empty());
        ASSERT_TRUE(plainPictures == fastPictures) << "seed " << seed;
    }
}

// The run forms read a 24-bit depth code by a product, the reference by a division: the same
// float for every code, one at a time and four at once.
TEST(DepthRowTest, EveryDepthCodeReadsAsItsQuotient) {
    u32 wrong = 0, first = 0;
    for (u32 code = 0; code < (1u << 24); code += 4) {
        const u32 codes[4] = {code, code + 1, code + 2, code + 3};
        const DepthLanes four = depthsOfCodes(codes);
        for (u32 l = 0; l < 4; ++l) {
            const u32 quotient =
                std::bit_cast<u32>(static_cast<f32>(static_cast<f64>(codes[l]) / 16777215.0));
            if (std::bit_cast<u32>(depthOfCode(codes[l])) != quotient ||
                std::bit_cast<u32>(four[l]) != quotient) {
                first = wrong == 0 ? codes[l] : first;
                ++wrong;
            }
        }
    }
    EXPECT_EQ(wrong, 0u) << "first at code " << first;
}

// The run's depth tests form the 24-bit codes in lanes: each the code depthBits gives, for every
// float from 2^-26 to 1 (below it the codes are 0 and 1), for every 4099th one outside that range
// (negatives, numbers below 2^-26, past 1, the infinities, no-numbers), and for the depths around
// every 4099th code's half-way point, where the rounding decides.
TEST(DepthRowTest, DepthCodesInLanesAreDepthBitsForEveryDepth) {
    constexpr u32 kBatch = 4096;
    std::vector<f32> depths;
    depths.reserve(kBatch);
    std::vector<u32> codes(kBatch);
    u64 wrong = 0, tried = 0;
    f32 first = 0.0f;
    const auto flush = [&] {
        while (depths.size() % 8 != 0)
            depths.push_back(0.0f);
        rowDepthCodes(depths.data(), static_cast<u32>(depths.size()), codes.data());
        for (size_t k = 0; k < depths.size(); ++k)
            if (codes[k] != depthBits(depths[k])) {
                first = wrong == 0 ? depths[k] : first;
                ++wrong;
            }
        tried += depths.size();
        depths.clear();
    };
    const auto take = [&](f32 z) {
        depths.push_back(z);
        if (depths.size() == kBatch)
            flush();
    };
    const u32 low = std::bit_cast<u32>(0x1p-26f), one = std::bit_cast<u32>(1.0f);
    for (u32 bits = low; bits <= one; ++bits)
        take(std::bit_cast<f32>(bits));
    for (u64 bits = 0; bits <= 0xFFFFFFFFu; bits += 4099)
        if (bits < low || bits > one)
            take(std::bit_cast<f32>(static_cast<u32>(bits)));
    for (const f32 special :
         {0.0f, -0.0f, 1.0f, std::numeric_limits<f32>::infinity(), -std::numeric_limits<f32>::infinity(),
          std::numeric_limits<f32>::quiet_NaN(), std::numeric_limits<f32>::denorm_min()})
        take(special);
    for (u32 code = 0; code < (1u << 24); code += 4099) {
        const f32 middle = static_cast<f32>((static_cast<f64>(code) + 0.5) / 16777215.0);
        f32 z = middle;
        for (u32 k = 0; k < 4; ++k)
            z = std::nextafter(z, 0.0f);
        for (u32 k = 0; k < 9; ++k, z = std::nextafter(z, 2.0f))
            take(z);
    }
    flush();
    EXPECT_GT(tried, u64{(one - low)});
    EXPECT_EQ(wrong, 0u) << "first at depth " << first;
}

TEST(DepthRowTest, DepthTestedDrawsOverMipMappedTexturesMatchThePlainPathBitForBit) {
    playBoth(80, {});
}

TEST(DepthRowTest, DepthsBiasedPastTheRangeMatchThePlainPathBitForBit) {
    const DepthPlay plays[] = {{.biased = true}, {.casters = true, .tests = true, .biased = true}};
    for (const DepthPlay& play : plays)
        playBoth(40, play);
}

TEST(DepthRowTest, CastersWhosePixelsTheRoutineRefusesMatchThePlainPathBitForBit) {
    playBoth(60, {true});
}

TEST(DepthRowTest, DepthCopiesTestedAfterTheRoutineMatchThePlainPathBitForBit) {
    playBoth(60, {.routineDepth = true});
}

// The models' depth copies among colour draws and casters, alpha- and stencil-tested, at depths
// inside and past the near and far planes; and in rows of one to nine pixels.
TEST(DepthRowTest, ModelDepthCopiesMatchThePlainPathBitForBit) {
    for (const bool small : {false, true})
        playBoth(40, {.casters = true, .tests = true, .modelDepth = true, .small = small});
}

// Draws the models' depth copy into the rig's 8-bit target, one depth a row: row r a band of
// `across` pixels whose every corner hands on the clip register (0, 0, z, w) of clips[r].
// `marks`, where given: row r's caster mark at its left end and at its right (the pixels between
// take it interpolated).
// `lit`: the models' lit colour instead, by a white light straight above the pixels' normal +z.
// `map`, where given: the base map, bilinear, its u from 0 at a row's left end to 1 at its right
// and v the row's place; through its levels by `mipFilter` (0: level 0 alone).
void drawDepthRows(DepthRig& rig, const std::array<f32, 2>* clips, u32 rows, u32 across, f32 alpha = 0.6f,
                   const std::array<f32, 2>* marks = nullptr, bool lit = false, Texture* map = nullptr,
                   u32 mipFilter = 0) {
    Device& d = *rig.device.get();
    ASSERT_EQ(d.beginScene(), kOk);
    ASSERT_EQ(d.setRenderTarget(0, rig.bytes.get()), kOk);
    ASSERT_EQ(d.setDepthStencilSurface(rig.depth.get()), kOk);
    d.clear(0, nullptr, ClearFlag::kTarget | ClearFlag::kZBuffer, 0x11223344u, 1.0f, 0);
    d.setViewport({0, 0, kWidth, kHeight, 0.0f, 1.0f});
    d.setVertexDeclaration(rig.layout.get());
    d.setVertexShader(rig.vertex.get());
    d.setStreamSource(0, rig.buffer.get(), 0, kVertexFloats * 4);
    d.setRenderState(RenderState::CullMode, 1);
    d.setRenderState(RenderState::ZEnable, 0);
    ShaderBlobDesc desc;
    desc.stage = kPixelStage;
    desc.routineId = utilityRoutineId("modelcolor");
    ASSERT_NE(desc.routineId, 0u);
    desc.constants = {{"gBaseColor", ShaderRegisterSet::Float4, 0, 1, ShaderDataType::Float}};
    if (lit)
        desc.constants.push_back(
            {"gLight0", ShaderRegisterSet::Float4, 1, shading::kLightBlockRegisters, ShaderDataType::Float});
    desc.outputs = {{kUsageColor, 0}};
    desc.variantWords = {lit ? 0u : kEncodeDepth24, 0u, 0u, 0u};
    const std::vector<u32> code = writeShaderBlob(desc);
    Held<PixelShader> pixel;
    ASSERT_EQ(d.createPixelShader(code.data(), static_cast<u32>(code.size()), pixel.out()), kOk);
    d.setPixelShader(pixel.get());
    const f32 base[4] = {0.9f, 0.8f, 0.7f, alpha};
    d.setPixelShaderConstantF(0, base, 1);
    if (lit) {
        const testing::light_blocks::Light sun =
            testing::light_blocks::infinite({0.0, 0.0, 1.0}, {1.0, 1.0, 1.0});
        d.setPixelShaderConstantF(1, sun.block.data(), shading::kLightBlockRegisters);
    }
    d.setTexture(kBaseMap, map);
    d.setSamplerState(kBaseMap, SamplerState::MagFilter, 2);
    d.setSamplerState(kBaseMap, SamplerState::MinFilter, 2);
    d.setSamplerState(kBaseMap, SamplerState::MipFilter, mipFilter);
    const f32 right = -1.0f + 2.0f * static_cast<f32>(across) / kWidth;
    constexpr u32 kRowsADraw = kMostVertices / 6;
    for (u32 first = 0; first < rows; first += kRowsADraw) {
        std::vector<f32> data;
        const u32 n = std::min(kRowsADraw, rows - first);
        for (u32 r = first; r < first + n; ++r) {
            const f32 top = 1.0f - 2.0f * static_cast<f32>(r) / kHeight;
            const f32 bottom = 1.0f - 2.0f * static_cast<f32>(r + 1) / kHeight;
            const f32 corners[6][2] = {{-1.0f, top}, {right, top},    {-1.0f, bottom},
                                       {right, top}, {right, bottom}, {-1.0f, bottom}};
            for (const auto& corner : corners) {
                // The position, then the world point and the clip register; the caster mark, the
                // normal and the texture coordinate 0.
                f32 vertex[kVertexFloats] = {corner[0], corner[1], 0.5f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
                vertex[4 * (1 + kClipRegister) + 2] = clips[r][0];
                vertex[4 * (1 + kClipRegister) + 3] = clips[r][1];
                if (marks != nullptr)
                    vertex[4 * (1 + kMarkRegister)] = marks[r][corner[0] == -1.0f ? 0 : 1];
                vertex[4 * (1 + kNormalRegister) + 2] = 1.0f;
                vertex[4 * (1 + kUvRegister)] = corner[0] == -1.0f ? 0.0f : 1.0f;
                vertex[4 * (1 + kUvRegister) + 1] = (static_cast<f32>(r) + 0.5f) / static_cast<f32>(rows);
                data.insert(data.end(), vertex, vertex + kVertexFloats);
            }
        }
        void* at = nullptr;
        ASSERT_EQ(rig.buffer->lock(0, 0, &at, 0), kOk);
        std::memcpy(at, data.data(), data.size() * 4);
        ASSERT_EQ(rig.buffer->unlock(), kOk);
        ASSERT_EQ(d.drawPrimitive(PrimitiveType::TriangleList, 0, 2 * n), kOk);
    }
    ASSERT_EQ(d.endScene(), kOk);
}

// The models' depth copy at chosen depths z / w, each a run of 93 pixels (eight at a time and the
// rest): each pixel's red, green and blue the bytes of the depth's 24-bit code, the depth times
// 2^24 - 1 rounded half up (0 at and below 0; 2^24 - 1 at and past 1 and for no number), at and
// around the ties the floats reach, past the float range and behind the eye; its alpha the base
// colour's; and the plain path's bytes alike.
TEST(DepthRowTest, ModelDepthCopiesWriteEachDepthsCode) {
    const f32 nan = std::nanf("");
    std::vector<std::array<f32, 2>> clips = {
        {0.0f, 1.0f},  {-0.0f, 1.0f},  {1.0f, 1.0f},   {-1.0f, 1.0f},
        {2.0f, 1.0f},  {nan, 1.0f},    {1e-30f, 1.0f}, {1e-40f, 1.0f},
        {0.5f, 1.0f},  {1e-8f, 1.0f},  {3e38f, 1e-3f}, {-3e38f, 1e-3f},
        {0.5f, -1.0f}, {-0.5f, -2.0f}, {3.0f, 4.0f},   {std::nextafter(1.0f, 0.0f), 1.0f}};
    for (u32 k = 0; k < 16777215; k += 8191) {
        const f32 tie = static_cast<f32>((k + 0.5) / 16777215.0);
        for (const f32 z : {tie, std::nextafter(tie, 0.0f), std::nextafter(tie, 1.0f)})
            clips.push_back({z, 1.0f});
    }
    // Every byte in each of the three places.
    for (u32 b = 0; b < 256; ++b)
        clips.push_back({static_cast<f32>(b * 0x010101u / 16777215.0), 1.0f});
    const PassVertexRegistered registered;
    DepthRig plain, fast;
    plain.make(true);
    fast.make(false);
    constexpr u32 kAcross = 93;
    for (size_t first = 0; first < clips.size(); first += kHeight) {
        const u32 rows = static_cast<u32>(std::min<size_t>(kHeight, clips.size() - first));
        drawDepthRows(plain, clips.data() + first, rows, kAcross);
        drawDepthRows(fast, clips.data() + first, rows, kAcross);
        const std::vector<u8> plainPicture = plain.pictures(), fastPicture = fast.pictures();
        ASSERT_FALSE(fastPicture.empty());
        ASSERT_TRUE(plainPicture == fastPicture) << "depths from " << first;
        void* bits = nullptr;
        u32 pitch = 0;
        ASSERT_EQ(fast.bytes->lockRect(&bits, &pitch, 0), kOk);
        for (u32 r = 0; r < rows; ++r) {
            const f32 depth = clips[first + r][0] / clips[first + r][1];
            const f64 held = std::isnan(depth) ? 1.0 : std::clamp(static_cast<f64>(depth), 0.0, 1.0);
            const u32 expected = static_cast<u32>(std::floor(held * 16777215.0 + 0.5));
            for (u32 x = 0; x < kAcross; ++x) {
                u32 texel;
                std::memcpy(&texel, static_cast<const u8*>(bits) + r * pitch + x * 4, 4);
                ASSERT_EQ(texel & 0xFFFFFFu, expected) << "depth " << depth << " at " << x << ", " << r;
                // The base colour's alpha, 0.6 of 255.
                ASSERT_EQ(texel >> 24, 153u) << "depth " << depth << " at " << x << ", " << r;
            }
        }
        fast.bytes->unlockRect();
    }
}

// The depth copy's alpha byte as an 8-bit target keeps the base colour's alpha: past 0 and 1, at
// and around the halves the rounding meets, and for no number; the plain path's bytes alike.
TEST(DepthRowTest, ModelDepthCopiesKeepTheAlphasByte) {
    const f32 inf = std::numeric_limits<f32>::infinity();
    const f32 alphas[] = {0.0f,
                          -0.0f,
                          -1.0f,
                          1e-30f,
                          0.5f / 255.0f,
                          1.0f / 255.0f,
                          1.5f / 255.0f,
                          0.5f,
                          127.5f / 255.0f,
                          0.999f,
                          std::nextafter(1.0f, 0.0f),
                          1.0f,
                          2.0f,
                          inf,
                          -inf,
                          std::nanf("")};
    const std::array<f32, 2> clips[] = {{0.25f, 1.0f}, {0.5f, 1.0f}, {2.0f, 1.0f}, {-1.0f, 1.0f}};
    constexpr u32 kRows = 4;
    const PassVertexRegistered registered;
    DepthRig plain, fast;
    plain.make(true);
    fast.make(false);
    for (const f32 alpha : alphas) {
        for (const u32 across : {3u, 8u, 93u}) {
            drawDepthRows(plain, clips, kRows, across, alpha);
            drawDepthRows(fast, clips, kRows, across, alpha);
            ASSERT_TRUE(plain.pictures() == fast.pictures()) << "alpha " << alpha << " across " << across;
            const u32 expected = !(alpha > 0.0f) ? 0u
                                 : alpha >= 1.0f ? 255u
                                                 : static_cast<u32>(alpha * 255.0f + 0.5f);
            void* bits = nullptr;
            u32 pitch = 0;
            ASSERT_EQ(fast.bytes->lockRect(&bits, &pitch, 0), kOk);
            for (u32 r = 0; r < kRows; ++r)
                for (u32 x = 0; x < across; ++x) {
                    u32 texel;
                    std::memcpy(&texel, static_cast<const u8*>(bits) + r * pitch + x * 4, 4);
                    EXPECT_EQ(texel >> 24, expected) << "alpha " << alpha << " at " << x << ", " << r;
                }
            fast.bytes->unlockRect();
        }
    }
}

// Rows of the depth copy whose pixels are casters (all, or from some point along the row) or have a
// clip w of 0, beside plain ones: the caster's pixels write their moments (blue 0, alpha 1) and
// those of w 0 leave the target as cleared, as the plain path draws them.
TEST(DepthRowTest, ModelDepthCopiesLeaveCastersAndPixelsWithoutADepth) {
    struct Row {
        std::array<f32, 2> clip, mark;
        enum { Code, Caster, Left, Mixed } kind;
    };
    const Row rows[] = {
        {{0.25f, 1.0f}, {0.0f, 0.0f}, Row::Code},  {{0.25f, 1.0f}, {1.0f, 1.0f}, Row::Caster},
        {{0.5f, 0.0f}, {0.0f, 0.0f}, Row::Left},   {{0.0f, 0.0f}, {0.0f, 0.0f}, Row::Left},
        {{0.75f, 1.0f}, {0.0f, 2.0f}, Row::Mixed}, {{0.75f, 1.0f}, {2.0f, 0.0f}, Row::Mixed},
        {{0.6f, 2.0f}, {0.0f, 0.0f}, Row::Code},
    };
    constexpr u32 kRows = static_cast<u32>(std::size(rows));
    std::array<f32, 2> clips[kRows], marks[kRows];
    for (u32 r = 0; r < kRows; ++r) {
        clips[r] = rows[r].clip;
        marks[r] = rows[r].mark;
    }
    const PassVertexRegistered registered;
    DepthRig plain, fast;
    plain.make(true);
    fast.make(false);
    for (const u32 across : {5u, 8u, 16u, 93u}) {
        drawDepthRows(plain, clips, kRows, across, 0.6f, marks);
        drawDepthRows(fast, clips, kRows, across, 0.6f, marks);
        ASSERT_TRUE(plain.pictures() == fast.pictures()) << "across " << across;
        void* bits = nullptr;
        u32 pitch = 0;
        ASSERT_EQ(fast.bytes->lockRect(&bits, &pitch, 0), kOk);
        for (u32 r = 0; r < kRows; ++r) {
            u32 casters = 0;
            for (u32 x = 0; x < across; ++x) {
                u32 texel;
                std::memcpy(&texel, static_cast<const u8*>(bits) + r * pitch + x * 4, 4);
                const bool caster = (texel & 0xFFu) == 0 && texel >> 24 == 0xFFu;
                casters += caster ? 1 : 0;
                if (rows[r].kind == Row::Left) {
                    EXPECT_EQ(texel, 0x11223344u) << "row " << r << " at " << x;
                } else if (rows[r].kind == Row::Caster) {
                    EXPECT_TRUE(caster) << "row " << r << " at " << x << ": " << std::hex << texel;
                } else if (rows[r].kind == Row::Code) {
                    EXPECT_EQ(texel >> 24, 153u) << "row " << r << " at " << x;
                }
            }
            // A mark rising or falling through a half along the row: casters on one side alone.
            if (rows[r].kind == Row::Mixed && across >= 8) {
                EXPECT_GT(casters, 0u) << "row " << r;
                EXPECT_LT(casters, across) << "row " << r;
            }
        }
        fast.bytes->unlockRect();
    }
}

// The models' lit colour over rows whose caster mark rises or falls through a half along the row
// (casters from some pixel on, or up to it) beside rows of no caster, white and under a base map
// (the map's texels then go to the lit pixels between the casters'; a mip-mapped one minified
// over the shorter rows, read through its levels): each pixel as the plain path draws it, the
// casters' their moments (blue 0, alpha 1).
TEST(DepthRowTest, CastersAmongLitModelPixelsDrawAsThePlainPath) {
    const std::array<f32, 2> clips[] = {{0.25f, 1.0f}, {0.5f, 1.0f}, {0.75f, 1.0f}, {0.6f, 2.0f}};
    const std::array<f32, 2> marks[] = {{0.0f, 2.0f}, {2.0f, 0.0f}, {0.0f, 0.0f}, {0.0f, 1.2f}};
    constexpr u32 kRows = static_cast<u32>(std::size(clips));
    const PassVertexRegistered registered;
    DepthRig plain, fast;
    plain.make(true);
    fast.make(false);
    std::mt19937 random(7);
    fillTexture(*plain.single.get(), 16, 16, 4, random);
    random.seed(7);
    fillTexture(*fast.single.get(), 16, 16, 4, random);
    random.seed(11);
    fillTexture(*plain.chain.get(), 32, 32, 4, random);
    random.seed(11);
    fillTexture(*fast.chain.get(), 32, 32, 4, random);
    enum class Map { None, OneLevel, Levels };
    const auto mapOf = [](DepthRig& rig, Map map) -> Texture* {
        return map == Map::None ? nullptr : map == Map::OneLevel ? rig.single.get() : rig.chain.get();
    };
    for (const Map map : {Map::None, Map::OneLevel, Map::Levels})
        for (const u32 across : {9u, 16u, 24u, 93u}) {
            const u32 mipFilter = map == Map::Levels ? 2u : 0u;
            drawDepthRows(plain, clips, kRows, across, 0.6f, marks, true, mapOf(plain, map), mipFilter);
            drawDepthRows(fast, clips, kRows, across, 0.6f, marks, true, mapOf(fast, map), mipFilter);
            ASSERT_TRUE(plain.pictures() == fast.pictures())
                << "across " << across << ", map " << static_cast<int>(map);
            void* bits = nullptr;
            u32 pitch = 0;
            ASSERT_EQ(fast.bytes->lockRect(&bits, &pitch, 0), kOk);
            for (u32 r = 0; r < kRows; ++r) {
                u32 casters = 0;
                for (u32 x = 0; x < across; ++x) {
                    u32 texel;
                    std::memcpy(&texel, static_cast<const u8*>(bits) + r * pitch + x * 4, 4);
                    casters += (texel & 0xFFu) == 0 && texel >> 24 == 0xFFu ? 1 : 0;
                }
                if (marks[r][0] == marks[r][1]) {
                    EXPECT_EQ(casters, 0u) << "row " << r;
                } else {
                    EXPECT_GT(casters, 0u) << "row " << r;
                    EXPECT_LT(casters, across) << "row " << r;
                }
            }
            fast.bytes->unlockRect();
        }
}

// Triangles of a few pixels, each row of them a run of its own: plain draws, stencil- and
// alpha-tested ones and depth copies, into every target kind, blended or not.
TEST(DepthRowTest, RowsOfAFewPixelsMatchThePlainPathBitForBit) {
    const DepthPlay plays[] = {{.small = true},
                               {.casters = true, .tests = true, .small = true},
                               {.routineDepth = true, .small = true}};
    for (const DepthPlay& play : plays)
        playBoth(60, play);
}

// Draws whose pixels have one to five inputs, each count evaluated by its own form: over rows of
// every length, some pixels failing the depth test among those that pass, with stencil and alpha
// tests and casters.
TEST(DepthRowTest, DrawsOfOneToFiveInputsMatchThePlainPathBitForBit) {
    const DepthPlay plays[] = {{.fewerInputs = true},
                               {.small = true, .fewerInputs = true},
                               {.casters = true, .tests = true, .fewerInputs = true}};
    for (const DepthPlay& play : plays)
        playBoth(40, play);
}

// How a speckled scene's last draw is tested.
struct SpeckleCase {
    u32 func;        // the depth function
    bool sloped;     // its depth varies along the row (else 0.5, the depth of a third of the specks)
    bool stencilled; // stencil-tested, with ops that change some pixels' stencil and not others'
};

// Every pixel of the band of rows at the top a point of its own depth and stencil (a third at 0.5,
// the others at random), in a shuffled order, then the target covered by two triangles whose
// rows' runs start and end at every column of the band: each group of pixels a run tests at once
// meets its own mix of passing and failing pixels, at every count the run leaves at its end.
void playSpeckled(DepthRig& rig, u32 seed, const SpeckleCase& c, std::vector<u32>& samples) {
    constexpr u32 kBandRows = 16;
    std::mt19937 random(seed);
    auto uniform = [&](f32 low, f32 high) { return std::uniform_real_distribution<f32>(low, high)(random); };
    Device& d = *rig.device.get();
    fillTexture(*rig.single.get(), 16, 16, 4, random);
    ShaderBlobDesc desc;
    desc.stage = kPixelStage;
    desc.routineId = utilityRoutineId("modelcolor");
    ASSERT_NE(desc.routineId, 0u);
    desc.constants = {{"gBaseColor", ShaderRegisterSet::Float4, 0, 1, ShaderDataType::Float}};
    desc.outputs = {{kUsageColor, 0}};
    desc.variantWords = {0u, 0u, 0u, 0u};
    const std::vector<u32> code = writeShaderBlob(desc);
    Held<PixelShader> pixel;
    ASSERT_EQ(d.createPixelShader(code.data(), static_cast<u32>(code.size()), pixel.out()), kOk);
    ASSERT_EQ(d.beginScene(), kOk);
    ASSERT_EQ(d.setRenderTarget(0, rig.bytes.get()), kOk);
    ASSERT_EQ(d.setDepthStencilSurface(rig.depth.get()), kOk);
    d.clear(0, nullptr, ClearFlag::kTarget | ClearFlag::kZBuffer | ClearFlag::kStencil, 0xFF000000u, 1.0f, 0);
    d.setViewport({0, 0, kWidth, kHeight, 0.0f, 1.0f});
    d.setVertexDeclaration(rig.layout.get());
    d.setVertexShader(rig.vertex.get());
    d.setPixelShader(pixel.get());
    const f32 white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    d.setPixelShaderConstantF(0, white, 1);
    d.setStreamSource(0, rig.buffer.get(), 0, kVertexFloats * 4);
    d.setTexture(kBaseMap, rig.single.get());
    d.setRenderState(RenderState::CullMode, 1);
    d.setRenderState(RenderState::ZEnable, 1);
    d.setRenderState(RenderState::ZWriteEnable, 1);
    const auto vertex = [](std::vector<f32>& out, f32 x, f32 y, f32 z) {
        const f32 v[kVertexFloats] = {x,
                                      y,
                                      z,
                                      1.0f,
                                      x,
                                      y,
                                      z,
                                      1.0f,
                                      x,
                                      y,
                                      z,
                                      1.0f,
                                      0,
                                      0,
                                      0,
                                      0,
                                      0.0f,
                                      0.0f,
                                      1.0f,
                                      0.0f,
                                      0.5f * (x + 1.0f),
                                      0.5f * (y + 1.0f),
                                      0,
                                      0};
        out.insert(out.end(), v, v + kVertexFloats);
    };
    const auto draw = [&](PrimitiveType type, const std::vector<f32>& data, u32 primitives) {
        void* at = nullptr;
        ASSERT_EQ(rig.buffer->lock(0, 0, &at, 0), kOk);
        std::memcpy(at, data.data(), data.size() * 4);
        ASSERT_EQ(rig.buffer->unlock(), kOk);
        rig.query->issue(kIssueBegin);
        ASSERT_EQ(d.drawPrimitive(type, 0, primitives), kOk);
        rig.query->issue(kIssueEnd);
        u32 count = 0;
        rig.query->getData(&count, 4, 0);
        samples.push_back(count);
    };
    // The specks: depth always written, each draw's stencil its own reference.
    std::vector<u32> pixels(kWidth * kBandRows);
    std::iota(pixels.begin(), pixels.end(), 0u);
    std::shuffle(pixels.begin(), pixels.end(), random);
    d.setRenderState(RenderState::ZFunc, 8);
    d.setRenderState(RenderState::StencilEnable, 1);
    d.setRenderState(RenderState::StencilFunc, 8);
    d.setRenderState(RenderState::StencilPass, 3);
    for (size_t from = 0; from < pixels.size(); from += kMostVertices) {
        d.setRenderState(RenderState::StencilRef, static_cast<u32>(random() % 4));
        std::vector<f32> data;
        const size_t to = std::min(pixels.size(), from + kMostVertices);
        for (size_t k = from; k < to; ++k) {
            const u32 px = pixels[k] % kWidth, py = pixels[k] / kWidth;
            const f32 x = (static_cast<f32>(px) + 0.5f) * 2.0f / kWidth - 1.0f;
            const f32 y = 1.0f - (static_cast<f32>(py) + 0.5f) * 2.0f / kHeight;
            vertex(data, x, y, random() % 3 == 0 ? 0.5f : uniform(0.0f, 1.0f));
        }
        draw(PrimitiveType::PointList, data, static_cast<u32>(to - from));
    }
    // The cover, in a colour of its own, under the case's tests.
    const f32 tint[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    d.setPixelShaderConstantF(0, tint, 1);
    d.setRenderState(RenderState::ZFunc, c.func);
    d.setRenderState(RenderState::StencilEnable, c.stencilled ? 1 : 0);
    d.setRenderState(RenderState::StencilFunc, 6); // not equal: the reference's specks fail it
    d.setRenderState(RenderState::StencilRef, 2);
    d.setRenderState(RenderState::StencilFail, 1);
    d.setRenderState(RenderState::StencilZFail, 4);
    d.setRenderState(RenderState::StencilPass, 7);
    std::vector<f32> data;
    const auto depthAt = [&](f32 x) { return c.sloped ? 0.1f + 0.4f * (x + 1.0f) : 0.5f; };
    for (const auto& [x, y] : {std::pair{-1.0f, 1.0f}, std::pair{1.0f, 1.0f}, std::pair{1.0f, -1.0f},
                               std::pair{-1.0f, 1.0f}, std::pair{1.0f, -1.0f}, std::pair{-1.0f, -1.0f}})
        vertex(data, x, y, depthAt(x));
    draw(PrimitiveType::TriangleList, data, 2);
    ASSERT_EQ(d.endScene(), kOk);
}

// Runs over stored depths and stencils that change from pixel to pixel, under every depth
// function, a depth alike along the row and one that is not, stencil-tested and not: the same
// pixels drawn, the same depth and stencil words left, as the plain path.
TEST(DepthRowTest, RunsOverSpeckledDepthsAndStencilsMatchThePlainPathBitForBit) {
    const PassVertexRegistered registered;
    for (u32 func = 1; func <= 8; ++func)
        for (const bool sloped : {false, true})
            for (const bool stencilled : {false, true}) {
                const SpeckleCase c{func, sloped, stencilled};
                SCOPED_TRACE(::testing::Message() << "function " << func << (sloped ? ", sloped" : ", flat")
                                                  << (stencilled ? ", stencilled" : ""));
                DepthRig plain, fast;
                plain.make(true);
                fast.make(false);
                std::vector<u32> plainSamples, fastSamples;
                playSpeckled(plain, func, c, plainSamples);
                playSpeckled(fast, func, c, fastSamples);
                EXPECT_EQ(plainSamples, fastSamples);
                const std::vector<u8> plainPictures = plain.pictures(), fastPictures = fast.pictures();
                ASSERT_FALSE(plainPictures.empty());
                EXPECT_TRUE(plainPictures == fastPictures);
            }
}

// The half-float target holding every half of exponent 0 or 31 (zeros of both signs, the
// subnormals, the infinities, every no-number) and random others, then a full-screen pass of each
// routine blended by factors alike at every pixel: a black source added (the light stencil's
// marks, as the lights blend them) and the colour routine's under the blend factor. Each must
// leave the same bytes as the plain path.
void playSpecialHalves(DepthRig& rig, const char* routine, u32 srcBlend, u32 destBlend, u32 srcAlpha = 1,
                       u32 destAlpha = 2, u32 op = 1, u32 alphaOp = 1) {
    Device& d = *rig.device.get();
    std::mt19937 random(7);
    {
        void* bits = nullptr;
        u32 pitch = 0;
        ASSERT_EQ(rig.halves->lockRect(&bits, &pitch, 0), kOk);
        u32 k = 0;
        for (u32 y = 0; y < kHeight; ++y)
            for (u32 x = 0; x < kWidth * 4; ++x, ++k) {
                const u16 half = k < 4096 ? static_cast<u16>((k & 0x3FF) | ((k >> 10) & 1 ? 0x7C00 : 0) |
                                                             ((k >> 11) & 1 ? 0x8000 : 0))
                                          : static_cast<u16>(random());
                std::memcpy(static_cast<u8*>(bits) + y * pitch + 2 * x, &half, 2);
            }
        rig.halves->unlockRect();
    }
    ShaderBlobDesc desc;
    desc.stage = kPixelStage;
    desc.routineId = utilityRoutineId(routine);
    desc.constants = {{"gBaseColor", ShaderRegisterSet::Float4, 0, 1, ShaderDataType::Float}};
    desc.outputs = {{kUsageColor, 0}};
    desc.variantWords = {0u, 0u, 0u, 0u};
    const std::vector<u32> code = writeShaderBlob(desc);
    Held<PixelShader> pixel;
    ASSERT_EQ(d.createPixelShader(code.data(), static_cast<u32>(code.size()), pixel.out()), kOk);
    ASSERT_EQ(d.beginScene(), kOk);
    d.setRenderTarget(0, rig.halves.get());
    d.setDepthStencilSurface(nullptr);
    d.setViewport({0, 0, kWidth, kHeight, 0.0f, 1.0f});
    d.setVertexDeclaration(rig.layout.get());
    d.setVertexShader(rig.vertex.get());
    d.setPixelShader(pixel.get());
    // An alpha other than a half: source alpha and its inverse differ.
    const f32 colour[4] = {0.25f, 0.0f, 1.5f, 0.75f};
    d.setPixelShaderConstantF(0, colour, 1);
    d.setStreamSource(0, rig.buffer.get(), 0, kVertexFloats * 4);
    d.setRenderState(RenderState::CullMode, 1);
    d.setRenderState(RenderState::ZEnable, 0);
    d.setRenderState(RenderState::AlphaBlendEnable, 1);
    d.setRenderState(RenderState::SrcBlend, srcBlend);
    d.setRenderState(RenderState::DestBlend, destBlend);
    d.setRenderState(RenderState::BlendOp, op);
    d.setRenderState(RenderState::SeparateAlphaBlendEnable, 1);
    d.setRenderState(RenderState::SrcBlendAlpha, srcAlpha);
    d.setRenderState(RenderState::DestBlendAlpha, destAlpha);
    d.setRenderState(RenderState::BlendOpAlpha, alphaOp);
    d.setRenderState(RenderState::BlendFactor, 0x80FF4020u);
    d.setRenderState(RenderState::ColorWriteEnable, 0xF);
    // Two triangles over the target, the registers zeros but the clip position's w.
    std::vector<f32> data;
    for (const auto& [x, y] : {std::pair{-1.0f, 1.0f}, std::pair{3.0f, 1.0f}, std::pair{-1.0f, -3.0f}}) {
        const f32 vertex[kVertexFloats] = {x, y, 0.5f, 1.0f, x, y, 0.5f, 1.0f, x, y, 0.5f, 1.0f};
        data.insert(data.end(), vertex, vertex + kVertexFloats);
    }
    void* at = nullptr;
    ASSERT_EQ(rig.buffer->lock(0, 0, &at, 0), kOk);
    std::memcpy(at, data.data(), data.size() * 4);
    ASSERT_EQ(rig.buffer->unlock(), kOk);
    ASSERT_EQ(d.drawPrimitive(PrimitiveType::TriangleList, 0, 1), kOk);
    ASSERT_EQ(d.endScene(), kOk);
}

// Blends whose factors read the source's alpha or the target's colour, into the same halves: each
// pair the run picks a form for (source alpha over its inverse, added by it, one over the inverse,
// alpha's own factors apart), one it leaves to the general blend, and the picked pairs under
// another operation (subtracted, reversed), which the general blend takes.
TEST(DepthRowTest, AlphaBlendsIntoEveryHalfMatchThePlainPathBitForBit) {
    const PassVertexRegistered registered;
    const struct {
        u32 src, dest, srcAlpha, destAlpha, op = 1, alphaOp = 1;
    } cases[] = {
        {5, 6, 5, 6}, {5, 6, 2, 6}, {5, 2, 5, 2},       {5, 2, 2, 2},       {2, 6, 2, 6},
        {9, 3, 2, 6}, {5, 6, 6, 5}, {5, 6, 5, 6, 2, 1}, {5, 2, 5, 2, 1, 3}, {2, 6, 2, 6, 3, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "factors " << c.src << ", " << c.dest << ", alpha's " << c.srcAlpha << ", "
                     << c.destAlpha << ", operations " << c.op << ", " << c.alphaOp);
        DepthRig plain, fast;
        plain.make(true);
        fast.make(false);
        playSpecialHalves(plain, "modelcolor", c.src, c.dest, c.srcAlpha, c.destAlpha, c.op, c.alphaOp);
        playSpecialHalves(fast, "modelcolor", c.src, c.dest, c.srcAlpha, c.destAlpha, c.op, c.alphaOp);
        const std::vector<u8> plainPictures = plain.pictures(), fastPictures = fast.pictures();
        ASSERT_FALSE(plainPictures.empty());
        EXPECT_TRUE(plainPictures == fastPictures);
    }
}

TEST(DepthRowTest, ConstantBlendsIntoEveryHalfMatchThePlainPathBitForBit) {
    const PassVertexRegistered registered;
    const struct {
        const char* routine;
        u32 src, dest;
    } cases[] = {
        {"lightstencil", 2, 2},  // one and one: black adds nothing
        {"modelcolor", 14, 2},   // the blend factor and one
        {"modelcolor", 2, 15},   // one and the inverse of the blend factor
        {"lightstencil", 1, 14}, // zero and the blend factor
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.routine << " by factors " << c.src << " and " << c.dest);
        DepthRig plain, fast;
        plain.make(true);
        fast.make(false);
        playSpecialHalves(plain, c.routine, c.src, c.dest);
        playSpecialHalves(fast, c.routine, c.src, c.dest);
        const std::vector<u8> plainPictures = plain.pictures(), fastPictures = fast.pictures();
        ASSERT_FALSE(plainPictures.empty());
        EXPECT_TRUE(plainPictures == fastPictures);
    }
}

TEST(DepthRowTest, StencilAndAlphaTestedDrawsMatchThePlainPathBitForBit) {
    playBoth(80, {false, true});
}

TEST(DepthRowTest, StencilAndAlphaTestedCastersWhosePixelsTheRoutineRefusesMatchThePlainPathBitForBit) {
    playBoth(60, {true, true});
}

// Stencilled runs that pass in part: the words of the pixels the routine shades go back to their
// own columns, in rows of every length.
TEST(DepthRowTest, StencilledRunsShadedInPartMatchThePlainPathBitForBit) {
    for (const bool small : {false, true})
        playBoth(40, {.tests = true, .small = small, .keeps = true});
}

} // namespace
} // namespace port::gpu
