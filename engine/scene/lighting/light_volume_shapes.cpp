/*
 * Gives the sphere and cone light volumes their world matrix, their mesh draw and their test
 * against oriented boxes. update derives both the matrix for the drawn mesh and the shape for the
 * box test from the same light values, so it must run before either is used. The meshes belong to
 * the scene system and are shared; drawMesh sends just the vertices, and the matrix has to reach
 * the context separately. The cone's matrix and frustum share one rotation, made by shortestArc.
 */
#include "engine/scene/lighting/light_volume_shapes.h"

#include "engine/core/math/vector_math.h"
#include "engine/geometry/box_overlaps.h"
#include "engine/geometry/geometry_shapes.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/scene_system/scene_system.h"
#include "engine/render/shader/shader_params.h"

#include <cmath>

namespace {

constexpr f32 kDegreeToRadian = 0.017453292f;
// Directions this close to opposite have no unique shortest arc.
constexpr f32 kOppositeDot = -0.999f;
// A quarter turn as the half angle of the half turn.
constexpr f64 kQuarterTurn = 1.5707963705062866;

void drawSceneMesh(cDraw* ctx, nDraw::VertexBuffer* mesh, u32 vertexCount) {
    if (mesh == nullptr || vertexCount == 0)
        return;
    ctx->setLayout(0, LightVolumeParam::kPositionLayout);
    ctx->setVertexStream(mesh, sScene::kLightMeshStride, 0);
    ctx->setTopology(DrawTopology::TriangleList);
    ctx->beginPrimitive();
    ctx->appendDraw(0, vertexCount);
    ctx->endPrimitive();
}

Vector3 cross3(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}

} // namespace

// Both directions must have unit length. For an angle t between them, e is 2cos(t/2) and the cross
// product has length sin(t), so the division leaves sin(t/2): at 90 degrees d is 0, e is 1.414,
// and both w and the axis length are 0.707.
Vector4 shortestArc(const Vector3& from, const Vector3& to, const Vector3& halfTurnAxis) {
    const f32 d = from.x * to.x + from.y * to.y + from.z * to.z;
    // Near a half turn e approaches 0 and the division would blow up. The result is then a half
    // turn about the given axis, which must be a unit vector perpendicular to `from`.
    if (d < kOppositeDot) {
        const f32 s = static_cast<f32>(std::sin(kQuarterTurn));
        const f32 c = static_cast<f32>(std::cos(kQuarterTurn));
        return {halfTurnAxis.x * s, halfTurnAxis.y * s, halfTurnAxis.z * s, c};
    }
    const f32 e = std::sqrt((d + 1.0f) * 2.0f);
    const Vector3 axis = cross3(from, to);
    return {axis.x / e, axis.y / e, axis.z / e, e / 2.0f};
}

void LightSphereVolume::update(const Vector3& centre, f32 radius) {
    const f32 s = radius * kMeshEnlargement;
    mWorldMatrix = identityMatrix();
    mWorldMatrix.m[0][0] = s;
    mWorldMatrix.m[1][1] = s;
    mWorldMatrix.m[2][2] = s;
    setMatrixRow(mWorldMatrix, 3, {centre.x, centre.y, centre.z, 1.0f});
    mSphere[0] = centre.x;
    mSphere[1] = centre.y;
    mSphere[2] = centre.z;
    // The true radius is kept here, so the enlargement affects the drawn mesh but not the box
    // test.
    mSphere[3] = radius;
}

void LightSphereVolume::drawMesh(cDraw* ctx) const {
    if (const sScene* scene = sScene::instance())
        drawSceneMesh(ctx, scene->getLightSphereMesh(), scene->getLightSphereVertexCount());
}

bool LightSphereVolume::intersects(const ObbRecord& box) const {
    SphereRecord sphere;
    sphere.pos = Float3{mSphere[0], mSphere[1], mSphere[2]};
    sphere.r = mSphere[3];
    return isHitSphereOBB(sphere, box);
}

// Placeholder values; the frustum means nothing until the first update.
LightConeVolume::LightConeVolume() : mFrustum(1.0f, 1.0f, 1.0f, 1.0f) {}

void LightConeVolume::update(const Vector3& apex, const Vector3& direction, f32 coneAngle, f32 range) {
    const f32 fov = coneAngle * kDegreeToRadian;
    // coneAngle is the full angle in degrees: at 90 with range 10 the base is 10 times the
    // enlargement. The tangent grows without limit towards 180, so the angle has to stay below
    // that.
    const f32 base = std::tan(fov / 2.0f) * range * kMeshEnlargement;
    // The unrotated cone points down -Z. A light facing +Z gives a dot product of -1 and takes the
    // half turn about Y.
    const Vector4 q = shortestArc({0.0f, 0.0f, -1.0f, 0.0f}, direction, {0.0f, 1.0f, 0.0f, 0.0f});
    const Matrix44 rotation = makePoseMatrix({}, q);

    mWorldMatrix = identityMatrix();
    for (u32 i = 0; i < 3; ++i) {
        // Scaling whole rows applies the scale before the rotation, so the cone widens across its
        // own axis and stretches along it.
        const f32 scale = i == 2 ? range : base;
        setMatrixRow(mWorldMatrix, i,
                     {rotation.m[i][0] * scale, rotation.m[i][1] * scale, rotation.m[i][2] * scale, 0.0f});
    }
    setMatrixRow(mWorldMatrix, 3, {apex.x, apex.y, apex.z, 1.0f});

    // The frustum's apex lies `near` behind the light, so its near plane passes through the light.
    const f32 far = kMeshEnlargement * range;
    // This equals (kMeshEnlargement - 1) * range, so the enlargement must exceed 1 for a positive
    // near distance. The far plane ends up exactly `range` ahead of the light.
    const f32 near = far - range;
    mFrustum = Frustum(fov, 1.0f, near, far);
    const Vector3 origin{apex.x - near * direction.x, apex.y - near * direction.y,
                         apex.z - near * direction.z, 0.0f};
    // The pose carries no scale because the frustum was already built in world units.
    mFrustum.transform(makePoseMatrix(origin, q));
}

void LightConeVolume::drawMesh(cDraw* ctx) const {
    if (const sScene* scene = sScene::instance())
        drawSceneMesh(ctx, scene->getLightConeMesh(), scene->getLightConeVertexCount());
}

bool LightConeVolume::intersects(const ObbRecord& box) const {
    Obb obb;
    obb.coord = box.coord;
    obb.extent = box.extent;
    return mFrustum.intersectsObb(obb);
}
