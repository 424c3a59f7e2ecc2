// One frame of a crowd's legs and cloth: 50 walkers on a rolling floor of 1,800 triangles, each a
// model whose left leg (hip, knee, ankle) and right leg (hip, knee, ankle, toe) carry one general
// IK unit each with its ground check on, reaching for targets that sway around the feet and dip
// below the floor about half the time (lifted onto it) and hang above it the rest (reached): 100 IK
// units, half of three joints and half of four. Beside them 8 dancers, each a model whose hip
// swings along z and carries four strands of 8 nodes (one chain unit a dancer, 32 chains) at
// four solver passes a frame against the 8 shapes on the dancer's own body (spheres, boxes, capsules on
// the hip, the chest and the legs). A frame is what the unit manager runs: every chain unit's
// move, every model's move (the walkers' joint evaluation runs their IK units, the dancers' runs
// their swing), then every chain unit's late move, which steps its chains and writes them back.
// The goal is under 1 ms a frame with nothing allocated once running; the bench refuses to time a
// scene whose feet miss their targets or the ground, or whose strands stand still or touch nothing.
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
#include "engine/model/chain/chain_resource.h"
#include "engine/model/chain/chain_unit.h"
#include "engine/model/constraint/chain_collision_resource.h"
#include "engine/model/constraint/ik_constraint.h"
#include "engine/model/model_classes.h"
#include "engine/render/execution/render_system.h"
#include "tests/fixtures/collision/static_body_scene.h"
#include "tests/fixtures/model/chain_collision_file.h"
#include "tests/fixtures/model/chain_file.h"
#include "tests/fixtures/model/joint_table_builder.h"
#include "tests/fixtures/model/lmt_builder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace chain_ik_bench {

using namespace model_fixtures;

constexpr f32 kTwoPi = 6.2831853f;
constexpr u32 kWarmFrames = 120;
constexpr u32 kCheckFrames = 240; // frames the scene is checked over before it is timed

// The walkers: a 10 x 5 grid on the floor.
constexpr u32 kWalkerColumns = 10, kWalkerRows = 5;
constexpr u32 kWalkers = kWalkerColumns * kWalkerRows;
constexpr u32 kIKUnits = 2 * kWalkers;
constexpr f32 kWalkerSpacingX = 100.0f, kWalkerSpacingZ = 150.0f;
constexpr f32 kHipHeight = 75.0f; // of the pelvis over the floor at the walker's origin
constexpr f32 kHipHalfWidth = 10.0f;
constexpr f32 kShortBones[2] = {40.0f, 40.0f};        // the three-joint leg
constexpr f32 kLongBones[3] = {35.0f, 35.0f, 12.0f};  // the four-joint leg
constexpr f32 kHeelOffset = 10.0f;                    // the unit's default
constexpr f32 kTargetDip = 16.0f, kTargetRise = 8.0f; // of a target around its heel height
constexpr u32 kTargetLoop = 120;                      // frames of the targets' sway
constexpr u32 kFloorCells = 30;                       // a side; two triangles a cell
constexpr f32 kFloorHalf = 600.0f;
// How near a foot must come to its target, and a lifted foot's ground to the floor's surface.
constexpr f32 kReachTolerance = 0.02f;

// Joint numbers of a walker.
constexpr u8 kPelvis = 1;
constexpr u8 kShortLeg[3] = {2, 3, 4};
constexpr u8 kLongLeg[4] = {5, 6, 7, 8};

// The dancers: in a row beyond the walkers.
constexpr u32 kDancers = 8;
constexpr u32 kStrands = 4; // chains a dancer
constexpr u32 kStrandNodes = 8;
constexpr u32 kBodyShapes = 8;
constexpr u32 kSolve = 4;
constexpr f32 kDancerSpacing = 60.0f;
constexpr f32 kDancerZ = 600.0f;
constexpr f32 kDancerHipHeight = 40.0f;
constexpr f32 kStrandRootReach = 6.0f; // from the hip to a strand's first joint
constexpr f32 kStrandSegment = 2.5f;
constexpr bench_strands::StrandShape kStrandShape{kStrandNodes, kStrandRootReach, kStrandSegment, 2.0f};
constexpr f32 kHipSwing = 10.0f; // the hip's z runs from -swing to +swing and back
constexpr u32 kSwingFrames = 40; // frames each way
// Mean travel of the strand tips a frame below which the strands count as standing still.
constexpr f64 kMinTipTravel = 0.05;
// The z range every tip must cover over the check frames, of the hip's 2 x kHipSwing.
constexpr f32 kMinTipSwing = kHipSwing;

