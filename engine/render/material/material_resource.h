#pragma once

// The material resource ("mrl"): the materials of one model or object. The file lists the textures
// the materials use (file textures and generated ramps), and one block per material with its class,
// name, render states, parameter entries and optional animation block. The image is kept as read
// and only read through checked views: every offset, count, index and size is checked against it
// before any texture is loaded. The materials built from it are native objects that the resource
// holds one reference to each.

#include "engine/app/resource/resource.h"

namespace nDraw {
class Material;
class Texture;
} // namespace nDraw

// Layout of the file.
namespace MrlLayout {
inline constexpr u32 kMagic = 0x004C524D; // "MRL\0"
inline constexpr u32 kVersion = 32;
inline constexpr u32 kHeaderBytes = 28;
inline constexpr u32 kTextureEntryBytes = 76;
inline constexpr u32 kMaterialBlockBytes = 60;
inline constexpr u32 kEntryBytes = 12;
inline constexpr u32 kPathBytes = 64;
// Header fields.
inline constexpr u32 kMaterialCount = 8, kTextureCount = 12, kPackageVersion = 16, kTextureTable = 20,
                     kMaterialTable = 24;
// Material block fields.
inline constexpr u32 kClassId = 0, kNameCrc = 4, kDataSize = 8, kBlend = 12, kDepthStencil = 16,
                     kRasterizer = 20, kCountWord = 24, kStateWord = 28, kBlendFactor = 32, kEntries = 52,
                     kAnimation = 56;
// Texture entry fields; the ramp generator's from offset 12.
inline constexpr u32 kTextureClass = 0, kTexturePath = 12, kRampKind = 12, kRampFormat = 16, kRampWidth = 20,
                     kRampLevels = 24, kRampFrom = 28, kRampTo = 32, kRampParameter = 36, kRampCurvePos = 44,
                     kRampCurveVal = 60;
// Widths a ramp may have, and its level count.
inline constexpr u32 kMaxRampWidth = 8192;
inline constexpr u32 kMaxRampLevels = 14;
inline constexpr u32 kRampFloatFormat = 14;
} // namespace MrlLayout

// The texels of a ramp of `width` texels (kind 0-5, from, to, parameter, curve keys as u16): n =
// width / 2 samples then their n forward differences; the last texel of an odd width stays 0.
// `out` holds `width` floats.
void buildMaterialRamp(u32 kind, u32 width, f32 from, f32 to, f32 parameter, const u16 curvePos[8],
                       const u16 curveVal[8], f32* out);

// The shader system's null material, or the render library's own where there is no shader system:
// what anything without a material of its own is drawn with. Never null.
nDraw::Material* defaultMaterial();

class rMaterial : public cResource {
    DV_DECLARE_CLASS(rMaterial)
public:
    rMaterial();
    ~rMaterial() override;

    const char* getExt() override { return "mrl"; }
    // Reads and checks the image, loads and generates the textures. False when the file is refused.
    bool load(DvStream* stream) override;
    // Makes the materials; false at the first block that is refused (those made stay).
    bool postLoad() override;
    void unload() override;

    // The material of block `index`; null past the count or before post-load.
    virtual nDraw::Material* getMaterial(u32 index);
    // The material of that name, or the shader system's null material: never null.
    virtual nDraw::Material* findMaterial(const char* name);
    virtual u32 getMaterialCount();
    virtual u32 getTextureCount();

    // The texture of texture number `number` (1 up): a loaded file texture's, else the generated
    // one; null when it holds neither.
    nDraw::Texture* textureOf(u32 number) const;
    const u8* image() const { return mpImage; }
    u32 imageSize() const { return mImageSize; }

private:
    struct TextureSlot {
        cResource* mpResource = nullptr; // one reference held
        nDraw::Texture* mpGenerated = nullptr;
    };
    // Checks the whole image; the reason of a refusal, or null.
    const char* checkImage() const;
    bool makeMaterial(u32 index);
    u32 word(u32 at) const;

    u8* mpImage = nullptr;
    u32 mImageSize = 0;
    u32 mMaterialCount = 0;
    u32 mTextureCount = 0;
    TextureSlot* mpTextures = nullptr;
    nDraw::Material** mpMaterials = nullptr;
};
