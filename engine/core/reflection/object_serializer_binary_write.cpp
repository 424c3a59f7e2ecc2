// Writing the binary object format: collect the classes, check the limits, then write the header,
// the definition block and the root's object record.
#include "engine/core/reflection/object_serializer.h"
#include "engine/core/reflection/object_serializer_local.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/reflection/property_type_traits.h"
#include "engine/core/stream/dv_stream.h"
#include "engine/core/stream/stream_writer.h"

#include <algorithm>
#include <cstring>

using namespace serializer_detail;

namespace {

using T = PropertyType;

// The binary format's descriptor word: type, attribute low byte, element size.
u32 descriptorOf(const DvProperty& entry) {
    // Only the low attribute byte goes into the word, so bits from Config (0x0100) up are left out
    // of the file. A U32 entry (type 6) with the Array bit (0x20) and an element size of 4 gives
    // 0x00042006. The size mask leaves bit 31 clear.
    return (entry.type() & 0xFFu) | ((entry.attributes() & 0xFFu) << 8) |
           ((entry.getElementSize() & 0x7FFFu) << 16);
}

// Counting, filling and comparing a definition, collecting references and writing records all
// filter through this one test. If one of them used another filter, the records would no longer
// line up with the definitions.
bool isWritten(const DvProperty& entry, u32 mode) {
    return isPropertySelected(entry, mode) && !entry.hasAttribute(PropertyAttribute::NoBinary);
}

// A single value counts as one element whatever getCount gives: mCount is 0 by default, holds the
// argument in an event32 entry, and an accessor without a count getter reports 0.
u32 elementCount(const DvProperty& entry) {
    return entry.isArray() ? entry.getCount() : 1;
}

// A growing stack of objects still to be collected.
class ObjectStack {
public:
    ~ObjectStack() { freeTemporary(mpItems); }
    // Grows to 256, 512, 1024 and so on. When the allocation fails the old items are still held,
    // and the destructor frees them.
    bool push(DvObject* object) {
        if (mSize == mCapacity) {
            const u32 capacity = mCapacity ? mCapacity * 2 : 256;
            auto* items =
                static_cast<DvObject**>(allocateTemporary(static_cast<u64>(sizeof(DvObject*)) * capacity));
            if (!items)
                return false;
            if (mpItems)
                std::memcpy(items, mpItems, sizeof(DvObject*) * mSize);
            freeTemporary(mpItems);
            mpItems = items;
            mCapacity = capacity;
        }
        mpItems[mSize++] = object;
        return true;
    }
    // The caller checks size() first; on an empty stack the index would wrap below zero.
    DvObject* pop() { return mpItems[--mSize]; }
    u32 size() const { return mSize; }
    // Reverses the items from `from` on, so they pop in the order they were pushed.
    void reverseFrom(u32 from) { std::reverse(mpItems + from, mpItems + mSize); }

private:
    DvObject** mpItems = nullptr;
    u32 mSize = 0;
    u32 mCapacity = 0;
};

void put(StreamWriter* writer, const void* bytes, u32 size) {
    if (writer)
        writer->write(bytes, size);
}

// A number of 1, 2, 4 or 8 bytes, through the writer's typed writes.
void putNumber(StreamWriter& writer, const u8* value, u32 size) {
    u64 bits = 0;
    std::memcpy(&bits, value, size);
    switch (size) {
    case 1:
        writer.writeU8(static_cast<u8>(bits));
        break;
    case 2:
        writer.writeU16(static_cast<u16>(bits));
        break;
    case 4:
        writer.writeU32(static_cast<u32>(bits));
        break;
    default:
        writer.writeU64(bits);
        break;
    }
}

} // namespace

// The struct and its words share one allocation, with the words right behind the struct, so a
// single free releases both. Its address also serves as the label under which the writer records
// where the definition starts, so it must not move while the block is written.
struct ObjectSerializer::WriteDefinition {
    u32 classId;
    u32 count;
    u32* words; // per property: name offset in the pool, descriptor word
};

