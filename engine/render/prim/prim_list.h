#pragma once

// The primitive lists: what loose primitives (particles, effect strips, overlays) are recorded into
// before the primitive system sorts and draws them. One `cPrim` a draw context holds the records
// and sort keys of its open groups (`cPrimTagList`), a slice of vertex bytes (`cPrimBuffer`) and a
// run of texture-handle entries (`cPrimTexHandle`). The three managers are the frame-wide pools
// those are taken from; everything recorded lives for one frame.
//
// Records carry native pointers where the packed form has 32-bit addresses, so their size here is
// larger than the 40 bytes the pools are sized by; capacities are still counted in 40-byte records
// with 8-byte key pairs and 20-byte texture entries.

#include "engine/core/classes/object.h"
#include "engine/core/math/math_types.h"
#include "engine/render/prim/prim_features.h"
#include "port/sys/sync.h"

class cDraw;
class cPrimBuffer;
class PrimGeometrySource;
struct PrimPartDraw;
struct PrimCamera;
namespace nDraw {
class Scene;
class DepthStencilView;
} // namespace nDraw

// Codes of the group and append operations.
inline constexpr u32 kPrimOk = 0;
inline constexpr u32 kPrimGroupsFull = 9; // five groups are already open
inline constexpr u32 kPrimNoGroup = 10;   // no group is open
inline constexpr u32 kPrimListFull = 12;  // the records would pass the list's capacity

// The tag list keeps six levels: the base level and one for each open group, so that every group
// rewinds only its own records. A sixth nested group would have to share the fifth's level.
inline constexpr u32 kPrimTagLevels = 6;
inline constexpr u32 kPrimMaxGroups = kPrimTagLevels - 1;

inline constexpr u32 kPrimBufferChunk = 0x20000; // bytes a fresh vertex slice asks for
inline constexpr u32 kPrimTexHandleRun = 64;     // entries a texture-handle run asks for
inline constexpr u32 kPrimTexHandleCount = 1025; // entries of the frame pool; entry 0 means none

// Bytes of sort storage one record is counted with: a 40-byte record and its 8-byte key pair.
inline constexpr u32 kPrimTagStorageBytes = 48;

// Word 6 of a record whose vertices are the particle polygons' (PolygonVertex, 32 bytes; the
// particle lines' share its first 24 bytes): drawn over their own layout. Every other writer
// leaves the word 0.
inline constexpr u32 kPrimPolygonVertices = 1;
// Word 6 of a record whose vertices are the particle ribbons' pairs (RibbonVertex, 32 bytes): drawn
// over the ribbon layout, each pair spread across its tangent.
inline constexpr u32 kPrimRibbonVertices = 2;
// Word 6 of a 2D effect's sprite (Effect2DQuadVertex) and ribbon (Effect2DStripVertex pairs)
// records: positions in screen pixels, drawn over the screen layouts.
inline constexpr u32 kPrimScreenQuadVertices = 3;
inline constexpr u32 kPrimScreenRibbonVertices = 4;
// Word 6 of a lens-flare element's quad (LensFlareVertex): its element position in viewport pixels,
// the corners spread from it by their offsets, size and angle over the lens-flare layout.
inline constexpr u32 kPrimLensFlareVertices = 5;
// Word 6 of a light-shaft slice's quad (ShaftSliceVertex): four vertices at the slice's centre in the
// world, spread in the camera plane by their corner offsets over the shaft-slice layout.
inline constexpr u32 kPrimShaftSliceVertices = 6;
// Word 6 of a 2D effect's strip (Effect2DStripVertex, u and v in 4096ths) and line (no texture)
// records: one vertex a point in screen pixels, drawn as a line strip over their screen layouts.
inline constexpr u32 kPrimScreenStripVertices = 7;
inline constexpr u32 kPrimScreenLineVertices = 8;
// Word 6 of the screen-space view's quad (ScreenSpaceQuadVertex): corners in screen pixels with a
// depth, u and v in 4096ths, drawn over the screen-space quad layout.
inline constexpr u32 kPrimScreenSpaceQuadVertices = 9;

