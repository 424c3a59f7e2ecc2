// The sphere shapes: an ellipsoid of revolution (radius r1 across the axis, semi-axis h1 along it,
// centre h2 up the axis) cut into rings of latitude from the top pole and columns of longitude.
// Two rings are held in the work area at a time, each built once for the two bands that share it;
// cells at a pole are triangles, the others quads. The plain sphere has no texture, the tiled one
// tiles the particle's rectangle over the columns and bands, the projected one maps it along the
// axis.
#include "engine/effect/kinds/prim_model_writer_parts.h"

namespace prim_model_sphere {

using namespace prim_model;

enum class Texture { None, Tiled, Projected };

constexpr f32 kShortRow = 0.01f;
constexpr f32 kShortRowScale = 100.0f;

// Corner slots of a cell; the pole of a cap is a fifth.
enum Slot : u32 { kUpperLeft = 0, kUpperRight = 1, kLowerLeft = 2, kLowerRight = 3, kPole = 4 };

class SphereWriter {
public:
    SphereWriter(cDraw* view, cPrim& batch, const PrimModelShapeSetup& setup,
                 const PrimModelWriterParticle& particle, void* work, const Matrix44& matrix,
                 const PrimModelDrawParams& params, const Vector4* eye, Texture texture)
        : mSetup(setup), mParticle(particle), mMatrix(matrix), mParams(params), mpEye(eye), mTexture(texture),
          mEmitter(view, batch, setup, particle, params, texture != Texture::None) {
        const u32 points = setup.mLastSegment - setup.mFirstSegment + 2;
        auto* rings = static_cast<Vector3*>(work);
        mpRing[0] = rings;
        mpRing[1] = rings + points;
        u8* tail = reinterpret_cast<u8*>(rings + 2 * points);
        if (texture == Texture::Projected) {
            mpCoord[0] = reinterpret_cast<f32*>(tail);
            mpCoord[1] = mpCoord[0] + 2 * points;
            tail += 16 * points;
        }
        if (eye != nullptr) {
            mpWeight[0] = reinterpret_cast<s32*>(tail);
            mpWeight[1] = mpWeight[0] + points;
            inverseScaleRows();
        }
        mStepE = 1.0f / static_cast<f32>(setup.mBands);
        mCentre = transformPoint(matrix, placeOnAxis(setup.mAxis, 0.0f, 0.0f, params.mShapeParam[3]));
        mLit = texture != Texture::None && setup.mLit;
    }

    void write() {
        const u32 s0 = mSetup.mFirstSegment, s1 = mSetup.mLastSegment;
        const u32 k0 = mSetup.mFirstBand, k1 = mSetup.mLastBand;
        const u32 bands = mSetup.mBands;
        mOpen = s0 > 0 || s1 < mSetup.mSegments - 1;
        ParticleVertex base{};
        base.mColor = mParams.mColorA;
        base.mValue = static_cast<s16>(mParams.mParam8_8 & 0xFFFF);
        for (ParticleVertex& v : mVertex)
            v.copyFrom(base);

        // Ring 0 would be the pole.
        if (k0 > 0)
            buildRing(k0);
        const u32 a = columnAxis(mParticle.mUv);
        for (u32 k = k0; k <= k1; ++k) {
            if (k < bands - 1)
                buildRing(k + 1);
            // What the band's cells share: its two rings, their colours and weights, which of them
            // the edge fade clears (a ring point is never a pole, so the band rule's pole
            // exceptions hold by themselves) and the coordinate its rows move.
            for (u32 row = 0; row < 2; ++row) {
                const u32 b = (k + row) & 1;
                mBandRing[row] = mpRing[b];
                mBandWeight[row] = mpWeight[b];
                mBandCoord[row] = mpCoord[b];
                mRowColour[row] = rowColour(mParticle, mParams, bands, k + row);
            }
            mFadeRow[0] = mSetup.mEdgeFade && k == k0;
            mFadeRow[1] = mSetup.mEdgeFade && k != k0 && k == k1;
            f32 byRow[4] = {};
            if (mTexture == Texture::Tiled)
                tileRowCoords(mParticle.mUv, TileFractions::of(k, mSetup.mRepeatAcross, false), byRow);
            TileWalk columns(s0, mSetup.mRepeatAround, false);
            for (u32 j = s0; j <= s1; ++j, columns.next()) {
                mColumn = j - s0;
                mFadeSide[0] = mSetup.mEdgeFade && mOpen && j == s0;
                mFadeSide[1] = mSetup.mEdgeFade && mOpen && j != s0 && j == s1;
                if (mTexture == Texture::Tiled) {
                    f32 byColumn[4];
                    tileColumnCoords(mParticle.mUv, columns.fractions(), byColumn);
                    for (u32 c = 0; c < 4; ++c) {
                        mTiled[c][a] = byColumn[c];
                        mTiled[c][1 - a] = byRow[c];
                    }
                }
                const bool recorded = k == 0 ? topCap() : k == bands - 1 ? bottomCap() : quad(k, j);
                if (!recorded)
                    return;
            }
        }
    }

private:
    // Rows of the matrix divided by their squared lengths: a normal carried through them stays
    // across the scaled surface. A row too short stands for a scale of 1/100 along its axis.
    void inverseScaleRows() {
        for (u32 r = 0; r < 3; ++r) {
            const f32* row = mMatrix.m[r];
            const f32 length =
                std::sqrt(row[0] * row[0] + row[1] * row[1] + row[2] * row[2] + row[3] * row[3]);
            for (u32 c = 0; c < 4; ++c) {
                if (length < kShortRow)
                    mInverse.m[r][c] = c == r ? kShortRowScale : 0.0f;
                else
                    mInverse.m[r][c] = row[c] / (length * length);
            }
        }
    }
    s32 weightOf(const Vector3& local, const Vector3& at) const {
        return mSetup.mViewFade.weight(rotateVector(mInverse, local), at, *mpEye);
    }

