// The base model's draw pass: 1,000 units, each with a model of 8 primitives over two materials,
// culled (unit and primitives), given their level of detail and shading constants and recorded by
// one draw context per iteration on the test frame source. Once uncached, once with mCacheMode 1,
// where each unit replays the command list it captured in the warm-up frame. Nothing is executed or
// sorted.
#include "bench/register_once.h"
#include "engine/app/shell/app_classes.h"
#include "engine/core/classes/core_classes.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/model/base/base_model.h"
#include "engine/model/base/model_resource.h"
#include "engine/model/base/tests/material_file_fixture.h"
#include "engine/model/model_classes.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/execution/render_system.h"
#include "engine/render/material/material_resource.h"
#include "engine/render/material/material_std.h"
#include "engine/render/tests/draw_test_source.h"
#include "tests/fixtures/model/mod_file_builder.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr u32 kUnits = 1000;
constexpr u32 kPrimitives = 8;
constexpr u32 kColumns = 40;
constexpr f32 kNear = 1.0f;
constexpr f32 kFar = 10000.0f;

void registerClassesOnce() {
    runRegistrationsOnce(registerCoreClasses, registerAppClasses, registerRenderClasses,
                         registerModelClasses);
}

// Eight primitives of 12 triangles each over 24 vertices, the first four of material "skin" and the
// others of "cloth", each with a bounds record around its part of the unit box.
model_fixtures::ModFileBuilder eightPrimitiveModel() {
    model_fixtures::ModFileBuilder b;
    b.materials = {"skin", "cloth"};
    constexpr u32 kVertices = 24;
    constexpr u32 kIndices = 36;
    b.vertexNum = kVertices * kPrimitives;
    b.polygonNum = kIndices / 3 * kPrimitives;
    for (u32 v = 0; v < b.vertexNum; ++v) {
        const f32 position[4] = {static_cast<f32>(v % 3) - 1.0f, static_cast<f32>(v % 5) * 0.5f - 1.0f,
                                 static_cast<f32>(v % 7) / 3.0f - 1.0f, 1.0f};
        const auto* p = reinterpret_cast<const u8*>(position);
        b.vertices.insert(b.vertices.end(), p, p + sizeof(position));
    }
    for (u32 i = 0; i < kIndices * kPrimitives; ++i)
        b.indices.push_back(static_cast<u16>(i % kVertices));
    for (u32 n = 0; n < kPrimitives; ++n) {
        model_fixtures::ModPrimitiveSpec primitive;
        primitive.material = n < kPrimitives / 2 ? 0 : 1;
        primitive.lodMask = 0x7; // drawn at every level
        primitive.stride = 16;
        primitive.vertexBase = n * kVertices * 16;
        primitive.firstIndex = n * kIndices;
        primitive.indexCount = kIndices;
        model_fixtures::ModBounds bounds;
        const f32 x = static_cast<f32>(n % 2) - 0.5f, y = static_cast<f32>(n / 2 % 2) - 0.5f,
                  z = static_cast<f32>(n / 4) - 0.5f;
        bounds.sphere[0] = x;
        bounds.sphere[1] = y;
        bounds.sphere[2] = z;
        bounds.sphere[3] = 0.9f;
        const f32 lo[3] = {x - 0.5f, y - 0.5f, z - 0.5f}, hi[3] = {x + 0.5f, y + 0.5f, z + 0.5f};
        std::memcpy(bounds.min, lo, sizeof(lo));
        std::memcpy(bounds.max, hi, sizeof(hi));
        bounds.obb.m[3][0] = x;
        bounds.obb.m[3][1] = y;
        bounds.obb.m[3][2] = z;
        bounds.extent[0] = bounds.extent[1] = bounds.extent[2] = 0.5f;
        primitive.bounds.push_back(bounds);
        b.primitives.push_back(primitive);
    }
    return b;
}

