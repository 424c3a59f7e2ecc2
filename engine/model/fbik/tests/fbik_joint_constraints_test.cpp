// The node-matrix constraint against hand-made joints, and the limb up-vector constraint against
// poses whose effector and pole positions follow from the geometry alone.
#include "engine/model/fbik/tests/fbik_test_rig.h"

#include <gtest/gtest.h>

#include <cstring>

namespace fbik_joint_constraints_test {

using namespace fbik_test;
using Fbik = uFullbodyIKHuman2;

Matrix44 translated(const Vector4& p) {
    return Matrix44{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {p.x, p.y, p.z, 1}}};
}

// The skeleton joint turned a quarter about +Z at (1, 2, 3); the target joint's rows have lengths
// 2, 2, 2 (uniform) or 1, 3, 0.5.
TEST(FbikNodeMatrixTest, TheTargetJointTakesTheSkeletonsPoseAndKeepsItsScales) {
    FbikRig rig;
    uModel::Joint* source = rig.skeletonJoint(13);
    ASSERT_NE(source, nullptr);
    source->mWmat = Matrix44{{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1}}};
    Fbik::uCnsFBIKMatrix& cns = rig.fbik->mFBIKMatrix[3];
    struct Case {
        const char* what;
        f32 scale[3];
        u8 enable;
        u32 fbikNo;
        bool changed;
    } const cases[] = {
        {"uniform scale 2", {2, 2, 2}, 1, 13, true},
        {"per-axis scales", {1, 3, 0.5f}, 1, 13, true},
        {"switched off", {2, 2, 2}, 0, 13, false},
        {"no skeleton joint of the number", {2, 2, 2}, 1, 99, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uModel::Joint joint;
        joint.mWmat =
            Matrix44{{{c.scale[0], 0, 0, 0}, {0, 0, c.scale[1], 0}, {0, -c.scale[2], 0, 0}, {9, 9, 9, 1}}};
        const Matrix44 before = joint.mWmat;
        cns.mEnable = c.enable;
        cns.mFBIKJntNo = c.fbikNo;
        cns.apply(&joint, nullptr);
        if (!c.changed) {
            EXPECT_EQ(std::memcmp(&joint.mWmat, &before, sizeof before), 0);
            continue;
        }
        const Matrix44 want{
            {{0, c.scale[0], 0, 0}, {-c.scale[1], 0, 0, 0}, {0, 0, c.scale[2], 0}, {1, 2, 3, 1}}};
        expectMatrixNear(joint.mWmat, want, 1e-6f);
    }
    cns.mEnable = 0;
    cns.mFBIKJntNo = 13;
}

// The limbs' layouts: the reference frame (chest for the arms, lower-body base for the legs), the
// pole's side along the root's Z row and the reference direction in the frame's axes.
struct LimbCase {
    const char* what;
    u32 limb, refJoint, refNode, root, end;
    f32 pole;       // along the root's animated Z row
    Vector4 refDir; // the reference direction's unit vector in an identity frame
    f32 fallback;   // along the frame's Z row
};
const LimbCase kLimbs[] = {
    {"right arm", 0, 2, 24, 1, 3, -50.0f, {-1, 0, 0, 0}, -100.0f},
    {"left arm", 1, 2, 24, 4, 6, -50.0f, {1, 0, 0, 0}, -100.0f},
    {"right leg", 2, 3, 23, 7, 9, 50.0f, {0, -1, 0, 0}, 100.0f},
    {"left leg", 3, 3, 23, 10, 12, 50.0f, {0, -1, 0, 0}, 100.0f},
};

void expectVectorNear(const Vector3& v, const Vector4& want, f32 tolerance) {
    EXPECT_NEAR(v.x, want.x, tolerance);
    EXPECT_NEAR(v.y, want.y, tolerance);
    EXPECT_NEAR(v.z, want.z, tolerance);
}

