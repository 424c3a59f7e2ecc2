// One frame of 16 simulated chains of 12 nodes: four characters in a row, each a model whose hip
// carries four strands (a skirt's or a coat's tails: one chain constraint per character with four
// chains, as a character's cloth is set up) and four collision shapes on its own body (a sphere and
// a box on the hip, a capsule from the chest to the head, a turned box on the chest). The strands
// start out level and fall onto the body and onto the floor (two triangles of a collision system
// owned here), and the hip swings along z, so the shapes move between frames, the nodes slide over
// the floor and every node runs its stage sweeps each sub-step. A frame is what the unit manager
// and the models run: each chain unit's move (its bounds and the floor's triangles gathered), then
// each model's move (its swing motion and the joint evaluation, whose first chain child steps the
// chain). The goal is under 0.5 ms a frame with nothing allocated once running.
#include "bench/counting_allocator.h"
#include "bench/register_once.h"
#include "bench/strand_chains.h"
#include "engine/app/motion_list.h"
#include "engine/app/shell/app_classes.h"
#include "engine/collision/collision_classes.h"
#include "engine/collision/collision_system.h"
#include "engine/collision/static_bodies.h"
#include "engine/collision/static_mesh.h"
#include "engine/core/classes/core_classes.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/model/chain/chain_constraint.h"
#include "engine/model/chain/chain_resource.h"
#include "engine/model/constraint/chain_collision_resource.h"
#include "engine/model/model_classes.h"
#include "engine/render/execution/render_system.h"
#include "tests/fixtures/collision/sbc_writer.h"
#include "tests/fixtures/model/chain_collision_file.h"
#include "tests/fixtures/model/chain_file.h"
#include "tests/fixtures/model/joint_table_builder.h"
#include "tests/fixtures/model/lmt_builder.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace model_fixtures;

constexpr u32 kCharacters = 4;
constexpr u32 kStrands = 4; // chains a character
constexpr u32 kStrandNodes = 12;
constexpr f32 kCharacterSpacing = 60.0f;
constexpr f32 kHipHeight = 20.0f;
constexpr f32 kStrandRootReach = 4.0f; // from the hip to a strand's first joint
constexpr f32 kStrandSegment = 2.5f;
constexpr bench_strands::StrandShape kStrandShape{kStrandNodes, kStrandRootReach, kStrandSegment, 0.5f};
constexpr f32 kHipSwing = 10.0f;   // the hip's z runs from -swing to +swing and back
constexpr u32 kSwingFrames = 40;   // frames each way
constexpr f32 kFloorHalf = 200.0f; // of the floor square
constexpr u32 kWarmFrames = 120;

// Joint numbers: the body, then each strand's twelve.
constexpr u8 kHip = 1, kChest = 2, kHead = 3;
constexpr u8 strandJoint(u32 strand, u32 node) {
    return bench_strands::strandJoint(kStrandShape, strand, node);
}

void registerClassesOnce() {
    runRegistrationsOnce(registerCoreClasses, registerAppClasses, registerRenderClasses, registerModelClasses,
                         registerCollisionClasses);
}

// The body and four level strands leaving the hip towards +x, +z, -x and -z.
std::vector<ModJoint> characterJoints() {
    JointTableBuilder b;
    b.joint(kHip, uModel::kNoJoint, 0.0f, kHipHeight, 0.0f)
        .joint(kChest, 0, 0.0f, 10.0f, 0.0f)
        .joint(kHead, 1, 0.0f, 10.0f, 0.0f);
    bench_strands::appendStrandJoints(b, kStrandShape);
    return b.joints;
}

// Four link-spring chains: the first node fixed on its joint, each node linked to its neighbours.
std::vector<u8> strandChainFile() {
    return bench_strands::strandChainFile(kStrandShape);
}

