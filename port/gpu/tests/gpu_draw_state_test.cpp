/*
 * Checks the state a device keeps between draws: its defaults, which values it takes or refuses,
 * how long it holds bound objects and how its calls appear in the log. The fixture hands its
 * instrumentation to the adapter, creates a device with a depth surface and then empties the log,
 * so a test sees only its own calls. Setters are checked through their result codes and, for
 * render and sampler states, by reading the value back. No test here looks at pixels; draws are
 * issued only to be refused or logged.
 */
#include "port/gpu/gpu_device.h"
#include "port/gpu/gpu_shader.h"
#include "port/gpu/tests/gpu_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace port::gpu {
namespace {

using testing::Held;
using testing::windowedParameters;

// A logged device of 64x48 with an automatic depth surface.
class DrawStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        *mAdapter.out() = createAdapter({}, &mInstrumentation);
        ASSERT_TRUE(mAdapter);
        PresentParameters p = windowedParameters(64, 48);
        p.enableAutoDepthStencil = true;
        ASSERT_EQ(mAdapter->createDevice(0, 1, 1, 0x46, &p, mDevice.out()), kOk);
        // Whatever creating the device logged is dropped, so that calls() starts out empty.
        mInstrumentation.clearLog();
    }

    // The calls logged since the last clear, as "Name(arguments)".
    std::vector<std::string> calls() const {
        // Joins all frames into one list, in frame order and then in call order, so a test need
        // not care where one frame ends.
        std::vector<std::string> out;
        for (const auto& frame : mInstrumentation.frames())
            for (const CallRecord& record : frame)
                out.push_back(record.call + "(" + record.arguments + ")");
        return out;
    }

    // Must stay declared before the adapter and the device: the adapter is given its address, and
    // members are destroyed in reverse order, so it outlives both holders.
    Instrumentation mInstrumentation;
    Held<Adapter> mAdapter;
    Held<Device> mDevice;
};

TEST_F(DrawStateTest, DefaultsAreThePlatformsUsualOnes) {
    const struct {
        RenderState state;
        u32 value;
    } renderDefaults[] = {
        {RenderState::ZEnable, 1},
        {RenderState::ZWriteEnable, 1},
        {RenderState::ZFunc, 4},
        {RenderState::CullMode, 3},
        {RenderState::FillMode, 3},
        {RenderState::AlphaBlendEnable, 0},
        {RenderState::SrcBlend, 2},
        {RenderState::DestBlend, 1},
        {RenderState::BlendOp, 1},
        {RenderState::ColorWriteEnable, 0xF},
        {RenderState::ColorWriteEnable3, 0xF},
        {RenderState::StencilEnable, 0},
        {RenderState::StencilFunc, 8},
        {RenderState::StencilFail, 1},
        {RenderState::StencilZFail, 1},
        {RenderState::StencilPass, 1},
        {RenderState::CcwStencilFunc, 8},
        {RenderState::StencilMask, 0xFFFFFFFF},
        {RenderState::StencilWriteMask, 0xFFFFFFFF},
        {RenderState::AlphaFunc, 8},
        {RenderState::AlphaTestEnable, 0},
        {RenderState::BlendFactor, 0xFFFFFFFF},
        {RenderState::ScissorTestEnable, 0},
        {RenderState::SrcBlendAlpha, 2},
    };
    for (const auto& d : renderDefaults)
        EXPECT_EQ(mDevice->getRenderState(d.state), d.value) << renderStateName(d.state);
    const struct {
        SamplerState state;
        u32 value;
    } samplerDefaults[] = {{SamplerState::AddressU, 1},   {SamplerState::AddressW, 1},
                           {SamplerState::MagFilter, 1},  {SamplerState::MinFilter, 1},
                           {SamplerState::MipFilter, 0},  {SamplerState::MaxAnisotropy, 1},
                           {SamplerState::SrgbTexture, 0}};
    // Samplers are numbered in two ranges with a gap between them. These four are the ends of 0 to
    // 15 and of 256 to 260; the indexes just outside are refused in the next test.
    for (u32 sampler : {0u, 15u, 256u, 260u})
        for (const auto& d : samplerDefaults)
            EXPECT_EQ(mDevice->getSamplerState(sampler, d.state), d.value) << samplerStateName(d.state);
    // No viewport was set, so the device must have taken the 64x48 of its back buffer.
    const Viewport v = mDevice->getViewport();
    EXPECT_EQ(v.width, 64u);
    EXPECT_EQ(v.height, 48u);
    EXPECT_EQ(v.maxZ, 1.0f);
}

