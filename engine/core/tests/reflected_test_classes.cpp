/*
 * Defines a reflected object that carries a field for many property types, plus the handler of one
 * custom type, so that property code can be run against known values. registerProperties turns the
 * fields into list entries that point back into the object, fillSample writes values computed from
 * a seed, and firstDifference compares two objects and names the first mismatch. A new field has
 * to be added to all three functions, or it is left out of saving, filling or comparing.
 * Registration of the classes and of the token handler comes before any of this.
 */
#include "engine/core/tests/reflected_test_classes.h"

#include "engine/core/reflection/property_accessors.h"

#include <bit>
#include <cstring>

DV_DEFINE_CLASS(ReflectedChild)
DV_DEFINE_CLASS(ReflectedAllTypes)

namespace {

// Token values are pointers into this array, so an element's address is its identity. Two fields
// holding the same token hold the same address.
constexpr TestToken kTokens[3] = {{"alpha"}, {"beta"}, {"gamma"}};

using PT = PropertyType;
namespace PA = PropertyAttribute;

} // namespace

const TestToken* testTokens() {
    return kTokens;
}

// Linear search by text. A null name matches nothing, and so does "null", which is how a null
// token written by toTexts comes back as null in fromTexts.
const TestToken* findTestToken(const char* name) {
    for (const TestToken& token : kTokens) {
        if (name && std::strcmp(token.name, name) == 0)
            return &token;
    }
    return nullptr;
}

// Writes one pair and returns 1, so pairs needs room for at least one element. The token pointer
// is fetched through the getter for accessor entries and from the element's memory otherwise.
u32 TestTokenPropertyType::toTexts(const DvProperty& property, PropertyTextPair* pairs) {
    const TestToken* token = nullptr;
    if (property.isAccessor()) {
        // The getter is handed token as a place for its result, but the returned address is what
        // counts. A null return leaves token null.
        const void* value = property.accessorGet(&token);
        if (value)
            std::memcpy(&token, value, sizeof token);
    } else if (const void* at = property.elementAddress()) {
        // The address leads to the stored pointer, not to the TestToken itself, so the bytes
        // copied are those of a pointer.
        std::memcpy(&token, at, sizeof token);
    }
    // A stored null pointer and an entry without an address both come out as "null".
    pairs[0] = {"token", token ? token->name : "null"};
    return 1;
}

// Uses the text of the first pair alone and does not check that pair's name. An empty pair list,
// an unknown text and "null" all store a null token, replacing what was there.
void TestTokenPropertyType::fromTexts(DvProperty& property, const PropertyTextPair* pairs, u32 count) {
    // The count is tested first, so pairs is not read when count is 0.
    const TestToken* token = count > 0 ? findTestToken(pairs[0].text) : nullptr;
    if (property.isAccessor())
        property.accessorSet(&token);
    else if (void* at = property.elementAddress())
        std::memcpy(at, &token, sizeof token);
}

// The handler is built on the first call and keeps one address until the program ends, which
// matters because registration passes that address on.
TestTokenPropertyType& testTokenPropertyType() {
    static TestTokenPropertyType handler;
    return handler;
}

void registerReflectedTestClasses() {
    static bool registered = false;
    if (registered)
        return;
    // Set before the registrations, so a second call returns without registering the same names
    // again.
    registered = true;
    registerClass<ReflectedChild>("ReflectedChild", &DvObject::sDTI);
    registerClass<ReflectedAllTypes>("ReflectedAllTypes", &DvObject::sDTI);
    // The mpToken entry names its type with the text "testtoken", which is what this handler's
    // getName() returns. The two texts have to stay equal.
    registerCustomPropertyType(&testTokenPropertyType());
}

// The base class's entries go first, then this class's own. The entries receive this and field
// addresses, so they are meaningful just as long as the object lives. fillSample looks up "mValue"
// and "mLabel" by these types and names.
void ReflectedChild::registerProperties(DvPropertyList* list) {
    DvObject::registerProperties(list);
    list->append(DvProperty(this, "mValue", PT::U32, 0, &mValue));
    list->append(DvProperty(this, "mLabel", PT::String, 0, &mLabel));
    // The address passed is that of the pointer, so the reference itself can be replaced.
    // ReflectedChild does not delete what mpNext points to.
    list->append(DvProperty(this, "mpNext", PT::ClassRef, 0, &mpNext));
}

