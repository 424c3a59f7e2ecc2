#pragma once

// The model kind's data (kind 5): the particle block with its sub-blocks, read in place through
// views whose field offsets are named once here, and the record every model particle carries
// after the common one. The generator's behaviour is model_generator.cpp's; the draws and the unit
// mode read these layouts too.

#include "engine/core/math/math_types.h"
#include "engine/effect/effect_data_view.h"
#include "engine/effect/generator/particle_generator.h"
#include "engine/effect/generator/particle_record.h"
#include "engine/render/effect/frame_anim_cursor.h"

// A start picked in a block's range: base + random mod (range + 1), the base alone for range 0.
inline u32 pickInRange(u32 base, u32 range, u32 random) {
    return range == 0 ? base : base + static_cast<u32>(random % (u64{range} + 1));
}

// The effect animation block the particle block names (u16 at 0x138).
class ModelAnimBlock {
public:
    static constexpr u32 kPath = 0x00; // char[64]: the rEffectAnim, empty for none
    static constexpr u32 kPathBytes = 64;
    static constexpr u32 kFlags = 0x40;        // u16 FrameAnimCursor flags of every player
    static constexpr u32 kPatternBase = 0x42;  // u8
    static constexpr u32 kPatternRange = 0x43; // u8
    static constexpr u32 kStartBase = 0x44;    // u16
    static constexpr u32 kStartRange = 0x46;   // u16
    static constexpr u32 kFrameStep = 0x48;    // f32
    static constexpr u32 kFrameLimit = 0x4C;   // f32: track frames are clamped to 0..limit
    static constexpr u32 kBlockBytes = 0x50;

    ModelAnimBlock() = default;
    explicit ModelAnimBlock(EffectDataView view) : mView(view) {}

    bool empty() const { return mView.empty(); }
    const EffectDataView& view() const { return mView; }
    u16 flags() const { return mView.u16At(kFlags); }
    u8 patternBase() const { return mView.u8At(kPatternBase); }
    u8 patternRange() const { return mView.u8At(kPatternRange); }
    u16 startBase() const { return mView.u16At(kStartBase); }
    u16 startRange() const { return mView.u16At(kStartRange); }
    f32 frameStep() const { return mView.f32At(kFrameStep); }
    f32 frameLimit() const { return mView.f32At(kFrameLimit); }
    // The pattern of a new particle: base + random mod (range + 1), the base for range 0.
    u32 randomPattern(u32 random) const { return pickInRange(patternBase(), patternRange(), random); }
    // The start frame of a new particle, likewise.
    u32 randomStartFrame(u32 random) const { return pickInRange(startBase(), startRange(), random); }

private:
    EffectDataView mView;
};

// One source of a scroll entry (48 bytes each, from the particle block's u16 at 0x136).
class ModelScrollSource {
public:
    static constexpr u32 kOffsetABase = 0x00;
    static constexpr u32 kOffsetARange = 0x04;
    static constexpr u32 kOffsetBBase = 0x08;
    static constexpr u32 kOffsetBRange = 0x0C;
    static constexpr u32 kSpeedABase = 0x10;
    static constexpr u32 kSpeedARange = 0x14;
    static constexpr u32 kSpeedBBase = 0x18;
    static constexpr u32 kSpeedBRange = 0x1C;
    static constexpr u32 kDamping = 0x20;
    static constexpr u32 kBytes = 48;

    ModelScrollSource() = default;
    explicit ModelScrollSource(EffectDataView view) : mView(view) {}

    f32 offsetABase() const { return mView.f32At(kOffsetABase); }
    f32 offsetARange() const { return mView.f32At(kOffsetARange); }
    f32 offsetBBase() const { return mView.f32At(kOffsetBBase); }
    f32 offsetBRange() const { return mView.f32At(kOffsetBRange); }
    f32 speedABase() const { return mView.f32At(kSpeedABase); }
    f32 speedARange() const { return mView.f32At(kSpeedARange); }
    f32 speedBBase() const { return mView.f32At(kSpeedBBase); }
    f32 speedBRange() const { return mView.f32At(kSpeedBRange); }
    f32 damping() const { return mView.f32At(kDamping); }

private:
    EffectDataView mView;
};

