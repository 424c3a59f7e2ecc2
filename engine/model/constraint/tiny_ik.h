#pragma once

// The two- and three-bone IK constraint: bends a short chain of joints (root, mid, effector, or
// root, mid, third, effector) so that its end reaches a target, with an optional ground probe under
// the target and a fit of the effector to the ground. The unit hangs on the effector's constraint
// chain and rewrites every chain joint's world matrix when the model reaches the effector.
//
// Runs inside the model's joint evaluation; it takes no locks and reads the collision system only
// through its queries.

#include "engine/collision/collision_param.h"
#include "engine/collision/hit_records.h"
#include "engine/collision/segment_face_cache.h"
#include "engine/model/constraint/constraint_unit.h"

class rCnsTinyIK;

class uCnsTinyIK : public uConstraint {
    DV_DECLARE_CLASS(uCnsTinyIK)
public:
    // Bits of mAttr.
    static constexpr u32 kAttrTargetPos = 0x1;      // the target is mEffPos, not the effector
    static constexpr u32 kAttrMeasureLengths = 0x2; // bone lengths from the joints' mTrans each apply
    static constexpr u32 kAttrFlipBend = 0x4;       // the mid joint bends to the other side
    static constexpr u32 kAttrFlipLast = 0x8;       // three bones: the last bone gives way the other way
    static constexpr u32 kAttrKeepLast = 0x10;      // three bones: the last bone keeps its carried direction
    static constexpr u32 kAttrGroundCheck = 0x100;
    static constexpr u32 kAttrGroundFit = 0x200;

    // Ground states.
    static constexpr u32 kGroundNone = 0, kGroundNear = 1, kGroundOn = 2;
    // Collision modes: any value but these three casts straight against the scene.
    static constexpr u32 kCollisionFlat = 1, kCollisionHinted = 2, kCollisionCached = 3;

    static constexpr u32 kChainJoints = 4;
    static constexpr u8 kNoJointNo = 255;
    // Shorter vectors and bone lengths give no direction.
    static constexpr f32 kEpsilon = 1.1920929e-7f;

    uCnsTinyIK();
    // Releases the resource and gives the ground cache back to the collision system's pool.
    ~uCnsTinyIK() override;

    void registerProperties(DvPropertyList* list) override;
    // Nothing while disabled; three joints run the two-bone solve, four the three-bone one.
    void apply(uModel::Joint* joint, uModel* model) override;
    // Detaches, then measures the bones and hangs on the effector when three or four joints exist.
    void attach() override;
    void detach() override;
    // An rCnsTinyIK (or derived) goes to assignResource; null and other classes are ignored.
    // Priority and mID stay.
    void setResource(cResource* resource) override;
    cResource* getResource() override;
    // The "mpResource" setter: copies the settings and re-attaches; null detaches.
    void assignResource(rCnsTinyIK* resource);

    // The signed axis code of up x dir; 0 for a shared axis or an axis 0.
    static u32 thirdAxis(u32 dir, u32 up);

    // Property setters: each keeps only the bits its field holds. The direction setters update the
    // side axes; setJointNo ignores an index of 4 and above and re-attaches otherwise.
    void setJointNo(u32 index, u32 jointNo);
    u8 getJointNo(u32 index) const { return index < kChainJoints ? mJointNo[index] : kNoJointNo; }
    void setAttr(u32 value) { mAttr = value & 0xFFFu; }
    void setIKDir(u32 code);
    void setIKUp(u32 code);
    void setFitDir(u32 code);
    void setFitUp(u32 code);
    void setBlendMode(u32 value) { mBlendMode = value & 1u; }
    void setJntRotMode(u32 value) { mJntRotMode = value & 1u; }
    void setEffRotMode(u32 value) { mEffRotMode = value & 3u; }
    void setFitMode(u32 value) { mFitMode = value & 3u; }
    void setFitBlendMode(u32 value) { mFitBlendMode = value & 3u; }
    u32 getAttr() const { return mAttr; }
    u32 getIKDir() const { return mIKDir; }
    u32 getIKUp() const { return mIKUp; }
    u32 getFitDir() const { return mFitDir; }
    u32 getFitUp() const { return mFitUp; }
    u32 getBlendMode() const { return mBlendMode; }
    u32 getJntRotMode() const { return mJntRotMode; }
    u32 getEffRotMode() const { return mEffRotMode; }
    u32 getFitMode() const { return mFitMode; }
    u32 getFitBlendMode() const { return mFitBlendMode; }
    u32 getIKSideAxis() const { return mIKSide; }
    u32 getFitSideAxis() const { return mFitSide; }

