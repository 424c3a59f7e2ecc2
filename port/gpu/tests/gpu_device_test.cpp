/*
 * Drives a device made by an adapter through clears, target changes, resets and presents, and
 * checks the result codes, the surface pixels and the frames that reach a memory sink. The fixture
 * builds the adapter, then the device, then attaches the sink, and every fixture test gets its own
 * set, so picture counts start at zero. Objects come back through out parameters into holders, and
 * several tests drop a holder on purpose to see what its reference kept alive or blocked. The last
 * test does without the fixture and counts references by hand.
 */
#include "port/gpu/gpu_device.h"
#include "port/gpu/tests/gpu_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace port::gpu {
namespace {

using testing::Held;
using testing::MemorySink;
using testing::windowedParameters;

// Given to the device at creation. The additional swap chains use window 9 instead, so a picture
// that lands in the wrong window is noticed.
constexpr u32 kFocusWindow = 7;

// A device on the default adapter, windowed at 64x48, presenting into memory.
class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        *mAdapter.out() = createAdapter();
        // A fatal failure in SetUp keeps the test body from running, so the tests may use mDevice
        // without checking it.
        ASSERT_TRUE(mAdapter);
        PresentParameters p = windowedParameters(64, 48);
        ASSERT_EQ(mAdapter->createDevice(0, 1, kFocusWindow, 0x46, &p, mDevice.out()), kOk);
        mDevice->setPresentSink(&mSink);
    }

    // Members are destroyed in reverse order, so the device's holder goes before the adapter's.
    Held<Adapter> mAdapter;
    Held<Device> mDevice;
    MemorySink mSink;
};

TEST_F(DeviceTest, ClearedBackBufferIsPresentedToTheFocusWindow) {
    ASSERT_EQ(mDevice->beginScene(), kOk);
    ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, 0xFF336699, 1.0f, 0), kOk);
    ASSERT_EQ(mDevice->endScene(), kOk);
    ASSERT_EQ(mDevice->present(nullptr, nullptr, 0), kOk);

    auto pictures = mSink.pictures();
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0].window, kFocusWindow);
    EXPECT_EQ(pictures[0].width, 64u);
    EXPECT_EQ(pictures[0].height, 48u);
    EXPECT_TRUE(std::all_of(pictures[0].pixels.begin(), pictures[0].pixels.end(),
                            [](u32 p) { return p == 0xFF336699u; }));
}

TEST_F(DeviceTest, ClearOfRectanglesTouchesOnlyThemClippedToTheTarget) {
    ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, 0xFF000000, 1.0f, 0), kOk);
    // The second rectangle reaches past the bottom right corner.
    const Rect rects[2] = {{1, 2, 3, 4}, {60, 40, 100, 100}};
    ASSERT_EQ(mDevice->clear(2, rects, ClearFlag::kTarget, 0x80FF0000, 1.0f, 0), kOk);
    Held<Surface> back;
    ASSERT_EQ(mDevice->getBackBuffer(0, 0, back.out()), kOk);
    // The probes sit on both sides of the edges. Right and bottom are exclusive: {1, 2, 3, 4}
    // covers x 1 to 2 and y 2 to 3, so (2, 3) is red while (3, 3) and (2, 4) stay black. The
    // second rectangle is cut to x 60 to 63 and y 40 to 47. The colour is stored with its alpha of
    // 0x80, not blended.
    struct Probe {
        u32 x, y, expected;
    } probes[] = {{1, 2, 0x80FF0000}, {2, 3, 0x80FF0000},   {3, 3, 0xFF000000},   {2, 4, 0xFF000000},
                  {0, 0, 0xFF000000}, {60, 40, 0x80FF0000}, {63, 47, 0x80FF0000}, {59, 47, 0xFF000000}};
    for (const Probe& probe : probes)
        EXPECT_EQ(back->pixel(probe.x, probe.y), probe.expected) << probe.x << "," << probe.y;
}

