/*
 * Resolves the names that step routines are called by elsewhere to one shared routine each,
 * through a constant table sorted by the name given. A row pairs that name with the canonical name
 * and the routine's address, so several names can lead to one routine: returnOne and answerYes
 * both give cpuTestAlways. findStepName searches the table by halves and stepNames exposes it
 * whole; neither changes it, so there is no set-up call and no shared state to guard. A new row
 * must go in at its sorted place, because the search depends on the order and nothing here checks
 * it.
 */
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/generic_character.h"
#include "game/program/effects/round_flow.h"
#include "game/program/players/character_services.h"

#include <algorithm>

namespace board {

namespace {

// One row per name another slot's code, the flow or the effects call a shared step by; the code
// itself calls the canonical name.
constexpr StepName kStepNames[] = {
    {"advanceActionStartNeutralAnim", "startPoseFacingOpponent", &startPoseFacingOpponent},
    {"advanceActionUnlessFrozen", "advanceActionUnlessFrozen", &advanceActionUnlessFrozen},
    {"advanceAddGauge3Anim45", "startThrowAnimation2D", &startThrowAnimation2D},
    {"advanceAirborneOnCueClear", "waitFrameEventThenAirborne", &waitFrameEventThenAirborne},
    {"advanceOnCue", "advanceOnCue", &advanceOnCue},
    {"advanceSpawnEffect5AndStep", "advanceSpawnEffect5AndStep", &advanceSpawnEffect5AndStep},
    {"advanceSubStateSetTimer60", "startWaitPose60", &startWaitPose60},
    {"airSlideStep", "airSlideStep", &airSlideStep},
    {"airborneStepLandWithVoice", "fallToNeutralVoiced", &fallToNeutralVoiced},
    {"answerYes", "cpuTestAlways", &cpuTestAlways},
    {"basicAttackStepEntry", "normalAttackRecoveryEntry", &normalAttackRecoveryEntry},
    {"clearCommandRecords", "clearCommandStepStatesShort", &clearCommandStepStatesShort},
    {"clearCommandStepRecords", "clearCommandStatesB", &clearCommandStatesB},
    {"countTimer3BThenAdvance", "countDownToNextPhase", &countDownToNextPhase},
    {"countTimer3BThenAdvanceSetDone", "poseCountdownToDone", &poseCountdownToDone},
    {"cpuButton15Allowed", "cpuTestStockFlag", &cpuTestStockFlag},
    {"cpuGaugeMoveLevel0", "cpuTestLevel0Gauge48", &cpuTestLevel0Gauge48},
    {"cpuGaugeMoveLevelNot1", "testLevelNot1AndGauge48", &testLevelNot1AndGauge48},
    {"cpuTestAirborne", "testAirborneFlag", &testAirborneFlag},
    {"cpuTestGauge48", "testGauge48", &testGauge48},
    {"cpuTestLevelNotNegative", "testLevelNotNegative", &testLevelNotNegative},
    {"cpuTestNoProjectile", "testFlag238Clear", &testFlag238Clear},
    {"crouchAttackStart", "startCrouchNormal", &startCrouchNormal},
    {"endAttackToNeutralB", "animateToNeutralTagOpponent", &animateToNeutralTagOpponent},
    {"endMoveToCrouchState", "stepUntilEndThenState04", &stepUntilEndThenState04},
    {"endMoveToNeutral", "finishMoveToNeutral", &finishMoveToNeutral},
    {"endMoveToNeutralTestingOpponent", "animateToNeutralWithCancel", &animateToNeutralWithCancel},
    {"endMoveWithTimer3B", "animateToNeutralWithTimedCancel", &animateToNeutralWithTimedCancel},
    {"endPoseToFree", "animateThenPlainNeutral", &animateThenPlainNeutral},
    {"endPoseToNeutralState", "animateThenPlainNeutral", &animateThenPlainNeutral},
    {"endToNeutralAndClear2A0", "slot25AnimateThenStand", &slot25AnimateThenStand},
    {"faceAndStartPose", "startPoseFacingOpponent", &startPoseFacingOpponent},
    {"fallThenNeutral", "fallToNeutral", &fallToNeutral},
    {"fallThenVoice", "fallToNeutralVoiced", &fallToNeutralVoiced},
    {"finishPairGaugeMove", "finishGaugeModeActivation", &finishGaugeModeActivation},
    {"liftOffWhenCueClears", "stepThenAirborneOnCueClear", &stepThenAirborneOnCueClear},
    {"liftOffWhenCueClearsB", "waitFrameEventThenAirborne", &waitFrameEventThenAirborne},
    {"pairActivationEnd", "finishGaugeModeActivation", &finishGaugeModeActivation},
    {"pairActivationStart", "startGaugeModeActivation", &startGaugeModeActivation},
    {"recoverAndFlagOpponent", "animateToNeutralTagOpponent", &animateToNeutralTagOpponent},
    {"recoverThenState04", "endMoveToCrouch", &endMoveToCrouch},
    {"recoverUntilEnd", "endAnimationToNeutral", &endAnimationToNeutral},
    {"recoverUntilEndCheckOpponent", "animateToNeutralWithCancel", &animateToNeutralWithCancel},
    {"returnOne", "cpuTestAlways", &cpuTestAlways},
    {"riseUntilFalling", "riseUntilFalling", &riseUntilFalling},
    {"sharedAirAttack", "airAttackStartB", &airAttackStartB},
    {"spawnRoundIntroPair", "spawnHitCounterDisplays", &spawnHitCounterDisplays},
    {"startAirAttackByLevel", "airAttackStartB", &airAttackStartB},
    {"startCrouchingAttack", "startCrouchNormal", &startCrouchNormal},
    {"startGaugeModeActivationAlt", "startGaugeModeActivation", &startGaugeModeActivation},
    {"startLongPose28", "advanceRoundOverPose120", &advanceRoundOverPose120},
    {"startPairGaugeMove", "startGaugeModeActivation", &startGaugeModeActivation},
    {"startStandingIdle", "slot27StartIdleByHold", &slot27StartIdleByHold},
    {"startThrowAnimation0", "advanceAddGaugeStartAnimation0", &advanceAddGaugeStartAnimation0},
    {"stepOnly", "stepAnimationOnly", &stepAnimationOnly},
    {"stepOrEnterState04", "endMoveToCrouch", &endMoveToCrouch},
    {"stepOrEnterState04B", "stepUntilEndThenState04", &stepUntilEndThenState04},
    {"stepOrNeutralClearingLock", "endAnimationClearActive", &endAnimationClearActive},
    {"stepOrNeutralWithToggle", "finishMoveToNeutral", &finishMoveToNeutral},
    {"stepOrReturnToNeutral", "endAnimationToNeutral", &endAnimationToNeutral},
    {"stepSpawnEffect5OnCue", "stepSpawnEffect5OnCue", &stepSpawnEffect5OnCue},
    {"stepSpawnEffect7OnCue", "spawnEffect7OnEvent", &spawnEffect7OnEvent},
    {"stepThenAirborneOnCueClear", "stepThenAirborneOnCueClear", &stepThenAirborneOnCueClear},
    {"stepThenState04TagOpponent", "endAttackToCrouch", &endAttackToCrouch},
    {"stepThenTurnToNeutral", "endTurnToNeutral", &endTurnToNeutral},
    {"testByteBC", "cpuTestStockFlag", &cpuTestStockFlag},
    {"testLevel0AndGauge144", "cpuTestLevel0GaugeFull", &cpuTestLevel0GaugeFull},
    {"testLevel0Gauge48NoProjectile", "cpuTestLevel0Gauge48NoShot", &cpuTestLevel0Gauge48NoShot},
    {"throwImpact94OnEvent", "throwImpact94OnEvent", &throwImpact94OnEvent},
    {"throwStartGauge3", "startThrowAnimation2D", &startThrowAnimation2D},
    {"tickPoseTimer", "tickTimer3BAndAnimate", &tickTimer3BThenStep},
    {"tickTimer3BAndAnimate", "tickTimer3BAndAnimate", &tickTimer3BThenStep},
    {"tickTimer3BAndAnimateB", "tickTimer3BAndAnimate", &tickTimer3BThenStep},
    {"tickTimer3BThenStep", "tickTimer3BAndAnimate", &tickTimer3BThenStep},
    {"waitRoundFlagsClear", "waitPresentationClear", &waitPresentationClear},
};

} // namespace

// The span views the constant table itself, so nothing is copied and it stays valid for the whole
// run of the program. Rows come in the order of the given names, not grouped by routine. A caller
// that wants each routine once has to drop repeats itself: startThrowAnimation2D, for one, appears
// under both advanceAddGauge3Anim45 and throwStartGauge3.
std::span<const StepName> stepNames() {
    return kStepNames;
}

// Only the given names are searched, not the canonical ones. A canonical name is found just when
// it also has a row of its own: advanceOnCue maps to itself, while fallToNeutral, the canonical
// name for fallThenNeutral, has no such row and yields null. The match is exact and
// case-sensitive. The pointer returned refers into the constant table, so the caller must not free
// it, and must test it for null before use.
const StepName* findStepName(std::string_view given) {
    const auto* end = std::end(kStepNames);
    // The comparison goes by character code, so digits sort before capitals and capitals before
    // small letters. That is why airSlideStep stands ahead of airborneStepLandWithVoice, and
    // cpuGaugeMoveLevel0 ahead of cpuGaugeMoveLevelNot1. A row placed by dictionary order that
    // ignores case could make the search miss it or its neighbours.
    const auto* at =
        std::lower_bound(std::begin(kStepNames), end, given,
                         [](const StepName& row, std::string_view name) { return row.given < name; });
    // lower_bound gives the first row not below the name, which need not be equal to it. For
    // "fallThen" it stops at fallThenNeutral, and the equality test turns that into null. A name
    // past the last row, such as "zzz", gives the end, which must be ruled out before the row is
    // read.
    return at != end && at->given == given ? at : nullptr;
}

} // namespace board
