/*
 * Drives uMetaSet through its life with a resource: creation of objects, per-frame move(),
 * re-application of values, change of resource and destruction. Sets are built in memory, either
 * as XML text, whose auto-created data also get entries, or as binary records, which give tracked
 * objects without entries. Setting the resource makes the objects, and a later move() notices
 * units that have died. The checks then compare three views that must agree: the unit's entry
 * list, its object list and the target each ObjectData is bound to. Reference counts, unit flags
 * and a live-instance counter show who ended what.
 */
#include "engine/app/resource/resource_manager.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/core/reflection/property_list.h"
#include "engine/effect/metaset/metaset_unit.h"
#include "engine/effect/metaset/metaset_xml.h"
#include "engine/effect/metaset/tests/metaset_xml_test_support.h"
#include "tests/fixtures/effect/memory_resources.h"
#include "tests/fixtures/effect/mst_builder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace metaset_xml_fixtures;
using effect_fixtures::HeldResource;
using effect_fixtures::MstBuilder;
using effect_fixtures::MstProperty;
using effect_fixtures::MstRecord;
using effect_fixtures::resourceFromBytes;
using PT = PropertyType;

// Gives each test its own resource and unit managers plus a zeroed probe counter, and puts the
// surrounding globals back afterwards. The tests can therefore expect absolute numbers such as
// sLive == 1, whatever ran before them.
class MetaSetUnitTest : public testing::Test {
protected:
    void SetUp() override {
        registerMetaSetXmlTestClasses();
        // The global instance pointers are saved before new managers are made, since TearDown has
        // to put back what was current outside the test.
        mOuterUnits = sUnit::mpInstance;
        mOuterResources = sResource::mpInstance;
        mResources = std::make_unique<sResource>();
        mUnits = std::make_unique<sUnit>(8, 64);
        mOuterLive = MetaSetXmlCountedProbe::sLive;
        MetaSetXmlCountedProbe::sLive = 0;
    }
    void TearDown() override {
        // Units go before resources, the reverse of their creation. The outer pointers are written
        // back after both managers have ended, so nothing done while they end can overwrite the
        // restored values.
        mUnits.reset();
        mResources.reset();
        sUnit::mpInstance = mOuterUnits;
        sResource::mpInstance = mOuterResources;
        MetaSetXmlCountedProbe::sLive = mOuterLive;
    }

    // An "mst.xml" resource of the entries, through its own loader.
    HeldResource xmlResource(const char* name, std::initializer_list<ObjectData*> entries) {
        // The set is a temporary used to produce text. The returned resource is loaded from that
        // text, so its ObjectData are other objects than the ones passed in; a test must reach
        // them through getObjectData().
        rMetaSetXml set;
        for (ObjectData* e : entries)
            set.mObjectArray.push(e);
        const std::string text = xmlText(set);
        return resourceFromBytes(&rMetaSetXml::sDTI, name, std::vector<u8>(text.begin(), text.end()));
    }
    // Gives null for a null object and for one of another class, so a wrong type shows up as a
    // failed null check and not as a bad cast.
    static MetaSetProbe* probe(DvObject* object) {
        return object && object->isKindOf(&MetaSetProbe::sDTI) ? static_cast<MetaSetProbe*>(object) : nullptr;
    }

    sUnit* mOuterUnits = nullptr;
    sResource* mOuterResources = nullptr;
    int mOuterLive = 0;
    // Declared before mUnits, so plain member destruction would end the units first too, the same
    // order as in TearDown.
    std::unique_ptr<sResource> mResources;
    std::unique_ptr<sUnit> mUnits;
};

TEST_F(MetaSetUnitTest, IsAUnitWithItsResourceProperty) {
    // The lookup goes by name, so it succeeds only if the class is registered. The instance is
    // then made through its DTI, with no direct constructor call.
    DvDTI* dti = DvDTI::findByName("uMetaSet", &cUnit::sDTI);
    ASSERT_NE(dti, nullptr);
    EXPECT_EQ(dti->parent(), &cUnit::sDTI);
    std::unique_ptr<DvObject> made(dti->newInstance());
    ASSERT_NE(made, nullptr);
    auto* unit = static_cast<uMetaSet*>(made.get());
    EXPECT_EQ(unit->getDrawMode(), 1u);
    EXPECT_EQ(unit->getResource(), nullptr);
    DvPropertyList list;
    unit->registerProperties(&list);
    const DvProperty* resource = list.findByName("mpResource");
    ASSERT_NE(resource, nullptr);
    EXPECT_STREQ(resource->getTypeName(), "custom");
    // An accessor property runs code on writing, which is what lets a write to mpResource replace
    // the created objects and not just a pointer.
    EXPECT_TRUE(resource->isAccessor());
}

