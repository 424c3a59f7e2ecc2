// The outline filter: its work targets, the geometry redraw and the state it leaves, the constant
// blocks, the detector outline's passes inside its tag and the composite.

#include "engine/app/unit/unit_manager.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/reflection/property_list.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/scene/filter/outline_filter.h"
#include "engine/scene/scene_classes.h"
#include "engine/scene/tests/blur_family_support.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

namespace {

// A unit system whose draw notes what the units would see.
class OutlineUnitsProbe : public sUnit {
public:
    OutlineUnitsProbe() : sUnit(1, 64) {}
    // The values are copied during the call because the filter puts the recorder's state back
    // afterwards, when a test could no longer see them.
    void draw(cDraw* recorder) override {
        ++calls;
        pass = recorder->mPassWord & 31u;
        mirrored = (recorder->mStates.stencil & kStencilMirrored) != 0;
        viewMask = recorder->mViewMask;
        // The low five bits of the word are not part of the priority, so they are shifted out.
        priority = recorder->mPriorityWord >> 5;
    }
    u32 calls = 0, pass = 0, viewMask = 0, priority = 0;
    bool mirrored = false;
};

class OutlineFilterDraw : public BlurFamilyTest {
protected:
    // The base scene is given a stencil texture of the viewport's size. It is not bound to the
    // recorder here; a test that draws calls bindScene() itself.
    OutlineFilterDraw() {
        registerSceneClasses();
        usePixelProjection();
        mStencil.mWidth = kWidth;
        mStencil.mHeight = kHeight;
        mScene.mpStencil = &mStencil;
    }
    // mStencil belongs to this class and is destroyed before the base's scene, so the scene must
    // let go of it first.
    ~OutlineFilterDraw() override { mScene.mpStencil = nullptr; }

    // The command records of the keys inside the last branch, with their types.
    std::vector<const u8*> branchCommands() {
        std::vector<const u8*> out;
        // Walks back from the newest key, so the branch found is that of the latest draw, even
        // when the composite's key follows it. The decrement inside the condition lets the
        // unsigned index stop cleanly after key 0.
        for (u32 k = keyCount(); k-- > 0;) {
            if (typeOf(k) != DrawCommandType::Branch)
                continue;
            const auto& branch = command<DrawBranchRecord>(k);
            for (u32 i = 0; i < branch.keyCount; ++i)
                out.push_back(drawKeyCommand(const_cast<u8*>(mSource.commandBase()), branch.keys[i]));
            break;
        }
        return out;
    }
    // A record starts with a 32-bit header word that holds its type.
    static DrawCommandType recordType(const u8* record) {
        return drawHeaderType(*reinterpret_cast<const u32*>(record));
    }

