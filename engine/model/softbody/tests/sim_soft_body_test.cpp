#include "engine/collision/collision_node.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/tests/recording_allocator.h"
#include "engine/model/base/model_resource.h"
#include "engine/model/softbody/image_space_capture.h"
#include "engine/model/softbody/tests/soft_body_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace soft_body_test {
namespace {

using model_fixtures::DwmFileSpec;

// ---- the image-space unit

class FakeCapture final : public cUnit, public ImageSpaceCapture {
public:
    // The cast matters because the result travels as void*: the interface is the second base and
    // lies at another address than the cUnit part, so returning plain `this` would hand out a
    // wrong pointer.
    void* query(u32 what) override {
        return what == kImageSpaceCaptureQuery ? static_cast<ImageSpaceCapture*>(this) : cUnit::query(what);
    }
    nDraw::Texture* getCaptureDepthNormal() const override { return nullptr; }
    const Matrix44& getCaptureViewProjection() const override { return mViewProj; }
    const Vector4& getCaptureDepthAxis() const override { return mAxis; }
    Matrix44 mViewProj{};
    // The z of 1 is what the image-space test at the end reads back, to show that the pointer it
    // got really is this interface.
    Vector4 mAxis{0.0f, 0.0f, 1.0f, 0.0f};
};

TEST(SimSoftBodyClassTest, IsRegisteredAsACreatableUnit) {
    DvDTI* record = DvDTI::findByName("uSimSoftBody", &DvDTI::rootRecord);
    ASSERT_EQ(record, &uSimSoftBody::sDTI);
    EXPECT_EQ(record->parent(), &cUnit::sDTI);
    std::unique_ptr<DvObject> made(record->newInstance());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getDTI(), &uSimSoftBody::sDTI);
    // Creation through the class record must give 16-byte alignment too, not just a direct new in
    // code that knows the type.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(made.get()) % 16, 0u);
}

// Order, names and flags are all compared, so adding, moving or retyping a property means editing
// this table at the same place. A named group entry opens a group and an entry with an empty name
// closes it. A flags value of 0 marks a resource entry, which is checked by its type name instead.
TEST_F(SoftBodyTest, ListsItsOwnEntriesInGroupsBeforeThoseOfTheUnit) {
    struct Entry {
        const char* name;
        u32 flags;
    };
    // "mpTargetUnit" and "Sim TimeStep" are read through accessors (the checked reference, the
    // refusing setter), which the flags word shows by 0x80.
    const Entry expected[] = {
        {"mpTargetUnit", 0x810002},
        {"mRecalcNormal", 0x10003},
        {"mEnableVTF", 0x10003},
        {"mEnableR2VB", 0x10003},
        {"GrassWind", 0x60019},
        {"mGrassWind", 0x3},
        {"mDetailedWind", 0x3},
        {"mPseudoWind", 0x3},
        {"mWindScalePoint", 0xc},
        {"mWindScaleDirection", 0xc},
        {"mWindGroupMask", 0x6},
        {"", 0x2001f},
        {"RayWind0", 0x60019},
        {"mSbRayDirection0", 0x14},
        {"mSbRayStartPos0", 0x14},
        {"mSbRayRadius0", 0xc},
        {"mSbRayPower0", 0xc},
        {"mSbRayAttenuator0", 0xc},
        {"", 0x2001f},
        {"RayWind1", 0x60019},
        {"mSbRayDirection1", 0x14},
        {"mSbRayStartPos1", 0x14},
        {"mSbRayRadius1", 0xc},
        {"mSbRayPower1", 0xc},
        {"mSbRayAttenuator1", 0xc},
        {"", 0x2001f},
        {"Collision Test", 0x20019},
        {"mColTest", 0x3},
        {"mMaxForce", 0xc},
        {"mColMode", 0x3},
        {"mBlowSpPos", 0x14},
        {"mBlowSpRad", 0xc},
        {"mSphereFriction", 0xc},
        {"", 0x2001f},
        {"Special Collision", 0x60019},
        {"mNCollision", 0x3},
        {"mNCGlobalWeight", 0xc},
        {"mImageSpaceCollision", 0x3},
        {"mpISC", 0x900002},
        {"mApproxScrCollision", 0x3},
        {"", 0x2001f},
        {"Collision using <sCollision>", 0x60019},
        {"mScrCollision", 0x3},
        {"mSbcType", 0x6},
        {"mSbcFilter", 0x6},
        {"mColliderCollision", 0x800003},
        {"mpColliderNode", 0x100002},
        {"mColliderFilter", 0x6},
        {"mColliderType", 0x6},
        {"mVtxColSize", 0xc},
        {"mAvoidZFight", 0xc},
        {"", 0x2001f},
        {"Weight Map Resource", 0x60019},
        {"mpResWeightMap", 0},
        {"mSoundTrace", 0x3},
        {"mDevelopDrawScale", 0xc},
        {"mDevelopDrawOffset", 0x6},
        {"mpResSPS", 0},
        {"mSoundThreashold", 0xc},
        {"", 0x2001f},
        {"Simulation Parameters", 0x60019},
        {"Stop", 0xa0018},
        {"Start", 0xa0018},
        {"Simulation", 0x10003},
        {"mResetRestart", 0x3},
        {"mSimCulling", 0x3},
        {"Sim TimeStep", 0x81000c},
        {"mAlpha", 0xc},
        {"mMaxIterate", 0x6},
        {"mGravity", 0x20000c},
        {"mWeightOffset", 0xc},
        {"mIsDbDisp", 0x3},
        {"mSimState", 0x10006},
        {"mWorldCoeffTrans", 0xc},
        {"mWorldCoeffRot", 0xc},
        {"BaseJointNo", 0xa},
        {"mLocalOnly", 0x3},
        {"", 0x2001f},
        {"mpTexDepthNorm[0]", 0x30002},
        {"mpTexDepthNorm[1]", 0x30002},
        {"mpTexColTerrain[0]", 0x30002},
        {"mUseLOD", 0x3},
        {"mUse16bit", 0x10003},
        {"mUse8Weight", 0x3},
    };
    DvPropertyList list;
    mUnit->registerProperties(&list);
    DvPropertyList base;
    // The qualified call skips the overrides of the target's own class and lists just the entries
    // of cUnit, which are expected to follow the soft body's own.
    target().cUnit::registerProperties(&base);
    // The count is asserted before the loops, since a shorter list would make getAt read entries
    // that are not there.
    ASSERT_EQ(list.count(), std::size(expected) + base.count());
    for (u32 i = 0; i < std::size(expected); ++i) {
        const DvProperty* p = list.getAt(i);
        SCOPED_TRACE(expected[i].name);
        EXPECT_STREQ(p->mName, expected[i].name);
        // The resource entries take the custom type's number, which depends on registration.
        if (expected[i].flags != 0) {
            EXPECT_EQ(p->mFlags, expected[i].flags);
        } else {
            EXPECT_STREQ(p->getTypeName(), "custom");
        }
    }
    for (u32 i = 0; i < base.count(); ++i)
        EXPECT_STREQ(list.getAt(std::size(expected) + i)->mName, base.getAt(i)->mName);
    const DvProperty* gravity = list.findByName("mGravity");
    ASSERT_NE(gravity, nullptr);
    // The field has four components but the property shows three; the fourth is kept at zero by
    // setup and cannot be edited.
    EXPECT_EQ(gravity->getCount(), 3u);
}

