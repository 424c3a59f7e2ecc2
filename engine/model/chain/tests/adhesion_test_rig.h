#pragma once

// The decal the adhesion tests clip and draw: the square spans x and y in -10..10 of the world,
// projected along z (depth z / 10), so square space is world space over 10.

#include "engine/core/math/vector_math.h"
#include "engine/core/math/vector_ops.h"
#include "engine/model/chain/adhesion_unit.h"

#include <cmath>
#include <cstdint>

namespace adhesion_rig {

inline constexpr f32 kHalfSide = 10.0f;

// A texture address for sort and state checks; never read.
inline const rTexture* fakeTexture(std::uintptr_t address) {
    return reinterpret_cast<const rTexture*>(address);
}

inline Matrix44 decalMatrix() {
    Matrix44 m = identityMatrix();
    m.m[0][0] = m.m[1][1] = m.m[2][2] = 1.0f / kHalfSide;
    return m;
}

inline Vector4 point(f32 x, f32 y, f32 z = 0.0f) {
    return {x, y, z, 0.0f};
}

inline Vector3 up() {
    return {0.0f, 0.0f, 1.0f, 0.0f};
}

inline f32 pieceArea(const AdhesionPiece& piece) {
    const Vector3 a = xyzOf(piece.mVertex[0]);
    const Vector3 e1 = sub(xyzOf(piece.mVertex[1]), a);
    const Vector3 e2 = sub(xyzOf(piece.mVertex[2]), a);
    return 0.5f * length(cross(e1, e2));
}

inline f32 listArea(const uAdhesion& unit) {
    f32 total = 0.0f;
    for (const AdhesionPiece* p = unit.pieceList(); p != nullptr; p = p->mpNext)
        total += pieceArea(*p);
    return total;
}

inline u32 listLength(const uAdhesion& unit) {
    u32 n = 0;
    for (const AdhesionPiece* p = unit.pieceList(); p != nullptr; p = p->mpNext)
        ++n;
    return n;
}

// A unit with `items` items and `pieces` pieces and one item on the rig's decal.
struct OneDecal {
    explicit OneDecal(u32 items = 4, u32 pieces = 64) {
        created = unit.createPools(items, pieces);
        item = unit.allocItem();
        const f32 down[3] = {0.0f, 0.0f, -1.0f};
        unit.updateItem(item, decalMatrix(), down);
    }
    bool add(const Vector4& a, const Vector4& b, const Vector4& c, f32 offset = 0.0f) {
        const Vector4 triangle[3] = {a, b, c};
        return unit.addTriangle(item, decalMatrix(), triangle, up(), offset);
    }

    uAdhesion unit;
    bool created = false;
    s32 item = -1;
};

} // namespace adhesion_rig
