/*
 * Copies camera values out of a draw view into storage the caller owns, so a later change to the
 * view does not reach the values already taken.
 */
#include "engine/effect/draw/view_copies.h"

#include "engine/render/draw/draw_context.h"

Matrix44& copyInverseViewMatrix(Matrix44& out, const cDraw& view) {
    out = *view.getInverseViewMatrix();
    return out;
}

Vector4& getInverseViewTranslation(Vector4& out, const cDraw& view) {
    const Matrix44& camera = *view.getInverseViewMatrix();
    out = {camera.m[3][0], camera.m[3][1], camera.m[3][2], camera.m[3][3]};
    return out;
}

Vector4& copyEyePosition(Vector4& out, const cDraw& view) {
    const Vector4& eye = *view.getEyePosition();
    out = {eye.x, eye.y, eye.z, 0.0f};
    return out;
}
