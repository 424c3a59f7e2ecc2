#pragma once

// Model parts drawn straight into a draw context through a primitive list (cPrim::drawModelPart
// and the 2D effect draws): what a part draw reads of its model, its inputs, and the camera of a
// 2D effect element.

#include "engine/core/math/math_types.h"
#include "port/sys/types.h"

#include <cstddef>
#include <cstring>

namespace nDraw {
class IndexBuffer;
class VertexBuffer;
class Material;
class Texture;
class DepthStencilView;
class Scene;
} // namespace nDraw

// Fields of a 48-byte part record (byte offsets).
namespace PrimPartRecord {
inline constexpr u32 kBytes = 48;
inline constexpr u32 kMaterialWord = 4; // material number in bits 12-23
inline constexpr u32 kSortByte = 9;
inline constexpr u32 kStrideByte = 10;
inline constexpr u32 kTopologyByte = 11; // low 6 bits; top bit: not drawn in depth-only views
inline constexpr u32 kVertexOffset = 16;
inline constexpr u32 kLayout = 20;
inline constexpr u32 kStartIndex = 24;
inline constexpr u32 kIndexCount = 28;
inline constexpr u32 kBaseVertex = 32;

inline u32 word(const u8* record, u32 at) {
    u32 value;
    std::memcpy(&value, record + at, 4);
    return value;
}
} // namespace PrimPartRecord

// What a part draw reads of a model: its buffers, its part records and its materials by number.
class PrimGeometrySource {
public:
    virtual ~PrimGeometrySource() = default;
    virtual nDraw::IndexBuffer* indexBuffer() const = 0;
    virtual nDraw::VertexBuffer* vertexBuffer() const = 0;
    virtual u32 partCount() const = 0;
    // The 48-byte record of part `index`; null past the count.
    virtual const u8* partRecord(u32 index) const = 0;
    // The material of a part's material number; null when there is none (the part is not drawn).
    virtual nDraw::Material* materialOf(u32 number) const = 0;
};

// The inputs of one part draw.
struct PrimPartDraw {
    u32 part = 0;
    Matrix44 world; // its translation row is the part's position
    u8 colour[4] = {255, 255, 255, 255};
    u32 intensity = 256; // 256 = 1.0
    u32 words[2] = {};   // primitive record words 0 (blend index in bits 5-15) and 1 (state bits)
    u32 distortion = 0;
    f32 lightScale = 1.0f;
    f32 scroll[3][2] = {};
    u32 scrollCount = 0; // at most 3
};

// The camera of a 2D effect element (the record's byte layout, as floats).
struct PrimCamera {
    f32 eye[3] = {};
    f32 pad0 = 0.0f;
    f32 up[3] = {0.0f, 1.0f, 0.0f};
    f32 pad1 = 0.0f;
    f32 target[3] = {0.0f, 0.0f, -1.0f};
    f32 pad2 = 0.0f;
    f32 nearPlane = 0.1f;
    f32 farPlane = 100.0f;
    f32 fovDegrees = 45.0f;
};
static_assert(offsetof(PrimCamera, nearPlane) == 48 && offsetof(PrimCamera, fovDegrees) == 56);

// The first depth-stencil view of the texture in slot `slot` of the scene's pass target table
// (pass = slot / 4, target = slot % 4); null when the slot is empty.
nDraw::DepthStencilView* getSlotTexture(const nDraw::Scene* scene, u32 slot);
// The texture itself.
nDraw::Texture* sceneSlotTexture(const nDraw::Scene* scene, u32 slot);
