#pragma once

// Grass marks: units that tag a sphere (point mark) or a capsule (line mark) of the grass with three
// values the grass shaders apply inside it. A mark is in the grass system's mark list from its
// construction to its destruction; the system hands the marks overlapping a grass draw to the
// shaders as rows (values, centre, axis). Either kind may follow joints of a coordinate unit.
//
// Each frame a mark moves (its animation), then late-moves (world geometry and bounds).

#include "engine/core/math/geometry_types.h"
#include "engine/model/grass_wind.h"
#include "engine/model/vegetation/grass_effect.h"
#include "engine/model/vegetation/grass_system.h"

class uGrassMark : public uGrassEffect {
    DV_DECLARE_ABSTRACT_CLASS(uGrassMark)
public:
    // Kind words (mEffectType): 16 marks a mark, 2 and 4 the shape as for the winds.
    static constexpr u32 kPointMark = 18;
    static constexpr u32 kLineMark = 20;

    // Leaves the grass system's mark list (nothing when the system has gone or evicted it).
    ~uGrassMark() override;

    void registerProperties(DvPropertyList* list) override;
    // The animation only.
    void move() override;
    // The sphere around mBounds.
    bool getBoundingSphere(f32* x, f32* y, f32* z, f32* radius) override;

    // The queries write `out` and return it; recording threads may ask while nothing moves the mark.
    // The world box of the mark (minimum, maximum; fourth components 0).
    virtual Vector3Pair* getBounds(Vector3Pair* out);
    // The centre row and the axis row of the shaders. The base: zero.
    virtual Vector4* getCenter(Vector4* out);
    virtual Vector4* getAxis(Vector4* out);

    u32 mEffectType;
    f32 mMark = 1.0f;
    f32 mFreeze = 0.0f;
    f32 mColorTeak = 0.0f;
    Vector3Pair mBounds{};
    GrassWindParent mpParent; // the unit the mark follows; a deleted one reads as gone

protected:
    // Priority 127, no animation; joins the grass system's mark list.
    explicit uGrassMark(u32 effectType);
    // The parent is dropped, and the mark ends, once the parent is no longer alive.
    void dropDeadParent();
};

class uGrassMarkPoint : public uGrassMark {
    DV_CLASS_COMMON(uGrassMarkPoint)
    static GrassClassRecord<uGrassMarkPoint> sDTI;

public:
    // The world point and box are the local ones until the first late move: the grass system may
    // read the mark from its registration on.
    explicit uGrassMarkPoint(const Vector3& point = Vector3{}, f32 attenuation = 100.0f);

    void registerProperties(DvPropertyList* list) override;
    // The world point through the parent's joint, and the box of the sphere around it.
    void lateMove() override;
    // An unparented point moves with the origin; a parent shifts itself.
    void shiftOrigin(Vector3& offset, Vector3& origin) override;

    // (mWorldPoint, mAttenuation).
    Vector4* getCenter(Vector4* out) override;
    // mBounds.
    Vector3Pair* getBounds(Vector3Pair* out) override;

    Vector3 mWorldPoint;
    Vector3 mPoint; // local to the parent's joint with a parent
    f32 mAttenuation;
    s32 mParentNo = -1;
};

class uGrassMarkLine : public uGrassMark {
    DV_CLASS_COMMON(uGrassMarkLine)
    static GrassClassRecord<uGrassMarkLine> sDTI;

public:
    // Both radii `attenuation`; the world ends and box are the local ones until the first late move.
    explicit uGrassMarkLine(const Vector3& tail = Vector3{}, const Vector3& head = Vector3{},
                            f32 attenuation = 100.0f);

    void registerProperties(DvPropertyList* list) override;
    // The world ends through the parent's joints, and the box around both end spheres.
    void lateMove() override;
    // Unparented ends move with the origin.
    void shiftOrigin(Vector3& offset, Vector3& origin) override;

    // (mWorldTail, mTailAttenuation).
    Vector4* getCenter(Vector4* out) override;
    // (mWorldAxis, mHeadAttenuation - mTailAttenuation).
    Vector4* getAxis(Vector4* out) override;
    Vector3Pair* getBounds(Vector3Pair* out) override;

    Vector3 mWorldTail;
    Vector3 mWorldAxis; // world head minus world tail
    Vector3 mHeadPoint; // local to the head joint with a parent
    Vector3 mTailPoint; // local to the tail joint with a parent
    f32 mHeadAttenuation;
    f32 mTailAttenuation;
    s32 mHeadParentNo = -1;
    s32 mTailParentNo = -1;
};
