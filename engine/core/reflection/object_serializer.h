#pragma once

#include "engine/core/classes/object.h"
#include "engine/core/reflection/property.h"
#include "port/sys/types.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class DvArray;
class DvPropertyList;
class DvStream;
class StreamReader;
class StreamWriter;
class XmlWriter;

// Which properties a save or load selects. Transient properties are never saved.
namespace SerializeMode {
inline constexpr u32 Scene = 0;  // not Config, unless SceneToo
inline constexpr u32 Config = 1; // only Config
inline constexpr u32 All = 2;    // any other value: every property
} // namespace SerializeMode

// True when `entry` takes part in a save under `mode` (the binary writer also drops NoBinary).
bool isPropertySelected(const DvProperty& entry, u32 mode);

// The 24 bytes at the start of a binary object file ("VRS", version 15). Little-endian.
struct BinaryObjectHeader {
    u8 magic[4];             // "VRS" and a zero byte
    u16 version;             // kBinaryObjectVersion
    u16 callerValue;         // the caller's kind of file; a reader expecting another refuses it
    u32 objectCount;         // distinct objects written: the reader's object table
    u32 reserved;            // 0
    u32 definitionCount;     // class definitions in the block that follows
    u32 definitionBlockSize; // bytes: offset table, definitions, name pool
};
static_assert(sizeof(BinaryObjectHeader) == 24);

inline constexpr u16 kBinaryObjectVersion = 15;

// Saves a graph of engine objects (a root and every object its "class" and "classref" properties
// reach) through the objects' property lists, and loads it back. One serializer serves one save or
// one load: make it on the stack, call one operation, drop it. Its tables live only during the call
// (TEMPORARY category). One thread.
class ObjectSerializer {
public:
    // One object of a file. The position in the table is the object's number in that file.
    struct ObjectEntry {
        DvObject* object;
        // Binary writer: kContentsWritten once the object's contents are out, bits 0-14 the index
        // of its definition. The XML form keeps its own flags here.
        u32 state;
    };
    static constexpr u32 kContentsWritten = 0x80000000u;

    // Limits of the binary format and of this writer.
    static constexpr u32 kMaxObjects = 0x10000;       // object numbers are 16 bits
    static constexpr u32 kMaxDefinitions = 4096;      // the definition table
    static constexpr u32 kNamePoolSize = 1024 * 1024; // names with their NULs, padded to 4
    static constexpr u32 kMaxNesting = 63;            // open object records (one label scope each)
    static constexpr u32 kTextCapacity = 512;         // a text read back keeps 511 characters
    static constexpr u32 kCustomTextCapacity = 128;   // a custom-type text read back keeps 127
    static constexpr u32 kCustomTextCount = 4;        // texts of one custom value
    static constexpr u32 kWriterBufferSize = 4096;
    static constexpr u32 kWriterLabelCapacity = 4096;
    static constexpr u32 kReaderBufferSize = 4096;

    // Reference words of object records.
    static constexpr u32 kNoDefinition = 0x7FFF;
    static constexpr u32 kNullReference = 0xFFFE;   // no object: definition 0x7FFF, number 0
    static constexpr u32 kUnnumberedOwner = 0xFFFF; // a property's owner without a record yet

    // `objectCapacity`: the first size of the object table (callers pass 0x10000); a writer's table
    // doubles when full, up to kMaxObjects.
    explicit ObjectSerializer(u32 objectCapacity);
    ~ObjectSerializer();
    ObjectSerializer(const ObjectSerializer&) = delete;
    ObjectSerializer& operator=(const ObjectSerializer&) = delete;

    // Writes `root` and what it reaches in the binary format. `rootClass`, when given, is the class
    // the root's definition names (its properties are still the root's own). False, with nothing
    // written, when the stream is not writable, the graph passes a limit of the format (4096
    // classes, 1 MiB of names, 65536 objects, 63 nested object records), or two objects of one class
    // list different properties (the reader reads every object of a class by one definition); false
    // as well when the stream refuses bytes or a placeholder cannot be patched (a stream that cannot
    // seek back), the bytes then being an unfinished file.
    bool saveBinary(DvStream* stream, u32 callerValue, DvObject* root, u32 mode, const DvDTI* rootClass);

    // Reads a binary object file. With `object` the root's contents are loaded into it; without,
    // the root is created from its class. Returns the root, or null when the stream is unreadable,
    // the header's magic, version or caller value differ, a class id is unknown, or the file is
    // inconsistent (short, or a count, offset, size or nesting depth that its own data does not
    // back). A root created here is destroyed when the load fails. `mode` is not used: the file
    // says which properties are present.
    DvObject* loadBinary(DvStream* stream, u32 callerValue, DvObject* object, u32 mode);

