/*
 * Reads, checks and writes a skinned collision mesh stored as consecutive blocks: a header of
 * counts, vertex data, triangles, binds, attributes, the joint map, then the parts. load empties
 * the resource, measures the counts against the bytes left, fills the private vectors, and only
 * then sets the public counts and pointers that look into them. validate runs last, over those
 * public members. A failed load leaves the counts zero and the pointers null. save writes the
 * blocks in the order load reads them, so a change of layout has to be made in both.
 */
#include "engine/collision/dynamic_sbc_resource.h"

#include "engine/core/stream/dv_stream.h"
#include "engine/core/stream/stream_reader.h"
#include "engine/core/stream/stream_writer.h"

#include <cstring>

DV_DEFINE_CLASS(rDynamicSbc)

namespace {

constexpr u32 kDscBufferBytes = 4096;

// A zero count writes nothing, which keeps the null that an empty vector may give from reaching
// the writer.
void writeBlock(StreamWriter& writer, const void* data, u64 bytes) {
    if (bytes != 0)
        writer.write(data, static_cast<u32>(bytes));
}

// Fills `out` with `count` records of `size` bytes; false when the file ends first.
template <class T> bool readBlock(StreamReader& reader, std::vector<T>& out, u32 count, u32 size) {
    out.resize(count);
    // Narrowing this to 32 bits below loses nothing, because load has already checked the block
    // against the bytes left, which come from a 32-bit size.
    const u64 bytes = u64{count} * size;
    return bytes == 0 || reader.read(out.data(), static_cast<u32>(bytes)) == bytes;
}

} // namespace

rDynamicSbc::rDynamicSbc() {
    // unload does not touch the map, so this fill is what makes a resource that has loaded nothing
    // map no joint.
    std::memset(mJointBindMap, kNoBind, sizeof(mJointBindMap));
    mAttr = 18;
}

rDynamicSbc::~rDynamicSbc() {
    unload();
}

void rDynamicSbc::unload() {
    // The pointers look into the vectors' storage and loops run by the counts, so all three are
    // cleared together.
    mVertexNum = mTriangleNum = mBindNum = mAttributeNum = mDscPartNum = 0;
    mpTriangles = nullptr;
    mpJointIndices = nullptr;
    mpVertices = nullptr;
    mpWeights = nullptr;
    mpBinds = nullptr;
    mpAttributes = nullptr;
    mpDscParts = nullptr;
    mTriangles = {};
    mJointIndices = {};
    mVertices = {};
    mWeights = {};
    mBinds = {};
    mAttributes = {};
    mParts = {};
    mPartIndices = {};
}

// Stops at the first zero after the first weight and ignores what follows it: (0.6, 0.4, 0, 0.2)
// gives 2. The first weight is not tested, so the result is never 0.
u32 rDynamicSbc::usedWeights(const Vector4& w) {
    if (w.y == 0.0f)
        return 1;
    if (w.z == 0.0f)
        return 2;
    return w.w == 0.0f ? 3 : 4;
}

