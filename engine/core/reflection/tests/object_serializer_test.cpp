/*
 * Exercises the binary object serializer by saving object graphs to memory, loading them back and
 * comparing the fields, and by feeding the loader bytes built or altered by hand. The save and
 * load helpers each create a fresh stream and serializer, so nothing but the bytes connects the
 * two halves of a round trip. The leaf file builders lay out the format without using the saver,
 * which gives the tests an independent reference and lets them make files the saver refuses to
 * write. Static switches on some test classes change which properties are registered, so one class
 * can stand for both an older and a newer definition. Tracked heap objects are released by the
 * fixture after each test.
 */
#include "engine/core/reflection/object_serializer.h"

#include "engine/core/containers/dv_array.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/core/tests/reflected_test_classes.h"
#include "engine/core/tests/serializer_test_nodes.h"
#include "engine/core/tests/stream_test_streams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<u8>;

// Used with a null buffer, so the stream allocates and frees its own memory; 256 is only the
// starting size given to it.
constexpr u32 kOwningReadWrite =
    DvMemoryStream::kModeReadable | DvMemoryStream::kModeWritable | DvMemoryStream::kModeOwnsBuffer;

// Saves into memory; the bytes written, or nothing when the save failed.
Bytes save(DvObject* root, u32 callerValue = 0, u32 mode = SerializeMode::Scene,
           const DvDTI* rootClass = nullptr, bool* result = nullptr) {
    // The stream owns the buffer and frees it on return, so the bytes are copied out first. tell()
    // is the file's length only because the saver ends at the end of the file, even though it goes
    // back to patch the object count. On failure any partial output is discarded, and result tells
    // the caller which case occurred.
    DvMemoryStream stream(256, kOwningReadWrite, nullptr);
    ObjectSerializer serializer(0x10000);
    const bool ok = serializer.saveBinary(&stream, callerValue, root, mode, rootClass);
    if (result)
        *result = ok;
    Bytes bytes(stream.getBuffer(), stream.getBuffer() + stream.tell());
    return ok ? bytes : Bytes{};
}

DvObject* load(const Bytes& bytes, DvObject* into = nullptr, u32 callerValue = 0) {
    // An empty vector may have a null data pointer, so a static byte stands in for it and a
    // zero-length file still reaches the loader as a valid buffer. The const_cast only satisfies
    // the constructor, as the stream is opened for reading alone.
    static u8 empty = 0;
    DvMemoryStream stream(bytes.empty() ? &empty : const_cast<u8*>(bytes.data()),
                          static_cast<u32>(bytes.size()), DvMemoryStream::kModeReadable);
    ObjectSerializer serializer(0x10000);
    return serializer.loadBinary(&stream, callerValue, into, SerializeMode::Scene);
}

// Copies through memcpy because the offset need not be aligned. This and patchWord use the
// machine's byte order while putWord writes the low byte first, so the tests expect a
// little-endian machine.
u32 word(const Bytes& bytes, size_t offset) {
    u32 v;
    std::memcpy(&v, bytes.data() + offset, 4);
    return v;
}

void putWord(Bytes& bytes, u32 v) {
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<u8>(v >> (8 * i)));
}

void patchWord(Bytes& bytes, size_t offset, u32 v) {
    std::memcpy(bytes.data() + offset, &v, 4);
}

// A class is identified in the file by the CRC of its name with the top bit cleared, so ids fit in
// 31 bits.
u32 classIdOf(const char* name) {
    return crc32Update(name, 0xFFFFFFFFu) & 0x7FFFFFFFu;
}

// The header and definition block of a file holding SerialLeaf objects only, as the format lays
// them out: one definition, names "mValue", "mpA", "mpB", "mpC" in a pool padded to 20 bytes.
constexpr u32 kLeafBlockSize = 4 + 8 + 4 * 24 + 20;
// The block is 4 + 8 + 96 + 20 = 128 bytes and follows a 24-byte header, so the first object
// record begins at byte 152.
constexpr size_t kLeafObjectsStart = 24 + kLeafBlockSize;

// Header words after the magic and version are the object count at 8, a zero at 12, the definition
// count at 16 and the block size at 20. Offsets inside the block are counted from byte 24, which
// puts the single definition's class id at 28, its property count at 32 and its first property at
// 36.
Bytes leafFilePrefix(u32 objectCount) {
    Bytes b = {'V', 'R', 'S', 0, 15, 0, 0, 0};
    putWord(b, objectCount);
    putWord(b, 0);
    putWord(b, 1);
    putWord(b, kLeafBlockSize);
    putWord(b, 4); // offset of the one definition
    putWord(b, classIdOf("SerialLeaf"));
    putWord(b, 4);
    const u32 poolStart = 4 + 8 + 4 * 24;
    // Each name takes its length plus a terminating zero: the pool starts at 108, "mValue" uses 7
    // bytes, so the others begin at 115, 119 and 123.
    const u32 names[4] = {poolStart, poolStart + 7, poolStart + 11, poolStart + 15};
    // The upper half of a descriptor is the element size in bytes, 4 for all of these. Their order
    // must follow the names above.
    const u32 descriptors[4] = {0x00040006, 0x00040002, 0x00040002, 0x00041002};
    for (int k = 0; k < 4; ++k) {
        putWord(b, names[k]);
        putWord(b, descriptors[k]);
        // Four zero words bring each property to the 24 bytes counted in kLeafBlockSize.
        for (int z = 0; z < 4; ++z)
            putWord(b, 0);
    }
    for (const char* name : {"mValue", "mpA", "mpB", "mpC"})
        b.insert(b.end(), name, name + std::strlen(name) + 1);
    // The names occupy 7 + 4 + 4 + 4 = 19 bytes; this byte pads the pool to 20 so that the objects
    // start on a multiple of 4.
    b.push_back(0);
    return b;
}

// A SerialLeaf record numbered `number` whose mpA holds `inner` (a null reference when empty).
Bytes leafRecord(u32 number, u32 value, const Bytes& inner) {
    Bytes body;
    // Every property's data opens with its element count, here 1, followed by the elements.
    putWord(body, 1);
    putWord(body, value);
    putWord(body, 1);
    // A reference word with 0xFFFE in its low half and number 0 stands for null and has no
    // contents after it.
    if (inner.empty())
        putWord(body, 0xFFFE);
    else
        body.insert(body.end(), inner.begin(), inner.end());
    for (int k = 0; k < 2; ++k) {
        putWord(body, 1);
        putWord(body, 0xFFFE);
    }
    Bytes record;
    // The upper half is the object's number, the lowest bit says that contents follow, and the
    // bits between give the definition index, 0 here.
    putWord(record, (number << 16) | 1);
    // The length counts its own four bytes. A leaf with three null references has eight body
    // words, so 32 + 4 gives 36.
    putWord(record, static_cast<u32>(body.size()) + 4);
    record.insert(record.end(), body.begin(), body.end());
    return record;
}

