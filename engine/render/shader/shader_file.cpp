/*
 * Loads three kinds of shader file: a package of shader objects, a package of compiled programs
 * and a cache of compiled code. Each load reads the stream into memory, runs a check over the
 * offsets and indices in it, and keeps the block only if the check finds nothing wrong. The
 * accessors lean on that check, so a newly read field needs its test there first. The program
 * package also creates GPU objects from its contents and releases them with its memory. A cache is
 * tested against the current shader system, which must already hold its package, and has its
 * handles rewritten in place.
 */
#include "engine/render/shader/shader_file.h"

#include "engine/core/memory/allocator.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/stream/dv_stream.h"
#include "engine/render/execution/render_system.h"
#include "engine/render/shader/shader_system.h"
#include "port/gpu/gpu_device.h"
#include "port/gpu/gpu_shader.h"

#include <algorithm>
#include <vector>

DV_DEFINE_CLASS(rShader2)
DV_DEFINE_CLASS(rShaderPackage)
DV_DEFINE_CLASS(rShaderCache)

using shaderfile::readHalf;
using shaderfile::readWord;

// The low four bits of the first byte are the node's type; the result is how many child offsets
// follow its four-byte head. A type 6 node whose bytes 2 and 3 are 1 and 4 has 2 + 1 + 4 = 7. A
// type not listed counts as a leaf, so nothing behind its head is followed.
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

// Takes the furthest member end and not the sum of the sizes, so gaps between members count: one
// of 4 words at 0 and one of 2 words at 8 give 10. Without members the result is 0.
u32 MfxObject::bufferWords() const {
    u32 words = 0;
    for (u32 i = 0; i < memberCount(); ++i) {
        const MfxDescriptor m = member(i);
        words = std::max(words, m.start() + m.sizeWords());
    }
    return words;
}

namespace {

// One walk over a package block. Every check that fails records its reason and stops the walk.
class MfxChecker {
public:
    // The budget grows with the block: 1000 bytes allow 69536 steps. The depth limits alone would
    // not bound the walk, because many parents can point at the same children and multiply the
    // visits.
    MfxChecker(const u8* data, u32 size) : mpData(data), mSize(size), mBudget(u64(size) * 4 + 65536) {}

