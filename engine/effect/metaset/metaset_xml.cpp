/*
 * Loads a tree of object descriptions from XML, creates live objects from it, and writes it back
 * as XML or in a binary form. An entry names a class by id and holds the values to set on an
 * instance, plus inner entries for objects embedded in that instance. A load tracks the entries
 * and values it makes, so that whatever does not end in the accepted tree can be deleted, and the
 * later code casts array elements on the strength of that check. Creating the automatic objects
 * also binds the entries to them; from then on a save first captures the live values back into the
 * tree.
 */
#include "engine/effect/metaset/metaset_xml.h"

#include "engine/app/unit/unit.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/core/reflection/object_serializer.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/stream/dv_stream.h"
#include "engine/core/stream/stream_writer.h"
#include "engine/effect/metaset/metaset_load_ledger.h"
#include "engine/effect/metaset/metaset_property_data.h"
#include "port/sys/log.h"

#include <cstring>
#include <unordered_set>
#include <vector>

DV_DEFINE_CLASS(rMetaSetXml)
DV_DEFINE_CLASS(rMetaSetXml::ObjectData)

thread_local std::unordered_set<DvObject*>* tMetaSetLoadedObjects = nullptr;

namespace {

using PT = PropertyType;
using MetaSetObjectData = rMetaSetXml::ObjectData;

constexpr u32 kMetaSetXmlObjectTable = 0x10000;
constexpr u32 kMetaSetXmlWriterBuffer = 4096;
constexpr u32 kMetaSetXmlLabels = 0x100000;
// Starting value of the name hashes in writeRecord. A reader has to hash with the same start, so
// changing it makes the names in files already written unmatchable.
constexpr u32 kMetaSetXmlCrcStart = 0xFFFFFFFFu;
// Inner entries nest no deeper than the XML reader's stack lets them; past this a tree is refused.
constexpr u32 kMetaSetXmlMaxDepth = 64;
// The most elements a value may count. Its XML form writes every counted element, held or not:
// a document of a few bytes could otherwise ask for a save of gigabytes.
constexpr u32 kMetaSetXmlMaxCount = 0x10000;

bool isMetaSetUnit(const DvObject* object) {
    return object && object->isKindOf(&cUnit::sDTI);
}

// Objects that are no units, null and a missing unit manager are passed over silently, so callers
// need not test the result of a creation first.
void addMetaSetUnit(DvObject* object, u32 moveLine) {
    if (isMetaSetUnit(object) && sUnit::mpInstance)
        sUnit::mpInstance->add(moveLine, static_cast<cUnit*>(object), 0, 0);
}

// Null when the entry's class id is not registered; the callers have to expect it.
DvObject* createMetaSetObject(const MetaSetObjectData& entry) {
    DvDTI* dti = DvDTI::findById(entry.mDTI);
    return dti ? dti->newInstance() : nullptr;
}

// The cast is unchecked. It holds because load keeps nothing but trees in which isMetaSetEntryTree
// has compared the class of each entry.
MetaSetObjectData* metaSetEntryAt(const DvArray& array, u32 index) {
    return static_cast<MetaSetObjectData*>(array.getAt(index));
}

// The same reliance as for entries: the values' class was compared when the tree was accepted.
cMetaSetPropertyData* metaSetValueAt(const DvArray& array, u32 index) {
    return static_cast<cMetaSetPropertyData*>(array.getAt(index));
}

// The embedded object a class entry holds at `index`; null past an indexed entry's elements.
DvObject* metaSetEmbeddedAt(DvProperty& entry, u32 index) {
    // An array of 3 accepts indices 0 to 2; an entry that is no array accepts just 0.
    if (entry.isArray() ? index >= entry.getCount() : index != 0)
        return nullptr;
    entry.mIndex = index;
    return entry.getObject();
}

// An entry tree as the document must give it: entries and values of their classes only, each met
// once, no deeper than the reader could have nested them.
bool isMetaSetEntryTree(const DvArray& entries, u32 depth, std::unordered_set<const DvObject*>& seen) {
    // Also reached for an empty inner list, so entries may sit at depths 0 to 63: one at depth 64
    // asks about its list at depth 65 and the tree is refused.
    if (depth > kMetaSetXmlMaxDepth)
        return false;
    for (u32 i = 0; i < entries.getLength(); ++i) {
        const DvObject* object = entries.getAt(i);
        // The class must match exactly, so a derived one is refused as well. A failed insert means
        // the object was met before, which catches both an entry held twice and a circle, and so
        // also ends the recursion.
        if (!object || object->getDTI() != &MetaSetObjectData::sDTI || !seen.insert(object).second)
            return false;
        const auto* entry = static_cast<const MetaSetObjectData*>(object);
        for (u32 k = 0; k < entry->mInitPropertyList.getLength(); ++k) {
            const DvObject* value = entry->mInitPropertyList.getAt(k);
            if (!value || value->getDTI() != &cMetaSetPropertyData::sDTI || !seen.insert(value).second ||
                static_cast<const cMetaSetPropertyData*>(value)->getCount() > kMetaSetXmlMaxCount)
                return false;
        }
        // `seen` is shared across the whole walk, so two branches holding the same object are
        // found out too.
        if (!isMetaSetEntryTree(entry->mInnerClass, depth + 1, seen))
            return false;
    }
    return true;
}

struct MetaSetLoadLedger {
    // Makes this ledger the current one of the thread for as long as it lives. The previous one is
    // restored at the end, so a load running inside another records its objects separately.
    MetaSetLoadLedger() : mpOuter(tMetaSetLoadedObjects) { tMetaSetLoadedObjects = &mObjects; }
    ~MetaSetLoadLedger() { tMetaSetLoadedObjects = mpOuter; }
    // The thread's pointer aims at the set inside this object; a copy would hold its own set and
    // restore the outer pointer a second time.
    MetaSetLoadLedger(const MetaSetLoadLedger&) = delete;
    MetaSetLoadLedger& operator=(const MetaSetLoadLedger&) = delete;

