/*
 * Draws small built models through uModelSky, uModelSymmetry and uModelPlaneClip and checks what
 * they leave behind: recorded draws, sort keys, parameter slots, constant blocks and the clip
 * plane. In the drawing tests the fixture owns the draw source, materials, models and one shared
 * context. A case loads a model, wraps it in a unit with unitOf, calls startFrame so that the
 * context begins empty, draws, and reads the result through viewDraws. Small material and light
 * subclasses observe or disturb the context in the middle of a draw. The plain tests at the end
 * need no context and check the plane arithmetic, class records and property lists.
 */
#include "engine/model/leaf/view_models.h"

#include "engine/model/base/tests/material_file_fixture.h"
#include "engine/model/base/tests/model_file_fixture.h"

#include "engine/render/tests/draw_test_source.h"
#include "engine/render/tests/gpu_object_fixture.h"

#include "engine/app/unit/camera_hooks.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/reflection/property_list.h"
#include "engine/model/base/model_resource.h"
#include "engine/render/device/render_state.h"
#include "engine/render/material/material.h"
#include "engine/render/material/material_resource.h"
#include "engine/render/scene_system/scene_system.h"
#include "engine/scene/lighting/light.h"
#include "tests/fixtures/model/mod_file_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

namespace view_models_test {

using model_fixtures::ModBounds;
using model_fixtures::ModFileBuilder;
using model_fixtures::ModPrimitiveSpec;

constexpr f32 kViewNear = 1.0f;
constexpr f32 kViewFar = 100000.0f;
// The bit startFrame puts in the view mask. A test that needs other tags ors them onto this one
// after startFrame, which overwrites the mask.
constexpr u16 kViewTagModel = 1u << 0;
// The package indices and handles the sky and mirrored models select.
constexpr u32 kSkySwitch = 1201;
constexpr u32 kDiffuseBlendOption = 1202;
constexpr u32 kSkyOption = 1203;
// The fixture ties this handle to option 1203, so selecting by handle and selecting by index end
// on the same entry. The tests use both forms.
constexpr u32 kSkyOptionHandle = 0xFDD264B3;
constexpr u32 kFogBlock = 510;
constexpr u32 kMirrorSwitch = 1518;
constexpr u32 kMirrorOption = 1523;
constexpr u32 kMirrorOptionHandle = 0x261FC5F3;
constexpr u32 kMirroredCull1 = 428;
constexpr u32 kMirroredCull2 = 441;

// A 90-degree perspective looking down -z (row vectors, clip z 0..1).
Matrix44 viewPerspective() {
    Matrix44 p;
    p.m[0][0] = 1.0f;
    p.m[1][1] = 1.0f;
    // Maps depth to 0..1 after the divide. At z = -1 the two terms cancel and give 0; at z =
    // -100000 clip z comes to 100000, and divided by w = 100000 that is 1.
    p.m[2][2] = kViewFar / (kViewNear - kViewFar);
    // Clip w becomes -z, so a point 100 ahead of the camera gets w = 100 and points behind it get
    // a negative w.
    p.m[2][3] = -1.0f;
    p.m[3][2] = kViewNear * kViewFar / (kViewNear - kViewFar);
    return p;
}

// A cube of half extent 1 about the given centre, with its sphere, axis-aligned box and oriented
// box all agreeing, so a test gets the same answer whichever of them the code under test reads.
ModBounds viewCubeAt(f32 x, f32 y, f32 z) {
    ModBounds b;
    const f32 centre[3] = {x, y, z};
    for (u32 k = 0; k < 3; ++k) {
        b.sphere[k] = centre[k];
        b.min[k] = centre[k] - 1.0f;
        b.max[k] = centre[k] + 1.0f;
        b.obb.m[3][k] = centre[k];
        b.extent[k] = 1.0f;
    }
    // Slightly more than the distance to a corner, sqrt(3) = 1.732, so that the sphere encloses
    // the cube.
    b.sphere[3] = 1.75f;
    return b;
}

// Primitive i uses material i and draws indices 3i to 3i + 2, at every level of detail.
ModFileBuilder viewModelOf(const std::vector<const char*>& materials) {
    ModFileBuilder b = ModFileBuilder::triangle();
    b.materials.assign(materials.begin(), materials.end());
    // The triangle's own indices and primitive go, otherwise firstIndex = 3 * i would not point at
    // the indices added below.
    b.indices.clear();
    b.primitives.clear();
    for (u32 i = 0; i < materials.size(); ++i) {
        b.indices.insert(b.indices.end(), {0, 1, 2});
        ModPrimitiveSpec p;
        p.stride = 16;
        p.material = i;
        p.lodMask = 0xFF;
        p.firstIndex = 3 * i;
        p.indexCount = 3;
        p.bounds = {viewCubeAt(0.0f, 0.0f, 0.0f)};
        b.primitives.push_back(p);
    }
    return b;
}

// The indexed draws `ctx` holds keys for, in key order.
std::vector<const DrawIndexedRecord*> viewDraws(const cDraw& ctx) {
    // These point at the records themselves, not at copies, so a test must finish with them before
    // it starts another frame on the context.
    std::vector<const DrawIndexedRecord*> draws;
    for (u32 k = 0; k < ctx.mTagNum; ++k)
        if (TestDrawSource::typeOf(ctx, k) == DrawCommandType::IndexedDraw)
            draws.push_back(&TestDrawSource::commandOf<DrawIndexedRecord>(ctx, k));
    return draws;
}

// A material that notes, when its block opens, the sky option and fog factors in force.
class ViewNotingMaterial final : public nDraw::Material {
public:
    s32 apply(cDraw* context, s32 pass) override {
        // Read before the base class binds anything, so the values are what the model's draw set
        // up and not what the material adds.
        mOption = context->param(kSkySwitch).value;
        const f32* fog = context->block(kFogBlock);
        // -1 stands for a missing block. No case uses it as the first factor, so a missing block
        // cannot pass for a real one.
        mFog[0] = fog != nullptr ? fog[0] : -1.0f;
        mFog[1] = fog != nullptr ? fog[1] : -1.0f;
        ++mApplies;
        return Material::apply(context, pass);
    }
    uintptr_t mOption = 0;
    f32 mFog[2] = {};
    u32 mApplies = 0;
};

// A material whose binding moves the fog switch as the scene's fog does (to the diffuse blend).
class ViewFoggingMaterial final : public nDraw::Material {
public:
    s32 apply(cDraw* context, s32 pass) override {
        const s32 count = Material::apply(context, pass);
        // Set after the base binding, so this is the last write to the switch before the primitive
        // is recorded. A model that selects its option only once, ahead of its materials, would
        // lose it here.
        context->setParameterEntry(kSkySwitch, kDiffuseBlendOption);
        return count;
    }
};

// A material drawn in two passes: the primitives of its block are recorded once more at its end.
class ViewTwoPassMaterial final : public nDraw::Material {
public:
    s32 apply(cDraw* context, s32 pass) override {
        Material::apply(context, pass);
        // The return value is the number of passes; 2 asks for one repeat of the block, whatever
        // count the base binding gave.
        return 2;
    }
    // Counts the repeats so that a test can tell one repeated block from two.
    bool applyRepeat(cDraw*, s32) override {
        ++mRepeats;
        return true;
    }
    u32 mRepeats = 0;
};

// A point light (radius 0) that notes whether the scene handed it a slot.
class ViewPointLight final : public uLight {
public:
    // With radius 0 and a box shrunk to a point, the light meets a primitive's sphere exactly when
    // its position lies inside it. That makes a ring of such lights a probe for the sphere's size.
    ViewPointLight(const Vector4& at, std::set<const uLight*>* lit) : mpLit(lit) {
        mFlags = (100u << kPriorityShift) | kBounded;
        mFunctionKey = 0x1000u | 1304u;
        mGroup = 0xFFFFFFFFu;
        mBoundingSphere = Vector4{at.x, at.y, at.z, 0.0f};
        mBoundingBox = {{at.x, at.y, at.z, 0.0f}, {at.x, at.y, at.z, 0.0f}};
    }
    // Binds nothing and only notes the call. Being handed a slot more than once leaves the set
    // unchanged.
    void applyParameters(cDraw*, u32, bool) override { mpLit->insert(this); }
    // Borrowed from the test and written only in applyParameters.
    std::set<const uLight*>* mpLit;
};

// Shared set-up for the drawing tests. Members are destroyed in reverse order, so the context goes
// before the models, materials and draw source that its records may refer to.
class ViewModelDraw : public GpuObjectTest {
protected:
    // The camera hooks are global. They are saved before being cleared and put back by the
    // destructor, so tests that run later find them as they were.
    ViewModelDraw() : mSavedCameras(cameraHooks()) {
        setCameraHooks(nullptr);
        model_test::nameTestPackage(source, nullMaterial);
        source.nameHandle(kSkyOption, kSkyOptionHandle);
        source.nameHandle(kMirrorOption, kMirrorOptionHandle);
        // Gives the fog block four words that all default to 0.25. The sky test relies on this to
        // see that words 2 and 3 are left alone.
        source.setBlock(kFogBlock, 4, 0.25f);
        // The built models name their materials from these three, so a name added to a model must
        // be added here too.
        EXPECT_TRUE(model_test::loadNamedMaterials(materials, {"base", "second", "third"}));
    }
    ~ViewModelDraw() override { setCameraHooks(mSavedCameras); }

