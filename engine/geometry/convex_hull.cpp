/*
 * Reads, checks, writes and frees a convex hull's vertex and neighbour table, and answers box,
 * sphere and support queries for a shape that places such a table in the world. The shape holds a
 * counted reference to the table and keeps its own offset, transform and inverse, so several
 * shapes can share one table. Queries add the offset first and then apply the transform. Loading
 * proves every count and index in range, and the support query relies on that, since it makes no
 * range checks of its own.
 */
#include "engine/geometry/convex_hull.h"

#include "engine/core/math/vector_math.h"
#include "engine/core/math/vector_ops.h"
#include "engine/core/memory/allocator.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/stream/dv_stream.h"
#include "engine/core/stream/stream_reader.h"
#include "engine/core/stream/stream_writer.h"
#include "engine/geometry/shape_slots.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>

DV_DEFINE_CLASS(rConvexHull)
DV_DEFINE_CLASS(cGeomConvexHull)

namespace {

constexpr u32 kHullAttr = 0x16;
// Tag, version, N, M, then the box and the sphere.
constexpr u64 kFixedBytes = 16 + 40;

template <class T> T* allocateArray(u64 count) {
    // Null means either an empty array or a failed allocation, so callers must look at the count
    // to tell them apart.
    if (count == 0)
        return nullptr;
    DvAllocator* allocator = getClassAllocator(&rConvexHull::sDTI);
    // The byte count is cut to 32 bits, so the caller must bound it first. The elements are not
    // initialised here.
    return static_cast<T*>(allocator->allocate(static_cast<u32>(count * sizeof(T)), 16));
}

void freeArray(void* p) {
    if (p)
        getClassAllocator(&rConvexHull::sDTI)->free(p);
}

// The arrays of one load, kept apart until the whole file has been checked.
struct HullArrays {
    Vector3* vertices = nullptr;
    u32* counts = nullptr;
    u32* neighbours = nullptr;

    // Frees whatever is still held, which lets load return at any check without cleaning up.
    ~HullArrays() {
        freeArray(neighbours);
        freeArray(counts);
        freeArray(vertices);
    }
};

// The point transform of the hull: the row-vector product divided by its fourth component.
Vector3 projectPoint(const Vector3& p, const Matrix44& m) {
    // The fourth column gives w. For a plain rotation and translation it is (0,0,0,1), so w is 1
    // and the point is unchanged by the division; a w of 2 halves it. A w of 0 has no quotient and
    // yields the origin.
    const f32 w = p.x * m.m[0][3] + p.y * m.m[1][3] + p.z * m.m[2][3] + m.m[3][3];
    if (w == 0.0f)
        return Vector3{};
    return scale(shape_slots::transformPoint(p, m), 1.0f / w);
}

} // namespace

// ---- rConvexHull ----

rConvexHull::rConvexHull() {
    mAttr = kHullAttr;
    unload();
}

rConvexHull::~rConvexHull() {
    // A virtual call in a destructor runs this class's own version, so the arrays are freed here
    // whatever derives from it.
    unload();
}

const char* rConvexHull::getExt() {
    return "hul";
}

