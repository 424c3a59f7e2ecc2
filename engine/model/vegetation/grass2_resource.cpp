/*
 * Holds the grass resource: its clusters with their triangles or baked instances, its settings,
 * and the reading and writing of its file. A load parses the file into a separate ClusterArray and
 * swaps it in once the last read has succeeded, then resolves the settings and, for data that is
 * not baked, generates the instances. saveFile writes the same fields in the same order, so the
 * read and write helpers have to change in pairs, together with the record sizes. Cluster,
 * triangle and instance objects come from the class allocator and staging copies from the global
 * one, and each has to go back to its own.
 */
#include "engine/model/vegetation/grass2_resource.h"

#include "engine/app/resource/resource_manager.h"
#include "engine/core/memory/allocator.h"
#include "engine/core/reflection/property.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/stream/stream_reader.h"
#include "engine/core/stream/stream_writer.h"
#include "engine/model/vegetation/grass2_setting_resource.h"
#include "engine/render/device/gpu_buffer.h"

#include <cstring>
#include <memory>
#include <new>

DV_DEFINE_CLASS(rGrass2)

namespace grass2_file_detail {

using PT = PropertyType;

constexpr u32 kReaderBufferSize = 4096;
constexpr u32 kWriterBufferSize = 4096;
constexpr u32 kWriterLabels = 4096;
// The largest finite float. An empty box runs from this to its negative, so the first point merged
// by min and max replaces both corners.
constexpr f32 kEmptyMin = 3.4028235e38f;
// Sizes of the file's records.
constexpr u32 kBlockRecordSize = 48;
// The 60 bytes are four random words (16), the box (24), three planned counts (12) and the area
// (8). A block record's 48 are its box (24) and three start and count pairs (24).
constexpr u32 kClusterFixedSize = 60 + rGrass2::kBlockNum * kBlockRecordSize;
// 16 bytes for the area and the two map indices, then 44 for each of three vertices: position 12,
// six byte attributes widened to words 24, and the map coordinates 8. That makes 16 + 132 = 148.
constexpr u32 kTriangleRecordSize = 148;
// The 28 bytes are the sample and instance counts (8), three channel counts (12), and the complete
// flag and state (8). The vertices come on top.
constexpr u32 kInstanceFixedSize = 28 + rGrass2::kBlockNum * kBlockRecordSize;
// Three settings references of no path.
constexpr u32 kSettingsTailMinSize = 12;
static_assert(kClusterFixedSize == 1260 && kInstanceFixedSize == 1228);

DvAllocator* grassAllocator() {
    return getClassAllocator(&rGrass2::sDTI);
}

// The file stores three floats for a point; w is not in it and is set to 0.
void readPoint(StreamReader& reader, Vector4& out) {
    out.x = reader.readF32();
    out.y = reader.readF32();
    out.z = reader.readF32();
    out.w = 0.0f;
}

void writePoint(StreamWriter& writer, const Vector4& v) {
    writer.writeF32(v.x);
    writer.writeF32(v.y);
    writer.writeF32(v.z);
}

void readBlock(StreamReader& reader, rGrass2::cClusterBlock& block) {
    readPoint(reader, block.mMin);
    readPoint(reader, block.mMax);
    for (auto& range : block.mRange) {
        range.mStart = reader.readU32();
        range.mNum = reader.readU32();
    }
}

void writeBlock(StreamWriter& writer, const rGrass2::cClusterBlock& block) {
    writePoint(writer, block.mMin);
    writePoint(writer, block.mMax);
    for (const auto& range : block.mRange) {
        writer.writeU32(range.mStart);
        writer.writeU32(range.mNum);
    }
}

void readTriangle(StreamReader& reader, rGrass2::cTriangle& t) {
    t.mCumulativeArea = reader.readF64();
    t.mColorMapIndex = reader.readU32();
    t.mHeightMapIndex = reader.readU32();
    for (u32 v = 0; v < 3; ++v) {
        t.mPosition[v].x = reader.readF32();
        t.mPosition[v].y = reader.readF32();
        t.mPosition[v].z = reader.readF32();
        // Each byte attribute takes a word; only its low byte counts.
        for (u32 k = 0; k < rGrass2::kChannelNum; ++k)
            t.mChannelWeight[k][v] = static_cast<u8>(reader.readU32());
        t.mDensityMask[v] = static_cast<u8>(reader.readU32());
        t.mColor[v] = static_cast<u8>(reader.readU32());
        t.mHeight[v] = static_cast<u8>(reader.readU32());
        t.mU[v] = reader.readF32();
        t.mV[v] = reader.readF32();
    }
}

// The byte attributes go out as full words, matching the narrowing in readTriangle and the 148
// bytes of kTriangleRecordSize.
void writeTriangle(StreamWriter& writer, const rGrass2::cTriangle& t) {
    writer.writeF64(t.mCumulativeArea);
    writer.writeU32(t.mColorMapIndex);
    writer.writeU32(t.mHeightMapIndex);
    for (u32 v = 0; v < 3; ++v) {
        writer.writeF32(t.mPosition[v].x);
        writer.writeF32(t.mPosition[v].y);
        writer.writeF32(t.mPosition[v].z);
        for (u32 k = 0; k < rGrass2::kChannelNum; ++k)
            writer.writeU32(t.mChannelWeight[k][v]);
        writer.writeU32(t.mDensityMask[v]);
        writer.writeU32(t.mColor[v]);
        writer.writeU32(t.mHeight[v]);
        writer.writeF32(t.mU[v]);
        writer.writeF32(t.mV[v]);
    }
}

// A count of records of at least `recordSize` bytes each that the bytes left can hold, less
// `reserve` bytes that must follow them.
bool fits(StreamReader& reader, u64 count, u64 recordSize, u64 reserve) {
    // The reserve is tested first so that the subtraction cannot wrap, and dividing avoids a
    // product that could overflow. With 1000 bytes left, a reserve of 12 and records of 148, 988 /
    // 148 allows 6 records.
    const u64 left = reader.bytesLeft();
    return left >= reserve && count <= (left - reserve) / recordSize;
}

// Clusters made and freed as one array, so that a load builds its clusters aside and keeps the
// old ones until the file has been read whole.
struct ClusterArray {
    rGrass2::cCluster* clusters = nullptr;
    u32 count = 0;

