// One frame of the procedural joint pass on 100 model units. Each unit is a hand-set body of 14
// joints with four two-bone chains: two legs of types 7 and 8 (ground-following, their feet offered
// to a ground plane through the ground seam) and two arms of types 17 and 18 (free chains), the
// feet and hands aiming at goals that differ from unit to unit. A frame puts back the animated pose
// the motion would have written (timed with the pass, as in a real frame; the "PoseOnly" case times
// that copy alone) and then runs solveProceduralJoints on every unit.
#include "engine/core/math/vector_math.h"
#include "engine/model/joint/ground_adjust.h"
#include "engine/model/joint/tests/chain_rig.h"
#include "engine/model/model_unit.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr u32 kUnits = 100;
constexpr u32 kJoints = 14;
constexpr f32 kPi = 3.14159265f;

// Joint indices, which are also the joint numbers.
enum : u32 {
    kHips = 0,
    kThighL = 1, // type 7, shin 2, foot 3
    kThighR = 4, // type 8, shin 5, foot 6
    kChest = 7,
    kArmL = 8,  // type 17, forearm 9, hand 10
    kArmR = 11, // type 18, forearm 12, hand 13
};
constexpr u32 kChainRoots[] = {kThighL, kThighR, kArmL, kArmR};

struct PosedJoint {
    Vector4 quat;
    Vector3 trans;
};

// A body whose joints the bench sets by hand; feet stand on `ground` through the ground seam.
class ProceduralBenchModel : public uModel {
public:
    ProceduralBenchModel() {
        std::memset(mTable, kNoJoint, sizeof(mTable));
        for (u32 i = 0; i < kJoints; ++i) {
            mJoints[i].mNo = static_cast<u8>(i);
            mTable[i] = static_cast<u8>(i);
        }
        mpJoint = mJoints;
        mJointNum = kJoints;
        mpJointNoTable = mTable;
    }
    ~ProceduralBenchModel() override {
        // The joints are the bench's own: the unit must not free them.
        mpJoint = nullptr;
        mJointNum = 0;
        mpJointNoTable = mDefaultTable;
    }

    bool adjustJointToGround(Joint* joint, const Vector3& from) override {
        const bool moved = adjustJointToGroundWith(*this, joint, from, chain_test::planeCast, &ground);
        groundHits += moved ? 1 : 0;
        return moved;
    }

    Joint& joint(u32 i) { return mJoints[i]; }

    void savePose() {
        for (u32 i = 0; i < kJoints; ++i)
            mPosed[i] = {mJoints[i].mQuat, mJoints[i].mTrans};
    }
    // What the motion evaluation writes each frame before the pass.
    void restorePose() {
        for (u32 i = 0; i < kJoints; ++i) {
            mJoints[i].mQuat = mPosed[i].quat;
            mJoints[i].mTrans = mPosed[i].trans;
        }
    }
    const PosedJoint& posed(u32 i) const { return mPosed[i]; }

    chain_test::GroundPlaneSeam ground;
    u32 groundHits = 0;

private:
    Joint mJoints[kJoints];
    PosedJoint mPosed[kJoints];
    u8 mTable[kJointNumbers];
    const u8* mDefaultTable = mpJointNoTable;
};

Vector4 turnAbout(f32 x, f32 y, f32 z, f32 angle) {
    const f32 s = std::sin(0.5f * angle);
    return Vector4{x * s, y * s, z * s, std::cos(0.5f * angle)};
}

void setJoint(uModel::Joint& j, u32 parent, Vector3 offset, Vector3 trans, u8 type) {
    j.mParent = static_cast<u8>(parent);
    j.mOffset = offset;
    j.mTrans = trans;
    j.mType = type;
}

