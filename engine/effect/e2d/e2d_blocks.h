#pragma once

// Where the 2D-effect code reads an "e2d" body: the settings at its start, the element table and
// the four blocks each element names. The body is read in place through EffectDataView, so a field
// or block that does not fit the body reads as 0 or empty; nothing here writes into it.

#include "engine/effect/effect_data_view.h"

// ---- the body's settings block (offsets from the body start) ----
namespace E2DHeader {
inline constexpr u32 kDrawMode = 0;        // byte, becomes the unit's mDrawMode in screen mode
inline constexpr u32 kBlendType = 1;       // byte: 1, 2, 3 or other
inline constexpr u32 kFlags = 2;           // u16, the bits below
inline constexpr u32 kDrawPriority = 4;    // u32
inline constexpr u32 kBaseMapColor = 8;    // colour word
inline constexpr u32 kNormalMapColor = 12; // colour word
inline constexpr u32 kNormalParam = 16;    // f32
inline constexpr u32 kNormalMipParam = 20; // f32
inline constexpr u32 kCanvasWidth = 24;    // u16, the wrap width (0: the viewport's)
inline constexpr u32 kCanvasHeight = 26;   // u16
inline constexpr u32 kNormalMode = 28;     // byte
inline constexpr u32 kMaskAlpha = 29;      // byte
inline constexpr u32 kViewMask = 30;       // u16, low 10 bits
inline constexpr u32 kFadeNearStart = 48;  // f32 each
inline constexpr u32 kFadeNearEnd = 52;
inline constexpr u32 kFadeFarStart = 56;
inline constexpr u32 kFadeFarEnd = 60;
inline constexpr u32 kRenderTargetNames = 64; // three 64-byte names
inline constexpr u32 kTextureNames = 256;     // three 64-byte names
inline constexpr u32 kNameSize = 64;
inline constexpr u32 kElementTable = 448;
inline constexpr u32 kEntrySize = 16;

inline constexpr u16 kFlagDistanceFade = 1u << 0;
inline constexpr u16 kFlagViewMask = 1u << 1;
inline constexpr u16 kFlagHideNear = 1u << 10;
inline constexpr u16 kFlagHideFar = 1u << 11;
} // namespace E2DHeader

// ---- one element-table entry: four block references (body offset << 8 | kind) ----
struct Effect2DElementEntry {
    static constexpr u32 kEmitter = 0;
    static constexpr u32 kParticle = 1;
    static constexpr u32 kLife = 2;
    static constexpr u32 kMotion = 3;

    u32 mWord[4] = {};

    // The entry `index` of `body`'s table; all zero when it lies outside.
    static Effect2DElementEntry read(EffectDataView body, u32 index) {
        Effect2DElementEntry entry;
        const u64 at = E2DHeader::kElementTable + static_cast<u64>(index) * E2DHeader::kEntrySize;
        if (body.has(at, E2DHeader::kEntrySize))
            for (u32 i = 0; i < 4; ++i)
                entry.mWord[i] = body.u32At(static_cast<u32>(at) + 4 * i);
        return entry;
    }
    u8 kind(u32 word) const { return static_cast<u8>(mWord[word] & 0xFFu); }
    // A reference below 256 names no block.
    bool hasBlock(u32 word) const { return mWord[word] >= 256; }
    u32 blockOffset(u32 word) const { return mWord[word] >> 8; }
    // The block's window, from its start to the body's end; empty without one or outside the body.
    EffectDataView block(EffectDataView body, u32 word) const {
        return hasBlock(word) ? body.from(blockOffset(word)) : EffectDataView();
    }
};