// A plain meta-set's objects are tracked, but it has no entries and nothing writes its values a
// second time; a dead unit's place turns null.
TEST_F(MetaSetUnitTest, APlainMetaSetTracksItsObjectsWithoutEntries) {
    MstRecord probeRecord = MstRecord::of(MetaSetProbe::sDTI.id());
    probeRecord.properties.push_back(MstProperty::of<u16>("mTrack", PT::U16, {1, 2, 3}));
    MstRecord unitRecord = MstRecord::of(MetaSetProbeUnit::sDTI.id());
    unitRecord.properties.push_back(MstProperty::of<u32>("mValue", PT::U32, {5}));
    // Three records give three objects at positions 0 to 2: one probe that is no unit, then two
    // units from the same record.
    HeldResource set = resourceFromBytes(
        &rMetaSet::sDTI, "plain",
        MstBuilder().record(probeRecord).record(unitRecord).record(unitRecord).build().bytes);
    ASSERT_TRUE(set);
    uMetaSet unit;
    unit.setResource(set.as<rMetaSet>());
    EXPECT_EQ(unit.getEntryNum(), 0u);
    ASSERT_EQ(unit.getObjects().getLength(), 3u);
    MetaSetProbe* created = probe(unit.getObjects().getAt(0));
    ASSERT_NE(created, nullptr);
    // The probe logs each element written to mTrack. The record has three elements, so 3 means one
    // pass; applying the values a second time would give 6.
    EXPECT_EQ(created->mTrackWrites.size(), 3u);
    auto* createdUnit = static_cast<MetaSetProbeUnit*>(unit.getObjects().getAt(1));
    ASSERT_NE(createdUnit, nullptr);
    EXPECT_EQ(createdUnit->mValue, 5u);
    // With nothing dead, move() must leave the tracked pointers as they are.
    unit.move();
    EXPECT_EQ(unit.getObjects().getAt(1), createdUnit);
    createdUnit->kill();
    // One deleted outright, without its kill states, reads as dead all the same.
    auto* deleted = static_cast<cUnit*>(unit.getObjects().getAt(2));
    // The unit is taken out of the manager before it is deleted, otherwise the manager would keep
    // a pointer to freed memory. The meta-set unit still holds its own pointer, and the next
    // move() has to recognise it as dead.
    mUnits->remove(deleted);
    delete deleted;
    unit.move();
    EXPECT_EQ(unit.getObjects().getAt(0), created);
    // The dead places become null and the list is not compacted, so positions in a plain set's
    // object list stay stable. XML entries behave differently: there the dead are removed.
    EXPECT_EQ(unit.getObjects().getAt(1), nullptr);
    EXPECT_EQ(unit.getObjects().getAt(2), nullptr);
    // Clearing must cope with a list that now holds one object and two nulls.
    unit.setResource(nullptr);
    EXPECT_EQ(unit.getObjects().getLength(), 0u);
}

TEST_F(MetaSetUnitTest, TheOnlyEntrysUnitDyingEmptiesBothLists) {
    HeldResource set =
        xmlResource("one", {withValue(entry(MetaSetProbeUnit::sDTI), value<u32>("mValue", PT::U32, {4}))});
    ASSERT_TRUE(set);
    uMetaSet unit;
    unit.setResource(set.as<rMetaSet>());
    ASSERT_EQ(unit.getEntryNum(), 1u);
    ASSERT_EQ(unit.getObjects().getLength(), 1u);
    auto* created = static_cast<MetaSetProbeUnit*>(unit.getEntry(0)->mpObject);
    EXPECT_EQ(created->mValue, 4u);
    // A move() while the unit lives must not drop its entry.
    unit.move();
    EXPECT_EQ(unit.getEntryNum(), 1u);
    // The resource gave 4. Changing the live value to 8 before the death shows later whether the
    // data kept its loaded value or captured the unit's own.
    created->mValue = 8;
    created->kill();
    unit.move();
    EXPECT_EQ(unit.getEntryNum(), 0u);
    EXPECT_EQ(unit.getObjects().getLength(), 0u);
    // Its data is unbound, holding the unit's last value.
    ObjectData* data = set.as<rMetaSetXml>()->getObjectData(0);
    EXPECT_EQ(data->getTarget(), nullptr);
    const auto* stored = static_cast<cMetaSetPropertyData*>(data->mInitPropertyList.getAt(0));
    // The value buffer is raw bytes and can be null, so it is checked before being read as a u32.
    ASSERT_NE(stored->valueBuffer(), nullptr);
    EXPECT_EQ(*reinterpret_cast<const u32*>(stored->valueBuffer()), 8u);
}

