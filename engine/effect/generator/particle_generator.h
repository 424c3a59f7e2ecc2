#pragma once

// The base of every particle generator kind: one element of an effect list whose particles live in
// a pool of fixed records inside the owner effect's buffer. The base keeps the pool and its free and
// active lists, the emission schedule, the spawn shapes, the parameter tracks, the per-particle
// passes and the vertex blocks the particles move by; each kind derives from it, adds its record
// fields after ParticleRecord and draws. The element's blocks are read in place through the
// manager's bounds-checked views, never through stored pointers.
//
// The base's operations are grouped by topic, one source file each: pool and lifecycle
// (particle_pool.cpp), emission (particle_emission.cpp), spawn shapes and placement
// (particle_spawn.cpp, particle_placement.cpp), parameter tracks (particle_tracks.cpp), passes and
// the frame step (particle_passes.cpp, particle_frame.cpp), motion (particle_motion.cpp) and
// collision (particle_collision.cpp).

#include "engine/core/math/math_types.h"
#include "engine/effect/effect_data_view.h"
#include "engine/effect/generator/particle_record.h"
#include "engine/effect/particle/particle_manager.h"

struct NodeChain;
struct NodeGrid;
struct ParticleDirection;

// The generator kinds, the low byte of an element's particle-block word.
enum class ParticleGeneratorKind : u8 {
    Billboard = 0, // a Lite variant by the draw tag
    Polyline = 1,  // a Lite variant
    Polygon = 2,   // a Lite variant
    Texline = 3,
    Line = 4,
    Model = 5,
    PrimModel = 6,
    LensFlare = 7,
    MassBillboard = 8,
    Filter = 9,
    Light = 10,
    Hit = 11,
    Polyline2 = 12,
    Texline2 = 13,
    Line2 = 14,
    PolygonStrip = 15,
    Custom = 16,
    ClothPolygon = 17,
    Adhesion = 18,
    BillboardStrip = 19,
    SizeBillboard = 20,
    LightShaft = 21,
    Point = 22,
    AxisPolygon = 23,
    Force = 24,
    Node = 25,
    Trail = 26,
    Count = 27, // any value from here on: the element is not created
};

// The draw programs of the kinds (cParticleManager::mDrawCode). Codes 0-48 are the drawn kinds' (a
// kind whose particles carry a direction uses its code plus 24).
namespace ParticleDrawCode {
inline constexpr u8 kDirectionalOffset = 24;
inline constexpr u8 kLensFlare = 7;
inline constexpr u8 kCustom = 49;
inline constexpr u8 kAdhesion = 50;
inline constexpr u8 kFilter = 52;
inline constexpr u8 kLight = 53;
inline constexpr u8 kHit = 54;
inline constexpr u8 kUnitsOnly = 55;
// Codes above this one get no texture index range.
inline constexpr u8 kLastTextured = 50;
} // namespace ParticleDrawCode

// The record handed to initParticle for each new particle.
struct ParticleSpawnParams {
    Vector4 mPosition; // zero in; the spawn routines write the position they chose
    // The strip pick: with the position, the strip spawn record the vertex block keeps a copy of.
    u32 mPickWord;
    u16 mSegment;
    u16 mVertexCount;
    f32 mFraction;
    f32 mSecondFraction;
    f32 mWeight;        // 1.0 in; initParticle replaces it by the life record's starting value
    f32 mBurstFraction; // i / n for the i-th of n particles created in the frame
    // When set, an effect unit whose own 16-bit random index serves the spawn draws.
    u16* mpRandomSource;
};

// A kind's point light (48 bytes at the end of its work area): the offset from the joint slot's
// position, the colour (RGBA8, red in the low byte), the two light parameters and the randoms its
// tracks are sampled with.
struct GeneratorLight {
    Vector4 mOffset;
    u32 mColor;
    f32 mParam0;
    f32 mParam1;
    f32 mPositionRandom[3];
    u16 mColorRandom;
    f32 mParam0Random;
};
static_assert(sizeof(GeneratorLight) == 48);

class cPrim;

class cParticleGenerator : public cParticleManager {
    DV_DECLARE_ABSTRACT_CLASS(cParticleGenerator)
public:
    cParticleGenerator();
    ~cParticleGenerator() override;

    // ---- pool and lifecycle (particle_pool.cpp) ----

    // Binds the particle, third and draw blocks and the kind bits, and sizes the pool by the quality
    // level. False when the manager's init fails.
    bool init(uEffect* owner, u32 elementIndex, u32 chainPosition) override;
    // The kind's record (bytes, from sizeof) and per-record extra bytes; lays out the pool and sets
    // mBufferSize. False, with the owner's creation error set, for an empty record or one whose
    // size or stride does not fit 16 bits, or a pool past 32 bits.
    bool setRecordLayout(u32 recordSize, u32 extraSize);
    // The per-step work bytes a kind reserves on the owner for `n` particles of vertex type `type`.
    static u32 workSizeForType(u32 n, u32 type, u32 subKind);
    // The attachment area: `kindBytes` for the kind at its end, the attached direction and the vertex
    // type's extra block before them, zero-filled, 16-byte aligned, from cParticleGenerator's class
    // allocator. False when memory runs out or a vertex type 5 draw block lacks its sub-block.
    bool sizeVertexWork(u32 kindBytes);
    // The strip vertex type's per-node bytes: 4 for each segment of each span of the draw strip's
    // part, 16-byte aligned; 0 without a draw strip or when it would not fit 32 bits.
    virtual u32 calcNodeVertexSize();
    // The vertex-type extra block's four randoms and their products.
    void initVertexExtra();
    // Whether the particles carry a direction (then refreshed when one is attached).
    bool attachDirection();
    void refreshDirection();
    // Whether a step sets the previous half of what it places too: the joint moved this step, or
    // the kind asks for a post-update every frame (when the owner runs one, no interpolation).
    bool placesBothHalves() const;
    // Chains the records of `buffer` (mBufferSize bytes, or null) into the free list.
    bool setBuffer(void* buffer) override;
    // The free head moved to the active tail with a fresh header; null when the pool is full.
    ParticleRecord* allocParticle(u16 tag);
    // Back to the free tail; returns the active particle that followed it (null at the end).
    ParticleRecord* freeParticle(ParticleRecord* p);
    void freeAllParticles();
    u32 getCapacity() override { return mCapacity; }
    u32 getActiveCount() override { return mLiveCount; }
    bool allocGpuBuffer() override { return sizeVertexWork(0); }
    void start() override;
    void restart() override;
    void resetRandom() override;
    // The life record's hold bit and the emission ramps, after each random reset.
    void setupBlockFlags();
    void stop(bool immediate) override;
    void beginFrame() override;
    void updateTransform() override;
    void shiftOrigin(const Vector3& offset) override;
    void animate() override {}
    bool isVisible(cDraw* view) override;
    // The LOD level of the generator's distance from the view; 0 without a LOD table.
    s32 calcDrawLod(cDraw* view);
    // Binds the element's textures to the batch as one texture set and attaches the third
    // texture's draw parameters and the kind's light block (engine/effect/draw/particle_batch.cpp).
    void setupDrawPacket(cPrim& batch, cDraw* view);
    // Both position halves of every live particle.
    void shiftParticles(const Vector3& offset);
    // The same plus the points the first live particle's motion kind stores.
    void shiftParticlesByMotion(const Vector3& offset);
    // The point at byte 96 of every live particle's vertex block.
    void shiftVertexPoints(const Vector3& offset);

