// The units particles carry: they end with the effect they follow, run their base's update only in
// the late pass, take their draw state through the link, and (the pools) hold a place of the
// effect system's adhesion budget.
#include "engine/effect/unit/synchro_adhesion.h"
#include "engine/effect/unit/synchro_lights.h"
#include "engine/effect/unit/synchro_model.h"
#include "engine/effect/unit/synchro_winds.h"

#include "engine/effect/draw/tests/particle_batch_fakes.h"

#include "engine/model/base/tests/material_file_fixture.h"
#include "engine/model/base/tests/model_file_fixture.h"
#include "engine/render/tests/draw_test_source.h"
#include "engine/render/tests/gpu_object_fixture.h"

#include "engine/app/unit/camera_hooks.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/app/unit/unit_ref.h"
#include "engine/core/memory/allocator.h"
#include "engine/core/tests/recording_allocator.h"
#include "engine/effect/particle/tests/particle_test_support.h"
#include "engine/effect/unit/effect_unit.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/effect/effect_system.h"
#include "tests/fixtures/model/mod_file_builder.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace synchro_units_test {

// One follower class: its name, its type record, the record it must name as parent, and a maker
// that ties a new unit to the given effect.
struct Kind {
    const char* name;
    const DvDTI* record;
    const DvDTI* base;
    std::function<cUnit*(uEffect*)> make;
};

// The tests below rely on this order: index 1 is the pool, 2 the point light, 4 the shaft, and the
// first five are the drawn kinds. A new kind belongs at the end, or those indexes must change with
// it. The pool is made uncounted here, so it takes no place of the adhesion budget.
const Kind kKinds[] = {
    {"uSynchroModel", &uSynchroModel::sDTI, &uModelSymmetry::sDTI,
     [](uEffect* o) { return new uSynchroModel(o); }},
    {"uSynchroAdhesion", &uSynchroAdhesion::sDTI, &uAdhesion::sDTI,
     [](uEffect* o) { return new uSynchroAdhesion(o, false); }},
    {"uSynchroPointLight", &uSynchroPointLight::sDTI, &uPointLight::sDTI,
     [](uEffect* o) { return new uSynchroPointLight(o); }},
    {"uSynchroSpotLight", &uSynchroSpotLight::sDTI, &uSpotLight::sDTI,
     [](uEffect* o) { return new uSynchroSpotLight(o); }},
    {"uSynchroLightShaft", &uSynchroLightShaft::sDTI, &uLightShaft::sDTI,
     [](uEffect* o) { return new uSynchroLightShaft(o); }},
    {"uSynchroGrassWindPoint", &uSynchroGrassWindPoint::sDTI, &uGrassWindPoint::sDTI,
     [](uEffect* o) { return new uSynchroGrassWindPoint(o); }},
    {"uSynchroGrassWindDirection", &uSynchroGrassWindDirection::sDTI, &uGrassWindDirection::sDTI,
     [](uEffect* o) { return new uSynchroGrassWindDirection(o); }},
    {"uSynchroGrassWindLine", &uSynchroGrassWindLine::sDTI, &uGrassWindLine::sDTI,
     [](uEffect* o) { return new uSynchroGrassWindLine(o); }},
};

class SynchroUnitsTest : public testing::Test {
protected:
    void SetUp() override {
        mEffect.emplace();
        mUnits = std::make_unique<sUnit>(4, 64);
        mSavedUnits = sUnit::mpInstance;
        sUnit::mpInstance = mUnits.get();
        // Once added, the effect is left to the manager; the tests keep a bare pointer and do not
        // delete it.
        mOwner = new uEffect();
        ASSERT_TRUE(mUnits->add(1, mOwner));
    }
    void TearDown() override {
        // Units go while the effect system still stands, since a counted pool gives its place back
        // to it when destroyed.
        mUnits.reset();
        sUnit::mpInstance = mSavedUnits;
        mEffect.reset();
    }
    // One frame. Each pass covers all units before the next begins, so when a follower does its
    // late step the effect has already been through move and prepareDraw.
    void frameAll() {
        mUnits->move();
        mUnits->prepareDraw();
        mUnits->lateMove();
    }

    std::optional<particle_test::EffectSystemScope> mEffect;
    std::unique_ptr<sUnit> mUnits;
    sUnit* mSavedUnits = nullptr;
    uEffect* mOwner = nullptr;
};

