/*
 * Tests how routines are reached by number: through a handle, through a RoutineTable with a
 * doubled index, and through a table of handles stored in converted data. Each path ends in small
 * routines that append a letter to gTrace, so the string shows what ran. Bad values must run
 * nothing and raise the fault counters instead, which is why most tests check both the trace and
 * the counts.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"

#include "board_fixture.h"

#include <string>

using namespace board;

namespace {

// Each routine appends its letter, so a test sees which ran and in what order.
std::string gTrace;
void routineA() {
    gTrace += 'a';
}
void routineB() {
    gTrace += 'b';
}
void routineC() {
    gTrace += 'c';
}
void routineD() {
    gTrace += 'd';
}
void routineE() {
    gTrace += 'e';
}

// A null row and an explicit do-nothing row stand side by side: a jump to either leaves no trace
// and no fault.
constexpr Routine kRows[] = {&routineA, &routineB, nullptr, &doNothing, &routineC};
constexpr RoutineTable kTable{kRows};

// One table that several routines enter at interior origins.
constexpr Routine kSharedRows[] = {&routineA, &routineB, &routineC, &routineD, &routineE};
constexpr RoutineTable kShared{kSharedRows};

class Routines : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        gTrace.clear();
    }
};

TEST_F(Routines, HandlesAreStableAndReachTheirRoutine) {
    const RoutineHandle a = routineHandle(&routineA);
    const RoutineHandle b = routineHandle(&routineB);
    EXPECT_NE(a, b);
    EXPECT_EQ(routineHandle(&routineA), a);
    EXPECT_TRUE(isRoutineHandleRange(a));
    EXPECT_EQ(routineForHandle(b), &routineB);
    callRoutine(a);
    callRoutine(b);
    EXPECT_EQ(gTrace, "ab");
    EXPECT_EQ(routineHandle(&doNothing), kDoNothingHandle);
    EXPECT_EQ(routineHandle(nullptr), kDoNothingHandle);
    EXPECT_EQ(faultCount(), 0u);
}

TEST_F(Routines, ACallThroughAValueThatIsNoRoutineDoesNothingAndIsCounted) {
    // Registers at least one routine, so that the base plus the registered count below is a value
    // just past the handles in use.
    routineHandle(&routineA);
    const u32 bad[] = {0, kA5Address, kRoutineHandleBase + registeredRoutineCount(), 0xFFFFFFFF};
    for (u32 value : bad) {
        callRoutine(value);
        EXPECT_EQ(routineForHandle(value), &doNothing);
    }
    EXPECT_EQ(gTrace, "");
    // Each value is counted twice, once by callRoutine and once by routineForHandle, so four
    // values give 8.
    EXPECT_EQ(addressSpaceFaults().calls, 2 * std::size(bad));
}

TEST_F(Routines, TableJumpTakesRowIndexOverTwo) {
    struct Case {
        s32 index;
        const char* trace;
    };
    const Case cases[] = {
        {0, "a"}, {2, "b"}, {4, ""}, {6, ""}, {8, "c"}, // rows 2 and 3 have no work
    };
    for (const Case& c : cases) {
        gTrace.clear();
        kTable.jump(c.index);
        EXPECT_EQ(gTrace, c.trace) << "index " << c.index;
    }
    EXPECT_EQ(faultCount(), 0u) << "empty rows are not faults";
}

TEST_F(Routines, TableJumpFromAnInteriorOrigin) {
    struct Case {
        s32 origin;
        s32 index;
        const char* trace;
    };
    const Case cases[] = {
        {0, 0, "a"}, {2, 0, "c"}, {2, 4, "e"}, {2, -2, "b"}, {2, -4, "a"}, {4, -6, "b"},
    };
    for (const Case& c : cases) {
        gTrace.clear();
        // The origin counts rows while the index counts two per row: origin 4 with index -6
        // selects row 4 - 3 = 1, routineB.
        kShared.jump(c.index, c.origin);
        EXPECT_EQ(gTrace, c.trace) << "origin " << c.origin << " index " << c.index;
    }
    EXPECT_EQ(faultCount(), 0u);
}

TEST_F(Routines, OutOfRangeOrOddIndexReachesTheDoNothingRoutine) {
    // While this guard lives, a bad jump is only counted; in a debug build the first case would
    // otherwise end the process.
    const BadJumpAssertionsOff countedOnly;
    struct Case {
        s32 origin;
        s32 index;
    };
    // Origin 2 with index -6 lands on row -1 and origin 4 with index 2 on row 5, each just outside
    // the five rows. The two extreme indexes check that the range test holds at the limits of s32.
    const Case cases[] = {{0, 10}, {0, -2}, {2, -6}, {4, 2}, {0, 1}, {0, 0x7FFFFFFE}, {0, -0x7FFFFFFF - 1},
                          {0, 3}};
    for (const Case& c : cases) {
        kShared.jump(c.index, c.origin);
    }
    EXPECT_EQ(gTrace, "");
    EXPECT_EQ(addressSpaceFaults().calls, std::size(cases));
    // row() takes a plain row number, not a doubled index.
    EXPECT_EQ(kShared.row(5), &doNothing);
    EXPECT_EQ(kShared.row(-1), &doNothing);
    EXPECT_EQ(kTable.row(2), &doNothing);
}

TEST_F(Routines, ADebugBuildStopsAtABadJumpNamingTheTableAndTheIndex) {
#ifdef NDEBUG
    GTEST_SKIP() << "release builds only count bad jumps";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    static constexpr Routine kNamedRows[] = {&doNothing, &doNothing};
    static constexpr RoutineTable kNamed{kNamedRows, "named rows"};
    // Index 4 is row 2, one past the end. The message is matched as a regular expression, hence
    // the escaped parentheses.
    EXPECT_DEATH(kNamed.jump(4), "bad computed jump: named rows 0, index 4 \\(2 rows\\)");
    EXPECT_DEATH(kNamed.jump(1), "bad computed jump: named rows 0, index 1");
    // The guard puts the assertion back when it goes.
    {
        const BadJumpAssertionsOff countedOnly;
        kNamed.jump(4);
        // The count is 1 because the death tests above jump in child processes, whose faults never
        // reach this process.
        EXPECT_EQ(addressSpaceFaults().calls, 1u);
    }
    EXPECT_DEATH(kNamed.jump(4), "bad computed jump");
    clearAddressSpaceFaults();
#endif
}

// A routine that ends in a computed jump: the selected routine returns to this routine's caller.
void jumpOnSubMode() {
    gTrace += '[';
    // The word is read as signed, so a sub-mode with its top bit set would become a negative
    // index.
    return kTable.jump(static_cast<s16>(read16(gCpu.A5 + WorkRamGlobals::kSubMode)));
}

TEST_F(Routines, AComputedJumpIsATailCall) {
    write16(gCpu.A5 + WorkRamGlobals::kSubMode, 6); // the do-nothing row
    jumpOnSubMode();
    gTrace += ']';
    write16(gCpu.A5 + WorkRamGlobals::kSubMode, 2);
    jumpOnSubMode();
    // The closing bracket follows the selected routine's letter: index 2 runs routineB before
    // control comes back here, giving [b].
    gTrace += ']';
    EXPECT_EQ(gTrace, "[][b]");
}

TEST_F(Routines, TableHandlesStoredInConvertedDataAreJumpedThrough) {
    constexpr u32 kTableOffset = 0x1000;
    ASSERT_TRUE(writeConvertedRoutineTable(kTableOffset, kTable));
    const BoardAddress table = convertedDataAddress(kTableOffset);
    EXPECT_EQ(read32(table + 4), kTable.handle(1));
    EXPECT_EQ(read32(table + 8), kDoNothingHandle); // an empty row holds the do-nothing handle
    // Stored handles take four bytes a row, so index 8 reads the long at table + 16, which is row
    // 4.
    for (s32 index : {0, 2, 4, 8}) {
        jumpThroughTableAt(table, index);
    }
    EXPECT_EQ(gTrace, "abc");
    EXPECT_EQ(faultCount(), 0u);
    jumpThroughTableAt(table, 1);  // odd
    jumpThroughTableAt(table, 10); // the row after holds 0: no routine
    // Only two bytes are left for a four-byte handle, so this jump counts a read fault as well as
    // a call fault.
    jumpThroughTableAt(convertedDataAddress(kConvertedGameDataSize - 2), 0); // unreadable
    EXPECT_EQ(gTrace, "abc");
    EXPECT_EQ(addressSpaceFaults().calls, 3u);
    EXPECT_EQ(addressSpaceFaults().reads, 1u);
}

} // namespace