// The flush comes before hasFailed so that an error while emptying the buffer still turns the
// result to false. The tables are freed on success and failure alike, after the writer that used
// their addresses as labels is gone.
bool ObjectSerializer::saveBinary(DvStream* stream, u32 callerValue, DvObject* root, u32 mode,
                                  const DvDTI* rootClass) {
    if (!stream || !stream->isWritable())
        return false;
    bool ok;
    {
        StreamWriter writer(stream, kWriterBufferSize, kWriterLabelCapacity);
        ok = writeBinary(writer, callerValue, root, mode, rootClass);
        writer.flush();
        ok = ok && !writer.hasFailed();
    }
    freeWriteTables();
    freeObjectTable();
    return ok;
}

// Works in three walks over the objects: collectDefinitions finds the classes, writeObject with a
// null writer tests the records, and writeObject with the real writer puts them out. The last two
// run the same code in the same order, so they hand out the same numbers.
bool ObjectSerializer::writeBinary(StreamWriter& writer, u32 callerValue, DvObject* root, u32 mode,
                                   const DvDTI* rootClass) {
    freeWriteTables();
    mppWriteDefinitions = static_cast<WriteDefinition**>(
        allocateTemporary(static_cast<u64>(sizeof(WriteDefinition*)) * kMaxDefinitions));
    // Only the used part of the pool is ever read.
    mpNamePool = static_cast<char*>(allocateTemporary(kNamePoolSize, false));
    if (!mppWriteDefinitions || !mpNamePool || !allocateObjectTable(mInitialCapacity))
        return false;

    // Everything that can refuse the save is checked before the first byte goes out.
    if (!collectDefinitions(root, mode, rootClass))
        return false;
    // The collection has already entered the objects in the table. writeObject must meet them as
    // new, because it stores an object's definition index in its state only when it adds the
    // object.
    resetObjectCount();
    if (!writeObject(nullptr, root, true, mode, rootClass, 0))
        return false;

    // Rounds the pool up to a multiple of 4: 13 used bytes give 16, and three zero bytes are
    // written after the names.
    const u32 poolSize = (mNamePoolUsed + 3) & ~3u;
    u64 definitionsSize = 0;
    // Each definition takes two head words and six words per property. Two definitions with 3 and
    // 1 properties need 80 + 32 = 112 bytes; with the 8 bytes of their offsets in front, the names
    // start at 120.
    for (u32 i = 0; i < mDefinitionCount; ++i)
        definitionsSize += 8 + 24ull * mppWriteDefinitions[i]->count;
    const u64 poolStart = 4ull * mDefinitionCount + definitionsSize;
    const u64 blockSize = poolStart + poolSize;
    // Label values are 31 bits.
    if (blockSize > 0x7FFFFFFFull)
        return false;

    const u32 start = writer.tell();
    const u8 magic[4] = {'V', 'R', 'S', 0};
    writer.write(magic, 4);
    writer.writeU16(kBinaryObjectVersion);
    // Only the low 16 bits of the caller's value are kept.
    writer.writeU16(static_cast<u16>(callerValue));
    writer.writeU32(0); // the object count, patched below
    writer.writeU32(0);
    writer.writeU32(mDefinitionCount);
    writer.writeU32(static_cast<u32>(blockSize));

    writer.beginLabelScope();
    for (u32 i = 0; i < mDefinitionCount; ++i)
        writer.writeLabelOffset(mppWriteDefinitions[i]);
    for (u32 i = 0; i < mDefinitionCount; ++i) {
        const WriteDefinition& definition = *mppWriteDefinitions[i];
        writer.defineLabel(&definition);
        writer.writeU32(definition.classId);
        writer.writeU32(definition.count);
        for (u32 k = 0; k < definition.count; ++k) {
            // Name offsets count from the start of the block, where the definition offsets begin.
            // With the pool at 120, a name at pool offset 13 is written as 133.
            writer.writeU32(static_cast<u32>(poolStart) + definition.words[2 * k]);
            writer.writeU32(definition.words[2 * k + 1]);
            for (int z = 0; z < 4; ++z)
                writer.writeU32(0);
        }
    }
    writer.write(mpNamePool, mNamePoolUsed);
    for (u32 i = mNamePoolUsed; i < poolSize; ++i)
        writer.writeU8(0);
    writer.endLabelScope();

    // The test walk has marked the objects as written. Without this reset the root would go out as
    // a bare reference with no contents.
    resetObjectCount();
    if (!writeObject(&writer, root, true, mode, rootClass, 0))
        return false;

    const u32 end = writer.tell();
    // The object count sits 8 bytes after the start: 4 of magic and two 16-bit values. Measuring
    // from `start` lets the object be saved in the middle of a stream, and the last seek puts the
    // position back behind the record.
    if (writer.seek(static_cast<s32>(start + 8), DvStream::kSeekBegin) != start + 8)
        return false;
    writer.writeU32(mObjectCount);
    return writer.seek(static_cast<s32>(end), DvStream::kSeekBegin) == end;
}

