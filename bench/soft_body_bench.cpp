// The soft body's frame on the CPU: a body of 4096 particles (one level of 128 rows of 32) over a
// three-joint target, stepped twice a frame at the default step of 1/60 s, with the collider's full
// list of contacts (8 spheres, 8 capsules, 8 boxes) and 8 triangles of a static body near it, and a
// sound table, so that the speed readback runs. A frame is what the game runs for it after the
// collider's pass: the late move (the collision textures of this frame and the contact sound) and
// the draw (the passes of the two steps recorded inside "SoftBody" on the test frame source, the
// same recording as the frame tests, and the readback from the software device). The goal is under
// 0.2 ms a frame (1/80 of 16.7 ms); the two halves are timed apart as well. "allocations" counts
// what goes through the memory categories: the draw's one a frame is the software device's copy of
// the render target it reads back.
//
// Setup checks that a frame gathered eight of each kind, took two steps, recorded the skinning,
// the integration, each step's eight constraint groups and its collision, then the two copies, and
// read back every particle.
//
// The scene's frame as a user sees it: `apprun --scene soft-body` (the cloth and the ball dropped
// onto the sphere and the floor, their passes run by the software device, the models drawn lit
// through their particles), run unpaced (--fps 1000) for kSceneFrames frames at 1280 x 768 (--hd),
// the process held to 4 cores. The counter frame_ms is the mean frame as apprun measures it. Goal:
// 60 frames a second on 4 cores at 1280 x 768, like the fight.
#include "bench/apprun_scene_run.h"
#include "bench/counting_allocator.h"
#include "bench/register_once.h"
#include "engine/app/resource/resource_manager.h"
#include "engine/app/shell/app_classes.h"
#include "engine/app/shell/main_system.h"
#include "engine/collision/collision_classes.h"
#include "engine/core/classes/core_classes.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/model/base/model_resource.h"
#include "engine/model/leaf/deform_weight_map.h"
#include "engine/model/model_classes.h"
#include "engine/model/softbody/sim_soft_body.h"
#include "engine/model/softbody/soft_body_sound.h"
#include "engine/model/softbody/tests/soft_body_frame_blocks.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/shader/shader_params.h"
#include "engine/render/tests/draw_test_source.h"
#include "engine/render/tests/recorded_commands.h"
#include "engine/render/tests/software_device_scope.h"
#include "tests/fixtures/collision/static_body_scene.h"
#include "tests/fixtures/model/dwm_file_writer.h"
#include "tests/fixtures/model/joint_table_builder.h"

#include <benchmark/benchmark.h>

#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace SB = SoftBodyParam;

constexpr u32 kRows = 128;
constexpr u32 kParticles = kRows * uSimSoftBody::kTexelsPerRow;
constexpr u32 kPerKind = uSimSoftBody::kCollisionPrimitiveMax;
// Two ticks of 1/60 s: exactly two steps of 1/60 s, nothing left over.
constexpr f32 kTwoStepTicks = 2.0f;
constexpr u32 kSteps = 2;

void registerClassesOnce() {
    runRegistrationsOnce(registerCoreClasses, registerAppClasses, registerRenderClasses, registerModelClasses,
                         registerCollisionClasses);
}

// The parameters each recorded draw carries, as in the frame tests.
constexpr u16 kCarriedObjects[] = {SB::kPhysicsBlock,     SB::kWindBlock,           SB::kPointWindBlock,
                                   SB::kIterationBlock,   SB::kTextureSizeBlock,    SB::kCollisionBlock,
                                   SB::kMatrixBlock,      SB::kCameraBlock,         SB::kDisplayBlock,
                                   SB::kSource[0],        SB::kSource[1],           SB::kSource[2],
                                   SB::kSource[3],        SB::kSphereTexture,       SB::kSpareTexture,
                                   SB::kApproxScrTexture, SB::kDepthNormTexture[0], SB::kDepthNormTexture[1],
                                   SB::kSkinSwitch,       SB::kInputSwitch,         SB::kWorldBlock};
constexpr u32 kCarried = static_cast<u32>(std::size(kCarriedObjects));

// A weight map of one level of `rows` rows, its images zero; null when refused.
rDeformWeightMap* makeWeightMap(u32 rows) {
    model_fixtures::DwmFileSpec spec;
    spec.layers.push_back(model_fixtures::particleLayer(rows));
    return model_fixtures::loadWeightMap(spec);
}

