#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/effects.h"
#include "game/program/players/players_data.h"
#include "game/program/players/players_local.h"
#include "game/program/players/round_end_local.h"
#include "game/program/players/round_end_modes.h"

namespace board {

namespace {

using F = PlayerField;

// The round flow's phase in which the fight begins.
constexpr u16 kFightPhase = 4;
// The rival intro's drop: from this far above the floor, this many pixels a frame.
constexpr s16 kDropHeight = 224;
constexpr s16 kDropStep = 4;

bool fightBegun() {
    return wordAt(WorkRamGlobals::kRoundState) == kFightPhase;
}
// +0x3B -= 1; true when it was 1.
bool countDownTimer() {
    const u8 timer = self8(F::kScriptTimer);
    setSelf8(F::kScriptTimer, timer - 1);
    return timer == 1;
}
// The aura of the rival intros: effect `index` and its palette effect.
void startAura(u8 index, u8 paletteEffect) {
    gCpu.D0 = index;
    spawnEffect66ByIndex();
    setSelf8(F::kPaletteEffect, paletteEffect);
}
void openScript(u8 timer) {
    advanceSubState();
    setSelf8(F::kScriptTimer, timer);
}

// --- the steps the scripts share ---
void introHold() {
    if (countDownTimer()) {
        advanceSubState();
        setSelf8(F::kByte124, 0);
    }
    stepPlayerAnimation();
}
void introWaitFightThenNeutral() {
    if (!fightBegun())
        return stepPlayerAnimation();
    returnToNeutral();
}
void introHoldThenNeutral() {
    if (countDownTimer())
        return returnToNeutral();
    stepPlayerAnimation();
}
void introWaitFight() {
    if (fightBegun()) {
        advanceSubState();
        setSelf8(F::kScriptTimer, 60);
    }
    stepPlayerAnimation();
}
void introAnimateThenStand() {
    if (!playerAnimationDone())
        return stepPlayerAnimation();
    advanceSubState();
    setSelf8(F::kByte124, 0);
    startTable0Animation(0);
}
// Scripts 4 and 10: the held picture gives way to animation 25 of table 2.
void holdThenAnimation25() {
    if (!countDownTimer())
        return stepPlayerAnimation();
    advanceSubState();
    startTable2Animation(25);
}

void runScript(const RoutineTable& table) {
    table.jump(self8(F::kSubState));
}

// --- script 2: a plain hold ---
void open2() {
    openScript(60);
    startTable0Animation(0);
}
constexpr Routine kScript2Rows[] = {&open2, &introHold, &introWaitFightThenNeutral};
constexpr RoutineTable kScript2{kScript2Rows, "intro script 2"};

// --- script 4 ---
void open4() {
    openScript(30);
    startTable2Animation(27);
}
constexpr Routine kScript4Rows[] = {&open4, &holdThenAnimation25, &introAnimateThenStand,
                                    &introWaitFightThenNeutral};
constexpr RoutineTable kScript4{kScript4Rows, "intro script 4"};

// --- script 6: drops in from above the screen ---
void open6() {
    advanceSubState();
    startAura(0, 84);
    setSelf16(F::kY, static_cast<u16>(static_cast<s16>(self16(F::kFloorY)) + kDropHeight));
    startTable0Animation(34);
}
void drop6() {
    const s16 y = static_cast<s16>(static_cast<s16>(self16(F::kY)) - kDropStep);
    setSelf16(F::kY, static_cast<u16>(y));
    if (y <= static_cast<s16>(self16(F::kFloorY))) {
        advanceSubState();
        return startTable1Animation(0);
    }
    stepPlayerAnimation();
}
constexpr Routine kScript6Rows[] = {&open6, &drop6, &introAnimateThenStand, &introWaitFightThenNeutral};
constexpr RoutineTable kScript6{kScript6Rows, "intro script 6"};

// --- script 8 ---
void open8() {
    openScript(30);
    startTable2Animation(26);
}
constexpr Routine kScript8Rows[] = {&open8, &introHold, &introWaitFightThenNeutral};
constexpr RoutineTable kScript8{kScript8Rows, "intro script 8"};

// --- script 10 ---
void open10() {
    openScript(45);
    startAura(1, 86);
    startTable2Animation(27);
}
void animateThenAnimation26() {
    if (!playerAnimationDone())
        return stepPlayerAnimation();
    advanceSubState();
    setSelf8(F::kByte124, 0);
    startTable2Animation(26);
}
void waitFightThenStand() {
    if (!fightBegun())
        return stepPlayerAnimation();
    openScript(60);
    startTable0Animation(0);
}
constexpr Routine kScript10Rows[] = {&open10, &holdThenAnimation25, &animateThenAnimation26,
                                     &waitFightThenStand, &introHoldThenNeutral};
constexpr RoutineTable kScript10{kScript10Rows, "intro script 10"};

// --- script 12 ---
void open12() {
    openScript(32);
    startAura(1, 86);
    startTable2Animation(27);
}
void waitFightThenAnimation25() {
    if (!fightBegun())
        return stepPlayerAnimation();
    advanceSubState();
    startTable2Animation(25);
}
void animateThenNeutral() {
    if (!playerAnimationDone())
        return stepPlayerAnimation();
    returnToNeutral();
}
constexpr Routine kScript12Rows[] = {&open12, &introHold, &waitFightThenAnimation25, &animateThenNeutral};
constexpr RoutineTable kScript12{kScript12Rows, "intro script 12"};

// --- scripts 14, 16 and 18: an aura, held through the start of the fight ---
template <u8 Aura, u8 PaletteEffect> void openAura() {
    openScript(60);
    startAura(Aura, PaletteEffect);
    startTable0Animation(0);
}
constexpr Routine kScript14Rows[] = {&openAura<1, 86>, &introHold, &introWaitFight, &introHoldThenNeutral};
constexpr RoutineTable kScript14{kScript14Rows, "intro script 14"};
constexpr Routine kScript16Rows[] = {&openAura<2, 88>, &introHold, &introWaitFight, &introHoldThenNeutral};
constexpr RoutineTable kScript16{kScript16Rows, "intro script 16"};
constexpr Routine kScript18Rows[] = {&openAura<3, 90>, &introHold, &introWaitFight, &introHoldThenNeutral};
constexpr RoutineTable kScript18{kScript18Rows, "intro script 18"};

// --- script 20: a hold in a picture of the slot's own ---
void open20() {
    openScript(60);
    const u8 slot = selfSlot();
    startTable0Animation(slot == 12 ? 54 : slot == 29 ? 35 : 0);
}
constexpr Routine kScript20Rows[] = {&open20, &introHold, &introWaitFightThenNeutral};
constexpr RoutineTable kScript20{kScript20Rows, "intro script 20"};

// --- script 22: an aura, then the character's own intro from its start ---
void open22() {
    openScript(60);
    setSelf8(F::kOnScreen, 0);
    if (selfSlot() != 31)
        startAura(1, 86);
    startTable0Animation(0);
}
void holdThenOwnIntro() {
    if (!countDownTimer())
        return stepPlayerAnimation();
    setSelf16(F::kAction, 0);
    setSelf8(F::kIntroVariant, 0);
}
constexpr Routine kScript22Rows[] = {&open22, &introHold, &introWaitFight, &holdThenOwnIntro};
constexpr RoutineTable kScript22{kScript22Rows, "intro script 22"};

void ownIntro() {
    callCharacterRow(CharacterRow::introRoutineRow);
}
void intro2() {
    runScript(kScript2);
}
void intro4() {
    runScript(kScript4);
}
void intro6() {
    runScript(kScript6);
}
void intro8() {
    runScript(kScript8);
}
void intro10() {
    runScript(kScript10);
}
void intro12() {
    runScript(kScript12);
}
void intro14() {
    runScript(kScript14);
}
void intro16() {
    runScript(kScript16);
}
void intro18() {
    runScript(kScript18);
}
void intro20() {
    runScript(kScript20);
}
void intro22() {
    runScript(kScript22);
}

constexpr Routine kIntroRows[] = {&ownIntro, &intro2,  &intro4,  &intro6,  &intro8,  &intro10,
                                  &intro12,  &intro14, &intro16, &intro18, &intro20, &intro22};
constexpr RoutineTable kIntroScripts{kIntroRows, "intro scripts"};

Routine gIntroCutHook = nullptr;

// An entrance the fight's start cut short while the player was still in the air: it falls
// straight down under its own jump's gravity and lands as from a jump, instead of standing on
// nothing until a hit brings it down.
void fallFromCutEntrance() {
    if (static_cast<s16>(self16(F::kY)) <= static_cast<s16>(self16(F::kFloorY)))
        return;
    setSelf32(F::kRoutine, 0x02060002);
    setSelf8(F::kAirborne, 1);
    setSelf8(F::kCrouchPosture, 0);
    setSelf8(F::kMoveDirection, 0);
    setSelf8(F::kHitTestDelay, 0);
    const BoardAddress straight = self32(F::kJumpTable) + selfSlot() * 64u;
    setSelf32(F::kVelX, 0);
    setSelf32(F::kAccelX, 0);
    if (static_cast<s32>(self32(F::kVelY)) > 0)
        setSelf32(F::kVelY, 0);
    setSelf32(F::kAccelY, read32(straight + 12));
    startTable0Animation(18);
}

} // namespace

void installIntroCutHook(Routine hook) {
    gIntroCutHook = hook;
}

Routine introCutHook() {
    return gIntroCutHook;
}

void runIntroMode() {
    if (byteAt(WorkRamGlobals::kFightInactive) != 0)
        return kIntroScripts.jump(self8(F::kIntroVariant));
    // An entrance cut short may have left the player hidden.
    takeOutOfMove(gCpu.A6, 0x00000002);
    startTable0Animation(0);
    if (gIntroCutHook != nullptr)
        gIntroCutHook();
    fallFromCutEntrance();
}

} // namespace board
