#pragma once

// The first-generation grass resource ("grs"): one vertex buffer with every blade, the clusters
// (runs of blades sharing one quantisation range) with a bounding-volume tree over them for
// culling, and eight blade settings. The blade records (the bending force of a generated chain
// blade and the blade setting) are also embedded by the second-generation settings resource.

#include "engine/app/resource/resource.h"
#include "engine/core/classes/object.h"
#include "engine/core/containers/dv_array.h"
#include "engine/core/math/curve_types.h"
#include "engine/core/math/math_types.h"
#include "engine/model/vegetation/grass_system.h"

class DvStream;
class rTexture;
namespace nDraw {
class VertexBuffer;
} // namespace nDraw

class rGrass;

// A box of the cluster tree: a cluster's own box at a leaf, the union of the children inside.
// Not a registered class: its type is DvObject's.
class cGrassClusterBox : public DvObject {
public:
    static constexpr u8 kKeepData = 0;
    static constexpr u8 kDeleteData = 1;
    static constexpr u8 kFreeData = 2;

    // An empty box (min at the largest float, max at the smallest), no data.
    cGrassClusterBox();
    // Deletes or frees mpData as the ownership mode says.
    ~cGrassClusterBox() override;
    cGrassClusterBox(const cGrassClusterBox&) = delete;
    cGrassClusterBox& operator=(const cGrassClusterBox&) = delete;

    void registerProperties(DvPropertyList* list) override;
    // Grows this box to enclose `other`.
    void enclose(const cGrassClusterBox& other);

    // From the grass system's designated allocator (GLOBAL), 16-byte aligned; null without memory.
    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* p);

    DvObject* mpData = nullptr; // the rGrass::cCluster of a leaf
    Vector3Pair mAABB;
    u8 mOwnership = kKeepData;
};

// A static bounding-volume tree over the cluster boxes, built once when the resource loads.
class cGrassClusterTree {
public:
    static constexpr u32 kNoAxisExcluded = 128;
    // Axis codes of the partition: the children of a node split along the next one.
    static constexpr u32 kAxisX = 0;
    static constexpr u32 kAxisZ = 1;
    static constexpr u32 kAxisY = 2;

    class Node {
    public:
        Node() = default;
        // Deletes the box and both children.
        virtual ~Node();
        Node(const Node&) = delete;
        Node& operator=(const Node&) = delete;

        static void* operator new(std::size_t size) noexcept;
        static void operator delete(void* p);

        cGrassClusterBox* mpBox = nullptr;
        Node* mpSecond = nullptr;
        Node* mpFirst = nullptr;
    };

    cGrassClusterTree();
    // Clears.
    virtual ~cGrassClusterTree();
    cGrassClusterTree(const cGrassClusterTree&) = delete;
    cGrassClusterTree& operator=(const cGrassClusterTree&) = delete;

    // Takes `box` into the leaf list. False (the box not taken) when the list cannot grow.
    bool addLeaf(cGrassClusterBox* box);
    // Replaces the tree with one over the leaf list, whose boxes then belong to the nodes. False
    // without memory for a node or box: the tree is then empty and the leaves are deleted.
    virtual bool build(u32 excludedAxis);
    // Deletes the root with its nodes and boxes, and any box still in the leaf list.
    void clear();

    // Reorders `n` boxes so that those left of the split come first along `axis`; the count left
    // of it, or (n + 1) / 2 when the split leaves one side empty.
    static u32 partition(cGrassClusterBox** boxes, u32 n, u32 axis);

    Node* getRoot() const { return mpRoot; }
    u32 getLeafNum() const { return mLeafNum; }
    const DvArray& getLeafList() const { return mLeafList; }

private:
    Node* buildNode(cGrassClusterBox** boxes, u32 n, u32 axis, u32 excludedAxis);

    u32 mLeafNum = 0;
    Node* mpRoot = nullptr;
    DvArray mLeafList; // not owning: build hands the boxes to the nodes
};

class rGrass : public cResource {
    DV_CLASS_COMMON(rGrass)
    static GrassClassRecord<rGrass> sDTI;

public:
    static constexpr u32 kMagic = 0x00535247; // "GRS" and a zero byte
    static constexpr u16 kVersion = 4048;
    static constexpr u32 kSettingNum = 8;
    static constexpr u32 kQuadLayout = 0;
    static constexpr u32 kChainLayout = 1;

