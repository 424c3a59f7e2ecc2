/*
 * Creates the scene's built-in textures, lists the texture parameters of the shader package and
 * writes the scene-wide constants into a draw context. Fonts, the default cube and the compare
 * texture are loaded as resources, and the scene keeps both the resource and its own reference to
 * the texture; the others are computed texel by texel. The sScene constructor creates the textures
 * and then builds the list, and the destructor releases the textures. setSceneParameters later
 * binds the default cube from them.
 */
#include "engine/render/scene_system/scene_system.h"

#include "engine/app/resource/resource_manager.h"
#include "engine/core/math/random.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/execution/render_system.h"
#include "engine/render/shader/shader_file.h"
#include "engine/render/shader/shader_system.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// The system textures, the texture infos and the scene-wide constants.

namespace {

constexpr u32 kFormatARGB8 = 39;
constexpr u32 kFormatG16R16 = 12;
constexpr u32 kFlagsLookup = 16;
constexpr u32 kFlagsCubeLookup = 24;
// A fixed seed gives the same noise texture on every run.
constexpr u32 kNoiseSeed = 12345;

// Shader parameters of the scene constants.
constexpr u32 kTestBlockParam = 350;
constexpr u32 kTestTextureParam = 794;
constexpr u32 kMaskBlockParam = 584;
constexpr u32 kDefaultCubeParam = 861;
constexpr u32 kGammaReadParam = 982, kGammaReadOnParam = 983;

// Asks for an immediate load because createSystemTextures takes the texture from the resource
// straight away. Without a resource manager the result is null.
rTexture* loadSystemTexture(const char* path) {
    sResource* resources = sResource::mpInstance;
    if (resources == nullptr)
        return nullptr;
    return static_cast<rTexture*>(resources->create(&rTexture::sDTI, path, ResourceLoadFlag::LoadNow));
}

// The resource's texture with a reference of our own, or null.
nDraw::Texture* takeTexture(rTexture* resource) {
    // tryAddRef can refuse; the result is then null rather than a texture on which the scene holds
    // no reference.
    nDraw::Texture* texture = resource != nullptr ? resource->getTexture() : nullptr;
    return texture != nullptr && texture->tryAddRef() ? texture : nullptr;
}

// Writes level 0 (of face `face` for a cube) row by row; a lock without memory leaves it unwritten.
template <class Texel> void fillLevel(nDraw::Texture* texture, u32 face, Texel texel) {
    if (texture == nullptr)
        return;
    nDraw::LockedRect locked;
    // Subresources are numbered face by face, with all levels of a face together: in a texture
    // with 7 levels, level 0 of face 2 is index 14.
    const u32 index = face * texture->getLevelCount();
    texture->lock(&locked, index, 0, nullptr);
    if (locked.pointer == nullptr)
        return;
    auto* rows = static_cast<u8*>(locked.pointer);
    for (u32 y = 0; y < texture->getHeight(); ++y) {
        // Steps by the locked pitch because rows may be padded beyond their texels. Each texel is
        // written as 32 bits, so the format must have four bytes per texel.
        auto* row = reinterpret_cast<u32*>(rows + size_t{y} * locked.pitch);
        for (u32 x = 0; x < texture->getWidth(); ++x)
            row[x] = texel(x, y);
    }
    texture->unlock(index);
}

nDraw::Texture* makeTexture(u32 size, u32 arrayCount, u32 format, u32 flags) {
    return new nDraw::Texture(size, size, 1, arrayCount, format, 0, flags, nullptr, nullptr);
}

// Channels are not masked, so each must lie in 0 to 255 or it spills into its neighbour. Red 255
// with alpha 255 and the rest 0 gives 0xFFFF0000.
u32 sceneTexel(u32 red, u32 green, u32 blue, u32 alpha) {
    return (alpha << 24) | (red << 16) | (green << 8) | blue;
}

// Red takes the low half, so red 65535 with green 0 gives 0x0000FFFF; a larger red would run into
// green.
u32 sceneTexelG16R16(u32 red, u32 green) {
    return (green << 16) | red;
}

// The integer part of (a / 2 + 1/2) x 255; texels outside the disc are clamped to the byte.
u32 decodeChannel(f32 a) {
    // An input of 0 becomes 127.5 and is cut to 127, and 1 becomes 255. The clamp comes before the
    // cast because converting a negative float to u32 is undefined.
    return static_cast<u32>(std::clamp((a * 0.5f + 0.5f) * 255.0f, 0.0f, 255.0f));
}

// The Lambert azimuthal equal-area decode of the texel at (row, column).
u32 normalDecodeTexel(u32 row, u32 column) {
    // Dividing by 255 puts the outermost texels exactly on the edge: column 0 gives -2 and column
    // 255 gives 2.
    const f32 u = static_cast<f32>(column) / 255.0f * 4.0f - 2.0f;
    const f32 v = static_cast<f32>(row) / 255.0f * 4.0f - 2.0f;
    const f32 f = u * u + v * v;
    // Outside the disc f <= 4 there is no normal; the square root of 0 keeps those texels finite.
    const f32 s = std::sqrt(std::max(0.0f, 1.0f - f / 4.0f));
    // At row 0, column 0, u and v are both -2, so f is 8 and s is 0. Red and green become 127,
    // blue starts from -3 and is clamped to 0, and the texel is 0xFF7F7F00.
    return sceneTexel(decodeChannel(u * s), decodeChannel(v * s), decodeChannel(1.0f - f / 2.0f), 255);
}

} // namespace

