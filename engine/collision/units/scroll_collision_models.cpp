/*
 * Carries a model's geometry shapes over into a scroll-collision unit. setResource, setOwner and
 * setupFromGroup store their part and lead to setup, which creates what is missing and copies
 * filter, entry count and attributes. move then updates the geometry unit, checks the owner and
 * copies the world shapes into the scroll unit's entries. Standalone, the unit owns its geometry
 * unit and a resource reference; in group mode both belong to the group and must not be freed
 * here. The scroll unit is run by the unit manager in either case.
 */
#include "engine/collision/units/scroll_collision_models.h"

#include "engine/collision/units/scroll_collision_group_models.h"

#include "engine/app/unit/unit_manager.h"
#include "engine/collision/geometry_entry.h"
#include "engine/collision/units/geometry_resource.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/model/model_unit.h"
#include "port/sys/log.h"

DV_DEFINE_CLASS(uScrollCollisionGeometryModel)

namespace {

using PT = PropertyType;
using ScrModel = uScrollCollisionGeometryModel;
namespace PA = PropertyAttribute;

// Both bits must be set for the unit to count as drawn; one alone reads as off.
constexpr u32 kScrDrawBits = cUnit::kFlagDraw | cUnit::kFlagDrawEnable;
constexpr const char* kScrModelLog = "collision";

const Matrix44 kScrModelIdentity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

bool readModelActive(ScrModel* u) {
    return u->mpGeometryUnit != nullptr && u->mpGeometryUnit->isGeometryActive();
}
// Without a geometry unit the value is dropped, and it is not remembered for a unit made later.
void writeModelActive(ScrModel* u, bool on) {
    if (u->mpGeometryUnit != nullptr)
        u->mpGeometryUnit->setGeometryActive(on);
}
// Reads the state of the scroll unit, which must also be alive, and not that of this unit.
bool readModelDraw(ScrModel* u) {
    const uScrollCollisionGeometry* scr = u->mpScrUnit;
    return scr != nullptr && scr->getBeFlag() == cUnit::kBeAlive &&
           (scr->getFlags() & kScrDrawBits) == kScrDrawBits;
}
void writeModelDraw(ScrModel* u, bool on) {
    if (u->mpScrUnit != nullptr)
        u->mpScrUnit->setDraw(on);
}
// A converted copy is kept per thread, because the getter returns a reference to the base pointer
// type and the member has the derived one.
cResource* const& readModelResource(ScrModel* u) {
    thread_local cResource* held;
    held = u->mpGeometryResource;
    return held;
}
// Any other class is passed on as null, which in standalone mode releases the current resource.
void writeModelResource(ScrModel* u, cResource* const& r) {
    u->setResource(r != nullptr && r->isKindOf(&rGeometry2::sDTI) ? static_cast<rGeometry2*>(r) : nullptr);
}
DvObject* readModelOwner(ScrModel* u) {
    return u->mpOwnerModel;
}
// A non-model turns into null here and is then refused by setOwner, which leaves the owner
// unchanged.
void writeModelOwner(ScrModel* u, DvObject* owner) {
    u->setOwner(ScrModel::toModel(owner));
}
u32 readModelShapeCount(ScrModel* u) {
    return u->mpScrUnit != nullptr ? u->mpScrUnit->getEntryCount() : 0;
}
// The count follows from the geometry, so a written value has no effect.
void ignoreModelShapeCount(ScrModel*, u32) {}

DvProperty scrModelStructural(DvObject* owner, PT type, const char* name, u32 attributes) {
    return DvProperty::makeStructural(owner, type, name, attributes);
}

} // namespace

// ---- the model unit

uScrollCollisionGeometryModel::uScrollCollisionGeometryModel() {
    setDrawMode(1);
}

uScrollCollisionGeometryModel::~uScrollCollisionGeometryModel() {
    // The scroll unit sits in a line of the unit manager, so it is detached and not deleted here.
    if (mpScrUnit != nullptr)
        mpScrUnit->detachOwner();
    mpScrUnit = nullptr;
    // A child only borrows its resource and member unit; releasing them here would free them a
    // second time when the group does.
    if (!mFlgGroupMode) {
        if (mpGeometryResource != nullptr)
            cResource::release(mpGeometryResource);
        mpGeometryResource = nullptr;
        deleteOwnGeometryUnit();
    }
}

