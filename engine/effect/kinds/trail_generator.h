#pragma once

// The trail kind: every particle drags a ribbon of the positions it passed. Every few frames the
// particle's position is recorded into a fixed ring of points kept behind its record; between
// recordings the oldest point slides towards the next one so that the tail shortens smoothly, and
// the newest fixed point drifts by a small random vector. After its recording time a trail holds
// its shape, fades and expires. The draw (trail_draw.cpp) blends the points between the last two
// steps, fades, widens and textures them along the ribbon and records one strip of vertex pairs a
// particle; the vertex program turns each pair to face the camera.

#include "engine/core/math/math_types.h"
#include "engine/effect/draw/kind_routines.h"
#include "engine/effect/draw/particle_draw_shared.h"
#include "engine/effect/generator/particle_generator.h"
#include "engine/render/effect/frame_anim_cursor.h"

class cPrim;

// Fields of the trail kind's particle block (offsets from the block start).
namespace TrailBlock {
inline constexpr u32 kBlendCode = 3;       // byte: the particle key's primitive code
inline constexpr u32 kFlags = 4;           // u32: bit 17 cuts the drawn trail at its first long run
inline constexpr u32 kVertexWord = 12;     // u32, low 16 bits into every vertex
inline constexpr u32 kDirectionBlock = 62; // u16 offset of the draw material
inline constexpr u32 kColorPickMode = 64;  // byte
inline constexpr u32 kColorTrack = 66;     // u16 offset of the colour track (0: a picked colour)
inline constexpr u32 kColorA0 = 72;        // the two pick colours, RGBA8
inline constexpr u32 kColorA1 = 76;
inline constexpr u32 kPatternFlags = 80; // u32: bit 12 the texture is turned (width and height swapped)
// u32: bits 0-15 point capacity N, 16-19 curve subdivisions k, 20-23 seam-point budget e, 24-27
// option bits (the particle's trail word bits 18-21).
inline constexpr u32 kTrailWord = 368;
inline constexpr u32 kInterval = 372;       // u16: frames a recorded point
inline constexpr u32 kUvOffsetBlock = 374;  // u16 offset of the UV-offset block (0: none)
inline constexpr u32 kDriftAmplitude = 388; // f32
inline constexpr u32 kTexLengthBase = 392;  // f32 base, then random range
inline constexpr u32 kWidthBase = 400;      // f32 base, then random range
inline constexpr u32 kGrowthBase = 408;     // f32 base, then random range
inline constexpr u32 kWideningStart = 416;  // u16 base, then random range (frames)
inline constexpr u32 kRecordingTime = 420;  // u16 base, then random range
inline constexpr u32 kHoldTime = 424;       // u16 base, then random range
inline constexpr u32 kFadeOutTime = 428;    // u16 base, then random range

inline constexpr u32 kFlagCut = 1u << 17;
inline constexpr u32 kPatternRotated = 1u << 12;
// The smallest ring: the steps read the oldest point's successor and the newest fixed point.
inline constexpr u32 kMinCapacity = 2;
} // namespace TrailBlock

namespace TrailDrawCode {
inline constexpr u8 kPlain = 13;
inline constexpr u8 kFaded = 37; // the generator carries a direction: the material fades per draw
} // namespace TrailDrawCode

// A trail particle. Behind the record: two relative halves of N points (absolute minus the
// current or the previous position, by the particle's halves), then N absolute points, 16 bytes
// each; with a UV-offset block a TexScroll as the last 32 bytes of the stride.
struct TrailParticle : ParticleRecord {
    // Bits of mTrailWord.
    static constexpr u32 kCapacityMask = 0xFFFF;
    static constexpr u32 kRecording = 1u << 16;
    static constexpr u32 kKeepRecording = 1u << 17;
    static constexpr u32 kOptionShift = 18;
    static constexpr u32 kTimedFades = 1u << 18;      // else the fade times keep their idle values
    static constexpr u32 kWidthWindowHeld = 1u << 19; // the width window stays once recording ended
    static constexpr u32 kAlphaFadesOut = 1u << 20;   // after recording the whole alpha fades with time
    // mParticleState: the colour follows its track every step.
    static constexpr u32 kColorAnimated = 0x20000;
    // mFrameFlags: fade the colour by the particle's fade factor; the base stops the recording;
    // the trail expired.
    static constexpr u16 kFrameFadeColor = 1u << 6;
    static constexpr u16 kFrameStopRecording = 1u << 1;
    static constexpr u16 kFrameDead = 1u << 0;
    // A time that never comes.
    static constexpr u16 kNever = 0xFFF0;

    alignas(16) FrameAnimCursor mPattern;
    f32 mFrame[2];      // pattern frame, per half
    f32 mWidth[2];      // per half
    u32 mColor[2];      // RGBA8, per half
    u32 mBaseColor;     // the colour track's or pick's value
    f32 mPatternRandom; // the random the pattern track is re-evaluated with
    u16 mColorRandom;   // the random the colour track is evaluated with
    u16 mUvOffsetAt;    // of the TexScroll from the record start; 0: none
    u32 mTrailWord;
    u16 mInterval;   // frames a recorded point, at least 1
    u16 mLastRecord; // the age of the last recording step
    u16 mWideningStart;
    u16 mRecordingEnd;
    u16 mFadeOutStart;
    u16 mEnd;       // all in frames of the particle's age
    f32 mTailCut;   // how far the tail has been pulled in, for the texture to stay in place
    f32 mTexLength; // texture length factor
    f32 mWidthFactor;
    f32 mGrowthRate;
    f32 mDriftAmplitude;
    Vector4 mDrift; // added to the newest fixed point every step, w 0

