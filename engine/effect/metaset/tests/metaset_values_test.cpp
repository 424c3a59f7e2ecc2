#include "engine/app/tests/resource_test_support.h"
#include "engine/core/containers/dv_array.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/effect/metaset/metaset_property_data.h"
#include "engine/effect/metaset/metaset_resource.h"
#include "engine/effect/metaset/tests/metaset_test_classes.h"
#include "tests/fixtures/effect/memory_resources.h"
#include "tests/fixtures/effect/mst_builder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace {

using PT = PropertyType;

// The probe's entry named `name` of type `type`, from a list the caller keeps.
DvProperty* metaSetProbeEntry(DvPropertyList& list, DvObject& object, PT type, const char* name) {
    object.registerProperties(&list);
    return list.find(type, name);
}

template <class T> std::vector<u8> metaSetBytesOf(const std::vector<T>& values) {
    std::vector<u8> bytes(values.size() * sizeof(T));
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

cMetaSetPropertyData metaSetU16Value(const std::vector<u16>& values) {
    const std::vector<u8> bytes = metaSetBytesOf(values);
    return cMetaSetPropertyData("", 5, static_cast<u32>(values.size()), bytes.data(),
                                static_cast<u32>(bytes.size()));
}

class MetaSetValuesTest : public testing::Test {
protected:
    void SetUp() override { registerMetaSetTestClasses(); }

    // The positions a two-element class-reference value, {7, 7} before, captures from the probe's
    // "mpLinks" set to {a, b}.
    std::array<s32, 2> capturedLinks(DvArray& owners, DvObject* a, DvObject* b) {
        const s32 unset[2] = {7, 7};
        cMetaSetPropertyData value("", 2, 2, unset, sizeof unset);
        value.setOwnerArray(&owners);
        mProbe.mpLinks[0] = a;
        mProbe.mpLinks[1] = b;
        DvPropertyList list;
        value.captureFrom(*metaSetProbeEntry(list, mProbe, PT::ClassRef, "mpLinks"));
        std::array<s32, 2> held;
        std::memcpy(held.data(), value.valueBuffer(), sizeof held);
        return held;
    }

    MetaSetProbe mProbe;
};

// A value writes as many elements as it has, never more than the property holds: a single entry takes
// element 0, an indexed one its count, and an accessor is never handed an index past its count.
TEST_F(MetaSetValuesTest, AppliesNoMoreElementsThanTheValueOrThePropertyHolds) {
    {
        cMetaSetPropertyData value = metaSetU16Value({11, 12, 13});
        DvPropertyList list;
        value.applyTo(*metaSetProbeEntry(list, mProbe, PT::U16, "mHalves"));
        EXPECT_EQ(mProbe.mHalves[0], 11);
        EXPECT_EQ(mProbe.mHalves[1], 12);
        EXPECT_EQ(mProbe.mHalves[2], 13);
    }
    {
        cMetaSetPropertyData value = metaSetU16Value({21, 22, 23, 24, 25});
        DvPropertyList list;
        value.applyTo(*metaSetProbeEntry(list, mProbe, PT::U16, "mTrack"));
        EXPECT_EQ(mProbe.mTrackWrites, (std::vector<u32>{0, 1, 2}));
        EXPECT_EQ(mProbe.mTrack[2], 23);
    }
    {
        cMetaSetPropertyData value = metaSetU16Value({31, 32, 33});
        DvPropertyList list;
        value.applyTo(*metaSetProbeEntry(list, mProbe, PT::U16, "mHalf"));
        EXPECT_EQ(mProbe.mHalf, 31);
    }
    {
        // Fewer elements than the property: the rest keeps its values.
        mProbe.mTrackWrites.clear();
        cMetaSetPropertyData value = metaSetU16Value({41});
        DvPropertyList list;
        value.applyTo(*metaSetProbeEntry(list, mProbe, PT::U16, "mTrack"));
        EXPECT_EQ(mProbe.mTrackWrites, (std::vector<u32>{0}));
        EXPECT_EQ(mProbe.mTrack[1], 22);
    }
}

TEST_F(MetaSetValuesTest, AppliesAndCapturesOnlyAPropertyOfItsOwnType) {
    mProbe.mWord = 9;
    mProbe.mWords[0] = 9;
    cMetaSetPropertyData value = metaSetU16Value({1, 2, 3});
    DvPropertyList list;
    mProbe.registerProperties(&list);
    value.applyTo(*list.find(PT::U32, "mWord"));
    value.applyTo(*list.find(PT::U32, "mWords"));
    EXPECT_EQ(mProbe.mWord, 9u);
    EXPECT_EQ(mProbe.mWords[0], 9u);
    value.captureFrom(*list.find(PT::U32, "mWords"));
    u16 held[3];
    std::memcpy(held, value.valueBuffer(), sizeof held);
    EXPECT_EQ(held[0], 1);
    EXPECT_EQ(held[2], 3);
}

// Types the value does not handle: a record's bytes are kept, but nothing moves either way.
TEST_F(MetaSetValuesTest, ClassAndEnumListValuesApplyAndCaptureNothing) {
    struct Case {
        u32 type;
        const char* entry;
    };
    for (const Case c : {Case{1, "mChild"}, Case{58, "mEnum"}}) {
        SCOPED_TRACE(c.type);
        mProbe.mChild.mChildValue = 4;
        mProbe.mEnum = 4;
        const u32 word = 0x01020304;
        cMetaSetPropertyData value("", c.type, 1, &word, sizeof word);
        DvPropertyList list;
        mProbe.registerProperties(&list);
        DvProperty* entry = list.find(c.type, c.entry);
        ASSERT_NE(entry, nullptr);
        value.applyTo(*entry);
        value.captureFrom(*entry);
        EXPECT_EQ(mProbe.mChild.mChildValue, 4u);
        EXPECT_EQ(mProbe.mEnum, 4u);
        ASSERT_EQ(value.valueBufferSize(), 4u);
        u32 held;
        std::memcpy(&held, value.valueBuffer(), sizeof held);
        EXPECT_EQ(held, word);
    }
}

// Positions index the owner array; -1, positions past its end and a missing array write nothing,
// and an object the array does not hold captures as -1.
TEST_F(MetaSetValuesTest, ClassReferencesResolveThroughTheOwnerArray) {
    MetaSetProbe first;
    MetaSetProbe second;
    MetaSetProbe stranger;
    DvArray owners;
    owners.push(&first);
    owners.push(&second);
    struct Case {
        s32 position;
        bool withArray;
        DvObject* expected;
    };
    const Case cases[] = {
        {1, true, &second},   {0, true, &first},     {-1, true, &stranger},
        {2, true, &stranger}, {1, false, &stranger},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        mProbe.mpLink = &stranger;
        cMetaSetPropertyData value("", 2, 1, &c.position, sizeof c.position);
        value.setOwnerArray(c.withArray ? &owners : nullptr);
        DvPropertyList list;
        value.applyTo(*metaSetProbeEntry(list, mProbe, PT::ClassRef, "mpLink"));
        EXPECT_EQ(mProbe.mpLink, c.expected);
    }

    EXPECT_EQ(capturedLinks(owners, &stranger, &second), (std::array<s32, 2>{-1, 1}));
    EXPECT_EQ(capturedLinks(owners, &second, nullptr), (std::array<s32, 2>{1, -1}));
}

// The buffer holds the 4x4 form; the property gets its own 3x3 block back through the conversion,
// and capturing fills the rest of the 4x4 form as the identity.
TEST_F(MetaSetValuesTest, AFloat3x3ValueIsHeldAsA4x4MatrixAndWrittenBackConverted) {
    Matrix44 m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m.m[r][c] = static_cast<f32>(r * 4 + c + 1);
    cMetaSetPropertyData value("", 37, 1, &m, sizeof m);
    DvPropertyList list;
    DvProperty* entry = metaSetProbeEntry(list, mProbe, PT::Float3x3, "mRotation");
    value.applyTo(*entry);
    const f32 expected[9] = {1, 2, 3, 5, 6, 7, 9, 10, 11};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(mProbe.mRotation[i], expected[i]) << i;

    mProbe.mRotation[4] = 60.0f;
    value.captureFrom(*entry);
    Matrix44 held;
    std::memcpy(static_cast<void*>(&held), value.valueBuffer(), sizeof held);
    EXPECT_EQ(held.m[1][1], 60.0f);
    EXPECT_EQ(held.m[2][2], 11.0f);
    EXPECT_EQ(held.m[0][3], 0.0f);
    EXPECT_EQ(held.m[3][0], 0.0f);
    EXPECT_EQ(held.m[3][3], 1.0f);
}

// A record's string words name nothing: the value holds empty strings and writes them.
TEST_F(MetaSetValuesTest, AStringRecordGivesEmptyStringsWhateverItsData) {
    mProbe.mLabels[0].assign("kept");
    mProbe.mLabels[1].assign("kept too");
    const char data[] = "abcdefgh";
    cMetaSetPropertyData value("", 14, 2, data, 8);
    DvPropertyList list;
    value.applyTo(*metaSetProbeEntry(list, mProbe, PT::String, "mLabels"));
    EXPECT_STREQ(mProbe.mLabels[0].text(), "");
    EXPECT_STREQ(mProbe.mLabels[1].text(), "");
}

// A captured string is a copy of the text: it outlives a change of the property and goes back to
// the property as it was captured.
TEST_F(MetaSetValuesTest, CapturedStringsKeepTheTextTheyRead) {
    mProbe.mLabel.assign("first");
    cMetaSetPropertyData value("", 14, 1, nullptr, 0);
    DvPropertyList list;
    DvProperty* entry = metaSetProbeEntry(list, mProbe, PT::String, "mLabel");
    value.captureFrom(*entry);
    mProbe.mLabel.assign("second");
    value.applyTo(*entry);
    EXPECT_STREQ(mProbe.mLabel.text(), "first");
}

// A bound value reads the live property when it leaves the object, and then keeps that value.
TEST_F(MetaSetValuesTest, UnbindingKeepsTheLiveValueOfTheTarget) {
    const u32 initial = 5;
    cMetaSetPropertyData value("mWord", 6, 1, &initial, sizeof initial);
    value.bindTo(&mProbe);
    EXPECT_EQ(value.query(MetaSetProbe::kQueryTag), &mProbe);
    mProbe.mWord = 77;
    value.bindTo(nullptr);
    EXPECT_EQ(value.query(MetaSetProbe::kQueryTag), nullptr);
    mProbe.mWord = 1;
    u32 held;
    std::memcpy(&held, value.valueBuffer(), sizeof held);
    EXPECT_EQ(held, 77u);

    // A target without the property leaves the buffer as it was.
    MetaSetProbeChild other;
    value.bindTo(&other);
    value.bindTo(nullptr);
    std::memcpy(&held, value.valueBuffer(), sizeof held);
    EXPECT_EQ(held, 77u);
}

// The box and triangle getters give the stored fourth words; a captured value has 0 there.
TEST_F(MetaSetValuesTest, CapturedVectorLikeValuesHaveZeroFourthWords) {
    Vector3Pair box{{1.0f, 2.0f, 3.0f, 9.0f}, {4.0f, 5.0f, 6.0f, 9.0f}};
    DvProperty boxEntry(&mProbe, "box", PT::Aabb, 0, &box);
    cMetaSetPropertyData value("", 47, 1, &box, sizeof box);
    box.first.x = 10.0f;
    value.captureFrom(boxEntry);
    Vector3Pair held;
    std::memcpy(static_cast<void*>(&held), value.valueBuffer(), sizeof held);
    EXPECT_EQ(held.first.x, 10.0f);
    EXPECT_EQ(held.second.z, 6.0f);
    EXPECT_EQ(held.first.w, 0.0f);
    EXPECT_EQ(held.second.w, 0.0f);
}

// A record shorter than its count holds only the elements it has: nothing is read past the buffer.
TEST_F(MetaSetValuesTest, AShortBufferAppliesOnlyTheElementsItHolds) {
    const u16 two[2] = {51, 52};
    cMetaSetPropertyData value("", 5, 3, two, sizeof two);
    EXPECT_EQ(value.bufferElements(), 2u);
    mProbe.mHalves[2] = 9;
    DvPropertyList list;
    value.applyTo(*metaSetProbeEntry(list, mProbe, PT::U16, "mHalves"));
    EXPECT_EQ(mProbe.mHalves[1], 52);
    EXPECT_EQ(mProbe.mHalves[2], 9);
}

// Types that share a read and write operation (u16 and s16, u32 and s32, ...) still keep to their
// own properties: nothing is written into or read from a sibling type's property.
TEST_F(MetaSetValuesTest, APropertyOfASiblingTypeIsNeitherWrittenNorRead) {
    struct Case {
        PT value;
        PT property;
    };
    const Case cases[] = {
        {PT::U16, PT::S16}, {PT::S32, PT::U32}, {PT::U8, PT::Bool}, {PT::Vector4, PT::Quaternion}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<u32>(c.value));
        alignas(16) u8 field[16];
        std::memset(field, 0x11, sizeof field);
        alignas(16) u8 data[16];
        std::memset(data, 0x22, sizeof data);
        const MetaSetValueLayout* layout = metaSetValueLayout(static_cast<u32>(c.value));
        ASSERT_NE(layout, nullptr);
        cMetaSetPropertyData value("", static_cast<u32>(c.value), 1, data, layout->bytes);
        DvProperty entry(&mProbe, "sibling", c.property, 0, static_cast<void*>(field));
        value.applyTo(entry);
        EXPECT_EQ(field[0], 0x11);
        value.captureFrom(entry);
        EXPECT_EQ(value.valueBuffer()[0], 0x22);
    }
}

