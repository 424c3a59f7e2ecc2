#include "engine/collision/units/geometry_units.h"

#include "engine/app/resource/resource.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/model/model_unit.h"

DV_DEFINE_ABSTRACT_CLASS(uGeometry2Base)
DV_DEFINE_CLASS(uGeometry2)

namespace {

using PT = PropertyType;
using nCollision::kGroupAttributes;
using nCollision::kNotSerialised;
constexpr u32 kAccessorBit = PropertyAttribute::Accessor;

bool isZeroVector(const Vector3& v) {
    return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f && v.w == 0.0f;
}

uModel* ownerModel(DvObject* owner) {
    return owner != nullptr && owner->isKindOf(&uModel::sDTI) ? static_cast<uModel*>(owner) : nullptr;
}

void translateShape(DvGeometry* shape, const Vector3& offset) {
    if (auto* convex = dynamic_cast<DvGeomConvex*>(shape))
        convex->translate(&offset);
}

// ---- uGeometry2 properties ----

cResource* const& readGeometryResource(uGeometry2* u) {
    thread_local cResource* held;
    held = u->mpRGeometry2;
    return held;
}
void writeGeometryResource(uGeometry2* u, cResource* const& r) {
    u->setResource(r != nullptr && r->isKindOf(&rGeometry2::sDTI) ? static_cast<rGeometry2*>(r) : nullptr);
}
u8 readNodeActive(uGeometry2* u) {
    return u->isGeometryActive() ? 1 : 0;
}
void writeNodeActive(uGeometry2* u, u8 on) {
    u->setGeometryActive(on != 0);
}
// The members draw nothing: "Disp" is shown off and takes no value.
u8 readDisp(uGeometry2*) {
    return 0;
}
void writeDisp(uGeometry2*, u8) {}
u32 readNum(uGeometry2* u) {
    return u->getGeometryCount();
}
void writeNum(uGeometry2*, u32) {}

} // namespace

// ---- uGeometry2 ----

uGeometry2::uGeometry2() = default;

uGeometry2::~uGeometry2() {
    if (holdsReference())
        cResource::release(mpRGeometry2);
    mpRGeometry2 = nullptr;
}

void uGeometry2::registerProperties(DvPropertyList* list) {
    auto page = [&](PT type, const char* name, u32 attributes) {
        list->append(DvProperty::makeStructural(this, type, name, attributes));
    };
    cUnit::registerProperties(list);
    list->append(DvProperty(this, "OwnerInfo", PT::Class, kGroupAttributes, &mOwnerSystem));
    list->append(
        DvProperty(this, "rGeometry2", "resource", propertyGetter<PT::Custom, &readGeometryResource>(),
                   propertySetter<PT::Custom, &writeGeometryResource>(), kAccessorBit | kNotSerialised));
    list->append(DvProperty(this, "Geometry", PT::Class, kGroupAttributes, &mGeometryArray));
    list->append(DvProperty(this, "Parent", PT::ClassRef,
                            PropertyAttribute::Bookkeeping | PropertyAttribute::ReferenceOnly,
                            &mpGeometryGroupUnit));
    page(PT::PageBegin, "Serialize Property", kNotSerialised);
    list->append(DvProperty(this, "mGeometryArray", PT::Class, 0, &mGeometryArray));
    list->append(DvProperty(this, "mOwnerSystem", PT::Class, 0, &mOwnerSystem));
    list->append(DvProperty(this, "mpRGeometry2", "resource",
                            propertyGetter<PT::Custom, &readGeometryResource>(),
                            propertySetter<PT::Custom, &writeGeometryResource>(), kAccessorBit));
    list->append(DvProperty(this, "mpGeometryGroupUnit", PT::ClassRef, 0, &mpGeometryGroupUnit));
    page(PT::PageEnd, "", kNotSerialised);
    page(PT::PageBegin, "ListUI", kNotSerialised);
    list->append(DvProperty(this, PT::Bool, "Active", propertyGetter<PT::Bool, &readNodeActive>(),
                            propertySetter<PT::Bool, &writeNodeActive>(), kAccessorBit | kNotSerialised));
    list->append(DvProperty(this, PT::Bool, "Disp", propertyGetter<PT::Bool, &readDisp>(),
                            propertySetter<PT::Bool, &writeDisp>(), kAccessorBit | kNotSerialised));
    list->append(DvProperty(this, PT::U32, "Num", propertyGetter<PT::U32, &readNum>(),
                            propertySetter<PT::U32, &writeNum>(), kAccessorBit | kNotSerialised));
    page(PT::PageEnd, "", kNotSerialised);
}

void uGeometry2::move() {
    if (!mOwnerSystem.isOwnerValid()) {
        kill();
        return;
    }
    mGeometryArray.update();
}

void uGeometry2::setOwner(DvObject* owner) {
    mOwnerSystem.registOwner(owner);
    mGeometryArray.setAttachModel(ownerModel(owner));
    if (mpRGeometry2 != nullptr)
        mGeometryArray.resetSweptSpheres();
    mGeometryArray.update();
}

bool uGeometry2::setResource(rGeometry2* resource) {
    // The new reference first: a resource set again stays alive.
    const bool referenceNew = resource != nullptr && !resource->hasParentResource();
    if (referenceNew)
        cResource::addRef(resource);
    if (holdsReference())
        cResource::release(mpRGeometry2);
    mpRGeometry2 = resource;
    mHoldsReference = referenceNew;
    reload();
    return true;
}

void uGeometry2::reload() {
    if (mpRGeometry2 == nullptr)
        return;
    rGeometry2::cGeometryArray* source = mpRGeometry2->getGeometryArray();
    if (source == nullptr)
        return;
    mGeometryArray.copyFrom(*source);
    // The entries, shapes and addons that collider units borrowed are gone.
    mHandle.renew();
    mGeometryArray.setAttachModel(ownerModel(mOwnerSystem.mpOwner));
    mGeometryArray.resetSweptSpheres();
    mGeometryArray.update();
}

DvGeometry* uGeometry2::getWorldShape(u32 index) const {
    return index < getGeometryCount() ? mGeometryArray.getAttachGeometry(index) : nullptr;
}

DvObject* uGeometry2::getEntryAddon(u32 index) const {
    return index < getGeometryCount() ? mGeometryArray.getAddonObject(index) : nullptr;
}

// `offset` is the shift every position takes; `origin` is the new absolute origin of an absolute
// shift, or all zero for a relative one. A relative shift moves the shapes by the offset; an
// absolute one puts them where the resource has them plus the new origin, so rounding does not
// pile up over many shifts. A unit that follows an owner is moved by it.
void uGeometry2::shiftOrigin(Vector3& offset, Vector3& origin) {
    if (mOwnerSystem.mpOwner != nullptr)
        return;
    const rGeometry2::cGeometryArray* source =
        !isZeroVector(origin) && mpRGeometry2 != nullptr ? mpRGeometry2->getGeometryArray() : nullptr;
    for (u32 i = 0; i < getGeometryCount(); ++i) {
        DvGeometry* shape = mGeometryArray.getShape(i);
        if (shape == nullptr)
            continue;
        DvGeometry* original =
            source != nullptr && i < source->getEntryCount() ? source->getShape(i) : nullptr;
        if (original != nullptr && original->mType == shape->mType) {
            shape->copyFrom(original);
            translateShape(shape, origin);
        } else {
            translateShape(shape, offset);
        }
    }
}