// A sound player that plays nothing: a table bound makes the draw read the speeds back and the
// late move look for the fastest particle. Installed while the scene lives; the hooks before come
// back when it goes.
class SilentSounds {
public:
    SilentSounds() : mpPrevious(exchangeSoftBodySoundHooks(&kHooks)) {}
    ~SilentSounds() { exchangeSoftBodySoundHooks(mpPrevious); }
    SilentSounds(const SilentSounds&) = delete;
    SilentSounds& operator=(const SilentSounds&) = delete;

private:
    class Player final : public SoftBodySoundPlayer {
    public:
        void request(u32, f32, cUnit*, s32, cUnit*) override {}
    };
    static SoftBodySoundPlayer* create(cResource*) { return new Player; }
    static bool threshold(cResource*, f32* out) {
        *out = 100.0f;
        return true;
    }
    static constexpr SoftBodySoundHooks kHooks{&create, &threshold};
    const SoftBodySoundHooks* mpPrevious;
};

// Upward floor triangles, two to each 4 x 4 square of a 2 x 2 field under the body: all eight
// inside the sphere the gathering asks about and facing the body's centre.
std::vector<collision_fixtures::SoupTriangle> floorUnderTheBody() {
    std::vector<collision_fixtures::SoupTriangle> out;
    for (u32 i = 0; i < 4; ++i) {
        const f32 x = static_cast<f32>(i % 2) * 4.0f - 4.0f;
        const f32 z = static_cast<f32>(i / 2) * 4.0f - 4.0f;
        collision_fixtures::SoupTriangle a;
        a.v[0] = {x, 0, z, 0}, a.v[1] = {x, 0, z + 4, 0}, a.v[2] = {x + 4, 0, z, 0};
        collision_fixtures::SoupTriangle b;
        b.v[0] = {x + 4, 0, z, 0}, b.v[1] = {x, 0, z + 4, 0}, b.v[2] = {x + 4, 0, z + 4, 0};
        out.push_back(a);
        out.push_back(b);
    }
    return out;
}

// The body over its target with everything a frame reads: the software device, a resource manager,
// a main system for the frame clock, the static body, the colliders' shapes and the recording
// source. The instances replaced come back when it goes.
class SoftBodyScene {
public:
    SoftBodyScene()
        : mDevice((registerClassesOnce(), port::gpu::AdapterConfig{})), mSavedMain(sMain::spInstance),
          mSavedServices(&mainServices()), mMain(std::make_unique<sMain>()), mFloor(floorUnderTheBody()),
          mTarget(model_fixtures::JointTableBuilder()
                      .joint(10, 255, 0.0f, 0.0f, 0.0f)
                      .joint(11, 0, 0.0f, 10.0f, 0.0f)
                      .joint(12, 1, 0.0f, 10.0f, 0.0f)
                      .buildUnit()) {
        sMain::spInstance = mMain.get();
        mMain->mDeltaTime = kTwoStepTicks;
        configureSource();
        if (!mDevice.ready() || !mFloor.ready()) {
            mFault = mDevice.ready() ? "the static body could not be registered" : "no software device";
            return;
        }
        mMap = makeWeightMap(kRows);
        mTable = new rModel;
        if (mMap == nullptr) {
            mFault = "the weight map was refused";
            return;
        }
        placeTarget();
        mUnit = std::make_unique<uSimSoftBody>();
        mUnit->setTargetUnit(&mTarget->unit);
        mUnit->setResWeightMap(mMap);
        mUnit->setResSPS(mTable);
        mUnit->mEnableVTF = true;
        mUnit->mSimCulling = false;
        mUnit->BaseJointNo = 11;
        mUnit->mMaxIterate = 1;
        mUnit->mScrCollision = true;
        mUnit->setColliderCollision(true);
        if (mUnit->mpLevel == nullptr || mUnit->mFailedTextureNum != 0 || mUnit->mpSoundPlayer == nullptr ||
            !mUnit->mColliderCollision) {
            mFault = "the soft body did not set up";
            return;
        }
        addContacts();
        // The initialisation frame, then a stepped frame: the body runs and its late move gathers.
        frame();
        frame();
    }
    ~SoftBodyScene() {
        mUnit.reset();
        if (mMap != nullptr)
            cResource::release(mMap);
        if (mTable != nullptr)
            cResource::release(mTable);
        mContext.reset();
        mMain.reset();
        sMain::spInstance = mSavedMain;
        if (&mainServices() != mSavedServices)
            setMainServices(mSavedServices);
    }
    SoftBodyScene(const SoftBodyScene&) = delete;
    SoftBodyScene& operator=(const SoftBodyScene&) = delete;