TEST_F(SynchroUnitsTest, EveryKindIsAHiddenEffectClassOnItsBaseWithAFactory) {
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.name);
        EXPECT_STREQ(k.record->name(), k.name);
        EXPECT_EQ(k.record->parent(), k.base);
        EXPECT_TRUE(k.record->isHidden());
        EXPECT_EQ(k.record->category(), kMemEffect);
        // The registry's unit follows nothing: it ends on its first late pass.
        DvObject* made = const_cast<DvDTI*>(k.record)->newInstance();
        ASSERT_NE(made, nullptr);
        // The object must report the follower's own record and not the one of its base.
        EXPECT_EQ(made->getDTI(), k.record);
        auto* unit = static_cast<cUnit*>(made);
        ASSERT_TRUE(mUnits->add(2, unit));
        frameAll();
        EXPECT_EQ(unit->getBeFlag(), cUnit::kBeKill);
    }
}

TEST_F(SynchroUnitsTest, FollowersOfAKilledEffectEndInTheLatePassAndGoAFrameLater) {
    // References and not bare pointers, because the units are destroyed during the test: get()
    // returns null once a unit is gone.
    std::vector<UnitRef> followers;
    for (const Kind& k : kKinds) {
        cUnit* unit = k.make(mOwner);
        ASSERT_TRUE(mUnits->add(2, unit)) << k.name;
        followers.emplace_back(unit);
    }
    for (u32 f = 0; f < 3; ++f)
        frameAll();
    for (u32 i = 0; i < followers.size(); ++i)
        EXPECT_EQ(followers[i].get()->getBeFlag(), cUnit::kBeAlive) << kKinds[i].name;

    // The light's base step does not run once the effect is gone.
    auto* light = static_cast<uSynchroPointLight*>(followers[2].get());
    // The light changes to another block when its base step runs, as the next test shows, so an
    // unchanged number after the kill means the step was skipped.
    const u32 block = light->currentBlock();
    mOwner->kill();
    frameAll();
    EXPECT_EQ(light->currentBlock(), block);
    // After the frame of the kill the units are marked as ended but still exist.
    for (u32 i = 0; i < followers.size(); ++i) {
        ASSERT_NE(followers[i].get(), nullptr) << kKinds[i].name;
        EXPECT_EQ(followers[i].get()->getBeFlag(), cUnit::kBeKill) << kKinds[i].name;
    }
    // The units are destroyed in the course of these frames, and the references then read null.
    frameAll();
    frameAll();
    for (u32 i = 0; i < followers.size(); ++i)
        EXPECT_EQ(followers[i].get(), nullptr) << kKinds[i].name;
}

TEST_F(SynchroUnitsTest, TheMovePassLeavesTheBaseUpdateToTheLatePass) {
    auto* point = new uSynchroPointLight(mOwner);
    auto* spot = new uSynchroSpotLight(mOwner);
    auto* pointWind = new uSynchroGrassWindPoint(mOwner);
    auto* lineWind = new uSynchroGrassWindLine(mOwner);
    for (cUnit* u : std::initializer_list<cUnit*>{point, spot, pointWind, lineWind})
        ASSERT_TRUE(mUnits->add(2, u));
    // One frame runs first, so the blocks read below come from a completed late pass.
    frameAll();
    // These points are set after that frame. They reach mWorldPoint and mWorldTail through the
    // base update, so the world values show when it ran.
    pointWind->mPoint = {1.0f, 2.0f, 3.0f, 0.0f};
    lineWind->mTailPoint = {4.0f, 5.0f, 6.0f, 0.0f};
    const u32 blocks[2] = {point->currentBlock(), spot->currentBlock()};

    mUnits->move();
    EXPECT_EQ(point->currentBlock(), blocks[0]);
    EXPECT_EQ(spot->currentBlock(), blocks[1]);
    // Had the move pass run the base update, these would already be 1 and 4.
    EXPECT_NE(pointWind->mWorldPoint.x, 1.0f);
    EXPECT_NE(lineWind->mWorldTail.x, 4.0f);

    mUnits->prepareDraw();
    mUnits->lateMove();
    // The late pass has changed the lights' blocks and carried the points over: y 2 and z 6 arrive
    // unchanged.
    EXPECT_NE(point->currentBlock(), blocks[0]);
    EXPECT_NE(spot->currentBlock(), blocks[1]);
    EXPECT_FLOAT_EQ(pointWind->mWorldPoint.y, 2.0f);
    EXPECT_FLOAT_EQ(lineWind->mWorldTail.z, 6.0f);
}