// One recorded primitive (ten words). Word 0 bits 0-4 kind, 5-15 blend index, 16-25 texture handle;
// bits 30-31 are cleared when it is stored. Word 9 is never stored.
struct PrimRecord {
    u32 mFlags = 0;                   // word 0
    u32 mState = 0;                   // word 1: the writer's state word
    u32 mSortKey = 0;                 // word 2: batch type << 27 | depth << 12 | batch key & 0xfff
    cPrimBuffer* mpBuffer = nullptr;  // word 3: the slice holding the vertices
    void* mpStateBlock = nullptr;     // word 4: per-batch state block or null
    const void* mpVertices = nullptr; // word 5: the first vertex
    u32 mReserved = 0;                // word 6: 0 or the kPrim*Vertices kind of its vertices
    u32 mVertexCount = 0;             // word 7
    u32 mIndexCount = 0;              // word 8
    u32 mUnused = 0;                  // word 9
};

// One entry of a list's sort array: the stored record and a copy of its sort key.
struct PrimSortPair {
    PrimRecord* mpRecord = nullptr;
    u32 mKey = 0;
};

// A texture-handle entry: flags (bit 0 always, 0x4, 0x8 and 0x10 for the second, third and fourth
// object) and four object pointers. Entries are equal when all five words are.
struct PrimTexEntry {
    u32 mFlags = 0;
    const void* mpObjects[4] = {};
};

bool operator==(const PrimTexEntry& a, const PrimTexEntry& b);

// The common base of the primitive objects.
class cPrimObj : public DvObject {
    DV_DECLARE_CLASS(cPrimObj)
public:
    cPrimObj() = default;
};

// ---- pools ----

// The frame's vertex pool. Grants are taken under the manager's lock, as recording threads share it.
class cPrimBufferManager : public cPrimObj {
    DV_DECLARE_CLASS(cPrimBufferManager)
public:
    // `bytes` of pool from the class allocator; on failure the base is null and every grant 0.
    explicit cPrimBufferManager(u32 bytes = 0);
    ~cPrimBufferManager() override;
    void registerProperties(DvPropertyList* list) override;

    // Up to `size` bytes (clamped to what is left); `out` is the first of them, null with grant 0.
    u32 grant(u8** out, u32 size);
    // Start of frame: the whole pool is free again.
    void reset();

    u8* base() const { return mpBase; }
    u32 usedSize() const { return mUsedSize; }

    u32 mTotalSize = 0; // bytes

private:
    u8* mpBase = nullptr;
    u8* mpWrite = nullptr;
    u32 mUsedSize = 0;
    port::CriticalSection mLock; // guards mpWrite and mUsedSize
};

// The frame's texture-handle pool. Entry 0 is zeroed and reserved: handle 0 means no texture.
class cPrimTexHandleManager : public cPrimObj {
    DV_DECLARE_CLASS(cPrimTexHandleManager)
public:
    // `count` entries from the class allocator; on failure the capacity is 0.
    explicit cPrimTexHandleManager(u32 count = kPrimTexHandleCount);
    ~cPrimTexHandleManager() override;
    void registerProperties(DvPropertyList* list) override;

    // A run of up to `count` entries: `outEntries` and `outFirstIndex` describe it; the result is
    // the number granted, 0 (null, 0) once the pool is used up.
    u32 grant(PrimTexEntry** outEntries, u32* outFirstIndex, u32 count);
    // Start of frame: the next free entry is 1 again.
    void reset();

    const PrimTexEntry* entries() const { return mpEntries; }
    u32 usedCount() const { return mUsedCount; }

    u32 mTextureMax = 0; // capacity in entries

private:
    PrimTexEntry* mpEntries = nullptr;
    u32 mUsedCount = 0;
    port::CriticalSection mLock; // guards mUsedCount
};

class cPrim;

// The frame's sort storage, shared equally by the lists of the draw contexts in use.
class cPrimTagManager : public cPrimObj {
    DV_DECLARE_CLASS(cPrimTagManager)
public:
    // Room for `totalBytes` / 48 records with their key pairs; on failure room for none.
    explicit cPrimTagManager(u32 totalBytes = 0);
    ~cPrimTagManager() override;
    cPrimTagManager(const cPrimTagManager&) = delete;
    cPrimTagManager& operator=(const cPrimTagManager&) = delete;

