/*
 * Records one context's drawing work as sort keys plus records in command memory. Setters compare
 * a new value with the current one and raise a changed bit; flushState turns raised bits into
 * stream, state, target and shader records, and drops a shader record that equals the last. Once
 * written, records may be shared by several draws, so constant blocks are replaced by new copies
 * rather than edited. setup or beginFrame must come first in a frame, with a frame source in
 * place. State saves and tags share one stack, and closing a tag turns its keys into a branch of
 * the enclosing list.
 */
#include "engine/render/draw/draw_context.h"

#include "engine/render/draw/draw_context_local.h"

#include "engine/app/draw_resource.h"
#include "engine/core/reflection/property_list.h"
#include "engine/render/device/gpu_query.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/render_state.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/render/shader/shader_system.h"
#include "port/sys/log.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstring>

DV_DEFINE_CLASS(cDraw)

namespace {

// The block parameters a short state save keeps (their value words only).
constexpr u32 kSavedBlocks[] = {DrawParam::kViewBlock,   DrawParam::kFrustumBlock, DrawParam::kScreenBlock,
                                DrawParam::kObjectBlock, DrawParam::kToneMapBlock, DrawParam::kAlphaBlock};

// Parameters that follow the bound colour target, and the defaults they take for a target whose
// texture has MiscFlags bit 31.
constexpr u32 kTargetParams[8] = {370, 376, 400, 472, 471, 485, 484, 368};
// Matched entry by entry with the table above: parameter 376, for example, takes the default of
// 414.
constexpr u32 kTargetParamsAlternate[8] = {413, 414, 413, 413, 414, 413, 414, 369};

u32 viewSizeWord(const nDraw::RenderTargetView* view) {
    return makeTargetSize(view->getWidth(), view->getHeight());
}

} // namespace

cDraw::cDraw() : DrawFixedState{}, mParams{}, mStateStack{} {}

cDraw::~cDraw() = default;

void cDraw::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    namespace PA = PropertyAttribute;
    list->append(DvProperty(this, "mTagNum", PT::U32, PA::Bookkeeping, &mTagNum));
    list->append(DvProperty(this, "mMaxTag", PT::U32, PA::Bookkeeping, &mMaxTag));
    list->append(DvProperty(this, "mBranchNum", PT::U32, PA::Bookkeeping, &mBranchNum));
}

// ---- helpers ----

DrawFrameSource& cDraw::source() const {
    // Dereferenced without a test: a frame source must be installed before a method here needs
    // one.
    return *drawFrameSource();
}

void cDraw::reportLimit(u32 bit, const char* what) {
    if ((mReported & bit) != 0)
        return;
    // Each limit has its own bit, so a limit passed thousands of times is logged once while the
    // bit stays set.
    mReported |= bit;
    PORT_LOG_WARNING("render", "draw context %u: %s; the work is dropped", mContextIndex, what);
}

u32 cDraw::handleOf(u32 index) const {
    index &= kMaxParams - 1;
    // A handle holds the name hash above the low 12 bits and the index within them: hash 0x12345
    // and index 7 give 0x12345007. An index outside the loaded table comes back bare.
    return index < mParamCount && mpParamHashes != nullptr ? (mpParamHashes[index] << 12) | index : index;
}

u32 cDraw::indexOf(u32 handleOrIndex) const {
    if (handleOrIndex < kMaxParams)
        return handleOrIndex;
    // A larger value is a handle and is looked up through the frame source instead of trusting its
    // low bits. The mask bounds the result by kMaxParams, not by mParamCount, so callers still
    // compare with the count.
    return source().findParameter(handleOrIndex) & (kMaxParams - 1);
}

u8* cDraw::takeCommand(u32 bytes) {
    DrawFrameSource& frame = source();
    u8* record =
        takeDrawSlot(&mpCmd, &mpCmdEnd, bytes, [&](u32 size) { return frame.allocCommandMemory(size); });
    // The reported bit is tested here as well, so that the text is not formatted again for each
    // failed request. Callers get null and must give up their record.
    if (record == nullptr && (mReported & DrawLimit::kCommandMemory) == 0) {
        // The figure tells a user how far the cap ("GRAPHICS", "CommandMemoryMiB") was passed from.
        char what[96];
        if (const u32 cap = frame.commandMemoryCap(); cap != 0)
            std::snprintf(what, sizeof what, "command memory is used up (its cap of %u bytes)", cap);
        else
            std::snprintf(what, sizeof what, "command memory is used up");
        reportLimit(DrawLimit::kCommandMemory, what);
    }
    return record;
}

bool cDraw::appendKey(u32 key, const void* command) {
    const u8* base = source().commandBase();
    // Keys grow upward from 0 while popTag lowers mMaxTag from the other end, so the array is full
    // when the two meet.
    if (mpKeys == nullptr || mTagNum >= mMaxTag || base == nullptr) {
        reportLimit(DrawLimit::kKeys, "the key array is full");
        return false;
    }
    mpKeys[mTagNum++] = makeDrawSortKey(key, base, command);
    return true;
}

bool cDraw::keyFilterPasses() const {
    if (!mKeyFilterOn)
        return true;
    // The rotation moves the pass number from the low five bits to the top, so the range compares
    // by pass first: pass 11 with nothing else set becomes 0x58000000. The minimum is inside the
    // range and the maximum is not.
    const u32 value = std::rotr(mPassWord, 5);
    return value >= mKeyFilterMin && value < mKeyFilterMax;
}

void cDraw::markUsed(nDraw::Resource* resource) const {
    // Several recording threads may stamp one object in a frame; they store the same value.
    if (resource != nullptr)
        std::atomic_ref<s32>(resource->mRefFrame)
            .store(static_cast<s32>(source().renderFrame() + 1), std::memory_order_relaxed);
}