TEST_F(SynchroUnitsTest, ANewFollowerShowsInNoViewUntilItsGeneratorSaysWhere) {
    // The effect and the units themselves get wide view masks, and the drawn kinds still end the
    // frame with 0. What counts is the mask in the link, which is empty until it is set and
    // replaces a mask written to the unit directly.
    mOwner->setDrawMode(0x3F);
    mOwner->setDrawView(0x3FF);
    std::vector<cUnit*> units;
    for (const Kind& k : kKinds) {
        cUnit* unit = k.make(mOwner);
        unit->setDrawView(0x3FF);
        ASSERT_TRUE(mUnits->add(2, unit));
        units.push_back(unit);
    }
    frameAll();
    // The drawn kinds: the model, the pool, the two lights and the shaft.
    for (u32 i = 0; i < 5; ++i)
        EXPECT_EQ(units[i]->getDrawView(), 0u) << kKinds[i].name;
    // The mode is checked for the pool and the shaft alone; a light may add its lighting pass to
    // the mode in its late step.
    EXPECT_EQ(units[1]->getDrawMode(), 0u);
    EXPECT_EQ(units[4]->getDrawMode(), 0u);
}

TEST_F(SynchroUnitsTest, TheLinkGivesTheDrawStateTheGeneratorSet) {
    auto* light = new uSynchroPointLight(mOwner);
    auto* shaft = new uSynchroLightShaft(mOwner);
    auto* pool = new uSynchroAdhesion(mOwner, false);
    for (cUnit* u : std::initializer_list<cUnit*>{light, shaft, pool})
        ASSERT_TRUE(mUnits->add(2, u));
    // The arguments are the draw mode and then the view mask. They are checked on the unit after a
    // frame, when the link has handed them over.
    light->setDrawState(0x21, 0x3);
    shaft->setDrawState(0x40, 0x81);
    mOwner->setDrawMode(0x3F);
    mOwner->setDrawView(0x3FF);
    // The effect's masks must be set before this call, which reads them at once: 0x3F without bit
    // 4 (0x10) is 0x2F.
    pool->copyOwnerFlags(*mOwner);
    EXPECT_EQ(pool->mLink.mDrawMode, 0x2Fu); // bit 4 is the pool's own
    EXPECT_EQ(pool->mLink.mViewMask, 0x3FFu);
    frameAll();
    // The light's own late step may add its lighting pass to the link's mode.
    EXPECT_EQ(light->getDrawMode() & 0x2Fu, 0x21u);
    EXPECT_EQ(light->getDrawView(), 0x3u);
    EXPECT_EQ(shaft->getDrawMode(), 0x40u);
    EXPECT_EQ(shaft->getDrawView(), 0x81u);
    EXPECT_EQ(pool->getDrawMode(), 0x2Fu);
    // Shown while the effect is drawn, hidden with it.
    EXPECT_TRUE(light->getDraw());
    // The followers take over the effect's draw switch during the passes, so a frame is run before
    // they are asked.
    mOwner->setDrawEnable(false);
    frameAll();
    EXPECT_FALSE(light->getDraw());
    EXPECT_FALSE(pool->getDraw());
}

