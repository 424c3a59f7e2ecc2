#include "engine/model/chain/chain_kernels.h"

#include "engine/collision/collision_param.h"
#include "engine/collision/hit_records.h"
#include "engine/core/math/vector_ops.h"
#include "engine/model/chain/chain_contact_bounds.h"

#include <algorithm>

// Named: the unity build joins this file with its neighbours.
namespace chain_stage_collision {

Vector3 xyz(const Vector4& v) {
    return {v.x, v.y, v.z, 0.0f};
}

void addTo(Vector4& v, const Vector3& d) {
    v.x += d.x;
    v.y += d.y;
    v.z += d.z;
}

void subtractFrom(Vector4& v, const Vector3& d) {
    v.x -= d.x;
    v.y -= d.y;
    v.z -= d.z;
}

Vector3 lower(const Vector3& a, const Vector3& b) {
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z), 0.0f};
}

Vector3 upper(const Vector3& a, const Vector3& b) {
    return {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z), 0.0f};
}

// Whether the volume swept from `start` to `end` (the capsule's far end `reach` past each) misses
// every face. Inlined: most sweeps end here, and a call spills the boxes it reads to the stack.
[[gnu::always_inline]] inline bool sweepMisses(const ChainStageFaces& faces, const Vector3& start,
                                               const Vector3& end, const Vector3* reach, f32 r) {
    if (!faces.bounded)
        return false;
    if (faces.count == 0)
        return true;
    Vector3 lo = lower(start, end), hi = upper(start, end);
    if (reach != nullptr) {
        const Vector3 a = add(start, *reach), b = add(end, *reach);
        lo = lower(lo, lower(a, b));
        hi = upper(hi, upper(a, b));
    }
    return chainSweptBoxApart(faces.box, lo, hi, r);
}

// One sweep of node i's volume along its velocity; on a hit, friction against a force pressing
// into the surface and the stop displacement's normal part. `far` is a capsule's other node. `hit`
// is the pass's one record, read only after a hit has written it.
void sweepVolume(sCollision& system, const ChainKernelContext& c, sCollision::Param& param,
                 ChainStageFaces& faces, sCollision::TriangleInfo& hit, const ChainNode& node,
                 ChainNodeWork& i, ChainNodeWork* far) {
    const Vector3 end = xyz(i.mPos);
    const Vector3 start = sub(end, xyz(i.mVelocity));
    const Vector3 reach = far != nullptr ? sub(xyz(far->mPos), end) : Vector3{};
    if (sweepMisses(faces, start, end, far != nullptr ? &reach : nullptr, node.mRadius))
        return;
    Vector3 stop = end;
    u32 code = 0;
    if (far == nullptr) {
        const SphereRecord sphere{{0.0f, 0.0f, 0.0f}, node.mRadius};
        code = system.sweepSphere(&stop, start, sphere, c.stageHits, &hit, &param, &faces.names);
    } else {
        const CapsuleRecord capsule{{}, reach, node.mRadius};
        code = system.sweepCapsule(&stop, start, capsule, c.stageHits, &hit, &param, &faces.names);
    }
    if (code == 0)
        return;
    Vector3 m = hit.mHitNormal;
    m.w = 0.0f;
    const f32 k = node.mFriction;
    if (k > 0.0f) {
        const Vector3 f = xyz(i.mForce);
        const f32 s = dot(f, m);
        if (s < 0.0f) {
            const Vector3 d = scale(sub(f, scale(m, s)), k);
            subtractFrom(i.mForce, d);
            if (far != nullptr)
                subtractFrom(far->mForce, d);
        }
    }
    const Vector3 push = scale(m, dot(sub(stop, end), m));
    addTo(i.mVelocity, push);
    addTo(i.mPos, push);
    i.mPos.w = 0.0f;
    if (far != nullptr)
        addTo(far->mVelocity, push);
    if (c.hitCode != nullptr)
        *c.hitCode = ChainKernelContext::kStageHitCode;
}

} // namespace chain_stage_collision

void chainCollideScroll(const ChainKernelContext& c) {
    using namespace chain_stage_collision;
    sCollision* system = sCollision::spInstance;
    if (system == nullptr || c.stageHits == nullptr || c.nodes == nullptr || c.work == nullptr)
        return;
    if (c.stageFaces == nullptr) {
        // Made only without the driver's, here: it holds the faces' records, which the driver's
        // calls need not clear each time.
        ChainStageFaces own;
        ChainKernelContext withFaces = c;
        withFaces.stageFaces = &own;
        chainCollideScroll(withFaces);
        return;
    }
    ChainStageFaces& faces = *c.stageFaces;
    if (!faces.made) {
        // The sweeps take the block by pointer; a copy keeps the shared constant one unwritten
        // while other units' steps run beside this one.
        faces.param = sCollision::Param::chainInstance();
        AabbRecord box;
        faces.bounded = system->boundSweepCandidates(c.stageHits, &box, &faces.count);
        if (faces.bounded && faces.count != 0)
            faces.box = chainBoxBounds(box);
        faces.made = true;
    }
    sCollision::Param& param = faces.param;
    sCollision::TriangleInfo& hit = faces.hit;
    const u32 nodeNum = c.nodeNum();
    for (u32 i = 0; i < nodeNum; ++i) {
        const ChainNode& node = c.nodes[i];
        if (node.isFixed())
            continue;
        ChainNodeWork& w = c.work[i];
        if (node.mColKind != ChainNode::kColCapsules) {
            sweepVolume(*system, c, param, faces, hit, node, w, nullptr);
            continue;
        }
        // Each link's sweep starts where the one before left the node.
        forEachTestedCapsuleLink(
            c, i, [&](ChainNodeWork& far) { sweepVolume(*system, c, param, faces, hit, node, w, &far); });
    }
}
