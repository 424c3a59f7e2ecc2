// Type 35, the pose screens' parts: the large character poses with their attachments, the rank
// portraits that ride on the ranking rows, the pieces that glide in from the sides and the strips
// that scroll along the top and bottom; and the set the ranking screen spawns at once.
#include "game/program/base/board_memory.h"
#include "game/program/base/player_fields.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/effect_type_fields.h"
#include "game/program/effects/effects.h"
#include "game/program/effects/effects_local.h"
#include "game/program/effects/screen_pieces_data.h"
#include "game/program/effects/win_screen_data.h"
#include "game/program/services/animation_steps.h"
#include "game/program/services/palette_copies.h"
#include "game/program/services/services_data.h"

#include <algorithm>
#include <utility>

namespace board {

using namespace effects;

// The file's own names, apart from the other effect files' in a unity batch.
namespace pose_screen_parts {
namespace {

using F = PoseScreenField;
using D = WinScreenData;

constexpr u8 kType = 35;
constexpr u8 kAttachedPosePart = 34;
constexpr u32 kPartnerSlot = 0x1C; // the character whose pose carries two more attachments
// The shown record's bytes (a ranking entry): its character, colour variant, version.
constexpr u32 kShownCharacter = 0x08;
constexpr u32 kShownColour = 0x09;
constexpr u32 kShownVersion = 0x0F;
constexpr u32 kShownRecordSize = 16;
// Limits the version to 0 to 7, because it serves as an index into the portrait sets, the version
// palettes and the strip animations.
constexpr u32 kVersionCount = 8;

s16 selfS16(u32 field) {
    return static_cast<s16>(self16(field));
}
// The palette word's high byte: the row its pictures use.
u32 paletteRow() {
    return self16(F::kPaletteMode) >> 8;
}
// Entries lie 16 bytes apart, so row 2 is at the list's address plus 32. Zero means that no list
// is set, and callers must test for it before reading.
BoardAddress shownRecord(u32 row = 0) {
    const BoardAddress list = longAt(WorkRamGlobals::kRankingShownTable);
    return list != 0 ? list + kShownRecordSize * row : 0;
}
// Without a list this reads as 0, so the set-ups then go on with character 0, colour 0 and version
// 0 instead of reading from address 0.
u8 shownByte(u32 field, u32 row = 0) {
    const BoardAddress record = shownRecord(row);
    return record != 0 ? read8(record + field) : 0;
}
u32 shownVersion() {
    return std::min<u32>(shownByte(kShownVersion), kVersionCount - 1);
}
// A6 holds the object being run. It is put back after the call so that later field accesses still
// reach this object.
void stepLong() {
    const BoardAddress object = gCpu.A6;
    stepAnimationLong();
    gCpu.A6 = object;
}
void startAt(BoardAddress frame) {
    const BoardAddress object = gCpu.A6;
    gCpu.A0 = frame;
    startAnimation();
    gCpu.A6 = object;
}
// The character's palettes of a level and colour (its own, or the neutral set while its row
// gives none).
BoardAddress characterPalettes(u32 slot, s32 level, u32 colour) {
    // Two things lead to the neutral set: no table of rows, or no entry for this character. Both
    // blocks are indexed alike.
    const BoardAddress row = guestCharacterTables().paletteRow;
    const BoardAddress block = row != 0 ? characterTableEntry(row, slot & 31u) : 0;
    // Six sets of eight palettes, two colours to a level. Level 0 with colour 1 gives (0 + 1) * 2
    // + 1 = 3, so 24 palettes are skipped. The clamp keeps an odd level byte inside the six sets.
    const u32 set = static_cast<u32>((std::clamp(level, -1, 1) + 1) * 2) + (colour & 1u);
    return (block != 0 ? block : winScreenData(D::kWinnerPalettes)) + 8 * kPaletteBytes * set;
}
u16 attributeWord(u32 slot) {
    const BoardAddress attributes = guestCharacterTables().spriteAttributes;
    return attributes != 0 ? read16(attributes + 2 * (slot & 31u)) : 0;
}
// An attachment of the pose (attached type 34), its address in `link`; none when no slot is free.
void attach(u8 subtype, u32 link) {
    attachPart(kAttachedPosePart, subtype, link);
}
void attachPartners(u32 slot) {
    if (slot != kPartnerSlot)
        return;
    attach(0, F::kCompanion0);
    attach(2, F::kCompanion0B);
}
// On true the object has already been released, so the caller must return at once without moving
// or drawing it.
bool ownerGone() {
    if (read8(ownerOf(gCpu.A6) + F::kActive) != 0)
        return false;
    releaseEffectObject();
    return true;
}
// The place is worked out afresh from the owner's on each call, so the offset does not add up from
// frame to frame and the part keeps to a scrolling row.
void followOwner(s16 dx, s16 dy) {
    const BoardAddress owner = ownerOf(gCpu.A6);
    setSelf16(F::kX, static_cast<u16>(static_cast<s16>(read16(owner + F::kX)) + dx));
    setSelf16(F::kY, static_cast<u16>(static_cast<s16>(read16(owner + F::kY)) + dy));
}
// The first animation until `second` holds, then the character's second pose, for good.
void poseAnimation(bool second) {
    // The sub state is a latch: once it is 2 this branch is closed, and later calls step the
    // second pose even if the condition drops again. Without it the pose would restart on each
    // frame while the condition held.
    if (second && self8(F::kSubState) == 0) {
        setSelf8(F::kSubState, 2);
        const u32 index =
            read8(winScreenData(D::kPoseAnimationIndexTable) + (self8(F::kShownCharacter) & 31u));
        startEffectAnimation(self32(F::kPoseTable), std::min(index, kPoseFigureAnimationCount - 1));
        return;
    }
    stepLong();
}

// ---- Subtypes 0, 2: parts riding on a ranking row; 4: the shown character's portrait there.
void rowPartLook(u8 priority, u16 attribute2) {
    const BoardAddress owner = ownerOf(gCpu.A6);
    setSelf8(F::kDisplayPriority, priority);
    setSelf16(F::kSpriteAttributeOr, read16(owner + F::kSpriteAttributeOr));
    setSelf16(F::kSpriteAttributeOr2, attribute2);
    setSelf32(F::kFramePointer, read32(owner + F::kFramePointer));
    setSelf8(F::kFacing, read8(owner + F::kFacing));
    // This place is provisional: the run routines of subtypes 0 and 2 replace it through
    // followOwner with offsets 0x80 and 8.
    setSelf16(F::kX, static_cast<u16>(static_cast<s16>(read16(owner + F::kX)) + 0x70));
    setSelf16(F::kY, static_cast<u16>(static_cast<s16>(read16(owner + F::kY)) + 0x0C));
}
void rankFlareSetUp() {
    advanceRoutine();
    rowPartLook(2, 0x2000);
    setSelf16(F::kPaletteMode, 0xF0FF);
    startEffectAnimation(winScreenData(D::kPoseEffectAnimations), 0);
}
void rankFlareRun() {
    if (ownerGone())
        return;
    followOwner(0x80, 8);
    stepEffectAnimation();
    displayEffectIfOnScreen();
}
void rankPortraitSetUp() {
    advanceRoutine();
    rowPartLook(0, 0x6000);
    // For this subtype the level field holds the row in the ranking list. It must be in place
    // before the set-up runs, which reads it but does not fill it.
    const u32 rank = self8(F::kLevel) & 15u;
    const u8 row = read8(winScreenData(D::kRankPaletteRows) + rank);
    // The row goes into the high byte and must match the row the palette is copied to below; row 5
    // would give 0x0501.
    setSelf16(F::kPaletteMode, static_cast<u16>(row << 8 | 1));
    const u32 slot = shownByte(kShownCharacter, rank) & 31u;
    const BoardAddress portraits = screenPiecesData(ScreenPiecesData::kPortraitFrames);
    // The table opens with one offset word per set, here that of set 7, and a set has 8 bytes per
    // character: character 5 lies 40 bytes into it.
    startAt(portraits + read16(portraits + 2 * 7) + 8 * slot);
    // Level 0 is fixed here, so the colour bit alone chooses between sets 2 and 3, and one palette
    // of the set is copied.
    copyPaletteRows(characterPalettes(slot, 0, shownByte(kShownColour, rank)), row, 1);
}
void rankPortraitRun() {
    if (ownerGone())
        return;
    followOwner(0x80, 8);
    // No animation step here: the portrait keeps the frame chosen in its set-up.
    displayEffectIfOnScreen();
}
void shownPortraitSetUp() {
    advanceRoutine();
    setSelf8(F::kDisplayPriority, 2);
    followOwner(0x1B, 0x60);
    const BoardAddress portraits = screenPiecesData(ScreenPiecesData::kPortraitFrames);
    // The version itself is the set number. This second limit ties it to the size of the portrait
    // table, whatever the number of versions.
    const u32 set = std::min<u32>(shownVersion(), kPortraitSetCount - 1);
    startAt(portraits + read16(portraits + 2 * set) + 8 * (shownByte(kShownCharacter) & 31u));
}
void shownPortraitRun() {
    followOwner(0x1B, 0x60);
    displayEffectIfOnScreen();
}

// ---- Subtypes 6, 8: pieces that glide in from the sides and stop on their targets.
void glideSetUp() {
    advanceRoutine();
    setSelf8(F::kDisplayPriority, 6);
    setSelf16(F::kSpriteAttributeOr2, 0x6000);
    setSelf16(F::kPaletteMode, 0xF0FF);
    // Subtype 6 takes animation 5 and subtype 8 takes animation 6. Place, speed and target come
    // from glider.
    startEffectAnimation(winScreenData(D::kPosePieceAnimations), self8(F::kObjectSubtype) / 2u + 2u);
}
void glideRun() {
    setSelf8(F::kDelay, self8(F::kDelay) - 1u);
    // The delay counts as a signed byte. A delay of 2 holds the piece for two frames and it moves
    // on the third; with 0 it moves at once.
    if (static_cast<s8>(self8(F::kDelay)) >= 0) {
        displayEffect();
        return;
    }
    // Keeps the expired delay at -1. Left to count on, it would wrap from 0x80 to 0x7F, turn
    // positive and hold the piece again.
    setSelf8(F::kDelay, 0xFF);
    // The velocity from before the acceleration both moves the piece and tells which side it comes
    // from. Zero means at rest.
    const s32 velocity = static_cast<s32>(self32(F::kVelX));
    if (velocity != 0) {
        setSelf32(F::kPosX, self32(F::kPosX) + static_cast<u32>(velocity));
        setSelf32(F::kVelX, self32(F::kVelX) + self32(F::kAccelX));
        const s16 target = selfS16(F::kTargetX);
        if ((velocity > 0 && selfS16(F::kX) >= target) || (velocity < 0 && selfS16(F::kX) <= target)) {
            // Landing drops the overshoot and the fraction, and clearing the velocity keeps later
            // frames from moving the piece.
            setSelf32(F::kPosX, static_cast<u32>(static_cast<u16>(target)) << 16);
            setSelf32(F::kVelX, 0);
        }
    }
    displayEffect();
}

// ---- Subtype 10: the shown character's pose; 16: a player's win pose.
void poseLook(u32 slot, s32 level, u32 colour, u32 paletteRow) {
    // Character and pose table are stored because poseAnimation needs them later to find the
    // second pose. Clearing the sub state arms its latch.
    setSelf8(F::kShownCharacter, static_cast<u8>(slot));
    setSelf8(F::kColour, static_cast<u8>(colour));
    setSelf8(F::kLevel, static_cast<u8>(level));
    setSelf32(F::kPoseTable, winScreenData(D::kPoseFigureAnimations));
    setSelf16(F::kSpriteAttributeOr2, attributeWord(slot));
    // Five of the set's eight palettes are copied, starting at the given row.
    copyPaletteRows(characterPalettes(slot, level, colour), paletteRow, 5);
    setSelf8(F::kSubState, 0);
    startEffectAnimation(self32(F::kPoseTable), 0);
}
void shownPoseSetUp() {
    advanceRoutine();
    setSelf8(F::kDisplayPriority, 0);
    const u32 slot = shownByte(kShownCharacter) & 31u;
    attach(4, F::kCompanion1);
    attachPartners(slot);
    poseLook(slot, 0, shownByte(kShownColour), 15);
    // Must follow poseLook, which has just stored level 0 in this field; from here on it holds the
    // version.
    setSelf8(F::kLevel, static_cast<u8>(shownVersion()));
}
void shownPoseRun() {
    followOwner(0xA0, 0x14);
    // Read as signed: values 1 to 127 bring on the second pose, while 0 and those with bit 7 set
    // do not.
    poseAnimation(static_cast<s8>(byteAt(WorkRamGlobals::kRankingScrollState)) > 0);
    displayEffect();
}
void winPoseSetUp() {
    advanceRoutine();
    // The owner here is a player record, not an effect object, hence the player fields.
    const BoardAddress player = ownerOf(gCpu.A6);
    const u8 side = read8(player + PlayerField::kSideIndex);
    setSelf8(F::kDisplayPriority, 0);
    // Must be set before poseLook is called, since paletteRow reads row 8 back out of this word.
    setSelf16(F::kPaletteMode, 0x08FF);
    setSelf16(F::kX, side != 0 ? 0x80 : 0x100);
    setSelf16(F::kY, 0x50);
    setSelf8(F::kFacing, side);
    const u32 slot = read8(player + PlayerField::kCharacterSlot) & 31u;
    attachPartners(slot);
    poseLook(slot, static_cast<s8>(read8(player + PlayerField::kGaugeLevel)),
             read8(player + PlayerField::kAlternateColour), paletteRow());
}
void winPoseRun() {
    // While the screen is busy the pose is neither stepped nor drawn, but the object stays and
    // carries on afterwards.
    if (byteAt(WorkRamGlobals::kScreenBusy) != 0)
        return;
    // Bit 7 of the byte brings on the second pose.
    poseAnimation(static_cast<s8>(byteAt(WorkRamGlobals::kStoryLineByte)) < 0);
    displayEffect();
}

// ---- Subtypes 12, 14: strips of the version that scroll along and wrap by their width.
void stripSetUp() {
    advanceRoutine();
    setSelf8(F::kDisplayPriority, 6);
    const u32 version = shownVersion();
    // The row comes from the palette word that scroller wrote: 0x0901 gives row 9, shared by both
    // strips.
    copyPaletteRows(winScreenData(D::kVersionPalettes) + kPaletteBytes * version, paletteRow(), 1);
    // Animation 0 of this table is the rank flare, so the strips start at 1. Version 2 takes
    // animation 3, or 9 with the alternate labels.
    const u32 text = version + 1 + (byteAt(WorkRamGlobals::kAlternateLabels) != 0 ? 6 : 0);
    startEffectAnimation(winScreenData(D::kPoseEffectAnimations),
                         std::min(text, kPoseEffectAnimationCount - 1));
}
// The frame word holds the width low byte first: 0x4001 is read as 0x0140, or 320.
s16 width() {
    const u16 word = self16(F::kFrameWord);
    return static_cast<s16>(static_cast<u16>(word << 8 | word >> 8));
}
void stripRun() {
    setSelf16(F::kX, static_cast<u16>(selfS16(F::kX) + selfS16(F::kVelXWhole)));
    // Wrapping by the width instead of resetting to an end keeps the remainder: with a width of
    // 321, x = 322 becomes 1. One correction is enough as long as the step is smaller than the
    // width.
    if (self8(F::kObjectSubtype) == 12 && selfS16(F::kX) >= width())
        setSelf16(F::kX, static_cast<u16>(selfS16(F::kX) - width()));
    else if (self8(F::kObjectSubtype) == 14 && selfS16(F::kX) < 0)
        setSelf16(F::kX, static_cast<u16>(selfS16(F::kX) + width()));
    stepEffectAnimation();
    displayEffectIfOnScreen();
}

constexpr char kRankFlare[] = "effect type 35 subtype 0";
constexpr char kRankPortrait[] = "effect type 35 subtype 2";
constexpr char kShownPortrait[] = "effect type 35 subtype 4";
constexpr char kGlide[] = "effect type 35 subtypes 6, 8";
constexpr char kShownPose[] = "effect type 35 subtype 10";
constexpr char kStrip[] = "effect type 35 subtypes 12, 14";
constexpr char kWinPose[] = "effect type 35 subtype 16";
void rankFlare() {
    runEffectRows<kRankFlare, &rankFlareSetUp, &rankFlareRun>();
}
void rankPortrait() {
    runEffectRows<kRankPortrait, &rankPortraitSetUp, &rankPortraitRun>();
}
void shownPortrait() {
    runEffectRows<kShownPortrait, &shownPortraitSetUp, &shownPortraitRun>();
}
void glide() {
    runEffectRows<kGlide, &glideSetUp, &glideRun>();
}
void shownPose() {
    runEffectRows<kShownPose, &shownPoseSetUp, &shownPoseRun>();
}
void strip() {
    runEffectRows<kStrip, &stripSetUp, &stripRun>();
}
void winPose() {
    runEffectRows<kWinPose, &winPoseSetUp, &winPoseRun>();
}
// Ordered by half the subtype, so subtype 16 is the ninth entry. Subtypes 6 and 8, and 12 and 14,
// share a routine and so fill two places.
constexpr Routine kEffect35Rows[] = {&rankFlare, &rankPortrait, &shownPortrait, &glide,  &glide,
                                     &shownPose, &strip,        &strip,         &winPose};
constexpr RoutineTable kEffect35Table{kEffect35Rows, "effect type 35 subtypes"};

// Does not test whether an object was free; spawnPoseScreenParts checks the pool before the first
// call. The new object is left in A4.
BoardAddress takePart(u8 subtype) {
    takeEffectObject();
    writeEffectHeader(gCpu.A4, kType, subtype);
    return gCpu.A4;
}
// Speed and acceleration are in 1/65536 pixel: 0x40000 is 4 pixels a frame and 0x1000 is 1/16.
// They must reach the target before the velocity runs out: 64 moves would cover 130 pixels, and
// the pieces need 112.
void glider(u8 subtype, s32 x, s32 speed, s32 accel, s16 target) {
    const BoardAddress o = takePart(subtype);
    write32(o + F::kPosX, static_cast<u32>(x) << 16);
    write32(o + F::kPosY, 128u << 16);
    write32(o + F::kVelX, static_cast<u32>(speed));
    write32(o + F::kAccelX, static_cast<u32>(accel));
    write16(o + F::kTargetX, static_cast<u16>(target));
}
void scroller(u8 subtype, s16 x, s16 y, s16 step) {
    const BoardAddress o = takePart(subtype);
    write16(o + F::kX, static_cast<u16>(x));
    write16(o + F::kY, static_cast<u16>(y));
    write16(o + F::kVelXWhole, static_cast<u16>(step));
    write16(o + F::kPaletteMode, 0x0901);
}

} // namespace
} // namespace pose_screen_parts

void runEffectType35() {
    pose_screen_parts::kEffect35Table.jump(self8(EffectField::kObjectSubtype));
}

void spawnPoseScreenParts() {
    using namespace pose_screen_parts;
    // The set is made whole or not at all: it needs four objects, two gliders and two strips.
    if (byteAt(WorkRamGlobals::kEffectPoolCount) < 4)
        return;
    const BoardAddress caller = gCpu.A6;
    glider(6, -64, 0x40000, -0x1000, 0x30);
    // The mirror image of the left piece, from 432 to 320. It lands on move 40, one sooner than
    // the left, because the whole part of 320.75 already counts as 320.
    glider(8, 432, -0x40000, 0x1000, 0x140);
    scroller(12, 0, 0x18, 2);
    // The starting place depends on the version as stored, without the limit of 7: 352 from
    // version 3 up, otherwise 416.
    scroller(14, shownByte(kShownVersion) >= 3 ? 0x160 : 0x1A0, 0xE8, -2);
    gCpu.A6 = caller;
}

} // namespace board
