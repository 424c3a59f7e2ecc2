/*
 * Ties a registered collision mesh to an owner, so that the mesh follows the owner or one of its
 * joints. setResource registers the mesh with the collision system and keeps the handle that later
 * calls use; setOwner takes the unit to follow. move checks the owner, can switch the body on and
 * off with it, works out the follow pose and reserves a move or a reset when there is something to
 * report. The pose and flags of the last pass are stored for that comparison. The follow functions
 * rely on the checks in move and must run after them.
 */
#include "engine/collision/units/scroll_collision_sbc.h"

#include "engine/app/resource/resource.h"
#include "engine/collision/geometry_entry.h"
#include "engine/collision/static_mesh.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"

#include <cmath>

DV_DEFINE_CLASS(uScrollCollisionSbc)

namespace {

// Differences up to this size count as no change, and a matrix row shorter than this is not
// normalised.
constexpr f32 kSame = 1.1920929e-7f;

Matrix44 unitMatrix() {
    Matrix44 m{};
    for (u32 i = 0; i < 4; ++i)
        m.m[i][i] = 1.0f;
    return m;
}

// Compares exactly, without the tolerance: a matrix off by the smallest amount is moved to and not
// reset.
bool isUnitMatrix(const Matrix44& m) {
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c)
            if (m.m[r][c] != (r == c ? 1.0f : 0.0f))
                return false;
    return true;
}

// The offset as a row vector through the quaternion's rotation.
Vector3 rotate(const Vector3& v, const Vector4& q) {
    // The rows are the images of the three axes. For a quarter turn about z, q = (0, 0, 0.7071,
    // 0.7071), the first row is (0, 1, 0), so an offset of (1, 0, 0) comes out as (0, 1, 0).
    const f32 r00 = 1.0f - 2.0f * (q.y * q.y + q.z * q.z), r01 = 2.0f * (q.x * q.y + q.w * q.z),
              r02 = 2.0f * (q.x * q.z - q.w * q.y);
    const f32 r10 = 2.0f * (q.x * q.y - q.w * q.z), r11 = 1.0f - 2.0f * (q.x * q.x + q.z * q.z),
              r12 = 2.0f * (q.y * q.z + q.w * q.x);
    const f32 r20 = 2.0f * (q.x * q.z + q.w * q.y), r21 = 2.0f * (q.y * q.z - q.w * q.x),
              r22 = 1.0f - 2.0f * (q.x * q.x + q.y * q.y);
    return {v.x * r00 + v.y * r10 + v.z * r20, v.x * r01 + v.y * r11 + v.z * r21,
            v.x * r02 + v.y * r12 + v.z * r22, 0.0f};
}

// Both states count as ended, so the body stops following as soon as the owner is marked for its
// end. The owner must not be null.
bool ownerEnded(const cUnit* owner) {
    const u32 state = owner->getBeFlag();
    return state == cUnit::kBeKill || state == cUnit::kBeDying;
}

using Self = uScrollCollisionSbc;