    ~ClusterArray() { free(); }
    // Frees what it held first. Zero clusters count as success and leave a null array.
    bool allocate(u32 n) {
        free();
        if (n == 0)
            return true;
        // The allocator takes a 32-bit size, so a count whose byte size would not fit is refused
        // rather than cut short.
        if (n > 0xFFFFFFFFu / sizeof(rGrass2::cCluster))
            return false;
        void* memory = grassAllocator()->allocate(static_cast<u32>(n * sizeof(rGrass2::cCluster)), 16);
        if (memory == nullptr)
            return false;
        clusters = static_cast<rGrass2::cCluster*>(memory);
        for (u32 i = 0; i < n; ++i)
            new (&clusters[i]) rGrass2::cCluster();
        // Set only after the whole array is constructed, because free walks count entries and
        // reads their pointers.
        count = n;
        return true;
    }
    // Frees what each cluster owns before the array that holds the pointers. It leaves a null
    // array and a zero count, so a second call, such as the destructor's, does nothing.
    void free() {
        for (u32 i = count; i > 0; --i) {
            rGrass2::cCluster& cluster = clusters[i - 1];
            delete cluster.mpInstances;
            cluster.mpInstances = nullptr;
            if (cluster.mpTriangleArray != nullptr)
                freeToOwner(grassAllocator(), cluster.mpTriangleArray);
            cluster.mpTriangleArray = nullptr;
        }
        if (clusters != nullptr)
            freeToOwner(grassAllocator(), clusters);
        clusters = nullptr;
        count = 0;
    }
    // Hands the array over.
    rGrass2::cCluster* release() {
        // Once emptied, the destructor has nothing to free, and the caller owns the array.
        rGrass2::cCluster* taken = clusters;
        clusters = nullptr;
        count = 0;
        return taken;
    }
};

// Reads the baked part of a cluster. On failure, whatever was already made stays attached to data
// and is freed with the cluster that owns it.
bool readInstances(StreamReader& reader, rGrass2::cClusterInstances& data) {
    data.mSampleNum = reader.readU32();
    data.mInstanceNum = reader.readU32();
    for (u32& num : data.mChannelInstanceNum)
        num = reader.readU32();
    data.mComplete = reader.readU32() != 0;
    data.mState = reader.readU32();
    for (auto& block : data.mBlock)
        readBlock(reader, block);
    // The counts mean nothing if the file ended early, so this comes before they are used for
    // checks and sizes.
    if (reader.hasReadPastEnd())
        return false;
    const u64 instances = data.mInstanceNum;
    // A range past the instances would have the drawing read outside the buffer.
    for (const auto& block : data.mBlock)
        for (const auto& range : block.mRange)
            if (u64{range.mStart} + range.mNum > instances)
                return false;
    if (instances == 0)
        return true;
    // The byte size has to fit 32 bits for the buffer, and the bytes must be present in the file
    // before memory is taken for them.
    if (instances > 0xFFFFFFFFu / rGrass2::kInstanceBytes ||
        !fits(reader, instances, rGrass2::kInstanceBytes, kSettingsTailMinSize))
        return false;
    const u32 bytes = static_cast<u32>(instances * rGrass2::kInstanceBytes);
    data.mpVertexBuffer = new nDraw::VertexBuffer(bytes, 0, nullptr);
    if (data.mpVertexBuffer == nullptr)
        return false;
    if (u8* to = data.mpVertexBuffer->lock(3)) {
        const u32 got = reader.read(to, bytes);
        data.mpVertexBuffer->unlock();
        // A short read fails the load, but only after the buffer is unlocked.
        return got == bytes;
    }
    // A buffer that cannot be locked drops the vertices; the file goes on.
    reader.skip(bytes);
    return !reader.hasReadPastEnd();
}

// Reads the fixed part, then either the instance data (baked) or the triangle list; a cluster
// record never has both. A false result may leave the cluster half filled, and the caller's
// ClusterArray frees it.
bool readCluster(StreamReader& reader, rGrass2* resource, rGrass2::cCluster& cluster, bool baked) {
    auto& random = cluster.mRandom;
    random.x = reader.readU32();
    random.y = reader.readU32();
    random.z = reader.readU32();
    random.w = reader.readU32();
    readPoint(reader, cluster.mMin);
    readPoint(reader, cluster.mMax);
    for (u32& planned : cluster.mPlannedInstanceNum)
        planned = reader.readU32();
    cluster.mTotalArea = reader.readF64();
    for (auto& block : cluster.mBlock)
        readBlock(reader, block);
    if (reader.hasReadPastEnd())
        return false;
    if (baked) {
        cluster.mpInstances = new rGrass2::cClusterInstances();
        return cluster.mpInstances != nullptr && readInstances(reader, *cluster.mpInstances);
    }
    const u32 triangles = reader.readU32();
    // The order counts: first that the triangle count was really read, then that the file can hold
    // that many records, and only then the allocation.
    if (reader.hasReadPastEnd() || !fits(reader, triangles, kTriangleRecordSize, kSettingsTailMinSize) ||
        !resource->allocateTriangles(&cluster, triangles))
        return false;
    for (u32 i = 0; i < triangles; ++i)
        readTriangle(reader, cluster.mpTriangleArray[i]);
    return !reader.hasReadPastEnd();
}

// Guards the downcast: a null resource or one of another class gives null, which setSetting takes
// as "no setting".
rGrass2Setting* settingOf(cResource* resource) {
    return resource != nullptr && resource->isKindOf(&rGrass2Setting::sDTI)
               ? static_cast<rGrass2Setting*>(resource)
               : nullptr;
}

cResource* const& readSetting(rGrass2* grass, u32 index) {
    // The getter has to return a reference, so the pointer needs storage that outlives the call.
    // Each call on the same thread overwrites it, so copy the pointer before asking for the next
    // index.
    thread_local cResource* held;
    held = grass->getSetting(index);
    return held;
}
// Goes through setSetting to keep the reference counts right. A resource of another class clears
// the channel.
void writeSetting(rGrass2* grass, cResource* const& resource, u32 index) {
    grass->setSetting(index, settingOf(resource));
}
u32 settingCount(rGrass2*) {
    return rGrass2::kChannelNum;
}

} // namespace grass2_file_detail