    // Null when no other load is under way on this thread.
    std::unordered_set<DvObject*>* mpOuter;
    std::unordered_set<DvObject*> mObjects;
};

// Every entry and value the tree reaches through its arrays.
void collectMetaSetReached(const DvArray& entries, std::unordered_set<const DvObject*>& reached) {
    for (u32 i = 0; i < entries.getLength(); ++i) {
        const DvObject* object = entries.getAt(i);
        // Foreign objects are recorded but not entered, since only an entry has the lists read
        // below. Stopping at an object already recorded also keeps a circle from recursing
        // forever.
        if (!object || !reached.insert(object).second || object->getDTI() != &MetaSetObjectData::sDTI)
            continue;
        const auto* entry = static_cast<const MetaSetObjectData*>(object);
        for (u32 k = 0; k < entry->mInitPropertyList.getLength(); ++k)
            reached.insert(entry->mInitPropertyList.getAt(k));
        collectMetaSetReached(entry->mInnerClass, reached);
    }
}

// True when `target` lies below `from` through inner entries.
bool metaSetEntryLeadsTo(const MetaSetObjectData* from, const DvObject* target,
                         std::unordered_set<const DvObject*>& visited) {
    // Looks at the children first and never at `from` itself, so asking whether an entry leads to
    // itself is true only for a real circle. `visited` keeps the search from running round some
    // other circle on the way.
    for (u32 i = 0; i < from->mInnerClass.getLength(); ++i) {
        const DvObject* inner = from->mInnerClass.getAt(i);
        if (inner == target)
            return true;
        if (!inner || inner->getDTI() != &MetaSetObjectData::sDTI || !visited.insert(inner).second)
            continue;
        if (metaSetEntryLeadsTo(static_cast<const MetaSetObjectData*>(inner), target, visited))
            return true;
    }
    return false;
}

// A document can make a circle of entries, each holding the next in its inner list (one entry
// inside itself, say): the reader keeps them, each having its one owner, and nothing outside the
// circle would ever delete them. Every object has one owner, so nothing outside holds a member.
void deleteMetaSetCircles(const std::unordered_set<DvObject*>& made, const DvArray& entries) {
    std::unordered_set<const DvObject*> reached;
    collectMetaSetReached(entries, reached);
    // Holds just the entries that lie on a circle. If A holds B, B holds A and B also holds C,
    // then A and B are collected; C leads to neither and goes with B.
    std::unordered_set<DvObject*> circle;
    for (DvObject* object : made) {
        if (reached.count(object) != 0 || object->getDTI() != &MetaSetObjectData::sDTI)
            continue;
        std::unordered_set<const DvObject*> visited;
        if (metaSetEntryLeadsTo(static_cast<MetaSetObjectData*>(object), object, visited))
            circle.insert(object);
    }
    // Open every circle first; then each member goes once, with what it alone holds.
    for (DvObject* object : circle) {
        // Only links between collected members are cut. Left in place, deleting A would delete B
        // through its list, and the loop below would then delete B again.
        DvArray& inner = static_cast<MetaSetObjectData*>(object)->mInnerClass;
        for (u32 i = 0; i < inner.getLength(); ++i) {
            if (circle.count(inner.getAt(i)) != 0)
                inner.setAt(nullptr, i);
        }
    }
    for (DvObject* object : circle)
        delete object;
}

// Entries and values still alive that the tree does not hold: a foreign object of the document
// may have linked one through a reference that does not own it, and nothing would delete it. Only
// those no other stray holds go; each entry takes what it holds along (circles are gone by now).
void deleteMetaSetStrays(const std::unordered_set<DvObject*>& alive, const DvArray& entries) {
    std::unordered_set<const DvObject*> reached;
    collectMetaSetReached(entries, reached);
    std::vector<DvObject*> strays;
    std::unordered_set<const DvObject*> held;
    // Only gathers; nothing is deleted until the loop is done, because the lists of later strays
    // are still read here.
    for (DvObject* object : alive) {
        if (reached.count(object) != 0)
            continue;
        strays.push_back(object);
        if (object->getDTI() != &MetaSetObjectData::sDTI)
            continue;
        const auto* entry = static_cast<MetaSetObjectData*>(object);
        for (const DvArray* list : {&entry->mInnerClass, &entry->mInitPropertyList}) {
            for (u32 i = 0; i < list->getLength(); ++i)
                held.insert(list->getAt(i));
        }
    }
    // For a stray entry E holding a value V, both are strays but V is held, so E alone is deleted
    // and takes V with it. Deleting V here as well would free it twice.
    for (DvObject* object : strays) {
        if (held.count(object) == 0)
            delete object;
    }
}

// Auto-delete is switched on first, so the elements go with the clear whatever the flag was
// before.
void emptyMetaSetArray(DvArray& array) {
    array.setAutoDelete(true);
    array.clear(true);
}

} // namespace