    // List i of `count` gets share i of the records and pairs (record count / count each) and is
    // reset. Nothing for count 0. Lists beyond `count` are the caller's to empty.
    void distribute(cPrim* const* lists, u32 count);

    u32 recordCount() const { return mRecordCount; }
    u32 totalSize() const { return mTotalSize; }

private:
    PrimRecord* mpRecords = nullptr;
    PrimSortPair* mpPairs = nullptr;
    u32 mTotalSize = 0;
    u32 mRecordCount = 0;
};

// ---- per-list objects ----

// The records and sort pairs of one list, in levels: the base level and one per open group.
class cPrimTagList : public cPrimObj {
    DV_DECLARE_CLASS(cPrimTagList)
public:
    struct Level {
        PrimRecord* mpRecord = nullptr; // where the level's records start
        PrimSortPair* mpPair = nullptr; // where its pairs start
        u32 mRecordCount = 0;
        u8 mFlag = 0;
    };

    cPrimTagList() = default;
    void registerProperties(DvPropertyList* list) override;

    // Gives the list its storage (`capacity` records and pairs, or none) and resets it.
    void assign(PrimRecord* records, PrimSortPair* pairs, u32 capacity);
    // Empty, with only the base level open.
    void reset();
    // kPrimGroupsFull when every level is in use.
    u32 push();
    // Drops the top level and its records; the base level stays (kPrimNoGroup when it is the only one).
    u32 pop();
    // Stores `count` records (words 0-8, word 0 cut to 30 bits) with their pairs; kPrimListFull
    // and nothing stored when they would pass the capacity.
    u32 append(const PrimRecord* records, u32 count);
    // As append, of `count` copies of `command` that differ only in their sort key and first vertex.
    u32 appendStamped(const PrimRecord& command, const u32* sortKeys, const void* const* vertices, u32 count);
    // Records that can still be stored.
    u32 roomLeft() const { return mTagSize - mRecordCount; }
    // Sorts the top level's pairs by key, greatest first, stable. `scratch` holds as many pairs
    // as the level has records.
    void sortTopLevel(PrimSortPair* scratch);

    const Level& topLevel() const { return mLevels[mLevelCount - 1]; }
    u32 levelCount() const { return mLevelCount; }
    u32 recordCount() const { return mRecordCount; }
    const PrimRecord* recordBase() const { return mpRecordBase; }
    const PrimSortPair* pairBase() const { return mpPairBase; }

    u32 mTagSize = 0; // capacity in records

private:
    Level mLevels[kPrimTagLevels];
    u32 mLevelCount = 1;
    PrimRecord* mpRecordBase = nullptr;
    PrimSortPair* mpPairBase = nullptr;
    PrimRecord* mpNextRecord = nullptr;
    PrimSortPair* mpNextPair = nullptr;
    u32 mRecordCount = 0;
};

// A slice of vertex bytes from the vertex pool. The writer asks beginWrite for room, copies its
// vertices there and commits them with endWrite.
class cPrimBuffer : public cPrimObj {
    DV_DECLARE_CLASS(cPrimBuffer)
public:
    explicit cPrimBuffer(cPrimBufferManager* manager = nullptr) : mpManager(manager) {}
    void setManager(cPrimBufferManager* manager) { mpManager = manager; }

    // A fresh slice of up to `size` bytes (the old one is abandoned); the granted size, 0 when the
    // pool is used up or there is no pool.
    u32 reserve(u32 size);
    // Room for `size` bytes: the write pointer, or null when even a fresh 0x20000-byte slice is
    // too small or cannot be had.
    u8* beginWrite(u32 size);
    // Commits the bytes of the last beginWrite.
    void endWrite();
    // Empty: the next write takes a fresh slice.
    void reset();

    u32 pendingSize() const { return mPendingSize; }
    u32 grantedSize() const { return mGrantedSize; }
    u32 committedSize() const { return mCommittedSize; }
    u8* base() const { return mpBase; }
    u8* writePointer() const { return mpWrite; }

private:
    u32 mPendingSize = 0;
    u32 mGrantedSize = 0;
    u32 mCommittedSize = 0;
    u8* mpBase = nullptr;
    u8* mpWrite = nullptr;
    cPrimBufferManager* mpManager = nullptr;
};

