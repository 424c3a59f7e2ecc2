/*
 * Tests the primitive list from storing records to sorting them: appends and their limits, nested
 * groups, the state a draw context gives a list, sort depths and the key sort. The fixtures give
 * one list the whole of a small tag manager, so capacities are exact and each refusal can be
 * provoked. Most list tests then read the tag list's record and pair arrays directly, where a
 * record's slot follows from the order of appends. Tests that need a context build a draw source
 * and a recorder first.
 */
#include "engine/render/execution/render_system.h"
#include "engine/render/prim/prim_list.h"
#include "engine/render/tests/draw_test_source.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// The state 0x1234 and the index count 6 are fixed marks that the copy checks look for later.
PrimRecord makePrimRecord(u32 flags, u32 key, u32 vertexCount = 4) {
    PrimRecord record;
    record.mFlags = flags;
    record.mState = 0x1234;
    record.mSortKey = key;
    record.mVertexCount = vertexCount;
    record.mIndexCount = 6;
    return record;
}

// One list with room for `capacity` records of its own.
class PrimListFixture : public ::testing::Test {
protected:
    // The manager divides the bytes by the same constant, so the capacity comes back exactly, and
    // the single list receives all of it.
    explicit PrimListFixture(u32 capacity = 8) : mTags(capacity * kPrimTagStorageBytes) {
        cPrim* lists[] = {&mList};
        mTags.distribute(lists, 1);
    }

    // The vector dies on return, so this relies on the append copying the records.
    u32 appendKeys(const std::vector<u32>& keys) {
        std::vector<PrimRecord> records;
        for (u32 key : keys)
            records.push_back(makePrimRecord(1, key));
        return mList.appendCommands(records.data(), static_cast<u32>(records.size()));
    }

    // Declared before the list because the list points into its memory: members are destroyed in
    // reverse order, so the list goes first.
    cPrimTagManager mTags;
    cPrim mList;
};

class PrimListSmall : public PrimListFixture {
protected:
    PrimListSmall() : PrimListFixture(4) {}
};

// Capacity is 4. One group is open, with two records below it and one inside, so a refused append
// could damage the totals, the level or the stored pairs.
TEST_F(PrimListSmall, AppendPastCapacityReturns12AndLeavesTheListAsItWas) {
    ASSERT_EQ(appendKeys({5, 6}), kPrimOk);
    ASSERT_EQ(mList.pushGroup(7), kPrimOk);
    ASSERT_EQ(appendKeys({8}), kPrimOk);
    const cPrimTagList& tags = *mList.tagList();
    // Copied by value, since the live array is what a faulty append would change.
    const std::vector<PrimSortPair> pairsBefore(tags.pairBase(), tags.pairBase() + 3);

    // Two more where one is left; and a count that would wrap the sum.
    const PrimRecord extra[2] = {makePrimRecord(1, 9), makePrimRecord(1, 10)};
    EXPECT_EQ(mList.appendCommands(extra, 2), kPrimListFull);
    // 3 + 0xFFFFFFFF wraps to 2 in 32 bits, which would pass a plain comparison with 4. The
    // refusal also has to come before any copying, as only two source records exist.
    EXPECT_EQ(mList.appendCommands(extra, 0xFFFFFFFFu), kPrimListFull);

    EXPECT_EQ(tags.recordCount(), 3u);
    // The open group counts its own record only, while the list's total of 3 includes the two
    // beneath it.
    EXPECT_EQ(tags.topLevel().mRecordCount, 1u);
    EXPECT_EQ(tags.levelCount(), 2u);
    EXPECT_EQ(mList.groupCount(), 1u);
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(tags.pairBase()[i].mpRecord, pairsBefore[i].mpRecord);
        EXPECT_EQ(tags.pairBase()[i].mKey, pairsBefore[i].mKey);
    }
    // Exactly the rest still fits, and lands right after the stored ones.
    EXPECT_EQ(mList.appendCommands(extra, 1), kPrimOk);
    EXPECT_EQ(tags.pairBase()[3].mpRecord, tags.recordBase() + 3);
    EXPECT_EQ(tags.recordBase()[3].mSortKey, 9u);
    EXPECT_EQ(mList.appendCommands(extra, 1), kPrimListFull);
}

