/*
 * Turns a model file into a resource: tables in one memory block, GPU buffers and referenced
 * materials. load copies the stream into scratch memory, checkFile tests its offsets, counts and
 * links and notes them in an Image, and build makes the native records from that without testing
 * again, so a new field that build relies on needs its test in checkFile. postLoad then fetches
 * the material resource and binds a material to each name. unload undoes all of it and is also the
 * cleanup for a load that fails halfway.
 */
#include "engine/model/base/model_resource.h"

#include "engine/app/resource/resource_manager.h"
#include "engine/core/memory/allocator.h"
#include "engine/core/reflection/property.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/stream/dv_stream.h"
#include "engine/core/stream/stream_reader.h"
#include "engine/render/device/gpu_buffer.h"
#include "engine/render/draw/draw_records.h"
#include "engine/render/material/material.h"
#include "engine/render/material/material_resource.h"
#include "engine/render/shader/shader_file.h"
#include "engine/render/shader/shader_system.h"
#include "port/sys/log.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

DV_DEFINE_CLASS(rModel)

namespace L = ModLayout;

namespace {

// memcpy works at any alignment, and the value is taken in the machine's own byte order; word and
// real below do the same. None of the three tests the offset, so the caller must already know that
// it lies inside the data.
u16 half(const u8* file, u64 at) {
    u16 value;
    std::memcpy(&value, file + at, 2);
    return value;
}
u32 word(const u8* file, u64 at) {
    u32 value;
    std::memcpy(&value, file + at, 4);
    return value;
}
f32 real(const u8* file, u64 at) {
    f32 value;
    std::memcpy(&value, file + at, 4);
    return value;
}

// The draw state a batch shares: technique, vertex base, material, vertex format and stride.
bool sameDrawState(const u8* a, const u8* b) {
    // Bits 12 to 23 of the parts word are the material, bits 16 to 29 of the state word the stride
    // and vertex format. Parts number, LOD mask, sort bias and skin kind are masked out, so
    // primitives that differ only in those still share a batch.
    constexpr u32 kMaterialBits = 0xFFFu << 12;
    constexpr u32 kFormatAndStride = (0x3Fu << 24) | (0xFFu << 16);
    return word(a, L::kTechnique) == word(b, L::kTechnique) &&
           word(a, L::kVertexBase) == word(b, L::kVertexBase) &&
           (word(a, L::kPartsWord) & kMaterialBits) == (word(b, L::kPartsWord) & kMaterialBits) &&
           (word(a, L::kStateWord) & kFormatAndStride) == (word(b, L::kStateWord) & kFormatAndStride);
}

// Vertex format numbers name the package's vertex formats in package order.
ShaderParamHandle layoutOfFormat(u32 format) {
    sShader2* shader = sShader2::spInstance;
    if (shader == nullptr || shader->mpShader == nullptr)
        return 0;
    // Counts vertex formats alone, because kind() is tested before seen goes up: format 2 gives
    // the third vertex format of the package, whatever objects lie between. Object 0 is passed
    // over, and a result of 0 means no such format was found.
    u32 seen = 0;
    for (u32 i = 1; i < shader->objectCount(); ++i)
        if (shader->mpShader->getObject(i).kind() == ShaderObjectKind::kVertexFormat && seen++ == format)
            return shader->getHandle(i);
    return 0;
}

// A result of 0 can mean a zero reference, no shader system or a technique that was not found;
// bindPrimitiveMaterial treats them alike.
ShaderParamHandle resolveTechnique(u32 reference) {
    sShader2* shader = sShader2::spInstance;
    return shader != nullptr && reference != 0 ? shader->findParameter(reference) : 0;
}

constexpr u64 kIndexRun = 256;

// The largest of the indices [first, end), whole runs read from their maxima.
u32 highestIndex(const u8* indices, const std::vector<u16>& runHighest, u64 first, u64 end) {
    // Indices before the first run boundary and after the last one are read singly. For first =
    // 100 and end = 1000 that is 100 to 255, then runs 1 and 2 from their maxima, then 768 to 999.
    u32 highest = 0;
    u64 i = first;
    for (; i < end && i % kIndexRun != 0; ++i)
        highest = std::max<u32>(highest, half(indices, 2 * i));
    for (; i + kIndexRun <= end; i += kIndexRun)
        highest = std::max<u32>(highest, runHighest[i / kIndexRun]);
    for (; i < end; ++i)
        highest = std::max<u32>(highest, half(indices, 2 * i));
    return highest;
}

DvAllocator* modelAllocator() {
    return getClassAllocator(&rModel::sDTI);
}

DvAllocator* scratchAllocator() {
    return allocatorTableEntry(kMemTemporary);
}

} // namespace

