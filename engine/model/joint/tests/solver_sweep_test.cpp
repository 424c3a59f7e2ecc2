// Every procedural solver type driven through the pass with seeded goals: the solved chain,
// composed back down the hierarchy, must reach what the goal channels ask for, bend in the plane
// its hint or pole gives, and leave chains it cannot solve exactly as posed.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/math/vector_math.h"
#include "engine/model/joint/procedural_types.h"
#include "engine/model/joint/tests/chain_rig.h"

namespace {

using chain_test::ChainModel;
using chain_test::positionOf;

constexpr u32 kSweepJoints = 6; // two ancestors and a chain of up to four
constexpr u32 kSweepGoals = 1000;
constexpr u32 kSweepSeed = 0x5EED1Bu;

Vector3 sweepV(f32 x, f32 y, f32 z) {
    return Vector3{x, y, z, 0.0f};
}
Matrix44 sweepRotation(Matrix44 m) {
    m.m[3][0] = m.m[3][1] = m.m[3][2] = 0.0f;
    return m;
}
Matrix44 sweepTurn(const Vector4& q) {
    return makePoseMatrix(Vector3{}, q);
}
// The part of v perpendicular to the line along d.
Vector3 sweepAcross(const Vector3& v, const Vector3& d) {
    return sub(v, scale(d, dot(v, d) / dot(d, d)));
}

// Where each solver kind takes its goal from.
enum class SweepGoalFrom {
    EndPose,     // the end joint's own pose in base space
    TipFromEnd,  // the tip goal in the end joint's channels, the end hung off the tip
    TipPose,     // the tip goal in the tip joint's channels, the end hung off the tip
    ReachLength, // end mTrans (a direction) x end mLength from the parent's origin
    BoneLengths, // end mTrans in second-bone lengths from the parent's origin
};

// The chain layout a solver kind expects, as chain indices from the upper joint.
struct SweepKind {
    u32 count = 3;
    bool ground = true;
    u32 bend = 1; // the joint at the bend
    u32 end = 2;  // the joint that reaches the goal
    u32 bone1[2] = {1, 0};
    u32 bone1n = 1;
    u32 bone2[2] = {2, 0};
    u32 bone2n = 1;
    SweepGoalFrom goal = SweepGoalFrom::EndPose;
    Vector3 boneDir{0.0f, -1.0f, 0.0f, 0.0f};
};

// The six bend axes of the bend-axis families, in type order.
Vector3 sweepBendAxis(u8 type) {
    static const Vector3 axes[6] = {sweepV(0, 0, 1),  sweepV(0, 0, -1), sweepV(0, 1, 0),
                                    sweepV(0, -1, 0), sweepV(1, 0, 0),  sweepV(-1, 0, 0)};
    const u32 first = type >= 35 ? 35 : type >= 29 ? 29 : 23;
    return axes[(type - first) % 6];
}

SweepKind sweepKindOf(u8 type) {
    const ProceduralTypeRow& row = proceduralTypeRow(type);
    SweepKind k;
    using S = ProceduralSolver;
    switch (row.solver) {
    case S::ToeGoal:
        k.count = 4;
        k.goal = SweepGoalFrom::TipFromEnd;
        break;
    case S::Chain:
        break;
    case S::ChainAxisX:
        k.boneDir = sweepV(-row.mirror, 0, 0);
        break;
    case S::SplitUpper:
        k.count = 4;
        k.bend = 2;
        k.end = 3;
        k.bone1[1] = 2;
        k.bone1n = 2;
        k.bone2[0] = 3;
        break;
    case S::SplitLower:
        k.count = 4;
        k.end = 3;
        k.bone2[1] = 3;
        k.bone2n = 2;
        break;
    case S::Reach:
    case S::Pole:
        k.ground = false;
        k.goal = row.solver == S::Reach ? SweepGoalFrom::ReachLength : SweepGoalFrom::BoneLengths;
        k.boneDir = sweepV(-row.mirror, 0, 0);
        break;
    case S::ReachSplit:
        k.count = 4;
        k.ground = false;
        k.end = 3;
        k.bone2[0] = 3;
        k.goal = SweepGoalFrom::ReachLength;
        k.boneDir = sweepV(-row.mirror, 0, 0);
        break;
    case S::BendAxis:
    case S::BendAxisToe: {
        if (row.solver == S::BendAxisToe) {
            k.count = 4;
            k.goal = SweepGoalFrom::TipPose;
        }
        // Any bone direction perpendicular to the type's axis.
        k.boneDir = std::fabs(sweepBendAxis(type).y) > 0.5f ? sweepV(-1, 0, 0) : sweepV(0, -1, 0);
        break;
    }
    case S::None:
        break;
    }
    return k;
}

std::vector<u8> sweepTypes() {
    std::vector<u8> types;
    for (u32 t = 3; t <= 51; ++t)
        if (t != 19 && t != 20)
            types.push_back(static_cast<u8>(t));
    return types;
}

// One chain posed for a solve: the model, where its upper joint sits, and its base matrix.
struct SweepRig {
    explicit SweepRig(u8 t) : type(t), row(proceduralTypeRow(t)), kind(sweepKindOf(t)), model(kSweepJoints) {}