TEST_F(DrawStateTest, ValuesInsideTheirNumberingAreKeptOthersRefused) {
    // Most pairs sit on either side of a limit, such as SrcBlend 15 taken and 16 refused. Order
    // matters, because the loop runs on one device and a refused case is compared with what an
    // earlier case left behind. The last entry uses the count itself as a state, one past the last
    // valid number.
    const struct {
        RenderState state;
        u32 value;
        Result expected;
    } cases[] = {
        {RenderState::SrcBlend, 15, kOk},
        {RenderState::SrcBlend, 16, kInvalidCall},
        {RenderState::DestBlend, 0, kInvalidCall},
        {RenderState::BlendOp, 5, kOk},
        {RenderState::BlendOpAlpha, 6, kInvalidCall},
        {RenderState::CullMode, 1, kOk},
        {RenderState::CullMode, 4, kInvalidCall},
        {RenderState::FillMode, 2, kOk},
        {RenderState::FillMode, 1, kInvalidCall},
        {RenderState::ZFunc, 8, kOk},
        {RenderState::ZFunc, 9, kInvalidCall},
        {RenderState::StencilPass, 8, kOk},
        {RenderState::CcwStencilFail, 9, kInvalidCall},
        {RenderState::ColorWriteEnable2, 0x5, kOk},
        {RenderState::ColorWriteEnable, 0x10, kInvalidCall},
        {RenderState::BlendFactor, 0x80402010, kOk},
        {RenderState::DepthBias, 0x33800001, kOk},
        {static_cast<RenderState>(kRenderStateCount), 1, kInvalidCall},
    };
    for (const auto& c : cases) {
        // A refused value must not disturb the stored one. CullMode 1 is stored first, so when 4
        // is refused the state has to read 1 again, not its default of 3.
        const u32 before = mDevice->getRenderState(c.state);
        EXPECT_EQ(mDevice->setRenderState(c.state, c.value), c.expected)
            << renderStateName(c.state) << " " << c.value;
        EXPECT_EQ(mDevice->getRenderState(c.state), c.expected == kOk ? c.value : before);
    }

    // Indexes 16 and 255 border the gap between the two sampler ranges and 261 follows the second.
    // They are tried with AddressU 1, which is the default value on valid samplers, so the refusal
    // comes from the index and not from the value.
    const struct {
        u32 sampler;
        SamplerState state;
        u32 value;
        Result expected;
    } samplerCases[] = {
        {3, SamplerState::AddressV, 5, kOk},
        {3, SamplerState::AddressV, 0, kInvalidCall},
        {256, SamplerState::MinFilter, 3, kOk},
        {257, SamplerState::MipFilter, 4, kInvalidCall},
        {260, SamplerState::BorderColor, 0xFF00FF00, kOk},
        {16, SamplerState::AddressU, 1, kInvalidCall},
        {255, SamplerState::AddressU, 1, kInvalidCall},
        {261, SamplerState::AddressU, 1, kInvalidCall},
    };
    for (const auto& c : samplerCases) {
        EXPECT_EQ(mDevice->setSamplerState(c.sampler, c.state, c.value), c.expected) << c.sampler;
        // Only accepted cases are read back, since some refused ones use an index that names no
        // sampler.
        if (c.expected == kOk) {
            EXPECT_EQ(mDevice->getSamplerState(c.sampler, c.state), c.value);
        }
    }
}