    // ---- axis and orientation settings of the strip and line kinds (draw/strip_routines.cpp) ----

    // At start, from the motion block's axis word (+0x60 for motion kind 1; Alt: +0x30 for kinds 4
    // and 6): its bits 0-3 the motion axis, 4-7 the Euler order, 8-11 the facing axis; a facing
    // axis other than 6 sets the particles' orientation flag (0x4000 of mFrameFlagsTemplate, never
    // cleared here).
    void setMotionAxisCodes(const EffectDataView& motionBlock);
    void setMotionAxisCodesAlt(const EffectDataView& motionBlock);
    // Motion kind 5: the orientation word of sub-kind 0 (A, word +4: axis and order) or of
    // sub-kinds 1 and 2 (B, word +80: axis, order and facing mode) of the motion parameter block;
    // a facing mode other than 6 then sets the orientation flag.
    void setOrientationA(const EffectDataView& motionParams);
    void setOrientationB(const EffectDataView& motionParams);

    // Takes the element out of its effect (not enabled, stopped, finishing) when its emission
    // strip cannot be picked from (checkSpawnStrip).
    void refuseUnusableStrip();

    // ---- emission (particle_emission.cpp) ----

    // Particles to create this frame, emission type 1: one after the start delay, then one after
    // every re-emission wait.
    u32 emitSingleShot();
    // Particles to create this frame for the other emission types: periods of emitting frames and
    // pauses, after the start delay.
    u32 emitPeriodic();
    // mCountdown := the next period's length in frames (drawn, or stepped by the ramp).
    void drawPeriodLength();
    // mCountdown := the next pause's length in frames; false for no pause.
    bool drawPauseLength();
    // `n` thinned by the quality level: about a quarter at 0, a half at 1.
    u32 calcEmitCountForQuality(u32 n);
    // The end of an emission period: the next one begins, or the last one stops the element
    // (stop(false): finishing, or waiting to emit again).
    void endPeriod();
    // After a stop that re-emits: the wait drawn, then the schedule starts over.
    void beginReEmitWait();

    // ---- spawn shapes and strip picks (particle_spawn.cpp) ----

    // Bits of the strip pick flags (common block byte +125).
    static constexpr u8 kStripPickSequential = 1u << 0;
    static constexpr u8 kStripPickReverse = 1u << 1;
    static constexpr u8 kStripPickClosed = 1u << 3;
    static constexpr u8 kStripPickHalfFraction = 1u << 4;
    static constexpr u8 kStripPickAnyPart = 1u << 5;
    static constexpr u8 kStripPickPlaced = 1u << 6;
    // Bits of a strip spawn record's pick word (ParticleSpawnParams::mPickWord).
    static constexpr u32 kPickPartMask = 0xFFFF;
    static constexpr u32 kPickFrameFlagsShift = 24; // the attached block's copy: frame flags 0x80, 0x100
    static constexpr u32 kPickPlaced = 1u << 26;
    static constexpr u32 kPickClosed = 1u << 27;
    // The strip spawn record is the first bytes of ParticleSpawnParams: the offset and the pick block.
    static constexpr u32 kStripSpawnRecordBytes = 32;

