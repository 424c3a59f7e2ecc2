/*
 * Implements the attached object types as four-step state machines: set-up, run, a step that
 * advances towards removal, and a delete that unlinks the slot from its owner and frees it. Set-up
 * advances first and then, except in types 18, 30 and 32, goes straight into the run step. The
 * typical run step reads a part number from the owner's current frame, picks an animation table by
 * type, and then hides the part, steps its animation or starts a new one. Types 18, 30 and 33 load
 * A3, and type 30 also A2, in an entry routine before their steps run.
 */
#include "game/program/base/player_fields.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/players/attached_local.h"
#include "game/program/players/player_core.h"
#include "game/program/players/players_data.h"
#include "game/program/services/animation_steps.h"
#include "game/program/services/display_table_layout.h"
#include "game/program/services/object_pools.h"

namespace board {

namespace {

using H = ObjectHeader;
using PF = PlayerField;

// --- the frame-driven part and its variants ---

// What a frame-driven type changes of the standard part.
enum class Place { owner, type2, type11 };

// The standard run step: hidden without a part, else on the owner with part `p` of `table`.
void runFramePartOf(u8 p, BoardAddress table, Place place = Place::owner) {
    // Forgetting the shown part makes the same number start its animation afresh when it returns.
    // The part is already hidden, since the callers clear kOnScreen before coming here.
    if (p == 0) {
        setSelf8(Attached::kPartShown, 0);
        return;
    }
    placeOnOwner();
    // Type 2 is drawn with facing 0 whatever the owner's is, and an owner at x 100 with a nonzero
    // facing puts it at 95.
    if (place == Place::type2) {
        setSelf8(H::kFacing, 0);
        if (owner8(H::kFacing) != 0)
            setSelf16(H::kX, static_cast<u16>(owner16(H::kX) - 5));
    } else if (place == Place::type11 && p != 16) {
        // Part 16 stays on the owner's own x; the others go 48 to the side the owner's facing
        // selects, so at owner x 100 they stand at 52 for facing 0 and at 148 otherwise.
        const s16 forward = owner8(H::kFacing) != 0 ? 48 : -48;
        setSelf16(H::kX, static_cast<u16>(owner16(H::kX) + forward));
    }
    showPartAnimation(p, table);
}

template <u32 Type, Place P = Place::owner> void framePartRun() {
    if (ownerLeftSlot())
        return;
    runFramePartOf(ownerFrameByte(kFirstPart), attachedAnimationTable(Type), P);
}
template <u32 Type, Place P = Place::owner> void framePartSetUp() {
    // The advance comes first and the run follows in the same frame, so the part can show on its
    // first frame, and a run that retires the object advances from the run step, not from set-up.
    advanceAttachedObject();
    copyOwnerForFramePart();
    framePartRun<Type, P>();
}

// The third step does nothing but advance, so a retired part keeps its slot and its owner's link
// until the fourth step runs.
template <u32 Type, u32 Link, Place P = Place::owner>
constexpr Routine kFramePartSteps[4] = {&framePartSetUp<Type, P>, &framePartRun<Type, P>,
                                        &advanceAttachedObject, &deleteAttachedAt<Link>};
template <u32 Type, Place P = Place::owner>
constexpr Routine kFramePartAnyLinkSteps[4] = {&framePartSetUp<Type, P>, &framePartRun<Type, P>,
                                               &advanceAttachedObject, &deleteAttachedSearchingLinks};

template <const Routine (&Steps)[4]> struct StepsOf {
    static constexpr RoutineTable table{Steps, "attached type steps"};
    static void entry() { runAttachedSteps(table); }
};

template <u32 Type, u32 Link = H::kCompanion0> constexpr Routine framePartType() {
    return &StepsOf<kFramePartSteps<Type, Link>>::entry;
}

// --- type 4: two parts; the slot test reads +0x07, the subtype is the part ---
void type4Run() {
    setSelf8(H::kOnScreen, 0);
    // The subtype holds the part here, so the owner's slot is checked against a separate copy and
    // ownerLeftSlot cannot be used.
    if (owner8(PF::kCharacterSlot) != self8(Attached::kOwnerSlot))
        return advanceAttachedObject();
    if (self8(H::kObjectSubtype) == 0) {
        // Bit 7 of the gauge level selects the table: 0x7F gives table 0, 0x80 gives table 1. It
        // is read on every run, but a new table takes effect when the part number changes, because
        // an unchanged number merely steps the running animation.
        const u32 which = static_cast<s8>(owner8(PF::kGaugeLevel)) < 0 ? 1 : 0;
        return runFramePartOf(ownerFrameByte(kFirstPart), attachedAnimationTable(4, which));
    }
    runFramePartOf(ownerFrameByte(kSecondPart), attachedAnimationTable(4, 2));
}
void type4SetUp() {
    advanceAttachedObject();
    // Saved across copyOwnerForFramePart, which would replace the part choice with the owner's
    // character slot.
    const u8 subtype = self8(H::kObjectSubtype);
    copyOwnerForFramePart();
    setSelf8(H::kObjectSubtype, subtype);
    setSelf8(Attached::kOwnerSlot, owner8(PF::kCharacterSlot));
    type4Run();
}
constexpr Routine kType4Steps[] = {&type4SetUp, &type4Run, &advanceAttachedObject,
                                   &deleteAttachedSearchingLinks};

// --- type 6: its table, kept in +0x40, chosen at set-up by the owner's gaugeLevel ---
void type6Run() {
    if (ownerLeftSlot())
        return;
    runFramePartOf(ownerFrameByte(kFirstPart), self32(Attached::kTable));
}
void type6SetUp() {
    advanceAttachedObject();
    copyOwnerForFramePart();
    // Chosen once, so a later change of the owner's gauge level leaves this part on its first
    // table, unlike subtype 0 of type 4.
    setSelf32(Attached::kTable,
              attachedAnimationTable(6, static_cast<s8>(owner8(PF::kGaugeLevel)) < 0 ? 1 : 0));
    type6Run();
}
constexpr Routine kType6Steps[] = {&type6SetUp, &type6Run, &advanceAttachedObject,
                                   &deleteAttachedAt<H::kCompanion0>};

// --- type 9: placed by a (dx, dy) table by part number, shaking with the owner, flickering ---
void type9Run() {
    if (ownerLeftSlot())
        return;
    // Copied afresh on each run, which undoes the kPaletteMode override that the flicker below may
    // have made on the run before.
    setSelf16(H::kPaletteMode, owner16(H::kPaletteMode));
    const u8 p = ownerFrameByte(kFirstPart);
    if (p == 0) {
        setSelf8(Attached::kPartShown, 0);
        return;
    }
    const BoardAddress offset = attachedOffsetTable() + 4u * p;
    const s16 dx = static_cast<s16>(read16(offset)), dy = static_cast<s16>(read16(offset + 2));
    placeOnOwner();
    const s16 shake = static_cast<s16>(owner16(PF::kShakeOffset));
    // The sign of dx follows the owner's facing, while the shake does not: with owner x 200, dx 10
    // and shake 2 the part stands at 192 for facing 0 and at 212 otherwise.
    setSelf16(H::kX, static_cast<u16>(owner16(H::kX) + (owner8(H::kFacing) == 0 ? -dx : dx) + shake));
    setSelf16(H::kY, static_cast<u16>(owner16(H::kY) + dy));
    if (p == self8(Attached::kPartShown)) {
        // The same part: it flickers in the owner's next palette on every other expiry.
        const u8 timer = self8(Attached::kTimerB);
        if (timer != 0) {
            setSelf8(Attached::kTimerB, timer - 1);
        } else {
            // kTimerA flips between 0 and 1; on 1 the part takes the palette number after the
            // owner's, on 0 no override is made.
            setSelf8(Attached::kTimerA, self8(Attached::kTimerA) ^ 1);
            if (self8(Attached::kTimerA) == 1) {
                setSelf8(H::kPaletteMode, 0xFF);
                setSelf8(H::kPaletteNumber, owner8(H::kPaletteNumber) + 1);
            }
        }
    }
    showPartAnimation(p, attachedAnimationTable(9));
    // Tested after placeOnOwner and showPartAnimation, because the first copies the owner's facing
    // over this one and the second can change the frame whose flag this is.
    if (self8(Attached::kFrameFlagA) != 0)
        setSelf8(H::kFacing, 0);
}
void type9SetUp() {
    advanceAttachedObject();
    copyOwnerForFramePart();
    setSelf8(Attached::kTimerA, 0);
    setSelf8(Attached::kTimerB, 0);
    type9Run();
}
constexpr Routine kType9Steps[] = {&type9SetUp, &type9Run, &advanceAttachedObject,
                                   &deleteAttachedAt<H::kCompanion0B>};

// --- type 10: negative part numbers hidden; a palette flicker every 3 frames ---
constexpr u8 kType10FlickerFrames = 3;
void type10Run() {
    if (ownerLeftSlot())
        return;
    const u8 p = ownerFrameByte(kFirstPart);
    // Values 0x80 to 0xFF count as negative and hide the part. Zero is left to runFramePartOf,
    // after which the flicker below still counts.
    if (static_cast<s8>(p) < 0) {
        setSelf8(Attached::kPartShown, 0);
        return;
    }
    runFramePartOf(p, attachedAnimationTable(10));
    // While the frame's flag is set the part wears the owner's present palette number, and the
    // flicker count stands still.
    if (self8(Attached::kFrameFlagB) != 0) {
        setSelf8(H::kPaletteNumber, owner8(H::kPaletteNumber));
        return;
    }
    // From 3 the count goes to 2 and 1, and the third run reloads it and flips kTimerB, so the
    // palette number alternates between the saved one and the next, three runs each.
    const u8 count = self8(Attached::kTimerA);
    if (count > 1)
        return setSelf8(Attached::kTimerA, count - 1);
    setSelf8(Attached::kTimerA, kType10FlickerFrames);
    setSelf8(Attached::kTimerB, self8(Attached::kTimerB) ^ 1);
    setSelf8(H::kPaletteNumber, self8(Attached::kSavedPalette) + self8(Attached::kTimerB));
}
void type10SetUp() {
    advanceAttachedObject();
    copyOwnerForFramePart();
    // Must follow copyOwnerForFramePart, which copies the owner's palette word. This byte lies
    // inside the long at kTable, so this type cannot keep a table address there as well.
    setSelf8(Attached::kSavedPalette, self8(H::kPaletteNumber));
    setSelf8(Attached::kTimerA, kType10FlickerFrames);
    setSelf8(Attached::kTimerB, 0);
    type10Run();
}
constexpr Routine kType10Steps[] = {&type10SetUp, &type10Run, &advanceAttachedObject,
                                    &deleteAttachedAt<H::kCompanion0>};

// --- type 14: the owner's palette word every frame ---
void type14Run() {
    if (ownerLeftSlot())
        return;
    setSelf16(H::kPaletteMode, owner16(H::kPaletteMode));
    runFramePartOf(ownerFrameByte(kFirstPart), attachedAnimationTable(14));
}
void type14SetUp() {
    advanceAttachedObject();
    copyOwnerForFramePart();
    setSelf8(Attached::kTimerA, 0);
    type14Run();
}
constexpr Routine kType14Steps[] = {&type14SetUp, &type14Run, &advanceAttachedObject,
                                    &deleteAttachedAt<H::kCompanion0B>};

// --- type 17: kept through the owner's change between slots 17 and 19 ---
void type17Run() {
    setSelf8(H::kOnScreen, 0);
    const u8 slot = owner8(PF::kCharacterSlot);
    // Tested by hand instead of through ownerLeftSlot, which would retire the part when the owner
    // goes from 17 to 19.
    if (slot != 17 && slot != 19)
        return advanceAttachedObject();
    runFramePartOf(ownerFrameByte(kFirstPart), attachedAnimationTable(17));
}
void type17SetUp() {
    advanceAttachedObject();
    copyOwnerForFramePart();
    type17Run();
}
constexpr Routine kType17Steps[] = {&type17SetUp, &type17Run, &advanceAttachedObject,
                                    &deleteAttachedSearchingLinks};

// --- type 18: the pick-up indicator on a lying item (A3 = the item's player) ---
constexpr u8 kIndicatorAnimation = 32;
void type18Run() {
    const BoardAddress player = gCpu.A3;
    // A player in another character slot frees the indicator in this same frame; the two
    // conditions below let it go through the advance step instead.
    if (read8(player + PF::kCharacterSlot) != self8(H::kObjectSubtype))
        return releaseAttachedNow(H::kCompanion0);
    // kTable is used here as the address of a byte that ends the indicator once it is not zero.
    // Set-up does not write it, so the creator must supply it.
    if (byteAt(WorkRamGlobals::kRoundOver) != 0 || read8(self32(Attached::kTable)) != 0)
        return advanceAttachedObject();
    stepAnimation();
}
void type18SetUp() {
    advanceAttachedObject();
    const BoardAddress player = gCpu.A3;
    setSelf8(H::kOnScreen, 1);
    setSelf8(H::kFacing, 0);
    setSelf16(H::kPaletteMode, 0);
    setSelf16(H::kSpriteAttributeOr, read16(player + H::kSpriteAttributeOr));
    setSelf16(H::kSpriteAttributeOr2, 0x6000);
    setSelf8(H::kObjectSubtype, read8(player + PF::kCharacterSlot));
    setSelf8(H::kCoordinateFrame, read8(player + H::kCoordinateFrame));
    setSelf16(H::kX, owner16(H::kX));
    setSelf16(H::kY, owner16(H::kY));
    gCpu.A0 = attachedAnimationTable(18);
    gCpu.D0 = kIndicatorAnimation + (read8(player + PF::kSideIndex) != 0 ? 1 : 0);
    startAnimationByIndexEntry();
}
constexpr Routine kType18Steps[] = {&type18SetUp, &type18Run, &advanceAttachedObject,
                                    &deleteAttachedAt<H::kCompanion0>};
const RoutineTable kType18Table{kType18Steps, "attached type 18 steps"};
void type18Entry() {
    // Loaded ahead of the steps, since both set-up and run read the player from A3.
    gCpu.A3 = addressFromWord(self16(Attached::kItemPlayer));
    runAttachedSteps(kType18Table);
}

// --- type 25: the first or second part, linked by +0x3B ---
u32 type25Link() {
    // This type's steps do not write kTimerB, so the creator sets it, and it must hold still for
    // the part's life: the frame byte read in the run and the link cleared at deletion both follow
    // from it.
    return self8(Attached::kTimerB) != 0 ? H::kCompanion0B : H::kCompanion0;
}
void type25Run() {
    if (ownerLeftSlot())
        return;
    const u8 p = ownerFrameByte(self8(Attached::kTimerB) != 0 ? kSecondPart : kFirstPart);
    runFramePartOf(p, attachedAnimationTable(25));
}
void type25SetUp() {
    advanceAttachedObject();
    copyOwnerForFramePart();
    type25Run();
}
void type25Delete() {
    deleteAttachedLinkedAt(type25Link());
}
constexpr Routine kType25Steps[] = {&type25SetUp, &type25Run, &advanceAttachedObject, &type25Delete};

// --- type 27: shakes with the owner, moves its own link between +0x2A and +0x2C ---
constexpr u8 kType27AlwaysShown = 160;
constexpr u32 kType27HideFlag = 0x1E4; // byte of the owner: not negative hides the low parts
void type27Run() {
    if (ownerLeftSlot())
        return;
    // The slot's address is rewritten into one link on each run and the other link is zeroed,
    // whatever it held, even when the part is hidden below; the frame's flag decides which.
    const u16 self = wordFromAddress(gCpu.A6);
    if (self8(Attached::kFrameFlagB) != 0) {
        write16(gCpu.A4 + H::kCompanion1, self);
        write16(gCpu.A4 + H::kCompanion0B, 0);
    } else {
        write16(gCpu.A4 + H::kCompanion0B, self);
        write16(gCpu.A4 + H::kCompanion1, 0);
    }
    const u8 p = ownerFrameByte(kFirstPart);
    // For part 100 a flag byte of 0 hides the part and 0x80 shows it; parts from 160 up ignore the
    // flag. Hiding by flag leaves kPartShown alone, so the animation goes on from where it was,
    // while part 0 makes it start over.
    if (p == 0 || (p < kType27AlwaysShown && static_cast<s8>(owner8(kType27HideFlag)) >= 0)) {
        if (p == 0)
            setSelf8(Attached::kPartShown, 0);
        return;
    }
    placeOnOwner();
    setSelf16(H::kX, static_cast<u16>(owner16(H::kX) + owner16(PF::kShakeOffset)));
    // A new part starts even during an action freeze; the freeze holds back the stepping alone,
    // and an owner in its exclusive run is exempt from it.
    if (p != self8(Attached::kPartShown))
        return showPartAnimation(p, attachedAnimationTable(27));
    if (owner8(PF::kExclusiveRun) != 0 || byteAt(WorkRamGlobals::kActionFreeze) == 0)
        stepAnimation();
}
void type27SetUp() {
    advanceAttachedObject();
    copyOwnerForFramePart();
    type27Run();
}
void type27Delete() {
    // The link may be in either word, depending on the last frame flag, so both are tested, and a
    // word naming another slot is kept.
    const u16 self = wordFromAddress(gCpu.A6);
    for (const u32 link : {H::kCompanion0B, H::kCompanion1})
        if (read16(gCpu.A4 + link) == self)
            write16(gCpu.A4 + link, 0);
    releaseAttachedObject();
}
constexpr Routine kType27Steps[] = {&type27SetUp, &type27Run, &advanceAttachedObject, &type27Delete};

// --- type 30: a one-shot animation on an effect object (A3 its owner's owner, A2 its player) ---
void type30Run() {
    if (static_cast<s8>(self8(H::kAnimationEnded)) < 0)
        return advanceAttachedObject();
    stepAnimation();
}
void type30SetUp() {
    advanceAttachedObject();
    setSelf8(H::kOnScreen, 1);
    setSelf8(H::kFacing, read8(gCpu.A2 + H::kFacing));
    setSelf8(H::kStageYFlag, owner8(H::kStageYFlag));
    setSelf8(H::kCoordinateFrame, owner8(H::kCoordinateFrame));
    setSelf16(H::kSpriteAttributeOr, owner16(H::kSpriteAttributeOr));
    setSelf16(H::kSpriteAttributeOr2, read16(gCpu.A3 + H::kSpriteAttributeOr2));
    // A nonzero subtype shifts the part by -12 in x and +6 in y, regardless of facing. Subtype 0
    // plays entry 9 and subtype 1 entry 10.
    const bool second = self8(H::kObjectSubtype) != 0;
    setSelf16(H::kX, static_cast<u16>(owner16(H::kX) - (second ? 12 : 0)));
    setSelf16(H::kY, static_cast<u16>(owner16(H::kY) + (second ? 6 : 0)));
    gCpu.A0 = attachedAnimationTable(30);
    gCpu.D0 = 9u + self8(H::kObjectSubtype);
    startAnimationByIndexEntry();
}
constexpr Routine kType30Steps[] = {&type30SetUp, &type30Run, &advanceAttachedObject,
                                    &deleteAttachedSearchingLinks};
const RoutineTable kType30Table{kType30Steps, "attached type 30 steps"};
void type30Entry() {
    // Read through the slot's own owner word because A4 is not loaded until runAttachedSteps; A3
    // and A2 must be ready by then for the set-up step.
    const BoardAddress owner = addressFromWord(self16(H::kOwner));
    gCpu.A3 = addressFromWord(read16(owner + H::kOwner));
    gCpu.A2 = addressFromWord(read16(owner + Attached::kItemPlayer));
    runAttachedSteps(kType30Table);
}

// --- type 31: the two parts of a projectile ---
constexpr u32 kProjectilePartByte = 3; // byte of the projectile's 8-byte frame: its part number
void type31Run() {
    setSelf8(H::kOnScreen, 0);
    if (owner8(H::kActive) == 0)
        return advanceAttachedObject();
    const u8 p = ownerFrameByte(kProjectilePartByte);
    // kPartShown is left as it is, so if the same number returns the animation continues instead
    // of restarting.
    if (p == 0)
        return;
    if (p >= kProjectilePartRows)
        return failProgramInvariant("projectile part number past its table", p);
    const u8 part = self8(Attached::kPartNumber) & 1;
    const s16 d = part == 0 ? 16 : -10;
    setSelf8(H::kFacing, owner8(H::kFacing));
    // With the owner at x 100 and facing 0, part 0 stands at 116 and part 1 at 90; the other
    // facing mirrors them to 84 and 110.
    setSelf16(H::kX, static_cast<u16>(owner16(H::kX) + (owner8(H::kFacing) == 0 ? d : -d)));
    setSelf16(H::kY, owner16(H::kY));
    setSelf8(H::kOnScreen, 1);
    if (p == self8(Attached::kPartShown))
        return stepAnimation();
    setSelf8(Attached::kPartShown, p);
    gCpu.A0 = attachedAnimationTable(0);
    // Two bytes per projectile part number, one for each part: number 2, part 1 reads offset 5.
    // The result indexes type 0's table.
    gCpu.D0 = read8(projectilePartAnimationTable() + 2u * p + part);
    startAnimationByIndexEntry();
}
void type31SetUp() {
    advanceAttachedObject();
    setSelf32(H::kSpriteAttributeOr, owner32(H::kSpriteAttributeOr));
    setSelf8(H::kObjectSubtype, owner8(H::kObjectSubtype));
    setSelf16(H::kPaletteMode, owner16(H::kPaletteMode));
    setSelf8(H::kCoordinateFrame, owner8(H::kCoordinateFrame));
    setSelf8(Attached::kPartShown, 0);
    type31Run();
}
void type31Delete() {
    deleteAttachedLinkedAt((self8(Attached::kPartNumber) & 1) == 0 ? H::kCompanion1 : H::kCompanion0B);
}
constexpr Routine kType31Steps[] = {&type31SetUp, &type31Run, &advanceAttachedObject, &type31Delete};

// --- type 32: an after-image of the owner, sliding to a stop ---
void type32Run() {
    setSelf8(H::kOnScreen, 0);
    if (byteAt(WorkRamGlobals::kEffectStopFlag) != 0)
        return advanceAttachedObject();
    setSelf32(H::kPosX, self32(H::kPosX) + self32(H::kVelX));
    const s32 before = static_cast<s32>(self32(H::kVelX));
    const s32 after = static_cast<s32>(self32(H::kVelX) + self32(H::kAccelX));
    setSelf32(H::kVelX, static_cast<u32>(after));
    // The XOR is negative when the signs differ, so the slide ends when the velocity reaches or
    // crosses zero: 0x10000 with an acceleration of -0x18000 would become -0x8000, and both are
    // cleared so the image does not slide back.
    if (after == 0 || (before ^ after) < 0) {
        setSelf32(H::kVelX, 0);
        setSelf32(H::kAccelX, 0);
    }
    // Shown on runs where the counter plus the subtype is odd, so images with subtypes 0 and 1
    // appear on alternate frames. The animation steps on hidden frames too.
    if (((byteAt(WorkRamGlobals::kBattleFrameCounter) + self8(H::kObjectSubtype)) & 1) != 0)
        setSelf8(H::kOnScreen, 1);
    stepAnimationLong();
}
void type32SetUp() {
    advanceAttachedObject();
    setSelf16(H::kX, owner16(H::kX));
    setSelf16(H::kY, owner16(H::kY));
    gCpu.A0 = owner32(PF::kAnimationTable0);
    // kPartShown holds an animation index here. The creator must fill it in, together with the
    // velocity and the acceleration, which set-up leaves alone.
    gCpu.D0 = self8(Attached::kPartShown);
    startAnimationByIndex();
}
void type32Delete() {
    deleteAttachedLinkedAt(self8(H::kObjectSubtype) == 0 ? H::kCompanion1 : H::kCompanion1B);
}
constexpr Routine kType32Steps[] = {&type32SetUp, &type32Run, &advanceAttachedObject, &type32Delete};

// --- the panel and pose parts of types 33 to 35: the first frame of an entry, not stepped ---

// Hidden, and the entry shown forgotten.
void hidePanelPart() {
    setSelf8(H::kOnScreen, 0);
    setSelf16(Attached::kShownNumber, 0);
}
// Entry `n` of the frame table in +0x40 (its first frame) when it is not the one shown.
void showPanelEntry(u16 n) {
    setSelf8(H::kOnScreen, 1);
    // Zero stands for nothing shown, so callers turn a zero entry into hidePanelPart before they
    // get here.
    if (n == self16(Attached::kShownNumber))
        return;
    setSelf16(Attached::kShownNumber, n);
    gCpu.A0 = self32(Attached::kTable);
    gCpu.D0 = n;
    startAnimationByIndexEntry();
}
void copyOwnerPlace() {
    setSelf16(H::kX, owner16(H::kX));
    setSelf16(H::kY, owner16(H::kY));
}

// Type 33 (A3 = the player the panel shows, from the owner's +0x38).
constexpr u32 kPanelPlayer = 0x38;
constexpr u32 kPanelWord = 0x34; // word of the owner (an effect object): the picture it asks for
constexpr u8 kPanelShake = 16;
void type33Columns() {
    const BoardAddress player = gCpu.A3;
    if (owner8(H::kOnScreen) == 0 || ownerFrameWord(kFirstPart) == 0 ||
        read8(player + PF::kCharacterSlot) != 28)
        return hidePanelPart();
    const u16 n = twoPartEntry(self8(H::kObjectSubtype) & 1);
    if (n == 0)
        return hidePanelPart();
    setSelf8(H::kFacing, owner8(H::kFacing));
    setSelf16(H::kPaletteMode, owner16(H::kPaletteMode));
    copyOwnerPlace();
    setSelf32(H::kSpriteAttributeOr, owner32(H::kSpriteAttributeOr));
    showPanelEntry(n);
}
void type33Pictures() {
    const u16 word = owner16(kPanelWord);
    // Hiding keeps kShownNumber, so the same word coming back shows the picture again without a
    // restart or a new shake.
    if (owner8(H::kOnScreen) == 0 || word == 0) {
        setSelf8(H::kOnScreen, 0);
        return;
    }
    setSelf8(H::kOnScreen, 1);
    if (word != self16(Attached::kShownNumber)) {
        setSelf16(Attached::kShownNumber, word);
        setSelf8(Attached::kTimerA, kPanelShake);
        const BoardAddress table = self32(Attached::kTable);
        if (self8(H::kObjectSubtype) == 2) {
            // Word 0x0318 takes table entry 3 and starts 0x18 = 24 bytes past where it points, or
            // 72 when the setting word is not zero. Subtype 3 ignores the word's value and uses
            // entry 16.
            const u32 skip = (word & 0xFF) + (wordAt(WorkRamGlobals::kSettingRecord) != 0 ? 48u : 0u);
            gCpu.A0 = table + read16(table + 2u * (word >> 8)) + skip;
        } else {
            gCpu.A0 = table + read16(table + 2u * 16);
        }
        startAnimation();
    }
    // The count runs from 16 to 0 and its halves alternate in sign, since the shift rounds towards
    // minus infinity: 16 gives +8, 15 gives -8, 14 gives +7, down to 1, which gives -1. Then the
    // picture rests at the owner's y.
    const u8 c = self8(Attached::kTimerA);
    s16 dy = 0;
    if (c != 0) {
        setSelf8(Attached::kTimerA, c - 1);
        dy = static_cast<s16>(((c & 1) != 0 ? -c : c) >> 1);
    }
    setSelf16(H::kY, static_cast<u16>(owner16(H::kY) + dy));
    const bool right = read8(gCpu.A3 + PF::kSideIndex) != 0;
    setSelf16(H::kX, static_cast<u16>(owner16(H::kX) + (right ? 48 : -48)));
}
// Subtype 4: a marker above the panel, animated on the panel's own beat.
constexpr u32 kPanelBeat = 0x0A; // byte of the owner: the beat on which the marker steps
void type33Marker() {
    if (owner8(H::kOnScreen) == 0) {
        setSelf8(H::kOnScreen, 0);
        return;
    }
    setSelf8(H::kOnScreen, 1);
    setSelf16(H::kX, owner16(H::kX));
    setSelf16(H::kY, static_cast<u16>(owner16(H::kY) - 24));
    setSelf16(H::kPaletteMode, owner16(H::kPaletteMode));
    if (owner8(kPanelBeat) == byteAt(WorkRamGlobals::kScreenArrivalBits))
        stepAnimation();
}
// Subtype 5: one of three figures of the panel's player in its gauge level's look, in a row
// above the panel (+0x3C the figure's place in the row).
constexpr u8 kFigureAnimation = 42;
constexpr s16 kFigureSpacing = 16;
constexpr s16 kFigureRise = 96;
void type33Figure() {
    if (owner8(H::kOnScreen) == 0)
        return hidePanelPart();
    // The place is signed: with facing 0, place 1 puts the figure at the owner's x - 16, and place
    // 0xFF, read as -1, puts it at x + 16.
    const s16 along = static_cast<s16>(static_cast<s8>(self8(Attached::kPartShown)) * kFigureSpacing);
    setSelf16(H::kX, static_cast<u16>(owner16(H::kX) + (self8(H::kFacing) == 0 ? -along : along)));
    setSelf16(H::kY, static_cast<u16>(owner16(H::kY) - kFigureRise));
    setSelf8(H::kOnScreen, 1);
    stepAnimationLong();
}
// Animation table 0 of the player's look at its gauge level.
BoardAddress figureAnimationTable(BoardAddress player) {
    const u8 slot = read8(player + PF::kCharacterSlot);
    if (slot >= kCharacterSlotCount) {
        failProgramInvariant("panel figure of a slot past the character tables", slot);
        return 0;
    }
    const u8 level = read8(player + PF::kGaugeLevel);
    // Bit 3 wins over the low bits: level 8 or 9 reads offset 16, while level 2 reads offset 64.
    const u32 variant = (level & 8) != 0 ? 16u : (level & 7u) * 32u;
    return read32(characterTableEntry(characterRow(CharacterRow::CharacterAnimationTables), slot) + variant);
}
// False when the player's look has no table (bad data): the figure goes, never shown.
bool type33FigureSetUp() {
    const BoardAddress player = gCpu.A3;
    setSelf16(H::kPaletteMode, owner16(H::kPaletteMode));
    setSelf8(H::kCoordinateFrame, owner8(H::kCoordinateFrame));
    setSelf16(H::kSpriteAttributeOr, 0x2000);
    setSelf16(H::kRowIndex, owner16(H::kRowIndex));
    gCpu.D0 = read8(player + PF::kCharacterSlot);
    setWord1AFromTable();
    setSelf8(H::kFacing, owner8(H::kFacing));
    const BoardAddress table = figureAnimationTable(player);
    if (table == 0) {
        // type33SetUp has already advanced once, so this second advance skips the run step, and
        // the false result keeps the caller from running it in this frame.
        hidePanelPart();
        advanceAttachedObject();
        return false;
    }
    gCpu.A0 = table;
    gCpu.D0 = kFigureAnimation;
    startAnimationByIndex();
    return true;
}
void type33Run() {
    if (self8(H::kObjectSubtype) < 2)
        return type33Columns();
    if (self8(H::kObjectSubtype) < 4)
        return type33Pictures();
    if (self8(H::kObjectSubtype) == 4)
        return type33Marker();
    type33Figure();
}
void type33SetUp() {
    advanceAttachedObject();
    setSelf16(Attached::kShownNumber, 0);
    // The columns and pictures show entries of the type's own table; the marker plays the
    // picture its creator started.
    if (self8(H::kObjectSubtype) < 4)
        setSelf32(Attached::kTable, attachedAnimationTable(33));
    if (self8(H::kObjectSubtype) == 4)
        setSelf8(H::kFacing, read8(gCpu.A3 + PF::kSideIndex) ^ 1);
    if (self8(H::kObjectSubtype) >= 5 && !type33FigureSetUp())
        return;
    type33Run();
}
constexpr Routine kType33Steps[] = {&type33SetUp, &type33Run, &advanceAttachedObject,
                                    &deleteAttachedSearchingLinks};
const RoutineTable kType33Table{kType33Steps, "attached type 33 steps"};
void type33Entry() {
    gCpu.A3 = addressFromWord(read16(addressFromWord(self16(H::kOwner)) + kPanelPlayer));
    runAttachedSteps(kType33Table);
}

// Type 34: the parts of an effect object; gone at once with its owner.
u32 type34Link() {
    switch (self8(H::kObjectSubtype)) {
    case 0:
        return H::kCompanion0;
    case 2:
        return H::kCompanion0B;
    default:
        return H::kCompanion1;
    }
}
// Subtypes 4 and 6: a sprite part of a character, by the attachment entry of the owner's frame
// (byte +0x0E of its 20-byte frame) through the character's part table and the shared frames.
void type34SpritePart() {
    const u8 p = ownerFrameByte(PlayerFrame::kAttachmentEntry);
    const BoardAddress table = self32(Attached::kPartTable);
    if (p == 0 || table == 0) {
        setSelf8(H::kOnScreen, 0);
        return;
    }
    // A part row is a frame number and a dx, two words, so entry 5 reads the frame at offset 20
    // and dx at 22.
    const u16 frame = read16(table + 4u * p);
    if (frame >= kAttachmentFrameCount) {
        setSelf8(H::kOnScreen, 0);
        return failProgramInvariant("sprite part past the shared part frames", frame);
    }
    const BoardAddress frames = convertedDataAddress(kAttachmentFrameTableOffset);
    // The frame table starts with word offsets from its own start. The frame pointer is set
    // directly, so these subtypes neither start nor step an animation.
    setSelf32(H::kFramePointer, frames + read16(frames + 2u * frame));
    setSelf8(H::kOnScreen, 0xFF);
    const u8 facing = owner8(H::kFacing);
    setSelf8(H::kFacing, facing);
    s16 dx = static_cast<s16>(read16(table + 4u * p + 2));
    if (facing != 0)
        dx = static_cast<s16>(-dx);
    setSelf16(H::kX, static_cast<u16>(owner16(H::kX) + dx));
    // Subtype 6 follows the owner in x alone and keeps the floor height taken at set-up.
    setSelf16(H::kY, self8(H::kObjectSubtype) == 6 ? self16(Attached::kPartFloor) : owner16(H::kY));
}
// The palette colour whose brightness bits alone the pose screen's part keeps.
constexpr u32 kPartPaletteWord = kPaletteRamOffset + 0x27C;
constexpr u16 kPoseScreenPalette = 0x1301;
constexpr u32 kShownCharacterByte = 0x08; // of the pose screen's record
void type34SpritePartSetUp() {
    setSelf8(H::kOnScreen, 1);
    setSelf16(H::kSpriteAttributeOr, owner16(H::kSpriteAttributeOr));
    setSelf16(H::kSpriteAttributeOr2, 0x6000);
    setSelf8(H::kCoordinateFrame, owner8(H::kCoordinateFrame));
    u8 slot = 0;
    if (self8(H::kObjectSubtype) == 4) {
        slot = read8(longAt(WorkRamGlobals::kRankingShownTable) + kShownCharacterByte);
        setSelf16(H::kPaletteMode, kPoseScreenPalette);
        const BoardAddress colour = boardAddress(kPartPaletteWord);
        // The mask clears the low twelve bits, so 0x8ABC becomes 0x8000. It is applied once, at
        // set-up.
        write16(colour, read16(colour) & 0xF000);
    } else {
        // kPartShown carries the character slot here, put there by the creator, and not a part
        // number.
        slot = self8(Attached::kPartShown);
        setSelf16(H::kPaletteMode, 0);
        setSelf16(Attached::kPartFloor, owner16(PF::kFloorY));
    }
    if (slot >= kCharacterSlotCount) {
        // A zero table makes type34SpritePart hide the part on later runs instead of reading
        // through a wrong row.
        setSelf32(Attached::kPartTable, 0);
        return failProgramInvariant("sprite part of a slot past the character tables", slot);
    }
    setSelf32(Attached::kPartTable, characterTableEntry(characterRow(CharacterRow::spriteDataRow), slot));
}
void type34Run() {
    // Tested before anything else is read from the owner, and the slot is freed within this run,
    // skipping the two removal steps.
    if (owner8(H::kActive) == 0)
        return releaseAttachedNow(type34Link());
    if (self8(H::kObjectSubtype) >= 4)
        return type34SpritePart();
    if (owner8(H::kOnScreen) == 0 || ownerFrameWord(kFirstPart) == 0)
        return hidePanelPart();
    const u16 n = twoPartEntry(self8(H::kObjectSubtype) / 2);
    if (n == 0)
        return hidePanelPart();
    setSelf8(H::kFacing, owner8(H::kFacing));
    setSelf16(H::kPaletteMode, owner16(H::kPaletteMode));
    copyOwnerPlace();
    setSelf32(H::kSpriteAttributeOr, owner32(H::kSpriteAttributeOr));
    showPanelEntry(n);
}
void type34SetUp() {
    advanceAttachedObject();
    setSelf16(Attached::kShownNumber, 0);
    if (self8(H::kObjectSubtype) >= 4)
        type34SpritePartSetUp();
    else
        setSelf32(Attached::kTable, attachedAnimationTable(34));
    type34Run();
}
void type34Delete() {
    deleteAttachedLinkedAt(type34Link());
}
constexpr Routine kType34Steps[] = {&type34SetUp, &type34Run, &advanceAttachedObject, &type34Delete};

// Type 35: the parts of an attract-scene pose.
constexpr u8 kPoseAhead = 80;
void type35Run() {
    const u8 subtype = self8(H::kObjectSubtype);
    if (subtype == 0 && byteAt(WorkRamGlobals::kLowerState2) != 0)
        return advanceAttachedObject();
    // Subtypes 0 and 1 use the frame byte as the entry itself; from 2 up the frame word goes
    // through the two-part table, subtype 2 in column 0 and subtype 3 in column 1.
    const u16 part = subtype < 2 ? ownerFrameByte(kFirstPart) : ownerFrameWord(kFirstPart);
    if (owner8(H::kOnScreen) == 0 || part == 0)
        return hidePanelPart();
    const u16 n = subtype < 2 ? part : twoPartEntry(subtype - 2u);
    if (n == 0)
        return hidePanelPart();
    copyOwnerPlace();
    if (subtype == 0) {
        const s16 ahead = owner8(H::kFacing) != 0 ? kPoseAhead : -kPoseAhead;
        setSelf16(H::kX, static_cast<u16>(owner16(H::kX) + ahead));
    }
    if (subtype != 1)
        setSelf8(H::kFacing, owner8(H::kFacing));
    if (subtype != 0)
        setSelf8(H::kCoordinateFrame, owner8(H::kCoordinateFrame));
    showPanelEntry(n);
}
void type35SetUp() {
    advanceAttachedObject();
    setSelf16(H::kPaletteMode, owner16(H::kPaletteMode));
    setSelf8(H::kCoordinateFrame, owner8(H::kCoordinateFrame));
    setSelf32(H::kSpriteAttributeOr, owner32(H::kSpriteAttributeOr));
    setSelf16(H::kRowIndex, owner16(H::kRowIndex));
    setSelf16(Attached::kShownNumber, 0);
    setSelf32(Attached::kTable, attachedAnimationTable(35, self8(H::kObjectSubtype) & 3));
    type35Run();
}
void type35Advance() {
    // The run step can advance without hiding the part, so this step takes it off the screen
    // before the delete step.
    setSelf8(H::kOnScreen, 0);
    setSelf16(Attached::kShownNumber, 0);
    advanceAttachedObject();
}
constexpr Routine kType35Steps[] = {&type35SetUp, &type35Run, &type35Advance, &deleteAttachedSearchingLinks};

// --- rows without a routine: no routine of the program makes one, so a slot of such a type is
// bad data. Reported, and the slot is skipped.
void attachedTypeWithoutRoutine() {
    failProgramInvariant("attached object of a type without a routine", self8(H::kObjectType));
}

template <u32 Type, Place P> constexpr Routine placedFramePart() {
    return &StepsOf<kFramePartSteps<Type, H::kCompanion0, P>>::entry;
}
template <u32 Type> constexpr Routine anyLinkFramePart() {
    return &StepsOf<kFramePartAnyLinkSteps<Type>>::entry;
}

} // namespace

// Row order is the type number, as runAttachedObjects jumps straight to the row. A new type needs
// its row here, a matching kAttachedTypeCount and room for its animation tables, which
// writeAttachedData lays out for that many types.
const Routine kAttachedTypeRows[kAttachedTypeCount] = {
    /* 0 */ framePartType<0>(),
    /* 1 */ framePartType<1>(),
    /* 2 */ placedFramePart<2, Place::type2>(),
    /* 3 */ framePartType<3>(),
    /* 4 */ &StepsOf<kType4Steps>::entry,
    /* 5 */ framePartType<5>(),
    /* 6 */ &StepsOf<kType6Steps>::entry,
    /* 7 */ framePartType<7>(),
    /* 8 */ anyLinkFramePart<8>(),
    /* 9 */ &StepsOf<kType9Steps>::entry,
    /* 10 */ &StepsOf<kType10Steps>::entry,
    /* 11 */ placedFramePart<11, Place::type11>(),
    /* 12 */ framePartType<12>(),
    /* 13 */ framePartType<13>(),
    /* 14 */ &StepsOf<kType14Steps>::entry,
    /* 15 */ framePartType<15>(),
    /* 16 */ framePartType<16>(),
    /* 17 */ &StepsOf<kType17Steps>::entry,
    /* 18 */ &type18Entry,
    /* 19 */ &runAttachedType19,
    /* 20 */ &runAttachedType20,
    /* 21 */ &runAttachedType21,
    /* 22 */ &attachedTypeWithoutRoutine,
    /* 23 */ &attachedTypeWithoutRoutine,
    /* 24 */ &attachedTypeWithoutRoutine,
    /* 25 */ &StepsOf<kType25Steps>::entry,
    /* 26 */ &attachedTypeWithoutRoutine,
    /* 27 */ &StepsOf<kType27Steps>::entry,
    /* 28 */ &attachedTypeWithoutRoutine,
    /* 29 */ &attachedTypeWithoutRoutine,
    /* 30 */ &type30Entry,
    /* 31 */ &StepsOf<kType31Steps>::entry,
    /* 32 */ &StepsOf<kType32Steps>::entry,
    /* 33 */ &type33Entry,
    /* 34 */ &StepsOf<kType34Steps>::entry,
    /* 35 */ &StepsOf<kType35Steps>::entry,
};

} // namespace board
