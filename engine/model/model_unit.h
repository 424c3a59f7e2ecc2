#pragma once

// The animated model unit: a base model whose resource has joints. It owns one joint record per
// joint of its model, the number-to-index table and evaluation order of the joints, the eight
// motion layers fed from up to sixteen motion-list banks, the pose a cross-fade starts from and the
// joint attribute textures. The joint hierarchy (engine/model/motion/) turns the joints' local
// poses into world matrices every frame, running each joint's constraint chain right after it.

#include "engine/core/containers/dv_array.h"
#include "engine/core/math/curve_types.h"
#include "engine/core/math/math_types.h"
#include "engine/model/base/base_model.h"

class cResource;
namespace nDraw {
class Texture;
} // namespace nDraw

// The pose a cross-fade starts from, one per joint.
struct JointSavedPose {
    s32 mLayer = -1; // the motion layer whose fade blends it; -1 none
    u32 mFlags = 0;  // bookkeeping of motion binding
    Vector4 mQuat;
    Vector3 mTrans;
    Vector3 mScale;
};

class uModel : public uBaseModel {
    DV_DECLARE_CLASS(uModel)
public:
    static constexpr u32 kMotionBanks = 16;
    static constexpr u32 kMotionLayers = 8;
    static constexpr u32 kSequenceTracks = 4;
    static constexpr u32 kJointNumbers = 256;
    static constexpr u8 kNoJoint = 255;
    static constexpr u32 kJointAttrTexels = 256;

    // Bits of mModelStatus.
    static constexpr u32 kStatusJointsComputed = 1u << 0;
    // Bits of mMotionCalcFlag read outside motion evaluation.
    static constexpr u32 kCalcSpecialBuilder = 0x40;
    static constexpr u32 kCalcUnitScaleBuilder = 0x4000;
    static constexpr u32 kCalcFullBuilder = 0x100000;
    static constexpr u32 kCalcConstraints = 0x1000000;
    static constexpr u32 kCalcNoScaleBuilder = 0x4000000;
    static constexpr u32 kCalcNoBuilder = 0x8000000;
    static constexpr u32 kCalcIdentityRest = 0x10000000;
    // Flags of updateJointMatrices and updateJointHierarchy.
    static constexpr u32 kUpdatePathOnly = 1u << 0;
    static constexpr u32 kUpdateNoConstraints = 1u << 1;
    static constexpr u32 kUpdateUnitOnly = 1u << 2;

    class Constraint;

    // One joint: its constraint link, rest offset, local pose and world matrix.
    class Joint : public DvObject {
        DV_DECLARE_CLASS(Joint)
    public:
        // Bits of mAttr.
        static constexpr u8 kAttrNoFade = 0x01;
        static constexpr u8 kAttrProcedural = 0x08;
        static constexpr u8 kAttrNotEvaluated = 0x20;
        static constexpr u8 kAttrNoFade40 = 0x40;
        // Bits of mDepFlags.
        static constexpr u8 kDepOnPath = 0x01;
        static constexpr u8 kDepVisiting = 0x02;
        static constexpr u32 kDepthUnknown = 0xFFFFFFFFu;

        Joint() = default;
        ~Joint() override;

        void registerProperties(DvPropertyList* list) override;

        // Null for a root or a joint without an owner.
        Joint* getParentJoint() const;
        void setQuat(const Vector4* quat) { mQuat = *quat; }
        // Row 3 of mWmat becomes (x, y, z, 1).
        void setWorldPosition(const Vector3* position);
        // The local matrix of mQuat (not normalised) and mTrans, no scale. Returns `out`.
        Matrix44* getLocalMatrix(Matrix44* out) const;
        // The joint's place in the owner's evaluation order; 255 without owner, order or place.
        u8 getCalcNo() const;
        // Links (or with null unlinks) the first link of the joint's constraint chain. On a joint of
        // a living model it switches the constraint pass on and flags the joint's constraint path.
        void bindOwner(Constraint* link);