    nDraw::Texture mStencil;
};

TEST_F(OutlineFilterDraw, WorkTargetsFollowTheOutlineType) {
    uOutlineFilter filter;
    DvPropertyList list;
    filter.registerProperties(&list);
    DvProperty* type = list.findByName("mOutlineType");
    ASSERT_NE(type, nullptr);
    type->setU32(2);
    EXPECT_EQ(filter.mOutlineType, 2);
    EXPECT_EQ(filter.mpTemp1, nullptr);
    // Setting the type through the property list must have the same effect as setOutlineType(),
    // including the making of the targets.
    type->setU32(3);
    // The pointers are copied when this table is built, so it has to come after the change of
    // type. The two mini targets are half the size in each direction.
    const struct {
        nDraw::Texture* texture;
        u32 width, height;
    } made[] = {{filter.mpTemp1, 1280, 720},
                {filter.mpTemp2, 1280, 720},
                {filter.mpTempMini1, 640, 360},
                {filter.mpTempMini2, 640, 360}};
    for (const auto& m : made) {
        ASSERT_NE(m.texture, nullptr);
        EXPECT_EQ(m.texture->getWidth(), m.width);
        EXPECT_EQ(m.texture->getHeight(), m.height);
        EXPECT_EQ(m.texture->getFormat(), 39u);
    }
    nDraw::Texture* first = filter.mpTemp1;
    filter.setOutlineType(3);
    EXPECT_EQ(filter.mpTemp1, first) << "the same value makes nothing again";
    // Leaving type 3 gives the targets up and clears the pointers, so first must not be used after
    // this.
    filter.setOutlineType(1);
    EXPECT_EQ(filter.mpTemp1, nullptr);
    EXPECT_EQ(filter.mpTempMini2, nullptr);
    EXPECT_EQ(filter.mPriority, 0u);
}

TEST_F(OutlineFilterDraw, TheGeometryPassRedrawsMirroredAndPutsTheStateBack) {
    // Making the probe is enough for the filter to reach it; it is never passed in.
    OutlineUnitsProbe units;
    uOutlineFilter filter;
    filter.mPriority = 7;
    // The state is noted before the pass so that it can be compared afterwards. The expected
    // values do not depend on what the fixture set.
    const u16 viewMask = d().mViewMask;
    const u32 priorityWord = d().mPriorityWord;
    const bool mirrored = (d().mStates.stencil & kStencilMirrored) != 0;
    filter.drawGeometryPass(&d());
    EXPECT_EQ(units.calls, 1u);
    EXPECT_EQ(units.pass, 11u);
    EXPECT_NE(units.mirrored, mirrored);
    EXPECT_EQ(units.viewMask, 0x1000u);
    EXPECT_EQ(units.priority, 1u);
    // The pass word is not put back as it was. It is left at pass 16 with the filter's own
    // priority, 7, in the bits above the low five.
    EXPECT_EQ(d().mPassWord & 31u, 16u);
    EXPECT_EQ(d().mPassWord >> 5, 7u);
    EXPECT_EQ(d().mViewMask, viewMask);
    EXPECT_EQ(d().mPriorityWord, priorityWord);
    EXPECT_EQ((d().mStates.stencil & kStencilMirrored) != 0, mirrored);
}

TEST_F(OutlineFilterDraw, ConstantBlocksOfTheColoursFadeAndGeometry) {
    uOutlineFilter filter;
    filter.mColor[0] = {0.25f, 0.5f, 0.75f, 1.0f};
    // This colour must stay out of the block until mMultiColor is set; until then all four places
    // hold colour 0.
    filter.mColor[2] = {9, 9, 9, 9};
    filter.mGeometryIDTest = true;
    filter.mGeometryThick = 3.0f;
    filter.mDetector[1].mType = 2;
    filter.mDetector[1].mIDStart = 51;
    filter.mDetector[1].mDepthStart = 10.0f;
    filter.mDetector[1].mDepthEnd = 10.0f; // an empty range
    filter.mDetector[2].mType = 4;
    filter.mDetector[3].mDepthEnd = 50.0f;
    filter.mFadeStart = filter.mFadeEnd = 20.0f;
    f32 block[OutlineParam::kConstantWords], flags[OutlineParam::kDetectorFlagWords];
    filter.fillConstants(&d(), block, flags);
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(block[20 + 4 * i], 0.25f) << i;
        EXPECT_FLOAT_EQ(block[23 + 4 * i], 1.0f) << i;
    }
    // The id is scaled from 0..255 to 0..1, so 51 becomes 0.2.
    EXPECT_FLOAT_EQ(block[4], 51.0f / 255.0f);
    EXPECT_FLOAT_EQ(block[5], 1.0f);
    EXPECT_EQ(block[7], 0.0f) << "no infinite factor for an empty depth range";
    // Each detector takes four words and the last is the inverse of its depth range. Detector 3
    // ends at 50 and gives 1/50 in word 3 * 4 + 3 = 15.
    EXPECT_FLOAT_EQ(block[15], 1.0f / 50.0f);
    EXPECT_FLOAT_EQ(block[17], 0.01f);
    EXPECT_EQ(block[16], 0.0f);
    EXPECT_EQ(block[37], 0.0f) << "nor for an empty fade";
    // Pixel projection: P11 = -2 / 480 over a 480-pixel viewport.
    EXPECT_FLOAT_EQ(block[39], 2.0f * 3.0f / (480.0f * (-2.0f / 480.0f)));
    // Words 40 and 41 hold integers in float storage. Their bits are compared, since a float 1.0
    // would have a different pattern.
    EXPECT_EQ(std::bit_cast<u32>(block[40]), 1u);
    EXPECT_EQ(std::bit_cast<u32>(block[41]), 0u);
    // Detector i has its flags at i and i + 4. Type 2 on detector 1 sets only flag 1; type 4 on
    // detector 2 sets flags 2 and 6.
    const f32 expectedFlags[8] = {0, 1, 1, 0, 0, 0, 1, 0};
    for (u32 i = 0; i < 8; ++i)
        EXPECT_EQ(flags[i], expectedFlags[i]) << i;
    filter.mMultiColor = true;
    filter.fillConstants(&d(), block, flags);
    // Word 28 is the first component of colour 2, at 20 + 4 * 2, and now shows that colour's own
    // value.
    EXPECT_FLOAT_EQ(block[28], 9.0f);
}