// Frees the referenced children; null slots are harmless to delete. The three pointers must be
// distinct objects, since a child stored in two slots would be deleted twice. Chains hanging from
// mpNext are not followed.
ReflectedAllTypes::~ReflectedAllTypes() {
    delete mpRef;
    for (ReflectedChild* child : mpRefArray)
        delete child;
}

void ReflectedAllTypes::registerProperties(DvPropertyList* list) {
    DvObject::registerProperties(list);
    // Shorthand for a single value stored directly in a field. It accepts a pointer to any type,
    // so nothing in the lambda ties the type tag to the field; the pair has to be matched by hand.
    auto add = [&](const char* name, PropertyType type, auto* field, u32 attributes = 0) {
        list->append(DvProperty(this, name, type, attributes, field));
    };
    // An embedded object is described by its own address, while the reference below passes the
    // address of the pointer.
    add("mChild", PT::Class, &mChild);
    add("mpRef", PT::ClassRef, &mpRef);
    // Opens a group that the GroupEnd entry after mF64 closes. Neither has a field behind it;
    // their positions in the list alone decide which entries lie between them.
    list->append(DvProperty::makeStructural(this, PT::Group, "Numbers", PA::Tool0004));
    add("mBool", PT::Bool, &mBool);
    add("mU8", PT::U8, &mU8);
    add("mU16", PT::U16, &mU16);
    add("mU32", PT::U32, &mU32);
    add("mU64", PT::U64, &mU64);
    add("mS8", PT::S8, &mS8);
    add("mS16", PT::S16, &mS16);
    add("mS32", PT::S32, &mS32);
    add("mS64", PT::S64, &mS64);
    add("mF32", PT::F32, &mF32);
    add("mF64", PT::F64, &mF64);
    list->append(DvProperty::makeStructural(this, PT::GroupEnd, ""));
    add("mString", PT::String, &mString);
    add("mColor", PT::Color, &mColor, PA::Tool0800);
    add("mPoint", PT::Point, &mPoint);
    add("mSize", PT::Size, &mSize);
    add("mRect", PT::Rect, &mRect);
    add("mMatrix44", PT::Matrix44, &mMatrix44);
    add("mVector3", PT::Vector3, &mVector3);
    add("mVector4", PT::Vector4, &mVector4);
    add("mQuaternion", PT::Quaternion, &mQuaternion);
    add("mProperty", PT::Property, &mProperty);
    // An event has a function instead of a value: firing it runs onReset, which increments
    // mEventCount.
    list->append(DvProperty::makeEvent(this, "Reset", PT::Event, propertyEvent<&ReflectedAllTypes::onReset>(),
                                       PA::Tool0008));
    // The count is read while the list is being built and does not follow later changes.
    // Registering after fillSample gives 2; entries appended to mPropertyList afterwards need a
    // new registration to be counted.
    list->append(DvProperty(this, "mPropertyList", PT::PropertyList, PA::Array, &mPropertyList,
                            mPropertyList.count()));
    add("mCString", PT::CString, &mCString, PA::Transient);
    add("mTime", PT::Time, &mTime);
    add("mFloat2", PT::Float2, &mFloat2);
    add("mFloat3", PT::Float3, &mFloat3);
    add("mFloat4", PT::Float4, &mFloat4);
    add("mFloat3x3", PT::Float3x3, &mFloat3x3);
    add("mFloat4x3", PT::Float4x3, &mFloat4x3);
    add("mFloat4x4", PT::Float4x4, &mFloat4x4);
    add("mEaseCurve", PT::EaseCurve, &mEaseCurve);
    add("mLine", PT::Line, &mLine);
    add("mLineSegment", PT::LineSegment, &mLineSegment);
    add("mRay", PT::Ray, &mRay);
    add("mPlane", PT::Plane, &mPlane);
    add("mSphere", PT::Sphere, &mSphere);
    add("mCapsule", PT::Capsule, &mCapsule);
    // A second entry for memory that mCapsule already covers, so writing through either one
    // changes the other. NoBinary marks this duplicate.
    add("mCapsule.p1", PT::Vector3, &mCapsule.p1, PA::NoBinary);
    add("mAabb", PT::Aabb, &mAabb);
    add("mObb", PT::Obb, &mObb);
    add("mCylinder", PT::Cylinder, &mCylinder);
    add("mTriangle", PT::Triangle, &mTriangle);
    add("mCone", PT::Cone, &mCone);
    add("mTorus", PT::Torus, &mTorus);
    add("mEllipsoid", PT::Ellipsoid, &mEllipsoid);
    add("mRange", PT::Range, &mRange);
    add("mRangeF", PT::RangeF, &mRangeF);
    add("mRangeU16", PT::RangeU16, &mRangeU16);
    add("mHermiteCurve", PT::HermiteCurve, &mHermiteCurve, PA::Tool0800);
    add("mFloat3x4", PT::Float3x4, &mFloat3x4);
    add("mLineSegment4", PT::LineSegment4, &mLineSegment4);
    add("mAabb4", PT::Aabb4, &mAabb4);
    add("mOscillator", PT::Oscillator, &mOscillator);
    add("mVariable", PT::Variable, &mVariable);
    add("mVector2", PT::Vector2, &mVector2);
    add("mMatrix33", PT::Matrix33, &mMatrix33);
    add("mRect3dXZ", PT::Rect3dXZ, &mRect3dXZ);
    add("mRect3d", PT::Rect3d, &mRect3d);
    add("mRect3dCollision", PT::Rect3dCollision, &mRect3dCollision);
    add("mPlaneXZ", PT::PlaneXZ, &mPlaneXZ);
    add("mRayY", PT::RayY, &mRayY);
    add("mPointF", PT::PointF, &mPointF);
    add("mSizeF", PT::SizeF, &mSizeF);
    add("mRectF", PT::RectF, &mRectF);

    // Plain arrays pass their first element and a count written by hand, which must agree with the
    // array sizes in the class.
    list->append(DvProperty(this, "mU32Array", PT::U32, PA::Array, mU32Array, 4));
    list->append(DvProperty(this, "mVector3Array", PT::Vector3, PA::Array, mVector3Array, 3));
    list->append(DvProperty(this, "mStringArray", PT::String, PA::Array, mStringArray, 2));
    list->append(DvProperty(this, "mpRefArray", PT::ClassRef, PA::Array, mpRefArray, 2));
    // A custom entry gives its type as a text in place of a PropertyType. The field holds a
    // pointer, and the handler reads and writes that pointer.
    list->append(DvProperty(this, "mpToken", "testtoken", &mpToken));

    // Accessor entries carry functions rather than a field address, so reads and writes go through
    // the named methods.
    list->append(DvProperty(this, PT::U32, "AccU32", propertyGetter<PT::U32, &ReflectedAllTypes::accU32>(),
                            propertySetter<PT::U32, &ReflectedAllTypes::setAccU32>()));
    list->append(DvProperty(this, PT::Vector3, "AccVector3",
                            propertyGetter<PT::Vector3, &ReflectedAllTypes::accVector3>(),
                            propertySetter<PT::Vector3, &ReflectedAllTypes::setAccVector3>()));
    list->append(DvProperty(this, PT::String, "AccString",
                            propertyGetter<PT::String, &ReflectedAllTypes::accString>(),
                            propertySetter<PT::String, &ReflectedAllTypes::setAccString>()));
    // An array behind functions. setAccFloat drops an index at or past the current count, so a
    // writer resizes first and then sets elements. resizeAccFloats stops at the 8 slots: asking
    // for 10 gives 8.
    list->append(DvProperty(this, PT::F32, "AccFloats",
                            propertyGetter<PT::F32, &ReflectedAllTypes::accFloat>(),
                            propertySetter<PT::F32, &ReflectedAllTypes::setAccFloat>(), PA::Array,
                            propertyCountGetter<&ReflectedAllTypes::accFloatCount>(),
                            propertyResizer<&ReflectedAllTypes::resizeAccFloats>()));
    // The null setter makes this entry readable but not writable. Its value is mU32 + 1, so after
    // fillSample(1) it reads 4000000002.
    list->append(DvProperty(this, PT::U32, "ReadOnly",
                            propertyGetter<PT::U32, &ReflectedAllTypes::readOnlyU32>(), nullptr,
                            PA::Bookkeeping | PA::Transient));
}

