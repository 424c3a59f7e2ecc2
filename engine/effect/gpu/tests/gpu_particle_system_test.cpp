/*
 * Drives the GPU particle system through a deliberately small arena and checks its byte
 * accounting, its frame cycle, its registry of particle buffers and its property list. The fixture
 * hands each test a system whose first frame has already begun, so a test that wants another frame
 * calls endFrame before beginFrame. Most results show up at endFrame: it unlocks the frame
 * buffers, applies requested sizes, records the bytes used and sums the drawn counts. Tests read
 * the state back through the system's public members and the current buffer set. Since a size
 * change can replace that set, they fetch it again instead of holding on to it.
 */
#include "engine/effect/gpu/gpu_particle_system.h"

#include "engine/core/reflection/property_list.h"
#include "engine/effect/gpu/tests/gpu_particle_test_support.h"
#include "engine/render/device/gpu_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace gpu_particle_system_test {

using gpu_particle_test::ArenaSizes;
using gpu_particle_test::GpuParticleFixture;

// The four area sizes all differ, so an allocation checked against the wrong area's limit would
// fail these tests. The numbers 257, 129 and 193 used further down are each one byte over one of
// these sizes.
class GpuParticleSystemTest : public GpuParticleFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(gpu.ready());
        // Replaces the fixture's larger default arena and leaves a frame open with its first
        // buffer pair locked.
        setUpSystem(ArenaSizes{256, 128, 192, 64});
    }
};

