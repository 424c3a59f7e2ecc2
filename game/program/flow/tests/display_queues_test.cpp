/*
 * Checks how an object reaches the display lists and how the range tests decide whether it gets
 * there. The tests write an object's header fields in work RAM, put its address in gCpu.A6, call a
 * routine, and read the outcome back from the list counts, the list heads and the flag fields of
 * gCpu. Lists and registers are shared state, so a test that needs a fresh result empties the
 * lists and reloads A6 first. The range fixture builds on the queue fixture and adds a coordinate
 * frame with a known x.
 */
#include "game/program/base/work_ram_globals.h"
#include "game/program/flow/tests/services_fixture.h"
#include "game/program/services/display_queues.h"
#include "game/program/services/object_header.h"
#include "game/program/services/object_pools.h"

#include <vector>

using namespace board;

namespace {

// Holds one active object in the first effect slot and starts each test with empty lists. Family,
// priority and side are left for the test to write.
class DisplayQueues : public ServicesTest {
protected:
    const BoardAddress object = wram(WorkRamGlobals::kEffectSlotsBase);

    void SetUp() override {
        ServicesTest::SetUp();
        // D1 is zeroed ahead of each resetDisplayLists call in these tests; keep the two together.
        gCpu.D1 = 0;
        resetDisplayLists();
        write8(object + board::ObjectHeader::kActive, 1);
    }

    static u8 listCount(u32 list) { return wram8(displayListCount(list)); }
    static u16 listHead(u32 list) { return wram16(displayListHead(list)); }
    // A list is a stack of 16-bit references growing down from its top, so head and top are
    // compared as words: after n pushes the head is top - 2 * n.
    static u16 listTop(u32 list) { return wordFromAddress(wram(kDisplayLists[list].top)); }

    // The lists that hold a reference now.
    static std::vector<u32> filledLists() {
        // Scanned from list 0 upwards, so an expected vector must be in rising order too, as {0,
        // 10} for a projectile.
        std::vector<u32> lists;
        for (u32 list = 0; list < kDisplayListCount; ++list)
            if (listCount(list) != 0)
                lists.push_back(list);
        return lists;
    }

