/*
 * Supplies the base behaviour a resource class inherits. The loading and saving virtuals refuse by
 * default and postLoad accepts, so a class overrides just the steps it supports. The property list
 * exposes the plain fields by address, but the tag, state and quality through accessor functions,
 * because those three share one atomic word. Reference counting is handed to the resource manager
 * when there is one.
 */
#include "engine/app/resource/resource.h"

#include "engine/app/resource/resource_manager.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/stream/dv_file.h"

DV_DEFINE_ABSTRACT_CLASS(cResource)

namespace {

const char* readPath(cResource* resource) {
    return resource->mPath;
}
// Discards the value, so a write through the property list cannot change the path that helps
// identify the resource.
void ignorePath(cResource*, const char*) {}
u32 readTag(cResource* resource) {
    return resource->getTag();
}
// The tag sits above bit 10 of the state word, so its own top 11 bits are lost; tag 3 is stored as
// 0x1800.
void writeTag(cResource* resource, u32 tag) {
    resource->setTag(tag);
}
u32 readState(cResource* resource) {
    return resource->getState();
}
// Replaces all eight state bits, whereas addState only adds to them.
void writeState(cResource* resource, u32 state) {
    resource->setState(state);
}
u32 readQuality(cResource* resource) {
    return resource->getQuality();
}
// Only three bits are kept: 9 is stored as 1.
void writeQuality(cResource* resource, u32 quality) {
    resource->setQuality(quality);
}

} // namespace

cResource::~cResource() {
    mLiveTag = 0;
}

void* cResource::query(u32) {
    return nullptr;
}

bool cResource::isAlive() {
    return true;
}

// The Desc group opened here must be closed by the GroupEnd at the bottom; mPath is appended
// before it and stays outside.
void cResource::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    list->append(DvProperty(this, PT::CString, "mPath", propertyGetter<PT::CString, &readPath>(),
                            propertySetter<PT::CString, &ignorePath>(), attributesOf(0x830020)));
    list->append(DvProperty::makeStructural(this, PT::Group, "Desc", attributesOf(0x20019)));
    list->append(DvProperty(this, "mID", PT::U64, attributesOf(0x30007), &mID));
    list->append(DvProperty(this, "mRefCount", PT::S32, attributesOf(0x3000a), &mRefCount));
    list->append(DvProperty(this, "mSize", PT::U32, attributesOf(0x30006), &mSize));
    list->append(DvProperty(this, "mAttr", PT::U32, attributesOf(0x30006), &mAttr));
    list->append(DvProperty(this, PT::U32, "mTag", propertyGetter<PT::U32, &readTag>(),
                            propertySetter<PT::U32, &writeTag>(), attributesOf(0x830006)));
    list->append(DvProperty(this, PT::U32, "mState", propertyGetter<PT::U32, &readState>(),
                            propertySetter<PT::U32, &writeState>(), attributesOf(0x830006)));
    list->append(DvProperty(this, PT::U32, "mQuality", propertyGetter<PT::U32, &readQuality>(),
                            propertySetter<PT::U32, &writeQuality>(), attributesOf(0x910006)));
    list->append(DvProperty::makeStructural(this, PT::GroupEnd, "", attributesOf(0x2001f)));
}

u64 cResource::getFileTime(const char* path) {
    DvFile::FileInfo info;
    if (!info.findFirst(path))
        return 0;
    // The choice follows this object's own mAttr, not anything about the path given.
    const DvTime& time = (mAttr & ResourceAttr::Native) ? info.mCreation : info.mLastWrite;
    return static_cast<u64>(time.value());
}

const char* cResource::getExt() {
    return "";
}

bool cResource::unusedCheck(u32) {
    return false;
}

bool cResource::createDefault() {
    return false;
}

bool cResource::postLoad() {
    return true;
}

bool cResource::load(DvStream*) {
    return false;
}

bool cResource::save(DvStream*) {
    return false;
}

// Target 0 goes through the general form, so a class that overrides only saveNativeFor serves both
// calls.
bool cResource::saveNative(DvStream* stream) {
    return saveNativeFor(stream, 0);
}

bool cResource::saveNativeFor(DvStream*, s32) {
    return false;
}

void cResource::unload() {}

// Without a manager the count stays as it is, here and in release.
void cResource::addRef(cResource* resource) {
    if (sResource::mpInstance)
        sResource::mpInstance->addRef(resource);
}

void cResource::release(cResource* resource) {
    if (sResource::mpInstance)
        sResource::mpInstance->release(resource);
}
