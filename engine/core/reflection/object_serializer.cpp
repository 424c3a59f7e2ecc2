// The object serializer's common parts: the object table, its index, selection and creation by name.
#include "engine/core/reflection/object_serializer.h"

#include "engine/core/containers/dv_array.h"
#include "engine/core/memory/allocator.h"
#include "engine/core/reflection/object_serializer_local.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

namespace serializer_detail {

// The size is 64-bit so that a caller's count times element size reaches the range test unwrapped.
// Zero and anything above 32 bits give null, just like a failed allocation.
void* allocateTemporary(u64 size, bool zeroed) {
    if (size == 0 || size > 0xFFFFFFFFull)
        return nullptr;
    void* p = allocatorTableEntry(kMemTemporary)->allocate(static_cast<u32>(size), 16);
    if (p && zeroed)
        std::memset(p, 0, static_cast<std::size_t>(size));
    return p;
}

void freeTemporary(void* p) {
    if (p)
        freeToOwner(allocatorTableEntry(kMemTemporary), p);
}

} // namespace serializer_detail

using namespace serializer_detail;

ObjectSerializer::PointerIndex::~PointerIndex() {
    release();
}

void ObjectSerializer::PointerIndex::release() {
    freeTemporary(mpSlots);
    mpSlots = nullptr;
    mCapacity = 0;
    mCount = 0;
}

// Keeps the slots' memory for the next use, unlike release.
void ObjectSerializer::PointerIndex::clear() {
    if (mpSlots)
        std::memset(mpSlots, 0, sizeof(Slot) * mCapacity);
    mCount = 0;
}

bool ObjectSerializer::PointerIndex::grow() {
    // Capacities run 64, 128, 256 and so on. They must stay powers of two, because slotOf and
    // place wrap with a mask of capacity - 1.
    const u32 capacity = mCapacity ? mCapacity * 2 : 64;
    // Doubling 0x80000000 wraps to 0, which this catches.
    if (capacity < mCapacity)
        return false;
    // The old table is still in place here, so a failure leaves the index usable as it was.
    Slot* slots = static_cast<Slot*>(allocateTemporary(static_cast<u64>(sizeof(Slot)) * capacity));
    if (!slots)
        return false;
    Slot* old = mpSlots;
    const u32 oldCapacity = mCapacity;
    mpSlots = slots;
    mCapacity = capacity;
    mCount = 0;
    // Entries are placed anew rather than copied, since a key's slot depends on the capacity.
    // place counts each one again, hence the count of 0 above.
    for (u32 i = 0; i < oldCapacity; ++i) {
        if (old[i].key)
            place(old[i].key, old[i].value);
    }
    freeTemporary(old);
    return true;
}

// Linear probing: from the key's own slot on to the next free one, going from the last slot back
// to 0. It needs at least one free slot or the loop would not end, which insert ensures. Equal
// keys are not looked for, so a key inserted twice takes two slots.
void ObjectSerializer::PointerIndex::place(std::uintptr_t key, u32 value) {
    u32 i = slotOf(key);
    while (mpSlots[i].key)
        i = (i + 1) & (mCapacity - 1);
    mpSlots[i] = {key, value};
    ++mCount;
}

u32 ObjectSerializer::PointerIndex::slotOf(std::uintptr_t key) const {
    // Fibonacci hashing spreads aligned pointers and small ids alike.
    const u64 h = static_cast<u64>(key) * 0x9E3779B97F4A7C15ull;
    // The upper half of the product is used because its low bits mix poorly. Keys that are
    // multiples of 16 give products that are multiples of 16, so masking the low bits would reach
    // only 4 of 64 slots.
    return static_cast<u32>(h >> 32) & (mCapacity - 1);
}

bool ObjectSerializer::PointerIndex::insert(std::uintptr_t key, u32 value) {
    // A key of 0 marks a free slot and so cannot be stored.
    if (key == 0)
        return false;
    // Keeps the table at most half full. With 64 slots the 32nd key fits (64 > 64 is false), while
    // the 33rd gives 66 and grows the table to 128 first. An empty index grows here too, as 2 > 0.
    if ((mCount + 1) * 2 > mCapacity && !grow())
        return false;
    place(key, value);
    return true;
}

