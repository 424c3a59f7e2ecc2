// Reading the binary object format. Everything in a file is outside input: every count, offset,
// size, index and number is checked against the data or the table it names before it is used, and
// a file that lies about one is refused as a whole.
#include "engine/core/reflection/object_serializer.h"
#include "engine/core/reflection/object_serializer_local.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/reflection/property_type_traits.h"
#include "engine/core/stream/dv_stream.h"
#include "engine/core/stream/stream_reader.h"

#include <algorithm>
#include <cstring>

using namespace serializer_detail;

namespace {

using T = PropertyType;

constexpr u64 kUnknownEnd = ~0ull;
// The widest element read as bytes ("rect3d_collision").
constexpr u32 kMaxElementBytes = kMaxPropertyValueBytes;
constexpr u32 kBlockChunk = 64 * 1024;

u32 load32(const u8* p) {
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}

bool isCustomType(u32 type) {
    return type >= static_cast<u32>(T::Custom) &&
           type < static_cast<u32>(T::Custom) + kCustomPropertyTypeSlots;
}

bool isTextType(u32 type) {
    return propertyEncodingOf(type) == PropertyEncoding::Text;
}

// Types read as their element size in bytes (everything but objects, texts, entries and custom
// values).
bool isByteType(u32 type) {
    return !isObjectType(type) && !isTextType(type) && !isEntryType(type) && !isCustomType(type);
}

// Types whose bytes have no encoding: a direct field takes them raw, an accessor skips them.
bool hasNoEncoding(u32 type) {
    const PropertyEncoding encoding = propertyEncodingOf(type);
    return !isCustomType(type) && (encoding == PropertyEncoding::None || encoding == PropertyEncoding::Raw);
}

// The fewest bytes one element takes in a file: a bound for counts.
u64 minimumElementBytes(u32 type, u32 elementSize) {
    if (isObjectType(type))
        return 4;
    if (isTextType(type) || isCustomType(type))
        return 1;
    if (isEntryType(type))
        return 6;
    return elementSize;
}

} // namespace

// The reader's view of the file: a position of its own and the end of the innermost object's
// contents, which no read may pass. Once a read fails every later one fails too.
class ObjectSerializer::BinaryInput {
public:
    BinaryInput(StreamReader& reader, u64 dataEnd) : mReader(reader), mLimit(dataEnd) {}

    bool ok() const { return !mFailed; }
    bool fail() {
        mFailed = true;
        return false;
    }
    u64 position() const { return mPosition; }
    u64 limit() const { return mLimit; }
    void setLimit(u64 limit) { mLimit = limit; }
    u64 remaining() const { return mLimit - mPosition; }

    u32 readU32() {
        if (!take(4))
            return 0;
        const u32 v = mReader.readU32();
        check();
        return v;
    }
    u8 readU8() {
        if (!take(1))
            return 0;
        const u8 v = mReader.readU8();
        check();
        return v;
    }
    bool read(void* buffer, u32 size) {
        if (!take(size))
            return false;
        if (mReader.read(buffer, size) != size)
            return fail();
        return true;
    }
    bool skip(u64 count) {
        if (!take(count))
            return false;
        while (count > 0) {
            const u32 step = static_cast<u32>(std::min<u64>(count, 0x40000000u));
            mReader.skip(step);
            count -= step;
        }
        return check();
    }
    // A text up to its NUL; keeps capacity - 1 characters and consumes the rest.
    bool readText(char* buffer, u32 capacity) {
        u32 kept = 0;
        for (;;) {
            const u8 c = readU8();
            if (!ok())
                break;
            if (c == 0)
                break;
            if (kept + 1 < capacity)
                buffer[kept++] = static_cast<char>(c);
        }
        buffer[kept] = 0;
        return ok();
    }

private:
    bool take(u64 count) {
        if (mFailed || count > mLimit - mPosition)
            return fail();
        mPosition += count;
        return true;
    }
    bool check() { return mReader.hasReadPastEnd() ? fail() : true; }

    StreamReader& mReader;
    u64 mPosition = 0;
    u64 mLimit;
    bool mFailed = false;
};

struct ObjectSerializer::ReadDefinition {
    DvDTI* dti;
    u32 count;
    const u8* properties; // count slots of 24 bytes in the block
    s32* hints;           // per property: where the class's list had it last time (-1 unknown)
};

