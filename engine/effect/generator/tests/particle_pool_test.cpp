// The generator base's pool and lifecycle: binding to the element, the quality-scaled capacity, the
// record layout and its limits, the free and active lists, the attachment area, start, restart,
// stop and the origin shifts.
#include "engine/effect/generator/particle_generator.h"

#include "engine/app/unit/unit.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/memory/allocator.h"
#include "engine/effect/particle/billboard_axes.h"
#include "engine/effect/particle/effect_joint_slot.h"
#include "engine/effect/particle/effect_random_table.h"
#include "engine/effect/particle/tests/particle_test_support.h"
#include "engine/effect/unit/effect_unit.h"
#include "engine/render/draw/draw_context.h"
#include "tests/fixtures/effect/point_sprite_generator.h"

#include "engine/render/tests/draw_test_source.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace particle_test;

// Position of the vertex type nibble in mKindBits. Tests that skip init write the type there
// themselves, since the layout and the vertex work are sized from it.
constexpr u32 kPoolTestKindBitsVertexShift = 16;
// poolTestList writes this as the block's one seed, so chooseSeed has a single candidate and the
// draws of start can be predicted: the first reads table index 101, the second 102.
constexpr u32 kPoolTestSeed = 100;

// The base with nothing of a kind but empty frame passes.
class PoolTestGenerator : public cParticleGenerator {
public:
    // Reports work left while the active list has a head. It steps no particle, so ages and lists
    // change only where a test changes them.
    bool update() override { return mpActiveHead != nullptr; }
    void postUpdate() override {}
    void draw(cDraw*, u32, void*) override {}
    u32 calcNodeVertexSize() override { return mNodeVertexSize; }
    // Bytes that calcNodeVertexSize reports. The attachment test sets 80 and finds it, plus 32, in
    // the extra block of vertex type 3.
    u32 mNodeVertexSize = 0;
};

// Records of 128 bytes, aligned as the unit's pool buffer is.
struct alignas(16) PoolTestBuffer {
    // Storage is counted in whole Vector4s to get 16-byte alignment, rounded up: 100 bytes take 7
    // vectors. The 0xA5 fill keeps a field that setBuffer or allocParticle must write from passing
    // a check just because the memory was zero.
    explicit PoolTestBuffer(u32 bytes) : storage((bytes + 15) / 16) { std::memset(data(), 0xA5, bytes); }
    u8* data() { return reinterpret_cast<u8*>(storage.data()); }
    // The stride must be the generator's mStride, not sizeof(ParticleRecord): extra bytes per
    // record widen it. The index is not checked against the storage.
    ParticleRecord* record(u32 i, u32 stride) {
        return reinterpret_cast<ParticleRecord*>(data() + i * stride);
    }
    std::vector<Vector4> storage;
};

// Blocks as a test fills them; a zero offset leaves the element without the block.
struct PoolTestElement {
    u32 kind = kPlainKind;
    u32 thirdTag = 0;
    u32 drawTag = 0;
    bool particle = true;
    bool draw = true;
    // Runs after the seed has been written, so it may overwrite any default. A block that was left
    // out is passed as offset 0, which the callback must not write through; the third block is
    // always there.
    std::function<void(EflBuilder&, u32 common, u32 particle, u32 third, u32 draw)> fill = nullptr;
};

// Builds a list image with one element. Its four slots each pair a block offset with a tag:
// common, particle with the kind, third with the emission and life tag, draw with the vertex tag.
EflImage poolTestList(const PoolTestElement& e) {
    EflBuilder list(1);
    const u32 common = list.addCommonBlock();
    const u32 particle = e.particle ? list.addParticleBlock() : 0;
    const u32 third = list.addBlock(64);
    const u32 draw = e.draw ? list.addDrawBlock() : 0;
    list.u8At(common, CommonBlock::kSeedCount, 1).u32At(common, CommonBlock::kSeeds, kPoolTestSeed);
    if (e.fill)
        e.fill(list, common, particle, third, draw);
    // The kind goes in the tag of the particle slot and is dropped to 0 together with the block.
    list.element(0,
                 {{common, 0}, {particle, e.particle ? e.kind : 0}, {third, e.thirdTag}, {draw, e.drawTag}});
    return list.build();
}

class PoolTest : public testing::Test {
protected:
    // May be called again within a test: the new list replaces and destroys the previous one, so a
    // generator bound to the earlier list must not be read afterwards.
    void build(const PoolTestElement& element) {
        list = loadList(poolTestList(element));
        owner.mpEffectList = list.get();
    }
    // Brings a generator to its started state. The seed has to be chosen before start, because
    // start draws the scales from the counters that the seed sets; the expected draws begin at
    // seed + 1.
    void initAndStart(PoolTestGenerator& g) {
        ASSERT_TRUE(g.init(&owner, 0, 0));
        g.chooseSeed();
        g.start();
        g.resetRandom();
    }

    // Declared first, so the effect system is up before the owner and the list are built and goes
    // down after both are destroyed.
    EffectSystemScope effect;
    RecordingEffect owner;
    std::unique_ptr<rEffectList> list;
};

// A generator laid out without an owner: `capacity` records of `recordSize` bytes.
void poolTestLayout(PoolTestGenerator& g, u32 capacity, u32 recordSize, u32 extra = 0) {
    // The capacity has to be in place before setRecordLayout, which multiplies it into the section
    // offsets and the buffer size. The kind bits and the particle block, where a test needs them,
    // must also be set before this call.
    g.mCapacity = static_cast<u16>(capacity);
    ASSERT_TRUE(g.setRecordLayout(recordSize, extra));
}

TEST_F(PoolTest, InitBindsTheBlocksAndSplitsTheTagsIntoTheKindBits) {
    // Third tag 0x31 splits into emission type 1 (low nibble, bits 8-11) and life mode 3 (high
    // nibble, bits 12-15). Of draw tag 0x12 the low nibble 2 lands twice, as vertex type and as
    // vertex routine; sizeVertexWork may change the routine later.
    build({.kind = kPlainKind, .thirdTag = 0x31, .drawTag = 0x12});
    PoolTestGenerator g;
    ASSERT_TRUE(g.init(&owner, 0, 0));
    EXPECT_FALSE(g.mParticleBlock.empty());
    EXPECT_FALSE(g.mThirdBlock.empty());
    EXPECT_FALSE(g.mDrawBlock.empty());
    EXPECT_EQ(g.mKindBits & 0xFFu, kPlainKind);
    EXPECT_EQ((g.mKindBits >> 8) & 0xFu, 1u) << "emission type";
    EXPECT_EQ((g.mKindBits >> 12) & 0xFu, 3u) << "life mode";
    EXPECT_EQ((g.mKindBits >> 16) & 0xFu, 2u) << "vertex type: the tag's low nibble";
    EXPECT_EQ((g.mKindBits >> 20) & 0xFu, 2u) << "vertex routine";

    // The list has one element, so index 1 is the first one past its end.
    PoolTestGenerator past;
    EXPECT_FALSE(past.init(&owner, 1, 0)) << "the manager's init fails past the elements";
}

