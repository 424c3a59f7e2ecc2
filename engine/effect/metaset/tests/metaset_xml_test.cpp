/*
 * Exercises rMetaSetXml, a set of entries that describe objects to create, the values to write
 * into them and the entries for their embedded objects. Tests build entries with entry,
 * innerEntry, value, withValue and withInner, then follow one of three paths: creating or binding
 * objects and checking their fields, saving to XML and loading the text back, or saving the native
 * form and comparing it with bytes from MstBuilder. Binding is the state that links the paths,
 * because a bound entry takes its object's live values when it is saved. The fixture gives a test
 * its own unit manager and deletes the objects handed to own(). The last tests feed broken
 * documents to the loader and expect an empty set.
 */
#include "engine/app/unit/unit_manager.h"
#include "engine/core/containers/dv_array.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/effect/metaset/metaset_xml.h"
#include "engine/effect/metaset/tests/metaset_xml_test_support.h"
#include "tests/fixtures/effect/mst_builder.h"
#include "tests/support/log_capture.h"
#include "tests/support/property_listing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace metaset_xml_fixtures;
using effect_fixtures::MstBuilder;
using effect_fixtures::mstNameCrc;
using effect_fixtures::MstProperty;
using effect_fixtures::MstRecord;
using effect_fixtures::mstWordAt;
using PT = PropertyType;

// Objects made by the set belong to the test, which passes them to own(); TearDown then deletes
// them while the test's unit manager still exists. An object that is created but not handed over
// is deleted by nothing in this fixture.
class MetaSetXmlTest : public testing::Test {
protected:
    void SetUp() override {
        // This runs again before every test, so the registration has to tolerate being repeated
        // within one process.
        registerMetaSetXmlTestClasses();
        // The instance in place before the test is remembered first, because the next line builds
        // a second manager.
        mOuterUnits = sUnit::mpInstance;
        mUnits = std::make_unique<sUnit>(8, 64);
    }
    void TearDown() override {
        // Units have to leave the manager before they are deleted, or its lines would keep
        // pointers to freed objects. That is also why this loop comes before mUnits.reset().
        for (DvObject* object : mCreated) {
            // Null pointers are recorded too, for example the empty first slot in
            // TheNativeFormAppliesTheSameValues. The test skips them here, and deleting null does
            // nothing.
            if (object && object->isKindOf(&cUnit::sDTI))
                mUnits->remove(static_cast<cUnit*>(object));
            delete object;
        }
        mUnits.reset();
        // Restored last, so that whatever building and destroying the test's manager did to the
        // instance pointer is overwritten.
        sUnit::mpInstance = mOuterUnits;
    }

    // Takes over deletion of the objects, not of the array. Hand over a given array or object
    // once: a pointer recorded twice would be deleted twice in TearDown.
    void own(DvArray& objects) {
        for (u32 i = 0; i < objects.getLength(); ++i)
            own(objects.getAt(i));
    }
    // Returns its argument so that a creation call can be wrapped in place, as in probe(own(...)).
    DvObject* own(DvObject* object) {
        mCreated.push_back(object);
        return object;
    }
    // A checked downcast: null for a null pointer or an object of another class. Tests assert on
    // the result before they read fields through it.
    static MetaSetProbe* probe(DvObject* object) {
        return object && object->isKindOf(&MetaSetProbe::sDTI) ? static_cast<MetaSetProbe*>(object) : nullptr;
    }
    // Reads the first four bytes of the stored value as they are. A missing or shorter buffer
    // gives 0, so a test expecting 0 could not tell it from a stored zero; the tests therefore
    // compare with nonzero numbers or, for the label, require the word to be nonzero.
    static u32 firstWordOf(const cMetaSetPropertyData& value) {
        u32 word = 0;
        // memcpy needs no alignment of the buffer, and the size test keeps it from reading past a
        // short one.
        if (value.valueBuffer() && value.valueBufferSize() >= 4)
            std::memcpy(&word, value.valueBuffer(), sizeof word);
        return word;
    }
    // The cast is unchecked: the index must be in range, and it counts values in the order in
    // which withValue added them.
    static cMetaSetPropertyData* valueOf(ObjectData* entry, u32 index) {
        return static_cast<cMetaSetPropertyData*>(entry->mInitPropertyList.getAt(index));
    }

    sUnit* mOuterUnits = nullptr;
    std::unique_ptr<sUnit> mUnits;
    rMetaSetXml mSet;
    // Everything TearDown deletes, in order of hand-over; elements may be null.
    std::vector<DvObject*> mCreated;
};

TEST_F(MetaSetXmlTest, IsAMetaSetOfItsExtensionAttributeAndClasses) {
    EXPECT_STREQ(mSet.getExt(), "mst.xml");
    EXPECT_EQ(mSet.mAttr, 0x0Eu);
    EXPECT_EQ(mSet.image(), nullptr);
    // Both lookups are dereferenced directly, so they also prove that the classes are registered
    // under these names below the given bases.
    EXPECT_EQ(DvDTI::findByName("rMetaSetXml", &cResource::sDTI)->parent(), &rMetaSet::sDTI);
    EXPECT_EQ(DvDTI::findByName("rMetaSetXml::ObjectData", &DvObject::sDTI)->parent(), &DvObject::sDTI);
    ObjectData fresh;
    // A fresh entry belongs to no list, hence -1. Loading replaces it with the entry's position,
    // as LoadsTheDocumentItSaves shows with 0 and 1.
    EXPECT_EQ(fresh.mIndex, -1);
    EXPECT_TRUE(fresh.mAutoCreation);
    // All bits set is the default of the id, the group and the class. For a group it is still an
    // ordinary key: createObjectsByKeyB(0xFFFFFFFF) finds the entries that never had a group set.
    EXPECT_EQ(fresh.mID, 0xFFFFFFFFu);
    EXPECT_EQ(fresh.mGroup, 0xFFFFFFFFu);
    EXPECT_EQ(fresh.mDTI, 0xFFFFFFFFu);
    EXPECT_EQ(fresh.mMoveLine, 0u);
    EXPECT_EQ(fresh.mClassIndex, 0u);
}

