#include "engine/model/leaf/actor_model.h"

#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"

#include <cstring>
#include <functional>

DV_DEFINE_CLASS(uActorModel)
DV_DEFINE_CLASS(uActorModel::Constraint)

namespace {

// Attribute halves of the actor's entries.
constexpr u32 kActorGroup = 0x6;
constexpr u32 kActorGroupEnd = 0x2;

} // namespace

void uActorModel::Constraint::registerProperties(DvPropertyList* list) {
    list->append(DvProperty(this, "mParentJntNo", PropertyType::U32, 0, &mParentJntNo));
    list->append(DvProperty(this, PropertyType::U32, "mJntNo",
                            propertyGetter<PropertyType::U32, &Constraint::getJointNo>(),
                            propertySetter<PropertyType::U32, &Constraint::setJointNo>(), 0));
}

void uActorModel::Constraint::apply(uModel::Joint* joint, uModel* model) {
    if (joint == nullptr || model == nullptr || model->mpParent == nullptr)
        return;
    // A number the parent lacks gives the parent's own world matrix; a parent may also give none.
    const Matrix44* source = model->mpParent->getJointMatrix(static_cast<s32>(mParentJntNo));
    if (source != nullptr)
        std::memcpy(&joint->mWmat, source, sizeof(Matrix44));
}

void uActorModel::Constraint::setJointNo(u32 jointNo) {
    if (mpActor == nullptr) {
        mJntNo = jointNo;
        return;
    }
    if (uModel::Joint* old = mpActor->getJoint(static_cast<s32>(mJntNo)))
        old->bindOwner(nullptr);
    mJntNo = jointNo;
    if (uModel::Joint* joint = mpActor->getJoint(static_cast<s32>(mJntNo)))
        joint->bindOwner(this);
}

uActorModel::uActorModel() {
    for (Constraint& pin : mConstraint)
        pin.mpActor = this;
    for (Motion& layer : mMotion)
        layer.mAttr = kInitialLayerAttr;
}

uActorModel::~uActorModel() {
    if (mpMontage != nullptr)
        cResource::release(mpMontage);
    mpMontage = nullptr;
    // The model detaches every joint's link when it goes; the pins are gone by then, so their
    // joints let go of them first.
    const std::less<const void*> before;
    for (u32 i = 0; mpJoint != nullptr && i < mJointNum; ++i) {
        uModel::Joint& joint = mpJoint[i];
        const void* link = joint.mpConstraint;
        if (!before(link, &mConstraint[0]) && before(link, &mConstraint[kPinCount]))
            joint.mpConstraint = nullptr;
    }
}

void uActorModel::registerProperties(DvPropertyList* list) {
    uModel::registerProperties(list);
    auto group = [&](const char* name) {
        list->append(DvProperty::makeStructural(this, PropertyType::Group, name, kActorGroup));
    };
    auto groupEnd = [&] {
        list->append(DvProperty::makeStructural(this, PropertyType::GroupEnd, "", kActorGroupEnd));
    };
    group("Offset");
    list->append(DvProperty(this, "mOffsetPos", PropertyType::Vector3, 0, &mOffsetPos));
    list->append(DvProperty(this, "mOffsetAngle", PropertyType::Vector3, 0, &mOffsetAngle));
    groupEnd();
    group("Montage");
    list->append(DvProperty(this, "mpMontage", "resource", static_cast<void*>(&mpMontage)));
    list->append(DvProperty(this, "mMontageNo", PropertyType::U32, 0, &mMontageNo));
    groupEnd();
    group("Constraint");
    list->append(DvProperty(this, "mConstraint", PropertyType::Class, PropertyAttribute::Array, mConstraint,
                            kPinCount));
    groupEnd();
}

void uActorModel::move() {
    updateMotion();

    mPos.x += mOffsetPos.x;
    mPos.y += mOffsetPos.y;
    mPos.z += mOffsetPos.z;
    Vector3 angle;
    getAngle(&angle);
    setAngle(Vector3{angle.x + mOffsetAngle.x, angle.y + mOffsetAngle.y, angle.z + mOffsetAngle.z, 0.0f});

    // The pins run inside the joint hierarchy of the world matrix update.
    updateLocalMatrix();
    updateWorldMatrix();

    // The stored placement comes back; the rotation is rebuilt from the angles read before.
    mPos.x -= mOffsetPos.x;
    mPos.y -= mOffsetPos.y;
    mPos.z -= mOffsetPos.z;
    setAngle(angle);

    if (auto* montage = dynamic_cast<cMontageResource*>(mpMontage))
        montage->applyMontage(this, mMontageNo);
}
