// The strip's sampling: vertices, blends and curves in strip space, and the same placed in the world
// through a model unit, rigidly by one joint or skinned by the model's joints.
#include "engine/core/math/vector_math.h"
#include "engine/core/math/vector_ops.h"
#include "engine/effect/resource/effect_strip.h"
#include "engine/model/base/model_resource.h"
#include "engine/model/model_unit.h"

namespace {

Vector3 positionOf(const StripVertex& v) {
    return {v.mPosition[0], v.mPosition[1], v.mPosition[2], 0.0f};
}
Vector3 normalOf(const StripVertex& v) {
    return {v.mNormal[0], v.mNormal[1], v.mNormal[2], 0.0f};
}
Vector3 scaled(const Vector3& p, const Vector3& s) {
    return {p.x * s.x, p.y * s.y, p.z * s.z, 0.0f};
}
// The fourth component is 0 for positions as well as normals, so a caller that needs w = 1 sets it
// itself.
Vector4 out4(const Vector3& v) {
    return {v.x, v.y, v.z, 0.0f};
}
Vector3 lerp(const Vector3& a, const Vector3& b, f32 t) {
    return add(a, scale(sub(b, a), t));
}

// From A to B with the tangents B - A and C - B.
Vector3 hermite(const Vector3& a, const Vector3& b, const Vector3& c, f32 t) {
    const f32 t2 = t * t;
    const f32 t3 = t2 * t;
    const f32 h00 = 2.0f * t3 - 3.0f * t2 + 1.0f;
    const f32 h10 = t3 - 2.0f * t2 + t;
    const f32 h01 = -2.0f * t3 + 3.0f * t2;
    const f32 h11 = t3 - t2;
    // h00 + h01 is 1 and the tangents are differences, so a shift common to A, B and C passes
    // through unchanged. At t = 0.5 the weights are 0.5, 0.125, 0.5 and -0.125, which gives 0.375
    // A + 0.75 B - 0.125 C.
    return add(add(scale(a, h00), scale(sub(b, a), h10)), add(scale(b, h01), scale(sub(c, b), h11)));
}

// The cubic through Q0..Q3 at parameters 0, 1, 2, 3; segment k with fraction f lies between Q_k and
// Q_k+1.
Vector3 cubic(const Vector3 q[4], u32 k, f32 f) {
    constexpr f32 kThird = 0.33333334f;
    // x comes to k + f, so k = 1 with f = 0.5 gives 1.5. Nothing clamps it: a k outside 0..2 runs
    // the cubic on beyond its end points.
    const f32 x = 3.0f * (static_cast<f32>(k) * kThird + f * kThird);
    const Vector3 c0 = q[0];
    // c0 to c3 are the power-basis coefficients of the cubic that passes through all four points.
    // The factors in each of c1, c2 and c3 sum to 0, so moving every point by the same amount
    // moves only c0, and the curve with it.
    const Vector3 c1 = add(add(scale(q[0], -11.0f / 6.0f), scale(q[1], 3.0f)),
                           add(scale(q[2], -1.5f), scale(q[3], 1.0f / 3.0f)));
    const Vector3 c2 = add(add(q[0], scale(q[1], -2.5f)), add(scale(q[2], 2.0f), scale(q[3], -0.5f)));
    const Vector3 c3 = add(add(scale(q[0], -1.0f / 6.0f), scale(q[1], 0.5f)),
                           add(scale(q[2], -0.5f), scale(q[3], 1.0f / 6.0f)));
    // Horner's form of c0 + c1 x + c2 x^2 + c3 x^3. At x = 1 the factors of Q0, Q2 and Q3 cancel
    // and Q1 remains; at x = 1.5 the result is (-Q0 + 9 Q1 + 9 Q2 - Q3) / 16.
    return add(c0, scale(add(c1, scale(add(c2, scale(c3, x)), x)), x));
}

void addScaled(Matrix44& a, const Matrix44& m, f32 w) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            a.m[r][c] += w * m.m[r][c];
}

// The matrix an influence of joint number `no` moves by: the joint's skinning matrix times its world
// matrix, or the unit's own world matrix for a number the model does not map to one of its joints.
Matrix44 influenceMatrix(uModel& model, u8 no) {
    const rModel* resource = model.mpModel;
    const u8 index = resource->mJointNoTable[no];
    // The index is held against both the unit's and the resource's joint count, so skinningMatrix
    // is asked only for a joint that both of them have.
    if (index == uModel::kNoJoint || index >= model.mJointNum || index >= resource->mJointNum)
        return model.mWmat;
    return model.skinningMatrix(index);
}