    // The pointer is borrowed: the fixture's vector owns the model, which therefore outlives the
    // units made in a test.
    rModel* load(const ModFileBuilder& builder) { return model_test::loadModel(models, builder); }

    // `unit`, alive in every view, showing `model` at `at` with its matrices and bounds up to date.
    template <class Unit>
    std::unique_ptr<Unit> unitOf(rModel* model, const Vector3& at, rMaterial* data = nullptr) {
        auto unit = std::make_unique<Unit>();
        unit->setBeFlag(cUnit::kBeAlive);
        unit->setDraw(true);
        unit->setDrawEnable(true);
        unit->setDrawView(0x3FF);
        unit->setMaterialData(data != nullptr ? data : &materials);
        unit->setModel(model);
        unit->mRenderAttr &= ~0x3Fu; // no culling
        unit->mPos = at;
        // Brings the matrices and bounds in line with mPos. A test that changes position, scale or
        // rotation afterwards has to call move again before it draws.
        unit->move();
        return unit;
    }

    // A new frame on the context: view 0, the model tag, a camera at the origin.
    void startFrame() {
        cDraw& c = d();
        c.setup(context.keys.data(), static_cast<u32>(context.keys.size()));
        c.mDrawMode = 0;
        c.mViewMask = kViewTagModel;
        // With an identity view, world and view space coincide: a unit at z = -100 is 100 deep.
        const Matrix44 v = identityMatrix();
        const Matrix44 p = viewPerspective();
        const s32 viewport[4] = {0, 0, 64, 48};
        c.setViewProjection(&v, &p, viewport, kViewFar);
    }

    // Undo-log entries for `parameter` since the last reset.
    u32 loggedChanges(u32 parameter) const {
        u32 count = 0;
        for (u32 i = 0; i < context.draw->mUndoCount; ++i)
            if (context.draw->mUndoLog[i].what == parameter)
                ++count;
        return count;
    }

