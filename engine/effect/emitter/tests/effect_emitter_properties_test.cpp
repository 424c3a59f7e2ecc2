// The emitter's property list: its order, groups and accessors, the narrow fields read and written
// as u32, the mask bits, the list reference and the Euler view of the rotation.
#include "engine/effect/emitter/effect_emitter.h"

#include "engine/core/math/vector_math.h"
#include "engine/core/reflection/object_serializer.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/tests/stream_test_streams.h"
#include "engine/core/xml/xml_object_file.h"
#include "engine/effect/particle/effect_math.h"
#include "engine/effect/unit/tests/effect_unit_test_support.h"
#include "tests/support/property_listing.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace effect_emitter_properties_test {

using namespace effect_unit_test;
using PT = PropertyType;

// The attribute words are written out as numbers, so a change of the flag values shows up here. A
// group header is the not-saved bit 0x20000 plus 0x40000, and a group end is the not-saved bit
// alone.
constexpr u32 kGroup = 0x60000;
constexpr u32 kGroupEnd = 0x20000;
constexpr u32 kAccessor = 0x800000;
// The accessor bit 0x800000 together with the array bit 0x200000, as the two mask entries carry
// both.
constexpr u32 kIndexedAccessor = 0xA00000;
constexpr u32 kReference = 0x100000;
constexpr u32 kNotSaved = 0x20000;