bool rConvexHull::load(DvStream* stream) {
    StreamReader reader(stream, kBufferSize);
    const u64 size = stream->getSize();
    // Bytes not yet read. It stops at 0 instead of wrapping to a huge unsigned number, which would
    // let the size checks pass.
    auto left = [&]() -> u64 {
        const u64 at = reader.tell();
        return at < size ? size - at : 0;
    };
    const u32 tag = reader.readU32();
    // The version takes a whole 32-bit word in the file but only its low byte counts: 0x102 passes
    // as 2.
    const u8 version = static_cast<u8>(reader.readU32() & 0xFFu);
    if (tag != kTag || version != kVersion)
        return false;
    // Held in 64 bits so the size sums cannot wrap. Each vertex needs 12 bytes of position and 4
    // of count: 8 vertices need 128 bytes, plus 44 for M and the tail.
    const u64 n = reader.readU32();
    // The vertices and their counts, then M and the fixed tail, must be there before anything is
    // allocated.
    if (n * 16 + 4 + 40 > left())
        return false;
    HullArrays fresh;
    fresh.vertices = allocateArray<Vector3>(n);
    fresh.counts = allocateArray<u32>(n);
    // With no vertices both pointers are rightly null, so null is a failure only when n is not 0.
    if (n && (!fresh.vertices || !fresh.counts))
        return false;
    for (u64 i = 0; i < n; ++i) {
        Vector3& p = fresh.vertices[i];
        p.x = reader.readF32();
        p.y = reader.readF32();
        p.z = reader.readF32();
        p.w = 0.0f;
    }
    u64 listed = 0;
    for (u64 i = 0; i < n; ++i) {
        fresh.counts[i] = reader.readU32();
        listed += fresh.counts[i];
    }
    // For a tetrahedron n is 4, m is 3 and each count is 3: 12 listed indices take 48 bytes, and
    // with the tail 88 must be left.
    const u64 m = reader.readU32();
    // A list longer than its slots would run into the next vertex's; a table of more slots than
    // vertices per vertex, or of more bytes than one allocation, cannot come from a hull.
    if (m > n || m * n * 4 > 0xFFFFFFFFu || listed * 4 + 40 > left())
        return false;
    for (u64 i = 0; i < n; ++i)
        if (fresh.counts[i] > m)
            return false;
    fresh.neighbours = allocateArray<u32>(m * n);
    if (m * n != 0 && !fresh.neighbours)
        return false;
    for (u64 i = 0; i < n; ++i)
        for (u32 k = 0; k < fresh.counts[i]; ++k) {
            // The file packs the lists end to end, while memory gives each vertex m slots. With m
            // 4, vertex 2 with three neighbours fills slots 8 to 10; slot 11 stays unset and must
            // not be read, so readers stop at the count.
            const u32 index = reader.readU32();
            if (index >= n)
                return false;
            fresh.neighbours[i * m + k] = index;
        }
    Vector3 boundsMin, boundsMax;
    // The maximum corner comes first in the file, and save keeps the same order.
    for (Vector3* corner : {&boundsMax, &boundsMin}) {
        corner->x = reader.readF32();
        corner->y = reader.readF32();
        corner->z = reader.readF32();
    }
    SphereRecord sphere;
    sphere.pos.x = reader.readF32();
    sphere.pos.y = reader.readF32();
    sphere.pos.z = reader.readF32();
    sphere.r = reader.readF32();
    // A NaN or infinite point turns every support query on the hull into NaN.
    const auto finite = [](const Vector3& v) {
        return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
    };
    for (u64 i = 0; i < n; ++i)
        if (!finite(fresh.vertices[i]))
            return false;
    if (!finite(boundsMin) || !finite(boundsMax) || !std::isfinite(sphere.pos.x) ||
        !std::isfinite(sphere.pos.y) || !std::isfinite(sphere.pos.z) || !std::isfinite(sphere.r))
        return false;

    // The old data goes only now, after the last check; nothing from here on can refuse the file.
    unload();
    mTag = tag;
    mVersion = version;
    mVertexCount = static_cast<u32>(n);
    mNeighbourStride = static_cast<u32>(m);
    // Ownership passes to the resource. The exchange leaves null behind, or the destructor of
    // `fresh` would free the arrays just taken over.
    mpVertices = std::exchange(fresh.vertices, nullptr);
    mpNeighbourCounts = std::exchange(fresh.counts, nullptr);
    mpNeighbours = std::exchange(fresh.neighbours, nullptr);
    mBoundsMin = boundsMin;
    mBoundsMax = boundsMax;
    mBoundingSphere = sphere;
    return true;
}

bool rConvexHull::save(DvStream* stream) {
    StreamWriter writer(stream, kBufferSize, kBufferSize);
    writer.writeU32(mTag);
    writer.writeU32(mVersion);
    writer.writeU32(mVertexCount);
    for (u32 i = 0; i < mVertexCount; ++i)
        for (f32 c : {mpVertices[i].x, mpVertices[i].y, mpVertices[i].z})
            writer.writeF32(c);
    for (u32 i = 0; i < mVertexCount; ++i)
        writer.writeU32(mpNeighbourCounts[i]);
    writer.writeU32(mNeighbourStride);
    // Writes only the used slots, packing the lists again as load expects. The 64-bit product
    // keeps a large table's index from wrapping.
    for (u32 i = 0; i < mVertexCount; ++i)
        for (u32 k = 0; k < mpNeighbourCounts[i]; ++k)
            writer.writeU32(mpNeighbours[static_cast<u64>(i) * mNeighbourStride + k]);
    for (const Vector3& corner : {mBoundsMax, mBoundsMin})
        for (f32 c : {corner.x, corner.y, corner.z})
            writer.writeF32(c);
    for (f32 c : {mBoundingSphere.pos.x, mBoundingSphere.pos.y, mBoundingSphere.pos.z, mBoundingSphere.r})
        writer.writeF32(c);
    writer.flush();
    return true;
}

