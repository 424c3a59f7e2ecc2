#pragma once

// The ribbon kinds: every particle is drawn as a strip of quads along its own point list. Kind 12
// drags a chain of points that a chain solver steps after the particle moved; kind 1 lays the
// ribbon along its stored trail. cParticleGeneratorPolyline serves both (kind 1 with the element's
// variant bit clear); cParticleGeneratorLitePolyline is the reduced trail of kind 1 with the bit
// set: no tracks, no texture scroll, no separate end width, no chains, no GPU path, no direction.
// Neither adds fields to the generator; each particle's fields follow its ParticleRecord.

#include "engine/core/math/math_types.h"
#include "engine/effect/draw/strip_routines.h"
#include "engine/effect/generator/particle_generator.h"
#include "engine/render/effect/frame_anim_cursor.h"

#include <cstddef>

class cPrim;
struct DrawMaterial;

// Fields of the ribbon kinds' particle block (offsets from the block start).
namespace PolylineBlock {
inline constexpr u32 kFlags16 = 0x02;        // u16: bit 0 direction attached
inline constexpr u32 kBlendCode = 0x03;      // byte
inline constexpr u32 kFlags = 0x04;          // u32: bit 17 trail points
inline constexpr u32 kVertexWord = 0x0c;     // u32, low 16 bits into every CPU vertex
inline constexpr u32 kModeWord = 0x18;       // bits 0-3 owner hook, 4-7 GPU mode
inline constexpr u32 kDirectionBlock = 0x3e; // u16 offset
inline constexpr u32 kColorPickMode = 0x40;  // byte
inline constexpr u32 kColorATrack = 0x42;    // u16 offset
inline constexpr u32 kColorA0 = 0x48;
inline constexpr u32 kColorA1 = 0x4c;
inline constexpr u32 kPatternFlags = 0x50; // u16: bit 12 transposes the texture
inline constexpr u32 kAnimEntry = 0x52;    // byte: the effect animation entry the GPU draw reads

inline constexpr u32 kMotionKind = 368;     // byte 0-6
inline constexpr u32 kPointCount = 369;     // byte n
inline constexpr u32 kColorFadeStart = 370; // byte, a point index
inline constexpr u32 kWidthFadeStart = 371; // byte, a point index
// u32: bits 0-3 colour fade mode, 4-7 width fade mode, 8-11 chain type (the motion sub-kind of
// motion kind 5), 12-15 subdivisions per segment k.
inline constexpr u32 kRibbonWord = 372;
inline constexpr u32 kColorB0 = 376;
inline constexpr u32 kColorB1 = 380;
inline constexpr u32 kStartWidthBase = 384; // f32 base, then range
inline constexpr u32 kStartWidthSpeedBase = 392;
inline constexpr u32 kEndWidthBase = 400;
inline constexpr u32 kEndWidthSpeedBase = 408;
inline constexpr u32 kTexLengthBase = 416;
inline constexpr u32 kColorBTrack = 424;     // u16 offset
inline constexpr u32 kStartWidthTrack = 426; // u16 offset
inline constexpr u32 kEndWidthTrack = 428;   // u16 offset
inline constexpr u32 kTexScroll = 430;       // u16 offset of the texture scroll descriptor
inline constexpr u32 kMotionBlock = 432;

inline constexpr u32 kFlagTrailPoints = 1u << 17;
} // namespace PolylineBlock

namespace PolylineDrawCode {
inline constexpr u8 kTrailAnim = 1;
inline constexpr u8 kTrail = 12;
inline constexpr u8 kChainAnim = 15;
inline constexpr u8 kChain = 19;
inline constexpr u8 kTrailGpu = 24;
inline constexpr u8 kTrailAnimDirected = 26;
inline constexpr u8 kTrailDirected = 36;
inline constexpr u8 kChainAnimDirected = 39;
inline constexpr u8 kChainDirected = 43;
inline constexpr u8 kTrailGpuDirected = 48;
} // namespace PolylineDrawCode

// A ribbon particle. Behind the record: the motion kind's storage (workSizeForType of n, the motion
// kind and chain type; a trail's points live there), and, with a texture scroll descriptor, a
// TexScroll as the last 32 bytes of the stride.
struct PolylineParticle : LineTypeParticle {
    // Bits of mParticleState beside LineTypeParticle's.
    static constexpr u32 kStartWidthSpeed = 1u << 0;
    static constexpr u32 kEndWidthSpeed = 1u << 1;
    static constexpr u32 kStartWidthTrack = 0x1000000;
    static constexpr u32 kEndWidthTrack = 0x2000000;
    // mFrameFlags: the colours are rescaled by the sort weight every frame.
    static constexpr u16 kRescaleColor = 1u << 6;

    FrameAnimCursor mPattern; // playback of the element's effect animation
    f32 mFrame[2];            // per half
    // Without an effect animation: texture aspect times a random scale; with one: the random the
    // pattern track is re-evaluated with each step.
    f32 mTexLengthScale;
    u32 mWidthFadeWord;   // byte 0 width fade start, bits 8-11 width fade mode
    u16 mTexScrollOffset; // of the TexScroll from the record start; 0: none
    u16 mPad;
    f32 mStartWidth[2]; // per half, times the size scale
    f32 mEndWidth[2];
    f32 mStartWidthRaw;
    f32 mStartWidthSpeed; // added every frame, or the width track's random
    f32 mEndWidthRaw;
    f32 mEndWidthSpeed;

    u32 widthFadeStart() const { return mWidthFadeWord & 0xFFu; }
    u32 widthFadeMode() const { return (mWidthFadeWord >> 8) & 0xFu; }