TEST_F(PoolTest, AnElementWithoutParticleBlockKeepsTheScalarDefaultsAndAxisCodes) {
    // With neither block present, start must leave its defaults: a scalar of 1 with no range, an
    // empty parameter view, and zero in bits 16-27 of mDrawBits.
    build({.particle = false, .draw = false});
    PoolTestGenerator bare;
    initAndStart(bare);
    EXPECT_TRUE(bare.mParticleBlock.empty());
    EXPECT_TRUE(bare.mDrawBlock.empty());
    EXPECT_EQ(bare.mFirstScalarBase, 1.0f);
    EXPECT_EQ(bare.mFirstScalarRange, 0.0f);
    EXPECT_TRUE(bare.mParticleParams.empty());
    EXPECT_EQ(bare.mDrawBits & 0x0FFF0000u, 0u) << "axis codes untouched";

    build({.fill = [](EflBuilder& b, u32, u32 particle, u32, u32) {
        // The scalar pair sits at +32 and +36 of the particle block. The parameter view also
        // begins at +32, so the pair is the first 8 bytes of that view.
        b.f32At(particle, 32, 2.5f).f32At(particle, 36, 0.5f);
    }});
    PoolTestGenerator full;
    initAndStart(full);
    EXPECT_EQ(full.mFirstScalarBase, 2.5f);
    EXPECT_EQ(full.mFirstScalarRange, 0.5f);
    EXPECT_EQ(full.mParticleParams.data(), full.mParticleBlock.data() + 32);
    EXPECT_EQ((full.mDrawBits >> 16) & 0xFu, 4u);
    EXPECT_EQ((full.mDrawBits >> 20) & 0xFu, 6u);
    EXPECT_EQ((full.mDrawBits >> 24) & 0xFu, 6u);
}

// The element asks for 100 records. The rows bracket the count at which scaling starts: at level 0
// a count of 2+1 keeps 100 and 3+1 drops to 31; at level 1 a count of 1+0 keeps 100 and 1+1 drops
// to 56. Level 2 keeps 100, and so does flag value 4 at both lower levels.
TEST_F(PoolTest, CapacityScalesWithTheQualityLevelUnlessTheElementOptsOut) {
    struct Case {
        u32 level, countBase, countRange, flags, expected;
    };
    const Case cases[] = {
        {0, 3, 1, 0, 31},  {1, 1, 1, 0, 56},  {2, 3, 1, 0, 100}, {0, 3, 1, 4, 100}, {1, 1, 1, 4, 100},
        {0, 2, 1, 0, 100}, {1, 1, 0, 0, 100}, {1, 3, 1, 0, 56},  {0, 0, 0, 0, 100},
    };
    for (const Case& c : cases) {
        build({.fill = [&](EflBuilder& b, u32 common, u32, u32, u32) {
            // Common block fields: flags at kFlags, capacity at +12, and the emission count as
            // base at +72 and range at +74.
            b.u32At(common, CommonBlock::kFlags, c.flags).u16At(common, 12, 100);
            b.u16At(common, 72, c.countBase).u16At(common, 74, c.countRange);
        }});
        // The level must be set before init, which fixes the capacity; the capacity is read right
        // after init, before any start.
        owner.setParticleVolume(c.level);
        ASSERT_EQ(owner.getParticleVolume(), c.level);
        PoolTestGenerator g;
        ASSERT_TRUE(g.init(&owner, 0, 0));
        EXPECT_EQ(g.mCapacity, c.expected)
            << "level " << c.level << " count " << c.countBase << "+" << c.countRange << " flags " << c.flags;
        EXPECT_EQ(g.getCapacity(), c.expected);
    }
}

// The sections follow one another in the pool, each starting where the last one ends. First case:
// record 128 plus extra 20 rounded to 32 gives stride 160, so ten records end at 1600, vertex
// blocks of 96 at 2560, life records of 48 at 3040 and extra points of 48 at 3520, the total.
TEST(PoolTestLayout, PoolBufferHoldsRecordsThenVertexBlocksLifeRecordsAndExtraPoints) {
    struct Case {
        u32 kind, vertexType, lifeMode, capacity, record, extra;
        bool extraPoints;
        u32 stride, vertexBlock, lifeRecord, vertexOffset, lifeOffset, extraOffset, total;
    };
    // Padding shows in the smaller cases. In the second, 3 records of 128 end at 384, 3 vertex
    // blocks of 64 at 576, and 12 bytes of life records take 16, giving 592. In the third, 130
    // rounds to 144 and 1 to 16, giving stride 160; its vertex offset still marks the end of the
    // records although the block size is 0.
    const Case cases[] = {
        // 10 x 160; 10 x 96; 10 x 48; 10 x 48.
        {4, 2, 7, 10, 128, 20, true, 160, 96, 48, 1600, 2560, 3040, 3520},
        // Lens flares never take extra points; 3 four-byte life records round up to 16.
        {7, 0, 0, 3, 120, 0, true, 128, 64, 4, 384, 576, 0, 592},
        // Vertex types past 8 have no block.
        {4, 9, 1, 2, 130, 1, false, 160, 0, 16, 320, 320, 0, 352},
        {4, 8, 9, 1, 128, 0, false, 128, 160, 4, 128, 288, 0, 304},
    };
    for (const Case& c : cases) {
        u8 particle[8] = {};
        // Both bits of the particle block's byte 2 are set for the extra points. The lens flare
        // case sets them too and still gets none, so the kind overrides the bits.
        if (c.extraPoints)
            particle[2] = (1u << 2) | (1u << 7);
        PoolTestGenerator g;
        g.mParticleBlock = EffectDataView(particle, sizeof(particle));
        // Kind in bits 0-7, life mode in 12-15, vertex type in 16-19: the same packing that init
        // makes from the tags. It must be written before the layout, which takes the vertex block
        // and life record sizes from it.
        g.mKindBits = c.kind | (c.lifeMode << 12) | (c.vertexType << kPoolTestKindBitsVertexShift);
        poolTestLayout(g, c.capacity, c.record, c.extra);
        EXPECT_EQ(g.mRecordSize % 16, 0u);
        EXPECT_EQ(g.mStride, c.stride) << c.kind;
        EXPECT_EQ(g.mVertexBlockSize, c.vertexBlock);
        EXPECT_EQ(g.mLifeRecordSize, c.lifeRecord);
        EXPECT_EQ(g.mVertexOffset, c.vertexOffset);
        EXPECT_EQ(g.mLifeRecordOffset, c.lifeOffset);
        EXPECT_EQ(g.mExtraPointOffset, c.extraOffset);
        // An offset of 0 stands for no extra points; it can't be a real position, since the
        // records begin at 0.
        EXPECT_EQ(g.mExtraPointSize, c.extraOffset != 0 ? 48u : 0u);
        EXPECT_EQ(g.mBufferSize, c.total);
    }
}

