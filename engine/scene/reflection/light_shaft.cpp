/*
 * Turns a projector's frustum into a closed triangle mesh in world space and submits it with the
 * constants its shader needs. draw computes the light's view-projection once, carries the clip
 * cube back through its inverse to get eight corners, cuts them with a plane just past the
 * camera's near plane, then fills the constant block and copies out vertices and indices. One
 * corner numbering runs through the corner, edge and face tables, with cap points following from
 * 8, and both the clipping and the vertex copy rely on it. Parents are resolved at each use, so no
 * derived position is kept between draws.
 */
#include "engine/scene/reflection/light_shaft.h"

#include "engine/app/resource/resource.h"
#include "engine/app/unit/coord_unit.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/shader/shader_params.h"
#include "engine/scene/filter/filter.h"
#include "engine/scene/filter/filter_targets.h"

#include <algorithm>
#include <cmath>
#include <cstring>

DV_DEFINE_CLASS(uLightShaft)

namespace light_shaft {

namespace LP = LightShaftParam;

// One over 180 times pi: the default mLSFov of 30 degrees becomes about 0.5236.
constexpr f32 kDegreeToRadian = 0.0055555557f * 3.1415925f;
// Below this a direction is left as it is rather than divided by almost nothing.
constexpr f32 kMinLength = 1.1920929e-7f;
constexpr f32 kVerticalAim = 0.0001f;
// Three floats, x, y and z, as draw writes them for each vertex.
constexpr u32 kVertexStride = 12;
constexpr u32 kMainView = 1;

// The far face is listed with x mirrored, so near corner 0 lies in line with far corner 5, 1 with
// 4, 2 with 7 and 3 with 6. Depth runs from 0 to 1.
constexpr f32 kClipCorners[8][3] = {{-1, -1, 0}, {1, -1, 0},  {1, 1, 0},  {-1, 1, 0},
                                    {1, -1, 1},  {-1, -1, 1}, {-1, 1, 1}, {1, 1, 1}};
constexpr u8 kEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                              {6, 7}, {7, 4}, {0, 5}, {1, 4}, {2, 7}, {3, 6}};
// Neighbouring entries of a row, the last and the first included, are joined by an edge of kEdges;
// the clipper needs that to find a face's cap points. The winding is the same for all six, so
// their normals point to the same side of the volume.
constexpr u8 kFaces[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {5, 0, 3, 6},
                             {1, 4, 7, 2}, {1, 0, 5, 4}, {3, 2, 7, 6}};
// Indices a face gives by how many of its corners are behind.
constexpr u32 kFaceIndices[5] = {6, 9, 6, 3, 0};