// Where each section of a checked file lies.
struct rModel::Image {
    u64 size = 0;
    // The joint, parts and vertex offsets stay 0 when their section is absent, and the matching
    // count or size is then 0 too, so test that before using the offset.
    u32 joints = 0, primitives = 0, materials = 0, parts = 0, bounds = 0;
    u32 vertexBytes = 0, indexNum = 0;
    u64 jointAt = 0, partsAt = 0, materialAt = 0, primitiveAt = 0, boundsAt = 0, vertexAt = 0, indexAt = 0;
    u64 gpuAt = 0;
    u32 gpuPresent = 0;
    u64 gpuPrimAt = 0, normalAt = 0, positionAt = 0;
    u32 normalBytes = 0, positionBytes = 0;
    u64 blockBytes = 0;
};

rModel::rModel() {
    mAttr = ResourceAttr::Native;
    // 255 marks a number that no joint has; a table of zeros would send all numbers to joint 0.
    std::fill(std::begin(mJointNoTable), std::end(mJointNoTable), L::kNoJoint);
}

rModel::~rModel() {
    unload();
}

void rModel::registerProperties(DvPropertyList* list) {
    cResource::registerProperties(list);
    const u32 bookkeeping = PropertyAttribute::Bookkeeping;
    list->append(DvProperty(this, "mJointNum", PropertyType::U32, bookkeeping, &mJointNum));
    list->append(DvProperty(this, "mPrimitiveNum", PropertyType::U32, bookkeeping, &mPrimitiveNum));
    list->append(DvProperty(this, "mPolygonNum", PropertyType::U32, bookkeeping, &mPolygonNum));
    list->append(DvProperty(this, "mVertexNum", PropertyType::U32, bookkeeping, &mVertexNum));
    list->append(DvProperty(this, "mIndexNum", PropertyType::U32, bookkeeping, &mIndexNum));
    list->append(DvProperty(this, "mMaterialNum", PropertyType::U32, bookkeeping, &mMaterialNum));
}

