/*
 * Exercises the DvCollisionUtil helper classes through their class records, their property lists
 * and the object serializer. Most tests create an object, directly or with its record's
 * newInstance, wrap it in Properties, change a value through one entry and read the effect back
 * through another entry or a getter. Ownership is watched in two ways: UtilDestructionProbe logs
 * tags in the order of destruction, and UtilClassMemory records what a class's allocator hands out
 * and gets back. Both must be in place before the objects they observe are created or destroyed.
 * The last group sends objects through binary and XML saves, then inspects the loaded copies,
 * which the test has to delete.
 */
#include "engine/core/reflection/reflective_utils.h"

#include "engine/core/containers/dv_map.h"
#include "engine/core/reflection/object_serializer.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/core/stream/stream_reader.h"
#include "engine/core/stream/stream_writer.h"
#include "engine/core/tests/core_test_support.h"
#include "engine/core/tests/recording_allocator.h"
#include "engine/core/tests/stream_test_streams.h"
#include "engine/core/xml/xml_object_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace DvCollisionUtil;

// An object that notes its tag in the probe log when it is destroyed.
class UtilDestructionProbe : public DvObject {
    // The log pointer is static and may be null, in which case destruction goes unrecorded. A tag
    // of -1 marks a probe whose creator did not number it.
    DV_DECLARE_CLASS(UtilDestructionProbe)
public:
    ~UtilDestructionProbe() override {
        if (spLog)
            spLog->push_back(mTag);
    }
    int mTag = -1;
    static std::vector<int>* spLog;
};
DV_DEFINE_CLASS(UtilDestructionProbe)
std::vector<int>* UtilDestructionProbe::spLog = nullptr;

namespace {

// Registers the probe class once and points the probe log at this test's own for its duration.
class ReflectiveUtils : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // UtilListMemory derives from this fixture, so googletest runs this function once for each
        // of the two suites. The static flag keeps the second run from registering the class
        // again.
        static bool registered = false;
        if (!registered) {
            registered = true;
            registerClass<UtilDestructionProbe>("UtilDestructionProbe", &DvObject::sDTI);
        }
    }
    // The destructor body puts the former log back before the member destroyed goes away, so spLog
    // does not stay pointed at a dead vector. Probes that are locals of a test body still log
    // here, because the fixture outlives the body.
    ReflectiveUtils() : mpSavedLog(UtilDestructionProbe::spLog) { UtilDestructionProbe::spLog = &destroyed; }
    ~ReflectiveUtils() override { UtilDestructionProbe::spLog = mpSavedLog; }

    static UtilDestructionProbe* probe(int tag) {
        auto* p = new UtilDestructionProbe;
        p->mTag = tag;
        return p;
    }

    std::vector<int> destroyed;

private:
    std::vector<int>* mpSavedLog;
};

// The entries of `object`'s property list, kept with the list.
struct Properties {
    // The list is filled once, here. The entries read and write the object itself, so a later
    // change to the object shows through them, and the object must still exist when they are used.
    explicit Properties(DvObject& object) { object.registerProperties(&list); }
    DvProperty& operator[](const char* name) {
        DvProperty* entry = list.findByName(name);
        EXPECT_NE(entry, nullptr) << name;
        return *entry;
    }
    DvPropertyList list;
};

// `record`'s class in a category no other class of these tests uses, its memory recorded.
struct UtilClassMemory : ScopedRecordedClassMemory {
    explicit UtilClassMemory(DvDTI& record) : ScopedRecordedClassMemory(record, kMemTestUnit) {}
};

void setText(DvProperty& entry, const char* text) {
    entry.setString(DvString(text));
}

