/*
 * Tests the class registry: how DvDTI records link into a tree and an id hash, how that tree is
 * searched, sorted and given categories, and how objects are created and cast through it. Two
 * run-once functions fill global records that live for the whole process, and the fixtures call
 * them before their tests. Since the tree is shared, the groups of bare records hang under
 * separate bases, and the factory fixture puts back the categories it changes. The factory tests
 * route a category to a recording allocator and read back what was requested and freed.
 */
#include "engine/core/classes/core_classes.h"
#include "engine/core/classes/object.h"
#include "engine/core/tests/class_id_reference.h"
#include "engine/core/tests/recording_allocator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Bare records for the registry's own behaviour. Each group hangs under a base of its own, so the
// lists a test inspects hold only its records.
constinit DvDTI idBase{};
constinit DvDTI idAbc{};
constinit DvDTI idHighBit{};
constinit DvDTI idPacked{};
constinit DvDTI idRootChild{};
constinit DvDTI idFirstOfPair{};
constinit DvDTI idSecondOfPair{};

constinit DvDTI lateBase{};
constinit DvDTI lateSibling{};
constinit DvDTI lateParent{};
constinit DvDTI lateChild1{};
constinit DvDTI lateChild2{};

constinit DvDTI dfsBase{};
constinit DvDTI dfsBranch{};
constinit DvDTI dfsTwig{};
constinit DvDTI dfsDeepDup{};
constinit DvDTI dfsShallowDup{};

constinit DvDTI sortBase{};
constinit DvDTI sortLowerArea{};
constinit DvDTI sortSameFirst{};
constinit DvDTI sortTree{};
constinit DvDTI sortSameSecond{};
constinit DvDTI sortAlpha{};
constinit DvDTI sortGrandZ{};
constinit DvDTI sortGrandA{};

constinit DvDTI catBase{};
constinit DvDTI catChild{};
constinit DvDTI catGrandChild{};
constinit DvDTI catOutsider{};

// Both records of the pair land in bucket 0x42, the low byte of the id. The lookup cases use
// kPairId + 0x100 to reach the same bucket with another id.
constexpr u32 kPairId = 0x5A5A0042u;
// Bit 31 is set, which an id hashed from a name never has, because construct masks the hash with
// 0x7FFFFFFF.
constexpr u32 kHighBitId = 0x80001234u;

void registerRecords() {
    // The static initializer runs once per process. construct asserts that a record has no parent
    // yet and appends it to two lists, so the same records must not go through it again.
    static const bool done = [] {
        DvDTI* object = &DvObject::sDTI;

        idBase.construct("TrId", object, 0, 0, 0, 0);
        // Id 0 asks construct to hash the name: 0xCADBBE3D with bit 31 cleared gives 0x4ADBBE3D.
        idAbc.construct("abc", &idBase, 24, 0, 0, 0);
        idHighBit.construct("TrId::HighBit", &idBase, 24, kHighBitId, 0, 0);
        // Values too wide for their fields: size 0x00800010 loses bit 23 and becomes 0x10, and
        // category 70 = 64 + 6 keeps its low six bits, 6. Neither may spill into the flags stored
        // above them.
        idPacked.construct("TrId::Packed", &idBase, 0x00800010u, 0, 3, 70);
        idRootChild.construct("TrId::RootChild", nullptr, 8, 0, 2, 0);
        idFirstOfPair.construct("TrId::FirstOfPair", &idBase, 8, kPairId, 0, 0);
        idSecondOfPair.construct("TrId::SecondOfPair", &idBase, 8, kPairId, 0, 0);

        // Children before their parent, as registration in link order does.
        lateBase.construct("TrLate", object, 0, 0, 0, 0);
        lateSibling.construct("TrLate::Sibling", &lateBase, 0, 0, 0, 0);
        // lateParent is still a blank record here. Registering a child writes only its first-child
        // link, and its own construct below leaves that link alone, so Child1 and Child2 stay
        // attached.
        lateChild1.construct("TrLate::Child1", &lateParent, 0, 0, 0, 0);
        lateChild2.construct("TrLate::Child2", &lateParent, 0, 0, 0, 0);
        lateParent.construct("TrLate::Parent", &lateBase, 0, 0, 0, 0);

        dfsBase.construct("TrDfs", object, 0, 0, 0, 0);
        dfsBranch.construct("TrDfs::Branch", &dfsBase, 0, 0, 0, 0);
        dfsTwig.construct("TrDfs::Twig", &dfsBranch, 0, 0, 0, 0);
        // The same name sits three levels under dfsBase and, registered next, directly under it,
        // so a search shows whether it goes deep or wide first.
        dfsDeepDup.construct("TrDfs::Dup", &dfsTwig, 0, 0, 0, 0);
        dfsShallowDup.construct("TrDfs::Dup", &dfsBase, 0, 0, 0, 0);

        sortBase.construct("TrSort", object, 0, 0, 0, 0);
        sortLowerArea.construct("TrSort::cArea", &sortBase, 0, 0, 0, 0);
        sortSameFirst.construct("TrSort::Same", &sortBase, 0, 0, 0, 0);
        sortTree.construct("TrSort::DvTree", &sortBase, 0, 0, 0, 0);
        // A second record with an equal name, registered after DvTree, so the sort has two equal
        // keys to keep in order.
        sortSameSecond.construct("TrSort::Same", &sortBase, 0, 0, 0, 0);
        sortAlpha.construct("TrSort::Alpha", &sortBase, 0, 0, 0, 0);
        sortGrandZ.construct("TrSort::z", &sortSameFirst, 0, 0, 0, 0);
        sortGrandA.construct("TrSort::a", &sortSameFirst, 0, 0, 0, 0);

        catBase.construct("TrCat", object, 0, 0, 0, 0);
        // Starts with category 4, so the test can tell that propagation overwrites a category
        // already set.
        catChild.construct("TrCat::Child", &catBase, 0, 0, 0, 4);
        catGrandChild.construct("TrCat::GrandChild", &catChild, 0, 0, 0, 0);
        catOutsider.construct("TrCat::Outsider", object, 0, 0, 0, 0);
        return true;
    }();
    (void)done;
}