namespace G2F = grass2_file_detail;

// ---- instance data and clusters ----

rGrass2::cClusterInstances::cClusterInstances() {
    // reset looks at the buffer and staging pointers and frees what they point to, so they have to
    // be null before it runs here.
    reset();
}

rGrass2::cClusterInstances::~cClusterInstances() {
    reset();
}

// Returns the data to "nothing sampled yet", and also serves as the destructor's clean-up. mState
// keeps its value.
void rGrass2::cClusterInstances::reset() {
    mSampleNum = 0;
    mInstanceNum = 0;
    for (u32& num : mChannelInstanceNum)
        num = 0;
    for (auto& block : mBlock) {
        block.mMin = Vector4{G2F::kEmptyMin, G2F::kEmptyMin, G2F::kEmptyMin, 0.0f};
        block.mMax = Vector4{-G2F::kEmptyMin, -G2F::kEmptyMin, -G2F::kEmptyMin, 0.0f};
        for (auto& range : block.mRange)
            range = {};
    }
    // The vertex buffer is given up through release, while the staging copy is plain memory that
    // goes back to the global allocator.
    if (mpVertexBuffer != nullptr)
        mpVertexBuffer->release();
    mpVertexBuffer = nullptr;
    if (mpStaging != nullptr)
        freeToOwner(allocatorTableEntry(kMemGlobal), mpStaging);
    mpStaging = nullptr;
    mStagingInstances = 0;
    mComplete = false;
}