// ---- the emitter block (word 0) ----
namespace E2DEmitter {
inline constexpr u32 kGroupMask = 0;
inline constexpr u32 kMaterialMask = 4;
inline constexpr u32 kCapacity = 8;
inline constexpr u32 kSeed = 12;        // s32, negative: drawn at start
inline constexpr u32 kOffset = 16;      // f32 x, y
inline constexpr u32 kZWord = 24;       // u32 copied into every vertex's z word
inline constexpr u32 kStartDelay = 28;  // u16 base, range (steps)
inline constexpr u32 kCount = 32;       // u16 base, range
inline constexpr u32 kBursts = 36;      // u16 base, range; 0 = for ever
inline constexpr u32 kBurstLength = 40; // u16 base, range
inline constexpr u32 kPause = 44;       // u16 base, range
inline constexpr u32 kBurstStep = 48;   // f32
inline constexpr u32 kPauseStep = 52;   // f32
inline constexpr u32 kDrawFlags = 56;   // u32: bit 0 wrap x, bit 1 wrap y
inline constexpr u32 kJoint = 60;       // s32
inline constexpr u32 kShapeSizeX = 64;  // f32
inline constexpr u32 kRadiusRangeX = 68;
inline constexpr u32 kShapeSizeY = 72;
inline constexpr u32 kRadiusRangeY = 76;
inline constexpr u32 kShape = 80;          // byte: 0 point, 1 box along x, 2 box along y, 3 ellipse
inline constexpr u32 kDirection = 81;      // byte: 0 none, 1 outward, 2 inward
inline constexpr u32 kSequenceMode = 82;   // u16 bit 0
inline constexpr u32 kDivisions = 84;      // u32
inline constexpr u32 kDirectionBlend = 88; // f32 base, range
inline constexpr u32 kCountTrack = 96;     // u32 offset
inline constexpr u32 kShapeTrack = 100;    // u32 offset
inline constexpr u32 kRotation = 104;      // f32 base, range

inline constexpr u32 kWrapX = 1u << 0;
inline constexpr u32 kWrapY = 1u << 1;
} // namespace E2DEmitter

// ---- the particle block (word 1): the head all kinds share ----
namespace E2DParticle {
inline constexpr u32 kTargetSettings = 0; // three pairs (flags word, material number)
inline constexpr u32 kColorMode = 24;     // byte; the u32 at 24 bits 8-11: colour hook
inline constexpr u32 kOptionByte = 26;    // bit 0 track 70 gives a rate; bit 1 trim strip ends
inline constexpr u32 kScaleDamping = 28;
inline constexpr u32 kColorPair1 = 32; // two RGBA8
inline constexpr u32 kIntensity = 40;  // f32 base, range
inline constexpr u32 kScale = 48;
inline constexpr u32 kScaleSpeed = 56;
inline constexpr u32 kIntensityTrack = 64; // u16 offsets from here on
inline constexpr u32 kColorTrack = 66;
inline constexpr u32 kScaleTrack = 68;
inline constexpr u32 kPatternTrack = 70;
inline constexpr u32 kPassRecord = 72;
inline constexpr u32 kPivot = 96; // s32 x, y, in texels of the cell (sprites)

// Sprite, ribbon and strip: the pattern fields and names.
inline constexpr u32 kPatternAnim = 80;      // byte base, range
inline constexpr u32 kPatternStart = 82;     // byte base, range
inline constexpr u32 kPatternFlags = 84;     // u16
inline constexpr u32 kPatternStep = 88;      // f32
inline constexpr u32 kPatternMaxFrame = 92;  // f32
inline constexpr u32 kTextureNames = 112;    // three 64-byte names
inline constexpr u32 kPatternAnimName = 304; // 64-byte name

// Sprite.
inline constexpr u32 kSizeX = 368;
inline constexpr u32 kSizeXSpeed = 376;
inline constexpr u32 kSizeY = 384;
inline constexpr u32 kSizeYSpeed = 392;
inline constexpr u32 kRotation = 400;
inline constexpr u32 kRotationSpeed = 408;
inline constexpr u32 kRotationDamping = 416;
inline constexpr u32 kRandomSpinSign = 420;
inline constexpr u32 kSizeTrack = 424;
inline constexpr u32 kRotationTrack = 428;

// Ribbon (kind 1) and strip (kind 2).
inline constexpr u32 kStripMode = 368; // low 4 bits shape mode, high 4 bits subdivisions
inline constexpr u32 kStripPoints = 369;
inline constexpr u32 kStripColorB = 370;   // strip: low 4 bits colour B separate
inline constexpr u32 kStripOption = 371;   // strip: draw option byte
inline constexpr u32 kRibbonOptions = 372; // ribbon: u32 option word; strip: colour B track (u32)
inline constexpr u32 kColorPair2 = 376;
inline constexpr u32 kWidthA = 384; // ribbon
inline constexpr u32 kWidthASpeed = 392;
inline constexpr u32 kWidthB = 400;
inline constexpr u32 kWidthBSpeed = 408;
inline constexpr u32 kRibbonColorBTrack = 416;
inline constexpr u32 kWidthATrack = 420;
inline constexpr u32 kWidthBTrack = 424;
inline constexpr u32 kRibbonShape = 432; // strip shape record of a ribbon
inline constexpr u32 kStripShape = 384;  // strip shape record of a strip

// Line (kind 3).
inline constexpr u32 kLineMode = 80;
inline constexpr u32 kLinePoints = 81;
inline constexpr u32 kLineColorB = 82;
inline constexpr u32 kLineOption = 83;
inline constexpr u32 kLineColorBTrack = 84; // u16
inline constexpr u32 kLineColorPair2 = 88;
inline constexpr u32 kLineShape = 96;

// Model (kind 4).
inline constexpr u32 kModelName = 80;
inline constexpr u32 kVectorA = 144; // f32 base/range per component
inline constexpr u32 kVectorASpeed = 168;
inline constexpr u32 kVectorB = 192;
inline constexpr u32 kVectorBSpin = 216;
inline constexpr u32 kModelFlags = 240; // u32; its high half (242) the material animation flags
inline constexpr u32 kMaterialFlags = 242;
inline constexpr u32 kMaterialRate = 244;
inline constexpr u32 kMaterialMax = 248;
inline constexpr u32 kMaterialStart = 252; // u16 base, range
inline constexpr u32 kModelLight = 256;    // u32 handed to the model batch
inline constexpr u32 kDrawValue = 260;
inline constexpr u32 kVectorBTrack = 264;
inline constexpr u32 kVectorATrack = 268;
inline constexpr u32 kModelSide = 272; // s32 side of the target square
inline constexpr u32 kSpinDamping = 276;
inline constexpr u32 kScrollRecord = 280; // u32 offset
} // namespace E2DParticle

