#pragma once

// Copies of the draw view's camera a particle draw takes once per draw (not per particle).

#include "engine/core/math/math_types.h"

class cDraw;

// The view's camera world matrix (its inverse view matrix). Returns out.
Matrix44& copyInverseViewMatrix(Matrix44& out, const cDraw& view);
// Row 3 of that matrix, the camera position, with its fourth component. Returns out.
Vector4& getInverseViewTranslation(Vector4& out, const cDraw& view);
// The view's eye position, w 0. Returns out.
Vector4& copyEyePosition(Vector4& out, const cDraw& view);
