/*
 * Checks DvProperty entries against a real object: values go in through an entry and are compared
 * with the object's fields, or the other way round. The fixture fills the object from seed 5 and
 * lets it register its fields and accessors in a list, so the literal expectations follow from
 * that seed. Tests look an entry up by name, set its mIndex when it is an array, and call typed
 * getters, setters or conversions. Some tests build entries by hand for cases the object does not
 * offer, such as null field pointers or missing count functions. The last test works on the
 * registry of custom property types, which outlives a single test, so it must unregister what it
 * adds.
 */
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/tests/reflected_test_classes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using PT = PropertyType;
namespace PA = PropertyAttribute;

class PropertyValues : public ::testing::Test {
protected:
    void SetUp() override {
        // Runs before every test of this fixture and again in CustomPropertyTypes, so registering
        // has to tolerate repeats within one process.
        registerReflectedTestClasses();
        object.fillSample(5);
        // The entries refer to the fields and accessors of this one object. That is why a write
        // through an entry can be checked on the object directly, and a change to the object
        // through the entry.
        object.registerProperties(&list);
    }

    // Returns the list's own entry, not a copy, so an mIndex set through the reference is still
    // set when the same name is looked up again in that test. A missing name records a failure but
    // does not stop the test; handing out dummy keeps the following lines from dereferencing null.
    DvProperty& entry(const char* name) {
        DvProperty* e = list.findByName(name);
        EXPECT_NE(e, nullptr) << name;
        return e ? *e : dummy;
    }

    ReflectedAllTypes object;
    DvPropertyList list;
    DvProperty dummy;
};

// EXPECT_FLOAT_EQ allows a few units in the last place, which suits the colour components that are
// quotients by 255.
void expectVector(const Vector4& v, f32 x, f32 y, f32 z, f32 w) {
    EXPECT_FLOAT_EQ(v.x, x);
    EXPECT_FLOAT_EQ(v.y, y);
    EXPECT_FLOAT_EQ(v.z, z);
    EXPECT_FLOAT_EQ(v.w, w);
}

// Taking the rows as an array reference lets callers pass a braced 4x4 list. The comparison is
// exact because the values are small whole numbers that are only moved around, never calculated
// with.
void expectRows(const Matrix44& m, const f32 (&rows)[4][4]) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(m.m[r][c], rows[r][c]) << "m" << r << c;
}

// A class whose accessors count their calls.
class Counted : public DvObject {
public:
    f32 value(u32) const {
        ++getterCalls;
        return 2.5f;
    }
    u32 count() const { return elements; }
    DvObject* object(u32) const {
        ++getterCalls;
        // Returning the owner itself gives the test a pointer it can predict; the cast is needed
        // because the getter is const.
        return const_cast<Counted*>(this);
    }
    // Mutable so that the const getters can count.
    mutable int getterCalls = 0;
    // Starts at zero, so array entries that use count() have no elements until a test raises it.
    u32 elements = 0;
};

} // namespace

TEST_F(PropertyValues, ScalarsReadAndWriteTheirFields) {
    EXPECT_EQ(entry("mBool").getU8(), 1); // seed 5 is odd
    EXPECT_EQ(entry("mU8").getU8(), 155);
    // The unsigned getter serves the signed field of the same width and hands back its bits: -25
    // comes out as 231.
    EXPECT_EQ(entry("mS8").getU8(), static_cast<u8>(-25));
    EXPECT_EQ(entry("mU16").getU16(), 60005);
    EXPECT_EQ(entry("mU32").getU32(), 4000000005u);
    EXPECT_EQ(entry("mS64").getU64(), static_cast<u64>(-0x123456789ABCll * 5));
    EXPECT_EQ(entry("mF32").getF32(), 1.75f);
    EXPECT_EQ(entry("mF32").readF32(), 1.75f);
    EXPECT_EQ(entry("mF64").getF64(), 7.625);

    entry("mU16").setU16(7);
    entry("mS32").setU32(static_cast<u32>(-9));
    // All bits set, so a setter that wrote only the low 32 bits would show.
    entry("mU64").setU64(0xFFFFFFFFFFFFFFFFull);
    entry("mF32").setF32(-0.5f);
    entry("mF64").setF64(1e300);
    EXPECT_EQ(object.mU16, 7);
    EXPECT_EQ(object.mS32, -9);
    EXPECT_EQ(object.mU64, 0xFFFFFFFFFFFFFFFFull);
    EXPECT_EQ(object.mF32, -0.5f);
    EXPECT_EQ(object.mF64, 1e300);
    EXPECT_EQ(object.mU32, 4000000005u); // neighbours untouched
}

TEST_F(PropertyValues, AGetterOfAnotherTypeGivesZeroAndASetterDoesNothing) {
    // The width must match as well as the kind: the u16 field holds 60005, yet the 32-bit getter
    // gives 0 and does not widen it.
    EXPECT_EQ(entry("mU16").getU32(), 0u);
    EXPECT_EQ(entry("mU32").getU16(), 0u);
    EXPECT_EQ(entry("mF64").getF32(), 0.0f);
    EXPECT_EQ(entry("mVector3").getVector4().x, 0.0f);
    entry("mU16").setU32(1);
    entry("mU32").setF32(1.0f);
    // The rectangle holds integers, so the float vector setter does not serve it and left keeps
    // its sample value 5.
    entry("mRect").setVector4({1, 2, 3, 4});
    EXPECT_EQ(object.mU16, 60005);
    EXPECT_EQ(object.mU32, 4000000005u);
    EXPECT_EQ(object.mRect.left, 5);
}

