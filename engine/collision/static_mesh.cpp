/*
 * Loads a static triangle mesh from a stream into one memory block and answers shape queries
 * against it. Reading checks the header, sizes the block from its counts, then carves the block
 * through a cursor while filling it in file order, and finally checks the indices and coordinates
 * that the casts rely on. The block size and the carving must agree, so a change to one needs the
 * same change in the other. A failed load leaves the resource empty. Queries take two steps: the
 * caller first finds the parts a shape reaches, then the primitives within one part, and each step
 * reports through a callback.
 */
#include "engine/collision/static_mesh.h"

#include "engine/collision/grid_block.h"
#include "engine/core/memory/allocator.h"
#include "engine/core/stream/dv_stream.h"
#include "engine/core/stream/stream_reader.h"
#include "engine/geometry/coordinate_bound.h"
#include "port/sys/log.h"

#include <cmath>
#include <cstring>
#include <new>

DV_DEFINE_CLASS(rCollision)

namespace {

constexpr u32 kReaderBufferBytes = 4096;

// Rounds up to a multiple of 16: 17 gives 32, while 0 and 32 stay as they are. The sums in
// allocateBlock and the carves both use it, so the sums cover what is taken.
constexpr u64 round16(u64 n) {
    return (n + 15u) & ~u64{15};
}

constexpr u64 kTreeObjectBytes = round16(sizeof(cBVHCollision));
constexpr u64 kGridObjectBytes = round16(sizeof(cGridCollision));
// Rounded per element, so the reserve is never below what carve takes for the whole array. With
// 8-byte pointers a structure is 24 bytes and counts as 32: three parts reserve 96 bytes and carve
// 80.
constexpr u64 kStructureBytes = round16(sizeof(SbcPartStructure));

// Both tree kinds load and query the same way. A kind that is neither a tree nor a grid is not
// refused; it simply builds no structure.
bool isTreeKind(u32 kind) {
    return kind == kSbcTreeBvh0 || kind == kSbcTreeBvh1;
}

// No constructor runs: the caller gets raw memory from the block, which allocateBlock has zeroed.
// The product is formed in 64 bits, so a large count cannot wrap to a small size.
template <class T> T* carve(SbcBlockCursor& cursor, u64 count) {
    return static_cast<T*>(cursor.take(round16(count * sizeof(T))));
}

// The stored items, their stamps zeroed.
bool readGridItems(StreamReader& reader, SbcGridItem* items, u32 count) {
    for (u32 i = 0; i < count; ++i) {
        // Records are read one at a time because the file's 28 bytes carry no stamps, while the
        // items in memory are larger and 16-byte aligned.
        SbcStoredGridItem stored;
        if (reader.read(&stored, sizeof(stored)) != sizeof(stored))
            return false;
        std::memcpy(items[i].mMin, stored.mMin, sizeof(stored.mMin));
        items[i].mIndex = stored.mIndex;
        std::memcpy(items[i].mMax, stored.mMax, sizeof(stored.mMax));
        std::memset(items[i].mStamp, 0, sizeof(items[i].mStamp));
    }
    return true;
}

bool allFinite(const f32* values, u32 count) {
    for (u32 i = 0; i < count; ++i)
        if (!std::isfinite(values[i]))
            return false;
    return true;
}

constexpr const char* kOutOfBound = "is not finite or is past 1e8";

bool allWithinBound(const f32* values, u32 count) {
    for (u32 i = 0; i < count; ++i)
        if (!withinCoordinateBound(values[i]))
            return false;
    return true;
}

u64 bytesLeft(StreamReader& reader, u64 fileEnd) {
    const u64 at = reader.tell();
    // Clamped, because the unsigned difference would wrap: a position of 120 in a file of 100
    // bytes gives 0, not a huge remainder.
    return fileEnd > at ? fileEnd - at : 0;
}

} // namespace

