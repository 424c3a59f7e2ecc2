/*
 * Exercises the pools that primitive lists draw their memory from: write buffers, texture handles
 * and shares of the sort storage. The first two work alike: a pool hands out slices front to back
 * until it is reset, and a client fills its slice and asks for another when the next item does not
 * fit. Running short gives a null pointer, handle 0 or a list-full code rather than an overrun.
 * The sort storage is instead divided evenly between the lists of one call.
 */
#include "engine/render/prim/prim_list.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(PrimBufferWrite, FitsTakesAFreshChunkAndFailsWhenThePoolIsShort) {
    cPrimBufferManager pool(kPrimBufferChunk + 0x100);
    ASSERT_NE(pool.base(), nullptr);
    cPrimBuffer buffer(&pool);

    // An empty slice takes a whole chunk.
    u8* first = buffer.beginWrite(0x100);
    EXPECT_EQ(first, pool.base());
    EXPECT_EQ(buffer.grantedSize(), kPrimBufferChunk);
    EXPECT_EQ(buffer.pendingSize(), 0x100u);
    // beginWrite() only makes bytes pending; endWrite() moves them to the committed count, where
    // the next write starts.
    buffer.endWrite();
    EXPECT_EQ(buffer.committedSize(), 0x100u);
    EXPECT_EQ(buffer.pendingSize(), 0u);

    // Exactly the rest of the slice still fits in it.
    EXPECT_EQ(buffer.beginWrite(kPrimBufferChunk - 0x100), pool.base() + 0x100);
    buffer.endWrite();
    EXPECT_EQ(pool.usedSize(), kPrimBufferChunk);

    // The next write takes a new slice: only 0x100 bytes are left in the pool.
    EXPECT_EQ(buffer.beginWrite(0x10), pool.base() + kPrimBufferChunk);
    EXPECT_EQ(buffer.grantedSize(), 0x100u);
    EXPECT_EQ(buffer.committedSize(), 0u);
    buffer.endWrite();
    EXPECT_EQ(buffer.beginWrite(0xF0), pool.base() + kPrimBufferChunk + 0x10);
    buffer.endWrite();

    // Nothing is left.
    EXPECT_EQ(buffer.beginWrite(1), nullptr);
    // A failed write leaves the buffer with no slice at all, not with the old full one.
    EXPECT_EQ(buffer.pendingSize(), 0u);
    EXPECT_EQ(buffer.grantedSize(), 0u);
    EXPECT_EQ(buffer.base(), nullptr);

    // A new frame gives the whole pool again.
    pool.reset();
    // Both resets belong together: a buffer that kept its slice would overlap what the pool hands
    // out next.
    buffer.reset();
    EXPECT_EQ(buffer.beginWrite(8), pool.base());
}

// One write must lie within one chunk, however much the pool still has.
TEST(PrimBufferWrite, MoreThanAChunkOrNoPoolGivesNull) {
    cPrimBufferManager pool(4 * kPrimBufferChunk);
    cPrimBuffer buffer(&pool);
    EXPECT_EQ(buffer.beginWrite(kPrimBufferChunk + 1), nullptr);
    // The slice taken for it stays the buffer's.
    EXPECT_EQ(buffer.grantedSize(), kPrimBufferChunk);
    // The failed request used no bytes, so a full chunk still fits in the slice.
    EXPECT_EQ(buffer.beginWrite(kPrimBufferChunk), pool.base());

    cPrimBuffer orphan;
    EXPECT_EQ(orphan.beginWrite(4), nullptr);
}

