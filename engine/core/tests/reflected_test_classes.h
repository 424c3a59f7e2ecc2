#pragma once

// Reflected classes for tests of the property system and of everything built on it (copying, the
// binary and XML object formats). ReflectedAllTypes has a field of every value type, in type-number
// order, plus arrays, accessor entries, structural entries, an embedded and a referenced object and a
// custom-type entry. Call registerReflectedTestClasses() before use (once is enough; later calls do
// nothing).

#include "engine/core/reflection/property_list.h"
#include "engine/core/system/dv_time.h"
#include "engine/core/text/dv_string.h"

#include <string>

class ReflectedChild : public DvObject {
    DV_DECLARE_CLASS(ReflectedChild)
public:
    void registerProperties(DvPropertyList* list) override;

    u32 mValue = 0;
    DvString mLabel;
    ReflectedChild* mpNext = nullptr; // "classref", a chain of children
};

// A named token, the value of the test custom type "testtoken" (a pointer to one of tokens()).
struct TestToken {
    const char* name;
};
// The three tokens "alpha", "beta", "gamma".
const TestToken* testTokens();
// The token named `name`, or null.
const TestToken* findTestToken(const char* name);

// The custom type "testtoken": its texts are ("token", the token's name, or "null").
class TestTokenPropertyType final : public CustomPropertyType {
public:
    const char* getName() const override { return "testtoken"; }
    u32 toTexts(const DvProperty& property, PropertyTextPair* pairs) override;
    void fromTexts(DvProperty& property, const PropertyTextPair* pairs, u32 count) override;
};

class ReflectedAllTypes : public DvObject {
    DV_DECLARE_CLASS(ReflectedAllTypes)
public:
    struct Variable {
        u32 type; // 0 u32, 1 s32, 2 f32
        u32 bits;
    };

    ReflectedAllTypes() = default;
    ~ReflectedAllTypes() override;

    void registerProperties(DvPropertyList* list) override;

    // Distinct values in every field, derived from `seed` (1 to 100 keeps every number exact in the
    // text forms): points have 0 fourth components, reserved words are 0, derived fields consistent.
    void fillSample(u32 seed);
    // The name of the first field whose value differs from `other`'s, or empty when all are equal.
    // Object pointers compare by the pointed objects' values; entries by owner, name and type.
    std::string firstDifference(const ReflectedAllTypes& other) const;

    ReflectedChild mChild;           // "class"
    ReflectedChild* mpRef = nullptr; // "classref", owned (deleted with this object)
    bool mBool = false;
    u8 mU8 = 0;
    u16 mU16 = 0;
    u32 mU32 = 0;
    u64 mU64 = 0;
    s8 mS8 = 0;
    s16 mS16 = 0;
    s32 mS32 = 0;
    s64 mS64 = 0;
    f32 mF32 = 0.0f;
    f64 mF64 = 0.0;
    DvString mString;
    u32 mColor = 0;
    Int2 mPoint;
    Int2 mSize;
    Int4 mRect;
    Matrix44 mMatrix44;
    Vector3 mVector3;
    Vector4 mVector4;
    Vector4 mQuaternion;
    DvProperty mProperty;         // "property": an entry of mChild
    DvPropertyList mPropertyList; // "propertylist": entries of mChild
    const char* mCString = "";    // "cstring" (Transient, as every direct one)
    DvTime mTime;
    Float2 mFloat2;
    Float3 mFloat3;
    Vector4 mFloat4;
    f32 mFloat3x3[9] = {};
    f32 mFloat4x3[12] = {};
    Matrix44 mFloat4x4;
    Float2 mEaseCurve;
    Vector3Pair mLine;
    Vector3Pair mLineSegment;
    Vector3Pair mRay;
    Vector4 mPlane;
    Vector4 mSphere;
    Capsule mCapsule;
    Vector3Pair mAabb;
    Obb mObb;
    Capsule mCylinder;
    Triangle mTriangle;
    Vector4Pair mCone;
    Vector4Pair mTorus;
    Vector3Pair mEllipsoid;
    Int2 mRange;
    Float2 mRangeF;
    u32 mRangeU16 = 0;
    HermiteCurve mHermiteCurve;
    f32 mFloat3x4[12] = {};
    LineSegment4 mLineSegment4;
    LineSegment4 mAabb4;
    Oscillator mOscillator;
    Variable mVariable{};
    Float2 mVector2;
    f32 mMatrix33[12] = {};
    Rect3dXZ mRect3dXZ;
    Vector4Pair mRect3d;
    Rect3dCollision mRect3dCollision;
    f32 mPlaneXZ = 0.0f;
    Vector4 mRayY;
    Float2 mPointF;
    Float2 mSizeF;
    Vector4 mRectF;

    u32 mU32Array[4] = {};              // "u32" Array
    Vector3 mVector3Array[3];           // "vector3" Array
    DvString mStringArray[2];           // "string" Array
    ReflectedChild* mpRefArray[2] = {}; // "classref" Array, owned
    const TestToken* mpToken = nullptr; // custom "testtoken"

    // Reached through accessor entries.
    u32 accU32() const { return mAccU32; }
    void setAccU32(u32 v) { mAccU32 = v; }
    const Vector3& accVector3() const { return mAccVector3; }
    void setAccVector3(const Vector3& v) { mAccVector3 = v; }
    const DvString& accString() const { return mAccString; }
    void setAccString(const DvString& v) { mAccString = v; }
    f32 accFloat(u32 index) const { return index < mAccFloatCount ? mAccFloats[index] : 0.0f; }
    void setAccFloat(f32 v, u32 index) {
        if (index < mAccFloatCount)
            mAccFloats[index] = v;
    }
    u32 accFloatCount() const { return mAccFloatCount; }
    void resizeAccFloats(u32 n) { mAccFloatCount = n < 8 ? n : 8; }
    u32 readOnlyU32() const { return mU32 + 1; }

    u32 mAccU32 = 0;
    Vector3 mAccVector3;
    DvString mAccString;
    f32 mAccFloats[8] = {};
    u32 mAccFloatCount = 0;

    u32 mEventCount = 0; // counts "Reset" events
    void onReset() { ++mEventCount; }
};

void registerReflectedTestClasses();
TestTokenPropertyType& testTokenPropertyType();