// One record is stored in the base level first, so the three under test start at slot 1 and a
// mix-up between list-wide and group-relative indices would show.
TEST_F(PrimListFixture, AppendCopiesTheRecordsCutsTheFirstWordAndPairsThemWithTheirKeys) {
    int vertices[4] = {};
    PrimRecord source[3] = {makePrimRecord(0xFFFFFFFFu, 0x18001005u, 3), makePrimRecord(0x80000021u, 7, 5),
                            makePrimRecord(0x40000001u, 0xFFFFFFFFu, 9)};
    source[1].mpVertices = &vertices[1];
    source[1].mpBuffer = mList.buffer();
    ASSERT_EQ(appendKeys({42}), kPrimOk);
    ASSERT_EQ(mList.pushGroup(1), kPrimOk);
    ASSERT_EQ(mList.appendCommands(source, 3), kPrimOk);

    const cPrimTagList& tags = *mList.tagList();
    EXPECT_EQ(tags.recordCount(), 4u);
    EXPECT_EQ(tags.topLevel().mRecordCount, 3u);
    // The top two bits are cleared and the rest kept: 0x80000021 becomes 0x21 and 0x40000001
    // becomes 0x1.
    const u32 expectedFlags[3] = {0x3FFFFFFFu, 0x21u, 0x1u};
    for (u32 i = 0; i < 3; ++i) {
        const PrimSortPair& pair = tags.pairBase()[1 + i];
        ASSERT_EQ(pair.mpRecord, tags.recordBase() + 1 + i) << i;
        EXPECT_NE(pair.mpRecord, &source[i]);
        EXPECT_EQ(pair.mKey, source[i].mSortKey) << i;
        EXPECT_EQ(pair.mpRecord->mFlags, expectedFlags[i]) << i;
        EXPECT_EQ(pair.mpRecord->mState, 0x1234u);
        EXPECT_EQ(pair.mpRecord->mVertexCount, source[i].mVertexCount);
        EXPECT_EQ(pair.mpRecord->mIndexCount, 6u);
    }
    // Slot 2 holds source[1], because slot 0 is taken by the record with key 42. Its pointers are
    // carried over as they are; the vertices are not copied.
    EXPECT_EQ(tags.recordBase()[2].mpVertices, &vertices[1]);
    EXPECT_EQ(tags.recordBase()[2].mpBuffer, mList.buffer());
}

// One command serves as the template for several records. Its own key, 0, has to be replaced in
// both the pair and the record, and everything but key, vertex pointer and the two cut flag bits
// has to match the template.
TEST_F(PrimListSmall, StampedRecordsCopyTheCommandWithEachKeyAndVertexOrNoneWhenTheyWouldNotFit) {
    int vertices[3] = {};
    PrimRecord command = makePrimRecord(0xC0000004u, 0);
    command.mpBuffer = mList.buffer();
    command.mpStateBlock = &vertices[0];
    command.mReserved = kPrimPolygonVertices;
    const u32 keys[3] = {0x30u, 0x10u, 0x20u};
    const void* at[3] = {&vertices[0], &vertices[1], &vertices[2]};
    ASSERT_EQ(appendKeys({42}), kPrimOk);
    ASSERT_EQ(mList.pushGroup(1), kPrimOk);
    ASSERT_EQ(mList.appendStampedCommands(command, keys, at, 3), kPrimOk);

    const cPrimTagList& tags = *mList.tagList();
    EXPECT_EQ(tags.topLevel().mRecordCount, 3u);
    EXPECT_EQ(mList.appendedCount(), 4u);
    // One record in the base level plus three stamped ones fill the capacity of 4, so the single
    // one tried at the end has to be refused.
    EXPECT_EQ(tags.roomLeft(), 0u);
    for (u32 i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const PrimSortPair& pair = tags.pairBase()[1 + i];
        ASSERT_EQ(pair.mpRecord, tags.recordBase() + 1 + i);
        EXPECT_EQ(pair.mKey, keys[i]);
        EXPECT_EQ(pair.mpRecord->mSortKey, keys[i]);
        EXPECT_EQ(pair.mpRecord->mpVertices, at[i]);
        EXPECT_EQ(pair.mpRecord->mFlags, 0x4u);
        EXPECT_EQ(pair.mpRecord->mState, 0x1234u);
        EXPECT_EQ(pair.mpRecord->mpBuffer, mList.buffer());
        EXPECT_EQ(pair.mpRecord->mpStateBlock, &vertices[0]);
        EXPECT_EQ(pair.mpRecord->mReserved, kPrimPolygonVertices);
        EXPECT_EQ(pair.mpRecord->mVertexCount, 4u);
        EXPECT_EQ(pair.mpRecord->mIndexCount, 6u);
    }
    EXPECT_EQ(mList.appendStampedCommands(command, keys, at, 1), kPrimListFull);
    EXPECT_EQ(tags.recordCount(), 4u);
    EXPECT_EQ(mList.appendedCount(), 4u);
}

