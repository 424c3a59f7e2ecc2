/*
 * Runs the AI services and tasks, and keeps performance settings for task classes, both as live
 * records and as a loadable resource. The constructor builds one record per creatable class below
 * cAITask and creates two built-in services. After that, move steps the services in list order,
 * then queues and runs one job per listed task. Services and tasks sit in separate doubly linked
 * lists: the system deletes its services but only unlinks tasks. The settings resource owns its
 * entries, which own their LOD objects, and both are filled through registered properties.
 */
#include "engine/app/ai/ai_system.h"

#include "engine/app/shell/main_services.h"
#include "engine/core/reflection/object_serializer.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "port/sys/clock.h"

#include <cstdio>
#include <cstring>

DV_DEFINE_CLASS(cAIService)
DV_DEFINE_CLASS(nAI::TaskPerformanceInfo)
DV_DEFINE_CLASS(nAI::TaskPerformanceInfo::LOD)
DV_DEFINE_CLASS(sAI)
DV_DEFINE_CLASS(rAI)
DV_DEFINE_CLASS(rAI::TaskPerformanceInfo)
DV_DEFINE_CLASS(rAI::TaskPerformanceInfo::LOD)

sAI* sAI::spInstance = nullptr;

namespace {

constexpr u32 kAIResourceAttr = 0x12;
constexpr u32 kAIArrayAttrs = attributesOf(0xA20000);
constexpr u32 kAIOwnedArrayAttrs = attributesOf(0xA00000);

bool aiClassDerives(const DvDTI* dti, const DvDTI* base) {
    // The walk starts at the class itself, so a class counts as deriving from itself.
    for (; dti != nullptr; dti = dti->parent())
        if (dti == base)
            return true;
    return false;
}

// Depth first below `root`: first child, its subtree, then the next sibling.
template <class Visit> void aiWalkClasses(const DvDTI* root, Visit& visit) {
    // The root itself is not visited, so a walk from cAITask covers only the classes below it. The
    // visitor goes by reference, so one counter runs through the whole recursion.
    for (const DvDTI* child = root->firstChild(); child; child = child->nextSibling()) {
        visit(child);
        aiWalkClasses(child, visit);
    }
}

void aiAppendGroupEnd(DvPropertyList* list, DvObject* owner) {
    list->append(DvProperty::makeStructural(owner, PropertyType::GroupEnd, "", 0x2));
}

} // namespace

// ---- services ----

void cAIService::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    list->append(DvProperty(this, "mName", PT::String, 0, &mName));
    list->append(DvProperty(this, PT::CString, "mDTI", propertyGetter<PT::CString, &cAIService::className>(),
                            nullptr, attributesOf(0x810000)));
    list->append(DvProperty(this, "mID", PT::U32, 0x1, &mID));
}

// ---- performance records ----

void nAI::TaskPerformanceInfo::LOD::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    list->append(DvProperty(this, "mEnablePerformanceManage", PT::Bool, 0,
                            reinterpret_cast<bool*>(&mEnablePerformanceManage)));
    list->append(DvProperty(this, "mPerformanceIndicator", PT::F32, 0, &mPerformanceIndicator));
    list->append(DvProperty(this, "mOverloadManageType", PT::U32, 0, &mOverloadManageType));
}

void nAI::TaskPerformanceInfo::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    list->append(DvProperty(this, PT::String, "mName",
                            propertyGetter<PT::String, &nAI::TaskPerformanceInfo::readName>(), nullptr,
                            attributesOf(0x800000)));
    list->append(DvProperty(this, "mPerformanceIndicator", PT::F32, 0, &mPerformanceIndicator));
    list->append(DvProperty(this, "mAllowTime", PT::F32, 0, &mAllowTime));
    list->append(DvProperty(this, "mOverloadManageType", PT::U32, 0, &mOverloadManageType));
    list->append(DvProperty::makeStructural(this, PT::Group, "LOD", 0x6));
    // The count comes from lodCount and there is no setter or resizer, so the property shows the
    // list but can neither grow nor replace it.
    list->append(DvProperty(this, PT::ClassRef, "LODList",
                            propertyGetter<PT::ClassRef, &nAI::TaskPerformanceInfo::readLOD>(), nullptr,
                            kAIOwnedArrayAttrs, propertyCountGetter<&nAI::TaskPerformanceInfo::lodCount>()));
    aiAppendGroupEnd(list, this);
}

