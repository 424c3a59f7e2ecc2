/*
 * Turns the primitives recorded per draw context into sorted, batched draws. A group is opened
 * with pushGroup on one list or on all; drawGroup sorts its pairs by descending key and passes
 * them to drawList, which joins neighbours of equal pass, material and depth bucket. drawBatch
 * then sets pass, priority and material, and drawStrips copies the vertices. With several parts
 * the lists are sorted as jobs, merged through mRuns and cut into runs that may draw in parallel.
 * preUpdate shares out the record memory and resets the lists, the texture handles and the buffers
 * they work on.
 */
#include "engine/view/primitive_system.h"

#include "engine/app/shell/display_hooks.h"
#include "engine/app/shell/main_system.h"
#include "engine/core/memory/allocator.h"
#include "engine/core/reflection/property.h"
#include "engine/core/reflection/property_list.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/view/system_hooks.h"

#include <algorithm>
#include <atomic>
#include <cstring>

DV_DEFINE_CLASS(sPrimitive)

sPrimitive* sPrimitive::spInstance = nullptr;

namespace {

// Shader objects of the primitive materials, by number.
namespace PrimShader {
// Parameters.
constexpr u32 kScreenBlock = 650; // viewport and screen-texture mapping, 16 floats
constexpr u32 kTexelScale = 651;  // the first texture's two values or its texel size
constexpr u32 kDepthBlock = 652;  // depth, volume, parallax and refraction settings, 16 floats
constexpr u32 kPosition = 654;
constexpr u32 kValue655 = 655;
constexpr u32 kVolume = 656;
constexpr u32 kValue657 = 657;
constexpr u32 kBlock658 = 658;
constexpr u32 kBlock659 = 659;
constexpr u32 kColourBlock = 660;
// Samplers.
constexpr u32 kBaseMap = 790;
constexpr u32 kSceneMap = 902;
constexpr u32 kSecondMap = 903;
constexpr u32 kThirdMap = 904;
constexpr u32 kScreenMap = 905;
constexpr u32 kFourthMap = 906;
// Switches set per list.
constexpr u32 kSceneClamp = 1889;
constexpr u32 kScreenLayout = 2212;
// Slots rewritten with the package's entries (value 0) at the start of every list.
constexpr u32 kOverwritten[3] = {2208, 2209, 2210};
// Vertex-shader variant group: vertex input, normal and tangent, parallax, lighting inputs.
constexpr u32 kVertexGroup[4] = {2140, 2142, 2144, 2146};
constexpr u32 kVertexBit31 = 2223;
constexpr u32 kLighting[2] = {2168, 2172};
constexpr u32 kTexCoord = 2158;
// Per-type group, then the type's technique variant.
constexpr u32 kTypeGroup[7] = {2148, 2152, 2216, 2220, 1942, 2196, 2198};
constexpr u32 kTypeTechnique = 2222;
constexpr u32 kBit18 = 1931;
constexpr u32 kBit26 = 2194;
constexpr u32 kBlendFamily = 1944;
// Feature switches.
constexpr u32 kFeature5And31 = 1903;
constexpr u32 kFeatureVtfA = 1905;
constexpr u32 kFeatureVtfB = 1909;
constexpr u32 kFeature19 = 2186;
constexpr u32 kFeature23 = 2174;
constexpr u32 kFeature29And30 = 1907;
// Techniques.
constexpr u32 kTechniqueA = 2700;
// 65536 + 2699: pass 1 in the upper 16 bits and technique index 2699 in the lower 16, which
// setupMaterial splits apart again.
constexpr u32 kTechniqueBSecondMode = 68235;
constexpr u32 kTechniqueB = 2699;
} // namespace PrimShader

// A switch holds a package entry: value 0 is the switch's own default, value v the entry v places
// after it.
void selectSwitch(cDraw* ctx, u32 id, u32 value) {
    // With id 2140 and value 3 the slot takes entry 2143. The numbers in the variant and type
    // tables are therefore distances in the package's own entry order and have to change with it.
    ctx->setParameterEntry(id, id + value);
}

// The primitive alpha clip passes pixels at or above the reference.
constexpr u32 kAlphaClipCompare = 6;

// The blend state a blend table entry names, out of the context's own parameter values.
void bindPrimBlendState(cDraw* ctx, const cBlendState::Id& id) {
    // The low 12 bits of the id, 0 to 4095, index the context's parameters. The value found there
    // is read as a pointer, so that slot has to hold a blend state.
    ctx->setBlendState(reinterpret_cast<nDraw::BlendState*>(ctx->param(id.mIndex & 0xFFFu).value),
                       0x00FFFFFF);
}

// A fresh constant block for `id` holding `count` floats (fewer when the block is smaller).
void uploadBlock(cDraw* ctx, u32 id, const f32* values, u32 count) {
    // A refused allocation drops the upload. Sizes are counted in floats of 4 bytes: 16 values for
    // an 8-word block copy 32 bytes, and words of a larger block past `count` are not written
    // here.
    if (f32* block = ctx->allocConstants(id))
        std::memcpy(block, values, std::min(count, ctx->blockWords(id)) * sizeof(f32));
}

// Material flag bits of word 1.
constexpr u32 bit(u32 n) {
    // `n` has to stay below 32, since a wider shift of a 32-bit value is undefined.
    return 1u << n;
}
bool has(u32 word, u32 n) {
    return (word & bit(n)) != 0;
}

// Feature slots of the scratch block.
enum FeatureSlot : u32 {
    // The enumerators index mSet and mpSource of FeatureScratch, so a new slot needs room in both
    // arrays.
    kSlotLight,
    kSlot657,
    kSlot654,
    kSlot655,
    kSlot656,
    kSlot660,
    kSlot658,
    kSlot659,
};

// Switch values of the vertex-shader variants 0-12 (variant 6 is never chosen).
constexpr u32 kVertexVariantValues[13][4] = {
    {0, 0, 0, 0}, {1, 0, 0, 1}, {2, 0, 0, 0}, {3, 1, 0, 1}, {4, 0, 0, 0}, {1, 2, 1, 1}, {0, 0, 0, 0},
    {5, 0, 0, 2}, {6, 0, 0, 0}, {3, 1, 0, 2}, {3, 1, 0, 3}, {3, 1, 0, 4}, {3, 2, 0, 3},
};

// Lighting variant by blend mode.
constexpr u8 kLightingByBlend[cBlendState::kCount] = {2, 1, 3, 3, 3, 2, 2, 3, 3, 3, 1, 1, 3, 3, 3, 3, 1,
                                                      2, 1, 3, 3, 3, 2, 2, 3, 3, 3, 1, 1, 3, 3, 3, 3, 1};
// Switches 2168 and 2172 of lighting variants 0-3.
constexpr u32 kLightingValues[4][2] = {{0, 0}, {1, 0}, {1, 1}, {2, 2}};

// The per-type groups: the type's switch values (kTypeGroup order) and its technique variant.
// kBitChoice marks the value chosen by word 1 bits 22 and 31.
constexpr u32 kBitChoice = 0xFFFFFFFFu;
struct TypeSwitches {
    u32 values[7];
    u32 technique;
};
constexpr TypeSwitches kTypes13 = {{1, 0, 0, 0, 0, 0, 0}, 1};
// kBitChoice stands in the third column alone, that of switch 2216, and just for types 2, 4, 10
// and 13. vertexInputOf relies on this: rows with a fixed number there keep it whatever the vertex
// tag says.
constexpr TypeSwitches kType2 = {{2, 1, kBitChoice, 0, 0, 0, 0}, 2};
constexpr TypeSwitches kType4 = {{2, 2, kBitChoice, 0, 0, 0, 0}, 3};
constexpr TypeSwitches kTypes911 = {{3, 0, 0, 1, 0, 0, 0}, 4};
constexpr TypeSwitches kType10 = {{3, 1, kBitChoice, 1, 0, 0, 0}, 5};
constexpr TypeSwitches kType13 = {{4, 0, kBitChoice, 0, 1, 0, 0}, 6};
constexpr TypeSwitches kType17 = {{5, 0, 0, 0, 0, 1, 0}, 7};
constexpr TypeSwitches kType18 = {{5, 0, 0, 0, 0, 0, 1}, 8};

// The index of switch 2216 in kTypeGroup: the vertex input of the textured batches.
constexpr u32 kVertexInputSwitch = 2;
// The value of a type group's switch `k` for a record with material word `material`.
u32 typeSwitchValue(const TypeSwitches& row, u32 k, u32 material) {
    const u32 value = row.values[k];
    if (value != kBitChoice)
        return value;
    // Bit 31 wins over bit 22: a material word of 0x80400000 gives 3, 0x00400000 gives 2 and 0
    // gives 1.
    return has(material, 31) ? 3 : has(material, 22) ? 2 : 1;
}
// The vertex input switch's values that select the plain and the billboard vertex.
constexpr u32 kPlainVertexInput = 1;
constexpr u32 kBillboardVertexInput = 2;

// The vertex input of a record whose type carries the choice. The kind its writer tags its vertices
// with (word 6) decides how they are read, whatever its state word selects: no tagged vertices are
// billboard corners (a lens flare's, a polygon's or a ribbon's corners would be thrown off by
// their normal, size or tangent bytes read as corner codes), and the polygons' and ribbons' own
// routines take the plain input alone.
u32 vertexInputOf(const TypeSwitches& row, const PrimRecord& words) {
    const u32 value = typeSwitchValue(row, kVertexInputSwitch, words.mState);
    // The value chosen by the state word stands when the type has no choice, when the vertices
    // carry no tag, or when the record uses one of the screen layouts.
    if (row.values[kVertexInputSwitch] != kBitChoice || words.mReserved == 0 ||
        sPrimitive::screenLayoutOf(words) != 0)
        return value;
    // A tagged type 2 record with bit 22 set would get 2 and is turned back to 1. With bit 31 set
    // it keeps 3, unless its tag is the polygon or ribbon one. The two tests asked here must not
    // call vertexInputOf themselves, or the calls would recurse without end.
    if (value == kBillboardVertexInput || sPrimitive::drawsPolygonVertices(words) ||
        sPrimitive::drawsRibbonVertices(words))
        return kPlainVertexInput;
    return value;
}

// Types without a row give null, which the billboard, polygon and ribbon tests take as a no.
const TypeSwitches* typeSwitches(u32 type) {
    switch (type) {
    case 1:
    case 3:
        return &kTypes13;
    case 2:
        return &kType2;
    case 4:
        return &kType4;
    case 9:
    case 11:
        return &kTypes911;
    case 10:
        return &kType10;
    case 13:
        return &kType13;
    case 17:
        return &kType17;
    case 18:
        return &kType18;
    default:
        return nullptr;
    }
}

// mFlags holds the type in bits 0-4, the blend mode in bits 5-15 and the texture handle in bits
// 16-25. The mask 0x3FFFFFF used when records are compared covers exactly these 26 bits. For
// example 0x00030022 is type 2, blend mode 1, handle 3.
u32 primType(const PrimRecord& words) {
    return words.mFlags & 0x1Fu;
}

// The technique of the record's type: 2700 for types 8-15 and 24-31, the second mode for 17 and
// 18, else 2699 (the textured batches).
u32 techniqueOf(u32 type) {
    if (type & 0x8u)
        return PrimShader::kTechniqueA;
    if (type == 17 || type == 18)
        return PrimShader::kTechniqueBSecondMode;
    return PrimShader::kTechniqueB;
}

// Types drawn as indexed triangle strips (topology 4); the others are drawn as strip lists
// (topology 2), each framed by a repeated first and last vertex.
bool isTriangleStripType(u32 type) {
    // drawList counts vertices and indices by this answer and drawStrips writes them by it, so
    // both have to ask here for the totals to fit the data.
    return (type >= 2 && type <= 4) || (type >= 10 && type <= 13) || type == 17 || type == 18;
}

u32 recordPass(const PrimRecord& words) {
    return words.mSortKey >> 27;
}

// The depth field is 15 bits wide, 0 to 32767, and lies below the pass in bits 27-31. Sorting by
// key thus orders by pass first and by depth within a pass. The value 0x90064000 has depth 100
// and, read by recordPass, pass 18.
u32 keyDepth(u32 key) {
    return (key >> 12) & 0x7FFFu;
}

// Zero gives 0 instead of infinity, so an empty viewport or a virtual screen size of 0 uploads
// plain zeros.
f32 reciprocal(f32 value) {
    return value != 0.0f ? 1.0f / value : 0.0f;
}

// 1 / (end - start), or 0 when the range is not positive.
f32 rangeScale(f32 start, f32 end) {
    // A range from 10 to 30 gives 0.05; an empty or reversed range gives 0.
    return end - start > 0.0f ? 1.0f / (end - start) : 0.0f;
}

// The result points either into the vector, read as four floats in a row from x, or into the
// caller's array, so it is good for as long as those two live.
const f32* vectorOrZero(const Vector4* value, f32 (&zero)[4]) {
    return value ? &value->x : zero;
}

// The allocator takes a 32-bit size, so a larger request is turned down before the cast could cut
// it short. Callers ask for twice their pair count: one half for the pairs, one for scratch or the
// merge. Null means the group is not drawn.
PrimSortPair* allocateSortBuffer(u64 count) {
    const u64 bytes = count * sizeof(PrimSortPair);
    if (bytes == 0 || bytes > 0xFFFFFFFFull)
        return nullptr;
    return static_cast<PrimSortPair*>(
        allocatorTableEntry(kMemTemporary)->allocate(static_cast<u32>(bytes), 16));
}

// The buffer has to go back to the same allocator table entry that allocateSortBuffer took it
// from. Null is accepted.
void freeSortBuffer(PrimSortPair* buffer) {
    if (buffer)
        freeToOwner(allocatorTableEntry(kMemTemporary), buffer);
}

// The open group of a list as a run of sort pairs; empty when no group is open.
u32 openGroupSize(const cPrim* list) {
    // A count above zero also proves that the list and its tag list exist, which is why callers
    // then read topLevel() without testing again.
    if (!list || list->groupCount() == 0 || !list->tagList())
        return 0;
    return list->tagList()->topLevel().mRecordCount;
}

} // namespace