void cDraw::logUndo(u32 what, uintptr_t value, u32 tag) {
    // Entries are kept just for contexts with the repeat flag. Callers must log before they
    // overwrite, because the entry holds the old value and tag. When the log is full the entry is
    // dropped, but the caller's change still goes ahead.
    if ((mFlags & DrawContextFlag::kRepeatSeveral) == 0)
        return;
    if (mUndoCount >= kMaxUndo) {
        reportLimit(DrawLimit::kUndo, "the repeat undo log is full");
        return;
    }
    mUndoLog[mUndoCount++] = UndoEntry{what, value, tag};
}

void cDraw::selectVariant(u32 p, u32 s) {
    if (p >= mParamCount || s >= mParamCount || mpDefaultParams == nullptr)
        return;
    // Parameter p takes the default value of entry s. Equal values end the call at once, so
    // flushState can ask for the same choice on each flush without forcing a new record.
    const uintptr_t value = mpDefaultParams[s].value;
    ShaderParamSlot& slot = mParams[p];
    if (slot.value == value)
        return;
    logUndo(p, slot.value, slot.tag);
    slot.value = value;
    // The tag carries the chosen index in its low bits and the mix of both name hashes above. When
    // a parameter picks its own entry the hashes cancel and the tag is the plain index.
    slot.tag = ((handleOf(p) ^ handleOf(s)) & 0xFFFFF000u) | s;
    mShaderFlags |= DrawShaderFlag::kNewRecord | DrawShaderFlag::kResolve;
}

u32 cDraw::blockWords(u32 parameter) const {
    return parameter < mParamCount && mpParamDescs != nullptr ? mpParamDescs[parameter].words : 0;
}

f32* cDraw::newBlock(u32 parameter, bool fromDefault) {
    const u32 words = blockWords(parameter);
    // Zero stands for an unknown parameter or one without constants; neither gets a block.
    if (words == 0)
        return nullptr;
    // A new block is taken instead of changing the current one, since shader records already
    // written hold that address and their draws would change with it. The guard words are added to
    // the request but not to the words copied.
    auto* block = reinterpret_cast<f32*>(takeCommand(blockBytes(words + mBlockGuardWords)));
    if (block == nullptr)
        return nullptr;
    if (mBlockGuardWords != 0)
        source().noteConstantBlock(parameter, block, words);
    const void* from =
        fromDefault ? mpParamDescs[parameter].defaults : blockAddress(mParams[parameter].value);
    // The contents come from the current block or the defaults, then the defaults, then zeros, so
    // the caller never sees uninitialised words.
    if (from == nullptr)
        from = mpParamDescs[parameter].defaults;
    if (from != nullptr)
        std::memcpy(block, from, words * 4u);
    else
        std::memset(block, 0, words * 4u);
    // The slot's tag stays as it was, so new constants ask for a new shader record but not for
    // another shader lookup. The undo log is left to callers.
    mParams[parameter].value = makeBlockValue(block, 0);
    mShaderFlags |= DrawShaderFlag::kNewRecord;
    return block;
}

DrawTargetRecord* cDraw::writeTargetRecord(const DrawTargetRecord& from) {
    auto* record = reinterpret_cast<DrawTargetRecord*>(takeCommand(sizeof(DrawTargetRecord)));
    if (record != nullptr) {
        *record = from;
        // The changed bit is bookkeeping of the context and has no place in the stored copy.
        record->flags &= ~kTargetChanged;
    }
    return record;
}

DrawStateRecord* cDraw::writeStateRecord(const DrawStateRecord& from) {
    auto* record = reinterpret_cast<DrawStateRecord*>(takeCommand(sizeof(DrawStateRecord)));
    if (record != nullptr) {
        *record = from;
        record->stencil &= ~kStencilChanged;
    }
    return record;
}

DrawStreamRecord* cDraw::writeStreamRecord(const DrawStreamRecord& from) {
    auto* record = reinterpret_cast<DrawStreamRecord*>(takeCommand(sizeof(DrawStreamRecord)));
    if (record != nullptr) {
        *record = from;
        record->reserved = 0;
    }
    return record;
}

DrawShaderRecord* cDraw::writeShaderRecord(u32 flags, const ShaderProgram* shader) {
    // The record's length follows the shader: one value for each object it uses, in the order of
    // its object list. The shader must not be null.
    const u32 count = shader->mpObjects != nullptr ? shader->mObjectCount : 0;
    auto* record = reinterpret_cast<DrawShaderRecord*>(takeCommand(DrawShaderRecord::bytesFor(count)));
    if (record == nullptr)
        return nullptr;
    // These two bits are stripped so that flushState can compare records byte for byte without
    // seeing a difference that means nothing to a draw.
    record->flags = flags & ~(DrawShaderFlag::kNewRecord | DrawShaderFlag::kResolve);
    record->techniqueWord = mTechniqueWord;
    record->shader = shader;
    uintptr_t* values = record->values();
    for (u32 i = 0; i < count; ++i)
        values[i] = mParams[shader->mpObjects[i] & (kMaxParams - 1)].value;
    return record;
}

const ShaderProgram* cDraw::resolve(ShaderParamHandle technique, u32 pass, u32 encodeModes) {
    // A capturing context ignores the shader option and resolves with option 0.
    const u32 option = (mFlags & DrawContextFlag::kCapture) != 0 ? 0 : mShaderOption;
    return source().resolveShader(technique, pass, mParams, mLayouts, encodeModes, option);
}

u32 cDraw::compareVariant(u32 compare) {
    static constexpr u32 kVariants[8] = {1035, 1038, 1040, 1039, 1036, 1041, 1037, 1033};
    // The compare function picks a parameter entry: 4 gives 1036. Higher bits are masked off, so
    // the table cannot be overrun.
    return kVariants[compare & 7];
}