// The particle block of a kind-5 element. Offsets are from the block's start; the fields only the
// generator base reads are the base's.
class ModelParticleBlock {
public:
    static constexpr u32 kSortCode = 0x003;   // u8: bits 5-15 of every sort code word
    static constexpr u32 kLightGroup = 0x008; // u32
    static constexpr u32 kModeWord = 0x018;   // u32: bits 0-3 hook mode, 16 unit mode
    static constexpr u32 kDrawParams = 0x03C; // u16 offset of the 32-byte draw parameters
    static constexpr u32 kDrawParamsBytes = 32;
    static constexpr u32 kDirectionalFade = 0x03E; // u16 offset of the 48-byte fade material
    static constexpr u32 kDirectionalFadeBytes = 48;
    static constexpr u32 kTrackFlags = 0x040;       // u32: bits 0-7 the base's track flags
    static constexpr u32 kRandomStartBit = 1u << 8; // of kTrackFlags
    static constexpr u32 kColorTrack = 0x042;       // u16 offset of an RGBA8 track
    static constexpr u32 kFrameTrack = 0x044;       // u16 offset of a float track
    static constexpr u32 kColorA = 0x048;           // u32 RGBA8
    static constexpr u32 kColorB = 0x04C;           // u32 RGBA8
    static constexpr u32 kModelPath = 0x050;        // char[64], empty for none
    static constexpr u32 kModelPathBytes = 64;
    static constexpr u32 kSizeRanges = 0x090; // 3 x (base, range)
    static constexpr u32 kSizeVelocityRanges = 0x0A8;
    static constexpr u32 kSizeDamping = 0x0C0;     // 3 x f32
    static constexpr u32 kRotationRanges = 0x0D0;  // 3 x (base, range)
    static constexpr u32 kSpinRanges = 0x0E8;      // 3 x (base, range)
    static constexpr u32 kOrientation = 0x100;     // u32, see the accessors
    static constexpr u32 kPartFrameLimit = 0x104;  // f32
    static constexpr u32 kPartStep = 0x108;        // f32
    static constexpr u32 kPartWord = 0x10C;        // u32, see the accessors
    static constexpr u32 kEyeOffset = 0x110;       // f32, times the generator scale
    static constexpr u32 kHookValue = 0x114;       // f32
    static constexpr u32 kSpinDamping = 0x118;     // f32
    static constexpr u32 kStretch = 0x11C;         // f32
    static constexpr u32 kDepthBias = 0x120;       // s32
    static constexpr u32 kBoundRadius = 0x124;     // f32
    static constexpr u32 kClipA = 0x128;           // f32
    static constexpr u32 kClipB = 0x12C;           // f32
    static constexpr u32 kRotationTrack = 0x130;   // u16 offset of a vector track
    static constexpr u32 kSizeTrack = 0x132;       // u16 offset of a vector track
    static constexpr u32 kPrimaryScroll = 0x134;   // u16 offset; 0: no scroll area at all
    static constexpr u32 kPrimaryScrollBytes = 64; // what the base's scroll routines read
    static constexpr u32 kScrollSources = 0x136;   // u16 offset; 0: no scroll entries
    static constexpr u32 kAnimBlock = 0x138;       // u16 offset of the ModelAnimBlock
    static constexpr u32 kLayerWord = 0x13A;       // u8: bits 0-3 layer mask, 4 track drives player
    static constexpr u32 kScrollWord = 0x13B;      // u8: bits 0-3 sources, 4-5 arrangement
    static constexpr u32 kClipMode = 0x13C;        // u32 bits 0-3
    static constexpr u32 kBlockBytes = 0x140;

    // Bits of kPartWord.
    static constexpr u32 kPartModeMask = 0xFFFF;
    static constexpr u32 kDrawModeShift = 20; // the draw-mode nibble
    static constexpr u32 kUnitDrawBit2 = 1u << 24;
    static constexpr u32 kUnitDrawBit8 = 1u << 25;
    static constexpr u32 kEyeOffsetOn = 1u << 28;
    static constexpr u32 kBillboardFirst = 1u << 29;
    static constexpr u32 kPerParticleFacing = 1u << 30;
    static constexpr u32 kSizeDamped = 1u << 31;
    // The scroll area of a particle: the primary scroll state and 32 bytes per source.
    static constexpr u32 kScrollStateBytes = 32;
    // The direction axis code of kOrientation that aligns nothing.
    static constexpr u32 kNoDirectionAxis = 6;

    ModelParticleBlock() = default;
    explicit ModelParticleBlock(EffectDataView view) : mView(view) {}

    bool empty() const { return mView.empty(); }
    const EffectDataView& view() const { return mView; }

