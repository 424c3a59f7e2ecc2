#pragma once

// What the two environment maps share: the cube's face directions and up vectors, the face quads
// (clip x, y and the cube direction of each corner), the views of a texture, the render state the
// conversion quads draw with and the release of a held GPU object.

#include "engine/core/math/math_types.h"

class cDraw;
namespace nDraw {
class Texture;
class RenderTargetView;
class DepthStencilView;
} // namespace nDraw

namespace env_map_faces {

// Faces in the order +X, -X, +Y, -Y, +Z, -Z.
extern const Vector3 kDirection[6];
extern const Vector3 kUp[6];

// One corner of a face quad, 20 bytes.
struct FaceVertex {
    f32 x, y;
    f32 dx, dy, dz;
};
static_assert(sizeof(FaceVertex) == 20);

// The corners of face `face` in memory order (-1, 1), (1, 1), (-1, -1), (1, -1).
extern const FaceVertex kQuads[6][4];

// One strip primitive of the face's quad; nothing is written when no vertex memory is left.
void drawFaceQuad(cDraw* context, u32 face);

// View `index` of a texture (face x levels + level for a cube), or null.
nDraw::RenderTargetView* colourView(const nDraw::Texture* texture, u32 index);
nDraw::DepthStencilView* depthView(const nDraw::Texture* texture);

// Drops the reference held and clears the field.
template <class Object> void releaseObject(Object*& object) {
    if (object != nullptr)
        object->release();
    object = nullptr;
}

} // namespace env_map_faces
