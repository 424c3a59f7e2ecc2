/*
 * Turns texture files and scene descriptions read from a stream into device textures held by
 * resource objects. A texture load drops what was held, checks the header and the offset table
 * against the stream, picks the mip levels to keep and hands their bytes to the device; a refusal
 * carries its reason back to a log that speaks once a path. The scene kind reads its description
 * through the serializer, builds a render scene and shows one pass's result through the same
 * texture pointer. Both kinds hold counted references and give them up in unload, which load calls
 * first.
 */
#include "engine/render/device/texture_resource.h"

#include "engine/core/memory/allocator.h"
#include "engine/core/reflection/object_serializer.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/stream/dv_stream.h"
#include "engine/core/stream/stream_reader.h"
#include "engine/render/device/texture_file.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/render/execution/render_system.h"
#include "engine/render/scene_system/scene_system.h"
#include "engine/render/scene_system/scene_texture_options.h"
#include "engine/render/shader/shader_system.h"
#include "port/sys/log.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>

DV_DEFINE_CLASS(rTexture)
DV_DEFINE_CLASS(rSceneTexture)

// A texture that cannot be loaded draws as nothing: each one is said once, however often it is
// asked for again.
void reportTextureFailure(const char* path, const char* why) {
    static std::mutex lock;
    static std::set<std::string> reported;
    const std::string name = path != nullptr ? path : "";
    {
        // The lock covers just the set, so other threads do not wait for the log write. A null
        // path counts as an empty one, so resources without a path share a single report, and a
        // second failure of one path stays silent even when its reason differs.
        const std::lock_guard<std::mutex> guard(lock);
        if (!reported.insert(name).second)
            return;
    }
    PORT_LOG_WARNING("render", "the texture %s did not load: %s", name.c_str(), why ? why : "refused");
}

bool isTextureImageFormat(u32 code) {
    const nDraw::TextureFormatInfo* info = nDraw::textureFormatInfo(code);
    return info && port::gpu::formatBitsPerPixel(info->gpuFormat) != 0 &&
           info->gpuFormat != port::gpu::Format::D24S8;
}

bool isRenderTargetFormat(u32 code) {
    // The order of the two tests matters: the format info is read here without a null test because
    // isTextureImageFormat has already found it for the same code.
    return isTextureImageFormat(code) && nDraw::textureFormatInfo(code)->blockBytes == 0;
}

SceneTextureOptions sceneTextureOptions(const char* path) {
    SceneTextureOptions options;
    // Without a scene system the options keep their default values.
    if (sScene* scene = sScene::spInstance) {
        options.mTextureDetail = scene->getTextureDetail(path);
        options.mTextureMipLimit = scene->getTextureMipLimit(path);
    }
    return options;
}

