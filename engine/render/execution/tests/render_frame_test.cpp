// The render system's frame cycle on the software device: arenas, begin and present with and without
// the rendering thread, deferred deletion, the device-resource list, the shared-target registry and
// reset.

#include "engine/app/draw_resource.h"
#include "engine/render/device/gpu_buffer.h"
#include "engine/render/execution/render_system.h"
#include "engine/render/tests/render_frame_support.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using FrameCycle = RenderFrameFixture;

TEST_F(FrameCycle, AnArenaRefusesARequestOfExactlyTheRestAndEveryLaterOneOfTheFrame) {
    sRender& render = makeRender(false);
    render.beginFrame();
    struct Arena {
        const char* name;
        u8* base;
        u32 capacity; // in the arena's units
        u32 unitBytes;
        void* (*take)(sRender&, u32);
    };
    const Arena arenas[] = {
        {"command", render.mpDrawBuffer[render.mFrameParity], render.mDrawBufferLimit, 1,
         [](sRender& r, u32 n) { return r.allocCommandMemory(n); }},
        {"vertex", render.mpTempVertexLock, render.mTempVertexBufLimit, 1,
         [](sRender& r, u32 n) { return r.allocVertexMemory(n); }},
        {"index", reinterpret_cast<u8*>(render.mpTempIndexLock), render.mTempIndexBufLimit, 2,
         [](sRender& r, u32 n) { return static_cast<void*>(r.allocIndexMemory(n)); }},
    };
    for (const Arena& arena : arenas) {
        SCOPED_TRACE(arena.name);
        ASSERT_NE(arena.base, nullptr);
        ASSERT_GT(arena.capacity, 100u);
        EXPECT_EQ(arena.take(render, 64), arena.base);
        EXPECT_EQ(arena.take(render, 36), arena.base + 64 * arena.unitBytes);
        EXPECT_EQ(arena.take(render, arena.capacity - 100), nullptr); // would end at the capacity
        EXPECT_EQ(arena.take(render, 1), nullptr);                    // the offset stayed advanced
    }
    EXPECT_TRUE(render.isCommandMemory(render.mpDrawBuffer[0]));
    // The buffers' address space may lie end to end: past the higher one is no command memory.
    u8* const higher = std::max(render.mpDrawBuffer[0], render.mpDrawBuffer[1]);
    EXPECT_TRUE(render.isCommandMemory(higher + render.mDrawBufferCap - 1));
    EXPECT_FALSE(render.isCommandMemory(higher + render.mDrawBufferCap));
    render.present();
}