// ---- ObjectData

MetaSetObjectData::ObjectData() {
    // Only objects made while a load runs on this thread are recorded; those created elsewhere
    // leave the ledger alone.
    if (tMetaSetLoadedObjects)
        tMetaSetLoadedObjects->insert(this);
    mInitPropertyList.setAutoDelete(true);
    mInnerClass.setAutoDelete(true);
    mCandidates.setAutoDelete(true);
}

MetaSetObjectData::~ObjectData() {
    // Taking itself out keeps the ledger to living objects. Load depends on that when it takes its
    // second copy to look for strays.
    if (tMetaSetLoadedObjects)
        tMetaSetLoadedObjects->erase(this);
    emptyMetaSetArray(mInitPropertyList);
    emptyMetaSetArray(mInnerClass);
    emptyMetaSetArray(mCandidates);
}

// What is not registered here does not reach the XML: mIndex, the candidates, the bound target and
// the owner array belong to the running program and are set again by load or createAutoObjects.
void MetaSetObjectData::registerProperties(DvPropertyList* list) {
    namespace PA = PropertyAttribute;
    DvObject::registerProperties(list);
    list->append(DvProperty(this, "mAutoCreation", PT::Bool, 0, &mAutoCreation));
    list->append(DvProperty(this, "mID", PT::U32, 0, &mID));
    list->append(DvProperty(this, "mGroup", PT::U32, 0, &mGroup));
    list->append(DvProperty(this, "mDTI", PT::U32, 0, &mDTI));
    // The class name as a readable companion to mDTI. It is transient, so the id is what
    // identifies the class in a saved document.
    list->append(
        DvProperty(this, PT::String, "DTIName", propertyGetter<PT::String, &ObjectData::getDTIName>(),
                   propertySetter<PT::String, &ObjectData::setDTIName>(), PA::Bookkeeping | PA::Transient));
    list->append(DvProperty(this, "mInitPropertyList", PT::Class, 0, &mInitPropertyList));
    list->append(DvProperty(this, "mMoveLine", PT::U32, 0, &mMoveLine));
    list->append(DvProperty(this, "mComment", PT::String, 0, &mComment));
    list->append(DvProperty(this, "mInnerClass", PT::Class, 0, &mInnerClass));
    list->append(DvProperty(this, "mClassName", PT::String, 0, &mClassName));
    list->append(DvProperty(this, "mClassIndex", PT::U32, 0, &mClassIndex));
}