TEST_F(MetaSetXmlTest, PropertyListsAreTheFieldsInOrder) {
    namespace PA = PropertyAttribute;
    const auto e = listedProperty;
    ObjectData data;
    DvPropertyList dataList;
    data.registerProperties(&dataList);
    // The vectors are compared element by element, so moving a field in registerProperties fails
    // this test just as renaming it does. The order also decides that an entry's own values come
    // before its inner entries in the saved text, which the document tests rely on.
    const std::vector<ListedProperty> dataExpected = {
        e("mAutoCreation", PT::Bool),
        e("mID", PT::U32),
        e("mGroup", PT::U32),
        e("mDTI", PT::U32),
        e("DTIName", PT::String, (PA::Bookkeeping | PA::Transient | PA::Accessor) << 16),
        e("mInitPropertyList", PT::Class),
        e("mMoveLine", PT::U32),
        e("mComment", PT::String),
        e("mInnerClass", PT::Class),
        e("mClassName", PT::String),
        e("mClassIndex", PT::U32),
    };
    EXPECT_EQ(listedPropertiesFrom(dataList, "mAutoCreation"), dataExpected);
    DvPropertyList setList;
    mSet.registerProperties(&setList);
    EXPECT_EQ(listedPropertiesFrom(setList, "mObjectArray"),
              (std::vector<ListedProperty>{e("mObjectArray", PT::Class)}));
}

TEST_F(MetaSetXmlTest, NoStreamIsRefused) {
    // The set needs an entry here, so that the last check can show it was dropped.
    mSet.mObjectArray.push(entry(MetaSetProbe::sDTI));
    EXPECT_FALSE(mSet.save(nullptr));
    EXPECT_FALSE(mSet.saveNative(nullptr));
    // A refused save leaves the set as it was.
    EXPECT_EQ(mSet.getObjectNum(), 1u);
    // A load empties the set even when there is no stream to read, so a failed load never leaves
    // the old entries behind.
    EXPECT_FALSE(mSet.load(nullptr));
    EXPECT_EQ(mSet.getObjectNum(), 0u);
}

// Engine text is Shift-JIS, the document UTF-8: both ways.
TEST_F(MetaSetXmlTest, TextIsShiftJisInMemoryAndUtf8InTheDocument) {
    ObjectData* data = entry(MetaSetProbe::sDTI);
    data->mComment.assign("\xB1"); // half-width katakana A, U+FF71
    mSet.mObjectArray.push(data);
    const std::string text = xmlText(mSet);
    // U+FF71 is 1111 111101 110001 in binary, which UTF-8 spreads over the three bytes EF BD B1.
    EXPECT_NE(text.find("\xEF\xBD\xB1"), std::string::npos);
    // The UTF-8 form ends in 0xB1 as well, so a search for the bare byte would match correct text.
    // With a quote on both sides, only an unconverted one-byte value matches.
    EXPECT_EQ(text.find("\"\xB1\""), std::string::npos);
    rMetaSetXml loaded;
    ASSERT_TRUE(loadXmlText(loaded, text));
    ASSERT_EQ(loaded.getObjectNum(), 1u);
    EXPECT_STREQ(loaded.getObjectData(0)->mComment.text(), "\xB1");
}

// Class-reference positions count auto-creation entries only; an entry without the flag is made
// by the key creators alone.
TEST_F(MetaSetXmlTest, AnEntryWithoutAutoCreationTakesNoElement) {
    // The link value 1 means the second auto-creation entry. The entry without the flag sits
    // between the two, so position 1 is entry 2 of the list, the one holding 3.
    mSet.mObjectArray.push(withValue(withValue(entry(MetaSetProbe::sDTI), value<u32>("mWord", PT::U32, {1})),
                                     value<s32>("mpLink", PT::ClassRef, {1})));
    mSet.mObjectArray.push(
        withValue(entry(MetaSetProbe::sDTI, false, 5, 9), value<u32>("mWord", PT::U32, {2})));
    mSet.mObjectArray.push(
        withValue(entry(MetaSetProbe::sDTI, true, 6, 9), value<u32>("mWord", PT::U32, {3})));
    DvArray objects;
    mSet.createAutoObjects(&objects);
    own(objects);
    // Three entries give two objects; the one without the flag leaves no empty slot here, unlike
    // in the native set.
    ASSERT_EQ(objects.getLength(), 2u);
    ASSERT_NE(probe(objects.getAt(0)), nullptr);
    ASSERT_NE(probe(objects.getAt(1)), nullptr);
    EXPECT_EQ(probe(objects.getAt(1))->mWord, 3u);
    EXPECT_EQ(probe(objects.getAt(0))->mpLink, objects.getAt(1));
    // Auto-creation binds an entry to the object it made. The skipped entry stays unbound, so
    // positions in the list and positions in the created array differ.
    EXPECT_EQ(mSet.getObjectData(1)->getTarget(), nullptr);
    EXPECT_EQ(mSet.getObjectData(2)->getTarget(), objects.getAt(1));

    // This key is the entry's id, 5, and the flag does not matter to it. Passing false keeps the
    // object out of the unit manager.
    MetaSetProbe* byKey = probe(own(mSet.createObjectByKeyA(5, false)));
    ASSERT_NE(byKey, nullptr);
    EXPECT_EQ(byKey->mWord, 2u);
    // Creating by key does not bind the entry, so later changes to that object do not find their
    // way into a save.
    EXPECT_EQ(mSet.getObjectData(1)->getTarget(), nullptr);
    DvArray group;
    // This key is the group, 9, shared by entries 1 and 2. The objects come out in list order,
    // whether auto-created or not.
    mSet.createObjectsByKeyB(&group, 9, false);
    // The key creators make new objects, so owning these as well as the auto-created ones deletes
    // nothing twice.
    own(group);
    ASSERT_EQ(group.getLength(), 2u);
    EXPECT_EQ(probe(group.getAt(0))->mWord, 2u);
    EXPECT_EQ(probe(group.getAt(1))->mWord, 3u);
    DvArray first;
    mSet.createObjectsByKeyB(&first, 0xFFFFFFFFu, false);
    own(first);
    ASSERT_EQ(first.getLength(), 1u);
    EXPECT_EQ(probe(first.getAt(0))->mWord, 1u);
    // An id that no entry has gives null, not a default object.
    EXPECT_EQ(mSet.createObjectByKeyA(7, false), nullptr);
}