TEST_F(DrawStateTest, RefusedArguments) {
    Held<Texture> texture;
    ASSERT_EQ(mDevice->createTexture(4, 4, 1, 0, Format::A8R8G8B8, Pool::Managed, texture.out()), kOk);
    // Textures follow the sampler numbering: 16 and 261 lie outside the two ranges, 257 inside the
    // second.
    EXPECT_EQ(mDevice->setTexture(16, texture.get()), kInvalidCall);
    EXPECT_EQ(mDevice->setTexture(261, texture.get()), kInvalidCall);
    EXPECT_EQ(mDevice->setTexture(257, texture.get()), kOk);
    Held<VertexBuffer> vb;
    ASSERT_EQ(mDevice->createVertexBuffer(64, 0, 0, Pool::Managed, vb.out()), kOk);
    EXPECT_EQ(mDevice->setStreamSource(16, vb.get(), 0, 16), kInvalidCall);
    // Stream 0 cannot carry instance data, though stream 1 takes the very same value below. Both
    // flags together are refused, and so is a flag with no number added in the low bits.
    EXPECT_EQ(mDevice->setStreamSourceFreq(0, kStreamInstanceData | 1), kInvalidCall);
    EXPECT_EQ(mDevice->setStreamSourceFreq(1, kStreamInstanceData | kStreamIndexedData | 1), kInvalidCall);
    EXPECT_EQ(mDevice->setStreamSourceFreq(1, kStreamIndexedData), kInvalidCall);
    EXPECT_EQ(mDevice->setStreamSourceFreq(1, kStreamInstanceData | 1), kOk);
    const f32 values[8] = {};
    // The end of the range counts, not just its start: 255 + 2 = 257 goes too far, while 254 + 2 =
    // 256 just fits. The eight floats are enough for two registers of four. The boolean call below
    // fails the same way, at 15 + 2 = 17.
    EXPECT_EQ(mDevice->setVertexShaderConstantF(255, values, 2), kInvalidCall);
    EXPECT_EQ(mDevice->setPixelShaderConstantF(254, values, 2), kOk);
    EXPECT_EQ(mDevice->setPixelShaderConstantI(15, nullptr, 1), kInvalidCall);
    const s32 flags[2] = {1, 0};
    EXPECT_EQ(mDevice->setVertexShaderConstantB(15, flags, 2), kInvalidCall);
    // One pixel too wide for the 64x48 target, then a depth range that runs backwards. The third
    // viewport ends exactly on the edge, 8 + 56 = 64 and 8 + 40 = 48, and is taken.
    EXPECT_EQ(mDevice->setViewport({0, 0, 65, 48, 0.0f, 1.0f}), kInvalidCall);
    EXPECT_EQ(mDevice->setViewport({8, 8, 8, 8, 0.5f, 0.25f}), kInvalidCall);
    EXPECT_EQ(mDevice->setViewport({8, 8, 56, 40, 0.0f, 1.0f}), kOk);
    // The left edge, 10, lies beyond the right edge, 5.
    EXPECT_EQ(mDevice->setScissorRect({10, 10, 5, 20}), kInvalidCall);

    // Draws need a scene, a declaration and both shaders.
    EXPECT_EQ(mDevice->drawPrimitive(PrimitiveType::TriangleList, 0, 1), kInvalidCall);
    // From here one missing piece is supplied at a time, first the scene and then the declaration.
    // Shaders are never set, so the draws stay refused up to endScene.
    ASSERT_EQ(mDevice->beginScene(), kOk);
    EXPECT_EQ(mDevice->drawPrimitive(PrimitiveType::TriangleList, 0, 1), kInvalidCall);
    // Only a pointer is passed on, so the end element is what tells the device where the list
    // stops.
    const VertexElement elements[] = {{0, 0, 3, 0, 0, 0}, {kVertexElementEndStream, 0, 17, 0, 0, 0}};
    Held<VertexDeclaration> declaration;
    ASSERT_EQ(mDevice->createVertexDeclaration(elements, declaration.out()), kOk);
    ASSERT_EQ(mDevice->setVertexDeclaration(declaration.get()), kOk);
    EXPECT_EQ(mDevice->drawPrimitive(PrimitiveType::TriangleList, 0, 1), kInvalidCall);
    EXPECT_EQ(mDevice->drawPrimitive(static_cast<PrimitiveType>(6), 0, 1), kInvalidCall);
    EXPECT_EQ(mDevice->endScene(), kOk);
}