TEST(PoolTestLayout, RecordsThatDoNotFitSixteenBitsAreRefusedWithACreationError) {
    struct Case {
        u32 capacity, record, extra, vertexType;
        bool ok;
    };
    // Both parts round up to 16 before they are added, and the sum may reach 65520 at most. 65521
    // rounds to 65536 and is refused; 128 + 65392 is exactly 65520 and passes; one byte more
    // rounds to 65408 and makes 65536. 0xFFFFFFF0 + 32 would wrap to 16 in 32 bits, so it must be
    // refused before such a sum is trusted. A record size of 0 is refused even with extra bytes.
    const Case cases[] = {
        {1, 0, 0, 0, false},         {1, 0, 64, 0, false},           {1, 65520, 0, 0, true},
        {1, 65521, 0, 0, false},     {1, 65520, 1, 0, false},        {1, 128, 65392, 0, true},
        {1, 128, 65393, 0, false},   {1, 0xFFFFFFF0u, 32, 0, false}, {65535, 65520, 0, 9, true},
        {65535, 65520, 0, 0, false}, // the vertex blocks take the pool past 32 bits
    };
    for (const Case& c : cases) {
        // A fresh owner for each case, because a refused layout raises the creation error on the
        // owner and the flag would carry over to the next case.
        uEffect owner;
        PoolTestGenerator g;
        g.mpOwner = &owner;
        g.mCapacity = static_cast<u16>(c.capacity);
        // Vertex type 9 has no vertex block, which is what lets 65535 records of 65520 bytes pass:
        // 4293853200 bytes, with the small life records still below 2^32. The same pool with
        // vertex type 0 goes over.
        g.mKindBits = c.vertexType << kPoolTestKindBitsVertexShift;
        EXPECT_EQ(g.setRecordLayout(c.record, c.extra), c.ok) << c.record << " + " << c.extra;
        EXPECT_EQ(owner.hasFlag(uBaseEffect::kErrorCreation), !c.ok) << c.record << " + " << c.extra;
        if (!c.ok) {
            EXPECT_EQ(g.mRecordSize, 0u) << "nothing is laid out";
            EXPECT_EQ(g.mStride, 0u);
            EXPECT_EQ(g.mBufferSize, 0u);
        } else {
            EXPECT_EQ(g.mRecordSize, (c.record + 15) & ~15u);
            EXPECT_EQ(g.mStride, g.mRecordSize + ((c.extra + 15) & ~15u));
        }
    }
}

TEST(PoolTestLists, SetBufferChainsEveryRecordIntoTheFreeListInIndexOrder) {
    PoolTestGenerator g;
    // The 16 extra bytes make the stride larger than the record, so links stepped by the record
    // size would miss the expected addresses.
    poolTestLayout(g, 4, sizeof(ParticleRecord), 16);
    PoolTestBuffer buffer(g.mBufferSize);
    ASSERT_TRUE(g.setBuffer(buffer.data()));
    EXPECT_EQ(g.mpBuffer, buffer.data());
    EXPECT_EQ(g.mpActiveHead, nullptr);
    EXPECT_EQ(g.mpActiveTail, nullptr);
    EXPECT_EQ(g.mpFreeHead, buffer.record(0, g.mStride));
    EXPECT_EQ(g.mpFreeTail, buffer.record(3, g.mStride));
    for (u32 i = 0; i < 4; ++i) {
        ParticleRecord* p = buffer.record(i, g.mStride);
        EXPECT_EQ(p->mIndex, i);
        // The buffer came in filled with 0xA5, so setBuffer itself has to write the index, the
        // links and the cleared live bit.
        EXPECT_EQ(p->mHalfBits & ParticleRecord::kHalfLive, 0u);
        EXPECT_EQ(p->mpPrev, i == 0 ? nullptr : buffer.record(i - 1, g.mStride));
        EXPECT_EQ(p->mpNext, i == 3 ? nullptr : buffer.record(i + 1, g.mStride));
    }

    // A null buffer is accepted and empties the free list, so later allocations return null
    // instead of reaching into the old memory.
    ASSERT_TRUE(g.setBuffer(nullptr));
    EXPECT_EQ(g.mpFreeHead, nullptr);
    EXPECT_EQ(g.mpFreeTail, nullptr);
    EXPECT_EQ(g.allocParticle(1), nullptr);

    PoolTestGenerator unlaid;
    // Capacity without a layout means a stride of 0. Chaining would put all four records at the
    // same address, so the lists stay empty even though a buffer was given.
    unlaid.mCapacity = 4;
    ASSERT_TRUE(unlaid.setBuffer(buffer.data()));
    EXPECT_EQ(unlaid.mpFreeHead, nullptr) << "no layout: no records to chain";
    EXPECT_EQ(unlaid.allocParticle(1), nullptr);
}

// With one record, head and tail are the same pointer, so each move between the lists has to clear
// both ends of one list and set both ends of the other.
TEST(PoolTestLists, APoolOfOneHoldsOneLiveParticleAndTakesItBack) {
    PoolTestGenerator g;
    poolTestLayout(g, 1, sizeof(ParticleRecord));
    // Template for mParticleState: allocParticle copies it into the new record, as the check for
    // 0x4000 below shows.
    g.mRecordInitFlags = 0x4000;
    PoolTestBuffer buffer(g.mBufferSize);
    g.setBuffer(buffer.data());
    ParticleRecord* record = buffer.record(0, g.mStride);

    ParticleRecord* p = g.allocParticle(77);
    ASSERT_EQ(p, record);
    EXPECT_EQ(p->mTag, 77u);
    EXPECT_EQ(p->mHalfBits & 0xFu, ParticleRecord::kHalfBitsAllocated)
        << "current first half, previous second, live";
    EXPECT_EQ(p->currentHalf(), 0u);
    EXPECT_EQ(p->previousHalf(), 1u);
    EXPECT_EQ(p->mTexIndex, 0u);
    EXPECT_EQ(p->mAge, 0u);
    EXPECT_EQ(p->mpUnit, nullptr);
    EXPECT_EQ(p->mParticleState, 0x4000u);
    EXPECT_EQ(g.mpActiveHead, p);
    EXPECT_EQ(g.mpActiveTail, p);
    EXPECT_EQ(g.mpFreeHead, nullptr);
    EXPECT_EQ(g.mpFreeTail, nullptr);
    EXPECT_EQ(g.allocParticle(78), nullptr) << "the pool is full";

    // freeParticle returns the particle that followed in the active list, null at the end, so a
    // loop can free while it walks without reading the freed record's links.
    EXPECT_EQ(g.freeParticle(p), nullptr);
    EXPECT_EQ(g.mpActiveHead, nullptr);
    EXPECT_EQ(g.mpActiveTail, nullptr);
    EXPECT_EQ(g.mpFreeHead, record);
    EXPECT_EQ(g.mpFreeTail, record);
    EXPECT_EQ(record->mpNext, nullptr);
    EXPECT_EQ(record->mHalfBits & ParticleRecord::kHalfLive, 0u);
    EXPECT_EQ(g.allocParticle(79), record) << "the freed record is the one free record";
}

TEST(PoolTestLists, FreeingKeepsBothListsLinkedAndHandsOnTheNextParticle) {
    PoolTestGenerator g;
    poolTestLayout(g, 4, sizeof(ParticleRecord));
    PoolTestBuffer buffer(g.mBufferSize);
    g.setBuffer(buffer.data());
    ParticleRecord* p[4];
    for (u32 i = 0; i < 4; ++i)
        p[i] = g.allocParticle(static_cast<u16>(i));

    // The allocations were appended in order, so the active list is 0, 1, 2, 3. Freeing 1 takes
    // out a middle record, then 3 the tail, then 0 the head; only 2 stays active and the free list
    // reads 1, 3, 0.
    EXPECT_EQ(g.freeParticle(p[1]), p[2]);
    EXPECT_EQ(p[0]->mpNext, p[2]);
    EXPECT_EQ(p[2]->mpPrev, p[0]);
    EXPECT_EQ(g.freeParticle(p[3]), nullptr) << "the tail has no next";
    EXPECT_EQ(g.mpActiveTail, p[2]);
    EXPECT_EQ(g.freeParticle(p[0]), p[2]);
    EXPECT_EQ(g.mpActiveHead, p[2]);
    EXPECT_EQ(p[2]->mpPrev, nullptr);
    // Returned at the free tail, in the order freed; the next allocation takes the oldest.
    EXPECT_EQ(g.mpFreeHead, p[1]);
    EXPECT_EQ(p[1]->mpNext, p[3]);
    EXPECT_EQ(p[3]->mpNext, p[0]);
    EXPECT_EQ(g.mpFreeTail, p[0]);
    EXPECT_EQ(g.allocParticle(9), p[1]);

    // By now records 2 and 1 are active and 3 and 0 are free, so the call has to join two lists
    // that both hold records.
    g.freeAllParticles();
    EXPECT_EQ(g.mpActiveHead, nullptr);
    EXPECT_EQ(g.mpActiveTail, nullptr);
    u32 free = 0;
    // The bound of 8 ends the walk if bad links ever form a loop; the count would then be 8
    // instead of 4.
    for (ParticleRecord* r = g.mpFreeHead; r != nullptr && free < 8; r = r->mpNext)
        ++free;
    EXPECT_EQ(free, 4u);
}