TEST_F(MetaSetXmlTest, AUnitIsInTheUnitManagerBeforeItsValuesAreWritten) {
    ObjectData* unit = withValue(entry(MetaSetProbeUnit::sDTI, true, 1), value<u32>("mValue", PT::U32, {6}));
    // The move line is the line of the unit manager that the created unit is put into, checked as
    // getLine(3) below.
    unit->mMoveLine = 3;
    mSet.mObjectArray.push(unit);
    DvArray objects;
    mSet.createAutoObjects(&objects);
    own(objects);
    auto* created = static_cast<MetaSetProbeUnit*>(objects.getAt(0));
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->mValue, 6u);
    // The probe unit notes whether it was already in a line when its value was written. A property
    // that needs the manager during the write depends on this order.
    EXPECT_TRUE(created->mInLineWhenWritten);
    EXPECT_EQ(mUnits->getLine(3).head(), created);
    // Added with no groups, as sUnit::add's defaults do.
    MetaSetProbeUnit reference;
    ASSERT_TRUE(mUnits->add(4, &reference));
    EXPECT_EQ(created->mUnitGroup, reference.mUnitGroup);
    // The reference unit lives on the stack, so it has to leave the manager before the test
    // returns.
    mUnits->remove(&reference);
    // The key creators add it only when asked, after its values.
    auto* kept = static_cast<MetaSetProbeUnit*>(own(mSet.createObjectByKeyA(1, false)));
    ASSERT_NE(kept, nullptr);
    EXPECT_TRUE(kept->mWritten);
    // The value was written, but outside any line: the opposite of the auto-created unit above.
    EXPECT_FALSE(kept->mInLineWhenWritten);
    EXPECT_EQ(created->nextInLine(), nullptr);
}

// The class test guards the entry's own values only: the inner entries reach the embedded objects
// of an object of any class.
TEST_F(MetaSetXmlTest, AnObjectOfAnotherClassTakesOnlyTheInnerEntries) {
    ObjectData* data = withValue(entry(MetaSetProbe::sDTI), value<u32>("mWord", PT::U32, {4}));
    withInner(data, withValue(innerEntry("mChild", MetaSetProbeChild::sDTI),
                              value<u32>("mChildValue", PT::U32, {5})));
    mSet.mObjectArray.push(data);
    MetaSetXmlOtherProbe other;
    data->applyProperties(&other);
    // The other class has an mWord too, so it is the class test that keeps the value out, not a
    // missing property.
    EXPECT_EQ(other.mWord, 0u);
    // The inner entry is matched by the property name mChild, which both classes have.
    EXPECT_EQ(other.mChild.mChildValue, 5u);
    MetaSetProbe same;
    data->applyProperties(&same);
    EXPECT_EQ(same.mWord, 4u);
    EXPECT_EQ(same.mChild.mChildValue, 5u);
}

// Every inner entry lands on element mClassIndex of its parent; an index past the array lands nowhere.
TEST_F(MetaSetXmlTest, InnerEntriesOfOneParentShareItsElementIndex) {
    // mChildren has three elements: 0 and 2 are its ends and 3 is the first index past it.
    for (u32 index : {0u, 2u, 3u}) {
        SCOPED_TRACE(index);
        ObjectData data;
        data.mDTI = MetaSetXmlArrayProbe::sDTI.id();
        data.mClassIndex = index;
        ObjectData* first = withValue(innerEntry("mChildren", MetaSetProbeChild::sDTI),
                                      value<u32>("mChildValue", PT::U32, {7}));
        first->mClassIndex = 1; // its own index plays no part
        // A second entry for the same array property, with one more level below it. Its mLeaf has
        // to be found inside the element chosen by data.mClassIndex, so for index 2 the 8 lands in
        // mChildren[2].mLeaf.
        ObjectData* second = withInner(
            innerEntry("mChildren", MetaSetProbeChild::sDTI),
            withValue(innerEntry("mLeaf", MetaSetProbeLeaf::sDTI), value<u32>("mLeafValue", PT::U32, {8})));
        withInner(&data, first);
        withInner(&data, second);
        MetaSetXmlArrayProbe target;
        data.applyProperties(&target);
        // Checking all three elements also catches a write to a wrong one. For index 3 no i is
        // equal, so everything has to stay 0.
        for (u32 i = 0; i < 3; ++i) {
            EXPECT_EQ(target.mChildren[i].mChildValue, i == index ? 7u : 0u) << i;
            EXPECT_EQ(target.mChildren[i].mLeaf.mLeafValue, i == index ? 8u : 0u) << i;
        }
    }
}

// Past the count of an indexed accessor there is no element, whatever its storage holds.
TEST_F(MetaSetXmlTest, AnIndexAtAnAccessorsCountLandsNowhere) {
    // The accessor reports two elements while mParts stores three. Index 1 is the last that exists
    // for the entry; index 2 is inside the storage but past the count.
    for (u32 index : {1u, 2u}) {
        SCOPED_TRACE(index);
        ObjectData data;
        data.mDTI = MetaSetXmlAccessorArrayProbe::sDTI.id();
        data.mClassIndex = index;
        withInner(&data, withValue(innerEntry("mParts", MetaSetProbeChild::sDTI),
                                   value<u32>("mChildValue", PT::U32, {7})));
        MetaSetXmlAccessorArrayProbe target;
        data.applyProperties(&target);
        // For index 2 the second condition makes the expected value 0 everywhere, mParts[2]
        // included.
        for (u32 i = 0; i < 3; ++i)
            EXPECT_EQ(target.mParts[i].mChildValue, i == index && index < 2 ? 7u : 0u) << i;
    }
}

// A save leaves every bound value, the inner entries' too, holding its object's live value;
// unbinding unbinds the inner entries.
TEST_F(MetaSetXmlTest, SavingCapturesEveryBoundValue) {
    ObjectData* first = entry(MetaSetProbe::sDTI);
    withValue(first, value<u32>("mWord", PT::U32, {1}));
    withValue(first, value<f32>("mScale", PT::F32, {0.5f}));
    withInner(first, withValue(innerEntry("mChild", MetaSetProbeChild::sDTI),
                               value<u32>("mChildValue", PT::U32, {2})));
    mSet.mObjectArray.push(first);
    mSet.mObjectArray.push(withValue(entry(MetaSetProbe::sDTI), value<u32>("mWord", PT::U32, {3})));
    DvArray objects;
    mSet.createAutoObjects(&objects);
    own(objects);
    MetaSetProbe* a = probe(objects.getAt(0));
    MetaSetProbe* b = probe(objects.getAt(1));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // The objects are changed after creation, so a stored value that still shows 1, 0.5, 2 or 3
    // was not captured.
    a->mWord = 11;
    a->mScale = 2.0f;
    a->mChild.mChildValue = 12;
    b->mWord = 13;
    // Saving is what captures the live values, so this has to come before the stored ones are
    // read.
    ASSERT_FALSE(xmlText(mSet).empty());
    auto* inner = static_cast<ObjectData*>(first->mInnerClass.getAt(0));
    EXPECT_EQ(firstWordOf(*valueOf(first, 0)), 11u);
    // firstWordOf would give the bit pattern as an integer, so the float is copied out to be
    // compared as a number.
    f32 scale = 0.0f;
    std::memcpy(&scale, valueOf(first, 1)->valueBuffer(), sizeof scale);
    EXPECT_EQ(scale, 2.0f);
    EXPECT_EQ(firstWordOf(*valueOf(inner, 0)), 12u);
    EXPECT_EQ(firstWordOf(*valueOf(mSet.getObjectData(1), 0)), 13u);

    // An inner entry is bound to the object embedded in its parent's target, not to an object of
    // its own. Its binding must not outlive that of the parent, hence the recursive unbinding
    // below.
    EXPECT_EQ(inner->getTarget(), &a->mChild);
    first->bindTarget(nullptr);
    EXPECT_EQ(first->getTarget(), nullptr);
    EXPECT_EQ(inner->getTarget(), nullptr);
    EXPECT_EQ(valueOf(inner, 0)->getTarget(), nullptr);
}