TEST_F(DeviceTest, ClearRefusesWhatNoDeviceCouldDo) {
    // No depth surface is set, a rectangle count without rectangles, no flags.
    EXPECT_EQ(mDevice->clear(0, nullptr, ClearFlag::kZBuffer, 0, 1.0f, 0), kInvalidCall);
    EXPECT_EQ(mDevice->clear(1, nullptr, ClearFlag::kTarget, 0, 1.0f, 0), kInvalidCall);
    EXPECT_EQ(mDevice->clear(0, nullptr, 0, 0, 1.0f, 0), kInvalidCall);
    Held<Surface> depth;
    ASSERT_EQ(mDevice->createDepthStencilSurface(64, 48, Format::D24S8, depth.out()), kOk);
    ASSERT_EQ(mDevice->setDepthStencilSurface(depth.get()), kOk);
    // Depth clearing passes now that a surface is set, and the stencil flag with it because D24S8
    // has stencil bits.
    EXPECT_EQ(mDevice->clear(0, nullptr, ClearFlag::kZBuffer | ClearFlag::kStencil, 0, 1.0f, 0), kOk);
    // A depth surface is no colour target and cannot be mapped.
    EXPECT_EQ(mDevice->setRenderTarget(0, depth.get()), kInvalidCall);
    void* bits = nullptr;
    u32 pitch = 0;
    EXPECT_EQ(depth->lockRect(&bits, &pitch, 0), kInvalidCall);
}

// A refused call must leave the scene state alone: after the second beginScene fails, the one
// endScene still closes the first scene. The refused present delivers nothing, which is why the
// sink holds one picture at the end and not two.
TEST_F(DeviceTest, ScenesDoNotNestAndNoPresentHappensInsideOne) {
    EXPECT_EQ(mDevice->endScene(), kInvalidCall);
    ASSERT_EQ(mDevice->beginScene(), kOk);
    EXPECT_EQ(mDevice->beginScene(), kInvalidCall);
    EXPECT_EQ(mDevice->present(nullptr, nullptr, 0), kInvalidCall);
    EXPECT_EQ(mDevice->endScene(), kOk);
    EXPECT_EQ(mDevice->present(nullptr, nullptr, 0), kOk);
    EXPECT_EQ(mSink.pictures().size(), 1u);
}

TEST_F(DeviceTest, RenderTargetsCanBeSwitchedAndTheBackBufferRestored) {
    Held<Surface> target;
    ASSERT_EQ(mDevice->createRenderTarget(16, 8, Format::A8R8G8B8, target.out()), kOk);
    Held<Surface> back;
    // Fetched before the switch, because this reference is what puts the back buffer back in place
    // later.
    ASSERT_EQ(mDevice->getRenderTarget(0, back.out()), kOk);
    ASSERT_EQ(mDevice->setRenderTarget(0, target.get()), kOk);
    ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, 0xFF00FF00, 1.0f, 0), kOk);
    EXPECT_EQ(target->pixel(15, 7), 0xFF00FF00u);
    EXPECT_EQ(target->pixel(16, 0), 0u) << "outside the surface";

    Held<Surface> current;
    ASSERT_EQ(mDevice->getRenderTarget(0, current.out()), kOk);
    EXPECT_EQ(current.get(), target.get());
    // An index without a target answers kNotFound rather than kInvalidCall, and the out pointer,
    // which held target 0 until now, ends up null.
    EXPECT_EQ(mDevice->getRenderTarget(1, current.out()), kNotFound);
    EXPECT_EQ(current.get(), nullptr);
    EXPECT_EQ(mDevice->setRenderTarget(0, nullptr), kInvalidCall) << "target 0 always has a surface";
    EXPECT_EQ(mDevice->setRenderTarget(4, target.get()), kInvalidCall);
    ASSERT_EQ(mDevice->setRenderTarget(0, back.get()), kOk);
    ASSERT_EQ(mDevice->present(nullptr, nullptr, 0), kOk);
    // The green clear went into the 16x8 target, so none of it may show in the presented back
    // buffer.
    EXPECT_NE(mSink.pictures().at(0).pixels[0], 0xFF00FF00u);
}

TEST_F(DeviceTest, ResetRebuildsTheBackBufferAtTheNewSize) {
    Held<Surface> old;
    // Holding the old back buffer does not stop the reset. It also makes the pointer comparison
    // below meaningful, since a surface that is still alive cannot share its address with the new
    // one.
    ASSERT_EQ(mDevice->getBackBuffer(0, 0, old.out()), kOk);
    PresentParameters p = windowedParameters(32, 16);
    ASSERT_EQ(mDevice->reset(&p), kOk);

    Held<Surface> back;
    ASSERT_EQ(mDevice->getBackBuffer(0, 0, back.out()), kOk);
    EXPECT_EQ(back->width(), 32u);
    EXPECT_EQ(back->height(), 16u);
    EXPECT_NE(back.get(), old.get());
    // The old one stays usable memory for whoever still holds it.
    EXPECT_EQ(old->width(), 64u);
    ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, 0xFF336699, 1.0f, 0), kOk);
    ASSERT_EQ(mDevice->present(nullptr, nullptr, 0), kOk);
    auto pictures = mSink.pictures();
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0].width, 32u);
    // 32 x 16 = 512 pixels, and the last of them shows that the clear reached the bottom right
    // corner of the new size.
    EXPECT_EQ(pictures[0].pixels.size(), 32u * 16u);
    EXPECT_EQ(pictures[0].pixels.back(), 0xFF336699u);
}

