#include "engine/app/draw_resource.h"
#include "engine/render/execution/render_system.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Appends its name to a deletion log the test owns; may release another object as it goes.
class DeferredProbe final : public nDraw::Resource {
public:
    DeferredProbe(std::string name, std::vector<std::string>* deleted, s32 refFrame)
        : mName(std::move(name)), mpDeleted(deleted) {
        mRefFrame = refFrame;
    }
    ~DeferredProbe() override {
        mpDeleted->push_back(mName);
        if (mpHeld != nullptr)
            mpHeld->release();
    }

    std::string mName;
    std::vector<std::string>* mpDeleted;
    nDraw::Resource* mpHeld = nullptr;
};

s32 frameNow() {
    return static_cast<s32>(currentRenderFrame());
}

// Starts the render frame number at 0, as a new render system counts its frames, and puts it back.
class DeferredRelease : public ::testing::Test {
protected:
    DeferredRelease() : mSavedFrame(gRenderFrame.load()) { gRenderFrame.store(0); }
    ~DeferredRelease() override { gRenderFrame.store(mSavedFrame); }

    // One frame without a device: begun, recorded, presented (the present flushes).
    static void frame(sRender& render) {
        render.beginFrame();
        render.move();
        render.present();
    }

private:
    u32 mSavedFrame;
};

TEST_F(DeferredRelease, AnObjectBoundInFrameNIsDeletedByTheFlushOfFrameNPlus2) {
    std::vector<std::string> deleted;
    sRender render;
    const s32 n = frameNow();
    auto* bound = new DeferredProbe("bound", &deleted, n + 1); // binding stores the frame + 1
    bound->release();
    EXPECT_TRUE(deleted.empty());
    EXPECT_EQ(render.deferredCount(), 1u);

    frame(render); // frame n + 1: its thread may still execute frame n
    EXPECT_TRUE(deleted.empty());
    frame(render); // frame n + 2
    EXPECT_EQ(deleted, std::vector<std::string>{"bound"});
    EXPECT_EQ(render.deferredCount(), 0u);

    // An object last used by an earlier frame goes at once.
    (new DeferredProbe("old", &deleted, frameNow() - 1))->release();
    EXPECT_EQ(deleted.back(), "old");
    EXPECT_EQ(render.deferredCount(), 0u);
}

TEST_F(DeferredRelease, TheFlushDeletesInListOrderAndKeepsTheRestInOrder) {
    std::vector<std::string> deleted;
    sRender render;
    const s32 n = frameNow();
    const std::pair<const char*, s32> objects[] = {
        {"A", n + 1}, {"B", n + 3}, {"C", n + 1}, {"D", n + 3}, {"E", n + 2}};
    for (const auto& [name, frame] : objects)
        (new DeferredProbe(name, &deleted, frame))->release();
    EXPECT_EQ(render.deferredCount(), 5u);

    const std::vector<std::vector<std::string>> afterEachMove = {
        {}, {"A", "C"}, {"A", "C", "E"}, {"A", "C", "E", "B", "D"}};
    for (const std::vector<std::string>& expected : afterEachMove) {
        frame(render);
        EXPECT_EQ(deleted, expected);
    }
}

TEST_F(DeferredRelease, ADestructorThatReleasesMoreDuringTheFlushDefersItSafely) {
    std::vector<std::string> deleted;
    sRender render;
    const s32 n = frameNow();
    auto* inner = new DeferredProbe("inner", &deleted, n + 2);
    auto* outer = new DeferredProbe("outer", &deleted, n);
    outer->mpHeld = inner;
    outer->release(); // used by the current frame: deferred
    frame(render);    // outer goes; its destructor releases inner, still in use
    EXPECT_EQ(deleted, std::vector<std::string>{"outer"});
    EXPECT_EQ(render.deferredCount(), 1u);
    frame(render);
    EXPECT_EQ(deleted, std::vector<std::string>{"outer"});
    frame(render);
    EXPECT_EQ(deleted, (std::vector<std::string>{"outer", "inner"}));
}

TEST_F(DeferredRelease, ResetAndTheDestructorDeleteEverythingLeft) {
    std::vector<std::string> deleted;
    {
        sRender render;
        const s32 future = frameNow() + 100;
        (new DeferredProbe("one", &deleted, future))->release();
        (new DeferredProbe("two", &deleted, future))->release();
        render.reset();
        EXPECT_EQ(deleted, (std::vector<std::string>{"one", "two"}));
        EXPECT_EQ(render.deferredCount(), 0u);
        (new DeferredProbe("three", &deleted, future))->release();
        EXPECT_EQ(deleted.size(), 2u);
    }
    EXPECT_EQ(deleted.back(), "three");
    EXPECT_EQ(sRender::spInstance, nullptr);

    // Without a render system no frame can use the object: it is deleted at once.
    (new DeferredProbe("alone", &deleted, frameNow() + 100))->release();
    EXPECT_EQ(deleted.back(), "alone");
}

TEST_F(DeferredRelease, ResetAlsoDeletesWhatTheDeletedObjectsReleaseForAFrameStillToCome) {
    std::vector<std::string> deleted;
    sRender render;
    const s32 future = frameNow() + 100;
    auto* outer = new DeferredProbe("outer", &deleted, future);
    auto* middle = new DeferredProbe("middle", &deleted, future);
    outer->mpHeld = middle;
    middle->mpHeld = new DeferredProbe("inner", &deleted, future);
    outer->release();
    render.reset();
    EXPECT_EQ(deleted, (std::vector<std::string>{"outer", "middle", "inner"}));
    EXPECT_EQ(render.deferredCount(), 0u);
}

TEST_F(DeferredRelease, AFullListFlushesFirstAndThenGrowsRatherThanDeleteAnObjectInUse) {
    std::vector<std::string> deleted;
    sRender render;
    const s32 future = frameNow() + 100;
    // One entry whose frame has passed, then the list filled with objects still in use.
    sRender::deferRelease(new DeferredProbe("passed", &deleted, -1));
    for (u32 i = 1; i < sRender::kDeferredCapacity; ++i)
        (new DeferredProbe("busy", &deleted, future))->release();
    ASSERT_EQ(render.deferredCount(), sRender::kDeferredCapacity);
    EXPECT_TRUE(deleted.empty());

    (new DeferredProbe("busy", &deleted, future))->release(); // the flush makes room
    EXPECT_EQ(deleted, std::vector<std::string>{"passed"});
    EXPECT_EQ(render.deferredCount(), sRender::kDeferredCapacity);
    (new DeferredProbe("busy", &deleted, future))->release(); // nothing has passed: it grows
    EXPECT_EQ(deleted.size(), 1u);
    EXPECT_EQ(render.deferredCount(), sRender::kDeferredCapacity + 1);

    render.reset();
    EXPECT_EQ(deleted.size(), sRender::kDeferredCapacity + 2);
}

} // namespace