    uModel::Joint& at(u32 chainIndex) { return model.joint(upper + chainIndex); }
    Matrix44 parent() const { return model.composedWorld(upper - 1, base); }
    // The pole space of the free chains that take it from the grandparent.
    Matrix44 grandparent() const { return upper >= 2 ? model.composedWorld(upper - 2, base) : base; }
    Vector3 root() { return rowTimes(model.joint(upper).mOffset, parent(), true); }
    f32 bone(const u32* joints, u32 n) {
        f32 l = 0.0f;
        for (u32 i = 0; i < n; ++i)
            l += length(at(joints[i]).mOffset);
        return l;
    }
    f32 l1() { return bone(kind.bone1, kind.bone1n); }
    f32 l2() { return bone(kind.bone2, kind.bone2n); }
    void run() {
        model.mLmat = base;
        model.groundCalls = 0;
        model.freeCalls = 0;
        model.solveProceduralJoints();
    }

    u8 type;
    ProceduralTypeRow row;
    SweepKind kind;
    ChainModel model;
    u32 upper = 1;
    Matrix44 base = identityMatrix();
};

// Places the goal channels so that the end joint is asked to reach `target` (no ground).
void sweepPlaceTarget(SweepRig& r, const Vector3& target) {
    uModel::Joint& end = r.at(r.kind.end);
    const Matrix44 toBase = rigidInverse(r.base);
    switch (r.kind.goal) {
    case SweepGoalFrom::EndPose:
        end.mTrans = rowTimes(target, toBase, true);
        break;
    case SweepGoalFrom::TipFromEnd: {
        const uModel::Joint& tip = r.at(3);
        const Matrix44 goalTurn = multiply(sweepTurn(end.mQuat), sweepRotation(r.base));
        const Vector3 tipGoal =
            add(target, rowTimes(rowTimes(tip.mOffset, sweepTurn(tip.mQuat), false), goalTurn, false));
        end.mTrans = rowTimes(tipGoal, toBase, true);
        break;
    }
    case SweepGoalFrom::TipPose: {
        uModel::Joint& tip = r.at(3);
        const Matrix44 goalTurn = multiply(sweepTurn(tip.mQuat), sweepRotation(r.base));
        const Matrix44 endTurn = multiply(sweepTurn(end.mQuat), goalTurn);
        const Vector3 tipGoal = add(target, rowTimes(tip.mOffset, endTurn, false));
        tip.mTrans = rowTimes(tipGoal, toBase, true);
        break;
    }
    case SweepGoalFrom::ReachLength: {
        const Vector3 v = sub(target, positionOf(r.parent()));
        end.mLength = length(v);
        end.mTrans = scale(v, 1.0f / end.mLength);
        break;
    }
    case SweepGoalFrom::BoneLengths:
        end.mTrans = scale(sub(target, positionOf(r.parent())), 1.0f / r.l2());
        break;
    }
}

// The foot stood on the test's plane: the cast from the root through `p`, heel height short of the
// plane. False (p unchanged) when the cast misses or lands too near an end of the segment to call.
struct SweepCast {
    Vector3 p;
    bool hit = false;
    bool ambiguous = false;
};
SweepCast sweepGround(const ChainModel& m, const Vector3& root, const Vector3& p) {
    SweepCast c{p};
    const Vector3 v = sub(p, root);
    const f32 g = length(v);
    const Vector3 d = scale(v, 1.0f / g);
    const f32 rate = dot(d, m.ground.normal);
    if (rate == 0.0f)
        return c;
    const f32 s = -dot(sub(root, m.ground.point), m.ground.normal) / rate;
    const f32 reach = g + m.mHeelHeight;
    const f32 guard = 1e-3f * reach;
    c.ambiguous = std::fabs(s) < guard || std::fabs(s - reach) < guard;
    if (s < 0.0f || s > reach)
        return c;
    c.hit = true;
    c.p = add(root, scale(d, s - m.mHeelHeight));
    return c;
}

// The goal as the test reads it from the channels: the end joint's target, the tip's (toe kinds),
// and the goal before the ground moved it.
struct SweepGoal {
    Vector3 end, tip, endBeforeGround;
    // The end joint's world rotation, unless it takes the middle joint's.
    Matrix44 endTurn;
    bool endTurnKnown = true;
    bool grounded = false;
    bool ambiguous = false;
};
// The turn the ankle takes on a grounded foot: the shortest rotation carrying up onto the
// ground's normal, applied after the goal's own rotation. The test's planes tilt well away from
// straight down, so the half-turn case never arises.
Matrix44 sweepAnkleTurn(const Vector3& normal) {
    const Vector3 up = sweepV(0, 1, 0);
    const f32 s = std::sqrt(2.0f * (1.0f + dot(normal, up)));
    const Vector3 axis = scale(cross(up, normal), 1.0f / s);
    return sweepTurn(Vector4{axis.x, axis.y, axis.z, s * 0.5f});
}

SweepGoal sweepGoalOf(SweepRig& r) {
    SweepGoal g;
    const Vector3 root = r.root();
    uModel::Joint& end = r.at(r.kind.end);
    const bool ground = r.kind.ground && r.model.groundOn;
    // Stands the cast joint on the ground; `turn` is its world rotation, turned by the ankle.
    auto stand = [&](const Vector3& p, Matrix44& turn) {
        if (!ground)
            return p;
        const SweepCast c = sweepGround(r.model, root, p);
        g.grounded = c.hit;
        g.ambiguous = c.ambiguous;
        if (c.hit && r.model.mAnkleAdjust)
            turn = multiply(turn, sweepAnkleTurn(r.model.ground.normal));
        return c.p;
    };
    switch (r.kind.goal) {
    case SweepGoalFrom::EndPose:
        g.endBeforeGround = rowTimes(end.mTrans, r.base, true);
        g.endTurn = multiply(sweepTurn(end.mQuat), sweepRotation(r.base));
        g.end = stand(g.endBeforeGround, g.endTurn);
        break;
    case SweepGoalFrom::TipFromEnd:
    case SweepGoalFrom::TipPose: {
        const uModel::Joint& tip = r.at(3);
        const bool fromEnd = r.kind.goal == SweepGoalFrom::TipFromEnd;
        // The end joint hangs off the tip's goal frame: by the tip's rotation (fromEnd) or its own.
        const Matrix44 endFromTip = sweepTurn(fromEnd ? tip.mQuat : end.mQuat);
        auto tipOffset = [&](const Matrix44& goalTurn) {
            return fromEnd ? rowTimes(rowTimes(tip.mOffset, endFromTip, false), goalTurn, false)
                           : rowTimes(tip.mOffset, multiply(endFromTip, goalTurn), false);
        };
        Matrix44 goalTurn = multiply(sweepTurn(fromEnd ? end.mQuat : tip.mQuat), sweepRotation(r.base));
        const Vector3 tip0 = rowTimes(fromEnd ? end.mTrans : tip.mTrans, r.base, true);
        g.endBeforeGround = sub(tip0, tipOffset(goalTurn));
        g.tip = stand(tip0, goalTurn);
        g.end = sub(g.tip, tipOffset(goalTurn));
        g.endTurn = multiply(endFromTip, goalTurn);
        break;
    }
    case SweepGoalFrom::ReachLength:
        g.end = add(positionOf(r.parent()), scale(end.mTrans, end.mLength));
        g.endBeforeGround = g.end;
        g.endTurn = multiply(sweepTurn(end.mQuat), sweepRotation(r.base));
        break;
    case SweepGoalFrom::BoneLengths:
        g.end = add(positionOf(r.parent()), scale(end.mTrans, r.l2()));
        g.endBeforeGround = g.end;
        g.endTurn = multiply(sweepTurn(end.mQuat), sweepRotation(r.base));
        g.endTurnKnown = r.row.flagA != 0; // else it takes the middle joint's rotation
        break;
    }
    return g;
}

// The normal of the plane through the root and the goal that the bend joint must stay in, from the
// hint or pole channels as the type reads them. False when the hint lies too near the root-to-goal
// line for the plane to be well defined.
bool sweepBendPlane(SweepRig& r, const Vector3& root, const SweepGoal& goal, Vector3& normal) {
    using S = ProceduralSolver;
    const Matrix44 parent = r.parent();
    const uModel::Joint& upper = r.at(0);
    const Vector3 d = sub(root, goal.end);
    Vector3 source;
    switch (r.row.solver) {
    case S::ToeGoal:
    case S::SplitUpper:
    case S::SplitLower:
        source = rowTimes(scale(upper.mTrans, -r.row.mirror), parent, false);
        break;
    case S::Chain:
        if (r.row.flagA != 0) {
            const Vector3 pole = rowTimes(scale(upper.mTrans, r.row.mirror), parent, true);
            source = cross(sub(root, pole), sub(root, goal.endBeforeGround));
        } else {
            source = rowTimes(scale(upper.mTrans, -r.row.mirror), parent, false);
        }
        break;
    case S::ChainAxisX:
        source = cross(rowTimes(scale(upper.mTrans, -r.row.mirror), parent, false),
                       sub(root, goal.endBeforeGround));
        break;
    case S::Reach:
    case S::ReachSplit:
    case S::Pole: {
        const bool fromGrandparent =
            r.row.solver == S::ReachSplit || (r.row.solver == S::Reach && r.row.flagA != 0);
        const bool crossPole = r.row.solver == S::ReachSplit ? r.row.flagA != 0 : r.row.flagB != 0;
        const Matrix44 poleSpace = fromGrandparent ? r.grandparent() : parent;
        const Vector3 pole = add(root, rowTimes(upper.mTrans, poleSpace, false));
        // Crossed: the plane through root, goal and pole point; else the pole direction is the hinge.
        source = crossPole ? cross(sub(goal.end, root), sub(pole, root)) : sub(root, pole);
        break;
    }
    case S::BendAxis:
    case S::BendAxisToe: {
        const Vector3 back = normalised(scale(r.at(1).mOffset, -1.0f));
        const Vector3 restHinge = cross(back, sweepBendAxis(r.type));
        const Matrix44 animated = multiply(makePoseMatrix(upper.mTrans, upper.mQuat), parent);
        source = rowTimes(restHinge, animated, false);
        break;
    }
    case S::None:
        return false;
    }
    normal = sweepAcross(source, d);
    if (!(length(normal) > 0.1f * length(source)))
        return false;
    normal = normalised(normal);
    return true;
}

// Counts failed checks of a sweep and keeps the first few for the message.
struct SweepTally {
    void expect(bool ok, const std::string& what) {
        if (ok)
            return;
        if (++failed <= 4)
            first += what + "\n";
    }
    int failed = 0;
    std::string first;
};

std::string sweepDescribe(const char* what, u32 sample, f32 got, f32 limit) {
    std::ostringstream s;
    s << what << " (goal " << sample << "): " << got << " > " << limit;
    return s.str();
}

// The largest difference between the rotation parts of two matrices.
f32 sweepTurnError(const Matrix44& a, const Matrix44& b) {
    f32 e = 0.0f;
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 3; ++c)
            e = std::fmax(e, std::fabs(a.m[r][c] - b.m[r][c]));
    return e;
}

