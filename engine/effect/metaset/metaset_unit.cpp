#include "engine/effect/metaset/metaset_unit.h"

#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/effect/metaset/metaset_resource.h"
#include "engine/effect/metaset/metaset_xml.h"

DV_DEFINE_CLASS(uMetaSet)

namespace {

bool isMetaSetUnitObject(const DvObject* object) {
    return object && object->isKindOf(&cUnit::sDTI);
}

// Ascending keys, as unsigned numbers: dead entries end up last.
bool metaSetEntryKeyOrder(DvObject* element, DvObject* earlier, void*) {
    return static_cast<MetaSetEntry*>(element)->mKey >= static_cast<MetaSetEntry*>(earlier)->mKey;
}

} // namespace

MetaSetEntry::MetaSetEntry(DvObject* object, u32 key, u32 dataIndex)
    : mpObject(object), mNotUnit(!isMetaSetUnitObject(object)), mKey(key), mDataIndex(dataIndex) {
    if (!mNotUnit)
        mUnit.set(static_cast<cUnit*>(object));
}

uMetaSet::uMetaSet() {
    mDrawMode = 1;
}

uMetaSet::~uMetaSet() {
    // Units live on, neither killed nor deleted; the resource's data lets go of every object.
    for (u32 i = 0; i < mEntries.getLength(); ++i) {
        MetaSetEntry* entry = getEntry(i);
        releaseData(*entry);
        if (entry->mNotUnit)
            delete entry->mpObject;
        delete entry;
    }
    if (!xmlResource()) {
        for (u32 i = 0; i < mObjects.getLength(); ++i) {
            if (DvObject* object = mObjects.getAt(i); object && !isMetaSetUnitObject(object))
                delete object;
        }
    }
    freeLists();
    if (mpResource)
        cResource::release(mpResource);
}

void uMetaSet::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    cUnit::registerProperties(list);
    list->append(DvProperty(this, "mpResource", "resource",
                            propertyGetter<PT::Custom, &uMetaSet::getResourceValue>(),
                            propertySetter<PT::Custom, &uMetaSet::setResourceValue>()));
}

cResource** uMetaSet::getResourceValue(cResource** scratch) const {
    *scratch = mpResource;
    return scratch;
}

void uMetaSet::setResourceValue(cResource* const& resource) {
    if (!resource || resource->isKindOf(&rMetaSet::sDTI))
        setResource(static_cast<rMetaSet*>(resource));
}

rMetaSetXml* uMetaSet::xmlResource() const {
    return mpResource && mpResource->isKindOf(&rMetaSetXml::sDTI) ? static_cast<rMetaSetXml*>(mpResource)
                                                                  : nullptr;
}

void uMetaSet::setResource(rMetaSet* resource) {
    if (resource == mpResource)
        return;
    // The new reference first: the old one may be all that keeps the new resource alive.
    if (resource)
        cResource::addRef(resource);
    clearEntries();
    rMetaSet* old = mpResource;
    mpResource = resource;
    if (old)
        cResource::release(old);
    bindResource();
}

void uMetaSet::bindResource() {
    if (!mpResource)
        return;
    clearEntries();
    mpResource->createAutoObjects(&mObjects);
    rMetaSetXml* xml = xmlResource();
    if (!xml) {
        for (u32 i = 0; i < mObjects.getLength(); ++i) {
            DvObject* object = mObjects.getAt(i);
            mPlainUnits.emplace_back(isMetaSetUnitObject(object) ? static_cast<cUnit*>(object) : nullptr);
        }
        return;
    }
    // Entry k belongs to the k-th auto-creation entry, wherever that lies in mObjectArray.
    u32 k = 0;
    for (u32 i = 0; i < xml->getObjectNum(); ++i) {
        rMetaSetXml::ObjectData* data = xml->getObjectData(i);
        if (!data->mAutoCreation)
            continue;
        DvObject* object = mObjects.getAt(k++);
        if (!object)
            continue;
        // The key is the data's index, which load sets to its position.
        const u32 key = data->mIndex >= 0 ? static_cast<u32>(data->mIndex) : i;
        // DvObject's new gives null without memory: that object then has no entry.
        MetaSetEntry* entry = new MetaSetEntry(object, key, i);
        if (!entry)
            continue;
        if (mEntries.push(entry) == DvArray::kNoIndex)
            delete entry;
    }
    applyEntries();
}

