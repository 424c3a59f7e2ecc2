/*
 * Fills one 64 KB section of the converted game data with the effects' tables: animations,
 * sprites, sounds, offsets and palette scripts. registerEffectsData() claims the section and
 * installs buildEffectsData(), which runs one writer per group of tables and ends with the
 * round-flow data. The writers share no state but the section itself and place each table at a
 * fixed offset from EffectsData. Entries that point to other tables hold addresses worked out from
 * those offsets, so a target need not be written before the entry that refers to it.
 */
#include "game/program/effects/effects_data.h"
#include "game/program/effects/scene_cast_data.h"

#include "game/program/effects/effect_pictures.h"
#include "game/program/effects/move_effects_data.h"
#include "game/program/effects/presentation_effects_data.h"
#include "game/program/effects/prop_effects_data.h"
#include "game/program/effects/round_flow_data.h"
#include "game/program/effects/scene_data.h"
#include "game/program/effects/screen_pieces_data.h"
#include "game/program/effects/stage_data.h"
#include "game/program/effects/win_screen_data.h"

#include <cmath>
#include <initializer_list>

namespace board {

namespace {

// As large as the whole section and all zero. Some tables count on that fill: no writer here
// touches the neutral hotspot lists, the fourth word of a sound row or the unused bytes of a long
// frame.
alignas(4) constexpr u8 kEffectsSectionReservation[kEffectsDataSectionSize] = {};

// Gives the place to write to, as an offset into the converted data. effectsData() gives the board
// address of the same byte, which is what a table entry must store; the two are not
// interchangeable.
constexpr u32 at(u32 offset) {
    return kEffectsDataSectionOffset + offset;
}
// Keeps the low eight bits of each value, so -1 is stored as 0xFF. There is no bounds check: a
// list longer than its slot runs into the next table.
void putBytes(u32 offset, std::initializer_list<s32> bytes) {
    for (s32 b : bytes)
        writeConvertedByte(at(offset++), static_cast<u8>(b));
}
// Keeps the low sixteen bits, so -4 is stored as 0xFFFC. The offset counts bytes, hence the step
// of 2 per word.
void putWords(u32 offset, std::initializer_list<s32> words) {
    for (s32 w : words) {
        writeConvertedWord(at(offset), static_cast<u16>(w));
        offset += 2;
    }
}

} // namespace

BoardAddress effectPictureSprite(u32 effect) {
    return effectsData(EffectsData::kEffectPictures + effectpictures::kSpriteBytes * effect);
}

void writeEffectAnimationTable(u32 table, u32 count, u16 (*frameWord)(u32 animation, u32 frame),
                               BoardAddress (*picture)(u32 animation, u32 frame)) {
    for (u32 n = 0; n < count; ++n) {
        // The offset stored for each animation runs from the start of this table, not of the
        // section, and must fit a word. With 256 animations the last is 512 + 24 * 255 = 6632.
        writeConvertedWord(at(table + 2 * n), static_cast<u16>(effectAnimationFrame(count, n, 0)));
        for (u32 f = 0; f < 3; ++f) {
            // The frames follow the whole list of offsets. In a table of 64, frame 2 of animation
            // 1 lies at 128 + 24 + 16 = 168 bytes from the table's start.
            const u32 frame = table + effectAnimationFrame(count, n, f);
            writeConvertedByte(at(frame), kEffectFrameDuration);
            writeConvertedByte(at(frame + 1), f == 2 ? 0x40 : 0);
            writeConvertedWord(at(frame + 2), frameWord(n, f));
            // Both a missing callback and a 0 from it end in the blank sprite, so no frame is left
            // with a zero sprite address.
            const BoardAddress sprite = picture != nullptr ? picture(n, f) : 0;
            writeConvertedLong(at(frame + 4), sprite != 0 ? sprite : effectsData(EffectsData::kBlankSprite));
        }
    }
}

namespace {

// The gauge-level effect (0x45, 0x46) follows its owner until its last frame (byte +0x34
// negative) and is drawn on list 14 (byte +0x35 = 4).
u16 effectFrameWord(u32 animation, u32 frame) {
    if (animation == 0x45 || animation == 0x46)
        return frame == 2 ? 0x04FF : 0x0400;
    return 0;
}
// For tables with their own numbering. effectFrameWord() would also mark their animations 0x45 and
// 0x46, which have nothing to do with the gauge-level effect.
u16 plainFrameWord(u32, u32) {
    return 0;
}

using effectpictures::Effect;

// Relies on the pictures of one effect being consecutive in the enum, in frame order: frame 2 of a
// dust animation is dust0 + 2. Reordering the enum changes what is shown.
BoardAddress pictureOf(Effect first, u32 frame) {
    return effectPictureSprite(static_cast<u32>(first) + frame);
}

// What the effect animations show: the hit sparks' kinds a burst, the block sparks' a ring, the
// smoke and dust puffs a puff; the rest stay blank until their own pictures come.
BoardAddress effectPicture(u32 animation, u32 frame) {
    switch (animation) {
    case 0x00:
    case 0x04:
    case 0x09:
        return pictureOf(Effect::blockSpark0, frame);
    case 0x15:
    case 0x16:
    case 0x23:
        return pictureOf(Effect::dust0, frame);
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x05:
    case 0x0A:
    case 0x10:
    case 0x1E:
    case 0x1F:
    case 0x41:
    case 0x43:
        return pictureOf(Effect::hitSpark0, frame);
    // A number without a case still gets a complete animation, but one that draws nothing.
    default:
        return 0;
    }
}

// The animation number is ignored, so all the knock-out animations show the same three pictures.
BoardAddress knockOutPicture(u32, u32 frame) {
    return pictureOf(Effect::knockOut0, frame);
}

void writeEffectPictures() {
    for (u32 e = 0; e < effectpictures::kEffectCount; ++e)
        effectpictures::writeEffectSprite(at(EffectsData::kEffectPictures + effectpictures::kSpriteBytes * e),
                                          static_cast<Effect>(e));
    // Adding a picture or enlarging the sprites beyond the space set aside stops the build here
    // instead of overwriting what follows.
    static_assert(EffectsData::kEffectPictures +
                      effectpictures::kSpriteBytes * effectpictures::kEffectCount <=
                  EffectsData::kEffectPicturesEnd);
    static_assert(EffectsData::kEffectPicturesEnd <= kEffectsDataSectionSize);
}

// Spark kind rows are two bytes wide, so an even kind is also its byte offset. Kind 0x0C is row 6,
// animation 0x0A, which effectPicture() shows as a hit spark.
void writeSparkTables() {
    // hitSoundTable: columns by +0x3A = 0, 2, 4; the fourth word 0.
    static constexpr u16 kSounds[19][3] = {
        {0x239, 0x239, 0x239}, {0x200, 0x210, 0x201}, {0x201, 0x211, 0x202}, {0x202, 0x212, 0x202},
        {0x203, 0x213, 0x203}, {0x204, 0x214, 0x205}, {0x205, 0x215, 0x206}, {0x206, 0x216, 0x206},
        {0x207, 0x217, 0x207}, {0x208, 0x218, 0x209}, {0x209, 0x219, 0x20A}, {0x20A, 0x21A, 0x20A},
        {0x20B, 0x21B, 0x20B}, {0x20C, 0x21C, 0x20C}, {0x20D, 0x21D, 0x20D}, {0x20E, 0x21E, 0x20E},
        {0x20F, 0x21F, 0x20F}, {0x238, 0x238, 0x238}, {0x23B, 0x23B, 0x23B},
    };
    // Rows are 8 bytes apart though only three words are written; row 1, column 2 lands at byte 12
    // and holds 0x201.
    for (u32 row = 0; row < 19; ++row)
        for (u32 col = 0; col < 3; ++col)
            writeConvertedWord(at(EffectsData::kHitSoundTable + 8 * row + 2 * col), kSounds[row][col]);
    // Both tables need exactly 16 words because jitter() can pick any index from 0 to 15. The
    // values add up to 0, so the scatter has no drift to one side.
    for (u32 table : {EffectsData::kSparkJitterTable, EffectsData::kImpactJitterTable})
        putWords(table, {0, 0, 4, -4, -1, -1, 1, 1, -2, -2, 2, 2, -3, -3, 3, 3});
    // Spark kinds by kind / 2: animation, displayPriority.
    putBytes(EffectsData::kSparkKindTable, {0x01, 0, 0x02, 0, 0x03, 0, 0x05, 0, 0x05, 0, 0x05, 0, 0x0A, 0,
                                            0x00, 0, 0x10, 0, 0x15, 0, 0x16, 0, 0x1E, 0, 0x41, 0, 0x00, 0,
                                            0x04, 0, 0x09, 0, 0x43, 0, 0x06, 4, 0x07, 4, 0x08, 4, 0x1F, 4});
    // Character offsets of spawnEffect5ForCharacter.
    putWords(EffectsData::kCharacterSparkOffsets,
             {33,  76, 33, 76, 33, 76, 54, 61, 8,  63, 43, 57, 33, 75, 20, 78, 40,  53, 50,  78, 41, 78,
              37,  91, 67, 81, 28, 64, 26, 72, 61, 78, 76, 97, 18, 78, 8,  63, 18,  78, 33,  76, 28, 64,
              -13, 66, 33, 76, 28, 84, 32, 72, 24, 78, 33, 76, 8,  63, 28, 64, -13, 66, -13, 66});
    // Every character's hotspots are the neutral list (16 zero offsets) until its data fills it.
    for (u32 slot = 0; slot < 32; ++slot)
        writeConvertedLong(at(EffectsData::kCharacterHotspotTable + 4 * slot),
                           effectsData(EffectsData::kNeutralHotspots));
    writeConvertedWord(at(EffectsData::kBlankSprite), 8);
}

void writeKnockOutTables() {
    // Kinds 0..22: animation, palette value (0xFF none), x, y.
    struct Kind {
        s32 animation, palette, x, y;
    };
    static constexpr Kind kKinds[23] = {
        {0, 0, 0, 0},        {0, 1, 0, 0},         {0, 2, 0, 0},          {0, 3, 0, 0},
        {0, 4, 0, 0},        {0, 5, 0, 0},         {0, 6, 0, 0},          {8, 9, 216, 240},
        {1, 10, 192, 176},   {0, 8, 0, 0},         {0, 9, 0, 0},          {0, -1, 0, 0},
        {2, -1, 88, 152},    {3, -1, 104, 256},    {4, -1, 384, 208},     {5, -1, 256, 136},
        {6, -1, 224, 256},   {7, -1, 160, 96},     {0x0F, -1, 192, -128}, {0x0F, -1, 192, 128},
        {0x0C, -1, 64, 384}, {0x0C, -1, 64, -128}, {0x09, -1, 192, 64},
    };
    // A row is two bytes and two words, as positions such as 384 or -128 do not fit an unsigned
    // byte. Kind 7 starts 42 bytes in and holds animation 8, palette 9, x 216, y 240.
    for (u32 k = 0; k < 23; ++k) {
        const u32 row = EffectsData::kKnockOutKindTable + 6 * k;
        putBytes(row, {kKinds[k].animation, kKinds[k].palette});
        putWords(row + 2, {kKinds[k].x, kKinds[k].y});
    }
    putBytes(EffectsData::kKoPalettePairs, {0, 0, 1, 0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 1, 0, 0});
    // Read as (delay, kind) pairs: kind 15 after a delay of 4, kind 12 after 2, and so on. The
    // closing pair must stay, as it is the only mark of the end.
    putBytes(EffectsData::kKoSequence, {4, 15, 2, 12, 4, 17, 3, 14, 4, 16, 5, 13, -1, -1});
    putBytes(EffectsData::kParticleSpeedShifts, {0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 1, 1, 2, 2, 2, 2});
    // The palette scripts are the board's data: each sets one palette once and holds.
    putWords(EffectsData::kKoPaletteList, {0x3C0, 0, 0x0001});
    // Each slot has its own 16-byte script, but all of them point to the one palette list above,
    // so a change to that list reaches every slot.
    for (u32 s = 0; s < 32; ++s) {
        const u32 script = EffectsData::kKoPaletteScripts + 16 * s;
        writeConvertedLong(at(EffectsData::kKoPaletteScriptTable + 4 * s), effectsData(script));
        putBytes(script, {8, 0});
        writeConvertedLong(at(script + 4), effectsData(EffectsData::kKoPaletteList));
        // The second step carries 0x40, the same mark that writeEffectAnimationTable() puts on the
        // last frame of an animation.
        putBytes(script + 8, {1, 0x40});
        writeConvertedLong(at(script + 12), effectsData(EffectsData::kKoPaletteList));
    }
}

void writeStrengthTables() {
    putBytes(EffectsData::kSpiralStarts, {0, 0, 23, 31, 21, 26, 32, 0});
    constexpr double kPi = 3.14159265358979323846;
    // Sixteen points make a turn, so the path winds out twice, its radius growing by 2 a point up
    // to 62. Point 4 is at 90 degrees and radius 8: x is 0 and y is 8 * 65536 = 0x80000.
    for (u32 i = 0; i < 32; ++i) {
        const double angle = 22.5 * i * kPi / 180.0;
        const double radius = 2.0 * i;
        writeConvertedLong(
            at(EffectsData::kSpiralPath + 8 * i),
            static_cast<u32>(static_cast<s32>(std::lround(radius * std::cos(angle) * 65536.0))));
        writeConvertedLong(
            at(EffectsData::kSpiralPath + 8 * i + 4),
            static_cast<u32>(static_cast<s32>(std::lround(radius * std::sin(angle) * 65536.0))));
    }
    static constexpr s32 kAnchorX[32] = {-6, -16, 0, 0,  0, 0, 0, 0, -10, -7, 11, -9, 5, -4, -23, 2,
                                         -5, 17,  0, 17, 0, 0, 4, 0, 8,   -5, 4,  -4, 0, -9, 4,   4};
    // The slot's x comes from the list above; y is 54 for every slot but 28, where it is 0.
    for (u32 slot = 0; slot < 32; ++slot)
        putWords(EffectsData::kGaugeAnchorOffsets + 4 * slot, {kAnchorX[slot], slot == 28 ? 0 : 54});
    // Two more pairs follow the 32 character slots and fill the table up to its 34.
    putWords(EffectsData::kGaugeAnchorOffsets + 4 * 32, {20, 84, -21, 90});
    // The values are (x, y) pairs, but the line breaks fall inside pairs: the -6 ending the first
    // line belongs to the 115 starting the second. Inserting a single number would shift all later
    // pairs.
    putWords(EffectsData::kGaugeFollowOffsets,
             {0,   0,   -24, 25,  -9, 87,  -9, 35, -6,  73,  -17, 68,  -2, 92, 13, 84,  -6,
              115, -44, 64,  -27, 67, -40, 99, 1,  75,  15,  67,  -30, 4,  2,  70, -21, 86,
              40,  102, -6,  73,  40, 102, 10, 97, -37, 84,  -9,  23,  0,  0,  0,  88,  -42,
              45,  -26, 72,  -29, 87, 0,   0,  0,  56,  -19, 56,  6,   90, 36, 96, -38, 113});
}

void writeOwnerEffectTables() {
    putWords(EffectsData::kDizzyAnchorTable,
             {0,  90,  0, 90, 0,   90, 0,  95,  0, 84, 0,   96,  -32, 94,  -17, 66, -31, 104, 0, 94, -14, 94,
              -4, 115, 0, 90, -6,  85, 3,  98,  0, 93, -11, 113, -1,  102, 0,   84, -1,  102, 0, 90, -8,  105,
              4,  88,  0, 90, -14, 92, -4, 115, 0, 90, 0,   95,  0,   101, 10,  91, 4,   88,  4, 88});
    // (-32 cos, -12 sin) of steps of 5.625 degrees, truncated toward zero.
    constexpr double kPi = 3.14159265358979323846;
    // The 64 steps make one full turn, starting at (-32, 0). Step 8, at 45 degrees, gives -22.6
    // and -8.5, stored as (-22, -8); rounding to nearest would give other values.
    for (u32 i = 0; i < 64; ++i) {
        const double angle = 5.625 * i * kPi / 180.0;
        putWords(EffectsData::kDizzyEllipseTable + 4 * i,
                 {static_cast<s32>(std::trunc(-32.0 * std::cos(angle))),
                  static_cast<s32>(std::trunc(-12.0 * std::sin(angle)))});
    }
    putBytes(EffectsData::kBodyFlameAnimationTable,
             {59, 59, 59, 62, 56, 59, 62, 59, 62, 59, 62, 62, 59, 56, 59, 59,
              62, 56, 56, 56, 62, 62, 56, 59, 62, 62, 59, 59, 59, 56, 56, 56});
    // Sixteen entries cannot be split evenly in three: 0 stands six times, 1 and 2 five times
    // each.
    putBytes(EffectsData::kRandomThirdTable, {0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0});
    // The characters' hotspot lists are the neutral one (zero offsets) until their data fills them.
    for (u32 slot = 0; slot < 32; ++slot)
        for (u32 table : {EffectsData::kBodyHotspotTableA, EffectsData::kBodyHotspotTableB})
            writeConvertedLong(at(table + 4 * slot), effectsData(EffectsData::kNeutralBodyHotspots));
    // Neutral: the dropped item's, the large objects' and the projectile effects' animations stand
    // in for the characters' own (three blank frames each).
    writeEffectAnimationTable(EffectsData::kDroppedItemAnimations, kDroppedItemAnimationCount,
                              &plainFrameWord);
    writeEffectAnimationTable(EffectsData::kLargeObjectEffectAnimations, 1, &plainFrameWord);
    // writeEffectAnimationTable() cannot be used here, as these frames take 20 bytes, not 8. The
    // 18 offset words fill 36 bytes, so animation 0 starts at 36 and animation 1 at 96.
    const u32 first = 2 * kProjectileEffectAnimationCount;
    for (u32 n = 0; n < kProjectileEffectAnimationCount; ++n) {
        const u32 animation = first + 60 * n;
        writeConvertedWord(at(EffectsData::kProjectileEffectAnimations + 2 * n), static_cast<u16>(animation));
        for (u32 f = 0; f < 3; ++f) {
            const u32 frame = EffectsData::kProjectileEffectAnimations + animation + 20 * f;
            writeConvertedByte(at(frame), kEffectFrameDuration);
            writeConvertedByte(at(frame + 1), f == 2 ? 0x40 : 0);
            writeConvertedLong(at(frame + 4), effectsData(EffectsData::kBlankSprite));
        }
    }
    putWords(EffectsData::kEffect66ShakeUp,
             {0, 2, -4, 6, -8, 10, -12, 14, -16, 18, -20, 22, -24, 26, -28, 30});
    // The same values as the table above in reverse order, so the swing shrinks from 30 back to 0.
    putWords(EffectsData::kEffect66ShakeDown,
             {30, -28, 26, -24, 22, -20, 18, -16, 14, -12, 10, -8, 6, -4, 2, 0});
    // Neutral: one row (body point 0), in place, showing the default frame 0x140.
    putWords(EffectsData::kEffect66PartnerPoses, {8, 0, 0, 0, 0, 0, 0, 0x140});
    static_assert(EffectsData::kNeutralBodyHotspots + 0x220 <= EffectsData::kDroppedItemAnimations);
    static_assert(EffectsData::kDroppedItemAnimations + 26 * kDroppedItemAnimationCount <=
                  EffectsData::kLargeObjectEffectAnimations);
    // 62 bytes an animation: a 2-byte offset and three frames of 20.
    static_assert(EffectsData::kProjectileEffectAnimations + 62 * kProjectileEffectAnimationCount <=
                  EffectsData::kEffect66ShakeUp);
}

void buildEffectsData() {
    // BombDebrisOffsets: where the bursts of a bomb land around it (not mirrored).
    putWords(EffectsData::kBombDebrisOffsets,
             {0x10,  0x20, 0x20,  0x30, -0x10, 0x40, -0x20, 0x50, -0x24, 0x28,  -0x34,
              0x38,  0x24, 0x48,  0x34, 0x58,  0x48, 0x24,  0x58, 0x34,  -0x48, 0x44,
              -0x58, 0x54, -0x38, 0x18, -0x48, 0x28, 0x18,  0x38, 0x18,  0x48});
    writeSparkTables();
    writeKnockOutTables();
    writeStrengthTables();
    writeOwnerEffectTables();
    writeCharacterEffectTables();
    writeMoveEffectTables();
    writeEffectPictures();
    // The tables differ in count, frame word and picture; those given no picture callback show
    // only the blank sprite.
    writeEffectAnimationTable(EffectsData::kKoAnimationTable, kKoAnimationCount, &plainFrameWord,
                              &knockOutPicture);
    writeEffectAnimationTable(EffectsData::kEffectAnimationTable, kEffectAnimationCount, &effectFrameWord,
                              &effectPicture);
    writeEffectAnimationTable(EffectsData::kEffect60Animations, kEffect60AnimationCount, &plainFrameWord);
    writeEffectAnimationTable(EffectsData::kEffect63Animations, kEffect63AnimationCount, &plainFrameWord);
    writeEffectAnimationTable(EffectsData::kEffect65Animations, kEffect65AnimationCount, &plainFrameWord);
    static_assert(EffectsData::kEffect60Animations + 26 * kEffect60AnimationCount <=
                  EffectsData::kEffect63Animations);
    static_assert(EffectsData::kEffect63Animations + 26 * kEffect63AnimationCount <=
                  EffectsData::kEffect65Animations);
    static_assert(EffectsData::kEffect65Animations + 26 * kEffect65AnimationCount <= EffectsData::kEnd);
    static_assert(EffectsData::kKoAnimationTable + 2 * kKoAnimationCount + 24 * kKoAnimationCount <=
                  EffectsData::kEffectAnimationTable);
    static_assert(EffectsData::kEffectAnimationTable + 2 * kEffectAnimationCount +
                      24 * kEffectAnimationCount <=
                  EffectsData::kBombDebrisOffsets);
    // This fit is exact: 256 animations of 26 bytes take 0x1A00, and 0x4000 + 0x1A00 is 0x5A00,
    // where the round-flow data begins. One more animation needs a new layout.
    static_assert(EffectsData::kEffect65Animations + 26 * kEffect65AnimationCount <=
                  EffectsData::kRoundFlowData);
    buildRoundFlowData();
}

} // namespace

// The chain runs left to right and stops at the first step that fails, so the builder is installed
// only after the section and the move effects' data are reserved. A false result means the later
// groups were not registered.
bool registerEffectsData() {
    return installConvertedDataBlock(kEffectsDataSectionOffset, kEffectsSectionReservation,
                                     sizeof kEffectsSectionReservation) &&
           reserveMoveEffectsData() && installConvertedDataBuilder(&buildEffectsData) &&
           registerSceneData() && registerStageData() && registerPropEffectsData() &&
           registerPresentationEffectsData() && registerScreenPiecesData() && registerWinScreenData() &&
           registerSceneCastData();
}

} // namespace board