// Returns null when the file is accepted and otherwise the reason for the log. image is filled
// along the way, so it is complete only on null. Nothing is read through an offset from the file
// before place or an explicit test has shown that it lies inside.
const char* rModel::checkFile(const u8* file, u64 size, Image& image) {
    if (size < L::kFirstSectionAt)
        return "shorter than its header";
    if (word(file, 0) != L::kMagic)
        return "not a model file";
    if (half(file, L::kVersionAt) != L::kVersion)
        return "not of version 210";
    image.size = size;
    image.joints = half(file, L::kJointNum);
    image.primitives = half(file, L::kPrimitiveNum);
    image.materials = half(file, L::kMaterialNum);
    image.parts = word(file, L::kPartsNum);
    image.bounds = word(file, L::kBoundsCountAt);
    image.vertexBytes = word(file, L::kVertexBytes);
    image.indexNum = word(file, L::kIndexNum);
    // Joint indices are bytes, 255 meaning none.
    if (image.joints > L::kMaxJoints)
        return "more than 255 joints";

    // The reader only moves forward: each section at or after the end of the one before, and
    // inside the file. Sizes are 64-bit so that no count wraps them.
    u64 end = L::kFirstSectionAt;
    const char* why = nullptr;
    // Checks one section and moves end past it. The first failure is kept; later calls still run
    // but read only the header's offset fields, so the result can wait until all sections are
    // placed. With end at 132, a section of 100 bytes at 200 is accepted despite the gap and moves
    // end to 300.
    auto place = [&](u32 offsetField, u64 bytes, const char* before, const char* past) -> u64 {
        const u64 at = word(file, offsetField);
        if (why == nullptr && at < end)
            why = before;
        else if (why == nullptr && at + bytes > size)
            why = past;
        end = at + bytes;
        return at;
    };
    const u64 J = image.joints, P = image.primitives, M = image.materials, B = image.bounds;
    // A joint takes 152 bytes, a 24-byte record and two 64-byte matrices, and the number table
    // adds 256 once, so two joints make a section of 560. Without joints the header's offset is
    // ignored.
    if (J > 0)
        image.jointAt =
            place(L::kJointOffset, J * (L::kJointBytes + 2 * L::kMatrixBytes) + L::kJointTableBytes,
                  "joint section overlaps the header", "joint section past the end of the file");
    if (image.parts > 0)
        image.partsAt =
            place(L::kPartsOffset, u64{image.parts} * L::kPartsBytes,
                  "parts section before the end of the one before", "parts section past the end of the file");
    image.materialAt = place(L::kMaterialOffset, M * L::kMaterialNameBytes,
                             "material section before the end of the one before",
                             "material section past the end of the file");
    // Primitives and bounds share one header offset, with the bounds directly behind the last
    // primitive, so they are measured as one section.
    image.primitiveAt = place(L::kPrimitiveOffset, P * L::kPrimitiveBytes + B * L::kBoundsBytes,
                              "primitive section before the end of the one before",
                              "primitives or bounds past the end of the file");
    image.boundsAt = image.primitiveAt + P * L::kPrimitiveBytes;
    if (image.vertexBytes > 0)
        image.vertexAt =
            place(L::kVertexOffset, image.vertexBytes, "vertex data before the end of the one before",
                  "vertex data past the end of the file");
    image.indexAt =
        place(L::kIndexOffset, u64{image.indexNum} * 2, "index data before the end of the one before",
              "index data past the end of the file");
    image.gpuAt = place(L::kGpuUpdateOffset, 4, "GPU-update section before the end of the one before",
                        "GPU-update section past the end of the file");
    if (why != nullptr)
        return why;
    image.gpuPresent = word(file, image.gpuAt);
    if (image.gpuPresent != 0) {
        // Size, P values, then two streams each behind its own size word.
        u64 at = image.gpuAt + 4;
        // Needs room for the size word, P values and the size word of the normal stream, 20 bytes
        // for three primitives. The stream itself can be measured only once its size word has been
        // read.
        if (at + 4 + 4 * P + 4 > size)
            return "GPU-update section past the end of the file";
        image.gpuPrimAt = at + 4;
        at = image.gpuPrimAt + 4 * P;
        image.normalBytes = word(file, at);
        image.normalAt = at + 4;
        // The extra 4 covers the size word of the position stream, which is read next.
        if (image.normalAt + image.normalBytes + 4 > size)
            return "normal-update stream past the end of the file";
        at = image.normalAt + image.normalBytes;
        image.positionBytes = word(file, at);
        image.positionAt = at + 4;
        if (image.positionAt + image.positionBytes > size)
            return "position-update stream past the end of the file";
    }

    // Joints: links inside the table, the number table matching the records, no parent cycle.
    if (J > 0) {
        // The table lies behind the records and both matrix arrays. It has 256 entries, so a joint
        // number, being a byte, can index it whatever its value.
        const u8* joints = file + image.jointAt;
        const u8* table = joints + J * (L::kJointBytes + 2 * L::kMatrixBytes);
        for (u32 i = 0; i < J; ++i) {
            const u8* joint = joints + i * L::kJointBytes;
            for (u32 link : {L::kJointParent, L::kJointMirror})
                if (joint[link] != L::kNoJoint && joint[link] >= J)
                    return "a joint links past the joint count";
            if (table[joint[L::kJointNo]] != i)
                return "the joint-number table does not match a joint's number";
        }
        // The opposite direction: an entry other than 255 has to lead to a joint carrying that
        // number. The loop above already refuses two joints of one number, as an entry can match
        // just one of them.
        for (u32 n = 0; n < L::kJointTableBytes; ++n)
            if (table[n] != L::kNoJoint &&
                (table[n] >= J || joints[table[n] * L::kJointBytes + L::kJointNo] != n))
                return "the joint-number table names a joint of another number";
        // A chain without a cycle reaches 255 within J steps, so one still going after J + 1 steps
        // is a cycle. Two joints naming each other as parent stop after 3 steps and are refused.
        // Code that walks up the parents can then count on an end.
        for (u32 i = 0; i < J; ++i) {
            u32 at = i, steps = 0;
            while (at != L::kNoJoint && steps <= J) {
                at = joints[at * L::kJointBytes + L::kJointParent];
                ++steps;
            }
            if (at != L::kNoJoint)
                return "joint parents form a cycle";
        }
    }

    for (u32 m = 0; m < M; ++m) {
        const u8* name = file + image.materialAt + u64{m} * L::kMaterialNameBytes;
        // bindMaterials passes the name on as a plain C string, so its terminator has to lie
        // within the 128 bytes.
        if (std::memchr(name, 0, L::kMaterialNameBytes) == nullptr)
            return "a material name without its end";
    }

    u64 boundsTaken = 0;
    const u8* indices = file + image.indexAt;
    // The largest index of each run of kIndexRun, so that many primitives over a large index
    // buffer cost no more than a pass over it each.
    std::vector<u16> blockHighest((image.indexNum + kIndexRun - 1) / kIndexRun, 0);
    for (u64 i = 0; i < image.indexNum; ++i)
        blockHighest[i / kIndexRun] = std::max(blockHighest[i / kIndexRun], half(indices, 2 * i));
    for (u32 p = 0; p < P; ++p) {
        const u8* primitive = file + image.primitiveAt + u64{p} * L::kPrimitiveBytes;
        boundsTaken += primitive[L::kBoundsNum];
        if (((word(primitive, L::kPartsWord) >> 12) & 0xFFFu) >= M)
            return "a primitive's material is past the material count";
        const u64 first = word(primitive, L::kFirstIndex), count = word(primitive, L::kIndexCount);
        if (first + count > image.indexNum)
            return "a primitive's indices are past the index data";
        // Tested before the exit for empty primitives, so even one without indices has its vertex
        // base inside the data or at its end.
        const u64 base = word(primitive, L::kVertexBase);
        if (base > image.vertexBytes)
            return "a primitive's vertices are past the vertex data";
        if (count == 0)
            continue;
        const u32 highest = highestIndex(indices, blockHighest, first, first + count);
        const u64 stride = (word(primitive, L::kStateWord) >> 16) & 0xFFu;
        // The farthest vertex the primitive reaches. With vertex base 1000, stride 32, base vertex
        // 10 and highest index 89, last is 99 and the data has to hold 1000 + 100 * 32 = 4200
        // bytes.
        const u64 last = u64{word(primitive, L::kBaseVertex)} + highest;
        if (image.vertexBytes == 0 || base + (last + 1) * stride > image.vertexBytes)
            return "a primitive's vertices are past the vertex data";
    }
    // build gives out the bounds in file order by a running sum, so equal totals are what keeps a
    // primitive's run of records inside the table.
    if (boundsTaken != B)
        return "the primitives' bounds counts do not sum to the bounds records";
    // The skinned drawing places a primitive's bounds through the joint its record names.
    if (J > 0)
        for (u64 b = 0; b < B; ++b)
            if (word(file + image.boundsAt + b * L::kBoundsBytes, L::kBoundsJoint) >= J)
                return "a bounds record names a joint past the joint count";

    // The sum of what build takes from its block; a table added there has to be counted here. It
    // must fit 32 bits because build narrows it to u32 for the allocator.
    image.blockBytes = J * (2 * L::kMatrixBytes + L::kJointBytes) + B * L::kBoundsBytes +
                       u64{image.parts} * L::kPartsBytes + P * L::kPrimitiveBytes + M * L::kMaterialNameBytes;
    if (image.blockBytes > std::numeric_limits<u32>::max())
        return "tables too large";
    return nullptr;
}