DvObject* readOwner(Self* u) {
    return u->mpOwner;
}
// An object without coordinates becomes null, and setOwner then removes the present owner.
void writeOwner(Self* u, DvObject* owner) {
    u->setOwner(dynamic_cast<uCoord*>(owner));
}
// The per-thread copy supplies the base pointer type the getter must refer to; the next call on
// the same thread overwrites it.
cResource* const& readResource(Self* u) {
    thread_local cResource* held;
    held = u->mpResource;
    return held;
}
void writeResource(Self* u, cResource* const& r) {
    u->setResource(r != nullptr && r->isKindOf(&rCollision::sDTI) ? static_cast<rCollision*>(r) : nullptr);
}
// Type, group and enable state live in the collision system under the handle and are not stored in
// this unit, so they read as 0 while there is no system.
u32 readType(Self* u) {
    return sCollision::spInstance != nullptr
               ? sCollision::spInstance->getSbcType(static_cast<u32>(u->mSbcHandle))
               : 0;
}
void writeType(Self* u, u32 type) {
    if (sCollision::spInstance != nullptr)
        sCollision::spInstance->setSbcType(static_cast<u32>(u->mSbcHandle), type);
}
u32 readGroup(Self* u) {
    return sCollision::spInstance != nullptr
               ? sCollision::spInstance->getSbcGroupMask(static_cast<u32>(u->mSbcHandle))
               : 0;
}
void writeGroup(Self* u, u32 mask) {
    if (sCollision::spInstance != nullptr)
        sCollision::spInstance->setSbcGroupMask(mask, static_cast<u32>(u->mSbcHandle));
}
u8 readConnect(Self* u) {
    return u->mFlgConnect ? 1 : 0;
}
// The connection is changed through the two events or the joint flags, so a value written here is
// dropped.
void ignoreConnect(Self*, u8) {}
u8 readUseJointNo(Self* u) {
    return u->mFlgUseJointNo ? 1 : 0;
}
void writeUseJointNo(Self* u, u8 on) {
    u->setUseJointNoFlag(on != 0);
}
u8 readUseJointIndex(Self* u) {
    return u->mFlgUseJointIndex ? 1 : 0;
}
void writeUseJointIndex(Self* u, u8 on) {
    u->setUseJointIndexFlag(on != 0);
}
u8 readActive(Self* u) {
    return sCollision::spInstance != nullptr
               ? sCollision::spInstance->isSbcEnable(static_cast<u32>(u->mSbcHandle))
               : 0;
}
void writeActive(Self* u, u8 on) {
    u->setSbcActive(on != 0);
}
void fireConnectOn(Self* u) {
    u->connectOn();
}
void fireConnectOff(Self* u) {
    u->connectOff();
}

} // namespace

// The stored matrix starts as the unit matrix, so the first matrix pass compares against that.
uScrollCollisionSbc::uScrollCollisionSbc() : mWMat(unitMatrix()) {}

uScrollCollisionSbc::~uScrollCollisionSbc() {
    // The removal is reserved with the system and not carried out by this call; the handle is
    // forgotten below.
    if (sCollision* system = sCollision::spInstance)
        system->reserveUnregisterSbc(handle());
    if (mpResource != nullptr)
        cResource::release(mpResource);
    mpResource = nullptr;
    mSbcHandle = kNoHandle;
}

// Swaps the registered mesh. The old registration's type and group are read before it is given up
// and go into the new one, so that settings made on the body survive the change of mesh.
void uScrollCollisionSbc::setResource(rCollision* resource) {
    sCollision* system = sCollision::spInstance;
    // Start values for a first registration, used when no earlier body supplies its own.
    u32 type = 0xFFFFFFFFu;
    u8 group = 0;
    if (system != nullptr && system->getSbc(handle()) != nullptr) {
        // The mesh is already registered under this handle: the registration stays, and only the
        // reference held by this unit is brought into line. The new reference is taken before the
        // old one goes.
        if (system->getSbcResource(handle()) == resource) {
            if (resource != nullptr && mpResource != resource) {
                cResource::addRef(resource);
                if (mpResource != nullptr)
                    cResource::release(mpResource);
            }
            mpResource = resource;
            return;
        }
        type = system->getSbcType(handle());
        group = system->getSbcGroupIndex(handle());
    }
    if (system != nullptr)
        system->reserveUnregisterSbc(handle());
    if (mpResource != nullptr)
        cResource::release(mpResource);
    mpResource = nullptr;
    mSbcHandle = kNoHandle;
    // Without a mesh or a system the unit is left with no handle and no reference, and move does
    // nothing for it but clear mFlgMove.
    if (resource == nullptr || system == nullptr)
        return;
    mSbcHandle = static_cast<s32>(system->registerSbc(resource, type, group, true, 0));
    mpResource = resource;
    cResource::addRef(resource);
}

// A null owner is accepted and ends the following. mFlgOwnerLink is not cleared then, so a unit
// that was linked once ends itself at its next move, unless it is fixed.
void uScrollCollisionSbc::setOwner(uCoord* owner) {
    if (owner == mpOwner)
        return;
    mpOwner = owner;
    // With the flag cleared, the first pass with a moving owner places the body even if the pose
    // seems unchanged, and does so as standing still.
    mFlgMove = false;
    if (owner == nullptr)
        return;
    // The owner must be moved earlier in the frame.
    const u32 line = owner->getMoveLine();
    if (line != kNoMoveLine && line >= getMoveLine()) {
        mpOwner = nullptr;
        return;
    }
    mFlgOwnerLink = true;
    // The pose is taken over at once, so the first comparison by position is made with this owner
    // and not with the one before.
    mPos = getFollowPosition();
    mQt = getFollowRotation();
    if (sCollision* system = sCollision::spInstance)
        system->setSbcUserData(owner, handle());
}