// Collects the direct children in list order by following the sibling links; a record without
// children gives an empty vector.
std::vector<const DvDTI*> children(const DvDTI& record) {
    std::vector<const DvDTI*> list;
    for (const DvDTI* child = record.firstChild(); child; child = child->nextSibling())
        list.push_back(child);
    return list;
}

class TypeRegistry : public testing::Test {
protected:
    void SetUp() override { registerRecords(); }
};

TEST_F(TypeRegistry, ConstructStoresIdSizeFlagsAndCategory) {
    struct Case {
        const DvDTI* record;
        u32 id;
        u32 size;
        u32 flags;
        u32 category;
    };
    const Case cases[] = {
        {&idAbc, 0x4ADBBE3Du, 24, 0, 0},
        {&idHighBit, kHighBitId, 24, 0, 0},                        // given id kept with bit 31
        {&idPacked, referenceClassId("TrId::Packed"), 0x10, 3, 6}, // 23-bit size, 6-bit category
        {&idRootChild, referenceClassId("TrId::RootChild"), 8, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record->name());
        EXPECT_EQ(c.record->id(), c.id);
        EXPECT_EQ(c.record->instanceSize(), c.size);
        EXPECT_EQ(c.record->flags(), c.flags);
        EXPECT_EQ(c.record->category(), c.category);
        EXPECT_EQ(c.record->isCreatable(), (c.flags & DvDTI::kFlagNotCreatable) == 0);
        EXPECT_EQ(c.record->isHidden(), (c.flags & DvDTI::kFlagHidden) != 0);
    }
    EXPECT_EQ(idAbc.parent(), &idBase);
    EXPECT_EQ(idRootChild.parent(), &DvDTI::rootRecord);
}

TEST_F(TypeRegistry, RecordsAreAppendedToTheirParentsList) {
    const std::vector<const DvDTI*> expected = {&idAbc, &idHighBit, &idPacked, &idFirstOfPair,
                                                &idSecondOfPair};
    EXPECT_EQ(children(idBase), expected);

    // A record registered without a parent joins the root's list behind DvObject.
    const auto rootList = children(DvDTI::rootRecord);
    // front() on an empty vector is undefined, so the test has to stop here if the list is empty.
    ASSERT_FALSE(rootList.empty());
    EXPECT_EQ(rootList.front(), &DvObject::sDTI);
    // Only membership is checked, since the record's place depends on what else registers with the
    // root and when.
    EXPECT_NE(std::find(rootList.begin(), rootList.end(), &idRootChild), rootList.end());
}