TEST(UtilityClasses, RegisteredWithTheirParentsAndFlags) {
    // Two classes are called DvDtiSelecter, one global and one in DvCollisionUtil. With the using
    // directive above the plain name would be ambiguous, hence the explicit qualification. The
    // rows form a chain of parents: DvObject, the global selecter, the intermediate class, then
    // the selecter of the namespace.
    const RegisteredClass cases[] = {
        {"DvCollisionUtil::DvDtiObject", &DvDtiObject::sDTI, &DvObject::sDTI, true},
        {"DvCollisionUtil::DvDtiSelecterIntermediate", &DvDtiSelecterIntermediate::sDTI,
         &::DvDtiSelecter::sDTI, true},
        {"DvCollisionUtil::DvDtiSelecter", &DvCollisionUtil::DvDtiSelecter::sDTI,
         &DvDtiSelecterIntermediate::sDTI, true},
        {"DvCollisionUtil::DvArrayElement", &DvArrayElement::sDTI, &DvObject::sDTI, false},
        {"DvCollisionUtil::DvArrayEx", &DvArrayEx::sDTI, &DvArray::sDTI, true},
        {"DvCollisionUtil::DvDataBuffer", &DvDataBuffer::sDTI, &DvObject::sDTI, true},
        {"DvCollisionUtil::DvFuncBase", &DvFuncBase::sDTI, &DvObject::sDTI, true},
        {"DvCollisionUtil::DvFunc", &DvFunc::sDTI, &DvObject::sDTI, true},
        {"DvCollisionUtil::DvFunc32", &DvFunc32::sDTI, &DvObject::sDTI, true},
        {"DvCollisionUtil::DvFunc32X2", &DvFunc32X2::sDTI, &DvObject::sDTI, true},
        {"DvCollisionUtil::DvFuncPtr", &DvFuncPtr::sDTI, &DvObject::sDTI, true},
        {"DvCollisionUtil::DvFuncPtr32", &DvFuncPtr32::sDTI, &DvObject::sDTI, true},
        {"DvCollisionUtil::DvListElement", &DvListElement::sDTI, &DvObject::sDTI, true},
        {"DvCollisionUtil::DvList", &DvList::sDTI, &DvObject::sDTI, true},
        {"DvCollisionUtil::DvTreeDTI", &DvTreeDTI::sDTI, &DvTree::sDTI, true},
        {"DvDtiSelecter", &::DvDtiSelecter::sDTI, &DvObject::sDTI, true},
    };
    for (const RegisteredClass& c : cases)
        expectRegisteredClass(c);
    // The selecter kept the child linked before its own record was constructed.
    EXPECT_EQ(::DvDtiSelecter::sDTI.firstChild(), &DvDtiSelecterIntermediate::sDTI);
    // DvArrayElement is the one row marked false in the table, and its record accordingly yields
    // no instance.
    EXPECT_EQ(DvArrayElement::sDTI.newInstance(), nullptr);
}

TEST(DtiObject, NamesAndIdsSelectTheClass) {
    DvDtiObject holder;
    Properties p(holder);
    expectEntries(p.list, {{"DtiName", 0x0581000Eu}, {"DtiID", 0x00830006u}});
    EXPECT_STREQ(p["DtiName"].getString(), "");
    EXPECT_EQ(p["DtiID"].getU32(), 0u);

    // Name and id are two views of the same selected record, so setting one changes what the other
    // reports.
    setText(p["DtiName"], "DvObject");
    EXPECT_EQ(holder.getRecord(), &DvObject::sDTI);
    EXPECT_EQ(p["DtiID"].getU32(), DvObject::sDTI.id());

    // An unknown name clears the selection instead of leaving DvObject selected, and both entries
    // fall back to their values for none.
    setText(p["DtiName"], "NoClassHasThisName");
    EXPECT_EQ(holder.getRecord(), nullptr);
    EXPECT_STREQ(p["DtiName"].getString(), "");
    EXPECT_EQ(p["DtiID"].getU32(), 0u);

    p["DtiID"].setU32(DvArray::sDTI.id());
    EXPECT_STREQ(p["DtiName"].getString(), "DvArray");
    // Flipping the lowest bit of a real id gives a number that belongs to no class, so the lookup
    // has to end in no record.
    p["DtiID"].setU32(DvArray::sDTI.id() ^ 1u);
    EXPECT_EQ(holder.getRecord(), nullptr);
}

