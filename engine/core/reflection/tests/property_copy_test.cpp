/*
 * Copies values between reflected entries with copyValueFrom and then checks the target object,
 * covering plain fields, accessors, object pointers and custom types. The fixture fills a source
 * and a target from different seeds, so a value that was carried over can be told from one that
 * was left alone. copyAll registers both objects and walks the two lists in step; the narrower
 * tests pick single entries by name or build them around small local holder classes.
 */
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/tests/reflected_test_classes.h"

#include <gtest/gtest.h>

namespace {

using PT = PropertyType;
namespace PA = PropertyAttribute;

// Copies every element of every entry from `source` into `target` (two objects of one class), as
// callers of copyValueFrom do: both lists in step, both indexes set.
void copyAll(ReflectedAllTypes& target, ReflectedAllTypes& source) {
    DvPropertyList to;
    DvPropertyList from;
    target.registerProperties(&to);
    source.registerProperties(&from);
    // Entries are paired by position, not by name, so lists of unequal length would leave the tail
    // of the longer one uncopied. The ASSERT returns from copyAll alone; the calling test still
    // runs its own checks.
    ASSERT_EQ(to.count(), from.count());
    for (DvProperty *t = to.first(), *f = from.first(); t && f; t = t->mpNewer, f = f->mpNewer) {
        u32 count = f->isArray() ? f->getCount() : 1;
        // An accessor array takes the source's length before its elements are written, so that
        // indexes up to count - 1 have a place in the target.
        if (t->isAccessor() && t->isArray())
            t->setCount(count);
        for (u32 i = 0; i < count; ++i) {
            t->mIndex = f->mIndex = i;
            t->copyValueFrom(*f);
        }
    }
}

class PropertyCopy : public ::testing::Test {
protected:
    void SetUp() override {
        registerReflectedTestClasses();
        source.fillSample(7);
        target.fillSample(3);
    }
    ReflectedAllTypes source;
    ReflectedAllTypes target;
};

} // namespace

TEST_F(PropertyCopy, EveryValueTypeIsCopiedBetweenTwoObjects) {
    // Without this check the test could pass on two objects that were equal from the start.
    ASSERT_NE(target.firstDifference(source), "");
    ReflectedChild* targetRef = target.mpRef;
    ReflectedChild* targetRefs[2] = {target.mpRefArray[0], target.mpRefArray[1]};
    copyAll(target, source);

    // Object pointers ("classref") are references, not values: they are not copied.
    EXPECT_EQ(target.mpRef, targetRef);
    EXPECT_EQ(target.mpRef->mValue, 203u);
    EXPECT_EQ(target.mpRefArray[0], targetRefs[0]);
    EXPECT_EQ(target.mpRefArray[1]->mValue, 304u);
    // A direct "cstring" points at text owned elsewhere and is left alone.
    EXPECT_STREQ(target.mCString, "static text");

    // Everything else now equals the source, the embedded object, the entry references and the custom
    // value (through its handler's texts) included.
    target.mpRef->mValue = source.mpRef->mValue;
    target.mpRef->mLabel = source.mpRef->mLabel;
    for (int i = 0; i < 2; ++i)
        target.mpRefArray[i]->mValue = source.mpRefArray[i]->mValue;
    // An empty result means no difference was found. It depends on the assignments just above,
    // because the copy left the referenced objects with their seed 3 contents.
    EXPECT_EQ(target.firstDifference(source), "");
    EXPECT_EQ(target.mpToken, findTestToken("beta"));
    EXPECT_EQ(target.mPropertyList.count(), 2u);
    EXPECT_STREQ(target.mString.text(), "text 7");
    EXPECT_NE(target.mString.text(), source.mString.text()); // a string of its own
}

TEST_F(PropertyCopy, DifferentTypesCopyNothing) {
    DvPropertyList to;
    DvPropertyList from;
    target.registerProperties(&to);
    source.registerProperties(&from);
    // A u32 and an s32 are both 4 bytes wide, so equal sizes must not be enough for a copy: the
    // types have to agree. The target keeps 4000000003, its seed 3 value.
    DvProperty* u = to.find(PT::U32, "mU32");
    u->copyValueFrom(*from.find(PT::S32, "mS32"));
    EXPECT_EQ(target.mU32, 4000000003u);
    to.find(PT::F32, "mF32")->copyValueFrom(*from.find(PT::F64, "mF64"));
    EXPECT_EQ(target.mF32, 1.25f);
}

TEST_F(PropertyCopy, AccessorWithoutSetterIsNotWritten) {
    DvPropertyList to;
    DvPropertyList from;
    target.registerProperties(&to);
    source.registerProperties(&from);
    u32 before = target.mU32;
    to.findByName("ReadOnly")->copyValueFrom(*from.findByName("ReadOnly"));
    EXPECT_EQ(target.mU32, before);
    // With a setter, the value goes through it.
    to.findByName("AccU32")->copyValueFrom(*from.findByName("AccU32"));
    // Seed 3 gave the target 503 here, so 507 can only have come from the source.
    EXPECT_EQ(target.mAccU32, 507u);
}

