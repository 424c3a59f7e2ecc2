#pragma once

// The eye look-at: turns the two eye joints of a model toward one target within four angle limits.
// It corrects nothing itself; per eye it drives an embedded look-at (the eye's +Z at the target,
// +X as the up reference) and, after it in the joint's chain, an embedded rotation limit. Each move
// hands them its enable flag, priority and blend weight and recomputes the limits.

#include "engine/app/unit/unit_ref.h"
#include "engine/model/constraint/constraint_unit.h"
#include "engine/model/constraint/look_at_constraint.h"
#include "engine/model/constraint/rotate_limit_constraint.h"

class rCnsLookAtEyeball;

class uCnsLookAtEyeball : public uConstraint {
    DV_DECLARE_CLASS(uCnsLookAtEyeball)
public:
    static constexpr f32 kMaxLimit = 180.0f; // degrees
    static constexpr s32 kNoTargetJoint = 255;

    uCnsLookAtEyeball();
    // Unlinks the four embedded constraints (their own destructors are not relied on) and itself,
    // then gives back the held resource.
    ~uCnsLookAtEyeball() override;

    void registerProperties(DvPropertyList* list) override;
    // Drops a target that is no longer alive, hands the embedded constraints their settings (each
    // look-at kept ahead of its limit), recomputes the limits, then the base move.
    void move() override;
    // Nothing: the embedded constraints do the work in the eye joints' chains.
    void apply(uModel::Joint* joint, uModel* model) override;
    // Relinks the unit and the four embedded constraints to the stored eye joints.
    void attach() override;
    void detach() override;
    // An rCnsLookAtEyeball (or derived) is taken over, null releases the held one; another class
    // and the resource already held are ignored.
    void setResource(cResource* resource) override;
    cResource* getResource() override;
    void setModelRaw(uModel* model) override;

    // False, and nothing changed, for a number the model lacks; else the eye's look-at and limit
    // (and the unit's own link) go to that joint.
    bool setLEyeJoint(u32 jointNo);
    bool setREyeJoint(u32 jointNo);
    void setTargetModel(uModel* model);
    // The target model while it exists; null once it is deleted or was never set.
    uModel* getTargetModel() const;
    void setTargetJoint(s32 jointNo);
    // The position in the target joint's space (the target model's without that joint; world space
    // without a target model), for the unit and both look-ats.
    void setTargetPos(const Vector3& position);
    // mTargetPos placed in world space; setTargetWPos stores the inverse for frames without scale.
    Vector3 getTargetWPos();
    void setTargetWPos(const Vector3& position);
    // Both limit constraints from the four angles scaled by mBlendWeight.
    void updateLimits();

    // Degrees; values outside [0, 180] are ignored.
    void setLimitInside(f32 degrees);
    void setLimitOutside(f32 degrees);
    void setLimitUp(f32 degrees);
    void setLimitDown(f32 degrees);

    uCnsLookAt& leftLookAt() { return mLeftLookAt; }
    uCnsLookAt& rightLookAt() { return mRightLookAt; }
    uCnsRotateLimit& leftLimit() { return mLeftLimit; }
    uCnsRotateLimit& rightLimit() { return mRightLimit; }

    rCnsLookAtEyeball* mpResource = nullptr;
    Vector3 mTargetPos;
    u32 LEyeJoint = 0;
    u32 REyeJoint = 0;
    s32 mpTargetJoint = kNoTargetJoint;
    f32 LimitInside = kMaxLimit; // y axis of the limits
    f32 LimitOutside = kMaxLimit;
    f32 LimitUp = kMaxLimit; // x axis
    f32 LimitDown = kMaxLimit;

private:
    // One eye's joint for the unit's own link, the eye's look-at and its limit.
    void bindEye(uCnsLookAt& lookAt, uCnsRotateLimit& limit, u32 jointNo);
    // The four embedded constraints in the order every hand-over walks them.
    uConstraint* embedded(u32 index);
    // What mTargetPos is relative to: the target joint's matrix, else the target model's own.
    const Matrix44& targetFrame(uModel* target) const;

    // Never registered with the unit manager: moved and destroyed with this unit only.
    uCnsLookAt mLeftLookAt;
    uCnsLookAt mRightLookAt;
    uCnsRotateLimit mLeftLimit;
    uCnsRotateLimit mRightLimit;
    UnitRef mTargetModel;
};