TEST(PoolTestLists, FreeingAParticleKillsTheUnitItCarries) {
    PoolTestGenerator g;
    poolTestLayout(g, 1, sizeof(ParticleRecord));
    PoolTestBuffer buffer(g.mBufferSize);
    g.setBuffer(buffer.data());
    // The unit is a local that outlives the particle, so its state can still be read after
    // freeParticle has killed it. The particle's pointer must be cleared too, or the next use of
    // the record would carry a dead unit.
    cUnit unit;
    ASSERT_TRUE(unit.isAlive());
    ParticleRecord* p = g.allocParticle(0);
    p->attachUnit(&unit);
    g.freeParticle(p);
    EXPECT_FALSE(unit.isAlive());
    EXPECT_EQ(p->mpUnit, nullptr);
}

TEST(PoolTestWork, WorkSizesByVertexType) {
    struct Case {
        u32 n, type, subKind, expected;
    };
    // Type 3 with n = 4: 32 * 4 = 128 for the points, then 160 + 48 * 4 = 352 for the rope record,
    // 480 in all. No nodes need no bytes. Types 0, 7 and 12 share one size at n = 4, and type 5 is
    // the one whose size is checked against several sub-kinds.
    const Case cases[] = {
        // Type 3: 32n of points, then the rope record (160 bytes and 48n of arrays).
        {0, 1, 0, 0},   {4, 1, 0, 224}, {4, 2, 0, 240}, {4, 3, 0, 480},  {4, 4, 0, 192},
        {4, 5, 0, 192}, {9, 5, 1, 96},  {1, 5, 2, 176}, {1, 5, 3, 16},   {1, 5, 4, 0},
        {4, 6, 0, 336}, {4, 0, 0, 192}, {4, 7, 0, 192}, {4, 12, 0, 192},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cParticleGenerator::workSizeForType(c.n, c.type, c.subKind), c.expected)
            << c.n << " of type " << c.type << "/" << c.subKind;
}

// The area holds up to three parts in fixed order: the 48-byte direction, the vertex extra block,
// then the kind's own bytes. In the type 4 row that is 48 + 288 + 16 = 352. Type 5 without its
// block at +112 is refused, and nothing is allocated.
TEST(PoolTestWork, AttachmentAreaPerVertexType) {
    struct Case {
        u32 vertexType;
        u32 drawFlags;
        u32 nodeCount;
        u32 type5Block;
        bool direction;
        u32 kindBytes;
        bool ok;
        u32 size;  // of the area
        u32 extra; // bytes of the vertex extra block (0: none)
        u32 routine;
    };
    const Case cases[] = {
        {0, 0, 0, 0, false, 64, true, 64, 0, 0},
        {7, 0, 0, 0, true, 0, true, 48, 0, 7},
        {1, 0, 0, 0, false, 16, true, 16, 0, 1},
        {1, 1u << 24, 0, 0, false, 16, true, 16, 0, 9},
        {2, 1u << 24, 0, 0, false, 16, true, 16, 0, 10},
        {8, 1u << 24, 0, 0, false, 16, true, 16, 0, 11},
        {3, 0, 0, 0, false, 0, true, 32 + 80, 32 + 80, 3},   // the strip kinds' node bytes plus 32
        {4, 0, 2, 0, true, 16, true, 48 + 288 + 16, 288, 4}, // two rope points, the rope record, 32
        {5, 0, 0, 0, false, 0, false, 0, 0, 5},
        {5, 0, 0, 200, false, 0, true, 32, 32, 5},
        {6, 0, 0, 0, true, 0, true, 80, 32, 6},
        {9, 0, 0, 0, false, 32, true, 32, 0, 9},
    };
    for (const Case& c : cases) {
        DvAllocator* allocator = getClassAllocator(&cParticleGenerator::sDTI);
        // Taken before the inner scope opens. The generator is destroyed at the end of that scope,
        // so the check after it sees the allocator with the area already returned.
        const u32 usedBefore = allocator->usedSize();
        {
            u8 draw[256] = {};
            // Draw block fields used by the sizing: flags at +0, the offset of the vertex-type
            // sub-block at +6, the type 5 offset at +112 and the node count at +120. The sub-block
            // starts at 128, past all of them.
            std::memcpy(draw, &c.drawFlags, 4);
            draw[6] = 128; // the vertex-type sub-block
            draw[120] = static_cast<u8>(c.nodeCount);
            std::memcpy(draw + 112, &c.type5Block, 4);
            u8 particle[64] = {};
            particle[2] = c.direction ? 1u << 6 : 0;
            PoolTestGenerator g;
            g.mNodeVertexSize = 80;
            g.mDrawBlock = EffectDataView(draw, sizeof(draw));
            g.mParticleBlock = EffectDataView(particle, sizeof(particle));
            // The routine nibble starts equal to the vertex type, as init leaves it;
            // sizeVertexWork then rewrites it where the draw flags ask for it.
            g.mKindBits = (c.vertexType << kPoolTestKindBitsVertexShift) | (c.vertexType << 20);
            ASSERT_EQ(g.sizeVertexWork(c.kindBytes), c.ok) << "type " << c.vertexType;
            EXPECT_EQ(g.mAttachSize, c.size) << "type " << c.vertexType;
            EXPECT_EQ((g.mKindBits >> 20) & 0xFu, c.routine) << "type " << c.vertexType;
            EXPECT_EQ(g.mVertexSubBlock.data(), c.vertexType <= 8 ? draw + 128 : nullptr);
            // On refusal the three pointers stay null, and the case ends here because there is no
            // area to look into.
            if (!c.ok) {
                EXPECT_EQ(g.mpAttachArea, nullptr);
                EXPECT_EQ(g.mpVertexExtra, nullptr);
                EXPECT_EQ(g.mpDirection, nullptr);
                continue;
            }
            auto* area = static_cast<u8*>(g.mpAttachArea);
            ASSERT_NE(area, nullptr);
            EXPECT_GT(allocator->usedSize(), usedBefore);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(area) % 16, 0u);
            EXPECT_EQ(g.mpDirection, c.direction ? reinterpret_cast<ParticleDirection*>(area) : nullptr);
            // The extra block moves back by 48 only when a direction is present. For type 6 with a
            // direction it begins at 48 and ends at 80, the whole area, so the loop over the
            // kind's bytes has nothing to check.
            const u32 extraAt = c.direction ? 48 : 0;
            EXPECT_EQ(g.mpVertexExtra, c.extra != 0 ? area + extraAt : nullptr);
            // The kind's bytes at the end are zero.
            for (u32 i = extraAt + c.extra; i < c.size; ++i)
                ASSERT_EQ(area[i], 0u) << "type " << c.vertexType << " byte " << i;
        }
        EXPECT_EQ(allocator->usedSize(), usedBefore) << "the area goes back at destruction";
    }
}