// Copies field by field so that whatever the file holds in the padding and in the fourth box
// floats does not reach the resource. A field added to the header must be added here too, or the
// loaded mesh loses it.
SbcFileHeader& SbcFileHeader::operator=(const SbcFileHeader& other) {
    std::memcpy(mMagic, other.mMagic, sizeof(mMagic));
    mMagicExtra = other.mMagicExtra;
    mVersion = other.mVersion;
    mRootKind = other.mRootKind;
    mPartKind = other.mPartKind;
    mPartNum = other.mPartNum;
    mAttributeNum = other.mAttributeNum;
    mPrimitiveNum = other.mPrimitiveNum;
    mFaceNum = other.mFaceNum;
    mVertexNum = other.mVertexNum;
    mWord32 = other.mWord32;
    std::memset(mPad, 0, sizeof(mPad));
    for (u32 k = 0; k < 3; ++k) {
        mMin[k] = other.mMin[k];
        mMax[k] = other.mMax[k];
    }
    mMin[3] = mMax[3] = 0.0f;
    return *this;
}

bool SbcGridItem::visit(const GridQueryStamp& stamp) {
    // A slot or level without a stamp word cannot be remembered, so the item is reported as new
    // each time and may be tested more than once in a query.
    if (stamp.slot >= kCollisionWorkSlotCount || stamp.level >= cGridCollision::kNestingLevels)
        return true;
    u32& word = mStamp[stamp.slot][stamp.level];
    // The word holds the last query that met the item. With stamp 7 the first cell writes 7 and
    // returns true, and a second cell listing the item returns false; a later query with stamp 8
    // passes again without any clearing. Words start at 0, so a query stamped 0 would take fresh
    // items as already met.
    if (word == stamp.stamp)
        return false;
    word = stamp.stamp;
    return true;
}

rCollision::rCollision() {
    mAttr = 22;
    mHeader = SbcFileHeader{};
}

rCollision::~rCollision() {
    unload();
}

void* rCollision::allocate(u64 size) {
    // The limit also keeps the narrowing to 32 bits below lossless.
    if (size == 0 || size > kBlockLimit)
        return nullptr;
    return getClassAllocator(&sDTI)->allocate(static_cast<u32>(size), 16);
}

SbcGridItem* rCollision::takeGridItems(SbcBlockCursor& cursor, u32 count) {
    SbcGridItem* items = carve<SbcGridItem>(cursor, count);
    if (items == nullptr)
        return nullptr;
    for (u32 i = 0; i < count; ++i) {
        std::memset(&items[i], 0, sizeof(SbcGridItem));
        items[i].mIndex = 0xFFFFFFFFu;
    }
    return items;
}

// The caller must unload first: a resource that still has a count or a part table is refused,
// since overwriting its pointers would lose the old block. The extra bytes are room for what the
// tree and grid loaders carve themselves.
bool rCollision::allocateBlock(const SbcFileHeader& header, u32 extraBytes, SbcBlockCursor& cursor) {
    if (mHeader.mPartNum != 0 || mHeader.mAttributeNum != 0 || mHeader.mPrimitiveNum != 0 ||
        mHeader.mFaceNum != 0 || mHeader.mVertexNum != 0 || mpParts != nullptr)
        return false;
    const u64 parts = header.mPartNum, primitives = header.mPrimitiveNum;
    // Every term is rounded as the carving rounds it; 64 bits cannot overflow here.
    u64 size = round16(parts * sizeof(SbcMeshPart)) + round16(parts * kStructureBytes) +
               round16(u64{header.mFaceNum} * sizeof(SbcFace)) + round16(u64{header.mVertexNum} * 16u) +
               round16(u64{header.mAttributeNum} * sizeof(SbcAttribute)) +
               round16(primitives * sizeof(SbcPrimitive)) + round16(extraBytes);
    // The items of all part grids are summed once from the header's primitive count. SbcGridItem
    // is aligned to 16, so its size is a multiple of 16 and the separate carves per part lose
    // nothing to rounding. The sum suffices while the parts' own counts add up to no more than the
    // header's.
    if (isTreeKind(header.mPartKind))
        size += parts * kTreeObjectBytes;
    else if (header.mPartKind == kSbcTreeGrid)
        size += parts * kGridObjectBytes + round16(primitives * sizeof(SbcGridItem));
    if (isTreeKind(header.mRootKind))
        size += kTreeObjectBytes;
    else if (header.mRootKind == kSbcTreeGrid)
        size += kGridObjectBytes + round16(parts * sizeof(SbcGridItem));
    if (size > kBlockLimit)
        return false;
    // An empty mesh still gets a block: the part table's pointer is the block's handle.
    if (size < 16)
        size = 16;
    void* block = allocate(size);
    if (block == nullptr)
        return false;
    // The zeroing matters for failed loads: the tree and grid pointers of parts not yet reached
    // stay null, so unload destroys only the objects that were built.
    std::memset(block, 0, static_cast<size_t>(size));
    cursor.base = static_cast<u8*>(block);
    cursor.offset = 0;
    cursor.size = static_cast<u32>(size);
    return true;
}

