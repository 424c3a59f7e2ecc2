/*
 * Starts up and shuts down the collision world, sorts surfaces into kinds by the slope of their
 * normals, and manages the reference a queued registration holds on its resource. Both
 * constructors end in construct, which sets limits and tolerances, reserves the per-slot queues
 * and creates the block pool and tables; the destructor empties the content first and then frees
 * these. The angle setters turn degrees into sine limits once, and classifyHit compares a normal's
 * y with those limits unless an attribute mask forces the kind.
 */
#include "engine/collision/collision_system.h"

#include "engine/collision/collider.h"

#include "engine/app/resource/resource.h"
#include "engine/collision/scroll_units.h"
#include "engine/collision/static_bodies.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/geometry/dynamic_bvh.h"
#include "engine/geometry/static_bvh.h"

#include <cmath>
#include <new>

DV_DEFINE_CLASS(sCollision)
DV_DEFINE_CLASS(sCollision::cSystemInitializeParam)
DV_DEFINE_CLASS(sCollision::cSbcMoveMatrix)
DV_DEFINE_CLASS(sCollision::cSbcMoveReserveInfo)
DV_DEFINE_CLASS(sCollision::cSbcMoveReserveInfoAll)
DV_DEFINE_CLASS(sCollision::cSbcMoveResetReserveInfo)
DV_DEFINE_CLASS(sCollision::cSbcMoveResetReserveInfoAll)
DV_DEFINE_CLASS(sCollision::cSbcRegistReserveInfo)

sCollision* sCollision::spInstance = nullptr;

namespace {

constexpr f32 kDegreesToRadians = 0.017453292f;
constexpr u32 kAttributeBits = 0x3FFFFFFFu;
constexpr u32 kInvertBit = 0x40000000u;

f32 sinDegrees(f32 degrees) {
    return std::sin(degrees * kDegreesToRadians);
}

// The two editor switches of the system read false and ignore writes.
u8 readShowModel(sCollision*) {
    return 0;
}
void writeShowModel(sCollision*, u8) {}

} // namespace

// The table has no initialiser in the class, so all 160 entries are written here: 3 for each group
// of set 0, and 0 for the other four sets.
sCollision::cSystemInitializeParam::cSystemInitializeParam() {
    for (u32 set = 0; set < kTreeSets; ++set)
        for (u32 group = 0; group < kTreeGroups; ++group)
            mTreeNodeReserve[set][group] = set == 0 ? 3 : 0;
}

sCollision::cSbcRegistReserveInfo::cSbcRegistReserveInfo(const cSbcRegistReserveInfo& other)
    : DvObject(), mpResultIndex(other.mpResultIndex), mType(other.mType), mGroup(other.mGroup) {
    // mpResource is still null from its member initialiser, so this only adds a reference and
    // releases nothing.
    setResource(other.mpResource);
}

sCollision::cSbcRegistReserveInfo::cSbcRegistReserveInfo(cSbcRegistReserveInfo&& other) noexcept
    : DvObject(), mpResource(other.mpResource), mpResultIndex(other.mpResultIndex), mType(other.mType),
      mGroup(other.mGroup) {
    // The reference changes hands without touching the count. The source must forget the pointer,
    // or its destructor would release a reference it no longer owns.
    other.mpResource = nullptr;
}

sCollision::cSbcRegistReserveInfo&
sCollision::cSbcRegistReserveInfo::operator=(const cSbcRegistReserveInfo& other) {
    if (this != &other) {
        setResource(other.mpResource);
        mpResultIndex = other.mpResultIndex;
        mType = other.mType;
        mGroup = other.mGroup;
    }
    return *this;
}

sCollision::cSbcRegistReserveInfo&
sCollision::cSbcRegistReserveInfo::operator=(cSbcRegistReserveInfo&& other) noexcept {
    // Without this check, a self-move would release the held reference and end with a null
    // resource.
    if (this != &other) {
        setResource(nullptr);
        mpResource = other.mpResource;
        other.mpResource = nullptr;
        mpResultIndex = other.mpResultIndex;
        mType = other.mType;
        mGroup = other.mGroup;
    }
    return *this;
}

sCollision::cSbcRegistReserveInfo::~cSbcRegistReserveInfo() {
    setResource(nullptr);
}