TEST(PoolTestWork, VertexExtraBlockDrawsFourRandomsAndTheirProducts) {
    u8 draw[256] = {};
    // Four base and range pairs, read from +80 of the draw block. The third has range 0 and so
    // always gives 0.5, yet it still uses up a draw: the counter goes from 41 to 45.
    const f32 pairs[8] = {1.0f, 2.0f, -1.0f, 4.0f, 0.5f, 0.0f, 3.0f, 1.0f};
    std::memcpy(draw + 80, pairs, sizeof(pairs));
    PoolTestGenerator g;
    g.mDrawBlock = EffectDataView(draw, sizeof(draw));
    g.mKindBits = 6u << kPoolTestKindBitsVertexShift;
    g.mCounterA = 41;
    ASSERT_TRUE(g.sizeVertexWork(0));
    f32 v[4];
    // The counter steps before each read, so the first value comes from index 42, not 41. Each
    // value is random * range + base.
    for (u32 i = 0; i < 4; ++i)
        v[i] = EffectRandomTable::floatAt(42 + i) * pairs[2 * i + 1] + pairs[2 * i];
    Vector4 block[2];
    std::memcpy(block, g.mpVertexExtra, sizeof(block));
    EXPECT_EQ(g.mCounterA, 45u);
    EXPECT_FLOAT_EQ(block[1].x, v[0]);
    EXPECT_FLOAT_EQ(block[1].y, v[1]);
    EXPECT_FLOAT_EQ(block[1].z, v[2]);
    EXPECT_FLOAT_EQ(block[1].w, v[3]);
    // The first vector holds the first three values already multiplied by the fourth; the second
    // vector keeps all four as drawn.
    EXPECT_FLOAT_EQ(block[0].x, v[0] * v[3]);
    EXPECT_FLOAT_EQ(block[0].y, v[1] * v[3]);
    EXPECT_FLOAT_EQ(block[0].z, v[2] * v[3]);
    EXPECT_EQ(block[0].w, 0.0f);
}

TEST_F(PoolTest, StartDrawsTheScalesAndCopiesTheBlockFields) {
    build(
        {.drawTag = 0, .fill = [](EflBuilder& b, u32 common, u32 particle, u32, u32 draw) {
             // Base and range pairs: the overall scale at +64 and +68, then the x, y and z scales
             // at +136, +144 and +152, each followed by its range.
             b.f32At(common, 64, 2.0f).f32At(common, 68, 1.0f);
             b.f32At(common, 136, 1.0f).f32At(common, 140, 0.5f);
             b.f32At(common, 144, 2.0f).f32At(common, 148, 0.0f);
             b.f32At(common, 152, 3.0f).f32At(common, 156, 1.0f);
             b.u32At(common, 48, 0x37).u16At(common, 120, 0x0205).u16At(common, 122, 0x0901);
             b.u16At(common, 160, 12).f32At(common, 176, 0.25f).u16At(common, 180, 64).u16At(common, 182, 80);
             b.u32At(particle, 4, (1u << 18) | (1u << 21)).u32At(particle, 24, (1u << 16) | (1u << 18));
             b.u32At(particle, 8, 5);
             b.u32At(draw, 0, 1u << 4).u16At(draw, 4, 0x3500);
         }});
    PoolTestGenerator g;
    g.mGenFlags |= 1u << 8; // the attached direction's current half, left by an earlier run
    initAndStart(g);
    // Draws happen in a fixed order: overall scale, x, y, z. The y range is 0, so r[2] appears in
    // no expected value, but its draw still happens, which is why z uses r[3] and the count track
    // takes index seed + 5.
    const f32 r[4] = {
        EffectRandomTable::floatAt(kPoolTestSeed + 1), EffectRandomTable::floatAt(kPoolTestSeed + 2),
        EffectRandomTable::floatAt(kPoolTestSeed + 3), EffectRandomTable::floatAt(kPoolTestSeed + 4)};
    EXPECT_FLOAT_EQ(g.mRandomScale, r[0] * 1.0f + 2.0f);
    EXPECT_FLOAT_EQ(g.m3DScale.x, r[1] * 0.5f + 1.0f);
    EXPECT_FLOAT_EQ(g.m3DScale.y, 2.0f);
    EXPECT_FLOAT_EQ(g.m3DScale.z, r[3] * 1.0f + 3.0f);
    EXPECT_EQ(g.m3DScale.w, 0.0f);
    // The fifth draw is an integer cut to its low 16 bits.
    EXPECT_EQ(g.mCountTrackRandom, static_cast<u16>(EffectRandomTable::integerAt(kPoolTestSeed + 5)));
    EXPECT_NE(g.mState & (1u << 9), 0u) << "count from its track";
    EXPECT_NE(g.mState & (1u << 10), 0u) << "volume from its track";
    EXPECT_EQ(g.mSpreadCount, 12u);
    EXPECT_EQ(g.mShapeKind, 5u);
    EXPECT_EQ(g.mShapeDirMode, 2u);
    EXPECT_EQ(g.mDrawBits & 0xFFFFu, 0x7309u) << "spawn frame mode, LOD table 3, common +48 bits 0-3";
    EXPECT_EQ(g.mSpawnFlags, (1u << 0) | (1u << 1) | (1u << 4));
    EXPECT_EQ(g.mGenFlags & 0xFFu, 0x53u) << "Euler order 3, axis 5";
    // Bit 8, set before the start, is missing from the expected value: start has to clear it, or a
    // second run would begin on the wrong half of the attached direction.
    EXPECT_EQ(g.mGenFlags & 0xFF00u, (1u << 9) | (1u << 10) | (1u << 11) | (1u << 12) | (1u << 13));
    EXPECT_EQ(g.mFrameFlagsTemplate, 0x0200u);
    EXPECT_NE(g.mPacketFlags & 0x80u, 0u) << "particle block +8 is not zero";
    EXPECT_EQ(g.mRecordInitFlags, 0u);
    EXPECT_EQ(g.mColorA0, 0x00FFFFFFu);
    EXPECT_EQ(g.mColorB1, 0x00FFFFFFu);
    EXPECT_EQ(g.mWorldScale, 1.0f);
    EXPECT_EQ(g.mStretchRate, 0.01f);
    EXPECT_EQ(g.mPartIndex, 0u);
}

