/*
 * Builds meta-set files in memory, loads them through rMetaSet and checks which objects and
 * property values come out, also when the bytes are damaged. Cases describe records with the
 * fixture's builder, and some then overwrite single words of the built image at positions the
 * builder reports. From there the set creates objects (auto-creation, key A, key B) or one record
 * is applied to a probe on the stack. Created objects go to own(), which has them deleted after
 * the test, and units are first taken out of the test's own unit manager.
 */
#include "engine/app/unit/unit_manager.h"
#include "engine/core/containers/dv_array.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/effect/metaset/metaset_property_data.h"
#include "engine/effect/metaset/metaset_resource.h"
#include "engine/effect/metaset/tests/metaset_test_classes.h"
#include "tests/fixtures/effect/mst_builder.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using effect_fixtures::MstBuilder;
using effect_fixtures::mstClassIdOf;
using effect_fixtures::MstImage;
using effect_fixtures::mstNameCrc;
using effect_fixtures::MstProperty;
using effect_fixtures::MstRecord;
using effect_fixtures::putMstWord;
using PT = PropertyType;

// The id must belong to a class registered in SetUp, or a record carrying it creates nothing.
u32 metaSetProbeClassId() {
    return mstClassIdOf("MetaSetProbe");
}

// Describes a top-level record with the one property mWord, so the word read back from a created
// probe tells which record it came from.
MstRecord metaSetProbeRecord(u32 word, u32 keyA = 0xFFFFFFFFu, u32 keyB = 0xFFFFFFFFu,
                             bool autoCreate = true) {
    MstRecord r = MstRecord::of(metaSetProbeClassId(), keyA, keyB, autoCreate);
    r.properties.push_back(MstProperty::of<u32>("mWord", PT::U32, {word}));
    return r;
}

class MetaSetResourceTest : public testing::Test {
protected:
    void SetUp() override {
        registerMetaSetTestClasses();
        // Kept because inAnyLine and the probe unit reach the test's manager through mpInstance;
        // TearDown puts this pointer back.
        mOuterUnits = sUnit::mpInstance;
        mUnits = std::make_unique<sUnit>(8, 64);
    }
    void TearDown() override {
        // Units leave the manager before they are deleted, while mUnits still exists; otherwise a
        // line would keep a pointer to a freed unit. Entries can be null, since createAutoObjects
        // leaves a null element for a record that made no object.
        for (DvObject* object : mCreated) {
            if (object && object->isKindOf(&cUnit::sDTI))
                mUnits->remove(static_cast<cUnit*>(object));
            delete object;
        }
        mUnits.reset();
        sUnit::mpInstance = mOuterUnits;
    }

    // Returns the result of rMetaSet::load, so a refused file can be an expected outcome. mSet is
    // reused, and a second call replaces or clears what an earlier one loaded.
    bool load(const std::vector<u8>& bytes) {
        // The file in exactly its own bytes.
        mFile = bytes;
        DvMemoryStream in(mFile.data(), static_cast<u32>(mFile.size()), DvMemoryStream::kModeReadable);
        return mSet.load(&in);
    }
    // Objects the test owns from here on (units leave the unit manager first).
    void own(DvArray& objects) {
        for (u32 i = 0; i < objects.getLength(); ++i)
            own(objects.getAt(i));
    }
    // Hands the pointer back, so a creator call can be wrapped in own() and still be used. Pass an
    // object only once, as TearDown deletes each entry.
    DvObject* own(DvObject* object) {
        mCreated.push_back(object);
        return object;
    }
    // Gives null both for a null object and for one of another class, so one ASSERT_NE covers the
    // two.
    static MetaSetProbe* probe(DvObject* object) {
        return object && object->isKindOf(&MetaSetProbe::sDTI) ? static_cast<MetaSetProbe*>(object) : nullptr;
    }
    static bool inAnyLine(const cUnit* unit) {
        for (u32 line = 0; line < sUnit::mpInstance->getLineCount(); ++line)
            for (const cUnit* u = sUnit::mpInstance->getLine(line).head(); u; u = u->nextInLine())
                if (u == unit)
                    return true;
        return false;
    }

