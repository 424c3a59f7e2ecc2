/*
 * Loads a shader package into one owned memory block and serves it in place, without unpacking
 * records. Before a block is kept, a single walk follows its offsets, strings, object indices and
 * nested trees, and the first failed check ends the walk with a reason text. The walk first
 * records where each object lies and what kind it has, then checks the objects one by one against
 * those two tables. Loading drops the previous block first, so a failed load leaves the shader
 * empty.
 */
#include "engine/render/shader_file.h"

#include "engine/core/allocator.h"
#include "engine/core/dv_stream.h"
#include "engine/core/property_accessors.h"
#include "engine/render/render_system.h"
#include "engine/render/shader_system.h"
#include "port/gpu/gpu_device.h"
#include "port/gpu/gpu_shader.h"

#include <algorithm>
#include <vector>

DV_DEFINE_CLASS(rShader2)

using shaderfile::readHalf;
using shaderfile::readWord;

// Gives the number of 4-byte child offsets that follow a node's first word. Type 6 stores part of
// its count in bytes 2 and 3: with 2 and 1 there it has 2 + 2 + 1 = 5 slots, so the node spans 24
// bytes. The caller must have made the first 4 bytes readable.
u32 MfxExpression::childSlots(const u8* node) {
    switch (node[0] & 0xF) {
    case 1:
        return readHalf(node + 2);
    case 2:
    case 11:
        return 1;
    case 4:
        return 3;
    case 5:
    case 7:
    case 8:
        return 2;
    case 6:
        return 2u + node[2] + node[3];
    default: // leaves and types the runtime does not know
        return 0;
    }
}

u32 MfxObject::bufferWords() const {
    // The size is the furthest end of any member, not the sum, so gaps and overlaps count
    // correctly. Members at word 0 with 16 words and at word 16 with 3 words give 19. No members
    // gives 0.
    u32 words = 0;
    for (u32 i = 0; i < memberCount(); ++i) {
        const MfxDescriptor m = member(i);
        words = std::max(words, m.start() + m.sizeWords());
    }
    return words;
}

namespace {

// Smallest record of each kind: the common 24 bytes and the kind's fixed fields.
u64 smallestMfxRecord(u32 kind) {
    switch (kind) {
    case ShaderObjectKind::kConstantBuffer:
        return 40;
    case ShaderObjectKind::kFunction:
        // A function record carries one whole descriptor inline at byte 56, which object() checks
        // without a bounds test of its own.
        return 56 + MfxDescriptor::kBytes;
    case ShaderObjectKind::kSampler:
    case ShaderObjectKind::kSamplerAlt:
        return 24 + 32;
    case ShaderObjectKind::kBlend:
    case ShaderObjectKind::kRasterizer:
        return 24 + 16;
    case ShaderObjectKind::kDepthStencil:
        return 24 + 8;
    case ShaderObjectKind::kTechnique:
        return 28; // the passes are checked once the count is known to be readable
    case ShaderObjectKind::kStructure:
    case ShaderObjectKind::kVertexFormat:
        return 32;
    default:
        return 24;
    }
}

// One walk over a package block. Every check that fails records its reason and stops the walk.
class MfxChecker {
public:
    // The budget grows with the block: 1024 bytes allow 4096 + 65536 = 69632 steps. Depth limits
    // alone would not bound the work, because many parents can share the same children and
    // multiply the visits.
    MfxChecker(const u8* data, u32 size) : mpData(data), mSize(size), mBudget(u64(size) * 4 + 65536) {}

    const char* run();

private:
    bool fail(const char* reason) {
        // Keeps the first reason, so an outer check that also fails cannot replace the more
        // precise text from an inner one.
        if (!mpReason)
            mpReason = reason;
        return false;
    }
    u32 word(u32 at) const { return readWord(mpData + at); }
    // `bytes` from `offset` lie inside the block, the offset 4-byte aligned.
    bool inside(u32 offset, u64 bytes, const char* what) {
        // The sum is taken in 64 bits, so an offset near the 32-bit limit cannot wrap round and
        // appear to fit. A range ending exactly at the block's end is accepted.
        if (offset % 4 != 0 || u64(offset) + bytes > mSize)
            return fail(what);
        return true;
    }
    bool spend() {
        return mBudget-- > 0 || fail("the package's descriptors or trees exceed the walk budget");
    }
    bool string(u32 poolOffset) {
        // String offsets count from the pool's start, while the other offsets in the walk count
        // from the block's start. The terminator may lie anywhere up to the block's end.
        const u64 at = u64(mPool) + poolOffset;
        if (at >= mSize || !std::memchr(mpData + at, 0, mSize - at))
            return fail("a string leaves the block or has no terminating NUL");
        return true;
    }
    bool objectIndex(u32 index) {
        return index < mObjectNum || fail("an object index is not below the count");
    }
    // Index 0 stands for no object and yields a value that matches no kind. The index must already
    // have passed objectIndex(), since the table is read without a check.
    u32 kindOf(u32 index) const { return index ? mKinds[index] : ~0u; }