// Unit `u` of the crowd: placed on a grid, turned, its limbs aimed at goals that vary by unit and
// its ground a little higher or lower, so that about half the feet reach it.
void buildUnit(ProceduralBenchModel& m, u32 u) {
    const f32 phase = 0.37f * static_cast<f32>(u);
    m.mLmat =
        makePoseMatrix(Vector3{static_cast<f32>(u % 10) * 2.0f, 0.0f, static_cast<f32>(u / 10) * 2.0f, 0.0f},
                       turnAbout(0.0f, 1.0f, 0.0f, 0.1f * phase));
    m.mHeelHeight = 0.05f;

    setJoint(m.joint(kHips), uModel::kNoJoint, {}, {0.0f, 1.0f, 0.0f, 0.0f}, 0);
    m.joint(kHips).mQuat = turnAbout(0.0f, 0.0f, 1.0f, 0.05f * std::sin(phase));
    for (f32 side : {1.0f, -1.0f}) {
        const u32 thigh = side > 0.0f ? kThighL : kThighR;
        // The hint is the thigh's translation, negated and mirrored: the knees bend forward.
        setJoint(m.joint(thigh), kHips, {0.1f * side, -0.05f, 0.0f, 0.0f}, {0.0f, 0.0f, -0.2f * side, 0.0f},
                 side > 0.0f ? 7 : 8);
        setJoint(m.joint(thigh + 1), thigh, {0.0f, -0.45f, 0.0f, 0.0f}, {}, 2);
        // The foot's own pose, read in the unit's space, is the goal: a step that lifts and swings.
        const f32 step = std::sin(phase + (side > 0.0f ? 0.0f : kPi));
        setJoint(m.joint(thigh + 2), thigh + 1, {0.0f, -0.45f, 0.0f, 0.0f},
                 {0.1f * side, 0.04f + 0.08f * std::max(step, 0.0f), 0.25f * step, 0.0f}, 19);
        m.joint(thigh + 2).mQuat = turnAbout(1.0f, 0.0f, 0.0f, 0.2f * step);
    }
    setJoint(m.joint(kChest), kHips, {0.0f, 0.4f, 0.0f, 0.0f}, {0.0f, 0.4f, 0.0f, 0.0f}, 0);
    for (f32 side : {1.0f, -1.0f}) {
        const u32 arm = side > 0.0f ? kArmL : kArmR;
        // The pole is laid off from the shoulder in the chest's frame: the elbows point back and down.
        setJoint(m.joint(arm), kChest, {0.2f * side, 0.1f, 0.0f, 0.0f}, {0.0f, -0.3f, -0.3f, 0.0f},
                 side > 0.0f ? 17 : 18);
        setJoint(m.joint(arm + 1), arm, {0.25f * side, 0.0f, 0.0f, 0.0f}, {}, 2);
        // The hand's goal, from the chest's origin in second-bone lengths.
        const f32 reach = std::cos(1.3f * phase + side);
        setJoint(m.joint(arm + 2), arm + 1, {0.25f * side, 0.0f, 0.0f, 0.0f},
                 {(1.6f + 0.3f * reach) * side, -0.6f + 0.4f * reach, 0.6f + 0.4f * std::sin(phase), 0.0f},
                 20);
        m.joint(arm + 2).mQuat = turnAbout(0.0f, 0.0f, 1.0f, 0.3f * reach * side);
        // The hands keep their world orientation against the forearm's turn.
        m.joint(arm + 2).mAttr = uModel::Joint::kAttrProcedural;
    }
    m.ground.point = Vector3{0.0f, 0.02f * std::sin(2.1f * phase), 0.0f, 0.0f};
    m.savePose();
}

struct ProceduralCrowd {
    ProceduralCrowd() {
        units.reserve(kUnits);
        for (u32 u = 0; u < kUnits; ++u) {
            units.push_back(std::make_unique<ProceduralBenchModel>());
            buildUnit(*units.back(), u);
        }
    }
    void frame() {
        for (auto& m : units) {
            m->restorePose();
            m->solveProceduralJoints();
        }
    }
    // Empty when every chain of every unit was solved (a chain left as posed would time an early
    // return) and every pose stayed finite; else what went wrong.
    const char* checkSolved() {
        for (auto& m : units) {
            m->restorePose();
            m->solveProceduralJoints();
            for (u32 root : kChainRoots) {
                const Vector4 before = m->posed(root).quat, after = m->joint(root).mQuat;
                if (before.x == after.x && before.y == after.y && before.z == after.z && before.w == after.w)
                    return "a chain was left as the motion posed it";
            }
            for (u32 i = 0; i < kJoints; ++i) {
                const uModel::Joint& j = m->joint(i);
                if (!std::isfinite(j.mQuat.x + j.mQuat.y + j.mQuat.z + j.mQuat.w) ||
                    !std::isfinite(j.mTrans.x + j.mTrans.y + j.mTrans.z))
                    return "the pass left a non-finite pose";
            }
            // The hierarchy, composed from the solved local poses, must put each chain's end where
            // the solver aimed it (the goal it stored in the end's mWmat).
            for (u32 root : kChainRoots) {
                const u32 end = root + 2;
                Matrix44 world = makePoseMatrix(m->joint(end).mTrans, m->joint(end).mQuat);
                for (u8 p = m->joint(end).mParent; p != uModel::kNoJoint; p = m->joint(p).mParent)
                    world = multiply(world, makePoseMatrix(m->joint(p).mTrans, m->joint(p).mQuat));
                world = multiply(world, m->mLmat);
                for (u32 c = 0; c < 3; ++c)
                    if (std::fabs(world.m[3][c] - m->joint(end).mWmat.m[3][c]) > 1e-4f)
                        return "a chain's end does not reach the goal it was solved for";
            }
        }
        return "";
    }
    u32 groundHits() {
        u32 hits = 0;
        for (auto& m : units) {
            hits += m->groundHits;
            m->groundHits = 0;
        }
        return hits;
    }
    std::vector<std::unique_ptr<ProceduralBenchModel>> units;
};

void BM_ProceduralJointsFrame(benchmark::State& state) {
    ProceduralCrowd crowd;
    if (const char* fault = crowd.checkSolved(); *fault != '\0') {
        state.SkipWithError(fault);
        return;
    }
    crowd.groundHits();
    crowd.frame();
    const u32 hitsPerFrame = crowd.groundHits();
    for (auto _ : state) {
        crowd.frame();
        benchmark::ClobberMemory();
    }
    state.counters["units"] = kUnits;
    state.counters["chains"] = kUnits * 4;
    state.counters["feet_on_ground"] = hitsPerFrame;
    state.counters["time_per_unit"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kUnits,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ProceduralJointsFrame)->Unit(benchmark::kMicrosecond);

void BM_ProceduralJointsPoseOnly(benchmark::State& state) {
    ProceduralCrowd crowd;
    for (auto _ : state) {
        for (auto& m : crowd.units)
            m->restorePose();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ProceduralJointsPoseOnly)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