        Constraint* mpConstraint = nullptr;
        f32 mLength = 0.0f;
        u32 mDepth = 0;
        Matrix44 mWmat{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
        Vector3 mOffset;
        Vector4 mQuat{0.0f, 0.0f, 0.0f, 1.0f};
        Vector3 mScale{1.0f, 1.0f, 1.0f, 0.0f};
        Vector3 mTrans;
        u8 mAttr = 0;
        u8 mParent = kNoJoint; // index
        u8 mType = 0;          // procedural type, 0 none
        u8 mNo = 0;            // joint number
        u8 mSymmetry = kNoJoint;
        u8 mChildNum = 0;
        u8 mDepFlags = 0;
        uModel* mpOwner = nullptr;
        u32 mShaderAttributes = 0; // red in the low byte, alpha in the high byte
    };

    // A link of a joint's constraint chain: what corrects the joint's world matrix right after the
    // hierarchy computed it. Implemented by the constraint units; the model never owns a link.
    class Constraint : public DvObject {
        DV_DECLARE_ABSTRACT_CLASS(Constraint)
    public:
        // Corrects joint->mWmat; the joint's children are evaluated after it.
        virtual void apply(Joint* joint, uModel* model) = 0;
        // The other joints whose world matrices the link reads; the order puts them first.
        virtual u32 getDependJointNum() { return 0; }
        virtual Joint* getDependJoint(u32 index) {
            (void)index;
            return nullptr;
        }
        // The constraint unit that owns the link, or null.
        virtual DvObject* getParent() { return nullptr; }
        virtual Constraint* getNextLink() { return nullptr; }
        virtual Constraint* getPrevLink() { return nullptr; }
        // Takes the link's owner out of the joint's chain (the joint's link is rebound through
        // Joint::bindOwner). The model calls it on every member of a chain before it frees or
        // rebuilds the joints, so that no link keeps pointing into them.
        virtual void detach() = 0;
    };

    // A node of a joint dependency graph, kept for the tools; the order is built without it.
    class JointDAGNode : public DvObject {
        DV_DECLARE_CLASS(JointDAGNode)
    public:
        JointDAGNode();
        ~JointDAGNode() override;

        DvArray mArray; // not owning its items
        u32 mWord[3] = {};
    };

    // One key of a sequence track: the event bits it holds and for how many frames.
    struct SequenceKey {
        u32 mBits = 0;
        f32 mFrames = 0.0f;
    };
    struct SequenceTrack {
        const SequenceKey* mpKey = nullptr;
        u32 mKeyNum = 0;
    };

    class Motion {
    public:
        // The OR of the bits of the keys of `track` (0-3) that end after `from`, up to and including the
        // first key that ends after `to`; 0 for a track without keys or out of range.
        u32 getSequenceBitsBetween(u32 track, f32 from, f32 to) const;

        u16 mMotionNo = 0;
        f32 mFrame = 0.0f;
        u32 mSequence[kSequenceTracks] = {};
        SequenceTrack mTrack[kSequenceTracks];
    };

    uModel();
    // Detaches every constraint chain, then releases the textures, joints, tables, palette slot,
    // motion-list banks and saved pose.
    ~uModel() override;

    void registerProperties(DvPropertyList* list) override;
    // Draw masks, joint attribute texture, then the local and world matrices through their slots.
    void move() override;
    // uCoord's, then every joint's world translation by the same offset.
    void shiftOrigin(Vector3& offset, Vector3& origin) override;
    // The unit's local matrix, then the cross-fade from the saved pose (motion/joint_matrices.cpp).
    void updateLocalMatrix() override;
    // The unit's world matrix, the joints in evaluation order with their constraints, the bounds.
    void updateWorldMatrix() override;
    // The joint's world matrix, or the unit's own (mWmat) for a negative number or one it lacks.
    Matrix44* getJointMatrix(s32 jointNo) override;
    // Rebuilds the joints from the model's joint records unless their layout is unchanged; every
    // constraint linked to the old joints is detached first.
    void setModel(rModel* model) override;

