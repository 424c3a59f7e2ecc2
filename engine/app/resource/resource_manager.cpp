/*
 * Finds, creates and shares reference-counted resources under a 64-bit key made from the class id
 * and the path. A request becomes a key, the slot table is searched under the system lock, and a
 * miss constructs the object, reads it and enters it. File work runs outside that lock, so
 * entering repeats the search and gives way to an instance that got there first. What the look-up
 * and creation calls return carries a reference that the caller has to release. Construction sets
 * the folders, then fills the type table by instantiating the classes below cResource, and starts
 * the loader last.
 */
#include "engine/app/resource/resource_manager.h"

#include "engine/app/resource/resource_loader.h"
#include "engine/app/shell/main_services.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/stream/dv_file.h"
#include "engine/core/stream/dv_file_stream.h"
#include "engine/core/stream/path.h"
#include "port/sys/ascii_case.h"
#include "port/sys/filesystem.h"
#include "port/sys/log.h"

#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

DV_DEFINE_CLASS(sResource)
DV_DEFINE_CLASS(sResource::TypeInfo)
DV_DEFINE_CLASS(sResource::RemoteInfo)

sResource* sResource::mpInstance = nullptr;

namespace {

constexpr const char* kLogCategory = "resource";
constexpr u32 kProbeShifts = 17; // shifts 0 to 16
// 2048 buckets of four slots, so the highest slot index is 2047 * 4 + 3 = 8191 and the table needs
// at least 8192 entries.
constexpr u32 kBucketMask = 0x7FF;
constexpr u32 kSlotsPerBucket = 4;
// The most folders that can wait in the archive walk at one time; a folder met while the stack is
// full is not visited.
constexpr u32 kArchiveStackSize = 512;
// The most archive descriptions taken from one folder; later ones in that folder are passed over.
constexpr u32 kArchiveNamesPerFolder = 1024;

// A class counts as derived from itself, and a null `dti` derives from nothing.
bool derivesFrom(const DvDTI* dti, const DvDTI* base) {
    for (; dti; dti = dti->parent())
        if (dti == base)
            return true;
    return false;
}

// The length of `prefix` when `text` begins with it (without regard to case), else 0.
size_t prefixNoCase(const char* text, const char* prefix) {
    // An empty prefix also gives 0, so callers see it as no match. The end of `text` is tested
    // before the letters, which keeps a short text from being read past its terminator.
    size_t i = 0;
    for (; prefix[i]; ++i)
        if (text[i] == 0 || port::lowerAscii(text[i]) != port::lowerAscii(prefix[i]))
            return 0;
    return i;
}

// A path kept with a leading backslash (an archive described at the folder root) joins the folder
// with one separator: the file layer refuses doubled separators inside a path.
const char* skipSeparator(const char* path) {
    return *path == '\\' ? path + 1 : path;
}

// The result is always terminated: "abcdef" with a size of 4 becomes "abc". `size` must be at
// least 1, since `size - 1` would wrap around for 0.
void copyCut(char* out, const char* text, size_t size) {
    size_t length = std::strlen(text);
    if (length > size - 1)
        length = size - 1;
    std::memcpy(out, text, length);
    out[length] = 0;
}

} // namespace

namespace {
// Null until setArchiveClass is called; archiveClass then looks the class up by name on each call.
DvDTI* gpArchiveClass = nullptr;
} // namespace

DvDTI* archiveClass() {
    return gpArchiveClass ? gpArchiveClass : DvDTI::findByName("rArchive", &cResource::sDTI);
}

void setArchiveClass(DvDTI* dti) {
    gpArchiveClass = dti;
}

// The first match wins when several quality flags are set, in the order 4, 3, 1, 0. Quality 2 has
// no test of its own and is the default.
u32 resourceQualityFromFlags(u32 flags) {
    if (flags & ResourceLoadFlag::Quality4)
        return 4;
    if (flags & ResourceLoadFlag::Quality3)
        return 3;
    if (flags & ResourceLoadFlag::Quality1)
        return 1;
    if (flags & ResourceLoadFlag::Quality0)
        return 0;
    return 2;
}

// ---- TypeInfo and RemoteInfo ----

const char* sResource::TypeInfo::getName() const {
    return mpDTI && mpDTI->name() ? mpDTI->name() : "";
}

// Gives an empty text rather than null when there is no class, no parent or no name, so the
// property always has a string to show.
const char* sResource::TypeInfo::getSuper() const {
    return mpDTI && mpDTI->parent() && mpDTI->parent()->name() ? mpDTI->parent()->name() : "";
}