// ---- the system ----

sAI::sAI() : mName("newfile") {
    spInstance = this;
    u32 count = 0;
    auto countCreatable = [&](const DvDTI* dti) {
        if (dti->isCreatable())
            ++count;
    };
    // The first walk counts, the second fills. Both apply the same isCreatable test in the same
    // order, so index cannot run past the array.
    aiWalkClasses(&cAITask::sDTI, countCreatable);
    if (count != 0) {
        mpRecords = new nAI::TaskPerformanceInfo[count];
        u32 index = 0;
        auto fill = [&](const DvDTI* dti) {
            if (dti->isCreatable())
                mpRecords[index++].mpClass = const_cast<DvDTI*>(dti);
        };
        aiWalkClasses(&cAITask::sDTI, fill);
        mRecordCount = count;
    }
    // The slices are measured with the performance counter, so its rate is the frequency.
    mFrequency = port::performanceFrequency();
    // Classes are looked up by name; one that is not registered is skipped silently, and the
    // system runs without that service.
    createService("cAISvDynamicEnum", "DynamicEnum");
    createService("cAISvUserProcess", "UserProcess");
}

sAI::~sAI() {
    for (cAIService* service = mpServiceHead; service;) {
        cAIService* next = service->mpNextService;
        delete service;
        service = next;
    }
    mpServiceHead = mpServiceTail = nullptr;
    // Tasks belong to their creators; they only leave the list.
    for (cAITask* task = mpTaskHead; task;) {
        cAITask* next = task->mpNextTask;
        task->mpPrevTask = task->mpNextTask = nullptr;
        // Clearing the flag lets a surviving task join another system, since addTask refuses
        // listed ones.
        task->mListed = false;
        task = next;
    }
    mpTaskHead = mpTaskTail = nullptr;
    delete[] mpRecords;
    mpRecords = nullptr;
    mRecordCount = 0;
    // A system created later may have taken the pointer, which is then left alone.
    if (spInstance == this)
        spInstance = nullptr;
}

void sAI::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    cSystem::registerProperties(list);
    list->append(DvProperty::makeStructural(this, PT::Group, "Service", 0x6));
    list->append(DvProperty(this, PT::ClassRef, "ServiceList",
                            propertyGetter<PT::ClassRef, &sAI::readService>(), nullptr, kAIArrayAttrs,
                            propertyCountGetter<&sAI::getServiceCount>()));
    aiAppendGroupEnd(list, this);
    list->append(DvProperty::makeStructural(this, PT::Group, "System Performance", 0x6));
    list->append(DvProperty(this, "PerformanceIndicator", PT::F32, 0, &mPerformanceIndicator));
    aiAppendGroupEnd(list, this);
    list->append(DvProperty::makeStructural(this, PT::Group, "Task Performance Setting", 0x6));
    list->append(DvProperty(this, PT::ClassRef, "TaskPerformanceInfoList",
                            propertyGetter<PT::ClassRef, &sAI::readRecord>(), nullptr, kAIArrayAttrs,
                            propertyCountGetter<&sAI::recordCount>()));
    aiAppendGroupEnd(list, this);
}

u32 sAI::getServiceCount() const {
    u32 count = 0;
    for (cAIService* service = mpServiceHead; service; service = service->mpNextService)
        ++count;
    return count;
}

DvObject* sAI::readService(u32 index) {
    cAIService* service = mpServiceHead;
    // An index past the end walks off the list and yields null: with two services, index 1 gives
    // the second and index 2 gives null.
    for (; service && index > 0; --index)
        service = service->mpNextService;
    return service;
}

