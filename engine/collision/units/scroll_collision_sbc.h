#pragma once

// A static-body mesh put into the collision system as one registered body that follows an owner
// unit every frame: its position and rotation or its world matrix, or one joint of an owner model,
// plus an offset; optionally switched on and off with the owner's Move state. Every change goes
// through the collision system's body operations by the unit's handle.

#include "engine/collision/scroll_units.h"
#include "engine/model/model_unit.h"

class rCollision;

class uScrollCollisionSbc : public uScrollCollision {
    DV_DECLARE_CLASS(uScrollCollisionSbc)
public:
    static constexpr s32 kNoHandle = -1;

    uScrollCollisionSbc();
    // Queues the body's unregistration and gives the resource back.
    ~uScrollCollisionSbc() override;

    void registerProperties(DvPropertyList* list) override;
    void init() override {}
    void move() override;

    // Registers a body of the new mesh (type and group kept from the old body), the old one queued
    // for release; null only releases.
    void setResource(rCollision* resource);
    // Refused (no owner) unless the owner moves before this unit in the frame.
    void setOwner(uCoord* owner);
    // False with no body or while owner move sync decides.
    bool setSbcActive(bool active);
    void connectOn();
    void connectOff();
    void setUseJointIndexFlag(bool on);
    void setUseJointNoFlag(bool on);

    // The joint followed; null without one, or when the owner is not a model.
    uModel::Joint* getConnectedJoint() const;
    Vector3 getFollowPosition() const;
    Vector4 getFollowRotation() const;
    Matrix44 getFollowMatrix() const;

    uCoord* mpOwner = nullptr;
    rCollision* mpResource = nullptr;
    s32 mSbcHandle = kNoHandle;
    Vector3 mOffset{};
    Vector3 mPos{};
    Vector4 mQt{0.0f, 0.0f, 0.0f, 1.0f};
    Matrix44 mWMat;
    bool mFlgOwnerLink = false;
    bool mFlgMove = false;
    bool mLastStationary = true;
    bool mFlgConnect = false;
    bool mFlgUseJointIndex = false;
    u32 mJointIndex = 0;
    u32 mJointNo = 0;
    u32 mOffsetMode = 0;
    bool mFlgUseJointNo = false;
    bool mFlgUseWorldMatrix = false;
    bool mFlgEraseScale = false;
    bool mFlgOwnerMoveSync = true;
    u32 mLimitMode = 0;
    u32 mTargetPartsIndex = 0;
    u32 mTargetPartsID = 0;
    bool mFlgNextForceUpdate = false;
    bool mFlgNextForceResetset = true;

private:
    u32 handle() const { return static_cast<u32>(mSbcHandle); }
    // The limit mode's target on or off: the body, the part by index, or the parts by key.
    void switchTarget(bool on);
    void followByPosition();
    void followByMatrix();
    void requestReset();
};
