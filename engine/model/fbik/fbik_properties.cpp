// The property lists of the full-body IK model, its nodes and its two constraint classes.
#include "engine/core/reflection/property_accessors.h"
#include "engine/model/constraint/constraint_property_attrs.h"
#include "engine/model/fbik/fbik_model.h"
#include "engine/model/fbik/fbik_setting_resource.h"

namespace fbik_properties {

using PT = PropertyType;
namespace PA = PropertyAttribute;
using Fbik = uFullbodyIKHuman2;

// The attribute words of the lists, as the high halves of their flag words.
constexpr u32 kShownOnly = attributesOf(0x10000);
constexpr u32 kCollapsed = attributesOf(0x20000);
// Contains the bit of kCollapsed, so the two words differ in the second bit alone.
constexpr u32 kOpenedHead = attributesOf(0x20000) | attributesOf(0x40000);
constexpr u32 kParameter = attributesOf(0x8000000);

DvObject* readEffTgtModel(Fbik::Node* node) {
    return node->getEffTgtModel();
}
// The list hands over a plain DvObject, so the class is checked before the cast. Null or an object
// of another class clears the target model.
void writeEffTgtModel(Fbik::Node* node, DvObject* object) {
    node->setEffTgtModel(object != nullptr && object->isKindOf(&uModel::sDTI) ? static_cast<uModel*>(object)
                                                                              : nullptr);
}

DvObject* readTargetModel(Fbik* unit) {
    return unit->getTargetModel();
}
// Same rule as writeEffTgtModel: anything that is not a uModel unsets the target, unlike
// writeResource, which ignores a wrong class.
void writeTargetModel(Fbik* unit, DvObject* object) {
    unit->setTargetModel(object != nullptr && object->isKindOf(&uModel::sDTI) ? static_cast<uModel*>(object)
                                                                              : nullptr);
}
cResource* const& readResource(Fbik* unit) {
    // The accessor returns a reference, so the pointer needs storage that outlives the call. One
    // slot per thread serves every unit: the next read on the same thread overwrites it, so a
    // caller should copy the pointer rather than keep the reference.
    thread_local cResource* held;
    held = unit->getResource();
    return held;
}
// Another class of resource is ignored; null releases the held one.
void writeResource(Fbik* unit, cResource* const& resource) {
    // Null is handled first because isKindOf is called through the pointer.
    if (resource == nullptr)
        unit->setResource(nullptr);
    else if (resource->isKindOf(&rFBIKSetting::sDTI))
        unit->setResource(static_cast<rFBIKSetting*>(resource));
}

// Elements are numbered by effector, not by node index; effectorCount gives the length that goes
// with this getter.
DvObject* readEffector(Fbik* unit, u32 index) {
    return unit->getEffectorJoint(index);
}
DvObject* readJointAssign(Fbik* unit, u32 index) {
    return unit->getJointAssign(index);
}
// The node lists are fixed: writing an element or the count changes nothing.
void keepNode(Fbik* unit, DvObject* object, u32 index) {
    (void)unit;
    (void)object;
    (void)index;
}
u32 effectorCount(Fbik* unit) {
    return unit->getEffectorJointNum();
}
u32 jointAssignCount(Fbik* unit) {
    return unit->getJointAssignNum();
}
// Lets the array properties supply a resizer while their length stays fixed.
void keepCount(Fbik* unit, u32 count) {
    (void)unit;
    (void)count;
}

// The field is unsigned but shown signed, so a number with all bits set reads as -1.
s32 readMatrixJoint(Fbik::uCnsFBIKMatrix* cns) {
    return static_cast<s32>(cns->mJoint);
}
// Writes go through setJoint rather than straight into mJoint, which the list offers separately as
// a shown-only value.
void writeMatrixJoint(Fbik::uCnsFBIKMatrix* cns, s32 jointNo) {
    cns->setJoint(jointNo);
}
s32 readUpVectorJoint(Fbik::uCnsUpVectorCalc* cns) {
    return static_cast<s32>(cns->mJoint);
}
void writeUpVectorJoint(Fbik::uCnsUpVectorCalc* cns, s32 jointNo) {
    cns->setJoint(jointNo);
}

} // namespace fbik_properties