// A radix sort, one byte per pass from the lowest up. `scratch` needs room for `count` pairs and
// must not overlap `pairs`; the result ends up in `pairs` in either case.
void sortPrimPairsDescending(PrimSortPair* pairs, u32 count, PrimSortPair* scratch) {
    // Short runs gain nothing from the four counting passes.
    constexpr u32 kRadixMinimum = 64;
    // This path also takes the empty run, so `from[0]` below has a pair to read.
    if (count < kRadixMinimum) {
        sortPrimKeys(pairs, count, scratch);
        return;
    }
    // Ascending by the complemented key is descending by the key; each pass is stable.
    u32 counts[4][256] = {};
    // One walk counts all four bytes at once. Moving pairs about does not change how often a byte
    // value occurs, so the counts stay right for the later passes.
    for (u32 i = 0; i < count; ++i) {
        const u32 key = ~pairs[i].mKey;
        for (u32 b = 0; b < 4; ++b)
            ++counts[b][(key >> (8 * b)) & 0xFFu];
    }
    PrimSortPair* from = pairs;
    PrimSortPair* to = scratch;
    for (u32 b = 0; b < 4; ++b) {
        const u32 shift = 8 * b;
        // When the first key's byte occurs `count` times, the pass would just copy the pairs in
        // the same order. Skipping it leaves `from` and `to` as they are.
        if (counts[b][(~from[0].mKey >> shift) & 0xFFu] == count)
            continue; // every key has this byte
        // Running sums give each byte value its first output place: counts 3, 0, 2 give offsets 0,
        // 3, 3. Each offset then moves on as pairs are placed, which keeps equal bytes in their
        // input order.
        u32 offsets[256];
        u32 sum = 0;
        for (u32 d = 0; d < 256; ++d) {
            offsets[d] = sum;
            sum += counts[b][d];
        }
        for (u32 i = 0; i < count; ++i)
            to[offsets[(~from[i].mKey >> shift) & 0xFFu]++] = from[i];
        std::swap(from, to);
    }
    // An odd number of passes done leaves the result in the scratch memory: after three the pairs
    // have gone to scratch, back, and to scratch again.
    if (from != pairs)
        std::memcpy(pairs, from, count * sizeof(PrimSortPair));
}

// ---- construction ----

sPrimitive::sPrimitive(u32 vertexBytes, u32 sortBytes) {
    // A later system replaces an earlier one as the installed instance.
    spInstance = this;
    installViewSystemHooks();
    createContexts(vertexBytes, sortBytes);
}

sPrimitive::~sPrimitive() {
    destroyContexts();
    // The pointer is cleared just when it still names this object, so destroying a replaced system
    // leaves its successor installed.
    if (spInstance == this)
        spInstance = nullptr;
}