DvObject* ObjectSerializer::loadBinary(DvStream* stream, u32 callerValue, DvObject* object, u32 mode) {
    (void)mode;
    if (!stream || !stream->isReadable())
        return nullptr;
    DvObject* root;
    {
        StreamReader reader(stream, kReaderBufferSize);
        root = readBinary(reader, callerValue, object);
    }
    freeReadTables();
    freeObjectTable();
    return root;
}

DvObject* ObjectSerializer::readBinary(StreamReader& reader, u32 callerValue, DvObject* object) {
    freeReadTables();
    // A stream that knows its size bounds every length in the file.
    u64 dataEnd = kUnknownEnd;
    DvStream* stream = reader.stream();
    if (stream->isSeekable()) {
        const u32 size = stream->getSize();
        const u32 at = reader.tell();
        if (size != 0)
            dataEnd = size > at ? size - at : 0;
    }
    BinaryInput in(reader, dataEnd);

    u8 bytes[sizeof(BinaryObjectHeader)];
    if (!in.read(bytes, sizeof bytes))
        return nullptr;
    BinaryObjectHeader header;
    std::memcpy(&header, bytes, sizeof header);
    static constexpr u8 kMagic[4] = {'V', 'R', 'S', 0};
    if (std::memcmp(header.magic, kMagic, 4) != 0 || header.version != kBinaryObjectVersion ||
        header.callerValue != callerValue)
        return nullptr;
    if (header.objectCount > kMaxObjects || header.definitionCount > kMaxDefinitions ||
        header.definitionBlockSize < 4ull * header.definitionCount ||
        header.definitionBlockSize > in.remaining())
        return nullptr;
    if (!readDefinitionBlock(in, header.definitionCount, header.definitionBlockSize))
        return nullptr;
    if (!allocateObjectTable(header.objectCount))
        return nullptr;

    beginReadLedger();
    DvObject* root = readObject(in, object, 0);
    settleOwnership(root);
    if (!in.ok()) {
        // A root made here has no other owner.
        if (root && !object)
            delete root;
        return nullptr;
    }
    return root;
}

bool ObjectSerializer::readDefinitionBlock(BinaryInput& in, u32 count, u32 size) {
    // Grown as the bytes arrive, so a size that the data does not back costs no more memory than
    // the data that is there.
    u32 capacity = std::min(size, kBlockChunk);
    u32 got = 0;
    if (size > 0) {
        mpDefinitionBlock = static_cast<u8*>(allocateTemporary(capacity));
        if (!mpDefinitionBlock)
            return false;
    }
    while (got < size) {
        if (got == capacity) {
            const u32 grown = static_cast<u32>(std::min<u64>(size, 2ull * capacity));
            u8* block = static_cast<u8*>(allocateTemporary(grown));
            if (!block)
                return false;
            std::memcpy(block, mpDefinitionBlock, got);
            freeTemporary(mpDefinitionBlock);
            mpDefinitionBlock = block;
            capacity = grown;
        }
        if (!in.read(mpDefinitionBlock + got, capacity - got))
            return false;
        got = capacity;
    }
    mDefinitionBlockSize = size;

    if (count == 0)
        return true;
    mpReadDefinitions =
        static_cast<ReadDefinition*>(allocateTemporary(static_cast<u64>(sizeof(ReadDefinition)) * count));
    if (!mpReadDefinitions)
        return false;
    // Every name must end inside the block: offsets up to the last NUL do.
    const u8* lastNul = nullptr;
    for (u32 i = size; i > 0; --i) {
        if (mpDefinitionBlock[i - 1] == 0) {
            lastNul = mpDefinitionBlock + i - 1;
            break;
        }
    }
    for (u32 i = 0; i < count; ++i) {
        const u32 offset = load32(mpDefinitionBlock + 4ull * i);
        if (offset > size || size - offset < 8)
            return false;
        const u8* at = mpDefinitionBlock + offset;
        const u32 classId = load32(at);
        const u32 properties = load32(at + 4) & 0x7FFFu;
        if ((size - offset - 8) / 24 < properties)
            return false;
        for (u32 k = 0; k < properties; ++k) {
            const u32 name = load32(at + 8 + 24ull * k);
            if (!lastNul || name > static_cast<u32>(lastNul - mpDefinitionBlock))
                return false;
        }
        DvDTI* dti = DvDTI::findById(classId);
        if (!dti || (mpClassFilter && !mpClassFilter(dti, mpClassFilterUser)))
            return false;
        mpReadDefinitions[i] = {dti, properties, at + 8, nullptr};
    }
    mReadDefinitionCount = count;
    return true;
}

