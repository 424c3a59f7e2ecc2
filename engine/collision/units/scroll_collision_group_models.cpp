/*
 * Builds and drives a set of child collision units from one group resource. setResource and
 * setOwner may come in either order: both end in rebuild, which does the full set-up once resource
 * and owner are there. The passes then run the group unit first and the children after it, and
 * they skip empty slots. The children borrow their member units from the group unit, so a change
 * of resource has to go through rebuild to hand them the current members.
 */
#include "engine/collision/units/scroll_collision_group_models.h"

#include "engine/collision/units/geometry_group_resources.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/model/model_unit.h"

DV_DEFINE_CLASS(uScrollCollisionGeometryGroupModel)

namespace {

using PT = PropertyType;
using ScrGroupModel = uScrollCollisionGeometryGroupModel;
namespace PA = PropertyAttribute;

// The getter must return a reference to a cResource pointer, but the member has the derived
// pointer type, so a converted copy is kept per thread. The reference shows the new value after
// the next call on the same thread.
cResource* const& readScrGroupResource(ScrGroupModel* u) {
    thread_local cResource* held;
    held = u->mpGroupResource;
    return held;
}
// A resource of another class counts as null, which drops the current resource and clears the
// children.
void writeScrGroupResource(ScrGroupModel* u, cResource* const& r) {
    u->setResource(r != nullptr && r->isKindOf(&rGeometry2Group::sDTI) ? static_cast<rGeometry2Group*>(r)
                                                                       : nullptr);
}
DvObject* readScrGroupOwner(ScrGroupModel* u) {
    return u->mpOwnerModel;
}
// An object that is not a model becomes null, which setOwner refuses, so the present owner stays.
void writeScrGroupOwner(ScrGroupModel* u, DvObject* owner) {
    u->setOwner(uScrollCollisionGeometryModel::toModel(owner));
}

DvProperty scrGroupStructural(DvObject* owner, PT type, const char* name, u32 attributes) {
    return DvProperty::makeStructural(owner, type, name, attributes);
}

} // namespace

uScrollCollisionGeometryGroupModel::uScrollCollisionGeometryGroupModel()
    : mChildClass(&uScrollCollisionGeometryModel::sDTI) {
    setDrawMode(1);
    // The array owns the children: items it drops are deleted by it.
    mChildArray.setAutoDelete(true);
}

uScrollCollisionGeometryGroupModel::~uScrollCollisionGeometryGroupModel() {
    if (mpGroupResource != nullptr)
        cResource::release(mpGroupResource);
    mpGroupResource = nullptr;
    delete mpGroupUnit;
    mpGroupUnit = nullptr;
    mChildArray.clearItems();
}

void uScrollCollisionGeometryGroupModel::registerProperties(DvPropertyList* list) {
    cUnit::registerProperties(list);
    list->append(DvProperty(this, "オーナー登録", PT::Bool, PA::Bookkeeping, &mFlgOwnerRegist));
    list->append(DvProperty(this, "ジオメトリグループリソース(.geo2g)", "resource",
                            propertyGetter<PT::Custom, &readScrGroupResource>(),
                            propertySetter<PT::Custom, &writeScrGroupResource>(), PA::Accessor));
    list->append(DvProperty(
        this, PT::ClassRef, "オーナーモデル(uModel)", propertyGetter<PT::ClassRef, &readScrGroupOwner>(),
        propertySetter<PT::ClassRef, &writeScrGroupOwner>(), PA::Accessor | PA::ReferenceOnly));
    list->append(DvProperty(this, "ジオメトリグループユニット", PT::ClassRef, 0, &mpGroupUnit));
    list->append(
        scrGroupStructural(this, PT::Group, "ジオメトリユニットリスト(Frame)", PA::Transient | PA::Tool0004));
    list->append(DvProperty(this, "ジオメトリユニットリスト", PT::Class, PA::Bookkeeping, &mChildArray));
    list->append(scrGroupStructural(this, PT::GroupEnd, "", PA::Transient));
}

uScrollCollisionGeometryModel* uScrollCollisionGeometryGroupModel::getChild(u32 index) const {
    DvObject* child = mChildArray.getAt(index);
    // The array's property may have put any class into it.
    return child != nullptr && child->isKindOf(&uScrollCollisionGeometryModel::sDTI)
               ? static_cast<uScrollCollisionGeometryModel*>(child)
               : nullptr;
}