namespace {

constexpr u32 kTexReaderBufferSize = 64 * 1024;
// The quality a resource gets unless its load flags say otherwise: no top level is dropped for it
// beyond the detail setting.
constexpr u32 kSkipQualityBase = 2;
constexpr u32 kMaxSkip = 5;
// Levels whose larger stored dimension is below 512 (bit index 9) are never dropped from the top.
constexpr u32 kLowestDroppableBit = 9;
constexpr u32 kSceneObjectTableSize = 0x10000;
constexpr u16 kSceneFileValue = 1;
constexpr u32 kSceneFollowsScreen = 0x100;
constexpr u32 kScenePostPass = 20;

struct FreeTemporary {
    void operator()(u8* bytes) const { freeToOwner(allocatorTableEntry(kMemTemporary), bytes); }
};
using TemporaryBytes = std::unique_ptr<u8, FreeTemporary>;

// Null when the size does not fit the allocator's 32-bit request or there is no memory.
TemporaryBytes allocateTemporary(u64 size) {
    // Zero is refused as well, so callers need one null test for a bad size and for missing
    // memory.
    if (size == 0 || size > 0xFFFFFFF0u)
        return nullptr;
    return TemporaryBytes(
        static_cast<u8*>(allocatorTableEntry(kMemTemporary)->allocate(static_cast<u32>(size), 16)));
}

// The version word files must carry: the gamma-correct read as the shader system took it from the
// render system (the render system's own flag while there is no shader system yet).
u32 expectedTexVersion() {
    bool gamma = false;
    if (sShader2::spInstance)
        gamma = sShader2::spInstance->gammaCorrectRead();
    else if (sRender::spInstance)
        gamma = sRender::spInstance->mGammaCorrectRead;
    return gamma ? texfile::kTexVersionGamma : texfile::kTexVersionLinear;
}

// Bytes the texture constructor consumes for `levels` levels of a `width` x `height` (x `depth`
// slices for volumes) image starting at the loaded top level.
u64 levelChainBytes(u32 width, u32 height, u32 depth, u32 levels, u32 format, bool volume) {
    u64 total = 0;
    for (u32 level = 0; level < levels; ++level) {
        const nDraw::SurfaceInfo info = nDraw::Texture::getSurfaceInfo(width, height, level, format);
        // Slices halve with each level of a volume and stop at one: a depth of 4 over four levels
        // counts 4, 2, 1 and 1. Other images count one slice a level.
        const u64 slices = volume ? std::max(1u, depth >> level) : 1;
        total += u64{info.rowSize} * info.rowCount * slices;
    }
    return total;
}

nDraw::Texture* newTexture2D(u32 width, u32 height, u32 levels, u32 arrays, u32 format, u32 usage, u32 flags,
                             const void* data) {
    void* memory = nDraw::Texture::operator new(sizeof(nDraw::Texture), 16);
    // Memory is taken and tested apart from the construction, so the constructor does not run when
    // there is none.
    if (!memory)
        return nullptr;
    return new (memory) nDraw::Texture(width, height, levels, arrays, format, usage, flags, nullptr, data);
}

nDraw::Texture* newTextureVolume(u32 width, u32 height, u32 depth, u32 levels, u32 format, const void* data) {
    void* memory = nDraw::Texture::operator new(sizeof(nDraw::Texture), 16);
    if (!memory)
        return nullptr;
    return new (memory) nDraw::Texture(width, height, depth, levels, 1, format, 0, 0, nullptr, data);
}

// The stored levels that are loaded: the first (counted from the top) and how many.
struct LevelChoice {
    u32 first = 0;
    u32 count = 0;
};

// One mask bit a stored level, bit n for the top level; drops top levels by `skip` (keeping one
// level, and every level below 512), then the `smallDrop` smallest sizes.
LevelChoice chooseLevels(u32 storedWidth, u32 storedHeight, u32 levelCount, u32 skip, u32 smallDrop) {
    // With n = 11, eleven levels, a skip of 2 and a small drop of 1, the mask starts as bits 11 to
    // 1. Bits 11 and 10 go first, which leaves bit 9 on top and makes first 2; then bit 1 goes,
    // and the eight bits left give the count.
    const u32 n = nDraw::countMipLevels(std::max(storedWidth, storedHeight));
    u32 mask = 0;
    for (u32 level = 0; level < levelCount; ++level)
        mask |= 1u << (n - level);
    u32 cleared = 0;
    for (u32 bit = n; cleared < skip && cleared + 1 < levelCount && bit >= kLowestDroppableBit; --bit) {
        mask &= ~(1u << bit);
        ++cleared;
    }
    LevelChoice choice;
    // Taken before the small sizes are cleared, so that dropping them cannot move the first level.
    choice.first = mask ? n - static_cast<u32>(std::bit_width(mask) - 1) : n;
    for (u32 bit = 1; bit <= smallDrop && bit < 32; ++bit)
        mask &= ~(1u << bit);
    // The count stays between one level and what the file stores from the first chosen level on,
    // even when the small drop has emptied the mask.
    const u32 room = std::max(levelCount > choice.first ? levelCount - choice.first : 0u, 1u);
    choice.count = std::clamp(static_cast<u32>(std::popcount(mask)), 1u, room);
    return choice;
}

Int2 screenSize() {
    return sRender::spInstance ? sRender::spInstance->mScreenSize : Int2{0, 0};
}

} // namespace