// Most entries are built on the addresses of this node's own fields, so they are usable only while
// the node lives.
void uFullbodyIKHuman2::Node::registerProperties(DvPropertyList* list) {
    using namespace fbik_properties;
    auto field = [&](const char* name, PT type, auto* at, u32 attributes = 0) {
        list->append(DvProperty(this, name, type, attributes, at));
    };
    field("mActive", PT::Bool, &mActive);
    field("mBlend", PT::F32, &mBlend);
    // An edit here lasts only on an active node: prepare rebuilds the effector of an inactive one
    // from its pose. On an active node that has a usable target, the position is replaced on the
    // next pass, and the axes too when mEffTgtAlign is set.
    field("mEff", PT::Matrix44, &mEff);
    field("mWMat", PT::Matrix44, &mWMat);
    field("mOrgMat", PT::Matrix44, &mOrgMat);
    // The joint numbers and mAssigned are shown only, since gatherNode relies on them together to
    // find the target joint.
    field("mJntNo", PT::U32, &mJntNo, kShownOnly);
    field("mFBIKJntNo", PT::U32, &mFBIKJntNo, kShownOnly);
    field("mAssigned", PT::Bool, &mAssigned, kShownOnly);
    field("mRotate", PT::Bool, &mRotate);
    // Takes effect only while the node is inactive, where updateEffector adds it in the node's own
    // space.
    field("mEffOffset", PT::Vector3, &mEffOffset);
    // Uses accessors instead of a field address, so that a written object passes the class check
    // in writeEffTgtModel.
    list->append(DvProperty(this, PT::ClassRef, "mpEffTgtModel",
                            propertyGetter<PT::ClassRef, &readEffTgtModel>(),
                            propertySetter<PT::ClassRef, &writeEffTgtModel>(), PA::ReferenceOnly));
    // Read afresh by updateEffector on each pass, so a plain field write is enough. kNoJointNo
    // means the model itself.
    field("mEffTgtJntNo", PT::U32, &mEffTgtJntNo);
    field("mEffTgtAlign", PT::Bool, &mEffTgtAlign);
    field("mResist", PT::F32, &mResist);
}

// Entries are appended in display order, and the structural ones nest like brackets: each
// PageBegin or Group needs its matching end, or the entries after it fall into the wrong section.
void uFullbodyIKHuman2::registerProperties(DvPropertyList* list) {
    using namespace fbik_properties;
    auto structural = [&](PT type, const char* name, u32 attributes) {
        list->append(DvProperty::makeStructural(this, type, name, attributes));
    };
    auto field = [&](const char* name, PT type, auto* at, u32 attributes = 0) {
        list->append(DvProperty(this, name, type, attributes, at));
    };
    list->append(DvProperty(this, PT::ClassRef, "mpTargetModel",
                            propertyGetter<PT::ClassRef, &readTargetModel>(),
                            propertySetter<PT::ClassRef, &writeTargetModel>(), PA::ReferenceOnly));
    // A Custom property with its own accessors: reading goes through the per-thread slot, and
    // writing accepts an rFBIKSetting or null.
    list->append(DvProperty(this, "mpResource", "resource", propertyGetter<PT::Custom, &readResource>(),
                            propertySetter<PT::Custom, &writeResource>(), PA::Accessor));
    // This page stays open across the collar and spine pages nested in it and closes after
    // mLookAtWorldCoordRot.
    structural(PT::PageBegin, "Parameters", kCollapsed);
    // mPri has no field in FBIKSettingRecord, and neither do mSpineHandleLength, mUseSpineRot and
    // mLookAtWorldCoordRot, so the resource's record carries no value for these four.
    field("mPri", PT::U32, &mPri, kParameter);
    field("mIteration", PT::U32, &mIteration, kParameter);
    field("mUpperBodyRotRate", PT::F32, &mUpperBodyRotRate, kParameter);
    field("mUpperBodyTransRate", PT::F32, &mUpperBodyTransRate, kParameter);
    field("mUpperBodySyncRate", PT::F32, &mUpperBodySyncRate, kParameter);
    field("mLowerBodyRotRate", PT::F32, &mLowerBodyRotRate, kParameter);
    field("mLowerBodyTransRate", PT::F32, &mLowerBodyTransRate, kParameter);
    field("mLowerBodySyncRate", PT::F32, &mLowerBodySyncRate, kParameter);
    // Also the blend that writeBack gives the head's look-at constraint.
    field("mHeadLookAtRate", PT::F32, &mHeadLookAtRate, kParameter);
    field("mUpperBodyLookAtRate", PT::F32, &mUpperBodyLookAtRate, kParameter);
    field("mLowerBodyLookAtRate", PT::F32, &mLowerBodyLookAtRate, kParameter);
    field("mWaistHeightLimit", PT::F32, &mWaistHeightLimit, kParameter);
    field("mSpineHandleLength", PT::F32, &mSpineHandleLength, kParameter);
    structural(PT::PageBegin, "Collar Option", kOpenedHead);
    field("mRCollarRotBlend", PT::F32, &mRCollarRotBlend);
    field("mLCollarRotBlend", PT::F32, &mLCollarRotBlend);
    // Right and left limits are separate groups with the same four directions, so the sides can be
    // tuned apart.
    structural(PT::Group, "RCollar Limit", kOpenedHead);
    field("mRCollarUpBlend", PT::F32, &mRCollarUpBlend);
    field("mRCollarDownBlend", PT::F32, &mRCollarDownBlend);
    field("mRCollarFrontBlend", PT::F32, &mRCollarFrontBlend);
    field("mRCollarBackBlend", PT::F32, &mRCollarBackBlend);
    structural(PT::GroupEnd, "", kCollapsed);
    structural(PT::Group, "LCollar Limit", kOpenedHead);
    field("mLCollarUpBlend", PT::F32, &mLCollarUpBlend);
    field("mLCollarDownBlend", PT::F32, &mLCollarDownBlend);
    field("mLCollarFrontBlend", PT::F32, &mLCollarFrontBlend);
    field("mLCollarBackBlend", PT::F32, &mLCollarBackBlend);
    structural(PT::GroupEnd, "", kCollapsed);
    // Ends the collar page only; the parameter page around it is still open.
    structural(PT::PageEnd, "", kCollapsed);
    structural(PT::PageBegin, "Spine Option", kOpenedHead);
    field("mUseSpineRot", PT::Bool, &mUseSpineRot);
    field("mSpineUpperRotRate", PT::F32, &mSpineUpperRotRate);
    field("mSpine0RotRate", PT::F32, &mSpine0RotRate);
    field("mSpine1RotRate", PT::F32, &mSpine1RotRate);
    field("mSpine2RotRate", PT::F32, &mSpine2RotRate);
    field("mSpine3RotRate", PT::F32, &mSpine3RotRate);
    field("mSpine4RotRate", PT::F32, &mSpine4RotRate);
    structural(PT::PageEnd, "", kCollapsed);
    field("mLookAtWorldCoordRot", PT::Bool, &mLookAtWorldCoordRot);
    // Closes the parameter page, so mUpdateTargetModel stands outside it although it carries the
    // same kParameter attribute.
    structural(PT::PageEnd, "", kCollapsed);
    field("mUpdateTargetModel", PT::Bool, &mUpdateTargetModel, kParameter);
    structural(PT::Group, "Effector", kOpenedHead);
    // An array entry made of four functions: element getter, element setter, count and resizer.
    // The setter and resizer do nothing, yet the nodes returned by the getter remain editable
    // through their own property lists.
    list->append(DvProperty(this, PT::ClassRef, "EffectorJoint",
                            propertyGetter<PT::ClassRef, &readEffector>(),
                            propertySetter<PT::ClassRef, &keepNode>(), PA::Array,
                            propertyCountGetter<&effectorCount>(), propertyResizer<&keepCount>()));
    structural(PT::GroupEnd, "", kCollapsed);
    structural(PT::Group, "JointAssignInfo", kCollapsed);
    // Built like the effector array, with the shown-only attribute added to the array flag.
    list->append(DvProperty(this, PT::ClassRef, "JointAssign",
                            propertyGetter<PT::ClassRef, &readJointAssign>(),
                            propertySetter<PT::ClassRef, &keepNode>(), PA::Array | kShownOnly,
                            propertyCountGetter<&jointAssignCount>(), propertyResizer<&keepCount>()));
    structural(PT::GroupEnd, "", kCollapsed);
    structural(PT::Group, "Constraint", kCollapsed);
    // The constraints are members of the model, so they are listed by address as embedded objects
    // and not as references.
    field("mRArm", PT::Class, &mRArm, kCollapsed);
    field("mLArm", PT::Class, &mLArm, kCollapsed);
    field("mRLeg", PT::Class, &mRLeg, kCollapsed);
    field("mLLeg", PT::Class, &mLLeg, kCollapsed);
    // writeBack sets mEnable, and while the look-at node is active also mBlend and mBlendSpeed, so
    // edits to those are overwritten on the next pass.
    field("mLookAt", PT::Class, &mLookAt, kCollapsed);
    structural(PT::GroupEnd, "", kCollapsed);
    field("mState", PT::U32, &mState, kShownOnly);
    // The base list comes last here, whereas the two constraint classes below put theirs first.
    uModel::registerProperties(list);
}

