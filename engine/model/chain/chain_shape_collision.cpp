#include "engine/model/chain/chain_kernels.h"

#include "engine/core/math/vector_ops.h"
#include "engine/geometry/box_contacts.h"
#include "engine/geometry/sphere_capsule_contacts.h"
#include "engine/model/chain/chain_shape_pass.h"
#include "engine/model/constraint/chain_collision_resource.h"

#include <algorithm>

// Named: the unity build joins this file with its neighbours.
namespace chain_shape_collision {

Vector3 xyz(const Vector4& v) {
    return {v.x, v.y, v.z, 0.0f};
}

Vector3 xyz(const Vector3& v) {
    return {v.x, v.y, v.z, 0.0f};
}

Vector3 xyz(const Float3& v) {
    return {v.x, v.y, v.z, 0.0f};
}

Float3 float3Of(const Vector3& v) {
    return {v.x, v.y, v.z};
}

Vector3 times(const Vector3& a, const Vector4& s) {
    return {a.x * s.x, a.y * s.y, a.z * s.z, 0.0f};
}

// (x, y, z, 1) m, divided by the resulting w; the zero vector for w 0.
Vector3 carried(const Vector3& p, const Matrix44& m) {
    f32 r[4];
    for (u32 c = 0; c < 4; ++c)
        r[c] = p.x * m.m[0][c] + p.y * m.m[1][c] + p.z * m.m[2][c] + m.m[3][c];
    if (r[3] == 0.0f)
        return {};
    return {r[0] / r[3], r[1] / r[3], r[2] / r[3], 0.0f};
}

using Shape = ChainPassShape;

// A node's volume: its sphere, or the capsule of one link from it to node `far`.
struct Volume {
    ChainNodeWork* self = nullptr;
    ChainNodeWork* far = nullptr; // null for the sphere
    SphereRecord sphere;
    CapsuleRecord capsule;
    Vector3 start; // the end at the node
};

bool isCapsule(const Volume& v) {
    return v.far != nullptr;
}

// The test of the table for the volume and the shape, filling the node's record.
bool testContact(const Volume& v, const Shape& s, GeomContact* forNode) {
    clearContact(*forNode);
    if (!isCapsule(v)) {
        switch (s.type) {
        case GeomType::Sphere:
            return contactSphereSphere(v.sphere, s.sphere, forNode, nullptr);
        case GeomType::Capsule:
            return contactCapsuleSphere(s.capsule, v.sphere, nullptr, forNode);
        case GeomType::AABB:
            return contactSphereAABB(v.sphere, s.box, forNode, nullptr);
        case GeomType::OBB:
            return contactObbFrameSphere(s.obb, v.sphere, nullptr, forNode);
        default:
            return false;
        }
    }
    switch (s.type) {
    case GeomType::Sphere:
        return contactCapsuleSphere(v.capsule, s.sphere, forNode, nullptr);
    case GeomType::Capsule:
        return contactCapsuleCapsule(v.capsule, s.capsule, forNode, nullptr);
    case GeomType::AABB:
        return contactAABBCapsule(s.box, v.capsule, nullptr, forNode);
    case GeomType::OBB:
        return contactObbFrameCapsule(s.obb, v.capsule, nullptr, forNode);
    default:
        return false;
    }
}

// Friction against a force pushing into the shape, then the push out from the volume's start.
void respond(const Volume& v, const ChainNode& node, const GeomContact& contact) {
    ChainNodeWork& i = *v.self;
    const Vector3 m = xyz(contact.normal);
    const f32 k = node.mFriction;
    if (k > 0.0f) {
        const Vector3 f = xyz(i.mForce);
        const f32 s = dot(f, m);
        if (s > 0.0f) {
            const Vector3 d = scale(sub(f, scale(m, s)), k);
            i.mForce = {i.mForce.x - d.x, i.mForce.y - d.y, i.mForce.z - d.z, i.mForce.w};
            if (v.far != nullptr)
                v.far->mForce = {v.far->mForce.x - d.x, v.far->mForce.y - d.y, v.far->mForce.z - d.z,
                                 v.far->mForce.w};
        }
    }
    const Vector3 p = add(v.start, scale(m, contact.distance));
    const Vector3 dv = sub(p, xyz(i.mPos));
    i.mVelocity = {i.mVelocity.x + dv.x, i.mVelocity.y + dv.y, i.mVelocity.z + dv.z, i.mVelocity.w};
    i.mPos = {p.x, p.y, p.z, 0.0f};
    if (v.far != nullptr)
        v.far->mVelocity = {v.far->mVelocity.x + dv.x, v.far->mVelocity.y + dv.y, v.far->mVelocity.z + dv.z,
                            v.far->mVelocity.w};
}

// `box`: a sphere volume's, made once for all the shapes it meets.
bool apart(const ChainShapeBounds& b, const Volume& v, const ChainSphereBox& box) {
    return isCapsule(v) ? chainCapsuleApart(b, v.capsule) : chainSphereApart(b, box);
}

// Every free node's volumes of the chain against the shapes `shapeOf(capsuleNode, k, &shape)`
// gives for k below `count`, prepared in `pass`; `onContact(k)` after each push.
template <class ShapeOf, class OnContact>
void collideChain(const ChainKernelContext& c, ChainColModelPass& pass, u32 count, ShapeOf shapeOf,
                  OnContact onContact) {
    const u32 nodeNum = c.nodeNum();
    if (count == 0 || c.nodes == nullptr || c.work == nullptr)
        return;
    const u32 prepared = std::min(count, ChainColModelPass::kShapes);
    Shape shape; // for the shapes past the prepared ones
    GeomContact contact;
    auto run = [&](const Volume& v, const ChainNode& node) {
        const ChainPreparedShape* own = pass.prepared(isCapsule(v), count, shapeOf);
        // A volume apart from all the shapes together meets none of them.
        const ChainSphereBox box = isCapsule(v) ? ChainSphereBox{} : chainSphereBox(v.sphere);
        const bool apartFromAll = apart(pass.all(isCapsule(v)), v, box);
        for (u32 k = 0; k < count; ++k) {
            const Shape* s = &shape;
            if (k < prepared) {
                if (apartFromAll)
                    continue;
                // A pair the boxes keep apart is one the exact test would reject.
                if (!own[k].present || apart(own[k].bounds, v, box))
                    continue;
                s = &own[k].shape;
            } else if (!shapeOf(isCapsule(v), k, &shape)) {
                continue;
            }
            if (!testContact(v, *s, &contact))
                continue;
            respond(v, node, contact);
            onContact(k);
        }
    };
    for (u32 i = 0; i < nodeNum; ++i) {
        const ChainNode& node = c.nodes[i];
        if (node.isFixed())
            continue;
        ChainNodeWork& w = c.work[i];
        // Every volume of the node is built from where the node stood at the start of its turn.
        const Vector3 start = xyz(w.mPos);
        Volume v;
        v.self = &w;
        v.start = start;
        if (node.mColKind != ChainNode::kColCapsules) {
            v.sphere = {float3Of(start), node.mRadius};
            run(v, node);
            continue;
        }
        forEachTestedCapsuleLink(c, i, [&](ChainNodeWork& far) {
            v.far = &far;
            v.capsule = {start, xyz(far.mPos), node.mRadius};
            run(v, node);
        });
    }
}

// A collider's shape as it stands; false for a kind the kernel does not test.
bool colliderShape(const DvGeometry* g, Shape* out) {
    if (g == nullptr)
        return false;
    out->type = g->mType;
    switch (g->mType) {
    case GeomType::Sphere:
        out->sphere = static_cast<const DvGeomSphere*>(g)->mSphere;
        return true;
    case GeomType::Capsule:
        out->capsule = static_cast<const DvGeomCapsule*>(g)->mCapsule;
        out->capsule.p0.w = out->capsule.p1.w = 0.0f;
        return true;
    case GeomType::AABB:
        out->box = static_cast<const DvGeomAABB*>(g)->mAABB;
        out->box.minpos.w = out->box.maxpos.w = 0.0f;
        return true;
    case GeomType::OBB: {
        ObbRecord obb = static_cast<const DvGeomOBB*>(g)->mOBB;
        obb.extent.w = 0.0f;
        out->obb = prepareObbFrame(obb);
        return true;
    }
    default:
        return false;
    }
}

// The geometry kind each shape kind is built as.
u32 geometryTypeOf(u32 kind) {
    switch (kind) {
    case ChainColRecord::kKindSphere:
        return GeomType::Sphere;
    case ChainColRecord::kKindCapsule:
        return GeomType::Capsule;
    case ChainColRecord::kKindBox:
    case ChainColRecord::kKindRotatedBox:
        return GeomType::AABB;
    default:
        return 0;
    }
}

// A collision-model shape at its placement of this iteration, for a sphere or a capsule node. Only
// the data of the geometry is read: the job's copies have no operations.
bool colModelShape(const ChainColShapeWork& e, const DvGeometry* g, bool capsuleNode, Shape* out) {
    const u32 type = geometryTypeOf(e.mKind);
    if (g == nullptr || type == 0 || g->mType != type)
        return false;
    const Matrix44& m = e.mMatrix;
    const Vector3 t{m.m[3][0], m.m[3][1], m.m[3][2], 0.0f};
    switch (e.mKind) {
    case ChainColRecord::kKindSphere: {
        const SphereRecord& s = static_cast<const DvGeomSphere*>(g)->mSphere;
        out->type = GeomType::Sphere;
        out->sphere = {float3Of(carried(xyz(s.pos), m)), capsuleNode ? s.r * e.mScale.y : s.r};
        return true;
    }
    case ChainColRecord::kKindCapsule: {
        const CapsuleRecord& s = static_cast<const DvGeomCapsule*>(g)->mCapsule;
        out->type = GeomType::Capsule;
        out->capsule = {carried(s.p0, m), carried(s.p1, m), capsuleNode ? s.r * e.mScale.y : s.r};
        return true;
    }
    case ChainColRecord::kKindBox: {
        const AabbRecord& b = static_cast<const DvGeomAABB*>(g)->mAABB;
        out->type = GeomType::AABB;
        if (capsuleNode)
            out->box = {times(add(b.minpos, t), e.mScale), times(add(b.maxpos, t), e.mScale)};
        else
            out->box = {add(times(b.minpos, e.mScale), t), add(times(b.maxpos, e.mScale), t)};
        return true;
    }
    default: {
        const AabbRecord& b = static_cast<const DvGeomAABB*>(g)->mAABB;
        const Vector3 mid = scale(add(b.minpos, b.maxpos), 0.5f);
        const Vector3 centre = carried(times(mid, e.mScale), m);
        out->type = GeomType::OBB;
        ObbRecord obb;
        obb.coord = m;
        for (u32 r = 0; r < 3; ++r)
            obb.coord.m[r][3] = 0.0f;
        obb.coord.m[3][0] = centre.x;
        obb.coord.m[3][1] = centre.y;
        obb.coord.m[3][2] = centre.z;
        obb.coord.m[3][3] = 1.0f;
        obb.extent = times(sub(b.maxpos, mid), e.mScale);
        out->obb = prepareObbFrame(obb);
        return true;
    }
    }
}

} // namespace chain_shape_collision