// Closing a group frees its records' room but does not lower the count: 3 are counted, then
// dropped. Two more fit and make 5. The next three would need 5 places of 4, so they are refused
// and not counted.
TEST_F(PrimListSmall, TheFramesAppendedCountKeepsClosedGroupsAndSkipsRefusedRecords) {
    ASSERT_EQ(mList.pushGroup(1), kPrimOk);
    ASSERT_EQ(appendKeys({1, 2, 3}), kPrimOk);
    ASSERT_EQ(mList.popGroup(), kPrimOk);
    EXPECT_EQ(mList.appendedCount(), 3u);
    ASSERT_EQ(appendKeys({4, 5}), kPrimOk);
    EXPECT_EQ(appendKeys({6, 7, 8}), kPrimListFull);
    EXPECT_EQ(mList.appendedCount(), 5u);
    mList.reset();
    EXPECT_EQ(mList.appendedCount(), 0u);
}

TEST_F(PrimListFixture, FiveGroupsNestEachOnItsOwnLevelASixthIsRefused) {
    EXPECT_EQ(mList.popGroup(), kPrimNoGroup);
    ASSERT_EQ(appendKeys({1, 2}), kPrimOk);
    for (u32 group = 0; group < 5; ++group) {
        ASSERT_EQ(mList.pushGroup(static_cast<u8>(0x10 + group)), kPrimOk) << group;
        ASSERT_EQ(appendKeys({100 + group}), kPrimOk);
        // The base level plus the group + 1 groups opened so far: 2 after the first, 6 after the
        // fifth.
        EXPECT_EQ(mList.tagList()->levelCount(), group + 2);
    }
    // The tag list has six levels: the base and one for each of the five groups.
    EXPECT_EQ(mList.tagList()->levelCount(), 6u);
    // A copy, so that it still shows the old level if the refused push moves the top.
    const cPrimTagList::Level topBefore = mList.tagList()->topLevel();

    // A sixth is refused and changes nothing: its records would land in the fifth's level.
    EXPECT_EQ(mList.pushGroup(0x77), kPrimGroupsFull);
    EXPECT_EQ(mList.groupCount(), 5u);
    EXPECT_EQ(mList.group(4).mValue, 0x14);
    EXPECT_EQ(mList.tagList()->levelCount(), 6u);
    EXPECT_EQ(mList.tagList()->topLevel().mpRecord, topBefore.mpRecord);
    EXPECT_EQ(mList.tagList()->topLevel().mRecordCount, 1u);
    // Two records in the base level and one in each of the five groups.
    EXPECT_EQ(mList.tagList()->recordCount(), 7u);

    // Each group drops only its own record; the base level keeps its two.
    for (u32 open = 5; open > 0; --open) {
        EXPECT_EQ(mList.tagList()->topLevel().mRecordCount, 1u) << open;
        // Groups close in reverse order, so the top key runs from 104 down to 100.
        EXPECT_EQ(mList.tagList()->topLevel().mpPair->mKey, 100 + open - 1) << open;
        ASSERT_EQ(mList.popGroup(), kPrimOk) << open;
        EXPECT_EQ(mList.tagList()->recordCount(), 2u + open - 1) << open;
    }
    EXPECT_EQ(mList.popGroup(), kPrimNoGroup);
    EXPECT_EQ(mList.tagList()->levelCount(), 1u);
    EXPECT_EQ(mList.tagList()->topLevel().mRecordCount, 2u);
    EXPECT_EQ(appendKeys({3}), kPrimOk);
    // The closed groups' slots are used again: the new record lands at index 2, right after the
    // two of the base level.
    EXPECT_EQ(mList.tagList()->pairBase()[2].mKey, 3u);
}

TEST_F(PrimListFixture, AGroupIsRefusedWhenItsListHasNoLevelLeft) {
    // Levels taken behind the list's back (a reset tag list, pushes of its own): the group stack
    // does not open a group that would share a level.
    for (u32 level = 1; level < kPrimTagLevels; ++level)
        ASSERT_EQ(mList.tagList()->push(), kPrimOk);
    EXPECT_EQ(mList.tagList()->push(), kPrimGroupsFull);
    EXPECT_EQ(mList.pushGroup(1), kPrimGroupsFull);
    EXPECT_EQ(mList.groupCount(), 0u);
}

