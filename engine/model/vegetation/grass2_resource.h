#pragma once

// The second-generation grass resource ("gr2"): a grassed area cut into clusters of 5 x 5 blocks.
// A cluster carries either the painted ground triangles that instances are generated from, or the
// generated instances themselves (baked). Instances are stored by block and channel, so that a
// block's instances of one channel are one contiguous range. Up to three settings resources
// ("gr2s") name the grass types of the three channels.

#include "engine/app/resource/resource.h"
#include "engine/core/math/math_types.h"
#include "engine/core/math/random.h"

class StreamReader;
class StreamWriter;
class rGrass2Setting;
namespace nDraw {
class VertexBuffer;
} // namespace nDraw

class rGrass2 : public cResource {
    DV_DECLARE_CLASS(rGrass2)
public:
    static constexpr u32 kMagic = 0x53524750; // "PGRS" in a little-endian file
    static constexpr u16 kVersion = 9;
    static constexpr u8 kHeaderByte6 = 5;
    static constexpr u8 kHeaderByte7 = 3;
    static constexpr u32 kChannelNum = 3;
    static constexpr u32 kBlockRow = 5;
    static constexpr u32 kBlockNum = kBlockRow * kBlockRow;
    static constexpr u32 kVerticesPerInstance = 8;
    static constexpr u32 kInstanceBytes = 64; // eight 8-byte vertices
    // Every cluster's generator starts from these words.
    static constexpr u32 kStartWords[4] = {123456789u, 362436069u, 521288629u, 88675123u};
    // Targets whose files are written big-endian.
    static constexpr s32 kTargetBigEndianA = 0x2000;
    static constexpr s32 kTargetBigEndianB = 0x4000;
    // The longest settings path the loader keeps, without its NUL.
    static constexpr u32 kSettingPathLength = 63;

    class cClusterBlock {
    public:
        struct Range {
            u32 mStart = 0; // first instance of the block's channel, in instances
            u32 mNum = 0;
        };
        Vector4 mMin;
        Vector4 mMax;
        Range mRange[kChannelNum];
    };

    // One painted ground triangle. The byte attributes are per vertex, [attribute][vertex].
    class cTriangle {
    public:
        Float3 mPosition[3];
        f64 mCumulativeArea = 0.0; // this triangle's area and that of all before it
        u8 mChannelWeight[kChannelNum][3] = {};
        u8 mDensityMask[3] = {};
        u8 mColor[3] = {};
        u8 mHeight[3] = {};
        f32 mU[3] = {};
        f32 mV[3] = {};
        u32 mColorMapIndex = kNoMap;
        u32 mHeightMapIndex = kNoMap;

        static constexpr u32 kNoMap = 0xFFFFFFFFu;
    };

    // The instances of one cluster: generated, or read from a baked file.
    class cClusterInstances {
    public:
        // Every block empty, nothing held.
        cClusterInstances();
        // Resets.
        virtual ~cClusterInstances();
        cClusterInstances(const cClusterInstances&) = delete;
        cClusterInstances& operator=(const cClusterInstances&) = delete;

        // Counters to 0, every block box empty and its ranges 0, the vertex buffer released, the
        // staging copy freed, not complete. mState stays.
        void reset();

        // From rGrass2's memory category; null when it has no memory.
        static void* operator new(std::size_t size) noexcept;
        static void operator delete(void* p);

        u32 mSampleNum = 0;
        u32 mInstanceNum = 0;
        u32 mChannelInstanceNum[kChannelNum] = {};
        bool mComplete = false;
        // 3 once complete; the drawing unit counts it down before it draws the cluster.
        u32 mState = 0;
        cClusterBlock mBlock[kBlockNum];
        u8* mpStaging = nullptr;   // planned instances x 64 bytes while generating (GLOBAL)
        u32 mStagingInstances = 0; // the instances the staging copy holds
        nDraw::VertexBuffer* mpVertexBuffer = nullptr; // mInstanceNum x 64 bytes
    };

    class cCluster {
    public:
        // The generator at its start words, nothing else.
        cCluster();

        u32 plannedTotal() const;

        XorShiftRandom mRandom;
        Vector4 mMin;
        Vector4 mMax;
        cTriangle* mpTriangleArray = nullptr; // from rGrass2's memory category
        u32 mTriangleNum = 0;
        u32 mPlannedInstanceNum[kChannelNum] = {};
        f64 mTotalArea = 0.0;
        cClusterBlock mBlock[kBlockNum];          // row by row
        cClusterInstances* mpInstances = nullptr; // owned
    };

    // mAttr 18; no clusters, no settings.
    rGrass2();
    // Frees the clusters and releases the settings.
    ~rGrass2() override;

    void registerProperties(DvPropertyList* list) override;
    const char* getExt() override { return "gr2"; }
    // Reads a little-endian "gr2" file. False, with the resource as it was, for a header that
    // differs from the template, counts past the bytes left, a file cut short, or no memory. Not
    // baked, the instances are then generated (unless online).
    bool load(DvStream* stream) override;
    // Writes the file: big-endian for the targets 0x2000 and 0x4000; vertex bytes of baked
    // instances only for target 0. Clusters without planned instances are left out. False without
    // clusters, for a baked cluster with planned instances but no instance data, for instance data
    // whose vertices cannot be read, and when the stream takes fewer bytes.
    virtual bool saveFile(DvStream* stream, s32 target);
    // Unless online, generates every cluster completely.
    virtual void generateAll();
    // The colour of painted map `index` at (u, v); white here, no map source exists.
    virtual Vector4* sampleMap(Vector4* out, u32 index, f32 u, f32 v);

    // Draws at most `maxSamples` further samples of `cluster` into `instances`; finishes them when
    // all samples are drawn. Instance data without a sample drawn starts the cluster over.
    void generateCluster(cCluster* cluster, cClusterInstances* instances, u32 maxSamples);

    // Replaces the clusters with `count` new ones. False, the old ones kept, without memory.
    bool allocateClusters(u32 count);
    // Replaces the cluster's triangles with `count` zeroed ones. False, the old ones kept,
    // without memory.
    bool allocateTriangles(cCluster* cluster, u32 count);
    void freeClusters();

    rGrass2Setting* getSetting(u32 channel) const {
        return channel < kChannelNum ? mpSetting[channel] : nullptr;
    }
    // A reference on the new settings, then the old one released; null releases only.
    void setSetting(u32 channel, rGrass2Setting* setting);

    u32 mHeaderMagic = kMagic;
    u16 mHeaderVersion = kVersion;
    u8 mHeaderByte6 = kHeaderByte6;
    u8 mHeaderByte7 = kHeaderByte7;
    bool mOnlineMode = false;
    bool mBaked = true;
    u32 mChannelMask = 0xFFFFFFFFu;
    f32 mAxisBlend = 1.0f;
    f32 mAxisOffset = 0.0f;
    f32 mMinThreshold = 0.1f;
    f32 mMaxThreshold = 1.0f;
    f32 mMinScale = 0.2f;
    f32 mMaxScale = 1.0f;
    u32 mClusterNum = 0;
    cCluster* mpClusterArray = nullptr;
    f32 mClusterSize = 5000.0f;
    f32 mDensity = 1.0f; // samples per 10000 square units
    Vector4 mAABB[2] = {{3.4028235e38f, 3.4028235e38f, 3.4028235e38f, 0.0f},
                        {-3.4028235e38f, -3.4028235e38f, -3.4028235e38f, 0.0f}};
    rGrass2Setting* mpSetting[kChannelNum] = {};

private:
    bool readFile(StreamReader& reader);
};