TEST_F(PropertyValues, BoolFieldsHoldZeroOrOne) {
    entry("mBool").setU8(0x40);
    // The stored byte is inspected, not the truth value: 0x40 must have become exactly 1, since
    // another bit pattern is not a valid bool.
    EXPECT_EQ(std::bit_cast<u8>(object.mBool), 1);
    entry("mBool").setU8(0);
    EXPECT_FALSE(object.mBool);
}

TEST_F(PropertyValues, ArrayElementsAtTheIndex) {
    DvProperty& u32s = entry("mU32Array");
    EXPECT_EQ(u32s.getCount(), 4u);
    // mIndex chooses the element for both reading and writing. With seed 5, elements 1 to 3 hold
    // 51, 52 and 53, so a write that hits the wrong one shows in a neighbour.
    u32s.mIndex = 2;
    EXPECT_EQ(u32s.getU32(), 52u);
    u32s.setU32(99);
    EXPECT_EQ(object.mU32Array[2], 99u);
    EXPECT_EQ(object.mU32Array[1], 51u);
    EXPECT_EQ(object.mU32Array[3], 53u);

    DvProperty& vectors = entry("mVector3Array");
    vectors.mIndex = 1;
    // The lambda only repacks the Vector3 for expectVector, including its w, which must read as 0.
    expectVector([](Vector3 v) { return Vector4{v.x, v.y, v.z, v.w}; }(vectors.getVector3()), 5, 1, 1, 0);
    // The 10 in the fourth component is dropped on the way in; the element's w stays 0.
    vectors.setVector3({7, 8, 9, 10});
    EXPECT_EQ(object.mVector3Array[1].x, 7.0f);
    EXPECT_EQ(object.mVector3Array[1].w, 0.0f);

    DvProperty& strings = entry("mStringArray");
    strings.mIndex = 1;
    EXPECT_STREQ(strings.getString(), "second 5");
}

TEST_F(PropertyValues, AnIndexPastTheElementsReadsZeroAndWritesNothing) {
    DvProperty& u32s = entry("mU32Array");
    // The array has four elements, so 4 is the first index out of range.
    u32s.mIndex = 4;
    EXPECT_EQ(u32s.getU32(), 0u);
    u32s.setU32(1);
    EXPECT_EQ(object.mU32Array[3], 53u);
    EXPECT_EQ(object.mVector3Array[0].x, 5.0f);
    DvProperty& single = entry("mU32");
    single.mIndex = 1; // not an array: only element 0 exists
    EXPECT_EQ(single.getU32(), 0u);
}

TEST(PropertyCount, DirectArraysShrinkButNeverGrow) {
    u32 values[10] = {};
    DvProperty e(nullptr, "values", PT::U32, PA::Array, values, 10);
    e.setCount(4);
    EXPECT_EQ(e.getCount(), 4u);
    // A larger count is ignored, not clamped: the entry stays at 4 and does not go back up to ten.
    e.setCount(12);
    EXPECT_EQ(e.getCount(), 4u);
    e.mIndex = 5;
    e.setU32(1); // no longer an element
    // Index 5 is past the entry's count of 4 but still inside the local array, so the test can
    // look there for a stray write.
    EXPECT_EQ(values[5], 0u);
}

TEST_F(PropertyValues, AccessorEntriesCallTheOwner) {
    DvProperty& u = entry("AccU32");
    EXPECT_TRUE(u.isAccessor());
    // Compares the complete flag word, so a change to any bit of it fails here.
    EXPECT_EQ(u.mFlags, 0x800006u);
    EXPECT_EQ(u.getU32(), 505u);
    u.setU32(17);
    EXPECT_EQ(object.mAccU32, 17u);

    DvProperty& v = entry("AccVector3");
    expectVector([](Vector3 x) { return Vector4{x.x, x.y, x.z, x.w}; }(v.getVector3()), 1, 5, 2, 0);
    v.setVector3({3, 4, 5, 6});
    EXPECT_EQ(object.mAccVector3.y, 4.0f);
    EXPECT_EQ(object.mAccVector3.w, 0.0f);

    DvProperty& s = entry("AccString");
    EXPECT_STREQ(s.getString(), "accessor 5");
    DvString text("changed");
    s.setString(text);
    EXPECT_STREQ(object.mAccString.text(), "changed");
    // One reference is held by the local text and one by the object, so the setter passed the
    // handle on without duplicating the characters.
    EXPECT_EQ(object.mAccString.referenceCount(), 2); // shares the block

    DvProperty& floats = entry("AccFloats");
    EXPECT_EQ(floats.getCount(), 3u);
    floats.mIndex = 2;
    EXPECT_EQ(floats.getF32(), 6.0f);
    // Unlike a direct array, an accessor array can grow, because the request goes to the owner's
    // resize function. Index 4 below is valid only after this call has raised the count from 3 to
    // 5.
    floats.setCount(5); // the resize function
    EXPECT_EQ(object.mAccFloatCount, 5u);
    floats.mIndex = 4;
    floats.setF32(-1.0f);
    EXPECT_EQ(object.mAccFloats[4], -1.0f);

    DvProperty& readOnly = entry("ReadOnly");
    EXPECT_EQ(readOnly.getU32(), 4000000006u);
    readOnly.setU32(1); // no setter
    EXPECT_EQ(object.mU32, 4000000005u);
}