s64 ObjectSerializer::PointerIndex::find(std::uintptr_t key) const {
    return findMatch(key, [](u32) { return true; });
}

// Transient entries are never selected. Of the rest, Config mode takes those marked Config, Scene
// mode takes those not marked Config or marked SceneToo as well, and other modes take them all.
bool isPropertySelected(const DvProperty& entry, u32 mode) {
    if (entry.hasAttribute(PropertyAttribute::Transient))
        return false;
    const bool config = entry.hasAttribute(PropertyAttribute::Config);
    if (mode == SerializeMode::Config)
        return config;
    if (mode == SerializeMode::Scene)
        return !config || entry.hasAttribute(PropertyAttribute::SceneToo);
    return true;
}

ObjectSerializer::ObjectSerializer(u32 objectCapacity) : mInitialCapacity(objectCapacity) {
    for (u32 i = 0; i < kCustomTextCount; ++i)
        mCustomPairs[i] = {"", mCustomTexts[i]};
}

ObjectSerializer::~ObjectSerializer() {
    freeWriteTables();
    freeReadTables();
    freeObjectTable();
}

bool ObjectSerializer::allocateObjectTable(u32 capacity) {
    // The old table and its index go first, so a failure leaves an empty table with capacity 0,
    // not the former one.
    freeObjectTable();
    if (capacity > kMaxObjects)
        capacity = kMaxObjects;
    // A capacity of 0 succeeds without memory; addObject then makes the first 64 entries when
    // needed.
    if (capacity > 0) {
        mpObjects =
            static_cast<ObjectEntry*>(allocateTemporary(static_cast<u64>(sizeof(ObjectEntry)) * capacity));
        if (!mpObjects)
            return false;
    }
    mObjectCapacity = capacity;
    mObjectCount = 0;
    return true;
}

void ObjectSerializer::freeObjectTable() {
    freeTemporary(mpObjects);
    mpObjects = nullptr;
    mObjectCapacity = 0;
    mObjectCount = 0;
    mObjectIndex.release();
}

void ObjectSerializer::resetObjectCount() {
    mObjectCount = 0;
    mObjectIndex.clear();
}

s32 ObjectSerializer::findObject(const DvObject* object) const {
    if (!object)
        return -1;
    const s64 number = mObjectIndex.find(reinterpret_cast<std::uintptr_t>(object));
    return number >= 0 && static_cast<u32>(number) < mObjectCount ? static_cast<s32>(number) : -1;
}

// Returns the object's number, its position in the table, or -1 for null, a full table or no
// memory. It does not check whether the object is already there; findObject answers that.
s32 ObjectSerializer::addObject(DvObject* object) {
    if (!object || mObjectCount >= kMaxObjects)
        return -1;
    if (mObjectCount == mObjectCapacity) {
        u32 capacity = mObjectCapacity ? mObjectCapacity * 2 : 64;
        // The count is below kMaxObjects at this point, so even the cut capacity leaves room for
        // one more.
        if (capacity > kMaxObjects)
            capacity = kMaxObjects;
        auto* table =
            static_cast<ObjectEntry*>(allocateTemporary(static_cast<u64>(sizeof(ObjectEntry)) * capacity));
        if (!table)
            return -1;
        if (mpObjects)
            std::memcpy(table, mpObjects, sizeof(ObjectEntry) * mObjectCount);
        freeTemporary(mpObjects);
        mpObjects = table;
        mObjectCapacity = capacity;
    }
    // Indexed before the entry is written and counted, so a failure leaves the count, and with it
    // the visible table, unchanged.
    if (!mObjectIndex.insert(reinterpret_cast<std::uintptr_t>(object), mObjectCount))
        return -1;
    mpObjects[mObjectCount] = {object, 0};
    return static_cast<s32>(mObjectCount++);
}