DvObject* ObjectSerializer::readObject(BinaryInput& in, DvObject* object, u32 depth) {
    const u32 word = in.readU32();
    if (!in.ok())
        return nullptr;
    const u32 definitionIndex = (word >> 1) & kNoDefinition;
    const u32 number = word >> 16;
    const bool contents = (word & 1) != 0;
    if (definitionIndex == kNoDefinition) {
        if (contents)
            skipContents(in);
        return nullptr;
    }
    if (definitionIndex >= mReadDefinitionCount || number >= mObjectCapacity) {
        in.fail();
        return nullptr;
    }
    ReadDefinition& definition = mpReadDefinitions[definitionIndex];
    if (object)
        mpObjects[number].object = object;
    else
        object = mpObjects[number].object;
    if (!object) {
        object = definition.dti->newInstance();
        mpObjects[number].object = object;
        noteCreated(object);
    } else if (!object->isKindOf(definition.dti)) {
        object = nullptr;
    }
    if (!object) {
        if (contents)
            skipContents(in);
        return nullptr;
    }
    if (!contents)
        return object;
    if (depth >= kMaxNesting) {
        in.fail();
        return object;
    }

    noteObjectOpened(object);
    const u64 start = in.position();
    const u32 length = in.readU32();
    if (!in.ok())
        return object;
    if (length < 4 || length - 4 > in.remaining()) {
        in.fail();
        return object;
    }
    const u64 outerLimit = in.limit();
    in.setLimit(start + length);

    DvPropertyList list;
    object->registerProperties(&list);
    const u32 entryCount = list.count();
    DvProperty** entries = nullptr;
    if (entryCount > 0) {
        entries =
            static_cast<DvProperty**>(allocateTemporary(static_cast<u64>(sizeof(DvProperty*)) * entryCount));
        if (!entries) {
            in.fail();
            return object;
        }
        u32 i = 0;
        for (DvProperty* entry = list.first(); entry; entry = entry->mpNewer)
            entries[i++] = entry;
    }
    for (u32 k = 0; k < definition.count && in.ok(); ++k) {
        const u32 descriptor = load32(definition.properties + 24ull * k + 4);
        const u32 type = descriptor & 0xFFu;
        const u32 elementSize = (descriptor >> 16) & 0x7FFFu;
        DvProperty* entry = findClassEntry(definition, k, entries, entryCount);
        if (!entry)
            skipPropertyValues(in, type, elementSize);
        else if (entry->isAccessor())
            readAccessorValues(in, *entry, type, elementSize, depth);
        else
            readFieldValues(in, *entry, type, elementSize, depth);
    }
    freeTemporary(entries);
    // Bytes the definition does not account for belong to no property.
    if (in.ok() && in.position() < in.limit())
        in.skip(in.limit() - in.position());
    in.setLimit(outerLimit);
    return object;
}

DvProperty* ObjectSerializer::findClassEntry(ReadDefinition& definition, u32 index, DvProperty** entries,
                                             u32 entryCount) {
    const u8* slot = definition.properties + 24ull * index;
    const char* name = reinterpret_cast<const char*>(mpDefinitionBlock + load32(slot));
    const u32 type = load32(slot + 4) & 0xFFu;
    // An entry the writer never writes is never read either: a file naming one would reach state
    // the object keeps for itself (a reference count, a borrowed pointer).
    auto matches = [&](const DvProperty* entry) {
        return (entry->type() & 0xFFu) == type &&
               !entry->hasAttribute(PropertyAttribute::Transient | PropertyAttribute::NoBinary) &&
               std::strcmp(entry->mName ? entry->mName : "", name) == 0;
    };
    // Objects of one class list their entries alike: the place found for the first object is
    // tried first.
    if (!definition.hints && definition.count > 0) {
        definition.hints =
            static_cast<s32*>(allocateTemporary(static_cast<u64>(sizeof(s32)) * definition.count));
        if (definition.hints)
            std::fill(definition.hints, definition.hints + definition.count, -1);
    }
    const s32 hint = definition.hints ? definition.hints[index] : -1;
    if (hint >= 0 && static_cast<u32>(hint) < entryCount && matches(entries[hint]))
        return entries[hint];
    // Newest first, so a derived class's entry hides its base's.
    for (u32 i = entryCount; i > 0; --i) {
        if (matches(entries[i - 1])) {
            if (definition.hints)
                definition.hints[index] = static_cast<s32>(i - 1);
            return entries[i - 1];
        }
    }
    return nullptr;
}