    void buildRing(u32 r) {
        const u32 b = r & 1;
        const u32 latitude = latitudeIndex(r, mStepE);
        const f32 sinP = tableSin(latitude), cosP = tableCos(latitude);
        const f32 r1 = mParams.mShapeParam[0], h1 = mParams.mShapeParam[2], h2 = mParams.mShapeParam[3];
        const u32 points = mSetup.mLastSegment - mSetup.mFirstSegment + 2;
        const f32 across = sinP * r1;
        const f32 along = cosP * h1 + h2;
        for (u32 i = 0; i < points; ++i) {
            const u32 longitude = longitudeIndex(i, mSetup.mFirstSegment, mSetup.mSegments);
            const f32 sinT = tableSin(longitude), cosT = tableCos(longitude);
            const Vector3 local = placeOnAxis(mSetup.mAxis, sinT * across, cosT * across, along);
            mpRing[b][i] = transformPoint(mMatrix, local);
            if (mpEye != nullptr)
                mpWeight[b][i] = weightOf(local, mpRing[b][i]);
            if (mTexture == Texture::Projected) {
                mpCoord[b][2 * i] = (sinT * sinP + 1.0f) * 0.5f;
                mpCoord[b][2 * i + 1] = (cosT * sinP + 1.0f) * 0.5f;
            }
        }
    }

    // The projected mapping of a point at (s, t) of the unit square on the cell's upper or lower
    // ring, in its left or right column.
    void projectedUv(ParticleVertex& v, bool lower, bool right, f32 s, f32 t) const {
        const auto& c = mParticle.mUv.mCorner;
        v.u = lower ? c[2][0] + (c[3][0] - c[2][0]) * s : c[0][0] + (c[1][0] - c[0][0]) * s;
        v.v = right ? c[1][1] + (c[3][1] - c[1][1]) * t : c[0][1] + (c[2][1] - c[0][1]) * t;
    }

    // Slot `slot` as its ring's point in the current band and column: position, row colour, view
    // weight, edge fade and texture.
    void ringVertex(u32 slot) {
        const u32 row = slot >> 1, side = slot & 1;
        const u32 i = mColumn + side;
        ParticleVertex& v = mVertex[slot];
        const Vector3& p = mBandRing[row][i];
        v.x = p.x;
        v.y = p.y;
        v.z = p.z;
        v.mColor = mRowColour[row];
        if (mpEye != nullptr)
            v.mColor = weighAlpha(v.mColor, mBandWeight[row][i]);
        if (mFadeRow[row] || mFadeSide[side])
            v.mColor = EdgeFade::clear(v.mColor);
        if (mTexture == Texture::Tiled) {
            v.u = mTiled[slot][0];
            v.v = mTiled[slot][1];
        } else if (mTexture == Texture::Projected) {
            projectedUv(v, row != 0, side != 0, mBandCoord[row][2 * i], mBandCoord[row][2 * i + 1]);
        }
    }

