#include "engine/model/leaf/deform_weight_map.h"

#include "engine/core/memory/allocator.h"
#include "engine/core/stream/dv_stream.h"
#include "engine/core/stream/stream_reader.h"
#include "engine/core/stream/stream_writer.h"
#include "engine/render/device/gpu_buffer.h"
#include "engine/render/device/gpu_texture.h"
#include "port/sys/log.h"

#include <bit>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>

DV_DEFINE_CLASS(rDeformWeightMap)

// The lists are written from memory as they are held.
static_assert(std::endian::native == std::endian::little);

namespace {

// The layer array's count sits in a block of its own in front, so the layers stay 16-byte aligned.
constexpr u32 kDwmLayerCountBytes = 16;
// Usage type of the map's textures and buffers: a write-only managed object.
constexpr u32 kDwmUsage = 4;
// Plain lock of the whole object (the map's objects are not dynamic).
constexpr u32 kDwmLockMode = 0;

static_assert(rDeformWeightMap::kHeaderBytes == 0x88);
static_assert(sizeof(rDeformWeightMap::kQuadPositions) == rDeformWeightMap::kQuadBytes);

DvAllocator* dwmTemporaryAllocator() {
    return allocatorTableEntry(kMemTemporary);
}

// Calls `visit` on every setting in file order; load and save share it, so the order is written
// once.
template <class Settings, class Visit> void dwmVisitSettings(Settings& s, Visit&& visit) {
    visit(s.mSetting1);
    visit(s.mSetting2);
    visit(s.mSetting3);
    visit(s.mSetting4);
    visit(s.mSetting5);
    visit(s.mSetting6);
    visit(s.mSetting7);
    visit(s.mSetting8);
    visit(s.mSetting9);
    visit(s.mSetting10);
    visit(s.mSetting11);
    visit(s.mSetting12);
    visit(s.mSetting13);
    visit(s.mSetting14);
    visit(s.mSetting15);
    visit(s.mSetting16);
    visit(s.mSetting17);
    visit(s.mSetting18);
    visit(s.mSetting19);
    visit(s.mSetting20);
    visit(s.mGravity);
    visit(s.mSetting22);
    visit(s.mSetting23);
    visit(s.mSetting24);
    visit(s.mSetting25);
    visit(s.mSetting26);
    visit(s.mSetting27);
    visit(s.mSetting28);
    visit(s.mSetting29);
}

void readDwmSettings(StreamReader& reader, DeformWeightSettings& settings) {
    dwmVisitSettings(settings, [&](auto& field) {
        using Field = std::decay_t<decltype(field)>;
        if constexpr (std::is_same_v<Field, bool>) {
            field = reader.readU32() != 0;
        } else if constexpr (std::is_same_v<Field, f32>) {
            field = reader.readF32();
        } else if constexpr (std::is_same_v<Field, u32>) {
            field = reader.readU32();
        } else if constexpr (std::is_same_v<Field, s32>) {
            field = reader.readS32();
        } else {
            static_assert(std::is_same_v<Field, Vector4>);
            field.x = reader.readF32();
            field.y = reader.readF32();
            field.z = reader.readF32();
            field.w = 0.0f;
        }
    });
}

void writeDwmSettings(StreamWriter& writer, const DeformWeightSettings& settings) {
    dwmVisitSettings(settings, [&](const auto& field) {
        using Field = std::decay_t<decltype(field)>;
        if constexpr (std::is_same_v<Field, bool>) {
            writer.writeU32(field ? 1u : 0u);
        } else if constexpr (std::is_same_v<Field, f32>) {
            writer.writeF32(field);
        } else if constexpr (std::is_same_v<Field, u32>) {
            writer.writeU32(field);
        } else if constexpr (std::is_same_v<Field, s32>) {
            writer.writeS32(field);
        } else {
            static_assert(std::is_same_v<Field, Vector4>);
            writer.writeF32(field.x);
            writer.writeF32(field.y);
            writer.writeF32(field.z);
        }
    });
}

// Bytes the stream holds past the reader's position; a stream that cannot tell its size is bounded
// only by the 32-bit positions streams have.
u64 dwmBytesLeft(StreamReader& reader) {
    DvStream* stream = reader.stream();
    const u64 at = reader.tell();
    const u64 size = stream->isSeekable() ? stream->getSize() : std::numeric_limits<u32>::max();
    return size > at ? size - at : 0;
}

// `count` words from the class's allocator, read from the file; null for none. False when the
// words are not all there or there is no memory.
bool readDwmList(StreamReader& reader, u32 count, u32** out) {
    *out = nullptr;
    if (count == 0)
        return true;
    DvAllocator* allocator = getClassAllocator(&rDeformWeightMap::sDTI);
    auto* words = static_cast<u32*>(allocator->allocate(count * 4u, 16));
    if (!words)
        return false;
    if (reader.read(words, count * 4u) != count * 4u) {
        allocator->free(words);
        return false;
    }
    *out = words;
    return true;
}

// One image: the whole of it from the file into a temporary block, then row by row into the
// texture at its pitch. A texture that cannot be locked drops the rows.
bool readDwmImage(StreamReader& reader, nDraw::Texture* texture, u32 rowNum, u32 rowBytes) {
    const u32 bytes = rowNum * rowBytes;
    if (bytes == 0)
        return true;
    DvAllocator* scratch = dwmTemporaryAllocator();
    auto* block = static_cast<u8*>(scratch->allocate(bytes, 16));
    if (!block)
        return false;
    const bool whole = reader.read(block, bytes) == bytes;
    if (whole) {
        nDraw::LockedRect locked;
        texture->lock(&locked, 0, kDwmLockMode, nullptr);
        if (locked.pointer) {
            // A pitch shorter than a row would write each row over the next.
            if (locked.pitch >= rowBytes)
                for (u32 row = 0; row < rowNum; ++row)
                    std::memcpy(static_cast<u8*>(locked.pointer) + size_t{row} * locked.pitch,
                                block + size_t{row} * rowBytes, rowBytes);
            texture->unlock(0);
        }
    }
    scratch->free(block);
    return whole;
}

// One image read back through a lock, gathered into a temporary block and written. False when the
// texture cannot be read back or there is no memory.
bool writeDwmImage(StreamWriter& writer, nDraw::Texture* texture, u32 rowNum, u32 rowBytes) {
    const u32 bytes = rowNum * rowBytes;
    if (bytes == 0)
        return true;
    if (!texture)
        return false;
    DvAllocator* scratch = dwmTemporaryAllocator();
    auto* block = static_cast<u8*>(scratch->allocate(bytes, 16));
    if (!block)
        return false;
    nDraw::LockedRect locked;
    texture->lock(&locked, 0, kDwmLockMode, nullptr);
    bool ok = false;
    if (locked.pointer) {
        ok = locked.pitch >= rowBytes;
        for (u32 row = 0; ok && row < rowNum; ++row)
            std::memcpy(block + size_t{row} * rowBytes,
                        static_cast<const u8*>(locked.pointer) + size_t{row} * locked.pitch, rowBytes);
        texture->unlock(0);
    }
    if (ok)
        writer.write(block, bytes);
    scratch->free(block);
    return ok;
}

} // namespace

