// The ground-following two-bone legs bent by a hint: the hint core, the toe-goal leg, the chains
// along y and x, and the legs with a split upper or lower bone.

#include <cmath>

#include "engine/core/math/vector_math.h"
#include "engine/model/joint/two_bone_core.h"

using namespace two_bone;

namespace {

// Rx(t) with translation `t`: a turn about the x axis.
Matrix44 turnAboutX(f32 angle, const Vector3& t) {
    const f32 c = std::cos(angle), s = std::sin(angle);
    return frameOf(Vector3{1.0f, 0.0f, 0.0f, 0.0f}, Vector3{0.0f, c, s, 0.0f}, Vector3{0.0f, -s, c, 0.0f}, t);
}

// The hint from the upper joint's animated translation, negated and mirrored, in world directions.
Vector3 translationHint(const uModel::Joint& upper, const Matrix44& parent, f32 mirrorSign) {
    return rowTimes(scale(upper.mTrans, -mirrorSign), parent, false);
}

// The front end the split-bone legs share: the ground-adjusted goal, the hint and the bend.
struct SplitFront : LegFront {
    Matrix44 goal;
    HintFrame frame;
    Bend bend;
};

bool splitFront(uModel& model, const Matrix44& base, u32 no, f32 mirrorSign, f32 bendSign, bool upperSplit,
                SplitFront& f) {
    if (!legFront(model, base, no, 4, 3, 3, f))
        return false;
    f.goal = f.joint[3]->mWmat;
    const Vector3 hint = translationHint(*f.joint[0], f.parent, mirrorSign);
    const f32 a = boneLength(f.joint[1]->mOffset), b = boneLength(f.joint[2]->mOffset);
    const f32 c = boneLength(f.joint[3]->mOffset);
    const f32 l1 = upperSplit ? a + b : a;
    const f32 l2 = upperSplit ? c : b + c;
    const Vector3 d = sub(f.root, translationOf(f.goal));
    const f32 dist = length(d);
    f.frame = hintFrame(hint, d);
    if (lengthsDegenerate(l1, l2, dist) || f.frame.flat) {
        f.posed.restore();
        return false;
    }
    f.bend = bendBySign(l1, l2, dist, bendSign);
    return true;
}

} // namespace

namespace two_bone {

bool solveTwoBoneChain(uModel::Joint& upper, uModel::Joint& middle, uModel::Joint& end,
                       const Matrix44& parent, const Vector3& root, const Matrix44& goal, const Vector3& hint,
                       TwoBoneAxisLayout layout, TwoBoneAngleRule rule) {
    const f32 l1 = boneLength(middle.mOffset), l2 = boneLength(end.mOffset);
    const Vector3 d = sub(root, translationOf(goal));
    const f32 dist = length(d);
    const HintFrame frame = hintFrame(hint, d);
    if (lengthsDegenerate(l1, l2, dist) || frame.flat)
        return false;
    const Bend bend =
        rule.mirrored ? bendMirrored(l1, l2, dist, rule.sign) : bendBySign(l1, l2, dist, rule.sign);
    const Matrix44 wu = frame.at(layout, std::cos(bend.h), std::sin(bend.h), root);
    const Vector3 knee = rowTimes(middle.mOffset, wu, true);
    const f32 hk = bend.h + bend.k;
    const Matrix44 wm = frame.at(layout, std::cos(hk), std::sin(hk), knee);
    storeLocal(upper, wu, parent);
    storeLocal(middle, wm, wu);
    end.mWmat = bend.reach ? goal : stretchedEnd(goal, end.mOffset, wm);
    storeLocal(end, end.mWmat, wm);
    return true;
}

} // namespace two_bone

void uModel::solveTwoBoneToeGoal(const Matrix44* base, u32 no, f32 mirrorSign, f32 bendSign) {
    LegFront f;
    if (!legFront(*this, *base, no, 4, 3, 2, f))
        return;
    Joint& upper = *f.joint[0];
    Joint& tip = *f.joint[3];
    const Matrix44 ground = tip.mWmat;
    // The end joint hangs off the tip: the tip's animated rotation read as the end's relative to it,
    // at minus the tip's offset in that frame.
    const Matrix44 turn = makePoseMatrix(Vector3{}, tip.mQuat);
    const Matrix44 endFromTip = withTranslation(turn, scale(rowTimes(tip.mOffset, turn, false), -1.0f));
    const Matrix44 endGoal = multiply(endFromTip, ground);
    const Vector3 hint = translationHint(upper, f.parent, mirrorSign);
    if (!solveTwoBoneChain(upper, *f.joint[1], *f.joint[2], f.parent, f.root, endGoal, hint,
                           TwoBoneAxisLayout::BoneYHingeX, TwoBoneAngleRule{false, bendSign})) {
        f.posed.restore();
        return;
    }
    storeLocal(tip, ground, endGoal); // its mWmat stays on the ground
}

