#pragma once

// The grass winds, as far as the scene system reads them: a travelling wave of wind (amplitude,
// frequency, phase reached) over a region, with a kind word, a wind group and a priority, and the
// queries through which consumers read its region and its shader rows. Every wind is registered
// with the scene system from its construction to its destruction; point and line winds also keep
// the handle of their leaf in the scene's wind tree.
//
// Each frame a wind moves (phase, swing oscillator), then late-moves (the world geometry of point
// and line winds); consumers query it after that.

#include "engine/app/unit/unit_ref.h"
#include "engine/core/math/geometry_types.h"
#include "engine/model/vegetation/grass_effect.h"
#include "engine/render/scene_system/scene_system.h"

class uGrassWind : public uGrassEffect {
    DV_DECLARE_ABSTRACT_CLASS(uGrassWind)
public:
    // Kind words (mEffectType); callers select winds by a mask of them.
    static constexpr u32 kDirectional = 1;
    static constexpr u32 kPoint = 2;
    static constexpr u32 kLine = 4;
    static constexpr u32 kGlobal = 0;
    // What the scene system's wind tree reads of a wind; installed with the wind classes.
    static const SceneWindHooks kSceneHooks;

    // The swing oscillator of the directional and point winds (vegetation/wind_swing.h).
    class cSwingParameters;

    // Registers the wind with the scene system.
    uGrassWind();
    // Unregisters it and takes its leaf out of the wind tree.
    ~uGrassWind() override;

    void registerProperties(DvPropertyList* list) override;
    // Category 7 (local winds), priority 255 minus the low 8 bits of mPriority.
    void getSortKey(s32* category, s32* priority) override;

    // Each query writes `out` and returns it. They only read the wind; recording threads may ask.
    // The field's world box (minimum, maximum; fourth components 0). The base leaves `out` alone.
    virtual Vector3Pair* getBounds(Vector3Pair* out);
    // The wind's centre row and axis row for the shaders. The base: all zero.
    virtual Vector4* getCenter(Vector4* out);
    virtual Vector4* getAxis(Vector4* out);
    // The unit direction of the wind at `position` (fourth component 0). The base: zero.
    virtual Vector4* getDirectionAt(Vector4* out, const Vector3* position);
    // The swing at `position`, with an extra phase of *phaseOffset radians. The base: zero.
    virtual Vector4* getWindAt(Vector4* out, const Vector3* position, const f32* phaseOffset);
    // The force the wind exerts at `position` (fourth component 0). The base: zero.
    virtual Vector4* getForceAt(Vector4* out, const Vector3* position);
    // The wind's scene-tree handle, or null for winds that are never in the tree (directional and
    // global winds, and the base).
    virtual SceneCullHandle* getTrailer();

    u32 priorityByte() const { return mPriority & 0xFFu; }

    u32 mEffectType = kGlobal; // set by each kind
    f32 mAmplification = 100.0f;
    f32 mFrequency = 1.0f;
    f32 mPhase = 1.0f;
    f32 mElapsedPhase = 0.0f;
    u32 mWindGroup = 1; // a consumer's group mask must share a bit

protected:
    // mElapsedPhase += this unit's delta (frames) x mPhase / fps x `speed`, wrapped below 2 pi.
    void advancePhase(f32 speed);

    // Filled by the scene when a point or line wind enters the wind tree.
    SceneCullHandle mCullHandle{};
};

#include "engine/model/vegetation/wind_swing.h"

// The unit a point or line wind follows: a uCoord, or a joint of one. Held by reference, so a
// deleted parent reads as gone rather than as freed memory.
struct GrassWindParent {
    // Follows `unit` when it is a uCoord; anything else clears the reference.
    void set(DvObject* unit);
    DvObject* get() const { return mUnit.get(); }
    // Set, but no longer new or alive (or deleted).
    bool isDead() const { return !mUnit.empty() && mUnit.alive() == nullptr; }
    void reset() { mUnit.reset(); }
    // `local` placed by joint `jointNo` of the parent (its own matrix for a joint it lacks); `local`
    // itself without a parent. Fourth component 0.
    Vector3 place(const Vector3& local, s32 jointNo) const;

    UnitRef mUnit;
};

// A plane wave everywhere in the world, along mDirection.
class uGrassWindDirection : public uGrassWind {
    DV_DECLARE_CLASS(uGrassWindDirection)
public:
    explicit uGrassWindDirection(const Vector3& direction = Vector3{0.0f, 0.0f, 1.0f, 0.0f});

    void registerProperties(DvPropertyList* list) override;
    // The oscillator, then the phase at the oscillator's current speed.
    void move() override;
    // Moves the phase so that the wave stays where it was in the world.
    void shiftOrigin(Vector3& offset, Vector3& origin) override;
    // Category 8 (directional winds).
    void getSortKey(s32* category, s32* priority) override;
    // Everywhere: -10000 to 10000 on each axis.
    Vector3Pair* getBounds(Vector3Pair* out) override;
    // (mDirection, 0).
    Vector4* getCenter(Vector4* out) override;
    Vector4* getDirectionAt(Vector4* out, const Vector3* position) override;
    Vector4* getWindAt(Vector4* out, const Vector3* position, const f32* phaseOffset) override;
    // mDirection x (sin(p . mDirection x mFrequency + mElapsedPhase) + 1) x mAmplification.
    Vector4* getForceAt(Vector4* out, const Vector3* position) override;

