/*
 * Gives player code a stepped round-end pose, a choice between a character's own pose and a
 * scripted one, motion on world axes, and the launch of attached objects. The pose is a small
 * state machine: runStandardRoundEndPose jumps on the player's action byte, and its steps move
 * that byte on themselves. All routines work on the object in A6; the spawners also use A4 for the
 * object just taken, and link player and object both ways by 16-bit address words.
 */
#include "game/program/players/character_services.h"
#include "game/program/base/work_ram_globals.h"

#include "game/program/base/converted_game_data.h"
#include "game/program/base/routine_table.h"
#include "game/program/players/hit_fields.h"
#include "game/program/players/players_data.h"
#include "game/program/players/players_local.h"
#include "game/program/players/round_end_modes.h"
#include "game/program/services/object_pools.h"

namespace board {

namespace {

using F = PlayerField;

// A round drawn: the standard pose shows its other picture.
constexpr u8 kStandardPoseFrames = 120;

// Steps lie two apart in the action byte, so 0, 2, 4 and 6 select the four rows of
// kStandardPoseRows.
void nextAction() {
    setSelf8(F::kAction, self8(F::kAction) + 2);
}

void beginStandardPose() {
    nextAction();
    setSelf8(F::kFacing, self8(F::kSavedFacing));
    startTable0Animation(0);
}

void startStandardPosePicture() {
    nextAction();
    setSelf8(F::kScriptTimer, kStandardPoseFrames);
    startTable0Animation(byteAt(WorkRamGlobals::kRoundDrawn) != 0 ? 41 : 40);
}

// The first and third rows set up and move on within one call. The last never advances, so the
// pose keeps animating until other code changes the action byte.
constexpr Routine kStandardPoseRows[] = {&beginStandardPose, &waitForTimer11C, &startStandardPosePicture,
                                         &tickTimer3BAndAnimate};
constexpr RoutineTable kStandardPoseTable{kStandardPoseRows, "standard round-end pose"};

// The attached object of type 0x20 in A4 for the player in A6: header, the player's place on
// screen, its animation and owner, its horizontal motion.
void fillAttached20(u8 subtype, u8 animation, u32 vx, u32 ax) {
    // Facing is left to the callers: the pair copies the player's, the single object takes the
    // reverse.
    const BoardAddress object = gCpu.A4;
    write8(object + ObjectHeader::kActive, 1);
    write8(object + ObjectHeader::kObjectType, 0x20);
    write8(object + ObjectHeader::kObjectSubtype, subtype);
    write8(object + ObjectHeader::kCoordinateFrame, self8(F::kCoordinateFrame));
    write16(object + ObjectHeader::kPaletteMode, self16(ObjectHeader::kPaletteMode));
    write16(object + ObjectHeader::kRowIndex, self16(ObjectHeader::kRowIndex));
    write8(object + AttachedField::kAnimation, animation);
    write16(object + ObjectHeader::kOwner, wordFromAddress(gCpu.A6));
    write32(object + ObjectHeader::kVelX, vx);
    write32(object + ObjectHeader::kAccelX, ax);
}

} // namespace

void runStandardRoundEndPose() {
    kStandardPoseTable.jump(self8(F::kAction));
}

void waitForTimer11C() {
    if (byteAt(WorkRamGlobals::kSlowMotionSteps) == 0)
        nextAction();
    stepPlayerAnimation();
}

void tickTimer3BAndAnimate() {
    const u8 timer = self8(F::kScriptTimer);
    if (timer != 0) {
        setSelf8(F::kScriptTimer, timer - 1);
        // Testing for 1 sets the bit just once, in the call that brings the timer to 0; later
        // calls only animate.
        if (timer == 1) {
            const BoardAddress done = wramAddress(WorkRamGlobals::kPlayersDoneMask);
            write8(done, read8(done) | static_cast<u8>(1u << (self8(F::kSideIndex) & 7)));
        }
    }
    stepPlayerAnimation();
}

void runRoundEndPoseMode() {
    if (self8(F::kPoseVariant) == 0)
        return callCharacterRow(CharacterRow::roundEndPoseRow);
    runPoseScript();
}

void moveXYWorld() {
    const BoardAddress o = gCpu.A6;
    // Position takes the velocity from before this step's acceleration: with vy 0x10000 and ay
    // 0x4000, y moves 1.0 and vy becomes 1.25.
    write32(o + ObjectHeader::kPosY, read32(o + ObjectHeader::kPosY) + read32(o + ObjectHeader::kVelY));
    write32(o + ObjectHeader::kVelY, read32(o + ObjectHeader::kVelY) + read32(o + ObjectHeader::kAccelY));
    write32(o + ObjectHeader::kPosX, read32(o + ObjectHeader::kPosX) + read32(o + ObjectHeader::kVelX));
    write32(o + ObjectHeader::kVelX, read32(o + ObjectHeader::kVelX) + read32(o + ObjectHeader::kAccelX));
}

void spawnAttached20Pair() {
    struct Half {
        u32 vx, ax, link;
    };
    // Speeds of 5.0 and -5.0 against accelerations of 0.3125: 0x50000 / 0x5000 gives 16 steps to a
    // standstill, then the motion reverses.
    static constexpr Half kHalves[2] = {{0x00050000, 0xFFFFB000, 0x2C}, {0xFFFB0000, 0x00005000, 0x2E}};
    for (u8 subtype = 0; subtype < 2; ++subtype) {
        takeAttachedObject();
        // When only the second object is missing, the first stays active and linked although
        // flagResult is 0.
        if (gCpu.flagResult == 0)
            return;
        fillAttached20(subtype, 0x30, kHalves[subtype].vx, kHalves[subtype].ax);
        write8(gCpu.A4 + ObjectHeader::kFacing, self8(F::kFacing));
        setSelf16(kHalves[subtype].link, wordFromAddress(gCpu.A4));
    }
}

void spawnAttached20Single() {
    takeAttachedObject();
    if (gCpu.flagResult == 0)
        return;
    const bool facingUp = self8(F::kFacing) != 0;
    const u32 vx = 0x000A0000, ax = 0xFFFF6000;
    fillAttached20(0, 0x31, facingUp ? vx : 0u - vx, facingUp ? ax : 0u - ax);
    write8(gCpu.A4 + ObjectHeader::kFacing, facingUp ? 0 : 1);
    setSelf16(F::kCompanion1, wordFromAddress(gCpu.A4));
}

} // namespace board
