// The recorder's geometry: primitives with their vertex and index memory, the Z-prepass and
// extra-pass copies made when a primitive closes, repeat blocks, clears and rectangle copies.

#include "engine/render/draw/draw_context.h"

#include "engine/render/draw/draw_context_local.h"

#include "engine/render/device/gpu_buffer.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/render_state.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/render/material/material.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr u32 kQuadStride = 28; // x, y, z, red, green, blue, alpha

// Parameters forced while the shader of extra-pass copies is resolved, with their variants.
constexpr ShaderParamHandle kExtraPassSubstitutions[16][2] = {
    {0xFFBD0554, 0xFFBD0554}, {0x2399052E, 0xFFBD0554}, {0xEA1AC55E, 0xEA1AC55E}, {0x188A86E7, 0x188A86E7},
    {0x7B9EC54C, 0x7B9EC54C}, {0x9D7BB599, 0x9D7BB599}, {0xFDB6F56B, 0xFDB6F56B}, {0x50EBA593, 0x50EBA593},
    {0x8701759D, 0x8701759D}, {0x055E34C5, 0x055E34C5}, {0xB37AD4B1, 0xB37AD4B1}, {0x388624CC, 0x388624CC},
    {0x89DA25A7, 0x89DA25A7}, {0xFEFD6566, 0xFEFD6566}, {0xAC35758C, 0xAC35758C}, {0x1A481588, 0x1A481588},
};

// Zero means the command is not a draw. copyDraws skips such a command, and endRepeat puts a
// placeholder in its place, so a new draw-family type must be added here before either of them
// will copy it.
u32 drawRecordBytes(DrawCommandType type) {
    switch (type) {
    case DrawCommandType::Draw:
        return sizeof(DrawPrimitiveRecord);
    case DrawCommandType::IndexedDraw:
        return sizeof(DrawIndexedRecord);
    case DrawCommandType::InstancedDraw:
        return sizeof(DrawInstancedRecord);
    case DrawCommandType::InstancedIndexedDraw:
        return sizeof(DrawInstancedIndexedRecord);
    default:
        return 0;
    }
}

// The full-target quad of clears and copies, in strip order.
void writeQuad(void* vertices, f32 depth, const f32* colour) {
    // The order is top left, top right, bottom left, bottom right, in clip space. A strip makes
    // two triangles of these four corners, which share the edge from (1, 1) to (-1, -1).
    static constexpr f32 kCorners[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
    auto* out = static_cast<f32*>(vertices);
    for (const auto& corner : kCorners) {
        out[0] = corner[0];
        out[1] = corner[1];
        out[2] = depth;
        for (u32 c = 0; c < 4; ++c)
            out[3 + c] = colour != nullptr ? colour[c] : 0.0f;
        // The step is counted in floats: 28 / 4 = 7, the three position values and four colour
        // values just written.
        out += kQuadStride / 4;
    }
}

} // namespace

// ---- primitives ----

s32 cDraw::beginPrimitive() {
    // Inside a repeat block with no repetitions nothing is recorded. endPrimitive tests the same
    // flag, so neither call of the pair touches the primitive flags.
    if ((mFlags & DrawContextFlag::kRepeatNone) != 0)
        return 0;
    // A technique pass of 255 stands for pass 0 here; endPrimitive and endRepeat map it in the
    // same way.
    const u32 pass = mTechniquePass == 255 ? 0 : mTechniquePass;
    // A failed flush does not reach the caller, since the return value is 0 either way. The
    // refused flag makes the append and alloc methods return without recording until endPrimitive
    // clears it.
    mFlags |=
        flushState(mTechnique, pass) ? DrawContextFlag::kPrimitiveOpen : DrawContextFlag::kPrimitiveRefused;
    // endPrimitive takes the keys from this position up to mTagNum as the primitive's own draws,
    // and makes its Z-prepass and extra-pass copies from them.
    mPrimKeyStart = mTagNum;
    return 0;
}

void cDraw::setVertexStreamAt(u32 index, nDraw::VertexBuffer* buffer, u32 stride, u32 offset) {
    DrawStreamRecord& stream = mBufferStream;
    // The index wraps to the four slots, so 5 sets slot 1.
    index &= 3;
    // Binding the same buffer, stride and offset again leaves the stream unmarked.
    if (stream.vertexBuffers[index] == buffer && stream.strides[index] == stride &&
        stream.offsets[index] == offset)
        return;
    stream.vertexBuffers[index] = buffer;
    stream.strides[index] = static_cast<u8>(stride);
    stream.offsets[index] = offset;
    markUsed(buffer);
    stream.reserved = 1;
}

void cDraw::setIndexBuffer(nDraw::IndexBuffer* buffer) {
    if (mBufferStream.indexBuffer == buffer)
        return;
    mBufferStream.indexBuffer = buffer;
    markUsed(buffer);
    mBufferStream.reserved = 1;
}