class EffectEmitterPropertiesTest : public EffectUnitFixture {
protected:
    // Registers the emitter into a fresh list and returns the named entry, which points into that
    // list. A name that is not found fails the expectation but still returns null, so callers
    // assert on the result before using it.
    DvProperty* entry(uEffectEmitter& emitter, PT type, const char* name) {
        mProperties.emplace_back(std::make_unique<DvPropertyList>());
        emitter.registerProperties(mProperties.back().get());
        DvProperty* found = mProperties.back()->find(type, name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // Each list has its own heap block, so growing the vector moves no list that an earlier entry
    // pointer still points into.
    std::vector<std::unique_ptr<DvPropertyList>> mProperties;
};

// Compares name, type and attributes of the whole sequence from mEmitFlag on. A property that is
// added, moved or given another attribute has to be changed here in the same place.
TEST_F(EffectEmitterPropertiesTest, TheListFollowsTheUnitEntriesInItsOrder) {
    uEffectEmitter emitter;
    DvPropertyList list;
    emitter.registerProperties(&list);
    // The comparison below starts at mEmitFlag, so the inherited entries before it need a check of
    // their own.
    ASSERT_NE(list.find(PT::Group, "Unit"), nullptr) << "the unit's entries come first";
    const auto e = listedProperty;
    const std::vector<ListedProperty> expected = {
        e("mEmitFlag", PT::Bool),
        e("mControlFlag", PT::U32),
        e("ResourceFlag", PT::Group, kGroup),
        e("Group", PT::Bool, kIndexedAccessor),
        e("Material", PT::Bool, kIndexedAccessor),
        e("", PT::GroupEnd, kGroupEnd),
        e("Resource", PT::Group, kGroup),
        e("mpEffectList", PT::Custom, kAccessor),
        e("", PT::GroupEnd, kGroupEnd),
        e("Create", PT::Group, kGroup),
        e("mEffectMoveLine", PT::U32, kAccessor),
        e("mKillNo", PT::U32, kAccessor),
        e("mEventMode", PT::Bool),
        e("mSyncUpdateMode", PT::Bool),
        e("mTimerControlMode", PT::Bool),
        e("mUGInvalidMode", PT::Bool),
        e("mpParent", PT::ClassRef, kReference),
        e("mpCamera", PT::ClassRef, kReference),
        e("mParentConstType", PT::U32, kAccessor),
        e("mCameraConstType", PT::U32, kAccessor),
        e("mOrder", PT::U32, kAccessor),
        e("mAxisType", PT::U32, kAccessor),
        e("mRelationType", PT::U32, kAccessor),
        e("mEndType", PT::U32, kAccessor),
        e("mLoopFrame", PT::U32, kAccessor),
        e("mLifeFrame", PT::U32, kAccessor),
        e("mWaitFrame", PT::U32, kAccessor),
        e("", PT::GroupEnd, kGroupEnd),
        e("Control", PT::Group, kGroup),
        e("mChainResetFlag", PT::Bool),
        e("mEffectTrans", PT::Bool),
        e("mEffectDrawMode", PT::U32, kAccessor),
        e("mParentNo", PT::S32),
        e("mPlaySpeed", PT::F32),
        e("mChildLoopFrame", PT::U32, kAccessor),
        e("mChildLifeFrame", PT::U32, kAccessor),
        e("mChildWaitFrame", PT::U32, kAccessor),
        e("mTimer", PT::U32),
        e("mParticleScale", PT::F32),
        e("mParticle3DScale", PT::Vector3),
        e("mGeneratorScale", PT::Vector3),
        e("mPos", PT::Vector3),
        e("mOfs", PT::Vector3),
        e("mQuat", PT::Quaternion),
        e("mAngle", PT::Vector3, kAccessor | kNotSaved),
        e("mDir", PT::Vector3),
        e("", PT::GroupEnd, kGroupEnd),
        e("mShowMatrix", PT::Bool),
        e("mShowSize", PT::F32),
    };
    EXPECT_EQ(listedPropertiesFrom(list, "mEmitFlag"), expected);
}

// Each row is read, written and read back on one emitter: the first read proves the member's
// default, the last one the cut to the field's width. For mLoopFrame, 0x10258 loses its top bit
// and leaves 0x0258, which is 600.
TEST_F(EffectEmitterPropertiesTest, TheNarrowFieldsReadAndWriteAsU32) {
    uEffectEmitter emitter;
    struct Case {
        const char* name;
        u32 defaultValue;
        u32 written;
        u32 stored; // read back: the field's width
    };
    const Case cases[] = {
        {"mKillNo", 0, 0x12345, 0x2345},
        {"mParentConstType", 0, 0x102, 0x02},
        {"mCameraConstType", 0, 1, 1},
        {"mOrder", 4, 0x305, 0x05},
        {"mAxisType", 6, 2, 2},
        {"mRelationType", 0, 3, 3},
        {"mEndType", 0, 2, 2},
        {"mLoopFrame", 1, 0x10258, 0x0258},
        {"mLifeFrame", 0, 40, 40},
        {"mWaitFrame", 0, 7, 7},
        {"mEffectDrawMode", 1, 0x1FF, 0xFF},
        {"mChildLoopFrame", 1, 9, 9},
        {"mChildLifeFrame", 0, 10, 10},
        {"mChildWaitFrame", 0, 11, 11},
        {"mEffectMoveLine", 8, 12, 12}, // in no line: as given
    };
    for (const Case& c : cases) {
        DvProperty* p = entry(emitter, PT::U32, c.name);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->getU32(), c.defaultValue) << c.name;
        p->setU32(c.written);
        EXPECT_EQ(p->getU32(), c.stored) << c.name;
    }
    // The members are checked directly as well, since a getter and a setter that both went to the
    // same wrong member would still agree with each other.
    EXPECT_EQ(emitter.mKillNo, 0x2345u);
    EXPECT_EQ(emitter.mOrder, 5u);
    EXPECT_EQ(emitter.mLoopFrame, 600u);

    // In a line the move line goes through the emitter's rule.
    auto* placed = new uEffectEmitter();
    ASSERT_TRUE(mUnits->add(4, placed));
    DvProperty* line = entry(*placed, PT::U32, "mEffectMoveLine");
    ASSERT_NE(line, nullptr);
    line->setU32(2);
    EXPECT_EQ(placed->mEffectMoveLine, 5u);
}

// Both words start with all bits set, so bit 31 reads as 1 without being written. Clearing bit 5
// must leave every other bit alone.
TEST_F(EffectEmitterPropertiesTest, GroupAndMaterialAreThirtyTwoBitsOfTheirWords) {
    uEffectEmitter emitter;
    for (const char* name : {"Group", "Material"}) {
        DvProperty* p = entry(emitter, PT::Bool, name);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->getCount(), 32u) << name;
        p->mIndex = 31;
        EXPECT_EQ(p->getU8(), 1u) << name;
        p->mIndex = 5;
        p->setU8(0);
        EXPECT_EQ(p->getU8(), 0u) << name;
        p->mIndex = 32; // past the word: nothing
        p->setU8(0);
    }
    // 1 << 5 is 0x20, the only bit gone. The write at index 32 left no trace: the accessors test
    // the range first, because shifting a u32 by 32 is undefined.
    EXPECT_EQ(emitter.mGroupFlag, ~0x20u);
    EXPECT_EQ(emitter.mMaterialFlag, ~0x20u);
    DvProperty* group = entry(emitter, PT::Bool, "Group");
    ASSERT_NE(group, nullptr);
    // The other direction of the setter: putting bit 5 back makes the word all ones again.
    group->mIndex = 5;
    group->setU8(1);
    EXPECT_EQ(emitter.mGroupFlag, 0xFFFFFFFFu);
}