u32 sResource::TypeInfo::getInstanceSize() const {
    return mpDTI ? mpDTI->instanceSize() : 0;
}

namespace {
// Setters that do nothing: the name, super and size properties are derived from the class record
// and cannot be changed through the list.
void ignoreText(sResource::TypeInfo*, const char*) {}
void ignoreSize(sResource::TypeInfo*, u32) {}
} // namespace

void sResource::TypeInfo::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    list->append(DvProperty(this, "mAttr", PT::U32, attributesOf(0x10006), &mAttr));
    list->append(DvProperty(this, "mExt", PT::CString, attributesOf(0x30020), &mExt));
    list->append(DvProperty(this, PT::CString, "mName", propertyGetter<PT::CString, &TypeInfo::getName>(),
                            propertySetter<PT::CString, &ignoreText>(), attributesOf(0x810020)));
    list->append(DvProperty(this, PT::CString, "mSuper", propertyGetter<PT::CString, &TypeInfo::getSuper>(),
                            propertySetter<PT::CString, &ignoreText>(), attributesOf(0x810020)));
    list->append(DvProperty(this, PT::U32, "mSize", propertyGetter<PT::U32, &TypeInfo::getInstanceSize>(),
                            propertySetter<PT::U32, &ignoreSize>(), attributesOf(0x810006)));
}

sResource::RemoteInfo::RemoteInfo() {
    copyCut(mFileName, "remote.xml", sizeof(mFileName));
    mFileNameLength = static_cast<u32>(std::strlen(mFileName));
}

// A null name is stored as an empty one. The length is taken from the stored copy, so it stays
// right when a long name is cut.
void sResource::RemoteInfo::setPCName(const char* name) {
    copyCut(mPCName, name ? name : "", sizeof(mPCName));
    mPCNameLength = static_cast<u32>(std::strlen(mPCName));
}

void sResource::RemoteInfo::setFolderName(const char* name) {
    copyCut(mFolderName, name ? name : "", sizeof(mFolderName));
    mFolderNameLength = static_cast<u32>(std::strlen(mFolderName));
}

void sResource::RemoteInfo::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    list->append(DvProperty(this, "mEnable", PT::Bool, attributesOf(0x30003), &mEnable));
    list->append(DvProperty(this, PT::CString, "mPCName",
                            propertyGetter<PT::CString, &RemoteInfo::getPCName>(),
                            propertySetter<PT::CString, &RemoteInfo::setPCName>(), attributesOf(0x800020)));
    list->append(DvProperty(
        this, PT::CString, "mFolderName", propertyGetter<PT::CString, &RemoteInfo::getFolderName>(),
        propertySetter<PT::CString, &RemoteInfo::setFolderName>(), attributesOf(0x800020)));
}

// ---- construction ----

namespace {
// True while registerTypes makes its temporary instances, which lets code run by their
// constructors find out through probingTypes. It is one flag for the whole program, so other
// threads see it raised too.
std::atomic<bool> gProbingTypes{false};
// Read once, in the constructor of sResource, so a change has an effect only when made before
// that.
std::atomic<bool> gResourceFolderExpected{true};
} // namespace

// The order matters: the folder names come before setRootDirectory, which joins them to the root,
// and the paths and the type table are ready before startLoader runs.
sResource::sResource() {
    mpInstance = this;
    mRemoteConvert = true;
    setThreadSafe(true);
    // stampTag adds one before it hands out a value, so the first tag given is 2.
    mLoadCounter.store(1);
    mBuildComplete = false;
    mForceHDDCache = false;
    // On a machine with a single logical processor, create adds the Sequential flag to the loads
    // it starts.
    mForceBackGround = mainServices().getLogicalProcessorCount() == 1;
    mAutoUpdate = true;
    mOptimizeEnable = true;
    mResourceFolder.assign("resource");
    mNativeFolder.assign("nativePC");

    std::string current;
    // Not fatal: the failure is logged and construction goes on with whatever `current` holds.
    if (!port::currentDirectory(current))
        PORT_LOG_WARNING(kLogCategory, "the current directory cannot be read");
    char root[kFolderPathSize + 1];
    copyCut(root, current.c_str(), sizeof(root));
    setRootDirectory(root);
    // From here on relative file names of the whole program resolve inside the resource folder.
    if (!setCurrentDir(mResourcePath.text()) && gResourceFolderExpected.load(std::memory_order_relaxed))
        PORT_LOG_WARNING(kLogCategory, "no resource folder at %s",
                         port::hostPath(mResourcePath.text()).c_str());

    registerCustomPropertyType(&mPropertyType);
    registerTypes(&cResource::sDTI);
    startLoader();
}