    // A point of emission shape `shape` (1-3 boxes, 4-6 cylinders, 7 sphere, 8 hemisphere) for serial
    // `index`, spread evenly over `spreadCount` places (0: at random), scaled by m3DScale, w 0. Shape
    // 0 and shapes above 8 give the origin and draw nothing. Draws come from `randomSource` (an
    // effect's 16-bit counter) when given, else from mCounterA. Returns out.
    Vector4& spawnInShape(Vector4& out, u32 index, u32 shape, u32 spreadCount, const f32 params[6],
                          u16* randomSource);
    // The same shapes sized by the common block's volume track (+182) at the generator's track time.
    Vector4& spawnInTrackVolume(Vector4& out, u32 index, u16* randomSource);
    // The six shape sizes at `offset` of `block` (0 where they do not fit).
    static void readShapeParams(const EffectDataView& block, u32 offset, f32 params[6]);
    // Chooses part, segment and fraction on the emission strip for serial `index` into the record's
    // pick block. Safe on any strip (a missing part counts 0 vertices); checkSpawnStrip refuses the
    // strips on which a pick would have no segment.
    void pickStripSpawn(ParticleSpawnParams& record, u32 index);
    // The emission strip sampled at the record: true when `position` and `normal` are in world space
    // (placed through the owner's parent model), false in the strip's own space with the record's
    // offset added. A missing strip gives the offset and a zero normal.
    bool stripSpawnPoint(const ParticleSpawnParams& record, Vector4& position, Vector4& normal) const;
    bool stripSpawnLerp(const ParticleSpawnParams& record, Vector4& position, Vector4& normal) const;
    bool stripSpawnHermite(const ParticleSpawnParams& record, Vector4& position, Vector4& normal) const;
    bool stripSpawnSpline(const ParticleSpawnParams& record, Vector4& position, Vector4& normal) const;
    bool stripSpawnTriangle(const ParticleSpawnParams& record, Vector4& position, Vector4& normal) const;
    // For the element's start: false when the bound emission strip cannot be picked on (the common
    // block's part is not below the part count, a part that may be picked has fewer than 2
    // vertices, or triangle mode's part has no triangle). True without an emission strip.
    bool checkSpawnStrip() const;
    // The 32-byte header every vertex block starts with.
    void initVertexHeader(u8* vertexBlock, const ParticleSpawnParams& spawn);
    // Vertex update routine 0 (attached): keeps a copy of the strip spawn record at byte 32.
    void initVertexRoutine0(ParticleRecord& particle, u8* vertexBlock, const ParticleSpawnParams& spawn);
    // Routines 8 and 11: the swirl's randoms, then both position halves at the first swirl point.
    void initSwirl(ParticleRecord& particle, u8* vertexBlock, const ParticleSpawnParams& spawn);

private:
    void applyMotionAxisWord(u32 word);
    f32 spawnFloat(u16* randomSource);
    u32 spawnInteger(u16* randomSource);
    // The vertex count of part `part` of the emission strip; 0 without one.
    u32 stripVertexCount(u32 part) const;
    // The owner's parent model when the record asks for the placed form; null otherwise.
    class uModel* placedStripModel(const ParticleSpawnParams& record) const;

public:
    // ---- placement on surfaces and collision points (particle_placement.cpp) ----

    // Where a new particle starts: both position halves, the spawn direction in the vertex block's
    // first vector and the frame flags (0x80 with a direction, 0x100 when it is in world space).
    // False, the particle and its vertex block untouched, only when collision placement finds no
    // surface.
    bool placeParticle(ParticleRecord& particle, u8* vertexBlock, ParticleSpawnParams& spawn);
    // A point and its surface direction on the emission strip by the strip emission mode (common
    // +124): true when both are in world space, false in the strip's space or for a mode above 4.
    bool placeOnEmissionSurface(ParticleSpawnParams& spawn, Vector4& point, Vector4& direction, u32 tag);
    // Casts the probe through `world` and moves it to the hit, keeping the distance of common +168;
    // `local` gets the point in the joint's space. False when the probe is too short or hits nothing.
    bool placeOnCollision(Vector4& world, Vector4& local, Vector4& direction, bool hasDirection);

public:
    // ---- parameter tracks and colours (particle_tracks.cpp) ----

    // Bits of a particle's mParticleState the parameter routines own.
    static constexpr u32 kStateScalarBIntegrates = 1u << 8;
    static constexpr u32 kStateVectorIntegrates = 1u << 10;
    static constexpr u32 kStateScrollUIntegrates = 1u << 11;
    static constexpr u32 kStateScrollVIntegrates = 1u << 12;
    static constexpr u32 kStateMirrored = 1u << 14;
    static constexpr u32 kStateScalarAAnimated = 1u << 16;
    static constexpr u32 kStatePatternAnimated = 1u << 19;
    static constexpr u32 kStateScalarBAnimated = 1u << 20;
    static constexpr u32 kStateVectorFromTrack = 1u << 21;
    static constexpr u32 kStateVectorRandomKept = 1u << 23;
    static constexpr u32 kStateScrollUAnimated = 1u << 29;
    static constexpr u32 kStateScrollVAnimated = 1u << 30;
    // Bits of a particle's mFrameFlags they read.
    static constexpr u16 kFrameStopPattern = 1u << 2;
    static constexpr u16 kFrameResetVector = 1u << 3;
    static constexpr u16 kFrameDampByVertexBlock = 1u << 13;
    // mSpawnFlags: the scalar and pattern tracks are off (the Lite kinds).
    static constexpr u8 kSpawnTracksOff = 1u << 3;

    // What a kind hands to FrameAnimCursor::start for a new particle.
    struct PatternSetup {
        u32 mFlags;
        u32 mPattern;
        f32 mStartFrame;
        f32 mSpeed;
        f32 mTrackRandom;
    };
    static_assert(sizeof(PatternSetup) == 20);

    // A particle's texture scroll, at a record offset the kind chooses: u and v of both halves.
    struct TexScroll {
        f32 mUv[2][2];  // [half][0 u, 1 v]
        f32 mStep[2];   // per-frame step of u and v, or their track randoms
        f32 mUntouched; // the kinds'
        f32 mDamping;
    };
    static_assert(sizeof(TexScroll) == 32);