    // The classes a binary load may make: a file whose definitions name a class the filter
    // refuses is refused before any object is made. Without one (the default) every registered
    // class is taken.
    using ClassFilter = bool (*)(const DvDTI* dti, const void* user);
    void setClassFilter(ClassFilter filter, const void* user) {
        mpClassFilter = filter;
        mpClassFilterUser = user;
    }
    // Receives every object a load made and kept, for a caller that checks the graph further: a
    // file can make a class-ref name any object (the root, an embedded member, one object twice).
    void setMadeObjects(std::vector<DvObject*>* out) { mpMadeObjects = out; }

    // For a `number` of 0 or more, the object already made for that number; otherwise a new
    // instance of the creatable class named `className`, kept under `number` (not kept for a
    // negative number). Null for an unknown or abstract class, for a number past the object table
    // (or with no table), and when the class gives no memory.
    DvObject* createByClassName(const char* className, s32 number);

    // The XML form (xml_object_file.cpp). `noConversion` false (what every caller passes): engine
    // text is Shift-JIS and the file UTF-8. saveXml is false when the stream is not writable, the
    // graph is deeper than the XML writer's stack or has more objects than the table takes, or the
    // stream refuses bytes. loadXml gives the root, or null when the stream is unreadable, the
    // document fails to parse or is refused, or has no root element of the given root's class; a
    // root it created is then destroyed.
    bool saveXml(DvStream* stream, const char* documentName, DvObject* root, u32 mode, bool noConversion);
    DvObject* loadXml(DvStream* stream, const char* documentName, DvObject* root, u32 mode,
                      bool noConversion);

    // The object table, shared by the binary and XML forms.
    u32 objectCapacity() const { return mObjectCapacity; }
    u32 objectCount() const { return mObjectCount; }
    const ObjectEntry* objectTable() const { return mpObjects; }

protected:
    // A zeroed table of `capacity` entries (at most kMaxObjects) from TEMPORARY, any old table freed;
    // false without memory.
    bool allocateObjectTable(u32 capacity);
    void freeObjectTable();
    // Forgets the numbers given so far (the entries stay as they are until reused).
    void resetObjectCount();
    // The object's number among the first objectCount() entries, or -1.
    s32 findObject(const DvObject* object) const;
    // Appends the object (doubling a full table up to kMaxObjects); its number, or -1 when the
    // table cannot take it.
    s32 addObject(DvObject* object);

private:
    // The XML form's passes and its reader (xml_object_file.cpp).
    friend class XmlObjectReader;
    bool collectXmlReferences(DvObject* object, bool withBody, u32 mode, u32 depth);
    void writeXmlObject(XmlWriter* writer, DvObject* object, bool withBody, u32 mode);
    void writeXmlValue(XmlWriter* writer, DvProperty& property, CustomPropertyType* custom, u32 mode);

    // Open-addressing map from a non-zero key (a pointer, an id or a hash) to u32 values; a key may
    // be entered more than once. Memory from TEMPORARY.
    class PointerIndex {
    public:
        PointerIndex() = default;
        ~PointerIndex();
        PointerIndex(const PointerIndex&) = delete;
        PointerIndex& operator=(const PointerIndex&) = delete;
        // False for key 0 and without memory.
        bool insert(std::uintptr_t key, u32 value);
        // The first value entered under `key`, or -1.
        s64 find(std::uintptr_t key) const;
        // The first value under `key` that `match` accepts, or -1.
        template <class Match> s64 findMatch(std::uintptr_t key, Match match) const {
            if (!mpSlots || key == 0)
                return -1;
            for (u32 i = slotOf(key); mpSlots[i].key; i = (i + 1) & (mCapacity - 1)) {
                if (mpSlots[i].key == key && match(mpSlots[i].value))
                    return mpSlots[i].value;
            }
            return -1;
        }
        void clear();
        void release();

    private:
        struct Slot {
            std::uintptr_t key;
            u32 value;
        };
        bool grow();
        void place(std::uintptr_t key, u32 value);
        u32 slotOf(std::uintptr_t key) const;

        Slot* mpSlots = nullptr;
        u32 mCapacity = 0;
        u32 mCount = 0;
    };

    struct WriteDefinition;
    struct ReadDefinition;
    class BinaryInput;

