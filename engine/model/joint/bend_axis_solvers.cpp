// The legs that bend toward an axis of the upper joint's own frame, chosen by the joint type, with
// the goal at the end joint or at the tip joint after it.

#include <cmath>

#include "engine/core/math/vector_math.h"
#include "engine/model/joint/two_bone_core.h"

using namespace two_bone;

namespace {

// The six axes in the order the type families list them: +z, -z, +y, -y, +x, -x.
constexpr Vector3 kTwoBoneBendAxis[6] = {
    {0.0f, 0.0f, 1.0f, 0.0f},  {0.0f, 0.0f, -1.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f},
    {0.0f, -1.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 0.0f},  {-1.0f, 0.0f, 0.0f, 0.0f},
};

// Types 23, 29 and 35 each start a family of six, in the same order.
Vector3 bendAxisOf(u32 type) {
    return kTwoBoneBendAxis[(type - 23) % 6];
}

// Rq(n, a): the turn by `a` about the unit axis n.
Matrix44 turnAbout(const Vector3& n, f32 a) {
    const f32 s = std::sin(a * 0.5f);
    return makePoseMatrix(Vector3{}, Vector4{n.x * s, n.y * s, n.z * s, std::cos(a * 0.5f)});
}

Matrix44 rotationOnly(const Matrix44& m) {
    return withTranslation(m, Vector3{});
}

} // namespace

namespace two_bone {

bool solveTwoBoneBendAxisChain(uModel::Joint& upper, uModel::Joint& middle, uModel::Joint& end,
                               const Matrix44& parent, const Vector3& root, const Vector3& axis) {
    // The rest frame: hinge u, bone d pointing back up the chain, bend side w.
    const Vector3 back = normalised(scale(middle.mOffset, -1.0f));
    const Vector3 u = cross(back, axis);
    const Vector3 w = cross(u, back);
    const Matrix44 rest = frameOf(u, back, w, Vector3{});
    Matrix44 restInverse = identityMatrix();
    invert(rest, restInverse); // a singular rest frame stays the identity

    const Vector3 d = sub(root, translationOf(end.mWmat));
    const f32 dist = length(d);
    const Vector3 hingeNow = rowTimes(u, multiply(localOf(upper), parent), false);
    const f32 l1 = boneLength(middle.mOffset), l2 = boneLength(end.mOffset);
    const Vector3 side = cross(hingeNow, d);
    const Vector3 hinge = cross(d, side);
    if (lengthsDegenerate(l1, l2, dist) || hingeDegenerate(hinge))
        return false;
    const Bend bend = bendBySign(l1, l2, dist, 1.0f);
    const Vector3 j = normalised(hinge);
    const Matrix44 x = multiply(restInverse, frameOf(j, normalised(d), normalised(side), Vector3{}));
    const Matrix44 upperTurn = multiply(x, turnAbout(j, bend.h));
    const Matrix44 wu = withTranslation(upperTurn, root);
    const Vector3 knee = rowTimes(middle.mOffset, wu, true);
    const Matrix44 wm = withTranslation(multiply(upperTurn, turnAbout(j, bend.k)), knee);
    if (!bend.reach) {
        const Matrix44 m = rotationOnly(wm);
        const Matrix44 turned = multiply(multiply(rotationOnly(end.mWmat), transpose(m)), m);
        end.mWmat = withTranslation(turned, rowTimes(end.mOffset, wm, true));
    }
    storeLocal(upper, wu, parent);
    storeLocal(middle, wm, wu);
    storeLocal(end, end.mWmat, wm);
    return true;
}

} // namespace two_bone

void uModel::solveTwoBoneIKBendAxis(const Matrix44* base, u32 no, u32 type) {
    LegFront f;
    if (!legFront(*this, *base, no, 3, 2, 2, f))
        return;
    if (!solveTwoBoneBendAxisChain(*f.joint[0], *f.joint[1], *f.joint[2], f.parent, f.root, bendAxisOf(type)))
        f.posed.restore();
}

void uModel::solveTwoBoneToeGoalBendAxis(const Matrix44* base, u32 no, u32 type) {
    LegFront f;
    if (!legFront(*this, *base, no, 4, 3, 3, f))
        return;
    Joint& end = *f.joint[2];
    Joint& tip = *f.joint[3];
    const Matrix44 ground = tip.mWmat;
    // The end joint's animated rotation read relative to the tip's goal frame, placed so that the
    // tip's offset from it lands on the goal.
    const Matrix44 turn = multiply(makePoseMatrix(Vector3{}, end.mQuat), rotationOnly(ground));
    end.mWmat = withTranslation(turn, sub(translationOf(ground), rowTimes(tip.mOffset, turn, false)));
    if (!solveTwoBoneBendAxisChain(*f.joint[0], *f.joint[1], end, f.parent, f.root, bendAxisOf(type))) {
        f.posed.restore();
        return;
    }
    storeLocal(tip, ground, end.mWmat);
}