// Each area is tried three ways: one byte too many while empty, filled exactly in two steps, then
// one byte more while full. Both refusals must leave the used count where it was, 0 and then the
// full size.
TEST_F(GpuParticleSystemTest, ARequestThatFillsAnAreaExactlySucceedsAndOneByteMoreChangesNothing) {
    struct Case {
        const char* what;
        u32 size;
        // One signature for all four areas. The temporary allocators report no offset, so their
        // wrappers write 0 themselves and the offset checks of the loop hold for them too.
        u8* (*alloc)(sGpuParticle&, u32 bytes, u32* offset);
        u32 (*used)(const GpuParticleBufferSet&);
    } cases[] = {
        {"frame vertices", 256, [](sGpuParticle& s, u32 b, u32* o) { return s.allocVertices(b, o); },
         [](const GpuParticleBufferSet& a) { return a.mUsedVertexBytes; }},
        {"frame indices", 128, [](sGpuParticle& s, u32 b, u32* o) { return s.allocIndices(b, o); },
         [](const GpuParticleBufferSet& a) { return a.mUsedIndexBytes; }},
        {"temporary vertices", 192,
         [](sGpuParticle& s, u32 b, u32* o) {
             *o = 0;
             return s.allocTempVertices(b);
         },
         [](const GpuParticleBufferSet& a) { return a.mUsedTempVertexBytes; }},
        {"temporary indices", 64,
         [](sGpuParticle& s, u32 b, u32* o) {
             *o = 0;
             return s.allocTempIndices(b);
         },
         [](const GpuParticleBufferSet& a) { return a.mUsedTempIndexBytes; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new arena for each case, so no bytes taken by an earlier case are counted.
        setUpSystem(ArenaSizes{256, 128, 192, 64});
        // 77 is a value no call here returns, so reading 0 afterwards proves that a refused frame
        // request still wrote its offset.
        u32 offset = 77;
        EXPECT_EQ(c.alloc(*system, c.size + 1, &offset), nullptr);
        EXPECT_EQ(offset, 0u);
        EXPECT_EQ(c.used(set()), 0u);
        u8* first = c.alloc(*system, 16, &offset);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(offset, 0u);
        // For the 256-byte area this asks for 240 after 16, which reaches 256 exactly. The second
        // block starts right behind the first, with no padding between them.
        u8* rest = c.alloc(*system, c.size - 16, &offset);
        ASSERT_NE(rest, nullptr);
        EXPECT_EQ(rest, first + 16);
        EXPECT_EQ(c.used(set()), c.size);
        offset = 77;
        EXPECT_EQ(c.alloc(*system, 1, &offset), nullptr);
        EXPECT_EQ(offset, 0u);
        EXPECT_EQ(c.used(set()), c.size);
    }
    // The frame offsets count from the buffer's start.
    setUpSystem(ArenaSizes{256, 128, 192, 64});
    u32 offset = 0;
    ASSERT_NE(system->allocVertices(96, &offset), nullptr);
    ASSERT_NE(system->allocVertices(32, &offset), nullptr);
    EXPECT_EQ(offset, 96u);
}

// Each buffer of a pair has the full frame size, 256 and 128 bytes, so the two frames do not share
// one buffer. The fixture's beginFrame locked pair 0; endFrame unlocks it and the next beginFrame
// locks pair 1.
TEST_F(GpuParticleSystemTest, TheArenaIsTwoDynamicPairsLockedInTurn) {
    for (u32 i = 0; i < 2; ++i) {
        ASSERT_NE(set().mpVertexBuffers[i], nullptr);
        ASSERT_NE(set().mpIndexBuffers[i], nullptr);
        EXPECT_EQ(set().mpVertexBuffers[i]->getUsageType(), 1u);
        EXPECT_EQ(set().mpIndexBuffers[i]->getUsageType(), 1u);
        EXPECT_EQ(set().mpVertexBuffers[i]->mSize, 256u);
        EXPECT_EQ(set().mpIndexBuffers[i]->mSize, 128u);
    }
    EXPECT_TRUE(set().mVertexLocked[0]);
    EXPECT_FALSE(set().mVertexLocked[1]);
    system->endFrame();
    EXPECT_FALSE(set().mVertexLocked[0]);
    EXPECT_FALSE(set().mIndexLocked[0]);
    system->beginFrame();
    EXPECT_TRUE(set().mVertexLocked[1]);
    EXPECT_TRUE(set().mIndexLocked[1]);
    EXPECT_NE(set().mpVertexBase, nullptr);
}

TEST_F(GpuParticleSystemTest, CombinedRequestsTryTheVerticesFirstAndLeaveTheIndicesWhenTheyFail) {
    // The address of a local marks an output as untouched, which a null could not do because a
    // failed request writes null itself.
    u8 sentinel = 0;
    u8* vertices = &sentinel;
    u8* indices = &sentinel;
    u32 vertexOffset = 5;
    u32 indexOffset = 5;
    // 257 vertex bytes exceed the 256 there are, so the call returns 1 before it reaches the
    // indices: their pointer, offset and used count all stay as they were.
    EXPECT_EQ(system->allocVerticesAndIndices(&vertices, 257, &vertexOffset, &indices, 16, &indexOffset), 1);
    EXPECT_EQ(vertices, nullptr);
    EXPECT_EQ(indices, &sentinel);
    EXPECT_EQ(indexOffset, 5u);
    EXPECT_EQ(set().mUsedIndexBytes, 0u);
    // Vertices had, indices not: 1, the vertices stay taken.
    EXPECT_EQ(system->allocVerticesAndIndices(&vertices, 64, &vertexOffset, &indices, 129, &indexOffset), 1);
    EXPECT_NE(vertices, nullptr);
    EXPECT_EQ(indices, nullptr);
    EXPECT_EQ(set().mUsedVertexBytes, 64u);
    // The 64 vertex bytes kept from the half-failed call put this block at offset 64. The failed
    // index request took nothing, so all 128 index bytes still fit, from offset 0.
    EXPECT_EQ(system->allocVerticesAndIndices(&vertices, 64, &vertexOffset, &indices, 128, &indexOffset), 0);
    EXPECT_EQ(vertexOffset, 64u);
    EXPECT_EQ(indexOffset, 0u);

    u8* tv = &sentinel;
    u8* ti = &sentinel;
    EXPECT_EQ(system->allocTempVerticesAndIndices(&tv, 193, &ti, 8), 1);
    EXPECT_EQ(tv, nullptr);
    EXPECT_EQ(ti, &sentinel);
    // The refused 193 bytes took nothing, so both temporary areas can still be filled to the last
    // byte.
    EXPECT_EQ(system->allocTempVerticesAndIndices(&tv, 192, &ti, 64), 0);
}

TEST_F(GpuParticleSystemTest, WithoutAnArenaEveryRequestFails) {
    sGpuParticle::tearDown();
    // An instance straight from the type's factory has no arena, unlike one made by setUp.
    auto* bare = static_cast<sGpuParticle*>(sGpuParticle::sDTI.newInstance());
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(sGpuParticle::get(), nullptr); // the factory publishes nothing
    EXPECT_EQ(bare->bufferSet(), nullptr);
    u32 offset = 3;
    // Zero bytes would fit any area, so the null here comes from the missing arena and not from
    // the size.
    EXPECT_EQ(bare->allocVertices(0, &offset), nullptr);
    EXPECT_EQ(offset, 0u);
    EXPECT_EQ(bare->allocTempIndices(0), nullptr);
    u8* v = nullptr;
    u8* i = nullptr;
    EXPECT_EQ(bare->allocTempVerticesAndIndices(&v, 0, &i, 0), 1);
    bare->beginFrame();
    bare->endFrame();
    EXPECT_EQ(bare->bufferSet(), nullptr);
    EXPECT_FALSE(bare->mDrawParticle);
    // The instance was never published, so the test owns it and has to delete it.
    delete bare;
    // No instance: no buffer; a set-up with any size 0 makes none.
    EXPECT_EQ(sGpuParticle::createBuffer(4), nullptr);
    // Each row sets another one of the four sizes to zero. A refused set-up must also leave no
    // instance published.
    const u32 sizes[][4] = {{0, 16, 16, 16}, {16, 0, 16, 16}, {16, 16, 0, 16}, {16, 16, 16, 0}};
    for (const auto& s : sizes) {
        EXPECT_EQ(sGpuParticle::setUp(s[0], s[1], s[2], s[3]), nullptr);
        EXPECT_EQ(sGpuParticle::get(), nullptr);
    }
}

TEST_F(GpuParticleSystemTest, ASizeRequestWithAnySizeZeroIsNotApplied) {
    // The nonzero values differ from the current 256 and 128, so a request applied only in part
    // would show in mVBSize or mIBSize.
    const u32 requests[][4] = {{0, 64, 64, 64}, {512, 0, 64, 64}, {512, 64, 0, 64}, {512, 64, 64, 0}};
    for (const auto& r : requests) {
        SCOPED_TRACE(testing::Message() << r[0] << " " << r[1] << " " << r[2] << " " << r[3]);
        system->requestSizes(r[0], r[1], r[2], r[3]);
        const GpuParticleBufferSet* before = system->bufferSet();
        system->endFrame();
        system->beginFrame();
        EXPECT_EQ(system->bufferSet(), before);
        EXPECT_EQ(system->mVBSize, 256u);
        EXPECT_EQ(system->mIBSize, 128u);
    }
    // With all four sizes nonzero the request takes effect at endFrame. The totals count both
    // buffers of a pair: 2 x 512 = 1024 and 2 x 64 = 128.
    system->requestSizes(512, 64, 96, 32);
    system->endFrame();
    EXPECT_EQ(system->mVBSize, 512u);
    EXPECT_EQ(system->mTotalVBSize, 1024u);
    EXPECT_EQ(system->mIBSize, 64u);
    EXPECT_EQ(system->mTotalIBSize, 128u);
    EXPECT_EQ(system->mTempVBSize, 96u);
    EXPECT_EQ(system->mTempIBSize, 32u);
    // The new arena starts unlocked.
    EXPECT_EQ(system->bufferSet()->mpVertexBase, nullptr);
    // The frame sizes were used up: the next frame does not rebuild.
    system->beginFrame();
    const GpuParticleBufferSet* rebuilt = system->bufferSet();
    system->endFrame();
    EXPECT_EQ(system->bufferSet(), rebuilt);
}

TEST_F(GpuParticleSystemTest, TheFrameOfARebuildKeepsThePreviousUsedSizes) {
    u32 offset = 0;
    ASSERT_NE(system->allocVertices(64, &offset), nullptr);
    ASSERT_NE(system->allocIndices(32, &offset), nullptr);
    ASSERT_NE(system->allocTempVertices(16), nullptr);
    ASSERT_NE(system->allocTempIndices(8), nullptr);
    // endFrame copies the bytes taken from each area into the statistics and moves on to buffer 1
    // of both pairs.
    system->endFrame();
    EXPECT_EQ(system->mUsedVBSize, 64u);
    EXPECT_EQ(system->mUsedIBSize, 32u);
    EXPECT_EQ(system->mUsedTempVBSize, 16u);
    EXPECT_EQ(system->mUsedTempIBSize, 8u);
    EXPECT_EQ(system->bufferSet()->mCurrentVertex, 1u);
    EXPECT_EQ(system->bufferSet()->mCurrentIndex, 1u);

    system->beginFrame();
    ASSERT_NE(system->allocVertices(128, &offset), nullptr);
    // Requested while 128 vertex bytes are taken. The rebuild at endFrame skips the statistics, so
    // they still show the 64 and 8 of the frame before.
    system->requestSizes(512, 256, 128, 64);
    system->endFrame();
    EXPECT_EQ(system->mUsedVBSize, 64u);
    EXPECT_EQ(system->mUsedTempIBSize, 8u);

    system->beginFrame();
    // The first full frame on the new arena is recorded as usual: 100 vertex bytes, and 0 index
    // bytes because none were taken.
    ASSERT_NE(system->allocVertices(100, &offset), nullptr);
    system->endFrame();
    EXPECT_EQ(system->mUsedVBSize, 100u);
    EXPECT_EQ(system->mUsedIBSize, 0u);
}

TEST_F(GpuParticleSystemTest, TheDrawnCountIsSummedAfreshEachFrameAndEveryBufferIsReset) {
    GpuParticleBuffer* a = sGpuParticle::createPointBuffer(4);
    GpuParticleBuffer* b = sGpuParticle::createBuffer(4);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    cDraw* draw = view.draw();
    // Each buffer keeps one context per draw context index, so b's counts under 3 and 15 are
    // separate. The sum runs over buffers and contexts: 2 + 5 + 1 = 8.
    draw->mContextIndex = 3;
    a->context(draw).mDrawn = 2;
    b->context(draw).mDrawn = 5;
    draw->mContextIndex = 15;
    b->context(draw).mDrawn = 1;
    b->context(draw).mState = GpuParticleContext::kFailed;
    system->endFrame();
    EXPECT_EQ(system->mContextDrawNum, 8u);
    EXPECT_EQ(b->contextAt(15).mState, GpuParticleContext::kIdle);
    EXPECT_EQ(b->contextAt(3).mDrawn, 0u);
    // A frame with nothing drawn must give 0, which shows that the sum is not carried over and
    // that the contexts were cleared.
    system->beginFrame();
    system->endFrame();
    EXPECT_EQ(system->mContextDrawNum, 0u);
    // A released buffer no longer counts.
    a->context(draw).mDrawn = 4;
    b->context(draw).mDrawn = 6;
    // Released before the frame ends, so a's 4 drop out and only b's 6 are summed.
    sGpuParticle::releaseBuffer(a);
    system->beginFrame();
    system->endFrame();
    EXPECT_EQ(system->mContextDrawNum, 6u);
}

TEST_F(GpuParticleSystemTest, TheRegistryKeepsCreationOrderAndReleasesUnlinkTheirNeighbours) {
    // Three different create calls, to show that the kinds share one registry and one count.
    GpuParticleBuffer* a = sGpuParticle::createBuffer(1);
    GpuParticleBuffer* b = sGpuParticle::createLineBuffer(1);
    GpuParticleBuffer* c = sGpuParticle::createPolylineBuffer(1);
    ASSERT_TRUE(a != nullptr && b != nullptr && c != nullptr);
    EXPECT_EQ(system->mContextCount, 3u);
    EXPECT_EQ(system->registryHead(), a);
    EXPECT_EQ(system->registryTail(), c);
    // Neighbouring serials must differ, and the last one has to fit in 12 bits.
    EXPECT_NE(a->serial(), b->serial());
    EXPECT_NE(b->serial(), c->serial());
    EXPECT_LE(c->serial(), 0xFFFu);
    // Releasing the middle buffer joins its neighbours in both directions; releasing the last one
    // then moves the tail back to a.
    sGpuParticle::releaseBuffer(b);
    EXPECT_EQ(a->mpRegistryNext, c);
    EXPECT_EQ(c->mpRegistryPrev, a);
    EXPECT_EQ(system->mContextCount, 2u);
    sGpuParticle::releaseBuffer(c);
    EXPECT_EQ(system->registryTail(), a);
    EXPECT_EQ(a->mpRegistryNext, nullptr);
    // Releasing null is allowed and leaves the count alone.
    sGpuParticle::releaseBuffer(nullptr);
    EXPECT_EQ(system->mContextCount, 1u);
}

TEST_F(GpuParticleSystemTest,
       ReleasingWithACountOfZeroLeavesTheBufferAndReleasingTheOnlyOneEmptiesTheRegistry) {
    GpuParticleBuffer* only = sGpuParticle::createBuffer(2);
    ASSERT_NE(only, nullptr);
    // Set by hand to a state that disagrees with the list. A release at count 0 returns without
    // unlinking or deleting, so the count cannot wrap below zero.
    system->mContextCount = 0;
    sGpuParticle::releaseBuffer(only);
    EXPECT_EQ(system->registryHead(), only);
    EXPECT_EQ(system->registryTail(), only);
    EXPECT_EQ(only->capacity(), 2u); // still alive
    // Restores the true count so that the second release goes through and both ends of the
    // registry become null.
    system->mContextCount = 1;
    sGpuParticle::releaseBuffer(only);
    EXPECT_EQ(system->registryHead(), nullptr);
    EXPECT_EQ(system->registryTail(), nullptr);
    EXPECT_EQ(system->mContextCount, 0u);
}

TEST_F(GpuParticleSystemTest, TheNodeBufferIsTheOnlyKindOfItsOwnAndEveryCreateTakesTheCapacity) {
    // Asking for more than a kind's limit gives the limit: 20000 quads become 16384 and 20000 node
    // quads become 10922, while 20000 points or lines are kept. The last row asks for exactly the
    // limit and gets it.
    struct Case {
        const char* what;
        GpuParticleBuffer* (*create)(u32);
        u32 asked;
        u32 kind;
        u32 capacity;
    } cases[] = {
        {"quads", &sGpuParticle::createBuffer, 20000, GpuParticleBuffer::kArena, 16384},
        {"points", &sGpuParticle::createPointBuffer, 20000, GpuParticleBuffer::kArena, 20000},
        {"lines", &sGpuParticle::createLineBuffer, 20000, GpuParticleBuffer::kArena, 20000},
        {"polylines", &sGpuParticle::createPolylineBuffer, 40000, GpuParticleBuffer::kArena, 32768},
        {"node quads", &sGpuParticle::createNodeBuffer, 20000, GpuParticleBuffer::kNode, 10922},
        {"quads within the limit", &sGpuParticle::createBuffer, 16384, GpuParticleBuffer::kArena, 16384},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GpuParticleBuffer* buffer = c.create(c.asked);
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(buffer->kind(), c.kind);
        EXPECT_EQ(buffer->capacity(), c.capacity);
        // A pending capacity is clamped the same way.
        buffer->setPendingCapacity(c.asked);
        EXPECT_EQ(buffer->pendingCapacity(), c.capacity);
        sGpuParticle::releaseBuffer(buffer);
    }
}

TEST_F(GpuParticleSystemTest, ThePropertiesComeInTheirGroupsWithTheStatisticsNotSaved) {
    DvPropertyList list;
    system->registerProperties(&list);
    std::vector<std::string> names;
    std::vector<u32> types;
    std::vector<u32> attributes;
    for (u32 i = 0; i < list.count(); ++i) {
        const DvProperty* p = list.getAt(i);
        // An entry without a name is stored as an empty string, so the three lists keep the same
        // indices as the property list.
        names.emplace_back(p->mName != nullptr ? p->mName : "");
        types.push_back(static_cast<u32>(p->type()));
        attributes.push_back(p->attributes());
    }
    // Finds the first entry of that name, or gives -1 when there is none.
    const auto at = [&](const char* name) {
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == name)
                return static_cast<s32>(i);
        return -1;
    };
    const s32 info = at("Context Info");
    ASSERT_GE(info, 0);
    EXPECT_EQ(types[info], static_cast<u32>(PropertyType::Group));
    EXPECT_EQ(names[info + 1], "mContextCount");
    EXPECT_EQ(attributes[info + 1], PropertyAttribute::Bookkeeping | PropertyAttribute::Transient);
    // The group spans four entries from info to info + 3, which is why the expected order below
    // starts at info + 4.
    EXPECT_EQ(types[info + 3], static_cast<u32>(PropertyType::GroupEnd));
    // An empty string stands where a group closes. The last two names follow the final group and
    // belong to none.
    const char* order[] = {"Vertex buffer",
                           "mVBSize",
                           "mTotalVBSize",
                           "mUsedVBSize",
                           "mTempVBSize",
                           "mUsedTempVBSize",
                           "",
                           "Index buffer",
                           "mIBSize",
                           "mTotalIBSize",
                           "mUsedIBSize",
                           "mTempIBSize",
                           "mUsedTempIBSize",
                           "",
                           "Reduction Buffer",
                           "mReductionDist",
                           "mAutoReduction",
                           "",
                           "Depth Blend",
                           "mNearStart",
                           "mNearEnd",
                           "mFarStart",
                           "mFarEnd",
                           "",
                           "mAlphaClip",
                           "mDrawParticle"};
    for (u32 i = 0; i < std::size(order); ++i)
        EXPECT_EQ(names[info + 4 + i], order[i]) << i;
    // Settings carry no attribute flags, in contrast to the statistic above, which is marked
    // transient.
    EXPECT_EQ(attributes[at("mReductionDist")], 0u);
    EXPECT_EQ(attributes[at("mAlphaClip")], 0u);
    EXPECT_EQ(types[at("mAutoReduction")], static_cast<u32>(PropertyType::Bool));
    EXPECT_EQ(types[at("mFarEnd")], static_cast<u32>(PropertyType::F32));
}

} // namespace gpu_particle_system_test