// The root is handled first, so its definition gets index 0, which writeObject relies on when a
// root class is given. Targets of ReferenceOnly entries are collected too, since a bare reference
// also carries a definition index.
bool ObjectSerializer::collectDefinitions(DvObject* root, u32 mode, const DvDTI* rootClass) {
    // Depth first, in property order, like a recursive walk, but on a stack of our own: a long
    // chain of references must not exhaust the thread's stack.
    ObjectStack pending;
    if (!pending.push(root))
        return false;
    bool isRoot = true;
    while (pending.size() > 0) {
        DvObject* object = pending.pop();
        const DvDTI* asClass = isRoot ? rootClass : nullptr;
        isRoot = false;
        // Skipping known objects handles shared targets and also ends the walk on cycles. A null
        // can only be the root here, as null targets are not pushed.
        if (!object || findObject(object) >= 0)
            continue;
        if (addObject(object) < 0)
            return false;
        DvPropertyList list;
        object->registerProperties(&list);
        // The given class stands in for the root's own class; the other objects are filed under
        // their own.
        const u32 classId = (asClass ? asClass : object->getDTI())->id();
        if (definitionIndex(classId) == kNoDefinition && !addDefinition(classId, list, mode))
            return false;
        const u32 mark = pending.size();
        for (DvProperty* entry = list.first(); entry; entry = entry->mpNewer) {
            if (!isWritten(*entry, mode) || !isObjectType(entry->type()))
                continue;
            const u32 count = elementCount(*entry);
            for (u32 i = 0; i < count; ++i) {
                entry->mIndex = i;
                if (DvObject* target = entry->getObject(); target && !pending.push(target))
                    return false;
            }
        }
        // With targets A and B pushed in that order, B would pop first; after the reversal A does,
        // followed by everything below it, and then B.
        pending.reverseFrom(mark);
    }
    return true;
}

// The key is the class id plus one, so id 0 is looked up as key 1. addDefinition inserts with the
// same shift.
u32 ObjectSerializer::definitionIndex(u32 classId) const {
    const s64 index = mDefinitionIndex.find(static_cast<std::uintptr_t>(classId) + 1);
    return index < 0 ? kNoDefinition : static_cast<u32>(index);
}

// Walks the list twice, first to size the allocation and then to fill it. The first object met of
// a class sets the definition; later ones are held against it by matchesDefinition.
bool ObjectSerializer::addDefinition(u32 classId, const DvPropertyList& list, u32 mode) {
    if (mDefinitionCount >= kMaxDefinitions)
        return false;
    u32 count = 0;
    for (const DvProperty* entry = list.first(); entry; entry = entry->mpNewer)
        count += isWritten(*entry, mode) ? 1 : 0;
    // The count word has 15 bits.
    if (count > 0x7FFF)
        return false;
    auto* definition =
        static_cast<WriteDefinition*>(allocateTemporary(sizeof(WriteDefinition) + 8ull * count));
    if (!definition)
        return false;
    definition->classId = classId;
    definition->count = count;
    definition->words = reinterpret_cast<u32*>(definition + 1);
    mppWriteDefinitions[mDefinitionCount] = definition;
    // The definition has to be freed here because it isn't counted yet, and freeWriteTables stops
    // at mDefinitionCount. Once counted, a failure further down can leave the freeing to that
    // method.
    if (!mDefinitionIndex.insert(static_cast<std::uintptr_t>(classId) + 1, mDefinitionCount)) {
        freeTemporary(definition);
        return false;
    }
    ++mDefinitionCount;
    u32 k = 0;
    for (const DvProperty* entry = list.first(); entry; entry = entry->mpNewer) {
        if (!isWritten(*entry, mode))
            continue;
        const s64 name = internName(entry->mName ? entry->mName : "");
        if (name < 0)
            return false;
        definition->words[2 * k] = static_cast<u32>(name);
        definition->words[2 * k + 1] = descriptorOf(*entry);
        ++k;
    }
    return true;
}

