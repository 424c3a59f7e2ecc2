#include "engine/model/chain/chain_constraint.h"
#include "engine/model/chain/chain_resource.h"
#include "engine/model/chain/tests/chain_kernel_test_rig.h"

#include "tests/fixtures/model/joint_table_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

// Named: a unity batch shares one anonymous namespace between the test files.
namespace chain_driver_test {

using chain_kernel_rig::expectRows;
using chain_kernel_rig::expectVec;
using chain_kernel_rig::identity;
using chain_kernel_rig::translated;
using chain_kernel_rig::turnZ;
using chain_kernel_rig::v3;
using chain_kernel_rig::v4;
using model_fixtures::JointTableBuilder;

constexpr f32 kTol = 2e-5f;
constexpr f32 kPi = 3.14159265f;

// A node record: joint number, flags and linked joint numbers.
ChainNode nodeRecord(u16 jointNo, u8 flags, std::vector<u8> links) {
    ChainNode n;
    std::memset(&n, 0, sizeof(n));
    n.mJointNo = jointNo;
    n.mFlags = flags;
    n.mLinkNum = static_cast<u8>(links.size());
    for (u32 k = 0; k < links.size() && k < ChainNode::kMaxLinks; ++k)
        n.mLinkJointNo[k] = links[k];
    n.mMass = 1.0f;
    return n;
}

// Puts the engine's shared generator back.
struct SharedRandomGuard {
    SharedRandomGuard() : saved(gRandom) {}
    ~SharedRandomGuard() { gRandom = saved; }
    XorShiftRandom saved;
};

// A chain unit over a joint-table model, a chain resource whose block the rig lays out (the chain
// records first, then each chain's nodes), work nodes and pose buffers by joint index. The rig owns
// all of it and takes it back from the unit before the unit goes.
struct DriverRig {
    DriverRig(const JointTableBuilder& joints, const std::vector<std::vector<ChainNode>>& chains)
        : built(joints.buildUnit()), work(chains.size()) {
        uModel& m = built->unit;
        m.mModelStatus |= uModel::kStatusJointsComputed;
        const u32 count = static_cast<u32>(chains.size());
        u32 offset = count * sizeof(ChainInfo);
        for (u32 c = 0; c < count; ++c) {
            ChainInfo* info = reinterpret_cast<ChainInfo*>(storage) + c;
            std::memset(info, 0, sizeof(*info));
            info->mNodeNum = static_cast<u8>(chains[c].size());
            info->mNodeOffset = static_cast<s32>(offset - c * sizeof(ChainInfo));
            info->mGravityScale = info->mTimeRate = info->mDampingScale = 1.0f;
            std::memcpy(storage + offset, chains[c].data(), chains[c].size() * sizeof(ChainNode));
            offset += static_cast<u32>(chains[c].size() * sizeof(ChainNode));
            work[c].resize(chains[c].size());
            workPointers.push_back(work[c].data());
        }
        resource.mChainNum = count;
        resource.mpBlock = storage;
        resource.mBlockBytes = offset;
        in.resize(m.mJointNum);
        out.resize(m.mJointNum);
        std::memcpy(table, m.mpJointNoTable, sizeof(table));

        unit.mpModel = &m;
        unit.mpChain = &resource;
        unit.mNodeWork = workPointers.data();
        unit.mCP.mChainInfoNum = count;
        unit.mJointIn = in.data();
        unit.mJointOut = out.data();
        unit.mJointNoTable = table;
        unit.mJointNum = m.mJointNum;
    }
    ~DriverRig() {
        unit.mpModel = nullptr;
        unit.mpChain = nullptr;
        unit.mNodeWork = nullptr;
        unit.mJointIn = unit.mJointOut = nullptr;
        unit.mJointNoTable = nullptr;
        resource.mpBlock = nullptr;
        resource.mChainNum = 0;
    }

    uModel::Joint* joint(u32 no) { return built->unit.getJoint(static_cast<s32>(no)); }
    ChainInfo& info(u32 c) { return reinterpret_cast<ChainInfo*>(storage)[c]; }
    ChainNode& node(u32 c, u32 i) { return const_cast<ChainNode*>(chainNodesOf(&info(c)))[i]; }
    ChainNodeWork& w(u32 c, u32 i) { return work[c][i]; }