    // The late move's gathering and sound.
    void gather() { mUnit->lateMove(); }
    // The draw into a fresh main-view context from the start of the rewound arenas.
    void record() {
        mSource.rewind();
        cDraw& d = *mContext->draw;
        d.setup(mContext->keys.data(), static_cast<u32>(mContext->keys.size()));
        d.mDrawMode = 1;
        d.mViewMask = 1;
        mUnit->draw(&d);
    }
    void frame() {
        gather();
        record();
    }

    // Null when a frame gathered and recorded what it should; otherwise what it missed.
    const char* check() {
        if (mFault != nullptr)
            return mFault;
        frame();
        const uSimSoftBody& u = *mUnit;
        if (u.mColSphereNum != kPerKind || u.mColCapsuleNum != kPerKind || u.mColBoxNum != kPerKind ||
            u.mColTriangleNum != kPerKind)
            return "the gathering did not write eight of each kind";
        if (u.mSkippedUploadNum != 0 || u.mSkippedPassNum != 0)
            return "an upload or a pass was skipped";
        if (u.mStepNum != kSteps)
            return "the frame did not take two steps";
        std::vector<u32> expected = {SB::kSkinPass, SB::kIntegratePass};
        for (u32 s = 0; s < kSteps; ++s) {
            expected.insert(expected.end(), 8, SB::kConstraintPass);
            expected.push_back(SB::kCollisionPass);
        }
        expected.insert(expected.end(), 2, SB::kCopyPass);
        std::vector<u32> passes;
        for (const RecordedCommand& c : readRecordedCommands(mSource, *mContext->draw, kCarried)) {
            if (c.type != DrawCommandType::Draw || c.tag == nullptr || std::string(c.tag) != "SoftBody")
                return "a command was recorded outside the soft body's tag";
            passes.push_back(c.technique >> 16);
        }
        if (passes != expected)
            return "the frame did not record the passes of two steps";
        if (u.getParticleSpeedCapacity() != kParticles)
            return "the readback did not hold every particle";
        const u32 readbacks = u.mReadbackCount;
        frame();
        if (mUnit->mReadbackCount != readbacks + 1)
            return "the frame did not read the speeds back";
        return guardFaults().empty() ? nullptr : "a constant block was written past its end";
    }

    std::string guardFaults() { return mSource.checkBlockGuards(); }
    u32 keys() const { return mContext->draw->mTagNum; }

private:
    void configureSource() {
        mSource.mProgram.mpObjects = kCarriedObjects;
        mSource.mProgram.mObjectCount = kCarried;
        mSource.nameHandle(SB::kTechnique & 0xFFFu, SB::kTechnique);
        mSource.nameHandle(SB::kQuadLayout & 0xFFFu, SB::kQuadLayout);
        mSource.setInputLayout(SB::kQuadLayout & 0xFFFu);
        soft_body_test::sizeFrameBlocks(mSource);
    }

    // The target stands over the floor, its box (-6, 2, -6) to (6, 10, 6); the reference joint is
    // turned a little, so that every contact is moved into a space of its own.
    void placeTarget() {
        uModel& target = mTarget->unit;
        target.mWmat = identityMatrix();
        target.mWorldSphere = {0.0f, 6.0f, 0.0f, 10.0f};
        target.mWorldObb = identityMatrix();
        target.mWorldObb.m[3][1] = 6.0f;
        target.mWorldObbExtent = {6.0f, 4.0f, 6.0f, 0.0f};
        target.mpJoint[1].mWmat = makeRotationEuler({0.1f, 0.3f, 0.0f, 0.0f}, {0.0f, 10.0f, 0.0f, 0.0f});
    }