// Each pointer is nulled as it is freed, so repeated calls do no harm, and a vertex count of 0
// sends getSupport to its empty answer.
void rConvexHull::unload() {
    freeArray(std::exchange(mpNeighbours, nullptr));
    freeArray(std::exchange(mpNeighbourCounts, nullptr));
    freeArray(std::exchange(mpVertices, nullptr));
    mVertexCount = 0;
    mNeighbourStride = 0;
    mBoundsMin = {};
    mBoundsMax = {};
    mBoundingSphere = {};
}

// ---- cGeomConvexHull ----

cGeomConvexHull::cGeomConvexHull()
    : DvGeomConvex(GeomType::ConvexHull), mTransform(identityMatrix()), mInverseTransform(identityMatrix()) {}

cGeomConvexHull::~cGeomConvexHull() {
    setResource(nullptr);
}

void cGeomConvexHull::registerProperties(DvPropertyList* list) {
    list->append(DvProperty(this, "Resource", "resource",
                            propertyGetter<PropertyType::Custom, &cGeomConvexHull::resourceRef>(),
                            propertySetter<PropertyType::Custom, &cGeomConvexHull::setResourceRef>(),
                            PropertyAttribute::ReferenceOnly));
    // The setter ends in setTransform, so a transform set as a property also refreshes the
    // inverse. The offset is not among the properties.
    list->append(DvProperty(this, PropertyType::Matrix44, "Transform",
                            propertyGetter<PropertyType::Matrix44, &cGeomConvexHull::transformValue>(),
                            propertySetter<PropertyType::Matrix44, &cGeomConvexHull::setTransformValue>()));
}

cResource* const& cGeomConvexHull::resourceRef() const {
    // The getter must return a reference to a cResource pointer, but the member has the derived
    // type, so a converted copy needs storage that outlives the call. The next call on the same
    // thread, for whichever hull, overwrites it; read the value at once.
    static thread_local cResource* value;
    value = mpResource;
    return value;
}

// Null is accepted and clears the resource; one of another class is ignored and the present one
// stays.
void cGeomConvexHull::setResourceRef(cResource* const& resource) {
    // Only a hull resource can stand behind a hull.
    if (resource && !resource->isKindOf(&rConvexHull::sDTI))
        return;
    setResource(static_cast<rConvexHull*>(resource));
}

AabbRecord* cGeomConvexHull::getAABB(AabbRecord* out) {
    if (!mpResource) {
        const Vector3 at = projectPoint(mOffset, mTransform);
        *out = AabbRecord{at, at};
        return out;
    }
    const Vector3 lo = add(mpResource->mBoundsMin, mOffset), hi = add(mpResource->mBoundsMax, mOffset);
    Vector3 min{FLT_MAX, FLT_MAX, FLT_MAX, 0.0f}, max{-FLT_MAX, -FLT_MAX, -FLT_MAX, 0.0f};
    for (int corner = 0; corner < 8; ++corner) {
        // The three bits of `corner` choose the sides: 5 is hi.x, lo.y, hi.z. All eight corners
        // are needed, since after a rotation any of them may be the extreme one. The result
        // encloses the turned box, not the vertices themselves, so it can be loose.
        const Vector3 p{corner & 1 ? hi.x : lo.x, corner & 2 ? hi.y : lo.y, corner & 4 ? hi.z : lo.z, 0.0f};
        const Vector3 q = projectPoint(p, mTransform);
        min = {std::min(min.x, q.x), std::min(min.y, q.y), std::min(min.z, q.z), 0.0f};
        max = {std::max(max.x, q.x), std::max(max.y, q.y), std::max(max.z, q.z), 0.0f};
    }
    *out = AabbRecord{min, max};
    return out;
}