    // Queues `object` with the given family code and priority through setVisibleAndQueue.
    std::vector<u32> queueByFamily(u8 family, u8 priority) {
        // Emptying the lists first makes the result that of this one call. The player side and the
        // family flag are not touched here, so a value written earlier by the test still counts.
        gCpu.D1 = 0;
        resetDisplayLists();
        write8(object + board::ObjectHeader::kFamilyCode, family);
        write8(object + board::ObjectHeader::kDisplayPriority, priority);
        gCpu.A6 = object;
        setVisibleAndQueue();
        return filledLists();
    }
};

TEST_F(DisplayQueues, FamiliesAndPrioritiesPickTheLists) {
    struct Case {
        u8 family;
        u8 priority;
        std::vector<u32> lists;
    };
    // Priority moves in steps of two per list. A round-flow object goes to 2 + priority / 2 up to
    // priority 14 (list 9), then skips lists 10 and 11, so 16 gives 12 and 26 gives 17. An effect
    // goes to 12 + priority / 2, so 10 gives 17. A projectile lands on two lists at once.
    const Case cases[] = {
        {kFamilyRoundFlow, 0, {2}},      {kFamilyRoundFlow, 14, {9}}, {kFamilyRoundFlow, 16, {12}},
        {kFamilyRoundFlow, 26, {17}},    {kFamilyEffect, 0, {12}},    {kFamilyEffect, 10, {17}},
        {kFamilyScene, 0, {16}},         {kFamilyScene, 2, {17}},     {kFamilyAttached, 8, {2}},
        {kFamilyLarge, 0, {3}},          {kFamilyBackdrop, 0, {4}},   {kFamilyProjectile, 0, {0, 10}},
        {kFamilyProjectile, 2, {0, 11}},
    };
    for (const Case& c : cases) {
        write8(object + board::ObjectHeader::kPlayerSide, 0);
        EXPECT_EQ(queueByFamily(c.family, c.priority), c.lists) << int(c.family) << " " << int(c.priority);
        EXPECT_EQ(read8(object + board::ObjectHeader::kOnScreen), 1);
    }
    // The side picks the projectile's first list, 0 or 1. Priority 4 shares list 11 with priority
    // 2, whereas 0 takes list 10.
    write8(object + board::ObjectHeader::kPlayerSide, 1);
    EXPECT_EQ(queueByFamily(kFamilyProjectile, 4), (std::vector<u32>{1, 11}));
}

TEST_F(DisplayQueues, APushStoresTheReferenceAndReportsTheCount) {
    gCpu.A6 = object;
    pushDisplayList13();
    EXPECT_EQ(listHead(13), listTop(13) - 2);
    EXPECT_EQ(read16(addressFromWord(listHead(13))), wordFromAddress(object));
    // A0 is left on the slot just filled, and flagResult carries the new count: 1 here, 2 after
    // the second push.
    EXPECT_EQ(gCpu.A0, addressFromWord(listHead(13)));
    EXPECT_EQ(gCpu.flagResult, 1);
    EXPECT_EQ(gCpu.flagCarry, 0);
    gCpu.A6 = object + 0x80;
    pushDisplayList13();
    EXPECT_EQ(gCpu.flagResult, 2);
    EXPECT_EQ(read16(addressFromWord(listHead(13))), wordFromAddress(object + 0x80));
}

TEST_F(DisplayQueues, AnInactiveObjectIsNotQueued) {
    write8(object + board::ObjectHeader::kActive, 0);
    write8(object + board::ObjectHeader::kFamilyCode, kFamilyEffect);
    gCpu.A6 = object;
    // A nonzero seed, so the 0 expected afterwards has to be written by the routine.
    gCpu.flagResult = 5;
    setVisibleAndQueue();
    EXPECT_EQ(gCpu.flagResult, 0);
    EXPECT_TRUE(filledLists().empty());
    EXPECT_EQ(read8(object + board::ObjectHeader::kOnScreen), 0);
}

TEST_F(DisplayQueues, SuppressionHoldsBackSceneObjectsAndUnmarkedEffects) {
    // With the override set, a scene object is refused with flagResult 1 and an effect with
    // flagResult 0. Setting the family flag lets the effect through again, to list 12 + 4 / 2 =
    // 14.
    setWram8(WorkRamGlobals::kLayerOverride, 1);
    EXPECT_TRUE(queueByFamily(kFamilyScene, 0).empty());
    EXPECT_EQ(gCpu.flagResult, 1);
    EXPECT_TRUE(queueByFamily(kFamilyEffect, 4).empty());
    EXPECT_EQ(gCpu.flagResult, 0);
    write8(object + board::ObjectHeader::kFamilyFlag, 1);
    EXPECT_EQ(queueByFamily(kFamilyEffect, 4), (std::vector<u32>{14}));
    EXPECT_EQ(queueByFamily(kFamilyRoundFlow, 4), (std::vector<u32>{4}));
}

TEST_F(DisplayQueues, APushOntoAFullListIsIgnored) {
    for (u32 list = 0; list < kDisplayListCount; ++list) {
        gCpu.D1 = 0;
        resetDisplayLists();
        // Mark everything between the lists' areas so a stray store shows.
        // From the large objects' stack to the lists' end at A5+0x71B6: the address is the point.
        const s32 areaFirst = kObjectPools[kLargeObjectPool].stackTop;
        const BoardAddress areaStart = wram(areaFirst);
        const u32 areaSize = static_cast<u32>(0x71B6 - areaFirst);
        // The pattern is laid after the reset and before the first push, so a changed word in the
        // area can only come from a push.
        fillBytes(areaStart, areaSize, 0xCC);
        const u32 room = kDisplayLists[list].room;
        for (u32 i = 0; i < room; ++i) {
            gCpu.A6 = object + 2 * i;
            pushDisplayList(list);
            ASSERT_EQ(gCpu.flagResult, static_cast<s32>(i + 1)) << list;
        }
        gCpu.A6 = scratch(0x3F00); // one object more than the list has room for
        pushDisplayList(list);
        // The extra push must move nothing: the head stays room words below the top, and the flags
        // and A0 answer as they do for a push that fitted.
        EXPECT_EQ(listCount(list), room) << list;
        EXPECT_EQ(listHead(list), listTop(list) - 2 * room) << list;
        EXPECT_EQ(gCpu.flagResult, static_cast<s32>(room));
        EXPECT_EQ(gCpu.flagCarry, 0);
        EXPECT_EQ(gCpu.A0, addressFromWord(listHead(list)));
        // Only the list's own slots changed.
        const BoardAddress firstSlot = wram(kDisplayLists[list].top) - 2 * room;
        // The list owns the words from top - 2 * room up to, but not including, top; with room 1
        // that is the single word at top - 2.
        for (BoardAddress a = areaStart; a < areaStart + areaSize; a += 2) {
            if (a >= firstSlot && a < wram(kDisplayLists[list].top))
                continue;
            ASSERT_EQ(read16(a), 0xCCCC)
                << "list " << list << " wrote at A5+0x" << std::hex << (a - kA5Address);
        }
        if (room == 1 && list > 2) {
            EXPECT_EQ(listCount(list - 1), 0) << "the list below is untouched";
        }
    }
}

TEST_F(DisplayQueues, QueueTableRowsAreTheQueueRoutines) {
    // Rows are four-byte routine handles. Rows 4 to 11 lead to lists 2 to 9 and rows 12 to 17 to
    // the lists of their own number, which agrees with round-flow priorities read as row 4 +
    // priority / 2: priority 14 is row 11, list 9, and 16 is row 12, list 12.
    const BoardAddress table = data(kQueueRoutineTableOffset);
    EXPECT_EQ(read32(table), routineHandle(&queueProjectileObject));
    EXPECT_EQ(read32(table + 4 * 3), routineHandle(&queueObjectForDisplay));
    EXPECT_EQ(read32(table + 4 * 4), routineHandle(&pushDisplayList2));
    EXPECT_EQ(read32(table + 4 * 11), routineHandle(&pushDisplayList9));
    EXPECT_EQ(read32(table + 4 * 12), routineHandle(&pushDisplayList12));
    EXPECT_EQ(read32(table + 4 * 17), routineHandle(&pushDisplayList17));
}

class ScreenRange : public DisplayQueues {
protected:
    void SetUp() override {
        DisplayQueues::SetUp();
        // An effect of priority 0 goes to list 12 alone, so a queued object shows as exactly one
        // filled list.
        write8(object + board::ObjectHeader::kFamilyCode, kFamilyEffect);
        write8(object + board::ObjectHeader::kDisplayPriority, 0);
        write8(object + board::ObjectHeader::kCoordinateFrame, 4);
        write16(wram(WorkRamGlobals::kFrameBlock4) + ScrollLayerField::kShownX, 0x100);
    }

