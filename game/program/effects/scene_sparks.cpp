// Type 77, the scene's sparks: a hit spark where an actor's attack lands, a flash or a puff near
// an actor. Each plays one animation and ends, or ends with its spawner's end phase. Never in a
// cast list: the actors and the scene elements make them through the spawners here.
#include "game/program/base/player_fields.h"
#include "game/program/effects/effects.h"
#include "game/program/effects/scene_cast_local.h"
#include "game/program/services/object_pools.h"

#include <algorithm>

namespace board {

using namespace effects;

// The file's own names, apart from the other effect files' in a unity batch.
namespace scene_sparks {
namespace {

using D = SceneCastData;

// Spawners run on behalf of the object in A6, take a free effect object into A4 and fill in its
// header, position and parameters. The state table later runs that object with itself in A6: one
// call picks a start routine by subtype, and the calls after it step and display the animation
// until an end test sends it to release. What a spawner stores must suit the subtype's start,
// since subtypes 1 and 2 read the stored position as an offset from the owner.
constexpr u8 kSparkType = 77;
constexpr u8 kAttackSpark = 3;
constexpr u32 kAnimation = Cast::kFirstParameter; // the animation selector, by subtype
constexpr u8 kSparkAttributeSlot = 0x0E;          // subtypes 0 and 1 take this slot's attribute word
constexpr u32 kFirstFlashAnimation = 0x51;
constexpr u32 kSparkFlip = AttackRecord::kPushDirectionMode; // the record's byte the spark's facing XORs
constexpr u8 kBurstType = 7;
constexpr u8 kBurstSubtype = 4;

// Returns 0 when no object is free. A6 is put back before the end phase is read, because self8
// must reach the spawner and not the new object.
BoardAddress takeSpark(u8 subtype) {
    const BoardAddress spawner = gCpu.A6;
    takeEffectObject();
    gCpu.A6 = spawner;
    if (gCpu.flagResult == 0)
        return 0;
    writeEffectHeader(gCpu.A4, kSparkType, subtype);
    write8(gCpu.A4 + Cast::kEndPhase, self8(Cast::kEndPhase));
    write8(gCpu.A4 + Cast::kPaletteMode, 1);
    return gCpu.A4;
}

// The owner's position is added once, at the start, so the spark does not follow an owner that
// moves. Negative offsets work by 16-bit wrap: 0xFFF0 + 0x0100 stores 0x00F0.
void besideOwner() {
    const BoardAddress owner = ownerOf(gCpu.A6);
    setSelf16(Cast::kX, self16(Cast::kX) + read16(owner + Cast::kX));
    setSelf16(Cast::kY, self16(Cast::kY) + read16(owner + Cast::kY));
}
void flash() {
    setSelf16(Cast::kSpriteAttributeOr2, guestSpriteAttribute(kSparkAttributeSlot));
    setSelf8(Cast::kFacing, 0);
    // Only the selector's low bit counts: 2 gives animation 0x51 and 3 gives 0x52.
    castStartAnimation(sceneCastData(D::kSparkAnimationsA), kFirstFlashAnimation + (self8(kAnimation) & 1));
}
void flashBesideOwner() {
    besideOwner();
    flash();
}
void puffBesideOwner() {
    besideOwner();
    setSelf16(Cast::kSpriteAttributeOr2, 0x6000);
    setSelf8(Cast::kFacing, 0);
    castStartAnimation(sceneCastData(D::kSparkAnimationsB), self8(kAnimation));
}
// Facing is left as spawnAttackSpark wrote it, where the other starts clear it.
void hitSpark() {
    setSelf16(Cast::kSpriteAttributeOr2, 0x6000);
    // Two neighbouring selector values share a kind, so 2 and 3 both give 1. The clamp keeps a
    // large value inside the byte table that turns kinds into animation numbers.
    const u32 kind = std::min<u32>(self8(kAnimation) / 2u, kSparkKindCount - 1);
    castStartAnimation(sceneCastData(D::kSparkAnimationsB),
                       read8(sceneCastData(D::kSparkKindAnimations) + kind));
}

// Row order is the subtype number; jump takes twice the row.
constexpr Routine kStartRows[] = {&flash, &flashBesideOwner, &puffBesideOwner, &hitSpark};
constexpr RoutineTable kStartTable{kStartRows, "effect type 77 subtypes"};

void start() {
    setRoutine(2);
    setSelf8(Cast::kDisplayPriority, 0);
    setSelf16(Cast::kRowIndex, 0);
    setSelf8(Cast::kCoordinateFrame, 0);
    setSelf16(Cast::kSpriteAttributeOr, 0xE000);
    kStartTable.jump(2 * self8(Cast::kObjectSubtype));
}
void run() {
    // Tested before the step, so the call that ends the spark draws nothing and the next one
    // releases it.
    if (castPhaseReached(Cast::kEndPhase) || animationEnded()) {
        setRoutine(4);
        return;
    }
    castStep();
    displayEffect();
}

constexpr Routine kStateRows[] = {&start, &run, &releaseEffectObject, &releaseEffectObject};
constexpr RoutineTable kStateTable{kStateRows, "effect type 77 states"};

} // namespace
} // namespace scene_sparks

void runEffectType77() {
    scene_sparks::kStateTable.jump(self8(EffectField::kRoutine));
}

void spawnSceneSpark() {
    const u32 row = gCpu.D0 & 0xFF;
    if (row >= kSceneSparkPlacementCount)
        return; // a row past the table: no spark
    // A placement row holds X and Y words, then the animation byte at 4 and the subtype byte at 5.
    const BoardAddress place =
        sceneCastData(scene_sparks::D::kSceneSparkPlacements) + kSceneSparkPlacementSize * row;
    const BoardAddress spark = scene_sparks::takeSpark(read8(place + 5));
    if (spark == 0)
        return;
    write16(spark + Cast::kX, read16(place));
    write16(spark + Cast::kY, read16(place + 2));
    write8(spark + scene_sparks::kAnimation, read8(place + 4));
    write8(spark + Cast::kPaletteNumber, static_cast<u8>(gCpu.D1));
    write16(spark + Cast::kOwner, wordFromAddress(gCpu.A6));
}

void spawnAttackSpark() {
    const u32 attack = gCpu.D0 & 0xFF;
    const u8 palette = static_cast<u8>(gCpu.D1 & 0x1F);
    // The mask works as a range limit only while the slot count is a power of two.
    const u32 slot = self8(Cast::kActorSlot) & (kCharacterSlotCount - 1);
    const BoardAddress sets = characterBoxSets(slot);
    const BoardAddress header = sets != 0 ? read32(sets) : 0;
    if (header == 0)
        return; // a slot without box sets has no attacks to spark
    // The header's word at 8 is a signed offset from the header to the attack records, hence the
    // sign extension before the 32-bit add.
    const BoardAddress record =
        header + static_cast<u32>(signExtendWord(read16(header + 8))) + AttackRecord::kSize * attack;
    const BoardAddress spark = scene_sparks::takeSpark(scene_sparks::kAttackSpark);
    if (spark == 0)
        return;
    write8(spark + Cast::kPaletteNumber, palette);
    write8(spark + scene_sparks::kAnimation, read8(record + AttackRecord::kSparkKind));
    const u16 width = read16(record + AttackRecord::kBoxHalfWidth);
    const u16 height = read16(record + AttackRecord::kBoxHalfHeight);
    // The size serves as a random mask, so 15 gives 7 - (0 to 15), or -8 to 7 around the box
    // centre. Y draws its random number before X; swapping them changes where sparks land.
    const s16 dy =
        static_cast<s16>((height >> 1) - (castRandom() & height) + read16(record + AttackRecord::kBoxY));
    s16 dx = static_cast<s16>((width >> 1) - (castRandom() & width) + read16(record + AttackRecord::kBoxX));
    // Box offsets are stored for facing 0, so X is mirrored for the other side.
    const u8 facing = self8(Cast::kFacing) & 1;
    if (facing != 0)
        dx = static_cast<s16>(-dx);
    write16(spark + Cast::kX, static_cast<u16>(selfS16(Cast::kX) + dx));
    write16(spark + Cast::kY, static_cast<u16>(selfS16(Cast::kY) + dy));
    write8(spark + Cast::kFacing, facing ^ read8(record + scene_sparks::kSparkFlip));
}

// D0 and D1 carry the anchor and D2 the palette; all three are read after each takeEffectObject,
// so that call must preserve them.
void spawnSparkBurst() {
    const BoardAddress spawner = gCpu.A6;
    gCpu.D2 &= 0x1F;
    // The body sees 2, 1, 0. If objects run out, the burst stays partial with the higher numbers
    // made first.
    for (u8 number = 3; number-- > 0;) {
        takeEffectObject();
        gCpu.A6 = spawner;
        if (gCpu.flagResult == 0)
            return;
        const BoardAddress spark = gCpu.A4;
        writeEffectHeader(spark, scene_sparks::kBurstType, scene_sparks::kBurstSubtype);
        write8(spark + StrengthEffectField::kDisplayPriority, 0);
        write8(spark + StrengthEffectField::kNoFinalAnimation, 0);
        write8(spark + StrengthEffectField::kGroupNumber, number);
        write8(spark + StrengthEffectField::kCoordinateFrame, self8(StrengthEffectField::kCoordinateFrame));
        write16(spark + StrengthEffectField::kSpriteAttributeOr,
                self16(StrengthEffectField::kSpriteAttributeOr));
        write8(spark + StrengthEffectField::kPaletteMode, 1);
        write8(spark + StrengthEffectField::kPaletteNumber, static_cast<u8>(gCpu.D2));
        write16(spark + StrengthEffectField::kOwner, wordFromAddress(spawner));
        write16(spark + StrengthEffectField::kAnchorX, static_cast<u16>(gCpu.D0));
        write16(spark + StrengthEffectField::kAnchorY, static_cast<u16>(gCpu.D1));
    }
}

} // namespace board
