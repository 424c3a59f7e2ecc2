#pragma once

// The unit with a place in the world: position, rotation and scale, its local and world matrices,
// and an optional parent unit (or a joint of it) whose world placement it inherits. It lives here,
// below the model library, because cameras, vibration, sound and collision follow units through it.

#include "engine/app/unit/unit.h"
#include "engine/core/math/math_types.h"

class uCoord : public cUnit {
    // Registered without a factory: a bare uCoord is never created by name, only its subclasses.
    DV_DECLARE_ABSTRACT_CLASS(uCoord)
public:
    // Rotation orders of setAngle and getAngle: order ABC is the product R_A R_B R_C (A turns first).
    // Any higher value is no rotation at all.
    static constexpr u16 kOrderXYZ = 0;
    static constexpr u16 kOrderXZY = 1;
    static constexpr u16 kOrderYXZ = 2;
    static constexpr u16 kOrderYZX = 3;
    static constexpr u16 kOrderZXY = 4;
    static constexpr u16 kOrderZYX = 5;

    // What the world matrix keeps of the parent's axes; any higher value inherits everything.
    static constexpr u16 kInheritTranslation = 0; // position only, axes become the unit's own scale
    static constexpr u16 kInheritRotation = 1;    // axes normalised: the parent's scale is dropped
    static constexpr u16 kInheritScale = 2;       // axes replaced by their lengths: rotation dropped
    static constexpr u16 kInheritAll = 3;

    uCoord();
    ~uCoord() override = default;

    void registerProperties(DvPropertyList* list) override;
    // Moves the world matrix by `offset`; a unit without a parent moves its position too.
    void shiftOrigin(Vector3& offset, Vector3& origin) override;

    // Follows `parent` (not owned, no reference taken), its own world matrix when `parentNo` is
    // negative, else what its getJointMatrix(parentNo) gives.
    virtual void setParent(uCoord* parent, s32 parentNo);
    // mLmat from mQuat (taken as it is, not normalised) and mPos; no scale.
    virtual void updateLocalMatrix();
    // mWmat from mLmat, the parent's matrix and mParentFlags, then scaled by mScale along the unit's
    // own axes. Drops a parent whose life state is no longer created or alive.
    virtual void updateWorldMatrix();
    // The matrix a child attached to joint `jointNo` follows; a unit without joints gives mWmat. A
    // subclass may give null when it has no such matrix.
    virtual Matrix44* getJointMatrix(s32 jointNo);

    // mQuat from Euler angles (x, y, z) in radians in the order mOrder; w is kept at 0 or above.
    void setAngle(const Vector3& angles);
    // The Euler angles of mQuat in the order mOrder, fourth component 0. Returns `out`.
    Vector3* getAngle(Vector3* out) const;
    // Replaces the y angle, as read in the current order, and keeps the other two.
    void setAngleY(f32 angle);

    u32 getParentFlags() const { return mParentFlags; }
    void setParentFlags(u32 flags) { mParentFlags = static_cast<u16>(flags); }
    u32 getOrder() const { return mOrder; }
    void setOrder(u32 order) { mOrder = static_cast<u16>(order); }

    uCoord* mpParent = nullptr;
    s32 mParentNo = -1;
    u16 mOrder = kOrderZXY;
    u16 mParentFlags = kInheritAll;
    Vector3 mPos{};
    Vector4 mQuat{0.0f, 0.0f, 0.0f, 1.0f}; // x, y, z, w
    Vector3 mScale{1.0f, 1.0f, 1.0f, 0.0f};
    // Identity until the first update, so a child or a follower never reads an unset matrix.
    Matrix44 mLmat;
    Matrix44 mWmat;
};
