// The free two-bone limbs: a goal laid off from the upper joint's parent, bent about a pole the
// animation places, bones along x. Their end is offered to reserved29, not to the ground.

#include <cmath>

#include "engine/core/math/vector_math.h"
#include "engine/model/joint/two_bone_core.h"

using namespace two_bone;

namespace {

// How the three free solvers differ.
struct FreeChain {
    u32 count = 3; // 4 with a split middle joint
    f32 mirrorSign = 1.0f;
    bool poleFromGrandparent = false;
    bool crossPole = false;
    bool goalInBoneLengths = false; // the goal offset in second-bone lengths, else in end mLength
    bool animatedUpperTurn = false; // the upper joint's animated rotation put in front of its frame
    bool keepEndRotation = true;
};

void solveFreeChain(uModel& model, const Matrix44& base, u32 no, const FreeChain& c) {
    uModel::Joint* j[4];
    if (!lookUpChain(model, no, c.count, j))
        return;
    uModel::Joint& upper = *j[0];
    uModel::Joint& middle = *j[1];
    uModel::Joint& end = *j[c.count - 1];
    ChainSnapshot posed;
    posed.take(j, c.count);

    const Matrix44 parent = parentMatrix(model, upper, base);
    Vector3 root = chainRoot(upper, parent);
    Matrix44 poleSpace = parent;
    if (c.poleFromGrandparent) {
        // The parent's own placement taken off: its parent's frame, or the base at the top.
        const uModel::Joint* p1 = model.getJointAt(upper.mParent);
        poleSpace = p1 != nullptr ? parentMatrix(model, *p1, base) : base;
    }
    const Vector4 upperTurn = upper.mQuat;
    Vector3 pole = add(root, rowTimes(upper.mTrans, poleSpace, false));
    const f32 l1 = boneLength(middle.mOffset), l2 = boneLength(end.mOffset);
    const f32 reach = c.goalInBoneLengths ? l2 : end.mLength;
    // The goal offset keeps its world direction: laid off from the parent's origin, not turned.
    Vector3 goalAt = add(translationOf(parent), scale(end.mTrans, reach));
    if (c.crossPole)
        pole = add(root, scale(cross(sub(goalAt, root), sub(pole, root)), c.mirrorSign));

    end.mWmat = withTranslation(multiply(makePoseMatrix(Vector3{}, end.mQuat), base), goalAt);
    model.reserved29(&end, &root);
    goalAt = translationOf(end.mWmat);

    const Vector3 d = scale(sub(root, goalAt), c.mirrorSign);
    const f32 dist = length(d);
    const PoleFrame frame = poleFrame(d, sub(root, pole));
    if (lengthsDegenerate(l1, l2, dist) || frame.flat) {
        posed.restore();
        return;
    }
    const Bend bend = bendBySign(l1, l2, dist, c.mirrorSign);
    const Matrix44 solved = frame.at(bend.h, root);
    const Matrix44 wu = c.animatedUpperTurn ? multiply(makePoseMatrix(Vector3{}, upperTurn), solved) : solved;
    const Vector3 knee = rowTimes(middle.mOffset, solved, true);
    const Matrix44 bent = frame.at(bend.h + bend.k, knee);
    if (!bend.reach)
        end.mWmat = withTranslation(end.mWmat, rowTimes(end.mOffset, bent, true));
    storeLocal(upper, wu, parent);
    if (!c.keepEndRotation)
        for (u32 r = 0; r < 3; ++r)
            for (u32 col = 0; col < 4; ++col)
                end.mWmat.m[r][col] = bent.m[r][col];
    if (c.count == 4) {
        // The middle joint keeps the first bone's frame; the lower joint at the same place bends.
        const Matrix44 first = withTranslation(solved, knee);
        storeLocal(middle, first, wu);
        storeLocal(*j[2], bent, first);
    } else {
        storeLocal(middle, bent, wu);
    }
    storeLocal(end, end.mWmat, bent);
}

} // namespace

void uModel::solveTwoBoneIKReach(const Matrix44* base, u32 no, f32 mirrorSign, u32 poleFromGrandparent,
                                 u32 crossPole) {
    FreeChain c;
    c.mirrorSign = mirrorSign;
    c.poleFromGrandparent = (poleFromGrandparent & 0xFFu) != 0;
    c.crossPole = (crossPole & 0xFFu) != 0;
    c.animatedUpperTurn = true;
    solveFreeChain(*this, *base, no, c);
}

void uModel::solveTwoBoneIKReachSplit(const Matrix44* base, u32 no, f32 mirrorSign, u32 crossPole) {
    FreeChain c;
    c.count = 4;
    c.mirrorSign = mirrorSign;
    c.poleFromGrandparent = true;
    c.crossPole = (crossPole & 0xFFu) != 0;
    c.animatedUpperTurn = true;
    solveFreeChain(*this, *base, no, c);
}

void uModel::solveTwoBoneIKPole(const Matrix44* base, u32 no, f32 mirrorSign, u32 keepEndRotation,
                                u32 crossPole) {
    // The upper joint is stored once, its solved frame alone, and the middle joint relative to it.
    FreeChain c;
    c.mirrorSign = mirrorSign;
    c.crossPole = (crossPole & 0xFFu) != 0;
    c.goalInBoneLengths = true;
    c.keepEndRotation = (keepEndRotation & 0xFFu) != 0;
    solveFreeChain(*this, *base, no, c);
}