TEST(DtiSelecter, EveryKindSelectsByNameAndIdAndShowsADashForNone) {
    DvDTI* kinds[] = {&::DvDtiSelecter::sDTI, &DvDtiSelecterIntermediate::sDTI,
                      &DvCollisionUtil::DvDtiSelecter::sDTI};
    for (DvDTI* kind : kinds) {
        SCOPED_TRACE(kind->name());
        // The cast to the global selecter fits all three kinds, since it is the first kind itself
        // and the ancestor of the other two.
        auto* selecter = static_cast<::DvDtiSelecter*>(kind->newInstance());
        ASSERT_NE(selecter, nullptr);
        EXPECT_EQ(selecter->getDTI(), kind);
        {
            // The inner block ends the property list before the selecter it was filled from is
            // deleted.
            Properties p(*selecter);
            expectEntries(p.list, {{"DtiDropDownList", 0x00820006u},
                                   {"EditDTIInfo", 0x00060019u},
                                   {"EditDtiName", 0x0081000Eu},
                                   {"EditDtiID", 0x00830006u},
                                   {"", 0x0002001Fu}});
            EXPECT_STREQ(p["EditDtiName"].getString(), "-");
            EXPECT_EQ(p["DtiDropDownList"].getU32(), 0u);

            setText(p["EditDtiName"], "DvTree");
            EXPECT_EQ(selecter->getRecord(), &DvTree::sDTI);
            EXPECT_EQ(p["DtiDropDownList"].getU32(), DvTree::sDTI.id());
            EXPECT_EQ(p["EditDtiID"].getU32(), DvTree::sDTI.id());

            p["EditDtiID"].setU32(DvMap::sDTI.id());
            EXPECT_STREQ(p["EditDtiName"].getString(), "DvMap");
            // Id 0 stands for no class, so it deselects DvMap and the name goes back to the dash.
            p["DtiDropDownList"].setU32(0);
            EXPECT_STREQ(p["EditDtiName"].getString(), "-");
            // The dash shown for none is also accepted as input. The selection is already empty
            // here, so this checks that writing it back selects nothing.
            setText(p["EditDtiName"], "-");
            EXPECT_EQ(selecter->getRecord(), nullptr);
        }
        delete selecter;
    }
}

TEST(ClassRecordIds, WriteTheIdAndReadItBack) {
    DvMemoryStream stream(
        64, DvMemoryStream::kModeReadable | DvMemoryStream::kModeWritable | DvMemoryStream::kModeOwnsBuffer,
        nullptr);
    {
        // The writer's scope closes before the stream position is checked, so everything written
        // must have reached the stream by then. Three u32 values make the 12 bytes expected below.
        StreamWriter writer(&stream, 64, 4);
        EXPECT_TRUE(writeClassRecordId(writer, &DvArray::sDTI));
        EXPECT_TRUE(writeClassRecordId(writer, nullptr));
        writer.writeU32(DvArray::sDTI.id() ^ 1u); // an id no class has
    }
    ASSERT_EQ(stream.tell(), 12u);
    u32 first = 0;
    // The first four bytes are compared as a native u32, which fixes the stored form as the bare
    // class id.
    std::memcpy(&first, stream.getBuffer(), 4);
    EXPECT_EQ(first, DvArray::sDTI.id());

    stream.seek(0, DvStream::kSeekBegin);
    StreamReader reader(&stream, 64);
    EXPECT_EQ(readClassRecordId(reader), &DvArray::sDTI);
    // A written null and an id without a class both read back as null, so a reader cannot tell
    // them apart by the result.
    EXPECT_EQ(readClassRecordId(reader), nullptr);
    EXPECT_EQ(readClassRecordId(reader), nullptr);
}