// Entries whose units die go; the others keep their order, and the object list follows them.
TEST_F(MetaSetUnitTest, DeadEntriesLeaveTheOthersInOrder) {
    HeldResource set = xmlResource("three", {entry(MetaSetProbeUnit::sDTI), entry(MetaSetProbeUnit::sDTI),
                                             entry(MetaSetProbe::sDTI), entry(MetaSetProbeUnit::sDTI)});
    ASSERT_TRUE(set);
    uMetaSet unit;
    unit.setResource(set.as<rMetaSet>());
    ASSERT_EQ(unit.getEntryNum(), 4u);
    // The pointers are taken before the deaths, because removal shifts the positions: the objects
    // at 1 and 2 end up at 0 and 1.
    DvObject* kept[] = {unit.getEntry(1)->mpObject, unit.getEntry(2)->mpObject};
    // The first and the last entry die in the same step, so removal has to work at both ends of
    // the list in one move(). The survivors are a unit and an object that is no unit.
    static_cast<cUnit*>(unit.getEntry(0)->mpObject)->kill();
    static_cast<cUnit*>(unit.getEntry(3)->mpObject)->kill();
    unit.move();
    ASSERT_EQ(unit.getEntryNum(), 2u);
    ASSERT_EQ(unit.getObjects().getLength(), 2u);
    for (u32 i = 0; i < 2; ++i) {
        EXPECT_EQ(unit.getEntry(i)->mpObject, kept[i]);
        EXPECT_EQ(unit.getObjects().getAt(i), kept[i]);
        // Keys are not renumbered when the list shrinks: the survivors at positions 0 and 1 still
        // carry keys 1 and 2.
        EXPECT_EQ(unit.getEntry(i)->mKey, i + 1);
    }
}

// Entries exist for auto-created data only: with data 0 and 2 auto-created, entry 1 is data 2's.
TEST_F(MetaSetUnitTest, EntriesKeepTheirOwnObjectData) {
    // The middle data is not auto-created and holds 77. If an entry looked up its data by its own
    // position, entry 1 would take data 1 and show 77 where 3 is expected.
    HeldResource set =
        xmlResource("gap", {withValue(entry(MetaSetProbe::sDTI), value<u32>("mWord", PT::U32, {1})),
                            withValue(entry(MetaSetProbe::sDTI, false), value<u32>("mWord", PT::U32, {77})),
                            withValue(entry(MetaSetProbe::sDTI), value<u32>("mWord", PT::U32, {3}))});
    ASSERT_TRUE(set);
    auto* xml = set.as<rMetaSetXml>();
    uMetaSet unit;
    unit.setResource(xml);
    ASSERT_EQ(unit.getEntryNum(), 2u);
    // mDataIndex remembers the position in the resource, here 2, although the entry itself stands
    // at position 1.
    EXPECT_EQ(unit.getEntry(1)->mDataIndex, 2u);
    EXPECT_EQ(unit.getEntry(1)->mKey, 2u);
    MetaSetProbe* second = probe(unit.getEntry(1)->mpObject);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->mWord, 3u);
    EXPECT_EQ(xml->getObjectData(2)->getTarget(), second);
    // Data without an entry is left unbound.
    EXPECT_EQ(xml->getObjectData(1)->getTarget(), nullptr);
    // Applying again writes each entry's own data.
    probe(unit.getEntry(0)->mpObject)->mWord = 0;
    // Both words are cleared first, so the values found afterwards must come from applyEntries()
    // and not from the first application.
    second->mWord = 0;
    unit.applyEntries();
    EXPECT_EQ(second->mWord, 3u);
    EXPECT_EQ(probe(unit.getEntry(0)->mpObject)->mWord, 1u);
}