// The font and the default cube are required: if either fails to load, the function returns and
// the remaining textures are not made. A failed compare or detail font only leaves its own slot
// null.
void sScene::createSystemTextures() {
    rTexture*& font = mpSystemTextureResources[kResourceSystemFont];
    rTexture*& cube = mpSystemTextureResources[kResourceDefaultCube];
    font = loadSystemTexture("system\\texture\\sysfont_AM_NOMIP");
    if (font == nullptr)
        return;
    cube = loadSystemTexture("system\\texture\\DefaultCube_CM");
    if (cube == nullptr)
        return;
    mpSystemTextures[kTextureSystemFont] = takeTexture(font);
    mpSystemTextures[kTextureDefaultCube] = takeTexture(cube);
    rTexture*& compare = mpSystemTextureResources[kResourceCompare];
    compare = loadSystemTexture("system\\texture\\compare_BM_NOMIP");
    mpSystemTextures[kTextureCompare] = takeTexture(compare);

    nDraw::Texture*& decode = mpSystemTextures[kTextureNormalDecode];
    decode = makeTexture(256, 1, kFormatARGB8, kFlagsLookup);
    // fillLevel passes the column first while the decoder takes the row first, hence the swap.
    fillLevel(decode, 0, [](u32 x, u32 y) { return normalDecodeTexel(y, x); });

    nDraw::Texture*& axis = mpSystemTextures[kTextureAxisColorCube];
    axis = makeTexture(1, 6, kFormatARGB8, kFlagsCubeLookup);
    // Faces go in pairs, one pair to an axis: red for 0 and 1, green for 2 and 3, blue for 4 and
    // 5. Alpha is 0.
    static constexpr u32 kAxisColours[6] = {0x00FF0000u, 0x00FF0000u, 0x0000FF00u,
                                            0x0000FF00u, 0x000000FFu, 0x000000FFu};
    for (u32 face = 0; face < 6; ++face)
        fillLevel(axis, face, [face](u32, u32) { return kAxisColours[face]; });

    nDraw::Texture*& origins = mpSystemTextures[kTextureCubeFaceOrigins];
    origins = makeTexture(1, 6, kFormatG16R16, kFlagsCubeLookup);
    for (u32 face = 0; face < 6; ++face) {
        // Lays the six faces out as a grid of 3 columns and 2 rows and stores each face's corner
        // in 16 bits. Face 4 is column 1, row 1, so red is 21845 and green is 32767.
        const u32 red = static_cast<u32>(static_cast<f32>(face % 3) * 0.33333334f * 65535.0f);
        const u32 green = static_cast<u32>(static_cast<f32>(face / 3) * 0.5f * 65535.0f);
        fillLevel(origins, face, [=](u32, u32) { return sceneTexelG16R16(red, green); });
    }

    nDraw::Texture*& texels = mpSystemTextures[kTextureCubeFaceTexelCoords];
    texels = makeTexture(64, 6, kFormatG16R16, kFlagsCubeLookup);
    constexpr f32 kBorder = 0.0f;
    // Spreads the indices 0 to 63 over the full 16-bit range: 0 stays 0, 1 becomes 1040 and 63
    // becomes 65535. With a border of 0 the clamp changes nothing.
    const auto coordinate = [=](u32 i) {
        const f32 c = std::clamp(static_cast<f32>(i), kBorder, 63.0f - kBorder);
        return static_cast<u32>(c / 63.0f * 65535.0f);
    };
    for (u32 face = 0; face < 6; ++face)
        fillLevel(texels, face, [&](u32 x, u32 y) { return sceneTexelG16R16(coordinate(x), coordinate(y)); });

    static constexpr u32 kPlain[3] = {0xFFFFFFFFu, 0xFF808080u, 0x00000000u};
    // Relies on three consecutive texture slots starting at kTextureWhite, in the order of kPlain:
    // white, mid grey, all zero.
    for (u32 i = 0; i < 3; ++i) {
        nDraw::Texture*& plain = mpSystemTextures[kTextureWhite + i];
        plain = makeTexture(1, 1, kFormatARGB8, 0);
        fillLevel(plain, 0, [i](u32, u32) { return kPlain[i]; });
    }

    nDraw::Texture*& noise = mpSystemTextures[kTextureNoise];
    noise = makeTexture(32, 1, kFormatARGB8, kFlagsLookup);
    XorShiftRandom random(kNoiseSeed);
    // Takes one byte of each random number and repeats it in all four channels, so 0x7F becomes
    // 0x7F7F7F7F. The generator is captured by reference so that it advances from texel to texel.
    fillLevel(noise, 0, [&](u32, u32) { return ((random.next() >> 8) & 0xFFu) * 0x01010101u; });

    nDraw::Texture*& dither = mpSystemTextures[kTextureDither];
    dither = makeTexture(4, 1, kFormatARGB8, kFlagsLookup);
    // Sixteen distinct thresholds, evenly 16 apart from 8 to 248, indexed by row and then column.
    static constexpr u8 kDither[4][4] = {
        {8, 200, 56, 248}, {136, 72, 184, 120}, {40, 232, 24, 216}, {168, 104, 152, 88}};
    fillLevel(dither, 0, [](u32 x, u32 y) { return kDither[y][x] * 0x01010101u; });

    rTexture*& detail = mpSystemTextureResources[kResourceDetailSystemFont];
    detail = loadSystemTexture("system\\texture\\detail_sysfont_AM_NOMIP");
    mpSystemTextures[kTextureDetailSystemFont] = takeTexture(detail);
}

