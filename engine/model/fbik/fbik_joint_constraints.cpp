// The node-matrix constraint that copies the skeleton's pose onto a target joint, and the limb
// up-vector constraint that feeds each limb IK unit its effector and pole positions.
#include "engine/model/fbik/fbik_math.h"
#include "engine/model/fbik/fbik_model.h"

#include <algorithm>
#include <cmath>

DV_DEFINE_CLASS(uFullbodyIKHuman2::uCnsFBIKMatrix)
DV_DEFINE_CLASS(uFullbodyIKHuman2::uCnsUpVectorCalc)

namespace fbik_joint_constraints {

Vector4 row(const Matrix44& m, u32 r) {
    return {m.m[r][0], m.m[r][1], m.m[r][2], 0.0f};
}
Vector4 addv(const Vector4& a, const Vector4& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z, 0.0f};
}
Vector4 subv(const Vector4& a, const Vector4& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z, 0.0f};
}
Vector4 mulv(const Vector4& a, f32 s) {
    return {a.x * s, a.y * s, a.z * s, 0.0f};
}
// A direction turned by a rotation matrix (row vector, no translation).
Vector4 turn(const Vector4& v, const Matrix44& r) {
    return {v.x * r.m[0][0] + v.y * r.m[1][0] + v.z * r.m[2][0],
            v.x * r.m[0][1] + v.y * r.m[1][1] + v.z * r.m[2][1],
            v.x * r.m[0][2] + v.y * r.m[1][2] + v.z * r.m[2][2], 0.0f};
}
// (p, 1) x m divided by the resulting fourth component; (0, 0, 0) when it is 0.
Vector4 carry(const Vector4& p, const Matrix44& m) {
    const f32 x = p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0];
    const f32 y = p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1];
    const f32 z = p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2];
    const f32 w = p.x * m.m[0][3] + p.y * m.m[1][3] + p.z * m.m[2][3] + m.m[3][3];
    if (w == 0.0f)
        return {};
    return {x / w, y / w, z / w, 0.0f};
}

// One limb of the up-vector computation.
struct Limb {
    // refJoint is a joint number on the IK skeleton, while refNode, rootNode and endNode index the
    // owner's mNode array.
    u32 refJoint, refNode, rootNode, endNode;
    f32 poleOffset; // along the root's animated Z row
    u32 refRow;     // the row of the reference frame that gives the reference direction
    f32 refScale;
    f32 fallbackScale; // along the reference frame's Z row
};
// Indexed by mLimb, so the rows must stay in the order right arm, left arm, right leg, left leg.
// Limb 1, for example, starts at node 4, ends at node 6 and takes joint 2 as its reference.
constexpr Limb kLimbs[uFullbodyIKHuman2::kLimbNum] = {
    {2, 24, 1, 3, -50.0f, 0, -50.0f, -100.0f},
    {2, 24, 4, 6, -50.0f, 0, 50.0f, -100.0f},
    {3, 23, 7, 9, 50.0f, 1, -50.0f, 100.0f},
    {3, 23, 10, 12, 50.0f, 1, -50.0f, 100.0f},
};
// Beyond this distance of the end from its carried animated place the pole is the fallback alone.
constexpr f32 kPoleFade = 50.0f;

} // namespace fbik_joint_constraints

void uFullbodyIKHuman2::uCnsFBIKMatrix::apply(uModel::Joint* joint, uModel* model) {
    (void)model;
    // A stand-alone constraint has no skeleton to copy from.
    if (mEnable == 0 || mpFBIK == nullptr || joint == nullptr)
        return;
    const uModel::Joint* source = mpFBIK->getJoint(static_cast<s32>(mFBIKJntNo));
    if (source == nullptr)
        return;
    Matrix44& m = joint->mWmat;
    // Each axis takes its direction from the source but keeps the length it had on this joint. The
    // length must be read before the inner loop overwrites the row: a joint row (0, 2, 0, 0) gives
    // s = 2, and a source row (1, 0, 0, 0) then becomes (2, 0, 0, 0).
    for (u32 r = 0; r < 3; ++r) {
        const f32 s = std::sqrt(m.m[r][0] * m.m[r][0] + m.m[r][1] * m.m[r][1] + m.m[r][2] * m.m[r][2] +
                                m.m[r][3] * m.m[r][3]);
        for (u32 c = 0; c < 4; ++c)
            m.m[r][c] = source->mWmat.m[r][c] * s;
    }
    // The position is copied without the scale, so the joint lands exactly where the skeleton
    // joint is.
    for (u32 c = 0; c < 4; ++c)
        m.m[3][c] = source->mWmat.m[3][c];
}

void uFullbodyIKHuman2::uCnsFBIKMatrix::attach() {
    attachToJoint(getModel(), mJoint);
}

void uFullbodyIKHuman2::uCnsFBIKMatrix::detach() {
    detachFromJoint();
}

void uFullbodyIKHuman2::uCnsFBIKMatrix::bind(uModel* model, u32 jointNo, uFullbodyIKHuman2* owner,
                                             u32 fbikJointNo, u32 priority) {
    setModelRaw(model);
    mpFBIK = owner;
    mFBIKJntNo = fbikJointNo;
    setPriority(priority);
    mJoint = jointNo;
    // Comes last because attaching uses the model and joint number stored above. With no model the
    // values are kept, and a later attach uses them.
    if (uModel* m = getModel())
        attachToJoint(m, mJoint);
}