TEST_F(ReflectiveUtils, ArrayExGrowsWithElementsOfItsClassAndShrinksFromTheEnd) {
    DvArrayEx array;
    Properties p(array);
    expectEntries(p.list, {{"mAutoDelete", 0x00800003u},
                           {"mLength", 0x00830006u},
                           {"ArrayDTI", 0x0083000Eu},
                           {"Array Element", 0x00060019u},
                           {"mpArray", 0x00A00002u},
                           {"", 0x0002001Fu}});
    EXPECT_STREQ(p["ArrayDTI"].getString(), "");

    // Setting the element class is not enough to have elements created. Growth fills slots when
    // mCreateOnGrow is set as well, which the next resize to 2 shows by leaving null slots.
    array.mElementClass.setRecord(&UtilDestructionProbe::sDTI);
    p["mLength"].setU32(2); // no growth flag yet: null slots
    EXPECT_EQ(array.getElement(0), nullptr);
    // The element class is set at this point, yet the name stays empty while the slots hold no
    // objects.
    EXPECT_STREQ(p["ArrayDTI"].getString(), "");
    array.setElement(probe(0), 0);
    array.setElement(probe(1), 1);
    // The pointers are remembered to prove that growing the buffer moves the same objects over and
    // does not replace them with new ones.
    DvObject* const kept[2] = {array.getElement(0), array.getElement(1)};

    array.mCreateOnGrow = 1;
    p["mLength"].setU32(5);
    ASSERT_EQ(array.getLength(), 5u);
    // The expected capacity is the former 2 slots plus one kGrowth step. It is not derived from
    // the new length of 5.
    EXPECT_EQ(array.getCapacity(), 2u + DvArray::kGrowth);
    EXPECT_EQ(array.getElement(0), kept[0]);
    EXPECT_EQ(array.getElement(1), kept[1]);
    // Growing from 2 to 5 creates the elements at 2, 3 and 4. Each starts with tag -1, so it is
    // numbered by its index to make the later order of deletion readable.
    for (u32 i = 2; i < 5; ++i) {
        DvObject* element = array.getElement(i);
        ASSERT_NE(element, nullptr) << i;
        EXPECT_EQ(element->getDTI(), &UtilDestructionProbe::sDTI);
        static_cast<UtilDestructionProbe*>(element)->mTag = static_cast<int>(i);
    }
    EXPECT_STREQ(p["ArrayDTI"].getString(), "UtilDestructionProbe");
    // The entry's mIndex chooses which array element getObject reads.
    p["mpArray"].mIndex = 3;
    EXPECT_EQ(p["mpArray"].getObject(), array.getElement(3));

    setText(p["ArrayDTI"], "DvArray"); // shown, never set
    EXPECT_STREQ(p["ArrayDTI"].getString(), "UtilDestructionProbe");

    p["mAutoDelete"].setU8(1);
    ASSERT_TRUE(array.isAutoDelete());
    // Shrinking an owning array from 5 to 2 deletes indices 4, 3 and 2 in that order and leaves 0
    // and 1 alone.
    EXPECT_TRUE(array.resize(2));
    EXPECT_EQ(destroyed, (std::vector<int>{4, 3, 2}));
    EXPECT_EQ(array.getLength(), 2u);
    // The raw buffer is read because these slots now lie beyond the length. They must be null, or
    // pointers to deleted probes would linger in the spare capacity.
    for (u32 i = 2; i < 5; ++i)
        EXPECT_EQ(array.getBuffer()[i], nullptr) << i;
}

TEST_F(ReflectiveUtils, ArrayExWithoutOwnershipOrClassCreatesAndDeletesNothing) {
    // These probes live on the stack, so an array that deleted them would be freeing memory it
    // does not own. They log their own destruction after the final check, which is why the log can
    // still be expected empty there.
    UtilDestructionProbe a, b;
    {
        DvArrayEx array;
        array.mCreateOnGrow = 1; // but no element class
        ASSERT_TRUE(array.resize(2));
        EXPECT_EQ(array.getElement(1), nullptr);
        array.setElement(&a, 0);
        array.setElement(&b, 1);
        // The length is 2, so index 2 is out of range: the write is dropped and does not lengthen
        // the array.
        array.setElement(&b, 2); // past the count
        EXPECT_EQ(array.getElement(2), nullptr);
        ASSERT_TRUE(array.resize(1)); // not owning
        EXPECT_EQ(array.getElement(0), &a);
    }
    EXPECT_TRUE(destroyed.empty());
}

TEST_F(ReflectiveUtils, OwningArrayExDeletesItsElementsWithItself) {
    auto* array = static_cast<DvArrayEx*>(DvArrayEx::sDTI.newInstance());
    ASSERT_NE(array, nullptr);
    // A factory-made array starts with no element class and no creation on growth. Deletion of its
    // elements has to be switched on explicitly.
    EXPECT_EQ(array->mElementClass.getRecord(), nullptr);
    EXPECT_EQ(array->mCreateOnGrow, 0u);
    array->setAutoDelete(true);
    array->push(probe(7));
    array->push(probe(8));
    delete array;
    // Just the number of deletions is checked, so the order in which a dying array deletes its
    // elements is left open.
    EXPECT_EQ(destroyed.size(), 2u);
}

