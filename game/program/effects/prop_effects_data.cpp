#include "game/program/effects/prop_effects_data.h"

#include "game/program/effects/effects_data.h"

namespace board {

// The file's own names, apart from the other effect files' in a unity batch.
namespace prop_effects_data {
namespace {

alignas(4) constexpr u8 kPropEffectsSectionReservation[kPropEffectsDataSectionSize] = {};

// writeEffectAnimationTable counts from the effects' section.
constexpr u32 fromEffectsSection(u32 offset) {
    return kPropEffectsDataSectionOffset - kEffectsDataSectionOffset + offset;
}

u16 blankFrameWord(u32, u32) {
    return 0;
}
// The crossing object's last frame gives byte +0x35 = 0xFF, the cue of its burst.
u16 effect39FrameWord(u32 animation, u32 frame) {
    return animation == kCrossingAnimation && frame == 2 ? 0xFF00 : 0;
}

// The emitter (slot 9's ground-throw hold) raises bit 1 of +0x35 on its middle frame: the hold
// takes its hit there, then the held opponent struggles free.
constexpr u32 kEmitterAnimation = 3;
u16 glowFrameWord(u32 animation, u32 frame) {
    return animation == kEmitterAnimation && frame == 1 ? 0x0200 : 0;
}

void buildPropEffectsData() {
    using D = PropEffectsData;
    // Neutral until the characters' pictures land: three frames of two, the last ends.
    writeEffectAnimationTable(fromEffectsSection(D::kEffect39Animations), kEffect39AnimationCount,
                              &effect39FrameWord);
    writeEffectAnimationTable(fromEffectsSection(D::kEffectAnimationTableB), kEffectAnimationCountB,
                              &blankFrameWord);
    writeEffectAnimationTable(fromEffectsSection(D::kGlowEffectAnimations), kGlowEffectAnimationCount,
                              &glowFrameWord);
    writeEffectAnimationTable(fromEffectsSection(D::kFlungFlashAnimations), 1, &blankFrameWord);
    // The fixed picture and the tossed prop, neutral until their pictures land: one frame that
    // ends at once, and the prop's table as every neutral one.
    const u32 picture = kPropEffectsDataSectionOffset + D::kEffect118Frame;
    writeConvertedByte(picture, 1);
    writeConvertedByte(picture + 1, 0x40);
    writeConvertedLong(picture + 4, effectsData(EffectsData::kBlankSprite));
    writeEffectAnimationTable(fromEffectsSection(D::kEffect119Animations), kEffect119AnimationCount,
                              &blankFrameWord);
    // The 20-byte frames of the glow's long table, as neutral.
    const u32 first = 2 * kGlowLongAnimationCount;
    for (u32 n = 0; n < kGlowLongAnimationCount; ++n) {
        const u32 animation = first + 60 * n;
        const u32 table = kPropEffectsDataSectionOffset + D::kGlowLongAnimations;
        writeConvertedWord(table + 2 * n, static_cast<u16>(animation));
        for (u32 f = 0; f < 3; ++f) {
            const u32 frame = table + animation + 20 * f;
            writeConvertedByte(frame, kEffectFrameDuration);
            writeConvertedByte(frame + 1, f == 2 ? 0x40 : 0);
            writeConvertedLong(frame + 4, effectsData(EffectsData::kBlankSprite));
        }
    }
}

} // namespace
} // namespace prop_effects_data

bool registerPropEffectsData() {
    return installConvertedDataBlock(kPropEffectsDataSectionOffset,
                                     prop_effects_data::kPropEffectsSectionReservation,
                                     sizeof prop_effects_data::kPropEffectsSectionReservation) &&
           installConvertedDataBuilder(&prop_effects_data::buildPropEffectsData) &&
           registerCharacterPropsData();
}

} // namespace board