// A file of `depth` SerialLeaf records, each nested in the mpA of the one before.
Bytes nestedLeafFile(u32 depth) {
    // Built from the inside out, since a record's length depends on what it contains. For a depth
    // of 3 the records get numbers 2, 1, 0 and values 3, 2, 1, so the outermost is number 0 with
    // value 1. The first one made receives an empty inner and therefore a null mpA.
    Bytes inner;
    for (u32 level = depth; level > 0; --level)
        inner = leafRecord(level - 1, level, inner);
    Bytes file = leafFilePrefix(depth);
    file.insert(file.end(), inner.begin(), inner.end());
    return file;
}

// Matches the class record exactly, so an object of a derived class is not counted for its base.
u32 liveCount(const DvDTI* dti) {
    u32 n = 0;
    for (SerialTracked* object : SerialTracked::live())
        n += object->getDTI() == dti ? 1 : 0;
    return n;
}

// A graph over most of SerialNode's kinds of fields.
SerialNode* makeNodeGraph() {
    // The second leaf is reached from first->mpB, mpRefs[2] and mpLink, which lets a test see that
    // sharing survives. mpRefs[1] stays null on purpose, and with the embedded leaf the graph
    // holds four objects.
    auto* node = new SerialNode();
    auto* first = new SerialLeaf();
    auto* second = new SerialLeaf();
    first->mValue = 11;
    second->mValue = 12;
    first->mpB = second;
    node->mLeaf.mValue = 10;
    node->mLeaf.mpA = first;
    node->mpRefs[0] = first;
    node->mpRefs[2] = second;
    node->mName.assign("node name");
    node->mValue = 42;
    node->mFlag = true;
    node->mF64 = -2.5;
    node->mVector = {1.0f, 2.0f, 3.0f, 0.0f};
    for (int i = 0; i < 4; ++i)
        node->mWeights[i] = 0.5f * static_cast<f32>(i);
    const f32 matrix33[12] = {1.0f, 2.0f, 0.0f, 0.0f, 3.0f, 4.0f, 0.0f, 0.0f, 5.0f, 6.0f, 1.0f, 0.0f};
    std::memcpy(node->mMatrix33, matrix33, sizeof matrix33);
    for (int i = 0; i < 9; ++i)
        node->mFloat3x3[i] = static_cast<f32>(i + 1);
    node->mRect = Rect3dXZ{{{1, 2}, {3, 4}, {5, 6}, {7, 8}}, 9.0f, {}};
    // The entries are registered by the node's embedded leaf, so their owner lies inside the saved
    // graph and can be matched to the loaded leaf.
    DvPropertyList leafEntries;
    node->mLeaf.registerProperties(&leafEntries);
    node->mEntry = *leafEntries.find(PropertyType::U32, "mValue");
    // The copied entry still links into leafEntries, which is destroyed when this function
    // returns.
    node->mEntry.mpNewer = node->mEntry.mpOlder = nullptr;
    // Added in the reverse of their registration order, so a loader that rebuilt the list from the
    // class instead of the file would be noticed.
    node->mEntries.append(*leafEntries.find(PropertyType::ClassRef, "mpB"));
    node->mEntries.append(*leafEntries.find(PropertyType::ClassRef, "mpA"));
    node->mCount = 77;
    node->mSampleCount = 3;
    node->mSamples[0] = 0.25f;
    node->mSamples[1] = 0.5f;
    node->mSamples[2] = 0.75f;
    node->mpLink = second;
    return node;
}

// Registers the classes once for the suite. Tests may leave tracked objects on the heap, even when
// an assertion ends them early, because TearDown deletes them.
class ObjectSerializerTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        registerReflectedTestClasses();
        registerSerializerTestClasses();
    }
    void TearDown() override {
        SerialTracked::deleteAll();
        // These switches are static and would otherwise carry over into the next test whenever an
        // assertion returned before the test reset them.
        SerialVersioned::sWithExtra = false;
        SerialVersioned::sAdded = SerialVersioned::kNone;
    }
};

TEST_F(ObjectSerializerTest, TwoReferencesToOneObjectGiveOneBodyInTheFormatsLayout) {
    auto* root = new SerialLeaf();
    auto* shared = new SerialLeaf();
    root->mValue = 1;
    shared->mValue = 2;
    root->mpA = shared;
    root->mpB = shared;

    Bytes expected = leafFilePrefix(2);
    Bytes objects;
    putWord(objects, 0x00000001); // number 0, definition 0, contents
    // The root's contents are the 17 words below, 68 bytes, plus the length word itself.
    putWord(objects, 72);
    // Reads as mValue (count 1, value 1), then mpA (count 1, object 1 with contents). The nested
    // record has length 36 and holds value 2 and three null references.
    for (u32 v : {1u, 1u, 1u, 0x00010001u, 36u, 1u, 2u, 1u, 0xFFFEu, 1u, 0xFFFEu, 1u, 0xFFFEu})
        putWord(objects, v);
    for (u32 v : {1u, 0x00010000u, 1u, 0xFFFEu}) // mpB: the same object, no contents; mpC null
        putWord(objects, v);
    expected.insert(expected.end(), objects.begin(), objects.end());

    const Bytes bytes = save(root);
    // The whole file is compared byte for byte, so a change to the header, the definitions or the
    // record layout fails here even if save and load still agree with each other.
    ASSERT_EQ(bytes, expected);
    EXPECT_EQ(word(bytes, 8), 2u) << "distinct objects";
    EXPECT_EQ(word(bytes, 12), 0u);

    auto* loaded = static_cast<SerialLeaf*>(load(bytes));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->getDTI(), &SerialLeaf::sDTI);
    EXPECT_EQ(loaded->mValue, 1u);
    ASSERT_NE(loaded->mpA, nullptr);
    EXPECT_EQ(loaded->mpA, loaded->mpB);
    EXPECT_NE(loaded->mpA, shared);
    EXPECT_EQ(static_cast<SerialLeaf*>(loaded->mpA)->mValue, 2u);
}

TEST_F(ObjectSerializerTest, SelfReferenceIsWrittenOnceAndRestored) {
    auto* leaf = new SerialLeaf();
    leaf->mValue = 5;
    leaf->mpA = leaf;
    const Bytes bytes = save(leaf);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(word(bytes, 8), 1u);
    // Root word, length, mValue's count and value, then mpA's count and its reference word.
    EXPECT_EQ(word(bytes, kLeafObjectsStart), 0x00000001u);
    // Byte 20 of the objects is the reference in mpA, after the root word, the length, two words
    // for mValue and the count of mpA. Zero means number 0, definition 0 and no contents, which
    // ends the cycle.
    EXPECT_EQ(word(bytes, kLeafObjectsStart + 20), 0x00000000u) << "same number, no contents";

    auto* loaded = static_cast<SerialLeaf*>(load(bytes));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->mpA, loaded);
    EXPECT_EQ(loaded->mValue, 5u);
}