// A number of 0 or more names a table entry that remembers the object, so asking again returns the
// same one whatever the class name. A negative number makes a new object each time and stores it
// in no entry.
DvObject* ObjectSerializer::createByClassName(const char* className, s32 number) {
    if (number >= 0) {
        // Tested against the capacity, not the count, because this function fills entries by
        // number without raising mObjectCount.
        if (!mpObjects || static_cast<u32>(number) >= mObjectCapacity)
            return nullptr;
        if (DvObject* cached = mpObjects[number].object)
            return cached;
    }
    DvDTI* dti = DvDTI::findByName(className, &DvDTI::rootRecord);
    if (!dti || !dti->isCreatable())
        return nullptr;
    DvObject* object = dti->newInstance();
    if (object && number >= 0)
        mpObjects[number].object = object;
    noteCreated(object);
    return object;
}

// ---- the read's ledger

namespace {

// `sorted` must be in pointer order, as the binary search relies on it.
bool listed(const std::vector<DvObject*>& sorted, const DvObject* object) {
    return std::binary_search(sorted.begin(), sorted.end(), object);
}

// Class records are told apart by their names: before DvArray is registered nothing is one.
bool isArrayObject(const DvObject* object) {
    return object && DvArray::sDTI.name() && object->isKindOf(&DvArray::sDTI);
}

// Null also for an array property whose owner is not a DvArray; noteStored then treats the object
// as held by a plain property.
DvArray* arrayOf(const DvProperty& entry) {
    DvObject* owner = entry.mpOwner;
    if (!isArrayObject(owner) || !entry.isArray())
        return nullptr;
    return static_cast<DvArray*>(owner);
}

} // namespace

void ObjectSerializer::beginReadLedger() {
    mCreated.clear();
    mHeldElsewhere.clear();
    mMovedIn.clear();
    mFilledArrays.clear();
    mOpenedArrays.clear();
    mCreatedSet.clear();
    mFilledProperties.clear();
}

void ObjectSerializer::noteCreated(DvObject* object) {
    if (object) {
        mCreated.push_back(object);
        mCreatedSet.insert(object);
    }
}

// Remembers the ownership flag of arrays that existed before the read. emplace keeps the first
// value, so opening the same array again after its flag has changed does not overwrite the
// original.
void ObjectSerializer::noteObjectOpened(DvObject* object) {
    if (!isArrayObject(object) || mCreatedSet.count(object) != 0)
        return;
    auto* array = static_cast<DvArray*>(object);
    mOpenedArrays.emplace(array, array->isAutoDelete());
}

// False means that this property was already filled during this read. The key is the owner
// pointer's bytes followed by the name, and the fixed length of the first part keeps the two from
// running together.
bool ObjectSerializer::noteArrayFill(const DvProperty& entry) {
    if (!entry.isArray())
        return true;
    // By owner and name: every listing of an object's properties makes entries of its own.
    std::string key(reinterpret_cast<const char*>(&entry.mpOwner), sizeof entry.mpOwner);
    key += entry.mName ? entry.mName : "";
    if (!mFilledProperties.insert(std::move(key)).second)
        return false;
    if (DvArray* array = arrayOf(entry)) {
        mFilledArrays.push_back(array);
        // Before the resize: an owning array is emptied by it, one that is not keeps its elements.
        const auto opened = mOpenedArrays.find(array);
        if (opened != mOpenedArrays.end())
            array->setAutoDelete(opened->second);
    }
    return true;
}

void ObjectSerializer::noteStored(const DvProperty& entry, DvObject* object, bool inPlace) {
    if (!object)
        return;
    if (!arrayOf(entry)) {
        // Only when the owner took it: a setter may refuse (an index past its count, a class it
        // does not keep), and then nothing holds the object.
        if (entry.getObject() == object)
            mHeldElsewhere.push_back(object);
    } else if (!inPlace) {
        mMovedIn.push_back(object);
    }
}