SphereRecord* cGeomConvexHull::getBoundingSphere(SphereRecord* out) {
    // The radius grows by the longest row of the transform: scales of 2, 3 and 1 give a squared
    // length of 9 and a factor of 3. Without a resource it stays 0.
    const SphereRecord local = mpResource ? mpResource->mBoundingSphere : SphereRecord{};
    const Vector3 c = shape_slots::transformPoint(
        add(Vector3{local.pos.x, local.pos.y, local.pos.z, 0.0f}, mOffset), mTransform);
    *out =
        SphereRecord{Float3{c.x, c.y, c.z}, local.r * std::sqrt(shape_slots::largestRowLengthSq(mTransform))};
    return out;
}

void cGeomConvexHull::setTransformed(const DvGeometry* source, const Matrix44& transform) {
    // The source must be a cGeomConvexHull, as the cast is unchecked. Going through setTransform
    // keeps the inverse in step.
    setTransform(multiply(static_cast<const cGeomConvexHull*>(source)->mTransform, transform));
}

void cGeomConvexHull::copyFrom(const DvGeometry* source) {
    const cGeomConvexHull* from = static_cast<const cGeomConvexHull*>(source);
    mTransform = from->mTransform;
    // Copied along with the transform, which saves inverting it again.
    mInverseTransform = from->mInverseTransform;
}

Vector3* cGeomConvexHull::getSupport(Vector3* out, const Vector3* direction) {
    if (!mpResource || mpResource->mVertexCount == 0) {
        *out = Vector3{};
        return out;
    }
    const Matrix44& inv = mInverseTransform;
    const Vector3& d = *direction;
    // Brings the direction into the hull's space. The inverse's translation row is left out
    // because a direction has no position.
    Vector3 l{d.x * inv.m[0][0] + d.y * inv.m[1][0] + d.z * inv.m[2][0],
              d.x * inv.m[0][1] + d.y * inv.m[1][1] + d.z * inv.m[2][1],
              d.x * inv.m[0][2] + d.y * inv.m[1][2] + d.z * inv.m[2][2], 0.0f};
    const f32 w = d.x * inv.m[0][3] + d.y * inv.m[1][3] + d.z * inv.m[2][3] + inv.m[3][3];
    // A w of 0 makes l zero; no neighbour can then gain, and vertex 0 is the answer.
    l = ::scale(l, w == 0.0f ? 0.0f : 1.0f / w);

    const rConvexHull& hull = *mpResource;
    u32 current = 0;
    // On a convex hull a vertex with no better neighbour is the farthest one, so the climb may
    // stop there. The cap on steps ends the loop even if rounding were to lead it in a circle.
    for (u32 steps = 0; steps < hull.mVertexCount; ++steps) {
        const u32* list = hull.mpNeighbours + static_cast<u64>(current) * hull.mNeighbourStride;
        const Vector3& at = hull.mpVertices[current];
        u32 next = current;
        // Takes the first gain, not the best: from height 1 with neighbours at 1, 3 and 5 it moves
        // to 3. Ties do not count, so it cannot wander over a flat face. The offset is left out,
        // as it shifts all vertices alike.
        for (u32 k = 0; k < hull.mpNeighbourCounts[current]; ++k)
            if (dot(l, sub(hull.mpVertices[list[k]], at)) > 0.0f) {
                next = list[k];
                break;
            }
        if (next == current)
            break;
        current = next;
    }
    *out = projectPoint(add(hull.mpVertices[current], mOffset), mTransform);
    out->w = 0.0f;
    return out;
}

void cGeomConvexHull::setTransform(const Matrix44& transform) {
    mTransform = transform;
    // getSupport reads the inverse, so writing mTransform directly would leave it climbing along
    // an outdated direction. With the identity as fallback, directions are used as they come.
    if (!invert(transform, mInverseTransform))
        mInverseTransform = identityMatrix();
}

void cGeomConvexHull::setResource(rConvexHull* resource) {
    if (mpResource)
        cResource::release(mpResource);
    mpResource = resource;
    if (resource)
        cResource::addRef(resource);
}
