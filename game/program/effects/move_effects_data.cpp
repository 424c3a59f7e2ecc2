#include "game/program/effects/move_effects_data.h"

namespace board {

namespace {

using M = MoveEffectsData;

alignas(4) constexpr u8 kMoveEffectsReservation[kMoveEffectsDataSectionSize] = {};

constexpr u32 at(u32 offset) {
    return kMoveEffectsDataSectionOffset + offset;
}
u16 neutralFrameWord(u32, u32) {
    return 0;
}
void putWords(u32 offset, std::initializer_list<s32> words) {
    writeConvertedWords(at(offset), words);
}
void putLongs(u32 offset, std::initializer_list<u32> longs) {
    u32 place = at(offset);
    for (const u32 value : longs) {
        writeConvertedLong(place, value);
        place += 4;
    }
}
void neutralAnimations(u32 table, u32 count, u16 (*frameWord)(u32, u32) = &neutralFrameWord) {
    writeEffectAnimationTable(moveEffectsTableOffset(table), count, frameWord);
}
// The summoned object hovers until its animation's high frame byte (+0x35) calls its owner in,
// then bursts at the animation's end: animation 0x11 gives that byte on its middle frame, its
// frames long enough for a hover of a few sparks.
constexpr u32 kSummonHover = 0x11;
constexpr u8 kSummonHoverFrameDuration = 24;
u16 summonFrameWord(u32 animation, u32 frame) {
    return animation == kSummonHover && frame == 1 ? 0x0100 : 0;
}
void lengthenSummonHover() {
    for (u32 frame = 0; frame < 3; ++frame)
        writeConvertedByte(
            at(M::kSummonAnimations + effectAnimationFrame(kSummonAnimationCount, kSummonHover, frame)),
            kSummonHoverFrameDuration);
}

} // namespace

void writeMoveEffectTables() {
    // fragmentVelocityTable: fragment A vx, ax, vy, ay, fragment B vx, ax, vy, ay (1/256 pixel).
    putWords(M::kFragmentVelocityTable,
             {1568, -8, 784, -48, 1808, 0, 192, -56, 1600, -8, 800, -48, 1840, 0, 208, -56,
              1632, -8, 816, -48, 1872, 0, 224, -56, 1664, -8, 832, -48, 1904, 0, 240, -56,
              1696, -8, 832, -48, 1936, 0, 208, -56, 1728, -8, 816, -48, 1968, 0, 224, -56,
              1760, -8, 800, -48, 2000, 0, 240, -56, 1792, -8, 784, -48, 2032, 0, 256, -56});
    // pieceVelocityTable, by piece number: A vx, B vx, A vy, B vy, A ax, B ax, A ay, B ay.
    putWords(M::kPieceVelocityTable,
             {-256,  -384,  384,  192,  8,  0, -40, -48, 1472, 1776, 704,  224, -8, 0, -40, -48,
              -1408, -1744, 576,  256,  8,  0, -40, -48, 320,  944,  512,  288, -8, 0, -40, -48,
              768,   1024,  1088, 208,  -8, 0, -48, -56, -512, -768, 1152, 240, 8,  0, -48, -56,
              128,   256,   1216, 272,  -8, 0, -48, -56, 1024, 1280, 512,  256, -8, 0, -40, -48,
              768,   256,   768,  128,  -8, 0, -40, -48, 768,  1024, 768,  512, -8, 0, -40, -48,
              256,   128,   1536, 1152, 0,  0, -40, -48, 640,  704,  1024, 256, -8, 0, -48, -56});
    // pieceNumberTable, by subtype: 4 -> 0, 5..10 -> 1..6, 14..18 -> 7..11, the rest 0.
    for (u32 subtype = 5; subtype <= 10; ++subtype)
        writeConvertedByte(at(M::kPieceNumberTable + subtype), static_cast<u8>(subtype - 4));
    for (u32 subtype = 14; subtype <= 18; ++subtype)
        writeConvertedByte(at(M::kPieceNumberTable + subtype), static_cast<u8>(subtype - 7));
    // pieceDropTable, subtypes 4 to 10: drop delay, x offset, floor offset.
    putWords(M::kPieceDropTable,
             {0, -17, -9, 8, 39, -4, 16, -56, 0, 24, 0, 6, 32, 19, 60, 40, -37, 63, 48, -2, 70});
    // pieceRowTable, subtypes 14 to 18: x offset, y offset.
    putWords(M::kPieceRowTable, {80, -8, 128, -4, 32, 0, 72, 4, 76, 64});
    // pieceHoldTable: (x, y).
    putWords(M::kPieceHoldTable, {-30, 43, 19, 56, 68, 80, 100, 112});
    // sparkVelocityTable, by direction 0x00..0x70: vx, ax, vy, ay (16.16).
    putLongs(M::kSparkVelocityTable,
             {0x10000, 0xFFFFFB00u, 0xFFFF0000u, 0x1000, 0x28000, 0xFFFFF200u, 0xFFFF4000u, 0x1800,
              0x40000, 0xFFFFED00u, 0xFFFF8000u, 0x1800, 0x60000, 0xFFFFE000u, 0xFFFFC000u, 0x2000,
              0x60000, 0xFFFFE000u, 0,           0x2000, 0x40000, 0xFFFFED00u, 0,           0x1800,
              0x28000, 0xFFFFF200u, 0,           0x1800, 0x10000, 0xFFFFFB00u, 0,           0x1000});
    // sparkOffsetTable: (x, y) by direction.
    putWords(M::kSparkOffsetTable,
             {90, -22, 92, -22, 94, -21, 96, -20, 98, -20, 100, -19, 102, -19, 104, -18});
    // moveOverlayOffsets: the first five pairs as given; the rest neutral (0, 0).
    putWords(M::kMoveOverlayOffsets, {-112, 55, -103, 86, -81, 56, -63, 76, -36, 63});
    // Neutral until the characters' pictures land: three frames of two, the last ends.
    neutralAnimations(M::kFragmentAnimations, kFragmentAnimationCount);
    neutralAnimations(M::kBreakFlashAnimations, kBreakFlashAnimationCount);
    neutralAnimations(M::kPieceThrowAnimations, kPieceThrowAnimationCount);
    neutralAnimations(M::kSummonAnimations, kSummonAnimationCount, &summonFrameWord);
    lengthenSummonHover();
    neutralAnimations(M::kCompanionAnimations, kCompanionAnimationCount);
    neutralAnimations(M::kSharedEffectAnimationsC, kSharedEffectAnimationCountC);
}

bool reserveMoveEffectsData() {
    return installConvertedDataBlock(kMoveEffectsDataSectionOffset, kMoveEffectsReservation,
                                     sizeof kMoveEffectsReservation);
}

} // namespace board
