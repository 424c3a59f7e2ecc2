/*
 * Writes the animation tables of effect types 57, 58, 59, 61, 62 and 70, a table of common
 * animations and the held body points into the prop effects section, and turns an animation number
 * into an address. An animation table opens with one offset word per number; numbers without
 * frames of their own share a neutral animation. registerCharacterPropsData hands over the
 * builder, and propAnimationStart follows the offsets it wrote, so both depend on the same layout.
 * The static assertions keep neighbouring tables from overlapping.
 */
#include "game/program/base/address_space.h"
#include "game/program/effects/effects_data.h"
#include "game/program/effects/prop_effects_data.h"

#include <initializer_list>

namespace board {

namespace character_props_data {
namespace {

using D = CharacterPropsData;

// Size of one table: a two-byte offset per number, then the neutral animation (the 1 in the sum)
// and `own` more. A count of 4 with 2 own gives 8 bytes plus three animations.
constexpr u32 tableBytes(u32 count, u32 own) {
    return 2 * count + kPropAnimationBytes * (1 + own);
}
// The second argument has to match the length of the list given to writeTable for the same table.
// A number added there without raising it here could run into the next table unnoticed.
static_assert(D::kEffect57AnimationsA + tableBytes(kEffect57AnimationCountA, 12) <= D::kEffect57AnimationsB);
static_assert(D::kEffect57AnimationsB + tableBytes(kEffect57AnimationCountB, 2) <= D::kEffect57AnimationsC);
static_assert(D::kEffect57AnimationsC + tableBytes(kEffect57AnimationCountC, 1) <=
              D::kCommonEffectAnimations);
static_assert(D::kCommonEffectAnimations + tableBytes(kPropCommonAnimationCount, 5) <=
              D::kEffect58AnimationsSlot6);
static_assert(D::kEffect58AnimationsSlot6 + tableBytes(kEffect58AnimationCount, 10) <=
              D::kEffect58Animations);
static_assert(D::kEffect58Animations + tableBytes(kEffect58AnimationCount, 10) <= D::kEffect59Animations);
static_assert(D::kEffect59Animations + tableBytes(kEffect59AnimationCount, 3) <= D::kEffect59SideAnimations);
static_assert(D::kEffect59SideAnimations + tableBytes(kEffect59SideAnimationCount, 2) <=
              D::kEffect61Animations);
static_assert(D::kEffect61Animations + tableBytes(kEffect61AnimationCount, 6) <= D::kEffect61AnimationsB);
static_assert(D::kEffect61AnimationsB + tableBytes(kEffect61AnimationCountB, 1) <= D::kEffect62Animations);
static_assert(D::kEffect62Animations + tableBytes(kEffect62AnimationCount, kEffect62AnimationCount) <=
              D::kEffect70Animations);
static_assert(D::kEffect70Animations + tableBytes(kEffect70AnimationCount, kEffect70AnimationCount) <=
              D::kHeldBodyPointTable);
static_assert(D::kHeldBodyPointTable + 2 * kCharacterSlotCount + 8 * kCharacterSlotCount <= D::kEnd);

using FrameWord = u16 (*)(u32 animation, u32 frame);

u16 noEvents(u32, u32) {
    return 0;
}
// Type 57 subtype 1 waits for its own +0x35 before it waits for its end.
u16 effect57BFrameWord(u32 animation, u32 frame) {
    return animation == 0x42 && frame == 1 ? 0x0100 : 0;
}
// Type 57 subtypes 2 and 3 step forward on their own +0x34.
u16 commonFrameWord(u32 animation, u32 frame) {
    return (animation == 0x25 || animation == 0x26) && frame == 1 ? 0x0001 : 0;
}
// The type-65 followers of types 62 and 70 show the frame code: never 0 while they run.
u16 followerCodeWord(u32 animation, u32) {
    return static_cast<u16>(animation + 1);
}

// Fills 24 bytes: three frames of a duration byte, a byte that is 0x40 in the last frame alone, an
// event word and the sprite. All three use kBlankSprite, so animations differ only in their event
// words.
void writeFrames(u32 at, u32 animation, FrameWord frameWord) {
    for (u32 f = 0; f < 3; ++f) {
        const u32 frame = at + 8 * f;
        writeConvertedByte(frame, kEffectFrameDuration);
        writeConvertedByte(frame + 1, f == 2 ? 0x40 : 0);
        writeConvertedWord(frame + 2, frameWord(animation, f));
        writeConvertedLong(frame + 4, effectsData(EffectsData::kBlankSprite));
    }
}

// `count` offsets; the numbers of `own` get frames of their own, in order, after the neutral one.
void writeTable(u32 table, u32 count, std::initializer_list<u32> own, FrameWord frameWord) {
    const u32 base = kPropEffectsDataSectionOffset + table;
    const u32 neutral = 2 * count;
    writeFrames(base + neutral, 0xFFFF, &noEvents);
    // The neutral offset goes to all numbers first and the next loop overwrites those in `own`; in
    // the other order they would be lost. In table B of type 57, 0x42 ends up at neutral +
    // kPropAnimationBytes and 0x49 one animation further.
    for (u32 n = 0; n < count; ++n)
        writeConvertedWord(base + 2 * n, static_cast<u16>(neutral));
    u32 next = neutral + kPropAnimationBytes;
    for (u32 n : own) {
        // `n` has to be below `count`, or this word would land in the frame data behind the
        // offsets.
        writeConvertedWord(base + 2 * n, static_cast<u16>(next));
        writeFrames(base + next, n, frameWord);
        next += kPropAnimationBytes;
    }
}

void buildCharacterPropsData() {
    writeTable(D::kEffect57AnimationsA, kEffect57AnimationCountA, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
               &noEvents);
    writeTable(D::kEffect57AnimationsB, kEffect57AnimationCountB, {0x42, 0x49}, &effect57BFrameWord);
    writeTable(D::kEffect57AnimationsC, kEffect57AnimationCountC, {1}, &noEvents);
    writeTable(D::kCommonEffectAnimations, kPropCommonAnimationCount, {1, 0x15, 0x16, 0x25, 0x26},
               &commonFrameWord);
    for (u32 table : {D::kEffect58AnimationsSlot6, D::kEffect58Animations})
        writeTable(table, kEffect58AnimationCount,
                   {0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A}, &noEvents);
    writeTable(D::kEffect59Animations, kEffect59AnimationCount, {0x4F, 0x51, 0x52}, &noEvents);
    writeTable(D::kEffect59SideAnimations, kEffect59SideAnimationCount, {0x22, 0x23}, &noEvents);
    writeTable(D::kEffect61Animations, kEffect61AnimationCount, {0x89, 0x8A, 0x8B, 0x8C, 0x8D, 0x8E},
               &noEvents);
    writeTable(D::kEffect61AnimationsB, kEffect61AnimationCountB, {1}, &noEvents);
    writeTable(D::kEffect62Animations, kEffect62AnimationCount, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
               &followerCodeWord);
    writeTable(D::kEffect70Animations, kEffect70AnimationCount, {0, 1, 2, 3, 4, 5}, &followerCodeWord);
    // Each slot's rows: one row, body point 0 at the character's position.
    const u32 held = kPropEffectsDataSectionOffset + D::kHeldBodyPointTable;
    for (u32 slot = 0; slot < kCharacterSlotCount; ++slot) {
        // Rows begin behind all the offset words: slot 0 at 2 * kCharacterSlotCount, slot 1 eight
        // bytes further.
        const u32 row = 2 * kCharacterSlotCount + 8 * slot;
        writeConvertedWord(held + 2 * slot, static_cast<u16>(row));
        for (u32 b = 0; b < 8; b += 2)
            writeConvertedWord(held + row + b, 0);
    }
}

} // namespace
} // namespace character_props_data

// The offset counts from the table's own start. The caller has to keep `number` below the table's
// count, since behind the offsets the read would take frame bytes for an offset.
BoardAddress propAnimationStart(u32 table, u32 number) {
    const BoardAddress base = propEffectsData(table);
    return base + read16(base + 2 * number);
}

bool registerCharacterPropsData() {
    return installConvertedDataBuilder(&character_props_data::buildCharacterPropsData);
}

} // namespace board
