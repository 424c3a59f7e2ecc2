// The two- and three-bone IK unit: its settings, properties, resource and binding to the chain.

#include "engine/model/constraint/tiny_ik.h"

#include "engine/app/resource/resource.h"
#include "engine/core/math/vector_ops.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/model/constraint/constraint_property_attrs.h"
#include "engine/model/constraint/held_resource.h"
#include "engine/model/constraint/serialised_constraint_resources.h"

// Carries the IK unit's settings, lists them as properties and ties the unit to the joints of a
// model. A direction or joint setting may come in bulk from an rCnsTinyIK resource or singly
// through a property accessor; either way the derived side axes and the attachment are renewed
// with it. attach() turns the joint numbers into bone lengths and hooks the unit to the last joint
// of the chain. apply() walks the chain again on each call and picks the solve by the joint count,
// so three joints give two bones and four give three.
DV_DEFINE_CLASS(uCnsTinyIK)

namespace tiny_ik_unit {

using PT = PropertyType;
namespace PA = PropertyAttribute;

// The tool-only attribute of the collision parameter entries.
constexpr u32 kToolAttr = PA::Tool0800;

// The accessor returns a reference, so the pointer needs storage that outlives the call; a
// per-thread slot provides it. The next read on the same thread overwrites the slot, even for
// another unit, so copy the value rather than keep the reference.
cResource* const& readResource(uCnsTinyIK* unit) {
    thread_local cResource* held;
    held = unit->mpResource;
    return held;
}
void writeResource(uCnsTinyIK* unit, cResource* const& resource) {
    // Null lets the resource go; a resource of another class is no setting of this unit.
    if (resource == nullptr)
        unit->assignResource(nullptr);
    else if (resource->isKindOf(&rCnsTinyIK::sDTI))
        unit->assignResource(static_cast<rCnsTinyIK*>(resource));
}
u8 readJointNo(uCnsTinyIK* unit, u32 index) {
    return unit->getJointNo(index);
}
void writeJointNo(uCnsTinyIK* unit, u8 jointNo, u32 index) {
    unit->setJointNo(index, jointNo);
}
// The count is the fixed number of slots, not the length of the chain in use, so unused slots are
// listed and can be filled.
u32 jointNoCount(uCnsTinyIK* unit) {
    (void)unit;
    return uCnsTinyIK::kChainJoints;
}
DvObject* readCashShare(uCnsTinyIK* unit) {
    return unit->getCashShareIK();
}
void writeCashShare(uCnsTinyIK* unit, DvObject* object) {
    // An object of another class clears the share here, whereas writeResource ignores a resource
    // of the wrong class and keeps the old one.
    unit->setCashShareIK(object != nullptr && object->isKindOf(&uCnsTinyIK::sDTI)
                             ? static_cast<uCnsTinyIK*>(object)
                             : nullptr);
}

// Accessor pairs for the packed settings.
template <u32 (uCnsTinyIK::*Get)() const> u32 readSetting(uCnsTinyIK* unit) {
    return (unit->*Get)();
}
// The setter is a template argument, so each setting gets a plain function of its own that
// propertySetter can take as a constant.
template <void (uCnsTinyIK::*Set)(u32)> void writeSetting(uCnsTinyIK* unit, u32 value) {
    (unit->*Set)(value);
}

} // namespace tiny_ik_unit

uCnsTinyIK::uCnsTinyIK() = default;

uCnsTinyIK::~uCnsTinyIK() {
    if (mpResource != nullptr)
        cResource::release(mpResource);
    mpResource = nullptr;
    mGroundCache.release();
}