// Finds the joint to follow, or null, on which the callers use the owner's own pose. The index
// takes precedence over the number when both flags are set.
uModel::Joint* uScrollCollisionSbc::getConnectedJoint() const {
    // Only a model has joints; any other owner is followed itself.
    auto* model = dynamic_cast<uModel*>(mpOwner);
    if (model == nullptr || !mFlgConnect)
        return nullptr;
    if (mFlgUseJointIndex) {
        // The index goes straight into the joint array, so it is checked against the joint count
        // and the array against null.
        if (mJointIndex == uModel::kNoJoint || mJointIndex >= model->mJointNum || model->mpJoint == nullptr)
            return nullptr;
        return &model->mpJoint[mJointIndex];
    }
    if (mFlgUseJointNo)
        return model->getJoint(static_cast<s32>(mJointNo));
    return nullptr;
}

Vector4 uScrollCollisionSbc::getFollowRotation() const {
    if (mpOwner == nullptr)
        return {0.0f, 0.0f, 0.0f, 1.0f};
    const uModel::Joint* joint = getConnectedJoint();
    return joint != nullptr ? joint->mQuat : mpOwner->mQuat;
}

// The point is the joint's world translation or the owner's position, plus the offset. Mode 1 adds
// the offset along the world axes, mode 2 turns it with the followed rotation first, and other
// modes add nothing. At (10, 0, 0) with a quarter turn about z, an offset of (1, 0, 0) gives (11,
// 0, 0) in mode 1 and (10, 1, 0) in mode 2.
Vector3 uScrollCollisionSbc::getFollowPosition() const {
    if (mpOwner == nullptr)
        return {0.0f, 0.0f, 0.0f, 0.0f};
    const uModel::Joint* joint = getConnectedJoint();
    Vector3 p = joint != nullptr
                    ? Vector3{joint->mWmat.m[3][0], joint->mWmat.m[3][1], joint->mWmat.m[3][2], 0}
                    : Vector3{mpOwner->mPos.x, mpOwner->mPos.y, mpOwner->mPos.z, 0.0f};
    Vector3 add{0.0f, 0.0f, 0.0f, 0.0f};
    if (mOffsetMode == 1)
        add = mOffset;
    else if (mOffsetMode == 2)
        add = rotate(mOffset, getFollowRotation());
    return {p.x + add.x, p.y + add.y, p.z + add.z, 0.0f};
}

Matrix44 uScrollCollisionSbc::getFollowMatrix() const {
    if (mpOwner == nullptr)
        return unitMatrix();
    const uModel::Joint* joint = getConnectedJoint();
    // Stays the unit matrix when neither a joint nor the owner supplies one; scale and offset are
    // still applied to it.
    Matrix44 m = unitMatrix();
    if (joint != nullptr)
        m = joint->mWmat;
    else if (const Matrix44* own = mpOwner->getJointMatrix(-1))
        m = *own;
    // Done before the offset, because mode 2 multiplies the offset by these rows. With a first row
    // of (2, 0, 0), an offset of x = 3 moves the body by 6; with the scale removed, it moves by 3.
    if (mFlgEraseScale)
        for (u32 r = 0; r < 3; ++r) {
            const f32 len = std::sqrt(m.m[r][0] * m.m[r][0] + m.m[r][1] * m.m[r][1] + m.m[r][2] * m.m[r][2] +
                                      m.m[r][3] * m.m[r][3]);
            // A row of no length has no direction to keep, and the division below would fail on
            // it.
            if (len < kSame)
                continue;
            for (u32 c = 0; c < 4; ++c)
                m.m[r][c] /= len;
        }
    if (mOffsetMode == 1) {
        m.m[3][0] += mOffset.x;
        m.m[3][1] += mOffset.y;
        m.m[3][2] += mOffset.z;
    } else if (mOffsetMode == 2) {
        // Row 3 is the translation; the offset is added along the matrix's own axes, with whatever
        // scale they still have.
        for (u32 c = 0; c < 3; ++c)
            m.m[3][c] += mOffset.x * m.m[0][c] + mOffset.y * m.m[1][c] + mOffset.z * m.m[2][c];
    }
    return m;
}