void uScrollCollisionGeometryModel::registerProperties(DvPropertyList* list) {
    constexpr u32 kGroup = PA::Transient | PA::Tool0004;
    cUnit::registerProperties(list);
    list->append(scrModelStructural(this, PT::Group, "基本スクロールコリジョン情報", kGroup));
    list->append(DvProperty(this, PT::Bool, "アクティブ", propertyGetter<PT::Bool, &readModelActive>(),
                            propertySetter<PT::Bool, &writeModelActive>(), PA::Accessor | PA::Transient));
    list->append(DvProperty(this, PT::Bool, "描画", propertyGetter<PT::Bool, &readModelDraw>(),
                            propertySetter<PT::Bool, &writeModelDraw>(), PA::Accessor | PA::Transient));
    list->append(scrModelStructural(this, PT::GroupEnd, "", PA::Transient));
    list->append(scrModelStructural(this, PT::Group, "グループ情報", kGroup));
    list->append(DvProperty(this, "グループモード", PT::Bool, PA::Bookkeeping, &mFlgGroupMode));
    list->append(
        DvProperty(this, "親ユニット", PT::ClassRef, PA::ReferenceOnly | PA::Bookkeeping, &mpGroupModel));
    list->append(scrModelStructural(this, PT::GroupEnd, "", PA::Transient));
    list->append(DvProperty(this, "オーナー登録", PT::Bool, PA::Bookkeeping, &mFlgOwnerRegist));
    list->append(DvProperty(this, "ジオメトリリソース(.geo2)", "resource",
                            propertyGetter<PT::Custom, &readModelResource>(),
                            propertySetter<PT::Custom, &writeModelResource>(), PA::Accessor));
    list->append(DvProperty(
        this, PT::ClassRef, "オーナーモデル(uModel)", propertyGetter<PT::ClassRef, &readModelOwner>(),
        propertySetter<PT::ClassRef, &writeModelOwner>(), PA::Accessor | PA::ReferenceOnly));
    list->append(DvProperty(this, "ジオメトリユニット", PT::ClassRef, 0, &mpGeometryUnit));
    list->append(DvProperty(this, "基本SCRユニット", PT::ClassRef, PA::ReferenceOnly, &mpScrUnit));
    list->append(DvProperty(this, PT::U32, "形状数", propertyGetter<PT::U32, &readModelShapeCount>(),
                            propertySetter<PT::U32, &ignoreModelShapeCount>(), PA::Accessor | PA::Transient));
}

uModel* uScrollCollisionGeometryModel::toModel(DvObject* object) {
    return object != nullptr && object->isKindOf(&uModel::sDTI) ? static_cast<uModel*>(object) : nullptr;
}

bool uScrollCollisionGeometryModel::isOwnerAccepted(const cUnit* owner, u32 line) {
    return owner != nullptr && owner->getMoveLine() < line;
}

bool uScrollCollisionGeometryModel::setResource(rGeometry2* resource) {
    if (mFlgGroupMode) {
        // Borrowed pointer: no reference is taken here, and the destructor gives none back in
        // group mode.
        mpGeometryResource = resource;
    } else {
        // The new reference first: the resource set again stays alive.
        if (resource != nullptr)
            cResource::addRef(resource);
        if (mpGeometryResource != nullptr)
            cResource::release(mpGeometryResource);
        mpGeometryResource = resource;
    }
    setup();
    return true;
}

void uScrollCollisionGeometryModel::setOwner(uModel* owner) {
    // The owner has to move first so that the shapes copied in move follow its pose of the same
    // frame. A refused or null owner leaves the current one in place.
    if (!isOwnerAccepted(owner, getMoveLine()))
        return;
    mFlgOwnerRegist = true;
    mpOwnerModel = owner;
    setup();
}

bool uScrollCollisionGeometryModel::setupFromGroup(uModel* owner, uScrollCollisionGeometryGroupModel* group,
                                                   uGeometry2* member) {
    // A unit that was standalone gives up what it owned: from now on the member is the group's.
    if (!mFlgGroupMode) {
        // This must happen before mFlgGroupMode is set and the pointer is replaced: afterwards the
        // old unit could no longer be told from a borrowed member.
        deleteOwnGeometryUnit();
        if (mpGeometryResource != nullptr)
            cResource::release(mpGeometryResource);
        mpGeometryResource = nullptr;
    }
    mpGroupModel = group;
    mFlgGroupMode = true;
    mpGeometryUnit = member;
    // A refused owner still counts as success: the link to group and member is made, while the
    // owner and the scroll unit stay as they were.
    if (!isOwnerAccepted(owner, getMoveLine()))
        return true;
    mFlgOwnerRegist = true;
    mpOwnerModel = owner;
    return setup();
}

void uScrollCollisionGeometryModel::deleteOwnGeometryUnit() {
    delete mpGeometryUnit;
    mpGeometryUnit = nullptr;
}

bool uScrollCollisionGeometryModel::addScrollUnit(uScrollCollisionGeometry* unit) {
    // A child stands in no line of its own, so the line of the group that moves it decides.
    const u32 line = mFlgGroupMode && mpGroupModel != nullptr ? mpGroupModel->getMoveLine() : getMoveLine();
    sUnit* units = sUnit::mpInstance;
    // The test for zero lines also keeps the subtraction below from wrapping round.
    if (line == kNoMoveLine || units == nullptr || units->getLineCount() == 0) {
        PORT_LOG_WARNING(kScrModelLog,
                         "%s: the driving unit is in no move line; no scroll-collision unit is made",
                         getDTI()->name());
        return false;
    }
    // The scroll unit moves after its driver; a driver in the last line shares it, added after it.
    const u32 last = units->getLineCount() - 1;
    const u32 target = line < last ? line + 1 : last;
    if (!units->add(target, unit, 0, 0)) {
        PORT_LOG_WARNING(kScrModelLog, "%s: the unit manager refused the scroll-collision unit for line %u",
                         getDTI()->name(), target);
        return false;
    }
    return true;
}