ChainShapeBounds chainPassShapeBounds(const ChainPassShape& s) {
    switch (s.type) {
    case GeomType::Sphere:
        return chainSphereBounds(s.sphere);
    case GeomType::Capsule:
        return chainCapsuleBounds(s.capsule);
    case GeomType::AABB:
        return chainBoxBounds(s.box);
    case GeomType::OBB:
        return chainFrameBounds(s.obb);
    default:
        return {};
    }
}

void chainCollideColModel(const ChainKernelContext& c) {
    using namespace chain_shape_collision;
    if (c.shapes == nullptr)
        return;
    ChainColModelPass own;
    collideChain(
        c, c.colModelPass != nullptr ? *c.colModelPass : own, c.shapeNum,
        [&](bool capsuleNode, u32 k, Shape* out) {
            const DvGeometry* g = c.shapeGeometry != nullptr ? c.shapeGeometry[k] : c.shapes[k].mpShape;
            return colModelShape(c.shapes[k], g, capsuleNode, out);
        },
        [&](u32 k) {
            if (c.hitCode == nullptr)
                return;
            if (c.fixedHitRecord != nullptr)
                *c.hitCode = c.fixedHitRecord->mHitCode;
            else if (c.colRecords != nullptr)
                *c.hitCode = c.colRecords[k].mHitCode;
        });
}

void chainCollideColliders(const ChainKernelContext& c) {
    using namespace chain_shape_collision;
    if (c.colliders == nullptr)
        return;
    ChainColModelPass pass;
    collideChain(
        c, pass, c.colliderNum, [&](bool, u32 k, Shape* out) { return colliderShape(c.colliders[k], out); },
        [&](u32) {
            if (c.hitCode != nullptr)
                *c.hitCode = ChainKernelContext::kColliderHitCode;
        });
}
