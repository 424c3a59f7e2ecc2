/*
 * Checks DvArray from three sides at once: its contents, the buffers it takes and frees, and the
 * elements it deletes. idsOf gives the contents as ids, CtElement::sDestroyed lists deleted
 * elements in order, and arrayMemory records the buffer allocations and can be told to fail them.
 * Elements on the stack go into arrays that must not delete them, while fill creates them with
 * new. Later groups cover assign, sort, the property list and the class factories.
 */
#include "engine/core/containers/dv_array.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/tests/container_test_support.h"
#include "engine/core/tests/core_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

using Ids = std::vector<int>;

class Arrays : public ContainerMemory {
protected:
    // Owned elements with the given ids pushed into `array`.
    static void fill(DvArray& array, const Ids& ids) {
        // A failed ASSERT_NE returns from this helper only; the calling test continues.
        for (int id : ids)
            ASSERT_NE(array.push(new CtElement(id)), DvArray::kNoIndex);
    }
    // A null slot is reported as 0, so tests that look for empty slots use element ids other than
    // 0.
    static Ids idsOf(const DvArray& array) {
        Ids ids;
        for (u32 i = 0; i < array.getLength(); ++i) {
            DvObject* element = array.getAt(i);
            ids.push_back(element ? static_cast<CtElement*>(element)->mId : 0);
        }
        return ids;
    }
    static Ids destroyed() { return CtElement::sDestroyed; }
};

TEST_F(Arrays, StartsEmptyWithoutBuffer) {
    DvArray array;
    EXPECT_EQ(array.getLength(), 0u);
    EXPECT_EQ(array.getCapacity(), 0u);
    EXPECT_FALSE(array.isAutoDelete());
    EXPECT_EQ(array.getBuffer(), nullptr);
    EXPECT_EQ(array.getAt(0), nullptr);
    // Constructing an array and reading from it must not allocate; the first buffer comes with the
    // first growth.
    EXPECT_TRUE(arrayMemory.calls.empty());
}

TEST_F(Arrays, PushGrowsBySixteenSlotsFromTheArrayCategory) {
    struct Case {
        u32 pushes;
        u32 capacity;
        u32 allocations;
    };
    // The pairs 16 and 17, 32 and 33 sit on both sides of a full buffer. For 17 pushes, the 17th
    // finds 16 of 16 slots used and grows to 32, the second allocation.
    const Case cases[] = {{0, 0, 0}, {1, 16, 1}, {16, 16, 1}, {17, 32, 2}, {32, 32, 2}, {33, 48, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pushes);
        arrayMemory.calls.clear();
        {
            // The inner scope destroys the array before the check that no block is left.
            DvArray array;
            // Sized once, so the element addresses stay valid while the array holds them.
            std::vector<CtElement> elements(c.pushes);
            for (u32 i = 0; i < c.pushes; ++i)
                EXPECT_EQ(array.push(&elements[i]), i);
            EXPECT_EQ(array.getLength(), c.pushes);
            EXPECT_EQ(array.getCapacity(), c.capacity);
            for (u32 i = 0; i < c.pushes; ++i)
                EXPECT_EQ(array.getAt(i), &elements[i]);
            ASSERT_EQ(arrayMemory.calls.size(), c.allocations);
            for (u32 i = 0; i < c.allocations; ++i) {
                // Each growth asks for a whole new buffer, not just the added part: the second
                // call is for 32 slots, or 256 bytes with 8-byte pointers.
                EXPECT_EQ(arrayMemory.calls[i].size, (i + 1) * 16 * sizeof(DvObject*));
                EXPECT_EQ(arrayMemory.calls[i].alignment, 16u);
            }
        }
        EXPECT_EQ(liveBlocks(), 0u);
    }
}