// Each view element has its own value, r * 4 + c + 1, so a row taken for a column is noticed: the
// third column is 3, 7, 11, 15, the third row 9, 10, 11, 12.
TEST_F(PrimListFixture, BeginGivesTheOpenGroupItsContextAndTakesTheSortPlaneFromTheView) {
    TestDrawSource source;
    TestDrawContext recorder;
    cDraw& context = *recorder.draw;
    Matrix44 view;
    Matrix44 projection;
    for (int r = 0; r < 4; ++r) {
        projection.m[r][r] = 1.0f;
        for (int c = 0; c < 4; ++c)
            view.m[r][c] = static_cast<f32>(r * 4 + c + 1);
    }
    const s32 viewport[4] = {0, 0, 64, 64};
    context.setViewProjection(&view, &projection, viewport, 10.0f);
    mList.begin(&context);
    ASSERT_EQ(mList.pushGroup(3), kPrimOk);
    // Opening a group does not give it the context of the earlier begin; the begin that follows
    // fills it in.
    EXPECT_EQ(mList.group(0).mpContext, nullptr);
    mList.begin(&context);
    EXPECT_EQ(mList.group(0).mpContext, &context);
    // The negated third column.
    EXPECT_EQ(mList.sortPlane().x, -3.0f);
    EXPECT_EQ(mList.sortPlane().y, -7.0f);
    EXPECT_EQ(mList.sortPlane().z, -11.0f);
    EXPECT_EQ(mList.sortPlane().w, -15.0f);
    // The projection is the identity, so this is the view's own element: 3 * 4 + 1 + 1 = 14.
    EXPECT_EQ(mList.transform().m[3][1], 14.0f);
}

// Primitives keep pointers to the block they were given, so a change has to go into a new copy and
// never into the shared one. The test walks through first use, reuse, a pending change, two
// failures and a new batch.
TEST_F(PrimListFixture, AFeatureBlockIsSharedUntilItsExtrasArePendingThenCopiedAfresh) {
    TestDrawSource source;
    TestDrawContext recorder;
    cDraw& context = *recorder.draw;
    mList.beginBatch(&context, 16, 0x12);
    const f32 position[4] = {1.0f, 2.0f, 3.0f, 0.0f};
    mList.extras().mpPosition = position;
    const PrimFeatureBlock* first = mList.featureBlock(&context);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(source.isCommandMemory(first));
    // Nothing is pending, so the second request returns the same block.
    EXPECT_EQ(mList.featureBlock(&context), first);
    EXPECT_EQ(reinterpret_cast<const f32*>(first->mpPosition654), position);
    EXPECT_EQ(first->mpOcclusionPoint, nullptr);

    // A pending change: a fresh copy naming it; the primitives before keep theirs as it was.
    const f32 point[4] = {4.0f, 5.0f, 6.0f, 0.5f};
    mList.extras().mpOcclusionPoint = point;
    mList.extras().mFeaturePending = 1;
    const PrimFeatureBlock* second = mList.featureBlock(&context);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->mpOcclusionPoint, point);
    EXPECT_EQ(reinterpret_cast<const f32*>(second->mpPosition654), position);
    // The first block still lacks the occlusion point, which shows that the change was not written
    // through to it.
    EXPECT_EQ(first->mpOcclusionPoint, nullptr);
    EXPECT_EQ(mList.extras().mFeaturePending, 0u);
    EXPECT_EQ(mList.featureBlock(&context), second);

    // Pending without a context, or without command memory: no block rather than a stale one; the
    // next ask with memory copies the extras as they are then.
    const f32 later[4] = {7.0f, 8.0f, 9.0f, 1.5f};
    mList.extras().mpOcclusionPoint = later;
    mList.extras().mFeaturePending = 1;
    EXPECT_EQ(mList.featureBlock(nullptr), nullptr);
    {
        LogCapture log;
        // Set again so that this case doesn't depend on what the call without a context did to the
        // flag.
        mList.extras().mFeaturePending = 1;
        source.capCommandMemory(0);
        // Capping the source is not enough: memory the context already holds could still supply
        // the block, so that range is emptied too.
        context.mpCmd = context.mpCmdEnd = nullptr;
        EXPECT_EQ(mList.featureBlock(&context), nullptr);
        EXPECT_TRUE(log.contains("command memory is used up"));
        source.capCommandMemory(TestDrawSource::kCommandBytes);
    }
    // The flag is not set again before this call, so the failed attempt must not have lost the
    // change: the block has to show the point from `later`.
    const PrimFeatureBlock* third = mList.featureBlock(&context);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->mpOcclusionPoint, later);

    // A new batch starts without extras and copies its own.
    mList.beginBatch(&context, 16, 0x13);
    EXPECT_EQ(mList.extras().mpOcclusionPoint, nullptr);
    const PrimFeatureBlock* fourth = mList.featureBlock(&context);
    ASSERT_NE(fourth, nullptr);
    EXPECT_NE(fourth, third);
    EXPECT_EQ(fourth->mpOcclusionPoint, nullptr);
    EXPECT_EQ(fourth->mpPosition654, nullptr);
}

