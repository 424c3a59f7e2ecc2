#pragma once

// The primitive-model kind (kind 6): every particle is a small shape tessellated on the processor
// each frame (a band between two rings, a sphere section or a flat panel, plain or textured). The
// generator keeps the shape the element asks for and gives each particle four shape parameters, a
// 3D size, two colours with a fade between them across the shape, and a texture pattern or UV
// scroll; the routines here are what the shapes' draws and vertex writers read of a particle. It is
// the one kind with fields of its own (shape and shape variant).

#include "engine/core/math/math_types.h"
#include "engine/effect/effect_data_view.h"
#include "engine/effect/generator/particle_generator.h"
#include "engine/effect/generator/particle_record.h"
#include "engine/effect/kinds/prim_model_writers.h"
#include "engine/render/effect/frame_anim_cursor.h"

class rEffectAnim;

// Fields of the primitive-model particle block (offsets from the block start).
namespace PrimModelBlock {
inline constexpr u32 kBlendCode = 3;        // byte
inline constexpr u32 kVertexWord = 12;      // u32, low 16 bits into every vertex
inline constexpr u32 kColorPickMode = 64;   // byte
inline constexpr u32 kColorATrack = 66;     // u16 offset
inline constexpr u32 kColorA0 = 72;         // RGBA8
inline constexpr u32 kColorA1 = 76;         // RGBA8
inline constexpr u32 kShapeWord = 368;      // u32, see PrimModelShapeWord
inline constexpr u32 kFadeMode = 370;       // u16, low 4 bits (the shape word's 16-19); 0: colour A only
inline constexpr u32 kFadeParam = 372;      // u16: the band or row where the fade turns
inline constexpr u32 kShapeVariant = 375;   // byte
inline constexpr u32 kColorB0 = 376;        // RGBA8, read only with a fade mode
inline constexpr u32 kColorB1 = 380;        // RGBA8
inline constexpr u32 kSegments = 384;       // u16 D: segments of a full turn
inline constexpr u32 kRepeatAround = 386;   // u16
inline constexpr u32 kFirstSegment = 388;   // u16 s0
inline constexpr u32 kLastSegment = 390;    // u16 s1
inline constexpr u32 kBands = 392;          // u16 E: bands from ring A to ring B
inline constexpr u32 kRepeatAcross = 394;   // u16
inline constexpr u32 kFirstBand = 396;      // u16 k0
inline constexpr u32 kLastBand = 398;       // u16 k1
inline constexpr u32 kSizeRanges = 400;     // 3 x (base, range)
inline constexpr u32 kSizeRateRanges = 424; // 3 x (base, range)
inline constexpr u32 kBaseRanges = 448;     // 3 x (base, range) of the base vector
inline constexpr u32 kBaseRateRanges = 472;
inline constexpr u32 kParamBase = 496;      // f32 base, then range, of shape parameter p at + 8p
inline constexpr u32 kParamRateBase = 512;  // f32 base, then range, of its rate at + 8p
inline constexpr u32 kViewFadeAngle0 = 560; // f32 radians
inline constexpr u32 kViewFadeAngle1 = 564;
inline constexpr u32 kViewFadeEase0 = 568;
inline constexpr u32 kViewFadeEase1 = 572;
inline constexpr u32 kUvScroll = 576;    // u32 offset of the UV-scroll sub-block
inline constexpr u32 kColorBTrack = 580; // u32 offset
inline constexpr u32 kBaseTrack = 584;   // u32 offset of the base vector's track
inline constexpr u32 kSizeTrack = 588;   // u32 offset of the 3D size's vec3 track
inline constexpr u32 kParamTrack = 592;  // u16 offset of shape parameter p's float track at + 2p
inline constexpr u32 kBaseDamping = 600; // f32
inline constexpr u32 kStretch = 604;     // f32, the model matrix's stretch factor
inline constexpr u32 kBlockBytes = 608;  // the last field's end
} // namespace PrimModelBlock

// Fields of the shape word (particle block +368).
namespace PrimModelShapeWord {
inline constexpr u32 kShapeMask = 0xFu;
inline constexpr u32 kAxisShift = 4;         // the revolution axis
inline constexpr u32 kMatrixModeAShift = 8;  // into the generator's bits 16-19
inline constexpr u32 kMatrixModeBShift = 12; // into bits 24-27; 6: none
inline constexpr u32 kViewFadeShift = 28;    // the view-angle fade mode, 0 none
} // namespace PrimModelShapeWord