// Being noexcept, a null result here makes the new expression yield null without running the
// constructor. The null checks after new cClusterInstances rely on that.
void* rGrass2::cClusterInstances::operator new(std::size_t size) noexcept {
    return G2F::grassAllocator()->allocate(static_cast<u32>(size), 16);
}

void rGrass2::cClusterInstances::operator delete(void* p) {
    freeToOwner(G2F::grassAllocator(), p);
}

rGrass2::cCluster::cCluster() {
    mRandom.x = kStartWords[0];
    mRandom.y = kStartWords[1];
    mRandom.z = kStartWords[2];
    mRandom.w = kStartWords[3];
}

// Adds in 64 bits and caps the sum. In 32 bits, counts of 0xFFFFFFFF and 1 would wrap to 0, and
// the cluster would pass for one with nothing planned and be left out of a save.
u32 rGrass2::cCluster::plannedTotal() const {
    const u64 total = u64{mPlannedInstanceNum[0]} + mPlannedInstanceNum[1] + mPlannedInstanceNum[2];
    return total > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(total);
}

// ---- the resource ----

rGrass2::rGrass2() {
    mAttr = 18;
}

rGrass2::~rGrass2() {
    freeClusters();
    // Setting null drops the reference held for the channel.
    for (u32 k = 0; k < kChannelNum; ++k)
        setSetting(k, nullptr);
}

// Borrows the clean-up of ClusterArray: free empties held, so its destructor finds nothing left,
// and the members are cleared so that they don't point at freed memory.
void rGrass2::freeClusters() {
    G2F::ClusterArray held;
    held.clusters = mpClusterArray;
    held.count = mClusterNum;
    held.free();
    mpClusterArray = nullptr;
    mClusterNum = 0;
}

// The new array is made before the old one is freed, so a failed allocation leaves the present
// clusters untouched.
bool rGrass2::allocateClusters(u32 count) {
    G2F::ClusterArray fresh;
    if (!fresh.allocate(count))
        return false;
    freeClusters();
    // Has to come before release, which sets fresh.count to 0.
    mClusterNum = fresh.count;
    mpClusterArray = fresh.release();
    return true;
}

