/*
 * Describes a model and its joints to a property list, one entry for each value. Plain fields are
 * given by address, while values that need widening, an index, a type check or a method call go
 * through the small adapter functions at the top. The model first lets its base class fill the
 * list, then inserts some entries ahead of groups found there and appends the rest at the end.
 * Joints are reached through an array entry of the model and describe their own fields separately.
 */
#include "engine/app/resource/resource.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/model/model_unit.h"

namespace {

using PT = PropertyType;

// Attribute halves as the class listings give them.
constexpr u32 kModelGroup = 0x6;
// This value is shared by three names because it is put on three kinds of entry: a group's end, a
// group's start and a plain field.
constexpr u32 kModelGroupEnd = 0x2;
constexpr u32 kDescGroup = 0x2;
constexpr u32 kNotSaved = 0x2;
constexpr u32 kStatusAttr = 0x3;
constexpr u32 kTransientBits = 0x82;
constexpr u32 kReadOnlyBits = 0x83;
constexpr u32 kIndexedEntry = 0x20;
constexpr u32 kIndexedAccessor = 0xA0;
// Equals kIndexedAccessor with the two low bits of kStatusAttr added.
constexpr u32 kJointArray = 0xA3;
constexpr u32 kButtonEntry = 0xA;
constexpr u32 kKeptAttr = 0x1;

// The joint's byte fields read widened and are written from the value's low byte.
template <u8 uModel::Joint::*Field> u32 readJointByte(uModel::Joint* joint) {
    // The field is a template argument, so each byte gets a function of its own whose address can
    // be given to propertyGetter.
    return joint->*Field;
}
template <u8 uModel::Joint::*Field> void writeJointByte(uModel::Joint* joint, u32 value) {
    // Higher bits are dropped without a check: 0x1FF is stored as 0xFF, and 256 as 0.
    joint->*Field = static_cast<u8>(value);
}
u8 readCalcNo(uModel::Joint* joint) {
    return joint->getCalcNo();
}

cResource* const& readMotionList(uModel* unit, u32 bank) {
    // The accessor returns a reference, so the pointer needs storage that outlives the call. There
    // is one holder per thread: the next read on the same thread overwrites it, so a caller must
    // copy the pointer before reading another bank.
    thread_local cResource* held;
    held = unit->getMotionList(bank);
    return held;
}
void writeMotionList(uModel* unit, cResource* const& resource, u32 bank) {
    // A bank holds motion lists only; any other resource is refused.
    if (resource != nullptr && !resource->isKindOf(&rMotionList::sDTI))
        return;
    // The kind test above makes this cast valid. A null resource skips the test and is passed on
    // as null for that bank.
    unit->setMotionList(static_cast<rMotionList*>(resource), bank);
}
u32 motionBankCount(uModel*) {
    return uModel::kMotionBanks;
}
// The array entry takes a resizer, but the number of banks is a constant, so a requested count is
// ignored.
void keepMotionBankCount(uModel*, u32) {}
u32 readKeyFrameNum(uModel* unit) {
    return unit->getKeyFrameNum();
}
u32 readBlendNum(uModel* unit) {
    return unit->mBlendNum;
}
void writeBlendNum(uModel* unit, u32 value) {
    // Reading takes the field directly, but writing goes through the unit's method so that its
    // handling of a new count is not bypassed.
    unit->setBlendNum(value);
}
void requestJointOrder(uModel* unit) {
    // Only raises the flag; no joint is reordered during the event itself.
    unit->mRebuildJointOrder = 1;
}
DvObject* readJoint(uModel* unit, u32 index) {
    return unit->getJointAt(index);
}
u32 jointCount(uModel* unit) {
    return unit->mJointNum;
}

} // namespace

