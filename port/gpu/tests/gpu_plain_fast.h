#pragma once

// A pixel routine drawn through a fast device and through a plain one (the reference rasteriser),
// over the same seeded maps, constants and target: the two pictures must be the same bytes. A
// routine's run form is only reached through the fast device, so this is where it is checked
// against the per-pixel entry it stands for.

#include "port/gpu/gpu_device.h"
#include "port/gpu/gpu_routine_support.h"
#include "port/gpu/gpu_shader.h"
#include "port/gpu/tests/gpu_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace port::gpu::testing {

// A texture a routine samples: its format, size and filter (1 point, 2 linear), its address mode;
// the name of its sampler constant.
struct PlainFastMap {
    Format format = Format::A8R8G8B8;
    u32 width = 16, height = 16;
    u32 filter = 1;
    const char* name = nullptr; // "MapN" for map N when null
    bool bound = true;          // false: the sampler is listed, no texture set on it
    bool unitDepths = false;    // R32F: depths z / w of 0-1, now and then the far plane (1)
    u32 slices = 0;             // not 0: a volume texture of this many slices
    u32 address = 3;            // every axis's address mode (3 clamp, 4 border of 0xC0804020)
    u32 addressV = 0;           // not 0: the v axis's address mode instead
    u32 levels = 1;             // a 2D texture's mip levels (more than 1: mip filtered as it filters)
    bool farTexels = false;     // 8-bit: now and then every byte 255 (a depth copy's far plane)
    bool clearRows = false;     // 8-bit: every byte 0 but in every third row and fifth column (a mask
                                // that mostly shadows nothing)
    u32 litRows = 0;            // 8-bit, four bytes: not 0: colour 0 but one byte of one texel in every
                                // this many rows (blue, green, red in turn, the column walking left
                                // from the last), alpha random (a glow black but for a few sparks)
    u32 loneTexels = 0;         // not 0: every texel the bytes of the first but those whose column
                                // and row add up to one less than a multiple of this (a glow dark
                                // but for a few sparks, any format)
    bool loneAlpha = false;     // with loneTexels: the sparks the first texel's bytes but the last
                                // (A8R8G8B8: alpha), which differs
    bool cube = false;          // a cube of `width` texels a side and `levels` levels
    bool signedHalves = false;  // A16B16G16R16F: halves of -2 to 2
    f32 lodBias = 0.0f;         // the sampler's level-of-detail bias
    u32 maxLevel = 0;           // the largest level the sampler reads (0 the full size)
    bool oddHalves = false;     // A16B16G16R16F: now and then an infinity or a not-a-number
    bool nanHalves = false;     // A16B16G16R16F: now and then a not-a-number (no infinities)
    bool snanHalves = false;    // A16B16G16R16F: now and then a signalling not-a-number
    bool noMip = false;         // the mip filter none, whatever the levels
    u32 opaqueLevels = 0;       // a 2D map's first this many levels of alpha 1 at every texel
    bool white = false;         // with opaqueLevels: those levels 1 in every channel, not alpha alone
    u32 openCorner = 0;         // with opaqueLevels: level 1's first (1) or last (2) texel alpha 0
    s32 allBytes = -1;          // 8-bit: not -1, every byte this (128: a velocity map at rest)
    u32 mipFilter = 0;          // with levels: not 0, the mip filter in place of the map's filter
    bool srgbTexture = false;   // the sampler reads the texels as sRGB (its tables linearise them)
};

