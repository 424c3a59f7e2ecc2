/*
 * Plays animations for a player record and for its opponent's record. A start routine turns an
 * animation number into a frame address through a table of offsets, the frame is copied into the
 * record and its sound requested, and one step per call then counts the timer down and moves on
 * when it runs out. The player path works on the record in A6 and the opponent path on the one in
 * A4, with A0 carrying the frame address in both.
 */
#include "game/program/base/work_ram_globals.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/players/players_data.h"
#include "game/program/players/players_local.h"
#include "game/program/services/sound_requests.h"

namespace board {

namespace {

using F = PlayerField;

constexpr u8 kControlLinked = 0x80;
constexpr u8 kControlLast = 0x40;

u8 controlOf(BoardAddress frame) {
    return read8(frame + 1);
}

// Steps 1 to 3 of a frame load on `record`: timer and end flag, the two cue bytes, box and
// attribute entries.
void copyFrameInto(BoardAddress record, BoardAddress frame) {
    write32(record + F::kFramePointer, frame);
    // One word copy brings in the duration and the control byte after it, so the timer byte starts
    // at the full duration.
    write16(record + F::kFrameTimer, read16(frame));
    write16(record + F::kFrameWord, read16(frame + PlayerFrame::kFrameWord));
    const BoardAddress box = read32(record + F::kFrameBoxIndexTable) + 4u * read8(frame + 8);
    write32(record + F::kFrameBoxIndexEntry, box);
    write32(record + F::kFrameBoxIndices, read32(box));
    write32(record + F::kFrameAttribute, read32(read32(record + F::kFrameAttributeTable) +
                                                4u * read8(frame + PlayerFrame::kAttributeIndex)));
    write8(record + F::kFrameSoundCopy, read8(record + F::kFrameSound));
}

// The frame sound of `record`'s current frame, as a side sound of that record (A6 for the call).
void requestFrameSound(BoardAddress record) {
    const u8 sound = read8(record + F::kFrameSound);
    if (sound == 0)
        return;
    const BoardAddress savedA6 = gCpu.A6;
    gCpu.A6 = record;
    saveSoundRegisters();
    // Rows are 8 bytes with the alternative sound in the second word: sound 3 reads offset 24, or
    // 26 when the alternative set is on.
    u32 offset = sound * 8u;
    if (read8(wramAddress(WorkRamGlobals::kAltSounds)) != 0)
        offset += 2;
    // The table address is stored low word first, so it is put together from two halves rather
    // than read as a long.
    const BoardAddress table =
        read16(record + F::kFrameSoundTable) | u32{read16(record + F::kFrameSoundTable + 2)} << 16;
    gCpu.D1 = read16(table + offset);
    // A zero entry means silence. No request follows, so the registers saved above are restored
    // here.
    if (lowWord(gCpu.D1) != 0) {
        gCpu.D2 = 0;
        gCpu.D3 = 0;
        requestSideSound();
    } else {
        restoreSoundRegisters();
    }
    gCpu.A6 = savedA6;
}

// Entries are signed word offsets from the table itself, so frames must lie within 32K of it. The
// neutral roll at 0x4850 is stored in the table at 0x4200 as 0x650.
BoardAddress animationStart(BoardAddress table, u32 number) {
    return table + static_cast<u32>(signExtendWord(read16(table + 2 * (number & 0xFF))));
}

} // namespace

void loadPlayerFrame() {
    copyFrameInto(gCpu.A6, gCpu.A0);
    requestFrameSound(gCpu.A6);
}

void stepPlayerAnimation() {
    const u8 timer = static_cast<u8>(self8(F::kFrameTimer) - 1);
    setSelf8(F::kFrameTimer, timer);
    if (timer == 0)
        return advancePlayerFrame();
    // The end flag goes up while the last frame still has one count left: a last frame of duration
    // 6 raises it on the fifth step.
    if (timer == 1 && (controlOf(self32(F::kFramePointer)) & kControlLast))
        setSelf8(F::kAnimationEnded, 0xFF);
}

void advancePlayerFrame() {
    const BoardAddress frame = self32(F::kFramePointer);
    const u8 control = controlOf(frame);
    // The link is tested first, so a frame with both bits set jumps. The long right after the
    // frame holds the address of the next one.
    if (control & kControlLinked) {
        gCpu.A0 = read32(frame + kPlayerFrameSize);
        return loadPlayerFrame();
    }
    if (control & kControlLast) {
        // Needed for a last frame of duration 1, whose timer goes straight to 0 and skips the test
        // at 1.
        setSelf8(F::kAnimationEnded, 0xFF);
        return holdLastPlayerFrame();
    }
    gCpu.A0 = frame + kPlayerFrameSize;
    loadPlayerFrame();
}

void holdLastPlayerFrame() {
    if (self8(F::kFrameTimer) == 1 && (controlOf(self32(F::kFramePointer)) & kControlLast))
        setSelf8(F::kAnimationEnded, 0xFF);
}

void startPlayerAnimationByIndex() {
    gCpu.A0 = animationStart(gCpu.A0, lowByte(gCpu.D0));
    loadPlayerFrame();
}

void startPlayerAnimationSet0() {
    gCpu.A0 = self32(F::kAnimationTable0);
    startPlayerAnimationByIndex();
}

void startPlayerAnimationSet1() {
    gCpu.A0 = self32(F::kAnimationTable1);
    startPlayerAnimationByIndex();
}

void startPlayerAnimationSet2() {
    gCpu.A0 = self32(F::kAnimationTable2);
    startPlayerAnimationByIndex();
}

void loadPlayerFrameForCharacter() {
    const u32 n = lowByte(gCpu.D0);
    // With a handicap mode set, both cancel bytes keep their earlier values.
    if (self8(F::kHandicapMode) == 0) {
        const BoardAddress row = characterRowEntry(CharacterRow::cancelWindowRow);
        const BoardAddress windows =
            row +
            static_cast<u32>(signExtendWord(read16(row + 2 * static_cast<u8>(self8(F::kGaugeLevel) + 1))));
        // Each attack has a pair of bytes, B before A: attack 4 reads bytes 8 and 9 of its row.
        setSelf8(F::kCancelKeepB, read8(windows + 2 * n));
        setSelf8(F::kCancelKeepA, read8(windows + 2 * n + 1));
    }
    gCpu.A0 = animationStart(self32(F::kFrameBlockTable), n);
    loadPlayerFrame();
}

void stepThenIdle() {
    // The flag is tested before stepping, so the return to idle comes on the call after the one
    // that raised it.
    if (signExtendByte(self8(F::kAnimationEnded)) >= 0)
        return stepPlayerAnimation();
    if (self8(F::kCrouchPosture) == 0) {
        applyPendingSlotToggle();
        gCpu.D0 = 0;
        return setPlayerNeutral();
    }
    enterPlayerState04();
}

void stepHeldOpponentAnimation() {
    const BoardAddress held = gCpu.A4;
    const u8 timer = static_cast<u8>(read8(held + F::kFrameTimer) - 1);
    write8(held + F::kFrameTimer, timer);
    if (timer != 0)
        return;
    const BoardAddress frame = read32(held + F::kFramePointer);
    const u8 control = controlOf(frame);
    if (control & kControlLinked) {
        gCpu.A0 = read32(frame + kPlayerFrameSize);
        return setHeldOpponentFrame();
    }
    if (control & kControlLast) {
        // Unlike the player's own step, this raises the flag only when the timer reaches 0, not
        // one count earlier.
        write8(held + F::kAnimationEnded, 0xFF);
        return;
    }
    gCpu.A0 = frame + kPlayerFrameSize;
    setHeldOpponentFrame();
}

void stepOpponentAnimation() {
    gCpu.A4 = selfOpponent();
    stepHeldOpponentAnimation();
}

void setHeldOpponentFrame() {
    copyFrameInto(gCpu.A4, gCpu.A0);
    requestFrameSound(gCpu.A4);
}

void startHeldOpponentAnimation() {
    constexpr u32 kTables[4] = {F::kAnimationTable0, F::kAnimationTable1, F::kAnimationTable2,
                                F::kFrameBlockTable};
    // D1 is an even selector from 0 to 6 and its other bits are ignored: 4 picks table 2, and 6
    // the table the attacks use.
    const BoardAddress table = read32(gCpu.A4 + kTables[(gCpu.D1 & 6) / 2]);
    gCpu.A0 = animationStart(table, lowByte(gCpu.D0));
    setHeldOpponentFrame();
}

void startOpponentAnimation() {
    gCpu.A4 = selfOpponent();
    startHeldOpponentAnimation();
}

} // namespace board