TEST_F(SoftBodyTest, ThePropertiesWriteTheirOwnFields) {
    DvPropertyList list;
    mUnit->registerProperties(&list);
    DvProperty* gravity = list.findByName("mGravity");
    for (u32 i = 0; i < 3; ++i) {
        // An array property writes the element that mIndex selects, so the index has to be set
        // before each write.
        gravity->mIndex = i;
        gravity->setF32(static_cast<f32>(10 + i));
    }
    EXPECT_EQ(mUnit->mGravity[0], 10.0f);
    EXPECT_EQ(mUnit->mGravity[1], 11.0f);
    EXPECT_EQ(mUnit->mGravity[2], 12.0f);
    // Still zero: the three writes stay inside x, y and z.
    EXPECT_EQ(mUnit->mGravity[3], 0.0f);

    auto* a = new (size_t{16}) nDraw::Texture(32, 32, 1, 1, 1, 2, 0, nullptr, nullptr);
    auto* b = new (size_t{16}) nDraw::Texture(32, 32, 1, 1, 1, 2, 0, nullptr, nullptr);
    auto* c = new (size_t{16}) nDraw::Texture(32, 32, 1, 1, 1, 2, 0, nullptr, nullptr);
    list.findByName("mpTexDepthNorm[0]")->setObject(a);
    list.findByName("mpTexDepthNorm[1]")->setObject(b);
    list.findByName("mpTexColTerrain[0]")->setObject(c);
    EXPECT_EQ(mUnit->mpTexDepthNorm[0], a);
    EXPECT_EQ(mUnit->mpTexDepthNorm[1], b);
    EXPECT_EQ(mUnit->mpTexColTerrain[0], c);
    // The unit goes first, while the textures it points to still exist; then the test gives back
    // its own references.
    mUnit.reset();
    for (nDraw::Texture* t : {a, b, c})
        t->release();
}

TEST_F(SoftBodyTest, TheUnitReferencesTakeOnlyUnitsThroughTheirProperties) {
    DvPropertyList list;
    mUnit->registerProperties(&list);
    FakeCapture capture;
    // The alive state is needed: a unit reference reads null for a unit in the wrong state, and
    // then the checks below would fail for a reason that has nothing to do with the properties.
    capture.setBeFlag(cUnit::kBeAlive);
    rModel notAUnit;
    DvProperty* targetEntry = list.findByName("mpTargetUnit");
    DvProperty* isc = list.findByName("mpISC");
    targetEntry->setObject(&target());
    isc->setObject(&capture);
    EXPECT_EQ(targetEntry->getObject(), &target());
    EXPECT_EQ(isc->getObject(), &capture);
    // An object that is no unit is refused and the old reference stays. Null, further down, is
    // accepted and clears it.
    targetEntry->setObject(&notAUnit);
    isc->setObject(&notAUnit);
    EXPECT_EQ(mUnit->getTargetUnit(), &target());
    EXPECT_EQ(mUnit->getISC(), &capture);
    targetEntry->setObject(nullptr);
    isc->setObject(nullptr);
    EXPECT_EQ(mUnit->getTargetUnit(), nullptr);
    EXPECT_EQ(mUnit->getISC(), nullptr);
}

TEST_F(SoftBodyTest, StartsWithItsDefaultsAndFollowsTheDeviceForVertexTextures) {
    const uSimSoftBody& u = *mUnit;
    EXPECT_TRUE(u.mRecalcNormal);
    EXPECT_FALSE(u.mEnableR2VB);
    EXPECT_EQ(u.mWindGroupMask, 0xFFFFFFFFu);
    EXPECT_EQ(u.mSbRayStartPos1.z, -700.0f);
    EXPECT_EQ(u.mSbcType, 0x7FFFFFFFu);
    EXPECT_EQ(u.SimTimeStep, 0.0166666675f);
    // The squared step is stored beside the step: 0.0166666675 times itself gives 0.000277777814.
    // Code that changes one has to keep the other in line.
    EXPECT_EQ(u.mStepTimeSq, 0.000277777814f);
    EXPECT_EQ(u.mGravity[1], -980.0f);
    EXPECT_EQ(u.mGravity[3], 0.0f);
    EXPECT_EQ(u.BaseJointNo, -1);
    EXPECT_EQ(u.mNewestState, 1);
    EXPECT_EQ(u.mConstraintPassNum, 1u);
    for (s32 cull : u.mViewCull)
        EXPECT_EQ(cull, -1);
    EXPECT_EQ(u.mColliderSphere.mType, static_cast<u32>(GeomType::Sphere));
    EXPECT_EQ(u.mColliderSphere.mMargin, 0.04f);

    // Bit 0x8 alone decides. 0x17 holds the other four of the low five bits and must leave vertex
    // textures off, while 0x1F adds the bit and turns them on. The choice is made at construction,
    // so each round builds a new unit.
    for (const u32 caps : {0u, 0x8u, 0x17u, 0x1Fu}) {
        SCOPED_TRACE(caps);
        mDevice.render()->mVertexTextureFormats = caps;
        uSimSoftBody made;
        EXPECT_EQ(made.mEnableVTF, (caps & 0x8u) != 0);
        EXPECT_FALSE(made.mEnableR2VB) << "whatever the device reports";
    }
}

// Everything else that a frame needs is put in place, from the target to the speed records, so the
// missing weight map is the one reason left for nothing to happen.
TEST_F(SoftBodyTest, AUnitWithoutWeightMapBuildsNothingGathersNothingAndPlaysNothing) {
    StandInSounds sounds;
    cResource* table = keep(new rModel);
    mUnit->setTargetUnit(&target());
    mUnit->setResSPS(table);
    mUnit->mEnableVTF = true;
    mUnit->mSimState = 1;
    mUnit->mStepNum = 1;
    mUnit->mBaseCount = 64;
    mUnit->mColliderCollision = true;
    ASSERT_TRUE(mUnit->reserveParticleSpeed(64));
    // A speed record holds the speed in x and the request number in y; this one asks for request 1
    // with a squared speed of 2500.
    mUnit->mpParticleSpeed[0] = {50.0f, 1.0f, 0.0f, 0.0f};
    mUnit->move();
    mUnit->lateMove();
    EXPECT_EQ(mUnit->mpTexParticle[0], nullptr);
    EXPECT_EQ(mUnit->mpTexColSphere[0], nullptr);
    EXPECT_EQ(mUnit->mpLevel, nullptr);
    EXPECT_EQ(mUnit->mFrameCount, 0u) << "lateMove ran";
    EXPECT_TRUE(sounds.played.empty());
}

