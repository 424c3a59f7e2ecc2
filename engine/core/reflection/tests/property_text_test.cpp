/*
 * Converts reflected values to labelled texts and back, and checks the exact wording, the ranges
 * accepted and what a refused text leaves behind. The fixture registers one sample object in a
 * list; tests fetch an entry by name, write it with propertyValueToText or feed it label and text
 * pairs through read, and then look at the object's fields directly. Two rules run through the
 * cases: a missing field counts as an empty text, and a malformed one leaves the old value in
 * place. Times depend on the process's time zone, so the fixture fixes it to UTC and one test
 * switches to another zone.
 */
#include "engine/core/reflection/property_text.h"
#include "engine/core/tests/reflected_test_classes.h"
#include "engine/core/tests/scoped_time_zone.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using PT = PropertyType;

// Gives the fields in their stored order as "label=text" words with one space between them, so a
// single string comparison covers labels, order and texts. No fields give an empty string.
std::string joined(const PropertyValueText& text) {
    std::string out;
    for (u32 i = 0; i < text.count(); ++i) {
        if (i)
            out += ' ';
        out += text[i].label;
        out += '=';
        out += text[i].text;
    }
    return out;
}

// The entries in the list point into object, so refilling object or assigning its fields directly
// is seen through them without registering again. Members are destroyed in reverse order: the list
// goes before the object it points into, and the time zone is given up last.
class PropertyText : public ::testing::Test {
protected:
    void SetUp() override {
        registerReflectedTestClasses();
        object.fillSample(3);
        object.registerProperties(&list);
    }

    // A function that returns a value cannot use ASSERT, so an unknown name is reported with
    // EXPECT and the caller gets the dummy entry instead of a null reference.
    DvProperty& entry(const char* name) {
        DvProperty* e = list.findByName(name);
        EXPECT_NE(e, nullptr) << name;
        return e ? *e : dummy;
    }

    // Reads `fields` ("label=text" words, "label=" for an empty text) into the entry.
    bool read(const char* name, std::vector<std::pair<const char*, const char*>> fields) {
        // The pairs hold the caller's text pointers without copying the characters, which is
        // enough because they are used before this call returns. Labels that are not listed are
        // not passed at all, which is how the tests leave a field out.
        std::vector<PropertyTextPair> pairs;
        for (auto& [label, text] : fields)
            pairs.push_back({label, text});
        return propertyValueFromText(entry(name), pairs.data(), static_cast<u32>(pairs.size()));
    }

    // Declared before the object and the list, so the zone is already UTC when the sample is
    // filled and when a time is turned into calendar fields.
    ScopedTimeZone utc{"UTC0"};
    ReflectedAllTypes object;
    DvPropertyList list;
    DvProperty dummy;
};

} // namespace

