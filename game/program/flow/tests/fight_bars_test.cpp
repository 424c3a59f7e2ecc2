/*
 * Checks the four fight bars by what they leave in board memory: tile codes, piece positions,
 * palette words and state bytes. A test writes player records and work RAM globals, creates the
 * bars, advances them with runLargeObjects, where one call is one frame, and reads the bar objects
 * back by byte offset. Inputs that the first frame must see go in before createRunningBars,
 * because that helper already runs a frame. Tests whose rows must not influence one another call
 * restart for each row, so that no trail, counter or position carries over.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/effects.h"
#include "game/program/flow/bars/fight_bar_data.h"
#include "game/program/flow/bars/fight_bar_fields.h"
#include "game/program/flow/bars/fight_bars.h"
#include "game/program/flow/displays/large_objects.h"
#include "game/program/flow/tests/game_flow_fixture.h"
#include "game/program/services/match_counters.h"
#include "game/program/services/object_header.h"
#include "game/program/services/object_pools.h"

#include <array>
#include <vector>

using namespace board;

namespace {

// The four bars as the round start creates them, over records 0 (left) and 1 (right).
class FightBarsTest : public GameFlowTest {
protected:
    void SetUp() override {
        GameFlowTest::SetUp();
        // A failed registration leaves SetUp here, so the bars are never prepared over data that
        // was not registered.
        ASSERT_TRUE(registerFightBarData());
        loadConvertedGameData();
        prepareBars();
    }

    // A cleared board with the pools set up, the front records and full bars.
    void restart() {
        clearBoardMemory();
        // The registers are reset along with the memory, and A5 gets its base address back before
        // the object reset and the pool set-up run. The registration and load done by SetUp are
        // not repeated, so a table row needs only this call.
        gCpu = {};
        gCpu.A5 = kA5Address;
        completeObjectReset();
        prepareBars();
    }

    void prepareBars() {
        setupLargeObjectPool();
        setupEffectPool();
        setWram16(WorkRamGlobals::kPairRecordA, wordFromAddress(record(0)));
        setWram16(WorkRamGlobals::kPairRecordB, wordFromAddress(record(1)));
        // These are full bars: 144 units are nine pieces of 16, and 112 units are seven. The trail
        // start equals the vitality, so a new bar has no earlier damage to show. Four records are
        // filled, not two, because the pair fights below also display records 2 and 3.
        for (u32 n = 0; n < 4; ++n) {
            setRec16(n, board::PlayerField::kVitality, 144);
            setRec16(n, board::PlayerField::kTrailStart, 144);
            setRec8(n, board::PlayerField::kGuardLimit, 112);
        }
        // Round state 2 keeps the bars of a first round waiting at their start position; the intro
        // test releases them by writing 4. The fault count is cleared last, so that it starts at
        // zero whatever the set-up touched.
        setWram16(WorkRamGlobals::kRoundState, 2);
        clearAddressSpaceFaults();
    }

    // Creates the bars; the vitality bar, length gauges, score bar and combo gauge in turn.
    void createBars() {
        createFightBars();
        vitality = addressFromWord(wram16(WorkRamGlobals::kVitalityBarObject));
        lengths = addressFromWord(wram16(WorkRamGlobals::kLengthGaugesObject));
        combo = addressFromWord(wram16(WorkRamGlobals::kComboGaugeObject));
        // The score bar is found by its place in the pool, index 4 counting from 0, instead of
        // through a global. The type check guards that assumption: with another creation order,
        // score would point at a different object. A failed ASSERT leaves only this helper, and
        // the calling test carries on.
        score = workRamGlobal(WorkRamGlobals::kLargeObjects + 4 * static_cast<s32>(kLargeObjectSize));
        ASSERT_EQ(read8(score + board::ObjectHeader::kObjectType), kLargeScoreBar);
    }
    // Bars that start in place (a later round): running from their first frame.
    void createRunningBars() {
        // With round number 1 the bars stand at Y 0x100 with routine 2 after their first frame,
        // without waiting for the intro. That frame is spent here, so whatever a test changes
        // after this call is first seen by the second frame.
        setWram8(WorkRamGlobals::kRoundNumber, 1);
        createBars();
        runLargeObjects();
    }
    void frames(u32 n) {
        for (u32 i = 0; i < n; ++i)
            runLargeObjects();
    }
    // A piece is an eight-byte entry with its tile code in the first word and its X position in
    // the third. The piece argument is a byte offset from the start of the bar object, not an
    // index.
    static u16 tile(BoardAddress bar, u32 piece) { return read16(bar + piece); }
    static u16 pieceX(BoardAddress bar, u32 piece) { return read16(bar + piece + 4); }
    // The fill counts of `count` pieces from `first`.
    static std::vector<u16> fills(BoardAddress bar, u32 first, u32 count, u16 base = kBarFillCode) {
        // A fill piece's tile is the base code plus the units it holds, so base + 4 gives 4 and a
        // full piece gives 16. The subtraction is cut to u16: a tile below the base wraps to a
        // large number and fails the comparison instead of looking empty.
        std::vector<u16> out;
        for (u32 k = 0; k < count; ++k)
            out.push_back(static_cast<u16>(tile(bar, first + 8 * k) - base));
        return out;
    }

    BoardAddress vitality = 0, lengths = 0, combo = 0, score = 0;
};

TEST_F(FightBarsTest, TheVitalityTrailStartsOneAboveAnyButAFullBarAndSinksOnTheFourthFrame) {
    struct Row {
        s16 vitality;
        std::vector<u16> trails; // after frames with the counter at 1, 2, 3, 4
        std::vector<u16> fills;
    };
    // Vitality 100 fills six pieces with 96 units and leaves 4 in the seventh. Its trail starts at
    // 101 and reaches 100 on the frame whose counter is 4. Full vitality gets no extra unit, since
    // 145 would not fit in nine pieces. For -1 the trail starts at 0 and ends at 0xFFFF, which is
    // -1 read as a u16.
    const Row rows[] = {
        {144, {144, 144, 144, 144}, {16, 16, 16, 16, 16, 16, 16, 16, 16}},
        {100, {101, 101, 101, 100}, {16, 16, 16, 16, 16, 16, 4, 0, 0}},
        // Knocked out: an empty bar; the trail one above sinks to the vitality too.
        {-1, {0, 0, 0, 0xFFFF}, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Row& row : rows) {
        restart();
        setRec16(0, board::PlayerField::kVitality, static_cast<u16>(row.vitality));
        setRec16(0, board::PlayerField::kTrailStart, static_cast<u16>(row.vitality));
        // The round number is set by hand because createRunningBars would run a frame before the
        // counter is 1, and the first recorded trail would then belong to the second frame.
        setWram8(WorkRamGlobals::kRoundNumber, 1);
        createBars();
        std::vector<u16> trails;
        for (u8 counter = 1; counter <= 4; ++counter) {
            setWram8(WorkRamGlobals::kBattleFrameCounter, counter);
            runLargeObjects();
            trails.push_back(read16(vitality + fightbars::VitalityBarField::kLeftTrail));
        }
        EXPECT_EQ(trails, row.trails) << row.vitality;
        EXPECT_EQ(fills(vitality, 0xDE, 9), row.fills) << row.vitality;
        // By the fourth frame the trail has come down to 100, so the trail layer at 0x96 must show
        // the same pieces as the vitality layer at 0xDE.
        if (row.vitality == 100) {
            EXPECT_EQ(fills(vitality, 0x96, 9), row.fills);
        }
    }
}

TEST_F(FightBarsTest, AHitDropsTheVitalityLayerAtOnceWhileTheTrailSinksBehind) {
    createRunningBars();
    // 120 units are seven full pieces and 8 in the eighth, and the layer at 0x16E shows them in
    // the same frame. The right trail only drops from 144 to 143, because counter 4 lets it sink
    // by one unit. The record's trail start, by contrast, takes the new vitality at once.
    setRec16(1, board::PlayerField::kVitality, 120);
    setWram8(WorkRamGlobals::kBattleFrameCounter, 4);
    runLargeObjects();
    EXPECT_EQ(fills(vitality, 0x16E, 9), (std::vector<u16>{16, 16, 16, 16, 16, 16, 16, 8, 0}));
    EXPECT_EQ(read16(vitality + fightbars::VitalityBarField::kRightTrail), 143);
    EXPECT_EQ(rec16(1, board::PlayerField::kTrailStart), 120);
    frames(3); // the counter stays at 4: one unit a frame
    EXPECT_EQ(read16(vitality + fightbars::VitalityBarField::kRightTrail), 140);
    // A trail of 140 is eight full pieces and 12 units in the ninth, so the trail layer at 0x126
    // still reaches beyond the 120 units of vitality.
    EXPECT_EQ(fills(vitality, 0x126, 9), (std::vector<u16>{16, 16, 16, 16, 16, 16, 16, 16, 12}));
}

TEST_F(FightBarsTest, TheTimerShowsTheRoundTimeOrTheTilesOfNoTimeLimit) {
    struct Row {
        u8 setting, timer;
        u16 tens, tensX, units, unitsX;
    };
    // With setting 4 the two tiles are fixed and the timer value 37 does not show in them.
    // Otherwise a digit is 0x2615 plus its value: 99 gives 9 and 9, and 5 gives a leading 0 that
    // is drawn, not blanked. The two cases also place the tiles at different X positions.
    const Row rows[] = {
        {4, 37, 0x261F, 0xB0, 0x263F, 0xC0},
        {0, 99, 0x2615 + 9, 0xB2, 0x2615 + 9, 0xBD},
        {1, 5, 0x2615, 0xB2, 0x2615 + 5, 0xBD},
    };
    for (const Row& row : rows) {
        restart();
        setWram8(WorkRamGlobals::kTimerSetting, row.setting);
        setWram8(WorkRamGlobals::kRoundTimer, row.timer);
        createRunningBars();
        EXPECT_EQ(tile(vitality, 0x66), row.tens) << int(row.timer);
        EXPECT_EQ(pieceX(vitality, 0x66), row.tensX);
        EXPECT_EQ(tile(vitality, 0x6E), row.units);
        EXPECT_EQ(pieceX(vitality, 0x6E), row.unitsX);
    }
}

TEST_F(FightBarsTest, TheBarsWaitForTheRoundIntroThenMove48PixelsIn24Frames) {
    createBars();
    const BoardAddress bars[4] = {vitality, lengths, score, combo};
    // Three bars start 0x30 above the resting Y of 0x100 and the combo gauge 0x30 below it, so
    // they travel in opposite directions. At 2 pixels a frame the 48 pixels take 24 frames.
    const u16 start[4] = {0x130, 0x130, 0x130, 0xD0};
    frames(10);
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ(read16(bars[i] + board::ObjectHeader::kY), start[i]) << i;
        EXPECT_EQ(read8(bars[i] + board::ObjectHeader::kRoutine), 0) << i;
    }
    // The frame that notices round state 4 moves nothing. The loop therefore starts counting at
    // the next frame, where 2 pixels are expected, and the routine becomes 2 in the same frame
    // that completes the move.
    setWram16(WorkRamGlobals::kRoundState, 4);
    runLargeObjects(); // the wait ends
    for (u32 frame = 1; frame <= 24; ++frame) {
        runLargeObjects();
        for (u32 i = 0; i < 4; ++i) {
            const s32 moved = static_cast<s32>(read16(bars[i] + board::ObjectHeader::kY)) - start[i];
            EXPECT_EQ(moved < 0 ? -moved : moved, static_cast<s32>(2 * frame)) << i << " frame " << frame;
            EXPECT_EQ(read8(bars[i] + board::ObjectHeader::kRoutine), frame == 24 ? 2 : 0)
                << i << " frame " << frame;
        }
    }
    // A later round shows them in place at once.
    restart();
    createRunningBars();
    for (const BoardAddress bar : {vitality, lengths, score, combo}) {
        EXPECT_EQ(read16(bar + board::ObjectHeader::kY), 0x100);
        EXPECT_EQ(read8(bar + board::ObjectHeader::kRoutine), 2);
    }
}

TEST_F(FightBarsTest, AStateOutsideABarsTableDoesNothingAndIsCounted) {
    // This object has to live until the end of the test, because the invalid routine values below
    // are meant to be counted and not to raise an assertion.
    const board::BadJumpAssertionsOff countedOnly;
    createRunningBars();
    for (const BoardAddress bar : {vitality, lengths, score, combo}) {
        // Only one bar at a time has the bad routine, while the other three keep running normally.
        // A count of exactly one call therefore belongs to this bar, and the byte comparison shows
        // that its object was left alone. Routine 2 is put back before the next bar takes its
        // turn.
        write8(bar + board::ObjectHeader::kRoutine, 8);
        std::array<u8, kLargeObjectSize> before{};
        for (u32 i = 0; i < kLargeObjectSize; ++i)
            before[i] = read8(bar + i);
        clearAddressSpaceFaults();
        runLargeObjects();
        for (u32 i = 0; i < kLargeObjectSize; ++i)
            ASSERT_EQ(read8(bar + i), before[i]) << std::hex << bar << " +" << i;
        EXPECT_EQ(addressSpaceFaults().calls, 1u);
        write8(bar + board::ObjectHeader::kRoutine, 2);
    }
    // The counted calls were expected, so none is left behind for the fixture's tear-down.
    clearAddressSpaceFaults();
}

TEST_F(FightBarsTest, InAPairBattleTheBarStaysOnTheMemberStillStanding) {
    setWram16(WorkRamGlobals::kFightState, 2); // the right side is the pair of records 2 and 3
    // 0xFFFF is -1, the knocked-out value, so record 3 is the only member of the pair still
    // standing.
    setRec16(2, board::PlayerField::kVitality, 0xFFFF);
    setRec16(3, board::PlayerField::kVitality, 80);
    createRunningBars();
    // The values cover multiples of 64, with bit 6 clear and set, and one value in between. The
    // shown member must stay record 3 for each of them, so the display may not alternate with the
    // frame counter.
    for (u8 counter : {0x00, 0x40, 0x13}) {
        setWram8(WorkRamGlobals::kFrameCounter, counter);
        runLargeObjects();
        EXPECT_EQ(read16(vitality + fightbars::VitalityBarField::kRightShown), 80) << int(counter);
        EXPECT_EQ(wordFromAddress(record(3)), read16(vitality + fightbars::VitalityBarField::kShownMember));
    }
    EXPECT_EQ(tile(vitality, 0x5E), 0x280C); // the pair's name plate
}

TEST_F(FightBarsTest, InTeamFightsOneSideShowsTheSingleRecordAndTheOtherThePair) {
    struct Row {
        u8 mode;      // bit 0: the pair stands on the left
        u32 pairSide; // where records 0 and 1 show
    };
    for (const Row row : {Row{0, 1}, Row{1, 0}}) {
        restart();
        setWram16(WorkRamGlobals::kFightState, 6);
        setWram8(WorkRamGlobals::kHumanSides, row.mode);
        // Record 2 is the single fighter here, and records 0 and 1 form the pair. With record 0
        // down, the pair's side must show the 90 of record 1 and not 0xFFFF.
        setRec16(2, board::PlayerField::kVitality, 60);
        setRec16(0, board::PlayerField::kVitality, 0xFFFF); // the first member is down
        setRec16(1, board::PlayerField::kVitality, 90);
        setRec8(1, board::PlayerField::kCharacterSlot, 7);
        createRunningBars();
        // The shown vitality is at 0x28 for the left side and at 0x2C for the right. With the pair
        // on the left (pairSide 0), the single record is therefore read at 0x2C.
        const u32 single = row.pairSide == 0 ? 0x2C : 0x28;
        const u32 pair = row.pairSide == 0 ? 0x28 : 0x2C;
        EXPECT_EQ(read16(vitality + single), 60) << int(row.mode);
        EXPECT_EQ(read16(vitality + pair), 90) << int(row.mode);
        // The extra entries go; the pair's face and plate are the member's shown.
        EXPECT_EQ(tile(vitality, 0x1B6), 0x20);
        EXPECT_EQ(tile(vitality, 0x1BE), 0x20);
        // Face tiles advance by four codes per character slot, so slot 7 gives 0x7E1C. Record 1 is
        // the one given slot 7, which ties the face to the member shown.
        EXPECT_EQ(tile(vitality, row.pairSide == 0 ? 0x56 : 0x5E), 0x7E00 + 4 * 7);
    }
}

TEST_F(FightBarsTest, GaugeStockLevelsAndTheLongGaugeFollowTheGaugeKindAndStyle) {
    struct Row {
        u8 kind, style;
        u16 gauge;
        u8 level;
        u16 label0, label1;
        u8 kindByte;
    };
    // A level is 48 units: 47 is still level 0, 48 is level 1, 96 and 143 are level 2, and 144 is
    // level 3. For the ordinary gauge the first label is 0x2693 plus the level, and only level 3
    // adds a second label. Kind 0xFF selects the long gauge even with style 0.
    const Row rows[] = {
        {0, 0, 47, 0, 0x20, 0x20, 0},
        {0, 0, 48, 1, 0x2694, 0x20, 0},
        {0, 1, 96, 2, 0x2695, 0x20, 0},
        {0, 0, 143, 2, 0x2695, 0x20, 0},
        {0, 0, 144, 3, 0x2696, 0x2698, 0},
        {0, 2, 144, 3, 0x265E, 0x2659, 0xFF}, // style 2: the long gauge whatever the kind
        {1, 2, 144, 3, 0x265E, 0x2659, 0xFF},
        {0xFF, 0, 144, 3, 0x265E, 0x2659, 0xFF},
    };
    for (const Row& row : rows) {
        restart();
        for (u32 n = 0; n < 2; ++n) { // the kind byte holds the side processed last
            setRec8(n, board::PlayerField::kGaugeLevel, row.kind);
            setRec8(n, board::PlayerField::kGaugeStyle, row.style);
            setRec16(n, board::PlayerField::kGauge, row.gauge);
        }
        createRunningBars();
        runLargeObjects();
        EXPECT_EQ(read8(combo + fightbars::ComboGaugeField::kLevelLeft), row.level) << row.gauge;
        EXPECT_EQ(read8(combo + fightbars::ComboGaugeField::kKind), row.kindByte);
        EXPECT_EQ(tile(combo, 0x126), row.label0) << row.gauge << " style " << int(row.style);
        EXPECT_EQ(tile(combo, 0x12E), row.label1) << row.gauge;
        EXPECT_EQ(read8(combo + fightbars::ComboGaugeField::kFullRight + 1) != 0, row.level == 3)
            << row.gauge; // the left side's byte
    }
    // While a long gauge is spent the bar shows 144 whatever the gauge holds.
    restart();
    setRec8(0, board::PlayerField::kGaugeStyle, 2);
    // A gauge of 20 would fill one piece and put 4 in the next. Nine full pieces can therefore
    // only come from the override that the run flag 0x80 causes.
    setRec16(0, board::PlayerField::kGauge, 20);
    setRec8(0, board::PlayerField::kExclusiveRun, 0x80);
    createRunningBars();
    runLargeObjects();
    EXPECT_EQ(read16(combo + fightbars::ComboGaugeField::kShownLeft), 144);
    EXPECT_EQ(fills(combo, 0x96, 9), std::vector<u16>(9, 16));
}

TEST_F(FightBarsTest, AHiddenPlayersGaugeStaysBlankAndItsPaletteUntouched) {
    setRec8(1, board::PlayerField::kGaugeLock, 1);
    // The gauge is full, so the blank tiles must come from the lock and not from an empty bar. The
    // palette is filled with one recognisable value, which makes a write of another colour
    // visible.
    setRec16(1, board::PlayerField::kGauge, 144);
    for (u32 i = 0; i < 16; ++i)
        write16(boardAddress(0x2C380 + 2 * i), 0x7123);
    createRunningBars();
    frames(3);
    for (u32 k = 0; k < 9; ++k)
        EXPECT_EQ(tile(combo, 0xDE + 8 * k), 0x20);
    // Colour 0 is the length gauge's fill colour, which it writes for a hidden player too.
    for (u32 i = 1; i < 16; ++i)
        EXPECT_EQ(read16(boardAddress(0x2C380 + 2 * i)), 0x7123) << i;
}

TEST_F(FightBarsTest, LittleGaugeLeftWarnsUnlessKnockedOutAndANewTriggerFlashesEightFrames) {
    struct Row {
        s16 vitality;
        u8 used;
        bool warning;
    };
    // The warning starts when 16 or fewer of the 112 units are left: 96 used leaves 16 and warns,
    // 95 leaves 17 and does not. With 112 used nothing is left, but vitality -1 suppresses the
    // warning.
    for (const Row& row : {Row{144, 96, true}, Row{144, 95, false}, Row{-1, 112, false}}) {
        restart();
        setRec16(0, board::PlayerField::kVitality, static_cast<u16>(row.vitality));
        setRec8(0, board::PlayerField::kGuardDamage, row.used);
        createRunningBars();
        EXPECT_EQ(read8(lengths + fightbars::LengthGaugeField::kWarningLeft) != 0, row.warning)
            << int(row.used);
        EXPECT_EQ(tile(lengths, 0x1C6) != 0x20, row.warning);
        // The first piece is the last to drain. It stays at 16 until more than 96 units are used
        // and then holds what remains, which is 0 for 112.
        EXPECT_EQ(fills(lengths, 0x10E, 7, kLengthFillCode)[0], row.used > 112 - 16 ? 112 - row.used : 16);
    }
    restart();
    createRunningBars();
    std::vector<u8> counts;
    // The flash starts when the record's value differs from the one seen before. The 5 stays in
    // place for all ten frames yet counts down only once, and writing 6 later starts a new flash
    // at 8.
    setRec8(1, board::PlayerField::kLyingDown, 5);
    for (u32 i = 0; i < 10; ++i) {
        runLargeObjects();
        counts.push_back(read8(lengths + fightbars::LengthGaugeField::kFlashCountRight));
    }
    EXPECT_EQ(counts, (std::vector<u8>{8, 7, 6, 5, 4, 3, 2, 1, 0, 0}));
    frames(3); // the same trigger again: nothing
    EXPECT_EQ(read8(lengths + fightbars::LengthGaugeField::kFlashCountRight), 0);
    setRec8(1, board::PlayerField::kLyingDown, 6);
    runLargeObjects();
    EXPECT_EQ(read8(lengths + fightbars::LengthGaugeField::kFlashCountRight), 8);
}

TEST_F(FightBarsTest, AShrinkTakesTheEffectObjectOnlyForALengthOf17OrMore) {
    struct Row {
        u8 length;
        bool effect;
    };
    for (const Row row : {Row{96, true}, Row{17, true}, Row{16, false}}) {
        restart();
        createRunningBars();
        setRec8(1, board::PlayerField::kGuardLimit, row.length);
        setRec8(1, board::PlayerField::kGuardCancelled, 1);
        // The pool count is the number of free effect objects, so taking one lowers it by 1. It is
        // read after the bars are running, which leaves only the shrink to account for a
        // difference.
        const u8 free = wram8(WorkRamGlobals::kEffectPoolCount);
        runLargeObjects();
        EXPECT_EQ(rec8(1, board::PlayerField::kGuardCancelled), 0);
        EXPECT_EQ(wram8(WorkRamGlobals::kEffectPoolCount), row.effect ? free - 1 : free) << int(row.length);
        if (!row.effect)
            continue;
        // A4 still holds the address of the new effect when the run returns, so it must be read
        // before another run can change the register.
        const BoardAddress effect = gCpu.A4;
        EXPECT_EQ(read8(effect + board::ObjectHeader::kObjectType), 0x1F);
        EXPECT_EQ(read8(effect + board::ObjectHeader::kFacing), 1);
        // The effect's X follows the new length: 96 gives 0x132 - 96 = 210, and 17 gives 289.
        EXPECT_EQ(read16(effect + board::ObjectHeader::kX), 0x132 - row.length);
        EXPECT_EQ(read32(effect + board::ObjectHeader::kPosY), 0x00D30000u);
        EXPECT_EQ(read16(effect + board::ObjectHeader::kOwner), wordFromAddress(lengths));
    }
}

TEST_F(FightBarsTest, TheShrinkEffectIsShownOverTheGaugeUntilItsAnimationEnds) {
    restart();
    createRunningBars();
    setRec8(1, board::PlayerField::kGuardLimit, 96);
    setRec8(1, board::PlayerField::kGuardCancelled, 1);
    runLargeObjects();
    const BoardAddress effect = gCpu.A4;
    ASSERT_EQ(read8(effect + board::ObjectHeader::kObjectType), 0x1F);
    // Read after the effect was taken, so its release must bring the count to one more than this.
    const u8 free = wram8(WorkRamGlobals::kEffectPoolCount);
    u32 shown = 0;
    for (u32 frame = 0; frame < 20 && read8(effect + board::ObjectHeader::kActive) != 0; ++frame) {
        // Clearing the byte before each run makes it count only if that run set it again. The
        // limit of 20 frames keeps the test from hanging if the effect never ends.
        write8(effect + board::ObjectHeader::kOnScreen, 0);
        board::runEffectObjects();
        shown += read8(effect + board::ObjectHeader::kOnScreen);
        if (frame == 0) {
            EXPECT_EQ(read8(effect + board::ObjectHeader::kPaletteNumber), 1);
            EXPECT_EQ(read8(effect + board::ObjectHeader::kRoutine), 2);
        }
    }
    // The set-up and five runs of three two-frame steps; released on the next.
    EXPECT_EQ(shown, 6u);
    EXPECT_EQ(read8(effect + board::ObjectHeader::kActive), 0);
    EXPECT_EQ(wram8(WorkRamGlobals::kEffectPoolCount), free + 1);
}

TEST_F(FightBarsTest, OutsideTheSingleFightOnlyTheTwoFixedLengthPiecesAreDrawn) {
    setWram16(WorkRamGlobals::kFightState, 4);
    createRunningBars();
    // The frame header's reservation and count words.
    EXPECT_EQ(read16(lengths + fightbars::LengthGaugeField::kFrame + 2), 5);
    EXPECT_EQ(read16(lengths + fightbars::LengthGaugeField::kFrame + 4), 2);
    EXPECT_EQ(tile(lengths, 0x56), 0x267D);
    EXPECT_EQ(tile(lengths, 0x5E), 0x267D);
}

TEST_F(FightBarsTest, TheScoreAreaFollowsStreakSeriesAndComputerControl) {
    struct Row {
        u8 streak, computer;
        u32 score;
        std::vector<u16> digits; // 0x20 blank, else the digit
    };
    // The score holds one decimal digit in each four bits, and the bar has room for seven. Leading
    // zeros are blank, but a score of zero still shows its last 0. For 0x19876543 the top digit 1
    // is dropped. A computer-controlled side shows nothing, whatever its score.
    const Row rows[] = {
        {0, 0, 0x00012345, {0x20, 0x20, 1, 2, 3, 4, 5}},
        {0, 0, 0x00000000, {0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0}},
        {0, 0, 0x19876543, {9, 8, 7, 6, 5, 4, 3}}, // the lower seven digits
        {0, 1, 0x00012345, {0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20}},
    };
    for (const Row& row : rows) {
        restart();
        setRec8(0, board::PlayerField::kStreak, row.streak);
        setRec8(0, board::PlayerField::kCpuControlled, row.computer);
        setRec32(0, board::PlayerField::kScore, row.score);
        createRunningBars();
        for (u8 counter : {0x00, 0x01, 0x40}) { // steady whatever the frame counter
            setWram8(WorkRamGlobals::kFrameCounter, counter);
            runLargeObjects();
            std::vector<u16> digits;
            for (u32 i = 0; i < 7; ++i) {
                const u16 t = tile(score, 0x126 + 8 * i);
                digits.push_back(t == 0x20 ? t : static_cast<u16>(t - 0x28E8));
            }
            EXPECT_EQ(digits, row.digits) << std::hex << row.score << " counter " << int(counter);
        }
    }
}

TEST_F(FightBarsTest, ANewlyDecidedRoundFlashesThreeFramesBeforeItsFinalMark) {
    setWram8(WorkRamGlobals::kRoundsToWin, 2);
    createRunningBars();
    // The results are written after the first frame, so the bar meets them as new while it runs.
    // Round entries are 0x18 bytes apart, at 0x7E, 0x96 and 0xAE, and the recorded mark is that of
    // the first one.
    setWram8(WorkRamGlobals::kRoundOver, 0xFF);
    setRec8(0, board::PlayerField::kRoundResults, 1);
    setRec8(0, board::PlayerField::kRoundResults + 1, 0x48); // decided with the extra tile of bit 6
    std::vector<u16> marks;
    for (u32 i = 0; i < 5; ++i) {
        runLargeObjects();
        marks.push_back(tile(score, 0x7E));
    }
    EXPECT_EQ(marks, (std::vector<u16>{0x264F, 0x264F, 0x264F, 0x2653, 0x2653}));
    EXPECT_EQ(tile(score, 0x96), 0x2657);
    EXPECT_EQ(tile(score, 0x96 + 8), 0x2636);
    EXPECT_EQ(tile(score, 0xAE), 0x20); // no third round entry: the layout's blank stays
}

TEST_F(FightBarsTest, AStreakAlternatesScoreAndPanelInHalvesOf64Frames) {
    setRec8(0, board::PlayerField::kStreak, 2);
    setRec32(0, board::PlayerField::kScore, 0x00000700);
    setRec32(1, board::PlayerField::kScore, 0x00000300);
    createRunningBars();
    struct Row {
        u8 counter;
        u16 panelWord, panelUnits, scoreHundreds, scoreLast, otherLast;
    };
    // Counter 0: the panel for A, which ends the score work: B keeps its blank area. Counter 0x40:
    // A's score, then B's. Low six bits set: nothing is refreshed.
    const Row rows[] = {
        {0x00, 0xA80, 0xAF5 + 2, 0x20, 0x20, 0x20},
        {0x40, 0x20, 0x20, 0x28E8 + 7, 0x28E8, 0x28E8},
        {0x41, 0x20, 0x20, 0x28E8 + 7, 0x28E8, 0x28E8},
        {0x80, 0xA80, 0xAF5 + 2, 0x20, 0x20, 0x28E8},
    };
    for (const Row& row : rows) {
        setWram8(WorkRamGlobals::kFrameCounter, row.counter);
        runLargeObjects();
        EXPECT_EQ(tile(score, 0x10E), row.panelWord) << int(row.counter);
        EXPECT_EQ(tile(score, 0x11E), row.panelUnits) << int(row.counter);
        EXPECT_EQ(tile(score, 0x126 + 8 * 4), row.scoreHundreds) << int(row.counter);
        EXPECT_EQ(tile(score, 0x126 + 8 * 6), row.scoreLast) << int(row.counter);
        EXPECT_EQ(tile(score, 0x15E + 8 * 6), row.otherLast) << int(row.counter);
    }
    EXPECT_EQ(pieceX(score, 0x10E), 0x5B); // a streak other than 1
}

TEST_F(FightBarsTest, TheMarkerGaugeRidesOnTheBarsEndAndShowsItsNumber) {
    for (u32 n = 0; n < 2; ++n) {
        setRec8(n, board::PlayerField::kGaugeLevel, 1);
        // 73 is one above the threshold of 72 and not a multiple of 4, so this one value exercises
        // both the marker tile and the rounding.
        setRec16(n, board::PlayerField::kGauge, 73);
    }
    createRunningBars();
    runLargeObjects();
    EXPECT_EQ(pieceX(combo, 0x16E), 200 + 73); // right marker
    EXPECT_EQ(pieceX(combo, 0x166), 168 - 73); // left marker
    EXPECT_EQ(tile(combo, 0x146), 0x293D);     // 72 or more
    EXPECT_EQ(tile(combo, 0x146 + 24), 0x29CB);
    // The marker mode: the gauge's number, the bar rounded up to a multiple of 4.
    setRec8(1, board::PlayerField::kGaugeModeActive, 1);
    runLargeObjects();
    // The number is drawn as the three digits 0, 7 and 3, and the fourth piece is blanked. The bar
    // rounds 73 up to 76, which is four full pieces and 12 units in the fifth.
    EXPECT_EQ(tile(combo, 0x146), 0xAF5 + 0);
    EXPECT_EQ(tile(combo, 0x146 + 8), 0xAF5 + 7);
    EXPECT_EQ(tile(combo, 0x146 + 16), 0xAF5 + 3);
    EXPECT_EQ(tile(combo, 0x146 + 24), 0x20);
    EXPECT_EQ(fills(combo, 0xDE, 9), (std::vector<u16>{16, 16, 16, 16, 12, 0, 0, 0, 0}));
}

TEST_F(FightBarsTest, AColourStepThatAdvancesWithoutWrappingHoldsTheLaterCounters) {
    createRunningBars();
    // Counters as the set-up left them; step through frames and watch which advance.
    std::vector<u8> steps3, steps2, toggles;
    for (u32 i = 0; i < 9; ++i) {
        runLargeObjects();
        steps3.push_back(read8(combo + fightbars::ComboGaugeField::kStep3));
        steps2.push_back(read8(combo + fightbars::ComboGaugeField::kStep2));
        toggles.push_back(read8(combo + fightbars::ComboGaugeField::kToggle));
    }
    // All counters start at 0. +0x46 advances on frames 1, 4, 7 (its counter reloads with 2), and
    // those frames go no further; +0x4A (reload 1) then comes due on frames 2, 5, 8 and holds the
    // toggle's counter (reload 1) there; the toggle flips when its counter runs out: frames 3, 9.
    EXPECT_EQ(steps3, (std::vector<u8>{1, 1, 1, 2, 2, 2, 3, 3, 3}));
    EXPECT_EQ(steps2, (std::vector<u8>{0, 1, 1, 1, 2, 2, 2, 3, 3}));
    // Only frames 3, 6 and 9 get as far as the toggle. On frame 3 its counter is 0, so it flips
    // and reloads 1; frame 6 uses that up, and frame 9 flips it back.
    EXPECT_EQ(toggles, (std::vector<u8>{0, 0, 1, 1, 1, 1, 1, 1, 0}));
}

TEST_F(FightBarsTest, GaugePaletteWritesKeepTheBrightnessAlreadyThere) {
    // The shift binds tighter than the mask, so even colours get 0x3000 and odd ones 0x4000. With
    // two different top digits, a palette write that put in one constant brightness would fail on
    // half of the colours.
    for (u32 i = 0; i < 16; ++i)
        write16(boardAddress(0x2C360 + 2 * i), static_cast<u16>(0x3000 + (i << 12 & 0x1000)));
    createRunningBars();
    runLargeObjects();
    for (u32 i = 1; i < 16; ++i) { // colour 0 is the length gauge's fill colour
        const u16 colour = read16(boardAddress(0x2C360 + 2 * i));
        EXPECT_EQ(colour & 0xF000, 0x3000u + (i << 12 & 0x1000)) << i;
    }
    EXPECT_EQ(read16(boardAddress(0x2C360)) & 0xF000, 0x3000);
}

} // namespace