f32 dot3(const Vector4& a, const Vector4& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vector4 sub(const Vector4& a, const Vector4& b) {
    return Vector4{a.x - b.x, a.y - b.y, a.z - b.z, 0.0f};
}
Vector4 cross(const Vector4& a, const Vector4& b) {
    return Vector4{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}
// A vector too short to divide comes back unchanged, w included; any other result has w = 0.
Vector4 normalised(const Vector4& v) {
    const f32 length = std::sqrt(dot3(v, v));
    if (length < kMinLength)
        return v;
    return Vector4{v.x / length, v.y / length, v.z / length, 0.0f};
}

// A single infinity or NaN in the inverse would spread into the corners and from there into the
// clip tests, the normals and the constants.
bool allFinite(const Matrix44& m) {
    for (const auto& row : m.m)
        for (const f32 v : row)
            if (!std::isfinite(v))
                return false;
    return true;
}

// The face's normal from its first three corners.
Vector4 faceNormal(const Vector4 corners[8], const u8 face[4]) {
    return normalised(
        cross(sub(corners[face[1]], corners[face[0]]), sub(corners[face[2]], corners[face[0]])));
}

// Orders the convex polygon's vertices counter-clockwise about `normal` (the first stays) and appends
// its fan; at most `room` indices.
void appendFan(const Vector4* points, u16* vertices, u32 n, const Vector4& normal, u16* out, u32& count,
               u32 room) {
    // Each round picks as the next vertex the candidate that has all the remaining points on its
    // left, seen against the normal, and swaps it into place. From (0, 0) with +z as normal, (1,
    // 1) is refused because (1, 0) lies to its right, and (1, 0) is taken. The >= lets points in
    // line or on top of each other pass. Writing i + 1 < n rather than i < n - 1 keeps an empty
    // polygon from wrapping around.
    for (u32 i = 1; i + 1 < n; ++i) {
        const Vector4& prev = points[vertices[i - 1]];
        for (u32 c = i; c < n; ++c) {
            const Vector4 edge = sub(points[vertices[c]], prev);
            bool leftmost = true;
            for (u32 o = i; o < n && leftmost; ++o)
                if (o != c)
                    leftmost = dot3(normal, cross(edge, sub(points[vertices[o]], prev))) >= 0.0f;
            if (leftmost) {
                std::swap(vertices[i], vertices[c]);
                break;
            }
        }
    }
    // A polygon of n vertices gives n - 2 triangles: five give (0, 1, 2), (0, 2, 3), (0, 3, 4),
    // nine indices. The room is tested for a whole triangle, so none is left half written.
    for (u32 i = 1; i + 1 < n && count + 3 <= room; ++i) {
        out[count++] = vertices[0];
        out[count++] = vertices[i];
        out[count++] = vertices[i + 1];
    }
}

// Without a parent, or when the joint has no matrix, the point is returned as it is and so counts
// as a world position.
Vector3 throughParent(const UnitRef& parent, s32 joint, const Vector3& p) {
    auto* coord = dynamic_cast<uCoord*>(parent.get());
    if (coord == nullptr)
        return p;
    const Matrix44* m = coord->getJointMatrix(joint);
    return m != nullptr ? rowTimes(p, *m, true) : p;
}

// The cast also yields null for a null unit, so one test covers clearing the parent and refusing a
// unit of the wrong type.
void keepCoord(UnitRef& ref, cUnit* unit) {
    if (dynamic_cast<uCoord*>(unit) != nullptr)
        ref.set(unit);
    else
        ref.reset();
}

DvObject* readPositionParent(uLightShaft* shaft) {
    return shaft->getPositionParent();
}
// An object that is no cUnit turns into null in the cast and clears the parent.
void writePositionParent(uLightShaft* shaft, DvObject* object) {
    shaft->setPositionParent(dynamic_cast<cUnit*>(object));
}
DvObject* readLookAtParent(uLightShaft* shaft) {
    return shaft->getLookAtParent();
}
void writeLookAtParent(uLightShaft* shaft, DvObject* object) {
    shaft->setLookAtParent(dynamic_cast<cUnit*>(object));
}

} // namespace light_shaft

namespace LS = light_shaft;

void lightShaftCorners(const Matrix44& viewProjection, Vector4 out[8]) {
    Matrix44 inverse;
    // A degenerate frustum collapses onto the clip cube rather than into numbers that are none.
    if (!invert(viewProjection, inverse) || !LS::allFinite(inverse))
        inverse = identityMatrix();
    for (u32 i = 0; i < 8; ++i) {
        const Vector4 p = rowTimesMatrix(
            Vector4{LS::kClipCorners[i][0], LS::kClipCorners[i][1], LS::kClipCorners[i][2], 1.0f}, inverse);
        // The inverse of a perspective matrix leaves w different from 1, so the division is what
        // yields the world position. With the identity fallback w is 1 and the corners are the
        // clip cube's own.
        out[i] = Vector4{p.x / p.w, p.y / p.w, p.z / p.w, 1.0f};
    }
}

// The corners must not be those of `out`, which is reset before they are copied. Corner c keeps
// index c and cap point k gets 8 + k throughout, even when some corners are dropped and no index
// refers to them.
void buildLightShaftVolume(const Vector4 corners[8], const Vector4& v, const Vector4& eye, f32 near,
                           LightShaftVolume& out) {
    out = LightShaftVolume{};
    std::memcpy(out.corners, corners, sizeof out.corners);
    // One unit in front of the camera's near plane, so nothing is cut that the camera still shows.
    const f32 dd = -(near + LS::dot3(v, eye) + 1.0f);
    u32 behindCount = 0;
    for (u32 i = 0; i < 8; ++i) {
        out.behind[i] = LS::dot3(v, corners[i]) + dd <= 0.0f;
        behindCount += out.behind[i] ? 1 : 0;
    }
    if (behindCount == 8)
        return;

    // Remembers which edge each cap point came from, so that a face can later pick out the points
    // on its own edges. A plane crosses at most six edges of a box-shaped solid, which is the
    // array's size.
    u32 capEdge[LightShaftVolume::kMaxCapPoints] = {};
    for (u32 e = 0; e < 12 && out.capCount < LightShaftVolume::kMaxCapPoints; ++e) {
        const Vector4& a = corners[LS::kEdges[e][0]];
        const Vector4& b = corners[LS::kEdges[e][1]];
        if (out.behind[LS::kEdges[e][0]] == out.behind[LS::kEdges[e][1]])
            continue;
        const f32 da = LS::dot3(v, a) + dd;
        // The ends lie on different sides, and a corner exactly on the plane counts as behind, so
        // one distance is above zero and the other is not: the divisor cannot be zero. Distances
        // of -2 and 6 give s = 0.25, a quarter of the way from a to b.
        const f32 s = -da / ((LS::dot3(v, b) + dd) - da);
        out.cap[out.capCount] =
            Vector4{a.x + (b.x - a.x) * s, a.y + (b.y - a.y) * s, a.z + (b.z - a.z) * s, 1.0f};
        capEdge[out.capCount++] = e;
    }
    // A cut of fewer than three points closes nothing: the whole frustum is drawn.
    if (out.capCount < 3) {
        // A frustum wholly in front of the plane also comes through here, with nothing to undo.
        // Clearing the flags matters otherwise, because the face loops would still drop corners
        // and leave holes.
        out.capCount = 0;
        for (bool& b : out.behind)
            b = false;
    }

    Vector4 points[8 + LightShaftVolume::kMaxCapPoints];
    std::memcpy(points, out.corners, sizeof out.corners);
    std::memcpy(points + 8, out.cap, sizeof out.cap);
    // The cap's fan, to which the loop adds what each face gives. With one corner behind, three
    // faces become pentagons of 9 indices, three stay quads of 6, and the cap is a triangle of 3:
    // 27 + 18 + 3 = 48.
    u32 expected = out.capCount >= 3 ? (out.capCount - 2) * 3 : 0;
    for (const auto& face : LS::kFaces) {
        u32 behind = 0;
        for (u32 c = 0; c < 4; ++c)
            behind += out.behind[face[c]] ? 1 : 0;
        expected += LS::kFaceIndices[behind];
    }
    for (const auto& face : LS::kFaces) {
        u16 polygon[4 + LightShaftVolume::kMaxCapPoints];
        u32 n = 0;
        for (u32 c = 0; c < 4; ++c)
            if (!out.behind[face[c]])
                polygon[n++] = face[c];
        if (n == 0)
            continue;
        // A face with all four corners kept has no cut edge and takes no cap points.
        if (n < 4)
            for (u32 k = 0; k < out.capCount; ++k)
                for (u32 c = 0; c < 4; ++c) {
                    const u8 a = face[c], b = face[(c + 1) % 4];
                    const u8* edge = LS::kEdges[capEdge[k]];
                    // An edge is shared by two faces that may run along it in opposite directions,
                    // so both orders of its ends count as a match.
                    if ((edge[0] == a && edge[1] == b) || (edge[0] == b && edge[1] == a))
                        polygon[n++] = static_cast<u16>(8 + k);
                }
        // The normal comes from the face's full set of corners, not from the polygon left after
        // the cut, so it exists even when a single corner remains.
        LS::appendFan(points, polygon, n, LS::faceNormal(out.corners, face), out.indices, out.indexCount,
                      expected);
    }
    if (out.capCount >= 3) {
        u16 polygon[LightShaftVolume::kMaxCapPoints];
        for (u32 k = 0; k < out.capCount; ++k)
            polygon[k] = static_cast<u16>(8 + k);
        // The kept volume lies on the far side of the plane along v, so the cap's outward side is
        // -v, back towards the eye.
        LS::appendFan(points, polygon, out.capCount, Vector4{-v.x, -v.y, -v.z, 0.0f}, out.indices,
                      out.indexCount, expected);
    }
    // The count follows the corners behind; a cut through a corner can leave a face short of it.
    while (out.indexCount < expected)
        out.indices[out.indexCount++] = 0;
}

uLightShaft::uLightShaft() {
    setDrawMode(1);
}

uLightShaft::~uLightShaft() {
    if (mpCookieTexture != nullptr)
        cResource::release(mpCookieTexture);
    mpCookieTexture = nullptr;
}

void uLightShaft::setCookieTexture(rTexture* texture) {
    if (texture != nullptr)
        cResource::addRef(texture);
    if (mpCookieTexture != nullptr)
        cResource::release(mpCookieTexture);
    mpCookieTexture = texture;
}

void uLightShaft::setPositionParent(cUnit* unit) {
    LS::keepCoord(mpPositionParent, unit);
}

void uLightShaft::setLookAtParent(cUnit* unit) {
    LS::keepCoord(mpLookAtParent, unit);
}

uCoord* uLightShaft::getPositionParent() const {
    return dynamic_cast<uCoord*>(mpPositionParent.get());
}

uCoord* uLightShaft::getLookAtParent() const {
    return dynamic_cast<uCoord*>(mpLookAtParent.get());
}

void uLightShaft::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    namespace PA = PropertyAttribute;
    auto group = [&](const char* name) {
        list->append(DvProperty::makeStructural(this, PT::Group, name, PA::Transient | PA::Tool0004));
    };
    // The parents go through accessor functions rather than a pointer to the field, so a value set
    // through the property passes the same uCoord check as the setters.
    auto parent = [&](const char* name, auto getter, auto setter) {
        list->append(DvProperty(this, PT::ClassRef, name, getter, setter, PA::ReferenceOnly));
    };
    cUnit::registerProperties(list);
    group("Desc");
    list->append(DvProperty(this, "mNumPlane", PT::U32, 0, &mNumPlane));
    list->append(DvProperty(this, "mLSNear", PT::F32, 0, &mLSNear));
    list->append(DvProperty(this, "mLSFar", PT::F32, 0, &mLSFar));
    list->append(DvProperty(this, "mLSFov", PT::F32, 0, &mLSFov));
    list->append(DvProperty(this, "mLSAspect", PT::F32, 0, &mLSAspect));
    list->append(DvProperty(this, "mpCookieTexture", "resource", &mpCookieTexture));
    group("Coord");
    list->append(DvProperty(this, "mPosition", PT::Vector3, 0, &mPosition));
    list->append(DvProperty(this, "mLookAt", PT::Vector3, 0, &mLookAt));
    parent("mpPositionParent", propertyGetter<PT::ClassRef, &LS::readPositionParent>(),
           propertySetter<PT::ClassRef, &LS::writePositionParent>());
    list->append(DvProperty(this, "mPositionParentNo", PT::S32, 0, &mPositionParentNo));
    parent("mpLookAtParent", propertyGetter<PT::ClassRef, &LS::readLookAtParent>(),
           propertySetter<PT::ClassRef, &LS::writeLookAtParent>());
    list->append(DvProperty(this, "mLookAtParentNo", PT::S32, 0, &mLookAtParentNo));
    group("Etc");
    list->append(DvProperty(this, "mDecayStart", PT::F32, 0, &mDecayStart));
    list->append(DvProperty(this, "mColor", PT::Vector4, 0, &mColor));
    list->append(DvProperty(this, "mRegion", PT::Vector4, 0, &mRegion));
}

