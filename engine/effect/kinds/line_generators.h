#pragma once

// The line kinds: every particle is a line of n points drawn one vertex a point. Kinds 4 and 14
// (cParticleGeneratorLine) follow the particle's own points or, for 14, the strip chain a chain
// solver drags behind it; kind 4 also has a GPU path that draws each particle's first segment
// through a GPU line buffer. Kinds 3 and 13 (cParticleGeneratorTexline) are the same lines with a
// texture-pattern animation over the element's effect animation and texture coordinates on the
// points. Neither adds fields to the generator; each particle's fields follow its ParticleRecord.

#include "engine/core/math/math_types.h"
#include "engine/effect/draw/strip_routines.h"
#include "engine/effect/generator/particle_generator.h"
#include "engine/render/effect/frame_anim_cursor.h"

#include <cstddef>

// Fields of the line kinds' particle block (offsets from the block start).
namespace LineBlock {
inline constexpr u32 kBlendCode = 0x03;      // byte
inline constexpr u32 kFlags = 0x04;          // u32: bit 17 trail points
inline constexpr u32 kVertexWord = 0x0c;     // u32, low 16 bits into every vertex
inline constexpr u32 kModeWord = 0x18;       // byte: low nibble owner hook, high nibble GPU line path
inline constexpr u32 kDirectionBlock = 0x3e; // u16 offset
inline constexpr u32 kColorPickMode = 0x40;  // byte
inline constexpr u32 kColorATrack = 0x42;    // u16 offset
inline constexpr u32 kColorA0 = 0x48;
inline constexpr u32 kColorA1 = 0x4c;

// Where the line part starts in the particle block of each class.
inline constexpr u32 kLineAt = 80;
inline constexpr u32 kTexlineAt = 368;
// Offsets from the line part's start.
// u32 motion word, copied whole into every particle: bits 0-7 motion kind, 8-15 n, 16-23 fade
// parameter, 24-27 fade mode, 28-31 chain type (the sub-kind of motion kind 5).
inline constexpr u32 kMotionWord = 0;
inline constexpr u32 kSmoothing = 4;   // u16: bits 0-3 subdivisions k
inline constexpr u32 kColorBTrack = 6; // u16 offset from the particle block's start
inline constexpr u32 kColorB0 = 8;
inline constexpr u32 kColorB1 = 12;
inline constexpr u32 kMotionBlock = 16;

inline constexpr u32 kFlagTrailPoints = 1u << 17;
} // namespace LineBlock

namespace LineDrawCode {
inline constexpr u8 kLine = 4;
inline constexpr u8 kChainLine = 17;
inline constexpr u8 kLineGpu = 22;
inline constexpr u8 kLineDirected = 29;
inline constexpr u8 kChainLineDirected = 41;
inline constexpr u8 kLineGpuDirected = 46;
} // namespace LineDrawCode

namespace TexlineDrawCode {
inline constexpr u8 kLine = 3;
inline constexpr u8 kChainLine = 16;
inline constexpr u8 kLineDirected = 28;
inline constexpr u8 kChainLineDirected = 40;
} // namespace TexlineDrawCode

// A line particle: the line-type fields; its point storage (workSizeForType of n, the motion kind
// and sub-kind) follows the record.
struct LineParticle : LineTypeParticle {
    // mFrameFlags: the colours are rescaled by the sort weight every frame.
    static constexpr u16 kRescaleColor = 1u << 6;
};

// A textured line particle: the pattern playing over the element's effect animation.
struct TexlineParticle : LineParticle {
    // Pattern flags the texture coordinates read.
    static constexpr u16 kFlipU = 0x100;
    static constexpr u16 kFlipV = 0x200;
    static constexpr u16 kTranspose = 0x1000;

    FrameAnimCursor mPattern;
    f32 mFrame[2];      // per half
    f32 mPatternRandom; // the pattern track's random
};

// The CPU line draws' vertex, one a point.
struct LineVertex {
    f32 x, y, z;
    u32 mColor;
    s16 mUv[2];  // u, v x 4096 truncated (textured lines only)
    s16 mParam;  // the particle block's vertex word, low 16 bits
    s16 mScalar; // scalar A - 32768
    u8 mUnused[7];
    u8 mTextureIndex;
};
static_assert(sizeof(LineVertex) == 32 && offsetof(LineVertex, mParam) == 20 &&
              offsetof(LineVertex, mTextureIndex) == 31);