bool sweepFinite(ChainModel& m) {
    for (u32 i = 0; i < kSweepJoints; ++i) {
        const uModel::Joint& j = m.joint(i);
        if (!chain_test::finiteMatrix(j.mWmat) || !std::isfinite(j.mQuat.x) || !std::isfinite(j.mQuat.y) ||
            !std::isfinite(j.mQuat.z) || !std::isfinite(j.mQuat.w) || !std::isfinite(j.mTrans.x) ||
            !std::isfinite(j.mTrans.y) || !std::isfinite(j.mTrans.z))
            return false;
    }
    return true;
}

// The posed state of every joint, compared bit for bit.
struct SweepPose {
    explicit SweepPose(ChainModel& m) {
        for (u32 i = 0; i < kSweepJoints; ++i) {
            quat[i] = m.joint(i).mQuat;
            trans[i] = m.joint(i).mTrans;
            wmat[i] = m.joint(i).mWmat;
        }
    }
    int changedJoint(ChainModel& m) const {
        for (u32 i = 0; i < kSweepJoints; ++i)
            if (std::memcmp(&quat[i], &m.joint(i).mQuat, sizeof(Vector4)) != 0 ||
                std::memcmp(&trans[i], &m.joint(i).mTrans, sizeof(Vector3)) != 0 ||
                std::memcmp(&wmat[i], &m.joint(i).mWmat, sizeof(Matrix44)) != 0)
                return static_cast<int>(i);
        return -1;
    }
    Vector4 quat[kSweepJoints];
    Vector3 trans[kSweepJoints];
    Matrix44 wmat[kSweepJoints];
};

