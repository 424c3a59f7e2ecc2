/*
 * Turns an "is" stream into primitives plus a vertex and an index buffer, and writes the same form
 * back. Loading goes one way: primitives straight into their final array, vertex and index bytes
 * into temporary blocks, a check of the primitives against those blocks, then the copy into
 * buffers. All failures after the reader is set up leave through one path that logs the reason and
 * calls clear(), so a half-built state never outlives load. Saving needs no second copy of the
 * data, because it locks the buffers and reads them back. The loaded flag is raised last and gates
 * save.
 */
#include "engine/scene/environment/implicit_surface.h"

#include "engine/core/memory/allocator.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/stream/dv_stream.h"
#include "engine/core/stream/stream_reader.h"
#include "engine/core/stream/stream_writer.h"
#include "engine/render/device/gpu_buffer.h"
#include "engine/render/shader/shader_system.h"
#include "port/sys/log.h"

#include <cstring>
#include <limits>
#include <new>

DV_DEFINE_CLASS(rImplicitSurface)

namespace implicit_surface {

// Buffers of usage 0 (write-only managed); filled with a discarding lock, read back with a plain one.
constexpr u32 kBufferUsage = 0;
constexpr u32 kFillLockMode = 3;
constexpr u32 kReadLockMode = 0;
constexpr u32 kWriterLabels = 16;

// Blocks are allocated and freed through this one lookup, so a block always goes back to the
// allocator category it came from.
DvAllocator* temporaryAllocator() {
    return allocatorTableEntry(kMemTemporary);
}

// A block of the temporary category that frees itself.
class TemporaryBlock {
public:
    // Zero bytes gives a null block without asking the allocator. A null get() therefore means out
    // of memory only when the size was not zero, which is why load tests both.
    explicit TemporaryBlock(u32 bytes)
        : mpBytes(bytes > 0 ? static_cast<u8*>(temporaryAllocator()->allocate(bytes, 16)) : nullptr) {}
    ~TemporaryBlock() {
        if (mpBytes != nullptr)
            temporaryAllocator()->free(mpBytes);
    }
    // Copying is barred because two owners of one pointer would free it twice.
    TemporaryBlock(const TemporaryBlock&) = delete;
    TemporaryBlock& operator=(const TemporaryBlock&) = delete;
    u8* get() const { return mpBytes; }

private:
    u8* mpBytes;
};

// The key is looked up once, at load, and is 0 when no shader system exists at that moment.
// Nothing here resolves it again later.
u32 resolveShaderKey(u32 name) {
    sShader2* shaders = sShader2::spInstance;
    return shaders != nullptr ? shaders->findParameter(name) : 0;
}

// Why a primitive cannot be drawn from the data, or null. Indices are 64-bit sums, so no count
// wraps.
const char* checkPrimitive(const ImplicitSurfacePrimitive& p, const u16* indices, u64 indexNum,
                           u64 vertexBytes) {
    if (p.mIndexCount == 0)
        return nullptr;
    // With 9 indices, start 6 and count 3 pass since 6 + 3 = 9; start 7 is refused. This test must
    // precede the loop, which reads the indices without further bounds checks, and it also keeps a
    // null index block from being touched.
    if (u64{p.mStartIndex} + p.mIndexCount > indexNum)
        return "a primitive's indices past the index data";
    if (p.mVertexStride == 0)
        return "a primitive of vertex stride 0";
    // Whole vertices only, a partial one at the end does not count. 50 bytes at stride 12 give 4
    // vertices, so base vertex 2 with index 1 reaches vertex 3 and passes, while index 2 reaches 4
    // and is refused. The stride was tested for 0 above, so the division is defined.
    const u64 vertexNum = vertexBytes / p.mVertexStride;
    for (u64 i = p.mStartIndex; i < u64{p.mStartIndex} + p.mIndexCount; ++i) {
        u16 index;
        // The data is a plain byte block, so the index is copied out instead of being read through
        // the u16 pointer.
        std::memcpy(&index, indices + i, sizeof index);
        if (u64{p.mBaseVertex} + index >= vertexNum)
            return "a primitive's index past the vertex data";
    }
    return nullptr;
}

// A buffer of `bytes` bytes holding `data`; null (with `why` set) when it cannot be made or filled.
template <class Buffer> Buffer* makeFilledBuffer(const u8* data, u32 bytes, const char** why) {
    // On success the caller owns the reference made here, and clear() gives it back. A buffer that
    // cannot be locked is released before returning, so the caller has nothing to undo.
    auto* buffer = new Buffer(bytes, kBufferUsage, nullptr);
    if (buffer == nullptr) {
        *why = "no memory for a buffer";
        return nullptr;
    }
    u8* to = buffer->lock(kFillLockMode);
    if (to == nullptr) {
        buffer->release();
        *why = "a buffer that cannot be locked";
        return nullptr;
    }
    std::memcpy(to, data, bytes);
    buffer->unlock();
    return buffer;
}

// Writes a buffer's bytes as read back through a lock; false when it cannot be locked.
template <class Buffer> bool writeBuffer(StreamWriter& writer, Buffer* buffer) {
    // A null buffer is written as a size word of 0 with no bytes after it, which load turns back
    // into a null buffer.
    const u32 bytes = buffer != nullptr ? buffer->mSize : 0;
    writer.writeU32(bytes);
    if (bytes == 0)
        return true;
    const u8* from = buffer->lock(kReadLockMode);
    if (from == nullptr)
        return false;
    writer.write(from, bytes);
    buffer->unlock();
    return true;
}

} // namespace implicit_surface