TEST_F(OutlineFilterDraw, TheStencilOutlineIsOnePassOverTheStencil) {
    bindScene();
    uOutlineFilter filter;
    filter.setOutlineType(2);
    filter.mCompositeType = 1;
    filter.mGeometryIDTest = true;
    filter.draw(&d());
    const std::vector<u32> draws = drawKeys();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(passOf(draws[0]), 21u);
    EXPECT_EQ(valueAt(draws[0], 790), textureValue(&mStencil));
    EXPECT_EQ(valueAt(draws[0], 1195), mSource.defaultOf(1649));
    EXPECT_EQ(valueAt(draws[0], 1623), mSource.defaultOf(1625));
    EXPECT_EQ(blendOf(draws[0]), stateOf(588));
    EXPECT_EQ(std::bit_cast<u32>(blockAt(draws[0], 589)[40]), 1u);
    const f32* flags = blockAt(draws[0], 590);
    // No detector was set up in this test, yet flag 0 is on: the stencil outline turns the first
    // one on by itself.
    EXPECT_EQ(flags[0], 1.0f);
    EXPECT_EQ(flags[4], 0.0f);
}

TEST_F(OutlineFilterDraw, DetectorsOffClearTheFirstTargetAndAGeometryDetectorRedraws) {
    OutlineUnitsProbe units;
    bindScene();
    uOutlineFilter filter;
    filter.setOutlineType(3);
    filter.draw(&d());
    std::vector<const u8*> inner = branchCommands();
    ASSERT_FALSE(inner.empty());
    // The composite reads this target even when nothing was detected, so without the clear it
    // would show whatever the target held before.
    EXPECT_EQ(recordType(inner[0]), DrawCommandType::Clear);
    for (const u8* record : inner)
        EXPECT_NE(recordType(record), DrawCommandType::Draw) << "no detection draw with every detector off";
    EXPECT_EQ(units.calls, 0u);
    // The composite reads the unfiltered detection.
    const u32 composite = drawKeys().back();
    EXPECT_EQ(valueAt(composite, 790), textureValue(filter.mpTemp1));
    EXPECT_EQ(valueAt(composite, 1195), mSource.defaultOf(1647));
    EXPECT_EQ(passOf(composite), 21u);

    filter.mDetector[3].mType = 4;
    filter.draw(&d());
    // The probe counts over both draws. The first left it at 0, so this single call belongs to the
    // geometry detector.
    EXPECT_EQ(units.calls, 1u);
    EXPECT_EQ(units.pass, 11u);
    EXPECT_TRUE(units.mirrored);
    EXPECT_EQ(units.viewMask, 0x1000u) << "inside the outline's tag";
}

TEST_F(OutlineFilterDraw, FilterTypeThreeCompositesTheHalfSizeImage) {
    bindScene();
    uOutlineFilter filter;
    filter.setOutlineType(3);
    filter.mDetector[0].mType = 1;
    filter.mFilterType = 3;
    filter.mFilterLevel = 0;
    filter.draw(&d());
    const u32 composite = drawKeys().back();
    EXPECT_EQ(valueAt(composite, 790), textureValue(filter.mpTempMini1));
    EXPECT_EQ(valueAt(composite, 1195), mSource.defaultOf(1644));
    EXPECT_EQ(valueAt(composite, 507), mSource.defaultOf(357));
    // The halved viewport (0, 0, 320, 240) over half the 1280 x 720 main target.
    const f32* v = verticesOf(composite);
    // Vertex 3 starts at float 12 and has its texture coordinates in floats 14 and 15. They come
    // to 0.5 and about 0.667, because the viewport covers only part of the half-size target.
    EXPECT_FLOAT_EQ(v[4 * 3 + 2], 320.0f / 640.0f);
    EXPECT_FLOAT_EQ(v[4 * 3 + 3], 240.0f / 360.0f);
    // Inside the tag: detection, pre-pass, reduction, pass A.
    u32 innerDraws = 0;
    for (const u8* record : branchCommands())
        innerDraws += recordType(record) == DrawCommandType::Draw ? 1u : 0u;
    EXPECT_EQ(innerDraws, 4u);
}

TEST_F(OutlineFilterDraw, NothingInStereoOrWithoutAScene) {
    uOutlineFilter filter;
    filter.setOutlineType(2);
    // No scene is bound yet, so this first half covers the missing scene with an outline type that
    // otherwise draws.
    const u32 before = keyCount();
    filter.draw(&d());
    EXPECT_EQ(keyCount(), before);
    bindScene();
    // Counted again because bindScene() ran in between, so keys from the binding are not taken for
    // the filter's.
    const u32 bound = keyCount();
    mDevice.render->mStereo = true;
    filter.draw(&d());
    EXPECT_EQ(keyCount(), bound);
    // Put back by hand. A failed EXPECT does not leave the test, so this line is still reached.
    mDevice.render->mStereo = false;
}

} // namespace