TEST_F(MetaSetXmlTest, ASetWhoseValueCountsTooManyElementsIsNotSaved) {
    ObjectData* first = entry(MetaSetProbe::sDTI);
    withValue(first, value<u32>("mWord", PT::U32, {1}));
    mSet.mObjectArray.push(first);
    // 0x10001 is 65,537, one more than the largest count the loader accepts. Refusing it at save
    // time avoids writing a document that could not be loaded again.
    valueOf(first, 0)->resize(0x10001);
    LogCapture log;
    DvMemoryStream out;
    EXPECT_FALSE(mSet.save(&out));
    // The refusal is reported once for the whole save.
    EXPECT_EQ(log.count("not saved"), 1u);
    valueOf(first, 0)->resize(2);
    // The refusal does not stick: with a valid count the same set can be saved again.
    EXPECT_TRUE(mSet.save(&out));
}

// Forgetting drops every binding below the entry and reads nothing: the values keep what they held.
TEST_F(MetaSetXmlTest, ForgettingATargetKeepsTheStoredValues) {
    ObjectData data;
    data.mDTI = MetaSetProbe::sDTI.id();
    withValue(&data, value<u32>("mWord", PT::U32, {1}));
    // A value without elements is bound like the others, so it has to be unbound like them too.
    withValue(&data, value<u32>("mHalf", PT::U16, {}));
    ObjectData* first =
        withValue(innerEntry("mChild", MetaSetProbeChild::sDTI), value<u32>("mChildValue", PT::U32, {2}));
    ObjectData* second = innerEntry("mChild", MetaSetProbeChild::sDTI);
    withInner(&data, first);
    withInner(&data, second);
    MetaSetProbe target;
    data.bindTarget(&target);
    // Two inner entries may name the same embedded object, and both are bound to it.
    ASSERT_EQ(first->getTarget(), &target.mChild);
    ASSERT_EQ(second->getTarget(), &target.mChild);
    // The live values now differ from the stored 1 and 2, so reading the target while forgetting
    // it would show up below.
    target.mWord = 9;
    target.mChild.mChildValue = 8;
    // This is the call for a target that can no longer be read. bindTarget(nullptr) also unbinds,
    // but it first stores the live value, which here would leave 9 and 8.
    data.forgetTarget();
    EXPECT_EQ(data.getTarget(), nullptr);
    EXPECT_EQ(first->getTarget(), nullptr);
    EXPECT_EQ(second->getTarget(), nullptr);
    for (u32 i = 0; i < 2; ++i)
        EXPECT_EQ(valueOf(&data, i)->getTarget(), nullptr) << i;
    EXPECT_EQ(valueOf(first, 0)->getTarget(), nullptr);
    EXPECT_EQ(firstWordOf(*valueOf(&data, 0)), 1u);
    EXPECT_EQ(firstWordOf(*valueOf(first, 0)), 2u);
}

TEST_F(MetaSetXmlTest, TheOwnerArrayReachesEveryValueAndInnerEntry) {
    ObjectData data;
    // One class reference and one plain number: the owner array is passed to values whatever their
    // type.
    withValue(&data, value<s32>("mpLink", PT::ClassRef, {0}));
    withValue(&data, value<u32>("mWord", PT::U32, {1}));
    ObjectData* first =
        withValue(innerEntry("mChild", MetaSetProbeChild::sDTI), value<u32>("mChildValue", PT::U32, {2}));
    // An entry without values still has to receive the array.
    ObjectData* second = innerEntry("mChild", MetaSetProbeChild::sDTI);
    withInner(&data, first);
    withInner(&data, second);
    DvArray owner;
    data.setOwnerArray(&owner);
    EXPECT_EQ(data.getOwnerArray(), &owner);
    for (u32 i = 0; i < 2; ++i)
        EXPECT_EQ(valueOf(&data, i)->getOwnerArray(), &owner) << i;
    EXPECT_EQ(first->getOwnerArray(), &owner);
    EXPECT_EQ(valueOf(first, 0)->getOwnerArray(), &owner);
    EXPECT_EQ(second->getOwnerArray(), &owner);
}

// Saving reads the bound object's live values; unbinding keeps the last of them.
TEST_F(MetaSetXmlTest, SavingAndUnbindingKeepTheLiveValue) {
    mSet.mObjectArray.push(withValue(entry(MetaSetProbe::sDTI), value<u32>("mWord", PT::U32, {1})));
    ObjectData* data = mSet.getObjectData(0);
    DvArray objects;
    mSet.createAutoObjects(&objects);
    own(objects);
    MetaSetProbe* created = probe(objects.getAt(0));
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->mWord, 1u);
    created->mWord = 9;
    const std::string text = xmlText(mSet);
    rMetaSetXml reloaded;
    ASSERT_TRUE(loadXmlText(reloaded, text));
    ASSERT_EQ(reloaded.getObjectNum(), 1u);
    // The document holds 9, the object's value when it was saved, not the 1 the entry was built
    // with.
    EXPECT_EQ(firstWordOf(*valueOf(reloaded.getObjectData(0), 0)), 9u);

    // Unbinding captures once, at that moment: 11 is kept, and the 12 written afterwards is not
    // seen.
    created->mWord = 11;
    data->bindTarget(nullptr);
    created->mWord = 12;
    EXPECT_EQ(firstWordOf(*valueOf(data, 0)), 11u);
    EXPECT_EQ(valueOf(data, 0)->getTarget(), nullptr);
    // Loading into a set that already holds entries replaces them. The entry is unbound now, so
    // this save writes the stored 11.
    ASSERT_TRUE(loadXmlText(reloaded, xmlText(mSet)));
    EXPECT_EQ(firstWordOf(*valueOf(reloaded.getObjectData(0), 0)), 11u);
}