// The depth is the plane's value at the point times the scale, cut to an integer. x and y have
// zero weight in this plane, so only z matters.
TEST(PrimSortDepth, TruncatedTowardZeroCappedAt32765WithoutALowerLimit) {
    // The plane 2 z - 1 (a camera looking along z), scaled by 4.
    const Vector4 plane{0, 0, 2, -1};
    struct Case {
        f32 z;
        s32 depth;
    };
    // For the upper limit, z = 4096.375 gives (8192.75 - 1) x 4 = 32767, which is cut to 32765.
    // Below zero the result is kept, down to the smallest 32-bit value.
    const Case cases[] = {
        {0.5f, 0},           // on the plane
        {1.2f, 5},           // (2.4 - 1) x 4 = 5.6
        {0.3f, -1},          // (0.6 - 1) x 4 = -1.6, toward zero
        {4096.0f, 32764},    // just below the limit
        {4096.125f, 32765},  // exactly the limit
        {4096.375f, 32765},  // 32767 is cut to 32765
        {1e30f, 32765},      // far past it
        {-4095.75f, -32770}, // behind the plane: no lower limit
        {-1e6f, -8000004},   // (-2e6 - 1) x 4
        {-1e30f, INT32_MIN}, // past the 32-bit range
    };
    for (const Case& c : cases)
        EXPECT_EQ(computeSortDepth(Vector3{7, -3, c.z, 0}, plane, 4.0f), c.depth) << c.z;
}

// A camera 100 units along +z looking down -z: view depth of a point is 100 - z.
TEST_F(PrimListFixture, TheDepthSortKeyIsTheClampedViewDepthForTypes16And20ElseThePlanesDepth) {
    TestDrawSource source;
    TestDrawContext recorder;
    cDraw& context = *recorder.draw;
    Matrix44 view;
    Matrix44 projection;
    for (int r = 0; r < 4; ++r)
        view.m[r][r] = projection.m[r][r] = 1.0f;
    // The negated third column gives the plane (0, 0, -1, 100), so a point at z = 87.25 has depth
    // 12.75 and key 12.
    view.m[3][2] = -100.0f;
    const s32 viewport[4] = {0, 0, 64, 64};
    context.setViewProjection(&view, &projection, viewport, 10.0f);
    mList.begin(&context);
    // The same z is tried with different types to show where they part: 40000 ahead gives 32767
    // for type 20 and 32765 for type 14, and 50 behind gives 0 for type 16 and -50 for type 18.
    const struct {
        u32 type;
        f32 z;
        s32 key;
    } cases[] = {
        {16, 100.0f, 0},        // on the view plane
        {16, 99.5f, 0},         // half a unit ahead: toward zero
        {16, 87.25f, 12},       // 12.75 ahead
        {20, -39900.0f, 32767}, // 40000 ahead
        {16, 150.0f, 0},        // behind the eye
        {14, 87.25f, 12},       // the plane gives the same ahead
        {14, -39900.0f, 32765}, // capped lower
        {18, 150.0f, -50},      // and keeps what lies behind
        {22, 1e6f, -999900},
    };
    for (const auto& c : cases) {
        // Set directly, so one begin serves all cases and only the type changes between them.
        mList.mBatchType = c.type;
        EXPECT_EQ(calcDepthSortKey(mList, Vector3{3, -4, c.z, 0}), c.key) << c.type << " " << c.z;
    }
}