// Another resource ends what the previous one made (units killed, other objects deleted); the
// new reference is taken before the old one goes.
TEST_F(MetaSetUnitTest, SettingAnotherResourceEndsWhatThePreviousMade) {
    HeldResource first =
        xmlResource("first", {entry(MetaSetProbeUnit::sDTI), entry(MetaSetXmlCountedProbe::sDTI)});
    HeldResource second = xmlResource("second", {entry(MetaSetXmlCountedProbe::sDTI)});
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    uMetaSet unit;
    unit.setResource(first.as<rMetaSet>());
    // One reference belongs to the test's holder and one to the meta-set unit.
    EXPECT_EQ(first.get()->mRefCount, 2);
    auto* createdUnit = static_cast<cUnit*>(unit.getEntry(0)->mpObject);
    EXPECT_EQ(MetaSetXmlCountedProbe::sLive, 1);
    // Setting the resource it already has takes no extra reference and does not kill the unit made
    // before.
    unit.setResource(first.as<rMetaSet>());
    EXPECT_EQ(first.get()->mRefCount, 2);
    EXPECT_EQ(createdUnit->getBeFlag(), cUnit::kBeCreated);

    unit.setResource(second.as<rMetaSet>());
    // Killing marks the unit and does not free it at once, so its flag can still be read here.
    EXPECT_EQ(createdUnit->getBeFlag(), cUnit::kBeKill);
    EXPECT_EQ(MetaSetXmlCountedProbe::sLive, 1); // the first's deleted, the second's made
    EXPECT_EQ(first.get()->mRefCount, 1);
    EXPECT_EQ(second.get()->mRefCount, 2);
    // The deleted object's data must be unbound too, or the first resource would keep a target
    // that no longer exists.
    EXPECT_EQ(first.as<rMetaSetXml>()->getObjectData(1)->getTarget(), nullptr);
    ASSERT_EQ(unit.getEntryNum(), 1u);

    unit.setResource(nullptr);
    EXPECT_EQ(MetaSetXmlCountedProbe::sLive, 0);
    EXPECT_EQ(second.get()->mRefCount, 1);
    EXPECT_EQ(unit.getEntryNum(), 0u);
    EXPECT_EQ(unit.getObjects().getLength(), 0u);
    // Capacity 0 shows that the list gives up its storage as well as its contents.
    EXPECT_EQ(unit.getObjects().getCapacity(), 0u);
}

// The unit's end deletes the objects that are no units; the units live on unkilled.
TEST_F(MetaSetUnitTest, UnitsOutliveTheMetaSetUnit) {
    HeldResource set =
        xmlResource("end", {entry(MetaSetProbeUnit::sDTI), entry(MetaSetXmlCountedProbe::sDTI)});
    ASSERT_TRUE(set);
    cUnit* createdUnit = nullptr;
    {
        // The inner scope runs the destructor with a resource still set, a different path from
        // setResource(nullptr), which kills the units.
        uMetaSet unit;
        unit.setResource(set.as<rMetaSet>());
        createdUnit = static_cast<cUnit*>(unit.getEntry(0)->mpObject);
        EXPECT_EQ(MetaSetXmlCountedProbe::sLive, 1);
        EXPECT_EQ(set.get()->mRefCount, 2);
    }
    EXPECT_EQ(MetaSetXmlCountedProbe::sLive, 0);
    EXPECT_EQ(set.get()->mRefCount, 1);
    // The flag is unchanged and the unit is still at the head of its line, so the manager goes on
    // running it.
    EXPECT_EQ(createdUnit->getBeFlag(), cUnit::kBeCreated);
    EXPECT_EQ(mUnits->getLine(0).head(), createdUnit);
    // The data lets go of its target even where the target lives on, as the unit here does.
    EXPECT_EQ(set.as<rMetaSetXml>()->getObjectData(0)->getTarget(), nullptr);
    EXPECT_EQ(set.as<rMetaSetXml>()->getObjectData(1)->getTarget(), nullptr);
}

