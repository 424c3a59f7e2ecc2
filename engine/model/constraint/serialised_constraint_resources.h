#pragma once

// The constraint resources kept as binary object files ("mtx", "jof", "tik", "ik"): the file holds
// the resource itself, so its property list is the file format. A property the file does not hold
// keeps its value. A refused file (unreadable stream, wrong magic, version or header value, a root
// of another class, or a file cut short or inconsistent) changes nothing of the resource.

#include "engine/collision/collision_param.h"
#include "engine/core/math/math_types.h"
#include "engine/model/constraint/constraint_resource.h"

// The header values that tell the kinds of object file apart.
inline constexpr u32 kCnsMatrixFileValue = 0;
inline constexpr u32 kCnsJointOffsetFileValue = 0;
inline constexpr u32 kCnsTinyIKFileValue = 1;
inline constexpr u32 kCnsIKFileValue = 4;

class rCnsMatrix : public rConstraint {
    DV_DECLARE_CLASS(rCnsMatrix)
public:
    rCnsMatrix();

    void registerProperties(DvPropertyList* list) override;
    const char* getExt() override { return "mtx"; }
    bool load(DvStream* stream) override;
    bool save(DvStream* stream) override;
    // Keeps mID and mPri.
    void captureFromUnit(uConstraint* unit) override;

    u32 mJoint = 0;
    Matrix44 mMat; // identity
};

class rCnsJointOffset : public rConstraint {
    DV_DECLARE_CLASS(rCnsJointOffset)
public:
    rCnsJointOffset();

    void registerProperties(DvPropertyList* list) override;
    const char* getExt() override { return "jof"; }
    bool load(DvStream* stream) override;
    bool save(DvStream* stream) override;
    // Keeps mID and mPri.
    void captureFromUnit(uConstraint* unit) override;

    u32 mOrder = 0; // rotation order code
    Vector3 mRot;
    Vector3 mScl = {1.0f, 1.0f, 1.0f, 0.0f};
    Vector3 mTrans;
    u32 mJoint = 0;
};

// Registered under cResource, though built on rConstraint: its list and file carry no mPri or mID
// and its unit takes none.
class rCnsTinyIK : public rConstraint {
    DV_DECLARE_CLASS(rCnsTinyIK)
public:
    rCnsTinyIK();

    void registerProperties(DvPropertyList* list) override;
    const char* getExt() override { return "tik"; }
    bool load(DvStream* stream) override;

    u32 mAttr = 0; // hides cResource's attribute word, which keeps its 16
    u32 mJointNo[4] = {255, 255, 255, 255};
    u8 mIKDir = 6; // axis codes
    u8 mIKUp = 3;
    u8 mFitDir = 2;
    u8 mFitUp = 7;
    u8 mBlendMode = 1;
    u8 mJntRotMode = 1;
    u8 mEffRotMode = 1;
    u8 mFitMode = 1;
    u8 mFitBlendMode = 0;
    f32 m3BonePushResist = 1.0f;
    f32 m3BonePullResist = 1.0f;
    u32 mCollisionMode = 0;
    f32 mGroundOffset = 10.0f;
    f32 mGroundBlendDist = 10.0f;
    f32 mCheckGroundLengthUpper = 100.0f;
    f32 mCheckGroundLengthLower = 100.0f;
    sCollision::Param mCollisionParam; // its type, group and filter words are reflected
    s32 mCashTargetJntNo = -1;
    f32 mCashRange = 100.0f;
};

class rCnsIK : public rConstraint {
    DV_DECLARE_CLASS(rCnsIK)
public:
    static constexpr u32 kJointCapacity = 16;

    // One joint of the chain.
    class JointInfo : public DvObject {
        DV_DECLARE_CLASS(JointInfo)
    public:
        void registerProperties(DvPropertyList* list) override;

        s32 mJntNo = -1; // -1: none
        f32 mRotMin = 0.0f;
        f32 mRotMax = 0.0f;
        f32 mOffset = 0.0f;
        f32 mScaleOffset = 1.0f;
        bool mReverse = false;
    };

    rCnsIK();

    void registerProperties(DvPropertyList* list) override;
    const char* getExt() override { return "ik"; }
    // Also refuses an mJointNum outside 0 to kJointCapacity: the unit copies that many records.
    bool load(DvStream* stream) override;
    bool save(DvStream* stream) override;
    // Keeps mID and mPri.
    void captureFromUnit(uConstraint* unit) override;

    JointInfo mJoint[kJointCapacity];
    s32 mJointNum = 3; // the records of mJoint in use
    s32 mDir = 4;      // axis codes
    s32 mUp = 2;
    s32 mFitDir = 1;
    s32 mFitUp = 2;
    bool mEffectorLimitEnable = false;
    f32 mEffPitchMin = -90.0f;
    f32 mEffPitchMax = 90.0f;
    f32 mEffRotMin = -180.0f;
    f32 mEffRotMax = 180.0f;
    f32 mEffDistMin = 0.0f;
    f32 mEffDistMax = 100.0f;
    bool mJointLimitEnable = false;
    bool mCollisionEnable = false;
    f32 mHeelOffset = 10.0f;
    f32 mHeelHeight = 0.0f;
    bool mFit = true;
    f32 mCheckGroundLengthUpper = 100.0f;
    f32 mCheckGroundLengthLower = 30.0f;
    f32 mGroundLevel = -100000000.0f;
    s32 mCollisionMode = 0;
    bool mGroundDistAdapt = false;
    s32 mEffLimitMode = 0;
    s32 mJointLimitMode = 0;
    s32 mEffectorBehavior = 0;
    // Two settings that no file holds; the unit copies them.
    f32 mUnlistedValue = 100.0f;
    u8 mUnlistedFlag = 0;
    s32 mLimitCoord = 0;
    Vector3 mLimitCoordOffset;
    bool mEffectorTargetModel = false;
    u32 mEffectorTargetJointNo = 0;
    bool mEffectorTargetModelEnable = false;
    bool mUpVectorTargetModel = false;
    u32 mUpVectorTargetJointNo = 0;
    bool mUpVectorTargetModelEnable = false;
    u32 mEffectorControl = 0;
    Matrix44 mOffsetMat; // identity
    Float3 mTransScale;
    Float3 mCenterPosOffset;
    s32 mCenterRefJntNo = -1;
    bool mUseScale = true;
};