bool ObjectSerializer::skipContents(BinaryInput& in) {
    const u32 length = in.readU32();
    if (!in.ok())
        return false;
    if (length < 4)
        return in.fail();
    return in.skip(length - 4);
}

bool ObjectSerializer::skipPropertyValues(BinaryInput& in, u32 type, u32 elementSize) {
    const u32 count = in.readU32();
    if (!in.ok())
        return false;
    const u64 minimum = minimumElementBytes(type, elementSize);
    if (minimum > 0 && count > in.remaining() / minimum)
        return in.fail();
    if (isByteType(type))
        return in.skip(static_cast<u64>(count) * elementSize);
    for (u32 i = 0; i < count && in.ok(); ++i)
        skipElement(in, type, elementSize);
    return in.ok();
}

bool ObjectSerializer::skipElement(BinaryInput& in, u32 type, u32 elementSize) {
    char scratch[kTextCapacity];
    if (isObjectType(type)) {
        const u32 word = in.readU32();
        return (word & 1) ? skipContents(in) : in.ok();
    }
    if (isTextType(type))
        return in.readText(scratch, sizeof scratch);
    if (isEntryType(type)) {
        in.readU32();
        in.readU8();
        return in.readText(scratch, sizeof scratch);
    }
    if (isCustomType(type))
        return readCustomTexts(in, nullptr);
    return in.skip(elementSize);
}

bool ObjectSerializer::readFieldValues(BinaryInput& in, DvProperty& entry, u32 type, u32 elementSize,
                                       u32 depth) {
    const u32 count = in.readU32();
    if (!in.ok())
        return false;
    const u64 minimum = minimumElementBytes(type, elementSize);
    if (minimum > 0 && count > in.remaining() / minimum)
        return in.fail();
    if (minimum == 0)
        return true;
    u32 stored = count;
    if (isByteType(type)) {
        // Elements past the field's are skipped together.
        const u32 capacity = entry.isArray() ? entry.mCount : 1;
        stored = std::min(count, capacity);
    }
    for (u32 i = 0; i < stored && in.ok(); ++i) {
        entry.mIndex = i;
        readElement(in, entry, type, elementSize, depth);
    }
    if (stored < count)
        in.skip(static_cast<u64>(count - stored) * elementSize);
    return in.ok();
}

bool ObjectSerializer::readAccessorValues(BinaryInput& in, DvProperty& entry, u32 type, u32 elementSize,
                                          u32 depth) {
    const u32 count = in.readU32();
    if (!in.ok())
        return false;
    const u64 minimum = minimumElementBytes(type, elementSize);
    if (minimum > 0 && count > in.remaining() / minimum)
        return in.fail();
    // Elements without bytes carry nothing to store.
    if (minimum == 0)
        return true;
    u32 capacity = 1;
    if (entry.isArray()) {
        if (!noteArrayFill(entry)) {
            for (u32 i = 0; i < count && in.ok(); ++i)
                skipElement(in, type, elementSize);
            return in.ok();
        }
        entry.setCount(count);
        // No setter is called past the count the object took.
        capacity = entry.getCount();
    }
    for (u32 i = 0; i < count && in.ok(); ++i) {
        entry.mIndex = i;
        if (i < capacity)
            readElement(in, entry, type, elementSize, depth);
        else
            skipElement(in, type, elementSize);
    }
    return in.ok();
}