void cDraw::refreshAlphaBlock(f32 reference, f32 second, f32 third, f32 scale, bool compareScale) {
    const f32* current = block(DrawParam::kAlphaBlock);
    // The exact float test works because the reference is derived afresh from the same 8-bit
    // number each time. The second and third values are not compared, so a change in them alone
    // writes no block.
    const bool same = current != nullptr && current[0] == reference && (!compareScale || current[3] == scale);
    if (same)
        return;
    if (blockWords(DrawParam::kAlphaBlock) < 5)
        return;
    if (f32* alpha = newBlock(DrawParam::kAlphaBlock, true)) {
        alpha[0] = reference;
        alpha[1] = second;
        alpha[2] = third;
        alpha[3] = scale;
        // The block starts from the defaults, so the current transparency must be put back or a
        // changed alpha reference would lose it.
        alpha[4] = mTransparency;
    }
}

// ---- frame and state ----

void cDraw::setup(void* keyBuffer, u32 entries) {
    // Must come first: beginFrame clears the key pointers and counts that the next lines set.
    // resetState comes last because it copies the default parameters beginFrame has looked up.
    beginFrame();
    // The buffer is split in two: with 1000 entries, keys use 0 to 499 and the scratch half starts
    // at 500.
    mKeyCapacity = mMaxTag = entries / 2;
    mpKeys = static_cast<DrawSortKey*>(keyBuffer);
    mTagNum = 0;
    mpScratchKeys = mpKeys != nullptr ? mpKeys + entries / 2 : nullptr;
    resetState();
}

void cDraw::beginFrame() {
    DrawFrameSource& frame = source();
    const DrawShaderTables tables = frame.shaderTables();
    const bool usable = tables.defaults != nullptr && tables.hashes != nullptr && tables.descs != nullptr;
    // If one of the three tables is missing the count becomes 0, and the range tests elsewhere
    // then turn parameter selection and block allocation into no-ops.
    mParamCount = usable ? std::min(tables.count, kMaxParams) : 0;
    mBlockGuardWords = mParamCount > 0 ? tables.guardWords : 0;
    mpParamDescs = tables.descs;
    mpParamHashes = tables.hashes;
    mpDefaultParams = tables.defaults;
    mpVtxBase = frame.vertexBase();
    mpIdxBase = frame.indexBase();
    mpCmd = mpCmdEnd = nullptr;
    mpVtx = mpVtxEnd = nullptr;
    mpIdx = mpIdxEnd = nullptr;
    mpKeys = mpScratchKeys = nullptr;
    mTagNum = mMaxTag = mKeyCapacity = 0;
    mStateDepth = mStackOverflow = mBranchNum = mContextIndex = mFlags = 0;
    mStream = DrawStreamRecord{};
    mStream.vertexBuffers[0] = frame.dynamicVertexBuffer();
    mStream.indexBuffer = frame.dynamicIndexBuffer();
    mStreamVertexCount = 0;
    mpStreamRecord = nullptr;
    mTotalKeys = 0;
}

void cDraw::resetState() {
    static_cast<DrawFixedState&>(*this) = DrawFixedState{};
    // The defaults replace the parameter slots whole, so values and tags set earlier are gone.
    if (mParamCount > 0)
        std::memcpy(mParams, mpDefaultParams, mParamCount * sizeof(ShaderParamSlot));
    // In the live stream a nonzero reserved word means that a record is due; the written copy has
    // it cleared. With the target, shader and stencil bits below, this makes the next flush write
    // a full set of records.
    mBufferStream.reserved = 1;
    mPassWord = 11;
    mPriorityWord = 24;
    mViewMask = 1;
    mTransparency = 1.0f;
    mFeatureFlags = 0x180;
    mTarget.flags |= kTargetChanged;
    mShaderFlags |= DrawShaderFlag::kNewRecord | DrawShaderFlag::kResolve;
    mStates.stencil = kStencilChanged;
    mStates.blendFactor = drawcontext::kDefaultBlendFactor;
    mKeyFilterOn = 0;
}

void cDraw::pushState(bool full) {
    if (mStateDepth >= kStackDepth) {
        // Saves past the depth are counted, not stored, so that the matching pops can be told from
        // those that have an entry.
        ++mStackOverflow;
        reportLimit(DrawLimit::kStack, "more than five nested state saves and tags");
        return;
    }
    SavedState& entry = mStateStack[mStateDepth++];
    entry.fixed = *this;
    // popState must be called with the same value: a short save fills just the value words of the
    // six listed blocks, and a full pop would restore whatever else an older save had left in the
    // entry.
    if (full) {
        std::memcpy(entry.params, mParams, mParamCount * sizeof(ShaderParamSlot));
    } else {
        for (u32 index : kSavedBlocks)
            entry.params[index].value = mParams[index].value;
    }
}

void cDraw::popState(bool full) {
    if (mStackOverflow > 0) {
        // The dropped saves are the innermost ones, so they are also the first to be popped.
        --mStackOverflow; // its save was dropped
        return;
    }
    if (mStateDepth == 0)
        return;
    const SavedState& entry = mStateStack[--mStateDepth];
    static_cast<DrawFixedState&>(*this) = entry.fixed;
    if (full) {
        std::memcpy(mParams, entry.params, mParamCount * sizeof(ShaderParamSlot));
    } else {
        for (u32 index : kSavedBlocks)
            mParams[index].value = entry.params[index].value;
    }
}

s32 cDraw::pushTag(u16 viewMask, const char* name) {
    if (mStateDepth < kStackDepth) {
        auto* branch = reinterpret_cast<DrawBranchRecord*>(takeCommand(sizeof(DrawBranchRecord)));
        // The entry is stored at the depth before the save, where popTag finds it again. It keeps
        // the key count as the start of the tag's own list, and the branch may be null if memory
        // ran out.
        mTagStack[mStateDepth] = TagEntry{name, mTagNum, branch};
    }
    pushState(true);
    // A tag too deep leaves the current scene and view mask in force, and its keys simply join the
    // enclosing list.
    if (mStackOverflow > 0)
        return 0;
    mViewMask = viewMask;
    mpScene = nullptr;
    mpSceneTarget = nullptr;
    mpSceneDepth = nullptr;
    return 0;
}