// Distinct values for every setting the map hands over, and where each one lands.
TEST_F(SoftBodyTest, SetupCopiesTheMapsSettingsAndBuildsTheTextures) {
    DwmFileSpec spec;
    // Settings are given by number and dwmSettingWord finds the word. The three gravity words
    // further down are addressed directly instead.
    auto set = [&](u32 n, u32 word) { spec.settings[dwmSettingWord(n)] = word; };
    set(1, 1), set(2, 1), set(3, 1), set(4, f32Word(81.0f)), set(5, f32Word(11.0f)), set(6, 1);
    set(7, f32Word(0.5f)), set(8, 1), set(9, 1), set(10, 1), set(11, 0x111), set(12, 0x222);
    set(14, 3), set(15, 0x333), set(16, f32Word(4.0f)), set(17, 0), set(18, 0), set(19, f32Word(0.75f));
    set(20, 2), set(22, f32Word(0.125f)), set(23, f32Word(2.0f)), set(24, f32Word(0.25f));
    set(25, f32Word(0.5f)), set(26, 11), set(27, 0xF0), set(28, f32Word(123.0f)), set(29, 1);
    spec.settings[20] = f32Word(1.0f), spec.settings[21] = f32Word(-2.0f), spec.settings[22] = f32Word(3.0f);
    // Seeded with a value the map does not carry, so the zero expected later proves that setup
    // resets the fourth component and does not merely leave it alone.
    mUnit->mGravity[3] = 7.0f;
    setUp({2, 1}, spec);
    const uSimSoftBody& u = *mUnit;
    EXPECT_TRUE(u.mGrassWind && u.mDetailedWind && u.mPseudoWind && u.mNCollision && u.mImageSpaceCollision);
    EXPECT_TRUE(u.mScrCollision && u.mLocalOnly);
    // The map has no say here: setup leaves this switch at the unit's own value even when the map
    // turns the other collisions on.
    EXPECT_FALSE(u.mApproxScrCollision) << "the unit's own switch";
    EXPECT_FALSE(u.mResetRestart || u.mSimCulling);
    EXPECT_EQ(u.mWindScalePoint, 81.0f);
    EXPECT_EQ(u.mWindScaleDirection, 11.0f);
    EXPECT_EQ(u.mNCGlobalWeight, 0.5f);
    EXPECT_EQ(u.mSbcType, 0x111u);
    EXPECT_EQ(u.mSbcFilter, 0x222u);
    EXPECT_EQ(u.mColliderType, 3u);
    EXPECT_EQ(u.mColliderFilter, 0x333u);
    EXPECT_EQ(u.mVtxColSize, 4.0f);
    EXPECT_EQ(u.mAlpha, 0.75f);
    EXPECT_EQ(u.mMaxIterate, 2u);
    EXPECT_EQ(u.mWeightOffset, 0.125f);
    EXPECT_EQ(u.mAvoidZFight, 2.0f);
    EXPECT_EQ(u.mWorldCoeffTrans, 0.25f);
    EXPECT_EQ(u.mWorldCoeffRot, 0.5f);
    EXPECT_EQ(u.BaseJointNo, 11);
    EXPECT_EQ(u.mWindGroupMask, 0xF0u);
    EXPECT_EQ(u.mSoundThreashold, 123.0f);
    EXPECT_EQ(u.mGravity[0], 1.0f);
    EXPECT_EQ(u.mGravity[1], -2.0f);
    EXPECT_EQ(u.mGravity[2], 3.0f);
    EXPECT_EQ(u.mGravity[3], 0.0f);
    // A row holds 32 particles, so the two rows of the first level give 2 x 32 = 64. The particle
    // textures below are 32 wide and 2 high for the same reason, and the collision textures are 64
    // wide.
    EXPECT_EQ(u.mBaseCount, 64u);
    EXPECT_EQ(u.mLevelNum, 2);
    EXPECT_EQ(u.mFailedTextureNum, 0u);

    // The flags a caller may ask for (the decode and encode defaults are the texture's own).
    constexpr u32 kAskedFlags = nDraw::Texture::kFlagScreenRelative | nDraw::Texture::kFlagCube |
                                nDraw::Texture::kFlagDepthColor | nDraw::Texture::kMaskMultisample |
                                nDraw::Texture::kFlagSRGBRead | 0x1u;
    struct Texture {
        const char* name;
        nDraw::Texture* texture;
        u32 type, width, height, format, usage;
    };
    const SimLevel& l0 = u.mpLevel[0];
    const SimLevel& l1 = u.mpLevel[1];
    const Texture textures[] = {
        {"particle 0", u.mpTexParticle[0], nDraw::Texture::kType2D, 32, 2, 1, 2},
        {"particle 1", u.mpTexParticle[1], nDraw::Texture::kType2D, 32, 2, 1, 2},
        {"level 0 skin", l0.mpTexSkin, nDraw::Texture::kType2D, 32, 2, 1, 2},
        {"level 0 skin aux", l0.mpTexSkinAux, nDraw::Texture::kType2D, 32, 2, 1, 2},
        {"level 0 state 3", l0.mpTexState[3], nDraw::Texture::kType2D, 32, 2, 1, 2},
        {"level 1 skin", l1.mpTexSkin, nDraw::Texture::kType2D, 32, 1, 1, 2},
        {"level 1 state 0", l1.mpTexState[0], nDraw::Texture::kType2D, 32, 1, 1, 2},
        {"sphere 1", u.mpTexColSphere[1], nDraw::Texture::kType1D, 64, 1, 1, 4},
        {"triangle 0", u.mpTexColTriangle[0], nDraw::Texture::kType1D, 64, 1, 1, 4},
        {"box 1", u.mpTexColBox[1], nDraw::Texture::kType1D, 64, 1, 1, 4},
        {"capsule 0", u.mpTexColCapsule[0], nDraw::Texture::kType1D, 64, 1, 1, 4},
        {"depth", u.mpTexDepth, nDraw::Texture::kType2D, 32, 32, 15, 5},
    };
    for (const Texture& t : textures) {
        SCOPED_TRACE(t.name);
        ASSERT_NE(t.texture, nullptr);
        EXPECT_EQ(t.texture->getTextureType(), t.type);
        EXPECT_EQ(t.texture->getWidth(), t.width);
        // Height is compared for 2D textures alone, because a 1D texture has no height of its own
        // to check.
        if (t.type == nDraw::Texture::kType2D) {
            EXPECT_EQ(t.texture->getHeight(), t.height);
        }
        EXPECT_EQ(t.texture->getLevelCount(), 1u);
        EXPECT_EQ(t.texture->getArrayCount(), 1u);
        EXPECT_EQ(t.texture->getMiscFlags() & kAskedFlags, 0u) << "none asked for";
        EXPECT_EQ(t.texture->getFormat(), t.format);
        EXPECT_EQ(t.texture->getUsageType(), t.usage);
    }
    // These three are indices into the level's state textures. They must start out different, so
    // that the state being written is not one of those being read.
    EXPECT_EQ(l1.mPrevState, 0);
    EXPECT_EQ(l1.mCurState, 1);
    EXPECT_EQ(l1.mNextState, 2);
}

// The last argument gives the map a level count of 0. mLevelNum keeps that 0 as read, while
// getLevelCount reports 1 and one level is built, so loops over levels should use the getter.
TEST_F(SoftBodyTest, HalfFloatParticlesAndAMapOfNoLevelsGiveOneLevel) {
    mUnit->mUse16bit = true;
    mUnit->setTargetUnit(&target());
    rDeformWeightMap* m = map({2}, {}, 0u);
    ASSERT_NE(m, nullptr);
    mUnit->setResWeightMap(m);
    EXPECT_EQ(mUnit->mLevelNum, 0);
    EXPECT_EQ(mUnit->getLevelCount(), 1u);
    ASSERT_NE(mUnit->mpLevel, nullptr);
    ASSERT_NE(mUnit->mpLevel[0].mpTexState[2], nullptr);
    // Format 2 is the half-float choice that mUse16bit brings; the setup test above sees format 1
    // in the same textures. The switch must be set before the map, as the textures are made when
    // the map arrives.
    EXPECT_EQ(mUnit->mpLevel[0].mpTexState[2]->getFormat(), 2u);
    EXPECT_EQ(mUnit->mpTexParticle[1]->getFormat(), 2u);
    EXPECT_EQ(mUnit->mpTexColBox[0]->getFormat(), 1u) << "collision textures stay 32-bit";
    // Any level number reads as the one level.
    EXPECT_EQ(mUnit->clampLevel(0), 0u);
    EXPECT_EQ(mUnit->clampLevel(3), 0u);
}

TEST_F(SoftBodyTest, ALevelPastTheMapsLevelsIsTheLast) {
    setUp({2, 1, 1});
    // With three levels the last index is 2: 0 and 2 pass unchanged, while 3 and 200 both come
    // back as 2.
    const struct { u32 level, expected; } cases[] = {{0, 0}, {2, 2}, {3, 2}, {200, 2}};
    for (const auto& c : cases)
        EXPECT_EQ(mUnit->clampLevel(c.level), c.expected) << c.level;
}

TEST_F(SoftBodyTest, SettingAWeightMapAgainRebuildsAndRestartsAndKeepsTheMapAlive) {
    setUp({2});
    rDeformWeightMap* m = mUnit->mpResWeightMap;
    // One reference is the test's own, through the fixture, and one is the unit's. Most counts of
    // 2 in these tests read the same way.
    EXPECT_EQ(m->mRefCount, 2);
    nDraw::Texture* oldState = mUnit->mpLevel[0].mpTexState[0];
    nDraw::Texture* oldSphere = mUnit->mpTexColSphere[0];
    // The extra references keep the old textures alive through the rebuild. Their counts can then
    // be read afterwards, and a new texture cannot land at the same address and spoil the
    // comparison.
    oldState->tryAddRef();
    oldSphere->tryAddRef();
    // The run state is dirtied on purpose, with values that differ from a fresh start, so that
    // each reset checked below is visible.
    mUnit->mSimState = 1;
    mUnit->mInitCount = 5;
    mUnit->mFrameCount = 9;
    mUnit->mTimeAccum = 0.01f;
    mUnit->mConstraintPassNum = 8;
    mUnit->mViewCull[2] = 63;
    mUnit->setResWeightMap(m);
    EXPECT_EQ(m->mRefCount, 2) << "the same map again is held once";
    EXPECT_EQ(m->getLayerCount(), 1u) << "still loaded";
    EXPECT_EQ(mUnit->mSimState, 0u);
    EXPECT_EQ(mUnit->mInitCount, 0u);
    EXPECT_EQ(mUnit->mFrameCount, 0u);
    EXPECT_EQ(mUnit->mTimeAccum, 0.0f);
    EXPECT_EQ(mUnit->mConstraintPassNum, 1u);
    EXPECT_EQ(mUnit->mViewCull[2], -1);
    // The old textures were given back: only the test's own references remain.
    EXPECT_EQ(oldState->refCount(), 1);
    EXPECT_EQ(oldSphere->refCount(), 1);
    ASSERT_NE(mUnit->mpLevel[0].mpTexState[0], nullptr);
    EXPECT_NE(mUnit->mpLevel[0].mpTexState[0], oldState);
    oldState->release();
    oldSphere->release();

    rDeformWeightMap* other = map({3});
    mUnit->setResWeightMap(other);
    EXPECT_EQ(m->mRefCount, 1);
    EXPECT_EQ(other->mRefCount, 2);
    // One level of three rows gives a particle texture of height 3, so the textures follow the new
    // map and are not carried over from the old.
    EXPECT_EQ(mUnit->mpTexParticle[0]->getHeight(), 3u);
    mUnit->setResWeightMap(nullptr);
    EXPECT_EQ(other->mRefCount, 1);
    EXPECT_EQ(mUnit->mpResWeightMap, nullptr);
}

