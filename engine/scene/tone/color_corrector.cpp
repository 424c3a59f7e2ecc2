/*
 * Builds the 4x4 matrix of a corrector and chains such matrices into one. buildMatrix switches on
 * the type and hands most cases to a few shared forms: a scale and offset per channel, a change of
 * luma alone, or a blend with luma. In the matrices rows 0 to 2 are the inputs R, G and B and
 * columns 0 to 2 the outputs. The builders start from the identity and leave column 3 at (0, 0, 0,
 * 1), which keeps offsets right when matrices are multiplied.
 */
#include "engine/scene/tone/color_corrector.h"

#include "engine/core/math/vector_math.h"

#include <cmath>

namespace {

// The weights sum to 1, so a grey is its own luma. They equal the Y column of RgbToYCbCr, and both
// must change together.
constexpr f32 kLuma[3] = {0.29891f, 0.58661f, 0.11448f};
constexpr f32 kSepiaTint[3] = {0.94117647f, 0.78431374f, 0.56862748f}; // (240, 200, 145) / 255
constexpr f32 kSepiaOffset[3] = {0.15686275f, 0.0f, -0.078431375f};    // (40, 0, -20) / 255
// Three of these make 0.99999, so a fully desaturated white comes out just under 1.
constexpr f32 kEvenWeight = 0.33333f;

Matrix44 colourMatrix(const f32 (&rows)[3][3]) {
    Matrix44 m = identityMatrix();
    for (u32 i = 0; i < 3; ++i)
        for (u32 j = 0; j < 3; ++j)
            m.m[i][j] = rows[i][j];
    return m;
}

// Input rows R, G, B; output columns Y, Cb, Cr; and back.
const Matrix44 RgbToYCbCr = colourMatrix(
    {{0.29891f, -0.16874f, 0.5f}, {0.58661f, -0.33126f, -0.41869f}, {0.11448f, 0.5f, -0.08131f}});
// Both tables are rounded to five places, so their product is only close to the identity. The Y
// row of ones spreads a luma change equally over R, G and B.
const Matrix44 YCbCrToRgb =
    colourMatrix({{1.0f, 1.0f, 1.0f}, {0.0f, -0.34414f, 1.772f}, {1.402f, -0.71414f, 0.0f}});

// Y' = s Y + t with Cb and Cr kept.
Matrix44 lumaForm(f32 s, f32 t) {
    Matrix44 l = identityMatrix();
    l.m[0][0] = s;
    l.m[3][0] = t;
    // With row vectors the leftmost matrix acts first: to YCbCr, change Y, and back. In effect (s
    // - 1) Y + t is added to every channel.
    return multiply(multiply(RgbToYCbCr, l), YCbCrToRgb);
}

f32 component(const Vector3& v, u32 i) {
    return i == 0 ? v.x : i == 1 ? v.y : v.z;
}

// c' = scale c + offset per channel.
Matrix44 perChannel(const f32 scale[3], const f32 offset[3]) {
    Matrix44 m = identityMatrix();
    for (u32 i = 0; i < 3; ++i) {
        m.m[i][i] = scale[i];
        m.m[3][i] = offset[i];
    }
    return m;
}

// M[i][j] = 2 f delta + (1 - 2 f) w_i t_j: the colour blended with its luma (tinted by t).
Matrix44 lumaBlend(f32 f, const f32 tint[3]) {
    // f = 0.5 gives the identity, 0 the tinted luma alone, and 1 doubles the colour and subtracts
    // its luma: untinted red becomes (1.70109, -0.29891, -0.29891).
    Matrix44 m = identityMatrix();
    for (u32 i = 0; i < 3; ++i)
        for (u32 j = 0; j < 3; ++j)
            m.m[i][j] = (i == j ? 2.0f * f : 0.0f) + (1.0f - 2.0f * f) * kLuma[i] * tint[j];
    return m;
}

Matrix44 hueRotation(f32 fx) {
    constexpr f32 kPi = 3.1415927f;
    // fx from 0 to 1 covers -pi to pi; at 0.5 the terms cancel exactly, so no rounding disturbs
    // the identity.
    const f32 theta = fx * kPi * 2.0f - kPi;
    const f32 axis = 1.0f / static_cast<f32>(std::sqrt(3.0));
    const f32 s = std::sin(theta * 0.5f) * axis;
    const f32 c = std::cos(theta * 0.5f);
    // These are the entries of a quaternion (s, s, s, c) about the grey axis. Each row and column
    // sums to 1, which keeps greys unchanged.
    const f32 diagonal = 1.0f - 4.0f * s * s;
    const f32 plus = 2.0f * (s * s + c * s);
    const f32 minus = 2.0f * (s * s - c * s);
    Matrix44 m = identityMatrix();
    const f32 rows[3][3] = {{diagonal, plus, minus}, {minus, diagonal, plus}, {plus, minus, diagonal}};
    for (u32 i = 0; i < 3; ++i)
        for (u32 j = 0; j < 3; ++j)
            m.m[i][j] = rows[i][j];
    return m;
}

// A corrector whose range is empty would make a matrix that is not finite and spoil every pixel:
// it leaves the colour as it is.
Matrix44 levels(const Vector3& f, const Vector3& g) {
    f32 scale[3];
    f32 offset[3];
    for (u32 i = 0; i < 3; ++i) {
        const f32 range = component(g, i) - component(f, i);
        // One empty channel gives up the correction of all three, not just its own.
        if (range == 0.0f)
            return identityMatrix();
        scale[i] = 1.0f / range;
        // Computes (c - f) / (g - f): with f = 0.2 and g = 0.8 an input of 0.5 stays 0.5.
        offset[i] = -component(f, i) / range;
    }
    return perChannel(scale, offset);
}

Matrix44 lumaLevels(f32 fx, f32 gx) {
    const f32 range = gx - fx;
    if (range == 0.0f)
        return identityMatrix();
    return lumaForm(1.0f / range, -fx / range);
}

Matrix44 mixColumn(u32 column, const Vector3& f) {
    Matrix44 m = identityMatrix();
    // f holds the weights of the R, G and B inputs for this one output; the other two outputs pass
    // through.
    for (u32 i = 0; i < 3; ++i)
        m.m[i][column] = component(f, i);
    return m;
}

} // namespace