    const char* run();

private:
    // The first reason is the one kept. The constant false lets a check end in "return fail(...)".
    bool fail(const char* reason) {
        if (!mpReason)
            mpReason = reason;
        return false;
    }
    u32 word(u32 at) const { return readWord(mpData + at); }
    // `bytes` from `offset` lie inside the block, the offset 4-byte aligned.
    bool inside(u32 offset, u64 bytes, const char* what) {
        // Added in 64 bits: in 32 bits, offset 0xFFFFFFFC plus 8 bytes would wrap to 4 and pass.
        if (offset % 4 != 0 || u64(offset) + bytes > mSize)
            return fail(what);
        return true;
    }
    // The walk has to stop at the first false. The decrement also happens at 0 and wraps the
    // unsigned budget, so a later call would succeed again.
    bool spend() {
        return mBudget-- > 0 || fail("the package's descriptors or trees exceed the walk budget");
    }
    bool string(u32 poolOffset) {
        // String offsets count from the start of the pool and need no alignment. The search for
        // the NUL is limited to the bytes left in the block.
        const u64 at = u64(mPool) + poolOffset;
        if (at >= mSize || !std::memchr(mpData + at, 0, mSize - at))
            return fail("a string leaves the block or has no terminating NUL");
        return true;
    }
    // Index 0 passes here although it stands for no object; callers that need a real one must rule
    // it out themselves.
    bool objectIndex(u32 index) {
        return index < mObjectNum || fail("an object index is not below the count");
    }
    // Index 0 answers with a value that no stored six-bit kind can equal, so a comparison with an
    // expected kind fails for it. Other indices must have passed objectIndex first, as the vector
    // access is unchecked.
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
    std::vector<u32> mKinds;
    // Byte offset of each object's record in the block, by object index. Entry 0 is never a
    // record.
    std::vector<u32> mRecords;
    const char* mpReason = nullptr;
};

bool MfxChecker::descriptors(u32 offset, u32 count, u32 depth) {
    // With a count of 0 the offset is not looked at, so it may hold anything.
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

// Reads the descriptor's own bytes without a bounds test, so the caller must already have one.
// Children are walked one level deeper, which is what ends a list that leads back to itself.
bool MfxChecker::descriptor(u32 offset, u32 depth) {
    if (depth > rShader2::kMaxDescriptorDepth)
        return fail("descriptors nest too deep (or form a cycle)");
    if (!spend() || !string(word(offset)) || !string(word(offset + 12)))
        return false;
    const MfxBlock block{mpData, mSize, mPool};
    const MfxDescriptor d(&block, offset);
    if (!descriptors(word(offset + 20), d.childCount(), depth + 1))
        return false;
    const u32 data = word(offset + 24);
    // Offset 0 means no default data; the header lies there, so real data cannot.
    if (data == 0)
        return true;
    if (!inside(data, u64(d.sizeWords()) * 4, "default data leaves the block"))
        return false;
    // Each data word of a string descriptor is itself a pool offset and gets the same test as a
    // name.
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
    // The order matters: kindOf indexes a vector, so the range test has to come first.
    if (!objectIndex(structIndex) || kindOf(structIndex) != ShaderObjectKind::kStructure)
        return fail("a structure-typed descriptor names no structure type");
    const u32 record = mRecords[structIndex];
    const u32 members = (word(record + 24) >> 10) & 0xFFF;
    const u32 memberArray = word(record + 28);
    if (members == 0)
        return true;
    // The structure may have a higher index than the object now being checked, in which case its
    // member array has not been tested yet. It is therefore tested here before a member is read.
    if (!inside(memberArray, u64(members) * MfxDescriptor::kBytes, "a descriptor array leaves the block"))
        return false;
    const MfxBlock block{mpData, mSize, mPool};
    const u32 count = std::max(elements, 1u);
    // An element count of 0 is treated as one element. With 24 words and 3 elements, each element
    // has 8 words.
    const u32 stride = words / count;
    for (u32 e = 0; e < count; ++e) {
        for (u32 m = 0; m < members; ++m) {
            // Paid per member and per element, because the element count comes from the file and
            // could make this loop very long.
            if (!spend())
                return false;
            const MfxDescriptor member(&block, memberArray + m * MfxDescriptor::kBytes);
            const bool isStructure = member.descClass() == MfxDescriptor::kClassStructure;
            // Plain numbers hold no offsets, so only strings and nested structures need a look.
            if (!member.isString() && !isStructure)
                continue;
            // With a stride of 8, a 2-word member at word 6 ends at 8 and fits; a 3-word one would
            // reach into the next element, or past the data for the last.
            if (u64(member.start()) + member.sizeWords() > stride)
                return fail("a structure member leaves its element's data");
            // Start words are relative to the element: with a stride of 8, the member at word 6 of
            // element 2 lies 4 * (2 * 8 + 6) = 88 bytes into the data.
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
    // Tested in two steps: the first four bytes must be inside before childSlots may read them,
    // and only its result tells how long the whole node is. A node with 3 slots takes 16 bytes.
    if (!spend() || !inside(offset, 4, "an expression node leaves the block"))
        return false;
    const u32 slots = MfxExpression::childSlots(mpData + offset);
    if (!inside(offset, 4 + u64(slots) * 4, "an expression node leaves the block"))
        return false;
    for (u32 i = 0; i < slots; ++i) {
        const u32 child = word(offset + 4 + 4 * i);
        // A child offset of 0 is an empty slot. Nodes are not marked as visited, so a shared
        // subtree is walked, and paid for, once per parent.
        if (child != 0 && !expression(child, depth + 1))
            return false;
    }
    return true;
}

// Checks the two strings and the descriptor list that records of all kinds have, then what the
// kind adds. It relies on run having filled mKinds and mRecords for all objects and tested the
// fixed part of this record.
bool MfxChecker::object(u32 index) {
    const u32 r = mRecords[index];
    const u32 kind = mKinds[index];
    if (!string(word(r)) || !string(word(r + 4)) || !descriptors(word(r + 20), word(r + 8) >> 22, 0))
        return false;
    auto indexList = [&](u32 offset, u32 count) {
        if (count == 0)
            return true;
        // The entries are 16-bit, so an offset need only be even; inside would reject one such as
        // 102.
        if (offset % 2 != 0 || u64(offset) + 2 * u64(count) > mSize)
            return fail("an object-index list leaves the block");
        for (u32 i = 0; i < count; ++i) {
            if (!objectIndex(readHalf(mpData + offset + 2 * i)))
                return false;
        }
        return true;
    };
    // Index 0 means that the pass names no state of this kind. Otherwise the object must have the
    // expected kind, since a reader would interpret its record as that state.
    auto stateIndex = [&](u32 stateIndexValue, u32 expected) {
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
            // bufferWords reads the member descriptors, so it may run only after the descriptors
            // call above has found them inside the block.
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
        // The two list lengths share one word: the first in the low ten bits, the second in the
        // nine bits above.
        if (!indexList(word(r + 48), w28 & 0x3FF) || !indexList(word(r + 52), (w28 >> 10) & 0x1FF))
            return false;
        // This descriptor is embedded in the record at byte 56 and not reached through an offset,
        // so it goes straight to the single-descriptor check.
        return descriptor(r + 56, 0);
    }
    case ShaderObjectKind::kTechnique: {
        const u32 passes = readHalf(mpData + r + 24);
        // The passes follow the record's 28-byte head directly. Their total size has to fit before
        // the loop reads the first one.
        if (!inside(r, 28 + u64(passes) * MfxPass::kBytes, "a technique's passes leave the block"))
            return false;
        for (u32 p = 0; p < passes; ++p) {
            const u32 pass = r + 28 + p * MfxPass::kBytes;
            for (u32 f = 0; f < MfxPass::kFunctionNum; ++f) {
                const u32 handle = word(pass + 4 * f);
                // A handle names an object: index 0 is none.
                if (handle != 0 && ((handle & 0xFFF) == 0 || (handle & 0xFFF) >= mObjectNum))
                    return fail("a pass's function handle names no object");
            }
            // Three indices in one word: blend in the low ten bits, rasterizer in the next ten,
            // depth-stencil in the top twelve. 0x00300802 names blend object 2, rasterizer object
            // 2 and depth-stencil object 3.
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
        // Elements are 8 bytes each behind a 32-byte head, and the first word of each is a string
        // offset.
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

// Returns null when the block passes, otherwise the first reason found. Each step reads only what
// an earlier one has shown to be inside: the size before the header, the header before the object
// table, the table before the records.
const char* MfxChecker::run() {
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
    // Starts at 1 because index 0 is reserved for "no object"; entry 0 of the table is not
    // examined.
    for (u32 i = 1; i < mObjectNum; ++i) {
        const u32 r = word(rShader2::kHeaderBytes + 4 * i);
        if (r == 0)
            return "an object-table entry above 0 holds no object";
        // The first 24 bytes are enough to read the kind, and the kind then decides how long the
        // fixed record must be.
        if (!inside(r, 24, "an object leaves the block"))
            return mpReason;
        mRecords[i] = r;
        mKinds[i] = word(r + 8) & 0x3F;
        if (!inside(r, mfxFixedRecordBytes(mKinds[i]), "an object leaves the block"))
            return mpReason;
    }
    for (u32 i = 1; i < mObjectNum; ++i) {
        if (!object(i))
            return mpReason;
    }
    return nullptr;
}

} // namespace

// Keeps nothing of the data. A null result means that it passed; any other is a constant text the
// caller need not free.
const char* rShader2::validate(const u8* data, u32 size) {
    return MfxChecker(data, size).run();
}

rShader2::rShader2() {
    mAttr = 16;
}

rShader2::~rShader2() {
    unload();
}

// Can be called again on an empty package. The table pointer and mBlock refer into the freed
// memory, so they are reset together with mpData.
void rShader2::unload() {
    if (mpData)
        getClassAllocator(&sDTI)->free(mpData);
    mpData = nullptr;
    mpObjectTable = nullptr;
    mObjectNum = 0;
    mBlock = MfxBlock{};
}

// The old contents are dropped first, so a failed load leaves the package empty and not with its
// previous data.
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
    // The members are set only after this passes; until then the block belongs to this function,
    // which frees it on failure.
    if (stream->read(data, size) != size || validate(data, size) != nullptr) {
        allocator->free(data);
        return false;
    }
    mpData = data;
    mpObjectTable = data + kHeaderBytes;
    mObjectNum = readWord(data + 12);
    mBlock = MfxBlock{data, size, readWord(data + 16)};
    return true;
}

// ---- rShaderPackage ----

namespace {

// Words of the shader blob at `offset` of a word-aligned body of `bodySize` bytes; 0 when the
// offset is not a word inside it or no whole blob starts there.
u32 blobWordsAt(const u8* body, u32 bodySize, u32 offset) {
    if (offset % 4 != 0 || offset >= bodySize)
        return 0;
    // Only the words from the offset to the end are offered to the blob reader: offset 40 in a
    // body of 100 bytes leaves 15.
    return port::gpu::shaderBlobWords(reinterpret_cast<const u32*>(body + offset), (bodySize - offset) / 4);
}

// Returns null for 0 bytes as well as for a failed allocation, so a caller that may ask for 0 has
// to tell the two apart.
void* allocatePackageBlock(u32 bytes) {
    DvAllocator* allocator = getClassAllocator(&rShaderPackage::sDTI);
    return allocator && bytes ? allocator->allocate(bytes, 16) : nullptr;
}

} // namespace

const char* rShaderPackage::validate(const Header& h, const u8* table, const u8* body) {
    // May wrap when mTableEnd is below the header size; the first half of the next test rejects
    // that case before size is used.
    const u32 size = h.mTableEnd - kHeaderBytes;
    if (h.mTableEnd < kHeaderBytes || u64(kRecordsAt) + u64(h.mShaderNum) * kRecordBytes > size)
        return "the table block is shorter than its buckets and program records";
    auto word = [&](u32 at) { return readWord(table + at); };
    // The table block opens with one offset word per array, counted from the start of the block
    // and not of the file.
    auto array = [&](u32 which, u64 bytes, u32 alignment) {
        const u32 offset = word(4 * which);
        return offset % alignment == 0 && u64(offset) + bytes <= size;
    };
    const u32 nodeNum = h.mShaderTableNum;
    // The header has no lengths for the first two arrays, so only their starts are tested here.
    // The parts each program uses are tested with its record below.
    if (!array(kBindingWords, 0, 4) || !array(kReferencedObjects, 0, 2) ||
        !array(kDeclarations, u64(h.mInputLayoutNum) * kDeclarationBytes, 4) ||
        !array(kVertexShaders, u64(h.mVertexShaderNum) * kCodeEntryBytes, 4) ||
        !array(kPixelShaders, u64(h.mPixelShaderNum) * kCodeEntryBytes, 4) ||
        !array(kGeometryShaders, u64(h.mGeometryShaderNum) * kCodeEntryBytes, 4) ||
        !array(kNodes, u64(nodeNum) * kNodeBytes, 4))
        return "a table leaves the table block";
    // Bucket 0 always starts at node 0, so there is one.
    if (nodeNum == 0)
        return "the node array is empty";

    // Every chain ends: no node is reached twice, over all buckets.
    const u32 nodes = word(4 * kNodes);
    std::vector<u8> reached(nodeNum, 0);
    for (u32 bucket = 0; bucket < kBucketNum; ++bucket) {
        u32 n = word(kBucketsAt + 4 * bucket);
        if (n >= nodeNum)
            return "a bucket head is not below the node count";
        // A head of 0 means an empty bucket, except for bucket 0.
        if (n == 0 && bucket != 0)
            continue;
        for (;;) {
            if (reached[n])
                return "a node is in two chains or a chain loops";
            // Marking each node also bounds the work: over all buckets together at most nodeNum
            // nodes are visited.
            reached[n] = 1;
            const u32 at = nodes + n * kNodeBytes;
            // A negative record is allowed: the node then has a key but no program, and programOf
            // gives null for it.
            const s32 record = static_cast<s32>(word(at + 12));
            if (record >= 0 && static_cast<u32>(record) >= h.mShaderNum)
                return "a node's program record is not below the program count";
            n = word(at + 8);
            // 0 ends a chain, so node 0 can only ever be the first node of bucket 0.
            if (n == 0)
                break;
            if (n >= nodeNum)
                return "a node's next index is not below the node count";
        }
    }

    const u32 bindings = word(4 * kBindingWords);
    const u32 objects = word(4 * kReferencedObjects);
    for (u32 i = 0; i < h.mShaderNum; ++i) {
        const u32 r = kRecordsAt + i * kRecordBytes;
        // The low byte of each stage's count word is its number of binding words, and the two
        // stages' words lie one after the other. Low bytes of 5 and 3 need 8 words, or 32 bytes,
        // from the program's first.
        const u64 bindingNum = (word(r + 8) & 0xFF) + (word(r + 12) & 0xFF);
        if (u64(bindings) + 4 * (u64(word(r + 4)) + bindingNum) > size)
            return "a program's binding words leave the table block";
        if (u64(objects) + 2 * (u64(word(r + 28)) + word(r + 32)) > size)
            return "a program's referenced objects leave the table block";
        // load uses these indices on its object arrays without another test. It follows that a
        // package with a program needs at least one vertex shader, one pixel shader and one
        // declaration entry.
        if (word(r + 16) >= h.mVertexShaderNum || word(r + 20) >= h.mPixelShaderNum ||
            word(r + 24) >= h.mInputLayoutNum)
            return "a program's shader or declaration index is not below its table's count";
    }

    // With used false, as for geometry shaders, an entry's offset need only stay within the body;
    // no GPU object is created from those.
    auto codeTable = [&](u32 which, u32 count, bool used) {
        const u32 entries = word(4 * which);
        for (u32 i = 0; i < count; ++i) {
            const u32 at = entries + i * kCodeEntryBytes;
            const u32 offset = word(at + 8);
            // Below kCodePresent an entry has no code. Its offset may then equal the body size,
            // one past the last byte.
            if (word(at) < kCodePresent || !used) {
                if (offset > h.mBodySize)
                    return false;
            } else if (blobWordsAt(body, h.mBodySize, offset) == 0) {
                return false;
            }
        }
        return true;
    };
    if (!codeTable(kVertexShaders, h.mVertexShaderNum, true) ||
        !codeTable(kPixelShaders, h.mPixelShaderNum, true) ||
        !codeTable(kGeometryShaders, h.mGeometryShaderNum, false))
        return "a shader's code is not a whole blob inside the body";
    return nullptr;
}

rShaderPackage::rShaderPackage() {
    mAttr = 16;
}

rShaderPackage::~rShaderPackage() {
    releaseContents();
}

void rShaderPackage::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    cResource::registerProperties(list);
    // The properties have null setters: the values come from the loaded header and can only be
    // read.
    const u32 attributes = PropertyAttribute::Transient;
    list->append(DvProperty(this, PT::U16, "ShaderNum",
                            propertyGetter<PT::U16, &rShaderPackage::getShaderNum>(), nullptr, attributes));
    list->append(DvProperty(this, PT::U16, "VertexShaderNum",
                            propertyGetter<PT::U16, &rShaderPackage::getVertexShaderNum>(), nullptr,
                            attributes));
    list->append(DvProperty(this, PT::U16, "PixelShaderNum",
                            propertyGetter<PT::U16, &rShaderPackage::getPixelShaderNum>(), nullptr,
                            attributes));
    list->append(DvProperty(this, PT::U16, "GeometryShaderNum",
                            propertyGetter<PT::U16, &rShaderPackage::getGeometryShaderNum>(), nullptr,
                            attributes));
    list->append(DvProperty(this, PT::U16, "InputLayoutNum",
                            propertyGetter<PT::U16, &rShaderPackage::getInputLayoutNum>(), nullptr,
                            attributes));
    list->append(DvProperty(this, PT::U32, "ShaderTableNum",
                            propertyGetter<PT::U32, &rShaderPackage::getShaderTableNum>(), nullptr,
                            attributes));
    list->append(DvProperty(this, PT::U32, "BodySize",
                            propertyGetter<PT::U32, &rShaderPackage::getBodySize>(), nullptr, attributes));
}

void rShaderPackage::unload() {
    releaseContents();
}

void rShaderPackage::releaseContents() {
    // load sets the table, the arrays and the header together, so a non-null table means the
    // counts below match the arrays.
    if (mpTable) {
        for (u32 i = 0; i < mHeader.mVertexShaderNum; ++i) {
            // An entry is null when its shader has no code, could not be created or had no device
            // to be created on.
            if (mpVertexShaders[i])
                mpVertexShaders[i]->release();
        }
        for (u32 i = 0; i < mHeader.mPixelShaderNum; ++i) {
            if (mpPixelShaders[i])
                mpPixelShaders[i]->release();
        }
        for (u32 i = 0; i < mHeader.mInputLayoutNum; ++i) {
            if (mpDeclarations[i])
                mpDeclarations[i]->release();
        }
        DvAllocator* allocator = getClassAllocator(&sDTI);
        // The three object arrays live inside the mpPrograms block, so they have no free of their
        // own, and the releases above must come before that block goes.
        allocator->free(mpTable);
        if (mpPrograms)
            allocator->free(mpPrograms);
    }
    mpTable = nullptr;
    mpPrograms = nullptr;
    mpVertexShaders = nullptr;
    mpPixelShaders = nullptr;
    mpDeclarations = nullptr;
    // Cleared last because the release loops take their counts from it. With the counts at 0,
    // getProgram returns null for every index.
    mHeader = Header{};
}

bool rShaderPackage::load(DvStream* stream) {
    releaseContents();
    if (!stream)
        return false;
    const u32 size = stream->getSize();
    Header h{};
    if (stream->read(&h, kHeaderBytes) != kHeaderBytes)
        return false;
    sShader2* shaders = sShader2::spInstance;
    // Without a shader system the expected version is 0.
    const u32 version = shaders ? shaders->packageVersion() : 0;
    // mTableEnd includes the header, so table end plus body must equal the file size exactly;
    // extra bytes at the end fail too.
    if (h.mMagic != kMagic || h.mPackageVersion != version || h.mHeaderSize != kHeaderBytes ||
        h.mTableEnd < kHeaderBytes + kRecordsAt || u64(h.mTableEnd) + h.mBodySize != size)
        return false;
    // Declarations are made from the package's vertex formats.
    if (h.mInputLayoutNum != 0 && !shaders)
        return false;

    const u32 tableBytes = h.mTableEnd - kHeaderBytes;
    u8* table = static_cast<u8*>(allocatePackageBlock(tableBytes));
    if (!table)
        return false;
    // Rounded up to whole words, so 10 bytes take 3, and held as u32 because the blobs are read as
    // words. The body lasts only for this call: the GPU objects are created from it and no member
    // points into it.
    std::vector<u32> body((h.mBodySize + 3) / 4);
    const u8* bodyBytes = reinterpret_cast<const u8*>(body.data());
    if (stream->read(table, tableBytes) != tableBytes ||
        (h.mBodySize && stream->read(body.data(), h.mBodySize) != h.mBodySize) ||
        validate(h, table, bodyBytes) != nullptr) {
        getClassAllocator(&sDTI)->free(table);
        return false;
    }

    // The native records and the objects made for them, in one block.
    const u32 objectNum = u32(h.mVertexShaderNum) + h.mPixelShaderNum + h.mInputLayoutNum;
    // The programs come first, then one pointer per object. With 3 vertex shaders, 2 pixel shaders
    // and 1 declaration, 6 pointers follow the programs.
    const u32 nativeBytes = h.mShaderNum * sizeof(ShaderProgram) + objectNum * sizeof(void*);
    u8* native = static_cast<u8*>(allocatePackageBlock(nativeBytes));
    // A package with no programs and no objects needs 0 bytes, and a null block is then no
    // failure.
    if (nativeBytes && !native) {
        getClassAllocator(&sDTI)->free(table);
        return false;
    }
    // Zeroed so that objects which are never created read as null, which the release loops and the
    // program records depend on.
    if (native)
        std::memset(native, 0, nativeBytes);
    // No step from here on makes the load fail, so the members can take over both blocks;
    // releaseContents frees them later.
    mHeader = h;
    mpTable = table;
    mpPrograms = reinterpret_cast<ShaderProgram*>(native);
    auto** objects = reinterpret_cast<void**>(native + h.mShaderNum * sizeof(ShaderProgram));
    mpVertexShaders = reinterpret_cast<port::gpu::VertexShader**>(objects);
    mpPixelShaders = reinterpret_cast<port::gpu::PixelShader**>(objects + h.mVertexShaderNum);
    mpDeclarations =
        reinterpret_cast<port::gpu::VertexDeclaration**>(objects + h.mVertexShaderNum + h.mPixelShaderNum);
    for (u32 i = 0; i < h.mShaderNum; ++i)
        new (&mpPrograms[i]) ShaderProgram();

    for (u32 i = 0; i < h.mInputLayoutNum; ++i) {
        const u32 at = tableWord(4 * kDeclarations) + i * kDeclarationBytes;
        u32 formats[4];
        for (u32 f = 0; f < 4; ++f) {
            const u32 handle = tableWord(at + 4 * f);
            // Handles stored in the file are looked up again to get the ones to use now; 0 marks
            // an unused format and is passed on as 0.
            formats[f] = handle ? shaders->findParameter(handle) : 0;
        }
        shaders->createVertexDeclaration(formats, &mpDeclarations[i]);
    }
    // Creation results inside a compiled package are not checked: a shader that cannot be made
    // stays null.
    port::gpu::Device* device = sRender::spInstance ? sRender::spInstance->getDevice() : nullptr;
    // Gives null and leaves words alone when the entry has no code. The offset is in bytes while
    // body is counted in words, hence the division; validate has already shown that a whole blob
    // starts there.
    auto code = [&](u32 entries, u32 i, u32& words) -> const u32* {
        const u32 at = tableWord(4 * entries) + i * kCodeEntryBytes;
        if (tableWord(at) < kCodePresent)
            return nullptr;
        const u32 offset = tableWord(at + 8);
        words = blobWordsAt(bodyBytes, h.mBodySize, offset);
        return body.data() + offset / 4;
    };
    // Without a device no shader is created, but the load still succeeds and the entries stay
    // null.
    for (u32 i = 0; device && i < h.mVertexShaderNum; ++i) {
        u32 words = 0;
        if (const u32* blob = code(kVertexShaders, i, words))
            device->createVertexShader(blob, words, &mpVertexShaders[i]);
    }
    for (u32 i = 0; device && i < h.mPixelShaderNum; ++i) {
        u32 words = 0;
        if (const u32* blob = code(kPixelShaders, i, words))
            device->createPixelShader(blob, words, &mpPixelShaders[i]);
    }

    // Turns the stored indices into pointers. This must follow the creation loops, because a
    // program copies the pointer values as they are now and would otherwise keep nulls.
    for (u32 i = 0; i < h.mShaderNum; ++i) {
        const u32 r = kRecordsAt + i * kRecordBytes;
        ShaderProgram& p = mpPrograms[i];
        p.mOutputFlags = tableWord(r);
        // The record's index counts words from the start of the array: 6 means 24 bytes in. The
        // pointer refers into mpTable and lasts as long as it does.
        p.mpBindings =
            reinterpret_cast<const u32*>(mpTable + tableWord(4 * kBindingWords) + 4 * tableWord(r + 4));
        p.mVertexCounts = tableWord(r + 8);
        p.mPixelCounts = tableWord(r + 12);
        p.mpVertexShader = mpVertexShaders[tableWord(r + 16)];
        p.mpPixelShader = mpPixelShaders[tableWord(r + 20)];
        p.mpDeclaration = mpDeclarations[tableWord(r + 24)];
        p.mpObjects =
            reinterpret_cast<const u16*>(mpTable + tableWord(4 * kReferencedObjects) + 2 * tableWord(r + 28));
        p.mObjectCount = tableWord(r + 32);
    }
    return true;
}

// An index past the last program gives null, as does any index while nothing is loaded.
const ShaderProgram* rShaderPackage::getProgram(u32 index) const {
    return index < mHeader.mShaderNum ? &mpPrograms[index] : nullptr;
}

const u8* rShaderPackage::chainHead(u32 bucket) const {
    const u32 head = tableWord(kBucketsAt + 4 * bucket);
    // Bucket 0 begins at node 0 even when its head is stored as 0; node 0 matches no key.
    if (head == 0 && bucket != 0)
        return nullptr;
    return node(head);
}

// A next index of 0 is the end of the chain and does not mean node 0.
const u8* rShaderPackage::nextNode(const u8* at) const {
    const u32 next = readWord(at + 8);
    return next ? node(next) : nullptr;
}

const ShaderProgram* rShaderPackage::programOf(const u8* at) const {
    const s32 record = static_cast<s32>(readWord(at + 12));
    // Only the negative case is tested; validate has already compared the others with the program
    // count.
    return record < 0 ? nullptr : &mpPrograms[record];
}

// Compares the hash alone and stops at the first match, so the result is null if that node has no
// program, even when a later node has the same hash.
const ShaderProgram* rShaderPackage::findProgram(u32 hash) const {
    if (!mpTable)
        return nullptr;
    // The mask picks the bucket from the hash's low bits, which works only while kBucketNum is a
    // power of two.
    for (const u8* at = chainHead(hash & (kBucketNum - 1)); at; at = nextNode(at)) {
        if (readWord(at) == hash)
            return programOf(at);
    }
    return nullptr;
}

// Walks the same chain as findProgram but also needs the second key word to match, so it passes
// over nodes that share only the hash.
const ShaderProgram* rShaderPackage::findRecord(u32 hash, u32 crc) const {
    if (!mpTable)
        return nullptr;
    for (const u8* at = chainHead(hash & (kBucketNum - 1)); at; at = nextNode(at)) {
        if (readWord(at) == hash && readWord(at + 4) == crc)
            return programOf(at);
    }
    return nullptr;
}

// ---- rShaderCache ----

rShaderCache::rShaderCache() {
    mAttr = 16;
}

rShaderCache::~rShaderCache() {
    unload();
}

void rShaderCache::unload() {
    // Only mpData is owned. Code pointers handed out earlier refer into it and are dead after
    // this.
    if (mpData)
        getClassAllocator(&sDTI)->free(mpData);
    mpData = nullptr;
    mSize = 0;
    std::memset(mVertexFormats, 0, sizeof mVertexFormats);
}

// A stage out of range or an empty cache gives a default entry. With code present, mpCode points
// into the cache's own data and stays valid until unload.
rShaderCache::Code rShaderCache::code(u32 stage) const {
    Code entry;
    if (!mpData || stage >= kCodeEntryNum)
        return entry;
    const u8* at = mpData + kCodeEntriesAt + 12 * stage;
    entry.mFirst = readWord(at);
    entry.mKey = readWord(at + 4);
    if (entry.mFirst >= rShaderPackage::kCodePresent) {
        const u32 offset = readWord(at + 8);
        entry.mpCode = reinterpret_cast<const u32*>(mpData + offset);
        entry.mWords = blobWordsAt(mpData, mSize, offset);
    }
    return entry;
}

// Returns null when the cache can be used, otherwise the reason. It replaces handles in the data
// as it goes, so after a failure the buffer may be half rewritten and has to be discarded.
const char* rShaderCache::check(u8* data, u32 size, const sShader2& shaders) {
    if (size < kRecordAt + 56)
        return "shorter than its header and a key record";
    auto word = [&](u32 at) { return readWord(data + at); };
    auto put = [&](u32 at, u32 value) { std::memcpy(data + at, &value, 4); };
    if (word(0) != rShaderCache::kMagic || readHalf(data + 4) != rShaderCache::kVersion ||
        readHalf(data + 6) != rShaderCache::kHeaderWord)
        return "not a shader cache of version 0x4035";
    for (u32 s = 0; s < rShaderCache::kCodeEntryNum; ++s) {
        const u32 at = rShaderCache::kCodeEntriesAt + 12 * s;
        const u32 offset = word(at + 8);
        // An entry without code needs only an offset within the file; one with code must hold a
        // whole blob, because code reads it later without a further test.
        if (word(at) < rShaderPackage::kCodePresent ? offset > size : blobWordsAt(data, size, offset) == 0)
            return "a code entry is not a whole blob inside the file";
    }
    const u32 r = rShaderCache::kRecordAt;
    const u32 params = readHalf(data + r + 46);
    const u32 recordSize = word(r + 12);
    // The size must match the parameter count exactly: 3 parameters need 56 + 24 = 80 bytes. This
    // also puts the parameter pairs read below inside the file.
    if (word(r + 8) != 9 || recordSize != 56 + 8 * params || u64(r) + recordSize > size)
        return "the key record is not a record of its parameters inside the file";
    // A handle resolves to the object of its name in the current package, or the cache is stale.
    auto resolve = [&](u32 at) {
        const u32 handle = shaders.findParameter(word(at));
        put(at, handle);
        return handle != 0;
    };
    for (u32 f = 0; f < 4; ++f) {
        // The four formats are stored twice, ahead of the key record and within it, and both
        // copies are rewritten. A handle of 0 means no format and is left alone.
        if (word(rShaderCache::kVertexFormatsAt + 4 * f) != 0 &&
            !resolve(rShaderCache::kVertexFormatsAt + 4 * f))
            return "a vertex format no longer resolves";
        if (word(r + 20 + 4 * f) != 0 && !resolve(r + 20 + 4 * f))
            return "a vertex format no longer resolves";
    }
    if (!resolve(r + 16))
        return "the technique no longer resolves";
    const rShader2* package = shaders.mpShader;
    for (u32 i = 0; i < params; ++i) {
        // Each parameter is a pair of words: its handle, then a value whose meaning depends on the
        // kind of object it names.
        const u32 at = r + 48 + 8 * i;
        if (!resolve(at))
            return "a parameter no longer resolves";
        // Reads the handle that resolve has just replaced, so the low twelve bits index the
        // current package and not the one the cache was made with.
        const MfxObject object = package->getObject(word(at) & 0xFFF);
        switch (object.kind()) {
        case ShaderObjectKind::kConstantBuffer: {
            // The value is an offset from the start of the key record. The length comes from the
            // buffer's members in the current package, so a buffer that has grown past the end of
            // the file is caught here.
            const u32 offset = word(at + 4);
            if (offset % 4 != 0 || u64(r) + offset + 4 * u64(object.bufferWords()) > size)
                return "a constant buffer's values leave the file";
            break;
        }
        case ShaderObjectKind::kValue:
            break;
        case ShaderObjectKind::kFunction:
            if (!resolve(at + 4))
                return "a function parameter's function no longer resolves";
            break;
        default:
            return "a parameter of a kind the record cannot hold";
        }
    }
    // Runs after the loop because the key is verified with its current handles; the digest below
    // is computed from the same rewritten record.
    if (!shaders.verifyKey(data + r, recordSize))
        return "the key no longer verifies";
    u8 digest[rShaderCache::kDigestBytes];
    if (!shaders.computeDependencyDigest(data + r, recordSize, digest, sShader2::currentPlatform()) ||
        std::memcmp(digest, data + rShaderCache::kDigestAt, sizeof digest) != 0)
        return "the digest differs";
    return nullptr;
}

bool rShaderCache::load(DvStream* stream) {
    // A cache that fails to load is left empty, with its vertex formats at 0.
    unload();
    // Every check needs the current package.
    sShader2* shaders = sShader2::spInstance;
    if (!stream || !shaders || !shaders->mpShader || !shaders->mpShader->hasData())
        return false;
    const u32 size = stream->getSize();
    // Tested before allocating; check needs the same minimum for its first reads.
    if (size < kRecordAt + 56)
        return false;
    DvAllocator* allocator = getClassAllocator(&sDTI);
    u8* data = allocator ? static_cast<u8*>(allocator->allocate(size, 16)) : nullptr;
    if (!data)
        return false;
    if (stream->read(data, size) != size || check(data, size, *shaders) != nullptr) {
        allocator->free(data);
        return false;
    }
    mpData = data;
    mSize = size;
    // Copied from the data after check has run, so these are the current handles and not those
    // stored in the file.
    std::memcpy(mVertexFormats, data + kVertexFormatsAt, sizeof mVertexFormats);
    return true;
}