// Switches what mLimitMode selects: the whole body in mode 0, the part at mTargetPartsIndex in
// mode 1, the parts with the key mTargetPartsID in mode 2. Other modes switch nothing.
void uScrollCollisionSbc::switchTarget(bool on) {
    sCollision* system = sCollision::spInstance;
    if (system == nullptr)
        return;
    const u8 value = on ? 1 : 0;
    switch (mLimitMode) {
    case 0:
        system->setSbcEnable(handle(), value);
        break;
    case 1:
        system->setSbcPartActive(handle(), mTargetPartsIndex, value);
        break;
    case 2:
        // By key, as the moves of this mode address the parts.
        if (const rCollision* mesh = system->getSbcResource(handle()))
            for (u32 i = 0; i < mesh->partCount(); ++i)
                if (mesh->part(i)->mPartKey == mTargetPartsID)
                    system->setSbcPartActive(handle(), i, value);
        break;
    default:
        break;
    }
}

void uScrollCollisionSbc::move() {
    // A unit that never had an owner is not ended by this test; it falls through to the return
    // below.
    if (mFlgOwnerLink && (mpOwner == nullptr || ownerEnded(mpOwner))) {
        const u32 state = getBeFlag();
        // A fixed unit, or one already past kBeAlive, keeps its state and merely stops following.
        if (!getFix() && (state == kBeCreated || state == kBeAlive))
            setBeFlag(kBeKill);
        return;
    }
    if (mpOwner == nullptr)
        return;
    // Clearing the flag makes the first pass with a body place it anew. The two follow functions
    // use the system pointer without a test of their own and depend on this one.
    if (mSbcHandle == kNoHandle || sCollision::spInstance == nullptr) {
        mFlgMove = false;
        return;
    }
    const bool moving = mpOwner->isMoving();
    // With sync on, the body is switched to the owner's moving state in each pass, and while the
    // owner is not moving no pose is sent. The cleared flag has the body placed again when the
    // owner starts moving.
    if (mFlgOwnerMoveSync && mLimitMode <= 2) {
        switchTarget(moving);
        if (!moving) {
            mFlgMove = false;
            return;
        }
    }
    if (mFlgUseWorldMatrix)
        followByMatrix();
    else
        followByPosition();
}

// Called from the two follow functions in place of a move. Mode 1 resets a part by index, modes 0
// and 2 pass the part key along, and other modes ask for nothing.
void uScrollCollisionSbc::requestReset() {
    sCollision* system = sCollision::spInstance;
    if (mLimitMode == 1)
        system->reserveResetSbcPart(handle(), mTargetPartsIndex);
    else if (mLimitMode == 0 || mLimitMode == 2)
        system->reserveResetSbc(handle(), mTargetPartsID);
}