TEST(PropertyAccessor, ArrayReadsWithoutElementsDoNotCallTheGetter) {
    Counted owner;
    DvProperty floats(&owner, PT::F32, "f", propertyGetter<PT::F32, &Counted::value>(), nullptr, PA::Array,
                      propertyCountGetter<&Counted::count>());
    DvProperty objects(&owner, PT::ClassRef, "o", propertyGetter<PT::ClassRef, &Counted::object>(), nullptr,
                       PA::Array, propertyCountGetter<&Counted::count>());
    // With a count of 0 even index 0 is out of range, so the count is asked first and the getter
    // is never reached. An owner's getter can therefore rely on a valid index when it is called
    // this way.
    EXPECT_EQ(floats.getF32(), 0.0f);
    EXPECT_EQ(objects.getObject(), nullptr);
    EXPECT_EQ(owner.getterCalls, 0);
    // readF32 goes straight to the getter although the count is still 0. Its caller has to have
    // checked the index already.
    EXPECT_EQ(floats.readF32(), 2.5f); // no count check
    EXPECT_EQ(owner.getterCalls, 1);

    // The count is asked from the owner again at each checked read, so the existing entries see
    // the new element without being rebuilt.
    owner.elements = 1;
    EXPECT_EQ(floats.getF32(), 2.5f);
    EXPECT_EQ(objects.getObject(), &owner);

    // Without a count getter the count is 0.
    DvProperty uncounted(&owner, PT::F32, "u", propertyGetter<PT::F32, &Counted::value>(), nullptr,
                         PA::Array);
    // An array entry that cannot ask for a count is treated as empty, so its getter is not used
    // even though it has one.
    EXPECT_EQ(uncounted.getCount(), 0u);
    EXPECT_EQ(uncounted.getF32(), 0.0f);
    uncounted.setCount(3); // no resize function: nothing happens
}

TEST_F(PropertyValues, Objects) {
    DvProperty& child = entry("mChild");
    // For an embedded object the entry yields the address of the field itself; for mpRef below it
    // yields the pointer stored in the field.
    EXPECT_EQ(child.getObject(), &object.mChild);
    child.setObject(nullptr); // the embedded object cannot be replaced
    EXPECT_EQ(child.getObject(), &object.mChild);

    DvProperty& ref = entry("mpRef");
    EXPECT_EQ(ref.getObject(), object.mpRef);
    ReflectedChild other;
    ReflectedChild* owned = object.mpRef;
    ref.setObject(&other);
    EXPECT_EQ(object.mpRef, &other);
    // other is destroyed at the end of this test body, before the fixture's object, so the
    // original pointer is put back to keep mpRef from dangling.
    ref.setObject(owned);

    DvProperty& refs = entry("mpRefArray");
    refs.mIndex = 1;
    EXPECT_EQ(refs.getObject(), object.mpRefArray[1]);

    // An array of embedded objects is laid out at the class's instance size.
    ReflectedChild children[3];
    DvProperty embedded(&object, "children", PT::Class, PA::Array, children, 3);
    embedded.mIndex = 2;
    EXPECT_EQ(embedded.getObject(), &children[2]);
    // A count of 0 gives null even though the base pointer is valid, so an empty array never
    // yields the address of its first slot.
    DvProperty none(&object, "children", PT::Class, PA::Array, children, 0);
    EXPECT_EQ(none.getObject(), nullptr);
    // Here the address of the pointer field is null, not the pointer in it. The getter has to
    // check that before it loads the reference.
    DvProperty unset(&object, "ref", PT::ClassRef, 0, static_cast<ReflectedChild**>(nullptr));
    EXPECT_EQ(unset.getObject(), nullptr);
}

TEST_F(PropertyValues, Texts) {
    EXPECT_STREQ(entry("mString").getString(), "text 5");
    object.mString.release();
    EXPECT_STREQ(entry("mString").getString(), ""); // an empty handle: the empty text, never null
    EXPECT_STREQ(entry("mCString").getString(), "static text");
    // A null character pointer also reads as the empty text, so callers can compare or print the
    // result without a null check.
    object.mCString = nullptr;
    EXPECT_STREQ(entry("mCString").getString(), "");

    DvString shared("shared");
    entry("mString").setString(shared);
    EXPECT_STREQ(object.mString.text(), "shared");
    EXPECT_EQ(shared.referenceCount(), 2);
    // Setting the handle that is already stored must leave the count at 2; taking a new reference
    // without dropping the old one would make it 3.
    entry("mString").setString(shared); // already shares the block
    EXPECT_EQ(shared.referenceCount(), 2);

    // A direct "cstring" points at text owned elsewhere: it is left alone.
    object.mCString = "kept";
    entry("mCString").setCString(shared);
    EXPECT_STREQ(object.mCString, "kept");
    DvProperty unsetField(&object, "s", PT::String, 0, static_cast<DvString*>(nullptr));
    EXPECT_STREQ(unsetField.getString(), "");
}