void sAI::addService(cAIService* service, const char* name) {
    // A service is refused when one of its class, or of a class derived from it, already has this
    // name. With a null name, one under any name is enough, because the class name is filled in
    // only afterwards. A refused object stays with the caller.
    if (!service || findService(service->getDTI(), name))
        return;
    const char* className = service->getDTI()->name();
    if (!name)
        name = className;
    service->mName.assign(name);
    service->mpPrevService = mpServiceTail;
    service->mpNextService = nullptr;
    if (mpServiceTail)
        mpServiceTail->mpNextService = service;
    else
        mpServiceHead = service;
    mpServiceTail = service;
    char text[512];
    // The ID is a checksum over class and name, such as "cAISvUserProcess-UserProcess", so it does
    // not depend on the order services are added in. Text beyond 511 characters is cut and does
    // not count.
    std::snprintf(text, sizeof(text), "%s-%s", className, name);
    service->mID = crc32Update(text, 0xFFFFFFFFu);
}

void sAI::createService(const char* className, const char* serviceName) {
    DvDTI* dti = DvDTI::findByName(className, &DvDTI::rootRecord);
    if (!dti)
        return;
    DvObject* object = dti->newInstance();
    if (!object)
        return;
    // A duplicate is refused by addService and would be nobody's: it goes again, as does an
    // object that is no service.
    if (!aiClassDerives(object->getDTI(), &cAIService::sDTI) || findService(object->getDTI(), serviceName)) {
        delete object;
        return;
    }
    // The checks above cover both of addService's refusals, so the object does enter the list here
    // and is deleted with the system.
    addService(static_cast<cAIService*>(object), serviceName);
}

cAIService* sAI::findService(const DvDTI* dti, const char* name) const {
    for (cAIService* service = mpServiceHead; service; service = service->mpNextService) {
        // Asking for a base class also finds services of derived classes; the earliest added match
        // wins. A null name accepts the first of the class.
        if (!aiClassDerives(service->getDTI(), dti))
            continue;
        if (!name || std::strcmp(service->mName.text(), name) == 0)
            return service;
    }
    return nullptr;
}

void sAI::addTask(cAITask* task) {
    if (!task || task->mListed)
        return;
    // The guard lasts until the function returns, covering both the links and mListed.
    cSystemLock guard(*this);
    task->mpPrevTask = mpTaskTail;
    task->mpNextTask = nullptr;
    if (mpTaskTail)
        mpTaskTail->mpNextTask = task;
    else
        mpTaskHead = task;
    mpTaskTail = task;
    task->mListed = true;
}

u32 sAI::removeTask(cAITask* task) {
    if (!task || !task->mListed)
        return 0;
    cSystemLock guard(*this);
    // A missing neighbour means the task was at that end, so head or tail moves instead. Removing
    // the only task sets both to null.
    if (task->mpPrevTask)
        task->mpPrevTask->mpNextTask = task->mpNextTask;
    else
        mpTaskHead = task->mpNextTask;
    if (task->mpNextTask)
        task->mpNextTask->mpPrevTask = task->mpPrevTask;
    else
        mpTaskTail = task->mpPrevTask;
    task->mpPrevTask = task->mpNextTask = nullptr;
    task->mListed = false;
    return 0;
}

void sAI::reset() {
    for (cAIService* service = mpServiceHead; service; service = service->mpNextService)
        service->reset();
}

void sAI::move() {
    MainServices& main = mainServices();
    // The next link is read after move returns, so a service must stay alive and linked during its
    // own move. One flagged kFlagStopWithMain pauses only while the main move is stopped; tasks
    // are queued either way.
    for (cAIService* service = mpServiceHead; service; service = service->mpNextService) {
        if (service->mFlags & cAIService::kFlagNeverMoved)
            continue;
        if ((service->mFlags & cAIService::kFlagStopWithMain) && main.isMoveStopped())
            continue;
        service->move();
    }
    // Finishing tasks unlink themselves while the jobs run; the queue is built first.
    for (cAITask* task = mpTaskHead; task; task = task->mpNextTask)
        main.addJob(task, &cAITask::run);
    main.runJobs(0);
}

void sAI::shiftOrigin(Vector3& offset, Vector3& origin) {
    for (cAIService* service = mpServiceHead; service; service = service->mpNextService)
        service->shiftOrigin(offset, origin);
}

// ---- the settings resource ----

