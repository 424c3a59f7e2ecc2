// The general IK unit: its records, properties, resource and binding to the chain's joints.

#include "engine/model/constraint/ik_constraint.h"

#include "engine/app/resource/resource.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/model/constraint/constraint_property_attrs.h"
#include "engine/model/constraint/held_resource.h"
#include "engine/model/constraint/serialised_constraint_resources.h"

#include <algorithm>

// Holds the settings of an IK chain and binds its joints to a model. setResource copies a resource
// into the unit and its joint records, and setJointNo attaches each record: the root's joint to
// the unit itself, the later ones to the small constraint inside their record. Every such change
// runs recountJoints, which derives the chain length and effector index that apply relies on.
// Target positions come from outside callers or from target models, and the manual flags record
// which source was set last. The property functions expose the same state to tools, going through
// the setters where a write has side effects.
DV_DEFINE_CLASS(uCnsIK)
DV_DEFINE_CLASS(uCnsIK::JointInfo)
DV_DEFINE_CLASS(uCnsIK::uCnsJoint)

namespace ik_unit {

using PT = PropertyType;
namespace PA = PropertyAttribute;

constexpr u32 kTool = PA::Tool0800;
constexpr u32 kShownOnly = PA::Bookkeeping; // computed, shown but not kept
constexpr u32 kReadOnlyAccessor = PA::Accessor | PA::Transient | PA::Bookkeeping;

// Hands out the unit's own record, not a copy; an index past the last slot gives null.
DvObject* readJointInfo(uCnsIK* unit, u32 index) {
    return index < static_cast<u32>(uCnsIK::kMaxJoints) ? &unit->mJointInfo[index] : nullptr;
}
// The kind is checked before the cast, and an object of another class is ignored.
void writeJointInfo(uCnsIK* unit, DvObject* object, u32 index) {
    if (object != nullptr && object->isKindOf(&uCnsIK::JointInfo::sDTI) && index < uCnsIK::kMaxJoints)
        unit->setJointInfoAt(*static_cast<uCnsIK::JointInfo*>(object), index);
}
u32 jointInfoCount(uCnsIK* unit) {
    (void)unit;
    return uCnsIK::kMaxJoints;
}
// The records are a fixed array inside the unit, so a request for another length is ignored.
void keepJointInfoCount(uCnsIK* unit, u32 count) {
    (void)unit;
    (void)count;
}
u32 readStatus(uCnsIK* unit) {
    return unit->mIKStatus;
}
Matrix44 readEffectorRot(uCnsIK* unit) {
    return unit->getEffectorRot();
}
void writeEffectorRot(uCnsIK* unit, const Matrix44& m) {
    unit->setEffectorRot(m);
}
DvObject* readEffectorModel(uCnsIK* unit) {
    return unit->getEffectorTargetModel();
}
// Goes through the setter so that a manual effector position is switched off too. An object that
// is not a model is passed on as null.
void writeEffectorModel(uCnsIK* unit, DvObject* object) {
    unit->setEffectorTargetModel(
        object != nullptr && object->isKindOf(&uModel::sDTI) ? static_cast<uModel*>(object) : nullptr);
}
DvObject* readUpVectorModel(uCnsIK* unit) {
    return unit->getUpVectorTargetModel();
}
void writeUpVectorModel(uCnsIK* unit, DvObject* object) {
    unit->setUpVectorTargetModel(
        object != nullptr && object->isKindOf(&uModel::sDTI) ? static_cast<uModel*>(object) : nullptr);
}
u32 readEffectorJoint(uCnsIK* unit) {
    return unit->mEffectorTargetJointNo;
}
void writeEffectorJoint(uCnsIK* unit, u32 no) {
    unit->mEffectorTargetJointNo = no;
}
u32 readUpVectorJoint(uCnsIK* unit) {
    return unit->mUpVectorTargetJointNo;
}
void writeUpVectorJoint(uCnsIK* unit, u32 no) {
    unit->mUpVectorTargetJointNo = no;
}
s32 readJntNo(uCnsIK::JointInfo* record) {
    return record->mJntNo;
}
// Writing the number through setJointNo also moves the binding to the new joint and recounts the
// chain.
void writeJntNo(uCnsIK::JointInfo* record, s32 no) {
    record->setJointNo(no);
}

Vector3 withZeroW(const Vector3& v) {
    return {v.x, v.y, v.z, 0.0f};
}

} // namespace ik_unit