    // The first scalar (a 0..127 size from the track, or base + random range); sets mScalarA and
    // both halves of mScalarA8 (8.8 fixed point).
    void initScalarTrackA(ParticleRecord* p);
    // Re-evaluates an animated track; the current half of mScalarA8 follows mScalarA.
    void updateScalarTrackA(ParticleRecord* p);
    // The second scalar, never below `minimum`; returns it.
    f32 initScalarTrackB(ParticleRecord* p, f32 minimum);
    // False when an integrating value fell to `minimum` (the kinds end the particle).
    bool updateScalarTrackB(ParticleRecord* p, f32 minimum);
    // One frame of a vector parameter into `value`: a reset to `start` (frame flag), the track at
    // `trackOffset` in the particle block with the randoms kept in `velocity`, or `start` plus the
    // velocity, which then decays by `damping`. Returns value.
    Vector4* stepVectorTrack(ParticleRecord* p, Vector4* value, const Vector4* start, Vector3* velocity,
                             u32 trackOffset, f32 damping);
    // The same on a rotating kind's double-buffered mVector pair and its mVectorVelocity.
    void updateVectorTrack(ParticleRecord* p, Vector4 vector[2], Vector3* velocity, u32 trackOffset,
                           f32 damping);
    // A vector and its velocity from three base/range pairs each (`valueRanges`, `velocityRanges`,
    // 24 bytes of the particle block), or from the track at `trackOffset`.
    void initRandomVector(ParticleRecord* p, Vector4* value, Vector3* velocity, EffectDataView valueRanges,
                          EffectDataView velocityRanges, u32 trackOffset);
    // The pattern cursor types come with engine/render/effect/frame_anim_cursor.h.
    void initPatternAnim(ParticleRecord* p, PatternSetup& out);
    // One frame of the pattern cursor; false when a play-once pattern reached its end.
    bool updatePatternAnim(ParticleRecord* p, struct FrameAnimCursor* anim, f32 trackRandom);
    // The bound effect animation's pattern table for FrameAnimCursor::start (empty without one).
    struct FramePatternTable patternTable() const;
    // The 24-byte frame record the cursor shows in the bound effect animation. A pattern or a frame
    // outside the body gives frame 0 (of pattern 0 when the pattern is outside); empty when even
    // that does not fit or no animation is bound.
    EffectDataView patternCell(const struct FrameAnimCursor& anim) const;
    static EffectDataView patternCell(EffectDataView animBody, u32 pattern, f32 frame);
    // `params`: the texture-scroll parameter block; the TexScroll record is at p + recordOffset.
    // True when an animated track steps (interpolation mode 3).
    bool initTexScroll(ParticleRecord* p, EffectDataView params, u32 recordOffset);
    void updateTexScroll(ParticleRecord* p, EffectDataView params, u32 recordOffset);
    // A colour of the first (second) pair by mColorMode: one of the two, or a random blend.
    void pickColorA(u32& out);
    void pickColorB(u32& out);
    void randomizeTextureIndex(ParticleRecord* p);

    // ---- passes, hit responses and shapes (particle_passes.cpp) ----

    // The element's cull shape, which the kinds copy into their draw data.
    struct ShapeInfo {
        Vector4 mCentre;
        Vector4 mBoxA; // box corners
        Vector4 mBoxB;
        f32 mRadius = 0.0f;
        f32 mDistanceSq = 0.0f; // the largest squared eye distance
        u8 mSphereValid = 0;
        u8 mBoxValid = 0;
        u8 mDistanceValid = 0;
        u8 mCullMode = 0; // the owner's boundary type
    };

    // One step of a particle of vertex update routine 9 (ballistic) or 10 (damped), its buffers
    // already flipped; false when the particle is dead and is to be freed. `vertexBlock` is the
    // particle's (a BallisticVertexBlock, a VertexMotionBlock).
    bool stepVertexRoutine9(ParticleRecord* particle, void* vertexBlock);
    bool stepVertexRoutine10(ParticleRecord* particle, void* vertexBlock);
    template <bool kDamped> bool stepSimpleMotion(ParticleRecord* particle, void* vertexBlock);
    // Routine 7's step: a frozen particle stays as it is, a dead one goes, the owner decides the
    // others.
    bool stepVertexCustom(ParticleRecord* particle, void* vertexBlock);
    // The post-update's finishing forms with the frame's final transform, for moving particles.
    // The custom one: false when the particle is to be freed. The ballistic one (vertex types 1 and
    // 2) and the swirl one (type 8): the frame bits they added to the particle's frame flags.
    bool finishVertexCustom(ParticleRecord* particle, void* vertexBlock);
    u32 finishVertexBallistic(ParticleRecord* particle, void* vertexBlock);
    u32 finishVertexSwirl(ParticleRecord* particle, void* vertexBlock);
    // One step of the particle's life record by the element's life mode (kind bits 12-15): false
    // when its life is over. Life mode 0 has no record: true.
    bool stepLifeRecord(ParticleRecord& particle);

    // A final contact at `point` with normal `normal`, by the collision sub-block's contact mode:
    // the particle dies or sticks, moved to point + normal x distance into `out` unless
    // `keepPosition`, or passes on without collision. The result bits the sub-block asks for.
    u32 hitResponse(void* vertexBlock, const Vector4& point, const Vector4& normal, f32 distance,
                    bool keepPosition, Vector4& out);
    // Starts `list` as a new effect at `position` turned to `direction` (null: the origin, no
    // direction), one generation deeper than the owner and with its settings; nothing when the
    // owner's chain level allows no more, or no unit can be made or added.
    void spawnHitEffect(class rEffectList* list, u32 groupMask, u32 materialMask, const Vector3* position,
                        const Vector3* direction, u32 order, u32 axisType);
    // The effect list's bounds when the owner culls by them, else the element's; false when no part
    // of the shape applies.
    bool buildShapeInfo(ShapeInfo& out) const;
    // x row0 + y row1 + z row2 + row3 of `point`, all four components. Returns out.
    static Vector4& transformPoint(Vector4& out, const Matrix44& matrix, const Vector4& point);
    // The polygon kinds: each live particle's vertex-block direction, normalised, into both halves
    // of its record's direction pair; only while the element's time runs.
    void copyDirectionToRecord();
    // The vertex passes of routines 9, 10 and 7 and the life passes of life modes 1-2, 3-4, 5-6 and
    // 7-8 over every live particle, head first; a particle whose step fails is freed. The vertex
    // passes flip each particle's buffers first.
    void passVertexRoutine9();
    void passVertexRoutine10();
    void passVertexCustom();
    void passLifeFade();
    void passLifeTrack();
    void passLifeDelayed();
    void passLifeCurve();

    // ---- the frame step (particle_frame.cpp) ----

