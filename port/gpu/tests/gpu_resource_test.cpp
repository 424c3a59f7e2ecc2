/*
 * Checks how a device hands out vertex buffers, index buffers and queries, and which calls it
 * refuses. The fixture builds an adapter and a device before each test, and a test needing other
 * adapter settings rebuilds both through the same helper. Buffer tests go through create, lock and
 * unlock, while query tests go through create, issue and getData. Results are compared as exact
 * codes, and out-values start with something the call must change or leave alone, so a call that
 * wrongly writes or skips its result shows up.
 */
#include "port/gpu/gpu_device.h"
#include "port/gpu/tests/gpu_test_support.h"

#include <gtest/gtest.h>

#include <cstring>

namespace port::gpu {
namespace {

using testing::Held;
using testing::windowedParameters;

class ResourceTest : public ::testing::Test {
protected:
    // A fatal failure in here makes gtest skip the test body, so the bodies use mDevice without
    // checking it.
    void SetUp() override { makeDevice(AdapterConfig{}); }
    void makeDevice(const AdapterConfig& config) {
        // The old device goes first, because the next line replaces the adapter it was created
        // from.
        mDevice.reset();
        *mAdapter.out() = createAdapter(config);
        PresentParameters p = windowedParameters(16, 16);
        ASSERT_EQ(mAdapter->createDevice(0, 1, 1, 0x46, &p, mDevice.out()), kOk);
    }

    // Members are destroyed in reverse order, so mDevice goes before the adapter; keep this order.
    Held<Adapter> mAdapter;
    Held<Device> mDevice;
};

TEST_F(ResourceTest, BufferPoolsAndUsagesAsADeviceTakesThem) {
    // One table serves both buffer kinds, so each row must hold for vertex and index buffers
    // alike. Dynamic usage passes in the default and system memory pools but not in the managed
    // one.
    struct Case {
        u32 usage;
        Pool pool;
        Result expected;
    } cases[] = {
        {Usage::kDynamic | Usage::kWriteOnly, Pool::Default, kOk},
        {Usage::kWriteOnly, Pool::Managed, kOk},
        {0, Pool::SystemMem, kOk},
        {Usage::kDynamic, Pool::SystemMem, kOk},
        {Usage::kDynamic, Pool::Managed, kInvalidCall},
        {Usage::kRenderTarget, Pool::Default, kInvalidCall},
        {0, static_cast<Pool>(7), kInvalidCall},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "usage " << c.usage << " pool " << static_cast<u32>(c.pool));
        Held<VertexBuffer> vertices;
        Held<IndexBuffer> indices;
        EXPECT_EQ(mDevice->createVertexBuffer(96, c.usage, 0, c.pool, vertices.out()), c.expected);
        EXPECT_EQ(mDevice->createIndexBuffer(96, c.usage, Format::Index16, c.pool, indices.out()),
                  c.expected);
        // A refused creation must also leave the holder empty, besides returning the error.
        EXPECT_EQ(static_cast<bool>(vertices), c.expected == kOk);
        EXPECT_EQ(static_cast<bool>(indices), c.expected == kOk);
        // The holders may be dereferenced only when creation was expected to succeed.
        if (c.expected == kOk) {
            EXPECT_EQ(vertices->size(), 96u);
            EXPECT_EQ(vertices->pool(), c.pool);
            EXPECT_EQ(indices->usage(), c.usage);
            EXPECT_EQ(indices->format(), Format::Index16);
        }
    }
    Held<IndexBuffer> wide;
    // An index buffer takes only index formats, so a colour format is refused.
    EXPECT_EQ(mDevice->createIndexBuffer(96, 0, Format::A8R8G8B8, Pool::Managed, wide.out()), kInvalidCall);
}

TEST_F(ResourceTest, SizeZeroMakesNoBufferAndNoError) {
    // A non-null marker, never dereferenced: finding nullptr afterwards proves that the call
    // itself cleared the pointer.
    VertexBuffer* vertices = reinterpret_cast<VertexBuffer*>(0x1);
    IndexBuffer* indices = reinterpret_cast<IndexBuffer*>(0x1);
    EXPECT_EQ(mDevice->createVertexBuffer(0, Usage::kWriteOnly, 0, Pool::Managed, &vertices), kOk);
    EXPECT_EQ(mDevice->createIndexBuffer(0, Usage::kWriteOnly, Format::Index16, Pool::Managed, &indices),
              kOk);
    EXPECT_EQ(vertices, nullptr);
    EXPECT_EQ(indices, nullptr);
}

TEST_F(ResourceTest, LockFlagsAcceptedOrRefused) {
    // Discard, no-overwrite and read-only exclude one another in pairs. The pairing is checked
    // even where a flag alone would be ignored: a managed buffer accepts kNoOverwrite but refuses
    // it together with kReadOnly.
    struct Case {
        u32 usage;
        Pool pool;
        u32 flags;
        Result expected;
    } cases[] = {
        {Usage::kDynamic | Usage::kWriteOnly, Pool::Default, Lock::kDiscard | Lock::kNoSysLock, kOk},
        {Usage::kDynamic | Usage::kWriteOnly, Pool::Default, Lock::kNoOverwrite | Lock::kNoSysLock, kOk},
        // Ignored outside dynamic buffers, as the renderer's managed buffers rely on.
        {Usage::kWriteOnly, Pool::Managed, Lock::kDiscard | Lock::kNoSysLock, kOk},
        {Usage::kWriteOnly, Pool::Managed, Lock::kNoOverwrite, kOk},
        {Usage::kWriteOnly, Pool::Managed, Lock::kNoSysLock, kOk},
        {0, Pool::SystemMem, Lock::kReadOnly, kOk},
        {Usage::kDynamic, Pool::Default, Lock::kDiscard | Lock::kNoOverwrite, kInvalidCall},
        {Usage::kDynamic, Pool::Default, Lock::kDiscard | Lock::kReadOnly, kInvalidCall},
        {0, Pool::Managed, Lock::kNoOverwrite | Lock::kReadOnly, kInvalidCall},
        {0, Pool::Managed, 0x1, kInvalidCall},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "usage " << c.usage << " flags " << c.flags);
        Held<VertexBuffer> buffer;
        ASSERT_EQ(mDevice->createVertexBuffer(64, c.usage, 0, c.pool, buffer.out()), kOk);
        void* data = nullptr;
        EXPECT_EQ(buffer->lock(0, 0, &data, c.flags), c.expected);
        // data is reset for each row, so it stays null unless this lock wrote it.
        EXPECT_EQ(data != nullptr, c.expected == kOk);
        // A refused lock leaves the buffer unlocked, so the unlock that follows is refused too.
        EXPECT_EQ(buffer->unlock(), c.expected == kOk ? kOk : kInvalidCall);
    }
}