// Gives true with tables and buffers in place, or false with the resource empty. Whatever was
// loaded before is dropped first, even when the stream is null. Materials are left to postLoad.
bool rModel::load(DvStream* stream) {
    unload();
    if (stream == nullptr)
        return false;
    // The model begins at the stream's current position, not at its start, and takes everything up
    // to the end.
    const u32 start = stream->tell(), total = stream->getSize();
    const u32 size = total > start ? total - start : 0;
    StreamReader reader(stream, kReaderBufferBytes);
    u8 header[L::kFirstSectionAt] = {};
    const u32 headerBytes = reader.read(header, std::min<u32>(size, L::kFirstSectionAt));
    Image image;
    // Magic and version first: a file of another kind costs no allocation.
    const char* why = headerBytes < L::kFirstSectionAt             ? "shorter than its header"
                      : word(header, 0) != L::kMagic               ? "not a model file"
                      : half(header, L::kVersionAt) != L::kVersion ? "not of version 210"
                                                                   : nullptr;
    u8* file = nullptr;
    if (why == nullptr) {
        file = static_cast<u8*>(scratchAllocator()->allocate(size, 16));
        if (file == nullptr)
            why = "no memory for the file";
    }
    if (why == nullptr) {
        // The reader has already moved past the header, so those 132 bytes are copied in and the
        // rest is read behind them.
        std::memcpy(file, header, L::kFirstSectionAt);
        const u32 rest = size - L::kFirstSectionAt;
        if (reader.read(file + L::kFirstSectionAt, rest) != rest)
            why = "shorter than the stream said";
    }
    if (why == nullptr)
        why = checkFile(file, size, image);
    if (why == nullptr && !build(file, image))
        why = "no memory for its tables or buffers";
    if (file != nullptr)
        scratchAllocator()->free(file);
    if (why != nullptr) {
        PORT_LOG_WARNING("model", "model file %s refused: %s", mPath, why);
        unload();
        return false;
    }
    return true;
}