// ---- rTexture ----

rTexture::rTexture() {
    mAttr = 0x1010;
}

rTexture::~rTexture() {
    // The class is named because virtual dispatch no longer reaches a derived unload at this
    // point; a derived destructor has already run its own.
    rTexture::unload();
}

void rTexture::registerProperties(DvPropertyList* list) {
    cResource::registerProperties(list);
    list->append(
        DvProperty(this, "mpTexture", PropertyType::ClassRef, PropertyAttribute::Transient, &mpTexture));
    if (mpTexture)
        mpTexture->registerProperties(list);
}

void rTexture::setTextureSize(u32 width, u32 height, u32 depth) {
    mTextureWidth = width;
    mTextureHeight = height;
    mTextureDepth = depth;
    // The inverses are kept beside the size so that the two cannot drift apart; a zero side stores
    // 0 instead of dividing by zero.
    mInvWidth = width ? 1.0f / static_cast<f32>(width) : 0.0f;
    mInvHeight = height ? 1.0f / static_cast<f32>(height) : 0.0f;
}

bool rTexture::load(DvStream* stream) {
    // The old texture goes before the new file is read, so a failed load leaves the resource empty
    // rather than holding its former image.
    unload();
    const char* why = nullptr;
    if (loadImages(stream, why))
        return true;
    reportTextureFailure(getPath(), why);
    return false;
}