// Joint numbers of a dancer: the body, then each strand's eight.
constexpr u8 kHip = 1, kChest = 2, kHead = 3, kLeftThigh = 4, kLeftKnee = 5, kRightThigh = 6, kRightKnee = 7;
constexpr u8 strandJoint(u32 strand, u32 node) {
    return bench_strands::strandJoint(kStrandShape, strand, node);
}

void registerClassesOnce() {
    runRegistrationsOnce(registerCoreClasses, registerAppClasses, registerRenderClasses, registerModelClasses,
                         registerCollisionClasses);
}

f32 floorHeight(f32 x, f32 z) {
    return 10.0f * std::sin(x * 0.01f) * std::cos(z * 0.013f);
}

Vector3 floorPoint(u32 i, u32 k) {
    const f32 x = -kFloorHalf + 2.0f * kFloorHalf * static_cast<f32>(i) / kFloorCells;
    const f32 z = -kFloorHalf + 2.0f * kFloorHalf * static_cast<f32>(k) / kFloorCells;
    return {x, floorHeight(x, z), z, 0.0f};
}

// The height of the floor's triangles (not the curve they sample) at (x, z) inside the floor.
f32 floorSurface(f32 x, f32 z) {
    const f32 cell = 2.0f * kFloorHalf / kFloorCells;
    const f32 gx = (x + kFloorHalf) / cell, gz = (z + kFloorHalf) / cell;
    const u32 i = static_cast<u32>(gx), k = static_cast<u32>(gz);
    const f32 u = gx - static_cast<f32>(i), v = gz - static_cast<f32>(k);
    const f32 a = floorPoint(i, k).y, b = floorPoint(i + 1, k).y, c = floorPoint(i, k + 1).y,
              d = floorPoint(i + 1, k + 1).y;
    return u + v <= 1.0f ? a + u * (b - a) + v * (c - a) : d + (1.0f - u) * (c - d) + (1.0f - v) * (b - d);
}

template <class Resource> bool loadBytes(Resource& resource, std::vector<u8>& bytes) {
    DvMemoryStream in(bytes.data(), static_cast<u32>(bytes.size()), DvMemoryStream::kModeReadable);
    return resource.load(&in);
}

// ---- The walkers ----------------------------------------------------------------------------

std::vector<ModJoint> walkerJoints() {
    JointTableBuilder b;
    b.joint(kPelvis, uModel::kNoJoint, 0.0f, kHipHeight, 0.0f);
    u8 hip = static_cast<u8>(b.joints.size());
    b.joint(kShortLeg[0], 0, -kHipHalfWidth, 0.0f, 0.0f);
    for (u32 i = 0; i < 2; ++i)
        b.joint(kShortLeg[i + 1], static_cast<u8>(hip + i), 0.0f, -kShortBones[i], 0.0f);
    hip = static_cast<u8>(b.joints.size());
    b.joint(kLongLeg[0], 0, kHipHalfWidth, 0.0f, 0.0f);
    for (u32 i = 0; i < 3; ++i)
        b.joint(kLongLeg[i + 1], static_cast<u8>(hip + i), 0.0f, -kLongBones[i], 0.0f);
    return b.joints;
}

struct Walker {
    std::unique_ptr<JointTableUnit> model;
    std::unique_ptr<uCnsIK> legs[2]; // the short leg, the long leg
    Vector3 home;
};

// What a check of the walkers found: feet that stand at their targets, feet lifted onto the floor,
// and the first foot that did neither.
struct FootCount {
    u32 reached = 0;
    u32 lifted = 0;
    std::string miss;
};