TEST_F(FrameCycle, ArenaRequestsFromManyThreadsGetDisjointRanges) {
    sRender& render = makeRender(false);
    render.beginFrame();
    constexpr u32 kThreads = 4;
    constexpr u32 kRequests = 2000;
    constexpr u32 kSize = 48;
    std::vector<std::vector<u8*>> granted(kThreads);
    std::vector<std::thread> threads;
    for (u32 t = 0; t < kThreads; ++t) {
        threads.emplace_back([&render, &granted, t] {
            for (u32 i = 0; i < kRequests; ++i) {
                if (void* p = render.allocCommandMemory(kSize))
                    granted[t].push_back(static_cast<u8*>(p));
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    std::vector<u8*> all;
    for (const auto& list : granted)
        all.insert(all.end(), list.begin(), list.end());
    std::sort(all.begin(), all.end());
    // Every request fits (the arena is far larger), each at its own multiple of the size.
    ASSERT_EQ(all.size(), kThreads * kRequests);
    for (size_t i = 0; i < all.size(); ++i)
        EXPECT_EQ(all[i], render.mpDrawBuffer[render.mFrameParity] + i * kSize);
    render.present();
}

// Command buffers of 64 KiB at first grow to what a frame asks of them, under the default cap.
constexpr u32 kSmallCommandBuffer = 65536;

TEST_F(FrameCycle, ARequestPastTheFirstSizeIsGrantedWholeAndWritable) {
    struct Case {
        u32 before; // taken first in the frame
        u32 size;
    };
    // Ends past twice the first size (so the growth is the request's own, not a doubling), ends
    // that fall exactly on a page, one byte past one, and a doubling that covers the request.
    const Case cases[] = {
        {0, 2 * kSmallCommandBuffer + 1},
        {0, 3 * kSmallCommandBuffer},
        {100, 5 * kSmallCommandBuffer + 4095},
        {kSmallCommandBuffer - 16, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.before << " + " << c.size);
        // A render system of its own: each case is the first growth of its buffers.
        sRender& render = makeRender(false, 2 * kSmallCommandBuffer);
        ASSERT_EQ(render.mDrawBufferSize, kSmallCommandBuffer);
        render.beginFrame();
        u8* const base = render.mpDrawBuffer[render.mFrameParity];
        if (c.before != 0) {
            ASSERT_EQ(render.allocCommandMemory(c.before), base);
        }
        auto* block = static_cast<u8*>(render.allocCommandMemory(c.size));
        ASSERT_EQ(block, base + c.before);
        block[0] = 1;
        block[c.size - 1] = 2; // committed to its last byte, or this faults
        EXPECT_GE(render.mDrawBufferCommitted.load(), c.before + c.size);
        render.present();
    }
}

TEST_F(FrameCycle, ThreadsThatOutgrowTheFirstSizeTogetherAreAllGranted) {
    sRender& render = makeRender(false, 2 * kSmallCommandBuffer);
    render.beginFrame();
    constexpr u32 kThreads = 4;
    constexpr u32 kRequests = 2000;
    constexpr u32 kSize = 48; // 4 x 2000 x 48 bytes: several times the first size
    std::vector<std::vector<u8*>> granted(kThreads);
    std::vector<std::thread> threads;
    for (u32 t = 0; t < kThreads; ++t) {
        threads.emplace_back([&render, &granted, t] {
            for (u32 i = 0; i < kRequests; ++i) {
                if (auto* p = static_cast<u8*>(render.allocCommandMemory(kSize))) {
                    p[kSize - 1] = static_cast<u8>(t);
                    granted[t].push_back(p);
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (u32 t = 0; t < kThreads; ++t) {
        ASSERT_EQ(granted[t].size(), kRequests) << t;
        for (u8* p : granted[t])
            ASSERT_EQ(p[kSize - 1], t);
    }
    EXPECT_GE(render.mDrawBufferCommitted.load(), kThreads * kRequests * kSize);
    render.present();
}

TEST_F(FrameCycle, EachBegunFrameFlipsTheParityAndSetsTheRenderFrameToTheFrameCount) {
    sRender& render = makeRender(false);
    for (u32 i = 1; i <= 3; ++i) {
        const u32 parity = render.mFrameParity;
        render.beginFrame();
        EXPECT_EQ(render.mFrameCount, i);
        EXPECT_EQ(currentRenderFrame(), i);
        EXPECT_EQ(render.mFrameParity, parity ^ 1u);
        render.move(); // recording leaves the number alone
        EXPECT_EQ(currentRenderFrame(), i);
        render.present();
    }
}

TEST_F(FrameCycle, AnObjectReleasedWhileFrameNRecordsIsDeletedAtThePresentOfFrameNPlus2) {
    for (const bool thread : {false, true}) {
        SCOPED_TRACE(thread ? "with the rendering thread" : "without it");
        sRender& render = makeRender(thread);
        bool deleted = false;
        render.beginFrame(); // frame n records
        auto* probe = new DeletionProbe(&deleted);
        probe->mRefFrame = static_cast<s32>(currentRenderFrame()) + 1; // bound by frame n
        probe->release();
        render.present(); // n
        EXPECT_FALSE(deleted);
        render.beginFrame();
        render.present(); // n + 1: its thread may still execute frame n
        EXPECT_FALSE(deleted);
        render.beginFrame();
        EXPECT_FALSE(deleted);
        render.present(); // n + 2
        EXPECT_TRUE(deleted);
        EXPECT_EQ(render.deferredCount(), 0u);
        destroyRender();
    }
}

TEST_F(FrameCycle, TheFirstFrameWithTheThreadExecutesAnEmptyListAndPresents) {
    sRender& render = makeRender(true);
    mInstrumentation.clearLog();
    EXPECT_EQ(render.mFrameKeyCount[0], 0u);
    EXPECT_EQ(render.mFrameKeyCount[1], 0u);
    render.beginFrame();
    render.present();
    EXPECT_FALSE(render.mFrameOpen);
    const auto frames = mInstrumentation.frames();
    ASSERT_FALSE(frames.empty());
    const std::vector<std::string> calls = callNames(frames[0]);
    EXPECT_TRUE(containsInOrder(calls, {"BeginScene", "EndScene", "Present"})) << joined(calls);
}

TEST_F(FrameCycle, AFrameEndedWhileADisplayChangeIsPendingExecutesNothing) {
    struct Case {
        bool thread;
        u32 changeFlags;
        bool executes;
    };
    const Case cases[] = {
        {false, 0, true},
        {false, sRender::kChangePresentInterval, false},
        {false, sRender::kChangeDeviceLost, false},
        {true, 0, true},
        {true, sRender::kChangeSize, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.thread ? "thread " : "no thread ") << c.changeFlags);
        sRender& render = makeRender(c.thread);
        mInstrumentation.clearLog();
        // Pending before the frame begins: the thread reads it when woken, present at the end.
        render.mChangeFlags = c.changeFlags;
        render.beginFrame();
        render.move(); // records nothing while the change is pending
        render.present();
        const auto frames = mInstrumentation.frames();
        ASSERT_FALSE(frames.empty());
        const std::vector<std::string> calls = callNames(frames[0]);
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "BeginScene"), c.executes ? 1 : 0) << joined(calls);
        EXPECT_EQ(calls.back(), "Present");
        render.mChangeFlags = 0;
        destroyRender();
    }
}

TEST_F(FrameCycle, RepaintOnTheWindowThreadPresentsAndALostPresentRaisesTheFlagOnly) {
    sRender& render = makeRender(false);
    render.beginFrame();
    render.present();
    mInstrumentation.clearLog();
    mInstrumentation.injectFault("Present", port::gpu::kDeviceLost, 1);
    std::thread window([&render] { render.repaint(); });
    window.join();
    EXPECT_EQ(render.mChangeFlags.load(), sRender::kChangeDeviceLost);
    const std::vector<std::string> calls = allCallNames(mInstrumentation);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Present"), 1) << joined(calls);

    // Held by the game thread, the lock keeps repaint from presenting (a display change may be
    // replacing the swap chains); it presents once the lock is given back.
    render.mChangeFlags = 0;
    mInstrumentation.clearLog();
    std::atomic<bool> held{true};
    std::atomic<bool> presentedWhileHeld{false};
    mInstrumentation.setDelayHook([&](const char* call) {
        if (std::string(call) == "Present" && held.load())
            presentedWhileHeld = true;
    });
    render.lock();
    std::thread waiting([&render] { render.repaint(); });
    held = false;
    render.unlock();
    waiting.join();
    mInstrumentation.setDelayHook({});
    EXPECT_FALSE(presentedWhileHeld.load());
    const std::vector<std::string> after = allCallNames(mInstrumentation);
    EXPECT_EQ(std::count(after.begin(), after.end(), "Present"), 1) << joined(after);
}

TEST_F(FrameCycle, ResetPresentsAnOpenFrameFirstAndEmptiesTheDeferredList) {
    sRender& render = makeRender(true);
    render.beginFrame();
    bool deleted = false;
    auto* probe = new DeletionProbe(&deleted);
    probe->mRefFrame = static_cast<s32>(currentRenderFrame()) + 100; // far from done
    probe->release();
    ASSERT_EQ(render.deferredCount(), 1u);
    mInstrumentation.clearLog();
    render.reset();
    EXPECT_FALSE(render.mFrameOpen);
    EXPECT_EQ(render.mpTempVertexLock, nullptr);
    EXPECT_TRUE(deleted);
    EXPECT_EQ(render.deferredCount(), 0u);
    const auto frames = mInstrumentation.frames();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(callNames(frames[0]).back(), "Present");
}

TEST_F(FrameCycle, TheListsGrowPastTheirFirstCapacityWithOneLogLine) {
    sRender& render = makeRender(false);
    const LogCapture log;
    // Deferred objects still in use by a frame to come.
    bool deleted = false;
    for (u32 i = 0; i < sRender::kDeferredCapacity + 10; ++i) {
        auto* probe = new DeletionProbe(&deleted);
        probe->mRefFrame = static_cast<s32>(currentRenderFrame()) + 100;
        probe->release();
    }
    EXPECT_EQ(render.deferredCount(), sRender::kDeferredCapacity + 10);

    // The primary scene's targets are listed already.
    const u32 listed = render.deviceResourceCount();
    std::vector<std::unique_ptr<nDraw::Buffer>> buffers;
    for (u32 i = 0; i < sRender::kDeviceResourceCapacity + 10; ++i) {
        buffers.push_back(std::make_unique<nDraw::Buffer>(0));
        render.addDeviceResource(buffers.back().get());
    }
    EXPECT_EQ(render.deviceResourceCount(), listed + sRender::kDeviceResourceCapacity + 10);
    // The last one, past the first capacity, is found and removed.
    EXPECT_EQ(render.removeDeviceResource(buffers.back().get()),
              listed + sRender::kDeviceResourceCapacity + 9);

    std::vector<std::unique_ptr<nDraw::Texture>> textures;
    for (u32 i = 0; i < sRender::kSharedTargetCapacity + 10; ++i) {
        textures.push_back(std::make_unique<nDraw::Texture>(4, 4, 1, 1, 39, 0, 0, nullptr, nullptr));
        u32 flag = 1;
        render.findSharedTarget("Owner", "target", textures.back().get(), &flag);
    }
    render.removeSharedTarget(textures.back().get());

    for (const char* list : {"deferred-release list", "device-resource list", "shared-target registry"})
        EXPECT_EQ(log.count(std::string("render: the ") + list), 1) << list;
    render.reset();
    EXPECT_EQ(render.deferredCount(), 0u);
    for (const auto& buffer : buffers)
        render.removeDeviceResource(buffer.get());
    for (const auto& texture : textures)
        render.removeSharedTarget(texture.get());
}

TEST_F(FrameCycle, DeviceResourcesLeaveInOrderAndAnAbsentOneAnswersTheCount) {
    sRender& render = makeRender(false);
    const u32 before = render.deviceResourceCount();
    nDraw::Buffer a(0), b(0), c(0), absent(0);
    for (nDraw::Buffer* buffer : {&a, &b, &c})
        render.addDeviceResource(buffer);
    EXPECT_EQ(render.removeDeviceResource(&b), before + 1);
    EXPECT_EQ(render.removeDeviceResource(&absent), before + 2);
    EXPECT_EQ(render.removeDeviceResource(&c), before + 1); // c moved up behind a
    EXPECT_EQ(render.removeDeviceResource(&a), before);
    EXPECT_EQ(render.deviceResourceCount(), before);
}

// Owners build their names in buffers of their own (a multi-filter's entries): the registry keeps
// what the names said when they came, not where they were.
TEST_F(FrameCycle, ASharedTargetKeepsItsNamesWhenTheOwnersBuffersChange) {
    sRender& render = makeRender(false);
    auto make = [] { return std::make_unique<nDraw::Texture>(16, 8, 1, 1, 39, 0, 0, nullptr, nullptr); };
    auto first = make(), again = make(), beside = make();
    char owner[16] = "uBloom#1", name[16] = "work";
    u32 flag = 7;
    EXPECT_EQ(render.findSharedTarget(owner, name, first.get(), &flag), nullptr);
    std::strcpy(owner, "uGlow");
    std::strcpy(name, "temp");
    // The owner's own name still finds its entry; its other name is a target beside it.
    EXPECT_EQ(render.findSharedTarget("uBloom#1", "work", again.get(), &flag), first.get());
    EXPECT_EQ(render.findSharedTarget("uBloom#1", "temp", beside.get(), &flag), nullptr);
}

TEST_F(FrameCycle, SharedTargetsGoToAnotherOwnerOnceAndToTheSameOwnerByName) {
    sRender& render = makeRender(false);
    auto make = [](u32 width) {
        return std::make_unique<nDraw::Texture>(width, 8, 1, 1, 39, 0, 0, nullptr, nullptr);
    };
    auto first = make(16), second = make(16), secondAgain = make(16), other = make(32), again = make(16);
    u32 flag = 7;
    EXPECT_EQ(render.findSharedTarget("uBlur", "work", first.get(), &flag), nullptr);
    EXPECT_EQ(flag, 0u);
    // Another owner with a target of the same description shares the first owner's.
    EXPECT_EQ(render.findSharedTarget("uBloom", "work", second.get(), &flag), first.get());
    second->mpShareSource = first.get();
    // Its second name may be in use beside the first: not the same texture again, and no third
    // owner's entry qualifies.
    EXPECT_EQ(render.findSharedTarget("uBloom", "other", secondAgain.get(), &flag), nullptr);
    // Another description shares nothing.
    EXPECT_EQ(render.findSharedTarget("uGlow", "work", other.get(), &flag), nullptr);
    // The same owner and name with the same description is that entry.
    EXPECT_EQ(render.findSharedTarget("uBlur", "work", again.get(), &flag), first.get());
    // Each entry took a reference on its texture.
    EXPECT_EQ(first->refCount(), 2);
    EXPECT_EQ(other->refCount(), 2);

    // Removal takes the first entry of the texture and keeps the others' order: with "uBlur"'s
    // first entry gone, "uBloom"'s second request would now share it.
    render.removeSharedTarget(first.get());
    render.removeSharedTarget(second.get());
    auto third = make(16);
    EXPECT_EQ(render.findSharedTarget("uBloom", "third", third.get(), &flag), again.get());
    for (const auto* t :
         {first.get(), second.get(), secondAgain.get(), other.get(), again.get(), third.get()})
        render.removeSharedTarget(const_cast<nDraw::Texture*>(t));
    // The share source was only named for the lookup: the texture keeps its own device texture.
    second->mpShareSource = nullptr;
}

} // namespace