// Draws from the buffers bound with setIndexBuffer and setVertexStreamAt, so the command names
// mpBufferStreamRecord. allocIndexedVertices draws from the recorder's own memory and names
// mpStreamRecord instead. The draw is dropped without notice when the primitive was refused or
// command memory is used up.
void cDraw::appendIndexedDraw(u32 firstIndex, u32 indexCount, u32 baseVertex) {
    if ((mFlags & (DrawContextFlag::kPrimitiveRefused | DrawContextFlag::kRepeatNone)) != 0)
        return;
    auto* command = reinterpret_cast<DrawIndexedRecord*>(takeCommand(sizeof(DrawIndexedRecord)));
    if (command == nullptr)
        return;
    command->header = header(DrawCommandType::IndexedDraw);
    // The command holds pointers to the records, not copies of the state, so draws with unchanged
    // state share them. A record must therefore stay as it is once a command names it.
    command->records = DrawRecordSet{mpTargetRecord, mpStateRecord, mpShaderRecord, mpBufferStreamRecord};
    command->indexCount = indexCount;
    command->firstIndex = firstIndex;
    command->baseVertex = baseVertex;
    appendKey(ordinaryKey(), command);
}

void cDraw::appendDraw(u32 firstVertex, u32 vertexCount) {
    if ((mFlags & (DrawContextFlag::kPrimitiveRefused | DrawContextFlag::kRepeatNone)) != 0)
        return;
    auto* command = reinterpret_cast<DrawPrimitiveRecord*>(takeCommand(sizeof(DrawPrimitiveRecord)));
    if (command == nullptr)
        return;
    command->header = header(DrawCommandType::Draw);
    command->records = DrawRecordSet{mpTargetRecord, mpStateRecord, mpShaderRecord, mpBufferStreamRecord};
    command->vertexCount = vertexCount;
    command->firstVertex = firstVertex;
    appendKey(ordinaryKey(), command);
}

namespace {

// Takes `need` bytes of a vertex granule; a new granule forgets the stream's stride so that the
// next draw writes a stream record of its own.
u8* takeVertices(cDraw& draw, u64 need) {
    // This limit keeps the rounding below within 32 bits. `need` is a 64-bit product, so a large
    // count times stride arrives here unwrapped and is turned away.
    if (need > 0xFFFFFFFFull - cDraw::kVertexGranule)
        return nullptr;
    if (draw.mpVtx == nullptr || static_cast<u64>(draw.mpVtxEnd - draw.mpVtx) < need) {
        // Rounds up to a whole number of granules. With a granule of 4096, for instance, 5000
        // bytes would take 8192. The mask needs the granule to be a power of two, and the std::max
        // below gives a request of zero bytes one granule.
        const u32 granule =
            static_cast<u32>((need + cDraw::kVertexGranule - 1) & ~u64{cDraw::kVertexGranule - 1});
        auto* p = static_cast<u8*>(draw.source().allocVertexMemory(std::max(granule, cDraw::kVertexGranule)));
        draw.mpVtx = p;
        // After a failed allocation both pointers are null, so the next call asks for memory
        // again. What was left of the previous granule is given up either way.
        draw.mpVtxEnd = p != nullptr ? p + std::max(granule, cDraw::kVertexGranule) : nullptr;
        draw.mStream.strides[0] = 0;
    }
    u8* p = draw.mpVtx;
    if (p != nullptr)
        draw.mpVtx += need;
    return p;
}

// A new stream record when the stride changes; false when it could not be written.
bool streamFor(cDraw& draw, const u8* vertices, u32 stride) {
    // Draws of one stride share a stream record and differ by their first vertex. With stride 28,
    // a draw of 4 vertices followed by one of 6 starts at vertex 0 and then at vertex 4. This
    // relies on their vertices lying back to back from the record's offset.
    if (stride == draw.mStream.strides[0] && draw.mpStreamRecord != nullptr)
        return true;
    draw.mStream.strides[0] = static_cast<u8>(stride);
    // The offset is in bytes from mpVtxBase and moves to the new vertices, which is why the vertex
    // count starts again at zero below.
    draw.mStream.offsets[0] = static_cast<u32>(vertices - draw.mpVtxBase);
    DrawStreamRecord* record = draw.writeStreamRecord(draw.mStream);
    if (record == nullptr) {
        draw.mStream.strides[0] = 0; // the next draw tries again
        return false;
    }
    draw.mpStreamRecord = record;
    draw.mStreamVertexCount = 0;
    return true;
}

DrawRecordSet currentRecords(const cDraw& draw) {
    return DrawRecordSet{draw.mpTargetRecord, draw.mpStateRecord, draw.mpShaderRecord, draw.mpStreamRecord};
}

} // namespace