    // One step: the transform, this frame's emission, the vertex-type extra block, the attached
    // direction and the particle passes. False once the generator has ended (stopped, running and
    // no particle counted this frame); its feedback is then stopped and bits 0-2 of mState cleared.
    bool update() override;
    // A particle just taken from the pool: placed, its vertex block and life record started, and
    // params.mWeight set to its starting fade. False, with only the placement's checks done, when
    // it cannot be placed; the caller frees it. The kinds call it before their own set-up.
    virtual bool initParticle(ParticleRecord& particle, ParticleSpawnParams& params);
    // Zeroes mLiveCount (the kinds' passes count it up), then the vertex pass of the update routine
    // and the life pass of the life mode. False when no particle is left. Kinds call it first.
    virtual bool updateParticles();
    // Every live particle's vertex block brought up to the frame's final transform; frees nothing.
    void postUpdate() override;
    // One particle's share of postUpdate: the frame flags reset to the template, then the vertex
    // type's finishing form unless its block is frozen or dead. The routine's result.
    bool finishParticle(ParticleRecord& particle);
    // One step of one particle outside the passes (the unit generator's driving particles): flip,
    // then the update routine. False when the particle is dead.
    bool stepParticle(ParticleRecord& particle, void* vertexBlock);
    // Vertex types 3 and 4: the extra block kept up to date outside the frame step; `skipChain`
    // leaves the chain of type 4 where it is once started. Only called while mpVertexExtra exists.
    void updateVertexExtra(bool skipChain);
    // A particle's trail smoothed into `out` (64-byte points, room for count + subdivisions x
    // (count - 1) of them followed by count 16-byte scratch points). The points made.
    u32 buildSmoothStrip(ParticleRecord& particle, void* out, u32 count, u32 subdivisions);

    // The particle's vertex block (mVertexBlockSize bytes) in the pool buffer; null when the vertex
    // type has none or the pool holds no such block.
    u8* vertexBlockOf(const ParticleRecord& particle) const;
    // The particle's direction point in the extra-point area (mExtraPointSize apart); null without a
    // pool buffer or when the point would run past it. Whether the area's points are that large is
    // the caller's check.
    ParticleDirection* extraPointOf(const ParticleRecord& particle) const;
    // The particle's direction point from the element's draw material turned by `matrix`; nothing
    // when the particle has no such point (extraPointOf).
    void setExtraPoint(const ParticleRecord& particle, const Matrix44& matrix) const;
    // The particle's motion vector (its vertex block's first three floats) normalised, as it is when
    // shorter than 2^-23; zero without a vertex block. w 0.
    Vector4 motionDirectionOf(const ParticleRecord& particle) const;
    // The particle's life record (mLifeRecordSize bytes, its fade value first); null as above.
    u8* lifeRecordOf(const ParticleRecord& particle) const;
    // Walks the active list head first: flips each particle with the frame flags template when
    // `flip`, then `step(particle, vertexBlock)`; a false result frees the particle and the walk
    // goes on at the one that followed it.
    template <class Step> void walkParticles(bool flip, Step&& step) {
        for (ParticleRecord* p = mpActiveHead; p != nullptr;) {
            if (flip)
                p->flipBuffers(mFrameFlagsTemplate);
            if (step(*p, vertexBlockOf(*p)))
                p = p->mpNext;
            else
                p = freeParticle(p);
        }
    }

    // The strip kinds provide these; the base has no trail of its own.
    // `out`: 64-byte strip points (B: 16-byte points); the points gathered.
    virtual u32 gatherTrailPoints(ParticleRecord&, void*, u32) { return 0; }
    virtual u32 gatherTrailPointsB(ParticleRecord&, void*, u32) { return 0; }
    // `n` 16-byte points into n + k (n - 1) 64-byte points; their count.
    virtual u32 subdivideStripCurve(void* out, const void* in, u32 n, u32 k);

    // ---- motion kinds shared by the kinds that rotate or carry a chain ----

    // A rotating particle's birth angles and angular velocity from three base/range pairs each
    // (`angleRanges`, `velocityRanges`, 24 bytes), or from the vec3 angle track at
    // `angleTrackOffset` of the particle block (0: none). B writes both halves of `vector`.
    void initMotionA(ParticleRecord& particle, Vector4& angles, Vector4& angularVelocity,
                     const EffectDataView& angleRanges, const EffectDataView& velocityRanges,
                     u32 angleTrackOffset);
    void initMotionB(ParticleRecord& particle, Vector4 vector[2], Vector3* velocity,
                     const EffectDataView& angleRanges, const EffectDataView& velocityRanges,
                     u32 angleTrackOffset);
    // Motion kind 3: the particle's own rope in its motion area, from the motion parameter block.
    void initMotionChain(ParticleRecord& particle, const EffectDataView& params);
    void updateMotionChain(ParticleRecord& particle, const EffectDataView& params);

    // ---- chains and strip paths (particle_chains.cpp) ----

    // The rope's start from its parameter block (`params`) at `root`, with the spawn direction and
    // the particle's frame flags; the chain's mode, N and track flags and times are the caller's.
    // Returns the mode bits (flags bits 12-15).
    u32 initChain(NodeChain& chain, const EffectDataView& params, const Vector4& root,
                  const Vector4& spawnDirection, u32 frameFlags);
    // One step of the rope: the root moved to `root`, the length, the directions, the solver step.
    void updateChain(NodeChain& chain, const EffectDataView& params, const Vector4& root,
                     const Vector4& spawnDirection, u32 frameFlags);
    // The same for a cloth's grid (its mChain the rope record): the strands laid out and stepped as
    // grid rows, each iteration's flutter first; the anchors hand the rows their displacement.
    u32 initChain(NodeGrid& grid, const EffectDataView& params, const Vector4& root,
                  const Vector4& spawnDirection, u32 frameFlags);
    void updateChain(NodeGrid& grid, const EffectDataView& params, const Vector4& root,
                     const Vector4& spawnDirection, u32 frameFlags);
    // Vertex type 4: the generator's own rope in the vertex-type extra block, rooted at the joint.
    virtual void initVertexChain();
    virtual void updateVertexChain();
    // The generator's rope (vertex type 4), or null without an extra block that holds it.
    NodeChain* vertexChain() const;
    // The point at the vertex block's path distance `distanceIndex` along half `half` of the
    // generator's rope, in the world. 0x400 at or beyond the rope's end; 0 without an extra block.
    u32 placeOnChain(const u8* vertexBlock, Vector4& out, u32 distanceIndex, u32 half);
    // A path point on the emission strip at the strip spawn record `spawn`, `offset` in the local
    // frame; a strip emission mode above 4 gives the joint's translation. Returns out.
    Vector4& placeOnStripModel(Vector4& out, const ParticleSpawnParams& spawn, const Vector3& offset);
    // A path particle leaves its path: a ballistic block along `lastStep` from the next step on.
    void releaseFromPath(ParticleRecord& particle, u8* vertexBlock, const Vector4& lastStep);
    // Vertex type 3: the draw strip part's cumulative arc lengths in the extra block.
    virtual void updateStripLengths(bool first);
    // For the element's start: false when the chain or path data indexes past its counts (a strip
    // path without a usable part, a rope of no points).
    bool checkPathData() const;