bool rCollision::load(DvStream* stream) {
    // A null stream also drops the mesh held before, as any other failed load does.
    if (stream == nullptr) {
        unload();
        return false;
    }
    StreamReader reader(stream, kReaderBufferBytes);
    return read(reader);
}

bool rCollision::read(StreamReader& reader) {
    unload();
    const u64 fileEnd = reader.stream()->getSize();
    SbcFileHeader header;
    if (reader.read(&header, sizeof(header)) != sizeof(header))
        return false;
    // The division drops the last two decimal digits, so versions that differ only there are
    // accepted alike.
    if (std::memcmp(header.mMagic, "SBC", 3) != 0 || header.mVersion / 100u != kVersionDiv100)
        return false;
    const u32 extraBytes = reader.readU32();
    if (reader.hasReadPastEnd())
        return false;
    // The stored records alone must fit in what the file still holds, and every carved node, cell
    // and index comes from the file too.
    u64 stored = u64{header.mPartNum} * sizeof(SbcMeshPart) + u64{header.mFaceNum} * sizeof(SbcFace) +
                 u64{header.mVertexNum} * 16u + u64{header.mAttributeNum} * sizeof(SbcAttribute) +
                 u64{header.mPrimitiveNum} * sizeof(SbcPrimitive);
    if (header.mRootKind == kSbcTreeGrid)
        stored += u64{header.mPartNum} * sizeof(SbcStoredGridItem);
    const u64 left = bytesLeft(reader, fileEnd);
    // The order of the two tests matters: the subtraction is reached only when it cannot wrap.
    // With 1000 bytes left and 900 stored, 200 extra bytes are refused because only 100 remain.
    // Doing this before allocateBlock keeps a short file with large counts from claiming memory.
    if (stored > left || extraBytes > left - stored)
        return false;

    SbcBlockCursor cursor;
    if (!allocateBlock(header, extraBytes, cursor))
        return false;
    // The part table must be the first carve, because unload frees the whole block through
    // mpParts.
    mpParts = carve<SbcMeshPart>(cursor, header.mPartNum);
    mpPartStructures = carve<SbcPartStructure>(cursor, header.mPartNum);
    if (header.mPartNum != 0 && (mpParts == nullptr || mpPartStructures == nullptr)) {
        unload();
        return false;
    }
    // Set before the structures are read: releasePartTrees loops up to this count, and with 0 here
    // a load that fails halfway would leave the trees and grids already built undestroyed.
    mHeader.mPartNum = header.mPartNum;
    const u32 partBytes = header.mPartNum * static_cast<u32>(sizeof(SbcMeshPart));
    if (reader.read(mpParts, partBytes) != partBytes || !readStructures(reader, header, cursor, fileEnd)) {
        unload();
        return false;
    }
    // validate reads its counts and the mesh box from mHeader, so the full header has to be in
    // place before the call.
    mHeader = header;
    if (reader.hasReadPastEnd() || !validate()) {
        unload();
        return false;
    }
    return true;
}