TEST_F(PoolTest, RestartReplaysTheRandomSequenceAndEmptiesThePool) {
    build({.thirdTag = 0x20, .fill = [](EflBuilder& b, u32 common, u32, u32, u32) {
               b.u16At(common, 12, 3).f32At(common, 68, 10.0f).f32At(common, 148, 4.0f);
               // The ramps start according to the sign of their rate. The period has 7 at +82 with
               // rate -1 and starts at 7; the pause has 9 at +86 with rate 1 and starts at 0.
               b.u16At(common, 82, 7).f32At(common, 88, -1.0f).u16At(common, 86, 9).f32At(common, 92, 1.0f);
           }});
    PoolTestGenerator g;
    initAndStart(g);
    // The capacity of 3 was read by init from +12, so the layout can follow the start here.
    ASSERT_TRUE(g.setRecordLayout(sizeof(ParticleRecord), 0));
    PoolTestBuffer buffer(g.mBufferSize);
    g.setBuffer(buffer.data());
    const f32 scale = g.mRandomScale;
    const Vector4 axes = g.m3DScale;
    EXPECT_EQ(g.mKindBits & ParticleKindBits::kHoldUntilStopped, 0u)
        << "life mode 2 with third +12 bit 0 clear";
    EXPECT_EQ(g.mPeriodRamp, 7.0f);
    EXPECT_EQ(g.mPauseRamp, 0.0f);

    g.allocParticle(0);
    g.allocParticle(1);
    // Moves the counter, sets generator flag bit 14 and stops, so that restart has something to
    // undo in each field checked below.
    EffectRandomTable::nextInteger(g.mCounterA);
    g.mGenFlags |= 1u << 14;
    g.stop(false);
    g.restart();
    // Restart puts both counters back to the seed and draws nothing itself. The start that follows
    // therefore reads the same table entries and must give exactly the same scales, which is why
    // they are compared without tolerance.
    EXPECT_EQ(g.mCounterA, kPoolTestSeed);
    EXPECT_EQ(g.mCounterB, kPoolTestSeed);
    EXPECT_EQ(g.mEmitState, 0u);
    EXPECT_EQ(g.mState & ParticleState::kStopping, 0u);
    EXPECT_EQ(g.mGenFlags & (1u << 14), 0u);
    EXPECT_EQ(g.mpActiveHead, nullptr);
    EXPECT_EQ(g.mpActiveTail, nullptr);
    g.start();
    EXPECT_EQ(g.mRandomScale, scale);
    EXPECT_EQ(g.m3DScale.x, axes.x);
    EXPECT_EQ(g.m3DScale.y, axes.y);
    EXPECT_EQ(g.m3DScale.z, axes.z);
}

// Only life modes 1, 2, 5 and 6 take the hold bit from +12 of the third block. The other modes
// hold until stopped whatever the block says.
TEST_F(PoolTest, HoldBitFollowsTheLifeMode) {
    for (u32 mode = 0; mode <= 9; ++mode) {
        for (u32 hold = 0; hold <= 1; ++hold) {
            build({.thirdTag = mode << 4,
                   .fill = [&](EflBuilder& b, u32, u32, u32 third, u32) { b.u32At(third, 12, hold); }});
            PoolTestGenerator g;
            initAndStart(g);
            const bool fromBlock = mode == 1 || mode == 2 || mode == 5 || mode == 6;
            EXPECT_EQ((g.mKindBits & ParticleKindBits::kHoldUntilStopped) != 0, !fromBlock || hold != 0)
                << "mode " << mode << " hold " << hold;
        }
    }
}

// Bit 0 of the flags at common +8 asks to finish at once. Bit 1 sends a normal stop to emit state
// 6, to wait and emit again, but an immediate stop ignores it and goes to 5 like the rest.
TEST(PoolTestStop, StopSendsTheEmissionToFinishOrToWaitAndEmitAgain) {
    struct Case {
        u32 flags;
        bool immediate;
        u32 emitState;
        bool stopped, finished;
    };
    const Case cases[] = {
        {0, false, 5, true, false}, {0, true, 5, true, false}, {2, false, 6, false, false},
        {2, true, 5, true, false},  {1, false, 5, true, true}, {3, false, 6, false, true},
    };
    for (const Case& c : cases) {
        u8 common[16] = {};
        std::memcpy(common + 8, &c.flags, 4);
        PoolTestGenerator g;
        g.mCommonBlock = EffectDataView(common, sizeof(common));
        g.mState = ParticleState::kEnabled;
        g.mKindBits = ParticleKindBits::kHoldUntilStopped;
        g.stop(c.immediate);
        EXPECT_EQ(g.mEmitState, c.emitState) << c.flags << " " << c.immediate;
        EXPECT_EQ((g.mState & ParticleState::kStopping) != 0, c.stopped) << c.flags << " " << c.immediate;
        // The running bit goes with the stopping bit: neither is set in the two cases that end in
        // state 6.
        EXPECT_EQ((g.mState & ParticleState::kRunning) != 0, c.stopped);
        EXPECT_EQ((g.mState & ParticleState::kFinishAtOnce) != 0, c.finished);
        // Only an immediate stop drops the hold; after a normal stop the bit is still there.
        EXPECT_EQ((g.mKindBits & ParticleKindBits::kHoldUntilStopped) != 0, !c.immediate);
    }
}

TEST(PoolTestShift, OriginShiftsMoveThePositionParticlesAndVertexPoints) {
    PoolTestGenerator g;
    // Vertex type 8 has a 160-byte block per record, with the point that an origin shift moves at
    // +96.
    g.mKindBits = 8u << kPoolTestKindBitsVertexShift;
    poolTestLayout(g, 3, sizeof(ParticleRecord));
    PoolTestBuffer buffer(g.mBufferSize);
    // Zeroes replace the 0xA5 fill so that a moved point reads as the offset itself. This must
    // come before setBuffer, which writes the links and indices into the same memory.
    std::memset(buffer.data(), 0, g.mBufferSize);
    g.setBuffer(buffer.data());
    ParticleRecord* a = g.allocParticle(0);
    ParticleRecord* b = g.allocParticle(1);
    g.freeParticle(a); // record 0 is free again and keeps its points
    g.mPosition = {1.0f, 1.0f, 1.0f, 0.0f};
    const Vector3 offset{1.0f, 2.0f, 3.0f, 0.0f};
    // shiftOrigin moves the generator's position and the live particles' vertex points; the
    // particle positions are checked after shiftParticles. Record 0 was freed and record 2 never
    // allocated, so only the point of record 1 may change.
    g.shiftOrigin(offset);
    EXPECT_EQ(g.mPosition.x, 2.0f);
    EXPECT_EQ(g.mPosition.z, 4.0f);
    // Reads one component of a record's point: the vertex section, plus index blocks, plus 96,
    // plus 4 per component. It copies the bytes because the buffer is raw memory.
    auto point = [&](u32 index, u32 c) {
        f32 v;
        std::memcpy(&v, buffer.data() + g.mVertexOffset + index * g.mVertexBlockSize + 96 + 4 * c, 4);
        return v;
    };
    EXPECT_EQ(point(1, 0), 1.0f);
    EXPECT_EQ(point(1, 1), 2.0f);
    EXPECT_EQ(point(1, 2), 3.0f);
    EXPECT_EQ(point(0, 0), 0.0f) << "free records stay";
    EXPECT_EQ(point(2, 0), 0.0f);

    g.shiftParticles(offset);
    // Both halves of the position move, so the step between the previous and the current position
    // is kept; w stays 0.
    EXPECT_EQ(b->mPos[0].y, 2.0f);
    EXPECT_EQ(b->mPos[1].z, 3.0f);
    EXPECT_EQ(b->mPos[1].w, 0.0f);
    EXPECT_EQ(a->mPos[0].x, 0.0f);
}

