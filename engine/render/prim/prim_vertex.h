#pragma once

// The reflected description of one primitive vertex, for tools that show or edit vertices. The
// flags word given at construction says which fields are properties; the factory makes all of them.

#include "engine/core/classes/object.h"
#include "engine/core/math/math_types.h"

namespace nPrim {

class PrimVertex : public DvObject {
    DV_DECLARE_CLASS(PrimVertex)
public:
    // Flag bits of the fields; any bit from 7 up makes "mTangent" a property.
    static constexpr u32 kPosition = 1u << 0;
    static constexpr u32 kColor = 1u << 1;
    static constexpr u32 kScale = 1u << 2;
    static constexpr u32 kHdrIntensity = 1u << 3;
    static constexpr u32 kBinormal = 1u << 4;
    static constexpr u32 kTexCoord = 1u << 5;
    static constexpr u32 kNormal = 1u << 6;
    static constexpr u32 kTangentBits = ~0x7Fu;

    explicit PrimVertex(u32 flags = 0xFFFFFFFFu) : mFlags(flags) {}
    void registerProperties(DvPropertyList* list) override;

    Float3 mPos;
    u32 mColor = 0;
    f32 mScale = 1.0f;
    u32 mHdrIntensity = 256;
    u32 mBinormal = 0;
    u32 mWord = 0; // no property
    f32 mTexCoordU = 0.0f;
    f32 mTexCoordV = 0.0f;
    Vector3 mNormal;
    Vector3 mTangent;
    u32 mFlags;
};

} // namespace nPrim