void sPrimitive::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    cSystem::registerProperties(list);
    // The groups lie side by side and are not nested, so each group() has to be closed by
    // groupEnd() before the next one opens.
    auto group = [&](const char* name) { appendToolGroup(list, this, name); };
    auto groupEnd = [&]() { appendToolGroupEnd(list, this); };
    list->append(DvProperty(this, "mOcclusionVTF", PT::Bool, attributesOf(0x30003), &mOcclusionVTF));
    list->append(DvProperty(this, "mDrawPrimitive", PT::Bool, attributesOf(0x20003), &mDrawPrimitive));
    list->append(DvProperty(this, "mDepthDiv", PT::U32, 0, &mDepthDiv));
    list->append(DvProperty(this, "mIntensityScale", PT::F32, 0, &mIntensityScale));
    list->append(DvProperty(this, "mSceneClampType", PT::U32, 0, &mSceneClampType));
    list->append(DvProperty(this, "mSceneClampRange", PT::F32, 0, &mSceneClampRange));
    list->append(DvProperty(this, "mPrimModelLtNum", PT::U32, 0, &mPrimModelLtNum));
    list->append(DvProperty(this, "mPrimAlphaClip", PT::F32, 0, &mPrimAlphaClip));
    list->append(DvProperty(this, "mDepthCmpLimit", PT::F32, 0, &mDepthCmpLimit));
    list->append(DvProperty(this, "mScreenPassLayer", PT::U32, 0, &mScreenPassLayer));
    // drawList reads the depth, volume scale, parallax and refraction numbers again for each list,
    // so a changed value shows with the next list drawn.
    group("Volume Blend");
    list->append(DvProperty(this, "mVolumeScale", PT::F32, 0, &mVolumeScale));
    list->append(DvProperty(this, "mVolumeEnable", PT::Bool, 0, &mVolumeEnable));
    groupEnd();
    group("Parallax Mapping");
    list->append(DvProperty(this, "mParallaxScale", PT::F32, 0, &mParallaxScale));
    list->append(DvProperty(this, "mParallaxMinLoop", PT::U32, 0, &mParallaxMinLoop));
    list->append(DvProperty(this, "mParallaxMaxLoop", PT::U32, 0, &mParallaxMaxLoop));
    list->append(DvProperty(this, "mParallaxFadeStart", PT::F32, 0, &mParallaxFadeStart));
    list->append(DvProperty(this, "mParallaxFadeEnd", PT::F32, 0, &mParallaxFadeEnd));
    list->append(DvProperty(this, "mParallaxEnable", PT::Bool, 0, &mParallaxEnable));
    groupEnd();
    group("Depth Blend");
    list->append(DvProperty(this, "mNearStart", PT::F32, 0, &mNearStart));
    list->append(DvProperty(this, "mNearEnd", PT::F32, 0, &mNearEnd));
    list->append(DvProperty(this, "mFarStart", PT::F32, 0, &mFarStart));
    list->append(DvProperty(this, "mFarEnd", PT::F32, 0, &mFarEnd));
    groupEnd();
    group("Z-Refract");
    list->append(DvProperty(this, "mRefractZThreshold", PT::F32, 0, &mRefractZThreshold));
    list->append(DvProperty(this, "mRefractZBlur", PT::F32, 0, &mRefractZBlur));
    groupEnd();
    group("Reduction Buffer");
    list->append(DvProperty(this, "mReductionDist", PT::U32, 0, &mReductionDist));
    list->append(DvProperty(this, "mAutoReduction", PT::Bool, 0, &mAutoReduction));
    groupEnd();
    group("Virtual screen");
    list->append(DvProperty(this, "mScreenLayout", PT::U32, 0, &mScreenLayout));
    list->append(DvProperty(this, "mVirtualScrW", PT::U32, 0, &mVirtualScrW));
    list->append(DvProperty(this, "mVirtualScrH", PT::U32, 0, &mVirtualScrH));
    groupEnd();
}

void sPrimitive::createContexts(u32 vertexBytes, u32 sortBytes) {
    cSystemLock guard(*this);
    if (mState == kStateReady)
        return;
    // What an earlier, failed creation made is kept: only the missing parts are created.
    if (!mpTexHandles)
        mpTexHandles = new cPrimTexHandleManager(kPrimTexHandleCount);
    // The parts are made in a fixed order and each step needs the one before: no buffers without
    // the handle table, no tags without the buffers. The lists take pointers to the first two and
    // so come last.
    if (mpTexHandles && !mpBuffers)
        mpBuffers = new cPrimBufferManager(vertexBytes);
    if (mpBuffers && !mpTags)
        mpTags = new cPrimTagManager(sortBytes);
    // The state is left alone here, so a later call gets past the ready test, skips the parts that
    // exist and tries the missing ones again.
    if (!mpTags)
        return;
    mListCount = kListCount;
    for (cPrim*& list : mpLists) {
        if (!list)
            list = new cPrim(mpBuffers, mpTexHandles);
        if (!list)
            return;
    }
    // The state turns ready as the last step, once all lists exist and are reset; the early
    // returns above therefore cannot leave a half-built system marked ready.
    resetContexts();
    mState = kStateReady;
}

// The lists go first because they were built on the buffer and handle managers. Setting the
// pointers to null keeps a second call harmless and lets createContexts build everything anew, as
// it makes just what is null.
void sPrimitive::destroyContexts() {
    cSystemLock guard(*this);
    for (cPrim*& list : mpLists) {
        delete list;
        list = nullptr;
    }
    delete mpTags;
    delete mpBuffers;
    delete mpTexHandles;
    mpTags = nullptr;
    mpBuffers = nullptr;
    mpTexHandles = nullptr;
    mState = kStateDestroyed;
}

void sPrimitive::resetContexts() {
    for (cPrim* list : mpLists)
        if (list)
            list->reset();
}

// ---- frame ----

void sPrimitive::preUpdate() {
    // A reported count of 0 still serves one list, and a count above kListCount cannot index past
    // mpLists.
    const u32 threads = std::clamp<u32>(mainServices().getThreadCount(), 1, kListCount);
    if (mpTags)
        mpTags->distribute(mpLists, threads);
    // Lists past the thread count are given no record memory, which also takes away what they held
    // if more threads ran before.
    for (u32 i = threads; i < kListCount; ++i)
        if (mpLists[i] && mpLists[i]->tagList())
            mpLists[i]->tagList()->assign(nullptr, nullptr, 0);
    // The lists are reset after they have their new memory, and the handle table and buffers they
    // share follow. bindTextures then compares handles with the new used count.
    resetContexts();
    if (mpTexHandles)
        mpTexHandles->reset();
    if (mpBuffers)
        mpBuffers->reset();
}

void sPrimitive::frameEnd() {}

// The context's index picks the list, wrapped by a mask that works because kListCount is a power
// of two: with 16 lists, index 17 shares list 1. The list receives the key without its low 8 bits,
// so 0x12345 arrives as 0x123.
cPrim* sPrimitive::beginBatch(cDraw* ctx, u32 type, std::uintptr_t key) {
    cPrim* list = mpLists[ctx->mContextIndex & (kListCount - 1)];
    if (!list)
        return nullptr;
    list->beginBatch(ctx, type, static_cast<u32>(key >> 8));
    return list;
}

cPrim* sPrimitive::beginBatchForMode(cDraw* ctx, s32 mode, std::uintptr_t key) {
    return beginBatch(ctx, mode == 2 ? 22 : 16, key);
}

// ---- groups ----

int sPrimitive::pushGroup(cDraw* ctx, void*, bool all, u8 value) {
    if (!all) {
        cPrim* list = mpLists[ctx->mContextIndex & (kListCount - 1)];
        return list ? static_cast<int>(list->pushGroup(value)) : 1;
    }
    int result = 0;
    // A refusal is reported as 1 but does not end the loop or undo anything: the lists after it
    // still open their group.
    for (cPrim* list : mpLists)
        if (!list || list->pushGroup(value) != kPrimOk)
            result = 1;
    return result;
}

int sPrimitive::drawGroup(cDraw* ctx, cDraw* const* contexts, u32 parts) {
    // Zero parts means the context's own list, drawn into `ctx` on the calling thread. Any other
    // number takes the groups of all lists.
    if (parts > 0)
        return drawAllLists(ctx, contexts, parts);
    cPrim* list = mpLists[ctx->mContextIndex & (kListCount - 1)];
    if (!list)
        return kPrimNoGroup;
    const u32 count = openGroupSize(list);
    if (count > 0) {
        // Without the buffer the group is dropped rather than drawn from memory that is not there.
        if (PrimSortPair* buffer = allocateSortBuffer(u64{count} * 2)) {
            // Sorting works on a copy, so the list's own pairs keep their recorded order. The
            // second half of the buffer is the sort's scratch.
            std::memcpy(buffer, list->tagList()->topLevel().mpPair, count * sizeof(PrimSortPair));
            sortPrimPairsDescending(buffer, count, buffer + count);
            drawList(ctx, ListRecord{0, buffer, count, list->group(list->groupCount() - 1).mValue});
            freeSortBuffer(buffer);
        }
    }
    // The group is closed even when it was empty or no buffer could be had, so each drawGroup ends
    // one level.
    return static_cast<int>(list->popGroup());
}