TEST_F(TypeRegistry, RecordConstructedAfterItsChildrenKeepsThem) {
    EXPECT_EQ(children(lateParent), (std::vector<const DvDTI*>{&lateChild1, &lateChild2}));
    EXPECT_EQ(lateChild1.parent(), &lateParent);
    EXPECT_EQ(lateParent.parent(), &lateBase);
    EXPECT_STREQ(lateParent.name(), "TrLate::Parent");
    // The late record went to the end of its own parent's list.
    EXPECT_EQ(children(lateBase), (std::vector<const DvDTI*>{&lateSibling, &lateParent}));
}

// findById walks the chain of one bucket, picked by the low byte of the id. construct appends to
// the end of that chain, which is why the earlier of two equal ids is found.
TEST_F(TypeRegistry, FindById) {
    struct Case {
        u32 id;
        const DvDTI* expected;
    };
    const Case cases[] = {
        {0x4ADBBE3Du, &idAbc},
        {kHighBitId, &idHighBit},
        {kHighBitId & 0x7FFFFFFFu, nullptr}, // all 32 bits are compared
        {kPairId, &idFirstOfPair},           // the first of two equal ids
        {kPairId + 0x100u, nullptr},         // same bucket, no such id
        {kPairId | 0x80000000u, nullptr},
        {referenceClassId("DvObject"), &DvObject::sDTI},
        {0u, nullptr}, // the root record is not in the hash
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.id);
        EXPECT_EQ(DvDTI::findById(c.id), c.expected);
    }
}

// findByName tests the start record, then goes depth first through its children. From dfsBase the
// path is Branch, Twig and then the deep Dup, before the Dup directly under dfsBase is reached.
TEST_F(TypeRegistry, FindByName) {
    struct Case {
        const char* name;
        const DvDTI* start;
        const DvDTI* expected;
    };
    const Case cases[] = {
        {nullptr, &DvDTI::rootRecord, nullptr},
        {nullptr, &DvObject::sDTI, nullptr},
        {"DvObject", &DvDTI::rootRecord, &DvObject::sDTI},
        {"DvObject", &DvObject::sDTI, &DvObject::sDTI}, // the start record itself
        {"abc", &DvDTI::rootRecord, &idAbc},
        {"TrId::RootChild", &DvDTI::rootRecord, &idRootChild},
        {"TrId::Absent", &DvDTI::rootRecord, nullptr},
        {"abc", &dfsBase, nullptr},            // only below the start
        {"ABC", &DvDTI::rootRecord, nullptr},  // case-sensitive
        {"TrDfs::Dup", &dfsBase, &dfsDeepDup}, // a whole subtree before the next sibling
        {"TrDfs::Dup", &dfsTwig, &dfsDeepDup},
        {"TrDfs::Twig", &dfsBase, &dfsTwig},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        EXPECT_EQ(DvDTI::findByName(c.name, c.start), c.expected);
    }
    // findDescendant never answers with the record it starts from.
    EXPECT_EQ(dfsTwig.findDescendant("TrDfs::Twig"), nullptr);
}

TEST_F(TypeRegistry, SortChildrenIsStableByteWiseAndRecursive) {
    // Registration order was cArea, Same, DvTree, Same, Alpha. strcmp orders by byte value, so A,
    // D and S come before c. A later name replaces the current smallest only when it is strictly
    // smaller, so the second Same cannot overtake the first.
    sortBase.sortChildren();

    // Upper case before lower case; equal names keep their registration order.
    EXPECT_EQ(children(sortBase), (std::vector<const DvDTI*>{&sortAlpha, &sortTree, &sortSameFirst,
                                                             &sortSameSecond, &sortLowerArea}));
    EXPECT_EQ(children(sortSameFirst), (std::vector<const DvDTI*>{&sortGrandA, &sortGrandZ}));
    // Sorting relinks siblings only, so the parent pointers must come through unchanged.
    for (const DvDTI* child : children(sortBase))
        EXPECT_EQ(child->parent(), &sortBase);
    // The search takes the first match in list order, so a sort that swapped equal names would
    // change which of the two records is found.
    EXPECT_EQ(DvDTI::findByName("TrSort::Same", &sortBase), &sortSameFirst);

    // Sorting a sorted list changes nothing.
    sortBase.sortChildren();
    EXPECT_EQ(children(sortBase), (std::vector<const DvDTI*>{&sortAlpha, &sortTree, &sortSameFirst,
                                                             &sortSameSecond, &sortLowerArea}));
}