// Decides between the two ways placeOne has of using a model. A strip without joints, a model with
// fewer joints than the strip, or missing joint or inverse bind data leads to the rigid path
// instead.
bool canSkin(const uModel& model, u32 stripJoints) {
    return stripJoints != 0 && model.mJointNum >= stripJoints && model.mpJoint != nullptr &&
           model.mpModel != nullptr && model.mpModel->mpInvBindMatrix != nullptr;
}

} // namespace

Matrix44 rEffectStrip::buildSkinMatrix(uModel& model, const StripVertex& vertex, const Vector3& s) {
    Matrix44 a;
    f32 used = 0.0f;
    for (int k = 1; k <= 3; ++k) {
        // An influence of weight 0 is left out before its joint number is looked up, so that
        // number has no effect.
        if (vertex.mWeight[k] == 0)
            continue;
        const f32 w = static_cast<f32>(vertex.mWeight[k]) * kWeightUnit;
        addScaled(a, influenceMatrix(model, vertex.mJoint[k]), w);
        used += w;
    }
    // Joint 0 takes what the other three leave, so the weights add up to 1 without mWeight[0].
    // Weights of 51, 102 and 0 for joints 1..3 give 0.2 and 0.4, and joint 0 gets the remaining
    // 0.4.
    addScaled(a, influenceMatrix(model, vertex.mJoint[0]), 1.0f - used);
    // All four rows are scaled, the last one included, so the scale acts on the transformed
    // result. The rigid path differs: it scales the vertex before the matrix is applied.
    for (auto& row : a.m) {
        row[0] *= s.x;
        row[1] *= s.y;
        row[2] *= s.z;
    }
    return a;
}

// Every blend, curve and placed operation gets its vertices from here, one call per control point.
// It picks one of three paths: no model, skinned, or rigid by one joint. The return value tells
// only whether a model was given, not whether the vertex exists.
bool rEffectStrip::placeOne(u32 part, const Vector3& s, uModel* model, s32 joint, u32 i, const Vector3* o,
                            Vector3* pos, Vector3* nrm) const {
    StripVertex v;
    // The result is not needed: an index outside the part leaves a zero vertex, which is then
    // placed like any other.
    readVertex(part, i, &v);
    const Vector3 offset = o ? *o : Vector3{};
    // Without a model the normal stays as stored, neither scaled nor normalised; the blending
    // callers normalise their own result.
    if (!model) {
        *pos = add(offset, scaled(positionOf(v), s));
        *nrm = normalOf(v);
        return false;
    }
    if (canSkin(*model, mJointNum)) {
        const Matrix44 m = buildSkinMatrix(*model, v, s);
        // Skinning works in the model's normalised space; the scale is in the matrix and the
        // offset is not used.
        const rModel& resource = *model->mpModel;
        // A flat model (range 0) is taken as unit-sized rather than divided by zero.
        const f32 range = resource.mPosRange != 0.0f ? resource.mPosRange : 1.0f;
        const Vector3 raw = positionOf(v);
        // With an origin of 10 and a range of 20, a raw x of 15 becomes 0.25. Only the position is
        // converted this way; the normal goes in as stored and is normalised after the matrix.
        const Vector3 q{(raw.x - resource.mPosOrigin.x) / range, (raw.y - resource.mPosOrigin.y) / range,
                        (raw.z - resource.mPosOrigin.z) / range, 0.0f};
        *pos = rowTimes(q, m, true);
        *nrm = normalised(rowTimes(normalOf(v), m, false));
        return true;
    }
    // Rigid: the joint's world matrix, or the unit's own for a number that maps to no joint.
    const Matrix44& m = *model->getJointMatrix(static_cast<s32>(static_cast<u32>(joint) & 0xFFu));
    *pos = rowTimes(add(offset, scaled(positionOf(v), s)), m, true);
    *nrm = normalised(rowTimes(normalOf(v), m, false));
    return true;
}

// Gives what placeOne gives without a model and offset, so the normal is not normalised here,
// unlike in the blends below.
void rEffectStrip::getVertex(u32 part, const Vector3& s, u32 i, Vector4* pos, Vector4* nrm) const {
    StripVertex v;
    readVertex(part, i, &v);
    *pos = out4(scaled(positionOf(v), s));
    *nrm = out4(normalOf(v));
}

void rEffectStrip::getVertices(u32 part, const Vector3& s, const u32* indices, u32 n, Vector4* pos,
                               Vector4* nrm) const {
    // pos and nrm need room for n entries each; entry k belongs to indices[k], and repeated
    // indices are simply read again.
    for (u32 k = 0; k < n; ++k)
        getVertex(part, s, indices[k], &pos[k], &nrm[k]);
}