// Called by the job system or directly by drawAllLists. Each task has its own slice of the run
// half and of the scratch half, so tasks can run side by side without a lock.
void sPrimitive::sortListJob(void*, void*, void* argument) {
    const SortTask& task = *static_cast<const SortTask*>(argument);
    std::memcpy(task.mpDestination, task.mpList->tagList()->topLevel().mpPair,
                task.mCount * sizeof(PrimSortPair));
    sortPrimPairsDescending(task.mpDestination, task.mCount, task.mpScratch);
}

// Uses up the cursors in mRuns, which drawAllLists fills anew for each merge. `out` must not
// overlap the runs. With keys 9, 4 in run 0 and 9, 7 in run 1 the output is run 1's 9, run 0's 9,
// then 7 and 4.
void sPrimitive::mergeRuns(PrimSortPair* out, u64 total) {
    // A heap of the runs with entries left, the run whose next entry comes first at the top: the
    // greater key, and on equal keys the later run.
    u32 heap[kListCount];
    u32 size = 0;
    auto before = [&](u32 a, u32 b) {
        const u32 keyA = mRuns[a].mpNext->mKey;
        const u32 keyB = mRuns[b].mpNext->mKey;
        return keyA > keyB || (keyA == keyB && a > b);
    };
    auto siftDown = [&](u32 at) {
        for (;;) {
            u32 first = at;
            const u32 left = 2 * at + 1;
            const u32 right = left + 1;
            if (left < size && before(heap[left], heap[first]))
                first = left;
            if (right < size && before(heap[right], heap[first]))
                first = right;
            if (first == at)
                return;
            std::swap(heap[at], heap[first]);
            at = first;
        }
    };
    for (u32 i = 0; i < kListCount; ++i)
        if (mRuns[i].mLeft > 0)
            heap[size++] = i;
    // Builds the heap from the last parent up to the root: five runs sift position 1, then 0. With
    // none or one run there is nothing to sift and the loop does not start.
    for (u32 at = size / 2; at-- > 0;)
        siftDown(at);
    for (u64 k = 0; k < total && size > 0; ++k) {
        RunCursor& run = mRuns[heap[0]];
        out[k] = *run.mpNext++;
        --run.mLeft;
        ++run.mTaken;
        // A finished run has to leave the heap before the next comparison, which would read a key
        // past its end. The last run takes its place; when the final run ends, size is 0 and the
        // sift compares nothing.
        if (run.mLeft == 0)
            heap[0] = heap[--size];
        siftDown(0);
    }
}

// The thread argument is the draw context that drawAllLists set for the job thread, so a thread
// records into its own context whichever run it picks up. A thread without one draws nothing.
void sPrimitive::runListJob(void* object, void* threadArgument, void* argument) {
    if (threadArgument)
        static_cast<sPrimitive*>(object)->drawList(static_cast<cDraw*>(threadArgument),
                                                   *static_cast<const ListRecord*>(argument));
}

int sPrimitive::drawAllLists(cDraw* ctx, cDraw* const* contexts, u32 parts) {
    // The tables below have kListCount places. drawGroup calls this with at least one part, so the
    // division by `parts` further down is defined.
    parts = std::min(parts, kListCount);
    sMain* main = sMain::spInstance;

    u64 total = 0;
    for (cPrim* list : mpLists)
        total += openGroupSize(list);
    // The runs in the first half, the merge (and the sorts' scratch) in the second.
    PrimSortPair* buffer = total ? allocateSortBuffer(total * 2) : nullptr;
    if (buffer) {
        PrimSortPair* runs = buffer;
        PrimSortPair* merged = buffer + total;
        SortTask tasks[kListCount];
        // Lists of 3, 0 and 2 pairs start at 0, 3 and 3. The same offset into the merge half
        // serves as sort scratch, which is free until mergeRuns writes there.
        u64 offset = 0;
        for (u32 i = 0; i < kListCount; ++i) {
            const u32 count = openGroupSize(mpLists[i]);
            tasks[i] = SortTask{mpLists[i], runs + offset, merged + offset, count};
            mRuns[i] = RunCursor{runs + offset, count, 0};
            offset += count;
        }
        bool queued = false;
        for (SortTask& task : tasks) {
            if (task.mCount == 0)
                continue;
            // A list is sorted on the spot when there is no main system or the job is refused, so
            // each non-empty run gets sorted either way.
            if (main && main->addJobWithArgument(this, &sortListJob, &task) != sMain::kJobRefused)
                queued = true;
            else
                sortListJob(this, nullptr, &task);
        }
        // The queued sorts have to be through before the merge, which reads the runs as already
        // ordered.
        if (queued)
            main->runJobs(2);

        mergeRuns(merged, total);

        // The merged runs no longer belong to one list, so a single group value serves them all:
        // that of the innermost group on list 0, or 0 when it has none open.
        const u32 groupValue = mpLists[0] && mpLists[0]->groupCount() > 0
                                   ? mpLists[0]->group(mpLists[0]->groupCount() - 1).mValue
                                   : 0;
        // The last run takes the remainder: 10 pairs in 4 parts give 2, 2, 2 and 4. With 3 pairs
        // in 4 parts the first three runs are empty, and drawList returns from them at once.
        const u32 share = static_cast<u32>(total / parts);
        ListRecord slices[kListCount];
        for (u32 j = 0; j < parts; ++j) {
            const u32 length = j + 1 < parts ? share : static_cast<u32>(total - u64{share} * j);
            // The run number becomes the base value, which drawBatch puts in the low bits of the
            // sort priority. At equal depth an earlier run thus gets the smaller number, just as a
            // greater depth does.
            slices[j] = ListRecord{j, merged + u64{share} * j, length, groupValue};
        }

        // A job thread past the contexts given would have no context of its own to draw into:
        // such runs draw on the caller.
        const bool parallel = mParallelDraw && main && contexts && main->getThreadCount() <= parts;
        if (parallel) {
            for (u32 j = 0; j < parts; ++j)
                main->setThreadArgument(j, contexts[j]);
            bool refused[kListCount] = {};
            for (u32 j = 0; j < parts; ++j)
                refused[j] = main->addJobWithArgument(this, &runListJob, &slices[j]) == sMain::kJobRefused;
            main->runJobs(3);
            // Refused runs wait until the queued ones are done, because contexts[0] belongs to a
            // job thread up to then.
            for (u32 j = 0; j < parts; ++j)
                if (refused[j])
                    drawList(contexts[0], slices[j]);
        } else {
            // The serial path draws the runs one after another into `ctx`; sub-contexts that were
            // passed in stay unused.
            for (u32 j = 0; j < parts; ++j)
                drawList(ctx, slices[j]);
        }
        freeSortBuffer(buffer);
    }

    // All lists are popped whether or not anything was drawn, so a failed buffer allocation drops
    // the groups but does not leave them open.
    int result = 0;
    for (cPrim* list : mpLists)
        if (!list || list->popGroup() != kPrimOk)
            result = 1;
    return result;
}

// ---- drawing ----

void sPrimitive::bindTexture(cDraw* ctx, u32 sampler, nDraw::Texture* texture) {
    ctx->setTexture(sampler, texture);
    if (texture) {
        // Several draw threads may bind the same texture in one frame; they store the same value.
        std::atomic_ref<s32>(texture->mRefFrame)
            .store(static_cast<s32>(displayRenderFrame() + 1), std::memory_order_relaxed);
    }
}