// The inner constraint points back at this very record, so the record's address has to stay the
// same for as long as it is in use.
uCnsIK::JointInfo::JointInfo() {
    mCnsJoint.mpJointInfo = this;
}

void uCnsIK::JointInfo::registerProperties(DvPropertyList* list) {
    using namespace ik_unit;
    list->append(DvProperty(this, PT::S32, "mJntNo", propertyGetter<PT::S32, &readJntNo>(),
                            propertySetter<PT::S32, &writeJntNo>(), PA::Accessor));
    list->append(DvProperty(this, "mRotMin", PT::F32, 0, &mRotMin));
    list->append(DvProperty(this, "mRotMax", PT::F32, 0, &mRotMax));
    list->append(DvProperty(this, "mReverse", PT::Bool, 0, &mReverse));
    // setupChain solves with (span + mOffset) * mScaleOffset as the bone length: a span of 40 with
    // offset 2 and scale 0.5 counts as 21. A result not above epsilon stops the solve.
    list->append(DvProperty(this, "mOffset", PT::F32, 0, &mOffset));
    list->append(DvProperty(this, "mScaleOffset", PT::F32, 0, &mScaleOffset));
    list->append(DvProperty(this, "mLen", PT::F32, kShownOnly, &mLen));
    list->append(DvProperty(this, "mCnsJoint", PT::Class, PA::Transient, &mCnsJoint));
    // setupChain fills the pointer in when it reads the chain; while it is null there is no joint
    // to list.
    if (mpJoint != nullptr)
        list->append(DvProperty(this, "mpJoint", PT::ClassRef, PA::Transient | PA::ReferenceOnly, &mpJoint));
}

// Any negative number is stored as kNoJoint. Without an owner only the number is kept; without a
// model the chain is still recounted, and attach can do the binding later.
bool uCnsIK::JointInfo::setJointNo(s32 jointNo) {
    mJntNo = jointNo < 0 ? kNoJoint : jointNo;
    if (mpCnsIK == nullptr)
        return true;
    if (uModel* model = mpCnsIK->getModel()) {
        // The root's joint carries the unit itself, whose apply solves the whole chain. Record 0's
        // own constraint is not bound here; apply calls it directly once the solve has succeeded.
        uConstraint* bound = mIndex == 0 ? static_cast<uConstraint*>(mpCnsIK) : &mCnsJoint;
        if (mJntNo == kNoJoint)
            bound->detachFromJoint();
        else
            bound->attachToJoint(model, static_cast<u32>(mJntNo));
    }
    mpCnsIK->recountJoints();
    return true;
}

void uCnsIK::uCnsJoint::registerProperties(DvPropertyList* list) {
    uConstraint::registerProperties(list);
    // setupChain sets this again on each run, true for the last joint of the chain alone.
    list->append(DvProperty(this, "mIsEffector", PropertyType::Bool, 0, &mIsEffector));
}

// The index and owner pointers have to be in place before the first setJointNo, which uses them to
// choose the constraint to bind and to recount. The starting chain is joints 1, 2 and 3.
uCnsIK::uCnsIK() {
    for (s32 i = 0; i < kMaxJoints; ++i) {
        JointInfo& record = mJointInfo[i];
        record.mIndex = i;
        record.mpCnsIK = this;
        record.mCnsJoint.mpCnsIK = this;
    }
    for (s32 i = 0; i < 3; ++i)
        mJointInfo[i].setJointNo(i + 1);
}

// Gives back the reference that setResource took.
uCnsIK::~uCnsIK() {
    if (mpCnsIKRes != nullptr)
        cResource::release(mpCnsIKRes);
    mpCnsIKRes = nullptr;
}