    sUnit* mOuterUnits = nullptr;
    std::unique_ptr<sUnit> mUnits;
    // A member and not a local, so the bytes stay in place after load() returns; declared before
    // mSet, it is also destroyed after it.
    std::vector<u8> mFile;
    rMetaSet mSet;
    std::vector<DvObject*> mCreated;
};

// Descriptors are compared by address: a lookup by name must give the class's own sDTI object.
TEST_F(MetaSetResourceTest, IsAResourceOfItsExtensionAndAttribute) {
    EXPECT_STREQ(mSet.getExt(), "mst");
    EXPECT_EQ(mSet.mAttr, 0x12u);
    EXPECT_EQ(DvDTI::findByName("rMetaSet", &cResource::sDTI), &rMetaSet::sDTI);
    EXPECT_EQ(DvDTI::findByName("cMetaSetPropertyData", &DvObject::sDTI)->parent(), &DvObject::sDTI);
}

// Runs creators both before a file is loaded and after one with no records. 0xFFFFFFFF is the
// default key of metaSetProbeRecord, and it too must find nothing here.
TEST_F(MetaSetResourceTest, ASetWithoutRecordsLoadsAndCreatesNothing) {
    DvArray objects;
    mSet.createAutoObjects(&objects);
    EXPECT_EQ(mSet.createObjectByKeyA(0xFFFFFFFFu, false), nullptr);
    ASSERT_TRUE(load(MstBuilder().build().bytes));
    EXPECT_EQ(mSet.objectNum(), 0u);
    mSet.createAutoObjects(&objects);
    EXPECT_EQ(objects.getLength(), 0u);
    EXPECT_EQ(mSet.createObjectByKeyA(0xFFFFFFFFu, true), nullptr);
    mSet.createObjectsByKeyB(&objects, 0xFFFFFFFFu, true);
    EXPECT_EQ(objects.getLength(), 0u);
}

// The header is three words with the record count at byte 8; from byte 12 follows one 4-byte file
// offset per top-level record. Damage behind that table does not make load fail.
TEST_F(MetaSetResourceTest, RefusesAFileWithoutItsHeaderOrOffsetTable) {
    const std::vector<u8> good = MstBuilder().record(metaSetProbeRecord(1)).build().bytes;
    struct Case {
        const char* what;
        u32 at;
        u32 value;
        size_t length;
    };
    // The fourth case is the tight one: (size - 12) / 4 is the most entries the bytes after the
    // header can hold. With 52 bytes that is 10, so a count of 11 must be refused.
    const Case cases[] = {
        {"second word 1", 4, 1, good.size()},
        {"magic", 0, 0x2054534E, good.size()},
        {"offset table past the file", 8, 0x40000000, good.size()},
        {"table one entry past", 8, static_cast<u32>((good.size() - 12) / 4 + 1), good.size()},
        {"shorter than the header", 0, 0x2054534D, 11},
        {"empty", 0, 0x2054534D, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A good file goes in first, so the checks below prove that a refused load drops the
        // earlier image and its records.
        ASSERT_TRUE(load(good));
        std::vector<u8> bytes = good;
        // Patched before the resize, because the shortened vectors may no longer contain the word
        // at c.at.
        putMstWord(bytes, c.at, c.value);
        bytes.resize(c.length);
        EXPECT_FALSE(load(bytes));
        EXPECT_EQ(mSet.image(), nullptr);
        EXPECT_EQ(mSet.objectNum(), 0u);
        EXPECT_EQ(mSet.fileSize(), 0u);
        DvArray objects;
        mSet.createAutoObjects(&objects);
        EXPECT_EQ(objects.getLength(), 0u);
    }
}

TEST_F(MetaSetResourceTest, SavesTheLoadedFileByteForByte) {
    // A set with nothing loaded reports false. The file built afterwards has a nested record, a
    // record without auto-creation and a value of 6 bytes, so not every size is a multiple of
    // four.
    DvMemoryStream none;
    EXPECT_FALSE(mSet.save(&none));
    MstRecord top = metaSetProbeRecord(3, 1, 2);
    top.properties.push_back(MstProperty::of<u16>("mHalves", PT::U16, {1, 2, 3}));
    MstRecord inner = MstRecord::innerFor("mChild");
    inner.properties.push_back(MstProperty::of<u32>("mChildValue", PT::U32, {4}));
    top.inner.push_back(inner);
    const MstImage image = MstBuilder().record(top).record(metaSetProbeRecord(5, 0, 0, false)).build();
    ASSERT_TRUE(load(image.bytes));
    DvMemoryStream out;
    ASSERT_TRUE(mSet.save(&out));
    ASSERT_EQ(out.tell(), image.bytes.size());
    EXPECT_EQ(std::vector<u8>(out.getBuffer(), out.getBuffer() + out.tell()), image.bytes);
}

// Key A takes the first match only; key B every match, in record order, skipping classes that give
// no instance.
TEST_F(MetaSetResourceTest, KeyCreatorsTakeTheFirstKeyAOrEveryKeyB) {
    // Shares key B 3 with two usable records and lies between them, so it must be passed over
    // without ending the search.
    MstRecord unknown = metaSetProbeRecord(99, 8, 3);
    unknown.classId = 0x7ABCDEF0;
    ASSERT_TRUE(load(MstBuilder()
                         .record(metaSetProbeRecord(10, 7, 3))
                         .record(metaSetProbeRecord(11, 7, 4, false))
                         .record(unknown)
                         .record(metaSetProbeRecord(12, 9, 3))
                         .build()
                         .bytes));
    MetaSetProbe* first = probe(own(mSet.createObjectByKeyA(7, false)));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->mWord, 10u);
    // Two ways to null: key 8 finds the record of the unknown class, key 5 finds no record.
    EXPECT_EQ(mSet.createObjectByKeyA(8, false), nullptr);
    EXPECT_EQ(mSet.createObjectByKeyA(5, false), nullptr);

    DvArray out;
    mSet.createObjectsByKeyB(&out, 3, false);
    own(out);
    // Three records carry key B 3 and one gives no instance. The array is packed, whereas
    // createAutoObjects keeps one element per record.
    ASSERT_EQ(out.getLength(), 2u);
    EXPECT_EQ(probe(out.getAt(0))->mWord, 10u);
    EXPECT_EQ(probe(out.getAt(1))->mWord, 12u);
    DvArray four;
    // This record is not auto-created, but the key creators do not go by that flag.
    mSet.createObjectsByKeyB(&four, 4, false);
    own(four);
    ASSERT_EQ(four.getLength(), 1u);
    EXPECT_EQ(probe(four.getAt(0))->mWord, 11u);
}