TEST_F(PropertyValues, AggregatesKeepFourthComponentsAtZero) {
    // The stray 9 is written straight into the field, past the setters, so these reads show that
    // the getters clear w themselves and do not rely on what is stored.
    object.mVector3.w = 9.0f;
    EXPECT_EQ(entry("mVector3").getVector3().w, 0.0f);
    EXPECT_EQ(entry("mVector3").readVector3().w, 0.0f);

    object.mLine.first.w = 3.0f;
    object.mLine.second.w = 4.0f;
    Vector3Pair line = entry("mLine").getLine();
    EXPECT_EQ(line.first.w, 0.0f);
    EXPECT_EQ(line.second.w, 0.0f);
    // The setters clear w as well: the 4 and the 8 are dropped, while x, y and z of both points
    // are stored.
    entry("mAabb").setLine({{1, 2, 3, 4}, {5, 6, 7, 8}});
    EXPECT_EQ(object.mAabb.first.w, 0.0f);
    EXPECT_EQ(object.mAabb.second.z, 7.0f);

    Capsule capsule{{1, 2, 3, 4}, {5, 6, 7, 8}, 0.5f, {}};
    entry("mCylinder").setCapsule(capsule);
    EXPECT_EQ(object.mCylinder.p0.w, 0.0f);
    EXPECT_EQ(object.mCylinder.p1.w, 0.0f);
    EXPECT_EQ(object.mCylinder.radius, 0.5f);

    Obb box = object.mObb;
    box.extent.w = 2.0f;
    entry("mObb").setOBB(box);
    EXPECT_EQ(object.mObb.extent.w, 0.0f);
    // The rest of the box must still arrive: 5 is the sample value that came along in the copy.
    EXPECT_EQ(object.mObb.coord.m[3][0], 5.0f);

    Obb obbCopy;
    // The free copy functions follow the same rule as the entries, here with the extent.w of 2
    // still set in the source.
    copyObbValue(obbCopy, box);
    EXPECT_EQ(obbCopy.extent.w, 0.0f);
    Vector3Pair segment;
    copySegmentValue(segment, {{1, 1, 1, 1}, {2, 2, 2, 2}});
    EXPECT_EQ(segment.first.w, 0.0f);
    EXPECT_EQ(segment.second.x, 2.0f);
}

// Reserved words are treated differently from a fourth component: a read reports them as 0, and a
// write keeps what the field already holds.
TEST_F(PropertyValues, Rect3dValuesLeaveTheirReservedWords) {
    object.mRect3dXZ.reserved[0] = 11.0f;
    object.mRect3dXZ.reserved[2] = 13.0f;
    EXPECT_EQ(entry("mRect3dXZ").getRect3dXZ().reserved[0], 0.0f);
    Rect3dXZ xz = object.mRect3dXZ;
    xz.height = 9.0f;
    // The copy tries to bring in 99. After the write height is 9, but reserved[0] is still the 11
    // stored above.
    xz.reserved[0] = 99.0f;
    entry("mRect3dXZ").setRect3dXZ(xz);
    EXPECT_EQ(object.mRect3dXZ.height, 9.0f);
    EXPECT_EQ(object.mRect3dXZ.reserved[0], 11.0f);
    EXPECT_EQ(object.mRect3dXZ.reserved[2], 13.0f);

    object.mRect3dCollision.reserved[1] = 21.0f;
    EXPECT_EQ(entry("mRect3dCollision").getRect3dCollision().reserved[1], 0.0f);
    Rect3dCollision rect = object.mRect3dCollision;
    // Both rules meet in one value: edge1.w is cleared to 0 on writing, while reserved[1] keeps
    // its 21 and does not take the 77.
    rect.edge1.w = 5.0f;
    rect.reserved[1] = 77.0f;
    rect.edgeLength[0] = 6.0f;
    entry("mRect3dCollision").setRect3dCollision(rect);
    EXPECT_EQ(object.mRect3dCollision.edge1.w, 0.0f);
    EXPECT_EQ(object.mRect3dCollision.edgeLength[0], 6.0f);
    EXPECT_EQ(object.mRect3dCollision.reserved[1], 21.0f);
}