void uCnsIK::registerProperties(DvPropertyList* list) {
    using namespace ik_unit;
    uConstraint::registerProperties(list);
    // Each group opened here is closed by a groupEnd call after its last field; a new field goes
    // between the two.
    auto group = [&](const char* name, u32 attributes) {
        list->append(DvProperty::makeStructural(this, PT::Group, name, attributes));
    };
    auto groupEnd = [&] {
        list->append(DvProperty::makeStructural(this, PT::GroupEnd, "", ConstraintAttr::kGroupEnd));
    };
    // The groups after the joint list open collapsed in the tools.
    constexpr u32 kClosed = 0x2;
    // Binds the property straight to the member's address, so a write runs no setter. Values whose
    // change needs further work are listed with accessor functions instead.
    auto field = [&](const char* name, PT type, auto* at, u32 attributes = 0) {
        list->append(DvProperty(this, name, type, attributes, at));
    };

    list->append(DvProperty(this, "mpCnsIKRes", "resource",
                            propertyGetter<PT::Custom, &readUnitResource<uCnsIK>>(),
                            propertySetter<PT::Custom, &writeUnitResource<uCnsIK>>()));
    group("UpVector", ConstraintAttr::kGroupHead);
    // Both are axis codes for axisRow: 0 to 2 choose the X, Y or Z row of a joint, 3 to 5 the same
    // rows negated.
    field("Dir", PT::S32, &mDir);
    field("Up", PT::S32, &mUp);
    groupEnd();
    group("IK Option", ConstraintAttr::kGroupHead);
    // When off, setupChain takes every scale as 1 and writeBack leaves the parent's scale out of
    // the local matrices.
    field("mUseScale", PT::Bool, &mUseScale);
    groupEnd();
    field("mJointNum", PT::S32, &mJointNum, kShownOnly);
    field("mEffNo", PT::S32, &mEffNo, kShownOnly);
    group("Joint List", ConstraintAttr::kGroupHead);
    list->append(DvProperty(this, PT::ClassRef, "mJointInfo", propertyGetter<PT::ClassRef, &readJointInfo>(),
                            propertySetter<PT::ClassRef, &writeJointInfo>(), ConstraintAttr::kIndexedRef,
                            propertyCountGetter<&jointInfoCount>(), propertyResizer<&keepJointInfoCount>()));
    groupEnd();
    // There is no setter: apply clears the status and builds it anew when it starts a solve.
    list->append(DvProperty(this, PT::U32, "IK Status", propertyGetter<PT::U32, &readStatus>(), nullptr,
                            kReadOnlyAccessor));
    group("Effector Control", kClosed);
    // Any nonzero value makes chooseTargets start from the effector's posed position and apply the
    // flagged steps to it. A usable target joint or a manual position still replaces the result.
    field("mEffectorControl", PT::U32, &mEffectorControl);
    field("mOffsetMat", PT::Matrix44, &mOffsetMat);
    // With kNoJoint the scaling is centred on the model's position, plus mCenterPosOffset along
    // the model's axes.
    field("mCenterRefJntNo", PT::S32, &mCenterRefJntNo);
    field("mCenterPosOffset", PT::Vector3, &mCenterPosOffset);
    field("mTransScale", PT::Vector3, &mTransScale);
    groupEnd();
    group("Effector Pos", kClosed);
    // For the effector a manual position beats a target model. For the up vector it is the other
    // way round: a usable target model is taken first.
    field("Manipulate EffectorPos", PT::Bool, &mManipulateEffectorPos);
    field("Manipulate Up Vector", PT::Bool, &mManipulateUpVector);
    field("mEffectorPos", PT::Vector3, &mEffectorPos);
    field("mUpVectorPos", PT::Vector3, &mUpVectorPos);
    // When off, apply overwrites the effector's matrix with the joint's current world matrix on
    // each solve.
    field("Manipulate EffectorRot", PT::Bool, &mManipulateEffectorRot);
    list->append(DvProperty(this, PT::Matrix44, "mEffectorRot",
                            propertyGetter<PT::Matrix44, &readEffectorRot>(),
                            propertySetter<PT::Matrix44, &writeEffectorRot>(), PA::Accessor | kTool));
    field("mEffectorTargetModelEnable", PT::Bool, &mEffectorTargetModelEnable);
    field("mUpVectorTargetModelEnable", PT::Bool, &mUpVectorTargetModelEnable);
    list->append(DvProperty(
        this, PT::ClassRef, "mpEffectorTargetModel", propertyGetter<PT::ClassRef, &readEffectorModel>(),
        propertySetter<PT::ClassRef, &writeEffectorModel>(), PA::Accessor | PA::ReferenceOnly));
    list->append(DvProperty(
        this, PT::ClassRef, "mpUpVectorTargetModel", propertyGetter<PT::ClassRef, &readUpVectorModel>(),
        propertySetter<PT::ClassRef, &writeUpVectorModel>(), PA::Accessor | PA::ReferenceOnly));
    // If both targets are enabled with equal joint numbers, chooseTargets drops both, even when
    // the two models differ.
    list->append(DvProperty(this, PT::U32, "mEffectorTargetJointNo",
                            propertyGetter<PT::U32, &readEffectorJoint>(),
                            propertySetter<PT::U32, &writeEffectorJoint>(), PA::Accessor));
    list->append(DvProperty(this, PT::U32, "mUpVectorTargetJointNo",
                            propertyGetter<PT::U32, &readUpVectorJoint>(),
                            propertySetter<PT::U32, &writeUpVectorJoint>(), PA::Accessor));
    groupEnd();
    group("Limit Option", kClosed);
    field("mEffectorLimitEnable", PT::Bool, &mEffectorLimitEnable, kTool);
    field("mJointLimitEnable", PT::Bool, &mJointLimitEnable, kTool);
    // Angles are in degrees. The distances further down are multiplied by the root joint's scale
    // before use, so they follow a scaled model.
    field("mEffPitchMin", PT::F32, &mEffPitchMin);
    field("mEffPitchMax", PT::F32, &mEffPitchMax);
    field("mEffRotMin", PT::F32, &mEffRotMin);
    field("mEffRotMax", PT::F32, &mEffRotMax);
    field("mEffDistMin", PT::F32, &mEffDistMin);
    field("mEffDistMax", PT::F32, &mEffDistMax);
    // In both limit modes 0 remembers the end of the range a direction left by; any other value
    // clamps to the nearer end.
    field("Effector Limit Mode", PT::S32, &mEffLimitMode, kTool);
    field("Joint Limit Mode", PT::S32, &mJointLimitMode, kTool);
    // A value of 1 measures the limits from the root joint's rest pose, turned by the offset
    // below. Otherwise the effector is limited against the bend plane and the root joint against
    // its current frame.
    field("Limit Coordinate", PT::S32, &mLimitCoord);
    field("Limit Coordinate Offset", PT::Vector3, &mLimitCoordOffset);
    field("Effector Behavior", PT::S32, &mEffectorBehavior, kTool);
    groupEnd();
    group("Collision Option", kClosed);
    field("mCollisionEnable", PT::Bool, &mCollisionEnable, kTool);
    // apply runs the ground check only in mode 0, and only with collision enabled.
    field("Collision Mode", PT::S32, &mCollisionMode, kTool);
    field("mHeelOffset", PT::F32, &mHeelOffset, kTool);
    field("mHeelHeight", PT::F32, &mHeelHeight, kTool);
    field("Fit Heel", PT::Bool, &mFitHeel);
    field("Ground Distance Adapt", PT::Bool, &mGroundDistAdapt);
    field("mFitDir", PT::S32, &mFitDir);
    field("mFitUp", PT::S32, &mFitUp);
    // The ground ray starts this far above the effector and ends Check Lower below it, both times
    // the root's scale: 50 and 20 at scale 2 search from 100 above to 40 below.
    field("Check Upper", PT::F32, &mCheckUpper, kTool);
    field("Check Lower", PT::F32, &mCheckLower, kTool);
    field("Ground Level", PT::F32, &mGroundLevel, kTool);
    // A ground hit within heel height overwrites this normal. When the ray misses, it serves as
    // the normal of the plane at Ground Level.
    field("Ground Normal", PT::Vector3, &mGroundNormal, kTool);
    field("mGroundDistance", PT::F32, &mGroundDistance, PA::Bookkeeping | PA::Transient);
    groupEnd();
    group("SCollision Param", kClosed);
    registerCollisionProperties(list);
    groupEnd();
}