// Every reserve() starts a new slice. Of 100 bytes the first call gets 60 at offset 0, the second
// asks for 60 and gets the last 40 at offset 60, and the third gets nothing and a null base.
TEST(PrimBufferReserve, ClampsToWhatIsLeftAndGivesZeroWhenNone) {
    cPrimBufferManager pool(100);
    cPrimBuffer buffer(&pool);
    struct Case {
        u32 asked;
        u32 granted;
        u32 offset; // of the slice's base in the pool
    };
    const Case cases[] = {{60, 60, 0}, {60, 40, 60}, {1, 0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(buffer.reserve(c.asked), c.granted) << c.asked;
        EXPECT_EQ(buffer.grantedSize(), c.granted);
        EXPECT_EQ(buffer.committedSize(), 0u);
        EXPECT_EQ(buffer.base(), c.granted ? pool.base() + c.offset : nullptr);
        EXPECT_EQ(buffer.writePointer(), buffer.base());
    }
    EXPECT_EQ(pool.usedSize(), 100u);
}

// Gives each tag its own entry; the pointer is only an identity and points at no object. Tag 5
// gives 0x1000 + 5 * 16 = 0x1050.
PrimTexEntry makeTexEntry(u32 tag) {
    PrimTexEntry entry;
    entry.mFlags = 1;
    entry.mpObjects[0] = reinterpret_cast<const void*>(static_cast<uintptr_t>(0x1000 + tag * 16));
    return entry;
}

TEST(PrimTexHandleRun, FindAddAndANewRunWhenFull) {
    cPrimTexHandleManager pool;
    ASSERT_EQ(pool.mTextureMax, kPrimTexHandleCount);
    cPrimTexHandle run(&pool);

    EXPECT_EQ(run.find(makeTexEntry(0)), 0u);
    // The first run starts at entry 1: entry 0 means none.
    for (u32 i = 0; i < kPrimTexHandleRun; ++i)
        ASSERT_EQ(run.add(makeTexEntry(i)), 1 + i);
    EXPECT_EQ(run.find(makeTexEntry(0)), 1u);
    EXPECT_EQ(run.find(makeTexEntry(63)), 64u);
    EXPECT_EQ(run.find(makeTexEntry(64)), 0u);
    PrimTexEntry otherFlags = makeTexEntry(5);
    otherFlags.mFlags = 5;
    EXPECT_EQ(run.find(otherFlags), 0u);

    // Full: the next entry is the first of a new run.
    EXPECT_EQ(run.add(makeTexEntry(64)), 1 + kPrimTexHandleRun);
    // The run of 64 took entries 1 to 64, so the new one starts at 65.
    EXPECT_EQ(run.baseHandle(), 1 + kPrimTexHandleRun);
    EXPECT_EQ(run.usedCount(), 1u);
    EXPECT_EQ(pool.entries()[1 + kPrimTexHandleRun], makeTexEntry(64));
}

// 1025 entries less the unused entry 0 leave 1024 handles, which is 16 runs of 64; numbering goes
// on across the run borders.
TEST(PrimTexHandleRun, ThePoolHandsOutEntries1To1024ThenNoneUntilReset) {
    cPrimTexHandleManager pool;
    cPrimTexHandle run(&pool);
    u32 last = 0;
    for (u32 i = 0; i < kPrimTexHandleCount - 1; ++i) {
        const u32 handle = run.add(makeTexEntry(i));
        ASSERT_EQ(handle, last + 1) << i;
        last = handle;
    }
    EXPECT_EQ(last, 1024u);
    EXPECT_EQ(run.add(makeTexEntry(2000)), 0u);
    EXPECT_EQ(run.reserve(), 0u);

    pool.reset();
    // A new client, because `run` still holds its place from before the reset.
    cPrimTexHandle fresh(&pool);
    EXPECT_EQ(fresh.add(makeTexEntry(1)), 1u);
}

TEST(PrimTexHandleRun, ARunIsCutToWhatThePoolHasLeft) {
    cPrimTexHandleManager pool(3); // entries 1 and 2
    cPrimTexHandle run(&pool);
    EXPECT_EQ(run.reserve(), 2u);
    EXPECT_EQ(run.add(makeTexEntry(0)), 1u);
    EXPECT_EQ(run.add(makeTexEntry(1)), 2u);
    EXPECT_EQ(run.add(makeTexEntry(2)), 0u);

    cPrimTexHandle orphan;
    EXPECT_EQ(orphan.add(makeTexEntry(0)), 0u);
}

// Bit 0 is set in each case, even with no objects; the second, third and fourth object add 4, 8
// and 16. All three without the first give 1 + 4 + 8 + 16 = 0x1D.
TEST(PrimSetTextures, FlagsFollowTheObjectsGivenAndEqualObjectsShareAHandle) {
    cPrimTexHandleManager pool;
    cPrim list(nullptr, &pool);
    int objects[4];
    const void* a = &objects[0];
    const void* b = &objects[1];
    const void* c = &objects[2];
    const void* d = &objects[3];
    struct Case {
        const void* objects[4];
        u32 flags;
    };
    const Case cases[] = {
        {{a, nullptr, nullptr, nullptr}, 0x1},
        {{a, b, nullptr, nullptr}, 0x5},
        {{a, nullptr, c, nullptr}, 0x9},
        {{a, nullptr, nullptr, d}, 0x11},
        {{nullptr, b, c, d}, 0x1D},
        {{nullptr, nullptr, nullptr, nullptr}, 0x1},
    };
    u32 handle = 0;
    for (const Case& test : cases) {
        list.setTextures(test.objects[0], test.objects[1], test.objects[2], test.objects[3]);
        EXPECT_EQ(list.textureEntry().mFlags, test.flags);
        for (u32 i = 0; i < 4; ++i)
            EXPECT_EQ(list.textureEntry().mpObjects[i], test.objects[i]);
        // Each new combination gets the next handle.
        EXPECT_EQ(list.textureHandle(), ++handle);
    }
    list.setTextures(a, b, nullptr, nullptr);
    // The second case's combination again: its handle 2 comes back and the count stays at 6.
    EXPECT_EQ(list.textureHandle(), 2u);
    EXPECT_EQ(list.texHandles().usedCount(), 6u);

    // Without a pool there is no handle.
    cPrim orphan;
    orphan.setTextures(a, b, c, d);
    EXPECT_EQ(orphan.textureHandle(), 0u);
    EXPECT_EQ(orphan.textureEntry().mFlags, 0x1Du);
}

TEST(PrimTagShares, EachListGetsAnEqualShare) {
    // The game's sort storage holds 87381 records.
    EXPECT_EQ(cPrimTagManager(0x400000).recordCount(), 87381u);

    cPrimTagManager tags(10 * kPrimTagStorageBytes);
    ASSERT_EQ(tags.recordCount(), 10u);
    cPrim first, second, third;
    cPrim* lists[] = {&first, &second, &third};
    // 10 / 3 gives each list 3 records; the tenth is left unused.
    tags.distribute(lists, 3);
    for (cPrim* list : lists) {
        EXPECT_EQ(list->tagList()->mTagSize, 3u);
        EXPECT_EQ(list->tagList()->recordCount(), 0u);
    }
    const PrimRecord* base = first.tagList()->recordBase();
    EXPECT_EQ(second.tagList()->recordBase(), base + 3);
    EXPECT_EQ(third.tagList()->recordBase(), base + 6);
    EXPECT_EQ(second.tagList()->pairBase(), first.tagList()->pairBase() + 3);
    EXPECT_EQ(third.tagList()->pairBase(), first.tagList()->pairBase() + 6);

    // A full share stops at its own end.
    const PrimRecord records[4] = {};
    EXPECT_EQ(first.appendCommands(records, 3), kPrimOk);
    // One more would land in the second list's first record, so it is refused.
    EXPECT_EQ(first.appendCommands(records, 1), kPrimListFull);
    EXPECT_EQ(second.appendCommands(records, 1), kPrimOk);
    // The pair points at the copy in the list's own share, not at the caller's array.
    EXPECT_EQ(second.tagList()->pairBase()[0].mpRecord, base + 3);

    // Redistributing resets the lists; count 0 changes nothing.
    tags.distribute(lists, 2);
    EXPECT_EQ(first.tagList()->mTagSize, 5u);
    EXPECT_EQ(first.tagList()->recordCount(), 0u);
    EXPECT_EQ(second.tagList()->recordBase(), base + 5);
    tags.distribute(lists, 0);
    EXPECT_EQ(first.tagList()->mTagSize, 5u);

    // A list without a share takes nothing.
    cPrim unshared;
    EXPECT_EQ(unshared.appendCommands(records, 1), kPrimListFull);
}

} // namespace