TEST(PoolTestShift, MotionShiftMovesTheStoredPointsOfTheFirstParticlesMotionKind) {
    // Record 256: base part, vector pair with the motion word, then the motion area (kind 3: the
    // chain points, then the rope record whose root an origin shift moves).
    struct Case {
        u32 motion, count;
        u32 at; // from the motion area; ~0: no point moves
    };
    const Case cases[] = {{2, 2, 64}, {0, 1, 32}, {3, 1, 32 + 144}, {1, 2, ~0u}};
    for (const Case& c : cases) {
        PoolTestGenerator g;
        poolTestLayout(g, 2, 256, 512);
        PoolTestBuffer buffer(g.mBufferSize);
        std::memset(buffer.data(), 0, g.mBufferSize);
        g.setBuffer(buffer.data());
        ParticleRecord* p = g.allocParticle(0);
        ParticleRecord* q = g.allocParticle(1);
        const u32 word = c.motion | (c.count << 8);
        // The motion word at +156 has the motion in its low byte and the count in the next. It is
        // written only into the first particle; the second keeps 0, yet its points must move in
        // the same way, since the first particle's word decides for the whole pool.
        std::memcpy(reinterpret_cast<u8*>(p) + 156, &word, 4);
        g.shiftParticlesByMotion({1.0f, 2.0f, 3.0f, 0.0f});
        for (ParticleRecord* r : {p, q}) {
            EXPECT_EQ(r->mPos[0].x, 1.0f);
            EXPECT_EQ(r->mPos[1].z, 3.0f);
            const u8* area = reinterpret_cast<const u8*>(r) + 256;
            for (u32 at = 0; at < 512; at += 4) {
                f32 v;
                std::memcpy(&v, area + at, 4);
                // Picks the x, y and z of the 16-byte points that should move. For motion 2 with
                // two points from 64, byte 72 is the z of the first, (72 - 64) % 16 = 8, so 3 is
                // expected, while byte 76 is its w and stays 0. Motion 3 moves one point whatever
                // the count.
                const bool moved = c.at != ~0u && at >= c.at &&
                                   at < c.at + 16 * (c.motion == 3 ? 1 : c.count) && (at - c.at) % 16 < 12;
                const f32 expected = moved ? static_cast<f32>((at - c.at) % 16 / 4 + 1) : 0.0f;
                ASSERT_EQ(v, expected) << "motion " << c.motion << " byte " << at;
            }
        }
    }
}

TEST_F(PoolTest, TransformScalesTheJointsRowsByTheOwnerAndSlotScales) {
    build({});
    PoolTestGenerator g;
    initAndStart(g);
    EffectJointSlot slot;
    slot.mPrimaryMatrix = identityMatrix();
    slot.mPrimaryMatrix.m[0][1] = 1.0f;
    slot.mPrimaryMatrix.m[3][0] = 5.0f;
    slot.mPrimaryMatrix.m[3][1] = 6.0f;
    slot.mPrimaryMatrix.m[3][2] = 7.0f;
    slot.mUniformScale = 2.0f;
    slot.mScale = {1.0f, 0.5f, 1.0f, 0.0f};
    g.mpJointSlot = &slot;
    // Set after the start, which draws its own value into this field.
    g.mRandomScale = 1.5f;
    owner.mParticleScale = 2.0f;
    owner.mParticle3DScale = {1.0f, 2.0f, 3.0f, 0.0f};
    // World scale: 1.5 * 2 (owner) * 2 (slot) = 6. The axis scales share 1.5 * 2 = 3 and multiply
    // it by the owner's and the slot's axis values: x 3 * 1 * 1 = 3, y 3 * 2 * 0.5 = 3, z 3 * 3 *
    // 1 = 9. Row 0 of the matrix is (1, 1, 0), so the scaled X axis is (3, 3, 0).
    g.updateTransform();
    // The size takes the slot's uniform scale, the rows its axis scales, not both: an effect at
    // scale k grows k times, not k squared.
    EXPECT_FLOAT_EQ(g.mWorldScale, 6.0f);
    EXPECT_FLOAT_EQ(g.mAxisScale.x, 3.0f);
    EXPECT_FLOAT_EQ(g.mAxisScale.y, 3.0f);
    EXPECT_FLOAT_EQ(g.mAxisScale.z, 9.0f);
    EXPECT_FLOAT_EQ(g.mScaledAxisX.x, 3.0f);
    EXPECT_FLOAT_EQ(g.mScaledAxisX.y, 3.0f);
    EXPECT_FLOAT_EQ(g.mScaledAxisY.y, 3.0f);
    EXPECT_FLOAT_EQ(g.mScaledAxisZ.z, 9.0f);
    EXPECT_EQ(g.mPosition.x, 5.0f);
    EXPECT_EQ(g.mPosition.z, 7.0f);
    EXPECT_NE(g.mState & (1u << 17), 0u);

    // A flag below the scale mode's bits leaves the scales in.
    slot.mFlagsA = 1u << 19;
    g.updateTransform();
    EXPECT_FLOAT_EQ(g.mWorldScale, 6.0f);
    EXPECT_FLOAT_EQ(g.mScaledAxisY.y, 3.0f);

    // A scale mode on the slot keeps its scales out; the world frame takes the identity rows.
    slot.mFlagsA = 1u << 20;
    g.mGenFlags |= 1u << 12;
    g.updateTransform();
    // Without the slot's uniform scale only 1.5 * 2 = 3 is left. The identity rows also remove the
    // 1 in row 0, so the Y part of the X axis falls from 3 to 0.
    EXPECT_FLOAT_EQ(g.mWorldScale, 3.0f);
    EXPECT_FLOAT_EQ(g.mScaledAxisX.x, 3.0f);
    EXPECT_EQ(g.mScaledAxisX.y, 0.0f);
    EXPECT_FLOAT_EQ(g.mScaledAxisZ.z, 9.0f);
    // The slot was declared after the generator and is destroyed before it, so the pointer is
    // dropped while it is still valid.
    g.mpJointSlot = nullptr;
}

// Out of every view (no camera is in use) under boundary types 2 and 3, the transform stops the
// generator at once; type 3 frees its particles too.
TEST_F(PoolTest, OutOfViewTheTransformStopsAtOnceAndType3FreesTheParticles) {
    build({});
    for (const u32 boundary : {2u, 3u}) {
        SCOPED_TRACE(boundary);
        PoolTestGenerator g;
        initAndStart(g);
        poolTestLayout(g, 2, sizeof(ParticleRecord));
        PoolTestBuffer buffer(g.mBufferSize);
        g.setBuffer(buffer.data());
        ASSERT_NE(g.allocParticle(0), nullptr);
        // Set by hand so that its removal proves the stop was the immediate kind, the one that
        // drops the hold.
        g.mKindBits |= ParticleKindBits::kHoldUntilStopped;
        g.mSeedWord |= ParticleCullMode::kSphere << ParticleSeedWord::kCullModeShift;
        owner.setBoundaryType(boundary);
        owner.setFlag(uBaseEffect::kModeFirstFrame, false); // past the effect's first frame
        g.updateTransform();
        EXPECT_NE(g.mState & ParticleState::kStopping, 0u);
        EXPECT_EQ(g.mKindBits & ParticleKindBits::kHoldUntilStopped, 0u) << "an immediate stop";
        // Under type 2 the particle that is already alive stays on the active list although the
        // emission has stopped.
        EXPECT_EQ(g.mpActiveHead != nullptr, boundary == 2);
    }
    owner.setBoundaryType(0);
}