void uModel::Joint::registerProperties(DvPropertyList* list) {
    using J = uModel::Joint;
    auto group = [&](const char* name) {
        list->append(DvProperty::makeStructural(this, PT::Group, name, kModelGroup));
    };
    // A null setter gives an entry that can be read but not written, as for mChildNum.
    auto byteField = [&](const char* name, PropertyFunction get, PropertyFunction set, u32 attributes) {
        list->append(DvProperty(this, PT::U32, name, get, set, attributes));
    };
    group("State");
    byteField("mAttr", propertyGetter<PT::U32, &readJointByte<&J::mAttr>>(),
              propertySetter<PT::U32, &writeJointByte<&J::mAttr>>(), kTransientBits);
    byteField("mParent", propertyGetter<PT::U32, &readJointByte<&J::mParent>>(),
              propertySetter<PT::U32, &writeJointByte<&J::mParent>>(), kTransientBits);
    byteField("mSymmetry", propertyGetter<PT::U32, &readJointByte<&J::mSymmetry>>(),
              propertySetter<PT::U32, &writeJointByte<&J::mSymmetry>>(), kTransientBits);
    byteField("mType", propertyGetter<PT::U32, &readJointByte<&J::mType>>(),
              propertySetter<PT::U32, &writeJointByte<&J::mType>>(), kTransientBits);
    byteField("mNo", propertyGetter<PT::U32, &readJointByte<&J::mNo>>(),
              propertySetter<PT::U32, &writeJointByte<&J::mNo>>(), kReadOnlyBits);
    // Kept as a U8 entry and not widened like the other bytes, so it needs its own getter and
    // can't use byteField.
    list->append(
        DvProperty(this, PT::U8, "mCalcNo", propertyGetter<PT::U8, &readCalcNo>(), nullptr, kReadOnlyBits));
    byteField("mChildNum", propertyGetter<PT::U32, &readJointByte<&J::mChildNum>>(), nullptr, kReadOnlyBits);
    // From here on the fields are given by address, so a write goes straight into the joint with
    // no conversion or side effect.
    list->append(DvProperty(this, "mLength", PT::F32, kNotSaved, &mLength));
    list->append(DvProperty(this, "mOffset", PT::Vector3, kNotSaved, &mOffset));
    list->append(DvProperty(this, "mShaderAttributes", PT::Color, 0, &mShaderAttributes));
    group("Constraint");
    list->append(DvProperty(this, "mpConstraint", PT::ClassRef, 0, &mpConstraint));
    group("Coord");
    list->append(DvProperty(this, "mQuat", PT::Quaternion, 0, &mQuat));
    list->append(DvProperty(this, "mScale", PT::Vector3, 0, &mScale));
    list->append(DvProperty(this, "mTrans", PT::Vector3, 0, &mTrans));
    list->append(DvProperty(this, "mDepth", PT::U32, 0, &mDepth));
}