class cParticleGeneratorLine : public cParticleGenerator {
    DV_DECLARE_CLASS(cParticleGeneratorLine)
public:
    bool init(uEffect* owner, u32 elementIndex, u32 chainPosition) override;
    void start() override;
    // The per-view work (64 bytes a point on the CPU path, 32 on the GPU path, plus the smoothing
    // scratch), a GPU line buffer for kind 4 with the GPU nibble, then the chain storage. False
    // with the owner's kErrorGpuBuffer when no buffer can be had.
    bool allocGpuBuffer() override;
    void shiftOrigin(const Vector3& offset) override;
    void postUpdate() override;
    // Kind 14 (13 for the textured line): the chain solver of the chain type.
    void animate() override;
    void draw(cDraw* view, u32 alpha, void* work) override;
    bool initParticle(ParticleRecord& particle, ParticleSpawnParams& params) override;
    bool updateParticles() override;
    // One particle's step; false frees it.
    virtual bool updateParticle(LineParticle& particle);

    // Colour and scalar A of the points: the particle's n points, or `count` resampled ones. False
    // when the line is fully transparent.
    bool writeColors(const LineParticle& p, RibbonPoint* points, u32 alpha) const;
    bool writeColorsResampled(const LineParticle& p, RibbonPoint* points, u32 alpha, u32 count) const;

    // ---- the draws (line_draw.cpp) ----
    void drawLine(cDraw* view, u32 alpha, void* work);
    void drawChainLine(cDraw* view, u32 alpha, void* work);
    void drawLineGpu(cDraw* view, u32 alpha, void* work);
    void drawLineDirected(cDraw* view, u32 alpha, void* work);
    void drawChainLineDirected(cDraw* view, u32 alpha, void* work);
    void drawLineGpuDirected(cDraw* view, u32 alpha, void* work);

    // Where this class's line part starts in the particle block.
    virtual u32 lineBlockAt() const { return LineBlock::kLineAt; }
    EffectDataView lineBlock() const;
    EffectDataView motionBlock() const;
    u32 motionWord() const;
    u32 subdivisions() const;

protected:
    // The base's init, then the pool laid out for `recordSize`-byte records with the motion area of
    // the line part's motion word behind each.
    bool initLayout(uEffect* owner, u32 elementIndex, u32 chainPosition, u32 recordSize);
    // The start both classes share: the base's, the motion kind's axis or orientation set-up, the
    // colour pairs. Whether a direction is attached (the draw code is the class's).
    bool startLine();
    // Colours A and B of a new particle, scaled by the spawn weight; with one colour (fade mode 0)
    // B is A's and no track or pick is spent on it.
    void initColors(LineParticle& p, f32 weight);
    // The rest of a new particle: scalar B, its motion, its direction, the owner's hook, its
    // texture index.
    void finishInit(LineParticle& p, const ParticleSpawnParams& params);
};

class cParticleGeneratorTexline : public cParticleGeneratorLine {
    DV_DECLARE_CLASS(cParticleGeneratorTexline)
public:
    bool init(uEffect* owner, u32 elementIndex, u32 chainPosition) override;
    void start() override;
    // 64 bytes a point of work (subdivided when k is set), then the chain storage; no GPU buffer.
    bool allocGpuBuffer() override;
    void draw(cDraw* view, u32 alpha, void* work) override;
    bool initParticle(ParticleRecord& particle, ParticleSpawnParams& params) override;
    // The pattern step, then the line's step.
    bool updateParticle(LineParticle& particle) override;

    // The line writers, then the texture coordinates over the points written.
    bool writeColors(const TexlineParticle& p, RibbonPoint* points, u32 alpha) const;
    bool writeColorsResampled(const TexlineParticle& p, RibbonPoint* points, u32 alpha, u32 count) const;
    // u and v of `count` points from the pattern's current cell; false (nothing written) without a
    // bound effect animation.
    bool writeTexCoords(const TexlineParticle& p, RibbonPoint* points, u32 count) const;

    // ---- the draws (line_draw.cpp) ----
    void drawLine(cDraw* view, u32 alpha, void* work);
    void drawChainLine(cDraw* view, u32 alpha, void* work);
    void drawLineDirected(cDraw* view, u32 alpha, void* work);
    void drawChainLineDirected(cDraw* view, u32 alpha, void* work);

    u32 lineBlockAt() const override { return LineBlock::kTexlineAt; }
};