bool rTexture::loadImages(DvStream* stream, const char*& why) {
    // The reason is set ahead of each group of checks, so that any return of false below leaves
    // the right text for load to report. A new check belongs after the reason that describes it.
    why = "no file";
    if (!stream)
        return false;
    const u64 streamSize = stream->getSize();
    StreamReader reader(stream, kTexReaderBufferSize);
    texfile::TexHeader header;
    why = "not a texture file";
    if (reader.read(&header, sizeof header) != sizeof header || header.magic != texfile::kTexMagic)
        return false;
    const texfile::TexDescription file = texfile::unpackTexHeader(header);
    why = "a texture file of another version";
    if (file.version != expectedTexVersion())
        return false;
    const bool cube = file.type == texfile::kTexTypeCube;
    const bool volume = file.type == texfile::kTexTypeVolume;
    why = "a header no device can make";
    if (file.type != texfile::kTexType1D && file.type != texfile::kTexType2D && !volume && !cube)
        return false;
    // A level count past the full chain, no level or no image would index past the level table; a
    // cube is uploaded as six square faces, so it must hold exactly that. What no device can make
    // (a format without storage, a volume past the largest) is refused here rather than failing on
    // the device, where a failure is fatal.
    const u32 chain = nDraw::countMipLevels(std::max(file.width, file.height));
    if (file.levelCount == 0 || file.levelCount > chain || file.imageCount == 0 ||
        !isTextureImageFormat(file.format))
        return false;
    if (volume && std::max({file.width, file.height, file.depth}) > kMaxVolumeExtent)
        return false;
    if (cube && (file.imageCount != texfile::kCubeImageCount || file.width != file.height))
        return false;

    why = "cut short";
    f32 cubeParams[texfile::kCubeParamCount];
    // The cube parameters lie between the header and the offset table, so they must be read here
    // for a cube even though they are stored in the resource later.
    if (cube && reader.read(cubeParams, sizeof cubeParams) != sizeof cubeParams)
        return false;

    const u32 entryCount = file.imageCount * file.levelCount;
    TemporaryBytes tableBytes = allocateTemporary(u64{entryCount} * 4);
    if (!tableBytes || reader.read(tableBytes.get(), entryCount * 4) != entryCount * 4)
        return false;
    const u32* table = reinterpret_cast<const u32*>(tableBytes.get());
    // No offset may pass the end of the stream. The subtraction that sizes the read for flat and
    // volume images relies on this not to wrap.
    for (u32 i = 0; i < entryCount; ++i)
        if (table[i] > streamSize)
            return false;

    const SceneTextureOptions options = sceneTextureOptions(getPath());
    // Worked out in 64 signed bits because the result may be negative, which the clamp turns into
    // no skip. A quality of 2 cancels the base, so a detail of 1 skips one level; a file stored
    // with a size shift of 1 has lost that level already, and the skip becomes 0.
    const s64 skip = s64{options.mTextureDetail} + kSkipQualityBase - getQuality() - file.sizeShift;
    const LevelChoice levels =
        chooseLevels(file.width, file.height, file.levelCount,
                     static_cast<u32>(std::clamp<s64>(skip, 0, kMaxSkip)), options.mTextureMipLimit);
    const u32 width = std::max(1u, file.width >> levels.first);
    const u32 height = std::max(1u, file.height >> levels.first);
    const u32 depth = std::max(1u, file.depth >> levels.first);

    const u64 imageBytes = levelChainBytes(width, height, depth, levels.count, file.format, volume);
    const u32 images = cube ? texfile::kCubeImageCount : 1;
    // The table lists all levels of one image before the next image: with 10 levels and first = 1,
    // face 2 starts at entry 21. The sum is 64 bits wide, so a large offset cannot wrap past the
    // test.
    for (u32 i = 0; i < images; ++i)
        if (table[i * file.levelCount + levels.first] + imageBytes > streamSize)
            return false;

    nDraw::Texture* texture = nullptr;
    if (cube) {
        // The faces may lie apart in the file, so each is sought by its own offset and they are
        // packed one after another, imageBytes apart, for the constructor.
        TemporaryBytes data = allocateTemporary(imageBytes * images);
        if (!data)
            return false;
        for (u32 i = 0; i < images; ++i) {
            reader.seek(static_cast<s32>(table[i * file.levelCount + levels.first]), DvStream::kSeekBegin);
            if (reader.read(data.get() + i * imageBytes, static_cast<u32>(imageBytes)) != imageBytes)
                return false;
        }
        texture = newTexture2D(width, width, levels.count, texfile::kCubeImageCount, file.format, 0,
                               nDraw::Texture::kFlagCube, data.get());
        std::memcpy(mCubeParams, cubeParams, sizeof cubeParams);
    } else {
        // Levels of the first image are read in one piece from the first chosen level to the end
        // of the stream. Getting more than imageBytes is fine, as the constructor takes the levels
        // it was told of from the front; getting less is a failure.
        const u32 start = table[levels.first];
        const u64 rest = streamSize - start;
        TemporaryBytes data = allocateTemporary(rest);
        reader.seek(static_cast<s32>(start), DvStream::kSeekBegin);
        if (!data || reader.read(data.get(), static_cast<u32>(rest)) < imageBytes)
            return false;
        texture = volume ? newTextureVolume(width, height, depth, levels.count, file.format, data.get())
                         : newTexture2D(width, height, levels.count, 1, file.format, 0, 0, data.get());
    }
    why = "the device made no texture";
    if (!texture)
        return false;
    mpTexture = texture;
    // The nominal size is that of the full image, not of the levels loaded, so dropping levels
    // does not change what users of the size see.
    setTextureSize(file.width << file.sizeShift, file.height << file.sizeShift, file.depth << file.sizeShift);
    // Counts the halvings from nominal to loaded size: a file storing 512 with a size shift of 1
    // is nominally 1024, and with first = 1 it loads at 256, an offset of 2.
    mLevelOffset = file.sizeShift + levels.first;
    return true;
}

void rTexture::unload() {
    if (mpTexture) {
        mpTexture->release();
        // Clearing the pointer makes a second unload do nothing, which load, createScene and the
        // chained destructors depend on.
        mpTexture = nullptr;
    }
}

// ---- rSceneTexture ----