void DeformWeightLayer::release() {
    for (nDraw::Texture*& map : mpMap) {
        if (map)
            map->release();
        map = nullptr;
    }
    if (mpVertices)
        mpVertices->release();
    mpVertices = nullptr;
}

rDeformWeightMap::rDeformWeightMap() {
    mAttr = kAttr;
}

rDeformWeightMap::~rDeformWeightMap() {
    unload();
}

DeformWeightLayer* rDeformWeightMap::allocateLayers(u32 count) {
    const u64 bytes = kDwmLayerCountBytes + u64{count} * sizeof(DeformWeightLayer);
    if (count == 0 || bytes > std::numeric_limits<u32>::max())
        return nullptr;
    auto* block = static_cast<u8*>(getClassAllocator(&sDTI)->allocate(static_cast<u32>(bytes), 16));
    if (!block)
        return nullptr;
    std::memset(block, 0, kDwmLayerCountBytes);
    std::memcpy(block, &count, sizeof(count));
    auto* layers = reinterpret_cast<DeformWeightLayer*>(block + kDwmLayerCountBytes);
    for (u32 i = 0; i < count; ++i)
        new (&layers[i]) DeformWeightLayer();
    return layers;
}

void rDeformWeightMap::freeLayers() {
    if (!mpLayer)
        return;
    getClassAllocator(&sDTI)->free(reinterpret_cast<u8*>(mpLayer) - kDwmLayerCountBytes);
    mpLayer = nullptr;
}