    // ---- path vertex routines (particle_paths.cpp) ----

    // Routines 3-6 at birth: the path block, both position halves, the result bits in the frame
    // flags.
    void initVertexStripPath(ParticleRecord& particle, u8* vertexBlock, const ParticleSpawnParams& spawn);
    void initVertexChainPath(ParticleRecord& particle, u8* vertexBlock, const ParticleSpawnParams& spawn);
    void initVertexTrackPath(ParticleRecord& particle, u8* vertexBlock, const ParticleSpawnParams& spawn);
    void initVertexAxisLine(ParticleRecord& particle, u8* vertexBlock, const ParticleSpawnParams& spawn);
    // Their steps (`finishing`: the post-update's form, no advance); false when the particle dies.
    bool updateVertexStripPath(ParticleRecord& particle, void* vertexBlock, bool finishing);
    bool updateVertexChainPath(ParticleRecord& particle, void* vertexBlock, bool finishing);
    bool updateVertexTrackPath(ParticleRecord& particle, void* vertexBlock, bool finishing);
    bool updateVertexAxisLine(ParticleRecord& particle, void* vertexBlock, bool finishing);
    // The world point of half `half`'s distance along the draw strip's part; 0x400 at the end of an
    // open path. Without an extra block 0, `out` untouched.
    u32 evalStripPathPoint(u8* vertexBlock, Vector4& out, u32 half);
    // A position track's local point scaled and placed; 0.
    u32 evalTrackPathPoint(const u8* vertexBlock, const Vector4& local, Vector4& out);
    // The point at half `half`'s distance along the routine's axis; 0x400 when the distance was at
    // or past an end.
    u32 evalAxisLinePoint(u8* vertexBlock, Vector4& out, u32 half);

private:
    // The local path point L carried into the world: turned by the block's angles, then on the
    // emission strip or through the joint.
    Vector4 placePathPoint(const u8* vertexBlock, const Vector4& local);
    // The four path routines share their step; `routine` 3-6.
    bool updatePathVertex(ParticleRecord& particle, u8* vertexBlock, bool finishing, u32 routine);
    void initPathVertex(ParticleRecord& particle, u8* vertexBlock, const ParticleSpawnParams& spawn,
                        u32 routine);
    // The point of half `half` of routine `routine`; `previousTime` evaluates the tracks at the
    // previous frame's time.
    u32 evalPathPoint(ParticleRecord& particle, u8* vertexBlock, Vector4& out, u32 half, u32 routine,
                      bool previousTime);
    // The rope's directions, tracks and randoms as a start (`first`) or a step sets them.
    void setChainDirections(NodeChain& chain, const EffectDataView& params, const Vector4& spawnDirection,
                            u32 frameFlags, bool first, Vector4& second, bool& hasSecond);
    // The rope's start and step; `grid` (null for a rope) is the grid whose record `chain` is.
    u32 initChainOrGrid(NodeChain& chain, NodeGrid* grid, const EffectDataView& params, const Vector4& root,
                        const Vector4& spawnDirection, u32 frameFlags);
    void updateChainOrGrid(NodeChain& chain, NodeGrid* grid, const EffectDataView& params,
                           const Vector4& root, const Vector4& spawnDirection, u32 frameFlags);

public:
    // ---- motion kinds and their routines (particle_motion_kinds.cpp, particle_motion_routines.cpp) ----
    // `params` is the motion parameter block the kind hands over; the motion area layouts are in
    // particle_motion_area.h.

    // Bits of a particle's mParticleState the motion kinds own.
    static constexpr u32 kStateMotionLengthIntegrates = 1u << 9;
    static constexpr u32 kStateMotionChainReset = 1u << 13; // kind 5: the chain is laid again
    static constexpr u32 kStateMotionLengthFromTrack = 1u << 22;
    // The scale, offset or drift follows its live track (the randoms kept in its rate slot).
    static constexpr u32 kStateMotionVectorFromTrack = 1u << 23;
    // mFrameFlags: the post-update asks applyMotionPostStep to place the particle's points again.
    static constexpr u16 kFrameMotionPostStep = 1u << 11;

    // The particle's motion area, mRecordSize bytes from its record start.
    u8* motionAreaOf(ParticleRecord& particle) const;
    // For the element's start: false, with the owner's creation error set, when the motion word's
    // kind spaces its points by n - 1 (line, offset template, linked form) and has fewer than 2.
    bool acceptMotionPoints(u32 motionWord, const EffectDataView& params);

    // A new particle's motion area by its motion word, after initParticle. Kinds above 6 go to the
    // owner's initCustomMotion.
    void initMotion(ParticleRecord& particle, const EffectDataView& params, const ParticleSpawnParams& spawn);
    // One step of the motion area; false when the chain ended (kinds 4 and 6) and the particle is
    // to be freed.
    bool updateMotion(ParticleRecord& particle, const EffectDataView& params);
    // After the post-update: the points of every particle marked kFrameMotionPostStep placed again,
    // both halves, by the first live particle's motion kind.
    void applyMotionPostStep(const EffectDataView& params);