class Walkers {
public:
    Walkers() {
        const std::vector<ModJoint> joints = walkerJoints();
        for (u32 i = 0; i < kWalkers; ++i) {
            Walker w;
            const f32 x =
                (static_cast<f32>(i % kWalkerColumns) - 0.5f * (kWalkerColumns - 1)) * kWalkerSpacingX;
            const f32 z = (static_cast<f32>(i / kWalkerColumns) - 0.5f * (kWalkerRows - 1)) * kWalkerSpacingZ;
            w.home = {x, floorHeight(x, z), z, 0.0f};
            w.model = std::make_unique<JointTableUnit>(joints);
            w.model->unit.mPos = w.home;
            w.model->unit.updateLocalMatrix();
            w.model->unit.updateWorldMatrix();
            for (u32 side = 0; side < 2; ++side) {
                w.legs[side] = std::make_unique<uCnsIK>();
                uCnsIK& u = *w.legs[side];
                const u32 count = side == 0 ? 3u : 4u;
                for (u32 j = 0; j < uCnsIK::kMaxJoints; ++j)
                    u.mJointInfo[j].setJointNo(j < count ? (side == 0 ? kShortLeg[j] : kLongLeg[j])
                                                         : uCnsIK::kNoJoint);
                u.mCollisionEnable = true;
                u.setModel(&w.model->unit);
            }
            mWalkers.push_back(std::move(w));
        }
        planTargets();
    }
    ~Walkers() {
        for (Walker& w : mWalkers)
            for (auto& leg : w.legs) {
                leg->detach();
                leg.reset();
            }
    }
    Walkers(const Walkers&) = delete;
    Walkers& operator=(const Walkers&) = delete;

    bool ready() const {
        for (const Walker& w : mWalkers)
            if (w.legs[0]->mJointNum != 3 || w.legs[1]->mJointNum != 4)
                return false;
        return true;
    }

    // The frame's targets, then each model's move: its joint evaluation runs the legs' units.
    void frame() {
        const Vector3* t = &mTargets[mFrame * kIKUnits];
        mLastFrame = mFrame;
        mFrame = (mFrame + 1) % kTargetLoop;
        for (Walker& w : mWalkers) {
            w.legs[0]->setEffectorPos(t[0]);
            w.legs[1]->setEffectorPos(t[1]);
            w.model->unit.updateWorldMatrix();
            t += 2;
        }
    }