void uFullbodyIKHuman2::uCnsFBIKMatrix::registerProperties(DvPropertyList* list) {
    using namespace fbik_properties;
    uConstraint::registerProperties(list);
    // The editable view of mJoint, signed and written through setJoint; the raw mJoint entry
    // further down only shows the same field.
    list->append(DvProperty(this, PT::S32, "Joint", propertyGetter<PT::S32, &readMatrixJoint>(),
                            propertySetter<PT::S32, &writeMatrixJoint>()));
    list->append(DvProperty(this, "mMat", PT::Matrix44, 0, &mMat));
    list->append(DvProperty(this, "mJoint", PT::U32, kShownOnly, &mJoint));
    list->append(DvProperty(this, "mFBIKJntNo", PT::U32, kShownOnly, &mFBIKJntNo));
}

void uFullbodyIKHuman2::uCnsUpVectorCalc::registerProperties(DvPropertyList* list) {
    using namespace fbik_properties;
    uConstraint::registerProperties(list);
    // Same arrangement as in uCnsFBIKMatrix: this entry changes the joint through setJoint, and
    // mJoint below mirrors the result.
    list->append(DvProperty(this, PT::S32, "Joint", propertyGetter<PT::S32, &readUpVectorJoint>(),
                            propertySetter<PT::S32, &writeUpVectorJoint>()));
    list->append(DvProperty(this, "mJoint", PT::U32, kShownOnly, &mJoint));
}