void rAI::TaskPerformanceInfo::LOD::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    list->append(DvProperty(this, "mEnablePerformanceManage", PT::Bool, 0, &mEnablePerformanceManage));
    list->append(DvProperty(this, "mPerformanceIndicator", PT::F32, 0, &mPerformanceIndicator));
    list->append(DvProperty(this, "mOverloadManageType", PT::U32, 0, &mOverloadManageType));
}

void rAI::TaskPerformanceInfo::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    list->append(DvProperty(this, "mDTIName", PT::String, 0, &mDTIName));
    list->append(DvProperty(this, "mPerformanceIndicator", PT::F32, 0, &mPerformanceIndicator));
    list->append(DvProperty(this, "mAllowTime", PT::F32, 0, &mAllowTime));
    list->append(DvProperty(this, "mOverloadManageType", PT::U32, 0, &mOverloadManageType));
    list->append(DvProperty(this, PT::ClassRef, "mpLODList",
                            propertyGetter<PT::ClassRef, &rAI::TaskPerformanceInfo::readLOD>(),
                            propertySetter<PT::ClassRef, &rAI::TaskPerformanceInfo::writeLOD>(),
                            kAIOwnedArrayAttrs, propertyCountGetter<&rAI::TaskPerformanceInfo::lodCount>(),
                            propertyResizer<&rAI::TaskPerformanceInfo::resizeLODs>()));
}

void rAI::TaskPerformanceInfo::resizeLODs(u32 n) {
    // Nothing is carried over: going from 2 to 3 deletes both objects and leaves three null slots
    // for writeLOD to fill.
    for (u32 i = 0; i < mLODCount; ++i)
        delete mppLOD[i];
    delete[] mppLOD;
    mppLOD = n ? new LOD*[n]() : nullptr;
    mLODCount = n;
}

void rAI::TaskPerformanceInfo::writeLOD(DvObject* object, u32 index) {
    if (index >= mLODCount)
        return;
    LOD* lod = dynamic_cast<LOD*>(object);
    // Writing back the object already in the slot must stop here, or the delete below would free
    // it and the slot would keep a dead pointer.
    if (lod == mppLOD[index])
        return;
    // The slot owns its object: the old one is deleted, and the new one is kept until it is
    // replaced or the list is resized.
    delete mppLOD[index];
    mppLOD[index] = lod;
}

rAI::rAI() {
    mAttr = kAIResourceAttr;
}

void rAI::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    cResource::registerProperties(list);
    list->append(DvProperty(this, "mTaskPerformanceIndicator", PT::F32, 0, &mTaskPerformanceIndicator));
    // With both a setter and a resizer registered, the list can be filled through the property.
    // writeEntry ignores an index beyond the count, so resizing has to come first.
    list->append(DvProperty(
        this, PT::ClassRef, "mpTaskPerformanceInfoList", propertyGetter<PT::ClassRef, &rAI::readEntry>(),
        propertySetter<PT::ClassRef, &rAI::writeEntry>(), attributesOf(0x4A00000),
        propertyCountGetter<&rAI::entryCount>(), propertyResizer<&rAI::resizeEntriesFromProperty>()));
}

bool rAI::resizeEntries(u32 n) {
    // Old entries are deleted even when n equals the current count, so no pointer to an entry may
    // be kept across this call.
    for (u32 i = 0; i < mEntryCount; ++i)
        delete mppEntries[i];
    delete[] mppEntries;
    mppEntries = n ? new TaskPerformanceInfo*[n]() : nullptr;
    mEntryCount = n;
    return true;
}

void rAI::writeEntry(DvObject* object, u32 index) {
    if (index >= mEntryCount)
        return;
    TaskPerformanceInfo* entry = dynamic_cast<TaskPerformanceInfo*>(object);
    // As with the LOD slots, an unchanged object is left alone, and a null one empties the slot by
    // deleting what it held.
    if (entry == mppEntries[index])
        return;
    delete mppEntries[index];
    mppEntries[index] = entry;
}

bool rAI::load(DvStream* stream) {
    ObjectSerializer serializer(65536);
    // Loading succeeds only when the serializer hands back this very object; null or another
    // object gives false.
    return serializer.loadBinary(stream, 1, this, 0) == this;
}
