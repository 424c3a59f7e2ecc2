/*
 * Loads a grass file into a vertex buffer, a list of clusters and a binary tree of boxes over
 * them, and saves the same layout back. load checks the header, then readBody takes the fields,
 * the vertices and the cluster records in file order and makes a leaf box for each cluster; build
 * finally turns the leaves into the tree. mClusters owns the clusters and the leaf boxes only
 * point at them. Counts from the file are checked against the bytes left before they are used.
 * Readers and writers share fixed byte offsets, so they must change together.
 */
#include "engine/model/vegetation/grass_resource.h"

#include "engine/core/memory/allocator.h"
#include "engine/core/reflection/property.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/stream/dv_stream.h"
#include "engine/render/device/gpu_buffer.h"

#include <algorithm>
#include <bit>
#include <memory>

constinit GrassClassRecord<rGrass> rGrass::sDTI{};
DV_DEFINE_CLASS(rGrass::cCluster)

namespace grass_resource_detail {

using PT = PropertyType;

constexpr f32 kHuge = 3.4028235e38f;
constexpr u32 kHeaderSize = 8;
constexpr u32 kFieldsSize = 17; // mUseComp, layout, vertex count and stride, mMaxLength
constexpr u32 kCountSize = 4;

// The figures of a row depend on each other: 65532 is 10922 times 6 and 43688 is 10922 times 4,
// while 65520 is 3640 times 18 and 29120 is 3640 times 8. Changing one means working out the
// others again.
constexpr rGrass::BladeLayout kLayouts[2] = {{4, 6, 65532, 43688}, {8, 18, 65520, 29120}};

DvAllocator* treeAllocator() {
    return allocatorTableEntry(kMemGlobal);
}

// Repeats short reads until the size is reached; a read of 0 bytes ends it as a failure, with the
// buffer perhaps partly filled. Size 0 succeeds without touching the stream.
bool readExact(DvStream* stream, void* buffer, u32 size) {
    u8* at = static_cast<u8*>(buffer);
    u32 got = 0;
    while (got < size) {
        const u32 n = stream->read(at + got, size - got);
        if (n == 0)
            return false;
        got += n;
    }
    return true;
}

// Unlike reading, a short write is not continued: it counts as a failure.
bool writeExact(DvStream* stream, const void* bytes, u32 size) {
    return size == 0 || stream->write(bytes, size) == size;
}

// Puts the value together from little-endian bytes, independent of the host's byte order and of
// alignment: 01 00 02 00 gives 0x00020001. The bytes are widened to u32 first, so the top one is
// not shifted into the sign bit of an int.
u32 getU32(const u8* at) {
    return u32{at[0]} | u32{at[1]} << 8 | u32{at[2]} << 16 | u32{at[3]} << 24;
}
void putU32(u8* at, u32 v) {
    for (u32 i = 0; i < 4; ++i)
        at[i] = static_cast<u8>(v >> (8 * i));
}
// Takes over the bit pattern unchanged, so a float survives a load and a save exactly.
f32 getF32(const u8* at) {
    return std::bit_cast<f32>(getU32(at));
}
void putF32(u8* at, f32 v) {
    putU32(at, std::bit_cast<u32>(v));
}

bool readU32(DvStream* stream, u32& value) {
    u8 bytes[4];
    if (!readExact(stream, bytes, 4))
        return false;
    value = getU32(bytes);
    return true;
}
bool writeU32(DvStream* stream, u32 value) {
    u8 bytes[4];
    putU32(bytes, value);
    return writeExact(stream, bytes, 4);
}

// The bytes a stream holds past its position; the largest count when it cannot tell.
u64 bytesLeft(DvStream* stream) {
    // With the largest count, the size checks of readBody stop bounding such a stream by its
    // length; a short one is then caught by readExact.
    if (!stream->isSeekable())
        return ~u64{0};
    const u32 size = stream->getSize();
    const u32 at = stream->tell();
    // A position past the end gives 0 instead of wrapping round to a huge count.
    return size > at ? size - at : 0;
}

// The partition key: twice the box centre along the axis (0 x, 1 z, 2 y).
f32 keyOf(const cGrassClusterBox* box, u32 axis) {
    const Vector3& lo = box->mAABB.first;
    const Vector3& hi = box->mAABB.second;
    // Leaving out the halving changes neither the order of the boxes nor the split, as long as
    // both sides of a comparison are keys from here.
    switch (axis) {
    case cGrassClusterTree::kAxisX:
        return lo.x + hi.x;
    case cGrassClusterTree::kAxisZ:
        return lo.z + hi.z;
    default:
        return lo.y + hi.y;
    }
}

u32 nextAxis(u32 axis, u32 excludedAxis) {
    // Cycles 0, 1, 2 and steps over the excluded axis: from 0 with 1 excluded the result is 2, and
    // from 2 it is 0.
    const u32 next = (axis + 1) % 3;
    return next == excludedAxis ? (axis + 2) % 3 : next;
}

rGrass::cCluster* newCluster() {
    return static_cast<rGrass::cCluster*>(rGrass::cCluster::sDTI.newInstance());
}

} // namespace grass_resource_detail

