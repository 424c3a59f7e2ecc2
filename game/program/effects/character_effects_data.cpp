#include "game/program/effects/effects_data.h"

namespace board {

namespace {

constexpr u32 characterEffectsAt(u32 offset) {
    return kEffectsDataSectionOffset + offset;
}
u16 neutralFrameWord(u32, u32) {
    return 0;
}

} // namespace

void writeCharacterEffectTables() {
    using D = CharacterEffectsData;
    // auraOffsetX, by character slot (negated for a player facing increasing x).
    constexpr s16 kAuraOffsetX[32] = {11, -7, 9,  -15, -6, -32, 12, -11, -7, -1,  0,  -10, -18, -6, -8, 6,
                                      -9, 4,  -6, 6,   9,  -6,  15, 11,  0,  -10, -7, 11,  -6,  -6, 15, 15};
    for (u32 slot = 0; slot < 32; ++slot)
        writeConvertedWord(characterEffectsAt(D::kAuraOffsetX + 2 * slot),
                           static_cast<u16>(kAuraOffsetX[slot]));
    // stageLayerPropRecords: x, y, priority, facing, animation, frame, palette word, repeat delay,
    // first delay; four bytes of zero.
    struct Prop {
        u16 x, y;
        u8 priority, facing, animation, frame;
        u16 palette;
        u8 repeatDelay, firstDelay;
    };
    constexpr Prop kProps[6] = {
        {0x1E0, 0x10, 0, 0, 0x4C, 8, 0, 0, 0},       {0x2A0, 0x10, 0, 0, 0x4D, 8, 0, 0, 0},
        {0x340, 0x10, 0, 1, 0x4E, 8, 0, 0, 0},       {0x220, 0x10, 0, 0, 0x44, 8, 0, 8, 0},
        {0x2A0, 0x10, 0, 0, 0x44, 8, 0, 0x20, 0x18}, {0x2E0, 0x10, 0, 0, 0x44, 8, 0, 4, 0x30},
    };
    for (u32 n = 0; n < 6; ++n) {
        const u32 r = characterEffectsAt(D::kStageLayerPropRecords + 16 * n);
        const Prop& p = kProps[n];
        writeConvertedWord(r + 0, p.x);
        writeConvertedWord(r + 2, p.y);
        writeConvertedByte(r + 4, p.priority);
        writeConvertedByte(r + 5, p.facing);
        writeConvertedByte(r + 6, p.animation);
        writeConvertedByte(r + 7, p.frame);
        writeConvertedWord(r + 8, p.palette);
        writeConvertedByte(r + 10, p.repeatDelay);
        writeConvertedByte(r + 11, p.firstDelay);
    }
    // Neutral until the characters' pictures land: three frames of two, the last ends.
    writeEffectAnimationTable(D::kFollowerAnimations, kFollowerAnimationCount, &neutralFrameWord);
    writeEffectAnimationTable(D::kRisingFlashAnimations, kRisingFlashAnimationCount, &neutralFrameWord);
    writeEffectAnimationTable(D::kLeaperAnimations, kLeaperAnimationCount, &neutralFrameWord);
    writeEffectAnimationTable(D::kSharedEffectAnimationsA, kSharedEffectAnimationCountA, &neutralFrameWord);
    writeEffectAnimationTable(D::kFrameOverlayAnimations, kFrameOverlayAnimationCount, &neutralFrameWord);
}

} // namespace board