bool rCollision::readStructures(StreamReader& reader, const SbcFileHeader& header, SbcBlockCursor& cursor,
                                u64 fileEnd) {
    // The stream is read strictly forward, so the order here is the file's: each part's tree or
    // grid items, the root's tree or items, faces, vertices, attributes, primitives, then the
    // cells of the part grids and last those of the root grid.
    const u32 parts = header.mPartNum;
    for (u32 p = 0; p < parts; ++p) {
        SbcPartStructure& s = mpPartStructures[p];
        const u32 primitives = mpParts[p].mPrimitiveNum;
        if (isTreeKind(header.mPartKind)) {
            void* at = cursor.take(kTreeObjectBytes);
            if (at == nullptr)
                return false;
            // The pointer is stored before load runs, so a tree whose load fails is still found
            // and destroyed by unload.
            s.mpTree = new (at) cBVHCollision();
            // Leaves index the part's primitives.
            if (!s.mpTree->load(reader, &cursor) || s.mpTree->header().mPrimitiveCount > primitives)
                return false;
        } else if (header.mPartKind == kSbcTreeGrid) {
            void* at = cursor.take(kGridObjectBytes);
            if (at == nullptr)
                return false;
            s.mpGrid = new (at) cGridCollision();
            s.mpGridItems = takeGridItems(cursor, primitives);
            if ((s.mpGridItems == nullptr && primitives != 0) ||
                !readGridItems(reader, s.mpGridItems, primitives))
                return false;
        }
    }
    // The root follows the same pattern one level up, with the part count as the limit for its
    // items. With any other root kind both root pointers stay null, and only a mesh of a single
    // part can then be reached through the root step.
    if (isTreeKind(header.mRootKind)) {
        void* at = cursor.take(kTreeObjectBytes);
        if (at == nullptr)
            return false;
        mpRootTree = new (at) cBVHCollision();
        if (!mpRootTree->load(reader, &cursor) || mpRootTree->header().mPrimitiveCount > parts)
            return false;
    } else if (header.mRootKind == kSbcTreeGrid) {
        void* at = cursor.take(kGridObjectBytes);
        if (at == nullptr)
            return false;
        mpRootGrid = new (at) cGridCollision();
        mpRootGridItems = takeGridItems(cursor, parts);
        if ((mpRootGridItems == nullptr && parts != 0) || !readGridItems(reader, mpRootGridItems, parts))
            return false;
    }

    mpFaces = carve<SbcFace>(cursor, header.mFaceNum);
    mpVertices = carve<Vector3>(cursor, header.mVertexNum);
    mpAttributes = carve<SbcAttribute>(cursor, header.mAttributeNum);
    mpPrimitives = carve<SbcPrimitive>(cursor, header.mPrimitiveNum);
    if (mpFaces == nullptr || mpVertices == nullptr || mpAttributes == nullptr || mpPrimitives == nullptr)
        return false;
    // These 32-bit products cannot wrap: allocateBlock has already refused counts whose arrays
    // together pass 1 GiB.
    const u32 faceBytes = header.mFaceNum * static_cast<u32>(sizeof(SbcFace));
    const u32 vertexBytes = header.mVertexNum * 16u;
    const u32 attributeBytes = header.mAttributeNum * static_cast<u32>(sizeof(SbcAttribute));
    const u32 primitiveBytes = header.mPrimitiveNum * static_cast<u32>(sizeof(SbcPrimitive));
    if (reader.read(mpFaces, faceBytes) != faceBytes)
        return false;
    // Each count is published only once its array has been read in full.
    mHeader.mFaceNum = header.mFaceNum;
    if (reader.read(mpVertices, vertexBytes) != vertexBytes)
        return false;
    mHeader.mVertexNum = header.mVertexNum;
    if (reader.read(mpAttributes, attributeBytes) != attributeBytes)
        return false;
    mHeader.mAttributeNum = header.mAttributeNum;
    if (reader.read(mpPrimitives, primitiveBytes) != primitiveBytes)
        return false;
    mHeader.mPrimitiveNum = header.mPrimitiveNum;

    // A grid must list primitives (or parts) with 32- or 16-bit indices: the index-free form names
    // none, and only listed cells are bounded by the bytes the file holds.
    auto readGrid = [&](cGridCollision* grid, u32 limit) {
        GridPackedArrays packed;
        return readGridBlock(*grid, reader, &cursor, limit, bytesLeft(reader, fileEnd), packed) &&
               (grid->indexWidth() == cGridCollision::kIndexU32 ||
                grid->indexWidth() == cGridCollision::kIndexU16);
    };
    // The grid objects were built in the first loop, under the same part kind, so mpGrid is set
    // here. Only their cells and indices are read now.
    for (u32 p = 0; p < parts && header.mPartKind == kSbcTreeGrid; ++p)
        if (!readGrid(mpPartStructures[p].mpGrid, mpParts[p].mPrimitiveNum))
            return false;
    if (header.mRootKind == kSbcTreeGrid && !readGrid(mpRootGrid, parts))
        return false;
    return true;
}