    // Each foot against the target of the last frame: at the target, or (its unit reporting the
    // ground) at the heel offset over the floor right below it.
    void count(FootCount& out) const {
        const Vector3* t = &mTargets[mLastFrame * kIKUnits];
        for (u32 i = 0; i < kWalkers; ++i)
            for (u32 side = 0; side < 2; ++side, ++t) {
                const uCnsIK& u = *mWalkers[i].legs[side];
                const u8 footNo = side == 0 ? kShortLeg[2] : kLongLeg[3];
                const Matrix44& m = mWalkers[i].model->unit.getJoint(footNo)->mWmat;
                const Vector3 foot{m.m[3][0], m.m[3][1], m.m[3][2], 0.0f};
                const bool onGround = (u.mIKStatus & uCnsIK::kStatusOnGround) != 0;
                const f32 groundY = u.mGroundHitInfo.mHitPos.y;
                const f32 wantY = onGround ? groundY + kHeelOffset : t->y;
                const bool placed =
                    u.mSolved == 1 && (u.mIKStatus & uCnsIK::kStatusOutOfReach) == 0 &&
                    std::fabs(foot.x - t->x) < kReachTolerance &&
                    std::fabs(foot.z - t->z) < kReachTolerance &&
                    std::fabs(foot.y - wantY) < kReachTolerance &&
                    (!onGround || (u.mGroundHit == 1 && wantY >= t->y &&
                                   std::fabs(groundY - floorSurface(t->x, t->z)) < kReachTolerance));
                if (placed) {
                    ++(onGround ? out.lifted : out.reached);
                } else if (out.miss.empty()) {
                    out.miss = "walker " + std::to_string(i) + " leg " + std::to_string(side) + ": foot (" +
                               std::to_string(foot.x) + ", " + std::to_string(foot.y) + ", " +
                               std::to_string(foot.z) + "), target (" + std::to_string(t->x) + ", " +
                               std::to_string(t->y) + ", " + std::to_string(t->z) + "), status " +
                               std::to_string(u.mIKStatus);
                }
            }
    }

private:
    // Worked out up front, so that a frame times the units and not the sines.
    void planTargets() {
        mTargets.resize(kTargetLoop * kIKUnits);
        for (u32 f = 0; f < kTargetLoop; ++f) {
            const f32 phase = static_cast<f32>(f) * (kTwoPi / kTargetLoop);
            for (u32 i = 0; i < kWalkers; ++i)
                for (u32 side = 0; side < 2; ++side) {
                    const f32 p = phase + 0.37f * static_cast<f32>(i) + (side == 0 ? 0.0f : 0.5f * kTwoPi);
                    const Vector3& home = mWalkers[i].home;
                    const f32 x = home.x + (side == 0 ? -kHipHalfWidth : kHipHalfWidth) + 15.0f * std::sin(p);
                    const f32 z = home.z + 20.0f * std::cos(p);
                    // Below the floor for half the loop, above it (within the heel height) the rest.
                    const f32 lift = 0.5f * (kTargetRise - kTargetDip) +
                                     0.5f * (kTargetRise + kTargetDip) * std::sin(2.0f * p);
                    mTargets[f * kIKUnits + 2 * i + side] = {x, floorHeight(x, z) + kHeelOffset + lift, z,
                                                             0.0f};
                }
        }
    }

    std::vector<Walker> mWalkers;
    std::vector<Vector3> mTargets; // by frame, walker, side
    u32 mFrame = 0;
    u32 mLastFrame = 0;
};

// ---- The dancers ----------------------------------------------------------------------------

// The body with two legs, then four level strands leaving the hip towards +x, +z, -x and -z.
std::vector<ModJoint> dancerJoints() {
    JointTableBuilder b;
    b.joint(kHip, uModel::kNoJoint, 0.0f, kDancerHipHeight, 0.0f)
        .joint(kChest, 0, 0.0f, 10.0f, 0.0f)
        .joint(kHead, 1, 0.0f, 10.0f, 0.0f)
        .joint(kLeftThigh, 0, -5.0f, -4.0f, 0.0f)
        .joint(kLeftKnee, 3, 0.0f, -14.0f, 0.0f)
        .joint(kRightThigh, 0, 5.0f, -4.0f, 0.0f)
        .joint(kRightKnee, 5, 0.0f, -14.0f, 0.0f);
    bench_strands::appendStrandJoints(b, kStrandShape);
    return b.joints;
}

// Four link-spring chains: the first node fixed on its joint, each node linked to its neighbours.
std::vector<u8> strandChainFile() {
    return bench_strands::strandChainFile(kStrandShape);
}

// Eight shapes, each with its own hit code (1-8) so a contact names one.
std::vector<u8> bodyShapeFile() {
    return ccmFile(
        {ccmSphere(kHip, {0.0f, 0.0f, 0.0f}, 5.0f, 1),
         ccmBox(kHip, {0.0f, -6.0f, 0.0f}, {8.0f, 4.0f, 8.0f}, 2),
         ccmCapsule(kChest, kHead, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, 3.0f, 3),
         ccmRotatedBox(kChest, {0.0f, 2.0f, 0.0f}, {6.0f, 3.0f, 6.0f}, {0.0f, 0.7853982f, 0.0f}, 4),
         ccmCapsule(kLeftThigh, kLeftKnee, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, 3.0f, 5),
         ccmCapsule(kRightThigh, kRightKnee, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, 3.0f, 6),
         ccmSphere(kLeftKnee, {0.0f, 0.0f, 0.0f}, 3.5f, 7),
         ccmSphere(kRightKnee, {0.0f, 0.0f, 0.0f}, 3.5f, 8)});
}