// A run of texture-handle entries from the texture-handle pool.
class cPrimTexHandle : public cPrimObj {
    DV_DECLARE_CLASS(cPrimTexHandle)
public:
    explicit cPrimTexHandle(cPrimTexHandleManager* manager = nullptr) : mpManager(manager) {}
    void setManager(cPrimTexHandleManager* manager) { mpManager = manager; }

    // A fresh run of 64 entries (fewer when fewer are left); the granted count, 0 when none.
    u32 reserve();
    // The handle (base + index) of an equal entry in this run, 0 when there is none.
    u32 find(const PrimTexEntry& entry) const;
    // Appends the entry, taking a fresh run when this one is full; its handle, 0 when no run
    // could be had.
    u32 add(const PrimTexEntry& entry);
    // Empty, with no run.
    void reset();

    const PrimTexEntry* entries() const { return mpEntries; }
    u32 usedCount() const { return mUsedCount; }
    u32 capacity() const { return mCapacity; }
    u32 baseHandle() const { return mBaseHandle; }

private:
    PrimTexEntry* mpEntries = nullptr;
    u32 mUsedCount = 0;
    u32 mCapacity = 0;
    u32 mBaseHandle = 0;
    cPrimTexHandleManager* mpManager = nullptr;
};

// The primitive list of one draw context. Used only by the thread recording into that context.
class cPrim : public cPrimObj {
    DV_DECLARE_CLASS(cPrim)
public:
    struct Group {
        u8 mValue = 0;
        u32 mWord = 0; // cleared on push
        cDraw* mpContext = nullptr;
    };

    // The pools its vertex slice and texture runs come from (none: they stay empty). The tag list
    // gets its storage from cPrimTagManager::distribute.
    explicit cPrim(cPrimBufferManager* buffers = nullptr, cPrimTexHandleManager* texHandles = nullptr);
    ~cPrim() override;
    cPrim(const cPrim&) = delete;
    cPrim& operator=(const cPrim&) = delete;
    void registerProperties(DvPropertyList* list) override;

    // Start of frame: empty vertex slice and texture run, no texture, no group open.
    void reset();
    // Binds the list to `context` (the open group's context) and takes the context's view.
    void begin(cDraw* context);
    // kPrimGroupsFull, and nothing changed, when five groups are open (or the tag list has no
    // level left for the group).
    u32 pushGroup(u8 value);
    // kPrimNoGroup when none is open; else the group's records are dropped.
    u32 popGroup();
    // Sorts the open group's entries (the top level), greatest key first, stable. `scratch` holds
    // as many pairs as the group has records.
    void sortGroupKeys(PrimSortPair* scratch);

    // Makes the entry of these objects (null for none) the texture of the following primitives.
    void setTextures(const void* first, const void* second, const void* third, const void* fourth);
    // kPrimListFull and nothing added when `count` records would pass the capacity.
    u32 appendCommands(const PrimRecord* commands, u32 count);
    // As appendCommands, of copies of `command` stamped with each sort key and first vertex.
    u32 appendStampedCommands(const PrimRecord& command, const u32* sortKeys, const void* const* vertices,
                              u32 count);
    // Records appended since the frame began (reset), the ones of closed groups included.
    u32 appendedCount() const { return mAppendedCount; }

    cPrimTagList* tagList() const { return mpTagList; }
    cPrimBuffer* buffer() const { return mpBuffer; }
    cPrimTexHandle& texHandles() { return mTexHandles; }
    u32 groupCount() const { return mGroupCount; }
    const Group& group(u32 index) const { return mGroups[index]; }
    const PrimTexEntry& textureEntry() const { return mTexEntry; }
    u32 textureHandle() const { return mTexHandle; }
    const Vector4& sortPlane() const { return mSortPlane; }
    const Matrix44& transform() const { return mTransform; }

    u32 mBatchType = 0; // 5 bits, set when a batch begins
    u32 mBatchKey = 0;  // the batch's key address >> 8