bool ObjectSerializer::readElement(BinaryInput& in, DvProperty& entry, u32 type, u32 elementSize, u32 depth) {
    const bool accessor = entry.isAccessor();
    if (isObjectType(type)) {
        DvObject* target = entry.getObject();
        // Without a place to keep it, an object made here would belong to nobody.
        const bool canStore = accessor
                                  ? (target || entry.mSetter)
                                  : (type == static_cast<u32>(T::Class) ? target != nullptr
                                                                        : entry.elementAddress() != nullptr);
        if (!canStore)
            return skipElement(in, type, elementSize);
        DvObject* loaded = readObject(in, target, depth + 1);
        if (accessor || type == static_cast<u32>(T::ClassRef)) {
            entry.setObject(loaded);
            noteStored(entry, loaded, loaded == target);
        }
        return in.ok();
    }
    if (isTextType(type)) {
        char text[kTextCapacity];
        if (!in.readText(text, sizeof text))
            return false;
        const char* value = text;
        propertyTypeTraits(type)->codec->set(entry, &value);
        return true;
    }
    if (isEntryType(type))
        return readPropertyReference(in, &entry);
    if (isCustomType(type))
        return readCustomTexts(in, &entry);

    // Bytes of the element's own size; a file whose element size differs for the type carries
    // another layout, which is skipped.
    if (elementSize != propertyElementSize(type) || elementSize > kMaxElementBytes)
        return in.skip(elementSize);
    alignas(kPropertyValueAlignment) u8 bytes[kMaxElementBytes];
    void* at = nullptr;
    if (!accessor) {
        at = entry.elementAddress();
        if (!at || propertyValueStride(type) != elementSize)
            return in.skip(elementSize);
    } else if (hasNoEncoding(type)) {
        return in.skip(elementSize);
    }
    if (!in.read(bytes, elementSize))
        return false;
    // A bool is 0 or 1 in memory.
    if (type == static_cast<u32>(T::Bool))
        bytes[0] = bytes[0] != 0 ? 1 : 0;
    if (accessor) {
        propertyTypeTraits(type)->codec->set(entry, bytes);
        return true;
    }
    // The last three words of a rect3d_xz carry nothing and are left as they are.
    std::memcpy(at, bytes, type == static_cast<u32>(T::Rect3dXZ) ? 36 : elementSize);
    return true;
}

bool ObjectSerializer::readPropertyReference(BinaryInput& in, DvProperty* target) {
    char name[kTextCapacity];
    const u32 word = in.readU32();
    const u8 type = in.readU8();
    if (!in.readText(name, sizeof name))
        return false;
    if (!target)
        return true;
    const u32 definitionIndex = (word >> 1) & kNoDefinition;
    const u32 number = word >> 16;
    if (definitionIndex == kNoDefinition || number >= mObjectCapacity || !mpObjects[number].object)
        return true;
    DvPropertyList list;
    mpObjects[number].object->registerProperties(&list);
    const DvProperty* found = list.find(type, name);
    if (!found)
        return true;
    DvProperty value = *found;
    // The owner's list is gone after this: the stored entry keeps no links into it.
    value.mpNewer = nullptr;
    value.mpOlder = nullptr;
    target->setPropertyEntry(value);
    return true;
}

bool ObjectSerializer::readCustomTexts(BinaryInput& in, DvProperty* target) {
    char scratch[kCustomTextCapacity];
    const u32 count = in.readU8();
    for (u32 k = 0; k < count && in.ok(); ++k)
        in.readText(k < kCustomTextCount ? mCustomTexts[k] : scratch, kCustomTextCapacity);
    if (!in.ok())
        return false;
    if (target) {
        if (CustomPropertyType* handler = getCustomPropertyType(target->type()))
            handler->fromTexts(*target, mCustomPairs, std::min(count, kCustomTextCount));
    }
    return true;
}

void ObjectSerializer::freeReadTables() {
    if (mpReadDefinitions) {
        for (u32 i = 0; i < mReadDefinitionCount; ++i)
            freeTemporary(mpReadDefinitions[i].hints);
    }
    freeTemporary(mpReadDefinitions);
    mpReadDefinitions = nullptr;
    mReadDefinitionCount = 0;
    freeTemporary(mpDefinitionBlock);
    mpDefinitionBlock = nullptr;
    mDefinitionBlockSize = 0;
}