namespace GRD = grass_resource_detail;

// ---- the cluster tree ----

cGrassClusterBox::cGrassClusterBox() {
    // An inside-out box, so the first enclose takes over the other box exactly, without a special
    // case for an empty one.
    mAABB.first = Vector3{GRD::kHuge, GRD::kHuge, GRD::kHuge, 0.0f};
    mAABB.second = Vector3{-GRD::kHuge, -GRD::kHuge, -GRD::kHuge, 0.0f};
}

cGrassClusterBox::~cGrassClusterBox() {
    if (mpData == nullptr)
        return;
    // Leaf boxes made by readBody carry kKeepData and fall through both branches, leaving the
    // cluster to mClusters.
    if (mOwnership == kDeleteData)
        delete mpData;
    else if (mOwnership == kFreeData)
        freeToOwner(GRD::treeAllocator(), mpData);
}

void cGrassClusterBox::registerProperties(DvPropertyList* list) {
    list->append(DvProperty(this, "mAABB", GRD::PT::Aabb, 0, &mAABB));
    list->append(DvProperty(this, "mpData", GRD::PT::ClassRef, 0, &mpData));
}

void cGrassClusterBox::enclose(const cGrassClusterBox& other) {
    Vector3& lo = mAABB.first;
    Vector3& hi = mAABB.second;
    const Vector3& olo = other.mAABB.first;
    const Vector3& ohi = other.mAABB.second;
    lo.x = std::min(lo.x, olo.x);
    lo.y = std::min(lo.y, olo.y);
    lo.z = std::min(lo.z, olo.z);
    hi.x = std::max(hi.x, ohi.x);
    hi.y = std::max(hi.y, ohi.y);
    hi.z = std::max(hi.z, ohi.z);
}

// Being noexcept, a null result makes the new expression yield null without running the
// constructor. The null tests after new in buildNode and readBody rely on this.
void* cGrassClusterBox::operator new(std::size_t size) noexcept {
    return GRD::treeAllocator()->allocate(static_cast<u32>(size), 16);
}

void cGrassClusterBox::operator delete(void* p) {
    freeToOwner(GRD::treeAllocator(), p);
}

// Deletes the whole subtree with its boxes. Leaves have no children and half-built nodes lack some
// members; deleting null does nothing.
cGrassClusterTree::Node::~Node() {
    delete mpBox;
    delete mpSecond;
    delete mpFirst;
}

void* cGrassClusterTree::Node::operator new(std::size_t size) noexcept {
    return GRD::treeAllocator()->allocate(static_cast<u32>(size), 16);
}

void cGrassClusterTree::Node::operator delete(void* p) {
    freeToOwner(GRD::treeAllocator(), p);
}

cGrassClusterTree::cGrassClusterTree() = default;

cGrassClusterTree::~cGrassClusterTree() {
    clear();
}

void cGrassClusterTree::clear() {
    // Frees both places a box can be in: the nodes once built, and the leaf list while leaves are
    // still waiting for build.
    delete mpRoot;
    mpRoot = nullptr;
    mLeafNum = 0;
    for (u32 i = 0; i < mLeafList.getLength(); ++i)
        delete static_cast<cGrassClusterBox*>(mLeafList.getAt(i));
    mLeafList.resize(0);
    mLeafList.reserve(0);
}

// The tree takes the box over only on success; after false it still belongs to the caller.
bool cGrassClusterTree::addLeaf(cGrassClusterBox* box) {
    return mLeafList.push(box) != DvArray::kNoIndex;
}