// Compares the pose of this frame with the stored one and reserves a move when needed. The move
// carries a still flag: 0 when the owner was already moving in the last pass and the pose changed,
// 1 for a body merely put in its place.
void uScrollCollisionSbc::followByPosition() {
    sCollision* system = sCollision::spInstance;
    const bool moving = mpOwner->isMoving();
    const Vector3 p = getFollowPosition();
    const Vector4 q = getFollowRotation();
    // Compared component by component, so a quaternion with all signs turned counts as changed
    // although it is the same rotation.
    const bool changed = std::fabs(p.x - mPos.x) > kSame || std::fabs(p.y - mPos.y) > kSame ||
                         std::fabs(p.z - mPos.z) > kSame || std::fabs(q.x - mQt.x) > kSame ||
                         std::fabs(q.y - mQt.y) > kSame || std::fabs(q.z - mQt.z) > kSame ||
                         std::fabs(q.w - mQt.w) > kSame;
    bool stationary = true;
    bool reset = false;
    if (moving) {
        // Motion needs two passes in a row with the owner moving. In the first one the stored pose
        // may be old, and the step from it would look like a jump at speed.
        if (mFlgMove && changed)
            stationary = false;
        else if (p.x == 0.0f && p.y == 0.0f && p.z == 0.0f && q.x == 0.0f && q.y == 0.0f && q.z == 0.0f &&
                 q.w == 1.0f)
            reset = true;
    }
    // A forced update overrides the still flag found above, but not a reset, which is tested
    // first.
    if (mFlgNextForceUpdate)
        stationary = mFlgNextForceResetset;
    if (reset) {
        requestReset();
    } else if (mFlgNextForceUpdate || changed || stationary != mLastStationary || (moving && !mFlgMove)) {
        const u8 still = stationary ? 1 : 0;
        if (mLimitMode == 0)
            system->reserveMoveSbc(handle(), &p, &q, still);
        else if (mLimitMode == 1)
            system->reserveMoveSbcPart(handle(), mTargetPartsIndex, &p, &q, still);
        else if (mLimitMode == 2)
            system->reserveMoveSbcPartsByKey(handle(), mTargetPartsID, &p, &q, still);
    }
    // Stored in every pass, whether or not something was sent, so the next comparison covers one
    // pass only. The forced update is used up here.
    mLastStationary = stationary;
    mFlgMove = moving;
    mPos = p;
    mQt = q;
    mFlgNextForceUpdate = false;
}

// The same decision as in followByPosition, made on a full matrix, so a scale or shear of the
// owner reaches the body as well unless mFlgEraseScale removes the scale.
void uScrollCollisionSbc::followByMatrix() {
    sCollision* system = sCollision::spInstance;
    const bool moving = mpOwner->isMoving();
    const Matrix44 w = getFollowMatrix();
    bool changed = false;
    // One element out of the sixteen beyond the tolerance is enough.
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c)
            changed = changed || std::fabs(w.m[r][c] - mWMat.m[r][c]) > kSame;
    bool stationary = true;
    bool reset = false;
    if (moving) {
        if (mFlgMove && changed)
            stationary = false;
        else if (isUnitMatrix(w))
            reset = true;
    }
    if (mFlgNextForceUpdate)
        stationary = mFlgNextForceResetset;
    if (reset) {
        // The last term places the body in the first pass with a moving owner, even when its
        // matrix happens to equal the stored one.
        requestReset();
    } else if (mFlgNextForceUpdate || changed || stationary != mLastStationary || (moving && !mFlgMove)) {
        const u8 still = stationary ? 1 : 0;
        if (mLimitMode == 0)
            system->reserveMoveSbc(handle(), &w, still);
        else if (mLimitMode == 1)
            system->reserveMoveSbcPart(handle(), mTargetPartsIndex, &w, still);
        else if (mLimitMode == 2)
            system->reserveMoveSbcPartsByKey(handle(), mTargetPartsID, &w, still);
    }
    mLastStationary = stationary;
    mFlgMove = moving;
    mWMat = w;
    mFlgNextForceUpdate = false;
}

// False means the request was not taken up: there is no body or no system, or the sync with the
// owner is on, where move would override the state in its next pass.
bool uScrollCollisionSbc::setSbcActive(bool active) {
    sCollision* system = sCollision::spInstance;
    if (mSbcHandle == kNoHandle || mFlgOwnerMoveSync || system == nullptr)
        return false;
    if ((system->isSbcEnable(handle()) != 0) == active)
        return true;
    switch (mLimitMode) {
    case 0:
        system->enableSbc(active ? 1 : 0, handle());
        break;
    case 1:
    case 2:
        switchTarget(active);
        break;
    default:
        break;
    }
    if (active) {
        // The next move places the body again, as standing still.
        mFlgNextForceUpdate = true;
        mFlgNextForceResetset = true;
    }
    return true;
}

// Starts the connection by joint number, with number 0; the caller sets the wanted number
// afterwards, as an earlier one is lost here.
void uScrollCollisionSbc::connectOn() {
    mFlgConnect = true;
    mFlgUseJointIndex = false;
    mJointIndex = 0;
    mFlgUseJointNo = true;
    mJointNo = 0;
}