    // The shape of one blade layout in the shared index buffers.
    struct BladeLayout {
        u32 verticesPerBlade;
        u32 indicesPerBlade;
        u32 indicesPerChunk;
        u32 verticesPerChunk;
        u32 bladesPerChunk() const { return indicesPerChunk / indicesPerBlade; }
    };
    // Quad blades for 0, chain blades otherwise.
    static const BladeLayout& bladeLayout(u32 layout);

    // One bending force of a generated blade.
    class cChainGrass : public DvObject {
        DV_DECLARE_CLASS(cChainGrass)
    public:
        cChainGrass() = default;
        ~cChainGrass() override = default;
        void registerProperties(DvPropertyList* list) override;

        Vector3 mDirection{0.32f, 0.95f, 0.08f, 0.0f};
        f32 mPower = 24.0f;
        f32 mTheta = 0.1f; // twist per level, radians
    };

    // One kind of blade. Chain blades have three segments and eight vertices; the template holds
    // two sample blades (vertices 0-7 and 8-15) generated from the size and the two forces.
    class cSetting : public DvObject {
        DV_DECLARE_CLASS(cSetting)
    public:
        static constexpr u32 kTemplateVertices = 16;
        static constexpr u32 kVerticesPerBlade = 8;
        // The longest texture reference the reader takes: 259 characters and the NUL.
        static constexpr u32 kPathBufferSize = 260;
        // Bytes of the record before its three texture references.
        static constexpr u32 kFixedRecordSize = 848;

        cSetting();
        // Releases the three textures.
        ~cSetting() override;
        cSetting(const cSetting&) = delete;
        cSetting& operator=(const cSetting&) = delete;

        void registerProperties(DvPropertyList* list) override;
        // The record in order. False when the stream ends inside it or a texture reference is
        // refused (a path of kPathBufferSize bytes or more with its NUL): what was read whole is
        // kept, a refused or cut reference leaves that texture as it was.
        virtual bool read(DvStream* stream);
        // False when the stream takes fewer bytes than given.
        virtual bool write(DvStream* stream);

        // Regenerates mWeightStart, mWeightEnd, the template and the float colours.
        void rebuildBlade();

        f32 getScale() const { return mScale; }
        void setScale(f32 scale);
        f32 getAspect() const { return mAspect; }
        void setAspect(f32 aspect);

        rTexture* getAlbedoMap() const { return mpAlbedoMap; }
        rTexture* getMaskMap() const { return mpMaskMap; }
        rTexture* getNormalMap() const { return mpNormalMap; }
        // Takes a reference on the new texture, then lets the old one go. A resource flagged 0x8
        // stands for the texture of its path, which is held instead. Null only releases.
        void setAlbedoMap(rTexture* texture) { setTexture(mpAlbedoMap, texture); }
        void setMaskMap(rTexture* texture) { setTexture(mpMaskMap, texture); }
        void setNormalMap(rTexture* texture) { setTexture(mpNormalMap, texture); }

        // The instances of this type in a block channel range of `count` instances from `start`:
        // first = trunc(count x mBegin) + start, num = trunc(count x mWidth x density).
        struct TypeRange {
            u32 first;
            u32 num;
        };
        TypeRange typeRange(u32 count, u32 start, f32 density) const;