TEST_F(SynchroUnitsTest, APoolHoldsAPlaceOfTheBudgetOnlyWhenCounted) {
    sEffect& effect = **mEffect;
    effect.mAdhesionLimitMax = 2;
    const struct {
        const char* name;
        bool counted;
        u32 during;
    } cases[] = {{"counted", true, 1}, {"not counted", false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // create can return null, unlike the plain new used in the tests above. The count goes up
        // with a counted pool and comes down when that pool is destroyed, so the reset is part of
        // what is checked.
        auto pool = std::unique_ptr<uSynchroAdhesion>(uSynchroAdhesion::create(mOwner, c.counted));
        ASSERT_NE(pool, nullptr);
        EXPECT_EQ(pool->mCounted, c.counted ? 1u : 0u);
        EXPECT_EQ(effect.mAdhesionLimitCount, c.during);
        pool.reset();
        EXPECT_EQ(effect.mAdhesionLimitCount, 0u);
    }
    // The registry's pool is counted.
    std::unique_ptr<DvObject> made(uSynchroAdhesion::sDTI.newInstance());
    EXPECT_EQ(effect.mAdhesionLimitCount, 1u);
    made.reset();
    EXPECT_EQ(effect.mAdhesionLimitCount, 0u);

    // A full budget makes no counted pool; an uncounted one is still made.
    effect.mAdhesionLimitCount = 2;
    // The count now stands at the limit of 2, so a counted pool is refused and the count stays as
    // it was.
    EXPECT_EQ(uSynchroAdhesion::create(mOwner, true), nullptr);
    EXPECT_EQ(effect.mAdhesionLimitCount, 2u);
    std::unique_ptr<uSynchroAdhesion> free(uSynchroAdhesion::create(mOwner, false));
    EXPECT_NE(free, nullptr);
    // Destroying an uncounted pool must not lower the count, or it would free a place it never
    // held.
    free.reset();
    EXPECT_EQ(effect.mAdhesionLimitCount, 2u);
    // No pools stand behind the count set above, so no destructor will bring it down; it is put
    // back by hand.
    effect.mAdhesionLimitCount = 0;
}

TEST_F(SynchroUnitsTest, APoolWithoutMemoryIsNotMadeAndTakesNoPlace) {
    ScopedRecordedClassMemory memory(uSynchroAdhesion::sDTI, kMemEffect);
    // A place left taken after a failed allocation would never come back, as there is no pool
    // whose destructor could return it.
    memory.memory.failAll = true;
    EXPECT_EQ(uSynchroAdhesion::create(mOwner, true), nullptr);
    EXPECT_EQ((*mEffect)->mAdhesionLimitCount, 0u);
}

TEST(SynchroModelDraw, EachViewTakesItsFactorAndViewsPastTheEighthTheFirsts) {
    // The model has no owner: the factors come from the array handed to setDrawState.
    uSynchroModel model(nullptr);
    // These are exact binary fractions, so the results can be compared with EXPECT_EQ.
    const f32 factors[kSynchroViews] = {0.25f, 0.5f, 0.0f, 1.0f, 0.125f, 0.75f, 0.375f, 0.625f};
    model.setDrawState(0, 0, factors);
    cDraw context;
    context.mViewMask = 0;
    const struct {
        u8 view;
        f32 want;
    } cases[] = {{0, 0.25f}, {1, 0.5f}, {2, 0.0f}, {7, 0.625f}, {8, 0.25f}, {31, 0.25f}};
    // 31 mod 8 is 7, so a wrapped index would give 0.625; the expected 0.25 shows the fall back to
    // view 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.view));
        // 9 is none of the factors, so a draw that left the old value in place would be noticed.
        model.mTransparency = 9.0f;
        // The view number reaches draw through the context's mode, so that is what the cases
        // change.
        context.mDrawMode = c.view;
        model.draw(&context);
        EXPECT_EQ(model.mTransparency, c.want);
    }
}

TEST(SynchroAdhesionDraw, PiecesAreDrawnAtTheViewsFactor) {
    batch_test::RecordingBatch recorder;
    uSynchroAdhesion pool(nullptr, false);
    const f32 factors[kSynchroViews] = {0.5f, 0.25f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    pool.copyOwnerFactors(factors);
    const struct {
        u32 view;
        // The view's factor times 255, cut to a whole number: 0.5 gives 127.5 and so 0x7F, 0.25
        // gives 63.75 and so 0x3F, where rounding would give 0x40.
        u32 alpha; // 0: nothing drawn
    } cases[] = {{0, 0x7F}, {1, 0x3F}, {2, 0}, {3, 0xFF}, {8, 0x7F}, {9, 0x7F}};
    // The same pool goes through both rounds, first empty and then with one triangle. The order
    // matters, as the pieces stay in the pool.
    for (bool pieces : {false, true}) {
        if (pieces) {
            ASSERT_TRUE(pool.createPools(2, 16));
            const s32 item = pool.allocItem();
            // The triangle added below lies in the plane z = 0 with its normal along +z, opposite
            // to this direction.
            const f32 down[3] = {0.0f, 0.0f, -1.0f};
            const Matrix44 decal = identityMatrix();
            pool.updateItem(item, decal, down);
            // The item's own alpha is 0xFF, so the alpha found in a vertex comes from the view's
            // factor alone.
            const u32 colour = 0xFF123456u;
            pool.setItemColor(item, &colour);
            const Vector4 triangle[3] = {
                {-0.5f, -0.5f, 0.0f, 0.0f}, {0.5f, -0.5f, 0.0f, 0.0f}, {0.0f, 0.5f, 0.0f, 0.0f}};
            ASSERT_TRUE(pool.addTriangle(item, decal, triangle, Vector3{0.0f, 0.0f, 1.0f, 0.0f}, 0.0f));
        }
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << pieces << " " << c.view);
            recorder.clear();
            batch_test::FixedView view(batch_test::viewFromHeight(0.0f, 100.0f),
                                       batch_test::perspective(1.0f, 1000.0f), c.view);
            // Read before the draw, so that the difference below covers this draw only.
            const u32 before = recorder.batchesBegun;
            pool.draw(view.draw());
            // Without pieces the pool does not even begin its batch.
            EXPECT_EQ(recorder.batchesBegun - before, pieces ? 1u : 0u);
            // At factor 0 a pool with pieces still begins its batch but leaves no command. There
            // is then no vertex to look at, hence the early continue.
            if (!pieces || c.alpha == 0) {
                EXPECT_EQ(recorder.commandCount(), 0u);
                continue;
            }
            ASSERT_EQ(recorder.commandCount(), 1u);
            // The colour is word 3 of the vertex, with alpha in its top byte.
            EXPECT_EQ(recorder.vertexWord(0, 0, 3) >> 24, c.alpha);
        }
    }
}