sResource::~sResource() {
    // The loader has to stop before the ring is freed, because archive workers inflate straight
    // out of that memory.
    stopLoader();
    if (mpRing)
        freeClassObject(&sResource::sDTI, mpRing);
    mpRing = nullptr;
    unregisterCustomPropertyType(&mPropertyType);
    if (mpInstance == this)
        mpInstance = nullptr;
}

void sResource::setResourceFolderExpected(bool expected) {
    gResourceFolderExpected.store(expected, std::memory_order_relaxed);
}

bool sResource::probingTypes() {
    return gProbingTypes.load(std::memory_order_relaxed);
}

// Walks the class tree depth first and enters the creatable classes below `record`; `record`
// itself is not entered. The extension and attributes are known only to an instance, so one is
// made for each class entered and thrown away again.
void sResource::registerTypes(DvDTI* record) {
    for (DvDTI* child = record->firstChild(); child; child = child->nextSibling()) {
        // With a full table the class is left out, yet the walk still goes down to its children.
        if (child->isCreatable() && mTypeInfoCount < kTypeCapacity) {
            TypeInfo& entry = mTypeInfo[mTypeInfoCount++];
            entry.mpDTI = child;
            DvObject* object = nullptr;
            gProbingTypes.store(true, std::memory_order_relaxed);
            // A class that yields no instance is described by its nearest ancestor that does,
            // while the entry keeps pointing at the class itself.
            for (DvDTI* maker = child; maker && !object; maker = maker->parent())
                object = maker->newInstance();
            gProbingTypes.store(false, std::memory_order_relaxed);
            if (object && object->isKindOf(&cResource::sDTI)) {
                cResource* temporary = static_cast<cResource*>(object);
                // The pointer is kept after the temporary is gone, so getExt has to return text
                // that outlives the instance, such as a literal.
                entry.mExt = temporary->getExt();
                entry.mAttr = temporary->mAttr;
                // The temporary was never entered in the slot table, so release finds no slot to
                // clear and only drops the reference.
                release(temporary);
            } else {
                delete object;
            }
        }
        registerTypes(child);
    }
}

void sResource::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    cSystem::registerProperties(list);
    auto group = [&](const char* name) { appendToolGroup(list, this, name); };
    auto groupEnd = [&]() { appendToolGroupEnd(list, this); };
    group("Load");
    list->append(DvProperty(this, "mAutoUpdate", PT::Bool, attributesOf(0x1000003), &mAutoUpdate));
    list->append(DvProperty(this, "mOptimizeEnable", PT::Bool, attributesOf(0x1000003), &mOptimizeEnable));
    list->append(DvProperty(this, "mForceHDDCache", PT::Bool, attributesOf(0x20003), &mForceHDDCache));
    list->append(DvProperty(this, "mForceBackGround", PT::Bool, attributesOf(0x20003), &mForceBackGround));
    groupEnd();
    group("BuildResource");
    list->append(DvProperty::makeEvent(this, "Build Archive", PT::Event,
                                       propertyEvent<&sResource::buildArchives>(), attributesOf(0xa0018)));
    list->append(DvProperty(this, "mBuildComplete", PT::Bool, attributesOf(0x10003), &mBuildComplete));
    groupEnd();
    group("Path");
    list->append(DvProperty(this, "mRootDirectory", PT::String, attributesOf(0x3000e), &mRootDirectory));
    list->append(DvProperty(this, "mResourceFolder", PT::String, attributesOf(0x3000e), &mResourceFolder));
    list->append(DvProperty(this, "mNativeFolder", PT::String, attributesOf(0x3000e), &mNativeFolder));
    list->append(DvProperty(this, "mResourcePath", PT::String, attributesOf(0x3000e), &mResourcePath));
    list->append(DvProperty(this, "mNativePath", PT::String, attributesOf(0x3000e), &mNativePath));
    groupEnd();
    group("RemotePC");
    list->append(DvProperty(this, "mRemoteConvert", PT::Bool, attributesOf(0x3), &mRemoteConvert));
    groupEnd();
    group("RemoteResourceConvert");
    groupEnd();
    group("TypeInfo");
    // Lists just the entries filled so far; the count is taken at the time of this call, after the
    // constructor has registered the types.
    list->append(
        DvProperty(this, "mTypeInfo", PT::Class, attributesOf(0x230001), &mTypeInfo[0], mTypeInfoCount));
    groupEnd();
}

void sResource::reset() {
    for (int i = 0; i < 64; ++i)
        preUpdate();
}