    // The unit whose ground cache mode 3 uses; null (or a unit that has died) means this one's own.
    void setCashShareIK(uCnsTinyIK* unit);
    uCnsTinyIK* getCashShareIK() const;

    // The solves (tiny_ik_solve.cpp), through mpModel.
    void solveTwoBone();
    void solveThreeBone();

    // Turns the solved positions into world matrices: joints[0..boneNum] are the chain, the last
    // the effector; `pole` the side the bend lies on (tiny_ik_pose.cpp).
    void applyChainPose(u32 boneNum, uModel::Joint* const* joints, const Vector3& pole);
    // Blends each chain joint's solved local rotation with its animated one by mBlendWeight.
    void blendChainPose(u32 boneNum, uModel::Joint* const* joints);

    // The ground under `target` (tiny_ik_ground.cpp): the state, also kept in mGroundState; only the
    // target's height may change.
    u32 checkGround(Vector3* target);
    // Collects the scene geometry around the cache joint into this unit's ground cache. Nothing
    // without a model or a collision system.
    void refreshGroundCache();
    // The unit whose cache mode 3 casts against: a living sharer with a model, else this one.
    uCnsTinyIK* groundCacheOwner();

    // How far (0 to 1) the last of three bones gives way toward its bend (push: the target nearer
    // than the effector's current `curLen`) or toward the target (pull); 0 when the distance stays.
    static f32 lastBoneGive(f32 curLen, f32 dist, f32 lsum, f32 pushResist, f32 pullResist);

    // Quaternion helpers of the solves, (x, y, z, w). The turn taking unit vector `from` onto unit
    // vector `to`; a half turn about an axis across `from` when they nearly oppose.
    static Vector4 shortestArc(const Vector3& from, const Vector3& to);
    // A polynomial approximation of the spherical interpolation from q0 to q1 at t, not normalised.
    static Vector4 approxSlerp(const Vector4& q0, const Vector4& q1, f32 t);

    // The settings word, from its lowest bit.
    u32 mAttr : 12 = 0;
    u32 mIKDir : 3 = 6;  // -Y
    u32 mIKUp : 3 = 3;   // +Z
    u32 mFitDir : 3 = 2; // +Y
    u32 mFitUp : 3 = 7;  // -Z
    u32 mBlendMode : 1 = 1;
    u32 mJntRotMode : 1 = 1;
    u32 mEffRotMode : 2 = 1;
    u32 mFitMode : 2 = 1;
    u32 mFitBlendMode : 2 = 0;
    u8 mJointNo[kChainJoints] = {kNoJointNo, kNoJointNo, kNoJointNo, kNoJointNo};
    f32 m3BonePullResist = 1.0f;
    f32 m3BonePushResist = 1.0f;
    u32 mCollisionMode = 0;
    f32 mGroundOffset = 10.0f;
    f32 mGroundBlendDist = 10.0f;
    f32 mCheckGroundLengthUpper = 100.0f;
    f32 mCheckGroundLengthLower = 100.0f;
    sCollision::Param mCollisionParam{0x7FFFFFFFu, 0x3FFFFFFFu, 0, 0, 10, 0, 1, 1, 0, 1};
    u32 mCashTargetJntNo = 255; // 255: the model's position
    f32 mCashRange = 100.0f;
    Vector3 mEffPos{};
    Vector4 mChainPos[kChainJoints]{}; // the solved positions, w 0
    Vector4 mGroundNormal{};
    CollisionPoolBlock mGroundCache;
    // The ground cache's faces laid out for the checks that cast over it (mode 3).
    SegmentFaceCache mGroundFaces;
    sCollision::TriangleInfo mLastHit;
    f32 mBoneLength[3] = {}; // before the model scale
    f32 mGroundHeight = 0.0f;
    u32 mGroundState = kGroundNone;
    f32 mGroundLevel = 0.0f;
    f32 mFitBlendRate = 0.0f;
    rCnsTinyIK* mpResource = nullptr;
    u8 mIKSide = 1;  // thirdAxis(mIKDir, mIKUp)
    u8 mFitSide = 1; // thirdAxis(mFitDir, mFitUp)

private:
    // The joints mJointNo names in `model`, up to the first missing one; their count.
    u32 findChain(uModel* model, uModel::Joint** joints) const;
    // The IK side axis the solves use: +X, the constructor's, when the two direction settings
    // share an axis (or one is 0) and leave no side.
    u32 ikSideCode() const { return mIKSide != 0 ? mIKSide : kAxisX; }
    // The joint's row of that axis, negated for a negative code.
    Vector3 sideRow(const uModel::Joint* joint) const;
    // Picks the target, probes the ground and blends it toward the effector by the weight.
    Vector3 chooseTarget(const uModel::Joint* effector);

    UnitRef mCashShareIK;
};