// The base class's properties come first, then this unit's in named groups; each group() needs its
// groupEnd() before the next one opens. Settings with side effects go through accessors, while
// plain numbers are bound straight to their fields and change without any setter running.
void uCnsTinyIK::registerProperties(DvPropertyList* list) {
    using namespace tiny_ik_unit;
    uConstraint::registerProperties(list);
    auto group = [&](const char* name) {
        list->append(DvProperty::makeStructural(this, PT::Group, name, ConstraintAttr::kGroupHead));
    };
    auto groupEnd = [&] {
        list->append(DvProperty::makeStructural(this, PT::GroupEnd, "", ConstraintAttr::kGroupEnd));
    };
    auto f32Field = [&](const char* name, f32* field) {
        list->append(DvProperty(this, name, PT::F32, 0, field));
    };
    auto u32Field = [&](const char* name, u32* field, u32 attributes = 0) {
        list->append(DvProperty(this, name, PT::U32, attributes, field));
    };
    auto setting = [&](const char* name, PropertyFunction get, PropertyFunction set) {
        list->append(DvProperty(this, PT::U32, name, get, set));
    };
#define TINY_IK_SETTING(NAME, GET, SET)                                                                      \
    setting(NAME, propertyGetter<PT::U32, &readSetting<&uCnsTinyIK::GET>>(),                                 \
            propertySetter<PT::U32, &writeSetting<&uCnsTinyIK::SET>>())

    list->append(DvProperty(this, "mpResource", "resource", propertyGetter<PT::Custom, &readResource>(),
                            propertySetter<PT::Custom, &writeResource>()));
    group("Joint");
    // Each element written goes through setJointNo, so filling the array one entry at a time
    // attaches the unit again after every entry.
    list->append(DvProperty(this, PT::U8, "mJointNo", propertyGetter<PT::U8, &readJointNo>(),
                            propertySetter<PT::U8, &writeJointNo>(), PA::Array,
                            propertyCountGetter<&jointNoCount>()));
    groupEnd();
    group("IK Direction");
    // The direction codes must not be bound as raw fields: their setters also recompute the side
    // axis that belongs to the pair.
    TINY_IK_SETTING("mIKDir", getIKDir, setIKDir);
    TINY_IK_SETTING("mIKUp", getIKUp, setIKUp);
    TINY_IK_SETTING("mFitDir", getFitDir, setFitDir);
    TINY_IK_SETTING("mFitUp", getFitUp, setFitUp);
    groupEnd();
    group("Common");
    TINY_IK_SETTING("mAttr", getAttr, setAttr);
    TINY_IK_SETTING("mBlendMode", getBlendMode, setBlendMode);
    TINY_IK_SETTING("mJntRotMode", getJntRotMode, setJntRotMode);
    TINY_IK_SETTING("mEffRotMode", getEffRotMode, setEffRotMode);
    groupEnd();
    group("Fit");
    TINY_IK_SETTING("mFitMode", getFitMode, setFitMode);
    TINY_IK_SETTING("mFitBlendMode", getFitBlendMode, setFitBlendMode);
    f32Field("mFitBlendRate", &mFitBlendRate);
    groupEnd();
    group("Effector");
    list->append(DvProperty(this, "mEffPos", PT::Vector3, 0, &mEffPos));
    groupEnd();
    group("3BoneIK");
    f32Field("m3BonePushResist", &m3BonePushResist);
    f32Field("m3BonePullResist", &m3BonePullResist);
    groupEnd();
    group("Ground Check");
    u32Field("mCollisionMode", &mCollisionMode);
    f32Field("mGroundLevel", &mGroundLevel);
    f32Field("mGroundOffset", &mGroundOffset);
    f32Field("mGroundBlendDist", &mGroundBlendDist);
    f32Field("mCheckGroundLengthUpper", &mCheckGroundLengthUpper);
    f32Field("mCheckGroundLengthLower", &mCheckGroundLengthLower);
    list->append(DvProperty(this, PT::ClassRef, "mpCashShareIK",
                            propertyGetter<PT::ClassRef, &readCashShare>(),
                            propertySetter<PT::ClassRef, &writeCashShare>(), PA::ReferenceOnly));
    u32Field("mCashTargetJntNo", &mCashTargetJntNo);
    f32Field("mCashRange", &mCashRange);
    groupEnd();
    group("Collision Param");
    u32Field("col_type", &mCollisionParam.mTypeMask, kToolAttr);
    u32Field("col_group", &mCollisionParam.mGroupMask, kToolAttr);
    u32Field("col_filter", &mCollisionParam.mAttributeMask, kToolAttr);
    groupEnd();
#undef TINY_IK_SETTING
}