// The shapes (shape word bits 0-3).
enum class PrimModelShape : u8 {
    Band = 0,
    TexturedBand = 1,
    PlainSphere = 2,
    TiledSphere = 3, // any non-zero variant: the projected sphere
    Panel = 4,
    TexturedPanel = 5,
};

// The directional draws' code is not the plain one's plus kDirectionalOffset.
namespace PrimModelDrawCode {
inline constexpr u8 kPlain = 6;
inline constexpr u8 kDirected = 31;
} // namespace PrimModelDrawCode

// The UV scroll of a particle without a bound pattern: a TexScroll at the end of the record stride.
inline constexpr u32 kPrimModelUvScrollBytes = sizeof(cParticleGenerator::TexScroll);

// A primitive-model particle. The base vector pair comes first and the direction pair right after
// it, where cParticleGenerator::copyDirectionToRecord writes.
struct PrimModelParticle : ParticleRecord {
    // Bits of mParticleState beside the base's.
    static constexpr u32 kColorATrack = 0x20000;
    static constexpr u32 kColorBTrack = 0x40000;
    static constexpr u32 kSizeTrack = cParticleGenerator::kStateVectorRandomKept;
    static constexpr u32 kScalarBActive =
        cParticleGenerator::kStateScalarBIntegrates | cParticleGenerator::kStateScalarBAnimated;
    static constexpr u32 kBaseActive =
        cParticleGenerator::kStateVectorIntegrates | cParticleGenerator::kStateVectorFromTrack;
    // mFrameFlags: the colours follow the life value every step.
    static constexpr u16 kRescaleColor = 1u << 6;

    alignas(16) Vector4 mBase[2]; // the base vector (rotation angles of the shape)
    Vector4 mDirection[2];        // unit direction of the motion vector, w 0
    Vector4 mSize[2];             // 3D size, w 0
    Vector4 mShapeParam[2];       // x, y, z, w: shape parameters 0-3
    Vector3 mSizeRate;            // per step, or the size track's three randoms
    Vector3 mBaseRate;            // per step, or the base track's randoms
    FrameAnimCursor mPattern;     // flags: 0x100 flip U, 0x200 flip V, 0x1000 rotate
    u32 mColor[2][2];             // [half][0 colour A, 1 colour B], RGBA8, alpha in the top byte
    f32 mPatternFrame[2];
    u16 mUvScrollOffset; // of the TexScroll from the record start; 0: none
    u16 mFadeParam;
    u32 mFadeMode;   // low 4 bits
    u32 mBaseColorA; // before the per-step scaling
    u32 mBaseColorB;
    u16 mColorRandomA; // the randoms the colour tracks are evaluated with
    u16 mColorRandomB;
    f32 mPatternRandom; // the pattern track's random
    f32 mParamRate[4];  // per step, or the random shape parameter p's track is evaluated with
    // Bit p: shape parameter p follows its track. Kept apart from mParticleState, whose bit 27
    // marks a bound pattern.
    u8 mParamTracks;

    // The base vector and direction of the current half.
    const Vector4& base() const { return mBase[currentHalf()]; }
    const Vector4& direction() const { return mDirection[currentHalf()]; }
    f32 shapeParam(u32 half, u32 p) const;
};

