// The second-generation grass over a field of 13 x 13 clusters of 5 x 5 blocks (4225 blocks, the
// nearest square field to 4096; tests/fixtures/model/grass_field_fixture.h), seen whole from the
// fixture's last camera pose with its wind, marks, first-generation unit and receiver in the scene.
// A frame is what uGrass2::draw records into a colour-pass context on the test frame source: the
// block collection (cut at its 512 items) and the colour pass over the collected blocks. The
// goal is under 1 ms a frame, 1/16 of a 16.7 ms frame, with nothing allocated. The collection
// alone is measured beside it, to tell its share.
//
// Generation: one cluster of 20000 blades (the fixture's painted square at density 200) generated
// whole from its start words, staging, vertex buffer and all, reported in blades per ms.
#include "bench/counting_allocator.h"
#include "bench/register_once.h"
#include "engine/app/resource/resource_manager.h"
#include "engine/app/shell/app_classes.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/core/classes/core_classes.h"
#include "engine/core/math/vector_math.h"
#include "engine/model/model_classes.h"
#include "engine/model/vegetation/grass2_unit.h"
#include "engine/model/vegetation/tests/grass_package_source.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/execution/render_system.h"
#include "engine/render/scene_system/scene_system.h"
#include "engine/render/shader/shader_params.h"
#include "engine/render/tests/draw_test_source.h"
#include "engine/render/tests/software_device_scope.h"
#include "tests/fixtures/model/grass_field_fixture.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

namespace {

using namespace model_fixtures;
namespace G = GrassParam;

constexpr u32 kFieldSide = 13;
constexpr u32 kLine = 0;
constexpr s32 kWidth = 640, kHeight = 480;
// Frames the scene runs before the measurement: the field's sets count down their three
// collections, the wind and the marks get going.
constexpr u32 kWarmFrames = 8;
constexpr u32 kGenerationBlades = 20000;
// Samples per 10000 square units that give a 1000 x 1000 cluster kGenerationBlades samples; the
// fixture's paint keeps every one.
constexpr f32 kGenerationDensity = kGenerationBlades / 100.0f;

void registerClassesOnce() {
    runRegistrationsOnce(registerCoreClasses, registerAppClasses, registerRenderClasses,
                         registerModelClasses);
}

// The software device the field's buffers and textures are made on, once the classes are in.
struct GrassDevice : SoftwareDeviceScope {
    GrassDevice() : SoftwareDeviceScope((registerClassesOnce(), port::gpu::AdapterConfig{})) {}
};

// The field's scene run to its last camera pose, and a colour-pass context to record into.
class GrassFrame {
public:
    GrassFrame() {
        const f32 sceneFill = 0.0f;
        grass_test::setUpGrassPackage(mSource, 0.0f, &sceneFill);
        if (!mDevice.ready()) {
            mFault = "no software device";
            return;
        }
        // After the scene system, which would otherwise load its system textures from files.
        mResources = std::make_unique<sResource>();
        mField = std::make_unique<GrassField>(GrassFieldSize{kFieldSide});
        if (!mField->ready()) {
            mFault = mField->fault();
            return;
        }
        mUnits = std::make_unique<sUnit>();
        mScene = std::make_unique<GrassFieldScene>(*mField, *mUnits, kLine);
        if (!mScene->ready()) {
            mFault = "the unit manager refused a unit";
            return;
        }
        for (u32 frame = 0; frame < kWarmFrames; ++frame) {
            mScene->beginFrame(frame);
            mUnits->move();
            mScene->wind()->advance(1.0f);
            mUnits->prepareDraw();
            mUnits->lateMove();
            mSceneSystem->move();
            record();
        }
        checkView();
    }
    ~GrassFrame() {
        // The units hold the field's resources and its system's point map.
        mScene.reset();
        mUnits.reset();
        mField.reset();
        mSceneSystem.reset();
        mResources.reset();
    }
    GrassFrame(const GrassFrame&) = delete;
    GrassFrame& operator=(const GrassFrame&) = delete;

    const char* fault() const { return mFault; }

    // A colour-pass context from the start of the rewound arenas, the camera at its last pose.
    cDraw& fresh() {
        mSource.rewind();
        cDraw& ctx = *mContext.draw;
        ctx.setup(mContext.keys.data(), static_cast<u32>(mContext.keys.size()));
        ctx.mDrawMode = 0;
        ctx.mViewMask = 0x1;
        const GrassCameraPose pose = grassCameraAt(kGrassCameraMoveFrames, kFieldSide);
        const Matrix44 view = makeLookAtRH(pose.eye, pose.target, Vector3{0.0f, 1.0f, 0.0f, 0.0f});
        const Matrix44 projection =
            makePerspectiveFovRH(kGrassCameraNear, kGrassCameraFar, kGrassCameraFov * 3.14159265f / 180.0f,
                                 static_cast<f32>(kWidth) / kHeight);
        const s32 viewport[4] = {0, 0, kWidth, kHeight};
        ctx.setViewProjection(&view, &projection, viewport, kGrassCameraFar);
        return ctx;
    }
    // The unit's colour pass of one frame.
    cDraw& record() {
        cDraw& ctx = fresh();
        mScene->grass2()->draw(&ctx);
        return ctx;
    }
    u32 collect() { return mScene->grass2()->collectBlocks(&fresh(), mItems); }