// A captured reference is the first position that holds the object, position 0 included.
TEST_F(MetaSetValuesTest, ACapturedClassReferenceIsTheFirstPositionOfItsObject) {
    MetaSetProbe first;
    MetaSetProbe second;
    DvArray owners;
    owners.push(&first);
    owners.push(&second);
    owners.push(&first);
    EXPECT_EQ(capturedLinks(owners, &first, &second), (std::array<s32, 2>{0, 1}));
}

// A record value holds exactly the bytes it is given, down to a single one; no bytes or no data
// leave it without a buffer.
TEST_F(MetaSetValuesTest, ARecordValueHoldsTheBytesItIsGiven) {
    const u8 byte = 0x5A;
    cMetaSetPropertyData one("", 4, 1, &byte, 1);
    ASSERT_EQ(one.valueBufferSize(), 1u);
    u8 field = 0;
    DvProperty entry(&mProbe, "byte", PT::U8, 0, &field);
    one.applyTo(entry);
    EXPECT_EQ(field, 0x5A);

    const u32 word = 3;
    const cMetaSetPropertyData noData("", 6, 1, nullptr, 4);
    EXPECT_EQ(noData.valueBuffer(), nullptr);
    const cMetaSetPropertyData noBytes("", 6, 1, &word, 0);
    EXPECT_EQ(noBytes.valueBuffer(), nullptr);
    EXPECT_EQ(noBytes.valueBufferSize(), 0u);
}

} // namespace