TEST_F(DrawStateTest, BoundObjectsAreHeldUntilUnbound) {
    // A raw pointer, because the returned counts are the test. Creation gives one reference and
    // binding adds the device's, so the release answers 1.
    Texture* texture = nullptr;
    ASSERT_EQ(mDevice->createTexture(4, 4, 1, 0, Format::A8R8G8B8, Pool::Managed, &texture), kOk);
    ASSERT_EQ(mDevice->setTexture(0, texture), kOk);
    EXPECT_EQ(texture->release(), 1u); // the device's reference is left
    // Taken before unbinding, because the device holds the only reference here. Without it,
    // setTexture(0, nullptr) would drop the last one and the release below would touch a deleted
    // texture.
    texture->addRef();
    ASSERT_EQ(mDevice->setTexture(0, nullptr), kOk);
    EXPECT_EQ(texture->release(), 0u);
}

TEST_F(DrawStateTest, CallsAreLoggedWithReadableArguments) {
    Held<VertexBuffer> vb;
    ASSERT_EQ(mDevice->createVertexBuffer(64, 0, 0, Pool::Managed, vb.out()), kOk);
    // Creating the buffer is not part of the expected list, so the log is emptied once more.
    mInstrumentation.clearLog();
    mDevice->setRenderState(RenderState::ZEnable, 1);
    mDevice->setRenderState(RenderState::BlendFactor, 0xFF204080);
    mDevice->setSamplerState(257, SamplerState::AddressU, 3);
    mDevice->setTexture(0, nullptr);
    mDevice->setStreamSource(1, vb.get(), 16, 28);
    mDevice->setStreamSourceFreq(1, kStreamInstanceData | 1);
    mDevice->setIndices(nullptr);
    const f32 values[4] = {};
    mDevice->setVertexShaderConstantF(4, values, 1);
    mDevice->setViewport({0, 0, 32, 24, 0.0f, 0.5f});
    mDevice->setScissorRect({1, 2, 3, 4});
    // No scene is open and no shaders are set, so the draws cannot succeed, yet they must be
    // logged. The results are ignored here for that reason.
    mDevice->drawPrimitive(PrimitiveType::TriangleStrip, 0, 2);
    mDevice->drawIndexedPrimitive(PrimitiveType::TriangleList, -2, 0, 4, 6, 2);
    mDevice->stretchRect(nullptr, nullptr, nullptr, nullptr, TextureFilterType::Linear);
    // Objects appear only as "object" or "null", which keeps the text the same from run to run, as
    // an address would not. Enumerators appear by name, and colours and stream frequencies in
    // hexadecimal.
    const std::vector<std::string> expected = {
        "SetRenderState(ZEnable, 1)",
        "SetRenderState(BlendFactor, 0xff204080)",
        "SetSamplerState(257, AddressU, 3)",
        "SetTexture(0, null)",
        "SetStreamSource(1, object, 16, 28)",
        "SetStreamSourceFreq(1, 0x80000001)",
        "SetIndices(null)",
        "SetVertexShaderConstantF(4, object, 1)",
        "SetViewport(0, 0, 32, 24, 0, 0.5)",
        "SetScissorRect((1, 2, 3, 4))",
        "DrawPrimitive(TriangleStrip, 0, 2)",
        "DrawIndexedPrimitive(TriangleList, -2, 0, 4, 6, 2)",
        "StretchRect(null, null, null, null, Linear)",
    };
    EXPECT_EQ(calls(), expected);
}

TEST_F(DrawStateTest, InjectedFaultAnswersWithoutStoring) {
    // The fault is addressed by the name the log uses. CullMode 1 is a valid value, so the error
    // can only come from the fault, and the state must still read its default of 3.
    mInstrumentation.injectFault("SetRenderState", kDeviceLost, 1);
    EXPECT_EQ(mDevice->setRenderState(RenderState::CullMode, 1), kDeviceLost);
    EXPECT_EQ(mDevice->getRenderState(RenderState::CullMode), 3u);
}