// Sets the textures, blocks and switches common to the list, then walks the pairs once with a
// single open batch. Just neighbours in sort order are joined, so batching does not change the
// order of drawing.
void sPrimitive::drawList(cDraw* ctx, const ListRecord& record) {
    if (record.mCount == 0 || !record.mpEntries)
        return;
    ctx->setPass(16, false);
    // The scene's fog (mask 1) is applied here once a scene system exists.

    nDraw::Texture* screen = mpOverrideTexture;
    // Stays false without a scene, and drawBatch then moves no batch to the reduction pass.
    bool sceneReduction = false;
    if (const nDraw::Scene* scene = ctx->mpScene) {
        // The scene's depth texture, and its reduction texture unless overridden.
        bindTexture(ctx, PrimShader::kSceneMap, scene->mpDepthStencil);
        if (!screen)
            screen = scene->mpMainTargetReduction;
        sceneReduction = scene->mReduction;
    }
    bindTexture(ctx, PrimShader::kScreenMap, screen);

    const Int4 view{ctx->mTarget.viewport[0], ctx->mTarget.viewport[1], ctx->mTarget.viewport[2],
                    ctx->mTarget.viewport[3]};
    const f32 width = static_cast<f32>(view.right - view.left);
    const f32 height = static_cast<f32>(view.bottom - view.top);
    // A 1280 by 720 viewport gives 1/1280, -1/720, -1/1280 and 1/720 in the first four places, and
    // places 12 to 15 repeat the pattern for the virtual screen. Places not written below stay 0.
    f32 screenBlock[16] = {};
    screenBlock[0] = reciprocal(width);
    screenBlock[1] = -reciprocal(height);
    screenBlock[2] = -reciprocal(width);
    screenBlock[3] = reciprocal(height);
    // The viewport's edges as fractions of the texture: edges 0 and 640 on a texture 1280 wide
    // give 0 and 0.5. A missing or zero-sized texture leaves zeros, as the division would fail.
    if (screen && screen->getWidth() && screen->getHeight()) {
        const f32 w = static_cast<f32>(screen->getWidth());
        const f32 h = static_cast<f32>(screen->getHeight());
        screenBlock[4] = static_cast<f32>(view.left) / w;
        screenBlock[5] = static_cast<f32>(view.top) / h;
        screenBlock[6] = static_cast<f32>(view.right) / w;
        screenBlock[7] = static_cast<f32>(view.bottom) / h;
    }
    screenBlock[8] = mSceneClampRange;
    screenBlock[12] = reciprocal(static_cast<f32>(mVirtualScrW));
    screenBlock[13] = -reciprocal(static_cast<f32>(mVirtualScrH));
    screenBlock[14] = -reciprocal(static_cast<f32>(mVirtualScrW));
    screenBlock[15] = reciprocal(static_cast<f32>(mVirtualScrH));
    uploadBlock(ctx, PrimShader::kScreenBlock, screenBlock, 16);

    // Scale and offset of a linear ramp. With start 10 and end 30 they are 0.05 and -0.5, so a
    // distance of 20 comes to 20 * 0.05 - 0.5 = 0.5. An empty or reversed range makes both 0.
    const f32 fade =
        mParallaxFadeEnd > mParallaxFadeStart ? 1.0f / (mParallaxFadeEnd - mParallaxFadeStart) : 0.0f;
    const f32 depthBlock[16] = {mNearStart,
                                rangeScale(mNearStart, mNearEnd),
                                mFarStart,
                                rangeScale(mFarStart, mFarEnd),
                                mVolumeScale,
                                mParallaxScale,
                                static_cast<f32>(mParallaxMinLoop),
                                static_cast<f32>(mParallaxMaxLoop),
                                fade,
                                -mParallaxFadeStart * fade,
                                mIntensityScale,
                                mRefractZThreshold,
                                mRefractZBlur,
                                mPrimAlphaClip,
                                mDepthCmpLimit,
                                0.0f};
    uploadBlock(ctx, PrimShader::kDepthBlock, depthBlock, 16);

    selectSwitch(ctx, PrimShader::kSceneClamp, mSceneClampType == 1 ? 1 : mSceneClampType == 2 ? 2 : 0);
    // A group value of 0 selects layout 0 whatever the setting is. Otherwise settings 1 to 3 are
    // used as they are, and other numbers, such as 0 or 7, become 4.
    u32 layout = 0;
    if (record.mGroupValue != 0)
        layout = mScreenLayout >= 1 && mScreenLayout <= 3 ? mScreenLayout : 4;
    selectSwitch(ctx, PrimShader::kScreenLayout, layout);
    // Written directly: no comparison, no undo entry, no change flag.
    for (u32 id : PrimShader::kOverwritten)
        if (id < ctx->mParamCount)
            ctx->mParams[id] = ctx->mpDefaultParams[id];

    // Lies on the scale of drawBatch's priority, where a smaller depth gives a larger number. With
    // mReductionDist 100 this is 32667 << 12; depth 98 gives 32668 << 12 and exceeds it, depth 100
    // gives 32666 << 12 and does not. The clamp keeps the subtraction from wrapping.
    const u32 threshold = (32767u - std::min<u32>(mReductionDist, 32767u)) << 12;
    // The mask keeps the shift below 32. With mDepthDiv 4, depths 96 to 111 share bucket 6 and may
    // join; 0 joins equal depths alone, and 15 or more puts all 15-bit depths into one bucket.
    const u32 depthShift = mDepthDiv & 31;
    // Lives for one list, so the first batch sets its whole material and nothing is assumed about
    // state left by an earlier list.
    FeatureScratch scratch;

    // The open batch.
    const PrimSortPair* first = nullptr;
    const PrimRecord* words = nullptr;
    u32 span = 0;
    u32 primitives = 0;
    u32 vertices = 0;
    u32 indices = 0;
    u32 bucket = 0;
    // Drops a batch that has no vertices or no indices. Setting `primitives` to 0 marks that no
    // batch is open, so the next entry has to start one.
    auto flush = [&]() {
        if (primitives && vertices && indices)
            drawBatch(ctx, recordPass(*words), *words, first, span, vertices, indices, record.mBaseValue,
                      scratch, static_cast<const PrimFeatureBlock*>(words->mpStateBlock), sceneReduction,
                      threshold);
        primitives = 0;
    };

    for (u32 e = 0; e < record.mCount; ++e) {
        const PrimSortPair& entry = record.mpEntries[e];
        const PrimRecord* primitive = entry.mpRecord;
        if (!primitive)
            continue;
        // Strip lists carry a framing vertex on each side; a triangle strip after the first of its
        // batch carries a joining index the first goes without.
        const bool strip = isTriangleStripType(primType(*primitive));
        const u32 vertexCount = primitive->mVertexCount + (strip ? 0 : 2);
        const u32 joinedIndices = primitive->mIndexCount;
        // A four-vertex strip takes 5 indices in drawStrips as the first of a batch and 6 later
        // on. The first one's count is lowered by one to match; the test for 0 keeps it from
        // wrapping.
        const u32 firstIndices = strip && joinedIndices > 0 ? joinedIndices - 1 : joinedIndices;
        const u32 entryBucket = keyDepth(entry.mKey) >> depthShift;

        // The feature block is compared by address, so equal contents in two places still split
        // the batch. The sums are made in 64 bits because two 32-bit counts could wrap and seem to
        // pass the limit.
        if (primitives > 0 && recordPass(*primitive) == recordPass(*words) &&
            primitive->mpStateBlock == words->mpStateBlock &&
            (primitive->mFlags & 0x3FFFFFFu) == (words->mFlags & 0x3FFFFFFu) &&
            primitive->mState == words->mState && primitive->mReserved == words->mReserved &&
            entryBucket == bucket && vertices + u64{vertexCount} <= kBatchLimit &&
            indices + u64{joinedIndices} <= kBatchLimit) {
            ++primitives;
            vertices += vertexCount;
            indices += joinedIndices;
            // The span counts entries, not primitives: a batch that starts at entry 5, passes a
            // null record at 6 and takes in 7 has span 3 with two primitives. drawStrips skips the
            // null again.
            span = e - static_cast<u32>(first - record.mpEntries) + 1;
            continue;
        }
        // The open batch is drawn before the size test, so a primitive that is left out still ends
        // the batch in front of it.
        flush();
        // One primitive past the limit alone cannot be indexed with 16 bits: it is left out.
        if (vertexCount > kBatchLimit || firstIndices > kBatchLimit)
            continue;
        first = &entry;
        words = primitive;
        span = 1;
        primitives = 1;
        vertices = vertexCount;
        indices = firstIndices;
        bucket = entryBucket;
    }
    // The last batch has no following entry to close it.
    flush();
}

