/*
 * Builds the vertex buffers of the utility shapes and light volumes on the CPU, the shapes other
 * than the quad as plain triangle lists without indices. Each starts from a few hand-placed
 * triangles, usually refines them in temporary point lists, and then goes through one of two
 * writers. buildMesh follows a shader's vertex layout and asks a callback for each element's value
 * by role; buildPositionMesh writes bare positions for the light volumes. createUtilityMeshes
 * needs the shader system with its package in place, since without it only the screen quad is
 * made.
 */
#include "engine/render/scene_system/scene_system.h"

#include "engine/core/memory/allocator.h"
#include "engine/render/device/gpu_buffer.h"
#include "engine/render/device/render_state.h"
#include "engine/render/shader/shader_file.h"
#include "engine/render/shader/shader_system.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

// The utility meshes: geodesic spheres, a rounded box, a double cone and the screen quad.

namespace {

// Three packed floats: the light meshes take the size of this struct as their vertex stride, so a
// new field would break the assertion further down.
struct MeshPoint {
    f32 x = 0.0f, y = 0.0f, z = 0.0f;
};

MeshPoint operator+(MeshPoint a, MeshPoint b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
MeshPoint operator-(MeshPoint a, MeshPoint b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
MeshPoint scaled(MeshPoint a, f32 s) {
    return {a.x * s, a.y * s, a.z * s};
}
f32 dot(MeshPoint a, MeshPoint b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
MeshPoint cross(MeshPoint a, MeshPoint b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// A zero vector comes back unchanged, which avoids a division by zero.
MeshPoint normalized(MeshPoint a) {
    const f32 length = std::sqrt(dot(a, a));
    return length > 0.0f ? scaled(a, 1.0f / length) : a;
}
// Left as it is when shorter than 2^-23, where the direction is noise.
MeshPoint normalizedIfLong(MeshPoint a) {
    const f32 length = std::sqrt(dot(a, a));
    return length >= 1.0f / 8388608.0f ? scaled(a, 1.0f / length) : a;
}
// Any axis above 1 means z, so callers reduce their axis numbers modulo 3 first.
f32& component(MeshPoint& p, u32 axis) {
    return axis == 0 ? p.x : (axis == 1 ? p.y : p.z);
}

// A working list in TEMPORARY memory, given back when it goes.
template <class T> class TemporaryList {
public:
    // A capacity of 0, a missing allocator and a failed allocation all end the same way: no items,
    // capacity 0 and valid() false. The memory is raw and no constructor or destructor of T runs,
    // so T has to be a plain value type.
    explicit TemporaryList(u32 capacity)
        : mpAllocator(allocatorTableEntry(kMemTemporary)),
          mpItems(capacity != 0 && mpAllocator != nullptr
                      ? static_cast<T*>(mpAllocator->allocate(capacity * sizeof(T), 16))
                      : nullptr),
          mCapacity(mpItems != nullptr ? capacity : 0) {}
    ~TemporaryList() {
        if (mpItems != nullptr)
            mpAllocator->free(mpItems);
    }
    TemporaryList(const TemporaryList&) = delete;
    TemporaryList& operator=(const TemporaryList&) = delete;

    bool valid() const { return mpItems != nullptr; }
    u32 size() const { return mSize; }
    // An item beyond the capacity is dropped silently, so the capacity has to be worked out
    // exactly beforehand; the list never grows.
    void push(const T& item) {
        if (mSize < mCapacity)
            mpItems[mSize++] = item;
    }
    T& operator[](u32 i) { return mpItems[i]; }
    const T& operator[](u32 i) const { return mpItems[i]; }
    T* begin() { return mpItems; }
    T* end() { return mpItems + mSize; }
    // The allocator is not exchanged, because every list takes it from the same table entry.
    void swap(TemporaryList& other) {
        std::swap(mpItems, other.mpItems);
        std::swap(mCapacity, other.mCapacity);
        std::swap(mSize, other.mSize);
    }

private:
    // The field order matters: the initialisers of mpItems and mCapacity read the fields declared
    // before them.
    DvAllocator* mpAllocator;
    T* mpItems;
    u32 mCapacity;
    u32 mSize = 0;
};
using PointList = TemporaryList<MeshPoint>;

// The eight faces of the octahedron, each with its two equator corners first and its pole last.
void pushOctahedron(PointList& out) {
    // Puts the equator corners at unit length (h * h + h * h = 1), so all six corners lie on the
    // unit sphere.
    const f32 h = 1.0f / std::sqrt(2.0f);
    const MeshPoint equator[4] = {{h, h, 0.0f}, {-h, h, 0.0f}, {-h, -h, 0.0f}, {h, -h, 0.0f}};
    const MeshPoint top{0.0f, 0.0f, 1.0f}, bottom{0.0f, 0.0f, -1.0f};
    for (u32 i = 0; i < 4; ++i) {
        out.push(equator[i]);
        out.push(equator[(i + 1) % 4]);
        out.push(top);
    }
    for (u32 i = 0; i < 4; ++i) {
        // The two equator corners are swapped against the upper half. With the pole now below,
        // this keeps the cross product of a triangle's edges pointing outwards.
        out.push(equator[(i + 1) % 4]);
        out.push(equator[i]);
        out.push(bottom);
    }
}

// Every triangle (a, b, c) becomes (a, ab, ca), (ab, b, bc), (ab, bc, ca), (bc, c, ca).
bool subdivideInFour(PointList& points, u32 subdivisions, bool normalize) {
    // Each pass multiplies the point count by four: 24 points become 96, 384 and then 1536 after
    // three passes. The four children take their parent's place in the list and keep its winding,
    // so points of one original face stay in one contiguous block; the rounded box relies on that.
    for (u32 n = 0; n < subdivisions; ++n) {
        PointList next(points.size() * 4);
        if (!next.valid())
            return false;
        for (u32 t = 0; t + 2 < points.size(); t += 3) {
            const MeshPoint a = points[t], b = points[t + 1], c = points[t + 2];
            MeshPoint ab = scaled(a + b, 0.5f), bc = scaled(b + c, 0.5f), ca = scaled(c + a, 0.5f);
            // Normalizing in every pass, not just at the end, makes the next pass halve edges
            // whose ends are already on the sphere. Two triangles sharing an edge compute the same
            // midpoint, as a + b equals b + a exactly.
            if (normalize) {
                ab = normalized(ab);
                bc = normalized(bc);
                ca = normalized(ca);
            }
            for (const MeshPoint& p : {a, ab, ca, ab, b, bc, ab, bc, ca, bc, c, ca})
                next.push(p);
        }
        points.swap(next);
    }
    return true;
}

// How an element is filled, from its name (compared without case).
enum class ElementRole { Position, Normal, Tangent, Color, TexCoord, Other };

// Stops with true where both strings end together. A `count` that includes the terminator
// therefore demands the whole name, while one without it tests a prefix only.
bool meshNameIs(const char* a, const char* b, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        // std::tolower is undefined for negative values, which a plain char may hold, hence the
        // unsigned copies.
        const auto ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[i]);
        if (std::tolower(ca) != std::tolower(cb))
            return false;
        if (ca == 0)
            return true;
    }
    return true;
}

ElementRole roleOf(const char* name) {
    if (name == nullptr)
        return ElementRole::Other;
    if (meshNameIs(name, "Position", 9))
        return ElementRole::Position;
    if (meshNameIs(name, "Normal", 7))
        return ElementRole::Normal;
    if (meshNameIs(name, "Tangent", 8))
        return ElementRole::Tangent;
    if (meshNameIs(name, "Color", 6))
        return ElementRole::Color;
    // "TexCoord" is compared with its terminator, so "TexCoord0" does not match, but "UV_" is a
    // prefix test and accepts a name such as "uv_main".
    if (meshNameIs(name, "TexCoord", 9) || meshNameIs(name, "UV_", 3))
        return ElementRole::TexCoord;
    return ElementRole::Other;
}

// Makes the buffer and fills every element of every vertex with value(vertex, role, out[4]).
template <class Value>
nDraw::VertexBuffer* buildMesh(u32 vertexCount, const SceneMeshLayout& layout, Value value) {
    if (layout.layout == nullptr || layout.layout->stride() == 0 || vertexCount == 0)
        return nullptr;
    const u32 stride = layout.layout->stride();
    auto* buffer = new nDraw::VertexBuffer(vertexCount * stride, 0, nullptr);
    if (buffer == nullptr)
        return nullptr;
    u8* memory = buffer->lock(3);
    if (memory == nullptr)
        return buffer;
    const u32 elementCount = layout.layout->elementCount();
    for (u32 v = 0; v < vertexCount; ++v) {
        for (u32 e = 0; e < elementCount; ++e) {
            // The four values sit at source index 0, with room for the widest element type.
            nDraw::VertexElementDesc element = layout.layout->elements()[e];
            element.mWord &= ~(0xFu << 18);
            // Zeroed afresh for each element, so whatever the callback leaves unset is written as
            // 0.
            f32 source[16] = {};
            // An element without a name gets the role Other. The callback is run once per element,
            // so it must give the same answers for a vertex however often it is asked.
            value(v, roleOf(layout.names != nullptr ? layout.names[e] : nullptr), source);
            nDraw::InputLayout::writeVertexElement(memory + size_t{v} * stride, element, source);
        }
    }
    buffer->unlock();
    return buffer;
}

void putMeshValue(f32* out, f32 x, f32 y, f32 z, f32 w) {
    out[0] = x;
    out[1] = y;
    out[2] = z;
    out[3] = w;
}

// Maps the angle around the y axis from -pi..pi to 0..1: +x gives 0.5, +z gives 0.75, and -x is
// the seam, where 1 and 0 meet.
f32 sphereU(MeshPoint p) {
    return std::atan2(p.z, p.x) / (2.0f * std::numbers::pi_v<f32>)+0.5f;
}

} // namespace

nDraw::VertexBuffer* sScene::createSphereMesh(u32 subdivisions, const SceneMeshLayout& layout) {
    PointList points(24);
    if (!points.valid())
        return nullptr;
    pushOctahedron(points);
    if (!subdivideInFour(points, subdivisions, true))
        return nullptr;
    // The callback holds `points` by reference, which is sound because buildMesh finishes with it
    // before returning.
    return buildMesh(points.size(), layout, [&](u32 v, ElementRole role, f32* out) {
        const MeshPoint p = points[v];
        switch (role) {
        case ElementRole::Position:
            putMeshValue(out, p.x, p.y, p.z, 0.0f);
            break;
        case ElementRole::Normal: {
            const MeshPoint n = normalized(p);
            putMeshValue(out, n.x, n.y, n.z, 0.0f);
            break;
        }
        case ElementRole::Tangent: {
            // The cross product is (p.z, 0, -p.x), a direction running round the y axis. It
            // vanishes at the top and bottom, (0, 1, 0) and (0, -1, 0), where the tangent stays
            // zero instead of being blown up to unit length.
            const MeshPoint t = normalizedIfLong(cross({0.0f, 1.0f, 0.0f}, p));
            putMeshValue(out, t.x, t.y, t.z, 1.0f);
            break;
        }
        case ElementRole::Color: {
            // A grey that rises with height: 0.5 at the top, y = 1, and 0 from the equator down.
            const f32 g = std::max(0.0f, p.y) * 0.5f;
            putMeshValue(out, g, g, g, 1.0f);
            break;
        }
        case ElementRole::TexCoord: {
            f32 a = sphereU(p);
            // On the seam a vertex of a triangle that wraps round takes the other side.
            if (a == 1.0f) {
                // Triangles are runs of three, so vertex 7 belongs to the one starting at 6. If
                // another corner there has a u of 0.02, the gap to 1 is over 0.5 and this vertex
                // takes 0; otherwise the texture would run backwards across the whole triangle.
                const u32 first = v - v % 3;
                for (u32 i = first; i < first + 3; ++i)
                    if (std::fabs(sphereU(points[i]) - a) > 0.5f)
                        a = 0.0f;
            }
            // Ranges from -pi / 2 to pi / 2, so the second coordinate is 0 at the top, 0.5 on the
            // equator and 1 at the bottom.
            const f32 latitude = std::atan2(p.y, std::sqrt(p.x * p.x + p.z * p.z));
            putMeshValue(out, 1.0f - a, 1.0f - (latitude / std::numbers::pi_v<f32> + 0.5f), 0.0f, 0.0f);
            break;
        }
        case ElementRole::Other:
            putMeshValue(out, 1.0f, 1.0f, 1.0f, 1.0f);
            break;
        }
    });
}

nDraw::VertexBuffer* sScene::createSpindleMesh(u32 subdivisions, const SceneMeshLayout& layout) {
    PointList points(24);
    if (!points.valid())
        return nullptr;
    pushOctahedron(points);
    // (a, b, pole) becomes (a, m, pole), (m, b, pole): the equator doubles its segments each time.
    for (u32 n = 0; n < subdivisions; ++n) {
        PointList next(points.size() * 2);
        if (!next.valid())
            return nullptr;
        for (u32 t = 0; t + 2 < points.size(); t += 3) {
            const MeshPoint a = points[t], b = points[t + 1], pole = points[t + 2];
            // Only the equator edge is split, and its midpoint is pushed out to radius 1. The
            // poles remain the tips, which keeps the sides straight from rim to tip; two passes
            // turn 4 segments into 16 and 24 points into 96.
            const MeshPoint m = normalized(scaled(a + b, 0.5f));
            for (const MeshPoint& p : {a, m, pole, m, b, pole})
                next.push(p);
        }
        points.swap(next);
    }
    return buildMesh(points.size(), layout, [&](u32 v, ElementRole role, f32* out) {
        // The spindle carries positions only; every other element, colour included, is written as
        // zeros.
        if (role == ElementRole::Position)
            putMeshValue(out, points[v].x, points[v].y, points[v].z, 0.0f);
        else
            putMeshValue(out, 0.0f, 0.0f, 0.0f, 0.0f);
    });
}

nDraw::VertexBuffer* sScene::createRoundedBoxMesh(u32 subdivisions, const SceneMeshLayout& layout) {
    // The cube's faces in pairs of opposite faces: pair k spans axes k and k + 1 and faces along
    // axis k + 2, the positive face first; two triangles a face.
    PointList points(36);
    if (!points.valid())
        return nullptr;
    static constexpr f32 kCorners[4][2] = {{-1.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}};
    static constexpr u32 kFront[6] = {0, 1, 2, 0, 2, 3};
    // The same two triangles with the winding reversed, so that the negative faces also turn
    // outwards.
    static constexpr u32 kBack[6] = {0, 2, 1, 0, 3, 2};
    for (u32 k = 0; k < 3; ++k) {
        for (u32 side = 0; side < 2; ++side) {
            for (u32 corner : side == 0 ? kFront : kBack) {
                MeshPoint p;
                // Taking the axes modulo 3 lets one corner table serve all faces: pair 0 spans x
                // and y and faces z, pair 1 spans y and z and faces x, pair 2 spans z and x and
                // faces y.
                component(p, k) = kCorners[corner][0];
                component(p, (k + 1) % 3) = kCorners[corner][1];
                component(p, (k + 2) % 3) = side == 0 ? 1.0f : -1.0f;
                points.push(p);
            }
        }
    }
    // Not normalized, so the points stay on the flat cube faces. Four passes turn 36 points into
    // 9216: 3072 for each pair of faces, 1536 for each face.
    if (!subdivideInFour(points, subdivisions, false))
        return nullptr;
    const u32 count = points.size();

    // Round the edges: each pair's points are pulled in to 1.3 around the two edge directions.
    PointList rounded(count);
    if (!rounded.valid())
        return nullptr;
    for (u32 v = 0; v < count; ++v) {
        MeshPoint p = points[v];
        // Recovers the face pair from the position in the list. With 9216 points, vertex 4000
        // gives 4000 / 3072 = 1, so it spans y and z and faces x.
        const u32 k = v / (count / 3);
        const u32 a = k, b = (k + 1) % 3, c = (k + 2) % 3;
        const auto pull = [&p](u32 first, u32 second) {
            const f32 length = std::sqrt(component(p, first) * component(p, first) +
                                         component(p, second) * component(p, second));
            // Acts only near an edge: (1, 1) has length 1.414 and is pulled in to about (0.919,
            // 0.919), while (1, 0.5) has length 1.118 and stays.
            if (length > 1.3f) {
                component(p, first) *= 1.3f / length;
                component(p, second) *= 1.3f / length;
            }
        };
        // The second pull works on the result of the first, so their order shows near the corners:
        // in pair 0, (1, 1, 1) ends at about (0.919, 0.957, 0.880).
        pull(a, c);
        pull(b, c);
        rounded.push(p);
    }

    // Smooth normals: the face normals of every triangle with a vertex at the same position,
    // summed. Equal positions are found by sorting the vertices by their coordinates.
    PointList normals(count);
    TemporaryList<u32> order(count);
    if (!normals.valid() || !order.valid())
        return nullptr;
    for (u32 v = 0; v < count; ++v) {
        order.push(v);
        const u32 first = v - v % 3;
        // Made unit length before the summing, so each triangle counts equally whatever its area.
        // All three of its vertices store the same normal.
        MeshPoint n =
            normalized(cross(rounded[first + 1] - rounded[first], rounded[first + 2] - rounded[first]));
        // The box is convex round the origin: every face normal points away from it.
        const MeshPoint centre = rounded[first] + rounded[first + 1] + rounded[first + 2];
        if (dot(n, centre) < 0.0f)
            n = scaled(n, -1.0f);
        normals.push(n);
    }
    // Sorts indices, not points, because the triangle order of `rounded` must survive for the
    // writer and for the face lookup.
    std::sort(order.begin(), order.end(), [&](u32 l, u32 r) {
        const MeshPoint a = rounded[l], b = rounded[r];
        return a.x != b.x ? a.x < b.x : (a.y != b.y ? a.y < b.y : a.z < b.z);
    });
    PointList smooth(count);
    if (!smooth.valid())
        return nullptr;
    // The results below are stored by vertex index in sorted order, not appended, so every slot
    // has to exist first.
    for (u32 v = 0; v < count; ++v)
        smooth.push({});
    // Each round handles one run of equal positions, [start, end). The run contains at least its
    // own first vertex, so `end` moves past `start` and the loop advances.
    for (u32 start = 0; start < count;) {
        const MeshPoint at = rounded[order[start]];
        u32 end = start;
        MeshPoint sum;
        for (; end < count; ++end) {
            const MeshPoint p = rounded[order[end]];
            // An exact comparison without tolerance: vertices share a smooth normal only if their
            // coordinates are equal.
            if (p.x != at.x || p.y != at.y || p.z != at.z)
                break;
            sum = sum + normals[order[end]];
        }
        sum = normalized(sum);
        for (u32 i = start; i < end; ++i)
            smooth[order[i]] = sum;
        start = end;
    }

    // Scales positions alone: the flat faces move from 1 to about 0.707. Normals need no change,
    // as the scale is the same on all axes.
    constexpr f32 kHalfDiagonal = 0.70710677f;
    return buildMesh(count, layout, [&](u32 v, ElementRole role, f32* out) {
        const u32 k = v / (count / 3);
        // Faces alternate within the list, positive then negative. With 9216 points, vertex 4000
        // gives 4000 / 1536 = 2, which is even, so it is on a positive face.
        const bool secondFace = (v / (count / 6)) % 2 == 1;
        switch (role) {
        case ElementRole::Position:
            putMeshValue(out, rounded[v].x * kHalfDiagonal, rounded[v].y * kHalfDiagonal,
                         rounded[v].z * kHalfDiagonal, 0.0f);
            break;
        case ElementRole::Normal:
            putMeshValue(out, smooth[v].x, smooth[v].y, smooth[v].z, 0.0f);
            break;
        case ElementRole::Tangent: {
            MeshPoint axis;
            // On a flat part of pair 0, y crossed with the normal +z gives +x; on the opposite
            // face it gives -x, which matches the mirrored texture coordinate there.
            component(axis, (k + 1) % 3) = 1.0f;
            const MeshPoint t = normalized(cross(axis, smooth[v]));
            putMeshValue(out, t.x, t.y, t.z, 0.0f);
            break;
        }
        case ElementRole::Color:
            putMeshValue(out, 1.0f, 1.0f, 1.0f, 1.0f);
            break;
        case ElementRole::TexCoord: {
            // Texture coordinates come from the points before rounding, so they still reach 0 and
            // 1 at the face borders. It is a copy because component() needs a point it may modify.
            MeshPoint q = points[v];
            f32 s = (component(q, k) + 1.0f) / 2.0f;
            // Mirrored on the negative faces: a point at -1 along axis k gets 0 on the positive
            // face and 1 on the negative one.
            if (secondFace)
                s = 1.0f - s;
            putMeshValue(out, s, 1.0f - (component(q, (k + 1) % 3) + 1.0f) / 2.0f, 0.0f, 0.0f);
            break;
        }
        case ElementRole::Other:
            putMeshValue(out, 1.0f, 1.0f, 1.0f, 1.0f);
            break;
        }
    });
}

namespace {

// The screen quad's fixed vertex: position, colour, texture coordinate.
struct QuadVertex {
    f32 x, y, z;
    u32 colour;
    f32 u, v;
};
// The quad is handed to the buffer as raw bytes, so the struct may have no padding: 12 bytes of
// position, 4 of colour and 8 of texture coordinates.
static_assert(sizeof(QuadVertex) == 24);

constexpr u32 kMeshLayoutObject = 42;

} // namespace

void sScene::createUtilityMeshes() {
    // Ordered as a triangle strip, left before right and top before bottom. The texture's second
    // coordinate is 0 at the top, where y is 1.
    static constexpr QuadVertex kQuad[4] = {{-1.0f, 1.0f, 0.0f, 0xFFFFFFFFu, 0.0f, 0.0f},
                                            {-1.0f, -1.0f, 0.0f, 0xFFFFFFFFu, 0.0f, 1.0f},
                                            {1.0f, 1.0f, 0.0f, 0xFFFFFFFFu, 1.0f, 0.0f},
                                            {1.0f, -1.0f, 0.0f, 0xFFFFFFFFu, 1.0f, 1.0f}};
    // Made before the shader checks, as its vertex format is fixed; an early return below still
    // leaves the quad usable and does not touch the remaining slots.
    mpUtilityMeshes[kMeshQuad] = new nDraw::VertexBuffer(sizeof(kQuad), 0, kQuad);
    mpUtilityMeshes[kMeshNone] = nullptr;

    // The other meshes are built for the vertex layout of shader-package object 42.
    const sShader2* shaders = sShader2::spInstance;
    if (shaders == nullptr || shaders->mpShader == nullptr ||
        kMeshLayoutObject >= shaders->mpShader->getObjectNum())
        return;
    const auto* inputLayout =
        reinterpret_cast<const nDraw::InputLayout*>(shaders->runtimeSlots()[kMeshLayoutObject].value);
    const MfxObject object = shaders->mpShader->getObject(kMeshLayoutObject);
    // The slot's value was only reinterpreted as an input layout, so nothing may be read through
    // it until the object's kind confirms that it is a vertex format.
    if (inputLayout == nullptr || object.kind() != ShaderObjectKind::kVertexFormat)
        return;
    // Elements beyond the object's own count keep a null name and get the role Other.
    std::vector<const char*> names(inputLayout->elementCount(), nullptr);
    for (u32 i = 0; i < names.size() && i < object.vertexElementCount(); ++i)
        names[i] = object.vertexElementName(i);
    // Points into `names`, which must therefore outlive the mesh calls below.
    const SceneMeshLayout layout{inputLayout, names.data()};
    // Vertex counts that follow from the subdivisions: 1536 for the sphere, 9216 for the rounded
    // box, 384 for the small sphere and 96 for the spindle.
    mpUtilityMeshes[kMeshSphere] = createSphereMesh(3, layout);
    mpUtilityMeshes[kMeshRoundedBox] = createRoundedBoxMesh(4, layout);
    mpUtilityMeshes[kMeshSmallSphere] = createSphereMesh(2, layout);
    mpUtilityMeshes[kMeshSpindle] = createSpindleMesh(2, layout);
}

// ---- light-volume meshes ----

namespace {

static_assert(sizeof(MeshPoint) == sScene::kLightMeshStride);

// A position-only buffer of `points`; null when it cannot be made.
nDraw::VertexBuffer* buildPositionMesh(const PointList& points) {
    if (points.size() == 0)
        return nullptr;
    auto* buffer = new nDraw::VertexBuffer(points.size() * sScene::kLightMeshStride, 0, nullptr);
    if (buffer == nullptr)
        return nullptr;
    u8* memory = buffer->lock(3);
    // Gives the buffer back when it cannot be filled, so a non-null result has its positions
    // written.
    if (memory == nullptr) {
        buffer->release();
        return nullptr;
    }
    for (u32 v = 0; v < points.size(); ++v) {
        const f32 position[3] = {points[v].x, points[v].y, points[v].z};
        std::memcpy(memory + size_t{v} * sScene::kLightMeshStride, position, sizeof(position));
    }
    buffer->unlock();
    return buffer;
}

// Derived from the buffer's size, so no separate count has to be kept in step: 288 bytes at 12 a
// vertex are 24 vertices. A mesh that could not be made counts as 0.
u32 lightMeshVertexCount(const nDraw::VertexBuffer* mesh) {
    return mesh != nullptr ? mesh->mSize / sScene::kLightMeshStride : 0;
}

} // namespace

nDraw::VertexBuffer* sScene::createLightSphereMesh() {
    PointList points(24);
    if (!points.valid())
        return nullptr;
    pushOctahedron(points);
    // All corners end on the unit sphere, which puts the flat triangles between them slightly
    // inside it.
    if (!subdivideInFour(points, kLightSphereSubdivisions, true))
        return nullptr;
    return buildPositionMesh(points);
}

nDraw::VertexBuffer* sScene::createLightConeMesh() {
    // A side triangle and a base triangle a segment; the base fans out from its centre.
    PointList points(kLightConeSegments * 6);
    if (!points.valid())
        return nullptr;
    MeshPoint rim[kLightConeSegments];
    for (u32 i = 0; i < kLightConeSegments; ++i) {
        // The conversion to f32 comes before the division, so the fraction of the turn is not cut
        // to a whole number.
        const f32 angle = 2.0f * std::numbers::pi_v<f32> * static_cast<f32>(i) / kLightConeSegments;
        rim[i] = {std::cos(angle), std::sin(angle), -1.0f};
    }
    // The tip is at the origin and the cone opens along -z to a base of radius 1 at distance 1, a
    // half angle of 45 degrees.
    const MeshPoint apex{0.0f, 0.0f, 0.0f}, baseCentre{0.0f, 0.0f, -1.0f};
    for (u32 i = 0; i < kLightConeSegments; ++i) {
        // The modulo joins the last segment to the first rim point itself, so the cone closes
        // without a gap.
        const MeshPoint a = rim[i], b = rim[(i + 1) % kLightConeSegments];
        // The base lists b before a, the reverse of the side, so that both triangles wind
        // outwards.
        for (const MeshPoint& p : {apex, a, b, baseCentre, b, a})
            points.push(p);
    }
    return buildPositionMesh(points);
}

void sScene::createLightMeshes() {
    // Either mesh may end up null independently of the other; its vertex count then reads 0.
    mpLightSphereMesh = createLightSphereMesh();
    mpLightConeMesh = createLightConeMesh();
}

u32 sScene::getLightSphereVertexCount() const {
    return lightMeshVertexCount(mpLightSphereMesh);
}

u32 sScene::getLightConeVertexCount() const {
    return lightMeshVertexCount(mpLightConeMesh);
}
