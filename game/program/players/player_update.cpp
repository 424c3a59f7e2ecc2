/*
 * Runs a frame of the fight for the four player records and sets a record up for a round.
 * updatePlayers ages the inputs, picks opponents and facings by fight state, then walks the
 * records in a chosen order, pointing gCpu.A6 at each and calling runPlayerFrame, which dispatches
 * to the set-up or the active routine. The self accessors work on the record in A6, so it must be
 * set before these routines are entered. Several helpers answer in gCpu.D0 or D6, which the caller
 * reads straight after the call.
 */
#include "game/program/base/board_io.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/players/commands.h"
#include "game/program/players/cpu_opponent.h"
#include "game/program/players/hits.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/players/players_data.h"
#include "game/program/players/round_end_modes.h"
#include "game/program/services/match_counters.h"
#include "game/program/services/player_palette_effects.h"

namespace board {

namespace {

using F = PlayerField;

// Opponent selection and facing by fight state (an even index used directly).
void selectOpponentsOf(u32 record, u32 first, u32 second) {
    gCpu.A0 = playerRecord(record);
    gCpu.A1 = playerRecord(first);
    gCpu.A2 = playerRecord(second);
    selectNearestOpponent();
}
void selectOpponentsInFightState2() {
    selectOpponentsOf(0, 2, 3);
}
void selectOpponentsInFightState4() {
    selectOpponentsOf(1, 2, 3);
}
void selectOpponentsInFightState6() {
    selectOpponentsOf(2, 0, 1);
}
// State 0 has no routine: it involves just records 0 and 1, so there is no pair of opponents to
// choose between.
constexpr Routine kOpponentSelectionRows[] = {nullptr, &selectOpponentsInFightState2,
                                              &selectOpponentsInFightState4, &selectOpponentsInFightState6};
constexpr RoutineTable kOpponentSelection{kOpponentSelectionRows, "opponent selection by fight state"};

void faceRecords(std::initializer_list<u32> records) {
    for (u32 n : records) {
        gCpu.A0 = playerRecord(n);
        updateSavedFacing();
    }
}
void faceInFightState0() {
    faceRecords({0, 1});
}
void faceInFightState2() {
    faceRecords({0, 2, 3});
}
void faceInFightState4() {
    faceRecords({1, 2, 3});
}
void faceInFightState6() {
    faceRecords({0, 1, 2});
}
constexpr Routine kFacingRows[] = {&faceInFightState0, &faceInFightState2, &faceInFightState4,
                                   &faceInFightState6};
constexpr RoutineTable kFacingUpdate{kFacingRows, "facing update by fight state"};

constexpr Routine kPlayerRoutineRows[] = {&initPlayerForRound, &runActivePlayer};
constexpr RoutineTable kPlayerRoutineTable{kPlayerRoutineRows, "PlayerRoutineTable"};

// Ors the byte over all four records without looking at kActive, so an inactive record that still
// has it set also holds back the others.
bool anyExclusiveRun() {
    u8 any = 0;
    for (u32 n = 0; n < kPlayerRecordCount; ++n)
        any |= read8(playerRecord(n) + F::kExclusiveRun);
    return any != 0;
}

} // namespace

void updatePlayers() {
    if (byteAt(WorkRamGlobals::kHold) != 0 || byteAt(WorkRamGlobals::kPlayersHaltedB) != 0)
        return;
    for (u32 n = 0; n < 2; ++n) {
        const BoardAddress r = playerRecord(n);
        // The oldest entry is overwritten first; in the reverse order one value would spread
        // through the whole history. This must also come before the new input is stored below,
        // because countMashInput compares the current direction with kInputLast1.
        write16(r + F::kInputLast3, read16(r + F::kInputLast2));
        write16(r + F::kInputLast2, read16(r + F::kInputLast1));
        write16(r + F::kInputLast1, read16(r + F::kDirectionInput));
        write16(r + F::kInputWordPrevious, read16(r + F::kInputWord));
    }
    for (u32 n = 0; n < kPlayerRecordCount; ++n)
        write8(playerRecord(n) + F::kAirbornePrevious, read8(playerRecord(n) + F::kAirborne));
    for (u32 n = 0; n < 2; ++n) {
        const BoardAddress r = playerRecord(n);
        const u16 w = static_cast<u16>(dropOpposingDirections(read16(r + F::kRawInput)) & 0xF70F);
        write16(r + F::kDirectionInput, w);
        write16(r + F::kInputWord, w);
    }
    kOpponentSelection.jump(fightState());
    kFacingUpdate.jump(fightState());
    choosePlayerOrder();
    // The order index is a word whose low byte counts the positions.
    const BoardAddress index = wramAddress(WorkRamGlobals::kPlayerOrderIndex);
    while ((read16(index) & 0xFF) < 4) {
        const u32 position = read16(index) & 0xFF;
        const u8 recordNumber = read8(wramAddress(WorkRamGlobals::kPlayerOrder) + position) & 3;
        gCpu.A6 = playerRecord(recordNumber);
        // A negative kHoldingOpponent skips only the record's own turn; the holder's branch below
        // can still run it, as it makes none of these tests. anyExclusiveRun is asked again at
        // each position, so a player that sets the byte during its frame stops the ones after it
        // in the same pass.
        const bool skip = self8(F::kActive) == 0 || signExtendByte(self8(F::kHoldingOpponent)) < 0 ||
                          (anyExclusiveRun() && self8(F::kExclusiveRun) == 0);
        if (!skip) {
            runPlayerFrame();
            if (self8(F::kHoldingOpponent) != 0) {
                // Value 1 marks a fresh hold: it becomes 2 and the holder runs a second time in
                // this frame. On every frame of the hold the opponent then runs directly after the
                // holder, whatever its place in the order.
                if (self8(F::kHoldingOpponent) == 1) {
                    setSelf8(F::kHoldingOpponent, 2);
                    runPlayerFrame();
                }
                gCpu.A6 = selfOpponent();
                runPlayerFrame();
            }
        }
        write16(index, static_cast<u16>(read16(index) + 1));
    }
    updateAllBoxDistances();
    clearHitFlagsOfIdleAttackers();
    if (fightState() == 6)
        write16(playerRecord(1) + F::kGauge, read16(playerRecord(0) + F::kGauge));
    updateComboDisplay();
}

void runPlayerFrame() {
    if (!selfIsCpu())
        decodePlayerInput();
    // Table indexes go up in twos, as the fight states do: kRoutine 0 runs initPlayerForRound and
    // 2 runs runActivePlayer.
    kPlayerRoutineTable.jump(self8(F::kRoutine));
    runPlayerPaletteEffect();
}

void runActivePlayer() {
    if (!selfIsCpu()) {
        runCommandInput();
        checkPunchPairInput();
    } else {
        checkCpuReactionTriggers();
        if (gCpu.D0 != 0)
            startCpuReaction();
    }
    tickPlayerTimers();
    applyKnockbackSlide();
    dispatchPlayerMode();
}

void runCommandInput() {
    recordInputHistory();
    setSelf8(F::kMoveByte254, 0);
    callCharacterRow(CharacterRow::commandInputRow);
}

void checkPunchPairInput() {
    const s32 height = static_cast<s16>(self16(F::kY) - self16(F::kFloorY));
    if (self8(F::kGaugeLevel) != 0xFF && self8(F::kHeavyKnockdown) == 0 && height >= 0 && height < 0x50) {
        // Presses and releases count together, and at least two of the three bits must be set.
        // Pressing 0x10 in the frame that releases 0x20 gives 0x30 and passes; 0x40 alone does
        // not. Once a pair is seen the function returns even if the player is not ready, so the
        // slot 6 command below is not tried.
        const u8 b = (self8(F::kPressedButtons + 1) | self8(F::kReleasedButtons + 1)) & 0x70;
        if (b == 0x30 || b == 0x50 || b == 0x60 || b == 0x70) {
            isReadyInState0202();
            if (gCpu.D0 != 0) {
                setPlayerState(0x00001002);
                setSelf8(F::kRollBackward, 0);
            }
            return;
        }
    }
    if (selfSlot() != 6)
        return;
    gCpu.A4 = gCpu.A6 + PlayerField::kPunchPairCommand;
    checkCommand51();
    if (gCpu.D0 == 0)
        return;
    isReadyInState0202();
    if (gCpu.D0 == 0)
        return;
    setPlayerState(0x00001002);
    setSelf8(F::kRollBackward, 1);
    readStrengthGroup0700();
}

void tickPlayerTimers() {
    // Stops at 0 and returns true only on the step from 1 to 0, so an expiry action runs once and
    // not on each later frame.
    auto countDown = [](u32 field) {
        const u8 v = self8(field);
        if (v != 0)
            setSelf8(field, v - 1);
        return v != 0 && v - 1 == 0;
    };
    setSelf8(F::kByte2C6, 0);
    tickDamageOverTime();
    countDown(0x25D);
    if (self8(F::kGaugeDrainTimer) != 0 && static_cast<s16>(read16(selfOpponent() + F::kVitality)) >= 0) {
        // Each unit of kGaugeDrainTimer lasts three frames, so 20 units take 60. kModeStep must be
        // at least 1 on entry, since a 0 would wrap to 0xFFFF. The gauge is only ever pulled down
        // to the timer: with 40 left, a gauge of 45 becomes 40 and one of 30 stays.
        setSelf16(F::kModeLength, self16(F::kModeLength) - 1u);
        setSelf16(F::kModeStep, self16(F::kModeStep) - 1u);
        if (self16(F::kModeStep) == 0) {
            setSelf16(F::kModeStep, 3);
            setSelf8(F::kGaugeDrainTimer, self8(F::kGaugeDrainTimer) - 1);
        }
        if (self8(F::kGaugeDrainTimer) == 0) {
            setSelf8(F::kGaugeModeActive, 0);
            setSelf16(F::kModeStep, 0);
            setSelf16(F::kGauge, 0);
        } else if (self8(F::kGaugeDrainTimer) < self16(F::kGauge)) {
            setSelf16(F::kGauge, self8(F::kGaugeDrainTimer));
            capSharedGauge();
        }
    }
    countDown(0x28A);
    countDown(0x256);
    countDown(0x23F);
    // Recovery loses 1 a frame outside hit stop, plus the mash count: 10 with a count of 2 goes to
    // 9 and then 7. The comparison with m keeps the unsigned byte from wrapping below 0.
    if (self8(F::kHitStopTimer) == 0 && self8(F::kStunRecovery) != 0) {
        setSelf8(F::kStunRecovery, self8(F::kStunRecovery) - 1);
        countMashInput();
        const u8 m = lowByte(gCpu.D6);
        if (m != 0) {
            setSelf8(F::kPaletteFlashEffect, 16);
            setSelf8(F::kPaletteFlashTimer, 2);
            setSelf8(F::kShakeTimer, 2);
            const u8 left = self8(F::kStunRecovery);
            setSelf8(F::kStunRecovery, left < m ? 0 : left - m);
        }
    }
    if (countDown(0x2CB))
        setSelf8(F::kStunCounter, 0);
    // The vitality test comes first, so this timer stands still while vitality is negative.
    if (static_cast<s16>(self16(F::kVitality)) >= 0 && countDown(0x24B))
        stepGuardRecovery();
    countDown(0xD2);
    if (countDown(F::kPaletteFlashTimer)) {
        setSelf8(F::kPaletteFlashEffect, 0);
        setSelf8(F::kPaletteEffectShown, 0xFF);
    }
    setSelf16(F::kShakeOffset, 0);
    // The timer drops before its low bit is read. A mash sets it to 2, which gives offset 1 in
    // this same call, -1 in the next, and 0 after that.
    if (self8(F::kShakeTimer) != 0) {
        setSelf8(F::kShakeTimer, self8(F::kShakeTimer) - 1);
        setSelf16(F::kShakeOffset, (self8(F::kShakeTimer) & 1) ? 1 : 0xFFFF);
    }
}

// Leaves 0, 1 or 2 in D6. A computer player gets two random tests; a human gets one point for a
// changed direction and one for any new button press, however many buttons went down.
void countMashInput() {
    gCpu.D6 = 0;
    if (selfIsCpu()) {
        // The computer's mash chances: the throw part's MashChanceTable.
        for (int i = 0; i < 2; ++i) {
            gCpu.A1 = playersData(PlayersData::kMashChanceTable);
            testRandomBit();
            if (gCpu.flagResult != 0)
                gCpu.D6 += 1;
        }
        return;
    }
    if ((self16(F::kDirectionInput) & 0xFF) != (self16(F::kInputLast1) & 0xFF))
        gCpu.D6 = 1;
    if (self8(F::kPressedButtons + 1) != 0)
        gCpu.D6 += 1;
}

// The two block clears must come before the defaults below, or they could wipe them. Bytes 0x100
// to 0x17F lie between the blocks and keep their values, apart from fields written by name.
void initPlayerForRound() {
    clearSelfBytes({F::kAirborne, F::kHoldingOpponent, F::kComboCount, F::kByte5D, F::kAttackContact,
                    F::kGaugeBlocked, F::kEventCode, F::kGaugeAttack});
    // The bytes +0x80..+0xFF and +0x180..+0x3FF, cleared as two blocks: here the offsets are the point.
    for (u32 i = 0; i < 32; ++i)
        setSelf32(0x80 + 4 * i, 0); // the address is the point
    for (u32 i = 0; i < 160; ++i)
        setSelf32(0x180 + 4 * i, 0); // the address is the point
    setSelf8(F::kOnScreen, 1);
    setSelf16(F::kVitality, 144);
    setSelf16(F::kTrailStart, 144);
    setSelf8(F::kRecoveryRow, 8);
    setSelf8(F::kGuardDelayCap, 30);
    if ((byteAt(WorkRamGlobals::kTeamMode) != 0 || !selfIsCpu()) && (self8(F::kSideIndex) & 2) == 0) {
        setSelf8(F::kGaugeLock, self8(F::kGaugeLockOption));
        setSelf8(F::kDamageBoostMode, self8(F::kDamageBoostOption));
        setSelf8(F::kHandicapMode, self8(F::kHandicapOption));
        setSelf8(F::kByte15D, self8(F::kLargeKnockOut) & 0x80);
        if (byteAt(WorkRamGlobals::kSeriesMode) != 0 && self8(F::kSeriesRequest) != 0) {
            setSelf16(F::kVitality, self16(F::kPresetVitality));
            setSelf16(F::kTrailStart, self16(F::kPresetVitality));
        }
    }
    setOwnSpriteAttribute();
    // The stage number goes up in twos: 6 gives stage 3, whose word pair lies at byte 12 and whose
    // frame byte is at 3. The mask keeps the index within 32 entries.
    const u32 stage = read16(wramAddress(WorkRamGlobals::kStageNumber)) / 2 & 31;
    setSelf16(F::kSpriteAttributeOr, read16(playersData(PlayersData::kStageWordPairs) + 4 * stage));
    setSelf16(F::kAttachmentBits, read16(playersData(PlayersData::kStageWordPairs) + 4 * stage + 2));
    setSelf8(F::kCoordinateFrame, read8(playersData(PlayersData::kStageFrameBytes) + stage));
    loadCharacterDataRows();
    loadCharacterConstants();
    // The cast wraps level 0xFF to column 0, so levels 0 to 2 use columns 1 to 3. Slot 6 at level
    // 0xFF reads byte 24.
    const u32 trail = (selfSlot() & 31) * 4u + static_cast<u8>(self8(F::kGaugeLevel) + 1);
    setSelf8(F::kPaletteLayout, trail < 128 ? read8(playersData(PlayersData::kTrailByteTable) + trail) : 0);
    placePlayerAtRoundStart();
    chooseCpuBehaviourGroup();
    setByte0DBySideAndState();
    loadCharacterTables();
    loadFrameDataRows();
    setSelf8(F::kPaletteMode, 0xFF);
    reloadCharacterBoxes();
    if (fightState() == 6) {
        applyPendingSlotToggle();
        gCpu.D0 = 0;
        setPlayerNeutral();
        return callRoundStartHook();
    }
    finishPlayerInit();
}

// With kByte159 at 0 the player goes straight to neutral, just as in fight state 6. Otherwise the
// intro state is set and its first step runs in this same frame, after the round start hook.
void finishPlayerInit() {
    chooseMatchupIntro();
    if (self8(F::kByte159) == 0) {
        applyPendingSlotToggle();
        gCpu.D0 = 0;
        setPlayerNeutral();
        return callRoundStartHook();
    }
    setPlayerState(0x00000E02);
    if (self8(F::kIntroVariant) == 0) {
        gCpu.D0 = 0x22;
        startPlayerAnimationSet0();
    }
    callRoundStartHook();
    runIntroMode();
}

} // namespace board