// Records the draw first and then returns the memory, which the caller fills afterwards with
// `count` vertices. The stride must fit in the single byte the stream record keeps for it. Null
// means that no draw was keyed, so the caller must test the result before writing, as clear and
// copyToTexture do.
void* cDraw::allocVertices(u32 count, u32 stride) {
    if ((mFlags & (DrawContextFlag::kPrimitiveRefused | DrawContextFlag::kRepeatNone)) != 0 || stride > 0xFF)
        return nullptr;
    u8* p = takeVertices(*this, u64{count} * stride);
    if (p == nullptr || !streamFor(*this, p, stride))
        return nullptr;
    auto* command = reinterpret_cast<DrawPrimitiveRecord*>(takeCommand(sizeof(DrawPrimitiveRecord)));
    if (command == nullptr)
        return nullptr;
    command->header = header(DrawCommandType::Draw);
    command->records = currentRecords(*this);
    command->vertexCount = count;
    command->firstVertex = mStreamVertexCount;
    if (!appendKey(ordinaryKey(), command))
        return nullptr;
    mStreamVertexCount += count;
    return p;
}

// Works like allocVertices, with room for 16-bit indices as well. Success is told by the returned
// pointer and not by `*indices`, which a refused primitive leaves untouched and which may already
// be set when a later step fails.
void* cDraw::allocIndexedVertices(s32 baseVertex, u32 vertexCount, u32 indexCount, u32 stride,
                                  u16** indices) {
    if ((mFlags & (DrawContextFlag::kPrimitiveRefused | DrawContextFlag::kRepeatNone)) != 0 || stride > 0xFF)
        return nullptr;
    u8* p = takeVertices(*this, u64{vertexCount} * stride);
    if (p == nullptr) {
        *indices = nullptr;
        return nullptr;
    }
    // Index memory is measured in indices, not bytes, because the pointers are u16. A new index
    // granule needs no stream record, since the draw carries its first index counted from
    // mpIdxBase.
    if (mpIdx == nullptr || static_cast<u32>(mpIdxEnd - mpIdx) < indexCount) {
        if (indexCount > 0xFFFFFFFFu - kIndexGranule) {
            *indices = nullptr;
            return nullptr;
        }
        const u32 granule = std::max((indexCount + kIndexGranule - 1) & ~(kIndexGranule - 1), kIndexGranule);
        u16* q = source().allocIndexMemory(granule);
        mpIdx = q;
        mpIdxEnd = q != nullptr ? q + granule : nullptr;
    }
    u16* q = mpIdx;
    *indices = q;
    if (q == nullptr)
        return nullptr;
    mpIdx += indexCount;
    if (!streamFor(*this, p, stride))
        return nullptr;
    auto* command = reinterpret_cast<DrawIndexedRecord*>(takeCommand(sizeof(DrawIndexedRecord)));
    if (command == nullptr)
        return nullptr;
    command->header = header(DrawCommandType::IndexedDraw);
    command->records = currentRecords(*this);
    command->indexCount = indexCount;
    command->firstIndex = static_cast<u32>(q - mpIdxBase);
    // `baseVertex` lets the caller's indices start at a number other than zero. If they start at
    // 100, it passes -100; with 40 vertices already in the stream the sum is -60, and index 100
    // reaches vertex 40. A negative sum is stored wrapped in the unsigned field.
    command->baseVertex = static_cast<u32>(static_cast<s32>(mStreamVertexCount) + baseVertex);
    if (!appendKey(ordinaryKey(), command))
        return nullptr;
    mStreamVertexCount += vertexCount;
    return p;
}

namespace {

// A copy of a draw-family command under a new header, with the target, state and shader records
// of `records` (the stream record stays); null when command memory is used up.
u8* copyDrawCommand(cDraw& draw, const u8* command, DrawCommandType type, const DrawRecordSet& records) {
    // The type must be one of the draw family, for which the size is not zero. Counts and start
    // positions come over with the memcpy, so the copy draws the same geometry.
    const u32 bytes = drawRecordBytes(type);
    u8* copy = draw.takeCommand(bytes);
    if (copy == nullptr)
        return nullptr;
    std::memcpy(copy, command, bytes);
    *reinterpret_cast<u32*>(copy) = draw.header(type);
    // The offset of DrawPrimitiveRecord serves all four draw types, so `records` must sit at the
    // same place in each of their structures.
    auto* set = reinterpret_cast<DrawRecordSet*>(copy + offsetof(DrawPrimitiveRecord, records));
    set->target = records.target;
    set->state = records.state;
    set->shader = records.shader;
    return copy;
}

// Copies the draw-family commands of keys [first, end) with `records` in place of the target,
// state and shader records, each with the key `keyOf` gives.
template <typename KeyOf>
void copyDraws(cDraw& draw, u32 first, u32 end, const DrawRecordSet& records, KeyOf keyOf) {
    u8* base = const_cast<u8*>(draw.source().commandBase());
    for (u32 k = first; k < end; ++k) {
        const DrawSortKey key = draw.mpKeys[k];
        const u8* command = drawKeyCommand(base, key);
        u32 head;
        std::memcpy(&head, command, sizeof head);
        const DrawCommandType type = drawHeaderType(head);
        const u32 bytes = drawRecordBytes(type);
        if (bytes == 0)
            continue;
        u8* copy = copyDrawCommand(draw, command, type, records);
        if (copy == nullptr || !draw.appendKey(keyOf(key.key), copy))
            return;
    }
}

} // namespace