TEST_F(ResourceTest, ContentsSurviveEveryLockOfTheSameBuffer) {
    for (u32 usage : {Usage::kWriteOnly, Usage::kDynamic | Usage::kWriteOnly}) {
        Held<IndexBuffer> buffer;
        // The pool follows the usage, since a dynamic managed buffer would be refused. Eight bytes
        // hold exactly the four 16-bit indices below.
        ASSERT_EQ(mDevice->createIndexBuffer(8, usage, Format::Index16,
                                             usage & Usage::kDynamic ? Pool::Default : Pool::Managed,
                                             buffer.out()),
                  kOk);
        void* data = nullptr;
        ASSERT_EQ(buffer->lock(0, 0, &data, 0), kOk);
        const u16 indices[4] = {0, 1, 2, 0xFFFF};
        std::memcpy(data, indices, sizeof indices);
        ASSERT_EQ(buffer->unlock(), kOk);
        // A discarding caller gets memory it must not read; here it simply is the same memory.
        ASSERT_EQ(buffer->lock(0, 0, &data, Lock::kDiscard | Lock::kNoSysLock), kOk);
        EXPECT_EQ(std::memcmp(data, indices, sizeof indices), 0) << "usage " << usage;
        ASSERT_EQ(buffer->unlock(), kOk);
    }
}

TEST_F(ResourceTest, LockRangesAndPairing) {
    Held<VertexBuffer> buffer;
    ASSERT_EQ(mDevice->createVertexBuffer(64, 0, 0, Pool::Managed, buffer.out()), kOk);
    void* whole = nullptr;
    void* part = nullptr;
    EXPECT_EQ(buffer->unlock(), kInvalidCall) << "nothing is locked";
    // Offset 0 with size 0 locks the whole buffer.
    ASSERT_EQ(buffer->lock(0, 0, &whole, 0), kOk);
    EXPECT_EQ(buffer->lock(0, 0, &part, 0), kInvalidCall) << "already locked";
    // Succeeds because the refused second lock left the first one in place.
    ASSERT_EQ(buffer->unlock(), kOk);
    ASSERT_EQ(buffer->lock(48, 16, &part, 0), kOk);
    // Compares addresses from two separate locks, so the storage must not move between them.
    EXPECT_EQ(static_cast<u8*>(part) - static_cast<u8*>(whole), 48);
    ASSERT_EQ(buffer->unlock(), kOk);
    // 48 + 16 = 64 just reached the end above; 48 + 17 = 65 passes it by one byte. An offset of 65
    // is refused even with size 0.
    EXPECT_EQ(buffer->lock(48, 17, &part, 0), kInvalidCall);
    EXPECT_EQ(buffer->lock(65, 0, &part, 0), kInvalidCall);
    EXPECT_EQ(buffer->lock(0, 0, nullptr, 0), kInvalidCall);
}