    // The x word that makes D0 = x - frame x + 0x40 equal `distance`.
    void placeAt(u16 distance) const {
        // A distance of 0x200 gives x = 0x2C0, and 0xFFFF wraps round to x = 0xBF. The 0xEE seed
        // tells a written 0 or 1 from a byte left alone.
        write16(object + board::ObjectHeader::kX, static_cast<u16>(distance + 0x100 - 0x40));
        write8(object + board::ObjectHeader::kOnScreen, 0xEE);
    }
};

TEST_F(ScreenRange, TheRangeEndsAt0x200) {
    // The limit is inclusive and the compare unsigned: 0x200 is kept and 0x201 is not, while
    // 0xFFFF, one step left of the range, and 0x8000 count as far away and not as negative.
    const struct {
        u16 distance;
        bool onScreen;
    } cases[] = {{0x200, true}, {0x201, false}, {0, true}, {0x1FF, true}, {0xFFFF, false}, {0x8000, false}};
    for (const auto& c : cases) {
        gCpu.D1 = 0;
        resetDisplayLists();
        placeAt(c.distance);
        // Written anew each round, since removeObjectIfFar replaces it with kObjectStateRemove
        // when the object is too far.
        write8(object + board::ObjectHeader::kRoutine, 2);
        gCpu.A6 = object;
        testObjectScreenRange();
        EXPECT_EQ(read8(object + board::ObjectHeader::kOnScreen), c.onScreen ? 1 : 0)
            << std::hex << c.distance;
        EXPECT_EQ(filledLists().size(), c.onScreen ? 1u : 0u) << std::hex << c.distance;
        if (!c.onScreen) {
            EXPECT_EQ(gCpu.flagResult, 0);
        }

        // Placing the object again restores the 0xEE seed that the screen test has just
        // overwritten.
        placeAt(c.distance);
        gCpu.A6 = object;
        removeObjectIfFar();
        EXPECT_EQ(lowWord(gCpu.D0), c.distance);
        EXPECT_EQ(read8(object + board::ObjectHeader::kRoutine), c.onScreen ? 2 : kObjectStateRemove);
        EXPECT_EQ(gCpu.flagResult, c.onScreen ? 0 : kObjectStateRemove);
        EXPECT_EQ(read8(object + board::ObjectHeader::kOnScreen), 0xEE) << "removeObjectIfFar leaves +0x01";
    }
}

TEST_F(ScreenRange, AnInactiveObjectIsNotTested) {
    write8(object + board::ObjectHeader::kActive, 0);
    placeAt(0x10);
    gCpu.A6 = object;
    testObjectScreenRange();
    EXPECT_EQ(gCpu.flagResult, 0);
    EXPECT_EQ(read8(object + board::ObjectHeader::kOnScreen), 0xEE);
    EXPECT_TRUE(filledLists().empty());
}

TEST_F(ScreenRange, TheWideTestTakesItsMargin) {
    // Margin 0x20: D0 = x - frame x + 0x20 against 2 * 0x20 + 0x180 = 0x1C0.
    const struct {
        u16 x;
        bool onScreen;
    } cases[] = {{0x100 - 0x20 + 0x1C0, true}, {0x100 - 0x20 + 0x1C1, false}};
    for (const auto& c : cases) {
        write16(object + board::ObjectHeader::kX, c.x);
        gCpu.A6 = object;
        // The margin is the low word of D6. The limit comes back in that same word while the upper
        // half stays 0xABCD. A margin of 0x40 would give 0x200, the limit of the plain test.
        gCpu.D6 = 0xABCD0020;
        testObjectScreenRangeWide();
        EXPECT_EQ(gCpu.D6, 0xABCD01C0u);
        EXPECT_EQ(read8(object + board::ObjectHeader::kOnScreen), c.onScreen ? 1 : 0) << std::hex << c.x;
    }
}

TEST_F(ScreenRange, FrameEightSubtractsTheRowScroll) {
    write8(object + board::ObjectHeader::kCoordinateFrame, 8);
    write16(wram(WorkRamGlobals::kFrameBlock8) + ScrollLayerField::kShownX, 0x100);
    write16(object + board::ObjectHeader::kRowIndex, 1);
    // Row 1 takes its word from the block's base plus the start offset minus 2, here 0x2E00E. The
    // word is biased by 0xC0, so 0xF0 means a correction of 0x30.
    setWram32(WorkRamGlobals::kRowScrollBlock, mem(0x2E000));
    setWram16(WorkRamGlobals::kRowScrollStart, 0x10);
    write16(mem(0x2E000 + 0x10 - 2), 0xC0 + 0x30); // a correction of 0x30
    // x - correction - frame x + 0x40 lands on 0x200 (kept) and 0x201 (dropped).
    for (const u16 distance : {u16{0x200}, u16{0x201}}) {
        // For distance 0x200 x is 0x2F0: less 0x30 and 0x100, plus 0x40, that is 0x200 again.
        write16(object + board::ObjectHeader::kX, static_cast<u16>(0x100 - 0x40 + 0x30 + distance));
        gCpu.A6 = object;
        removeObjectIfFar();
        EXPECT_EQ(lowWord(gCpu.D0), distance);
        gCpu.A6 = object;
        testObjectScreenRange();
        EXPECT_EQ(read8(object + board::ObjectHeader::kOnScreen), distance == 0x200 ? 1 : 0);
    }
}

} // namespace