bool rDynamicSbc::load(DvStream* stream) {
    unload();
    if (stream == nullptr)
        return false;
    StreamReader reader(stream, kDscBufferBytes);
    const u32 magic = reader.readU32();
    const u32 version = reader.readU32();
    if (reader.hasReadPastEnd() || magic != kMagic || version != kVersion)
        return false;
    const u32 vertices = reader.readU32(), triangles = reader.readU32(), binds = reader.readU32();
    const u32 attributes = reader.readU32(), parts = reader.readU32();
    const u32 size = stream->getSize(), at = reader.tell();
    // The comparison keeps the unsigned subtraction from wrapping when the position is past the
    // size.
    const u64 left = size > at ? size - at : 0;
    // Every block and each part's 8-byte head must fit in what is left before anything is sized.
    const u64 blocks = u64{vertices} * (4 + 16 + 16) + u64{triangles} * 8 + u64{binds} * 80 +
                       u64{attributes} * 32 + kJointMapBytes + u64{parts} * 8;
    // With 3 vertices and one each of triangle, bind, attribute and part, blocks is 108 + 8 + 80 +
    // 32 + 256 + 8 = 492, so 491 bytes left are refused. The 64-bit sum keeps huge counts from
    // wrapping round to a small total.
    if (reader.hasReadPastEnd() || blocks > left)
        return false;
    bool ok = readBlock(reader, mJointIndices, vertices * 4, 1) &&
              readBlock(reader, mVertices, vertices, 16) && readBlock(reader, mWeights, vertices, 16) &&
              readBlock(reader, mTriangles, triangles, 8) && readBlock(reader, mBinds, binds, 80) &&
              readBlock(reader, mAttributes, attributes, 32) &&
              reader.read(mJointBindMap, kJointMapBytes) == kJointMapBytes;
    mParts.resize(ok ? parts : 0);
    mPartIndices.resize(mParts.size());
    // The bytes for the parts, heads included. With 496 left in the example above this is 496 -
    // 484 = 12: one head of 8 and one index of 4.
    u64 partBytesLeft = left - (blocks - u64{parts} * 8);
    for (u32 i = 0; ok && i < parts; ++i) {
        mParts[i].mPartId = reader.readU32();
        const u32 n = reader.readU32();
        // Cannot wrap: the first check reserved room for every head, and each pass leaves room for
        // the heads still to come.
        partBytesLeft -= 8;
        // This part's indices, and the heads of the parts after it, must still fit.
        if (reader.hasReadPastEnd() || u64{n} * 4 + u64{parts - 1 - i} * 8 > partBytesLeft) {
            ok = false;
            break;
        }
        partBytesLeft -= u64{n} * 4;
        ok = readBlock(reader, mPartIndices[i], n, 4);
        mParts[i].mpTriangleIndex = mPartIndices[i].data();
        mParts[i].mTriangleIndexNum = n;
    }
    if (!ok || reader.hasReadPastEnd()) {
        unload();
        return false;
    }
    mVertexNum = vertices;
    mTriangleNum = triangles;
    mBindNum = binds;
    mAttributeNum = attributes;
    mDscPartNum = parts;
    // The flat byte list is viewed as rows of four, so byte 4v + k is read as [v][k].
    mpJointIndices = reinterpret_cast<const u8(*)[4]>(mJointIndices.data());
    mpVertices = mVertices.data();
    mpWeights = mWeights.data();
    mpTriangles = mTriangles.data();
    mpBinds = mBinds.data();
    mpAttributes = mAttributes.data();
    mpDscParts = mParts.data();
    if (!validate()) {
        unload();
        return false;
    }
    return true;
}

bool rDynamicSbc::validate() const {
    // Joint slots past the used weights go unchecked, so code that reads them has to stop at
    // usedWeights as well. Without binds a mesh with vertices fails, since the first slot is
    // always tested.
    for (u32 v = 0; v < mVertexNum; ++v)
        for (u32 k = 0, used = usedWeights(mpWeights[v]); k < used; ++k)
            if (mpJointIndices[v][k] >= mBindNum)
                return false;
    for (u32 t = 0; t < mTriangleNum; ++t) {
        const DscTriangle& tri = mpTriangles[t];
        if (tri.mAttributeIndex >= mAttributeNum)
            return false;
        for (u16 v : tri.mVertex)
            if (v >= mVertexNum)
                return false;
    }
    // 0xFF is accepted before the range test, so it means no bind whatever the bind count.
    for (u8 b : mJointBindMap)
        if (b != kNoBind && b >= mBindNum)
            return false;
    for (u32 p = 0; p < mDscPartNum; ++p)
        for (u32 i = 0; i < mpDscParts[p].mTriangleIndexNum; ++i)
            if (mpDscParts[p].mpTriangleIndex[i] >= mTriangleNum)
                return false;
    return true;
}

bool rDynamicSbc::save(DvStream* stream) {
    if (stream == nullptr)
        return false;
    StreamWriter writer(stream, kDscBufferBytes, kDscBufferBytes);
    writer.writeU32(kMagic);
    writer.writeU32(kVersion);
    for (u32 count : {mVertexNum, mTriangleNum, mBindNum, mAttributeNum, mDscPartNum})
        writer.writeU32(count);
    writeBlock(writer, mJointIndices.data(), u64{mVertexNum} * 4);
    writeBlock(writer, mVertices.data(), u64{mVertexNum} * 16);
    writeBlock(writer, mWeights.data(), u64{mVertexNum} * 16);
    writeBlock(writer, mTriangles.data(), u64{mTriangleNum} * 8);
    writeBlock(writer, mBinds.data(), u64{mBindNum} * 80);
    writeBlock(writer, mAttributes.data(), u64{mAttributeNum} * 32);
    writer.write(mJointBindMap, kJointMapBytes);
    for (u32 p = 0; p < mDscPartNum; ++p) {
        writer.writeU32(mParts[p].mPartId);
        writer.writeU32(mParts[p].mTriangleIndexNum);
        writeBlock(writer, mPartIndices[p].data(), u64{mParts[p].mTriangleIndexNum} * 4);
    }
    return true;
}