TEST_F(ObjectSerializerTest, EveryPropertyTypeRoundTrips) {
    ReflectedAllTypes source;
    source.fillSample(7);
    const Bytes bytes = save(&source);
    ASSERT_FALSE(bytes.empty());

    // Loaded once into an existing object and once with no target, because the loader finds the
    // root differently in each case: the first fills what it is given, the second creates an
    // object from the class in the file.
    ReflectedAllTypes into;
    ASSERT_EQ(load(bytes, &into), &into);
    EXPECT_EQ(into.firstDifference(source), "");
    EXPECT_NE(into.mpRef, source.mpRef);
    EXPECT_EQ(into.mProperty.mpOwner, &into.mChild) << "the entry's owner is the loaded object";
    EXPECT_STREQ(into.mCString, "") << "transient, not saved";

    DvObject* created = load(bytes);
    ASSERT_NE(created, nullptr);
    ASSERT_EQ(created->getDTI(), &ReflectedAllTypes::sDTI);
    EXPECT_EQ(static_cast<ReflectedAllTypes*>(created)->firstDifference(source), "");
    // This object was created for the caller, and the test releases it itself.
    delete created;
}

TEST_F(ObjectSerializerTest, NodeGraphRoundTripsThroughFieldsAndAccessors) {
    SerialNode* source = makeNodeGraph();
    const Bytes bytes = save(source);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(word(bytes, 8), 4u) << "node, its embedded leaf and two leaves";
    EXPECT_EQ(word(bytes, 16), 2u) << "two classes";
    // Both classes have an "mValue": the pool holds it once.
    const std::string text(bytes.begin() + 24, bytes.begin() + 24 + word(bytes, 20));
    // The length of 7 takes in the terminating zero, so a longer name that merely begins with
    // "mValue" does not match.
    const std::string name("mValue", 7);
    EXPECT_EQ(text.find(name), text.rfind(name));
    EXPECT_EQ(word(bytes, 20) % 4, 0u);

    // The target gets a nonzero reserved float before loading; finding it unchanged afterwards
    // shows that the loader leaves those bytes of the field alone.
    auto* node = new SerialNode();
    node->mRect.reserved[0] = 3.0f;
    ASSERT_EQ(load(bytes, node), node);
    EXPECT_EQ(node->mLeaf.mValue, 10u);
    auto* first = static_cast<SerialLeaf*>(node->mLeaf.mpA);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->mValue, 11u);
    EXPECT_EQ(node->mpRefs[0], first);
    EXPECT_EQ(node->mpRefs[1], nullptr);
    // Both pointers must lead to the same loaded leaf, not to two equal copies.
    EXPECT_EQ(node->mpRefs[2], first->mpB);
    EXPECT_EQ(node->mpLink, first->mpB) << "an accessor reference shares the object";
    EXPECT_STREQ(node->mName.text(), "node name");
    EXPECT_EQ(node->mValue, 42u);
    EXPECT_TRUE(node->mFlag);
    EXPECT_EQ(node->mF64, -2.5);
    EXPECT_EQ(std::memcmp(&node->mVector, &source->mVector, sizeof node->mVector), 0);
    EXPECT_EQ(std::memcmp(node->mWeights, source->mWeights, sizeof node->mWeights), 0);
    EXPECT_EQ(std::memcmp(node->mMatrix33, source->mMatrix33, sizeof node->mMatrix33), 0);
    EXPECT_EQ(std::memcmp(node->mFloat3x3, source->mFloat3x3, sizeof node->mFloat3x3), 0);
    EXPECT_EQ(std::memcmp(node->mRect.corners, source->mRect.corners, sizeof node->mRect.corners), 0);
    EXPECT_EQ(node->mRect.height, 9.0f);
    EXPECT_EQ(node->mRect.reserved[0], 3.0f) << "the reserved words are not read";
    EXPECT_EQ(node->mEntry.mpOwner, &node->mLeaf);
    EXPECT_STREQ(node->mEntry.mName, "mValue");
    ASSERT_EQ(node->mEntries.count(), 2u);
    EXPECT_STREQ(node->mEntries.getAt(0)->mName, "mpB");
    EXPECT_STREQ(node->mEntries.getAt(1)->mName, "mpA");
    EXPECT_EQ(node->mEntries.getAt(1)->mpOwner, &node->mLeaf);
    EXPECT_EQ(node->mCount, 77u);
    ASSERT_EQ(node->mSampleCount, 3u);
    EXPECT_EQ(node->mSamples[2], 0.75f);
}

TEST_F(ObjectSerializerTest, ModesSelectTheSavedProperties) {
    struct Case {
        u32 mode;
        u32 value;  // plain property
        u32 config; // Config property
    };
    // The load helper passes Scene for all three files, yet the Config value still arrives from a
    // Config file, so the choice of properties is made when saving. A property left out keeps the
    // 0 it was constructed with.
    for (const Case& c : {Case{SerializeMode::Scene, 7, 0}, Case{SerializeMode::Config, 0, 5},
                          Case{SerializeMode::All, 7, 5}}) {
        SCOPED_TRACE(c.mode);
        SerialNode source;
        source.mValue = 7;
        source.mConfig = 5;
        source.mSkipped = 6;
        const Bytes bytes = save(&source, 0, c.mode);
        SerialNode into;
        ASSERT_EQ(load(bytes, &into), &into);
        EXPECT_EQ(into.mValue, c.value);
        EXPECT_EQ(into.mConfig, c.config);
        EXPECT_EQ(into.mSkipped, 0u) << "NoBinary is never in the binary format";
    }
}

TEST_F(ObjectSerializerTest, ReferenceOnlyTargetLoadsAsDefaultObject) {
    SerialLeaf root;
    SerialLeaf target;
    target.mValue = 9;
    // Only the identity and class of an object reached through mpC alone go into the file. The
    // loader therefore makes a fresh leaf, and the 9 set above is lost.
    root.mpC = &target;
    SerialLeaf into;
    ASSERT_EQ(load(save(&root), &into), &into);
    ASSERT_NE(into.mpC, nullptr);
    EXPECT_EQ(into.mpC->getDTI(), &SerialLeaf::sDTI);
    EXPECT_EQ(static_cast<SerialLeaf*>(into.mpC)->mValue, 0u);
}

TEST_F(ObjectSerializerTest, ClassesThatGainedOrLostAPropertyLoadOldFiles) {
    struct Case {
        bool savedWithExtra;
        bool loadedWithExtra;
        const char* extra; // expected mExtra after loading
    };
    // Covers a property the class has since dropped, one it has since gained, and one present on
    // both sides. "constructed" is what the constructor left in mExtra, so it shows that the load
    // did not touch the field.
    for (const Case& c :
         {Case{true, false, "constructed"}, Case{false, true, "constructed"}, Case{true, true, "saved"}}) {
        SCOPED_TRACE(std::string(c.savedWithExtra ? "with" : "without") + " -> " +
                     (c.loadedWithExtra ? "with" : "without"));
        SerialVersioned source;
        source.mFirst = 1;
        source.mLast = 2;
        source.mExtra.assign("saved");
        SerialVersioned::sWithExtra = c.savedWithExtra;
        const Bytes bytes = save(&source);
        // The switch must change between saving and loading: the file records the property list in
        // force when it was saved, and the loader asks the class for its list again.
        SerialVersioned::sWithExtra = c.loadedWithExtra;
        SerialVersioned into;
        ASSERT_EQ(load(bytes, &into), &into);
        EXPECT_EQ(into.mFirst, 1u);
        EXPECT_EQ(into.mLast, 2u);
        EXPECT_STREQ(into.mExtra.text(), c.extra);
    }
}

