/*
 * Runs single calls of a chain group's integrate() and solveLength() and compares the nodes with
 * values worked by hand. Chain builds a unit with one attached group; a test then sets attributes
 * and coefficients, puts the nodes down with place() or moving(), makes the call and reads the
 * nodes back. Velocity is nowhere a field of its own: it is the position less mPrevPos, so many
 * checks look at both to tell a node that was carried along from one that was sped up. The spring
 * tests add a small joint model, and the scene wind test takes its scene from SceneSelectionTest.
 */
#include "engine/model/grass_wind.h"
#include "engine/model/tinychain/tiny_chain.h"
#include "engine/render/tests/scene_selection_support.h"

#include "tests/fixtures/model/joint_table_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

// Named: a unity batch shares one anonymous namespace between the test files.
namespace tiny_chain_integration_test {

using Unit = uCnsTinyChain;
using Node = uCnsTinyChain::cChainNode;

constexpr f32 kDt = 0.016666f;
// Squared in double from the decimal itself, not from the f32 kDt, so the expected values carry no
// single-precision rounding; the tolerances absorb the tiny difference.
constexpr f64 kDt2 = 0.016666 * 0.016666;
// The default gravity's displacement over one default sub-step.
constexpr f64 kFall = -980.0 * kDt2;

// Double precision for the worked values; Chain narrows them to f32 only when it writes them to a
// node. LengthCase and the sweep test also use it as a plain triple of x coordinates.
struct Vec {
    f64 x, y, z;
};

// One group of `nodes` free nodes, attached, with sub-steps of the default length.
struct Chain {
    // The order matters: the group has to exist before chainGroup(0) is asked for, and its nodes
    // before the loop reaches them. With nodes equal to 0 the loop does nothing and the group
    // stays empty.
    explicit Chain(u32 nodes) {
        unit.setGroupNum(1);
        group = unit.chainGroup(0);
        group->setNodeNum(nodes);
        // Without this integrate() leaves the whole group alone, as the detached case below shows.
        group->mAttached = 1;
        for (u32 i = 0; i < nodes; ++i)
            node(i)->mAttach = Unit::kAttachFree;
        // Equal current and previous sub-steps make the velocity's time ratio 1. A test that wants
        // another ratio overwrites mPrevSubStepTime after construction.
        unit.mSubStepTime = kDt;
        unit.mPrevSubStepTime = kDt;
    }
    Node* node(u32 i) { return group->node(i); }
    // At `p` and at rest there.
    void place(u32 i, const Vec& p) { moving(i, p, {0, 0, 0}); }
    // At `p`, having moved by `v` over the last sub-step.
    void moving(u32 i, const Vec& p, const Vec& v) {
        node(i)->setPosition(Vector3{f32(p.x), f32(p.y), f32(p.z), 0});
        // The displacement is encoded by setting the previous position back: p (10, 20, 30) with v
        // (1, 2, 3) stores (9, 18, 27). Writing only the position would leave a stale velocity
        // behind.
        node(i)->mPrevPos = Vector4{f32(p.x - v.x), f32(p.y - v.y), f32(p.z - v.z), 0};
    }

