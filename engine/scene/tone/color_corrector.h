#pragma once

// One colour corrector: a small colour operation given by its type and two factor colours, as the
// 4x4 colour matrix the correction shader applies (row vectors: (r, g, b, 1) times the matrix, row 3
// the offset). The correctors of a correction are multiplied into one matrix in index order.

#include "engine/core/math/math_types.h"

// The values of CorrectorParam::mType. Any value above Subtract behaves like None.
enum class CorrectorType : u32 {
    None = 0,
    Hue = 1,
    Contrast = 2,
    LumaContrast = 3,
    SaturationEven = 4,
    Saturation = 5,
    Brightness = 6,
    LumaBrightness = 7,
    Gain = 8,
    LumaGain = 9,
    Levels = 10,
    LumaLevels = 11,
    OutputLevels = 12,
    LumaOutputLevels = 13,
    SepiaTone = 14,
    SepiaOffset = 15,
    Negative = 16,
    LumaNegative = 17,
    Monochrome = 18,
    MixRed = 19,
    MixGreen = 20,
    MixBlue = 21,
    Add = 22,
    Subtract = 23,
};

struct CorrectorParam {
    static constexpr u32 kCount = 16;

    bool mEnable = true;
    u32 mType = 0;
    Vector3 mFactor{0.5f, 0.5f, 0.5f, 0.0f};
    Vector3 mFactor2{1.0f, 1.0f, 1.0f, 0.0f};

    // The matrix of the corrector's type from mFactor and mFactor2; mEnable is not looked at.
    Matrix44 buildMatrix() const;
};

// One step of composing a correction: `accumulated` = `accumulated` x the corrector's matrix, unless
// the corrector is disabled or of type None. Start from the identity and go in index order.
void applyCorrector(Matrix44& accumulated, const CorrectorParam& corrector);