TEST_F(Arrays, FailedGrowthLeavesTheArrayAsItWas) {
    DvArray array;
    array.setAutoDelete(true);
    // Sixteen elements fill the first buffer exactly, so the next push has to allocate.
    fill(array, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    DvObject* const* buffer = array.getBuffer();
    arrayMemory.failAll = true;

    // Can live on the stack although the array owns its elements, because the failing push does
    // not store it.
    CtElement extra(99);
    EXPECT_EQ(array.push(&extra), DvArray::kNoIndex);
    EXPECT_FALSE(array.reserve(64));
    // One slot above the capacity is the smallest resize that needs memory.
    EXPECT_FALSE(array.resize(17));

    EXPECT_EQ(array.getLength(), 16u);
    EXPECT_EQ(array.getCapacity(), 16u);
    EXPECT_EQ(array.getBuffer(), buffer);
    EXPECT_EQ(idsOf(array), (Ids{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
    EXPECT_TRUE(destroyed().empty());
    // No free at all shows that the old buffer is not given up before a new one is in hand.
    EXPECT_TRUE(arrayMemory.frees.empty());
}

TEST_F(Arrays, ReserveCopiesTheElementsIntoAZeroFilledBuffer) {
    DvArray array;
    CtElement a(1), b(2);
    array.push(&a);
    array.push(&b);
    DvObject* const* old = array.getBuffer();

    ASSERT_TRUE(array.reserve(40));
    EXPECT_EQ(array.getCapacity(), 40u);
    EXPECT_EQ(array.getLength(), 2u);
    EXPECT_NE(array.getBuffer(), old);
    // Exactly one block is freed: the old buffer, after its pointers were copied.
    EXPECT_EQ(arrayMemory.frees, (std::vector<void*>{const_cast<DvObject**>(old)}));
    EXPECT_EQ(array.getAt(0), &a);
    EXPECT_EQ(array.getAt(1), &b);
    // Reads the raw buffer because getAt answers null past the length whatever the slot holds.
    for (u32 i = 2; i < 40; ++i)
        EXPECT_EQ(array.getBuffer()[i], nullptr) << i;

    EXPECT_FALSE(array.reserve(1)); // below the length
    EXPECT_EQ(array.getCapacity(), 40u);

    // reserve refuses a capacity below the length, so the array must be emptied before its buffer
    // can be dropped with reserve(0).
    ASSERT_TRUE(array.resize(0));
    ASSERT_TRUE(array.reserve(0));
    EXPECT_EQ(array.getBuffer(), nullptr);
    EXPECT_EQ(array.getCapacity(), 0u);
    EXPECT_EQ(liveBlocks(), 0u);
}

TEST_F(Arrays, ResizeFillsWithNullAndShrinksFromTheEnd) {
    DvArray owning;
    owning.setAutoDelete(true);
    fill(owning, {1, 2, 3, 4, 5});
    // Five pushes left a capacity of 16, so 20 forces a new buffer of exactly 20 slots, not the 32
    // that push would give.
    ASSERT_TRUE(owning.resize(20));
    EXPECT_EQ(owning.getLength(), 20u);
    EXPECT_EQ(owning.getCapacity(), 20u);
    EXPECT_EQ(idsOf(owning), (Ids{1, 2, 3, 4, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

    ASSERT_TRUE(owning.resize(2));
    EXPECT_EQ(idsOf(owning), (Ids{1, 2}));
    EXPECT_EQ(destroyed(), (Ids{5, 4, 3})); // one at a time from the end
    EXPECT_EQ(owning.getCapacity(), 20u);

    // Growing again shows empty slots, not the deleted elements.
    ASSERT_TRUE(owning.resize(4));
    EXPECT_EQ(idsOf(owning), (Ids{1, 2, 0, 0}));

    CtElement kept(7);
    DvArray view;
    view.push(&kept);
    // The same pointer may appear twice here because a non-owning array deletes neither entry.
    view.push(&kept);
    ASSERT_TRUE(view.resize(0));
    EXPECT_EQ(view.getLength(), 0u);
    EXPECT_EQ(destroyed(), (Ids{5, 4, 3})); // a view deletes nothing
}

TEST_F(Arrays, RemoveTakesTheFirstOccurrence) {
    CtElement a(1), b(2), c(3);
    DvArray array;
    // `a` is stored at index 0 and index 2, so the order left after the first removal shows which
    // one went.
    for (CtElement* e : {&a, &b, &a, &c})
        array.push(e);

    array.remove(&a);
    EXPECT_EQ(idsOf(array), (Ids{2, 1, 3}));
    array.remove(&a);
    EXPECT_EQ(idsOf(array), (Ids{2, 3}));
    array.remove(&a); // absent
    EXPECT_EQ(idsOf(array), (Ids{2, 3}));
    EXPECT_EQ(array.getBuffer()[2], nullptr); // the freed slot at the end is cleared
    EXPECT_TRUE(destroyed().empty());
}

TEST_F(Arrays, RemovingFromAnOwningArrayDeletesTheElement) {
    DvArray array;
    array.setAutoDelete(true);
    fill(array, {1, 2, 3, 4});
    ASSERT_TRUE(array.resize(5)); // a null slot at the end

    // Looks up the element with id 2 and removes it by pointer, which goes through the search in
    // remove and then through removeAt.
    array.remove(array.getAt(1));
    EXPECT_EQ(destroyed(), (Ids{2}));
    array.removeAt(0);
    EXPECT_EQ(destroyed(), (Ids{2, 1}));
    EXPECT_EQ(idsOf(array), (Ids{3, 4, 0}));

    array.remove(nullptr); // removes the empty slot, deletes nothing
    EXPECT_EQ(idsOf(array), (Ids{3, 4}));
    array.removeAt(2); // past the length
    EXPECT_EQ(idsOf(array), (Ids{3, 4}));
    EXPECT_EQ(destroyed(), (Ids{2, 1}));
}

TEST_F(Arrays, ClearDeletesWhetherOrNotTheArrayOwns) {
    // Both passes expect the same deletions, since clear ignores mAutoDelete. The elements come
    // from new in both, so deleting them is valid for the non-owning array too.
    for (bool owning : {true, false}) {
        SCOPED_TRACE(owning);
        CtElement::sDestroyed.clear();
        DvArray array;
        array.setAutoDelete(owning);
        fill(array, {1, 2, 3});
        // A null among the elements must be skipped by the deleting loop and leave no id in the
        // list.
        array.push(nullptr);
        DvObject* const* buffer = array.getBuffer();

        array.clear(false);
        // Deletion runs from the front, in contrast to resize, which removes from the end.
        EXPECT_EQ(destroyed(), (Ids{1, 2, 3}));
        EXPECT_EQ(array.getLength(), 0u);
        EXPECT_EQ(array.getCapacity(), 16u);
        EXPECT_EQ(array.getBuffer(), buffer);

        // Gives clear(true) a length of 1 to work on, with nothing to delete.
        array.push(nullptr);
        array.clear(true);
        EXPECT_EQ(array.getCapacity(), 0u);
        EXPECT_EQ(array.getBuffer(), nullptr);
        EXPECT_EQ(liveBlocks(), 0u);
    }
}

TEST_F(Arrays, ClearItemsDeletesOnlyOwnedElementsAndKeepsTheBuffer) {
    // Lives on the stack, so a delete by the non-owning array would be an error and not just a
    // wrong id in the list.
    CtElement outside(9);
    for (bool owning : {true, false}) {
        SCOPED_TRACE(owning);
        CtElement::sDestroyed.clear();
        DvArray array;
        array.setAutoDelete(owning);
        if (owning)
            fill(array, {1, 2});
        else
            array.push(&outside);
        array.push(nullptr);
        DvObject* const* buffer = array.getBuffer();

        array.clearItems();
        EXPECT_EQ(destroyed(), owning ? (Ids{1, 2}) : Ids{});
        EXPECT_EQ(array.getLength(), 0u);
        EXPECT_EQ(array.getBuffer(), buffer);
        EXPECT_EQ(array.getCapacity(), 16u);
        // The slots are empty: growing again shows null, and the destructor deletes nothing more.
        ASSERT_TRUE(array.resize(2));
        EXPECT_EQ(array.getAt(0), nullptr);
        // clear deletes even without ownership. It is harmless here because resize has just
        // overwritten both slots with null, including the one that held `outside`.
        array.clear(true);
    }
    // The list was emptied at the start of the second pass, so this covers the non-owning case
    // alone.
    EXPECT_EQ(destroyed(), Ids{});
    EXPECT_EQ(liveBlocks(), 0u);
}

TEST_F(Arrays, DestructionDeletesOnlyOwnedElements) {
    CtElement outside(9);
    {
        DvArray view;
        view.push(&outside);
    }
    EXPECT_TRUE(destroyed().empty());
    {
        // Leaving this scope runs the destructor, which must delete both elements from first to
        // last and return the buffer.
        DvArray owning;
        owning.setAutoDelete(true);
        fill(owning, {1, 2});
    }
    EXPECT_EQ(destroyed(), (Ids{1, 2}));
    EXPECT_EQ(liveBlocks(), 0u);
}

TEST_F(Arrays, GetAndSetStayWithinTheLength) {
    CtElement a(1), b(2);
    DvArray array;
    array.push(&a);
    array.setAt(&b, 0);
    array.setAt(&a, 1); // past the length: ignored
    EXPECT_EQ(array.getAt(0), &b);
    EXPECT_EQ(array.getAt(1), nullptr);
    EXPECT_EQ(array.getLength(), 1u);
    // Slot 1 exists in the 16-slot buffer, so this proves that the ignored setAt wrote nothing
    // there.
    EXPECT_EQ(array.getBuffer()[1], nullptr);
}

// ---- assign ----

TEST_F(Arrays, AssignGivesAViewWithABufferOfItsOwn) {
    CtElement a(1), b(2), c(3), d(4);
    DvArray source;
    for (CtElement* e : {&a, &b, &c})
        source.push(e);
    DvArray copy;
    copy.push(&d);
    DvObject* const* oldBuffer = copy.getBuffer();

    ASSERT_TRUE(copy.assign(source));
    EXPECT_EQ(copy.getLength(), 3u);
    // assign allocates exactly the source's length; the 16-slot steps belong to push.
    EXPECT_EQ(copy.getCapacity(), 3u);
    EXPECT_NE(copy.getBuffer(), source.getBuffer());
    EXPECT_EQ(idsOf(copy), (Ids{1, 2, 3}));
    EXPECT_NE(std::find(arrayMemory.frees.begin(), arrayMemory.frees.end(), oldBuffer),
              arrayMemory.frees.end());
    EXPECT_EQ(arrayMemory.calls.back().size, 3 * sizeof(DvObject*));

    // Changes on either side must not show on the other: slot 0 is replaced in the copy only, and
    // the source's loss of id 2 leaves the copy at 4, 2, 3.
    copy.setAt(&d, 0);
    EXPECT_EQ(source.getAt(0), &a);
    source.removeAt(1);
    EXPECT_EQ(idsOf(copy), (Ids{4, 2, 3}));
}

TEST_F(Arrays, AssignFromEmptyFreesTheBuffer) {
    CtElement a(1);
    DvArray empty;
    DvArray copy;
    copy.push(&a);
    // A source of length 0 needs no allocation, so the copy ends without a buffer instead of
    // keeping its 16 slots.
    ASSERT_TRUE(copy.assign(empty));
    EXPECT_EQ(copy.getLength(), 0u);
    EXPECT_EQ(copy.getCapacity(), 0u);
    EXPECT_EQ(copy.getBuffer(), nullptr);
    EXPECT_EQ(liveBlocks(), 0u);
}

TEST_F(Arrays, AssignToItselfChangesNothing) {
    DvArray array;
    array.setAutoDelete(true);
    fill(array, {1, 2});
    DvObject* const* buffer = array.getBuffer();
    // Were this handled like any other source, the array would lose its ownership flag and shrink
    // to a capacity of 2.
    ASSERT_TRUE(array.assign(array));
    EXPECT_TRUE(array.isAutoDelete());
    EXPECT_EQ(array.getBuffer(), buffer);
    EXPECT_EQ(array.getCapacity(), 16u);
    EXPECT_EQ(idsOf(array), (Ids{1, 2}));
    EXPECT_TRUE(destroyed().empty());
}

TEST_F(Arrays, AssignFromAnOwningArrayLeavesOneOwner) {
    {
        DvArray source;
        source.setAutoDelete(true);
        fill(source, {1, 2, 3});
        {
            DvArray copy;
            ASSERT_TRUE(copy.assign(source));
            EXPECT_FALSE(copy.isAutoDelete());
            EXPECT_EQ(idsOf(copy), (Ids{1, 2, 3}));
            // Removing and shrinking on the copy drop pointers only, because assign turned its
            // ownership off.
            copy.removeAt(0);
            ASSERT_TRUE(copy.resize(1));
        }
        // The copy is gone at this point and must not have deleted what the source still owns.
        EXPECT_TRUE(destroyed().empty());
        EXPECT_TRUE(source.isAutoDelete());
        EXPECT_EQ(idsOf(source), (Ids{1, 2, 3}));
    }
    EXPECT_EQ(destroyed(), (Ids{1, 2, 3})); // each once, by the source
}

TEST_F(Arrays, AssignIntoAnOwningArrayDeletesItsOldElements) {
    DvArray target;
    target.setAutoDelete(true);
    fill(target, {1, 2, 3});
    // Fetched before the assign so that one element is in both the old and the new contents.
    CtElement* shared = static_cast<CtElement*>(target.getAt(1));
    CtElement other(4);
    DvArray source;
    source.push(&other);
    source.push(shared); // still wanted after the assign

    ASSERT_TRUE(target.assign(source));
    // The first and third elements have no place in the new contents; the second does and is
    // spared.
    EXPECT_EQ(destroyed(), (Ids{1, 3}));
    EXPECT_FALSE(target.isAutoDelete());
    EXPECT_EQ(idsOf(target), (Ids{4, 2}));
    EXPECT_EQ(shared->mId, 2); // alive
    // Neither array owns the element now: the target became a view and the source was one from the
    // start. The test has to delete it.
    delete shared;
}

TEST_F(Arrays, FailedAssignKeepsTheOldContents) {
    DvArray target;
    target.setAutoDelete(true);
    fill(target, {1, 2});
    DvObject* const* buffer = target.getBuffer();
    CtElement a(5);
    DvArray source;
    source.push(&a);

    // Set after both arrays have their buffers, so that only the allocation inside assign fails.
    arrayMemory.failAll = true;
    EXPECT_FALSE(target.assign(source));
    // The flag still being set shows that assign gave up before exchanging any member, so the
    // target goes on to delete its elements itself.
    EXPECT_TRUE(target.isAutoDelete());
    EXPECT_EQ(target.getBuffer(), buffer);
    EXPECT_EQ(target.getCapacity(), 16u);
    EXPECT_EQ(idsOf(target), (Ids{1, 2}));
    EXPECT_TRUE(destroyed().empty());
}

// ---- sort ----

bool ascending(DvObject* element, DvObject* earlier, void* user) {
    // `user` points to a call counter, which shows that sort hands the pointer through unchanged.
    ++*static_cast<int*>(user);
    // Uses >= so that equal elements count as being in order and cause no swap.
    return static_cast<CtElement*>(element)->mId >= static_cast<CtElement*>(earlier)->mId;
}
bool descending(DvObject* element, DvObject* earlier, void*) {
    return static_cast<CtElement*>(element)->mId <= static_cast<CtElement*>(earlier)->mId;
}
bool alwaysTrue(DvObject*, DvObject*, void*) {
    return true;
}

TEST_F(Arrays, SortOrdersByTheCompare) {
    struct Case {
        Ids input;
        DvArray::Compare compare;
        bool descendingOrder;
    };
    // Covers empty, single and paired input, a reversed list, duplicates, and 20 elements, which
    // run through the gaps 10, 5, 2 and 1.
    const Case cases[] = {
        {{}, ascending, false},
        {{4}, ascending, false},
        {{2, 1}, ascending, false},
        {{5, 3, 8, 1, 9, 2, 7, 3, 6, 4, 0, 8, 12, 11, 10, 15, 14, 13, 5, 1}, ascending, false},
        {{9, 8, 7, 6, 5, 4, 3, 2, 1}, ascending, false},
        {{1, 2, 3, 4, 5, 6, 7}, descending, true},
        {{3, 1, 2, 3, 1, 2, 9}, descending, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.input));
        std::vector<CtElement> elements;
        elements.reserve(c.input.size());
        for (int id : c.input)
            elements.emplace_back(id);
        DvArray array;
        for (CtElement& e : elements)
            array.push(&e);
        int calls = 0;
        array.sort(c.compare, &calls);

        Ids expected = c.input;
        if (c.descendingOrder)
            std::sort(expected.begin(), expected.end(), std::greater<int>());
        else
            std::sort(expected.begin(), expected.end());
        EXPECT_EQ(idsOf(array), expected);
        if (c.compare == ascending) {
            // With fewer than two elements the first gap is 0 and no comparison takes place, so
            // the counter stays at 0.
            EXPECT_EQ(calls > 0, c.input.size() > 1); // the user value reaches the compare
        }
    }
}

TEST_F(Arrays, SortWithAnAlwaysTrueCompareKeepsTheOrder) {
    std::vector<CtElement> elements;
    elements.reserve(14);
    for (int id : {5, 3, 8, 1, 9, 2, 7, 3, 6, 4, 0, 8, 12, 11})
        elements.emplace_back(id);
    DvArray array;
    for (CtElement& e : elements)
        array.push(&e);
    // True means that the element may stay where it is, so no gap moves anything.
    array.sort(alwaysTrue, nullptr);
    // Compared by address, since ids 3 and 8 occur twice and a swap of equals would not show in
    // the ids.
    for (u32 i = 0; i < elements.size(); ++i)
        EXPECT_EQ(array.getAt(i), &elements[i]) << i;
}

// ---- properties ----

TEST_F(Arrays, PropertyListNamesTheFields) {
    // DvHeapArray adds no properties of its own, so both classes must give the same entries.
    for (DvArray* array : {static_cast<DvArray*>(new DvArray), static_cast<DvArray*>(new DvHeapArray)}) {
        DvPropertyList list;
        array->registerProperties(&list);
        expectEntries(list, {{"mAutoDelete", 0x00003u}, {"mLength", 0x30006u}, {"mpArray", 0xA00002u}});
        EXPECT_EQ(list.getAt(0)->mpOwner, array);
        delete array;
    }
}

TEST_F(Arrays, PropertiesReadAndWriteTheElements) {
    CtElement a(1), b(2), c(3);
    DvArray array;
    array.push(&a);
    array.push(&b);
    DvPropertyList list;
    array.registerProperties(&list);
    DvProperty* elements = list.findByName("mpArray");
    ASSERT_NE(elements, nullptr);

    EXPECT_EQ(elements->getCount(), 2u);
    EXPECT_EQ(list.findByName("mLength")->getU32(), 2u);
    // mIndex selects the element that the next getObject or setObject works on.
    elements->mIndex = 1;
    EXPECT_EQ(elements->getObject(), &b);
    elements->setObject(&c);
    EXPECT_EQ(array.getAt(1), &c);
    elements->mIndex = 2; // past the length
    EXPECT_EQ(elements->getObject(), nullptr);
    // setAt ignores the index, so writing past the end does not extend the array.
    elements->setObject(&a);
    EXPECT_EQ(array.getLength(), 2u);

    list.findByName("mAutoDelete")->setU8(1);
    EXPECT_TRUE(array.isAutoDelete());
    // Ownership has to be off again before the array is destroyed, because its elements are on the
    // stack.
    array.setAutoDelete(false);
}

TEST_F(Arrays, LoadingAnOwningArrayDeletesTheOldElementsFirst) {
    DvArray array;
    array.setAutoDelete(true);
    fill(array, {1, 2, 3});
    DvPropertyList list;
    array.registerProperties(&list);
    DvProperty* elements = list.findByName("mpArray");

    // setCount reaches resizeForLoad, which for an owning array deletes all three old elements,
    // even those whose index is below the new count.
    elements->setCount(2);
    EXPECT_EQ(destroyed(), (Ids{1, 2, 3}));
    EXPECT_EQ(array.getLength(), 2u);
    EXPECT_EQ(array.getCapacity(), 2u);
    EXPECT_EQ(idsOf(array), (Ids{0, 0}));
    for (u32 i = 0; i < 2; ++i) {
        elements->mIndex = i;
        // setAt deletes nothing it replaces. No element is lost here because the slots are null
        // after the resize.
        elements->setObject(new CtElement(10 + static_cast<int>(i)));
    }
    EXPECT_EQ(idsOf(array), (Ids{10, 11}));

    // A count of 0 takes the path that frees the buffer without allocating another.
    elements->setCount(0);
    EXPECT_EQ(destroyed(), (Ids{1, 2, 3, 10, 11}));
    EXPECT_EQ(array.getBuffer(), nullptr);
}

TEST_F(Arrays, LoadingAViewResizesItInPlace) {
    CtElement a(1), b(2), c(3);
    DvArray array;
    for (CtElement* e : {&a, &b, &c})
        array.push(e);
    DvPropertyList list;
    array.registerProperties(&list);
    DvProperty* elements = list.findByName("mpArray");

    // A non-owning array goes through the plain resize: the first two pointers stay and the third
    // slot is nulled, which is why growing to 4 afterwards does not bring `c` back.
    elements->setCount(2);
    EXPECT_EQ(idsOf(array), (Ids{1, 2}));
    elements->setCount(4);
    EXPECT_EQ(idsOf(array), (Ids{1, 2, 0, 0}));
    EXPECT_TRUE(destroyed().empty());
}

TEST_F(Arrays, FailedLoadKeepsTheOwnedElements) {
    DvArray array;
    array.setAutoDelete(true);
    fill(array, {1, 2});
    DvPropertyList list;
    array.registerProperties(&list);
    arrayMemory.failAll = true;
    // The new buffer is requested before the old elements are deleted, so this failure leaves ids
    // 1 and 2 in place.
    list.findByName("mpArray")->setCount(3);
    EXPECT_EQ(idsOf(array), (Ids{1, 2}));
    EXPECT_TRUE(destroyed().empty());
}

// ---- classes ----

TEST_F(Arrays, HeapArrayObjectFromItsOwnCategoryBufferFromTheArrays) {
    // A second recorder, so that the allocation of the array object can be told apart from that of
    // its buffer.
    RecordingAllocator heapArrayMemory;
    ScopedAllocatorEntry entry(kMemUi, &heapArrayMemory);
    // sDTI is static and outlives the test, so its category is saved here and put back at the end.
    const u32 saved = DvHeapArray::sDTI.category();
    DvHeapArray::sDTI.setCategory(kMemUi);

    DvObject* object = DvHeapArray::sDTI.newInstance();
    ASSERT_NE(object, nullptr);
    ASSERT_TRUE(object->isKindOf(&DvArray::sDTI));
    auto* array = static_cast<DvHeapArray*>(object);
    EXPECT_EQ(array->getLength(), 0u);
    EXPECT_EQ(array->getBuffer(), nullptr);
    CtElement a(1);
    // Triggers the first buffer, which must appear in arrayMemory although the object came from
    // the other allocator.
    array->push(&a);

    ASSERT_EQ(heapArrayMemory.calls.size(), 1u);
    EXPECT_EQ(heapArrayMemory.calls[0].result, object);
    EXPECT_EQ(heapArrayMemory.calls[0].classId, DvHeapArray::sDTI.id());
    ASSERT_EQ(arrayMemory.calls.size(), 1u);
    EXPECT_EQ(arrayMemory.calls[0].result, array->getBuffer());

    // Deleted while the recorder is still registered, so that both the object and the buffer are
    // seen going back to their own allocators.
    delete object;
    EXPECT_TRUE(heapArrayMemory.live.empty());
    EXPECT_EQ(liveBlocks(), 0u);
    DvHeapArray::sDTI.setCategory(saved);
}

TEST_F(Arrays, ArrayFactoryUsesTheArrayCategory) {
    DvObject* object = DvArray::sDTI.newInstance();
    ASSERT_NE(object, nullptr);
    // A single call, for the object itself: a new array has no buffer yet.
    ASSERT_EQ(arrayMemory.calls.size(), 1u);
    EXPECT_EQ(arrayMemory.calls[0].result, object);
    EXPECT_EQ(arrayMemory.calls[0].classId, DvArray::sDTI.id());
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(object) % 16, 0u);
    EXPECT_EQ(static_cast<DvArray*>(object)->getCapacity(), 0u);
    delete object;
    EXPECT_EQ(liveBlocks(), 0u);
}

} // namespace
