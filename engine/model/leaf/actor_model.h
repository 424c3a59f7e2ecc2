#pragma once

// The actor model: an animated model placed in a scene with a position and angle offset that only
// its matrices see, up to 64 joint pins that make a joint take the world matrix of a joint of the
// actor's parent unit, and a montage resource handed the actor once a frame after its matrices.

#include "engine/app/resource/resource.h"
#include "engine/model/model_unit.h"

class uActorModel;

// What a montage resource offers an actor. The engine defines no montage format: a resource class
// that serves as one derives from this and is set as the actor's "mpMontage".
class cMontageResource : public cResource {
public:
    // Called on the actor's move thread once a frame, after its unit and joint matrices are final.
    virtual void applyMontage(uActorModel* actor, u32 montageNo) = 0;
};

class uActorModel : public uModel {
    DV_DECLARE_CLASS(uActorModel)
public:
    static constexpr u32 kPinCount = 64;
    // Paused, root rotation absolute, root translation absolute and scaled.
    static constexpr u32 kInitialLayerAttr = 0x2090;

    // One joint pin: the actor's joint `mJntNo` takes the world matrix of the parent unit's joint
    // `mParentJntNo`. A single link that belongs to no chain and reads no joint of its own actor.
    class Constraint : public uModel::Constraint {
        DV_DECLARE_CLASS(Constraint)
    public:
        static constexpr u32 kNoJointNo = 255;

        Constraint() = default;
        explicit Constraint(uActorModel* actor) : mpActor(actor) {}
        // Releases nothing and unbinds nothing.
        ~Constraint() override = default;

        void registerProperties(DvPropertyList* list) override;
        // Copies the matrix the model's parent gives for mParentJntNo into joint->mWmat; without a
        // parent (or a matrix from it) the joint keeps what the hierarchy computed.
        void apply(uModel::Joint* joint, uModel* model) override;
        // The model drops the joint's link itself: a pin keeps only its numbers.
        void detach() override {}

        u32 getJointNo() const { return mJntNo; }
        // Unbinds the joint of the old number (whatever link it holds), stores the number and binds
        // the joint of the new one to this pin. A number that names no joint binds and unbinds
        // nothing; a pin without an actor only stores the number.
        void setJointNo(u32 jointNo);

        uActorModel* mpActor = nullptr; // not owned
        u32 mParentJntNo = kNoJointNo;
        u32 mJntNo = kNoJointNo; // low 8 bits used
    };

    uActorModel();
    // Releases the montage; the pins die with the joints they pin.
    ~uActorModel() override;

    void registerProperties(DvPropertyList* list) override;
    // Motion, then the matrices with the offsets added for their duration, then the montage.
    void move() override;

    Constraint mConstraint[kPinCount];
    // The montage resource (one reference held); a resource that is no montage is held but never
    // called.
    cResource* mpMontage = nullptr;
    u32 mMontageNo = 0;
    Vector3 mOffsetPos{};   // in the parent's space, like mPos
    Vector3 mOffsetAngle{}; // radians, in the unit's rotation order
};
