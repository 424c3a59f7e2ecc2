// Draws sent to a worker while the device records the next ones, and draws in bands, against the
// plain path, which draws every call on its own thread at once: what a read, lock or query right
// after them sees, the order of batches on one target, and objects let go while their draws are in
// flight.

#include "port/gpu/gpu_device.h"
#include "port/gpu/tests/gpu_draw_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace port::gpu {
namespace {
// Named apart: the test programs build several files as one.
namespace sent {

using testing::colourPixel;
using testing::Held;
using testing::kColourPixelId;
using testing::kPassVertexId;
using testing::kTexturePixelId;
using testing::passVertex;
using testing::texturePixel;
using testing::windowedParameters;

// Large enough for the larger draws to go to bands of rows.
constexpr u32 kWidth = 256, kHeight = 128;
constexpr u32 kTextureSize = 8;
constexpr u32 kVertexBytes = 32;

struct Rect4 {
    f32 x0, y0, x1, y1;
    f32 a[4]; // colour, or u, v scale for the textured routine
};

// The routines are process-wide: registered for the test and removed after it.
class Routines {
public:
    Routines() {
        registerShaderRoutine(kPassVertexId, "test pass vertex", kVertexStage, passVertex);
        registerShaderRoutine(kColourPixelId, "test colour pixel", kPixelStage, colourPixel);
        registerShaderRoutine(kTexturePixelId, "test texture pixel", kPixelStage, texturePixel);
    }
    ~Routines() {
        unregisterShaderRoutine(kPassVertexId);
        unregisterShaderRoutine(kColourPixelId);
        unregisterShaderRoutine(kTexturePixelId);
    }
    Routines(const Routines&) = delete;
    Routines& operator=(const Routines&) = delete;
};

// A device (the plain path, or three workers spreading every run) with its back buffer, the
// pass-through routines and one vertex buffer holding every rectangle a scenario draws, so that
// no buffer lock comes between its draws.
struct Rig {
    Held<Adapter> adapter;
    Held<Device> device;
    Held<Surface> back;
    Held<VertexDeclaration> layout;
    Held<VertexBuffer> buffer;
    Held<VertexShader> vertex;
    Held<PixelShader> colour, textured;