// Seeded poses: a rigid base, ancestors and chain at random poses, bones along the kind's direction.
struct SweepRandom {
    explicit SweepRandom(u32 seed) : rng(seed) {}
    f32 uniform(f32 a, f32 b) { return std::uniform_real_distribution<f32>(a, b)(rng); }
    Vector3 direction() {
        std::normal_distribution<f32> n;
        return normalised(sweepV(n(rng), n(rng), n(rng)));
    }
    Vector3 vector(f32 a, f32 b) { return scale(direction(), uniform(a, b)); }
    Vector4 quat() {
        std::normal_distribution<f32> n;
        return normalised4(Vector4{n(rng), n(rng), n(rng), n(rng)});
    }
    Matrix44 pose(f32 reach) { return makePoseMatrix(vector(0.0f, reach), quat()); }
    std::mt19937 rng;
};

void sweepPose(SweepRig& r, SweepRandom& rnd, u32 upper) {
    r.upper = upper;
    for (u32 i = 0; i < kSweepJoints; ++i) {
        uModel::Joint& j = r.model.joint(i);
        j.mType = 0;
        j.mQuat = rnd.quat();
        j.mTrans = rnd.vector(0.1f, 0.8f);
        j.mOffset = rnd.vector(0.1f, 0.8f);
        j.mLength = rnd.uniform(0.1f, 2.0f);
        j.mWmat = rnd.pose(3.0f);
    }
    r.base = rnd.pose(4.0f);
    uModel::Joint& top = r.at(0);
    top.mType = r.type;
    top.mTrans = rnd.vector(0.3f, 1.5f); // the hint or pole offset
    const f32 l1 = rnd.uniform(0.3f, 1.2f), l2 = rnd.uniform(0.3f, 1.2f);
    auto lay = [&](const u32* joints, u32 n, f32 l) {
        const f32 split = n == 2 ? rnd.uniform(0.3f, 0.7f) : 1.0f;
        r.at(joints[0]).mOffset = scale(r.kind.boneDir, l * split);
        if (n == 2)
            r.at(joints[1]).mOffset = scale(r.kind.boneDir, l * (1.0f - split));
    };
    // A split middle joint's lower half keeps its random offset: it sits at the bend anyway.
    lay(r.kind.bone1, r.kind.bone1n, l1);
    lay(r.kind.bone2, r.kind.bone2n, l2);
    r.model.groundOn = false;
    r.model.mAnkleAdjust = rnd.uniform(0.0f, 1.0f) < 0.5f;
    r.model.mFootAdjust = true;
}

