#include "game/program/effects/round_flow_data.h"

#include <initializer_list>

namespace board {

namespace {

void putPairs(u32 offset, std::initializer_list<s32> words) {
    writeConvertedWords(kEffectsDataSectionOffset + offset, words);
}

u16 plainFrameWord(u32, u32) {
    return 0;
}
u16 stripFrameWord(u32 animation, u32) {
    return animation == 1 ? kConclusionStripFrameWord : 0;
}

// The shake of a one-digit counter: table i (picked by its countdown / 4) starts at this x.
constexpr s16 kShakeFirstX[16] = {-24, -25, -23, -25, -23, -25, -23, -25,
                                  -22, -26, -22, -26, -22, -26, -22, -26};

} // namespace

void buildRoundFlowData() {
    // Stand-in data: the board's animations of the announcers, pieces, counters and labels are not
    // converted yet. Each is three short frames that end (RoundFlowAnimationsB 1 carries the
    // strip's period in its frame word), so every wait on an animation's end ends.
    writeEffectAnimationTable(RoundFlowData::kAnimations, kRoundFlowAnimationCount, &plainFrameWord);
    writeEffectAnimationTable(RoundFlowData::kAnimationsB, kRoundFlowAnimationCountB, &stripFrameWord);
    writeEffectAnimationTable(RoundFlowData::kAnimationsC, kRoundFlowAnimationCountC, &plainFrameWord);
    writeEffectAnimationTable(RoundFlowData::kHitCounterAnimations, kHitCounterAnimationCount,
                              &plainFrameWord);
    writeEffectAnimationTable(RoundFlowData::kComboFinishAnimations, kComboFinishAnimationCount,
                              &plainFrameWord);
    writeEffectAnimationTable(RoundFlowData::kHitEventAnimations, kHitEventAnimationCount, &plainFrameWord);
    static_assert(RoundFlowData::kAnimations + 26 * kRoundFlowAnimationCount <= RoundFlowData::kAnimationsB);
    static_assert(RoundFlowData::kAnimationsB + 26 * kRoundFlowAnimationCountB <=
                  RoundFlowData::kAnimationsC);
    static_assert(RoundFlowData::kAnimationsC + 26 * kRoundFlowAnimationCountC <=
                  RoundFlowData::kHitCounterAnimations);
    static_assert(RoundFlowData::kHitCounterAnimations + 26 * kHitCounterAnimationCount <=
                  RoundFlowData::kComboFinishAnimations);
    static_assert(RoundFlowData::kComboFinishAnimations + 26 * kComboFinishAnimationCount <=
                  RoundFlowData::kHitEventAnimations);
    static_assert(RoundFlowData::kHitEventAnimations + 26 * kHitEventAnimationCount <=
                  RoundFlowData::kHitCounterOffsets);

    putPairs(RoundFlowData::kHitCounterOffsets, {-24, -8, -40, -8, -8, -8});
    putPairs(RoundFlowData::kHitCounterOffsets2, {-16, -8, -32, -8, 0, -8});
    for (u32 i = 0; i < 16; ++i)
        putPairs(RoundFlowData::kHitCounterShakeOffsets + 12 * i,
                 {kShakeFirstX[i], -8, kShakeFirstX[i] - 16, -8, -8, -8});
    putPairs(RoundFlowData::kTimerDigitOffsets, {16, -4, 0, -4, 13, -4, 30, -4, 39, -4});
    putPairs(RoundFlowData::kResultBonusOffsets4, {112, 0, 120, 0, 112, 16, 120, 16});
    putPairs(RoundFlowData::kResultBonusOffsets10,
             {112, 0, 120, 0, 112, 16, 120, 16, 112, 32, 120, 32, 96, 48, 104, 48, 112, 48, 120, 48});
    putPairs(RoundFlowData::kResultBonusOffsets14,
             {88, 0,  96, 0,  104, 0,  112, 0,  120, 0,  112, 16, 120, 16,
              72, 32, 80, 32, 88,  32, 96,  32, 104, 32, 112, 32, 120, 32});
    putPairs(RoundFlowData::kResultBonusOffsets16,
             {112, 0,  120, 0,  88, 16, 96, 16, 104, 16, 112, 16, 120, 16, 112, 32,
              120, 32, 72,  48, 80, 48, 88, 48, 96,  48, 104, 48, 112, 48, 120, 48});
    putPairs(RoundFlowData::kResultBonusOffsets22,
             {80, 0,  88, 0,  96, 0,   104, 0,   112, 0,   120, 0,   112, 16,  120,
              16, 88, 32, 96, 32, 104, 32,  112, 32,  120, 32,  112, 48,  120, 48,
              72, 64, 80, 64, 88, 64,  96,  64,  104, 64,  112, 64,  120, 64});
    putPairs(RoundFlowData::kResultBadgeOffsets, {0, 0, 32, 0, 128, 0, 0, 16, 80, 16, 16, 16, 0, 32, 0, 48});

    // The announcers' palettes are the board's data. Neutral: palette k (at source offset 32 k) has
    // colour 1 a bright ink of its own, 2 its dark shade, 3-13 a ramp up to the ink and 14 a dark
    // plate, so that the round-start timer's digits read over any stage; colour 0, which no
    // picture draws, holds k, so that a test sees which palette was loaded.
    static constexpr u8 kInks[8][3] = {{15, 15, 15}, {15, 14, 4},  {6, 15, 15},  {15, 11, 6},
                                       {12, 15, 8},  {15, 10, 14}, {10, 12, 15}, {15, 15, 10}};
    for (u32 k = 0; k < RoundFlowData::kPaletteSourceSize / 32; ++k) {
        const u32 palette = kEffectsDataSectionOffset + RoundFlowData::kPaletteSource + 32 * k;
        const auto colour = [](u32 r, u32 g, u32 b) { return static_cast<u16>(r << 8 | g << 4 | b); };
        const auto [r, g, b] = kInks[k % 8];
        writeConvertedWord(palette, static_cast<u16>(k));
        writeConvertedWord(palette + 2, colour(r, g, b));
        writeConvertedWord(palette + 4, colour(r / 5, g / 5, b / 5 + 1));
        for (u32 c = 3; c < 14; ++c)
            writeConvertedWord(palette + 2 * c, colour(r * (c - 1) / 13, g * (c - 1) / 13, b * (c - 1) / 13));
        writeConvertedWord(palette + 28, colour(1, 1, 4));
        writeConvertedWord(palette + 30, 0);
    }
}

} // namespace board
