/*
 * Fills, copies and shares the settings a collision query runs with, and passes accepted hits to
 * the callback those settings carry. Copying goes through copyFrom, whose flag decides whether
 * three fields of the target are overwritten or left alone. Two blocks in static storage hold
 * shared settings, each built on first use by its accessor or by initCollisionParams, whichever
 * runs first. For a hit, CollisionCallback::invoke picks one of two callback forms from the
 * settings and hands it the stored owner and value.
 */
#include "engine/collision/collision_param.h"

#include <cstring>

DV_DEFINE_CLASS(sCollision::Param)

sCollision::Param::Param() : Param(0x7fffffffu, 0x3fffffffu, 0, 0, 10, 0, 1, 1, 0, 1) {}

// The four unnamed arguments have no effect. Of the default list, only the two masks, 10
// (iteration limit), the second 1 (group mask), the 0 after it (response flags) and the last 1
// (adjust option) reach a field. mProbeType 0 means that neither probe is present.
sCollision::Param::Param(u32 typeMask, u32 attributeMask, u32, u32, s32 iterationLimit, u32, u32,
                         u32 groupMask, u32 responseFlags, u8 adjustOption)
    : mTypeMask(typeMask), mGroupMask(groupMask), mAttributeMask(attributeMask), mIgnoreOwnerId(nullptr),
      mBodyFlags(15), mpHitCallbackOwner(nullptr), mpHitCallback(nullptr), mpHitCallback3(nullptr),
      mHitCallbackValue(0), mpFilterOwner(nullptr), mpFilterCallback(nullptr), mFilterValue(0),
      mIgnoreKind(0), mpIgnore(nullptr), mpIgnoreNode(nullptr), mAltTriangleTest(0),
      mResponseFlags(responseFlags), mIterationLimit(iterationLimit), mRetryCount(3),
      mSkinWidth(0.1f), mReservedFloat{0.0f, 0.0f, 0.001f, 5.0f}, mSlideCosLimit(0.1f),
      mSlideDistanceSq(0.25f), mClimbCosLimit(0.0f), mProbeType(0), mReservedWord{}, mProbeSphere{},
      mSlopeAsWall(0), mEdgeStepDown(0), mStepAfterWall(0), mAdjustOption(adjustOption), mWallClimbLimit(0),
      mWallClimbForcedOnly(0), mResweep(0), mRejectStartInside(1), mQueryScrollUnits(1),
      mQueryDynamicBodies(1), mReservedByte(0), mFinalStep(1) {
    mProbeSegment[0].w = mProbeSegment[1].w = 0.0f;
    mProbeSphereMove = {0.0f, 0.0f, 0.0f, 0.0f};
}

// No member is set in an initialiser list here, so a field added to the class must also be added
// to copyFrom, or copies are left without its value.
sCollision::Param::Param(const Param& other) : DvObject() {
    copyFrom(other, true);
}

sCollision::Param& sCollision::Param::operator=(const Param& other) {
    if (this != &other)
        copyFrom(other, true);
    return *this;
}

sCollision::Param& sCollision::Param::assign(const Param& other) {
    if (this != &other)
        copyFrom(other, false);
    return *this;
}