rSceneTexture::rSceneTexture() {
    mAttr = 18;
}

rSceneTexture::~rSceneTexture() {
    rSceneTexture::unload();
}

void rSceneTexture::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    list->append(DvProperty::makeStructural(this, PT::Group, "Scene Desc"));
    list->append(DvProperty(this, "mHDR", PT::S32, 0, &mHDR));
    list->append(DvProperty(this, "mAntiAlias", PT::S32, 0, &mAntiAlias));
    list->append(DvProperty(this, "mAttributes", PT::U32, 0, &mAttributes));
    list->append(DvProperty(this, "mWidth", PT::U32, 0, &mWidth));
    list->append(DvProperty(this, "mHeight", PT::U32, 0, &mHeight));
    list->append(DvProperty(this, "mWidthRate", PT::F32, 0, &mWidthRate));
    list->append(DvProperty(this, "mHeightRate", PT::F32, 0, &mHeightRate));
    list->append(DvProperty(this, "mClearColor", PT::Color, 0, &mClearColor));
    list->append(DvProperty::makeStructural(this, PT::GroupEnd, ""));
    rTexture::registerProperties(list);
}

bool rSceneTexture::load(DvStream* stream) {
    unload();
    if (!stream)
        return false;
    ObjectSerializer serializer(kSceneObjectTableSize);
    if (!serializer.loadBinary(stream, kSceneFileValue, this, SerializeMode::Scene))
        return false;
    // The stored width and height are replaced by the screen size times the rates. Half of a 1366
    // wide screen is 683, which rounds up to 684.
    if (mAttributes & kSceneFollowsScreen) {
        const Int2 screen = screenSize();
        // Rounded up to whole 4x4 blocks.
        mWidth = (static_cast<u32>(static_cast<f32>(screen.x) * mWidthRate) + 3) & ~3u;
        mHeight = (static_cast<u32>(static_cast<f32>(screen.y) * mHeightRate) + 3) & ~3u;
    }
    createScene(mWidth, mHeight, mHDR, mAntiAlias, mAttributes, mClearColor);
    return true;
}

bool rSceneTexture::save(DvStream* stream) {
    if (!stream)
        return false;
    if (mAttributes & kSceneFollowsScreen) {
        const Int2 screen = screenSize();
        // The rates are left alone when there is no screen size to divide by. Otherwise 640 on a
        // 1280 wide screen is saved as 0.5, so that load gives the same share of another screen.
        // The members themselves change, not just the saved copy.
        if (screen.x > 0 && screen.y > 0) {
            mWidthRate = static_cast<f32>(mWidth) / static_cast<f32>(screen.x);
            mHeightRate = static_cast<f32>(mHeight) / static_cast<f32>(screen.y);
        }
    }
    ObjectSerializer serializer(kSceneObjectTableSize);
    return serializer.saveBinary(stream, kSceneFileValue, this, SerializeMode::Scene, &rSceneTexture::sDTI);
}

void rSceneTexture::unload() {
    // Releases the reference to the pass result first, then the scene it came from.
    rTexture::unload();
    if (mpScene) {
        mpScene->release();
        mpScene = nullptr;
    }
}

void rSceneTexture::createScene(u32 width, u32 height, s32 hdr, s32 antiAlias, u32 attributes,
                                u32 clearColor) {
    unload();
    mpScene = new nDraw::Scene(width, height, static_cast<u32>(hdr), static_cast<u32>(antiAlias), attributes,
                               0.0f, clearColor, 1, 3, 0);
    if (!mpScene)
        return;
    // setTexture does not count references, so one is added here for the release in unload to
    // balance. The size comes from the result itself and may differ from the one asked for.
    // Without a result the scene is still held and the texture pointer stays null.
    nDraw::Texture* result = mpScene->getPassResult(kScenePostPass);
    setTexture(result);
    if (result) {
        result->tryAddRef();
        setTextureSize(result->getWidth(), result->getHeight(), 0);
    }
}