class cParticleGeneratorPrimModel : public cParticleGenerator {
    DV_DECLARE_CLASS(cParticleGeneratorPrimModel)
public:
    // The base's init, then the record with room for a TexScroll when the block names a UV scroll.
    bool init(uEffect* owner, u32 elementIndex, u32 chainPosition) override;
    // The base's start, the model-matrix modes and stretch, the draw code, the shape and the colour
    // sources; then the element is refused (taken out of its effect) when its tessellation cannot
    // be drawn (shapeDrawable).
    void start() override;
    void restart() override;
    // The per-view work of the shape's ring points (16 bytes each, 24 for the projected sphere,
    // 4 more with a view-angle fade), then the attachment area. A refused element reserves nothing.
    bool allocGpuBuffer() override;
    // The base's shift, then both position halves of every live particle.
    void shiftOrigin(const Vector3& offset) override;
    // The base's post-update, then each particle's direction pair from its motion vector.
    void postUpdate() override;
    // The routine of the element's shape (the directional set unless the draw code is the plain
    // one). Nothing without a work area or with a shape past the textured panel.
    void draw(cDraw* view, u32 alpha8, void* workArea) override;
    // The plain routines: every drawn particle's world matrix and values to the shape's writer.
    void drawRing(cDraw* view, u32 alpha8, void* workArea);
    void drawTexturedRing(cDraw* view, u32 alpha8, void* workArea);
    void drawSpheroid(cDraw* view, u32 alpha8, void* workArea);
    void drawTexturedSpheroid(cDraw* view, u32 alpha8, void* workArea);
    void drawProjectedSpheroid(cDraw* view, u32 alpha8, void* workArea);
    void drawPlane(cDraw* view, u32 alpha8, void* workArea);
    void drawTexturedPlane(cDraw* view, u32 alpha8, void* workArea);
    // The same under the element's draw material: nothing for an occlusion element while the
    // effect system draws none, the material's distance and angle fade in place of alpha8, and an
    // occlusion point bound before each drawn particle of an occlusion element.
    void drawDirectionalRing(cDraw* view, u32 alpha8, void* workArea);
    void drawDirectionalTexturedRing(cDraw* view, u32 alpha8, void* workArea);
    void drawDirectionalSpheroid(cDraw* view, u32 alpha8, void* workArea);
    void drawDirectionalTexturedSpheroid(cDraw* view, u32 alpha8, void* workArea);
    void drawDirectionalProjectedSpheroid(cDraw* view, u32 alpha8, void* workArea);
    void drawDirectionalPlane(cDraw* view, u32 alpha8, void* workArea);
    void drawDirectionalTexturedPlane(cDraw* view, u32 alpha8, void* workArea);
    bool initParticle(ParticleRecord& particle, ParticleSpawnParams& params) override;
    // The base's passes, then every particle's own step; counts every particle visited.
    bool updateParticles() override;
    // One particle's step; false ends it.
    bool updateParticle(PrimModelParticle& p);

    // Whether the element's tessellation can be drawn: at least one segment and one band (two for
    // the spheres), the last segment and band inside their counts and not before the first, no
    // more than kMaxLatticeCells cells from the first to the last, and a shape of 0-5.
    bool shapeDrawable() const;
    static constexpr u64 kMaxLatticeCells = 1u << 16;
    // The per-view work bytes: n = 2 (s1 - s0) + 4 ring points (4 when s0 > s1 or k0 > k1), with
    // the projected sphere's room for any non-zero variant of shape 3.
    u32 workBytes() const;

    // Shape parameters, colours (alpha x alpha8 >> 8) and the 8.8 scalar between the particle's
    // halves: the floats by `fraction`, the packed values by `weight256` (0..256). False, with only
    // the shape parameters and colours written, when both colours' alphas come to 0.
    bool lerpVertexColors(const PrimModelParticle& p, PrimModelParticleValues& out, f32 fraction,
                          s32 weight256, u32 alpha8) const;
    // Size x scale between the halves at `fraction`, w 0.
    static Vector4 lerpScaledSize(const PrimModelParticle& p, f32 fraction);
    // The first particle after `p` whose pool index has none of lodMask's two low bits; null at the
    // list's end.
    static PrimModelParticle* nextDrawableParticle(const PrimModelParticle& p, u32 lodMask);
    // The 24-byte cell the particle's pattern shows between its halves at `fraction` in
    // `resource`; empty without a resource.
    static EffectDataView getPatternCell(const PrimModelParticle& p, const rEffectAnim* resource,
                                         f32 fraction);
    // The texture rectangle (uA, vA, uB, vB) of the pattern cell, the UV scroll or the full texture,
    // flipped as the pattern flags say, as the (u, v) of the grid cell's corners (j, k), (j + 1, k),
    // (j, k + 1), (j + 1, k + 1) in `out`. True when the pattern rotates the texture.
    bool buildCornerUvs(const PrimModelParticle& p, f32 out[8]) const;
    // Both size halves := size (w 0) and the rate := rate; a mirrored particle has its size's x
    // negated, and its rate's x too unless the size follows its track.
    static void setParticleSize(PrimModelParticle& p, const Vector3& size, const Vector3& rate);

    // The UV-scroll sub-block the particle block names; empty without one.
    EffectDataView uvScrollBlock() const;
    bool hasParticleDirections() const;

    u8 mShape = 0;
    u8 mShapeVariant = 0; // 0 or 1

private:
    void refuseUndrawableShape();
    void initShapeParams(PrimModelParticle& p);
    void setParticleDirection(const PrimModelParticle& p);
    bool hookOn() const;
};
