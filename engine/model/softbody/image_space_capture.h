#pragma once

// What a soft body reads of an image-space collision unit: the depth and normal image it rendered
// and the camera it rendered it with. The scene library's capture unit implements it, and a soft
// body reaches it through DvObject::query(kImageSpaceCaptureQuery) on the unit it was given, so the
// model library never sees the scene library's class.

#include "engine/core/math/math_types.h"

namespace nDraw {
class Texture;
}

inline constexpr u32 kImageSpaceCaptureQuery = 0x49534351; // "ISCQ"

class ImageSpaceCapture {
public:
    // The depth and normal image ("mpTexDepthNorm"); null before the unit has one.
    virtual nDraw::Texture* getCaptureDepthNormal() const = 0;
    // The view-projection (row-vector convention) the image was rendered with, written when the
    // unit draws.
    virtual const Matrix44& getCaptureViewProjection() const = 0;
    // The depth axis (x, y, z, 0) of that camera, written with it.
    virtual const Vector4& getCaptureDepthAxis() const = 0;

protected:
    ~ImageSpaceCapture() = default;
};