// A base with an "mValue", and a class below it that may register an "mValue" of its own after the
// base's, as a class does that redefines its parent's property.
class SerialValueBase : public SerialTracked {
    DV_DECLARE_CLASS(SerialValueBase)
public:
    void registerProperties(DvPropertyList* list) override {
        DvObject::registerProperties(list);
        list->append(DvProperty(this, "mValue", PropertyType::U32, 0, &mBaseValue));
    }
    // A separate member from the derived class's, so a test can tell which of the two entries
    // named "mValue" received the data.
    u32 mBaseValue = 0;
};

class SerialValueRedefined : public SerialValueBase {
    DV_DECLARE_CLASS(SerialValueRedefined)
public:
    void registerProperties(DvPropertyList* list) override {
        // The base registers first, so the derived entry of the same name comes later in the list.
        SerialValueBase::registerProperties(list);
        if (sRedefines)
            list->append(DvProperty(this, "mValue", PropertyType::U32, 0, &mOwnValue));
        list->append(DvProperty(this, "mpNext", PropertyType::ClassRef, 0, &mpNext));
    }
    static inline bool sRedefines = true;
    u32 mOwnValue = 0;
    DvObject* mpNext = nullptr;
};
DV_DEFINE_CLASS(SerialValueBase)
DV_DEFINE_CLASS(SerialValueRedefined)

void registerRedefiningClasses() {
    // Two tests call this, and a class record should be registered only once in the process. The
    // base goes first because its record is the parent of the derived one.
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    registerClass<SerialValueBase>("SerialValueBase", &DvObject::sDTI);
    registerClass<SerialValueRedefined>("SerialValueRedefined", &SerialValueBase::sDTI);
}

// With the redefinition the file holds "mValue" twice, 1 and then 2. Both go to the derived entry
// and the later one stays, giving 2. Without it the file holds only the base's 1, and that also
// goes to the derived entry.
TEST_F(ObjectSerializerTest, ARedefinedPropertyLoadsIntoTheDerivedClasssEntry) {
    registerRedefiningClasses();
    struct Case {
        bool savedRedefined;
        u32 own; // expected mOwnValue: the last "mValue" in the file
    };
    for (const Case& c : {Case{true, 2}, Case{false, 1}}) {
        SCOPED_TRACE(c.savedRedefined ? "saved with the redefinition" : "saved with the base's only");
        // Two objects of the class, so the second is read by what the first one resolved.
        SerialValueRedefined source;
        SerialValueRedefined next;
        source.mBaseValue = 1;
        source.mOwnValue = 2;
        next.mBaseValue = 1;
        next.mOwnValue = 2;
        source.mpNext = &next;
        SerialValueRedefined::sRedefines = c.savedRedefined;
        const Bytes bytes = save(&source);
        // Loading is always done with the redefinition in place, so only the file differs between
        // the two cases.
        SerialValueRedefined::sRedefines = true;
        ASSERT_FALSE(bytes.empty());

        SerialValueRedefined into;
        ASSERT_EQ(load(bytes, &into), &into);
        auto* loadedNext = static_cast<SerialValueRedefined*>(into.mpNext);
        ASSERT_NE(loadedNext, nullptr);
        for (const SerialValueRedefined* object : {&into, loadedNext}) {
            EXPECT_EQ(object->mOwnValue, c.own);
            EXPECT_EQ(object->mBaseValue, 0u) << "the hidden base entry gets nothing";
        }
    }
}

// A class whose own state is listed only for tools (never saved) unless a test lists it as saved.
class SerialOwnState : public DvObject {
    // The attributes on two of the entries depend on sSaved, so a file can be written that
    // contains values the class, as later configured, would leave out.
    DV_DECLARE_CLASS(SerialOwnState)
public:
    void registerProperties(DvPropertyList* list) override {
        list->append(DvProperty(this, "mValue", PropertyType::U32, 0, &mValue));
        list->append(DvProperty(this, "mCount", PropertyType::S32, sSaved ? 0 : PropertyAttribute::Transient,
                                &mCount));
        list->append(DvProperty(this, "mpBorrowed", PropertyType::ClassRef,
                                sSaved ? 0 : PropertyAttribute::NoBinary, &mpBorrowed));
    }
    static inline bool sSaved = false;
    u32 mValue = 0;
    // Starts at 1 so that an untouched field differs both from the 99 in the file and from a
    // zeroed one.
    s32 mCount = 1;
    DvObject* mpBorrowed = nullptr;
};
DV_DEFINE_CLASS(SerialOwnState)

TEST_F(ObjectSerializerTest, EntriesNeverWrittenAreNeverRead) {
    static bool registered = false;
    if (!registered) {
        registerClass<SerialOwnState>("SerialOwnState", &DvObject::sDTI);
        registered = true;
    }
    SerialOwnState source;
    SerialOwnState borrowed;
    source.mValue = 5;
    source.mCount = 99;
    source.mpBorrowed = &borrowed;
    SerialOwnState::sSaved = true;
    const Bytes bytes = save(&source);
    // Restored before the first assertion, because an early return would leave it set and the
    // fixture does not reset it.
    SerialOwnState::sSaved = false;
    ASSERT_FALSE(bytes.empty());
    // The file names all three properties, but the class now marks two of them as never written.
    // The loader has to go by the class's attributes, not by what the file offers.
    SerialOwnState into;
    ASSERT_EQ(load(bytes, &into), &into);
    EXPECT_EQ(into.mValue, 5u);
    EXPECT_EQ(into.mCount, 1) << "a transient entry named by the file";
    EXPECT_EQ(into.mpBorrowed, nullptr) << "an entry left out of binary files";
}