void sResource::preUpdate() {}

// ---- keys and the slot table ----

bool sResource::normalizePath(const char* path, char* out, u32 size) {
    // One leading separator is dropped and runs inside the path shrink to one: `\a\\b` becomes
    // `a\b`. Letter case is left as it is.
    if (*path == '\\')
        ++path;
    u32 length = 0;
    for (char previous = 0; *path; ++path) {
        if (*path == '\\' && previous == '\\')
            continue;
        // Keeps one byte for the terminator. On this failure `out` is left unterminated and must
        // not be used.
        if (length + 1 >= size)
            return false;
        out[length++] = *path;
        previous = *path;
    }
    out[length] = 0;
    return true;
}

// The class id fills the upper 32 bits and the checksum of the normalised path the lower 32, so
// one path used with two classes gives two keys. The length test looks at the raw path: 64
// characters are refused even when dropping separators would have made them fit. `key` is written
// only on success.
bool sResource::makeKey(const DvDTI* dti, const char* path, u64* key) {
    // Paths are at most 63 characters: the normalised form has to fit the 64-byte buffer, and
    // longer ones are refused rather than hashed or written past it.
    if (!path || std::strlen(path) >= cResource::kPathSize)
        return false;
    char normalized[cResource::kPathSize];
    if (!normalizePath(path, normalized, sizeof(normalized)))
        return false;
    *key = (static_cast<u64>(dti->id()) << 32) | crc32Update(normalized, 0xFFFFFFFFu);
    return true;
}

// Each shift of the key picks a bucket of four slots. Key bits 0x1003 give bucket 3 (slots 12 to
// 15), then 0x801 masked to bucket 1 (slots 4 to 7), then bucket 0x400 (slots 4096 to 4099). The
// shifts reach only bits 0 to 26, all from the path checksum, so classes sharing a path share the
// sequence. An empty slot does not end the search, since removals leave holes. The lock must be
// held.
s32 sResource::findSlotLocked(u64 key) const {
    for (u32 shift = 0; shift < kProbeShifts; ++shift) {
        const u32 base = static_cast<u32>((key >> shift) & kBucketMask) * kSlotsPerBucket;
        for (u32 i = 0; i < kSlotsPerBucket; ++i) {
            const cResource* resource = mpSlot[base + i];
            if (resource && resource->mID == key)
                return static_cast<s32>(base + i);
        }
    }
    return -1;
}

// Takes the first free slot in the order findSlotLocked searches. It does not look for an equal
// key, so the caller must have done that under the same lock.
void sResource::insertSlotLocked(cResource* resource) {
    for (u32 shift = 0; shift < kProbeShifts; ++shift) {
        const u32 base = static_cast<u32>((resource->mID >> shift) & kBucketMask) * kSlotsPerBucket;
        for (u32 i = 0; i < kSlotsPerBucket; ++i) {
            if (!mpSlot[base + i]) {
                mpSlot[base + i] = resource;
                return;
            }
        }
    }
    // A full probe sequence: the resource stays usable by its holders but cannot be found.
}

void sResource::removeSlotLocked(cResource* resource) {
    for (u32 shift = 0; shift < kProbeShifts; ++shift) {
        const u32 base = static_cast<u32>((resource->mID >> shift) & kBucketMask) * kSlotsPerBucket;
        for (u32 i = 0; i < kSlotsPerBucket; ++i) {
            // Compares the pointer, not the key: a failed resource may have been replaced by a new
            // one with the same key, and releasing the old one must not take out its successor.
            if (mpSlot[base + i] == resource) {
                mpSlot[base + i] = nullptr;
                return;
            }
        }
    }
}

// Returns the resource with a new reference for the caller, or null. The lock must be held from
// the search to the increment, or release could delete the resource in between.
cResource* sResource::liveLookUpLocked(u64 key) {
    const s32 slot = findSlotLocked(key);
    if (slot < 0)
        return nullptr;
    cResource* resource = mpSlot[slot];
    if (resource->getState() & (ResourceState::Failed | ResourceState::Invalid)) {
        // Its holders keep it; a new instance takes its place.
        mpSlot[slot] = nullptr;
        return nullptr;
    }
    ++resource->mRefCount;
    return resource;
}

u32 sResource::countEntered() {
    cSystemLock guard(*this);
    u32 count = 0;
    for (const cResource* resource : mpSlot)
        count += resource != nullptr;
    return count;
}

// ---- references ----