    // ---- batches of loose primitives ----
    // Begins a batch on `context`: its type (5 bits), its key (an address >> 8) and no extras.
    void beginBatch(cDraw* context, u32 type, u32 key);
    PrimBatchExtras& extras() { return mExtras; }
    const PrimBatchExtras& extras() const { return mExtras; }
    // The batch's feature block for its primitives' word 4, copied into `context`'s command memory
    // the first time one asks and again after the extras were flagged pending (the primitives
    // before keep the old copy); null when that memory is used up.
    const PrimFeatureBlock* featureBlock(cDraw* context);

    // ---- model parts drawn straight into the context (prim_model.cpp) ----
    // Binds the model's lights and buffers for the following parts (depth-only views: only the
    // buffers when the model changed). Always 0.
    u32 beginModel(cDraw* context, PrimGeometrySource* source, const f32 sphere[4], u32 lightGroup,
                   s32 depthBias, const u32 instance[3]);
    void bindGeometry(cDraw* context, PrimGeometrySource* source, const f32 sphere[4], u32 lightGroup);
    // One part, inside a repeat of its material. Always 0.
    u32 drawModelPart(cDraw* context, const PrimPartDraw& part);
    // The list's own camera for 2D effect elements; the context's view is kept to be put back.
    void beginView(cDraw* context, PrimGeometrySource* source, const f32 sphere[4], u32 lightGroup,
                   const PrimCamera& camera, u32 effectValue);
    u32 drawEffect2D(cDraw* context, const s32 rectangle[4], const PrimPartDraw& part, bool clearDepth);
    u32 restoreView(cDraw* context);

    PrimGeometrySource* geometrySource() const { return mpGeometry; }
    s32 depthBias() const { return mDepthBias; }

private:
    cPrimTagList* mpTagList = nullptr;
    cPrimBuffer* mpBuffer = nullptr;
    Group mGroups[kPrimMaxGroups];
    u32 mGroupCount = 0;
    // dot(point, xyz) + w: the distance in front of the camera.
    Vector4 mSortPlane;
    PrimTexEntry mTexEntry;
    u32 mTexHandle = 0;
    Matrix44 mTransform;
    cPrimTexHandle mTexHandles;
    PrimGeometrySource* mpGeometry = nullptr;
    s32 mPartIndex = -1;
    u32 mInstance[3] = {};
    s32 mDepthBias = 0;
    PrimBatchExtras mExtras;
    const PrimFeatureBlock* mpFeatureCopy = nullptr;
    u32 mAppendedCount = 0;
    u32 mEffectValue = 0;
    bool mClearEffectDepth = false;
    Matrix44 mOwnView;
    Matrix44 mOwnProjection;
    Matrix44 mSavedView;
    Matrix44 mSavedProjection;
    s32 mSavedViewport[4] = {};

    void drawLitPart(cDraw* context, const PrimPartDraw& part);
    void drawDepthPart(cDraw* context, const PrimPartDraw& part);
    void drawEffectPart(cDraw* context, const PrimPartDraw& part);
};

// The sort depth of `point` in front of `plane` (a x + b y + c z + d, as cPrim::sortPlane):
// the distance times `scale`, truncated toward zero, at most 32765 and without a lower limit (a
// distance past the 32-bit range gives the most negative value).
s32 computeSortDepth(const Vector3& point, const Vector4& plane, f32 scale);

// The depth part of a transparent draw's sort key for `point` on `batch`. Batches of types 16 and
// 20 sort by the depth in front of the eye of the view the batch took at begin, truncated toward
// zero and clamped to 0..32767; the other types by the batch's sort plane (computeSortDepth with
// scale 1: at most 32765, negative behind the plane, which callers skip).
s32 calcDepthSortKey(const cPrim& batch, const Vector3& point);

// Sorts `count` pairs by key (unsigned), greatest first; equal keys keep their order. A bottom-up
// merge sort with runs of 1, 2, 4, ...; `scratch` holds `count` pairs.
void sortPrimKeys(PrimSortPair* pairs, u32 count, PrimSortPair* scratch);

// Fills a nine-word request: the two words, the one word, then the six values.
void fillPrimRequest(u32* record, const u32* twoWords, const u32* oneWord, u32 v0, u32 v1, u32 v2, u32 v3,
                     u32 v4, u32 v5);
// Copies a record of eight words.
void copyWords8(u32* destination, const u32* source);

// Registers the primitive-list classes. Called by registerRenderClasses.
void registerPrimClasses();