    // Kind 1: the template points at params +112 through the particle's matrix and its scale.
    void initMotionTemplate(ParticleRecord& particle, const EffectDataView& params);
    void updateMotionTemplate(ParticleRecord& particle, const EffectDataView& params);
    // Kind 2: the trail of positions eased towards its anchor, or free once it tore off.
    void updateMotionTrail(ParticleRecord& particle);
    // Kind 4: n points along the turned motion axis up to the line's length. The step is false
    // when the length fell to 0. The base sets up the angles and length of `state` (kinds 4 and 6).
    void initMotionLineBase(ParticleRecord& particle, struct TrailMotionRecord& state,
                            const EffectDataView& params);
    void initMotionLine(ParticleRecord& particle, const EffectDataView& params);
    bool updateMotionLine(ParticleRecord& particle, const EffectDataView& params);
    // Kind 6: kind 4's line plus per-point jitter, scaled per axis by the offset vector.
    void initMotionOffsetTemplate(ParticleRecord& particle, const EffectDataView& params);
    bool updateMotionOffsetTemplate(ParticleRecord& particle, const EffectDataView& params);
    // Kind 5, sub-kinds 1 and 2: the heading's angles, base offset and anchor.
    void initMotionHeading(ParticleRecord& particle, const EffectDataView& params);
    void initMotionHeadingDrift(ParticleRecord& particle, const EffectDataView& params);

    // The Euler angles (mDrawBits order) that turn the facing axis onto the particle's spawn
    // direction, or the joint's rotation without one; w 0. Returns out.
    Vector4& calcFacingAngles(Vector4& out, const ParticleRecord& particle) const;
    // Kind 0: the history shifted once a frame (in its first step), the points rebuilt from it.
    void stepPathHistory(ParticleRecord& particle);
    // The current half of the points (and the previous one with `both`) of kinds 1, 4 and 6.
    void placeTemplatePoints(ParticleRecord& particle, const EffectDataView& params, bool both);
    void placeLinePoints(ParticleRecord& particle, const EffectDataView& params, bool both);
    void placeOffsetTemplatePoints(ParticleRecord& particle, const EffectDataView& params, bool both);
    // Kind 5, sub-kind 0: two axes and a length, the length following a target in the linked form.
    void initMotionLinked(ParticleRecord& particle, const EffectDataView& params);
    void updateMotionLinked(ParticleRecord& particle, const EffectDataView& params);
    // Kind 5, sub-kinds 1 and 2: the heading in the world frame (and the drift) per step.
    void updateMotionHeading(ParticleRecord& particle, const EffectDataView& params);
    void updateMotionHeadingDrift(ParticleRecord& particle, const EffectDataView& params);
    // Kind 5, sub-kind 3: a point of the motion block's own spawn shape.
    void initMotionShapePoint(ParticleRecord& particle, const EffectDataView& params);

    // ---- vertex blocks and their routines (particle_motion.cpp) ----

    // The vertex update routine, kind bits 20-23.
    static constexpr u32 kVertexRoutineShift = 20;
    // Bits of the collision step's result.
    static constexpr u32 kCollideKill = 0x1;
    static constexpr u32 kCollideHit = 0x10;
    static constexpr u32 kCollideNextStep = 0x20; // the response replaced the next step

    // A new particle's vertex block: the header, then the initialiser of the element's vertex
    // update routine. `vertexBlock` is the particle's block of mVertexBlockSize bytes, 16-aligned.
    void initVertexBlock(ParticleRecord& particle, u8* vertexBlock, const ParticleSpawnParams& spawn);
    // Routines 1 and 2 (a BallisticVertexBlock, a VertexMotionBlock): direction, speed, gravity and
    // the tracks that drive them; frame flags 0x180.
    void initVertexBallistic(ParticleRecord& particle, u8* vertexBlock, const ParticleSpawnParams& spawn);
    void initVertexDamped(ParticleRecord& particle, u8* vertexBlock, const ParticleSpawnParams& spawn);
    // Routines 9 and 10: the same fields without tracks or follow countdown.
    void initVertexBallisticSimple(ParticleRecord& particle, u8* vertexBlock,
                                   const ParticleSpawnParams& spawn);
    void initVertexDampedSimple(ParticleRecord& particle, u8* vertexBlock, const ParticleSpawnParams& spawn);

    // Routine 0: the particle placed again at its spawn point under the joint (both halves, no
    // motion between frames). False when a collision kills it; `finishing` skips the collision.
    bool updateVertexAttached(ParticleRecord& particle, void* vertexBlock, bool finishing);
    // One step of routine 1 (a BallisticVertexBlock) from the flipped current position. False when
    // the particle is dead.
    bool updateVertexBallistic(ParticleRecord& particle, void* vertexBlock);
    // One step of routine 2 (a VertexMotionBlock); `collide` false skips the collision step.
    bool updateVertexDamped(ParticleRecord& particle, void* vertexBlock, bool collide);
    // The swirl (a SwirlVertexBlock) after the damped step moved the current position: the centre
    // takes it, the swirl turns and the particle goes to the swirl point. False when a collision
    // kills it.
    bool updateVertexSwirl(ParticleRecord& particle, void* vertexBlock, bool collide);
    // One particle of routine 8 (damped without collision, swirl with it) and of routine 11 (the
    // simple damped step, swirl without collision), each started from the swirl centre.
    bool stepSwirlVertex(ParticleRecord& particle, void* vertexBlock);
    bool stepSwirlVertexSimple(ParticleRecord& particle, void* vertexBlock);
    // The collision of a step from `previous` by `step` to `position`, whose next step is
    // `nextStep` (both may be changed by a bounce): the radius ramp, the skip countdown, then the
    // ground plane or the scene. The result bits (kCollide...).
    u32 collideVertex(void* vertexBlock, const Vector4& previous, const Vector4& step, Vector4& position,
                      Vector4& nextStep);
    // The same against the horizontal plane at the joint's height plus the sub-block's offset.
    u32 collideVertexPlane(void* vertexBlock, const Vector4& previous, const Vector4& step, Vector4& position,
                           Vector4& nextStep);

private:
    // The ballistic and damped initialisers share all but the acceleration vector.
    template <bool kBallistic>
    void initVertexMotion(ParticleRecord& particle, u8* vertexBlock, const ParticleSpawnParams& spawn);
    template <bool kBallistic>
    void initVertexMotionSimple(ParticleRecord& particle, u8* vertexBlock, const ParticleSpawnParams& spawn);
    // The ballistic (a BallisticVertexBlock) or damped (a VertexMotionBlock) step of one particle.
    template <bool kBallistic>
    bool stepVertexMotion(ParticleRecord& particle, void* vertexBlock, bool collide);
    // Motion flags 0x100 (and, when the joint is followed, 0x200 / 0x400) of a particle born while
    // the joint moves.
    u16 followFlags(bool withCountdown, u16* randomSource, u16& countdown);

public:
    // ---- scene collision, bounces and emission directions (particle_collision.cpp) ----