// The category is copied one level at a time: catChild goes from 4 to 9, then hands 9 on to
// catGrandChild. catOutsider shares the name prefix but hangs under DvObject, which shows that
// links decide and not names.
TEST_F(TypeRegistry, PropagateCategoryReachesEveryDescendantOnly) {
    catBase.setCategory(9);
    catBase.propagateCategory();
    EXPECT_EQ(catChild.category(), 9u);
    EXPECT_EQ(catGrandChild.category(), 9u);
    EXPECT_EQ(catOutsider.category(), 0u);
    EXPECT_EQ(DvObject::sDTI.category(), 0u);
}

// construct appends to the parent's list, so this holds only if DvObject registers with the root
// before any other record does.
TEST(CoreClasses, DvObjectIsTheRootsFirstChild) {
    const DvDTI& object = DvObject::sDTI;
    EXPECT_STREQ(object.name(), "DvObject");
    EXPECT_EQ(object.parent(), &DvDTI::rootRecord);
    EXPECT_EQ(DvDTI::rootRecord.firstChild(), &object);
    EXPECT_EQ(object.id(), referenceClassId("DvObject"));
    EXPECT_EQ(object.instanceSize(), sizeof(DvObject));
    EXPECT_FALSE(object.isCreatable());
    EXPECT_FALSE(object.isHidden());

    // The root record: no name, no parent, id 0.
    EXPECT_EQ(DvDTI::rootRecord.name(), nullptr);
    EXPECT_EQ(DvDTI::rootRecord.parent(), nullptr);
    EXPECT_EQ(DvDTI::rootRecord.id(), 0u);
}

TEST(CoreClasses, SecondRegistrationDoesNothing) {
    // The lists are compared whole and in order, so a record added, dropped or moved by the second
    // call would show up.
    const auto rootBefore = children(DvDTI::rootRecord);
    const auto objectBefore = children(DvObject::sDTI);
    registerCoreClasses();
    EXPECT_EQ(children(DvDTI::rootRecord), rootBefore);
    EXPECT_EQ(children(DvObject::sDTI), objectBefore);
    EXPECT_EQ(DvDTI::findById(referenceClassId("DvObject")), &DvObject::sDTI);
}

// Classes with factories for isKindOf, the factories and class-specific new and delete.
int gConstructed = 0;

// The constructor also runs for the derived TrDog and TrBird, so gConstructed rises by one for
// each default-constructed object of these three classes.
class TrAnimal : public DvObject {
    DV_DECLARE_CLASS(TrAnimal)
public:
    TrAnimal() { ++gConstructed; }
    u32 mLegs = 4;
};

class TrDog : public TrAnimal {
    DV_DECLARE_CLASS(TrDog)
public:
    // Makes a TrDog larger than a TrAnimal, so a factory that used the parent's size would be
    // noticed.
    u64 mBones[3] = {};
};

class TrBird : public TrAnimal {
    DV_DECLARE_CLASS(TrBird)
};

// The pure virtual function makes the class impossible to instantiate, so it uses the abstract
// macros and is registered with kFlagNotCreatable.
class TrShape : public DvObject {
    DV_DECLARE_ABSTRACT_CLASS(TrShape)
public:
    virtual int corners() const = 0;
};

DV_DEFINE_CLASS(TrAnimal)
DV_DEFINE_CLASS(TrDog)
DV_DEFINE_CLASS(TrBird)
DV_DEFINE_ABSTRACT_CLASS(TrShape)

// Never registered: both records keep a null name and no parent.
class TrStrayA : public DvObject {
    DV_DECLARE_CLASS(TrStrayA)
};
class TrStrayB : public DvObject {
    DV_DECLARE_CLASS(TrStrayB)
};
DV_DEFINE_CLASS(TrStrayA)
DV_DEFINE_CLASS(TrStrayB)

// The same text as TrAnimal's name in another object: isKindOf compares name pointers.
char gAnimalNameCopy[] = "TrAnimal";
constinit DvDTI animalLookAlike{};

void registerClasses() {
    static const bool done = [] {
        registerClass<TrAnimal>("TrAnimal", &DvObject::sDTI);
        registerClass<TrDog>("TrDog", &TrAnimal::sDTI);
        registerClass<TrBird>("TrBird", &TrAnimal::sDTI);
        registerClass<TrShape>("TrShape", &DvObject::sDTI, DvDTI::kFlagNotCreatable);
        // The id is given because id 0 would hash the name, and equal texts hash to equal ids. The
        // record then differs from TrAnimal's in id and name pointer while its text and size are
        // the same.
        animalLookAlike.construct(gAnimalNameCopy, &DvObject::sDTI, sizeof(TrAnimal), 0x5A5A1111u, 0, 0);
        return true;
    }();
    (void)done;
}

