#pragma once

// Joint geometry: entries whose local shape follows one or two joints of a model (or the model
// itself) by an attach mode, with the shape in world space and its box recomputed every frame, and
// the node of such entries for one model, switched by the model's motion sequence.

#include "engine/collision/collision_node.h"
#include "engine/collision/units/motion_sequence_support.h"
#include "engine/core/reflection/dti_object.h"

class uModel;

namespace nAttached {
enum class Follow : u8;
}

namespace nCollision {

enum AttachMode : u8 {
    kAttachModel = 0,       // the model's own frame: its rotation and world position, no scale
    kAttachJointOffset = 1, // moved by the joint's world position only
    kAttachJointFrame = 2,  // transformed by the joint's world matrix
    kAttachAtJoint = 3,     // placed at the joint's world position
    kAttachSpan = 4,        // a capsule spanned between joints 0 and 1
    kAttachNone = 5,        // 5 and above: the local shape as it is
};

class cGeometryJoint : public cGeometry {
    DV_DECLARE_CLASS(cGeometryJoint)
public:
    cGeometryJoint() = default;
    ~cGeometryJoint() override;

    void registerProperties(DvPropertyList* list) override;
    void update() override;
    void copyFrom(const cObjectBase& source) override;
    void setActive(bool active) override;
    // From the world form, computed afresh.
    void updateBounds() override;
    // A fresh world shape of the local shape's class.
    void onGeometryChanged() override;
    // A default shape of the kind from createGeometry; no size is taken from the old one.
    void setGeometryType(u32 type) override;
    virtual void copyWithOptions(const cGeometryJoint& other, bool copyFreeWords, bool copyFreeObject);

    // The frame the local shape is carried by for joint `number`.
    Matrix44 getAttachMatrix(s32 number) const;
    Vector3 getModelScale() const;
    f32 getModelMaxScale() const;

    // The local shape in world space (default shapes without one, or for another kind).
    SphereRecord getWorldSphere() const;
    CapsuleRecord getWorldCapsule() const;
    ObbRecord getWorldOBB() const;
    CylinderRecord getWorldCylinder() const;
    CapsuleRecord getWorldSweptSphere() const;
    // World shapes mapped back into the local shape, for the modes their getters transform; in the
    // others only the radius or extent is taken over.
    void setWorldSphere(const SphereRecord& world);
    void setWorldCapsule(const CapsuleRecord& world);
    void setWorldOBB(const ObbRecord& world);
    void setWorldCylinder(const CylinderRecord& world);
    // The sweep starts again at the given end: both ends and the previous position there.
    void setWorldSweptSphere(const CapsuleRecord& world);
    // The centre of the world shape's bounding sphere; moving it moves the shape's world form.
    Vector3 getWorldCenter() const;
    void setWorldCenter(const Vector3& point);

    void updateWorldGeometry();
    void resetSweep();
    // Keeps a free object of exactly that class, else makes one; null deletes it.
    void setFreeObjectClass(DvDTI* dti);

    DvGeometry* mpAttachGeometry = nullptr;
    u8 mAttachMode = kAttachModel;
    s32 mJointNo[2] = {-1, -1};
    u8 mScaleFlag = 1;
    u32 mFree[4] = {};
    DvObject* mpFreeObject = nullptr;
    Vector3 mBeforeAttachPos0{};
    uModel* mpModel = nullptr;
    u32 mID = 0xFFFFFFFFu;

private:
    // The attach frame of joint `number` and whether it stands for the model itself.
    bool followsModel(s32 number) const;
    Vector3 jointPosition(s32 joint) const;
    // How a shape of kind `type` follows its frame in the attach mode.
    nAttached::Follow following(u32 type) const;
    Vector3 follow(nAttached::Follow how, const Vector3& p, s32 joint) const;
    // A world point stored back; a shape left as it is keeps its local point.
    Vector3 unfollow(nAttached::Follow how, const Vector3& world, const Vector3& local, s32 joint) const;
};

class cGeometryJointGroup : public cCollisionNode {
    DV_DECLARE_CLASS(cGeometryJointGroup)
public:
    cGeometryJointGroup();
    ~cGeometryJointGroup() override;

    void registerProperties(DvPropertyList* list) override;
    // Drops a model that is no longer alive, follows the motion sequence, then the node update.
    void update() override;
    void copyFrom(const cObjectBase& source) override { copyGroup(source, false, true, true); }
    void copyNode(const cObjectBase& other, bool copyEntries, bool) override {
        copyGroup(other, copyEntries, true, true);
    }
    void setActive(bool active) override;
    void prepareGeometry(u32 index) override;
    virtual void copyGroup(const cObjectBase& other, bool copyEntries, bool copyFreeWords,
                           bool copyFreeObject);

    void setModel(uModel* model);
    uModel* getModel() const { return mpModel; }
    cGeometryJoint* jointAt(u32 index) const { return static_cast<cGeometryJoint*>(getEntryAt(index)); }
    DvObject* getFreeObjectAt(u32 index) const;
    void resizeUniqueIdTable(u32 count);
    void setUniqueId(u32 value, u32 index);
    u32 getUniqueId(u32 index) const;
    u32 getUniqueIdCount() const { return mUniqueIdNum; }

    u32 mFree[4] = {};
    DvObject* mpFreeObject = nullptr;
    uModel* mpModel = nullptr;
    u32 mID = 0xFFFFFFFFu;
    u32 mUniqueIdNum = 0;
    u32* mpUniqueId = nullptr;
    cMotionSequenceSupport* mpMotionSequenceSupport = nullptr;
    DvCollisionUtil::DvDtiObject mGeometryFreeObjectDTI;
};

} // namespace nCollision
