#pragma once

// The "mod" model file's layout and the native records a model resource keeps of it. File records
// are read field by field; the native ones hold the same facts with the load-time values (batch
// numbers, resolved techniques, bounds indices) in place.

#include "engine/core/math/math_types.h"
#include "port/sys/types.h"

#include <cstddef>

// Layout of the file.
namespace ModLayout {
inline constexpr u32 kMagic = 0x00444F4D; // "MOD\0"
inline constexpr u32 kVersion = 210;
inline constexpr u32 kHeaderBytes = 128;
inline constexpr u32 kBoundsCountAt = 0x80; // u32 B after the header
inline constexpr u32 kFirstSectionAt = 0x84;
// Header fields.
inline constexpr u32 kVersionAt = 0x04, kJointNum = 0x06, kPrimitiveNum = 0x08, kMaterialNum = 0x0A,
                     kVertexNum = 0x0C, kIndexNum = 0x10, kPolygonNum = 0x14, kVertexBytes = 0x18,
                     kPartsNum = 0x20, kJointOffset = 0x24, kPartsOffset = 0x28, kMaterialOffset = 0x2C,
                     kPrimitiveOffset = 0x30, kVertexOffset = 0x34, kIndexOffset = 0x38,
                     kGpuUpdateOffset = 0x3C, kSphere = 0x40, kBoxMin = 0x50, kBoxMax = 0x60,
                     kLodMiddle = 0x70, kLodLow = 0x74, kSpareWords = 0x78;
// Record sizes.
inline constexpr u32 kJointBytes = 24, kMatrixBytes = 64, kJointTableBytes = 256, kPartsBytes = 32,
                     kMaterialNameBytes = 128, kPrimitiveBytes = 48, kBoundsBytes = 144;
inline constexpr u32 kMaxJoints = 255;
inline constexpr u8 kNoJoint = 255;
// Joint record fields.
inline constexpr u32 kJointNo = 0, kJointParent = 1, kJointMirror = 2, kJointRadius = 4, kJointLength = 8,
                     kJointOffsetXyz = 12;
// Primitive record fields (byte offsets of words, bytes and halves).
inline constexpr u32 kDrawKind = 0x00, kPartsWord = 0x04, kStateWord = 0x08, kSpareWord0C = 0x0C,
                     kVertexBase = 0x10, kTechnique = 0x14, kFirstIndex = 0x18, kIndexCount = 0x1C,
                     kBaseVertex = 0x20, kSpareByte24 = 0x24, kBoundsNum = 0x25, kBatchNo = 0x26,
                     kSpareWord28 = 0x28, kBoundsPointer = 0x2C;
// Bounds record fields.
inline constexpr u32 kBoundsJoint = 0, kBoundsSphere = 16, kBoundsMin = 32, kBoundsMax = 48, kBoundsObb = 64,
                     kBoundsExtent = 128;
} // namespace ModLayout

// One joint as the file gives it.
struct ModJointInfo {
    u8 mNo = 0;
    u8 mParent = ModLayout::kNoJoint; // index, 255 = root
    u8 mMirror = ModLayout::kNoJoint; // index
    u8 mSpare = 0;
    f32 mRadius = 0.0f;
    f32 mLength = 0.0f;
    f32 mOffset[3] = {}; // rest translation from the parent
};
static_assert(sizeof(ModJointInfo) == ModLayout::kJointBytes && offsetof(ModJointInfo, mOffset) == 12);

struct ModParts {
    u32 mPartsNo = 0;
    u8 mSpare[28] = {};
};
static_assert(sizeof(ModParts) == ModLayout::kPartsBytes);

struct ModMaterialName {
    char mName[ModLayout::kMaterialNameBytes] = {};
};
static_assert(sizeof(ModMaterialName) == ModLayout::kMaterialNameBytes);

// One draw call into the model's buffers. Topology is not here: the technique's render state
// gives it.
struct ModPrimitive {
    // Bits of mFlags.
    static constexpr u8 kEnabled = 0x01, kSortByBounds = 0x04;

    u32 mDrawKind = 0;   // shares a bit with the draw tag's flags to be drawn
    u16 mPartsNo = 0;    // 12 bits: the visibility bit
    u16 mMaterialNo = 0; // 12 bits, below the material count
    u8 mLodMask = 0;     // bit 0 highest detail
    u8 mSkinKind = 0;    // 5 bits
    u8 mSortBias = 0;
    u8 mStride = 0;       // bytes
    u8 mVertexFormat = 0; // 6 bits
    u8 mFlags = 0;        // word 8 bits 0-2, and its unread bits 30-31 as bits 6-7
    u16 mBatchNo = 0;     // 1 up; equal for neighbours with the same draw state
    u32 mVertexBase = 0;  // byte offset in the vertex buffer
    u32 mTechnique = 0;   // the shader system's handle, 0 when it lacks the technique
    u32 mFirstIndex = 0;
    u32 mIndexCount = 0;
    u32 mBaseVertex = 0;
    u32 mFirstBounds = 0; // index into the model's bounds records
    u8 mBoundsNum = 0;
    u8 mSpareByte24 = 0;
    u16 mSpareHalf = 0;
    u32 mSpareWord0C = 0;

    bool isEnabled() const { return (mFlags & kEnabled) != 0; }
    bool sortsByBounds() const { return (mFlags & kSortByBounds) != 0; }
};
static_assert(sizeof(ModPrimitive) == ModLayout::kPrimitiveBytes);

// Bounds of a primitive, in the space of one joint.
struct ModPrimitiveBounds {
    u32 mJointNo = 0;
    u32 mSpare[3] = {};
    f32 mSphere[4] = {}; // centre, radius
    f32 mMin[4] = {};
    f32 mMax[4] = {};
    Matrix44 mObb;       // rows 0-2 the axes, row 3 the centre
    f32 mExtent[4] = {}; // half extents
};
static_assert(sizeof(ModPrimitiveBounds) == ModLayout::kBoundsBytes &&
              offsetof(ModPrimitiveBounds, mObb) == 64);