// May be called again after each change: units already made are reused and their data refreshed.
// The geometry unit comes first, since the filter, the count and the attributes are all read from
// it.
bool uScrollCollisionGeometryModel::setup() {
    // Nothing can be bound without an owner, and this is no failure: setOwner calls setup again.
    if (mpOwnerModel == nullptr)
        return true;
    if (!mFlgGroupMode) {
        // Taking the resource away ends the geometry unit, and move does nothing without one.
        if (mpGeometryResource == nullptr) {
            deleteOwnGeometryUnit();
            return true;
        }
        if (mpGeometryUnit == nullptr) {
            mpGeometryUnit = new uGeometry2;
            if (mpGeometryUnit == nullptr)
                return false;
        }
        mpGeometryUnit->setOwner(mpOwnerModel);
        mpGeometryUnit->setResource(mpGeometryResource);
    }
    if (mpScrUnit == nullptr) {
        auto* scr = new uScrollCollisionGeometry;
        // A unit that was given no line would never be moved, so it is deleted here while this
        // function is still its sole holder.
        if (scr != nullptr && !addScrollUnit(scr)) {
            delete scr;
            scr = nullptr;
        }
        if (scr == nullptr) {
            // The geometry unit made above is undone, so that a later setup starts afresh. In
            // group mode it is the group's member and is left alone.
            if (!mFlgGroupMode)
                deleteOwnGeometryUnit();
            return false;
        }
        // Stored and linked only after the manager has taken the unit, so a non-null pointer means
        // that it is in a line.
        mpScrUnit = scr;
        mpScrUnit->setOwner(this);
    }
    // A group may hand over a null member; the scroll unit then exists but has nothing to copy.
    if (mpGeometryUnit == nullptr)
        return true;
    // The geometry unit's copy of the node's filter leaves out the group, whose entries the copy
    // skips: the filter is read from the resource the unit copied, when it has one.
    const rGeometry2* source = mpGeometryUnit->getResource();
    DvObject* nodeAddon = source != nullptr && source->getGeometryArray() != nullptr
                              ? source->getGeometryArray()->mpAddonObject
                              : mpGeometryUnit->getNodeAddon();
    // The class must match exactly: a derived addon class is passed over and the filter stays as
    // it is.
    if (nodeAddon != nullptr && nodeAddon->getDTI() == &nCollision::cScrGeometryGroupParam::sDTI)
        mpScrUnit->setFilter(static_cast<nCollision::cScrGeometryGroupParam*>(nodeAddon)->mFilter);
    const u32 count = mpGeometryUnit->getGeometryCount();
    mpScrUnit->setEntryCount(count);
    // The entry count may have stayed short when memory ran out.
    for (u32 i = 0; i < count && i < mpScrUnit->getEntryCount(); ++i) {
        // Entry i of the scroll unit stands for geometry i, here and in move, so the two indices
        // must stay in step.
        DvObject* addon = mpGeometryUnit->getEntryAddon(i);
        if (addon != nullptr && addon->getDTI() == &nCollision::cScrGeometryParam::sDTI)
            mpScrUnit->getEntryForWrite(i)->setAttributes(
                static_cast<nCollision::cScrGeometryParam*>(addon)->mAttributes);
    }
    mpScrUnit->setStopSetControl(false);
    // Among the moving bodies from its next collision update on.
    mpScrUnit->reserveMatrix(kScrModelIdentity, false);
    return true;
}

void uScrollCollisionGeometryModel::move() {
    if (mpGeometryUnit == nullptr)
        return;
    // First of all, so that the world shapes read below are those of this frame.
    mpGeometryUnit->move();
    if (mpOwnerModel == nullptr) {
        // A child stays when it has no owner, because its group decides when to end; a standalone
        // unit ends once a registered owner is gone.
        if (!mFlgGroupMode && mFlgOwnerRegist)
            kill();
        return;
    }
    const u32 ownerState = mpOwnerModel->getBeFlag();
    // A standalone unit ends on either state, a child only on kBeDying. The group tests kBeKill
    // itself before it moves its children.
    if ((!mFlgGroupMode && ownerState == kBeKill) || ownerState == kBeDying) {
        kill();
        return;
    }
    if (mpScrUnit == nullptr)
        return;
    // While the geometry is inactive the scroll unit is stopped and its entries keep their last
    // shapes; the next active frame starts it again and overwrites them.
    if (!mpGeometryUnit->isGeometryActive()) {
        mpScrUnit->setMove(false);
        return;
    }
    mpScrUnit->setMove(true);
    const u32 count = mpGeometryUnit->getGeometryCount();
    // The second bound guards against an entry array shorter than the geometry count.
    for (u32 i = 0; i < count && i < mpScrUnit->getEntryCount(); ++i)
        mpScrUnit->getEntryForWrite(i)->setShape(mpGeometryUnit->getWorldShape(i));
}

void uScrollCollisionGeometryModel::prepareDraw() {
    if (mpGeometryUnit != nullptr)
        mpGeometryUnit->prepareDraw();
}