const char* MetaSetObjectData::getDTIName() const {
    const DvDTI* dti = DvDTI::findById(mDTI);
    return dti ? dti->name() : nullptr;
}

void MetaSetObjectData::applyProperties(DvObject* object) {
    if (!object)
        return;
    // Values are written only when the object's class id equals the entry's; a derived class has
    // another id and takes none. The inner entries below are still tried.
    if (object->getDTI()->id() == mDTI) {
        DvPropertyList list;
        object->registerProperties(&list);
        for (u32 i = 0; i < mInitPropertyList.getLength(); ++i) {
            // A property must match in type and name. A value whose property has since been
            // renamed or given another type is passed over.
            cMetaSetPropertyData* value = metaSetValueAt(mInitPropertyList, i);
            // applyTo never writes past the entry's own elements.
            if (DvProperty* entry = list.find(value->mType, value->getName()))
                value->applyTo(*entry);
        }
    }
    if (mInnerClass.getLength() == 0)
        return;
    // Taken afresh after the values are written, so the embedded objects are looked up as the
    // object has them now.
    DvPropertyList list;
    object->registerProperties(&list);
    for (u32 i = 0; i < mInnerClass.getLength(); ++i) {
        ObjectData* inner = metaSetEntryAt(mInnerClass, i);
        DvProperty* entry = list.find(PT::Class, inner->mClassName.text());
        // Every inner entry takes this entry's element index, not its own.
        DvObject* embedded = entry ? metaSetEmbeddedAt(*entry, mClassIndex) : nullptr;
        if (embedded)
            inner->applyProperties(embedded);
    }
}

void MetaSetObjectData::bindTarget(DvObject* object) {
    mpTarget = object;
    // From here on the values' accessors work on the live object instead of the buffer.
    for (u32 i = 0; i < mInitPropertyList.getLength(); ++i)
        metaSetValueAt(mInitPropertyList, i)->bindTo(object);
    // Without an object there is no property list to find embedded objects with, so unbinding goes
    // straight through the inner entries.
    if (!object) {
        for (u32 i = 0; i < mInnerClass.getLength(); ++i)
            metaSetEntryAt(mInnerClass, i)->bindTarget(nullptr);
        return;
    }
    DvPropertyList list;
    object->registerProperties(&list);
    for (u32 i = 0; i < mInnerClass.getLength(); ++i) {
        ObjectData* inner = metaSetEntryAt(mInnerClass, i);
        DvProperty* entry = list.find(PT::Class, inner->mClassName.text());
        if (!entry)
            continue;
        entry->mIndex = 0;
        // If the embedded object is null, the call takes the unbinding branch above and releases
        // everything below that entry.
        inner->bindTarget(entry->getObject());
    }
}

// Drops the pointers through the whole tree without calling anything on the target here, in
// contrast to bindTarget, which asks the object for its properties.
void MetaSetObjectData::forgetTarget() {
    mpTarget = nullptr;
    for (u32 i = 0; i < mInitPropertyList.getLength(); ++i)
        metaSetValueAt(mInitPropertyList, i)->forgetTarget();
    for (u32 i = 0; i < mInnerClass.getLength(); ++i)
        metaSetEntryAt(mInnerClass, i)->forgetTarget();
}

void MetaSetObjectData::collectProperties() {
    // The candidates are built once; a later call returns here, before the inner entries are
    // visited.
    if (mCandidates.getLength() != 0)
        return;
    DvPropertyList list;
    // An unbound entry gets an empty list and so no candidates, but its inner entries are still
    // visited.
    if (mpTarget)
        mpTarget->registerProperties(&list);
    for (DvProperty* entry = list.first(); entry; entry = entry->mpNewer) {
        // `continue` moves on to the next property, while `break` merely leaves the switch and
        // lets the entry through to the attribute test.
        switch (static_cast<PT>(entry->type())) {
        case PT::Class:
        case PT::String:
        case PT::Group:
        case PT::PageBegin:
        case PT::PageEnd:
        case PT::GroupEnd:
            continue;
        default:
            break;
        }
        if (entry->hasAttribute(PropertyAttribute::Bookkeeping))
            continue;
        // mCandidates owns what is pushed, as its auto-delete flag was set in the constructor.
        mCandidates.push(new MetaSetPropertyCandidate(this, entry->type(), entry->mName));
    }
    for (u32 i = 0; i < mInnerClass.getLength(); ++i)
        metaSetEntryAt(mInnerClass, i)->collectProperties();
}

