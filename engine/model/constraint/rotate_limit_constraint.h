#pragma once

// The rotation-limit constraint: keeps one joint's rotation relative to its parent within per-axis
// limits. The joint's local rotation is taken apart into Euler angles in a chosen order, the
// limited axes are clamped to [RotMin, RotMax] and the joint is rebuilt from the clamped angles
// with unit local axes. The eye look-at embeds it by value and sets its limits in degrees.

#include "engine/model/constraint/constraint_unit.h"

class rCnsRotateLimit;

class uCnsRotateLimit : public uConstraint {
    DV_DECLARE_CLASS(uCnsRotateLimit)
public:
    static constexpr f32 kPi = 3.14159274f;
    // Rotation orders 0-5 (XYZ, XZY, YXZ, YZX, ZXY, ZYX); a larger order is taken as 5.
    static constexpr u32 kMaxOrder = 5;
    // Bits of Axis: the axes whose angle is limited.
    static constexpr u32 kLimitX = 0x1, kLimitY = 0x2, kLimitZ = 0x4;
    // The limit word: Joint in bits 0-7, Order in bits 8-11, Axis in bits 12-15.
    static constexpr u32 kOrderShift = 8, kAxisShift = 12;
    static constexpr u32 kDefaultLimitWord = (3u << kOrderShift) | (7u << kAxisShift);

    uCnsRotateLimit() = default;
    // Releases the held resource.
    ~uCnsRotateLimit() override;

    void registerProperties(DvPropertyList* list) override;
    void apply(uModel::Joint* joint, uModel* model) override;
    // Re-binds to Joint when the model has it.
    void attach() override;
    void detach() override;
    // An rCnsRotateLimit (or derived) is assigned, null releases the held one, another class is
    // ignored.
    void setResource(cResource* resource) override;
    cResource* getResource() override;
    void setJointsFromSelection(uModel::Joint** joints, u32 count) override;
    // Clamps the angles (radians) of the limited axes in place; returns them.
    virtual Vector3& clampAngles(Vector3& angles);

    // False, and nothing changed, for a number the model does not have; else binds to it. Also
    // the "Joint" property's setter.
    bool setJoint(u32 jointNo);
    void setOrder(u32 order);
    void setAxis(u32 axis);
    u32 getJointNo() const { return mLimitWord & 0xFFu; }
    u32 getOrder() const { return (mLimitWord >> kOrderShift) & 0xFu; }
    u32 getAxis() const { return (mLimitWord >> kAxisShift) & 0xFu; }
    // The limits in degrees. The setters keep RotMax within [0, 180] and RotMin within [-180, 0].
    Vector3 getRotMax() const;
    Vector3 getRotMin() const;
    void setRotMax(const Vector3& degrees);
    void setRotMin(const Vector3& degrees);
    // Nothing for the resource already held; null only releases. Does not re-bind the unit.
    void assignResource(rCnsRotateLimit* resource);

    rCnsRotateLimit* mpResouce = nullptr;
    Vector3 RotMax{kPi, kPi, kPi, 0.0f}; // radians
    Vector3 RotMin{-kPi, -kPi, -kPi, 0.0f};
    u32 mLimitWord = kDefaultLimitWord;

private:
    void storeJointNo(u32 jointNo) { mLimitWord = (mLimitWord & ~0xFFu) | (jointNo & 0xFFu); }
};