void sResource::addRef(cResource* resource) {
    cSystemLock guard(*this);
    // A count of zero or less means the resource is already on its way out or was never held; this
    // is logged, and the count still goes up.
    if (resource->mRefCount <= 0)
        PORT_LOG_ERROR(kLogCategory, "addRef on %s with count %d", resource->mPath, resource->mRefCount);
    ++resource->mRefCount;
}

void sResource::release(cResource* resource) {
    bool last = false;
    {
        cSystemLock guard(*this);
        // The value before the decrement is tested, so 1 means this was the last reference.
        // Leaving the slot table under the same lock keeps find from handing out a resource whose
        // count has reached zero.
        last = resource->mRefCount-- == 1;
        if (last)
            removeSlotLocked(resource);
    }
    // Deleted after the lock is given back, so a long destructor does not hold up other threads.
    // Exactly one caller sees `last` as true.
    if (last)
        delete resource;
}

// The caller owns a reference to the result. It may still be loading: only failed and invalid
// resources are held back, and Loaded is not tested.
cResource* sResource::find(u64 key) {
    cSystemLock guard(*this);
    return liveLookUpLocked(key);
}

// ---- creation ----

cResource* sResource::newResource(DvDTI* dti, const char* path, u64 key, u32 quality) {
    DvObject* object = dti->newInstance();
    if (!object)
        return nullptr;
    // The cast below is valid only for a cResource, so an object of another kind is deleted and
    // refused.
    if (!object->isKindOf(&cResource::sDTI)) {
        delete object;
        return nullptr;
    }
    cResource* resource = static_cast<cResource*>(object);
    resource->mID = key;
    resource->setQuality(quality);
    // The path is kept as given, leading separator included; only the key is made from the
    // normalised form.
    copyCut(resource->mPath, path, sizeof(resource->mPath));
    return resource;
}

u32 sResource::stampTag() {
    // fetch_add returns the value before the addition, hence the extra 1. Being atomic, it gives
    // different threads different tags without the lock.
    return static_cast<u32>(mLoadCounter.fetch_add(1) + 1);
}

// The caller must have set mSize first: a size of 0 counts as a failure and load is not called.
// postLoad runs only after load succeeds, and either one returning false marks the resource
// Failed.
void sResource::loadFromStream(cResource* resource, DvStream* stream) {
    if (resource->mSize != 0 && resource->load(stream) && resource->postLoad()) {
        resource->addState(ResourceState::Loaded);
        resource->setTag(stampTag());
    } else {
        resource->addState(ResourceState::Failed);
    }
}

namespace {

// An empty file never reaches its class's loader, which says what is wrong with the others: it
// is said here, once a file however often it is asked for again.
void reportEmptyFile(const char* fileName) {
    static std::mutex lock;
    static std::set<std::string> reported;
    const std::string name = fileName != nullptr ? fileName : "";
    {
        const std::lock_guard<std::mutex> guard(lock);
        // The insertion fails for a name already in the set, which is the sign that it has been
        // reported. The mutex covers just the set and is free again before the message is written.
        if (!reported.insert(name).second)
            return;
    }
    PORT_LOG_WARNING(kLogCategory, "%s is empty; not loaded", name.c_str());
}

} // namespace

void sResource::loadFromFile(cResource* resource, const DvString& fileName, u32 mode) {
    DvFile file(fileName.text(), mode);
    DvFileStream stream(&file);
    resource->mSize = stream.getSize();
    if (resource->mSize == 0)
        reportEmptyFile(fileName.text());
    loadFromStream(resource, &stream);
    // The stream works on `file`, so it is closed first.
    stream.close();
    file.close();
}

// Takes over `resource` and returns the instance to use, which callers must take in its place.
// When a live one exists the argument is deleted regardless of its count, so nobody else may hold
// it yet.
cResource* sResource::insertUnlessLive(cResource* resource, u64 key) {
    cSystemLock guard(*this);
    if (cResource* live = liveLookUpLocked(key)) {
        delete resource;
        return live;
    }
    insertSlotLocked(resource);
    return resource;
}