// The counter is global, so it is zeroed before each test; the records are registered only the
// first time.
class Objects : public testing::Test {
protected:
    void SetUp() override {
        registerClasses();
        gConstructed = 0;
    }
};

TEST_F(Objects, BaseOperations) {
    DvObject object;
    EXPECT_EQ(object.getDTI(), &DvObject::sDTI);
    EXPECT_EQ(object.query(0), nullptr);
    EXPECT_EQ(object.query(0xFFFFFFFFu), nullptr);
    EXPECT_TRUE(object.isAlive());
    // The list is null here, so the base version must not use it. DvArrayEx calls the same base
    // version before it appends its own properties.
    object.registerProperties(nullptr);

    TrDog dog;
    EXPECT_EQ(dog.getDTI(), &TrDog::sDTI);
    EXPECT_EQ(TrDog::sDTI.instanceSize(), sizeof(TrDog));
}

TEST_F(Objects, IsKindOf) {
    DvObject object;
    TrAnimal animal;
    TrDog dog;
    TrBird bird;
    TrStrayA strayA;
    TrStrayB strayB;
    // The stray cases below need two records whose names are both null, so that comparing name
    // pointers alone would take them for the same class.
    ASSERT_EQ(TrStrayA::sDTI.name(), nullptr);
    ASSERT_EQ(TrStrayB::sDTI.name(), nullptr);
    struct Case {
        const DvObject* object;
        const DvDTI* record;
        bool expected;
    };
    const Case cases[] = {
        {&object, &DvObject::sDTI, true},  {&animal, &DvObject::sDTI, true},
        {&dog, &DvObject::sDTI, true},     {&dog, &TrAnimal::sDTI, true},
        {&dog, &TrDog::sDTI, true},        {&dog, &TrBird::sDTI, false}, // a sibling class
        {&bird, &TrDog::sDTI, false},      {&animal, &TrDog::sDTI, false},
        {&object, &TrAnimal::sDTI, false}, {&dog, &TrShape::sDTI, false},
        {&dog, &animalLookAlike, false},   {&dog, nullptr, false},
        {&strayA, &TrStrayA::sDTI, true},  {&strayA, &TrStrayB::sDTI, false}, // both names null
        {&strayB, &TrStrayA::sDTI, false}, {&dog, &TrStrayA::sDTI, false},
    };
    const auto label = [](const DvDTI* r) {
        // A null record and a record with a null name get different labels, and neither is
        // streamed as a null string.
        return !r ? "(null)" : r->name() ? r->name() : "(unregistered)";
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << label(c.object->getDTI()) << " of " << label(c.record));
        EXPECT_EQ(c.object->isKindOf(c.record), c.expected);
        // The checked downcast answers alike, as the object itself or null.
        EXPECT_EQ(c.object->dynamicCast(c.record), c.expected ? c.object : nullptr);
    }
    // The root record is above every class and still casts nothing.
    EXPECT_TRUE(dog.isKindOf(&DvDTI::rootRecord));
    EXPECT_EQ(dog.dynamicCast(&DvDTI::rootRecord), nullptr);
    DvObject* mutableDog = &dog;
    EXPECT_EQ(mutableDog->dynamicCast(&TrAnimal::sDTI), mutableDog);
}

// Points the test classes' category at a recording allocator.
class Factories : public Objects {
protected:
    static constexpr u32 kCategory = 40;

    void SetUp() override {
        // Registration comes first: until TrDog and TrBird are linked under TrAnimal,
        // propagateCategory cannot reach them.
        Objects::SetUp();
        mSavedCategory = TrAnimal::sDTI.category();
        TrAnimal::sDTI.setCategory(kCategory);
        TrAnimal::sDTI.propagateCategory();
    }
    void TearDown() override {
        // TrDog and TrBird get TrAnimal's saved category as well, which also undoes a change that
        // a test made to TrBird alone.
        TrAnimal::sDTI.setCategory(mSavedCategory);
        TrAnimal::sDTI.propagateCategory();
    }

    RecordingAllocator mAllocator;
    // Declared after the allocator, so it is built after it and destroyed before it. TearDown runs
    // earlier still, while the entry is in place.
    ScopedAllocatorEntry mEntry{kCategory, &mAllocator};
    u32 mSavedCategory = 0;
};