// Closes the primitive and adds up to two further sets of its draws, one for the Z-prepass and one
// for an extra pass. The target, state and shader records of each set are built at first need and
// kept in members, where a null pointer means not built yet. If a record cannot be made that set
// is left out, while the original draws remain.
void cDraw::endPrimitive() {
    if ((mFlags & DrawContextFlag::kRepeatNone) != 0)
        return;
    if ((mFlags & DrawContextFlag::kPrimitiveRefused) != 0) {
        mFlags &= ~DrawContextFlag::kPrimitiveRefused;
        return;
    }
    mFlags &= ~DrawContextFlag::kPrimitiveOpen;
    const u32 first = mPrimKeyStart;
    // Taken before any copy is made, so the extra-pass step below copies the original draws and
    // not the Z-prepass copies that now follow them.
    const u32 end = mTagNum;
    if (first >= end)
        return;
    const u32 techniquePass = mTechniquePass == 255 ? 0 : mTechniquePass;

    // Z-prepass copies; they need the bound scene's pass-2 targets.
    if ((mTarget.flags & DrawTargetFlag::kZPrepass) != 0 && mpScene != nullptr) {
        bool ready = true;
        if (mpPrepassTargetRecord == nullptr) {
            DrawTargetRecord target = mTarget;
            // Clears bits 1 and 2 and sets bit 0, so the low three bits read 1 whatever they held:
            // 4 and 6 both become 1. This goes with the single colour view replaced below.
            target.flags = (target.flags & ~6u) | 1u;
            target.colour[0] = drawcontext::firstColourView(mpScene->getPassTexture(2, 0));
            target.depth = drawcontext::firstDepthView(mpScene->getPassDepth(2));
            mpPrepassTargetRecord = writeTargetRecord(target);
            ready = mpPrepassTargetRecord != nullptr;
        }
        if (ready && mpPrepassStateRecord == nullptr) {
            DrawStateRecord states = mStates;
            states.blend = reinterpret_cast<nDraw::BlendState*>(param(386).value);
            states.stencil ^= kStencilMirrored;
            mpPrepassStateRecord = writeStateRecord(states);
            ready = mpPrepassStateRecord != nullptr;
        }
        if (ready && mpPrepassShaderRecord == nullptr) {
            // The reference byte becomes a fraction: 128 gives 0.502, and the last factor handed
            // to refreshAlphaBlock is then 1.1 / 0.498, about 2.21.
            const f32 i = static_cast<f32>(shaderFlagsReference(mShaderFlags)) / 255.0f;
            selectVariant(DrawParam::kAlphaFunction, (mShaderFlags & DrawShaderFlag::kBlendBit) != 0
                                                         ? 1043
                                                         : compareVariant(shaderFlagsCompare(mShaderFlags)));
            refreshAlphaBlock(i, 0.0f, 0.0f, 1.1f / (1.0f - i), true);
            // The shader is resolved for the encode mode of the prepass target, not of the target
            // bound now. A target without a colour view counts as kNoColourEncode.
            if (const ShaderProgram* shader = resolve(
                    mTechnique, techniquePass, drawcontext::encodeModeOf(mpPrepassTargetRecord->colour[0])))
                mpPrepassShaderRecord =
                    writeShaderRecord(mShaderFlags & ~DrawShaderFlag::kFixedAlphaUsable, shader);
            ready = mpPrepassShaderRecord != nullptr;
        }
        if (ready)
            copyDraws(
                *this, first, end,
                DrawRecordSet{mpPrepassTargetRecord, mpPrepassStateRecord, mpPrepassShaderRecord, nullptr},
                [](u32 key) { return makeZPrepassKey(key); });
    }

    // Extra-pass copies into the pass the scene needs them in.
    if (mpSceneDepth == nullptr || (mFeatureFlags & 0x100u) == 0 || mpStateRecord == nullptr ||
        mpStateRecord->depthStencil == nullptr ||
        (drawcontext::descriptionWord(mpStateRecord->depthStencil->mDescription, 0) & 3u) != 3u)
        return;
    const u32 pass = mPassWord & 31u;
    const u32 tf = mTarget.flags;
    u32 targetPass = 0;
    if ((pass == 11 || pass == 12) && (tf & DrawTargetFlag::kSceneTargets) != 0)
        targetPass = 3;
    else if (pass == 15 && (tf & DrawTargetFlag::kSceneDepth) != 0)
        targetPass = 15;
    else if (pass == 16 && (tf & DrawTargetFlag::kSceneDepth) != 0)
        targetPass = 17;
    else if (pass == 20 && mpScene != nullptr && (mpScene->getAttributes() & 0x80u) != 0 &&
             (tf & DrawTargetFlag::kSceneDepth) != 0)
        targetPass = 17;
    else
        return;

    if (mpExtraTargetRecord == nullptr) {
        DrawTargetRecord target = mTarget;
        target.flags = (target.flags & ~6u) | 1u;
        if (mpScene != nullptr) {
            // Copies sorted into pass 15 draw to the targets of pass 17. Copies for passes 3 and
            // 17 use the targets of their own pass.
            const u32 from = targetPass == 15 ? 17 : targetPass;
            target.colour[0] = drawcontext::firstColourView(mpScene->getPassTexture(from, 0));
            target.depth = drawcontext::firstDepthView(mpScene->getPassDepth(from));
        } else {
            target.colour[0] = mpSceneTarget;
            target.depth = mpSceneDepth;
        }
        // Without a depth view no extra-pass copy is made, and since nothing was stored the next
        // primitive tries again.
        if (target.depth == nullptr)
            return;
        mpExtraTargetRecord = writeTargetRecord(target);
        if (mpExtraTargetRecord == nullptr)
            return;
    }

    // These defaults hold unless bit 6 of the first description word is set and bits 15 to 22 are
    // not all zero. A word of 0x8040 passes both tests and reaches the switch; 0x40 alone does
    // not.
    u32 blendParam = 386;
    // The reference is used twice: as the reference bits of the state record's stencil word, and
    // divided by 255 for the alpha block, where 1 gives about 0.0039 and 255 gives 1.
    u32 reference = mStates.stencil & kStencilReferenceMask;
    if (const nDraw::DepthStencilState* ds = mStates.depthStencil) {
        const u32 word0 = drawcontext::descriptionWord(ds->mDescription, 0);
        if ((word0 & 0x40u) != 0 && ((word0 >> 15) & 0xFFu) != 0) {
            switch (drawcontext::descriptionWord(ds->mDescription, 1) & 0xFu) {
            case 1:
                blendParam = 382;
                break;
            case 2:
                blendParam = 367;
                break;
            case 3:
            case 6:
                blendParam = 383;
                reference = 1;
                break;
            case 4:
            case 7:
                blendParam = 384;
                reference = 1;
                break;
            case 5:
                blendParam = 385;
                reference = 255;
                break;
            default:
                break;
            }
        }
    }
    if (mpExtraStateRecord == nullptr) {
        DrawStateRecord states = mStates;
        states.blend = reinterpret_cast<nDraw::BlendState*>(param(blendParam).value);
        states.stencil = (states.stencil & ~kStencilReferenceMask) | reference;
        if (pass == 20)
            states.depthStencil = reinterpret_cast<nDraw::DepthStencilState*>(param(425).value);
        mpExtraStateRecord = writeStateRecord(states);
        if (mpExtraStateRecord == nullptr)
            return;
    }
    if (mpExtraShaderRecord == nullptr) {
        // The substitutions below serve this one resolve. The slot is saved before selectVariant
        // changes it and put back afterwards, so that later ordinary draws do not pick up the
        // extra pass's choice.
        const ShaderParamSlot savedAlpha = mParams[DrawParam::kAlphaFunction];
        const f32 i = static_cast<f32>(shaderFlagsReference(mShaderFlags)) / 255.0f;
        // The 1.001 keeps the divisor above zero: a reference of 255 gives i = 1 and a factor of
        // about 1000.
        refreshAlphaBlock(i, static_cast<f32>(reference) / 255.0f, targetPass == 3 ? 0.00790625f : 0.0f,
                          1.0f / (1.001f - i), true);
        // Without the alpha test the parameter is given its own index as the variant.
        u32 variant = DrawParam::kAlphaFunction;
        if ((mShaderFlags & DrawShaderFlag::kAlphaTest) != 0)
            variant = (mShaderFlags & DrawShaderFlag::kBlendBit) != 0
                          ? 1043
                          : compareVariant(shaderFlagsCompare(mShaderFlags));
        selectVariant(DrawParam::kAlphaFunction, variant);
        u32 forced[16];
        ShaderParamSlot saved[16];
        for (u32 k = 0; k < 16; ++k) {
            // The tables name parameters by handle, while mParams is addressed by index. Each slot
            // is saved before it is forced. The second pair is the one whose variant differs from
            // its parameter.
            forced[k] = indexOf(kExtraPassSubstitutions[k][0]);
            saved[k] = mParams[forced[k]];
            selectVariant(forced[k], indexOf(kExtraPassSubstitutions[k][1]));
        }
        const ShaderProgram* shader =
            resolve(mTechnique, techniquePass, drawcontext::encodeModeOf(mpExtraTargetRecord->colour[0]));
        // Restoring in reverse order matters if two handles lead to the same index: the later save
        // then holds a forced value, and the earlier one, written back last, holds the original.
        for (u32 k = 16; k-- > 0;)
            mParams[forced[k]] = saved[k];
        mParams[DrawParam::kAlphaFunction] = savedAlpha;
        // The restored parameters no longer match the shader resolved last, so a new resolve and
        // record are asked for. This comes before the null test so that it also happens when the
        // resolve failed.
        mShaderFlags |= DrawShaderFlag::kNewRecord | DrawShaderFlag::kResolve;
        if (shader == nullptr)
            return;
        mpExtraShaderRecord = writeShaderRecord(mShaderFlags & ~DrawShaderFlag::kFixedAlphaUsable, shader);
        if (mpExtraShaderRecord == nullptr)
            return;
    }
    const u32 priority = mPriorityWord;
    copyDraws(*this, first, end,
              DrawRecordSet{mpExtraTargetRecord, mpExtraStateRecord, mpExtraShaderRecord, nullptr},
              [=](u32 key) { return makeExtraPassKey(targetPass, priority, key); });
}

