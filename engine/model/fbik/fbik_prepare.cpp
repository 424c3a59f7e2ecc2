// The steps around the solve: reading the target's pose into the nodes, placing the effectors and
// building the body frame (prepare), deriving the skeleton's local poses, and handing the solved
// nodes to the skeleton's constraints and reading the result back (writeBack).
#include "engine/core/math/vector_math.h"
#include "engine/core/math/vector_ops.h"
#include "engine/model/fbik/fbik_math.h"
#include "engine/model/fbik/fbik_model.h"

#include <cmath>

namespace fbik_prepare {

// Gathering order: the limbs and root first, then each node after its fallback.
struct Gather {
    // fallback indexes the node whose mWMat is copied when this one has no joint to read.
    u32 node, fallback;
};
// Chains resolve in one pass because a fallback listed here is gathered before its users: 22 takes
// from 0, 17 from 22, 18 from 17. If 22 and 17 both lack a joint, both end at node 0's matrix.
// Moving an entry ahead of its fallback would make it copy the matrix of the previous pass.
constexpr Gather kGatherOrder[] = {{0, 26},  {1, 26},  {2, 26},  {3, 26},  {4, 26},  {5, 26},
                                   {6, 26},  {7, 26},  {8, 26},  {9, 26},  {10, 26}, {11, 26},
                                   {12, 26}, {15, 1},  {16, 4},  {22, 0},  {23, 0},  {17, 22},
                                   {18, 17}, {19, 18}, {20, 19}, {21, 20}, {14, 21}, {13, 14}};
constexpr u32 kEffectorOrder[] = {3, 6, 9, 12, 0, 25};
// The look-at point sits this far ahead of the neck along its Z axis.
constexpr f32 kLookAhead = 100.0f;

// Rows X, Y and Z divided by their four-component lengths; a row of no length stays.
Matrix44 normalisedAxes(const Matrix44& m) {
    // Starting from a copy keeps the translation row and any zero-length row as they were.
    Matrix44 out = m;
    for (u32 r = 0; r < 3; ++r) {
        const f32 l = std::sqrt(m.m[r][0] * m.m[r][0] + m.m[r][1] * m.m[r][1] + m.m[r][2] * m.m[r][2] +
                                m.m[r][3] * m.m[r][3]);
        if (l != 0.0f)
            for (u32 c = 0; c < 4; ++c)
                out.m[r][c] = m.m[r][c] / l;
    }
    return out;
}
Vector4 translation(const Matrix44& m) {
    return {m.m[3][0], m.m[3][1], m.m[3][2], m.m[3][3]};
}
void setTranslation(Matrix44& m, const Vector4& t) {
    m.m[3][0] = t.x;
    m.m[3][1] = t.y;
    m.m[3][2] = t.z;
    m.m[3][3] = t.w;
}
Vector3 midpoint(const Matrix44& a, const Matrix44& b) {
    return {(a.m[3][0] + b.m[3][0]) * 0.5f, (a.m[3][1] + b.m[3][1]) * 0.5f, (a.m[3][2] + b.m[3][2]) * 0.5f,
            0.0f};
}

} // namespace fbik_prepare

// Fills a node's mOrgMat and mWMat from its target joint, or from the fallback node. An active
// node keeps its mEff, which updateEffector then handles; an inactive one has it reset to the
// pose.
void uFullbodyIKHuman2::gatherNode(u32 i, u32 fallback) {
    using namespace fbik_prepare;
    Node& node = mNode[i];
    uModel* target = getTargetModel();
    // A target joint that went away after the assignment is read as an unassigned node.
    const uModel::Joint* source =
        node.mAssigned && target != nullptr ? target->getJoint(static_cast<s32>(node.mJntNo)) : nullptr;
    if (source != nullptr) {
        node.mOrgMat = normalisedAxes(source->mWmat);
        node.mWMat = node.mOrgMat;
        if (!node.mActive)
            node.mEff = node.mWMat;
    } else {
        node.mOrgMat = mNode[fallback].mWMat;
        node.mWMat = node.mOrgMat;
        // Held where its fallback puts it: an effector left at the origin would pull the node there.
        if (!node.mActive)
            node.mEff = node.mWMat;
    }
    // The skeleton's own joint gets the same world matrix, from which recalcJointLocalPoses later
    // derives its local pose.
    if (uModel::Joint* joint = getJoint(static_cast<s32>(node.mFBIKJntNo)))
        joint->mWmat = node.mWMat;
}