TEST_F(SoftBodyTest, AResourceOfAnotherClassIsNoWeightMap) {
    setUp({2});
    rDeformWeightMap* held = mUnit->mpResWeightMap;
    cResource* model = keep(new rModel);
    mUnit->setResWeightMap(model);
    EXPECT_EQ(mUnit->mpResWeightMap, held);
    // Still just the fixture's reference: a refused resource must not be left with one taken by
    // the unit.
    EXPECT_EQ(model->mRefCount, 1);
}

TEST_F(SoftBodyTest, AResourceThatIsNotReadySetsNothingUp) {
    rDeformWeightMap* m = map({2});
    m->mAttr &= ~uSimSoftBody::kResourceReady;
    mUnit->setTargetUnit(&target());
    mUnit->setResWeightMap(m);
    EXPECT_EQ(mUnit->mpResWeightMap, m) << "held all the same";
    EXPECT_EQ(mUnit->mpLevel, nullptr);
    // The target is cleared so that bindModel has to set it again. It refuses to while either the
    // weight map or the target's model is not ready, and both cases are tried in turn.
    mUnit->clearTarget();
    mUnit->bindModel(&target());
    EXPECT_EQ(mUnit->getTargetUnit(), nullptr);
    m->mAttr |= uSimSoftBody::kResourceReady;
    target().mpModel->mAttr &= ~uSimSoftBody::kResourceReady;
    mUnit->bindModel(&target());
    EXPECT_EQ(mUnit->getTargetUnit(), nullptr);
    EXPECT_EQ(mUnit->mpLevel, nullptr);
    // The ready bit is put back so that the fixture's model is left as it was found.
    target().mpModel->mAttr |= uSimSoftBody::kResourceReady;
}

TEST_F(SoftBodyTest, LevelsThatCannotBeHadLeaveNoLevel) {
    rDeformWeightMap* m = map({2, 1});
    mUnit->setTargetUnit(&target());
    {
        // The level array comes from the memory of uSimSoftBody, the textures from that of their
        // own class. Failing the first alone leaves particle textures without levels, a half-built
        // state that releaseResources has to cope with.
        ScopedRecordedClassMemory memory(uSimSoftBody::sDTI, kAllocatorTableSize - 1);
        memory.memory.failAll = true;
        mUnit->setResWeightMap(m);
    }
    EXPECT_EQ(mUnit->mpLevel, nullptr);
    // The map has two levels, but the count drops to 0 with the array, so code that loops up to it
    // does not touch a null pointer.
    EXPECT_EQ(mUnit->mLevelNum, 0);
    EXPECT_EQ(mUnit->getLevelCount(), 0u);
    EXPECT_NE(mUnit->mpTexParticle[0], nullptr);
    mUnit->releaseResources();
    EXPECT_EQ(mUnit->mpTexParticle[0], nullptr);
}

// The map and the target may arrive in either order. Here the map comes first and is only held;
// bindModel then supplies the target and runs the setup that had been put off.
TEST_F(SoftBodyTest, TheWeightMapWaitsForATargetWithAModelAndBindModelSetsUp) {
    rDeformWeightMap* m = map({2});
    mUnit->setResWeightMap(m);
    EXPECT_EQ(mUnit->mpLevel, nullptr) << "no target yet";
    uModel bare; // a model unit without model resource
    bare.setBeFlag(cUnit::kBeAlive);
    mUnit->bindModel(&bare);
    EXPECT_EQ(mUnit->getTargetUnit(), nullptr);
    EXPECT_EQ(mUnit->mpLevel, nullptr);
    mUnit->bindModel(&target());
    EXPECT_EQ(mUnit->getTargetUnit(), &target());
    ASSERT_NE(mUnit->mpLevel, nullptr);
    EXPECT_EQ(mUnit->mBaseCount, 64u);
}

TEST_F(SoftBodyTest, ATargetIsAModelUnitAndReadsNullOnceDeleted) {
    auto other = std::make_unique<uSimSoftBody>(); // a unit that is no model
    mUnit->setTargetUnit(&target());
    // A unit of the wrong class is ignored and leaves the target of before in place; it does not
    // clear it.
    mUnit->setTargetUnit(other.get());
    EXPECT_EQ(mUnit->getTargetUnit(), &target());
    {
        // The target dies at the end of this inner block while the soft body still refers to it.
        // The reference has to read null from then on and not give a dangling pointer.
        auto gone = model_fixtures::JointTableBuilder().joint(1, 255).buildUnit();
        mUnit->setTargetUnit(&gone->unit);
        EXPECT_TRUE(mUnit->hasTargetModel());
    }
    EXPECT_EQ(mUnit->getTargetUnit(), nullptr);
    EXPECT_FALSE(mUnit->hasTargetModel());
}

TEST_F(SoftBodyTest, TheSoundTableIsReferencedFirstAndItsPlayerAndThresholdTaken) {
    StandInSounds sounds;
    cResource* table = keep(new rModel);
    sounds.threshold = 7.5f;
    mUnit->setResSPS(table);
    EXPECT_EQ(table->mRefCount, 2);
    EXPECT_EQ(mUnit->mSoundThreashold, 7.5f);
    ASSERT_NE(mUnit->mpSoundPlayer, nullptr);
    // Setting the same table again still replaces the player: the second is made and the first
    // deleted, which gives 2 made and 1 deleted. The table's reference count ends where it was.
    mUnit->setResSPS(table);
    EXPECT_EQ(table->mRefCount, 2) << "the same table again stays alive, held once";
    EXPECT_EQ(sounds.playersMade, 2u);
    EXPECT_EQ(sounds.playersDeleted, 1u);

    // When no player can be made, the new table is still taken and the old one given back. The old
    // player goes too, so it cannot play for a table that is no longer held.
    sounds.failCreate = true;
    cResource* other = keep(new rModel);
    mUnit->setResSPS(other);
    EXPECT_EQ(mUnit->mpSoundPlayer, nullptr) << "no player, no requests";
    EXPECT_EQ(table->mRefCount, 1);
    EXPECT_EQ(other->mRefCount, 2);

    // Null gives the table back but keeps the player of before.
    sounds.failCreate = false;
    mUnit->setResSPS(table);
    mUnit->setResSPS(nullptr);
    EXPECT_EQ(table->mRefCount, 1);
    EXPECT_NE(mUnit->mpSoundPlayer, nullptr);
}

TEST_F(SoftBodyTest, TheSoundTablesThresholdOutlastsASetupAfterIt) {
    StandInSounds sounds;
    DwmFileSpec spec;
    spec.settings[dwmSettingWord(28)] = f32Word(300.0f);
    setUp({2}, spec);
    EXPECT_EQ(mUnit->mSoundThreashold, 300.0f);
    sounds.threshold = 12.0f;
    mUnit->setResSPS(keep(new rModel));
    EXPECT_EQ(mUnit->mSoundThreashold, 12.0f);
    // 99 is a marker. Had the second setup left the field alone, it would still read 99, and had
    // the map won, it would read 300. Reading 12 shows that the table's own threshold is applied
    // again after the map's settings.
    mUnit->mSoundThreashold = 99.0f;
    mUnit->setResWeightMap(mUnit->mpResWeightMap);
    EXPECT_EQ(mUnit->mSoundThreashold, 12.0f);
}

