#include "engine/model/chain/chain_kernels.h"

#include "engine/core/math/vector_ops.h"

#include <algorithm>
#include <cmath>

namespace {
// Helpers of this file only; named, since a unity batch shares one anonymous namespace.
namespace chain_forces_kernel {

constexpr f32 kForceEpsilon = 1.1920929e-7f;

Vector3 forceXyz(const Vector4& v) {
    return {v.x, v.y, v.z, 0.0f};
}

Vector3 translationOf(const Matrix44& m) {
    return {m.m[3][0], m.m[3][1], m.m[3][2], 0.0f};
}

// Direction `d` carried into the frame whose axes are rows 0 to 2 of `m`.
Vector3 carried(const Vector4& d, const Matrix44& m) {
    return {d.x * m.m[0][0] + d.y * m.m[1][0] + d.z * m.m[2][0],
            d.x * m.m[0][1] + d.y * m.m[1][1] + d.z * m.m[2][1],
            d.x * m.m[0][2] + d.y * m.m[1][2] + d.z * m.m[2][2], 0.0f};
}

void setForce(ChainNodeWork& w, const Vector3& f) {
    w.mForce = {w.mExforce.x + f.x, w.mExforce.y + f.y, w.mExforce.z + f.z, 0.0f};
}

bool ready(const ChainKernelContext& c) {
    return c.block != nullptr && c.info != nullptr && c.nodes != nullptr && c.work != nullptr;
}

} // namespace chain_forces_kernel
} // namespace

void chainApplyLinkForces(const ChainKernelContext& c) {
    using namespace chain_forces_kernel;
    if (!ready(c))
        return;
    const ChainParam& cp = c.block->mCP;
    const u32 n = c.nodeNum();
    for (u32 i = 0; i < n; ++i) {
        const ChainNode& node = c.nodes[i];
        if (node.isFixed())
            continue;
        ChainNodeWork& w = c.work[i];
        Vector3 f{0.0f, -cp.mGravity * node.mMass * c.info->mGravityScale, 0.0f, 0.0f};
        const u32 links = std::min<u32>(node.mLinkNum, ChainNode::kMaxLinks);
        for (u32 k = 0; k < links; ++k) {
            const s32 j = w.mLinkNode[k];
            // A link the set-up could not bind may hold any index.
            if (j < 0 || static_cast<u32>(j) >= n)
                continue;
            const ChainNodeWork& other = c.work[j];
            const Vector3 d = sub(forceXyz(other.mPos), forceXyz(w.mPos));
            const f32 s = dot(d, d);
            Vector3 u = forceXyz(w.mLinkDir[k]);
            f32 e = 0.0f;
            if (s > kForceEpsilon) {
                const f32 l = std::sqrt(s);
                u = scale(d, 1.0f / l);
                e = l - w.mLinkLength[k];
            }
            if (w.mLinkType[k] == ChainNodeWork::kLinkSameDepth && cp.mLooseRange > kForceEpsilon) {
                // Same-depth links are loose: they pull only outside the band about their length.
                const f32 band = w.mLinkLength[k] * cp.mLooseRange;
                if (std::fabs(e) < band)
                    e = 0.0f;
                else if (e > 0.0f)
                    e -= band;
                else
                    e += band;
            }
            f = add(f, scale(u, e * node.mSpring));
            // Without a bend weight the pull adds only zeros: the turned direction is not worked out.
            const f32 bend = node.mBendStiffness * cp.mBendRegistRatio;
            if (w.mLinkType[k] == ChainNodeWork::kLinkShallower && bend != 0.0f) {
                const Vector3 t = carried(w.mLinkDir[k], other.mMatrix);
                const Vector3 target = sub(forceXyz(other.mPos), scale(t, w.mBendLength[k]));
                f = add(f, scale(sub(target, forceXyz(w.mPos)), bend));
            }
            f = sub(f, scale(sub(forceXyz(w.mVelocity), forceXyz(other.mVelocity)), node.mLinkDamping));
        }
        setForce(w, f);
    }
}

void chainApplyPoseSpring(const ChainKernelContext& c) {
    using namespace chain_forces_kernel;
    if (!ready(c) || c.jointIn == nullptr || c.jointMap == nullptr)
        return;
    const ChainParam& cp = c.block->mCP;
    const u32 n = c.nodeNum();
    Vector3 centre{};
    u32 anchors = 0;
    for (u32 i = 0; i < n; ++i) {
        if (!c.nodes[i].isFixed())
            continue;
        centre = add(centre, translationOf(c.inPose(c.nodes[i].mJointNo).mMatrix));
        ++anchors;
    }
    // Without an anchor there is no centre to weigh by; skip the chain rather than divide by 0.
    if (anchors == 0)
        return;
    centre = scale(centre, 1.0f / static_cast<f32>(anchors));
    f32 reach = 0.0f;
    for (u32 i = 0; i < n; ++i)
        reach = std::max(reach, length(sub(translationOf(c.inPose(c.nodes[i].mJointNo).mMatrix), centre)));
    // Every node on the centre: the weight would divide by 0.
    if (reach <= 0.0f)
        return;
    const f32 range = reach * 1.1f;
    // With mTransApplyWorld off the driver carries the free nodes with the model instead.
    const Vector3 inertia = cp.mTransApplyWorld != 0 ? c.block->mMoveDelta : Vector3{};
    for (u32 i = 0; i < n; ++i) {
        const ChainNode& node = c.nodes[i];
        if (node.isFixed())
            continue;
        ChainNodeWork& w = c.work[i];
        const Vector3 target = translationOf(c.inPose(node.mJointNo).mMatrix);
        const f32 weight = 1.0f - length(sub(target, centre)) / range;
        const f32 m = node.mMass;
        const Vector3 gravity{0.0f, -cp.mGravity * m * c.info->mGravityScale, 0.0f, 0.0f};
        const Vector3 a = scale(inertia, m * node.mSpring);
        const Vector3 pull = scale(sub(target, forceXyz(w.mPos)), 1.0f - node.mPoseFree);
        // Gravity is not weighted.
        setForce(w, add(add(scale(a, weight), gravity), scale(pull, weight)));
    }
}

void chainApplyForces(const ChainKernelContext& c) {
    if (c.info == nullptr)
        return;
    if (c.info->mType == ChainInfo::kTypeLinkSprings)
        chainApplyLinkForces(c);
    else if (c.info->mType == ChainInfo::kTypePoseSpring)
        chainApplyPoseSpring(c);
}