// Moves mEff to where the solve should pull the node. An inactive node uses its own pose plus
// mEffOffset, an active one follows its target model or one of that model's joints.
void uFullbodyIKHuman2::updateEffector(Node& node) {
    using namespace fbik_prepare;
    if (!node.mActive) {
        // A w of 1 makes the offset a point, so the node's translation is added: offset (0, 10, 0)
        // on an unrotated node at (5, 0, 0) gives (5, 10, 0).
        const Vector4 o{node.mEffOffset.x, node.mEffOffset.y, node.mEffOffset.z, 1.0f};
        const Vector4 p = rowTimesMatrix(o, node.mWMat);
        if (p.w == 0.0f)
            setTranslation(node.mEff, {0.0f, 0.0f, 0.0f, 1.0f});
        else
            setTranslation(node.mEff, {p.x / p.w, p.y / p.w, p.z / p.w, 1.0f});
        return;
    }
    uModel* model = node.getEffTgtModel();
    // Without a target model in one of these two states, mEff keeps its last value, as it does
    // below when the joint is not found.
    if (model == nullptr || !(model->getBeFlag() == kBeCreated || model->getBeFlag() == kBeAlive))
        return;
    const Matrix44* source = &model->mWmat;
    // With no joint number the model's own world matrix is followed.
    if (node.mEffTgtJntNo != kNoJointNo) {
        const uModel::Joint* joint = model->getJoint(static_cast<s32>(node.mEffTgtJntNo));
        if (joint == nullptr)
            return;
        source = &joint->mWmat;
    }
    // Aligned, the effector takes the source's axes and position; otherwise only the position
    // changes and mEff keeps its rotation.
    if (node.mEffTgtAlign)
        node.mEff = normalisedAxes(*source);
    else
        setTranslation(node.mEff, translation(*source));
}

void uFullbodyIKHuman2::prepare() {
    using namespace fbik_prepare;
    uModel* target = getTargetModel();
    if (target == nullptr)
        return;
    // Gathering comes first, since the effectors, the body frame and the local matrices below all
    // read the nodes' mWMat.
    for (const Gather& g : kGatherOrder)
        gatherNode(g.node, g.fallback);

    Node& neck = mNode[14];
    const uModel::Joint* neckJoint =
        neck.mJntNo == kNoJointNo ? nullptr : target->getJoint(static_cast<s32>(neck.mJntNo));
    // Leaving here skips the effectors, the body frame and the local poses, which keep their
    // earlier values although the nodes are already gathered.
    if (neckJoint == nullptr)
        return;
    Node& look = mNode[kLookAtNode];
    look.mOrgMat = neckJoint->mWmat;
    // The neck's matrix is used with its scale. A neck at (0, 150, 0) with Z row (0, 0, 1) puts
    // the point at (0, 150, 100); a Z row of length 2 would double the distance.
    for (u32 c = 0; c < 4; ++c)
        look.mOrgMat.m[3][c] += kLookAhead * neckJoint->mWmat.m[2][c];
    look.mWMat = look.mOrgMat;
    if (!look.mActive)
        look.mEff = look.mWMat;

    for (u32 n : kEffectorOrder)
        updateEffector(mNode[n]);

    Node& modelNode = mNode[kModelNode];
    modelNode.mWMat = *target->getJointMatrix(-1);
    modelNode.mOrgMat = modelNode.mWMat;
    modelNode.mEff = modelNode.mWMat;

    mPos = {target->mPos.x, target->mPos.y, target->mPos.z, 0.0f};
    mQuat = target->mQuat;
    mWmat = target->mWmat;
    // The skeleton's roots are derived against these axes, and the write-back's recomputation
    // starts from the local matrix: both take the target's placement without its scale.
    mLmat = normalisedAxes(target->mWmat);

    const Vector3 shoulders = midpoint(mNode[1].mWMat, mNode[4].mWMat);
    const Vector3 hips = midpoint(mNode[7].mWMat, mNode[10].mWMat);
    // Runs from node 1 to node 4 and gives the body frame its sideways direction.
    const Vector3 across{mNode[4].mWMat.m[3][0] - mNode[1].mWMat.m[3][0],
                         mNode[4].mWMat.m[3][1] - mNode[1].mWMat.m[3][1],
                         mNode[4].mWMat.m[3][2] - mNode[1].mWMat.m[3][2], 0.0f};
    const Vector4 root{mNode[0].mOrgMat.m[3][0], mNode[0].mOrgMat.m[3][1], mNode[0].mOrgMat.m[3][2], 1.0f};
    uConstraint::makeLookMatrixYZ(&mBodyMat, sub(shoulders, hips), across, root);
    // The position row is set explicitly, so the frame sits at node 0 whatever the call above left
    // there.
    setTranslation(mBodyMat, root);

    Node& chest = mNode[kChestNode];
    // The chest node has no joint of its own to read: it takes the body's axes and sits midway
    // between nodes 1 and 4.
    chest.mOrgMat = mBodyMat;
    setTranslation(chest.mOrgMat, {shoulders.x, shoulders.y, shoulders.z, 1.0f});
    chest.mWMat = chest.mOrgMat;
    if (uModel::Joint* joint = getJoint(static_cast<s32>(chest.mFBIKJntNo)))
        joint->mWmat = chest.mWMat;

    mRootMat = mNode[0].mOrgMat;
    mLowerBodyMat = mNode[23].mOrgMat;
    // The lower body frame combines node 23's axes with node 0's position.
    setTranslation(mLowerBodyMat, translation(mRootMat));

    // Matrices act on row vectors, so world times inverse body gives a local matrix, and local
    // times mBodyMat gives the world matrix back.
    const Matrix44 toBody = fbik::orthoInverse(mBodyMat);
    mChestLocalMat = multiply(chest.mWMat, toBody);
    mRCollarLocalMat = multiply(mNode[15].mWMat, toBody);
    mLCollarLocalMat = multiply(mNode[16].mWMat, toBody);
    for (u32 k = 0; k < 5; ++k)
        mSpineLocalMat[k] = multiply(mNode[17 + k].mWMat, toBody);
    mUpperBodyLocalMat = multiply(mNode[22].mWMat, toBody);
    // Both factors share node 23's axes, so what remains is in effect the offset from node 0 to
    // node 23 in those axes.
    mLowerBodyLocalMat = multiply(mNode[23].mWMat, fbik::orthoInverse(mLowerBodyMat));

    // Must stay last: it reads the joint world matrices set by gatherNode and by the chest step.
    recalcJointLocalPoses();
}