TEST_F(PropertyValues, GettersAndSettersServeTheirListedTypes) {
    // Raw 8-byte reads of point, size and time; the setters of the wider lists.
    EXPECT_EQ(std::bit_cast<Int2>(entry("mPoint").getFloat2()).y, -5);
    // The 64-bit time is carried as the eight bytes of a Float2, so nothing is converted and
    // bit_cast recovers the whole value.
    EXPECT_EQ(std::bit_cast<s64>(entry("mTime").getFloat2()), object.mTime.value());
    entry("mSize").setPoint({3, 4});
    EXPECT_EQ(object.mSize.y, 4);
    // The bits of -3 form a NaN when seen as f32, so the setter must move the eight bytes
    // unchanged and not treat them as numbers.
    entry("mRange").setFloat2(std::bit_cast<Float2>(Int2{-3, 8}));
    EXPECT_EQ(entry("mRange").getRange().x, -3);
    entry("mPointF").setVector2({1.5f, 2.5f});
    EXPECT_EQ(entry("mPointF").getRangeF().y, 2.5f);
    entry("mRectF").setVector4({1, 2, 3, 4});
    EXPECT_EQ(entry("mRectF").getRectF().w, 4.0f);
    entry("mFloat4").setSphere({4, 3, 2, 1});
    EXPECT_EQ(entry("mFloat4").getFloat4().x, 4.0f);
    entry("mRayY").setPlane({1, 2, 3, -1});
    EXPECT_EQ(entry("mRayY").getRayY().w, -1.0f);
    entry("mPlane").setPlane({0, 0, 1, 2});
    EXPECT_EQ(entry("mPlane").getSphere().z, 1.0f);
    // A packed u16 range is one 32-bit word, which the colour setter stores as it is. The low half
    // is the start, 2, and the high half is the length, 5.
    entry("mRangeU16").setColor(0x00050002);
    EXPECT_EQ(entry("mRangeU16").getRangeU16(), 0x00050002u);
    // mPlaneXZ is a single float, and the colour setter writes its four bytes, so the value is
    // passed as bits.
    entry("mPlaneXZ").setColor(std::bit_cast<u32>(2.5f));
    EXPECT_EQ(object.mPlaneXZ, 2.5f);
    entry("mTorus").setCone({{1, 2, 3, 4}, {5, 6, 7, 8}});
    // The fourth component survives here: this pair of vectors is not subject to the clearing that
    // lines and boxes get.
    EXPECT_EQ(entry("mTorus").getCone().second.w, 8.0f);
    EXPECT_EQ(entry("mEllipsoid").getAABB().second.x, 3.0f);
}

TEST_F(PropertyValues, AsInteger) {
    struct Case {
        const char* name;
        void (*set)(ReflectedAllTypes&);
        s32 expected;
    };
    // Integers give their low 32 bits read as signed: 0xFFFFFFFF becomes -1 and 0x100000005
    // becomes 5. Floats are cut toward zero, so -2.7 gives -2 and 2147483647.9 still fits. Values
    // out of range, 3e9 as well as -1e12, give the smallest s32, which is written as -2147483647 -
    // 1 because 2147483648 is not an int literal.
    const Case cases[] = {
        {"mS8", [](ReflectedAllTypes& o) { o.mS8 = static_cast<s8>(0xFF); }, -1},
        {"mU8", [](ReflectedAllTypes& o) { o.mU8 = 0xFF; }, 255},
        {"mBool", [](ReflectedAllTypes& o) { o.mBool = true; }, 1},
        {"mS16", [](ReflectedAllTypes& o) { o.mS16 = -2; }, -2},
        {"mU16", [](ReflectedAllTypes& o) { o.mU16 = 0xFFFF; }, 65535},
        {"mU32", [](ReflectedAllTypes& o) { o.mU32 = 0xFFFFFFFF; }, -1},
        {"mU64", [](ReflectedAllTypes& o) { o.mU64 = 0x100000005ull; }, 5},
        {"mS64", [](ReflectedAllTypes& o) { o.mS64 = -3; }, -3},
        {"mF32", [](ReflectedAllTypes& o) { o.mF32 = -2.7f; }, -2},
        {"mF32", [](ReflectedAllTypes& o) { o.mF32 = 2.9f; }, 2},
        {"mF32", [](ReflectedAllTypes& o) { o.mF32 = 3e9f; }, -2147483647 - 1},
        {"mF64", [](ReflectedAllTypes& o) { o.mF64 = -1e12; }, -2147483647 - 1},
        {"mF64", [](ReflectedAllTypes& o) { o.mF64 = 2147483647.9; }, 2147483647},
        {"mVector3", [](ReflectedAllTypes&) {}, 0},
    };
    for (const Case& c : cases) {
        // The cases share one object, so each sets its field right before reading; the mF32 and
        // mF64 rows overwrite each other's values.
        c.set(object);
        EXPECT_EQ(entry(c.name).getAsInteger(), c.expected) << c.name;
    }
}

