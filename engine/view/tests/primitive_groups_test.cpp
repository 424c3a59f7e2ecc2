#include "engine/view/primitive_groups.h"

#include "engine/app/shell/main_system.h"
#include "engine/app/tests/app_test_support.h"
#include "engine/app/tests/primitive_test_support.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class PrimitiveGroupsTest : public ::testing::Test, public PrimitiveRecordingFixture {
protected:
    // Appends one primitive with a texture index of its own, so that it is drawn as a batch of its own.
    void record(u32 list, u32 id) {
        PrimTestShape shape;
        shape.texHandle = id;
        PrimRecord made = records.make(shape, id);
        ASSERT_EQ(prim.list(list)->appendCommands(&made, 1), kPrimOk);
    }
};

TEST_F(PrimitiveGroupsTest, OneContextsGroupIsDrawnIntoItAndClosed) {
    EXPECT_EQ(beginPrimGroup(&ctx, false, 3), kPrimOk);
    ASSERT_EQ(prim.list(0)->groupCount(), 1u);
    EXPECT_EQ(prim.list(0)->group(0).mValue, 3u);
    EXPECT_EQ(prim.list(1)->groupCount(), 0u);
    record(0, 1);
    record(0, 2);

    EXPECT_EQ(endPrimGroup(&ctx, nullptr, 0), kPrimOk);
    EXPECT_EQ(prim.list(0)->groupCount(), 0u);
    EXPECT_EQ(drawsOf(ctx).size(), 2u);
    EXPECT_EQ(endPrimGroup(&ctx, nullptr, 0), kPrimNoGroup);
}

TEST_F(PrimitiveGroupsTest, ASixthNestedGroupIsRefused) {
    for (u8 value = 1; value <= 5; ++value)
        ASSERT_EQ(beginPrimGroup(&ctx, false, value), kPrimOk);
    EXPECT_EQ(beginPrimGroup(&ctx, false, 6), kPrimGroupsFull);
    EXPECT_EQ(prim.list(0)->groupCount(), 5u);
    // Across all lists the full one is reported as a failure of the 16.
    EXPECT_EQ(beginPrimGroup(&ctx, true, 7), 1u);
    EXPECT_EQ(prim.list(1)->groupCount(), 1u);
}

TEST_F(PrimitiveGroupsTest, WithoutASystemOrAContextNothingHappens) {
    EXPECT_EQ(beginPrimGroup(nullptr, false, 1), 1u);
    EXPECT_EQ(endPrimGroup(nullptr, nullptr, 0), 1u);
    EXPECT_EQ(prim.list(0)->groupCount(), 0u);
    sPrimitive::spInstance = nullptr;
    EXPECT_EQ(beginPrimGroup(&ctx, false, 1), 1u);
    EXPECT_EQ(endPrimGroup(&ctx, nullptr, 0), 1u);
    EXPECT_EQ(prim.list(0)->groupCount(), 0u);
}

// With job threads, the runs of a multi-context group are drawn into the sub-contexts.
class PrimitiveGroupsPartsTest : public PrimitiveGroupsTest {
protected:
    PrimitiveGroupsPartsTest() {
        main.mCPULogicalProcessorNum = 16;
        main.setJobThreadNum(4);
        main.move();
    }

    ScopedForceLock forceLock{false};
    sMain main;
};

TEST_F(PrimitiveGroupsPartsTest, TheSubContextsInARowDrawTheRuns) {
    ASSERT_EQ(beginPrimGroup(&ctx, true, 2), kPrimOk);
    for (u32 i = 0; i < sPrimitive::kListCount; ++i)
        EXPECT_EQ(prim.list(i)->groupCount(), 1u) << i;
    for (u32 id = 1; id <= 8; ++id)
        record(0, id);

    auto sub = std::make_unique<cDraw[]>(4);
    ctx.splitContexts(sub.get(), 4);
    EXPECT_EQ(endPrimGroup(&ctx, sub.get(), 4), kPrimOk);
    for (u32 i = 0; i < sPrimitive::kListCount; ++i)
        EXPECT_EQ(prim.list(i)->groupCount(), 0u) << i;
    // A worker draws the runs it takes into its own sub-context: all eight land in the four.
    EXPECT_TRUE(drawsOf(ctx).empty());
    size_t drawn = 0;
    for (u32 i = 0; i < 4; ++i)
        drawn += drawsOf(sub[i]).size();
    EXPECT_EQ(drawn, 8u);
}

} // namespace