    // The motion and fade settings of the particle block: the motion word's kind, n and colour
    // fade start and mode and the chain type; the width fade start and mode.
    void copyMotionSettings(const EffectDataView& particleBlock);
};

class cParticleGeneratorPolyline : public cParticleGenerator {
    DV_DECLARE_CLASS(cParticleGeneratorPolyline)
public:
    bool init(uEffect* owner, u32 elementIndex, u32 chainPosition) override;
    void start() override;
    // The per-view work for the element's points (64 bytes a point on the CPU path, 32 on the GPU
    // path, plus the subdividers' scratch), a GPU polyline buffer for the GPU mode, then the chain
    // storage. False with the owner's kErrorGpuBuffer when no buffer can be had.
    bool allocGpuBuffer() override;
    // The base's shift, then every live particle's position and stored points (also the Line,
    // Texline and billboard-strip kinds' shift).
    void shiftOrigin(const Vector3& offset) override;
    void postUpdate() override;
    // Kind 12: the chain solver of the chain type, while the generator updates.
    void animate() override;
    // The draw routine of the draw code start chose; any other code draws nothing.
    void draw(cDraw* view, u32 alpha, void* work) override;
    bool initParticle(ParticleRecord& particle, ParticleSpawnParams& params) override;
    bool updateParticles() override;
    // One particle's step; false frees it.
    virtual bool updateParticle(PolylineParticle& particle);

    // ---- the per-point writers (polyline_points.cpp): colour, width, scalar A and texture ----
    // False when the particle is fully transparent (it is not drawn).

    // Arc-length texture coordinates and the texture scroll; `count` points.
    bool writeRibbonPoints(const PolylineParticle& p, RibbonPoint* points, u32 alpha8, u32 count) const;
    // The animation cell's rectangle into `cell`; `count` points, or exactly n (Fixed).
    bool writeAnimRibbonPoints(const PolylineParticle& p, RibbonPoint* points, TexelRect& cell, u32 alpha8,
                               u32 count) const;
    bool writeAnimRibbonPointsFixed(const PolylineParticle& p, RibbonPoint* points, TexelRect& cell,
                                    u32 alpha8) const;
    bool writeGpuRibbonPoints(const PolylineParticle& p, GpuRibbonPoint* points, TexelRect& cell, u32 alpha8,
                              u32 count) const;
    bool writeGpuRibbonPointsFixed(const PolylineParticle& p, GpuRibbonPoint* points, TexelRect& cell,
                                   u32 alpha8) const;

    // ---- the draws (polyline_draw.cpp) ----
    void drawTrailAnim(cDraw* view, u32 alpha8, void* work);
    void drawTrail(cDraw* view, u32 alpha8, void* work);
    void drawChainAnim(cDraw* view, u32 alpha8, void* work);
    void drawChain(cDraw* view, u32 alpha8, void* work);
    void drawTrailGpu(cDraw* view, u32 alpha8, void* work);
    void drawTrailAnimDirected(cDraw* view, u32 alpha8, void* work);
    void drawTrailDirected(cDraw* view, u32 alpha8, void* work);
    void drawChainAnimDirected(cDraw* view, u32 alpha8, void* work);
    void drawChainDirected(cDraw* view, u32 alpha8, void* work);
    void drawTrailGpuDirected(cDraw* view, u32 alpha8, void* work);

    EffectDataView motionBlock() const;
    // Ribbon word fields.
    u32 ribbonWord() const;
    u32 subdivisions() const { return (ribbonWord() >> 12) & 0xFu; }
    u32 chainType() const { return (ribbonWord() >> 8) & 0xFu; }
    // The texture scroll descriptor (+430), empty without one.
    EffectDataView texScrollBlock() const;
    // The particle block's GPU mode is set (bits 4-7 of +24).
    bool gpuMode() const;
    // Start chose a draw through the GPU polyline buffer (codes 24 and 48).
    bool gpuDrawCode() const;
    // Without an effect animation: the texture runs height over width (pattern flags bit 12), set at
    // start.
    bool textureTransposed() const { return (mKindWords[0] & kKindWordTransposed) != 0; }

protected:
    static constexpr u32 kKindWordTransposed = 1u << 0; // of mKindWords[0]

    // The record layout: the motion kind's storage behind the record, and the TexScroll when
    // `withScroll` and the element has a scroll descriptor. False when n is too small for the
    // motion kind or the layout does not fit.
    bool layOut(bool withScroll);
    // The axis codes of motion kinds 1, 4 and 6 and, with `withHeading`, kind 5's orientation.
    void setUpOrientation(bool withHeading);
    // The pick mode and colour pairs the base pickers read.
    void setUpColors();
    void setTextureTransposed(bool on);
    // Both kinds' initialisation; `lite` reads no KeyTrack and keeps one width.
    bool initRibbon(PolylineParticle& p, ParticleSpawnParams& params, bool lite);
    // The pattern's frame, or (with `withScroll`) the texture scroll; false when the pattern ended.
    bool stepPattern(PolylineParticle& p, bool withScroll);
};

class cParticleGeneratorLitePolyline : public cParticleGeneratorPolyline {
    DV_DECLARE_CLASS(cParticleGeneratorLitePolyline)
public:
    // No texture scroll block.
    bool init(uEffect* owner, u32 elementIndex, u32 chainPosition) override;
    void start() override;
    // 64 bytes a point of work (subdivided when k is set), then the attachment area.
    bool allocGpuBuffer() override;
    // Code 1 or 12 only.
    void draw(cDraw* view, u32 alpha, void* work) override;
    bool initParticle(ParticleRecord& particle, ParticleSpawnParams& params) override;
    bool updateParticle(PolylineParticle& particle) override;
    // As Polyline's, without the extra point blocks.
    bool updateParticles() override;
};