void MetaSetObjectData::captureValues() {
    // The test covers this entry's own values alone; inner entries carry their own target and
    // decide for themselves.
    if (mpTarget) {
        for (u32 i = 0; i < mInitPropertyList.getLength(); ++i)
            metaSetValueAt(mInitPropertyList, i)->captureFromTarget();
    }
    for (u32 i = 0; i < mInnerClass.getLength(); ++i)
        metaSetEntryAt(mInnerClass, i)->captureValues();
}

// The array is borrowed: the tree stores the pointer and never deletes it. It has to outlive every
// later use of a class reference, or be replaced by another call.
void MetaSetObjectData::setOwnerArray(DvArray* array) {
    mpOwnerArray = array;
    for (u32 i = 0; i < mInitPropertyList.getLength(); ++i)
        metaSetValueAt(mInitPropertyList, i)->setOwnerArray(array);
    for (u32 i = 0; i < mInnerClass.getLength(); ++i)
        metaSetEntryAt(mInnerClass, i)->setOwnerArray(array);
}

// ---- rMetaSetXml

rMetaSetXml::rMetaSetXml() {
    mAttr = kAttr;
    mObjectArray.setAutoDelete(true);
}

rMetaSetXml::~rMetaSetXml() {
    emptyMetaSetArray(mObjectArray);
}

void rMetaSetXml::registerProperties(DvPropertyList* list) {
    cResource::registerProperties(list);
    list->append(DvProperty(this, "mObjectArray", PT::Class, 0, &mObjectArray));
}

rMetaSetXml::ObjectData* rMetaSetXml::getObjectData(u32 index) const {
    // The index is not tested here; the callers in this code stay below the array's length.
    return metaSetEntryAt(mObjectArray, index);
}

bool rMetaSetXml::load(DvStream* stream) {
    // The old tree goes before anything is read, so a load that fails, even for want of a stream,
    // leaves the resource empty and not with its former content.
    emptyMetaSetArray(mObjectArray);
    if (!stream)
        return false;
    bool kept;
    {
        // Must be in place before the serializer creates objects and stay until the strays are
        // gone, because both the constructors and destructors of entries report to it.
        MetaSetLoadLedger ledger;
        bool loaded;
        {
            // Its own scope ends the serializer before the clean-up below starts deleting objects
            // it has read.
            ObjectSerializer serializer(kMetaSetXmlObjectTable);
            loaded = serializer.loadXml(stream, kRootName, this, SerializeMode::Scene, false) != nullptr;
        }
        // A copy, because each entry deleted below erases itself from the ledger, which would
        // invalidate an iteration over the ledger's own set.
        const std::unordered_set<DvObject*> made = ledger.mObjects;
        deleteMetaSetCircles(made, mObjectArray);
        // The document may have put anything in any array: only a tree of entries and values is kept.
        std::unordered_set<const DvObject*> seen;
        // `loaded` alone is not enough: a document can be read without error and still form no
        // proper tree.
        kept = loaded && isMetaSetEntryTree(mObjectArray, 0, seen);
        if (!kept)
            emptyMetaSetArray(mObjectArray);
        // The ledger still follows deletions here: what the tree took along is no stray.
        const std::unordered_set<DvObject*> alive = ledger.mObjects;
        deleteMetaSetStrays(alive, mObjectArray);
    }
    if (!kept)
        return false;
    mObjectArray.setAutoDelete(true);
    // The position is not part of the document, so it is numbered anew after each successful load.
    for (u32 i = 0; i < mObjectArray.getLength(); ++i)
        getObjectData(i)->mIndex = static_cast<s32>(i);
    return true;
}