void sweepSetGround(SweepRig& r, SweepRandom& rnd, const Vector3& root, f32 reach) {
    r.model.groundOn = true;
    r.model.mHeelHeight = 0.04f * reach;
    r.model.ground.normal = normalised(add(sweepV(0, 1, 0), rnd.vector(0.1f, 0.4f))); // tilted
    r.model.ground.point = add(root, sweepV(0.0f, -rnd.uniform(0.3f, 0.9f) * reach, 0.0f));
}

class SolverSweepTypes : public ::testing::TestWithParam<u8> {};

std::string sweepTypeName(const ::testing::TestParamInfo<u8>& info) {
    return "type" + std::to_string(info.param);
}

TEST_P(SolverSweepTypes, SeededGoalsReachBendInTheirPlaneAndStayFinite) {
    const u8 type = GetParam();
    SweepRig r(type);
    SweepRandom rnd(kSweepSeed + type);
    SweepTally tally;
    int reachable = 0, stretched = 0, folded = 0, grounded = 0, planes = 0, nonFinite = 0;
    for (u32 sample = 0; sample < kSweepGoals; ++sample) {
        sweepPose(r, rnd, 1 + sample % 2);
        const Vector3 root = r.root();
        const f32 l1 = r.l1(), l2 = r.l2(), reach = l1 + l2;
        Vector3 dir = rnd.direction();
        const bool groundHalf = r.kind.ground && sample % 4 >= 2;
        if (groundHalf)
            dir.y = -std::fabs(dir.y); // down toward the ground, so most casts hit it
        sweepPlaceTarget(r, add(root, scale(dir, rnd.uniform(0.02f, 1.3f) * reach)));
        if (groundHalf)
            sweepSetGround(r, rnd, root, reach);
        const SweepGoal goal = sweepGoalOf(r);
        // Read before the solve: it rewrites the hint channel.
        Vector3 normal;
        const bool hasPlane = sweepBendPlane(r, root, goal, normal);
        r.run();

        if (!sweepFinite(r.model)) {
            ++nonFinite;
            continue;
        }
        tally.expect(r.model.groundCalls == (r.kind.ground ? 1 : 0), "ground calls");
        tally.expect(r.model.freeCalls == (r.kind.ground ? 0 : 1), "free-chain calls");
        if (goal.ambiguous)
            continue;
        grounded += goal.grounded ? 1 : 0;
        const Vector3 knee = positionOf(r.model.composedWorld(r.upper + r.kind.bend, r.base));
        const Matrix44 footWorld = r.model.composedWorld(r.upper + r.kind.end, r.base);
        const Vector3 foot = positionOf(footWorld);
        const f32 dist = length(sub(goal.end, root));
        const f32 margin = 2e-3f * reach;
        // The solve leaves the upper joint at its bind offset, so the next frame's motion supplies the
        // hint again; only the split upper bone turns it about the parent's x axis.
        if (r.row.solver != ProceduralSolver::SplitUpper) {
            const f32 moved = length(sub(r.at(0).mTrans, r.at(0).mOffset));
            tally.expect(moved <= 1e-4f * reach,
                         sweepDescribe("upper joint's mTrans off its offset", sample, moved, 1e-4f * reach));
        }
        // The toe-goal tip is stored as an ordinary child of the end joint's goal frame.
        if (r.row.solver == ProceduralSolver::ToeGoal) {
            const f32 moved = length(sub(r.at(3).mTrans, r.at(3).mOffset));
            tally.expect(moved <= 1e-4f * reach,
                         sweepDescribe("tip joint's mTrans off its offset", sample, moved, 1e-4f * reach));
        }
        if (dist > std::fabs(l1 - l2) + margin && (dist < reach - margin || dist > reach + margin)) {
            // Reached or stretched, the end joint keeps the goal's rotation, or takes the middle's.
            const Matrix44 turn =
                goal.endTurnKnown ? goal.endTurn : r.model.composedWorld(r.upper + r.kind.bend, r.base);
            const f32 turnErr = sweepTurnError(footWorld, turn);
            const bool checkable = goal.endTurnKnown || r.kind.goal == SweepGoalFrom::BoneLengths;
            tally.expect(!checkable || turnErr <= 1e-4f,
                         sweepDescribe("end joint's rotation off the goal's", sample, turnErr, 1e-4f));
        }
        if (dist > std::fabs(l1 - l2) + margin && dist < reach - margin) {
            ++reachable;
            const f32 kneeErr = std::fabs(length(sub(knee, root)) - l1);
            tally.expect(kneeErr <= 1e-4f * l1,
                         sweepDescribe("middle joint off its bone length", sample, kneeErr, 1e-4f * l1));
            const f32 footErr = length(sub(foot, goal.end));
            tally.expect(footErr <= 2e-4f * reach,
                         sweepDescribe("end joint off the goal", sample, footErr, 2e-4f * reach));
            if (r.kind.goal == SweepGoalFrom::TipFromEnd || r.kind.goal == SweepGoalFrom::TipPose) {
                const f32 tipErr =
                    length(sub(positionOf(r.model.composedWorld(r.upper + 3, r.base)), goal.tip));
                tally.expect(tipErr <= 2e-4f * reach,
                             sweepDescribe("tip joint off its goal", sample, tipErr, 2e-4f * reach));
            }
            if (r.row.solver == ProceduralSolver::ReachSplit) {
                const Vector3 lower = positionOf(r.model.composedWorld(r.upper + 2, r.base));
                const f32 apart = length(sub(lower, knee));
                tally.expect(apart <= 1e-4f * reach, sweepDescribe("lower joint away from the middle joint",
                                                                   sample, apart, 1e-4f * reach));
            }
            if (hasPlane) {
                ++planes;
                const f32 off = std::fabs(dot(sub(knee, root), normal));
                tally.expect(off <= 2e-4f * reach,
                             sweepDescribe("middle joint out of its bend plane", sample, off, 2e-4f * reach));
            }
        } else if (dist > reach + margin) {
            ++stretched;
            const Vector3 toward = normalised(sub(goal.end, root));
            const f32 kneeErr = length(sub(knee, add(root, scale(toward, l1))));
            tally.expect(kneeErr <= 2e-4f * reach, sweepDescribe("stretched middle joint off the line",
                                                                 sample, kneeErr, 2e-4f * reach));
            const f32 footErr = length(sub(foot, add(root, scale(toward, reach))));
            tally.expect(footErr <= 2e-4f * reach, sweepDescribe("stretched end joint off the chain's tip",
                                                                 sample, footErr, 2e-4f * reach));
        } else if (dist < std::fabs(l1 - l2) - margin) {
            // Closer than the bones allow: the cosines clamp, the upper bone turns onto the line
            // through the goal (toward it when the upper bone is the longer, away otherwise) and the
            // end joint, which counts as reaching, is still put on the goal.
            ++folded;
            const Vector3 toward = normalised(sub(goal.end, root));
            const Vector3 kneeAt = add(root, scale(toward, l1 > l2 ? l1 : -l1));
            const f32 kneeErr = length(sub(knee, kneeAt));
            tally.expect(kneeErr <= 2e-4f * reach,
                         sweepDescribe("folded middle joint off the line", sample, kneeErr, 2e-4f * reach));
            const f32 footErr = length(sub(foot, goal.end));
            tally.expect(footErr <= 2e-4f * reach,
                         sweepDescribe("folded end joint off the goal", sample, footErr, 2e-4f * reach));
        }
    }
    EXPECT_EQ(nonFinite, 0);
    EXPECT_EQ(tally.failed, 0) << tally.first;
    // The draw has to exercise every branch, or the checks above prove little.
    EXPECT_GT(reachable, 200);
    EXPECT_GT(stretched, 50);
    EXPECT_GT(planes, 100);
    EXPECT_GT(folded, 10);
    if (r.kind.ground) {
        EXPECT_GT(grounded, 50);
    }
}