// Element k is record k's object (null without the flag), so position k names record k, forwards
// and backwards; the key creators have no array and write no class reference.
TEST_F(MetaSetResourceTest, ClassReferencesNameRecordsByTheirPlace) {
    MstRecord second = metaSetProbeRecord(2);
    // Position 2 is the record after this one, so the link can be set only once the later object
    // exists.
    second.properties.push_back(MstProperty::of<s32>("mpLink", PT::ClassRef, {2}));
    MstRecord third = metaSetProbeRecord(3, 5, 5);
    // Position 1 points back to the second record; -1 names no record and gives null.
    third.properties.push_back(MstProperty::of<s32>("mpLinks", PT::ClassRef, {1, -1}));
    ASSERT_TRUE(load(
        MstBuilder().record(metaSetProbeRecord(1, 0, 0, false)).record(second).record(third).build().bytes));
    DvArray objects;
    mSet.createAutoObjects(&objects);
    own(objects);
    ASSERT_EQ(objects.getLength(), 3u);
    EXPECT_EQ(objects.getAt(0), nullptr);
    ASSERT_NE(probe(objects.getAt(1)), nullptr);
    ASSERT_NE(probe(objects.getAt(2)), nullptr);
    EXPECT_EQ(probe(objects.getAt(1))->mpLink, objects.getAt(2));
    EXPECT_EQ(probe(objects.getAt(2))->mpLinks[0], objects.getAt(1));
    EXPECT_EQ(probe(objects.getAt(2))->mpLinks[1], nullptr);

    MetaSetProbe target;
    MetaSetProbe sentinel;
    // The sentinel tells a skipped reference from one written as null: without an array the link
    // keeps its old value, while mWord is still written.
    target.mpLinks[0] = &sentinel;
    mSet.applyRecord(&target, mSet.recordOffset(2), nullptr);
    EXPECT_EQ(target.mWord, 3u);
    EXPECT_EQ(target.mpLinks[0], &sentinel);
    MetaSetProbe* byKey = probe(own(mSet.createObjectByKeyA(5, false)));
    ASSERT_NE(byKey, nullptr);
    EXPECT_EQ(byKey->mpLinks[0], nullptr);
}