// A chain of owning elements, each holding a probe tagged with its position.
DvListElement* makeChain(int count, int firstTag) {
    DvListElement* head = nullptr;
    DvListElement* last = nullptr;
    for (int i = 0; i < count; ++i) {
        auto* element = new DvListElement;
        auto* held = new UtilDestructionProbe;
        held->mTag = firstTag + i;
        element->mpObject = held;
        // Each element is linked both ways: mpBack here, then the predecessor's mpNext, or head
        // for the first one. Ownership comes from the element's default flag, so nothing is set
        // for it. With count 3 and firstTag 0 the tags run 0, 1, 2 from the head; a count of 0
        // returns null.
        element->mpBack = last;
        (last ? last->mpNext : head) = element;
        last = element;
    }
    return head;
}

// Walks to the element without a successor. A null chain gives null.
DvListElement* tailOf(DvListElement* element) {
    while (element && element->mpNext)
        element = element->mpNext;
    return element;
}

// The list elements' memory, recorded.
class UtilListMemory : public ReflectiveUtils {
protected:
    UtilClassMemory elements{DvListElement::sDTI};
    // This reference is bound to a member of elements and therefore has to be declared after it.
    // Only list elements are counted: a chain of 3 gives 3 live blocks although 3 probes were
    // allocated too.
    RecordingAllocator& memory = elements.memory;
};

