#pragma once

// The colour fog: distance fog of six kinds (two over the range mStart..mEnd, one of them shaped by
// mCurve; four by mExponentDensity), in a constant colour or one from three colour curves, over the
// height fog and volume of uFog. The curves are baked every frame into the fog table, a 256 x 1
// texture the fog shaders sample; the fog applies per object, as a screen pass, or both.

#include "engine/core/math/curve_types.h"
#include "engine/scene/lighting/fog.h"

class uColorFog : public uFog {
    DV_DECLARE_CLASS(uColorFog)
public:
    static constexpr u32 kTableWidth = 256;
    static constexpr u32 kTableFormat = 39;
    static constexpr u32 kTableUsage = 2;
    static constexpr u32 kTablePass = 0;
    static constexpr u32 kTablePriority = 1000;
    static constexpr u32 kCurveKeys = 8;
    // Distance types.
    static constexpr s32 kDistanceNone = 0;
    static constexpr s32 kDistanceCurve = 4; // over the range, shaped by mCurve

    // The defaults; makes the fog table (null when it cannot be made: nothing is baked then).
    uColorFog();
    // Releases the fog table.
    ~uColorFog() override;

    void registerProperties(DvPropertyList* list) override;
    // The height rows, then c0, c1.z, c1.w, c4.x and the three option keys.
    void lateMove() override;
    // Nothing without a scene depth texture; else the volume depth, the table when a curve is in
    // use, and for render types other than 0 the screen pass.
    void draw(cDraw* ctx) override;
    // Per-object fog for render type 0, and for type 1 from pass 16 on in a scene with a depth
    // texture; otherwise the no-fog entries.
    void applyFog(cDraw* ctx) override;

    // The distance scale of c1.w: 1 / mExponentDensity^4 for types 2, 3, 5 and 6, else
    // 1 / (mEnd - mStart) (equal ends give an infinite scale).
    f32 distanceScale() const;
    bool usesColorCurves() const { return mFogColorType == 1; }
    bool usesDensityCurve() const { return mDistanceType == kDistanceCurve; }

    s32 mDistanceType = kDistanceNone;
    s32 mFogColorType = 0; // 0 mColor; 1 the curves
    f32 mStart = 1000.0f;
    f32 mEnd = 30000.0f;
    f32 mExponentDensity = 15.0f;
    f32 mDensity = 1.0f;
    Vector3 mColor{1.0f, 1.0f, 1.0f, 0.0f};
    bool mRangeBase = false;
    bool mDiffuseBlend = false;
    f32 mDiffuseBlendFactor = 1.0f;
    nDraw::Texture* mpFogTable = nullptr; // owned
    u32 mDistanceTypeKey;                 // the ParameterKey of option 1213
    HermiteCurve mCurve{{0, 1, 1, 1, 1, 1, 1, 1}, {0, 1, 1, 1, 1, 1, 1, 1}};
    HermiteCurve mRCurve{{0, 1, 1, 1, 1, 1, 1, 1}, {0, 1, 1, 1, 1, 1, 1, 1}};
    HermiteCurve mGCurve{{0, 1, 1, 1, 1, 1, 1, 1}, {0, 1, 1, 1, 1, 1, 1, 1}};
    HermiteCurve mBCurve{{0, 1, 1, 1, 1, 1, 1, 1}, {0, 1, 1, 1, 1, 1, 1, 1}};

private:
    void drawFogTable(cDraw* ctx);
    void drawScreenPass(cDraw* ctx);
};