// Settles the pass and sort priority, sets the material if it differs from the batch before, and
// draws. The first entry's depth stands for the whole batch, whose depths share a bucket.
void sPrimitive::drawBatch(cDraw* ctx, u32 pass, const PrimRecord& words, const PrimSortPair* first,
                           u32 count, u32 vertexTotal, u32 indexTotal, u32 baseValue, FeatureScratch& scratch,
                           const PrimFeatureBlock* features, bool sceneReduction, u32 threshold) {
    const u32 depth = keyDepth(first->mKey);
    // Depth is turned round so that greater depth means a smaller priority, in step with the
    // descending sort. Depth 100 with base value 3 gives 32666 << 12 | 3; depths of 32766 and
    // above give 0 in the depth part.
    u32 m = (((32766u - std::min(depth, 32766u)) << 12) & 0x7FFF000u) | (baseValue & 0xFFFu);

    const u32 material = words.mState;
    if (has(material, 0) || has(material, 21)) {
        pass = 20;
        // Pass 20 keeps the upper 11 of the 15 depth bits, in bits 12-22: a turned depth of 32000
        // becomes 2000. The low 12 bits with the base value stay.
        m = (m & 0xFFFu) | ((m >> 4) & 0x7FF000u);
    } else if (sceneReduction && mAutoReduction) {
        const u32 blend = (words.mFlags >> 5) & 0x7FFu;
        // Word 1 bit 1, or a blend mode other than 0 and 1, keeps a record out of the automatic
        // move to pass 18.
        const bool keepPass = has(material, 1) || (blend != 0 && blend != 1);
        if (!keepPass && pass != 18 && pass != 22 && m > threshold)
            pass = 18;
    }
    if (pass == 22)
        m = ((m >> 7) & 0xFFFE0u) + mScreenPassLayer + (baseValue & 0x1Fu);

    ctx->setPass(pass, false);
    ctx->setSortPriority(m & 0x7FFFFFFu);

    // Within one list nothing else changes the recorder's state: a batch of the same material
    // would only repeat the settings of the one before.
    const bool sameMaterial = scratch.mHasMaterial && scratch.mFlags == (words.mFlags & 0x3FFFFFFu) &&
                              scratch.mState == words.mState && scratch.mVertices == words.mReserved &&
                              scratch.mpFeatures == features && scratch.mRecorderFlags == ctx->mViewMask;
    // The comparison has to cover whatever the setup calls read. mReserved is in it because the
    // vertex layout depends on it, and mViewMask because setupBlend shifts the blend mode by it. A
    // new input to those calls belongs here too.
    if (!sameMaterial) {
        setupMaterial(ctx, words, scratch, features);
        setupBlend(ctx, words);
        setupSampler(ctx, words);
        scratch.mHasMaterial = true;
        scratch.mFlags = words.mFlags & 0x3FFFFFFu;
        scratch.mState = words.mState;
        scratch.mVertices = words.mReserved;
        scratch.mpFeatures = features;
        scratch.mRecorderFlags = ctx->mViewMask;
    }
    drawStrips(ctx, first, count, vertexTotal, indexTotal);
}

// Returns how many primitives were copied: 0 when drawing is switched off, the batch is empty or
// no space was given. The totals must be counted as drawList does, as they set the space that is
// asked for.
u32 sPrimitive::drawStrips(cDraw* ctx, const PrimSortPair* entries, u32 count, u32 vertexTotal,
                           u32 indexTotal) {
    if (!mDrawPrimitive || count == 0 || vertexTotal == 0 || indexTotal == 0 || !entries[0].mpRecord)
        return 0;
    constexpr u32 kStride = 32;
    constexpr u32 kColourOffset = 12; // the fourth word of a vertex
    // The first record decides for all, since drawList joins records with equal type bits alone.
    const bool strip = isTriangleStripType(primType(*entries[0].mpRecord));
    ctx->setTopology(strip ? DrawTopology::TriangleStrip : DrawTopology::LineStrip);

    ctx->beginPrimitive();
    u16* indexOut = nullptr;
    auto* vertexOut =
        static_cast<u8*>(ctx->allocIndexedVertices(0, vertexTotal, indexTotal, kStride, &indexOut));
    if (!vertexOut || !indexOut) {
        // beginPrimitive has been called by now, so the failing path has to close it as well.
        ctx->endPrimitive();
        return 0;
    }

    u32 drawn = 0;
    u32 vertex = 0; // the running vertex index
    u32 index = 0;
    for (u32 e = 0; e < count; ++e) {
        const PrimRecord* primitive = entries[e].mpRecord;
        if (!primitive || primitive->mVertexCount == 0 || !primitive->mpVertices)
            continue;
        const u32 n = primitive->mVertexCount;
        const auto* source = static_cast<const u8*>(primitive->mpVertices);
        // Counts that disagree with the batch's totals never write past the space taken.
        if (strip) {
            // Rounding up keeps the winding: each strip's own vertices start at an even index
            // position. Two strips of 3 vertices write 0 1 2 2 2, then 3 3 4 5 5 5, so vertices 3
            // 4 5 begin at position 6. The repeated indices make triangles without area, which
            // join the strips unseen.
            const u32 even = (n + 1) & ~1u;
            const u64 wanted = (vertex ? 1u : 0u) + u64{even} + 1;
            if (vertex + u64{n} > vertexTotal || index + wanted > indexTotal)
                break;
            if (vertex)
                indexOut[index++] = static_cast<u16>(vertex);
            // For an odd count the last vertex is written twice: 5 vertices give 0 1 2 3 4 4, and
            // the closing index below adds one more 4.
            for (u32 k = 0; k < even; ++k)
                indexOut[index++] = static_cast<u16>(vertex + std::min(k, n - 1));
            indexOut[index++] = static_cast<u16>(vertex + n - 1);
            std::memcpy(vertexOut + u64{vertex} * kStride, source, u64{n} * kStride);
            vertex += n;
        } else {
            if (vertex + u64{n} + 2 > vertexTotal || index + u64{n} + 2 > indexTotal)
                break;
            // The framing vertices are real copies with numbers of their own, so the indices
            // simply count up.
            for (u32 k = 0; k < n + 2; ++k)
                indexOut[index++] = static_cast<u16>(vertex + k);
            u8* out = vertexOut + u64{vertex} * kStride;
            std::memcpy(out, source, kStride);
            // Vertices A B C are stored as A' A B C C', where the primed copies have a zero fourth
            // word. The piece that joins one primitive to the next thus runs between two vertices
            // of colour 0.
            std::memset(out + kColourOffset, 0, 4);
            std::memcpy(out + kStride, source, u64{n} * kStride);
            u8* last = out + u64{n + 1} * kStride;
            std::memcpy(last, source + u64{n - 1} * kStride, kStride);
            std::memset(last + kColourOffset, 0, 4);
            vertex += n + 2;
        }
        ++drawn;
    }
    // What the primitives did not fill repeats the last index, so the draw adds nothing.
    const u16 lastIndex = index ? indexOut[index - 1] : 0;
    std::fill(indexOut + index, indexOut + indexTotal, lastIndex);
    std::memset(vertexOut + u64{vertex} * kStride, 0, u64{vertexTotal - vertex} * kStride);
    ctx->endPrimitive();
    return drawn;
}

// ---- material ----

bool sPrimitive::drawsBillboardVertices(const PrimRecord& words) {
    // Of the types that have a row, just 1 to 4 use technique 2699, and of these 2 and 4 leave the
    // vertex input open. So the answer is yes for types 2 and 4 with untagged vertices, bit 22 set
    // and bit 31 clear.
    const u32 type = primType(words);
    const TypeSwitches* row = typeSwitches(type);
    return row && techniqueOf(type) == PrimShader::kTechniqueB &&
           vertexInputOf(*row, words) == kBillboardVertexInput;
}

bool sPrimitive::drawsPolygonVertices(const PrimRecord& words) {
    // The row and technique tests together admit types 1 to 4. The polygon tag on another type
    // answers no, and its layout is decided elsewhere in the chain of setupMaterial.
    const u32 type = primType(words);
    return words.mReserved == kPrimPolygonVertices && typeSwitches(type) != nullptr &&
           techniqueOf(type) == PrimShader::kTechniqueB;
}

bool sPrimitive::drawsRibbonVertices(const PrimRecord& words) {
    const u32 type = primType(words);
    return words.mReserved == kPrimRibbonVertices && typeSwitches(type) != nullptr &&
           techniqueOf(type) == PrimShader::kTechniqueB;
}

u32 sPrimitive::screenLayoutOf(const PrimRecord& words) {
    // Screen layouts belong to types with bit 3 set. For other types, and for tags not in the
    // chain, the 0 tells setupMaterial and vertexInputOf to look further.
    if (techniqueOf(primType(words)) != PrimShader::kTechniqueA)
        return 0;
    return words.mReserved == kPrimScreenQuadVertices        ? kScreenQuadLayout
           : words.mReserved == kPrimScreenRibbonVertices    ? kScreenRibbonLayout
           : words.mReserved == kPrimScreenStripVertices     ? kScreenStripLayout
           : words.mReserved == kPrimScreenLineVertices      ? kScreenLineLayout
           : words.mReserved == kPrimScreenSpaceQuadVertices ? kScreenSpaceQuadLayout
                                                             : 0;
}