    Unit unit;
    // Taken from unit in the constructor and never freed here.
    Unit::cChainGroup* group = nullptr;
};

// Compares x, y and z only; tests that care about w check it themselves. A tolerance of 0 demands
// equality, which works for values that f32 holds exactly, such as the whole numbers used with it.
void expectAt(const Vector4& got, const Vec& want, f64 tolerance, const char* what) {
    EXPECT_NEAR(got.x, want.x, tolerance) << what;
    EXPECT_NEAR(got.y, want.y, tolerance) << what;
    EXPECT_NEAR(got.z, want.z, tolerance) << what;
}

Matrix44 translation(f32 x, f32 y, f32 z) {
    Matrix44 m = kTinyChainIdentity;
    // The offset sits in the fourth row, so points are row vectors multiplied from the left.
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

// A quarter turn about Z (x to y) with a translation.
Matrix44 quarterTurnZ(f32 x, f32 y, f32 z) {
    Matrix44 m = translation(x, y, z);
    // Each row is the image of an axis: x goes to (0, 1, 0) and y to (-1, 0, 0), so the point (4,
    // 0, 0) turns to (0, 4, 0).
    m.m[0][0] = 0.0f, m.m[0][1] = 1.0f;
    m.m[1][0] = -1.0f, m.m[1][1] = 0.0f;
    return m;
}

// ---- Verlet step ----

struct VerletCase {
    const char* name;
    u32 unitAttr;
    f32 globalDamping;
    f32 stepTime;     // mStepTime; the sub-step stays kDt
    // The velocity is scaled by sub-step over previous sub-step: with 2 x kDt here the ratio is
    // 0.5, and 0.98 x 0.5 gives the 0.49 of that case.
    f32 prevSubStep;  // mPrevSubStepTime
    Vec velocity;     // displacement over the previous sub-step
    Vec expectedMove; // worked from the formulas
};

// Three different components, so that a swapped or dropped axis shows up.
constexpr Vec kV{1, 2, 3};
// The timed damping's factor: (1 - 0.98) x share x 0.5.
constexpr f64 kDampFull = 0.02 * 1.0 * 0.5, kDampHalf = 0.02 * 0.5 * 0.5;

// The 0.98 is the group's own starting damping, which no case sets. Plain damping scales the old
// displacement and adds the fall undamped: y is 1.96 - 0.2722 = 1.6878. Timed damping with factor
// k scales the displacement by 1 - k and then divides the sum, fall included, by 1 + k: with k =
// 0.01, y is (1.98 - 0.2722) / 1.01, about 1.6909. When the step is twice the sub-step the share
// is 0.5 and k drops to 0.005.
const VerletCase kVerletCases[] = {
    {"at rest it falls by g dt^2", 0, 0.0f, kDt, kDt, {0, 0, 0}, {0, kFall, 0}},
    {"keeps 98 % of its displacement", 0, 0.0f, kDt, kDt, kV, {0.98, 0.98 * 2 + kFall, 0.98 * 3}},
    {"global damping multiplies in", 0, 0.5f, kDt, kDt, kV, {0.49, 0.49 * 2 + kFall, 0.49 * 3}},
    {"a longer last sub-step scales the velocity",
     0,
     0.0f,
     kDt,
     2 * kDt,
     kV,
     {0.49, 0.49 * 2 + kFall, 0.49 * 3}},
    {"timed damping",
     Unit::kAttrTimedDamping,
     0.0f,
     kDt,
     kDt,
     kV,
     {(1 - kDampFull) / (1 + kDampFull), ((1 - kDampFull) * 2 + kFall) / (1 + kDampFull),
      (1 - kDampFull) * 3 / (1 + kDampFull)}},
    {"timed damping in proportion to the sub-step",
     Unit::kAttrTimedDamping,
     0.0f,
     2 * kDt,
     kDt,
     kV,
     {(1 - kDampHalf) / (1 + kDampHalf), ((1 - kDampHalf) * 2 + kFall) / (1 + kDampHalf),
      (1 - kDampHalf) * 3 / (1 + kDampHalf)}},
};

TEST(TinyChainIntegrationTest, AFreeNodeTakesOneVerletStepUnderGravityAndDamping) {
    for (const VerletCase& c : kVerletCases) {
        Chain chain(1);
        chain.unit.mAttr = c.unitAttr;
        chain.unit.mGlobalDamping = c.globalDamping;
        chain.unit.mStepTime = c.stepTime;
        chain.unit.mPrevSubStepTime = c.prevSubStep;
        chain.moving(0, {10, 20, 30}, c.velocity);
        chain.group->integrate();
        Node* n = chain.node(0);
        // Near 30 neighbouring f32 values lie about 2e-6 apart, so 1e-5 leaves room for a few
        // roundings and no more.
        expectAt(n->position(), {10 + c.expectedMove.x, 20 + c.expectedMove.y, 30 + c.expectedMove.z}, 1e-5,
                 c.name);
        // The new position comes out with w 1 although moving() handed in 0, while the two
        // recorded positions must keep w 0.
        EXPECT_EQ(n->position().w, 1.0f) << c.name;
        // The position before the step becomes both the previous position and the sub-step's
        // start, unchanged, hence the zero tolerance.
        expectAt(n->mPrevPos, {10, 20, 30}, 0, c.name);
        expectAt(n->mStepStartPos, {10, 20, 30}, 0, c.name);
        EXPECT_EQ(n->mPrevPos.w, 0.0f) << c.name;
        EXPECT_EQ(n->mStepStartPos.w, 0.0f) << c.name;
    }
}

TEST(TinyChainIntegrationTest, AGroupDetachedOrNotIntegratedIsLeftAlone) {
    struct Case {
        const char* name;
        u8 attached;
        u32 groupAttr;
    } cases[] = {{"detached", 0, 0}, {"not integrated", 1, Unit::kGroupNoIntegration}};
    for (const Case& c : cases) {
        Chain chain(1);
        chain.group->mAttached = c.attached;
        chain.group->mGroupAttr = c.groupAttr;
        chain.moving(0, {1, 2, 3}, {1, 1, 1});
        // A marker that differs from the node's position, so that even recording the sub-step's
        // start would be noticed.
        chain.node(0)->mStepStartPos = Vector4{7, 7, 7, 0};
        chain.group->integrate();
        expectAt(chain.node(0)->position(), {1, 2, 3}, 0, c.name);
        expectAt(chain.node(0)->mPrevPos, {0, 1, 2}, 0, c.name);
        expectAt(chain.node(0)->mStepStartPos, {7, 7, 7}, 0, c.name);
    }
}

TEST(TinyChainIntegrationTest, NodesOffTheSimulationOnlyRecordWhereTheSubStepStarts) {
    Chain chain(3);
    const u8 attach[] = {Unit::kAttachJoint, Unit::kAttachFixed, Unit::kAttachRefJoint};
    for (u32 i = 0; i < 3; ++i) {
        chain.node(i)->mAttach = attach[i];
        // Node 0 has motion as well, yet its previous position must stay at y 4: node 1 is not
        // free, so the root drag, which would use that motion up, does not run.
        chain.moving(i, {f64(i), 5, 0}, {0, 1, 0});
    }
    chain.group->integrate();
    for (u32 i = 0; i < 3; ++i) {
        expectAt(chain.node(i)->position(), {f64(i), 5, 0}, 0, "not moved");
        expectAt(chain.node(i)->mPrevPos, {f64(i), 4, 0}, 0, "velocity kept");
        expectAt(chain.node(i)->mStepStartPos, {f64(i), 5, 0}, 0, "start recorded");
    }
}

// ---- root drag ----

TEST(TinyChainIntegrationTest, TheRootsMotionDragsTheFreeNodesByTheUntransferredShare) {
    // With both coefficients 0.5 a quarter of the motion is transferred and the share is 0.75, so
    // the root's (4, 0, 2) moves the free nodes by (3, 0, 1.5). With both at 1 they stay where
    // they hang.
    struct Case {
        f32 global, group;
        f64 share; // 1 - global x group
    } cases[] = {{1.0f, 1.0f, 0.0}, {1.0f, 0.0f, 1.0}, {0.5f, 1.0f, 0.5}, {0.5f, 0.5f, 0.75}};
    for (const Case& c : cases) {
        Chain chain(3);
        // Gravity off, so that whatever the resting nodes move comes from the root.
        chain.group->mGravity = Vector3{};
        chain.unit.mGlobalTransForceCoef = c.global;
        chain.group->mTransForceCoef = c.group;
        chain.node(0)->mAttach = Unit::kAttachJoint;
        // The root moved by (4, 0, 2) since the last sub-step; the others hang at rest.
        chain.moving(0, {4, 0, 2}, {4, 0, 2});
        chain.place(1, {0, -10, 0});
        chain.place(2, {0, -20, 0});
        chain.group->integrate();
        expectAt(chain.node(1)->position(), {4 * c.share, -10, 2 * c.share}, 1e-6, "node 1");
        expectAt(chain.node(2)->position(), {4 * c.share, -20, 2 * c.share}, 1e-6, "node 2");
        // The drag moves position and previous position alike: no velocity comes of it.
        expectAt(chain.node(2)->mPrevPos, {4 * c.share, -20, 2 * c.share}, 1e-6, "node 2 previous");
        // The root's previous position catches up with its position, so a further sub-step cannot
        // apply the same motion again.
        expectAt(chain.node(0)->mPrevPos, {4, 0, 2}, 0, "the root's motion is used up");
        expectAt(chain.node(0)->position(), {4, 0, 2}, 0, "the root stays");
    }
}

TEST(TinyChainIntegrationTest, NoRootDragWhenTheSecondNodeIsPinnedToo) {
    Chain chain(3);
    chain.group->mGravity = Vector3{};
    // Nothing transferred means a share of 1: if the drag ran, node 2 would land at (4, -20, 0).
    chain.group->mTransForceCoef = 0.0f;
    chain.node(0)->mAttach = Unit::kAttachJoint;
    chain.node(1)->mAttach = Unit::kAttachJoint;
    chain.moving(0, {4, 0, 0}, {4, 0, 0});
    chain.place(1, {0, -10, 0});
    chain.place(2, {0, -20, 0});
    chain.group->integrate();
    expectAt(chain.node(2)->position(), {0, -20, 0}, 0, "node 2");
    // Still 4 behind the root: motion that was not handed to the nodes is not used up either.
    expectAt(chain.node(0)->mPrevPos, {0, 0, 0}, 0, "the root's previous position");
}

// ---- displacement limit ----

TEST(TinyChainIntegrationTest, TheDisplacementLimitClipsOnlyWhatIsFasterThanLimitForceTimesDt) {
    // The 100 is the limit force the group starts with; no case sets it.
    const f64 maxMove = 100.0 * kDt; // 1.6666
    struct Case {
        const char* name;
        Vec velocity;
        bool clipped;
    } cases[] = {{"fast", {100, 0, 0}, true}, {"slow", {1, 0, 0}, false}, {"at rest", {0, 0, 0}, false}};
    for (const Case& c : cases) {
        Chain chain(1);
        chain.group->mGroupAttr = Unit::kGroupLimitMove;
        chain.moving(0, {0, 0, 0}, c.velocity);
        chain.group->integrate();
        // The unlimited step, damping first and then the fall. For the fast case it is (98,
        // -0.2722, 0), about 98.0004 long, and clipping shrinks it to about (1.6666, -0.0046, 0):
        // the direction stays and only the length changes.
        Vec v{0.98 * c.velocity.x, 0.98 * c.velocity.y + kFall, 0.98 * c.velocity.z};
        const f64 len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        // Checks the table, not the chain: a case whose clipped flag disagrees with its own
        // numbers stops here instead of testing the wrong branch.
        ASSERT_EQ(len > maxMove, c.clipped) << c.name;
        if (c.clipped)
            v = {v.x * maxMove / len, v.y * maxMove / len, v.z * maxMove / len};
        expectAt(chain.node(0)->position(), v, 1e-5, c.name);
        const Vector4 p = chain.node(0)->position();
        // Measures the real result, without the rebuilt step. It holds for the unclipped cases
        // too, since their moves are shorter than the limit.
        EXPECT_LE(std::sqrt(f64(p.x) * p.x + f64(p.y) * p.y + f64(p.z) * p.z), maxMove + 1e-5) << c.name;
    }
}

// ---- spring ----

// Joints 0 (root), 1 and 2 under it, each 10 below its parent; joint 1 turned a quarter about Z.
// The chain's base frame is at (100, 0, 0) and node 0's simulated matrix at (200, 0, 0), so the
// targets show which frame they were built in.
class TinyChainSpringTest : public testing::Test {
protected:
    TinyChainSpringTest() {
        model_fixtures::JointTableBuilder b;
        b.joint(0, 255).joint(1, 0, 0, -10, 0).joint(2, 1, 0, -10, 0);
        mModel = b.buildUnit();
        uModel* model = &mModel->unit;
        for (u32 no = 1; no <= 2; ++no)
            model->getJoint(s32(no))->mTrans = Vector3{0, -10, 0, 0};
        // A quaternion holds the sine and cosine of half the angle: both are sqrt(0.5) at 45
        // degrees, which makes the quarter turn that takes (0, -10, 0) to (10, 0, 0).
        model->getJoint(1)->mQuat = Vector4{0, 0, std::sqrt(0.5f), std::sqrt(0.5f)};
        mChain = std::make_unique<Chain>(3);
        mChain->unit.setModelRaw(model);
        auto* g = mChain->group;
        g->mGroupAttr = Unit::kGroupSpring;
        // With no gravity, and no displacement kept at damping 0, the spring is all that moves the
        // free nodes.
        g->mGravity = Vector3{};
        g->mDamping = 0.0f;
        g->mSpringCoef = 0.5f;
        g->mBaseMat = translation(100, 0, 0);
        for (u32 i = 0; i < 3; ++i)
            mChain->node(i)->mJointNo = i;
        mChain->node(0)->mAttach = Unit::kAttachJoint;
        mChain->node(0)->mMat = translation(200, 0, 0);
        // Matches the matrix's translation, so the root shows no motion since the last sub-step
        // that a root drag could pass on.
        mChain->node(0)->mPrevPos = Vector4{200, 0, 0, 0};
        mChain->place(1, {100, -8, 0});
        mChain->place(2, {210, -20, 0});
    }
    std::unique_ptr<model_fixtures::JointTableUnit> mModel;
    // Goes before the model it points at.
    std::unique_ptr<Chain> mChain;
};

TEST_F(TinyChainSpringTest, EachNodeIsPulledTowardItsJointInTheFrameChainedFromTheNodeBefore) {
    // Node 1's target: its joint's (0, -10, 0) in the base frame, (100, -10, 0). Node 2's: its
    // joint's (0, -10, 0) turned by joint 1's quarter turn, (10, 0, 0), plus joint 1's (0, -10, 0),
    // on node 0's matrix: (210, -10, 0). Each moves by half of the way (spring 0.5).
    struct Case {
        const char* name;
        u8 node1Attr;
        // Joint 77 is not among the three joints built above, so the node has neither a target nor
        // an offset to pass on.
        u32 node1Joint;
        Vec node1, node2;
    } cases[] = {
        {"both pulled", 0, 1, {100, -9, 0}, {210, -15, 0}},
        {"node 1 without spring still passes its joint on", 0x1, 1, {100, -8, 0}, {210, -15, 0}},
        // Without node 1's joint nothing advances the frame: node 2 aims at (100, -10, 0).
        {"a missing joint", 0, 77, {100, -8, 0}, {155, -15, 0}},
    };
    for (const Case& c : cases) {
        // The cases share one chain and the last integrate() moved its nodes, so position and
        // previous position are reset together; otherwise the next case would start from the
        // pulled positions.
        mChain->place(1, {100, -8, 0});
        mChain->place(2, {210, -20, 0});
        mChain->node(1)->mAttr = c.node1Attr;
        mChain->node(1)->mJointNo = c.node1Joint;
        mChain->group->integrate();
        expectAt(mChain->node(1)->position(), c.node1, 1e-5, c.name);
        expectAt(mChain->node(2)->position(), c.node2, 1e-5, c.name);
    }
}

TEST_F(TinyChainSpringTest, APinnedNodePassesItsJointOnToTheNodesAfterIt) {
    // Node 2's target is the same as with a free node 1, because it is built from the joints and
    // node 0's matrix and not from where node 1 hangs.
    mChain->node(1)->mAttach = Unit::kAttachJoint;
    mChain->group->integrate();
    expectAt(mChain->node(1)->position(), {100, -8, 0}, 0, "pinned");
    expectAt(mChain->node(2)->position(), {210, -15, 0}, 1e-5, "pulled toward (210, -10, 0)");
}

TEST_F(TinyChainSpringTest, TowardTheAnimatedPoseTheTargetIsAnimPos) {
    auto* g = mChain->group;
    g->mGroupAttr = Unit::kGroupSpring | Unit::kGroupSpringToAnimPos;
    // Used as it stands, without the base frame's 100 added: half way from (100, -8, 0) is (102,
    // -8, 1).
    mChain->node(1)->mAnimPos = Vector4{104, -8, 2, 0};
    // Set well away from the node so that a pull would show: with a spring, node 2 would end at
    // (210, -25, 0).
    mChain->node(2)->mAnimPos = Vector4{210, -30, 0, 0};
    mChain->node(2)->mAttr = 0x1;
    g->integrate();
    expectAt(mChain->node(1)->position(), {102, -8, 1}, 1e-5, "half way to its animated position");
    expectAt(mChain->node(2)->position(), {210, -20, 0}, 0, "no spring on a node with attr 0x1");
}

TEST_F(TinyChainSpringTest, NoSpringWithoutTheBitOrWithAZeroStrength) {
    struct Case {
        const char* name;
        u32 groupAttr;
        f32 scaling;
    } cases[] = {{"bit clear", 0, 1.0f}, {"scaling 0", Unit::kGroupSpring, 0.0f}};
    for (const Case& c : cases) {
        // The spring coefficient stays 0.5 in both cases, so either the missing bit or the zero
        // scaling must be enough to stop the pull; otherwise node 1 would go to (100, -9, 0).
        mChain->group->mGroupAttr = c.groupAttr;
        mChain->unit.mSpringScaling = c.scaling;
        mChain->place(1, {100, -8, 0});
        mChain->place(2, {210, -20, 0});
        mChain->group->integrate();
        expectAt(mChain->node(1)->position(), {100, -8, 0}, 0, c.name);
        expectAt(mChain->node(2)->position(), {210, -20, 0}, 0, c.name);
    }
}

// ---- winds ----

TEST(TinyChainIntegrationTest, TheLocalWindPushesByHalfItsWeightedValue) {
    struct Case {
        const char* name;
        f32 scaling, group, node;
        f64 weight; // product of the three
    } cases[] = {{"all 1", 1, 1, 1, 1}, {"weighted", 2, 0.5f, 3, 3}, {"no wind", 0, 1, 1, 0}};
    for (const Case& c : cases) {
        Chain chain(1);
        chain.group->mGravity = Vector3{};
        chain.unit.mLocalWind = Vector3{600, 0, -1200, 0};
        chain.unit.mWindScaling = c.scaling;
        chain.group->mWindCoef = c.group;
        chain.node(0)->mWindCoef = c.node;
        chain.place(0, {0, 0, 0});
        chain.group->integrate();
        // At weight 1 the wind's 600 moves the node by about 0.0833; the weighted case has 2 x 0.5
        // x 3 = 3 and moves it by about 0.25. Starting from the origin, the position is the move
        // itself.
        const f64 k = c.weight * kDt2 * 0.5;
        expectAt(chain.node(0)->position(), {600 * k, 0, -1200 * k}, 1e-6, c.name);
    }
}

// A point wind of fixed box and force.
class SteadyWind : public uGrassWindPoint {
public:
    SteadyWind(const Vector3Pair& bounds, const Vector4& force) : mForce(force) { mBounds = bounds; }
    // Ignores the point asked about, so the expected move does not depend on where the wind is
    // sampled.
    Vector4* getForceAt(Vector4* out, const Vector3*) override {
        *out = mForce;
        return out;
    }
    Vector4 mForce;
};

class TinyChainSceneWindTest : public SceneSelectionTest {};

TEST_F(TinyChainSceneWindTest, TheSceneWindsTouchingTheNodesBoxAddTheirForce) {
    // One wind reaches into the box of radius 5 around the origin, the other stays 1 beyond it.
    add(new SteadyWind({{4, 4, 4, 0}, {9, 9, 9, 0}}, {600, 0, 0, 0}));
    // Pushes along y only and ten times as hard, so picking it up by mistake would show as a y of
    // about 1.67 where 0 is expected.
    add(new SteadyWind({{6, 0, 0, 0}, {9, 1, 1, 0}}, {0, 6000, 0, 0}));
    sort();
    struct Case {
        const char* name;
        u32 unitAttr;
        // The node's reach is a box, not a sphere: the first wind's nearest corner (4, 4, 4) is
        // about 6.93 from the origin, yet radius 5 touches it because each axis overlaps.
        f32 radius;
        // The full force times dt squared, about 0.1667, without the factor one half that the
        // local wind gets.
        f64 x;
    } cases[] = {
        {"radius 5", Unit::kAttrSceneWinds, 5, 600 * kDt2},
        {"radius 3 touches neither", Unit::kAttrSceneWinds, 3, 0},
        {"scene winds off", 0, 5, 0},
    };
    for (const Case& c : cases) {
        Chain chain(1);
        chain.unit.mAttr = c.unitAttr;
        chain.group->mGravity = Vector3{};
        chain.node(0)->mR = c.radius;
        chain.place(0, {0, 0, 0});
        chain.group->integrate();
        expectAt(chain.node(0)->position(), {c.x, 0, 0}, 1e-6, c.name);
    }
}

// ---- trans-parent ----

struct FollowCase {
    const char* name;
    u32 unitAttr;
    // Goes into mSubStepCount, where 1 stands for the first sub-step; the case with 2 must leave
    // the node alone.
    u32 subStep;
    u8 scaled;
    f32 blend;
    Matrix44 before, now;
    Vec expected; // of the node at (4, 0, 0), which stays at rest
};

Matrix44 scaledBy2At(f32 x) {
    Matrix44 m = translation(x, 0, 0);
    // Only the axes are doubled, not the offset, so the inverse takes x to (x - offset) / 2.
    m.m[0][0] = m.m[1][1] = m.m[2][2] = 2.0f;
    return m;
}

Matrix44 singular() {
    // The three axis rows are zero, so no inverse exists. The expected x of 5 is what leaving the
    // node's 4 as it is and then applying the new translation of 1 gives.
    Matrix44 m{};
    m.m[3][3] = 1.0f;
    return m;
}

// By itself this bit carries nodes by the difference of the two translations, 4 + (11 - 1) = 14.
// With the matrix bit a node goes through the inverse of the old matrix and then the new one:
// offset 2 leaves 4 - 2 = 2, which the quarter turn makes (0, 2, 0).
constexpr u32 kFollow = Unit::kAttrTransParent;
constexpr u32 kFollowMatrix = Unit::kAttrTransParent | Unit::kAttrTransParentMatrix;

const FollowCase kFollowCases[] = {
    {"translation", kFollow, 1, 0, 1.0f, translation(1, 1, 1), translation(11, 1, 1), {14, 0, 0}},
    {"translation blended", kFollow, 1, 0, 0.5f, translation(1, 1, 1), translation(11, 1, 1), {9, 0, 0}},
    {"only on the first sub-step",
     kFollow,
     2,
     0,
     1.0f,
     translation(0, 0, 0),
     translation(10, 0, 0),
     {4, 0, 0}},
    {"off", 0, 1, 0, 1.0f, translation(0, 0, 0), translation(10, 0, 0), {4, 0, 0}},
    {"matrix", kFollowMatrix, 1, 0, 1.0f, translation(0, 0, 0), quarterTurnZ(0, 0, 3), {0, 4, 3}},
    {"matrix blended", kFollowMatrix, 1, 0, 0.5f, translation(0, 0, 0), quarterTurnZ(0, 0, 3), {2, 2, 1.5}},
    {"matrix from a moved frame",
     kFollowMatrix,
     1,
     0,
     1.0f,
     translation(2, 0, 0),
     quarterTurnZ(0, 0, 0),
     {0, 2, 0}},
    // (4 - 2) / 2: a scaled model's matrices are inverted in full.
    {"scaled model", kFollowMatrix, 1, 1, 1.0f, scaledBy2At(2), translation(0, 0, 0), {1, 0, 0}},
    {"scaled model, singular", kFollowMatrix, 1, 1, 1.0f, singular(), translation(1, 0, 0), {5, 0, 0}},
};

TEST(TinyChainIntegrationTest, FreeNodesFollowTheTransParentOnTheFirstSubStep) {
    for (const FollowCase& c : kFollowCases) {
        // Root and second node pinned, so neither root drag nor the nodes' order enters.
        Chain chain(3);
        chain.group->mGravity = Vector3{};
        chain.node(0)->mAttach = Unit::kAttachJoint;
        chain.node(1)->mAttach = Unit::kAttachJoint;
        chain.unit.mAttr = c.unitAttr;
        chain.unit.mSubStepCount = c.subStep;
        chain.unit.mScaledModel = c.scaled;
        // Blends the positions, not the rotation: half way between (4, 0, 0) and (0, 4, 3) is (2,
        // 2, 1.5), whereas half the turn would put x and y at about 2.83.
        chain.unit.mTransParentBlend = c.blend;
        chain.unit.mPrevTransParentMat = c.before;
        chain.unit.mTransParentMat = c.now;
        chain.place(2, {4, 0, 0});
        chain.group->integrate();
        Node* n = chain.node(2);
        expectAt(n->position(), c.expected, 1e-5, c.name);
        // Carried as a pair: the node stays at rest.
        expectAt(n->mPrevPos, c.expected, 1e-5, c.name);
        EXPECT_EQ(n->mPrevPos.w, 0.0f) << c.name;
        EXPECT_EQ(n->position().w, 1.0f) << c.name;
    }
}

TEST(TinyChainIntegrationTest, UnderTheTransParentTheRootsOwnFollowingIsNoDrag) {
    // The root already went along with the trans-parent's (10, 0, 0); with nothing transferred
    // the root drag must not add that motion a second time.
    Chain chain(2);
    chain.group->mGravity = Vector3{};
    chain.group->mTransForceCoef = 0.0f;
    chain.unit.mAttr = kFollow;
    chain.unit.mSubStepCount = 1;
    chain.unit.mTransParentMat = translation(10, 0, 0);
    chain.node(0)->mAttach = Unit::kAttachJoint;
    // The root moved by 10 and the trans-parent accounts for all 10, so nothing is left to drag
    // with. Counted twice, node 1 would land at x 20.
    chain.moving(0, {10, 0, 0}, {10, 0, 0});
    chain.place(1, {0, -10, 0});
    chain.group->integrate();
    expectAt(chain.node(1)->position(), {10, -10, 0}, 1e-6, "followed once");
}

// ---- length constraint ----

struct LengthCase {
    const char* name;
    u32 groupAttr;
    u8 attachA, attachB;
    // The pair's total correction is 2c, split by the other node's mass: with masses 1 and 3 and c
    // = 0.6, a takes 1.2 x 3/4 = 0.9 and b takes 0.3. When one end is pinned, or with lower only,
    // the node that may move takes the whole 1.2. The elastic coefficient scales c, so 0.5 halves
    // it to 0.3.
    f32 massA, massB, elasticA, rest;
    f64 bx;           // a at the origin, b at (bx, 0, 0), both at rest
    Vec expected;     // a's x, b's x after the sweep
    // In the velocity cases from the root, b moves by the whole 1.2 but keeps only its mass share
    // as velocity: with masses 1 and 3 it sits at 0.8 with previous x 1.1, a velocity of -0.3,
    // while a stays at 0 with previous x -0.9.
    Vec expectedPrev; // a's and b's previous x
};

constexpr u8 kFree = Unit::kAttachFree, kPinned = Unit::kAttachJoint;
constexpr u32 kVelocity = Unit::kGroupLengthVelocity, kFromTip = Unit::kGroupLengthFromTip;

// Twice the rest length: g = 1/5 - 1/2 = -0.3, c = (-2) x -0.3 = 0.6 toward each other. Half the
// rest length: g = 1/1.25 - 1/2 = 0.3, c = -0.15 apart.
const LengthCase kLengthCases[] = {
    {"equal masses meet half way", 0, kFree, kFree, 1, 1, 1, 1, 2, {0.6, 1.4, 0}, {0, 2, 0}},
    {"masses 1 and 3", 0, kFree, kFree, 1, 3, 1, 1, 2, {0.9, 1.7, 0}, {0, 2, 0}},
    {"masses 0 and 0 split evenly", 0, kFree, kFree, 0, 0, 1, 1, 2, {0.6, 1.4, 0}, {0, 2, 0}},
    {"the upper node's elastic coefficient", 0, kFree, kFree, 1, 1, 0.5f, 1, 2, {0.3, 1.7, 0}, {0, 2, 0}},
    {"compressed pair pushed apart", 0, kFree, kFree, 1, 1, 1, 1, 0.5, {-0.15, 0.65, 0}, {0, 0.5, 0}},
    {"zero rest length meets at the midpoint", 0, kFree, kFree, 1, 1, 1, 0, 2, {1, 1, 0}, {0, 2, 0}},
    {"coincident at zero rest length", 0, kFree, kFree, 1, 1, 1, 0, 0, {0, 0, 0}, {0, 0, 0}},
    {"upper pinned", 0, kPinned, kFree, 1, 1, 1, 1, 2, {0, 0.8, 0}, {0, 2, 0}},
    {"lower pinned", 0, kFree, kPinned, 1, 1, 1, 1, 2, {1.2, 2, 0}, {0, 2, 0}},
    {"both pinned", 0, kPinned, kPinned, 1, 1, 1, 1, 2, {0, 2, 0}, {0, 2, 0}},
    {"lower only", Unit::kGroupLowerOnly, kFree, kFree, 1, 3, 1, 1, 2, {0, 0.8, 0}, {0, 2, 0}},
    {"stretch only, stretched",
     Unit::kGroupStretchOnly,
     kFree,
     kFree,
     1,
     1,
     1,
     1,
     2,
     {0.6, 1.4, 0},
     {0, 2, 0}},
    {"stretch only, compressed",
     Unit::kGroupStretchOnly,
     kFree,
     kFree,
     1,
     1,
     1,
     1,
     0.5,
     {0, 0.5, 0},
     {0, 0.5, 0}},
    // The upper node's correction goes into its velocity, the lower one's into both.
    {"as velocity", kVelocity, kFree, kFree, 1, 1, 1, 1, 2, {0, 0.8, 0}, {-0.6, 1.4, 0}},
    {"as velocity, masses 1 and 3", kVelocity, kFree, kFree, 1, 3, 1, 1, 2, {0, 0.8, 0}, {-0.9, 1.1, 0}},
    {"as velocity from the tip", kVelocity | kFromTip, kFree, kFree, 1, 1, 1, 1, 2, {0, 2, 0}, {0, 2, 0}},
    {"as velocity from the tip, upper pinned",
     kVelocity | kFromTip,
     kPinned,
     kFree,
     1,
     1,
     1,
     1,
     2,
     {0, 0.8, 0},
     {0, 2, 0}},
};

TEST(TinyChainLengthTest, APairIsPulledBackToItsRestLength) {
    for (const LengthCase& c : kLengthCases) {
        Chain chain(2);
        chain.group->mGroupAttr = c.groupAttr;
        Node* a = chain.node(0);
        Node* b = chain.node(1);
        a->mAttach = c.attachA;
        b->mAttach = c.attachB;
        a->mMass = c.massA;
        b->mMass = c.massB;
        a->mElasticCoef = c.elasticA;
        b->mElasticCoef = 7.0f; // the lower node's own coefficient plays no part
        a->mRestLength = c.rest;
        // The rest length of a pair is the upper node's. Were this one read instead, the pair
        // would be pushed apart rather than pulled together.
        b->mRestLength = 100.0f;
        chain.place(0, {0, 0, 0});
        chain.place(1, {c.bx, 0, 0});
        // One sweep only approaches the rest length: a free pair 2 apart with rest length 1 ends
        // 0.8 apart, so the expected values are not simply 1 apart.
        chain.group->solveLength();
        expectAt(a->position(), {c.expected.x, 0, 0}, 1e-6, c.name);
        expectAt(b->position(), {c.expected.y, 0, 0}, 1e-6, c.name);
        expectAt(a->mPrevPos, {c.expectedPrev.x, 0, 0}, 1e-6, c.name);
        expectAt(b->mPrevPos, {c.expectedPrev.y, 0, 0}, 1e-6, c.name);
    }
}

TEST(TinyChainLengthTest, TheSweepRunsFromTheRootOrFromTheTip) {
    // Three free nodes at x = 0, 2 and 4, rest lengths 1. The first pair met gives 0.6 each way;
    // the second then spans 2.6: g = 1/7.76 - 1/2 and c = 2.6 x -g = 0.9649485.
    const f64 c2 = 2.6 * (0.5 - 1.0 / 7.76);
    struct Case {
        const char* name;
        u32 groupAttr;
        // The x coordinates of nodes 0, 1 and 2, not one point.
        Vec expected;
    } cases[] = {
        {"from the root", 0, {0.6, 1.4 + c2, 4 - c2}},
        {"from the tip", kFromTip, {c2, 2.6 - c2, 3.4}},
    };
    for (const Case& c : cases) {
        Chain chain(3);
        chain.group->mGroupAttr = c.groupAttr;
        for (u32 i = 0; i < 3; ++i) {
            chain.node(i)->mRestLength = 1.0f;
            chain.place(i, {2.0 * i, 0, 0});
        }
        chain.group->solveLength();
        expectAt(chain.node(0)->position(), {c.expected.x, 0, 0}, 1e-5, c.name);
        expectAt(chain.node(1)->position(), {c.expected.y, 0, 0}, 1e-5, c.name);
        expectAt(chain.node(2)->position(), {c.expected.z, 0, 0}, 1e-5, c.name);
    }
}

TEST(TinyChainLengthTest, AGroupOfOneNodeOrNoneHasNoPair) {
    // The empty group is a case of its own because an unsigned count of 0 less one would wrap
    // round to a huge number of pairs. For it the call only has to return; there is no node to
    // look at.
    for (u32 nodes : {0u, 1u}) {
        Chain chain(nodes);
        if (nodes == 1)
            chain.place(0, {3, 0, 0});
        chain.group->solveLength();
        if (nodes == 1)
            expectAt(chain.node(0)->position(), {3, 0, 0}, 0, "one node");
    }
}

} // namespace tiny_chain_integration_test