TEST_F(UtilListMemory, OwningListFreesEveryElementAndHeldObject) {
    auto* list = new DvList;
    EXPECT_FALSE(list->mFlgAutoDelete);
    // A list does not own its chain by default, unlike its elements, which own their object and
    // successor from the start. Without this flag, deleting the list would not be expected to free
    // the chain.
    list->mFlgAutoDelete = true;
    list->mpRoot = makeChain(3, 0);
    list->mpTail = tailOf(list->mpRoot);
    EXPECT_EQ(memory.live.size(), 3u);
    delete list;
    // The held objects go from head to tail, and the three frees match the three elements.
    EXPECT_EQ(destroyed, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(memory.live.empty());
    EXPECT_EQ(memory.frees.size(), 3u);
}

TEST_F(UtilListMemory, AnElementThatDoesNotOwnEndsTheDeletion) {
    DvListElement* head = makeChain(3, 0);
    DvListElement* second = head->mpNext;
    DvListElement* third = second->mpNext;
    // The pointer is saved now because the second element itself is destroyed along with the head,
    // while its object survives and must still be deleted by the test.
    DvObject* heldBySecond = second->mpObject;
    // The flag covers both the held object and the successor. The head owns, so it deletes probe 0
    // and the second element; the second does not, so probe 1 and the third element stay.
    second->mFlgAutoDelete = false;
    delete head;
    // The head's object and the second element went; what the second held stays.
    EXPECT_EQ(destroyed, (std::vector<int>{0}));
    EXPECT_EQ(memory.live, std::vector<void*>{third});
    delete third;
    delete heldBySecond;
    // The third element still owns probe 2, so that goes first, and the explicit delete then adds
    // probe 1.
    EXPECT_EQ(destroyed, (std::vector<int>{0, 2, 1}));
}

TEST_F(ReflectiveUtils, ALongOwningChainIsDeletedWithoutDeepNesting) {
    // Far more elements than the stack has room for nested destructor calls.
    constexpr int kCount = 300000;
    // Reserving up front keeps the log from reallocating while probe destructors append to it.
    destroyed.reserve(kCount);
    {
        DvList list;
        list.mFlgAutoDelete = true;
        // The tail pointer is not set, since deletion is driven from mpRoot along mpNext. Leaving
        // the block destroys the list and with it the whole chain.
        list.mpRoot = makeChain(kCount, 0);
    }
    ASSERT_EQ(destroyed.size(), static_cast<size_t>(kCount));
    EXPECT_EQ(destroyed.front(), 0);
    EXPECT_EQ(destroyed.back(), kCount - 1);
}

TEST(UtilList, PropertiesSaveTheChainWithContentsAndTheBackLinksAsReferences) {
    DvList list;
    Properties p(list);
    // mpTail, like mpBack below, is declared differently from mpRoot and mpNext. The forward links
    // carry the contents, while the other two refer to elements that the chain already contains.
    expectEntries(p.list,
                  {{"mpRoot", 0x00000002u}, {"mpTail", 0x00100002u}, {"mFlgAutoDelete", 0x00000003u}});
    DvListElement element;
    Properties e(element);
    expectEntries(e.list, {{"mpObject", 0x00000002u},
                           {"mFlgAutoDelete", 0x00000003u},
                           {"mpNext", 0x00000002u},
                           {"mpBack", 0x00100002u}});
    // The owning default matters to makeChain and to the tests that delete chains, as they leave
    // the flag untouched.
    EXPECT_TRUE(element.mFlgAutoDelete);
    EXPECT_TRUE(element.mTag.empty());
}

TEST(UtilFunctions, EveryFormKeepsItsNameInTheBaseClassMemory) {
    // Apart from DvFuncBase itself, these forms are registered directly under DvObject, yet the
    // cast below treats each as a DvFuncBase. It relies on the C++ inheritance, which the
    // registered parent does not reflect.
    DvDTI* forms[] = {&DvFuncBase::sDTI, &DvFunc::sDTI,    &DvFunc32::sDTI,
                      &DvFunc32X2::sDTI, &DvFuncPtr::sDTI, &DvFuncPtr32::sDTI};
    for (DvDTI* form : forms) {
        SCOPED_TRACE(form->name());
        // The recorder is attached to DvFuncBase whichever form is tested, because that is where
        // name copies are allocated. It must exist before newInstance so that the base form's own
        // object is recorded too.
        UtilClassMemory names(DvFuncBase::sDTI);
        auto* function = static_cast<DvFuncBase*>(form->newInstance());
        ASSERT_NE(function, nullptr);
        EXPECT_EQ(function->getDTI(), form);
        {
            Properties p(*function);
            expectEntries(p.list, {{"name", 0x0080000Eu}, {"mpOwner", 0x00100002u}});
            EXPECT_STREQ(p["name"].getString(), "");

            char text[] = "onHit";
            setText(p["name"], text);
            text[0] = 'X'; // the object holds a copy
            EXPECT_STREQ(function->getName(), "onHit");
            const size_t taken = names.memory.live.size();
            EXPECT_EQ(taken, form == &DvFuncBase::sDTI ? 2u : 1u); // the base's own object is there too

            setText(p["name"], "onMiss");
            EXPECT_STREQ(p["name"].getString(), "onMiss");
            EXPECT_EQ(names.memory.live.size(), taken); // the old copy went back

            names.memory.failAll = true;
            // With allocation failing, setName reports false and the old name survives. The new
            // copy must therefore be obtained before the old one is given up.
            EXPECT_FALSE(function->setName("onBlock"));
            EXPECT_STREQ(function->getName(), "onMiss");
            names.memory.failAll = false;

            // An empty name takes no memory: the live count drops by one, from 1 to 0 for the
            // derived forms and from 2 to 1 for the base. getName still returns an empty string
            // and not null.
            setText(p["name"], "");
            EXPECT_STREQ(function->getName(), "");
            EXPECT_EQ(names.memory.live.size(), taken - 1);
            // A name is set again so that the delete below has a copy to release, which the empty
            // live list then confirms.
            EXPECT_TRUE(function->setName("again"));
        }
        delete function;
        EXPECT_TRUE(names.memory.live.empty());
    }
}

TEST(UtilDataBuffer, DataComesFromAndGoesBackToTheClassAllocator) {
    UtilClassMemory data(DvDataBuffer::sDTI);
    auto* buffer = static_cast<DvDataBuffer*>(DvDataBuffer::sDTI.newInstance());
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->mpData, nullptr);
    EXPECT_EQ(buffer->mSize, 0u);
    ASSERT_TRUE(buffer->allocate(40));
    // The first recorded call is the buffer object itself and the second is its data, so the
    // checks look at index 1.
    ASSERT_EQ(data.memory.calls.size(), 2u);
    EXPECT_EQ(data.memory.calls[1].result, buffer->mpData);
    EXPECT_EQ(data.memory.calls[1].size, 40u);
    // Index 39 is the last of the 40 bytes, so reading zero there checks the far end of the block.
    EXPECT_EQ(static_cast<const u8*>(buffer->mpData)[39], 0u);
    EXPECT_EQ(buffer->mSize, 40u);

    data.memory.failAll = true;
    void* const kept = buffer->mpData;
    // A failed request for 80 bytes must leave the existing 40-byte block attached, which also
    // means it is still there for the destructor to free.
    EXPECT_FALSE(buffer->allocate(80));
    EXPECT_EQ(buffer->mpData, kept);
    data.memory.failAll = false;

    delete buffer;
    EXPECT_TRUE(data.memory.live.empty());
}

