#pragma once

// What the primitive-model writers share inside the library: the lattice arithmetic on the sine
// table, the row colours, the lit frame of a staged vertex and the emission of one primitive.

#include "engine/core/math/vector_math.h"
#include "engine/effect/draw/particle_draw_shared.h"
#include "engine/effect/kinds/prim_model_writers.h"

#include <cmath>

namespace prim_model {

inline constexpr f32 kMinLength = 1.1920929e-7f;

// The lattice of `setup` is one the writers can build without reading past what they built:
// 1 <= D, `minBands` <= E, s0 <= s1 < D and k0 <= k1 < E.
bool latticeDrawable(const PrimModelShapeSetup& setup, u32 minBands);

// Local (across-1, across-2, along) placed on the shape's axis as local (x, y, z).
inline Vector3 placeOnAxis(u32 axis, f32 across1, f32 across2, f32 along) {
    if (axis == 0)
        return {along, across2, across1, 0.0f};
    if (axis == 1)
        return {across1, along, across2, 0.0f};
    return {across2, across1, along, 0.0f};
}

// x row0 + y row1 + z row2 + row3 (w 0).
inline Vector3 transformPoint(const Matrix44& m, const Vector3& p) {
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2], 0.0f};
}
// x row0 + y row1 + z row2, no translation.
inline Vector3 rotateVector(const Matrix44& m, const Vector3& v) {
    return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0],
            v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
            v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2], 0.0f};
}

inline f32 dot3(const Vector3& a, const Vector3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline Vector3 sub3(const Vector3& a, const Vector3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z, 0.0f};
}
inline Vector3 cross3(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}
// v normalised, or as it is when shorter than kMinLength.
inline Vector3 normalisedOrSame(const Vector3& v) {
    const f32 length = std::sqrt(dot3(v, v));
    return length >= kMinLength ? Vector3{v.x / length, v.y / length, v.z / length, 0.0f} : v;
}

// Table index of ring point i of a lattice whose first column is s0 and that has D segments: the
// point of a full turn past the last column takes point 0's angle, so the seam closes bit for bit.
inline u32 longitudeIndex(u32 i, u32 s0, u32 segments) {
    const s32 n =
        static_cast<s32>(i == segments ? 0 : i) + static_cast<s32>(s0) - static_cast<s32>(segments >> 1);
    return static_cast<u32>((n * 4096) / static_cast<s32>(segments)) & (kSineTableSize - 1);
}
// Table index of latitude ring r of E bands from the top pole, rounded to nearest.
inline u32 latitudeIndex(u32 r, f32 stepE) {
    return sineTableIndex(((static_cast<f32>(r) * 3.1415927f) * stepE) * 651.8986f);
}
inline f32 tableSin(u32 index) {
    return sineTable[index & (kSineTableSize - 1)];
}
inline f32 tableCos(u32 index) {
    return sineTable[(index + kSineTableSize / 4) & (kSineTableSize - 1)];
}

// The colour of row r: colour A, or A blended toward B by the particle's fade weight of the row.
u32 rowColour(const PrimModelWriterParticle& particle, const PrimModelDrawParams& params, u32 bands, u32 r);
// The colour's alpha times weight (0..256) >> 8, the other bytes kept.
inline u32 weighAlpha(u32 colour, s32 weight) {
    const s32 alpha = (static_cast<s32>(colour >> 24) * weight) >> 8;
    return (colour & 0x00FFFFFFu) | ((static_cast<u32>(alpha) & 0xFFu) << 24);
}

// The texture coordinate a cell's vertices take along one lattice direction: with a repeat count
// the cell shows its slice of one repetition counted from index 0, without one the corners.
struct TileFractions {
    bool mWhole = true; // repeat 0
    f32 mNear = 0.0f;   // the fraction of the cell's first side (left column, upper row)
    f32 mFar = 1.0f;

    // `divide`: q / (repeat + 1) as the bands form it, else q x (1 / (repeat + 1)).
    static TileFractions of(u32 index, u32 repeat, bool divide);
    // from + (to - from) x fraction of the given side, or the corner value itself without repeat.
    f32 at(f32 from, f32 to, bool farSide) const {
        if (mWhole)
            return farSide ? to : from;
        return from + (to - from) * (farSide ? mFar : mNear);
    }
};

// The fractions of consecutive indices from `first`: the index within its repetition is carried
// along instead of divided out for every cell.
class TileWalk {
public:
    TileWalk(u32 first, u32 repeat, bool divide) : mSpan(repeat + 1), mDivide(divide) {
        if (repeat == 0)
            return;
        mStep = 1.0f / static_cast<f32>(mSpan);
        mQ = first % mSpan;
        set();
    }
    const TileFractions& fractions() const { return mFractions; }
    void next() {
        if (mFractions.mWhole)
            return;
        if (++mQ == mSpan)
            mQ = 0;
        set();
    }

private:
    void set() {
        const f32 q = static_cast<f32>(mQ);
        mFractions.mWhole = false;
        mFractions.mNear = mDivide ? q / static_cast<f32>(mSpan) : q * mStep;
        mFractions.mFar = mDivide ? (q + 1.0f) / static_cast<f32>(mSpan) : (q + 1.0f) * mStep;
    }

    TileFractions mFractions;
    u32 mSpan;
    u32 mQ = 0;
    f32 mStep = 1.0f;
    bool mDivide;
};