namespace {

// Resource values with a resource manager: meta-sets loaded from memory serve as the resources.
class MetaSetResourceValuesTest : public ResourceFolderTest {
protected:
    void SetUp() override {
        ResourceFolderTest::SetUp();
        registerMetaSetTestClasses();
        mHeld = effect_fixtures::resourceFromBytes(&rMetaSet::sDTI, "sets\\held",
                                                   effect_fixtures::MstBuilder().build().bytes);
        ASSERT_TRUE(mHeld);
    }
    void TearDown() override {
        if (mProbe.mpResource)
            cResource::release(mProbe.mpResource);
        mProbe.mpResource = nullptr;
        mHeld.reset();
        ResourceFolderTest::TearDown();
    }
    static cResource* heldElement(const cMetaSetPropertyData& value, u32 index) {
        cResource* resource;
        std::memcpy(&resource, value.valueBuffer() + index * sizeof resource, sizeof resource);
        return resource;
    }

    effect_fixtures::HeldResource mHeld;
    MetaSetProbe mProbe;
};

// The resource setter holds a reference of its own; destroying the value gives it back.
TEST_F(MetaSetResourceValuesTest, TheResourceSetterHoldsAReferenceUntilDestruction) {
    cResource* resource = mHeld.get();
    const s32 before = resource->mRefCount;
    {
        cMetaSetPropertyData value;
        value.mType = kMetaSetResourceType;
        value.mCount = 2;
        DvProperty entry = value.buildValueProperty();
        entry.mIndex = 1;
        entry.accessorSet(&resource);
        EXPECT_EQ(resource->mRefCount, before + 1);
        EXPECT_EQ(heldElement(value, 0), nullptr);
        EXPECT_EQ(heldElement(value, 1), resource);
        // Storing it again keeps one reference.
        entry.accessorSet(&resource);
        EXPECT_EQ(resource->mRefCount, before + 1);
        // A single entry reads element 0, whatever index it carries.
        value.mCount = 1;
        DvProperty single = value.buildValueProperty();
        ASSERT_FALSE(single.isArray());
        single.mIndex = 1;
        const void* got = single.accessorGet(nullptr);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(*static_cast<cResource* const*>(got), nullptr);
        value.mCount = 2;
    }
    EXPECT_EQ(resource->mRefCount, before);
}

// Applying writes the resource by class and path through the "resource" type; capturing finds it
// again the same way, a null element as null.
TEST_F(MetaSetResourceValuesTest, ResourcesMoveByClassAndPath) {
    ASSERT_EQ(customPropertyTypeNumber("resource"), kMetaSetResourceType);
    cResource* resource = mHeld.get();
    cMetaSetPropertyData value;
    value.mType = kMetaSetResourceType;
    value.mCount = 1;
    DvProperty valueEntry = value.buildValueProperty();
    valueEntry.accessorSet(&resource);
    DvPropertyList list;
    DvProperty* entry = metaSetProbeEntry(list, mProbe, static_cast<PT>(kMetaSetResourceType), "mpResource");
    ASSERT_NE(entry, nullptr);
    value.applyTo(*entry);
    EXPECT_EQ(mProbe.mpResource, resource);

    cMetaSetPropertyData captured("", kMetaSetResourceType, 1, nullptr, 0);
    captured.captureFrom(*entry);
    EXPECT_EQ(heldElement(captured, 0), resource);
    cResource::release(mProbe.mpResource);
    mProbe.mpResource = nullptr;
    captured.captureFrom(*entry);
    EXPECT_EQ(heldElement(captured, 0), nullptr);
}

// The indexed resource entries, the value's own and the reader's "custom", set and get the element
// at their index.
TEST_F(MetaSetResourceValuesTest, IndexedResourceEntriesUseTheirIndex) {
    cResource* resource = mHeld.get();
    {
        cMetaSetPropertyData value;
        value.mType = kMetaSetResourceType;
        value.mCount = 2;
        DvProperty entry = value.buildValueProperty();
        entry.mIndex = 1;
        entry.accessorSet(&resource);
        const void* got = entry.accessorGet(nullptr);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(*static_cast<cResource* const*>(got), resource);
        entry.mIndex = 0;
        got = entry.accessorGet(nullptr);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(*static_cast<cResource* const*>(got), nullptr);
    }
    {
        cMetaSetPropertyData value;
        DvPropertyList list;
        value.registerProperties(&list);
        list.find(PT::U32, "mType")->setU32(kMetaSetResourceType);
        list.find(PT::U32, "mCount")->setU32(2);
        DvProperty* custom = list.find(static_cast<PT>(kMetaSetResourceType), "custom");
        ASSERT_NE(custom, nullptr);
        custom->mIndex = 1;
        custom->accessorSet(&resource);
        EXPECT_EQ(heldElement(value, 0), nullptr);
        EXPECT_EQ(heldElement(value, 1), resource);
        const void* got = custom->accessorGet(nullptr);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(*static_cast<cResource* const*>(got), resource);
    }
}

// An "mst" resource record is skipped even where the "resource" type could take it: the property
// keeps its resource.
TEST_F(MetaSetResourceValuesTest, AResourceRecordLeavesThePropertysResource) {
    effect_fixtures::MstRecord record =
        effect_fixtures::MstRecord::of(effect_fixtures::mstClassIdOf("MetaSetProbe"));
    record.properties.push_back(
        effect_fixtures::MstProperty::raw("mpResource", kMetaSetResourceType, 1, {0, 0, 0, 0}));
    std::vector<u8> bytes = effect_fixtures::MstBuilder().record(record).build().bytes;
    DvMemoryStream in(bytes.data(), static_cast<u32>(bytes.size()), DvMemoryStream::kModeReadable);
    rMetaSet set;
    ASSERT_TRUE(set.load(&in));
    cResource* resource = mHeld.get();
    cResource::addRef(resource);
    mProbe.mpResource = resource;
    set.applyRecord(&mProbe, set.recordOffset(0), nullptr);
    EXPECT_EQ(mProbe.mpResource, resource);
}

} // namespace