// Starts again from zero on each call, so a repeated call does not append duplicates. Without a
// shader system or a loaded package the list stays empty.
void sScene::collectTextureInfos() {
    mTextureInfoNum = 0;
    const sShader2* shaders = sShader2::spInstance;
    const rShader2* package = shaders != nullptr ? shaders->mpShader : nullptr;
    if (package == nullptr)
        return;
    // Object 0 is no package object: the table starts at 1.
    for (u32 index = 1; index < package->getObjectNum(); ++index) {
        const MfxObject object = package->getObject(index);
        const char* name = object.name();
        // Value objects (kind 1) are the texture parameters.
        if (name == nullptr || name[0] == 0 || object.kind() != ShaderObjectKind::kValue)
            continue;
        // More named texture parameters than the list holds are left out.
        if (mTextureInfoNum == kTextureInfoCount)
            break;
        TextureInfo& info = mTextureInfos[mTextureInfoNum++];
        info.mName = name;
        // Keeps the position in the package's table, not in this list; the two differ once an
        // object has been skipped.
        info.mParamIndex = index;
    }
}

// A constant block that cannot be allocated is skipped, and the other parameters are still set.
void sScene::setSceneParameters(cDraw* ctx) {
    if (ctx == nullptr)
        return;
    if (f32* block = ctx->allocConstants(kTestBlockParam)) {
        // Four rows of four floats, 64 bytes in all; mTestType fills the fourth place of the
        // direction's row. The order here is the layout of the block.
        const f32 values[16] = {mTestParam.x,     mTestParam.y,     mTestParam.z,     mTestParam.w,
                                mTestDirection.x, mTestDirection.y, mTestDirection.z, mTestType,
                                mTestColor.x,     mTestColor.y,     mTestColor.z,     mTestColor.w,
                                mDummyColor.x,    mDummyColor.y,    mDummyColor.z,    mDummyColor.w};
        std::memcpy(block, values, sizeof(values));
    }
    // Without a test texture the parameter is reset only if it still holds a value, which avoids a
    // needless write.
    if (mpTestTexture != nullptr)
        ctx->setTexture(kTestTextureParam, mpTestTexture->getTexture());
    else if (ctx->param(kTestTextureParam).value != 0)
        ctx->setParameter(kTestTextureParam, 0, 0);
    if (f32* block = ctx->allocConstants(kMaskBlockParam)) {
        // The bits are copied with memcpy because assigning the integer to a float would store the
        // number 4294967296 instead of the pattern. Only the first four bytes of the block are
        // written.
        const u32 allBits = 0xFFFFFFFFu;
        std::memcpy(block, &allBits, sizeof(allBits));
    }
    ctx->setTexture(kDefaultCubeParam, mpSystemTextures[kTextureDefaultCube]);
    // Without a render system the parameter falls back to its own entry, the same as with
    // gamma-correct reading turned off.
    const sRender* render = sRender::spInstance;
    ctx->setParameterEntry(kGammaReadParam, render != nullptr && render->mGammaCorrectRead ? kGammaReadOnParam
                                                                                           : kGammaReadParam);
}
