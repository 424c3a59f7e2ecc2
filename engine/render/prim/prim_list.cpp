/*
 * Collects primitive records with their sort keys and orders them, greatest key first. cPrim is
 * the front: begin or beginBatch takes over the view, and append calls hand records to
 * cPrimTagList, which writes each one into caller-provided memory with a matching key pair.
 * Sorting moves the pairs and leaves the records in place, so pointers to records stay valid.
 * Groups nest as levels of the tag list; ending a group rewinds the list to where the group began,
 * so its records must be used before that.
 */
#include "engine/render/prim/prim_list.h"

#include "engine/app/blend_state.h"
#include "engine/core/reflection/property.h"
#include "engine/core/reflection/property_list.h"
#include "engine/render/execution/render_system.h"
#include "engine/render/prim/prim_vertex.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

DV_DEFINE_CLASS(cPrimTagList)
DV_DEFINE_CLASS(cPrim)

// ---- sorting ----

void sortPrimKeys(PrimSortPair* pairs, u32 count, PrimSortPair* scratch) {
    // Bottom-up merge sort; scratch needs room for count pairs. The 64-bit width cannot wrap when
    // doubled. Keys 2, 5a, 5b, 1 become 5a, 2 and 5b, 1 at width 1, then 5a, 5b, 2, 1 at width 2.
    for (u64 width = 1; width < count; width *= 2) {
        // A last run without a partner is left where it is and merged in a later, wider round.
        for (u64 start = 0; start + width < count; start += 2 * width) {
            const u64 middle = start + width;
            const u64 end = std::min<u64>(count, start + 2 * width);
            std::memcpy(scratch + start, pairs + start, (end - start) * sizeof(PrimSortPair));
            u64 left = start;
            u64 right = middle;
            u64 out = start;
            // The right run's head goes first only when its key is greater: ties keep their order.
            while (left < middle && right < end)
                pairs[out++] = scratch[right].mKey > scratch[left].mKey ? scratch[right++] : scratch[left++];
            while (left < middle)
                pairs[out++] = scratch[left++];
            while (right < end)
                pairs[out++] = scratch[right++];
        }
    }
}

// The scaled plane distance, truncated towards zero: 12.9 gives 12 and 40000 gives 32765. The
// lower end is bounded by the s32 range alone, so points behind the plane keep negative keys.
s32 computeSortDepth(const Vector3& point, const Vector4& plane, f32 scale) {
    constexpr s32 kDepthLimit = 32765;
    const f32 depth = (point.x * plane.x + point.y * plane.y + point.z * plane.z + plane.w) * scale;
    if (depth >= static_cast<f32>(kDepthLimit))
        return kDepthLimit;
    // What a truncating conversion of the processor gives for NaN and values past the range.
    if (!(depth > -2147483648.0f))
        return INT32_MIN;
    return static_cast<s32>(depth);
}

s32 calcDepthSortKey(const cPrim& batch, const Vector3& point) {
    // Types 16 and 20 measure depth from the batch's transform and stay within 0 to 32767. Other
    // types use the plane captured by begin and can return negative keys.
    if (batch.mBatchType != 16 && batch.mBatchType != 20)
        return computeSortDepth(point, batch.sortPlane(), 1.0f);
    constexpr f32 kViewDepthLimit = 32767.0f;
    const Matrix44& view = batch.transform();
    const f32 depth =
        -(point.x * view.m[0][2] + point.y * view.m[1][2] + point.z * view.m[2][2] + view.m[3][2]);
    // NaN and points behind the eye sort at the eye.
    if (!(depth > 0.0f))
        return 0;
    return depth >= kViewDepthLimit ? 32767 : static_cast<s32>(depth);
}

// ---- cPrimTagList ----

void cPrimTagList::registerProperties(DvPropertyList* list) {
    list->append(DvProperty(this, "mTagSize", PropertyType::U32, PropertyAttribute::Transient, &mTagSize));
}