// Needs an image that checkFile accepted. Memory comes first and goes to the members only when all
// needed allocations succeeded; after that, a failure is left to the unload in load.
bool rModel::build(const u8* file, const Image& image) {
    const u32 J = image.joints, P = image.primitives, M = image.materials, B = image.bounds;
    auto* block = static_cast<u8*>(modelAllocator()->allocate(static_cast<u32>(image.blockBytes), 16));
    auto* records =
        P > 0 ? static_cast<u8*>(modelAllocator()->allocate(P * PrimPartRecord::kBytes, 16)) : nullptr;
    u32* gpuPrimData =
        image.gpuPresent != 0 && P > 0 ? static_cast<u32*>(modelAllocator()->allocate(P * 4, 16)) : nullptr;
    if ((block == nullptr && image.blockBytes > 0) || (records == nullptr && P > 0) ||
        (gpuPrimData == nullptr && image.gpuPresent != 0 && P > 0)) {
        modelAllocator()->free(block);
        modelAllocator()->free(records);
        modelAllocator()->free(gpuPrimData);
        return false;
    }
    mpBlock = block;
    mpPartRecords = records;
    mpGpuUpdatePrimData = gpuPrimData;

    // One block: rest matrices, inverse bind matrices, bounds, parts, primitives, joints, names.
    u8* at = block;
    // Hands out consecutive slices without padding. Matrices, bounds, parts and primitives keep
    // the block's 16-byte alignment because their sizes are multiples of 16; the 24-byte joints
    // break that sequence, so they come after them, followed only by the names, which are plain
    // characters.
    auto take = [&at](u64 bytes) {
        u8* here = at;
        at += bytes;
        return here;
    };
    mpJointMatrix = reinterpret_cast<Matrix44*>(take(u64{J} * L::kMatrixBytes));
    mpInvBindMatrix = reinterpret_cast<Matrix44*>(take(u64{J} * L::kMatrixBytes));
    mpPrimitiveBounds = reinterpret_cast<PrimitiveBounds*>(take(u64{B} * L::kBoundsBytes));
    mpParts = reinterpret_cast<Parts*>(take(u64{image.parts} * L::kPartsBytes));
    mpPrimitive = reinterpret_cast<Primitive*>(take(u64{P} * L::kPrimitiveBytes));
    mpJointInfo = reinterpret_cast<JointInfo*>(take(u64{J} * L::kJointBytes));
    mpMaterialName = reinterpret_cast<MaterialName*>(take(u64{M} * L::kMaterialNameBytes));

    mJointNum = J;
    mPrimitiveNum = P;
    mMaterialNum = M;
    mPartsNum = image.parts;
    mPrimitiveBoundsNum = B;
    mPolygonNum = word(file, L::kPolygonNum);
    mVertexNum = word(file, L::kVertexNum);
    mIndexNum = image.indexNum;
    mVertexBufferSize = image.vertexBytes;
    auto vector = [file](u32 at, bool fourth) {
        return Vector4{real(file, at), real(file, at + 4), real(file, at + 8),
                       fourth ? real(file, at + 12) : 0.0f};
    };
    mBoundingSphere = vector(L::kSphere, true);
    mBoundingBoxMin = vector(L::kBoxMin, false);
    mBoundingBoxMax = vector(L::kBoxMax, false);
    mLODDist[0] = static_cast<s32>(word(file, L::kLodMiddle));
    mLODDist[1] = static_cast<s32>(word(file, L::kLodLow));
    mSpareWords[0] = word(file, L::kSpareWords);
    mSpareWords[1] = word(file, L::kSpareWords + 4);

    if (J > 0) {
        const Vector4& lo = mBoundingBoxMin;
        const Vector4& hi = mBoundingBoxMax;
        // One range serves all three axes: the largest maximum minus the smallest minimum. Corners
        // (-1, 0, -2) and (1, 3, 2) give 3 - (-2) = 5 with origin (-1, 0, -2). setDrawParameters
        // puts both into the inverse-world block.
        mPosRange = std::max({hi.x, hi.y, hi.z}) - std::min({lo.x, lo.y, lo.z});
        mPosOrigin = Vector4{lo.x, lo.y, lo.z, 0.0f};
        const u8* joints = file + image.jointAt;
        for (u32 i = 0; i < J; ++i) {
            const u8* joint = joints + i * L::kJointBytes;
            JointInfo& info = mpJointInfo[i];
            info.mNo = joint[L::kJointNo];
            info.mParent = joint[L::kJointParent];
            info.mMirror = joint[L::kJointMirror];
            info.mSpare = joint[3];
            info.mRadius = real(joint, L::kJointRadius);
            info.mLength = real(joint, L::kJointLength);
            for (u32 k = 0; k < 3; ++k)
                info.mOffset[k] = real(joint, L::kJointOffsetXyz + 4 * k);
        }
        // Behind the records the file keeps all rest matrices, then all inverse bind matrices,
        // then the number table; these offsets have to match the ones checkFile used.
        const u8* matrices = joints + u64{J} * L::kJointBytes;
        std::memcpy(mpJointMatrix, matrices, u64{J} * L::kMatrixBytes);
        std::memcpy(mpInvBindMatrix, matrices + u64{J} * L::kMatrixBytes, u64{J} * L::kMatrixBytes);
        std::memcpy(mJointNoTable, matrices + 2 * u64{J} * L::kMatrixBytes, L::kJointTableBytes);
    } else {
        mPosRange = 1.0f;
        mPosOrigin = {};
    }
    for (u32 i = 0; i < image.parts; ++i) {
        const u8* parts = file + image.partsAt + u64{i} * L::kPartsBytes;
        mpParts[i].mPartsNo = word(parts, 0);
        std::memcpy(mpParts[i].mSpare, parts + 4, sizeof(mpParts[i].mSpare));
    }
    if (M > 0)
        std::memcpy(mpMaterialName, file + image.materialAt, u64{M} * L::kMaterialNameBytes);

    // Cannot wrap: the primitive count is a 16-bit field, so at most 65535 primitives give batch
    // numbers 1 to 65535.
    u16 batch = 1;
    u32 boundsTaken = 0;
    // One slot for each value of the 6-bit format. layoutOfFormat walks the package's objects, so
    // it runs once per format used rather than once per primitive.
    ShaderParamHandle layouts[64];
    bool layoutKnown[64] = {};
    for (u32 p = 0; p < P; ++p) {
        const u8* raw = file + image.primitiveAt + u64{p} * L::kPrimitiveBytes;
        Primitive& primitive = mpPrimitive[p];
        const u32 parts = word(raw, L::kPartsWord), state = word(raw, L::kStateWord);
        primitive.mDrawKind = word(raw, L::kDrawKind);
        // The word packs the parts number in bits 0 to 11, the material in 12 to 23 and the LOD
        // mask in 24 to 31: 0x01002005 is part 5, material 2, mask 1.
        primitive.mPartsNo = static_cast<u16>(parts & 0xFFFu);
        primitive.mMaterialNo = static_cast<u16>((parts >> 12) & 0xFFFu);
        primitive.mLodMask = static_cast<u8>(parts >> 24);
        // State bits 0 to 2 stay in place and bits 30 and 31 move to 6 and 7, so 0x40000001
        // becomes 0x41.
        primitive.mFlags = static_cast<u8>((state & 0x7u) | ((state >> 30) << 6));
        primitive.mSkinKind = static_cast<u8>((state >> 3) & 0x1Fu);
        primitive.mSortBias = static_cast<u8>(state >> 8);
        primitive.mStride = static_cast<u8>(state >> 16);
        primitive.mVertexFormat = static_cast<u8>((state >> 24) & 0x3Fu);
        primitive.mSpareWord0C = word(raw, L::kSpareWord0C);
        primitive.mVertexBase = word(raw, L::kVertexBase);
        primitive.mTechnique = resolveTechnique(word(raw, L::kTechnique));
        primitive.mFirstIndex = word(raw, L::kFirstIndex);
        primitive.mIndexCount = word(raw, L::kIndexCount);
        primitive.mBaseVertex = word(raw, L::kBaseVertex);
        primitive.mSpareByte24 = raw[L::kSpareByte24];
        primitive.mBoundsNum = raw[L::kBoundsNum];
        primitive.mFirstBounds = boundsTaken;
        boundsTaken += primitive.mBoundsNum;
        // Batches compare the file's technique references, before they are resolved.
        primitive.mBatchNo = batch;
        // Only neighbours are compared, so states A, A, B, A get the numbers 1, 1, 2, 3. The first
        // test keeps the last primitive from being compared with whatever follows the table.
        if (p + 1 < P && !sameDrawState(raw, raw + L::kPrimitiveBytes))
            ++batch;

        // The same primitive in the part-draw reading: byte 11 a topology, word 0x14 a layout.
        u8* view = mpPartRecords + u64{p} * PrimPartRecord::kBytes;
        std::memcpy(view, raw, PrimPartRecord::kBytes);
        view[PrimPartRecord::kTopologyByte] = static_cast<u8>(DrawTopology::TriangleList);
        if (!layoutKnown[primitive.mVertexFormat]) {
            layouts[primitive.mVertexFormat] = layoutOfFormat(primitive.mVertexFormat);
            layoutKnown[primitive.mVertexFormat] = true;
        }
        std::memcpy(view + PrimPartRecord::kLayout, &layouts[primitive.mVertexFormat], 4);
        std::memcpy(view + L::kBatchNo, &primitive.mBatchNo, 2);
        std::memcpy(view + L::kBoundsPointer, &primitive.mFirstBounds, 4);
    }
    for (u32 b = 0; b < B; ++b) {
        const u8* raw = file + image.boundsAt + u64{b} * L::kBoundsBytes;
        PrimitiveBounds& bounds = mpPrimitiveBounds[b];
        bounds.mJointNo = word(raw, L::kBoundsJoint);
        std::memcpy(bounds.mSpare, raw + 4, sizeof(bounds.mSpare));
        std::memcpy(bounds.mSphere, raw + L::kBoundsSphere, 16);
        std::memcpy(bounds.mMin, raw + L::kBoundsMin, 16);
        std::memcpy(bounds.mMax, raw + L::kBoundsMax, 16);
        std::memcpy(bounds.mObb.m, raw + L::kBoundsObb, 64);
        std::memcpy(bounds.mExtent, raw + L::kBoundsExtent, 16);
    }

    if (image.vertexBytes > 0)
        mpVertexBuffer = new nDraw::VertexBuffer(image.vertexBytes, 0, file + image.vertexAt);
    // Created even for a model without indices, unlike the vertex buffer, which is left out when
    // there are no vertices; the final test follows the same rule.
    mpIndexBuffer =
        new nDraw::IndexBuffer(image.indexNum * 2, 0, image.indexNum > 0 ? file + image.indexAt : nullptr);
    mGpuUpdate = image.gpuPresent;
    if (mGpuUpdate != 0) {
        mGpuUpdateWidth = half(file, image.gpuAt + 4);
        mGpuUpdateHeight = half(file, image.gpuAt + 6);
        if (P > 0)
            std::memcpy(mpGpuUpdatePrimData, file + image.gpuPrimAt, u64{P} * 4);
        mpNormalUpdateBuffer = new nDraw::VertexBuffer(image.normalBytes, 0, file + image.normalAt);
        mpPositionUpdateBuffer = new nDraw::VertexBuffer(image.positionBytes, 0, file + image.positionAt);
    }
    return (image.vertexBytes == 0 || mpVertexBuffer != nullptr) && mpIndexBuffer != nullptr &&
           (mGpuUpdate == 0 || (mpNormalUpdateBuffer != nullptr && mpPositionUpdateBuffer != nullptr));
}