// Returns the axis code perpendicular to both inputs, or 0 when either has no axis or both name
// the same one. The low two bits of a code select the axis and kAxisNegate its sign.
u32 uCnsTinyIK::thirdAxis(u32 dir, u32 up) {
    const u32 d = dir & 3u;
    const u32 u = up & 3u;
    if (d == 0 || u == 0 || d == u)
        return 0;
    // up x dir by axis: (X, Y) -Z, (X, Z) +Y, (Y, X) +Z, (Y, Z) -X, (Z, X) -Y, (Z, Y) +X.
    static constexpr u8 kThird[4][4] = {
        {0, 0, 0, 0},
        {0, 0, kAxisNegate | kAxisZ, kAxisY},
        {0, kAxisZ, 0, kAxisNegate | kAxisX},
        {0, kAxisNegate | kAxisY, kAxisX, 0},
    };
    u32 third = kThird[d][u];
    // Negating one input flips the cross product and negating both cancels out, so only differing
    // signs matter. For dir X and up Y the table gives -Z; with up -Y the flip makes it +Z.
    if (((dir ^ up) & kAxisNegate) != 0)
        third ^= kAxisNegate;
    return third;
}

void uCnsTinyIK::setJointNo(u32 index, u32 jointNo) {
    if (index >= kChainJoints)
        return;
    // The number is stored before attaching because attach() reads the chain back from mJointNo.
    // An index outside the chain has already returned and changes nothing.
    mJointNo[index] = static_cast<u8>(jointNo);
    attach();
}

void uCnsTinyIK::setIKDir(u32 code) {
    mIKDir = code & 7u;
    // The side axis depends on both codes, so either setter recomputes it. Between two calls that
    // change both, it may briefly be 0 or belong to the old partner; the second call settles it.
    mIKSide = static_cast<u8>(thirdAxis(mIKDir, mIKUp));
}

void uCnsTinyIK::setIKUp(u32 code) {
    mIKUp = code & 7u;
    mIKSide = static_cast<u8>(thirdAxis(mIKDir, mIKUp));
}

void uCnsTinyIK::setFitDir(u32 code) {
    mFitDir = code & 7u;
    mFitSide = static_cast<u8>(thirdAxis(mFitDir, mFitUp));
}

void uCnsTinyIK::setFitUp(u32 code) {
    mFitUp = code & 7u;
    mFitSide = static_cast<u8>(thirdAxis(mFitDir, mFitUp));
}

void uCnsTinyIK::setCashShareIK(uCnsTinyIK* unit) {
    if (unit == nullptr)
        mCashShareIK.reset();
    else
        mCashShareIK.set(unit);
}

uCnsTinyIK* uCnsTinyIK::getCashShareIK() const {
    // The downcast holds because setCashShareIK accepts nothing but a uCnsTinyIK.
    return static_cast<uCnsTinyIK*>(mCashShareIK.alive());
}

// Null is ignored here and leaves the current resource in place; letting it go is done through
// assignResource(nullptr), as the property setter does.
void uCnsTinyIK::setResource(cResource* resource) {
    if (resource == nullptr || !resource->isKindOf(&rCnsTinyIK::sDTI))
        return;
    assignResource(static_cast<rCnsTinyIK*>(resource));
}

cResource* uCnsTinyIK::getResource() {
    return mpResource;
}