// If either array is missing, the list becomes empty with capacity 0 and refuses every non-empty
// append. Both arrays need room for `capacity` elements; the list writes into them without freeing
// them.
void cPrimTagList::assign(PrimRecord* records, PrimSortPair* pairs, u32 capacity) {
    const bool none = !records || !pairs;
    mpRecordBase = none ? nullptr : records;
    mpPairBase = none ? nullptr : pairs;
    mTagSize = none ? 0 : capacity;
    reset();
}

void cPrimTagList::reset() {
    mpNextRecord = mpRecordBase;
    mpNextPair = mpPairBase;
    mRecordCount = 0;
    // Level 0 always exists, so the append functions can index the top level without checking the
    // level count.
    mLevels[0] = Level{mpRecordBase, mpPairBase, 0, 0};
    mLevelCount = 1;
}

u32 cPrimTagList::push() {
    if (mLevelCount >= kPrimTagLevels)
        return kPrimGroupsFull;
    // The new level remembers the current write position, which is where pop will return to.
    mLevels[mLevelCount++] = Level{mpNextRecord, mpNextPair, 0, 0};
    return kPrimOk;
}

u32 cPrimTagList::pop() {
    if (mLevelCount <= 1)
        return kPrimNoGroup;
    const Level& level = mLevels[--mLevelCount];
    // The rewind lets later appends overwrite the level's records. With 5 records, a push and 3
    // more, the total is 8 and drops back to 5 here.
    mpNextRecord = level.mpRecord;
    mpNextPair = level.mpPair;
    mRecordCount -= level.mRecordCount;
    return kPrimOk;
}

u32 cPrimTagList::append(const PrimRecord* records, u32 count) {
    // Adding in 64 bits keeps a huge count from wrapping past the limit. The check comes before
    // any write, so a refused call leaves the list as it was.
    if (u64{mRecordCount} + count > mTagSize)
        return kPrimListFull;
    for (u32 i = 0; i < count; ++i) {
        const PrimRecord& from = records[i];
        // The pair made below points at this stored copy, not at the caller's record, so the
        // caller may reuse its array. What the record points at, such as its vertices, is not
        // copied.
        PrimRecord* stored = mpNextRecord++;
        // Words 0 to 8; word 9 is never stored.
        stored->mFlags = from.mFlags & 0x3FFFFFFFu;
        stored->mState = from.mState;
        stored->mSortKey = from.mSortKey;
        stored->mpBuffer = from.mpBuffer;
        stored->mpStateBlock = from.mpStateBlock;
        stored->mpVertices = from.mpVertices;
        stored->mReserved = from.mReserved;
        stored->mVertexCount = from.mVertexCount;
        stored->mIndexCount = from.mIndexCount;
        *mpNextPair++ = PrimSortPair{stored, stored->mSortKey};
    }
    mRecordCount += count;
    // The level keeps its own count because pop subtracts it from the total and sorting uses it as
    // the length.
    mLevels[mLevelCount - 1].mRecordCount += count;
    return kPrimOk;
}

// Writes one record per sort key, all alike except for the key and the vertex pointer. Both arrays
// must hold count elements.
u32 cPrimTagList::appendStamped(const PrimRecord& command, const u32* sortKeys, const void* const* vertices,
                                u32 count) {
    if (u64{mRecordCount} + count > mTagSize)
        return kPrimListFull;
    const u32 flags = command.mFlags & 0x3FFFFFFFu;
    for (u32 i = 0; i < count; ++i) {
        PrimRecord* stored = mpNextRecord++;
        stored->mFlags = flags;
        stored->mState = command.mState;
        stored->mSortKey = sortKeys[i];
        stored->mpBuffer = command.mpBuffer;
        stored->mpStateBlock = command.mpStateBlock;
        stored->mpVertices = vertices[i];
        stored->mReserved = command.mReserved;
        stored->mVertexCount = command.mVertexCount;
        stored->mIndexCount = command.mIndexCount;
        *mpNextPair++ = PrimSortPair{stored, sortKeys[i]};
    }
    mRecordCount += count;
    mLevels[mLevelCount - 1].mRecordCount += count;
    return kPrimOk;
}