// Follows the reference count through binding, replacing and destruction. Each binding may add one
// reference, and each way of letting go must return exactly that one.
TEST_F(EffectEmitterPropertiesTest, TheListPropertyHoldsOneReferenceOnAnEffectListOnly) {
    rEffectList* effects = list({{ListElement{}}, {ListJoint{}}}, "fx\\emitter_property");
    // The counts are compared with this starting value and not with zero, so references held
    // elsewhere do not matter.
    const s32 held = effects->mRefCount;
    {
        uEffectEmitter emitter;
        DvProperty* p = entry(emitter, PT::Custom, "mpEffectList");
        ASSERT_NE(p, nullptr);
        emitter.setEffectListResource(effects);
        EXPECT_EQ(emitter.mpEffectList, effects);
        EXPECT_EQ(effects->mRefCount, held + 1);
        // The getter returns a pointer to a resource pointer, so the result is read through once
        // more, and scratch has to stay alive until then.
        cResource* scratch = nullptr;
        EXPECT_EQ(*emitter.getEffectListResource(&scratch), effects);
        // Another kind of resource binds none and lets the list go.
        HeldResource texture = effect_fixtures::memoryTexture("fx\\emitter_texture", 4, 4);
        emitter.setEffectListResource(texture.get());
        EXPECT_EQ(emitter.mpEffectList, nullptr);
        EXPECT_EQ(effects->mRefCount, held);
        // Bound once more so that the emitter dies holding the list; the count after the scope
        // then tests the destructor.
        emitter.setEffectList(effects);
    }
    EXPECT_EQ(effects->mRefCount, held) << "the destructor releases it";
}

// Writes a scene document to memory and loads it into a new object. The values set here differ
// from the member defaults, so a field that is lost on either way comes back as its default and
// fails.
TEST_F(EffectEmitterPropertiesTest, ASavedEmitterLoadsBackWithItsMasksButNoAngle) {
    rEffectList* effects = list({{ListElement{}}, {ListJoint{}}}, "fx\\emitter_saved");
    uEffectEmitter original;
    original.setEffectList(effects);
    original.mControlFlag = 0x1234;
    original.mGroupFlag = ~0x8u;
    original.mMaterialFlag = 0x00FF00FFu;
    original.mKillNo = 77;
    original.mOrder = 2;
    original.mLoopFrame = 30;
    original.mEffectDrawMode = 5;
    original.mParentNo = 3;
    original.mPlaySpeed = 0.5f;
    original.mQuat = {0.0f, std::sqrt(0.5f), 0.0f, std::sqrt(0.5f)};
    original.mDir = {1.0f, 0.0f, 0.0f, 0.0f};
    original.mShowSize = 7.0f;
    SinkStream xml;
    {
        ObjectSerializer serializer(0x10000);
        ASSERT_TRUE(serializer.saveXml(&xml, kSceneDocumentName, &original, SerializeMode::Scene, false));
    }
    // The names are searched for together with their quotes, so longer text that merely contains
    // the word does not count as a match.
    const std::string text(xml.bytes.begin(), xml.bytes.end());
    EXPECT_EQ(text.find("\"mAngle\""), std::string::npos) << "the angle is a view of mQuat";
    EXPECT_EQ(text.find("\"ResourceFlag\""), std::string::npos) << "groups are headers only";
    std::unique_ptr<DvObject> loaded;
    {
        PieceStream stream(xml.bytes, 1u << 20);
        ObjectSerializer serializer(0x10000);
        loaded.reset(serializer.loadXml(&stream, kSceneDocumentName, nullptr, SerializeMode::Scene, false));
    }
    ASSERT_NE(loaded, nullptr);
    // The static_cast below is valid only for this very class, so a mismatch has to end the test
    // here.
    ASSERT_EQ(loaded->getDTI(), &uEffectEmitter::sDTI);
    const auto& back = static_cast<const uEffectEmitter&>(*loaded);
    // The reference leads back to the same list object and not to a second copy of it.
    EXPECT_EQ(back.mpEffectList, effects);
    EXPECT_EQ(back.mControlFlag, 0x1234u);
    EXPECT_EQ(back.mGroupFlag, ~0x8u);
    EXPECT_EQ(back.mMaterialFlag, 0x00FF00FFu);
    EXPECT_EQ(back.mKillNo, 77u);
    EXPECT_EQ(back.mOrder, 2u);
    EXPECT_EQ(back.mLoopFrame, 30u);
    EXPECT_EQ(back.mEffectDrawMode, 5u);
    EXPECT_EQ(back.mParentNo, 3);
    EXPECT_EQ(back.mPlaySpeed, 0.5f);
    EXPECT_NEAR(back.mQuat.y, original.mQuat.y, 1e-6); // through its text
    EXPECT_EQ(back.mDir.x, 1.0f);
    EXPECT_EQ(back.mShowSize, 7.0f);
}