// checkGround hands these filters to the ray on each call, so a change takes effect at the next
// ground check.
void uCnsIK::registerCollisionProperties(DvPropertyList* list) {
    list->append(DvProperty(this, "CollisionType", PropertyType::U32, 0, &mCollisionParam.mTypeMask));
    list->append(DvProperty(this, "CollisionFilter", PropertyType::U32, 0, &mCollisionParam.mAttributeMask));
    list->append(
        DvProperty(this, "CollisionCheckGroupBit", PropertyType::U32, 0, &mCollisionParam.mGroupMask));
}

DvObject* uCnsIK::reserved(void* value) {
    (void)value;
    return nullptr;
}

const char* uCnsIK::getName() {
    return mpCnsIKRes != nullptr ? mpCnsIKRes->getPath() : uConstraint::getName();
}

// Both positions are in world space and outlast a single solve, so they have to move with the
// origin or the chain would reach for the old place.
void uCnsIK::shiftOrigin(Vector3& offset, Vector3& origin) {
    uConstraint::shiftOrigin(offset, origin);
    for (Vector3* p : {&mEffectorPos, &mUpVectorPos}) {
        p->x += offset.x;
        p->y += offset.y;
        p->z += offset.z;
    }
}

// Only the low eight bits choose the joint, so 0x105 means joint 5. A null model gives null.
uModel::Joint* uCnsIK::targetJoint(uModel* model, u32 jointNo) {
    return model != nullptr ? model->getJoint(static_cast<s32>(jointNo & 0xFFu)) : nullptr;
}