void uModel::solveTwoBoneIK(const Matrix44* base, u32 no, f32 mirrorSign, f32 bendSign, u32 polePoint) {
    LegFront f;
    if (!legFront(*this, *base, no, 3, 2, 2, f))
        return;
    Joint& upper = *f.joint[0];
    Vector3 hint;
    if ((polePoint & 0xFFu) != 0) {
        // The normal of the plane through the root, the pole point and the animated goal.
        const Vector3 pole = rowTimes(scale(upper.mTrans, mirrorSign), f.parent, true);
        hint = cross(sub(f.root, pole), sub(f.root, translationOf(f.animated)));
    } else {
        hint = translationHint(upper, f.parent, mirrorSign);
    }
    if (!solveTwoBoneChain(upper, *f.joint[1], *f.joint[2], f.parent, f.root, f.joint[2]->mWmat, hint,
                           TwoBoneAxisLayout::BoneYHingeX, TwoBoneAngleRule{false, bendSign}))
        f.posed.restore();
}

void uModel::solveTwoBoneIKAxisX(const Matrix44* base, u32 no, f32 mirrorSign) {
    LegFront f;
    if (!legFront(*this, *base, no, 3, 2, 2, f))
        return;
    Joint& upper = *f.joint[0];
    const Vector3 hint =
        cross(translationHint(upper, f.parent, mirrorSign), sub(f.root, translationOf(f.animated)));
    if (!solveTwoBoneChain(upper, *f.joint[1], *f.joint[2], f.parent, f.root, f.joint[2]->mWmat, hint,
                           TwoBoneAxisLayout::BoneXHingeZ, TwoBoneAngleRule{true, mirrorSign}))
        f.posed.restore();
}

void uModel::solveTwoBoneSplitUpper(const Matrix44* base, u32 no, f32 mirrorSign, f32 bendSign) {
    SplitFront f;
    if (!splitFront(*this, *base, no, mirrorSign, bendSign, true, f))
        return;
    Joint& upper = *f.joint[0];
    Joint& split = *f.joint[1];
    Joint& middle = *f.joint[2];
    Joint& end = *f.joint[3];
    const f32 h = f.bend.h, k = f.bend.k;
    const f32 ch = std::cos(h), sh = std::sin(h), ck = std::cos(k), sk = std::sin(k);
    const Matrix44 wu = f.frame.at(TwoBoneAxisLayout::BoneYHingeX, ch, sh, f.root);
    const f32 l1 = boneLength(split.mOffset) + boneLength(middle.mOffset);
    const Vector3 knee = sub(f.root, scale(rowOf(wu, 1), l1));
    const Matrix44 wm =
        f.frame.at(TwoBoneAxisLayout::BoneYHingeX, ch * ck - sh * sk, sh * ck + ch * sk, knee);
    // The upper bone's two joints share the bend: the upper joint turns back about its parent's x
    // axis, the split joint forward about its own.
    const Matrix44 upperTurned =
        multiply(multiply(multiply(wu, rigidInverse(f.parent)), turnAboutX(-0.2f * k, Vector3{})), f.parent);
    const Matrix44 splitWorld = multiply(turnAboutX(0.35f * k, split.mOffset), upperTurned);
    if (!f.bend.reach)
        end.mWmat = stretchedEnd(f.goal, end.mOffset, wm);
    storeLocal(upper, upperTurned, f.parent);
    storeLocal(split, splitWorld, upperTurned);
    storeLocal(middle, wm, splitWorld);
    storeLocal(end, end.mWmat, wm);
}

void uModel::solveTwoBoneSplitLower(const Matrix44* base, u32 no, f32 mirrorSign, f32 bendSign) {
    SplitFront f;
    if (!splitFront(*this, *base, no, mirrorSign, bendSign, false, f))
        return;
    Joint& upper = *f.joint[0];
    Joint& middle = *f.joint[1];
    Joint& lower = *f.joint[2];
    Joint& end = *f.joint[3];
    const f32 h = f.bend.h;
    const Matrix44 wu = f.frame.at(TwoBoneAxisLayout::BoneYHingeX, std::cos(h), std::sin(h), f.root);
    const SplitBend split = splitLowerBend(f.bend.k);
    const Matrix44 wm = multiply(turnAboutX(split.k1, middle.mOffset), wu);
    Matrix44 wl;
    if (f.bend.reach) {
        // The split joint slides so that the end joint, at its bind offset, still meets the goal.
        const Matrix44 turn = multiply(turnAboutX(split.k2, Vector3{}), wm);
        const Vector3 at = sub(translationOf(f.goal), rowTimes(end.mOffset, turn, false));
        wl = withTranslation(turn, at);
    } else {
        wl = multiply(turnAboutX(0.0f, lower.mOffset), wm);
        end.mWmat = stretchedEnd(f.goal, end.mOffset, wl);
    }
    storeLocal(upper, wu, f.parent);
    storeLocal(middle, wm, wu);
    storeLocal(lower, wl, wm);
    storeLocal(end, end.mWmat, wl);
}