    u8 sortCode() const { return mView.u8At(kSortCode); }
    u32 lightGroup() const { return mView.u32At(kLightGroup); }
    u16 drawParamsOffset() const { return mView.u16At(kDrawParams); }
    u16 directionalFadeOffset() const { return mView.u16At(kDirectionalFade); }
    u32 trackFlags() const { return mView.u32At(kTrackFlags); }
    bool randomStart() const { return (trackFlags() & kRandomStartBit) != 0; }
    u16 colorTrackOffset() const { return mView.u16At(kColorTrack); }
    u16 frameTrackOffset() const { return mView.u16At(kFrameTrack); }
    u32 colorA() const { return mView.u32At(kColorA); }
    u32 colorB() const { return mView.u32At(kColorB); }
    // The model path, or null when the field is not terminated inside the block.
    const char* modelPath() const { return mView.text(kModelPath, kModelPathBytes); }
    Vector3 sizeDamping() const {
        return {mView.f32At(kSizeDamping), mView.f32At(kSizeDamping + 4), mView.f32At(kSizeDamping + 8),
                0.0f};
    }
    u32 orientation() const { return mView.u32At(kOrientation); }
    u32 rotationOrder() const { return orientation() & 0xFu; }
    u32 directionAxis() const { return (orientation() >> 4) & 0xFu; }
    u32 billboardMode() const { return (orientation() >> 8) & 0xFu; }
    u32 partFrameBase() const { return (orientation() >> 12) & 0x3FFu; }
    u32 partFrameRange() const { return orientation() >> 22; }
    f32 partFrameLimit() const { return mView.f32At(kPartFrameLimit); }
    f32 partStep() const { return mView.f32At(kPartStep); }
    u32 partWord() const { return mView.u32At(kPartWord); }
    u16 partMode() const { return static_cast<u16>(partWord() & kPartModeMask); }
    u32 drawModeNibble() const { return (partWord() >> kDrawModeShift) & 0xFu; }
    bool eyeOffsetOn() const { return (partWord() & kEyeOffsetOn) != 0; }
    bool billboardFirst() const { return (partWord() & kBillboardFirst) != 0; }
    bool perParticleFacing() const { return (partWord() & kPerParticleFacing) != 0; }
    bool sizeDamped() const { return (partWord() & kSizeDamped) != 0; }
    f32 eyeOffset() const { return mView.f32At(kEyeOffset); }
    f32 hookValue() const { return mView.f32At(kHookValue); }
    f32 spinDamping() const { return mView.f32At(kSpinDamping); }
    f32 stretch() const { return mView.f32At(kStretch); }
    s32 depthBias() const { return mView.s32At(kDepthBias); }
    f32 boundRadius() const { return mView.f32At(kBoundRadius); }
    f32 clipA() const { return mView.f32At(kClipA); }
    f32 clipB() const { return mView.f32At(kClipB); }
    u16 rotationTrackOffset() const { return mView.u16At(kRotationTrack); }
    u16 sizeTrackOffset() const { return mView.u16At(kSizeTrack); }
    u16 primaryScrollOffset() const { return mView.u16At(kPrimaryScroll); }
    u16 scrollSourcesOffset() const { return mView.u16At(kScrollSources); }
    u16 animBlockOffset() const { return mView.u16At(kAnimBlock); }
    u8 layerMask() const { return mView.u8At(kLayerWord) & 0xFu; }
    bool frameTrackDrivesPattern() const { return (mView.u8At(kLayerWord) & 0x10u) != 0; }
    // The four-bit source count the scroll area is sized by (a particle steps the low two bits).
    u32 scrollSourceCount() const { return mView.u8At(kScrollWord) & 0xFu; }
    u32 scrollArrangement() const { return (mView.u8At(kScrollWord) >> 4) & 0x3u; }
    u32 clipMode() const { return mView.u32At(kClipMode) & 0xFu; }

    // The sub-blocks; empty for offset 0.
    EffectDataView drawParams() const { return sub(drawParamsOffset()); }
    EffectDataView directionalFade() const { return sub(directionalFadeOffset()); }
    EffectDataView primaryScroll() const { return sub(primaryScrollOffset()); }
    ModelAnimBlock animBlock() const { return ModelAnimBlock(sub(animBlockOffset())); }
    // Source i of the scroll entries (empty without a table).
    ModelScrollSource scrollSource(u32 i) const;

    // The part frame of a new particle: base + random mod (range + 1), the base for range 0.
    u32 randomPartFrame(u32 random) const { return pickInRange(partFrameBase(), partFrameRange(), random); }
    // The bytes behind each record: none without a primary scroll, else the primary state and one
    // per source.
    u32 scrollAreaBytes() const;
    // Whether every sub-block and track the block names lies whole inside it (a track: its header
    // word), and the block itself reaches to its last field. The generator refuses the element
    // otherwise.
    bool subBlocksFit() const;

private:
    EffectDataView sub(u32 offset) const { return offset == 0 ? EffectDataView() : mView.from(offset); }

    EffectDataView mView;
};

// Scroll state of one texture layer pair, behind the primary scroll state in the scroll area.
struct ModelScrollEntry {
    static constexpr u32 kSpeedA = 0x800; // mFlags: speed A is not zero
    static constexpr u32 kSpeedB = 0x1000;

    f32 mOffset[2][2]; // [half][0 A, 1 B]
    f32 mSpeedA;
    f32 mSpeedB;
    u32 mFlags;
    f32 mDamping;

