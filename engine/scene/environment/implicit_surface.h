#pragma once

// The implicit-surface resource ("is"): indexed triangle primitives with a box each, over one vertex
// buffer and one 16-bit index buffer, which the fog units draw as their volume. Load reads the whole
// file and checks every count, size and index range against it before any buffer is made, so a
// refused file leaves the resource empty; save writes the same layout back from the buffers.
//
// Load, save and unload run on the resource manager's thread; draw threads read a loaded resource
// without locks.

#include "engine/app/resource/resource.h"
#include "engine/core/math/math_types.h"

#include <cstddef>

namespace nDraw {
class IndexBuffer;
class VertexBuffer;
} // namespace nDraw

// One primitive as it is held.
struct ImplicitSurfacePrimitive {
    u32 mVertexStride = 0; // bytes; the fog units draw the whole buffer with the first one's
    u32 mBaseVertex = 0;   // added to every index of the primitive
    u32 mStartIndex = 0;
    u32 mIndexCount = 0;
    Vector4 mBoxMin; // w 0
    Vector4 mBoxMax; // w 0
    // The shader system's key for the stored name, 0 when the package lacks it.
    u32 mShaderKey = 0;
    // The name as stored, written back by save.
    u32 mShaderName = 0;
};

// The file layout, little-endian.
namespace ImplicitSurfaceFile {
inline constexpr u32 kMagic = 0x6E5F5349; // "IS_n"
inline constexpr u32 kVersion = 0;
inline constexpr u32 kHeaderBytes = 12; // magic, version, primitive count
// Box maximum, box minimum (3 floats each), start index, index count, base vertex, stride, name:
// eleven words.
inline constexpr u32 kPrimitiveBytes = 44;
inline constexpr u32 kBoxMax = 0, kBoxMin = 12, kStartIndex = 24, kIndexCount = 28, kBaseVertex = 32,
                     kStride = 36, kShaderName = 40;
// Where the vertex size word lies for `count` primitives.
constexpr u64 vertexSizeOffset(u64 count) {
    return kHeaderBytes + count * kPrimitiveBytes;
}
} // namespace ImplicitSurfaceFile

class rImplicitSurface : public cResource {
    DV_DECLARE_CLASS(rImplicitSurface)
public:
    static constexpr u32 kAttr = 16; // the file time is the file's creation time
    static constexpr u32 kReaderBufferBytes = 4096;

    // mAttr 16, nothing held.
    rImplicitSurface();
    // Releases the buffers and frees the primitives.
    ~rImplicitSurface() override;

    void registerProperties(DvPropertyList* list) override;
    const char* getExt() override { return "is"; }
    // False, with the resource empty and a warning saying why, for a wrong magic or version, a
    // file cut short, a count or size past the file, an odd index size, a primitive whose indices
    // lie past the index data or address a vertex past the vertex data, a buffer that cannot be
    // made or filled, or no memory. A count of 0 loads with no primitives.
    bool load(DvStream* stream) override;
    // Writes the file form of what is held, the buffers read back. False for an empty resource, a
    // buffer that cannot be read, or a stream that takes fewer bytes than given.
    bool save(DvStream* stream) override;

    bool isLoaded() const { return mLoaded; }
    const ImplicitSurfacePrimitive* getPrimitive(u32 index) const {
        return index < mPrimitiveInfoNum ? mpPrimitiveInfo + index : nullptr;
    }

    nDraw::VertexBuffer* mpVertexBuffer = nullptr; // null for no vertex data
    nDraw::IndexBuffer* mpIndexBuffer = nullptr;   // null for no index data
    u32 mPrimitiveInfoNum = 0;
    ImplicitSurfacePrimitive* mpPrimitiveInfo = nullptr; // null for no primitives

private:
    void clear();
    bool mLoaded = false;
};