// ---- repeats ----

void cDraw::beginRepeat(nDraw::Material* source) {
    const s32 count = source != nullptr ? source->apply(this, static_cast<s32>(mPriorityWord & 31u)) : 0;
    mFlags &=
        ~(DrawContextFlag::kRepeatOnce | DrawContextFlag::kRepeatNone | DrawContextFlag::kRepeatSeveral);
    mFlags |= count <= 0   ? DrawContextFlag::kRepeatNone
              : count == 1 ? DrawContextFlag::kRepeatOnce
                           : DrawContextFlag::kRepeatSeveral;
    mRepeatKeyStart = mTagNum;
    mRepeatCount = count > 0 ? static_cast<u32>(count) : 0;
    // Emptied after apply has run, so the positions stored in command headers count from the start
    // of the block.
    mUndoCount = 0;
    mpRepeatSource = source;
}

// Makes repetitions two and onward by copying the block's commands under the state the material
// sets for each. The block is walked from its last command to its first, because the current state
// is that of the block's end and the undo log can only lead backwards from there.
void cDraw::endRepeat() {
    constexpr u32 kRepeatBits =
        DrawContextFlag::kRepeatOnce | DrawContextFlag::kRepeatNone | DrawContextFlag::kRepeatSeveral;
    if ((mFlags & DrawContextFlag::kRepeatSeveral) != 0 && (mFlags & DrawContextFlag::kRepeatNone) == 0) {
        mFlags &= ~DrawContextFlag::kRepeatSeveral;
        const u32 start = mRepeatKeyStart;
        const u32 count = mTagNum - start;
        u8* base = const_cast<u8*>(source().commandBase());
        // The recorded draws count as one repetition, so a count of 3 runs this loop for 0 and 1.
        for (u32 repetition = 0; repetition + 1 < mRepeatCount; ++repetition) {
            // A repetition the material declines is left out together with its endRepeat call; the
            // following ones are still tried.
            if (!mpRepeatSource->applyRepeat(this, static_cast<s32>(repetition)))
                continue;
            pushState(false);
            // Room is checked for the whole repetition at once, because the keys below are written
            // straight into the array without appendKey. They come to count when mTagNum moves, so
            // a dropped repetition leaves no keys behind.
            bool complete = mTagNum + count <= mMaxTag;
            if (!complete)
                reportLimit(DrawLimit::kKeys, "the key array is full");
            u32 position = mUndoCount;
            bool flushed = false;
            bool first = true;
            for (u32 k = count; complete && k-- > 0;) {
                const DrawSortKey key = mpKeys[start + k];
                const u8* command = drawKeyCommand(base, key);
                u32 head;
                std::memcpy(&head, command, sizeof head);
                bool undone = false;
                // Takes back the changes logged after this command was recorded. If the log has 5
                // entries and the command's position is 3, entries 4 and 3 are restored, in that
                // order.
                while (position > drawHeaderUndoPosition(head)) {
                    const UndoEntry& entry = mUndoLog[--position];
                    // The top bit of `what` marks a layout slot, numbered by the low two bits;
                    // otherwise the low bits are a parameter index.
                    if ((entry.what & 0x80000000u) != 0)
                        mLayouts[entry.what & 3u] = entry.tag;
                    else
                        mParams[entry.what & (kMaxParams - 1)] = ShaderParamSlot{entry.value, entry.tag};
                    mShaderFlags |= DrawShaderFlag::kNewRecord | DrawShaderFlag::kResolve;
                    undone = true;
                }
                // The technique pass the repetition bound: a material's extra draw names its own.
                if (first || undone)
                    flushed = flushState(mTechnique, mTechniquePass == 255 ? 0 : mTechniquePass);
                first = false;
                const DrawCommandType type = drawHeaderType(head);
                const u32 bytes = drawRecordBytes(type);
                u8* copy = nullptr;
                if (flushed && bytes != 0) {
                    copy = copyDrawCommand(
                        *this, command, type,
                        DrawRecordSet{mpTargetRecord, mpStateRecord, mpShaderRecord, nullptr});
                } else if ((copy = takeCommand(sizeof(DrawPlaceholderRecord))) != nullptr) {
                    *reinterpret_cast<u32*>(copy) = header(DrawCommandType::Placeholder);
                }
                // Without memory for this command the repetition is dropped whole.
                if (copy == nullptr) {
                    complete = false;
                    break;
                }
                const u32 value = ((mPassWord & 31u) << kDrawPassShift) | (key.key & kDrawSortValueMask);
                // Writing at offset k keeps the block's original order although the walk runs
                // backwards.
                mpKeys[mTagNum + k] = makeDrawSortKey(value, base, copy);
            }
            popState(false);
            if (complete)
                mTagNum += count;
            mpRepeatSource->endRepeat(this, static_cast<s32>(repetition));
        }
    }
    // Done for all three kinds of block, so that recording resumes after one with no repetitions.
    mFlags &= ~kRepeatBits;
    mpRepeatSource = nullptr;
}