DrawBranchRecord* cDraw::popTag() {
    if (mStackOverflow > 0) {
        --mStackOverflow;
        return nullptr;
    }
    if (mStateDepth == 0)
        return nullptr;
    // Read before popState lowers the depth. Saves made inside the tag must have been popped by
    // now, or this would be another save's entry.
    const TagEntry tag = mTagStack[mStateDepth - 1];
    // The outer state has to be back before the branch key is made, because ordinaryKey works from
    // the context's current state.
    popState(true);

    const u32 count = mTagNum - tag.keyCount;
    // Giving up also rewinds the key count, so the tag's draws vanish instead of running in the
    // outer list.
    auto drop = [&](u32 bit, const char* what) {
        reportLimit(bit, what);
        mTagNum = tag.keyCount;
        return nullptr;
    };
    if (mBranchNum >= kMaxBranches)
        return drop(DrawLimit::kBranches, "more than 256 branch records");
    // The moved list and the branch's own key must both fit below the top.
    if (mTagNum + 1 > mMaxTag)
        return drop(DrawLimit::kKeys, "the key array is full");
    auto* record = tag.branch;
    // A second attempt for a tag whose record could not be taken when it was opened.
    if (record == nullptr)
        record = reinterpret_cast<DrawBranchRecord*>(takeCommand(sizeof(DrawBranchRecord)));
    if (record == nullptr)
        return drop(DrawLimit::kCommandMemory, "command memory is used up");

    // With a start of 10, 14 keys and a top of 500, four keys move to 496 to 499, the top becomes
    // 496 and the count returns to 10, where the branch key then goes. memmove is needed because
    // the two ranges can overlap in a nearly full array. The room test above guarantees that the
    // branch key's place is not covered by the moved list.
    mMaxTag -= count;
    std::memmove(mpKeys + mMaxTag, mpKeys + tag.keyCount, count * sizeof(DrawSortKey));
    mTagNum = tag.keyCount;
    record->header = header(DrawCommandType::Branch);
    record->tagName = tag.name;
    record->keys = mpKeys + mMaxTag;
    record->keyCount = count;
    appendKey(ordinaryKey(), record);
    mBranches[mBranchNum++] = record;
    return record;
}

void cDraw::setPass(u32 pass, bool force) {
    pass &= 31u;
    // Asking for the current pass does nothing unless forced, so a caller that has changed the
    // scene needs force to bind its targets.
    if (!force && pass == (mPassWord & 31u))
        return;
    mPassWord = (mPassWord & ~31u) | pass;
    if (mpScene == nullptr)
        return;
    // The scene's tables hold passes 0-23; later passes bind nothing.
    const nDraw::Scene::PassTargets targets = mpScene->getPassTargets(pass);
    // The pass number has changed by now, but the targets bound earlier stay bound.
    if (targets.empty())
        return;
    if (targets.colourCount < 2)
        setRenderTarget(targets.colourCount ? targets.colour[0] : nullptr, targets.depth, targets.flags);
    else
        setRenderTargets(targets.colourCount, targets.colour, targets.depth, targets.flags);
}

void cDraw::setRenderTarget(nDraw::RenderTargetView* view, nDraw::DepthStencilView* depth, u32 flags, u32) {
    flags &= kTargetBindingMask;
    if (view == mTarget.colour[0] && depth == mTarget.depth && targetBinding(mTarget.flags) == flags &&
        targetColourCount(mTarget.flags) == 1)
        return;
    if (depth != nullptr) {
        if ((flags & 1u) != 0) {
            mpSceneTarget = view;
            mpSceneDepth = depth;
        }
        // When the depth texture also has a colour form, its first colour view becomes the scene
        // target, replacing the choice made just above.
        if ((flags & 0x43u) != 0 && depth->mpTexture != nullptr &&
            (depth->mpTexture->getMiscFlags() & nDraw::Texture::kFlagDepthColor) != 0) {
            mpSceneTarget = drawcontext::firstColourView(depth->mpTexture);
            mpSceneDepth = depth;
            markUsed(mpSceneTarget);
        }
    }
    // Count and binding bits are replaced, while the upper half and a changed bit still waiting
    // for a flush are kept.
    mTarget.flags = (mTarget.flags & (kTargetChanged | 0xFFFF0000u)) | makeTargetFlags(1, flags);
    mTarget.depth = depth;

    const u32 encode = drawcontext::encodeModeOf(view);
    // The encode mode is an input of the shader lookup, so a different one needs a new resolve and
    // not just a new record.
    if (encode != mTargetEncodeModes) {
        mTargetEncodeModes = encode;
        mShaderFlags |= DrawShaderFlag::kNewRecord | DrawShaderFlag::kResolve;
    }
    markUsed(view);
    markUsed(depth);

    if (view != mTarget.colour[0]) {
        mTarget.colour[0] = view;
        if (view != nullptr)
            resetTargetParams((view->mMiscFlags & 0x80000000u) != 0);
    }
    // The other slots are emptied so that a single target bound after several does not keep the
    // old ones.
    mTarget.colour[1] = mTarget.colour[2] = mTarget.colour[3] = nullptr;
    mTarget.flags |= kTargetChanged;

    // Falls back from the colour view to the depth view to 1 by 1. The last keeps the divisions by
    // width and height in writeScreenBlock away from zero.
    u32 size = makeTargetSize(1, 1);
    if (view != nullptr)
        size = viewSizeWord(view);
    else if (depth != nullptr)
        size = makeTargetSize(depth->mWidth, depth->mHeight);
    if (size == mTarget.size) {
        // At an unchanged size the block is copied from the current one, so its rectangle words
        // survive; a new size starts from the defaults and fills everything.
        writeScreenBlock(false, false, true);
    } else {
        mTarget.size = size;
        writeScreenBlock(true, true, true);
    }
    mShaderFlags |= DrawShaderFlag::kNewRecord;
}