    // The pole vertex: the top one with the upper row's colour, the bottom one with the lower's.
    void poleVertex(bool bottom) {
        mPoleBottom = bottom;
        const f32 h1 = mParams.mShapeParam[2], h2 = mParams.mShapeParam[3];
        const Vector3 local = placeOnAxis(mSetup.mAxis, 0.0f, 0.0f, bottom ? h2 - h1 : h2 + h1);
        ParticleVertex& v = mVertex[kPole];
        const Vector3 p = transformPoint(mMatrix, local);
        v.x = p.x;
        v.y = p.y;
        v.z = p.z;
        v.mColor = mRowColour[bottom ? 1 : 0];
        if (mpEye != nullptr)
            v.mColor = weighAlpha(v.mColor, weightOf(local, p));
        if (mTexture == Texture::Tiled) {
            // The middle of the column's slice on its edge of the texture.
            const u32 byColumn = mParticle.mUv.mRotated ? 1 : 0;
            const u32 left = bottom ? kLowerLeft : kUpperLeft;
            f32 uv[2];
            uv[byColumn] = (mTiled[left][byColumn] + mTiled[left + 1][byColumn]) * 0.5f;
            uv[1 - byColumn] = mTiled[bottom ? kLowerLeft : kUpperRight][1 - byColumn];
            v.u = uv[0];
            v.v = uv[1];
        } else if (mTexture == Texture::Projected) {
            projectedUv(v, bottom, !bottom, 0.5f, 0.5f);
        }
    }

    // The unit radial normal of each staged vertex and the tangent where u grows over the cell.
    // A pole of a flat shape (h1 = 0) lies on the centre: it takes its axis.
    void litFrame(const Slot* slots, u32 count, const Vector3& uDirection) {
        for (u32 n = 0; n < count; ++n) {
            ParticleVertex& v = mVertex[slots[n]];
            Vector3 normal{v.x - mCentre.x, v.y - mCentre.y, v.z - mCentre.z, 0.0f};
            if (slots[n] == kPole && !(std::sqrt(dot3(normal, normal)) >= kMinLength))
                normal =
                    rotateVector(mMatrix, placeOnAxis(mSetup.mAxis, 0.0f, 0.0f, mPoleBottom ? -1.0f : 1.0f));
            setLitFrame(v, normal, uDirection);
        }
    }

    // False once no vertex memory is left (PrimitiveEmitter::emit).
    bool emit(const Slot* slots, u32 count) {
        const ParticleVertex* order[4];
        for (u32 n = 0; n < count; ++n)
            order[n] = &mVertex[slots[n]];
        if (mLit) {
            const Vector3 along =
                count == 4 ? quadUDirection(mVertex) : uDirection(*order[0], *order[1], *order[2]);
            litFrame(slots, count, along);
        }
        return mEmitter.emit(order, count);
    }

    bool topCap() {
        ringVertex(kLowerLeft);
        ringVertex(kLowerRight);
        poleVertex(false);
        static constexpr Slot kOrder[3] = {kLowerLeft, kPole, kLowerRight};
        return emit(kOrder, 3);
    }
    bool bottomCap() {
        ringVertex(kUpperLeft);
        ringVertex(kUpperRight);
        poleVertex(true);
        static constexpr Slot kOrder[3] = {kUpperLeft, kUpperRight, kPole};
        return emit(kOrder, 3);
    }
    bool quad(u32 k, u32 j) {
        for (u32 slot = 0; slot < 4; ++slot)
            ringVertex(slot);
        static constexpr Slot kPlain[4] = {kUpperLeft, kUpperRight, kLowerLeft, kLowerRight};
        // The two cells at the ends of the diagonal run it from R3 to R0.
        static constexpr Slot kTurned[4] = {kUpperRight, kLowerRight, kUpperLeft, kLowerLeft};
        const bool turned = mSetup.mEdgeFade && ((j == mSetup.mFirstSegment && k == mSetup.mLastBand) ||
                                                 (j == mSetup.mLastSegment && k == mSetup.mFirstBand));
        return emit(turned ? kTurned : kPlain, 4);
    }