// The coordinate a column's fractions move (u upright, v rotated) at the four corners of a cell
// (upper-left, upper-right, lower-left, lower-right) over the particle's rectangle, and the one
// a band's fractions move.
inline u32 columnAxis(const PrimModelCornerUvs& uvs) {
    return uvs.mRotated ? 1 : 0;
}
inline void tileColumnCoords(const PrimModelCornerUvs& uvs, const TileFractions& column, f32 out[4]) {
    const auto& c = uvs.mCorner;
    const u32 a = columnAxis(uvs);
    out[0] = column.at(c[0][a], c[1][a], false);
    out[1] = column.at(c[0][a], c[1][a], true);
    out[2] = column.at(c[2][a], c[3][a], false);
    out[3] = column.at(c[2][a], c[3][a], true);
}
inline void tileRowCoords(const PrimModelCornerUvs& uvs, const TileFractions& row, f32 out[4]) {
    const auto& c = uvs.mCorner;
    const u32 b = 1 - columnAxis(uvs);
    out[0] = row.at(c[0][b], c[2][b], false);
    out[1] = row.at(c[1][b], c[3][b], false);
    out[2] = row.at(c[0][b], c[2][b], true);
    out[3] = row.at(c[1][b], c[3][b], true);
}
// Both, as (u, v) of each corner.
void tileCornerUvs(const PrimModelCornerUvs& uvs, const TileFractions& column, const TileFractions& row,
                   f32 out[4][2]);

// The staged vertex's normal and tangent for a lit vertex: the unit normal, and the unit vector of
// `uDirection` (where u grows) with its part along the normal removed. Degenerate inputs give any
// unit frame.
void setLitFrame(ParticleVertex& vertex, const Vector3& normal, const Vector3& uDirection);

// Where u grows across the triangle (a, b, c) of staged vertices, from their positions and u, v;
// zero when the texture does not vary over it.
Vector3 uDirection(const ParticleVertex& a, const ParticleVertex& b, const ParticleVertex& c);
// The face normal of a quad cell (corners upper-left, upper-right, lower-left, lower-right) from
// its diagonals, which stay apart when one edge of the cell shrinks to a point.
inline Vector3 quadNormal(const ParticleVertex* corner) {
    const Vector3 d0{corner[3].x - corner[0].x, corner[3].y - corner[0].y, corner[3].z - corner[0].z, 0.0f};
    const Vector3 d1{corner[2].x - corner[1].x, corner[2].y - corner[1].y, corner[2].z - corner[1].z, 0.0f};
    return cross3(d0, d1);
}
// uDirection of a quad cell: its first triangle, or the other one where that has collapsed.
Vector3 quadUDirection(const ParticleVertex* corner);

// The two built rows of points a band or panel interpolates its cells between (columns s0 to
// s1 + 1 of the setup), with the view weights of each point when the shape fades by view angle.
struct LatticeRows {
    const Vector3* mA;
    const Vector3* mB;
    const s32* mWeightA = nullptr; // null without the view fade
    const s32* mWeightB = nullptr;
};
// Every cell of columns s0-s1 and bands k0-k1 between the rows: corners interpolated between them,
// coloured by their row and weighed by the view, the drawn range's outer edges faded with edge
// fade (the first and last column's only with `fadeColumns`: a closed ring has no such edge), the
// texture tiled by `divide` (as TileWalk), each cell emitted in the order its place asks (the cells
// at both ends of the edge-faded diagonal run c1, c3, c0, c2).
void emitLatticeCells(cDraw* view, cPrim& batch, const PrimModelShapeSetup& setup,
                      const PrimModelWriterParticle& particle, const PrimModelDrawParams& params,
                      const LatticeRows& rows, bool textured, bool fadeColumns, bool divide);

// Records the primitives of a particle: depth, vertex memory and vertices one by one, the
// commands of consecutive primitives of one vertex count together (one command built for the
// run), in the order emitted. Whatever is pending is recorded when the emitter goes.
class PrimitiveEmitter {
public:
    PrimitiveEmitter(cDraw* view, cPrim& batch, const PrimModelShapeSetup& setup,
                     const PrimModelWriterParticle& particle, const PrimModelDrawParams& params,
                     bool textured);
    ~PrimitiveEmitter();
    PrimitiveEmitter(const PrimitiveEmitter&) = delete;
    PrimitiveEmitter& operator=(const PrimitiveEmitter&) = delete;

    // `count` (3 or 4) staged vertices in emission order. Skipped when the depth at the first
    // is negative or no vertex memory can be had; its command is dropped when the list is full or
    // the batch's feature block cannot be copied. False once the vertex pool grants nothing: no
    // later primitive of the frame can be recorded, so the writer stops there.
    bool emit(const ParticleVertex* const* order, u32 count);

private:
    static constexpr u32 kRun = 32;

    void flush();

    cDraw* mpView;
    cPrim& mBatch;
    u32 mFlags;
    u32 mState;
    s32 mDepth;
    s16 mVertexWord;
    s16 mScalar;
    u8 mTextureIndex;
    bool mTextured;
    bool mLit;
    u32 mRunCount = 0;
    u32 mRunVertices = 0;
    u32 mSortKeys[kRun];
    const void* mpRunVertices[kRun];
};

} // namespace prim_model