// The expected order comes from the standard stable sort: greatest key first, equal keys in their
// original order.
std::vector<PrimSortPair> referenceSorted(std::vector<PrimSortPair> pairs) {
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const PrimSortPair& a, const PrimSortPair& b) { return a.mKey > b.mKey; });
    return pairs;
}

// Size 0 and size 1 check that there is nothing to do; the sizes around powers of two, such as 127
// and 128, cover uneven splits and uneven runs.
TEST(PrimSort, GreatestKeyFirstStableForOddAndPowerOfTwoSizes) {
    // Few distinct keys, so that ties are common; the high bit makes the compare unsigned.
    const u32 keyChoices[] = {0, 1, 2u << 27, 3u << 27, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu};
    // A fixed seed gives the same keys on every run, so a failure can be repeated.
    std::mt19937 random(4357);
    std::vector<PrimRecord> records(200);
    for (u32 size : {0u, 1u, 2u, 3u, 5u, 8u, 13u, 16u, 31u, 64u, 100u, 127u, 128u, 200u}) {
        std::vector<PrimSortPair> pairs(size);
        // Each pair points at its own record, which marks its starting place and makes a swap of
        // equal keys visible.
        for (u32 i = 0; i < size; ++i)
            pairs[i] = PrimSortPair{&records[i], keyChoices[random() % std::size(keyChoices)]};
        const std::vector<PrimSortPair> expected = referenceSorted(pairs);
        std::vector<PrimSortPair> scratch(size);
        sortPrimKeys(pairs.data(), size, scratch.data());
        for (u32 i = 0; i < size; ++i) {
            ASSERT_EQ(pairs[i].mpRecord, expected[i].mpRecord) << "size " << size << " at " << i;
            ASSERT_EQ(pairs[i].mKey, expected[i].mKey);
        }
    }
}

class PrimListSort : public PrimListFixture {
protected:
    PrimListSort() : PrimListFixture(16) {}
};

// The base level holds keys 1 and 9, which are in the wrong order for this sort and would change
// places if it reached beyond the open group.
TEST_F(PrimListSort, SortGroupKeysSortsOnlyTheOpenGroup) {
    ASSERT_EQ(appendKeys({1, 9}), kPrimOk);
    ASSERT_EQ(mList.pushGroup(0), kPrimOk);
    ASSERT_EQ(appendKeys({2u << 27, 3u << 27, 5, 2u << 27, 7}), kPrimOk);
    const cPrimTagList& tags = *mList.tagList();
    const PrimRecord* r = tags.recordBase();
    // The scratch space has to hold as many pairs as the open group, here five.
    PrimSortPair scratch[5];
    mList.sortGroupKeys(scratch);
    // The group starts at record 2 with keys 2 << 27, 3 << 27, 5, 2 << 27 and 7. Record 3 has the
    // greatest; records 2 and 5 tie and keep their order; then come 7 (record 6) and 5 (record 4).
    const PrimRecord* expected[5] = {r + 3, r + 2, r + 5, r + 6, r + 4};
    for (u32 i = 0; i < 5; ++i)
        EXPECT_EQ(tags.pairBase()[2 + i].mpRecord, expected[i]) << i;
    EXPECT_EQ(tags.pairBase()[0].mpRecord, r);
    EXPECT_EQ(tags.pairBase()[1].mpRecord, r + 1);
}

TEST(PrimRecordHelpers, FillPrimRequestKeepsTheOrderAndCopyWords8CopiesEight) {
    const u32 two[2] = {0xA0, 0xA1};
    const u32 one[1] = {0xB0};
    u32 request[10];
    // The filler shows how far the function writes: nine words are set, and the tenth has to keep
    // the filler.
    std::fill(std::begin(request), std::end(request), 0xEEEEEEEEu);
    fillPrimRequest(request, two, one, 1, 2, 3, 4, 5, 6);
    const u32 expected[10] = {0xA0, 0xA1, 0xB0, 1, 2, 3, 4, 5, 6, 0xEEEEEEEEu};
    EXPECT_TRUE(std::equal(std::begin(expected), std::end(expected), request));

    u32 copy[9];
    std::fill(std::begin(copy), std::end(copy), 0u);
    copyWords8(copy, request);
    EXPECT_TRUE(std::equal(copy, copy + 8, request));
    // request[8] is 6, so a copy of nine words would leave 6 here in place of 0.
    EXPECT_EQ(copy[8], 0u);
}

} // namespace