u32 rDeformWeightMap::getLayerCount() const {
    if (!mpLayer)
        return 0;
    u32 count;
    std::memcpy(&count, reinterpret_cast<const u8*>(mpLayer) - kDwmLayerCountBytes, sizeof(count));
    return count;
}

DeformWeightLayer* rDeformWeightMap::getLayer(u32 index) const {
    return index < getLayerCount() ? &mpLayer[index] : nullptr;
}

void rDeformWeightMap::unload() {
    // Layers go from the last to the first.
    for (u32 i = getLayerCount(); i > 0; --i)
        mpLayer[i - 1].release();
    freeLayers();
    if (mpQuad)
        mpQuad->release();
    mpQuad = nullptr;
    mLayerNum = 0;
    DvAllocator* allocator = getClassAllocator(&sDTI);
    allocator->free(mpListA);
    mpListA = nullptr;
    mListANum = 0;
    mTailValue = 0;
    allocator->free(mpListB);
    allocator->free(mpListC);
    mpListB = nullptr;
    mpListC = nullptr;
    mListBNum = 0;
}

namespace {

// Reads one layer into `layer` (all zero). False for a count past the file, a file cut short or
// no memory; what was made stays in the layer for the caller's unload.
bool readDwmLayer(StreamReader& reader, DeformWeightLayer& layer, const char** why) {
    layer.mWord0 = reader.readU32();
    const u32 rowNum = reader.readU32();
    layer.mWord2 = reader.readU32();
    if (reader.hasReadPastEnd()) {
        *why = "a layer cut short";
        return false;
    }
    // The images and S must fit in what is left; a texture takes at most kMaxRowNum rows.
    if (rowNum > rDeformWeightMap::kMaxRowNum ||
        rDeformWeightMap::layerFileBytes(rowNum, 0) - 12 > dwmBytesLeft(reader)) {
        *why = "a layer's row count past the file";
        return false;
    }
    layer.mRowNum = rowNum;
    for (u32 image = 0; rowNum > 0 && image < DeformWeightLayer::kImageNum; ++image) {
        layer.mpMap[image] = new (size_t{16})
            nDraw::Texture(rDeformWeightMap::kTexelsPerRow, rowNum, 1, 1,
                           rDeformWeightMap::imageFormat(image), kDwmUsage, 0, nullptr, nullptr);
        if (!layer.mpMap[image]) {
            *why = "no memory for a texture";
            return false;
        }
    }
    for (u32 image = 0; rowNum > 0 && image < DeformWeightLayer::kImageNum; ++image) {
        if (!readDwmImage(reader, layer.mpMap[image], rowNum, rDeformWeightMap::imageRowBytes(image))) {
            *why = "an image cut short, or no memory for its rows";
            return false;
        }
    }
    const u32 vertexBytes = reader.readU32();
    if (reader.hasReadPastEnd() || vertexBytes > dwmBytesLeft(reader)) {
        *why = "vertex data past the file";
        return false;
    }
    if (vertexBytes == 0)
        return true;
    layer.mpVertices = new nDraw::VertexBuffer(vertexBytes, kDwmUsage, nullptr);
    if (!layer.mpVertices) {
        *why = "no memory for the vertex buffer";
        return false;
    }
    if (u8* to = layer.mpVertices->lock(kDwmLockMode)) {
        const bool whole = reader.read(to, vertexBytes) == vertexBytes;
        layer.mpVertices->unlock();
        if (!whole) {
            *why = "vertex data cut short";
            return false;
        }
        return true;
    }
    // A buffer that cannot be locked drops the data, as a texture does.
    reader.skip(vertexBytes);
    if (reader.hasReadPastEnd()) {
        *why = "vertex data cut short";
        return false;
    }
    return true;
}

} // namespace