TEST_P(SolverSweepTypes, GoalAtFullReachGivesTheStraightChain) {
    const u8 type = GetParam();
    SweepRig r(type);
    SweepRandom rnd(kSweepSeed ^ (type * 7919u));
    SweepTally tally;
    for (u32 sample = 0; sample < 100; ++sample) {
        sweepPose(r, rnd, 1 + sample % 2);
        const Vector3 root = r.root();
        const f32 l1 = r.l1(), reach = l1 + r.l2();
        sweepPlaceTarget(r, add(root, scale(rnd.direction(), reach)));
        const SweepGoal goal = sweepGoalOf(r);
        r.run();
        ASSERT_TRUE(sweepFinite(r.model)) << "goal " << sample;
        const Vector3 toward = normalised(sub(goal.end, root));
        const Vector3 knee = positionOf(r.model.composedWorld(r.upper + r.kind.bend, r.base));
        const Vector3 foot = positionOf(r.model.composedWorld(r.upper + r.kind.end, r.base));
        // Rounding of the goal channels may leave the goal a hair inside reach, where the bend is
        // the square root of that hair; 1e-3 still tells a straight chain from a bent one.
        const f32 kneeErr = length(sub(knee, add(root, scale(toward, l1))));
        tally.expect(kneeErr <= 1e-3f * reach,
                     sweepDescribe("middle joint off the straight line", sample, kneeErr, 1e-3f * reach));
        const f32 footErr = length(sub(foot, goal.end));
        tally.expect(footErr <= 1e-3f * reach,
                     sweepDescribe("end joint off the goal", sample, footErr, 1e-3f * reach));
    }
    EXPECT_EQ(tally.failed, 0) << tally.first;
}