TEST_F(PropertyValues, FromIntegerAndFloat) {
    entry("mBool").setFromInteger(5);
    EXPECT_EQ(std::bit_cast<u8>(object.mBool), 1);
    entry("mBool").setFromInteger(0);
    EXPECT_FALSE(object.mBool);
    // The sign is extended to 64 bits before storing, so -1 fills the upper half too.
    entry("mU64").setFromInteger(-1);
    EXPECT_EQ(object.mU64, 0xFFFFFFFFFFFFFFFFull);
    // Narrow fields keep the low bits without clamping: 0x1FF leaves 0xFF, which is -1 as s8, and
    // 0x12345 below leaves 0x2345.
    entry("mS8").setFromInteger(0x1FF);
    EXPECT_EQ(object.mS8, -1);
    entry("mU16").setFromInteger(0x12345);
    EXPECT_EQ(object.mU16, 0x2345);
    entry("mF32").setFromInteger(-7);
    EXPECT_EQ(object.mF32, -7.0f);
    entry("mF64").setFromInteger(9);
    EXPECT_EQ(object.mF64, 9.0);
    entry("mVector3").setFromInteger(3); // other types unchanged
    EXPECT_EQ(object.mVector3.x, 5.0f);

    entry("mF64").setFromFloat(0.25f);
    EXPECT_EQ(object.mF64, 0.25);
    entry("mF32").setFromFloat(1.5f);
    EXPECT_EQ(object.mF32, 1.5f);
    // Integer fields ignore setFromFloat, although setFromInteger does convert for float fields;
    // the two are not symmetric.
    entry("mU32").setFromFloat(1.5f);
    EXPECT_EQ(object.mU32, 4000000005u);
}

TEST_F(PropertyValues, Vectors) {
    // Each component is limited to 0..1, scaled by 255 and cut to a whole number, with x in the
    // lowest byte. So 1.5 gives 255 and 0.5 gives 127.5, stored as 127 (0x7F). Reading divides by
    // 255, so 0.5 does not come back exactly.
    entry("mColor").setFromVector({1.5f, 0.5f, 0.0f, 1.0f});
    EXPECT_EQ(object.mColor, 0xFF007FFFu); // bytes 255, 127, 0, 255
    entry("mColor").setFromVector({-0.5f, 0.25f, 2.0f, 0.0f});
    EXPECT_EQ(object.mColor, 0x00FF3F00u);
    object.mColor = 0x80FF0033; // bytes 0x33, 0, 0xFF, 0x80
    expectVector(entry("mColor").getAsVector(), 0x33 / 255.0f, 0.0f, 1.0f, 0x80 / 255.0f);

    // The vector carries two ends in either order, while the field stores start and length. From 7
    // and 3 it keeps start 3 and length 4, and reading adds them up again to 3 and 7.
    entry("mRange").setFromVector({7, 3, 0, 0});
    EXPECT_EQ(object.mRange.x, 3);
    EXPECT_EQ(object.mRange.y, 4);
    expectVector(entry("mRange").getAsVector(), 3, 7, 0, 0);
    entry("mRangeF").setFromVector({1.5f, 4.0f, 0, 0});
    expectVector(entry("mRangeF").getAsVector(), 1.5f, 4.0f, 0, 0);
    // The same rule in packed form: start 2 in the low half, length 10 - 2 = 8 in the high half.
    entry("mRangeU16").setFromVector({10, 2, 0, 0});
    EXPECT_EQ(object.mRangeU16, 2u | (8u << 16));
    expectVector(entry("mRangeU16").getAsVector(), 2, 10, 0, 0);

    entry("mVector3").setFromVector({1, 2, 3, 4});
    expectVector(entry("mVector3").getAsVector(), 1, 2, 3, 0);
    EXPECT_EQ(object.mVector3.w, 0.0f);
    entry("mFloat3").setFromVector({4, 5, 6, 7});
    expectVector(entry("mFloat3").getAsVector(), 4, 5, 6, 0);
    // Components the type has no room for are dropped, and they read back as 0, not as the 10 and
    // 11 passed in.
    entry("mFloat2").setFromVector({8, 9, 10, 11});
    expectVector(entry("mFloat2").getAsVector(), 8, 9, 0, 0);
    entry("mEaseCurve").setFromVector({0.5f, 0.75f, 1, 1});
    expectVector(entry("mEaseCurve").getAsVector(), 0.5f, 0.75f, 0, 0);
    entry("mVector2").setFromVector({-1, -2, 0, 0});
    expectVector(entry("mVector2").getAsVector(), -1, -2, 0, 0);
    entry("mVector4").setFromVector({1, 2, 3, 4});
    expectVector(entry("mVector4").getAsVector(), 1, 2, 3, 4);
    entry("mFloat4").setFromVector({5, 6, 7, 8});
    expectVector(entry("mFloat4").getAsVector(), 5, 6, 7, 8);
    entry("mSphere").setFromVector({1, 1, 1, 2});
    expectVector(entry("mSphere").getAsVector(), 1, 1, 1, 2);
    expectVector(entry("mQuaternion").getAsVector(), 0, 0, 0, 0); // not a vector-like type here
    entry("mU32").setFromVector({1, 2, 3, 4});
    EXPECT_EQ(object.mU32, 4000000005u);
}