// A live resource is returned before the flags are looked at, so asking again with another quality
// neither reloads nor changes it. On a miss, the Empty flag overrides the load flags, and a
// request with neither LoadNow nor Background gives null.
cResource* sResource::create(DvDTI* dti, const char* path, u32 flags) {
    u64 key = 0;
    if (!dti || !derivesFrom(dti, &cResource::sDTI) || !makeKey(dti, path, &key))
        return nullptr;
    if (cResource* live = sResource::find(key))
        return live;
    if (flags & ResourceLoadFlag::LookUpOnly)
        return nullptr;
    if (mForceHDDCache)
        flags |= ResourceLoadFlag::Cached;
    if (flags & ResourceLoadFlag::Empty)
        return createEmpty(dti, path, 0, 2);
    if (mForceBackGround)
        flags |= ResourceLoadFlag::Sequential;
    cResource* result = nullptr;
    if (flags & ResourceLoadFlag::LoadNow)
        result = loadNow(dti, path, key, flags);
    // With both flags the background request would only find the resource just loaded and take a
    // second reference that no holder ever drops.
    if ((flags & ResourceLoadFlag::Background) && !result)
        result = loadInBackground(dti, path, key, flags);
    if (result && (flags & ResourceLoadFlag::MarkAttr800))
        result->mAttr |= ResourceAttr::Flag100;
    return result;
}

// The resource stays out of the slot table while its file is read, so others cannot find it half
// loaded. The price is that two threads may read the same file; the one that finishes second drops
// its copy.
cResource* sResource::loadNow(DvDTI* dti, const char* path, u64 key, u32 flags) {
    cResource* resource = newResource(dti, path, key, resourceQualityFromFlags(flags));
    if (!resource)
        return nullptr;
    DvString fileName;
    buildResourcePath(fileName, resource);
    if (flags & ResourceLoadFlag::MakeFolders)
        makeDirectoryPath(fileName.text());
    loadFromFile(resource, fileName, DvFile::kModeRead);
    // Never entered and never shown to another thread, so it is deleted directly instead of
    // released.
    if (resource->hasFailed()) {
        delete resource;
        return nullptr;
    }
    // Another thread may have loaded the same key meanwhile.
    return insertUnlessLive(resource, key);
}

// Makes a resource without reading anything: `size` is only recorded, and the state is not set to
// Loaded here. The checks made by create are repeated because this can be called directly.
cResource* sResource::createEmpty(DvDTI* dti, const char* path, u32 size, u32 quality) {
    u64 key = 0;
    if (!dti || !derivesFrom(dti, &cResource::sDTI) || !makeKey(dti, path, &key))
        return nullptr;
    if (cResource* live = sResource::find(key))
        return live;
    cResource* resource = newResource(dti, path, key, quality & 0x7u);
    if (!resource)
        return nullptr;
    resource->mAttr |= ResourceAttr::NoFile;
    resource->mSize = size;
    return insertUnlessLive(resource, key);
}

cResource* sResource::createFromStream(DvStream* stream, DvDTI* dti, const char* path, s32 quality) {
    u64 key = 0;
    if (!stream || !dti || !derivesFrom(dti, &cResource::sDTI) || !makeKey(dti, path, &key))
        return nullptr;
    if (cResource* live = sResource::find(key))
        return live;
    cResource* resource = newResource(dti, path, key, static_cast<u32>(quality) & 0x7u);
    if (!resource)
        return nullptr;
    resource->mAttr |= ResourceAttr::NoFile;
    resource->mSize = stream->getSize();
    // Entered before it is loaded, unlike in loadNow, so another thread can find it while the
    // stream is being read. When a live instance wins here, the stream's contents are left unread.
    if (cResource* live = insertUnlessLive(resource, key); live != resource)
        return live;
    loadFromStream(resource, stream);
    if (resource->hasFailed()) {
        // Another thread may have taken a reference since the resource was entered, so only this
        // one is dropped. The Failed state already keeps later look-ups from returning it.
        release(resource);
        return nullptr;
    }
    return resource;
}

// ---- paths and types ----

void sResource::buildResourcePath(DvString& out, const cResource* resource) const {
    if (!resource) {
        out.release();
        return;
    }
    // With a resource path of `C:\game\resource`, a kept path of `\menu` and the extension `abc`,
    // the result is `C:\game\resource\menu.abc`.
    const DvString& folder = (resource->mAttr & ResourceAttr::Native) ? mNativePath : mResourcePath;
    formatString(out, "%s\\%s.%s", folder.text(), skipSeparator(resource->mPath),
                 const_cast<cResource*>(resource)->getExt());
}

void sResource::buildFilePath(DvString& out, DvDTI* dti, const char* name) const {
    // Works from the type table, without an instance. For a class not in the table `out` is left
    // unchanged, whereas buildResourcePath clears it for a null resource.
    const TypeInfo* type = findTypeInfo(dti);
    if (!type)
        return;
    const DvString& folder = (type->mAttr & ResourceAttr::Native) ? mNativePath : mResourcePath;
    formatString(out, "%s\\%s.%s", folder.text(), skipSeparator(name ? name : ""),
                 type->mExt ? type->mExt : "");
}

