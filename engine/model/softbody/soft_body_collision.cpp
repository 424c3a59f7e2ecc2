// The soft body's collision gathering: the collider's contacts (spheres, capsules, boxes) and the
// static triangles near the target, written into this frame's collision textures in the space of
// the reference joint, where the GPU keeps the particles.

#include "engine/collision/collision_param.h"
#include "engine/collision/hit_records.h"
#include "engine/collision/scene_query.h"
#include "engine/core/math/vector_math.h"
#include "engine/model/base/model_resource.h"
#include "engine/model/model_unit.h"
#include "engine/model/softbody/sim_soft_body.h"
#include "engine/render/device/gpu_texture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

constexpr f32 kDegenerateLength = 1.1920929e-07f;
constexpr u32 kFloatsPerTexel = 4;
constexpr u32 kStagingFloats = uSimSoftBody::kCollisionTexels * kFloatsPerTexel;

// Codes of the collider geometries read here.
constexpr u32 kGeomSphere = 5;
constexpr u32 kGeomCapsule = 6;
constexpr u32 kGeomAabb = 7;
constexpr u32 kGeomObb = 8;
constexpr u32 kGeomLineSweptSphere = 19;

struct ReferenceSpace {
    Matrix44 q;

    // (p, 1) x Q over its w; a w of exactly 0 scales to the origin.
    Vector3 point(const Vector3& p) const {
        const Vector4 h = rowTimesMatrix({p.x, p.y, p.z, 1.0f}, q);
        const f32 s = h.w == 0.0f ? 0.0f : 1.0f / h.w;
        return {h.x * s, h.y * s, h.z * s, 0.0f};
    }
    // The upper 3 x 3 only, not normalised.
    Vector3 direction(const Vector3& d) const { return rowTimes(d, q, false); }
};

f32 dot3(const Vector3& a, const Vector3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

void putTexel(f32* block, u32 texel, f32 x, f32 y, f32 z, f32 w) {
    f32* at = block + texel * kFloatsPerTexel;
    at[0] = x, at[1] = y, at[2] = z, at[3] = w;
}

template <class Record> Record readShape(const DvGeometry* geometry) {
    Record record{};
    std::memcpy(&record, geometry->shapeData(), sizeof record);
    return record;
}

// One box as its three slabs: the packed axis, the plane offset through the centre, the extent.
void putBox(f32* block, u32 box, const Vector3 axes[3], const Vector3& centre, const f32 half[3]) {
    for (u32 k = 0; k < 3; ++k)
        putTexel(block, box * 3 + k, uSimSoftBody::packUnitVector(&axes[k]), -dot3(axes[k], centre), half[k],
                 0.0f);
}

} // namespace

f32 uSimSoftBody::packUnitVector(const Vector3* v) {
    // Each partial result is a 32-bit float, as the shaders unpack it.
    const f32 y = std::floor((v->y + 1.0f) * 0.5f * 255.0f);
    const f32 x = std::floor((v->x + 1.0f) * 0.5f * 255.0f);
    const f32 z = std::floor((v->z + 1.0f) * 0.5f * 127.0f);
    const f32 high = y * 256.0f;
    const f32 low = high + x;
    const f32 top = z * 65536.0f;
    return low + top;
}

