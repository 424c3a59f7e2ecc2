#include "engine/model/base/base_model.h"

#include "engine/model/base/tests/material_file_fixture.h"
#include "engine/model/base/tests/model_file_fixture.h"

#include "engine/render/tests/draw_test_source.h"
#include "engine/render/tests/gpu_object_fixture.h"

#include "engine/app/unit/camera_hooks.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/reflection/property_list.h"
#include "engine/model/base/model_resource.h"
#include "engine/render/execution/command_cache.h"
#include "engine/render/material/material.h"
#include "engine/render/material/material_resource.h"
#include "tests/fixtures/model/mod_file_builder.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <barrier>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

using model_fixtures::ModBounds;
using model_fixtures::ModFileBuilder;
using model_fixtures::ModPrimitiveSpec;

namespace {

constexpr f32 kNear = 1.0f;
constexpr f32 kFar = 100000.0f;
constexpr u16 kTagModel = 1u << 0;  // the tag flag that records the view and picks cache kind 0
constexpr u16 kTagNoDraw = 1u << 5; // no primitive is recorded under it
constexpr u32 kWorldBlock = 349;

// A right-handed perspective with a 90-degree field of view (row vectors, clip z 0..1), so that a
// point is inside left and right exactly while |x| <= its depth.
Matrix44 perspective() {
    Matrix44 p;
    p.m[0][0] = 1.0f;
    p.m[1][1] = 1.0f;
    p.m[2][2] = kFar / (kNear - kFar);
    p.m[2][3] = -1.0f;
    p.m[3][2] = kNear * kFar / (kNear - kFar);
    return p;
}

// A camera at `eye` looking down -z: a point's view depth is eye.z - its z.
Matrix44 viewFrom(const Vector3& eye) {
    Matrix44 v = identityMatrix();
    v.m[3][0] = -eye.x;
    v.m[3][1] = -eye.y;
    v.m[3][2] = -eye.z;
    return v;
}

// The unit cube around `centre`, as every bounds form gives it.
ModBounds cubeAt(f32 x, f32 y, f32 z) {
    ModBounds b;
    const f32 centre[3] = {x, y, z};
    for (u32 k = 0; k < 3; ++k) {
        b.sphere[k] = centre[k];
        b.min[k] = centre[k] - 1.0f;
        b.max[k] = centre[k] + 1.0f;
        b.obb.m[3][k] = centre[k];
        b.extent[k] = 1.0f;
    }
    b.sphere[3] = 1.75f;
    return b;
}

// `count` enabled primitives of material 0, level mask 1 and draw kind 1, each with the unit cube
// at the origin as bounds. Primitive i draws indices 3i to 3i + 2, so that a recorded draw names
// its primitive.
ModFileBuilder modelOf(u32 count) {
    ModFileBuilder b = ModFileBuilder::triangle();
    b.materials = {"base", "second"};
    b.indices.clear();
    b.primitives.clear();
    for (u32 i = 0; i < count; ++i) {
        b.indices.insert(b.indices.end(), {0, 1, 2});
        ModPrimitiveSpec p;
        p.stride = 16;
        p.firstIndex = 3 * i;
        p.indexCount = 3;
        p.bounds = {cubeAt(0.0f, 0.0f, 0.0f)};
        b.primitives.push_back(p);
    }
    return b;
}

void setCullLevel(uBaseModel& unit, u32 level) {
    unit.mRenderAttr = (unit.mRenderAttr & ~0x3Fu) | level;
}

// The model's primitives behind the indexed draws `ctx` holds keys for, in key order.
std::vector<u32> drawnPrimitives(const cDraw& ctx) {
    std::vector<u32> drawn;
    for (u32 k = 0; k < ctx.mTagNum; ++k)
        if (TestDrawSource::typeOf(ctx, k) == DrawCommandType::IndexedDraw)
            drawn.push_back(TestDrawSource::commandOf<DrawIndexedRecord>(ctx, k).firstIndex / 3);
    return drawn;
}

// Whether every indexed draw of `ctx` names the context's own current records: recorded directly,
// not replayed from a cache (a replay names the copies in the cache's block).
bool recordedDirectly(const cDraw& ctx) {
    for (u32 k = 0; k < ctx.mTagNum; ++k) {
        const DrawIndexedRecord& draw = TestDrawSource::commandOf<DrawIndexedRecord>(ctx, k);
        if (draw.records.shader != ctx.mpShaderRecord || draw.records.stream != ctx.mpBufferStreamRecord)
            return false;
    }
    return ctx.mTagNum > 0;
}

// A material that counts how often a repeat block opens on it.
class CountingMaterial final : public nDraw::Material {
public:
    s32 apply(cDraw* context, s32 pass) override {
        ++mApplies;
        return Material::apply(context, pass);
    }
    u32 mApplies = 0;
};

// A material that never draws: its blocks repeat 0 times.
class SilentMaterial final : public nDraw::Material {
public:
    s32 apply(cDraw*, s32) override { return 0; }
};

class BaseModelDrawTest : public GpuObjectTest {
protected:
    BaseModelDrawTest() : mSavedCameras(cameraHooks()) {
        // Without a camera system no viewport is hidden.
        setCameraHooks(nullptr);
        model_test::nameTestPackage(source, nullMaterial);
        EXPECT_TRUE(model_test::loadNamedMaterials(materials, {"base", "second"}));
    }
    ~BaseModelDrawTest() override { setCameraHooks(mSavedCameras); }