// The property reads the field; writing takes a meta-set (or null) and ignores any other resource.
TEST_F(MetaSetUnitTest, TheResourcePropertyTakesOnlyMetaSets) {
    HeldResource set =
        xmlResource("prop", {withValue(entry(MetaSetProbe::sDTI), value<u32>("mWord", PT::U32, {2}))});
    ASSERT_TRUE(set);
    uMetaSet unit;
    DvPropertyList list;
    unit.registerProperties(&list);
    DvProperty* resource = list.findByName("mpResource");
    ASSERT_NE(resource, nullptr);
    cResource* written = set.get();
    // The accessor takes the address of a resource pointer, not the pointer itself.
    resource->accessorSet(&written);
    EXPECT_EQ(unit.getResource(), set.get());
    // Writing the property has the same effect as setResource(): the object exists and its value 2
    // is applied.
    ASSERT_EQ(unit.getEntryNum(), 1u);
    EXPECT_EQ(probe(unit.getEntry(0)->mpObject)->mWord, 2u);
    // The getter returns the address of the value, so the result is read through the returned
    // pointer.
    cResource* scratch = nullptr;
    const void* read = resource->accessorGet(&scratch);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(*static_cast<cResource* const*>(read), set.get());

    HeldResource other = effect_fixtures::memoryEffectAnim("not a meta-set");
    ASSERT_TRUE(other);
    written = other.get();
    resource->accessorSet(&written);
    // A resource of another kind is refused outright. It does not count as null, which would have
    // cleared the set.
    EXPECT_EQ(unit.getResource(), set.get());
    written = nullptr;
    resource->accessorSet(&written);
    EXPECT_EQ(unit.getResource(), nullptr);
    EXPECT_EQ(unit.getEntryNum(), 0u);
}

// A plain meta-set's first object counts like the others: a unit there is forgotten when it dies,
// an object there that is no unit goes with the meta-set unit, while the units live on.
TEST_F(MetaSetUnitTest, APlainMetaSetsFirstObjectIsTrackedAndEnded) {
    const MstRecord unitRecord = MstRecord::of(MetaSetProbeUnit::sDTI.id());
    const MstRecord countedRecord = MstRecord::of(MetaSetXmlCountedProbe::sDTI.id());
    HeldResource unitFirst = resourceFromBytes(
        &rMetaSet::sDTI, "unit first", MstBuilder().record(unitRecord).record(unitRecord).build().bytes);
    HeldResource countedFirst =
        resourceFromBytes(&rMetaSet::sDTI, "counted first",
                          MstBuilder().record(countedRecord).record(unitRecord).build().bytes);
    ASSERT_TRUE(unitFirst);
    ASSERT_TRUE(countedFirst);
    {
        uMetaSet unit;
        unit.setResource(unitFirst.as<rMetaSet>());
        ASSERT_EQ(unit.getObjects().getLength(), 2u);
        // The second unit must stay at position 1 when position 0 turns null.
        DvObject* second = unit.getObjects().getAt(1);
        static_cast<cUnit*>(unit.getObjects().getAt(0))->kill();
        unit.move();
        EXPECT_EQ(unit.getObjects().getAt(0), nullptr);
        EXPECT_EQ(unit.getObjects().getAt(1), second);
    }
    cUnit* survivor = nullptr;
    {
        uMetaSet unit;
        unit.setResource(countedFirst.as<rMetaSet>());
        ASSERT_EQ(unit.getObjects().getLength(), 2u);
        EXPECT_EQ(MetaSetXmlCountedProbe::sLive, 1);
        // The pointer is kept outside the scope so that the unit can be looked at once the
        // meta-set unit is gone.
        survivor = static_cast<cUnit*>(unit.getObjects().getAt(1));
    }
    EXPECT_EQ(MetaSetXmlCountedProbe::sLive, 0);
    ASSERT_NE(survivor, nullptr);
    EXPECT_EQ(survivor->getBeFlag(), cUnit::kBeCreated);
}

// One entry left after a death keeps its place in both lists.
TEST_F(MetaSetUnitTest, OneEntryLeftByADeathStays) {
    HeldResource set = xmlResource("two", {entry(MetaSetProbeUnit::sDTI), entry(MetaSetProbeUnit::sDTI)});
    ASSERT_TRUE(set);
    uMetaSet unit;
    unit.setResource(set.as<rMetaSet>());
    ASSERT_EQ(unit.getEntryNum(), 2u);
    // The survivor moves from position 1 to 0 in both lists. One remaining entry is the border
    // case between a shortened list and an emptied one.
    DvObject* kept = unit.getEntry(1)->mpObject;
    static_cast<cUnit*>(unit.getEntry(0)->mpObject)->kill();
    unit.move();
    ASSERT_EQ(unit.getEntryNum(), 1u);
    EXPECT_EQ(unit.getEntry(0)->mpObject, kept);
    ASSERT_EQ(unit.getObjects().getLength(), 1u);
    EXPECT_EQ(unit.getObjects().getAt(0), kept);
}