TEST_P(SolverSweepTypes, MissingChainJointLeavesEveryJointAsPosed) {
    const u8 type = GetParam();
    SweepRandom rnd(kSweepSeed + 31u * type);
    const SweepKind kind = sweepKindOf(type);
    for (u32 missing = 0; missing < kind.count; ++missing) {
        for (u32 sample = 0; sample < 4; ++sample) {
            SweepRig r(type);
            sweepPose(r, rnd, 1 + sample % 2);
            const Vector3 root = r.root();
            const f32 reach = r.l1() + r.l2();
            Vector3 dir = rnd.direction();
            dir.y = -std::fabs(dir.y);
            sweepPlaceTarget(r, add(root, scale(dir, 0.7f * reach)));
            sweepSetGround(r, rnd, root, reach);
            r.model.dropNumber(r.upper + missing);
            const SweepPose posed(r.model);
            r.run();
            SCOPED_TRACE("missing chain joint " + std::to_string(missing) + ", sample " +
                         std::to_string(sample));
            EXPECT_EQ(posed.changedJoint(r.model), -1);
            EXPECT_EQ(r.model.groundCalls, 0);
            EXPECT_EQ(r.model.freeCalls, 0);
        }
    }
}

// Degenerate chains, built on a rig whose every matrix is a signed axis permutation with dyadic
// translations, so the goal lands exactly on the root or the hint exactly on the line.
enum class SweepDegenerate { GoalAtRoot, HintOnLine, ZeroHint, ZeroUpperBone, ZeroLowerBone };

void sweepExactRig(SweepRig& r, u32 upper) {
    r.upper = upper;
    for (u32 i = 0; i < kSweepJoints; ++i) {
        uModel::Joint& j = r.model.joint(i);
        j.mType = 0;
        j.mQuat = Vector4{0.0f, 0.0f, 0.0f, 1.0f};
        j.mTrans = sweepV(0.125f * i, -0.25f, 0.375f);
        j.mOffset = sweepV(0.25f, 0.125f * i, -0.5f);
        j.mLength = 1.5f;
        for (u32 a = 0; a < 4; ++a)
            for (u32 b = 0; b < 4; ++b)
                j.mWmat.m[a][b] = 0.0625f * static_cast<f32>(a * 4 + b) - 0.5f + 0.03125f * i;
    }
    // A quarter turn about z, moved.
    r.base = Matrix44{{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0.5f, 1.25f, -2.0f, 1.0f}}};
    r.model.joint(0).mQuat = Vector4{0.0f, 1.0f, 0.0f, 0.0f}; // half turns
    r.model.joint(0).mTrans = sweepV(0.25f, 0.5f, 0.0f);
    r.model.joint(1).mQuat = Vector4{1.0f, 0.0f, 0.0f, 0.0f};
    r.model.joint(1).mTrans = sweepV(0.0f, 0.75f, 0.125f);
    uModel::Joint& top = r.at(0);
    top.mType = r.type;
    top.mQuat = Vector4{0.0f, 0.0f, 1.0f, 0.0f};
    top.mOffset = sweepV(0.0f, -0.5f, 0.0f);
    top.mTrans = sweepV(0.25f, 0.0f, 0.5f);
    for (u32 i = 1; i < r.kind.count; ++i)
        r.at(i).mQuat = Vector4{0.0f, 0.0f, 0.0f, 1.0f};
    auto lay = [&](const u32* joints, u32 n, f32 l) {
        for (u32 i = 0; i < n; ++i)
            r.at(joints[i]).mOffset = scale(r.kind.boneDir, l / static_cast<f32>(n));
    };
    // Powers of two where a goal is measured in them, so the goal channels round-trip exactly.
    lay(r.kind.bone1, r.kind.bone1n, 0.75f);
    lay(r.kind.bone2, r.kind.bone2n, 0.5f);
    if (r.kind.goal == SweepGoalFrom::TipFromEnd || r.kind.goal == SweepGoalFrom::TipPose)
        r.at(3).mOffset = sweepV(0.0f, -0.125f, 0.25f);
    r.model.groundOn = false;
}