TEST_F(DrawStateTest, StretchRectRefusals) {
    Held<Surface> back, depth, target, small;
    ASSERT_EQ(mDevice->getBackBuffer(0, 0, back.out()), kOk);
    ASSERT_EQ(mDevice->createRenderTarget(64, 48, Format::A8R8G8B8, target.out()), kOk);
    ASSERT_EQ(mDevice->createRenderTarget(32, 24, Format::A8R8G8B8, small.out()), kOk);
    ASSERT_EQ(mDevice->createDepthStencilSurface(64, 48, Format::D24S8, depth.out()), kOk);
    Held<Texture> plain, depthTexture;
    ASSERT_EQ(mDevice->createTexture(16, 16, 1, 0, Format::A8R8G8B8, Pool::Managed, plain.out()), kOk);
    // Same size and format as the depth surface above, which makes it a possible destination for
    // the depth copy at the end.
    ASSERT_EQ(mDevice->createTexture(64, 48, 1, Usage::kDepthStencil, Format::D24S8, Pool::Default,
                                     depthTexture.out()),
              kOk);
    Held<Surface> plainLevel, depthLevel;
    ASSERT_EQ(plain->getSurfaceLevel(0, plainLevel.out()), kOk);
    ASSERT_EQ(depthTexture->getSurfaceLevel(0, depthLevel.out()), kOk);

    // On the 64x48 surfaces `beyond` passes the right edge, 70 against 64, and `empty` has no
    // width because left and right are both 4.
    const Rect quarter{0, 0, 8, 8}, beyond{60, 40, 70, 48}, empty{4, 4, 4, 8};
    EXPECT_EQ(mDevice->stretchRect(target.get(), nullptr, small.get(), nullptr, TextureFilterType::Linear),
              kOk);
    EXPECT_EQ(mDevice->stretchRect(plainLevel.get(), nullptr, small.get(), nullptr, TextureFilterType::Point),
              kInvalidCall);
    // The same two surfaces as in the refused call before, but now with equal 8x8 rectangles and
    // no filter. A plain texture level can be the source of such a copy, whereas its 16x16 cannot
    // be stretched over 32x24.
    EXPECT_EQ(
        mDevice->stretchRect(plainLevel.get(), &quarter, small.get(), &quarter, TextureFilterType::None),
        kOk);
    EXPECT_EQ(mDevice->stretchRect(target.get(), &beyond, back.get(), &beyond, TextureFilterType::None),
              kInvalidCall);
    EXPECT_EQ(mDevice->stretchRect(target.get(), &empty, back.get(), &empty, TextureFilterType::None),
              kInvalidCall);
    // A plain texture level may be a source but not a destination.
    EXPECT_EQ(mDevice->stretchRect(target.get(), nullptr, plainLevel.get(), nullptr, TextureFilterType::None),
              kInvalidCall);
    EXPECT_EQ(mDevice->stretchRect(target.get(), &quarter, target.get(), &beyond, TextureFilterType::None),
              kInvalidCall);
    // Depth: whole surfaces of one size, outside a scene.
    EXPECT_EQ(mDevice->stretchRect(depth.get(), &quarter, depthLevel.get(), nullptr, TextureFilterType::None),
              kInvalidCall);
    // Both surfaces are 64x48, so it is the mix of depth and colour that is refused.
    EXPECT_EQ(mDevice->stretchRect(depth.get(), nullptr, target.get(), nullptr, TextureFilterType::None),
              kInvalidCall);
    // The depth copy is tried twice with the same arguments. Only the open scene makes the first
    // one fail.
    ASSERT_EQ(mDevice->beginScene(), kOk);
    EXPECT_EQ(mDevice->stretchRect(depth.get(), nullptr, depthLevel.get(), nullptr, TextureFilterType::None),
              kInvalidCall);
    ASSERT_EQ(mDevice->endScene(), kOk);
    EXPECT_EQ(mDevice->stretchRect(depth.get(), nullptr, depthLevel.get(), nullptr, TextureFilterType::None),
              kOk);
}

} // namespace
} // namespace port::gpu