// An entry's key is its data's index, whatever position the data has.
TEST_F(MetaSetUnitTest, AnEntrysKeyIsItsDataIndex) {
    HeldResource set = xmlResource(
        "keys", {entry(MetaSetProbe::sDTI), entry(MetaSetProbe::sDTI), entry(MetaSetProbe::sDTI)});
    ASSERT_TRUE(set);
    auto* xml = set.as<rMetaSetXml>();
    // The indices are swapped before the resource is set, because the entries are made at that
    // point. Data at positions 0, 1, 2 then carry indices 2, 1, 0.
    xml->getObjectData(0)->mIndex = 2;
    xml->getObjectData(2)->mIndex = 0;
    uMetaSet unit;
    unit.setResource(xml);
    ASSERT_EQ(unit.getEntryNum(), 3u);
    const u32 expected[] = {2, 1, 0};
    for (u32 k = 0; k < 3; ++k) {
        EXPECT_EQ(unit.getEntry(k)->mKey, expected[k]) << k;
        // The two numbers part here: for k = 0 the key is 2, while mDataIndex stays 0, the
        // position used to find the data again.
        EXPECT_EQ(unit.getEntry(k)->mDataIndex, k) << k;
    }
}

// Two units on one resource: the data stays bound to the object it was bound to last, and ending
// the other unit does not unbind it.
TEST_F(MetaSetUnitTest, EndingOneUnitLeavesTheDataBoundToTheOther) {
    HeldResource set = xmlResource("shared", {entry(MetaSetProbe::sDTI)});
    ASSERT_TRUE(set);
    ObjectData* data = set.as<rMetaSetXml>()->getObjectData(0);
    // Declared outside the block so that it outlives the other unit.
    uMetaSet second;
    {
        uMetaSet first;
        first.setResource(set.as<rMetaSet>());
        // The order matters: data holds one target, and this later call binds it to the second
        // unit's object. The first unit keeps an object that the data no longer points to.
        second.setResource(set.as<rMetaSet>());
        ASSERT_EQ(second.getEntryNum(), 1u);
        EXPECT_EQ(data->getTarget(), second.getEntry(0)->mpObject);
    }
    // When a unit ends, it may unbind data only if the target is still its own object; otherwise
    // this would read null.
    EXPECT_EQ(data->getTarget(), second.getEntry(0)->mpObject);
}

// A reload that leaves fewer entries: entries past the new data are skipped when applying and
// releasing, the others take the new data.
TEST_F(MetaSetUnitTest, AReloadWithFewerEntriesSkipsTheEntriesWithoutData) {
    HeldResource set =
        xmlResource("reload", {withValue(entry(MetaSetProbe::sDTI), value<u32>("mWord", PT::U32, {1})),
                               withValue(entry(MetaSetProbe::sDTI), value<u32>("mWord", PT::U32, {2}))});
    ASSERT_TRUE(set);
    auto* xml = set.as<rMetaSetXml>();
    uMetaSet unit;
    unit.setResource(xml);
    ASSERT_EQ(unit.getEntryNum(), 2u);
    rMetaSetXml smaller;
    smaller.mObjectArray.push(withValue(entry(MetaSetProbe::sDTI), value<u32>("mWord", PT::U32, {7})));
    // The reload happens in place, on the resource the unit already holds. The unit is not
    // rebuilt: it still has two entries, while the resource now has one data.
    ASSERT_TRUE(loadXmlText(*xml, xmlText(smaller)));
    ASSERT_EQ(xml->getObjectNum(), 1u);
    unit.applyEntries();
    EXPECT_EQ(probe(unit.getEntry(0)->mpObject)->mWord, 7u);
    // Entry 1 has data index 1, past the new count of 1, so its object keeps the 2 it was given at
    // first.
    EXPECT_EQ(probe(unit.getEntry(1)->mpObject)->mWord, 2u);
    // Applying also ties the reloaded data to entry 0's object.
    EXPECT_EQ(xml->getObjectData(0)->getTarget(), unit.getEntry(0)->mpObject);
    // Releasing walks the same mismatch: entry 0 has data to unbind and entry 1 has none, yet both
    // entries must go.
    unit.setResource(nullptr);
    EXPECT_EQ(xml->getObjectData(0)->getTarget(), nullptr);
    EXPECT_EQ(unit.getEntryNum(), 0u);
}

} // namespace