// Setting the resource already held returns at once, so values edited on the unit since then are
// not overwritten. When replaceHeldResource reports false, the unit is detached and its settings
// stay as they were.
void uCnsTinyIK::assignResource(rCnsTinyIK* resource) {
    if (resource == mpResource)
        return;
    if (!replaceHeldResource(mpResource, resource)) {
        detach();
        return;
    }
    setAttr(resource->mAttr);
    // The joint numbers are written directly instead of through setJointNo, which would attach
    // once per entry to a half-updated chain. The single attach() at the end sees the whole new
    // one.
    for (u32 i = 0; i < kChainJoints; ++i)
        mJointNo[i] = static_cast<u8>(resource->mJointNo[i]);
    setIKDir(resource->mIKDir);
    setIKUp(resource->mIKUp);
    setFitDir(resource->mFitDir);
    setFitUp(resource->mFitUp);
    setBlendMode(resource->mBlendMode);
    setJntRotMode(resource->mJntRotMode);
    setEffRotMode(resource->mEffRotMode);
    setFitMode(resource->mFitMode);
    setFitBlendMode(resource->mFitBlendMode);
    m3BonePushResist = resource->m3BonePushResist;
    m3BonePullResist = resource->m3BonePullResist;
    mCollisionMode = resource->mCollisionMode;
    mGroundOffset = resource->mGroundOffset;
    mGroundBlendDist = resource->mGroundBlendDist;
    mCheckGroundLengthUpper = resource->mCheckGroundLengthUpper;
    mCheckGroundLengthLower = resource->mCheckGroundLengthLower;
    mCollisionParam.mTypeMask = resource->mCollisionParam.mTypeMask;
    mCollisionParam.mGroupMask = resource->mCollisionParam.mGroupMask;
    mCollisionParam.mAttributeMask = resource->mCollisionParam.mAttributeMask;
    mCashTargetJntNo = static_cast<u32>(resource->mCashTargetJntNo);
    mCashRange = resource->mCashRange;
    attach();
}

// Fills joints from the front and returns how many were found, stopping at the first unset number
// or missing joint. Numbers {5, 6, none, 8} give 2, and the 8 is never looked at. Entries past the
// count are not written, which is why callers clear the array first.
u32 uCnsTinyIK::findChain(uModel* model, uModel::Joint** joints) const {
    u32 n = 0;
    if (model == nullptr)
        return 0;
    for (; n < kChainJoints && mJointNo[n] != kNoJointNo; ++n) {
        uModel::Joint* joint = model->getJoint(mJointNo[n]);
        if (joint == nullptr)
            break;
        joints[n] = joint;
    }
    return n;
}

// Detaches first, so it can be called again after any change to the chain. Without a model the
// unit is simply left detached.
void uCnsTinyIK::attach() {
    detach();
    uModel* model = getModel();
    if (model == nullptr)
        return;
    uModel::Joint* joints[kChainJoints] = {};
    const u32 n = findChain(model, joints);
    // Entry i - 1 is the bone from joint i - 1 to joint i, taken from the joint's offset and
    // without the model's scale; the solves multiply by the scale themselves.
    for (u32 i = 1; i < n; ++i)
        mBoneLength[i - 1] = length(joints[i]->mOffset);
    // Fewer than three joints make no bend to solve, so such a chain is measured but not attached.
    // The joint attached to is the last one found, the effector.
    if (n >= 3)
        attachToJoint(model, mJointNo[n - 1]);
}

void uCnsTinyIK::detach() {
    detachFromJoint();
}

// The joint passed in is not needed, since the solves look the chain up by number. A chain cut to
// two joints or fewer matches neither count and leaves the pose alone.
void uCnsTinyIK::apply(uModel::Joint* joint, uModel* model) {
    (void)joint;
    if (mEnable == 0)
        return;
    uModel::Joint* joints[kChainJoints] = {};
    const u32 n = findChain(model, joints);
    if (n == 3)
        solveTwoBone();
    else if (n == 4)
        solveThreeBone();
}