    u32 capacity() const { return mTrailWord & kCapacityMask; }
    bool option(u32 bit) const { return (mTrailWord & bit) != 0; }
    // Points in use: the last recording frame's count plus the head and the one being recorded,
    // no more than the ring holds.
    u32 usedPoints() const;
};

class cParticleGeneratorTrail : public cParticleGenerator {
    DV_DECLARE_CLASS(cParticleGeneratorTrail)
public:
    // The record with three N-point arrays and the UV-offset record behind it. False for a
    // capacity below 2 or a layout that does not fit.
    bool init(uEffect* owner, u32 elementIndex, u32 chainPosition) override;
    void start() override;
    // The per-view staging points of the draw (N + k (N - 1) + e, and N raw points to subdivide
    // from), then the attachment area.
    bool allocGpuBuffer() override;
    // The base's shift, then both positions and every absolute point of each particle.
    void shiftOrigin(const Vector3& offset) override;
    // The transform and the particles' final pass, then both relative halves rebuilt.
    void postUpdate() override;
    void animate() override {}
    // Draw code 13 or 37 by the subdivision and cut settings; any other code draws nothing.
    void draw(cDraw* view, u32 alpha, void* work) override;
    bool initParticle(ParticleRecord& particle, ParticleSpawnParams& params) override;
    bool updateParticles() override;
    // One particle's step; false frees it.
    bool updateParticle(TrailParticle& p);
    // Records, slides the tail and drifts the head; false once the trail has expired.
    bool advanceTrail(TrailParticle& p);

    // Capacity, interval, option bits and timed fades from the block, drawn in that order.
    void initTrailState(TrailParticle& p);
    // Relative halves zeroed, every absolute point at the particle's position.
    void initTrailPoints(TrailParticle& p);
    // The head put at the particle; the current relative half (and the other with `both`) rebuilt.
    void rebaseTrailPoints(TrailParticle& p, bool both);
    // The drift of the particle at its age: a random vector across `direction`.
    void newDrift(TrailParticle& p, const Vector4& direction);

    // The relative half `half` and the absolute points of the particle (N points each).
    Vector4* relativeHalf(TrailParticle& p, u32 half) const;
    const Vector4* relativeHalf(const TrailParticle& p, u32 half) const;
    Vector4* absolutePoints(TrailParticle& p) const;

    // ---- the draw's point passes (trail_draw.cpp) ----
    // (They hide the base's strip-kind forms, which this kind does not provide.)

    // The used points between the two steps into the staging list (positions only); their count.
    u32 gatherTrailPoints(const TrailParticle& p, ParticleVertex* points, u32 k) const;
    // The same as 16-byte points into the raw area (N + k (N - 1) staging points on); returns it.
    Vector4* gatherRawTrailPoints(const TrailParticle& p, ParticleVertex* points, u32 k) const;
    // From 4 points on subdivided with k points in each segment; below that as gathered.
    u32 gatherSmoothTrail(const TrailParticle& p, ParticleVertex* points, u32 k);
    // Cut to the points up to the end of the first long run, then smoothed from 4 points on; 0
    // when no segment is long.
    u32 gatherSmoothCutTrail(const TrailParticle& p, ParticleVertex* points, u32 k);
    // Colour `colour` along the ribbon by the particle's age profile; the ends fade out.
    void fadeTrailColors(const TrailParticle& p, ParticleVertex* points, u32 colour, TrailWindow window,
                         u32 n, u32 k) const;
    // The width, widened towards the tail from the widening start on.
    void setTrailWidths(const TrailParticle& p, ParticleVertex* points, TrailWindow window, u32 n,
                        u32 k) const;
    // u along the ribbon by arc length, v and the 8.8 value; returns the whole turns taken off u.
    s32 setTrailTexCoords(const TrailParticle& p, ParticleVertex* points, const PatternRect& cell,
                          u32 n) const;
    // Where u would leave 0..255 a copy of the point before restarts u at its fraction, up to `e`
    // copies; past them u stays at 255. The points now.
    static u32 splitTexSeams(ParticleVertex* points, u32 n, u32 e);

    // The eight draws: subdivided (Smooth) or not, cut at the first long run (Cut) or not, alpha
    // from the call (13) or faded by the material (37, Faded).
    void drawTrails(cDraw* view, u32 alpha8, void* work);
    void drawTrailsSmooth(cDraw* view, u32 alpha8, void* work);
    void drawTrailsCut(cDraw* view, u32 alpha8, void* work);
    void drawTrailsSmoothCut(cDraw* view, u32 alpha8, void* work);
    void drawTrailsFaded(cDraw* view, u32 alpha8, void* work);
    void drawTrailsFadedSmooth(cDraw* view, u32 alpha8, void* work);
    void drawTrailsFadedCut(cDraw* view, u32 alpha8, void* work);
    void drawTrailsFadedSmoothCut(cDraw* view, u32 alpha8, void* work);

    // Block word 368's fields.
    u32 trailWord() const;
    u32 blockCapacity() const { return trailWord() & 0xFFFFu; }
    u32 subdivisions() const { return (trailWord() >> 16) & 0xFu; }
    u32 seamBudget() const { return (trailWord() >> 20) & 0xFu; }
    // The UV-offset block, empty without one.
    EffectDataView uvOffsetBlock() const;
    // Set at start from the pattern flags when a pattern is bound.
    bool textureRotated() const { return (mKindWords[0] & kKindWordRotated) != 0; }

protected:
    static constexpr u32 kKindWordRotated = 1u << 0; // of mKindWords[0]
};
