// One frame of four full-body IK models at four iterations a solve, each over a target of the
// skeleton's own 25-joint T-pose shape that sways a little differently every frame (spine, collars,
// shoulders and the root's height) while both hands' effectors stay on fixed points in reach. A
// frame is what the unit manager runs for them: each target's own move, then each full-body model's
// move, from gathering the target's pose to the write-back and the target's joints evaluated again
// with the node-matrix constraints on. The goal is under 0.25 ms a frame with nothing allocated once
// running; the bench refuses to time a scene whose hands miss their points by more than 1e-3.
#include "bench/counting_allocator.h"
#include "bench/register_once.h"
#include "engine/app/resource/resource_manager.h"
#include "engine/app/shell/app_classes.h"
#include "engine/core/classes/core_classes.h"
#include "engine/model/fbik/fbik_model.h"
#include "engine/model/fbik/fbik_setting_resource.h"
#include "engine/model/model_classes.h"
#include "engine/render/execution/render_system.h"
#include "engine/render/tests/material_file_writer.h"
#include "tests/fixtures/model/fbik_skeleton_fixture.h"
#include "tests/fixtures/model/joint_table_builder.h"
#include "tests/support/scoped_current_folder.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fullbody_ik_bench {

constexpr u32 kModels = 4;
constexpr u32 kIterations = 4;
constexpr u32 kPoseLoop = 90;     // frames of the targets' sway
constexpr u32 kWarmFrames = 30;   // before the hands are checked
constexpr u32 kCheckFrames = 180; // every one checked, twice round the sway
constexpr f32 kReachTolerance = 1e-3f;
constexpr f32 kModelSpacing = 150.0f;
constexpr f32 kTwoPi = 6.2831853f;

// Full-body IK joint numbers; the targets' joints carry the same numbers.
constexpr u8 kRoot = 0, kSpine1 = 61, kSpine3 = 63, kRightCollar = 10, kLeftCollar = 20, kRightUpperArm = 11,
             kLeftUpperArm = 21, kRightHand = 13, kLeftHand = 23;
constexpr u32 kRightHandNode = 3, kLeftHandNode = 6;
constexpr u32 kSpine2Node = 19; // full-body IK joint 62, below the swaying 61

void registerClassesOnce() {
    runRegistrationsOnce(registerCoreClasses, registerAppClasses, registerRenderClasses,
                         registerModelClasses);
}

Vector4 axisAngle(f32 x, f32 y, f32 z, f32 angle) {
    const f32 s = std::sin(0.5f * angle);
    return {x * s, y * s, z * s, std::cos(0.5f * angle)};
}