Matrix44 CorrectorParam::buildMatrix() const {
    const Vector3& f = mFactor;
    const Vector3& g = mFactor2;
    f32 scale[3];
    f32 offset[3];
    switch (static_cast<CorrectorType>(mType)) {
    case CorrectorType::Hue:
        return hueRotation(f.x);
    case CorrectorType::Contrast:
        // Scales about mid grey: c' = 0.5 + 2 f (c - 0.5), so f = 1 sends 0.25 to 0 and 0.75 to 1.
        for (u32 i = 0; i < 3; ++i) {
            scale[i] = 2.0f * component(f, i);
            offset[i] = 0.5f - component(f, i);
        }
        return perChannel(scale, offset);
    case CorrectorType::LumaContrast:
        return lumaForm(2.0f * f.x, 0.5f - f.x);
    case CorrectorType::SaturationEven: {
        Matrix44 m = identityMatrix();
        for (u32 i = 0; i < 3; ++i) {
            // The factor belongs to the input channel, so each row can be flattened or kept
            // separately.
            const f32 fi = component(f, i);
            for (u32 j = 0; j < 3; ++j)
                m.m[i][j] = (i == j ? 2.0f * fi : 0.0f) + (1.0f - 2.0f * fi) * kEvenWeight;
        }
        return m;
    }
    case CorrectorType::Saturation: {
        constexpr f32 kNoTint[3] = {1.0f, 1.0f, 1.0f};
        return lumaBlend(f.x, kNoTint);
    }
    case CorrectorType::Brightness:
        // Up to 0.5 the colour scales towards black; above it moves towards white, with white
        // fixed because 1 - k + k = 1. At 0.75 black becomes 0.5.
        for (u32 i = 0; i < 3; ++i) {
            const f32 fi = component(f, i);
            const f32 k = 2.0f * (fi - 0.5f);
            scale[i] = fi <= 0.5f ? 2.0f * fi : 1.0f - k;
            offset[i] = fi <= 0.5f ? 0.0f : k;
        }
        return perChannel(scale, offset);
    case CorrectorType::LumaBrightness: {
        const f32 k = 2.0f * (f.x - 0.5f);
        return f.x <= 0.5f ? lumaForm(2.0f * f.x, 0.0f) : lumaForm(1.0f - k, k);
    }
    case CorrectorType::Gain:
        for (u32 i = 0; i < 3; ++i) {
            scale[i] = component(f, i);
            offset[i] = 0.0f;
        }
        return perChannel(scale, offset);
    case CorrectorType::LumaGain:
        return lumaForm(f.x, 0.0f);
    case CorrectorType::Levels:
        return levels(f, g);
    case CorrectorType::LumaLevels:
        return lumaLevels(f.x, g.x);
    case CorrectorType::OutputLevels:
        // Maps 0 to f and 1 to g. Nothing is divided, so equal factors simply give a flat colour.
        for (u32 i = 0; i < 3; ++i) {
            scale[i] = component(g, i) - component(f, i);
            offset[i] = component(f, i);
        }
        return perChannel(scale, offset);
    case CorrectorType::LumaOutputLevels:
        return lumaForm(g.x - f.x, f.x);
    case CorrectorType::SepiaTone:
        return lumaBlend(f.x, kSepiaTint);
    case CorrectorType::SepiaOffset: {
        constexpr f32 kNoTint[3] = {1.0f, 1.0f, 1.0f};
        Matrix44 m = lumaBlend(f.x, kNoTint);
        // The offset carries the same weight as the luma part, so both vanish at f.x = 0.5.
        for (u32 j = 0; j < 3; ++j)
            m.m[3][j] = (1.0f - 2.0f * f.x) * kSepiaOffset[j];
        return m;
    }
    case CorrectorType::Negative:
        for (u32 i = 0; i < 3; ++i) {
            scale[i] = -1.0f;
            offset[i] = 1.0f;
        }
        return perChannel(scale, offset);
    case CorrectorType::LumaNegative:
        return lumaForm(-1.0f, 1.0f);
    case CorrectorType::Monochrome: {
        const f32 sum = f.x + f.y + f.z;
        // A sum that is not positive multiplies instead of dividing (no division by zero).
        const f32 k = sum > 0.0f ? 1.0f / sum : sum;
        Matrix44 m = identityMatrix();
        // All three columns are alike, so the result is grey.
        for (u32 i = 0; i < 3; ++i)
            for (u32 j = 0; j < 3; ++j)
                m.m[i][j] = component(f, i) * k;
        return m;
    }
    case CorrectorType::MixRed:
        return mixColumn(0, f);
    case CorrectorType::MixGreen:
        return mixColumn(1, f);
    case CorrectorType::MixBlue:
        return mixColumn(2, f);
    case CorrectorType::Add:
        for (u32 i = 0; i < 3; ++i) {
            scale[i] = 1.0f;
            offset[i] = component(f, i);
        }
        return perChannel(scale, offset);
    case CorrectorType::Subtract:
        for (u32 i = 0; i < 3; ++i) {
            scale[i] = 1.0f;
            offset[i] = -component(f, i);
        }
        return perChannel(scale, offset);
    case CorrectorType::None:
    default:
        return identityMatrix();
    }
}

void applyCorrector(Matrix44& accumulated, const CorrectorParam& corrector) {
    // Types above Subtract are not skipped here; they multiply by the identity.
    if (!corrector.mEnable || corrector.mType == static_cast<u32>(CorrectorType::None))
        return;
    accumulated = multiply(accumulated, corrector.buildMatrix());
}