// Only bad coordinates and boxes are logged; an index or span that leaves its array is refused
// without a message.
bool rCollision::validate() const {
    const u64 attributes = mHeader.mAttributeNum, faces = mHeader.mFaceNum, vertices = mHeader.mVertexNum;
    // The first bad field is named: the archive that holds the file only says which class refused it.
    auto refuse = [this](const char* field, u32 index, const char* reason = "is not finite") {
        PORT_LOG_WARNING("collision", "collision mesh %s refused: %s %u %s", getPath(), field, index, reason);
        return false;
    };
    // A NaN or infinite normal or point turns every cast against it into a hit at NaN, and one past
    // kCoordinateBound overflows inside the casts. The boxes need only be finite: an empty mesh's
    // is turned inside out at the float maximum, and the casts never measure with it.
    if (!allFinite(mHeader.mMin, 3) || !allFinite(mHeader.mMax, 3)) {
        PORT_LOG_WARNING("collision", "collision mesh %s refused: its box is not finite", getPath());
        return false;
    }
    for (u32 f = 0; f < faces; ++f) {
        if (!allWithinBound(mpFaces[f].mNormal, 3))
            return refuse("the normal of face", f, kOutOfBound);
        if (mpFaces[f].mAttributeIndex >= attributes)
            return false;
    }
    for (u32 v = 0; v < vertices; ++v)
        if (!withinCoordinateBound(mpVertices[v]))
            return refuse("vertex", v, kOutOfBound);
    for (u32 p = 0; p < mHeader.mPartNum; ++p) {
        const SbcMeshPart& part = mpParts[p];
        if (!allFinite(part.mMin, 3) || !allFinite(part.mMax, 3))
            return refuse("the box of part", p);
        // Summed in 64 bits, since a first primitive of 0xFFFFFFFF plus a count of 2 would wrap to
        // 1 and pass. A first face or vertex equal to the count is allowed here, which suits a
        // part without primitives; the faces and vertices really used are checked one by one
        // below.
        if (u64{part.mFirstPrimitive} + part.mPrimitiveNum > mHeader.mPrimitiveNum ||
            part.mFirstFace > faces || part.mFirstVertex > vertices)
            return false;
        for (u32 i = 0; i < part.mPrimitiveNum; ++i) {
            const SbcPrimitive& primitive = mpPrimitives[part.mFirstPrimitive + i];
            if (primitive.mAttributeIndex >= attributes)
                return false;
            const u32 count = primitive.faceCount();
            // Corner selectors are checked only for a primitive of two faces; those of a single
            // face may hold any value.
            if (count == 2)
                for (u8 corner : primitive.mCorner)
                    if (corner > SbcPrimitive::kMaxCornerSelector)
                        return false;
            // Face words are relative to the part: with a first face of 100, word 5 means face
            // 105, which must lie below the face count. Vertex words are relative too, so a face
            // can be checked only together with a part that uses it, not in the face loop above.
            for (u32 k = 0; k < count; ++k) {
                const u64 face = u64{part.mFirstFace} + primitive.mFace[k];
                if (face >= faces)
                    return false;
                for (u16 v : mpFaces[face].mVertex)
                    if (u64{part.mFirstVertex} + v >= vertices)
                        return false;
            }
        }
    }
    return true;
}