void sResource::setRootDirectory(const char* path) {
    char root[kFolderPathSize + 1];
    copyCut(root, path ? path : "", sizeof(root));
    const size_t length = std::strlen(root);
    // One trailing separator is dropped so that joining does not double it: `C:\` becomes `C:` and
    // the resource path `C:\resource`. The current directory is not changed here.
    if (length > 0 && root[length - 1] == '\\')
        root[length - 1] = 0;
    mRootDirectory.assign(root);
    formatString(mResourcePath, "%s\\%s", mRootDirectory.text(), mResourceFolder.text());
    formatString(mNativePath, "%s\\%s", mRootDirectory.text(), mNativeFolder.text());
}

const sResource::TypeInfo* sResource::findTypeInfo(const DvDTI* dti) const {
    if (!dti || !dti->isCreatable())
        return nullptr;
    for (u32 i = 0; i < mTypeInfoCount; ++i)
        if (mTypeInfo[i].mpDTI == dti)
            return &mTypeInfo[i];
    return nullptr;
}

// Several classes can share an extension. The first match without the Tentative attribute ends the
// search; a tentative match is kept only as a fallback, and the last of these is returned when
// nothing firmer turns up.
const sResource::TypeInfo* sResource::lookupTypeByExt(const char* ext, bool native, DvDTI* base) const {
    const TypeInfo* result = nullptr;
    for (u32 i = 0; i < mTypeInfoCount; ++i) {
        const TypeInfo& entry = mTypeInfo[i];
        if (((entry.mAttr & ResourceAttr::Native) != 0) != native || !derivesFrom(entry.mpDTI, base))
            continue;
        if (entry.mExt && port::equalNoCase(entry.mExt, ext)) {
            result = &entry;
            if (!(entry.mAttr & ResourceAttr::Tentative))
                break;
        }
    }
    return result;
}

// `kind` becomes 0 below the resource folder, 1 below the native folder and 2 elsewhere.
// `relative` must have room for kFolderPathSize + 1 bytes, and a longer remainder is cut to that.
bool sResource::splitFullPath(const char* fullPath, char* relative, u32* kind) {
    relative[0] = 0;
    // The folder itself has to be followed by a separator: "resource2\x" is not below "resource".
    size_t prefix = prefixNoCase(fullPath, mResourcePath.text());
    if (prefix > 0 && fullPath[prefix] == '\\') {
        copyCut(relative, fullPath + prefix + 1, kFolderPathSize + 1);
        *kind = 0;
        return true;
    }
    prefix = prefixNoCase(fullPath, mNativePath.text());
    if (prefix > 0 && fullPath[prefix] == '\\') {
        copyCut(relative, fullPath + prefix + 1, kFolderPathSize + 1);
        *kind = 1;
        return true;
    }
    // Anywhere else: copied into the resource folder's "temp" under its own file name.
    *kind = 2;
    PathParts parts;
    if (!makeFullPath(&parts, fullPath))
        return false;
    DvString copy;
    // Only the file name is carried over, so files with the same name from different folders share
    // one place in "temp".
    formatString(copy, "%s\\temp\\%s", mResourcePath.text(), parts.mFileName);
    // The folder has to exist before the copy is made.
    makeDirectoryPath(copy.text());
    if (!copyFile(fullPath, copy.text()))
        return false;
    DvString rest;
    formatString(rest, "temp\\%s", parts.mFileName);
    copyCut(relative, rest.text(), kFolderPathSize + 1);
    return true;
}

cResource* sResource::createByPath(const char* fullPath, DvDTI* base, u32 flags) {
    if (!fullPath)
        return nullptr;
    if (!base)
        base = &cResource::sDTI;
    char relative[kFolderPathSize + 1];
    u32 kind = 0;
    if (!splitFullPath(fullPath, relative, &kind))
        return nullptr;
    // Splits at the first dot, not the last, so that `menu\a.arc.xml` gives the path `menu\a` and
    // the extension `arc.xml`. A path without a dot is refused.
    char* dot = std::strchr(relative, '.');
    if (!dot)
        return nullptr;
    *dot = 0;
    const TypeInfo* type = lookupTypeByExt(dot + 1, kind == 1, base);
    if (!type)
        return nullptr;
    return create(type->mpDTI, relative, flags);
}

// ---- "Build Archive" ----

