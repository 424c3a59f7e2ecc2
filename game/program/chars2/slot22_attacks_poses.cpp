/*
 * Drives the normal attacks, the round intro and the win pose, each through phase tables. Attacks
 * choose between crouching and standing rows by the stance, and a standing one picks its frame
 * from strength, button group and nearness. The intro and the pose first make a choice and store
 * it in the player's record, and later calls read it back to stay on the same variant. The intro
 * starts in the call that chooses it, while the pose starts on the following call.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars2/slot22_local.h"
#include "game/program/effects/effects.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/services/random_numbers.h"

// The file's own steps: the normal attacks, the round intro and the win poses.
namespace board::slot22::poses {

namespace {

using chars2::sectionByte;
using chars2::sectionWord;

constexpr u32 kFarFrameLight = 1;
constexpr u32 kFarFrameHeavy = 7;
constexpr s8 kHumanChoiceLevel = 1;
constexpr u8 kNearBit = 0x01;

bool heavyGroup() {
    return self8(S22::kButtonGroup) != 0;
}

// --- the normal attacks ---

// The near attack by distance for the computer and at other levels, by the stick for a human at
// level 1.
bool nearAttack() {
    // Only this case looks at the stick; the distance below is then ignored, so a human can get
    // the near attack from far away.
    if (!selfIsCpu() && selfLevel() == kHumanChoiceLevel)
        return (self8(S22::kStartDirection) & kNearBit) != 0;
    // The light group uses entries 0 to 2 and the heavy group 3 to 5: heavy at strength 4 reads 3
    // + 2 = 5. A distance equal to the limit still counts as near.
    const u16 limit =
        sectionWord(D22::kNearLimit, 6, (heavyGroup() ? 3u : 0u) + strength() / 2u, "slot 22 near limits");
    return self16(S22::kOpponentBoxDistance) <= limit;
}
void standingStart() {
    advancePhase();
    setSelf8(S22::kCounterHittable, 1);
    faceOpponent();
    run(&endHold);
    gainGauge(strength() / 2);
    // Near and far frames lie in pairs, near first. Light at strength 2 gives 3 far and 2 near;
    // heavy at strength 4 gives 11 far and 10 near.
    u32 frame = strength() + (heavyGroup() ? kFarFrameHeavy : kFarFrameLight);
    if (nearAttack())
        frame -= 1;
    attackFrame(frame);
}
constexpr Routine kStandingRows[] = {&standingStart, &normalAttackRecoveryEntry};
constexpr RoutineTable kStandingTable{kStandingRows, "slot 22 standing attack phases"};
constexpr Routine kCrouchingRows[] = {&startCrouchNormal, &normalAttackRecoveryEntry};
constexpr RoutineTable kCrouchingTable{kCrouchingRows, "slot 22 crouching attack phases"};

// --- the round intro ---

constexpr u8 kIntroOpponent = 10;
// The values are even because the table's jump counts rows in twos: 2, 4 and 6 reach rows 1, 2 and
// 3. Value 0 is left for the choice itself.
constexpr u8 kVariantEffect = 2, kVariantPlain = 4, kVariantAgainst10 = 6;

void effectIntroStart() {
    advancePhase();
    run(&spawnEffect57Sub0);
    animationSet0(34);
}
void plainIntroStart() {
    advancePhase();
    animationSet1(0);
}
void intro10Start() {
    advancePhase();
    animationSet0(50);
}
constexpr Routine kEffectIntroRows[] = {&effectIntroStart, &animateThenPlainNeutral};
constexpr RoutineTable kEffectIntroTable{kEffectIntroRows, "slot 22 intro 2 phases"};
constexpr Routine kPlainIntroRows[] = {&plainIntroStart, &animateThenPlainNeutral};
constexpr RoutineTable kPlainIntroTable{kPlainIntroRows, "slot 22 intro 4 phases"};
constexpr Routine kIntro10Rows[] = {&intro10Start, &animateThenPlainNeutral};
constexpr RoutineTable kIntro10Table{kIntro10Rows, "slot 22 intro 6 phases"};

void effectIntro() {
    dispatchMovePhase(kEffectIntroTable);
}
void plainIntro() {
    dispatchMovePhase(kPlainIntroTable);
}
void intro10() {
    dispatchMovePhase(kIntro10Table);
}
// Declared early because the table holds this step and the step jumps through the table.
void chooseIntro();
constexpr Routine kIntroRows[] = {&chooseIntro, &effectIntro, &plainIntro, &intro10};
constexpr RoutineTable kIntroTable{kIntroRows, "slot 22 intro variants"};

void chooseIntro() {
    const BoardAddress opponent = selfOpponent();
    u8 variant;
    if (read8(opponent + S22::kCharacterSlot) != kIntroOpponent) {
        // The low random bit decides evenly between the two variants that do not depend on the
        // opponent.
        run(&nextRandom);
        variant = (gCpu.D0 & 1) != 0 ? kVariantEffect : kVariantPlain;
    } else {
        const bool marked =
            read8(opponent + S22::kByte15D) != 0 || read8(opponent + S22::kLargeKnockOut) != 0;
        variant = marked ? kVariantEffect : kVariantAgainst10;
    }
    // Stored before the jump, so the next call goes straight to the chosen intro and does not draw
    // again.
    setSelf8(S22::kAction, variant);
    kIntroTable.jump(variant);
}

// --- the win poses ---

constexpr u32 kPoseCount = 6;
constexpr u32 kPoseChoices = 16;
constexpr u16 kFightStateAll = 6;
constexpr s16 kLowVitality = 128;
constexpr u8 kPoseTime = 60;
constexpr u8 kPoseEffectMark = 0x44;
constexpr u8 kPoseEffectKind = 2;
constexpr u32 kEffectKindField = 0x6A;   // byte of the type-57 effect: its kind
constexpr u32 kEffectRecordField = 0x6C; // long of the type-57 effect: its data record

u16 fightState() {
    return read16(workRamGlobal(WorkRamGlobals::kFightState));
}
void choosePose() {
    run(&nextRandom);
    u32 row = 0;
    // This state outranks low vitality, so a player below 128 in state 6 still uses the third
    // group of choices.
    if (fightState() == kFightStateAll)
        row = 2;
    else if (static_cast<s16>(self16(S22::kVitality)) < kLowVitality)
        row = 1;
    // Each group has 16 entries. In the third group a random low nibble of 5 reads entry 16 * 2 +
    // 5 = 37.
    setSelf8(S22::kPose, sectionByte(D22::kPoseChoice, 3 * kPoseChoices,
                                     kPoseChoices * row + (gCpu.D0 & 0x0F), "slot 22 pose choices"));
}
void poseStart() {
    advancePhase();
    setSelf8(S22::kScriptTimer, kPoseTime);
    faceOpponent();
    const u8 pose = self8(S22::kPose);
    // In this state poses 4 and 6 become 8 and 10, which read animation entries 4 and 5 instead of
    // 2 and 3.
    if (fightState() == kFightStateAll && (pose == 4 || pose == 6))
        setSelf8(S22::kPose, pose + 4);
    animationSet0(0);
}
void poseWait() {
    // The pose proper waits until both globals are zero; until then the animation begun in
    // poseStart keeps running.
    if (byteAt(WorkRamGlobals::kLayerOverride) != 0 || byteAt(WorkRamGlobals::kSlowMotionSteps) != 0)
        return step();
    advancePhase();
    animationSet0(
        sectionWord(D22::kPoseAnimation, kPoseCount, self8(S22::kPose) / 2u, "slot 22 pose animations"));
}
void poseShow() {
    if (self8(S22::kFrameCue) != 0) {
        // Taken off at once so that the palette change and the effect happen one time per cue,
        // even if the spawn fails.
        setSelf8(S22::kFrameCue, 0);
        if (read8(selfOpponent() + S22::kCharacterSlot) != kIntroOpponent) {
            setSelf8(S22::kPaletteEffect, kPoseEffectMark);
            // A4 is used as the new effect only after the spawn reports success; writing without
            // that test could change another object.
            if (ask(&spawnEffect57Sub1)) {
                write8(gCpu.A4 + kEffectKindField, kPoseEffectKind);
                write32(gCpu.A4 + kEffectRecordField, chars2Data(D22::kPoseEffectRecord));
            }
        }
    }
    step();
}
void poseTimer() {
    // The timer of 60 returns early on 60 calls, reaching 0, and on the next call becomes -1 and
    // goes on. Nothing steps the animation meanwhile, so its frame is held.
    const u8 timer = static_cast<u8>(self8(S22::kScriptTimer) - 1);
    setSelf8(S22::kScriptTimer, timer);
    if (static_cast<s8>(timer) >= 0)
        return;
    advancePhase();
    run(&setPresentationDone);
    // Called directly so that the animation resumes in this same call.
    poseShow();
}
constexpr Routine kPoseRows[] = {&poseStart, &poseWait, &poseTimer, &poseShow};
constexpr RoutineTable kPoseTable{kPoseRows, "slot 22 win pose phases"};

} // namespace

} // namespace board::slot22::poses

namespace board {

void slot22Action0A() {
    using namespace slot22;
    using namespace slot22::poses;
    if (self8(S22::kStance) != 0) {
        // Written on each call before the dispatch, so the posture matches the table in use
        // whatever the steps did to it.
        setSelf8(S22::kCrouchPosture, 1);
        return dispatchMovePhase(kCrouchingTable);
    }
    setSelf8(S22::kCrouchPosture, 0);
    dispatchMovePhase(kStandingTable);
}

void slot22RoundIntro() {
    using namespace slot22;
    slot22::poses::kIntroTable.jump(self8(S22::kAction));
}

void slot22WinPose() {
    using namespace slot22;
    using namespace slot22::poses;
    // The core gives a human holding only the sixth button pose 12, which this slot has no row
    // for: that pose is drawn from the rows as if no button was held.
    if (self8(S22::kPose) == 0 || self8(S22::kPose) / 2u >= kPoseCount)
        return choosePose();
    dispatchMovePhase(kPoseTable);
}

} // namespace board