void uMetaSet::releaseData(const MetaSetEntry& entry) const {
    rMetaSetXml* xml = xmlResource();
    rMetaSetXml::ObjectData* data = xml ? xml->getObjectData(entry.mDataIndex) : nullptr;
    if (!data || !entry.mpObject || data->getTarget() != entry.mpObject)
        return;
    // An object that still exists leaves its last values in the data.
    if (entry.mNotUnit || entry.mUnit.get())
        data->bindTarget(nullptr);
    else
        data->forgetTarget();
}

void uMetaSet::endObject(DvObject* object, bool notUnit, const UnitRef& unit) {
    if (notUnit) {
        delete object;
        return;
    }
    if (cUnit* live = unit.get())
        live->kill();
}

void uMetaSet::clearEntries() {
    for (u32 i = 0; i < mEntries.getLength(); ++i) {
        MetaSetEntry* entry = getEntry(i);
        releaseData(*entry);
        if (entry->mpObject)
            endObject(entry->mpObject, entry->mNotUnit, entry->mUnit);
        delete entry;
    }
    // A plain meta-set makes no entries: what it created is ended through the object list.
    if (mEntries.getLength() == 0) {
        for (u32 i = 0; i < mObjects.getLength(); ++i) {
            DvObject* object = mObjects.getAt(i);
            if (object)
                endObject(object, !isMetaSetUnitObject(object),
                          i < mPlainUnits.size() ? mPlainUnits[i] : UnitRef());
        }
    }
    freeLists();
}

void uMetaSet::freeLists() {
    mPlainUnits.clear();
    // Neither list owns: clear() would delete the elements.
    for (DvArray* list : {&mEntries, &mObjects}) {
        list->resize(0);
        list->reserve(0);
    }
}

void uMetaSet::applyEntries() {
    rMetaSetXml* xml = xmlResource();
    if (!xml)
        return;
    for (u32 i = 0; i < mEntries.getLength(); ++i) {
        MetaSetEntry* entry = getEntry(i);
        rMetaSetXml::ObjectData* data = xml->getObjectData(entry->mDataIndex);
        if (!data || !entry->mpObject)
            continue;
        data->applyProperties(entry->mpObject);
        data->bindTarget(entry->mpObject);
        data->collectProperties();
    }
}

void uMetaSet::move() {
    if (!mpResource)
        return;
    rMetaSetXml* xml = xmlResource();
    if (!xml) {
        for (u32 i = 0; i < mObjects.getLength() && i < mPlainUnits.size(); ++i) {
            if (!mPlainUnits[i].empty() && !mPlainUnits[i].alive()) {
                mObjects.setAt(nullptr, i);
                mPlainUnits[i].reset();
            }
        }
        return;
    }
    if (mEntries.getLength() == 0)
        return;
    u32 dead = 0;
    for (u32 i = 0; i < mEntries.getLength(); ++i) {
        MetaSetEntry* entry = getEntry(i);
        if (entry->mNotUnit || entry->mUnit.alive())
            continue;
        releaseData(*entry);
        entry->mKey = kDeadKey;
        entry->mpObject = nullptr;
        ++dead;
    }
    if (dead == 0)
        return;
    mEntries.sort(&metaSetEntryKeyOrder, nullptr);
    const u32 kept = mEntries.getLength() - dead;
    for (u32 i = kept; i < mEntries.getLength(); ++i)
        delete getEntry(i);
    mEntries.resize(kept);
    mObjects.resize(kept);
    for (u32 i = 0; i < kept; ++i)
        mObjects.setAt(getEntry(i)->mpObject, i);
    if (kept == 0)
        freeLists();
}