    rModel* load(const ModFileBuilder& builder) { return model_test::loadModel(models, builder); }

    // An alive unit drawn in every view, showing `model` (may be null) at `at` with copies of the
    // fixture's materials, its matrices and bounds up to date.
    std::unique_ptr<uBaseModel> unitOf(rModel* model, const Vector3& at, rMaterial* data = nullptr) {
        auto unit = std::make_unique<uBaseModel>();
        unit->setBeFlag(cUnit::kBeAlive);
        unit->setDraw(true);
        unit->setDrawEnable(true);
        unit->setDrawView(0x3FF);
        unit->setMaterialData(data != nullptr ? data : &materials);
        unit->setModel(model);
        unit->mPos = at;
        unit->move();
        return unit;
    }

    // A new frame on `ctx`: view number, tag flags and identity, a camera at `eye`.
    static void startFrame(TestDrawContext& ctx, u32 view, u16 tags, u32 identity, const Vector3& eye = {}) {
        cDraw& d = *ctx.draw;
        d.setup(ctx.keys.data(), static_cast<u32>(ctx.keys.size()));
        d.mContextIndex = identity;
        d.mDrawMode = static_cast<u8>(view);
        d.mViewMask = tags;
        const Matrix44 v = viewFrom(eye);
        const Matrix44 p = perspective();
        const s32 viewport[4] = {0, 0, 64, 48};
        d.setViewProjection(&v, &p, viewport, kFar);
    }

    cDraw& d() { return *context.draw; }

    TestDrawSource source;
    mrltest::Held<nDraw::MaterialNull> nullMaterial;
    rMaterial materials;
    std::vector<std::unique_ptr<rModel>> models;
    TestDrawContext context;

private:
    CameraHooks* mSavedCameras;
};

TEST_F(BaseModelDrawTest, TheViewsDrawnWithTheModelTagShowInTheNextFramesViewDraw) {
    rModel* model = load(modelOf(1));
    auto unit = unitOf(model, {0.0f, 0.0f, -100.0f});
    unit->updateDrawMasks(); // frame 1 starts
    for (u32 view : {0u, 2u}) {
        startFrame(context, view, kTagModel, 0);
        unit->draw(&d());
        EXPECT_EQ(drawnPrimitives(d()), std::vector<u32>{0}) << view;
    }
    // View 1 looks away: begun, culled, never ended. View 3 draws without the model tag: not
    // recorded as a view at all.
    startFrame(context, 1, kTagModel, 0, {0.0f, 0.0f, -1000.0f});
    unit->draw(&d());
    EXPECT_EQ(d().mTagNum, 0u);
    startFrame(context, 3, 1u << 2, 0);
    unit->draw(&d());
    EXPECT_NE(unit->mDrawState & uBaseModel::kDrawStateViewsChanged, 0u);
    unit->updateDrawMasks(); // frame 2
    EXPECT_EQ(unit->mViewDraw, 5);
}

TEST_F(BaseModelDrawTest, TheDistanceFromTheEyePicksTheLevelOfDetail) {
    ModFileBuilder b = modelOf(3);
    b.primitives[0].lodMask = 1;
    b.primitives[1].lodMask = 2;
    b.primitives[2].lodMask = 4;
    rModel* model = load(b);
    struct Case {
        f32 low;
        f32 mid;
        f32 distance;
        std::vector<u32> drawn;
    } const cases[] = {
        // The unit's defaults: the low distance is tested first, so level bit 1 never draws.
        {1000.0f, 3000.0f, 999.9f, {0}},
        // Whole units: 1000.9 counts as 1000, not past 1000.
        {1000.0f, 3000.0f, 1000.9f, {0}},
        {1000.0f, 3000.0f, 1001.0f, {2}},
        {1000.0f, 3000.0f, 2500.0f, {2}},
        {1000.0f, 3000.0f, 5000.0f, {2}},
        {3000.0f, 1000.0f, 500.0f, {0}},
        {3000.0f, 1000.0f, 2000.0f, {1}},
        {3000.0f, 1000.0f, 4000.0f, {2}},
    };
    auto unit = unitOf(model, {});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.low << "/" << c.mid << " at " << c.distance);
        unit->mLODLowDist = c.low;
        unit->mLODMidDist = c.mid;
        startFrame(context, 0, kTagModel, 0, {0.0f, 0.0f, c.distance});
        unit->draw(&d());
        EXPECT_EQ(drawnPrimitives(d()), c.drawn);
    }
}

TEST_F(BaseModelDrawTest, AnAttachedUnitTakesItsLevelOfDetailFromTheTopmostAncestor) {
    ModFileBuilder b = modelOf(2);
    b.primitives[1].lodMask = 2;
    rModel* model = load(b);
    auto parent = unitOf(model, {0.0f, 0.0f, -500.0f});
    auto child = unitOf(model, {0.0f, 0.0f, -1500.0f});
    child->setParent(parent.get(), -1);
    child->move();
    ASSERT_FLOAT_EQ(child->mWorldSphere.z, -2000.0f);
    for (uBaseModel* unit : {parent.get(), child.get()}) {
        unit->mLODLowDist = 3000.0f;
        unit->mLODMidDist = 1000.0f;
    }
    startFrame(context, 0, kTagModel, 0);
    child->draw(&d());
    EXPECT_EQ(drawnPrimitives(d()), std::vector<u32>{0}); // 500 away, not 2000
    child->setParent(nullptr, -1);
    child->move();
    startFrame(context, 0, kTagModel, 0);
    child->draw(&d());
    EXPECT_EQ(drawnPrimitives(d()), std::vector<u32>{1});
}