Vector3 uLightShaft::position() const {
    return LS::throughParent(mpPositionParent, mPositionParentNo, mPosition);
}

Vector3 uLightShaft::lookAt() const {
    return LS::throughParent(mpLookAtParent, mLookAtParentNo, mLookAt);
}

Matrix44 uLightShaft::viewProjection() const {
    const Vector3 p = position();
    const Vector3 t = lookAt();
    // Up along y is no axis for a projector aimed straight up or down.
    const bool vertical = std::fabs(t.x - p.x) < LS::kVerticalAim && std::fabs(t.z - p.z) < LS::kVerticalAim;
    const Vector3 up = vertical ? Vector3{0.0f, 0.0f, 1.0f, 0.0f} : Vector3{0.0f, 1.0f, 0.0f, 0.0f};
    const f32 n = mLSNear;
    // Keeps the depth range from being empty or reversed: a near of 10 with a far of 5 uses 11.
    const f32 f = n < mLSFar ? mLSFar : n + 1.0f;
    return multiply(makeLookAtRH(p, t, up),
                    makePerspectiveFovRH(n, f, mLSFov * LS::kDegreeToRadian, mLSAspect));
}

void uLightShaft::writeConstants(const LightShaftVolume& volume, const Matrix44& viewProjection,
                                 const Vector4& eye, f32* out) const {
    // The cookie's region: clip x, y onto (left .. right, top .. bottom).
    Matrix44 region = identityMatrix();
    // The default region (0, 0, 1, 1) takes clip (-1, 1) to (0, 0) and (1, -1) to (1, 1); y is
    // negated because clip y points up while the region runs from top to bottom. The offsets sit
    // in row 3, where they are multiplied by the clip w, so the result is right once divided by w.
    region.m[0][0] = (mRegion.z - mRegion.x) * 0.5f;
    region.m[1][1] = -(mRegion.w - mRegion.y) * 0.5f;
    region.m[3][0] = mRegion.x + region.m[0][0];
    region.m[3][1] = mRegion.y + (mRegion.w - mRegion.y) * 0.5f;
    const Matrix44 cookie = multiply(viewProjection, region);
    std::memcpy(out, &cookie.m[0][0], 16 * sizeof(f32));

    // The position as stored: the shader takes the parent-free value.
    out[16] = mPosition.x;
    out[17] = mPosition.y;
    out[18] = mPosition.z;
    const Vector3 p = position();
    const Vector3 t = lookAt();
    const Vector4 dir = LS::normalised(Vector4{t.x - p.x, t.y - p.y, t.z - p.z, 0.0f});
    out[20] = dir.x;
    out[21] = dir.y;
    out[22] = dir.z;
    // distance * a + b: 1 at the decay start, 0 at the far distance; no fading without a range.
    f32 a = 0.0f, b = 1.0f;
    if (mDecayStart < mLSFar) {
        // With the defaults of 150 and 200, a is -0.02 and b is 4: distance 150 gives 1, 175 gives
        // 0.5 and 200 gives 0. Nearer than the start the value rises above 1.
        a = 1.0f / (mDecayStart - mLSFar);
        b = -a * mLSFar;
    }
    out[24] = a;
    out[25] = b;
    // Corners 0 and 7 are opposite in x, y and depth, so this is a diagonal through the whole
    // frustum, whatever the camera has cut away.
    const Vector4 diagonal = LS::sub(volume.corners[0], volume.corners[7]);
    out[26] = std::sqrt(LS::dot3(diagonal, diagonal));
    out[28] = mColor.x;
    out[29] = mColor.y;
    out[30] = mColor.z;
    out[31] = mColor.w;
    // The planes too are those of the uncut frustum. For a point p on a face, dot3(n, p) + d is 0.
    for (u32 f = 0; f < 6; ++f) {
        const Vector4 n = LS::faceNormal(volume.corners, LS::kFaces[f]);
        const f32 d = -LS::dot3(n, volume.corners[LS::kFaces[f][0]]);
        f32* plane = out + 32 + 4 * f;
        plane[0] = n.x;
        plane[1] = n.y;
        plane[2] = n.z;
        plane[3] = d;
        // The eye's signed distance to each plane, three to a row with the fourth word skipped:
        // faces 0 to 2 go to words 56 to 58, faces 3 to 5 to words 60 to 62.
        out[56 + (f / 3) * 4 + f % 3] = LS::dot3(n, eye) + d;
    }
}

