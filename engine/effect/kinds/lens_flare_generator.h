#pragma once

// The lens-flare kind: every particle is a flare source in the world. Its draw projects the source
// onto the screen and lays the block's flare elements as flat screen quads along the line from the
// source through the viewport centre to the mirrored point, faded as the source leaves the
// viewport, by the angle to the line of sight and by eye distance.

#include "engine/core/math/math_types.h"
#include "engine/effect/generator/particle_generator.h"
#include "engine/effect/generator/particle_record.h"

#include <cstddef>

// Fields of the lens-flare particle block (offsets from the block start).
namespace LensFlareBlock {
inline constexpr u32 kBlendCode = 0x03;     // byte
inline constexpr u32 kModeWord = 0x18;      // bits 0-3 owner hook
inline constexpr u32 kElementCount = 64;    // byte
inline constexpr u32 kDirectionCodes = 65;  // low nibble axis code, high nibble rotation order
inline constexpr u32 kEdgeMargin = 66;      // u16, pixels
inline constexpr u32 kDirectionTrack = 68;  // u32, low 16 bits the track offset
inline constexpr u32 kDirectionAngles = 72; // x, y, z base and range
inline constexpr u32 kOcclusionValues = 96; // 4 x f32
inline constexpr u32 kFadeRecord = 112;     // the first 48 bytes of a direction block
inline constexpr u32 kElements = 288;       // n x 32 bytes
inline constexpr u32 kElementBytes = 32;
} // namespace LensFlareBlock

// One flare element as the block stores it.
struct LensFlareElement {
    u8 mAnimEntry;
    u8 mCell;
    u16 mOrientation; // 0x100 mirror U, 0x200 mirror V, 0x1000 transpose
    u32 mColor;       // RGBA8
    u16 mPivotX;      // texels of the cell that lie on the element's position
    u16 mPivotY;
    u8 mVertexTag;
    u8 mPad[3];
    f32 mSize;
    f32 mLinePosition; // 0 the source, 0.5 the viewport centre, 1 the mirrored point
    f32 mAngle;        // radians
    f32 mAnglePerDistance;
};
static_assert(sizeof(LensFlareElement) == LensFlareBlock::kElementBytes);
static_assert(offsetof(LensFlareElement, mVertexTag) == 12 && offsetof(LensFlareElement, mSize) == 16 &&
              offsetof(LensFlareElement, mAnglePerDistance) == 28);

// One corner of a flare element; four an element, top-left, top-right, bottom-left, bottom-right.
struct LensFlareVertex {
    f32 x, y; // the element position, viewport pixels
    f32 z;    // 0
    u32 mColor;
    u16 u, v;      // texels of the corner
    u16 mUnused;   // 0
    s16 mScalar;   // 8.8 scalar A - 32768
    s16 mSize;     // quad size x 256 - 32768
    s16 mAngle;    // (4096ths of a turn AND 0xFFF) - 32768
    u8 mCornerX;   // corner x offset / 4 + 128
    u8 mCornerY;   // corner y offset / 4 + 128
    u8 mConstant;  // 0x90
    u8 mVertexTag; // the element's
};
static_assert(sizeof(LensFlareVertex) == 32 && offsetof(LensFlareVertex, u) == 16 &&
              offsetof(LensFlareVertex, mSize) == 24 && offsetof(LensFlareVertex, mCornerX) == 28);

// What the occlusion-tested pass reads of a flare source, in the view's command memory.
struct LensFlareOcclusionBlock {
    f32 x, y, z;
    f32 mSize;      // the fade record's occlusion size
    f32 mValues[4]; // the block's occlusion values
};
static_assert(sizeof(LensFlareOcclusionBlock) == 32);

// Particle state bit: the source direction follows its track every step.
inline constexpr u32 kLensFlareTrackDriven = 0x20000;

// A flare source. The element colours follow the record: two arrays of n RGBA8, one a half.
struct LensFlareParticle : ParticleRecord {
    Vector4 mLocalDirection[2];
    Vector4 mWorldDirection[2];
    f32 mSortWeight[2];
    f32 mTrackRandom[3];
};

// The source's alpha after the edge fade: `alpha8` while (sx, sy) lies inside the W x H viewport
// or on its border, falling linearly to 0 at `margin` pixels outside (x and y multiply). 0: not
// drawn, which is also every source outside when the margin is 0.
s32 lensFlareEdgeAlpha(f32 sx, f32 sy, f32 width, f32 height, u32 margin, s32 alpha8);
// The point at `t` on the line from (sx, sy) through the viewport centre to the mirrored point.
Float2 lensFlarePoint(f32 sx, f32 sy, f32 width, f32 height, f32 t);
// The texel corners (u, v) of a cell rect (x, y, width, height), in vertex order, for the
// orientation bits (bit 0 mirror U, 1 mirror V, 2 transpose).
void lensFlareCorners(const u16 rect[4], u32 orientation, u16 out[4][2]);

class cParticleGeneratorLensFlare : public cParticleGenerator {
    DV_DECLARE_CLASS(cParticleGeneratorLensFlare)
public:
    // False when the base fails or the block has no element.
    bool init(uEffect* owner, u32 elementIndex, u32 chainPosition) override;
    void start() override;
    void shiftOrigin(const Vector3& offset) override;
    // `alpha`: 0..256; the work area is not used.
    void draw(cDraw* view, u32 alpha, void* work) override;
    bool initParticle(ParticleRecord& particle, ParticleSpawnParams& params) override;
    bool updateParticles() override;

    u32 elementCount() const { return mParticleBlock.u8At(LensFlareBlock::kElementCount); }
    // The element's record; zeros where the block does not hold it.
    LensFlareElement element(u32 i) const;
    // The particle's colour array of `half` (n values), behind its record.
    u32* colours(LensFlareParticle& p, u32 half) const;

private:
    bool updateParticle(LensFlareParticle& p);
    bool hookOn() const;
    Vector4 directionFromTrack(const LensFlareParticle& p) const;
    Vector4 toWorld(const Vector4& local) const;
    // The element's cell rect; entry 0, cell 0 for numbers outside the animation's body, the
    // whole texture without an animation.
    void cellRect(const LensFlareElement& e, u16 out[4]) const;
};