TEST_F(Factories, NewInstanceAllocatesTheRegisteredSizeWithTheClassId) {
    DvObject* dog = TrDog::sDTI.newInstance();
    ASSERT_NE(dog, nullptr);
    EXPECT_EQ(dog->getDTI(), &TrDog::sDTI);
    // The default value 4 shows that the constructor ran on the block, beyond the allocation
    // itself.
    EXPECT_EQ(static_cast<TrDog*>(dog)->mLegs, 4u);
    EXPECT_EQ(gConstructed, 1);
    ASSERT_EQ(mAllocator.calls.size(), 1u);
    const RecordingAllocator::Call& call = mAllocator.calls[0];
    EXPECT_EQ(call.entry, RecordingAllocator::Entry::Object);
    EXPECT_EQ(call.size, TrDog::sDTI.instanceSize());
    EXPECT_EQ(call.alignment, 16u);
    EXPECT_EQ(call.classId, TrDog::sDTI.id());
    // The object begins at the start of the block, so the pointer deleted below is the one the
    // allocator handed out.
    EXPECT_EQ(call.result, dog);

    delete dog; // the deleting destructor frees through the class's own allocator
    EXPECT_EQ(mAllocator.frees, std::vector<void*>{call.result});
    EXPECT_TRUE(mAllocator.live.empty());
}

TEST_F(Factories, NewInstanceWithoutMemoryReturnsNullAndConstructsNothing) {
    mAllocator.failAll = true;
    EXPECT_EQ(TrDog::sDTI.newInstance(), nullptr);
    // A new-expression skips the constructor on null only when the operator new it uses is
    // declared not to throw. Without that, TrBird's constructor would run on a null pointer.
    EXPECT_EQ(new TrBird, nullptr);
    EXPECT_EQ(gConstructed, 0);
    // Refused requests are recorded too: one from newInstance and one from new.
    EXPECT_EQ(mAllocator.calls.size(), 2u);
}

TEST_F(Factories, RecordsWithoutFactoryGiveNull) {
    EXPECT_EQ(TrShape::sDTI.newInstance(), nullptr);
    // A bare record's newInstance returns null whatever its flags say. idAbc is registered with
    // flags 0 and so reads as creatable, yet it has no class behind it.
    EXPECT_EQ(idAbc.newInstance(), nullptr);
    EXPECT_EQ(DvDTI::rootRecord.newInstance(), nullptr);
    EXPECT_TRUE(mAllocator.calls.empty());
}

TEST_F(Factories, ClassNewAndDeleteUseTheClassAllocator) {
    TrBird* bird = new TrBird;
    ASSERT_NE(bird, nullptr);
    EXPECT_EQ(gConstructed, 1);
    ASSERT_EQ(mAllocator.calls.size(), 1u);
    EXPECT_EQ(mAllocator.calls[0].entry, RecordingAllocator::Entry::Object);
    EXPECT_EQ(mAllocator.calls[0].size, sizeof(TrBird));
    EXPECT_EQ(mAllocator.calls[0].alignment, 16u);
    EXPECT_EQ(mAllocator.calls[0].classId, TrBird::sDTI.id());

    // Deleting through the base pointer frees through the allocator that made the block, even
    // after the class has moved to another category.
    TrBird::sDTI.setCategory(kMemDefault);
    DvObject* asObject = bird;
    delete asObject;
    EXPECT_EQ(mAllocator.frees, std::vector<void*>{bird});
    EXPECT_TRUE(mAllocator.live.empty());
}

TEST(ObjectFactory, DvObjectComesFromTheGlobalCategory) {
    RecordingAllocator global;
    // Any other request to the global category would also be recorded while this entry is in
    // place, so the exact count of two below requires that nothing else allocates there.
    ScopedAllocatorEntry entry(kMemGlobal, &global);

    DvObject* object = DvObject::sDTI.newInstance();
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->getDTI(), &DvObject::sDTI);
    DvObject* another = new DvObject;
    ASSERT_NE(another, nullptr);

    ASSERT_EQ(global.calls.size(), 2u);
    for (const RecordingAllocator::Call& call : global.calls) {
        // The plain entry is expected here, where TrDog and TrBird went through the object entry
        // with their class id.
        EXPECT_EQ(call.entry, RecordingAllocator::Entry::Plain);
        EXPECT_EQ(call.size, sizeof(DvObject));
        EXPECT_EQ(call.alignment, 16u);
    }
    delete object;
    delete another;
    EXPECT_EQ(global.frees, (std::vector<void*>{global.calls[0].result, global.calls[1].result}));

    global.failAll = true;
    EXPECT_EQ(DvObject::sDTI.newInstance(), nullptr);
    EXPECT_EQ(new DvObject, nullptr);
}

} // namespace