// The first match wins, so the order of the tests is a ranking and material bits may be set
// together. The result picks a row of kVertexVariantValues and also steers the lighting and
// texture switches.
u32 sPrimitive::vertexVariant(u32 material) const {
    if (has(material, 19))
        return 7;
    if (has(material, 5) || has(material, 31))
        return 1;
    // With parallax switched off this ends in variant 0, even when a lower-ranked bit such as 10
    // or 9 is set.
    if (has(material, 11))
        return mParallaxEnable ? 5 : 0;
    // Both bits together mean variant 12, so this test has to come before those for bit 0 and bit
    // 21 alone.
    if (has(material, 0) && has(material, 21))
        return 12;
    if (has(material, 0))
        return has(material, 24) ? 10 : has(material, 25) ? 11 : 3;
    if (has(material, 21))
        return 9;
    if (has(material, 10))
        return 4;
    if (has(material, 20))
        return 8;
    if (has(material, 9))
        return 2;
    return 0;
}

u32 sPrimitive::setupMaterial(cDraw* ctx, const PrimRecord& words, FeatureScratch& scratch,
                              const PrimFeatureBlock* features) {
    const u32 type = primType(words);
    const u32 material = words.mState;
    // A technique id carries its pass above its index (the second mode is pass 1 of 2699).
    const u32 technique = techniqueOf(type);
    // 68235 splits into index 2699 and pass 1; 2700 and 2699 have pass 0.
    ctx->setTechnique(technique & 0xFFFFu, technique >> 16);
    // Every batch names its vertex layout: nothing else in a list sets one.
    const u32 screen = screenLayoutOf(words);
    // The first match counts. Types 17 and 18 come first, so their layout does not depend on the
    // vertex tag.
    ctx->setLayout(0, type == 17                      ? kCloudBillboardLayout
                      : type == 18                    ? kCloudOrientedLayout
                      : screen != 0                   ? screen
                      : drawsLensFlareVertices(words) ? kLensFlareLayout
                      : drawsSliceVertices(words)     ? kShaftSliceLayout
                      : drawsBillboardVertices(words) ? kBillboardLayout
                      : drawsPolygonVertices(words)   ? kPolygonLayout
                      : drawsRibbonVertices(words)    ? kRibbonLayout
                                                      : kPlainLayout);

    const u32 variant = vertexVariant(material);
    for (u32 k = 0; k < 4; ++k)
        selectSwitch(ctx, PrimShader::kVertexGroup[k], kVertexVariantValues[variant][k]);
    selectSwitch(ctx, PrimShader::kVertexBit31, has(material, 31) ? 1 : 0);

    u32 lighting = 0;
    if ((type & 0x8u) || has(material, 12))
        lighting = 0;
    else if (variant == 3 || (variant >= 9 && variant <= 12))
        lighting = 2;
    else {
        const u32 mode = (words.mFlags >> 5) & 0x7FFu;
        // The recorded mode is used without the shift by 17 that setupBlend may add; the table's
        // two halves of 17 entries are alike. Mode 2 gives lighting 3, so both switches get 2. A
        // mode past the table counts as mode 1.
        lighting = kLightingByBlend[mode < cBlendState::kCount ? mode : 1];
    }
    selectSwitch(ctx, PrimShader::kLighting[0], kLightingValues[lighting][0]);
    selectSwitch(ctx, PrimShader::kLighting[1], kLightingValues[lighting][1]);

    selectSwitch(ctx, PrimShader::kTexCoord, has(material, 8) ? 1 : 0);

    setupFeatures(ctx, words, scratch, features);
    // Textures are bound before their switches are set, because the switches follow what was
    // really bound and not what the record asked for.
    const u32 bound = bindTextures(ctx, words);
    setTextureSwitches(ctx, bound, variant, words);
    setTypeSwitches(ctx, words);

    if (mPrimAlphaClip > 0.0f)
        ctx->setAlphaTest(true, kAlphaClipCompare,
                          static_cast<u32>(static_cast<s32>(mPrimAlphaClip * 255.0f) & 0xFF));
    else
        ctx->setAlphaTest(false, 0, 0);
    return bound;
}

u32 sPrimitive::bindTextures(cDraw* ctx, const PrimRecord& words) {
    // Handle 0 means no textures. The returned mask has bit 0 for the base map and bits 1 to 3 for
    // the second, third and fourth.
    const u32 handle = (words.mFlags >> 16) & 0x3FFu;
    // Only entries handed out this frame are read: older ones may name released textures.
    if (handle == 0 || !mpTexHandles || handle >= mpTexHandles->usedCount())
        return 0;
    const PrimTexEntry& entry = mpTexHandles->entries()[handle];
    auto source = [&](u32 k) { return static_cast<const rTexture*>(entry.mpObjects[k]); };
    u32 bound = 0;
    auto bindSource = [&](u32 k, u32 sampler, u32 bitOfSet) {
        const rTexture* s = source(k);
        if (!s || !s->mpTexture)
            return;
        bindTexture(ctx, sampler, s->mpTexture);
        bound |= bitOfSet;
    };
    // Flag 1 says object 0 is a texture resource, flag 2 that it is the draw texture itself. The
    // pointers are untyped, so these flags alone decide the cast and have to match what was
    // stored. If both are set, the resource reading wins.
    if (entry.mFlags & 0x1u) {
        const rTexture* s = source(0);
        if (s && s->mpTexture) {
            bindTexture(ctx, PrimShader::kBaseMap, s->mpTexture);
            const f32 values[4] = {s->mInvWidth, s->mInvHeight, 0.0f, 0.0f};
            uploadBlock(ctx, PrimShader::kTexelScale, values, 4);
            bound |= 0x1u;
        }
    } else if (entry.mFlags & 0x2u) {
        auto* texture = static_cast<nDraw::Texture*>(const_cast<void*>(entry.mpObjects[0]));
        if (texture) {
            bindTexture(ctx, PrimShader::kBaseMap, texture);
            // A draw texture brings no stored inverse size, so it is worked out here; a side of 0
            // gives 0.
            const f32 values[4] = {reciprocal(static_cast<f32>(texture->getWidth())),
                                   reciprocal(static_cast<f32>(texture->getHeight())), 0.0f, 0.0f};
            uploadBlock(ctx, PrimShader::kTexelScale, values, 4);
            bound |= 0x1u;
        }
    }
    if (entry.mFlags & 0x4u)
        bindSource(1, PrimShader::kSecondMap, 0x2u);
    if (entry.mFlags & 0x8u)
        bindSource(2, PrimShader::kThirdMap, 0x4u);
    // The fourth map needs flag 0x10 and flag 1 together: beside a plain draw texture it is not
    // bound.
    if ((entry.mFlags & 0x11u) == 0x11u)
        bindSource(3, PrimShader::kFourthMap, 0x8u);
    return bound;
}

// Works from the bound mask of bindTextures, so a texture that was asked for but missing counts as
// absent.
void sPrimitive::setTextureSwitches(cDraw* ctx, u32 bound, u32 variant, const PrimRecord& words) {
    const bool base = bound & 0x1u;
    const bool second = bound & 0x2u;
    const bool third = bound & 0x4u;
    const bool fourth = bound & 0x8u;
    const bool bit2 = has(words.mState, 2);
    const bool parallax = variant == 5;
    const u32 type = primType(words);

    selectSwitch(ctx, 1892, base ? (bit2 ? 1 : 0) : 2);
    // Replaces the value chosen just above and therefore has to come second.
    if (second && parallax)
        selectSwitch(ctx, 1892, bit2 ? 4 : 3);
    if (!base) {
        switch (variant) {
        case 3:
            selectSwitch(ctx, 1920, 1);
            break;
        case 9:
            selectSwitch(ctx, 1920, 2);
            break;
        case 10:
            selectSwitch(ctx, 1920, 3);
            break;
        case 11:
            selectSwitch(ctx, 1920, 4);
            break;
        case 12:
            selectSwitch(ctx, 1920, 5);
            break;
        default:
            break;
        }
        if (variant == 3 || (variant >= 9 && variant <= 11))
            selectSwitch(ctx, 1911, 1);
    }
    // Types 2, 3 and 4 select values 1, 2 and 3 of switch 2179 when a second map is bound.
    const bool secondByType = second && type >= 2 && type <= 4;
    selectSwitch(ctx, 2179, secondByType ? type - 1 : 0);
    selectSwitch(ctx, 2184, secondByType ? 1 : 0);
    selectSwitch(ctx, 1936, second ? (parallax ? 1 : 2) : third ? 3 : 0);
    if (third)
        selectSwitch(ctx, 2177, 1);
    else if (!parallax && !second)
        selectSwitch(ctx, 2177, 0);
    selectSwitch(ctx, 1933, third ? (parallax ? 1 : 2) : 0);
    selectSwitch(ctx, 1918, third ? 1 : 0);
    selectSwitch(ctx, 2192, third ? 1 : 0);
    // Values 1 to 4 spell out two choices: parallax adds 2 and word 1 bit 2 adds 1, so both
    // together give 4. Without a fourth map it is 0.
    selectSwitch(ctx, 1898, fourth ? 1 + (parallax ? 2 : 0) + (bit2 ? 1 : 0) : 0);
}