    // One update from half `previous` into `current`: the offsets that move step by their speed,
    // then the speed is damped; both halves are brought back by 2 once both lie beyond +-2.
    void step(u32 previous, u32 current);
};
static_assert(sizeof(ModelScrollEntry) == 32);

// Bits of ModelParticle::mPartMode.
namespace ModelPartMode {
inline constexpr u16 kAnimate = 0x1;
inline constexpr u16 kWrap = 0x2;
inline constexpr u16 kBackwards = 0x4;
inline constexpr u16 kEndKills = 0x8;
inline constexpr u16 kRandomBackwards = 0x10; // at birth, for about half of the particles
} // namespace ModelPartMode

// A model particle: the rotation and direction pairs first (where the base's direction copy
// writes), the spin, then the model fields.
//
// The draws know a model without primitives by model()->mPrimitiveNum == 0: mPrimitiveIndex is
// then 0 but names nothing, so nothing is drawn and no colour is pushed. Otherwise
// mPrimitiveIndex < mPrimitiveNum always.
struct ModelParticle : ParticleRecord {
    // Bits of mParticleState beside the base's.
    static constexpr u32 kPartChanged = 0x1;
    static constexpr u32 kColorChanged = 0x2;
    static constexpr u32 kSkipPartStep = 0x4;
    static constexpr u32 kPartAnimating = 0x8;
    static constexpr u32 kScrollStepTrack = 0x10; // the primary scroll shows its current half
    static constexpr u32 kSizeDamped = 0x8000;
    static constexpr u32 kColorTrack = 0x20000;
    static constexpr u32 kTrackDrivesPattern = cParticleGenerator::kStatePatternAnimated; // 0x80000
    static constexpr u32 kSizeTrack = cParticleGenerator::kStateVectorRandomKept;         // 0x800000
    static constexpr u32 kTrackSetsPartFrame = 0x1000000;
    static constexpr u32 kTrackSetsPartStep = 0x2000000;
    // The particle has a part or pattern animation to step.
    static constexpr u32 kNeedsAnimation = 1u << 27;
    // Bits of the scroll word.
    static constexpr u8 kScrollCountMask = 0x3;
    static constexpr u32 kScrollArrangementShift = 2;
    static constexpr u32 kScrollDrawModeShift = 4;

    alignas(16) Vector4 mRotation[2]; // Euler angles, w 0
    Vector4 mDirection[2];            // unit motion direction, w 0
    Vector3 mSpin;                    // per step, or the rotation track's randoms
    FrameAnimCursor mPattern;         // the pattern player on the element's effect animation
    f32 mPatternFrame[2];
    f32 mPatternRandom;
    u8 mLayerMask;    // texture layers that take the pattern's offset
    u16 mPartMode;    // ModelPartMode
    Vector4 mSize[2]; // per-axis size, w 0; times the size scale (mScalarB) when used
    u32 mColor[2];    // RGBA8, alpha in the top byte
    f32 mHookValue;
    u16 mPrimaryScrollOffset; // of the primary scroll state from the record start; 0 none
    u16 mScrollEntriesOffset; // of the first ModelScrollEntry; 0 none
    u16 mPrimitiveIndex;      // the model's first primitive of the current part
    u8 mScrollWord;           // bits 0-1 entries, 2-3 arrangement, 4-7 draw-mode nibble
    u16 mColorRandom;
    u32 mBaseColor; // before the sort-value scaling
    f32 mPartFrame;
    f32 mPartStep;         // frames per update, or the frame track's random
    Vector4 mSizeVelocity; // per update, or the size track's three randoms; w 0

    u32 scrollEntryCount() const { return mScrollWord & kScrollCountMask; }
    u32 scrollArrangement() const { return (mScrollWord >> kScrollArrangementShift) & 0x3u; }
    u32 drawModeNibble() const { return mScrollWord >> kScrollDrawModeShift; }

    // The primary scroll state and scroll entry i (below scrollEntryCount()); null when absent.
    cParticleGenerator::TexScroll* primaryScroll();
    const cParticleGenerator::TexScroll* primaryScroll() const;
    ModelScrollEntry* scrollEntry(u32 i);
    const ModelScrollEntry* scrollEntry(u32 i) const;

    // Both size halves := size and the velocity := velocity, w 0.
    void setSizeVectors(const Vector4& size, const Vector4& velocity);
    // The size between the previous (t 0) and the current (t 1) half, unscaled, w 0. Returns out.
    Vector4& lerpSizeVector(Vector4& out, f32 t) const;
    // The same times the size scale of each half.
    Vector4& lerpScaledSizeVector(Vector4& out, f32 t) const;
    // The colour between the halves at weight 0..256, per channel, the shift arithmetic. Returns
    // out.
    u32& lerpModelColor(u32& out, s32 weight) const;
};