// ---- clears and copies ----

namespace {

// The target record clears and copies name: the current one when it equals the target state.
bool prepareTargetRecord(cDraw& draw) {
    if (draw.mpTargetRecord != nullptr &&
        std::memcmp(draw.mpTargetRecord, &draw.mTarget, sizeof(DrawTargetRecord)) == 0)
        return true;
    DrawTargetRecord* record = draw.writeTargetRecord(draw.mTarget);
    if (record == nullptr)
        return false;
    draw.mTarget.flags &= ~kTargetChanged;
    draw.mpTargetRecord = record;
    draw.mpExtraTargetRecord = nullptr;
    draw.mpPrepassTargetRecord = nullptr;
    return true;
}

// The utility technique's quad state; the caller has saved the state.
void selectQuadShader(cDraw& draw, u32 techniquePass) {
    draw.setTechnique(DrawParam::kUtilityTechnique, techniquePass, draw.mShaderOption);
    draw.setLayout(0, DrawParam::kQuadLayout);
    draw.setTopology(DrawTopology::TriangleStrip);
    draw.mTargetEncodeModes = 0;
    draw.mShaderFlags |= DrawShaderFlag::kNewRecord | DrawShaderFlag::kResolve;
    draw.setRasterizerState(
        reinterpret_cast<nDraw::RasterizerState*>(draw.param(DrawParam::kFilterRasterState).value));
}

// Replaces the quad's key (the last one) by a key for `command`.
void replaceLastKey(cDraw& draw, const void* command) {
    // The quad's key must be the last one. Its command stays in memory and is reached through the
    // pointer the clear or copy record keeps.
    draw.mpKeys[draw.mTagNum - 1] = makeDrawSortKey(draw.ordinaryKey(), draw.source().commandBase(), command);
}

DrawPrimitiveRecord* lastCommand(cDraw& draw) {
    return reinterpret_cast<DrawPrimitiveRecord*>(
        drawKeyCommand(const_cast<u8*>(draw.source().commandBase()), draw.mpKeys[draw.mTagNum - 1]));
}

} // namespace