rImplicitSurface::rImplicitSurface() {
    mAttr = kAttr;
}

rImplicitSurface::~rImplicitSurface() {
    clear();
}

// Pointers are nulled and the count zeroed after the release, so a second call, such as the
// destructor's after a refused load, releases nothing twice. The primitive array is freed as raw
// memory with no destructors run.
void rImplicitSurface::clear() {
    if (mpVertexBuffer != nullptr)
        mpVertexBuffer->release();
    if (mpIndexBuffer != nullptr)
        mpIndexBuffer->release();
    if (mpPrimitiveInfo != nullptr)
        getClassAllocator(&sDTI)->free(mpPrimitiveInfo);
    mpVertexBuffer = nullptr;
    mpIndexBuffer = nullptr;
    mpPrimitiveInfo = nullptr;
    mPrimitiveInfoNum = 0;
    mLoaded = false;
}

void rImplicitSurface::registerProperties(DvPropertyList* list) {
    cResource::registerProperties(list);
    list->append(
        DvProperty(this, "mPrimitiveInfoNum", PropertyType::U32, attributesOf(0x10000), &mPrimitiveInfoNum));
}

bool rImplicitSurface::load(DvStream* stream) {
    using namespace implicit_surface;
    namespace F = ImplicitSurfaceFile;
    // A reload starts from empty, so whatever was held is gone even if the new stream is refused.
    clear();
    if (stream == nullptr)
        return false;
    StreamReader reader(stream, kReaderBufferBytes);
    // Logs, empties the resource and returns false, so a check can fail in one return statement.
    // The temporary blocks free themselves on the same way out.
    auto refuse = [&](const char* why) {
        PORT_LOG_WARNING("scene", "implicit surface %s refused: %s", mPath, why);
        clear();
        return false;
    };

    const u32 magic = reader.readU32();
    const u32 version = reader.readU32();
    if (reader.hasReadPastEnd() || magic != F::kMagic || version != F::kVersion)
        return refuse("wrong magic or version");
    const u32 count = reader.readU32();
    if (reader.hasReadPastEnd())
        return refuse("the header cut short");
    // The primitives and the two size words must all be there before anything is allocated.
    if (u64{count} * F::kPrimitiveBytes + 8 > reader.bytesLeft())
        return refuse("a primitive count past the file");
    // Checked apart from the file size because a primitive in memory is a different size from its
    // 44 bytes in the file, and the allocator takes a 32-bit size.
    const u64 arrayBytes = u64{count} * sizeof(ImplicitSurfacePrimitive);
    if (arrayBytes > std::numeric_limits<u32>::max())
        return refuse("a primitive count past what can be allocated");
    if (count > 0) {
        mpPrimitiveInfo = static_cast<ImplicitSurfacePrimitive*>(
            getClassAllocator(&sDTI)->allocate(static_cast<u32>(arrayBytes), 16));
        if (mpPrimitiveInfo == nullptr)
            return refuse("no memory for the primitives");
        mPrimitiveInfoNum = count;
    }
    for (u32 i = 0; i < count; ++i) {
        // The array is raw memory, so each element is constructed in place before its fields are
        // set. The reads must stay in file order, box maximum first, and the two w values are not
        // in the file.
        ImplicitSurfacePrimitive& p = *new (mpPrimitiveInfo + i) ImplicitSurfacePrimitive;
        p.mBoxMax.x = reader.readF32();
        p.mBoxMax.y = reader.readF32();
        p.mBoxMax.z = reader.readF32();
        p.mBoxMax.w = 0.0f;
        p.mBoxMin.x = reader.readF32();
        p.mBoxMin.y = reader.readF32();
        p.mBoxMin.z = reader.readF32();
        p.mBoxMin.w = 0.0f;
        p.mStartIndex = reader.readU32();
        p.mIndexCount = reader.readU32();
        p.mBaseVertex = reader.readU32();
        p.mVertexStride = reader.readU32();
        p.mShaderName = reader.readU32();
        p.mShaderKey = resolveShaderKey(p.mShaderName);
    }

    const u32 vertexBytes = reader.readU32();
    // The 4 extra bytes are the index size word that must still follow: 100 vertex bytes need at
    // least 104 left.
    if (reader.hasReadPastEnd() || u64{vertexBytes} + 4 > reader.bytesLeft())
        return refuse("vertex data past the file");
    TemporaryBlock vertices(vertexBytes);
    if (vertexBytes > 0 && vertices.get() == nullptr)
        return refuse("no memory for the vertex data");
    if (vertexBytes > 0 && reader.read(vertices.get(), vertexBytes) != vertexBytes)
        return refuse("vertex data cut short");
    const u32 indexBytes = reader.readU32();
    if (reader.hasReadPastEnd() || indexBytes > reader.bytesLeft())
        return refuse("index data past the file");
    // Indices are 2 bytes each, so an odd size would end in half an index.
    if (indexBytes % 2 != 0)
        return refuse("index data of an odd size");
    TemporaryBlock indices(indexBytes);
    if (indexBytes > 0 && indices.get() == nullptr)
        return refuse("no memory for the index data");
    if (indexBytes > 0 && reader.read(indices.get(), indexBytes) != indexBytes)
        return refuse("index data cut short");

    // This has to wait until both sizes and the index bytes are known, since the primitives come
    // first in the file. It runs before the buffers are made, so bad ranges cost no device
    // objects.
    for (u32 i = 0; i < count; ++i)
        if (const char* why = checkPrimitive(mpPrimitiveInfo[i], reinterpret_cast<const u16*>(indices.get()),
                                             indexBytes / 2, vertexBytes))
            return refuse(why);

    // Set by makeFilledBuffer whenever it returns null, so the refusals below always have a reason
    // to log.
    const char* why = nullptr;
    if (vertexBytes > 0 && (mpVertexBuffer = makeFilledBuffer<nDraw::VertexBuffer>(
                                vertices.get(), vertexBytes, &why)) == nullptr)
        return refuse(why);
    if (indexBytes > 0 &&
        (mpIndexBuffer = makeFilledBuffer<nDraw::IndexBuffer>(indices.get(), indexBytes, &why)) == nullptr)
        return refuse(why);
    // Raised only once everything is in place; until then isLoaded() and save() treat the resource
    // as empty.
    mLoaded = true;
    return true;
}