    // Writing.
    bool writeBinary(StreamWriter& writer, u32 callerValue, DvObject* root, u32 mode, const DvDTI* rootClass);
    bool collectDefinitions(DvObject* root, u32 mode, const DvDTI* rootClass);
    bool addDefinition(u32 classId, const DvPropertyList& list, u32 mode);
    s64 internName(const char* name);
    u32 definitionIndex(u32 classId) const; // kNoDefinition when none
    bool matchesDefinition(const WriteDefinition& definition, const DvPropertyList& list, u32 mode) const;
    // With a null `writer` the graph is walked as the write would walk it, so that its nesting is
    // checked before any byte goes out.
    bool writeObject(StreamWriter* writer, DvObject* object, bool withContents, u32 mode,
                     const DvDTI* rootClass, u32 depth);
    bool writeElement(StreamWriter* writer, DvProperty& entry, u32 mode, u32 depth);
    u32 ownerReference(const DvObject* owner) const;
    void freeWriteTables();

    // Reading.
    DvObject* readBinary(StreamReader& reader, u32 callerValue, DvObject* object);
    bool readDefinitionBlock(BinaryInput& in, u32 count, u32 size);
    DvObject* readObject(BinaryInput& in, DvObject* object, u32 depth);
    bool skipContents(BinaryInput& in);
    // The class's entry for the definition's property `index` among the object's `entries`, or null.
    DvProperty* findClassEntry(ReadDefinition& definition, u32 index, DvProperty** entries, u32 entryCount);
    bool readFieldValues(BinaryInput& in, DvProperty& entry, u32 type, u32 elementSize, u32 depth);
    bool readAccessorValues(BinaryInput& in, DvProperty& entry, u32 type, u32 elementSize, u32 depth);
    bool skipPropertyValues(BinaryInput& in, u32 type, u32 elementSize);
    bool skipElement(BinaryInput& in, u32 type, u32 elementSize);
    bool readElement(BinaryInput& in, DvProperty& entry, u32 type, u32 elementSize, u32 depth);
    bool readPropertyReference(BinaryInput& in, DvProperty* target);
    bool readCustomTexts(BinaryInput& in, DvProperty* target);
    void freeReadTables();

    // What a read made and where it put it, so that at its end every object it made has one owner
    // whatever the file says (shared by the binary and XML readers).
    void beginReadLedger();
    void noteCreated(DvObject* object);
    // Before an object's contents are read: an array the read did not make keeps the ownership it
    // had, whatever the file sets.
    void noteObjectOpened(DvObject* object);
    // Before an array property's elements are read: false when that object's array was filled once
    // already in this read (a second resize of an owning array would delete objects the read made
    // and its table still lists).
    bool noteArrayFill(const DvProperty& entry);
    // After an object was stored through `entry`; `inPlace` when it is the one that was there.
    void noteStored(const DvProperty& entry, DvObject* object, bool inPlace);
    // Arrays keep the ownership they had before the read; an owning array gives up what the file
    // put in it that has an owner already (the root, an object of the caller's, an object the read
    // made that an earlier slot owns); an array the read made that holds made objects nothing owns
    // takes them over; a made object that nothing holds is deleted. `root`, the caller's, is never
    // deleted here.
    void settleOwnership(DvObject* root);

    ClassFilter mpClassFilter = nullptr;
    const void* mpClassFilterUser = nullptr;
    std::vector<DvObject*>* mpMadeObjects = nullptr;

    ObjectEntry* mpObjects = nullptr;
    u32 mObjectCapacity = 0;
    u32 mObjectCount = 0;
    u32 mInitialCapacity = 0;
    PointerIndex mObjectIndex; // object -> number

    // Binary writer: definitions in the order their classes were met, and the name pool.
    WriteDefinition** mppWriteDefinitions = nullptr;
    u32 mDefinitionCount = 0;
    char* mpNamePool = nullptr;
    u32 mNamePoolUsed = 0;
    PointerIndex mDefinitionIndex; // class id + 1 -> definition
    PointerIndex mNameIndex;       // name hash + 1 -> pool offset

    // Binary reader: the loaded definition block and its definitions.
    u8* mpDefinitionBlock = nullptr;
    u32 mDefinitionBlockSize = 0;
    ReadDefinition* mpReadDefinitions = nullptr;
    u32 mReadDefinitionCount = 0;

    std::vector<DvObject*> mCreated;       // made by this read
    std::vector<DvObject*> mHeldElsewhere; // stored through a property other than an array's
    std::vector<DvObject*> mMovedIn;       // stored into an array slot that held another object
    std::vector<DvArray*> mFilledArrays;   // arrays whose elements this read set
    // Arrays the read did not make but read into, with the ownership they had.
    std::unordered_map<DvArray*, bool> mOpenedArrays;
    std::unordered_set<const DvObject*> mCreatedSet;
    // Array properties whose elements this read set: the owner's address and the property's name.
    std::unordered_set<std::string> mFilledProperties;

    // Custom-type values are read through these (label, text) pairs; labels are empty.
    char mCustomTexts[kCustomTextCount][kCustomTextCapacity] = {};
    PropertyTextPair mCustomPairs[kCustomTextCount] = {};
};
