/*
 * Turns arrays of words into a shader key made of two independent hashes, and supplies the system
 * object that registers itself as the current instance, copies the renderer's gamma setting and
 * holds a null material. Platform queries read the renderer's feature level afresh on each call
 * and map it to a name.
 */
#include "engine/render/shader_system.h"

#include "engine/core/fatal.h"
#include "engine/core/property_list.h"
#include "engine/render/material.h"
#include "engine/render/render_system.h"
#include "port/sys/log.h"

#include <algorithm>
#include <cstring>

DV_DEFINE_CLASS(sShader2)

sShader2* sShader2::spInstance = nullptr;

namespace {

constexpr u32 kFnvOffset = 0x811C9DC5u;
constexpr u32 kFnvPrime = 16777619u;
constexpr u32 kKeyWordMask = 0x14DA14DAu;

} // namespace

// The CRC takes each word high byte first, while the multiply-then-xor hash takes the masked word
// low byte first. For 0x11223344 the CRC sees 11 22 33 44 and the hash sees 9E 27 F8 05. With a
// count of zero, both seeds come back unchanged and the words are not read.
ShaderKey shaderKeyFromWords(const u32* words, u32 count) {
    ShaderKey key;
    u32 hash = kFnvOffset;
    u32 crc = 0xFFFFFFFFu;
    for (u32 i = 0; i < count; ++i) {
        const u32 w = words[i];
        const u8 bigEndian[4] = {static_cast<u8>(w >> 24), static_cast<u8>(w >> 16), static_cast<u8>(w >> 8),
                                 static_cast<u8>(w)};
        crc = crc32UpdateBytes(bigEndian, 4, crc);
        const u32 v = w ^ kKeyWordMask;
        for (u32 b = 0; b < 4; ++b)
            hash = (hash * kFnvPrime) ^ ((v >> (8 * b)) & 0xFF);
    }
    key.mHash = hash;
    key.mCrc = crc;
    return key;
}

sShader2::sShader2(const char*, bool) {
    setThreadSafe(true);
    spInstance = this;
    // Copied once, so the renderer must exist before this object; otherwise the flag stays false.
    mGammaCorrect = sRender::spInstance != nullptr && sRender::spInstance->mGammaCorrectRead;
    mpNullMaterial = new nDraw::MaterialNull();
}

sShader2::~sShader2() {
    if (mpNullMaterial != nullptr)
        mpNullMaterial->release();
    // A later instance may have taken the pointer and must keep it.
    if (spInstance == this)
        spInstance = nullptr;
}

void sShader2::registerProperties(DvPropertyList* list) {
    cSystem::registerProperties(list);
}

void sShader2::reset() {}

void sShader2::move() {}

s32 sShader2::getPlatform() {
    return currentPlatform();
}

const char* sShader2::getPlatformName(s32 platform) {
    return platformName(platform == -1 ? getPlatform() : platform);
}

const char* sShader2::getPlatformSuffix() {
    return "rf";
}

s32 sShader2::currentPlatform() {
    return sRender::spInstance != nullptr ? sRender::spInstance->mFeatureLevel : 2;
}

const char* sShader2::platformName(s32 platform) {
    // With no renderer, -1 becomes level 2 and so "DX9".
    if (platform == -1)
        platform = currentPlatform();
    switch (platform) {
    case 0:
    case 1:
    case 2:
        return "DX9";
    case 3:
        return "DX10";
    case 4:
        return "DX101";
    case 5:
        return "DX11";
    case 6:
        return "X360";
    case 7:
        return "PS3";
    case 9:
        return "VITA";
    default:
        return "Undefined";
    }
}

u16 sShader2::previousViewConstantCount() {
    return 48;
}