void sCollision::cSbcRegistReserveInfo::setResource(cResource* resource) {
    // The new reference is taken before the old one is released. Setting the resource already held
    // therefore cannot drop its count to zero in between.
    if (resource != nullptr)
        cResource::addRef(resource);
    if (mpResource != nullptr)
        cResource::release(mpResource);
    mpResource = resource;
}

sCollision::sCollision() : sCollision(nullptr) {}

sCollision::sCollision(const cSystemInitializeParam* param) {
    const cSystemInitializeParam defaults;
    construct(param != nullptr ? *param : defaults);
}

void sCollision::construct(const cSystemInitializeParam& param) {
    mOriginShift.w = 0.0f;
    setThreadSafe(true);
    spInstance = this;
    initStaticTreeStacks();
    initQueryStacks();

    // The slope angle is still 0 here, so this call first pulls it up to 60, and the next line
    // then sets it to 80. The limits end at 0.5 for floors, about 0.174 for slopes and about
    // -0.174 for ceilings.
    setFloorAngle(60.0f);
    setSlopeAngle(80.0f);
    setCeilingAngle(-10.0f);
    mPushTolerance[0] = 0.0625f;
    mPushTolerance[1] = 0.001f;
    mForcedFloorMask = 0;
    // Of the three forced masks only this one starts non-zero, so a triangle whose attribute has
    // the top bit is a slope whatever its normal, until the masks are changed.
    mForcedSlopeMask = 0x80000000u;
    mForcedWallMask = 0;
    for (u32 slot = 0; slot < kSlotCount; ++slot) {
        mHitCount[slot] = 0;
        mFirstSelector[slot] = 2;
        mSecondSelector[slot] = 0;
    }
    mHorizontalReach = 15.0f;
    mReachLimit = 5.0f;
    mFineEpsilon = 0.001f;
    mVeryFineEpsilon = 0.00001f;
    mSbcLimit = param.mSystemValue;
    mpCollider = new Collider;
    if (mpCollider)
        mpCollider->initGroups(param.mColliderGroupNum);
    mFlgColliderPass = 1;

    // Up-front queue storage; a reserve that cannot be had leaves the queue to grow on demand.
    for (u32 slot = 0; slot < kSlotCount; ++slot) {
        mMoveQueue[slot].reserve(param.mMoveReserveNum);
        mMoveResetQueue[slot].reserve(param.mMoveResetReserveNum);
        mRegistQueue[slot].reserve(param.mRegistReserveNum);
        mReleaseQueue[slot].reserve(param.mReleaseReserveNum);
        mMoveAllQueue[slot].reserve(param.mMoveReserveAllNum);
        mMoveResetAllQueue[slot].reserve(param.mMoveResetReserveAllNum);
    }
    mSegmentLengthLimit = kSegmentLengthLimit;
    // A pool without storage hands out nothing; its users then set their overflow flags.
    mBlockPool.init(getClassAllocator(&sDTI), kPoolBytes, kPoolBlockSize);
    mOriginShift = {};
    mpSbcArray = new cSbcArrayBP();
    if (mpSbcArray != nullptr)
        mpSbcArray->reserveTreeNodes(param);
    mpSbcObject = new SbcObject();
    mpSkinMesh = new cSbcSkinMesh();
}

sCollision::~sCollision() {
    // Must come first, while the tables, the pool and the collider that hold the content still
    // exist.
    releaseAll();
    delete mpSbcArray;
    mpSbcArray = nullptr;
    delete mpSbcObject;
    mpSbcObject = nullptr;
    delete mpSkinMesh;
    mpSkinMesh = nullptr;
    // Another instance's pointer is left alone. The pointer is cleared before the pool gives its
    // storage back, so a CollisionPoolBlock released later finds no living system and leaves the
    // pool alone.
    if (spInstance == this)
        spInstance = nullptr;
    freeStaticTreeStacks();
    mBlockPool.release();
    delete mpCollider;
    mpCollider = nullptr;
}

void sCollision::registerProperties(DvPropertyList* list) {
    cSystem::registerProperties(list);
    list->append(DvProperty(this, PropertyType::Bool, "Show Model",
                            propertyGetter<PropertyType::Bool, &readShowModel>(),
                            propertySetter<PropertyType::Bool, &writeShowModel>()));
    list->append(DvProperty(this, PropertyType::Bool, "Show Model Triangle",
                            propertyGetter<PropertyType::Bool, &readShowModel>(),
                            propertySetter<PropertyType::Bool, &writeShowModel>()));
}