TEST_F(DeviceTest, ResetIsRefusedWhileDefaultPoolObjectsLive) {
    Held<VertexBuffer> dynamic;
    Held<VertexBuffer> managed;
    Held<SwapChain> chain;
    ASSERT_EQ(mDevice->createVertexBuffer(256, Usage::kDynamic | Usage::kWriteOnly, 0, Pool::Default,
                                          dynamic.out()),
              kOk);
    ASSERT_EQ(mDevice->createVertexBuffer(256, Usage::kWriteOnly, 0, Pool::Managed, managed.out()), kOk);
    PresentParameters second = windowedParameters(32, 32);
    second.deviceWindow = 9;
    ASSERT_EQ(mDevice->createAdditionalSwapChain(&second, chain.out()), kOk);

    PresentParameters p = windowedParameters(64, 48);
    // Two things block this reset, the default pool buffer and the additional chain. They are
    // dropped one at a time so that each is seen to matter, while the managed buffer stays held
    // throughout.
    EXPECT_EQ(mDevice->reset(&p), kInvalidCall);
    dynamic.reset();
    EXPECT_EQ(mDevice->reset(&p), kInvalidCall) << "the additional swap chain is still there";
    chain.reset();
    EXPECT_EQ(mDevice->reset(&p), kOk) << "managed buffers survive a reset";
    EXPECT_EQ(managed->size(), 256u);
}

TEST_F(DeviceTest, AdditionalSwapChainPresentsIntoItsOwnWindow) {
    PresentParameters second = windowedParameters(20, 10);
    second.deviceWindow = 9;
    Held<SwapChain> chain;
    ASSERT_EQ(mDevice->createAdditionalSwapChain(&second, chain.out()), kOk);
    Held<Surface> back;
    ASSERT_EQ(chain->getBackBuffer(0, back.out()), kOk);
    // The device clears whatever target 0 is, so the chain's buffer has to be bound before the
    // clear can colour it.
    ASSERT_EQ(mDevice->setRenderTarget(0, back.get()), kOk);
    ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, 0xFF112233, 1.0f, 0), kOk);
    ASSERT_EQ(chain->present(nullptr, nullptr, 0), kOk);
    EXPECT_EQ(chain->getBackBuffer(1, back.out()), kInvalidCall);

    auto pictures = mSink.pictures();
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0].window, 9u);
    EXPECT_EQ(pictures[0].width, 20u);
    EXPECT_EQ(pictures[0].pixels[0], 0xFF112233u);

    PresentParameters fullScreen = windowedParameters(640, 480);
    fullScreen.windowed = false;
    Held<SwapChain> refused;
    EXPECT_EQ(mDevice->createAdditionalSwapChain(&fullScreen, refused.out()), kInvalidCall);
}

TEST_F(DeviceTest, ObjectsOutliveTheirDevice) {
    Held<VertexBuffer> buffer;
    Held<Surface> back;
    ASSERT_EQ(mDevice->createVertexBuffer(16, 0, 0, Pool::Managed, buffer.out()), kOk);
    ASSERT_EQ(mDevice->getBackBuffer(0, 0, back.out()), kOk);
    ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, 0xFF445566, 1.0f, 0), kOk);
    // Drops the fixture's reference while the buffer and the surface are still held; both must go
    // on working without it.
    mDevice.reset();
    void* data = nullptr;
    // Offset and size 0 have to map the whole buffer, as all 16 bytes are written below.
    ASSERT_EQ(buffer->lock(0, 0, &data, 0), kOk);
    std::memset(data, 0xAB, 16);
    EXPECT_EQ(buffer->unlock(), kOk);
    EXPECT_EQ(back->pixel(0, 0), 0xFF445566u);
}

TEST(ObjectTest, ReleaseCountsDownAndDeletesAtZero) {
    Held<Adapter> adapter(createAdapter());
    PresentParameters p = windowedParameters(8, 8);
    // A raw pointer, so that no holder changes the count. Creation hands over one reference:
    // addRef makes it 2, and the two releases answer 1 and 0, after which the pointer must not be
    // used.
    Device* device = nullptr;
    ASSERT_EQ(adapter->createDevice(0, 1, 1, 0x46, &p, &device), kOk);
    EXPECT_EQ(device->addRef(), 2u);
    EXPECT_EQ(device->release(), 1u);
    EXPECT_EQ(device->release(), 0u);
}

} // namespace
} // namespace port::gpu