// Reorders the boxes so that those below a split value along the axis come first, and returns how
// many there are. The split is searched by bisection for two sides of similar size.
u32 cGrassClusterTree::partition(cGrassClusterBox** boxes, u32 n, u32 axis) {
    f32 lo = 1e9f;
    f32 hi = -1e9f;
    for (u32 i = 0; i < n; ++i) {
        const f32 key = GRD::keyOf(boxes[i], axis);
        lo = std::min(lo, key);
        hi = std::max(hi, key);
    }
    // The first step is half the whole range, so the second probe lands on one end. For keys 0, 2,
    // 4 and 20 the split starts at 10 with three boxes below it, moves to 0 with none, then to 5,
    // and closes in from there.
    f32 half = (hi - lo) * 0.5f;
    f32 split = (lo + hi) * 0.5f;
    u32 left = 0;
    f32 lastSplit = split;
    for (u32 step = 0; step < 16; ++step) {
        left = 0;
        for (u32 i = 0; i < n; ++i)
            if (split > GRD::keyOf(boxes[i], axis))
                ++left;
        // Remembers the value that left was counted with, since split moves on once more after the
        // last count. The reordering below must use the same value.
        lastSplit = split;
        split = n - left < left ? split - half : split + half;
        half *= 0.5f;
    }
    // Every box in the front part that is not below the split is swapped with one from the back
    // part that is. Both parts hold equally many misplaced boxes, so j only ever moves forward.
    u32 j = left;
    for (u32 k = 0; k < left; ++k) {
        if (lastSplit > GRD::keyOf(boxes[k], axis))
            continue;
        while (j < n && !(lastSplit > GRD::keyOf(boxes[j], axis)))
            ++j;
        if (j >= n)
            break;
        std::swap(boxes[k], boxes[j]);
        ++j;
    }
    // When the split separates nothing, for example with equal keys, the list is cut in the
    // middle. Neither side is then empty for n of 2 or more, which is what ends the recursion in
    // buildNode.
    return left > 0 && left < n ? left : (n + 1) / 2;
}

cGrassClusterTree::Node* cGrassClusterTree::buildNode(cGrassClusterBox** boxes, u32 n, u32 axis,
                                                      u32 excludedAxis) {
    Node* node = new Node();
    if (node == nullptr)
        return nullptr;
    // A leaf takes over the box itself. Emptying the slot keeps the closing loop of build from
    // deleting a box the node now owns.
    if (n == 1) {
        node->mpBox = boxes[0];
        boxes[0] = nullptr;
        return node;
    }
    // Inner boxes first: a failure then deletes only what the node already owns.
    std::unique_ptr<Node> owned(node);
    node->mpBox = new cGrassClusterBox();
    if (node->mpBox == nullptr)
        return nullptr;
    // The split runs before any box of this range is placed, so partition meets no emptied slot.
    // Two boxes need no search and go one to each side.
    const u32 c = n == 2 ? (n + 1) / 2 : partition(boxes, n, axis);
    const u32 childAxis = GRD::nextAxis(axis, excludedAxis);
    node->mpFirst = buildNode(boxes, c, childAxis, excludedAxis);
    if (node->mpFirst == nullptr)
        return nullptr;
    // A node returned by buildNode has a box, whether leaf or inner, so the parent's box can grow
    // from its children on the way back up.
    node->mpBox->enclose(*node->mpFirst->mpBox);
    if (n > c) {
        node->mpSecond = buildNode(boxes + c, n - c, childAxis, excludedAxis);
        // Returning here destroys owned, and with it the finished first subtree and the boxes
        // placed in it.
        if (node->mpSecond == nullptr)
            return nullptr;
        node->mpBox->enclose(*node->mpSecond->mpBox);
    }
    return owned.release();
}

bool cGrassClusterTree::build(u32 excludedAxis) {
    // Boxes of an earlier tree go with its nodes; a new tree is made only from leaves added since.
    delete mpRoot;
    mpRoot = nullptr;
    mLeafNum = 0;
    // No leaves is a success too: the root stays null and the leaf number 0.
    const u32 n = mLeafList.getLength();
    bool built = true;
    if (n > 0) {
        // The boxes pass to the nodes as they are placed; what is left after a failure is deleted.
        auto** boxes =
            const_cast<cGrassClusterBox**>(reinterpret_cast<cGrassClusterBox* const*>(mLeafList.getBuffer()));
        // The root splits along x; the axes then cycle z, y, x down the tree.
        mpRoot = buildNode(boxes, n, kAxisX, excludedAxis);
        built = mpRoot != nullptr;
        if (built)
            mLeafNum = n;
    }
    // After a success the slots are all null and this deletes nothing. After a failure, the placed
    // boxes went with their nodes and only the others are left here.
    for (u32 i = 0; i < n; ++i)
        delete static_cast<cGrassClusterBox*>(mLeafList.getAt(i));
    mLeafList.resize(0);
    mLeafList.reserve(0);
    return built;
}