// Turns the joints' world matrices into mQuat and mTrans relative to the parent, or to the model's
// unscaled axes for a root. An unrotated parent at x = 10 and child at x = 15 give the child
// mTrans.x = 5.
void uFullbodyIKHuman2::recalcJointLocalPoses() {
    using namespace fbik_prepare;
    if (mpJoint == nullptr || mJointNum == 0)
        return;
    // A separate pass, so that each parent is already normalised when its child is derived,
    // whatever the joint order.
    for (u32 i = 0; i < mJointNum; ++i)
        mpJoint[i].mWmat = normalisedAxes(mpJoint[i].mWmat);
    const Matrix44 unitAxes = normalisedAxes(mWmat);
    for (u32 i = 0; i < mJointNum; ++i) {
        Joint& joint = mpJoint[i];
        const Joint* parent = joint.getParentJoint();
        const Matrix44& p = parent != nullptr ? parent->mWmat : unitAxes;
        const Matrix44 local = multiply(joint.mWmat, fbik::orthoInverse(p));
        joint.mQuat = fbik::matrixQuat(local);
        joint.mTrans = {local.m[3][0], local.m[3][1], local.m[3][2], 0.0f};
    }
}

// Loads the solved nodes into the constraints, has updateWorldMatrix apply them, then reads the
// joints back so the nodes hold the pose actually reached.
void uFullbodyIKHuman2::writeBack() {
    struct FromNode {
        u32 matrix, node;
    };
    // Pairs a slot of mCnsMatrix with the node that feeds it; the two numberings differ.
    static constexpr FromNode kTorso[] = {{0, 24}, {1, 0},  {2, 22}, {3, 23}, {13, 15}, {14, 16},
                                          {4, 17}, {5, 18}, {6, 19}, {7, 20}, {8, 21}};
    for (const FromNode& f : kTorso)
        mCnsMatrix[f.matrix].mMat = mNode[f.node].mWMat;
    for (uCnsIK* ik : {&mRArm, &mLArm, &mRLeg, &mLLeg})
        ik->mEnable = 1;
    static constexpr FromNode kEnds[] = {{9, 3}, {10, 6}, {11, 9}, {12, 12}};
    for (const FromNode& f : kEnds) {
        uCnsMatrix& m = mCnsMatrix[f.matrix];
        const Node& node = mNode[f.node];
        m.mMat = node.mWMat;
        // The end nodes carry their own blend, and their rotation is applied only where mRotate is
        // set.
        m.mApplyRot = node.mRotate ? 1 : 0;
        m.mBlend = node.mBlend;
        m.mBlendSpeed = 1.0f;
        m.mEnable = 1;
    }
    const Node& look = mNode[kLookAtNode];
    if (look.mActive) {
        mLookAt.setTargetWorldPos(Vector3{look.mWMat.m[3][0], look.mWMat.m[3][1], look.mWMat.m[3][2], 0.0f});
        mLookAt.mBlend = mHeadLookAtRate;
        mLookAt.mBlendSpeed = 1.0f;
        mLookAt.mEnable = 1;
    } else {
        // Switched off explicitly, or the constraint would go on with the target of an earlier
        // frame.
        mLookAt.mEnable = 0;
    }
    // All constraint inputs must be set before this call, and the joints may be read only after
    // it.
    updateWorldMatrix();
    for (u32 i = 0; i < kNodeNum; ++i) {
        // The look-at node is a point in space, so its matrix is left as solved.
        if (i == kLookAtNode)
            continue;
        // A node without a skeleton joint also keeps its solved matrix.
        if (const uModel::Joint* joint = getJoint(static_cast<s32>(fbikJointNoOfNode(i))))
            mNode[i].mWMat = joint->mWmat;
    }
}