TEST(UtilTree, IsATreeUnderItsOwnRecordThatOwnsItsRootWhenFactoryMade) {
    auto* tree = static_cast<DvTreeDTI*>(DvTreeDTI::sDTI.newInstance());
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->getDTI(), &DvTreeDTI::sDTI);
    EXPECT_TRUE(tree->mOwnsRoot);
    {
        Properties p(*tree);
        expectEntries(p.list, {{"mpRoot", 0x00000002u}});
    }
    // Recording starts after the tree exists and watches the node class, so the one live block
    // counted below is the root node.
    UtilClassMemory nodes(DvTree::Node::sDTI);
    tree->setRoot(static_cast<DvTree::Node*>(DvTree::Node::sDTI.newInstance()), true);
    ASSERT_EQ(nodes.memory.live.size(), 1u);
    delete tree;
    EXPECT_TRUE(nodes.memory.live.empty());
}

// ---- saving and loading ----

constexpr u32 kUtilOwningReadWrite =
    DvMemoryStream::kModeReadable | DvMemoryStream::kModeWritable | DvMemoryStream::kModeOwnsBuffer;

std::string saveUtilBinary(DvObject* root, u32 mode) {
    DvMemoryStream stream(256, kUtilOwningReadWrite, nullptr);
    ObjectSerializer serializer(0x10000);
    EXPECT_TRUE(serializer.saveBinary(&stream, 0, root, mode, nullptr));
    // The length comes from the stream position, because the data may contain zero bytes and the
    // buffer may be larger than what was written. The string copies the bytes before the stream
    // frees its buffer.
    return std::string(reinterpret_cast<const char*>(stream.getBuffer()), stream.tell());
}

DvObject* loadUtilBinary(const std::string& bytes, u32 mode) {
    // The byte vector is declared before the stream, so it outlives it. The loaded object belongs
    // to the caller, which deletes it.
    std::vector<u8> copy(bytes.begin(), bytes.end());
    PieceStream stream(copy, 1u << 20);
    ObjectSerializer serializer(0x10000);
    return serializer.loadBinary(&stream, 0, nullptr, mode);
}

std::string saveUtilXml(DvObject* root, const char* documentName, u32 mode) {
    SinkStream sink;
    ObjectSerializer serializer(0x10000);
    EXPECT_TRUE(serializer.saveXml(&sink, documentName, root, mode, false));
    return std::string(sink.bytes.begin(), sink.bytes.end());
}

DvObject* loadUtilXml(const std::string& text, const char* documentName, u32 mode) {
    PieceStream stream(std::vector<u8>(text.begin(), text.end()), 1u << 20);
    ObjectSerializer serializer(0x10000);
    return serializer.loadXml(&stream, documentName, nullptr, mode, false);
}