    void make(bool plain, const std::vector<Rect4>& rects) {
        AdapterConfig config;
        config.plainRasteriser = plain;
        config.rasterThreads = plain ? 0 : 3;
        *adapter.out() = createAdapter(config);
        ASSERT_TRUE(adapter);
        PresentParameters p = windowedParameters(kWidth, kHeight);
        ASSERT_EQ(adapter->createDevice(0, 1, 1, 0x46, &p, device.out()), kOk);
        ASSERT_EQ(device->getBackBuffer(0, 0, back.out()), kOk);
        const VertexElement elements[] = {
            {0, 0, 3, 0, 0, 0}, {0, 16, 3, 0, 5, 0}, {kVertexElementEndStream, 0, 17, 0, 0, 0}};
        ASSERT_EQ(device->createVertexDeclaration(elements, layout.out()), kOk);
        ShaderBlobDesc desc;
        desc.stage = kVertexStage;
        desc.routineId = kPassVertexId;
        desc.outputs = {{0, 0}, {5, 0}};
        std::vector<u32> blob = writeShaderBlob(desc);
        ASSERT_EQ(device->createVertexShader(blob.data(), static_cast<u32>(blob.size()), vertex.out()), kOk);
        desc.stage = kPixelStage;
        desc.outputs = {{kUsageColor, 0}};
        for (auto [id, shader] :
             {std::pair{kColourPixelId, &colour}, std::pair{kTexturePixelId, &textured}}) {
            desc.routineId = id;
            blob = writeShaderBlob(desc);
            ASSERT_EQ(device->createPixelShader(blob.data(), static_cast<u32>(blob.size()), shader->out()),
                      kOk);
        }
        const u32 bytes = static_cast<u32>(std::max<size_t>(rects.size(), 1) * 4 * kVertexBytes);
        ASSERT_EQ(device->createVertexBuffer(bytes, 0, 0, Pool::Managed, buffer.out()), kOk);
        void* data = nullptr;
        ASSERT_EQ(buffer->lock(0, 0, &data, 0), kOk);
        auto* out = static_cast<f32*>(data);
        for (const Rect4& r : rects)
            for (const auto [x, y, s, t] :
                 {std::array{r.x0, r.y0, 0.0f, 0.0f}, std::array{r.x0, r.y1, 0.0f, 1.0f},
                  std::array{r.x1, r.y0, 1.0f, 0.0f}, std::array{r.x1, r.y1, 1.0f, 1.0f}}) {
                // A colour as it is; texture coordinates over the rectangle, scaled.
                const bool uv = r.a[3] < 0.0f;
                const f32 v[8] = {
                    2.0f * x / kWidth - 1.0f, 1.0f - 2.0f * y / kHeight, 0.5f,   1.0f,
                    uv ? s * r.a[0] : r.a[0], uv ? t * r.a[1] : r.a[1],  r.a[2], uv ? 1.0f : r.a[3]};
                std::memcpy(out, v, sizeof v);
                out += 8;
            }
        ASSERT_EQ(buffer->unlock(), kOk);
        ASSERT_EQ(device->setVertexDeclaration(layout.get()), kOk);
        ASSERT_EQ(device->setVertexShader(vertex.get()), kOk);
        ASSERT_EQ(device->setPixelShader(colour.get()), kOk);
        ASSERT_EQ(device->setStreamSource(0, buffer.get(), 0, kVertexBytes), kOk);
        ASSERT_EQ(device->setRenderState(RenderState::CullMode, 1), kOk);
        ASSERT_EQ(device->setRenderState(RenderState::ZEnable, 0), kOk);
        ASSERT_EQ(device->beginScene(), kOk);
        ASSERT_EQ(device->clear(0, nullptr, ClearFlag::kTarget, 0xFF204060u, 1.0f, 0), kOk);
    }
    // Rectangle `k` of the buffer.
    void rect(u32 k) { ASSERT_EQ(device->drawPrimitive(PrimitiveType::TriangleStrip, k * 4, 2), kOk); }
    // A texture of `size` texels, each from `texel`.
    void texture(Held<Texture>& out, const std::function<u32(u32, u32)>& texel) {
        ASSERT_EQ(device->createTexture(kTextureSize, kTextureSize, 1, 0, Format::A8R8G8B8, Pool::Managed,
                                        out.out()),
                  kOk);
        write(*out.get(), texel);
    }
    static void write(Texture& texture, const std::function<u32(u32, u32)>& texel) {
        LockedRect locked;
        ASSERT_EQ(texture.lockRect(0, &locked, nullptr, 0), kOk);
        for (u32 y = 0; y < kTextureSize; ++y)
            for (u32 x = 0; x < kTextureSize; ++x) {
                const u32 value = texel(x, y);
                std::memcpy(static_cast<u8*>(locked.bits) + y * locked.pitch + x * 4, &value, 4);
            }
        ASSERT_EQ(texture.unlockRect(0), kOk);
    }
    std::vector<u32> pixels() const {
        std::vector<u32> out(static_cast<size_t>(kWidth) * kHeight);
        back->readPixels(out.data());
        return out;
    }
};

u32 checker(u32 x, u32 y) {
    return 0xFF000000u | ((x ^ y) & 1 ? 0xE0u << 16 : 0x30u << 8) | (x * 31 + y * 7);
}
u32 stripes(u32 x, u32 y) {
    return 0xFF000000u | (y * 32) << 16 | (x * 32) | 0x4000u;
}

struct Scenario {
    const char* name;
    std::vector<Rect4> rects;
    // Draws with the rig and answers what it reads back besides the pixels (a query's count).
    std::function<u64(Rig&)> run;
};

std::vector<Scenario> scenarios() {
    // Overlapping, half-transparent rectangles: their order shows in every pixel they share. A small
    // batch goes to a worker while the device records on, a large one is spread in bands at once.
    std::vector<Rect4> overlapping;
    for (u32 k = 0; k < 12; ++k) {
        const f32 x = 8.0f + 17.0f * k, y = 4.0f + 7.0f * (k % 5);
        const f32 w = k % 2 == 0 ? 30.0f : 80.0f, h = k % 2 == 0 ? 40.0f : 70.0f;
        overlapping.push_back({x, y, x + w, y + h, {0.1f * (k % 7), 0.9f - 0.07f * k, 0.3f, 0.55f}});
    }
    // Rectangles of most of the target each, every one a batch of bands, each over the last.
    std::vector<Rect4> large;
    for (u32 k = 0; k < 6; ++k) {
        const f32 x = 6.0f * k, y = 5.0f * k;
        large.push_back({x, y, x + 200.0f, y + 96.0f, {0.15f * k, 0.8f - 0.1f * k, 0.2f + 0.1f * k, 0.6f}});
    }
    const f32 uv = -1.0f; // a[3] < 0: texture coordinates
    return {
        {"BatchesOnOneTargetLandInOrder", overlapping,
         [](Rig& rig) -> u64 {
             rig.device->setRenderState(RenderState::AlphaBlendEnable, 1);
             rig.device->setRenderState(RenderState::SrcBlend, 5);  // source alpha
             rig.device->setRenderState(RenderState::DestBlend, 6); // inverse source alpha
             for (u32 k = 0; k < 12; ++k) {
                 // Each change of state sends the batch before it.
                 rig.device->setRenderState(RenderState::BlendOp, k % 3 == 2 ? 4 : 1); // max, or add
                 rig.rect(k);
             }
             return 0;
         }},
        {"LargeBatchesOnOneTargetLandInOrder", large,
         [](Rig& rig) -> u64 {
             rig.device->setRenderState(RenderState::AlphaBlendEnable, 1);
             rig.device->setRenderState(RenderState::SrcBlend, 5);  // source alpha
             rig.device->setRenderState(RenderState::DestBlend, 6); // inverse source alpha
             for (u32 k = 0; k < 6; ++k) {
                 rig.device->setRenderState(RenderState::BlendOp, k % 2 == 1 ? 5 : 1); // max, or add
                 rig.rect(k);
             }
             return 0;
         }},
        {"AQueryRightAfterTheDrawsCountsThemAll", overlapping,
         [](Rig& rig) -> u64 {
             Held<Query> query;
             EXPECT_EQ(rig.device->createQuery(QueryType::Occlusion, query.out()), kOk);
             EXPECT_EQ(query->issue(kIssueBegin), kOk);
             for (u32 k = 0; k < 12; ++k) {
                 rig.device->setPixelShader(k % 2 == 0 ? rig.colour.get() : rig.textured.get());
                 rig.rect(k);
             }
             EXPECT_EQ(query->issue(kIssueEnd), kOk);
             u32 samples = 0;
             EXPECT_EQ(query->getData(&samples, sizeof samples, kGetDataFlush), kOk);
             return samples;
         }},
        {"ATextureLockedRightAfterItsDrawsIsWrittenOnlyAfterThem",
         {{0, 0, 60, 60, {kTextureSize, kTextureSize, 0, uv}}, {40, 30, 100, 90, {4, 2, 0, uv}}},
         [](Rig& rig) -> u64 {
             Held<Texture> texture;
             rig.texture(texture, checker);
             rig.device->setPixelShader(rig.textured.get());
             rig.device->setTexture(0, texture.get());
             rig.rect(0);
             // The scissor's change sends the draw; the lock that follows must not overtake it.
             rig.device->setRenderState(RenderState::ScissorTestEnable, 1);
             Rig::write(*texture.get(), stripes);
             rig.rect(1);
             return 0;
         }},
        {"ATextureLetGoWhileItsDrawsAreInFlightIsDrawnWhole",
         {{0, 0, 256, 128, {kTextureSize, kTextureSize, 0, uv}},
          {100, 20, 180, 90, {0.8f, 0.2f, 0.1f, 1.0f}}},
         [](Rig& rig) -> u64 {
             Held<Texture> texture;
             rig.texture(texture, checker);
             rig.device->setPixelShader(rig.textured.get());
             rig.device->setTexture(0, texture.get());
             rig.rect(0);
             // Sends the draw and lets go of the device's reference, then of the last one.
             rig.device->setPixelShader(rig.colour.get());
             rig.device->setTexture(0, nullptr);
             texture.reset();
             // Memory of the same size, freed and taken again, holds other texels.
             Held<Texture> other;
             rig.texture(other, stripes);
             rig.rect(1);
             return 0;
         }},
    };
}

TEST(DrawsInFlight, EveryScenarioReadsBackWhatThePlainPathDraws) {
    const Routines routines;
    for (const Scenario& scenario : scenarios()) {
        SCOPED_TRACE(scenario.name);
        std::vector<u32> pictures[2];
        u64 answers[2] = {};
        for (const bool plain : {true, false}) {
            Rig rig;
            rig.make(plain, scenario.rects);
            if (::testing::Test::HasFatalFailure())
                return;
            answers[plain ? 0 : 1] = scenario.run(rig);
            pictures[plain ? 0 : 1] = rig.pixels();
            EXPECT_EQ(rig.device->endScene(), kOk);
        }
        // The scenario drew something: a picture of the clear colour alone would compare equal too.
        const size_t drawn = static_cast<size_t>(
            std::count_if(pictures[0].begin(), pictures[0].end(), [](u32 p) { return p != 0xFF204060u; }));
        EXPECT_GT(drawn, pictures[0].size() / 8);
        EXPECT_EQ(answers[0], answers[1]);
        size_t differing = 0, first = 0;
        for (size_t i = 0; i < pictures[0].size(); ++i)
            if (pictures[0][i] != pictures[1][i] && differing++ == 0)
                first = i;
        EXPECT_EQ(differing, 0u) << "first at " << first % kWidth << "," << first / kWidth << ": plain "
                                 << std::hex << pictures[0][first] << ", workers " << pictures[1][first];
    }
}

} // namespace sent
} // namespace
} // namespace port::gpu