// ---- the pass record (particle block offset 72 names it) ----
namespace E2DPassRecord {
inline constexpr u32 kVariant = 0; // u32: 1 selects the first pass variant
inline constexpr u32 kWord4 = 4;
inline constexpr u32 kValue0 = 8; // f32, the element's own copy is what it writes
inline constexpr u32 kValue1 = 12;
inline constexpr u32 kBytes16 = 16; // eight bytes
inline constexpr u32 kWord24 = 24;
inline constexpr u32 kTrack = 28; // u32 offset from the particle block
} // namespace E2DPassRecord

// ---- the scroll record of the model kind ----
namespace E2DScroll {
inline constexpr u32 kU = 0;
inline constexpr u32 kV = 8;
inline constexpr u32 kUSpeed = 16;
inline constexpr u32 kVSpeed = 24;
inline constexpr u32 kDamping = 32;
inline constexpr u32 kUTrack = 48; // u32 offsets from the particle block
inline constexpr u32 kVTrack = 52;
inline constexpr u32 kUAdditive = 56;
inline constexpr u32 kVAdditive = 60;
} // namespace E2DScroll

// ---- the strip shape record (track offsets from the particle block) ----
namespace E2DStripShape {
// Mode 1, template.
inline constexpr u32 kTemplateScaleX = 0;
inline constexpr u32 kTemplateScaleXSpeed = 8;
inline constexpr u32 kTemplateScaleY = 16;
inline constexpr u32 kTemplateScaleYSpeed = 24;
inline constexpr u32 kTemplateAngle = 32;
inline constexpr u32 kTemplateSpin = 40;
inline constexpr u32 kTemplateSpinDamping = 48;
inline constexpr u32 kTemplateRandomSign = 52;
inline constexpr u32 kTemplateScaleTrack = 56;
inline constexpr u32 kTemplateAngleTrack = 60;
inline constexpr u32 kTemplatePoints = 64; // one (x, y) per strip point
// Mode 2, line.
inline constexpr u32 kLineAngle = 0;
inline constexpr u32 kLineSpin = 8;
inline constexpr u32 kLineLength = 16;
inline constexpr u32 kLineLengthSpeed = 24;
inline constexpr u32 kLineSpinDamping = 32;
inline constexpr u32 kLineRandomSign = 36;
inline constexpr u32 kLineAngleTrack = 40;
inline constexpr u32 kLineLengthTrack = 44;
} // namespace E2DStripShape