// A draw of one routine: its words and named constants (each a run of float registers, filled
// from `registers` from register 0 on), its maps by sampler, and the target it draws into.
struct PlainFastDraw {
    std::string routine; // the routine's table name
    std::vector<u32> words;
    std::vector<ShaderConstant> constants;
    std::vector<std::array<f32, 4>> registers;
    std::vector<PlainFastMap> maps;
    Format target = Format::A8R8G8B8;
    u32 width = 40, height = 24;
    // The vertex routine (its table name) and the outputs it writes: the screen quad's hand on
    // (u, v) in input 0; the light screen vertex's the corner (x, y, u) as a clip point in 1.
    std::string vertex = "screenquad";
    u32 vertexOutputs = 3;
    // Drawn as a floor through the lit vertex instead: the world's x and y the target's pixels at
    // depth 0.5, each corner's normal tilted its own way, texture coordinates 0-1, tangents +x; the
    // pixel routine's inputs are the world point, the clip point, the normal, the texture
    // coordinate and the tangent.
    bool litFloor = false;
    // The floor's normals times this: 0 or tiny ones too short to light by, not a number.
    f32 normalScale = 1.0f;
    // The left corners' normals times this as well: 0 under a small normalScale gives normals that
    // grow along a row from too short to light by.
    f32 leftNormalScale = 1.0f;
    // Not empty: the four corners' normals in place of the tilted ones (0 and 1 the left corners, 0
    // and 2 the top ones), before the scales.
    std::vector<std::array<f32, 3>> cornerNormals;
    // Not 0: the quad's vertices also give the second texture coordinate (s, t), (u, v) times it.
    f32 second = 0.0f;
    // Added to the texture coordinate v of the quad's right corners: v changes along a row.
    f32 skew = 0.0f;
    // Not 0: the lit floor's clip w grows by this across its width and down its height (from 1 at
    // its top left), so that its window places change along a row and down it.
    f32 perspective = 0.0f;
    // Not 0: the draw is alpha-tested by this function (1 never ... 8 always) against `alphaRef`.
    u32 alphaFunc = 0, alphaRef = 0;
    // Not empty: in the same frame the quad drawn again over the first with these registers in
    // place of `registers` (laid out alike), a second draw of the same routine.
    std::vector<std::array<f32, 4>> redrawRegisters;
};

// A float register run named `name` from register `reg`.
inline ShaderConstant plainFastFloats(const char* name, u32 reg, u32 count = 1) {
    return {name, ShaderRegisterSet::Float4, reg, count, ShaderDataType::Float};
}

inline u32 plainFastTexelBytes(Format f) {
    switch (f) {
    case Format::A32B32G32R32F:
        return 16;
    case Format::A16B16G16R16F:
    case Format::G32R32F:
        return 8;
    case Format::A1R5G5B5:
    case Format::R5G6B5:
    case Format::A4R4G4B4:
        return 2;
    default:
        return 4;
    }
}

// Texels from `random`, `map.height` rows `pitch` bytes apart: random bytes for 8-bit formats;
// halves of 0-2 (or -2 to 2); floats of depths in front of the eye (-1 to -60), now and then none (-FLT_MAX),
// for R32F, or of 0-1 for its unit depths. `opaque`: every texel's alpha then set to 1 (the other
// channels as they were).
inline void fillPlainFastRows(u8* bits, u32 pitch, const PlainFastMap& map, std::mt19937& random,
                              bool opaque = false) {
    const u32 bytes = plainFastTexelBytes(map.format);
    for (u32 y = 0; y < map.height; ++y) {
        u8* row = bits + y * pitch;
        for (u32 x = 0; x < map.width; ++x) {
            u8* texel = row + x * bytes;
            if (map.format == Format::R32F && map.unitDepths) {
                const f32 z = random() % 6 == 0 ? 1.0f : static_cast<f32>(random() % 100000) / 100000.0f;
                std::memcpy(texel, &z, 4);
            } else if (map.format == Format::R32F) {
                const f32 z =
                    random() % 8 == 0 ? -FLT_MAX : -1.0f - static_cast<f32>(random() % 59000) / 1000.0f;
                std::memcpy(texel, &z, 4);
            } else if (map.format == Format::A16B16G16R16F) {
                for (u32 c = 0; c < 4; ++c) {
                    u16 half = static_cast<u16>(random() % 0x4000);
                    if (map.signedHalves && random() % 2 == 0)
                        half |= 0x8000;
                    if (map.oddHalves && random() % 6 == 0)
                        half = random() % 2 == 0 ? 0x7C00 : 0x7E01;
                    else if (map.nanHalves && random() % 6 == 0)
                        half = 0x7E01;
                    else if (map.snanHalves && random() % 6 == 0)
                        half = static_cast<u16>(0x7C01 | (half & 0x8000));
                    std::memcpy(texel + 2 * c, &half, 2);
                }
            } else if (map.allBytes >= 0 && bytes <= 4) {
                std::memset(texel, map.allBytes, bytes);
            } else if (map.farTexels && random() % 6 == 0) {
                std::memset(texel, 0xFF, bytes);
            } else if (map.clearRows && y % 3 != 0 && x % 5 != 0) {
                std::memset(texel, 0, bytes);
            } else if (map.litRows != 0 && bytes == 4) {
                std::memset(texel, 0, 3);
                texel[3] = static_cast<u8>(random());
                const u32 spark = y / map.litRows;
                if (y % map.litRows == 0 && x == map.width - 1 - (3 * spark) % map.width)
                    texel[spark % 3] = static_cast<u8>(1 + random() % 255);
            } else {
                for (u32 k = 0; k < bytes; ++k)
                    texel[k] = static_cast<u8>(random());
            }
            const u32 every = map.loneTexels;
            if (every != 0 && texel != bits && (x + y) % every != every - 1) {
                std::memcpy(texel, bits, bytes);
            } else if (every != 0 && texel != bits && map.loneAlpha) {
                std::memcpy(texel, bits, bytes - 1);
                texel[bytes - 1] = static_cast<u8>(bits[bytes - 1] ^ 0x80);
            }
            if (!opaque)
                continue;
            if (map.white && map.format == Format::A16B16G16R16F) {
                const u16 one[4] = {0x3C00, 0x3C00, 0x3C00, 0x3C00};
                std::memcpy(texel, one, sizeof one);
            } else if (map.white) {
                std::memset(texel, 0xFF, bytes);
            } else if (map.format == Format::A8R8G8B8 || map.format == Format::A8B8G8R8)
                texel[3] = 0xFF;
            else if (map.format == Format::A1R5G5B5)
                texel[1] |= 0x80;
            else if (map.format == Format::A4R4G4B4)
                texel[1] |= 0xF0;
            else if (map.format == Format::A16B16G16R16F) {
                const u16 one = 0x3C00;
                std::memcpy(texel + 6, &one, 2);
            }
        }
    }
}