// Candidates are the bound object's value properties, collected once, the inner entries' too.
TEST_F(MetaSetXmlTest, CandidatesAreCollectedOnce) {
    ObjectData data;
    withInner(&data, innerEntry("mChild", MetaSetProbeChild::sDTI));
    data.collectProperties();
    // Without a target there are no properties to choose from, so nothing is collected, and this
    // early call must not block the real one below.
    EXPECT_EQ(data.getCandidateNum(), 0u);
    MetaSetProbe target;
    data.bindTarget(&target);
    data.collectProperties();
    // mTrack, mHalf, mHalves, mWord, mWords, mScale, mPosition, mRotation, mpLink, mpLinks,
    // mpResource, mEnum, mDual twice: no string, no class.
    EXPECT_EQ(data.getCandidateNum(), 14u);
    auto* child = static_cast<ObjectData*>(data.mInnerClass.getAt(0));
    EXPECT_EQ(child->getTarget(), &target.mChild);
    EXPECT_EQ(child->getCandidateNum(), 1u); // mChildValue
    // A second call must not append the same properties again, which would give 28 and 2.
    data.collectProperties();
    EXPECT_EQ(data.getCandidateNum(), 14u);
    EXPECT_EQ(child->getCandidateNum(), 1u);
}

// "DTIName" names the class of mDTI for tools, and is never written.
TEST_F(MetaSetXmlTest, TheClassNameIsReadOnlyAndNotWritten) {
    ObjectData* known = entry(MetaSetProbe::sDTI);
    ObjectData* unknown = entry(MetaSetProbe::sDTI);
    // An id that no registered class has, so there is no name to return and the result is null.
    unknown->mDTI = 0x7ABCDEF0;
    mSet.mObjectArray.push(known);
    mSet.mObjectArray.push(unknown);
    EXPECT_STREQ(known->getDTIName(), "MetaSetProbe");
    EXPECT_EQ(unknown->getDTIName(), nullptr);
    const std::string text = xmlText(mSet);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.find("DTIName"), std::string::npos);
    // Shows that field names do appear in the text, so the missing DTIName above means something.
    EXPECT_NE(text.find("mClassIndex"), std::string::npos);
}

// The native form is the "mst" layout the fixture's builder writes: the same bytes for the same
// set, strings as empty words and an empty mClassName as the CRC of the empty text.
TEST_F(MetaSetXmlTest, TheNativeFormIsTheMstLayout) {
    ObjectData* top = entry(MetaSetProbe::sDTI, true, 7, 8);
    top->mMoveLine = 2;
    withValue(top, value<u16>("mHalves", PT::U16, {1, 2, 3}));
    auto* label = new cMetaSetPropertyData("mLabel", 14, 1, nullptr, 0);
    withValue(top, label);
    withValue(top, value<Vector3>("mPosition", PT::Vector3, {{1.0f, 2.0f, 3.0f, 0.0f}}));
    // An inner entry may have an empty property name; it is nested below mChild to cover two
    // levels of inner records.
    ObjectData* unnamed =
        withValue(innerEntry("", MetaSetProbeChild::sDTI), value<u32>("mChildValue", PT::U32, {4}));
    withInner(top, withInner(innerEntry("mChild", MetaSetProbeChild::sDTI), unnamed));
    mSet.mObjectArray.push(top);
    mSet.mObjectArray.push(
        withValue(entry(MetaSetXmlOtherProbe::sDTI, false), value<u32>("mWord", PT::U32, {})));

    MstRecord topRecord = MstRecord::of(MetaSetProbe::sDTI.id(), 7, 8);
    topRecord.moveLine = 2;
    topRecord.properties.push_back(MstProperty::of<u16>("mHalves", PT::U16, {1, 2, 3}));
    // One string element takes one word, and that word is zero.
    topRecord.properties.push_back(MstProperty::raw("mLabel", 14, 1, {0, 0, 0, 0}));
    topRecord.properties.push_back(
        MstProperty::of<Vector3>("mPosition", PT::Vector3, {{1.0f, 2.0f, 3.0f, 0.0f}}));
    MstRecord unnamedRecord;
    // Set by hand, while the record for mChild gets the CRC of its name from innerFor.
    unnamedRecord.firstWord = 0xFFFFFFFFu;
    unnamedRecord.classId = MetaSetProbeChild::sDTI.id();
    unnamedRecord.properties.push_back(MstProperty::of<u32>("mChildValue", PT::U32, {4}));
    MstRecord childRecord = MstRecord::innerFor("mChild");
    childRecord.classId = MetaSetProbeChild::sDTI.id();
    childRecord.inner.push_back(unnamedRecord);
    topRecord.inner.push_back(childRecord);
    MstRecord second = MstRecord::of(MetaSetXmlOtherProbe::sDTI.id(), 0xFFFFFFFFu, 0xFFFFFFFFu, false);
    // The type and the count are still written for a value without elements; only its data is
    // missing.
    second.properties.push_back(MstProperty::raw("mWord", 6, 0, {}));
    const effect_fixtures::MstImage expected = MstBuilder().record(topRecord).record(second).build();

    const std::vector<u8> bytes = mstBytes(mSet);
    EXPECT_EQ(bytes, expected.bytes);
    // Two top-level and two nested records make four. The indexes below follow the nesting: 1 is
    // the mChild record and 2 the unnamed one inside it.
    ASSERT_EQ(expected.recordAt.size(), 4u);
    EXPECT_EQ(mstWordAt(bytes, expected.recordAt[1]), mstNameCrc("mChild"));
    EXPECT_EQ(mstWordAt(bytes, expected.recordAt[2]), 0xFFFFFFFFu);
}