// A unit of the auto-creation pass is added on its move line after its values are written; the key
// creators add one only when asked.
TEST_F(MetaSetResourceTest, UnitsJoinTheUnitManagerAfterTheirValues) {
    // Keys A and B are both 1, so the same record serves auto-creation and both key creators.
    MstRecord unit = MstRecord::of(mstClassIdOf("MetaSetProbeUnit"), 1, 1);
    unit.moveLine = 3;
    unit.properties.push_back(MstProperty::of<u32>("mValue", PT::U32, {6}));
    ASSERT_TRUE(load(MstBuilder().record(unit).build().bytes));
    // Without an array to fill nothing is made.
    mSet.createAutoObjects(nullptr);
    EXPECT_EQ(mUnits->getLine(3).head(), nullptr);
    DvArray objects;
    mSet.createAutoObjects(&objects);
    own(objects);
    auto* created = static_cast<MetaSetProbeUnit*>(objects.getAt(0));
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->mValue, 6u);
    EXPECT_TRUE(created->mWritten);
    // The flag is taken inside setValue; true would mean the unit joined its line before its
    // properties were applied.
    EXPECT_FALSE(created->mInLineWhenWritten);
    EXPECT_EQ(mUnits->getLine(3).head(), created);
    // Added with no group mask, so in the groups the unit manager gives its class.
    MetaSetProbeUnit reference;
    // Joins the same line without a group, so the two masks must agree. It lives on the stack and
    // has to be removed before the scope ends, or the line would point to a dead unit.
    ASSERT_TRUE(mUnits->add(3, &reference));
    EXPECT_EQ(created->mUnitGroup, reference.mUnitGroup);
    mUnits->remove(&reference);

    auto* kept = static_cast<MetaSetProbeUnit*>(own(mSet.createObjectByKeyA(1, false)));
    ASSERT_NE(kept, nullptr);
    EXPECT_TRUE(kept->mWritten);
    EXPECT_FALSE(inAnyLine(kept));
    DvArray out;
    mSet.createObjectsByKeyB(&out, 1, false);
    own(out);
    ASSERT_EQ(out.getLength(), 1u);
    EXPECT_FALSE(inAnyLine(static_cast<cUnit*>(out.getAt(0))));
    // Adding on request keeps the same order: values first, then the line.
    auto* added = static_cast<MetaSetProbeUnit*>(own(mSet.createObjectByKeyA(1, true)));
    EXPECT_FALSE(added->mInLineWhenWritten);
    EXPECT_TRUE(inAnyLine(added));
}