// Counts a target only if it is enabled, its model is still there and the joint exists, so the
// number can change between calls.
u32 uCnsIK::getDependJointNum() {
    u32 n = 0;
    if (mEffectorTargetModelEnable &&
        targetJoint(getEffectorTargetModel(), mEffectorTargetJointNo) != nullptr)
        ++n;
    if (mUpVectorTargetModelEnable &&
        targetJoint(getUpVectorTargetModel(), mUpVectorTargetJointNo) != nullptr)
        ++n;
    return n;
}

uModel::Joint* uCnsIK::getDependJoint(s32 index) {
    uModel::Joint* effector =
        mEffectorTargetModelEnable ? targetJoint(getEffectorTargetModel(), mEffectorTargetJointNo) : nullptr;
    uModel::Joint* up =
        mUpVectorTargetModelEnable ? targetJoint(getUpVectorTargetModel(), mUpVectorTargetJointNo) : nullptr;
    if (mEffectorTargetModelEnable && mUpVectorTargetModelEnable) {
        // If the effector target cannot be found, the up target moves to index 0, so a count of
        // one still matches an index of 0.
        if (index == 0)
            return effector != nullptr ? effector : up;
        return index == 1 ? up : nullptr;
    }
    // With a single target enabled the index is not looked at.
    if (mEffectorTargetModelEnable)
        return effector;
    if (mUpVectorTargetModelEnable)
        return up;
    return nullptr;
}

// Starts at 1 because the root's joint is bound to the unit itself, and ends at the first empty
// slot, where the chain ends.
void uCnsIK::setPriority(u32 priority) {
    uConstraint::setPriority(priority);
    for (s32 i = 1; i < kMaxJoints && mJointInfo[i].mJntNo != kNoJoint; ++i)
        mJointInfo[i].mCnsJoint.setPriority(Pri);
}

// The chain ends at the first empty slot: joints 4, 7, none, 9 count as two, with the effector at
// index 1. With no joints the old effector index stays, but apply turns down any count other than
// 3 or 4 before using it.
void uCnsIK::recountJoints() {
    s32 n = 0;
    while (n < kMaxJoints && mJointInfo[n].mJntNo != kNoJoint)
        ++n;
    mJointNum = n;
    if (n > 0)
        mEffNo = n - 1;
}

// Binds the joint numbers already stored to the current model. Slots behind a gap are emptied, so
// a number left there cannot join the chain later. Because detach runs first, a manual effector
// position has to be set again afterwards.
void uCnsIK::attach() {
    detach();
    recountJoints();
    const s32 used = mJointNum;
    for (s32 i = 0; i < used; ++i)
        mJointInfo[i].setJointNo(mJointInfo[i].mJntNo);
    for (s32 i = used; i < kMaxJoints; ++i)
        mJointInfo[i].setJointNo(kNoJoint);
    recountJoints();
}

// Joint numbers are kept, so attach can bind the same chain again.
void uCnsIK::detach() {
    detachFromJoint();
    for (s32 i = 1; i < kMaxJoints; ++i)
        mJointInfo[i].mCnsJoint.detachFromJoint();
    mManipulateEffectorPos = false;
}

// Both targets start out as the unit's own model. This replaces target models given earlier, so
// those have to be set after the model.
void uCnsIK::setModelRaw(uModel* model) {
    uConstraint::setModelRaw(model);
    mEffectorTargetModel.set(model);
    mUpVectorTargetModel.set(model);
}