// Class references are renumbered to records when the first entry is auto-created too; a position
// past the auto-creation entries writes none. A string element is an empty word however much
// text it holds; a value of a type without a layout writes no data.
TEST_F(MetaSetXmlTest, TheNativeFormRenumbersFromAFirstAutoCreationEntry) {
    ObjectData* first = entry(MetaSetProbe::sDTI);
    // The auto-creation entries are records 0 and 2, so position 0 stays 0, position 1 becomes 2,
    // and position 2, past both, is written as -1.
    withValue(first, value<s32>("mpLinks", PT::ClassRef, {0, 2}));
    auto* label = new cMetaSetPropertyData("mLabel", 14, 1, nullptr, 0);
    MetaSetProbe source;
    source.mLabel.assign("some text");
    DvPropertyList sourceList;
    source.registerProperties(&sourceList);
    label->captureFrom(*sourceList.findByName("mLabel"));
    // Makes sure that the label really holds something; if it did not, the empty word expected
    // below would prove nothing.
    ASSERT_NE(firstWordOf(*label), 0u);
    withValue(first, label);
    // The count of 1 is written, yet no data follows it, because this type has no layout.
    withValue(first, new cMetaSetPropertyData("mGroupless", static_cast<u32>(PT::Group), 1, nullptr, 0));
    mSet.mObjectArray.push(first);
    mSet.mObjectArray.push(entry(MetaSetProbe::sDTI, false));
    // Position 1 is this entry itself, which is record 2 in the native form.
    mSet.mObjectArray.push(withValue(entry(MetaSetProbe::sDTI), value<s32>("mpLink", PT::ClassRef, {1})));

    MstRecord firstRecord = MstRecord::of(MetaSetProbe::sDTI.id());
    firstRecord.properties.push_back(MstProperty::of<s32>("mpLinks", PT::ClassRef, {0, -1}));
    firstRecord.properties.push_back(MstProperty::raw("mLabel", 14, 1, {0, 0, 0, 0}));
    firstRecord.properties.push_back(MstProperty::raw("mGroupless", static_cast<u32>(PT::Group), 1, {}));
    MstRecord third = MstRecord::of(MetaSetProbe::sDTI.id());
    third.properties.push_back(MstProperty::of<s32>("mpLink", PT::ClassRef, {2}));
    const effect_fixtures::MstImage expected =
        MstBuilder()
            .record(firstRecord)
            .record(MstRecord::of(MetaSetProbe::sDTI.id(), 0xFFFFFFFFu, 0xFFFFFFFFu, false))
            .record(third)
            .build();
    EXPECT_EQ(mstBytes(mSet), expected.bytes);
}

// What the "mst" reader makes of the native form is what the entries make, resources aside; class
// references are renumbered from auto-creation positions to records.
TEST_F(MetaSetXmlTest, TheNativeFormAppliesTheSameValues) {
    // An entry without the flag at the front moves the others by one: auto-creation positions 0
    // and 1 are records 1 and 2.
    mSet.mObjectArray.push(withValue(entry(MetaSetProbe::sDTI, false), value<u32>("mWord", PT::U32, {50})));
    ObjectData* first = entry(MetaSetProbe::sDTI);
    withValue(first, value<u32>("mWord", PT::U32, {1}));
    withValue(first, value<u32>("mWords", PT::U32, {4, 5, 6}));
    withValue(first, value<f32>("mScale", PT::F32, {0.25f}));
    withValue(first, value<s32>("mpLink", PT::ClassRef, {1}));
    // Position 0 is the entry itself; 5 refers to nothing and has to come out as a null link.
    withValue(first, value<s32>("mpLinks", PT::ClassRef, {0, 5}));
    withValue(first, new cMetaSetPropertyData("mpResource", kMetaSetResourceType, 1, nullptr, 0));
    withInner(first, withValue(innerEntry("mChild", MetaSetProbeChild::sDTI),
                               value<u32>("mChildValue", PT::U32, {3})));
    mSet.mObjectArray.push(first);
    mSet.mObjectArray.push(withValue(entry(MetaSetProbe::sDTI), value<u32>("mWord", PT::U32, {2})));

    DvArray fromXml;
    mSet.createAutoObjects(&fromXml);
    own(fromXml);
    const std::vector<u8> bytes = mstBytes(mSet);
    // The stream takes a pointer to non-const bytes, hence the cast; it is opened for reading
    // alone.
    DvMemoryStream in(const_cast<u8*>(bytes.data()), static_cast<u32>(bytes.size()),
                      DvMemoryStream::kModeReadable);
    rMetaSet native;
    ASSERT_TRUE(native.load(&in));
    DvArray fromMst;
    native.createAutoObjects(&fromMst);
    own(fromMst);
    ASSERT_EQ(fromXml.getLength(), 2u);
    ASSERT_EQ(fromMst.getLength(), 3u);
    // The native set keeps a slot for every record, with null for the one not auto-created. The
    // loop therefore compares XML object k with native object k + 1.
    EXPECT_EQ(fromMst.getAt(0), nullptr);
    for (u32 k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        MetaSetProbe* a = probe(fromXml.getAt(k));
        MetaSetProbe* b = probe(fromMst.getAt(k + 1));
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(a->mWord, b->mWord);
        EXPECT_EQ(a->mWords[2], b->mWords[2]);
        EXPECT_EQ(a->mScale, b->mScale);
        EXPECT_EQ(a->mChild.mChildValue, b->mChild.mChildValue);
        EXPECT_EQ(a->mpResource, nullptr);
        EXPECT_EQ(b->mpResource, nullptr);
    }
    // The loop only shows that both forms agree. These checks use fixed numbers, so two equally
    // wrong results do not pass.
    MetaSetProbe* a = probe(fromXml.getAt(0));
    MetaSetProbe* b = probe(fromMst.getAt(1));
    EXPECT_EQ(a->mWords[2], 6u);
    EXPECT_EQ(a->mChild.mChildValue, 3u);
    // The two runs made different objects, so a link is compared within its own array: position 1
    // in the first, record 2 in the second.
    EXPECT_EQ(a->mpLink, fromXml.getAt(1));
    EXPECT_EQ(b->mpLink, fromMst.getAt(2));
    EXPECT_EQ(a->mpLinks[0], a);
    EXPECT_EQ(b->mpLinks[0], b);
    EXPECT_EQ(b->mpLinks[1], nullptr);
}