TEST_F(ObjectSerializerTest, AClassFilterRefusesTheFileBeforeAnythingIsMade) {
    registerRedefiningClasses();
    SerialValueRedefined source;
    SerialValueRedefined next;
    source.mpNext = &next;
    const Bytes bytes = save(&source);
    ASSERT_FALSE(bytes.empty());
    struct Case {
        const char* name;
        const DvDTI* refused;
        bool loads;
    };
    const Case cases[] = {{"nothing refused", nullptr, true},
                          {"the class refused", &SerialValueRedefined::sDTI, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DvMemoryStream stream(const_cast<u8*>(bytes.data()), static_cast<u32>(bytes.size()),
                              DvMemoryStream::kModeReadable);
        ObjectSerializer serializer(0x10000);
        // The filter returns true to accept a class, and the user pointer carries the class to
        // refuse. With null no record matches and everything is accepted.
        serializer.setClassFilter([](const DvDTI* dti, const void* user) { return dti != user; }, c.refused);
        SerialValueRedefined into;
        EXPECT_EQ(serializer.loadBinary(&stream, 0, &into, 0) != nullptr, c.loads);
        // In the refused case even the second object is missing, which shows that nothing was
        // created before the filter had its say.
        EXPECT_EQ(into.mpNext != nullptr, c.loads);
        // Null when the file was refused, and deleting null does nothing.
        delete into.mpNext;
    }
}

TEST_F(ObjectSerializerTest, APropertyTheClassNoLongerHasIsSkippedExactly) {
    using V = SerialVersioned;
    // Each value adds one property of a different encoding to the saved file, since the loader
    // must work out from the file alone how many bytes each kind occupies.
    for (V::Added lost :
         {V::kU32Array, V::kVector3, V::kText, V::kObject, V::kReference, V::kEntry, V::kCustom}) {
        SCOPED_TRACE(static_cast<int>(lost));
        SerialVersioned source;
        source.mFirst = 1;
        // An unusual pattern, so reading it from the wrong position is very unlikely to produce
        // the same number.
        source.mLast = 0xA5A5A5A5;
        // An object saved with its contents, which hold a reference of their own.
        SerialLeaf lostObject;
        SerialLeaf inner;
        lostObject.mValue = 0x5A5A5A5A;
        lostObject.mpA = &inner;
        source.mpObject = &lostObject;
        source.mpToken = &testTokens()[1];
        DvPropertyList entries;
        // Run while sAdded is still off, so the entry copied below is one of the properties that
        // the class keeps.
        source.registerProperties(&entries);
        source.mEntry = *entries.first();
        // The entry outlives this use of the list, which is destroyed at the end of the loop body,
        // so its links are cut.
        source.mEntry.mpNewer = source.mEntry.mpOlder = nullptr;

        V::sAdded = lost;
        const Bytes bytes = save(&source);
        // Turned off for both the comparison save below and the load; the loader thus meets a
        // property that the class does not list.
        V::sAdded = V::kNone;
        ASSERT_GT(bytes.size(), save(&source).size()) << "the file holds the lost property";

        // Taken just before the load, so the leaves that this test made itself are already
        // included and any increase comes from the loader.
        const u32 leaves = liveCount(&SerialLeaf::sDTI);
        SerialVersioned into;
        ASSERT_EQ(load(bytes, &into), &into);
        EXPECT_EQ(into.mFirst, 1u);
        EXPECT_EQ(into.mLast, 0xA5A5A5A5u) << "the next property is read from its own bytes";
        EXPECT_EQ(liveCount(&SerialLeaf::sDTI), leaves) << "a skipped object is not made";
    }
}

TEST_F(ObjectSerializerTest, CallerValueAndClassOfTheTargetMustMatch) {
    SerialLeaf leaf;
    leaf.mValue = 3;
    const Bytes bytes = save(&leaf, 1);
    // The low half is the format version, 15, and the high half is the caller's value, 1. Loading
    // with 0 is refused for that difference alone.
    EXPECT_EQ(word(bytes, 4), 0x0001000Fu);
    EXPECT_EQ(load(bytes, nullptr, 0), nullptr);
    SerialLeaf into;
    EXPECT_EQ(load(bytes, &into, 1), &into);
    EXPECT_EQ(into.mValue, 3u);
    SerialNode other;
    EXPECT_EQ(load(bytes, &other, 1), nullptr) << "not a SerialLeaf";
}

TEST_F(ObjectSerializerTest, RootClassRecordNamesTheRootsDefinition) {
    SerialConcrete concrete;
    concrete.mValue = 8;
    const Bytes bytes = save(&concrete, 0, SerializeMode::Scene, &SerialAbstract::sDTI);
    ASSERT_FALSE(bytes.empty());
    // With a single definition the offset table is one word, so the class id lies at 24 + 4 = 28.
    EXPECT_EQ(word(bytes, 28), classIdOf("SerialAbstract"));
    EXPECT_EQ(load(bytes), nullptr) << "the named class cannot be created";
    SerialConcrete into;
    // Given an object to fill, the loader has no need to create the abstract class named in the
    // file.
    ASSERT_EQ(load(bytes, &into), &into);
    EXPECT_EQ(into.mValue, 8u);
}

TEST_F(ObjectSerializerTest, SaveFailsOnStreamsThatCannotTakeTheFile) {
    SerialLeaf leaf;
    ObjectSerializer serializer(16);
    DvStream readOnly;
    EXPECT_FALSE(serializer.saveBinary(nullptr, 0, &leaf, 0, nullptr));
    EXPECT_FALSE(serializer.saveBinary(&readOnly, 0, &leaf, 0, nullptr));
    // The object count is patched at the end, which needs a seek back.
    SinkStream sink;
    EXPECT_FALSE(serializer.saveBinary(&sink, 0, &leaf, 0, nullptr));
    // A single leaf takes 152 bytes of header and definitions and 40 of record, 192 in all, so
    // this 64-byte buffer, which the stream does not own, runs out.
    u8 small[64];
    DvMemoryStream full(small, sizeof small, DvMemoryStream::kModeWritable);
    EXPECT_FALSE(serializer.saveBinary(&full, 0, &leaf, 0, nullptr));
}

TEST_F(ObjectSerializerTest, NestingIsLimitedTo63OpenRecords) {
    for (u32 depth : {63u, 64u}) {
        SCOPED_TRACE(depth);
        auto* head = new SerialLeaf();
        SerialLeaf* tail = head;
        // Starts at 1 because the head counts as the first level; the chain then holds exactly
        // depth leaves.
        for (u32 i = 1; i < depth; ++i) {
            auto* next = new SerialLeaf();
            tail->mpA = next;
            tail = next;
        }
        DvMemoryStream stream(256, kOwningReadWrite, nullptr);
        ObjectSerializer serializer(16);
        const bool ok = serializer.saveBinary(&stream, 0, head, 0, nullptr);
        EXPECT_EQ(ok, depth <= 63);
        if (!ok) {
            // The nesting is measured before the first byte goes out, so a graph that is too deep
            // leaves the stream untouched. This is why the test uses its own stream instead of the
            // save helper.
            EXPECT_EQ(stream.tell(), 0u) << "nothing written";
            continue;
        }
        Bytes bytes(stream.getBuffer(), stream.getBuffer() + stream.tell());
        u32 length = 0;
        for (auto* at = static_cast<SerialLeaf*>(load(bytes)); at; at = static_cast<SerialLeaf*>(at->mpA))
            ++length;
        EXPECT_EQ(length, depth);
    }
}

TEST_F(ObjectSerializerTest, ObjectCountIsLimitedTo65536) {
    // The array is an object too: 65535 children make 65536 objects, the most that 16-bit numbers
    // from 0 to 65535 can name, and one more must fail.
    for (u32 children : {65535u, 65536u}) {
        SCOPED_TRACE(children);
        DvArray array;
        ASSERT_TRUE(array.reserve(children));
        for (u32 i = 0; i < children; ++i)
            array.push(new SerialLeaf());
        bool ok = false;
        const Bytes bytes = save(&array, 0, SerializeMode::Scene, nullptr, &ok);
        EXPECT_EQ(ok, children + 1 <= 65536);
        if (ok) {
            EXPECT_EQ(word(bytes, 8), children + 1);
        }
        // Frees this round's leaves before the next one allocates its own, instead of holding both
        // sets until TearDown.
        SerialTracked::deleteAll();
    }
}

// Two properties whose names fill most of the name pool each.
class SerialLongNames : public DvObject {
    DV_DECLARE_CLASS(SerialLongNames)
public:
    static const char* longName(char fill) {
        // Static strings keep the character pointers valid for as long as entries refer to them.
        // One name of 600000 characters fits in a pool of 1048576 bytes, but two need more than
        // 1200000.
        static std::string names[2] = {std::string(600000, 'a'), std::string(600000, 'b')};
        return names[fill == 'a' ? 0 : 1].c_str();
    }
    void registerProperties(DvPropertyList* list) override {
        DvObject::registerProperties(list);
        list->append(DvProperty(this, longName('a'), PropertyType::U32, 0, &mA));
        if (sBoth)
            list->append(DvProperty(this, longName('b'), PropertyType::U32, 0, &mB));
    }
    static inline bool sBoth = false;
    u32 mA = 0;
    u32 mB = 0;
};
DV_DEFINE_CLASS(SerialLongNames)

TEST_F(ObjectSerializerTest, NamesAreLimitedToOneMebibyte) {
    static bool registered = false;
    if (!registered) {
        registerClass<SerialLongNames>("SerialLongNames", &DvObject::sDTI);
        registered = true;
    }
    SerialLongNames source;
    source.mA = 4;
    SerialLongNames::sBoth = false;
    const Bytes bytes = save(&source);
    ASSERT_FALSE(bytes.empty());
    SerialLongNames into;
    ASSERT_EQ(load(bytes, &into), &into);
    EXPECT_EQ(into.mA, 4u);

    SerialLongNames::sBoth = true;
    // Starts as true so that the final check passes only if save really reported a failure.
    bool ok = true;
    save(&source, 0, SerializeMode::Scene, nullptr, &ok);
    // Reset before the check, since no fixture code restores this switch.
    SerialLongNames::sBoth = false;
    EXPECT_FALSE(ok);
}

// An object of one of many classes, each its own record: enough classes to fill the definition
// table. The records hang below a parent that is not in the class tree.
class SerialMany : public DvObject {
public:
    static constexpr u32 kClasses = 4096;
    // All records and names are static and built on the first call, so the name pointers given to
    // construct stay valid. The index is not checked and must be below kClasses.
    static DvDTI* record(u32 i) {
        static DvDTI parent;
        static DvDTI records[kClasses];
        static std::string names[kClasses];
        static bool built = false;
        if (!built) {
            built = true;
            for (u32 k = 0; k < kClasses; ++k) {
                names[k] = "SerialMany" + std::to_string(k);
                records[k].construct(names[k].c_str(), &parent, sizeof(SerialMany), 0, 0, 0);
            }
        }
        return &records[i];
    }
    explicit SerialMany(u32 i) : mpRecord(record(i)) {}
    // Every object is of the same C++ type but reports its own record, so the saver sees as many
    // classes as there are objects.
    DvDTI* getDTI() const override { return mpRecord; }
    void registerProperties(DvPropertyList* list) override {
        DvObject::registerProperties(list);
        list->append(DvProperty(this, "mValue", PropertyType::U32, 0, &mValue));
    }
    DvDTI* mpRecord;
    u32 mValue = 0;
};

TEST_F(ObjectSerializerTest, ClassDefinitionsAreLimitedTo4096) {
    // The array's own class takes one definition.
    for (u32 classes : {4095u, 4096u}) {
        SCOPED_TRACE(classes);
        std::vector<SerialMany> objects;
        // The array stores pointers to the vector's elements, so the vector must not reallocate
        // while it is being filled.
        objects.reserve(classes);
        DvArray array;
        ASSERT_TRUE(array.reserve(classes));
        for (u32 i = 0; i < classes; ++i) {
            objects.emplace_back(i);
            array.push(&objects.back());
        }
        bool ok = false;
        const Bytes bytes = save(&array, 0, SerializeMode::Scene, nullptr, &ok);
        EXPECT_EQ(ok, classes + 1 <= 4096);
        if (ok) {
            EXPECT_EQ(word(bytes, 16), classes + 1);
        }
    }
}

TEST_F(ObjectSerializerTest, LongTextsAreCutTo511Characters) {
    SerialNode source;
    // Of the 600 characters 511 are kept; the other 89 must still be read past, or mValue would be
    // taken from the middle of the text.
    source.mName.assign(std::string(600, 'x').c_str());
    source.mValue = 3;
    SerialNode into;
    ASSERT_EQ(load(save(&source), &into), &into);
    EXPECT_EQ(std::string(into.mName.text()), std::string(511, 'x'));
    EXPECT_EQ(into.mValue, 3u) << "the rest of the text is consumed";
}

TEST_F(ObjectSerializerTest, NestingInAFileIsLimitedTo63Records) {
    // Despite its name the pointer is the outermost record, which nestedLeafFile gives the value
    // 1. The files are built by hand because the saver refuses to write 64 levels.
    auto* deepest = static_cast<SerialLeaf*>(load(nestedLeafFile(63)));
    ASSERT_NE(deepest, nullptr);
    EXPECT_EQ(deepest->mValue, 1u);
    EXPECT_EQ(load(nestedLeafFile(64)), nullptr);
    SerialLeaf into;
    EXPECT_EQ(load(nestedLeafFile(64), &into), nullptr);
}

TEST_F(ObjectSerializerTest, TruncatedFilesAreRefused) {
    SerialNode* source = makeNodeGraph();
    const Bytes bytes = save(source);
    ASSERT_FALSE(bytes.empty());
    // Tries every length from nothing to one byte short, so the cut falls in the header, the
    // definitions and each kind of value in turn.
    for (size_t size = 0; size < bytes.size(); ++size) {
        const Bytes cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
        ASSERT_EQ(load(cut), nullptr) << size;
        // The source is the one node that should remain. A count of 2 would mean that the loader
        // returned null but left behind the root it had created.
        ASSERT_EQ(liveCount(&SerialNode::sDTI), 1u)
            << "a root made for a refused file is destroyed, at " << size;
    }
    // The whole file through a stream that hands out a few bytes a read.
    PieceStream pieces(bytes, 7);
    ObjectSerializer serializer(0x10000);
    auto* node = static_cast<SerialNode*>(serializer.loadBinary(&pieces, 0, nullptr, 0));
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(node->mName.text(), "node name");
}

TEST_F(ObjectSerializerTest, FilesThatLieAboutCountsOffsetsOrSizesAreRefused) {
    auto* root = new SerialLeaf();
    auto* shared = new SerialLeaf();
    root->mpA = shared;
    root->mpB = shared;
    const Bytes good = save(root);
    // The fixed size, 152 + 76 bytes, confirms the layout that the offsets in the table below
    // depend on.
    ASSERT_EQ(good.size(), kLeafObjectsStart + 76);
    const size_t objects = kLeafObjectsStart;
    struct Case {
        const char* what;
        size_t offset;
        u32 value;
    };
    // Each case alters one word. Offsets below 24 are header fields, 24 to 36 are the definition,
    // and the rest count from the root record: +4 is its length, +8 the count of mValue and +24
    // the length of the nested record. For example, 40 definitions need 160 bytes of offsets, more
    // than the 128-byte block.
    const Case cases[] = {
        {"no objects", 8, 0},
        {"more objects than numbers", 8, 0x10001},
        {"more definitions than the table", 16, 4097},
        {"offset table larger than the block", 16, 40},
        {"block past the end of the file", 20, 0x7FFFFFFF},
        {"definition offset past the block", 24, kLeafBlockSize},
        {"property count past the block", 32, 0x7FFF},
        {"name offset past the block", 36, kLeafBlockSize},
        {"unknown class", 28, 0x12345},
        {"object number past the table", objects, 0x00050001},
        {"definition index past the table", objects, 0x00000003},
        {"contents length below 4", objects + 4, 3},
        {"contents length past the file", objects + 4, 1000},
        {"nested contents longer than its parent's", objects + 24, 100},
        {"count that the contents cannot hold", objects + 8, 0xFFFFFFFF},
        {"wrong magic", 0, 0x00535257},
        {"wrong version", 4, 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for every case, so that a refusal can only come from the one altered word.
        Bytes bad = good;
        patchWord(bad, c.offset, c.value);
        EXPECT_EQ(load(bad), nullptr);
        SerialLeaf into;
        EXPECT_EQ(load(bad, &into), nullptr);
    }
    // A control: the unaltered bytes do load, so the refusals above are not caused by the file
    // itself.
    EXPECT_NE(load(good), nullptr);
}

TEST_F(ObjectSerializerTest, ElementSizeThatIsNotTheFieldsIsSkipped) {
    // mValue declared as 8-byte elements: its bytes are skipped, the rest still loads.
    Bytes file = leafFilePrefix(1);
    // Byte 40 is the descriptor of mValue: the block starts at 24, followed by 4 bytes of offset
    // table, 8 of definition header and 4 of name offset. The element size in its upper half goes
    // from 4 to 8.
    patchWord(file, 24 + 4 + 8 + 4, 0x00080006);
    Bytes body;
    // One element of mValue now covers both pattern words, and the three null references follow.
    // Skipping only four bytes would read 0x22222222 as the count of mpA.
    for (u32 v : {1u, 0x11111111u, 0x22222222u, 1u, 0xFFFEu, 1u, 0xFFFEu, 1u, 0xFFFEu})
        putWord(body, v);
    putWord(file, 0x00000001);
    putWord(file, static_cast<u32>(body.size()) + 4);
    file.insert(file.end(), body.begin(), body.end());
    SerialLeaf into;
    into.mValue = 6;
    // Made non-null beforehand so that the null read from the file is visible; mValue keeps its 6
    // because its data was skipped.
    into.mpA = &into;
    ASSERT_EQ(load(file, &into), &into);
    EXPECT_EQ(into.mValue, 6u);
    EXPECT_EQ(into.mpA, nullptr);
}

TEST_F(ObjectSerializerTest, AnAccessorArrayIsNotResizedToACountTheFileCannotHold) {
    SerialNode* source = makeNodeGraph();
    Bytes bytes = save(source);
    // "Samples": the count 3, then 0.25f.
    const u8 pattern[8] = {3, 0, 0, 0, 0x00, 0x00, 0x80, 0x3E};
    // Finds the array by its content, as its position depends on everything saved before it.
    auto at = std::search(bytes.begin(), bytes.end(), std::begin(pattern), std::end(pattern));
    ASSERT_NE(at, bytes.end());
    // Claims 1073741824 elements, which at four bytes each would be 4 GiB. The loader has to
    // compare the count with the bytes that remain before it asks the owner to resize.
    patchWord(bytes, static_cast<size_t>(at - bytes.begin()), 0x40000000);
    // Static, and makeNodeGraph or earlier tests may have left a value in it, so it is cleared
    // just before the load being measured.
    SerialNode::sLargestResize = 0;
    EXPECT_EQ(load(bytes), nullptr);
    EXPECT_LT(SerialNode::sLargestResize, 0x40000000u);
}

TEST_F(ObjectSerializerTest, AccessorValuesOfEveryEncodingRoundTrip) {
    // The fields get values other than their defaults, so a property that the serializer skipped
    // would show up as a difference from the fresh target.
    SerialAccessors source;
    source.mBool = true;
    source.mU8 = 200;
    source.mS16 = -1234;
    source.mU32 = 4000000000u;
    source.mS64 = -0x123456789ll;
    source.mF32 = 1.5f;
    source.mF64 = -0.125;
    source.mColor = 0x80402010u;
    source.mPoint = {-3, 4};
    source.mTime = {1.0f, 2.0f};
    source.mFloat2 = {3.0f, 4.0f};
    source.mVector2 = {5.0f, 6.0f};
    source.mRange = {7, 8};
    source.mRangeF = {0.5f, 2.0f};
    source.mFloat3 = {1.0f, 2.0f, 3.0f};
    source.mVector3 = {4.0f, 5.0f, 6.0f, 0.0f};
    source.mVector4 = {1.0f, 2.0f, 3.0f, 4.0f};
    source.mQuaternion = {0.5f, 0.5f, 0.5f, 0.5f};
    source.mRect = {1, 2, 3, 4};
    source.mPlane = {0.0f, 1.0f, 0.0f, -2.0f};
    source.mSphere = {1.0f, 2.0f, 3.0f, 4.0f};
    source.mRayY = {5.0f, 6.0f, 7.0f, 8.0f};
    source.mRectF = {0.25f, 0.5f, 0.75f, 1.0f};
    source.mLine = {{1, 2, 3, 0}, {4, 5, 6, 0}};
    source.mAabb = {{-1, -2, -3, 0}, {1, 2, 3, 0}};
    source.mCone = {{1, 2, 3, 4}, {5, 6, 7, 8}};
    source.mCapsule = Capsule{{1, 2, 3, 0}, {4, 5, 6, 0}, 0.5f, {}};
    source.mTriangle = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
    source.mOscillator.mWaveform = 2;
    source.mOscillator.mAmplitude = 3.0f;
    source.mMatrix33 = {{1, 2, 0, 0, 3, 4, 0, 0, 5, 6, 1, 0}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            source.mMatrix44.m[r][c] = static_cast<f32>(r * 4 + c);
    for (int k = 0; k < 8; ++k) {
        source.mHermiteCurve.pos[k] = static_cast<f32>(k) / 8.0f;
        source.mHermiteCurve.val[k] = static_cast<f32>(k);
    }
    source.mRect3dXZ = Rect3dXZ{{{1, 2}, {3, 4}, {5, 6}, {7, 8}}, 9.0f, {}};
    source.mObb.coord = source.mMatrix44;
    source.mObb.extent = {1, 2, 3, 0};
    for (int i = 0; i < 4; ++i)
        source.mLineSegment4.x0[i] = source.mLineSegment4.z1[i] = static_cast<f32>(i);
    source.mRect3dCollision.corners[2] = {1, 2, 3, 0};
    source.mRect3dCollision.plane = {0, 1, 0, 5};
    source.mRect3dCollision.edgeLength[1] = 4.0f;
    source.mRect3dCollision.unitEdge2 = {0, 0, 1, 0};
    source.mFloat3x3 = {{1, 2, 3, 4, 5, 6, 7, 8, 9}};

    SerialAccessors into;
    ASSERT_EQ(load(save(&source), &into), &into);
// Compares raw bytes, including unused lanes and reserved floats, which is why the sample values
// above leave those at zero. The field's name is added to the message because all the checks look
// alike.
#define SERIAL_SAME(field) EXPECT_EQ(std::memcmp(&into.field, &source.field, sizeof into.field), 0) << #field
    SERIAL_SAME(mBool);
    SERIAL_SAME(mU8);
    SERIAL_SAME(mS16);
    SERIAL_SAME(mU32);
    SERIAL_SAME(mS64);
    SERIAL_SAME(mF32);
    SERIAL_SAME(mF64);
    SERIAL_SAME(mColor);
    SERIAL_SAME(mPoint);
    SERIAL_SAME(mTime);
    SERIAL_SAME(mFloat2);
    SERIAL_SAME(mVector2);
    SERIAL_SAME(mRange);
    SERIAL_SAME(mRangeF);
    SERIAL_SAME(mFloat3);
    SERIAL_SAME(mVector3);
    SERIAL_SAME(mVector4);
    SERIAL_SAME(mQuaternion);
    SERIAL_SAME(mRect);
    SERIAL_SAME(mPlane);
    SERIAL_SAME(mSphere);
    SERIAL_SAME(mRayY);
    SERIAL_SAME(mRectF);
    SERIAL_SAME(mLine);
    SERIAL_SAME(mAabb);
    SERIAL_SAME(mCone);
    SERIAL_SAME(mCapsule);
    SERIAL_SAME(mTriangle);
    SERIAL_SAME(mOscillator);
    SERIAL_SAME(mMatrix33);
    SERIAL_SAME(mMatrix44);
    SERIAL_SAME(mHermiteCurve);
    SERIAL_SAME(mRect3dXZ);
    SERIAL_SAME(mObb);
    SERIAL_SAME(mLineSegment4);
    SERIAL_SAME(mRect3dCollision);
#undef SERIAL_SAME
    // A float3x3 has no encoding: an accessor entry skips it.
    EXPECT_EQ(into.mFloat3x3.v[0], 0.0f);
}

// Exposes the object table, as the XML form uses it.
class TableSerializer : public ObjectSerializer {
public:
    using ObjectSerializer::allocateObjectTable;
    using ObjectSerializer::ObjectSerializer;
};

TEST_F(ObjectSerializerTest, CreateByClassNameCachesByNumber) {
    TableSerializer serializer(16);
    EXPECT_EQ(serializer.createByClassName("SerialLeaf", 0), nullptr) << "no table yet";
    // Provides numbers 0 to 15, which is why number 16 is refused at the end of the test.
    ASSERT_TRUE(serializer.allocateObjectTable(16));
    DvObject* three = serializer.createByClassName("SerialLeaf", 3);
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(three->getDTI(), &SerialLeaf::sDTI);
    // Once a number has an object, the class name is not consulted again, so a different name
    // still returns the leaf.
    EXPECT_EQ(serializer.createByClassName("SerialNode", 3), three) << "the object already made for 3";
    DvObject* loose = serializer.createByClassName("SerialLeaf", -1);
    ASSERT_NE(loose, nullptr);
    EXPECT_NE(loose, three);
    // With -1 each call makes a new object, as there is no slot in which to remember it.
    EXPECT_NE(serializer.createByClassName("SerialLeaf", -1), loose) << "negative numbers are not kept";
    EXPECT_EQ(serializer.createByClassName("NoSuchClass", 4), nullptr);
    EXPECT_EQ(serializer.createByClassName("SerialAbstract", 5), nullptr);
    EXPECT_EQ(serializer.createByClassName("DvObject", 6), nullptr) << "not creatable";
    EXPECT_EQ(serializer.createByClassName("SerialLeaf", 16), nullptr) << "past the table";
}

// Writes the fuzz target's seeds: to $SERIALIZER_SEED_DIR when set (fuzz/corpus/read_binary), else
// to a scratch folder. Each must load back.
TEST_F(ObjectSerializerTest, WritesLoadableSeedFiles) {
    const char* dir = std::getenv("SERIALIZER_SEED_DIR");
    const std::string folder = dir ? dir : testing::TempDir();
    auto* pairRoot = new SerialLeaf();
    auto* pairShared = new SerialLeaf();
    pairRoot->mpA = pairRoot->mpB = pairShared;
    // Adds a cycle back to the root, next to the leaf shared by mpA and mpB.
    pairRoot->mpC = pairRoot;
    auto* selfLeaf = new SerialLeaf();
    selfLeaf->mpA = selfLeaf;
    SerialNode* graph = makeNodeGraph();
    auto* values = new SerialAccessors();
    values->mU32 = 9;
    values->mVector4 = {1.0f, 2.0f, 3.0f, 4.0f};
    // Fills the slot that makeNodeGraph leaves null, so this seed also holds an object whose
    // values go through accessors.
    graph->mpRefs[1] = values;
    const std::pair<const char*, DvObject*> seeds[] = {
        {"shared_leaf.vrs", pairRoot}, {"self_leaf.vrs", selfLeaf}, {"node_graph.vrs", graph}};
    for (const auto& [name, root] : seeds) {
        SCOPED_TRACE(name);
        const Bytes bytes = save(root);
        ASSERT_FALSE(bytes.empty());
        const std::string path = folder + "/" + name;
        {
            // The inner scope closes the file before it is opened again for reading; otherwise
            // buffered bytes might not have reached the disk.
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<std::streamsize>(bytes.size()));
            ASSERT_TRUE(out.good());
        }
        std::ifstream in(path, std::ios::binary);
        // The extra parentheses make the first argument an expression; without them the line would
        // declare a function.
        const Bytes back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_EQ(back, bytes);
        DvObject* loaded = load(back);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->getDTI(), root->getDTI());
    }
}

} // namespace