    SharedRandomGuard randomGuard;
    std::unique_ptr<model_fixtures::JointTableUnit> built;
    alignas(16) u8 storage[2048];
    rCnsChain resource;
    std::vector<std::vector<ChainNodeWork>> work;
    std::vector<ChainNodeWork*> workPointers;
    std::vector<JointPose> in;
    std::vector<JointPose> out;
    u8 table[256];
    uCnsChain unit;
};

// ---- set-up ----

// Joints (number: parent, world place): 10 a root scaled by 2 at the origin; 11 under 10 at
// (0, -2, 0), turned a quarter about z; 12 under 11 at (0, -4, 0), turned a quarter about x; 21 under 10 at
// (3, -2, 0); 30 and 31 roots at (5, 0, 0) and (0, 0, 5).
JointTableBuilder skeleton() {
    JointTableBuilder b;
    b.joint(10, 255).joint(11, 0).joint(12, 1).joint(21, 0).joint(30, 255).joint(31, 255);
    return b;
}

void placeSkeleton(DriverRig& rig) {
    Matrix44 scaled = identity();
    scaled.m[0][0] = scaled.m[1][1] = scaled.m[2][2] = 2.0f;
    rig.joint(10)->mWmat = scaled;
    rig.joint(11)->mWmat = translated(turnZ(1.5707963f), 0, -2, 0);
    // A quarter about x: y to z.
    Matrix44 turnedX = identity();
    turnedX.m[1][1] = turnedX.m[2][2] = 0.0f;
    turnedX.m[1][2] = 1.0f;
    turnedX.m[2][1] = -1.0f;
    rig.joint(12)->mWmat = translated(turnedX, 0, -4, 0);
    rig.joint(21)->mWmat = translated(identity(), 3, -2, 0);
    rig.joint(30)->mWmat = translated(identity(), 5, 0, 0);
    rig.joint(31)->mWmat = translated(identity(), 0, 0, 5);
}

// Chain 0: nodes on 10 (fixed, linked to 11), 11 (linked to 12, 21, 10), 12 (linked to 31, which
// no node carries, and 11), 21 (linked to 11), 30 (no links). Chain 1 names joint 98, which the
// model lacks.
std::vector<std::vector<ChainNode>> setupChains() {
    return {{nodeRecord(10, ChainNode::kFlagFixed, {11}), nodeRecord(11, 0, {12, 21, 10}),
             nodeRecord(12, 0, {31, 11}), nodeRecord(21, 0, {11}), nodeRecord(30, 0, {})},
            {nodeRecord(10, 0, {11}), nodeRecord(98, 0, {})}};
}

void presetWork(DriverRig& rig) {
    for (auto& chain : rig.work)
        for (ChainNodeWork& w : chain) {
            w.mVelocity = w.mForce = w.mPos = v4(7, 7, 7);
            w.mMatrix = translated(turnZ(2.0f), 7, 7, 7);
            w.mRole = 5;
            for (s32& n : w.mLinkNode)
                n = 7;
        }
}

struct LinkExpect {
    s32 node, type;
    f32 length, bend;
    Vector3 dir;
};

struct NodeExpect {
    const char* name;
    Vector3 pos;
    s32 role;
    std::vector<LinkExpect> links;
};

TEST(ChainSetupLinksTest, SortsLinksByDepthAndClassifiesNodesAndLinks) {
    DriverRig rig(skeleton(), setupChains());
    placeSkeleton(rig);
    presetWork(rig);
    rig.unit.mCP.mChainInfoNum = 0;
    rig.unit.mJointNum = 0;
    rig.unit.setupLinks();
    EXPECT_EQ(rig.unit.mCP.mChainInfoNum, 2u);
    EXPECT_EQ(rig.unit.mJointNum, 6u);

    const s32 kUp = ChainNodeWork::kLinkShallower, kSame = ChainNodeWork::kLinkSameDepth,
              kDown = ChainNodeWork::kLinkDeeper;
    const NodeExpect nodes[] = {
        // Its only link is deeper: a root. The rest direction is in its own (scaled) axes.
        {"joint 10", v3(0, 0, 0), ChainNodeWork::kRoleRoot, {{1, kDown, 2, 2, v3(0, -1, 0)}}},
        // Sorted 10, 21, 12: shallower, same depth, deeper. Directions in 11's turned axes; the
        // bone to 10 measured in 10's unscaled units.
        {"joint 11",
         v3(0, -2, 0),
         ChainNodeWork::kRoleInner,
         {{0, kUp, 2, 1, v3(1, 0, 0)}, {3, kSame, 3, 3, v3(0, -1, 0)}, {2, kDown, 2, 2, v3(-1, 0, 0)}}},
        // Sorted 31, 11: both shallower, a tip. No node carries 31: the old index stays.
        // Directions in 12's axes turned about x.
        {"joint 12",
         v3(0, -4, 0),
         ChainNodeWork::kRoleTip,
         {{7, kUp, std::sqrt(41.0f), std::sqrt(41.0f), v3(0, 5 / std::sqrt(41.0f), -4 / std::sqrt(41.0f))},
          {1, kUp, 2, 2, v3(0, 0, -1)}}},
        // Linked only at its own depth: a tip.
        {"joint 21", v3(3, -2, 0), ChainNodeWork::kRoleTip, {{1, kSame, 3, 3, v3(-1, 0, 0)}}},
        {"joint 30", v3(5, 0, 0), ChainNodeWork::kRoleRoot, {}},
    };
    for (u32 i = 0; i < 5; ++i) {
        const NodeExpect& e = nodes[i];
        const ChainNodeWork& w = rig.w(0, i);
        expectVec(w.mPos, e.pos, kTol, e.name);
        expectVec(w.mOldPos, e.pos, kTol, e.name);
        expectVec(w.mVelocity, v3(0, 0, 0), 0.0f, e.name);
        expectVec(w.mForce, v3(0, 0, 0), 0.0f, e.name);
        expectRows(w.mMatrix, identity(), 4, 0.0f, e.name);
        EXPECT_EQ(w.mRole, e.role) << e.name;
        EXPECT_EQ(w.mJointNo, rig.node(0, i).mJointNo) << e.name;
        for (u32 k = 0; k < e.links.size(); ++k) {
            const LinkExpect& l = e.links[k];
            EXPECT_EQ(w.mLinkNode[k], l.node) << e.name << " link " << k;
            EXPECT_EQ(w.mLinkType[k], l.type) << e.name << " link " << k;
            EXPECT_NEAR(w.mLinkLength[k], l.length, kTol) << e.name << " link " << k;
            EXPECT_NEAR(w.mBendLength[k], l.bend, kTol) << e.name << " link " << k;
            expectVec(w.mLinkDir[k], l.dir, kTol, e.name);
        }
    }
    // The chain naming a missing joint is left as it was.
    for (u32 i = 0; i < 2; ++i) {
        expectVec(rig.w(1, i).mPos, v3(7, 7, 7), 0.0f, "chain 1");
        EXPECT_EQ(rig.w(1, i).mRole, 5);
    }
}

TEST(ChainSetupLinksTest, EqualDepthsKeepTheirOrderAndNoMoreThanFourLinksAreRead) {
    // Node 1 names nine links; the four read are all roots (depth 0) and stay in record order.
    std::vector<std::vector<ChainNode>> chains = {
        {nodeRecord(10, 0, {}), nodeRecord(11, 0, {10, 30, 31, 10}), nodeRecord(30, 0, {})}};
    chains[0][1].mLinkNum = 9;
    DriverRig rig(skeleton(), chains);
    placeSkeleton(rig);
    presetWork(rig);
    rig.unit.setupLinks();
    const ChainNodeWork& w = rig.w(0, 1);
    // 31 is on no node: its entry keeps the old index.
    const s32 nodes[] = {0, 2, 7, 0};
    const f32 lengths[] = {2, std::sqrt(29.0f), std::sqrt(29.0f), 2};
    for (u32 k = 0; k < ChainNode::kMaxLinks; ++k) {
        EXPECT_EQ(w.mLinkNode[k], nodes[k]) << k;
        EXPECT_NEAR(w.mLinkLength[k], lengths[k], kTol) << k;
        EXPECT_EQ(w.mLinkType[k], ChainNodeWork::kLinkShallower) << k;
    }
    EXPECT_EQ(w.mRole, ChainNodeWork::kRoleTip);
    EXPECT_EQ(w.mJointNo, 11);
}

TEST(ChainSetupLinksTest, DoesNothingUntilTheUnitAndModelAreReady) {
    struct Case {
        const char* name;
        bool forcedInvalid;
        bool jointsComputed;
    };
    const Case cases[] = {{"forced invalid", true, true}, {"joints not built", false, false}};
    for (const Case& tc : cases) {
        DriverRig rig(skeleton(), setupChains());
        placeSkeleton(rig);
        presetWork(rig);
        rig.unit.mForcedInvalid = tc.forcedInvalid ? 1 : 0;
        if (!tc.jointsComputed)
            rig.built->unit.mModelStatus &= ~uModel::kStatusJointsComputed;
        const XorShiftRandom before = gRandom;
        rig.unit.setupLinks();
        expectVec(rig.w(0, 1).mPos, v3(7, 7, 7), 0.0f, tc.name);
        EXPECT_EQ(rig.w(0, 1).mRole, 5) << tc.name;
        EXPECT_EQ(gRandom.w, before.w) << tc.name;
    }
}

TEST(ChainSetupLinksTest, LeavesTheUnitsGeneratorAndTheSharedOneAlone) {
    DriverRig rig(skeleton(), setupChains());
    placeSkeleton(rig);
    rig.unit.mRandom.seed(5);
    const XorShiftRandom shared = gRandom;
    rig.unit.setupLinks();
    EXPECT_EQ(rig.unit.mRandom.w, XorShiftRandom(5).w);
    EXPECT_EQ(gRandom.w, shared.w);
}

// ---- the driver ----

// Two nodes: node 0 fixed on joint 10, node 1 free on joint 11, neither linked; the chain's kind
// has no force kernel, so a force put on node 1 stays through the iterations.
struct SolveRig : DriverRig {
    SolveRig() : DriverRig(skeleton(), {{nodeRecord(10, ChainNode::kFlagFixed, {}), nodeRecord(11, 0, {})}}) {
        info(0).mType = 0;
        in[0].mMatrix = translated(identity(), 4, 4, 4);
        w(0, 0).mRole = w(0, 1).mRole = ChainNodeWork::kRoleRoot;
        w(0, 1).mPos = v4(0, -2, 0);
        w(0, 1).mVelocity = v4(0, 0, 2);
        w(0, 1).mForce = v4(1, 0, 0);
        node(0, 1).mDamping = 0.5f;
        unit.mCP.mStep = 1.0f;
        unit.mCP.mRandomDumpingFlag = 0;
    }
};

TEST(ChainSolveTest, IntegratesTheChainsStepInEqualSubStepsThenDamps) {
    struct Case {
        const char* name;
        u32 solve;
        f32 timeRate;
        Vector3 pos, velocity;
    };
    const Case cases[] = {
        // h = 1 / 4: v runs 0.25 .. 1 on x, x moves by 0.25 (0.25 + 0.5 + 0.75 + 1); damped by 0.5.
        {"two iterations", 2, 1.0f, v3(0.625f, -2, 2), v3(0.5f, 0, 1)},
        // s = 0.5, h = 1 / 8; damped by 1 - 0.5 x 0.5.
        {"half the time rate", 2, 0.5f, v3(0.15625f, -2, 1), v3(0.375f, 0, 1.5f)},
        // No iteration: no integration, but the damping and the pose output still run.
        {"no iterations", 0, 1.0f, v3(0, -2, 0), v3(0, 0, 1)},
    };
    for (const Case& tc : cases) {
        SolveRig rig;
        rig.unit.mCP.mSolve = tc.solve;
        rig.info(0).mTimeRate = tc.timeRate;
        rig.unit.solveChain(0);
        expectVec(rig.w(0, 1).mPos, tc.pos, kTol, tc.name);
        expectVec(rig.w(0, 1).mVelocity, tc.velocity, kTol, tc.name);
        expectVec(rig.w(0, 1).mOldPos, tc.pos, kTol, tc.name);
        // The fixed node is placed on its joint's animated position.
        expectVec(rig.w(0, 0).mPos, v3(4, 4, 4), 0.0f, tc.name);
    }
}

TEST(ChainSolveTest, WithoutWorldTranslationFreeNodesAreCarriedByTheModel) {
    SolveRig rig;
    rig.unit.mCP.mSolve = 0;
    rig.unit.mCP.mTransApplyWorld = 0;
    rig.unit.mMoveDelta = v3(1, 2, 3);
    rig.unit.solveChain(0);
    expectVec(rig.w(0, 1).mPos, v3(1, 0, 3), 0.0f, "free node");
    expectVec(rig.w(0, 0).mPos, v3(4, 4, 4), 0.0f, "fixed node");
}

TEST(ChainSolveTest, WithExternalForcesOffTheClockStandsAndNoForceIsSet) {
    SolveRig rig;
    rig.unit.mCP.mSolve = 0;
    rig.unit.mCP.mRandomTimer = 5.0f;
    rig.unit.mCP.mRandomPhase = 0.3f;
    rig.unit.mCP.mConstantExforce = v3(1, 1, 1);
    for (u32 i = 0; i < 2; ++i)
        rig.w(0, i).mExforce = v4(1, 1, 1);
    rig.unit.solveChain(0);
    EXPECT_EQ(rig.unit.mCP.mRandomTimer, 5.0f);
    EXPECT_EQ(rig.unit.mCP.mRandomPhase, 0.3f);
    for (u32 i = 0; i < 2; ++i)
        expectVec(rig.w(0, i).mExforce, v3(0, 0, 0), 0.0f, "external force");
}

// The r draws the unit's own generator gives, in order.
struct Draws {
    explicit Draws(XorShiftRandom r) : random(r) {}
    f32 next() { return static_cast<f32>(random.next() & 0xFFFFu) / 65536.0f; }
    XorShiftRandom random;
};

TEST(ChainSolveTest, TheRandomForceIsDrawnFromTheUnitsGeneratorWhenTheClockRunsOut) {
    struct Case {
        const char* name;
        bool perNode;      // mRandomDumpingFlag
        f32 forceStep;     // mRandomForceStep
        f32 expectedPhase; // after the step
    };
    const Case cases[] = {
        {"a force per node", true, 10.0f, kPi / 10.0f},
        {"one force per chain", false, 10.0f, kPi / 10.0f},
        {"a short wave stays at its peak", true, 3.0f, kPi / 2.0f},
    };
    const Vector3 amp = v3(2, 4, 8);
    for (const Case& tc : cases) {
        SolveRig rig;
        rig.unit.mCP.mSolve = 0;
        rig.unit.mCP.mExforceFlag = 1;
        rig.unit.mCP.mExforceApplyWorld = 1;
        rig.unit.mCP.mRandomDumpingFlag = tc.perNode ? 1 : 0;
        rig.unit.mCP.mRandomForceStep = tc.forceStep;
        rig.unit.mCP.mRandomExforce = amp;
        rig.unit.mCP.mConstantExforce = v3(1, 0, 0);
        rig.unit.mRandom.seed(99);
        Draws draws(rig.unit.mRandom);
        const XorShiftRandom shared = gRandom;

        rig.unit.solveChain(0);
        EXPECT_EQ(rig.unit.mCP.mRandomTimer, tc.forceStep) << tc.name;
        EXPECT_NEAR(rig.unit.mCP.mRandomPhase, tc.expectedPhase, 1e-6f) << tc.name;
        const f32 wave = std::sin(tc.expectedPhase);
        Vector3 sample[2];
        Vector3 chainSample{draws.next() * amp.x, draws.next() * amp.y, draws.next() * amp.z, 0};
        for (u32 i = 0; i < 2; ++i) {
            if (tc.perNode)
                sample[i] = {draws.next() * amp.x, draws.next() * amp.y, draws.next() * amp.z, 0};
            else
                sample[i] = chainSample;
            expectVec(rig.w(0, i).mRandomForce, sample[i], 1e-6f, tc.name);
            expectVec(rig.w(0, i).mExforce,
                      v3(1 + sample[i].x * wave, sample[i].y * wave, sample[i].z * wave), 1e-5f, tc.name);
        }
        EXPECT_EQ(gRandom.w, shared.w) << tc.name << ": the shared generator is not drawn from";
    }
}

TEST(ChainSolveTest, TheExternalForceIsInTheModelsAxesUnlessWorld) {
    for (bool world : {false, true}) {
        SolveRig rig;
        rig.unit.mCP.mSolve = 0;
        rig.unit.mCP.mExforceFlag = 1;
        rig.unit.mCP.mExforceApplyWorld = world ? 1 : 0;
        rig.unit.mCP.mConstantExforce = v3(1, 0, 0);
        rig.unit.mCP.mRandomTimer = 5.0f;
        rig.unit.mModelRot = turnZ(1.5707963f);
        rig.unit.solveChain(0);
        // The clock ran one step without running out: no draw.
        EXPECT_EQ(rig.unit.mCP.mRandomTimer, 4.0f);
        expectVec(rig.w(0, 1).mRandomForce, v3(0, 0, 0), 0.0f, "no sample");
        expectVec(rig.w(0, 1).mExforce, world ? v3(1, 0, 0) : v3(0, 1, 0), kTol, world ? "world" : "model");
    }
}

TEST(ChainSolveTest, AChainWithAJointTheModelLacksIsNotStepped) {
    for (bool linked : {false, true}) {
        SolveRig rig;
        ChainNode& n = rig.node(0, 1);
        if (linked) {
            n.mLinkNum = 1;
            n.mLinkJointNo[0] = 98;
        } else {
            n.mJointNo = 98;
        }
        rig.unit.solveChain(0);
        const char* name = linked ? "linked joint missing" : "node joint missing";
        expectVec(rig.w(0, 1).mPos, v3(0, -2, 0), 0.0f, name);
        expectVec(rig.w(0, 0).mPos, v3(0, 0, 0), 0.0f, name);
        expectVec(rig.w(0, 1).mVelocity, v3(0, 0, 2), 0.0f, name);
    }
}

// ---- integration and damping ----

TEST(ChainIntegrationTest, AMassDividesTheForceElseItIsAnAcceleration) {
    struct Case {
        const char* name;
        f32 mass;
        f32 velocity; // on x after a sub-step of 0.5 under a force of 2
    };
    const Case cases[] = {{"mass 2", 2.0f, 0.5f}, {"mass 0", 0.0f, 1.0f}, {"negative mass", -1.0f, 1.0f}};
    for (const Case& tc : cases) {
        chain_kernel_rig::KernelRig rig(2);
        rig.node(0).mFlags = ChainNode::kFlagFixed;
        rig.node(1).mMass = tc.mass;
        for (u32 i = 0; i < 2; ++i) {
            rig.w(i).mForce = v4(2, 0, 0);
            rig.w(i).mPos = v4(1, 1, 1);
        }
        chainIntegrate(rig.context(), 0.5f);
        expectVec(rig.w(1).mVelocity, v3(tc.velocity, 0, 0), 0.0f, tc.name);
        expectVec(rig.w(1).mPos, v3(1 + tc.velocity * 0.5f, 1, 1), 0.0f, tc.name);
        expectVec(rig.w(0).mPos, v3(1, 1, 1), 0.0f, tc.name);
        expectVec(rig.w(0).mVelocity, v3(0, 0, 0), 0.0f, tc.name);
    }
}

TEST(ChainIntegrationTest, DampingDrawsOncePerNodeFromTheContextsGenerator) {
    for (bool randomDamping : {false, true}) {
        chain_kernel_rig::KernelRig rig(2);
        rig.node(0).mFlags = ChainNode::kFlagFixed;
        rig.node(0).mDamping = 0.5f;
        rig.chain.info.mDampingScale = 2.0f;
        rig.block.mCP.mSpeedDump = 0.5f;
        rig.block.mCP.mRandomDumpingFlag = randomDamping ? 1 : 0;
        for (u32 i = 0; i < 2; ++i)
            rig.w(i).mVelocity = v4(1, 2, 4);
        Draws draws(rig.random);
        chainDamp(rig.context(), 0.5f);
        // delta = 2 x 0.5 = 1 over s = 0.5; node 0 also loses 0.5 x 0.5 to its own damping, fixed
        // as it is.
        const f32 k0 = 0.75f * (1.0f - (randomDamping ? draws.next() : 1.0f) * 0.5f);
        const f32 k1 = 1.0f - (randomDamping ? draws.next() : 1.0f) * 0.5f;
        const char* name = randomDamping ? "random" : "plain";
        expectVec(rig.w(0).mVelocity, v3(k0, 2 * k0, 4 * k0), 1e-6f, name);
        expectVec(rig.w(1).mVelocity, v3(k1, 2 * k1, 4 * k1), 1e-6f, name);
    }
}

TEST(ChainIntegrationTest, RandomUnitsComeFromTheContextOnly) {
    chain_kernel_rig::KernelRig rig(1);
    ChainKernelContext c = rig.context();
    Draws draws(rig.random);
    for (u32 i = 0; i < 4; ++i) {
        const f32 r = chainRandomUnit(c);
        EXPECT_EQ(r, draws.next());
        EXPECT_GE(r, 0.0f);
        EXPECT_LE(r, 65535.0f / 65536.0f);
    }
    c.random = nullptr;
    const XorShiftRandom shared = gRandom;
    EXPECT_EQ(chainRandomUnit(c), 0.0f);
    EXPECT_EQ(gRandom.w, shared.w);
}

} // namespace chain_driver_test