// Replaces the cluster's triangles, keeping the old ones if the allocation fails. A count of 0
// frees them and leaves a null array.
bool rGrass2::allocateTriangles(cCluster* cluster, u32 count) {
    cTriangle* triangles = nullptr;
    if (count > 0) {
        if (count > 0xFFFFFFFFu / sizeof(cTriangle))
            return false;
        void* memory = G2F::grassAllocator()->allocate(static_cast<u32>(count * sizeof(cTriangle)), 16);
        if (memory == nullptr)
            return false;
        triangles = static_cast<cTriangle*>(memory);
        for (u32 i = 0; i < count; ++i)
            new (&triangles[i]) cTriangle();
    }
    if (cluster->mpTriangleArray != nullptr)
        freeToOwner(G2F::grassAllocator(), cluster->mpTriangleArray);
    cluster->mpTriangleArray = triangles;
    cluster->mTriangleNum = count;
    return true;
}

void rGrass2::setSetting(u32 channel, rGrass2Setting* setting) {
    if (channel >= kChannelNum)
        return;
    // The new setting gains its reference before the old one loses its own. If both are the same
    // object, the other order could destroy it in between.
    if (setting != nullptr)
        cResource::addRef(setting);
    rGrass2Setting* old = mpSetting[channel];
    mpSetting[channel] = setting;
    if (old != nullptr)
        cResource::release(old);
}

void rGrass2::registerProperties(DvPropertyList* list) {
    using PT = G2F::PT;
    cResource::registerProperties(list);
    constexpr u32 kAttr = PropertyAttribute::Bookkeeping;
    list->append(DvProperty(this, "mOnlineMode", PT::Bool, kAttr, &mOnlineMode));
    list->append(DvProperty(this, "mChannelMask", PT::U32, kAttr, &mChannelMask));
    list->append(DvProperty(this, "mDensity", PT::F32, kAttr, &mDensity));
    list->append(DvProperty(this, "mClusterSize", PT::F32, kAttr, &mClusterSize));
    list->append(DvProperty(this, "mAxisBlend", PT::F32, kAttr, &mAxisBlend));
    list->append(DvProperty(this, "mAxisOffset", PT::F32, kAttr, &mAxisOffset));
    list->append(DvProperty(this, "mMinThreshold", PT::F32, kAttr, &mMinThreshold));
    list->append(DvProperty(this, "mMaxThreshold", PT::F32, kAttr, &mMaxThreshold));
    list->append(DvProperty(this, "mMinScale", PT::F32, kAttr, &mMinScale));
    list->append(DvProperty(this, "mMaxScale", PT::F32, kAttr, &mMaxScale));
    // An array property of kChannelNum entries, read and written through functions rather than an
    // address, so that a write goes through setSetting.
    list->append(DvProperty(this, "mpSetting", "resource", propertyGetter<PT::Custom, &G2F::readSetting>(),
                            propertySetter<PT::Custom, &G2F::writeSetting>(),
                            kAttr | PropertyAttribute::Array, propertyCountGetter<&G2F::settingCount>()));
    list->append(DvProperty(this, "mAABB", PT::Aabb, kAttr, &mAABB));
}

bool rGrass2::load(DvStream* stream) {
    if (stream == nullptr)
        return false;
    StreamReader reader(stream, G2F::kReaderBufferSize);
    return readFile(reader);
}

