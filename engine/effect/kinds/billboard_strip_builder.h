#pragma once

// The quads of one billboard strip particle: a camera-facing billboard at each of its points (and
// at evenly spaced points between them), all with the particle's size, angle, shade, cell and
// texture, the colour running from its head to its tail colour by a profile along the strip.

#include "engine/core/math/math_types.h"
#include "engine/effect/generator/particle_record.h"

#include <cstddef>

class cDraw;
class cPrim;

// What the strip draws with, interpolated and faded by the caller.
struct StripDrawRecord {
    f32 mSize = 0.0f;
    f32 mAngle = 0.0f; // radians
    f32 mShade = 0.0f;
    f32 mUnused = 0.0f;
    u32 mHeadColor = 0; // RGBA8, alpha in the top byte
    u32 mTailColor = 0;
    u32 mScalar = 0;     // 8.8 fixed point, low 16 bits used
    s32 mDepth = 0;      // the batch's sort depth; 0x7fff: each quad takes its own
    s32 mVertexWord = 0; // the particle block's vertex word, low 16 bits used
};
static_assert(offsetof(StripDrawRecord, mHeadColor) == 16 && offsetof(StripDrawRecord, mVertexWord) == 32);
static_assert(sizeof(StripDrawRecord) == 36);

// How the colour runs along the strip and how finely it is drawn.
struct BillboardStripShape {
    u8 mProfilePoint; // the point `a` of the colour profile
    u8 mTailMode;     // 0: the head colour throughout; 1-15: a profile (calcFadeFactor's mode)
    u8 mSubdivisions; // quads between two neighbouring points
};

// Emits the strip's quads into `batch` in strip order (a point, its sub-points, the next point).
// `points`: `n` world positions, the head first. `cell`: u, v, width, height in texels. The
// particle gives its texture index and its two sort words. A quad whose colour has alpha 0, that
// lies outside the view's clip depth, has a negative depth or finds no vertex space is dropped
// alone. Allocates nothing.
void buildBillboardStrip(const ParticleRecord& particle, const BillboardStripShape& shape, cPrim& batch,
                         cDraw* view, const Vector4* points, u32 n, const u16 cell[4],
                         const StripDrawRecord& record);