TEST_F(PropertyValues, MatrixLayouts) {
    const f32 nine[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    std::memcpy(object.mFloat3x3, nine, sizeof nine);
    expectRows(entry("mFloat3x3").getMatrix(), {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}, {0, 0, 0, 1}});
    // A type without a matrix layout reads as the identity, not as zeros like the scalar getters.
    expectRows(entry("mU32").getMatrix(), {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}});

    const f32 twelve[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    std::memcpy(object.mFloat4x3, twelve, sizeof twelve);
    std::memcpy(object.mFloat3x4, twelve, sizeof twelve);
    // The same twelve numbers are used for both layouts. Float4x3 is four rows of three and gets
    // the missing last column; Float3x4 is three rows of four and gets the missing last row. The
    // filled-in cells come from the identity.
    expectRows(entry("mFloat4x3").getMatrix(), {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}, {10, 11, 12, 1}});
    expectRows(entry("mFloat3x4").getMatrix(), {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {0, 0, 0, 1}});

    // matrix33: rows (a, b, 0, 0), (c, d, 0, 0), (tx, ty, 1, 0) in memory.
    const f32 m33[12] = {1, 2, 0, 0, 3, 4, 0, 0, 5, 6, 1, 0};
    std::memcpy(object.mMatrix33, m33, sizeof m33);
    // The third stored row is the translation, so 5 and 6 move to the fourth row of the result and
    // the third row is filled from the identity.
    expectRows(entry("mMatrix33").getMatrix(), {{1, 2, 0, 0}, {3, 4, 0, 0}, {0, 0, 1, 0}, {5, 6, 0, 1}});

    Matrix44 m;
    // Each value names its cell: the tens digit is the row plus one and the units digit is the
    // column, so 21 is row 1, column 1. A swapped row or column is visible at once in the expected
    // arrays.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m.m[r][c] = static_cast<f32>(10 * (r + 1) + c);
    entry("mMatrix33").setMatrix(m);
    // Rows 0, 1 and 3 are stored, with two columns each. Cells such as m[0][2] = 12 are not
    // copied; the unused places get the fixed 0, 0 and 1.
    const f32 stored33[12] = {10, 11, 0, 0, 20, 21, 0, 0, 40, 41, 1, 0};
    EXPECT_EQ(std::memcmp(object.mMatrix33, stored33, sizeof stored33), 0);
    entry("mFloat3x3").setMatrix(m);
    const f32 stored3x3[9] = {10, 11, 12, 20, 21, 22, 30, 31, 32};
    EXPECT_EQ(std::memcmp(object.mFloat3x3, stored3x3, sizeof stored3x3), 0);
    entry("mFloat4x3").setMatrix(m);
    const f32 stored4x3[12] = {10, 11, 12, 20, 21, 22, 30, 31, 32, 40, 41, 42};
    EXPECT_EQ(std::memcmp(object.mFloat4x3, stored4x3, sizeof stored4x3), 0);
    entry("mFloat3x4").setMatrix(m);
    const f32 stored3x4[12] = {10, 11, 12, 13, 20, 21, 22, 23, 30, 31, 32, 33};
    EXPECT_EQ(std::memcmp(object.mFloat3x4, stored3x4, sizeof stored3x4), 0);
    // The sixteen floats are taken in memory order, first pos and then val: pos[5] is element 5
    // (row 1, column 1) and val[7] is element 8 + 7 = 15 (row 3, column 3).
    entry("mHermiteCurve").setMatrix(m);
    EXPECT_EQ(object.mHermiteCurve.pos[5], 21.0f);
    EXPECT_EQ(object.mHermiteCurve.val[7], 43.0f);
    entry("mFloat4x4").setMatrix(m);
    EXPECT_EQ(std::memcmp(&object.mFloat4x4, &m, sizeof m), 0);
    entry("mU32").setMatrix(m);
    EXPECT_EQ(object.mU32, 4000000005u);
}

TEST_F(PropertyValues, PropertyEntriesAndLists) {
    DvProperty& single = entry("mProperty");
    DvProperty read = single.getPropertyEntry();
    EXPECT_STREQ(read.mName, "mValue");
    EXPECT_EQ(read.mpOwner, &object.mChild);

    DvProperty& entries = entry("mPropertyList");
    entries.mIndex = 1;
    EXPECT_STREQ(entries.getPropertyEntry().mName, "mValue");
    entries.mIndex = 2;
    EXPECT_EQ(entries.getPropertyEntry().mName, nullptr); // past the end: an empty entry

    // Past the end: appended.
    DvProperty extra(&object, "extra", PT::U8, 0, &object.mU8);
    // mIndex is still 2, equal to the old length, so the new element lands at index 2.
    entries.setPropertyEntry(extra);
    ASSERT_EQ(object.mPropertyList.count(), 3u);
    EXPECT_STREQ(object.mPropertyList.getAt(2)->mName, "extra");

    // An existing element: the value changes, order and length stay.
    DvProperty* middle = object.mPropertyList.getAt(1);
    entries.mIndex = 0;
    // extra has list links of its own, so only its value may be taken over. If mpNewer and mpOlder
    // were overwritten too, the chain from element 0 to middle would be cut.
    entries.setPropertyEntry(extra);
    EXPECT_EQ(object.mPropertyList.count(), 3u);
    EXPECT_STREQ(object.mPropertyList.getAt(0)->mName, "extra");
    EXPECT_EQ(object.mPropertyList.getAt(0)->mpNewer, middle);
    EXPECT_EQ(object.mPropertyList.getAt(0)->mpOlder, nullptr);
    EXPECT_STREQ(object.mPropertyList.getAt(1)->mName, "mValue");

    // The whole entry in the field is replaced, including where it points: it described a member
    // of mChild and now refers to mU8.
    single.setPropertyEntry(extra);
    EXPECT_STREQ(object.mProperty.mName, "extra");
    EXPECT_EQ(object.mProperty.mpField, &object.mU8);
}

