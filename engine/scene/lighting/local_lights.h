#pragma once

// The positioned lights: point, capsule (a segment), spot (a cone with a target and a projection)
// and cuboid (a box lit along its depth). All are bounded: they report a bounding sphere, sort into
// the local-light category and are culled by their box. The point, capsule and spot lights may
// follow a joint of a coordinate unit; the point and spot lights may be clipped to a limit-range
// box.

#include "engine/app/unit/unit_ref.h"
#include "engine/core/math/vector_math.h"
#include "engine/scene/lighting/light.h"

class uCoord;

// A parent or target unit with the joint it is followed at.
struct LightJointRef {
    // Forgets the unit once it is neither new nor alive.
    void dropDead();
    // The unit's joint matrix, or null without a unit (or when it has no such joint).
    const Matrix44* matrix(s32 jointNo) const;
    // Follows `unit` when it is a uCoord; anything else clears the reference.
    void set(DvObject* unit);
    DvObject* get() const { return mUnit.get(); }
    bool empty() const { return mUnit.get() == nullptr; }

    UnitRef mUnit;
};

class uPointLight : public uLight {
    DV_DECLARE_CLASS(uPointLight)
public:
    static constexpr u32 kKind = 2;

    uPointLight();
    ~uPointLight() override = default;

    void registerProperties(DvPropertyList* list) override;
    void lateMove() override;
    // The stored position moves with the origin unless a parent places the light.
    void shiftOrigin(Vector3& offset, Vector3& origin) override;
    bool projectToSH(cDraw* ctx, const f32 sphere[4], ShLighting* out) override;
    bool getLimitRange(f32 out[20]) override;
    void setLimitRange(const f32 in[20]) override;

    Vector4 mPos{};
    Vector4 mWorldPos{};
    Vector4 mProjectionAngle{}; // radians about x, y, z
    f32 mStart = 100.0f;
    f32 mEnd = 3000.0f;
    LightJointRef mpParent;
    s32 mParentNo = -1;
    Obb mRangeOBB{identityMatrix(), Vector3{200.0f, 200.0f, 200.0f, 0.0f}};
};

class uCapsuleLight : public uLight {
    DV_DECLARE_CLASS(uCapsuleLight)
public:
    static constexpr u32 kKind = 5;

    uCapsuleLight();
    ~uCapsuleLight() override = default;

    void registerProperties(DvPropertyList* list) override;
    void lateMove() override;
    void shiftOrigin(Vector3& offset, Vector3& origin) override;

    Vector4 mPos0{};
    Vector4 mPos1{1.0f, 1.0f, 1.0f, 0.0f};
    Vector4 mWorldPos0{};
    Vector4 mWorldPos1{1.0f, 1.0f, 1.0f, 0.0f};
    f32 mStart = 100.0f;
    f32 mEnd = 3000.0f;
    LightJointRef mpParent;
    s32 mParentNo = -1;
};

class uSpotLight : public uLight {
    DV_DECLARE_CLASS(uSpotLight)
public:
    static constexpr u32 kKind = 3;
    static constexpr f32 kProjectionNear = 10.0f;

    uSpotLight();
    ~uSpotLight() override = default;

    void registerProperties(DvPropertyList* list) override;
    void lateMove() override;
    // The stored position moves unless a parent places the light; the target point always does.
    void shiftOrigin(Vector3& offset, Vector3& origin) override;
    bool projectToSH(cDraw* ctx, const f32 sphere[4], ShLighting* out) override;
    bool getLimitRange(f32 out[20]) override;
    void setLimitRange(const f32 in[20]) override;

    Vector4 mPos{};
    Vector4 mDir{0.0f, 0.0f, 1.0f, 0.0f};
    Vector4 mTargetPos{0.0f, 0.0f, 1.0f, 0.0f};
    Vector4 mWorldPos{};
    Vector4 mWorldDir{0.0f, 0.0f, 1.0f, 0.0f};
    f32 mStart = 100.0f;
    f32 mEnd = 3000.0f;
    f32 mCone = 30.0f;   // full angle, degrees
    f32 mSpread = 10.0f; // soft edge inside the cone, degrees
    bool mTargetMode = false;
    LightJointRef mpParent;
    LightJointRef mpTarget;
    s32 mParentNo = -1;
    s32 mTargetNo = -1;
    f32 mProjectionWrap = 1.0f;
    f32 mFalloff = 1.0f;
    Obb mRangeOBB{identityMatrix(), Vector3{200.0f, 200.0f, 200.0f, 0.0f}};
};

class uCuboidLight : public uLight {
    DV_DECLARE_CLASS(uCuboidLight)
public:
    static constexpr u32 kKind = 6;

    uCuboidLight();
    ~uCuboidLight() override = default;

    void registerProperties(DvPropertyList* list) override;
    void lateMove() override;
    void shiftOrigin(Vector3& offset, Vector3& origin) override;

    Vector4 mPos{0.0f, 1000.0f, 0.0f, 0.0f}; // centre of the near face
    Vector4 mDir{0.0f, 0.0f, 1.0f, 0.0f};
    Vector4 mUpDir{0.0f, 1.0f, 0.0f, 0.0f};
    f32 mWidth = 1000.0f;
    f32 mHeight = 1000.0f;
    f32 mIncreaseStart = 50.0f; // also the near plane
    f32 mIncreaseEnd = 100.0f;
    f32 mDecreaseStart = 2000.0f;
    f32 mDecreaseEnd = 3000.0f; // also the far plane
    f32 mSpread = 0.2f;
    f32 mProjectionWrap = 1.0f;
};