void cDraw::setRenderTargets(u32 count, nDraw::RenderTargetView* const* views, nDraw::DepthStencilView* depth,
                             u32 flags, u32) {
    count = std::clamp<u32>(count, 1, 4);
    // Unlike the single-target call there is no early return, so each call leads to a new target
    // record at the next flush.
    mTarget.flags = (mTarget.flags & 0xFFFF0000u) | makeTargetFlags(count, flags) | kTargetChanged;
    mTarget.depth = depth;
    if (depth != nullptr && depth->mpTexture != nullptr &&
        (depth->mpTexture->getMiscFlags() & nDraw::Texture::kFlagDepthColor) != 0) {
        mpSceneTarget = drawcontext::firstColourView(depth->mpTexture);
        mpSceneDepth = depth;
    }
    u32 modes = 0;
    for (u32 i = 0; i < count; ++i) {
        nDraw::RenderTargetView* view = views[i];
        markUsed(view);
        // Four bits a target: mode 2 in slot 0 and mode 1 in slot 1 give 0x12.
        modes |= drawcontext::encodeModeOf(view) << (4 * i);
        if (view != mTarget.colour[i]) {
            mTarget.colour[i] = view;
            if (view != nullptr)
                resetTargetParams((view->mMiscFlags & 0x80000000u) != 0);
        }
    }
    mTarget.size = views[0] != nullptr ? viewSizeWord(views[0]) : 0;
    writeScreenBlock(true, true, true);
    if (modes != mTargetEncodeModes) {
        mTargetEncodeModes = modes;
        mShaderFlags |= DrawShaderFlag::kNewRecord | DrawShaderFlag::kResolve;
    }
    markUsed(depth);
    mShaderFlags |= DrawShaderFlag::kNewRecord;
}

void cDraw::resetTargetParams(bool alternate) {
    if (mpDefaultParams == nullptr)
        return;
    for (u32 i = 0; i < 8; ++i) {
        const u32 own = kTargetParams[i];
        const u32 from = alternate ? kTargetParamsAlternate[i] : own;
        // The whole slot is copied, tag included. A pair reaching outside the loaded table is
        // skipped, and nothing is logged for undo.
        if (own < mParamCount && from < mParamCount)
            mParams[own] = mpDefaultParams[from];
    }
}

void cDraw::writeScreenBlock(bool fromDefault, bool rectangle, bool size) {
    // Ten words are written below, so a smaller block is left alone.
    if (blockWords(DrawParam::kScreenBlock) < 10)
        return;
    f32* screen = newBlock(DrawParam::kScreenBlock, fromDefault);
    if (screen == nullptr)
        return;
    // The size word packs the width in the low 16 bits and the height in the high 16.
    const f32 w = static_cast<f32>(mTarget.size & 0xFFFFu);
    const f32 h = static_cast<f32>(mTarget.size >> 16);
    if (size) {
        screen[4] = w;
        screen[5] = h;
        screen[6] = 1.0f / w;
        screen[7] = 1.0f / h;
    }
    if (rectangle) {
        const s32* r =
            (mTarget.flags & DrawTargetFlag::kHalfRect) != 0 ? mTarget.halfViewport : mTarget.viewport;
        // Words 0 to 3 make (x + word 0) * word 2 map -1..1 onto the rectangle's share of the
        // target, with y flipped. The right half of a 1280 wide target, 640 to 1280, gives a scale
        // of 0.25 and an offset of 3, so -1 lands on 0.5 and 1 on 1.0.
        const f32 sx = static_cast<f32>(r[2] - r[0]) / w * 0.5f;
        const f32 sy = static_cast<f32>(r[3] - r[1]) / h * 0.5f;
        screen[0] = static_cast<f32>(r[0]) / (w * sx) + 1.0f;
        screen[1] = -(static_cast<f32>(r[1]) / (h * sy) + 1.0f);
        screen[2] = sx;
        screen[3] = -sy;
        screen[8] = 1.0f / static_cast<f32>(r[2] - r[0]);
        screen[9] = 1.0f / static_cast<f32>(r[3] - r[1]);
    }
}

void cDraw::setViewport(s32 x0, s32 y0, s32 x1, s32 y1) {
    const s32 rect[4] = {x0, y0, x1, y1};
    setViewport(rect);
}

void cDraw::setViewport(const s32 rect[4]) {
    if (std::equal(rect, rect + 4, mTarget.viewport))
        return;
    for (u32 i = 0; i < 4; ++i) {
        mTarget.viewport[i] = rect[i];
        // Integer division drops the fraction: 1279 becomes 639.
        mTarget.halfViewport[i] = rect[i] / 2;
    }
    mTarget.flags |= kTargetChanged;
    // Without a target size the block cannot be worked out; the rectangle is stored and used when
    // a target is bound.
    if ((mTarget.size & 0xFFFFu) == 0 || (mTarget.size >> 16) == 0)
        return;
    writeScreenBlock(false, true, false);
    if (const f32* screen = block(DrawParam::kScreenBlock);
        screen != nullptr && blockWords(DrawParam::kScreenBlock) >= 10) {
        // With the half rectangle in force writeScreenBlock has put the half size into words 8 and
        // 9; here they get the inverse of the full rectangle.
        f32* own = const_cast<f32*>(screen);
        own[8] = 1.0f / static_cast<f32>(rect[2] - rect[0]);
        own[9] = 1.0f / static_cast<f32>(rect[3] - rect[1]);
    }
    mShaderFlags |= DrawShaderFlag::kNewRecord;
}

