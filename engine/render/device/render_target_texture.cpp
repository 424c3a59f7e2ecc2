/*
 * Turns the 16-byte description of a render target into a GPU texture and writes a held texture
 * back as such a description. Loading checks the header, works out a size in pixels from the
 * current screen and passes it to createTarget, which picks format, flags and array count from the
 * texture type and the file name and then builds the texture. Saving runs the same conversion
 * backwards. Both directions read the screen size from the render system at the moment of the
 * call. The old texture is dropped before anything is checked, so a failed load leaves none held.
 */
#include "engine/render/device/render_target_texture.h"

#include "engine/core/stream/dv_stream.h"
#include "engine/render/device/texture_file.h"
#include "engine/render/execution/render_system.h"

#include <algorithm>
#include <cstring>
#include <new>

DV_DEFINE_CLASS(rRenderTargetTexture)

namespace {

// Used in both directions: createTarget makes textures with this usage, and save compares against
// it to set the renderTarget mark that load insists on.
constexpr u32 kTargetUsage = 2;
constexpr u32 kNormalMapFormat = 39;
constexpr u32 kNormalMapFlags = 0xB0F000;  // decode mode 15, encode mode 11
constexpr u32 kCubeTargetFlags = 0x408008; // cube, decode mode 8, encode mode 4

// Without a render system the screen counts as 0 by 0, and a screen-relative size then comes out
// as 0.
Int2 currentScreenSize() {
    return sRender::spInstance ? sRender::spInstance->mScreenSize : Int2{0, 0};
}

// The path's file name without folder and extension, in upper case and split at "_-0123456789",
// has the token "NM", "PM" or "DM".
bool namesNormalMapTarget(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/')
            name = p + 1;
    char token[cResource::kPathSize];
    u32 length = 0;
    for (const char* p = name;; ++p) {
        const char c = *p;
        // A token is compared only when a separator or the end is reached, so it must match whole.
        // For "wall_nm01.rtex" the tokens are "WALL" at '_' and "NM" at '0', which matches;
        // "normal.rtex" gives only "NORMAL" and fails at the dot.
        if (c == 0 || c == '.' || std::strchr("_-0123456789", c) != nullptr) {
            token[length] = 0;
            if (std::strcmp(token, "NM") == 0 || std::strcmp(token, "PM") == 0 ||
                std::strcmp(token, "DM") == 0)
                return true;
            // Tested after the comparison, so the last token before the extension counts too.
            if (c == 0 || c == '.')
                return false;
            length = 0;
            continue;
        }
        // Characters past the buffer are dropped, which keeps one byte free for the terminator
        // written above.
        if (length + 1 < sizeof token)
            token[length++] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
}

} // namespace

rRenderTargetTexture::rRenderTargetTexture() {
    mAttr = 16;
}

rRenderTargetTexture::~rRenderTargetTexture() {
    // Naming the base class makes this a direct call, with no virtual dispatch during destruction.
    rTexture::unload();
}

bool rRenderTargetTexture::load(DvStream* stream) {
    unload();
    texfile::RtexHeader header;
    if (!stream) {
        reportTextureFailure(getPath(), "no file");
        return false;
    }
    if (stream->read(&header, sizeof header) != sizeof header) {
        reportTextureFailure(getPath(), "cut short (a render-target description is 16 bytes)");
        return false;
    }
    const texfile::RtexDescription file = texfile::unpackRtexHeader(header);
    // Only the low 16 bits of the version word are compared with the version.
    if (header.magic != texfile::kRtexMagic || (header.versionWord & 0xFFFF) != texfile::kRtexVersion ||
        !file.renderTarget) {
        reportTextureFailure(getPath(), "not a render-target description");
        return false;
    }
    const Int2 screen = currentScreenSize();
    u32 width = file.width;
    u32 height = file.height;
    u32 levels = file.levelCount;
    if (file.screenRelative) {
        // The stored size is a fraction in units of kRtexFractionUnit: half that unit on a
        // 1280-wide screen gives 640. The result is cut to a whole pixel and masked to the width
        // of the size field.
        width = static_cast<u32>(static_cast<f32>(file.width) / texfile::kRtexFractionUnit *
                                 static_cast<f32>(screen.x)) &
                texfile::kSizeFieldMax;
        height = static_cast<u32>(static_cast<f32>(file.height) / texfile::kRtexFractionUnit *
                                  static_cast<f32>(screen.y)) &
                 texfile::kSizeFieldMax;
        setTextureSize(width, height, 0);
    } else {
        // Records the size given in the file, before the loop below reduces the local copies.
        setTextureSize(width, height, 0);
        // Fitted to the screen; the level count stays at least 1 (0 would ask for a full chain).
        while ((width > static_cast<u32>(screen.x) || height > static_cast<u32>(screen.y)) &&
               width + height > 0) {
            // Both sides halve together until both fit, each step using up one level. On a 1280 by
            // 720 screen, 2048 by 1024 with 3 levels becomes 1024 by 512 with 2.
            width /= 2;
            height /= 2;
            if (levels > 1)
                --levels;
        }
    }
    if (createTarget(file.type, width, height, levels, file.format, file.screenRelative))
        return true;
    reportTextureFailure(getPath(), "its type, format or size makes no render target");
    return false;
}

bool rRenderTargetTexture::save(DvStream* stream) {
    if (!stream || !mpTexture)
        return false;
    texfile::RtexDescription file;
    file.type = mpTexture->getTextureType();
    file.screenRelative = (mpTexture->getMiscFlags() & nDraw::Texture::kFlagScreenRelative) != 0;
    file.renderTarget = mpTexture->UsageType == kTargetUsage;
    const Int2 screen = currentScreenSize();
    if (file.screenRelative && screen.x > 0 && screen.y > 0) {
        // The inverse of load's scaling: 640 pixels on a 1280-wide screen are stored as half of
        // kRtexFractionUnit. The screen test above keeps a zero out of the division.
        file.width = static_cast<u32>(static_cast<f32>(mTextureWidth) / static_cast<f32>(screen.x) *
                                      texfile::kRtexFractionUnit);
        file.height = static_cast<u32>(static_cast<f32>(mTextureHeight) / static_cast<f32>(screen.y) *
                                       texfile::kRtexFractionUnit);
    } else {
        file.width = mTextureWidth;
        file.height = mTextureHeight;
    }
    file.levelCount = mpTexture->getLevelCount();
    file.arrayCount = mpTexture->getArrayCount();
    file.format = mpTexture->getFormat();
    file.depth = mTextureDepth;
    const texfile::RtexHeader header = texfile::packRtexHeader(file);
    return stream->write(&header, sizeof header) == sizeof header;
}

bool rRenderTargetTexture::createTarget(u32 type, u32 width, u32 height, u32 levelCount, u32 format,
                                        bool screenRelative) {
    unload();
    u32 flags = screenRelative ? nDraw::Texture::kFlagScreenRelative : 0;
    u32 arrays = 1;
    if (type == nDraw::Texture::kType2D && namesNormalMapTarget(mPath)) {
        // Replaces the caller's format before the format check below, so that check sees this one.
        // The name comes from mPath, which must be set before the call.
        format = kNormalMapFormat;
        flags |= kNormalMapFlags;
    } else if (type == nDraw::Texture::kTypeCube) {
        // Cube faces are square, so the caller's height is ignored; the six array entries are the
        // faces.
        height = width;
        arrays = 6;
        flags = kCubeTargetFlags;
    } else if (type != nDraw::Texture::kType1D && type != nDraw::Texture::kType2D) {
        return false;
    }
    // A code past the format table has no device format to make the target in; a compressed or
    // depth format, or more levels than the chain, no device makes as a colour target (and a device
    // failure is fatal).
    if (!isRenderTargetFormat(format) || levelCount > nDraw::countMipLevels(std::max(width, height)))
        return false;
    // Allocation and construction are separate steps, so a failed allocation returns false before
    // a constructor runs on null.
    void* memory = nDraw::Texture::operator new(sizeof(nDraw::Texture), 16);
    if (!memory)
        return false;
    setTexture(new (memory) nDraw::Texture(width, height, levelCount, arrays, format, kTargetUsage, flags,
                                           nullptr, nullptr));
    return true;
}