TEST_F(SoftBodyTest, TexturesGivenThroughThePropertiesAreLeftToTheirGiver) {
    auto* given = new (size_t{16}) nDraw::Texture(32, 32, 1, 1, 1, 2, 0, nullptr, nullptr);
    auto* terrain = new (size_t{16}) nDraw::Texture(32, 32, 1, 1, 1, 2, 0, nullptr, nullptr);
    ASSERT_NE(given, nullptr);
    ASSERT_NE(terrain, nullptr);
    // A plain assignment adds no reference, so the single one stays with the test. Rebuild,
    // release and destruction all have to leave it at 1; giving it back in any of them would free
    // a texture that its giver still uses.
    mUnit->mpTexDepthNorm[1] = given;
    mUnit->mpTexColTerrain[0] = terrain;
    setUp({2});
    mUnit->setResWeightMap(mUnit->mpResWeightMap);
    mUnit->releaseResources();
    EXPECT_EQ(mUnit->mpTexDepthNorm[1], given);
    EXPECT_EQ(mUnit->mpTexColTerrain[0], terrain);
    mUnit.reset();
    EXPECT_EQ(given->refCount(), 1);
    EXPECT_EQ(terrain->refCount(), 1);
    given->release();
    terrain->release();
}

TEST_F(SoftBodyTest, TexturesThatCannotBeMadeStayNullAndAreCounted) {
    rDeformWeightMap* m = map({2, 1});
    ASSERT_NE(m, nullptr);
    mUnit->setTargetUnit(&target());
    // This time the texture class runs out of memory and the unit's own class does not. The level
    // array therefore exists and its texture pointers can be checked for null.
    ScopedRecordedClassMemory memory(nDraw::Texture::sDTI, kAllocatorTableSize - 1);
    memory.memory.failAll = true;
    mUnit->setResWeightMap(m);
    // Two particle, six a level, eight collision and the depth target.
    EXPECT_EQ(mUnit->mFailedTextureNum, 2u + 6u * 2u + 8u + 1u);
    EXPECT_EQ(mUnit->mpTexColSphere[0], nullptr);
    EXPECT_EQ(mUnit->mpLevel[1].mpTexSkin, nullptr);
    mUnit->releaseResources();
    EXPECT_EQ(mUnit->mpLevel, nullptr);
}

TEST_F(SoftBodyTest, SetupDropsSpeedRecordsOfTheMapBefore) {
    setUp({1});
    ASSERT_TRUE(mUnit->reserveParticleSpeed(32));
    EXPECT_EQ(mUnit->getParticleSpeedCapacity(), 32u);
    mUnit->mpParticleSpeed[31] = {9.0f, 1.0f, 0.0f, 0.0f};
    // A request that fits, smaller or equal, keeps both the block and its contents, so calling
    // this each frame does not wipe the records.
    for (u32 records : {16u, 32u}) {
        EXPECT_TRUE(mUnit->reserveParticleSpeed(records)) << "room enough";
        EXPECT_EQ(mUnit->getParticleSpeedCapacity(), 32u);
        EXPECT_EQ(mUnit->mpParticleSpeed[31].x, 9.0f) << "the records are kept";
    }
    // A new map changes the number of particles, so the old records are dropped and not reused.
    // The caller has to reserve again before it writes any.
    mUnit->setResWeightMap(map({4}));
    EXPECT_EQ(mUnit->mpParticleSpeed, nullptr);
    EXPECT_EQ(mUnit->getParticleSpeedCapacity(), 0u);
    ASSERT_TRUE(mUnit->reserveParticleSpeed(128));
    EXPECT_EQ(mUnit->getParticleSpeedCapacity(), 128u);
}

// Refused values leave the step of before. NaN compares false with everything, so a check written
// as "refuse if not above zero" stops it where "refuse if zero or below" would let it through.
// Infinity is above zero and needs its own refusal.
TEST_F(SoftBodyTest, ATimeStepThatIsNotAboveZeroIsRefused) {
    DvPropertyList list;
    mUnit->registerProperties(&list);
    DvProperty* step = list.findByName("Sim TimeStep");
    ASSERT_NE(step, nullptr);
    const struct {
        f32 value;
        f32 kept;
    } cases[] = {
        {0.0f, 0.02f},
        {-0.01f, 0.02f},
        {std::numeric_limits<f32>::quiet_NaN(), 0.02f},
        {std::numeric_limits<f32>::infinity(), 0.02f},
        {0.005f, 0.005f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // Each round starts again from 0.02, so that a refused value can be told from one left
        // over by the round before.
        mUnit->setSimTimeStep(0.02f);
        ASSERT_EQ(mUnit->SimTimeStep, 0.02f);
        step->setF32(c.value);
        EXPECT_EQ(mUnit->SimTimeStep, c.kept);
        EXPECT_EQ(step->getF32(), c.kept);
    }
}

TEST_F(SoftBodyTest, StopAndStartSwitchTheSimulation) {
    DvPropertyList list;
    mUnit->registerProperties(&list);
    list.findByName("Stop")->fireEvent();
    EXPECT_FALSE(mUnit->Simulation);
    list.findByName("Start")->fireEvent();
    EXPECT_TRUE(mUnit->Simulation);
}

TEST_F(SoftBodyTest, TheColliderSwitchNeedsATargetModel) {
    // Turning the switch on is a request that can fail. Without a target, or with one that has no
    // model resource, it stays off and no node is made, so callers should read it back.
    mUnit->setColliderCollision(true);
    EXPECT_FALSE(mUnit->getColliderCollision());
    EXPECT_EQ(mUnit->mpColliderNode, nullptr);
    uModel bare; // a target without model resource
    bare.setBeFlag(cUnit::kBeAlive);
    mUnit->setTargetUnit(&bare);
    mUnit->setColliderCollision(true);
    EXPECT_FALSE(mUnit->getColliderCollision());
    EXPECT_EQ(mUnit->mpColliderNode, nullptr);

    target().mWorldSphere = {1.0f, 2.0f, 3.0f, 4.0f};
    mUnit->setTargetUnit(&target());
    // The filter is set before the switch, because the node takes it as its attribute at the
    // moment it is made.
    mUnit->mColliderFilter = 0x55;
    mUnit->setColliderCollision(true);
    EXPECT_TRUE(mUnit->getColliderCollision());
    sCollision::Node* node = mUnit->mpColliderNode;
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->mAttribute, 0x55u);
    EXPECT_EQ(node->getGeometryAt(0), &mUnit->mColliderSphere);
    // The sphere is filled from the target's world sphere as the node is made, so it is valid
    // before the first move.
    EXPECT_EQ(mUnit->mColliderSphere.mSphere.pos.y, 2.0f);
    EXPECT_EQ(mUnit->mColliderSphere.mSphere.r, 4.0f);
    // The hit list points at geometry of other nodes. Dropping the count with the node keeps those
    // pointers from being read once the contacts are over.
    mUnit->mColliderHitNum = 3; // contacts of the node about to go
    mUnit->setColliderCollision(false);
    EXPECT_EQ(mUnit->mColliderHitNum, 0u);
    EXPECT_FALSE(mUnit->getColliderCollision());
    EXPECT_EQ(mUnit->mpColliderNode, nullptr);
}

TEST_F(SoftBodyTest, ANodeThatCannotBeMadeLeavesTheSwitchOff) {
    mUnit->setTargetUnit(&target());
    // Only the node's class fails here, so the target and its model are fine and the refusal can
    // come from nothing but the missing node.
    ScopedRecordedClassMemory memory(sCollision::Node::sDTI, kAllocatorTableSize - 1);
    memory.memory.failAll = true;
    mUnit->setColliderCollision(true);
    EXPECT_FALSE(mUnit->getColliderCollision());
    EXPECT_EQ(mUnit->mpColliderNode, nullptr);
}

