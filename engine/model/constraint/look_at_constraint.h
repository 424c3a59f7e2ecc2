#pragma once

// The look-at constraint: turns one joint so that a chosen axis points at a target and a second
// axis stays on the side of the joint's own incoming axis. The target is a world position, an
// offset from a target model, or a position in the space of a joint of that model. Owners (the eye
// look-at, the full-body IK model) embed it by value and drive it through setup and the setters.

#include "engine/app/unit/unit_ref.h"
#include "engine/model/constraint/constraint_unit.h"

class rCnsLookAt;

class uCnsLookAt : public uConstraint {
    DV_DECLARE_CLASS(uCnsLookAt)
public:
    // Axis codes of mDir and mUp.
    static constexpr u8 kPosX = 0, kPosY = 1, kPosZ = 2, kNegX = 3, kNegY = 4, kNegZ = 5;
    // Bits of the axis word that apply reads: the up axis and its negation, the direction axis and
    // its reversal, and the joint row taken as the up reference.
    static constexpr u32 kUpX = 0x1, kUpY = 0x2, kUpZ = 0x4, kUpNegate = 0x8;
    static constexpr u32 kDirX = 0x10, kDirY = 0x20, kDirZ = 0x40, kDirAway = 0x80;
    static constexpr u32 kUpRowShift = 8;
    static constexpr u32 kDefaultAxisWord = 0x142;
    static constexpr u8 kNoTargetJoint = 255;
    // Below this |d x u|^2 the target is too near or on the up line: the joint is left as it is.
    static constexpr f32 kMinCrossSq = 0.1f;

    uCnsLookAt();
    // Releases the held resource.
    ~uCnsLookAt() override;

    void registerProperties(DvPropertyList* list) override;
    // Drops a target model that is no longer alive, then the base move.
    void move() override;
    // A world-space target moves with the origin; a target relative to a model does not.
    void shiftOrigin(Vector3& offset, Vector3& origin) override;
    // 1 while a target model is set (its joint, when it has the target joint), else 0.
    u32 getDependJointNum() override;
    uModel::Joint* getDependJoint(s32 index) override;
    void apply(uModel::Joint* joint, uModel* model) override;
    void attach() override;
    void detach() override;
    // An rCnsLookAt (or derived) is assigned, null releases the held one, another class is ignored.
    void setResource(cResource* resource) override;
    cResource* getResource() override;
    void setJointsFromSelection(uModel::Joint** joints, u32 count) override;

    // For owners that embed the unit: the model (no attach yet), the target model, then the resource.
    void setup(uModel* model, rCnsLookAt* resource, uModel* targetModel);
    // False, and nothing changed, for a number the model does not have; else binds to it.
    bool setJoint(u32 jointNo);
    void setTargetModel(uModel* model);
    // The target model while it exists; null once it is deleted or was never set.
    uModel* getTargetModel() const;
    void setTargetJoint(u8 jointNo) { mpTargetJoint = jointNo; }
    // Codes 0-5 rewrite their bits of the axis word; any value is stored in mDir / mUp.
    void setDir(u8 dir);
    void setUp(u8 up);
    // mTargetPos in world space as the target model's joint (or the model itself, rotation
    // included) places it; setTargetWorldPos stores the inverse for orthonormal axes.
    Vector3 getTargetWorldPos();
    void setTargetWorldPos(const Vector3& position);
    // Nothing for the resource already held; null only releases.
    void assignResource(rCnsLookAt* resource);

    u32 getAxisWord() const { return mAxisWord; }

    Vector3 mTargetPos;
    // The world target of the last apply.
    Vector3 TargetWPos;
    rCnsLookAt* mpCnsLookAtRes = nullptr;
    u8 mDir = kPosZ;
    u8 mUp = kPosY;
    u8 Joint = 0;
    u8 mpTargetJoint = kNoTargetJoint;
    // Built by the constructor from mDir and mUp (kDefaultAxisWord).
    u32 mAxisWord = 0;

private:
    // The matrix mTargetPos is relative to: the target joint's, else the target model's own.
    const Matrix44* targetFrame(uModel* target) const;

    UnitRef mTargetModel;
};