TEST_F(BaseModelDrawTest, AFixedLevelTypeDrawsItsLevelsAtEveryDistance) {
    ModFileBuilder b = modelOf(5);
    const u32 masks[] = {1, 2, 4, 6, 8};
    for (u32 i = 0; i < 5; ++i)
        b.primitives[i].lodMask = masks[i];
    rModel* model = load(b);
    for (bool throughProperty : {true, false}) {
        SCOPED_TRACE(throughProperty ? "property" : "render bits");
        auto unit = unitOf(model, {});
        if (throughProperty) {
            DvPropertyList list;
            unit->registerProperties(&list);
            DvProperty* type = list.findByName("mLODType");
            ASSERT_NE(type, nullptr);
            type->setFromInteger(6);
        } else {
            unit->mRenderAttr = (unit->mRenderAttr & ~(0xFu << 9)) | (6u << 9);
        }
        ASSERT_EQ(unit->lodType(), 6);
        for (f32 distance : {2.0f, 1500.0f, 50000.0f}) {
            SCOPED_TRACE(distance);
            startFrame(context, 0, kTagModel, 0, {0.0f, 0.0f, distance});
            unit->draw(&d());
            EXPECT_EQ(drawnPrimitives(d()), (std::vector<u32>{1, 2, 3}));
        }
    }
}

TEST_F(BaseModelDrawTest, AUnitThatDrawsNothingLeavesItsViewBitAsTheCaseSays) {
    ModFileBuilder empty = modelOf(1);
    empty.primitives.clear();
    rModel* none = load(empty);
    rModel* model = load(modelOf(1));
    struct Case {
        const char* name;
        rModel* model;
        f32 transparency;
        f32 z;
        bool viewBit;
        bool shaded; // the shading constants ran: the world block holds the unit's rows
    } const cases[] = {
        {"no primitives", none, 1.0f, -100.0f, true, true},
        {"no model", nullptr, 1.0f, -100.0f, false, false},
        {"transparency 0", model, 0.0f, -100.0f, false, false},
        {"behind the eye", model, 1.0f, 100.0f, false, false},
    };
    constexpr u32 kView = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto unit = unitOf(c.model, {0.0f, 0.0f, c.z});
        unit->mTransparency = c.transparency;
        unit->mViewDrawNext = c.viewBit ? 0 : 0xFFFF; // the opposite of what the draw leaves
        startFrame(context, kView, kTagModel, 0);
        const uintptr_t world = d().param(kWorldBlock).value;
        unit->draw(&d());
        EXPECT_EQ(d().mTagNum, 0u);
        EXPECT_EQ(unit->mViewDrawNext, c.viewBit ? 1u << kView : 0xFFFFu & ~(1u << kView));
        EXPECT_NE(unit->mDrawState & uBaseModel::kDrawStateViewsChanged, 0u);
        EXPECT_EQ(d().param(kWorldBlock).value != world, c.shaded);
    }
}