// Expected texts: the C formats of the object file ("%u", "%d", "%f", "%.20lf") applied to the sample
// values by an independent printf implementation.
TEST_F(PropertyText, EveryTypeWrittenInItsFormat) {
    struct Case {
        const char* name;
        const char* text;
    };
    // Each row holds the complete text of one seed 3 value. The mTime row, for example, is
    // 1700010800, three hours after 1700000000, which is 01:13:20 on 15 November 2023 in UTC.
    // Array entries such as mU32Array and AccFloats are read at their current index, 0, so they
    // show one element and not the whole array.
    const Case cases[] = {
        {"mBool", "value=true"},
        {"mU8", "value=153"},
        {"mU16", "value=60003"},
        {"mU32", "value=4000000003"},
        {"mU64", "value=9223432084849807412"},
        {"mS8", "value=-23"},
        {"mS16", "value=-29997"},
        {"mS32", "value=-1999999997"},
        {"mS64", "value=-60047995031604"},
        {"mF32", "value=1.250000"},
        {"mF64", "value=4.625000"},
        {"mString", "value=text 3"},
        {"mColor", "r=3 g=51 b=34 a=17"},
        {"mPoint", "x=3 y=-3"},
        {"mSize", "w=6 h=9"},
        {"mRect", "l=3 t=4 r=-3 b=6"},
        {"mMatrix44", "m00=3.000000 m01=4.000000 m02=5.000000 m03=6.000000 m10=7.000000 m11=8.000000 "
                      "m12=9.000000 m13=10.000000 m20=11.000000 m21=12.000000 m22=13.000000 m23=14.000000 "
                      "m30=15.000000 m31=16.000000 m32=17.000000 m33=18.000000"},
        {"mVector3", "x=3.000000 y=3.500000 z=-3.000000"},
        {"mVector4", "x=3.000000 y=2.000000 z=3.000000 w=-3.000000"},
        {"mQuaternion", "x=0.500000 y=0.500000 z=0.500000 w=3.000000"},
        {"mTime", "year=2023 month=11 day=15 hour=1 minute=13 second=20"},
        {"mFloat2", "x=3.000000 y=-0.500000"},
        {"mFloat3", "x=3.000000 y=1.000000 z=2.000000"},
        {"mFloat4", "x=3.000000 y=1.000000 z=2.000000 w=3.000000"},
        {"mEaseCurve", "p1=0.250000 p2=3.000000"},
        {"mLine", "x0=3.00000000000000000000 y0=1.00000000000000000000 z0=2.00000000000000000000 "
                  "dirx=0.00000000000000000000 diry=1.00000000000000000000 dirz=0.00000000000000000000"},
        {"mLineSegment", "x0=3.00000000000000000000 y0=1.00000000000000000000 z0=2.00000000000000000000 "
                         "x1=3.00000000000000000000 y1=4.00000000000000000000 z1=3.00000000000000000000"},
        {"mRay", "x=-3.00000000000000000000 y=1.00000000000000000000 z=2.00000000000000000000 "
                 "dirx=0.00000000000000000000 diry=0.00000000000000000000 dirz=-1.00000000000000000000"},
        {"mPlane", "nx=0.00000000000000000000 ny=1.00000000000000000000 nz=0.00000000000000000000 "
                   "dist=-3.00000000000000000000"},
        {"mSphere", "x=3.00000000000000000000 y=2.00000000000000000000 z=3.00000000000000000000 "
                    "r=0.50000000000000000000"},
        {"mCapsule", "x0=3.00000000000000000000 y0=0.00000000000000000000 z0=0.00000000000000000000 "
                     "x1=3.00000000000000000000 y1=5.00000000000000000000 z1=0.00000000000000000000 "
                     "r=0.75000000000000000000"},
        {"mAabb", "minx=-3.00000000000000000000 miny=-1.00000000000000000000 minz=-2.00000000000000000000 "
                  "maxx=3.00000000000000000000 maxy=1.00000000000000000000 maxz=2.00000000000000000000"},
        {"mObb", "x=1.00000000000000000000 y=2.00000000000000000000 z=3.00000000000000000000 "
                 "m00=1.00000000000000000000 m01=0.00000000000000000000 m02=0.00000000000000000000 "
                 "m03=0.00000000000000000000 m10=0.00000000000000000000 m11=1.00000000000000000000 "
                 "m12=0.00000000000000000000 m13=0.00000000000000000000 m20=0.00000000000000000000 "
                 "m21=0.00000000000000000000 m22=1.00000000000000000000 m23=0.00000000000000000000 "
                 "m30=3.00000000000000000000 m31=0.00000000000000000000 m32=0.00000000000000000000 "
                 "m33=1.00000000000000000000"},
        {"mCylinder", "x0=0.00000000000000000000 y0=3.00000000000000000000 z0=0.00000000000000000000 "
                      "x1=0.00000000000000000000 y1=5.00000000000000000000 z1=0.00000000000000000000 "
                      "r=1.25000000000000000000"},
        {"mTriangle", "x0=0.00000000000000000000 y0=0.00000000000000000000 z0=3.00000000000000000000 "
                      "x1=1.00000000000000000000 y1=0.00000000000000000000 z1=3.00000000000000000000 "
                      "x2=0.00000000000000000000 y2=1.00000000000000000000 z2=3.00000000000000000000"},
        {"mCone",
         "x0=3.000000 y0=0.000000 z0=0.000000 x1=3.000000 y1=3.000000 z1=0.000000 r0=1.000000 r1=0.500000"},
        {"mTorus",
         "x=3.000000 y=1.000000 z=2.000000 ax=0.000000 ay=1.000000 az=0.000000 r=4.000000 cr=0.500000"},
        {"mEllipsoid", "x=3.000000 y=1.000000 z=2.000000 rx=3.000000 ry=2.000000 rz=1.000000"},
        {"mRange", "s=3 r=13"},
        {"mRangeF", "s=1.500000 r=2.500000"},
        {"mRangeU16", "s=3 r=1003"},
        {"mHermiteCurve",
         "x0=0.000000 y0=3.000000 x1=0.125000 y1=4.000000 x2=0.250000 y2=5.000000 x3=0.375000 y3=6.000000 "
         "x4=0.500000 y4=7.000000 x5=0.625000 y5=8.000000 x6=0.750000 y6=9.000000 x7=0.875000 y7=10.000000"},
        {"mLineSegment4",
         "x00=3.00000000000000000000 x01=4.00000000000000000000 x02=5.00000000000000000000 "
         "x03=6.00000000000000000000 y00=7.00000000000000000000 y01=8.00000000000000000000 "
         "y02=9.00000000000000000000 y03=10.00000000000000000000 z00=11.00000000000000000000 "
         "z01=12.00000000000000000000 z02=13.00000000000000000000 z03=14.00000000000000000000 "
         "x10=15.00000000000000000000 x11=16.00000000000000000000 x12=17.00000000000000000000 "
         "x13=18.00000000000000000000 y10=19.00000000000000000000 y11=20.00000000000000000000 "
         "y12=21.00000000000000000000 y13=22.00000000000000000000 z10=23.00000000000000000000 "
         "z11=24.00000000000000000000 z12=25.00000000000000000000 z13=26.00000000000000000000"},
        {"mAabb4", "x00=103.00000000000000000000 x01=104.00000000000000000000 x02=105.00000000000000000000 "
                   "x03=106.00000000000000000000 y00=107.00000000000000000000 y01=108.00000000000000000000 "
                   "y02=109.00000000000000000000 y03=110.00000000000000000000 z00=111.00000000000000000000 "
                   "z01=112.00000000000000000000 z02=113.00000000000000000000 z03=114.00000000000000000000 "
                   "x10=115.00000000000000000000 x11=116.00000000000000000000 x12=117.00000000000000000000 "
                   "x13=118.00000000000000000000 y10=119.00000000000000000000 y11=120.00000000000000000000 "
                   "y12=121.00000000000000000000 y13=122.00000000000000000000 z10=123.00000000000000000000 "
                   "z11=124.00000000000000000000 z12=125.00000000000000000000 z13=126.00000000000000000000"},
        {"mOscillator", "type=3 default_value=3.00000000000000000000 amplitude=2.00000000000000000000 "
                        "frequency=0.50000000000000000000 enable=true env_mode=false trigger_mode=false "
                        "env_time=1.50000000000000000000"},
        {"mVariable", "type=2 value=3.25000000000000000000"},
        {"mVector2", "x=3.000000 y=7.000000"},
        {"mMatrix33", "m00=1.000000 m01=3.000000 m02=0.000000 m10=-3.000000 m11=1.000000 m12=0.000000 "
                      "m20=3.000000 m21=4.000000 m22=1.000000"},
        {"mRect3dXZ",
         "centerx=3.00000000000000000000 centery=2.00000000000000000000 sizex=4.00000000000000000000 "
         "sizey=6.00000000000000000000 height=3.00000000000000000000"},
        {"mRect3d",
         "normalx=0.00000000000000000000 normaly=1.00000000000000000000 normalz=0.00000000000000000000 "
         "centerx=3.00000000000000000000 centery=2.00000000000000000000 centerz=3.00000000000000000000 "
         "sizex=2.00000000000000000000 sizey=4.00000000000000000000"},
        {"mRect3dCollision",
         "normalx=0.00000000000000000000 normaly=1.00000000000000000000 normalz=0.00000000000000000000 "
         "centerx=3.00000000000000000000 centery=2.00000000000000000000 centerz=3.00000000000000000000 "
         "sizex=2.00000000000000000000 sizey=4.00000000000000000000"},
        {"mPlaneXZ", "dist=3.00000000000000000000"},
        {"mRayY", "x=3.00000000000000000000 y=10.00000000000000000000 z=2.00000000000000000000 "
                  "diry=-1.00000000000000000000"},
        {"mPointF", "x=3.000000 y=0.500000"},
        {"mSizeF", "w=8.000000 h=3.000000"},
        {"mRectF", "l=3.000000 t=1.000000 r=5.000000 b=3.000000"},
        {"mU32Array", "value=30"},
        {"AccU32", "value=503"},
        {"AccVector3", "x=1.000000 y=3.000000 z=2.000000"},
        {"AccString", "value=accessor 3"},
        {"AccFloats", "value=3.000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new text for each row keeps the fields of one type from showing up in the comparison
        // of the next.
        PropertyValueText text;
        EXPECT_TRUE(propertyValueToText(entry(c.name), text));
        EXPECT_EQ(joined(text), c.text);
    }
}

TEST_F(PropertyText, TypesWithoutAValueTextForm) {
    // These entries must be refused in both directions, and a refused write leaves no fields
    // behind.
    for (const char* name : {"mChild", "mpRef", "mProperty", "mPropertyList", "mFloat3x3", "mFloat4x3",
                             "mFloat4x4", "mFloat3x4", "mpToken", "Reset", "Numbers"}) {
        SCOPED_TRACE(name);
        PropertyValueText text;
        EXPECT_FALSE(propertyTypeHasValueText(entry(name).type()));
        EXPECT_FALSE(propertyValueToText(entry(name), text));
        EXPECT_EQ(text.count(), 0u);
        // No fields at all is valid input for a type with a text form, where it reads as zero. The
        // refusal here therefore comes from the type and not from the empty input.
        EXPECT_FALSE(propertyValueFromText(entry(name), nullptr, 0));
    }
}

// Every value written as text and read back into another object comes back exactly.
TEST_F(PropertyText, EveryTypeReadsBackItsText) {
    ReflectedAllTypes target;
    // A seed other than the fixture's 3 makes the two objects differ, so equality at the end has
    // to come from the texts.
    target.fillSample(9);
    DvPropertyList to;
    target.registerProperties(&to);
    ASSERT_EQ(to.count(), list.count());
    for (DvProperty *t = to.first(), *f = list.first(); t && f; t = t->mpNewer, f = f->mpNewer) {
        SCOPED_TRACE(f->mName);
        u32 count = f->isArray() ? f->getCount() : 1;
        // The length of an array is not part of its elements' texts, so an accessor array in the
        // target is given it first.
        if (t->isAccessor() && t->isArray())
            t->setCount(count);
        for (u32 i = 0; i < count; ++i) {
            t->mIndex = f->mIndex = i;
            // Types without a text form are copied directly; otherwise their old seed 9 values
            // would show up in the comparison of the whole objects.
            if (!propertyTypeHasValueText(f->type())) {
                t->copyValueFrom(*f);
                continue;
            }
            PropertyValueText text;
            // "%f" writes six decimals, so the round trip is exact only while the sample values
            // fit into them, as 0.125 does. A sample of one third would be written as 0.333333 and
            // come back as a different number.
            ASSERT_TRUE(propertyValueToText(*f, text));
            EXPECT_TRUE(propertyValueFromText(*t, text.pairs(), text.count()));
        }
    }
    // Object pointers are neither texts nor copied values.
    target.mpRef->mValue = object.mpRef->mValue;
    target.mpRef->mLabel = object.mpRef->mLabel;
    for (int i = 0; i < 2; ++i)
        target.mpRefArray[i]->mValue = object.mpRefArray[i]->mValue;
    EXPECT_EQ(target.firstDifference(object), "");
}

TEST_F(PropertyText, IntegersAreCheckedAgainstTheirRange) {
    struct Case {
        const char* name;
        const char* text;
        bool ok;
        u64 expected; // the field's bits after reading (its old value when refused)
    };
    // Blanks around the number and a leading plus are accepted, and an empty text is 0. Trailing
    // letters and hexadecimal are refused. A number outside the range is refused instead of
    // wrapped: "256" does not become 0 in a u8, and "-1" does not become 4294967295 in a u32.
    const Case cases[] = {
        {"mU32", "4294967295", true, 4294967295u},
        {"mU32", "4294967296", false, 4000000003u},
        {"mU32", "-1", false, 4000000003u},
        {"mU32", "", true, 0},
        {"mU32", "  +12\t", true, 12},
        {"mU32", "12abc", false, 4000000003u},
        {"mU32", "0x10", false, 4000000003u},
        {"mS32", "-5", true, static_cast<u32>(-5)},
        {"mS32", "-2147483648", true, 0x80000000u},
        {"mS32", "2147483648", false, static_cast<u32>(-1999999997)},
        {"mU8", "255", true, 255},
        {"mU8", "256", false, 153},
        {"mS8", "-128", true, 0x80},
        {"mS8", "-129", false, static_cast<u8>(-23)},
        {"mU16", "65535", true, 65535},
        {"mS16", "-32769", false, static_cast<u16>(-29997)},
        {"mU64", "18446744073709551615", true, 0xFFFFFFFFFFFFFFFFull},
        {"mU64", "18446744073709551616", false, 9223432084849807412ull},
        {"mS64", "-9223372036854775808", true, 0x8000000000000000ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " \"" + c.text + "\"");
        // Refilling before each row restores the old value that a refused row is expected to keep,
        // such as 4000000003 for mU32.
        object.fillSample(3);
        EXPECT_EQ(read(c.name, {{"value", c.text}}), c.ok);
        DvProperty& e = entry(c.name);
        // Signed fields are read through the unsigned getter of the same width, so the result is
        // the bit pattern without sign extension. An s8 of -128 gives 0x80, which is what the
        // table lists.
        u64 bits = e.type() == static_cast<u32>(PT::U64) || e.type() == static_cast<u32>(PT::S64) ? e.getU64()
                   : e.getElementSize() == 4                                                      ? e.getU32()
                   : e.getElementSize() == 2                                                      ? e.getU16()
                                                                                                  : e.getU8();
        EXPECT_EQ(bits, c.expected);
    }
    // A missing field reads as an empty text, so as 0.
    EXPECT_TRUE(read("mU32", {}));
    EXPECT_EQ(object.mU32, 0u);
}

TEST_F(PropertyText, FloatsAndBools) {
    struct Case {
        const char* text;
        bool ok;
        f32 expected;
    };
    // The range is that of an f32, whose largest value is about 3.4028235e38: "3.402823e38" still
    // fits, while "1e39" is refused and does not turn into infinity. Refused rows keep the 1.25
    // set before each read.
    const Case cases[] = {
        {"1.5e2", true, 150.0f}, {" -0.25 ", true, -0.25f}, {"", true, 0.0f},
        {"abc", false, 1.25f},   {"1e39", false, 1.25f},    {"3.402823e38", true, 3.402823e38f},
        {"1.5x", false, 1.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        object.mF32 = 1.25f;
        EXPECT_EQ(read("mF32", {{"value", c.text}}), c.ok);
        EXPECT_EQ(object.mF32, c.expected);
    }
    // 1e300 is far beyond an f32, so this fails if the text of an f64 passes through the narrower
    // type.
    EXPECT_TRUE(read("mF64", {{"value", "1e300"}}));
    EXPECT_EQ(object.mF64, 1e300);

    // The comparison is case sensitive, and a text other than "true" is not an error: "TRUE" is
    // accepted and stores false. The sample value is true, so the change shows that something was
    // written.
    EXPECT_TRUE(read("mBool", {{"value", "TRUE"}}));
    EXPECT_FALSE(object.mBool);
    EXPECT_TRUE(read("mBool", {{"value", "true"}}));
    EXPECT_TRUE(object.mBool);
    // The field was just set to true, so the false below is the result of reading "1" and not a
    // leftover.
    EXPECT_TRUE(read("mBool", {{"value", "1"}}));
    EXPECT_FALSE(object.mBool);
}

TEST_F(PropertyText, AMalformedFieldLeavesTheWholeValue) {
    Vector3 before = object.mVector3;
    // x is valid and comes before the bad y, yet it must not be stored. The fields have to be
    // parsed completely before the value is written; otherwise x would now be 1 instead of 3.
    EXPECT_FALSE(read("mVector3", {{"x", "1"}, {"y", "oops"}, {"z", "3"}}));
    EXPECT_EQ(object.mVector3.x, before.x);
    EXPECT_EQ(object.mVector3.z, before.z);
    // Missing fields are zeros.
    EXPECT_TRUE(read("mVector3", {{"y", "2"}}));
    // Reading replaces the whole value and does not merge: x was 3 and becomes 0 because its field
    // was left out.
    EXPECT_EQ(object.mVector3.x, 0.0f);
    EXPECT_EQ(object.mVector3.y, 2.0f);
}

TEST_F(PropertyText, SpecialForms) {
    // Colour components are masked to 8 bits.
    EXPECT_TRUE(read("mColor", {{"r", "300"}, {"g", "1"}, {"b", "2"}, {"a", "-1"}}));
    // Red sits in the lowest byte and alpha in the highest. 300 is 0x12C and keeps 0x2C, -1 keeps
    // 0xFF, so the bytes from the top are FF, 02, 01, 2C.
    EXPECT_EQ(object.mColor, 0xFF02012Cu);

    // A line's direction is made a unit vector; a zero direction stays zero.
    EXPECT_TRUE(
        read("mLine", {{"x0", "1"}, {"y0", "2"}, {"z0", "3"}, {"dirx", "0"}, {"diry", "3"}, {"dirz", "4"}}));
    EXPECT_EQ(object.mLine.first.x, 1.0f);
    // The direction (0, 3, 4) has length 5, which gives (0, 0.6, 0.8). The division rounds, hence
    // the tolerant comparison.
    EXPECT_FLOAT_EQ(object.mLine.second.y, 0.6f);
    EXPECT_FLOAT_EQ(object.mLine.second.z, 0.8f);
    // All direction fields are missing here, so the length is 0. Dividing by it would give NaN,
    // which the comparisons with 0 would catch.
    EXPECT_TRUE(read("mLine", {{"x0", "1"}}));
    EXPECT_EQ(object.mLine.second.x, 0.0f);
    EXPECT_EQ(object.mLine.second.y, 0.0f);
    // A ray's direction is kept as it is.
    EXPECT_TRUE(read("mRay", {{"dirx", "0"}, {"diry", "3"}, {"dirz", "4"}}));
    EXPECT_EQ(object.mRay.second.y, 3.0f);

    // matrix33: m20, m21 are the translation; m02, m12, m22 are read and not used.
    EXPECT_TRUE(read(
        "mMatrix33",
        {{"m00", "2"}, {"m01", "0"}, {"m10", "0"}, {"m11", "2"}, {"m20", "3"}, {"m21", "4"}, {"m22", "9"}}));
    // The matrix is kept as three rows of four floats, the fourth of each row being 0. The
    // translation goes to indexes 8 and 9, and index 10 is 1 although the text gave m22 as 9.
    const f32 stored[12] = {2, 0, 0, 0, 0, 2, 0, 0, 3, 4, 1, 0};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(object.mMatrix33[i], stored[i]) << i;
    // A component that is not used is still checked, so a bad m12 refuses the whole matrix.
    EXPECT_FALSE(read("mMatrix33", {{"m12", "bad"}}));

    // plane_xz stores the negated distance.
    EXPECT_TRUE(read("mPlaneXZ", {{"dist", "2.5"}}));
    EXPECT_EQ(object.mPlaneXZ, -2.5f);

    EXPECT_TRUE(read("mRangeU16", {{"s", "65535"}, {"r", "1"}}));
    // s fills the low 16 bits and r the high 16: 65535 and 1 give 0x0001FFFF. A value of 65536 is
    // refused below, since its extra bit would land in the other half.
    EXPECT_EQ(object.mRangeU16, 0x0001FFFFu);
    EXPECT_FALSE(read("mRangeU16", {{"s", "65536"}}));

    // variable: the value's form follows the type; an unknown type keeps a value of 0.
    EXPECT_TRUE(read("mVariable", {{"type", "0"}, {"value", "4294967295"}}));
    // Type 0 is read as an unsigned number, so 4294967295 fits. Type 1 is read as a signed one,
    // and its -7 is kept as the bit pattern 0xFFFFFFF9.
    EXPECT_EQ(object.mVariable.type, 0u);
    EXPECT_EQ(object.mVariable.bits, 0xFFFFFFFFu);
    EXPECT_TRUE(read("mVariable", {{"type", "1"}, {"value", "-7"}}));
    EXPECT_EQ(object.mVariable.bits, static_cast<u32>(-7));
    // Reading an unknown type succeeds and stores the type, but the 12 is dropped because there is
    // no form to read it in.
    EXPECT_TRUE(read("mVariable", {{"type", "7"}, {"value", "12"}}));
    EXPECT_EQ(object.mVariable.type, 7u);
    EXPECT_EQ(object.mVariable.bits, 0u);
    object.mVariable = {1, static_cast<u32>(-7)};
    PropertyValueText text;
    ASSERT_TRUE(propertyValueToText(entry("mVariable"), text));
    EXPECT_EQ(joined(text), "type=1 value=-7");
    // An unknown type is written without a value field, and the call still succeeds. The text
    // still holds the fields of the previous variable, so the expected "type=5" also shows that
    // they are cleared first.
    object.mVariable = {5, 123};
    ASSERT_TRUE(propertyValueToText(entry("mVariable"), text));
    EXPECT_EQ(joined(text), "type=5");

    EXPECT_TRUE(read("mString", {{"value", "hello"}}));
    EXPECT_STREQ(object.mString.text(), "hello");
    // A missing value empties the string and does not keep "hello".
    EXPECT_TRUE(read("mString", {}));
    EXPECT_TRUE(object.mString.empty());
}

TEST_F(PropertyText, RectanglesAreRebuiltFromCentreAndSize) {
    EXPECT_TRUE(read("mRect3dXZ",
                     {{"centerx", "1"}, {"centery", "2"}, {"sizex", "4"}, {"sizey", "6"}, {"height", "3"}}));
    // Each corner is the centre plus or minus half the size: x is 1 - 2 = -1 or 1 + 2 = 3, and y
    // is 2 - 3 = -1 or 2 + 3 = 5. The second coordinate changes fastest, so the order of the
    // corners is tested as well.
    const f32 corners[4][2] = {{-1, -1}, {-1, 5}, {3, -1}, {3, 5}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(object.mRect3dXZ.corners[i][0], corners[i][0]) << i;
        EXPECT_EQ(object.mRect3dXZ.corners[i][1], corners[i][1]) << i;
    }
    EXPECT_EQ(object.mRect3dXZ.height, 3.0f);

    EXPECT_TRUE(read("mRect3dCollision",
                     {{"normalx", "0"}, {"normaly", "1"}, {"normalz", "0"}, {"sizex", "2"}, {"sizey", "4"}}));
    const Rect3dCollision& r = object.mRect3dCollision;
    // With the normal along +Y the rectangle lies flat: sizex 2 reaches 1 to either side along x,
    // and sizey 4 reaches 2 to either side along z. The centre fields are missing and count as 0.
    const f32 expected[4][3] = {{-1, 0, -2}, {-1, 0, 2}, {1, 0, -2}, {1, 0, 2}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(r.corners[i].x, expected[i][0]) << i;
        EXPECT_FLOAT_EQ(r.corners[i].y, expected[i][1]) << i;
        EXPECT_FLOAT_EQ(r.corners[i].z, expected[i][2]) << i;
    }
    EXPECT_EQ(r.plane.y, 1.0f);
    // The plane passes through the origin because the centre is 0, so its fourth component is 0.
    EXPECT_EQ(r.plane.w, 0.0f);
    EXPECT_FLOAT_EQ(r.edgeLength[0], 2.0f);
    EXPECT_FLOAT_EQ(r.edgeLength[1], 4.0f);
    PropertyValueText text;
    ASSERT_TRUE(propertyValueToText(entry("mRect3dCollision"), text));
    // Comparing texts is stricter than comparing numbers: a centre worked out as negative zero
    // would be written with a minus sign and fail.
    EXPECT_STREQ(text.find("centerx"), "0.00000000000000000000");
    EXPECT_STREQ(text.find("sizey"), "4.00000000000000000000");

    // Facing -Y: half a turn about Z, so the first edge points along -X.
    EXPECT_TRUE(read("mRect3dCollision", {{"normaly", "-1"}, {"sizex", "2"}, {"sizey", "4"}}));
    // sizex 2 along the turned axis gives -2, and the unit edge gives -1. The y component need
    // only be close to 0, because a rotation can leave a rounding residue.
    EXPECT_FLOAT_EQ(r.edge1.x, -2.0f);
    EXPECT_NEAR(r.edge1.y, 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(r.unitEdge1.x, -1.0f);
    EXPECT_EQ(r.plane.y, -1.0f);
}

// The reader starts the oscillator from its parameters, then sets the flags and the trigger mode.
// Frequency 2: a period of 30 time units. A new waveform begins at the wrap of a cycle (phase 0); a
// trigger mode then puts it at the end of its cycle, finished, with the time back at 0.
TEST_F(PropertyText, OscillatorsStartFromTheirParameters) {
    struct Case {
        const char* type;
        const char* triggerMode;
        f32 offset, value, time;
        u8 finished;
    };
    // The expected value is the base value plus the offset, so 0.5 + 3 = 3.5 and 0.5 - 3 = -2.5.
    // Comparing the two rows of one type shows what the trigger mode adds: the square wave keeps
    // its offset, while the sawtooth jumps from one end of its range to the other.
    const Case cases[] = {
        // square, base 0.5, amplitude 3: +3 at the wrap and +3 at the end of a cycle
        {"1", "true", 3.0f, 3.5f, 0.0f, 1},
        {"1", "false", 3.0f, 3.5f, 0.0f, 0},
        // sawtooth: +3 at the wrap, -3 at the end of a cycle
        {"0", "false", 3.0f, 3.5f, 0.0f, 0},
        {"0", "true", -3.0f, -2.5f, 0.0f, 1},
        // sine, the waveform a new oscillator already has: no reset, so it rests at the base value
        {"3", "false", 0.0f, 0.5f, 0.0f, 0},
        // no such waveform: nothing runs, so a trigger mode leaves the full period in the time
        {"9", "true", 0.0f, 0.5f, 30.0f, 1},
    };
    for (const Case& c : cases) {
        // The start depends on the waveform the oscillator already has, so each row needs a new
        // one. Carried over from the sawtooth rows, the sine row would count as a change of
        // waveform and no longer test the case without a reset.
        object.mOscillator = Oscillator();
        // A value other than 0 is planted here so that the check for 0 at the end proves that
        // reading clears it.
        object.mOscillator.mResetValue = 7.0f;
        EXPECT_TRUE(read("mOscillator", {{"type", c.type},
                                         {"default_value", "0.5"},
                                         {"amplitude", "3"},
                                         {"frequency", "2"},
                                         {"enable", "false"},
                                         {"env_mode", "true"},
                                         {"trigger_mode", c.triggerMode},
                                         {"env_time", "0.25"}}));
        const Oscillator& o = object.mOscillator;
        SCOPED_TRACE(std::string("type ") + c.type + " trigger_mode " + c.triggerMode);
        EXPECT_EQ(o.mWaveform, std::atoi(c.type));
        EXPECT_EQ(o.mBaseValue, 0.5f);
        EXPECT_EQ(o.mAmplitude, 3.0f);
        EXPECT_EQ(o.mFrequency, 2.0f);
        // This rate is not among the text fields. Together with the frequency it gives the period,
        // 60 / 2 = 30, that the last row finds in the time.
        EXPECT_EQ(o.mUnitsPerSecond, 60.0f);
        EXPECT_EQ(o.mOffset, c.offset);
        EXPECT_EQ(o.mValue, c.value);
        EXPECT_EQ(o.mTime, c.time);
        EXPECT_EQ(o.mFinished, c.finished);
        // Disabled oscillators are still given their starting state: the offsets and values above
        // hold although enable was read as false.
        EXPECT_EQ(o.mEnable, 0);
        EXPECT_EQ(o.mEnvMode, 1);
        EXPECT_EQ(o.mTriggerMode, std::string(c.triggerMode) == "true" ? 1 : 0);
        EXPECT_EQ(o.mEnvTime, 0.25f);
        EXPECT_EQ(o.mResetValue, 0.0f);
    }
}

// A time is written as local calendar fields and read back under the zone's own daylight rule, before
// 1970 too.
TEST_F(PropertyText, TimesSurviveDaylightSaving) {
    // In this zone string the sign is reversed, so CET-1 lies one hour east of UTC. Summer time
    // runs from the last Sunday in March to the last Sunday in October. The object takes over from
    // the fixture's UTC for the rest of this test.
    ScopedTimeZone berlin("CET-1CEST,M3.5.0,M10.5.0/3");
    struct Case {
        s64 value;
        const char* text;
    };
    // The first value is 12:00 UTC on 1 July and becomes 14:00, the second is 22:13:20 UTC and
    // becomes 23:13:20, and the last lies twelve hours before 1970 and becomes 13:00.
    const Case cases[] = {
        {1688212800, "year=2023 month=7 day=1 hour=14 minute=0 second=0"},     // summer: UTC+2
        {1700000000, "year=2023 month=11 day=14 hour=23 minute=13 second=20"}, // winter: UTC+1
        {-43200, "year=1969 month=12 day=31 hour=13 minute=0 second=0"},       // before 1970
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        object.mTime = DvTime(c.value);
        PropertyValueText text;
        ASSERT_TRUE(propertyValueToText(entry("mTime"), text));
        EXPECT_EQ(joined(text), c.text);
        // The text does not say whether summer time applies, so the reader has to find out from
        // the date. Taking 14:00 in July as winter time would give 1688216400, an hour too late.
        // Setting the field to 0 first makes sure the value comes from the text.
        object.mTime = DvTime(0);
        EXPECT_TRUE(propertyValueFromText(entry("mTime"), text.pairs(), text.count()));
        EXPECT_EQ(object.mTime.value(), c.value);
    }
}

// The calendar fields of a time are outside input on reading and any 64-bit value on writing: what the C
// library cannot express (or whose year has no s32 text) is refused, never wrapped. The fixture's zone is
// UTC; the boundary values are days-from-civil counts.
TEST_F(PropertyText, TimesBeyondTheCalendarAreRefused) {
    const s64 lastOfYearMax = 67767976233532799; // 2147483647-12-31 23:59:59
    object.mTime = DvTime(lastOfYearMax);
    PropertyValueText text;
    ASSERT_TRUE(propertyValueToText(entry("mTime"), text));
    EXPECT_EQ(joined(text), "year=2147483647 month=12 day=31 hour=23 minute=59 second=59");
    object.mTime = DvTime(0);
    EXPECT_TRUE(propertyValueFromText(entry("mTime"), text.pairs(), text.count()));
    EXPECT_EQ(object.mTime.value(), lastOfYearMax);

    // One second later the year is 2147483648, which no longer fits an s32, although the C
    // library's tm can hold it because it counts years from 1900. The largest 64-bit value is
    // beyond tm as well.
    for (s64 value : {lastOfYearMax + 1, static_cast<s64>(0x7FFFFFFFFFFFFFFF)}) {
        SCOPED_TRACE(value);
        object.mTime = DvTime(value);
        EXPECT_FALSE(propertyValueToText(entry("mTime"), text));
        // The text still held the six fields of the last good time, so a count of 0 shows that a
        // refusal clears them.
        EXPECT_EQ(text.count(), 0u);
    }

    struct Case {
        std::vector<std::pair<const char*, const char*>> fields;
        bool ok;
        s64 expected; // the value after reading (the old one, 5, when refused)
    };
    // The C library counts years from 1900 and months from 0, so the smallest s32 would overflow
    // when converted for either. Month 13 of year 2147483647 rolls over into a year without an s32
    // text. Month 13 of 2023 is simply January 2024, which gives 1704067200.
    const Case cases[] = {
        {{{"year", "-2147483648"}, {"month", "1"}, {"day", "1"}}, false, 5},
        {{{"year", "2000"}, {"month", "-2147483648"}, {"day", "1"}}, false, 5},
        {{{"year", "2147483647"}, {"month", "13"}, {"day", "1"}}, false, 5},
        // One second before 1970: the C library's error value is a real time too.
        {{{"year", "1969"},
          {"month", "12"},
          {"day", "31"},
          {"hour", "23"},
          {"minute", "59"},
          {"second", "59"}},
         true,
         -1},
        // Fields out of their usual range roll over as the C library counts them.
        {{{"year", "2023"}, {"month", "13"}, {"day", "1"}}, true, 1704067200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fields[0].second) + " " + c.fields[1].second);
        // The old value 5 differs from 0, from -1 and from the other expected results, so a
        // refused read that stored something would be noticed.
        object.mTime = DvTime(5);
        EXPECT_EQ(read("mTime", c.fields), c.ok);
        EXPECT_EQ(object.mTime.value(), c.expected);
    }
}

// The largest and smallest integers of each width are written in full and read back exactly.
TEST_F(PropertyText, ExtremeIntegersRoundTripExactly) {
    struct Case {
        const char* name;
        u64 bits;
        const char* text;
    };
    const Case cases[] = {
        {"mU32", 4294967295u, "value=4294967295"},
        {"mU32", 0, "value=0"},
        {"mS32", 0x80000000u, "value=-2147483648"},
        {"mS32", 0x7FFFFFFFu, "value=2147483647"},
        {"mU64", 0xFFFFFFFFFFFFFFFFull, "value=18446744073709551615"},
        {"mS64", 0x8000000000000000ull, "value=-9223372036854775808"},
        {"mU16", 65535, "value=65535"},
        {"mS8", 0x80, "value=-128"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        DvProperty& e = entry(c.name);
        const u32 size = e.getElementSize();
        // Values go in and out through the unsigned accessors of the field's width, for signed
        // entries too, so the table can give plain bit patterns.
        auto set = [&](u64 v) {
            if (size == 8)
                e.setU64(v);
            else if (size == 4)
                e.setU32(static_cast<u32>(v));
            else if (size == 2)
                e.setU16(static_cast<u16>(v));
            else
                e.setU8(static_cast<u8>(v));
        };
        auto get = [&]() -> u64 {
            return size == 8 ? e.getU64() : size == 4 ? e.getU32() : size == 2 ? e.getU16() : e.getU8();
        };
        set(c.bits);
        PropertyValueText text;
        ASSERT_TRUE(propertyValueToText(e, text));
        EXPECT_EQ(joined(text), c.text);
        set(12345);
        // The 12345 stored just before overwrites the tested value, so it has to come back from
        // the text. In a one-byte field it is cut to 57, which still differs from the 0x80 under
        // test.
        EXPECT_TRUE(propertyValueFromText(e, text.pairs(), text.count()));
        EXPECT_EQ(get(), c.bits);
    }
}

TEST(PropertyValueText, KeepsAtMostItsFields) {
    PropertyValueText text;
    // The two additions past the limit are dropped without an error, and the count stays at the
    // maximum.
    for (u32 i = 0; i < PropertyValueText::kMaxFields + 2; ++i)
        text.add("f", "1");
    EXPECT_EQ(text.count(), PropertyValueText::kMaxFields);
    // Looking up an unknown label gives null and not an empty text, so a missing field can be told
    // from an empty one.
    EXPECT_EQ(text.find("g"), nullptr);
    text.clear();
    EXPECT_EQ(text.count(), 0u);
}