// The map's texture from `seed` on `d`, bound to nothing yet: a 2D texture, or a volume of
// `map.slices` slices; null when it cannot be made.
inline BaseTexture* makePlainFastMap(Device& d, const PlainFastMap& map, u32 seed, Held<Texture>& flat,
                                     Held<VolumeTexture>& volume, Held<CubeTexture>& cube) {
    std::mt19937 random(seed);
    if (map.cube) {
        EXPECT_EQ(d.createCubeTexture(map.width, map.levels, 0, map.format, Pool::Managed, cube.out()), kOk);
        for (u32 face = 0; face < 6; ++face) {
            PlainFastMap level = map;
            level.height = map.width;
            for (u32 l = 0; l < map.levels; ++l) {
                LockedRect locked;
                if (cube.get() == nullptr || cube->lockRect(face, l, &locked, nullptr, 0) != kOk)
                    return nullptr;
                fillPlainFastRows(static_cast<u8*>(locked.bits), locked.pitch, level, random);
                EXPECT_EQ(cube->unlockRect(face, l), kOk);
                level.width = level.height = std::max(1u, level.width / 2);
            }
        }
        return cube.get();
    }
    if (map.slices == 0) {
        EXPECT_EQ(
            d.createTexture(map.width, map.height, map.levels, 0, map.format, Pool::Managed, flat.out()),
            kOk);
        PlainFastMap level = map;
        for (u32 l = 0; l < map.levels; ++l) {
            LockedRect locked;
            if (flat.get() == nullptr || flat->lockRect(l, &locked, nullptr, 0) != kOk)
                return nullptr;
            fillPlainFastRows(static_cast<u8*>(locked.bits), locked.pitch, level, random,
                              l < map.opaqueLevels);
            if (map.openCorner != 0 && l == 1) {
                const u32 bytes = plainFastTexelBytes(map.format);
                u8* corner = static_cast<u8*>(locked.bits);
                if (map.openCorner == 2)
                    corner += size_t{level.height - 1} * locked.pitch + size_t{level.width - 1} * bytes;
                std::memset(corner, 0, bytes);
            }
            EXPECT_EQ(flat->unlockRect(l), kOk);
            level.width = std::max(1u, level.width / 2);
            level.height = std::max(1u, level.height / 2);
        }
        return flat.get();
    }
    EXPECT_EQ(d.createVolumeTexture(map.width, map.height, map.slices, 1, 0, map.format, Pool::Managed,
                                    volume.out()),
              kOk);
    LockedBox locked;
    if (volume.get() == nullptr || volume->lockBox(0, &locked, nullptr, 0) != kOk)
        return nullptr;
    for (u32 z = 0; z < map.slices; ++z)
        fillPlainFastRows(static_cast<u8*>(locked.bits) + size_t{z} * locked.slicePitch, locked.rowPitch, map,
                          random);
    EXPECT_EQ(volume->unlockBox(0), kOk);
    return volume.get();
}

