// One frame of joint constraints: 100 model units of 60 joints, two constraint units on every
// joint (12000 in all; the argument is the count a joint). A frame is what the unit manager and the models
// run: each constraint's move (the dead-model check and the blend weight stepping toward its target, which
// turns round when it arrives), then each model's joint evaluation, which applies every joint's chain right
// after the joint. The constraints' own correction is kept cheap (a blend of the joint's matrix toward a
// fixed one by the weight), so the figure is the chains' bookkeeping and the hierarchy around them.
#include "bench/register_once.h"
#include "engine/app/shell/app_classes.h"
#include "engine/core/classes/core_classes.h"
#include "engine/model/constraint/constraint_unit.h"
#include "engine/model/model_classes.h"
#include "engine/model/model_unit.h"
#include "engine/render/execution/render_system.h"
#include "tests/fixtures/model/joint_table_builder.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using model_fixtures::JointTableBuilder;

constexpr u32 kModels = 100;
constexpr u32 kJoints = 60;
constexpr u32 kChainsFromRoot = 3;
constexpr f32 kBlendSpeed = 0.05f;
constexpr f32 kPull = 0.25f; // of the way to the target, at weight 1

void registerClassesOnce() {
    runRegistrationsOnce(registerCoreClasses, registerAppClasses, registerRenderClasses,
                         registerModelClasses);
}

// A root with three chains hanging from it, their joints taken in turn; joint numbers are the
// indices.
JointTableBuilder skeleton() {
    JointTableBuilder b;
    b.joint(0, uModel::kNoJoint, 0.0f, 1.0f, 0.0f);
    for (u32 no = 1; no < kJoints; ++no) {
        const u32 chain = (no - 1) % kChainsFromRoot;
        const u32 parent = no <= kChainsFromRoot ? 0 : no - kChainsFromRoot;
        b.joint(static_cast<u8>(no), static_cast<u8>(parent), 0.02f * (static_cast<f32>(chain) - 1.0f),
                -0.05f, 0.01f);
    }
    return b;
}

// Pulls its joint's world matrix toward a fixed one by kPull times the blend weight.
class PullConstraint : public uConstraint {
public:
    PullConstraint(u32 priority, f32 lift) {
        Pri = priority;
        for (u32 r = 0; r < 4; ++r)
            for (u32 c = 0; c < 4; ++c)
                mTarget.m[r][c] = r == c ? 1.0f : 0.0f;
        mTarget.m[3][1] = lift;
        mBlendSpeed = kBlendSpeed;
    }

    void apply(uModel::Joint* joint, uModel* model) override {
        (void)model;
        const f32 k = kPull * mBlendWeight;
        Matrix44& m = joint->mWmat;
        for (u32 r = 0; r < 4; ++r)
            for (u32 c = 0; c < 4; ++c)
                m.m[r][c] += k * (mTarget.m[r][c] - m.m[r][c]);
        ++mApplied;
    }
    cResource* getResource() override { return nullptr; }

    Matrix44 mTarget;
    u64 mApplied = 0;
};

class ConstraintScene {
public:
    explicit ConstraintScene(u32 perJoint) : mPerJoint(perJoint) {
        registerClassesOnce();
        mModel = skeleton().buildModel();
        for (u32 i = 0; i < kModels; ++i) {
            auto unit = std::make_unique<uModel>();
            unit->setBeFlag(cUnit::kBeAlive);
            unit->setModel(mModel->get());
            unit->mPos = {static_cast<f32>(i % 10) * 2.0f, 0.0f, static_cast<f32>(i / 10) * 2.0f, 0.0f};
            for (u32 j = 0; j < unit->mJointNum; ++j)
                for (u32 n = 0; n < mPerJoint; ++n) {
                    // Linked in falling priority, so each link re-sorts the chain.
                    auto c = std::make_unique<PullConstraint>(2000 - 500 * n, 0.1f * static_cast<f32>(n + 1));
                    c->mBlend = (i + j + n) % 2 == 0 ? 0.0f : 1.0f;
                    c->setModelRaw(unit.get());
                    mLinked += c->attachToJoint(unit.get(), j) && c->mpParentJnt != nullptr ? 1 : 0;
                    mConstraints.push_back(std::move(c));
                }
            unit->updateLocalMatrix();
            unit->updateWorldMatrix();
            mUnits.push_back(std::move(unit));
        }
    }
    ~ConstraintScene() {
        // The constraints let go of the joints before the models free them.
        mConstraints.clear();
        mUnits.clear();
    }
    ConstraintScene(const ConstraintScene&) = delete;
    ConstraintScene& operator=(const ConstraintScene&) = delete;

    bool ready() const {
        return mUnits.size() == kModels && mUnits.front()->mJointNum == kJoints &&
               mLinked == kModels * kJoints * mPerJoint;
    }

    void frame() {
        for (auto& c : mConstraints) {
            c->move();
            // At its target the blend turns round, so the weights keep moving.
            if (c->mBlendWeight == c->mBlend)
                c->mBlend = 1.0f - c->mBlend;
        }
        for (auto& unit : mUnits)
            unit->updateWorldMatrix();
    }

    // Applications of every constraint since the scene was built.
    u64 applied() const {
        u64 n = 0;
        for (const auto& c : mConstraints)
            n += c->mApplied;
        return n;
    }
    u64 fewestApplied() const {
        u64 n = ~u64{0};
        for (const auto& c : mConstraints)
            n = c->mApplied < n ? c->mApplied : n;
        return n;
    }

private:
    std::unique_ptr<model_fixtures::JointTableModel> mModel;
    std::vector<std::unique_ptr<uModel>> mUnits;
    std::vector<std::unique_ptr<PullConstraint>> mConstraints;
    u32 mPerJoint;
    u32 mLinked = 0;
};

void applyConstraintChains(benchmark::State& state) {
    const auto perJoint = static_cast<u32>(state.range(0));
    ConstraintScene scene(perJoint);
    if (!scene.ready()) {
        state.SkipWithError("the models or their constraints were not set up");
        return;
    }
    const u64 before = scene.applied();
    for (auto _ : state)
        scene.frame();
    // A chain the models skipped would make the figure look better than it is.
    const auto frames = static_cast<u64>(state.iterations());
    if (scene.fewestApplied() < frames || scene.applied() - before != frames * kModels * kJoints * perJoint)
        state.SkipWithError("not every constraint was applied once a frame");
    state.SetItemsProcessed(static_cast<int64_t>(frames) * kModels * kJoints * perJoint);
}
// 2 is the figure asked for; 0 is the models' joint evaluation alone, what the chains add to.
BENCHMARK(applyConstraintChains)->ArgName("perJoint")->Arg(2)->Arg(0)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