TEST_F(SoftBodyTest, AMapThatAsksForTheColliderMakesTheNodeWithTheFilterHeldBefore) {
    DwmFileSpec spec;
    spec.settings[dwmSettingWord(13)] = 1;
    spec.settings[dwmSettingWord(15)] = 0x777;
    // Three filters tell the steps apart. The node is made with 0x11, the value held when setup
    // began, and only then does the map's 0x777 reach the field. Swapping those two steps in setup
    // would change the node's attribute.
    mUnit->mColliderFilter = 0x11;
    setUp({1}, spec);
    ASSERT_NE(mUnit->mpColliderNode, nullptr);
    EXPECT_EQ(mUnit->mpColliderNode->mAttribute, 0x11u);
    EXPECT_EQ(mUnit->mColliderFilter, 0x777u);
    // A map that does not ask turns the switch off and keeps the node.
    mUnit->setResWeightMap(map({1}));
    // The switch and the node can differ after a setup, so a non-null node does not mean that
    // collision is on.
    EXPECT_NE(mUnit->mpColliderNode, nullptr);
    EXPECT_FALSE(mUnit->getColliderCollision());
    // Turned on again, the node is made anew with the filter held now.
    mUnit->setColliderCollision(true);
    ASSERT_NE(mUnit->mpColliderNode, nullptr);
    EXPECT_EQ(mUnit->mpColliderNode->mAttribute, 0x3FFFFFFFu);
}

// Contacts from a node of 30 spheres, entry i reported as the other node's entry.
TEST_F(SoftBodyTest, ThirtyContactsLeaveTwentyFourTheLastOneTheThirtieth) {
    sCollision::Node other;
    std::vector<std::unique_ptr<DvGeomSphere>> spheres;
    for (u32 i = 0; i < 30; ++i) {
        spheres.push_back(std::make_unique<DvGeomSphere>());
        // Each sphere is added in turn, so entry i of the node is spheres[i], which is what the
        // checks below rely on.
        other.setGeometryInfo(spheres.back().get(), 0, 0, nullptr, false, false);
    }
    // The two entry numbers run in opposite directions, 29 - i for the own node and i for the
    // other, so that reading the wrong one would store the wrong sphere. Contacts 0 to 22 fill
    // slots 0 to 22; from the 24th on each overwrites slot 23, where number 29 remains.
    for (u32 i = 0; i < 30; ++i)
        uSimSoftBody::onColliderHit(mUnit.get(), 0, nullptr, &other, nullptr, 0, 0, 29 - i, i, 0);
    // Kinds other than a contact are not hits, nor is a contact without the other node.
    uSimSoftBody::onColliderHit(mUnit.get(), 2, nullptr, &other, nullptr, 0, 0, 0, 3, 0);
    uSimSoftBody::onColliderHit(mUnit.get(), 0, nullptr, nullptr, nullptr, 0, 0, 0, 3, 0);
    // The node's entries end at 29. Had this or either call before it been taken, slot 23 would no
    // longer hold the thirtieth sphere.
    uSimSoftBody::onColliderHit(mUnit.get(), 0, nullptr, &other, nullptr, 0, 0, 0, 30, 0); // no entry 30
    EXPECT_EQ(mUnit->mColliderHitNum, 24u);
    for (u32 i = 0; i < 23; ++i)
        EXPECT_EQ(mUnit->mColliderHit[i], spheres[i].get()) << i;
    EXPECT_EQ(mUnit->mColliderHit[23], spheres[29].get());
}

TEST_F(SoftBodyTest, MoveDropsADeadTargetAndAShiftedDisplayInitialisesAgain) {
    mUnit->mEnableVTF = true;
    mUnit->setTargetUnit(&target());
    mUnit->mInitCount = 3;
    // First a frame without a display change, to show that the initialisation count survives an
    // ordinary move.
    mDevice.render()->mAppliedChangeFlags = 0;
    mUnit->move();
    EXPECT_FALSE(mUnit->mOriginShiftRequest);
    EXPECT_EQ(mUnit->mInitCount, 3u);
    EXPECT_EQ(mUnit->getTargetUnit(), &target());

    mDevice.render()->mAppliedChangeFlags = 4;
    // Two things happen in one move: bit 4 of the change flags restarts the initialisation and the
    // dying target is let go. Neither may keep the other from being done.
    target().setBeFlag(cUnit::kBeKill);
    mUnit->move();
    mDevice.render()->mAppliedChangeFlags = 0;
    EXPECT_TRUE(mUnit->mOriginShiftRequest);
    EXPECT_EQ(mUnit->mInitCount, 0u);
    EXPECT_EQ(mUnit->getTargetUnit(), nullptr);
}

TEST_F(SoftBodyTest, MoveRefreshesTheColliderSphereOnlyWhenACollisionWantsIt) {
    mUnit->mEnableVTF = true;
    mUnit->setTargetUnit(&target());
    target().mWorldSphere = {5.0f, 6.0f, 7.0f, 8.0f};
    mUnit->move();
    // Radius 0 is the untouched start value. With no collision switched on, move leaves the sphere
    // alone although the target has moved.
    EXPECT_EQ(mUnit->mColliderSphere.mSphere.r, 0.0f);
    mUnit->mScrCollision = true;
    mUnit->move();
    EXPECT_EQ(mUnit->mColliderSphere.mSphere.pos.x, 5.0f);
    EXPECT_EQ(mUnit->mColliderSphere.mSphere.r, 8.0f);
}

// A unit ready for lateMove: set up, stepped, its speed records in place.
class SoftBodySoundTest : public SoftBodyTest {
protected:
    // The order counts. Setup resets the simulation state and drops the speed records, so both are
    // set after it, and taking the sound table overwrites the threshold, so the 100 comes after
    // that.
    void SetUp() override {
        SoftBodyTest::SetUp();
        setUp({1});
        mUnit->mEnableVTF = true;
        mUnit->mSimState = 1;
        mUnit->mStepNum = 1;
        mUnit->setResSPS(keep(new rModel));
        mUnit->mSoundThreashold = 100.0f;
        ASSERT_TRUE(mUnit->reserveParticleSpeed(32));
    }
    // Constructed with the fixture and so in place before SetUp hands over the sound table, which
    // is when the unit asks for a player.
    StandInSounds mSounds;
};

