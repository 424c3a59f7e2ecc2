#pragma once

// The animated model unit: a base model whose resource has joints. It owns one joint record per
// joint of its model, the number-to-index table and evaluation order of the joints, the eight
// motion layers fed from up to sixteen motion-list banks, the pose a cross-fade starts from and the
// joint attribute textures. The joint hierarchy (engine/model/motion/) turns the joints' local
// poses into world matrices every frame, running each joint's constraint chain right after it.

#include "engine/app/motion_list.h"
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
    // Bits of mFlags.
    static constexpr u32 kCoveredChannels = 0x7; // covered by a higher layer at full weight
    static constexpr u32 kCaptureWanted = 0x8;
    static constexpr u32 kCaptured = 0x10;
    static constexpr u32 kKept = 0x20;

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
    // The draw context's view of the GPU vertex update.
    static constexpr u32 kModelUpdateView = 9;
    // Update targets: positions, normals, the position pass's second output, the normal pass's
    // accumulation.
    static constexpr u32 kUpdatePositions = 0, kUpdateNormals = 1, kUpdateSecond = 2, kUpdateAccumulation = 3;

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
    static constexpr u32 kCalcProcedural = 0x2000000;
    static constexpr u32 kCalcMotionOn = 0x20000000;
    static constexpr u32 kCalcFullPathForced = 0x80000000;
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
        // The inverse: mQuat from the upper 3x3 part, mTrans from row 3 (fourth element 0).
        void setLocalMatrix(const Matrix44& local);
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

    // The track cursors of one joint in one layer.
    struct JointTrackBlock {
        // Bits of mFlags.
        static constexpr u32 kRotWeighted = 0x1;
        static constexpr u32 kTransWeighted = 0x2;
        static constexpr u32 kScaleWeighted = 0x4;
        static constexpr u32 kChain = 0x8;
        static constexpr u32 kRotFull = 0x10;
        static constexpr u32 kTransFull = 0x20;
        static constexpr u32 kScaleFull = 0x40;

        TrackCursor mRot;
        TrackCursor mTrans;
        TrackCursor mScale;
        u32 mFlags = 0;
    };

    // The result of one key-frame track of a layer: the value's bits (s32 or f32 by the track).
    struct KeyFrameCursor {
        s32 mIndex = 0;
        u32 mValue = 0;
        u32 mPrevValue = 0;
    };

    // One motion layer: the motion it plays, its frame, cross-fade, root samples and track cursors.
    class Motion : public DvObject {
        DV_DECLARE_CLASS(Motion)
    public:
        // Bits of mState.
        static constexpr u16 kStateAtEnd = 0x0001;
        static constexpr u16 kStateBindPending = 0x0002;
        static constexpr u16 kStateEnded = 0x0004;
        static constexpr u16 kStateFading = 0x0100;
        // Bits of mAttr.
        static constexpr u32 kAttrNoRoot = 0x1;
        static constexpr u32 kAttrRootFromOrigin = 0x2;
        static constexpr u32 kAttrNoLoop = 0x4;
        static constexpr u32 kAttrNoBaseTrans = 0x8;
        static constexpr u32 kAttrPaused = 0x10;
        static constexpr u32 kAttrAbsoluteRoot = 0x20;
        static constexpr u32 kAttrHasScale = 0x40;
        static constexpr u32 kAttrSetRotation = 0x80;
        static constexpr u32 kAttrMirror = 0x100;
        static constexpr u32 kAttrRootOnly = 0x200;
        static constexpr u32 kAttrRootStepBefore = 0x400;
        static constexpr u32 kAttrWholeFrame = 0x800;
        static constexpr u32 kAttrNoBaseQuat = 0x1000;
        static constexpr u32 kAttrAbsoluteScaledRoot = 0x2000;
        static constexpr u32 kAttrFullPath = 0x4000;
        static constexpr u32 kAttrMirrorRoot = 0x8000;
        static constexpr u32 kAttrCarryRootDelta = 0x10000;
        static constexpr u32 kAttrStartFromOver = 0x20000;
        static constexpr u32 kAttrAdditive = 0x40000;
        static constexpr u32 kAttrOverride = 0x80000;
        static constexpr u32 kAttrMotionFlag1 = 0x100000;
        static constexpr u32 kAttrNoEndWindow = 0x200000;
        static constexpr u16 kNoMotion = 0xFFFF;

        Motion() = default;
        // Frees mpJointTracks (the model's allocation).
        ~Motion() override;

        void registerProperties(DvPropertyList* list) override;

        // Asks for a bind of `motionNo` at the next update, starting the fade when mInterFrame is set.
        void setMotionNo(u16 motionNo);
        void setFrame(f32 frame);
        // The OR of the bits of the spans of `page` (0-3) that end after `fromFrame`, up to and
        // including the first span that ends after `toFrame`; 0 without the page.
        u32 getSequenceBits(u32 page, s32 fromFrame, s32 toFrame) const;
        // The same with frame bounds that need not be whole.
        u32 getSequenceBitsBetween(u32 page, f32 from, f32 to) const;
        // The key-frame tracks' values at `frame` into the layer's cursors.
        void updateKeyFrames(f32 frame);
        bool hasKeyFrame(u32 i) const;
        u32 getKeyFrame(u32 i) const;
        // No bound check: callers stay below mKeyFrameTrackNum.
        u32 getPrevKeyFrame(u32 i) const { return mpKeyFrameCursor[i].mPrevValue; }
        u32 getKeyFrameId(u32 i) const;

        u16 mMotionNo = kNoMotion;
        u16 mState = 0;
        u16 mPrevState = 0;
        u32 mAttr = 0;
        f32 mStartFrame = 0.0f;
        f32 mOverFrame = 0.0f;
        f32 mLastStep = 1.0f;
        Vector4 mRootDeltaQuat{0.0f, 0.0f, 0.0f, 1.0f};
        Vector3 mRootDeltaTrans{};
        f32 mInterFrame = 0.0f;
        f32 mInterCount = 0.0f;
        f32 mBlend = 1.0f;
        f32 mNextFrame = 0.0f;
        f32 mFrame = 0.0f;
        f32 mFrameMax = 0.0f;
        f32 mLoopFrame = 0.0f;
        f32 mSpeed = 1.0f;
        f32 mInterWeight = 0.0f;
        f32 mEvalFrame = 0.0f;
        f32 mEvalFrameEnd = 0.0f;
        EaseCurve mInterCurve{};
        Vector4 mPrevQuat{0.0f, 0.0f, 0.0f, 1.0f};
        Vector4 mBaseQuat{0.0f, 0.0f, 0.0f, 1.0f};
        Vector4 mRootQuat{0.0f, 0.0f, 0.0f, 1.0f};
        Vector3 mPrevTrans{};
        Vector3 mBaseTrans{};
        Vector3 mRootTrans{};
        TrackCursor mRootTransCursor;
        TrackCursor mRootQuatCursor;
        const rMotionList::SequencePage* mpSequencePage[kSequenceTracks] = {};
        u32 mSequence[kSequenceTracks] = {};
        u32 mPrevSequence[kSequenceTracks] = {};
        JointTrackBlock* mpJointTracks = nullptr;
        u32 mKeyFrameTrackNum = 0;
        const rMotionList::KeyFrameTrack* mpKeyFrameTracks = nullptr;
        KeyFrameCursor* mpKeyFrameCursor = nullptr;
        // The list the pages, key-frame tracks and cursors point into; null without a motion.
        const rMotionList* mpList = nullptr;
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

    // Skinned drawing (motion/skinned_draw.cpp). In the model update view (9) the vertex update
    // passes; in any other view the base model's draw inside a saved state.
    void draw(cDraw* ctx) override;
    // The base model's constants, then the update textures (a model skinned by its update pass,
    // outside the pass bits 5 and 12) or the skinning variants, the palette, the joint colours,
    // the morph weights and joint 0's block.
    void setDrawParameters(cDraw* ctx) override;
    // The base model's without joints. Skinned primitives are not culled one by one; under pass
    // bit 5 nothing farther than mMotionBlurDist draws.
    void drawPrimitives(cDraw* ctx, rModel* model, nDraw::Material** materials, const Vector4* position,
                        s32 cullMask, s32 shadow) override;
    // The base model's without joints; a skinned list keeps its primitive bits.
    void updatePrimitiveMask(cDraw* ctx, nDraw::CommandCache* list, rModel* model, s32 cullMask,
                             s32 lodMask) override;
    // Joint j's palette entry: the skinning matrix (inverse bind times world) as three float4, row
    // c holding column c. `out` takes 12 floats a joint, mJointNum joints.
    void writeMatrixPalette(f32* out) const;
    // The joint's skinning matrix: inverse bind matrix times world matrix.
    Matrix44 skinningMatrix(u32 joint) const;
    // Whether the model carries the data of the GPU vertex update.
    bool hasGpuUpdate() const;

    // The GPU vertex update (motion/vertex_update.cpp): its four targets live from setModel to the
    // next setModel or the destructor; a model with update data puts view 9 in the view mask.
    void createUpdateTargets();
    void releaseUpdateTargets();
    // The two passes of the model update view: positions (and the second output), then normals.
    void drawUpdatePosition(cDraw* ctx);
    void drawUpdateNormal(cDraw* ctx);
    void drawNormalUpdateGeometry(cDraw* ctx, u32 option);

    // After other code changed joint poses: the unit's world matrix and, unless kUpdateUnitOnly, the
    // joints (kUpdatePathOnly: only those on a constraint path, bounds left alone).
    virtual void updateJointMatrices(u32 flags);
    // Local poses derived back from the joints' world matrices.
    virtual void recalcJointLocalPoses();
    // Offered the end joint of a free chain and the chain's root, both of which it may move; no
    // class of the engine moves them.
    virtual bool reserved29(Joint* joint, Vector3* from) {
        (void)joint;
        (void)from;
        return false;
    }
    // Stands a leg chain's end joint on the scene's ground, cast from `from` (the chain's root).
    // True when the joint was moved; engine/model/joint/ground_adjust.h.
    virtual bool adjustJointToGround(Joint* joint, const Vector3& from);

    // The procedural joints (engine/model/joint/): after the motion pose, the waist adjustment,
    // each joint's solver by mType with the parent-rotation cancel, and the root lowering.
    void solveProceduralJoints();
    // The two-bone solvers, each placing the chain of joints numbered `no`, `no` + 1, ... from the
    // pose around it in the frame `base`. A chain with a missing joint, a bone or goal distance too
    // short to solve, or no hinge is left as the motion posed it.
    // Legs whose goal is the tip joint no + 3 (types 3, 4).
    void solveTwoBoneToeGoal(const Matrix44* base, u32 no, f32 mirrorSign, f32 bendSign);
    // Ground-following limbs bent by the upper joint's translation or a pole point (7-10, 41).
    void solveTwoBoneIK(const Matrix44* base, u32 no, f32 mirrorSign, f32 bendSign, u32 polePoint);
    // The same with bones along x (42, 43).
    void solveTwoBoneIKAxisX(const Matrix44* base, u32 no, f32 mirrorSign);
    // Free limbs reaching a goal laid off from the upper joint's parent (5, 6, 21, 22, 44-47).
    void solveTwoBoneIKReach(const Matrix44* base, u32 no, f32 mirrorSign, u32 poleFromGrandparent,
                             u32 crossPole);
    // The same with the middle joint split in two (15, 16, 48, 49).
    void solveTwoBoneIKReachSplit(const Matrix44* base, u32 no, f32 mirrorSign, u32 crossPole);
    // Legs with a split upper bone (11, 12) or a split lower bone (13, 14).
    void solveTwoBoneSplitUpper(const Matrix44* base, u32 no, f32 mirrorSign, f32 bendSign);
    void solveTwoBoneSplitLower(const Matrix44* base, u32 no, f32 mirrorSign, f32 bendSign);
    // Free limbs bent toward a pole point (17, 18, 50, 51).
    void solveTwoBoneIKPole(const Matrix44* base, u32 no, f32 mirrorSign, u32 keepEndRotation, u32 crossPole);
    // Legs bending toward an axis of the upper joint that the type names (23-28, 35-40), and with
    // the goal at the tip joint (29-34).
    void solveTwoBoneIKBendAxis(const Matrix44* base, u32 no, u32 type);
    void solveTwoBoneToeGoalBendAxis(const Matrix44* base, u32 no, u32 type);

    // The joint of that number (low 8 bits); null when the number maps to none.
    Joint* getJoint(s32 jointNo);
    // Joint i of the array, for the "mJoint" property; null past the joints.
    Joint* getJointAt(u32 index) {
        return index < mJointNum && mpJoint != nullptr ? &mpJoint[index] : nullptr;
    }
    u32 getKeyFrameNum() const { return mKeyFrameNum; }
    cResource* getMotionList(u32 bank) const { return bank < kMotionBanks ? mpMotionList[bank] : nullptr; }
    KeyFrameCursor* getKeyFrameCursors() const { return mpKeyFrameCursorBlock; }

    // Evaluates `count` joints of `order` with the builder mMotionCalcFlag selects.
    void updateJointHierarchy(const u8* order, u32 count, u32 flags);
    // Rest pose: from the model's rest matrices and offsets, or identity with kCalcIdentityRest.
    void resetJointPose();
    // Steps of a cross-fade from the saved pose: each joint moves towards its saved pose by the
    // weight of the layer its record names (`layerWeight`, kMotionLayers entries).
    void blendSavedPose(const f32* layerWeight);

    // Motion layers (motion/motion_layers.cpp). setMotionLayer starts a motion; its tracks are
    // bound by the next update. Layers past mBlendNum and motion numbers of empty banks play nothing.
    void setMotionLayer(u32 layer, u16 motionNo, f32 interFrame, f32 startFrame, f32 speed, u32 attr);
    void setMotion(u16 motionNo, f32 interFrame, f32 startFrame, f32 speed, u32 attr) {
        setMotionLayer(0, motionNo, interFrame, startFrame, speed, attr);
    }
    // Holds a counted reference to `list` (null empties the bank) and rebinds the layers playing
    // from that bank.
    void setMotionList(rMotionList* list, u32 bank);
    // Active layers, limited to kMotionLayers; reallocates the layers' track blocks and rebinds them.
    void setBlendNum(u32 n);
    void advanceMotionLayers();
    // The motion `motionNo` names, with the list it comes from; null when there is none.
    const rMotionList::MotionData* findMotion(u16 motionNo, const rMotionList** list) const;

    // Motion binding (motion/motion_binding.cpp).
    void bindPendingMotions();
    // `motion` comes from the layer's mpList; nothing is bound without either.
    void bindMotion(u32 layer, const rMotionList::MotionData* motion);

    // Motion evaluation (motion/motion_evaluation.cpp): bind, pose and root motion, then advance.
    void updateMotion();
    void evaluateMotion();
    // Carries a pose read from the joint's mirror partner into the joint's own frame. A null
    // translation or rotation takes that part from the partner's rest pose.
    void mirrorJointPose(const Joint& joint, Vector3* trans, Vector4* quat, bool hasTrans, bool hasQuat);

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
    // Palette writes so far (one a frame however many views draw the model), for the tools.
    u32 mPaletteWrites = 0;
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
    // The layers' track blocks and the key-frame cursor block, for the mBlendNum active layers.
    void allocateLayerBlocks();
    void freeLayerBlocks();
    void evaluateRootMotion();
    void poseJoints(bool fullPath);

    KeyFrameCursor* mpKeyFrameCursorBlock = nullptr;
    // Unlinks every member of every joint's chain and clears the links.
    void detachConstraints();
    // Destroys the joints this unit allocated; mpJoint then null.
    void destroyJoints();
    void releaseJointAttrTextures();

    // The block behind mpJoint when this unit allocated it (count header first).
    void* mpJointBlock = nullptr;
};