void rCollision::releasePartTrees() {
    if (mpPartStructures == nullptr)
        return;
    for (u32 p = 0; p < mHeader.mPartNum; ++p) {
        SbcPartStructure& s = mpPartStructures[p];
        // Objects and their nodes lie in the block: destroyed in place, never freed one by one.
        if (s.mpTree != nullptr)
            s.mpTree->~cBVHCollision();
        if (s.mpGrid != nullptr)
            s.mpGrid->~cGridCollision();
        // Cleared so that a second pass finds nothing to destroy again.
        s = SbcPartStructure{};
    }
}

void rCollision::unload() {
    // The order is fixed: the objects lie in the block, and the part count sits in mHeader, so
    // they are destroyed before the block is freed and the header reset. The null tests let this
    // run on an empty or half-loaded resource.
    releasePartTrees();
    if (mpRootTree != nullptr)
        mpRootTree->~cBVHCollision();
    if (mpRootGrid != nullptr)
        mpRootGrid->~cGridCollision();
    mpRootTree = nullptr;
    mpRootGrid = nullptr;
    mpRootGridItems = nullptr;
    if (mpParts != nullptr)
        getClassAllocator(&sDTI)->free(mpParts);
    mpParts = nullptr;
    mpPartStructures = nullptr;
    mpAttributes = nullptr;
    mpPrimitives = nullptr;
    mpFaces = nullptr;
    mpVertices = nullptr;
    mHeader = SbcFileHeader{};
}

// ---- the two query steps ----

s32 rCollision::queryPartsAny(DvGeometry* shape, void* context, TraversalCallback callback, void* user,
                              u32 slot) {
    if (shape == nullptr)
        return 0;
    // A single part needs no root structure, even if one was loaded: its box decides, and the
    // callback gets item 0 and a null last argument. An empty resource falls through to 0, as both
    // root pointers are null.
    if (partCount() == 1)
        return shape->isHit(mpParts[0].box()) ? callback(context, user, 0, nullptr) : 0;
    if (mpRootTree != nullptr)
        return mpRootTree->queryAny(shape, context, callback, user, slot);
    // The grid's counterpart of the tree's queryAny is named queryFirst, and it takes the slot as
    // a signed number.
    if (mpRootGrid != nullptr)
        return mpRootGrid->queryFirst(shape, context, callback, user, static_cast<s32>(slot));
    return 0;
}

s32 rCollision::queryPartsAll(DvGeometry* shape, void* context, TraversalCallback callback, void* user,
                              u32 slot) {
    if (shape == nullptr)
        return 0;
    // With one part there is at most one callback, so this branch answers just as queryPartsAny
    // does.
    if (partCount() == 1)
        return shape->isHit(mpParts[0].box()) ? callback(context, user, 0, nullptr) : 0;
    if (mpRootTree != nullptr)
        return mpRootTree->queryAll(shape, context, callback, user, slot);
    if (mpRootGrid != nullptr)
        return mpRootGrid->queryAll(shape, context, callback, user, static_cast<s32>(slot));
    return 0;
}

s32 rCollision::queryPartAny(u32 part, DvGeometry* shape, void* context, TraversalCallback callback,
                             void* user, u32 slot) {
    // The count is 0 after unload, so this test also keeps an empty resource from reaching the
    // null structure table.
    if (shape == nullptr || part >= partCount())
        return 0;
    const SbcPartStructure& s = mpPartStructures[part];
    if (s.mpTree != nullptr)
        return s.mpTree->queryAny(shape, context, callback, user, slot);
    if (s.mpGrid != nullptr)
        return s.mpGrid->queryFirst(shape, context, callback, user, static_cast<s32>(slot));
    return 0;
}

s32 rCollision::queryPartAll(u32 part, DvGeometry* shape, void* context, TraversalCallback callback,
                             void* user, u32 slot) {
    if (shape == nullptr || part >= partCount())
        return 0;
    // At most one of the two pointers is set, as the part kind is shared by the whole mesh. When
    // neither is, the part reports no primitives and the result is 0.
    const SbcPartStructure& s = mpPartStructures[part];
    if (s.mpTree != nullptr)
        return s.mpTree->queryAll(shape, context, callback, user, slot);
    if (s.mpGrid != nullptr)
        return s.mpGrid->queryAll(shape, context, callback, user, static_cast<s32>(slot));
    return 0;
}