void uFullbodyIKHuman2::uCnsFBIKMatrix::setJoint(s32 jointNo) {
    mJoint = static_cast<u32>(jointNo);
    if (uModel* m = getModel())
        attachToJoint(m, mJoint);
}

void uFullbodyIKHuman2::uCnsUpVectorCalc::attach() {
    attachToJoint(getModel(), mJoint);
}

void uFullbodyIKHuman2::uCnsUpVectorCalc::detach() {
    detachFromJoint();
}

void uFullbodyIKHuman2::uCnsUpVectorCalc::setup(uModel* model, uFullbodyIKHuman2* owner, uCnsIK* ik, u32 limb,
                                                u32 priority, u32 jointNo) {
    setModelRaw(model);
    mpFBIK = owner;
    mpIK = ik;
    mLimb = limb;
    setPriority(priority);
    mJoint = jointNo;
    if (uModel* m = getModel())
        attachToJoint(m, mJoint);
}

void uFullbodyIKHuman2::uCnsUpVectorCalc::setJoint(s32 jointNo) {
    mJoint = static_cast<u32>(jointNo);
    if (uModel* m = getModel())
        attachToJoint(m, mJoint);
}

void uFullbodyIKHuman2::uCnsUpVectorCalc::apply(uModel::Joint* joint, uModel* model) {
    using namespace fbik_joint_constraints;
    (void)model;
    if (mEnable == 0 || mpFBIK == nullptr || mpIK == nullptr || joint == nullptr || mLimb >= kLimbNum)
        return;
    const Limb& limb = kLimbs[mLimb];
    const uModel::Joint* ref = mpFBIK->getJoint(static_cast<s32>(limb.refJoint));
    if (ref == nullptr)
        return;
    // w is the reference joint's current frame on the skeleton and o is the animated frame of the
    // matching node. Their product t carries a point from the animated pose to the place it would
    // have if it were fixed to the reference joint. orthoInverse needs o to have orthonormal axes.
    const Matrix44& w = ref->mWmat;
    const Matrix44& o = mpFBIK->mNode[limb.refNode].mOrgMat;
    const Matrix44 t = multiply(fbik::orthoInverse(o), w);

    const Node& root = mpFBIK->mNode[limb.rootNode];
    const Node& end = mpFBIK->mNode[limb.endNode];
    const Vector4 a = row(root.mOrgMat, 3);
    const Vector4 zr = row(root.mOrgMat, 2);
    const Vector4 h = row(end.mOrgMat, 3);
    const Vector4 s = row(end.mWMat, 3);
    // Only the limb's first joint supplies a current position; a and h are the animated places of
    // root and end, and s is the end's working place.
    const Vector4 p = row(joint->mWmat, 3);

    const Vector4 hc = carry(h, t);
    // mBlend slides the effector between the carried animated place (0) and the working place (1).
    // With hc.x = 10, s.x = 30 and a blend of 0.5, e.x is 20.
    const Vector4 e = addv(hc, mulv(subv(s, hc), end.mBlend));
    const Vector4 de = subv(e, hc);
    const f32 d = std::sqrt(de.x * de.x + de.y * de.y + de.z * de.z);
    // The pole starts at the midpoint between root and end and is pushed along the root's Z row.
    // For a = (0, 40, 0), h = (0, 0, 0), a Z row of (0, 0, 1) and an offset of -50 it is (0, 20,
    // -50).
    const Vector4 pole = addv(mulv(addv(h, a), 0.5f), mulv(zr, limb.poleOffset));
    const Vector4 dirO = mulv(row(o, limb.refRow), limb.refScale);
    const Vector4 dirC = mulv(row(w, limb.refRow), limb.refScale);
    // r1 turns the pole from the animated limb direction to the reference direction; r2 below
    // turns it from the reference direction to the new limb direction. dirO and dirC must come
    // from the same row and scale, or the two turns would no longer match.
    const Matrix44 r1 = fbik::makeRotationFromTo(subv(h, a), dirO, 1.0f);
    const Vector4 q = addv(a, turn(subv(pole, a), r1));
    const Vector4 f = addv(a, mulv(row(o, 2), limb.fallbackScale));
    // 0.02 is 1 / kPoleFade, so both must change together to keep k between 0 and 1. A d of 0
    // gives 1, 25 gives 0.5, and 50 or more gives 0, which leaves only the fallback f.
    const f32 k = (kPoleFade - std::min(d, kPoleFade)) * 0.02f;
    const Vector4 u = addv(f, mulv(subv(q, f), k));
    const Vector4 uc = carry(u, t);
    const Matrix44 r2 = fbik::makeRotationFromTo(dirC, subv(e, p), 1.0f);
    const Vector4 v = addv(p, turn(subv(uc, p), r2));
    // These two positions are the whole result; the joint's own matrix is only read. The limb IK
    // on the same joint has to run afterwards to use them in the same pass.
    mpIK->setUpVectorPos(Vector3{v.x, v.y, v.z, 0.0f});
    mpIK->setEffectorPos(Vector3{e.x, e.y, e.z, 0.0f});
}