// False until rebuild has made the group unit and it has members; the three passes do nothing
// before that.
bool uScrollCollisionGeometryGroupModel::hasMembers() const {
    return mpGroupUnit != nullptr && mpGroupUnit->getMemberCount() != 0;
}

bool uScrollCollisionGeometryGroupModel::setResource(rGeometry2Group* resource) {
    // The new reference is taken before the old one is given back, so setting the same resource
    // again cannot free it in between.
    if (resource != nullptr)
        cResource::addRef(resource);
    if (mpGroupResource != nullptr)
        cResource::release(mpGroupResource);
    mpGroupResource = resource;
    rebuild();
    return true;
}

void uScrollCollisionGeometryGroupModel::setOwner(uModel* owner) {
    // Null is refused too, so an owner cannot be removed through this call.
    if (!uScrollCollisionGeometryModel::isOwnerAccepted(owner, getMoveLine()))
        return;
    mFlgOwnerRegist = true;
    mpOwnerModel = owner;
    rebuild();
}

// Makes a child of the class named by mChildClass, which starts as the plain model unit. Null when
// there is no class record, the creation fails or the class is of another kind.
uScrollCollisionGeometryModel* uScrollCollisionGeometryGroupModel::newChild() {
    DvDTI* record = mChildClass.getRecord();
    DvObject* made = record != nullptr ? record->newInstance() : nullptr;
    // The cast below is valid only for this kind, so an instance of another class is deleted at
    // once.
    if (made != nullptr && !made->isKindOf(&uScrollCollisionGeometryModel::sDTI)) {
        delete made;
        made = nullptr;
    }
    return static_cast<uScrollCollisionGeometryModel*>(made);
}

void uScrollCollisionGeometryGroupModel::rebuild() {
    if (mpGroupResource == nullptr) {
        delete mpGroupUnit;
        mpGroupUnit = nullptr;
        mChildArray.clear(true);
        return;
    }
    if (mpGroupUnit == nullptr) {
        mpGroupUnit = new uGeometry2Group;
        if (mpGroupUnit == nullptr)
            return;
    }
    // The group unit is kept and waits here; setOwner calls rebuild again and completes the
    // set-up.
    if (mpOwnerModel == nullptr)
        return;
    mpGroupUnit->setOwner(mpOwnerModel);
    mpGroupUnit->setResource(mpGroupResource);
    const u32 n = mpGroupResource->getMemberCount();
    // Shrinking an owning array deletes the surplus children, the last first.
    if (!mChildArray.resize(n))
        return;
    // With the flag off, empty slots stay empty, while children already in the array are still set
    // up below.
    if (mFlgCreateChildren) {
        // New slots, and slots a failed creation left empty.
        for (u32 i = 0; i < n; ++i)
            if (mChildArray.getAt(i) == nullptr)
                mChildArray.setAt(newChild(), i);
    }
    // Children kept from before are set up again as well, since each must point to the member now
    // at its index.
    for (u32 i = 0; i < n; ++i)
        if (uScrollCollisionGeometryModel* child = getChild(i))
            child->setupFromGroup(mpOwnerModel, this, mpGroupUnit->getMember(i));
}

void uScrollCollisionGeometryGroupModel::move() {
    if (mpOwnerModel == nullptr) {
        // A unit that never had an owner waits for one; a unit whose registered owner is gone ends
        // itself.
        if (mFlgOwnerRegist)
            kill();
        return;
    }
    // Tested before anything moves, so no child is driven from an owner that is on its way out.
    const u32 ownerState = mpOwnerModel->getBeFlag();
    if (ownerState == kBeKill || ownerState == kBeDying) {
        kill();
        return;
    }
    if (!hasMembers())
        return;
    // The group unit goes first, because the children read the world shapes of its members.
    mpGroupUnit->move();
    for (u32 i = 0; i < getChildCount(); ++i)
        if (uScrollCollisionGeometryModel* child = getChild(i))
            child->move();
}

void uScrollCollisionGeometryGroupModel::lateMove() {
    if (!hasMembers())
        return;
    mpGroupUnit->lateMove();
    for (u32 i = 0; i < getChildCount(); ++i)
        if (uScrollCollisionGeometryModel* child = getChild(i))
            child->lateMove();
}

void uScrollCollisionGeometryGroupModel::prepareDraw() {
    if (!hasMembers())
        return;
    mpGroupUnit->prepareDraw();
    for (u32 i = 0; i < getChildCount(); ++i)
        if (uScrollCollisionGeometryModel* child = getChild(i))
            child->prepareDraw();
}