void cPrimTagList::sortTopLevel(PrimSortPair* scratch) {
    // Pairs of the outer levels lie before this level's first pair, so they keep their order.
    const Level& level = topLevel();
    sortPrimKeys(level.mpPair, level.mRecordCount, scratch);
}

// ---- cPrim ----

cPrim::cPrim(cPrimBufferManager* buffers, cPrimTexHandleManager* texHandles) : mTexHandles(texHandles) {
    // Either may be null without memory: the list then records nothing.
    mpTagList = new cPrimTagList();
    mpBuffer = new cPrimBuffer(buffers);
    reset();
}

cPrim::~cPrim() {
    delete mpTagList;
    delete mpBuffer;
}

void cPrim::registerProperties(DvPropertyList* list) {
    // The tag list's entries, then the vertex slice's (none); not the base class's.
    if (mpTagList)
        mpTagList->registerProperties(list);
}

// The tag list is not touched: its records and levels remain until it is assigned or reset itself.
void cPrim::reset() {
    if (mpBuffer)
        mpBuffer->reset();
    mTexHandles.reset();
    mTexHandle = 0;
    mTexEntry = PrimTexEntry();
    mGroupCount = 0;
    mAppendedCount = 0;
}

void cPrim::begin(cDraw* context) {
    // The current group takes the context even when it is null. In that case the sort plane and
    // transform below keep their previous values.
    if (mGroupCount > 0)
        mGroups[mGroupCount - 1].mpContext = context;
    mpGeometry = nullptr;
    mPartIndex = -1;
    if (!context)
        return;
    const Matrix44& view = *context->getViewMatrix();
    // The negated third column of the view matrix makes the plane distance grow away from the eye:
    // a point at view z -10 gets depth 10.
    mSortPlane = Vector4{-view.m[0][2], -view.m[1][2], -view.m[2][2], -view.m[3][2]};
    mTransform = view;
}

void cPrim::beginBatch(cDraw* context, u32 type, u32 key) {
    begin(context);
    // Only five bits are kept, so the type is 0 to 31.
    mBatchType = type & 0x1Fu;
    mBatchKey = key;
    mExtras = PrimBatchExtras{};
    // Dropped along with the extras, so a batch never hands out the block of the one before it.
    mpFeatureCopy = nullptr;
}

// Copies the batch's extras into command memory on first use and returns the same copy until an
// extra changes. Primitives recorded earlier keep pointing at the old copy, which is not modified.
const PrimFeatureBlock* cPrim::featureBlock(cDraw* context) {
    if (mExtras.mFeaturePending != 0) {
        // The copy names extras that have changed since: never hand it out again.
        mpFeatureCopy = nullptr;
        mExtras.mFeaturePending = 0;
    }
    if (mpFeatureCopy != nullptr || context == nullptr)
        return mpFeatureCopy;
    auto* copy = reinterpret_cast<PrimFeatureBlock*>(context->takeCommand(sizeof(PrimFeatureBlock)));
    // Nothing is cached on failure, so the next request tries again.
    if (copy == nullptr)
        return nullptr;
    // The third texture's parameters feed the bit-5 value, the attached position the bit-16 one
    // and a 2D effect's pass record the bits 29-30 block.
    PrimFeatureBlock block;
    block.mpValue657 = reinterpret_cast<const Vector4*>(mExtras.mpTextureParams);
    block.mpPosition654 = reinterpret_cast<const Vector3*>(mExtras.mpPosition);
    block.mpOcclusionPoint = mExtras.mpOcclusionPoint;
    block.mpBlock658 = mExtras.mpPassRecord;
    *copy = block;
    mpFeatureCopy = copy;
    return copy;
}