        f32 mRatio = 0.0f;                              // 0: the setting is not drawn
        Vector4 mBladePosition[kTemplateVertices] = {}; // w: sway weight
        Vector4 mBladeNormal[kTemplateVertices] = {};
        Vector4 mBladeWidthDir[kTemplateVertices] = {};
        Vector4 mBladeUV[2][kVerticesPerBlade] = {};
        // The tables as handed to the shader.
        Vector4* mpBladeTables[3] = {};
        HermiteCurve mWeightCurve{{0, 1, 1, 1, 1, 1, 1, 1}, {0, 1, 1, 1, 1, 1, 1, 1}};
        f32 mWeightStart = 0.0f;
        f32 mWeightEnd = 1.0f;
        cChainGrass mChainGrassParams[2];
        rTexture* mpAlbedoMap = nullptr;
        rTexture* mpMaskMap = nullptr;
        rTexture* mpNormalMap = nullptr;
        f32 mSpecularPower = 5.0f;
        f32 mTranslucent = 1.0f;
        f32 mScale = 100.0f; // half width of a blade
        f32 mAspect = 1.0f;  // blade height over width
        f32 mBegin = 0.0f;
        f32 mWidth = 0.0f;
        u32 mColorOne = 0x00FFFFFFu;
        u32 mColorTwo = 0x00FFFFFFu;
        f32 mAmplification = 100.0f;
        f32 mFrequency = 1.0f;
        f32 mWindPhase = 0.0f; // written each frame by the drawing unit
        f32 mWindBlend = 0.0f;
        Vector4 mColorOneF{1.0f, 1.0f, 1.0f, 1.0f};
        Vector4 mColorDiffF{0.0f, 0.0f, 0.0f, 0.0f};

    private:
        static void setTexture(rTexture*& slot, rTexture* texture);
    };

    // A run of blades sharing one quantisation range, with the wind samples at its four ground
    // corners that the drawing unit keeps in two banks.
    class cCluster : public DvObject {
        DV_DECLARE_CLASS(cCluster)
    public:
        static constexpr u32 kRecordSize = 44;
        static constexpr u32 kWindSamples = 4;

        struct WindBank {
            Vector4 mPrev[kWindSamples] = {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}};
            Vector4 mNext[kWindSamples] = {};
        };

        cCluster() = default;
        ~cCluster() override = default;
        void registerProperties(DvPropertyList* list) override;
        // The 44-byte record. False when the stream ends inside it (fields read stay).
        virtual bool read(DvStream* stream);
        // False when the stream takes fewer bytes.
        virtual bool write(DvStream* stream);

        const WindBank& currentWind() const { return mWind[mWindBank & 1u]; }

        u32 mIndexCount = 0;
        u32 mVertexCount = 0;
        s32 mVertexBase = 0;
        f32 mDistance = 0.0f; // from the eye, written by each draw
        Vector4 mDequantizationCoordScale{};
        Vector4 mDequantizationCoordOffset{};
        u8 mWindBank = 0;
        WindBank mWind[2];
    };

    // mAttr 0x12; the eight settings, nothing loaded.
    rGrass();
    ~rGrass() override;

    void registerProperties(DvPropertyList* list) override;
    const char* getExt() override { return "grs"; }
    // Reads a "grs" file. False, nothing changed, for a wrong magic or version. False, the resource
    // left empty, for an unknown blade layout, vertex data or clusters past the end of the file, or
    // a cluster whose vertex or index range lies outside the vertex data. False with the clusters
    // kept for a setting count above 8 or a setting record that is cut or refused.
    bool load(DvStream* stream) override;
    // The header as held, the vertices, the clusters that have vertices and the eight settings.
    // False when the stream takes fewer bytes.
    bool save(DvStream* stream) override;
    // Deletes the clusters, the extra objects and the tree, releases the vertex buffer. The
    // settings stay.
    void unload() override;
    virtual DvArray& getExtraObjects() { return mExtraObjects; }

    u32 getClusterNum() const { return mClusters.getLength(); }
    cCluster* getCluster(u32 index) const { return static_cast<cCluster*>(mClusters.getAt(index)); }
    const BladeLayout& layout() const { return bladeLayout(mBladeLayout); }

    u32 mFileMagic = kMagic;
    u16 mFileVersion = kVersion;
    u16 mReserved = 0;
    cGrassClusterTree mClusterTree;
    DvArray mExtraObjects; // owning; nothing here fills it
    DvArray mClusters;     // owning, in file order
    bool mUseComp = true;
    u32 mVertexNum = 0;
    u32 mVertexStride = 12;
    u32 mBladeLayout = kQuadLayout;
    f32 mMaxLength = 100.0f; // the longest blade: pads the cluster boxes
    nDraw::VertexBuffer* mpVertexBuffer = nullptr;
    cSetting mSettingList[kSettingNum];

private:
    bool readBody(DvStream* stream);
};
