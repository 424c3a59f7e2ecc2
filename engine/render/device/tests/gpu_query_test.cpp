/*
 * Checks the ring in which an occlusion query keeps counts that the device has not yet delivered.
 * begin() and end() fill the slot at the write index, and getResult() reads the slot at the read
 * index, giving the count and the render frame it belongs to. The ring has four slots but holds
 * three outstanding counts, so equal indices can only mean empty. Progress is followed through the
 * two indices and the logged Query::Issue calls, also across a device loss and on an adapter
 * without occlusion queries.
 */
#include "engine/render/device/gpu_query.h"

#include "engine/render/tests/gpu_object_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr u32 kTestIssueBegin = 0x2;
constexpr u32 kTestIssueEnd = 0x1;

class GpuQueryTest : public GpuObjectTest {
protected:
    // Device begins (or ends) issued since the log was cleared.
    size_t issued(u32 flag) const {
        // The last argument of a logged issue is its flag, which tells a begin from an end.
        size_t n = 0;
        for (const auto& record : calls("Query::Issue"))
            n += lastArgument(record) == flag;
        return n;
    }
    // One begin and end recorded in render frame `frame`.
    static void measure(nDraw::Query& query, u32 frame) {
        // The frame is a global that the query reads for itself, so it has to be set before
        // begin(). It keeps its value after the call.
        gRenderFrame.store(frame);
        query.begin();
        query.end();
    }
};

TEST_F(GpuQueryTest, ThreeCountsComeBackInOrderAndAFourthBeginIsDroppedWithItsEnd) {
    nDraw::OcclusionQuery query;
    ASSERT_NE(query.mpQuery[0], nullptr);
    EXPECT_EQ(query.mDataSize, 4u);
    mInstrumentation.clearLog();
    measure(query, 100);
    measure(query, 101);
    measure(query, 102);
    EXPECT_EQ(query.writeIndex(), 3u);
    measure(query, 103); // the ring holds three outstanding counts
    EXPECT_EQ(query.writeIndex(), 3u);
    // The dropped begin leaves nothing begun, so its end() issues nothing either and the counts
    // stay at three.
    EXPECT_FALSE(query.begun());
    EXPECT_EQ(issued(kTestIssueBegin), 3u);
    EXPECT_EQ(issued(kTestIssueEnd), 3u);

    for (s32 frame : {100, 101, 102}) {
        s32 at = -1;
        EXPECT_EQ(query.getResult(&at), 0u); // nothing is rasterised: no samples pass
        EXPECT_EQ(at, frame);
    }
    EXPECT_EQ(query.getResult(nullptr), nDraw::Query::kNoResult);

    // The ring wraps: with room again, a begin goes through and lands in slot 3, then slot 0.
    measure(query, 104);
    measure(query, 105);
    // The write index goes from 3 to 0 and then to 1.
    EXPECT_EQ(query.writeIndex(), 1u);
    s32 at = -1;
    EXPECT_EQ(query.getResult(&at), 0u);
    EXPECT_EQ(at, 104);
}

TEST_F(GpuQueryTest, AResultNotReadyLeavesTheRingAndANullOutArgumentStillAdvances) {
    nDraw::OcclusionQuery query;
    measure(query, 7);
    measure(query, 8);
    // The fault lasts for one call: the first getResult() finds the data not ready, and the next
    // one reads the same slot again.
    mInstrumentation.injectFault("Query::GetData", port::gpu::kFalse, 1);
    s32 at = -5;
    EXPECT_EQ(query.getResult(&at), nDraw::Query::kNoResult);
    EXPECT_EQ(at, -5);
    EXPECT_EQ(query.readIndex(), 0u);
    // A null argument only drops the frame number. The count of frame 7 is used up, so the next
    // call reports frame 8.
    EXPECT_EQ(query.getResult(nullptr), 0u);
    EXPECT_EQ(query.readIndex(), 1u);
    EXPECT_EQ(query.getResult(&at), 0u);
    EXPECT_EQ(at, 8);
}

TEST_F(GpuQueryTest, ABegunQueryIsNotReadyAndASecondBeginIssuesNothing) {
    nDraw::OcclusionQuery query;
    mInstrumentation.clearLog();
    query.begin();
    query.begin();
    EXPECT_EQ(issued(kTestIssueBegin), 1u);
    // The begin has not been ended, so there is no count to ask for yet.
    EXPECT_EQ(query.getResult(nullptr), nDraw::Query::kNoResult);
    query.end();
    query.end(); // nothing begun any more
    EXPECT_EQ(issued(kTestIssueEnd), 1u);
    EXPECT_EQ(query.writeIndex(), 1u);
}

TEST_F(GpuQueryTest, ReleaseAndRestoreKeepTheRingUsable) {
    nDraw::OcclusionQuery query;
    measure(query, 1);
    measure(query, 2);
    query.begin(); // outstanding when the device goes
    query.releaseDeviceObject();
    for (port::gpu::Query* slot : query.mpQuery)
        EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(query.getResult(nullptr), nDraw::Query::kNoResult);
    query.restoreDeviceObject();
    for (port::gpu::Query* slot : query.mpQuery)
        EXPECT_NE(slot, nullptr);
    // The lost counts are gone, and new ones come through.
    EXPECT_EQ(query.getResult(nullptr), nDraw::Query::kNoResult);
    measure(query, 3);
    s32 at = -1;
    EXPECT_EQ(query.getResult(&at), 0u);
    EXPECT_EQ(at, 3);
    EXPECT_EQ(query.mDataSize, 4u);
}

TEST_F(GpuQueryTest, QueriesJoinTheDeviceResourceList) {
    const u32 before = mRender->deviceResourceCount();
    {
        nDraw::OcclusionQuery query;
        EXPECT_EQ(query.UsageType, 2u);
        EXPECT_EQ(mRender->deviceResourceCount(), before + 1);
    }
    EXPECT_EQ(mRender->deviceResourceCount(), before);
}

port::gpu::AdapterConfig withoutOcclusion() {
    port::gpu::AdapterConfig config;
    config.occlusionQueries = false;
    return config;
}

class GpuQueryUnsupportedTest : public GpuObjectTest {
protected:
    // The configuration comes from a free function because the base needs it before this class has
    // any members.
    GpuQueryUnsupportedTest() : GpuObjectTest(withoutOcclusion()) {}
};

TEST_F(GpuQueryUnsupportedTest, WithoutOcclusionQueriesNothingIsIssuedAndNothingComesBack) {
    nDraw::OcclusionQuery query;
    for (port::gpu::Query* slot : query.mpQuery)
        EXPECT_EQ(slot, nullptr);
    mInstrumentation.clearLog();
    query.begin();
    query.end();
    EXPECT_EQ(query.getResult(nullptr), nDraw::Query::kNoResult);
    EXPECT_TRUE(calls("Query::Issue").empty());
    EXPECT_EQ(query.writeIndex(), 0u);
    // A restore must not assume support: the slots stay null as they did in the constructor.
    query.restoreDeviceObject();
    EXPECT_EQ(query.mpQuery[0], nullptr);
    // The registry's factory makes one the same way.
    DvObject* made = nDraw::OcclusionQuery::sDTI.newInstance();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(static_cast<nDraw::Query*>(made)->mpQuery[0], nullptr);
    delete made;
}

} // namespace