TEST_F(PropertyValues, EventsCallTheOwner) {
    DvProperty& reset = entry("Reset");
    EXPECT_EQ(reset.mFlags, 0x80018u);
    reset.fireEvent();
    reset.fireEvent();
    EXPECT_EQ(object.mEventCount, 2u);

    struct Sink : DvObject {
        void take(u32 v) { received = v; }
        u32 received = 0;
    } sink;
    DvProperty e32 = DvProperty::makeEvent(&sink, "Take", PT::Event32, propertyEvent<&Sink::take>(), 0, 7);
    e32.fireEvent();
    EXPECT_EQ(sink.received, 7u);
    // For an event of this type the count slot holds the argument, so setCount replaces the 7
    // given to makeEvent, and raising it is allowed, unlike for a direct array.
    e32.setCount(42); // the argument of an event32
    EXPECT_EQ(e32.getCount(), 42u);
    e32.fireEvent();
    EXPECT_EQ(sink.received, 42u);
    entry("mU32").fireEvent(); // not an event: nothing
}

TEST(CustomPropertyTypes, SlotsGiveTypeNumbers) {
    registerReflectedTestClasses();
    // The smallest handler that can be registered. It keeps the name pointer without copying, so
    // the text must live as long as the handler; literals do.
    struct Named final : CustomPropertyType {
        explicit Named(const char* n) : name(n) {}
        const char* getName() const override { return name; }
        u32 toTexts(const DvProperty&, PropertyTextPair*) override { return 0; }
        void fromTexts(DvProperty&, const PropertyTextPair*, u32) override {}
        const char* name;
    };
    // The test token type holds the first slot.
    EXPECT_EQ(findCustomPropertyType("testtoken"), &testTokenPropertyType());
    EXPECT_EQ(customPropertyTypeNumber("testtoken"), 128u);
    EXPECT_EQ(getCustomPropertyType(128), &testTokenPropertyType());

    Named second("second");
    registerCustomPropertyType(&second);
    // A type number is 128 plus the slot, so the second slot gives 129. The sixteen slots cover
    // 128 to 143, which is why 127 and 144 below give null, just like the free slot 130.
    EXPECT_EQ(customPropertyTypeNumber("second"), 129u);
    EXPECT_EQ(getCustomPropertyType(129), &second);
    EXPECT_EQ(getCustomPropertyType(130), nullptr);
    EXPECT_EQ(getCustomPropertyType(127), nullptr);
    EXPECT_EQ(getCustomPropertyType(144), nullptr);
    EXPECT_EQ(findCustomPropertyType("unknown"), nullptr);
    // The type name is the general word for any custom type; the handler's own name, "second",
    // comes from getName.
    EXPECT_STREQ(propertyTypeName(129), "custom");

    u32 field = 0;
    DvProperty direct(nullptr, "f", "second", &field, PA::Config);
    EXPECT_EQ(direct.type(), 129u);
    EXPECT_EQ(direct.attributes(), PA::Config);
    DvProperty unknown(nullptr, "f", "no such type", &field);
    // An unknown name does not fail: the entry gets 128, the number of the first slot.
    EXPECT_EQ(unknown.type(), 128u);
    // Both functions are null, yet the entry counts as an accessor, so that state comes from how
    // it was constructed and not from having a getter.
    DvProperty accessor(nullptr, "a", "second", static_cast<PropertyFunction>(nullptr), nullptr);
    EXPECT_EQ(accessor.type(), 129u);
    EXPECT_TRUE(accessor.isAccessor());

    // All 16 slots taken: a further registration is ignored.
    std::vector<std::unique_ptr<Named>> fill;
    // Two slots are in use, so fourteen more fill all sixteen. The handlers are allocated one by
    // one because the registry keeps their addresses, which must not move when the vector grows.
    for (int i = 0; i < 14; ++i) {
        fill.push_back(std::make_unique<Named>("filler"));
        registerCustomPropertyType(fill.back().get());
    }
    Named late("late");
    registerCustomPropertyType(&late);
    EXPECT_EQ(findCustomPropertyType("late"), nullptr);
    // The registry outlives this test while the handlers do not, so they have to be taken out
    // before they are destroyed. late never got a slot and needs no removal.
    for (auto& handler : fill)
        unregisterCustomPropertyType(handler.get());
    unregisterCustomPropertyType(&second);
    EXPECT_EQ(getCustomPropertyType(129), nullptr);
    // Removing the other handlers does not renumber this one, so entries that already carry its
    // number stay valid.
    EXPECT_EQ(getCustomPropertyType(128), &testTokenPropertyType());
}
