// The solve's frame: the effector blend, the limbs' reach, the body-local points and the spine
// shares; then the iterations (fbik_iterate.cpp) and the final pose (fbik_final_pose.cpp).
#include "engine/model/fbik/fbik_solve_state.h"

#include <cmath>

namespace fbik_solve {

bool isHandOrFoot(u32 fbikJointNo) {
    return fbikJointNo == 13 || fbikJointNo == 23 || fbikJointNo == 32 || fbikJointNo == 42;
}

// The upper joint, middle joint and end node of each limb.
constexpr u32 kLimbNodes[uFullbodyIKHuman2::kLimbNum][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};
// The nodes whose points the iterations move or aim at.
constexpr u32 kPointNodes[] = {0, 1, 3, 4, 6, 7, 9, 10, 12, 15, 16, 17, 18, 19, 20, 21, 22, 23, 25};

f32 distance(const Vector4& a, const Vector4& b) {
    return fbik::len3(fbik::sub3(a, b));
}

} // namespace fbik_solve

// Takes mWMat as both input and output: each node is blended from the value it holds on entry, so
// a second call without a new preparation would start from an already solved pose. mOrgMat is only
// read here and stays the animated reference.
void uFullbodyIKHuman2::solve() {
    using namespace fbik_solve;
    using namespace fbik;
    mState = 0;

    for (Node& node : mNode) {
        Matrix44 t = node.mEff;
        if (isHandOrFoot(node.mFBIKJntNo)) {
            // Where the joint itself belongs: the effector without the offset the preparation added.
            const Vector4 o{-node.mEffOffset.x, -node.mEffOffset.y, -node.mEffOffset.z, 1.0f};
            // Runs the negated offset through the effector's own axes. With offset (0, 0, 10) and
            // an unturned effector at z = 20, the joint belongs at z = 10.
            const Vector4 p = rowTimesMatrix(o, node.mEff);
            t = placedAt(t, p.w == 0.0f ? Vector4{} : Vector4{p.x / p.w, p.y / p.w, p.z / p.w, 1.0f});
        }
        Vector4 qt = matrixQuat(t);
        const Vector4 qw = matrixQuat(node.mWMat);
        // q and -q are the same rotation, but a component-wise blend between opposite signs would
        // take the long way round.
        if (qw.x * qt.x + qw.y * qt.y + qw.z * qt.z + qw.w * qt.w < 0.0f)
            qt = {-qt.x, -qt.y, -qt.z, -qt.w};
        const f32 b = node.mBlend;
        Vector4 q{qw.x + (qt.x - qw.x) * b, qw.y + (qt.y - qw.y) * b, qw.z + (qt.z - qw.z) * b,
                  qw.w + (qt.w - qw.w) * b};
        // The linear blend shortens the quaternion, so it is brought back to unit length. Halfway
        // from identity to a quarter turn about X, (0.354, 0, 0, 0.854) becomes (0.383, 0, 0,
        // 0.924), an eighth turn.
        const f32 l = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
        if (l > 0.0f)
            q = {q.x / l, q.y / l, q.z / l, q.w / l};
        const Vector4 from = translationOf(node.mWMat);
        const Vector4 to = translationOf(t);
        Matrix44 w = quatMatrix(q);
        w.m[3][0] = from.x + (to.x - from.x) * b;
        w.m[3][1] = from.y + (to.y - from.y) * b;
        w.m[3][2] = from.z + (to.z - from.z) * b;
        w.m[3][3] = 1.0f;
        node.mWMat = w;
    }

    SolveState s;
    for (u32 limb = 0; limb < kLimbNum; ++limb) {
        const Node& r = mNode[kLimbNodes[limb][0]];
        const Node& m = mNode[kLimbNodes[limb][1]];
        const Node& e = mNode[kLimbNodes[limb][2]];
        const Vector4 or_ = translationOf(r.mOrgMat), om = translationOf(m.mOrgMat),
                      oe = translationOf(e.mOrgMat);
        // Bone lengths come from the animated pose, because the blend above may already have
        // pulled the nodes of mWMat apart.
        const f32 full = distance(oe, om) + distance(om, or_);
        f32 reach = full;
        if (e.mResist != 0.0f) {
            const f32 d = distance(oe, or_);
            // Resistance 1 holds the animated distance d, and lower values let the reach follow
            // the blended end node.
            const f32 a = d + (distance(translationOf(e.mWMat), or_) - d) * (1.0f - e.mResist);
            // Kept between d and the straight limb. For bones 28 and 26 bent at a right angle, d
            // is about 38.2; with resistance 0.5, an end 60 away gives 49.1, while one 80 away
            // gives 59.1, cut to 54.
            reach = a < d ? d : (a < full ? a : full);
        }
        s.reach[limb] = reach;
    }
    const Matrix44 toBody = orthoInverse(mBodyMat);
    for (u32 n : kPointNodes)
        s.point[n] = transformPoint(translationOf(mNode[n].mWMat), toBody);
    s.animated3 = transformPoint(translationOf(mNode[3].mOrgMat), toBody);
    s.animated6 = transformPoint(translationOf(mNode[6].mOrgMat), toBody);
    s.animated25 = transformPoint(translationOf(mNode[25].mOrgMat), toBody);
    s.chest = translationOf(mChestLocalMat);
    s.footHeight = (s.point[9].y + s.point[12].y) * 0.5f;
    s.body = s.point[23];

    const f32 spineRate[5] = {mSpine0RotRate, mSpine1RotRate, mSpine2RotRate, mSpine3RotRate, mSpine4RotRate};
    s.upperFlag = mSpineUpperRotRate != 0.0f;
    for (u32 i = 0; i < 5; ++i)
        s.spineFlag[i] = spineRate[i] != 0.0f && mNode[17 + i].mAssigned;
    s.rCollarFlag = mRCollarRotBlend != 0.0f;
    s.lCollarFlag = mLCollarRotBlend != 0.0f;
    if (mUseSpineRot) {
        f32 sum = s.upperFlag ? mSpineUpperRotRate : 0.0f;
        for (u32 i = 0; i < 5; ++i)
            if (s.spineFlag[i])
                sum += spineRate[i];
        // Only flagged entries enter the sum, so their shares add up to 1; a zero sum leaves every
        // share at 0.
        if (sum != 0.0f) {
            s.upperShare = mSpineUpperRotRate / sum;
            for (u32 i = 0; i < 5; ++i)
                s.spineShare[i] = spineRate[i] / sum;
            s.shareSum = 1.0f;
        }
    }

    if (mIteration != 0)
        solveIterations(s);
    // Runs even with no iterations, when the totals in s are still identity.
    solveFinalPose(s);
}