bool rImplicitSurface::save(DvStream* stream) {
    using namespace implicit_surface;
    if (stream == nullptr || !mLoaded)
        return false;
    StreamWriter writer(stream, kReaderBufferBytes, kWriterLabels);
    writer.writeU32(ImplicitSurfaceFile::kMagic);
    writer.writeU32(ImplicitSurfaceFile::kVersion);
    writer.writeU32(mPrimitiveInfoNum);
    for (u32 i = 0; i < mPrimitiveInfoNum; ++i) {
        const ImplicitSurfacePrimitive& p = mpPrimitiveInfo[i];
        // Six floats and five words make the 44 bytes load expects, in the same order. The stored
        // name is written, not the key, which is a lookup result of the running shader system.
        for (const f32 v : {p.mBoxMax.x, p.mBoxMax.y, p.mBoxMax.z, p.mBoxMin.x, p.mBoxMin.y, p.mBoxMin.z})
            writer.writeF32(v);
        for (const u32 v : {p.mStartIndex, p.mIndexCount, p.mBaseVertex, p.mVertexStride, p.mShaderName})
            writer.writeU32(v);
    }
    // Vertices go before indices, each behind its size word, matching the order load reads them
    // in.
    if (!writeBuffer(writer, mpVertexBuffer) || !writeBuffer(writer, mpIndexBuffer))
        return false;
    // The writer buffers, so a stream that takes too few bytes may show up only at the flush; the
    // failure flag is read after it.
    writer.flush();
    return !writer.hasFailed();
}