// Returns the name's offset in the pool, storing each distinct text once, or -1 when the pool or
// the index can't take it. The checksum only narrows the search; the strcmp decides, so two names
// with equal checksums keep separate entries.
s64 ObjectSerializer::internName(const char* name) {
    const std::uintptr_t key = static_cast<std::uintptr_t>(crc32Update(name, 0xFFFFFFFFu)) + 1;
    const s64 found =
        mNameIndex.findMatch(key, [&](u32 offset) { return std::strcmp(mpNamePool + offset, name) == 0; });
    if (found >= 0)
        return found;
    // The length includes the terminator: a first name "id" takes offsets 0 to 2 and the next one
    // starts at 3.
    const u64 length = std::strlen(name) + 1;
    if (mNamePoolUsed + length > kNamePoolSize)
        return -1;
    const u32 offset = mNamePoolUsed;
    std::memcpy(mpNamePool + offset, name, length);
    if (!mNameIndex.insert(key, offset))
        return -1;
    mNamePoolUsed += static_cast<u32>(length);
    return offset;
}

// Compares types and names in order. Element counts may differ between objects of a class, since
// each record writes its own.
bool ObjectSerializer::matchesDefinition(const WriteDefinition& definition, const DvPropertyList& list,
                                         u32 mode) const {
    u32 k = 0;
    for (const DvProperty* entry = list.first(); entry; entry = entry->mpNewer) {
        if (!isWritten(*entry, mode))
            continue;
        // The bound is tested first so that an object with extra properties never reads past the
        // definition's words.
        if (k >= definition.count || (definition.words[2 * k + 1] & 0xFFu) != (entry->type() & 0xFFu) ||
            std::strcmp(mpNamePool + definition.words[2 * k], entry->mName ? entry->mName : "") != 0)
            return false;
        ++k;
    }
    return k == definition.count;
}

// Has the layout of writeObject's reference word with the contents bit clear: object 3 with
// definition 2 gives 0x00030004. An owner the walk hasn't reached yet has no number, so it is
// named by its class alone.
u32 ObjectSerializer::ownerReference(const DvObject* owner) const {
    if (!owner)
        return kNullReference;
    const s32 number = findObject(owner);
    if (number < 0)
        return (kUnnumberedOwner << 16) | (definitionIndex(owner->getDTI()->id()) << 1);
    return (static_cast<u32>(number) << 16) | ((mpObjects[number].state & kNoDefinition) << 1);
}

// Writes a reference word and, at most once per object, the contents after it. An object first met
// through a ReferenceOnly entry gets its number there and its contents at a later entry that
// allows them.
bool ObjectSerializer::writeObject(StreamWriter* writer, DvObject* object, bool withContents, u32 mode,
                                   const DvDTI* rootClass, u32 depth) {
    if (!object) {
        if (writer)
            writer->writeU32(kNullReference);
        return true;
    }
    const u32 definition = rootClass ? 0 : definitionIndex(object->getDTI()->id());
    s32 number = findObject(object);
    bool contents = withContents;
    if (number >= 0) {
        if (mpObjects[number].state & kContentsWritten)
            contents = false;
    } else {
        number = addObject(object);
        if (number < 0)
            return false;
        mpObjects[number].state = definition;
    }
    // The number is in the upper half, the definition index from bit 1 and the contents flag in
    // bit 0: object 5 with definition 2 and contents gives 0x00050005.
    if (writer)
        writer->writeU32((static_cast<u32>(number) << 16) | (definition << 1) | (contents ? 1u : 0u));
    if (!contents)
        return true;
    // Each open record takes one of the writer's label scopes; one more would not fit.
    if (depth >= kMaxNesting || definition == kNoDefinition)
        return false;

    DvPropertyList list;
    object->registerProperties(&list);
    // The reader reads every object of a class by the one definition.
    if (!matchesDefinition(*mppWriteDefinitions[definition], list, mode))
        return false;
    if (writer) {
        writer->beginLabelScope();
        // The label is defined after the last property, so this offset leads to the end of the
        // record.
        writer->writeLabelOffset(object);
    }
    // Set before the properties are written, so a reference back to this object from inside its
    // own contents becomes a bare reference instead of nesting again.
    mpObjects[number].state |= kContentsWritten;
    for (DvProperty* entry = list.first(); entry; entry = entry->mpNewer) {
        if (!isWritten(*entry, mode))
            continue;
        const u32 count = elementCount(*entry);
        if (writer)
            writer->writeU32(count);
        for (u32 i = 0; i < count; ++i) {
            entry->mIndex = i;
            if (!writeElement(writer, *entry, mode, depth))
                return false;
        }
    }
    if (writer) {
        writer->defineLabel(object);
        writer->endLabelScope();
    }
    return true;
}