// ---- clusters ----

void rGrass::cCluster::registerProperties(DvPropertyList* list) {
    list->append(DvProperty(this, "mVertexCount", GRD::PT::U32, 0, &mVertexCount));
    list->append(DvProperty(this, "mIndexCount", GRD::PT::U32, 0, &mIndexCount));
    list->append(DvProperty(this, "mVertexBase", GRD::PT::S32, 0, &mVertexBase));
    list->append(
        DvProperty(this, "mDequantizationCoordScale", GRD::PT::Vector4, 0, &mDequantizationCoordScale));
    list->append(
        DvProperty(this, "mDequantizationCoordOffset", GRD::PT::Vector4, 0, &mDequantizationCoordOffset));
}

bool rGrass::cCluster::read(DvStream* stream) {
    u8 record[kRecordSize];
    // The record is read as a whole before any member changes, so a short stream leaves the
    // cluster as it was.
    if (stream == nullptr || !GRD::readExact(stream, record, kRecordSize))
        return false;
    mVertexBase = static_cast<s32>(GRD::getU32(record));
    mVertexCount = GRD::getU32(record + 4);
    mIndexCount = GRD::getU32(record + 8);
    // Indexing from x to the fourth component relies on Vector4 being four floats in a row. The
    // scale fills bytes 12 to 27 of the record and the offset bytes 28 to 43.
    f32* scale = &mDequantizationCoordScale.x;
    f32* offset = &mDequantizationCoordOffset.x;
    for (u32 i = 0; i < 4; ++i) {
        scale[i] = GRD::getF32(record + 12 + 4 * i);
        offset[i] = GRD::getF32(record + 28 + 4 * i);
    }
    return true;
}

bool rGrass::cCluster::write(DvStream* stream) {
    if (stream == nullptr)
        return false;
    u8 record[kRecordSize];
    // The signed base goes out as its bit pattern, and read casts it back, so negative values keep
    // their sign.
    GRD::putU32(record, static_cast<u32>(mVertexBase));
    GRD::putU32(record + 4, mVertexCount);
    GRD::putU32(record + 8, mIndexCount);
    const f32* scale = &mDequantizationCoordScale.x;
    const f32* offset = &mDequantizationCoordOffset.x;
    for (u32 i = 0; i < 4; ++i) {
        GRD::putF32(record + 12 + 4 * i, scale[i]);
        GRD::putF32(record + 28 + 4 * i, offset[i]);
    }
    return GRD::writeExact(stream, record, kRecordSize);
}

// ---- the resource ----

const rGrass::BladeLayout& rGrass::bladeLayout(u32 layout) {
    // Codes other than kQuadLayout get the second row; readBody has already refused any that is
    // neither quad nor chain.
    return GRD::kLayouts[layout == kQuadLayout ? 0 : 1];
}

rGrass::rGrass() {
    mAttr = 0x12;
    // The arrays delete their objects when cleared, which is why readBody lets go of a cluster
    // once it is pushed.
    mClusters.setAutoDelete(true);
    mExtraObjects.setAutoDelete(true);
}

rGrass::~rGrass() {
    unload();
}

void rGrass::registerProperties(DvPropertyList* list) {
    using PT = GRD::PT;
    list->append(
        DvProperty(this, "mSettingList", PT::Class, PropertyAttribute::Array, &mSettingList[0], kSettingNum));
    list->append(DvProperty(this, "mClusters", PT::Class, 0, &mClusters));
    list->append(DvProperty(this, "mUseComp", PT::Bool, 0, &mUseComp));
    list->append(DvProperty(this, "mMaxLength", PT::F32, 0, &mMaxLength));
}

// Can run repeatedly and on a half-loaded resource, as load does after a failed body: the buffer
// pointer is nulled and the lists are left empty. Clearing the clusters ahead of the tree works
// because the boxes do not follow their data pointers.
void rGrass::unload() {
    mExtraObjects.clear(true);
    mClusters.clear(true);
    mClusterTree.clear();
    if (mpVertexBuffer != nullptr)
        mpVertexBuffer->release();
    mpVertexBuffer = nullptr;
    mVertexNum = 0;
}