// Sets the type's hint or pole channel to point from the root along the world direction `along`.
void sweepSetHintAlong(SweepRig& r, const Vector3& root, const Vector3& along) {
    using S = ProceduralSolver;
    uModel::Joint& upper = r.at(0);
    switch (r.row.solver) {
    case S::Chain:
        if (r.row.flagA != 0) {
            // The pole point halfway to the goal.
            upper.mTrans = rowTimes(add(root, scale(along, 0.25f)), rigidInverse(r.parent()), true);
            return;
        }
        [[fallthrough]];
    case S::ToeGoal:
    case S::ChainAxisX:
    case S::SplitUpper:
    case S::SplitLower:
        upper.mTrans = rowTimes(along, rigidInverse(r.parent()), false);
        return;
    case S::Reach:
    case S::ReachSplit:
        upper.mTrans = rowTimes(
            along,
            rigidInverse(r.row.solver == S::ReachSplit || r.row.flagA != 0 ? r.grandparent() : r.parent()),
            false);
        return;
    case S::Pole:
        upper.mTrans = rowTimes(along, rigidInverse(r.parent()), false);
        return;
    default:
        return;
    }
}

struct SweepDegenerateCase {
    const char* name;
    SweepDegenerate what;
};

TEST_P(SolverSweepTypes, DegenerateChainsAreLeftExactlyAsPosed) {
    const u8 type = GetParam();
    const bool bendAxis = proceduralTypeRow(type).solver == ProceduralSolver::BendAxis ||
                          proceduralTypeRow(type).solver == ProceduralSolver::BendAxisToe;
    const SweepDegenerateCase cases[] = {
        {"goal at the root", SweepDegenerate::GoalAtRoot},
        {"hint on the root-to-goal line", SweepDegenerate::HintOnLine},
        {"zero hint", SweepDegenerate::ZeroHint},
        {"zero upper bone", SweepDegenerate::ZeroUpperBone},
        {"zero lower bone", SweepDegenerate::ZeroLowerBone},
    };
    for (const SweepDegenerateCase& c : cases) {
        for (u32 upperAt = 1; upperAt <= 2; ++upperAt) {
            SCOPED_TRACE(std::string(c.name) + ", upper joint at " + std::to_string(upperAt));
            SweepRig r(type);
            sweepExactRig(r, upperAt);
            const Vector3 root = r.root();
            Vector3 target = add(root, sweepV(0.25f, -0.5f, 0.25f)); // reachable
            switch (c.what) {
            case SweepDegenerate::GoalAtRoot:
                target = root;
                break;
            case SweepDegenerate::HintOnLine: {
                // Along the root's offset from the parent, so a goal laid off from the parent's
                // origin stays on one axis and its length is a power of two.
                Vector3 along = normalised(sub(root, positionOf(r.parent())));
                if (bendAxis) {
                    // The animated hinge: the rest hinge through the upper joint's animated frame.
                    const Vector3 back = normalised(scale(r.at(1).mOffset, -1.0f));
                    const Matrix44 animated =
                        multiply(makePoseMatrix(r.at(0).mTrans, r.at(0).mQuat), r.parent());
                    along = rowTimes(cross(back, sweepBendAxis(type)), animated, false);
                }
                target = add(root, scale(along, 0.5f));
                sweepSetHintAlong(r, root, along);
                break;
            }
            case SweepDegenerate::ZeroHint:
                if (bendAxis) {
                    // No hinge: the bend axis along the bone.
                    r.at(1).mOffset = scale(sweepBendAxis(type), 0.5f);
                    for (u32 i = 0; i < r.kind.bone2n; ++i)
                        r.at(r.kind.bone2[i]).mOffset = scale(sweepBendAxis(type), 0.75f / r.kind.bone2n);
                } else {
                    r.at(0).mTrans = Vector3{};
                    if (r.row.solver == ProceduralSolver::Chain && r.row.flagA != 0)
                        r.at(0).mOffset = Vector3{}; // the pole point at the root
                }
                break;
            case SweepDegenerate::ZeroUpperBone:
                for (u32 i = 0; i < r.kind.bone1n; ++i)
                    r.at(r.kind.bone1[i]).mOffset = Vector3{};
                break;
            case SweepDegenerate::ZeroLowerBone:
                for (u32 i = 0; i < r.kind.bone2n; ++i)
                    r.at(r.kind.bone2[i]).mOffset = Vector3{};
                break;
            }
            const Vector3 rootNow = r.root();
            if (c.what == SweepDegenerate::GoalAtRoot)
                target = rootNow;
            if (r.kind.goal == SweepGoalFrom::BoneLengths && !(r.l2() > 0.0f))
                r.at(r.kind.end).mTrans = sweepV(0.25f, -0.5f, 0.25f);
            else
                sweepPlaceTarget(r, target);
            if (c.what == SweepDegenerate::GoalAtRoot || c.what == SweepDegenerate::HintOnLine) {
                // The rig is exact: the goal the solver will read is the target itself.
                const SweepGoal goal = sweepGoalOf(r);
                ASSERT_EQ(std::memcmp(&goal.end, &target, sizeof(f32) * 3), 0);
            }
            const SweepPose posed(r.model);
            r.run();
            EXPECT_TRUE(sweepFinite(r.model));
            EXPECT_EQ(posed.changedJoint(r.model), -1);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(SolverSweep, SolverSweepTypes, ::testing::ValuesIn(sweepTypes()), sweepTypeName);

} // namespace