void sResource::collectArchiveDescriptions(const char* relative, DvString* names, u32* count, DvString* stack,
                                           u32* depth) {
    // `relative` is empty for the folder root and otherwise starts with a separator, which is why
    // the pattern puts none between the two.
    DvString pattern;
    formatString(pattern, "%s%s\\*", mResourcePath.text(), relative);
    DvFile::FileInfo info;
    // Passing null continues the search begun by the first call on the same `info`.
    for (bool found = info.findFirst(pattern.text()); found; found = info.findFirst(nullptr)) {
        const char* name = info.mName.text();
        // Skips the entries "." and "..", which would otherwise lead the walk back into the same
        // folder or its parent.
        if (name[0] == '.')
            continue;
        if (info.mAttr & DvFile::FileInfo::kAttrDirectory) {
            if (*depth < kArchiveStackSize)
                formatString(stack[(*depth)++], "%s\\%s", relative, name);
            continue;
        }
        const char* dot = std::strchr(name, '.');
        if (!dot || !port::equalNoCase(dot + 1, "arc.xml") || *count >= kArchiveNamesPerFolder)
            continue;
        std::string base(name, static_cast<size_t>(dot - name));
        // In a folder `\a\b` the description `c.arc.xml` gives `a\b\c`; at the root it gives `\c`,
        // whose leading separator is removed again when the key and file path are made.
        formatString(names[(*count)++], "%s\\%s", relative[0] ? relative + 1 : "", base.c_str());
    }
}

void sResource::buildArchives() {
    mBuildComplete = false;
    DvDTI* archive = archiveClass();
    std::vector<DvString> stack(kArchiveStackSize);
    std::vector<DvString> names(kArchiveNamesPerFolder);
    u32 depth = 1; // the folder root: the empty relative path
    while (depth > 0) {
        // Copied out of the stack before the entry is released, because the folders found next are
        // pushed into that same entry.
        const DvString relative = stack[--depth];
        stack[depth].release();
        u32 count = 0;
        collectArchiveDescriptions(relative.text(), names.data(), &count, stack.data(), &depth);
        for (u32 i = 0; i < count; ++i) {
            // The archive is created for the effect of loading it, and its reference is dropped at
            // once. Without an archive class the folders are still walked but nothing is created.
            if (archive)
                if (cResource* resource = create(archive, names[i].text(), ResourceLoadFlag::LoadNow))
                    release(resource);
            names[i].release();
        }
    }
    mBuildComplete = true;
}

// ---- the "resource" property type ----

u32 ResourcePropertyType::toTexts(const DvProperty& property, PropertyTextPair* pairs) {
    const cResource* resource = nullptr;
    if (property.isAccessor()) {
        void* scratch[2] = {};
        // For an accessor the value is a pointer to the resource pointer; it is read at once,
        // while `scratch` still exists.
        if (const void* value = property.accessorGet(scratch))
            resource = *static_cast<cResource* const*>(value);
    } else if (void* field = property.elementAddress()) {
        resource = *static_cast<cResource**>(field);
    }
    pairs[0].label = "rtype";
    pairs[1].label = "path";
    if (resource) {
        pairs[0].text = const_cast<cResource*>(resource)->getDTI()->name();
        pairs[1].text = resource->mPath;
    } else {
        pairs[0].text = "null";
        pairs[1].text = "";
    }
    return 2;
}

void ResourcePropertyType::fromTexts(DvProperty& property, const PropertyTextPair* pairs, u32 count) {
    // The labels are not looked at: the binary reader passes unlabelled pairs.
    cResource* resource = nullptr;
    // A class name that is not found leaves the resource null, and that null is stored in the
    // property just like a failed load.
    DvDTI* dti = count >= 1 ? DvDTI::findByName(pairs[0].text, &cResource::sDTI) : nullptr;
    if (dti && sResource::mpInstance) {
        const u32 flags = property.hasAttribute(PropertyAttribute::ResourceCreate40)
                              ? (ResourceLoadFlag::MakeFolders | ResourceLoadFlag::LoadNow)
                              : ResourceLoadFlag::LoadNow;
        resource = sResource::mpInstance->create(dti, count >= 2 ? pairs[1].text : "", flags);
    }
    if (property.isAccessor()) {
        // The setter takes its own reference.
        property.accessorSet(&resource);
        if (resource)
            cResource::release(resource);
    } else if (void* field = property.elementAddress()) {
        cResource** slot = static_cast<cResource**>(field);
        // The old reference is dropped only after create has taken the new one, so assigning the
        // resource already held does not delete and reload it. The reference from create passes to
        // the field.
        if (*slot)
            cResource::release(*slot);
        *slot = resource;
    } else if (resource) {
        // There is no place to store the resource, so the reference from create is given back.
        cResource::release(resource);
    }
}
