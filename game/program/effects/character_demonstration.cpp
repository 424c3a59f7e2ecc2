// Type 50, the attract scene's character demonstration: the two characters' poses with the
// attachments their frames call for, the bars and plates that close in, a flash and the
// afterimages that peel off the first pose when the scene moves on.
#include "game/program/base/board_memory.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/effect_type_fields.h"
#include "game/program/effects/effects.h"
#include "game/program/effects/effects_data.h"
#include "game/program/effects/effects_local.h"
#include "game/program/effects/presentation_effects_data.h"
#include "game/program/effects/screen_slides.h"
#include "game/program/effects/win_screen_data.h"
#include "game/program/services/animation_steps.h"
#include "game/program/services/palette_copies.h"
#include "game/program/services/services_data.h"

namespace board {

using namespace effects;

// The file's own names, apart from the other effect files' in a unity batch.
namespace character_demonstration {
namespace {

using C = DemonstrationField;
using Slide = ScreenSlideField;
using PD = PresentationEffectsData;

// These three bytes are shared by the subtypes and only read here. The facing bits are used as 0
// or 1: one pose takes them as they are, the other takes them flipped.
constexpr s32 kSceneBits = WorkRamGlobals::kLowerCountdown2; // A5+0x16: facing of the poses
constexpr s32 kSceneStep = WorkRamGlobals::kLowerState2;     // A5+0x14
constexpr s32 kSceneVariant = WorkRamGlobals::kSelectEnded;  // A5+0x17: twice the place row
constexpr u8 kAttachedPosePart = 0x23;
constexpr u32 kPoseAnimation = 0x2C;
constexpr u32 kPaletteVariantOffset = 0x140; // within a character's palette row
constexpr u32 kSeparatePaletteSlot = 12;     // its pose's palette comes from a table of its own
constexpr u32 kSceneVariants = 8;
constexpr u32 kPoseFrameAttachment = 0x0E; // byte of a pose frame: its attachment pair, 0 none

// `attachments` counts from 1, with 0 for none; mainPoseSetUp takes 1 off to get the part's
// parameter.
struct PosePlace {
    s16 x;
    u8 attachments, y;
};
constexpr PosePlace kPosePlaces[kSceneVariants] = {{0x220, 0, 0x38}, {0x2E0, 0, 0x28}, {0x2E0, 1, 0x28},
                                                   {0x2E0, 2, 0x28}, {0x220, 0, 0x28}, {0x220, 0, 0x28},
                                                   {0x2E0, 3, 0x48}, {0x220, 0, 0x38}};
struct Place {
    s16 x, y;
};
constexpr Place kPosePlacesB[kSceneVariants] = {{0x250, 0x48}, {0x2A0, 0x30}, {0x270, 0x48}, {0x290, 0x40},
                                                {0x2F0, 0x40}, {0x300, 0x28}, {0x2A0, 0x28}, {0x250, 0x28}};
// A zero y marks a variant without a flash, as in rows 4 and 5; flashSetUp tests y alone.
constexpr Place kFlashPlaces[kSceneVariants] = {{0x238, 0x90}, {0x298, 0x58}, {0x278, 0x78}, {0x2A0, 0x58},
                                                {0, 0},        {0, 0},        {0x2B0, 0x70}, {0x250, 0x78}};
// The speed's sign points from start to target and the acceleration has the opposite sign. Keep
// both signs in step with the direction when a row changes: 0x30 to 0x50 needs a positive speed.
struct Motion {
    s16 start, target, speed, acceleration;
};
constexpr Motion kBarMotion[2] = {{0x30, 0x50, 0x071C, -0xE3}, {0xD0, 0xB0, -0x071C, 0xE4}};
constexpr Motion kPlateMotion[2] = {{0xF5, 0xBD, -0x0C71, 0x018E}, {0x0A, 0x42, 0x0C71, -0x018E}};
// Speeds in 1/256 of a position unit per pass, so 0x200 moves 2. The last entry leaves its
// afterimage on the owner's X.
constexpr s16 kGhostSpeeds[4] = {0x200, 0x400, 0x600, 0};

u8 parameter() {
    return self8(C::kParameter);
}
u8 sceneBits() {
    return byteAt(kSceneBits);
}
u8 sceneStep() {
    return byteAt(kSceneStep);
}
// The scene's place row: its variant is the even scene parameter.
u32 sceneVariant() {
    const u8 v = byteAt(kSceneVariant);
    if (v / 2u >= kSceneVariants) {
        failProgramInvariant("effect type 50: scene variant", v);
        return 0;
    }
    return v / 2u;
}
s16 selfS16(u32 field) {
    return static_cast<s16>(self16(field));
}
u8 subState() {
    return self8(C::kSubState);
}
// Hidden, with its motion going on, while A5+0x0B is set.
void sceneDisplay() {
    if (byteAt(WorkRamGlobals::kDisplaySet) != 0) {
        setSelf8(C::kOnScreen, 0);
        return;
    }
    displayEffectIfOnScreen();
}
void lookOf(u8 priority, u8 frame, u16 attribute, u16 attribute2, u16 palette) {
    setSelf8(C::kDisplayPriority, priority);
    setSelf8(C::kCoordinateFrame, frame);
    setSelf8(C::kStageYFlag, 0);
    setSelf16(C::kSpriteAttributeOr, attribute);
    setSelf16(C::kSpriteAttributeOr2, attribute2);
    setSelf16(C::kPaletteMode, palette);
}
// D1 takes the frame as a byte offset of 8 per frame: frame 3 passes 24.
void pictureFrame(u32 set, u32 frame) {
    gCpu.D0 = set;
    gCpu.D1 = 8 * frame;
    startPictureFrame();
}
// The character's first animation table, or the neutral pose table while its row gives none.
BoardAddress firstAnimationTable(u32 slot) {
    const BoardAddress row = guestCharacterTables().animationRow;
    const BoardAddress sets = row != 0 ? characterTableEntry(row, slot & 31u) : 0;
    const BoardAddress table = sets != 0 ? read32(sets) : 0;
    return table != 0 ? table : winScreenData(WinScreenData::kPoseFigureAnimations);
}
u16 attributeWord(u32 slot) {
    const BoardAddress attributes = guestCharacterTables().spriteAttributes;
    return attributes != 0 ? read16(attributes + 2 * (slot & 31u)) : 0;
}
// `count` palettes of the character's row from the variant offset into `row`, at full brightness.
void copyPosePalettes(u32 slot, u32 row, u32 count) {
    const BoardAddress table = convertedDataAddress(kCharacterPalettes);
    const BoardAddress from = slot == kSeparatePaletteSlot && count == 1
                                  ? winScreenData(WinScreenData::kWinnerPalettes)
                                  : table + read16(table + 2 * (slot & 31u)) + kPaletteVariantOffset;
    copyPaletteRows(from, row, count, false);
}
// Comes after lookOf in both set-ups, because it replaces the second attribute word written there.
// The slot kept in kParameter is what attachmentList later reads from the owner to find the
// character's list.
void poseLook(u32 slot) {
    setSelf8(C::kParameter, static_cast<u8>(slot));
    setSelf16(C::kSpriteAttributeOr2, attributeWord(slot));
    const BoardAddress table = firstAnimationTable(slot);
    const BoardAddress object = gCpu.A6;
    // The table holds 16-bit offsets from its own start, so animation 0x2C is found through the
    // word at 0x58.
    gCpu.A0 = table + read16(table + 2 * kPoseAnimation);
    startAnimation();
    gCpu.A6 = object;
}
// ---- Subtype 0: the pose of the second portrait, which stays on the screen.
void mainPoseSetUp() {
    advanceRoutine();
    const PosePlace& place = kPosePlaces[sceneVariant()];
    const u32 slot = byteAt(WorkRamGlobals::kPortraits + 1) & 31u;
    lookOf(0, 8, 0xE000, 0, 0);
    setSelf16(C::kRowIndex, 0);
    // Flipped here and unflipped in secondPoseSetUp, so the two poses face opposite ways: bits 0
    // give 1 here and 0 there.
    setSelf8(C::kFacing, sceneBits() ^ 1u);
    setSelf16(C::kX, static_cast<u16>(place.x));
    setSelf16(C::kY, place.y);
    // Place value 0 gives -1 and no part, 1 gives parameter 0. Value 3, used by variant 6, gives
    // parameter 2 and also brings the extra part with parameter 3.
    const s32 n = static_cast<s32>(place.attachments) - 1;
    if (n >= 0)
        attachPart(kAttachedPosePart, static_cast<u8>(n), C::kCompanion0);
    if (n == 2)
        attachPart(kAttachedPosePart, 3, C::kCompanion0B);
    // Fills palette rows 0 to 4; the other pose uses row 5, so the two characters' colors do not
    // overwrite each other.
    copyPosePalettes(slot, 0, 5);
    poseLook(slot);
}
// The change to screen coordinates happens once, guarded by the sub-state, since a second
// subtraction would move the pose again. With X 0x2E0 and the layer shown at 0x200, the pose goes
// on at 0xE0 and no longer follows the layer.
void mainPoseRun() {
    if (subState() == 0 && sceneStep() != 0) {
        // Off the layer and onto the screen where it stands.
        setSelf8(C::kSubState, 2);
        const BoardAddress layer = workRamGlobal(WorkRamGlobals::kFrameBlock8);
        setSelf8(C::kCoordinateFrame, 0);
        setSelf16(C::kSpriteAttributeOr, 0xA000);
        setSelf16(C::kX, static_cast<u16>(selfS16(C::kX) -
                                          static_cast<s16>(read16(layer + ScrollLayerField::kShownX))));
        setSelf16(C::kY, static_cast<u16>(selfS16(C::kY) -
                                          static_cast<s16>(read16(layer + ScrollLayerField::kShownY))));
    }
    sceneDisplay();
}

// ---- Subtype 1: the pose of the first portrait, gone when the scene moves on.
void secondPoseSetUp() {
    advanceRoutine();
    const Place& place = kPosePlacesB[sceneVariant()];
    const u32 slot = byteAt(WorkRamGlobals::kPortraits) & 31u;
    lookOf(0, 8, 0xE000, 0, 0x05FF);
    setSelf8(C::kFacing, sceneBits());
    setSelf16(C::kX, static_cast<u16>(place.x));
    setSelf16(C::kY, static_cast<u16>(place.y));
    copyPosePalettes(slot, 5, 1);
    poseLook(slot);
}
// Advancing reaches the release row, so this suits only subtypes whose row list has one after the
// run row. On that pass `run` is not called.
void endsOnSceneStep(Routine run) {
    if (sceneStep() != 0)
        return advanceRoutine();
    run();
}
void secondPoseRun() {
    endsOnSceneStep(&sceneDisplay);
}

// ---- Subtype 2: what the owner's current frame attaches, at the frame's (animation, dx) pair.
BoardAddress attachmentList(BoardAddress owner) {
    const u32 slot = read8(owner + C::kParameter) & 31u;
    const BoardAddress row = guestCharacterTables().frameAttachments;
    const BoardAddress list = row != 0 ? characterTableEntry(row, slot) : 0;
    return list != 0 ? list : read32(presentationEffectsData(PD::kFrameAttachments) + 4 * slot);
}
void attachmentSetUp() {
    advanceRoutine();
    lookOf(2, 8, 0xE000, 0x6000, 0);
    setSelf8(C::kFacing, 0);
    // Zero means not looked up yet; showAttachment fills it once the owner is set up.
    setSelf32(C::kAttachmentList, 0);
}
void showAttachment() {
    const BoardAddress owner = ownerOf(gCpu.A6);
    // The owner sets itself up after its parts when it sits in a later slot.
    if (self32(C::kAttachmentList) == 0 && read8(owner + C::kRoutine) != 0)
        setSelf32(C::kAttachmentList, attachmentList(owner));
    const BoardAddress frame = read32(owner + C::kFramePointer);
    const u8 k = frame != 0 ? read8(frame + kPoseFrameAttachment) : 0;
    // Hidden when the frame calls for nothing, the list is still unknown, or the owner itself is
    // hidden. The next pass tests again, so the part can come back with a later frame.
    if (k == 0 || self32(C::kAttachmentList) == 0 || read8(owner + C::kOnScreen) == 0) {
        setSelf8(C::kOnScreen, 0);
        return;
    }
    // Pairs are 4 bytes, the animation and then dx. As k 0 means none, the first pair used is k 1,
    // at list + 4.
    const BoardAddress pair = self32(C::kAttachmentList) + 4u * k;
    const u16 animation = read16(pair);
    s16 dx = static_cast<s16>(read16(pair + 2));
    // dx is stored for facing 0 and mirrored otherwise: 16 becomes -16, which keeps the part on
    // the same side of the figure.
    if (read8(owner + C::kFacing) != 0)
        dx = static_cast<s16>(-dx);
    setSelf16(C::kX, static_cast<u16>(static_cast<s16>(read16(owner + C::kX)) + dx));
    setSelf16(C::kY, 0x28);
    setSelf8(C::kCoordinateFrame, read8(owner + C::kCoordinateFrame));
    // Starts again only for a new number, so a part held over several frames is not reset on each
    // pass. The frame pointer test covers the first start, when the remembered number could match
    // by chance.
    if (animation != self16(C::kShownAnimation) || self32(C::kFramePointer) == 0) {
        setSelf16(C::kShownAnimation, animation);
        startEffectAnimation(effectsData(EffectsData::kEffectAnimationTable),
                             animation % kEffectAnimationCount);
    }
    sceneDisplay();
}
void attachmentRun() {
    endsOnSceneStep(&showAttachment);
}

// ---- Subtype 3: a bar that closes in once the scene moves on.
void barSetUp() {
    advanceRoutine();
    // The parameter's low bit chooses the bar: 0 moves from 0x30 to 0x50, 1 from 0xD0 to 0xB0 with
    // facing 2. The slide fields are filled now, but barRun leaves them alone until the scene step
    // changes.
    const Motion& m = kBarMotion[parameter() & 1u];
    lookOf(0, 0, 0xE000, 0x2000, 0x0601);
    setSelf8(C::kFacing, static_cast<u8>((parameter() & 1u) * 2));
    setSelf16(C::kX, 0xC0);
    setSelf16(C::kY, static_cast<u16>(m.start));
    setSelf16(Slide::kTargetY, static_cast<u16>(m.target));
    setSelf16(Slide::kSpeedY, static_cast<u16>(m.speed));
    setSelf16(Slide::kAccelerationY, static_cast<u16>(m.acceleration));
    pictureFrame(9, 0);
}
// Shared by the bars and the sliding plate. Sub-state 4 means arrived, after which the slide is
// not called again. flagResult has to be read right after slideToTargetY, and setting Y to the
// target removes any remainder of the last step.
void slideIn() {
    if (subState() == 4)
        return;
    slideToTargetY();
    if (gCpu.flagResult != 0) {
        setSelf16(C::kY, self16(Slide::kTargetY));
        setSelf8(C::kSubState, 4);
    }
}
void barRun() {
    // Until the scene moves on, the bar is shown at its start. The pass that sees the change falls
    // through, so the slide's first step is taken at once.
    if (subState() == 0) {
        if (sceneStep() == 0)
            return sceneDisplay();
        setSelf16(C::kSpriteAttributeOr, 0xA000);
        setSelf8(C::kSubState, 2);
    }
    slideIn();
    sceneDisplay();
}

// ---- Subtype 4: a flash at the scene's place, gone when its animation or the scene ends.
void flashSetUp() {
    advanceRoutine();
    const Place& place = kFlashPlaces[sceneVariant()];
    // Gives 2 for bits 0 and 0 for bits 1, so the palette word becomes 0x02FF or 0x0000.
    const u8 number = static_cast<u8>((sceneBits() ^ 1u) * 2);
    lookOf(0, 8, 0xE000, 0x6000, static_cast<u16>(number << 8 | (number != 0 ? 0xFF : 0)));
    setSelf8(C::kFacing, sceneBits());
    setSelf16(C::kX, static_cast<u16>(place.x));
    setSelf16(C::kY, static_cast<u16>(place.y));
    // The second advance in this set-up skips flashRun: the next pass goes to the release row and
    // no animation is started.
    if (place.y == 0)
        return advanceRoutine();
    startEffectAnimation(effectsData(EffectsData::kEffectAnimationTable), 5);
}
void flashRun() {
    if (sceneStep() != 0 || self8(C::kAnimationEnded) != 0)
        return advanceRoutine();
    stepEffectAnimation();
    sceneDisplay();
}

// ---- Subtype 5: an afterimage that peels off its owner pose once the scene moves on.
void ghostStart() {
    const BoardAddress owner = ownerOf(gCpu.A6);
    setSelf8(C::kSubState, 2);
    setSelf8(C::kDisplayPriority, 2);
    setSelf8(C::kFacing, read8(owner + C::kFacing));
    setSelf16(C::kCoordinateFrame, read16(owner + C::kCoordinateFrame));
    setSelf16(C::kX, read16(owner + C::kX));
    setSelf16(C::kY, read16(owner + C::kY));
    setSelf32(C::kSpriteAttributeOr, read32(owner + C::kSpriteAttributeOr));
    setSelf32(C::kFramePointer, read32(owner + C::kFramePointer));
    // The low four bits choose the speed and the high four the direction. A speed index above 3 is
    // reported, and the mask further down keeps the table read in range.
    const u32 speed = parameter() & 0x0Fu;
    if (speed >= 4)
        failProgramInvariant("effect type 50: afterimage speed", speed);
    // Each speed gets a palette of its own, counted from the owner's: owner word 0x0000 with speed
    // 1 gives number 4 and the word 0x04FF.
    const u8 number = static_cast<u8>((read16(owner + C::kPaletteMode) >> 8) + 3 + speed);
    setSelf16(C::kPaletteMode, static_cast<u16>(number << 8 | 0xFF));
    s16 v = kGhostSpeeds[speed & 3u];
    // Negated when the high four bits differ from the owner's facing. With facing 1, parameter
    // 0x12 moves by +0x600 and 0x02 by -0x600.
    if (((parameter() >> 4) ^ read8(owner + C::kFacing)) != 0)
        v = static_cast<s16>(-v);
    setSelf16(C::kGhostSpeed, static_cast<u16>(v));
    setSelf32(C::kGhostOffset, 0);
}
void ghostSetUp() {
    advanceRoutine();
}
// Shows nothing before the scene moves on. The offset is a 32-bit sum with the whole part in its
// upper word: speed 0x200 adds 0x20000 a pass, so after three passes the word at +2 is 6 and X is
// the owner's X plus 6.
void ghostRun() {
    if (subState() == 0) {
        if (sceneStep() == 0)
            return;
        ghostStart();
    }
    const BoardAddress owner = ownerOf(gCpu.A6);
    setSelf32(C::kGhostOffset, self32(C::kGhostOffset) + static_cast<u32>(selfS16(C::kGhostSpeed) * 256));
    setSelf16(C::kX, static_cast<u16>(static_cast<s16>(read16(owner + C::kX)) +
                                      static_cast<s16>(self16(C::kGhostOffset + 2))));
    setSelf16(C::kY, read16(owner + C::kY));
    setSelf8(C::kFacing, read8(owner + C::kFacing));
    sceneDisplay();
}

// ---- Subtypes 6, 7: the plates of the scene's second step; 7 slides in.
bool waitsForSecondStep() {
    return subState() == 0 && sceneStep() != 2;
}
void plateSetUp() {
    advanceRoutine();
}
void fixedPlateRun() {
    if (waitsForSecondStep())
        return;
    // The look is set on the first pass of step 2 instead of in plateSetUp, so nothing is
    // displayed earlier.
    if (subState() == 0) {
        setSelf8(C::kSubState, 2);
        lookOf(0, 8, 0xA000, 0x2000, 0);
        setSelf8(C::kFacing, 0);
        setSelf16(C::kX, 0x1C0);
        setSelf16(C::kY, 0x380);
        pictureFrame(0x0A, 0);
    }
    sceneDisplay();
}
void slidingPlateRun() {
    if (waitsForSecondStep())
        return;
    if (subState() == 0) {
        setSelf8(C::kSubState, 2);
        const Motion& m = kPlateMotion[parameter() & 1u];
        // The parameter is added to 7 for the palette number: 0 gives 0x0701 and 1 gives 0x0801.
        // Its low bit has already chosen the direction of travel.
        lookOf(0, 0, 0xA000, 0x2000, static_cast<u16>((parameter() + 7u) << 8 | 1));
        setSelf8(C::kFacing, 0);
        setSelf16(C::kX, 0);
        setSelf16(C::kY, static_cast<u16>(m.start));
        setSelf16(Slide::kTargetY, static_cast<u16>(m.target));
        setSelf16(Slide::kSpeedY, static_cast<u16>(m.speed));
        setSelf16(Slide::kAccelerationY, static_cast<u16>(m.acceleration));
        // The frame is the same portrait byte that mainPoseSetUp takes its character from; the
        // setting record only chooses between picture sets 5 and 4.
        pictureFrame(wordAt(WorkRamGlobals::kSettingRecord) != 0 ? 5 : 4,
                     byteAt(WorkRamGlobals::kPortraits + 1));
    }
    slideIn();
    sceneDisplay();
}

// Named arrays because the names are passed as template arguments, where a string literal is not
// allowed.
constexpr char kMainPose[] = "effect type 50 subtype 0";
constexpr char kSecondPose[] = "effect type 50 subtype 1";
constexpr char kAttachment[] = "effect type 50 subtype 2";
constexpr char kBar[] = "effect type 50 subtype 3";
constexpr char kFlash[] = "effect type 50 subtype 4";
constexpr char kGhost[] = "effect type 50 subtype 5";
constexpr char kFixedPlate[] = "effect type 50 subtype 6";
constexpr char kSlidingPlate[] = "effect type 50 subtype 7";
// Two rows are enough for subtypes 0, 3, 5, 6 and 7, whose run rows do not advance the routine.
// The three that do advance have a release row as well.
void mainPose() {
    runEffectRows<kMainPose, &mainPoseSetUp, &mainPoseRun>();
}
void secondPose() {
    runEffectRows<kSecondPose, &secondPoseSetUp, &secondPoseRun, &advanceAndReleaseEffect>();
}
void attachment() {
    runEffectRows<kAttachment, &attachmentSetUp, &attachmentRun, &advanceAndReleaseEffect>();
}
void bar() {
    runEffectRows<kBar, &barSetUp, &barRun>();
}
void flash() {
    runEffectRows<kFlash, &flashSetUp, &flashRun, &advanceAndReleaseEffect>();
}
void ghost() {
    runEffectRows<kGhost, &ghostSetUp, &ghostRun>();
}
void fixedPlate() {
    runEffectRows<kFixedPlate, &plateSetUp, &fixedPlateRun>();
}
void slidingPlate() {
    runEffectRows<kSlidingPlate, &plateSetUp, &slidingPlateRun>();
}
// The position is the subtype number, so the order must stay. The jump counts in twos: subtype 3
// passes 6 and reaches `bar`.
constexpr Routine kEffect50Rows[] = {&mainPose, &secondPose, &attachment, &bar,
                                     &flash,    &ghost,      &fixedPlate, &slidingPlate};
constexpr RoutineTable kEffect50Table{kEffect50Rows, "effect type 50 subtypes"};

} // namespace
} // namespace character_demonstration

void runEffectType50() {
    character_demonstration::kEffect50Table.jump(2 * static_cast<s32>(self8(EffectField::kObjectSubtype)));
}

} // namespace board