// Fills the object in place and may be called repeatedly. Neither mEventCount nor the children's
// mpNext is touched.
void ReflectedAllTypes::fillSample(u32 seed) {
    const s32 s = static_cast<s32>(seed);
    const f32 f = static_cast<f32>(seed);

    mChild.mValue = 100 + seed;
    formatString(mChild.mLabel, "child %u", seed);
    // Allocated on the first call and reused afterwards, so a second fill neither leaks the child
    // nor changes its address.
    if (!mpRef)
        mpRef = new ReflectedChild();
    mpRef->mValue = 200 + seed;
    formatString(mpRef->mLabel, "ref %u", seed);

    mBool = (seed & 1) != 0;
    // Stays within 150 to 249, which fits a u8 but not an s8, so a reader that took the byte as
    // signed would give another value. mU16, mU32 and mU64 likewise lie in the upper half of their
    // ranges.
    mU8 = static_cast<u8>(150 + seed % 100);
    mU16 = static_cast<u16>(60000 + seed);
    mU32 = 4000000000u + seed;
    mU64 = 0x123456789ABCull * seed + 0x8000000000000000ull;
    // Runs from -20 down to -119, inside the s8 range for any seed up to 100.
    mS8 = static_cast<s8>(-20 - s % 100);
    mS16 = static_cast<s16>(-30000 + s);
    mS32 = -2000000000 + s;
    mS64 = -0x123456789ABCll * s;
    // Quarters, halves and eighths have exact binary forms: seed 3 gives 1.25 here and 4.625 in
    // mF64.
    mF32 = f * 0.25f + 0.5f;
    mF64 = f * 1.5 + 0.125;
    formatString(mString, "text %u", seed);
    // The seed takes the low byte, so seed 5 gives 0x11223305. A seed above 255 would spill into
    // the next byte.
    mColor = 0x11223300u | seed;
    mPoint = {s, -s};
    mSize = {2 * s, 3 * s};
    mRect = {s, s + 1, -s, s + 3};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            // The elements count up here and down in mFloat4x4, so swapped rows and columns or
            // swapped matrices show. With seed 5, element [1][2] is 11 here and -1 there.
            mMatrix44.m[r][c] = f + static_cast<f32>(r * 4 + c);
            mFloat4x4.m[r][c] = f - static_cast<f32>(r * 4 + c);
        }
    mVector3 = {f, f + 0.5f, -f, 0.0f};
    mVector4 = {f, 2.0f, 3.0f, -f};
    mQuaternion = {0.5f, 0.5f, 0.5f, f};

    DvPropertyList childEntries;
    mChild.registerProperties(&childEntries);
    // find's result is dereferenced without a test, so type and name must match an entry that
    // ReflectedChild::registerProperties appends.
    mProperty = *childEntries.find(PT::U32, "mValue");
    // The copy took over links that belong to childEntries, a local list that is gone when this
    // function returns. They are cleared so that mProperty stands alone.
    mProperty.mpNewer = mProperty.mpOlder = nullptr;
    // Emptied first, so that a repeated fill ends with two entries and not four.
    mPropertyList.clear();
    // Label before value is the reverse of the order in which ReflectedChild registers them, so a
    // reordered list can be told from this one. firstDifference compares entries by position.
    mPropertyList.append(*childEntries.find(PT::String, "mLabel"));
    mPropertyList.append(*childEntries.find(PT::U32, "mValue"));

    mCString = "static text";
    // The seed is widened to s64 before the multiplication. Seed 2 gives 1700007200.
    mTime = DvTime(1700000000 + static_cast<s64>(seed) * 3600);
    mFloat2 = {f, -0.5f};
    mFloat3 = {f, 1.0f, 2.0f};
    mFloat4 = {f, 1.0f, 2.0f, 3.0f};
    for (int i = 0; i < 9; ++i)
        mFloat3x3[i] = f + static_cast<f32>(i);
    for (int i = 0; i < 12; ++i) {
        mFloat4x3[i] = f * 2.0f + static_cast<f32>(i);
        mFloat3x4[i] = f * 3.0f + static_cast<f32>(i);
    }
    mEaseCurve = {0.25f, f};
    mLine = {{f, 1.0f, 2.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}};
    mLineSegment = {{f, 1.0f, 2.0f, 0.0f}, {3.0f, 4.0f, f, 0.0f}};
    mRay = {{-f, 1.0f, 2.0f, 0.0f}, {0.0f, 0.0f, -1.0f, 0.0f}};
    mPlane = {0.0f, 1.0f, 0.0f, -f};
    mSphere = {f, 2.0f, 3.0f, 0.5f};
    // The trailing {} zeroes the last member, which takes part in the byte comparison of
    // firstDifference.
    mCapsule = Capsule{{f, 0.0f, 0.0f, 0.0f}, {f, 5.0f, 0.0f, 0.0f}, 0.75f, {}};
    mAabb = {{-f, -1.0f, -2.0f, 0.0f}, {f, 1.0f, 2.0f, 0.0f}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            mObb.coord.m[r][c] = r == c ? 1.0f : 0.0f;
    // The loops above made an identity matrix; the offset goes into row 3, so the box keeps its
    // axes and moves by f along x.
    mObb.coord.m[3][0] = f;
    mObb.extent = {1.0f, 2.0f, f, 0.0f};
    mCylinder = Capsule{{0.0f, f, 0.0f, 0.0f}, {0.0f, f + 2.0f, 0.0f, 0.0f}, 1.25f, {}};
    mTriangle = {{{0.0f, 0.0f, f, 0.0f}, {1.0f, 0.0f, f, 0.0f}, {0.0f, 1.0f, f, 0.0f}}};
    mCone = {{f, 0.0f, 0.0f, 1.0f}, {f, 3.0f, 0.0f, 0.5f}};
    mTorus = {{f, 1.0f, 2.0f, 4.0f}, {0.0f, 1.0f, 0.0f, 0.5f}};
    mEllipsoid = {{f, 1.0f, 2.0f, 0.0f}, {3.0f, 2.0f, 1.0f, 0.0f}};
    mRange = {s, 10 + s};
    mRangeF = {f * 0.5f, 2.5f};
    // Two 16-bit numbers in one word, the first in the low half. Seed 5 gives 5 and 1005, stored
    // as 0x03ED0005.
    mRangeU16 = static_cast<u32>(seed) | (static_cast<u32>(1000 + seed) << 16);
    for (int k = 0; k < 8; ++k) {
        mHermiteCurve.pos[k] = static_cast<f32>(k) / 8.0f;
        mHermiteCurve.val[k] = f + static_cast<f32>(k);
    }
    // Pointers to the twelve rows of both structures let one loop fill them. The factor 100 keeps
    // the two apart: the offsets from f are 0 to 23 in the first and 100 to 123 in the second.
    f32* lanes[2][6] = {{mLineSegment4.x0, mLineSegment4.y0, mLineSegment4.z0, mLineSegment4.x1,
                         mLineSegment4.y1, mLineSegment4.z1},
                        {mAabb4.x0, mAabb4.y0, mAabb4.z0, mAabb4.x1, mAabb4.y1, mAabb4.z1}};
    for (int v = 0; v < 2; ++v)
        for (int row = 0; row < 6; ++row)
            for (int lane = 0; lane < 4; ++lane)
                lanes[v][row][lane] = f + static_cast<f32>(v * 100 + row * 4 + lane);
    // Starts from the defaults, so members not assigned below have the same value in two filled
    // objects.
    mOscillator = Oscillator{};
    mOscillator.mWaveform = 3;
    mOscillator.mBaseValue = f;
    mOscillator.mValue = f;
    mOscillator.mAmplitude = 2.0f;
    mOscillator.mUnitsPerSecond = 60.0f;
    mOscillator.mFrequency = 0.5f;
    mOscillator.mEnable = 1;
    mOscillator.mEnvTime = 1.5f;
    // Type 2 means the word holds the bits of an f32. Seed 1 stores 1.25 as 0x3FA00000.
    mVariable = {2, std::bit_cast<u32>(f + 0.25f)};
    mVector2 = {f, 7.0f};
    // Rows (a, b, 0, 0), (c, d, 0, 0), (tx, ty, 1, 0).
    const f32 matrix33[12] = {1.0f, f, 0.0f, 0.0f, -f, 1.0f, 0.0f, 0.0f, 3.0f, 4.0f, 1.0f, 0.0f};
    std::memcpy(mMatrix33, matrix33, sizeof mMatrix33);
    // Centre (f, 2), size (4, 6), height 3.
    mRect3dXZ =
        Rect3dXZ{{{f - 2.0f, -1.0f}, {f - 2.0f, 5.0f}, {f + 2.0f, -1.0f}, {f + 2.0f, 5.0f}}, 3.0f, {}};
    mRect3d = {{0.0f, 1.0f, 0.0f, 2.0f}, {f, 2.0f, 3.0f, 4.0f}};
    // Normal +Y, centre (f, 2, 3), size (2, 4).
    mRect3dCollision = Rect3dCollision{};
    // The members below all follow from these corners and must change with them: edge1 is corner 2
    // minus corner 0, edge2 is corner 1 minus corner 0, then come their lengths and unit
    // directions. The plane's last number is -2 because every corner has y = 2, and 2 * 1 - 2 = 0.
    mRect3dCollision.corners[0] = {f - 1.0f, 2.0f, 1.0f, 0.0f};
    mRect3dCollision.corners[1] = {f - 1.0f, 2.0f, 5.0f, 0.0f};
    mRect3dCollision.corners[2] = {f + 1.0f, 2.0f, 1.0f, 0.0f};
    mRect3dCollision.corners[3] = {f + 1.0f, 2.0f, 5.0f, 0.0f};
    mRect3dCollision.plane = {0.0f, 1.0f, 0.0f, -2.0f};
    mRect3dCollision.edge1 = {2.0f, 0.0f, 0.0f, 0.0f};
    mRect3dCollision.edge2 = {0.0f, 0.0f, 4.0f, 0.0f};
    mRect3dCollision.edgeLength[0] = 2.0f;
    mRect3dCollision.edgeLength[1] = 4.0f;
    mRect3dCollision.unitEdge1 = {1.0f, 0.0f, 0.0f, 0.0f};
    mRect3dCollision.unitEdge2 = {0.0f, 0.0f, 1.0f, 0.0f};
    mPlaneXZ = -f;
    mRayY = {f, 10.0f, 2.0f, -1.0f};
    mPointF = {f, 0.5f};
    mSizeF = {8.0f, f};
    mRectF = {f, 1.0f, f + 2.0f, 3.0f};

    for (u32 i = 0; i < 4; ++i)
        mU32Array[i] = seed * 10 + i;
    for (u32 i = 0; i < 3; ++i)
        mVector3Array[i] = {f, static_cast<f32>(i), 1.0f, 0.0f};
    formatString(mStringArray[0], "first %u", seed);
    formatString(mStringArray[1], "second %u", seed);
    for (u32 i = 0; i < 2; ++i) {
        if (!mpRefArray[i])
            mpRefArray[i] = new ReflectedChild();
        // The label of these children is not set, so they differ from mpRef in having no text of
        // their own.
        mpRefArray[i]->mValue = 300 + seed + i;
    }
    // Cycles through the tokens without giving null: seed 5 picks index 2, "gamma".
    mpToken = &testTokens()[seed % 3];

    mAccU32 = 500 + seed;
    mAccVector3 = {1.0f, f, 2.0f, 0.0f};
    formatString(mAccString, "accessor %u", seed);
    mAccFloatCount = 3;
    // Writes all eight slots, those past the count too, because firstDifference compares the whole
    // array. Seed 5 gives 5, 5.5, 6 and then zeros.
    for (u32 i = 0; i < 8; ++i)
        mAccFloats[i] = i < 3 ? f + static_cast<f32>(i) * 0.5f : 0.0f;
}

