/*
 * Checks a model unit's state through its public fields, its setters and the property list it
 * registers, without drawing a frame. Tests of defaults, bit fields, parts and views build a bare
 * unit on the stack; those that need a model go through a fixture that loads built model data and
 * keeps the models in a vector while the test's own units come and go. Property writes land in the
 * unit's own fields, so a test may write by name and read the member, or the reverse. Several
 * tests reuse one unit from step to step, so the order of their writes matters.
 */
#include "engine/model/base/base_model.h"

#include "engine/model/base/tests/material_file_fixture.h"
#include "engine/model/base/tests/model_file_fixture.h"

#include "engine/render/tests/draw_test_source.h"
#include "engine/render/tests/gpu_object_fixture.h"

#include "engine/app/unit/camera_hooks.h"
#include "engine/core/reflection/property_list.h"
#include "engine/model/base/model_resource.h"
#include "engine/model/model_unit.h"
#include "engine/render/material/material.h"
#include "engine/render/material/material_resource.h"
#include "tests/fixtures/model/mod_file_builder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

using model_fixtures::ModFileBuilder;

namespace {

// The check is non-fatal because gtest's fatal assertions need a function returning void. A
// missing name is therefore reported with its text and null comes back, so a caller that can carry
// on tests the result first.
DvProperty* property(DvPropertyList& list, const char* name) {
    DvProperty* entry = list.findByName(name);
    EXPECT_NE(entry, nullptr) << name;
    return entry;
}

// Camera-system viewports as a test shows or hides them; puts back the hooks it replaced.
class ViewportsShown final : public CameraHooks {
public:
    // The old hooks are read in the initialiser, before this object installs itself; the other way
    // round it would save itself and the destructor would restore a dead pointer. Nested instances
    // must end in reverse order of creation, which stack objects do.
    ViewportsShown() : mSaved(cameraHooks()) { setCameraHooks(this); }
    ~ViewportsShown() override { setCameraHooks(mSaved); }
    uCamera* viewportCamera(u32) const override { return nullptr; }
    void updateCameraNow(uCamera*) override {}
    bool isPaused() const override { return false; }
    // One bit per viewport, and the shift binds tighter than the mask: with 0xFB, index 2 gives
    // 0x3E & 1 = 0, hidden, while index 0 gives 1.
    bool isViewportShown(u32 index) const override { return (mShown >> index & 1u) != 0; }

    u32 mShown = 0xFF;

private:
    CameraHooks* mSaved;
};

// Members are destroyed in reverse, so the models go first, then the null material, then the
// source. A unit local to a test body is gone before any of them, so its model pointer stays valid
// for its whole life.
class BaseModelTest : public GpuObjectTest {
protected:
    BaseModelTest() { model_test::nameTestPackage(source, nullMaterial); }

    // The last part of the path matters: a unit takes its name from it, so the default path makes
    // getName() return "body" once the model is set.
    rModel* load(const ModFileBuilder& builder, const char* path = "chara\\pl00\\body") {
        rModel* model = model_test::loadModel(models, builder);
        std::strcpy(model->mPath, path);
        return model;
    }