void cDraw::setTransparency(f32 value) {
    if (value == mTransparency)
        return;
    mTransparency = value;
    // Copies the current block so that the alpha reference in it is kept. If no block can be made,
    // the stored value still reaches the next one that refreshAlphaBlock builds.
    if (blockWords(DrawParam::kAlphaBlock) >= 5)
        if (f32* alpha = newBlock(DrawParam::kAlphaBlock, false))
            alpha[4] = value;
    mShaderFlags |= DrawShaderFlag::kNewRecord;
}

u8* cDraw::allocCommandPage(u32 size) {
    // A request of 0 is treated as 1 and so still gets a page. What was left of the old page is
    // given up, and on failure both pointers become null.
    const u32 bytes = drawPageSize(std::max<u32>(size, 1));
    auto* page = static_cast<u8*>(source().allocCommandMemory(bytes));
    mpCmd = page;
    mpCmdEnd = page != nullptr ? page + bytes : nullptr;
    // Returns the end of the new page, not its start, which is in mpCmd.
    return mpCmdEnd;
}

namespace {
void recordQuery(cDraw& draw, nDraw::OcclusionQuery* query, u32 end) {
    draw.markUsed(query);
    auto* record = reinterpret_cast<DrawQueryRecord*>(draw.takeCommand(sizeof(DrawQueryRecord)));
    if (record == nullptr)
        return;
    record->header = makeDrawHeader(0, DrawCommandType::Query, 0);
    record->end = end;
    record->query = query;
    // The query goes through the sort like a draw, so its begin and end take their place among the
    // other keys. Without command memory neither the record nor the key is written.
    draw.appendKey(draw.ordinaryKey(), record);
}
} // namespace

void cDraw::beginQuery(nDraw::OcclusionQuery* query) {
    recordQuery(*this, query, kQueryBegin);
}

void cDraw::endQuery(nDraw::OcclusionQuery* query) {
    recordQuery(*this, query, kQueryEnd);
}

// ---- state writes ----

void cDraw::setTechnique(ShaderParamHandle technique, u32 pass, u32 option) {
    // A technique named by its bare index is found by the shader system only as a handle: the
    // index with its name's hash.
    if (technique != 0 && technique < kMaxParams)
        technique = handleOf(technique);
    // Compared after the index has been turned into a handle, so naming one technique in either
    // way counts as no change.
    if (mTechnique == technique && mTechniquePass == pass && mShaderOption == option)
        return;
    mTechnique = technique;
    mTechniquePass = static_cast<u8>(pass);
    mShaderOption = option;
    mTechniqueWord = makeTechniqueWord(pass, indexOf(technique));
    mShaderFlags |= DrawShaderFlag::kNewRecord | DrawShaderFlag::kResolve;
}

void cDraw::setParameterEntry(u32 parameter, u32 entry) {
    // Both arguments may be handles or plain indices; the entry supplies its default value.
    selectVariant(indexOf(parameter), indexOf(entry));
}

void cDraw::setParameter(u32 parameter, uintptr_t value, u32 tag) {
    // The low bits are used directly with no lookup by name hash, so a handle must carry the right
    // index. setTexture resolves its parameter before coming here.
    ShaderParamSlot& slot = mParams[parameter & (kMaxParams - 1)];
    if (slot.value == value && slot.tag == tag)
        return;
    logUndo(parameter & (kMaxParams - 1), slot.value, slot.tag);
    // A new value alone needs just a new record; a new tag can select another shader and asks for
    // a lookup as well.
    mShaderFlags |=
        slot.tag != tag ? DrawShaderFlag::kNewRecord | DrawShaderFlag::kResolve : DrawShaderFlag::kNewRecord;
    slot.value = value;
    slot.tag = tag;
}

void cDraw::setTexture(u32 parameter, nDraw::Texture* texture) {
    const u32 p = indexOf(parameter);
    const u32 hash = p < mParamCount && mpParamHashes != nullptr ? mpParamHashes[p] : 0;
    // Textures with the same mCRC give the same tag on one parameter, so switching between them
    // does not cause a shader lookup. A null texture has tag 0.
    const u32 tag = texture != nullptr ? texture->mCRC | (hash << 12) : 0;
    setParameter(p, reinterpret_cast<uintptr_t>(texture), tag);
    markUsed(texture);
}

f32* cDraw::allocConstants(u32 parameter) {
    const u32 p = indexOf(parameter);
    if (blockWords(p) == 0)
        return nullptr;
    // Logged here because newBlock does not do it. The block returned holds the defaults, not the
    // current constants, so a caller has to write each value that should differ.
    logUndo(p, mParams[p].value, mParams[p].tag);
    return newBlock(p, true);
}

void cDraw::setLayout(u32 slot, ShaderParamHandle layout) {
    slot &= 3;
    if (mLayouts[slot] == layout)
        return;
    // The high bit tells a layout slot from a parameter index in the log; the old handle travels
    // in the tag field.
    logUndo(slot | 0x80000000u, 0, mLayouts[slot]);
    mLayouts[slot] = layout;
    mShaderFlags |= DrawShaderFlag::kNewRecord | DrawShaderFlag::kResolve;
}

void cDraw::setTopology(DrawTopology topology) {
    const u32 flags = withTopology(mShaderFlags, topology);
    if (flags != mShaderFlags)
        mShaderFlags = flags | DrawShaderFlag::kNewRecord;
}

void cDraw::setDepthReference(bool on) {
    const u32 flags =
        on ? mShaderFlags | DrawShaderFlag::kDepthReference : mShaderFlags & ~DrawShaderFlag::kDepthReference;
    if (flags != mShaderFlags)
        mShaderFlags = flags | DrawShaderFlag::kNewRecord;
}