// The hip's swing: a looping translation channel back, front, back.
std::vector<u8> hipSwingFile() {
    return bench_strands::hipSwingFile(kHip, kDancerHipHeight, kHipSwing, kSwingFrames);
}

// The unit counts its steps, so the figure is known to be of chains that step.
class SteppedChain : public uChain {
public:
    void stepAllChains() override {
        ++mSteps;
        uChain::stepAllChains();
    }
    u64 mSteps = 0;
};

class Dancers {
public:
    Dancers() {
        mChainBytes = strandChainFile();
        mShapeBytes = bodyShapeFile();
        mMotionBytes = hipSwingFile();
        mReady = loadBytes(mChainFile, mChainBytes) && loadBytes(mShapeFile, mShapeBytes) &&
                 loadBytes(mMotion, mMotionBytes);
        if (!mReady)
            return;
        mModelFile = std::make_unique<JointTableModel>(dancerJoints());
        for (u32 i = 0; i < kDancers; ++i) {
            auto model = std::make_unique<uModel>();
            auto chain = std::make_unique<SteppedChain>();
            model->setBeFlag(cUnit::kBeAlive);
            chain->setBeFlag(cUnit::kBeAlive);
            const f32 x = (static_cast<f32>(i) - 0.5f * (kDancers - 1)) * kDancerSpacing;
            model->mPos = {x, floorHeight(x, kDancerZ), kDancerZ, 0.0f};
            model->updateLocalMatrix();
            model->setModel(mModelFile->get());
            model->setMotionList(&mMotion, 0);
            model->setMotion(0x000, 0.0f, 0.0f, 1.0f, 0);
            model->updateWorldMatrix();
            chain->mCP.mSolve = kSolve;
            chain->mpColModel = model.get();
            chain->setCollisionResource(&mShapeFile);
            chain->mpModel = model.get();
            chain->setChainResource(&mChainFile);
            mModels.push_back(std::move(model));
            mChains.push_back(std::move(chain));
        }
        mTips.resize(kDancers * kStrands);
        mSwingRanges.resize(kDancers * kStrands);
    }
    ~Dancers() {
        // The chains let go of the models and resources before they go.
        mChains.clear();
        for (auto& model : mModels)
            model->setMotionList(nullptr, 0);
    }
    Dancers(const Dancers&) = delete;
    Dancers& operator=(const Dancers&) = delete;

    bool ready() const { return mReady; }
    // After a frame: every chain built and the body's shapes in use.
    std::string bindProblem() const {
        for (u32 i = 0; i < mChains.size(); ++i) {
            const SteppedChain& c = *mChains[i];
            for (u32 s = 0; s < kStrands; ++s)
                if (!c.chainBuilt(s))
                    return "dancer " + std::to_string(i) + " chain " + std::to_string(s) + " was not built";
            if (c.mStaticColEnable == 0 || c.mColShapeNum != kBodyShapes)
                return "dancer " + std::to_string(i) + " has " + std::to_string(c.mColShapeNum) +
                       " shapes in use";
        }
        return {};
    }

    void move() {
        for (auto& chain : mChains)
            chain->move();
        for (auto& model : mModels)
            model->move();
    }
    void lateMove() {
        for (auto& chain : mChains)
            chain->lateMove();
    }