// The row-vector rotation of a unit quaternion, in doubles.
std::array<std::array<double, 3>, 3> emitterQuatRotation(const Vector4& q) {
    // The products are taken in doubles, so that only the emitter's own f32 rounding counts
    // against the tolerance. Row 2 is where +Z goes: for y = w = sqrt(0.5) it is (2wy, 0, 1 - 2yy)
    // = (1, 0, 0), a quarter turn about Y.
    const double x = q.x, y = q.y, z = q.z, w = q.w;
    return {{{1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y)},
             {2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x)},
             {2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y)}}};
}

// Sets every triple in each of the six orders and compares the quaternion's rotation with the
// matrix eulerToMatrix makes. Then the angles are read back and turned into a matrix again, which
// closes the circle through getAngle.
TEST_F(EffectEmitterPropertiesTest, TheAngleIsTheRotationOfEulerToMatrixInTheEmittersOrder) {
    constexpr double kPi = 3.14159265358979323846;
    // Zero, half turns and quarter turns are in the table on purpose. Where a quarter turn is the
    // middle angle of the order, the outer two angles turn about one line, and only their sum or
    // difference is fixed.
    const double angles[][3] = {
        {0.0, 0.0, 0.0},  {0.3, -0.7, 1.1},
        {-2.5, 0.4, 2.9}, {1.5, 1.5, -1.5},
        {kPi, 0.0, 0.0},  {0.0, kPi, 0.0},
        {0.0, 0.0, kPi},  {kPi, kPi * 0.5, -kPi},
        {3.0, -3.1, 3.1}, {kPi * 0.5, 0.0, kPi * 0.5},
    };
    for (u32 order = 0; order < 6; ++order) {
        for (const auto& a : angles) {
            uEffectEmitter emitter;
            emitter.mOrder = static_cast<u8>(order);
            const Vector3 given{static_cast<f32>(a[0]), static_cast<f32>(a[1]), static_cast<f32>(a[2]), 0.0f};
            DvProperty* p = entry(emitter, PT::Vector3, "mAngle");
            ASSERT_NE(p, nullptr);
            p->setVector3(given);
            const Vector4 q = emitter.mQuat;
            // q and -q are the same rotation; the setter is held to the one whose w is not
            // negative.
            EXPECT_GE(q.w, 0.0f) << "order " << order << " angles " << a[0] << " " << a[1] << " " << a[2];
            const double norm = double{q.x} * q.x + double{q.y} * q.y + double{q.z} * q.z + double{q.w} * q.w;
            // The matrix formula above is a rotation only for a unit quaternion, so the length is
            // checked before the formula is used.
            EXPECT_NEAR(norm, 1.0, 1e-5);
            Matrix44 want;
            eulerToMatrix(want, given, order);
            const auto got = emitterQuatRotation(q);
            for (u32 r = 0; r < 3; ++r)
                for (u32 c = 0; c < 3; ++c)
                    EXPECT_NEAR(got[r][c], double{want.m[r][c]}, 2e-6)
                        << "order " << order << " angles " << a[0] << " " << a[1] << " " << a[2];
            // Read back, the angles may differ; the turn they make may not, but where the middle
            // angle is a quarter turn its arcsine keeps only half the digits.
            const Vector3 read = p->getVector3();
            EXPECT_EQ(read.w, 0.0f);
            Matrix44 again;
            eulerToMatrix(again, read, order);
            for (u32 r = 0; r < 3; ++r)
                for (u32 c = 0; c < 3; ++c)
                    EXPECT_NEAR(again.m[r][c], want.m[r][c], 1e-3) << "order " << order << " read back";
        }
    }
}

} // namespace effect_emitter_properties_test