    // The scene collision of a particle that moved by `step` from `previous` to `position`, whose
    // next step is `nextStep`: a contact bounces it (both may change) while it has bounces left,
    // else ends in hitResponse; hit effects and the owner's hit hooks as the collision sub-block
    // asks. The result bits (0 without a contact).
    u32 collideParticle(void* vertexBlock, const Vector4& previous, const Vector4& step, Vector4& position,
                        Vector4& nextStep);
    // The bounce at `contact` (normal `normal`): the reflected step scaled by the particle's bounce
    // factor into `nextStep`, `position` pushed out of the surface, one bounce used.
    u32 bounceParticle(void* vertexBlock, const Vector4& contact, const Vector4& normal, const Vector4& step,
                       f32 radius, bool swept, Vector4& position, Vector4& nextStep);
    // The emission axis turned by `angles`, blended with `spawnDirection` under frame flag 0x80 and
    // carried into the joint's frame unless frame flag 0x200 keeps it there; w 0. Returns out.
    Vector4& calcEmitDirection(Vector4& out, const Vector3& angles, const Vector4& spawnDirection,
                               u32 frameFlags);
    // The direction the spawn shape gives a local spawn point; w 0. Returns out.
    Vector4& calcShapeDirection(Vector4& out, const Vector4& point) const;
    // The vertex (triangle) of the emission strip a particle with `serial` spawns on, by the
    // common block's strip pick flags, written into the strip pick of `params`. False, and
    // `params` untouched, when the strip or the chosen part has none to pick.
    bool selectStripVertex(ParticleSpawnParams& params, u32 serial);
    bool selectStripTriangle(ParticleSpawnParams& params, u32 serial);
    // The pick, then the strip's point and direction there (true: in world space, as the samplers
    // say). False when nothing could be picked.
    bool pickStripVertex(ParticleSpawnParams& params, Vector4& point, Vector4& direction, u32 serial);
    bool pickStripTriangle(ParticleSpawnParams& params, Vector4& point, Vector4& direction, u32 serial);

    // ---- fields ----
    ParticleRecord* mpActiveHead = nullptr; // live particles, oldest first
    ParticleRecord* mpActiveTail = nullptr;
    ParticleRecord* mpFreeHead = nullptr; // free records: taken at the head, returned at the tail
    ParticleRecord* mpFreeTail = nullptr;
    u32 mRecordInitFlags = 0; // each new particle's state flags; 0x4000 under a mirrored joint
    // Byte offsets within the pool buffer of the life records, the vertex blocks and the extra
    // point blocks (0: none).
    u32 mLifeRecordOffset = 0;
    u32 mVertexOffset = 0;
    u32 mExtraPointOffset = 0;
    u16 mCapacity = 0;
    u16 mLiveCount = 0;  // alive after the last update
    u16 mRecordSize = 0; // the kind's record, a multiple of 16
    u16 mStride = 0;     // record plus the kind's extra bytes, a multiple of 16
    u16 mLifeRecordSize = 0;
    u16 mVertexBlockSize = 0;
    u16 mExtraPointSize = 0; // 48 or 0
    u16 mFrameFlagsTemplate = 0;
    u16 mPartIndex = 0; // the part of the bound strips
    u16 mCountdown = 0; // frames left in the emission state
    u16 mSpreadCount = 0;
    u8 mShapeKind = 0;
    u8 mShapeDirMode = 0;
    // Bits 0-7 spawn frame mode; 8-11 LOD table; 12-15 common +48 bits 0-3; 16-19 the rotation's
    // Euler order; 20-23 the motion axis; 24-27 the facing axis (6: none).
    u32 mDrawBits = 0;
    // Bits 0-3 Euler order and 4-7 axis of the vertex routines; 8 and 9 the attached direction's
    // current and previous halves; 10 particles own their units; 11-13 orientation and scale
    // flags; 14 the extra block's emitters started since the last random reset.
    u32 mGenFlags = 1u << 9;
    u8 mTexIndexBase = 0;
    u8 mTexIndexCount = 0;
    EffectDataView mVertexSubBlock; // the vertex type's sub-block of the draw block, or empty
    u32 mPacketFlags = 0;           // the draw packet's flags
    f32 mRandomScale = 1.0f;
    f32 mWorldScale = 1.0f;
    Vector4 mScaledAxisX{};
    Vector4 mScaledAxisY{};
    Vector4 mScaledAxisZ{};
    Vector4 mPosition{};
    Vector4 mAxisScale{};
    Vector4 mFrameOffset{};
    Vector4 m3DScale{1.0f, 1.0f, 1.0f, 0.0f};
    u32 mColorA0 = 0;
    u32 mColorA1 = 0;
    u32 mColorB0 = 0;
    u32 mColorB1 = 0;
    u32 mKindWords[2] = {}; // the kinds'
    f32 mFirstScalarBase = 1.0f;
    f32 mFirstScalarRange = 0.0f;
    EffectDataView mParticleParams; // the particle block from +32, or empty
    u8 mColorMode = 0;
    u8 mQualitySkip = 0;
    u8 mQualityCarry = 0;
    u8 mSpawnFlags = 0;
    u32 mEmittedCount = 0;
    u32 mEmitFrameCount = 0;
    f32 mPeriodRamp = 0.0f;
    f32 mPauseRamp = 0.0f;
    u16 mCountTrackRandom = 0;
    u16 mPeriodsLeft = 0;
    f32 mStretchRate = 0.01f;
    u32 mAttachSize = 0;
    void* mpAttachArea = nullptr;
    ParticleDirection* mpDirection = nullptr;
    u8* mpVertexExtra = nullptr;
    GeneratorLight* mpLightColor = nullptr;
    void* mpStripBuffers = nullptr;
};