// The material resource is requested under the model's own path and loaded at once. Without a
// resource system bindMaterials gets null and falls back to the default material.
bool rModel::postLoad() {
    rMaterial* resource = nullptr;
    if (sResource* resources = sResource::mpInstance)
        resource =
            static_cast<rMaterial*>(resources->create(&rMaterial::sDTI, mPath, ResourceLoadFlag::LoadNow));
    return bindMaterials(resource);
}

// Takes over the caller's reference to resource, which unload releases. On false mpMaterial is
// null, so unload skips its material loop.
bool rModel::bindMaterials(rMaterial* resource) {
    mpMaterialRes = resource;
    // Few materials fit the array inside the object. unload tells the two cases apart by comparing
    // mpMaterial with mMaterialStorage, and frees the array only when they differ.
    if (mMaterialNum <= kInternalMaterials) {
        mpMaterial = mMaterialStorage;
    } else {
        mpMaterial = static_cast<nDraw::Material**>(
            modelAllocator()->allocate(mMaterialNum * static_cast<u32>(sizeof(nDraw::Material*)), 16));
        if (mpMaterial == nullptr) {
            PORT_LOG_WARNING("model", "model %s: no memory for its %u materials", mPath, mMaterialNum);
            return false;
        }
    }
    for (u32 i = 0; i < mMaterialNum; ++i) {
        nDraw::Material* material =
            mpMaterialRes != nullptr ? mpMaterialRes->findMaterial(mpMaterialName[i].mName) : nullptr;
        if (material == nullptr)
            material = defaultMaterial();
        // Each filled entry owns one reference, so a material named twice is counted twice and
        // released twice. The entry is null when tryAddRef fails, and readers have to test for
        // that.
        mpMaterial[i] = material->tryAddRef() ? material : nullptr;
    }
    return true;
}