// Records a quad that paints the clear and then puts a clear record in its place, with the quad
// attached. The surrounding state is pushed first and popped at the end, so the caller's
// technique, blend and depth settings survive.
void cDraw::clear(u32 flags, const f32 colour[4], f32 depth, u32 stencil) {
    if (!keyFilterPasses() || !prepareTargetRecord(*this))
        return;
    pushState(false);
    const u32 count = targetColourCount(mTarget.flags);
    // The technique pass follows the number of colour targets: 14, 15 and 16 for two, three and
    // four, and 1 for the rest, including none.
    selectQuadShader(*this, count == 2 ? 14 : count == 3 ? 15 : count == 4 ? 16 : 1);
    const u32 bits = flags & kClearColourMask;
    // The partial masks 1 to 14 map to parameters 454 to 467 in order; a mask of 5 gives 458. No
    // channels and all four channels have parameters of their own.
    const u32 blend = bits == 0 ? 381 : bits == 15 ? 367 : 454 + (bits - 1);
    setBlendState(reinterpret_cast<nDraw::BlendState*>(param(blend).value), drawcontext::kDefaultBlendFactor);
    // Depth is tested first, so a clear of both depth and stencil uses the depth state with
    // reference 0. The stencil value still travels in the clear record.
    if ((flags & kClearDepth) != 0)
        setDepthStencilState(reinterpret_cast<nDraw::DepthStencilState*>(param(422).value), 0);
    else if ((flags & kClearStencil) != 0)
        setDepthStencilState(reinterpret_cast<nDraw::DepthStencilState*>(param(426).value), stencil);
    else
        setDepthStencilState(
            reinterpret_cast<nDraw::DepthStencilState*>(param(DrawParam::kFilterDepthState).value), 0);

    beginPrimitive();
    if (void* vertices = allocVertices(4, kQuadStride)) {
        writeQuad(vertices, depth, colour);
        if (auto* record = reinterpret_cast<DrawClearRecord*>(takeCommand(sizeof(DrawClearRecord)))) {
            record->header = header(DrawCommandType::Clear);
            record->flags = flags;
            record->depth = depth;
            record->stencil = stencil;
            std::copy(colour, colour + 4, record->colour);
            // Must come before replaceLastKey; afterwards the last key leads to the clear record,
            // which would then point to itself.
            record->quad = lastCommand(*this);
            replaceLastKey(*this, record);
        }
        // Without room for the clear record the quad stays: it paints the same colour and depth.
    }
    // The last key now names a clear, which copyDraws passes over, so a clear gets no Z-prepass or
    // extra-pass copies.
    endPrimitive();
    popState(false);
}