namespace {

// Two null pointers are equal and one null is a difference. Value and label decide the rest;
// mpNext is not followed.
bool sameChild(const ReflectedChild* a, const ReflectedChild* b) {
    if (!a || !b)
        return a == b;
    return a->mValue == b->mValue && a->mLabel.compare(b->mLabel.text()) == 0;
}

// Entries of two different objects have different owner addresses, so just the presence of an
// owner is compared. A null name counts as an empty one, and the values behind the entries are not
// read.
bool sameEntry(const DvProperty& a, const DvProperty& b) {
    if ((a.mpOwner == nullptr) != (b.mpOwner == nullptr))
        return false;
    if (a.mFlags != b.mFlags || a.mIndex != b.mIndex)
        return false;
    return std::strcmp(a.mName ? a.mName : "", b.mName ? b.mName : "") == 0;
}

// Compares the stored bytes, padding and spare components included, so 0.0 and -0.0 differ.
// Strings and owned pointers need their own comparison, since their bytes can differ for equal
// content.
template <class V> bool sameBytes(const V& a, const V& b) {
    return std::memcmp(&a, &b, sizeof(V)) == 0;
}

} // namespace

std::string ReflectedAllTypes::firstDifference(const ReflectedAllTypes& o) const {
// Returns from the enclosing function with the field's own name as text, and relies on the
// parameter being called o.
#define DV_SAME_BYTES(field)                                                                                 \
    if (!sameBytes(field, o.field))                                                                          \
        return #field;
    if (!sameChild(&mChild, &o.mChild))
        return "mChild";
    if (!sameChild(mpRef, o.mpRef))
        return "mpRef";
    DV_SAME_BYTES(mBool)
    DV_SAME_BYTES(mU8)
    DV_SAME_BYTES(mU16)
    DV_SAME_BYTES(mU32)
    DV_SAME_BYTES(mU64)
    DV_SAME_BYTES(mS8)
    DV_SAME_BYTES(mS16)
    DV_SAME_BYTES(mS32)
    DV_SAME_BYTES(mS64)
    DV_SAME_BYTES(mF32)
    DV_SAME_BYTES(mF64)
    if (mString.compare(o.mString.text()) != 0)
        return "mString";
    DV_SAME_BYTES(mColor)
    DV_SAME_BYTES(mPoint)
    DV_SAME_BYTES(mSize)
    DV_SAME_BYTES(mRect)
    DV_SAME_BYTES(mMatrix44)
    DV_SAME_BYTES(mVector3)
    DV_SAME_BYTES(mVector4)
    DV_SAME_BYTES(mQuaternion)
    if (!sameEntry(mProperty, o.mProperty))
        return "mProperty";
    // Equal counts are established first, so the index in the loop below is valid for both lists.
    if (mPropertyList.count() != o.mPropertyList.count())
        return "mPropertyList";
    for (u32 i = 0; i < mPropertyList.count(); ++i) {
        if (!sameEntry(*mPropertyList.getAt(i), *o.mPropertyList.getAt(i)))
            return "mPropertyList";
    }
    // mCString is passed over between the entry list and this field, so a difference there is not
    // reported.
    DV_SAME_BYTES(mTime)
    DV_SAME_BYTES(mFloat2)
    DV_SAME_BYTES(mFloat3)
    DV_SAME_BYTES(mFloat4)
    DV_SAME_BYTES(mFloat3x3)
    DV_SAME_BYTES(mFloat4x3)
    DV_SAME_BYTES(mFloat4x4)
    DV_SAME_BYTES(mEaseCurve)
    DV_SAME_BYTES(mLine)
    DV_SAME_BYTES(mLineSegment)
    DV_SAME_BYTES(mRay)
    DV_SAME_BYTES(mPlane)
    DV_SAME_BYTES(mSphere)
    DV_SAME_BYTES(mCapsule)
    DV_SAME_BYTES(mAabb)
    DV_SAME_BYTES(mObb)
    DV_SAME_BYTES(mCylinder)
    DV_SAME_BYTES(mTriangle)
    DV_SAME_BYTES(mCone)
    DV_SAME_BYTES(mTorus)
    DV_SAME_BYTES(mEllipsoid)
    DV_SAME_BYTES(mRange)
    DV_SAME_BYTES(mRangeF)
    DV_SAME_BYTES(mRangeU16)
    DV_SAME_BYTES(mHermiteCurve)
    DV_SAME_BYTES(mFloat3x4)
    DV_SAME_BYTES(mLineSegment4)
    DV_SAME_BYTES(mAabb4)
    DV_SAME_BYTES(mOscillator)
    DV_SAME_BYTES(mVariable)
    DV_SAME_BYTES(mVector2)
    DV_SAME_BYTES(mMatrix33)
    DV_SAME_BYTES(mRect3dXZ)
    DV_SAME_BYTES(mRect3d)
    DV_SAME_BYTES(mRect3dCollision)
    DV_SAME_BYTES(mPlaneXZ)
    DV_SAME_BYTES(mRayY)
    DV_SAME_BYTES(mPointF)
    DV_SAME_BYTES(mSizeF)
    DV_SAME_BYTES(mRectF)
    DV_SAME_BYTES(mU32Array)
    DV_SAME_BYTES(mVector3Array)
    for (int i = 0; i < 2; ++i) {
        if (mStringArray[i].compare(o.mStringArray[i].text()) != 0)
            return "mStringArray";
        if (!sameChild(mpRefArray[i], o.mpRefArray[i]))
            return "mpRefArray";
    }
    // Compares the pointers, which is enough because testTokens() and findTestToken() both hand
    // out addresses in the same array.
    DV_SAME_BYTES(mpToken)
    DV_SAME_BYTES(mAccU32)
    DV_SAME_BYTES(mAccVector3)
    if (mAccString.compare(o.mAccString.text()) != 0)
        return "mAccString";
    DV_SAME_BYTES(mAccFloatCount)
    DV_SAME_BYTES(mAccFloats)
#undef DV_SAME_BYTES
    return {};
}