// Can run again on a resource it has already emptied, since pointers end up null and counts 0. The
// materials go first because their loop still needs mMaterialNum.
void rModel::unload() {
    // The render library releases its objects without a render system too, so nothing is kept.
    if (mpMaterial != nullptr) {
        for (u32 i = 0; i < mMaterialNum; ++i)
            if (mpMaterial[i] != nullptr)
                mpMaterial[i]->release();
        if (mpMaterial != mMaterialStorage)
            modelAllocator()->free(mpMaterial);
        std::fill(std::begin(mMaterialStorage), std::end(mMaterialStorage), nullptr);
        mpMaterial = nullptr;
    }
    for (nDraw::Buffer** buffer : {reinterpret_cast<nDraw::Buffer**>(&mpVertexBuffer),
                                   reinterpret_cast<nDraw::Buffer**>(&mpIndexBuffer),
                                   reinterpret_cast<nDraw::Buffer**>(&mpNormalUpdateBuffer),
                                   reinterpret_cast<nDraw::Buffer**>(&mpPositionUpdateBuffer)}) {
        if (*buffer != nullptr)
            (*buffer)->release();
        *buffer = nullptr;
    }
    if (mpMaterialRes != nullptr)
        cResource::release(mpMaterialRes);
    mpMaterialRes = nullptr;
    modelAllocator()->free(mpBlock);
    modelAllocator()->free(mpPartRecords);
    modelAllocator()->free(mpGpuUpdatePrimData);
    mpBlock = nullptr;
    mpPartRecords = nullptr;
    mpGpuUpdatePrimData = nullptr;
    mpJointInfo = nullptr;
    mpJointMatrix = mpInvBindMatrix = nullptr;
    mpPrimitive = nullptr;
    mpPrimitiveBounds = nullptr;
    mpParts = nullptr;
    mpMaterialName = nullptr;
    mPrimitiveNum = mMaterialNum = mJointNum = mPartsNum = mPrimitiveBoundsNum = 0;
    mPolygonNum = mVertexNum = mIndexNum = mVertexBufferSize = 0;
    mGpuUpdate = 0;
    mGpuUpdateWidth = mGpuUpdateHeight = 0;
    mPosRange = 1.0f;
    mPosOrigin = {};
    std::fill(std::begin(mJointNoTable), std::end(mJointNoTable), L::kNoJoint);
}

