#pragma once

// Which solver each procedural joint type reaches, with the arguments after the joint number.

#include "engine/core/math/math_types.h"

enum class ProceduralSolver : u8 {
    None,
    ToeGoal,     // solveTwoBoneToeGoal(mirror, bend)
    Chain,       // solveTwoBoneIK(mirror, bend, polePoint = flagA)
    ChainAxisX,  // solveTwoBoneIKAxisX(mirror)
    Reach,       // solveTwoBoneIKReach(mirror, poleFromGrandparent = flagA, crossPole = flagB)
    ReachSplit,  // solveTwoBoneIKReachSplit(mirror, crossPole = flagA)
    SplitUpper,  // solveTwoBoneSplitUpper(mirror, bend)
    SplitLower,  // solveTwoBoneSplitLower(mirror, bend)
    Pole,        // solveTwoBoneIKPole(mirror, keepEndRotation = flagA, crossPole = flagB)
    BendAxis,    // solveTwoBoneIKBendAxis(type)
    BendAxisToe, // solveTwoBoneToeGoalBendAxis(type)
};

struct ProceduralTypeRow {
    ProceduralSolver solver = ProceduralSolver::None;
    f32 mirror = 0.0f;
    f32 bend = 0.0f;
    u32 flagA = 0;
    u32 flagB = 0;
};

// The row of joint type `type`; types past the table reach no solver.
const ProceduralTypeRow& proceduralTypeRow(u8 type);