// Changes no member until the file has been read whole: a false result leaves the resource as it
// was. Later failures, such as a setting that cannot be created, do not fail the load.
bool rGrass2::readFile(StreamReader& reader) {
    const u32 magic = reader.readU32();
    const u16 version = reader.readU16();
    const u8 byte6 = reader.readU8();
    const u8 byte7 = reader.readU8();
    if (reader.hasReadPastEnd() || magic != mHeaderMagic || version != mHeaderVersion ||
        byte6 != mHeaderByte6 || byte7 != mHeaderByte7)
        return false;
    const bool online = reader.readU32() != 0;
    const bool baked = reader.readU32() != 0;
    const u32 channelMask = reader.readU32();
    f32 values[8]; // density, cluster size, thresholds, scales, axis blend and offset
    for (f32& value : values)
        value = reader.readF32();
    Vector4 box[2];
    G2F::readPoint(reader, box[0]);
    G2F::readPoint(reader, box[1]);
    const u32 clusterNum = reader.readU32();
    // The least a cluster can take: 1260 + 1228 = 2488 bytes when baked, or 1260 + 4 = 1264 with
    // an empty triangle list. A cluster count the file cannot hold is then refused before any
    // memory is taken.
    const u64 smallestCluster = G2F::kClusterFixedSize + (baked ? G2F::kInstanceFixedSize : 4);
    if (reader.hasReadPastEnd() || !G2F::fits(reader, clusterNum, smallestCluster, G2F::kSettingsTailMinSize))
        return false;

    // Owns the new clusters until release below, so each early return frees them.
    G2F::ClusterArray clusters;
    if (!clusters.allocate(clusterNum))
        return false;
    for (u32 i = 0; i < clusterNum; ++i)
        if (!G2F::readCluster(reader, this, clusters.clusters[i], baked))
            return false;

    char paths[kChannelNum][kSettingPathLength + 1] = {};
    bool named[kChannelNum] = {};
    for (u32 k = 0; k < kChannelNum; ++k) {
        const u32 length = reader.readU32();
        if (reader.hasReadPastEnd())
            return false;
        // A length of 0 stands alone, with no string after it. The channel stays unnamed and keeps
        // the setting it has now.
        if (length == 0)
            continue;
        // The path and its NUL; a longer path keeps its first characters.
        if (!G2F::fits(reader, u64{length} + 1, 1, 0))
            return false;
        reader.readString(paths[k], sizeof(paths[k]));
        if (reader.hasReadPastEnd())
            return false;
        named[k] = true;
    }

    freeClusters();
    // Taken before release empties clusters, as in allocateClusters.
    mClusterNum = clusters.count;
    mpClusterArray = clusters.release();
    mOnlineMode = online;
    mBaked = baked;
    mChannelMask = channelMask;
    mDensity = values[0];
    mClusterSize = values[1];
    mMinThreshold = values[2];
    mMaxThreshold = values[3];
    mMinScale = values[4];
    mMaxScale = values[5];
    mAxisBlend = values[6];
    mAxisOffset = values[7];
    mAABB[0] = box[0];
    mAABB[1] = box[1];
    for (u32 k = 0; k < kChannelNum; ++k) {
        if (!named[k])
            continue;
        cResource* resource =
            sResource::mpInstance
                ? sResource::mpInstance->create(&rGrass2Setting::sDTI, paths[k], ResourceLoadFlag::LoadNow)
                : nullptr;
        // A failed creation or a resource of another class leaves the channel without a setting.
        setSetting(k, G2F::settingOf(resource));
        // setSetting has added its own reference, so the one from create is dropped here; a
        // resource of the wrong class is let go the same way.
        if (resource != nullptr)
            cResource::release(resource);
    }
    // Comes after the members are set, since generation reads the density, thresholds, scales and
    // mask from them. In online mode generateAll does nothing.
    if (!mBaked)
        generateAll();
    return true;
}