void cDraw::clearOutsideViewport(u32 flags, const f32 colour[4], f32 depth, u32 stencil) {
    if (!keyFilterPasses())
        return;
    // The rectangle is read before the first band, since each band sets a viewport of its own.
    const s32 x0 = mTarget.viewport[0], y0 = mTarget.viewport[1];
    const s32 x1 = mTarget.viewport[2], y1 = mTarget.viewport[3];
    const s32 w = static_cast<s32>(mTarget.size & 0xFFFFu);
    const s32 h = static_cast<s32>(mTarget.size >> 16);
    pushState(false);
    // For a 1280 by 720 target and the viewport 100, 50 to 1180, 670, the bands are the top 50
    // rows, the bottom 50 rows, and the left and right 100 columns. The side bands run the full
    // height, so the corners are cleared twice with the same values.
    auto band = [&](s32 a, s32 b, s32 c, s32 d) {
        setViewport(a, b, c, d);
        clear(flags, colour, depth, stencil);
    };
    if (y0 > 0)
        band(0, 0, w, y0);
    if (y1 < h)
        band(0, y1, w, h);
    if (x0 > 0)
        band(0, 0, x0, h);
    if (x1 < w)
        band(x1, 0, w, h);
    popState(false);
}

void cDraw::copyToTexture(const s32 sourceRect[4], const s32 destination[2], nDraw::Texture* texture,
                          u32 source, u32 level) {
    if (!keyFilterPasses() || texture == nullptr || sourceRect[2] == sourceRect[0] ||
        sourceRect[3] == sourceRect[1])
        return;
    // The source slot must hold a target, and not the texture copied into.
    const nDraw::Texture* from = nullptr;
    // `source` is either the depth flag or a colour slot in its low two bits.
    if ((source & kCopySourceDepth) != 0) {
        if (mTarget.depth == nullptr)
            return;
        from = mTarget.depth->mpTexture;
    } else {
        if (mTarget.colour[source & 3u] == nullptr)
            return;
        from = mTarget.colour[source & 3u]->mpTexture;
    }
    // The target record is prepared after the other tests, so a rejected copy writes none.
    if (from == texture || !prepareTargetRecord(*this))
        return;
    markUsed(texture);
    pushState(false);
    selectQuadShader(*this, 1);
    setBlendState(reinterpret_cast<nDraw::BlendState*>(param(DrawParam::kBlendOpaque).value),
                  drawcontext::kDefaultBlendFactor);
    setDepthStencilState(
        reinterpret_cast<nDraw::DepthStencilState*>(param(DrawParam::kFilterDepthState).value), 0);

    beginPrimitive();
    if (void* vertices = allocVertices(4, kQuadStride)) {
        writeQuad(vertices, 0.0f, nullptr);
        if (auto* record = reinterpret_cast<DrawCopyRecord*>(takeCommand(sizeof(DrawCopyRecord)))) {
            record->header = header(DrawCommandType::CopyToTexture);
            record->destination = texture;
            record->level = level;
            record->source = source;
            std::copy(sourceRect, sourceRect + 4, record->sourceRect);
            record->destinationX = destination[0];
            record->destinationY = destination[1];
            record->targets = lastCommand(*this);
            replaceLastKey(*this, record);
        } else {
            // Dropping the key removes the quad from the draw list, though its command and vertex
            // memory stay used. clear can keep its quad in this case because the quad paints the
            // wanted result.
            --mTagNum; // the quad alone would draw over the target
        }
    }
    endPrimitive();
    popState(false);
}

void cDraw::copyToTextureFull(nDraw::Texture* texture, u32 source, u32 level) {
    if (texture == nullptr)
        return;
    // The rectangle has the size of the destination texture, not of the bound target, and is read
    // from the target's top left corner.
    const s32 rect[4] = {0, 0, static_cast<s32>(texture->getWidth()), static_cast<s32>(texture->getHeight())};
    const s32 destination[2] = {0, 0};
    copyToTexture(rect, destination, texture, source, level);
}
