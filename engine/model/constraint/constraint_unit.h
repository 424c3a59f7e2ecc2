#pragma once

// The constraint unit base: a unit that corrects one joint of a model right after the model has
// built that joint's world matrix. The constraints of one joint form a chain in ascending priority;
// the joint points at the head's embedded link, and the model applies the chain head first.

#include "engine/app/unit/unit.h"
#include "engine/app/unit/unit_ref.h"
#include "engine/model/model_unit.h"

class cResource;

class uConstraint : public cUnit {
    DV_DECLARE_ABSTRACT_CLASS(uConstraint)
public:
    // The most constraints one joint holds; a further link is refused.
    static constexpr u32 kMaxChainLength = 32;
    static constexpr u32 kDefaultPriority = 1000;
    // Axis codes of makeLookMatrixByAxes: the axis in bits 0-1, negation in bit 2.
    static constexpr u32 kAxisX = 1, kAxisY = 2, kAxisZ = 3, kAxisNegate = 4;

    // What a joint's mpConstraint points at: the link embedded in a constraint, never re-targeted.
    class cConstraint : public uModel::Constraint {
        DV_DECLARE_CLASS(cConstraint)
    public:
        cConstraint() = default;
        explicit cConstraint(uConstraint* parent) : mpParent(parent) {}

        void registerProperties(DvPropertyList* list) override;
        // The owner, then every constraint after it in chain order.
        void apply(uModel::Joint* joint, uModel* model) override;
        u32 getDependJointNum() override;
        uModel::Joint* getDependJoint(u32 index) override;
        DvObject* getParent() override { return mpParent; }
        // The links of the owner's neighbours in the chain; null at the ends or without owner.
        uModel::Constraint* getNextLink() override;
        uModel::Constraint* getPrevLink() override;
        // The owner leaves its joint's chain.
        void detach() override;

        uConstraint* mpParent = nullptr;
    };

    uConstraint();
    // Unlinks a constraint that is still linked while the joint's model exists: the joint would
    // otherwise go on calling a freed link.
    ~uConstraint() override;

    void registerProperties(DvPropertyList* list) override;
    // Draw mode 1.
    void init() override;
    // Drops a model that is no longer alive, then moves mBlendWeight toward mBlend.
    void move() override;
    // Nothing for a fixed unit; else the kill request, and detach at once.
    void kill() override;

    virtual void reserved17(u32 value);
    virtual void setEnable(u8 enable) { mEnable = enable; }
    // The other joints whose world matrices this constraint reads (the order puts them first).
    virtual u32 getDependJointNum() { return 0; }
    virtual uModel::Joint* getDependJoint(s32 index);
    // Pri = priority, and the chain re-sorted.
    virtual void setPriority(u32 priority);
    // Corrects joint->mWmat; called by the model in its joint evaluation.
    virtual void apply(uModel::Joint* joint, uModel* model) = 0;
    // Bind to and unbind from the joints the settings name; nothing in the base.
    virtual void attach() {}
    virtual void detach() {}
    // An rConstraint (or derived) gives Pri and mID; anything else is ignored. No re-sort.
    virtual void setResource(cResource* resource);
    virtual cResource* getResource() = 0;
    virtual uModel* getModel() { return mpModel; }
    // Detaches first whenever a model is already set, then keeps the new one.
    virtual void setModelRaw(uModel* model);
    // setModelRaw, then attach: the setter of "mpModel".
    virtual void setModel(uModel* model);
    virtual void setJointsFromSelection(uModel::Joint** joints, u32 count);
    virtual void reserved31(u32 value);

    // Binds this constraint to the joint with that number (detached first). False for a null
    // model, a number above 255, a number the model lacks, and when the joint's chain is full.
    bool attachToJoint(uModel* model, u32 jointNo);
    // Appends this constraint to the joint's chain (detached first) and sorts it. False for a null
    // joint, and when the chain already holds kMaxChainLength constraints.
    bool linkToJoint(uModel::Joint* joint);
    // False when this constraint was not linked.
    bool detachFromJoint();
    // The callback form: the arguments are ignored.
    bool detachFromJoint(void* a, void* b) {
        (void)a;
        (void)b;
        return detachFromJoint();
    }
    // Re-sorts this constraint's chain in ascending Pri (an exchange sort: equal priorities do not
    // keep their order in general).
    void sortChainByPriority();

    // False above 255; true for a null model; else whether the number maps to a joint it has.
    static bool isJointAvailable(uModel* model, u32 jointNo);

    // Reference matrices: the joint's rest matrix relative to its parent from the model file, and
    // that times the parent's current world matrix. The identity where the model, its file or the
    // joint is missing.
    static void getRestLocalMatrix(Matrix44* out, uModel* model, u32 jointNo);
    static void getRestWorldMatrix(Matrix44* out, uModel* model, u32 jointNo);

    // Look-at frames (engine/model/constraint/look_matrix.cpp): one axis along dir, one from the
    // cross product with up, the third along the part of up perpendicular to dir, right-handed;
    // row 3 = pos. When the cross product is too short only row 3 is written.
    static void makeLookMatrixXY(Matrix44* out, const Vector3& dir, const Vector3& up, const Vector4& pos);
    static void makeLookMatrixXZ(Matrix44* out, const Vector3& dir, const Vector3& up, const Vector4& pos);
    static void makeLookMatrixYX(Matrix44* out, const Vector3& dir, const Vector3& up, const Vector4& pos);
    static void makeLookMatrixYZ(Matrix44* out, const Vector3& dir, const Vector3& up, const Vector4& pos);
    static void makeLookMatrixZX(Matrix44* out, const Vector3& dir, const Vector3& up, const Vector4& pos);
    static void makeLookMatrixZY(Matrix44* out, const Vector3& dir, const Vector3& up, const Vector4& pos);
    // The frame the two axis codes select; nothing for an axis 0 or the same axis twice.
    static void makeLookMatrixByAxes(Matrix44* out, u32 dirAxis, u32 upAxis, const Vector3& dir,
                                     const Vector3& up, const Vector4& pos);

    cConstraint* getLink() { return &mLink; }
    u32 getPriority() const { return Pri; }

    cConstraint mLink{this};
    uConstraint* mpPrevCns = nullptr;
    uConstraint* mpNextCns = nullptr;
    uModel::Joint* mpParentJnt = nullptr;
    f32 mBlendWeight = 1.0f;
    u32 mID = 0;
    s32 mChainIndex = -1;
    u32 Pri = kDefaultPriority;
    uModel* mpModel = nullptr;
    f32 mBlendSpeed = 0.02f;
    f32 mBlend = 1.0f;
    u8 mBlendImmediate = 0;
    u8 mEnable = 1;

private:
    // The model that owns mpParentJnt, so that the destructor can tell a joint that is gone.
    UnitRef mJointModel;
};