// A particle counts when its squared speed is above the threshold of 100 and below the limit of
// 1.0e7. Speed 10 gives exactly 100 and is silent. A particle at the limit is passed over, not
// clamped, so speed 12 wins with 144. Of equals the first wins: -20 and 20 both give 400. The
// request is truncated towards zero, so -0.5 becomes 0 and 63.9 becomes 63, while -1, 64 and NaN
// play nothing.
TEST_F(SoftBodySoundTest, TheFastestParticleBelowTheLimitSoundsOnce) {
    struct Case {
        const char* name;
        std::vector<Vector4> records; // from record 0
        bool plays;
        u32 request;
        f32 value;
    } const cases[] = {
        {"the largest squared speed", {{11, 3, 0, 0}, {20, 5, 0, 0}, {15, 7, 0, 0}}, true, 5, 400.0f},
        {"the first of equals", {{20, 8, 0, 0}, {-20, 9, 0, 0}}, true, 8, 400.0f},
        {"at the threshold nothing", {{10, 1, 0, 0}}, false, 0, 0.0f},
        {"at the limit nothing", {{std::sqrt(1.0e7f), 1, 0, 0}, {12, 2, 0, 0}}, true, 2, 144.0f},
        {"a request past 63", {{20, 64, 0, 0}}, false, 0, 0.0f},
        {"a request below 0", {{20, -1, 0, 0}}, false, 0, 0.0f},
        {"a request truncated to 0", {{20, -0.5f, 0, 0}}, true, 0, 400.0f},
        {"a request truncated to 63", {{20, 63.9f, 0, 0}}, true, 63, 400.0f},
        {"a request that is no number", {{20, std::numeric_limits<f32>::quiet_NaN(), 0, 0}}, false, 0, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All 32 records are wiped each round, because lateMove looks at every row and one left
        // from the case before could win.
        for (u32 i = 0; i < 32; ++i)
            mUnit->mpParticleSpeed[i] = {};
        for (u32 i = 0; i < c.records.size(); ++i)
            mUnit->mpParticleSpeed[i] = c.records[i];
        mSounds.played.clear();
        mUnit->lateMove();
        ASSERT_EQ(mSounds.played.size(), c.plays ? 1u : 0u);
        if (!c.plays)
            continue;
        const PlayedSound& s = mSounds.played[0];
        EXPECT_EQ(s.request, c.request);
        EXPECT_EQ(s.value, c.value);
        EXPECT_EQ(s.unit, &target());
        EXPECT_EQ(s.joint, -1);
        EXPECT_EQ(s.owner, mUnit.get());
    }
}

TEST_F(SoftBodySoundTest, NothingSoundsWithoutAStepOrWithFewerRecordsThanTheRows) {
    mUnit->mpParticleSpeed[5] = {50, 2, 0, 0};
    // Without a step the records are not new. lateMove leaves before it counts the frame, which
    // keeps one contact from sounding again on a frame that did not simulate.
    mUnit->mStepNum = 0;
    mUnit->lateMove();
    EXPECT_TRUE(mSounds.played.empty());
    EXPECT_EQ(mUnit->mFrameCount, 0u);
    mUnit->mStepNum = 2;
    mUnit->setResWeightMap(map({2})); // 64 records now, none yet
    // Setting the map put the state back to 0, so it has to be raised again before lateMove will
    // do anything.
    mUnit->mSimState = 1;
    ASSERT_TRUE(mUnit->reserveParticleSpeed(32));
    mUnit->mpParticleSpeed[5] = {50, 2, 0, 0};
    mUnit->lateMove();
    EXPECT_TRUE(mSounds.played.empty()) << "32 records for 64 particles are never read";
    // The frame is counted although nothing is played: too few records stop the sound part and not
    // the whole of lateMove.
    EXPECT_EQ(mUnit->mFrameCount, 1u);
    ASSERT_TRUE(mUnit->reserveParticleSpeed(64));
    // Record 40 lies in the second row, beyond the 32 records of before, so it is heard only if
    // the scan covers both rows. 50 squared gives the 2500.
    mUnit->mpParticleSpeed[40] = {50, 2, 0, 0};
    mUnit->lateMove();
    ASSERT_EQ(mSounds.played.size(), 1u);
    EXPECT_EQ(mSounds.played[0].value, 2500.0f);
}

TEST_F(SoftBodySoundTest, LateMoveWaitsForEverythingItNeeds) {
    mUnit->mpParticleSpeed[0] = {50, 2, 0, 0};
    struct Case {
        const char* name;
        void (*change)(uSimSoftBody& unit);
    } const cases[] = {
        {"vertex textures off", [](uSimSoftBody& u) { u.mEnableVTF = false; }},
        {"stopped", [](uSimSoftBody& u) { u.mSimState = 0; }},
        {"no particles", [](uSimSoftBody& u) { u.mBaseCount = 0; }},
        {"no step", [](uSimSoftBody& u) { u.mStepNum = 0; }},
        {"no target", [](uSimSoftBody& u) { u.clearTarget(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uSimSoftBody& u = *mUnit;
        const bool vtf = u.mEnableVTF;
        const u32 state = u.mSimState, base = u.mBaseCount, steps = u.mStepNum;
        // One condition is broken at a time and put back at the end of the round, so each is shown
        // to be enough by itself to stop the frame.
        c.change(u);
        mSounds.played.clear();
        u.lateMove();
        EXPECT_EQ(u.mFrameCount, 0u);
        EXPECT_TRUE(mSounds.played.empty());
        u.mEnableVTF = vtf, u.mSimState = state, u.mBaseCount = base, u.mStepNum = steps;
        // Needed for the case that clears the target; the saved values do not cover it.
        u.setTargetUnit(&target());
    }
    // Without a weight map either.
    mUnit->setResWeightMap(nullptr);
    mUnit->lateMove();
    EXPECT_EQ(mUnit->mFrameCount, 0u);
    EXPECT_TRUE(mSounds.played.empty());
}

TEST_F(SoftBodySoundTest, WithoutAPlayerNothingSounds) {
    mSounds.failCreate = true;
    mUnit->setResSPS(keep(new rModel));
    ASSERT_EQ(mUnit->mpSoundPlayer, nullptr);
    mUnit->mpParticleSpeed[0] = {50, 2, 0, 0};
    mUnit->lateMove();
    // The count shows that lateMove ran its course. The missing player silenced it and not one of
    // the conditions tested above.
    EXPECT_EQ(mUnit->mFrameCount, 1u);
    EXPECT_TRUE(mSounds.played.empty());
}

// ---- the target operations

TEST_F(SoftBodyTest, JointNumbersMapThroughTheTargetsTable) {
    // Only the low byte of a number is looked up: 266 is 256 + 10 and finds joint 0 just as 10
    // does. Negative numbers give -1 before the table is read, and 255 in the table means no
    // joint.
    mUnit->setTargetUnit(&target());
    const struct {
        s32 number;
        s32 index;
    } cases[] = {{10, 0}, {12, 2}, {-1, -1}, {-300, -1}, {13, -1}, {266, 0}, {300, -1}, {0, 1}};
    target().mpModel->mJointNoTable[0] = 1; // number 0 names a joint too
    for (const auto& c : cases)
        EXPECT_EQ(mUnit->getTargetJointIndex(c.number), c.index) << c.number;
    target().mpModel->mJointNoTable[0] = 255;
    // 300 reads entry 44, the low byte.
    rModel* model = target().mpModel;
    model->mJointNoTable[44] = 1;
    EXPECT_EQ(mUnit->getTargetJointIndex(300), 1);
    // The target has joints 0 to 2, so a table entry of 3 is no joint either and must not come
    // back as an index.
    model->mJointNoTable[44] = 3; // past the joints
    EXPECT_EQ(mUnit->getTargetJointIndex(300), -1);
    model->mJointNoTable[44] = 255;
}

TEST_F(SoftBodyTest, TheTargetsLevelOfDetailComesFromItsTypeOrItsDistance) {
    mUnit->setTargetUnit(&target());
    uModel& t = target();
    const auto setType = [&](s32 type) {
        // The type is four bits wide and starts at bit 9. The mask keeps the neighbouring bits,
        // and -1 is stored as 15, which the unit has to read back as a negative number.
        t.mRenderAttr = (t.mRenderAttr & ~(0xFu << 9)) | ((static_cast<u32>(type) & 0xFu) << 9);
    };
    // A type of 0 or more is itself the level, whatever the distance; -1 hands the choice to the
    // two distances set below.
    setType(2);
    for (s32 d : {0, 500, 5000, 1 << 30})
        EXPECT_EQ(mUnit->getTargetLOD(d), 2u) << d;
    setType(0);
    EXPECT_EQ(mUnit->getTargetLOD(5000), 0u);
    setType(-1);
    t.mLODLowDist = 3000.0f;
    t.mLODMidDist = 1000.0f;
    const struct {
        s32 distance;
        u32 lod;
    } cases[] = {{4000, 4}, {3000, 2}, {2000, 2}, {1000, 1}, {-5, 1}};
    // A distance equal to a limit belongs to the nearer level: 4000 is past 3000 and gives 4,
    // exactly 3000 gives 2, and exactly 1000 gives 1. Negative distances count as near.
    for (const auto& c : cases)
        EXPECT_EQ(mUnit->getTargetLOD(c.distance), c.lod) << c.distance;
}

TEST_F(SoftBodyTest, AJointsPoseComesFromTheLocalValuesUpItsChain) {
    mUnit->setTargetUnit(&target());
    uModel& t = target();
    const f32 s = std::sqrt(0.5f);
    t.mpJoint[0].mQuat = {0.0f, 0.0f, s, s}; // a quarter turn about z
    t.mpJoint[0].mTrans = {1.0f, 0.0f, 0.0f, 0.0f};
    t.mpJoint[1].mQuat = {0.0f, 0.0f, 0.0f, 1.0f};
    t.mpJoint[1].mTrans = {0.0f, 2.0f, 0.0f, 0.0f};
    t.mpJoint[2].mQuat = {0.0f, 0.0f, 0.0f, 1.0f};
    t.mpJoint[2].mTrans = {0.0f, 3.0f, 0.0f, 0.0f};
    // A marker in the world matrix. If the pose were built from it, 99 would turn up in the
    // result; the chain uses the joints' quaternions and translations instead.
    t.mpJoint[2].mWmat.m[3][0] = 99.0f; // never read
    Matrix44 pose;
    ASSERT_EQ(mUnit->getTargetJointPose(&pose, 2), &pose);
    // P = L2 x L1 x L0: the child's offsets turned by the root's quarter turn, then its place.
    const Matrix44 expected = multiply(
        multiply(makePoseMatrix({0, 3, 0, 0}, {0, 0, 0, 1}), makePoseMatrix({0, 2, 0, 0}, {0, 0, 0, 1})),
        makePoseMatrix({1, 0, 0, 0}, {0, 0, s, s}));
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c)
            EXPECT_NEAR(pose.m[r][c], expected.m[r][c], 1e-5f) << r << c;
    // The two child offsets along y add up to 5. The root's quarter turn about z sends +y to -x,
    // which gives -5, and the root's own place adds 1, so x is -4.
    EXPECT_NEAR(pose.m[3][0], 1.0f - 5.0f, 1e-5f);
    t.mWmat.m[3][2] = 4.0f;
    // Joint -1 stands for the unit itself and gives its world matrix, so the z of 4 comes through
    // unchanged.
    mUnit->getTargetJointPose(&pose, -1);
    EXPECT_EQ(pose.m[3][2], 4.0f);
    // The root alone: its own local matrix, not the world matrix.
    mUnit->getTargetJointPose(&pose, 0);
    EXPECT_NEAR(pose.m[3][0], 1.0f, 1e-6f);
    EXPECT_EQ(pose.m[3][2], 0.0f);
    EXPECT_NEAR(pose.m[0][1], 1.0f, 1e-6f);
}

TEST_F(SoftBodyTest, TheTargetsBoxesEncloseItsBounds) {
    mUnit->setTargetUnit(&target());
    uModel& t = target();
    // An oriented box turned a quarter about y, centre (10, 0, 0), half extents (1, 2, 3).
    t.mWorldObb = identityMatrix();
    t.mWorldObb.m[0][0] = 0.0f, t.mWorldObb.m[0][2] = -1.0f;
    t.mWorldObb.m[2][0] = 1.0f, t.mWorldObb.m[2][2] = 0.0f;
    t.mWorldObb.m[3][0] = 10.0f;
    t.mWorldObbExtent = {1.0f, 2.0f, 3.0f, 0.0f};
    SoftBodyBox box;
    t.mWorldObb.m[3][1] = 20.0f;
    t.mWorldObb.m[3][2] = 30.0f;
    // Each half size is the sum of the extents times the absolute axis components. The turn swaps
    // x and z, so the half sizes are 3, 2 and 1, and around (10, 20, 30) that gives 7 to 13, 18 to
    // 22 and 29 to 31.
    mUnit->getTargetBox(&box);
    EXPECT_EQ(box.min.x, 7.0f);
    EXPECT_EQ(box.max.x, 13.0f);
    EXPECT_EQ(box.min.y, 18.0f);
    EXPECT_EQ(box.max.y, 22.0f);
    EXPECT_EQ(box.min.z, 29.0f);
    EXPECT_EQ(box.max.z, 31.0f);
    EXPECT_EQ(box.min.w, 0.0f);
    EXPECT_EQ(box.max.w, 0.0f);
    t.mWorldSphere = {1.0f, 2.0f, 3.0f, 0.5f};
    // The sphere's box is centre minus and plus radius: 1 - 0.5 = 0.5 at the low x and 3 + 0.5 =
    // 3.5 at the high z. The radius must not leak into w, which stays 0.
    mUnit->getTargetSphereBox(&box);
    EXPECT_EQ(box.min.x, 0.5f);
    EXPECT_EQ(box.max.z, 3.5f);
    EXPECT_EQ(box.max.w, 0.0f);
}

TEST_F(SoftBodyTest, SkinMatricesAreTheBindAndWorldProductsByColumns) {
    mUnit->setTargetUnit(&target());
    uModel& t = target();
    Matrix44* bind = t.mpModel->mpInvBindMatrix;
    bind[1] = identityMatrix();
    bind[1].m[3][1] = -10.0f;
    t.mpJoint[1].mWmat = identityMatrix();
    t.mpJoint[1].mWmat.m[0][1] = 2.0f; // a shear, so rows and columns differ
    t.mpJoint[1].mWmat.m[3][0] = 5.0f;
    // Exactly the rows asked for, so a write past them is seen.
    Vector4 rows[6];
    for (Vector4& row : rows)
        row = {9, 9, 9, 9};
    // Each joint takes three rows, so two joints fill all six. Every row holds one column of the
    // product with the translation in w, and the fourth column is left out.
    const f32* last = mUnit->getTargetSkinMatrices(rows, 2);
    EXPECT_EQ(rows[0].x, 1.0f) << "joint 0: identity";
    EXPECT_EQ(rows[0].y, 0.0f);
    EXPECT_EQ(rows[2].z, 1.0f);
    EXPECT_EQ(rows[2].w, 0.0f);
    // The returned pointer is not into the rows: it is the world matrix of the last joint written.
    EXPECT_EQ(last, &t.mpJoint[1].mWmat.m[0][0]);
    const Matrix44 s = multiply(bind[1], t.mpJoint[1].mWmat);
    for (u32 r = 0; r < 3; ++r) {
        EXPECT_EQ(rows[3 + r].x, s.m[0][r]);
        EXPECT_EQ(rows[3 + r].y, s.m[1][r]);
        EXPECT_EQ(rows[3 + r].z, s.m[2][r]);
        EXPECT_EQ(rows[3 + r].w, s.m[3][r]) << "the translation last";
    }
    // The bind matrix shifts y by -10, which this world matrix does not carry into x, so its own 5
    // is what remains.
    EXPECT_EQ(rows[3].w, 5.0f);
    t.mWmat = identityMatrix();
    t.mWmat.m[3][1] = 8.0f;
    Vector4 world[3];
    // For a target without joints to write, a count of 0 still fills three rows, from the unit's
    // own world matrix, and the result then points at the rows. The buffer needs room for those
    // three even so.
    EXPECT_EQ(mUnit->getTargetSkinMatrices(world, 0), &world[0].x);
    EXPECT_EQ(world[1].w, 8.0f);
    EXPECT_EQ(world[0].x, 1.0f);
}

TEST_F(SoftBodyTest, TheTargetAndItsParentAreKnown) {
    mUnit->setTargetUnit(&target());
    uCoord parent;
    target().mpParent = &parent;
    uCoord stranger;
    EXPECT_TRUE(mUnit->isTargetOrParent(&target()));
    EXPECT_TRUE(mUnit->isTargetOrParent(&parent));
    EXPECT_FALSE(mUnit->isTargetOrParent(&stranger));
    EXPECT_FALSE(mUnit->isTargetOrParent(nullptr));
    // The parent is a local of this test and dies before the fixture's target does, so the link is
    // cut here.
    target().mpParent = nullptr;
    EXPECT_EQ(mUnit->getTargetJointMatrix(1), &target().mpJoint[1].mWmat);
    // An index outside the joints, above or below, falls back to the unit's world matrix, so the
    // caller gets a usable matrix and not null.
    EXPECT_EQ(mUnit->getTargetJointMatrix(3), &target().mWmat) << "past the joints";
    EXPECT_EQ(mUnit->getTargetJointMatrix(-1), &target().mWmat);
    EXPECT_EQ(mUnit->getTargetJointNum(), 3u);
}

TEST_F(SoftBodyTest, TheImageSpaceUnitIsReadOnlyWhileItLives) {
    auto capture = std::make_unique<FakeCapture>();
    capture->setBeFlag(cUnit::kBeAlive);
    mUnit->setISC(capture.get());
    EXPECT_EQ(mUnit->getISC(), capture.get());
    ASSERT_NE(mUnit->getCapture(), nullptr);
    EXPECT_EQ(mUnit->getCapture()->getCaptureDepthAxis().z, 1.0f);
    // The object still exists here; its state alone makes the reference read null. The reference
    // is not dropped by that, since the created state a few lines on brings the same unit back.
    capture->setBeFlag(cUnit::kBeDying);
    EXPECT_EQ(mUnit->getISC(), nullptr);
    EXPECT_EQ(mUnit->getCapture(), nullptr);
    capture->setBeFlag(cUnit::kBeCreated);
    EXPECT_EQ(mUnit->getISC(), capture.get());
    // Deleting the unit is the other way to lose it, and it must read null without the freed
    // object being touched.
    capture.reset();
    EXPECT_EQ(mUnit->getISC(), nullptr);
}

} // namespace
} // namespace soft_body_test
