/*
 * Builds a fresh two-fighter battle in board memory and drives it a frame at a time, by raw input
 * words, an input timeline or the computer's control. pairSlots comes first, as the other helpers
 * act on the records and pools it leaves. The drivers stop at the first broken invariant and
 * return it as text, except untilNeutral and frameAMoveStarts, which report it as a test failure
 * and carry on.
 */
#include "game/program/chars1/testing/slot_fighter.h"

#include "game/program/base/board_memory.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/players/player_record.h"
#include "game/program/services/object_pools.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace chars1 {

using namespace board;
using namespace fight;
using F = PlayerField;

void SlotFighterTest::pairSlots(u8 slot, s16 x0, s16 x1, u8 level, u8 opponentSlot) {
    for (u32 n = 0; n < 2; ++n)
        for (u32 i = 0; i < kPlayerRecordSize; i += 4)
            setRec32(n, i, 0);
    // This range includes the projectile objects at 0x1400 that activeProjectiles reads, so none
    // survive from an earlier pairing.
    for (s32 a = 0x1400; a < 0x5000; a += 4)
        write32(workRamGlobal(a), 0);
    setupEffectPool();
    setupProjectilePools();
    setupAttachedPool();
    fight::PlayerRecordBuilder(0).slot(slot).x(x0).facing(0).gaugeLevel(level).build();
    fight::PlayerRecordBuilder(1).slot(opponentSlot).x(x1).facing(1).build();
    write16(workRamGlobal(WorkRamGlobals::kPairRecordA), wordFromAddress(playerRecord(0)));
    write16(workRamGlobal(WorkRamGlobals::kPairRecordB), wordFromAddress(playerRecord(1)));
    // Each mask has the bit of the other record's number: bit 1 for record 0, bit 0 for record 1.
    setRec8(0, F::kTargetMask, 0x02);
    setRec8(1, F::kTargetMask, 0x01);
    setRec8(1, F::kAttackerSlot, 1);
    setRec8(0, F::kPowerLevel, 16);
    setRec8(1, F::kPowerLevel, 16);
    // A fixed random state makes every pairing start from the same point.
    write16(workRamGlobal(WorkRamGlobals::kRandomState), 0x1234);
}

std::string SlotFighterTest::play(const std::vector<u16>& words, u32 settle) {
    for (u32 i = 0; i < words.size() + settle; ++i) {
        // Past the last word the input is written as 0, so that word is not held through the
        // settling frames.
        setRec16(0, F::kRawInput, i < words.size() ? words[i] : 0);
        const std::string broken = battleFrame();
        if (!broken.empty())
            return "frame " + std::to_string(i + 1) + ": " + broken;
    }
    return "";
}

bool SlotFighterTest::untilNeutral(u32 limit, const std::function<void()>& eachFrame) {
    for (u32 i = 0; i < limit; ++i) {
        setRec16(0, F::kRawInput, 0);
        EXPECT_EQ(battleFrame(), "");
        if (eachFrame)
            eachFrame();
        // The mask drops the top byte of the state long, so 0x00000002 and 0x04000002 both end the
        // wait.
        if ((rec32(0, F::kRoutine) & 0x00FFFFFF) == 0x000002)
            return true;
    }
    return false;
}

std::string SlotFighterTest::run(fight::InputTimeline& timeline, u32 frames,
                                 const std::function<void()>& eachFrame) {
    for (u32 frame = 1; frame <= frames; ++frame) {
        timeline.apply(frame);
        const std::string broken = battleFrame();
        if (!broken.empty())
            return "frame " + std::to_string(frame) + ": " + broken;
        if (eachFrame)
            eachFrame();
    }
    return "";
}

std::vector<u8> SlotFighterTest::boardMemory() {
    return std::vector<u8>(gBoardMemory.bytes, gBoardMemory.bytes + kBoardMemorySize);
}

u32 SlotFighterTest::frameAMoveStarts(const std::vector<u16>& inputs, u8 cancelWindow) {
    for (u32 i = 0; i < inputs.size(); ++i) {
        setRec16(0, F::kRawInput, inputs[i]);
        // The window is written again before every frame, so whatever a frame does to it cannot
        // carry over to the next input.
        setRec8(0, F::kCancelKeepB, cancelWindow);
        EXPECT_EQ(battleFrame(), "");
        if (rec8(0, F::kAction) == 0x0E || rec8(0, F::kAction) == 0x10)
            return i + 1;
    }
    return 0;
}

u32 SlotFighterTest::activeProjectiles() {
    u32 n = 0;
    // A nonzero first byte marks an object as active; each comparison adds 0 or 1.
    for (u32 i = 0; i < kProjectileSlotsPerSide; ++i)
        n += read8(workRamGlobal(static_cast<s32>(0x1400 + i * kProjectileObjectSize))) != 0;
    return n;
}

BoardAddress SlotFighterTest::firstProjectile() {
    for (u32 i = 0; i < kProjectileSlotsPerSide; ++i) {
        const BoardAddress p = workRamGlobal(static_cast<s32>(0x1400 + i * kProjectileObjectSize));
        if (read8(p) != 0)
            return p;
    }
    return 0;
}

// This only writes the record; the move first runs in the next battle frame.
void SlotFighterTest::startMove(u8 move, u8 strength, u32 state) {
    setRec32(0, F::kRoutine, state);
    setRec8(0, F::kSpecialMoveNumber, move);
    setRec8(0, F::kStrength, strength);
}

std::string SlotFighterTest::computersFight(u8 slot0, u8 slot1, u32& longest) {
    pairSlots(slot0, 736, 544, 0, slot1);
    setRec8(0, F::kCpuControlled, 1);
    setRec8(1, F::kCpuControlled, 1);
    setRec16(0, F::kGauge, 144);
    setRec16(1, F::kGauge, 144);
    // This replaces the random state pairSlots has just set, so it must come after that call.
    write16(workRamGlobal(WorkRamGlobals::kRandomState), 0x5A17);
    u32 inMove[2] = {0, 0};
    longest = 0;
    fight::InputTimeline idle;
    return run(idle, 3600, [&] {
        for (u32 n = 0; n < 2; ++n) {
            const u8 action = rec8(n, F::kAction);
            const bool moving = rec8(n, F::kMode) == 0 && (action == 0x0E || action == 0x10);
            // The count restarts whenever a record is out of a move, so longest holds the longest
            // unbroken stretch, not a total. Moves that follow with no other action between them
            // count as one stretch.
            inMove[n] = moving ? inMove[n] + 1 : 0;
            longest = std::max(longest, inMove[n]);
        }
    });
}

} // namespace chars1
