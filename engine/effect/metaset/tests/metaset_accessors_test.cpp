#include "engine/core/containers/dv_array.h"
#include "engine/core/reflection/property_list.h"
#include "engine/effect/metaset/metaset_property_data.h"
#include "engine/effect/metaset/tests/metaset_test_classes.h"
#include "tests/support/property_listing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using PT = PropertyType;

constexpr u32 kMetaSetAccessorFlag = PropertyAttribute::Accessor << 16;
constexpr u32 kMetaSetIndexedAccessor = (PropertyAttribute::Array | PropertyAttribute::Accessor) << 16;
constexpr u32 kMetaSetHiddenFlags = (PropertyAttribute::Bookkeeping | PropertyAttribute::Transient) << 16;

class MetaSetAccessorsTest : public testing::Test {
protected:
    void SetUp() override { registerMetaSetTestClasses(); }

    // The value's own entries (after "mName", "mType", "mCount"), by name and type.
    static std::vector<ListedProperty> valueEntries(cMetaSetPropertyData& value) {
        DvPropertyList list;
        value.registerProperties(&list);
        std::vector<ListedProperty> all = listedPropertiesFrom(list, "mName");
        EXPECT_GE(all.size(), 3u);
        return std::vector<ListedProperty>(all.begin() + std::min<size_t>(3, all.size()), all.end());
    }

    // The value's list, typed through its "mType" and "mCount" entries as the reader types it.
    static void typeThroughList(cMetaSetPropertyData& value, DvPropertyList& list, u32 type, u32 count) {
        value.registerProperties(&list);
        list.find(PT::U32, "mType")->setU32(type);
        list.find(PT::U32, "mCount")->setU32(count);
    }

    MetaSetProbe mProbe;
};

TEST_F(MetaSetAccessorsTest, TheThreeFieldsComeFirst) {
    cMetaSetPropertyData value;
    value.mType = 6;
    DvPropertyList list;
    value.registerProperties(&list);
    const std::vector<ListedProperty> all = listedPropertiesFrom(list, "mName");
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(all[0], listedProperty("mName", PT::String));
    EXPECT_EQ(all[1], listedProperty("mType", PT::U32));
    EXPECT_EQ(all[2], listedProperty("mCount", PT::U32));
}

// A value the reader has just made offers every type, in the order the form gives them.
TEST_F(MetaSetAccessorsTest, AnUntypedValueOffersAnEntryForEveryType) {
    std::vector<ListedProperty> expected;
    std::vector<u32> order;
    for (u32 t = 3; t <= 13; ++t)
        order.push_back(t);
    for (u32 t = 15; t <= 19; ++t)
        order.push_back(t);
    for (u32 t : {37, 38, 39, 20, 21, 22})
        order.push_back(t);
    for (u32 t = 33; t <= 36; ++t)
        order.push_back(t);
    for (u32 t = 40; t <= 57; ++t)
        order.push_back(t);
    for (u32 t : order)
        expected.push_back({propertyTypeName(t), t, kMetaSetIndexedAccessor});
    expected.push_back(listedProperty("string", PT::String, kMetaSetIndexedAccessor));
    expected.push_back(listedProperty("classref", PT::S32, kMetaSetIndexedAccessor));
    expected.push_back({"custom", customPropertyTypeNumber("resource"), kMetaSetIndexedAccessor});
    cMetaSetPropertyData value;
    EXPECT_EQ(valueEntries(value), expected);
}