bool rMetaSetXml::save(DvStream* stream) {
    if (!stream)
        return false;
    // Bound values live in the target and the buffers may be out of date, so they are fetched
    // before the tree is checked and written.
    for (u32 i = 0; i < mObjectArray.getLength(); ++i)
        getObjectData(i)->captureValues();
    // Values resized since the load are held to what a load takes, so the save loads back.
    std::unordered_set<const DvObject*> seen;
    // Checked before the serializer starts, so a refused tree puts nothing into the stream.
    if (!isMetaSetEntryTree(mObjectArray, 0, seen)) {
        PORT_LOG_ERROR(
            "effect",
            "meta-set \"%s\" not saved: its entries are no tree, or a value counts more than %u elements",
            getPath(), kMetaSetXmlMaxCount);
        return false;
    }
    ObjectSerializer serializer(kMetaSetXmlObjectTable);
    return serializer.saveXml(stream, kRootName, this, SerializeMode::Scene, false);
}

bool rMetaSetXml::saveNative(DvStream* stream) {
    if (!stream)
        return false;
    const u32 count = mObjectArray.getLength();
    // Class references count auto-creation entries; an "mst" reader counts records.
    std::vector<s32> recordOfAuto;
    // Maps the n-th auto-creation entry to its record number. With flags 1, 0, 1 the list becomes
    // {0, 2}, so a class reference to object 1 is written as record 2.
    for (u32 i = 0; i < count; ++i) {
        if (getObjectData(i)->mAutoCreation)
            recordOfAuto.push_back(static_cast<s32>(i));
    }
    StreamWriter writer(stream, kMetaSetXmlWriterBuffer, kMetaSetXmlLabels);
    writer.writeU32(kMetaSetMagic);
    writer.writeU32(0);
    writer.writeU32(count);
    // The table of record offsets comes ahead of the records. The offsets refer to labels defined
    // later, and the entry's address serves only as the label's key.
    for (u32 i = 0; i < count; ++i)
        writer.writeLabelOffset(getObjectData(i));
    for (u32 i = 0; i < count; ++i) {
        writer.defineLabel(getObjectData(i));
        writeRecord(writer, getObjectData(i), true, recordOfAuto.data(),
                    static_cast<u32>(recordOfAuto.size()));
    }
    // The writer buffers its output, so its failure state is asked for after the flush, when the
    // last bytes have gone to the stream.
    writer.flush();
    return !writer.hasFailed();
}

void rMetaSetXml::writeRecord(StreamWriter& writer, ObjectData* entry, bool topLevel, const s32* recordOfAuto,
                              u32 autoCount) {
    // The first word has two meanings: at the top level it is the auto-creation flag, 1 or 0, and
    // in an inner record the hash of the class property's name. A reader has to know the level to
    // interpret it.
    const u32 first = topLevel ? (entry->mAutoCreation ? 1u : 0u)
                               : crc32Update(entry->mClassName.text(), kMetaSetXmlCrcStart);
    const u32 values = entry->mInitPropertyList.getLength();
    const u32 inner = entry->mInnerClass.getLength();
    // Seven words in a fixed order, followed by the value offsets and then the inner offsets. The
    // two counts at the end tell a reader how many of each to expect.
    for (u32 word : {first, entry->mID, entry->mGroup, entry->mDTI, entry->mMoveLine, values, inner})
        writer.writeU32(word);
    for (u32 i = 0; i < values; ++i)
        writer.writeLabelOffset(entry->mInitPropertyList.getAt(i));
    for (u32 i = 0; i < inner; ++i)
        writer.writeLabelOffset(entry->mInnerClass.getAt(i));
    for (u32 i = 0; i < values; ++i) {
        cMetaSetPropertyData* value = metaSetValueAt(entry->mInitPropertyList, i);
        // Aligned before the label, so the offset points at the aligned header. The header is four
        // 4-byte words, 16 bytes, so the elements after it start on a 16-byte boundary too.
        writer.align(16);
        writer.defineLabel(value);
        const MetaSetValueLayout* layout = metaSetValueLayout(value->mType);
        // The elements really held, which can be fewer than mCount. With a count of 4, 2 elements
        // held and 12 file bytes each, the header says 4 and 24. A type without a layout gives 0,
        // so the loop below never touches the null layout.
        const u32 elements = layout ? value->bufferElements() : 0;
        writer.writeU32(crc32Update(value->getName(), kMetaSetXmlCrcStart));
        writer.writeU32(value->mType);
        writer.writeU32(value->mCount);
        writer.writeU32(elements * (layout ? layout->fileBytes : 0));
        const u8* buffer = value->valueBuffer();
        for (u32 k = 0; k < elements; ++k) {
            // Steps by the size in memory but writes the size in the file; the two are separate
            // fields of the layout and may differ.
            const u8* element = buffer + k * layout->bytes;
            if (value->mType == static_cast<u32>(PT::String) || value->mType == kMetaSetResourceType) {
                // Handles and pointers mean nothing in a file.
                writer.writeU32(0);
            } else if (value->mType == static_cast<u32>(PT::ClassRef)) {
                s32 position;
                std::memcpy(&position, element, sizeof position);
                // A position that is negative or past the auto-creation entries has no record and
                // becomes -1. With the map {0, 2}, 1 becomes 2 and 5 becomes -1.
                const bool known = position >= 0 && static_cast<u32>(position) < autoCount;
                writer.writeS32(known ? recordOfAuto[position] : -1);
            } else {
                writer.write(element, layout->fileBytes);
            }
        }
    }
    // The last value may end at an odd offset, after a single byte for instance, and the inner
    // records consist of 4-byte words.
    writer.align(4);
    for (u32 i = 0; i < inner; ++i) {
        writer.defineLabel(entry->mInnerClass.getAt(i));
        writeRecord(writer, metaSetEntryAt(entry->mInnerClass, i), false, recordOfAuto, autoCount);
    }
}