    TestDrawSource source;
    mrltest::Held<nDraw::MaterialNull> nullMaterial;
    std::vector<std::unique_ptr<rModel>> models;
};

TEST(BaseModelDefaultsTest, ANewUnitReadsBackTheDefaults) {
    uBaseModel unit;
    DvPropertyList list;
    unit.registerProperties(&list);
    // All of these are read through getAsInteger(), so a field kept in a few bits must sign-extend
    // to give -1.
    const struct {
        const char* name;
        s32 value;
    } cases[] = {
        {"mVFCullLevel", 3},
        {"mLODType", -1},
        {"mShaderQuality", -1},
        {"mMaxLightNum", 8},
        {"mMaxNumGroup0MultiShadowReceive", 1},
        {"mMaxNumGroup1MultiShadowReceive", 1},
        {"mDrawPriority", 3},
        {"mLightGroup", 1},
        {"mZPrepassDist", 2000},
        {"mLightAttr", 0},
        {"mDebugFlags", 0},
        {"mViewDraw", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (DvProperty* entry = property(list, c.name)) {
            EXPECT_EQ(entry->getAsInteger(), c.value);
        }
    }
    EXPECT_EQ(unit.mTransparency, 1.0f);
    EXPECT_EQ(unit.mLODLowDist, 1000.0f);
    EXPECT_EQ(unit.mLODMidDist, 3000.0f);
    EXPECT_EQ(unit.getDrawMode(), 7u);
    EXPECT_EQ(unit.mWorldSphere.w, 100.0f);
    // The diagonal sums to 4 for an identity matrix, which is what a unit without a model starts
    // from.
    EXPECT_EQ(unit.mWorldObb.m[0][0] + unit.mWorldObb.m[1][1] + unit.mWorldObb.m[2][2] +
                  unit.mWorldObb.m[3][3],
              4.0f);
    EXPECT_EQ(unit.mDrawCacheView[4], -1);
    for (u32 part = 0; part < uBaseModel::kPartsBits; ++part)
        ASSERT_TRUE(unit.isPartsVisible(part)) << part;
    f32 x, y, z, r;
    EXPECT_FALSE(unit.getBoundingSphere(&x, &y, &z, &r)); // no model
    EXPECT_STREQ(unit.getName(), "uBaseModel");
}

TEST(BaseModelPropertiesTest, BitFieldsKeepTheirNeighboursAndClampOrWrapAsTheirWidth) {
    uBaseModel unit;
    DvPropertyList list;
    unit.registerProperties(&list);
    // Two rules show here. mPriorityBias clamps to plus or minus 0x7FFF0000. The narrow fields
    // wrap to their width: 33 is 100001 in six signed bits, so mVFCullLevel reads 33 - 64 = -31;
    // 17 is 10001 and loses its top bit in mMaxLightNum, leaving 1; 0x80 in eight signed bits is
    // -128. The rows run in order on one unit, so the last mPriorityBias row leaves -12 for the
    // check further down.
    const struct {
        const char* name;
        s32 written;
        s32 read;
    } cases[] = {
        {"mPriorityBias", 0x7FFFFFFF, 0x7FFF0000},
        {"mPriorityBias", -0x7FFFFFFF, -0x7FFF0000},
        {"mPriorityBias", -12, -12},
        {"mLODType", 15, -1},
        {"mLODType", 2, 2},
        {"mVFCullLevel", 33, -31},
        {"mShaderQuality", 7, 7},
        {"mMaxLightNum", 17, 1},
        {"mDebugFlags", 0x80, -128},
        {"mMaxNumGroup1MultiShadowReceive", 3, 3},
        {"mMultiShadowReceive", 1, 1},
        {"mFixPosition", 1, 1},
    };
    // Wider than the table of cases: mLightAttr or mShaderAttributes, for example, is not written
    // there but is still watched for bits spilling over from a neighbour. A new case needs its
    // name here too, or changes to it by other writes go unnoticed.
    const char* const fields[] = {"mPriorityBias",
                                  "mLODType",
                                  "mVFCullLevel",
                                  "mShaderQuality",
                                  "mMaxLightNum",
                                  "mDebugFlags",
                                  "mLightAttr",
                                  "mMaxNumGroup0MultiShadowReceive",
                                  "mMaxNumGroup1MultiShadowReceive",
                                  "mMultiShadowReceive",
                                  "mDissolveEnable",
                                  "mFixPosition",
                                  "mShaderAttributes"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken anew for each case, since earlier rows have already changed the unit.
        s32 before[std::size(fields)];
        for (size_t i = 0; i < std::size(fields); ++i)
            before[i] = property(list, fields[i])->getAsInteger();
        DvProperty* entry = property(list, c.name);
        ASSERT_NE(entry, nullptr);
        entry->setFromInteger(c.written);
        EXPECT_EQ(entry->getAsInteger(), c.read);
        // Only that field changed.
        for (size_t i = 0; i < std::size(fields); ++i) {
            if (std::strcmp(fields[i], c.name) != 0) {
                EXPECT_EQ(property(list, fields[i])->getAsInteger(), before[i]) << fields[i];
            }
        }
    }
    // Bool setters store bit 0 of the byte; "mMultiShadowReceive" any non-zero byte.
    property(list, "mDissolveEnable")->setU8(2);
    EXPECT_EQ(property(list, "mDissolveEnable")->getU8(), 0);
    // The table left this field at 1, so it is cleared first; otherwise the 1 read back would
    // prove nothing about writing 2.
    property(list, "mMultiShadowReceive")->setU8(0);
    property(list, "mMultiShadowReceive")->setU8(2);
    EXPECT_EQ(property(list, "mMultiShadowReceive")->getU8(), 1);
    EXPECT_EQ(unit.mPriorityBias, -12);
    // The lowest 32-bit value has no positive counterpart, so this is the edge where clamping by
    // magnitude could slip. The setter is called directly, showing that the clamp does not depend
    // on the property path.
    unit.setPriorityBias(-0x80000000);
    EXPECT_EQ(unit.mPriorityBias, -0x7FFF0000);
}

TEST(BaseModelPartsTest, PartsFollowTheirBitsAndNumbersPastTheBitsAlwaysShow) {
    uBaseModel unit;
    DvPropertyList list;
    unit.registerProperties(&list);
    DvProperty* parts = property(list, "PartsDisp");
    ASSERT_NE(parts, nullptr);
    EXPECT_EQ(parts->getCount(), 128u);

    property(list, "AllOff")->fireEvent();
    for (u32 word : unit.PartsDisp)
        ASSERT_EQ(word, 0u);
    // mIndex picks the element that the next setU8 writes, so it has to be set first. Part 33 is
    // word 33 / 32 = 1, bit 33 % 32 = 1, hence the value 2 in PartsDisp[1].
    parts->mIndex = 33;
    parts->setU8(1);
    EXPECT_TRUE(unit.isPartsVisible(33));
    EXPECT_EQ(unit.PartsDisp[1], 2u);
    // The last part with a bit: word 15, bit 31.
    unit.setPartsVisible(511, true);
    EXPECT_EQ(unit.PartsDisp[15], 0x80000000u);

    // 512 and up have no bit: they show, and neither a write nor a read touches the words.
    u32 before[uBaseModel::kPartsWords];
    std::memcpy(before, unit.PartsDisp, sizeof(before));
    // Only parts 33 and 511 are on here, so 512 or 600 wrapped round to 0 or 88 would read as
    // hidden. 4095 would wrap to 511, which is on; there the write of false is what would give it
    // away.
    for (u32 part : {512u, 600u, 4095u}) {
        SCOPED_TRACE(part);
        EXPECT_TRUE(unit.isPartsVisible(part));
        unit.setPartsVisible(part, true);
        unit.setPartsVisible(part, false);
        EXPECT_TRUE(unit.isPartsVisible(part));
    }
    EXPECT_EQ(std::memcmp(before, unit.PartsDisp, sizeof(before)), 0);

    property(list, "AllOn")->fireEvent();
    for (u32 word : unit.PartsDisp)
        ASSERT_EQ(word, 0xFFFFFFFFu);
}

// Views ended between two updateDrawMasks() calls collect in one mask, and the second call
// publishes it as mViewDraw. Views 0 and 2 give binary 101 = 5; hiding viewport 2 (0xFB) or taking
// view 2 out of the unit's views (0x3FB) leaves 1.
TEST(BaseModelViewsTest, TheViewsDrawnInAFrameShowInTheNextOnesViewDraw) {
    ViewportsShown viewports;
    struct Case {
        const char* name;
        u32 shown;
        bool drawBits;
        u32 unitViews;
        u16 expected;
    } const cases[] = {
        {"both shown", 0xFF, true, 0x3FF, 5},
        {"viewport 2 hidden", 0xFB, true, 0x3FF, 1},
        {"draw bits off", 0xFF, false, 0x3FF, 0},
        {"view 2 outside the unit's views", 0xFF, true, 0x3FB, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        viewports.mShown = c.shown;
        uBaseModel unit;
        unit.setBeFlag(cUnit::kBeAlive);
        unit.setDrawView(c.unitViews);
        unit.setDraw(c.drawBits);
        unit.setDrawEnable(true);
        unit.updateDrawMasks(); // frame 1 starts
        for (u32 view : {0u, 2u}) {
            unit.beginViewDraw(view);
            unit.endViewDraw(view);
        }
        // Beginning a view is not enough to count as drawn: if it were, the first row would read 7
        // instead of 5.
        unit.beginViewDraw(1);  // culled in view 1: begun, never ended
        unit.updateDrawMasks(); // frame 2
        EXPECT_EQ(unit.mViewDraw, c.expected);
        if (!c.drawBits) {
            // With the draw bits off the next mask holds the unit's full view set rather than a
            // record of drawn views, and the changed flag stays clear.
            EXPECT_EQ(unit.mViewDrawNext, c.unitViews);
            EXPECT_EQ(unit.mDrawState & uBaseModel::kDrawStateViewsChanged, 0u);
        }
    }
}

TEST(BaseModelViewsTest, ViewsEightAndNineAreNoCameraViewportsAndStay) {
    ViewportsShown viewports;
    viewports.mShown = 0;
    uBaseModel unit;
    unit.setBeFlag(cUnit::kBeAlive);
    unit.setDrawView(0x3FF);
    unit.updateDrawMasks();
    // All viewports are hidden, so view 1 is dropped, while bits 8 and 9 pass untouched: 0x100 +
    // 0x200 = 0x300.
    for (u32 view : {1u, 8u, 9u})
        unit.endViewDraw(view);
    unit.updateDrawMasks();
    EXPECT_EQ(unit.mViewDraw, 0x300);
}

// The span is counted in whole 32-bit words up to the highest part number, wherever it stands in
// the list, and stops at the 512 parts that have bits. Part 31 fits one word, 4 bytes; 32 needs a
// second, 8 bytes; 40 also gives 8; 600 is capped at 16 words, 64 bytes. A model with no parts
// still gets one word.
TEST_F(BaseModelTest, SetModelTakesThePartsSpanAndTheDistancesFromTheModel) {
    struct Case {
        std::vector<u32> parts;
        u32 bytes;
    } const cases[] = {{{1, 2, 40}, 8}, {{600, 3}, 64}, {{}, 4}, {{31}, 4}, {{32}, 8}, {{511}, 64}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parts.empty() ? 0u : c.parts.front());
        ModFileBuilder b = ModFileBuilder::triangle();
        b.parts = c.parts;
        b.lodMiddle = 2500;
        b.lodLow = 700;
        rModel* model = load(b);
        uBaseModel unit;
        // Values the model must replace: a low distance that matches neither the default nor the
        // model, and a draw state flag that setModel() has to clear.
        unit.mLODLowDist = 1.0f;
        unit.mDrawState = uBaseModel::kDrawStateNoPalette;
        unit.setModel(model);
        EXPECT_EQ(unit.mpModel, model);
        EXPECT_EQ(unit.mPartsDispBytes, c.bytes);
        EXPECT_EQ(unit.mLODLowDist, 700.0f);
        EXPECT_EQ(unit.mLODMidDist, 2500.0f);
        EXPECT_EQ(unit.mDrawState, 0u);
        EXPECT_STREQ(unit.getName(), "body");
        // Setting null returns the distances to a new unit's defaults, not to the 1.0 written
        // before the model was set, and leaves no materials behind.
        unit.setModel(nullptr);
        EXPECT_EQ(unit.mPartsDispBytes, 0u);
        EXPECT_EQ(unit.mLODLowDist, 1000.0f);
        EXPECT_EQ(unit.mLODMidDist, 3000.0f);
        EXPECT_EQ(unit.mMaterialNum, 0u);
        EXPECT_EQ(unit.mpMaterials, nullptr);
    }
}

// The counts sit on both sides of the limit: up to kInternalMaterials the pointer refers to
// storage inside the unit, above it to a separate array. Code should go through mpMaterials or
// getMaterial(), which agree in both cases and give null for an index equal to the count.
TEST_F(BaseModelTest, MoreThanFourMaterialsGetAnArrayOfTheirOwn) {
    for (u32 count : {1u, 4u, 5u, 6u}) {
        SCOPED_TRACE(count);
        ModFileBuilder b = ModFileBuilder::triangle();
        b.materials.clear();
        for (u32 i = 0; i < count; ++i)
            b.materials.push_back(std::string(1, static_cast<char>('a' + i)));
        rModel* model = load(b);
        uBaseModel unit;
        unit.setModel(model);
        ASSERT_EQ(unit.mMaterialNum, count);
        EXPECT_EQ(unit.mpMaterials == unit.mMaterialStorage, count <= uBaseModel::kInternalMaterials);
        for (u32 i = 0; i < count; ++i)
            EXPECT_EQ(unit.getMaterial(i), unit.mpMaterials[i]);
        EXPECT_EQ(unit.getMaterial(count), nullptr);
    }
}

// The sphere must still enclose a model scaled unevenly, so its radius takes the largest axis: 10
// * 3 = 30. Its centre is transformed as a point: 1 * 1 + 5 = 6 in x.
TEST_F(BaseModelTest, TheWorldBoundsFollowTheMatrixAndTheLargestScale) {
    ModFileBuilder b = ModFileBuilder::triangle();
    b.sphere[0] = 1.0f;
    b.sphere[3] = 10.0f;
    b.boxMin[0] = -2.0f;
    b.boxMax[0] = 4.0f; // box centre x 1, half extent 3
    rModel* model = load(b);
    uBaseModel unit;
    unit.setBeFlag(cUnit::kBeAlive);
    unit.setModel(model);
    unit.mPos = {5.0f, 0.0f, 0.0f, 0.0f};
    unit.mScale = {1.0f, 3.0f, 2.0f, 0.0f};
    // The world matrix is built from the local one, so position and scale reach the bounds only in
    // this order.
    unit.updateLocalMatrix();
    unit.updateWorldMatrix();
    EXPECT_FLOAT_EQ(unit.mWorldSphere.w, 30.0f);
    EXPECT_FLOAT_EQ(unit.mWorldSphere.x, 6.0f);
    EXPECT_FLOAT_EQ(unit.mLightSphere.x, 6.0f);
    EXPECT_FLOAT_EQ(unit.mLightSphere.w, 100.0f); // its own radius stays
    EXPECT_FLOAT_EQ(unit.mWorldObb.m[3][0], 6.0f);
    // The box keeps scale in its matrix and leaves the extent in model units: axis y has length 3
    // and the extent 1, so the half size in the world is 3. Scaling the extent as well would count
    // it twice.
    EXPECT_FLOAT_EQ(unit.mWorldObb.m[1][1], 3.0f);
    EXPECT_FLOAT_EQ(unit.mWorldObbExtent.x, 3.0f);
    EXPECT_FLOAT_EQ(unit.mWorldObbExtent.y, 1.0f);
    f32 x, y, z, r;
    ASSERT_TRUE(unit.getBoundingSphere(&x, &y, &z, &r));
    EXPECT_FLOAT_EQ(r, 30.0f);
    EXPECT_EQ(unit.mRenderAttr & 0x1C0u, 0x1C0u);

    // The same unit comes in with all three bits of 0x1C0 set, so the identity row also proves
    // that move() clears old bits instead of only adding new ones.
    const struct {
        const char* name;
        Vector3 pos;
        Vector3 scale;
        u32 bits;
    } cases[] = {
        {"identity", {}, {1.0f, 1.0f, 1.0f, 0.0f}, 0u},
        {"moved only", {0.0f, 2.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f, 0.0f}, uBaseModel::kRenderTranslated},
        {"scaled only",
         {},
         {2.0f, 1.0f, 1.0f, 0.0f},
         uBaseModel::kRenderTransformed | uBaseModel::kRenderAxesNotIdentity},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unit.mPos = c.pos;
        unit.mScale = c.scale;
        unit.move();
        EXPECT_EQ(unit.mRenderAttr & 0x1C0u, c.bits);
    }
}

// With the cache on, lateMove() compares the live part bits with the copy, and a difference resets
// the cached views to -1 and refreshes the copy. Only mPartsDispBytes bytes are taken: part 40
// gives 8, so bytes from 8 up stay 0 although those parts are visible.
TEST_F(BaseModelTest, LateMoveTakesThePartsSpanIntoTheCacheCopyOnlyWithTheCacheOn) {
    ModFileBuilder b = ModFileBuilder::triangle();
    b.parts = {40};
    uBaseModel unit;
    unit.setModel(load(b));
    ASSERT_EQ(unit.mPartsDispBytes, 8u);
    unit.lateMove();
    EXPECT_EQ(unit.mPartsDispDrawn[0], 0); // cache off: nothing compared
    unit.setCacheMode(1);
    // A stand-out value, so that the -1 afterwards can only come from the reset.
    unit.mDrawCacheView[2] = 7;
    unit.lateMove();
    EXPECT_EQ(unit.mDrawCacheView[2], -1);
    for (u32 i = 0; i < uBaseModel::kPartsBytes; ++i)
        ASSERT_EQ(unit.mPartsDispDrawn[i], i < 8 ? 0xFF : 0) << i;
    unit.setPartsVisible(40, false);
    unit.lateMove();
    // Part 40 is bit 0 of byte 40 / 8 = 5, so clearing it turns 0xFF into 0xFE.
    EXPECT_EQ(unit.mPartsDispDrawn[5], 0xFE);
}

TEST_F(BaseModelTest, AMaterialTheResourceLacksGivesAnEmptyMaterialInThatSlotOnly) {
    rMaterial materials;
    // Default pass 7: an empty material has another.
    ASSERT_TRUE(model_test::loadNamedMaterials(materials, {"skin", "cloth"}, 7u << 24));

    ModFileBuilder b = ModFileBuilder::triangle();
    // The missing name sits between two known ones, so a lookup that skipped it would shift
    // "cloth" into slot 1 and be caught.
    b.materials = {"skin", "hair", "cloth"};
    rModel* model = load(b);
    {
        uBaseModel unit;
        unit.setModel(model);
        unit.setMaterialData(&materials);
        DvPropertyList list;
        unit.registerProperties(&list);
        // The model was set before the material resource, so the event has the unit fill its slots
        // again with the resource in place.
        property(list, "Reset All Material")->fireEvent();
        ASSERT_EQ(unit.mMaterialNum, 3u);
        nDraw::Material* skin = materials.findMaterial("skin");
        nDraw::Material* cloth = materials.findMaterial("cloth");
        ASSERT_NE(skin, nullptr);
        ASSERT_NE(cloth, nullptr);
        ASSERT_EQ(skin->defaultPass(), 7u);
        // Copies of the resource's materials, never the shared ones.
        ASSERT_NE(unit.getMaterial(0), nullptr);
        EXPECT_NE(unit.getMaterial(0), skin);
        EXPECT_EQ(unit.getMaterial(0)->defaultPass(), skin->defaultPass());
        ASSERT_NE(unit.getMaterial(2), nullptr);
        EXPECT_NE(unit.getMaterial(2), cloth);
        EXPECT_EQ(unit.getMaterial(2)->defaultPass(), cloth->defaultPass());
        // "hair" is not in the resource: an empty material of its own.
        ASSERT_NE(unit.getMaterial(1), nullptr);
        // The slot gets a material of the unit's own, not the shared null one. It has no entries,
        // and a default pass other than the resource's 7 shows that it was not copied from a
        // neighbour.
        EXPECT_NE(unit.getMaterial(1), nullMaterial.get());
        EXPECT_EQ(unit.getMaterial(1)->entryCount(), 0u);
        EXPECT_NE(unit.getMaterial(1)->defaultPass(), skin->defaultPass());
        // Detaches the resource while both it and the unit are still alive.
        unit.setMaterialData(nullptr);
    }
}

TEST(BaseModelClassesTest, TheBaseModelIsCreatableByNameAndTheModelDerivesFromIt) {
    DvDTI* base = DvDTI::findByName("uBaseModel", &DvDTI::rootRecord);
    ASSERT_EQ(base, &uBaseModel::sDTI);
    EXPECT_EQ(base->parent(), &uCoord::sDTI);
    // newInstance() hands back a raw pointer, which the unique_ptr takes over. getDTI() is then
    // asked through the DvObject base, so the answer comes from the created object's real class.
    std::unique_ptr<DvObject> made(base->newInstance());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getDTI(), &uBaseModel::sDTI);
    EXPECT_EQ(uModel::sDTI.parent(), &uBaseModel::sDTI);
    uModel model;
    EXPECT_TRUE(model.isKindOf(&uBaseModel::sDTI));
}

} // namespace