void sPrimitive::setTypeSwitches(cDraw* ctx, const PrimRecord& words) {
    const u32 material = words.mState;
    if (const TypeSwitches* row = typeSwitches(primType(words))) {
        for (u32 k = 0; k < 7; ++k) {
            // Switch 2216 goes through vertexInputOf, because the vertex tag may overrule the
            // value the row and the state word give.
            const u32 value =
                k == kVertexInputSwitch ? vertexInputOf(*row, words) : typeSwitchValue(*row, k, material);
            selectSwitch(ctx, PrimShader::kTypeGroup[k], value);
        }
        selectSwitch(ctx, PrimShader::kTypeTechnique, row->technique);
    }
    selectSwitch(ctx, PrimShader::kBit18, has(material, 18) ? 1 : 0);
    selectSwitch(ctx, PrimShader::kBit26, has(material, 26) ? 1 : 0);
}

// Uploads the blocks that word 1 or the type calls for, then sets the feature switches. A block is
// skipped when its source address is the one uploaded last, so the data behind these pointers must
// not change while a list is being drawn.
void sPrimitive::setupFeatures(cDraw* ctx, const PrimRecord& words, FeatureScratch& scratch,
                               const PrimFeatureBlock* features) {
    // Stands in for a missing feature block, so the code below can read the members without
    // testing for one each time.
    const PrimFeatureBlock none;
    const PrimFeatureBlock& block = features ? *features : none;
    const u32 material = words.mState;
    const u32 type = primType(words);
    // True when the feature's source differs from the one uploaded last; the scratch takes it.
    auto changed = [&](FeatureSlot slot, const void* source) {
        // mSet is kept apart from the pointer because null is a source too: the first null still
        // has to upload its zeros.
        if (scratch.mSet[slot] && scratch.mpSource[slot] == source)
            return false;
        scratch.mSet[slot] = true;
        scratch.mpSource[slot] = source;
        return true;
    };
    f32 zero[4] = {};

    // Bit 7 lights the primitive with the scene's global and local lights, once a scene system exists.
    if (has(material, 7))
        changed(kSlotLight, block.mpLight);
    if (has(material, 5) && changed(kSlot657, block.mpValue657))
        uploadBlock(ctx, PrimShader::kValue657, vectorOrZero(block.mpValue657, zero), 4);
    if (has(material, 16) && changed(kSlot654, block.mpPosition654)) {
        const Vector3* p = block.mpPosition654;
        const f32 position[4] = {p ? p->x : 0.0f, p ? p->y : 0.0f, p ? p->z : 0.0f, p ? 16.0f : 0.0f};
        uploadBlock(ctx, PrimShader::kPosition, position, 4);
    }
    if (has(material, 19) && changed(kSlot655, block.mpValue655))
        uploadBlock(ctx, PrimShader::kValue655, vectorOrZero(block.mpValue655, zero), 4);
    if (has(material, 23) && changed(kSlot656, block.mpVolume)) {
        f32 volume[8] = {};
        if (const PrimVolumeBlock* v = block.mpVolume) {
            // Leaves out source words 3 and 7 and puts words 8 and 9 in their places, so each
            // group of four ends with one of the later words.
            constexpr u32 kOrder[8] = {0, 1, 2, 8, 4, 5, 6, 9};
            for (u32 k = 0; k < 8; ++k)
                volume[k] = v->mWords[kOrder[k]];
        }
        uploadBlock(ctx, PrimShader::kVolume, volume, 8);
    }
    if ((type == 17 || type == 18) && changed(kSlot660, block.mpColour)) {
        // Laid out in groups of four: three values, two extras, two colours, then twelve tail
        // values from place 16. Places 3, 6 and 7 are not filled and stay 0.
        f32 colour[28] = {};
        if (const PrimColourBlock* c = block.mpColour) {
            std::copy(c->mValues, c->mValues + 3, colour);
            std::copy(c->mExtra, c->mExtra + 2, colour + 4);
            for (u32 k = 0; k < 2; ++k) {
                u8 bytes[4];
                std::memcpy(bytes, &c->mColours[k], 4);
                for (u32 b = 0; b < 4; ++b)
                    colour[8 + k * 4 + b] = static_cast<f32>(bytes[b]) / 255.0f;
            }
            std::copy(c->mTail, c->mTail + 12, colour + 16);
        }
        uploadBlock(ctx, PrimShader::kColourBlock, colour, 28);
    }
    if ((has(material, 29) || has(material, 30)) && changed(kSlot658, block.mpBlock658)) {
        f32 values[8] = {};
        if (const f32* b = block.mpBlock658) {
            // The two triples change places: source values 3 to 5 go first and 0 to 2 start at
            // place 4. Places 3 and 7 stay 0.
            std::copy(b + 3, b + 6, values);
            std::copy(b, b + 3, values + 4);
        }
        uploadBlock(ctx, PrimShader::kBlock658, values, 8);
    }
    if (has(material, 31) && changed(kSlot659, block.mpBlock659)) {
        static constexpr f32 kDefault659[8] = {0, 0, 0, 0, 1, 0, 1, 1};
        // A source block has to hold at least eight floats, as uploadBlock may read that many.
        uploadBlock(ctx, PrimShader::kBlock659, block.mpBlock659 ? block.mpBlock659 : kDefault659, 8);
    }

    const bool bit5 = has(material, 5);
    const bool bit31 = has(material, 31);
    const u32 vtf = mOcclusionVTF ? 2 : 1;
    selectSwitch(ctx, PrimShader::kFeature5And31, (bit5 ? 1u : 0u) | (bit31 ? 2u : 0u));
    selectSwitch(ctx, PrimShader::kFeatureVtfA, bit5 || bit31 ? vtf : 0);
    // Bit 31 takes the occlusion setting's value and wins over bit 5, which alone gives 3. With
    // mOcclusionVTF on, bit 5 alone thus sets switch 1905 to 2 and this one to 3.
    selectSwitch(ctx, PrimShader::kFeatureVtfB, bit31 ? vtf : bit5 ? 3 : 0);
    selectSwitch(ctx, PrimShader::kFeature19, has(material, 19) ? 1 : 0);
    u32 volumeMode = 0;
    if (has(material, 23)) {
        const u32 mode = block.mpVolume ? block.mpVolume->mMode & 0xFu : 0;
        // With bit 23 set, modes other than 1 and 2 select 3, a missing volume block included; 0
        // is left for records without the bit.
        volumeMode = mode == 1 ? 1 : mode == 2 ? 2 : 3;
    }
    selectSwitch(ctx, PrimShader::kFeature23, volumeMode);
    // Bit 29 wins over bit 30. With bit 29, third values of 1, -0.5 and 0.5 select 1, 2 and 3;
    // with bit 30, values of 0, -0.5 and 0.5 select 4, 5 and 6. A missing block counts as 0 and
    // gives 3 or 4.
    const f32 third = block.mpBlock658 ? block.mpBlock658[2] : 0.0f;
    u32 sign = 0;
    if (has(material, 29))
        sign = third >= 1.0f ? 1 : third < 0.0f ? 2 : 3;
    else if (has(material, 30))
        sign = third == 0.0f ? 4 : third < 0.0f ? 5 : 6;
    selectSwitch(ctx, PrimShader::kFeature29And30, sign);
}

// The recorder has no predefined sampler and depth states: what word 1 bits 3, 4 and 17 select is
// left to the technique pass's own states.
void sPrimitive::setupSampler(cDraw*, const PrimRecord&) {}

// The view mask's bit 1 or word 1 bit 6 moves the mode 17 places on, so mode 2 becomes entry 19.
// The view mask belongs to the context, not to the record, which is why drawBatch compares it
// separately.
void sPrimitive::setupBlend(cDraw* ctx, const PrimRecord& words) {
    u32 mode = (words.mFlags >> 5) & 0x7FFu;
    if ((ctx->mViewMask & 0x2u) || has(words.mState, 6))
        mode += 17;
    selectSwitch(ctx, PrimShader::kBlendFamily, mode == 14 || mode == 15 ? 1 : 0);
    bindPrimBlendState(ctx, mBlendStates.entry(mode));
}

// Binds the recorded mode's state alone, without the shift by 17 and without touching switch 1944.
// It does nothing when no primitive system is installed.
void applyPrimBlendState(cDraw* ctx, const PrimRecord& words) {
    if (sPrimitive* primitive = sPrimitive::spInstance)
        bindPrimBlendState(ctx, primitive->blendStates().entry((words.mFlags >> 5) & 0x7FFu));
}