// The solved frame equal to the animated one, the end's blend 0 and the joint at the animated root:
// the effector is the animated end and the pole point is the animated one, M = (H + A) / 2 + pole
// x Zr, whatever the limb's bend (the turn onto the reference direction and back cancel).
TEST(FbikUpVectorTest, WithTheAnimatedPoseTheEndAndPoleStayAnimated) {
    const Vector4 a{3, 10, -2, 0};
    for (const LimbCase& c : kLimbs) {
        SCOPED_TRACE(c.what);
        FbikRig rig;
        Fbik& unit = *rig.fbik;
        // The frame somewhere off the origin, turned a quarter about +Y.
        const Matrix44 frame{{{0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {5, 60, 7, 1}}};
        unit.getJoint(static_cast<s32>(c.refJoint))->mWmat = frame;
        unit.mNode[c.refNode].mOrgMat = frame;
        // The animated limb bent forward and down; the root's Z row tilted.
        const Vector4 h{a.x + 20, a.y - 30, a.z + 25, 0};
        unit.mNode[c.root].mOrgMat =
            Matrix44{{{1, 0, 0, 0}, {0, 0.6f, -0.8f, 0}, {0, 0.8f, 0.6f, 0}, {a.x, a.y, a.z, 1}}};
        unit.mNode[c.end].mOrgMat = translated(h);
        unit.mNode[c.end].mWMat = translated({40, 40, 40, 0});
        unit.mNode[c.end].mBlend = 0.0f;
        uModel::Joint joint;
        joint.mWmat = translated(a);
        Fbik::uCnsUpVectorCalc& up = unit.mUpVectorCalc[c.limb];
        uCnsIK& ik = *up.mpIK;
        ik.mManipulateEffectorPos = false;
        ik.mManipulateUpVector = false;
        up.apply(&joint, nullptr);
        expectVectorNear(ik.mEffectorPos, h, 1e-3f);
        const Vector4 m{(h.x + a.x) / 2 + c.pole * 0.0f, (h.y + a.y) / 2 + c.pole * 0.8f,
                        (h.z + a.z) / 2 + c.pole * 0.6f, 0};
        expectVectorNear(ik.mUpVectorPos, m, 1e-2f);
        EXPECT_TRUE(ik.mManipulateEffectorPos);
        EXPECT_TRUE(ik.mManipulateUpVector);
    }
}

// The end pulled 50 or more from where the animated limb would put it: the pole is the fallback,
// 100 along the frame's Z row (backward for the arms, forward for the legs) from the root; with the
// effector along the reference direction no turn moves it.
TEST(FbikUpVectorTest, AnEndPulledFarAwayTakesTheFallbackPole) {
    const Vector4 a{-15, 0, 0, 0};
    for (const LimbCase& c : kLimbs) {
        SCOPED_TRACE(c.what);
        FbikRig rig;
        Fbik& unit = *rig.fbik;
        const Matrix44 identity = translated({0, 0, 0, 0});
        unit.getJoint(static_cast<s32>(c.refJoint))->mWmat = identity;
        unit.mNode[c.refNode].mOrgMat = identity;
        unit.mNode[c.root].mOrgMat = translated(a);
        // Animated: 60 along the reference direction; solved: 1 along it, 59 from the animated end.
        const Vector4 h{a.x + 60 * c.refDir.x, a.y + 60 * c.refDir.y, a.z, 0};
        const Vector4 s{a.x + c.refDir.x, a.y + c.refDir.y, a.z, 0};
        unit.mNode[c.end].mOrgMat = translated(h);
        unit.mNode[c.end].mWMat = translated(s);
        unit.mNode[c.end].mBlend = 1.0f;
        uModel::Joint joint;
        joint.mWmat = translated(a);
        Fbik::uCnsUpVectorCalc& up = unit.mUpVectorCalc[c.limb];
        up.apply(&joint, nullptr);
        expectVectorNear(up.mpIK->mEffectorPos, s, 1e-4f);
        expectVectorNear(up.mpIK->mUpVectorPos, {a.x, a.y, a.z + c.fallback, 0}, 1e-3f);
    }
}

// The solved reference frame moved and turned away from the animated one: the animated end goes
// along with it (at the end's blend 0), and half-way to the solved end at blend 0.5.
TEST(FbikUpVectorTest, TheAnimatedEndIsCarriedWithTheReferenceFrame) {
    const f32 c30 = 0.8660254f, s30 = 0.5f;
    // Animated: a quarter about +Y at (5, 60, 7); solved: 30 degrees about X at (-4, 70, 12).
    const Matrix44 animated{{{0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {5, 60, 7, 1}}};
    const Matrix44 solved{{{1, 0, 0, 0}, {0, c30, s30, 0}, {0, -s30, c30, 0}, {-4, 70, 12, 1}}};
    const Vector4 h{23, -20, 31, 0}, s{-6, 14, 9, 0};
    // h in the animated frame's axes, then placed by the solved frame.
    f32 local[3];
    for (u32 j = 0; j < 3; ++j)
        local[j] = (h.x - animated.m[3][0]) * animated.m[j][0] + (h.y - animated.m[3][1]) * animated.m[j][1] +
                   (h.z - animated.m[3][2]) * animated.m[j][2];
    Vector4 carried{solved.m[3][0], solved.m[3][1], solved.m[3][2], 0};
    for (u32 j = 0; j < 3; ++j) {
        carried.x += local[j] * solved.m[j][0];
        carried.y += local[j] * solved.m[j][1];
        carried.z += local[j] * solved.m[j][2];
    }
    for (const LimbCase& c : kLimbs)
        for (f32 blend : {0.0f, 0.5f}) {
            SCOPED_TRACE(::testing::Message() << c.what << " at " << blend);
            FbikRig rig;
            Fbik& unit = *rig.fbik;
            unit.getJoint(static_cast<s32>(c.refJoint))->mWmat = solved;
            unit.mNode[c.refNode].mOrgMat = animated;
            unit.mNode[c.root].mOrgMat = translated({3, 10, -2, 0});
            unit.mNode[c.end].mOrgMat = translated(h);
            unit.mNode[c.end].mWMat = translated(s);
            unit.mNode[c.end].mBlend = blend;
            uModel::Joint joint;
            joint.mWmat = translated({3, 10, -2, 0});
            Fbik::uCnsUpVectorCalc& up = unit.mUpVectorCalc[c.limb];
            up.apply(&joint, nullptr);
            expectVectorNear(up.mpIK->mEffectorPos,
                             {carried.x + (s.x - carried.x) * blend, carried.y + (s.y - carried.y) * blend,
                              carried.z + (s.z - carried.z) * blend, 0},
                             1e-4f);
        }
}

// The same far pull with the end straight ahead of the root (+Z): the fallback pole turns with the
// limb's swing from its reference direction onto +Z, a quarter turn that takes the arms' pole behind
// the shoulder out to the arm's own side and the legs' pole ahead of the hip up.
TEST(FbikUpVectorTest, TheFallbackPoleTurnsWithTheLimb) {
    const Vector4 a{-15, 0, 0, 0};
    const Vector4 turned[] = {{-100, 0, 0, 0}, {100, 0, 0, 0}, {0, 100, 0, 0}, {0, 100, 0, 0}};
    for (u32 i = 0; i < 4; ++i) {
        const LimbCase& c = kLimbs[i];
        SCOPED_TRACE(c.what);
        FbikRig rig;
        Fbik& unit = *rig.fbik;
        const Matrix44 identity = translated({0, 0, 0, 0});
        unit.getJoint(static_cast<s32>(c.refJoint))->mWmat = identity;
        unit.mNode[c.refNode].mOrgMat = identity;
        unit.mNode[c.root].mOrgMat = translated(a);
        unit.mNode[c.end].mOrgMat = translated({a.x + 60 * c.refDir.x, a.y + 60 * c.refDir.y, a.z, 0});
        unit.mNode[c.end].mWMat = translated({a.x, a.y, a.z + 1, 0});
        unit.mNode[c.end].mBlend = 1.0f;
        uModel::Joint joint;
        joint.mWmat = translated(a);
        Fbik::uCnsUpVectorCalc& up = unit.mUpVectorCalc[c.limb];
        up.apply(&joint, nullptr);
        expectVectorNear(up.mpIK->mUpVectorPos, {a.x + turned[i].x, a.y + turned[i].y, a.z + turned[i].z, 0},
                         1e-3f);
    }
}

TEST(FbikUpVectorTest, SwitchedOffOrWithoutItsOwnerItLeavesTheLimbAlone) {
    FbikRig rig;
    Fbik::uCnsUpVectorCalc& up = rig.fbik->mUpVectorCalc[0];
    uCnsIK& ik = *up.mpIK;
    ik.mManipulateEffectorPos = false;
    ik.mManipulateUpVector = false;
    ik.mEffectorPos = {1, 2, 3, 0};
    uModel::Joint joint;
    up.mEnable = 0;
    up.apply(&joint, nullptr);
    Fbik::uCnsUpVectorCalc alone;
    alone.apply(&joint, nullptr);
    EXPECT_FALSE(ik.mManipulateEffectorPos);
    EXPECT_FALSE(ik.mManipulateUpVector);
    EXPECT_EQ(ik.mEffectorPos.x, 1.0f);
}

} // namespace fbik_joint_constraints_test
