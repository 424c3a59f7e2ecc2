#pragma once

// The query settings of the collision system (sCollision::Param), which its users (the effect
// system among them) keep a copy of.

#include "engine/collision/collision_system.h"

// Which bodies and triangles a scene query may hit, whom it tells about accepted hits, and how the
// adjust-position query answers them. Users keep one or build one on their stack; the queries copy
// it where they change it.
class sCollision::Param : public DvObject {
    DV_DECLARE_CLASS(Param)
public:
    using HitCallback = void (*)(void* owner, SbcInfo* hit, u32 value);
    using HitCallback3 = void (*)(void* owner, void* descriptor, SbcInfo* hit, u32 value);
    using FilterCallback = bool (*)(void* owner, SbcInfo* hit, u32 value);

    // Response flag bits above the classification mode of the low 16 bits.
    static constexpr u32 kStepDownWhenMovingDown = 0x10000000u;
    static constexpr u32 kFinalSlideCheck = 0x20000000u;
    static constexpr u32 kClassifyDownByNormal = 0x40000000u;
    static constexpr u32 kWallClimb = 0x80000000u;

    // Every caller passes 0x7fffffff, 0x3fffffff, 0, 0, 10, 0, 1, 1, 0, 1. The owner to ignore, the
    // three-argument callback, the climb limit, the probe sphere and the three spare words start at
    // 0, so an unset callback is never called.
    // The factory's form: the defaults every caller passes.
    Param();
    Param(u32 typeMask, u32 attributeMask, u32 ignored2, u32 ignored3, s32 iterationLimit, u32 ignored5,
          u32 ignored6, u32 groupMask, u32 responseFlags, u8 adjustOption);
    // Every field, the unset ones included.
    Param(const Param& other);
    Param& operator=(const Param& other);
    ~Param() override = default;

    // Every field but mIgnoreOwnerId, mpHitCallback3 and mResweep.
    Param& assign(const Param& other);
    void set(u32 typeMask, u32 attributeMask, u32 groupMask, u32 ignored);
    // With keepTopBit and the top bit set now, the new flags keep it.
    void setResponseFlags(u32 flags, bool keepTopBit);
    // True without a filter owner, else the filter callback's answer for the hit.
    bool applyFilter(SbcInfo* hit) const;
    bool hasProbeSegment() const { return mProbeType == 1; }
    bool hasProbeSphere() const { return mProbeType == 2; }
    Vector3* getProbeSegment() { return mProbeSegment; }
    f32* getProbeSphere() { return mProbeSphere; }
    Vector3* getProbeSphereMove() { return &mProbeSphereMove; }

    u32 mTypeMask;
    u32 mGroupMask;
    u32 mAttributeMask;
    void* mIgnoreOwnerId;
    u32 mBodyFlags;
    void* mpHitCallbackOwner;
    HitCallback mpHitCallback;
    HitCallback3 mpHitCallback3;
    u32 mHitCallbackValue;
    void* mpFilterOwner;
    FilterCallback mpFilterCallback;
    u32 mFilterValue;
    s32 mIgnoreKind;
    void* mpIgnore;
    void* mpIgnoreNode;
    u8 mAltTriangleTest;
    u32 mResponseFlags;
    s32 mIterationLimit;
    s32 mRetryCount;
    f32 mSkinWidth;
    f32 mReservedFloat[4]; // 0, 0, 0.001, 5.0; no reader
    f32 mSlideCosLimit;
    f32 mSlideDistanceSq;
    f32 mClimbCosLimit;
    s32 mProbeType;
    u32 mReservedWord[3];
    alignas(16) Vector3 mProbeSegment[2];
    alignas(16) f32 mProbeSphere[4];
    Vector3 mProbeSphereMove;
    u8 mSlopeAsWall;
    u8 mEdgeStepDown;
    u8 mStepAfterWall;
    u8 mAdjustOption;
    u8 mWallClimbLimit;
    u8 mWallClimbForcedOnly;
    u8 mResweep;
    u8 mRejectStartInside;
    u8 mQueryScrollUnits;
    u8 mQueryDynamicBodies;
    u8 mReservedByte;
    u8 mFinalStep;

    // The engine's shared block with the constructor's defaults and 0 elsewhere, for users without
    // one of their own (soft bodies, chains, the IK constraint).
    static Param& defaultInstance();
    // The constant block of the chain, IK and soft-body units.
    static const Param& chainInstance();

private:
    void copyFrom(const Param& other, bool everything);
};

// Tells the Param's hit callback about one accepted hit: the two-argument form when set, else the
// three-argument one; nothing without an owner.
struct CollisionCallback {
    static void invoke(const sCollision::Param& param, void* descriptor, sCollision::SbcInfo* hit);
};

// The shared blocks, made at the collision classes' registration.
void initCollisionParams();