    bool descriptors(u32 offset, u32 count, u32 depth);
    bool descriptor(u32 offset, u32 depth);
    bool structureData(u32 structIndex, u32 data, u32 words, u32 elements, u32 depth);
    bool expression(u32 offset, u32 depth);
    bool object(u32 index);

    const u8* mpData;
    u32 mSize;
    u64 mBudget;
    u32 mPool = 0;
    u32 mObjectNum = 0;
    // Both tables are indexed by object index and filled by run() before object() is first called;
    // entry 0 stays zero.
    std::vector<u32> mKinds;
    std::vector<u32> mRecords;
    const char* mpReason = nullptr;
};

bool MfxChecker::descriptors(u32 offset, u32 count, u32 depth) {
    // An empty array returns before its offset is looked at, so the offset may then hold anything.
    if (count == 0)
        return true;
    if (!inside(offset, u64(count) * MfxDescriptor::kBytes, "a descriptor array leaves the block"))
        return false;
    for (u32 i = 0; i < count; ++i) {
        if (!descriptor(offset + i * MfxDescriptor::kBytes, depth))
            return false;
    }
    return true;
}

bool MfxChecker::descriptor(u32 offset, u32 depth) {
    // Expects the descriptor's own bytes to be checked already, by descriptors() or by the record
    // size. A descriptor that reaches itself through its children ends here, as each level adds
    // one to the depth.
    if (depth > rShader2::kMaxDescriptorDepth)
        return fail("descriptors nest too deep (or form a cycle)");
    if (!spend() || !string(word(offset)) || !string(word(offset + 12)))
        return false;
    // A temporary view over the raw bytes lets the normal accessors be used before the block has
    // been accepted.
    const MfxBlock block{mpData, mSize, mPool};
    const MfxDescriptor d(&block, offset);
    if (!descriptors(word(offset + 20), d.childCount(), depth + 1))
        return false;
    // Offset 0 means the descriptor has no default data.
    const u32 data = word(offset + 24);
    if (data == 0)
        return true;
    if (!inside(data, u64(d.sizeWords()) * 4, "default data leaves the block"))
        return false;
    // Each data word of a string type is itself a pool offset, so each one is checked.
    if (d.isString()) {
        for (u32 i = 0; i < d.sizeWords(); ++i) {
            if (!string(word(data + 4 * i)))
                return false;
        }
    } else if (d.descClass() == MfxDescriptor::kClassStructure) {
        return structureData(d.structureIndex(), data, d.sizeWords(), d.elementCount(), depth + 1);
    }
    return true;
}

// Strings and nested structures inside the default data of a structure-typed descriptor: each
// element holds the structure's members at their start words.
bool MfxChecker::structureData(u32 structIndex, u32 data, u32 words, u32 elements, u32 depth) {
    if (depth > rShader2::kMaxDescriptorDepth)
        return fail("structures nest too deep (or form a cycle)");
    // The order matters: the kind table may be read only once the index is known to be in range.
    if (!objectIndex(structIndex) || kindOf(structIndex) != ShaderObjectKind::kStructure)
        return fail("a structure-typed descriptor names no structure type");
    const u32 record = mRecords[structIndex];
    const u32 members = (word(record + 24) >> 10) & 0xFFF;
    const u32 memberArray = word(record + 28);
    if (members == 0)
        return true;
    if (!inside(memberArray, u64(members) * MfxDescriptor::kBytes, "a descriptor array leaves the block"))
        return false;
    const MfxBlock block{mpData, mSize, mPool};
    const u32 count = std::max(elements, 1u);
    // An element count of 0 means a single value, hence the max. For 24 words and 3 elements the
    // stride is 8 words, and a member starting at word 5 of element 2 lies at data + 4 * (2 * 8 +
    // 5) = data + 84.
    const u32 stride = words / count;
    for (u32 e = 0; e < count; ++e) {
        for (u32 m = 0; m < members; ++m) {
            if (!spend())
                return false;
            const MfxDescriptor member(&block, memberArray + m * MfxDescriptor::kBytes);
            const bool isStructure = member.descClass() == MfxDescriptor::kClassStructure;
            // Other member types hold plain values with no offsets to follow.
            if (!member.isString() && !isStructure)
                continue;
            // The caller has checked the whole data range, so a member that stays within its
            // element's stride is also inside the block.
            if (u64(member.start()) + member.sizeWords() > stride)
                return fail("a structure member leaves its element's data");
            const u32 at = data + 4 * (e * stride + member.start());
            if (isStructure) {
                if (!structureData(member.structureIndex(), at, member.sizeWords(), member.elementCount(),
                                   depth + 1))
                    return false;
                continue;
            }
            for (u32 k = 0; k < member.sizeWords(); ++k) {
                if (!string(word(at + 4 * k)))
                    return false;
            }
        }
    }
    return true;
}

bool MfxChecker::expression(u32 offset, u32 depth) {
    if (depth > rShader2::kMaxExpressionDepth)
        return fail("an expression tree is too deep (or forms a cycle)");
    // The first word must be readable before childSlots() looks at it; the full node, whose length
    // depends on that answer, is checked afterwards.
    if (!spend() || !inside(offset, 4, "an expression node leaves the block"))
        return false;
    const u32 slots = MfxExpression::childSlots(mpData + offset);
    if (!inside(offset, 4 + u64(slots) * 4, "an expression node leaves the block"))
        return false;
    for (u32 i = 0; i < slots; ++i) {
        const u32 child = word(offset + 4 + 4 * i);
        // A child offset of 0 is an empty slot and is skipped.
        if (child != 0 && !expression(child, depth + 1))
            return false;
    }
    return true;
}

bool MfxChecker::object(u32 index) {
    const u32 r = mRecords[index];
    const u32 kind = mKinds[index];
    // The word at 8 packs two things: the low 6 bits are the object's kind and the top 10 bits its
    // descriptor count. 0x00C00002 means kind 2 with 3 descriptors.
    if (!string(word(r)) || !string(word(r + 4)) || !descriptors(word(r + 20), word(r + 8) >> 22, 0))
        return false;
    auto indexList = [&](u32 offset, u32 count) {
        if (count == 0)
            return true;
        // The entries are 16-bit, so 2-byte alignment is enough here and inside(), which demands
        // 4, is not used.
        if (offset % 2 != 0 || u64(offset) + 2 * u64(count) > mSize)
            return fail("an object-index list leaves the block");
        for (u32 i = 0; i < count; ++i) {
            if (!objectIndex(readHalf(mpData + offset + 2 * i)))
                return false;
        }
        return true;
    };
    auto stateIndex = [&](u32 stateIndexValue, u32 expected) {
        // 0 means the pass names no state object of this kind.
        if (stateIndexValue == 0)
            return true;
        if (!objectIndex(stateIndexValue) || kindOf(stateIndexValue) != expected)
            return fail("a pass names a state object of another kind");
        return true;
    };
    switch (kind) {
    case ShaderObjectKind::kConstantBuffer: {
        const u32 members = readHalf(mpData + r + 26);
        if (!descriptors(word(r + 32), members, 0))
            return false;
        const u32 data = word(r + 36);
        if (data != 0) {
            const MfxBlock block{mpData, mSize, mPool};
            // The members were checked just above, so bufferWords() can walk them to find how much
            // data must be present.
            const u32 words = MfxObject(&block, r).bufferWords();
            return inside(data, u64(words) * 4, "a constant buffer's data leaves the block");
        }
        return true;
    }
    case ShaderObjectKind::kFunction: {
        const u32 w24 = word(r + 24);
        const u32 w28 = word(r + 28);
        if (!descriptors(word(r + 36), (w24 >> 8) & 0xFFF, 0))
            return false;
        if (word(r + 40) >= mSize)
            return fail("a function's offset at 40 leaves the block");
        if (word(r + 44) != 0 && !expression(word(r + 44), 0))
            return false;
        // One word holds both list lengths: 0xC05 gives 5 entries for the first list and 3 for the
        // second.
        if (!indexList(word(r + 48), w28 & 0x3FF) || !indexList(word(r + 52), (w28 >> 10) & 0x1FF))
            return false;
        return descriptor(r + 56, 0);
    }
    case ShaderObjectKind::kTechnique: {
        const u32 passes = readHalf(mpData + r + 24);
        // The record's minimum size covers the pass count only, so the full array is checked here
        // before any pass is read.
        if (!inside(r, 28 + u64(passes) * MfxPass::kBytes, "a technique's passes leave the block"))
            return false;
        for (u32 p = 0; p < passes; ++p) {
            const u32 pass = r + 28 + p * MfxPass::kBytes;
            for (u32 f = 0; f < MfxPass::kFunctionNum; ++f) {
                const u32 handle = word(pass + 4 * f);
                if (handle != 0 && !objectIndex(handle & 0xFFF))
                    return false;
            }
            // Three object indices share this word. 0x00300801 names blend object 1, rasterizer
            // object 2 and depth-stencil object 3.
            const u32 state = word(pass + 24);
            if (!stateIndex(state & 0x3FF, ShaderObjectKind::kBlend) ||
                !stateIndex((state >> 10) & 0x3FF, ShaderObjectKind::kRasterizer) ||
                !stateIndex(state >> 20, ShaderObjectKind::kDepthStencil))
                return false;
            if (!string(word(pass + 32)) || !descriptors(word(pass + 36), readHalf(mpData + pass + 30), 0))
                return false;
        }
        return true;
    }
    case ShaderObjectKind::kStructure:
        return descriptors(word(r + 28), (word(r + 24) >> 10) & 0xFFF, 0);
    case ShaderObjectKind::kVertexFormat: {
        const u32 elements = readHalf(mpData + r + 24);
        if (!inside(r, 32 + u64(elements) * 8, "a vertex format's elements leave the block"))
            return false;
        for (u32 e = 0; e < elements; ++e) {
            if (!string(word(r + 32 + 8 * e)))
                return false;
        }
        return true;
    }
    default: // value parameters, states and unknown kinds hold no offsets
        return true;
    }
}

const char* MfxChecker::run() {
    // The header fields may be read only after this test. The tests below likewise go from the
    // header to the table, and only then to the records.
    if (mSize < rShader2::kHeaderBytes)
        return "shorter than its header";
    if (word(0) != rShader2::kMagic || readHalf(mpData + 4) != rShader2::kVersion ||
        readHalf(mpData + 6) != rShader2::kHeaderWord)
        return "not a shader package of version 0x4035";
    mObjectNum = word(12);
    mPool = word(16);
    if (mObjectNum > rShader2::kMaxObjects)
        return "more objects than handles can index";
    if (u64(rShader2::kHeaderBytes) + 4 * u64(mObjectNum) > mSize)
        return "the object table leaves the block";
    if (mPool > mSize)
        return "the string pool leaves the block";
    // First every record's place and kind, so that checks of one object can look at another's.
    mKinds.assign(mObjectNum, 0);
    mRecords.assign(mObjectNum, 0);
    for (u32 i = 1; i < mObjectNum; ++i) {
        const u32 r = word(rShader2::kHeaderBytes + 4 * i);
        if (r == 0)
            return "an object-table entry above 0 holds no object";
        // Two steps are needed: the common 24 bytes make the kind at byte 8 readable, and the kind
        // then tells how much more the record must hold.
        if (!inside(r, 24, "an object leaves the block"))
            return mpReason;
        mRecords[i] = r;
        mKinds[i] = word(r + 8) & 0x3F;
        if (!inside(r, smallestMfxRecord(mKinds[i]), "an object leaves the block"))
            return mpReason;
    }
    for (u32 i = 1; i < mObjectNum; ++i) {
        if (!object(i))
            return mpReason;
    }
    return nullptr;
}

} // namespace