// The frame source, the model and its materials, and the units placed in a block in front of the
// camera (from 100 to 2,500 away, so they take two levels of detail), every one in view: the
// most a frame records.
class ModelScene {
public:
    explicit ModelScene(u32 cacheMode) {
        registerClassesOnce();
        model_test::nameTestPackage(mSource, mNullMaterial);
        // The per-unit block and the view block are patched into a replayed list, as the game's
        // package has them; the program reads the unit's block.
        mSource.mCacheKinds[DrawParam::kViewBlock] = DrawCacheValue::Patched;
        mSource.mCacheKinds[DrawParam::kObjectBlock] = DrawCacheValue::Patched;
        mSource.mProgram.mpObjects = mProgramObjects;
        mSource.mProgram.mObjectCount = 4;

        const std::vector<u8> bytes = eightPrimitiveModel().build().bytes;
        DvMemoryStream stream(const_cast<u8*>(bytes.data()), static_cast<u32>(bytes.size()),
                              DvMemoryStream::kModeReadable);
        mLoaded = mModel.load(&stream) && loadMaterials();
        mUnits.reserve(kUnits);
        for (u32 i = 0; i < kUnits; ++i) {
            auto unit = std::make_unique<uBaseModel>();
            unit->setBeFlag(cUnit::kBeAlive);
            unit->setModel(&mModel);
            unit->setMaterialData(&mMaterials);
            unit->setCacheMode(cacheMode);
            const u32 row = i / kColumns, column = i % kColumns;
            unit->mPos = {(static_cast<f32>(column) - 19.5f) * 3.0f, static_cast<f32>(row % 5) * 3.0f - 6.0f,
                          -100.0f - static_cast<f32>(row) * 100.0f, 0.0f};
            unit->move();
            mUnits.push_back(std::move(unit));
        }
        mView = identityMatrix();
        mProjection = makePerspectiveFovRH(kNear, kFar, 1.0f, 16.0f / 9.0f);
    }
    ~ModelScene() {
        for (auto& unit : mUnits)
            unit->setMaterialData(nullptr);
        mUnits.clear();
    }
    ModelScene(const ModelScene&) = delete;
    ModelScene& operator=(const ModelScene&) = delete;

    bool loaded() const { return mLoaded; }

    // One frame: a fresh context on rewound arenas, every unit drawn. The keys recorded.
    u32 drawFrame() {
        mSource.rewind();
        cDraw& ctx = *mContext.draw;
        ctx.setup(mContext.keys.data(), static_cast<u32>(mContext.keys.size()));
        const s32 viewport[4] = {0, 0, 1280, 720};
        ctx.setViewProjection(&mView, &mProjection, viewport, kFar);
        for (auto& unit : mUnits)
            unit->draw(&ctx);
        return ctx.mTagNum;
    }

    // Units holding a captured list of the colour view's kind.
    u32 cachedUnits() const {
        u32 n = 0;
        for (const auto& unit : mUnits)
            n += unit->mpDrawCache[0] != nullptr ? 1 : 0;
        return n;
    }

private:
    bool loadMaterials() {
        return model_test::loadMaterialsOfClasses(
            mMaterials, {{"skin", &nDraw::MaterialStd::sDTI}, {"cloth", &nDraw::MaterialStd::sDTI}});
    }

    TestDrawSource mSource;
    mrltest::Held<nDraw::MaterialNull> mNullMaterial;
    u16 mProgramObjects[4] = {DrawParam::kViewBlock, DrawParam::kObjectBlock, DrawParam::kAlphaBlock,
                              DrawParam::kAlphaFunction};
    TestDrawContext mContext;
    rModel mModel;
    rMaterial mMaterials;
    std::vector<std::unique_ptr<uBaseModel>> mUnits;
    Matrix44 mView;
    Matrix44 mProjection;
    bool mLoaded = false;
};

void drawUnits(benchmark::State& state, u32 cacheMode) {
    ModelScene scene(cacheMode);
    if (!scene.loaded()) {
        state.SkipWithError("the model or its materials did not load");
        return;
    }
    // The warm-up frame captures the lists the cached draws replay.
    u32 keys = scene.drawFrame();
    for (auto _ : state) {
        keys = scene.drawFrame();
        benchmark::DoNotOptimize(keys);
    }
    // A draw that lost its memory or its list would make the figure look better than it is.
    if (keys != kUnits * kPrimitives)
        state.SkipWithError("not every primitive was recorded");
    if (cacheMode != 0 && scene.cachedUnits() != kUnits)
        state.SkipWithError("not every unit replayed a cached list");
    state.counters["keys"] = static_cast<double>(keys);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kUnits);
}

void recordModelUnits(benchmark::State& state) {
    drawUnits(state, 0);
}
BENCHMARK(recordModelUnits)->Unit(benchmark::kMicrosecond);

void replayCachedModelUnits(benchmark::State& state) {
    drawUnits(state, 1);
}
BENCHMARK(replayCachedModelUnits)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