    // After other code changed joint poses: the unit's world matrix and, unless kUpdateUnitOnly, the
    // joints (kUpdatePathOnly: only those on a constraint path, bounds left alone).
    virtual void updateJointMatrices(u32 flags);
    // Local poses derived back from the joints' world matrices.
    virtual void recalcJointLocalPoses();
    virtual bool reserved29(u32 a, u32 b) {
        (void)a;
        (void)b;
        return false;
    }

    // The joint of that number (low 8 bits); null when the number maps to none.
    Joint* getJoint(s32 jointNo);
    // Joint i of the array, for the "mJoint" property; null past the joints.
    Joint* getJointAt(u32 index) {
        return index < mJointNum && mpJoint != nullptr ? &mpJoint[index] : nullptr;
    }
    u32 getKeyFrameNum() const { return mKeyFrameNum; }
    cResource* getMotionList(u32 bank) const { return bank < kMotionBanks ? mpMotionList[bank] : nullptr; }

    // Evaluates `count` joints of `order` with the builder mMotionCalcFlag selects.
    void updateJointHierarchy(const u8* order, u32 count, u32 flags);
    // Rest pose: from the model's rest matrices and offsets, or identity with kCalcIdentityRest.
    void resetJointPose();
    // Steps of a cross-fade from the saved pose: each joint moves towards its saved pose by the
    // weight of the layer its record names (`layerWeight`, kMotionLayers entries).
    void blendSavedPose(const f32* layerWeight);

    // The evaluation order (motion/joint_order.cpp).
    void initJointOrder();
    void rebuildJointOrder();
    void computeJointDepth(Joint* joint);
    u32 getConstraintDepth(Constraint* link);
    void flagConstraintPath(Joint* joint);
    void sortJointOrder();

    // Bounds from the joints' positions and radii; the base model's own without joints.
    void updateBounds();
    // Writes the joints' shader colours into the texture of the current render buffer.
    void updateJointAttributeTexture();

    u32 mJointNum = 0;
    Joint* mpJoint = nullptr;
    const u8* mpJointNoTable; // 256 entries; the model's table while a model is set
    u8* mpJointOrder = nullptr;
    u32 mModelStatus = 0;
    u32 mBlendNum = 4;
    u32 mMotionCalcFlag = 0;
    u32 mHeldMotionCalcFlag = 0;
    Motion mMotion[kMotionLayers];
    f32 mMotionBlurDist = 2000.0f;
    f32 mMotionBlurLimite = 100.0f;
    s32 mPaletteSlot = -1;
    uModel* mpCastOwner;
    Vector3 mNullTransScale{1.0f, 1.0f, 1.0f, 0.0f};
    Vector3 mDeltaPos;
    Vector4 mDeltaQuat{0.0f, 0.0f, 0.0f, 1.0f};
    JointSavedPose* mpSavedPose = nullptr;
    cResource* mpMotionList[kMotionBanks] = {};
    u32 mKeyFrameNum = 4;
    bool mShowJointNo = true;
    u8 mRebuildJointOrder = 0;
    bool mUpdateNormal = false;
    f32 mMorphWeight[4] = {};
    nDraw::Texture* mpJointAttrTexture[2] = {};
    Vector4 mBasePlane{0.0f, 1.0f, 0.0f, 0.0f};
    f32 mWaistOffset = 0.0f;
    f32 mWaistAdjustFactor = 0.0f;
    f32 mWaistAdjust = 0.0f;
    EaseCurve mWaistAdjustCurve{0.33333f, 0.66666f};
    f32 mWaistAdjustSpeed = 2.0f;
    f32 mHeelHeight = 0.0f;
    f32 mRotInverseWeight = 1.0f;
    bool mAnkleAdjust = true;
    bool mFootAdjust = true;
    u8 mProceduralUpdate = 0;
    nDraw::Texture* mpUpdateTarget[4] = {};

private:
    // Unlinks every member of every joint's chain and clears the links.
    void detachConstraints();
    // Destroys the joints this unit allocated; mpJoint then null.
    void destroyJoints();
    void releaseJointAttrTextures();

    // The block behind mpJoint when this unit allocated it (count header first).
    void* mpJointBlock = nullptr;
};