bool rGrass::load(DvStream* stream) {
    if (stream == nullptr)
        return false;
    u8 header[GRD::kHeaderSize];
    // Checked before unload, so a stream with a wrong magic or version leaves the present contents
    // in place.
    if (!GRD::readExact(stream, header, sizeof(header)) || GRD::getU32(header) != kMagic ||
        static_cast<u16>(header[4] | header[5] << 8) != kVersion)
        return false;
    unload();
    mFileMagic = kMagic;
    mFileVersion = kVersion;
    mReserved = static_cast<u16>(header[6] | header[7] << 8);
    // A body can fail after the buffer and some clusters exist, so those parts are dropped again.
    if (!readBody(stream)) {
        unload();
        return false;
    }
    // Settings: the resource has room for eight.
    u32 settings = 0;
    // The count is bounded before the loop, which would otherwise write past mSettingList.
    if (!GRD::readU32(stream, settings) || settings > kSettingNum)
        return false;
    bool whole = true;
    for (u32 k = 0; k < settings && whole; ++k)
        whole = mSettingList[k].read(stream);
    return whole;
}

bool rGrass::readBody(DvStream* stream) {
    u8 fields[GRD::kFieldsSize];
    if (!GRD::readExact(stream, fields, sizeof(fields)))
        return false;
    const bool useComp = fields[0] != 0;
    const u32 bladeLayoutCode = GRD::getU32(fields + 1);
    const u32 vertexNum = GRD::getU32(fields + 5);
    const u32 vertexStride = GRD::getU32(fields + 9);
    const f32 maxLength = GRD::getF32(fields + 13);
    if (bladeLayoutCode != kQuadLayout && bladeLayoutCode != kChainLayout)
        return false;
    // The vertex data must lie inside the file with the two counts after it.
    const u64 vertexBytes = u64{vertexNum} * vertexStride;
    // 1000 vertices of 12 bytes need at least 12008 bytes left: 12000 for the data and 4 for each
    // count. Testing for the two counts first keeps the subtraction from going below zero.
    const u64 left = GRD::bytesLeft(stream);
    if (vertexBytes > 0xFFFFFFFFu || left < 2 * GRD::kCountSize || vertexBytes > left - 2 * GRD::kCountSize)
        return false;
    // Set only after the checks, and before the clusters are read: the loop below needs mVertexNum
    // for its range test and mMaxLength for the boxes.
    mUseComp = useComp;
    mBladeLayout = bladeLayoutCode;
    mVertexNum = vertexNum;
    mVertexStride = vertexStride;
    mMaxLength = maxLength;

    const u32 bytes = static_cast<u32>(vertexBytes);
    if (bytes > 0) {
        mpVertexBuffer = new nDraw::VertexBuffer(bytes, 0, nullptr);
        if (mpVertexBuffer == nullptr)
            return false;
        u8* to = mpVertexBuffer->lock(3);
        bool got = true;
        if (to != nullptr) {
            got = GRD::readExact(stream, to, bytes);
            mpVertexBuffer->unlock();
        } else {
            // A buffer that cannot be locked (no device) drops the vertices; the file goes on.
            u8 scratch[256];
            // The bytes are still read, so the stream ends up at the cluster count. 600 bytes go
            // in pieces of 256, 256 and 88.
            for (u32 done = 0; done < bytes && got; done += sizeof(scratch))
                got = GRD::readExact(stream, scratch, std::min<u32>(sizeof(scratch), bytes - done));
        }
        if (!got)
            return false;
    }

    u32 clusters = 0;
    if (!GRD::readU32(stream, clusters))
        return false;
    // Bounds the count by the records that still fit, setting aside 4 bytes for the settings count
    // that load reads next. A broken count is refused before anything is allocated for it.
    const u64 room = GRD::bytesLeft(stream);
    if (room < GRD::kCountSize || clusters > (room - GRD::kCountSize) / cCluster::kRecordSize)
        return false;
    const BladeLayout& shape = layout();
    for (u32 i = 0; i < clusters; ++i) {
        std::unique_ptr<cCluster> cluster(GRD::newCluster());
        if (cluster == nullptr || !cluster->read(stream))
            return false;
        // A run outside the vertex data, or with more blades of indices than of vertices, would
        // have the drawing read past the buffer.
        const s64 base = cluster->mVertexBase;
        // The sum is formed in 64 bits and cannot wrap. With 100 vertices, base 90 and count 12
        // end at 102 and fail. At 4 vertices and 6 indices a blade, 12 vertices hold 3 blades, so
        // 18 indices pass and 24 do not.
        if (base < 0 || static_cast<u64>(base) + cluster->mVertexCount > mVertexNum ||
            cluster->mIndexCount / shape.indicesPerBlade > cluster->mVertexCount / shape.verticesPerBlade)
            return false;
        auto box = std::make_unique<cGrassClusterBox>();
        if (box == nullptr)
            return false;
        const Vector4& s = cluster->mDequantizationCoordScale;
        const Vector4& o = cluster->mDequantizationCoordOffset;
        box->mpData = cluster.get();
        box->mOwnership = cGrassClusterBox::kKeepData;
        // The blades stand on the offset's y: no margin below.
        box->mAABB.first = Vector3{o.x - mMaxLength, o.y, o.z - mMaxLength, 0.0f};
        // With offset 10, scale 5 and a longest blade of 2, the box runs from 8 to 17 along x;
        // with offset 0 and scale 1 it runs from 0 to 3 along y.
        box->mAABB.second =
            Vector3{o.x + s.x + mMaxLength, o.y + s.y + mMaxLength, o.z + s.z + mMaxLength, 0.0f};
        // Each object is released only once its container has taken it, so a failed push leaves
        // the unique_ptr to delete it. The box holds a plain pointer that stays valid after the
        // release.
        if (mClusters.push(cluster.get()) == DvArray::kNoIndex)
            return false;
        cluster.release();
        if (!mClusterTree.addLeaf(box.get()))
            return false;
        box.release();
    }
    // Must follow the loop, as build consumes the leaf list.
    return mClusterTree.build(cGrassClusterTree::kNoAxisExcluded);
}