std::vector<u8> bodyShapeFile() {
    return ccmFile({ccmSphere(kHip, {0.0f, 0.0f, 0.0f}, 5.0f),
                    ccmBox(kHip, {0.0f, -6.0f, 0.0f}, {8.0f, 4.0f, 8.0f}),
                    ccmCapsule(kChest, kHead, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, 3.0f),
                    ccmRotatedBox(kChest, {0.0f, 2.0f, 0.0f}, {6.0f, 3.0f, 6.0f}, {0.0f, 0.7853982f, 0.0f})});
}

// The hip's swing: a looping translation channel back, front, back.
std::vector<u8> hipSwingFile() {
    return bench_strands::hipSwingFile(kHip, kHipHeight, kHipSwing, kSwingFrames);
}

template <class Resource> bool loadBytes(Resource& resource, std::vector<u8>& bytes) {
    DvMemoryStream in(bytes.data(), static_cast<u32>(bytes.size()), DvMemoryStream::kModeReadable);
    return resource.load(&in);
}

// The chain unit counts its frame steps, so the figure is known to be of chains that step.
class SteppedChain : public uCnsChain {
public:
    void solveAll() override {
        ++mSteps;
        uCnsChain::solveAll();
    }
    u64 mSteps = 0;
};

class ChainScene {
public:
    // `stage`: the floor's sweeps; `shapes`: the body's shapes. Both on is the scene measured; the
    // others tell what each costs.
    ChainScene(bool stage, bool shapes) : mpPrevious(sCollision::spInstance), mShapes(shapes) {
        registerClassesOnce();
        collision_fixtures::SbcMeshSpec spec;
        const f32 h = kFloorHalf;
        const Vector3 a{-h, 0, -h, 0}, b{-h, 0, h, 0}, c{h, 0, h, 0}, d{h, 0, -h, 0};
        spec.parts = {{{{a, b, c}}, {{a, c, d}}}};
        spec.rootKind = 3;
        mFloorBytes = collision_fixtures::writeSbc(spec).bytes;
        mpSystem = std::make_unique<sCollision>();
        bool ready = loadBytes(mFloor, mFloorBytes) && mpSystem->mpSbcArray != nullptr &&
                     mpSystem->mpSbcArray->registerSbc(&mFloor, 1, 0, true, 0) != 0xFFFFFFFFu;
        mChainBytes = strandChainFile();
        mShapeBytes = bodyShapeFile();
        mMotionBytes = hipSwingFile();
        ready = ready && loadBytes(mChainFile, mChainBytes) && loadBytes(mShapeFile, mShapeBytes) &&
                loadBytes(mMotion, mMotionBytes);
        mModelFile = std::make_unique<JointTableModel>(characterJoints());
        mReady = ready;
        if (!ready)
            return;
        for (u32 i = 0; i < kCharacters; ++i) {
            auto model = std::make_unique<uModel>();
            auto chain = std::make_unique<SteppedChain>();
            model->setBeFlag(cUnit::kBeAlive);
            chain->setBeFlag(cUnit::kBeAlive);
            model->mPos = {(static_cast<f32>(i) - 1.5f) * kCharacterSpacing, 0.0f, 0.0f, 0.0f};
            model->updateLocalMatrix();
            model->setModel(mModelFile->get());
            model->setMotionList(&mMotion, 0);
            model->setMotion(0x000, 0.0f, 0.0f, 1.0f, 0);
            model->updateWorldMatrix();
            chain->mScrCollision = stage ? 1 : 0;
            chain->mpColModel = model.get();
            chain->setModel(model.get());
            chain->setChain(&mChainFile);
            if (shapes)
                chain->setCollision(&mShapeFile);
            chain->move();
            mModels.push_back(std::move(model));
            mChains.push_back(std::move(chain));
        }
    }
    ~ChainScene() {
        // The chains let go of the models and resources before they go.
        mChains.clear();
        for (auto& model : mModels)
            model->setMotionList(nullptr, 0);
        mModels.clear();
        mpSystem.reset(); // before the floor it holds
        sCollision::spInstance = mpPrevious;
    }
    ChainScene(const ChainScene&) = delete;
    ChainScene& operator=(const ChainScene&) = delete;

