#pragma once

// The parameter sources a primitive record's word 4 points at: one block per batch, which the
// writer copies into command memory and the primitive system reads when it sets up the batch's
// feature bits of word 1.

#include "engine/core/math/math_types.h"

// The light a bit-7 primitive is lit by.
struct PrimLightSource {
    Vector3 mPosition{};
    u32 mLightGroup = 0;
};

// The 44-byte source of the bit-23 feature: ten words uploaded to parameter 656 and the mode word
// whose low four bits choose switch 2174.
struct PrimVolumeBlock {
    f32 mWords[10] = {};
    u32 mMode = 0;
};

// The colour block of types 17 and 18 (parameter 660).
struct PrimColourBlock {
    f32 mValues[3] = {};
    f32 mExtra[2] = {};
    u32 mColours[2] = {}; // four bytes each, converted to floats / 255 in memory order
    f32 mTail[12] = {};
};

// What word 4 of a primitive record points at: the parameter sources of the feature bits of word 1
// (null: none, most of them then upload zeros).
struct PrimFeatureBlock {
    const PrimLightSource* mpLight = nullptr;  // bit 7
    const Vector4* mpValue657 = nullptr;       // bit 5
    const Vector3* mpPosition654 = nullptr;    // bit 16
    const Vector4* mpValue655 = nullptr;       // bit 19
    const PrimVolumeBlock* mpVolume = nullptr; // bit 23
    const PrimColourBlock* mpColour = nullptr; // types 17 and 18
    const f32* mpBlock658 = nullptr;           // bits 29 and 30: six floats
    const f32* mpBlock659 = nullptr;           // bit 31: eight floats
    // x, y, z and radius of the one particle this block was copied for. Carried for the occlusion
    // queries to come: the primitive system does not read it yet.
    const f32* mpOcclusionPoint = nullptr;
};

// What a particle draw attaches to its batch, in the draw context's command memory. The batch's
// feature block (its primitives' word 4) is built from these.
struct PrimBatchExtras {
    const u32* mpDrawParams = nullptr;    // the element's draw parameter words, 24 bytes
    const f32* mpPosition = nullptr;      // position x, y, z and the light value, 16 bytes
    const f32* mpTextureParams = nullptr; // the third texture's parameters, 16 bytes
    const f32* mpLightBlock = nullptr;    // the point light, 48 bytes
    // The occlusion point of the particle being drawn (x, y, z, radius), 16 bytes; the primitive
    // system does not read it yet.
    const f32* mpOcclusionPoint = nullptr;
    // A 2D effect element's pass record (six floats), the source of the bits 29 and 30 block.
    const f32* mpPassRecord = nullptr;
    u8 mAttached = 0; // 1 once any is attached
    // Set when an extra changed after the feature block was copied: the next primitive asking for
    // the block gets a fresh copy.
    u8 mFeaturePending = 0;
};