void cDraw::setAlphaTest(bool on, u32 compare, u32 reference, bool extra) {
    constexpr u32 kFields = (0xFFu << DrawShaderFlag::kCompareShift) |
                            (0xFFu << DrawShaderFlag::kReferenceShift) | DrawShaderFlag::kAlphaTest |
                            DrawShaderFlag::kAlphaExtra;
    // With the test off all its fields are zero, whatever was passed, so differing arguments do
    // not cause new records. With it on, compare and reference are cut to 8 bits.
    u32 flags = mShaderFlags & ~kFields;
    if (on)
        flags |= DrawShaderFlag::kAlphaTest | ((compare & 0xFFu) << DrawShaderFlag::kCompareShift) |
                 ((reference & 0xFFu) << DrawShaderFlag::kReferenceShift) |
                 (extra ? DrawShaderFlag::kAlphaExtra : 0);
    if (flags != mShaderFlags)
        mShaderFlags = flags | DrawShaderFlag::kNewRecord;
}

void cDraw::setBlendState(nDraw::BlendState* blend, u32 factor) {
    if (mStates.blend == blend && mStates.blendFactor == factor)
        return;
    mStates.blend = blend;
    mStates.blendFactor = factor;
    // Blend, depth and rasterizer state share one record, and its changed bit lives in the stencil
    // word whichever of them has changed.
    mStates.stencil |= kStencilChanged;
}

void cDraw::setDepthStencilState(nDraw::DepthStencilState* state, u32 reference) {
    // Just the reference bits are replaced; cull override, clip plane and a changed bit still
    // waiting stay in the word.
    const u32 stencil = (mStates.stencil & ~kStencilReferenceMask) | (reference & kStencilReferenceMask);
    if (mStates.depthStencil == state && mStates.stencil == stencil)
        return;
    mStates.depthStencil = state;
    mStates.stencil = stencil | kStencilChanged;
}

void cDraw::setRasterizerState(nDraw::RasterizerState* state) {
    if (mStates.rasterizer == state)
        return;
    mStates.rasterizer = state;
    mStates.stencil |= kStencilChanged;
}

void cDraw::setCullOverride(u32 mode) {
    // An unknown mode turns the override off instead of spilling into neighbouring bits.
    if (mode > DrawCullOverride::kFrontFaces)
        mode = DrawCullOverride::kNone;
    const u32 stencil = (mStates.stencil & ~kStencilCullMask) | (mode << kStencilCullShift);
    if (stencil != mStates.stencil)
        mStates.stencil = stencil | kStencilChanged;
}

void cDraw::setClipPlane(const f32* plane) {
    if (plane == nullptr) {
        if ((mStates.stencil & kStencilClipPlane) != 0)
            mStates.stencil = (mStates.stencil & ~kStencilClipPlane) | kStencilChanged;
        return;
    }
    // The plane is compared only while it is in force, since switching it off leaves the old
    // numbers behind. The four values are copied, so the caller's array need not outlive the call.
    if ((mStates.stencil & kStencilClipPlane) != 0 && std::equal(plane, plane + 4, mStates.clipPlane))
        return;
    std::copy(plane, plane + 4, mStates.clipPlane);
    mStates.stencil |= kStencilClipPlane | kStencilChanged;
}

void cDraw::setPassState(u32 parameter) {
    // Takes the parameter's current value as the blend state, so an earlier setParameter on it has
    // effect here.
    setBlendState(reinterpret_cast<nDraw::BlendState*>(param(indexOf(parameter)).value),
                  drawcontext::kDefaultBlendFactor);
}

void cDraw::setFilterState() {
    setPassState(DrawParam::kBlendOpaque);
    setDepthStencilState(
        reinterpret_cast<nDraw::DepthStencilState*>(param(DrawParam::kFilterDepthState).value), 0);
    setRasterizerState(reinterpret_cast<nDraw::RasterizerState*>(param(DrawParam::kFilterRasterState).value));
}

// ---- flush ----