// Decides at the end of a read who owns each object it made. Arrays that already own their
// elements claim them first, then arrays made by the read may take over made objects nobody holds,
// and whatever is still unheld is deleted. The order matters: each step relies on the claims of
// the one before, and no array is looked into once deleting has begun.
void ObjectSerializer::settleOwnership(DvObject* root) {
    auto sorted = [](std::vector<DvObject*> list) {
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
        return list;
    };
    const std::vector<DvObject*> created = sorted(mCreated);
    const std::vector<DvObject*> elsewhere = sorted(mHeldElsewhere);
    const std::vector<DvObject*> movedIn = sorted(mMovedIn);
    // The file says what an array holds, not who owns it: an array that was there keeps its
    // ownership.
    for (const auto& [array, owning] : mOpenedArrays)
        array->setAutoDelete(owning);
    std::vector<DvArray*> filled = mFilledArrays;
    std::sort(filled.begin(), filled.end());
    filled.erase(std::unique(filled.begin(), filled.end()), filled.end());

    std::unordered_set<const DvObject*> owned;
    // Leaves each made object in one owning slot. An object stored in slots 0 and 3 is claimed at
    // 0 and cleared at 3, so the array cannot delete it twice. An element neither made nor moved
    // in was there before and stays.
    auto own = [&](DvArray* array) {
        for (u32 i = 0; i < array->getLength(); ++i) {
            DvObject* element = array->getAt(i);
            if (!element)
                continue;
            const bool made = listed(created, element);
            // What the file moved in from elsewhere (the root, an embedded member, an object that
            // was there) has an owner already; so has a made object an earlier slot took.
            if (element == root || (!made && listed(movedIn, element)) || (made && owned.count(element) != 0))
                array->setAt(nullptr, i);
            else if (made)
                owned.insert(element);
        }
    };
    for (DvArray* array : filled) {
        if (array->isAutoDelete())
            own(array);
    }
    // An array the read made, holding made objects nothing else owns: the file left them to no
    // one, so it owns them.
    for (DvArray* array : filled) {
        // An array that was there before the read is never turned into an owner.
        if (array->isAutoDelete() || !listed(created, array))
            continue;
        bool orphans = false;
        for (u32 i = 0; i < array->getLength() && !orphans; ++i) {
            DvObject* element = array->getAt(i);
            // An orphan is a made object other than the root that no owning array has claimed and
            // no plain property holds. One is enough to make the array an owner.
            orphans = element && element != root && listed(created, element) && owned.count(element) == 0 &&
                      !listed(elsewhere, element);
        }
        if (!orphans)
            continue;
        array->setAutoDelete(true);
        // Owning means deleting every element, so those with another holder must leave first. If A
        // is an orphan and B is claimed by another array, A stays and B's slot becomes null.
        for (u32 i = 0; i < array->getLength(); ++i) {
            DvObject* element = array->getAt(i);
            if (element &&
                (!listed(created, element) || owned.count(element) != 0 || listed(elsewhere, element)))
                array->setAt(nullptr, i);
        }
        // Records the claims, so that a later array in this loop does not take the same objects,
        // and clears repeated slots.
        own(array);
    }
    // Made, and held by nothing the read knows of: nobody would ever delete it.
    std::unordered_set<const DvObject*> held = owned;
    // Arrays that do not own count too: deleting an object they still point to would leave a
    // dangling slot.
    for (DvArray* array : filled) {
        for (u32 i = 0; i < array->getLength(); ++i) {
            if (DvObject* element = array->getAt(i))
                held.insert(element);
        }
    }
    for (DvObject* object : created) {
        // The root is spared even when nothing holds it, as it belongs to the caller. Objects that
        // stay are reported through mpMadeObjects when that list is set.
        if (object != root && held.count(object) == 0 && !listed(elsewhere, object))
            delete object;
        else if (mpMadeObjects)
            mpMadeObjects->push_back(object);
    }
    // The lists may now name deleted objects, so they are emptied at once.
    beginReadLedger();
}