// Back to following the owner itself: without mFlgConnect, getConnectedJoint returns null.
void uScrollCollisionSbc::connectOff() {
    mFlgConnect = false;
    mFlgUseJointIndex = false;
    mFlgUseJointNo = false;
    mJointIndex = 0;
    mJointNo = 0;
}

// Selects the joint by index and drops the selection by number, so the two flags are not both set.
// Switching it off ends the whole connection, even one that was made by number; switching it on
// keeps the index already set.
void uScrollCollisionSbc::setUseJointIndexFlag(bool on) {
    mFlgUseJointNo = false;
    mJointNo = 0;
    mFlgConnect = on;
    mFlgUseJointIndex = on;
    if (!on)
        mJointIndex = 0;
}

// The counterpart for the joint number: on keeps mJointNo and clears the index, off clears
// everything and the owner itself is followed.
void uScrollCollisionSbc::setUseJointNoFlag(bool on) {
    mJointIndex = 0;
    if (on) {
        mFlgConnect = true;
        mFlgUseJointIndex = false;
        mFlgUseJointNo = true;
        return;
    }
    mFlgConnect = false;
    mFlgUseJointIndex = false;
    mFlgUseJointNo = false;
    mJointNo = 0;
}

// Lists the joint settings twice. The first set goes through the setters and is not serialised;
// the second, on the last page, is bound straight to the members, so that writing one value does
// not reset the others as the setters do.
void uScrollCollisionSbc::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    using nCollision::kGroupAttributes;
    using nCollision::kNotSerialised;
    constexpr u32 kAccessor = PropertyAttribute::Accessor;
    constexpr u32 kKept = PropertyAttribute::Bookkeeping;
    // Page and group markers have to be appended in matching pairs around their entries, so moving
    // an entry can change the group it falls into.
    auto page = [&](PT type, const char* name, u32 attributes) {
        list->append(DvProperty::makeStructural(this, type, name, attributes));
    };
    cUnit::registerProperties(list);
    list->append(DvProperty(this, PT::ClassRef, "Owner", propertyGetter<PT::ClassRef, &readOwner>(),
                            propertySetter<PT::ClassRef, &writeOwner>(),
                            kAccessor | PropertyAttribute::ReferenceOnly));
    list->append(DvProperty(this, "Resource(rCollision)", "resource",
                            propertyGetter<PT::Custom, &readResource>(),
                            propertySetter<PT::Custom, &writeResource>(), kAccessor));
    list->append(DvProperty(this, "SbcHandle", PT::U32, kKept | kNotSerialised, &mSbcHandle));
    // Type and group are written to the registered body, so the resource has to be set before
    // them; it stands ahead of them in the list.
    list->append(DvProperty(this, PT::U32, "SbcType", propertyGetter<PT::U32, &readType>(),
                            propertySetter<PT::U32, &writeType>(), kAccessor));
    list->append(DvProperty(this, PT::U32, "SbcGroup", propertyGetter<PT::U32, &readGroup>(),
                            propertySetter<PT::U32, &writeGroup>(), kAccessor));
    page(PT::PageBegin, "JointConnect", kGroupAttributes);
    // Shows the state of the connection; the two events below change it.
    list->append(DvProperty(this, PT::Bool, "ConnectEnable", propertyGetter<PT::Bool, &readConnect>(),
                            propertySetter<PT::Bool, &ignoreConnect>(), kAccessor | kNotSerialised | kKept));
    page(PT::Group, "JointConnectSwitch", kGroupAttributes);
    list->append(DvProperty::makeEvent(this, "Connect ON", PT::Event, propertyEvent<&fireConnectOn>(),
                                       kNotSerialised | PropertyAttribute::Tool0008));
    list->append(DvProperty::makeEvent(this, "Connect OFF", PT::Event, propertyEvent<&fireConnectOff>(),
                                       kNotSerialised | PropertyAttribute::Tool0008));
    page(PT::Group, "JointConnectGroup", kGroupAttributes);
    list->append(DvProperty(this, PT::Bool, "UseJointNo(Flag)", propertyGetter<PT::Bool, &readUseJointNo>(),
                            propertySetter<PT::Bool, &writeUseJointNo>(), kAccessor | kNotSerialised));
    list->append(DvProperty(this, PT::Bool, "UseJointIndex(Flag)",
                            propertyGetter<PT::Bool, &readUseJointIndex>(),
                            propertySetter<PT::Bool, &writeUseJointIndex>(), kAccessor | kNotSerialised));
    list->append(DvProperty(this, "UseJointNo", PT::U32, kNotSerialised, &mJointNo));
    list->append(DvProperty(this, "JointIndex", PT::U32, kNotSerialised, &mJointIndex));
    list->append(DvProperty(this, "UseJointWorldMatrix", PT::Bool, 0, &mFlgUseWorldMatrix));
    list->append(DvProperty(this, "EraseWorldMatrixScale", PT::Bool, 0, &mFlgEraseScale));
    page(PT::GroupEnd, "", kNotSerialised);
    list->append(DvProperty(this, "OffsetMode", PT::U32, 0, &mOffsetMode));
    list->append(DvProperty(this, "Offset", PT::Vector3, 0, &mOffset));
    page(PT::PageEnd, "", kNotSerialised);
    page(PT::PageBegin, "TargetLimitSetting", kGroupAttributes);
    list->append(DvProperty(this, "LimitMode", PT::U32, 0, &mLimitMode));
    list->append(DvProperty(this, "TargetPartsIndex", PT::U32, 0, &mTargetPartsIndex));
    list->append(DvProperty(this, "TargetPartsID", PT::U32, 0, &mTargetPartsID));
    page(PT::PageEnd, "", kNotSerialised);
    page(PT::PageBegin, "ActiveLinkSetting", kNotSerialised);
    list->append(DvProperty(this, "OwnerMoveSyncEnable", PT::Bool, 0, &mFlgOwnerMoveSync));
    // Goes through setSbcActive, so a write is refused while the sync with the owner is on.
    list->append(DvProperty(this, PT::Bool, "Sbc Active", propertyGetter<PT::Bool, &readActive>(),
                            propertySetter<PT::Bool, &writeActive>(), kAccessor));
    list->append(
        DvProperty(this, "mFlgNextForceUpdate", PT::Bool, kKept | kNotSerialised, &mFlgNextForceUpdate));
    list->append(
        DvProperty(this, "mFlgNextForceResetset", PT::Bool, kKept | kNotSerialised, &mFlgNextForceResetset));
    page(PT::PageEnd, "", kNotSerialised);
    // The values the last pass stored for comparison. A changed entry here affects what the next
    // pass takes for a change of pose.
    page(PT::PageBegin, "BeforeFrameOwnerInfo", kNotSerialised);
    list->append(DvProperty(this, "Move", PT::Bool, kKept, &mFlgMove));
    list->append(DvProperty(this, "Pos", PT::Vector3, kKept, &mPos));
    list->append(DvProperty(this, "Qt", PT::Quaternion, kKept, &mQt));
    list->append(DvProperty(this, "WMat", PT::Matrix44, kKept, &mWMat));
    page(PT::PageEnd, "", kNotSerialised);
    page(PT::PageBegin, "For Serialize UI", kNotSerialised);
    page(PT::Group, "JointConnectGroup(IO)", kGroupAttributes);
    // Bound without a setter: the flags and numbers can be written in any order and come out as
    // they were.
    list->append(DvProperty(this, "ConnectModelJoint(IO)", PT::Bool, kKept, &mFlgConnect));
    list->append(DvProperty(this, "ConnectModelJointIndex(IO)", PT::Bool, kKept, &mFlgUseJointIndex));
    list->append(DvProperty(this, "UseJointIndex(IO)", PT::U32, kKept, &mJointIndex));
    list->append(DvProperty(this, "ConnectJointNo(IO)", PT::Bool, kKept, &mFlgUseJointNo));
    list->append(DvProperty(this, "UseJointNo(IO)", PT::U32, kKept, &mJointNo));
    page(PT::GroupEnd, "", kNotSerialised);
    page(PT::PageEnd, "", kNotSerialised);
}
