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
    // The counter over a player: its value's two digits, their tiles and its height by slot.
    for (u32 n = 0; n < 24; ++n)
        writeConvertedByte(characterEffectsAt(D::kCounterDigitTable + n),
                           static_cast<u8>((n / 10) << 4 | n % 10));
    constexpr u16 kDigitTiles[11] = {0x097D, 0x08D5, 0x08E5, 0x08F5, 0x0905, 0x0915,
                                     0x0925, 0x0935, 0x0945, 0x0955, 0x097E};
    for (u32 n = 0; n < 11; ++n)
        writeConvertedWord(characterEffectsAt(D::kCounterDigitTiles + 2 * n), kDigitTiles[n]);
    constexpr s16 kHeights[32] = {94,  94, 94, 99, 83, 104, 112, 97, 104, 99, 91, 117, 94,  90, 97, 98,
                                  107, 91, 0,  98, 0,  102, 85,  0,  87,  96, 88, 98,  102, 82, 85, 85};
    for (u32 slot = 0; slot < 32; ++slot)
        writeConvertedWord(characterEffectsAt(D::kCounterHeightTable + 2 * slot),
                           static_cast<u16>(kHeights[slot]));
    // Its two piece rows are neutral: both draw the two tiles (layout 1 with a shared attribute,
    // kind 10), one-digit centred on the player, two-digit side by side.
    constexpr s16 kPieceOffsets[2][4] = {{-12, 0, -4, 0}, {-16, 0, 0, 0}};
    for (u32 row = 0; row < 2; ++row) {
        const u32 at = D::kCounterPieceRows + 12 * row;
        writeConvertedWord(characterEffectsAt(at), 10);
        writeConvertedWord(characterEffectsAt(at + 2), 2);
        writeConvertedWord(characterEffectsAt(at + 4), 1);
        writeConvertedWord(characterEffectsAt(at + 6), 0x000F);
        writeConvertedLong(characterEffectsAt(at + 8), effectsData(D::kCounterPieceOffsets + 8 * row));
        for (u32 k = 0; k < 4; ++k)
            writeConvertedWord(characterEffectsAt(D::kCounterPieceOffsets + 8 * row + 2 * k),
                               static_cast<u16>(kPieceOffsets[row][k]));
    }
    // Slot 4's items: neutral rows (the carried-item animations, animation 0, no x offset); the
    // hold offsets stay zero.
    for (u32 subtype = 0; subtype < 3; ++subtype)
        writeConvertedLong(characterEffectsAt(D::kItemDropTable + 8 * subtype),
                           effectsData(D::kCarriedItemAnimations));
    writeEffectAnimationTable(D::kCarriedItemAnimations, kCarriedItemAnimationCount, &neutralFrameWord);
    writeEffectAnimationTable(D::kDriftingPictureAnimations, kDriftingPictureAnimationCount,
                              &neutralFrameWord);
    // Slot 11's held item, neutral: its four animations are one of three frames of two at +0x100;
    // the single frames it shows at +0x2F, +0xA0, +0xC8 and +0x244 hold the blank picture; the
    // hold offsets stay zero.
    constexpr u32 kHeldAnimation = 0x100;
    for (u32 n = 0; n < 4; ++n)
        writeConvertedWord(characterEffectsAt(D::kHeldItemFrames + 2 * n), kHeldAnimation);
    for (u32 f = 0; f < 3; ++f) {
        const u32 frame = characterEffectsAt(D::kHeldItemFrames + kHeldAnimation + 8 * f);
        writeConvertedByte(frame, kEffectFrameDuration);
        writeConvertedByte(frame + 1, f == 2 ? 0x40 : 0);
        writeConvertedLong(frame + 4, effectsData(EffectsData::kBlankSprite));
    }
    for (const u32 single : {0x2Fu, 0xA0u, 0xC8u, 0x244u}) {
        const u32 frame = characterEffectsAt(D::kHeldItemFrames + single);
        writeConvertedByte(frame, kEffectFrameDuration);
        writeConvertedByte(frame + 1, 0x40);
        writeConvertedLong(frame + 4, effectsData(EffectsData::kBlankSprite));
    }
    // Neutral until the characters' pictures land: three frames of two, the last ends.
    writeEffectAnimationTable(D::kFollowerAnimations, kFollowerAnimationCount, &neutralFrameWord);
    writeEffectAnimationTable(D::kRisingFlashAnimations, kRisingFlashAnimationCount, &neutralFrameWord);
    writeEffectAnimationTable(D::kLeaperAnimations, kLeaperAnimationCount, &neutralFrameWord);
    writeEffectAnimationTable(D::kSharedEffectAnimationsA, kSharedEffectAnimationCountA, &neutralFrameWord);
    writeEffectAnimationTable(D::kFrameOverlayAnimations, kFrameOverlayAnimationCount, &neutralFrameWord);
}

} // namespace board