void rMetaSetXml::createAutoObjects(DvArray* objects) {
    if (!objects)
        return;
    // Units join their move line before any value is written.
    for (u32 i = 0; i < mObjectArray.getLength(); ++i) {
        ObjectData* entry = getObjectData(i);
        if (!entry->mAutoCreation)
            continue;
        // A failed creation is pushed as null all the same. Class references count positions in
        // this array, so leaving one out would shift those after it.
        DvObject* object = createMetaSetObject(*entry);
        addMetaSetUnit(object, entry->mMoveLine);
        objects->push(object);
    }
    // The second pass steps through the same entries in the same order, so k finds each one's
    // object. It counts from 0, which requires `objects` to be empty on entry. Values wait for
    // this pass because a class reference may point to an object created later.
    u32 k = 0;
    for (u32 i = 0; i < mObjectArray.getLength(); ++i) {
        ObjectData* entry = getObjectData(i);
        if (!entry->mAutoCreation)
            continue;
        DvObject* object = objects->getAt(k++);
        if (!object)
            continue;
        // The order matters: class references need the owner array before they are applied, the
        // stored values go in before binding makes the object the source, and the candidates are
        // collected from the bound target.
        entry->setOwnerArray(objects);
        entry->applyProperties(object);
        entry->bindTarget(object);
        entry->collectProperties();
    }
}

DvObject* rMetaSetXml::createObjectByKeyA(u32 key, bool addToUnits) {
    for (u32 i = 0; i < mObjectArray.getLength(); ++i) {
        ObjectData* entry = getObjectData(i);
        // The first entry with the key decides: if its class cannot be created the result is null,
        // and a later entry with the same key is not tried.
        if (entry->mID != key)
            continue;
        DvObject* object = createMetaSetObject(*entry);
        if (!object)
            return nullptr;
        // Here the values are in place before the unit joins its move line, the reverse of
        // createAutoObjects. The entry is not bound, so it can serve as a pattern for several
        // objects.
        entry->applyProperties(object);
        if (addToUnits)
            addMetaSetUnit(object, entry->mMoveLine);
        return object;
    }
    return nullptr;
}

void rMetaSetXml::createObjectsByKeyB(DvArray* out, u32 key, bool addToUnits) {
    for (u32 i = 0; i < mObjectArray.getLength(); ++i) {
        ObjectData* entry = getObjectData(i);
        // Takes every entry of the group, not just the first.
        if (entry->mGroup != key)
            continue;
        DvObject* object = createMetaSetObject(*entry);
        // A failed creation is left out, so `out` receives no nulls and its positions need not
        // match those of the entries.
        if (!object)
            continue;
        entry->applyProperties(object);
        if (addToUnits)
            addMetaSetUnit(object, entry->mMoveLine);
        if (out)
            out->push(object);
    }
}