u32 cPrim::pushGroup(u8 value) {
    if (mGroupCount >= kPrimMaxGroups)
        return kPrimGroupsFull;
    // A group without a level of its own would rewind its parent's records when it ends.
    if (mpTagList && mpTagList->push() != kPrimOk)
        return kPrimGroupsFull;
    // The group has no context until the next begin supplies one.
    mGroups[mGroupCount++] = Group{value, 0, nullptr};
    return kPrimOk;
}

u32 cPrim::popGroup() {
    if (mGroupCount == 0)
        return kPrimNoGroup;
    // Discards the group's records, so sorting and reading them has to come first.
    if (mpTagList)
        mpTagList->pop();
    --mGroupCount;
    return kPrimOk;
}

void cPrim::sortGroupKeys(PrimSortPair* scratch) {
    if (mpTagList)
        mpTagList->sortTopLevel(scratch);
}

void cPrim::setTextures(const void* first, const void* second, const void* third, const void* fourth) {
    PrimTexEntry entry;
    // Bit 0 is always set; the others tell which further textures are present. A first and a third
    // texture give 1 + 8 = 9.
    entry.mFlags = 1u | (second ? 0x4u : 0u) | (third ? 0x8u : 0u) | (fourth ? 0x10u : 0u);
    entry.mpObjects[0] = first;
    entry.mpObjects[1] = second;
    entry.mpObjects[2] = third;
    entry.mpObjects[3] = fourth;
    mTexEntry = entry;
    // Handle 0 means not found. Searching before adding lets equal texture sets share one handle.
    u32 handle = mTexHandles.find(entry);
    if (handle == 0)
        handle = mTexHandles.add(entry);
    mTexHandle = handle;
}

u32 cPrim::appendCommands(const PrimRecord* commands, u32 count) {
    const u32 result = mpTagList ? mpTagList->append(commands, count) : kPrimListFull;
    // Counts what was appended since the last reset; popGroup does not lower it.
    if (result == kPrimOk)
        mAppendedCount += count;
    return result;
}

u32 cPrim::appendStampedCommands(const PrimRecord& command, const u32* sortKeys, const void* const* vertices,
                                 u32 count) {
    const u32 result =
        mpTagList ? mpTagList->appendStamped(command, sortKeys, vertices, count) : kPrimListFull;
    if (result == kPrimOk)
        mAppendedCount += count;
    return result;
}

// ---- record helpers ----

void fillPrimRequest(u32* record, const u32* twoWords, const u32* oneWord, u32 v0, u32 v1, u32 v2, u32 v3,
                     u32 v4, u32 v5) {
    // The words are gathered in a local array first, so the record may overlap either source.
    const u32 words[9] = {twoWords[0], twoWords[1], oneWord[0], v0, v1, v2, v3, v4, v5};
    std::memcpy(record, words, sizeof(words));
}

void copyWords8(u32* destination, const u32* source) {
    // memmove allows the two 32-byte ranges to overlap.
    std::memmove(destination, source, 8 * sizeof(u32));
}

void registerPrimClasses() {
    // The base class comes before the classes that name its sDTI as their parent.
    registerClass<cPrimObj>("cPrimObj", &DvObject::sDTI);
    registerClass<cPrim>("cPrim", &cPrimObj::sDTI);
    registerClass<cPrimTagList>("cPrimTagList", &cPrimObj::sDTI);
    registerClass<cPrimBuffer>("cPrimBuffer", &cPrimObj::sDTI);
    registerClass<cPrimTexHandle>("cPrimTexHandle", &cPrimObj::sDTI);
    registerClass<cPrimTagManager>("cPrimTagManager", &cPrimObj::sDTI);
    registerClass<cPrimBufferManager>("cPrimBufferManager", &cPrimObj::sDTI);
    registerClass<cPrimTexHandleManager>("cPrimTexHandleManager", &cPrimObj::sDTI);
    registerClass<cBlendState>("cBlendState", &DvObject::sDTI);
    registerClass<nPrim::PrimVertex>("nPrim::PrimVertex", &DvObject::sDTI);
}