// A record applies to the oldest entry of its type and name whose count it fits: one element for a
// single entry, the entry's own count for an indexed one.
TEST_F(MetaSetResourceTest, PropertyRecordsApplyOnlyWhereTheirCountFits) {
    struct Case {
        const char* what;
        MstProperty record;
        // A plain function pointer, to which a lambda without captures converts; each case reads
        // the value that shows where its record went.
        u32 (*read)(const MetaSetProbe&);
        u32 expected;
    };
    // "mDual" has an indexed entry of 2 ahead of a single one. One element of 7 gives 7 * 10 + 0 =
    // 70 through the single entry, where the indexed one would give 7; {7, 8} gives 0 * 10 + 8 =
    // 8. For the count and type mismatches, 0 is the untouched default: not even the first value
    // may be written.
    const Case cases[] = {
        {"3 into a single u32", MstProperty::of<u32>("mWord", PT::U32, {1, 2, 3}),
         [](const MetaSetProbe& p) { return p.mWord; }, 0},
        {"3 into an indexed u32 of 3", MstProperty::of<u32>("mWords", PT::U32, {1, 2, 3}),
         [](const MetaSetProbe& p) { return p.mWords[2]; }, 3},
        {"2 into an indexed u32 of 3", MstProperty::of<u32>("mWords", PT::U32, {1, 2}),
         [](const MetaSetProbe& p) { return p.mWords[0]; }, 0},
        {"1 of the wrong type", MstProperty::of<u16>("mWord", PT::U16, {1}),
         [](const MetaSetProbe& p) { return p.mWord; }, 0},
        {"1 to the dual name: the single one", MstProperty::of<u32>("mDual", PT::U32, {7}),
         [](const MetaSetProbe& p) { return p.mDualSingle * 10 + p.mDualIndexed[0]; }, 70},
        {"2 to the dual name: the indexed one", MstProperty::of<u32>("mDual", PT::U32, {7, 8}),
         [](const MetaSetProbe& p) { return p.mDualSingle * 10 + p.mDualIndexed[1]; }, 8},
        {"a string record empties the string", MstProperty::raw("mLabel", 14, 1, {'a', 'b', 'c', 0}),
         [](const MetaSetProbe& p) { return p.mLabel.length(); }, 0},
        {"an enumlist record: a type without a layout", MstProperty::of<u32>("mEnum", PT::EnumList, {5}),
         [](const MetaSetProbe& p) { return p.mEnum; }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MstRecord record = MstRecord::of(metaSetProbeClassId());
        record.properties.push_back(c.record);
        ASSERT_TRUE(load(MstBuilder().record(record).build().bytes));
        MetaSetProbe target;
        // Starts non-empty, so a length of 0 can come only from the record.
        target.mLabel.assign("before");
        mSet.applyRecord(&target, mSet.recordOffset(0), nullptr);
        EXPECT_EQ(c.read(target), c.expected);
    }
}

// The file gives string and class-reference elements 4 bytes each: a record whose S is short of
// that for its count is skipped whole.
TEST_F(MetaSetResourceTest, ShortStringAndClassReferenceRecordsAreSkipped) {
    MetaSetProbe owner;
    DvArray owners;
    owners.push(&owner);
    struct Case {
        const char* what;
        MstProperty record;
        bool applies;
    };
    // Two elements need 8 bytes. With 7 the first would still fit, yet it must not be written
    // either. Zero reference words name position 0, the single entry of owners.
    const Case cases[] = {
        {"strings, 8 bytes for 2", MstProperty::raw("mLabels", 14, 2, std::vector<u8>(8, 0)), true},
        {"strings, 7 bytes for 2", MstProperty::raw("mLabels", 14, 2, std::vector<u8>(7, 0)), false},
        {"references, 8 bytes for 2", MstProperty::raw("mpLinks", 2, 2, std::vector<u8>(8, 0)), true},
        {"references, 7 bytes for 2", MstProperty::raw("mpLinks", 2, 2, std::vector<u8>(7, 0)), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MstRecord record = MstRecord::of(metaSetProbeClassId());
        record.properties.push_back(c.record);
        ASSERT_TRUE(load(MstBuilder().record(record).build().bytes));
        MetaSetProbe target;
        target.mLabels[0].assign("before");
        // Starts as something other than &owner, so a written link differs from an untouched one.
        target.mpLinks[0] = &target;
        mSet.applyRecord(&target, mSet.recordOffset(0), &owners);
        const bool applied =
            c.record.type == 14 ? target.mLabels[0].length() == 0 : target.mpLinks[0] == &owner;
        EXPECT_EQ(applied, c.applies);
    }
}

// The file's resource words name no resource: the property keeps what it holds.
TEST_F(MetaSetResourceTest, ResourceRecordsAreSkipped) {
    MstRecord record = MstRecord::of(metaSetProbeClassId());
    record.properties.push_back(MstProperty::raw("mpResource", kMetaSetResourceType, 1, {0, 0, 0, 0}));
    // Follows the resource record, so reading 4 below shows that the skip does not end the
    // property list.
    record.properties.push_back(MstProperty::of<u32>("mWord", PT::U32, {4}));
    ASSERT_TRUE(load(MstBuilder().record(record).build().bytes));
    rMetaSet held;
    MetaSetProbe target;
    target.mpResource = &held;
    mSet.applyRecord(&target, mSet.recordOffset(0), nullptr);
    EXPECT_EQ(target.mpResource, &held);
    EXPECT_EQ(target.mWord, 4u);
}

// Inner records fill the embedded objects their first word names, to any depth; one naming no
// class property is skipped.
TEST_F(MetaSetResourceTest, InnerRecordsFillTheEmbeddedObjects) {
    MstRecord leaf = MstRecord::innerFor("mLeaf");
    leaf.properties.push_back(MstProperty::of<u32>("mLeafValue", PT::U32, {3}));
    MstRecord child = MstRecord::innerFor("mChild");
    child.properties.push_back(MstProperty::of<u32>("mChildValue", PT::U32, {2}));
    child.inner.push_back(leaf);
    // Applied to the enclosing probe by mistake, this record would leave mWord at 50. Placed
    // first, it also shows that the next inner record is still reached.
    MstRecord stray = MstRecord::innerFor("mNothing");
    stray.properties.push_back(MstProperty::of<u32>("mWord", PT::U32, {50}));
    MstRecord top = metaSetProbeRecord(1);
    top.inner.push_back(stray);
    top.inner.push_back(child);
    ASSERT_TRUE(load(MstBuilder().record(top).build().bytes));
    MetaSetProbe target;
    mSet.applyRecord(&target, mSet.recordOffset(0), nullptr);
    EXPECT_EQ(target.mWord, 1u);
    EXPECT_EQ(target.mChild.mChildValue, 2u);
    EXPECT_EQ(target.mChild.mLeaf.mLeafValue, 3u);
}

// A record may end the file: a head alone, or a head and offset tables whose values lie before it.
TEST_F(MetaSetResourceTest, ARecordMayEndTheFile) {
    ASSERT_TRUE(load(MstBuilder().record(MstRecord::of(metaSetProbeClassId())).build().bytes));
    // Header, one record offset and a head without properties or inner records: 44 bytes, the head
    // ending exactly where the file does.
    ASSERT_EQ(mSet.fileSize(), 12u + 4u + 28u);
    // Index 1 is past the only record; 0 means none, as the header occupies that offset.
    EXPECT_EQ(mSet.recordOffset(1), 0u);
    DvArray objects;
    mSet.createAutoObjects(&objects);
    own(objects);
    ASSERT_EQ(objects.getLength(), 1u);
    EXPECT_NE(probe(objects.getAt(0)), nullptr);

    // The record's head and offset table once more at the end, the top-level offset moved there.
    const MstImage image = MstBuilder().record(metaSetProbeRecord(6)).build();
    std::vector<u8> bytes = image.bytes;
    const u32 copyAt = static_cast<u32>(bytes.size());
    // The range lies in image.bytes because a vector must not insert a range of its own elements.
    // The copied property offset counts from the start of the file, so it still leads to the
    // original value.
    const auto head = image.bytes.begin() + image.recordAt[0];
    bytes.insert(bytes.end(), head, head + 28 + 4);
    putMstWord(bytes, 12, copyAt);
    ASSERT_TRUE(load(bytes));
    DvArray moved;
    mSet.createAutoObjects(&moved);
    own(moved);
    ASSERT_EQ(moved.getLength(), 1u);
    ASSERT_NE(probe(moved.getAt(0)), nullptr);
    EXPECT_EQ(probe(moved.getAt(0))->mWord, 6u);
}

// P and I bound the offset tables: the word after them is not followed, whatever it holds.
TEST_F(MetaSetResourceTest, OffsetsPastTheCountsAreNotFollowed) {
    {
        MstRecord record = metaSetProbeRecord(1);
        record.properties.push_back(MstProperty::of<u16>("mHalf", PT::U16, {5}));
        const MstImage image = MstBuilder().record(record).build();
        std::vector<u8> bytes = image.bytes;
        // P sits 20 bytes into the head. Lowered from 2 to 1, it leaves the offset of mHalf in
        // place right after the table; reading one entry too far would set mHalf to 5.
        putMstWord(bytes, image.recordAt[0] + 20, 1);
        ASSERT_TRUE(load(bytes));
        MetaSetProbe target;
        mSet.applyRecord(&target, mSet.recordOffset(0), nullptr);
        EXPECT_EQ(target.mWord, 1u);
        EXPECT_EQ(target.mHalf, 0u);
    }
    {
        MstRecord first = MstRecord::innerFor("mChild");
        first.properties.push_back(MstProperty::of<u32>("mChildValue", PT::U32, {2}));
        MstRecord second = MstRecord::innerFor("mChild");
        second.properties.push_back(MstProperty::of<u32>("mChildValue", PT::U32, {3}));
        MstRecord record = metaSetProbeRecord(1);
        record.inner = {first, second};
        const MstImage image = MstBuilder().record(record).build();
        std::vector<u8> bytes = image.bytes;
        putMstWord(bytes, image.recordAt[0] + 24, 1);
        ASSERT_TRUE(load(bytes));
        MetaSetProbe target;
        mSet.applyRecord(&target, mSet.recordOffset(0), nullptr);
        EXPECT_EQ(target.mChild.mChildValue, 2u);
    }
}

// Inner records apply down to kMaxInnerDepth levels below the top-level record; deeper ones do not.
TEST_F(MetaSetResourceTest, InnerRecordsNestNoDeeperThanTheLimit) {
    // Goes three levels past the limit, so a limit that is off by one shows in the result.
    const u32 deepest = rMetaSet::kMaxInnerDepth + 3;
    MstRecord chain = MstRecord::innerFor("mSelf");
    chain.properties.push_back(MstProperty::of<u32>("mWord", PT::U32, {deepest}));
    // Builds from the inside out: the body sees deepest - 1 down to 0, and level 0 becomes the
    // top-level record. Each level writes its own number into the same mWord, because mSelf gives
    // the probe itself. A record's values go in before its inner records, so the number left at
    // the end is that of the deepest level applied.
    for (u32 level = deepest; level-- > 0;) {
        MstRecord outer = level == 0 ? MstRecord::of(metaSetProbeClassId()) : MstRecord::innerFor("mSelf");
        outer.properties.push_back(MstProperty::of<u32>("mWord", PT::U32, {level}));
        outer.inner.push_back(chain);
        chain = std::move(outer);
    }
    ASSERT_TRUE(load(MstBuilder().record(chain).build().bytes));
    MetaSetProbe target;
    mSet.applyRecord(&target, mSet.recordOffset(0), nullptr);
    EXPECT_EQ(target.mWord, rMetaSet::kMaxInnerDepth);
}

// ---- hostile files: a record that does not fit is skipped, the others apply, nothing is read
// outside the image ----

// Two auto-created probes, the first with an indexed value and an inner record.
MstImage metaSetRobustnessFile() {
    // Callers rely on the build order: recordAt[0] is this record, [1] its inner record and [2]
    // the second top-level one. This record's table holds the offsets of mWord, mWords and the
    // inner record, in that order.
    MstRecord first = metaSetProbeRecord(1);
    first.properties.push_back(MstProperty::of<u32>("mWords", PT::U32, {4, 5, 6}));
    MstRecord inner = MstRecord::innerFor("mChild");
    inner.properties.push_back(MstProperty::of<u32>("mChildValue", PT::U32, {7}));
    first.inner.push_back(inner);
    return MstBuilder().record(first).record(metaSetProbeRecord(2)).build();
}

TEST_F(MetaSetResourceTest, EveryTruncationIsRefusedOrSkipsWhatItCuts) {
    const MstImage image = metaSetRobustnessFile();
    // Header plus two record offsets, 20 bytes: from this length on load accepts the file,
    // whatever is cut behind it.
    const u32 table = 12 + 4 * 2;
    for (size_t length = 0; length < image.bytes.size(); ++length) {
        SCOPED_TRACE(length);
        std::vector<u8> bytes(image.bytes.begin(), image.bytes.begin() + static_cast<long>(length));
        ASSERT_EQ(load(bytes), length >= table);
        DvArray objects;
        mSet.createAutoObjects(&objects);
        own(objects);
        if (length < table)
            continue;
        ASSERT_EQ(objects.getLength(), 2u);
        // The second record lies last: cut, it gives no object; whole, it applies.
        if (length < image.recordAt[2] + 28 + 4) {
            // The 28-byte head and its one 4-byte property offset must fit whole before an object
            // is made.
            EXPECT_EQ(objects.getAt(1), nullptr);
        }
    }
}

TEST_F(MetaSetResourceTest, OffsetsCountsAndSizesOutsideTheImageSkipTheirRecord) {
    const MstImage image = metaSetRobustnessFile();
    const u32 size = static_cast<u32>(image.bytes.size());
    const u32 first = image.recordAt[0];
    const u32 words = image.propertyAt[1]; // "mWords" of the first record
    struct Case {
        const char* what;
        u32 at;
        u32 value;
        bool firstCreated;
        u32 firstWord; // what the first probe's "mWord" ends as
        u32 thirdWord; // its "mWords"[2]
        u32 childValue;
    };
    // A bad head or count costs the whole object, a bad property or inner offset just that entry.
    // 0x40000001 elements of 4 bytes wrap to 4 in 32 bits, which would seem to fit an S of 12, so
    // the check cannot rest on a wrapped product; P = 0x40000000 wraps to an empty table in the
    // same way. S = 11 is one byte short of three u32 values.
    const Case cases[] = {
        {"record offset past the image", 12, size + 64, false, 0, 0, 0},
        {"record offset at the last word", 12, size - 4, false, 0, 0, 0},
        {"P overflows the offset table", first + 20, 0x40000000, false, 0, 0, 0},
        {"I overflows the offset table", first + 24, 0xFFFFFFFFu, false, 0, 0, 0},
        {"property offset past the image", first + 28 + 4, size + 16, true, 1, 0, 7},
        {"property head cut by the end", first + 28 + 4, size - 8, true, 1, 0, 7},
        {"S short of the count", words + 12, 11, true, 1, 0, 7},
        {"S past the image", words + 12, 0xFFFFFFF0u, true, 1, 0, 7},
        {"count overflowing S", words + 8, 0x40000001, true, 1, 0, 7},
        {"inner offset past the image", first + 28 + 8, size, true, 1, 6, 0},
        {"inner offset inside the header", first + 28 + 8, 2, true, 1, 6, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<u8> bytes = image.bytes;
        putMstWord(bytes, c.at, c.value);
        ASSERT_TRUE(load(bytes));
        DvArray objects;
        mSet.createAutoObjects(&objects);
        own(objects);
        ASSERT_EQ(objects.getLength(), 2u);
        // The undamaged second record is checked in each case: skipping the first must not end the
        // pass.
        ASSERT_NE(probe(objects.getAt(1)), nullptr);
        EXPECT_EQ(probe(objects.getAt(1))->mWord, 2u);
        MetaSetProbe* created = probe(objects.getAt(0));
        ASSERT_EQ(created != nullptr, c.firstCreated);
        if (!created)
            continue;
        EXPECT_EQ(created->mWord, c.firstWord);
        // First and last element are checked together, so a record applied in part is noticed.
        EXPECT_EQ(created->mWords[0], c.thirdWord != 0 ? 4u : 0u);
        EXPECT_EQ(created->mWords[2], c.thirdWord);
        EXPECT_EQ(created->mChild.mChildValue, c.childValue);
    }
}

// An inner record that leads back to itself or to a record above it is not applied again.
TEST_F(MetaSetResourceTest, InnerRecordsLeadingBackToTheirPathEnd) {
    MstRecord looping = MstRecord::innerFor("mSelf");
    looping.properties.push_back(MstProperty::of<u16>("mTrack", PT::U16, {1, 2, 3}));
    looping.inner.push_back(MstRecord::innerFor("mSelf")); // pointed back below
    MstRecord top = MstRecord::innerFor("mSelf");
    // Keeps mSelf as its name beside the class id, so a link back to it names a real property and
    // only the path check can stop it.
    top.classId = metaSetProbeClassId();
    top.properties.push_back(MstProperty::of<u16>("mTrack", PT::U16, {4, 5, 6}));
    top.inner.push_back(looping);
    const MstImage built = MstBuilder().record(top).build();
    const u32 topAt = built.recordAt[0];
    const u32 loopAt = built.recordAt[1];
    const u32 loopInnerTable = loopAt + 28 + 4; // past its one property offset
    struct Case {
        const char* what;
        u32 target;
    };
    for (const Case c : {Case{"itself", loopAt}, Case{"its parent", topAt}}) {
        SCOPED_TRACE(c.what);
        std::vector<u8> bytes = built.bytes;
        putMstWord(bytes, loopInnerTable, c.target);
        ASSERT_TRUE(load(bytes));
        MetaSetProbe target;
        mSet.applyRecord(&target, topAt, nullptr);
        // Three writes for each of the two records make 6; applying one again would add three
        // more. mTrack[0] ends as 1 because the inner record writes after its parent's 4.
        EXPECT_EQ(target.mTrackWrites.size(), 6u);
        EXPECT_EQ(target.mTrack[0], 1u);
    }
}

} // namespace