TEST_F(ResourceTest, EventQueryIsDoneAsSoonAsItsEndIsIssued) {
    Held<Query> query;
    ASSERT_EQ(mDevice->createQuery(QueryType::Event, query.out()), kOk);
    u32 done = 0;
    EXPECT_EQ(query->getData(&done, 4, kGetDataFlush), kInvalidCall) << "never issued";
    EXPECT_EQ(query->issue(kIssueBegin), kInvalidCall) << "an event has no begin";
    ASSERT_EQ(query->issue(kIssueEnd), kOk);
    // Read once with no polling loop: the answer must be there on the first call.
    EXPECT_EQ(query->getData(&done, 4, kGetDataFlush), kOk);
    EXPECT_EQ(done, 1u);
    EXPECT_EQ(query->dataSize(), 4u);
}

TEST_F(ResourceTest, OcclusionQueryAnswersZeroAfterBeginAndEnd) {
    Held<Query> query;
    // With no out pointer the call only reports whether the query type is supported.
    ASSERT_EQ(mDevice->createQuery(QueryType::Occlusion, nullptr), kOk) << "the probe";
    ASSERT_EQ(mDevice->createQuery(QueryType::Occlusion, query.out()), kOk);
    // A non-zero start value, so that the final 0 must have come from getData.
    u32 samples = 0xDEAD;
    EXPECT_EQ(query->getData(&samples, 4, 0), kInvalidCall) << "before any issue";
    EXPECT_EQ(query->issue(kIssueEnd), kInvalidCall) << "an end needs its begin";
    ASSERT_EQ(query->issue(kIssueBegin), kOk);
    EXPECT_EQ(query->getData(&samples, 4, 0), kInvalidCall) << "still counting";
    ASSERT_EQ(query->issue(kIssueEnd), kOk);
    // The refused read does not use up the answer; the full-size read below still gets it.
    EXPECT_EQ(query->getData(&samples, 2, 0), kInvalidCall) << "too small for the answer";
    EXPECT_EQ(query->getData(nullptr, 0, 0), kOk) << "only whether it is done";
    EXPECT_EQ(query->getData(&samples, 4, 0), kOk);
    EXPECT_EQ(samples, 0u);
}

TEST_F(ResourceTest, RingOfFourOcclusionQueriesAnswersEachInTurn) {
    Held<Query> ring[4];
    for (auto& query : ring)
        ASSERT_EQ(mDevice->createQuery(QueryType::Occlusion, query.out()), kOk);
    // Three frames in flight, then the oldest is read and its slot used again while the others wait.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(ring[i]->issue(kIssueBegin), kOk);
        ASSERT_EQ(ring[i]->issue(kIssueEnd), kOk);
    }
    u32 samples = 0xDEAD;
    ASSERT_EQ(ring[0]->getData(&samples, 4, 0), kOk);
    EXPECT_EQ(samples, 0u);
    ASSERT_EQ(ring[3]->issue(kIssueBegin), kOk);
    // Queries 3 and 0 are now both open, so one query's begin must not depend on another having
    // ended.
    ASSERT_EQ(ring[0]->issue(kIssueBegin), kOk);
    EXPECT_EQ(ring[0]->getData(&samples, 4, 0), kInvalidCall) << "issued again: the old answer is gone";
    for (int i = 1; i < 3; ++i) {
        // Reset each time, or the zero from an earlier read would pass for this query's answer.
        samples = 0xDEAD;
        EXPECT_EQ(ring[i]->getData(&samples, 4, 0), kOk) << i;
        EXPECT_EQ(samples, 0u);
    }
    ASSERT_EQ(ring[3]->issue(kIssueEnd), kOk);
    ASSERT_EQ(ring[0]->issue(kIssueEnd), kOk);
    EXPECT_EQ(ring[3]->getData(&samples, 4, 0), kOk);
    EXPECT_EQ(ring[0]->getData(&samples, 4, 0), kOk);
}

TEST_F(ResourceTest, AdapterWithoutOcclusionQueriesRefusesThemButNotEvents) {
    AdapterConfig config;
    config.occlusionQueries = false;
    // Replaces the device that SetUp made, whose adapter had the default settings.
    makeDevice(config);
    Query* query = reinterpret_cast<Query*>(0x1);
    // The probe and the real creation must agree, and the latter must also clear its out pointer.
    EXPECT_EQ(mDevice->createQuery(QueryType::Occlusion, nullptr), kNotAvailable);
    EXPECT_EQ(mDevice->createQuery(QueryType::Occlusion, &query), kNotAvailable);
    EXPECT_EQ(query, nullptr);
    Held<Query> event;
    EXPECT_EQ(mDevice->createQuery(QueryType::Event, event.out()), kOk);
}

} // namespace
} // namespace port::gpu