// The null model keeps placeOne in strip space, and the scale is applied to each end before the
// blend. t is not clamped, so values outside 0..1 extrapolate along the line.
void rEffectStrip::lerpVertex(u32 part, const Vector3& s, u32 a, u32 b, f32 t, Vector4* pos,
                              Vector4* nrm) const {
    Vector3 p[2];
    Vector3 n[2];
    placeOne(part, s, nullptr, 0, a, nullptr, &p[0], &n[0]);
    placeOne(part, s, nullptr, 0, b, nullptr, &p[1], &n[1]);
    *pos = out4(lerp(p[0], p[1], t));
    *nrm = out4(normalised(lerp(n[0], n[1], t)));
}

// The curve runs from vertex a to vertex b; c only shapes the tangent at b and is not reached.
void rEffectStrip::hermiteVertex(u32 part, const Vector3& s, u32 a, u32 b, u32 c, f32 t, Vector4* pos,
                                 Vector4* nrm) const {
    Vector3 p[3];
    Vector3 n[3];
    const u32 index[3] = {a, b, c};
    for (int k = 0; k < 3; ++k)
        placeOne(part, s, nullptr, 0, index[k], nullptr, &p[k], &n[k]);
    *pos = out4(hermite(p[0], p[1], p[2], t));
    *nrm = out4(normalised(hermite(n[0], n[1], n[2], t)));
}

// The curve passes through all four vertices, in the order of i rather than their order in the
// part. The normals run through the same cubic and are normalised afterwards, since the cubic does
// not keep their length.
void rEffectStrip::splineVertex(u32 part, const Vector3& s, const u32 i[4], u32 k, f32 f, Vector4* pos,
                                Vector4* nrm) const {
    Vector3 p[4];
    Vector3 n[4];
    for (int q = 0; q < 4; ++q)
        placeOne(part, s, nullptr, 0, i[q], nullptr, &p[q], &n[q]);
    *pos = out4(cubic(p, k, f));
    *nrm = out4(normalised(cubic(n, k, f)));
}

// Shares the placed version with no model and a zero offset, so both weigh the corners alike.
void rEffectStrip::triangleVertex(u32 part, const Vector3& s, u32 k, f32 u, f32 v, f32 w, Vector4* pos,
                                  Vector4* nrm) const {
    trianglePlacedVertex(part, s, nullptr, 0, k, u, v, w, Vector3{}, pos, nrm);
}

bool rEffectStrip::getPlacedVertex(u32 part, const Vector3& s, uModel* model, s32 joint, u32 i,
                                   const Vector3& o, Vector4* pos, Vector4* nrm) const {
    Vector3 p;
    Vector3 n;
    // The offset takes effect on the rigid path, before the joint's matrix and so in the joint's
    // space, and without a model. A skinned vertex ignores it.
    const bool placed = placeOne(part, s, model, joint, i, &o, &p, &n);
    *pos = out4(p);
    *nrm = out4(n);
    return placed;
}

bool rEffectStrip::getPlacedPosition(u32 part, const Vector3& s, uModel* model, s32 joint, u32 i,
                                     Vector4* pos) const {
    Vector3 p;
    Vector3 n;
    // A null offset counts as zero in placeOne. The normal is worked out all the same and dropped.
    const bool placed = placeOne(part, s, model, joint, i, nullptr, &p, &n);
    *pos = out4(p);
    return placed;
}

bool rEffectStrip::getPlacedPartPositions(u32 part, const Vector3& s, uModel* model, s32 joint,
                                          Vector4* out) const {
    u32 vertices = 0;
    u32 triangles = 0;
    // A part that does not exist has 0 vertices, so nothing is written to out, yet the return
    // value still reports only whether a model was given.
    partCounts(part, &vertices, &triangles);
    for (u32 i = 0; i < vertices; ++i)
        getPlacedPosition(part, s, model, joint, i, &out[i]);
    return model != nullptr;
}

bool rEffectStrip::getPlacedVertices(u32 part, const Vector3& s, uModel* model, s32 joint, const u32* indices,
                                     u32 n, const Vector3& o, Vector4* pos, Vector4* nrm) const {
    for (u32 k = 0; k < n; ++k)
        getPlacedVertex(part, s, model, joint, indices[k], o, &pos[k], &nrm[k]);
    // Taken from the model and not from the calls, so that n = 0 gives the same answer as a longer
    // list.
    return model != nullptr;
}

bool rEffectStrip::getPlacedPositions(u32 part, const Vector3& s, uModel* model, s32 joint,
                                      const u32* indices, u32 n, Vector4* pos) const {
    for (u32 k = 0; k < n; ++k)
        getPlacedPosition(part, s, model, joint, indices[k], &pos[k]);
    return model != nullptr;
}