// Checks the clusters before the first byte is written, so a baked cluster lacking its data fails
// without leaving a partial file. Vertices are stored for target 0 only.
bool rGrass2::saveFile(DvStream* stream, s32 target) {
    if (stream == nullptr || mpClusterArray == nullptr)
        return false;
    const bool withVertices = target == 0;
    u32 savedNum = 0;
    for (u32 i = 0; i < mClusterNum; ++i) {
        const cCluster& cluster = mpClusterArray[i];
        // The cluster count precedes the records, so it is worked out here. The writing loop has
        // to skip by the same test, or the count would not match.
        if (cluster.plannedTotal() == 0)
            continue;
        ++savedNum;
        if (!mBaked)
            continue;
        // Without its instance part the record could not be read back.
        const cClusterInstances* data = cluster.mpInstances;
        if (data == nullptr)
            return false;
        // Comparing by division also ensures that mInstanceNum * kInstanceBytes, computed later,
        // fits in 32 bits, as it cannot exceed mSize.
        if (withVertices && data->mInstanceNum > 0 &&
            (data->mpVertexBuffer == nullptr ||
             data->mpVertexBuffer->mSize / kInstanceBytes < data->mInstanceNum))
            return false;
    }

    const bool bigEndian = target == kTargetBigEndianA || target == kTargetBigEndianB;
    std::unique_ptr<StreamWriter> made(
        bigEndian ? new StreamWriterBE(stream, G2F::kWriterBufferSize, G2F::kWriterLabels)
                  : new StreamWriter(stream, G2F::kWriterBufferSize, G2F::kWriterLabels));
    if (!made)
        return false;
    StreamWriter& writer = *made;
    writer.writeU32(mHeaderMagic);
    writer.writeU16(mHeaderVersion);
    writer.writeU8(mHeaderByte6);
    writer.writeU8(mHeaderByte7);
    writer.writeU32(mOnlineMode ? 1 : 0);
    writer.writeU32(mBaked ? 1 : 0);
    writer.writeU32(mChannelMask);
    // The order has to match the values array that readFile fills.
    for (f32 value : {mDensity, mClusterSize, mMinThreshold, mMaxThreshold, mMinScale, mMaxScale, mAxisBlend,
                      mAxisOffset})
        writer.writeF32(value);
    G2F::writePoint(writer, mAABB[0]);
    G2F::writePoint(writer, mAABB[1]);
    writer.writeU32(savedNum);

    bool whole = true;
    for (u32 i = 0; i < mClusterNum && whole; ++i) {
        const cCluster& cluster = mpClusterArray[i];
        if (cluster.plannedTotal() == 0)
            continue;
        writer.writeU32(cluster.mRandom.x);
        writer.writeU32(cluster.mRandom.y);
        writer.writeU32(cluster.mRandom.z);
        writer.writeU32(cluster.mRandom.w);
        G2F::writePoint(writer, cluster.mMin);
        G2F::writePoint(writer, cluster.mMax);
        for (u32 planned : cluster.mPlannedInstanceNum)
            writer.writeU32(planned);
        writer.writeF64(cluster.mTotalArea);
        for (const auto& block : cluster.mBlock)
            G2F::writeBlock(writer, block);
        if (!mBaked) {
            writer.writeU32(cluster.mTriangleNum);
            for (u32 t = 0; t < cluster.mTriangleNum; ++t)
                G2F::writeTriangle(writer, cluster.mpTriangleArray[t]);
            continue;
        }
        const cClusterInstances& data = *cluster.mpInstances;
        writer.writeU32(data.mSampleNum);
        writer.writeU32(data.mInstanceNum);
        for (u32 num : data.mChannelInstanceNum)
            writer.writeU32(num);
        writer.writeU32(data.mComplete ? 1 : 0);
        writer.writeU32(data.mState);
        for (const auto& block : data.mBlock)
            G2F::writeBlock(writer, block);
        if (!withVertices || data.mInstanceNum == 0)
            continue;
        const u32 bytes = data.mInstanceNum * kInstanceBytes;
        if (const u8* from = data.mpVertexBuffer->lock(0)) {
            // A short write, like a failed lock, clears whole; that ends this loop and skips the
            // settings, and the save returns false.
            whole = writer.write(from, bytes) == bytes;
            data.mpVertexBuffer->unlock();
        } else {
            whole = false;
        }
    }
    for (u32 k = 0; k < kChannelNum && whole; ++k) {
        if (mpSetting[k] == nullptr) {
            writer.writeU32(0);
            continue;
        }
        // The length leaves out the NUL; readFile adds 1 for it when it checks the bytes left.
        writer.writeU32(static_cast<u32>(std::strlen(mpSetting[k]->mPath)));
        writer.writeString(mpSetting[k]->mPath);
    }
    // Flushing comes first so that hasFailed also covers the bytes still held in the writer's
    // buffer.
    writer.flush();
    return whole && !writer.hasFailed();
}
