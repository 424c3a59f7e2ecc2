#include "game/program/players/neutral_character.h"
#include "game/program/base/work_ram_globals.h"

#include "game/program/base/converted_game_data.h"
#include "game/program/players/character_services.h"
#include "game/program/players/commands.h"
#include "game/program/players/damage_fields.h"
#include "game/program/players/figure_sprites.h"
#include "game/program/players/grabs.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/players/players_data.h"
#include "game/program/players/players_local.h"
#include "game/program/players/projectiles/projectiles.h"

#include <algorithm>
#include <cassert>
#include <initializer_list>
#include <vector>

namespace board {

namespace {

using F = PlayerField;

constexpr u32 kAnimationsPerTable = 64;
constexpr u32 kThrowAttack = 1;
constexpr u32 kRollAnimations[] = {30, 31}; // forward and backward
// The fireball throw: a plain animation of table 0, whose first frame's cue (1) throws.
constexpr u32 kFireballAnimation = 48;
constexpr u32 kFireballCommandState = 0; // the first of the character's command states
constexpr u32 kSpecialState = 0x000E0002;

constexpr u32 neutralAt(u32 offset) {
    return kPlayersDataSectionOffset + offset;
}

struct FrameSpec {
    u8 duration;
    u8 control;
    u8 cue;
    u8 attack;
    u8 guardCode;
};

constexpr figures::Box kBodyBox{0, 48, 20, 48};
constexpr figures::Box kAttackBox{-40, 56, 24, 12}; // stored for facing 0, so at negative x

// The space after the fixed blocks: the animations' own frames and the sprite frames they show,
// each sprite written once.
class PictureSpace {
public:
    u32 take(u32 bytes) {
        const u32 start = mCursor;
        mCursor += (bytes + 3) & ~3u;
        assert(mCursor <= NeutralCharacter::kPictureFramesEnd);
        return start;
    }
    BoardAddress sprite(figures::Pose pose, bool attacking) {
        const u32 key = static_cast<u32>(pose) * 2 + (attacking ? 1 : 0);
        if (mSprites[key] == 0) {
            mSprites[key] = take(attacking ? figures::kReachSpriteBytes : figures::kSpriteBytes);
            figures::writeFigureSprite(neutralAt(mSprites[key]), pose, kBodyBox,
                                       attacking ? &kAttackBox : nullptr);
        }
        return playersData(mSprites[key]);
    }

private:
    u32 mCursor = NeutralCharacter::kPictureFrames;
    u32 mSprites[2 * figures::kPoseCount] = {};
};

void writeFrame(u32 offset, const FrameSpec& f, BoardAddress picture) {
    writeConvertedByte(neutralAt(offset + 0x00), f.duration);
    writeConvertedByte(neutralAt(offset + 0x01), f.control);
    writeConvertedByte(neutralAt(offset + 0x03), f.cue);
    writeConvertedLong(neutralAt(offset + 0x04), picture);
    writeConvertedByte(neutralAt(offset + 0x08), 1); // box group 1
    writeConvertedByte(neutralAt(offset + 0x09), f.attack);
    writeConvertedByte(neutralAt(offset + 0x0D), f.guardCode);
}

// Three frames of one animation, each showing the figure of its pose by the common rule.
void writeAnimationFrames(PictureSpace& space, u32 offset, u32 table, u32 number,
                          const FrameSpec (&frames)[3]) {
    for (u32 i = 0; i < 3; ++i) {
        const bool attacking = frames[i].attack != 0;
        const figures::Pose pose = figures::commonPose(table, number, i, 3, attacking);
        writeFrame(offset + i * kPlayerFrameSize, frames[i], space.sprite(pose, attacking));
    }
}

// A table of 64 animations: the guard numbers play the blocking copy, every other the plain one;
// numbers whose frames show the same poses share them.
void writeAnimationTable(PictureSpace& space, u32 table, u32 tableIndex) {
    struct Written {
        figures::Pose poses[3];
        u8 guardCode;
        bool transition;
        u32 offset;
    };
    std::vector<Written> written;
    for (u32 n = 0; n < kAnimationsPerTable; ++n) {
        const u8 guardCode = guardCodeOf(tableIndex, n);
        // The chain cue 0x80 of the middle frame would send a posture change past the table.
        const bool transition = tableIndex == 0 && n >= kFirstPostureAnimation && n <= kLastPostureAnimation;
        const FrameSpec frames[3] = {{kNeutralFrameDuration, 0, 1, 0, guardCode},
                                     {kNeutralFrameDuration, 0, transition ? u8{0} : u8{0x80}, 0, guardCode},
                                     {kNeutralFrameDuration, 0x40, 0, 0, guardCode}};
        Written w{{}, guardCode, transition, 0};
        for (u32 i = 0; i < 3; ++i)
            w.poses[i] = figures::commonPose(tableIndex, n, i, 3, false);
        const auto same = std::find_if(written.begin(), written.end(), [&](const Written& o) {
            return o.guardCode == w.guardCode && o.transition == w.transition &&
                   std::equal(std::begin(o.poses), std::end(o.poses), w.poses);
        });
        if (same != written.end()) {
            w.offset = same->offset;
        } else {
            w.offset = space.take(3 * kPlayerFrameSize);
            writeAnimationFrames(space, w.offset, tableIndex, n, frames);
            written.push_back(w);
        }
        writeConvertedWord(neutralAt(table + 2 * n), static_cast<u16>(w.offset - table));
    }
}

void writeBox(u32 offset, s16 x, s16 y, u16 halfWidth, u16 halfHeight) {
    writeConvertedWord(neutralAt(offset), static_cast<u16>(x));
    writeConvertedWord(neutralAt(offset + 2), static_cast<u16>(y));
    writeConvertedWord(neutralAt(offset + 4), halfWidth);
    writeConvertedWord(neutralAt(offset + 6), halfHeight);
}
void writeBox(u32 offset, const figures::Box& b) {
    writeBox(offset, b.x, b.y, b.halfWidth, b.halfHeight);
}

void writeBoxesAndAttack() {
    const u32 set = NeutralCharacter::kBoxSet;
    for (u32 i = 0; i < 3; ++i)
        writeConvertedLong(neutralAt(NeutralCharacter::kBoxSetList + 4 * i), playersData(set));
    // Offsets of body tables 0-2, the push table and the attack table; entry 0 of each is no box.
    constexpr u16 kOffsets[5] = {0x10, 0x20, 0x20, 0x30, 0x40};
    for (u32 i = 0; i < 5; ++i)
        writeConvertedWord(neutralAt(set + 2 * i), kOffsets[i]);
    writeBox(set + 0x10 + 8, kBodyBox);      // body box 1
    writeBox(set + 0x30 + 8, 0, 40, 16, 40); // push box 1
    // Attack 1: a box in front.
    const u32 attack = set + 0x40 + 32;
    writeBox(attack, kAttackBox);
    writeConvertedByte(neutralAt(attack + 0x08), 10);   // damage class
    writeConvertedByte(neutralAt(attack + 0x0C), 4);    // stun
    writeConvertedByte(neutralAt(attack + 0x0D), 0);    // reaction kind
    writeConvertedByte(neutralAt(attack + 0x0E), 1);    // hit number
    writeConvertedByte(neutralAt(attack + 0x0F), 1);    // spark: sound row 1
    writeConvertedByte(neutralAt(attack + 0x10), 8);    // hit stop
    writeConvertedByte(neutralAt(attack + 0x11), 4);    // gauge gain
    writeConvertedByte(neutralAt(attack + 0x16), 1);    // finish kind
    writeConvertedByte(neutralAt(attack + 0x17), 1);    // knock-out effect: kind 0
    writeConvertedByte(neutralAt(attack + 0x19), 0x11); // trade priority
    // Box group 1: one body box and the push box.
    writeConvertedLong(neutralAt(NeutralCharacter::kFrameBoxIndexTable + 4), 0x01000001u);
    // One cancel-window row for every gauge level: all windows 0.
    for (u32 i = 0; i < 4; ++i)
        writeConvertedWord(neutralAt(NeutralCharacter::kCancelWindows + 2 * i), 8);
}

// One hold entry for every opponent: 40 pixels in front (stored for facing 0), on the floor,
// facing the thrower, drawn in front, the first frame of its table 2.
void writeThrowHold() {
    const u32 block = NeutralCharacter::kThrowHoldBlock;
    const u32 list = 2 * kCharacterSlotCount;
    for (u32 slot = 0; slot < kCharacterSlotCount; ++slot)
        writeConvertedWord(neutralAt(block + 2 * slot), static_cast<u16>(list));
    writeConvertedWord(neutralAt(block + list), static_cast<u16>(-40));
    writeConvertedWord(neutralAt(block + list + 2), 0);
    writeConvertedByte(neutralAt(block + list + 4), 1);
    writeConvertedByte(neutralAt(block + list + 5), 0);
    writeConvertedWord(neutralAt(block + list + 6), 0);
    static_assert(NeutralCharacter::kThrowHoldBlock + 2 * kCharacterSlotCount + 8 <=
                  NeutralCharacter::kRollAnimation);
}

// The roll loops: its last frame jumps back to the first, so each cycle ends on a linked frame.
void writeRollAnimation(PictureSpace& space) {
    const u32 roll = NeutralCharacter::kRollAnimation;
    writeAnimationFrames(space, roll, 0, kRollAnimations[0],
                         {{kNeutralFrameDuration, 0, 0, 0, 0},
                          {kNeutralFrameDuration, 0, 0, 0, 0},
                          {kNeutralFrameDuration, 0x80, 0, 0, 0}});
    writeConvertedLong(neutralAt(roll + 3 * kPlayerFrameSize), playersData(roll));
    static_assert(NeutralCharacter::kRollAnimation + 3 * kPlayerFrameSize + 4 <= NeutralCharacter::kEnd);
    for (u32 n : kRollAnimations)
        writeConvertedWord(neutralAt(NeutralCharacter::kAnimationTable0 + 2 * n),
                           static_cast<u16>(roll - NeutralCharacter::kAnimationTable0));
}

void writeAnimations(PictureSpace& space) {
    writeAnimationTable(space, NeutralCharacter::kAnimationTable0, 0);
    writeAnimationTable(space, NeutralCharacter::kAnimationTable1, 1);
    writeAnimationTable(space, NeutralCharacter::kAnimationTable2, 2);
    const u32 table3 = NeutralCharacter::kAttackAnimations;
    for (u32 k = 0; k < 12; ++k) {
        const u32 animation = 0x20 + 3 * kPlayerFrameSize * k;
        writeConvertedWord(neutralAt(table3 + 2 * k), static_cast<u16>(animation));
        writeAnimationFrames(space, table3 + animation, 3, k,
                             {{kNeutralStartupDuration, 0, 0, 0, 0},
                              {kNeutralActiveDuration, 0, 0, 1, 0},
                              {kNeutralRecoveryDuration, 0x40, 0x80, 0, 0}});
    }
    static_assert(NeutralCharacter::kAttackAnimations + 0x20 + 36 * kPlayerFrameSize <=
                  NeutralCharacter::kBlankSprite);
    // A sprite frame of the kind that draws nothing.
    writeConvertedWord(neutralAt(NeutralCharacter::kBlankSprite), 8);
    // The variants by gauge level, in the order table 0, 2, 1, 3.
    for (u32 v = 0; v < 3; ++v) {
        const u32 block = NeutralCharacter::kAnimationTableBlock + 16 * v;
        writeConvertedLong(neutralAt(block), playersData(NeutralCharacter::kAnimationTable0));
        writeConvertedLong(neutralAt(block + 4), playersData(NeutralCharacter::kAnimationTable2));
        writeConvertedLong(neutralAt(block + 8), playersData(NeutralCharacter::kAnimationTable1));
        writeConvertedLong(neutralAt(block + 12), playersData(table3));
    }
}

void fillRow(CharacterRow row, u32 value) {
    for (u32 slot = 0; slot < kCharacterSlotCount; ++slot)
        writeConvertedLong(neutralAt(PlayersData::kCharacterTables +
                                     static_cast<u32>(row) * kCharacterTableRowSize + 4 * slot),
                           value);
}
void fillRow(CharacterRow row, Routine routine) {
    for (u32 slot = 0; slot < kCharacterSlotCount; ++slot)
        writeConvertedRoutine(neutralAt(PlayersData::kCharacterTables +
                                        static_cast<u32>(row) * kCharacterTableRowSize + 4 * slot),
                              routine);
}

// Slot 28 alone carries items. Neutral until that character's data lands: both items name the
// neutral box set, and picking the heavy one up gives it the neutral boxes and sounds it has anyway.
constexpr u32 kItemCarrierSlot = 28;
void writeCarriedItems() {
    fillRow(CharacterRow::carriedItemRow, 0u);
    const u32 block = NeutralCharacter::kCarriedItems;
    const BoardAddress boxes = playersData(NeutralCharacter::kBoxSet);
    writeConvertedLong(neutralAt(block + CarriedItemBlock::kHeavyItemBoxSet), boxes);
    writeConvertedLong(neutralAt(block + CarriedItemBlock::kLightItemBoxSet), boxes);
    writeConvertedLong(neutralAt(block + CarriedItemBlock::kCarryingBoxSet), boxes);
    writeConvertedLong(neutralAt(block + CarriedItemBlock::kCarryingSoundTable),
                       playersData(NeutralCharacter::kFrameSoundTable));
    writeConvertedLong(neutralAt(PlayersData::kCharacterTables +
                                 static_cast<u32>(CharacterRow::carriedItemRow) * kCharacterTableRowSize +
                                 4 * kItemCarrierSlot),
                       playersData(block));
}

void setPoseDone() {
    const BoardAddress done = wramAddress(WorkRamGlobals::kPlayersDoneMask);
    write8(done, read8(done) | static_cast<u8>(1u << (self8(F::kSideIndex) & 7)));
}

} // namespace

void neutralCommandInput() {
    const BoardAddress player = gCpu.A6;
    gCpu.A4 = player + F::kCommandStates + 8 * kFireballCommandState;
    checkCommand61(); // D, DF, F + punch
    gCpu.A6 = player;
    if (gCpu.flagResult == 0 || self8(F::kProjectileCount) != 0)
        return;
    isPlayerState0606();
    gCpu.A6 = player;
    if (gCpu.D0 == 0)
        return;
    readPressedButtonStrength();
    gCpu.A6 = player;
    setSelf8(F::kStrength, lowByte(gCpu.D1));
    setSelf8(F::kSpecialMoveNumber, 0);
    setSelf8(F::kFacing, self8(F::kSavedFacing));
    setPlayerState(kSpecialState);
}

void neutralSpecialMove() {
    const BoardAddress player = gCpu.A6;
    if (self8(F::kSubState) == 0) {
        setSelf8(F::kSubState, 2);
        startTable0Animation(kFireballAnimation);
    }
    if (self8(F::kSubState) == 2 && static_cast<s8>(self8(F::kFrameCue)) > 0) {
        setSelf8(F::kSubState, 4);
        throwNeutralFireball();
        gCpu.A6 = player;
    }
    if (static_cast<s8>(self8(F::kAnimationEnded)) < 0)
        return returnToNeutral();
    stepPlayerAnimation();
}

void neutralNormalAttack() {
    if (self8(F::kSubState) == 0) {
        setSelf8(F::kSubState, 2);
        setSelf8(F::kCounterHittable, 1);
        gCpu.D0 =
            3u * (self8(F::kStance) != 0) + 6u * (self8(F::kButtonGroup) != 0) + self8(F::kStrength) / 2u;
        return loadPlayerFrameForCharacter();
    }
    stepThenIdle();
}

void neutralAirAttack() {
    setSelf8(F::kSubState, 6);
    gCpu.D0 = 0x12;
    startPlayerAnimationSet0();
}

void neutralReturnToNeutral() {
    returnToNeutral();
}

void neutralThrow() {
    const BoardAddress thrower = gCpu.A6;
    if (self8(F::kHoldingOpponent) == 0) {
        gCpu.D0 = kThrowAttack;
        testThrowAllowed();
        gCpu.A6 = thrower;
        if (gCpu.D0 != 1)
            return returnToNeutral();
        setSelf16(PlayerField::kHoldTimer, kNeutralThrowHoldFrames);
        write8(selfOpponent() + PlayerField::kEscapeInput, 0);
        positionOpponentAndSetFrame();
        gCpu.A6 = thrower;
        return;
    }
    const BoardAddress held = selfOpponent();
    if (read8(held + PlayerField::kEscapeInput) != 0) {
        releaseToNeutral();
        gCpu.A6 = thrower;
        return returnToNeutral();
    }
    positionOpponentAndSetFrame();
    gCpu.A6 = thrower;
    testCpuThrowEscape();
    gCpu.A6 = thrower;
    if (gCpu.D0 == 0)
        return;
    // The hold is over and the opponent is no longer pinned: the impact lands as a clean throw.
    write8(held + F::kKnockedOut, 0);
    gCpu.D0 = kThrowAttack;
    applyThrowImpact();
    gCpu.A6 = thrower;
    returnToNeutral();
}

void neutralPose() {
    // The round end enters a crouching winner at phase 2 (its stand-up already started), so the
    // count starts from either entry and runs in a phase of its own.
    if (self8(F::kSubState) < 4) {
        setSelf8(F::kSubState, 4);
        setSelf8(F::kScriptTimer, 60);
    } else if (self8(F::kScriptTimer) != 0) {
        setSelf8(F::kScriptTimer, self8(F::kScriptTimer) - 1);
        if (self8(F::kScriptTimer) == 0)
            setPoseDone();
    }
    stepPlayerAnimation();
}

void neutralIntro() {
    stepPlayerAnimation();
}

void neutralMoveTest() {
    answer(self8(F::kProjectileCount) == 0 ? 1 : 0);
}

void neutralLandingMove() {
    gCpu.D0 = 0;
    gCpu.flagResult = 0;
}

void writeNeutralCharacter() {
    writeBoxesAndAttack();
    PictureSpace space;
    writeAnimations(space);
    writeRollAnimation(space);
    writeThrowHold();
    fillRow(CharacterRow::commandInputRow, &neutralCommandInput);
    fillRow(CharacterRow::normalAttackRow, &neutralNormalAttack);
    fillRow(CharacterRow::commandMoveRow, &neutralSpecialMove);
    fillRow(CharacterRow::cpuCommandMoveRow, &neutralSpecialMove);
    fillRow(CharacterRow::airAttackRow, &neutralAirAttack);
    fillRow(CharacterRow::counterMoveRowAir, &neutralReturnToNeutral);
    fillRow(CharacterRow::counterMoveRowGround, &neutralReturnToNeutral);
    fillRow(CharacterRow::roundStartHookRow, &doNothing);
    fillRow(CharacterRow::throwRoutineRowHuman, &neutralThrow);
    fillRow(CharacterRow::throwRoutineRowCpu, &neutralThrow);
    fillRow(CharacterRow::victoryRoutineRow, &neutralPose);
    fillRow(CharacterRow::roundEndPoseRow, &runStandardRoundEndPose);
    fillRow(CharacterRow::introRoutineRow, &neutralIntro);
    fillRow(CharacterRow::cpuMoveChecks, &neutralMoveTest);
    fillRow(CharacterRow::slotExtraRoutineRow, &doNothing);
    fillRow(CharacterRow::landingMoveRow, &neutralLandingMove);
    // The neutral character has no special defence frames: its take-overs do nothing.
    fillRow(CharacterRow::defenceFrame4Row, &doNothing);
    fillRow(CharacterRow::defenceFrame8Row, &doNothing);
    fillRow(CharacterRow::defenceFrame9Row, &doNothing);
    fillRow(CharacterRow::boxSetRow, playersData(NeutralCharacter::kBoxSetList));
    fillRow(CharacterRow::frameBoxIndexRow, playersData(NeutralCharacter::kFrameBoxIndexTable));
    fillRow(CharacterRow::frameAttributeRow, playersData(NeutralCharacter::kFrameAttributeTable));
    fillRow(CharacterRow::frameDataBaseRow, playersData(NeutralCharacter::kFrameSoundTable));
    fillRow(CharacterRow::spriteDataRow, 0u);
    fillRow(CharacterRow::cancelWindowRow, playersData(NeutralCharacter::kCancelWindows));
    fillRow(CharacterRow::CharacterAnimationTables, playersData(NeutralCharacter::kAnimationTableBlock));
    fillRow(CharacterRow::ThrowHoldTable, playersData(NeutralCharacter::kThrowHoldBlock));
    writeCarriedItems();
}

} // namespace board