void sCollision::Param::copyFrom(const Param& o, bool everything) {
    mTypeMask = o.mTypeMask;
    mGroupMask = o.mGroupMask;
    mAttributeMask = o.mAttributeMask;
    mBodyFlags = o.mBodyFlags;
    mpHitCallbackOwner = o.mpHitCallbackOwner;
    mpHitCallback = o.mpHitCallback;
    mHitCallbackValue = o.mHitCallbackValue;
    mpFilterOwner = o.mpFilterOwner;
    mpFilterCallback = o.mpFilterCallback;
    mFilterValue = o.mFilterValue;
    mIgnoreKind = o.mIgnoreKind;
    mpIgnore = o.mpIgnore;
    mpIgnoreNode = o.mpIgnoreNode;
    mAltTriangleTest = o.mAltTriangleTest;
    mResponseFlags = o.mResponseFlags;
    mIterationLimit = o.mIterationLimit;
    mRetryCount = o.mRetryCount;
    mSkinWidth = o.mSkinWidth;
    std::memcpy(mReservedFloat, o.mReservedFloat, sizeof(mReservedFloat));
    mSlideCosLimit = o.mSlideCosLimit;
    mSlideDistanceSq = o.mSlideDistanceSq;
    mClimbCosLimit = o.mClimbCosLimit;
    mProbeType = o.mProbeType;
    std::memcpy(mReservedWord, o.mReservedWord, sizeof(mReservedWord));
    // Only x, y and z are taken over. w is written as 0, so whatever the source holds there does
    // not spread to copies.
    for (u32 i = 0; i < 2; ++i)
        mProbeSegment[i] = {o.mProbeSegment[i].x, o.mProbeSegment[i].y, o.mProbeSegment[i].z, 0.0f};
    std::memcpy(mProbeSphere, o.mProbeSphere, sizeof(mProbeSphere));
    mProbeSphereMove = {o.mProbeSphereMove.x, o.mProbeSphereMove.y, o.mProbeSphereMove.z, 0.0f};
    mSlopeAsWall = o.mSlopeAsWall;
    mEdgeStepDown = o.mEdgeStepDown;
    mStepAfterWall = o.mStepAfterWall;
    mAdjustOption = o.mAdjustOption;
    mWallClimbLimit = o.mWallClimbLimit;
    mWallClimbForcedOnly = o.mWallClimbForcedOnly;
    mRejectStartInside = o.mRejectStartInside;
    mQueryScrollUnits = o.mQueryScrollUnits;
    mQueryDynamicBodies = o.mQueryDynamicBodies;
    mReservedByte = o.mReservedByte;
    mFinalStep = o.mFinalStep;
    if (everything) {
        mIgnoreOwnerId = o.mIgnoreOwnerId;
        mpHitCallback3 = o.mpHitCallback3;
        mResweep = o.mResweep;
    }
}

// The arguments come as type, attribute, group, which is not the field order. The call also
// switches mQueryScrollUnits back on, so a caller that wants it 0 must clear it afterwards.
void sCollision::Param::set(u32 typeMask, u32 attributeMask, u32 groupMask, u32) {
    mTypeMask = typeMask;
    mAttributeMask = attributeMask;
    mGroupMask = groupMask;
    mQueryScrollUnits = 1;
}

// With 0x80000000 set now and flags 0x10000002, the result is 0x90000002 when keepTopBit is true
// and 0x10000002 when it is false. No other old bit survives.
void sCollision::Param::setResponseFlags(u32 flags, bool keepTopBit) {
    mResponseFlags = keepTopBit && (mResponseFlags & kWallClimb) != 0 ? flags | kWallClimb : flags;
}

// The owner acts as the switch: while it is null, neither callback runs even if one is set. When
// both are set only the first form is called, and that form does not receive the descriptor.
void CollisionCallback::invoke(const sCollision::Param& param, void* descriptor, sCollision::SbcInfo* hit) {
    if (param.mpHitCallbackOwner == nullptr)
        return;
    if (param.mpHitCallback != nullptr)
        param.mpHitCallback(param.mpHitCallbackOwner, hit, param.mHitCallbackValue);
    else if (param.mpHitCallback3 != nullptr)
        param.mpHitCallback3(param.mpHitCallbackOwner, descriptor, hit, param.mHitCallbackValue);
}

namespace {

// Zeroed storage first, so the fields the constructor leaves are 0 in the shared blocks.
template <class T> struct ZeroedStorage {
    // Needs T's own alignment because Param has 16-byte aligned members, which a plain byte array
    // would not guarantee.
    alignas(T) unsigned char bytes[sizeof(T)] = {};
    // Null until the first get(). The object is never destroyed, so references to it stay valid
    // until the process ends.
    T* object = nullptr;
    T& get() {
        if (object == nullptr)
            object = new (bytes) T();
        return *object;
    }
};

ZeroedStorage<sCollision::Param> gDefaultParam;
ZeroedStorage<sCollision::Param> gChainParam;

} // namespace

// Callers share one writable block, so a change made through this reference is seen by all its
// other users.
sCollision::Param& sCollision::Param::defaultInstance() {
    return gDefaultParam.get();
}

const sCollision::Param& sCollision::Param::chainInstance() {
    return gChainParam.get();
}

// A repeated call builds nothing new. It only rewrites the fields named here and leaves other
// changes to the shared blocks in place.
void initCollisionParams() {
    sCollision::Param& shared = gDefaultParam.get();
    shared.mProbeSphereMove = {0.0f, 0.0f, 0.0f, 0.0f};
    sCollision::Param& chain = gChainParam.get();
    chain.mSkinWidth = 0.1f;
    chain.mProbeSphereMove = {0.0f, 0.0f, 0.0f, 0.0f};
}
