#include "engine/scene/lighting/shadow.h"

#include "engine/app/unit/coord_unit.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/render/scene_system/scene_system.h"

DV_DEFINE_ABSTRACT_CLASS(uShadow)
DV_DEFINE_ABSTRACT_CLASS(uShadowRegion)

uShadow::uShadow() {
    if (sScene* scene = sScene::instance())
        scene->registerObject(this);
}

uShadow::~uShadow() {
    if (sScene* scene = sScene::instance())
        scene->unregisterObject(this);
}

void uShadow::getSortKey(s32* category, s32* priority) {
    *category = kSceneShadow;
    *priority = 0;
}

bool uShadow::affectsReceiver(cUnit*) {
    return true;
}

void uShadow::applyShadow(cDraw*, bool, bool) {}

void uShadow::bindCascade(cDraw*, u32) {}

void clearCascadeParameters(cDraw*, u32) {}

uShadowRegion::uShadowRegion() {
    if (sScene* scene = sScene::instance())
        scene->registerObject(this);
}

uShadowRegion::~uShadowRegion() {
    if (sScene* scene = sScene::instance())
        scene->unregisterObject(this);
}

void uShadowRegion::getSortKey(s32* category, s32* priority) {
    *category = kSceneShadowRegion;
    *priority = 0;
}

void uShadowRegion::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    namespace PA = PropertyAttribute;
    cUnit::registerProperties(list);
    list->append(DvProperty::makeStructural(this, PT::Group, "Shadow", PA::Transient));
    list->append(DvProperty(this, PT::U32, "mShadowGroup",
                            propertyGetter<PT::U32, &uShadowRegion::getShadowGroup>(),
                            propertySetter<PT::U32, &uShadowRegion::setShadowGroup>()));
    list->append(DvProperty(this, PT::U32, "mAttr", propertyGetter<PT::U32, &uShadowRegion::getAttr>(),
                            propertySetter<PT::U32, &uShadowRegion::setAttr>()));
    list->append(DvProperty(this, "mIntensity", PT::F32, 0, &mIntensity));
    list->append(DvProperty::makeStructural(this, PT::Group, "Coord", PA::Transient));
    list->append(DvProperty(this, "mpParent", PT::ClassRef, PA::ReferenceOnly, &mpParent));
    list->append(DvProperty(this, "mParentNo", PT::S32, 0, &mParentNo));
}

void uShadowRegion::lateMove() {
    checkParent();
}

bool uShadowRegion::getBoundingSphere(f32* x, f32* y, f32* z, f32* radius) {
    *x = mBoundingSphere.x;
    *y = mBoundingSphere.y;
    *z = mBoundingSphere.z;
    *radius = mBoundingSphere.w;
    return true;
}

f32 uShadowRegion::getIntensity(const f32*) {
    return 0.0f;
}

uCoord* uShadowRegion::follow(uCoord*& field, Link& link) {
    if (field != link.seen) {
        // A new pointer: only a placed unit can place a region.
        if (field != nullptr && !field->isKindOf(&uCoord::sDTI))
            field = nullptr;
        link.ref.set(field);
        link.seen = field;
    } else if (field != nullptr && !link.ref.empty() && link.ref.get() == nullptr) {
        field = nullptr;
        link.seen = nullptr;
        link.ref.reset();
    }
    return field;
}

const Matrix44& uShadowRegion::jointMatrixOf(uCoord* unit, s32 jointNo) {
    const Matrix44* joint = unit->getJointMatrix(jointNo);
    return joint != nullptr ? *joint : unit->mWmat;
}

const Matrix44* uShadowRegion::parentMatrix() {
    uCoord* parent = follow(mpParent, mParentLink);
    return parent != nullptr ? &jointMatrixOf(parent, mParentNo) : nullptr;
}

void uShadowRegion::checkParent() {
    uCoord* parent = follow(mpParent, mParentLink);
    if (parent == nullptr)
        return;
    const u32 state = parent->getBeFlag();
    if (state != kBeCreated && state != kBeAlive)
        mpParent = nullptr;
}