    const PrimModelShapeSetup& mSetup;
    const PrimModelWriterParticle& mParticle;
    const Matrix44& mMatrix;
    const PrimModelDrawParams& mParams;
    const Vector4* mpEye;
    Texture mTexture;
    PrimitiveEmitter mEmitter;
    Vector3* mpRing[2] = {};
    f32* mpCoord[2] = {}; // projected: (s, t) a ring point
    s32* mpWeight[2] = {};
    Matrix44 mInverse;
    Vector3 mCentre;
    f32 mStepE = 0.0f;
    bool mLit = false;
    bool mOpen = false;
    bool mPoleBottom = false;
    u32 mRowColour[2] = {};
    const Vector3* mBandRing[2] = {};
    const s32* mBandWeight[2] = {};
    const f32* mBandCoord[2] = {};
    bool mFadeRow[2] = {};
    bool mFadeSide[2] = {};
    u32 mColumn = 0;
    f32 mTiled[4][2] = {};
    ParticleVertex mVertex[5];
};

void writeSphere(cDraw* view, cPrim& batch, const PrimModelShapeSetup& setup,
                 const PrimModelWriterParticle& particle, void* work, const Matrix44& matrix,
                 const PrimModelDrawParams& params, const Vector4* eye, Texture texture) {
    // The caps need ring 1 and every band its lower ring: both exist only from two bands on.
    if (work == nullptr || !latticeDrawable(setup, 2))
        return;
    SphereWriter(view, batch, setup, particle, work, matrix, params, eye, texture).write();
}

} // namespace prim_model_sphere

namespace pms = prim_model_sphere;

void writePlainSphereVertices(cDraw* view, cPrim& batch, const PrimModelShapeSetup& setup,
                              const PrimModelWriterParticle& particle, void* work, const Matrix44& matrix,
                              const PrimModelDrawParams& params) {
    pms::writeSphere(view, batch, setup, particle, work, matrix, params, nullptr, pms::Texture::None);
}

void writePlainSphereVerticesViewFade(cDraw* view, cPrim& batch, const PrimModelShapeSetup& setup,
                                      const PrimModelWriterParticle& particle, void* work,
                                      const Matrix44& matrix, const PrimModelDrawParams& params,
                                      const Vector4& eye) {
    pms::writeSphere(view, batch, setup, particle, work, matrix, params, &eye, pms::Texture::None);
}

void writeTiledSphereVertices(cDraw* view, cPrim& batch, const PrimModelShapeSetup& setup,
                              const PrimModelWriterParticle& particle, void* work, const Matrix44& matrix,
                              const PrimModelDrawParams& params) {
    pms::writeSphere(view, batch, setup, particle, work, matrix, params, nullptr, pms::Texture::Tiled);
}

void writeTiledSphereVerticesViewFade(cDraw* view, cPrim& batch, const PrimModelShapeSetup& setup,
                                      const PrimModelWriterParticle& particle, void* work,
                                      const Matrix44& matrix, const PrimModelDrawParams& params,
                                      const Vector4& eye) {
    pms::writeSphere(view, batch, setup, particle, work, matrix, params, &eye, pms::Texture::Tiled);
}

void writeProjectedSphereVertices(cDraw* view, cPrim& batch, const PrimModelShapeSetup& setup,
                                  const PrimModelWriterParticle& particle, void* work, const Matrix44& matrix,
                                  const PrimModelDrawParams& params) {
    pms::writeSphere(view, batch, setup, particle, work, matrix, params, nullptr, pms::Texture::Projected);
}

void writeProjectedSphereVerticesViewFade(cDraw* view, cPrim& batch, const PrimModelShapeSetup& setup,
                                          const PrimModelWriterParticle& particle, void* work,
                                          const Matrix44& matrix, const PrimModelDrawParams& params,
                                          const Vector4& eye) {
    pms::writeSphere(view, batch, setup, particle, work, matrix, params, &eye, pms::Texture::Projected);
}