void sCollision::resetNodeListFlags() {
    if (mpCollider)
        mpCollider->resetFlags();
}

// With mask 0x40000003, attribute 1 shares a bit but only the mask has the invert bit, so the
// answer is false; attribute 4 shares none and gives true. If both sides carry the invert bit, it
// cancels out. Bit 31 is ignored.
bool sCollision::matchAttribute(u32 mask, const u32* attribute) {
    const bool common = (mask & *attribute & kAttributeBits) != 0;
    const bool invert = ((mask ^ *attribute) & kInvertBit) != 0;
    return common != invert;
}

// The mode decides which kinds are merged: 1 counts slopes as floor, 2 counts floors as slope, 3
// turns both into wall, and 5 turns slopes into wall. With the start-up limits, y = 0.3 gives 2 in
// modes 0 and 2, 1 in mode 1, and 4 in modes 3 and 5. Modes above 5 give 2 for any normal, even
// one facing down.
u32 sCollision::classifyByNormalY(u16 mode, f32 y) const {
    const bool floor = y > mFloorLimit;
    const bool slope = y > mSlopeLimit;
    const bool wall = y > 0.0f ? y <= mSlopeLimit : y >= mCeilingLimit;
    switch (mode) {
    case 0:
        // Floor is tested first because a y above the floor limit is normally above the slope
        // limit too.
        return floor ? 1 : slope ? 2 : wall ? 4 : 8;
    case 1:
        return floor || slope ? 1 : wall ? 4 : 8;
    case 2:
        return floor || slope ? 2 : wall ? 4 : 8;
    case 3:
        return floor || slope || wall ? 4 : 8;
    case 4:
        return 16;
    case 5:
        return floor ? 1 : slope || wall ? 4 : 8;
    default:
        return 2;
    }
}

// The first matching mask wins, in the order floor, slope, wall. A forced result keeps the kind in
// its low bits and adds a bit of its own (0x80, 0x100 or 0x200), so it can be told from a kind
// found by the normal.
u32 sCollision::classifyHit(u16 mode, const Vector3* normal, u32 attribute) const {
    if ((attribute & mForcedFloorMask) != 0)
        return 0x81;
    if ((attribute & mForcedSlopeMask) != 0)
        return 0x102;
    if ((attribute & mForcedWallMask) != 0)
        return 0x204;
    return classifyByNormalY(mode, normal->y);
}

void sCollision::setFloorAngle(f32 degrees) {
    mFloorAngle = degrees;
    mFloorLimit = sinDegrees(90.0f - degrees);
    // The nested call cannot pull the floor back, since mFloorAngle already equals the angle
    // passed on.
    if (degrees > mSlopeAngle)
        setSlopeAngle(degrees);
}

void sCollision::setSlopeAngle(f32 degrees) {
    mSlopeAngle = degrees;
    mSlopeLimit = sinDegrees(90.0f - degrees);
    // With the floor at 60, setting the slope to 45 lowers both to 45 and both limits become about
    // 0.707. No y then counts as a slope without also being a floor.
    if (mFloorAngle > degrees) {
        mFloorAngle = degrees;
        mFloorLimit = mSlopeLimit;
    }
}

// Unlike the other two, this angle is measured from the horizontal, so it is not subtracted from
// 90. At -10, a normal tilted down by up to 10 degrees still counts as wall.
void sCollision::setCeilingAngle(f32 degrees) {
    mCeilingAngle = degrees;
    mCeilingLimit = sinDegrees(degrees);
}

// The slot is not checked and must be below kSlotCount. A kind outside the six listed gives 0.
u32 sCollision::queueCapacity(ReserveKind kind, u32 slot) const {
    switch (kind) {
    case kReserveMovePart:
        return mMoveQueue[slot].capacity();
    case kReserveResetPart:
        return mMoveResetQueue[slot].capacity();
    case kReserveRegist:
        return mRegistQueue[slot].capacity();
    case kReserveRelease:
        return mReleaseQueue[slot].capacity();
    case kReserveMoveAll:
        return mMoveAllQueue[slot].capacity();
    case kReserveResetAll:
        return mMoveResetAllQueue[slot].capacity();
    default:
        return 0;
    }
}