nDraw::Material* rModel::getMaterial(u32 index) {
    return mpMaterial != nullptr && index < mMaterialNum ? mpMaterial[index] : nullptr;
}

rMaterial* rModel::getMaterialResource() {
    return mpMaterialRes;
}

// The first match wins. 0 is returned both for a match at index 0 and for no match, so a caller
// that must tell them apart has to compare mPartsNo itself.
u32 rModel::findPrimitiveByPartsNo(u32 number) const {
    for (u32 p = 0; p < mPrimitiveNum; ++p)
        if (mpPrimitive[p].mPartsNo == number)
            return p;
    return 0;
}

const rModel::PrimitiveBounds* rModel::boundsOf(const Primitive& primitive) const {
    return primitive.mBoundsNum > 0 ? mpPrimitiveBounds + primitive.mFirstBounds : nullptr;
}

u32 rModel::layoutOf(const Primitive& primitive) const {
    // A primitive in this model's own table has its layout stored in its part record, found by its
    // position. A copy held elsewhere has no such position, so its layout is looked up by vertex
    // format, walking the package each time.
    if (mpPrimitive != nullptr && &primitive >= mpPrimitive && &primitive < mpPrimitive + mPrimitiveNum) {
        u32 layout;
        std::memcpy(&layout, partRecord(static_cast<u32>(&primitive - mpPrimitive)) + PrimPartRecord::kLayout,
                    4);
        return layout;
    }
    return layoutOfFormat(primitive.mVertexFormat);
}

const u8* rModel::partRecord(u32 index) const {
    return index < mPrimitiveNum ? mpPartRecords + u64{index} * PrimPartRecord::kBytes : nullptr;
}

nDraw::Material* rModel::materialOf(u32 number) const {
    return mpMaterial != nullptr && number < mMaterialNum ? mpMaterial[number] : nullptr;
}