// Returns null when the block is accepted, otherwise a constant text naming the first failed
// check. It needs no shader instance and keeps nothing.
const char* rShader2::validate(const u8* data, u32 size) {
    return MfxChecker(data, size).run();
}

rShader2::rShader2() {
    mAttr = 16;
}

rShader2::~rShader2() {
    unload();
}

void rShader2::unload() {
    // Clearing the pointers and the count afterwards makes a second call harmless, which matters
    // because both load() and the destructor come through here.
    if (mpData)
        getClassAllocator(&sDTI)->free(mpData);
    mpData = nullptr;
    mpObjectTable = nullptr;
    mObjectNum = 0;
    mBlock = MfxBlock{};
}

bool rShader2::load(DvStream* stream) {
    unload();
    if (!stream)
        return false;
    const u32 size = stream->getSize();
    if (size < kHeaderBytes)
        return false;
    DvAllocator* allocator = getClassAllocator(&sDTI);
    u8* data = allocator ? static_cast<u8*>(allocator->allocate(size, 16)) : nullptr;
    if (!data)
        return false;
    // A short read counts as failure. The members are set only after validation, so on failure the
    // local buffer is freed here and the object stays as unload() left it.
    if (stream->read(data, size) != size || validate(data, size) != nullptr) {
        allocator->free(data);
        return false;
    }
    mpData = data;
    mpObjectTable = data + kHeaderBytes;
    // The count includes the unused entry 0, so valid object indices run from 1 to the count minus
    // 1.
    mObjectNum = readWord(data + 12);
    mBlock = MfxBlock{data, size, readWord(data + 16)};
    return true;
}