// A folder of the bench's own under the temporary folder, removed when it goes.
class ScratchFolder {
public:
    ScratchFolder() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/dv_fbik_bench-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr)
            mPath = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        if (!mPath.empty())
            std::filesystem::remove_all(mPath, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    bool ready() const { return !mPath.empty(); }
    const std::filesystem::path& root() const { return mPath; }
    bool write(const std::string& relative, const std::vector<u8>& bytes) const {
        const std::filesystem::path at = mPath / relative;
        std::error_code ignored;
        std::filesystem::create_directories(at.parent_path(), ignored);
        std::ofstream out(at, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return static_cast<bool>(out.flush());
    }

private:
    std::filesystem::path mPath;
};

// The skeleton's files in a resource folder, current while the resource manager lives.
class SkeletonResources {
public:
    SkeletonResources() {
        mReady =
            mFolder.ready() &&
            mFolder.write("nativePC/system/fullbodyik/FBIKHuman.mod", model_fixtures::fbikSkeletonFile()) &&
            // A model loads its materials of the same name: the skeleton has none.
            mFolder.write("nativePC/system/fullbodyik/FBIKHuman.mrl", mrltest::MrlFile{}.build());
        if (!mReady)
            return;
        std::filesystem::create_directories(mFolder.root() / "resource");
        mCurrent.emplace(mFolder.root());
        mManager = std::make_unique<sResource>();
    }
    ~SkeletonResources() {
        mManager.reset();
        mCurrent.reset();
    }
    SkeletonResources(const SkeletonResources&) = delete;
    SkeletonResources& operator=(const SkeletonResources&) = delete;

    bool ready() const { return mReady; }

private:
    ScratchFolder mFolder;
    std::optional<ScopedCurrentFolder> mCurrent;
    std::unique_ptr<sResource> mManager;
    bool mReady = false;
};

// Node k's entry naming the target joint of node k's own full-body IK number.
FBIKSettingRecord fullAssignment() {
    FBIKSettingRecord r = rFBIKSetting::defaultRecord();
    r.mIteration = kIterations;
    for (u32 k = 0; k < FBIKSettingRecord::kJointAssignNum; ++k) {
        const u32 no = uFullbodyIKHuman2::fbikJointNoOfNode(k);
        r.mJointAssign[k].mFBIKJntNo = no;
        r.mJointAssign[k].mJntNo = no;
    }
    return r;
}

// The local rotations a target's swaying joints take in one frame.
struct SwayPose {
    Vector4 spine1, spine3, rightCollar, leftCollar, rightUpperArm, leftUpperArm;
    f32 rootHeight;
};

struct Figure {
    std::unique_ptr<model_fixtures::JointTableUnit> target;
    std::unique_ptr<uFullbodyIKHuman2> fbik;
    Vector4 rightPoint, leftPoint;
    std::vector<SwayPose> poses; // by frame of the loop
};

class Scene {
public:
    Scene() {
        registerClassesOnce();
        if (!mResources.ready())
            return;
        mSetting = new rFBIKSetting;
        mSetting->mRecord = fullAssignment();
        const std::vector<model_fixtures::ModJoint> joints =
            model_fixtures::fbikTargetModJoints([](u8 no) { return no; });
        for (u32 i = 0; i < kModels; ++i) {
            Figure f;
            const f32 x = (static_cast<f32>(i) - 0.5f * (kModels - 1)) * kModelSpacing;
            f.target = std::make_unique<model_fixtures::JointTableUnit>(joints);
            f.target->unit.setMoveLine(1);
            f.target->unit.mPos = {x, 0.0f, 0.0f, 0.0f};
            f.fbik = std::make_unique<uFullbodyIKHuman2>();
            f.fbik->setMoveLine(2);
            f.fbik->setBeFlag(cUnit::kBeAlive);
            f.fbik->setTargetModel(&f.target->unit);
            f.fbik->setResource(mSetting);
            f.fbik->init();
            // In front of the chest, low and forward, each figure's a little apart from the others'.
            const f32 s = static_cast<f32>(i);
            f.rightPoint = {x - 40.0f + 2.0f * s, 118.0f + 3.0f * s, 22.0f + s, 0.0f};
            f.leftPoint = {x + 42.0f - s, 125.0f - 2.0f * s, 18.0f + 2.0f * s, 0.0f};
            placeEffector(f.fbik->mNode[kRightHandNode], f.rightPoint);
            placeEffector(f.fbik->mNode[kLeftHandNode], f.leftPoint);
            planSway(f, s);
            mFigures.push_back(std::move(f));
        }
    }
    ~Scene() {
        // The models before their targets, both before the setting and the resource manager.
        for (Figure& f : mFigures) {
            f.fbik.reset();
            f.target.reset();
        }
        if (mSetting != nullptr)
            cResource::release(mSetting);
    }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // Why the scene cannot be timed, or empty.
    std::string bindProblem() const {
        if (!mResources.ready())
            return "the skeleton's files could not be written";
        for (u32 i = 0; i < mFigures.size(); ++i) {
            const uFullbodyIKHuman2& m = *mFigures[i].fbik;
            if (m.mJointNum != model_fixtures::kFbikSkeletonJoints)
                return "model " + std::to_string(i) + " did not load its skeleton";
            if (m.getTargetModel() != &mFigures[i].target->unit)
                return "model " + std::to_string(i) + " refused its target";
            if (m.mIteration != kIterations)
                return "model " + std::to_string(i) + " did not take its setting";
            for (u32 k = 0; k < uFullbodyIKHuman2::kJointAssignNum; ++k)
                if (!m.mNode[k].mAssigned)
                    return "model " + std::to_string(i) + " node " + std::to_string(k) + " is unassigned";
        }
        return {};
    }

    // The targets' own moves, then the full-body models' moves.
    void frame() {
        mLastFrame = mFrame;
        mFrame = (mFrame + 1) % kPoseLoop;
        for (Figure& f : mFigures) {
            pose(f, f.poses[mLastFrame]);
            f.target->unit.updateLocalMatrix();
            f.target->unit.updateWorldMatrix();
        }
        for (Figure& f : mFigures)
            f.fbik->move();
    }
    // Only the targets' own moves, for the share of the frame that is not the full-body solve.
    void targetsOnly() {
        mLastFrame = mFrame;
        mFrame = (mFrame + 1) % kPoseLoop;
        for (Figure& f : mFigures) {
            pose(f, f.poses[mLastFrame]);
            f.target->unit.updateLocalMatrix();
            f.target->unit.updateWorldMatrix();
        }
    }

    // The first hand of the last frame further than the tolerance from its point, or a joint that is
    // not finite; empty when none. `worst` takes the largest distance seen.
    std::string handProblem(f32& worst) {
        for (u32 i = 0; i < mFigures.size(); ++i) {
            Figure& f = mFigures[i];
            for (u32 j = 0; j < f.target->unit.mJointNum; ++j)
                for (const auto& row : f.target->unit.mpJoint[j].mWmat.m)
                    for (f32 v : row)
                        if (!std::isfinite(v))
                            return "model " + std::to_string(i) + " target joint " + std::to_string(j) +
                                   " is not finite";
            const std::pair<u8, const Vector4*> hands[] = {{kRightHand, &f.rightPoint},
                                                           {kLeftHand, &f.leftPoint}};
            for (const auto& [no, point] : hands) {
                const Matrix44& m = f.target->unit.getJoint(no)->mWmat;
                const f32 dx = m.m[3][0] - point->x, dy = m.m[3][1] - point->y, dz = m.m[3][2] - point->z;
                const f32 d = std::sqrt(dx * dx + dy * dy + dz * dz);
                worst = std::max(worst, d);
                if (!(d <= kReachTolerance))
                    return "model " + std::to_string(i) + " hand " + std::to_string(no) + " is " +
                           std::to_string(d) + " from its point in loop frame " + std::to_string(mLastFrame);
            }
        }
        return {};
    }

    // How far the targets' spines are from the T-pose before the solve: zero would mean the sway
    // never reached the joints.
    f32 swayOfLastFrame() {
        f32 most = 0.0f;
        for (Figure& f : mFigures)
            most = std::max(most, std::fabs(f.fbik->mNode[kSpine2Node].mOrgMat.m[0][1]));
        return most;
    }

private:
    static void placeEffector(uFullbodyIKHuman2::Node& node, const Vector4& point) {
        node.mActive = true;
        node.mEff.m[3][0] = point.x;
        node.mEff.m[3][1] = point.y;
        node.mEff.m[3][2] = point.z;
    }

    // Worked out up front, so that a frame times the solve and not the sines.
    static void planSway(Figure& f, f32 phaseShift) {
        const Vector3 rest = model_fixtures::fbikSkeletonLayout()[0].rest;
        f.poses.resize(kPoseLoop);
        for (u32 k = 0; k < kPoseLoop; ++k) {
            const f32 p = static_cast<f32>(k) * (kTwoPi / kPoseLoop) + 0.9f * phaseShift;
            SwayPose& s = f.poses[k];
            s.spine1 = axisAngle(0.0f, 0.0f, 1.0f, 0.06f * std::sin(p));
            s.spine3 = axisAngle(1.0f, 0.0f, 0.0f, 0.05f * std::cos(p));
            s.rightCollar = axisAngle(0.0f, 0.0f, 1.0f, 0.08f * std::sin(2.0f * p));
            s.leftCollar = axisAngle(0.0f, 1.0f, 0.0f, 0.08f * std::cos(p));
            s.rightUpperArm = axisAngle(0.0f, 0.0f, 1.0f, -0.6f + 0.2f * std::sin(p));
            s.leftUpperArm = axisAngle(0.0f, 0.0f, 1.0f, 0.6f + 0.2f * std::cos(p));
            s.rootHeight = rest.y + 2.0f * std::sin(p);
        }
    }

    static void pose(Figure& f, const SwayPose& s) {
        uModel& u = f.target->unit;
        u.getJoint(kSpine1)->mQuat = s.spine1;
        u.getJoint(kSpine3)->mQuat = s.spine3;
        u.getJoint(kRightCollar)->mQuat = s.rightCollar;
        u.getJoint(kLeftCollar)->mQuat = s.leftCollar;
        u.getJoint(kRightUpperArm)->mQuat = s.rightUpperArm;
        u.getJoint(kLeftUpperArm)->mQuat = s.leftUpperArm;
        u.getJoint(kRoot)->mTrans.y = s.rootHeight;
    }

    SkeletonResources mResources;
    rFBIKSetting* mSetting = nullptr;
    std::vector<Figure> mFigures;
    u32 mFrame = 0;
    u32 mLastFrame = 0;
};

// What the check frames showed.
struct SceneCheck {
    f32 worstHand = 0.0f;
    f32 sway = 0.0f;
};

std::string sceneProblem(Scene& scene, SceneCheck& check) {
    if (std::string problem = scene.bindProblem(); !problem.empty())
        return problem;
    for (u32 f = 0; f < kWarmFrames; ++f)
        scene.frame();
    for (u32 f = 0; f < kCheckFrames; ++f) {
        scene.frame();
        if (std::string problem = scene.handProblem(check.worstHand); !problem.empty())
            return problem;
        check.sway = std::max(check.sway, scene.swayOfLastFrame());
    }
    if (check.sway < 1e-2f)
        return "the targets' spines did not sway";
    return {};
}

void BM_FullbodyIKFrame(benchmark::State& state) {
    Scene scene;
    SceneCheck check;
    if (const std::string problem = sceneProblem(scene, check); !problem.empty()) {
        state.SkipWithError(problem.c_str());
        return;
    }
    bench_support::runCountingAllocations(state, [&] { scene.frame(); });
    state.counters["models"] = static_cast<f64>(kModels);
    state.counters["worst_hand_distance"] = check.worstHand;
}
BENCHMARK(BM_FullbodyIKFrame)->Unit(benchmark::kMicrosecond);

// The targets' own moves alone: what the frame spends outside the full-body models' moves.
void BM_FullbodyIKTargetsOnly(benchmark::State& state) {
    Scene scene;
    SceneCheck check;
    if (const std::string problem = sceneProblem(scene, check); !problem.empty()) {
        state.SkipWithError(problem.c_str());
        return;
    }
    bench_support::runCountingAllocations(state, [&] { scene.targetsOnly(); });
}
BENCHMARK(BM_FullbodyIKTargetsOnly)->Unit(benchmark::kMicrosecond);

} // namespace fullbody_ik_bench

BENCHMARK_MAIN();