bool cDraw::flushState(ShaderParamHandle technique, u32 techniquePass) {
    // False tells the caller that the state is not ready for a draw: filtered out, out of command
    // memory or without a shader. A changed bit is cleared after its record exists, so a flush
    // that failed for memory tries again next time.
    if (!keyFilterPasses())
        return false;
    DrawFrameSource& frame = source();

    if (mBufferStream.reserved != 0) {
        DrawStreamRecord* record = writeStreamRecord(mBufferStream);
        if (record == nullptr)
            return false;
        mBufferStream.reserved = 0;
        mpBufferStreamRecord = record;
    }
    if (mpBufferStreamRecord != nullptr) {
        // Runs on each flush, not just for a new stream record, because layouts can change while
        // the stream stays the same.
        for (u32 i = 0; i < 4; ++i) {
            // Layout handles may carry a stale index: looked up by their name hash.
            const u32 layout = mLayouts[i] != 0 ? indexOf(mLayouts[i]) : 0;
            const auto* input =
                layout != 0 && layout < mParamCount
                    ? reinterpret_cast<const nDraw::InputLayout*>(mpDefaultParams[layout].value)
                    : nullptr;
            mpBufferStreamRecord->instanceFlags[i] = input != nullptr && input->flag() != 0 ? 1 : 0;
        }
    }

    // The technique pass's own state objects.
    const u32 states = frame.passStateWord(technique, techniquePass);
    if (const u32 index = states >> 20;
        index != 0 && mParams[index].value != reinterpret_cast<uintptr_t>(mStates.depthStencil)) {
        mStates.depthStencil = reinterpret_cast<nDraw::DepthStencilState*>(mParams[index].value);
        mStates.stencil |= kStencilChanged;
    }
    if (const u32 index = states & 0x3FFu;
        index != 0 && mParams[index].value != reinterpret_cast<uintptr_t>(mStates.blend)) {
        mStates.blend = reinterpret_cast<nDraw::BlendState*>(mParams[index].value);
        mStates.stencil |= kStencilChanged;
    }
    if (const u32 index = (states >> 10) & 0x3FFu;
        index != 0 && mParams[index].value != reinterpret_cast<uintptr_t>(mStates.rasterizer)) {
        mStates.rasterizer = reinterpret_cast<nDraw::RasterizerState*>(mParams[index].value);
        mStates.stencil |= kStencilChanged;
    }
    if ((mStates.stencil & kStencilChanged) != 0) {
        DrawStateRecord* record = writeStateRecord(mStates);
        if (record == nullptr)
            return false;
        mStates.stencil &= ~kStencilChanged;
        mpStateRecord = record;
        // The extra and prepass records went with the replaced record and must not be used with
        // the new one.
        mpExtraStateRecord = mpPrepassStateRecord = nullptr;
    }

    // Blend and culling are read after the pass's own states are in place, because both steer the
    // shader choices below.
    const u32 blendBit =
        mStates.blend != nullptr && (drawcontext::descriptionWord(mStates.blend->mDescription, 0) & 1u) != 0
            ? DrawShaderFlag::kBlendBit
            : 0;
    if ((mShaderFlags & DrawShaderFlag::kBlendBit) != blendBit)
        mShaderFlags = (mShaderFlags & ~DrawShaderFlag::kBlendBit) | blendBit | DrawShaderFlag::kNewRecord;

    const bool culls = mStates.rasterizer != nullptr &&
                       ((drawcontext::descriptionWord(mStates.rasterizer->mDesc, 0) >> 3) & 7u) != 0;
    selectVariant(DrawParam::kDepthOutput, culls || (mStates.stencil & kStencilMirrored) != 0
                                               ? DrawParam::kDepthOutput
                                               : DrawParam::kDepthOutputPlain);

    if ((mTarget.flags & kTargetChanged) != 0) {
        DrawTargetRecord* record = writeTargetRecord(mTarget);
        if (record == nullptr)
            return false;
        mTarget.flags &= ~kTargetChanged;
        mpTargetRecord = record;
        mpExtraTargetRecord = mpPrepassTargetRecord = nullptr;
    }

    // Must stay below the blend and depth output checks, as both can raise the flag. Without it
    // the last shader record still holds.
    if ((mShaderFlags & DrawShaderFlag::kNewRecord) == 0)
        return true;

    const nDraw::RenderTargetView* colour = mpTargetRecord != nullptr ? mpTargetRecord->colour[0] : nullptr;
    const bool alphaUsable = (mShaderFlags & DrawShaderFlag::kFixedAlphaUsable) != 0 && colour != nullptr &&
                             (colour->mMiscFlags & 0x20u) != 0;
    u32 reference = shaderFlagsReference(mShaderFlags);
    u32 compare = shaderFlagsCompare(mShaderFlags);
    // The reference becomes a fraction with a matching scale: 128 gives about 0.502 and 1.1 /
    // 0.498, about 2.21.
    const f32 i = static_cast<f32>(reference) / 255.0f;
    const f32 j = 1.1f / (1.0f - i);
    if ((mShaderFlags & DrawShaderFlag::kAlphaTest) == 0) {
        selectVariant(DrawParam::kAlphaFunction, DrawParam::kAlphaFunction);
    } else if ((mShaderFlags & DrawShaderFlag::kBlendBit) != 0) {
        if (alphaUsable) {
            // The record gets compare 4 and reference 0, while the alpha block keeps the real
            // reference for the shader. mShaderFlags is untouched, so the values from setAlphaTest
            // survive for later flushes.
            selectVariant(DrawParam::kAlphaFunction, 1042);
            compare = 4;
            reference = 0;
        } else {
            selectVariant(DrawParam::kAlphaFunction, 1043);
        }
        refreshAlphaBlock(i, 0.0f, 0.0f, j, true);
    } else if (alphaUsable) {
        // The fixed alpha test does the work with the original compare and reference, so the
        // shader gets the plain alpha function.
        selectVariant(DrawParam::kAlphaFunction, DrawParam::kAlphaFunction);
    } else {
        selectVariant(DrawParam::kAlphaFunction, compareVariant(compare));
        refreshAlphaBlock(i, 0.0f, 0.0f, j, false);
    }

    if ((mShaderFlags & DrawShaderFlag::kResolve) != 0) {
        // Comes after the variant choices, which can raise this bit themselves. If no shader is
        // found the bit stays clear, and later flushes fail without another lookup until some
        // change asks for one.
        mShaderFlags &= ~DrawShaderFlag::kResolve;
        mpShader = resolve(mTechnique, techniquePass, mTargetEncodeModes);
    }
    if (mpShader == nullptr)
        return false;

    constexpr u32 kAlphaFields = (0xFFu << DrawShaderFlag::kCompareShift) |
                                 (0xFFu << DrawShaderFlag::kReferenceShift) |
                                 DrawShaderFlag::kFixedAlphaUsable;
    const u32 flags = (mShaderFlags & ~kAlphaFields) | (compare << DrawShaderFlag::kCompareShift) |
                      (reference << DrawShaderFlag::kReferenceShift) |
                      (alphaUsable ? DrawShaderFlag::kFixedAlphaUsable : 0);
    DrawShaderRecord* record = writeShaderRecord(flags, mpShader);
    if (record == nullptr)
        return false;
    mShaderFlags &= ~DrawShaderFlag::kNewRecord;
    const u32 count = mpShader->mpObjects != nullptr ? mpShader->mObjectCount : 0;
    const u32 bytes = DrawShaderRecord::bytesFor(count);
    // The shader is compared first: an equal one means an equal object count, so memcmp does not
    // read past the older record. A match keeps the old pointer, and successive draws share one
    // record.
    if (mpShaderRecord != nullptr && mpShaderRecord->shader == mpShader &&
        std::memcmp(mpShaderRecord, record, bytes) == 0) {
        // The copy was the last slot taken: give it back.
        if (mpCmd == reinterpret_cast<u8*>(record) + DrawShaderRecord::slotFor(count))
            mpCmd = reinterpret_cast<u8*>(record);
        return true;
    }
    mpShaderRecord = record;
    mpExtraShaderRecord = mpPrepassShaderRecord = nullptr;
    return true;
}