bool rGrass::save(DvStream* stream) {
    if (stream == nullptr)
        return false;
    // Header and fields go out in one block of 25 bytes, so the field offsets are 8 higher than in
    // readBody: the layout is at 9 instead of 1, mMaxLength at 21 instead of 13.
    u8 head[GRD::kHeaderSize + GRD::kFieldsSize];
    GRD::putU32(head, mFileMagic);
    head[4] = static_cast<u8>(mFileVersion);
    head[5] = static_cast<u8>(mFileVersion >> 8);
    head[6] = static_cast<u8>(mReserved);
    head[7] = static_cast<u8>(mReserved >> 8);
    head[8] = mUseComp ? 1 : 0;
    GRD::putU32(head + 9, mBladeLayout);
    GRD::putU32(head + 13, mVertexNum);
    GRD::putU32(head + 17, mVertexStride);
    GRD::putF32(head + 21, mMaxLength);
    if (!GRD::writeExact(stream, head, sizeof(head)))
        return false;
    const u64 vertexBytes = u64{mVertexNum} * mVertexStride;
    if (vertexBytes > 0) {
        // Without a buffer to read, zeros keep the layout.
        const u8* from = mpVertexBuffer != nullptr ? mpVertexBuffer->lock(0) : nullptr;
        bool written = true;
        if (from != nullptr && vertexBytes <= 0xFFFFFFFFu) {
            written = GRD::writeExact(stream, from, static_cast<u32>(vertexBytes));
        } else {
            const u8 zeros[256] = {};
            for (u64 done = 0; done < vertexBytes && written; done += sizeof(zeros))
                written = GRD::writeExact(stream, zeros,
                                          static_cast<u32>(std::min<u64>(sizeof(zeros), vertexBytes - done)));
        }
        // Unlocks before the result is tested, so a failed write does not leave the buffer locked.
        if (from != nullptr)
            mpVertexBuffer->unlock();
        if (!written)
            return false;
    }
    // The count precedes the records, so the clusters to keep are counted first. The test must
    // match the one in the writing loop, or a reader would take the settings for clusters or the
    // reverse.
    u32 kept = 0;
    for (u32 i = 0; i < getClusterNum(); ++i)
        if (getCluster(i) != nullptr && getCluster(i)->mVertexCount > 0)
            ++kept;
    if (!GRD::writeU32(stream, kept))
        return false;
    for (u32 i = 0; i < getClusterNum(); ++i)
        if (cCluster* cluster = getCluster(i);
            cluster != nullptr && cluster->mVertexCount > 0 && !cluster->write(stream))
            return false;
    // The full set is written, even when the loaded file held fewer settings.
    if (!GRD::writeU32(stream, kSettingNum))
        return false;
    for (cSetting& setting : mSettingList)
        if (!setting.write(stream))
            return false;
    return true;
}