// Each end is placed in full before the blend. For a skinned strip the two ends may follow
// different joints, so the point moves on the line between the placed vertices.
bool rEffectStrip::lerpPlacedVertex(u32 part, const Vector3& s, uModel* model, s32 joint, u32 a, u32 b, f32 t,
                                    const Vector3& o, Vector4* pos, Vector4* nrm) const {
    Vector3 p[2];
    Vector3 n[2];
    placeOne(part, s, model, joint, a, &o, &p[0], &n[0]);
    const bool placed = placeOne(part, s, model, joint, b, &o, &p[1], &n[1]);
    *pos = out4(lerp(p[0], p[1], t));
    *nrm = out4(normalised(lerp(n[0], n[1], t)));
    return placed;
}

// Gives the same position as lerpPlacedVertex with a zero offset.
bool rEffectStrip::lerpPlacedPosition(u32 part, const Vector3& s, uModel* model, s32 joint, u32 a, u32 b,
                                      f32 t, Vector4* pos) const {
    Vector3 p[2];
    Vector3 n[2];
    placeOne(part, s, model, joint, a, nullptr, &p[0], &n[0]);
    const bool placed = placeOne(part, s, model, joint, b, nullptr, &p[1], &n[1]);
    *pos = out4(lerp(p[0], p[1], t));
    return placed;
}

bool rEffectStrip::hermitePlacedVertex(u32 part, const Vector3& s, uModel* model, s32 joint, u32 a, u32 b,
                                       u32 c, f32 t, const Vector3& o, Vector4* pos, Vector4* nrm) const {
    Vector3 p[3];
    Vector3 n[3];
    const u32 index[3] = {a, b, c};
    // Each pass overwrites this, but all of them share one model and so return the same value.
    bool placed = false;
    for (int k = 0; k < 3; ++k)
        placed = placeOne(part, s, model, joint, index[k], &o, &p[k], &n[k]);
    *pos = out4(hermite(p[0], p[1], p[2], t));
    *nrm = out4(normalised(hermite(n[0], n[1], n[2], t)));
    return placed;
}

bool rEffectStrip::hermitePlacedPosition(u32 part, const Vector3& s, uModel* model, s32 joint, u32 a, u32 b,
                                         u32 c, f32 t, Vector4* pos) const {
    Vector3 p[3];
    Vector3 n[3];
    const u32 index[3] = {a, b, c};
    bool placed = false;
    for (int k = 0; k < 3; ++k)
        placed = placeOne(part, s, model, joint, index[k], nullptr, &p[k], &n[k]);
    *pos = out4(hermite(p[0], p[1], p[2], t));
    return placed;
}

// The four vertices are placed first and the cubic runs through the results, so with a model the
// curve is built in world space. The offset survives the cubic unchanged because its point weights
// sum to 1.
bool rEffectStrip::splinePlacedVertex(u32 part, const Vector3& s, uModel* model, s32 joint, const u32 i[4],
                                      u32 k, f32 f, const Vector3& o, Vector4* pos, Vector4* nrm) const {
    Vector3 p[4];
    Vector3 n[4];
    bool placed = false;
    for (int q = 0; q < 4; ++q)
        placed = placeOne(part, s, model, joint, i[q], &o, &p[q], &n[q]);
    *pos = out4(cubic(p, k, f));
    *nrm = out4(normalised(cubic(n, k, f)));
    return placed;
}

bool rEffectStrip::splinePlacedPosition(u32 part, const Vector3& s, uModel* model, s32 joint, const u32 i[4],
                                        u32 k, f32 f, Vector4* pos) const {
    Vector3 p[4];
    Vector3 n[4];
    bool placed = false;
    for (int q = 0; q < 4; ++q)
        placed = placeOne(part, s, model, joint, i[q], nullptr, &p[q], &n[q]);
    *pos = out4(cubic(p, k, f));
    return placed;
}

// Blends the three placed corners of triangle k by u, v and w, which are used as given and not
// brought to a sum of 1. Weights of 1, 0, 0 return the first corner. Without a model the offset
// arrives multiplied by u + v + w, so it is added exactly once only when they sum to 1.
bool rEffectStrip::trianglePlacedVertex(u32 part, const Vector3& s, uModel* model, s32 joint, u32 k, f32 u,
                                        f32 v, f32 w, const Vector3& o, Vector4* pos, Vector4* nrm) const {
    StripTriangle triangle;
    // A triangle outside the part reads as indices 0, 0, 0, so all three corners become vertex 0
    // of the part, or a zero vertex if the part has none.
    readTriangle(part, k, &triangle);
    Vector3 p[3];
    Vector3 n[3];
    bool placed = false;
    for (int c = 0; c < 3; ++c)
        placed = placeOne(part, s, model, joint, triangle.mIndex[c], &o, &p[c], &n[c]);
    *pos = out4(add(add(scale(p[0], u), scale(p[1], v)), scale(p[2], w)));
    *nrm = out4(normalised(add(add(scale(n[0], u), scale(n[1], v)), scale(n[2], w))));
    return placed;
}