// A follower model that notes the mirrored draw's material calls.
class NotingSynchroModel final : public uSynchroModel {
public:
    NotingSynchroModel() : uSynchroModel(nullptr) {}
    void mirrorPrimitiveMaterial(cDraw* ctx, nDraw::Material* material) override {
        // The call is counted and then passed on to the base, so noting it does not replace the
        // material work.
        ++mMirrorCalls;
        uSynchroModel::mirrorPrimitiveMaterial(ctx, material);
    }
    u32 mMirrorCalls = 0;
};

// Gives a follower model what it needs to be drawn without a unit manager: a draw context, a
// loaded material set and no camera hooks.
class SynchroModelMirror : public GpuObjectTest {
protected:
    // The current hooks are saved in the initialiser, before the body clears them, and the
    // destructor puts them back for the tests that follow.
    SynchroModelMirror() : mSavedCameras(cameraHooks()) {
        setCameraHooks(nullptr);
        model_test::nameTestPackage(source, nullMaterial);
        // EXPECT is used because the fatal ASSERT macros contain a return and cannot stand in a
        // constructor.
        EXPECT_TRUE(model_test::loadNamedMaterials(materials, {"base"}));
    }
    ~SynchroModelMirror() override { setCameraHooks(mSavedCameras); }

    TestDrawSource source;
    mrltest::Held<nDraw::MaterialNull> nullMaterial;
    rMaterial materials;
    std::vector<std::unique_ptr<rModel>> models;
    TestDrawContext context;

private:
    CameraHooks* mSavedCameras;
};

TEST_F(SynchroModelMirror, OnlyAMirroredFollowerDrawsThroughTheMirror) {
    model_fixtures::ModFileBuilder b = model_fixtures::ModFileBuilder::triangle();
    // The same name the fixture loaded its material under.
    b.materials = {"base"};
    rModel* model = model_test::loadModel(models, b);
    for (u8 mirrored : {0, 1}) {
        SCOPED_TRACE(static_cast<int>(mirrored));
        NotingSynchroModel unit;
        // No unit manager takes this unit, so its state is set to alive by hand.
        unit.setBeFlag(cUnit::kBeAlive);
        unit.setMaterialData(&materials);
        unit.setModel(model);
        unit.mMirrored = mirrored;
        cDraw& d = *context.draw;
        // Both rounds share one context. It is set up again for each, so the tag count of 1 below
        // belongs to a single draw.
        d.setup(context.keys.data(), static_cast<u32>(context.keys.size()));
        d.mViewMask = 1;
        const Vector4 position{0.0f, 0.0f, -100.0f, 1.0f};
        unit.drawPrimitives(&d, unit.mpModel, unit.mpMaterials, &position, uBaseModel::kCullInside, 0);
        // The flag's value doubles as the number of calls expected: 0 for a plain follower, 1 for
        // a mirrored one. The tag count is 1 either way, so mirroring changes the path the
        // primitive takes and not how many are queued.
        EXPECT_EQ(unit.mMirrorCalls, mirrored);
        EXPECT_EQ(d.mTagNum, 1u);
    }
}

} // namespace synchro_units_test