// A null entry or a short selection leaves the slots concerned as they were.
void uCnsIK::setJointsFromSelection(uModel::Joint** joints, u32 count) {
    for (u32 i = 0; i < count && i < static_cast<u32>(kMaxJoints); ++i)
        if (joints[i] != nullptr)
            mJointInfo[i].setJointNo(joints[i]->mNo);
}

// Takes the joint number alone; the slot keeps its own limits, bend side and length corrections.
void uCnsIK::setJointInfoAt(const JointInfo& record, u32 index) {
    if (index < static_cast<u32>(kMaxJoints))
        mJointInfo[index].setJointNo(record.mJntNo);
}

cResource* uCnsIK::getResource() {
    return mpCnsIKRes;
}

// A resource of another kind is ignored and the current one stays. Null releases the resource but
// leaves the copied settings and joint bindings in place.
void uCnsIK::setResource(cResource* resource) {
    using ik_unit::withZeroW;
    if (resource != nullptr && !resource->isKindOf(&rCnsIK::sDTI))
        return;
    if (resource == nullptr) {
        if (mpCnsIKRes != nullptr)
            cResource::release(mpCnsIKRes);
        mpCnsIKRes = nullptr;
        return;
    }
    // Referenced before the old one goes, so the resource already held stays alive.
    auto* res = static_cast<rCnsIK*>(resource);
    cResource::addRef(res);
    if (mpCnsIKRes != nullptr)
        cResource::release(mpCnsIKRes);
    mpCnsIKRes = res;

    uConstraint::setResource(res);
    // Emptying all slots first unbinds the old joints, including those past the end of a shorter
    // new chain.
    for (JointInfo& record : mJointInfo)
        record.setJointNo(kNoJoint);
    // The clamp keeps a count outside the array's size from indexing past the records.
    const s32 used = std::clamp(res->mJointNum, 0, kMaxJoints);
    for (s32 i = 0; i < used; ++i) {
        const rCnsIK::JointInfo& from = res->mJoint[i];
        JointInfo& to = mJointInfo[i];
        to.setJointNo(from.mJntNo);
        to.mRotMin = from.mRotMin;
        to.mRotMax = from.mRotMax;
        to.mReverse = from.mReverse;
        to.mOffset = from.mOffset;
        to.mScaleOffset = from.mScaleOffset;
    }
    mUseScale = res->mUseScale;
    mDir = res->mDir;
    mUp = res->mUp;
    mFitDir = res->mFitDir;
    mFitUp = res->mFitUp;
    mEffectorLimitEnable = res->mEffectorLimitEnable;
    mEffPitchMin = res->mEffPitchMin;
    mEffPitchMax = res->mEffPitchMax;
    mEffRotMin = res->mEffRotMin;
    mEffRotMax = res->mEffRotMax;
    mEffDistMin = res->mEffDistMin;
    mEffDistMax = res->mEffDistMax;
    mJointLimitEnable = res->mJointLimitEnable;
    mEffectorTargetModelEnable = res->mEffectorTargetModelEnable;
    mEffectorTargetJointNo = res->mEffectorTargetJointNo;
    // When the resource asks for a target model, the default set by setModelRaw is dropped and a
    // model is expected through setEffectorTargetModel. The manual flag is cleared because it
    // would override that target.
    if (res->mEffectorTargetModel) {
        mEffectorTargetModel.reset();
        mManipulateEffectorPos = false;
    }
    mUpVectorTargetModelEnable = res->mUpVectorTargetModelEnable;
    mUpVectorTargetJointNo = res->mUpVectorTargetJointNo;
    if (res->mUpVectorTargetModel) {
        mUpVectorTargetModel.reset();
        mManipulateUpVector = false;
    }
    mCollisionEnable = res->mCollisionEnable;
    mHeelOffset = res->mHeelOffset;
    // Height 0 means that only an effector with no distance left to the ground counts as touching
    // it.
    mHeelHeight = res->mHeelHeight > 0.0f ? res->mHeelHeight : 0.0f;
    mFitHeel = res->mFit;
    mCheckUpper = res->mCheckGroundLengthUpper;
    mCheckLower = res->mCheckGroundLengthLower;
    mGroundLevel = res->mGroundLevel;
    mGroundDistAdapt = res->mGroundDistAdapt;
    // The remembered ground belongs to the earlier settings; a ray that misses does not use it
    // until an adapted hit has stored a new one.
    mLastGroundValid = 0;
    mEffLimitMode = res->mEffLimitMode;
    mJointLimitMode = res->mJointLimitMode;
    mCollisionMode = res->mCollisionMode;
    mEffectorBehavior = res->mEffectorBehavior;
    // solve4 computes this length from the bones before reading it, so the loaded value does not
    // steer the solve.
    mHalfChainLength = res->mUnlistedValue;
    // Nonzero keeps solve4 on the blend taken from the target's distance; zero mixes in the bend
    // of the current pose as the effector nears its target.
    mFixedBlend = res->mUnlistedFlag;
    mLimitCoord = res->mLimitCoord;
    mLimitCoordOffset = withZeroW(res->mLimitCoordOffset);
    mEffectorControl = res->mEffectorControl;
    mOffsetMat = res->mOffsetMat;
    mCenterRefJntNo = res->mCenterRefJntNo;
    mCenterPosOffset =
        Vector3{res->mCenterPosOffset.x, res->mCenterPosOffset.y, res->mCenterPosOffset.z, 0.0f};
    mTransScale = Vector3{res->mTransScale.x, res->mTransScale.y, res->mTransScale.z, 0.0f};
}

