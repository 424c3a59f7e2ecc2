#pragma once

// The deform weight map ("dwm"): a block of settings, one or more layers of fourteen float images
// (32 texels a row, N rows) and a vertex data block each, and three lists of 32-bit words. Load puts
// the images into textures and the vertex data into a vertex buffer and makes a four-vertex quad
// over clip space; save reads them back from those GPU objects and writes the same layout. Every
// count in a file is checked against the bytes the stream still holds before anything is allocated
// for it, and a refused file leaves the resource empty with its settings as they were.
//
// Load, save and unload run on the resource manager's thread; the resource takes no lock.

#include "engine/app/resource/resource.h"
#include "engine/core/math/math_types.h"

namespace nDraw {
class Texture;
class VertexBuffer;
} // namespace nDraw

// One layer: its three words, its fourteen images of 32 x mRowNum texels and its vertex data.
struct DeformWeightLayer {
    static constexpr u32 kImageNum = 14;

    u32 mWord0 = 0;
    u32 mRowNum = 0; // N
    u32 mWord2 = 0;
    // Null for a layer of no rows: a texture needs at least one.
    nDraw::Texture* mpMap[kImageNum] = {};
    // Null when the layer has no vertex data.
    nDraw::VertexBuffer* mpVertices = nullptr;

    // Releases the textures and the vertex buffer and clears the pointers.
    void release();
};

// The settings, in file order. Only the gravity vector has a meaning fixed here; the others are
// kept and written back as they were read.
struct DeformWeightSettings {
    bool mSetting1 = false;
    bool mSetting2 = false;
    bool mSetting3 = false;
    f32 mSetting4 = 80.0f;
    f32 mSetting5 = 10.0f;
    bool mSetting6 = false;
    f32 mSetting7 = 0.0f;
    bool mSetting8 = false;
    bool mSetting9 = false;
    bool mSetting10 = false;
    u32 mSetting11 = 0x7FFFFFFF;
    u32 mSetting12 = 0x3FFFFFFF;
    bool mSetting13 = false;
    u32 mSetting14 = 1;
    u32 mSetting15 = 0x3FFFFFFF;
    f32 mSetting16 = 3.0f;
    bool mSetting17 = true;
    bool mSetting18 = true;
    f32 mSetting19 = 1.0f;
    u32 mSetting20 = 1;
    Vector4 mGravity{0.0f, -980.0f, 0.0f, 0.0f}; // setting 21; three floats in the file
    f32 mSetting22 = 0.0f;
    f32 mSetting23 = 1.0f;
    f32 mSetting24 = 1.0f;
    f32 mSetting25 = 1.0f;
    s32 mSetting26 = -1;
    s32 mSetting27 = -1;
    f32 mSetting28 = 100.0f;
    bool mSetting29 = false;
};

class rDeformWeightMap : public cResource {
    DV_DECLARE_CLASS(rDeformWeightMap)
public:
    static constexpr u32 kMagic = 0x004D5744; // "DWM" and a zero byte
    static constexpr u8 kVersion = 53;        // only the version word's low byte is compared
    static constexpr u32 kAttr = 22;
    static constexpr u32 kStreamBufferBytes = 4096;
    static constexpr u32 kWriterLabels = 4096;
    static constexpr u32 kTexelsPerRow = 32;
    // The most rows a texture can have (its height field).
    static constexpr u32 kMaxRowNum = 0x3FFF;
    // Settings 1 to 29: 31 words, the gravity vector taking three.
    static constexpr u32 kSettingWords = 31;
    // Magic, version, the settings and L: where the first layer starts.
    static constexpr u32 kHeaderBytes = 8 + 4 * kSettingWords + 4;
    // A layer's three words and S.
    static constexpr u32 kLayerFixedBytes = 16;
    // The quad: four (x, y) positions, a triangle strip over clip space.
    static constexpr u32 kQuadBytes = 32;
    static constexpr f32 kQuadPositions[8] = {-1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f, -1.0f};

    // Engine format code of image `image` (0 to 13): 1 (four 32-bit floats) for images 10 and 11,
    // 2 (four 16-bit floats) for the others.
    static u32 imageFormat(u32 image) { return image == 10 || image == 11 ? 1u : 2u; }
    // Bytes of one row of image `image`: 512 or 256.
    static u32 imageRowBytes(u32 image) { return kTexelsPerRow * (imageFormat(image) == 1 ? 16u : 8u); }
    // The file bytes of one layer of `rowNum` rows and `vertexBytes` bytes of vertex data.
    static u64 layerFileBytes(u64 rowNum, u64 vertexBytes) {
        return kLayerFixedBytes + (12 * 256 + 2 * 512) * rowNum + vertexBytes;
    }

    // mAttr 22, the settings' defaults, nothing held.
    rDeformWeightMap();
    // Unloads.
    ~rDeformWeightMap() override;

    const char* getExt() override { return "dwm"; }
    // Replaces what is held with the file's contents. False for a wrong magic or version, a count
    // past the bytes the stream holds, a file cut short or no memory: the resource is then empty,
    // its settings unchanged, and mMagic and mVersion hold what the file had. A texture that cannot
    // be locked gets none of its rows (they are read and dropped).
    bool load(DvStream* stream) override;
    // Writes the file form of what is held. False for an empty resource, a texture or vertex
    // buffer that cannot be read back, no memory for a row block, or a stream that takes fewer
    // bytes than given (the bytes already written then are no valid file).
    bool save(DvStream* stream) override;
    // Releases the layers, the quad and the lists; the settings stay.
    void unload() override;

    // max(mLayerNum, 1) once loaded; 0 when empty.
    u32 getLayerCount() const;
    // Null past the count.
    DeformWeightLayer* getLayer(u32 index) const;

    DeformWeightLayer* mpLayer = nullptr; // the count sits in the 16 bytes before the first layer
    nDraw::VertexBuffer* mpQuad = nullptr;
    u32 mLayerNum = 0; // L as stored: 0 still means one layer
    u32* mpListA = nullptr;
    u32 mListANum = 0;
    u32 mTailValue = 0;
    u32* mpListB = nullptr;
    u32* mpListC = nullptr; // as long as list B
    u32 mListBNum = 0;
    u32 mMagic = kMagic;
    u8 mVersion = kVersion;
    DeformWeightSettings mSettings;

private:
    // Allocates `count` zeroed layers with the count in front; null without memory.
    static DeformWeightLayer* allocateLayers(u32 count);
    void freeLayers();
};