bool ObjectSerializer::writeElement(StreamWriter* writer, DvProperty& entry, u32 mode, u32 depth) {
    const u32 type = entry.type();
    // Objects are followed even without a writer, because the test walk has to reach every record.
    // Other values return just below without being read.
    if (isObjectType(type)) {
        return writeObject(writer, entry.getObject(), !entry.hasAttribute(PropertyAttribute::ReferenceOnly),
                           mode, nullptr, depth + 1);
    }
    if (!writer)
        return true;
    if (type >= static_cast<u32>(T::Custom) &&
        type < static_cast<u32>(T::Custom) + kCustomPropertyTypeSlots) {
        PropertyTextPair pairs[kCustomTextCount] = {};
        CustomPropertyType* handler = getCustomPropertyType(type);
        // Without a handler the count is 0, and the value is a single zero byte.
        const u32 count = handler ? std::min(handler->toTexts(entry, pairs), kCustomTextCount) : 0;
        writer->writeU8(static_cast<u8>(count));
        for (u32 k = 0; k < count; ++k)
            writer->writeString(pairs[k].text ? pairs[k].text : "");
        return true;
    }
    const PropertyTypeTraits* traits = propertyTypeTraits(type);
    // Nothing follows the element count for a type without traits.
    if (!traits)
        return true;
    const u32 size = traits->elementSize;
    alignas(kPropertyValueAlignment) u8 value[kMaxPropertyValueBytes];
    switch (traits->encoding) {
    case PropertyEncoding::None:
    case PropertyEncoding::Object:
        break;
    case PropertyEncoding::Text:
        writer->writeString(entry.getString());
        break;
    case PropertyEncoding::Entry: {
        const DvProperty target = entry.getPropertyEntry();
        // Only the entry's owner, type and name are stored, not the value it leads to.
        writer->writeU32(ownerReference(target.mpOwner));
        writer->writeU8(static_cast<u8>(target.type()));
        writer->writeString(target.mName ? target.mName : "");
        break;
    }
    case PropertyEncoding::Number:
        traits->codec->get(entry, value);
        // A bool is 0 or 1 in files.
        if (type == static_cast<u32>(T::Bool))
            value[0] = value[0] != 0 ? 1 : 0;
        putNumber(*writer, value, size);
        break;
    case PropertyEncoding::Bytes:
        traits->codec->get(entry, value);
        put(writer, value, size);
        break;
    case PropertyEncoding::Raw:
        // No encoding of its own: its element size in bytes, as the reader skips or reads it.
        if (size == 0)
            break;
        if (const void* at = entry.elementAddress()) {
            put(writer, at, size);
        } else if (entry.isAccessor() && traits->codec) {
            traits->codec->get(entry, value);
            put(writer, value, size);
        } else {
            // With no address and no codec to ask, zeros fill the element's place so that whatever
            // follows keeps its position.
            for (u32 i = 0; i < size; ++i)
                writer->writeU8(0);
        }
        break;
    }
    return true;
}

// Can be called repeatedly: the pointers and counts are cleared, so a second call finds no
// definitions to free. The definitions go before the count that bounds the loop is reset.
void ObjectSerializer::freeWriteTables() {
    if (mppWriteDefinitions) {
        for (u32 i = 0; i < mDefinitionCount; ++i)
            freeTemporary(mppWriteDefinitions[i]);
    }
    freeTemporary(mppWriteDefinitions);
    mppWriteDefinitions = nullptr;
    mDefinitionCount = 0;
    freeTemporary(mpNamePool);
    mpNamePool = nullptr;
    mNamePoolUsed = 0;
    mDefinitionIndex.release();
    mNameIndex.release();
}