// The target's bytes after `draw` on a device with the plain rasteriser or the fast one: the
// target cleared, then a quad over it from the corner (x0, y0) to (x1, y1) of clip space, its
// texture coordinate 0-1 across the target. Given `again`, the frame is drawn a second time, its
// maps read as a later frame reads maps it has read before (the fast device keeps what it made of
// them), and that picture goes there.
inline std::vector<u8> drawPlainFast(bool plain, const PlainFastDraw& draw, u32 seed, const f32 quad[4],
                                     std::vector<u8>* again = nullptr) {
    std::vector<u8> picture;
    AdapterConfig config;
    config.plainRasteriser = plain;
    config.rasterThreads = plain ? 0 : 3;
    Held<Adapter> adapter;
    *adapter.out() = createAdapter(config);
    Held<Device> device;
    PresentParameters p = windowedParameters(draw.width, draw.height);
    EXPECT_EQ(adapter->createDevice(0, 1, 1, 0x46, &p, device.out()), kOk);
    if (device.get() == nullptr)
        return picture;
    Device& d = *device.get();
    std::vector<Held<Texture>> flats(draw.maps.size());
    std::vector<Held<VolumeTexture>> volumes(draw.maps.size());
    std::vector<Held<CubeTexture>> cubes(draw.maps.size());
    std::vector<BaseTexture*> textures(draw.maps.size(), nullptr);
    for (size_t i = 0; i < draw.maps.size(); ++i) {
        if (!draw.maps[i].bound)
            continue;
        textures[i] = makePlainFastMap(d, draw.maps[i], seed * 31u + static_cast<u32>(i), flats[i],
                                       volumes[i], cubes[i]);
        if (textures[i] == nullptr)
            return picture;
    }
    Held<Surface> target;
    EXPECT_EQ(d.createRenderTarget(draw.width, draw.height, draw.target, 0, 0, true, target.out()), kOk);
    ShaderBlobDesc vertexDesc;
    vertexDesc.stage = kVertexStage;
    vertexDesc.routineId = utilityRoutineId(draw.litFloor ? "litmodelvertex" : draw.vertex);
    EXPECT_NE(vertexDesc.routineId, 0u) << draw.vertex;
    vertexDesc.constants = {plainFastFloats("gTargetSize", 0)};
    if (draw.litFloor)
        vertexDesc.constants = {plainFastFloats("gViewProjection", 0, 4),
                                plainFastFloats("gWorldRows", 4, 3)};
    vertexDesc.outputs = {{0, 0}};
    const u32 vertexOutputs = draw.litFloor ? kLitModelVertexOutputs : draw.vertexOutputs;
    for (u32 k = 1; k < vertexOutputs; ++k)
        vertexDesc.outputs.push_back({5, k - 1});
    const std::vector<u32> vertexCode = writeShaderBlob(vertexDesc);
    Held<VertexShader> vertex;
    EXPECT_EQ(d.createVertexShader(vertexCode.data(), static_cast<u32>(vertexCode.size()), vertex.out()),
              kOk);
    ShaderBlobDesc pixelDesc;
    pixelDesc.stage = kPixelStage;
    pixelDesc.routineId = utilityRoutineId(draw.routine);
    EXPECT_NE(pixelDesc.routineId, 0u) << draw.routine;
    pixelDesc.constants = draw.constants;
    for (u32 s = 0; s < draw.maps.size(); ++s)
        pixelDesc.constants.push_back(
            {draw.maps[s].name != nullptr ? draw.maps[s].name : "Map" + std::to_string(s),
             ShaderRegisterSet::Sampler, s, 1,
             draw.maps[s].cube          ? ShaderDataType::SamplerCube
             : draw.maps[s].slices != 0 ? ShaderDataType::SamplerVolume
                                        : ShaderDataType::Sampler2D});
    pixelDesc.outputs = {{kUsageColor, 0}};
    pixelDesc.variantWords = draw.words;
    const std::vector<u32> pixelCode = writeShaderBlob(pixelDesc);
    Held<PixelShader> pixel;
    EXPECT_EQ(d.createPixelShader(pixelCode.data(), static_cast<u32>(pixelCode.size()), pixel.out()), kOk);
    const VertexElement litLayout[] = {{0, 0, 2, 0, 0, 0},
                                       {0, 12, 2, 0, 3, 0},
                                       {0, 24, 1, 0, 5, 0},
                                       {0, 32, 3, 0, 6, 0},
                                       {kVertexElementEndStream, 0, 17, 0, 0, 0}};
    // x, y, u, v; with the second coordinate (s, t, 0, 0) and a register of zeros after them, as
    // the filters' quads give them.
    const bool second = draw.second != 0.0f;
    const u32 stride = second || draw.litFloor ? 48 : 16;
    const VertexElement one[] = {{0, 0, 3, 0, 0, 0}, {kVertexElementEndStream, 0, 17, 0, 0, 0}};
    const VertexElement three[] = {{0, 0, 3, 0, 0, 0},
                                   {0, 16, 3, 0, 5, 0},
                                   {0, 32, 3, 0, 5, 1},
                                   {kVertexElementEndStream, 0, 17, 0, 0, 0}};
    const VertexElement* layout = draw.litFloor ? litLayout : second ? three : one;
    Held<VertexDeclaration> declaration;
    EXPECT_EQ(d.createVertexDeclaration(layout, declaration.out()), kOk);
    Held<VertexBuffer> buffer;
    EXPECT_EQ(d.createVertexBuffer(stride * 4, 0, 0, Pool::Managed, buffer.out()), kOk);
    if (vertex.get() == nullptr || pixel.get() == nullptr || declaration.get() == nullptr ||
        buffer.get() == nullptr || target.get() == nullptr)
        return picture;
    const f32 u0 = (quad[0] + 1.0f) / 2.0f, u1 = (quad[2] + 1.0f) / 2.0f;
    const f32 v0 = (1.0f - quad[1]) / 2.0f, v1 = (1.0f - quad[3]) / 2.0f;
    const f32 corners[16] = {quad[0], quad[1],       u0,      v0, quad[0],        quad[3], u0,
                             v1,      quad[2],       quad[1], u1, v0 + draw.skew, quad[2], quad[3],
                             u1,      v1 + draw.skew};
    // The floor: corner k at the quad's corner in pixels, (u, v) as above.
    const f32 w = static_cast<f32>(draw.width), h = static_cast<f32>(draw.height);
    f32 floor[4][12];
    for (u32 k = 0; k < 4; ++k) {
        const f32* c = corners + 4 * k;
        const f32 tilt = 0.3f * static_cast<f32>(k) - 0.45f;
        // Corners 0 and 1 are the left ones.
        const f32 scale = k < 2 ? draw.normalScale * draw.leftNormalScale : draw.normalScale;
        const std::array<f32, 3> normal =
            draw.cornerNormals.empty() ? std::array<f32, 3>{tilt, -tilt * 0.5f, 1.0f} : draw.cornerNormals[k];
        const f32 corner[12] = {(c[0] + 1.0f) / 2.0f * w,
                                (1.0f - c[1]) / 2.0f * h,
                                0.0f,
                                normal[0] * scale,
                                normal[1] * scale,
                                normal[2] * scale,
                                c[2],
                                c[3],
                                1.0f,
                                0.0f,
                                0.0f,
                                1.0f};
        std::copy(corner, corner + 12, floor[k]);
    }
    void* at = nullptr;
    EXPECT_EQ(buffer->lock(0, 0, &at, 0), kOk);
    if (draw.litFloor)
        std::memcpy(at, floor, sizeof floor);
    else
        for (u32 k = 0; k < 4; ++k) {
            const f32* corner = corners + 4 * k;
            const f32 vertex[12] = {corner[0],
                                    corner[1],
                                    corner[2],
                                    corner[3],
                                    corner[2] * draw.second,
                                    corner[3] * draw.second,
                                    0.0f,
                                    0.0f,
                                    0.0f,
                                    0.0f,
                                    0.0f,
                                    0.0f};
            std::memcpy(static_cast<u8*>(at) + k * stride, vertex, stride);
        }
    EXPECT_EQ(buffer->unlock(), kOk);
    std::vector<u8>* into = &picture;
    for (u32 frame = 0; frame < (again != nullptr ? 2u : 1u); ++frame, into = again) {
        EXPECT_EQ(d.beginScene(), kOk);
        EXPECT_EQ(d.setRenderTarget(0, target.get()), kOk);
        d.clear(0, nullptr, ClearFlag::kTarget, 0xFF204060u, 1.0f, 0);
        d.setRenderState(RenderState::CullMode, 1);
        d.setRenderState(RenderState::ZEnable, 0);
        d.setRenderState(RenderState::AlphaTestEnable, draw.alphaFunc != 0 ? 1 : 0);
        d.setRenderState(RenderState::AlphaFunc, draw.alphaFunc);
        d.setRenderState(RenderState::AlphaRef, draw.alphaRef);
        d.setViewport({0, 0, draw.width, draw.height, 0.0f, 1.0f});
        const f32 size[4] = {static_cast<f32>(draw.width), static_cast<f32>(draw.height), 1.0f / draw.width,
                             1.0f / draw.height};
        if (draw.litFloor) {
            // World pixels to clip space at depth 0.5; the world rows the identity.
            const f32 toClip[16] = {2.0f / w, 0,         0,    draw.perspective / w,
                                    0,        -2.0f / h, 0,    draw.perspective / h,
                                    0,        0,         0,    0,
                                    -1,       1,         0.5f, 1};
            const f32 rows[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
            d.setVertexShaderConstantF(0, toClip, 4);
            d.setVertexShaderConstantF(4, rows, 3);
        } else {
            d.setVertexShaderConstantF(0, size, 1);
        }
        d.setVertexShader(vertex.get());
        d.setVertexDeclaration(declaration.get());
        d.setPixelShader(pixel.get());
        if (!draw.registers.empty())
            d.setPixelShaderConstantF(0, draw.registers[0].data(), static_cast<u32>(draw.registers.size()));
        for (u32 s = 0; s < draw.maps.size(); ++s) {
            if (!draw.maps[s].bound)
                continue;
            d.setTexture(s, textures[s]);
            d.setSamplerState(s, SamplerState::MagFilter, draw.maps[s].filter);
            d.setSamplerState(s, SamplerState::MinFilter, draw.maps[s].filter);
            if (draw.maps[s].levels > 1)
                d.setSamplerState(s, SamplerState::MipFilter,
                                  draw.maps[s].noMip            ? 0u
                                  : draw.maps[s].mipFilter != 0 ? draw.maps[s].mipFilter
                                                                : draw.maps[s].filter);
            if (draw.maps[s].srgbTexture)
                d.setSamplerState(s, SamplerState::SrgbTexture, 1);
            d.setSamplerState(s, SamplerState::AddressU, draw.maps[s].address);
            const u32 addressV = draw.maps[s].addressV != 0 ? draw.maps[s].addressV : draw.maps[s].address;
            d.setSamplerState(s, SamplerState::AddressV, addressV);
            d.setSamplerState(s, SamplerState::AddressW, draw.maps[s].address);
            if (draw.maps[s].address == 4 || addressV == 4)
                d.setSamplerState(s, SamplerState::BorderColor, 0xC0804020u);
            if (draw.maps[s].lodBias != 0.0f)
                d.setSamplerState(s, SamplerState::MipMapLodBias, std::bit_cast<u32>(draw.maps[s].lodBias));
            if (draw.maps[s].maxLevel != 0)
                d.setSamplerState(s, SamplerState::MaxMipLevel, draw.maps[s].maxLevel);
        }
        d.setStreamSource(0, buffer.get(), 0, stride);
        EXPECT_EQ(d.drawPrimitive(PrimitiveType::TriangleStrip, 0, 2), kOk);
        if (!draw.redrawRegisters.empty()) {
            d.setPixelShaderConstantF(0, draw.redrawRegisters[0].data(),
                                      static_cast<u32>(draw.redrawRegisters.size()));
            EXPECT_EQ(d.drawPrimitive(PrimitiveType::TriangleStrip, 0, 2), kOk);
        }
        EXPECT_EQ(d.endScene(), kOk);
        void* bits = nullptr;
        u32 pitch = 0;
        EXPECT_EQ(target->lockRect(&bits, &pitch, 0), kOk);
        if (bits == nullptr)
            return picture;
        const u32 rowBytes = draw.width * plainFastTexelBytes(draw.target);
        for (u32 y = 0; y < draw.height; ++y)
            into->insert(into->end(), static_cast<const u8*>(bits) + y * pitch,
                         static_cast<const u8*>(bits) + y * pitch + rowBytes);
        target->unlockRect();
    }
    return picture;
}

// A named block of float registers for layOutPlainFast: its name, its registers and the rows it
// starts with (the rest random).
struct PlainFastBlock {
    const char* name;
    u32 count;
    std::vector<std::array<f32, 4>> rows;
};
// `blocks` laid out one after another from the draw's next register: each a constant of its name,
// its rows as given, the rest random in -1 to 1 (from `seed`).
inline void layOutPlainFast(PlainFastDraw& draw, const std::vector<PlainFastBlock>& blocks, u32 seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<f32> unit(-1.0f, 1.0f);
    for (const PlainFastBlock& b : blocks) {
        draw.constants.push_back(plainFastFloats(b.name, static_cast<u32>(draw.registers.size()), b.count));
        for (u32 k = 0; k < b.count; ++k)
            draw.registers.push_back(k < b.rows.size() ? b.rows[k]
                                                       : std::array<f32, 4>{unit(random), unit(random),
                                                                            unit(random), unit(random)});
    }
}

// `draw` through both devices over a few seeds and quads (the whole target, and a part of it
// past its edges): each pair of pictures must be the same bytes.
inline void expectPlainFastAlike(const PlainFastDraw& draw) {
    const f32 quads[][4] = {{-1.0f, 1.0f, 1.0f, -1.0f}, {-1.3f, 0.7f, 0.45f, -1.2f}};
    for (u32 seed = 1; seed <= 3; ++seed)
        for (const auto& quad : quads) {
            const std::vector<u8> plain = drawPlainFast(true, draw, seed, quad);
            std::vector<u8> again;
            const std::vector<u8> fast = drawPlainFast(false, draw, seed, quad, &again);
            ASSERT_FALSE(plain.empty()) << draw.routine;
            for (const auto& [picture, frame] :
                 {std::pair<const std::vector<u8>*, const char*>{&fast, "first"}, {&again, "second"}}) {
                size_t first = 0;
                while (first < plain.size() && first < picture->size() && plain[first] == (*picture)[first])
                    ++first;
                EXPECT_TRUE(plain == *picture)
                    << draw.routine << " seed " << seed << ", " << frame << " frame: first differing byte "
                    << first << " of " << plain.size();
            }
        }
}

// A row of a routine's table: its words (the encode word, a decode word a sampler, then the
// routine's own), its maps by sampler and the targets it draws into.
struct PlainFastCase {
    const char* routine;
    std::vector<u32> words;
    std::vector<PlainFastMap> maps;
    std::vector<Format> targets;
};

// Each case into each of its targets, under the table's constants and registers and the quad's
// second coordinate `second` (PlainFastDraw).
inline void expectPlainFastTable(const std::vector<PlainFastCase>& cases,
                                 const std::vector<ShaderConstant>& constants,
                                 const std::vector<std::array<f32, 4>>& registers, f32 second = 0.0f) {
    for (size_t i = 0; i < cases.size(); ++i)
        for (const Format target : cases[i].targets) {
            PlainFastDraw draw;
            draw.routine = cases[i].routine;
            draw.words = cases[i].words;
            draw.constants = constants;
            draw.registers = registers;
            draw.maps = cases[i].maps;
            draw.target = target;
            draw.second = second;
            SCOPED_TRACE(::testing::Message() << "case " << i << ", " << cases[i].routine << " into format "
                                              << static_cast<u32>(target));
            expectPlainFastAlike(draw);
        }
}

} // namespace port::gpu::testing