// The model goes first so that setResource can bind joints to it and drop the default targets
// where the resource says so. The ground level is set last because setResource copies one; so far
// down, the fallback plane stays out of reach of ordinary positions.
void uCnsIK::setupWithResource(uModel* model, rCnsIK* resource) {
    setModelRaw(model);
    setResource(resource);
    mGroundLevel = -100000000.0f;
}

// The position holds for later solves until detach, a new target model or a resource that asks for
// one clears the flag.
void uCnsIK::setEffectorPos(const Vector3& pos) {
    mEffectorPos = Vector3{pos.x, pos.y, pos.z, 0.0f};
    mManipulateEffectorPos = true;
}

void uCnsIK::setUpVectorPos(const Vector3& pos) {
    mUpVectorPos = Vector3{pos.x, pos.y, pos.z, 0.0f};
    mManipulateUpVector = true;
}

// The manual flag has to go, as it would override the model. The target is used only while
// mEffectorTargetModelEnable is on.
void uCnsIK::setEffectorTargetModel(uModel* model) {
    mEffectorTargetModel.set(model);
    mManipulateEffectorPos = false;
}

void uCnsIK::setUpVectorTargetModel(uModel* model) {
    mUpVectorTargetModel.set(model);
    mManipulateUpVector = false;
}

// Looked up afresh on each call, since the model may have gone in the meantime; callers have to
// handle null.
uModel* uCnsIK::getEffectorTargetModel() const {
    return static_cast<uModel*>(mEffectorTargetModel.alive());
}

uModel* uCnsIK::getUpVectorTargetModel() const {
    return static_cast<uModel*>(mUpVectorTargetModel.alive());
}

// The translation row comes from mEffectorPos, so the result matches the current target position
// even if the stored matrix was taken elsewhere.
Matrix44 uCnsIK::getEffectorRot() const {
    Matrix44 m = mEffectorRotMat;
    m.m[3][0] = mEffectorPos.x;
    m.m[3][1] = mEffectorPos.y;
    m.m[3][2] = mEffectorPos.z;
    m.m[3][3] = 1.0f;
    return m;
}

// A joint listed twice would need two solved poses at once, so apply gives up on such a chain.
// Empty slots are not compared, as mJointNum ends before the first of them.
bool uCnsIK::hasRepeatedJoint() const {
    for (s32 i = 0; i < mJointNum; ++i)
        for (s32 j = i + 1; j < mJointNum; ++j)
            if (mJointInfo[i].mJntNo == mJointInfo[j].mJntNo)
                return true;
    return false;
}

// Code 4 gives row 1 negated, the -Y axis. The unsigned remainder keeps the row within 0 to 2 for
// any code, negative ones included.
Vector3 uCnsIK::axisRow(const Matrix44& m, s32 code) {
    const u32 r = static_cast<u32>(code) % 3u;
    const f32 s = code >= 3 ? -1.0f : 1.0f;
    return {m.m[r][0] * s, m.m[r][1] * s, m.m[r][2] * s, 0.0f};
}