TEST_F(PoolTest, BeginFrameTakesTheTextureRangeOnlyForTexturedCodes) {
    build({.fill = [](EflBuilder& b, u32, u32 particle, u32, u32) {
        b.u8At(particle, 22, 3).u8At(particle, 23, 4);
    }});
    // The fourth component is 9 so the check on mFrameOffset.w shows that only x, y and z are
    // taken over.
    effect->mForceVec = {1.0f, 2.0f, 3.0f, 9.0f};
    struct Case {
        u8 drawCode;
        bool vbInvalid;
        u32 base, count;
    };
    // 50 is the last draw code that takes the texture range from +22 and +23, and 51 the first
    // that doesn't. An invalid vertex buffer mode leaves the range empty for code 0 as well.
    const Case cases[] = {{0, false, 3, 4}, {50, false, 3, 4}, {51, false, 0, 0}, {0, true, 0, 0}};
    for (const Case& c : cases) {
        PoolTestGenerator g;
        initAndStart(g);
        owner.setFlag(uBaseEffect::kModeVBInvalid, c.vbInvalid);
        g.mDrawCode = c.drawCode;
        g.beginFrame();
        EXPECT_EQ(g.mTexIndexBase, c.base) << u32{c.drawCode};
        EXPECT_EQ(g.mTexIndexCount, c.count) << u32{c.drawCode};
        EXPECT_EQ(g.mFrameOffset.y, 2.0f);
        EXPECT_EQ(g.mFrameOffset.w, 0.0f);
        EXPECT_NE(g.mState & (1u << 16), 0u);
    }
    owner.setFlag(uBaseEffect::kModeVBInvalid, false);
}

TEST_F(PoolTest, DrawLodComesFromTheDistanceToTheViewThroughTheGeneratorsTable) {
    effect->mLOD[0] = {10.0f, 20.0f}; // table 0 gives levels 0, 1, 3
    Matrix44 view = identityMatrix();
    view.m[3][0] = 1.0f;
    view.m[3][1] = 2.0f;
    view.m[3][2] = 2.0f;
    const Matrix44 projection = identityMatrix();
    const s32 viewport[4] = {0, 0, 640, 480};
    TestDrawSource source;
    TestDrawContext drawContext;
    cDraw& context = *drawContext.draw;
    context.setViewProjection(&view, &projection, viewport, 1000.0f);
    // Confirms that the context kept the view's row 3, from which the distances below are
    // measured.
    ASSERT_EQ(context.getViewMatrix()->m[3][0], 1.0f);
    struct Case {
        u32 table;
        f32 distance;
        s32 lod;
    };
    // 9.95 from the view's row 3 (but more than 10 from its row 2).
    const Case cases[] = {{0, 5.0f, 0}, {0, 9.95f, 0}, {0, 15.0f, 1}, {0, 25.0f, 3}, {6, 25.0f, 0}};
    for (const Case& c : cases) {
        PoolTestGenerator g;
        g.mpOwner = &owner; // no joint slot: the effect's own position
        // The offset lies along y alone from the view's point (1, 2, 2), so the distance is
        // exactly the case's value.
        owner.mPos = {1.0f, 2.0f + c.distance, 2.0f, 0.0f};
        g.mDrawBits = c.table << 8;
        EXPECT_EQ(g.calcDrawLod(&context), c.lod) << "table " << c.table << " at " << c.distance;
    }
}

TEST_F(PoolTest, PointSpriteKindLaysOutBarePointRecords) {
    DvDTI* record = effect_fixtures::registerPointSpriteKind("cPoolTestPointSprite");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->parent(), &cParticleGenerator::sDTI);
    // Registering the same name again returns the existing record, so tests can share the kind
    // within one process.
    EXPECT_EQ(effect_fixtures::registerPointSpriteKind("cPoolTestPointSprite"), record);

    build({.fill = [](EflBuilder& b, u32 common, u32, u32, u32) { b.u16At(common, 12, 2); }});
    // Level 2 keeps the capacity the element asks for, so the size below can count on 2 records.
    owner.setParticleVolume(2);
    std::unique_ptr<DvObject> object(record->newInstance());
    auto* sprite = dynamic_cast<effect_fixtures::PointSpriteGenerator*>(object.get());
    ASSERT_NE(sprite, nullptr);
    ASSERT_TRUE(sprite->init(&owner, 0, 0));
    EXPECT_EQ(sprite->mRecordSize, sizeof(ParticleRecord));
    EXPECT_EQ(sprite->mStride, sizeof(ParticleRecord));
    // Each record brings a 64-byte vertex block, and two 4-byte life records round up to the final
    // 16.
    EXPECT_EQ(sprite->mBufferSize, 2 * (sizeof(ParticleRecord) + 64) + 16);
    PoolTestBuffer buffer(sprite->mBufferSize);
    sprite->setBuffer(buffer.data());
    sprite->start();
    EXPECT_TRUE(sprite->update()) << "a running generator goes on with nothing alive";
    // Clears the 0xA5 fill from the first vertex block before a particle uses it. One block is
    // enough, since only record 0 is allocated.
    std::memset(buffer.data() + sprite->mVertexOffset, 0, sprite->mVertexBlockSize);
    ParticleRecord* p = sprite->allocParticle(0);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(sprite->update());
    EXPECT_EQ(p->mAge, 1u) << "the base's pass steps the bare record";
}

TEST_F(PoolTest, AnEffectBuildsStartsAndDropsAPointSpritePool) {
    constexpr u32 kPointKind = effect_fixtures::kPointSpriteKind;
    // The kind is tied to this scope object, which is declared before the list is loaded so that
    // the build can find it.
    effect_fixtures::PointSpriteKindScope sprites(kPointKind);
    ASSERT_NE(sprites.record(), nullptr);
    // One element on a joint at the effect itself.
    EflBuilder builder(1, 1);
    const u32 joint = builder.addBlock(128);
    builder.u32At(joint, JointBlock::kPrimaryJointNo, 0xFFFFFFFFu)
        .f32At(joint, JointBlock::kPrimaryRotation + 12, 1.0f);
    builder.joint(0, joint);
    const u32 common = builder.addCommonBlock();
    builder.u32At(common, 0, 1).u32At(common, 4, 1).u16At(common, 12, 5);
    // The particle slot has offset 0 but still carries the kind, so the element has no particle
    // block and yet selects the point sprite.
    builder.element(0, {{common, 0}, {0, kPointKind}, {}, {}});
    list = loadList(builder.build());
    owner.mpEffectList = list.get();
    // Must come before buildGenerators, which places its joint table in this scratch memory.
    effect->allocScratch(256); // the build's joint table
    ASSERT_EQ(list->getElementInfo(0)->mStatus, 0u);
    owner.setParticleVolume(2);
    DvAllocator* allocator = getClassAllocator(&cParticleGenerator::sDTI);
    // Measured before the build, so that after destroyGenerators the equality covers whatever the
    // build took from this allocator.
    const u32 usedBefore = allocator->usedSize();
    ASSERT_TRUE(owner.buildGenerators()) << std::hex << owner.mEffectFlags;
    // The owner keeps the generator; this pointer and the particle's are only borrowed and must
    // not be used after destroyGenerators.
    auto* sprite = dynamic_cast<effect_fixtures::PointSpriteGenerator*>(owner.mpManagerTop);
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->getCapacity(), 5u);
    EXPECT_NE(sprite->mpBuffer, nullptr);
    u32 free = 0;
    for (ParticleRecord* r = sprite->mpFreeHead; r != nullptr && free < 8; r = r->mpNext)
        ++free;
    EXPECT_EQ(free, 5u);
    ParticleRecord* p = sprite->allocParticle(3);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->mIndex, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    // Called while a particle is still allocated: the generators have to give back their memory
    // without the particle being freed first.
    owner.destroyGenerators();
    EXPECT_EQ(allocator->usedSize(), usedBefore);
}

} // namespace