    cDraw& d() { return *context.draw; }
    // The value a slot takes when the entry `index` is selected. For state parameters it is a
    // pointer held as an integer, which the culling test casts back.
    uintptr_t defaultOf(u32 index) const { return source.mDefaults[index].value; }

    TestDrawSource source;
    mrltest::Held<nDraw::MaterialNull> nullMaterial;
    rMaterial materials;
    std::vector<std::unique_ptr<rModel>> models;
    // One context for all the cases of a test, which is why each case starts its own frame.
    TestDrawContext context;

private:
    // Borrowed; held only to be handed back to setCameraHooks.
    CameraHooks* mSavedCameras;
};

// Whatever the slot held before, the material must see the sky option while it is bound, and the
// slot must hold its former entry once the draw is over.
TEST_F(ViewModelDraw, TheSkyDrawsUnderItsOptionAndPutsThePreviousOneBack) {
    struct Case {
        const char* name;
        u32 before; // the option 1201 holds before the draw; 0 its own default
        f32 mul, add;
    } const cases[] = {
        {"from the default", 0, 1.0f, 1.0f},
        {"from another option", 1202, 0.5f, 2.0f},
        {"already the sky option", kSkyOption, 3.0f, -1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto sky = unitOf<uModelSky>(load(viewModelOf({"base"})), {0.0f, 0.0f, -100.0f});
        // When both factors are 1 they are not written, so the first case also covers the values
        // the constructor gives.
        if (c.mul != 1.0f || c.add != 1.0f) {
            sky->mFogMulRate = c.mul;
            sky->mFogAddRate = c.add;
        }
        mrltest::Held<ViewNotingMaterial> noting(new ViewNotingMaterial());
        sky->setMaterial(noting.get(), 0);
        startFrame();
        // 0 leaves the slot at the entry the new frame gave it.
        if (c.before != 0)
            d().setParameterEntry(kSkySwitch, c.before);
        // Copied before the draw. Value and tag are both compared later, since the restore has to
        // bring back the whole slot.
        const ShaderParamSlot previous = d().param(kSkySwitch);

        sky->draw(&d());
        ASSERT_EQ(viewDraws(d()).size(), 1u);
        // Exactly one binding, so the noted values belong to this draw and were not overwritten by
        // a second one.
        ASSERT_EQ(noting->mApplies, 1u);
        EXPECT_EQ(noting->mOption, defaultOf(kSkyOption));
        EXPECT_EQ(noting->mFog[0], c.mul);
        EXPECT_EQ(noting->mFog[1], c.add);
        EXPECT_EQ(d().param(kSkySwitch).value, previous.value);
        EXPECT_EQ(d().param(kSkySwitch).tag, previous.tag);
        // The fog block stays; its other words keep the parameter's default contents.
        const f32* fog = d().block(kFogBlock);
        ASSERT_NE(fog, nullptr);
        // For the second case this is {0.5, 2, 0.25, 0.25}: the two factors, then the untouched
        // defaults.
        const f32 want[4] = {c.mul, c.add, 0.25f, 0.25f};
        for (u32 i = 0; i < 4; ++i)
            EXPECT_EQ(fog[i], want[i]) << i;
        EXPECT_EQ(source.checkBlockGuards(), "");
    }
}

// Binding a primitive's material applies the scene's fog, which selects its own entry for the fog
// switch: the sky's primitives are still drawn in the sky option, another model's in the fog's.
TEST_F(ViewModelDraw, TheSkyPrimitivesKeepTheSkyOptionOverTheirMaterialsFogBinding) {
    // Asks the source to keep the tag of this slot each time it is resolved for a draw. That shows
    // the option a primitive was really drawn with, which the slot's value after the draw cannot.
    source.mWatchedSlot = kSkySwitch;
    const struct {
        const char* name;
        bool sky;
        u32 drawn;
    } cases[] = {{"the sky model", true, kSkyOption}, {"a plain model", false, kDiffuseBlendOption}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rModel* model = load(viewModelOf({"base", "second"}));
        std::unique_ptr<uBaseModel> unit =
            c.sky ? std::unique_ptr<uBaseModel>(unitOf<uModelSky>(model, {0, 0, -100}))
                  : unitOf<uBaseModel>(model, {0, 0, -100});
        // Both materials move the switch, so the second primitive starts from a context the first
        // has already disturbed.
        mrltest::Held<ViewFoggingMaterial> first(new ViewFoggingMaterial()),
            second(new ViewFoggingMaterial());
        unit->setMaterial(first.get(), 0);
        unit->setMaterial(second.get(), 1);
        startFrame();
        // Taken before the draw so that a rise in the count proves the slot was resolved by this
        // case. Clearing the tag below keeps the previous case's answer from passing for this one.
        const u32 resolves = source.mResolves.load();
        source.mWatchedTag.store(0);
        unit->draw(&d());
        ASSERT_EQ(viewDraws(d()).size(), 2u);
        EXPECT_GT(source.mResolves.load(), resolves);
        // The low 12 bits of the tag carry the entry index: 1203 for the sky, 1202 for the plain
        // model.
        EXPECT_EQ(source.mWatchedTag.load() & 0xFFFu, c.drawn);
    }
    // Ends the watch on the slot.
    source.mWatchedSlot = 0;
}

// Repeated blocks undo their changes from a log, so a selection that changes nothing should not
// add entries to it.
TEST_F(ViewModelDraw, TheSkyRecordsNoOptionChangeWhenItIsAlreadySelected) {
    // A context logging its changes, as inside a repeated block. Without a model the sky still
    // selects, sets the fog block and restores.
    struct Case {
        const char* name;
        bool alreadySky;
        // Expected log entries for the switch: one for selecting the sky option and one for
        // restoring, or none when it is already in force.
        u32 optionChanges;
    } const cases[] = {
        {"another option before: selected and put back", false, 2},
        {"the sky option before: nothing", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uModelSky sky;
        sky.setBeFlag(cUnit::kBeAlive);
        startFrame();
        if (c.alreadySky)
            d().setParameterEntry(kSkySwitch, kSkyOptionHandle);
        // Turned on after the case's own selection, and the count is zeroed as well, so only
        // changes made by the sky's draw are counted.
        d().mFlags |= DrawContextFlag::kRepeatSeveral;
        d().mUndoCount = 0;
        sky.draw(&d());
        EXPECT_EQ(loggedChanges(kSkySwitch), c.optionChanges);
        // The fog block is logged once in both cases: having the option already selected does not
        // skip the fog factors.
        EXPECT_EQ(loggedChanges(kFogBlock), 1u);
        EXPECT_EQ(d().param(kSkySwitch).value, c.alreadySky ? defaultOf(kSkyOption) : defaultOf(kSkySwitch));
        const f32* fog = d().block(kFogBlock);
        ASSERT_NE(fog, nullptr);
        EXPECT_EQ(fog[0], 1.0f);
        EXPECT_EQ(fog[1], 1.0f);
        // Cleared by hand, because startFrame does not clear it and the next case makes its own
        // selection before it turns logging on.
        d().mFlags &= ~DrawContextFlag::kRepeatSeveral;
    }
}

// Each material's own cull mode picks its state: mode 1 takes preset 428, mode 2 takes preset 441,
// and mode 0 keeps the material's own state.
TEST_F(ViewModelDraw, MirroredPrimitivesTakeTheMirroredCullingStates) {
    // Distinct preset states for the two mirrored modes, and a state of each cull mode for the
    // materials.
    source.setRasterizer(kMirroredCull1, 1u << 8);
    // The words differ so that the two presets are separate states, and the pointer comparisons
    // below can tell them apart.
    source.setRasterizer(kMirroredCull2, 2u << 8);
    nDraw::RasterizerState* presets[2] = {
        reinterpret_cast<nDraw::RasterizerState*>(defaultOf(kMirroredCull1)),
        reinterpret_cast<nDraw::RasterizerState*>(defaultOf(kMirroredCull2))};
    // Owns the states the materials point at. It is declared before the unit, so the unit is gone
    // before the states are freed.
    std::vector<std::unique_ptr<nDraw::RasterizerState>> own;
    // In this order primitive 0 has mode 1, primitive 1 has mode 2 and primitive 2 has mode 0,
    // matching presets[0], presets[1] and own[2] below.
    for (u32 cull : {1u, 2u, 0u}) {
        // The cull mode sits from bit 3 of the description's first word: 1 gives 8, 2 gives 16,
        // and 0 leaves the word zero.
        const u32 word = cull << 3;
        u8 description[nDraw::RasterizerState::kDescriptionSize] = {};
        std::memcpy(description, &word, sizeof word);
        own.push_back(std::make_unique<nDraw::RasterizerState>(description));
    }
    auto unit = unitOf<uModelSymmetry>(load(viewModelOf({"base", "second", "third"})), {0.0f, 0.0f, -100.0f});
    for (u32 i = 0; i < 3; ++i)
        unit->getMaterial(i)->mpRasterizerState = own[i].get();
    startFrame();
    // Starts from the switch's own entry, so that the mirrored option found afterwards must have
    // been selected by the draw.
    d().setParameterEntry(kMirrorSwitch, kMirrorSwitch);
    unit->draw(&d());

    const std::vector<const DrawIndexedRecord*> draws = viewDraws(d());
    ASSERT_EQ(draws.size(), 3u);
    EXPECT_EQ(draws[0]->records.state->rasterizer, presets[0]);
    EXPECT_EQ(draws[1]->records.state->rasterizer, presets[1]);
    EXPECT_EQ(draws[2]->records.state->rasterizer, own[2].get());
    // The mirrored option stays selected after the draw.
    EXPECT_EQ(d().param(kMirrorSwitch).value, defaultOf(kMirrorOption));

    // The cull mode is read from the material's state; no state reads 0 and changes nothing.
    EXPECT_EQ(uModelSymmetry::materialCullMode(unit->getMaterial(1)), 2u);
    EXPECT_EQ(uModelSymmetry::materialCullMode(nullptr), 0u);
    // A material without a state is the other way to reach mode 0, beside a null material.
    unit->getMaterial(0)->mpRasterizerState = nullptr;
    EXPECT_EQ(uModelSymmetry::materialCullMode(unit->getMaterial(0)), 0u);
    unit->getMaterial(0)->mpRasterizerState = own[0].get();
}

// A mirrored model sorts by its distance plus its world radius. The unit's draw priority must not
// enter the value.
TEST_F(ViewModelDraw, MirroredSortValuesComeFromTheDepthAlone) {
    struct Case {
        const char* name;
        f32 depth;
        u32 pass; // the material's
    } const cases[] = {
        {"near", 100.0f, 11},
        // Past the base model's 24-bit clamp.
        {"far beyond 2^24", 20000000.0f, 11},
        {"past the limit", 200000000.0f, 11},
        {"back to front as the base", 100.0f, 14},
        {"a pass beside it", 100.0f, 15},
    };
    // Shows up only in the back-to-front value, where it fills the low 12 bits.
    constexpr u32 kSortBias = 7;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rMaterial passMaterials;
        // The material's pass goes in the top byte of the word handed to the loader, and is read
        // back from the key below.
        ASSERT_TRUE(model_test::loadNamedMaterials(passMaterials, {"base"}, c.pass << 24));
        ModFileBuilder b = viewModelOf({"base"});
        // The model's sphere is made much larger than the primitive's 1.75, so the value shows
        // which of the two radii was added.
        b.sphere[3] = 10.0f;
        b.primitives[0].sortBias = kSortBias;
        rModel* model = load(b);
        u32 values[2] = {};
        for (u32 priority : {0u, 1u}) {
            auto unit = unitOf<uModelSymmetry>(model, {0.0f, 0.0f, -c.depth}, &passMaterials);
            // Two different priorities on otherwise equal units. Their sort values are compared
            // after the loop.
            unit->mDrawPriority = priority == 0 ? 3 : 9;
            startFrame();
            // Key base 0; the repeat sources take their own default pass.
            d().mPriorityWord = 24u;
            unit->draw(&d());
            ASSERT_EQ(d().mTagNum, 1u);
            EXPECT_EQ(drawKeyPass(d().mpKeys[0].key), c.pass);
            values[priority] = d().mpKeys[0].key & kDrawSortValueMask;
            const f32 radius = unit->mWorldSphere.w;
            // Added in double, because the limit 134217727 has no exact float and rounding could
            // hide an error of one.
            const f64 sum = static_cast<f64>(c.depth) + radius;
            // With a world radius of 10, depth 100 gives 110 in passes 11 and 15. In pass 14 it
            // gives (32767 - 110) * 4096 + 7 = 133763079, so farther models get smaller values and
            // are drawn first. Depth 20000000 gives 20000010, above 2^24 = 16777216 and still
            // unclamped; depth 200000000 stops at 134217727, the largest 27-bit value.
            const u32 want = c.pass == 14
                                 ? (32767u - static_cast<u32>(std::min(sum, 32767.0))) * 4096u + kSortBias
                                 : static_cast<u32>(std::min(sum, 134217727.0));
            EXPECT_EQ(values[priority], want);
        }
        EXPECT_EQ(values[0], values[1]);
    }
}

TEST_F(ViewModelDraw, MirroredPrimitivesLightFromTheirBoundsInTheWorld) {
    // Point lights just inside and just outside the primitive's world sphere along each axis: the
    // lit set shows the sphere's centre and radius.
    ModFileBuilder b = viewModelOf({"base"});
    // Off the model's origin, so a sphere placed at the unit's position instead of the transformed
    // centre would light a different set.
    b.primitives[0].bounds = {viewCubeAt(0.5f, 1.0f, 1.5f)};
    auto unit = unitOf<uModelSymmetry>(load(b), {5.0f, -3.0f, -40.0f});
    unit->mRenderAttr = (unit->mRenderAttr & ~(0xFu << 25)) | (8u << 25);
    // Uneven on purpose, with the largest scale in the middle: taking the radius from the first
    // row alone would come out too small.
    unit->mScale = {2.0f, 3.0f, 1.5f, 0.0f};
    // A turn about a slanted axis, so that every row of the matrix mixes the axes.
    const f32 s = std::sin(0.35f) / std::sqrt(0.98f);
    unit->mQuat = {0.3f * s, 0.5f * s, 0.8f * s, std::cos(0.35f)};
    // unitOf already moved the unit, but before the scale and rotation were set; the matrix read
    // below has to include them.
    unit->move();

    // The reference sphere: the bounds centre through the world matrix, the radius scaled by the
    // longest of its first three rows.
    const Matrix44& w = unit->mWmat;
    const f32 p[3] = {0.5f, 1.0f, 1.5f};
    f32 centre[3];
    for (int k = 0; k < 3; ++k)
        centre[k] = p[0] * w.m[0][k] + p[1] * w.m[1][k] + p[2] * w.m[2][k] + w.m[3][k];
    // Holds squared lengths; the root is taken once at the end. With rows of length 2, 3 and 1.5
    // the radius is 1.75 * 3 = 5.25.
    f32 longest = 0.0f;
    for (int r = 0; r < 3; ++r) {
        f32 sum = 0.0f;
        for (int k = 0; k < 4; ++k)
            sum += w.m[r][k] * w.m[r][k];
        longest = std::max(longest, sum);
    }
    const f32 radius = 1.75f * std::sqrt(longest);

    // The scene's light blocks, of the package's sizes.
    source.setBlock(516, 36);
    source.setBlock(517, 4);
    source.setBlock(696, 8);
    sScene scene(sScene::kCapacity);
    sUnit units; // destroyed before the scene
    std::set<const uLight*> lit;
    std::set<const uLight*> inside;
    // Three axes, two sides and two distances make twelve lights, six of them inside. Probing both
    // sides of each axis pins down the centre as well as the radius.
    for (int axis = 0; axis < 3; ++axis)
        for (f32 side : {-1.0f, 1.0f})
            for (f32 reach : {0.97f, 1.03f}) {
                f32 at[3] = {centre[0], centre[1], centre[2]};
                // For a radius of 5.25 the lights stand at about 5.09 and 5.41 from the centre, so
                // an error of more than three percent changes the lit set.
                at[axis] += side * reach * radius;
                auto* light = new ViewPointLight(Vector4{at[0], at[1], at[2], 0.0f}, &lit);
                ASSERT_TRUE(units.add(0, light));
                if (reach < 1.0f)
                    inside.insert(light);
            }
    scene.move();

    struct Case {
        const char* name;
        u32 featureAttr;
        bool lit;
    } const cases[] = {
        {"local lights on", 1, true},
        {"local lights off", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces just the low four bits and keeps the other feature bits the unit was made with.
        unit->mFeatureAttr = (unit->mFeatureAttr & ~0xFu) | c.featureAttr;
        // The first case leaves its lights in the set, and the second expects it empty.
        lit.clear();
        startFrame();
        // The primitive loop alone: the unit's own draw also lights the model's whole sphere.
        const Vector4 position{w.m[3][0], w.m[3][1], w.m[3][2], 1.0f};
        unit->drawPrimitives(&d(), unit->mpModel, unit->mpMaterials, &position, uBaseModel::kCullInside, 0);
        ASSERT_EQ(viewDraws(d()).size(), 1u);
        // The sets hold the lights themselves, so one missing and one extra light cannot cancel
        // out as they would in a count.
        EXPECT_EQ(lit, c.lit ? inside : std::set<const uLight*>{});
    }
}

// Bit 5 in the view mask suppresses the draw even when the model tag is present. Bit 6 is the
// control: an extra tag alone does not.
TEST_F(ViewModelDraw, AMirroredModelDrawsNothingInAViewOfTagFive) {
    auto unit = unitOf<uModelSymmetry>(load(viewModelOf({"base"})), {0.0f, 0.0f, -100.0f});
    const Vector4 position{0.0f, 0.0f, -100.0f, 1.0f};
    const struct {
        u16 tags;
        size_t draws;
    } cases[] = {{kViewTagModel, 1}, {kViewTagModel | (1u << 5), 0}, {kViewTagModel | (1u << 6), 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tags);
        startFrame();
        // Has to follow startFrame, which sets the mask back to the model tag.
        d().mViewMask = c.tags;
        unit->drawPrimitives(&d(), unit->mpModel, unit->mpMaterials, &position, uBaseModel::kCullInside, 0);
        EXPECT_EQ(viewDraws(d()).size(), c.draws);
    }
}

// A repeat records the primitives of one block again. If both primitives shared a block, the
// repeat would take the other one along and give four draws instead of 2 + 1 = 3.
TEST_F(ViewModelDraw, EachMirroredMaterialBlockEndsBeforeTheNext) {
    // Two primitives of two materials, one of them drawn in two passes: its primitive is recorded
    // twice, whether its block is the first or the last.
    for (u32 twoPass : {0u, 1u}) {
        SCOPED_TRACE(twoPass);
        auto unit = unitOf<uModelSymmetry>(load(viewModelOf({"base", "second"})), {0.0f, 0.0f, -100.0f});
        mrltest::Held<ViewTwoPassMaterial> material(new ViewTwoPassMaterial());
        // Used both as the loop's case and as the material slot, so the two-pass material is the
        // first block in one run and the last in the other.
        unit->setMaterial(material.get(), twoPass);
        startFrame();
        unit->draw(&d());
        EXPECT_EQ(material->mRepeats, 1u);
        EXPECT_EQ(viewDraws(d()).size(), 3u);
    }
}

TEST_F(ViewModelDraw, MirroredPrimitivesAreCulledUnlessTheModelIsInside) {
    // The second primitive's bounds lie behind the camera.
    ModFileBuilder b = viewModelOf({"base", "second"});
    // In model space; with the unit at z = -100 these bounds land at z = 100 in the world, behind
    // a camera that looks down -z.
    b.primitives[1].bounds = {viewCubeAt(0.0f, 0.0f, 200.0f)};
    auto unit = unitOf<uModelSymmetry>(load(b), {0.0f, 0.0f, -100.0f});
    const Vector4 position{0.0f, 0.0f, -100.0f, 1.0f};
    const struct {
        const char* name;
        // kCullInside says the whole model has passed every plane, so primitives are not tested
        // and both are drawn. 0 leaves the planes to be tested for each primitive, and the second
        // one drops out.
        s32 cullMask;
        size_t draws;
    } cases[] = {{"inside every plane", uBaseModel::kCullInside, 2}, {"every plane to test", 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startFrame();
        unit->drawPrimitives(&d(), unit->mpModel, unit->mpMaterials, &position, c.cullMask, 0);
        EXPECT_EQ(viewDraws(d()).size(), c.draws);
    }
}

TEST_F(ViewModelDraw, AClippedModelDrawsUnderItsPlaneInClipSpaceAndPutsTheContextsBack) {
    struct Case {
        const char* name;
        bool enabled;
        bool heldBefore; // the context holds another clip plane before the draw
        Vector3 normal;
    } const cases[] = {
        {"off", false, false, {0.0f, 1.0f, 0.0f, 0.0f}},
        {"up through the unit", true, false, {0.0f, 1.0f, 0.0f, 0.0f}},
        {"slanted, over another plane", true, true, {1.0f, -2.0f, 0.5f, 0.0f}},
    };
    // Unlike any plane the cases give a unit, so finding it after the draw shows that the
    // context's plane was put back.
    const f32 other[4] = {0.25f, 0.0f, -1.0f, 2.0f};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto unit = unitOf<uModelPlaneClip>(load(viewModelOf({"base"})), {1.0f, 2.0f, -50.0f, 0.0f});
        unit->mEnableClip = c.enabled;
        // The normal is set before the offset, because the plane's d is worked out from the normal
        // when the offset is set.
        unit->setPlaneNormal(c.normal);
        unit->setPlaneOffset({0.0f, 0.5f, 0.0f, 0.0f});
        startFrame();
        if (c.heldBefore)
            d().setClipPlane(other);

        unit->draw(&d());
        const auto draws = viewDraws(d());
        ASSERT_EQ(draws.size(), 1u);
        const DrawStateRecord* state = draws[0]->records.state;
        ASSERT_NE(state, nullptr);
        // The record carries a clip plane when the unit sets one or when the context already held
        // one.
        ASSERT_EQ((state->stencil & kStencilClipPlane) != 0, c.enabled || c.heldBefore);
        if (c.enabled) {
            // A world point's clip position against the recorded plane gives normal . p + d.
            const Matrix44 vp = multiply(identityMatrix(), viewPerspective());
            const Vector4& w = unit->mPlane;
            // Points on different sides and at different depths. With the normal up and d at -2.5,
            // the first gives 0 and the second 7 - 2.5 = 4.5.
            for (const Vector3& p : {Vector3{1.0f, 2.5f, -50.0f, 0.0f}, Vector3{-3.0f, 7.0f, -20.0f, 0.0f},
                                     Vector3{4.0f, -6.0f, -80.0f, 0.0f}}) {
                f64 clip[4];
                for (u32 k = 0; k < 4; ++k)
                    clip[k] =
                        f64{p.x} * vp.m[0][k] + f64{p.y} * vp.m[1][k] + f64{p.z} * vp.m[2][k] + vp.m[3][k];
                f64 value = 0;
                for (u32 k = 0; k < 4; ++k)
                    value += clip[k] * state->clipPlane[k];
                const f64 want = f64{w.x} * p.x + f64{w.y} * p.y + f64{w.z} * p.z + w.w;
                // The tolerance grows with the expected value, since the recorded plane is held in
                // floats and its error grows with the distances involved.
                EXPECT_NEAR(value, want, 1e-3 * (1.0 + std::fabs(want))) << p.x << "," << p.y << "," << p.z;
            }
        } else if (c.heldBefore) {
            EXPECT_TRUE(std::equal(other, other + 4, state->clipPlane));
        }
        // The context's own plane after the draw: the one it held before, or none.
        const f32* after = d().getClipPlane();
        if (c.heldBefore) {
            ASSERT_NE(after, nullptr);
            EXPECT_TRUE(std::equal(other, other + 4, after));
        } else {
            EXPECT_EQ(after, nullptr);
        }
    }
}

// Lengths from 2^-23 upward are scaled to 1, so (0, 3, 4) with length 5 becomes (0, 0.6, 0.8).
// Anything shorter is stored as given, which also avoids dividing by zero.
TEST(ModelPlaneClipTest, TheNormalIsNormalisedAndLeavesD) {
    struct Case {
        const char* name;
        Vector3 set;
        Vector3 want;
    } const cases[] = {
        {"(0, 3, 4)", {0.0f, 3.0f, 4.0f, 0.0f}, {0.0f, 0.6f, 0.8f, 0.0f}},
        {"zero length kept", {}, {}},
        {"below 2^-23 kept", {1e-8f, 0.0f, 0.0f, 0.0f}, {1e-8f, 0.0f, 0.0f, 0.0f}},
        {"2^-23 exactly normalised", {0.0f, 0.0f, 1.1920929e-7f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f}},
        {"(-2, 0, 0)", {-2.0f, 0.0f, 0.0f, 0.0f}, {-1.0f, 0.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uModelPlaneClip unit;
        // A value the normal's setter has no reason to produce; finding it again shows that d was
        // not touched.
        unit.mPlane.w = 7.5f;
        DvPropertyList list;
        unit.registerProperties(&list);
        // Goes through the registered property, so the test covers its getter and setter as an
        // outside tool would use them.
        DvProperty* normal = list.find(PropertyType::Vector3, "mPlaneNormal");
        ASSERT_NE(normal, nullptr);
        normal->setVector3(c.set);
        const Vector3 got = normal->getVector3();
        EXPECT_NEAR(got.x, c.want.x, 1e-7f);
        EXPECT_NEAR(got.y, c.want.y, 1e-7f);
        EXPECT_NEAR(got.z, c.want.z, 1e-7f);
        // The getter gives w as 0 and does not pass on the plane's d, which shares the same four
        // floats.
        EXPECT_EQ(got.w, 0.0f);
        EXPECT_EQ(unit.mPlane.w, 7.5f);
    }
}

// d is minus the dot product of the normal and the point, where the point is the unit's position
// plus the offset.
TEST(ModelPlaneClipTest, ThePlaneGoesThroughTheOffsetPointAndFollowsWhenEnabled) {
    uModelPlaneClip unit;
    unit.setBeFlag(cUnit::kBeAlive);
    unit.mPos = {0.0f, 5.0f, 0.0f, 0.0f};
    unit.move();
    DvPropertyList list;
    unit.registerProperties(&list);
    DvProperty* offset = list.find(PropertyType::Vector3, "mPlaneOffset");
    ASSERT_NE(offset, nullptr);
    offset->setVector3({0.0f, 1.0f, 0.0f, 0.0f});
    // The default normal points up, so the plane goes through y = 5 + 1 and d = -6. It is set at
    // once, although clipping is still off.
    EXPECT_EQ(unit.mPlane.w, -6.0f);
    const Vector3 back = offset->getVector3();
    // The getter returns the offset as it was set, not the world point 6 derived from it.
    EXPECT_EQ(back.y, 1.0f);

    // Off: the plane stays where it was set, whatever the unit does.
    unit.mPos = {2.0f, 8.0f, 0.0f, 0.0f};
    // Had the plane followed, d would now be -(8 + 1) = -9.
    unit.move();
    EXPECT_EQ(unit.mPlane.w, -6.0f);
    // On: each move puts it through the new position plus the offset, normal . p + d = 0.
    DvProperty* enable = list.find(PropertyType::Bool, "mEnableClip");
    ASSERT_NE(enable, nullptr);
    enable->setU8(1);
    unit.setPlaneNormal({1.0f, 1.0f, 0.0f, 0.0f});
    // A new normal does not move d by itself; the next move does, using the new normal.
    EXPECT_EQ(unit.mPlane.w, -6.0f);
    unit.move();
    const f32 n = 1.0f / std::sqrt(2.0f);
    // The point is (2, 8 + 1, 0), so d = -(0.7071 * 2 + 0.7071 * 9), about -7.78.
    EXPECT_NEAR(unit.mPlane.w, -(n * 2.0f + n * 9.0f), 1e-5f);
    // The normal does not turn with the unit.
    unit.mQuat = {0.0f, 0.0f, std::sin(0.5f), std::cos(0.5f)};
    unit.move();
    EXPECT_NEAR(unit.mPlane.x, n, 1e-7f);
    EXPECT_NEAR(unit.mPlane.y, n, 1e-7f);
    // Along z as well: the plane through z = -4 facing +z.
    unit.setPlaneNormal({0.0f, 0.0f, 1.0f, 0.0f});
    unit.mPos = {2.0f, 8.0f, -4.0f, 0.0f};
    unit.move();
    // d = -(1 * -4) = 4; the offset lies along y and adds nothing here.
    EXPECT_NEAR(unit.mPlane.w, 4.0f, 1e-5f);
    // A zero normal gives d 0 from then on.
    unit.setPlaneNormal({});
    unit.move();
    // The dot product with a zero normal is 0 for any position.
    EXPECT_EQ(unit.mPlane.w, 0.0f);
}

TEST(ViewModelClassesTest, TheThreeAreMadeByNameWithTheirDefaults) {
    struct Case {
        const char* name;
        DvDTI* record;
        DvDTI* parent;
    } const cases[] = {
        {"uModelSky", &uModelSky::sDTI, &uBaseModel::sDTI},
        {"uModelSymmetry", &uModelSymmetry::sDTI, &uBaseModel::sDTI},
        {"uModelPlaneClip", &uModelPlaneClip::sDTI, &uModel::sDTI},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Searches by name from the root record. Getting the very same record back shows the class
        // is registered once and can be reached from the root.
        DvDTI* record = DvDTI::findByName(c.name, &DvDTI::rootRecord);
        ASSERT_EQ(record, c.record);
        EXPECT_EQ(record->parent(), c.parent);
        // newInstance hands over ownership, so the object is deleted at the end of each case.
        std::unique_ptr<DvObject> made(record->newInstance());
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->getDTI(), c.record);
        // Objects made by name have to come back on 16-byte boundaries.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(made.get()) % 16, 0u);
    }
    const uModelSky sky;
    EXPECT_EQ(sky.mFogMulRate, 1.0f);
    EXPECT_EQ(sky.mFogAddRate, 1.0f);
    EXPECT_EQ(sky.mLerp, 0.0f);
    const uModelPlaneClip clip;
    EXPECT_FALSE(clip.mEnableClip);
    EXPECT_EQ(clip.mPlane.x, 0.0f);
    EXPECT_EQ(clip.mPlane.y, 1.0f);
    EXPECT_EQ(clip.mPlane.z, 0.0f);
    EXPECT_EQ(clip.mPlane.w, 0.0f);
}

TEST(ViewModelClassesTest, TheSkyAndClipEntriesFollowTheirBases) {
    struct Entry {
        const char* name;
        u32 type; // 128: a custom type
        u32 attributes;
    };
    // Registers the base class's entries in a list of their own and uses their count as the offset
    // into the full list. The expected entries must come straight after the base's, in order and
    // with nothing else behind them.
    const auto check = [](DvObject& unit, void (*base)(DvObject&, DvPropertyList*),
                          const std::vector<Entry>& want) {
        DvPropertyList baseList;
        base(unit, &baseList);
        DvPropertyList list;
        unit.registerProperties(&list);
        ASSERT_EQ(list.count(), baseList.count() + want.size());
        for (u32 i = 0; i < want.size(); ++i) {
            const DvProperty* entry = list.getAt(baseList.count() + i);
            SCOPED_TRACE(want[i].name);
            EXPECT_STREQ(entry->mName, want[i].name);
            // Custom type numbers start at 128, and which one a class gets is not fixed here, so
            // only the range is checked.
            if (want[i].type == 128)
                EXPECT_GE(entry->type(), 128u);
            else
                EXPECT_EQ(entry->type(), want[i].type);
            EXPECT_EQ(entry->attributes(), want[i].attributes);
        }
    };
    uModelSky sky;
    check(
        sky,
        [](DvObject& u, DvPropertyList* l) { static_cast<uModelSky&>(u).uBaseModel::registerProperties(l); },
        {{"BaseMaps", 25, 0x6},
         {"mpBaseMap", 128, 0x20},
         {"mLerp", 12, 0},
         {"Fog", 25, 0x6},
         {"mFogMulRate", 12, 0},
         {"mFogAddRate", 12, 0},
         {"", 31, 0x2}});
    uModelPlaneClip clip;
    check(clip,
          [](DvObject& u, DvPropertyList* l) {
              static_cast<uModelPlaneClip&>(u).uModel::registerProperties(l);
          },
          {{"ClipPlane", 25, 0x6},
           {"mEnableClip", 3, 0},
           {"mPlaneNormal", 20, 0x80},
           {"mPlaneOffset", 20, 0x80},
           {"", 31, 0x2}});
    // The symmetry model adds none of its own.
    uModelSymmetry symmetry;
    DvPropertyList baseList, list;
    // Qualified for the same reason as above, to list the base's entries alone.
    symmetry.uBaseModel::registerProperties(&baseList);
    symmetry.registerProperties(&list);
    EXPECT_EQ(list.count(), baseList.count());
}

} // namespace view_models_test