// ---- the life block (word 2), by kind ----
namespace E2DLife {
// Kinds 1-2 ramp and 5-6 delayed ramp.
inline constexpr u32 kFadeIn = 0;
inline constexpr u32 kHold = 4;
inline constexpr u32 kFadeOut = 8;
inline constexpr u32 kHoldWord = 12; // bit 0 keep-hold; bits 1-15 hold track offset
inline constexpr u32 kHoldRepeat = 14;
inline constexpr u32 kDelay = 16;
// Kinds 3-4 track.
inline constexpr u32 kTrackFadeOut = 0;
inline constexpr u32 kFadeTrack = 4;
// Kinds 7-8 curve.
inline constexpr u32 kCurve = 0; // 32 bytes
inline constexpr u32 kCurveRepeat = 12;
inline constexpr u32 kPeriod = 32;
inline constexpr u32 kCurveFadeOut = 36;
} // namespace E2DLife

// ---- the motion block (word 3) ----
namespace E2DMotion {
inline constexpr u32 kAngle = 0;
inline constexpr u32 kSpeed = 8;
inline constexpr u32 kAccelX = 16;
inline constexpr u32 kAccelY = 24;
inline constexpr u32 kAngleTrack = 32; // kind 1
inline constexpr u32 kSpeedTrack = 36;
inline constexpr u32 kDriftTrack = 40;
inline constexpr u32 kSecondSpeed = 48; // kind 1; kind 2: the speed factor
} // namespace E2DMotion

// Particle kinds.
enum class Effect2DKind : u8 { Sprite = 0, Ribbon = 1, Strip = 2, Line = 3, Model = 4 };
inline constexpr u8 kEffect2DKindCount = 5;

// ---- the particle record's layout ----
// A record is the common part and its kind's part (`effect2DBaseRecordSize`), then the strip or
// scroll state, the life state and the motion state, each present by the element's kinds.
struct Effect2DRecordLayout {
    u32 mBaseSize = 0;
    u32 mExtraSize = 0; // strip points (kinds 1-3) or texture scroll (kind 4)
    u32 mLifeSize = 0;
    u32 mMotionSize = 0;
    u32 total() const { return mBaseSize + mExtraSize + mLifeSize + mMotionSize; }
    // Offsets inside a record; 0 for a part that is absent (the motion state is always there).
    u32 extraOffset() const { return mExtraSize != 0 ? mBaseSize : 0; }
    u32 lifeOffset() const { return mLifeSize != 0 ? mBaseSize + mExtraSize : 0; }
    u32 motionOffset() const { return mBaseSize + mExtraSize + mLifeSize; }
};

// Bytes of the common part and the kind part, a multiple of 16; 0 for a kind above 4.
u32 effect2DBaseRecordSize(u32 kind);
// Strip state of `points` points in shape `mode` (0 trail, 1 template, 2 line), or the scroll state.
u32 effect2DStripStateSize(u32 mode, u32 points);
u32 effect2DLifeStateSize(u32 lifeKind);
u32 effect2DMotionStateSize(u32 motionKind);
// The layout of an entry's particle record from its kinds and its particle block; false for a
// particle kind above 4.
bool effect2DRecordLayout(const Effect2DElementEntry& entry, EffectDataView particleBlock,
                          Effect2DRecordLayout* out);

inline constexpr u32 effect2DAlign16(u32 bytes) {
    return (bytes + 15u) & ~15u;
}