    u32 fieldBlocks() const { return mField->field()->mClusterNum * rGrass2::kBlockNum; }
    u32 blocksInView() const { return mBlocksInView; }
    Grass2DrawTally tally(const cDraw& ctx) const { return tallyGrass2Draws(*mField, ctx, 0); }
    std::string guardFaults() { return mSource.checkBlockGuards(); }

private:
    // The blocks of the field inside the frustum: all of them, or the camera is not the one meant.
    void checkView() {
        cDraw& ctx = fresh();
        const rGrass2& grass = *mField->field();
        for (u32 c = 0; c < grass.mClusterNum; ++c)
            for (const rGrass2::cClusterBlock& block : grass.mpClusterArray[c].mBlock) {
                const Vector4 box[2] = {block.mMin, block.mMax};
                mBlocksInView += ctx.cullAabb(box) >= 0 ? 1 : 0;
            }
        if (mBlocksInView != fieldBlocks())
            mFault = "the camera misses part of the field";
    }

    GrassDevice mDevice;
    TestDrawSource mSource;
    TestDrawContext mContext{1u << 15};
    std::unique_ptr<sScene> mSceneSystem = std::make_unique<sScene>(sScene::kCapacity);
    std::unique_ptr<sResource> mResources;
    std::unique_ptr<GrassField> mField;
    std::unique_ptr<sUnit> mUnits;
    std::unique_ptr<GrassFieldScene> mScene;
    GrassDrawItem mItems[uGrass2::kMaxItems];
    u32 mBlocksInView = 0;
    const char* mFault = nullptr;
};

void grass2ColourFrame(benchmark::State& state) {
    GrassFrame frame;
    if (frame.fault() != nullptr) {
        state.SkipWithError(frame.fault());
        return;
    }
    u32 keys = 0;
    bench_support::runCountingAllocations(state, [&] {
        cDraw& ctx = frame.record();
        keys = ctx.mTagNum;
        benchmark::DoNotOptimize(ctx.mpKeys);
    });
    // What the last frame recorded, read back: a frame that drew nothing would time the empty path.
    const cDraw& ctx = frame.record();
    const Grass2DrawTally tally = frame.tally(ctx);
    const std::string overrun = frame.guardFaults();
    if (!overrun.empty()) {
        state.SkipWithError(("a constant block was written past its end: " + overrun).c_str());
        return;
    }
    if (tally.blocks != uGrass2::kMaxItems || tally.strays != 0) {
        state.SkipWithError("the frame did not draw the 512 blocks of the field's own vertices");
        return;
    }
    state.counters["field_blocks"] = frame.fieldBlocks();
    state.counters["blocks_in_view"] = frame.blocksInView();
    state.counters["blocks_drawn"] = tally.blocks;
    state.counters["draws"] = tally.draws[0] + tally.draws[1] + tally.draws[2];
    state.counters["indices"] = tally.indices[0] + tally.indices[1] + tally.indices[2];
    state.counters["keys"] = keys;
}
BENCHMARK(grass2ColourFrame)->Unit(benchmark::kMicrosecond);

void grass2Collection(benchmark::State& state) {
    GrassFrame frame;
    if (frame.fault() != nullptr) {
        state.SkipWithError(frame.fault());
        return;
    }
    u32 collected = 0;
    for (auto _ : state) {
        collected = frame.collect();
        benchmark::DoNotOptimize(collected);
    }
    if (collected != uGrass2::kMaxItems) {
        state.SkipWithError("the collection did not reach its 512 items");
        return;
    }
    state.counters["field_blocks"] = frame.fieldBlocks();
    state.counters["collected"] = collected;
}
BENCHMARK(grass2Collection)->Unit(benchmark::kMicrosecond);

void grass2GenerateCluster(benchmark::State& state) {
    GrassDevice device;
    if (!device.ready()) {
        state.SkipWithError("no software device");
        return;
    }
    const auto resources = std::make_unique<sResource>();
    GrassField field(GrassFieldSize{1, kGenerationDensity, 4});
    if (!field.ready()) {
        state.SkipWithError(field.fault());
        return;
    }
    rGrass2& grass = *field.field();
    rGrass2::cCluster& cluster = grass.mpClusterArray[0];
    rGrass2::cClusterInstances instances;
    u64 blades = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        instances.reset();
        grass.generateCluster(&cluster, &instances, 0xFFFFFFFFu);
        blades += instances.mInstanceNum;
        benchmark::DoNotOptimize(instances.mpVertexBuffer);
    }
    const f64 ms = std::chrono::duration<f64, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!instances.mComplete || instances.mInstanceNum != kGenerationBlades) {
        state.SkipWithError("the cluster did not generate its 20000 blades");
        return;
    }
    state.counters["blades_per_ms"] = ms > 0.0 ? static_cast<f64>(blades) / ms : 0.0;
    state.counters["blades"] = instances.mInstanceNum;
}
BENCHMARK(grass2GenerateCluster)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
