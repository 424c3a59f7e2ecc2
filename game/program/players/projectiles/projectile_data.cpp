#include "game/program/players/projectiles/projectile_data.h"

#include "game/program/base/player_fields.h"
#include "game/program/effects/effect_pictures.h"
#include "game/program/effects/effects_data.h"

#include <iterator>

namespace board {

namespace {

// Claimed whole, zeros until the builder writes the tables.
alignas(4) constexpr u8 kProjectileSectionReservation[kProjectileDataSectionSize] = {};

constexpr u32 sectionAt(u32 offset) {
    return kProjectileDataSectionOffset + offset;
}

constexpr u32 kDataFrameSize = 0x14;
constexpr u32 kNoAnimationTable = 0xFF;

// ProjectileAnimationTable by type: the animation table each type reads. Which types share a table
// is fixed (0, 20, 26; 15, 25, 27, 28, 30; 14, 24, 31; 9, 22, 23; 6, 10, 35; 33, 36); types 7, 8,
// 17, 18, 19 and 34 have none. The tables themselves hold the neutral animation (below).
constexpr u8 kAnimationTableOfType[kProjectileTypeCount] = {
    0,
    1,
    2,
    3,
    4,
    5,
    6,
    kNoAnimationTable,
    kNoAnimationTable,
    7,
    6,
    8,
    9,
    10,
    11,
    12,
    14,
    kNoAnimationTable,
    kNoAnimationTable,
    kNoAnimationTable,
    0,
    13,
    7,
    7,
    11,
    12,
    0,
    12,
    12,
    15,
    12,
    11,
    16,
    17,
    kNoAnimationTable,
    6,
    17,
};
constexpr u32 kAnimationTableCount = 18;
static_assert(ProjectileData::kAnimationTables + kAnimationTableCount * ProjectileData::kAnimationTableSize <=
              kProjectileDataSectionSize);

// The neutral animation of every number of every table: 3 frames of 4 showing the generated ball,
// each with box group 1 and attack 1, the last one a hold frame (control 0x40).
constexpr u8 kNeutralFrameDuration = 4;
constexpr u8 kNeutralControls[3] = {0, 0, 0x40};

void writeProjectileAnimationTable(u32 table) {
    const u32 frames = 2 * ProjectileData::kAnimationsPerTable;
    static_assert(2 * ProjectileData::kAnimationsPerTable + 3 * kDataFrameSize <=
                  ProjectileData::kAnimationTableSize);
    for (u32 n = 0; n < ProjectileData::kAnimationsPerTable; ++n)
        writeConvertedWord(sectionAt(table + 2 * n), static_cast<u16>(frames));
    for (u32 k = 0; k < std::size(kNeutralControls); ++k) {
        const u32 frame = table + frames + k * kDataFrameSize;
        writeConvertedByte(sectionAt(frame + 0), kNeutralFrameDuration);
        writeConvertedByte(sectionAt(frame + 1), kNeutralControls[k]);
        // A ball on the box's middle, pulsing.
        writeConvertedLong(sectionAt(frame + 4),
                           effectPictureSprite(static_cast<u32>(effectpictures::Effect::ball0) + k % 2));
        writeConvertedByte(sectionAt(frame + 8), 1); // box group 1
        writeConvertedByte(sectionAt(frame + 9), 1); // attack 1
    }
}

void writeProjectileBox(u32 offset, s16 x, s16 y, u16 halfWidth, u16 halfHeight) {
    writeConvertedWord(sectionAt(offset), static_cast<u16>(x));
    writeConvertedWord(sectionAt(offset + 2), static_cast<u16>(y));
    writeConvertedWord(sectionAt(offset + 4), halfWidth);
    writeConvertedWord(sectionAt(offset + 6), halfHeight);
}

// The neutral box set of every type: body box 1 centred on the object, attack 1 centred on it too.
void writeBoxSet() {
    const u32 set = ProjectileData::kBoxSet;
    // Body tables 0-2, the push table and the attack table; entry 0 of each is no box.
    constexpr u16 kOffsets[5] = {0x10, 0x20, 0x20, 0x30, 0x40};
    for (u32 i = 0; i < 5; ++i)
        writeConvertedWord(sectionAt(set + 2 * i), kOffsets[i]);
    writeProjectileBox(set + 0x10 + 8, 0, 0, 16, 16);
    writeProjectileBox(set + 0x30 + 8, 0, 0, 32, 16); // wider than the body: a push keeps it off
    const u32 attack = set + 0x40 + AttackRecord::kSize;
    static_assert(ProjectileData::kBoxSet + 0x40 + 2 * AttackRecord::kSize <= ProjectileData::kBoxSetList);
    writeProjectileBox(attack, 0, 0, 16, 16);
    writeConvertedByte(sectionAt(attack + AttackRecord::kDamageClass), 10);
    writeConvertedByte(sectionAt(attack + AttackRecord::kStun), 4);
    writeConvertedByte(sectionAt(attack + AttackRecord::kHitNumber), 1);
    writeConvertedByte(sectionAt(attack + AttackRecord::kSparkParameter), 1);
    writeConvertedByte(sectionAt(attack + AttackRecord::kHitStop), 8);
    writeConvertedByte(sectionAt(attack + AttackRecord::kGaugeGain), 4);
    writeConvertedByte(sectionAt(attack + AttackRecord::kFinishKind), 1);
    writeConvertedByte(sectionAt(attack + AttackRecord::kKnockOutEffect), 1);
    writeConvertedByte(sectionAt(attack + AttackRecord::kPriority), 0x11);
    // The list by hitsLeft: every entry is the one set.
    for (u32 i = 0; i < ProjectileData::kBoxSetListEntries; ++i)
        writeConvertedWord(
            sectionAt(ProjectileData::kBoxSetList + 2 * i),
            static_cast<u16>(static_cast<s32>(set) - static_cast<s32>(ProjectileData::kBoxSetList)));
    static_assert(ProjectileData::kBoxSetList + 2 * ProjectileData::kBoxSetListEntries <=
                  ProjectileData::kFrameBoxIndexTable);
    // Box group 1: body box 1, no further body box, push box 1 (only the charge ball pushes).
    writeConvertedLong(sectionAt(ProjectileData::kFrameBoxIndexTable + 4), 0x01000001u);
    // A sprite frame of the kind that draws nothing.
    writeConvertedWord(sectionAt(ProjectileData::kBlankSprite), 8);
}

} // namespace

void writeProjectileData() {
    for (u32 t = 0; t < kAnimationTableCount; ++t)
        writeProjectileAnimationTable(ProjectileData::kAnimationTables +
                                      t * ProjectileData::kAnimationTableSize);
    for (u32 type = 0; type < kProjectileTypeCount; ++type) {
        const u8 table = kAnimationTableOfType[type];
        writeConvertedLong(sectionAt(ProjectileData::kAnimationTable + 4 * type),
                           table == kNoAnimationTable
                               ? 0u
                               : projectileData(ProjectileData::kAnimationTables +
                                                table * ProjectileData::kAnimationTableSize));
    }
    writeBoxSet();
}

bool registerProjectileData() {
    return installConvertedDataBlock(kProjectileDataSectionOffset, kProjectileSectionReservation,
                                     sizeof kProjectileSectionReservation);
}

} // namespace board