// A value of more elements than its property writes the property's elements and stops.
TEST_F(MetaSetXmlTest, AValueLongerThanItsPropertyWritesOnlyThePropertysElements) {
    ObjectData data;
    data.mDTI = MetaSetProbe::sDTI.id();
    // Five elements for a property of three. The probe records the index of each write in
    // mTrackWrites, so even an attempt at element 3 or 4 would be noticed.
    withValue(&data, value<u16>("mTrack", PT::U16, {1, 2, 3, 4, 5}));
    withValue(&data, value<u32>("mWords", PT::U32, {6, 7, 8, 9, 10}));
    withValue(&data, value<u32>("mWord", PT::U32, {11, 12}));
    MetaSetProbe target;
    // If 9 and 10 were written as well, the first of them would land here, in the memory just
    // behind mWords.
    target.mScale = 0.5f; // the field after "mWords"
    data.applyProperties(&target);
    EXPECT_EQ(target.mTrackWrites, (std::vector<u32>{0, 1, 2}));
    EXPECT_EQ(target.mTrack[2], 3u);
    EXPECT_EQ(target.mWords[2], 8u);
    EXPECT_EQ(target.mScale, 0.5f);
    EXPECT_EQ(target.mWord, 11u);
}

// ---- documents from outside: refused, keeping no entry, leaking nothing ----

std::string metaSetXmlValidDocument(rMetaSetXml& set) {
    // Appends to the given set, so call it once per set. The tests count on this shape: the first
    // ObjectData in the text is this entry and the second its inner entry, and the first value is
    // mWord and the second mChildValue.
    set.mObjectArray.push(withInner(
        withValue(entry(MetaSetProbe::sDTI), value<u32>("mWord", PT::U32, {3})),
        withValue(innerEntry("mChild", MetaSetProbeChild::sDTI), value<u32>("mChildValue", PT::U32, {4}))));
    set.mObjectArray.push(
        withValue(entry(MetaSetProbe::sDTI, false), value<u16>("mHalves", PT::U16, {1, 2, 3})));
    return xmlText(set);
}