    u64 steps() const {
        u64 n = 0;
        for (const auto& chain : mChains)
            n += chain->mSteps;
        return n;
    }
    // Units whose chains touched a body shape in the last frame.
    u32 touching() const {
        u32 n = 0;
        for (const auto& chain : mChains)
            n += chain->mLastContactId != uChain::kNoContact ? 1u : 0u;
        return n;
    }
    // The mean distance the strand tips moved since the last call.
    f64 tipTravel() {
        f64 sum = 0.0;
        u32 k = 0;
        for (const auto& chain : mChains)
            for (u32 s = 0; s < kStrands; ++s, ++k) {
                const Vector4& p = chain->mpNodeStates[s][kStrandNodes - 1].mPos;
                const f32 dx = p.x - mTips[k].x, dy = p.y - mTips[k].y, dz = p.z - mTips[k].z;
                sum += std::sqrt(dx * dx + dy * dy + dz * dz);
                mTips[k] = p;
            }
        return sum / static_cast<f64>(k);
    }
    // The narrowest range of z a tip has covered since the call with `reset`, which starts the
    // ranges again.
    f32 narrowestSwing(bool reset) {
        f32 narrowest = 1e30f;
        u32 k = 0;
        for (const auto& chain : mChains)
            for (u32 s = 0; s < kStrands; ++s, ++k) {
                const f32 z = chain->mpNodeStates[s][kStrandNodes - 1].mPos.z;
                Vector4& r = mSwingRanges[k]; // x the least, y the greatest
                if (reset) {
                    r.x = r.y = z;
                } else {
                    r.x = std::min(r.x, z);
                    r.y = std::max(r.y, z);
                }
                narrowest = std::min(narrowest, r.y - r.x);
            }
        return narrowest;
    }
    // The tips hang below their roots: the strands fell rather than stood out level or flew off.
    bool hanging() const {
        for (const auto& chain : mChains)
            for (u32 s = 0; s < kStrands; ++s) {
                const Vector4& root = chain->mpNodeStates[s][0].mPos;
                const Vector4& tip = chain->mpNodeStates[s][kStrandNodes - 1].mPos;
                if (!std::isfinite(tip.x) || !std::isfinite(tip.y) || !std::isfinite(tip.z) ||
                    !(tip.y < root.y - 1.0f))
                    return false;
            }
        return true;
    }

private:
    std::vector<u8> mChainBytes, mShapeBytes, mMotionBytes;
    ChainResource mChainFile;
    rChainCollision mShapeFile;
    rMotionList mMotion;
    std::unique_ptr<JointTableModel> mModelFile;
    std::vector<std::unique_ptr<uModel>> mModels;
    std::vector<std::unique_ptr<SteppedChain>> mChains;
    std::vector<Vector4> mTips;
    std::vector<Vector4> mSwingRanges;
    bool mReady = false;
};

// ---- The scene ------------------------------------------------------------------------------

// The floor as one static body in a collision system of its own, the global instance while it
// lives.
class RollingFloor {
public:
    RollingFloor() : mScene(rollingFloorSpec()) {}

    bool ready() const { return mScene.ready(); }

private:
    static collision_fixtures::SbcMeshSpec rollingFloorSpec() {
        collision_fixtures::SbcMeshSpec spec;
        std::vector<collision_fixtures::SoupTriangle> faces;
        for (u32 i = 0; i < kFloorCells; ++i)
            for (u32 k = 0; k < kFloorCells; ++k) {
                const Vector3 a = floorPoint(i, k), b = floorPoint(i + 1, k), c = floorPoint(i, k + 1),
                              d = floorPoint(i + 1, k + 1);
                // Wound to face up, as the casts meet them from above.
                faces.push_back({{a, c, b}});
                faces.push_back({{b, c, d}});
            }
        spec.parts = {faces};
        return spec;
    }

    collision_fixtures::StaticBodyScene mScene;
};

struct Scene {
    Scene() { registerClassesOnce(); }

    // The unit manager's order: the moves, then the late moves.
    void frame() {
        dancers.move();
        walkers.frame();
        dancers.lateMove();
    }

    RollingFloor floor; // the collision system outlives the units that probe it
    Walkers walkers;
    Dancers dancers;
};

// What the check frames showed.
struct SceneCheck {
    FootCount feet;
    f64 tipTravel = 0.0;       // mean a tip a frame
    f32 narrowestSwing = 0.0f; // the z range the least swung tip covered
};