void uLightShaft::draw(cDraw* context) {
    if ((context->mViewMask & LS::kMainView) == 0)
        return;
    // The corners and the cookie matrix both come from this one result, so the projected texture
    // lines up with the volume's sides.
    const Matrix44 lightViewProjection = viewProjection();
    Vector4 corners[8];
    lightShaftCorners(lightViewProjection, corners);
    const Vector4& eye = *context->getEyePosition();
    LightShaftVolume volume;
    buildLightShaftVolume(corners, *context->getViewDirection(), eye, context->getNearClip(), volume);
    if (volume.indexCount == 0)
        return;

    context->setPass(LS::LP::kPass, false);
    context->setSortPriority(1);
    context->setLayout(0, LS::LP::kVolumeLayout);
    context->setTopology(DrawTopology::TriangleList);
    context->setTechnique(LS::LP::kTechnique, 0);
    // Nothing is written when the frame's command memory is used up; the volume is still drawn.
    // Written within the package's size for the block; nothing when command memory is used up (the
    // volume is still drawn).
    if (f32* block = context->allocConstants(LS::LP::kConstants)) {
        constexpr u32 kWords = LS::LP::kConstantRegisters * 4;
        // writeConstants uses fixed offsets up to word 62, so it fills a full-sized local copy,
        // and only as many words as the block has go back. Without parameter descriptions the
        // count is 0 and the block stays as allocated.
        const u32 words = context->mpParamDescs != nullptr
                              ? std::min(context->mpParamDescs[LS::LP::kConstants].words, kWords)
                              : 0;
        f32 rows[kWords] = {};
        std::memcpy(rows, block, words * sizeof(f32)); // the words left unwritten keep the block's own
        writeConstants(volume, lightViewProjection, eye, rows);
        std::memcpy(block, rows, words * sizeof(f32));
    }
    setFilterShader(context, mNumPlane);
    context->setTexture(LS::LP::kCookieTexture,
                        mpCookieTexture != nullptr ? mpCookieTexture->getTexture() : nullptr);
    context->setTexture(LS::LP::kSceneLightTexture, sceneDepthTexture(context->mpScene));

    context->beginPrimitive();
    u16* indices = nullptr;
    auto* vertices = static_cast<f32*>(context->allocIndexedVertices(
        0, volume.vertexCount(), volume.indexCount, LS::kVertexStride, &indices));
    // If either allocation is missing, the primitive is still closed below, just with nothing
    // written to it.
    if (vertices != nullptr && indices != nullptr) {
        auto put = [&](u32 i, const Vector4& p) {
            vertices[3 * i] = p.x;
            vertices[3 * i + 1] = p.y;
            vertices[3 * i + 2] = p.z;
        };
        // The corners, then the cap points after them.
        for (u32 i = 0; i < 8; ++i)
            put(i, volume.corners[i]);
        for (u32 k = 0; k < volume.capCount; ++k)
            put(8 + k, volume.cap[k]);
        // Only the used part of the array is copied; its full size covers six pentagon faces and a
        // six-point cap, 66 indices.
        std::memcpy(indices, volume.indices, volume.indexCount * sizeof(u16));
    }
    context->endPrimitive();
}