TEST_F(BaseModelDrawTest, TheNoDrawTagStillCullsAndShadesButRecordsNoPrimitive) {
    rModel* model = load(modelOf(2));
    struct Case {
        const char* name;
        Vector3 at;
        bool inside;
    } const cases[] = {
        {"in view", {5.0f, 6.0f, -70.0f, 0.0f}, true},
        {"out of view", {5000.0f, 6.0f, -70.0f, 0.0f}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto unit = unitOf(model, c.at);
        unit->mViewDrawNext = c.inside ? 0 : 0xFFFF;
        startFrame(context, 2, kTagModel | kTagNoDraw, 0);
        const uintptr_t before = d().param(kWorldBlock).value;
        unit->draw(&d());
        EXPECT_EQ(d().mTagNum, 0u);
        EXPECT_EQ(unit->mViewDrawNext, c.inside ? 4u : 0xFFFBu);
        if (c.inside) {
            // Row i holds column i of the world matrix, the translation last.
            const f32* rows = d().block(kWorldBlock);
            ASSERT_NE(rows, nullptr);
            EXPECT_EQ(rows[3], 5.0f);
            EXPECT_EQ(rows[7], 6.0f);
            EXPECT_EQ(rows[11], -70.0f);
            EXPECT_EQ(rows[0] + rows[5] + rows[10], 3.0f);
        } else {
            EXPECT_EQ(d().param(kWorldBlock).value, before);
        }
    }
}

// A model whose two primitives lie 1000 apart on x, its bounds spanning both: from a camera at the
// origin, 100 in front, primitive 0 is in view and primitive 1 is not.
class PartlyInView : public BaseModelDrawTest {
protected:
    PartlyInView() {
        ModFileBuilder b = modelOf(2);
        b.primitives[1].bounds = {cubeAt(1000.0f, 0.0f, 0.0f)};
        b.sphere[0] = 500.0f;
        b.sphere[3] = 510.0f;
        b.boxMax[0] = 1001.0f;
        model = load(b);
    }
    rModel* model = nullptr;
};

TEST_F(PartlyInView, PrimitivesAreCulledOneByOneAboveCullLevelOne) {
    struct Case {
        u32 level;
        std::vector<u32> fromOrigin;
        std::vector<u32> fromTheRight; // the camera moved to x 1000
    } const cases[] = {
        {1, {0, 1}, {0, 1}},
        {2, {0}, {1}},
        {3, {0}, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        auto unit = unitOf(model, {0.0f, 0.0f, -100.0f});
        setCullLevel(*unit, c.level);
        startFrame(context, 0, kTagModel, 0);
        const s32 cull = unit->cullTest(&d());
        if (c.level == 1) {
            EXPECT_EQ(cull, uBaseModel::kCullInside);
        } else {
            EXPECT_GT(cull, 0);
            EXPECT_LT(cull, uBaseModel::kCullInside); // straddles: the primitives are tested
        }
        unit->draw(&d());
        EXPECT_EQ(drawnPrimitives(d()), c.fromOrigin);
        startFrame(context, 0, kTagModel, 0, {1000.0f, 0.0f, 0.0f});
        unit->draw(&d());
        EXPECT_EQ(drawnPrimitives(d()), c.fromTheRight);
    }
}

// A thin box turned 45 degrees about y, parallel to the left side of the view from (0, 0, 200) and
// 4 units outside it: its enclosing box reaches into the view, its oriented box does not. Primitive
// 0 is the unit cube at the origin, in view.
TEST_F(BaseModelDrawTest, TheFinestCullingTestsAPrimitivesOrientedBoxAfterItsBox) {
    const f32 h = std::sqrt(0.5f);
    ModFileBuilder b = modelOf(2);
    ModBounds thin;
    const f32 centre[3] = {-250.0f - 5.0f * h, 0.0f, -50.0f + 5.0f * h};
    const f32 half[3] = {41.0f * h, 1.0f, 41.0f * h};
    for (u32 k = 0; k < 3; ++k) {
        thin.sphere[k] = centre[k];
        thin.min[k] = centre[k] - half[k];
        thin.max[k] = centre[k] + half[k];
        thin.obb.m[3][k] = centre[k];
    }
    thin.sphere[3] = 40.1f;
    thin.obb.m[0][0] = h; // long axis along (1, 0, 1)
    thin.obb.m[0][2] = h;
    thin.obb.m[2][0] = -h; // across, pointing out of the view
    thin.obb.m[2][2] = h;
    thin.extent[0] = 40.0f;
    thin.extent[1] = 1.0f;
    thin.extent[2] = 1.0f;
    b.primitives[1].bounds = {thin};
    b.sphere[0] = -130.0f;
    b.sphere[2] = -25.0f;
    b.sphere[3] = 170.0f;
    b.boxMin[0] = -290.0f;
    b.boxMin[2] = -80.0f;
    rModel* model = load(b);
    struct Case {
        const char* name;
        Vector3 at; // the unit's place
        f32 eyeZ;   // the camera's, on the z axis
        u32 level;
        std::vector<u32> drawn;
    } const cases[] = {
        {"box only", {}, 200.0f, 2, {0, 1}},
        {"box, then oriented box", {}, 200.0f, 3, {0}},
        // The same picture with the unit moved 100 back: the boxes move with the translation.
        {"moved, box only", {0.0f, 0.0f, -100.0f, 0.0f}, 100.0f, 2, {0, 1}},
        {"moved, box, then oriented box", {0.0f, 0.0f, -100.0f, 0.0f}, 100.0f, 3, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto unit = unitOf(model, c.at);
        setCullLevel(*unit, c.level);
        startFrame(context, 0, kTagModel, 0, {0.0f, 0.0f, c.eyeZ, 0.0f});
        const s32 cull = unit->cullTest(&d());
        EXPECT_GT(cull, 0);
        EXPECT_LT(cull, uBaseModel::kCullInside);
        unit->draw(&d());
        EXPECT_EQ(drawnPrimitives(d()), c.drawn);
    }
}

// Under a scale the primitive's sphere grows by the longest axis: scale 3 along z alone still
// triples it.
TEST_F(BaseModelDrawTest, AScaledUnitsPrimitiveSphereGrowsByItsLongestAxis) {
    ModFileBuilder b = modelOf(2);
    ModBounds side = cubeAt(-225.0f, 0.0f, 0.0f);
    side.sphere[3] = 10.0f; // 17.7 outside the left side of the view from (0, 0, 200): 30 reaches in
    b.primitives[1].bounds = {side};
    b.sphere[0] = -112.0f;
    b.sphere[3] = 130.0f;
    b.boxMin[0] = -240.0f;
    rModel* model = load(b);
    struct Case {
        Vector3 scale;
        std::vector<u32> drawn;
    } const cases[] = {
        {{1.0f, 1.0f, 3.0f, 0.0f}, {0, 1}},
        {{1.0f, 3.0f, 1.0f, 0.0f}, {0, 1}},
        {{1.0f, 1.0f, 1.01f, 0.0f}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale.z);
        auto unit = unitOf(model, {});
        unit->mScale = c.scale;
        unit->move();
        setCullLevel(*unit, 2);
        startFrame(context, 0, kTagModel, 0, {0.0f, 0.0f, 200.0f, 0.0f});
        unit->draw(&d());
        EXPECT_EQ(drawnPrimitives(d()), c.drawn);
    }
}

// Each primitive's vertices start where its base says: the stream moves on with it.
TEST_F(BaseModelDrawTest, EachVertexBaseGetsItsOwnStream) {
    ModFileBuilder b = modelOf(4);
    const std::vector<u8> vertices = b.vertices;
    b.vertices.insert(b.vertices.end(), vertices.begin(), vertices.end());
    b.vertexNum *= 2;
    const u32 second = static_cast<u32>(vertices.size());
    b.primitives[1].vertexBase = second;
    b.primitives[2].vertexBase = second;
    rModel* model = load(b);
    auto unit = unitOf(model, {0.0f, 0.0f, -100.0f});
    startFrame(context, 0, kTagModel, 0);
    unit->draw(&d());
    // Then another model's unit, its vertices at base 0 with the same stride: only the buffer
    // differs from the stream the last primitive left.
    rModel* other = load(modelOf(1));
    auto next = unitOf(other, {0.0f, 0.0f, -100.0f});
    next->draw(&d());
    ASSERT_EQ(d().mTagNum, 5u);
    const DrawStreamRecord* streams[5];
    for (u32 k = 0; k < 5; ++k) {
        streams[k] = TestDrawSource::commandOf<DrawIndexedRecord>(d(), k).records.stream;
        ASSERT_NE(streams[k], nullptr) << k;
    }
    const u32 offsets[] = {0, second, second, 0, 0};
    const rModel* buffers[] = {model, model, model, model, other};
    for (u32 k = 0; k < 5; ++k) {
        EXPECT_EQ(streams[k]->offsets[0], offsets[k]) << k;
        EXPECT_EQ(streams[k]->strides[0], 16u) << k;
        EXPECT_EQ(streams[k]->vertexBuffers[0], buffers[k]->mpVertexBuffer) << k;
    }
    EXPECT_EQ(streams[2], streams[1]); // the same base: no new stream
}

TEST_F(PartlyInView, TheCachedPrimitiveMaskFollowsThePerPrimitiveCull) {
    struct Case {
        u32 level;
        std::array<bool, 2> fromOrigin;
        std::array<bool, 2> fromTheRight;
    } const cases[] = {
        {1, {true, true}, {true, true}}, // no mask kept: every primitive replays
        {2, {true, false}, {false, true}},
        {3, {true, false}, {false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        auto unit = unitOf(model, {0.0f, 0.0f, -100.0f});
        unit->setCacheMode(1);
        unit->lateMove(); // the drawn parts copy taken: the cache stays from here on
        setCullLevel(*unit, c.level);
        nDraw::CommandCache* entry = nullptr;
        for (const Vector3& eye : {Vector3{}, Vector3{1000.0f, 0.0f, 0.0f, 0.0f}}) {
            const bool origin = eye.x == 0.0f;
            SCOPED_TRACE(origin ? "from the origin" : "from the right");
            const std::array<bool, 2>& expected = origin ? c.fromOrigin : c.fromTheRight;
            startFrame(context, 0, kTagModel, 0, eye);
            unit->draw(&d());
            ASSERT_NE(unit->mpDrawCache[0], nullptr);
            if (entry != nullptr) {
                EXPECT_EQ(unit->mpDrawCache[0], entry); // the same list, its mask updated
            }
            entry = unit->mpDrawCache[0];
            std::vector<u32> drawn;
            for (u32 i = 0; i < 2; ++i) {
                EXPECT_EQ(entry->isEnabled(i), expected[i]) << i;
                if (expected[i])
                    drawn.push_back(i);
            }
            EXPECT_EQ(drawnPrimitives(d()), drawn);
            unit->lateMove();
        }
    }
}

// A primitive whose material draws nothing leaves no command in the capture; culling the list's
// commands by primitive would then hide the primitive after it.
TEST_F(BaseModelDrawTest, ACaptureWithAPrimitiveThatDrewNothingReplaysWhole) {
    ModFileBuilder b = modelOf(3);
    b.primitives[1].material = 1;
    b.primitives[1].bounds = {cubeAt(1000.0f, 0.0f, 0.0f)}; // out of view from the origin
    b.sphere[3] = 1010.0f;
    b.boxMax[0] = 1001.0f;
    auto unit = unitOf(load(b), {0.0f, 0.0f, -100.0f});
    mrltest::Held<SilentMaterial> silent(new SilentMaterial());
    unit->setMaterial(silent.get(), 1);
    unit->setCacheMode(1);
    unit->lateMove();
    for (u32 level : {2u, 3u}) {
        SCOPED_TRACE(level);
        setCullLevel(*unit, level);
        for (u32 frame = 0; frame < 2; ++frame) { // the capture, then a replay of the kept list
            startFrame(context, 0, kTagModel, 0);
            unit->draw(&d());
            ASSERT_NE(unit->mpDrawCache[0], nullptr);
            EXPECT_EQ(drawnPrimitives(d()), (std::vector<u32>{0, 2}));
            unit->lateMove();
        }
    }
}

TEST_F(BaseModelDrawTest, TheFirstContextOfAFrameLatchesTheCacheEntryAndTheOtherDrawsUncached) {
    ModFileBuilder b = modelOf(2);
    rModel* model = load(b);
    auto unit = unitOf(model, {0.0f, 0.0f, -100.0f});
    unit->setCacheMode(1);
    unit->lateMove();
    TestDrawContext other;
    cDraw& first = d();
    cDraw& second = *other.draw;

    // Frame 1: identity 0 draws first, captures and replays; identity 1 records its own draws.
    startFrame(context, 0, kTagModel, 0);
    startFrame(other, 1, kTagModel, 1);
    unit->draw(&first);
    nDraw::CommandCache* entry = unit->mpDrawCache[0];
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(unit->mDrawCacheView[0], 0);
    EXPECT_EQ(entry->drawCount(), 2u);
    EXPECT_EQ(drawnPrimitives(first), (std::vector<u32>{0, 1}));
    EXPECT_FALSE(recordedDirectly(first));
    unit->draw(&second);
    EXPECT_EQ(drawnPrimitives(second), (std::vector<u32>{0, 1}));
    EXPECT_TRUE(recordedDirectly(second));
    EXPECT_EQ(unit->mpDrawCache[0], entry);
    EXPECT_EQ(unit->mDrawCacheView[0], 0);
    EXPECT_EQ(entry->refCount(), 1);
    for (u32 kind = 1; kind < uBaseModel::kDrawCacheKinds; ++kind) {
        EXPECT_EQ(unit->mpDrawCache[kind], nullptr) << kind;
        EXPECT_EQ(unit->mDrawCacheView[kind], -1) << kind;
    }

    // Frame 2: the latch is open again, and identity 1 comes first this time.
    unit->lateMove();
    EXPECT_EQ(unit->mDrawCacheView[0], -1);
    startFrame(context, 0, kTagModel, 0);
    startFrame(other, 1, kTagModel, 1);
    unit->draw(&second);
    EXPECT_EQ(unit->mDrawCacheView[0], 1);
    EXPECT_EQ(unit->mpDrawCache[0], entry); // replayed, not captured again
    EXPECT_EQ(drawnPrimitives(second), (std::vector<u32>{0, 1}));
    EXPECT_FALSE(recordedDirectly(second));
    unit->draw(&first);
    EXPECT_TRUE(recordedDirectly(first));
    EXPECT_EQ(entry->refCount(), 1);
}

TEST_F(BaseModelDrawTest, EachTagLatchesTheEntryOfItsKind) {
    rModel* model = load(modelOf(1));
    const struct {
        u16 tags;
        u32 cacheMode;
        s32 kind; // -1: none
    } cases[] = {
        {1u << 0, 1, 0},  {(1u << 0) | (1u << 3), 1, 0}, {1u << 3, 1, 2}, {(1u << 9) | (1u << 2), 1, 4},
        {1u << 2, 1, 1},  {(1u << 8) | (1u << 2), 1, 1}, {1u << 8, 1, 3}, {1u << 4, 1, -1},
        {1u << 0, 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "tags " << c.tags << ", cache mode " << c.cacheMode);
        auto unit = unitOf(model, {0.0f, 0.0f, -100.0f});
        unit->setCacheMode(c.cacheMode);
        startFrame(context, 0, c.tags, 7);
        unit->draw(&d());
        for (s32 kind = 0; kind < static_cast<s32>(uBaseModel::kDrawCacheKinds); ++kind)
            EXPECT_EQ(unit->mDrawCacheView[kind], kind == c.kind ? 7 : -1) << kind;
    }
}

TEST_F(BaseModelDrawTest, ANewLevelOfDetailReleasesTheEntryOnceAndCapturesAgain) {
    ModFileBuilder b = modelOf(2);
    b.primitives[1].lodMask = 2;
    rModel* model = load(b);
    auto unit = unitOf(model, {});
    unit->mLODLowDist = 3000.0f;
    unit->mLODMidDist = 1000.0f;
    unit->setCacheMode(1);
    unit->lateMove();

    startFrame(context, 0, kTagModel, 0, {0.0f, 0.0f, 500.0f});
    unit->draw(&d());
    nDraw::CommandCache* nearEntry = unit->mpDrawCache[0];
    ASSERT_NE(nearEntry, nullptr);
    ASSERT_TRUE(nearEntry->tryAddRef()); // kept alive to count the unit's releases
    mrltest::Held<nDraw::CommandCache> held(nearEntry);
    EXPECT_EQ(unit->mDrawCacheLod[0], 1);
    EXPECT_EQ(drawnPrimitives(d()), std::vector<u32>{0});

    // The same level: the same list.
    unit->lateMove();
    startFrame(context, 0, kTagModel, 0, {0.0f, 0.0f, 900.0f});
    unit->draw(&d());
    EXPECT_EQ(unit->mpDrawCache[0], nearEntry);
    EXPECT_EQ(nearEntry->refCount(), 2);

    unit->lateMove();
    startFrame(context, 0, kTagModel, 0, {0.0f, 0.0f, 2000.0f});
    unit->draw(&d());
    EXPECT_EQ(nearEntry->refCount(), 1); // the unit's reference went, once
    ASSERT_NE(unit->mpDrawCache[0], nullptr);
    EXPECT_NE(unit->mpDrawCache[0], nearEntry);
    EXPECT_EQ(unit->mDrawCacheLod[0], 2);
    EXPECT_EQ(drawnPrimitives(d()), std::vector<u32>{1});
}

TEST_F(BaseModelDrawTest, AFailedReplayReleasesTheEntryAndTheNextDrawCapturesAgain) {
    // The view block is patched into every replay: a frame without a view cannot replay.
    source.mCacheKinds[DrawParam::kViewBlock] = DrawCacheValue::Patched;
    rModel* model = load(modelOf(1));
    auto unit = unitOf(model, {0.0f, 0.0f, -100.0f});
    unit->setCacheMode(1);
    unit->lateMove();
    startFrame(context, 0, kTagModel, 0);
    unit->draw(&d());
    nDraw::CommandCache* entry = unit->mpDrawCache[0];
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(entry->tryAddRef());
    mrltest::Held<nDraw::CommandCache> held(entry);
    EXPECT_EQ(drawnPrimitives(d()), std::vector<u32>{0});

    unit->lateMove();
    d().setup(context.keys.data(), static_cast<u32>(context.keys.size())); // no view this time
    d().mViewMask = kTagModel;
    unit->draw(&d());
    EXPECT_EQ(unit->mpDrawCache[0], nullptr);
    EXPECT_EQ(entry->refCount(), 1);
    EXPECT_EQ(d().mTagNum, 0u);

    unit->lateMove();
    startFrame(context, 0, kTagModel, 0);
    unit->draw(&d());
    EXPECT_NE(unit->mpDrawCache[0], nullptr);
    EXPECT_EQ(drawnPrimitives(d()), std::vector<u32>{0});
}

TEST_F(BaseModelDrawTest, SortValuesFollowThePassOfTheBoundMaterial) {
    // The unit 250 in front with radius 10, priority bias 100, draw priority 3; each primitive has
    // sort bias 7 and the context's key base is 2.
    constexpr u32 kKeyBase = 2;
    struct Case {
        const char* name;
        u32 entryPass; // the context's pass before the unit draws
        u32 materialPass;
        bool ownBounds;
        f32 boundsDepth; // the view depth of the primitive's bounds centre
        u32 value;       // the key's low 27 bits, worked out by hand
    } const cases[] = {
        // (3 << 24 | (250 + 10)) + 7 + 2: the priority bias stays out.
        {"opaque", 11, 11, false, 250.0f, 50331917},
        {"opaque, own bounds ignored", 11, 11, true, 40000.0f, 50331917},
        {"opaque after a transparent unit", 14, 11, false, 250.0f, 50331917},
        // (32767 - (250 + 100 + 10)) x 4096 + 7 + 2
        {"transparent", 11, 14, false, 250.0f, 132739081},
        {"transparent after a transparent unit", 14, 14, false, 250.0f, 132739081},
        // The bounds centre's depth plus the bias, clamped to 32767: the sort bias alone.
        {"own bounds far away", 11, 14, true, 40000.0f, 9},
        // (32767 - (500 + 100)) x 4096 + 7 + 2
        {"own bounds", 11, 14, true, 500.0f, 131756041},
        // Behind the eye: depth -300 + 100 clamps to 0.
        {"own bounds behind the eye", 11, 14, true, -300.0f, 134213641},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rMaterial passMaterials;
        ASSERT_TRUE(model_test::loadNamedMaterials(passMaterials, {"base"}, c.materialPass << 24));
        ModFileBuilder b = modelOf(1);
        b.materials = {"base"};
        b.sphere[3] = 10.0f;
        ModPrimitiveSpec& p = b.primitives[0];
        p.sortBias = 7;
        p.stateLow = ModPrimitive::kEnabled | (c.ownBounds ? ModPrimitive::kSortByBounds : 0);
        p.bounds = {cubeAt(0.0f, 0.0f, 250.0f - c.boundsDepth)};
        auto unit = unitOf(load(b), {0.0f, 0.0f, -250.0f}, &passMaterials);
        setCullLevel(*unit, 0);
        unit->setPriorityBias(100);
        startFrame(context, 0, kTagModel, 0);
        d().setPass(c.entryPass, false);
        d().mPriorityWord = (kKeyBase << 5) | 24u;
        unit->draw(&d());
        ASSERT_EQ(d().mTagNum, 1u);
        const u32 key = d().mpKeys[0].key;
        EXPECT_EQ(drawKeyPass(key), c.materialPass);
        EXPECT_EQ(key & kDrawSortValueMask, c.value);
    }
}

TEST_F(BaseModelDrawTest, ConsecutivePrimitivesOfOneMaterialShareOneBlock) {
    struct Case {
        const char* name;
        std::vector<u32> materials;
        std::vector<u32> hidden; // primitives whose parts are hidden
        u32 applies[2];
        std::vector<u32> drawn;
    } const cases[] = {
        {"runs", {0, 0, 1, 1, 0}, {}, {2, 1}, {0, 1, 2, 3, 4}},
        {"a hidden primitive between", {0, 1, 0}, {1}, {1, 0}, {0, 2}},
        {"alternating", {1, 0, 1}, {}, {1, 2}, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModFileBuilder b = modelOf(static_cast<u32>(c.materials.size()));
        for (u32 i = 0; i < c.materials.size(); ++i) {
            b.primitives[i].material = c.materials[i];
            b.primitives[i].partsNo = i;
        }
        mrltest::Held<CountingMaterial> counted[2] = {
            mrltest::Held<CountingMaterial>(new CountingMaterial()),
            mrltest::Held<CountingMaterial>(new CountingMaterial())};
        auto unit = unitOf(load(b), {0.0f, 0.0f, -100.0f});
        for (u32 m = 0; m < 2; ++m)
            unit->setMaterial(counted[m].get(), m);
        for (u32 part : c.hidden)
            unit->setPartsVisible(part, false);
        startFrame(context, 0, kTagModel, 0);
        unit->draw(&d());
        EXPECT_EQ(drawnPrimitives(d()), c.drawn);
        EXPECT_EQ(counted[0]->mApplies, c.applies[0]);
        EXPECT_EQ(counted[1]->mApplies, c.applies[1]);
    }
}

TEST_F(BaseModelDrawTest, PartsNumbersPastTheBitsAlwaysDraw) {
    ModFileBuilder b = modelOf(4);
    const u32 parts[] = {5, 600, 511, 4095};
    for (u32 i = 0; i < 4; ++i)
        b.primitives[i].partsNo = parts[i];
    b.parts = {5, 511, 600, 4095};
    rModel* model = load(b);
    for (u32 cacheMode : {0u, 1u}) {
        SCOPED_TRACE(cacheMode);
        auto unit = unitOf(model, {0.0f, 0.0f, -100.0f});
        unit->setCacheMode(cacheMode);
        unit->setAllPartsVisible(false);
        unit->setPartsVisible(511, true);
        unit->lateMove();
        startFrame(context, 0, kTagModel, 0);
        unit->draw(&d());
        EXPECT_EQ(drawnPrimitives(d()), (std::vector<u32>{1, 2, 3}));
    }
}

// Two contexts on two threads draw the same units every frame, each latching the cache entries it
// reaches first; the main thread moves the units between frames.
TEST_F(BaseModelDrawTest, TwoContextsOnTwoThreadsShareTheUnitsWithoutLosingViewsOrEntries) {
    constexpr u32 kUnits = 64;
    constexpr u32 kFrames = 1000;
    rModel* model = load(modelOf(1));
    std::vector<std::unique_ptr<uBaseModel>> units;
    for (u32 i = 0; i < kUnits; ++i) {
        units.push_back(unitOf(model, {static_cast<f32>(i % 8) * 4.0f - 14.0f, 0.0f, -100.0f}));
        units.back()->setCacheMode(1);
        units.back()->lateMove();
    }
    std::array<TestDrawContext, 2> contexts;

    std::barrier frameStart(3);
    std::barrier frameEnd(3);
    bool stop = false; // written before a frame start, read after it
    auto drawer = [&](u32 c) {
        for (;;) {
            frameStart.arrive_and_wait();
            if (stop)
                return;
            for (auto& unit : units)
                unit->draw(contexts[c].draw.get());
            frameEnd.arrive_and_wait();
        }
    };
    std::thread first(drawer, 0);
    std::thread second(drawer, 1);

    std::vector<nDraw::CommandCache*> entries(kUnits, nullptr);
    u32 lostViews = 0, missingKeys = 0, badLatches = 0, changedEntries = 0;
    for (u32 frame = 0; frame < kFrames; ++frame) {
        source.rewind();
        for (auto& unit : units) {
            unit->lateMove();
            unit->updateDrawMasks();
            if (frame > 0 && unit->mViewDraw != 3)
                ++lostViews;
            unit->mViewDrawNext = 0; // only what this frame's draws set arrives
        }
        startFrame(contexts[0], 0, kTagModel, 0);
        startFrame(contexts[1], 1, kTagModel, 1);
        frameStart.arrive_and_wait();
        frameEnd.arrive_and_wait();
        for (const TestDrawContext& ctx : contexts)
            if (ctx.draw->mTagNum != kUnits)
                ++missingKeys;
        for (u32 i = 0; i < kUnits; ++i) {
            const uBaseModel& unit = *units[i];
            if (unit.mDrawCacheView[0] != 0 && unit.mDrawCacheView[0] != 1)
                ++badLatches;
            // Captured once in the first frame, then replayed by whichever context latched it.
            nDraw::CommandCache* entry = unit.mpDrawCache[0];
            if (entry == nullptr || entry->refCount() != 1 || (frame > 0 && entry != entries[i]))
                ++changedEntries;
            entries[i] = entry;
        }
    }
    stop = true;
    frameStart.arrive_and_wait();
    first.join();
    second.join();
    for (auto& unit : units)
        unit->updateDrawMasks();
    EXPECT_EQ(units.front()->mViewDraw, 3);
    EXPECT_EQ(lostViews, 0u);
    EXPECT_EQ(missingKeys, 0u);
    EXPECT_EQ(badLatches, 0u);
    EXPECT_EQ(changedEntries, 0u);
}

} // namespace