    // The collider's full list: eight spheres, eight capsules and line-swept spheres, four boxes and
    // four oriented boxes around the body.
    void addContacts() {
        for (u32 i = 0; i < kPerKind; ++i) {
            const f32 x = static_cast<f32>(i) - 3.5f;
            auto sphere = std::make_unique<DvGeomSphere>();
            sphere->mSphere.pos = {x, 8.0f, 1.0f};
            sphere->mSphere.r = 0.5f + 0.1f * static_cast<f32>(i);
            add(std::move(sphere));
            std::unique_ptr<DvGeometry> capsule;
            if (i % 2 == 0) {
                auto c = std::make_unique<DvGeomCapsule>();
                c->mCapsule = {{x, 4.0f, -2.0f, 0.0f}, {x, 9.0f, -1.0f, 0.0f}, 0.75f};
                capsule = std::move(c);
            } else {
                auto c = std::make_unique<DvGeomLineSweptSphere>();
                c->mCapsule = {{x, 3.0f, 2.0f, 0.0f}, {x + 1.0f, 7.0f, 3.0f, 0.0f}, 0.5f};
                capsule = std::move(c);
            }
            add(std::move(capsule));
            if (i % 2 == 0) {
                auto box = std::make_unique<DvGeomAABB>();
                box->mAABB = {{x - 0.5f, 2.0f, 3.0f, 0.0f}, {x + 0.5f, 3.0f, 4.0f, 0.0f}};
                add(std::move(box));
            } else {
                auto box = std::make_unique<DvGeomOBB>();
                box->mOBB.coord =
                    makeRotationEuler({0.0f, 0.2f * static_cast<f32>(i), 0.0f, 0.0f}, {x, 5.0f, -4.0f, 0.0f});
                box->mOBB.extent = {0.5f, 1.0f, 0.25f, 0.0f};
                add(std::move(box));
            }
        }
    }
    void add(std::unique_ptr<DvGeometry> shape) {
        mUnit->mColliderHit[mUnit->mColliderHitNum++] = shape.get();
        mShapes.push_back(std::move(shape));
    }

    SoftwareDeviceScope mDevice;
    sResource mResources;
    sMain* mSavedMain;
    MainServices* mSavedServices;
    std::unique_ptr<sMain> mMain;
    SilentSounds mSounds;
    collision_fixtures::StaticBodyScene mFloor;
    TestDrawSource mSource;
    std::unique_ptr<TestDrawContext> mContext = std::make_unique<TestDrawContext>();
    std::unique_ptr<model_fixtures::JointTableUnit> mTarget;
    std::vector<std::unique_ptr<DvGeometry>> mShapes;
    rDeformWeightMap* mMap = nullptr;
    cResource* mTable = nullptr;
    std::unique_ptr<uSimSoftBody> mUnit;
    const char* mFault = nullptr;
};

// Times `step` on a scene whose frame checked out; null from the scene's check is a pass.
template <class Step> void runScene(benchmark::State& state, Step step) {
    SoftBodyScene scene;
    if (const char* fault = scene.check()) {
        state.SkipWithError(fault);
        return;
    }
    bench_support::runCountingAllocations(state, [&] { step(scene); });
    const std::string overrun = scene.guardFaults();
    if (!overrun.empty()) {
        state.SkipWithError(("a constant block was written past its end: " + overrun).c_str());
        return;
    }
    state.counters["keys"] = scene.keys();
    state.counters["particles"] = kParticles;
}

// The whole frame: the goal is 0.2 ms.
void softBodyTwoStepFrame(benchmark::State& state) {
    runScene(state, [](SoftBodyScene& scene) { scene.frame(); });
}
BENCHMARK(softBodyTwoStepFrame)->Unit(benchmark::kMicrosecond);

// The late move alone: 24 contacts and 8 triangles into this frame's collision textures.
void softBodyGathering(benchmark::State& state) {
    runScene(state, [](SoftBodyScene& scene) { scene.gather(); });
}
BENCHMARK(softBodyGathering)->Unit(benchmark::kMicrosecond);

// The draw alone: the passes of two steps and the readback.
void softBodyRecording(benchmark::State& state) {
    runScene(state, [](SoftBodyScene& scene) { scene.record(); });
}
BENCHMARK(softBodyRecording)->Unit(benchmark::kMicrosecond);

constexpr unsigned kSceneFrames = 180;
constexpr unsigned kSceneCores = 4;

void softBodySceneFrame(benchmark::State& state) {
    benchscene::measureScene(state, "--scene soft-body --hd", kSceneFrames, kSceneCores, "1280x768, 4 cores");
}
BENCHMARK(softBodySceneFrame)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