TEST_F(PropertyCopy, ClassEntriesThroughAccessorsPassThePointer) {
    struct Holder : DvObject {
        DvObject* held() const { return mpHeld; }
        void hold(DvObject* o) { mpHeld = o; }
        DvObject* mpHeld = nullptr;
    } holder;
    DvProperty accessor(&holder, PT::Class, "held", propertyGetter<PT::Class, &Holder::held>(),
                        propertySetter<PT::Class, &Holder::hold>());
    // The value of a direct Class entry is the address of the embedded object itself, not a
    // pointer stored at that address. The setter receives this address, so the holder ends up
    // pointing into source and owns nothing.
    DvProperty direct(&source, "mChild", PT::Class, 0, &source.mChild);
    accessor.copyValueFrom(direct);
    EXPECT_EQ(holder.mpHeld, &source.mChild);
}

TEST_F(PropertyCopy, CustomTypesWithoutHandlerAreNotCopied) {
    const TestToken* a = &testTokens()[0];
    const TestToken* b = &testTokens()[1];
    // The field of a testtoken entry is a pointer variable, hence the addresses of a and b. A copy
    // points a at another token and leaves the tokens themselves alone.
    DvProperty to(nullptr, "t", "testtoken", &a);
    DvProperty from(nullptr, "t", "testtoken", &b);
    // The entries exist before the handler goes away and are used again after it returns, so the
    // handler has to be looked up when copying. The EXPECT below does not end the test on failure,
    // so the handler is registered again either way.
    unregisterCustomPropertyType(&testTokenPropertyType());
    to.copyValueFrom(from);
    EXPECT_EQ(a, &testTokens()[0]);
    registerCustomPropertyType(&testTokenPropertyType());
    to.copyValueFrom(from);
    EXPECT_EQ(a, b);
}

TEST_F(PropertyCopy, SettersTakingNumbersByReferenceGetTheValue) {
    struct Holder : DvObject {
        f32 value() const { return mValue; }
        void setValue(const f32& v) { mValue = v; }
        u32 count() const { return mCount; }
        void setCount(const u32& v) { mCount = v; }
        f32 mValue = 0.0f;
        u32 mCount = 0;
    } holder;
    DvProperty f(&holder, PT::F32, "value", propertyGetter<PT::F32, &Holder::value>(),
                 propertySetter<PT::F32, &Holder::setValue>());
    DvProperty u(&holder, PT::U32, "count", propertyGetter<PT::U32, &Holder::count>(),
                 propertySetter<PT::U32, &Holder::setCount>());
    f.setF32(2.5f);
    u.setU32(0xDEADBEEFu);
    EXPECT_EQ(holder.mValue, 2.5f);
    EXPECT_EQ(holder.mCount, 0xDEADBEEFu);
}

// One entry per element of an indexed value: each entry reaches its own element, for numbers and
// for aggregates the setter takes by reference.
TEST(PropertyElementAccessors, EachEntryReachesItsOwnElement) {
    struct Holder : DvObject {
        u32 level(u32 i) const { return mLevel[i]; }
        void setLevel(u32 i, u32 v) { mLevel[i] = v; }
        Float2 range(u32 i) const { return mRange[i]; }
        void setRange(u32 i, const Float2& v) { mRange[i] = v; }
        u32 mLevel[3] = {10, 20, 30};
        Float2 mRange[2] = {{1.0f, 2.0f}, {3.0f, 4.0f}};
    } holder;
    // The last template argument fixes the element: level1 works on index 1 and starts at 20,
    // level2 on index 2 and starts at 30.
    DvProperty level1(&holder, PT::U32, "level1", propertyGetterAt<PT::U32, &Holder::level, 1>(),
                      propertySetterAt<PT::U32, &Holder::setLevel, 1>());
    DvProperty level2(&holder, PT::U32, "level2", propertyGetterAt<PT::U32, &Holder::level, 2>(),
                      propertySetterAt<PT::U32, &Holder::setLevel, 2>());
    DvProperty range1(&holder, PT::Float2, "range1", propertyGetterAt<PT::Float2, &Holder::range, 1>(),
                      propertySetterAt<PT::Float2, &Holder::setRange, 1>());
    EXPECT_EQ(level1.getU32(), 20u);
    EXPECT_EQ(level2.getU32(), 30u);
    level2.setU32(7);
    // The write of 7 through level2 must reach index 2 alone, so the neighbours are checked too.
    EXPECT_EQ(holder.mLevel[0], 10u);
    EXPECT_EQ(holder.mLevel[1], 20u);
    EXPECT_EQ(holder.mLevel[2], 7u);
    EXPECT_EQ(range1.getFloat2().x, 3.0f);
    range1.setFloat2(Float2{5.0f, 6.0f});
    EXPECT_EQ(holder.mRange[0].x, 1.0f);
    EXPECT_EQ(holder.mRange[1].x, 5.0f);
    EXPECT_EQ(holder.mRange[1].y, 6.0f);
}
