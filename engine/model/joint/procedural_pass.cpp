// The procedural pass: after the motion pose, the waist adjustment, each joint's solver by type
// with the parent-rotation cancel after it, then the root lowering.

#include "engine/model/joint/procedural_types.h"
#include "engine/model/joint/waist_adjust.h"

namespace {

using S = ProceduralSolver;

// Indexed by joint type. 2 is an inner chain joint, 19 and 20 the end joints of ground-following
// and free chains: they reach no solver, but still get the parent-rotation cancel.
constexpr ProceduralTypeRow kProceduralTypes[] = {
    /* 0 */ {},
    /* 1 */ {},
    /* 2 */ {},
    /* 3 */ {S::ToeGoal, 1.0f, 1.0f},
    /* 4 */ {S::ToeGoal, -1.0f, 1.0f},
    /* 5 */ {S::Reach, 1.0f, 0.0f, 1, 0},
    /* 6 */ {S::Reach, -1.0f, 0.0f, 1, 0},
    /* 7 */ {S::Chain, 1.0f, 1.0f, 0},
    /* 8 */ {S::Chain, -1.0f, 1.0f, 0},
    /* 9 */ {S::Chain, 1.0f, -1.0f, 0},
    /* 10 */ {S::Chain, -1.0f, -1.0f, 0},
    /* 11 */ {S::SplitUpper, 1.0f, 1.0f},
    /* 12 */ {S::SplitUpper, -1.0f, 1.0f},
    /* 13 */ {S::SplitLower, 1.0f, 1.0f},
    /* 14 */ {S::SplitLower, -1.0f, 1.0f},
    /* 15 */ {S::ReachSplit, 1.0f, 0.0f, 0},
    /* 16 */ {S::ReachSplit, -1.0f, 0.0f, 0},
    /* 17 */ {S::Pole, 1.0f, 0.0f, 1, 0},
    /* 18 */ {S::Pole, -1.0f, 0.0f, 0, 0},
    /* 19 */ {},
    /* 20 */ {},
    /* 21 */ {S::Reach, 1.0f, 0.0f, 0, 0},
    /* 22 */ {S::Reach, -1.0f, 0.0f, 0, 0},
    /* 23 */ {S::BendAxis},
    /* 24 */ {S::BendAxis},
    /* 25 */ {S::BendAxis},
    /* 26 */ {S::BendAxis},
    /* 27 */ {S::BendAxis},
    /* 28 */ {S::BendAxis},
    /* 29 */ {S::BendAxisToe},
    /* 30 */ {S::BendAxisToe},
    /* 31 */ {S::BendAxisToe},
    /* 32 */ {S::BendAxisToe},
    /* 33 */ {S::BendAxisToe},
    /* 34 */ {S::BendAxisToe},
    /* 35 */ {S::BendAxis},
    /* 36 */ {S::BendAxis},
    /* 37 */ {S::BendAxis},
    /* 38 */ {S::BendAxis},
    /* 39 */ {S::BendAxis},
    /* 40 */ {S::BendAxis},
    /* 41 */ {S::Chain, 1.0f, 1.0f, 1},
    /* 42 */ {S::ChainAxisX, -1.0f},
    /* 43 */ {S::ChainAxisX, 1.0f},
    /* 44 */ {S::Reach, 1.0f, 0.0f, 1, 1},
    /* 45 */ {S::Reach, -1.0f, 0.0f, 1, 1},
    /* 46 */ {S::Reach, 1.0f, 0.0f, 0, 1},
    /* 47 */ {S::Reach, -1.0f, 0.0f, 0, 1},
    /* 48 */ {S::ReachSplit, 1.0f, 0.0f, 1},
    /* 49 */ {S::ReachSplit, -1.0f, 0.0f, 1},
    /* 50 */ {S::Pole, 1.0f, 0.0f, 1, 1},
    /* 51 */ {S::Pole, -1.0f, 0.0f, 0, 1},
};
constexpr u32 kProceduralTypeCount = sizeof(kProceduralTypes) / sizeof(kProceduralTypes[0]);
// Rows are found by position alone, so this catches a missing or extra row, but not two rows
// swapped.
static_assert(kProceduralTypeCount == 52);

const ProceduralTypeRow kNoSolver{};

} // namespace

// Types 52 to 255 share the empty row, so any u8 is a valid argument. Both sources are static, so
// the returned reference stays valid.
const ProceduralTypeRow& proceduralTypeRow(u8 type) {
    return type < kProceduralTypeCount ? kProceduralTypes[type] : kNoSolver;
}

void uModel::solveProceduralJoints() {
    // Joints exist only while a model with joints is set.
    if (mpJoint == nullptr || mJointNum == 0)
        return;
    stepWaistAdjust(*this);
    // Built once, after the waist step, and shared by all the solvers in this pass.
    const Matrix44 base = proceduralBaseMatrix(*this);
    const u32 count = mJointNum;
    for (u32 i = 0; i < count; ++i) {
        const u8 type = mpJoint[i].mType;
        // The solvers look their chain up by joint number, while the cancel below takes the array
        // index i.
        const u32 no = mpJoint[i].mNo;
        const ProceduralTypeRow& row = proceduralTypeRow(type);
        switch (row.solver) {
        case S::None:
            break;
        case S::ToeGoal:
            solveTwoBoneToeGoal(&base, no, row.mirror, row.bend);
            break;
        // flagA selects the pole point hint: type 41 sets it, types 7 to 10 use the translation
        // hint.
        case S::Chain:
            solveTwoBoneIK(&base, no, row.mirror, row.bend, row.flagA);
            break;
        // No bend sign is passed: the solver uses the mirror sign for its angle rule too.
        case S::ChainAxisX:
            solveTwoBoneIKAxisX(&base, no, row.mirror);
            break;
        // flagA takes the pole from the grandparent's frame and flagB crosses it with the goal
        // direction. Type 44 sets both, type 21 neither.
        case S::Reach:
            solveTwoBoneIKReach(&base, no, row.mirror, row.flagA, row.flagB);
            break;
        // flagA means the crossed pole here, unlike in Reach, because this solver always uses the
        // grandparent's frame.
        case S::ReachSplit:
            solveTwoBoneIKReachSplit(&base, no, row.mirror, row.flagA);
            break;
        case S::SplitUpper:
            solveTwoBoneSplitUpper(&base, no, row.mirror, row.bend);
            break;
        case S::SplitLower:
            solveTwoBoneSplitLower(&base, no, row.mirror, row.bend);
            break;
        // flagA keeps the end joint's own rotation. Type 18 passes 0, so its end takes the second
        // bone's rotation, while type 17 keeps it.
        case S::Pole:
            solveTwoBoneIKPole(&base, no, row.mirror, row.flagA, row.flagB);
            break;
        // The type itself goes through, since the solver derives its axis from (type - 23) % 6:
        // type 25 gives index 2, +y, and type 35 wraps to index 0, +z.
        case S::BendAxis:
            solveTwoBoneIKBendAxis(&base, no, type);
            break;
        case S::BendAxisToe:
            solveTwoBoneToeGoalBendAxis(&base, no, type);
            break;
        }
        // Runs for every joint, even one with no solver, and before the next joint's solver
        // starts.
        cancelJointParentRotation(*this, i);
    }
    // Waits until the loop is done, so no solver in this pass works from the lowered root.
    lowerRootJoint(*this);
}
