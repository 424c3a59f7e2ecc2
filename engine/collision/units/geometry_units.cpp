#include "engine/collision/units/geometry_units.h"

#include "engine/app/resource/resource.h"
#include "engine/app/shell/main_system.h"
#include "engine/collision/units/geometry_group_resources.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/model/model_unit.h"
#include "port/sys/clock.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>

DV_DEFINE_ABSTRACT_CLASS(uGeometry2Base)
DV_DEFINE_CLASS(uGeometry2)
DV_DEFINE_CLASS(uGeometry2Group)

namespace {

using PT = PropertyType;
using nCollision::kGroupAttributes;
using nCollision::kNotSerialised;
constexpr u32 kAccessorBit = PropertyAttribute::Accessor;
constexpr u32 kEventBits = kNotSerialised | PropertyAttribute::Tool0008;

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

// ---- uGeometry2Group properties ----

cResource* const& readGroupResource(uGeometry2Group* u) {
    thread_local cResource* held;
    held = u->mpResource;
    return held;
}
void writeGroupResource(uGeometry2Group* u, cResource* const& r) {
    u->setResource(r != nullptr && r->isKindOf(&rGeometry2Group::sDTI) ? static_cast<rGeometry2Group*>(r)
                                                                       : nullptr);
}
void fireDrawOn(uGeometry2Group* u) {
    u->drawOn();
}
void fireDrawOff(uGeometry2Group* u) {
    u->drawOff();
}
void fireReload(uGeometry2Group* u) {
    u->reload();
}

// A frame's member jobs take microseconds: the caller re-checks its tickets for this long first,
// yielding between checks, so a frame whose jobs end within it pays no millisecond sleep. A wait
// longer than this (the threads busy with other work) sleeps 1 ms between checks.
constexpr auto kShortWait = std::chrono::microseconds(500);

// Jobs a delayed-job thread gets in a threaded move: a few, so that a thread that starts late leaves
// little behind, but each of several members when there are many, so that handing a job over (the
// push, the wake, the ring's lock, a few microseconds) stays small beside a member's move of as much.
constexpr u32 kJobsPerThread = 4;

// A job's members, first and end, in its argument.
static_assert(sizeof(uintptr_t) >= 8, "a job's argument holds two member indices");
void* memberRange(u32 first, u32 end) {
    return reinterpret_cast<void*>((static_cast<uintptr_t>(first) << 32) | end);
}

void moveMembersJob(void* group, void* range) {
    const auto bits = reinterpret_cast<uintptr_t>(range);
    for (u32 i = static_cast<u32>(bits >> 32); i < static_cast<u32>(bits); ++i)
        static_cast<uGeometry2Group*>(group)->moveMember(i);
}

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

// ---- uGeometry2Group ----

uGeometry2Group::uGeometry2Group() {
    mGeometryGroupArray.setAutoDelete(true);
    mGeometryGroupArray.mElementClass.setRecord(&uGeometry2::sDTI);
    mGeometryGroupArray.mCreateOnGrow = 1;
    mClassSelecter.setRecord(&uGeometry2::sDTI);
}

uGeometry2Group::~uGeometry2Group() {
    // The members first: their resources are the group resource's members.
    mGeometryGroupArray.resize(0);
    if (mpResource != nullptr)
        cResource::release(mpResource);
    mpResource = nullptr;
    freeTickets();
}

void uGeometry2Group::registerProperties(DvPropertyList* list) {
    auto page = [&](PT type, const char* name, u32 attributes) {
        list->append(DvProperty::makeStructural(this, type, name, attributes));
    };
    cUnit::registerProperties(list);
    list->append(DvProperty(this, "OwnerInfo", PT::Class, kGroupAttributes, &mOwnerSystem));
    list->append(DvProperty(this, "Resource", "resource", propertyGetter<PT::Custom, &readGroupResource>(),
                            propertySetter<PT::Custom, &writeGroupResource>(),
                            kAccessorBit | kNotSerialised));
    list->append(DvProperty::makeEvent(this, "描画ON", PT::Event, propertyEvent<&fireDrawOn>(), kEventBits));
    list->append(
        DvProperty::makeEvent(this, "描画OFF", PT::Event, propertyEvent<&fireDrawOff>(), kEventBits));
    list->append(
        DvProperty::makeEvent(this, "リロード", PT::Event, propertyEvent<&fireReload>(), kEventBits));
    page(PT::Group, "マルチスレッドグループ", kGroupAttributes);
    list->append(DvProperty(this, "マルチスレッドON/OFF", PT::Bool, 0, &mFlgMultiThread));
    list->append(DvProperty(this, "最小グループ数", PT::U32, 0, &mMinGroupCount));
    page(PT::GroupEnd, "", kNotSerialised);
    page(PT::Group, "GeometryGroup[List]", kGroupAttributes);
    list->append(DvProperty(this, "GeometryGroup", PT::Class, kGroupAttributes, &mGeometryGroupArray));
    page(PT::GroupEnd, "", kNotSerialised);
    page(PT::PageBegin, "Serialize Property", kNotSerialised);
    list->append(DvProperty(this, "mGeometryGroupArray", PT::Class, 0, &mGeometryGroupArray));
    list->append(DvProperty(this, "mOwnerSystem", PT::Class, 0, &mOwnerSystem));
    list->append(DvProperty(this, "Resource", "resource", propertyGetter<PT::Custom, &readGroupResource>(),
                            propertySetter<PT::Custom, &writeGroupResource>(), kAccessorBit));
    page(PT::PageEnd, "", kNotSerialised);
}

uGeometry2* uGeometry2Group::getMember(u32 index) const {
    DvObject* member = mGeometryGroupArray.getAt(index);
    // A stream may have put any class into the array.
    return member != nullptr && member->isKindOf(&uGeometry2::sDTI) ? static_cast<uGeometry2*>(member)
                                                                    : nullptr;
}

void uGeometry2Group::moveMember(u32 index) {
    if (uGeometry2* member = getMember(index))
        member->move();
}

void uGeometry2Group::move() {
    if (!mOwnerSystem.isOwnerValid()) {
        kill();
        return;
    }
    const u32 count = getMemberCount();
    if (mFlgMultiThread && count > mMinGroupCount && moveOnJobThreads(count))
        return;
    for (u32 i = 0; i < count; ++i)
        moveMember(i);
}

bool uGeometry2Group::moveOnJobThreads(u32 count) {
    sMain* main = sMain::spInstance;
    // Without workers a pushed job would never run; without a ticket for every member the waits
    // could not all be kept.
    if (main == nullptr || main->mDelayJobThreadNum == 0 || mpJobTickets == nullptr ||
        mJobTicketCount < count)
        return false;
    // Each member keeps the ticket of the job that moves it.
    const u32 jobs = main->mDelayJobThreadNum * kJobsPerThread;
    const u32 perJob = (count + jobs - 1) / jobs;
    for (u32 first = 0; first < count; first += perJob) {
        const u32 end = std::min(first + perJob, count);
        const u64 ticket = main->pushDelayedJob(this, moveMembersJob, memberRange(first, end));
        for (u32 i = first; i < end; ++i)
            mpJobTickets[i] = ticket;
    }
    const auto shortWaitEnd = std::chrono::steady_clock::now() + kShortWait;
    bool shortWait = true;
    for (u32 i = 0; i < count; i += perJob)
        while (main->isDelayedJobPending(mpJobTickets[i])) {
            if (shortWait && std::chrono::steady_clock::now() < shortWaitEnd) {
                std::this_thread::yield();
                continue;
            }
            shortWait = false;
            port::sleepMs(1);
        }
    return true;
}

void uGeometry2Group::lateMove() {
    for (u32 i = 0; i < getMemberCount(); ++i)
        if (uGeometry2* member = getMember(i))
            member->lateMove();
}

void uGeometry2Group::prepareDraw() {
    for (u32 i = 0; i < getMemberCount(); ++i)
        if (uGeometry2* member = getMember(i))
            member->prepareDraw();
}

void uGeometry2Group::draw(cDraw* recorder) {
    for (u32 i = 0; i < getMemberCount(); ++i)
        if (uGeometry2* member = getMember(i))
            member->draw(recorder);
}

void uGeometry2Group::setOwner(DvObject* owner) {
    mOwnerSystem.registOwner(owner);
    for (u32 i = 0; i < getMemberCount(); ++i)
        if (uGeometry2* member = getMember(i))
            member->setOwner(owner);
}

bool uGeometry2Group::setResource(rGeometry2Group* resource) {
    if (resource != nullptr)
        cResource::addRef(resource);
    if (mpResource != nullptr)
        cResource::release(mpResource);
    mpResource = resource;
    if (resource == nullptr) {
        mGeometryGroupArray.resize(0);
        freeTickets();
        return true;
    }
    reload();
    return true;
}

void uGeometry2Group::reload() {
    if (mpResource == nullptr)
        return;
    const DvArray& members = mpResource->mGeometryResourceArray;
    const u32 c = members.getLength();
    const u32 k = getMemberCount();
    if (c != k) {
        // Shrinking deletes from the end; growing creates members of the element class.
        mGeometryGroupArray.resize(c);
        for (u32 i = k; i < getMemberCount(); ++i) {
            if (uGeometry2* member = getMember(i)) {
                member->setGroupUnit(this);
                member->setOwner(mOwnerSystem.mpOwner);
            }
        }
    }
    // The threaded move takes one ticket a member: the array follows the member count.
    resizeTickets(getMemberCount());
    for (u32 i = 0; i < getMemberCount(); ++i) {
        uGeometry2* member = getMember(i);
        DvObject* source = members.getAt(i);
        if (member != nullptr && source != nullptr && source->isKindOf(&rGeometry2::sDTI))
            member->setResource(static_cast<rGeometry2*>(source));
    }
}

void uGeometry2Group::drawOn() {
    for (u32 i = 0; i < getMemberCount(); ++i)
        if (uGeometry2* member = getMember(i))
            writeDisp(member, 1);
}

void uGeometry2Group::drawOff() {
    for (u32 i = 0; i < getMemberCount(); ++i)
        if (uGeometry2* member = getMember(i))
            writeDisp(member, 0);
}

bool uGeometry2Group::resizeTickets(u32 count) {
    if (count == mJobTicketCount && (mpJobTickets != nullptr || count == 0))
        return count == 0 || mpJobTickets != nullptr;
    freeTickets();
    if (count == 0)
        return true;
    mpJobTickets = static_cast<u64*>(allocateClassObject(&sDTI, sizeof(u64) * count, 16));
    if (mpJobTickets == nullptr)
        return false;
    mJobTicketCount = count;
    return true;
}

void uGeometry2Group::freeTickets() {
    if (mpJobTickets != nullptr)
        freeClassObject(&sDTI, mpJobTickets);
    mpJobTickets = nullptr;
    mJobTicketCount = 0;
}