void uModel::registerProperties(DvPropertyList* list) {
    // Must come first: the lookups of "Debug" and "Parts" below search the entries this call has
    // added.
    uBaseModel::registerProperties(list);
    auto group = [&](const char* name, u32 attributes) {
        list->append(DvProperty::makeStructural(this, PT::Group, name, attributes));
    };
    auto groupEnd = [&] { list->append(DvProperty::makeStructural(this, PT::GroupEnd, "", kModelGroupEnd)); };
    // The address may be of any type and is not compared with `type` here, so the two must be kept
    // matching by hand.
    auto field = [&](const char* name, PT type, auto* address, u32 attributes = 0) {
        list->append(DvProperty(this, name, type, attributes, address));
    };

    group("ModelStatus", kModelGroup);
    field("mModelStatus", PT::U32, &mModelStatus, kStatusAttr);
    groupEnd();

    // Before the base model's "Debug" and "Parts" groups, where the tools show them.
    if (DvProperty* debug = list->find(PT::Group, "Debug")) {
        // The anchor is the entry before the group. Each insertion returns the anchor for the next
        // one, so the three entries form one run. If the group is not found, they are left out
        // without an error.
        DvProperty* at = debug->mpOlder;
        // The list takes a copy, so the temporary entry need not outlive the statement.
        at = list->insertCopy(DvProperty(this, "mMotionBlurDist", PT::F32, 0, &mMotionBlurDist), at);
        at = list->insertCopy(DvProperty(this, "mMotionBlurLimite", PT::F32, 0, &mMotionBlurLimite), at);
        list->insertCopy(DvProperty(this, "mUpdateNormal", PT::Bool, 0, &mUpdateNormal), at);
    }
    if (DvProperty* parts = list->find(PT::Group, "Parts")) {
        DvProperty* at = parts->mpOlder;
        // The group is inserted first and its result used as the anchor, which ties the motion
        // list entry to it.
        at = list->insertCopy(DvProperty::makeStructural(this, PT::Group, "MotionData", kModelGroup), at);
        list->insertCopy(
            DvProperty(this, "mpMotionList", "resource", propertyGetter<PT::Custom, &readMotionList>(),
                       propertySetter<PT::Custom, &writeMotionList>(), kIndexedAccessor,
                       propertyCountGetter<&motionBankCount>(), propertyResizer<&keepMotionBankCount>()),
            at);
    }

    group("Motion KeyFrame", kModelGroup);
    // Computed by the unit on each read; with no setter it can't be assigned.
    list->append(DvProperty(this, PT::U32, "KeyFrameNum", propertyGetter<PT::U32, &readKeyFrameNum>(),
                            nullptr, kReadOnlyBits));
    groupEnd();
    group("Motion Speed", kModelGroup);
    field("mNullTransScale", PT::Vector3, &mNullTransScale);
    field("mDeltaPos", PT::Vector3, &mDeltaPos);
    field("mDeltaQuat", PT::Quaternion, &mDeltaQuat);
    groupEnd();
    group("Motion Desc", kDescGroup);
    // Uses the accessors so that a write reaches setBlendNum; the fields after it are written in
    // place.
    list->append(DvProperty(this, PT::U32, "mBlendNum", propertyGetter<PT::U32, &readBlendNum>(),
                            propertySetter<PT::U32, &writeBlendNum>(), 0));
    field("mMotionCalcFlag", PT::U32, &mMotionCalcFlag);
    field("mWaistOffset", PT::F32, &mWaistOffset);
    field("mWaistAdjustCurve", PT::EaseCurve, &mWaistAdjustCurve);
    field("mWaistAdjustFactor", PT::F32, &mWaistAdjustFactor);
    field("mWaistAdjustSpeed", PT::F32, &mWaistAdjustSpeed);
    field("mWaistAdjust", PT::F32, &mWaistAdjust, kKeptAttr);
    field("mHeelHeight", PT::F32, &mHeelHeight);
    field("mAnkleAdjust", PT::Bool, &mAnkleAdjust);
    field("mFootAdjust", PT::Bool, &mFootAdjust);
    field("mRotInverseWeight", PT::F32, &mRotInverseWeight);
    field("mBasePlane", PT::Vector4, &mBasePlane, kKeptAttr);
    groupEnd();
    group("Morph", kModelGroup);
    // One entry spans four consecutive weights from the first element, so mMorphWeight must keep
    // at least four.
    list->append(DvProperty(this, "mMorphWeight", PT::F32, kIndexedEntry, &mMorphWeight[0], 4));
    groupEnd();
    group("Debug Selected Joint", kModelGroup);
    // An event holds no value: triggering it calls requestJointOrder, which leaves a request on
    // the unit.
    list->append(DvProperty::makeEvent(this, "Update Joint Dependency", PT::Event,
                                       propertyEvent<&requestJointOrder>(), kButtonEntry));
    field("mShowJointNo", PT::Bool, &mShowJointNo);
    groupEnd();
    group("Joint", kModelGroup);
    // The count is read from mJointNum through jointCount, so the entry follows the model's
    // current joints. It has neither setter nor resizer: joints can't be replaced or added through
    // it, only looked up by index.
    list->append(DvProperty(this, PT::Class, "mJoint", propertyGetter<PT::Class, &readJoint>(), nullptr,
                            kJointArray, propertyCountGetter<&jointCount>()));
    groupEnd();
}