// Replaces occurrence `nth` (0 the first) of `from`.
std::string metaSetXmlReplacedOnce(std::string text, const std::string& from, const std::string& to,
                                   u32 nth = 0) {
    // When there is no such occurrence the text comes back unchanged. Callers that need the change
    // have to check first that the text is there.
    size_t at = text.find(from);
    for (u32 i = 0; i < nth && at != std::string::npos; ++i)
        at = text.find(from, at + from.size());
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// A document whose entry list holds `elements` (`count` of them).
std::string metaSetXmlDocumentOf(const std::string& elements, u32 count) {
    // The count is written as given and is not derived from the elements, so the caller has to
    // keep the two in step.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><class name=\"MetaSet\" type=\"rMetaSetXml\">"
           "<class name=\"mObjectArray\" type=\"DvArray\"><array name=\"mpArray\" type=\"classref\" "
           "count=\"" +
           std::to_string(count) + "\">" + elements + "</array></class></class>";
}

TEST_F(MetaSetXmlTest, LoadsTheDocumentItSaves) {
    const std::string text = metaSetXmlValidDocument(mSet);
    rMetaSetXml loaded;
    ASSERT_TRUE(loadXmlText(loaded, text));
    ASSERT_EQ(loaded.getObjectNum(), 2u);
    EXPECT_EQ(loaded.getObjectData(0)->mIndex, 0);
    EXPECT_EQ(loaded.getObjectData(1)->mIndex, 1);
    EXPECT_FALSE(loaded.getObjectData(1)->mAutoCreation);
    // Saving what was loaded gives the same text again, so nothing is lost or reordered on the way
    // in.
    EXPECT_EQ(xmlText(loaded), text);
    DvArray objects;
    loaded.createAutoObjects(&objects);
    own(objects);
    // Two entries but one object, since the second entry came back without the flag.
    ASSERT_EQ(objects.getLength(), 1u);
    EXPECT_EQ(probe(objects.getAt(0))->mWord, 3u);
    EXPECT_EQ(probe(objects.getAt(0))->mChild.mChildValue, 4u);
}

TEST_F(MetaSetXmlTest, RefusesDocumentsThatAreNoMetaSet) {
    const std::string valid = metaSetXmlValidDocument(mSet);
    // A small text that claims a huge value: the count stands alone, with no element data behind
    // it, so the size of the document does not bound it.
    const char* hugeCount = "<classref type=\"rMetaSetXml::ObjectData\">"
                            "<class name=\"mInitPropertyList\" type=\"DvArray\">"
                            "<array name=\"mpArray\" type=\"classref\" count=\"1\">"
                            "<classref type=\"cMetaSetPropertyData\">"
                            "<string name=\"mName\" value=\"mWord\"/><u32 name=\"mType\" value=\"6\"/>"
                            "<u32 name=\"mCount\" value=\"268435456\"/></classref>"
                            "</array></class></classref>";
    {
        // The most a value may count loads.
        rMetaSetXml loaded;
        // 65,536 loads here and 65,537 is refused in the table below, which fixes the limit from
        // both sides.
        EXPECT_TRUE(loadXmlText(
            loaded, metaSetXmlReplacedOnce(metaSetXmlDocumentOf(hugeCount, 1), "268435456", "65536")));
    }
    // metaSetXmlReplacedOnce leaves the text alone when it finds nothing to replace. If the saved
    // form ever changed, these checks would fail first and show that the cases no longer test what
    // they say.
    ASSERT_NE(valid.find("type=\"rMetaSetXml::ObjectData\""), std::string::npos);
    ASSERT_NE(valid.find("type=\"cMetaSetPropertyData\""), std::string::npos);
    ASSERT_NE(valid.find("type=\"rMetaSetXml\""), std::string::npos);
    struct Case {
        const char* what;
        std::string text;
    };
    // The first cases damage the text or swap a class name, where occurrence 1 reaches the inner
    // entry or its value. Then an id used twice names one object twice: the same entry in two
    // places, or an entry that contains itself, directly or through another (1 holds 2, which
    // holds 1). The cases with another class in the list link entries or values from an object
    // that is refused, so these hang on no entry of the set. The last ones cover the counts and a
    // value filled in twice.
    const Case cases[] = {
        {"empty", ""},
        {"cut in the middle", valid.substr(0, valid.size() / 2)},
        {"not XML", "MST \x01\x02"},
        {"unknown entry class",
         metaSetXmlReplacedOnce(valid, "type=\"rMetaSetXml::ObjectData\"", "type=\"MetaSetNoSuchClass\"")},
        {"unknown value class",
         metaSetXmlReplacedOnce(valid, "type=\"cMetaSetPropertyData\"", "type=\"MetaSetNoSuchClass\"")},
        {"a value where an entry belongs",
         metaSetXmlReplacedOnce(valid, "type=\"rMetaSetXml::ObjectData\"", "type=\"cMetaSetPropertyData\"")},
        {"an entry where a value belongs",
         metaSetXmlReplacedOnce(valid, "type=\"cMetaSetPropertyData\"", "type=\"rMetaSetXml::ObjectData\"")},
        {"a value where an inner entry belongs",
         metaSetXmlReplacedOnce(valid, "type=\"rMetaSetXml::ObjectData\"", "type=\"cMetaSetPropertyData\"",
                                1)},
        {"an entry where an inner entry's value belongs",
         metaSetXmlReplacedOnce(valid, "type=\"cMetaSetPropertyData\"", "type=\"rMetaSetXml::ObjectData\"",
                                1)},
        {"another class in the list",
         metaSetXmlReplacedOnce(valid, "type=\"rMetaSetXml::ObjectData\"", "type=\"MetaSetProbe\"")},
        {"wrong root class", metaSetXmlReplacedOnce(valid, "type=\"rMetaSetXml\"", "type=\"MetaSetProbe\"")},
        {"root element not a class", metaSetXmlReplacedOnce(valid, "<class", "<u32")},
        {"one entry twice", metaSetXmlDocumentOf("<classref type=\"rMetaSetXml::ObjectData\" id=\"1\"/>"
                                                 "<classref type=\"rMetaSetXml::ObjectData\" id=\"1\"/>",
                                                 2)},
        {"an entry inside itself",
         metaSetXmlDocumentOf(
             "<classref type=\"rMetaSetXml::ObjectData\" id=\"1\">"
             "<class name=\"mInnerClass\" type=\"DvArray\">"
             "<array name=\"mpArray\" type=\"classref\" count=\"1\">"
             "<classref type=\"rMetaSetXml::ObjectData\" id=\"1\"/></array></class></classref>",
             1)},
        {"an entry inside itself after an empty place",
         metaSetXmlDocumentOf(
             "<classref type=\"rMetaSetXml::ObjectData\" id=\"1\">"
             "<class name=\"mInnerClass\" type=\"DvArray\">"
             "<array name=\"mpArray\" type=\"classref\" count=\"2\"><classref type=\"null\"/>"
             "<classref type=\"rMetaSetXml::ObjectData\" id=\"1\"/></array></class></classref>",
             1)},
        {"an entry inside itself after a value",
         metaSetXmlDocumentOf(
             "<classref type=\"rMetaSetXml::ObjectData\" id=\"1\">"
             "<class name=\"mInnerClass\" type=\"DvArray\">"
             "<array name=\"mpArray\" type=\"classref\" count=\"2\"><classref type=\"cMetaSetPropertyData\"/>"
             "<classref type=\"rMetaSetXml::ObjectData\" id=\"1\"/></array></class></classref>",
             1)},
        {"another class in the list, linking an entry",
         metaSetXmlDocumentOf("<classref type=\"MetaSetProbe\">"
                              "<classref name=\"mpLink\" type=\"rMetaSetXml::ObjectData\"/></classref>",
                              1)},
        {"another class in the list, linking an entry that holds a value and an entry",
         metaSetXmlDocumentOf("<classref type=\"MetaSetProbe\">"
                              "<classref name=\"mpLink\" type=\"rMetaSetXml::ObjectData\">"
                              "<class name=\"mInitPropertyList\" type=\"DvArray\">"
                              "<array name=\"mpArray\" type=\"classref\" count=\"1\">"
                              "<classref type=\"cMetaSetPropertyData\"/></array></class>"
                              "<class name=\"mInnerClass\" type=\"DvArray\">"
                              "<array name=\"mpArray\" type=\"classref\" count=\"1\">"
                              "<classref type=\"rMetaSetXml::ObjectData\"/></array></class>"
                              "</classref></classref>",
                              1)},
        {"another class in the list, linking a value",
         metaSetXmlDocumentOf("<classref type=\"MetaSetProbe\">"
                              "<classref name=\"mpLink\" type=\"cMetaSetPropertyData\"/></classref>",
                              1)},
        {"two entries inside each other",
         metaSetXmlDocumentOf("<classref type=\"rMetaSetXml::ObjectData\" id=\"1\">"
                              "<class name=\"mInnerClass\" type=\"DvArray\">"
                              "<array name=\"mpArray\" type=\"classref\" count=\"1\">"
                              "<classref type=\"rMetaSetXml::ObjectData\" id=\"2\">"
                              "<class name=\"mInnerClass\" type=\"DvArray\">"
                              "<array name=\"mpArray\" type=\"classref\" count=\"1\">"
                              "<classref type=\"rMetaSetXml::ObjectData\" id=\"1\"/></array></class>"
                              "</classref></array></class></classref>",
                              1)},
        // Saved, every counted element would be written: 4 GiB of text.
        {"a value counting 2^28 elements", metaSetXmlDocumentOf(hugeCount, 1)},
        {"a value counting 65,537 elements",
         metaSetXmlReplacedOnce(metaSetXmlDocumentOf(hugeCount, 1), "268435456", "65537")},
        {"a value read twice, the second time under its name",
         metaSetXmlDocumentOf("<classref type=\"rMetaSetXml::ObjectData\">"
                              "<class name=\"mInitPropertyList\" type=\"DvArray\">"
                              "<array name=\"mpArray\" type=\"classref\" count=\"2\">"
                              "<classref type=\"cMetaSetPropertyData\" id=\"2\">"
                              "<string name=\"mName\" value=\"mpLink\"/><u32 name=\"mType\" value=\"2\"/>"
                              "<u32 name=\"mCount\" value=\"1\"/></classref>"
                              "<classref type=\"cMetaSetPropertyData\" id=\"2\">"
                              "<classref name=\"mpLink\" type=\"MetaSetProbe\"/></classref>"
                              "</array></class></classref>",
                              1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rMetaSetXml loaded;
        // The set is filled first, so that an empty set afterwards shows the failed load removed
        // the earlier entries and kept none of its own.
        ASSERT_TRUE(loadXmlText(loaded, valid));
        EXPECT_FALSE(loadXmlText(loaded, c.text));
        EXPECT_EQ(loaded.getObjectNum(), 0u);
        DvArray objects;
        // A refused set also has to stay usable: creating from it is allowed and makes nothing,
        // which is why these objects are not handed to own().
        loaded.createAutoObjects(&objects);
        EXPECT_EQ(objects.getLength(), 0u);
    }
}

} // namespace