// Runs the scene over the check frames; the reason it must not be timed, or empty.
std::string sceneProblem(Scene& scene, SceneCheck& check) {
    FootCount& feet = check.feet;
    if (!scene.floor.ready())
        return "the floor was refused";
    if (!scene.walkers.ready())
        return "an IK unit's chain did not bind";
    if (!scene.dancers.ready())
        return "the dancers' resources were refused";
    for (u32 i = 0; i < kWarmFrames; ++i)
        scene.frame();
    if (std::string problem = scene.dancers.bindProblem(); !problem.empty())
        return problem;
    const u64 stepsBefore = scene.dancers.steps();
    scene.dancers.tipTravel();
    scene.dancers.narrowestSwing(true);
    f64 travel = 0.0;
    u32 touchingFrames = 0;
    for (u32 f = 0; f < kCheckFrames; ++f) {
        scene.frame();
        scene.walkers.count(feet);
        if (!feet.miss.empty())
            return "a foot missed its target and the ground: " + feet.miss;
        travel += scene.dancers.tipTravel();
        touchingFrames += scene.dancers.touching();
        check.narrowestSwing = scene.dancers.narrowestSwing(false);
    }
    check.tipTravel = travel / kCheckFrames;
    if (feet.reached == 0 || feet.lifted == 0)
        return "the targets did not take the feet both above and below the floor";
    if (scene.dancers.steps() - stepsBefore != static_cast<u64>(kCheckFrames) * kDancers)
        return "a chain unit did not step every frame";
    // Jitter against the shapes moves the tips too: the hip's swing must carry every one along.
    if (check.tipTravel < kMinTipTravel || check.narrowestSwing < kMinTipSwing)
        return "the strands do not follow the hips: a tip swung " + std::to_string(check.narrowestSwing) +
               " along z";
    if (!scene.dancers.hanging())
        return "the strands do not hang from the hips";
    // Each unit's strands touch the body in most frames.
    if (touchingFrames < kCheckFrames * kDancers / 2)
        return "the strands touched the body in only " + std::to_string(touchingFrames) + " unit frames of " +
               std::to_string(kCheckFrames * kDancers);
    return {};
}

void BM_ChainIKFrame(benchmark::State& state) {
    Scene scene;
    SceneCheck check;
    if (const std::string problem = sceneProblem(scene, check); !problem.empty()) {
        state.SkipWithError(problem.c_str());
        return;
    }
    u64 frames = 0, touching = 0;
    bench_support::runCountingAllocations(state, [&] {
        scene.frame();
        ++frames;
        touching += scene.dancers.touching();
    });
    const f64 checked = static_cast<f64>(check.feet.reached + check.feet.lifted);
    state.counters["ik_units"] = static_cast<f64>(kIKUnits);
    state.counters["chains"] = static_cast<f64>(kDancers * kStrands);
    state.counters["feet_lifted_share"] = static_cast<f64>(check.feet.lifted) / checked;
    state.counters["tip_travel_per_frame"] = check.tipTravel;
    state.counters["narrowest_tip_swing"] = check.narrowestSwing;
    state.counters["touching_units_per_frame"] = frames != 0 ? static_cast<f64>(touching) / frames : 0.0;
}
BENCHMARK(BM_ChainIKFrame)->Unit(benchmark::kMicrosecond);

// The two halves apart: the walkers' IK frame, and the dancers' chain frame.
void BM_ChainIKWalkersOnly(benchmark::State& state) {
    Scene scene;
    SceneCheck check;
    if (const std::string problem = sceneProblem(scene, check); !problem.empty()) {
        state.SkipWithError(problem.c_str());
        return;
    }
    bench_support::runCountingAllocations(state, [&] { scene.walkers.frame(); });
}
BENCHMARK(BM_ChainIKWalkersOnly)->Unit(benchmark::kMicrosecond);

void BM_ChainIKDancersOnly(benchmark::State& state) {
    Scene scene;
    SceneCheck check;
    if (const std::string problem = sceneProblem(scene, check); !problem.empty()) {
        state.SkipWithError(problem.c_str());
        return;
    }
    bench_support::runCountingAllocations(state, [&] {
        scene.dancers.move();
        scene.dancers.lateMove();
    });
}
BENCHMARK(BM_ChainIKDancersOnly)->Unit(benchmark::kMicrosecond);

} // namespace chain_ik_bench

BENCHMARK_MAIN();