    Vector3 mDirection; // not normalised: its length scales the force
    cSwingParameters mParam;
};

// A radial wave around a point, fading to nothing at mAttenuation; the point may follow a joint.
class uGrassWindPoint : public uGrassWind {
    DV_DECLARE_CLASS(uGrassWindPoint)
public:
    explicit uGrassWindPoint(const Vector3& point = Vector3{}, f32 attenuation = 100.0f);

    void registerProperties(DvPropertyList* list) override;
    // The oscillator, then the phase at the oscillator's current speed.
    void move() override;
    // The world centre and box. A parent that is no longer alive is dropped and the wind ends with
    // it, keeping the local point as its world point.
    void lateMove() override;
    // The sphere around mBounds.
    bool getBoundingSphere(f32* x, f32* y, f32* z, f32* radius) override;
    // An unparented point moves with the origin; a parent shifts itself.
    void shiftOrigin(Vector3& offset, Vector3& origin) override;

    // mBounds.
    Vector3Pair* getBounds(Vector3Pair* out) override;
    // (mWorldPoint, mAttenuation).
    Vector4* getCenter(Vector4* out) override;
    // Away from the centre; zero at the centre itself.
    Vector4* getDirectionAt(Vector4* out, const Vector3* position) override;
    // The swing, faded with the distance.
    Vector4* getWindAt(Vector4* out, const Vector3* position, const f32* phaseOffset) override;
    // Away from the centre, the wave faded to zero at mAttenuation.
    Vector4* getForceAt(Vector4* out, const Vector3* position) override;
    SceneCullHandle* getTrailer() override { return &mCullHandle; }

    Vector3Pair mBounds{}; // world box of the field
    Vector3 mWorldPoint;
    Vector3 mPoint; // local to the parent's joint with a parent, else in the world
    f32 mAttenuation;
    GrassWindParent mpParent;
    s32 mParentNo = -1; // joint number passed to the parent's getJointMatrix
    cSwingParameters mParam;
};

// A radial wave around a segment, its radius running from the tail's to the head's; both ends may
// follow joints of one parent.
class uGrassWindLine : public uGrassWind {
    DV_DECLARE_CLASS(uGrassWindLine)
public:
    explicit uGrassWindLine(const Vector3& tail = Vector3{}, const Vector3& head = Vector3{},
                            f32 attenuation = 100.0f);

    void registerProperties(DvPropertyList* list) override;
    // The phase at speed 1.
    void move() override;
    // The world ends and box; a dead parent ends the wind as for the point wind.
    void lateMove() override;
    // The sphere around mBounds.
    bool getBoundingSphere(f32* x, f32* y, f32* z, f32* radius) override;
    // Unparented ends move with the origin.
    void shiftOrigin(Vector3& offset, Vector3& origin) override;

    // mBounds.
    Vector3Pair* getBounds(Vector3Pair* out) override;
    // (mWorldTail, mTailAttenuation).
    Vector4* getCenter(Vector4* out) override;
    // (mWorldAxis, mHeadAttenuation - mTailAttenuation).
    Vector4* getAxis(Vector4* out) override;
    // Away from the closest point of the segment, faded to zero at the radius there.
    Vector4* getForceAt(Vector4* out, const Vector3* position) override;
    SceneCullHandle* getTrailer() override { return &mCullHandle; }

    Vector3Pair mBounds{}; // world box of the capsule
    Vector3 mWorldTail;
    Vector3 mWorldAxis; // world head minus world tail
    Vector3 mHeadPoint; // local to the head joint with a parent
    Vector3 mTailPoint; // local to the tail joint with a parent
    f32 mHeadAttenuation;
    f32 mTailAttenuation;
    GrassWindParent mpParent;
    s32 mHeadParentNo = -1;
    s32 mTailParentNo = -1;
};

// The wind of a grid wind unit, without a region of its own. No consumer's kind mask selects it
// (its kind word is 0): units that hold it ask it directly.
class uGrassWindGlobal : public uGrassWind {
    DV_DECLARE_CLASS(uGrassWindGlobal)
public:
    uGrassWindGlobal();

    void registerProperties(DvPropertyList* list) override;
    // Drops a grid wind that is no longer alive; the global wind has no phase of its own.
    void move() override;
    // The normalised force; zero where there is none.
    Vector4* getDirectionAt(Vector4* out, const Vector3* position) override;
    // The grid wind's force at `position`; zero without one.
    Vector4* getForceAt(Vector4* out, const Vector3* position) override;

    UnitRef mpWind; // the grid wind unit
    // Saved, loaded and animated with the wind; nothing here reads them.
    f32 mStiffness = 1.0f;
    f32 mDamper = 0.5f;
    f32 mPhaseCoefficient = 2.0f;
    f32 mPhaseAttenuation = 0.4f;
};