void uSimSoftBody::gatherCollision() {
    ReferenceSpace space;
    const Matrix44& r = *getTargetJointMatrix(getTargetJointIndex(BaseJointNo));
    // A degenerate reference leaves the primitives in world space.
    if (!invert(r, space.q))
        space.q = identityMatrix();

    // Uploads `block` to this frame's texture of a kind; a kind without a texture counts 0.
    const auto upload = [this](nDraw::Texture* const pair[2], const f32* block, u32& count) {
        nDraw::Texture* texture = pair[mFrameParity];
        if (texture == nullptr) {
            ++mSkippedUploadNum;
            count = 0;
            return;
        }
        nDraw::LockedRect locked;
        texture->lock(&locked, 0, nDraw::Texture::kLockDiscard, nullptr);
        if (locked.pointer != nullptr)
            std::memcpy(locked.pointer, block, kCollisionBytes);
        texture->unlock(0);
    };

    mColSphereNum = 0;
    mColBoxNum = 0;
    mColCapsuleNum = 0;
    if (mColliderCollision) {
        f32 spheres[kStagingFloats] = {};
        f32 boxes[kStagingFloats] = {};
        f32 capsules[kStagingFloats] = {};
        const u32 hits = std::min(mColliderHitNum, kColliderHitMax);
        for (u32 i = 0; i < hits; ++i) {
            const DvGeometry* geometry = mColliderHit[i];
            if (geometry == nullptr)
                continue;
            switch (geometry->mType) {
            case kGeomCapsule:
            case kGeomLineSweptSphere: {
                if (mColCapsuleNum >= kCollisionPrimitiveMax)
                    break;
                const CapsuleRecord c = readShape<CapsuleRecord>(geometry);
                const Vector3 s = space.point(c.p0);
                const Vector3 e = space.point(c.p1);
                Vector3 d{e.x - s.x, e.y - s.y, e.z - s.z, 0.0f};
                const f32 length = std::sqrt(dot3(d, d));
                if (length >= kDegenerateLength)
                    d = {d.x / length, d.y / length, d.z / length, 0.0f};
                putTexel(capsules, mColCapsuleNum * 2, s.x, s.y, s.z, length);
                putTexel(capsules, mColCapsuleNum * 2 + 1, d.x, d.y, d.z, c.r);
                ++mColCapsuleNum;
                break;
            }
            case kGeomAabb: {
                if (mColBoxNum >= kCollisionPrimitiveMax)
                    break;
                const AabbRecord b = readShape<AabbRecord>(geometry);
                const Vector3 c{(b.minpos.x + b.maxpos.x) / 2.0f, (b.minpos.y + b.maxpos.y) / 2.0f,
                                (b.minpos.z + b.maxpos.z) / 2.0f, 0.0f};
                const f32 half[3] = {b.maxpos.x - c.x, b.maxpos.y - c.y, b.maxpos.z - c.z};
                const Vector3 axes[3] = {space.direction({1, 0, 0, 0}), space.direction({0, 1, 0, 0}),
                                         space.direction({0, 0, 1, 0})};
                putBox(boxes, mColBoxNum, axes, space.point(c), half);
                ++mColBoxNum;
                break;
            }
            case kGeomObb: {
                if (mColBoxNum >= kCollisionPrimitiveMax)
                    break;
                const ObbRecord b = readShape<ObbRecord>(geometry);
                Vector3 axes[3];
                for (u32 k = 0; k < 3; ++k)
                    axes[k] = space.direction({b.coord.m[k][0], b.coord.m[k][1], b.coord.m[k][2], 0.0f});
                const Vector3 centre{b.coord.m[3][0], b.coord.m[3][1], b.coord.m[3][2], 0.0f};
                const f32 half[3] = {b.extent.x, b.extent.y, b.extent.z};
                putBox(boxes, mColBoxNum, axes, space.point(centre), half);
                ++mColBoxNum;
                break;
            }
            case kGeomSphere:
            default: {
                // Any kind not known here is read as a sphere: its first four words.
                if (mColSphereNum >= kCollisionPrimitiveMax)
                    break;
                const SphereRecord s = readShape<SphereRecord>(geometry);
                const Vector3 c = space.point({s.pos.x, s.pos.y, s.pos.z, 0.0f});
                putTexel(spheres, mColSphereNum, c.x, c.y, c.z, s.r);
                ++mColSphereNum;
                break;
            }
            }
        }
        if (mColSphereNum != 0)
            upload(mpTexColSphere, spheres, mColSphereNum);
        if (mColBoxNum != 0)
            upload(mpTexColBox, boxes, mColBoxNum);
        if (mColCapsuleNum != 0)
            upload(mpTexColCapsule, capsules, mColCapsuleNum);
    }

    mColTriangleNum = 0;
    if (mScrCollision) {
        f32 triangles[kStagingFloats] = {};
        SoftBodyBox box;
        getTargetBox(&box);
        bool first = true;
        const ModPrimitive* primitives = getTargetPrimitives();
        const u32 primitiveNum = primitives != nullptr ? getTargetPrimitiveNum() : 0u;
        const rModel* resource = target()->mpModel;
        for (u32 p = 0; p < primitiveNum; ++p) {
            const ModPrimitive& primitive = primitives[p];
            if (!isTargetPartVisible(primitive.mPartsNo) || (primitive.mFlags & 1u) == 0)
                continue;
            const ModPrimitiveBounds* bounds = resource->boundsOf(primitive);
            // Records past the model's are never read.
            if (bounds == nullptr ||
                u64{primitive.mFirstBounds} + primitive.mBoundsNum > resource->mPrimitiveBoundsNum)
                continue;
            for (u32 b = 0; b < primitive.mBoundsNum; ++b) {
                const ModPrimitiveBounds& record = bounds[b];
                const s32 joint =
                    record.mJointNo == uModel::kNoJoint ? -1 : static_cast<s32>(record.mJointNo);
                const Matrix44& w = *getTargetJointMatrix(joint);
                // The joint's rotation is not applied: the offsets are taken about its position.
                const Vector4 lo{w.m[3][0] + record.mMin[0], w.m[3][1] + record.mMin[1],
                                 w.m[3][2] + record.mMin[2], 0.0f};
                const Vector4 hi{w.m[3][0] + record.mMax[0], w.m[3][1] + record.mMax[1],
                                 w.m[3][2] + record.mMax[2], 0.0f};
                if (first) {
                    box.min = lo;
                    box.max = hi;
                    first = false;
                } else {
                    box.min = {std::min(box.min.x, lo.x), std::min(box.min.y, lo.y),
                               std::min(box.min.z, lo.z), 0.0f};
                    box.max = {std::max(box.max.x, hi.x), std::max(box.max.y, hi.y),
                               std::max(box.max.z, hi.z), 0.0f};
                }
            }
        }
        const Vector3 c{(box.min.x + box.max.x) / 2.0f, (box.min.y + box.max.y) / 2.0f,
                        (box.min.z + box.max.z) / 2.0f, 0.0f};
        const Vector3 toMax{box.max.x - c.x, box.max.y - c.y, box.max.z - c.z, 0.0f};
        DvGeomSphere query;
        query.mMargin = DvGeomConvex::kDefaultMargin;
        query.mSphere.pos = {c.x, c.y, c.z};
        query.mSphere.r = std::sqrt(dot3(toMax, toMax));

        sCollision* collision = sCollision::spInstance;
        const auto records = std::make_unique<AreaHitRecord[]>(kTriangleQueryMax);
        const s32 found = collision != nullptr
                              ? collision->getAreaHits(&query, records.get(), kTriangleQueryMax,
                                                       &sCollision::Param::defaultInstance())
                              : 0;
        const u32 n = static_cast<u32>(std::clamp<s32>(found, 0, static_cast<s32>(kTriangleQueryMax)));
        for (u32 i = 0; i < n && mColTriangleNum < kCollisionPrimitiveMax; ++i) {
            const AreaHitRecord& hit = records[i];
            Vector3 normal{};
            hit.mHit.getNormal(&normal);
            const Vector3& a = hit.mTriangle[0];
            // Only a face whose front looks at the body's centre.
            const Vector3 toCentre{c.x - a.x, c.y - a.y, c.z - a.z, 0.0f};
            if (!(dot3(toCentre, normal) > 0.0f))
                continue;
            for (u32 v = 0; v < 3; ++v) {
                const Vector3 p = space.point(hit.mTriangle[v]);
                putTexel(triangles, mColTriangleNum * 3 + v, p.x, p.y, p.z, 0.0f);
            }
            ++mColTriangleNum;
        }
        if (mColTriangleNum != 0)
            upload(mpTexColTriangle, triangles, mColTriangleNum);
    }

    if (!mApproxScrCollision) {
        mApproxScrReady = 0;
        return;
    }
    if (mApproxScrReady == 0) {
        mApproxScrReady = 1;
        mApproxScrRequest = true;
    }
}