bool rDeformWeightMap::load(DvStream* stream) {
    unload();
    if (!stream)
        return false;
    StreamReader reader(stream, kStreamBufferBytes);
    const char* why = nullptr;
    auto refuse = [&](const char* reason) {
        PORT_LOG_WARNING("model", "deform weight map %s refused: %s", mPath, reason);
        unload();
        return false;
    };

    mMagic = reader.readU32();
    mVersion = static_cast<u8>(reader.readU32());
    if (reader.hasReadPastEnd() || mMagic != kMagic || mVersion != kVersion)
        return refuse("wrong magic or version");

    DeformWeightSettings settings = mSettings;
    readDwmSettings(reader, settings);
    mLayerNum = reader.readU32();
    if (reader.hasReadPastEnd())
        return refuse("the header cut short");
    const u32 layerCount = mLayerNum > 0 ? mLayerNum : 1;
    if (u64{layerCount} * kLayerFixedBytes > dwmBytesLeft(reader))
        return refuse("a layer count past the file");
    mpLayer = allocateLayers(layerCount);
    if (!mpLayer)
        return refuse("no memory for the layers");
    for (u32 i = 0; i < layerCount; ++i)
        if (!readDwmLayer(reader, mpLayer[i], &why))
            return refuse(why);

    mTailValue = reader.readU32();
    mListANum = reader.readU32();
    if (reader.hasReadPastEnd() || u64{mListANum} * 4 > dwmBytesLeft(reader))
        return refuse("the first list past the file");
    if (!readDwmList(reader, mListANum, &mpListA))
        return refuse("the first list cut short, or no memory for it");
    mListBNum = reader.readU32();
    if (reader.hasReadPastEnd() || u64{mListBNum} * 8 > dwmBytesLeft(reader))
        return refuse("the second and third lists past the file");
    if (!readDwmList(reader, mListBNum, &mpListB) || !readDwmList(reader, mListBNum, &mpListC))
        return refuse("the second or third list cut short, or no memory for it");

    mpQuad = new nDraw::VertexBuffer(kQuadBytes, kDwmUsage, kQuadPositions);
    if (!mpQuad)
        return refuse("no memory for the quad");
    mSettings = settings;
    return true;
}

bool rDeformWeightMap::save(DvStream* stream) {
    // Without loaded layers there is nothing a reader could take back.
    if (!stream || !mpLayer)
        return false;
    StreamWriter writer(stream, kStreamBufferBytes, kWriterLabels);
    writer.writeU32(kMagic);
    writer.writeU32(mVersion);
    writeDwmSettings(writer, mSettings);
    writer.writeU32(mLayerNum);
    for (u32 i = 0; i < getLayerCount(); ++i) {
        const DeformWeightLayer& layer = mpLayer[i];
        writer.writeU32(layer.mWord0);
        writer.writeU32(layer.mRowNum);
        writer.writeU32(layer.mWord2);
        for (u32 image = 0; image < DeformWeightLayer::kImageNum; ++image)
            if (!writeDwmImage(writer, layer.mpMap[image], layer.mRowNum, imageRowBytes(image)))
                return false;
        const u32 vertexBytes = layer.mpVertices ? layer.mpVertices->mSize : 0;
        writer.writeU32(vertexBytes);
        if (vertexBytes > 0) {
            const u8* from = layer.mpVertices->lock(kDwmLockMode);
            if (!from)
                return false;
            writer.write(from, vertexBytes);
            layer.mpVertices->unlock();
        }
    }
    writer.writeU32(mTailValue);
    writer.writeU32(mListANum);
    if (mListANum > 0)
        writer.write(mpListA, mListANum * 4u);
    writer.writeU32(mListBNum);
    if (mListBNum > 0) {
        writer.write(mpListB, mListBNum * 4u);
        writer.write(mpListC, mListBNum * 4u);
    }
    writer.flush();
    return !writer.hasFailed();
}