TEST(DtiObjectFiles, CarryTheClassByNameInBothModes) {
    struct Case {
        u32 mode;
        const char* documentName;
    };
    // Each mode goes with its own XML document name, and the same name is used for saving and
    // loading.
    const Case cases[] = {{SerializeMode::Scene, kSceneDocumentName},
                          {SerializeMode::Config, kConfigDocumentName}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        DvDtiObject original(&DvHeapArray::sDTI);

        const std::string binary = saveUtilBinary(&original, c.mode);
        EXPECT_NE(binary.find("DtiName"), std::string::npos);
        EXPECT_NE(binary.find("DvHeapArray"), std::string::npos);
        // The class name is stored and the id is not, so a load has to find the record again by
        // name.
        EXPECT_EQ(binary.find("DtiID"), std::string::npos);
        DvObject* fromBinary = loadUtilBinary(binary, c.mode);
        ASSERT_NE(fromBinary, nullptr);
        EXPECT_EQ(fromBinary->getDTI(), &DvDtiObject::sDTI);
        EXPECT_EQ(static_cast<DvDtiObject*>(fromBinary)->getRecord(), &DvHeapArray::sDTI);
        delete fromBinary;

        const std::string xml = saveUtilXml(&original, c.documentName, c.mode);
        EXPECT_NE(xml.find("DtiName"), std::string::npos) << xml;
        EXPECT_NE(xml.find("DvHeapArray"), std::string::npos) << xml;
        EXPECT_EQ(xml.find("DtiID"), std::string::npos) << xml;
        DvObject* fromXml = loadUtilXml(xml, c.documentName, c.mode);
        ASSERT_NE(fromXml, nullptr) << xml;
        EXPECT_EQ(fromXml->getDTI(), &DvDtiObject::sDTI);
        EXPECT_EQ(static_cast<DvDtiObject*>(fromXml)->getRecord(), &DvHeapArray::sDTI);
        delete fromXml;
    }
}

TEST(DtiObjectFiles, ANameNoClassHasLoadsAsNone) {
    DvDtiObject original(&DvHeapArray::sDTI);
    std::string xml = saveUtilXml(&original, kSceneDocumentName, SerializeMode::Scene);
    const size_t at = xml.find("DvHeapArray");
    ASSERT_NE(at, std::string::npos);
    // Only the last letter changes, which keeps the text length at 11 characters and the document
    // well formed. The object itself must still load; just its class reference becomes none.
    xml.replace(at, std::strlen("DvHeapArray"), "DvHeapArrax");
    DvObject* loaded = loadUtilXml(xml, kSceneDocumentName, SerializeMode::Scene);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(static_cast<DvDtiObject*>(loaded)->getRecord(), nullptr);
    delete loaded;
}

TEST(UtilListFiles, AnOwningListComesBackWithItsChainTailAndBackLinks) {
    DvList original;
    original.mFlgAutoDelete = true;
    DvListElement* last = nullptr;
    DvDTI* const classes[] = {&DvArray::sDTI, &DvMap::sDTI, &DvTree::sDTI};
    for (DvDTI* held : classes) {
        auto* element = new DvListElement;
        // Each held object names a different class, so after loading the position of every element
        // can be recognised from its content.
        element->mpObject = new DvDtiObject(held);
        element->mpBack = last;
        (last ? last->mpNext : original.mpRoot) = element;
        last = element;
    }
    original.mpTail = last;

    DvObject* loaded = loadUtilBinary(saveUtilBinary(&original, SerializeMode::Scene), SerializeMode::Scene);
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->getDTI(), &DvList::sDTI);
    auto* list = static_cast<DvList*>(loaded);
    EXPECT_TRUE(list->mFlgAutoDelete);
    DvListElement* element = list->mpRoot;
    DvListElement* previous = nullptr;
    for (DvDTI* held : classes) {
        SCOPED_TRACE(held->name());
        ASSERT_NE(element, nullptr);
        // The first element must have no back link, and each later one must point to the loaded
        // element before it, not to one of the original chain.
        EXPECT_EQ(element->mpBack, previous);
        EXPECT_TRUE(element->mFlgAutoDelete);
        ASSERT_NE(element->mpObject, nullptr);
        ASSERT_EQ(element->mpObject->getDTI(), &DvDtiObject::sDTI);
        EXPECT_EQ(static_cast<DvDtiObject*>(element->mpObject)->getRecord(), held);
        previous = element;
        element = element->mpNext;
    }
    EXPECT_EQ(element, nullptr);
    // After the walk previous is the last loaded element, so the tail reference must have been
    // resolved to that very object and not to a separate copy.
    EXPECT_EQ(list->mpTail, previous);
    delete loaded; // frees the loaded chain and its objects
}

} // namespace