    bool ready() const {
        if (!mReady)
            return false;
        for (const auto& chain : mChains)
            if (chain->chainCount() != kStrands || chain->mChildNum == 0 ||
                (mShapes && (chain->mStaticColEnable == 0 || chain->mColShapeNum != 4)))
                return false;
        return true;
    }

    void frame() {
        for (auto& chain : mChains)
            chain->move();
        for (auto& model : mModels)
            model->move();
    }

    u64 steps() const {
        u64 n = 0;
        for (const auto& chain : mChains)
            n += chain->mSteps;
        return n;
    }
    // The floor's triangles the units gathered for this frame.
    u64 stageTriangles() const {
        u64 n = 0;
        for (const auto& chain : mChains)
            n += chain->mScrHits.mNum;
        return n;
    }
    // The mean distance the strand tips moved since `tips` was last given, which takes their places
    // now (sized kCharacters * kStrands).
    f64 tipTravel(std::vector<Vector4>& tips) const {
        f64 sum = 0.0;
        u32 k = 0;
        for (const auto& chain : mChains)
            for (u32 s = 0; s < kStrands; ++s, ++k) {
                const Vector4& p = chain->mNodeWork[s][kStrandNodes - 1].mPos;
                const f32 dx = p.x - tips[k].x, dy = p.y - tips[k].y, dz = p.z - tips[k].z;
                sum += std::sqrt(dx * dx + dy * dy + dz * dz);
                tips[k] = p;
            }
        return sum / static_cast<f64>(k);
    }
    // Nodes within 0.25 of resting on the floor (radius 1).
    u32 floorNodes() const {
        u32 n = 0;
        for (const auto& chain : mChains)
            for (u32 s = 0; s < kStrands; ++s)
                for (u32 i = 0; i < kStrandNodes; ++i)
                    n += chain->mNodeWork[s][i].mPos.y < 1.25f ? 1u : 0u;
        return n;
    }

private:
    sCollision* mpPrevious;
    std::vector<u8> mFloorBytes;
    rCollision mFloor;
    std::unique_ptr<sCollision> mpSystem;
    std::vector<u8> mChainBytes, mShapeBytes, mMotionBytes;
    rCnsChain mChainFile;
    rChainCollision mShapeFile;
    rMotionList mMotion;
    std::unique_ptr<JointTableModel> mModelFile;
    std::vector<std::unique_ptr<uModel>> mModels;
    std::vector<std::unique_ptr<SteppedChain>> mChains;
    bool mShapes;
    bool mReady = false;
};

void BM_ChainConstraintStrands(benchmark::State& state) {
    ChainScene scene(state.range(0) != 0, state.range(1) != 0);
    if (!scene.ready()) {
        state.SkipWithError("the chains did not set up");
        return;
    }
    for (u32 i = 0; i < kWarmFrames; ++i)
        scene.frame();
    const u64 stepsBefore = scene.steps();
    u64 frames = 0, triangles = 0;
    f64 tipTravel = 0.0;
    std::vector<Vector4> tips(kCharacters * kStrands);
    scene.tipTravel(tips);
    bench_support::runCountingAllocations(state, [&] {
        scene.frame();
        ++frames;
        triangles += scene.stageTriangles();
        tipTravel += scene.tipTravel(tips);
    });
    const f64 unitFrames = static_cast<f64>(frames * kCharacters);
    state.counters["steps_per_unit_frame"] =
        frames != 0 ? static_cast<f64>(scene.steps() - stepsBefore) / unitFrames : 0.0;
    state.counters["stage_triangles_per_unit"] = frames != 0 ? static_cast<f64>(triangles) / unitFrames : 0.0;
    state.counters["tip_travel_per_frame"] = frames != 0 ? tipTravel / static_cast<f64>(frames) : 0.0;
    state.counters["nodes_on_floor"] = static_cast<f64>(scene.floorNodes());
}
// Arguments: the stage sweeps, the body's shapes (1 on). The goal is of the first, both on.
BENCHMARK(BM_ChainConstraintStrands)
    ->ArgNames({"stage", "shapes"})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({0, 0})
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