// Once typed, the list offers that type's entry and the hidden one under the property's name; the
// entry is single below two elements and indexed from two.
TEST_F(MetaSetAccessorsTest, ATypedValueOffersItsTypesEntryAndItsNamedEntry) {
    struct Case {
        u32 type;
        u32 count;
        std::vector<ListedProperty> expected;
    };
    const Case cases[] = {
        {6, 0, {{"u32", 6, kMetaSetAccessorFlag}, {"mWord", 6, kMetaSetAccessorFlag | kMetaSetHiddenFlags}}},
        {6, 1, {{"u32", 6, kMetaSetAccessorFlag}, {"mWord", 6, kMetaSetAccessorFlag | kMetaSetHiddenFlags}}},
        {20,
         2,
         {{"vector3", 20, kMetaSetIndexedAccessor},
          {"mWord", 20, kMetaSetIndexedAccessor | kMetaSetHiddenFlags}}},
        {14,
         1,
         {{"string", 14, kMetaSetAccessorFlag}, {"mWord", 14, kMetaSetAccessorFlag | kMetaSetHiddenFlags}}},
        {2,
         0,
         {{"classref", 10, PropertyAttribute::Array << 16},
          {"mWord", 2, kMetaSetAccessorFlag | kMetaSetHiddenFlags}}},
        {1, 1, {{"undefined", 0, 0}, {"mWord", 0, kMetaSetHiddenFlags}}},
        {58, 3, {{"undefined", 0, 0}, {"mWord", 0, kMetaSetHiddenFlags}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type * 100 + c.count);
        cMetaSetPropertyData value;
        value.mName.assign("mWord");
        value.mType = c.type;
        value.mCount = c.count;
        EXPECT_EQ(valueEntries(value), c.expected);
    }
}

// Whatever the property's name, a string value's value entry is "string"; resources are the custom
// type "resource" under the property's own name.
TEST_F(MetaSetAccessorsTest, TheValueEntryOfAStringIsNamedString) {
    cMetaSetPropertyData value;
    value.mName.assign("mLabel");
    value.mType = 14;
    EXPECT_STREQ(value.buildValueProperty().mName, "string");
    value.mType = 128;
    value.mCount = 2;
    const DvProperty resource = value.buildValueProperty();
    EXPECT_STREQ(resource.mName, "mLabel");
    EXPECT_EQ(resource.type(), customPropertyTypeNumber("resource"));
    EXPECT_TRUE(resource.isArray());
    EXPECT_EQ(resource.getCount(), 2u);
}

// Class references are written as their positions: the "classref" field lies over the buffer.
TEST_F(MetaSetAccessorsTest, ClassReferencesAreListedAsTheirPositions) {
    const s32 positions[3] = {2, -1, 0};
    cMetaSetPropertyData value("mpLinks", 2, 3, positions, sizeof positions);
    DvPropertyList list;
    value.registerProperties(&list);
    DvProperty* entry = list.find(PT::S32, "classref");
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(entry->isArray());
    ASSERT_EQ(entry->getCount(), 3u);
    for (u32 i = 0; i < 3; ++i) {
        entry->mIndex = i;
        EXPECT_EQ(static_cast<s32>(entry->getU32()), positions[i]);
    }
}

// Stored setters make the buffer (one element for the single form, mCount for the indexed one) and
// getters read it back.
TEST_F(MetaSetAccessorsTest, StoredSettersMakeTheBufferAndGettersReadIt) {
    cMetaSetPropertyData value;
    value.mType = 6;
    value.mCount = 3;
    DvPropertyList list;
    value.registerProperties(&list);
    DvProperty* indexed = list.find(PT::U32, "u32");
    ASSERT_NE(indexed, nullptr);
    indexed->mIndex = 1;
    indexed->setU32(42);
    EXPECT_EQ(value.bufferElements(), 3u);
    EXPECT_EQ(indexed->getU32(), 42u);
    indexed->mIndex = 0;
    EXPECT_EQ(indexed->getU32(), 0u);

    cMetaSetPropertyData single;
    single.mType = 12;
    DvProperty entry = single.buildValueProperty();
    entry.setF32(2.5f);
    EXPECT_EQ(single.bufferElements(), 1u);
    EXPECT_EQ(entry.getF32(), 2.5f);
}

// The untyped list's setters fill the value the reader typed, as it reads the document.
TEST_F(MetaSetAccessorsTest, TheUntypedListsSettersFillTheValueOnceTyped) {
    cMetaSetPropertyData value;
    DvPropertyList list;
    typeThroughList(value, list, 20, 2);
    DvProperty* vector = list.find(PT::Vector3, "vector3");
    vector->mIndex = 1;
    vector->setVector3({1.0f, 2.0f, 3.0f, 0.0f});
    // An entry of another type sets nothing.
    DvProperty* word = list.find(PT::U32, "u32");
    word->mIndex = 0;
    word->setU32(5);
    // Nor does it read: element 1 of the vectors is no u32.
    word->mIndex = 1;
    EXPECT_EQ(word->getU32(), 0u);
    ASSERT_EQ(value.bufferElements(), 2u);
    Vector3 held[2];
    std::memcpy(static_cast<void*>(held), value.valueBuffer(), sizeof held);
    EXPECT_EQ(held[0].x, 0.0f);
    EXPECT_EQ(held[1].y, 2.0f);
    EXPECT_EQ(held[1].z, 3.0f);
}

TEST_F(MetaSetAccessorsTest, ResizeToTheSameCountKeepsTheElementsAndToAnotherDropsThem) {
    const u32 words[2] = {7, 8};
    cMetaSetPropertyData value("mWords", 6, 2, words, sizeof words);
    value.resize(2);
    ASSERT_NE(value.valueBuffer(), nullptr);
    u32 held[2];
    std::memcpy(held, value.valueBuffer(), sizeof held);
    EXPECT_EQ(held[1], 8u);

    value.resize(3);
    EXPECT_EQ(value.valueBuffer(), nullptr);
    EXPECT_EQ(value.valueBufferSize(), 0u);
    EXPECT_EQ(value.mCount, 3u);
    DvProperty entry = value.buildValueProperty();
    entry.mIndex = 2;
    entry.setU32(9);
    EXPECT_EQ(value.bufferElements(), 3u);
    entry.mIndex = 1;
    EXPECT_EQ(entry.getU32(), 0u);
}

// Bound, the accessors read and write the target's live property; a setter still makes the buffer
// but leaves it alone.
TEST_F(MetaSetAccessorsTest, BoundAccessorsGoToTheTargetsProperty) {
    cMetaSetPropertyData value;
    value.mName.assign("mWords");
    value.mType = 6;
    value.mCount = 3;
    value.bindTo(&mProbe);
    DvProperty entry = value.buildValueProperty();
    entry.mIndex = 2;
    entry.setU32(31);
    EXPECT_EQ(mProbe.mWords[2], 31u);
    ASSERT_EQ(value.bufferElements(), 3u);
    u32 held[3];
    std::memcpy(held, value.valueBuffer(), sizeof held);
    EXPECT_EQ(held[2], 0u);
    mProbe.mWords[1] = 12;
    entry.mIndex = 1;
    EXPECT_EQ(entry.getU32(), 12u);

    // A target without the property: reads give nothing, writes go nowhere.
    MetaSetProbeChild other;
    value.bindTo(&other);
    EXPECT_EQ(entry.getU32(), 0u);
    entry.setU32(99);
    EXPECT_EQ(mProbe.mWords[1], 12u);
}

// The matrix accessors give and take the type's own layout: the property system's conversion of a
// float3x3 entry meets the 4x4 form the value holds.
TEST_F(MetaSetAccessorsTest, Float3x3AccessorsConvertTheHeld4x4Matrix) {
    Matrix44 m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m.m[r][c] = static_cast<f32>(10 * r + c);
    cMetaSetPropertyData value("mRotation", 37, 1, &m, sizeof m);
    DvProperty entry = value.buildValueProperty();
    const Matrix44 got = entry.getMatrix();
    EXPECT_EQ(got.m[2][1], 21.0f);
    EXPECT_EQ(got.m[0][2], 2.0f);
    EXPECT_EQ(got.m[3][3], 1.0f);
    Matrix44 other;
    for (int r = 0; r < 4; ++r)
        other.m[r][r] = 2.0f;
    other.m[1][0] = 5.0f;
    entry.setMatrix(other);
    Matrix44 held;
    std::memcpy(static_cast<void*>(&held), value.valueBuffer(), sizeof held);
    EXPECT_EQ(held.m[1][0], 5.0f);
    EXPECT_EQ(held.m[2][2], 2.0f);
    EXPECT_EQ(held.m[3][3], 1.0f);
}

// Class references read and set only positions below the owner array's length.
TEST_F(MetaSetAccessorsTest, ClassReferenceAccessorsStayInsideTheOwnerArray) {
    MetaSetProbe a, b, c, stranger;
    DvArray owners;
    owners.push(&a);
    owners.push(&b);
    owners.push(&c);
    const s32 positions[5] = {2, -1, 1, 0, 0};
    cMetaSetPropertyData value("mpLinks", 2, 5, positions, sizeof positions);
    DvProperty entry = value.buildValueProperty();
    entry.mIndex = 0;
    EXPECT_EQ(entry.getObject(), nullptr);
    value.setOwnerArray(&owners);
    EXPECT_EQ(entry.getObject(), &c);
    entry.mIndex = 1;
    EXPECT_EQ(entry.getObject(), nullptr);
    entry.mIndex = 4;
    EXPECT_EQ(entry.getObject(), nullptr);
    entry.setObject(&b);
    entry.mIndex = 2;
    entry.setObject(&a);
    EXPECT_EQ(entry.getObject(), &a);
    entry.setObject(&stranger);
    EXPECT_EQ(entry.getObject(), &a);
    s32 held[5];
    std::memcpy(held, value.valueBuffer(), sizeof held);
    EXPECT_EQ(held[4], 0);
    EXPECT_EQ(held[2], 0);
}

// The string setter shares the text block; destroying the value drops its share.
TEST_F(MetaSetAccessorsTest, StringSettersShareTheTextAndDestructionReleasesIt) {
    const DvString text("shared");
    {
        cMetaSetPropertyData value;
        value.mType = 14;
        value.mCount = 2;
        DvProperty entry = value.buildValueProperty();
        entry.mIndex = 1;
        entry.setString(text);
        EXPECT_EQ(text.referenceCount(), 2);
        EXPECT_STREQ(entry.getString(), "shared");
        entry.mIndex = 0;
        EXPECT_STREQ(entry.getString(), "");
    }
    EXPECT_EQ(text.referenceCount(), 1);
}

// A buffer made for another type is never read as the new one; the next setter replaces it, giving
// back what it held.
TEST_F(MetaSetAccessorsTest, ABufferOfAnEarlierTypeIsDroppedAsWhatItHeld) {
    const DvString text("held");
    cMetaSetPropertyData value;
    value.mType = 14;
    value.mCount = 2;
    value.buildValueProperty().setString(text);
    ASSERT_EQ(text.referenceCount(), 2);
    value.mType = 6;
    EXPECT_EQ(value.bufferElements(), 0u);
    DvProperty entry = value.buildValueProperty();
    EXPECT_EQ(entry.getU32(), 0u);
    entry.mIndex = 1;
    entry.setU32(3);
    EXPECT_EQ(text.referenceCount(), 1);
    EXPECT_EQ(value.bufferElements(), 2u);
    EXPECT_EQ(entry.getU32(), 3u);
}

// The widest layout, the box with its frame and extents, goes through the accessors whole.
TEST_F(MetaSetAccessorsTest, TheWidestElementReadsBackWhole) {
    Obb box;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            box.coord.m[r][c] = static_cast<f32>(r * 4 + c + 1);
    box.extent = {17.0f, 18.0f, 19.0f, 0.0f};
    cMetaSetPropertyData value("mBox", 48, 1, &box, sizeof box);
    ASSERT_EQ(value.valueBufferSize(), 80u);
    const Obb got = value.buildValueProperty().getOBB();
    EXPECT_EQ(got.coord.m[0][0], 1.0f);
    EXPECT_EQ(got.coord.m[3][3], 16.0f);
    EXPECT_EQ(got.extent.x, 17.0f);
    EXPECT_EQ(got.extent.z, 19.0f);
}

// The single forms read and write element 0, whatever index the entry carries.
TEST_F(MetaSetAccessorsTest, SingleFormsUseElementZero) {
    {
        const u32 words[2] = {7, 8};
        cMetaSetPropertyData value("mWord", 6, 2, words, sizeof words);
        value.mCount = 1;
        DvProperty entry = value.buildValueProperty();
        ASSERT_FALSE(entry.isArray());
        entry.mIndex = 1;
        EXPECT_EQ(entry.getU32(), 7u);
        entry.setU32(9);
        u32 held[2];
        std::memcpy(held, value.valueBuffer(), sizeof held);
        EXPECT_EQ(held[0], 9u);
        EXPECT_EQ(held[1], 8u);
    }
    {
        const Vector3 points[2] = {{1.0f, 2.0f, 3.0f, 0.0f}, {4.0f, 5.0f, 6.0f, 0.0f}};
        cMetaSetPropertyData value("mPosition", 20, 2, points, sizeof points);
        value.mCount = 1;
        DvProperty entry = value.buildValueProperty();
        entry.mIndex = 1;
        EXPECT_EQ(entry.getVector3().x, 1.0f);
        entry.setVector3({7.0f, 8.0f, 9.0f, 0.0f});
        Vector3 held[2];
        std::memcpy(static_cast<void*>(held), value.valueBuffer(), sizeof held);
        EXPECT_EQ(held[0].x, 7.0f);
        EXPECT_EQ(held[1].x, 4.0f);
    }
    {
        cMetaSetPropertyData value("mLabel", 14, 2, nullptr, 0);
        value.mCount = 1;
        DvProperty entry = value.buildValueProperty();
        entry.mIndex = 1;
        entry.setString(DvString("one"));
        EXPECT_STREQ(entry.getString(), "one");
        const auto* handles = reinterpret_cast<const DvString*>(value.valueBuffer());
        EXPECT_STREQ(handles[0].text(), "one");
        EXPECT_STREQ(handles[1].text(), "");
    }
    {
        MetaSetProbe a;
        MetaSetProbe b;
        DvArray owners;
        owners.push(&a);
        owners.push(&b);
        const s32 positions[2] = {1, 0};
        cMetaSetPropertyData value("mpLink", 2, 2, positions, sizeof positions);
        value.mCount = 1;
        value.setOwnerArray(&owners);
        DvProperty entry = value.buildValueProperty();
        entry.mIndex = 1;
        EXPECT_EQ(entry.getObject(), &b);
        entry.setObject(&a);
        s32 held[2];
        std::memcpy(held, value.valueBuffer(), sizeof held);
        EXPECT_EQ(held[0], 0);
        EXPECT_EQ(held[1], 0);
    }
}

// A single setter on a value without a buffer makes one element of the value's kind.
TEST_F(MetaSetAccessorsTest, SingleSettersMakeOneElement) {
    MetaSetProbe a;
    DvArray owners;
    owners.push(&a);
    struct Case {
        u32 type;
        void (*set)(DvProperty& entry, DvObject* object);
    };
    const Case cases[] = {
        {4, [](DvProperty& entry, DvObject*) { entry.setU8(0xA5); }},
        {2, [](DvProperty& entry, DvObject* object) { entry.setObject(object); }},
        {kMetaSetResourceType,
         [](DvProperty& entry, DvObject*) {
             cResource* none = nullptr;
             entry.accessorSet(&none);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        cMetaSetPropertyData value;
        value.mType = c.type;
        value.setOwnerArray(&owners);
        DvProperty entry = value.buildValueProperty();
        c.set(entry, &a);
        EXPECT_EQ(value.bufferElements(), 1u);
        EXPECT_EQ(value.valueBufferSize(), metaSetValueLayout(c.type)->bytes);
    }
    cMetaSetPropertyData byte;
    byte.mType = 4;
    DvProperty entry = byte.buildValueProperty();
    entry.setU8(0xA5);
    EXPECT_EQ(entry.getU8(), 0xA5);
}

// A record short of its count: past its elements the getters give zero.
TEST_F(MetaSetAccessorsTest, GettersPastTheHeldElementsGiveZero) {
    const Vector3 two[2] = {{1.0f, 2.0f, 3.0f, 0.0f}, {4.0f, 5.0f, 6.0f, 0.0f}};
    cMetaSetPropertyData vectors("mPositions", 20, 3, two, sizeof two);
    DvProperty vector = vectors.buildValueProperty();
    vector.mIndex = 1;
    EXPECT_EQ(vector.getVector3().y, 5.0f);
    vector.mIndex = 2;
    EXPECT_EQ(vector.getVector3().y, 0.0f);

    const u32 words[2] = {7, 8};
    cMetaSetPropertyData scalars("mWords", 6, 3, words, sizeof words);
    DvProperty word = scalars.buildValueProperty();
    word.mIndex = 2;
    EXPECT_EQ(word.getU32(), 0u);
}

// The reader's list fills strings and class positions at the index it is given; class positions
// are -1 until set.
TEST_F(MetaSetAccessorsTest, TheUntypedListsStringAndPositionEntriesAreIndexed) {
    cMetaSetPropertyData text;
    DvPropertyList textList;
    typeThroughList(text, textList, 14, 2);
    DvProperty* string = textList.find(PT::String, "string");
    string->mIndex = 1;
    string->setString(DvString("second"));
    EXPECT_STREQ(string->getString(), "second");
    string->mIndex = 0;
    EXPECT_STREQ(string->getString(), "");

    cMetaSetPropertyData links;
    DvPropertyList linkList;
    typeThroughList(links, linkList, 2, 2);
    DvProperty* position = linkList.find(PT::S32, "classref");
    position->mIndex = 1;
    EXPECT_EQ(static_cast<s32>(position->getU32()), -1);
    position->setU32(2);
    EXPECT_EQ(static_cast<s32>(position->getU32()), 2);
    position->mIndex = 0;
    EXPECT_EQ(static_cast<s32>(position->getU32()), -1);
}

// Once typed, the entries the reader's list offers for other kinds neither read nor change the
// value's elements.
TEST_F(MetaSetAccessorsTest, EntriesOfOtherKindsLeaveATypedValueAlone) {
    cMetaSetPropertyData value;
    DvPropertyList list;
    typeThroughList(value, list, 6, 2);
    DvProperty* word = list.find(PT::U32, "u32");
    word->mIndex = 0;
    word->setU32(7);
    word->mIndex = 1;
    word->setU32(8);

    DvProperty* position = list.find(PT::S32, "classref");
    position->mIndex = 1;
    EXPECT_EQ(static_cast<s32>(position->getU32()), -1);
    position->setU32(5);
    DvProperty* string = list.find(PT::String, "string");
    string->mIndex = 0;
    string->setString(DvString("text"));
    EXPECT_STREQ(string->getString(), "");
    DvProperty* resource = list.find(static_cast<PT>(kMetaSetResourceType), "custom");
    resource->mIndex = 0;
    cResource* none = nullptr;
    resource->accessorSet(&none);
    EXPECT_EQ(resource->accessorGet(nullptr), nullptr);

    ASSERT_EQ(value.bufferElements(), 2u);
    u32 held[2];
    std::memcpy(held, value.valueBuffer(), sizeof held);
    EXPECT_EQ(held[0], 7u);
    EXPECT_EQ(held[1], 8u);
}

// The "classref" field lies over the positions: a single field below two elements, an indexed one
// over the elements the buffer holds from two, and without a buffer an indexed field of none.
TEST_F(MetaSetAccessorsTest, TheClassrefFieldFollowsTheCountAndTheBuffer) {
    struct Case {
        u32 count;
        u32 held;
        bool indexed;
        u32 elements;
    };
    const Case cases[] = {
        {1, 1, false, 0}, {2, 2, true, 2}, {3, 2, true, 2}, {1, 0, true, 0}, {2, 0, true, 0}};
    const s32 positions[3] = {4, 5, 6};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count * 10 + c.held);
        cMetaSetPropertyData value("mpLinks", 2, c.count, positions, c.held * 4);
        DvPropertyList list;
        value.registerProperties(&list);
        DvProperty* entry = list.find(PT::S32, "classref");
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->mFlags, propertyFlags(PT::S32, c.indexed ? PropertyAttribute::Array : 0));
        if (c.indexed) {
            EXPECT_EQ(entry->getCount(), c.elements);
        }
        if (c.held > 0) {
            entry->mIndex = 0;
            EXPECT_EQ(static_cast<s32>(entry->getU32()), 4);
        }
    }
}

} // namespace
